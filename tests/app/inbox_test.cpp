// The inbox commands through the dispatcher, on a shared folder of the
// test's own, without a window.
#include "app/inbox.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/args.hpp"
#include "app/dispatch.hpp"
#include "app/folders.hpp"
#include "app/library.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/sibling.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;
using testing::TestBackend;

// Ids in the forms the program's checks accept. Files are named after them and the replies and
// copies below quote them, so a change of form here turns many tests into tests of a refused id.
const std::string REQUEST_ID = "vkq_20260101T000000_a1b2c3";
const std::string MOTOR_ID = "gnd_0123456789abcdef01234567";
// A motor that the default request does not name, for showing that cases and requests of different
// motors are kept apart.
const std::string OTHER_MOTOR = "gnd_ffffffffffffffffffffffff";
const std::string CASE_ID = "vsc_0123456789abcdef01234567";

// A request that passes every check; `extra` members come last and replace
// the ones before.
std::string request_text(std::string_view id = REQUEST_ID, std::string_view extra = "") {
    // Doubled braces are fmt's escape for one. A member given in extra replaces the earlier one
    // whole, not field by field: a "motor" that holds only an id leaves the request without
    // revision and name. The text then contains both members, so a plain text search finds the
    // first, replaced one.
    return fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"2026-01-01T00:00:00Z",)"
                       R"("motor":{{"id":"{}","revision":4,"name":"M-54"}},"column":{{"grain_od":0.0445,"stack_length":0.4}},)"
                       R"("nozzle":{{"throat_d":0.012,"exit_d":0.03}},"pressure":{{"basis":"absolute"}}{}{}}})",
                       id, MOTOR_ID, extra.empty() ? "" : ",", extra);
}

// Builds a reply that passes the reader for whatever id is given, with the case and the time of
// reply held constant. Two replies of one id are therefore equal byte for byte; reply_at makes
// them differ where a test has to tell them apart.
std::string reply_text(std::string_view id) {
    return fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{"id":"{}","revision_seen":4}},)"
                       R"("accepted":[{{"key":"grain_od"}}],"declined":[],"replied_utc":"2026-02-01T00:00:00Z"}})",
                       id, CASE_ID);
}

// The first and last parameters are raw JSON. id_member brings its own trailing comma, so an empty
// one makes a copy without an id, and a revision such as 2.0 or 4294967296 can be written exactly
// as it should stand in the file.
std::string copy_text(std::string_view id_member, std::string_view case_id = CASE_ID, std::string_view revision = "4") {
    return fmt::format(R"({{{}"created_utc":"2026-01-02T00:00:00","case":{{"id":"{}","revision":{}}}}})", id_member, case_id,
                       revision);
}

// Runs commands against a Documents folder inside the temporary one. The path helpers only name
// places; a test creates what it needs by writing files, so "nothing was made" can be checked by
// asking whether a folder exists.
class Inbox : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Only the path is set. The folder itself does not exist yet, and some tests depend on
        // that.
        b_.documents = docs();
    }
    fs::path docs() const { return dir_ / "Documents"; }
    fs::path shared() const { return docs() / "Kestrel Forge"; }
    fs::path inbox() const { return shared() / "Inbox" / "Vessora"; }
    fs::path cases() const { return shared() / "Cases"; }

    // The value is quoted by the JSON writer, so ids with slashes or of several megabytes arrive
    // intact. The key is inserted as it stands and must need no escaping.
    static std::string id_args(std::string_view key, std::string_view id) {
        std::string out = fmt::format(R"({{"{}":)", key);
        json::append_quoted(out, id);
        return out + "}";
    }
    // Writes a case whose motor link names the given motor, and dates the file to the given second
    // of the Unix epoch so that a test decides which case is the newest. A failed assertion leaves
    // only this helper, and the calling test goes on.
    void linked_case(std::string_view id, std::string_view motor, std::uint64_t modified) {
        auto d = template_design("29mm", Hardware::imperial);
        ASSERT_TRUE(d) << d.error();
        d->id = std::string(id);
        d->motor = MotorLink{std::string(motor), 4, "M-54", std::nullopt, std::nullopt};
        const fs::path file = cases() / fmt::format("{}.vcase", id);
        put(file, *case_file_text(*d, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00"));
        // Must come after the write, which would stamp the current time. The conversion is needed
        // because the file clock may count from another epoch than the system clock.
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                      std::chrono::sys_seconds(std::chrono::seconds(static_cast<long>(modified)))));
    }
    // Collects one string member from each object of a list and keeps the list's order, so that
    // the comparisons check the sorting too. Every element must hold the key as a string.
    static std::vector<std::string> strings_at(const json::Value& list, std::string_view key) {
        std::vector<std::string> out;
        for (const auto& e : list.as_array()) out.emplace_back(e.find(key)->as_string());
        return out;
    }

    // Each file under the shared folder (links not followed), by its path
    // there: the SHA-256 of its bytes.
    std::map<std::string, std::string> contents() const {
        // Compared before and after a command, this map shows a lost, changed, moved or extra file
        // at once, because the path is the key and the digest the value.
        std::map<std::string, std::string> out;
        std::error_code ec;
        // With the error code form, a missing or unreadable folder ends the walk instead of
        // throwing. Files behind a locked folder would then simply be absent from the map, so
        // tests that set modes call unlock first.
        for (auto it = fs::recursive_directory_iterator(shared(), ec); !ec && it != fs::end(it); it.increment(ec)) {
            // Opening a pipe here would wait, so only plain files are read. is_regular_file looks
            // through a link, hence the separate test that keeps links out.
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            const std::string bytes = get(it->path());
            std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
            crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            out[fs::relative(it->path(), shared()).string()] = digest_hex(digest);
        }
        return out;
    }

    // One call each, answered as a user whom the folders' modes bind: this
    // process when it is not root; else a child process that becomes nobody,
    // the test's folder handed to it first. None when no such user can be had.
    std::optional<std::vector<Answer>> as_bound_user(const std::vector<std::function<Answer()>>& calls) {
        std::vector<Answer> out;
        // Root passes over the permission bits, so a folder of mode 0555 would still take new
        // files and the tests of refusals would prove nothing. Any other user is bound already and
        // needs no child process.
        if (::geteuid() != 0) {
            for (const auto& call : calls) out.push_back(call());
            return out;
        }
        constexpr uid_t nobody = 65534;
        // lchown changes a link itself and not what it points to, so nothing outside the test's
        // folder changes its owner. The new user has to own the files, because the modes under
        // test are those of the owner.
        if (::lchown(dir_.c_str(), nobody, nobody) != 0) return std::nullopt;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            if (::lchown(e.path().c_str(), nobody, nobody) != 0) return std::nullopt;
        }
        int fds[2];
        if (::pipe(fds) != 0) return std::nullopt;
        // The calls run in the child, so files they change are seen by the parent, but memory they
        // change is not. Their answers therefore have to come back through the pipe, and the calls
        // must not depend on threads, since only the forking thread exists in the child.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // The order matters: dropping the groups and changing the group id need root's rights,
            // which setuid gives up. Exit status 3 tells the parent that no such user could be
            // had, and the caller then skips.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            // Each answer is sent as a kind letter, its length in bytes, a colon and the text: a
            // success of "null" goes out as v4:null. With the length stated, the text may itself
            // hold colons or line breaks.
            std::string sent;
            for (const auto& call : calls) {
                const Answer a = call();
                const std::string& text = a ? *a : a.error();
                sent += fmt::format("{}{}:{}", a ? 'v' : 'e', text.size(), text);
            }
            (void)!::write(fds[1], sent.data(), sent.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its writing end by now, or this loop would never see the end of
        // the data. Reading comes before waiting: a child with more to say than the pipe holds
        // would block in its write while the parent waited for its exit.
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        // Undoes the framing. For v4:null the colon is at 2, the size is 4, the text starts at 3,
        // and the next answer would start at 2 + 1 + 4 = 7.
        for (std::size_t at = 0; at < got.size();) {
            const char kind = got[at];
            const std::size_t colon = got.find(':', at);
            const std::size_t size = std::stoul(got.substr(at + 1, colon - at - 1));
            std::string text = got.substr(colon + 1, size);
            out.push_back(kind == 'v' ? Answer(std::move(text)) : Answer(std::unexpected(std::move(text))));
            at = colon + 1 + size;
        }
        return out;
    }

    // Gives every folder under the shared folder its owner's full rights again.
    void unlock() {
        std::error_code ec;
        // The walk below starts with the folder's children, so the folder itself is opened up
        // first. Rights are added to the bits that are there, not put in their place.
        fs::permissions(shared(), fs::perms::owner_all, fs::perm_options::add, ec);
        // A folder is given its rights while it is the current entry, before the iterator steps
        // down into it. That order is what lets the walk enter a folder that had no rights at all.
        for (auto it = fs::recursive_directory_iterator(shared(), ec); !ec && it != fs::end(it); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }

    TestBackend b_;
};

