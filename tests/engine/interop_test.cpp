#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

struct IdCase {
    std::string id;
    bool is_case;
    bool is_design;
    bool is_request;
};

TEST(Ids, Forms) {
    const std::string hex24 = "0123456789abcdef01234567";
    const std::vector<IdCase> cases = {
        {"vsc_" + hex24, true, false, false},
        {"gnd_" + hex24, false, true, false},
        // Upper-case hex digits are refused.
        {"gnd_0123456789ABCDEF01234567", false, false, false},
        {"vsc_0123456789abcdef0123456F", false, false, false},
        // 27 and 29 bytes.
        {"vsc_" + hex24.substr(1), false, false, false},
        {"vsc_" + hex24 + "0", false, false, false},
        {"gnd_" + hex24.substr(1), false, false, false},
        {"gnd_" + hex24 + "a", false, false, false},
        // Other prefixes, letters past f, and something that would climb out of a folder.
        {"GND_" + hex24, false, false, false},
        {"vks_" + hex24, false, false, false},
        {"gnd_0123456789abcdef0123456g", false, false, false},
        {"gnd_../../../../etc/passwd0", false, false, false},
        {"gnd_" + hex24.substr(0, 22) + "/x", false, false, false},
        {"", false, false, false},
        // Request ids.
        {"vkq_20260101T120000_a1b2c3", false, false, true},
        {"vkq_1_abcdef", false, false, true},
        {"vkq_" + std::string(32, '9') + "_abcdef", false, false, true},
        {"vkq_" + std::string(33, '9') + "_abcdef", false, false, false},
        {"vkq__abcdef", false, false, false},
        {"vkq_20260101t120000_a1b2c3", false, false, false},
        {"vkq_1_ABCDEF", false, false, false},
        {"vkq_1_abcde", false, false, false},
        {"vkq_1_abcdef0", false, false, false},
        {"vkq_1abcdef", false, false, false},
        {"vkq_1_abc_ef", false, false, false},
        {"vkq_", false, false, false},
        {"vkq", false, false, false},
        {"VKQ_1_abcdef", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(is_case_id(c.id), c.is_case);
        EXPECT_EQ(is_design_id(c.id), c.is_design);
        EXPECT_EQ(is_request_id(c.id), c.is_request);
    }
}

TEST(Ids, SuggestionIds) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"vks_", true},
        {"vks_20260101T120000Z_a1B2-c3", true},
        {"vks_" + std::string(96, 'x'), true},  // 100 bytes
        {"vks_" + std::string(97, 'x'), false},
        {"vks_a.b", false},
        {"vks_a/b", false},
        {"vks_../x", false},
        {"vks_a b", false},
        {"vks_é", false},
        {"VKS_a", false},
        {"vks", false},
    };
    for (const auto& [id, ok] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(is_suggestion_id(id), ok);
    }
}

// ---------------------------------------------------------------- writing

namespace fs = std::filesystem;

