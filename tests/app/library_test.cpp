// The library commands through the dispatcher, on a shared folder of the
// test's own, without a window.
#include "app/library.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/folders.hpp"
#include "engine/interop.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;
using testing::TestBackend;

// Lower-case ids of the shape the commands accept. CaseById shows the same letters in capitals
// turned away as no case id.
const std::string ID_A = "vsc_aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string ID_B = "vsc_bbbbbbbbbbbbbbbbbbbbbbbb";

// Gives each test a temporary folder and a backend whose Documents folder lies inside it. Tests
// put files straight into cases() and loads(), send commands through b_, then check both the
// answer and what is on disk.
class Library : public TempFolder {
protected:
    // The base SetUp comes first because docs() is built on dir_.
    void SetUp() override {
        TempFolder::SetUp();
        // This only names the folder and creates nothing, so a test can also see what the commands
        // do before any library exists.
        b_.documents = docs();
    }
    fs::path docs() const { return dir_ / "Documents"; }
    // The layout is spelled out here and not asked of the code under test, so a moved library
    // folder fails these tests.
    fs::path cases() const { return docs() / "Kestrel Forge" / "Cases"; }
    fs::path loads() const { return docs() / "Kestrel Forge" / "CaseLoads"; }

    static CaseDesign starting_design() {
        auto d = template_design("29mm", Hardware::imperial);
        EXPECT_TRUE(d) << d.error();
        return *d;
    }
    // A design file's text, as a save writes it (its interface plays no part in reading).
    static std::string file_of(const CaseDesign& d) {
        return *case_file_text(d, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00");
    }
    // The id is not checked, and nothing ties it to a file name. Tests use that to store a design
    // under another case's name.
    static CaseDesign with_id(std::string id, std::string name = "Case") {
        CaseDesign d = starting_design();
        d.id = std::move(id);
        d.name = std::move(name);
        return d;
    }

    Answer save(const CaseDesign& d, bool as_new) {
        // The bool is formatted as true or false, which is also JSON's spelling. Loads are always
        // null here; the argument test covers other values.
        return b_.call("save_case", testing::design_args(d, fmt::format(R"("loads":null,"asNew":{})", as_new)));
    }
    // Reads only the "design" member, so it serves the answers of save_case, open_case and
    // case_by_id alike, whatever else they carry.
    static CaseDesign design_in(const Answer& a) {
        EXPECT_TRUE(a) << a.error();
        auto v = json::parse(a.value_or("{}"));
        auto d = json::read<CaseDesign>(*v->find("design"));
        EXPECT_TRUE(d) << d.error();
        // A design that does not read is recorded as a failure and replaced by a default one, so
        // the caller's comparison can still run.
        return d.value_or(CaseDesign{});
    }
    // Escapes as JSON needs, so a path or name with a NUL, a tab or a backslash reaches the
    // command whole inside its arguments.
    static std::string quoted(std::string_view text) {
        std::string out;
        json::append_quoted(out, text);
        return out;
    }
    // The answer as Python's json reads it, keeping every object's key order.
    std::string python_read(const std::string& json_text, std::string_view script) {
        // The script finds the parsed text in `a`. The hook turns each object into a list of key
        // and value pairs, so a script prints the keys in written order and uses dict() to look
        // one up. Each call overwrites answer.json.
        put(dir_ / "answer.json", json_text);
        const auto r = tools::run_tool(
            "/usr/bin/python3",
            {"-c", fmt::format("import json,sys\na=json.load(open(sys.argv[1]),object_pairs_hook=lambda p:p)\n{}", script),
             (dir_ / "answer.json").string()});
        // A script that raises, for instance on a missing key, ends with a status other than 0 and
        // is caught here.
        EXPECT_EQ(r.status, 0);
        return r.out;
    }

    // Googletest builds a new fixture for each test, so a service replaced in one test does not
    // reach the next.
    TestBackend b_;
};

// Arguments first, then the folder, then the work: a bad argument looks up no
// folder, and no Documents folder shows no dialog and touches no file.
TEST_F(Library, ArgumentsThenTheFolderThenTheWork) {
    std::atomic<int> lookups = 0;
    // The lookup reads b_.documents at the time of each call, so the reset further down takes
    // effect without replacing the service again.
    b_.services().documents_folder = [&]() -> std::optional<fs::path> {
        ++lookups;
        return b_.documents;
    };
    const std::string design = testing::design_args(starting_design(), R"("asNew":false)");
    // The design in these arguments is a good one, so the refusal must come from the members added
    // after it.
    const auto with = [&](std::string_view more) { return testing::design_args(starting_design(), more); };
    struct Case {
        std::string_view command;
        std::string args;
        std::string error;
    };
    // The first row lacks asNew as well, yet the error names design: the design is checked first.
    // A null is refused for asNew and for id, while open_case takes a null path, as the second
    // table shows.
    const std::vector<Case> refused = {
        {"save_case", "{}", "invalid args `design` for command `save_case`: command save_case missing required key design"},
        {"save_case", with(R"("loads":null)"),
         "invalid args `asNew` for command `save_case`: command save_case missing required key asNew"},
        {"save_case", with(R"("loads":5,"asNew":true)"),
         "invalid args `loads` for command `save_case`: invalid type: integer `5`, expected struct CaseLoads"},
        {"save_case", with(R"("asNew":null)"),
         "invalid args `asNew` for command `save_case`: invalid type: null, expected a boolean"},
        {"open_case", R"({"path":5})", "invalid args `path` for command `open_case`: invalid type: integer `5`, expected a string"},
        {"case_by_id", "{}", "invalid args `id` for command `case_by_id`: command case_by_id missing required key id"},
        {"case_by_id", R"({"id":null})", "invalid args `id` for command `case_by_id`: invalid type: null, expected a string"},
        {"library_remove", R"({"file":7})",
         "invalid args `file` for command `library_remove`: invalid type: integer `7`, expected a string"},
    };
    for (const Case& c : refused) {
        // Cut short because a whole design in the arguments would swamp the failure message.
        SCOPED_TRACE(c.args.substr(0, 60));
        EXPECT_EQ(b_.call(c.command, c.args), std::unexpected(c.error));
    }
    // Must be checked before the second table, whose calls do get as far as the folder.
    EXPECT_EQ(lookups, 0);

    b_.documents.reset();
    // These arguments are all valid, so the folder is the only thing left to fail. The save leaves
    // out loads, which shows that member is optional. Even open_case with a full path needs the
    // Documents folder first.
    const std::vector<Case> no_documents = {
        {"save_case", design, ""},           {"open_case", "{}", ""},
        {"open_case", R"({"path":null})", ""}, {"open_case", R"({"path":"/etc/passwd"})", ""},
        {"case_by_id", fmt::format(R"({{"id":"{}"}})", ID_A), ""},
        {"library_list", "{}", ""},          {"library_remove", R"({"file":"x.vcase"})", ""},
    };
    for (const Case& c : no_documents) {
        SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.substr(0, 40)));
        EXPECT_EQ(b_.call(c.command, c.args), std::unexpected(std::string(NO_DOCUMENTS_FOLDER)));
    }
    // open_case without a path would have asked for a file had it got further, and a save would
    // have had to create folders.
    EXPECT_TRUE(b_.dialogs.empty());
    EXPECT_FALSE(fs::exists(docs()));
}

