/*
 * Runs the close guard as a state machine over two globals, DIRTY and CLOSE_ASKED_AT. Each step
 * function updates them and returns a GuardEffects value, and the scenario table compares that
 * value and both globals after every step. A second test carries the effects out through recording
 * services and hands the message box's answer back to the guard. The globals outlive a test, so
 * the tests that use them set them first and clear them at the end.
 */
#include "app/close_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessora {
namespace {

using app::GuardEffects;

constexpr std::uint64_t T0 = 1'741'356'309'000;  // a close request's wall-clock time
// Far beyond the 1500 ms limit, so a backward jump wrongly taken as elapsed time would show at
// once.
constexpr std::uint64_t HOUR = 3'600'000;

struct Close {
    std::uint64_t at;
};
struct Dirty {
    bool value;
};
// No effects are expected of it: it only puts the waiting time back to 0.
struct Ack {};
// The question's answer: a button's label, or none when no button was chosen.
struct Answer {
    std::optional<std::string> label;
};
struct Quit {};
using Step = std::variant<Close, Dirty, Ack, Answer, Quit>;

// Turns a row's step into the guard call it stands for. Ack sets the global directly here; the
// close_ack command itself is called in the dispatch tests.
GuardEffects run_step(const Step& step) {
    if (auto* c = std::get_if<Close>(&step)) return app::guard_close(c->at);
    if (auto* d = std::get_if<Dirty>(&step)) return app::store_dirty(d->value);
    if (std::holds_alternative<Ack>(step)) {
        app::CLOSE_ASKED_AT.store(0);
        return {};
    }
    if (auto* a = std::get_if<Answer>(&step)) {
        return app::answer_quit_dialog(a->label ? std::optional<std::string_view>(*a->label) : std::nullopt);
    }
    // Quit is what remains after the other kinds, so a new kind of Step needs its own branch above
    // or it would run as a quit.
    return app::quit_now();
}

// The flags go by position, so their order matters in the constants below. Leaving exit out means
// that no exit is asked for, which differs from an exit with code 0.
GuardEffects effects(bool hold, bool event, bool ask, bool inhibit, bool release, std::optional<int> exit = {}) {
    GuardEffects fx;
    fx.hold = hold;
    fx.emit_close_requested = event;
    fx.ask = ask;
    fx.inhibit = inhibit;
    fx.release = release;
    fx.exit = exit;
    return fx;
}

// Effects by name, for short rows.
const GuardEffects NONE{};
// hold keeps the window open; it is not the logout hold, which is inhibit.
const GuardEffects EVENT = effects(true, true, false, false, false);
const GuardEffects ASK = effects(true, false, true, false, false);
const GuardEffects INHIBIT = effects(false, false, false, true, false);
const GuardEffects RELEASE = effects(false, false, false, false, true);
// Release comes with the exit because these quits start from a dirty case, whose logout hold must
// be given up.
const GuardEffects QUIT = effects(false, false, false, false, true, 0);

// One step with what it returns and the state it leaves, which is also the state the next row
// starts from.
struct Row {
    Step step;
    GuardEffects effects;
    std::uint64_t asked_after;  // CLOSE_ASKED_AT after the step
    bool dirty_after;
};

// Each scenario starts clean with nothing waiting.
TEST(CloseGuard, Scenarios) {
    struct Scenario {
        std::string name;
        std::vector<Row> rows;
    };
    // The limit is passed only above 1500 ms: T0 + 1500 still sends the event, T0 + 1501 asks and
    // sets the time to 0. A repeated close keeps the first time. After a question the count starts
    // anew: the close at T0 + 2100 is stored, so T0 + 3601 is again 1501 ms later and asks. With
    // the clock an hour back, a plain unsigned subtraction would give a huge wait, so the guard
    // must treat it as none.
    const std::vector<Scenario> scenarios = {
        {"clean: the window closes, no event",
         {{Close{T0}, NONE, 0, false}}},
        {"a page that does not answer: three events within 1500 ms, the question at 1501",
         {{Dirty{true}, INHIBIT, 0, true},
          {Close{T0}, EVENT, T0, true},
          {Close{T0 + 1000}, EVENT, T0, true},
          {Close{T0 + 1500}, EVENT, T0, true},
          {Close{T0 + 1501}, ASK, 0, true}}},
        {"the clock set back by an hour counts as no time",
         {{Dirty{true}, INHIBIT, 0, true},
          {Close{T0}, EVENT, T0, true},
          {Close{T0 - HOUR}, EVENT, T0, true},
          {Close{T0 + 1500}, EVENT, T0, true}}},
        {"a close while the question shows: the event again and a new time; Cancel changes nothing",
         {{Dirty{true}, INHIBIT, 0, true},
          {Close{T0}, EVENT, T0, true},
          {Close{T0 + 2000}, ASK, 0, true},
          {Close{T0 + 2100}, EVENT, T0 + 2100, true},
          {Answer{"Cancel"}, NONE, T0 + 2100, true},
          {Close{T0 + 3601}, ASK, 0, true},
          {Answer{std::nullopt}, NONE, 0, true},
          {Close{T0 + 9000}, EVENT, T0 + 9000, true}}},
        {"Quit without saving: clean, and exit 0",
         {{Dirty{true}, INHIBIT, 0, true},
          {Close{T0}, EVENT, T0, true},
          {Close{T0 + 1501}, ASK, 0, true},
          {Answer{"Quit without saving"}, QUIT, 0, false}}},
        {"a page that answers: close_ack resets the time only",
         {{Dirty{true}, INHIBIT, 0, true},
          {Close{T0}, EVENT, T0, true},
          {Ack{}, NONE, 0, true},
          {Close{T0 + 1600}, EVENT, T0 + 1600, true}}},
        {"dirty, then clean again before a close: the window closes",
         {{Dirty{true}, INHIBIT, 0, true}, {Dirty{false}, RELEASE, 0, false}, {Close{T0}, NONE, 0, false}}},
        {"one hold for the logout however often the page says dirty",
         {{Dirty{true}, INHIBIT, 0, true},
          {Dirty{true}, NONE, 0, true},
          {Dirty{false}, RELEASE, 0, false},
          {Dirty{false}, NONE, 0, false}}},
        {"quit_app while dirty: exit 0, no event, no question",
         {{Dirty{true}, INHIBIT, 0, true}, {Quit{}, QUIT, 0, false}}},
        {"quit_app while clean: exit 0, nothing to release",
         {{Quit{}, effects(false, false, false, false, false, 0), 0, false}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A scenario may end dirty or with a time waiting, so both globals are reset before the
        // next one.
        app::DIRTY = false;
        app::CLOSE_ASKED_AT = 0;
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const Row& r = s.rows[i];
            // The step has to run first, because the two checks after it read the globals it
            // changed.
            EXPECT_EQ(run_step(r.step), r.effects);
            EXPECT_EQ(app::CLOSE_ASKED_AT.load(), r.asked_after);
            EXPECT_EQ(app::DIRTY.load(), r.dirty_after);
        }
    }
    app::DIRTY = false;
    app::CLOSE_ASKED_AT = 0;
}

// The effects carried out through the services: the question is the
// services' message box, and its answer comes back as the guard's.
TEST(CloseGuard, EffectsThroughTheServices) {
    // One log for all the services, so that the order between different effects is checked too.
    std::vector<std::string> done;
    std::vector<app::MessageBox> asked;
    // Keeps the answer callback, so the test can reply after guard_close has returned, as a real
    // dialog would.
    app::MessageAnswer pending;
    app::Services services;
    services.emit = [&](std::string_view event, std::string payload) {
        done.push_back(std::string(event) + " " + payload);
    };
    services.exit_app = [&](int code) { done.push_back("exit " + std::to_string(code)); };
    services.hold_logout = [&](bool hold) { done.push_back(hold ? "hold logout" : "release logout"); };
    services.message_box = [&](const app::MessageBox& box, app::MessageAnswer answered) {
        asked.push_back(box);
        pending = std::move(answered);
    };
    // Compared as a whole below, so a changed word, icon or button order fails the test.
    const app::MessageBox question{
        "Vessora",
        "This case has changes that are not saved, and the window is not answering. Quit anyway and lose them?",
        app::MessageBox::Icon::info,
        {"Quit without saving", "Cancel"}};

    app::DIRTY = false;
    app::CLOSE_ASKED_AT = 0;
    app::apply_effects(services, app::store_dirty(true));
    app::apply_effects(services, app::guard_close(T0));
    EXPECT_EQ(done, (std::vector<std::string>{"hold logout", "close-requested null"}));
    // The order of the rows matters: Cancel leaves the case dirty for the second row, while
    // quitting clears it and must come last.
    const std::vector<std::pair<std::string, std::vector<std::string>>> answers = {
        {"Cancel", {}},
        {"Quit without saving", {"release logout", "exit 0"}},
    };
    for (const auto& [answer, then] : answers) {
        SCOPED_TRACE(answer);
        // Asking the question sets the time to 0, so each turn needs it put back for T0 + 1501 to
        // be over the limit.
        app::CLOSE_ASKED_AT = T0;
        app::apply_effects(services, app::guard_close(T0 + 1501));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.back(), question);
        asked.clear();
        done.clear();
        // Moved out before the call, so a message box opened by the answer could fill pending
        // without replacing the callback that is running.
        auto answered = std::move(pending);
        answered(answer);
        EXPECT_EQ(done, then);
    }
    EXPECT_FALSE(app::DIRTY);

    // Without a message box the question is answered none: nothing happens.
    services.message_box = nullptr;
    // The quit answer above cleared the flag, and a clean case would never reach the question.
    app::DIRTY = true;
    app::CLOSE_ASKED_AT = T0;
    done.clear();
    app::apply_effects(services, app::guard_close(T0 + 1501));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(app::DIRTY);
    app::DIRTY = false;
    app::CLOSE_ASKED_AT = 0;
}

// The clock is passed in as a function giving nanoseconds. The result is cut down, not rounded:
// 123.999999 ms past the second stays 123.
TEST(CloseGuard, WallClockInWholeMilliseconds) {
    EXPECT_EQ(app::wall_clock_ms([]() -> std::uint64_t { return 1'741'356'309'123'999'999; }), 1'741'356'309'123u);
    EXPECT_EQ(app::wall_clock_ms([]() -> std::uint64_t { return 0; }), 0u);
}

}  // namespace
}  // namespace vessora
