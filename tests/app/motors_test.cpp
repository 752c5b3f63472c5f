// The commands on Granulon's motors and Quellbank's firings through the
// dispatcher, on a shared folder of the test's own, without a window.
#include "app/motors.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/folders.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;
using testing::TestBackend;

// The ids used here are "gnd_" followed by 24 lower-case hex digits, the shape CaseLoadsRead
// expects the command to insist on. A, B and C sort in that order as text, so an expected list
// that names them in turn is also in id order.
const std::string MOTOR_A = "gnd_aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string MOTOR_B = "gnd_bbbbbbbbbbbbbbbbbbbbbbbb";
const std::string MOTOR_C = "gnd_cccccccccccccccccccccccc";
// The default case members of firing() spell this same id out as a literal. Change one and the
// other has to follow, or the Firings test finds no firing for its case.
const std::string CASE_ID = "vsc_0123456789abcdef01234567";
const std::string CREATED = "2026-11-01T10:00:00Z";

// One run of gauge pressures rising to `peak` (Pa) and back.
std::string run(std::string_view label, double peak, std::string_view method = "") {
    // Doubled braces are fmt's escape for one literal brace. The peak is the middle of three
    // samples, at t = 0.5, so the highest gauge pressure of a run is exactly `peak`. An empty
    // method leaves the whole member out instead of writing "method":"", which is how a test gets
    // an erosive run that names no method.
    return fmt::format(R"({{"label":"{}",{}"burn_end":1,"t":[0,0.5,1],"pressure":[0,{},0]}})", label,
                       method.empty() ? "" : fmt::format(R"("method":"{}",)", method), json::number_text(peak));
}

// Source of a loads file that differs from a good one only in what a test sets. LoadsFile{} on its
// own describes MOTOR_A at revision 5 with one standard run. Strings go into the text unescaped,
// so a name or time with a quote or backslash would break the JSON.
struct LoadsFile {
    // Declared because the constructor below suppresses the implicit one; LoadsFile{} relies on it
    // together with the member initialisers.
    LoadsFile() = default;
    LoadsFile(std::string id_, std::string name_, std::uint32_t revision_, std::string created_,
              std::vector<std::string> runs_, std::string extra_ = "")
        : id(std::move(id_)), name(std::move(name_)), revision(revision_), created(std::move(created_)),
          runs(std::move(runs_)), extra(std::move(extra_)) {}

    std::string id = MOTOR_A;
    std::string name = "Alpha";
    std::uint32_t revision = 5;
    std::string created = CREATED;
    std::vector<std::string> runs = {run("standard", 6e6)};
    std::string extra;  // more top-level members, each with its leading ","

    std::string text() const {
        // The comma is written before each run but the first, so an empty `runs` gives "runs":[]
        // and a single run gets no stray separator.
        std::string joined;
        for (const auto& r : runs) joined += (joined.empty() ? "" : ",") + r;
        return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"created_utc":"{}","pressure_basis":"gauge",)"
                           R"("motor":{{"id":"{}","revision":{},"name":"{}"}},)"
                           R"("gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},"runs":[{}]{}}})",
                           created, id, revision, name, joined, extra);
    }
};

// A Granulon motor design file.
std::string gmd(std::string_view id_member, std::string_view name, std::string_view more = "") {
    // `more` and `id_member` are raw JSON members that bring their own trailing comma, so an empty
    // string leaves the member out cleanly. The two grains of length 0.1 are what GranulonMotors
    // expects back as a stack length of 0.2, with a grain diameter of 0.04.
    return fmt::format(R"({{"format":"kestrelforge.granulon.design","version":1,{}"motor":{{{}"name":"{}",)"
                       R"("grains":[{{"od":0.04,"length":0.1}},{{"od":0.038,"length":0.1}}]}}}})",
                       more, id_member, name);
}
// The trailing comma is part of the result, because gmd() puts "name" directly after it.
std::string id_member(std::string_view id) { return fmt::format(R"("id":"{}",)", id); }

// A firing record of Quellbank.
std::string firing(std::string_view extra = "", std::string_view case_members = R"("id":"vsc_0123456789abcdef01234567","revision":4)") {
    // Unlike LoadsFile::extra, `extra` comes without a leading comma; it is added here when there
    // is something to add. A "test_id" given in it repeats the T-1 key earlier in the text, and
    // the Firings test expects the later one to be read. The peak of 5101325 Pa is absolute: less
    // 101325 Pa of atmosphere it is the 5000000.0 of gauge pressure that test looks for.
    return fmt::format(R"({{"schema":"kestrelforge.erosive","schema_version":1,"test_id":"T-1","provenance":"measured",)"
                       R"("case":{{{}}},"derived":{{"peak_pressure_pa":5101325}}{}{}}})",
                       case_members, extra.empty() ? "" : ",", extra);
}

