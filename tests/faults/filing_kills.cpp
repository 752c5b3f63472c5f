// Filing and sending killed at every step, on the folder kinds a shared
// folder may live on: before and after each rename, link and unlink the
// program is killed, the next start sweeps, and every content is counted.
// Two filings of one id meeting half-way, and another program writing over a
// file being filed, are played out at every step the same way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/folders.hpp"
#include "app/inbox.hpp"
#include "engine/interop.hpp"
#include "tests/faults/fs_shim.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;
using faults::Change;
using faults::FolderKind;

constexpr FolderKind KINDS[] = {FolderKind::normal, FolderKind::no_noreplace, FolderKind::no_links};

const std::string S = "vks_20261216T100000_abcdef";  // a suggestion
const std::string R = "vkq_20261216T100000_abcdef";  // a request
const std::string CASE = "vsc_0123456789abcdef01234567";

std::string reply(std::string_view replied) {
    return fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{"id":"{}","revision_seen":4}},)"
                       R"("accepted":[{{"key":"grain_od"}}],"declined":[],"replied_utc":"{}"}})",
                       S, CASE, replied);
}
std::string copy(std::string_view note) {
    return fmt::format(R"({{"id":"{}","created_utc":"2026-01-02T00:00:00","case":{{"id":"{}","revision":4}},"note":"{}"}})",
                       S, CASE, note);
}
std::string request(std::string_view motor) {
    return fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"2026-01-01T00:00:00Z",)"
                       R"("motor":{{"id":"gnd_0123456789abcdef01234567","revision":4,"name":"{}"}},)"
                       R"("column":{{"grain_od":0.0445,"stack_length":0.4}},"nozzle":{{"throat_d":0.012,"exit_d":0.03}},)"
                       R"("pressure":{{"basis":"absolute"}}}})",
                       R, motor);
}

class Filing : public TempFolder {
protected:
    fs::path docs() const { return dir_ / "Documents"; }
    fs::path shared() const { return docs() / "Kestrel Forge"; }
    fs::path root() const { return shared() / "Inbox"; }
    fs::path inbox() const { return root() / "Vessora"; }

    // Every regular file under the shared folder, by its place there.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(shared(), ec); !ec && it != fs::end(it); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) out[fs::relative(it->path(), shared()).string()] = get(it->path());
        }
        return out;
    }
    static int count(const std::map<std::string, std::string>& files, std::string_view content, std::string_view below = "") {
        int n = 0;
        for (const auto& [place, bytes] : files) n += bytes == content && place.starts_with(below);
        return n;
    }
    // What the next start does before any command.
    void next_start() const { app::sweep_shared_folder(docs()); }
};

// One filing or send, its files planted afresh and counted after.
struct Scenario {
    std::string what;
    std::function<void(const fs::path& inbox)> plant;
    std::function<bool(const fs::path& root)> run;  // whether it answered success
    std::vector<std::string> kept;                  // each exactly once in the shared folder
    std::vector<std::string> filed;                 // after a whole run, in done
    bool sends = false;                             // the suggestion "X" posted as S
};

struct Tally {
    int lost = 0, doubled = 0, in_vain = 0, strays = 0;
    bool operator==(const Tally&) const = default;
};

