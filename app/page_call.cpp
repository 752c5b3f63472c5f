/*
 * Words the refusals of a page call and routes it: route_page_call asks call_refusal first, then
 * offers the call to the dispatcher, and answers itself only when either turns it down.
 */
#include "app/page_call.hpp"

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", text_head(name)); }

std::string command_not_allowed(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", text_head(name));
}

std::string oversized_arguments(std::string_view name) {
    return fmt::format("The arguments of {} could not be read: they are more than the {} MiB a call may carry.",
                       text_head(name), ARGUMENT_LIMIT >> 20);
}

std::optional<std::string> call_refusal(std::string_view name, std::size_t args_size, bool from_page) {
    if (!from_page || name.starts_with("plugin:")) return command_not_allowed(name);
    // The limit itself passes: 33,554,432 bytes go on, one more is refused.
    if (args_size > ARGUMENT_LIMIT) return oversized_arguments(name);
    return std::nullopt;
}

void route_page_call(std::string_view name, std::string args_json, bool from_page, const PageDispatch& dispatch,
                     const PageRespond& respond) {
    if (auto refused = call_refusal(name, args_json.size(), from_page)) {
        respond(std::unexpected(std::move(*refused)));
        return;
    }
    // An empty dispatch function counts as not found. The dispatcher gets its own copy of respond,
    // so this one can still answer after it returns false.
    if (!dispatch || !dispatch(name, std::move(args_json), respond)) respond(std::unexpected(command_not_found(name)));
}

}  // namespace vessora