// Arguments first, then the folders, then the work; the reader's texts for
// the choices of a request's cases.
TEST_F(Inbox, ArgumentsThenTheFolderThenTheWork) {
    // Counts how often a command asks for the Documents folder. It is atomic because the
    // dispatcher may do a command's work on another thread than the test's.
    std::atomic<int> lookups = 0;
    // The replacement still reads b_.documents at each call, so the reset further down takes
    // effect through it.
    b_.services().documents_folder = [&]() -> std::optional<fs::path> {
        ++lookups;
        return b_.documents;
    };
    struct Case {
        std::string_view command;
        std::string_view key;
        std::string args;
        std::string reason;
    };
    // Deliberately left open: each row that uses it adds the value and the closing brace.
    const std::string wants = R"({"id":"vkq_1_000000","wants":)";
    // When several things are wrong, the rows fix which is told. A call with a bad "wants" and no
    // id is answered about the id, and one with "keys" but no design about the design. The array
    // form of the choices takes at most five elements, so six are refused by their count.
    const std::vector<Case> refused = {
        {"dismiss_case_request", "id", "{}", "command dismiss_case_request missing required key id"},
        {"dismiss_case_request", "id", R"({"id":null})", "invalid type: null, expected a string"},
        {"archive_reply", "id", R"({"id":4})", "invalid type: integer `4`, expected a string"},
        {"sent_waiting", "case", R"({"case":{"id":"vsc_"}})", "invalid type: map, expected a string"},
        {"design_case_request", "id", R"({"wants":5})", "command design_case_request missing required key id"},
        {"design_case_request", "wants", wants + R"("screws"})", "invalid type: string \"screws\", expected struct Wants"},
        {"design_case_request", "wants", wants + R"(["a","b","c",0,"e",6]})",
         "invalid length 6, expected fewer elements in array"},
        {"design_case_request", "wants", wants + R"({"spacer_allowance":"0.1"}})",
         "invalid type: string \"0.1\", expected f64"},
        {"design_case_request", "wants", wants + R"({"retention":7}})", "invalid type: integer `7`, expected a string"},
        {"send_to_granulon", "design", R"({"keys":[]})", "command send_to_granulon missing required key design"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(b_.call(c.command, c.args),
                  std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", c.key, c.command, c.reason)));
    }
    // None of the refused calls got as far as looking for the folder, so a bad argument is
    // reported even where the folder would fail as well.
    EXPECT_EQ(lookups, 0);

    // The forms of the choices that read, each member at its own default.
    const auto read_wants = [](std::string_view text) {
        // Reads the choices with the command's own reader but without running the command. After a
        // failed reading the expectation has already reported it, and the empty value returned
        // merely lets the test go on.
        auto read = read_arg(*json::parse(fmt::format(R"({{"wants":{}}})", text)), wants_arg, "design_case_request");
        EXPECT_TRUE(read) << read.error();
        return read.value_or(std::nullopt);
    };
    // No choices at all and choices left at their defaults are different values: null gives an
    // empty optional, while an empty object gives a Wants that exists.
    EXPECT_EQ(read_wants("null"), std::optional<Wants>());
    EXPECT_EQ(read_wants("{}"), std::optional(Wants{}));
    EXPECT_EQ(read_wants(R"({"retention":null,"spacer_allowance":null,"other":[1]})"), std::optional(Wants{}));
    // In an array the members are filled by position, and those left out keep their defaults. This
    // line and the next also fix the order of the fields: the first is the retention, the fourth
    // the allowance and the fifth what the rate is for.
    EXPECT_EQ(read_wants(R"(["screws"])"), std::optional(Wants{"screws", "", "", 0, ""}));
    EXPECT_EQ(read_wants(R"({"rate_for":"peak","spacer_allowance":1})"), std::optional(Wants{"", "", "", 1, "peak"}));

    // From here on there is no Documents folder. The ids in the list are malformed as well, yet
    // the answer is the folder's sentence, so the folder comes before the check of an id.
    b_.documents.reset();
    for (const auto& [command, args] : std::vector<std::pair<std::string_view, std::string>>{
             {"case_requests", "{}"},
             {"dismiss_case_request", R"({"id":"bad"})"},
             {"design_case_request", R"({"id":"abc"})"},
             {"granulon_replies", "{}"},
             {"archive_reply", R"({"id":"bad"})"},
             {"sent_waiting", R"({"case":"x"})"},
         }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(b_.call(command, args), std::unexpected(std::string(NO_DOCUMENTS_FOLDER)));
    }
    // Granulon's presence is read before the inbox is found.
    EXPECT_EQ(b_.call("send_to_granulon", testing::design_args(*template_design("29mm", Hardware::imperial),
                                                               R"("keys":["grain_od"],"reason":"")")),
              std::unexpected(std::string(NO_SUGGESTIONS_TAKEN)));
    // Holds for the whole test: no refused call, nor any that lacked the folder, created it on the
    // way.
    EXPECT_FALSE(fs::exists(docs()));
}

TEST_F(Inbox, DismissCaseRequest) {
    const auto dismiss = [&](std::string_view id) { return b_.call("dismiss_case_request", id_args("id", id)); };
    const std::string not_id = "That is not a case request id.";
    // In turn: five characters where six are wanted, capitals, a middle part of 33 characters, the
    // id of a case, and a good id followed by a path. The id becomes part of a file name, so all
    // of them must be refused before a file is looked for.
    for (std::string_view id : {"vkq_1_abcde", "vkq_1_ABCDEF", "vkq_123456789012345678901234567890123_abcdef",
                                "vsc_0123456789abcdef01234567", "vkq_1_abcdef/../x"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dismiss(id), std::unexpected(not_id));
    }
    // Nothing there: null, and no `done` made.
    EXPECT_EQ(dismiss(REQUEST_ID), "null");
    // The folder for filed requests is made only when there is something to file, so asking for an
    // absent request leaves no trace.
    EXPECT_FALSE(fs::exists(inbox() / "done"));

    // Another format stays.
    put(inbox() / "vkq_1_000001.json", R"({"format":"kestrelforge.case-loads"})");
    EXPECT_EQ(dismiss("vkq_1_000001"), std::unexpected(std::string("vkq_1_000001.json is not a case request.")));
    EXPECT_TRUE(fs::exists(inbox() / "vkq_1_000001.json"));
    EXPECT_FALSE(fs::exists(inbox() / "done"));

    // A request that fails the request's checks, and one naming another id, are filed all the same,
    // beside what `done` already holds under that name.
    put(inbox() / "vkq_1_000002.json", request_text(REQUEST_ID, R"("version":2)"));
    // Takes the plain name in done, so the filing has to choose the numbered one. The number goes
    // between the id and the ending: vkq_1_000002.2.request.json.
    put(inbox() / "done" / "vkq_1_000002.request.json", "old");
    EXPECT_EQ(dismiss("vkq_1_000002"), "null");
    EXPECT_EQ(get(inbox() / "done" / "vkq_1_000002.request.json"), "old");
    // Filed byte for byte under the name of its file, although the text inside is of a version
    // that is not read and names another id. Filing does not depend on the request being usable.
    EXPECT_EQ(get(inbox() / "done" / "vkq_1_000002.2.request.json"), request_text(REQUEST_ID, R"("version":2)"));
    EXPECT_FALSE(fs::exists(inbox() / "vkq_1_000002.json"));
    EXPECT_EQ(dismiss("vkq_1_000002"), "null");  // twice

    // A pipe under the name holds nothing up: it is no plain file, and is said.
    ::alarm(30);
    // The alarm set just before ends the whole test program should a plain open of this pipe wait
    // for a writer, so a regression shows as a failure and not as an endless run.
    ASSERT_EQ(::mkfifo((inbox() / "vkq_1_000003.json").c_str(), 0600), 0);
    EXPECT_EQ(dismiss("vkq_1_000003"),
              std::unexpected(fmt::format("Could not file the request {}: it is no longer a file.",
                                          (inbox() / "vkq_1_000003.json").string())));
    ::alarm(0);
    // `done` blocked by a plain file: a sentence naming it, the request where it was.
    fs::remove_all(inbox() / "done");
    put(inbox() / "done", "x");
    put(inbox() / (REQUEST_ID + ".json"), request_text());
    EXPECT_EQ(dismiss(REQUEST_ID),
              std::unexpected(std::string(
                  "Inbox/Vessora/done in the shared folder is not a folder, and Vessora writes only into real folders there.")));
    EXPECT_TRUE(fs::exists(inbox() / "vkq_20260101T000000_a1b2c3.json"));
    // Every name it could take in `done` taken: a sentence naming the request's file, which stays.
    fs::remove(inbox() / "done");
    // A folder under the first name counts as taken just as a file does. Together with the numbers
    // 2 to 999 this uses up every name the filing would try.
    fs::create_directories(inbox() / "done" / (REQUEST_ID + ".request.json") / "full");
    for (int k = 2; k <= 999; ++k) put(inbox() / "done" / fmt::format("{}.{}.request.json", REQUEST_ID, k), "taken");
    EXPECT_EQ(dismiss(REQUEST_ID),
              std::unexpected(fmt::format("Could not file the request {}: Inbox/Vessora/done already holds "
                                          "{}.request.json and every name Vessora files beside it.",
                                          (inbox() / (REQUEST_ID + ".json")).string(), REQUEST_ID)));
    EXPECT_EQ(get(inbox() / "vkq_20260101T000000_a1b2c3.json"), request_text());
    // One gap in the middle is enough: the search goes on past 499 taken numbers and uses 500,
    // rather than counting the files or only trying the end of the range.
    fs::remove(inbox() / "done" / (REQUEST_ID + ".500.request.json"));
    EXPECT_EQ(dismiss(REQUEST_ID), "null");
    EXPECT_EQ(get(inbox() / "done" / (REQUEST_ID + ".500.request.json")), request_text());
}

// A request in a file not named by its id lists under that file, and is
// dismissed by it; by its id alone there is nothing to file.
TEST_F(Inbox, StrayRequestFileIsDismissedByItsFile) {
    put(inbox() / "From Granulon.json", request_text());
    put(inbox() / "Other.json", request_text("vkq_1_000002"));
    auto listed = b_.ok_tree("case_requests");
    // Both requests carry the same time, so the order here comes from the file names.
    EXPECT_EQ(strings_at(listed, "file"), (std::vector<std::string>{"From Granulon.json", "Other.json"}));
    EXPECT_EQ(strings_at(listed, "id"), (std::vector<std::string>{REQUEST_ID, "vkq_1_000002"}));
    // The file is inserted as raw JSON, which lets a row pass null as well as a quoted name.
    const auto dismiss = [&](std::string_view id, std::string_view file) {
        return b_.call("dismiss_case_request", fmt::format(R"({{"id":"{}","file":{}}})", id, file));
    };
    struct Case {
        std::string id;
        std::string file;  // as JSON
        Answer want;
    };
    // A file that is gone is answered like one already filed, with null. A name with a path or
    // without the .json ending is refused as no request file. A file that holds another id is
    // named together with the id it holds, and a malformed id is refused even when the file
    // exists.
    const std::vector<Case> cases = {
        {REQUEST_ID, "null", "null"},  // "{id}.json" is not there
        {REQUEST_ID, R"("gone.json")", "null"},
        {REQUEST_ID, R"("../Vessora/From Granulon.json")", std::unexpected(std::string("That is not a case request file."))},
        {REQUEST_ID, R"("From Granulon")", std::unexpected(std::string("That is not a case request file."))},
        {"vkq_1_000002", R"("From Granulon.json")",
         std::unexpected(fmt::format("From Granulon.json holds another request ({}).", REQUEST_ID))},
        {"vkq_bad", R"("From Granulon.json")", std::unexpected(std::string("That is not a case request id."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(dismiss(c.id, c.file), c.want);
        // Both requests must still be listed after every row, the ones answered null included:
        // null here means there was nothing to do, not that something was moved.
        EXPECT_EQ(b_.ok_tree("case_requests").as_array().size(), 2u);
    }
    EXPECT_FALSE(fs::exists(inbox() / "done"));
    // Only the matching pair of id and file moves anything. The filed name is built from the id,
    // so the name the file had in the inbox is not kept.
    EXPECT_EQ(dismiss(REQUEST_ID, R"("From Granulon.json")"), "null");
    EXPECT_EQ(get(inbox() / "done" / (REQUEST_ID + ".request.json")), request_text());
    EXPECT_EQ(strings_at(b_.ok_tree("case_requests"), "file"), std::vector<std::string>{"Other.json"});
}

// A name that stands but holds no file now (a folder, a pipe, a link that
// leads nowhere), or whose kind cannot be read, is said: nothing is filed,
// and nothing is answered as filed.
TEST_F(Inbox, NamesThatHoldNoFileNowAreSaid) {
    const std::string R = REQUEST_ID, S = "vks_20261216T100000_abcdef";
    const std::string no_file = "it is no longer a file.";
    const std::string not_dir = "Not a directory (os error 20)";
    const auto request_at = [&](std::string_view why) {
        return fmt::format("Could not file the request {}: {}", (inbox() / (R + ".json")).string(), why);
    };
    struct Case {
        std::string what;
        std::function<void(const fs::path& name)> make;
        std::string command, args, sentence;
    };
    // The target runs through a plain file as if it were a folder, so resolving the link fails
    // with "Not a directory" instead of "No such file". That is the case in which the kind of the
    // name cannot be read, as opposed to a link to nothing.
    const auto into_a_file = [&](const fs::path& name) { fs::create_symlink(inbox() / "plain" / "x", name); };
    // The reply is asked for by file as well as by id, while the requests are asked for by id
    // alone; the two commands word their sentences differently.
    const std::string dismiss = id_args("id", R), archive = fmt::format(R"({{"id":"{}","file":"{}.json"}})", S, S);
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& name) { fs::create_directories(name / "inside"); }, "dismiss_case_request",
         dismiss, request_at(no_file)},
        {"a pipe", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, "dismiss_case_request",
         dismiss, request_at(no_file)},
        {"a link that leads nowhere", [&](const fs::path& name) { fs::create_symlink(inbox() / "gone", name); },
         "dismiss_case_request", dismiss, request_at(no_file)},
        {"a link through a file", into_a_file, "dismiss_case_request", dismiss, request_at(not_dir)},
        {"a reply's link through a file", into_a_file, "archive_reply", archive,
         fmt::format("Could not file {}: {}", (inbox() / (S + ".json")).string(), not_dir)},
    };
    ::alarm(30);  // a pipe opened for reading would wait
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty inbox. The plain file is written before the row's name is
        // made, since two of the rows point a link through it.
        fs::remove_all(inbox());
        put(inbox() / "plain", "a file, not a folder");
        const fs::path name = inbox() / ((c.command == "archive_reply" ? S : R) + ".json");
        c.make(name);
        EXPECT_EQ(b_.call(c.command, c.args), std::unexpected(c.sentence));
        // The name itself is examined, not what it leads to: asking whether the path exists would
        // follow the link and answer no for one that leads nowhere.
        EXPECT_TRUE(fs::exists(fs::symlink_status(name)));
        // The commands may already have made done by the time they refuse. It just must not hold
        // anything.
        EXPECT_TRUE(!fs::exists(inbox() / "done") || fs::is_empty(inbox() / "done"));
    }
    ::alarm(0);
}

// Names that are not UTF-8 are shown with U+FFFD and could not be found
// again: every list names them unreadable, or lists the request without an
// id and with the sentence, so no row offers what would fail.
TEST_F(Inbox, NamesThatAreNotUtf8) {
    // Neither byte occurs anywhere in UTF-8. Each is replaced by its own U+FFFD, so the name shown
    // has two of them and can no longer be turned back into the name on disk.
    const std::string bad = "\xff\xfe";
    const std::string shown = "\ufffd\ufffd";
    put(inbox() / (bad + "request.json"), request_text());
    put(inbox() / (bad + "reply.json"), reply_text("vks_a"));
    linked_case("vsc_000000000000000000000001", MOTOR_ID, 1000);
    // The case is written under a good name first, because the helper derives both the id inside
    // and the file name from one argument. Only the name is then spoiled, so the contents cannot
    // be what is complained about.
    fs::rename(cases() / "vsc_000000000000000000000001.vcase", cases() / (bad + "case.vcase"));
    // An empty object is no valid file of these two kinds either. That the sentence about the name
    // is expected all the same shows that the name's problem is the one reported.
    put(shared() / "CaseLoads" / (bad + "loads.json"), "{}");
    put(shared() / "Motors" / (bad + "motor.gmd"), "{}");
    const std::string sentence(NAME_NOT_UTF8);

    const auto requests = b_.ok_tree("case_requests").as_array();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("file")->as_string(), shown + "request.json");
    EXPECT_EQ(requests[0].find("id")->as_string(), "");  // nothing to dismiss it by
    EXPECT_TRUE(requests[0].find("request")->is_null());
    EXPECT_EQ(requests[0].find("problem")->as_string(), sentence);
    struct List {
        std::string command;
        std::string file;
        std::string entries;  // the key of the readable ones
    };
    const std::vector<List> lists = {
        {"library_list", shown + "case.vcase", "entries"},
        {"granulon_replies", shown + "reply.json", "replies"},
        {"caseloads_list", shown + "loads.json", "entries"},
        {"granulon_motors", shown + "motor.gmd", "entries"},
    };
    // In each of these lists the file must appear among the unreadable ones and nowhere else, with
    // the replaced name and the same sentence.
    for (const List& l : lists) {
        SCOPED_TRACE(l.command);
        const json::Value answer = b_.ok_tree(l.command);
        EXPECT_TRUE(answer.find(l.entries)->as_array().empty());
        const auto& unreadable = answer.find("unreadable")->as_array();
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].find("file")->as_string(), l.file);
        EXPECT_EQ(unreadable[0].find("problem")->as_string(), sentence);
    }
}