TEST_F(Library, SaveStampsAndAnswersInThePagesOrder) {
    CaseDesign design = starting_design();
    // Without an id the save has to make one, and the new case starts at revision 1.
    design.id.reset();

    // A new case.
    const Answer first = save(design, false);
    ASSERT_TRUE(first) << first.error();
    const CaseDesign one = design_in(first);
    // The id is tested for presence before it is dereferenced. The steps below build on this id
    // and on the file named after it.
    ASSERT_TRUE(one.id && is_case_id(*one.id));
    EXPECT_EQ(one.revision, 1u);
    const std::string path = (cases() / (*one.id + ".vcase")).string();
    // Checked on the raw text because the order of members is the point: path, then design, then
    // interface, whose closing brace is the last before the answer's own.
    EXPECT_TRUE(first->starts_with("{\"path\":" + quoted(path) + ",\"design\":{")) << first->substr(0, 200);
    EXPECT_NE(first->find("},\"interface\":{\"pressure_basis\":"), std::string::npos);
    EXPECT_TRUE(first->ends_with("}}"));

    // What to send, then what to expect: whether the saved id is still the first case's, and the
    // revision it got.
    struct Step {
        const char* name;
        std::function<CaseDesign()> design;
        bool as_new;
        bool same_id;
        std::uint32_t revision;
    };
    // The steps run in order against one library, each meeting the copy the last one left. The
    // change raises 1 to 2. The third step repeats the same length, so only its revision differs
    // from the copy, and 7 stands. The last two get a new id and start again at 1.
    const std::vector<Step> steps = {
        {"unchanged", [&] { return one; }, false, true, 1},
        {"changed", [&] { CaseDesign d = one; d.tube.length += 0.01; return d; }, false, true, 2},
        {"a revision above the copy's", [&] { CaseDesign d = one; d.tube.length += 0.01; d.revision = 7; return d; },
         false, true, 7},
        {"as new", [&] { return one; }, true, false, 1},
        {"an id that is no case id", [&] { CaseDesign d = one; d.id = "VSC_" + one.id->substr(4); return d; }, false,
         false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const CaseDesign saved = design_in(save(s.design(), s.as_new));
        EXPECT_EQ(saved.id == one.id, s.same_id);
        EXPECT_EQ(saved.revision, s.revision);
        // The first case's file must survive every step, also those that save under another id.
        EXPECT_TRUE(fs::exists(cases() / (*one.id + ".vcase")));
    }

    // The round trip: the library's copy is the design the save answered.
    const CaseDesign last = design_in(save(one, false));
    const Answer read = b_.call("case_by_id", fmt::format(R"({{"id":"{}"}})", *one.id));
    EXPECT_EQ(design_in(read), last);
    // Compared as a whole text: unlike the save's answer, this one has no interface after the
    // design.
    EXPECT_EQ(read.value(), "{\"path\":" + quoted(path) + ",\"design\":" + json::to_compact(last) + "}");
}

// A copy the save cannot compare with, or one of another case, stops it, and
// both files stay as they were; the sentence names the file as this system
// writes paths.
TEST_F(Library, ACopyInTheWayStopsTheSave) {
    const std::string other = file_of(with_id(ID_B));
    struct Case {
        const char* name;
        std::string copy;
        std::string error;
    };
    // The first copy is a sound design with the wrong id, the second is JSON of another format.
    // Both stand under the name the save is about to write, and each gets its own sentence.
    const std::vector<Case> cases_ = {
        {"another case's file", other,
         "Cases/" + ID_A + ".vcase holds the case " + ID_B + ", not this one, so the save stopped before writing over it."},
        {"not a design file", R"({"format":"kestrelforge.case-loads","version":1})",
         "Cases/" + ID_A + ".vcase could not be read, so the save stopped before writing over it: This is not a Vessora "
         "design (.vcase) file."},
    };
    // The other case also has its own proper file, to show that the save does not touch that one
    // either.
    put(cases() / (ID_B + ".vcase"), other);
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.name);
        put(cases() / (ID_A + ".vcase"), c.copy);
        // asNew is false, so the design keeps ID_A and the save aims at the file just put there.
        EXPECT_EQ(save(with_id(ID_A), false), std::unexpected(c.error));
        EXPECT_EQ(get(cases() / (ID_A + ".vcase")), c.copy);
        EXPECT_EQ(get(cases() / (ID_B + ".vcase")), other);
    }
}