// Gives the text with its quotes and escapes, ready to stand as a JSON value. Expected answers use
// it for sentences, so the {} around a json_text() argument must not be quoted again.
std::string json_text(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

// Divides by the pascals in one psi and rounds to a whole number, as the notices print it. 1000000
// Pa is 145.04 psi and gives "145"; 1100000 Pa is 159.54 psi and gives "160".
std::string psi_text(double pa) { return fmt::format("{:.0f}", pa / 6894.757293168); }

// Fixture that points a test backend at a Documents folder inside the temporary folder. Setting up
// only names that path. The folders below it appear when a test writes a file or makes a
// directory, which is what lets tests assert that a command created nothing.
class Motors : public TempFolder {
protected:
    // The base runs first because docs() is built on its dir_.
    void SetUp() override {
        TempFolder::SetUp();
        b_.documents = docs();
    }
    fs::path docs() const { return dir_ / "Documents"; }
    fs::path shared() const { return docs() / "Kestrel Forge"; }
    fs::path loads() const { return shared() / "CaseLoads"; }
    fs::path cases() const { return shared() / "Cases"; }
    fs::path motors() const { return shared() / "Motors"; }
    fs::path firings() const { return shared() / "Firings"; }

    // A library case linked to `motor`.
    void save_linked_case(std::string_view id, std::string_view motor) {
        // ASSERT_TRUE returns from this helper alone: the failure is recorded, but the calling
        // test carries on without the case file.
        auto d = template_design("29mm", Hardware::imperial);
        ASSERT_TRUE(d) << d.error();
        d->id = std::string(id);
        d->name = "Linked";
        // The link names the motor by id, at revision 5, with its two optional members empty. The
        // id is not checked here, so tests can pass an empty one or one that is a character too
        // long.
        d->motor = MotorLink{std::string(motor), 5, "Alpha", std::nullopt, std::nullopt};
        put(cases() / fmt::format("{}.vcase", id),
            *case_file_text(*d, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00"));
    }

    // Both arguments are raw JSON, not text to be quoted. The call goes through ok(), so this
    // helper suits checks that must succeed; missing or unreadable loads count as success too and
    // are told in the answer's notices.
    std::string link_check(std::string_view link, std::string_view seen = "null") {
        return b_.ok("link_check", fmt::format(R"({{"link":{},"seen":{}}})", link, seen));
    }

    TestBackend b_;
};

// `erosive` is inserted as raw JSON: a caller passes null, or a method with its quotes, such as
// "\"bartz\"". `id` and `name` are quoted here and must need no escaping.
std::string link_of(std::string_view id, std::uint32_t revision, std::string_view name = "Alpha",
                    std::string_view erosive = "null") {
    return fmt::format(R"({{"id":"{}","revision":{},"name":"{}","erosive":{}}})", id, revision, name, erosive);
}

// The names in one list of an answer, in order.
std::vector<std::string> texts_at(const json::Value& answer, std::string_view list, std::string_view key) {
    // The list and the key must both be present, since the results of find() are dereferenced
    // unchecked. The names are copied into strings, so the result outlives the answer's tree.
    std::vector<std::string> out;
    for (const auto& e : answer.find(list)->as_array()) out.emplace_back(e.find(key)->as_string());
    return out;
}

// Arguments first, then the folder, then the work: a bad argument looks up no
// folder, and no Documents folder reads and makes nothing.
TEST_F(Motors, ArgumentsThenTheFolderThenTheWork) {
    // Counts how often a command asks for the Documents folder. The lambda reads b_.documents at
    // each call, so the reset() further down takes effect without installing a new one.
    std::atomic<int> lookups = 0;
    b_.services().documents_folder = [&]() -> std::optional<fs::path> {
        ++lookups;
        return b_.documents;
    };
    const std::string link = link_of(MOTOR_A, 5);
    // One refused call: the command, its raw arguments, and the part of the message after the
    // fixed "invalid args" opening.
    struct Case {
        std::string_view command;
        std::string args;
        std::string reason;
    };
    // Each row breaks one thing in otherwise readable arguments. A record may also come as an
    // array of its members in order, so five elements are one too many for the four of `seen` or
    // `case`. 4294967296 is 2^32, the first integer that no longer fits a u32, and 2.0 is refused
    // for a revision although its value is whole. In the rows on `seen` the link is good, so the
    // refusal can only concern `seen`.
    const std::vector<Case> refused = {
        {"caseloads_read", "{}", "command caseloads_read missing required key motorId"},
        {"caseloads_read", "[1]", "command caseloads_read missing required key motorId"},
        {"caseloads_read", R"({"motorId":null})", "invalid type: null, expected a string"},
        {"caseloads_read", R"({"motorId":7})", "invalid type: integer `7`, expected a string"},
        {"link_check", R"({"seen":null})", "command link_check missing required key link"},
        {"link_check", R"({"link":{"revision":1}})", "missing field `id`"},
        {"link_check", R"({"link":{"id":"x"}})", "missing field `revision`"},
        {"link_check", fmt::format(R"({{"link":{},"seen":[1,"",null,[],5]}})", link),
         "invalid length 5, expected fewer elements in array"},
        {"link_check", fmt::format(R"({{"link":{},"seen":true}})", link), "invalid type: boolean `true`, expected struct Seen"},
        {"link_check", fmt::format(R"({{"link":{},"seen":"x"}})", link), "invalid type: string \"x\", expected struct Seen"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"revision":-1}}}})", link),
         "invalid value: integer `-1`, expected u32"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"revision":4294967296}}}})", link),
         "invalid value: integer `4294967296`, expected u32"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"created_utc":null}}}})", link),
         "invalid type: null, expected a string"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"peak_gauge":"1"}}}})", link),
         "invalid type: string \"1\", expected f64"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"runs":"erosive"}}}})", link),
         "invalid type: string \"erosive\", expected a sequence"},
        {"link_check", fmt::format(R"({{"link":{},"seen":{{"runs":[1]}}}})", link),
         "invalid type: integer `1`, expected a string"},
        {"firings", "{}", "command firings missing required key case"},
        {"firings", R"({"case":[]})", "invalid length 0, expected struct CaseKey with 4 elements"},
        {"firings", R"({"case":["vsc_",null,null,"",5]})", "invalid length 5, expected fewer elements in array"},
        {"firings", R"({"case":"vsc_"})", "invalid type: string \"vsc_\", expected struct CaseKey"},
        {"firings", R"({"case":{"revision":1}})", "missing field `id`"},
        {"firings", R"({"case":{"id":"vsc_","meop_provenance":null}})", "invalid type: null, expected a string"},
        {"firings", R"({"case":{"id":"vsc_","revision":2.0}})", "invalid type: floating point `2.0`, expected u32"},
        {"firings", R"({"case":{"id":"vsc_","revision":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {"firings", R"({"case":{"id":"vsc_","meop":"1"}})", "invalid type: string \"1\", expected f64"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        // link_check's refusals of a good link are the seen record's.
        const std::string_view key = c.command == "caseloads_read" ? "motorId"
                                     : c.command == "firings"      ? "case"
                                     : c.args.starts_with(R"({"link":{"id":"gnd)") ? "seen"
                                                                                     : "link";
        // The whole message is compared, so the key blamed, the command and the reason all have to
        // match, not just the fact of a refusal.
        EXPECT_EQ(b_.call(c.command, c.args),
                  std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, c.command, c.reason)));
    }
    // No refused row got as far as asking for the folder; a lookup moved ahead of the argument
    // checks would show here.
    EXPECT_EQ(lookups, 0);

    // The seen record's empty forms read; null and a missing member are none.
    for (std::string_view seen : {"{}", "[]", "[3]", "null"}) {
        // There is no loads file at this point, so the command answers that the loads are missing.
        // That is an answer, not an error, and so the call succeeds as soon as the arguments read.
        SCOPED_TRACE(seen);
        EXPECT_TRUE(b_.call("link_check", fmt::format(R"({{"link":{},"seen":{}}})", link, seen)));
    }
    EXPECT_TRUE(b_.call("link_check", fmt::format(R"({{"link":{}}})", link)));

    // From here the lookup returns nothing. The arguments in the rows below are all good, so the
    // missing folder is the one thing left to refuse.
    b_.documents.reset();
    const std::vector<std::pair<std::string_view, std::string>> no_documents = {
        {"caseloads_list", "{}"},
        {"caseloads_read", fmt::format(R"({{"motorId":"{}"}})", MOTOR_A)},
        {"granulon_motors", "{}"},
        {"link_check", fmt::format(R"({{"link":{}}})", link)},
        {"firings", fmt::format(R"({{"case":{{"id":"{}"}}}})", CASE_ID)},
    };
    for (const auto& [command, args] : no_documents) {
        SCOPED_TRACE(command);
        EXPECT_EQ(b_.call(command, args), std::unexpected(std::string(NO_DOCUMENTS_FOLDER)));
    }
    // Holds for the whole test: neither the refusals nor the successful link checks before the
    // reset made the Documents folder.
    EXPECT_FALSE(fs::exists(docs()));
}

