// fit_case and motor_nozzle through the dispatcher: the motor file's name,
// the throat the fitted case is built for with its notes, files that are
// no files, and the motor's throat and exit put into the design.
#include "app/fitting.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/args.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

using suggest_fixture::preset;
using testing::design_args;
using testing::TestBackend;
namespace fs = std::filesystem;

// Ties the fixtures together: motor() writes it into the design file, loads() also names its file
// by it, and request() quotes it. The three must agree, or the command finds no loads and no
// request for the motor.
const std::string MOTOR_ID = "gnd_0123456789abcdef01234567";
// Expected whenever the throat stays at the design file's own 0.012 m because neither loads nor a
// request supplied one. The notes are compared as whole strings, so the wording counts.
const std::string STALE =
    "Granulon sizes this motor's throat by Kn or pressure, and the file holds no simulated throat, so the throat "
    "here may be stale. Save the motor again in Granulon, which writes the throat it used.";
// Expected as loads_problem only when the motor file has no id. The last test also borrows it as
// an arbitrary problem text.
const std::string NO_ID = "This design has no id yet: save it in Granulon 0.23 or later, which also writes its loads.";

// The file name goes through the JSON writer so that names with a backslash or a line break still
// arrive as valid JSON. The spacer is pasted in raw, so it must already be the text of a JSON
// number.
std::string fit_args(std::string_view file, std::string_view spacer = "0") {
    return design_args(preset("54mm"), fmt::format(R"("file":{},"spacer":{})", json::to_compact(std::string(file)), spacer));
}

// Every name in the table is checked twice, by the function itself and through the command. With
// no Documents folder set, the error shows how far the call got: a refused name stops at the file
// sentence, an accepted one fails at the folder lookup.
TEST(FitCase, TheFileNameIsCheckedBeforeAnyFolder) {
    EXPECT_FALSE(app::is_file_name_with_extension("", "gmd"));
    TestBackend b;  // no Documents folder: a name that passes reaches the folders
    struct Case {
        std::string file;
        bool passes;
    };
    // Only a forward slash counts as a separator here, so a backslash or a colon is an ordinary
    // character of the name. The extension is matched in either case and must come last with
    // something before it: "a.b.gmd" passes, while ".gmd" and "motor.gmd " with its trailing space
    // do not. A line break is refused even before a good extension.
    const std::vector<Case> cases = {
        {"sub\\motor.gmd", true}, {"sub/motor.gmd", false}, {"C:motor.gmd", true}, {"../motor.gmd", false},
        {"..", false},             {".gmd", false},          {"motor.gmd.bak", false}, {"motor.gmd ", false},
        {"motor", false},          {"motor.", false},        {"mo\ntor.gmd", false},  {"Motor.GMD", true},
        {"a.b.gmd", true},         {"motor.gmd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(app::is_file_name_with_extension(c.file, "gmd"), c.passes);
        EXPECT_EQ(b.call("fit_case", fit_args(c.file)),
                  std::unexpected(std::string(c.passes ? "Could not find the Documents folder."
                                                       : "That is not a Granulon design file.")));
    }
    // The name is a good one and there is still no Documents folder, yet the answer is about the
    // missing key: arguments are read in full before the folders are looked for.
    EXPECT_EQ(b.call("fit_case", design_args(preset("54mm"), R"("file":"motor.gmd")")),
              std::unexpected(std::string(
                  "invalid args `spacer` for command `fit_case`: command fit_case missing required key spacer")));
}

// The shared folder of one test, with a motor, its loads and requests.
class FitCaseFiles : public TempFolder {
protected:
    // The tests set the backend's documents to dir_ / "Documents", so this path has to stay below
    // that folder for the command to find what the helpers write.
    fs::path shared() const { return dir_ / "Documents" / "Kestrel Forge"; }
    fs::path motors() const { return shared() / "Motors"; }

    // A motor sized by Kn whose file holds a starting throat of 12 mm.
    void motor(std::optional<std::uint32_t> revision, bool with_id = true) {
        // Each optional part brings its own trailing comma, so the JSON stays valid with both, one
        // or neither of them.
        std::string head = with_id ? fmt::format(R"("id":"{}",)", MOTOR_ID) : "";
        if (revision) head += fmt::format(R"("revision":{},)", *revision);
        // Doubled braces are literal ones to fmt. The two grains of 0.2 m give the 0.4 m stack
        // that request() states, and the sizing "kn" is what makes the file's throat one that may
        // be stale.
        put(motors() / "motor.gmd",
            fmt::format(R"({{"format":"kestrelforge.granulon.design","version":1,"motor":{{{}"name":"M-54",)"
                        R"("grains":[{{"od":0.0445,"length":0.2}},{{"od":0.0445,"length":0.2}}],)"
                        R"("nozzle":{{"throat_d":0.012,"exit_d":0.03,"sizing":"kn"}}}}}})",
                        head));
    }
    void loads(std::uint32_t revision, double throat, double exit) {
        // The file is found by the motor's id, while the revision inside it decides whether its
        // throat may be used. fmt writes a double with the shortest digits that read back to the
        // same value, so the tests can compare throats exactly.
        put(shared() / "CaseLoads" / (MOTOR_ID + ".json"),
            fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"motor":{{"id":"{}","revision":{}}},)"
                        R"("gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                        R"("runs":[{{"label":"standard","burn_end":2,"t":[0,1],"pressure":[101325,5000000]}}],)"
                        R"("nozzle":{{"throat_d":{},"exit_d":{}}}}})",
                        MOTOR_ID, revision, throat, exit));
    }
    void request(std::string_view id, std::string_view created, std::uint32_t revision, double throat) {
        // The id serves as file name and as field, and the notes quote it. Which request is newest
        // is settled by created_utc, not by the order in which the files were written.
        put(shared() / "Inbox" / "Vessora" / fmt::format("{}.json", id),
            fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"{}",)"
                        R"("motor":{{"id":"{}","revision":{},"name":"M-54"}},)"
                        R"("column":{{"grain_od":0.0445,"stack_length":0.4}},)"
                        R"("nozzle":{{"throat_d":{},"exit_d":0.032}},"pressure":{{"basis":"absolute"}}}})",
                        id, created, MOTOR_ID, revision, throat));
    }
};

