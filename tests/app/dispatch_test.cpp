/*
 * Follows a command from its name to its answer: the lookup in the table, the kind it runs as, the
 * reading of its JSON arguments and the exact error texts. Calls go through TestBackend, where
 * send gives null for a name that is not taken and call runs the main loop until the answer
 * arrives. The last test checks the commands that drive the close guard, whose DIRTY and
 * CLOSE_ASKED_AT are globals, so it sets them itself before relying on them.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/close_guard.hpp"
#include "engine/presets.hpp"
#include "tests/app/backend_fixture.hpp"

namespace vessora {
namespace {

using app::RunsAs;
using testing::TestBackend;

struct Row {
    std::string_view name;
    RunsAs runs_as;
};

// The page's contract: every command with the way it is started.
constexpr RunsAs S = RunsAs::synchronous, T = RunsAs::task, J = RunsAs::task_with_job, L = RunsAs::task_with_listing;
const std::vector<Row> kCommands = {
    {"peers", T},          {"aft_fix", S},          {"presets", S},         {"firings", L},
    {"template", S},       {"catalogs", S},         {"fit_case", J},        {"quit_app", S},
    {"save_case", J},      {"open_case", J},        {"open_link", S},       {"take_link", S},
    {"set_dirty", S},      {"close_ack", S},        {"references", S},      {"stress_map", J},
    {"case_by_id", J},     {"link_check", J},       {"export_one", J},      {"app_version", S},
    {"open_folder", T},    {"analyze_case", J},     {"library_list", L},    {"motor_nozzle", J},
    {"sent_waiting", L},   {"check_update", J},     {"epdm_defaults", S},   {"suggest_fixes", J},
    {"case_requests", L},  {"archive_reply", T},    {"nozzle_options", J},  {"library_remove", J},
    {"caseloads_list", L}, {"caseloads_read", J},   {"export_package", J},  {"install_update", J},
    {"granulon_motors", L}, {"send_to_granulon", J}, {"granulon_replies", L}, {"design_case_request", J},
    {"dismiss_case_request", T},
};

// Equal counts, together with every listed name being found, mean the table holds no command
// beyond this list, as long as the list repeats none.
TEST(CommandTable, FindsEachOfTheFortyOne) {
    ASSERT_EQ(kCommands.size(), 41u);
    const auto& table = app::command_table();
    EXPECT_EQ(table.commands().size(), 41u);
    std::set<std::size_t> lengths;
    for (const Row& row : kCommands) {
        SCOPED_TRACE(row.name);
        const app::Command* c = table.find(row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, row.name);
        // The kind also decides the handler used: J and L commands go through start, S and T
        // through run.
        EXPECT_EQ(c->runs_as, row.runs_as);
        // A handler of the command's own kind, when it has one.
        if (c->runs_as == J || c->runs_as == L) EXPECT_EQ(c->run, nullptr);
        else EXPECT_EQ(c->start, nullptr);
        lengths.insert(row.name.size());
    }
    // The names are 5, 7 to 16, 19 and 20 bytes long. The refusal test below builds names of these
    // five other lengths, so a new command of such a length means changing both lists.
    for (std::size_t n : {4, 6, 17, 18, 21}) EXPECT_FALSE(lengths.contains(n));
}

// Near misses in case, spaces, length and single bytes: the lookup must compare the whole name,
// and a refused call must never be answered, which send checks itself.
TEST(CommandTable, RefusesEveryOtherName) {
    TestBackend b;
    std::vector<std::string> names = {"Analyze_case", "analyze_case ", "analyze", " analyze_case", "", "quit",
                                      "quit_a", "design_case_reques", "design_case_requestx", "dismiss_case_request_",
                                      "analyze_case\0"};
    // A string made from a literal ends at its first zero byte, so the last entry is plain
    // analyze_case until the zero is added here.
    names.back().push_back('\0');
    // The explicit length keeps the zero byte inside, which gives a name as long as analyze_case,
    // 12 bytes.
    names.push_back(std::string("analyze\0case", 12));
    // Names of the lengths no command has.
    for (std::size_t n : {4, 6, 17, 18, 21}) names.push_back(std::string(n, 'a'));
    // The last byte changed, among names that share their length.
    for (std::string_view name : {"granulon_replies", "send_to_granulon", "template", "catalogs", "fit_case", "quit_app"}) {
        std::string changed(name);
        // Flipping this bit changes the case of a letter, so template becomes templatE.
        changed.back() = static_cast<char>(changed.back() ^ 0x20);
        names.push_back(changed);
        changed.back() = 'x';
        names.push_back(changed);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::command_table().find(name), nullptr);
        EXPECT_EQ(b.send(name, "{}"), nullptr);
    }
}

// Commands that have a handler are skipped, so this loop covers fewer of them as handlers are
// added and passes when none is left without one.
TEST(Dispatch, CommandsStillToBeBuiltSayWhich) {
    TestBackend b;
    for (const app::Command& c : app::command_table().commands()) {
        if (c.run || c.start) continue;
        SCOPED_TRACE(c.name);
        // Sent without waiting: the main loop has not run when the count is checked, so the answer
        // must come from within the dispatch itself.
        auto a = b.send(c.name, "{}");
        ASSERT_NE(a, nullptr);
        // Answered at once, whatever the command's kind.
        EXPECT_EQ(a->times, 1);
        EXPECT_EQ(a->answer, std::unexpected(app::not_built_text(c.name)));
    }
    EXPECT_EQ(app::not_built_text("peers"), "The command peers is not built yet.");
}

// The shell's argument error, for the first argument that fails, with the
// reader's own reason.
TEST(Dispatch, ArgumentErrors) {
    TestBackend b;
    // A design that reads without error, so that the cases using it fail at the argument after it.
    const auto design = template_design("29mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    struct Case {
        std::string_view command;
        std::string args;
        std::string error;
    };
    // Arguments are read in the command's own order, and the first failure is the one reported:
    // aft_fix names layout before design, template names preset before hardware. For the nested
    // brackets, the key takes 10 columns and the outer object one level, so the 127th bracket, at
    // column 137, is the 128th level and is refused. The last case passes the argument step, since
    // any string will do as a preset, and fails in the command, hence no "invalid args" in its
    // text.
    const std::vector<Case> cases = {
        {"analyze_case", "{}",
         "invalid args `design` for command `analyze_case`: command analyze_case missing required key design"},
        // Text that is no JSON says so, even where the key is there, for every command.
        {"analyze_case", "not JSON", "The arguments of analyze_case could not be read: expected ident at line 1 column 2."},
        {"analyze_case", R"({"design":"\ud800"})",
         "The arguments of analyze_case could not be read: unexpected end of hex escape at line 1 column 18."},
        {"analyze_case", R"({"design":)" + std::string(200, '[') + std::string(200, ']') + "}",
         "The arguments of analyze_case could not be read: recursion limit exceeded at line 1 column 137."},
        {"app_version", "{", "The arguments of app_version could not be read: EOF while parsing an object at line 1 column 1."},
        {"analyze_case", "[1]",
         "invalid args `design` for command `analyze_case`: command analyze_case missing required key design"},
        {"analyze_case", R"({"design":null})",
         "invalid args `design` for command `analyze_case`: invalid type: null, expected struct CaseDesign"},
        {"analyze_case", testing::design_args(*design, R"("loads":5)"),
         "invalid args `loads` for command `analyze_case`: invalid type: integer `5`, expected struct CaseLoads"},
        {"template", R"({"preset":"54mm","hardware":"Metric"})",
         "invalid args `hardware` for command `template`: unknown variant `Metric`, expected `imperial` or `metric`"},
        {"template", R"({"hardware":"Metric"})",
         "invalid args `preset` for command `template`: command template missing required key preset"},
        {"aft_fix", testing::design_args(*design),
         "invalid args `layout` for command `aft_fix`: command aft_fix missing required key layout"},
        {"aft_fix", R"({"layout":"insert"})",
         "invalid args `design` for command `aft_fix`: command aft_fix missing required key design"},
        {"set_dirty", "{}", "invalid args `dirty` for command `set_dirty`: command set_dirty missing required key dirty"},
        {"set_dirty", R"({"dirty":"true"})",
         R"(invalid args `dirty` for command `set_dirty`: invalid type: string "true", expected a boolean)"},
        {"set_dirty", R"({"dirty":1})",
         "invalid args `dirty` for command `set_dirty`: invalid type: integer `1`, expected a boolean"},
        // A long value is quoted by its head, not whole.
        {"set_dirty", R"({"dirty":")" + std::string(1 << 20, 'x') + R"("})",
         "invalid args `dirty` for command `set_dirty`: invalid type: string \"" + std::string(64, 'x') +
             "…\", expected a boolean"},
        {"template", R"({"preset":"54mm","hardware":")" + std::string(100, 'M') + R"("})",
         "invalid args `hardware` for command `template`: unknown variant `" + std::string(64, 'M') +
             "…`, expected `imperial` or `metric`"},
        {"template", R"({"preset":")" + std::string(100, 'p') + R"(","hardware":"metric"})",
         std::string(64, 'p') + "… is not a preset size."},
    };
    for (const Case& c : cases) {
        // Cut short because one case carries a megabyte of arguments.
        SCOPED_TRACE(c.args.substr(0, 80));
        EXPECT_EQ(b.call(c.command, c.args), std::unexpected(c.error));
    }
}

TEST(CloseGuard, SetDirtyCloseAckAndQuit) {
    TestBackend b;
    // Records each request to the logout service, so a repeated request would show as an extra
    // entry.
    std::vector<bool> holds;  // the logout held back (true) and released
    b.services().hold_logout = [&](bool hold) { holds.push_back(hold); };
    app::DIRTY = false;
    EXPECT_EQ(b.call("set_dirty", R"({"dirty":true})"), "null");
    EXPECT_TRUE(app::DIRTY);
    // A refused value leaves the flag as it was.
    EXPECT_FALSE(b.call("set_dirty", R"({"dirty":null})"));
    EXPECT_TRUE(app::DIRTY);
    // Already dirty, so this must not ask for a second hold.
    EXPECT_EQ(b.call("set_dirty", R"({"dirty":true})"), "null");
    // Members the command does not know are ignored.
    EXPECT_EQ(b.call("set_dirty", R"({"dirty":false,"other":1})"), "null");
    EXPECT_FALSE(app::DIRTY);
    // Four accepted or refused calls with true or null gave one hold, and the change to clean gave
    // one release: only a change of the flag reaches the service.
    EXPECT_EQ(holds, (std::vector<bool>{true, false}));

    // Any time other than 0 will do, to show that the acknowledgement clears it.
    app::CLOSE_ASKED_AT = 1234;
    app::DIRTY = true;
    EXPECT_EQ(b.call("close_ack"), "null");
    EXPECT_EQ(app::CLOSE_ASKED_AT, 0u);
    EXPECT_TRUE(app::DIRTY);  // close_ack never touches it

    // quit_app clears the flag before it asks the shell to end the program.
    std::vector<bool> dirty_at_exit;
    // Replaces the fixture's own recorder to read the flag at the moment of the exit, so it has to
    // fill b.exits itself.
    b.services().exit_app = [&](int code) {
        dirty_at_exit.push_back(app::DIRTY);
        b.exits.push_back(code);
    };
    EXPECT_EQ(b.call("quit_app"), "null");
    EXPECT_EQ(b.exits, std::vector<int>{0});
    EXPECT_EQ(dirty_at_exit, std::vector<bool>{false});
    // No event and no question: the page itself asked to quit.
    EXPECT_TRUE(b.events.empty());
    // The flag was set directly above, without a hold, yet quitting a dirty case still sends the
    // release: the guard goes by the flag alone.
    EXPECT_EQ(holds, (std::vector<bool>{true, false, false}));

    // Without an exit to ask for, nothing happens.
    app::DIRTY = true;
    // The command has to find the exit missing before it clears the flag; otherwise the program
    // would go on running with unsaved changes marked as clean.
    b.services().exit_app = nullptr;
    EXPECT_EQ(b.call("quit_app"), std::unexpected(std::string("The program cannot be ended from here.")));
    EXPECT_TRUE(app::DIRTY);
    app::DIRTY = false;
}

}  // namespace
}  // namespace vessora
