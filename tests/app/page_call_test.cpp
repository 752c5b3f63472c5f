/*
 * Runs route_page_call over tables of names, argument sizes and origins, and checks both what the
 * page is told and whether the dispatcher was asked. Recorder stands in for the dispatcher and
 * notes the names it is handed; a lambda collects the answers. A case passes when exactly one
 * answer arrives, it equals the wanted one, and the dispatcher was called once or not at all as
 * the table says. Refusals by origin, by plugin name or by size must come before the dispatcher,
 * while "not found" comes after it.
 */
#include "app/page_call.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vessora {
namespace {

// A dispatcher that serves "analyze_case" and "quit_app" (answering with the
// name and arguments it got) and leaves every other name.
struct Recorder {
    // Filled before the name is checked, so a name the dispatcher declines still counts as having
    // reached it.
    std::vector<std::string> calls;
    PageDispatch dispatch() {
        // The lambda holds a pointer to this Recorder, which must therefore outlive the dispatcher
        // it hands out.
        return [this](std::string_view name, std::string args, PageRespond respond) {
            calls.push_back(std::string(name));
            // Declines without calling respond; the "not found" answer is then left to
            // route_page_call, which keeps the count of answers at one.
            if (name != "analyze_case" && name != "quit_app") return false;
            respond(std::string(name) + " " + args);
            return true;
        };
    }
};

TEST(PageCall, Routing) {
    struct Case {
        std::string_view name;
        bool from_page;
        PageAnswer want;
        bool reaches_dispatcher;
    };
    const std::vector<Case> cases = {
        {"analyze_case", true, "analyze_case {\"a\":1}", true},
        {"quit_app", true, "quit_app {\"a\":1}", true},
        {"nope", true, std::unexpected("Command nope not found"), true},
        {"a_twenty_one_letters_", true, std::unexpected("Command a_twenty_one_letters_ not found"), true},
        {"", true, std::unexpected("Command  not found"), true},
        {"plugin:window|close", true, std::unexpected("Command plugin:window|close not allowed by ACL"), false},
        {"plugin:window|set_title", true, std::unexpected("Command plugin:window|set_title not allowed by ACL"), false},
        {"plugin:event|listen", true, std::unexpected("Command plugin:event|listen not allowed by ACL"), false},
        {"plugin:dialog|open", true, std::unexpected("Command plugin:dialog|open not allowed by ACL"), false},
        {"plugin:updater|check", true, std::unexpected("Command plugin:updater|check not allowed by ACL"), false},
        // Content the page's scheme did not serve reaches nothing.
        {"analyze_case", false, std::unexpected("Command analyze_case not allowed by ACL"), false},
        {"nope", false, std::unexpected("Command nope not allowed by ACL"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // A list and not a single slot, so that a second answer would be seen and not just
        // overwrite the first.
        std::vector<PageAnswer> answers;
        route_page_call(c.name, "{\"a\":1}", c.from_page, r.dispatch(),
                        [&](PageAnswer a) { answers.push_back(std::move(a)); });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.want);
        EXPECT_EQ(r.calls.size(), c.reaches_dispatcher ? 1u : 0u);
    }
}

// Arguments past the limit are refused before anything reads them, after
// the page's own rules; a long name is quoted by its head.
TEST(PageCall, ArgumentsPastTheLimitAndLongNames) {
    struct Case {
        std::string name;
        std::size_t args_size;
        bool from_page;
        PageAnswer want;
        bool reaches_dispatcher;
    };
    const std::string over = "The arguments of analyze_case could not be read: they are more than the 32 MiB a call may carry.";
    // The limit itself still passes and one byte more does not. A quoted name is cut to 64 bytes:
    // "plugin:" is 7, so 57 of the letters follow it before the ellipsis. The dispatcher is still
    // given a long name, and only the message is shortened.
    const std::vector<Case> cases = {
        {"analyze_case", ARGUMENT_LIMIT, true, "analyze_case", true},
        {"analyze_case", ARGUMENT_LIMIT + 1, true, std::unexpected(over), false},
        {"analyze_case", ARGUMENT_LIMIT + 1, false, std::unexpected("Command analyze_case not allowed by ACL"), false},
        {std::string(100, 'n'), 2, true, std::unexpected("Command " + std::string(64, 'n') + "… not found"), true},
        {"plugin:" + std::string(100, 'n'), 2, true,
         std::unexpected("Command plugin:" + std::string(57, 'n') + "… not allowed by ACL"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args_size);
        Recorder r;
        std::vector<PageAnswer> answers;
        route_page_call(c.name, std::string(c.args_size, ' '), c.from_page, r.dispatch(),
                        [&](PageAnswer a) {
                            // At the limit the echo is the name, a space and 32 MiB of spaces; cut
                            // to the name's 12 characters it can be compared, and a failure stays
                            // readable.
                            if (a) a->resize(std::min(a->size(), c.name.size()));  // the name the recorder echoes
                            answers.push_back(std::move(a));
                        });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.want);
        EXPECT_EQ(r.calls.size(), c.reaches_dispatcher ? 1u : 0u);
    }
}

TEST(PageCall, NoDispatcherLeavesEveryNameNotFound) {
    std::optional<PageAnswer> answer;
    // An empty dispatcher must not be called; the name is answered as if one had declined it.
    route_page_call("app_version", "{}", true, nullptr, [&](PageAnswer a) { answer = std::move(a); });
    EXPECT_EQ(answer, PageAnswer(std::unexpected("Command app_version not found")));
}

}  // namespace
}  // namespace vessora