// The order of trust is: loads of the file's revision, then the newest request if it has that
// revision, then the design file's own throat. Each case writes only the files it needs and states
// the throat and the leading notes that must result.
TEST_F(FitCaseFiles, TheThroatToTrustAndItsNotes) {
    const std::string old_request = "vkq_20260101T000000_a1b2c3";
    const std::string new_request = "vkq_20260201T000000_b1b2c3";
    struct Case {
        std::string name;
        std::function<void()> files;
        double throat;
        std::vector<std::string> notes;  // the command's own, before the fitting's
        // True whenever loads are sent back with the answer, even loads of another revision whose
        // throat was not used.
        bool loads;
    };
    // The first case offers three throats, 0.012 from the file, 0.0125 from the loads and 0.013
    // from a request, and the loads win. The notes give inches first: 0.0125 / 0.0254 is 0.492.
    const std::vector<Case> cases = {
        {"loads of the file's revision",
         [&] {
             motor(4);
             loads(4, 0.0125, 0.031);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
         },
         0.0125,
         {"Throat 0.492 in (12.50 mm) from Granulon's loads for revision 4: the throat the simulation used (the .gmd "
          "file gave 0.472 in (12.00 mm))."},
         true},
        {"loads of the file's revision with the file's throat",
         [&] {
             // The loads' throat is 5e-11 m off the file's. It is still the one built for, but so
             // small a difference earns no note.
             motor(4);
             loads(4, 0.01200000005, 0.031);
         },
         0.01200000005, {}, true},
        {"loads of another revision, a request of the file's",
         [&] {
             // Loads of revision 3 lose their say on the throat to the request of revision 4, yet
             // they are still returned as the motor's loads.
             motor(4);
             loads(3, 0.0125, 0.031);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
         },
         0.013,
         {"Throat 0.512 in (13.00 mm) from Granulon's request vkq_20260101T000000_a1b2c3: the throat the simulation "
          "used (the .gmd file says 0.472 in (12.00 mm))."},
         true},
        {"a newer request of another revision",
         [&] {
             // Only the newest request is considered. It is for revision 5, so it is turned down,
             // and the older one is not used in its place although its revision matches; the
             // throat stays at 0.012.
             motor(4);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
             request(new_request, "2026-02-01T00:00:00Z", 5, 0.014);
         },
         0.012,
         {"Granulon's request vkq_20260201T000000_b1b2c3 is for revision 5 of this motor; the design file is "
          "revision 4. Its throat was not used.",
          STALE},
         false},
        {"a file without revision",
         [&] {
             // An unknown revision matches no request, so even the only one there is turned down,
             // with a note that says so.
             motor(std::nullopt);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
         },
         0.012,
         {"Granulon's request vkq_20260101T000000_a1b2c3 is for revision 4 of this motor; the design file is "
          "revision unknown. Its throat was not used.",
          STALE},
         false},
        {"two requests of one time: the later listed",
         [&] {
             // Both requests carry the same time, so the id breaks the tie: the one ending in
             // ffffff sorts after a1b2c3 and its 0.0135 is used.
             motor(4);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
             request("vkq_20260101T000000_ffffff", "2026-01-01T00:00:00Z", 4, 0.0135);
         },
         0.0135,
         {"Throat 0.531 in (13.50 mm) from Granulon's request vkq_20260101T000000_ffffff: the throat the simulation "
          "used (the .gmd file says 0.472 in (12.00 mm))."},
         false},
        {"no id: no loads, and no request counts",
         [&] {
             // Without an id nothing links the request to this motor, so it is passed over without
             // the note a wrong revision would get.
             motor(4, false);
             request(old_request, "2026-01-01T00:00:00Z", 4, 0.013);
         },
         0.012, {STALE}, false},
    };
    TestBackend b;
    b.documents = dir_ / "Documents";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the case before; a leftover request or loads file would change which
        // throat is chosen.
        fs::remove_all(shared());
        c.files();
        // A negative spacer is no spacer.
        const app::Answer answer = b.call("fit_case", fit_args("motor.gmd", "-0.01"));
        ASSERT_TRUE(answer) << answer.error();
        const auto v = json::parse(*answer);
        ASSERT_TRUE(v) << v.error();
        const auto design = json::read<CaseDesign>(*v->find("design"));
        ASSERT_TRUE(design) << design.error();
        // Exact on purpose: the throat must come through reading, fitting and writing unchanged,
        // or the case that differs by 5e-11 m would prove nothing.
        EXPECT_EQ(design->nozzle.throat_d, c.throat);

        std::vector<std::string> notes;
        for (const json::Value& n : v->find("notes")->as_array()) notes.emplace_back(n.as_string());
        // Must stop the test when it fails: the comparison below takes that many notes from the
        // front, and the check after it indexes one past them.
        ASSERT_GT(notes.size(), c.notes.size());
        EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + c.notes.size()), c.notes);
        // The fitting's own notes follow, about the nozzle as it was built.
        EXPECT_FALSE(notes[c.notes.size()].starts_with("Throat ")) << notes[c.notes.size()];
        // The exit is taken from the returned design, so this holds the note to what was built
        // whichever source the exit came from.
        EXPECT_NE(std::ranges::find(notes, fmt::format("Nozzle throat {} in and exit {} in from Granulon.",
                                                       fixed(c.throat / units::inch, 3),
                                                       fixed(design->nozzle.exit_d / units::inch, 3))),
                  notes.end());
        // The spacer passed was -0.01, so a note about spacers would mean the negative length had
        // been used.
        for (const std::string& n : notes) EXPECT_FALSE(n.contains("of spacers")) << n;
        // The fitting's notes with lengths carry their marks, for the page to
        // write them in the user's units.
        const json::Value* marks = v->find("marks");
        ASSERT_TRUE(marks && marks->is_object());
        for (const std::string& n : notes) {
            if (n.starts_with("Tube length ") || n.starts_with("Nozzle throat ")) {
                // The marks are keyed by the whole text of the note, so a note changed after its
                // marks were made would no longer be found.
                EXPECT_TRUE(marks->find(n)) << n;
            }
        }

        // Exactly one of loads and loads_problem is set, and the other is null.
        const json::Value* problem = v->find("loads_problem");
        if (c.loads) {
            EXPECT_TRUE(v->find("loads")->is_object());
            EXPECT_TRUE(problem->is_null());
            ASSERT_TRUE(design->motor);
            EXPECT_EQ(design->motor->id, MOTOR_ID);
        } else {
            EXPECT_TRUE(v->find("loads")->is_null());
            ASSERT_TRUE(problem->is_string());
            // Compares two truths: the problem is the missing id in the case whose name starts
            // with "no id" and something else in the others. The case names therefore matter here
            // and cannot be reworded freely.
            EXPECT_EQ(problem->as_string() == NO_ID, c.name.starts_with("no id")) << problem->as_string();
        }
    }
    // The loads' exit when it is no smaller than their throat, else the file's.
    fs::remove_all(shared());
    motor(4);
    // The exit of 0.011 is smaller than the throat of 0.0125, so it is passed over and the 0.03 of
    // the motor file remains.
    loads(4, 0.0125, 0.011);
    const auto kept = json::parse(*b.call("fit_case", fit_args("motor.gmd")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("design")->find("nozzle")->find("exit_d")->as_double(), 0.03);
}

