// Unsaved work and quitting: the page's last word on whether its case has
// changes that are not saved, the close request the page has not answered
// yet, the guard that holds a close back while there are such changes, and
// the commands over them.
//
// The guard is plain functions over DIRTY and CLOSE_ASKED_AT that say what
// the shell is to do (GuardEffects); the shell (app/shell/application.cpp)
// does it. All of them run on the main thread: the window's close requests,
// the answer of the native question (GTK answers dialogs there) and the
// three commands, which answer at once. Other threads only read DIRTY.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/command.hpp"
#include "engine/util.hpp"

namespace vessora::app {

// The page's last `set_dirty`: the case on the page has changes that are not
// saved. Cleared just before the program is asked to end. Written only
// through store_dirty.
inline std::atomic<bool> DIRTY{false};
// When the first close request the page has not answered came, in
// milliseconds since 1970 by the wall clock; 0: none waiting.
inline std::atomic<std::uint64_t> CLOSE_ASKED_AT{0};

// A page that has not answered a close request within this long, when the
// user closes again, is taken to hang: the shell asks the user itself.
inline constexpr std::uint64_t CLOSE_ANSWER_MS = 1500;

// The native question for a page that does not answer.
inline constexpr std::string_view QUIT_QUESTION_TITLE = "Vessora";
inline constexpr std::string_view QUIT_QUESTION_TEXT =
    "This case has changes that are not saved, and the window is not answering. Quit anyway and lose them?";
inline constexpr std::string_view QUIT_WITHOUT_SAVING = "Quit without saving";  // accepts
inline constexpr std::string_view QUIT_QUESTION_CANCEL = "Cancel";
// Why the desktop is asked not to log out while there are unsaved changes.
inline constexpr std::string_view LOGOUT_HELD_REASON = "Vessora has unsaved changes";
// The page's event that asks it to settle its unsaved work.
inline constexpr std::string_view CLOSE_REQUESTED_EVENT = "close-requested";

// What one step of the guard asks of the shell.
struct GuardEffects {
    bool hold = false;                  // keep the window open
    bool emit_close_requested = false;  // send the page "close-requested" (payload null)
    bool ask = false;                   // show the native question, without waiting for it
    std::optional<int> exit;            // end the program with this code
    bool inhibit = false;               // ask the desktop not to log out without asking
    bool release = false;               // withdraw that
    bool operator==(const GuardEffects&) const = default;
};

// The wall clock in whole milliseconds since 1970 (0 before it).
std::uint64_t wall_clock_ms(Clock clock = system_nanos);

// A close request of the main window at `now_ms`.
GuardEffects guard_close(std::uint64_t now_ms);
// Every write of DIRTY: asks for the logout to be held back when the case
// becomes dirty and released when it becomes clean.
GuardEffects store_dirty(bool dirty);
// The native question's answer: the pressed button's label, or none when the
// question was closed without one.
GuardEffects answer_quit_dialog(std::optional<std::string_view> answer);
// Ends the program now, whatever is unsaved: clears DIRTY, then exit 0.
GuardEffects quit_now();

// Carries the effects out through the services (all but holding the window
// open, which is the window's answer to its close request). The native
// question's answer comes back here.
void apply_effects(const Services& services, const GuardEffects& effects);

// `set_dirty` (`dirty`: boolean): stores it; null.
Answer set_dirty_command(const Call& call);
// `close_ack`: no request waiting any more; null.
Answer close_ack_command(const Call& call);
// `quit_app`: clears DIRTY, then asks the shell to end the program with exit
// code 0; null (which may not reach the page).
Answer quit_app_command(const Call& call);

// The rows of these commands in the command table.
CommandRows close_guard_commands();

}  // namespace vessora::app