TEST_F(Inbox, CaseRequests) {
    // No shared folder exists yet, and that is an empty list, not an error.
    EXPECT_EQ(b_.ok("case_requests"), "[]");
    // The first request is the newest, the third lies between and the second is the oldest, while
    // the file names chosen below run in another order. An expected order by time can thus not
    // come about through the names.
    const std::string r1 = request_text("vkq_1_000001", R"("created_utc":"2026-03-01T00:00:00Z")");
    const std::string r2 = request_text("vkq_1_000002", R"("created_utc":"2026-01-01T00:00:00Z")");
    const std::string r3 = request_text(
        "vkq_1_000003", fmt::format(R"("created_utc":"2026-02-01T00:00:00Z","motor":{{"id":"{}"}})", OTHER_MOTOR));
    put(inbox() / "b.json", r1);
    put(inbox() / "c.json", r2);
    put(inbox() / "a.json", r3);
    // Two of one time, ordered by file name; bad ones last, with their id or none.
    put(inbox() / "D.json", request_text("vkq_1_000004", R"("created_utc":"2026-01-01T00:00:00Z")"));
    put(inbox() / "e.json", request_text("vkq_1_000005", R"("version":2)"));
    put(inbox() / "f.json", request_text("vkq_bad"));
    // This reply, the text file and the one that is no JSON must not appear in the list of
    // requests at all. A request of an unread version or with a malformed id does appear, since
    // its format can still be told.
    put(inbox() / "reply.json", reply_text("vks_x"));
    put(inbox() / "notes.txt", "x");
    put(inbox() / "bad.json", "not json");
    // The file times put the second case before the first. The third names the same motor, but its
    // id is in capitals, and it is missing from the expected list of cases.
    linked_case("vsc_000000000000000000000001", MOTOR_ID, 1000);
    linked_case("vsc_000000000000000000000002", MOTOR_ID, 3000);
    linked_case("VSC_000000000000000000000003", MOTOR_ID, 2000);

    auto tree = b_.ok_tree("case_requests");
    // Newest first, then the two of equal time with c before D. Plain byte order would put the
    // capital first, so the names are compared without regard to case. The two that fail their
    // checks come last whatever time they state.
    EXPECT_EQ(strings_at(tree, "file"),
              (std::vector<std::string>{"b.json", "a.json", "c.json", "D.json", "e.json", "f.json"}));
    EXPECT_EQ(strings_at(tree, "id"), (std::vector<std::string>{"vkq_1_000001", "vkq_1_000003", "vkq_1_000002",
                                                                "vkq_1_000004", "vkq_1_000005", ""}));
    std::vector<bool> older;
    for (const auto& e : tree.as_array()) older.push_back(e.find("older")->as_bool());
    // A request counts as older when a newer one for the same motor is listed. The third and
    // fourth are overtaken by the first; the second names another motor and stands alone, and the
    // broken ones are not compared.
    EXPECT_EQ(older, (std::vector<bool>{false, false, true, true, false, false}));
    const auto& first = tree.as_array()[0];
    // The cases linked to the motor are listed with the last modified one first: 3000 seconds
    // before 1000.
    EXPECT_EQ(strings_at(*first.find("cases"), "id"),
              (std::vector<std::string>{"vsc_000000000000000000000002", "vsc_000000000000000000000001"}));
    EXPECT_TRUE(tree.as_array()[1].find("cases")->as_array().empty());
    // The request of version 2: it keeps its id and gives its reason, but carries no request and
    // is offered no cases.
    const auto& bad = tree.as_array()[4];
    EXPECT_TRUE(bad.find("request")->is_null());
    EXPECT_FALSE(bad.find("problem")->as_string().empty());
    EXPECT_TRUE(bad.find("cases")->as_array().empty());

    // The entry whole: keys in order, the request by its writer.
    std::string request;
    // The request is read and written again with the program's own functions, so the entry is
    // compared with that writer's output and not with the text planted above.
    request_to_json(*read_case_request(r3), request);
    EXPECT_NE(b_.ok("case_requests").find(
                  fmt::format(R"({{"file":"a.json","id":"vkq_1_000003","request":{},"problem":null,"older":false,"cases":[]}})", request)),
              std::string::npos);
}