TEST(TemporaryPath, Names) {
    const fs::path folder = "/x/Cases";
    EXPECT_EQ(temporary_path(folder / "index.json", 4242, 0, "0a1b2c3d"), folder / "index.json.4242-0.vessora-0a1b2c3d.tmp");
    EXPECT_EQ(temporary_path(folder / "archive.tar.gz", 4242, 1, "0a1b2c3d"),
              folder / "archive.tar.gz.4242-1.vessora-0a1b2c3d.tmp");
    EXPECT_EQ(temporary_path(folder / "README", 4242, 2, "0a1b2c3d"), folder / "README..4242-2.vessora-0a1b2c3d.tmp");
    EXPECT_EQ(temporary_path(folder / "a.", 4242, 3, "0a1b2c3d"), folder / "a..4242-3.vessora-0a1b2c3d.tmp");
    EXPECT_EQ(temporary_path(folder / ".hidden", 4242, 4, "0a1b2c3d"), folder / ".hidden..4242-4.vessora-0a1b2c3d.tmp");
    EXPECT_EQ(temporary_path("plain.json", 1, 5, "0a1b2c3d"), fs::path("plain.json.1-5.vessora-0a1b2c3d.tmp"));
    // This machine's tag by default: eight hexadecimal digits, the same for every write.
    const std::string& tag = writer_tag();
    EXPECT_EQ(tag.size(), 8u);
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(temporary_path("a.json", 7, 8), fs::path("a.json.7-8.vessora-" + tag + ".tmp"));
    // Too long for the folder: the stem gives way, between characters, then the extension.
    std::string accents;
    for (int i = 0; i < 120; ++i) accents += "\u00e9";
    struct Cut {
        std::string target, temporary;
    };
    const std::string tail = ".4242-9.vessora-0a1b2c3d.tmp";  // 28 bytes: 52 left of 80
    const std::vector<Cut> cuts = {
        {std::string(300, 'a') + ".json", std::string(47, 'a') + ".json" + tail},
        {accents + ".json", accents.substr(0, 46) + ".json" + tail},  // 47 bytes would cut an é in two
        {"x." + std::string(100, 'y'), "x." + std::string(50, 'y') + tail},
        {std::string(20, 'b') + ".json", std::string(20, 'b') + ".json" + tail},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(temporary_path(c.target, 4242, 9, "0a1b2c3d", 80), fs::path(c.temporary));
    }
}

using WriteFileAtomic = TempFolder;

TEST_F(WriteFileAtomic, WritesReplacesAndLeavesNothingBehind) {
    const fs::path target = dir_ / "new" / "deeper" / "index.json";
    ASSERT_TRUE(write_file_atomic(target, "first"));
    EXPECT_EQ(get(target), "first");
    ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'x')));
    EXPECT_EQ(get(target), std::string(100000, 'x'));
    ASSERT_TRUE(write_file_atomic(dir_ / "README", ""));
    EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"index.json"});
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"README", "new"}));
    // A link at the target is replaced, and what it pointed at is left alone.
    put(dir_ / "elsewhere", "keep");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "linked.json");
    ASSERT_TRUE(write_file_atomic(dir_ / "linked.json", "new"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "linked.json"));
    EXPECT_EQ(get(dir_ / "linked.json"), "new");
    EXPECT_EQ(get(dir_ / "elsewhere"), "keep");
}

TEST_F(WriteFileAtomic, Failures) {
    put(dir_ / "file", "x");
    auto r = write_file_atomic(dir_ / "file" / "sub" / "a.json", "y");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not create " + (dir_ / "file" / "sub").string() + ": Not a directory");
    // A folder where the file should go: the rename fails and the temporary goes.
    fs::create_directories(dir_ / "taken.json" / "inside");
    r = write_file_atomic(dir_ / "taken.json", "y");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not save " + (dir_ / "taken.json").string() + ": Is a directory");
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"file", "taken.json"}));
}

// A name up to the longest the folder takes is written whole under that very
// name: the temporary beside it is shortened instead. One byte more is the
// rename's sentence, and leaves nothing.
TEST_F(WriteFileAtomic, LongNames) {
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\u00e9";
    const std::vector<std::string> names_taken = {
        std::string(200, 'a') + " drawings.pdf", std::string(251, 'b') + ".pdf", accents + ".pdf",
        std::string(255, 'c'), "x." + std::string(253, 'y'), std::string(230, 'd') + ".json",
    };
    for (const std::string& name : names_taken) {
        SCOPED_TRACE(name.size());
        const auto w = write_file_atomic(dir_ / name, name);
        ASSERT_TRUE(w) << w.error();
        EXPECT_EQ(get(dir_ / name), name);
        EXPECT_EQ(names(dir_), std::vector<std::string>{name});
        fs::remove(dir_ / name);
    }
    const std::string over(252, 'e');
    const auto w = write_file_atomic(dir_ / (over + ".pdf"), "x");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "Could not save " + (dir_ / (over + ".pdf")).string() + ": File name too long");
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The exact mode holds whatever the umask; the last check sees the new file
// whole beside the old one, and its refusal leaves the old one alone.
TEST_F(WriteFileAtomic, ModeAndLastCheck) {
    const fs::path target = dir_ / "program";
    put(target, "old");
    const mode_t umask_was = ::umask(077);
    std::vector<std::string> seen;
    auto r = write_file_atomic(target, "new", {.mode = 0755, .last_check = [&]() -> std::optional<std::string> {
                                                   seen = names(dir_);
                                                   return "Not now.";
                                               }});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not now.");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"program"});
    r = write_file_atomic(target, "new", {.mode = 0755, .last_check = [] { return std::optional<std::string>(); }});
    ::umask(umask_was);
    ASSERT_TRUE(r);
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
}