TEST_F(Library, OpenByPathOrByTheDialog) {
    const CaseDesign design = with_id(ID_A, "Opened");
    // The extension is deliberately not vcase: open_case judges a file by its contents.
    const fs::path good = dir_ / "case.txt";
    put(good, file_of(design));
    // Opening a pipe for reading normally waits for a writer, and none comes here. A command that
    // did not look at the kind of file first could hang this test.
    const fs::path fifo = dir_ / "fifo.vcase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = dir_ / "sparse.vcase";
    put(sparse, "");
    // Grows the empty file to 1,073,741,824 bytes without writing them, far over the 4 MiB limit.
    // The file has to exist before it can be resized.
    fs::resize_file(sparse, std::uintmax_t{1} << 30);
    const auto file = [&](std::string name, std::string text) {
        put(dir_ / name, text);
        return (dir_ / name).string();
    };
    struct Case {
        const char* name;
        std::string path;
        std::string want;  // the answer, or the sentence's start after "!"
    };
    // The row with a NUL names the good file up to that byte, so code that passed the path on as a
    // C string would open it and succeed. The format is checked on its own: case-loads has version
    // 1 too, yet is refused for its format. A missing version is reported as null.
    const std::vector<Case> cases_ = {
        {"any extension", good.string(), "{\"path\":" + quoted(good.string()) + ",\"design\":" + json::to_compact(design) + "}"},
        {"missing", (dir_ / "none.vcase").string(), "!Could not read the file: No such file or directory"},
        {"a folder", dir_.string(), "!Could not read the file: Is a directory"},
        {"a pipe", fifo.string(), "!Could not read the file: Not a regular file"},
        {"1 GB", sparse.string(), "!Could not read the file: File too large (over 4 MiB)"},
        {"a NUL cuts no path short", good.string() + std::string(1, '\0') + "x",
         "!Could not read the file: Invalid argument (os error 22)"},
        {"not UTF-8", file("bytes.vcase", "{\"format\":\"\xff\"}"),
         "!Could not read the file: stream did not contain valid UTF-8"},
        {"not JSON", file("text.vcase", "case"), "!Not a Vessora file: "},
        {"another format", file("loads.vcase", R"({"format":"kestrelforge.case-loads","version":1})"),
         "!This is not a Vessora design (.vcase) file."},
        {"version 2", file("v2.vcase", R"({"format":"kestrelforge.vessora.design","version":2,"case":{}})"),
         "!This file is version 2; this Vessora reads version 1. Update Vessora."},
        {"no version", file("v.vcase", R"({"format":"kestrelforge.vessora.design","case":{}})"),
         "!This file is version null; this Vessora reads version 1. Update Vessora."},
        {"a case that is no design", file("bad.vcase", R"({"format":"kestrelforge.vessora.design","version":1,"case":5})"),
         "!The case in this file could not be read: "},
    };
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.name);
        std::string args = "{\"path\":" + quoted(c.path) + "}";
        const Answer a = b_.call("open_case", args);
        // Only the start of an error is compared, since some sentences go on with the parser's own
        // detail. A good answer must match in full.
        if (c.want.starts_with('!')) {
            ASSERT_FALSE(a);
            EXPECT_TRUE(a.error().starts_with(c.want.substr(1))) << a.error();
        } else {
            EXPECT_EQ(a, c.want);
        }
    }
    // Every row gave a path, so none of them, failed or not, may have fallen back to the dialog.
    EXPECT_TRUE(b_.dialogs.empty());

    // No path: the dialog, starting in the library once there is one.
    EXPECT_EQ(b_.call("open_case", R"({"path":null})"), "null");
    b_.dialog_answers.push_back(good);
    // Created between the two calls, so the first dialog has no library to start in and the second
    // has.
    fs::create_directories(cases());
    EXPECT_EQ(design_in(b_.call("open_case", "{}")), design);
    FileDialog asked;
    asked.title = "Open a case design";
    asked.filter_name = "Vessora design";
    asked.extension = "vcase";
    FileDialog in_library = asked;
    in_library.start_folder = cases();
    // Both requests in order, the same but for the start folder. A missing path and a null one
    // lead to the same dialog.
    EXPECT_EQ(b_.dialogs, (std::vector<FileDialog>{asked, in_library}));
}

