#include "app/links.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app/context.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora::app {

std::optional<DeepLink> store_pending_link(DeepLink link) {
    // The new link is made before the lock and the old one dropped after it:
    // under the lock only pointers move.
    std::optional<DeepLink> slot(std::move(link));
    {
        std::lock_guard lock(PENDING_LINK.mutex);
        PENDING_LINK.link.swap(slot);
    }
    return slot;
}

std::optional<DeepLink> take_pending_link() {
    std::optional<DeepLink> taken;
    {
        std::lock_guard lock(PENDING_LINK.mutex);
        PENDING_LINK.link.swap(taken);
    }
    return taken;
}

std::optional<DeepLink> first_link(std::span<const std::string> args) {
    for (const std::string& a : args) {
        if (!is_utf8(a)) continue;
        if (auto link = parse_case_link(a)) return link;
    }
    return std::nullopt;
}

void keep_start_link(std::span<const std::string> argv) {
    if (argv.empty()) return;
    if (auto link = first_link(argv.subspan(1))) store_pending_link(std::move(*link));
}

void deliver_link(const LinkShell& shell, DeepLink link) {
    store_pending_link(std::move(link));
    if (shell.emit) shell.emit(LINK_EVENT, "null");
    if (shell.focus_main_window) shell.focus_main_window();
}

void on_second_instance(const LinkShell& shell, std::span<const std::string> argv) {
    // The program's own path is offered too: it is never a link.
    if (auto link = first_link(argv)) {
        deliver_link(shell, std::move(*link));
    } else if (shell.focus_main_window) {
        shell.focus_main_window();
    }
}

Answer take_link_command(const Call&) {
    auto link = take_pending_link();
    if (!link) return "null";
    return json::to_compact(*link);
}

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

// The program file a handler's executable names: as written when absolute,
// else found on PATH as the desktop would; none when it cannot be found.
std::optional<std::filesystem::path> handler_program(const char* executable) {
    if (!executable || !*executable) return std::nullopt;
    if (*executable == '/') return std::filesystem::path(executable);
    char* found = g_find_program_in_path(executable);
    if (!found) return std::nullopt;
    std::filesystem::path p(found);
    g_free(found);
    return p;
}

}  // namespace

bool scheme_registered_here() {
    const std::string scheme(app_context().deep_link_scheme);
    std::unique_ptr<GAppInfo, GObjectUnref> info(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (!info) return false;
    // A handler that is not given the link would start the program without it.
    const char* line = g_app_info_get_commandline(info.get());
    const std::string_view command = line ? line : "";
    if (command.find("%u") == std::string_view::npos && command.find("%U") == std::string_view::npos) return false;
    const auto program = handler_program(g_app_info_get_executable(info.get()));
    if (!program) return false;
    std::error_code ec;
    const bool same = std::filesystem::equivalent(*program, "/proc/self/exe", ec);
    return !ec && same;
}

CommandRows link_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"take_link", synchronous, take_link_command},
    };
    return rows;
}

}  // namespace vessora::app
