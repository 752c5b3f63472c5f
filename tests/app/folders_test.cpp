/*
 * Checks how the Documents folder is found from the environment and the user-dirs file, and how
 * the shared folder's paths, startup sweep, link opener and folder commands build on the result.
 * Lookups go through g_env by way of fake_env, so the fixture's SetUp has to set HOME before
 * user_documents_folder is called. Fixture tests work under a temporary dir_, so the real home is
 * not read. A missing Documents folder travels as nullopt and turns into one fixed sentence, and
 * errors are compared as whole strings, so rewording a message in the program fails these tests.
 */
#include "app/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "engine/interop.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;

// The environment user_documents_folder sees in these tests.
std::map<std::string, std::string> g_env;
// Answers as getenv does: nullptr for a name that is not set, and a pointer to an empty string for
// one set to nothing. The pointer leads into g_env's own string, so it holds only until that entry
// changes or the map is assigned anew. The map stands at namespace scope because a plain function
// carries no state of its own.
const char* fake_env(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

// Gives each test a fresh home folder inside the temporary one, with HOME pointing at it and no
// user-dirs file yet. What a test expects is therefore the fallback until it writes that file
// itself.
class Documents : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        home_ = dir_ / "home";
        fs::create_directories(home_);
        // The whole map is assigned, not one key, so an XDG_CONFIG_HOME set by an earlier test in
        // the same process cannot leak into the next one.
        g_env = {{"HOME", home_.string()}};
    }
    // Where the lookup goes while XDG_CONFIG_HOME is unset. This only names the file: neither it
    // nor its .config folder is made here.
    fs::path user_dirs() const { return home_ / ".config" / "user-dirs.dirs"; }
    fs::path home_;
};