TEST_F(Library, CaseById) {
    put(cases() / (ID_A + ".vcase"), file_of(with_id(ID_B, "holds another id")));
    // Where a climbing id would lead, a good file that is never read.
    put(cases().parent_path() / "x.vcase", file_of(with_id(ID_A)));
    const std::string upper = "vsc_AAAAAAAAAAAAAAAAAAAAAAAA";
    // A good file waits under the name in capitals, so the refusal must come from the id's shape
    // and not from a missing file.
    put(cases() / (upper + ".vcase"), file_of(with_id(ID_A)));
    struct Case {
        std::string id;
        std::string want;
    };
    // ID_B is not found although the file named after ID_A holds that id: the lookup goes by file
    // name and does not search contents.
    const std::vector<Case> cases_ = {
        {upper, "!That is not a case id."},
        {"../x", "!That is not a case id."},
        {ID_A + std::string(1, '\0'), "!That is not a case id."},
        {ID_B, "!Could not read that case: No such file or directory"},
        // The path names the file asked for, whatever id it holds.
        {ID_A, "{\"path\":" + quoted((cases() / (ID_A + ".vcase")).string()) + ",\"design\":" +
                   json::to_compact(with_id(ID_B, "holds another id")) + "}"},
    };
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.id);
        const Answer a = b_.call("case_by_id", "{\"id\":" + quoted(c.id) + "}");
        // Unlike the open_case rows, errors are compared whole here, because they carry no detail
        // that varies.
        EXPECT_EQ(a, c.want.starts_with('!') ? Answer(std::unexpected(c.want.substr(1))) : Answer(c.want));
    }
}