// Nothing in the shared folder: every list is empty.
TEST_F(Motors, NoFolders) {
    EXPECT_EQ(b_.ok("caseloads_list"), R"({"entries":[],"unreadable":[]})");
    EXPECT_EQ(b_.ok("granulon_motors"), R"({"entries":[],"unreadable":[]})");
    EXPECT_EQ(b_.ok("firings", fmt::format(R"({{"case":{{"id":"{}"}}}})", CASE_ID)), R"({"firings":[],"unreadable":[]})");
    // Listing an absent folder must not create it as a side effect.
    EXPECT_FALSE(fs::exists(shared()));
}

// Covers which files count, their order and what an entry holds. The extension matches in either
// case, while notes.txt and the folder x.json appear in neither list. Entries follow the motor's
// name without regard to case: Alpha and alpha tie and come in the order of their file names, then
// beta.
TEST_F(Motors, CaseLoadsList) {
    // Starts with its own comma, as LoadsFile::extra requires. The method m2 comes back in the
    // notice's sentence below.
    const std::string stale = R"(,"erosive_status":{"state":"stale","method":"m2"})";
    put(loads() / "b.json", LoadsFile{MOTOR_C, "beta", 1, CREATED, {run("standard", 4e6)}}.text());
    // An erosive run without a method; a case named by the loads.
    put(loads() / "alpha2.json",
        LoadsFile{MOTOR_B, "alpha", 2, "", {run("standard", 5e6), run("erosive", 7e6)},
                  R"(,"case":{"id":"vsc_1"})"}
            .text());
    // No erosive run ("Erosive" is another label), a stale prediction.
    put(loads() / "alpha1.JSON", LoadsFile{MOTOR_A, "Alpha", 3, CREATED, {run("Erosive", 6e6)}, stale}.text());
    put(loads() / "bad.JSON", "not json");
    put(loads() / "notes.txt", "x");
    fs::create_directories(loads() / "x.json");
    // The first case carries MOTOR_A's id and must turn up under that motor. The second carries
    // MOTOR_C's id with one more character, which is a different id.
    save_linked_case(CASE_ID, MOTOR_A);
    save_linked_case("vsc_99999999999999999999999a", MOTOR_C + "x");

    const std::string answer = b_.ok("caseloads_list");
    auto tree = *json::parse(answer);
    EXPECT_EQ(texts_at(tree, "entries", "motor_id"), (std::vector<std::string>{MOTOR_A, MOTOR_B, MOTOR_C}));
    // Fatal on purpose: the next line indexes the first case and must not run on an empty list.
    ASSERT_EQ(tree.find("entries")->as_array()[0].find("cases")->as_array().size(), 1u);
    EXPECT_EQ(tree.find("entries")->as_array()[0].find("cases")->as_array()[0].find("id")->as_string(), CASE_ID);

    // The answer whole once the library is out of the way.
    fs::remove_all(cases());
    // Expected word for word, since the page shows this sentence as it stands. The reason for it
    // is that alpha1.JSON holds no run labelled exactly "erosive" while its status says "stale".
    const std::string stale_note =
        "Granulon's last erosive prediction (m2) was for an older revision of this motor and could not be run again. "
        "These loads hold the standard run only, so the MEOP and the heat here leave erosive burning out. Run the "
        "prediction again in Granulon.";
    // The peak is the highest over the runs of a file: 5e6 and 7e6 in alpha2.json give 7000000.0.
    // The erosive method has two empty forms that must stay apart, null when there is no erosive
    // run and "" when there is one that names no method. An empty creation time is passed on as
    // "". With the library gone, each list of cases is empty but still written.
    EXPECT_EQ(b_.ok("caseloads_list"),
              fmt::format(R"({{"entries":[)"
                          R"({{"file":"alpha1.JSON","motor_id":"{}","motor_name":"Alpha","revision":3,"created_utc":"{}",)"
                          R"("runs":["Erosive"],"erosive_method":null,"peak_gauge":6000000.0,"case_id":null,"notice":{},"cases":[]}},)"
                          R"({{"file":"alpha2.json","motor_id":"{}","motor_name":"alpha","revision":2,"created_utc":"",)"
                          R"("runs":["standard","erosive"],"erosive_method":"","peak_gauge":7000000.0,"case_id":"vsc_1","notice":null,"cases":[]}},)"
                          R"({{"file":"b.json","motor_id":"{}","motor_name":"beta","revision":1,"created_utc":"{}",)"
                          R"("runs":["standard"],"erosive_method":null,"peak_gauge":4000000.0,"case_id":null,"notice":null,"cases":[]}}],)"
                          R"("unreadable":[{{"file":"bad.JSON","problem":{}}}]}})",
                          MOTOR_A, CREATED, json_text(stale_note), MOTOR_B, MOTOR_C, CREATED,
                          json_text(parse_case_loads("not json").error())));
}