// Runs the table through one file path and compares the folder found. A value counts when it is
// quoted and either absolute or $HOME itself, alone or followed by a slash; what does not count
// leaves the home's Documents folder as the answer.
TEST_F(Documents, TheUserDirsFileOrTheFallback) {
    struct Case {
        const char* name;
        std::string file;  // "-": no file
        fs::path want;     // under home when relative
    };
    // With several lines for the key, the last usable one wins: /a, then /b, then the relative c
    // gives /b, because c is passed over and does not undo the line before it. Backslash escapes
    // are resolved, so \" becomes a quote and \$1 becomes $1 without any expansion.
    const std::vector<Case> cases = {
        {"no file", "-", "Documents"},
        {"$HOME/Docs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "Docs"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {"relative", "XDG_DOCUMENTS_DIR=\"Docs\"\n", "Documents"},
        {"$HOME/", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", ""},
        {"$HOME alone", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", ""},
        {"$HOMEWORK is no $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "Documents"},
        {"no quotes", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", "Documents"},
        {"quote not closed", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", "Documents"},
        {"empty", "XDG_DOCUMENTS_DIR=\"\"\n", "Documents"},
        {"as xdg-user-dirs writes it",
         "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Papers\\\" \\$1\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Music\"",
         "My \"Papers\" $1"},
        {"the last usable line", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\nXDG_DOCUMENTS_DIR=\"c\"\n", "/b"},
        {"another key's prefix", "XDG_DOCUMENTS_DIRS=\"/a\"\n", "Documents"},
        {"not UTF-8", "XDG_DOCUMENTS_DIR=\"/srv/\xff\"\n", "/srv/\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the file of the row before, or a row that wants no file would read the previous
        // one. Removing a file that is not there is no error, which the first row relies on.
        fs::remove(user_dirs());
        if (c.file != "-") put(user_dirs(), c.file);
        // Joining an absolute path replaces the left side, so home_ / "/srv/papers" is /srv/papers
        // and one expression serves both kinds of row. An empty want needs its own branch: joining
        // an empty path adds a trailing separator, and the result would not equal home_.
        EXPECT_EQ(user_documents_folder(fake_env), c.want.empty() ? home_ : home_ / c.want);
    }
}

// Opening a pipe for reading normally waits for a writer, and none ever comes here, so a lookup
// that opened it plainly would hang this test instead of failing it.
TEST_F(Documents, APipeOrAHugeFileFallsBackWithoutWaiting) {
    // mkfifo makes no parent folders, so .config has to stand first.
    fs::create_directories(user_dirs().parent_path());
    ASSERT_EQ(::mkfifo(user_dirs().c_str(), 0600), 0);
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "Documents");
    // The pipe must go before the next write: opening it for writing would wait for a reader.
    fs::remove(user_dirs());
    // The usable line comes first and ten million characters follow it. Expecting the fallback
    // shows that a file too large is refused as a whole, not read up to a limit and used as far as
    // it goes.
    put(user_dirs(), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n" + std::string(10'000'000, '#'));
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "Documents");
}

// Both calls happen in one process with nothing reset between them, so a remembered first answer
// would show up as One in the second check.
TEST_F(Documents, EachCallReadsTheFileAgain) {
    put(user_dirs(), "XDG_DOCUMENTS_DIR=\"$HOME/One\"\n");
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "One");
    put(user_dirs(), "XDG_DOCUMENTS_DIR=\"$HOME/Two\"\n");
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "Two");
}

TEST_F(Documents, TheEnvironment) {
    // The config folder lies beside the home, not in it. The expected home_ / "Elsewhere" shows
    // that $HOME in the file stands for the HOME variable, not for the place the file was found
    // in.
    put(dir_ / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
    g_env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "Elsewhere");
    // A relative XDG_CONFIG_HOME is ignored: ~/.config holds none here.
    g_env["XDG_CONFIG_HOME"] = "config";
    EXPECT_EQ(user_documents_folder(fake_env), home_ / "Documents");

    // An empty or relative HOME yields no folder at all. A relative answer would depend on the
    // working directory of the process.
    for (const char* home : {"", "home"}) {
        g_env = {{"HOME", home}};
        EXPECT_EQ(user_documents_folder(fake_env), std::nullopt) << home;
    }
    g_env.clear();
    // The lookup's empty result is passed on as it is to the three path builders, so this covers
    // the way from a missing HOME to the sentence the user reads.
    const auto none = user_documents_folder(fake_env);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(shared_folder(none).error(), "Could not find the Documents folder.");
    EXPECT_EQ(shared_subfolder(none, "Cases").error(), "Could not find the Documents folder.");
    EXPECT_EQ(inbox_folder(none).error(), "Could not find the Documents folder.");
}

// The builders join names and make nothing, which the last check proves by finding that even the
// Documents folder is still absent. Making folders is left to the calls that write or open.
TEST_F(Documents, SharedFoldersAreOnlyNamed) {
    const fs::path docs = dir_ / "My Documents";
    EXPECT_EQ(shared_folder(docs), docs / "Kestrel Forge");
    EXPECT_EQ(shared_subfolder(docs, "CaseLoads"), docs / "Kestrel Forge" / "CaseLoads");
    EXPECT_EQ(inbox_folder(docs), docs / "Kestrel Forge" / "Inbox" / "Vessora");
    EXPECT_FALSE(fs::exists(docs));
}

// The start's sweep, two days on, over every folder this program writes in
// the shared folder: its names of other boots go everywhere, the old form
// only under the names it writes in that folder (never in its inbox, which
// Granulon writes too), another program's nowhere; a sent copy left whole
// is named when Granulon's inbox holds its suggestion.
TEST_F(Documents, TheStartSweepsEveryFolderThisProgramWritesIn) {
    const fs::path docs = dir_ / "Documents", shared = docs / "Kestrel Forge";
    // A writer tag that is surely not this process's own: eight zeros, or 00000001 should the own
    // tag happen to be eight zeros. Leftovers with the own tag would not stand for another boot's.
    const std::string other = writer_tag() == "00000000" ? "00000001" : "00000000";
    const std::string s = "vks_20261216T100000_abcdef", c = "vsc_0123456789abcdef01234567";
    // Builds the tagged temporary name of another writer for a target. The helper below it builds
    // the untagged old form, so index.json becomes index.json.77-1.tmp.
    const auto left = [&](std::string_view target) { return fmt::format("{}.77-1.vessora-{}.tmp", target, other); };
    const auto old_form = [](std::string_view target) { return fmt::format("{}.77-1.tmp", target); };
    struct Case {
        std::string place;
        // Whether the file still stands under its planted name after the sweep. False covers both
        // a file deleted and one renamed to its final name; the checks after the loop tell the two
        // apart.
        bool stays;
    };
    // The checks below read rows 10 and 14 by index, so add new rows after those or adjust the
    // indexes. Several rows come in pairs that differ only in folder or target name, which is what
    // decides between staying and going.
    const std::vector<Case> cases = {
        {"Cases/" + left(c + ".vcase"), false},
        {"Cases/" + old_form(c + ".vcase"), false},
        {"Cases/" + old_form("index.json"), false},
        {"Cases/" + old_form("notes.json"), true},
        {"Apps/" + old_form("Vessora.json"), false},
        {"Apps/" + old_form("Granulon.json"), true},
        {"Inbox/Granulon/" + old_form(s + ".json"), false},
        {"Inbox/Granulon/" + fmt::format("{}.json.77-1.granulon.tmp", s), true},
        {"Inbox/Vessora/" + left("x.json"), false},
        {"Inbox/Vessora/" + old_form(s + ".json"), true},
        {"Inbox/Vessora/done/" + fmt::format("{}.json.77-1.vessora-{}.filing", s, other), false},
        {"Inbox/Vessora/sent/" + old_form(s + ".json"), false},
        {"Inbox/Vessora/sent/" + left("vks_1.json"), false},  // its suggestion never reached Granulon…
        {"Inbox/Granulon/" + left("vks_1.json"), false},      // … whose twin stands there
        {"Inbox/Vessora/sent/" + left("vks_2.json"), false},  // it did, and Granulon took it since: named
        // Private names where no filing is made are none of this program's.
        {"Cases/" + fmt::format("{}.vcase.77-1.vessora-{}.filing", c, other), true},
        {"Apps/" + fmt::format("Vessora.json.77-1.vessora-{}.filing", other), true},
        {"Inbox/Granulon/" + fmt::format("{}.json.77-1.vessora-{}.filing", s, other), true},
    };
    // Each file holds its own place as its text, so a file the sweep renamed can be traced back to
    // the row it came from.
    for (const Case& k : cases) put(shared / k.place, k.place);
    // A reply filed by a killed archive_reply before its copy moved.
    const std::string r = "vks_20261216T110000_abcdef";
    // The state between the two moves of a filing: the reply already stands in done and its copy
    // still stands in sent. The sweep is expected to finish the second move.
    put(shared / "Inbox/Vessora/done" / (r + ".json"), "reply");
    put(shared / "Inbox/Vessora/sent" / (r + ".json"), "copy");
    // The clock handed in runs 2 × 86,400 seconds ahead, in nanoseconds. The files written a
    // moment ago thus look two days old to the sweep without their times being changed.
    sweep_shared_folder(docs, []() -> std::uint64_t { return system_nanos() + 2 * 86'400'000'000'000ull; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.place);
        EXPECT_EQ(fs::exists(shared / k.place), k.stays);
    }
    // A private filing name is completed, not deleted: the bytes of row 10 turn up under the plain
    // name in done.
    EXPECT_EQ(get(shared / "Inbox/Vessora/done" / (s + ".json")), cases[10].place);
    // Row 14's copy has no leftover twin in the sibling's inbox, so it counts as sent and gets its
    // final name. The copy of vks_1 has such a twin and is deleted, as the next check shows.
    EXPECT_EQ(get(shared / "Inbox/Vessora/sent/vks_2.json"), cases[14].place);
    EXPECT_FALSE(fs::exists(shared / "Inbox/Vessora/sent/vks_1.json"));
    EXPECT_EQ(get(shared / "Inbox/Vessora/done" / (r + ".sent.json")), "copy");
    EXPECT_FALSE(fs::exists(shared / "Inbox/Vessora/sent" / (r + ".json")));
    // Nothing there at all, or no Documents folder: nothing made.
    sweep_shared_folder(dir_ / "Elsewhere");
    sweep_shared_folder(std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "Elsewhere"));
}

// The scheme is compared byte for byte in lower case, and blanks, control bytes and the double
// quote are refused wherever they stand. Letters and symbols beyond ASCII pass, while blanks
// beyond ASCII do not.
TEST(OpenLink, OnlyHttpsLinksWithoutBlanksOrControls) {
    // The row with a zero byte states its length of 22: twenty characters, the zero byte and an x.
    // Without the length the string would end at the zero byte and turn into a link that is
    // accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://", true},
        {"https://example.org/a?b=c#d", true},
        {"https://example.org/ä€😀", true},
        {"http://example.org/", false},
        {"HTTPS://example.org/", false},
        {"https:/", false},
        {"", false},
        {" https://example.org/", false},
        {"https://example.org/a b", false},
        {"https://example.org/\tb", false},
        {"https://example.org/\xc2\xa0", false},      // U+00A0
        {"https://example.org/\xe2\x80\xa8", false},  // U+2028
        {"https://example.org/\xe3\x80\x80", false},  // U+3000
        {"https://example.org/\n", false},
        {"https://example.org/\"", false},
        {std::string("https://example.org/\0x", 22), false},
        {"https://example.org/\x1b", false},
        {"https://example.org/\x7f", false},
    };
    for (const auto& [url, opens] : cases) {
        SCOPED_TRACE(url);
        // Accepted links are put to the predicate alone. Passing them to open_link would hand them
        // to the desktop of the machine that runs the tests.
        EXPECT_EQ(link_opens_here(url), opens);
        // A refused link never reaches the desktop.
        if (!opens) {
            EXPECT_EQ(open_link(url).error(), "Only https links open from here.");
        }
    }
}

// The word is matched exactly, so "Cases" with a capital does not name the library and gets the
// shared folder, as an empty word does. In each row the folder answered must exist afterwards.
TEST_F(Documents, TheFolderToOpenIsMade) {
    const fs::path docs = dir_ / "Documents";
    const fs::path shared = docs / "Kestrel Forge";
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"cases", shared / "Cases"}, {"caseloads", shared / "CaseLoads"}, {"Cases", shared},
        {"shared", shared},          {"", shared},
    };
    for (const auto& [which, want] : cases) {
        SCOPED_TRACE(which);
        EXPECT_EQ(folder_to_open(docs, which), want);
        EXPECT_TRUE(fs::is_directory(want));
    }

    EXPECT_EQ(folder_to_open(std::nullopt, "cases").error(), "Could not find the Documents folder.");

    // A plain file where the folder goes: the system's sentence, nothing opened.
    fs::remove(shared / "Cases");
    put(shared / "Cases", "x");
    const auto failed = open_folder(docs, "cases");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
}

