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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <optional>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/folders.hpp"
#include "app/inbox.hpp"
#include "engine/request.hpp"
#include "engine/sibling.hpp"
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

// A reply's inbox name as long as a name may be: 255 bytes.
const std::string LONG = "reply " + std::string(255 - 6 - 5, 'x') + ".json";

// What a filled `done` holds in every name a copy of S is filed under.
std::string taken(int k) { return fmt::format("taken {}", k); }
void fill_done_for_the_copy(const fs::path& box) {
    for (int k = 1; k <= 999; ++k)
        TempFolder::put(box / "done" / (k == 1 ? S + ".sent.json" : fmt::format("{}.{}.sent.json", S, k)), taken(k));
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
    // How many files hold each content.
    static std::map<std::string, int> census(const std::map<std::string, std::string>& files) {
        std::map<std::string, int> out;
        for (const auto& [place, bytes] : files) ++out[bytes];
        return out;
    }
    // How many rows of the lists the user sees show each reply (by its
    // time) and each request (by its motor's name).
    std::map<std::string, int> listed() const {
        std::map<std::string, int> out;
        for (const auto& e : read_case_replies(inbox(), shared() / "Cases").replies) ++out["reply " + e.reply.replied_utc];
        for (const auto& p : list_case_requests(inbox())) {
            if (p->request) ++out["request " + p->request->motor.name];
        }
        return out;
    }
    // What the next start does before any command.
    void next_start() const { app::sweep_shared_folder(docs()); }
};

// One filing or send, its files planted afresh and counted after.
struct Scenario {
    std::string what;
    std::function<void(const fs::path& inbox)> plant;
    std::function<bool(const fs::path& root)> run;  // whether it answered success
    bool succeeds = true;                           // what a whole run answers
    std::vector<std::string> kept;                  // each exactly once in the shared folder
    // After a whole run: each content in the folder (below the shared folder) it must lie in.
    std::vector<std::pair<std::string, std::string>> whole;
    std::vector<std::string> replies;  // the reply times its lists may show, once each
    bool sends = false;                // the suggestion X posted as S
    bool taken = false;                // Granulon takes its file before the next start
    bool held = false;                 // the copy cannot be moved out of sent: the reply goes back
};

struct Tally {
    int lost = 0, doubled = 0, twice = 0, waiting = 0, unpaired = 0, strays = 0;
    bool operator==(const Tally&) const = default;
};
void PrintTo(const Tally& t, std::ostream* os) {
    *os << fmt::format("lost {}, doubled {}, listed twice {}, waiting wrongly {}, without its copy {}, strays {}", t.lost,
                       t.doubled, t.twice, t.waiting, t.unpaired, t.strays);
}