TEST_F(WriteFileAtomic, ReaderSeesOnlyWholeVersions) {
    const fs::path target = dir_ / "index.json";
    const std::string a(200000, 'a'), b(3000, 'b');
    ASSERT_TRUE(write_file_atomic(target, a));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto text = read_shared_file(target, 1 << 20);
            if (!text || (*text != a && *text != b)) ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(write_file_atomic(target, i % 2 ? a : b));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(names(dir_), std::vector<std::string>{"index.json"});
}

// Only this program's temporary files of writers on this machine that have
// ended go: this process's own, a running process's, another program's or
// another machine's (a synced folder's), and anything else named otherwise
// stay.
TEST_F(WriteFileAtomic, TemporariesOfEndedWritersGoWhenTheFolderIsNextWritten) {
    const pid_t ended = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    const std::string self = fmt::format("{}", ::getpid());
    const std::string ours = ".vessora-" + writer_tag() + ".tmp";
    const std::string elsewhere = writer_tag() == "00000000" ? ".vessora-00000001.tmp" : ".vessora-00000000.tmp";
    struct Case {
        std::string name;
        bool stays;
    };
    const std::vector<Case> cases = {
        {fmt::format("vsc_a.vcase.{}-4{}", ended, ours), false},
        {fmt::format("index.json.{}-0{}", ended, ours), false},
        {fmt::format("README..{}-17{}", ended, ours), false},
        {fmt::format("vsc_a.vcase.{}-999{}", self, ours), true},  // this process's own, maybe being written
        {"vsc_a.vcase.1-2" + ours, true},                          // a process that is running
        {"vsc_a.vcase.4294967296-2" + ours, true},                 // no process's number
        {fmt::format("vsc_a.vcase.{}-x{}", ended, ours), true},
        {fmt::format("vsc_a.vcase.{}{}", ended, ours), true},
        {fmt::format("vsc_a.vcase.{}-2{}.bak", ended, ours), true},
        {fmt::format("vks_a.json.{}-2{}", ended, elsewhere), true},  // another machine's, its process unknown here
        {fmt::format("vks_a.json.{}-2.tmp", ended), true},           // another program's, in the same form
        {fmt::format("vks_a.json.{}-2.granulon.tmp", ended), true},
        {"notes.tmp", true},
    };
    for (const Case& c : cases) put(dir_ / c.name, "left");
    fs::create_directories(dir_ / fmt::format("folder.{}-1{}", ended, ours));  // never removed as a file
    ASSERT_TRUE(write_file_atomic(dir_ / "index.json", "{}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir_ / c.name), c.stays);
    }
    EXPECT_TRUE(fs::is_directory(dir_ / fmt::format("folder.{}-1{}", ended, ours)));
}

// A pid no process holds: a child that has ended.
pid_t ended_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// At start, the names of other boots and machines, and the old form's under
// the names the caller says are its own, go once they are over a day old;
// this boot's go only once their process has ended, however old (a process
// that is running keeps them); another program's stay. A killed filing's
// private file is given its name rather than removed.
TEST_F(WriteFileAtomic, AtStartAnyBootsNamesGoOnceADayOld) {
    const pid_t ended = ended_pid();
    const std::string other_tag = writer_tag() == "00000000" ? "00000001" : "00000000";
    const std::string elsewhere = ".vessora-" + other_tag + ".tmp";
    struct Case {
        std::string name;
        bool stays_now, stays_two_days_on;
    };
    const std::vector<Case> cases = {
        {fmt::format("vsc_a.vcase.{}-2{}", ended, elsewhere), true, false},        // another boot's, or machine's
        {"vsc_a.vcase.1-2.vessora-" + writer_tag() + ".tmp", true, true},           // a running process's number
        {"vks_e.json.1-7.vessora-" + writer_tag() + ".filing", true, true},         // a running process's filing
        {fmt::format("vsc_a.vcase.{}-3.vessora-{}.tmp", ::getpid(), writer_tag()), true, true},  // this process's
        {fmt::format("index.json.{}-3.tmp", ended), true, false},                  // the old form, under our names
        {fmt::format("vsc_a.vcase.{}-3.tmp", ended), true, false},
        {fmt::format("vks_a.json.{}-2.tmp", ended), true, true},                   // the old form, under another's
        {fmt::format("x.json.{}-2.granulon.tmp", ended), true, true},
        {"notes.tmp", true, true},
        {fmt::format("vks_b.json.{}-5.vessora-{}.filing", ended, other_tag), true, false},
    };
    for (const Case& c : cases) put(dir_ / c.name, c.name);
    put(dir_ / "vks_b.json", "filed before");
    auto folder = open_shared_folder(dir_, 0, IfMissing::leave);
    ASSERT_TRUE(folder) << folder.error();
    const auto ours = [](std::string_view target) { return target == "index.json" || target == "vsc_a.vcase"; };
    const std::uint64_t now = system_nanos();
    for (const std::uint64_t at : {now, now + std::uint64_t{2 * 86'400'000'000'000}}) {
        sweep_temporaries(*folder, {.now_ns = at, .old_form_ours = ours, .filings = true});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(fs::exists(dir_ / c.name), at == now ? c.stays_now : c.stays_two_days_on);
        }
    }
    EXPECT_EQ(get(dir_ / "vks_b.json"), "filed before");
    EXPECT_EQ(get(dir_ / "vks_b.2.json"), cases.back().name);  // the private file, named beside it
}

