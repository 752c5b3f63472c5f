/*
 * Checks the case-loads reader and writer, the range checks on runs, and the calculations that
 * take peaks, curves and notices from loads. Most tests are tables: a row gives an input or a
 * change to valid loads, and the exact text, number or sentence that must come out. Small builders
 * make valid loads, so a row differs from them by what it tests. The record tests run each JSON
 * text through both the text reader and the parsed-value reader, then read the written form back.
 * The file tests work in a directory of their own, which is emptied before and after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/caseloads.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// NaN equals nothing, itself included, so an expected NaN has to be tested with std::isnan and not
// with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The form read_case_loads accepts is "gnd_" and 24 lower-case hexadecimal digits, 28 characters
// in all. The error columns expected below count on this length.
const std::string MOTOR_ID = "gnd_0123456789abcdef01234567";

// ---------------------------------------------------------------- record tables

// The record read from text (with positions) and from a parsed value, written
// back compact; or the failure. A tree failure is the text one without its
// place unless the case says otherwise.
struct RecordCase {
    // Must be well-formed JSON, because the table asserts that json::parse accepts it. Texts that
    // are broken as JSON are tested outside the tables.
    std::string input;
    std::string out;        // compact text, or "error: ..." as read from text
    std::string tree = "";  // when the value reader differs
};

std::string without_place(const std::string& s) {
    const auto at = s.rfind(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
}

// Runs each case through three passes: text to record, parsed value to record, and written record
// back to a record. T needs both readers, json::to_compact and an equality operator.
template <class T>
void check_record_table(const std::vector<RecordCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto t = json::read_text<T>(c.input);
        EXPECT_EQ(t ? json::to_compact(*t) : "error: " + t.error(), c.out);
        auto v = json::parse(c.input);
        // An ASSERT returns from this helper and not just from the loop, so the cases after a
        // malformed input are not run.
        ASSERT_TRUE(v) << v.error();
        auto r = json::read<T>(*v);
        // An empty tree stands for "same as the text result", so a case can't use it to expect an
        // empty output.
        const std::string want = !c.tree.empty() ? c.tree : without_place(c.out);
        EXPECT_EQ(r ? json::to_compact(*r) : "error: " + r.error(), want);
        // What was written reads back as the same record.
        if (t) {
            auto again = json::read_text<T>(json::to_compact(*t));
            ASSERT_TRUE(again) << again.error();
            EXPECT_EQ(*again, *t);
        }
    }
}

// Only id is required; revision and name fall back to 0 and an empty text, and a null stack_length
// is left out on writing. Unknown keys are kept and written after the known ones in name order, so
// alpha comes before zeta although it was read later. For a repeated key the text reader fails,
// while the parsed value holds the last one.
TEST(CaseLoadsRecords, Ref) {
    check_record_table<Ref>({
        {R"({"id":"gnd_x"})", R"({"id":"gnd_x","revision":0,"name":""})"},
        {R"({"zeta":{"q":[1,2.0,-3]},"id":"a","revision":4294967295,"name":"M","grain_od":0.05,"stack_length":null,"alpha":18446744073709551615})",
         R"({"id":"a","revision":4294967295,"name":"M","grain_od":0.05,"alpha":18446744073709551615,"zeta":{"q":[1,2.0,-3]}})"},
        {R"({"name":"x"})", "error: missing field `id` at line 1 column 12"},
        {R"({"revision":-1,"id":"a"})", "error: invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"id":"a","revision":4294967296})", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        {R"({"id":"a","revision":1.0})", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 24"},
        {R"({"id":"a","revision":null})", "error: invalid type: null, expected u32 at line 1 column 25"},
        {R"({"id":"a","grain_od":"0.05"})", "error: invalid type: string \"0.05\", expected f64 at line 1 column 27"},
        {R"({"id":"a","id":"b"})", "error: duplicate field `id` at line 1 column 14", R"({"id":"b","revision":0,"name":""})"},
        {R"(["a",1])", "error: invalid type: sequence, expected struct Ref at line 1 column 0"},
    });
}

// The three required numbers are missed in a fixed order: chamber_t first, then molar_mass once
// the others are there. A whole number read into a floating point field is written with a
// fraction, 3000 as 3000.0. Absent optional numbers are written as null, but null for a required
// one is an error.
TEST(CaseLoadsRecords, GasIn) {
    check_record_table<GasIn>({
        {"{}", "error: missing field `chamber_t` at line 1 column 2"},
        {R"({"chamber_t":3000,"gamma":1.2})", "error: missing field `molar_mass` at line 1 column 30"},
        {R"({"chamber_t":3000,"gamma":1.2,"molar_mass":25,"cp":null,"note":"x"})",
         R"({"chamber_t":3000.0,"gamma":1.2,"molar_mass":25.0,"cp":null,"viscosity":null,"prandtl":null,"condensed_mass_fraction":null,"note":"x"})"},
        {R"({"chamber_t":3000,"gamma":1.2,"molar_mass":25,"cp":1800.5,"viscosity":8.1e-5,"prandtl":0.7,"condensed_mass_fraction":0})",
         R"({"chamber_t":3000.0,"gamma":1.2,"molar_mass":25.0,"cp":1800.5,"viscosity":0.000081,"prandtl":0.7,"condensed_mass_fraction":0.0})"},
        {R"({"chamber_t":null,"gamma":1.2,"molar_mass":25})", "error: invalid type: null, expected f64 at line 1 column 17"},
    });
}

TEST(CaseLoadsRecords, PropellantAndBurnRate) {
    // What an empty object turns into: no field is required, texts default to empty, and the
    // optional ones are written as null.
    const std::string empty =
        R"({"name":"","source":"","binder":null,"curative":null,"aluminum_mass_fraction":null,"density":null,"burn_rate":[]})";
    // A segment may be an array of four numbers or an object, and is written as an object. Its own
    // unknown keys, like junk, are dropped, while those of the propellant, like x, are kept. With
    // five elements the text reader stops at the fifth, column 24, and calls it trailing
    // characters; the value reader knows the whole length and reports 5.
    check_record_table<PropellantIn>({
        {"{}", empty},
        {R"({"burn_rate":[[100000,20000000,0.005,0.35],{"p_min":1,"p_max":2,"a":3,"n":0.5,"junk":1}],"binder":"HTPB","x":true})",
         R"({"name":"","source":"","binder":"HTPB","curative":null,"aluminum_mass_fraction":null,"density":null,)"
         R"("burn_rate":[{"p_min":100000.0,"p_max":20000000.0,"a":0.005,"n":0.35},{"p_min":1.0,"p_max":2.0,"a":3.0,"n":0.5}],"x":true})"},
        {R"({"burn_rate":[[1,2,3]]})",
         "error: invalid length 3, expected struct BurnRateSegment with 4 elements at line 1 column 21"},
        {R"({"burn_rate":[[1,2,3,4,5]]})", "error: trailing characters at line 1 column 24",
         "error: invalid length 5, expected fewer elements in array"},
        {R"({"burn_rate":[{"p_min":1,"p_max":2,"a":3}]})", "error: missing field `n` at line 1 column 41"},
        {R"({"burn_rate":null})", "error: invalid type: null, expected a sequence at line 1 column 17"},
        {R"({"burn_rate":[5]})", "error: invalid type: integer `5`, expected struct BurnRateSegment at line 1 column 15"},
        {R"({"binder":false})", "error: invalid type: boolean `false`, expected a string at line 1 column 15"},
    });
    // The array form reads like the object form.
    EXPECT_EQ(json::read_text<BurnRateSegment>("[100000, 20000000, 0.005, 0.35]"),
              json::read_text<BurnRateSegment>(R"({"p_min":100000,"p_max":20000000,"a":0.005,"n":0.35})"));
}

// Both records accept an empty object. An absent state becomes an empty text, but a null state is
// refused, so absent and null are not the same for it. Here too the unknown keys a and b come out
// sorted, after the known ones.
TEST(CaseLoadsRecords, NozzleAndErosiveStatus) {
    check_record_table<NozzleIn>({
        {"{}", R"({"throat_d":null,"throat_d_end":null,"exit_d":null,"sizing":null})"},
        {R"({"b":2,"throat_d":0.01,"sizing":"Kn","a":[null]})",
         R"({"throat_d":0.01,"throat_d_end":null,"exit_d":null,"sizing":"Kn","a":[null],"b":2})"},
        {R"({"sizing":5})", "error: invalid type: integer `5`, expected a string at line 1 column 11"},
        {"[]", "error: invalid type: sequence, expected struct NozzleIn at line 1 column 0"},
    });
    check_record_table<ErosiveStatus>({
        {"{}", R"({"state":"","method":null,"reason":null})"},
        {R"({"state":"stale","method":"Lenoir","seen":1.5e300})",
         R"({"state":"stale","method":"Lenoir","reason":null,"seen":1.5e+300})"},
        {R"({"state":null})", "error: invalid type: null, expected a string at line 1 column 13"},
    });
}

// The type is written with its namespace because inside a test body the plain name Run would find
// the member function of ::testing::Test.
TEST(CaseLoadsRecords, Run) {
    // label and burn_end are required. The arrays up to d_h are written even when empty; kn,
    // end_exposed_at, bonded_area and peak_thrust appear in the output just when they were given.
    // Null is a valid entry in exposed_at and end_exposed_at, where it stands for no value, but
    // not in t.
    check_record_table<vessora::Run>({
        {R"({"label":"standard","burn_end":2})",
         R"({"label":"standard","method":null,"method_version":null,"burn_end":2.0,"t":[],"pressure":[],"profile_t":[],)"
         R"("z":[],"r_case":[],"touch_web":[],"exposed_at":[],"mass_flux":[],"d_h":[]})"},
        {R"({"note":"n","label":"e","method":"M","burn_end":1.5,"exposed_at":[1.2,null,3.4],"mass_flux":[[1,2],[]],)"
         R"("kn":[0,250],"end_exposed_at":[null],"bonded_area":0,"peak_thrust":900,"a":{}})",
         R"({"label":"e","method":"M","method_version":null,"burn_end":1.5,"t":[],"pressure":[],"profile_t":[],"z":[],)"
         R"("r_case":[],"touch_web":[],"exposed_at":[1.2,null,3.4],"mass_flux":[[1.0,2.0],[]],"d_h":[],"kn":[0.0,250.0],)"
         R"("end_exposed_at":[null],"bonded_area":0.0,"peak_thrust":900.0,"a":{},"note":"n"})"},
        // 700 s reads; the checks refuse it later.
        {R"({"label":"a","burn_end":700})",
         R"({"label":"a","method":null,"method_version":null,"burn_end":700.0,"t":[],"pressure":[],"profile_t":[],)"
         R"("z":[],"r_case":[],"touch_web":[],"exposed_at":[],"mass_flux":[],"d_h":[]})"},
        {R"({"label":"a","burn_end":1,"t":[0,null,1]})", "error: invalid type: null, expected f64 at line 1 column 37"},
        {R"({"label":"a","burn_end":1,"kn":null})", "error: invalid type: null, expected a sequence at line 1 column 35"},
        {R"({"label":"a","burn_end":1,"mass_flux":[[1],null]})",
         "error: invalid type: null, expected a sequence at line 1 column 47"},
        {R"({"label":"a","burn_end":1,"exposed_at":[true]})",
         "error: invalid type: boolean `true`, expected f64 at line 1 column 44"},
        {"{}", "error: missing field `label` at line 1 column 2"},
        {R"({"burn_end":1})", "error: missing field `label` at line 1 column 14"},
        {R"({"label":"a"})", "error: missing field `burn_end` at line 1 column 13"},
        {R"({"label":"a","burn_end":"1"})", "error: invalid type: string \"1\", expected f64 at line 1 column 27"},
        {R"({"label":"a","burn_end":1,"label":"b"})", "error: duplicate field `label` at line 1 column 33",
         R"({"label":"b","method":null,"method_version":null,"burn_end":1.0,"t":[],"pressure":[],"profile_t":[],)"
         R"("z":[],"r_case":[],"touch_web":[],"exposed_at":[],"mass_flux":[],"d_h":[]})"},
    });
}

// A whole file around the given runs and further top-level members.
std::string loads_text(std::string_view runs, std::string_view more = "", std::string_view motor_id = MOTOR_ID) {
    // Doubled braces are how fmt writes a single one. The further members go in directly behind
    // the runs, so a non-empty text must begin with a comma. With the default id and "[]" as runs
    // the result is 157 characters long, and the runs start at column 155; a different layout here
    // shifts the columns expected in the tests.
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"motor":{{"id":"{}"}},)"
                       R"("gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},"runs":{}{}}})",
                       motor_id, runs, more);
}

// The shortest run used that passes the checks: t and pressure have two entries each, there are no
// stations, and the burn ends between 0 and 600 s. It is 73 characters long, so a file around it
// has 228 and anything behind it starts at column 229.
const std::string ONE_RUN = R"([{"label":"standard","burn_end":2,"t":[0,1],"pressure":[101325,5000000]}])";

TEST(CaseLoadsRecords, CaseLoads) {
    // The written form up to and including the empty runs, without the closing brace, so that a
    // case can append the members it expects and close the object itself.
    const std::string head = R"({"format":"kestrelforge.case-loads","version":1,"generator":"","created_utc":"",)"
                             R"("pressure_basis":null,"ambient_pa":null,"motor":{"id":")" +
                             MOTOR_ID + R"(","revision":0,"name":""},"case":null,)"
                                        R"("gas":{"chamber_t":3000.0,"gamma":1.2,"molar_mass":25.0,"cp":null,"viscosity":null,)"
                                        R"("prandtl":null,"condensed_mass_fraction":null},"runs":[])";
    // A nested record is read where it stands, so its fault is reported before a missing field of
    // the outer one: an empty gas fails at column 34 although motor is missing too. A missing
    // outer field can only be told at the closing brace, as in column 73.
    check_record_table<CaseLoads>({
        // No runs reads here; parse_case_loads refuses it.
        {loads_text("[]"), head + "}"},
        // Null and absent optional records; an unknown key kept after the last written one.
        {loads_text("[]", R"(,"propellant":null,"notes":{"by":"me","n":[1,1.0,-9223372036854775808]})"),
         head + R"(,"notes":{"by":"me","n":[1,1.0,-9223372036854775808]}})"},
        {loads_text("[]", R"(,"case":{"id":"vsc_0123456789abcdef01234567","revision":2},"nozzle":{},"erosive_status":{"state":"failed"})"),
         R"({"format":"kestrelforge.case-loads","version":1,"generator":"","created_utc":"",)"
         R"("pressure_basis":null,"ambient_pa":null,"motor":{"id":")" +
             MOTOR_ID +
             R"(","revision":0,"name":""},"case":{"id":"vsc_0123456789abcdef01234567","revision":2,"name":""},)"
             R"("gas":{"chamber_t":3000.0,"gamma":1.2,"molar_mass":25.0,"cp":null,"viscosity":null,)"
             R"("prandtl":null,"condensed_mass_fraction":null},"runs":[],)"
             R"("nozzle":{"throat_d":null,"throat_d_end":null,"exit_d":null,"sizing":null},)"
             R"("erosive_status":{"state":"failed","method":null,"reason":null}})"},
        {R"({"format":"f","version":1,"gas":{}})", "error: missing field `chamber_t` at line 1 column 34"},
        {R"({"format":"f","version":1,"gas":{"chamber_t":1,"gamma":1,"molar_mass":1}})",
         "error: missing field `motor` at line 1 column 73"},
        {R"({"format":"f","version":1.5})", "error: invalid type: floating point `1.5`, expected u32 at line 1 column 27"},
        {R"({"format":"f","version":1,"ambient_pa":"101325"})",
         "error: invalid type: string \"101325\", expected f64 at line 1 column 47"},
        {loads_text("[5]"), "error: invalid type: integer `5`, expected struct Run at line 1 column 156"},
        {loads_text("[]", R"(,"runs":[])"), "error: duplicate field `runs` at line 1 column 163", head + "}"},
        {"[1]", "error: invalid type: sequence, expected struct CaseLoads at line 1 column 0"},
    });
}

// These run on the text reader alone, since positions, what follows the object and the limit on
// depth are matters of the text.
TEST(CaseLoadsRecords, TextOnlyFaults) {
    // Only white space may follow the object; depth is limited also inside kept keys.
    EXPECT_TRUE(deserialize_case_loads(loads_text("[]") + " \t\r\n"));
    // The object fills 157 columns and the blank takes 158, so the fault is placed at the brace in
    // 159.
    EXPECT_EQ(deserialize_case_loads(loads_text("[]") + " {}").error(), "trailing characters at line 1 column 159");
    // The outer object counts as a level too, so 127 arrays inside it make 128. The last opening
    // bracket is one too many: 156 characters before the comma, 5 for the key and 127 brackets
    // give column 288.
    const std::string deep = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(deserialize_case_loads(loads_text("[]", ",\"x\":" + deep)).error(),
              "recursion limit exceeded at line 1 column 288");
    // One array fewer makes 127 levels with the outer object, which is the deepest nesting that
    // still reads.
    const std::string ok = std::string(126, '[') + std::string(126, ']');
    EXPECT_TRUE(deserialize_case_loads(loads_text("[]", ",\"x\":" + ok)));
    // A fault on a later line is placed there.
    EXPECT_EQ(deserialize_case_loads("{\n  \"format\": \"f\",\n  \"version\": 1,\n  \"motor\": {\"id\": 7}\n}").error(),
              "invalid type: integer `7`, expected a string at line 4 column 19");
}

TEST(CaseLoadsRecords, ArgumentReader) {
    // The parse result is dereferenced without a test, so each text given here has to be valid
    // JSON.
    auto as_arg = [](std::string_view text) { return deserialize_case_loads_arg(*json::parse(text)); };
    EXPECT_EQ(as_arg("[]").error(), "invalid type: sequence, expected struct CaseLoads");
    EXPECT_EQ(as_arg(R"({"format":"f","version":1.5})").error(), "invalid type: floating point `1.5`, expected u32");
    ASSERT_TRUE(as_arg(loads_text(ONE_RUN)));
    // Absent and null mean no loads to a command; an array is refused with the argument's name.
    const auto args = *json::parse(R"({"a":null,"b":[]})");
    // There are two layers: the outer one tells whether reading worked, the inner one whether
    // loads were given. The arrow needs the outer one to hold a value, so null counts as a success
    // without loads.
    EXPECT_FALSE(json::read_optional_argument<CaseLoads>(args, "a", "analyze_case")->has_value());
    EXPECT_FALSE(json::read_optional_argument<CaseLoads>(args, "loads", "analyze_case")->has_value());
    // An argument of the wrong type is an error and not the same as none, and the message names
    // both the argument and the command, since a caller sees no position.
    EXPECT_EQ(json::read_optional_argument<CaseLoads>(args, "b", "analyze_case").error(),
              "invalid args `b` for command `analyze_case`: invalid type: sequence, expected struct CaseLoads");
}

TEST(CaseLoadsRecords, FileToPageAndBack) {
    // Everything Granulon wrote comes back from the page unchanged: numbers keep
    // their kind and value, unknown keys keep their values at every level.
    const std::string text = R"({"format":"kestrelforge.case-loads","version":1,"generator":"Granulon 3.1",)"
                             R"("created_utc":"2026-01-01T12:00:00Z","pressure_basis":"absolute","ambient_pa":98000,)"
                             R"("motor":{"id":")" + MOTOR_ID +
                             R"(","revision":7,"name":"M","grain_od":0.0762,"stack_length":0.5,"hash":"abc"},)"
                             R"("gas":{"chamber_t":3100.5,"gamma":1.21,"molar_mass":26.3,"cp":2000,"extra_gas":[1,2]},)"
                             R"("runs":[{"label":"standard","method":"steady","burn_end":2.4,"t":[0,1.2,2.4],)"
                             R"("pressure":[101325,6.2e6,101325],"profile_t":[0,2.4],"z":[0,0.25],"r_case":[0.04,0.04],)"
                             R"("touch_web":[0.01,0.01],"exposed_at":[null,2.1],"mass_flux":[[10,20],[30,40]],)"
                             R"("d_h":[[0.02,0.03],[0.02,0.05]],"kn":[100,300,100],"burn_area":[0.01,0.03,0.01],)"
                             R"("end_exposed_at":[2.3,null],"bonded_area":0.05,"peak_thrust":1500,"seed":12345678901234567890},)"
                             R"({"label":"erosive","burn_end":2.2}],)"
                             R"("propellant":{"name":"Blue","source":"lab","burn_rate":[[1e5,2e7,5e-5,0.35]],"al":"x"},)"
                             R"("nozzle":{"throat_d":0.02,"sizing":"Kn 300"},"erosive_status":{"state":"","q":null},)"
                             R"("z_last":{"big":-9223372036854775808,"f":1.0,"i":1,"tiny":5e-324}})";
    // Takes the same way as real loads: file text to record, record to JSON for the page, and the
    // page's value back to a record through the argument reader, which accepts less context but
    // must give the same record.
    auto read = parse_case_loads(text);
    ASSERT_TRUE(read) << read.error();
    std::string written;
    write_case_loads_json(*read, written);
    auto back = deserialize_case_loads_arg(*json::parse(written));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *read);
    std::string again;
    write_case_loads_json(*back, again);
    // Equal records must also give equal text. This holds the writer to a fixed key order and
    // number form, whatever order the keys were read in.
    EXPECT_EQ(again, written);
    // Numbers under unknown keys keep their kind, so 1.0 and 1 stay distinct. The values also
    // include both ends of what is hard to carry: the lowest signed 64-bit integer and the
    // smallest positive double.
    EXPECT_EQ(json::to_compact(read->extra.at("z_last")), R"({"big":-9223372036854775808,"f":1.0,"i":1,"tiny":5e-324})");
    // This number is above the signed 64-bit range but fits the unsigned one. Passing it through a
    // double would round it, so the kept value must stay an integer.
    EXPECT_EQ(json::to_compact(read->runs[0].extra.at("seed")), "12345678901234567890");
    // A null under an unknown key is a value to keep, unlike a null for a known optional field,
    // which just means absent.
    EXPECT_TRUE(read->erosive_status->extra.at("q").is_null());
    // Keys of the writer's own order, the kept ones last.
    EXPECT_LT(written.find("\"erosive_status\""), written.find("\"z_last\""));
    // The number is searched for with its fraction because peak_thrust was read from 1500 into a
    // floating point field; seed is an unknown key of the run and follows its known ones.
    EXPECT_LT(written.find("\"peak_thrust\":1500.0"), written.find("\"seed\""));
}

// JSON has no form for NaN or infinity, so the writer puts null in their place and the text stays
// valid JSON. The value is lost by this: in exposed_at an absent time and minus infinity both
// become null.
TEST(CaseLoadsRecords, NotFiniteIsWrittenAsNull) {
    vessora::Run run;
    run.label = "x";
    run.burn_end = INF;
    run.pressure = {1, NaN};
    run.exposed_at = {std::nullopt, -INF};
    run.peak_thrust = NaN;
    std::string out;
    write_run_json(run, out);
    EXPECT_EQ(out, R"({"label":"x","method":null,"method_version":null,"burn_end":null,"t":[],"pressure":[1.0,null],)"
                   R"("profile_t":[],"z":[],"r_case":[],"touch_web":[],"exposed_at":[null,null],"mass_flux":[],"d_h":[],)"
                   R"("peak_thrust":null})");
}

TEST(CaseLoadsRecords, Exposure) {
    // This reader is more lenient than the others: no field is required, null and absent both give
    // 0, and unknown keys are dropped and not written again. Names must match in case. The array
    // form fills the fields in order and may be short, so [1,null] sets the first to 1 and leaves
    // the rest 0, but a sixth element is refused.
    check_record_table<Exposure>({
        {R"({"first_exposed_t":1.2,"burn_end":3.4})",
         R"({"first_exposed_t":1.2,"first_exposed_z":0.0,"longest_exposed_s":0.0,"longest_exposed_z":0.0,"burn_end":3.4})"},
        {R"({"first_exposed_t":null,"longest_exposed_z":2})",
         R"({"first_exposed_t":0.0,"first_exposed_z":0.0,"longest_exposed_s":0.0,"longest_exposed_z":2.0,"burn_end":0.0})"},
        {R"({"FIRST_EXPOSED_T":1,"first_exposed":2,"x":[1]})",
         R"({"first_exposed_t":0.0,"first_exposed_z":0.0,"longest_exposed_s":0.0,"longest_exposed_z":0.0,"burn_end":0.0})"},
        {"[1,2,3,4,5]",
         R"({"first_exposed_t":1.0,"first_exposed_z":2.0,"longest_exposed_s":3.0,"longest_exposed_z":4.0,"burn_end":5.0})"},
        {"[1,null]",
         R"({"first_exposed_t":1.0,"first_exposed_z":0.0,"longest_exposed_s":0.0,"longest_exposed_z":0.0,"burn_end":0.0})"},
        {"[1,2,3,4,5,6]", "error: trailing characters at line 1 column 12",
         "error: invalid length 6, expected fewer elements in array"},
        {R"({"first_exposed_t":"1.2"})", "error: invalid type: string \"1.2\", expected f64 at line 1 column 24"},
        {R"({"burn_end":1,"burn_end":2})", "error: duplicate field `burn_end` at line 1 column 24",
         R"({"first_exposed_t":0.0,"first_exposed_z":0.0,"longest_exposed_s":0.0,"longest_exposed_z":0.0,"burn_end":2.0})"},
        {"7", "error: invalid type: integer `7`, expected struct Exposure at line 1 column 1"},
    });
    // A value that is not finite is written as null, which the reader above accepts but turns into
    // 0, so it does not survive a round trip.
    EXPECT_EQ(json::to_compact(Exposure{NaN, 1, 2, 3, INF}),
              R"({"first_exposed_t":null,"first_exposed_z":1.0,"longest_exposed_s":2.0,"longest_exposed_z":3.0,"burn_end":null})");
}

// The number found is the place of the field in the array form, or nothing for an unknown key. The
// match must be exact: the near misses differ from a real name by one letter's case, a last
// letter, a missing ending or a trailing blank.
TEST(CaseLoadsRecords, ExposureField) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"first_exposed_t", 0}, {"first_exposed_z", 1}, {"longest_exposed_s", 2}, {"longest_exposed_z", 3},
        {"burn_end", 4},        {"Burn_end", {}},       {"burn_enD", {}},         {"first_exposed", {}},
        {"first_exposed_x", {}}, {"longest_exposed_t", {}}, {"", {}},             {"burn_end ", {}},
    };
    for (const auto& [key, want] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(exposure_field(key), want);
    }
}

// ---------------------------------------------------------------- parse_case_loads

TEST(ParseCaseLoads, HeadThenRecordThenRuns) {
    struct Case {
        std::string text;
        std::string result;  // "ok" or the sentence
    };
    // The rows follow the stages of parse_case_loads: the head with format and version, then the
    // whole record, then the checks on runs, each with its own wording. The head stage already
    // covers the whole text, so a stray "{}" behind a valid file is reported as not JSON. A
    // version counts when it is a whole number from 0 up, even 99999999999, which is beyond the
    // record's u32; 1.0, -1, "1" and null are all called unknown.
    const std::vector<Case> cases = {
        {loads_text(ONE_RUN), "ok"},
        {"", "It is not JSON a case-loads file could be (EOF while parsing a value at line 1 column 0)."},
        {"{\"format\":", "It is not JSON a case-loads file could be (EOF while parsing a value at line 1 column 10)."},
        {loads_text(ONE_RUN) + "{}", "It is not JSON a case-loads file could be (trailing characters at line 1 column 229)."},
        {loads_text(ONE_RUN) + "x", "It is not JSON a case-loads file could be (trailing characters at line 1 column 229)."},
        {R"({"format":5})",
         "It is not JSON a case-loads file could be (invalid type: integer `5`, expected a string at line 1 column 11)."},
        {R"({"format":"kestrelforge.case-loads","format":"x"})",
         "It is not JSON a case-loads file could be (duplicate field `format` at line 1 column 44)."},
        {"7", "It is not JSON a case-loads file could be (invalid type: integer `7`, expected struct Head at line 1 column 1)."},
        {"{}", "This is not a case-loads file (its format is not given; Vessora reads kestrelforge.case-loads)."},
        {R"({"format":null,"version":1})",
         "This is not a case-loads file (its format is not given; Vessora reads kestrelforge.case-loads)."},
        // The format is tested first.
        {R"({"format":"kestrelforge.case-index","version":2})",
         "This is not a case-loads file (its format is kestrelforge.case-index; Vessora reads kestrelforge.case-loads)."},
        {R"({"format":"Kestrelforge.case-loads","version":1})",
         "This is not a case-loads file (its format is Kestrelforge.case-loads; Vessora reads kestrelforge.case-loads)."},
        {R"({"format":"kestrelforge.case-loads","version":2})",
         "This case-loads file is version 2; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":0})",
         "This case-loads file is version 0; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":99999999999})",
         "This case-loads file is version 99999999999; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":1.0})",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":-1})",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":"1"})",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":null})",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads"})",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        // The head may be an array; the record may not.
        {R"(["kestrelforge.case-loads",1])",
         "The case-loads file could not be read: invalid type: sequence, expected struct CaseLoads at line 1 column 0"},
        {R"(["kestrelforge.case-loads"])",
         "This case-loads file is version unknown; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.case-loads","version":1})",
         "The case-loads file could not be read: missing field `motor` at line 1 column 48"},
        {loads_text(R"([{"label":"a"}])"),
         "The case-loads file could not be read: missing field `burn_end` at line 1 column 168"},
        {loads_text("[]"), "The case-loads file has no runs."},
        {loads_text(R"([{"label":"long","burn_end":700}])"), "Run long: the burn must end between 0 and 600 s."},
        {loads_text(ONE_RUN, R"(,"propellant":{"aluminum_mass_fraction":1.5})"),
         "propellant.aluminum_mass_fraction must be 0–1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_case_loads(c.text);
        // Success is turned into the text "ok", so that one comparison covers both outcomes and a
        // failure shows the sentence that came instead.
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result);
    }
}

// ---------------------------------------------------------------- check_case_loads_runs

vessora::Run good_run(std::string label, std::size_t stations = 3) {
    // A run that passes all checks, for a test to spoil in one place. r_case and touch_web stay
    // empty, which the checks accept.
    vessora::Run r;
    r.label = std::move(label);
    r.burn_end = 2;
    r.t = {0, 1, 2};
    r.pressure = {101325, 5e6, 101325};
    r.profile_t = {0, 2};
    // The four station arrays grow together, so their lengths agree for any count, 0 and 2001
    // included. A row that wants them to differ has to change one afterwards.
    for (std::size_t i = 0; i < stations; ++i) {
        r.z.push_back(0.01 * static_cast<double>(i));
        r.exposed_at.push_back(1.5);
        r.mass_flux.push_back({1, 2});
        r.d_h.push_back({0.01, 0.02});
    }
    return r;
}

// Loads that pass check_case_loads_runs as they are, with one run of three stations and no
// propellant. A row that touches the propellant must create it first.
CaseLoads good_loads() {
    CaseLoads l;
    l.format = "kestrelforge.case-loads";
    l.version = 1;
    l.motor.id = MOTOR_ID;
    l.runs = {good_run("standard")};
    return l;
}

TEST(CheckCaseLoadsRuns, BoundsAndShapes) {
    struct Case {
        std::string what;
        // Gets fresh valid loads and changes them in place; what it leaves alone stays valid, so
        // the sentence expected can be put down to this change.
        std::function<void(CaseLoads&)> change;
        std::string result;  // "ok" or the sentence
    };
    // Turns a change to a run into a change to the loads by applying it to the first run, which
    // good_loads makes certain is there.
    const auto run0 = [](auto f) { return [f](CaseLoads& l) { f(l.runs[0]); }; };
    const std::string burn = "Run standard: the burn must end between 0 and 600 s.";
    const std::string pressure = "Run standard: a pressure is negative or above 1 GPa.";
    const std::string stations = "Run standard: the station arrays differ in length.";
    const std::string areas = "Run standard: a Kn or an area is negative.";
    const std::string segment = "propellant.burn_rate: each segment needs a > 0, −1 < n < 1 and p_max > p_min.";
    // Puts a valid segment ahead of the one under test, so a row passes only if the check goes on
    // beyond the first segment.
    const auto with_segment = [](BurnRateSegment s) {
        return [s](CaseLoads& l) {
            l.propellant.emplace();
            l.propellant->burn_rate = {BurnRateSegment{1e5, 2e7, 5e-5, 0.3}, s};
        };
    };
    const auto with_aluminum = [](double x) {
        return [x](CaseLoads& l) {
            l.propellant.emplace();
            l.propellant->aluminum_mass_fraction = x;
        };
    };
    // The limits sit on both sides of each bound: a burn may end at 600 s but not at 0, a pressure
    // may be 0 but not 1 GPa, 2000 stations are allowed, the aluminum fraction includes 0 and 1,
    // and n excludes both -1 and 1. NaN must fail each of these, so a test for "out of range" by
    // plain comparison would not do, as NaN is neither below nor above a bound.
    const std::vector<Case> cases = {
        {"as made", [](CaseLoads&) {}, "ok"},
        {"no runs", [](CaseLoads& l) { l.runs.clear(); }, "The case-loads file has no runs."},
        {"burn 600", run0([](auto& r) { r.burn_end = 600; }), "ok"},
        {"burn 600.000001", run0([](auto& r) { r.burn_end = 600.000001; }), burn},
        {"burn 0", run0([](auto& r) { r.burn_end = 0; }), burn},
        {"burn -1", run0([](auto& r) { r.burn_end = -1; }), burn},
        {"burn NaN", run0([](auto& r) { r.burn_end = NaN; }), burn},
        {"burn inf", run0([](auto& r) { r.burn_end = INF; }), burn},
        {"pressure just under 1 GPa", run0([](auto& r) { r.pressure[1] = 999999999.9; }), "ok"},
        {"pressure 1 GPa", run0([](auto& r) { r.pressure[1] = 1e9; }), pressure},
        {"pressure 0 and -0", run0([](auto& r) { r.pressure = {0, -0.0, 0}; }), "ok"},
        {"pressure negative", run0([](auto& r) { r.pressure[2] = -1; }), pressure},
        {"pressure NaN", run0([](auto& r) { r.pressure[0] = NaN; }), pressure},
        {"2000 stations", [](CaseLoads& l) { l.runs[0] = good_run("standard", 2000); }, "ok"},
        {"2001 stations", [](CaseLoads& l) { l.runs[0] = good_run("standard", 2001); },
         "Run standard: more than 2000 stations."},
        // The count comes before the length tests.
        {"2001 stations and short pressure",
         [](CaseLoads& l) {
             // The short pressure alone would give the sentence about t and pressure, so the row
             // shows which of the two faults is reported.
             l.runs[0] = good_run("standard", 2001);
             l.runs[0].pressure.pop_back();
         },
         "Run standard: more than 2000 stations."},
        {"t and pressure", run0([](auto& r) { r.t.pop_back(); }), "Run standard: t and pressure differ in length."},
        {"exposed_at empty", run0([](auto& r) { r.exposed_at.clear(); }), stations},
        {"no stations at all",
         run0([](auto& r) {
             // Without z the other station arrays must be empty as well. Clearing exposed_at
             // alone, as in the row before, is an error because z still has three entries.
             r.z.clear();
             r.exposed_at.clear();
             r.mass_flux.clear();
             r.d_h.clear();
         }),
         "ok"},
        {"mass_flux and d_h empty",
         run0([](auto& r) {
             // mass_flux and d_h may be left out as a whole while z has stations. Once they hold
             // anything they need one profile for each station.
             r.mass_flux.clear();
             r.d_h.clear();
         }),
         "ok"},
        {"mass_flux short", run0([](auto& r) { r.mass_flux.pop_back(); }), stations},
        {"d_h long", run0([](auto& r) { r.d_h.push_back({}); }), stations},
        // Single profiles may have any length.
        {"ragged profiles", run0([](auto& r) { r.mass_flux = {{}, {1, 2, 3, 4}, {5}}; }), "ok"},
        {"kn on t", run0([](auto& r) { r.kn = {1, 2, 3}; }), "ok"},
        {"kn short", run0([](auto& r) { r.kn = {1, 2}; }), "Run standard: kn and burn_area must be on t."},
        {"burn_area long", run0([](auto& r) { r.burn_area = {1, 2, 3, 4}; }), "Run standard: kn and burn_area must be on t."},
        {"end_exposed_at on z", run0([](auto& r) { r.end_exposed_at = {1.0, std::nullopt, 2.0}; }), "ok"},
        {"end_exposed_at short", run0([](auto& r) { r.end_exposed_at = {1.0}; }), "Run standard: end_exposed_at must be on z."},
        {"kn negative", run0([](auto& r) { r.kn = {1, -1, 3}; }), areas},
        {"burn_area NaN", run0([](auto& r) { r.burn_area = {0, NaN, 0}; }), areas},
        {"bonded_area negative", run0([](auto& r) { r.bonded_area = -0.1; }), areas},
        {"bonded_area inf", run0([](auto& r) { r.bonded_area = INF; }), areas},
        {"bonded_area 0", run0([](auto& r) { r.bonded_area = 0; }), "ok"},
        // The runs in order: the first run's later fault beats the second's earlier one.
        {"two runs",
         [](CaseLoads& l) {
             // The negative kn is found late in the checks of a run and the burn time early, so
             // expecting the kn sentence shows that the first run is checked to its end before the
             // second is looked at.
             l.runs[0].kn = {-1, 0, 0};
             l.runs.push_back(good_run("erosive"));
             l.runs[1].burn_end = 900;
         },
         areas},
        {"aluminum 1", with_aluminum(1.0), "ok"},
        {"aluminum 0", with_aluminum(0.0), "ok"},
        {"aluminum above 1", with_aluminum(1.01),
         "propellant.aluminum_mass_fraction must be 0–1."},
        {"aluminum NaN", with_aluminum(NaN),
         "propellant.aluminum_mass_fraction must be 0–1."},
        {"aluminum before segments",
         [with_aluminum](CaseLoads& l) {
             // Must come first, because it creates the propellant that the next line writes to.
             with_aluminum(-0.5)(l);
             l.propellant->burn_rate = {BurnRateSegment{}};
         },
         "propellant.aluminum_mass_fraction must be 0–1."},
        {"n just inside", with_segment({1, 2, 1e-5, -0.999}), "ok"},
        {"n = 1", with_segment({1, 2, 1e-5, 1}), segment},
        {"n = -1", with_segment({1, 2, 1e-5, -1}), segment},
        {"n NaN", with_segment({1, 2, 1e-5, NaN}), segment},
        {"a = 0", with_segment({1, 2, 0, 0.3}), segment},
        {"a inf", with_segment({1, 2, INF, 0.3}), segment},
        {"p_max = p_min", with_segment({2, 2, 1e-5, 0.3}), segment},
        {"p_min NaN", with_segment({NaN, 2, 1e-5, 0.3}), segment},
        // Without a propellant neither propellant test applies.
        {"no propellant", [](CaseLoads& l) { l.propellant.reset(); }, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so no change carries over into the next one.
        CaseLoads l = good_loads();
        c.change(l);
        auto r = check_case_loads_runs(l);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result);
    }
}

// ---------------------------------------------------------------- peaks and curves

CaseLoads with_peaks(std::vector<std::vector<double>> pressures) {
    // One run for each list of pressures, named run0, run1 and so on in order, so a row can tell
    // by the label which run was picked. With no t and a burn end left at its default these runs
    // are meant for the peak functions and would not pass check_case_loads_runs.
    CaseLoads l;
    int i = 0;
    for (auto& p : pressures) {
        vessora::Run r;
        r.label = fmt::format("run{}", i++);
        r.pressure = std::move(p);
        l.runs.push_back(std::move(r));
    }
    return l;
}

TEST(GaugePressure, AmbientBasisAndGoverningRun) {
    struct Case {
        std::string what;
        std::optional<double> ambient;
        std::optional<std::string> basis;
        std::vector<std::vector<double>> pressures;
        double peak;
        std::string governing;
    };
    // The standard atmosphere in Pa, which is expected wherever the file gives no ambient pressure
    // or one that is negative or not finite.
    const double atm = 101325;
    // Pressures are taken as absolute unless the basis is exactly "gauge", in which case nothing
    // is subtracted: 5e6 with an ambient of 90000 peaks at 4910000, or at 5e6 when gauge. On equal
    // peaks the later run governs. The reported peak is not below 0, but the choice of run uses
    // the values before that limit: 50000, 90000 and 60000 give -51325, -11325 and -41325, so run1
    // governs with a peak of 0.
    const std::vector<Case> cases = {
        {"no runs", std::nullopt, std::nullopt, {}, 0, ""},
        {"no ambient", std::nullopt, std::nullopt, {{atm, 5e6, 2e6}}, 5e6 - atm, "run0"},
        {"negative ambient", -5.0, std::nullopt, {{5e6}}, 5e6 - atm, "run0"},
        {"infinite ambient", INF, std::nullopt, {{5e6}}, 5e6 - atm, "run0"},
        {"NaN ambient", NaN, std::nullopt, {{5e6}}, 5e6 - atm, "run0"},
        {"zero ambient", 0.0, std::nullopt, {{5e6}}, 5e6, "run0"},
        {"given ambient", 90000.0, std::nullopt, {{5e6}}, 5e6 - 90000, "run0"},
        {"gauge basis", 90000.0, "gauge", {{5e6}}, 5e6, "run0"},
        {"Gauge is not gauge", 90000.0, "Gauge", {{5e6}}, 5e6 - 90000, "run0"},
        {"absolute", std::nullopt, "absolute", {{5e6}}, 5e6 - atm, "run0"},
        {"NaN skipped", std::nullopt, std::nullopt, {{NaN, 3e6, NaN}}, 3e6 - atm, "run0"},
        {"empty pressures", std::nullopt, "gauge", {{}, {}}, 0, "run1"},
        {"higher second", std::nullopt, std::nullopt, {{4e6}, {6e6}, {5e6}}, 6e6 - atm, "run1"},
        {"higher first", std::nullopt, std::nullopt, {{7e6}, {6e6}}, 7e6 - atm, "run0"},
        {"equal peaks: the later", std::nullopt, std::nullopt, {{1e6, 6e6}, {6e6}, {2e6}}, 6e6 - atm, "run1"},
        // Below the ambient: the peak is 0, but the least negative run still governs.
        {"all below ambient", std::nullopt, std::nullopt, {{50000}, {90000}, {60000}}, 0, "run1"},
        {"negatives clamp the run peak at 0", std::nullopt, "gauge", {{-5}, {-1}}, 0, "run1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaseLoads l = with_peaks(c.pressures);
        l.ambient_pa = c.ambient;
        l.pressure_basis = c.basis;
        // Compared exactly, which works because the expected value is written as the same
        // subtraction of the same doubles.
        EXPECT_EQ(peak_gauge_pressure(l), c.peak);
        EXPECT_EQ(governing_run(l).label, c.governing);
    }
}

TEST(GaugePressure, GoverningRunIsAReferenceIntoTheLoads) {
    CaseLoads l = with_peaks({{3e6}, {2e6}});
    // Addresses are compared, not contents: the function hands out the run inside the loads and no
    // copy. A caller must therefore keep the loads alive and unchanged while it uses the
    // reference.
    EXPECT_EQ(&governing_run(l), &l.runs[0]);
    l.runs.pop_back();
    EXPECT_EQ(&governing_run(l), &l.runs[0]);
    l.runs.clear();
    // With no runs there is nothing in the loads to refer to, so the shared empty run stands in
    // and the reference stays valid.
    EXPECT_EQ(&governing_run(l), &empty_run());
}

TEST(EmptyRun, SharedAndEmpty) {
    const vessora::Run& e = empty_run();
    EXPECT_EQ(e, vessora::Run{});
    EXPECT_TRUE(e.label.empty() && e.t.empty() && e.pressure.empty() && e.profile_t.empty() && e.z.empty());
    EXPECT_TRUE(e.r_case.empty() && e.touch_web.empty() && e.exposed_at.empty() && e.mass_flux.empty());
    EXPECT_TRUE(e.d_h.empty() && e.kn.empty() && e.burn_area.empty() && e.end_exposed_at.empty() && e.extra.empty());
    EXPECT_FALSE(e.method || e.method_version || e.bonded_area || e.peak_thrust);
    EXPECT_EQ(e.burn_end, 0);
    // Every thread sees the same one.
    std::vector<const vessora::Run*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes just its own slot, so no lock is needed. The index is captured by value,
    // because the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &empty_run(); });
    // The joins must come before the slots are read; they also make the threads' writes visible
    // here.
    for (auto& t : threads) t.join();
    for (const vessora::Run* p : seen) EXPECT_EQ(p, &e);
}

TEST(RunCurves, InterpolatedAndHeld) {
    vessora::Run r;
    // The time 1 appears twice, which makes a step in a curve: the value jumps there from the
    // second point to the third.
    r.profile_t = {0, 1, 1, 2, 4};
    // The outer index is the station and the inner one the time. The lengths differ on purpose:
    // full, empty, one point, more points than times, and fewer.
    r.mass_flux = {{10, 20, 30, 40, 60}, {}, {5}, {1, 2, 3, 4, 5, 6, 7}, {7, 8}};
    r.d_h = {{0.1, 0.2, 0.3, 0.4, 0.6}, {0.5, 0.7}, {}, {}, {0.1, 0.2, 0.3, 0.4, 0.6}};
    struct Case {
        std::size_t station;
        double t;
        double mass_flux;  // NaN: expected NaN
        double d_h;
    };
    // At t = 1.5 station 0 lies halfway between its third and fourth points, 30 and 40, giving 35;
    // the repeated time itself gives 20, the end of the interval found first. Station 4 has two
    // mass flux points, so at t = 3 it is held at 8, while its d_h with five points is still
    // interpolated to 0.5. An empty curve gives NaN, but a station that does not exist gives 0 for
    // both.
    const std::vector<Case> cases = {
        {0, -1, 10, 0.1},    // before the first time: the first value
        {0, 0, 10, 0.1},
        {0, 0.25, 12.5, 0.125},
        // At the repeated time the first bracket ends: its later point.
        {0, 1, 20, 0.2},
        {0, 1.5, 35, 0.35},
        {0, 3, 50, 0.5},
        {0, 4, 60, 0.6},
        {0, 9, 60, 0.6},     // after the last: the last value
        {0, NaN, 60, 0.6},   // no bracket: held at the end
        {1, 0.5, NaN, 0.6},  // empty curve: NaN; the other uses its own two points
        {1, 7, NaN, 0.7},
        {2, 3, 5, NaN},      // a one-point curve is flat
        {3, 3, 4.5, NaN},    // a curve longer than the times uses as many points as there are times
        {3, 9, 5, NaN},
        // Curves of different lengths at one station: each ends with its own points.
        {4, 0.5, 7.5, 0.15},
        {4, 3, 8, 0.5},
        {5, 1, 0, 0},        // past the last station
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "station " << c.station << " t " << c.t);
        const auto [g, dh] = run_curves_at(r, time_lookup(r.profile_t), c.station, c.t);
        // A NaN in the table means that NaN is expected; compared as a number it would fail even
        // when the result is right.
        if (std::isnan(c.mass_flux)) EXPECT_TRUE(std::isnan(g));
        else EXPECT_DOUBLE_EQ(g, c.mass_flux);
        if (std::isnan(c.d_h)) EXPECT_TRUE(std::isnan(dh));
        else EXPECT_DOUBLE_EQ(dh, c.d_h);
    }
    // A profile time that is NaN cannot bracket t: f = 1 takes the later point.
    vessora::Run odd;
    odd.profile_t = {0, NaN, 2};
    odd.mass_flux = {{10, 20, 30}};
    // The first interval is passed over because 1 <= NaN is false, and the search stops at the one
    // from NaN to 2, whose later value is 30.
    EXPECT_EQ(run_curves_at(odd, time_lookup(odd.profile_t), 0, 1).first, 30);
    // Fewer times than values: the curve ends with the times.
    odd.profile_t = {0};
    EXPECT_EQ(run_curves_at(odd, time_lookup(odd.profile_t), 0, 5).first, 10);
    // A run with no stations gives zeros, since station 0 is already past the last one. This case
    // is tested before the missing times, which would give NaN.
    EXPECT_EQ(run_curves_at(empty_run(), time_lookup(empty_run().profile_t), 0, 1), std::make_pair(0.0, 0.0));
    // Curves but no times: NaN.
    odd.profile_t.clear();
    // The station exists and has values, but without times none of them can be used, so the result
    // is NaN as for an empty curve.
    EXPECT_TRUE(std::isnan(run_curves_at(odd, time_lookup(odd.profile_t), 0, 1).first));
}

// A look-up finds the interval a walk from the first time stops at, for
// times that rise, repeat, fall back, are infinite or are not numbers, among
// any number of the first times; so does one that carries a cursor from the
// look-up before, through times that rise in small steps and go back.
TEST(TimeLookup, FindsWhatAWalkFinds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Sorted times would be found by a plain binary search. The lists with falling, repeated,
    // infinite or NaN times are there because a look-up has to give the first match from the front
    // for them too.
    std::vector<std::vector<double>> lists = {
        {},         {1},           {0, 1, 2, 3},         {0, 1, 1, 1, 2}, {0, 2, 1, 3, 2.5, 4},
        {5, 4, 3, 2, 1}, {0, NaN, 1, NaN, 2}, {NaN, NaN, 3}, {0, inf, 1},    {-inf, 0, 1, inf},
        {NaN, -inf, 2},
    };
    std::vector<double> shuffled;  // 200 times a step apart, every seventh swapped with the next
    for (int i = 0; i < 200; ++i) shuffled.push_back(0.02 * i);
    // Each swap makes one small step back in an otherwise rising list, at 0, 7, 14 and so on, so a
    // look-up meets many short falls.
    for (std::size_t i = 0; i + 1 < shuffled.size(); i += 7) std::swap(shuffled[i], shuffled[i + 1]);
    lists.push_back(shuffled);
    std::vector<double> ts = {-inf, -1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.99, 4, 5, 1.2345, inf, NaN};
    // Steps of 0.05 run from 0 to 4.2, across the list above, which ends at 3.98, and a little
    // past it. Together with the values before them they also jump back, which a carried cursor
    // has to survive.
    for (int i = 0; i <= 84; ++i) ts.push_back(0.05 * i);
    for (const std::vector<double>& times : lists) {
        const TimeLookup lookup = time_lookup(times);
        // One cursor for each kind of comparison, since the two can stop at different intervals
        // for the same t. They are not reset between prefixes or times, so each look-up starts
        // from wherever the one before left off.
        std::array<std::size_t, 2> cursors{};  // carried over every n and t
        // The count runs up to and including the full size. Curves may be shorter than the times,
        // so a look-up built once must answer for any number of leading times.
        for (std::size_t n = 0; n <= times.size(); ++n) {
            for (const double t : ts) {
                for (const bool or_at : {false, true}) {
                    // Stays empty when no interval ends beyond t, which also covers NaN and fewer
                    // than two times.
                    std::optional<std::size_t> walk;
                    // Written as i + 1 < n because n - 1 would wrap around for n = 0. The walk
                    // ends at its first hit.
                    for (std::size_t i = 0; i + 1 < n && !walk; ++i) {
                        // The two comparisons differ where t equals a time: for 0, 1, 1, 1, 2 and
                        // t = 1 the inclusive one stops at interval 0, the strict one at interval
                        // 3. A time that is NaN satisfies neither and is passed over.
                        if (or_at ? t <= times[i + 1] : t < times[i + 1]) walk = i;
                    }
                    SCOPED_TRACE(::testing::Message() << times.size() << " times, n " << n << ", t " << t << ", or at "
                                                      << or_at);
                    EXPECT_EQ(time_bracket(lookup, n, t, or_at), walk);
                    // A cursor is a help for speed and must not change the answer, so the same
                    // walk is expected with it and without it.
                    EXPECT_EQ(time_bracket(lookup, n, t, or_at, &cursors[or_at ? 1 : 0]), walk);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- read_case_loads

class ReadCaseLoads : public ::testing::Test {
protected:
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory. Clearing it first removes what an aborted run with the same process id may have
    // left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               fmt::format("vessora-caseloads-{}-{}", ::getpid(),
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Links are removed themselves and not followed, so the tests can leave links, loops and a
    // pipe behind.
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the reader opens the file. Binary mode keeps the bytes as given.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Reads through the real function from this test's directory and reduces the outcome to "ok"
    // or the sentence, for direct comparison.
    std::string result(std::string_view id) {
        auto r = read_case_loads(dir_, id);
        return r ? "ok" : r.error();
    }
    fs::path dir_;
};

TEST_F(ReadCaseLoads, Sentences) {
    const std::string other = "gnd_ffffffffffffffffffffffff";
    const std::string upper = "gnd_0123456789ABCDEF01234567";
    write(MOTOR_ID + ".json", loads_text(ONE_RUN));
    // A file that would read well under the upper-case id: the id is refused first.
    write(upper + ".json", loads_text(ONE_RUN, "", upper));
    // The file is named for one motor and its content for another, so only a comparison of the id
    // inside the file with the id asked for can find the mismatch.
    write(other + ".json", loads_text(ONE_RUN));
    // A directory by the expected name must count as no file and give the sentence for missing
    // loads, not a read error.
    fs::create_directory(dir_ / "gnd_aaaaaaaaaaaaaaaaaaaaaaaa.json");
    write("gnd_bbbbbbbbbbbbbbbbbbbbbbbb.json", "{\"format\":\"x\"}");
    // Points to a valid file, so the refusal of "link" must come from the form of the id and not
    // from what is found on disk.
    fs::create_symlink(dir_ / (MOTOR_ID + ".json"), dir_ / "link.json");

    EXPECT_EQ(result(MOTOR_ID), "ok");
    EXPECT_EQ(result(upper), "That is not a Granulon design id.");
    // An id becomes part of a file name, so one with path characters has to be refused by its form
    // even when a valid id follows them.
    EXPECT_EQ(result("../" + MOTOR_ID), "That is not a Granulon design id.");
    EXPECT_EQ(result("link"), "That is not a Granulon design id.");
    EXPECT_EQ(result("gnd_cccccccccccccccccccccccc"),
              "Granulon has written no loads for this motor (CaseLoads/gnd_cccccccccccccccccccccccc.json is not there). "
              "Save the motor in Granulon to write them.");
    EXPECT_EQ(result("gnd_aaaaaaaaaaaaaaaaaaaaaaaa"),
              "Granulon has written no loads for this motor (CaseLoads/gnd_aaaaaaaaaaaaaaaaaaaaaaaa.json is not there). "
              "Save the motor in Granulon to write them.");
    EXPECT_EQ(result(other), "CaseLoads/" + other + ".json is for another motor (" + MOTOR_ID + ").");
    // A fault found by parse_case_loads is passed on in its own words, without a sentence about
    // the file around it.
    EXPECT_EQ(result("gnd_bbbbbbbbbbbbbbbbbbbbbbbb"),
              "This is not a case-loads file (its format is x; Vessora reads kestrelforge.case-loads).");
    auto loads = read_case_loads(dir_, MOTOR_ID);
    ASSERT_TRUE(loads);
    EXPECT_EQ(loads->runs.at(0).pressure, (std::vector<double>{101325, 5000000}));
}

TEST_F(ReadCaseLoads, OnlyPlainFilesAreRead) {
    // A pipe by the name is no file (and is never opened, so nothing waits on it).
    const std::string pipe = "gnd_eeeeeeeeeeeeeeeeeeeeeeee";
    // Opening a pipe for reading waits for a writer, and there is none here, so the kind of file
    // must be tested before it is opened; otherwise this test would hang.
    ASSERT_EQ(::mkfifo((dir_ / (pipe + ".json")).c_str(), 0600), 0);
    EXPECT_EQ(result(pipe), "Granulon has written no loads for this motor (CaseLoads/" + pipe +
                                ".json is not there). Save the motor in Granulon to write them.");
    // A name whose attributes cannot be read is left to the read, which says why.
    const std::string loop = "gnd_abababababababababababab";
    // Each of the two links points to the other, so following either one has no end. The first can
    // be made before its target exists, because creating a link does not look at the target.
    fs::create_symlink(dir_ / "other.json", dir_ / (loop + ".json"));
    fs::create_symlink(dir_ / (loop + ".json"), dir_ / "other.json");
    // The part after the colon is the system's own text for the error. This case differs from a
    // missing file, which gets the advice to save the motor.
    EXPECT_EQ(result(loop), "Could not read Granulon's loads for this motor: Too many levels of symbolic links");
    // Bytes that are no UTF-8 text are refused by the read.
    const std::string bytes = "gnd_acacacacacacacacacacacac";
    // The member goes in right behind the opening brace. The byte 0xff cannot occur in UTF-8, and
    // the id matches the file name, so the encoding is the one thing wrong with the file.
    write(bytes + ".json", loads_text(ONE_RUN, "", bytes).insert(1, "\"x\":\"\xff\","));
    EXPECT_EQ(result(bytes), "Could not read Granulon's loads for this motor: stream did not contain valid UTF-8");
}

TEST_F(ReadCaseLoads, FollowsLinksToFiles) {
    const std::string target = "gnd_dddddddddddddddddddddddd";
    // The content carries the id of the link's name, not of the file's own name, because the id
    // asked for is compared with the one inside the file.
    write("real.json", loads_text(ONE_RUN, "", target));
    fs::create_symlink(dir_ / "real.json", dir_ / (target + ".json"));
    EXPECT_EQ(result(target), "ok");
    // The link is still there but leads nowhere, which must read as missing loads and not as a
    // read error like the loop of links.
    fs::remove(dir_ / "real.json");
    EXPECT_EQ(result(target), "Granulon has written no loads for this motor (CaseLoads/" + target +
                                  ".json is not there). Save the motor in Granulon to write them.");
}

// ---------------------------------------------------------------- motor link and notices

CaseLoads linked(std::vector<std::pair<std::string, std::optional<std::string>>> runs) {
    // Loads with a fixed motor and time stamp and runs that have just a label and a method. An
    // absent method and an empty one are different inputs, and the tests below rely on that.
    CaseLoads l;
    l.motor.id = MOTOR_ID;
    l.motor.revision = 4;
    l.motor.name = "Blue 54";
    l.created_utc = "2026-03-01T10:00:00Z";
    for (auto& [label, method] : runs) {
        vessora::Run r;
        r.label = label;
        r.method = method;
        l.runs.push_back(std::move(r));
    }
    return l;
}

TEST(MotorLinkFromLoads, MotorErosiveRunAndStamp) {
    struct Case {
        std::string what;
        CaseLoads loads;
        std::optional<std::string> erosive;
    };
    // The first run labelled exactly "erosive" decides. Its method is taken as given, even when
    // empty; the label stands in only when there is no method at all. Without such a run the link
    // names no erosive method.
    const std::vector<Case> cases = {
        {"method given", linked({{"standard", "steady"}, {"erosive", "M"}}), "M"},
        {"no method", linked({{"standard", "steady"}, {"erosive", std::nullopt}}), "erosive"},
        {"empty method", linked({{"erosive", ""}}), ""},
        {"capital E", linked({{"Erosive", "M"}}), std::nullopt},
        {"the first erosive run", linked({{"erosive", "first"}, {"erosive", "second"}}), "first"},
        {"no runs", linked({}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MotorLink link = motor_link_from_loads(c.loads);
        // Compares the whole link, so the id, revision, name and time stamp must be carried over
        // whatever the runs hold.
        EXPECT_EQ(link, (MotorLink{MOTOR_ID, 4, "Blue 54", c.erosive, "2026-03-01T10:00:00Z"}));
    }
    CaseLoads unstamped = linked({});
    unstamped.created_utc.clear();
    // An empty time stamp becomes an absent one, so a link doesn't hold an empty text as if it
    // were a time.
    EXPECT_FALSE(motor_link_from_loads(unstamped).loads_utc);
}

TEST(LoadsNotices, ErosiveStatus) {
    // Expected when the loads have no erosive run. It starts with a blank because it is put
    // between two sentences of the notice.
    const std::string standard_only =
        " These loads hold the standard run only, so the MEOP and the heat here leave erosive burning out.";
    struct Case {
        std::string what;
        bool erosive_run;
        std::optional<ErosiveStatus> status;
        std::optional<LinkNotice> note;
    };
    const auto stale = [](std::string text) { return LinkNotice{"erosive_stale", "warn", std::move(text)}; };
    const auto failed = [](std::string text) { return LinkNotice{"erosive_failed", "warn", std::move(text)}; };
    // Only the exact states "stale" and "failed" give a notice. The method is put in brackets when
    // it is not empty, and a reason is used for "failed" but not for "stale". Blanks around the
    // reason, Unicode ones included, go first and then full stops at its end, since the sentence
    // adds its own: "Port choked..." becomes "Port choked.", and "..." leaves nothing, so the
    // colon goes too. A blank before the removed stop stays, as in "v1.2 failed .".
    const std::vector<Case> cases = {
        {"no status", false, std::nullopt, std::nullopt},
        {"stale with method and run", true, ErosiveStatus{"stale", "M", std::nullopt, {}},
         stale("Granulon's last erosive prediction (M) was for an older revision of this motor and could not be run "
               "again. Run the prediction again in Granulon.")},
        {"stale without run, empty method", false, ErosiveStatus{"stale", "", "ignored", {}},
         stale("Granulon's last erosive prediction was for an older revision of this motor and could not be run again." +
               standard_only + " Run the prediction again in Granulon.")},
        {"failed, reason trimmed", false, ErosiveStatus{"failed", std::nullopt, " \t Port choked... \n", {}},
         failed("Granulon could not produce the erosive prediction for this motor: Port choked." + standard_only +
                " Run the prediction again in Granulon.")},
        {"failed, Unicode blanks", true, ErosiveStatus{"failed", "M", "\u00a0\u3000No data.\u2003", {}},
         failed("Granulon could not produce the erosive prediction (M) for this motor: No data. Run the prediction "
                "again in Granulon.")},
        {"failed, reason only full stops", true, ErosiveStatus{"failed", std::nullopt, " ... ", {}},
         failed("Granulon could not produce the erosive prediction for this motor. Run the prediction again in "
                "Granulon.")},
        {"failed, reason only blanks", true, ErosiveStatus{"failed", std::nullopt, "  ", {}},
         failed("Granulon could not produce the erosive prediction for this motor. Run the prediction again in "
                "Granulon.")},
        {"failed, dots inside kept", true, ErosiveStatus{"failed", std::nullopt, "v1.2 failed .", {}},
         failed("Granulon could not produce the erosive prediction for this motor: v1.2 failed . Run the prediction "
                "again in Granulon.")},
        {"Stale", true, ErosiveStatus{"Stale", std::nullopt, std::nullopt, {}}, std::nullopt},
        {"FAILED", true, ErosiveStatus{"FAILED", std::nullopt, std::nullopt, {}}, std::nullopt},
        {"empty state", false, ErosiveStatus{}, std::nullopt},
        {"ok", false, ErosiveStatus{"ok", std::nullopt, std::nullopt, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The erosive run is there or not apart from the status, because the extra sentence
        // depends on the runs and not on the state.
        CaseLoads l = c.erosive_run ? linked({{"standard", "s"}, {"erosive", "e"}}) : linked({{"standard", "s"}});
        l.erosive_status = c.status;
        const auto note = erosive_status_note(l);
        // Has to be an ASSERT: when one side is empty the test stops here, and the lines below can
        // use both notices.
        ASSERT_EQ(note.has_value(), c.note.has_value());
        if (note) {
            EXPECT_EQ(note->code, c.note->code);
            EXPECT_EQ(note->level, "warn");
            EXPECT_EQ(note->text, c.note->text);
        }
    }
    // The helper sets the level itself and takes just the code and the text, which it must pass on
    // unchanged.
    EXPECT_EQ(warn_note("motor_changed", "Text."), (LinkNotice{"motor_changed", "warn", "Text."}));
}

}  // namespace
}  // namespace vessora