// Killed before and after every change in turn, each kill followed by the
// next start's sweep, then the lists read as the user would see them:
// nothing lost or doubled, no row listed twice, no suggestion waiting for a
// reply that is filed or for one Granulon was never given, no reply shown
// without the copy it answers, nothing left but the files themselves; run
// whole, each filing answers as it must with its files in their places.
TEST_F(Filing, KilledAtEveryStepOnEveryFolderKind) {
    const std::string X = copy("sent"), answered = copy("answered");
    const std::string now_reply = reply("2026-12-16T10:00:00Z"), old_reply = reply("2026-01-01T00:00:00Z");
    std::vector<std::string> fillers;
    for (int k = 1; k <= 999; ++k) fillers.push_back(taken(k));
    const auto with_fillers = [&](std::vector<std::string> v) {
        v.insert(v.end(), fillers.begin(), fillers.end());
        return v;
    };
    const std::string V = "Inbox/Vessora/";
    const std::vector<Scenario> scenarios = {
        {"archive_reply",
         [&](const fs::path& box) {
             put(box / (S + ".json"), now_reply);
             put(box / "sent" / (S + ".json"), answered);
             put(box / "done" / (S + ".json"), old_reply);  // taken names: filed beside
             put(box / "done" / (S + ".sent.json"), copy("filed before"));
         },
         [&](const fs::path& r) { return app::archive_reply(r / "Vessora", S, S + ".json").has_value(); },
         true,
         {now_reply, answered, old_reply, copy("filed before")},
         {{now_reply, V + "done/"}, {answered, V + "done/"}},
         {"2026-12-16T10:00:00Z"}},
        {"archive_reply, done full for its copy",
         [&](const fs::path& box) {
             put(box / (S + ".json"), now_reply);
             put(box / "sent" / (S + ".json"), answered);
             fill_done_for_the_copy(box);
         },
         [&](const fs::path& r) { return app::archive_reply(r / "Vessora", S, S + ".json").has_value(); },
         false,
         with_fillers({now_reply, answered}),
         {{now_reply, V + S + ".json"}, {answered, V + "sent/"}},
         {"2026-12-16T10:00:00Z"}},
        {"archive_reply, its copy held in sent",
         [&](const fs::path& box) {
             put(box / (S + ".json"), now_reply);
             put(box / "sent" / (S + ".json"), answered);
         },
         [&](const fs::path& r) { return app::archive_reply(r / "Vessora", S, S + ".json").has_value(); },
         false,
         {now_reply, answered},
         {{now_reply, V + S + ".json"}, {answered, V + "sent/"}},
         {"2026-12-16T10:00:00Z"},
         false,
         false,
         true},
        {"archive_reply, its copy held in sent, a 255-byte name",
         [&](const fs::path& box) {
             put(box / LONG, now_reply);
             put(box / "sent" / (S + ".json"), answered);
         },
         [&](const fs::path& r) { return app::archive_reply(r / "Vessora", S, LONG).has_value(); },
         false,
         {now_reply, answered},
         {{now_reply, V + LONG}, {answered, V + "sent/"}},
         {"2026-12-16T10:00:00Z"},
         false,
         false,
         true},
        {"dismiss_case_request",
         [&](const fs::path& box) {
             put(box / (R + ".json"), request("Alpha"));
             put(box / "done" / (R + ".request.json"), request("Older"));
         },
         [&](const fs::path& r) { return app::dismiss_case_request(r / "Vessora", R, R + ".json").has_value(); },
         true,
         {request("Alpha"), request("Older")},
         {{request("Alpha"), V + "done/"}},
         {}},
        {"send_to_granulon", [](const fs::path& box) { fs::create_directories(box); },
         [&](const fs::path& r) { return app::post_suggestion(r, S, X).has_value(); }, true, {},
         {{X, "Inbox/Granulon/"}, {X, V + "sent/"}}, {}, true},
        {"send_to_granulon, Granulon takes its file", [](const fs::path& box) { fs::create_directories(box); },
         [&](const fs::path& r) { return app::post_suggestion(r, S, X).has_value(); }, true, {},
         {{X, "Inbox/Granulon/"}, {X, V + "sent/"}}, {}, true, true},
    };
    std::string table;
    std::map<std::string, Tally> sums;
    std::map<std::string, int> kills;
    for (const Scenario& sc : scenarios) {
        for (const FolderKind kind : KINDS) {
            SCOPED_TRACE(fmt::format("{}, {}", sc.what, faults::kind_name(kind)));
            const std::string cell = fmt::format("{} | {}", sc.what, faults::kind_name(kind));
            table += fmt::format("\n{}, {}:\n  {:<22} lost doubled twice waiting unpaired strays\n", sc.what,
                                 faults::kind_name(kind), "killed");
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
                        if (sc.held) faults::shim().hold_in = (inbox() / "sent").string();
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
                        EXPECT_EQ(WEXITSTATUS(status) == 0, sc.succeeds) << "the whole run answered otherwise";
                        const auto now = files();
                        for (const auto& [content, below] : sc.whole) EXPECT_EQ(count(now, content, below), 1) << below;
                        for (const auto& [place, bytes] : now) {
                            EXPECT_TRUE(place.ends_with(".json") && !bytes.empty()) << place;
                        }
                        table += fmt::format("  whole run: {} changes, answered {}\n", step - 1,
                                             WEXITSTATUS(status) == 0 ? "success" : "a failure");
                        whole = true;
                        faults::shim().kind = FolderKind::normal;
                        break;
                    }
                    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                    // Whether Granulon was given the suggestion, before it takes its file.
                    const bool delivered = sc.sends && fs::exists(root() / "Granulon" / (S + ".json"));
                    if (sc.taken && delivered) fs::remove(root() / "Granulon" / (S + ".json"));
                    next_start();
                    faults::shim().kind = FolderKind::normal;
                    const auto now = files();
                    const auto held = census(now);
                    Tally t;
                    for (const std::string& k : sc.kept) {
                        const auto it = held.find(k);
                        const int n = it == held.end() ? 0 : it->second;
                        t.lost += n == 0;
                        t.doubled += n > 1;
                    }
                    const auto rows = listed();
                    for (const auto& [what, n] : rows) t.twice += n > 1;
                    const auto waiting = app::sent_waiting(inbox(), CASE);
                    const bool lists_s = std::ranges::any_of(waiting, [](const app::SentEntry& e) { return e.id == S; });
                    if (sc.sends) {
                        const int g = count(now, X, "Inbox/Granulon/"), s = count(now, X, V + "sent/");
                        t.lost += delivered && s == 0;  // Granulon has it, and its reply would find no copy
                        t.doubled += g > 1 || s > 1;
                        t.waiting += lists_s && !delivered;  // waiting for a reply to what Granulon never got
                    } else if (!sc.replies.empty()) {
                        // Waiting while its reply lies filed: for ever.
                        t.waiting += lists_s && count(now, now_reply, V + "done/") > 0;
                        // A reply listed without the copy it answers, while that copy is kept.
                        for (const auto& e : read_case_replies(inbox(), shared() / "Cases").replies)
                            t.unpaired += !e.sent && count(now, answered) > 0;
                    }
                    for (const auto& [place, bytes] : now) t.strays += !place.ends_with(".json") || bytes.empty();
                    const std::string label = fmt::format("{} {} #{}", after ? "after" : "before", call, step);
                    EXPECT_EQ(t, Tally{}) << label;
                    table += fmt::format("  {:<22} {:>4} {:>7} {:>5} {:>7} {:>8} {:>6}\n", label, t.lost, t.doubled, t.twice,
                                         t.waiting, t.unpaired, t.strays);
                    Tally& sum = sums[cell];
                    sum.lost += t.lost, sum.doubled += t.doubled, sum.twice += t.twice, sum.waiting += t.waiting;
                    sum.unpaired += t.unpaired, sum.strays += t.strays;
                    ++kills[cell];
                }
                if (whole) break;
                if (step == 100) {
                    ADD_FAILURE() << "no end to the changes";
                    table += "  (stopped after 100 changes)\n";
                    break;
                }
            }
        }
    }
    std::fputs(table.c_str(), stdout);
    std::string summary = "\nkills | lost | doubled | listed twice | waiting wrongly | without its copy | strays\n";
    for (const auto& [cell, t] : sums)
        summary += fmt::format("{} | {} | {} | {} | {} | {} | {} | {}\n", cell, kills[cell], t.lost, t.doubled, t.twice,
                               t.waiting, t.unpaired, t.strays);
    std::fputs(summary.c_str(), stdout);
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