// A folder where no filing moves files: a name of a filing's private form
// there is none of this program's, however it looks, and stays.
TEST_F(WriteFileAtomic, PrivateNamesStayWhereNoFilingIsMade) {
    const pid_t ended = ended_pid();
    const std::string planted = fmt::format("vks_a.json.{}-1.vessora-{}.filing", ended, writer_tag());
    put(dir_ / planted, "planted");
    auto folder = open_shared_folder(dir_, 0, IfMissing::leave);
    ASSERT_TRUE(folder) << folder.error();
    sweep_temporaries(*folder, {.now_ns = system_nanos() + std::uint64_t{2 * 86'400'000'000'000}});
    ASSERT_TRUE(write_file_atomic(dir_ / "index.json", "{}"));
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"index.json", planted}));
}

// What killed filings and sends of this boot left: a private file is named,
// or only removed where its second name was made already, or renamed over
// the empty claim it made of its name (where links are refused); a sent
// copy's whole temporary is removed with its twin while that stands in
// Granulon's inbox (nothing was sent), and named once it is gone (sent, and
// maybe taken by Granulon since).
TEST_F(WriteFileAtomic, TheSweepFinishesKilledFilingsAndSends) {
    const pid_t ended = ended_pid();
    const auto left = [&](std::string_view target, int n, std::string_view kind) {
        return fmt::format("{}.{}-{}.vessora-{}.{}", target, ended, n, writer_tag(), kind);
    };
    const fs::path box = dir_ / "box", theirs = dir_ / "theirs";
    put(box / left("r.json", 1, "filing"), "r");
    put(box / "q.json", "q");
    fs::create_hard_link(box / "q.json", box / left("q.json", 2, "filing"));
    // Its second name past a gap in the numbers (p.2.json removed since).
    put(box / "p.json", "p, filed before");
    put(box / "p.3.json", "p");
    fs::create_hard_link(box / "p.3.json", box / left("p.json", 5, "filing"));
    // Its claim, made after it came, beside an empty file filed before it.
    put(box / "o.json", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
    put(box / left("o.json", 6, "filing"), "o");
    put(box / "o.2.json", "");
    put(box / left("vks_c.json", 3, "tmp"), "c");
    put(box / left("vks_d.json", 4, "tmp"), "d, never sent");
    put(theirs / left("vks_d.json", 4, "tmp"), "d, never sent");
    put(theirs / "vks_e.json", "e");  // another send's, whole
    auto open_box = open_shared_folder(box, 0, IfMissing::leave);
    auto open_theirs = open_shared_folder(theirs, 0, IfMissing::leave);
    ASSERT_TRUE(open_box && open_theirs);
    sweep_temporaries(*open_box, {.filings = true, .twin_in = &*open_theirs});
    EXPECT_EQ(names(box), (std::vector<std::string>{"o.2.json", "o.json", "p.3.json", "p.json", "q.json", "r.json",
                                                    "vks_c.json"}));
    EXPECT_EQ(get(box / "r.json"), "r");
    EXPECT_EQ(get(box / "o.2.json"), "o");
    EXPECT_EQ(get(box / "o.json"), "");
    EXPECT_EQ(fs::hard_link_count(box / "q.json"), 1u);
    EXPECT_EQ(fs::hard_link_count(box / "p.3.json"), 1u);
    EXPECT_EQ(get(box / "vks_c.json"), "c");
    EXPECT_EQ(names(theirs), (std::vector<std::string>{"vks_e.json"}));
}

// ---------------------------------------------------------------- folders written in

using SharedFolders = TempFolder;

// The folders below the shared folder are opened as real folders only, and
// made when asked; the shared folder itself may be a link.
TEST_F(SharedFolders, RealFoldersOnlyBelowTheSharedFolder) {
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    fs::create_directories(dir_ / "elsewhere" / "Kestrel Forge");
    fs::create_directories(dir_ / "Documents");
    fs::create_directory_symlink(dir_ / "elsewhere" / "Kestrel Forge", dir_ / "Documents" / "Kestrel Forge");
    const fs::path shared = dir_ / "Documents" / "Kestrel Forge";
    fs::create_directories(shared / "Inbox" / "Vessora");
    fs::create_directory_symlink(outside, shared / "Inbox" / "Vessora" / "done");
    fs::create_directory_symlink(outside, shared / "Cases");
    fs::create_symlink(dir_ / "gone", shared / "Apps");
    put(shared / "Motors", "a file");

    const std::string link = " in the shared folder is a symbolic link, and Vessora writes only into real folders there.";
    struct Case {
        fs::path folder;
        std::size_t inside;
        IfMissing if_missing;
        std::string error;  // empty: opened
        bool open = true;
    };
    const std::vector<Case> cases = {
        {shared / "Inbox" / "Vessora", 2, IfMissing::leave, ""},
        {shared / "Inbox" / "Vessora" / "done", 3, IfMissing::make, "Inbox/Vessora/done" + link},
        {shared / "Cases", 1, IfMissing::leave, "Cases" + link},
        {shared / "Apps", 1, IfMissing::make, "Apps" + link},
        {shared / "Motors", 1, IfMissing::make,
         "Motors in the shared folder is not a folder, and Vessora writes only into real folders there."},
        {shared / "Inbox" / "Granulon", 2, IfMissing::leave, "", false},
        {shared / "Inbox" / "Granulon", 2, IfMissing::make, ""},
        {dir_ / "Documents2" / "Kestrel Forge" / "Cases", 1, IfMissing::leave, "", false},
        {dir_ / "Documents2" / "Kestrel Forge" / "Cases", 1, IfMissing::make, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        auto f = open_shared_folder(c.folder, c.inside, c.if_missing);
        if (!c.error.empty()) {
            ASSERT_FALSE(f);
            EXPECT_EQ(f.error(), c.error);
            continue;
        }
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f->is_open(), c.open);
        EXPECT_EQ(fs::is_directory(c.folder), c.open);
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(dir_ / "gone"));

    // Moves and removals through open folders stay in them; a link moves as itself.
    auto inbox = open_shared_folder(shared / "Inbox" / "Vessora", 2, IfMissing::make);
    ASSERT_TRUE(inbox);
    auto filed = open_shared_subfolder(*inbox, "filed", IfMissing::make);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->place(), "Inbox/Vessora/filed");
    put(shared / "Inbox" / "Vessora" / "a.json", "a");
    fs::create_symlink(outside / "x", shared / "Inbox" / "Vessora" / "b.json");
    EXPECT_EQ(entry_kind(*inbox, "a.json"), EntryKind::file);
    EXPECT_EQ(entry_kind(*inbox, "b.json"), EntryKind::link);
    EXPECT_EQ(entry_kind(*inbox, "filed"), EntryKind::folder);
    EXPECT_EQ(entry_kind(*inbox, "c.json"), EntryKind::none);
    EXPECT_EQ(file_entry(*inbox, "a.json", *filed, "a.done.json"), "a.done.json");
    EXPECT_EQ(file_entry(*inbox, "b.json", *filed, "b.json"), "b.json");
    EXPECT_TRUE(fs::is_symlink(shared / "Inbox" / "Vessora" / "filed" / "b.json"));
    EXPECT_EQ(file_entry(*inbox, "c.json", *filed, "c.json").error().value(), ENOENT);
    EXPECT_FALSE(remove_entry(*filed, "b.json"));
    EXPECT_EQ(remove_entry(*inbox, "filed").value(), EISDIR);
    ASSERT_TRUE(write_file_in(*filed, "w.json", "w"));
    EXPECT_EQ(names(shared / "Inbox" / "Vessora" / "filed"), (std::vector<std::string>{"a.done.json", "w.json"}));
    EXPECT_TRUE(fs::is_empty(outside));

    // Nothing is moved over: a taken name is passed for the first free name
    // beside it, the number before the name's first dot.
    const fs::path box = shared / "Inbox" / "Vessora";
    put(box / "x.json", "new");
    EXPECT_EQ(file_entry(*inbox, "x.json", *filed, "w.json"), "w.2.json");
    EXPECT_EQ(get(box / "filed" / "w.json"), "w");
    put(box / "filed" / "x.2.sent.json", "taken");
    for (std::string_view want : {"x.sent.json", "x.3.sent.json", "x.4.sent.json"}) {
        put(box / "x.json", want);
        EXPECT_EQ(file_entry(*inbox, "x.json", *filed, "x.sent.json"), want);
    }
    for (std::string_view name : {"x.sent.json", "x.3.sent.json", "x.4.sent.json"}) EXPECT_EQ(get(box / "filed" / name), name);
    EXPECT_EQ(get(box / "filed" / "x.2.sent.json"), "taken");
    for (int k = 5; k <= 999; ++k) put(box / "filed" / fmt::format("x.{}.sent.json", k), "taken");
    put(box / "x.json", "last");
    EXPECT_EQ(file_entry(*inbox, "x.json", *filed, "x.sent.json").error().value(), EEXIST);
    EXPECT_EQ(get(box / "x.json"), "last");
}