// With the memos filled, the listings answer byte for byte what a reading of
// every file answers, over good, stray and hostile files of the inbox and the
// library, through rewrites in place, repairs, breakages and removals.
TEST_F(Inbox, KeptReadingsAnswerAsAFreshReading) {
    ::alarm(60);
    const fs::path loads = shared() / "CaseLoads";
    const std::string other_case = "vsc_000000000000000000000004";
    put(inbox() / "a.json", request_text("vkq_1_000001", R"("created_utc":"2026-03-01T00:00:00Z")"));
    put(inbox() / "b.json", request_text("vkq_1_000002", R"("created_utc":"2026-01-01T00:00:00Z")"));
    put(inbox() / "c.json",
        request_text("vkq_1_000003", fmt::format(R"("motor":{{"id":"{}","revision":2}})", OTHER_MOTOR)));
    put(inbox() / "version.json", request_text("vkq_1_000004", R"("version":2)"));
    put(inbox() / "no-id.json", request_text("vkq_bad"));
    put(inbox() / "reply.json", reply_text("vks_x"));
    put(inbox() / "bad.json", "not json");
    put(inbox() / "bom.json", "\xEF\xBB\xBF" + request_text("vkq_1_000005"));
    put(inbox() / "name\xff.json", request_text("vkq_1_000006"));
    put(inbox() / "notes.txt", "x");
    put(inbox() / "large.json", "");
    // The length is set without writing the contents: one byte above the limit is enough to be
    // refused.
    fs::resize_file(inbox() / "large.json", REQUEST_FILE_LIMIT + 1);
    fs::create_symlink(inbox() / "gone", inbox() / "dangling.json");
    linked_case("vsc_000000000000000000000001", MOTOR_ID, 1000);
    linked_case("vsc_000000000000000000000002", MOTOR_ID, 3000);
    linked_case("vsc_000000000000000000000003", OTHER_MOTOR, 2000);
    // Linked to a motor that no request names, so it should matter to the library's list but to
    // none of the requests.
    linked_case(other_case, "gnd_eeeeeeeeeeeeeeeeeeeeeeee", 2000);
    put(cases() / "broken.vcase", "{");
    // Its format and version are right but the body holds little more than two ids, unlike the
    // file before it, which is not even JSON. The two fail at different stages of reading.
    put(cases() / "failing.vcase",
        fmt::format(R"({{"format":"kestrelforge.vessora.design","version":1,"case":{{"id":"{}","motor":{{"id":"{}"}}}}}})",
                    CASE_ID, MOTOR_ID));
    put(cases() / "index-like.vcase", R"({"format":"kestrelforge.case-index","version":1})");
    // Has to come after the case it copies. The text is good, so only the name can keep it out.
    put(cases() / "name\xff.vcase", get(cases() / (other_case + ".vcase")));
    put(loads / (MOTOR_ID + ".json"),
        fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge","motor":{{"id":"{}",)"
                    R"("revision":3}},"runs":[{{"label":"standard","burn_end":2,"t":[0,1,2],"pressure":[0,6000000,0]}}]}})",
                    MOTOR_ID));

    // Every file has settled by this clock.
    ListingMemos memos = new_listing_memos();
    // The clock runs 3,600 seconds ahead. With the real one, files written a moment ago might be
    // too fresh for their readings to be kept, and the comparison could pass without a kept
    // reading ever being used.
    memos.clock = []() -> std::uint64_t { return system_nanos() + std::uint64_t{3600} * 1'000'000'000; };
    const auto compare = [&](std::string_view what) {
        SCOPED_TRACE(what);
        // The answer without memos is the yardstick. The first call with them may have to read
        // files and fill them, and the second can answer from what was kept; both must match the
        // yardstick exactly.
        const std::string fresh = case_requests_answer(inbox(), cases(), loads);
        EXPECT_EQ(case_requests_answer(inbox(), cases(), loads, memos), fresh);
        EXPECT_EQ(case_requests_answer(inbox(), cases(), loads, memos), fresh);
        const LibraryScan listed = library_list_blocking(cases(), loads).scan;
        EXPECT_EQ(library_list_blocking(cases(), loads, memos).scan, listed);
        EXPECT_EQ(library_list_blocking(cases(), loads, memos).scan, listed);
        // Asked once more after the library's listing has used the same memos, so readings one
        // command stored must not change what the other answers.
        EXPECT_EQ(case_requests_answer(inbox(), cases(), loads, memos), fresh);
        // Returned so that the later rounds can also check that the answer changed. Otherwise a
        // change that touched nothing would go unnoticed.
        return fresh;
    };
    const std::string first = compare("as made");
    EXPECT_NE(first.find("vsc_000000000000000000000002"), std::string::npos);

    // Rewritten in place, their size and last-write time as they were.
    const auto rewrite_in_place = [&](const fs::path& file, const std::function<void(std::string&)>& change) {
        // Lets some time pass so that the file's change time can differ from the one before; the
        // kernel stamps files with a coarse clock, and two writes close together may get the same
        // stamp.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        std::string text = get(file);
        const std::size_t size = text.size();
        change(text);
        ASSERT_EQ(text.size(), size);
        put(file, text);
        // Puts the access and write times back. With the size equal too, a memo that relied on
        // size and write time would answer with the old contents; the change time cannot be set
        // back this way and still moves.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // Ten characters are replaced by ten, so the size stays. The new time makes this request later
    // than the first one, which turns their order round and changes which of them is older.
    rewrite_in_place(inbox() / "b.json", [](std::string& t) { t.replace(t.find("2026-01-01"), 10, "2026-04-01"); });
    // The two motor ids have the same length, so the case moves from one motor's requests to the
    // other's without changing its size.
    rewrite_in_place(cases() / "vsc_000000000000000000000001.vcase",
                     [&](std::string& t) { t.replace(t.find(MOTOR_ID), MOTOR_ID.size(), OTHER_MOTOR); });
    const std::string rewritten = compare("rewritten in place");
    EXPECT_NE(rewritten, first);

    // A request and a case broken, the broken ones mended, a request gone and a case renamed.
    put(inbox() / "a.json", "{");
    put(inbox() / "bad.json", request_text("vkq_1_000007"));
    // The mended file is a copy of another case, so two files now hold one case id. Kept readings
    // therefore have to stay apart by file and not by id.
    put(cases() / "broken.vcase", get(cases() / "vsc_000000000000000000000002.vcase"));
    // Valid JSON this time, but no object, so a case that was readable before now has to disappear
    // from the requests that listed it.
    put(cases() / "vsc_000000000000000000000003.vcase", "[]");
    fs::remove(inbox() / "c.json");
    // A rename leaves the contents and the write time as they were, so only the name tells that
    // this entry is another.
    fs::rename(cases() / (other_case + ".vcase"), cases() / "renamed.vcase");
    EXPECT_NE(compare("broken, mended, removed and renamed"), rewritten);
    ::alarm(0);
}

// The request is found again by the file the list showed, which need not be
// named by its id.
TEST_F(Inbox, DesignCaseRequest) {
    // The added members replace the bare pressure and bring a peak, a burn time and gas data, from
    // which the command can work out candidates. The file name on purpose does not contain the id.
    put(inbox() / "From Granulon.json",
        request_text(REQUEST_ID, R"("pressure":{"basis":"absolute","peak_standard":5e6,"meop_target":5.5e6},)"
                                 R"("performance":{"burn_time":1.5,"peak_thrust":300},)"
                                 R"("gas":{"chamber_t":1600,"gamma":1.13,"molar_mass":39.9})"));
    // Both the choices and the file are raw JSON, so a row can pass null, an array or a quoted
    // name.
    const auto design = [&](std::string_view id, std::string_view wants, std::string_view file = "null") {
        return b_.call("design_case_request", fmt::format(R"({{"id":"{}","wants":{},"file":{}}})", id, wants, file));
    };
    const auto gone = [](std::string_view id) {
        return std::unexpected(fmt::format("Request {} is no longer in Vessora's inbox: it was answered or dismissed. "
                                           "Send the motor again from Granulon (Export, Design a case in Vessora).",
                                           id));
    };
    EXPECT_EQ(design("abc", "null"), std::unexpected(std::string("That is not a case request id.")));
    EXPECT_EQ(design("vkq_1_000009", "null"), gone("vkq_1_000009"));
    EXPECT_EQ(design(REQUEST_ID, "null"), gone(REQUEST_ID));  // by its id alone: no file of that name
    // A path, another ending, an empty name and an ending with nothing before it. All are refused
    // as names, whereas a well-formed name that is simply absent gets the sentence that the
    // request is gone.
    for (std::string_view file : {R"("../From Granulon.json")", R"("From Granulon.txt")", R"("")", R"(".json")"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(design(REQUEST_ID, "null", file), std::unexpected(std::string("That is not a case request file.")));
    }
    EXPECT_EQ(design(REQUEST_ID, "null", R"("gone.json")"), gone(REQUEST_ID));
    EXPECT_EQ(design("vkq_1_000009", "null", R"("From Granulon.json")"),
              std::unexpected(fmt::format("From Granulon.json holds another request ({}).", REQUEST_ID)));
    // The choices come in the array form here, so the single element is the retention.
    const Answer a = design(REQUEST_ID, R"(["snap_ring"])", R"("From Granulon.json")");
    ASSERT_TRUE(a) << a.error();
    auto tree = *json::parse(*a);
    std::vector<std::string> keys;
    for (const auto& [k, v] : tree.as_object()) keys.push_back(k);
    const std::vector<std::string> order = {"request", "wants", "candidates", "recommended", "skipped",
                                            "loads", "loads_problem", "link", "cases"};
    // The request must be the first member, followed at once by its format. The loop below cannot
    // check that, because it looks for a comma before each key.
    EXPECT_TRUE(a->starts_with(R"({"request":{"format":"kestrelforge.case-request")"));
    std::size_t at = 0;
    // Each search starts where the last key was found, so the keys must occur in this order and
    // not merely occur.
    for (const auto& k : order) {
        const auto found = a->find(fmt::format(R"(,"{}":)", k), at);
        if (k != "request") {
            ASSERT_NE(found, std::string::npos) << k;
            at = found;
        }
    }
    // The choices come back as an object with all five members, the defaults filled in, although
    // only one was given and that in an array.
    EXPECT_NE(a->find(R"("wants":{"retention":"snap_ring","material":"","hardware":"","spacer_allowance":0.0,"rate_for":""})"),
              std::string::npos);
    ASSERT_FALSE(tree.find("candidates")->as_array().empty());
    for (const auto& c : tree.find("candidates")->as_array()) {
        // A stated retention narrows the candidates: none with another kind may be among them. The
        // list was checked above not to be empty, or this loop would prove nothing.
        EXPECT_EQ(c.find("retention")->as_string(), "snap_ring");
        // Adding or dropping a member of a candidate changes this count and has to be done here as
        // well.
        EXPECT_EQ(c.as_object().size(), 27u);
    }
    EXPECT_EQ(tree.find("recommended")->find("index")->as_uint(), 0u);
    // No loads file was planted for the motor, so the loads are null and the problem beside them
    // must say something.
    EXPECT_TRUE(tree.find("loads")->is_null());
    EXPECT_TRUE(tree.find("link")->is_null());
    EXPECT_FALSE(tree.find("loads_problem")->as_string().empty());
}

TEST_F(Inbox, RepliesAndArchive) {
    EXPECT_EQ(b_.ok("granulon_replies"), R"({"replies":[],"unreadable":[]})");
    // The file names and the ids inside run in different orders: the second file holds the first
    // id. The list must follow the ids, and the request placed beside them must not show up.
    put(inbox() / "r1.json", reply_text("vks_b"));
    put(inbox() / "r2.json", reply_text("vks_a"));
    put(inbox() / "r3.json", reply_text("vks_c"));
    put(inbox() / (REQUEST_ID + ".json"), request_text());
    auto tree = b_.ok_tree("granulon_replies");
    std::vector<std::string> ids;
    for (const auto& e : tree.find("replies")->as_array()) ids.emplace_back(e.find("reply")->find("id")->as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"vks_a", "vks_b", "vks_c"}));

    const auto archive = [&](std::string_view id) { return b_.call("archive_reply", id_args("id", id)); };
    // Capitals in the prefix, a dot and a path. The id becomes a file name, so each is refused,
    // and the sentence quotes what was given.
    for (const std::string& id : {std::string("VKS_a"), std::string("vks_a.b"), std::string("vks_../a")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(archive(id), std::unexpected(id + " is not a suggestion id."));
    }
    // A long one is quoted by its head.
    EXPECT_EQ(archive("vks_" + std::string(97, 'a')),
              std::unexpected("vks_" + std::string(60, 'a') + "… is not a suggestion id."));
    // Ten mebibytes of one letter: the sentence quotes the first 64 characters and an ellipsis, so
    // an answer does not grow with the input.
    EXPECT_EQ(archive(std::string(10 << 20, 'a')), std::unexpected(std::string(64, 'a') + "… is not a suggestion id."));
    EXPECT_FALSE(fs::exists(inbox() / "done"));
    // The bare prefix is an id; nothing there: `done` made all the same.
    EXPECT_EQ(archive("vks_"), "null");
    // Unlike a dismissal, this command makes the folder before it finds out that there is nothing
    // to file.
    EXPECT_TRUE(fs::is_directory(inbox() / "done"));
    // A reply and its copy; a copy alone.
    put(inbox() / "vks_a.json", reply_text("vks_a"));
    put(inbox() / "sent" / "vks_a.json", "copy a");
    // Occupies the name that the copy of vks_a would take. The reply's own name in done is free,
    // so only the copy gets a number.
    put(inbox() / "done" / "vks_a.sent.json", "older");
    put(inbox() / "sent" / "vks_b.json", "copy b");
    // With the prefix this makes 100 characters and is accepted, while the 101 characters tried
    // above were refused; the two calls pin the limit from both sides.
    EXPECT_EQ(archive("vks_" + std::string(96, 'a')), "null");
    EXPECT_EQ(archive("vks_a"), "null");
    EXPECT_EQ(archive("vks_b"), "null");
    // The reply vks_a went under its plain name and its copy became vks_a.2.sent.json. For vks_b
    // only a copy was filed: its reply lies in r1.json, and a call with the id alone looks for
    // vks_b.json.
    EXPECT_EQ(names(inbox() / "done"),
              (std::vector<std::string>{"vks_a.2.sent.json", "vks_a.json", "vks_a.sent.json", "vks_b.sent.json"}));
    EXPECT_EQ(get(inbox() / "done" / "vks_a.sent.json"), "older");
    EXPECT_EQ(get(inbox() / "done" / "vks_a.2.sent.json"), "copy a");
    EXPECT_TRUE(names(inbox() / "sent").empty());

    // Replies in files not named by their ids are filed by the file the list
    // showed, and only while it still holds that reply.
    std::vector<std::string> files;
    const auto listed = b_.ok_tree("granulon_replies");
    for (const auto& e : listed.find("replies")->as_array())
        files.emplace_back(e.find("file")->as_string());
    EXPECT_EQ(files, (std::vector<std::string>{"r2.json", "r1.json", "r3.json"}));  // by id
    // Names the file as well as the id, as a page does when it acts on a row of the list.
    const auto archive_file = [&](std::string_view id, std::string_view file) {
        return b_.call("archive_reply", fmt::format(R"({{"id":"{}","file":"{}"}})", id, file));
    };
    const struct {
        std::string_view id, file;
        std::expected<std::string, std::string> answer;
    } cases[] = {
        {"vks_c", "r1.json", std::unexpected("r1.json holds another reply (vks_b).")},
        {"vks_b", "../r1.json", std::unexpected("That is not a reply file.")},
        {"vks_b", "r1.txt", std::unexpected("That is not a reply file.")},
        {"vks_b", "r1.json", "null"},
        {"vks_b", "r1.json", "null"},  // already filed
    };
    // The rows run in order and build on each other: the fourth files the reply, and the fifth
    // finds the file gone and still answers null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(archive_file(c.id, c.file), c.answer);
    }
    put(inbox() / "r4.json", "{");
    EXPECT_EQ(archive_file("vks_d", "r4.json"), std::unexpected("r4.json is not a reply now."));
    // The reply went from r1.json to vks_b.json: a filed reply is named by its id, not by the file
    // it came in.
    EXPECT_EQ(names(inbox() / "done"), (std::vector<std::string>{"vks_a.2.sent.json", "vks_a.json", "vks_a.sent.json",
                                                                 "vks_b.json", "vks_b.sent.json"}));
    EXPECT_EQ(get(inbox() / "done" / "vks_b.json"), reply_text("vks_b"));
    // Neither the refused calls nor the filing of its neighbours may touch a reply that nobody
    // asked to file.
    EXPECT_TRUE(fs::exists(inbox() / "r3.json"));
}