TEST_F(Motors, CaseLoadsRead) {
    // The empty creation time is deliberate: with it, and with no erosive run, the link has to
    // drop both of its optional members.
    put(loads() / (MOTOR_A + ".json"), LoadsFile{MOTOR_A, "Alpha", 5, "", {run("standard", 6e6)}}.text());
    put(loads() / (MOTOR_B + ".json"),
        LoadsFile{MOTOR_B, "", 2, CREATED, {run("standard", 6e6), run("erosive", 7e6, "bartz")}}.text());
    put(loads() / (MOTOR_C + ".json"), LoadsFile{}.text());  // copied from another motor
    // A folder bearing a loads file's name; it must be answered like a file that is not there.
    fs::create_directories(loads() / "gnd_dddddddddddddddddddddddd.json");

    // Returns the result itself rather than going through ok(), so the same helper serves the
    // answers and the refusals. The id is not escaped.
    const auto read = [&](std::string_view id) { return b_.call("caseloads_read", fmt::format(R"({{"motorId":"{}"}})", id)); };
    // No erosive run and no time: a link of three keys.
    {
        // The expected loads come from the library's own parser and writer, so this block pins
        // what the command adds around them: the order of the two members and the exact keys of
        // the link.
        const auto loads_a = *parse_case_loads(get(loads() / (MOTOR_A + ".json")));
        std::string expected = R"({"loads":)";
        write_case_loads_json(loads_a, expected);
        expected += fmt::format(R"(,"link":{{"id":"{}","revision":5,"name":"Alpha"}}}})", MOTOR_A);
        EXPECT_EQ(read(MOTOR_A), expected);
    }
    {
        const auto answer = read(MOTOR_B);
        ASSERT_TRUE(answer);
        // The mirror of the first block: an erosive run with a method and a creation time bring in
        // "erosive" and "loads_utc", in that order after the name. An empty motor name is still
        // written.
        EXPECT_TRUE(answer->ends_with(fmt::format(R"(,"link":{{"id":"{}","revision":2,"name":"","erosive":"bartz","loads_utc":"{}"}}}})",
                                                  MOTOR_B, CREATED)));
        // What the page sends back reads as the same loads.
        auto tree = json::parse(*answer);
        // Round trip: the loads member of the answer, read the way an argument is read, must equal
        // the loads parsed straight from the file. A field lost or rounded in writing would show
        // here.
        EXPECT_EQ(deserialize_case_loads_arg(*tree->find("loads")), parse_case_loads(get(loads() / (MOTOR_B + ".json"))));
    }
    // Used as a format string held in a variable, hence fmt::runtime below; fmt otherwise wants
    // the format known at compile time.
    const std::string no_loads = "Granulon has written no loads for this motor (CaseLoads/{}.json is not there). Save "
                                 "the motor in Granulon to write them.";
    // The first four ids fail on their shape: no digits, upper case throughout, one upper-case
    // letter at the end, and a path. The path would lead back to MOTOR_A's existing file if it
    // were joined to the folder unchecked, so its refusal shows that the shape is checked before
    // the file is looked for. In the last row the file reads well but names MOTOR_A inside, so the
    // file name alone is not believed.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"gnd_", "That is not a Granulon design id."},
        {"gnd_AAAAAAAAAAAAAAAAAAAAAAAA", "That is not a Granulon design id."},
        {"gnd_aaaaaaaaaaaaaaaaaaaaaaaA", "That is not a Granulon design id."},
        {"../CaseLoads/gnd_aaaaaaaaaaaaaaaaaaaaaaaa", "That is not a Granulon design id."},
        {"gnd_eeeeeeeeeeeeeeeeeeeeeeee", fmt::format(fmt::runtime(no_loads), "gnd_eeeeeeeeeeeeeeeeeeeeeeee")},
        {"gnd_dddddddddddddddddddddddd", fmt::format(fmt::runtime(no_loads), "gnd_dddddddddddddddddddddddd")},
        {MOTOR_C, fmt::format("CaseLoads/{}.json is for another motor ({}).", MOTOR_C, MOTOR_A)},
    };
    for (const auto& [id, error] : refused) {
        SCOPED_TRACE(id);
        EXPECT_EQ(read(id), std::unexpected(error));
    }
}

TEST_F(Motors, GranulonMotors) {
    // Unreadable files, listed in the order of their names in lower case.
    put(motors() / "index.json",
        fmt::format(R"({{"format":"kestrelforge.motor-index","version":1,"motors":[)"
                    R"({{"file":"z.gmd","id":"{}","throat_d":0.01,"note":"from the index"}},)"
                    R"({{"file":"a.gmd","id":"gnd_ffffffffffffffffffffffff","note":"another motor"}}]}})",
                    MOTOR_A));
    put(motors() / "b.gmd", "not json");
    // Differs from a.gmd below in case alone, so the two are separate files only on a file system
    // that tells case apart. The test depends on that.
    put(motors() / "A.GMD", "{");
    // Well-formed JSON of the right format but with another version, which has to land among the
    // unreadable files.
    put(motors() / "c.gmd", R"({"format":"kestrelforge.granulon.design","version":2,"motor":{}})");
    put(motors() / "notes.txt", "x");
    // Alpha in z.gmd, alpha in a.gmd: the file names decide.
    put(motors() / "z.gmd", gmd(id_member(MOTOR_A), "Alpha", R"("summary":{"own":1},)"));
    // The index also has an entry for a.gmd, but under another motor's id, so it must be passed
    // over for the summary in the file. For z.gmd the ids agree and the index entry wins over the
    // file's own {"own":1}.
    put(motors() / "a.gmd", gmd(id_member(MOTOR_B), "alpha", R"("summary":{"zeta":1,"alpha":[2]},)"));
    // A design without an id: it is still listed, with nothing that depends on an id attached to
    // it.
    put(motors() / "m.gmd", gmd("", "Beta"));
    put(loads() / (MOTOR_A + ".json"), LoadsFile{}.text());
    // Makes the loads path of MOTOR_B exist as a folder, so that a mere test for existence would
    // wrongly report loads.
    fs::create_directories(loads() / (MOTOR_B + ".json"));
    save_linked_case(CASE_ID, MOTOR_A);
    // Linked to an empty id. It must not be matched with m.gmd, which has none; two absent ids are
    // not the same motor.
    save_linked_case("vsc_99999999999999999999999a", "");

    auto tree = b_.ok_tree("granulon_motors");
    // By motor name without regard to case, then by file name: a.gmd and z.gmd are both "alpha",
    // and m.gmd holds "Beta". Sorting by file name alone would put m.gmd in the middle.
    EXPECT_EQ(texts_at(tree, "entries", "file"), (std::vector<std::string>{"a.gmd", "z.gmd", "m.gmd"}));
    EXPECT_EQ(texts_at(tree, "unreadable", "file"), (std::vector<std::string>{"A.GMD", "b.gmd", "c.gmd"}));
    // A reference into `tree`. It must not be used after `tree` is assigned again further down.
    const auto& e = tree.find("entries")->as_array();
    // An index entry of another motor: the file's own summary, keys in byte order.
    EXPECT_EQ(json::write_compact(*e[0].find("summary")), R"({"alpha":[2],"zeta":1})");
    // The index wrote throat_d before note; here they are swapped, because the keys come out in
    // byte order whichever source the summary came from.
    EXPECT_EQ(json::write_compact(*e[1].find("summary")),
              fmt::format(R"({{"file":"z.gmd","id":"{}","note":"from the index","throat_d":0.01}})", MOTOR_A));
    EXPECT_TRUE(e[2].find("summary")->is_null());
    // A loads name that is a folder, and no id, have no loads.
    EXPECT_FALSE(e[0].find("has_loads")->as_bool());
    EXPECT_TRUE(e[1].find("has_loads")->as_bool());
    EXPECT_FALSE(e[2].find("has_loads")->as_bool());
    EXPECT_EQ(e[1].find("cases")->as_array().size(), 1u);
    EXPECT_TRUE(e[2].find("cases")->as_array().empty());
    EXPECT_TRUE(e[2].find("propellant")->find("motor_id")->is_null());

    // The entry whole, the propellant in the motor design's twelve keys.
    const std::string answer = b_.ok("granulon_motors");
    const auto z = read_granulon_design(get(motors() / "z.gmd"), nullptr);
    // Matches the opening of the entry up to the key throat_source, whose text is left open.
    // Values the design does not give are written as null, not left out.
    EXPECT_NE(answer.find(R"({"file":"a.gmd","propellant":{"motor_id":")" + MOTOR_B +
                          R"(","revision":null,"name":"alpha","grain_od":0.04,"stack_length":0.2,"throat_d":null,)"
                          R"("exit_d":null,"div_half_angle":null,"throat_sizing":null,"throat_stale":false,"throat_source":)"),
              std::string::npos)
        << answer.substr(0, 400);
    EXPECT_NE(answer.find(R"(,"has_loads":false,"summary":{"alpha":[2],"zeta":1},"cases":[]})"), std::string::npos);

    // The loads removed: no longer.
    fs::remove(loads() / (MOTOR_A + ".json"));
    // Asks again after the file is gone: has_loads has to follow the folder as it is now, not as
    // it was at the earlier call.
    tree = b_.ok_tree("granulon_motors");
    EXPECT_FALSE(tree.find("entries")->as_array()[1].find("has_loads")->as_bool());
    for (const auto& u : tree.find("unreadable")->as_array()) EXPECT_FALSE(u.find("problem")->as_string().empty());
}