// Two processes file replies of one id into one `done` at once, on a folder
// whose lock answers each of them without reaching the other (as one
// machine's lock does not reach another machine on a shared folder): the
// second process runs its whole filing between any two changes of the
// first. Both answer success, and the two replies and their copy lie once
// each in done: neither replaced what the other filed.
TEST_F(Filing, TwoProcessesWhoseLocksDoNotMeetReplaceNothing) {
    const std::string first = reply("2026-12-16T10:00:00Z"), second = reply("2026-12-16T12:00:00Z"), sent = copy("one");
    std::string table = "\nfolder kind | runs | answered a failure | lost | doubled\n";
    for (const FolderKind kind : KINDS) {
        int runs = 0, failures = 0, lost = 0, doubled = 0;
        for (int step = 1;; ++step) {
            SCOPED_TRACE(fmt::format("{}, the other process before change {}", faults::kind_name(kind), step));
            fs::remove_all(shared());
            put(inbox() / (S + ".json"), first);
            put(inbox() / (S + " (conflicted copy).json"), second);
            put(inbox() / "sent" / (S + ".json"), sent);
            faults::shim().kind = kind;
            faults::shim().lock_reaches = false;
            int theirs = -1;
            faults::around_changes(
                [&](const Change& c) {
                    if (c.number != step) return;
                    const pid_t other = ::fork();
                    if (other == 0) {
                        // Inside the step, whose own changes pass straight to the system.
                        const auto filed = app::archive_reply(inbox(), S, S + " (conflicted copy).json");
                        if (!filed) std::fprintf(stderr, "the other process: %s\n", filed.error().c_str());
                        ::_exit(filed ? 0 : 1);
                    }
                    // A process that waited for the first one's lock would never end: it is stopped.
                    for (int waited = 0; waited < 500 && theirs < 0; ++waited) {
                        int status = 0;
                        if (::waitpid(other, &status, WNOHANG) == other) theirs = status;
                        else ::usleep(10'000);
                    }
                    if (theirs < 0) {
                        ::kill(other, SIGKILL);
                        ::waitpid(other, nullptr, 0);
                        theirs = 1 << 8;
                    }
                },
                nullptr);
            const auto got = app::archive_reply(inbox(), S, S + ".json");
            faults::around_changes(nullptr, nullptr);
            faults::shim().kind = FolderKind::normal;
            faults::shim().lock_reaches = true;
            if (theirs < 0) break;
            ++runs;
            const bool both = got && WIFEXITED(theirs) && WEXITSTATUS(theirs) == 0;
            failures += !both;
            EXPECT_TRUE(both) << (got ? "the other process failed" : got.error());
            const auto now = files();
            for (const std::string& f : {first, second, sent}) {
                const int n = count(now, f);
                lost += n == 0;
                doubled += n > 1;
                EXPECT_EQ(count(now, f, "Inbox/Vessora/done/"), 1) << f;
            }
            EXPECT_EQ(now.size(), 3u);
        }
        table += fmt::format("{} | {} | {} | {} | {}\n", faults::kind_name(kind), runs, failures, lost, doubled);
    }
    std::fputs(table.c_str(), stdout);
}

// Two machines on one shared folder whose locks do not reach each other,
// each filing and sending at once what a user may choose (a reply by its id
// or by the file the list showed, a request by either, a new suggestion),
// with starts between, and one of them killed at a random moment; the
// cases come from a seeded generator (VESSORA_FILING_SEED, and
// VESSORA_FILING_ROUNDS rounds a folder kind, for a longer run by hand).
// After the next start: every file once, nothing stray, no row listed
// twice, a copy in `sent` exactly for each suggestion Granulon has, and
// none waiting for a reply that lies filed.
TEST_F(Filing, TwoMachinesAtOnceLoseAndDoubleNothing) {
    const char* seed_text = std::getenv("VESSORA_FILING_SEED");
    const char* rounds_text = std::getenv("VESSORA_FILING_ROUNDS");
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 101;
    const int rounds = rounds_text ? std::atoi(rounds_text) : 12;
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> sids = {S, "vks_20261216T100001_abcdef", "vks_20261216T100002_abcdef"};
    const std::vector<std::string> rids = {R, "vkq_20261216T100001_abcdef"};
    const auto reply_of = [](const std::string& sid, int n) {
        return fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{"id":"{}","revision_seen":4}},)"
                           R"("accepted":[],"declined":[],"replied_utc":"reply {} of {}"}})",
                           sid, CASE, n, sid);
    };
    const auto copy_of = [](const std::string& sid, std::string_view note) {
        return fmt::format(R"({{"id":"{}","case":{{"id":"{}","revision":4}},"note":"{}"}})", sid, CASE, note);
    };
    const auto request_of = [](const std::string& rid, int n) {
        return fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"2026-01-01T00:00:00Z",)"
                           R"("motor":{{"id":"gnd_0123456789abcdef01234567","revision":4,"name":"{} {}"}},)"
                           R"("column":{{"grain_od":0.0445,"stack_length":0.4}},"nozzle":{{"throat_d":0.012,"exit_d":0.03}},)"
                           R"("pressure":{{"basis":"absolute"}}}})",
                           rid, rid, n);
    };
    std::string table = "\nfolder kind | rounds | operations | kills | lost | doubled | strays | listed twice | waiting wrongly\n";
    for (const FolderKind kind : KINDS) {
        int operations = 0, kills = 0;
        Tally sum;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(fmt::format("{}, seed {}, round {}", faults::kind_name(kind), seed, round));
            fs::remove_all(shared());
            // What the user may act on: replies under their id or another name, requests likewise, some names
            // taken in done already.
            std::vector<std::string> kept;
            std::vector<std::pair<std::string, std::vector<std::string>>> replies, requests;  // id, its files
            for (const std::string& sid : sids) {
                std::vector<std::string> names = {sid + ".json"};
                if (pick(2)) names.push_back(sid + " (conflicted copy).json");
                if (pick(3) == 0) names.push_back(sid + " " + std::string(255 - sid.size() - 6, 'x') + ".json");
                for (std::size_t i = 0; i < names.size(); ++i) {
                    put(inbox() / names[i], reply_of(sid, static_cast<int>(i)));
                    kept.push_back(reply_of(sid, static_cast<int>(i)));
                }
                put(inbox() / "sent" / (sid + ".json"), copy_of(sid, "sent"));
                kept.push_back(copy_of(sid, "sent"));
                if (pick(2)) {
                    put(inbox() / "done" / (sid + ".json"), reply_of(sid, 9));
                    put(inbox() / "done" / (sid + ".sent.json"), copy_of(sid, "filed"));
                    kept.push_back(reply_of(sid, 9));
                    kept.push_back(copy_of(sid, "filed"));
                }
                replies.emplace_back(sid, names);
            }
            for (const std::string& rid : rids) {
                std::vector<std::string> names = {rid + ".json"};
                if (pick(2)) names.push_back(rid + " (1).json");
                for (std::size_t i = 0; i < names.size(); ++i) {
                    put(inbox() / names[i], request_of(rid, static_cast<int>(i)));
                    kept.push_back(request_of(rid, static_cast<int>(i)));
                }
                requests.emplace_back(rid, names);
            }
            // Each machine's calls, chosen here: 0 archive, 1 dismiss, 2 send, 3 a start.
            struct Op {
                int what;
                std::string id;
                std::optional<std::string> file;
            };
            std::vector<Op> ops[2];
            for (int m = 0; m < 2; ++m) {
                for (int i = 0; i < 8; ++i) {
                    const int what = pick(8) < 4 ? 0 : pick(4);
                    if (what == 0) {
                        const auto& [sid, names] = replies[static_cast<std::size_t>(pick(static_cast<int>(replies.size())))];
                        const int f = pick(static_cast<int>(names.size()) + 1);
                        ops[m].push_back({0, sid, f == 0 ? std::nullopt : std::optional(names[static_cast<std::size_t>(f - 1)])});
                    } else if (what == 1) {
                        const auto& [rid, names] = requests[static_cast<std::size_t>(pick(static_cast<int>(requests.size())))];
                        const int f = pick(static_cast<int>(names.size()) + 1);
                        ops[m].push_back({1, rid, f == 0 ? std::nullopt : std::optional(names[static_cast<std::size_t>(f - 1)])});
                    } else if (what == 2) {
                        ops[m].push_back({2, fmt::format("vks_20261216T1200{}{}_abcdef", m, i), std::nullopt});
                    } else {
                        ops[m].push_back({3, "", std::nullopt});
                    }
                }
                operations += static_cast<int>(ops[m].size());
            }
            const int killed = pick(3);  // machine 0 or 1 killed, or neither (2)
            const int kill_after_us = pick(4000);
            pid_t children[2];
            for (int m = 0; m < 2; ++m) {
                children[m] = ::fork();
                ASSERT_GE(children[m], 0);
                if (children[m] == 0) {
                    faults::shim().kind = kind;
                    faults::shim().lock_reaches = false;
                    for (const Op& op : ops[m]) {
                        if (op.what == 0) (void)app::archive_reply(inbox(), op.id, op.file);
                        else if (op.what == 1) (void)app::dismiss_case_request(inbox(), op.id, op.file);
                        else if (op.what == 2) (void)app::post_suggestion(root(), op.id, copy_of(op.id, "new"));
                        else app::sweep_shared_folder(docs());
                    }
                    ::_exit(0);
                }
            }
            if (killed < 2) {
                ::usleep(static_cast<useconds_t>(kill_after_us));
                ::kill(children[killed], SIGKILL);
            }
            for (const pid_t child : children) {
                int status = 0;
                ::waitpid(child, &status, 0);
                kills += WIFSIGNALED(status);
            }
            faults::shim().kind = kind;
            next_start();
            faults::shim().kind = FolderKind::normal;
            const auto now = files();
            const auto held = census(now);
            Tally t;
            for (const std::string& k : kept) {
                const auto it = held.find(k);
                t.lost += it == held.end();
                t.doubled += it != held.end() && it->second > 1;
                EXPECT_TRUE(it != held.end() && it->second == 1) << k;
            }
            for (const auto& [place, bytes] : now) t.strays += !place.ends_with(".json") || bytes.empty();
            for (const auto& [what, n] : listed()) t.twice += n > 1;
            // Sends: a copy exactly where Granulon has the suggestion, each once.
            for (int m = 0; m < 2; ++m) {
                for (const Op& op : ops[m]) {
                    if (op.what != 2) continue;
                    const int g = count(now, copy_of(op.id, "new"), "Inbox/Granulon/");
                    const int c = count(now, copy_of(op.id, "new"), "Inbox/Vessora/");
                    t.lost += g > c;
                    t.waiting += c > g;
                    t.doubled += g > 1 || c > 1;
                }
            }
            for (const app::SentEntry& e : app::sent_waiting(inbox(), CASE)) {
                const bool filed_reply = std::ranges::any_of(now, [&](const auto& f) {
                    return f.first.starts_with("Inbox/Vessora/done/" + e.id + ".") && !f.first.ends_with(".sent.json") &&
                           f.second.find("kestrelforge.case-reply") != std::string::npos;
                });
                t.waiting += filed_reply;
            }
            EXPECT_EQ(t, Tally{});
            sum.lost += t.lost, sum.doubled += t.doubled, sum.strays += t.strays, sum.twice += t.twice;
            sum.waiting += t.waiting;
        }
        table += fmt::format("{} | {} | {} | {} | {} | {} | {} | {} | {}\n", faults::kind_name(kind), rounds, operations,
                             kills, sum.lost, sum.doubled, sum.strays, sum.twice, sum.waiting);
    }
    std::fputs(table.c_str(), stdout);
}