TEST_F(Inbox, SentWaiting) {
    // Gives the raw text of the answer, so the comparisons cover the order of the members and the
    // form of the numbers too.
    const auto waiting = [&](std::string_view case_id) { return b_.ok("sent_waiting", id_args("case", case_id)); };
    EXPECT_EQ(waiting(CASE_ID), "[]");
    const fs::path sent = inbox() / "sent";
    // The name ends in .json twice, and the id expected is vks_x: both endings are taken off, not
    // just one.
    put(sent / "vks_x.json.json", copy_text(""));                       // no id: the name's
    // A revision written as 2.0 is no integer and is answered as null, as is 4294967296 below,
    // which is 2 to the power 32 and one more than an unsigned 32-bit number holds. The copy
    // itself is still listed.
    put(sent / "vks_20260101T000000_aaaaaa.json", copy_text(R"("id":"vks_20260101T000000_aaaaaa",)", CASE_ID, "2.0"));
    put(sent / "two.json", copy_text(R"("id":"vks_20260102T000000_aaaaaa",)", CASE_ID, "4294967296"));
    put(sent / "answered.json", copy_text(R"("id":"vks_answered",)"));
    // A reply by that id stands in the inbox, so its copy no longer waits and is left out.
    put(inbox() / "vks_answered.json", reply_text("vks_answered"));
    put(sent / "other.json", copy_text(R"("id":"vks_other",)", "vsc_ffffffffffffffffffffffff"));
    put(sent / "bad.json", "{");
    // A folder with the ending of a copy must be passed over without spoiling the list, like the
    // broken file before it.
    fs::create_directories(sent / "a.json");
    // The copies all state the same time, and they come with the highest id first: vks_x sorts
    // after the ones that go on with a digit.
    EXPECT_EQ(waiting(CASE_ID),
              R"([{"id":"vks_x","revision":4,"created_utc":"2026-01-02T00:00:00"},)"
              R"({"id":"vks_20260102T000000_aaaaaa","revision":null,"created_utc":"2026-01-02T00:00:00"},)"
              R"({"id":"vks_20260101T000000_aaaaaa","revision":null,"created_utc":"2026-01-02T00:00:00"}])");
    EXPECT_EQ(waiting("vsc_"), "[]");

    // A reply filed away takes its copy along.
    EXPECT_EQ(b_.ok("archive_reply", id_args("id", "vks_20260101T000000_aaaaaa")), "null");
    // Only the copy was there to file, and filing it takes it off the waiting list: three became
    // two.
    EXPECT_EQ(b_.ok_tree("sent_waiting", id_args("case", CASE_ID)).as_array().size(), 2u);
}

// Ids in the copies that would name a file outside the inbox: passed over,
// and (under strace) no file call reaches the files planted where they point.
TEST_F(Inbox, HostileSentIds) {
    // The test starts its own program a second time under strace, and this variable tells that run
    // to do the listing and nothing else. Planting the files there as well would put their names
    // into the trace.
    if (const char* traced = std::getenv("VESSORA_TRACED_INBOX")) {
        // The traced run: the listing alone, of the first run's folder.
        EXPECT_EQ(sent_waiting(traced, CASE_ID), std::vector<SentEntry>{});
        return;
    }
    const fs::path sent = inbox() / "sent";
    // From the inbox, the first id leads two folders up and the second, by way of a folder that
    // does not exist, back into the inbox itself. Files named x.json are planted at both ends, so
    // a lookup there would have something to find.
    put(sent / "a.json", copy_text(R"("id":"../../x",)"));
    put(sent / "b.json", copy_text(R"("id":"vks_/../x",)"));
    put(inbox() / ".." / ".." / "x.json", "planted");
    put(inbox() / "x.json", "planted");
    EXPECT_EQ(sent_waiting(inbox(), CASE_ID), std::vector<SentEntry>{});

    const fs::path log = dir_ / "trace.log";
    ::setenv("VESSORA_TRACED_INBOX", inbox().c_str(), 1);
    // -f follows threads and children, and %file records the calls that take a file name. The
    // program is found through /proc/self/exe, and the filter has to match this test's name: after
    // a rename the second run would no longer run it.
    const auto r = tools::run_tool("strace", {"-f", "-e", "trace=%file", "-o", log.string(),
                                              fs::read_symlink("/proc/self/exe").string(),
                                              "--gtest_filter=Inbox.HostileSentIds"});
    ::unsetenv("VESSORA_TRACED_INBOX");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string calls = get(log);
    // Shows that the trace did record the listing at work. Without this, an empty log would pass
    // the next check as well.
    EXPECT_NE(calls.find("/sent/a.json\""), std::string::npos) << "the copies are read";
    // The text searched for also ends names such as index.json, so a lookup of such a file during
    // the listing would fail this check too.
    const auto planted = calls.find("x.json\"");
    EXPECT_EQ(planted, std::string::npos) << calls.substr(planted == std::string::npos ? 0 : calls.rfind('\n', planted), 300);
}

TEST_F(Inbox, NewSuggestionIds) {
    // 2025-03-07T14:05:09.98..., the low 24 bits of its nanoseconds clear.
    static constexpr auto clock = []() -> std::uint64_t { return (1741356310ull * 1'000'000'000ull) & ~std::uint64_t{0xFFFFFF}; };
    // The low 24 bits of the clock are zero, so the last six digits come from the number alone:
    // 0xF3A1 is written as 00f3a1, padded to six. Those 24 bits amount to less than 17
    // milliseconds, which is why the time still reads one second below the round value.
    EXPECT_EQ(new_suggestion_id(clock, 0xF3A1), "vks_20250307T140509_00f3a1");
    // Bit 40 lies above the six hexadecimal digits and is dropped, so a large number changes
    // neither the length nor the digits.
    EXPECT_EQ(new_suggestion_id(clock, 0xF3A1 | (std::uint64_t{1} << 40)), "vks_20250307T140509_00f3a1");
    // The clock gives the same value twice and no number is passed, so the two ids can differ only
    // by something the program counts itself.
    const std::string a = new_suggestion_id(clock), b = new_suggestion_id(clock);
    EXPECT_NE(a, b);
    // Four characters of prefix, fifteen for the time, an underscore and six digits.
    EXPECT_EQ(a.size(), 26u);
    EXPECT_TRUE(is_suggestion_id(a));
}

// Adds what a send needs: a design linked to a motor, a presence file for the sibling program, and
// an opener that only writes down the link it is given. No test in this group reaches the desktop
// through send.
class Send : public Inbox {
protected:
    void SetUp() override {
        Inbox::SetUp();
        auto d = template_design("29mm", Hardware::imperial);
        ASSERT_TRUE(d) << d.error();
        design_ = *d;
        // The id, the revision and the motor are fixed, since the template's own would not match
        // the constants the tests compare with.
        design_.id = CASE_ID;
        design_.revision = 3;
        design_.motor = MotorLink{MOTOR_ID, 4, "M-54", std::nullopt, std::nullopt};
    }
    // All three parameters are raw JSON, so the scheme needs its own quotation marks, and null or
    // a version of 1.0 can be written. Writing again replaces the presence left by an earlier row.
    void presence(std::string_view scheme, std::string_view accepts = R"(["kestrelforge.case-suggestion/1"])",
                  std::string_view version = "1") {
        put(shared() / "Apps" / "Granulon.json",
            fmt::format(R"({{"format":"kestrelforge.app","version":{},"app":"Granulon","app_version":"0.23.0",)"
                        R"("deep_link_scheme":{},"accepts":{},"written_utc":""}})",
                        version, scheme, accepts));
    }
    std::optional<Presence> granulon() const { return read_presence(docs(), "Granulon"); }
    // The plain files below the shared Inbox, sorted, as paths from there. Folders are not listed,
    // so one left empty does not show, and a missing Inbox gives an empty list.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(shared() / "Inbox", ec); !ec && it != fs::end(it); ++it)
            if (it->is_regular_file()) out.push_back(fs::relative(it->path(), shared() / "Inbox").string());
        std::ranges::sort(out);
        return out;
    }
    // Calls the work behind the command directly, with the opener and the clock replaced. The
    // presence is read anew for each send, so a test can change it in between. The opener always
    // reports success, and what was opened is judged from opened_.
    std::expected<SuggestionReceipt, std::string> send(const std::vector<std::string>& keys = {"grain_od", "max_pressure"}) {
        return send_to_granulon_blocking(design_, std::nullopt, shared() / "Inbox", keys, "why not", granulon(),
                                         [this](std::string_view link) -> std::expected<void, std::string> {
                                             opened_.emplace_back(link);
                                             return {};
                                         },
                                         // One second for every send: only the counter tells ids apart.
                                         []() -> std::uint64_t { return 1741356309'500'000'000ull; });
    }

    CaseDesign design_;
    std::vector<std::string> opened_;
};

TEST_F(Send, GranulonMustTakeSuggestions) {
    const std::string args = testing::design_args(design_, R"("loads":null,"keys":["grain_od"],"reason":"")");
    // The rows reach one answer in different ways: no presence file, nothing accepted, another
    // version, capitals, and a presence file whose own version is 1.0 instead of 1. What the
    // sibling accepts is therefore compared exactly, and a presence of unknown version counts as
    // none.
    for (const auto& [what, make] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"absent", [] {}},
             {"too old", [&] { presence("\"granulon\"", "[]"); }},
             {"version 2 only", [&] { presence("\"granulon\"", R"(["kestrelforge.case-suggestion/2"])"); }},
             {"in capitals", [&] { presence("\"granulon\"", R"(["KESTRELFORGE.CASE-SUGGESTION/1"])"); }},
             {"another presence version", [&] { presence("\"granulon\"", R"(["kestrelforge.case-suggestion/1"])", "1.0"); }},
         }) {
        SCOPED_TRACE(what);
        make();
        EXPECT_EQ(b_.call("send_to_granulon", args), std::unexpected(std::string(NO_SUGGESTIONS_TAKEN)));
        // Refused before anything is written: neither the suggestion nor its copy may be left
        // behind.
        EXPECT_TRUE(files().empty());
    }
    // Through the command: the answer's two keys, the files where they belong.
    presence("null");
    const Answer a = b_.call("send_to_granulon", args);
    ASSERT_TRUE(a) << a.error();
    auto tree = *json::parse(*a);
    const std::string id(tree.find("id")->as_string());
    // Without a scheme there is nothing to open. The send still succeeds and says so, and these
    // two members are the whole answer.
    EXPECT_EQ(*a, fmt::format(R"({{"id":"{}","opened":false}})", id));
    // One file for each side, under the same name: that name is how a copy and its later reply are
    // brought together.
    EXPECT_EQ(files(), (std::vector<std::string>{"Granulon/" + id + ".json", "Vessora/sent/" + id + ".json"}));
}

TEST_F(Send, FilesAndLink) {
    presence("\"granulon\"");
    auto sent = send();
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->opened);
    // The link is made of the scheme, a fixed word and the motor's id, not the id of the case or
    // of the suggestion.
    EXPECT_EQ(opened_, (std::vector<std::string>{"granulon://design/" + MOTOR_ID}));
    const fs::path copy = shared() / "Inbox" / "Vessora" / "sent" / (sent->id + ".json");
    const fs::path theirs = shared() / "Inbox" / "Granulon" / (sent->id + ".json");
    const std::string text = get(copy);
    // The copy and the suggestion must be the same bytes, so either one shows what was offered.
    EXPECT_EQ(get(theirs), text);
    // The record is written indented by two spaces and ends in exactly one line break. The case
    // comes first.
    EXPECT_TRUE(text.starts_with("{\n  \"case\": {\n"));
    EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
    // A second parser, independent of the program's own, has to accept the file.
    const auto tool = tools::run_tool("/usr/bin/python3", {"-m", "json.tool", theirs.string()});
    EXPECT_EQ(tool.status, 0) << tool.out;
    const json::Value record = *json::parse(text);
    EXPECT_EQ(text_at(&record, {"id"}), sent->id);

    // Two sends within one second: different ids.
    auto again = send();
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, sent->id);
    // The first twenty characters are the prefix, the time and the underscore. They agree because
    // the clock stands still, so the difference lies in the six digits at the end.
    EXPECT_EQ(again->id.substr(0, 20), "vks_20250307T140509_");
    EXPECT_EQ(sent->id.substr(0, 20), "vks_20250307T140509_");

    // A record that cannot be built writes nothing.
    fs::remove_all(shared() / "Inbox");
    // The record is built before any folder is made, so a refusal leaves even the Inbox absent.
    EXPECT_EQ(send({}), std::unexpected(std::string("Choose at least one value to offer.")));
    EXPECT_FALSE(fs::exists(shared() / "Inbox"));
}

