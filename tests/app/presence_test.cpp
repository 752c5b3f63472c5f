/*
 * Covers the small JSON records by which the apps under one Documents folder tell each other what
 * they are and accept. Tests put files into a temporary Apps folder, read them back with
 * read_presence, and check the flags and the answer that peers_answer builds from them. The same
 * answer is then asked for through the backend's "peers" command. The last tests write Vessora's
 * own record and look at what lands on disk, or on stderr when it cannot be written.
 */
#include "app/presence.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/folders.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;

// 2025-03-07T14:05:09Z
std::uint64_t fixed_clock() { return 1741356309ull * 1'000'000'000ull; }

// Each test gets a temporary folder of its own. docs() and apps() only name paths in it and create
// nothing, so a test can begin on a machine without either folder.
class PresenceFiles : public TempFolder {
protected:
    fs::path docs() const { return dir_ / "Documents"; }
    fs::path apps() const { return docs() / "Kestrel Forge" / "Apps"; }
    // The `peers` entry of Granulon's record as the answer writes it.
    std::string granulon_entry() const {
        // write_presence_json appends a key and its value to text already begun, hence the opening
        // brace here. Cutting the 12 characters of {"granulon": leaves the value alone, which is
        // "null" when there is no record.
        std::string out = "{";
        write_presence_json(out, "granulon", read_presence(docs(), "Granulon"));
        return out.substr(std::string_view("{\"granulon\":").size());
    }
};

// The four members a record cannot do without, with no braces, so that cases can append more
// before object() closes them.
constexpr std::string_view HEAD = R"("format":"kestrelforge.app","version":1,"app":"Granulon","app_version":"0.23.0")";

// In the format string a doubled brace is a literal one, so the members come out between a single
// pair.
std::string object(std::string_view members) { return fmt::format("{{{}}}", members); }

TEST_F(PresenceFiles, WhatIsReadAndWhatGivesNone) {
    using Make = std::function<void(const fs::path&)>;
    // The text is captured by value because the function made here runs later, in the loop, when
    // the argument is gone.
    const auto text = [](std::string t) -> Make { return [t](const fs::path& p) { put(p, t); }; };
    struct Case {
        const char* name;
        Make make;
        std::string want;  // the answer's entry
    };
    const std::string h(HEAD);
    // A record that is read comes out in one fixed form: known members in a set order, absent ones
    // filled in as null, [] or "", then its own members in key order, where "App" would sort
    // before "alpha". Anything else gives null as a whole. Absent and null differ:
    // deep_link_scheme may be null, while accepts and written_utc may not. The version must be the
    // integer 1, so 1.0 is refused. The pipe has no writer, so a plain blocking open would hang
    // the test.
    const std::vector<Case> cases = {
        {"only the required members, and a scheme",
         text(object(h + R"(,"deep_link_scheme":"granulon")")),
         object(h + R"(,"deep_link_scheme":"granulon","accepts":[],"written_utc":"")")},
        {"every member in another layout and order, two of its own against key order",
         text("{ \"zeta\" : [1,{\"b\":null}], \"written_utc\":\"2025-01-02T03:04:05Z\",\n \"alpha\": 2.5, "
              "\"accepts\":[\"a/1\",\"b/2\"], \"deep_link_scheme\":null, " + h + "}"),
         object(h + R"(,"deep_link_scheme":null,"accepts":["a/1","b/2"],"written_utc":"2025-01-02T03:04:05Z",)"
                    R"("alpha":2.5,"zeta":[1,{"b":null}])")},
        {"a key differing only in case is one of its own",
         text(object(h + R"(,"App":5)")),
         object(h + R"(,"deep_link_scheme":null,"accepts":[],"written_utc":"","App":5)")},
        {"no file", [](const fs::path&) {}, "null"},
        {"version 2", text(R"({"format":"kestrelforge.app","version":2,"app":"G","app_version":"1"})"), "null"},
        {"version 1.0", text(R"({"format":"kestrelforge.app","version":1.0,"app":"G","app_version":"1"})"), "null"},
        {"version \"1\"", text(R"({"format":"kestrelforge.app","version":"1","app":"G","app_version":"1"})"), "null"},
        {"version 0", text(R"({"format":"kestrelforge.app","version":0,"app":"G","app_version":"1"})"), "null"},
        {"version -1", text(R"({"format":"kestrelforge.app","version":-1,"app":"G","app_version":"1"})"), "null"},
        {"no version", text(R"({"format":"kestrelforge.app","app":"G","app_version":"1"})"), "null"},
        {"format in other letter case",
         text(R"({"format":"KestrelForge.app","version":1,"app":"G","app_version":"1"})"), "null"},
        {"no format", text(R"({"version":1,"app":"G","app_version":"1"})"), "null"},
        {"format null", text(R"({"format":null,"version":1,"app":"G","app_version":"1"})"), "null"},
        {"no app_version", text(R"({"format":"kestrelforge.app","version":1,"app":"G"})"), "null"},
        {"app 5", text(R"({"format":"kestrelforge.app","version":1,"app":5,"app_version":"1"})"), "null"},
        {"deep_link_scheme 5", text(object(h + R"(,"deep_link_scheme":5)")), "null"},
        {"accepts null", text(object(h + R"(,"accepts":null)")), "null"},
        {"accepts with a number", text(object(h + R"(,"accepts":["a/1",1])")), "null"},
        {"written_utc null", text(object(h + R"(,"written_utc":null)")), "null"},
        {"a list", text("[" + object(h) + "]"), "null"},
        {"not JSON", text(object(h) + ","), "null"},
        {"not UTF-8", text(object(h + ",\"x\":\"\xff\"")), "null"},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "null"},
        {"2 MiB", text(object(h + fmt::format(",\"pad\":\"{}\"", std::string(2 << 20, 'x')))), "null"},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.json", p); }, "null"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "null"},
    };
    fs::create_directories(apps());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = apps() / "Granulon.json";
        // The case before may have left a pipe, a link or a folder under this name, and making the
        // next one would fail on it. remove_all takes away a link itself and not its target.
        fs::remove_all(file);
        c.make(file);
        EXPECT_EQ(granulon_entry(), c.want);
    }
}