// Calls in flight at once each get their own answer; a job that fails
// answers the runtime's text, and the next call works.
TEST_F(Library, OverlappingCallsAndAPanic) {
    put(cases() / (ID_A + ".vcase"), file_of(with_id(ID_A, "A")));
    put(cases() / (ID_B + ".vcase"), file_of(with_id(ID_B, "B")));
    std::vector<std::shared_ptr<testing::Answered>> sent;
    for (int i = 0; i < 6; ++i) {
        // All six are sent before the first wait, so several can be under way together. Even ones
        // ask for A and odd ones for B.
        sent.push_back(b_.send("case_by_id", fmt::format(R"({{"id":"{}"}})", i % 2 ? ID_B : ID_A)));
    }
    // The name tells whose answer arrived: one handed to the wrong call would show the other
    // letter.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(design_in(b_.wait(sent[i])).name, i % 2 ? "B" : "A");

    // The message holds quotation marks to show that they come back escaped in the error text.
    b_.services().file_dialog = [](const FileDialog&) -> std::optional<fs::path> {
        throw std::runtime_error("the dialog \"went\"");
    };
    const Answer panic = b_.call("open_case", "{}");
    ASSERT_FALSE(panic);
    // The text between "task " and the ending is left open, so only the two ends are checked.
    EXPECT_TRUE(panic.error().starts_with("task ")) << panic.error();
    EXPECT_TRUE(panic.error().ends_with(R"( panicked with message "the dialog \"went\"")")) << panic.error();
    EXPECT_EQ(design_in(b_.call("case_by_id", fmt::format(R"({{"id":"{}"}})", ID_A))).name, "A");
}

// Loads of a motor peaking at 6 MPa, revision 9.
std::string loads_text(std::string_view motor) {
    // Doubled braces come out as single ones, and the one plain pair takes the motor's id. The
    // peak is the larger of the run's two pressures, 0 and 6000000.
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge",)"
                       R"("motor":{{"id":"{}","revision":9}},"gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                       R"("runs":[{{"label":"standard","burn_end":2,"t":[0,1],"pressure":[0,6000000]}}]}})",
                       motor);
}

TEST_F(Library, ListAnswer) {
    // No library yet: its path, and nothing in it.
    EXPECT_EQ(b_.call("library_list"),
              "{\"folder\":" + quoted(cases().string()) + ",\"entries\":[],\"unreadable\":[]}");

    const std::string motor = "gnd_cccccccccccccccccccccccc";
    // The loads file is named after the motor's id, the same id the design's link carries.
    put(loads() / (motor + ".json"), loads_text(motor));
    CaseDesign linked = with_id(ID_A, "beta");
    // The link was made at revision 2 while the loads file is at 9, so the listing's
    // motor_revision_now must come from the file.
    linked.motor = MotorLink{motor, 2, "M-1", std::nullopt, std::nullopt};
    put(cases() / (ID_A + ".vcase"), file_of(linked));
    // A link to a design file elsewhere is listed; a folder of that name is not.
    put(dir_ / "elsewhere.vcase", file_of(with_id(ID_B, "Alpha")));
    fs::create_symlink(dir_ / "elsewhere.vcase", cases() / "link.vcase");
    fs::create_directories(cases() / "folder.vcase");
    // The capitals still count as a design file's extension, so this one is reported as unreadable
    // and not passed over.
    put(cases() / "x.VCASE", "not JSON");

    const Answer a = b_.call("library_list");
    ASSERT_TRUE(a) << a.error();
    // A design without a motor shows None for the link, the peak and the revision. The single item
    // under unreadable is x.VCASE, so the folder appears in neither list.
    EXPECT_EQ(python_read(*a, "print([k for k,_ in a])\n"
                             "for e in dict(a)['entries']:\n"
                             "  e=dict(e); print(e['file'], e['name'], e['motor'] and [k for k,_ in e['motor']],"
                             " e['motor_peak'], e['motor_revision_now'])\n"
                             "print([k for k,_ in dict(a)['entries'][0]])\n"
                             "print([[k for k,_ in u] for u in dict(a)['unreadable']])"),
              "['folder', 'entries', 'unreadable']\n"
              "link.vcase Alpha None None None\n" +
                  ID_A + ".vcase beta ['id', 'revision', 'name'] 6000000.0 9\n"
              "['file', 'path', 'name', 'id', 'revision', 'od', 'retention', 'meop', 'meop_provenance', 'proof_tested', "
              "'proofs', 'has_notes', 'modified', 'motor', 'motor_peak', 'motor_revision_now', 'under_rated']\n"
              "[['file', 'problem']]\n");
}