// Only Granulon's own scheme opens; any other is said on standard error and
// the send stands.
TEST_F(Send, OtherSchemesDoNotOpen) {
    struct Case {
        std::string scheme;
        std::string said;  // on standard error
    };
    // A missing scheme is silent, while any other than the expected one is reported with its text.
    // The comparison heeds capitals, so the program's own name with a capital letter does not pass
    // either.
    const std::vector<Case> cases = {
        {"null", ""},
        {"\"Granulon\"", "Not opening Granulon: its link scheme \"Granulon\" is not granulon.\n"},
        {"\"file\"", "Not opening Granulon: its link scheme \"file\" is not granulon.\n"},
        {"\"HTTPS\"", "Not opening Granulon: its link scheme \"HTTPS\" is not granulon.\n"},
        {"\"" + std::string(33, 'g') + "\"",
         "Not opening Granulon: its link scheme \"" + std::string(33, 'g') + "\" is not granulon.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        // Clears the files of the row before, so that the count of two at the end belongs to this
        // send alone.
        fs::remove_all(shared());
        presence(c.scheme);
        ::testing::internal::CaptureStderr();
        auto sent = send();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_FALSE(sent->opened);
        EXPECT_EQ(files().size(), 2u);
    }
    // Checked once after all rows: the opener was not called for any of these schemes.
    EXPECT_TRUE(opened_.empty());
}

// Granulon's inbox cannot be written: the writer's sentence, and no copy
// left in `sent` to wait for an answer that cannot come.
TEST_F(Send, BlockedGranulonInboxLeavesNoCopy) {
    presence("\"granulon\"");
    // A plain file stands where the folder should be, so the suggestion has no place to go.
    put(shared() / "Inbox" / "Granulon", "a file in the way");
    auto sent = send();
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().find("Granulon"), std::string::npos) << sent.error();
    // The obstacle is the only file left. The copy must be gone as well, or the case would show a
    // suggestion as waiting that was never delivered.
    EXPECT_EQ(files(), (std::vector<std::string>{"Granulon"}));
    EXPECT_TRUE(opened_.empty());
}

// Every folder the commands file or write into, planted as a link to a folder
// outside the shared folder: each command that files or writes answers a
// sentence naming the folder, nothing lands outside and nothing moves.
TEST_F(Send, LinkedFoldersAreRefusedAndNothingLandsOutside) {
    const fs::path outside = dir_ / "outside";
    // Lists every name below a folder: folders and links as well as files. The iterator does not
    // step through links to folders, so the shared listing shows a planted link by name and leaves
    // what is behind it to the listing of the outside folder.
    const auto everything = [](const fs::path& top) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(top)) out.push_back(fs::relative(e.path(), top).string());
        std::ranges::sort(out);
        return out;
    };
    const auto refused = [](std::string_view place) {
        return fmt::format("{} in the shared folder is a symbolic link, and Vessora writes only into real folders there.",
                           place);
    };
    const std::string send_args = testing::design_args(design_, R"("loads":null,"keys":["grain_od"],"reason":"")");
    const std::string save_args = testing::design_args(design_, R"("loads":null,"asNew":false)");
    struct Case {
        std::string link;  // in the shared folder
        std::string command;
        std::string args;
        std::string error;
    };
    // Each link is tried with the commands whose way leads through it, at the last folder and at
    // the ones above. In the row where only sent is linked, the reply itself could have been
    // filed; the expected result is that it stays, so all folders are checked before the first
    // move.
    const std::vector<Case> cases = {
        {"Inbox/Vessora/done", "dismiss_case_request", id_args("id", REQUEST_ID), refused("Inbox/Vessora/done")},
        {"Inbox/Vessora/done", "archive_reply", id_args("id", "vks_a"), refused("Inbox/Vessora/done")},
        {"Inbox/Vessora/sent", "archive_reply", id_args("id", "vks_a"), refused("Inbox/Vessora/sent")},
        {"Inbox/Vessora/sent", "send_to_granulon", send_args, refused("Inbox/Vessora/sent")},
        {"Inbox/Granulon", "send_to_granulon", send_args, refused("Inbox/Granulon")},
        {"Inbox/Vessora", "dismiss_case_request", id_args("id", REQUEST_ID), refused("Inbox/Vessora")},
        {"Inbox/Vessora", "archive_reply", id_args("id", "vks_a"), refused("Inbox/Vessora")},
        {"Inbox/Vessora", "send_to_granulon", send_args, refused("Inbox/Vessora")},
        {"Inbox", "dismiss_case_request", id_args("id", REQUEST_ID), refused("Inbox")},
        {"Inbox", "send_to_granulon", send_args, refused("Inbox")},
        {"Cases", "save_case", save_args, refused("Cases")},
        {"Cases", "library_remove", id_args("file", CASE_ID + ".vcase"), "Could not remove it: " + refused("Cases")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " " + c.command);
        // Removing the shared folder removes the link and not what it points to, so the outside
        // folder has to be cleared on its own.
        fs::remove_all(shared());
        fs::remove_all(outside);
        fs::create_directories(outside);
        presence("null");
        fs::create_directories((shared() / c.link).parent_path());
        // The link goes in before the files are planted. Where a planted path runs through it, the
        // file lands outside, and the commands find real material there that they could have
        // moved.
        fs::create_directory_symlink(outside, shared() / c.link);
        // What the commands would move: a request, a reply with its copy, a case (some reached through the link).
        put(inbox() / (REQUEST_ID + ".json"), request_text());
        put(inbox() / "vks_a.json", reply_text("vks_a"));
        put(inbox() / "sent" / "vks_a.json", copy_text(R"("id":"vks_a",)"));
        linked_case(CASE_ID, MOTOR_ID, 1000);
        // Taken after the planting, so that the comparison covers just what the command did.
        const std::vector<std::string> before = everything(shared());
        const std::vector<std::string> outside_before = everything(outside);
        EXPECT_EQ(b_.call(c.command, c.args), std::unexpected(c.error));
        // Equality in both places, not mere presence: a lock, a temporary file or an index left on
        // either side would show as an extra name.
        EXPECT_EQ(everything(outside), outside_before);
        EXPECT_EQ(everything(shared()), before);
    }

    // The list goes on through a linked library, and writes no index there.
    fs::remove_all(shared());
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(shared());
    fs::create_directory_symlink(outside, shared() / "Cases");
    linked_case(CASE_ID, MOTOR_ID, 1000);
    EXPECT_EQ(b_.ok_tree("library_list").find("entries")->as_array().size(), 1u);
    // Reading through the link is allowed and the case is listed, but the index a listing
    // otherwise writes must not appear in the outside folder.
    EXPECT_EQ(everything(outside), std::vector<std::string>{CASE_ID + ".vcase"});

    // The presence file, written at start, likewise.
    fs::remove_all(shared() / "Apps");
    fs::create_directory_symlink(outside, shared() / "Apps");
    // The function that writes the presence file is called directly, since it runs at the
    // program's start and not as one of the commands tried here. It has to answer with the same
    // sentence and write nothing.
    EXPECT_EQ(write_presence_file(docs(), false, system_nanos), std::unexpected(refused("Apps")));
    EXPECT_EQ(everything(outside), std::vector<std::string>{CASE_ID + ".vcase"});
}

// Hostile files through the inbox commands: a line, a sentence or nothing,
// never a failed list or a hang.
TEST_F(Inbox, HostileFiles) {
    ::alarm(60);
    // One good text of each kind. The rows spoil all of them in the same way, so one table covers
    // requests, replies and copies.
    const std::string request = request_text("vkq_1_000001");
    const std::string reply = reply_text("vks_h");
    const std::string copy = copy_text(R"("id":"vks_h",)");
    // Inserts the member right after the opening brace, before the format, so a reader meets it
    // first.
    const auto first_member = [](std::string member) {
        return [member](const std::string& t) { return std::string(t).insert(1, member + ","); };
    };
    // Swaps the eleven characters of the first version member. A copy has no such member and comes
    // back unchanged, which matters for what is expected of it below.
    const auto version = [](std::string value) {
        return [value](const std::string& t) {
            std::string out = t;
            if (auto at = out.find("\"version\":1"); at != std::string::npos) out.replace(at, 11, "\"version\":" + value);
            return out;
        };
    };
    // The nesting row counts the object itself: 127 arrays inside it make 128 levels.
    const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> contents = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"not UTF-8", first_member("\"bad\":\"\xff\"")},
        {"byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"128 levels", first_member("\"deep\":" + std::string(127, '[') + std::string(127, ']'))},
        {"version 2", version("2")},
        {"version 1.0", version("1.0")},
        {"version \"1\"", version("\"1\"")},
    };
    // The dismissal comes last because it moves the request, and the lists before it must still
    // see it. Readable and unreadable replies are added up, so the count says how many files were
    // mentioned at all.
    const auto run_all = [&](std::string_view what) {
        SCOPED_TRACE(what);
        auto requests = b_.ok_tree("case_requests");
        auto replies = b_.ok_tree("granulon_replies");
        auto waiting = b_.ok_tree("sent_waiting", id_args("case", CASE_ID));
        const Answer dismissed = b_.call("dismiss_case_request", id_args("id", "vkq_1_000001"));
        return std::tuple(requests.as_array().size(), replies.find("replies")->as_array().size() +
                                                          replies.find("unreadable")->as_array().size(),
                          waiting.as_array().size(), dismissed);
    };
    for (const auto& [what, change] : contents) {
        fs::remove_all(shared());
        put(inbox() / "vkq_1_000001.json", change(request));
        put(inbox() / "vks_h.json", change(reply));
        put(inbox() / "sent" / "c.json", change(copy));
        const auto [requests, replies, waiting, dismissed] = run_all(what);
        // A request of a version it does not read is listed with its problem and filed all the same.
        const bool request_format = what.starts_with("version");
        // Only a file whose format can still be read is known to be a request. Otherwise it is
        // missing here and turns up among the unreadable replies.
        EXPECT_EQ(requests, request_format ? 1u : 0u) << what;
        // The reply, or its sentence and the request's (whose format cannot be told).
        EXPECT_EQ(replies, request_format ? 1u : 2u) << what;
        EXPECT_EQ(waiting, 0u) << what;   // answered, or not read
        // The same line decides the filing: a request of an unread version can be dismissed, but a
        // file that cannot be told to be a request is refused.
        EXPECT_EQ(dismissed.has_value(), request_format) << what;
    }
    // These rows vary the kind of file and not its text. Only the first needs the limit; the
    // others take the parameter so that all can be called alike.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&, std::size_t)>>> files = {
        {"over the limit",
         [](const fs::path& p, std::size_t limit) {
             TempFolder::put(p, "");
             fs::resize_file(p, limit + 1);
         }},
        {"pipe", [](const fs::path& p, std::size_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"dangling link", [](const fs::path& p, std::size_t) { fs::create_symlink(p.parent_path() / "gone", p); }},
        {"link loop", [](const fs::path& p, std::size_t) { fs::create_symlink(p, p); }},
    };
    for (const auto& [what, make] : files) {
        fs::remove_all(shared());
        fs::create_directories(inbox() / "sent");
        // Each file gets the limit of the reader meant for it, so the first row goes one byte over
        // in all three places.
        make(inbox() / "vkq_1_000001.json", REQUEST_FILE_LIMIT);
        make(inbox() / "r.json", REPLY_FILE_LIMIT);
        make(inbox() / "sent" / "c.json", REPLY_FILE_LIMIT);
        const auto [requests, replies, waiting, dismissed] = run_all(what);
        EXPECT_EQ(requests, 0u) << what;
        // A plain file that is too large is mentioned, both the request and the reply. Pipes and
        // links that lead nowhere are no files and are left out without a word.
        EXPECT_EQ(replies, what == "over the limit" ? 2u : 0u) << what;
        EXPECT_EQ(waiting, 0u) << what;
        // The two sentences keep the cases apart: a large file is there but cannot be told to be a
        // request, while the others are names without a file behind them.
        if (what == "over the limit") {
            EXPECT_EQ(dismissed, std::unexpected(std::string("vkq_1_000001.json is not a case request.")));
        } else {
            EXPECT_EQ(dismissed, std::unexpected(fmt::format("Could not file the request {}: it is no longer a file.",
                                                             (inbox() / "vkq_1_000001.json").string())))
                << what;
        }
    }
    ::alarm(0);
}