// The commands that do their work in place: a bad argument, or no Documents
// folder, answers before any folder is made. (What reaches the desktop is
// the shell's tests'.)
TEST_F(Documents, FolderCommandsRefuseFirst) {
    testing::TestBackend b;
    const fs::path docs = dir_ / "Documents";
    // This plain file has two uses: it makes the library folder impossible to create, and it is
    // the only name that may be found in the shared folder after each call.
    put(docs / "Kestrel Forge" / "Cases", "a plain file where the library goes");
    const std::string no_documents(NO_DOCUMENTS_FOLDER);
    struct Case {
        std::string_view command;
        std::string args;
        bool documents;
        std::string error;
    };
    // The row with a null word and no Documents folder still answers about the argument, which
    // fixes the order: arguments are read before the folder is looked up. The row whose link is a
    // number also carries a member the command does not take, and the answer is still about the
    // link.
    const std::vector<Case> cases = {
        {"open_link", "{}", true, "invalid args `url` for command `open_link`: command open_link missing required key url"},
        {"open_link", R"({"url":null})", true,
         "invalid args `url` for command `open_link`: invalid type: null, expected a string"},
        {"open_link", R"({"url":5,"which":"cases"})", true,
         "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string"},
        {"open_link", R"({"url":"https://example.org/ x"})", true, "Only https links open from here."},
        {"open_folder", "[]", true,
         "invalid args `which` for command `open_folder`: command open_folder missing required key which"},
        {"open_folder", R"({"which":null})", false,
         "invalid args `which` for command `open_folder`: invalid type: null, expected a string"},
        {"open_folder", R"({"which":["cases"]})", true,
         "invalid args `which` for command `open_folder`: invalid type: sequence, expected a string"},
        {"open_folder", R"({"which":"cases"})", false, no_documents},
        {"open_folder", R"({"which":"cases"})", true, "Not a directory (os error 20)"},
        {"peers", "{}", false, no_documents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.command, c.args));
        b.documents = c.documents ? std::optional(docs) : std::nullopt;
        EXPECT_EQ(b.call(c.command, c.args), std::unexpected(c.error));
        // Checked after each row, since a command that made a folder before refusing would leave a
        // second name here.
        EXPECT_EQ(names(docs / "Kestrel Forge"), std::vector<std::string>{"Cases"});
    }
}

}  // namespace
}  // namespace vessora::app