// A folder that takes no locks (flock fails with ENOLCK): filing there
// leaves nothing under a name of Vessora's own, and the reply is either
// filed with its copy or stays listed where it was, with the system's
// reason.
TEST_F(Filing, AFolderThatTakesNoLocksStrandsNothing) {
    const std::string r = reply("2026-12-16T10:00:00Z"), sent = copy("one");
    for (const FolderKind kind : KINDS) {
        SCOPED_TRACE(faults::kind_name(kind));
        fs::remove_all(shared());
        put(inbox() / (S + ".json"), r);
        put(inbox() / "sent" / (S + ".json"), sent);
        faults::shim().kind = kind;
        faults::shim().fail_lock = ENOLCK;
        const auto got = app::archive_reply(inbox(), S, S + ".json");
        faults::shim().fail_lock = 0;
        faults::shim().kind = FolderKind::normal;
        const auto now = files();
        for (const auto& [place, bytes] : now) EXPECT_TRUE(place.ends_with(".json")) << place;
        EXPECT_TRUE(got) << got.error();
        EXPECT_EQ(count(now, r, "Inbox/Vessora/done/"), 1);
        EXPECT_EQ(count(now, sent, "Inbox/Vessora/done/"), 1);
        std::fprintf(stdout, "no locks, %s: %s\n", std::string(faults::kind_name(kind)).c_str(),
                     got ? "filed" : got.error().c_str());
    }
}