// ---------------------------------------------------------------- filing as a hostile folder would have it

// Files of one id side by side, names already taken in `done`, folders the
// user may not change, names that Linux allows, and a program killed while
// it sends: the content of every file of the shared folder is hashed before
// and after, so that nothing is lost, a filing is whole or absent, and every
// answer is null or one sentence.

const std::string S = "vks_20261216T100000_abcdef";  // a suggestion
const std::string R = "vkq_20261216T100000_abcdef";  // a request

// The motor's name serves as a mark. Requests of one id would otherwise be equal byte for byte,
// and the hashes could not show which of them went where.
std::string request_of(std::string_view id, std::string_view motor_name) {
    return request_text(id, fmt::format(R"("motor":{{"id":"{}","revision":4,"name":"{}"}})", MOTOR_ID, motor_name));
}
// Swaps the twenty characters of the reply's time for another stamp, so that two replies of one id
// differ. The text searched for must match the time in reply_text: if only one is changed, nothing
// is found and replace throws.
std::string reply_at(std::string_view id, std::string_view replied) {
    std::string text = reply_text(id);
    return text.replace(text.find("2026-02-01T00:00:00Z"), 20, replied);
}
// The text depends on nothing but the id, so a check can build it again and compare a file on disk
// with it byte for byte.
std::string copy_of(std::string_view id) { return copy_text(fmt::format(R"("id":"{}",)", id)); }

// Builds an object of strings in the order given. Keys and values both go through the JSON writer,
// so backslashes and control bytes in a file name reach the command as they are.
std::string args(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += ',';
        json::append_quoted(out, key);
        out += ':';
        json::append_quoted(out, value);
    }
    return out + "}";
}

// A call's answer as the handler gives it, run in place on this thread: no
// runtime, so that it can run in a child process too.
Answer run_in_place(const Services& services, std::string_view name, const std::string& arguments) {
    // A command has either a function that answers at once or one that prepares a job. In the
    // second case the preparation may itself refuse, and that refusal is the answer; otherwise the
    // job runs here, on the calling thread. The two texts before that point to a mistake in a test
    // row, not to an answer of the program.
    const Command* c = command_table().find(name);
    if (!c) return std::unexpected(std::string("no such command"));
    auto parsed = json::parse(arguments);
    if (!parsed) return std::unexpected(std::string("arguments are not JSON"));
    const Call call{c->name, std::move(*parsed), services, 0};
    if (c->run) return c->run(call);
    auto job = c->start(call);
    if (!job) return std::unexpected(std::move(job.error()));
    return (*job)();
}

// One sentence for the user: one line, not the runtime's text of a failure.
bool is_sentence(std::string_view s) {
    // Also refuses an empty text, so an error without words does not pass.
    return !s.empty() && s.find('\n') == std::string_view::npos && !s.starts_with("task ") &&
           s.find("panicked") == std::string_view::npos;
}

// One row: files planted (and modes set), the page's calls in order, their
// answers, and where content went (new place ← old place, under the shared
// folder); every other file stays as it was.
struct Row {
    std::string what;
    // Gets the inbox, which already exists, and writes the files afresh. It is run twice per row
    // and must produce the same bytes each time, since the hashes of the first run are compared
    // with the files of the second.
    std::function<void(const fs::path& inbox)> plant;
    std::vector<std::pair<std::string, std::string>> calls;  // command, arguments
    // One answer per call and in the same order.
    std::vector<Answer> answers;
    std::vector<std::pair<std::string, std::string>> moved;
    bool bound_by_modes = false;  // must run as a user the folders' modes bind
};

TEST_F(Inbox, NothingIsLostAndAFilingIsWholeOrAbsent) {
    const std::string V = "Inbox/Vessora/";
    const std::string in = inbox().string() + "/";
    // Two wordings of one refusal: the first ends the sentence about a file that could not be
    // moved, and the second belongs to a folder that could not be opened.
    const std::string denied = "Permission denied (os error 13)";
    const std::string not_opened = fmt::format("Could not open {}: Permission denied", inbox().string());
    // With an empty file the call carries the id alone, so the command looks for the file named by
    // it. Both ways are tried in the rows.
    const auto archive = [](std::string_view file) {
        return std::pair{std::string("archive_reply"), file.empty() ? args({{"id", S}}) : args({{"id", S}, {"file", file}})};
    };
    const auto dismiss = [](std::string_view file) {
        return std::pair{std::string("dismiss_case_request"),
                         file.empty() ? args({{"id", R}}) : args({{"id", R}, {"file", file}})};
    };
    const auto reply_and_copy = [](const fs::path& box) {
        put(box / (S + ".json"), reply_text(S));
        put(box / "sent" / (S + ".json"), copy_of(S));
    };
    // Reading and entering stay allowed, while adding, renaming and removing names do not. The
    // files can therefore be read, but not filed.
    const auto read_only = [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); };
    // In the first row the copy goes with the reply filed first, and the second gets only a
    // number. Where done already holds names, reply and copy take the same number, so the pair
    // stays recognisable. With sent read-only nothing is moved, not even the reply, which could
    // have been. The rows that need bound rights stand at the end, because a skip leaves the whole
    // test.
    const std::vector<Row> rows = {
        {"a reply and its conflict copy, filed row by row",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (S + " (conflicted copy).json"), reply_at(S, "2026-12-16T12:00:00Z"));
         },
         {archive(S + ".json"), archive(S + " (conflicted copy).json")},
         {"null", "null"},
         {{V + "done/" + S + ".json", V + S + ".json"},
          {V + "done/" + S + ".sent.json", V + "sent/" + S + ".json"},
          {V + "done/" + S + ".2.json", V + S + " (conflicted copy).json"}}},
        {"three requests of one id",
         [&](const fs::path& box) {
             put(box / (R + ".json"), request_of(R, "Alpha"));
             put(box / (R + " (1).json"), request_of(R, "STRAY-A"));
             put(box / "stray.json", request_of(R, "STRAY-B"));
         },
         {dismiss(R + ".json"), dismiss(R + " (1).json"), dismiss("stray.json")},
         {"null", "null", "null"},
         {{V + "done/" + R + ".request.json", V + R + ".json"},
          {V + "done/" + R + ".2.request.json", V + R + " (1).json"},
          {V + "done/" + R + ".3.request.json", V + "stray.json"}}},
        {"names taken in done by earlier filings",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (R + ".json"), request_of(R, "Alpha"));
             put(box / "done" / (S + ".json"), reply_at(S, "2026-01-01T00:00:00Z"));
             put(box / "done" / (S + ".sent.json"), copy_of(S) + " ");
             put(box / "done" / (R + ".request.json"), request_of(R, "Older"));
         },
         {archive(""), dismiss("")},
         {"null", "null"},
         {{V + "done/" + S + ".2.json", V + S + ".json"},
          {V + "done/" + S + ".2.sent.json", V + "sent/" + S + ".json"},
          {V + "done/" + R + ".2.request.json", V + R + ".json"}}},
        {"sent read-only",
         [&](const fs::path& box) {
             reply_and_copy(box);
             read_only(box / "sent");
         },
         {archive(S + ".json"), {"sent_waiting", args({{"case", CASE_ID}})}},
         {std::unexpected(fmt::format("Could not file {}sent/{}.json: {}", in, S, denied)), "[]"},
         {},
         true},
        {"done read-only",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (R + ".json"), request_of(R, "Alpha"));
             fs::create_directories(box / "done");
             read_only(box / "done");
         },
         {archive(S + ".json"), dismiss("")},
         {std::unexpected(fmt::format("Could not file {}{}.json: {}", in, S, denied)),
          std::unexpected(fmt::format("Could not file the request {}{}.json: {}", in, R, denied))},
         {},
         true},
        {"the inbox read-only",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (R + ".json"), request_of(R, "Alpha"));
             fs::create_directories(box / "done");
             read_only(box);
         },
         {archive(S + ".json"), dismiss(R + ".json")},
         {std::unexpected(fmt::format("Could not file {}{}.json: {}", in, S, denied)),
          std::unexpected(fmt::format("Could not file the request {}{}.json: {}", in, R, denied))},
         {},
         true},
        {"Inbox/Vessora unreadable",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (R + ".json"), request_of(R, "Alpha"));
             fs::permissions(box, fs::perms::none);
         },
         {archive(S + ".json"), archive(""), dismiss(""), dismiss(R + ".json"), {"sent_waiting", args({{"case", CASE_ID}})}},
         {std::unexpected(not_opened), std::unexpected(not_opened), std::unexpected(not_opened),
          std::unexpected(not_opened), "[]"},
         {},
         true},
        {"Inbox unreadable",
         [&](const fs::path& box) {
             reply_and_copy(box);
             put(box / (R + ".json"), request_of(R, "Alpha"));
             fs::permissions(box.parent_path(), fs::perms::none);
         },
         {archive(S + ".json"), dismiss("")},
         {std::unexpected(fmt::format("Could not open {}: Permission denied", (shared() / "Inbox").string())),
          std::unexpected(fmt::format("Could not open {}: Permission denied", (shared() / "Inbox").string()))},
         {},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Hashed with every folder open, then planted afresh with its modes.
        const auto plant = [&] {
            // The modes of the row before would keep a user other than root from clearing the
            // folder.
            unlock();
            fs::remove_all(shared());
            fs::create_directories(inbox());
            row.plant(inbox());
        };
        // Planted twice: first to take the hashes with every folder opened up, then again to bring
        // back the modes that opening took away.
        plant();
        unlock();
        const auto before = contents();
        plant();

        std::vector<Answer> answers;
        if (row.bound_by_modes) {
            // The command and its arguments are copied into each closure, because the names of the
            // loop are gone by the time the calls are made.
            std::vector<std::function<Answer()>> calls;
            for (const auto& [command, arguments] : row.calls)
                calls.push_back([&, command, arguments] { return run_in_place(b_.services(), command, arguments); });
            auto got = as_bound_user(calls);
            if (!got) GTEST_SKIP() << "No user whom the folders' modes bind could be had (root, and nobody unavailable).";
            answers = std::move(*got);
        } else {
            // These rows go through the dispatcher as a page's calls do; the bound ones run in
            // place, since a forked child has no runtime.
            for (const auto& [command, arguments] : row.calls) answers.push_back(b_.call(command, arguments));
        }
        EXPECT_EQ(answers, row.answers);
        for (const Answer& a : answers) {
            if (!a) {
                EXPECT_TRUE(is_sentence(a.error())) << a.error();
            }
        }
        // What a locked folder holds would be missing from the hashes and look like a loss.
        unlock();
        // The expected state is the old one with the listed moves applied. Comparing it whole
        // catches a lost file, a changed one, a leftover temporary and a move that was not listed.
        auto want = before;
        for (const auto& [to, from] : row.moved) {
            ASSERT_TRUE(want.contains(from)) << from;
            want[to] = before.at(from);
            want.erase(from);
        }
        EXPECT_EQ(contents(), want);
    }
}

