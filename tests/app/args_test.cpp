/*
 * Pins how the arguments of a command are read: the design, the motor link, the hardware, the case
 * key and the optional finish. For the design, row tables list edits to a full fixture and the
 * expected value or message; check_rows runs each table, and a differential test then reads the
 * same rows as an argument, through the design reader and from text, and requires the three to
 * agree. The last tests cover which names count as a plain file name, and whether a design
 * rewritten by the page's JSON functions still reads as the same design.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "engine/design.hpp"
#include "engine/record.hpp"
#include "tests/app/arg_trees.hpp"
#include "tests/app/design_rows.hpp"
#include "tests/fixtures/full_design.hpp"

namespace vessora {
namespace {

using testing::check_rows;
using testing::design_of;
using testing::Edit;
using testing::kWrap;
using testing::none;
using testing::Row;
using testing::args_of;
using testing::value_at;

// ---------------------------------------------------------------- the rules

std::vector<Row> rule_rows() {
    // An edit with an empty path replaces the whole design. The array ["x"] reports length 5
    // because the name is given and positions 1 to 4 have defaults, so position 5 is the first
    // gap. Of two bad members the one whose key sorts first is reported: aft.material before
    // tube.od. A null tube.od is in turn reported before an absent name, since absence is looked
    // at after the members that are there.
    return {
        {{{"", "{}"}}, "missing field `name`"},
        {{{"", "[]"}}, "invalid length 0, expected struct CaseDesign with 19 elements"},
        {{{"", R"(["x"])"}}, "invalid length 5, expected struct CaseDesign with 19 elements"},
        {{{"", "null"}}, "invalid type: null, expected struct CaseDesign"},
        {{{"", "true"}}, "invalid type: boolean `true`, expected struct CaseDesign"},
        // Keys match exactly; others are skipped unread.
        {{{"tube", none}, {"Tube", R"({"od":1,"wall":1,"length":1,"material":"m"})"}}, "missing field `tube`"},
        {{{"tube.Od", "null"}, {"page", R"({"open":[1,{"x":null}]})"}}, "= 0.30000000000000004", "tube.od"},
        {{{"tube.od", R"("12")"}}, "invalid type: string \"12\", expected f64"},
        {{{"tube.od", "12"}}, "= 12.0"},
        {{{"tube.od", "null"}}, "invalid type: null, expected f64"},
        {{{"loads.peak_thrust", "null"}}, "= null"},
        // Keys in byte order; a bad member before a missing one.
        {{{"tube.od", "null"}, {"aft.material", "1"}}, "invalid type: integer `1`, expected a string"},
        {{{"tube.od", "null"}, {"name", none}}, "invalid type: null, expected f64"},
        {{{"hardware", R"({"metric":null})"}}, "= \"metric\""},
        {{{"hardware", R"({"metric":5})"}}, "invalid type: integer `5`, expected unit"},
        {{{"hardware", R"({"metric":null,"imperial":null})"}}, "invalid value: map, expected map with a single key"},
        {{{"hardware", "3"}}, "invalid type: integer `3`, expected string or map"},
        {{{"hardware", R"("inch")"}}, "unknown variant `inch`, expected `imperial` or `metric`"},
        {{{"forward.retention.style", none}}, "missing field `style`"},
        {{{"forward.retention.style", "2"}}, "invalid type: integer `2`, expected variant identifier"},
        {{{"revision", "7"}}, "= 7"},
        {{{"revision", "4294967295"}}, "= 4294967295"},
        {{{"revision", "null"}}, "= null"},
        {{{"revision", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{"revision", "4294967296"}}, "invalid value: integer `4294967296`, expected u32"},
        {{{"revision", "2.5"}}, "invalid type: floating point `2.5`, expected u32"},
        {{{"revision", "3.0"}}, "invalid type: floating point `3.0`, expected u32"},
        {{{"revision", "3e0"}}, "invalid type: floating point `3.0`, expected u32"},
        {{{"revision", "1e30"}}, "invalid type: floating point `1e+30`, expected u32"},
        // The parse holds -0 and integers past 64 bits as floats.
        {{{"revision", "-0"}}, "invalid type: floating point `-0.0`, expected u32"},
        {{{"revision", "18446744073709551616"}}, "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
        {{{"revision", "18446744073709551615"}}, "invalid value: integer `18446744073709551615`, expected u32"},
    };
}

// The revision rows walk the edges of u32: 4294967295 is taken and 4294967296 is refused by value,
// as -1 is. A number written with a fraction or an exponent is refused by type even when it is
// whole, as 3.0 is. The largest 64-bit integer is still held as an integer and so fails by value;
// one more turns it into a float, and it fails by type.
TEST(ArgsDesign, ReadingRules) { check_rows(rule_rows()); }

// The arguments object itself and the arguments other than the design.
TEST(ArgsStep, KeysAndOtherArguments) {
    // The result of the parse is dereferenced unchecked, so the texts handed to it must be valid
    // JSON. Faults under test belong in the shape of the arguments and not in their syntax.
    const auto args = [](const char* text) { return *json::parse(text); };
    // Arguments that are not an object get the same message as an object without the key. The key
    // has to match exactly: a capital letter or a trailing space makes it another key.
    for (const char* text : {"[]", "5", "null", "{}", R"({"Design": {}})", R"({"design ": {}})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::read_arg(args(text), app::design_arg, "save_case").error(),
                  "invalid args `design` for command `save_case`: command save_case missing required key design");
    }

    const std::string link = "invalid args `link` for command `link_check`: ";
    // The reasons follow the same rules as inside a design. The id is missed before the revision,
    // and the name may be left out but not given as null. Five members make the link, so a sixth
    // array element is surplus even though it stands last. An absent key is worded differently and
    // names the command a second time.
    const std::vector<std::pair<const char*, std::string>> links = {
        {R"({"link": null})", "invalid type: null, expected struct MotorLink"},
        {R"({"link": {}})", "missing field `id`"},
        {R"({"link": {"id": "gnd_1"}})", "missing field `revision`"},
        {R"({"link": {"id": "gnd_1", "revision": null}})", "invalid type: null, expected u32"},
        {R"({"link": {"id": "gnd_1", "revision": 3, "name": null}})", "invalid type: null, expected a string"},
        {R"({"link": ["gnd_1"]})", "invalid length 1, expected struct MotorLink with 5 elements"},
        {R"({"link": []})", "invalid length 0, expected struct MotorLink with 5 elements"},
        {R"({"link": ["gnd_1", 3, "", null, null, 0]})", "invalid length 6, expected fewer elements in array"},
        {R"({})", "command link_check missing required key link"},
    };
    for (const auto& [text, reason] : links) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::read_arg(args(text), app::link_arg, "link_check").error(), link + reason);
    }
    // Two values are enough, as the three members after the revision have defaults: an empty name
    // and two empty optionals.
    EXPECT_EQ(app::read_arg(args(R"({"link": ["gnd_1", 3]})"), app::link_arg, "link_check"),
              (MotorLink{"gnd_1", 3, "", std::nullopt, std::nullopt}));
    // Member order in an object does not matter, and a null for an optional member reads the same
    // as leaving it out.
    EXPECT_EQ(app::read_arg(args(R"({"link": {"revision": 3, "id": "g", "erosive": null, "loads_utc": "t"}})"),
                            app::link_arg, "link_check"),
              (MotorLink{"g", 3, "", std::nullopt, "t"}));

    const std::string tmpl = "invalid args `hardware` for command `template`: ";
    // A plain enumeration can be written as its name or as an object with the name as its single
    // key and null beside it. Other shapes fail in different words: a number or null is neither
    // string nor map, while {"metric":{}} has the right key and the wrong value.
    const std::vector<std::pair<const char*, std::string>> hardware = {
        {R"({"hardware": "Metric"})", "unknown variant `Metric`, expected `imperial` or `metric`"},
        {R"({"hardware": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"hardware": null})", "invalid type: null, expected string or map"},
        {R"({"hardware": {"metric": {}}})", "invalid type: map, expected unit"},
        {R"({"preset": "54mm"})", "command template missing required key hardware"},
    };
    for (const auto& [text, reason] : hardware) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::read_arg(args(text), app::hardware_arg, "template").error(), tmpl + reason);
    }
    EXPECT_EQ(app::read_arg(args(R"({"hardware": "metric"})"), app::hardware_arg, "template"), Hardware::metric);
    EXPECT_EQ(app::read_arg(args(R"({"hardware": {"imperial": null}})"), app::hardware_arg, "template"),
              Hardware::imperial);

    const std::string firings = "invalid args `case` for command `firings`: ";
    // The id is the one member the key needs. A revision alone therefore reports the missing id,
    // and an empty array stops at position 0.
    const std::vector<std::pair<const char*, std::string>> keys = {
        {R"({"case": "vsc_0"})", "invalid type: string \"vsc_0\", expected struct CaseKey"},
        {R"({"case": []})", "invalid length 0, expected struct CaseKey with 4 elements"},
        {R"({"case": {"revision": 2}})", "missing field `id`"},
        {R"({"case": {"id": "vsc_0", "revision": -2}})", "invalid value: integer `-2`, expected u32"},
    };
    for (const auto& [text, reason] : keys) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::read_arg(args(text), app::case_arg, "firings").error(), firings + reason);
    }
    // The revision is left out here and the two meop members are given, which shows that optional
    // members are independent of one another. The whole-valued 5e6 is fine for a floating-point
    // member, while the revision would refuse such a spelling.
    EXPECT_EQ(app::read_arg(args(R"({"case": {"id": "vsc_0", "meop": 5e6, "meop_provenance": "calculated"}})"),
                            app::case_arg, "firings"),
              (CaseKey{"vsc_0", std::nullopt, 5e6, "calculated"}));
    EXPECT_EQ(app::read_arg(args(R"({"case": ["vsc_0", null, null, ""]})"), app::case_arg, "firings"),
              (CaseKey{"vsc_0", std::nullopt, std::nullopt, ""}));
    // The members after the id may be left out of the array too.
    EXPECT_EQ(app::read_arg(args(R"({"case": ["vsc_0", 2]})"), app::case_arg, "firings"),
              (CaseKey{"vsc_0", 2, std::nullopt, ""}));
}

// The one optional argument: absent, null or arguments that are not an
// object give none, and no reader runs.
TEST(ArgsStep, OptionalFinish) {
    const std::string wrap = "invalid args `finish` for command `export_package`: ";
    // The tail shared by the unknown-name messages. It lists the names in a fixed order, so a
    // finish added, renamed or moved has to be changed here as well.
    const std::string names = "expected one of `as_machined`, `bead_blast`, `anodize_clear`, `anodize_black`, `hard_anodize`";
    // The second text is either the outcome's name, with "none" for no finish, or the full
    // refusal. An empty string is a name like others and is refused as unknown; it does not count
    // as no finish.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {R"({"design": {}})", "none"},
        {R"({"finish": null})", "none"},
        {"[]", "none"},
        {"5", "none"},
        {R"({"finish": "anodize_black"})", "anodize_black"},
        {R"({"finish": {"hard_anodize": null}})", "hard_anodize"},
        {R"({"finish": "Anodize_Black"})", wrap + "unknown variant `Anodize_Black`, " + names},
        {R"({"finish": ""})", wrap + "unknown variant ``, " + names},
        {R"({"finish": {"hard_anodize": true}})", wrap + "invalid type: boolean `true`, expected unit"},
        {R"({"finish": {"hard_anodize": {}}})", wrap + "invalid type: map, expected unit"},
        // The name is judged before the value beside it.
        {R"({"finish": {"chrome": 5}})", wrap + "unknown variant `chrome`, " + names},
        {R"({"finish": {}})", wrap + "invalid value: map, expected map with a single key"},
        {R"({"finish": 2})", wrap + "invalid type: integer `2`, expected string or map"},
    };
    for (const auto& [text, outcome] : rows) {
        SCOPED_TRACE(text);
        // The result has two layers: the outer one says whether the argument could be read, the
        // inner one whether a finish was given. An absent finish is a success with an empty inner
        // value.
        auto r = app::read_arg(*json::parse(text), app::finish_arg, "export_package");
        if (!r) {
            EXPECT_EQ(r.error(), outcome);
        } else {
            // The first star takes the optional out of the result and the second takes the finish
            // out of the optional. Its numeric value then picks the name, so the list from
            // json_names has to be in the order of the enumerators.
            EXPECT_EQ(*r ? std::string(json_names(SurfaceFinish{})[static_cast<std::size_t>(**r)]) : "none", outcome);
        }
    }
}

// ---------------------------------------------------------------- the design and motor link

std::vector<Row> design_rows() {
    // Null is taken where the member is optional, as for id and motor, but not for notes, which
    // has a default and no empty state. The motor row with id and revision shows what the writer
    // leaves out: its name comes back as an empty string, while the two optional members of the
    // link do not appear.
    return {
        {{{"name", none}, {"tube", none}}, "missing field `name`"},
        {{{"loads", none}, {"screw_material", none}}, "missing field `loads`"},
        {{{"name", "null"}}, "invalid type: null, expected a string"},
        {{{"notes", "null"}}, "invalid type: null, expected a string"},
        {{{"id", "null"}}, "= null"},
        {{{"motor", "null"}}, "= null"},
        {{{"motor", "{}"}}, "missing field `id`"},
        {{{"motor", R"({"id":"gnd_1"})"}}, "missing field `revision`"},
        {{{"motor", R"({"id":"gnd_1","revision":null})"}}, "invalid type: null, expected u32"},
        {{{"motor", R"({"id":"gnd_1","revision":3})"}}, R"(= {"id":"gnd_1","name":"","revision":3})"},
        {{{"motor", R"(["gnd_1",3,"M",null,null,1])"}}, "invalid length 6, expected fewer elements in array"},
        {{{"liner", "null"}}, "invalid type: null, expected struct Liner"},
        // A failure deep inside names no path.
        {{{"aft.seal", none}}, "missing field `seal`"},
    };
}

TEST(ArgsDesign, DesignAndMotorLink) { check_rows(design_rows()); }

// An object of the required members alone takes every default.
TEST(ArgsDesign, RequiredMembersAlone) {
    json::Value v = design_file_value(full_design());
    // These are the members a design can do without. The list has to match the resets below: a key
    // erased here and not reset there, or the other way round, makes the comparison fail, and a
    // new member with a default belongs in both.
    for (const char* k : {"notes", "id", "revision", "content_sha256", "hardware", "proofs", "motor", "grains",
                          "reference", "corners"})
        v.as_object().erase(k);
    auto read = app::read_arg(args_of(v), app::design_arg, "analyze_case");
    ASSERT_TRUE(read) << read.error();
    // Starts from the full fixture and resets just what was erased, so the comparison also shows
    // that the members left in place are read unchanged. Hardware falls back to imperial, and the
    // corners to a record without values.
    CaseDesign want = full_design();
    want.notes.clear();
    want.id = want.content_sha256 = std::nullopt;
    want.revision = std::nullopt;
    want.hardware = Hardware::imperial;
    want.proofs.clear();
    want.motor = std::nullopt;
    want.grains.clear();
    want.reference = std::nullopt;
    want.corners = Corners{};
    EXPECT_EQ(*read, want);
}

// ---------------------------------------------------------------- tube

const std::string kTube = R"({"od":0.05,"wall":0.003,"length":0.5,"material":"6061-T6"})";
// Keys stand in byte order, as the writer gives them. Empty optionals are written as null, but
// bore_seal_zones is left out while it is false, so this text has seven of the tube's eight
// members.
const std::string kTubeOut =
    R"(= {"length":0.5,"material":"6061-T6","od":0.05,"stock":null,"supply":null,"wall":0.003,"winding":null})";

std::vector<Row> tube_rows() {
    // One tube comes in three spellings, as an object, as four values and as four values with a
    // null, and gives the same result. The supply's first member has a default, so [] reports
    // length 1; four values skip position 4 and report 5, and seven are enough. The negative wall
    // reads as given: this step judges the type of a number and not its size.
    return {
        {{{"tube", kTube}}, kTubeOut},
        {{{"tube", R"([0.05,0.003,0.5,"6061-T6"])"}}, kTubeOut},
        {{{"tube", R"([0.05,0.003,0.5,"6061-T6",null])"}}, kTubeOut},
        {{{"tube", R"([0.05,0.003,0.5,"6061-T6",""])"}}, "= \"\"", "tube.stock"},
        {{{"tube", R"([0.05,0.003,0.5])"}}, "invalid length 3, expected struct Tube with 8 elements"},
        {{{"tube", R"([0.05,0.003,0.5,"m",null,null,null,false,1])"}}, "invalid length 9, expected fewer elements in array"},
        {{{"tube", R"([0.05,0.003,0.5,"m",null,null,null,1,1])"}}, "invalid type: integer `1`, expected a boolean"},
        {{{"tube.bore_seal_zones", "null"}}, "invalid type: null, expected a boolean"},
        {{{"tube.winding", "null"}, {"tube.supply", "null"}, {"tube.wall", "-0.001"}},
         R"(= {"bore_seal_zones":true,"length":1e+16,"material":"cf-wet","od":0.30000000000000004,"stock":"T-98",)"
         R"("supply":null,"wall":-0.001,"winding":null})",
         "tube"},
        {{{"tube.winding", "[]"}, {"tube.od", "true"}}, "invalid type: boolean `true`, expected f64"},
        {{{"tube.wall", R"("w")"}, {"tube.material", none}}, "invalid type: string \"w\", expected f64"},
        {{{"tube.supply", "{}"}}, "missing field `stock_od`"},
        {{{"tube.supply", R"({"stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","od_tol":0.000127,"wall_tol":0.000635})"}},
         R"(= {"checked":"","eccentricity":0.0,"eccentricity_min":0.0,"od_tol":0.000127,"part_number":"","price":"",)"
         R"("process":"drawn","spec":"","special_order":false,"stock":"","stock_od":0.0635,"stock_wall":0.00635,)"
         R"("supplier":"","url":"","wall_tol":0.000635})"},
        {{{"tube.supply.part_number", "null"}}, "invalid type: null, expected a string"},
        {{{"tube.supply", "[]"}}, "invalid length 1, expected struct TubeSupply with 15 elements"},
        {{{"tube.supply", R"(["T",0.0635,0.00635,"drawn"])"}}, "invalid length 5, expected struct TubeSupply with 15 elements"},
        {{{"tube.supply", R"(["T",0.0635,0.00635,"drawn","",0.000127,0.000635])"}}, "= \"T\"", "tube.supply.stock"},
        {{{"tube.supply", R"(["T",0.0635,0.00635,"drawn","",0.000127,0.000635,0,0,"","","","","",false,1])"}},
         "invalid length 16, expected fewer elements in array"},
        {{{"tube.winding.helical_layers", "4294967295"}}, "= 4294967295"},
        {{{"tube.winding.helical_layers", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{"tube.winding.helical_layers", "4.0"}}, "invalid type: floating point `4.0`, expected u32"},
        {{{"tube.winding.hoop_layers", "4.5"}}, "invalid type: floating point `4.5`, expected u32"},
        {{{"tube.winding.tg_c", none}}, "missing field `tg_c`"},
        {{{"tube.winding.resin", none}, {"tube.winding.sealed", none}, {"tube.winding.auto", none}},
         "= false", "tube.winding.auto"},
    };
}

// Array elements are read in turn, so a fault inside comes before a surplus at the end. Nine
// values with 1 in the eighth place are refused for the boolean, while the same nine with `false`
// there are refused for their length. In object form a bad od is likewise reported before the
// faulty winding, because its key sorts first.
TEST(ArgsDesign, Tube) { check_rows(tube_rows()); }

// ---------------------------------------------------------------- liner

const std::string kLinerOut =
    R"(= {"auto":false,"catalog":null,"clearance":0.0,"material":"paper-phenolic","thickness":0.0016})";

// The EPDM test file has a function of the same name. Both stand in unnamed namespaces, so they
// are separate functions and do not clash when the tests are linked together.
std::vector<Row> liner_rows() {
    // Material and thickness are needed and the other four members are not: two values are enough,
    // one reports length 1 and seven are too many. An epdm of null and an absent one give the same
    // liner, and the writer then leaves the key out, although it writes an empty catalog as null.
    return {
        {{{"liner", R"({"material":"paper-phenolic","thickness":0.0016})"}}, kLinerOut},
        {{{"liner", R"({"material":"paper-phenolic","thickness":0.0016,"epdm":null,"catalog":null})"}}, kLinerOut},
        {{{"liner", R"(["paper-phenolic",0.0016])"}}, kLinerOut},
        {{{"liner", R"(["paper-phenolic"])"}}, "invalid length 1, expected struct Liner with 6 elements"},
        {{{"liner", "[]"}}, "invalid length 0, expected struct Liner with 6 elements"},
        {{{"liner", R"(["paper-phenolic",0.0016,0,false,null,null,1])"}}, "invalid length 7, expected fewer elements in array"},
        {{{"liner", "{}"}}, "missing field `material`"},
        {{{"liner.auto", "null"}}, "invalid type: null, expected a boolean"},
        {{{"liner.clearance", "null"}}, "invalid type: null, expected f64"},
        {{{"liner.thickness", "2"}}, "= 2.0"},
        {{{"liner.epdm", "null"}},
         R"(= {"auto":true,"catalog":"LT-2","clearance":1e-6,"material":"epdm-liner-a","thickness":0.002})", "liner"},
        {{{"liner.epdm", R"("epdm")"}}, "invalid type: string \"epdm\", expected struct EpdmLiner"},
    };
}

TEST(ArgsDesign, Liner) { check_rows(liner_rows()); }

// ---------------------------------------------------------------- nozzle

const std::string kNozzle = R"({"throat_d":0.012,"exit_d":0.03,"outer_d":0.05,"length":0.06,"material":"6061-T6")";
// What a GraphiteFit without given values is written as. An absent member, {} and [] are all
// expected to give it, while null is refused, since the fit has defaults but no empty state.
const std::string kGraphiteDefaults =
    R"({"carrier_fillet_clearance":null,"carrier_relief_radius":null,"graphite_internal_fillet_radius":null,)"
    R"("oring_min_edge_factor":1.0})";

std::vector<Row> nozzle_rows() {
    // kNozzle is left without its closing brace, so a row can add members before closing it. In
    // the array form six members with defaults come first, so [] reports length 6 and eight values
    // stop at position 8. Eleven reach the material and are enough, with the seal left at true.
    // For the graphite fit [2] sets just the first member, the edge factor.
    return {
        {{{"nozzle", kNozzle + "}"}},
         R"(= {"catalog":null,"conv_half_angle":45.0,"div_half_angle":15.0,"exit_d":0.03,"graphite":)" + kGraphiteDefaults +
             R"(,"insert":null,"integral":false,"length":0.06,"material":"6061-T6","outer_d":0.05,"seal":true,)"
             R"("shoulder":null,"throat_d":0.012,"throat_land":0.0})"},
        {{{"nozzle.seal", "false"}}, "= false"},
        {{{"nozzle", kNozzle + R"(,"graphite":{}})"}}, "= " + kGraphiteDefaults, "nozzle.graphite"},
        {{{"nozzle.graphite", "[]"}}, "= " + kGraphiteDefaults},
        {{{"nozzle.graphite", "[2]"}},
         R"(= {"carrier_fillet_clearance":null,"carrier_relief_radius":null,"graphite_internal_fillet_radius":null,)"
         R"("oring_min_edge_factor":2.0})"},
        {{{"nozzle.graphite", "null"}}, "invalid type: null, expected struct GraphiteFit"},
        {{{"nozzle.graphite", "[null]"}}, "invalid type: null, expected f64"},
        {{{"nozzle.graphite", "[1,null,null,null,null]"}}, "invalid length 5, expected fewer elements in array"},
        {{{"nozzle.insert", "null"}}, "= null"},
        {{{"nozzle.insert", R"({"material":"graphite-iso","outer_d":0.03,"length":0.04})"}},
         R"(= {"length":0.04,"material":"graphite-iso","outer_d":0.03,"start":null})"},
        {{{"nozzle.insert", R"({"material":"graphite-iso"})"}}, "missing field `outer_d`"},
        {{{"nozzle.insert", R"(["graphite-iso",0.03])"}}, "invalid length 2, expected struct ThroatInsert with 4 elements"},
        {{{"nozzle", "[]"}}, "invalid length 6, expected struct Nozzle with 14 elements"},
        {{{"nozzle", "[false,45,15,0,null,null,0.012,0.03]"}}, "invalid length 8, expected struct Nozzle with 14 elements"},
        {{{"nozzle", R"([false,45,15,0,null,null,0.012,0.03,0.05,0.06,"6061-T6"])"}}, "= true", "nozzle.seal"},
        {{{"nozzle.exit_d", none}, {"nozzle.material", none}}, "missing field `exit_d`"},
        {{{"nozzle.shoulder", "0"}}, "= 0.0"},
        {{{"nozzle.catalog", "5"}}, "invalid type: integer `5`, expected a string"},
    };
}

TEST(ArgsDesign, Nozzle) { check_rows(nozzle_rows()); }

// ---------------------------------------------------------------- reference case

std::vector<Row> reference_rows() {
    // The reference may be null as a whole, but once it is there its parts are needed. An absent
    // `rated` is reported as missing and not taken as false, and an array of five values stops at
    // the sixth place.
    return {
        {{{"reference", "null"}}, "= null"},
        {{{"reference", "{}"}}, "missing field `maker`"},
        {{{"reference.rated", none}}, "missing field `rated`"},
        {{{"reference.rated", "null"}}, "invalid type: null, expected a boolean"},
        {{{"reference", R"(["Acme","38/360",0.0318,0.3,false])"}}, "invalid length 5, expected struct MakerCase with 6 elements"},
        {{{"reference.grain_od", "1"}}, "= 1.0"},
        {{{"reference", "7"}}, "invalid type: integer `7`, expected struct MakerCase"},
    };
}

TEST(ArgsDesign, ReferenceCase) { check_rows(reference_rows()); }

// ---------------------------------------------------------------- factors and loads

std::vector<Row> factors_rows() {
    // Three values report length 5: positions 3 and 4, the proof basis and the wall temperature
    // limit, have defaults, and the exposure at position 5 has not. Two values stop at position 2.
    // The object without a proof basis comes back as rated. Names must match exactly, so neither
    // `Motor` nor `motors` is taken for `motor`, and null does not bring the default back.
    return {
        {{{"factors", R"({"df_ultimate":2,"df_yield":1.5,"proof_factor":1.5,"exposure_h":0.5})"}},
         R"(= {"df_ultimate":2.0,"df_yield":1.5,"exposure_h":0.5,"proof_basis":"rated","proof_factor":1.5,"wall_temp_limit":null})"},
        {{{"factors.proof_basis", R"({"motor":null})"}}, "= \"motor\""},
        {{{"factors.proof_basis", R"("Motor")"}}, "unknown variant `Motor`, expected `rated` or `motor`"},
        {{{"factors.proof_basis", R"("motors")"}}, "unknown variant `motors`, expected `rated` or `motor`"},
        {{{"factors.proof_basis", "{}"}}, "invalid value: map, expected map with a single key"},
        {{{"factors.proof_basis", "1"}}, "invalid type: integer `1`, expected string or map"},
        {{{"factors.proof_basis", "null"}}, "invalid type: null, expected string or map"},
        {{{"factors.wall_temp_limit", "null"}}, "= null"},
        {{{"factors.wall_temp_limit", R"("423")"}}, "invalid type: string \"423\", expected f64"},
        {{{"factors.wall_temp_limit", "423"}}, "= 423.0"},
        {{{"factors.df_yield", none}, {"factors.exposure_h", none}}, "missing field `df_yield`"},
        {{{"factors.df_ultimate", R"("2")"}, {"factors.exposure_h", none}}, "invalid type: string \"2\", expected f64"},
        {{{"factors", "[2,1.5,1.5]"}}, "invalid length 5, expected struct Factors with 6 elements"},
        {{{"factors", "[2,1.5]"}}, "invalid length 2, expected struct Factors with 6 elements"},
        {{{"factors", R"([2,1.5,1.5,"motor",null,0.5])"}},
         R"(= {"df_ultimate":2.0,"df_yield":1.5,"exposure_h":0.5,"proof_basis":"motor","proof_factor":1.5,"wall_temp_limit":null})"},
        {{{"factors", R"([2,1.5,1.5,"motor",null,0.5,1])"}}, "invalid length 7, expected fewer elements in array"},
        {{{"factors", "null"}}, "invalid type: null, expected struct Factors"},
    };
}

TEST(ArgsDesign, Factors) { check_rows(factors_rows()); }

// The first nine of the fourteen loads, up to the ambient temperature, which is the last one
// needed. The bracket is left open so that rows can close it at once or add further values first.
const std::string kLoadsNine = "[6.2e6,2.5,0.4,1720,1.21,25.3,150,0.3,293.15";

std::vector<Row> loads_rows() {
    // Seven values report length 8, because position 7, the condensed fraction, has a default and
    // position 8 has not. In the tail after the nine, the second place is a string: four nulls in
    // a row are refused there, while a row with "" in that place reads on and fails only for its
    // fifteenth element.
    return {
        {{{"loads", R"({"meop":5e6,"burn_time":2,"liner_exposure":0.5,"gas_t":1700,"gamma":1.2,"molar_mass":25,)"
                    R"("mass_flux":100,"ambient_t":293})"}},
         R"(= {"ambient_t":293.0,"burn_time":2.0,"condensed_fraction":0.0,"gamma":1.2,"gas_t":1700.0,)"
         R"("liner_exposure":0.5,"mass_flux":100.0,"meop":5000000.0,"molar_mass":25.0,"peak_thrust":null,)"
         R"("rate_to":null,"rate_to_basis":"","thrust_basis":"","thrust_pressure":null})"},
        {{{"loads.meop", none}, {"loads.ambient_t", none}}, "missing field `meop`"},
        {{{"loads.condensed_fraction", none}, {"loads.ambient_t", none}}, "missing field `ambient_t`"},
        {{{"loads.peak_thrust", "null"}, {"loads.thrust_pressure", "null"}}, "= null", "loads.thrust_pressure"},
        {{{"loads.condensed_fraction", "null"}}, "invalid type: null, expected f64"},
        {{{"loads.thrust_basis", "null"}}, "invalid type: null, expected a string"},
        {{{"loads.rate_to", R"("5e6")"}}, "invalid type: string \"5e6\", expected f64"},
        {{{"loads.rate_to_basis", "0"}}, "invalid type: integer `0`, expected a string"},
        {{{"loads", "[6.2e6,2.5,0.4,1720,1.21,25.3,150]"}}, "invalid length 8, expected struct Loads with 14 elements"},
        {{{"loads", "[6.2e6,2.5,0.4]"}}, "invalid length 3, expected struct Loads with 14 elements"},
        {{{"loads", kLoadsNine + "]"}}, "= \"\"", "loads.thrust_basis"},
        {{{"loads", kLoadsNine + R"(,null,null,null,null,"")" + "]"}}, "invalid type: null, expected a string"},
        {{{"loads", kLoadsNine + R"(,null,"",null,null,"",1)" + "]"}}, "invalid length 15, expected fewer elements in array"},
        {{{"loads", "null"}}, "invalid type: null, expected struct Loads"},
    };
}

// With meop and the ambient temperature both absent, meop is named, although ambient_t sorts
// first: absent members are reported in the record's order. The condensed fraction has a default,
// so taking it out together with the ambient temperature reports just the latter.
TEST(ArgsDesign, Loads) { check_rows(loads_rows()); }

// ---------------------------------------------------------------- proofs and corners

std::vector<Row> proofs_corners_rows() {
    // The inside of one proof without its braces, so that rows can wrap it and place other
    // elements beside it. The notes are left out, and they are expected back as an empty string.
    const std::string proof = R"("revision":3,"date":"2026-11-05","pressure":2.5e6,"hold_s":60,"passed":true)";
    // With date and revision both absent the revision is named, though date sorts first. One bad
    // element refuses the whole list, as the null after a good proof shows. Corners need no
    // members: {}, [] and two nulls read alike, and with two members in all a third array element
    // is surplus.
    return {
        {{{"proofs", "[]"}}, "= []"},
        {{{"proofs", "null"}}, "invalid type: null, expected a sequence"},
        {{{"proofs", "[{" + proof + "}]"}},
         R"(= [{"date":"2026-11-05","hold_s":60.0,"notes":"","passed":true,"pressure":2500000.0,"revision":3}])"},
        {{{"proofs[0].date", none}}, "missing field `date`"},
        {{{"proofs[0].date", none}, {"proofs[0].revision", none}}, "missing field `revision`"},
        {{{"proofs[1].revision", "3.0"}}, "invalid type: floating point `3.0`, expected u32"},
        {{{"proofs[1].revision", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{"proofs[0].passed", R"("true")"}}, "invalid type: string \"true\", expected a boolean"},
        {{{"proofs", R"([[3,"2026-11-05",2.5e6,60,true]])"}}, "= \"\"", "proofs[0].notes"},
        {{{"proofs", R"([[3,"2026-11-05",2.5e6,60]])"}}, "invalid length 4, expected struct ProofRecord with 6 elements"},
        {{{"proofs", R"([[3,"2026-11-05",2.5e6,60,true,"",1]])"}}, "invalid length 7, expected fewer elements in array"},
        {{{"proofs", "[{" + proof + "},null]"}}, "invalid type: null, expected struct ProofRecord"},
        {{{"corners", "{}"}}, R"(= {"groove":null,"inside":null})"},
        {{{"corners", "[]"}}, R"(= {"groove":null,"inside":null})"},
        {{{"corners", R"({"groove":null,"inside":null})"}}, R"(= {"groove":null,"inside":null})"},
        {{{"corners", R"({"groove":0.000127})"}}, R"(= {"groove":0.000127,"inside":null})"},
        {{{"corners", "null"}}, "invalid type: null, expected struct Corners"},
        {{{"corners.inside", R"("0.01")"}}, "invalid type: string \"0.01\", expected f64"},
        {{{"corners", "[1,2,3]"}}, "invalid length 3, expected fewer elements in array"},
    };
}

TEST(ArgsDesign, ProofsAndCorners) { check_rows(proofs_corners_rows()); }

// ---------------------------------------------------------------- grains

std::vector<Row> grain_rows() {
    // The section that {} and [] both give: every member has a default, including a start with
    // four zeros. Its end is null, which means absent, unlike the start, for which null is
    // refused.
    const std::string empty_section =
        R"(= [{"count":0,"end":null,"kind":"","length":0.0,"start":{"core_d":0.0,"offset":0.0,"tip_d":0.0,"width":0.0}}])";
    // A grain needs its outer diameter and its length, while the sections default to an empty
    // list. Array positions are not the byte order seen in the written result: [0.02,0.03] for an
    // end fills core_d and tip_d, although offset is written between them. The section's kind is
    // plain text at this step, so a number is refused because it is no string.
    return {
        {{{"grains", "[]"}}, "= []"},
        {{{"grains", "null"}}, "invalid type: null, expected a sequence"},
        {{{"grains", R"([{"od":0.05,"length":0.1}])"}}, R"(= [{"length":0.1,"od":0.05,"sections":[]}])"},
        {{{"grains", "[[0.05,0.1]]"}}, R"(= [{"length":0.1,"od":0.05,"sections":[]}])"},
        {{{"grains", "[[0.05]]"}}, "invalid length 1, expected struct GrainShape with 3 elements"},
        {{{"grains", "[[0.05,0.1,[],1]]"}}, "invalid length 4, expected fewer elements in array"},
        {{{"grains[0].od", none}}, "missing field `od`"},
        {{{"grains[1].sections", "null"}}, "invalid type: null, expected a sequence"},
        {{{"grains[1]", "7"}}, "invalid type: integer `7`, expected struct GrainShape"},
        {{{"grains[1].sections", "[{}]"}}, empty_section},
        {{{"grains[1].sections", "[[]]"}}, empty_section},
        {{{"grains[0].sections[0].kind", R"("wagon_wheel")"}}, "= \"wagon_wheel\""},
        {{{"grains[0].sections[0].kind", "3"}}, "invalid type: integer `3`, expected a string"},
        {{{"grains[0].sections[0].count", "6.0"}}, "invalid type: floating point `6.0`, expected u32"},
        {{{"grains[0].sections[0].start", "null"}}, "invalid type: null, expected struct CoreDims"},
        {{{"grains[0].sections[0].end", "null"}}, "= null"},
        {{{"grains[0].sections[0].end", "[0.02,0.03]"}}, R"(= {"core_d":0.02,"offset":0.0,"tip_d":0.03,"width":0.0})"},
        {{{"grains[0].sections[0].end", "[0.02,0.03,0,0,1]"}}, "invalid length 5, expected fewer elements in array"},
        {{{"grains[0].sections[0]", "[0,\"\",0,{},null,1]"}}, "invalid length 6, expected fewer elements in array"},
    };
}

TEST(ArgsDesign, Grains) { check_rows(grain_rows()); }

// ---------------------------------------------------------------- closures

const std::string kClosure =
    R"({"material":"6061-T6","retention":{"style":"bonded","adhesive":"ea9394","length":0.02,"bondline":0.0002},)"
    R"("seal":{"count":1,"compound":"nitrile-70"},"fit_clearance":0.0001})";

std::vector<Row> closure_rows() {
    // Three values report length 4, since position 3 has a default and the fit clearance at
    // position 4 has not. Five are therefore enough, and eleven are one more than the closure has.
    // Where the retention is an empty array and the clearance is null, the clearance is reported,
    // because fit_clearance sorts before retention.
    return {
        {{{"aft", kClosure}},
         R"(= {"fit_clearance":0.0001,"insulation":null,"length":null,"material":"6061-T6","overlap":null,"plate":null,)"
         R"("retention":{"adhesive":"ea9394","auto":true,"bondline":0.0002,"length":0.02,"style":"bonded"},)"
         R"("seal":{"compound":"nitrile-70","count":1,"dash":null,"durometer":70},"thrust_ring":null,"well":null})"},
        {{{"forward.plate", "null"}, {"forward.overlap", "null"}}, "= null", "forward.overlap"},
        {{{"forward.fit_clearance", "null"}}, "invalid type: null, expected f64"},
        {{{"forward.fit_clearance", "0"}}, "= 0.0"},
        {{{"forward.material", "6061"}}, "invalid type: integer `6061`, expected a string"},
        {{{"forward.retention", none}}, "missing field `retention`"},
        {{{"forward.retention", none}, {"forward.material", none}}, "missing field `material`"},
        {{{"forward.retention", none}, {"forward.material", "1"}}, "invalid type: integer `1`, expected a string"},
        {{{"forward.retention", "[]"}, {"forward.fit_clearance", "null"}}, "invalid type: null, expected f64"},
        {{{"forward.retention", "null"}}, "invalid type: null, expected internally tagged enum Retention"},
        {{{"forward.material", none}, {"forward.Material", R"("6061-T6")"}}, "missing field `material`"},
        {{{"aft", R"(["6061-T6",{"style":"bonded","adhesive":"a","length":1,"bondline":1},[1,"c"]])"}},
         "invalid length 4, expected struct Closure with 10 elements"},
        {{{"aft", R"(["6061-T6",{"style":"bonded","adhesive":"a","length":1,"bondline":1},[1,"c"],null,0.0001])"}},
         "= null", "aft.well"},
        {{{"aft", R"(["6061-T6",{"style":"bonded","adhesive":"a","length":1,"bondline":1},[1,"c"],null,0,null,null,null,null,null,1])"}},
         "invalid length 11, expected fewer elements in array"},
        {{{"aft", R"("closure")"}}, "invalid type: string \"closure\", expected struct Closure"},
    };
}

// A key in the wrong case is skipped like an unknown one, so `Material` leaves the material
// missing. A bad material is reported before an absent retention, but with both absent the
// material is named first.
TEST(ArgsDesign, Closures) { check_rows(closure_rows()); }

// ---------------------------------------------------------------- retention

std::vector<Row> retention_rows() {
    // The screws with just the members they need, left open for a row to close. The tag stands
    // first here; one row puts it last and expects the same result, so the reader cannot depend on
    // meeting the tag before the members.
    const std::string screws = R"({"style":"screws","size":"M5x0.8","count":6,"rows":1,"edge_factor":2.0)";
    // The one result that the object, the object with its tag last and the array must give. Auto,
    // engagement factor, head, row pitch factor and shear plane are not in the input and show the
    // defaults.
    const std::string screws_out =
        R"(= {"auto":true,"count":6,"edge_factor":2.0,"engagement_factor":1.5,"head":"button",)"
        R"("row_pitch_factor":3.0,"rows":1,"shear_plane":"threads","size":"M5x0.8","style":"screws"})";
    // The array form is the tag and then the members from `auto` on. ["screws",true,"M5x0.8"] has
    // two values after its tag and reports length 2, the place of the count. The tag is a name
    // here, so 0 is refused, and an unknown style is reported before a bad count beside it. The
    // thread row also carries a `size`, which that style does not have, and it is skipped.
    return {
        {{{"aft.retention", R"({"style":"bonded","adhesive":"ea9394","length":0.02,"bondline":0.0002})"}},
         R"(= {"adhesive":"ea9394","auto":true,"bondline":0.0002,"length":0.02,"style":"bonded"})"},
        {{{"aft.retention", screws + "}"}}, screws_out},
        {{{"aft.retention", R"({"size":"M5x0.8","count":6,"rows":1,"edge_factor":2.0,"style":"screws"})"}}, screws_out},
        {{{"aft.retention", R"(["screws",true,"M5x0.8",6,1,2.0])"}}, screws_out},
        {{{"aft.retention", R"({"size":"M5x0.8"})"}}, "missing field `style`"},
        {{{"aft.retention", "[]"}}, "missing field `style`"},
        {{{"aft.retention", R"({"style":"Screws"})"}},
         "unknown variant `Screws`, expected one of `screws`, `snap_ring`, `thread`, `bonded`"},
        {{{"aft.retention", R"({"style":"Screws","count":"six"})"}},
         "unknown variant `Screws`, expected one of `screws`, `snap_ring`, `thread`, `bonded`"},
        {{{"aft.retention", R"({"style":null})"}}, "invalid type: null, expected variant identifier"},
        {{{"aft.retention", R"([0,true,"M5x0.8",6,1,2.0])"}}, "invalid type: integer `0`, expected variant identifier"},
        {{{"forward.retention.count", none}, {"forward.retention.rows", none}}, "missing field `count`"},
        {{{"forward.retention.count", "6.5"}}, "invalid type: floating point `6.5`, expected u32"},
        {{{"forward.retention.count", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{"forward.retention.auto", "null"}}, "invalid type: null, expected a boolean"},
        {{{"forward.retention.auto", none}}, "= true"},
        {{{"aft.retention.groove", "[0.04,0.0014]"}}, "= [0.04,0.0014]"},
        {{{"aft.retention.groove", "[0.04]"}}, "invalid length 1, expected a tuple of size 2"},
        {{{"aft.retention.groove", "[]"}}, "invalid length 0, expected a tuple of size 2"},
        {{{"aft.retention.groove", "[1,2,3]"}}, "invalid length 3, expected 2 elements in sequence"},
        {{{"aft.retention.groove", "0.04"}}, "invalid type: floating point `0.04`, expected a tuple of size 2"},
        {{{"aft.retention.groove", R"([1,"2"])"}}, "invalid type: string \"2\", expected f64"},
        {{{"forward.retention.head", R"({"socket_cap":{}})"}}, "= \"socket_cap\""},
        {{{"forward.retention.head", R"({"socket_cap":null})"}}, "= \"socket_cap\""},
        {{{"forward.retention.head", R"({"socket_cap":1})"}}, "invalid type: integer `1`, expected unit"},
        {{{"forward.retention.head", "{}"}}, "invalid value: map, expected map with a single key"},
        {{{"forward.retention.head", R"("Button")"}},
         "unknown variant `Button`, expected one of `button`, `socket_cap`, `flat_countersunk`, `dowel_pin`"},
        {{{"forward.retention.shear_plane", R"("thread")"}}, "unknown variant `thread`, expected `threads` or `shank`"},
        {{{"aft.retention", R"({"style":"thread","pitch":0.0015875,"engagement":0.0127,"size":"M5x0.8"})"}},
         R"(= {"auto":true,"engagement":0.0127,"flange":null,"major":null,"pitch":0.0015875,"separate":false,)"
         R"("straight_knurl":false,"style":"thread"})"},
        {{{"aft.retention", R"(["screws",true,"M5x0.8"])"}}, "invalid length 2, expected struct Screws with 9 elements"},
        {{{"aft.retention", R"(["bonded",true,"ea9394",0.02,0.0002,1])"}},
         "invalid length 5, expected 4 elements in sequence"},
        {{{"aft.retention", R"(["snap_ring",true])"}}, "invalid length 1, expected struct SnapRing with 6 elements"},
        {{{"aft.retention", R"("screws")"}}, "invalid type: string \"screws\", expected internally tagged enum Retention"},
    };
}

// The groove is a pair, so neither place has a default: one value reports length 1, and three are
// refused for the surplus. Count, rows and head are edited in the forward closure and the groove
// in the aft one, because the fixture's closures use different styles. A change of those styles
// would make these rows edit members that are then skipped.
TEST(ArgsDesign, Retention) { check_rows(retention_rows()); }

// ---------------------------------------------------------------- closure parts

std::vector<Row> closure_part_rows() {
    // Count and compound are needed for a seal; the durometer falls back to 70 and the dash to
    // null. With both needed members absent the count is named, though compound sorts first. A
    // thrust ring needs nothing, and [false] sets just its `auto`. The insulation and the well may
    // be null, the seal may not.
    return {
        {{{"aft.seal", R"({"count":2,"compound":"fkm-75"})"}}, R"(= {"compound":"fkm-75","count":2,"dash":null,"durometer":70})"},
        {{{"aft.seal", R"({"count":2,"compound":"fkm-75","durometer":90})"}},
         R"(= {"compound":"fkm-75","count":2,"dash":null,"durometer":90})"},
        {{{"aft.seal", R"([2,"fkm-75"])"}}, R"(= {"compound":"fkm-75","count":2,"dash":null,"durometer":70})"},
        {{{"aft.seal", "[2]"}}, "invalid length 1, expected struct Seal with 4 elements"},
        {{{"aft.seal", R"([2,"fkm-75",null,70,1])"}}, "invalid length 5, expected fewer elements in array"},
        {{{"aft.seal.dash", "214"}}, "invalid type: integer `214`, expected a string"},
        {{{"aft.seal.count", "1.0"}}, "invalid type: floating point `1.0`, expected u32"},
        {{{"aft.seal.count", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{"aft.seal.count", none}, {"aft.seal.compound", none}}, "missing field `count`"},
        {{{"aft.seal.durometer", R"("70")"}, {"aft.seal.compound", none}}, "invalid type: string \"70\", expected u32"},
        {{{"aft.seal", "null"}}, "invalid type: null, expected struct Seal"},
        {{{"aft.insulation", "null"}}, "= null"},
        {{{"aft.insulation", R"(["cork"])"}}, "invalid length 1, expected struct Insulation with 2 elements"},
        {{{"aft.insulation", R"({"thickness":0.003})"}}, "missing field `material`"},
        {{{"forward.thrust_ring", "{}"}}, R"(= {"auto":true,"lip":0.0,"thickness":0.0})"},
        {{{"forward.thrust_ring", "[]"}}, R"(= {"auto":true,"lip":0.0,"thickness":0.0})"},
        {{{"forward.thrust_ring", "[false]"}}, R"(= {"auto":false,"lip":0.0,"thickness":0.0})"},
        {{{"forward.thrust_ring", "[false,0,0,1]"}}, "invalid length 4, expected fewer elements in array"},
        {{{"forward.thrust_ring.auto", "1"}}, "invalid type: integer `1`, expected a boolean"},
        {{{"forward.well", R"({"d":0.0127,"depth":0.02})"}}, R"(= {"d":0.0127,"depth":0.02,"port":null})"},
        {{{"forward.well", R"({"depth":0.02})"}}, "missing field `d`"},
        {{{"forward.well", "[0.01,0.02,null,1]"}}, "invalid length 4, expected fewer elements in array"},
        {{{"forward.well", "[0.01]"}}, "invalid length 1, expected struct Well with 3 elements"},
        {{{"forward.well", "null"}}, "= null"},
        {{{"forward.well", "0"}}, "invalid type: integer `0`, expected struct Well"},
    };
}

TEST(ArgsDesign, ClosureParts) { check_rows(closure_part_rows()); }

// ---------------------------------------------------------------- enumerations

std::vector<Row> enumeration_rows() {
    // Where a name stands decides what may come beside it in the single-key form. screw_material,
    // hardware and proof_basis are read straight from the tree and refuse {}, while head and
    // shear_plane are kept beside the retention's tag and take it.
    return {
        {{{"screw_material", R"({"stainless18_8":null})"}}, "= \"stainless18_8\""},
        {{{"screw_material", R"({"alloy_steel":{}})"}}, "invalid type: map, expected unit"},
        {{{"screw_material", R"("steel")"}}, "unknown variant `steel`, expected `alloy_steel` or `stainless18_8`"},
        {{{"screw_material", "0"}}, "invalid type: integer `0`, expected string or map"},
        {{{"hardware", R"("Metric")"}}, "unknown variant `Metric`, expected `imperial` or `metric`"},
        {{{"hardware", "1"}}, "invalid type: integer `1`, expected string or map"},
        {{{"hardware", R"({"chrome":5})"}}, "unknown variant `chrome`, expected `imperial` or `metric`"},
        {{{"forward.retention.head", R"({"dowel_pin":{}})"}}, "= \"dowel_pin\""},
        {{{"forward.retention.shear_plane", R"({"shank":{}})"}}, "= \"shank\""},
        {{{"factors.proof_basis", R"("motor")"}}, "= \"motor\""},
        {{{"factors.proof_basis", R"({"motor":{}})"}}, "invalid type: map, expected unit"},
    };
}

// The name is judged before the value beside it, so {"chrome":5} is reported as an unknown name
// and not as a number where a unit belongs.
TEST(ArgsDesign, Enumerations) { check_rows(enumeration_rows()); }

// ---------------------------------------------------------------- differential

// The argument step gives exactly what the design reader gives for the same
// value, and reading its text (keys in byte order) gives that message with
// its place, but for a record array with elements to spare, which text
// reading meets as "trailing characters".
void expect_reading_agrees(const json::Value& design) {
    auto arg = app::read_arg(args_of(design), app::design_arg, "analyze_case");
    auto tree = deserialize_case_design_file(design);
    // write_compact puts the keys in byte order, the order in which the tree is read. Of two
    // faults in one design the text reader therefore meets the same one first; with another key
    // order it could name the other.
    auto text = json::read_text<CaseDesign>(json::write_compact(design));
    // The design reader is the yardstick. If it succeeds, the two others must give an equal
    // design; if it fails, both must fail with its reason. The asserts keep a value from being
    // used where there is an error, and the reverse.
    if (tree) {
        ASSERT_TRUE(arg) << arg.error();
        EXPECT_TRUE(*arg == *tree);
        ASSERT_TRUE(text) << text.error();
        EXPECT_TRUE(*text == *tree);
        return;
    }
    ASSERT_FALSE(arg);
    EXPECT_EQ(arg.error(), std::string(kWrap) + tree.error());
    ASSERT_FALSE(text);
    // Found by the end of the message, because the count in front of it varies. Surplus elements
    // inside a tagged choice are worded otherwise, and text reading repeats that message as it is.
    const bool surplus = tree.error().ends_with("expected fewer elements in array");
    EXPECT_TRUE(text.error().starts_with((surplus ? std::string("trailing characters") : tree.error()) + " at line 1 column "))
        << tree.error() << " | " << text.error();
}

TEST(ArgsDesign, ReadsAsTheDesignReaderDoes) {
    // The tables are functions and not constants, so each test builds its own copy. A new table
    // has to be added to this list as well, or its rows are not compared across the three
    // readings.
    for (const auto& rows : {rule_rows(), design_rows(), tube_rows(), liner_rows(), nozzle_rows(), reference_rows(),
                             factors_rows(), loads_rows(), proofs_corners_rows(), grain_rows(), closure_rows(),
                             retention_rows(), closure_part_rows(), enumeration_rows()}) {
        for (const auto& row : rows) {
            // The check for an empty list is needed because the first edit is used as the label. A
            // row without edits stands for the untouched fixture.
            SCOPED_TRACE(row.edits.empty() ? "" : row.edits[0].path);
            expect_reading_agrees(design_of(row));
        }
    }
    std::size_t changes = 0;
    for (std::size_t style = 0; style < 4; ++style) {
        testing::Ordered design = testing::ordered(json::to_compact(full_design(style)));
        // The callback gets the whole design with one change in it, so it goes straight to the
        // comparison. The ordered form is built from the design's own text, once for each of the
        // four fixture styles.
        testing::each_single_change(design, [&](const std::string& what, const json::Value& v) {
            SCOPED_TRACE(what);
            ++changes;
            expect_reading_agrees(v);
        });
    }
    // Fails if the sweep shrinks to little or nothing, in which case the loop above would pass
    // without comparing much.
    EXPECT_GT(changes, 1000u);
}

// ---------------------------------------------------------------- the page's own writing

// A name the page sends becomes a path only when it is one plain file name.
TEST(ArgsStep, FileNameWithExtension) {
    struct Case {
        std::string name;
        bool plain;
    };
    // A plain name has at least one character before the exact extension, no "/" and no control
    // character. "..vcase" passes because a single "." stands before ".vcase", while ".vcase" has
    // nothing there. An extension further inside or followed by a space does not count. The name
    // with a zero byte is built with its length of 9, as the plain constructor would stop at the
    // zero and test just "a".
    const std::vector<Case> cases = {
        {"vsc_0123456789abcdef01234567.vcase", true},
        {"Full case — Ø98.vcase", true},
        {"a.vcase", true},
        {"..vcase", true},  // a name of its own, not the parent folder
        {".vcase", false},
        {"", false},
        {".", false},
        {"..", false},
        {"vcase", false},
        {"a.vcase.json", false},
        {"a.vcase ", false},
        {"../a.vcase", false},
        {"sub/a.vcase", false},
        {"/etc/a.vcase", false},
        {"..\\a.vcase", true},  // one name here: "\\" and ":" are no separators
        {"C:\\a.vcase", true},
        {std::string("a\0b.vcase", 9), false},
        {"a\nb.vcase", false},
        {"a\tb.vcase", false},
        {"a\x7f.vcase", false},
        {"a\x1b[2J.vcase", false},
    };
    for (const Case& c : cases) {
        // The name is traced as JSON text, which escapes control characters, so a failing case can
        // be told apart in the output.
        SCOPED_TRACE(json::to_compact(c.name));
        EXPECT_EQ(app::is_file_name_with_extension(c.name, ".vcase"), c.plain);
    }
    // The extension is a parameter, dot included, so the same rule serves other kinds of file.
    EXPECT_TRUE(app::is_file_name_with_extension("M-98.gmd", ".gmd"));
}

// The page keeps the design it is answered with and sends it back through
// its JSON.parse and JSON.stringify: whole numbers lose their ".0", -0
// becomes 0, 5e20 is written in 21 digits. It reads into the same design.
TEST(ArgsDesign, PageWritingReadsBack) {
    std::vector<CaseDesign> designs;
    for (std::size_t style = 0; style < 4; ++style) designs.push_back(full_design(style));
    // Each fixture style gets one number whose written form is worth testing: a large whole
    // number, a negative zero, a very small number and, in the list, one at 1e21. JavaScript
    // writes numbers below 1e21 in plain digits and goes over to an exponent from there, so 5e20
    // and 1e21 fall on either side of that line.
    designs[0].loads.rate_to = 5e20;
    designs[1].corners.groove = -0.0;
    designs[2].tube.od = 1e-7;
    designs[3].liner.epdm->stock = {0.0, 1e21, 2.0};
    std::vector<std::string> texts;
    for (const auto& d : designs) texts.push_back(json::to_compact(d));
    const auto page = testing::page_round_trip(texts);
    // An assert, because the loop below uses one index for the page's texts, the texts sent and
    // the designs.
    ASSERT_EQ(page.size(), designs.size());
    // These three lines show that the page really wrote the forms in question. Without them a
    // change in the round trip could turn the test into a comparison of ordinary numbers.
    EXPECT_NE(page[0].find(R"("rate_to":500000000000000000000,)"), std::string::npos);
    EXPECT_NE(page[1].find(R"("groove":0,)"), std::string::npos);
    EXPECT_NE(page[3].find(R"("stock":[0,1e+21,2],)"), std::string::npos);
    for (std::size_t i = 0; i < designs.size(); ++i) {
        SCOPED_TRACE(i);
        // Each text must come back changed, or reading it would prove nothing about the page's own
        // way of writing.
        EXPECT_NE(page[i], texts[i]);
        // The page's text is set into an arguments object as it stands and parsed from there, so
        // its number spellings reach the reader. The 21-digit number is past 64 bits, is held as a
        // float and gives 5e20 again.
        auto read = app::read_arg(*json::parse(R"({"design":)" + page[i] + "}"), app::design_arg, "analyze_case");
        ASSERT_TRUE(read) << read.error();
        // The second design comes back with 0 where it had -0.0. Floating-point comparison takes
        // the two as equal, so the designs match although the sign is gone.
        EXPECT_EQ(*read, designs[i]);
        // An extra check that the liner record came through the round trip as a value, in each of
        // the four styles.
        EXPECT_TRUE(read->liner.epdm.has_value());
    }
}

}  // namespace
}  // namespace vessora