TEST_F(PresenceFiles, PeersFlags) {
    const std::string h(HEAD);
    struct Case {
        std::string members;
        bool takes, links;
    };
    // The format may stand anywhere in the list but must match in full: "/10" merely begins like
    // "/1", and a trailing space or another letter case is a miss. For the link, of these schemes
    // only "granulon" counts.
    const std::vector<Case> cases = {
        {R"(,"accepts":["x/1","kestrelforge.case-suggestion/1"],"deep_link_scheme":"granulon")", true, true},
        {R"(,"accepts":["kestrelforge.case-suggestion/2"],"deep_link_scheme":"Granulon")", false, false},
        {R"(,"accepts":["kestrelforge.case-suggestion/1 "],"deep_link_scheme":"file")", false, false},
        {R"(,"accepts":["Kestrelforge.case-suggestion/1"],"deep_link_scheme":"https")", false, false},
        {R"(,"accepts":["kestrelforge.case-suggestion/10"],"deep_link_scheme":"granulonx")", false, false},
        {R"(,"deep_link_scheme":")" + std::string(32, 'g') + "\"", false, false},
        {R"(,"deep_link_scheme":null)", false, false},
        {"", false, false},
    };
    fs::create_directories(apps());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        put(apps() / "Granulon.json", object(h + c.members));
        const auto g = read_presence(docs(), "Granulon");
        // A value that sets neither flag still leaves a readable record; the flags judge it, not
        // the reader.
        ASSERT_TRUE(g);
        EXPECT_EQ(takes_cases(g), c.takes);
        EXPECT_EQ(opens_by_link(g), c.links);
    }
    // An app with no record gets false for both, so callers need not test for one first.
    EXPECT_FALSE(takes_cases(std::nullopt));
    EXPECT_FALSE(opens_by_link(std::nullopt));
}

TEST_F(PresenceFiles, PeersAnswer) {
    // Holds either the folder's path or the sentence saying why there is none; peers_answer passes
    // that sentence on as its own error.
    const auto shared = shared_folder(docs());
    // No Apps folder: three nulls, the shared folder's path all the same.
    EXPECT_EQ(peers_answer(std::nullopt, std::nullopt, std::nullopt, shared),
              fmt::format(R"({{"granulon":null,"quellbank":null,"calorin":null,"granulon_takes_cases":false,)"
                          R"("granulon_links":false,"shared_folder":"{}/Documents/Kestrel Forge"}})",
                          dir_.string()));

    put(apps() / "Granulon.json",
        object(std::string(HEAD) + R"(,"deep_link_scheme":"granulon","accepts":["kestrelforge.case-suggestion/1"])"));
    put(apps() / "Quellbank.json", R"({"format":"kestrelforge.app","version":1,"app":"Quellbank","app_version":"2"})");
    const auto answer = peers_answer(read_presence(docs(), "Granulon"), read_presence(docs(), "Quellbank"),
                                     read_presence(docs(), "Calorin"), shared);
    const auto v = json::parse(answer.value());
    ASSERT_TRUE(v);
    // Written again from the parsed value, the keys come out sorted, unlike in the answer itself,
    // where format stands first. The absent members are filled in here too.
    EXPECT_EQ(json::write_compact(*v->find("quellbank")),
              R"({"accepts":[],"app":"Quellbank","app_version":"2","deep_link_scheme":null,)"
              R"("format":"kestrelforge.app","version":1,"written_utc":""})");
    EXPECT_TRUE(v->find("calorin")->is_null());
    EXPECT_TRUE(v->find("granulon_takes_cases")->as_bool());
    EXPECT_TRUE(v->find("granulon_links")->as_bool());

    // Without a Documents folder every read is none and the answer the sentence.
    EXPECT_EQ(read_presence(std::nullopt, "Granulon"), std::nullopt);
    EXPECT_EQ(peers_answer(std::nullopt, std::nullopt, std::nullopt, shared_folder(std::nullopt)).error(),
              "Could not find the Documents folder.");
}

