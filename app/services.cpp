/*
 * Calls each optional service only when its std::function is set and otherwise falls back, so
 * callers need no emptiness test here.
 */
#include "app/services.hpp"

#include <utility>

#include "engine/library.hpp"
#include "engine/request.hpp"

namespace vessora::app {

// The clock is left out of the braces, so it keeps its default, system_nanos.
ListingMemos new_listing_memos() { return ListingMemos{new_library_memo(), new_request_memo()}; }

std::optional<std::filesystem::path> documents_folder(const Services& services) {
    if (!services.documents_folder) return std::nullopt;
    return services.documents_folder();
}

std::optional<std::filesystem::path> show_file_dialog(const Services& services, const FileDialog& dialog) {
    if (!services.file_dialog) return std::nullopt;
    return services.file_dialog(dialog);
}

// Without the service, `answered` runs on the calling thread before this returns, so callers must
// not hold a lock it takes.
void show_message_box(const Services& services, const MessageBox& box, MessageAnswer answered) {
    if (services.message_box) services.message_box(box, std::move(answered));
    else answered(std::nullopt);
}

void emit_event(const Services& services, std::string_view event, std::string payload_json) {
    if (services.emit) services.emit(event, std::move(payload_json));
}

}  // namespace vessora::app
