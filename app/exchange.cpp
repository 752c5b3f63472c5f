/*
 * Finds the folders the shared-folder commands work in and writes the JSON pieces their answers
 * have in common. The writers append to one string that the caller owns, and the text already in
 * it decides whether a comma is due.
 */
#include "app/exchange.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/folders.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"

namespace vessora::app {

std::expected<std::filesystem::path, std::string> resolve_place(const Services& services, Place place) {
    // The result is passed on untested; a failed lookup comes back as the error of the folder
    // helper.
    const auto documents = documents_folder(services);
    switch (place) {
        case Place::shared: return shared_folder(documents);
        case Place::cases: return shared_subfolder(documents, "Cases");
        case Place::case_loads: return shared_subfolder(documents, "CaseLoads");
        case Place::motors: return shared_subfolder(documents, "Motors");
        case Place::firings: return shared_subfolder(documents, "Firings");
        case Place::inbox: return inbox_folder(documents);
    }
    return shared_folder(documents);
}

std::string generator_text() { return fmt::format("{} {}", app_context().product_name, app_context().version); }

void begin_member(std::string& out, std::string_view key) {
    // The last character tells whether a member came before: "{" gets the key alone, while text
    // ending in "]" gets a comma first.
    if (!out.empty() && out.back() != '{') out += ',';
    json::append_quoted(out, key);
    out += ':';
}

void write_library_entry_json(std::string& out, const LibraryEntry& entry) { json::append_compact(out, entry); }

void write_unreadable_json(std::string& out, const UnreadableFile& file) { json::append_compact(out, file); }

void reserve_alike(std::string& out, std::size_t item, std::size_t more) {
    // With a first item of 200 bytes and 9 more to come, this asks for 201 * 9 + 2 = 1811 bytes
    // beyond the present text.
    out.reserve(out.size() + (item + 1) * more + 2);
}

void put_library_entries_field(std::string& out, std::string_view key, std::span<const LibraryEntry> entries) {
    begin_member(out, key);
    append_items(out, entries);
}

void put_unreadable_field(std::string& out, std::span<const UnreadableFile> files) {
    begin_member(out, "unreadable");
    append_items(out, files);
}

}  // namespace vessora::app