// ---------------------------------------------------------------- listing

using ListFiles = TempFolder;

TEST_F(ListFiles, KeepsPlainFilesOfTheExtension) {
    for (const char* name : {"b.vcase", "a.VCASE", "c.vcase.tmp", ".vcase", "e.vcasex", "f.vcase", "g.vcase"})
        put(dir_ / name, "x");
    fs::create_directory(dir_ / "d.vcase");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.vcase").c_str(), 0600), 0);
    fs::remove(dir_ / "f.vcase");
    fs::create_symlink(dir_ / "gone", dir_ / "f.vcase");       // leads nowhere
    fs::create_symlink(dir_ / "b.vcase", dir_ / "h.vcase");    // leads to a file
    fs::create_symlink(dir_ / "d.vcase", dir_ / "i.vcase");    // leads to a folder
    fs::create_symlink(dir_ / "j.vcase", dir_ / "j.vcase");    // leads to itself
    std::vector<std::string> listed;
    for (const auto& f : list_files_with_extension(dir_, "vcase")) {
        listed.push_back(f.name);
        EXPECT_EQ(f.path, dir_ / f.name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"a.VCASE", "b.vcase", "g.vcase", "h.vcase"}));
    EXPECT_TRUE(list_files_with_extension(dir_ / "missing", "vcase").empty());
    EXPECT_TRUE(list_files_with_extension(dir_ / "b.vcase", "vcase").empty());
}

