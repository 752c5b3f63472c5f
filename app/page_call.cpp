#include "app/page_call.hpp"

namespace vessora {

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string command_not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

void route_page_call(std::string_view name, std::string args_json, bool from_page, const PageDispatch& dispatch,
                     const PageRespond& respond) {
    if (!from_page || name.starts_with("plugin:")) {
        respond(std::unexpected(command_not_allowed(name)));
        return;
    }
    if (!dispatch || !dispatch(name, std::move(args_json), respond)) respond(std::unexpected(command_not_found(name)));
}

}  // namespace vessora
