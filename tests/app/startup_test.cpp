/*
 * Checks the order of the setup steps, the choice of the local data folder and the loading of the
 * page's context, without opening a window or waiting. SetupRun hands run_setup steps that only
 * record themselves, so a case compares a whole run as a list of strings. The folder test replaces
 * the environment with a map behind g_env, which has to be set before lookup is called. The
 * context test loads the built-in page table first, then an empty one and a damaged copy.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vessora {
namespace {

// Both the folder that local_data answers and the base that try_window takes off again, so the
// expected traces name a fresh folder as "webview-1" alone.
const std::filesystem::path LOCAL = "/home/u/.local/share/com.kestrelforge.vessora";

// One setup run: what each attempt answers, and everything that happened.
struct SetupRun {
    std::vector<std::expected<void, AttemptFailure>> answers;  // attempt n takes answers[n - 1]
    bool local_data_missing = false;
    std::vector<std::string> trace;

    // The steps hold this and append to one trace, so they must not outlive the object, and a
    // second run would add to the first one's trace.
    std::expected<void, std::string> run() {
        SetupSteps steps;
        steps.start_link = [this] { trace.push_back("link"); };
        // Leaves no entry in the trace: a missing folder shows as the error, with the trace ending
        // at the fourth pause.
        steps.local_data = [this]() -> std::expected<std::filesystem::path, std::string> {
            if (local_data_missing) return std::unexpected(std::string("Could not find the local data folder."));
            return LOCAL;
        };
        steps.try_window = [this](const WindowAttempt& a) {
            trace.push_back(fmt::format("try {} {}", a.number,
                                        a.data_folder ? a.data_folder->lexically_relative(LOCAL).string() : "-"));
            // Attempts count from 1. An attempt beyond the listed answers makes at() throw, which
            // fails the test instead of reading past the end.
            return answers.at(static_cast<std::size_t>(a.number - 1));
        };
        steps.pause = [this] { trace.push_back("pause"); };
        steps.sweep_shared_folder = [this] { trace.push_back("sweep"); };
        steps.write_presence = [this] { trace.push_back("presence"); };
        return run_setup(steps);
    }
};

// The number in the text tells which attempt's error came back: after seven failures it must be
// "error 7", not "error 1".
std::expected<void, AttemptFailure> fails(int n) { return std::unexpected(AttemptFailure{fmt::format("error {}", n)}); }

TEST(Setup, WindowAttempts) {
    const std::expected<void, AttemptFailure> ok;
    // Four attempts without a folder of their own, each followed by a pause. With the pauses after
    // attempts 5 and 6 that makes the six of the seven-failure case; the last attempt has none.
    const std::vector<std::string> first_four = {"link",  "try 1 -", "pause", "try 2 -", "pause",
                                                 "try 3 -", "pause", "try 4 -", "pause"};
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> t = first_four;
        t.insert(t.end(), more.begin(), more.end());
        return t;
    };
    struct Case {
        std::string name;
        std::vector<std::expected<void, AttemptFailure>> answers;
        bool local_data_missing;
        std::vector<std::string> trace;
        std::string error;  // empty: the setup succeeds
    };
    const std::vector<Case> cases = {
        {"first attempt", {ok}, false, {"link", "try 1 -", "sweep", "presence"}, ""},
        {"four failures, then a window on the first fresh folder",
         {fails(1), fails(2), fails(3), fails(4), ok},
         false,
         then({"try 5 webview-1", "sweep", "presence"}),
         ""},
        {"seven failures: six pauses, the seventh error, no sweep and no presence file",
         {fails(1), fails(2), fails(3), fails(4), fails(5), fails(6), fails(7)},
         false,
         then({"try 5 webview-1", "pause", "try 6 webview-2", "pause", "try 7 webview-3"}),
         "error 7"},
        {"a window that cannot be made at all: no pause, no second attempt",
         {std::unexpected(AttemptFailure{"no such page", true})},
         false,
         {"link", "try 1 -"},
         "no such page"},
        {"no local data folder when a fresh one is due",
         {fails(1), fails(2), fails(3), fails(4)},
         true,
         first_four,
         "Could not find the local data folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRun run{c.answers, c.local_data_missing, {}};
        const auto result = run.run();
        // Compared before the result, because a failed ASSERT below leaves the whole test and the
        // later cases with it.
        EXPECT_EQ(run.trace, c.trace);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// lookup takes only a name, so the map reaches it through this pointer, which borrows the current
// case's map.
const std::map<std::string, std::string>* g_env = nullptr;

// Answers as getenv does: null for an unset variable, an empty string for one set to nothing. The
// text belongs to the map.
const char* lookup(const char* name) {
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(Setup, LocalDataFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string folder;  // empty: not found
    };
    const std::vector<Case> cases = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.kestrelforge.vessora"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.kestrelforge.vessora"},
        // Relative or empty: as if unset.
        {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.kestrelforge.vessora"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.kestrelforge.vessora"},
        {{{"XDG_DATA_HOME", "data"}}, ""},
        {{{"HOME", ""}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        g_env = &c.env;
        // The expected paths spell the identifier out, so a changed identifier fails here.
        const auto folder = local_data_folder(lookup, app_context().identifier);
        SCOPED_TRACE(c.folder);
        if (c.folder.empty()) {
            ASSERT_FALSE(folder.has_value());
            EXPECT_EQ(folder.error(), "Could not find the local data folder.");
        } else {
            ASSERT_TRUE(folder.has_value());
            EXPECT_EQ(folder->string(), c.folder);
        }
    }
}

TEST(Setup, ContextOfABrokenBuild) {
    ASSERT_TRUE(load_app_context(page_table()).has_value());
    // Compares addresses: the built-in table must give the very object app_context() returns, not
    // an equal one.
    EXPECT_EQ(*load_app_context(page_table()), &app_context());

    const PageTable empty{};
    EXPECT_EQ(load_app_context(empty).error(),
              "Vessora's built-in context could not be made: the page's files hold no index.html");

    // The page's document with a stream that does not decode to its length.
    const PageTable& real = page_table();
    // Without this entry the loop below would damage nothing.
    const PageFile* index = find_page_file("/index.html");
    ASSERT_NE(index, nullptr);
    // A copy, so that the built-in table stays whole for other tests.
    std::vector<PageFile> files(real.files.begin(), real.files.end());
    const std::string_view broken = "not brotli";
    for (PageFile& f : files) {
        // stored points at the view itself, so broken must live until the load below is done.
        if (f.path == "/index.html") f.stored = &broken;
    }
    const PageTable damaged{files, real.script_hashes, real.seed, real.slots};
    EXPECT_EQ(load_app_context(damaged).error(),
              "Vessora's built-in context could not be made: the page's index.html does not unpack");
}

}  // namespace
}  // namespace vessora