TEST_F(ListFiles, OrderAndTimes) {
    for (const char* name : {"Zulu.json", "Beta.json", "alpha.json", "\xc3\x89" "cole.json", "ecole2.json", "bad\xff.json"})
        put(dir_ / name, "x");
    std::vector<std::string> listed;
    for (const auto& f : list_files_with_extension(dir_, "json")) listed.push_back(f.name);
    // Lower-cased "bad\ufffd" sorts before "beta"; "école" after every ASCII name.
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha.json", "bad\ufffd.json", "Beta.json", "ecole2.json", "Zulu.json",
                                                "\u00c9cole.json"}));

    // Last-write times: whole seconds, and 0 for a time before 1970.
    const timeval before_1970[2] = {{-86400, 0}, {-86400, 0}};
    const timeval in_2001[2] = {{1000000000, 999999}, {1000000000, 999999}};
    ASSERT_EQ(::utimes((dir_ / "alpha.json").c_str(), before_1970), 0);
    ASSERT_EQ(::utimes((dir_ / "Beta.json").c_str(), in_2001), 0);
    const auto files = list_files_with_extension(dir_, "json");
    EXPECT_EQ(files[0].modified, 0u);
    EXPECT_EQ(files[2].modified, 1000000000u);
}

TEST_F(ListFiles, KeptResultsServeUnchangedFilesOfTheLastListing) {
    put(dir_ / "a.json", "a");
    put(dir_ / "b.json", "b");
    const auto stamps = [&] {
        std::vector<FileStamp> out;
        for (const auto& f : list_files_with_extension(dir_, "json")) out.push_back(f.stamp);
        return out;
    };
    const std::vector<FileStamp> first = stamps();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, stamps());
    const std::uint64_t recent = static_cast<std::uint64_t>(std::min(first[0].changed_ns, first[1].changed_ns)) +
                                 std::uint64_t{3'000'000'000};
    const std::uint64_t later = static_cast<std::uint64_t>(std::max(first[0].changed_ns, first[1].changed_ns)) +
                                std::uint64_t{3'000'000'001};

    // One listing: each file's result, or the kept one; what was found.
    FileMemo<std::string> memo;
    const auto listing = [&](std::uint64_t now) {
        std::vector<std::string> found;
        MemoListing<std::string> kept(&memo, now);
        for (const auto& f : list_files_with_extension(dir_, "json")) {
            if (const std::string* known = kept.find(f)) {
                found.push_back("kept " + *known);
                continue;
            }
            std::string read = f.name;
            found.push_back("read " + read);
            kept.keep(f, read);
        }
        return found;
    };
    using Found = std::vector<std::string>;
    // Changed within the last three seconds, as far as the clock knows: not kept.
    EXPECT_EQ(listing(recent), (Found{"read a.json", "read b.json"}));
    EXPECT_EQ(listing(recent), (Found{"read a.json", "read b.json"}));
    EXPECT_TRUE(memo.files.empty());
    EXPECT_EQ(listing(later), (Found{"read a.json", "read b.json"}));
    EXPECT_EQ(listing(later), (Found{"kept a.json", "kept b.json"}));

    // Rewritten in place with its size and last-write time as they were, once
    // the file system's clock has moved on from the first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "a.json").c_str(), &st), 0);
    put(dir_ / "a.json", "A");
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "a.json").c_str(), times, 0), 0);
    // Replaced through a rename, and removed.
    put(dir_ / "c.tmp", "c");
    fs::rename(dir_ / "c.tmp", dir_ / "b.json");
    const std::vector<FileStamp> second = stamps();
    EXPECT_NE(second[0], first[0]);
    const std::uint64_t now =
        static_cast<std::uint64_t>(std::max(second[0].changed_ns, second[1].changed_ns)) + std::uint64_t{3'000'000'001};
    EXPECT_EQ(listing(now), (Found{"read a.json", "read b.json"}));
    EXPECT_EQ(listing(now), (Found{"kept a.json", "kept b.json"}));
    fs::remove(dir_ / "b.json");
    EXPECT_EQ(listing(now), (Found{"kept a.json"}));
    EXPECT_EQ(memo.files.size(), 1u);
    // Without a memo, every file is read.
    MemoListing<std::string> none(nullptr, now);
    for (const auto& f : list_files_with_extension(dir_, "json")) {
        std::string read = f.name;
        EXPECT_EQ(none.find(f), nullptr);
        EXPECT_EQ(none.keep(f, read), nullptr);
        EXPECT_EQ(read, f.name);
    }
}