// Table test of the notices about changed loads. Each row writes a loads file, sends a link with
// what the page last saw, and expects the exact sentences in order, as well as whether the loads
// are sent again.
TEST_F(Motors, LinkCheckNotices) {
    // Chosen against the 1000000 Pa of the rows below: 900 Pa more is 0.09 %, just under the 0.1 %
    // at which a moved peak is reported.
    const double peak = 1000900;
    struct Case {
        std::string what;
        LoadsFile loads;
        std::string link;
        std::string seen;
        std::vector<std::string> notices;  // "code: text"
        bool changed;
    };
    // The {} takes the method in brackets, such as " (bartz)", or nothing when the method is not
    // known or is just the word "erosive".
    const std::string lost = "erosive_lost: Granulon's loads for this motor no longer hold an erosive run; this case was last "
                             "checked against one{}. The MEOP and the heat now come from the standard run alone.";
    // The peak and the runs are raw JSON, so a row can give null or an array; the creation time is
    // quoted here.
    const auto seen = [](std::uint32_t revision, std::string_view created, std::string_view peak_gauge,
                         std::string_view runs) {
        return fmt::format(R"({{"revision":{},"created_utc":"{}","peak_gauge":{},"runs":{}}})", revision, created,
                           peak_gauge, runs);
    };
    // The {} takes the details, starting with their own colon. With two of them, the second
    // follows a semicolon.
    const std::string again = "loads_changed: Granulon wrote this motor's loads again{}. The checks use them.";
    const LoadsFile base{MOTOR_A, "Alpha", 5, CREATED, {run("standard", peak)}};
    // The variants are copies that change the runs alone. Revision and creation time stay equal to
    // the base, so what the rows report comes from the peak, the runs or the seen record.
    LoadsFile two_runs = base;
    two_runs.runs = {run("standard", peak), run("erosive", peak, "bartz")};
    LoadsFile higher = base;
    higher.runs = {run("standard", 1100000)};
    LoadsFile higher_two = higher;
    // A run of 10 Pa cannot become the highest, so the peak stays at 1100000 and the list of runs
    // is the one further difference from `higher`.
    higher_two.runs.push_back(run("late", 10));
    // `changed` follows the seen revision and creation time, not the notices: "the same loads"
    // holds no runs and no peak and is still unchanged, while a lost erosive run can be reported
    // with `changed` false. A moved peak or runs are reported when the seen revision is the
    // current one; with revision 4 held, no such notice is expected. A lost erosive run takes the
    // place of the notice about the runs. In the last row the reason loses its outer spaces and
    // full stops, so the sentence ends in a single one.
    const std::vector<Case> cases = {
        {"nothing held", base, link_of(MOTOR_A, 5), "null", {}, true},
        {"the same loads", base, link_of(MOTOR_A, 5), seen(5, CREATED, "null", "[]"), {}, false},
        {"another revision held", base, link_of(MOTOR_A, 5), seen(4, "x", "1", "[\"a\"]"), {}, true},
        {"revisions 5 and 4", base, link_of(MOTOR_A, 4), "null",
         {"motor_revision: The motor is now revision 5; this case was checked against revision 4."}, true},
        {"under 0.1 %", base, link_of(MOTOR_A, 5), seen(5, "older", "1000000", "[\"standard\"]"), {}, true},
        {"peak moved", higher, link_of(MOTOR_A, 5), seen(5, "older", "1000000", "[\"standard\"]"),
         {fmt::format(fmt::runtime(again), fmt::format(": the highest peak went from {} to {} psi", psi_text(1000000),
                                                       psi_text(1100000)))},
         true},
        {"peak and runs moved: after ;", higher_two, link_of(MOTOR_A, 5), seen(5, "older", "1000000", "[\"standard\"]"),
         {fmt::format(fmt::runtime(again),
                      fmt::format(": the highest peak went from {} to {} psi; the runs are now standard and late",
                                  psi_text(1000000), psi_text(1100000)))},
         true},
        {"runs moved alone: after :", two_runs, link_of(MOTOR_A, 5), seen(5, "older", json::number_text(peak), "[\"standard\"]"),
         {fmt::format(fmt::runtime(again), ": the runs are now standard and erosive")}, true},
        {"runs moved, checked against an erosive run", base, link_of(MOTOR_A, 5, "Alpha", "\"bartz\""),
         seen(5, "older", json::number_text(peak), "[\"standard\",\"erosive\"]"),
         {fmt::format(fmt::runtime(lost), " (bartz)")}, true},
        {"erosive lost, no bracket for the word", base, link_of(MOTOR_A, 5, "Alpha", "\"erosive\""), "null",
         {fmt::format(fmt::runtime(lost), "")}, true},
        {"erosive lost from the runs held", base, link_of(MOTOR_A, 5), seen(5, CREATED, "null", "[\"standard\",\"erosive\"]"),
         {fmt::format(fmt::runtime(lost), "")}, false},
        {"an empty method is none", base, link_of(MOTOR_A, 5, "Alpha", "\"\""), "null", {}, true},
        {"a failed prediction, last",
         LoadsFile{MOTOR_A, "Alpha", 6, CREATED, {run("standard", peak)},
                   R"(,"erosive_status":{"state":"failed","reason":"  no convergence.. "})"},
         link_of(MOTOR_A, 5, "Alpha", "\"bartz\""), "null",
         {"motor_revision: The motor is now revision 6; this case was checked against revision 5.",
          fmt::format(fmt::runtime(lost), " (bartz)"),
          "erosive_failed: Granulon could not produce the erosive prediction for this motor: no convergence. These loads "
          "hold the standard run only, so the MEOP and the heat here leave erosive burning out. Run the prediction again "
          "in Granulon."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the previous row's file, so the rows do not depend on one another.
        put(loads() / (MOTOR_A + ".json"), c.loads.text());
        auto tree = *json::parse(link_check(c.link, c.seen));
        std::vector<std::string> notices;
        for (const auto& n : tree.find("notices")->as_array()) {
            notices.push_back(fmt::format("{}: {}", n.find("code")->as_string(), n.find("text")->as_string()));
            // News of rewritten loads is the one informational notice in this table; the others
            // are warnings.
            EXPECT_EQ(n.find("level")->as_string(), n.find("code")->as_string() == "loads_changed" ? "info" : "warn");
        }
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(tree.find("changed")->as_bool(), c.changed);
        // The loads travel exactly when they changed, which spares the page a copy it already
        // holds.
        EXPECT_EQ(tree.find("loads")->is_null(), !c.changed);
        // Revision and creation time come from the file just read, even where the link or the seen
        // record says otherwise.
        EXPECT_EQ(tree.find("revision")->as_uint(), c.loads.revision);
        EXPECT_EQ(tree.find("created_utc")->as_string(), c.loads.created);
    }
}

// Every answer has the nine keys in order, nulls where nothing was read.
TEST_F(Motors, LinkCheckAnswersWhole) {
    // The level is fixed, since the missing and unreadable notices expected here are both
    // warnings. The code is inserted raw and the text is quoted.
    const auto notice = [](std::string_view code, std::string_view text) {
        return fmt::format(R"({{"code":"{}","level":"warn","text":{}}})", code, json_text(text));
    };
    // The reader's problem is expected twice, alone under "problem" and again inside the notice's
    // sentence, where the link's name stands for the motor.
    const auto unread = [&](std::string_view name, std::string_view problem) {
        return fmt::format(R"({{"motor_id":"{}","missing":false,"problem":{},"revision":null,"created_utc":null,)"
                           R"("changed":false,"notices":[{}],"link":null,"loads":null}})",
                           MOTOR_A, json_text(problem),
                           notice("loads_unreadable", fmt::format("Granulon's loads for {} cannot be read: {}", name, problem)));
    };
    // Missing loads set "missing" and leave "problem" null; unreadable loads do the reverse. The
    // page can tell the two apart without looking at the notice.
    const std::string missing = fmt::format(
        R"({{"motor_id":"{}","missing":true,"problem":null,"revision":null,"created_utc":null,"changed":false,)"
        R"("notices":[{}],"link":null,"loads":null}})",
        MOTOR_A,
        notice("loads_missing", "Granulon's loads for this motor are not in the shared folder. Save the motor in Granulon to write them."));
    // No CaseLoads folder, then a folder named like the loads file.
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5, "")), missing);
    fs::create_directories(loads() / (MOTOR_A + ".json"));
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5, "")), missing);
    // Removes the empty folder, since a file of the same name is written at this path below.
    fs::remove(loads() / (MOTOR_A + ".json"));

    // `gnd_` alone is no file to look for: the reader's sentence.
    {
        std::string expected = unread("Alpha", "That is not a Granulon design id.");
        // unread() writes MOTOR_A's id as motor_id. It occurs once in that text, so replacing the
        // first occurrence is enough to expect "gnd_" there.
        expected.replace(expected.find(MOTOR_A), MOTOR_A.size(), "gnd_");
        EXPECT_EQ(link_check(link_of("gnd_", 5)), expected);
    }
    // A file cut off after its first brace: it exists, so the answer is unreadable rather than
    // missing.
    put(loads() / (MOTOR_A + ".json"), "{");
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5)), unread("Alpha", parse_case_loads("{").error()));

    // Loads without an erosive run: a link without `erosive`.
    const LoadsFile loads_file{MOTOR_A, "Alpha", 5, CREATED, {run("standard", 6e6)}};
    put(loads() / (MOTOR_A + ".json"), loads_file.text());
    std::string loads_json;
    write_case_loads_json(*parse_case_loads(loads_file.text()), loads_json);
    // The two varying parts go together, "true" with the loads and "false" with null. The link
    // carries loads_utc because the file has a creation time, and it is returned even when nothing
    // changed.
    const auto read = [&](std::string_view changed, std::string_view loads_member) {
        return fmt::format(
            R"({{"motor_id":"{}","missing":false,"problem":null,"revision":5,"created_utc":"{}","changed":{},"notices":[],)"
            R"("link":{{"id":"{}","revision":5,"name":"Alpha","loads_utc":"{}"}},"loads":{}}})",
            MOTOR_A, CREATED, changed, MOTOR_A, CREATED, loads_member);
    };
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5)), read("true", loads_json));
    // The seen record as an array: revision first, creation time second, the rest left out. Both
    // match the file, so the loads are not sent again.
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5), fmt::format(R"([5,"{}"])", CREATED)),
              read("false", "null"));
    // {} is a seen record of revision 0, not nothing: still changed.
    EXPECT_EQ(link_check(link_of(MOTOR_A, 5), "{}"), read("true", loads_json));
}