TEST_F(Library, RemoveOnlyALibraryFile) {
    put(cases() / (ID_A + ".vcase"), file_of(with_id(ID_A, "a")));
    put(cases() / "Case.VCASE", file_of(with_id(ID_B, "b")));
    put(dir_ / "target.vcase", file_of(with_id("vsc_cccccccccccccccccccccccc", "c")));
    fs::create_symlink(dir_ / "target.vcase", cases() / "x.vcase");
    // The listing writes index.json, which the checks below read.
    ASSERT_TRUE(b_.call("library_list"));
    // Saved since the last listing: only a rewrite of the index shows it.
    put(cases() / "late.vcase", file_of(with_id("vsc_dddddddddddddddddddddddd", "d")));
    const auto indexed = [&] {
        return python_read(get(cases() / "index.json"), "print(sorted(dict(c)['id'] for c in dict(a)['cases']))");
    };
    EXPECT_EQ(indexed(), "['" + ID_A + "', '" + ID_B + "', 'vsc_cccccccccccccccccccccccc']\n");
    // Any rewrite now would add the late case: the same bytes mean none.
    const std::string before = get(cases() / "index.json");

    struct Case {
        std::string file;
        std::string error;  // empty: removed
    };
    const std::string refused = "That is not a case library file.";
    // Three groups: names refused outright, good names with no file behind them, and a folder,
    // which passes the name check but fails at removal. The NUL row gives its length of 8, as the
    // literal would otherwise end after the x.
    const std::vector<Case> cases_ = {
        {"../target.vcase", refused}, {"..", refused}, {".", refused}, {"", refused}, {".vcase", refused},
        {"x.json", refused}, {"x.vcase.bak", refused}, {std::string("x\0.vcase", 8), refused}, {"x\t.vcase", refused},
        {"none.vcase", "Could not remove it: No such file or directory (os error 2)"},
        // Plain characters of a name here, not a separator or a drive.
        {"a\\b.vcase", "Could not remove it: No such file or directory (os error 2)"},
        {"c:x.vcase", "Could not remove it: No such file or directory (os error 2)"},
        {"folder.vcase", "Could not remove it: Is a directory (os error 21)"},
    };
    fs::create_directories(cases() / "folder.vcase");
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(b_.call("library_remove", "{\"file\":" + quoted(c.file) + "}"), std::unexpected(c.error));
        // Checked after every row: a failed removal must leave the index alone, late case or not.
        EXPECT_EQ(get(cases() / "index.json"), before);
    }
    EXPECT_TRUE(fs::exists(cases() / "x.vcase"));

    EXPECT_EQ(b_.call("library_remove", R"({"file":"Case.VCASE"})"), "null");
    EXPECT_FALSE(fs::exists(cases() / "Case.VCASE"));
    // One removal does both: the removed file's id is gone, and the case saved since the listing
    // has come in.
    EXPECT_EQ(indexed(), "['" + ID_A + "', 'vsc_cccccccccccccccccccccccc', 'vsc_dddddddddddddddddddddddd']\n");
    // The link goes; what it points at stays.
    EXPECT_EQ(b_.call("library_remove", R"({"file":"x.vcase"})"), "null");
    // is_symlink looks at the link itself, where exists would follow it to its target.
    EXPECT_FALSE(fs::is_symlink(cases() / "x.vcase"));
    EXPECT_TRUE(fs::exists(dir_ / "target.vcase"));
    EXPECT_EQ(indexed(), "['" + ID_A + "', 'vsc_dddddddddddddddddddddddd']\n");
}

TEST(LibraryFileName, ThePlainNamesOfTheLibrary) {
    // Something must stand before .vcase, in any letter case, with no slash and no control
    // character. "..vcase" passes because its stem is a single dot, while ".vcase" has no stem at
    // all. A backslash and a colon are ordinary characters here.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"x.vcase", true},     {"Case.VCASE", true},  {"..vcase", true},     {"a b.VCase", true},
        {".vcase", false},     {"x.vcase.bak", false}, {"x.json", false},    {"xvcase", false},
        {"a/x.vcase", false},  {"a\\x.vcase", true}, {"c:x.vcase", true},  {"..", false},
        {"", false},           {std::string("x\0.vcase", 8), false},          {"x\n.vcase", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(is_library_file_name(name), ok) << name;
}

}  // namespace
}  // namespace vessora::app
