/*
 * Exercises the exchange of files and links between Vessora and its sibling programs Granulon and
 * Quellbank, from deep links and suggestions to replies, the motor index and graded firings. Text
 * builders such as record, reply_text and copy_text make a valid document, and extra members given
 * last override its defaults. Fixtures write these texts into a temporary folder, the reader under
 * test walks that folder, and the results are compared down to the exact sentence shown to the
 * user. Tables that reuse the folder empty it before each row, and a fixed clock keeps written
 * times constant.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"
#include "engine/sibling.hpp"
#include "tests/fixtures/full_design.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Matches the form the readers accept as an id: a lower-case prefix, an underscore and 24
// lower-case hex digits. The builders below repeat this id as literal text in their default
// arguments, so a change here has to be made there too, or the records stop belonging to the case.
const std::string CASE = "vsc_0123456789abcdef01234567";
const std::string MOTOR = "gnd_0123456789abcdef01234567";
// Nanoseconds since the Unix epoch: 1767225600 s is 2026-01-01T00:00:00Z, the created_utc expected
// below. The ull suffix keeps the product, about 1.77e18, in 64-bit unsigned arithmetic.
std::uint64_t clock_2026() { return 1767225600ull * 1'000'000'000; }

// ---------------------------------------------------------------- links

TEST(ParseCaseLink, Forms) {
    // Pairs a link with the id it should give; an empty id means the text must be refused. The
    // scheme matches in any letter case, while the word after it and the id must match exactly.
    // Outer white space is trimmed, including the no-break and ideographic spaces, and a query or
    // fragment is cut off, so the slash in "?/x" does no harm while a slash right after the id
    // refuses the link.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  VESSORA://case-request/vkq_20260101T120000_a1b2c3?from=x \n", "vkq_20260101T120000_a1b2c3"},
        {"vessora://case-request/vkq_1_abcdef#top", "vkq_1_abcdef"},
        {"\u3000VeSsOrA://case-request/vkq_1_abcdef\u00a0", "vkq_1_abcdef"},
        {"vessora://Case-Request/vkq_1_abcdef", ""},
        {"vessora://case-request/vkq_1_abcdef/", ""},
        {"vessora://case-request/vkq_1_ABCDEF", ""},
        {"vessora://case-request/vkq__abcdef", ""},
        {"vessora://case-request/", ""},
        {"vessora://case-request", ""},
        {"vessora://x/case-request/vkq_1_abcdef", ""},
        {"vessora:/case-request/vkq_1_abcdef", ""},
        {"granulon://case-request/vkq_1_abcdef", ""},
        {"vessora://case-request/vkq_1_abcdef?/x", "vkq_1_abcdef"},
        {"vessora:", ""},
        {"", ""},
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text);
        auto link = parse_case_link(text);
        if (id.empty()) {
            EXPECT_FALSE(link);
        } else {
            // ASSERT rather than EXPECT, because the next lines dereference the optional.
            ASSERT_TRUE(link);
            EXPECT_EQ(*link, (DeepLink{"case-request", id}));
            EXPECT_EQ(json::to_compact(*link), "{\"kind\":\"case-request\",\"id\":\"" + id + "\"}");
        }
    }
}

// ---------------------------------------------------------------- small parts

TEST(DeclineTexts, Words) {
    // A known code becomes a sentence, and a non-empty reason follows it in brackets. Codes are
    // compared exactly, so "Wrong_Unit" and the empty code both fall back to the plain word
    // "declined" instead of being refused or dropped.
    const std::vector<Declined> declined = {
        {"grain_od", "wrong_unit", "mm expected"},
        {"grain_od", "wrong_unit", ""},
        {"grain_od", "Wrong_Unit", ""},
        {"grain_length", "unknown_key", ""},
        {"max_pressure", "not_this_motor", ""},
        {"x", "outside_physical", "below zero"},
        {"x", "declined_by_user", ""},
        {"x", "", ""},
    };
    EXPECT_EQ(decline_texts(declined), (std::vector<std::string>{
                                           "grain_od: the unit was not the one Granulon takes (mm expected)",
                                           "grain_od: the unit was not the one Granulon takes",
                                           "grain_od: declined",
                                           "grain_length: Granulon does not know this value",
                                           "max_pressure: the suggestion was for another motor than the one open",
                                           "x: the value is not physically possible (below zero)",
                                           "x: declined in Granulon",
                                           "x: declined",
                                       }));
    EXPECT_EQ(reply_read_error("missing field `id`"), "The reply could not be read: missing field `id`");
    // Advisories come from another program, so elements of the wrong shape are skipped and do not
    // spoil the rest. Of the six elements here, the bare string, the numeric code, the object
    // without a code and the null are passed over, which leaves "over_meop" and "b" in their
    // original order.
    auto advisories = json::parse(R"([{"code":"over_meop"},"over_meop",{"code":5},{"detail":"x"},null,{"code":"b"}])");
    EXPECT_EQ(advisory_codes(advisories->as_array()), (std::vector<std::string>{"over_meop", "b"}));
}

using Subfolders = TempFolder;

// A link to a folder is left out although its target would count, so a walk based on this listing
// stays inside the tree it was given. The names are sorted before the comparison because the order
// of a directory listing is not fixed. A missing folder gives an empty list, not an error.
TEST_F(Subfolders, FoldersOnlyNoLinks) {
    fs::create_directories(dir_ / "2026-05-01_a");
    fs::create_directories(dir_ / "b");
    put(dir_ / "file", "x");
    fs::create_directory_symlink(dir_ / "b", dir_ / "linked");
    std::vector<std::string> got;
    for (const auto& f : subfolders(dir_)) {
        got.push_back(f.name);
        EXPECT_EQ(f.path, dir_ / f.name);
    }
    std::ranges::sort(got);
    EXPECT_EQ(got, (std::vector<std::string>{"2026-05-01_a", "b"}));
    EXPECT_TRUE(subfolders(dir_ / "missing").empty());
}

// ---------------------------------------------------------------- case suggestions

// An analysed case offering a bore, a grain length and a rating.
CaseAnalysis offering(double bore_d, double grain_length, double meop, std::string basis) {
    // Id and revision are both set, so the case counts as saved and can be offered; a test that
    // needs an unsaved case resets the revision afterwards. The four arguments are the numbers and
    // the text that the offered values are built from.
    CaseAnalysis a;
    a.design = full_design(0);
    a.design.id = CASE;
    a.design.revision = 4;
    a.design.name = "M-98 case";
    a.bore_d = bore_d;
    a.grain_length = grain_length;
    a.rating.meop = meop;
    a.rating.basis = std::move(basis);
    return a;
}

TEST(CaseSuggestion, RecordAndRefusals) {
    // Values come out in the order the keys were asked for, not in a fixed order: max_pressure
    // precedes grain_od here. Object members are written in name order, which is what makes a
    // comparison of whole texts possible. The pressure keeps a decimal point (6000000.0), and
    // "gauge" is added to its basis so that the receiver does not take it for an absolute
    // pressure.
    auto s = write_case_suggestion("vks_1", offering(0.0889, 0.6, 6.0e6, "tube burst"), std::nullopt,
                                   {"max_pressure", "grain_od"}, "fits", clock_2026);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(json::write_compact(*s),
              R"({"case":{"id":")" + CASE + R"(","name":"M-98 case","revision":4},"created_utc":"2026-01-01T00:00:00Z",)"
              R"("format":"kestrelforge.case-suggestion","from":{"app":"Vessora","version":"0.25.0"},"id":"vks_1",)"
              R"("motor":null,"reason":"fits","values":[)"
              R"({"basis":"tube burst; gauge","key":"max_pressure","provenance":"calculated","unit":"Pa","value":6000000.0},)"
              R"({"key":"grain_od","provenance":"calculated","unit":"m","value":0.0889}],"version":1})");
    // A bore that is not a number is written as null, since JSON has no NaN. A key asked for twice
    // is written twice, hence three values for two distinct keys.
    auto with_motor = write_case_suggestion("vks_1", offering(NAN, 0.6, 6e6, ""), SuggestionMotor{MOTOR, 7},
                                            {"grain_od", "grain_length", "grain_od"}, "", clock_2026);
    ASSERT_TRUE(with_motor);
    EXPECT_EQ(json::write_compact(*with_motor->find("motor")), R"({"id":")" + MOTOR + R"(","revision":7})");
    const auto& values = with_motor->find("values")->as_array();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].find("value")->is_null());
    EXPECT_EQ(*values[1].find("value"), json::Value(0.6));

    struct Case {
        bool saved;
        double grain_length;
        std::optional<SuggestionMotor> motor;
        std::vector<std::string> keys;
        std::string sentence;
    };
    // The rows also fix which refusal wins when several apply. An unsaved case is reported before
    // the empty key list, and a bad motor id before the unknown key "nonsense". With a length of
    // 0.0, the keys grain_length and "nonsense" give the propellant sentence, so the earlier key
    // decides. A NaN length is refused like zero, unlike a NaN bore, which is written as null.
    const std::vector<Case> cases = {
        {false, 0.6, std::nullopt, {}, "Save the case first: Granulon links a suggestion to the case's id and revision."},
        {true, 0.6, SuggestionMotor{"GND_0123456789ABCDEF01234567", 1}, {"nonsense"}, "That is not a Granulon design id."},
        {true, 0.6, std::nullopt, {"grain_od", "burn_rate"}, "burn_rate is not a value Vessora offers."},
        {true, 0.6, std::nullopt, {"Grain_od"}, "Grain_od is not a value Vessora offers."},
        {true, 0.0, std::nullopt, {"grain_length", "nonsense"}, "The case leaves no room for propellant."},
        {true, NAN, std::nullopt, {"grain_length"}, "The case leaves no room for propellant."},
        {true, 0.6, std::nullopt, {}, "Choose at least one value to offer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        CaseAnalysis a = offering(0.0889, c.grain_length, 6e6, "");
        // Clearing the revision is enough to make the case count as unsaved; its id is still set.
        if (!c.saved) a.design.revision.reset();
        auto r = write_case_suggestion("vks_1", a, c.motor, c.keys, "", clock_2026);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.sentence);
    }
}

// ---------------------------------------------------------------- motor index

TEST(MotorIndex, ReadAndLookUp) {
    const std::string head = R"("format":"kestrelforge.motor-index","version":1)";
    // Each text is paired with the number of files it should index, or nullopt when the whole
    // index must be refused. In the first row two entries share a.gmd and count once, the entry
    // with a numeric file, the bare 7 and the entry without a file are skipped, and b.gmd is kept,
    // which gives 2. An empty list is a valid index of size 0, but a missing list is not. The
    // version must be the integer 1: both 1.0 and "1" are refused.
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> indexes = {
        {"{" + head + R"(,"motors":[{"file":"a.gmd","id":"gnd_1"},{"file":"a.gmd","id":"gnd_2","x":1},)"
                      R"({"file":5,"id":"gnd_3"},7,{"id":"gnd_4"},{"file":"b.gmd","id":"gnd_5"}]})",
         2},
        {"{" + head + R"(,"motors":[]})", 0},
        {"{" + head + "}", std::nullopt},
        {"{" + head + R"(,"motors":{}})", std::nullopt},
        {R"({"format":"kestrelforge.motor-index","version":2,"motors":[]})", std::nullopt},
        {R"({"format":"kestrelforge.motor-index","version":1.0,"motors":[]})", std::nullopt},
        {R"({"format":"kestrelforge.motor-index","version":"1","motors":[]})", std::nullopt},
        {R"({"format":"kestrelforge.motor-list","version":1,"motors":[]})", std::nullopt},
        {R"([])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, size] : indexes) {
        SCOPED_TRACE(text);
        auto index = read_motor_index(text);
        // Comparing has_value on both sides covers refusal and success in one check. It must be an
        // ASSERT, because the size check below reads the index whenever a size is expected.
        ASSERT_EQ(index.has_value(), size.has_value());
        if (size) {
            EXPECT_EQ(index->size(), *size);
        }
    }
    const MotorIndex index = *read_motor_index(indexes[0].first);
    // Members the program does not know, such as x, stay in the stored entry.
    EXPECT_EQ(json::write_compact(index.at("a.gmd")), R"({"file":"a.gmd","id":"gnd_2","x":1})");  // the later one
    struct Case {
        std::string file;
        std::string bytes;
        bool found;
    };
    // An entry is found when the file name is in the index and the id inside the motor file equals
    // the id of that entry. A renamed file and a file whose content was replaced by another motor
    // therefore both miss. The b.gmd row shows that the motor file's own format member plays no
    // part.
    const std::vector<Case> files = {
        {"a.gmd", R"({"motor":{"id":"gnd_2"}})", true},
        {"a.gmd", R"({"motor":{"id":"gnd_1"}})", false},   // the index names another id
        {"renamed.gmd", R"({"motor":{"id":"gnd_2"}})", false},
        {"a.gmd", R"({"motor":{"id":2}})", false},
        {"a.gmd", R"({"motor":"gnd_2"})", false},
        {"a.gmd", "not json", false},
        {"b.gmd", R"({"format":"anything","motor":{"id":"gnd_5"}})", true},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.file + " " + c.bytes);
        EXPECT_EQ(index_entry_for_motor_file(index, c.file, c.bytes) != nullptr, c.found);
    }
}

// ---------------------------------------------------------------- firings

using GradeFirings = TempFolder;

// One firing folder to be written to disk. Without a motor text no motor.gmd is made, so the
// record alone has to say which case was fired.
struct Firing {
    std::string folder;
    std::string record;               // the whole samples.evidence.json
    std::optional<std::string> motor;  // motor.gmd
};

// A measured record of this case. The members of `extra` come last, and a
// key written twice keeps its last value, so they replace the defaults.
std::string record(std::string_view extra = "",
                   std::string_view case_members = R"("id":"vsc_0123456789abcdef01234567","revision":4)") {
    // The default peak of 5101325 Pa is absolute; less one atmosphere of 101325 Pa it is 5.0 MPa
    // gauge, below the 6.0 MPa limit in KEY, so an unchanged record grades as within. Passing
    // empty case members leaves "case":{}, which makes the reader turn to motor.gmd. The doubled
    // braces are fmt's way of writing a literal brace.
    return fmt::format(R"({{"schema":"kestrelforge.erosive","schema_version":1,"test_id":"T-1","provenance":"measured",)"
                       R"("case":{{{}}},"derived":{{"peak_pressure_pa":5101325}}{}{}}})",
                       case_members, extra.empty() ? "" : ",", extra);
}

std::string motor_gmd(std::string_view case_id, std::string_view revision = "4") {
    // The revision is inserted without quotes, so a caller can pass JSON of another type: "3.0"
    // becomes a number that is not an integer.
    return fmt::format(R"({{"motor":{{"case":{{"id":"{}","revision":{}}}}}}})", case_id, revision);
}

// Turns a list of firings into folders on disk and grades them for one case, so that a table row
// needs no file handling of its own.
class GradeFiringsTable : public TempFolder {
protected:
    GradedFirings run(const std::vector<Firing>& firings, const CaseKey& key) {
        // Starts from nothing on each call. Tests call run several times, and a folder left from
        // an earlier call would show up in the later result.
        fs::remove_all(dir_);
        for (const auto& f : firings) {
            put(dir_ / f.folder / "samples.evidence.json", f.record);
            if (f.motor) put(dir_ / f.folder / "motor.gmd", *f.motor);
        }
        return grade_firings(dir_, key);
    }
};

// The case as it stands now: its id, revision 4, a limit of 6.0 MPa gauge and how that limit was
// found. Rows that need another present state build their own key.
const CaseKey KEY{CASE, 4, 6.0e6, "calculated"};

TEST_F(GradeFiringsTable, Grades) {
    // `over` has three states: false is within the limit, true is above it, and nullopt is not
    // graded, with `basis` giving the reason in words.
    struct Case {
        std::string what;
        std::string record;
        std::optional<std::string> motor;
        CaseKey key;
        std::optional<bool> over;
        std::string basis;
    };
    const std::string no_meop = R"("id":"vsc_0123456789abcdef01234567","revision":3)";
    // The limit is compared with the gauge peak and is inclusive: 6101325 - 101325 is exactly
    // 6000000 and within, one pascal more is over. The records hold no ambient pressure, so one
    // standard atmosphere is taken off. 6.0e6 Pa shows as 870 psi and 5.5e6 Pa as 798 psi. A
    // rating held by the record goes before the key's, and a revision mismatch is reported before
    // a missing rating. An empty provenance counts as assumed. An over_meop advisory grades as
    // over even without a peak.
    const std::vector<Case> cases = {
        {"within", record(), std::nullopt, KEY, false, "Against this revision's MEOP (870 psi, calculated)."},
        {"equal is within", record(R"("derived":{"peak_pressure_pa":6101325})"), std::nullopt, KEY, false,
         "Against this revision's MEOP (870 psi, calculated)."},
        {"over", record(R"("derived":{"peak_pressure_pa":6101326})"), std::nullopt, KEY, true,
         "Against this revision's MEOP (870 psi, calculated)."},
        {"the record's own MEOP first",
         record("", R"("id":"vsc_0123456789abcdef01234567","revision":3,"meop_pa":5.5e6,"meop_provenance":"calculated")"),
         std::nullopt, CaseKey{CASE, 4, 6e6, "assumed"}, false, "Against the MEOP of the revision fired (798 psi, calculated)."},
        {"fired in 3, now 4", record("", no_meop), std::nullopt, KEY, std::nullopt,
         "Not graded: fired in revision 3; this is revision 4, and the record does not hold revision 3's rating."},
        {"fired in 3, no MEOP now", record("", no_meop), std::nullopt, CaseKey{CASE, 4, std::nullopt, "calculated"},
         std::nullopt, "Not graded: fired in revision 3; this is revision 4, and the record does not hold revision 3's rating."},
        {"no rating yet", record(), std::nullopt, CaseKey{CASE, 4, std::nullopt, "calculated"}, std::nullopt,
         "Not graded: this case has no rating yet."},
        {"assumed, empty provenance", record(), std::nullopt, CaseKey{CASE, 4, std::nullopt, ""}, std::nullopt,
         "Not graded: this case's rating is assumed (stand-in geometry), which is not a limit."},
        {"fired revision assumed",
         record("", R"("id":"vsc_0123456789abcdef01234567","revision":4,"meop_provenance":"assumed")"), std::nullopt, KEY,
         std::nullopt, "Not graded: the revision fired had an assumed rating (stand-in geometry), which is not a limit."},
        {"revision not said", record("", R"("id":"vsc_0123456789abcdef01234567")"), std::nullopt, KEY, std::nullopt,
         "Not graded: the record does not say which revision was fired."},
        // A revision past 32 bits is not known, rather than revision 4 after wrapping.
        {"revision 2^32 + 4", record("", R"("id":"vsc_0123456789abcdef01234567","revision":4294967300)"), std::nullopt, KEY,
         std::nullopt, "Not graded: the record does not say which revision was fired."},
        {"no peak", record(R"("derived":{})"), std::nullopt, KEY, std::nullopt,
         "Not graded: the record has no chamber pressure."},
        {"over_meop advisory without a peak", record(R"("derived":{},"advisories":[{"code":"over_meop"}])"), std::nullopt,
         KEY, true, "Quellbank's own advisory: the peak was above the case's calculated MEOP."},
        {"not measured", record(R"("provenance":"simulated")"), std::nullopt, KEY, std::nullopt,
         "Not graded: Quellbank marks this record \"simulated\", not a measurement."},
        {"provenance not stated", record(R"("provenance":5)"), std::nullopt, KEY, std::nullopt,
         "Not graded: Quellbank marks this record \"not stated\", not a measurement."},
        {"through motor.gmd", record("", ""), motor_gmd(CASE, "4"), KEY, false,
         "Against this revision's MEOP (870 psi, calculated)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder starts with a date and ends in neither .part nor .old, so the name itself
        // gives no ground for skipping it and the grade rests on the contents.
        auto g = run({{"2026-05-01_1200_T1", c.record, c.motor}}, c.key);
        // The streamed problem is evaluated when the assertion fails, which is when the list has
        // an element 0 to read.
        ASSERT_TRUE(g.unreadable.empty()) << g.unreadable[0].problem;
        ASSERT_EQ(g.firings.size(), 1u);
        EXPECT_EQ(g.firings[0].over, c.over);
        EXPECT_EQ(g.firings[0].grade_basis, c.basis);
    }
}

TEST_F(GradeFiringsTable, Fields) {
    // Each odd member here has a rule behind it. The nozzle channel and the bare 5 are passed
    // over, and of the two case channels the first one wins, so the peak is 320.5 and not 1. Its
    // time of 4.5 s less the burn start of 0.5 s gives 4.0 s from ignition. The start time in the
    // record gives the date 2026-06-02 although the folder says 2026-05-01.
    const std::string full = record(
        R"("test_number":"7","started_utc":"2026-06-02T10:00:00Z","conditions":{"p_amb_Pa":101325},)"
        R"("derived":{"peak_pressure_pa":101325,"burn_start_s":0.5},)"
        R"("channels":[{"kind":"temperature","role":"nozzle","peak":900},5,{"kind":"temperature","role":"case","peak":320.5,"t_peak_s":4.5},{"kind":"temperature","role":"case","peak":1}],)"
        R"("advisories":[{"code":"over_rating_on_file","detail":"  ßeen above rating 3 "},{"code":"x"},{"detail":"y"}])");
    auto g = run({{"2026-05-01_1200_T1", full, std::nullopt}}, KEY);
    ASSERT_EQ(g.firings.size(), 1u);
    const FiringEntry& e = g.firings[0];
    EXPECT_EQ(e.test_number, "7");
    EXPECT_EQ(e.date, "2026-06-02");
    EXPECT_EQ(e.case_revision, 4u);
    EXPECT_EQ(e.matched_by, "case");
    EXPECT_EQ(e.peak_gauge, 0.0);  // 101325 Pa absolute is 0 gauge
    EXPECT_EQ(e.case_temp_peak, 320.5);
    EXPECT_EQ(e.case_temp_t, 4.0);
    EXPECT_TRUE(e.case_temp_from_ignition);
    EXPECT_EQ(e.advisories, (std::vector<std::string>{"over_rating_on_file", "x"}));
    // The detail is kept as it was written, spaces included; the trimmed and capitalised form goes
    // into the caution. One letter may become two: ß turns into SS, so the text can grow in bytes.
    EXPECT_EQ(e.over_rating_on_file, "  ßeen above rating 3 ");
    EXPECT_EQ(e.caution, "SSeen above rating 3");  // trimmed, the first letter in full upper case
    EXPECT_EQ(e.over, false);

    // Without a peak or a detail: the fixed caution; graded over: none.
    auto blank = run({{"x", record(R"("advisories":[{"code":"over_rating_on_file","detail":" \t"}])"), std::nullopt}}, KEY);
    EXPECT_EQ(blank.firings[0].caution, "Quellbank recorded a peak above a rating on file that this firing cannot be "
                                        "graded against. Inspect the case before using it again.");
    EXPECT_EQ(blank.firings[0].date, "");  // neither the time nor the name has ten bytes
    // The default peak is 5.0 MPa gauge, under the limit, yet the over_meop advisory still removes
    // the caution. That text is for firings that cannot be graded against the rating on file, and
    // it would add nothing to a firing already known to be over.
    auto over = run({{"x", record(R"("advisories":[{"code":"over_rating_on_file"},{"code":"over_meop"}])"), std::nullopt}}, KEY);
    EXPECT_EQ(over.firings[0].over_rating_on_file, "");
    EXPECT_FALSE(over.firings[0].caution);
    EXPECT_EQ(over.firings[0].date, "");
    // A date cut inside a character is no date: the folder's name gives it.
    auto cut = run({{"2026-07-01_x", record(R"("started_utc":"2026-06-0é")"), std::nullopt}}, KEY);
    EXPECT_EQ(cut.firings[0].date, "2026-07-01");
}

TEST_F(GradeFiringsTable, FoldersTiesAndProblems) {
    const std::string other = "vsc_ffffffffffffffffffffffff";
    // The letters at the front of the names fix the order and tell the rows apart. The endings
    // .part and .OLD are skipped, the latter in spite of its capitals. In e the record names
    // another case and outranks the motor file that names this one. The records in f and g cannot
    // be parsed, so motor.gmd decides whose they are: f belongs to another case and stays silent,
    // g is reported. With no link at all, n is dropped without a problem.
    auto g = run(
        {
            {"2026-05-01_a", record(R"("test_id":"A")"), std::nullopt},
            {"2026-06-01_b", record(R"("test_id":"B")"), std::nullopt},  // June before May
            {"2026-04-01_c.part", record(R"("test_id":"C")"), std::nullopt},
            {"2026-04-02_d.OLD", record(R"("test_id":"D")"), std::nullopt},
            {"e_other_case", record(R"("test_id":"E")", R"("id":")" + other + "\""), motor_gmd(CASE)},
            {"f_bad_json_other_motor", "{", motor_gmd(other)},
            {"g_bad_json_this_motor", "{", motor_gmd(CASE)},
            {"h_schema", record(R"("schema":"kestrelforge.other")"), std::nullopt},
            {"i_no_schema", record(R"("schema":7)"), std::nullopt},
            {"j_version", record(R"("schema_version":3)"), std::nullopt},
            {"k_version_text", record(R"("schema_version":"2")"), std::nullopt},
            {"l_no_test_id", record(R"("test_id":"")"), std::nullopt},
            {"m_version_2", record(R"("test_id":"M","schema_version":2)"), std::nullopt},
            {"n_no_case_no_motor", record(R"("test_id":"N")", ""), std::nullopt},
            {"o_motor_revision_unknown", record(R"("test_id":"O")", ""), motor_gmd(CASE, "3.0")},
        },
        KEY);
    std::vector<std::string> folders;
    for (const auto& f : g.firings) folders.push_back(f.folder);
    // Listed by folder name in descending byte order, so with dated names the newest firing comes
    // first; letters sort after digits, which puts o and m at the top.
    EXPECT_EQ(folders, (std::vector<std::string>{"o_motor_revision_unknown", "m_version_2", "2026-06-01_b", "2026-05-01_a"}));
    EXPECT_EQ(g.firings[0].matched_by, "motor_design");
    // The revision 3.0 in motor.gmd is not an integer, so it is treated as unknown. The firing
    // still belongs to the case and stays in the list.
    EXPECT_EQ(g.firings[0].case_revision, std::nullopt);
    std::vector<std::string> problems;
    for (const auto& u : g.unreadable) problems.push_back(u.file + ": " + u.problem);
    // Problems run in ascending name order, the reverse of the firings. A version given as text is
    // shown with its quotes, which lets the reader tell "2" from the accepted 2.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "g_bad_json_this_motor: samples.evidence.json is not valid JSON (EOF while parsing an object "
                            "at line 1 column 1).",
                            "h_schema: its schema is kestrelforge.other; Vessora reads kestrelforge.erosive.",
                            "i_no_schema: its schema is not given; Vessora reads kestrelforge.erosive.",
                            "j_version: it is kestrelforge.erosive version 3; this Vessora reads versions 1 and 2. Update "
                            "Vessora.",
                            "k_version_text: it is kestrelforge.erosive version \"2\"; this Vessora reads versions 1 and 2. "
                            "Update Vessora.",
                            "l_no_test_id: it has no test_id.",
                        }));
    // Not a case id: nothing is listed, not even a folder named after it.
    EXPECT_EQ(grade_firings(dir_, CaseKey{"../" + CASE, 4, 6e6, "calculated"}), GradedFirings{});
    // A folder that does not exist gives an empty result and not an error, as when no firing has
    // been recorded yet.
    EXPECT_EQ(grade_firings(dir_ / "missing", KEY), GradedFirings{});
}

TEST_F(GradeFiringsTable, OneEntryPerTest) {
    // The test id "ab-cd-ef-gh-ij" gives the folder ending "_abcdefgh".
    const std::string test = R"("test_id":"ab-cd-ef-gh-ij")";
    // Both names hold the same test, and one entry must remain. The name with the canonical shape,
    // a date, one middle part and the first eight characters of the test id without its dashes,
    // wins although "2026-12-01_later" is the greater name. Writing the folders in both orders
    // shows that the choice does not depend on which one was made first.
    const std::vector<std::vector<std::string>> orders = {
        {"2026-01-01_x_abcdefgh", "2026-12-01_later"},
        {"2026-12-01_later", "2026-01-01_x_abcdefgh"},
    };
    for (const auto& names : orders) {
        std::vector<Firing> firings;
        for (const auto& n : names) firings.push_back({n, record(test), std::nullopt});
        auto g = run(firings, KEY);
        ASSERT_EQ(g.firings.size(), 1u);
        EXPECT_EQ(g.firings[0].folder, "2026-01-01_x_abcdefgh");
    }
    // Neither canonical (three underscores, or another tail): the greater name stays.
    auto g = run({{"a_b_c_abcdefgh", record(test), std::nullopt}, {"b_other", record(test), std::nullopt}}, KEY);
    ASSERT_EQ(g.firings.size(), 1u);
    EXPECT_EQ(g.firings[0].folder, "b_other");
}

// ---------------------------------------------------------------- replies

const std::string SUGGESTION = "vks_20260101T000000Z_a1b2c3";

// A reply to SUGGESTION; `extra` members come last and replace the defaults.
std::string reply_text(std::string_view extra = "", std::string_view id = SUGGESTION, std::string_view case_extra = "") {
    // The accepted and declined lists each mix the object form with the array form, since a reply
    // may use either one. The array ["grain_length","wrong_unit",""] style is read by position.
    // `case_extra` stands in front of the id, so a caller has to end it with its own comma,
    // whereas `extra` gets a comma put before it.
    return fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{{}"id":"{}","revision_seen":4}},)"
                       R"("accepted":[{{"key":"grain_od"}},["max_pressure"]],)"
                       R"("declined":[["grain_length","wrong_unit"],{{"key":"x","code":"wrong_unit","reason":"mm expected"}}]{}{}}})",
                       id, case_extra, CASE, extra.empty() ? "" : ",", extra);
}

std::string copy_text(std::string_view revision = "4", std::string_view name = R"("Copy name")") {
    // Holds the awkward entries a suggestion copy can have: grain_od occurs twice with different
    // numbers, and max_pressure has text for a value and a number for a unit. Revision and name
    // are inserted as raw JSON, so a name needs its own quotes and a bare 7 makes a name of the
    // wrong type.
    return fmt::format(R"({{"case":{{"id":"{}","revision":{},"name":{}}},"values":[{{"key":"grain_od","value":3,"unit":"m"}},)"
                       R"({{"key":"grain_od","value":9,"unit":"in"}},{{"key":"max_pressure","value":"6e6","unit":5}},)"
                       R"({{"key":"grain_length","value":0.5,"unit":"m"}}]}})",
                       CASE, revision, name);
}

// Lays out the folders the reply reader works with. Replies lie directly in the inbox, copies of
// what was sent lie in its "sent" subfolder under the suggestion id, and the library holds the
// cases they refer to.
class CaseRepliesTable : public TempFolder {
protected:
    fs::path inbox() const { return dir_ / "Inbox" / "Vessora"; }
    fs::path cases() const { return dir_ / "Cases"; }
    // Writes a complete case file named after its id. Passing nullopt makes a file that exists but
    // has no revision, which the reader treats like a case that is gone.
    void library_case(std::optional<std::uint32_t> revision, std::string name = "Library name") {
        CaseDesign d = full_design(0);
        d.id = CASE;
        d.revision = revision;
        d.name = std::move(name);
        put(cases() / (CASE + ".vcase"), *case_file_text(d, CaseInterface{}, "g", "2026-01-01T00:00:00"));
    }
};

TEST_F(CaseRepliesTable, LinesAndNotes) {
    put(inbox() / "reply.json", reply_text());
    put(inbox() / "sent" / (SUGGESTION + ".json"), copy_text());
    // The library is one revision ahead of the copy and has another name, so the checks below can
    // tell which source each field came from.
    library_case(5);
    auto r = read_case_replies(inbox(), cases());
    ASSERT_TRUE(r.unreadable.empty()) << r.unreadable[0].problem;
    ASSERT_EQ(r.replies.size(), 1u);
    const ReplyEntry& e = r.replies[0];
    ASSERT_EQ(e.lines.size(), 4u);
    // A reply carries keys without numbers; the values and units come from the copy that was sent.
    // Accepted lines come first, then declined ones, in the order of the reply. For grain_od the
    // copy holds 3 m and later 9 in, and the first is used.
    EXPECT_EQ(e.lines[0], (ReplyLine{"grain_od", 3.0, "m", true, ""}));  // the first of its key
    // Text is not converted to a number: "6e6" gives no value and the numeric unit gives no unit,
    // but the line itself stays because the reply accepted the key.
    EXPECT_EQ(e.lines[1], (ReplyLine{"max_pressure", std::nullopt, std::nullopt, true, ""}));
    EXPECT_EQ(e.lines[2], (ReplyLine{"grain_length", 0.5, "m", false, "the unit was not the one Granulon takes"}));
    EXPECT_EQ(e.lines[3], (ReplyLine{"x", std::nullopt, std::nullopt, false,
                                     "the unit was not the one Granulon takes (mm expected)"}));
    EXPECT_EQ(e.declined_words, (std::vector<std::string>{"grain_length: the unit was not the one Granulon takes",
                                                          "x: the unit was not the one Granulon takes (mm expected)"}));
    // The copy's name goes before the library's, so the reply is shown under the name the case had
    // when it was sent.
    EXPECT_EQ(e.case_name, "Copy name");
    EXPECT_EQ(e.revision_sent, 4u);
    EXPECT_EQ(e.revision_now, 5u);
    EXPECT_EQ(e.revision_note, "Granulon answered for revision 4; the case is now revision 5. Send it again for "
                               "Granulon to take the new revision's values.");

    struct Case {
        std::string what;
        std::optional<std::string> copy;
        std::optional<std::uint32_t> library;  // none: no library case
        std::optional<std::string> note;
        std::optional<std::uint32_t> now;
        std::optional<std::string> name;
    };
    // One note is given at most, and the rows fix its order. A revision seen that differs from the
    // one sent comes first, even when the case is gone from the library; then a missing case; then
    // a library that has moved on. Without a copy there is no sent revision to compare, so a
    // library at revision 4 gives no note. A copy whose name is not text falls back to the
    // library's name.
    const std::vector<Case> rows = {
        {"sent 3, seen 4", copy_text("3"), 5,
         "Granulon answered for revision 4 of the case; revision 3 was sent.", 5, "Copy name"},
        {"sent 3, seen 4, gone", copy_text("3"), std::nullopt,
         "Granulon answered for revision 4 of the case; revision 3 was sent.", std::nullopt, "Copy name"},
        {"no copy, gone", std::nullopt, std::nullopt, "The case this answers is no longer in the library.", std::nullopt,
         std::nullopt},
        {"no copy, library 4", std::nullopt, 4, std::nullopt, 4, "Library name"},
        {"copy without a name", copy_text("4", "7"), 4, std::nullopt, 4, "Library name"},
        {"library case without revision", copy_text("4"), std::nullopt, "The case this answers is no longer in the library.",
         std::nullopt, "Copy name"},
        // A revision past 32 bits in the copy is no revision, not revision 4 wrapped.
        {"copy revision 2^32 + 4", copy_text("4294967300"), 5,
         "Granulon answered for revision 4; the case is now revision 5. Send it again for Granulon to take the new "
         "revision's values.",
         5, "Copy name"},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.what);
        // Removes the copy and the library case of the row before; otherwise a row that expects
        // neither would find them.
        fs::remove_all(dir_);
        put(inbox() / "reply.json", reply_text());
        if (c.copy) put(inbox() / "sent" / (SUGGESTION + ".json"), *c.copy);
        if (c.library) library_case(*c.library);
        // The table's nullopt already means that no library case is written, so a case that exists
        // without a revision cannot be given as a field and is made here by the row's name.
        if (c.what == "library case without revision") library_case(std::nullopt);
        auto got = read_case_replies(inbox(), cases());
        ASSERT_EQ(got.replies.size(), 1u);
        EXPECT_EQ(got.replies[0].revision_note, c.note);
        EXPECT_EQ(got.replies[0].revision_now, c.now);
        EXPECT_EQ(got.replies[0].case_name, c.name);
        // A copy counts as present even when its name or revision is unusable; those fields fail
        // one by one, not the whole copy.
        EXPECT_EQ(got.replies[0].sent.has_value(), c.copy.has_value());
    }
}

TEST_F(CaseRepliesTable, FilesIdsAndOrder) {
    // The longest id accepted: 4 characters of prefix and 96 more make 100. One more letter, as in
    // 5.json, is refused.
    const std::string long_id = "vks_" + std::string(96, 'a');
    // The file names set the listing order, and the contents go through the checks in turn. The
    // ending .JSON counts in capitals too, and notes.txt is ignored. The bare prefix "vks_" passes
    // as an id, while a dot or a slash in the id does not. The request in 9.json names a different
    // format and is left out of both lists, whereas an array or a numeric format is reported as
    // naming none.
    put(inbox() / "1.JSON", reply_text("", "vks_b"));
    put(inbox() / "2.json", reply_text("", "vks_B"));
    put(inbox() / "3.json", reply_text("", "vks_"));
    put(inbox() / "4.json", reply_text("", long_id));
    put(inbox() / "5.json", reply_text("", long_id + "a"));
    put(inbox() / "6.json", reply_text("", "vks_a.b"));
    put(inbox() / "7.json", reply_text("", "vks_b"));
    put(inbox() / "8.json", reply_text("", "vks_../x"));
    put(inbox() / "9.json", R"({"format":"kestrelforge.case-request","version":1})");
    put(inbox() / "a.json", "[]");
    put(inbox() / "b.json", R"({"format":5})");
    put(inbox() / "c.json", reply_text(R"("accepted":null)"));
    put(inbox() / "d.json", R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x","case":{"id":"a"}})");
    put(inbox() / "e.json", R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x","case":{"id":"a","revision_seen":1},"declined":[["k"]]})");
    put(inbox() / "f.json", R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x","case":{"id":"a","revision_seen":1},"accepted":[[]]})");
    put(inbox() / "g.json", R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x","case":{"id":"a","revision_seen":-1}})");
    put(inbox() / "h.json", R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x","case":{"id":"a","revision_seen":1}})");
    put(inbox() / "notes.txt", "x");
    // A valid copy planted where "../x" would lead is never read.
    put(inbox() / "x.json", copy_text());
    auto r = read_case_replies(inbox(), cases());
    std::vector<std::string> ids;
    for (const auto& e : r.replies) ids.push_back(e.reply.id);
    // Byte order: "B" before "a" before "b"; the two "vks_b" in listing order.
    EXPECT_EQ(ids, (std::vector<std::string>{"vks_", "vks_B", long_id, "vks_b", "vks_b", "vks_x"}));
    std::vector<std::string> problems;
    for (const auto& u : r.unreadable) problems.push_back(u.file + ": " + u.problem);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "5.json: The reply's id is not a suggestion id.",
                            "6.json: The reply's id is not a suggestion id.",
                            "8.json: The reply's id is not a suggestion id.",
                            "a.json: It names no format.",
                            "b.json: It names no format.",
                            "c.json: The reply could not be read: invalid type: null, expected a sequence",
                            "d.json: The reply could not be read: missing field `revision_seen`",
                            "e.json: The reply could not be read: invalid length 1, expected struct Declined with 3 elements",
                            "f.json: The reply could not be read: invalid length 0, expected struct Key with 1 element",
                            "g.json: The reply could not be read: invalid value: integer `-1`, expected u32",
                            "x.json: It names no format.",
                        }));
    // A reply without accepted, declined or a time: two empty lists and an empty text.
    const auto& h = r.replies.back();
    // h.json leaves the optional members out entirely, which is allowed; c.json gives an explicit
    // null for one of them, and that is an error.
    EXPECT_TRUE(h.reply.accepted.empty() && h.reply.declined.empty() && h.reply.replied_utc.empty());
    EXPECT_TRUE(h.lines.empty());
}

// One round with Granulon on a real case: saved, offered, answered, and the
// answer read back against the library.
TEST_F(CaseRepliesTable, RoundOnASavedCase) {
    // A design from the presets has not been saved yet. Saving gives it the id and the first
    // revision, 1, that the suggestion, the reply and the checks below rely on.
    auto design = template_design("38mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    auto saved = save_case_file(cases(), *design, nullptr, false, "Vessora 0.25.0", clock_2026);
    ASSERT_TRUE(saved) << saved.error();
    auto analysis = analyze_design(*design, nullptr);
    ASSERT_TRUE(analysis) << analysis.error();
    // The analysis was made from the unsaved design. Without this step its id and revision would
    // be missing and write_case_suggestion would refuse it with the request to save the case
    // first.
    analysis->design = saved->design;

    auto suggestion = write_case_suggestion(SUGGESTION, *analysis, SuggestionMotor{MOTOR, 3},
                                            {"grain_od", "max_pressure"}, "fits", clock_2026);
    ASSERT_TRUE(suggestion) << suggestion.error();
    // The copy is the suggestion exactly as the writer made it, so this test covers the writer and
    // the reader together, where the tests above use a text made by hand.
    put(inbox() / "sent" / (SUGGESTION + ".json"), json::write_compact(*suggestion));
    const std::string& id = *saved->design.id;
    put(inbox() / "reply.json",
        fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{"id":"{}","revision_seen":1}},)"
                    R"("accepted":[{{"key":"grain_od"}}],"declined":[["max_pressure","declined_by_user",""]]}})",
                    SUGGESTION, id));

    auto r = read_case_replies(inbox(), cases());
    ASSERT_TRUE(r.unreadable.empty()) << r.unreadable[0].problem;
    ASSERT_EQ(r.replies.size(), 1u);
    const ReplyEntry& e = r.replies[0];
    ASSERT_EQ(e.lines.size(), 2u);
    // The numbers have gone through JSON text and back before they are compared with the analysis,
    // so the writer must keep enough digits to restore the same double.
    EXPECT_EQ(e.lines[0], (ReplyLine{"grain_od", analysis->bore_d, "m", true, ""}));
    EXPECT_EQ(e.lines[1], (ReplyLine{"max_pressure", analysis->rating.meop, "Pa", false, "declined in Granulon"}));
    EXPECT_EQ(e.case_name, saved->design.name);
    EXPECT_EQ(e.revision_sent, 1u);
    EXPECT_EQ(e.revision_now, 1u);
    // Sent, seen and present revision are all 1, so there is nothing to tell the user.
    EXPECT_FALSE(e.revision_note);

    // The library lists the case with the rating saved in its interface.
    const LibraryScan scan = scan_case_library(cases(), dir_ / "CaseLoads");
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].id, id);
    EXPECT_EQ(scan.entries[0].meop, saved->interface.meop);
    EXPECT_EQ(scan.entries[0].retention, saved->interface.retention);
}

TEST(Reply, RoundTripKeepsUnknownKeys) {
    // Adds one unknown member inside the case and two at the top level. `seen_by` brings its own
    // comma because it stands in front of the id.
    auto v = json::parse(reply_text(R"("zeta":[1,{"b":null}],"alpha":"x")", SUGGESTION, R"("seen_by":"Granulon 2.1",)"));
    ASSERT_TRUE(v);
    auto reply = read_reply(*v);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->extra.size(), 2u);
    EXPECT_EQ(reply->case_.extra.size(), 1u);
    const std::string text = write_reply_json(*reply);
    // The missing reply time is written as an empty text. The unknown members follow the known
    // ones in name order, alpha before zeta, even though they arrived the other way round.
    EXPECT_TRUE(text.ends_with(R"("replied_utc":"","alpha":"x","zeta":[1,{"b":null}]})")) << text;
    auto back = read_reply(*json::parse(text));
    ASSERT_TRUE(back);
    // Reading the written text again must give an equal reply, so another program's additions
    // survive when Vessora stores the file.
    EXPECT_EQ(*back, *reply);
}

}  // namespace
}  // namespace vessora

namespace vessora {
namespace {

// Every file read here against the same hostile contents and files: a firing
// record tied to the case by its motor.gmd, a reply, a suggestion copy,
// Granulon's motor index and a motor file. (The design files have their
// table in the library tests.)
using HostileSiblingFiles = TempFolder;

// Runs one table of broken texts, then one of files that are not plain readable files, past each
// reader in turn. What counts is how each reader reacts: a record or reply may be reported, a bad
// copy must not cost the reply it belongs to, and the index and the motor file simply give
// nothing.
TEST_F(HostileSiblingFiles, EveryRead) {
    ::alarm(60);  // a read held up by a pipe ends the run instead of hanging it
    const fs::path firings = dir_ / "Firings", inbox = dir_ / "Inbox", cases = dir_ / "Cases";
    // Each kind of file with members added last (a key met twice keeps its last value).
    const auto evidence = [](std::string_view extra) { return record(extra); };
    // These lambdas give the builders one common shape, a text from extra members, so that a row
    // of the table can be applied to any of the files.
    const auto reply = [](std::string_view extra) { return reply_text(extra); };
    const auto index = [](std::string_view extra) {
        return fmt::format(R"({{"format":"kestrelforge.motor-index","version":1,"motors":[{{"file":"m.gmd","id":"gnd_1"}}]{}{}}})",
                           extra.empty() ? "" : ",", extra);
    };
    const auto motor = [](std::string_view extra) {
        return fmt::format(R"({{"motor":{{"id":"gnd_1"}}{}{}}})", extra.empty() ? "" : ",", extra);
    };
    const auto copy = [](std::string_view extra) {
        std::string text = copy_text();
        // copy_text has no place for extra members, so they are inserted just before the closing
        // brace, the last character of the text.
        if (!extra.empty()) text.insert(text.size() - 1, fmt::format(",{}", extra));
        return text;
    };
    // A hostile text made from a good one; the second form is the record's own header.
    struct Content {
        // `make` receives the builder of a good text and a flag that is true for the firing
        // record. The flag is needed because the record calls its header members schema and
        // schema_version, while the others use format and version.
        std::string what;
        std::function<std::string(std::function<std::string(std::string_view)>, bool)> make;
        std::string evidence;  // its problem, "" when listed
        std::string reply;     // its problem, "" when read, "pass" when passed over
        bool copy_used;
        bool index_read;
        bool motor_found;
    };
    // For changes that do not depend on the kind of file: takes the good text without extras and
    // alters it as a string.
    const auto raw = [](std::function<std::string(std::string)> change) {
        return [change](std::function<std::string(std::string_view)> good, bool) { return change(good("")); };
    };
    // For changes to a single header member: picks the name that fits the file and hands it to the
    // builder as an extra, so that it replaces the good member. Capturing by copy is required,
    // since the returned function is called long after these parameters are gone.
    const auto header = [](std::string format_member, std::string version_member, std::string value) {
        return [=](std::function<std::string(std::string_view)> good, bool record_header) {
            return good(fmt::format(R"("{}":{})", record_header ? version_member : format_member, value));
        };
    };
    const auto first_member = [](std::string member) {
        // Position 1 is directly behind the opening brace, so the member comes first and the text
        // after it stays as it was.
        return [member](std::string text) { return text.insert(1, member + ","); };
    };
    const std::string parse_error = "not valid JSON";  // the reader's own words follow
    // Text that does not parse fails in every reader, while header rows separate them. The record
    // accepts versions 1 and 2, and the reply and the index take 1 alone. The copy and the motor
    // file are used whatever format or version they state, which is why their two columns stay
    // true there. For the depth row the outer object is one level and the 127 arrays make it 128,
    // which is refused.
    const std::vector<Content> contents = {
        {"empty", raw([](std::string) { return std::string(); }), parse_error, "It is not valid JSON.", false, false, false},
        {"not UTF-8", raw(first_member("\"bad\":\"\xff\"")), parse_error, "It is not valid JSON.", false, false, false},
        {"byte-order mark", raw([](std::string t) { return "\xEF\xBB\xBF" + t; }), parse_error, "It is not valid JSON.",
         false, false, false},
        {"trailing text", raw([](std::string t) { return t + "x"; }), parse_error, "It is not valid JSON.", false, false,
         false},
        {"128 levels", raw(first_member("\"deep\":" + std::string(127, '[') + std::string(127, ']'))), parse_error,
         "It is not valid JSON.", false, false, false},
        {"wrong format",
         [](std::function<std::string(std::string_view)> good, bool record_header) {
             return good(record_header ? R"("schema":"kestrelforge.other")" : R"("format":"kestrelforge.other")");
         },
         "its schema is kestrelforge.other; Vessora reads kestrelforge.erosive.", "pass", true, false, true},
        {"version 2", header("version", "schema_version", "2"), "",
         "This reply from Granulon is version 2; this Vessora reads version 1. Update Vessora.", true, false, true},
        {"version 1.0", header("version", "schema_version", "1.0"),
         "it is kestrelforge.erosive version 1.0; this Vessora reads versions 1 and 2. Update Vessora.",
         "This reply from Granulon is version 1.0; this Vessora reads version 1. Update Vessora.", true, false, true},
        {"version \"1\"", header("version", "schema_version", "\"1\""),
         "it is kestrelforge.erosive version \"1\"; this Vessora reads versions 1 and 2. Update Vessora.",
         "This reply from Granulon is version \"1\"; this Vessora reads version 1. Update Vessora.", true, false, true},
        {"version missing", [](std::function<std::string(std::string_view)> good, bool record_header) {
             std::string t = good("");
             const std::string key = record_header ? "\"schema_version\":1," : "\"version\":1,";
             // The copy and the motor file hold no version member, so nothing is found there and
             // their text stays good; erasing without the check would fail on npos.
             if (const auto at = t.find(key); at != std::string::npos) t.erase(at, key.size());
             return t;
         },
         "it is kestrelforge.erosive version null; this Vessora reads versions 1 and 2. Update Vessora.",
         "This reply from Granulon is version null; this Vessora reads version 1. Update Vessora.", true, false, true},
    };
    for (const auto& c : contents) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        const std::string record_text = c.make(evidence, true);
        put(firings / "2026-05-01_a" / "samples.evidence.json", record_text);
        // Ties the record to the case from outside. When the record cannot be parsed, this is what
        // says that it belongs to this case and has to be reported.
        put(firings / "2026-05-01_a" / "motor.gmd", motor_gmd(CASE));
        auto g = grade_firings(firings, KEY);
        if (c.evidence.empty()) {
            EXPECT_TRUE(g.unreadable.empty());
            EXPECT_EQ(g.firings.size(), 1u);
        } else {
            ASSERT_EQ(g.unreadable.size(), 1u);
            // The parser's own message is part of the sentence, so it is taken from parsing the
            // same text here; only the words around it are fixed.
            const std::string expected = c.evidence == parse_error
                                             ? fmt::format("samples.evidence.json is not valid JSON ({}).",
                                                           json::parse(record_text).error())
                                             : c.evidence;
            EXPECT_EQ(g.unreadable[0].problem, expected);
        }

        put(inbox / "r.json", c.make(reply, false));
        // A copy under a name that no reply asks for. It also shows that the "sent" folder is not
        // searched for replies, since "{}" would otherwise be reported as naming no format.
        put(inbox / "sent" / "other.json", "{}");
        auto r = read_case_replies(inbox, cases);
        if (c.reply == "pass") {
            // Another program's file in the same inbox is no fault, so it appears in neither list.
            EXPECT_TRUE(r.replies.empty() && r.unreadable.empty());
        } else if (c.reply.empty()) {
            EXPECT_EQ(r.replies.size(), 1u);
        } else {
            ASSERT_EQ(r.unreadable.size(), 1u);
            EXPECT_EQ(r.unreadable[0].problem, c.reply);
        }

        // Now the reply is good and its copy is the broken one. The reply must still be listed;
        // what it loses with the copy is the values of its lines.
        put(inbox / "r.json", reply_text());
        put(inbox / "sent" / (SUGGESTION + ".json"), c.make(copy, false));
        r = read_case_replies(inbox, cases);
        ASSERT_EQ(r.replies.size(), 1u);
        EXPECT_EQ(r.replies[0].sent.has_value(), c.copy_used);
        EXPECT_EQ(r.replies[0].lines[0].value.has_value(), c.copy_used);

        EXPECT_EQ(read_motor_index(c.make(index, false)).has_value(), c.index_read);
        const MotorIndex good_index = *read_motor_index(index(""));
        EXPECT_EQ(index_entry_for_motor_file(good_index, "m.gmd", c.make(motor, false)) != nullptr, c.motor_found);
    }

    // Files that are not files of their size: passed over, never waited on.
    struct File {
        std::string what;
        std::function<void(const fs::path&)> make;
        std::string reply;  // the reply file's problem, "" when not listed at all
    };
    // `make` puts something at the path that cannot be read as an ordinary file. Growing an empty
    // file to one byte past the limit avoids writing that much data. Opening a pipe to read would
    // wait for a writer that does not come, so the kind of file has to be known before it is
    // opened. A failed ASSERT in the pipe row leaves only the lambda, not the test.
    const std::vector<File> files = {
        {"over the limit",
         [](const fs::path& p) {
             TempFolder::put(p, "");
             fs::resize_file(p, FIRING_RECORD_LIMIT + 1);
         },
         "Could not read it."},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ""},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }, ""},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        fs::remove_all(dir_);
        // The parent folder must exist first, because making a pipe or a link does not create it.
        fs::create_directories(firings / "2026-05-01_a");
        f.make(firings / "2026-05-01_a" / "samples.evidence.json");
        put(firings / "2026-05-01_a" / "motor.gmd", motor_gmd(CASE));
        // Unlike broken JSON, such a file is not even reported, although motor.gmd ties the folder
        // to this case.
        EXPECT_EQ(grade_firings(firings, KEY), GradedFirings{});

        fs::create_directories(inbox / "sent");
        f.make(inbox / "r.json");
        auto r = read_case_replies(inbox, cases);
        EXPECT_TRUE(r.replies.empty());
        if (f.reply.empty()) {
            EXPECT_TRUE(r.unreadable.empty());
        } else {
            ASSERT_EQ(r.unreadable.size(), 1u);
            EXPECT_EQ(r.unreadable[0].problem, f.reply);
        }
        // The path may still be a pipe, a link or a folder. Writing to it without removing it
        // first could wait for a reader, create the link's target, or fail.
        fs::remove(inbox / "r.json");
        put(inbox / "r.json", reply_text());
        f.make(inbox / "sent" / (SUGGESTION + ".json"));
        r = read_case_replies(inbox, cases);
        ASSERT_EQ(r.replies.size(), 1u);
        // The copy is missing in effect, and the reply is shown without it, just as when none was
        // saved.
        EXPECT_FALSE(r.replies[0].sent);
    }
    // A firing folder that is a link to a good one is not visited.
    fs::remove_all(dir_);
    // A good record that would be listed if its folder stood directly under the firings, so the
    // empty result below comes from the link alone.
    put(dir_ / "elsewhere" / "samples.evidence.json", record());
    fs::create_directories(firings);
    fs::create_directory_symlink(dir_ / "elsewhere", firings / "2026-05-01_link");
    EXPECT_EQ(grade_firings(firings, KEY), GradedFirings{});
    ::alarm(0);
}

}  // namespace
}  // namespace vessora