// Part of Quellbank's edge cases through the command.
TEST_F(Motors, Firings) {
    const std::string key = fmt::format(R"({{"case":{{"id":"{}"}}}})", CASE_ID);
    // The folder name supplies the date, 2024-05-01, which the record itself does not hold.
    put(firings() / "2024-05-01_a_11111111" / "samples.evidence.json", firing(R"("test_id":"A")"));
    put(firings() / "2024-06-01_b_22222222" / "samples.evidence.json", firing(R"("test_id":"B")"));
    // Repeats test id B from the folder of the day before. One firing per test id is expected, and
    // it is this later one.
    put(firings() / "2024-06-02_c" / "samples.evidence.json", firing(R"("test_id":"B")"));
    put(firings() / "x.part" / "samples.evidence.json", firing(R"("test_id":"P")"));
    // Folders ending in .part or .old are passed over, and the capitals check that the case of the
    // ending does not matter.
    put(firings() / "X.OLD" / "samples.evidence.json", firing(R"("test_id":"O")"));
    put(firings() / "2024-07-01_d" / "samples.evidence.json", "{");
    // The record beside it cannot be read, so this motor file is what ties the folder to the case
    // and earns it a line among the unreadable.
    put(firings() / "2024-07-01_d" / "motor.gmd", fmt::format(R"({{"motor":{{"case":{{"id":"{}"}}}}}})", CASE_ID));
    // Also unreadable, but nothing in the folder names a case, so it is not reported for this one.
    put(firings() / "2024-07-02_e" / "samples.evidence.json", "{");

    const std::string answer = b_.ok("firings", key);
    auto tree = *json::parse(answer);
    // Newest first, the reverse of the order in which the folders sort by name.
    EXPECT_EQ(texts_at(tree, "firings", "folder"), (std::vector<std::string>{"2024-06-02_c", "2024-05-01_a_11111111"}));
    EXPECT_EQ(texts_at(tree, "unreadable", "file"), (std::vector<std::string>{"2024-07-01_d"}));
    // `id` alone: no rating to grade against; the keys in order, nulls written.
    EXPECT_NE(answer.find(R"({"test_id":"A","test_number":null,"folder":"2024-05-01_a_11111111","date":"2024-05-01",)"
                          R"("case_revision":4,"matched_by":"case","provenance":"measured","measured":true,)"
                          R"("peak_gauge":5000000.0,"case_temp_peak":null,"case_temp_t":null,"case_temp_from_ignition":false,)"
                          R"("over_meop":false,"meop_pa":null,"meop_provenance":null,"over":null,)"
                          R"("grade_basis":"Not graded: this case's rating is assumed (stand-in geometry), which is not a limit.",)"
                          R"("advisories":[],"over_rating_on_file":null,"caution":null})"),
              std::string::npos)
        << answer;
    // The array of the id alone reads the same; a graded key grades.
    EXPECT_EQ(b_.ok("firings", fmt::format(R"({{"case":["{}"]}})", CASE_ID)), answer);
    // The firing was recorded for revision 4, as the key now says, so its gauge peak of 5000000 Pa
    // is graded against the MEOP of 6000000 Pa and is not over. Index 1 is the older firing, test
    // A.
    tree = b_.ok_tree("firings", fmt::format(R"({{"case":{{"id":"{}","revision":4,"meop":6e6,"meop_provenance":"calculated"}}}})",
                                          CASE_ID));
    EXPECT_EQ(tree.find("firings")->as_array()[1].find("grade_basis")->as_string(),
              fmt::format("Against this revision's MEOP ({} psi, calculated).", psi_text(6e6)));
    EXPECT_FALSE(tree.find("firings")->as_array()[1].find("over")->as_bool());
    // No case id: nothing read.
    EXPECT_EQ(b_.ok("firings", R"({"case":{"id":"vsc_"}})"), R"({"firings":[],"unreadable":[]})");
}