// The command reads the files again on every call.
TEST_F(PresenceFiles, PeersCommand) {
    testing::TestBackend b;
    b.documents = docs();
    // A lambda, so that the files are read afresh at each comparison and not once before Calorin's
    // file exists.
    const auto expected = [&] {
        return peers_answer(read_presence(docs(), "Granulon"), read_presence(docs(), "Quellbank"),
                            read_presence(docs(), "Calorin"), shared_folder(docs()));
    };
    // The command takes no arguments, and "null" in their place is accepted. At this point no app
    // has a record.
    EXPECT_EQ(b.call("peers", "null"), expected());
    put(apps() / "Calorin.json", R"({"format":"kestrelforge.app","version":1,"app":"Calorin","app_version":"1.0"})");
    const auto answer = b.call("peers");
    EXPECT_EQ(answer, expected());
    // Equality alone would also hold if neither side had noticed the new file; this shows that the
    // second call did.
    EXPECT_NE(answer.value().find(R"("calorin":{"format")"), std::string::npos);
}

TEST_F(PresenceFiles, VessorasOwnFile) {
    // A fresh machine: the shared folder and Apps are made.
    ASSERT_TRUE(write_presence_file(docs(), true, fixed_clock));
    const std::string text = get(apps() / "Vessora.json");
    // The whole text is compared, so the member order, the two-space indent and the final newline
    // are all fixed. The clock counts nanoseconds, and the time is written to the second.
    EXPECT_EQ(text, R"({
  "format": "kestrelforge.app",
  "version": 1,
  "app": "Vessora",
  "app_version": "0.25.0",
  "deep_link_scheme": "vessora",
  "accepts": [
    "kestrelforge.case-reply/1",
    "kestrelforge.case-loads/1",
    "kestrelforge.case-request/1",
    "kestrelforge.granulon.design/1",
    "kestrelforge.motor-index/1",
    "kestrelforge.vessora.design/1",
    "kestrelforge.erosive/2"
  ],
  "written_utc": "2025-03-07T14:05:09Z"
}
)");
    // What is written must pass this program's own reader and come back equal to the record it was
    // made from, the time included, which is why both use the fixed clock.
    EXPECT_EQ(read_presence(docs(), "Vessora"), own_presence(true, fixed_clock));
    // A second parser, independent of the json code under test; it exits with 0 only for valid
    // JSON.
    EXPECT_EQ(tools::run_tool("/usr/bin/python3", {"-m", "json.tool", (apps() / "Vessora.json").string()}).status, 0);

    // Not registered here: null, and the file is replaced whole.
    write_presence(docs(), false, fixed_clock);
    const auto again = read_presence(docs(), "Vessora");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->deep_link_scheme, std::nullopt);
    // The record must be the only entry in the folder: replacing it may leave no helper file
    // behind.
    EXPECT_EQ(names(apps()), std::vector<std::string>{"Vessora.json"});
}

// write_presence reports a failure on stderr and returns normally, while write_presence_file gives
// its caller a result to test.
TEST_F(PresenceFiles, AFailureIsOneWarningLine) {
    const auto warning = [](const std::optional<fs::path>& documents) {
        ::testing::internal::CaptureStderr();
        // The capture must be ended by the call below before another can start, so each use of
        // this lambda is one complete pair.
        write_presence(documents, true, fixed_clock);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(warning(std::nullopt), "Could not write the presence file: Could not find the Documents folder.\n");

    // A plain file in the folder's place makes creating the folder fail whatever the user's rights
    // are.
    put(docs() / "Kestrel Forge", "a file where the shared folder goes");
    const std::string w = warning(docs());
    // Only the start is fixed, since what follows depends on which step failed and on the system's
    // own wording.
    EXPECT_TRUE(w.starts_with("Could not write the presence file: Could not ")) << w;
    EXPECT_EQ(std::ranges::count(w, '\n'), 1) << w;
    EXPECT_TRUE(w.ends_with("\n"));
}

}  // namespace
}  // namespace vessora::app
