// Links of the program's own scheme, "vessora://case-request/{id}": the one
// link waiting for the page (PENDING_LINK), the links a launch brings, and
// whether the desktop opens the scheme with this very program.
//
// On this desktop links come only as command-line arguments: with the first
// launch (the desktop runs "vessora %u"), and with a later launch, which the
// running program receives whole as a second instance's command line. A link
// of the first launch only waits for the page's first `take_link`; a later
// one is also announced ("vessora-link") and brings the window to the front.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "engine/sibling.hpp"

namespace vessora::app {

// The link the page has not taken yet; a newer one replaces it. The lock is
// held only to put a link in or take it out, never across an event or a
// window call, so a take waits for at most one store.
struct PendingLinkSlot {
    std::mutex mutex;
    std::optional<DeepLink> link;
};
inline PendingLinkSlot PENDING_LINK;

// Puts the link in; gives the one it replaced.
std::optional<DeepLink> store_pending_link(DeepLink link);
// Takes the link out, leaving the slot empty.
std::optional<DeepLink> take_pending_link();

// The page's event for a link delivered while it runs; payload null.
inline constexpr std::string_view LINK_EVENT = "vessora-link";

// The first argument that is a link, in order. An argument that is not UTF-8
// holds no link and is passed over.
std::optional<DeepLink> first_link(std::span<const std::string> args);

// The setup step's start link: the first link among the launch's arguments
// after the program's own path, kept for the page without an event.
void keep_start_link(std::span<const std::string> argv);

// What a delivery does besides storing the link.
struct LinkShell {
    std::function<void(std::string_view event, std::string payload_json)> emit;
    std::function<void()> focus_main_window;
};

// Stores the link, announces it to the page, brings the window to the front.
void deliver_link(const LinkShell& shell, DeepLink link);
// A later launch's whole command line, its program's path first: delivers
// its first link; without one, only brings the window to the front.
void on_second_instance(const LinkShell& shell, std::span<const std::string> argv);

// `take_link`: the waiting link as {"kind", "id"}, or null; the slot is then
// empty.
Answer take_link_command(const Call& call);

// The row of this command in the command table.
CommandRows link_commands();

// Whether the desktop's default handler of vessora:// links runs this very
// program file (the same file, not a copy), with the link as an argument.
// Any doubt is false.
bool scheme_registered_here();

}  // namespace vessora::app
