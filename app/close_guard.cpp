#include "app/close_guard.hpp"

#include "app/args.hpp"

namespace vessora::app {

Answer set_dirty_command(const Call& call) {
    auto dirty = read_arg(call.args, dirty_arg, call.command);
    if (!dirty) return std::unexpected(dirty.error());
    DIRTY.store(*dirty);
    return "null";
}

Answer close_ack_command(const Call&) {
    CLOSE_ASKED_AT.store(0);
    return "null";
}

Answer quit_app_command(const Call& call) {
    if (!call.services.exit_app) return std::unexpected("The program cannot be ended from here.");
    DIRTY.exchange(false);
    call.services.exit_app(0);
    return "null";
}

}  // namespace vessora::app