// Killed before and after every change in turn, each kill followed by the
// next start's sweep: nothing lost or doubled, no copy waiting for a
// suggestion Granulon never got, nothing left but the files themselves; run
// whole, each filing answers success with its files in done.
TEST_F(Filing, KilledAtEveryStepOnEveryFolderKind) {
    const std::string X = copy("sent");
    const std::vector<Scenario> scenarios = {
        {"archive_reply",
         [&](const fs::path& box) {
             put(box / (S + ".json"), reply("2026-12-16T10:00:00Z"));
             put(box / "sent" / (S + ".json"), copy("answered"));
             put(box / "done" / (S + ".json"), reply("2026-01-01T00:00:00Z"));  // taken names: filed beside
             put(box / "done" / (S + ".sent.json"), copy("filed before"));
         },
         [&](const fs::path& r) { return app::archive_reply(r / "Vessora", S, S + ".json").has_value(); },
         {reply("2026-12-16T10:00:00Z"), copy("answered"), reply("2026-01-01T00:00:00Z"), copy("filed before")},
         {reply("2026-12-16T10:00:00Z"), copy("answered")}},
        {"dismiss_case_request",
         [&](const fs::path& box) {
             put(box / (R + ".json"), request("Alpha"));
             put(box / "done" / (R + ".request.json"), request("Older"));
         },
         [&](const fs::path& r) { return app::dismiss_case_request(r / "Vessora", R, R + ".json").has_value(); },
         {request("Alpha"), request("Older")},
         {request("Alpha")}},
        {"send_to_granulon", [](const fs::path& box) { fs::create_directories(box); },
         [&](const fs::path& r) { return app::post_suggestion(r, S, X).has_value(); }, {}, {}, true},
    };
    std::string table;
    for (const Scenario& sc : scenarios) {
        for (const FolderKind kind : KINDS) {
            SCOPED_TRACE(fmt::format("{}, {}", sc.what, faults::kind_name(kind)));
            table += fmt::format("\n{}, {}:\n  {:<22} lost doubled in-vain strays\n", sc.what, faults::kind_name(kind), "killed");
            for (int step = 1;; ++step) {
                bool whole = false;
                for (const bool after : {false, true}) {
                    fs::remove_all(shared());
                    sc.plant(inbox());
                    int said[2];
                    ASSERT_EQ(::pipe(said), 0);
                    const pid_t child = ::fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) {
                        ::close(said[0]);
                        faults::shim().kind = kind;
                        const auto kill_at = [&](const Change& c) {
                            if (c.number != step) return;
                            (void)!::write(said[1], c.call.data(), c.call.size());
                            ::raise(SIGKILL);
                        };
                        faults::around_changes(after ? nullptr : std::function<void(const Change&)>(kill_at),
                                               after ? std::function<void(const Change&)>(kill_at) : nullptr);
                        const bool ok = sc.run(root());
                        faults::around_changes(nullptr, nullptr);
                        ::_exit(ok ? 0 : 1);
                    }
                    ::close(said[1]);
                    char call[32] = {};
                    (void)!::read(said[0], call, sizeof call - 1);
                    ::close(said[0]);
                    int status = 0;
                    ::waitpid(child, &status, 0);
                    faults::shim().kind = kind;  // the next start finds the folder as it is
                    if (WIFEXITED(status)) {
                        // Past the last step: the run was whole.
                        EXPECT_EQ(WEXITSTATUS(status), 0) << "the whole run failed";
                        const auto now = files();
                        for (const std::string& f : sc.filed) EXPECT_EQ(count(now, f, "Inbox/Vessora/done/"), 1) << f;
                        if (sc.sends) {
                            EXPECT_EQ(count(now, X, "Inbox/Granulon/"), 1);
                            EXPECT_EQ(count(now, X, "Inbox/Vessora/sent/"), 1);
                        }
                        table += fmt::format("  whole run: {} changes, answered {}\n", step - 1,
                                             WEXITSTATUS(status) == 0 ? "success" : "a failure");
                        whole = true;
                        faults::shim().kind = FolderKind::normal;
                        break;
                    }
                    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                    next_start();
                    faults::shim().kind = FolderKind::normal;
                    const auto now = files();
                    Tally t;
                    for (const std::string& k : sc.kept) {
                        const int n = count(now, k);
                        t.lost += n == 0;
                        t.doubled += n > 1;
                    }
                    if (sc.sends) {
                        const int g = count(now, X, "Inbox/Granulon/"), s = count(now, X, "Inbox/Vessora/sent/");
                        t.lost += g > s;  // Granulon has it, and its reply would find no copy
                        t.doubled += g > 1 || s > 1;
                        t.in_vain += s > g;
                    }
                    for (const auto& [place, bytes] : now) t.strays += !place.ends_with(".json");
                    const std::string label = fmt::format("{} {} #{}", after ? "after" : "before", call, step);
                    EXPECT_EQ(t, Tally{}) << label;
                    table += fmt::format("  {:<22} {:>4} {:>7} {:>7} {:>6}\n", label, t.lost, t.doubled, t.in_vain, t.strays);
                }
                if (whole) break;
                ASSERT_LT(step, 100) << "no end to the changes";
            }
        }
    }
    std::fputs(table.c_str(), stdout);
}