// ---------------------------------------------------------------- reading

using ReadSharedFile = TempFolder;

TEST_F(ReadSharedFile, RefusesWhatIsNotAFileOfItsSize) {
    using Kind = FileProblem::Kind;
    ::alarm(30);  // a read that waited on the pipe would stop the run here
    put(dir_ / "file", "content");
    put(dir_ / "bad", "a\xff");
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "file", dir_ / "link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    {
        std::ofstream(dir_ / "sparse");
        fs::resize_file(dir_ / "sparse", (std::size_t{1} << 20) + 1);
    }
    put(dir_ / "exact", std::string(1 << 20, 'x'));
    struct Case {
        std::string name;
        bool text;
        std::optional<Kind> kind;  // none: read
        std::string what;          // the content, or the problem's text
    };
    const std::vector<Case> cases = {
        {"file", false, {}, "content"},
        {"link", true, {}, "content"},
        {"bad", false, {}, "a\xff"},
        {"bad", true, Kind::failed, "stream did not contain valid UTF-8"},
        {"missing", false, Kind::missing, "No such file or directory"},
        {"folder", false, Kind::not_file, "Is a directory"},
        {"pipe", false, Kind::not_file, "Not a regular file"},
        {"dangling", false, Kind::not_file, "Broken symbolic link"},
        {"loop", false, Kind::failed, "Too many levels of symbolic links"},
        {"sparse", false, Kind::failed, "File too large (over 1 MiB)"},
        {"file/below", false, Kind::failed, "Not a directory"},
    };
    // A listing's buffer comes in holding a longer file read under a larger limit.
    const std::string longer((std::size_t{3} << 20) + 5, 'y');
    for (const bool buffered : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, buffered ? " into a buffer" : ""));
            std::string buffer = longer;
            std::expected<std::string, FileProblem> r;
            if (buffered) {
                auto view = c.text ? read_shared_text(dir_ / c.name, 1 << 20, buffer)
                                   : read_shared_file(dir_ / c.name, 1 << 20, buffer);
                if (view) r = std::string(*view);
                else r = std::unexpected(view.error());
            } else {
                r = c.text ? read_shared_text(dir_ / c.name, 1 << 20) : read_shared_file(dir_ / c.name, 1 << 20);
            }
            if (!c.kind) {
                ASSERT_TRUE(r) << r.error().text;
                EXPECT_EQ(*r, c.what);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().kind, *c.kind);
                EXPECT_EQ(r.error().text, c.what);
            }
        }
    }
    EXPECT_EQ(read_shared_file(dir_ / "exact", 1 << 20)->size(), std::size_t{1} << 20);
    std::string buffer = longer;
    EXPECT_EQ(read_shared_file(dir_ / "exact", 1 << 20, buffer)->size(), std::size_t{1} << 20);
    // Grown past the limit since it was listed: the buffer's room changes nothing.
    put(dir_ / "grown", std::string((std::size_t{1} << 20) + 1, 'z'));
    auto grown = read_shared_file(dir_ / "grown", 1 << 20, buffer);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().text, "File too large (over 1 MiB)");
    ::alarm(0);
}

}  // namespace
}  // namespace vessora