// A copy that cannot be written in `sent` sends nothing to Granulon.
TEST_F(Inbox, ACopyThatCannotBeWrittenSendsNothing) {
    fs::create_directories(inbox() / "sent");
    fs::create_directories(shared() / "Inbox" / "Granulon");
    // Only the copy's folder is closed; the sibling's inbox could still be written. If the
    // suggestion were delivered without its copy, it would be found there at the end.
    fs::permissions(inbox() / "sent", fs::perms(0555));
    // The writer is called directly and not through the command, so no presence file is needed.
    // Success is turned into "null" to fit the form of an answer, and the check below would then
    // fail.
    const auto got = as_bound_user({[&]() -> Answer {
        auto posted = post_suggestion(shared() / "Inbox", S, copy_of(S));
        if (!posted) return std::unexpected(std::move(posted.error()));
        return "null";
    }});
    if (!got) GTEST_SKIP() << "No user whom the folders' modes bind could be had (root, and nobody unavailable).";
    unlock();
    // The sentence names the file that could not be made: the copy's temporary.
    ASSERT_EQ(got->size(), 1u);
    ASSERT_FALSE((*got)[0]);
    const std::string& why = (*got)[0].error();
    // The middle of the temporary name is not fixed here, because the process that writes it
    // chooses it. Only the target before it and the writer's tag after it are compared.
    EXPECT_TRUE(why.starts_with(fmt::format("Could not write {}.", (inbox() / "sent" / (S + ".json")).string())) &&
                why.ends_with(fmt::format(".vessora-{}.tmp: Permission denied", writer_tag())))
        << why;
    // Neither side holds a file, not even a temporary one.
    EXPECT_TRUE(contents().empty());
}

// Names that Linux allows: one with ":" or "\" lists as a row whose action
// works; one with a control byte lists as unreadable, with the sentence, and
// no row of it is offered.
TEST_F(Inbox, NamesLinuxAllows) {
    // Their position matters: the usable names come first, and the index of each name goes into
    // the ids below.
    const std::vector<std::string> usable = {"10:00:00", "back\\slash"};
    const std::vector<std::string> refused = {"tab\there", "line\nbreak", "del\x7f"};
    auto design = template_design("29mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    std::vector<std::string> names = usable;
    names.insert(names.end(), refused.begin(), refused.end());
    const fs::path cases = shared() / "Cases";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        // The index fills the last of six digits, so the id keeps its form for at most ten names.
        const std::string rid = fmt::format("vkq_1_00000{}", i), sid = fmt::format("vks_{}", i);
        put(inbox() / ("request " + n + ".json"), request_of(rid, "M-" + std::to_string(i)));
        put(inbox() / ("reply " + n + ".json"), reply_text(sid));
        put(inbox() / "sent" / (sid + ".json"), copy_of(sid));
        // The index is padded to 24 hexadecimal digits, which gives each case an id of its own in
        // the accepted form.
        design->id = fmt::format("vsc_{:024x}", i);
        put(cases / ("case " + n + ".vcase"), *case_file_text(*design, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00"));
        put(shared() / "Motors" / ("motor " + n + ".gmd"),
            R"({"format":"kestrelforge.granulon.design","version":1,"motor":{"grains":[]}})");
    }
    const std::string sentence(NAME_HAS_CONTROL);
    // Recognises a file by the odd part of its name, whatever word was put before it.
    const auto is_refused = [&](std::string_view file) {
        return std::ranges::any_of(refused, [&](const std::string& n) { return file.find(n) != std::string_view::npos; });
    };
    const auto before = contents();

    // Requests: the usable ones dismissed by their rows, the others shown with the sentence and no id.
    std::vector<std::pair<std::string, std::string>> moved;
    const json::Value requests = b_.ok_tree("case_requests");
    // The list was taken before the loop, so filing a request does not disturb the rows still to
    // come.
    for (const json::Value& e : requests.as_array()) {
        const std::string file(e.find("file")->as_string());
        SCOPED_TRACE(file);
        if (is_refused(file)) {
            EXPECT_EQ(e.find("id")->as_string(), "");
            EXPECT_EQ(e.find("problem")->as_string(), sentence);
            continue;
        }
        const std::string id(e.find("id")->as_string());
        // The id and the file are passed back just as the list gave them. A name that did not
        // survive the way out and back would be answered without anything moving, and the
        // comparison at the end would show it.
        EXPECT_EQ(b_.call("dismiss_case_request", args({{"id", id}, {"file", file}})), "null");
        moved.emplace_back("Inbox/Vessora/done/" + id + ".request.json", "Inbox/Vessora/" + file);
    }
    // Makes sure that the loop met the usable names at all; an empty list would otherwise pass.
    EXPECT_EQ(moved.size(), usable.size());
    // Replies, library cases and Granulon's designs: a row each usable name, a line each other.
    struct List {
        std::string command, rows;
    };
    for (const List& l : {List{"granulon_replies", "replies"}, List{"library_list", "entries"}, List{"granulon_motors", "entries"}}) {
        SCOPED_TRACE(l.command);
        const json::Value answer = b_.ok_tree(l.command);
        std::size_t offered = 0;
        for (const json::Value& e : answer.find(l.rows)->as_array()) {
            const std::string file(e.find("file")->as_string());
            SCOPED_TRACE(file);
            EXPECT_FALSE(is_refused(file));
            ++offered;
            // Each kind of row is put to use, not only counted: a reply is filed together with its
            // copy, and a case is opened by the path the list gave.
            if (l.command == "granulon_replies") {
                const std::string id(e.find("reply")->find("id")->as_string());
                EXPECT_EQ(b_.call("archive_reply", args({{"id", id}, {"file", file}})), "null");
                moved.emplace_back("Inbox/Vessora/done/" + id + ".json", "Inbox/Vessora/" + file);
                moved.emplace_back("Inbox/Vessora/done/" + id + ".sent.json", "Inbox/Vessora/sent/" + id + ".json");
            } else if (l.command == "library_list") {
                EXPECT_TRUE(b_.call("open_case", args({{"path", e.find("path")->as_string()}})));
            }
        }
        std::size_t lines = 0;
        for (const json::Value& u : answer.find("unreadable")->as_array()) {
            // Files may be listed as unreadable for other reasons than their name. Only those with
            // a refused name are counted and held to the sentence.
            if (!is_refused(u.find("file")->as_string())) continue;
            EXPECT_EQ(u.find("problem")->as_string(), sentence);
            ++lines;
        }
        // The number of offered rows is not checked for the motors: the designs planted for them
        // have no grains.
        if (l.command != "granulon_motors") {
            EXPECT_EQ(offered, usable.size());
        }
        EXPECT_EQ(lines, refused.size());
    }
    // A Granulon design by a name with ":" is fitted (and its grains found wanting), not refused by its name.
    const std::string fit = testing::design_args(*design, R"("file":"motor 10:00:00.gmd","spacer":0)");
    // A complaint about the grains can only come after the file was found and read, which is the
    // point here.
    EXPECT_EQ(b_.call("fit_case", fit), std::unexpected(std::string("The design's grains have no size.")));
    auto want = before;
    // The listing may write an index of its own, so that one file is left out on both sides of the
    // comparison.
    want.erase("Cases/index.json");
    for (const auto& [to, from] : moved) {
        ASSERT_TRUE(want.contains(from)) << from;
        want[to] = before.at(from);
        want.erase(from);
    }
    auto after = contents();
    after.erase("Cases/index.json");  // written by the library's listing
    EXPECT_EQ(after, want);
}

// Killed at any moment while it sends, the program never leaves a copy in
// `sent` waiting for a reply to a suggestion that Granulon's inbox does not
// hold, nor a file torn; the next write clears what the killed ones left.
TEST_F(Inbox, KilledWhileSendingLeavesNoCopyWaitingInVain) {
    const fs::path root = shared() / "Inbox";
    const fs::path theirs = root / "Granulon";
    // A fixed seed gives the same series of delays in every run. The moment of the kill still
    // varies with the scheduling of the two processes.
    std::mt19937 random(84);
    for (int run = 0; run < 200; ++run) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);  // never kill(-1)
        if (child == 0) {
            ::close(ready[0]);
            // The child sends without end and never returns into the test framework; only the
            // signal stops it. Each id is made of the run and a count, so no two sends share a
            // file.
            for (int n = 0;; ++n) {
                const std::string id = fmt::format("vks_{:03}_{:06}", run, n);
                (void)post_suggestion(root, id, copy_of(id));
                // Tells the parent that one send is complete. From then on the kill can fall at
                // any point of a later send.
                if (n == 0) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        // Waits between 0 and 2,999 microseconds, so over the 200 runs the kills spread over the
        // different steps of a send.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    const auto waiting = sent_waiting(inbox(), CASE_ID);
    // Each run finished at least its first send before it was killed, so at least 200 copies must
    // be waiting. This also keeps the loop below from passing on an empty list.
    EXPECT_GE(waiting.size(), 200u);
    // For every copy that waits, the suggestion must stand in the sibling's inbox, whole and
    // equal. A copy named too early would fail at the first of the two checks.
    for (const SentEntry& e : waiting) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(get(theirs / (e.id + ".json")), copy_of(e.id));
        EXPECT_EQ(get(inbox() / "sent" / (e.id + ".json")), copy_of(e.id));
    }
    // Looks at every finished file and not just at the waiting ones: a suggestion without a copy
    // is allowed, but a torn file is not. The id is the name without the five characters of its
    // ending.
    for (const fs::path& folder : {theirs, inbox() / "sent"}) {
        for (const ListedFile& f : list_files_with_extension(folder, "json"))
            EXPECT_EQ(get(f.path), copy_of(f.name.substr(0, f.name.size() - 5))) << f.path;
    }
    // This process's next send clears the temporary files the killed ones left.
    ASSERT_TRUE(post_suggestion(root, S, copy_of(S)));
    // After one more send only finished names may remain, so temporary files of processes that are
    // gone must have been cleared.
    for (const fs::path& folder : {theirs, inbox() / "sent"}) {
        for (const std::string& name : names(folder)) EXPECT_TRUE(name.ends_with(".json")) << name;
    }
}

// Each file is read once per listing of the replies, however many replies
// name the same case or the same suggestion.
TEST_F(Inbox, EachFileIsReadOncePerListingOfTheReplies) {
    // As in the test with the planted ids, this branch is the second run under strace: it lists
    // the replies once and checks the count, so that the trace holds one listing and nothing of
    // the planting.
    if (const char* traced = std::getenv("VESSORA_TRACED_SHARED")) {
        const fs::path folder = traced;
        const CaseReplies r = read_case_replies(folder / "Inbox" / "Vessora", folder / "Cases");
        EXPECT_EQ(r.replies.size(), 40u);
        return;
    }
    auto design = template_design("29mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    design->id = CASE_ID;
    design->revision = 4;
    put(shared() / "Cases" / (CASE_ID + ".vcase"),
        *case_file_text(*design, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00"));
    // All forty replies name the same case, and the first twenty also share one suggestion.
    // Reading without remembering would open the case file forty times and that copy twenty times.
    for (int i = 0; i < 40; ++i) {
        // Half of them answer one suggestion.
        const std::string id = i < 20 ? S : fmt::format("vks_{}", i);
        put(inbox() / fmt::format("reply {}.json", i), reply_text(id));
        put(inbox() / "sent" / (id + ".json"), copy_of(id));
    }
    const fs::path log = dir_ / "trace.log";
    ::setenv("VESSORA_TRACED_SHARED", shared().c_str(), 1);
    // Only the calls that open files are traced, since looking at a file's status is not reading
    // it. The filter must match this test's name, as above.
    const auto r = tools::run_tool("strace", {"-f", "-e", "trace=open,openat", "-o", log.string(),
                                              fs::read_symlink("/proc/self/exe").string(),
                                              "--gtest_filter=Inbox.EachFileIsReadOncePerListingOfTheReplies"});
    ::unsetenv("VESSORA_TRACED_SHARED");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string calls = get(log);
    // Counts the openings of paths that end in the given text. The closing quotation mark belongs
    // to the search, so a temporary file that merely begins with the name is not counted.
    const auto opens = [&](const std::string& tail) {
        std::size_t n = 0;
        for (auto at = calls.find(tail + "\""); at != std::string::npos; at = calls.find(tail + "\"", at + 1)) ++n;
        return n;
    };
    // Exactly one opening in each case: more would mean a file read again, and none would mean
    // that the trace or the listing missed it. The last two are files that only one reply needs,
    // for comparison.
    EXPECT_EQ(opens("/Cases/" + CASE_ID + ".vcase"), 1u);
    EXPECT_EQ(opens("/sent/" + S + ".json"), 1u);
    EXPECT_EQ(opens("/sent/vks_39.json"), 1u);
    EXPECT_EQ(opens("/reply 0.json"), 1u);
}

}  // namespace
}  // namespace vessora::app