// Two replies of one id filed at once, the second run between any two
// changes of the first (as far as it goes until the first goes on: it may
// wait for the folder's lock): both answer success, and all three files (the
// two replies and the copy) lie once each in done; nothing is put back.
TEST_F(Filing, TwoFilingsOfOneIdMeetAtEveryStep) {
    const std::string first = reply("2026-12-16T10:00:00Z"), second = reply("2026-12-16T12:00:00Z"), sent = copy("one");
    for (const FolderKind kind : KINDS) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(fmt::format("{}, the other filing before change {}", faults::kind_name(kind), step));
            fs::remove_all(shared());
            put(inbox() / (S + ".json"), first);
            put(inbox() / (S + " (conflicted copy).json"), second);
            put(inbox() / "sent" / (S + ".json"), sent);
            faults::shim().kind = kind;
            std::future<std::expected<void, std::string>> other;
            faults::around_changes(
                [&](const Change& c) {
                    if (c.number != step) return;
                    other = std::async(std::launch::async,
                                       [&] { return app::archive_reply(inbox(), S, S + " (conflicted copy).json"); });
                    other.wait_for(std::chrono::milliseconds(200));
                },
                nullptr);
            const auto got = app::archive_reply(inbox(), S, S + ".json");
            if (other.valid()) other.wait();  // its calls read the steps being taken away
            faults::around_changes(nullptr, nullptr);
            if (!other.valid()) {
                faults::shim().kind = FolderKind::normal;
                break;
            }
            const auto theirs = other.get();
            faults::shim().kind = FolderKind::normal;
            EXPECT_TRUE(got) << got.error();
            EXPECT_TRUE(theirs) << theirs.error();
            const auto now = files();
            for (const std::string& f : {first, second, sent}) EXPECT_EQ(count(now, f, "Inbox/Vessora/done/"), 1) << f;
            EXPECT_EQ(now.size(), 3u);
        }
    }
}

// Another program writes a new version over the reply (a whole file renamed
// over it) just before each change of its filing, on a folder that cannot
// rename without replacing: the new version is never lost, and the old one
// only when the new one replaced it in the inbox.
TEST_F(Filing, ANewVersionWrittenOverTheFileBeingFiledStays) {
    const std::string old_version = reply("2026-12-16T10:00:00Z"), new_version = reply("2026-12-16T11:00:00Z");
    for (const FolderKind kind : {FolderKind::no_noreplace, FolderKind::no_links}) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(fmt::format("{}, written before change {}", faults::kind_name(kind), step));
            fs::remove_all(shared());
            put(inbox() / (S + ".json"), old_version);
            faults::shim().kind = kind;
            bool met = false, replaced_old = false;
            faults::around_changes(
                [&](const Change& c) {
                    if (c.number != step) return;
                    met = true;
                    replaced_old = get(inbox() / (S + ".json")) == old_version;
                    put(inbox() / "new.part", new_version);
                    ::syscall(SYS_renameat2, AT_FDCWD, (inbox() / "new.part").c_str(), AT_FDCWD,
                              (inbox() / (S + ".json")).c_str(), 0);
                },
                nullptr);
            (void)app::archive_reply(inbox(), S);
            faults::around_changes(nullptr, nullptr);
            faults::shim().kind = FolderKind::normal;
            if (!met) break;
            const auto now = files();
            EXPECT_EQ(count(now, new_version), 1);
            EXPECT_EQ(count(now, old_version), replaced_old ? 0 : 1);
        }
    }
}

// The copy cannot be filed, and a new reply of the same name came while the
// old one lay in done: the old one goes back beside it, and the sentence
// says under what name.
TEST_F(Filing, AReplyPutBackBesideANewerOneIsNamed) {
    const std::string old_version = reply("2026-12-16T10:00:00Z"), new_version = reply("2026-12-16T11:00:00Z");
    put(inbox() / (S + ".json"), old_version);
    put(inbox() / "sent" / (S + ".json"), copy("one"));
    faults::around_changes(
        [&](const Change& c) {
            if (c.number != 2) return;  // the copy's move
            put(inbox() / (S + ".json"), new_version);
            faults::shim().fail_rename = EIO;
        },
        nullptr);
    const auto got = app::archive_reply(inbox(), S);
    faults::around_changes(nullptr, nullptr);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().ends_with(fmt::format(" {} was put back as {}, beside a newer file of its name.",
                                                  (inbox() / (S + ".json")).string(), (inbox() / (S + ".2.json")).string())))
        << got.error();
    EXPECT_EQ(get(inbox() / (S + ".json")), new_version);
    EXPECT_EQ(get(inbox() / (S + ".2.json")), old_version);
    EXPECT_EQ(get(inbox() / "sent" / (S + ".json")), copy("one"));
}

}  // namespace
}  // namespace vessora