// A file that another program takes away between the look and the move (a
// sync tool removing a reply) is not answered as filed: the answer says it
// is gone, and its copy stays with the suggestion. One that another filing
// took into done meanwhile counts as filed.
TEST_F(Filing, AFileGoneBeforeItsMoveIsSaidGone) {
    const std::string r = reply("2026-12-16T10:00:00Z"), sent = copy("one");
    for (const FolderKind kind : KINDS) {
        SCOPED_TRACE(faults::kind_name(kind));
        for (const bool filed_meanwhile : {false, true}) {
            fs::remove_all(shared());
            put(inbox() / (S + ".json"), r);
            put(inbox() / "sent" / (S + ".json"), sent);
            put(inbox() / (R + ".json"), request("Alpha"));
            faults::shim().kind = kind;
            faults::around_changes(
                [&](const Change& c) {
                    if (c.number != 1) return;
                    const fs::path from = inbox() / (S + ".json");
                    if (!filed_meanwhile) fs::remove(from);
                    else {
                        fs::create_directories(inbox() / "done");
                        ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, (inbox() / "done" / (S + ".json")).c_str(), 0);
                    }
                },
                nullptr);
            const auto archived = app::archive_reply(inbox(), S);
            faults::around_changes(
                [&](const Change& c) {
                    if (c.number != 1) return;
                    const fs::path from = inbox() / (R + ".json");
                    if (!filed_meanwhile) fs::remove(from);
                    else ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, (inbox() / "done" / (R + ".request.json")).c_str(), 0);
                },
                nullptr);
            const auto dismissed = app::dismiss_case_request(inbox(), R);
            faults::around_changes(nullptr, nullptr);
            faults::shim().kind = FolderKind::normal;
            const std::string gone = "another program moved or removed it meanwhile, and it is not in Inbox/Vessora/done.";
            std::fprintf(stdout, "%s, %s: archive_reply %s; dismiss_case_request %s\n",
                         std::string(faults::kind_name(kind)).c_str(), filed_meanwhile ? "filed meanwhile" : "removed",
                         archived ? "success" : archived.error().c_str(), dismissed ? "success" : dismissed.error().c_str());
            if (filed_meanwhile) {
                EXPECT_TRUE(archived) << archived.error();
                EXPECT_TRUE(dismissed) << dismissed.error();
                EXPECT_EQ(get(inbox() / "done" / (S + ".sent.json")), sent);
                continue;
            }
            EXPECT_EQ(archived, std::unexpected(fmt::format("Could not file {}: {}", (inbox() / (S + ".json")).string(), gone)));
            EXPECT_EQ(dismissed,
                      std::unexpected(fmt::format("Could not file the request {}: {}", (inbox() / (R + ".json")).string(), gone)));
            EXPECT_EQ(get(inbox() / "sent" / (S + ".json")), sent);
            EXPECT_TRUE(!fs::exists(inbox() / "done") || fs::is_empty(inbox() / "done"));
        }
    }
}

}  // namespace
}  // namespace vessora