// Hostile files through each command: a line of the list or a notice, never
// a failed command or a hang.
TEST_F(Motors, HostileFiles) {
    ::alarm(60);
    // Unchanged, these three texts are readable. Each row below alters them in one way, so an
    // empty list of entries is due to that change.
    const std::string good_loads = LoadsFile{}.text();
    const std::string good_motor = gmd(id_member(MOTOR_A), "Alpha");
    const std::string good_firing = firing();
    // `change` turns a good text into a hostile one and is applied alike to the loads, the motor
    // and the firing.
    struct Row {
        std::string what;
        std::function<std::string(const std::string&)> change;
    };
    // Position 1 is just after the opening brace, so the member becomes the first and needs the
    // comma after it. It is captured by value because the inner lambda outlives this call.
    const auto first_member = [](std::string member) {
        return [member](const std::string& t) { return std::string(t).insert(1, member + ","); };
    };
    const auto version = [](std::string value) {
        return [value](const std::string& t) {
            std::string out = t;
            // The key without its final "1" is kept and the new value put after it, so "version":1
            // becomes "version":1.0 for "1.0". The opening quote in the first key keeps it from
            // matching inside "schema_version", so each text has the key of its own format
            // altered.
            for (std::string_view key : {"\"version\":1", "\"schema_version\":1"}) {
                if (auto at = out.find(key); at != std::string::npos) {
                    out.replace(at, key.size(), std::string(key.substr(0, key.size() - 1)) + value);
                }
            }
            return out;
        };
    };
    // The nesting row puts 127 arrays inside the file's own object, which makes 128 levels. The
    // last two rows show that the version has to be the integer 1: neither 1.0 nor the string "1"
    // passes for it.
    const std::vector<Row> contents = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"not UTF-8", first_member("\"bad\":\"\xff\"")},
        {"byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"128 levels", first_member("\"deep\":" + std::string(127, '[') + std::string(127, ']'))},
        {"version 2", version("2")},
        {"version 1.0", version("1.0")},
        {"version \"1\"", version("\"1\"")},
    };
    // Runs the five commands on the folder as it stands and checks what the rows have in common:
    // no entries, one notice and no loads to read. It returns the numbers of unreadable loads and
    // motor files, because those depend on the row. It returns a value, so the fatal ASSERT macros
    // cannot be used inside it.
    const auto check_all = [&](std::string_view what, bool firing_listed) -> std::pair<std::size_t, std::size_t> {
        SCOPED_TRACE(what);
        auto list = b_.ok_tree("caseloads_list");
        EXPECT_TRUE(list.find("entries")->as_array().empty());
        auto motors_list = b_.ok_tree("granulon_motors");
        EXPECT_TRUE(motors_list.find("entries")->as_array().empty());
        auto check = b_.ok_tree("link_check", fmt::format(R"({{"link":{}}})", link_of(MOTOR_A, 5)));
        const auto& notices = check.find("notices")->as_array();
        EXPECT_EQ(notices.size(), 1u);
        // The failed size check above does not stop the lambda, so an empty list must not be
        // indexed here.
        const auto code = notices.empty() ? std::string_view() : notices[0].find("code")->as_string();
        EXPECT_TRUE(code == "loads_unreadable" || code == "loads_missing") << code;
        EXPECT_FALSE(b_.call("caseloads_read", fmt::format(R"({{"motorId":"{}"}})", MOTOR_A)));
        auto graded = b_.ok_tree("firings", fmt::format(R"({{"case":{{"id":"{}"}}}})", CASE_ID));
        // A damaged record may still be graded or may be listed as unreadable; what counts is that
        // the firing appears once in all, or not at all.
        EXPECT_EQ(graded.find("firings")->as_array().size() + graded.find("unreadable")->as_array().size(),
                  firing_listed ? 1u : 0u);
        return std::pair(list.find("unreadable")->as_array().size(), motors_list.find("unreadable")->as_array().size());
    };
    // Names the case in a file that stays good, so a firing whose record cannot be read still
    // belongs to CASE_ID.
    const auto motor_gmd = fmt::format(R"({{"motor":{{"case":{{"id":"{}"}}}}}})", CASE_ID);
    for (const Row& r : contents) {
        // Clears what the previous row left, so the counts of one are for this row's files.
        fs::remove_all(shared());
        put(loads() / (MOTOR_A + ".json"), r.change(good_loads));
        put(motors() / "m.gmd", r.change(good_motor));
        put(firings() / "f" / "samples.evidence.json", r.change(good_firing));
        put(firings() / "f" / "motor.gmd", motor_gmd);
        const auto [loads_lines, motor_lines] = check_all(r.what, true);
        EXPECT_EQ(loads_lines, 1u) << r.what;
        EXPECT_EQ(motor_lines, 1u) << r.what;
    }
    // `make` creates the hostile file at a path. It receives the size limit of that kind of file,
    // which the over-limit row needs and the others ignore.
    struct File {
        std::string what;
        std::function<void(const fs::path&, std::size_t limit)> make;
        bool listed;  // a line in the lists
    };
    // One byte past the limit must be refused and reported. The others are not regular files: a
    // pipe without a writer would block a plain open for reading until the alarm ends the process,
    // and the two links lead to no file. These are left out of the lists instead of being
    // reported.
    const std::vector<File> files = {
        {"over the limit",
         [](const fs::path& p, std::size_t limit) {
             TempFolder::put(p, "");
             fs::resize_file(p, limit + 1);
         },
         true},
        {"pipe", [](const fs::path& p, std::size_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"dangling link", [](const fs::path& p, std::size_t) { fs::create_symlink(p.parent_path() / "gone", p); }, false},
        {"link loop", [](const fs::path& p, std::size_t) { fs::create_symlink(p, p); }, false},
    };
    for (const File& f : files) {
        fs::remove_all(shared());
        // Made by hand, because mkfifo and create_symlink do not create parent folders.
        fs::create_directories(loads());
        fs::create_directories(motors());
        fs::create_directories(firings() / "f");
        f.make(loads() / (MOTOR_A + ".json"), CASE_LOADS_LIMIT);
        f.make(motors() / "m.gmd", MOTOR_FILE_LIMIT);
        // The index is hostile as well: trouble there must not make the list of motors fail.
        f.make(motors() / "index.json", MOTOR_INDEX_LIMIT);
        f.make(firings() / "f" / "samples.evidence.json", FIRING_RECORD_LIMIT);
        put(firings() / "f" / "motor.gmd", motor_gmd);
        // Although motor.gmd names the case, the firing is expected in neither list, the
        // over-limit record included. This differs from the damaged contents above, which do give
        // a line.
        const auto [loads_lines, motor_lines] = check_all(f.what, false);
        EXPECT_EQ(loads_lines, f.listed ? 1u : 0u) << f.what;
        EXPECT_EQ(motor_lines, f.listed ? 1u : 0u) << f.what;
    }
    ::alarm(0);
}

