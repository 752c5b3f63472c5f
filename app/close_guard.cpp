/*
 * Decides whether the window may close while the page has unsaved changes, and carries the
 * decision out. The deciding functions update the shared DIRTY and CLOSE_ASKED_AT values and
 * return a GuardEffects; apply_effects then performs the events, the question, the logout hold and
 * the exit. A held close first goes to the page, and the user is asked directly only when the page
 * stays silent too long. The page's close_ack ends that wait.
 */
#include "app/close_guard.hpp"

#include <string>

#include "app/args.hpp"

namespace vessora::app {

// The clock counts nanoseconds; the division drops the rest, so 2,999,999 gives 2.
std::uint64_t wall_clock_ms(Clock clock) { return clock() / 1'000'000; }

GuardEffects guard_close(std::uint64_t now_ms) {
    GuardEffects fx;
    if (!DIRTY.load()) return fx;  // nothing to lose: the window closes
    fx.hold = true;
    const std::uint64_t asked = CLOSE_ASKED_AT.load();
    // Zero means that no close is waiting for the page's answer.
    if (asked == 0) {
        CLOSE_ASKED_AT.store(now_ms);
        fx.emit_close_requested = true;
        return fx;
    }
    // A clock set back counts as no time at all.
    const std::uint64_t waited = now_ms > asked ? now_ms - asked : 0;
    // A wait of exactly CLOSE_ANSWER_MS still counts as in time. Repeated closes do not move the
    // stored time: asked at 1000 and again at 1500, the wait still runs from 1000.
    if (waited <= CLOSE_ANSWER_MS) {
        fx.emit_close_requested = true;
        return fx;
    }
    // The page does not answer: ask the user here. A close while the question
    // shows starts over, so the page hears of it again.
    CLOSE_ASKED_AT.store(0);
    fx.ask = true;
    return fx;
}

GuardEffects store_dirty(bool dirty) {
    GuardEffects fx;
    // The exchange reads the old value and sets the new one in a single atomic step, so each
    // change is seen by one caller. Storing the same value twice yields no effect the second time.
    const bool was = DIRTY.exchange(dirty);
    fx.inhibit = dirty && !was;
    fx.release = was && !dirty;
    return fx;
}

GuardEffects answer_quit_dialog(std::optional<std::string_view> answer) {
    // An empty answer also compares unequal, so a question dismissed without a choice counts as
    // cancelled.
    if (answer != QUIT_WITHOUT_SAVING) return {};  // cancelled: everything stays
    return quit_now();
}

GuardEffects quit_now() {
    // Clearing DIRTY first lets a close that follows pass guard_close, and releases the logout
    // hold if there was one.
    GuardEffects fx = store_dirty(false);
    fx.exit = 0;
    return fx;
}

void apply_effects(const Services& services, const GuardEffects& effects) {
    if (effects.emit_close_requested) emit_event(services, CLOSE_REQUESTED_EVENT, "null");
    if (effects.ask) {
        const MessageBox question{std::string(QUIT_QUESTION_TITLE),
                                  std::string(QUIT_QUESTION_TEXT),
                                  MessageBox::Icon::info,
                                  {std::string(QUIT_WITHOUT_SAVING), std::string(QUIT_QUESTION_CANCEL)}};
        // The services outlive every question they show.
        show_message_box(services, question, [&services](std::optional<std::string> answer) {
            apply_effects(services, answer_quit_dialog(answer));
        });
    }
    // At most one of the two is set, so passing `inhibit` gives true to hold and false to release.
    if ((effects.inhibit || effects.release) && services.hold_logout) services.hold_logout(effects.inhibit);
    // This tests that an exit code is present, not its value; quit_now's code 0 still ends the
    // program.
    if (effects.exit && services.exit_app) services.exit_app(*effects.exit);
}

Answer set_dirty_command(const Call& call) {
    auto dirty = read_arg(call.args, dirty_arg, call.command);
    if (!dirty) return std::unexpected(dirty.error());
    apply_effects(call.services, store_dirty(*dirty));
    return "null";
}

Answer close_ack_command(const Call&) {
    CLOSE_ASKED_AT.store(0);
    return "null";
}

Answer quit_app_command(const Call& call) {
    // This check comes before quit_now, which clears DIRTY; refusing later would leave the program
    // running with its unsaved changes no longer guarded.
    if (!call.services.exit_app) return std::unexpected("The program cannot be ended from here.");
    apply_effects(call.services, quit_now());
    return "null";
}

CommandRows close_guard_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"quit_app", synchronous, quit_app_command},
        {"set_dirty", synchronous, set_dirty_command},
        {"close_ack", synchronous, close_ack_command},
    };
    return rows;
}

}  // namespace vessora::app