TEST_F(FitCaseFiles, FilesThatCannotBeRead) {
    TestBackend b;
    b.documents = dir_ / "Documents";
    // The folder exists and is empty, so the first failure below is about the file and not about a
    // missing folder. The upper-case extension also shows that the name is quoted as it was given.
    fs::create_directories(motors());
    const app::Answer missing = b.call("fit_case", fit_args("Gone.GMD"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Could not read Gone.GMD: ")) << missing.error();
    // A pipe by the name is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((motors() / "motor.gmd").c_str(), 0600), 0);
    // Opening a pipe to read normally blocks until something opens it to write. Nothing does here,
    // so a plain open would hang the test instead of failing it.
    const app::Answer pipe = b.call("fit_case", fit_args("motor.gmd"));
    ASSERT_FALSE(pipe);
    EXPECT_TRUE(pipe.error().starts_with("Could not read motor.gmd: ")) << pipe.error();
    // The motor reader's own sentence, before any loads are looked for.
    fs::remove(motors() / "motor.gmd");
    // Format and version are valid, so reading gets as far as the empty grain list, and the
    // reader's sentence is passed on without the "Could not read" prefix.
    put(motors() / "motor.gmd", R"({"format":"kestrelforge.granulon.design","version":1,"motor":{"grains":[]}})");
    EXPECT_EQ(b.call("fit_case", fit_args("motor.gmd")), std::unexpected(std::string("The design's grains have no size.")));
}

TEST(MotorNozzle, ThroatAndExit) {
    TestBackend b;
    // A nozzle that was a catalog part is made to the motor's size.
    CaseDesign design = preset("54mm");
    // Set so that the null expected below shows the catalog entry being cleared, not one that was
    // never there.
    design.nozzle.catalog = "rmp-EEMGN";
    // Taken before the calls as the exit to expect whenever the one passed in is left out.
    const double own_exit = design.nozzle.exit_d;
    auto call = [&](std::string_view more) { return b.call("motor_nozzle", design_args(design, more)); };

    // In inches these are 0.0127 / 0.0254 = 0.500 and 0.03 / 0.0254 = 1.181, the figures in the
    // note below.
    const json::Value changed = *json::parse(*call(R"("throatD":0.0127,"exitD":0.03)"));
    const json::Value* nozzle = changed.find("design")->find("nozzle");
    EXPECT_EQ(nozzle->find("throat_d")->as_double(), 0.0127);
    EXPECT_EQ(nozzle->find("throat_land")->as_double(), 0.003175);
    EXPECT_EQ(nozzle->find("exit_d")->as_double(), 0.03);
    EXPECT_TRUE(nozzle->find("catalog")->is_null());
    EXPECT_EQ(changed.find("notes")->as_array().at(0).as_string(), "Nozzle throat 0.500 in and exit 1.181 in from Granulon.");

    const std::string unusable = "Granulon's loads give no usable throat.";
    // Both ends of the range are refused: zero and one metre themselves, as well as values beyond
    // them.
    for (const std::string throat : {"0", "-1", "1", "1.5"}) {
        SCOPED_TRACE(throat);
        EXPECT_EQ(call(R"("throatD":)" + throat), std::unexpected(unusable));
    }
    const app::Answer near_one = call(R"("throatD":0.999)");
    EXPECT_TRUE(!near_one || near_one.error() != unusable);

    // An exit that cannot be used is left out without a word.
    struct Case {
        std::string exit;
        double expected;
    };
    // Each text brings its own leading comma, so the empty one leaves the key out altogether. With
    // a throat of 0.0127, an exit of 0.01 is too small and one of 2 too large, while an exit equal
    // to the throat is accepted.
    const std::vector<Case> exits = {
        {"", own_exit}, {R"(,"exitD":null)", own_exit}, {R"(,"exitD":0.01)", own_exit},
        {R"(,"exitD":2)", own_exit}, {R"(,"exitD":0.0127)", 0.0127}, {R"(,"exitD":1.99)", 1.99},
    };
    for (const Case& c : exits) {
        SCOPED_TRACE(c.exit);
        const app::Answer a = call(R"("throatD":0.0127)" + c.exit);
        if (c.expected == 1.99) {
            // So wide an exit is used, and the design check refuses the nozzle.
            ASSERT_FALSE(a);
            EXPECT_NE(a.error(), unusable);
            continue;
        }
        ASSERT_TRUE(a) << a.error();
        const json::Value v = *json::parse(*a);
        EXPECT_EQ(v.find("design")->find("nozzle")->find("exit_d")->as_double(), c.expected);
        EXPECT_EQ(v.find("notes")->as_array().at(0).as_string(),
                  fmt::format("Nozzle throat 0.500 in and exit {} in from Granulon.", fixed(c.expected / units::inch, 3)));
    }

    const std::string prefix = "invalid args `";
    // A throat that is missing or null and an exit given as a string are errors in the arguments,
    // whereas a null exit above simply counts as none. Only the start of the sentence is held
    // fixed.
    for (const std::string more : {R"("exitD":0.03)", R"("throatD":null)", R"("throatD":0.0127,"exitD":"0.03")"}) {
        SCOPED_TRACE(more);
        const app::Answer a = call(more);
        ASSERT_FALSE(a);
        EXPECT_TRUE(a.error().starts_with(prefix)) << a.error();
    }
}

// A fitted or changed design holding a number that is not finite is not
// sent: the page would read it back as null.
TEST(MotorNozzle, ADesignThatCannotGoBack) {
    CaseDesign design = preset("29mm");
    // JSON has no way to write NaN, so the design is built here and handed straight to the two
    // answer functions rather than through the dispatcher.
    design.nozzle.throat_land = std::numeric_limits<double>::quiet_NaN();
    const std::string sentence = "The design could not be sent to the page: nozzle.throat_land is not a finite number.";
    EXPECT_EQ(app::nozzle_change_answer({design, {"a note"}}), std::unexpected(sentence));
    EXPECT_EQ(app::case_fit_answer({design, std::nullopt, {}, NO_ID, false}), std::unexpected(sentence));
    design.nozzle.throat_land = 0.003;
    // With a finite land the same design is sent. The whole text is compared, so the order of the
    // keys counts, and absent loads must appear as null rather than be left out.
    EXPECT_EQ(app::case_fit_answer({design, std::nullopt, {"a note"}, NO_ID, true}),
              fmt::format(R"({{"design":{},"notes":["a note"],"offer_bore":true,"loads":null,"loads_problem":{}}})",
                          json::to_compact(design), json::to_compact(NO_ID)));
}

}  // namespace
}  // namespace vessora