// Another process rewrites the loads file in place while the commands read
// it: each answer holds the old loads or the new, or says they are unreadable.
TEST_F(Motors, LoadsRewrittenWhileRead) {
    ::alarm(60);
    // The two versions differ in revision, creation time, number of runs and peak, so an answer
    // mixing parts of both would contradict itself in the checks below.
    const std::string one = LoadsFile{MOTOR_A, "Alpha", 1, "one", {run("standard", 1e6)}}.text();
    const std::string two = LoadsFile{MOTOR_A, "Alpha", 2, "two", {run("standard", 2e6), run("late", 1)}}.text();
    put(loads() / (MOTOR_A + ".json"), one);
    // Built before the fork, so the child needs no memory allocation to open the file.
    const std::string path = (loads() / (MOTOR_A + ".json")).string();
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Only system calls here: the child of a threaded process.
        for (unsigned i = 0;; ++i) {
            // Starts with `two`, since the file already holds `one`. A reference, not a copy,
            // because copying a string could allocate in the child.
            const std::string& text = i % 2 ? one : two;
            // O_TRUNC empties the same file in place instead of swapping in a finished one, so a
            // reader can meet it empty or partly written.
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) {
                for (std::size_t at = 0; at < text.size();) {
                    // Small pieces stretch the writing over many calls and give the reader more
                    // chances to catch the file half done. A failed write leaves the file short
                    // until the next round truncates and writes it again.
                    const std::size_t piece = std::min<std::size_t>(17, text.size() - at);
                    if (::write(fd, text.data() + at, piece) <= 0) break;
                    at += piece;
                }
                ::close(fd);
            }
        }
    }
    int seen_one = 0, seen_two = 0, unreadable = 0;
    for (int i = 0; i < 150; ++i) {
        auto check = b_.ok_tree("link_check", fmt::format(R"({{"link":{}}})", link_of(MOTOR_A, 1)));
        // A null revision marks loads that could not be read. That outcome is allowed, provided
        // the notice says unreadable: the file is never removed, so "missing" would be wrong.
        if (check.find("revision")->is_null()) {
            ASSERT_EQ(check.find("notices")->as_array()[0].find("code")->as_string(), "loads_unreadable");
            ++unreadable;
        } else {
            // The revision decides which version was read, and the creation time, the link and the
            // runs must then all belong to it. No seen record is sent, so the loads are present
            // whenever they were read.
            const bool first = check.find("revision")->as_uint() == 1;
            EXPECT_EQ(check.find("created_utc")->as_string(), first ? "one" : "two");
            EXPECT_EQ(check.find("link")->find("revision")->as_uint(), first ? 1u : 2u);
            EXPECT_EQ(check.find("loads")->find("runs")->as_array().size(), first ? 1u : 2u);
            ++(first ? seen_one : seen_two);
        }
        auto list = b_.ok_tree("caseloads_list");
        const auto& entries = list.find("entries")->as_array();
        // The list reads the file again and may meet another version than the link check did.
        // Whatever it meets, the one file must give exactly one line, as an entry or as
        // unreadable.
        EXPECT_EQ(entries.size() + list.find("unreadable")->as_array().size(), 1u);
        if (!entries.empty()) {
            const bool first = entries[0].find("revision")->as_uint() == 1;
            EXPECT_EQ(entries[0].find("runs")->as_array().size(), first ? 1u : 2u);
            EXPECT_EQ(entries[0].find("peak_gauge")->as_double(), first ? 1e6 : 2e6);
        }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::alarm(0);
    // Each round adds to one of the three counters. How they divide depends on timing, so no
    // particular share is required.
    EXPECT_GT(seen_one + seen_two + unreadable, 0);
}

}  // namespace
}  // namespace vessora::app
