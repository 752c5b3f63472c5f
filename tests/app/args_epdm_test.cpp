/*
 * Pins how the EPDM liner inside a design argument is read: which edited inputs are taken, with
 * what resulting value, and which are refused, with what message. Four row tables list edits to a
 * full fixture design and the expected outcome; check_rows runs each table, and the differential
 * test then sends the same rows through expect_liner_reading_agrees. That helper reads one liner
 * as an argument, as the case of a design file and as bare liner text, and requires them to agree.
 * Two further tests cover defaults that replace a whole record and a key repeated in the request
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/args.hpp"
#include "engine/epdm.hpp"
#include "engine/library.hpp"
#include "tests/app/arg_trees.hpp"
#include "tests/app/design_rows.hpp"
#include "tests/fixtures/full_design.hpp"

namespace vessora {
namespace {

using testing::check_rows;
using testing::kWrap;
using testing::none;
using testing::Row;

// The EPDM liner rides in the design argument as the liner's `epdm`; the
// fixture's liner has every member set (a power-law rate, a cured form, an
// adhesive bond of the "other" family, a barrier-liner propellant bond).
const std::string E = "liner.epdm";

// The fixture's liner in its array form, its first n values (one more than
// the liner has: a null to spare).
std::string liner_array(std::size_t n) {
    // An array form gives members by position alone, so the values must come in the order in which
    // the compact text writes them, schema first. That is why the text goes through
    // testing::ordered and not through a plain parse.
    const testing::Ordered liner = testing::ordered(epdm_liner_compact(full_epdm_liner()));
    json::Array a;
    // The bound check covers the one index past the members: with n at 14, index 13 has no item to
    // read and null is pushed in its place.
    for (std::size_t i = 0; i < n; ++i) a.push_back(i < liner.items.size() ? liner.items[i].second.value() : json::Value());
    return json::write_compact(json::Value(std::move(a)));
}

// A Sourced object that reads without fault. Rows splice it into arrays as filler, so that the
// refusal they expect comes from the array's length or from a neighbouring value and not from this
// one.
const std::string kSourced = R"({"value":1,"provenance":{"kind":"user_entered","note":""}})";

// A row holds edits, an outcome and sometimes a path. An outcome that begins with "= " is the JSON
// expected at that path, or at the edited path when the row names none; other outcomes are refusal
// messages. `none` as an edit takes the member out. A row in this file needs at least one edit,
// because the differential test names it by its first.
std::vector<Row> liner_rows() {
    // The length in a refusal of a short array is the position of the first member that is neither
    // given nor has a default, not the size of the array. So [] reports 1, since position 0 may be
    // left out; three values report 4 and seven report 9. Eleven values are enough, and the
    // measurements fall back to an empty list. Fourteen exceed the thirteen members, and there the
    // number is the real count.
    return {
        {{{E, R"("epdm")"}}, "invalid type: string \"epdm\", expected struct EpdmLiner"},
        {{{E, "[]"}}, "invalid length 1, expected struct EpdmLiner with 13 elements"},
        {{{E, liner_array(3)}}, "invalid length 4, expected struct EpdmLiner with 13 elements"},
        {{{E, liner_array(7)}}, "invalid length 9, expected struct EpdmLiner with 13 elements"},
        {{{E, liner_array(11)}}, "= []", E + ".measurements"},
        {{{E, liner_array(14)}}, "invalid length 14, expected fewer elements in array"},
        {{{E + ".schema", "2.0"}}, "invalid type: floating point `2.0`, expected u32"},
        {{{E + ".schema", "-1"}}, "invalid value: integer `-1`, expected u32"},
        {{{E + ".schema", "7"}}, "= 7"},
        {{{E + ".stock", "[]"}}, "= []"},
        {{{E + ".settings", "null"}}, "invalid type: null, expected struct Settings"},
        {{{E + ".settings.soak_s", "null"}}, "invalid type: null, expected f64"},
        {{{E + ".material", none}, {E + ".kn", none}}, "missing field `material`"},
        {{{E + ".burn_rate_n", R"("x")"}, {E + ".kn", R"("y")"}}, "invalid type: string \"x\", expected struct Sourced"},
        {{{E + ".kn", R"("y")"}, {E + ".material", none}}, "invalid type: string \"y\", expected struct Sourced"},
        {{{E + ".covers_propellant", "null"}}, "invalid type: null, expected a boolean"},
        {{{E + ".covers_propellant", "1"}}, "invalid type: integer `1`, expected a boolean"},
        {{{E + ".terminations", R"({"aft_overlap":null,"aft_fillet":true})"}},
         R"(= {"aft_fillet":true,"aft_overlap":null,"fwd_fillet":false,"fwd_overlap":null})"},
        {{{E + ".terminations", "[0.01]"}}, R"(= {"aft_fillet":false,"aft_overlap":0.01,"fwd_fillet":false,"fwd_overlap":null})"},
        {{{E + ".terminations", "[0.01,false,null,false,1]"}}, "invalid length 5, expected fewer elements in array"},
        {{{E + ".terminations.aft_fillet", "null"}}, "invalid type: null, expected a boolean"},
        {{{E + ".measurements[0]", R"({"test_id":"T","x":0.1,"pre":0.003,"post_virgin":0.002})"}},
         R"(= {"post_char":null,"post_virgin":0.002,"pre":0.003,"t_exp":null,"test_id":"T","x":0.1,"zone":null})"},
        {{{E + ".measurements[0].x", none}}, "missing field `x`"},
        {{{E + ".measurements[1]", R"(["T",0.1])"}}, "invalid length 3, expected struct Measurement with 7 elements"},
        {{{E + ".measurements[1]", "[]"}}, "invalid length 0, expected struct Measurement with 7 elements"},
        {{{E + ".measurements", "{}"}}, "invalid type: map, expected a sequence"},
        {{{E + ".measurements[0]", "5"}}, "invalid type: integer `5`, expected struct Measurement"},
        // Names read straight from the tree take null beside them, not {}.
        {{{E + ".measurements[0].zone", R"({"case_wall":null})"}}, "= \"case_wall\""},
        {{{E + ".measurements[0].zone", R"({"case_wall":{}})"}}, "invalid type: map, expected unit"},
    };
}

// Rows with two faults pin which one is reported. Members that are present are read in byte order
// of their keys, so a bad burn_rate_n comes before a bad kn, and a bad kn comes before an absent
// material. Absent members are looked for afterwards in the record's own order: with material and
// kn both taken out, material is named although kn sorts first.
TEST(ArgsEpdm, Liner) { check_rows(liner_rows()); }

std::vector<Row> material_rows() {
    const std::string M = E + ".material";
    // The rate is a choice made by its `kind`, and its members are held aside until that tag is
    // known. This loosens the tags further down: a provenance kind of 0 is refused under `k`, but
    // below a constant rate it means the first of five names and reads as literature. There 7 is
    // refused as out of range, and -1 as no position at all.
    const std::string rate = M + ".rate";
    // For the material, two values cover preset and name, positions 2 and 3 have defaults, and the
    // gap is reported at 4. Nine values are enough, with stand_in left at false. In an array for a
    // tagged choice the tag comes first and is not counted: the power law with three values after
    // it skips a defaulted boolean at position 3 and reports 4, and adding `true` still reports 4,
    // because the last member has no default.
    return {
        {{{M, R"(["measured","EPDM"])"}}, "invalid length 4, expected struct EpdmMaterial with 10 elements"},
        {{{M, R"(["measured"])"}}, "invalid length 1, expected struct EpdmMaterial with 10 elements"},
        {{{M, R"(["measured","n","",false,)" + kSourced + "," + kSourced + "]"}},
         "invalid length 6, expected struct EpdmMaterial with 10 elements"},
        {{{M, R"(["measured","n","",false,)" + kSourced + "," + kSourced + "," + kSourced + "," + kSourced +
                  R"(,{"kind":"none"}])"}},
         "= false", M + ".stand_in"},
        {{{M + ".compound_notes", none}, {M + ".kevlar_filled", none}, {M + ".stand_in", none}}, "= \"\"", M + ".compound_notes"},
        {{{M + ".k", none}}, "missing field `k`"},
        {{{M + ".preset", none}, {M + ".name", none}}, "missing field `preset`"},
        {{{M + ".k", "null"}}, "invalid type: null, expected struct Sourced"},
        {{{M + ".compound_notes", "null"}}, "invalid type: null, expected a string"},
        {{{rate, "null"}}, "invalid type: null, expected internally tagged enum RateModel"},
        {{{M + ".cp", "1"}, {M + ".name", "2"}}, "invalid type: integer `1`, expected struct Sourced"},
        {{{M + ".preset", R"({"measured":null})"}}, "= \"measured\""},
        {{{M + ".preset", R"({"measured":{}})"}}, "invalid type: map, expected unit"},
        {{{M + ".preset", R"({"measured":1})"}}, "invalid type: integer `1`, expected unit"},
        {{{M + ".preset", R"("Measured")"}},
         "unknown variant `Measured`, expected one of `kevlar_epdm`, `commercial_unknown`, `measured`"},
        {{{M + ".k.value", "3"}}, "= 3.0"},
        {{{M + ".k.value", R"("3")"}}, "invalid type: string \"3\", expected f64"},
        {{{M + ".k.value", none}}, "missing field `value`"},
        {{{M + ".k", R"([1,{"kind":"placeholder","note":""},2])"}}, "invalid length 3, expected fewer elements in array"},
        // A tag read straight from the tree is a name; kept beside a tag it may be a position.
        {{{M + ".k.provenance.kind", "0"}}, "invalid type: integer `0`, expected variant identifier"},
        {{{M + ".k.provenance.conditions", none}}, "missing field `conditions`"},
        {{{M + ".density.provenance.test_ids", "[]"}}, "= []"},
        {{{rate, R"({"kind":"constant","rate":{"value":1e-4,"provenance":{"kind":0,"source_id":"S4","conditions":""}}})"}},
         R"(= {"kind":"constant","rate":{"provenance":{"conditions":"","kind":"literature","source_id":"S4"},"value":0.0001}})"},
        {{{rate, R"({"kind":"constant","rate":{"value":1e-4,"provenance":{"kind":7}}})"}},
         "invalid value: integer `7`, expected variant index 0 <= i < 5"},
        {{{rate, R"({"kind":"constant","rate":{"value":1e-4,"provenance":{"kind":-1}}})"}},
         "invalid type: integer `-1`, expected variant identifier"},
        {{{rate, R"({"kind":"constant","rate":[1e-4,{"kind":"placeholder","note":""},1]})"}},
         "invalid length 3, expected 2 elements in sequence"},
        {{{rate, R"({"kind":"constant","rate":[1e-4,["literature","S4"]]})"}},
         "invalid length 1, expected struct variant Provenance::Literature with 2 elements"},
        {{{rate, R"({"kind":"constant","rate":[1e-4,["measured"]]})"}},
         "invalid length 0, expected struct variant Provenance::Measured with 1 element"},
        {{{rate, R"(["none",1])"}}, "invalid length 1, expected 0 elements in sequence"},
        {{{rate, R"(["none"])"}}, R"(= {"kind":"none"})"},
        {{{rate, R"({"kind":"none","rate":5})"}}, R"(= {"kind":"none"})"},
        {{{rate, R"({"kind":"Constant"})"}},
         "unknown variant `Constant`, expected one of `none`, `constant`, `by_zone`, `mass_flux_power_law`"},
        {{{rate, R"({"kind":"constant"})"}}, "missing field `rate`"},
        {{{rate, R"(["constant"])"}}, "invalid length 0, expected struct variant RateModel::Constant with 1 element"},
        {{{rate + ".allow_lower", none}}, "= false"},
        {{{rate + ".provenance", none}}, "missing field `provenance`"},
        {{{rate, R"(["mass_flux_power_law",9.5e-5,120.5,)" + kSourced + "]"}},
         "invalid length 4, expected struct variant RateModel::MassFluxPowerLaw with 5 elements"},
        {{{rate, R"(["mass_flux_power_law",9.5e-5,120.5,)" + kSourced + ",true]"}},
         "invalid length 4, expected struct variant RateModel::MassFluxPowerLaw with 5 elements"},
        {{{rate, R"(["mass_flux_power_law",9.5e-5,120.5,)" + kSourced + R"(,{"kind":"linked","source":""}])"}},
         "invalid type: map, expected a boolean"},
        {{{rate, R"(["mass_flux_power_law",9.5e-5,120.5])"}},
         "invalid length 2, expected struct variant RateModel::MassFluxPowerLaw with 5 elements"},
        {{{rate, R"({"kind":"by_zone","rates":[]})"}}, R"(= {"kind":"by_zone","rates":[]})"},
        {{{rate, R"({"kind":"by_zone","rates":{}})"}}, "invalid type: map, expected a sequence"},
        {{{rate, R"({"kind":"by_zone","rates":[{"zone":"nozzle","rate":)" + kSourced + "}]}"}},
         "unknown variant `nozzle`, expected one of `forward_closure`, `case_wall`, `aft_case_wall`, "
         "`aft_closure_nozzle_entry`"},
        {{{rate, R"({"kind":"by_zone","rates":[[{"case_wall":{}},)" + kSourced + "]]}"}}, "= \"case_wall\"",
         rate + ".rates[0].zone"},
        {{{rate, R"({"kind":"by_zone","rates":[["case_wall"]]})"}}, "invalid length 1, expected struct ZoneRate with 2 elements"},
        {{{rate, R"({"kind":"by_zone","rates":[5]})"}}, "invalid type: integer `5`, expected struct ZoneRate"},
    };
}

// A surplus element has two wordings, and both are pinned. `k` is read straight from the tree, so
// three values give "expected fewer elements in array"; the same kind of record below a constant
// rate gives "expected 2 elements in sequence". The `none` rate shows a further split: an unused
// key beside its tag is skipped, while an unused array element is refused.
TEST(ArgsEpdm, MaterialAndRates) { check_rows(material_rows()); }

std::vector<Row> bond_rows() {
    const std::string B = E + ".case_bond";
    const std::string method = B + ".method";
    // The propellant bond serves here as a contrast to the case bond. Its surface preparations do
    // not sit inside another tagged choice, so a tag given as 1 is refused, while under the
    // adhesive method 1 reads as abrade. Its confidence in the fixture is documented, which has no
    // test ids, so ids added there are skipped.
    const std::string P = E + ".propellant_bond";
    // A bond method that reads without fault, used where a row is about the record around it, such
    // as the number of elements in the case bond.
    const std::string vulcanized = R"({"kind":"vulcanize_in_place","bonding_agent":""})";
    // The case bond's third member may be left out, its fourth may not: a preparation list and a
    // method alone report length 3, and so do the same two followed by null. With surface_prep and
    // confidence both null, confidence is reported, since its key sorts first. Plasma shows how
    // positions map: ["plasma",80,10,3] reads as 80 W, a flow of 10 and 3 minutes, with the tag
    // not counted, so two numbers report length 2 and four report length 4.
    return {
        {{{B, R"({"surface_prep":[],"method":)" + vulcanized + R"(,"confidence":{"kind":"unverified"}})"}},
         R"(= {"bondline_limit":null,"confidence":{"kind":"unverified"},"method":{"bonding_agent":"",)"
         R"("kind":"vulcanize_in_place"},"surface_prep":[]})"},
        {{{B, "[[]," + vulcanized + "]"}}, "invalid length 3, expected struct CaseBond with 4 elements"},
        {{{B, "[[]," + vulcanized + ",null]"}}, "invalid length 3, expected struct CaseBond with 4 elements"},
        {{{B, "[[]]"}}, "invalid length 1, expected struct CaseBond with 4 elements"},
        {{{B, "[[]," + vulcanized + R"(,null,["documented"],1])"}}, "invalid length 5, expected fewer elements in array"},
        {{{B + ".method", none}, {B + ".confidence", none}}, "missing field `method`"},
        {{{B + ".surface_prep", "null"}, {B + ".confidence", "null"}},
         "invalid type: null, expected internally tagged enum BondConfidence"},
        {{{B + ".surface_prep", R"([{"kind":"scuff","product":"x"},["scuff"]])"}}, R"(= [{"kind":"scuff"},{"kind":"scuff"}])"},
        {{{B + ".surface_prep", R"([["scuff",1]])"}}, "invalid length 1, expected 0 elements in sequence"},
        {{{B + ".surface_prep", R"([["primer"]])"}},
         "invalid length 0, expected struct variant CaseSurfacePrep::Primer with 1 element"},
        {{{B + ".surface_prep", R"(["scuff"])"}},
         "invalid type: string \"scuff\", expected internally tagged enum CaseSurfacePrep"},
        {{{B + ".surface_prep", R"([{"kind":"PeelPly"}])"}},
         "unknown variant `PeelPly`, expected one of `solvent_degrease`, `abrasive_blast`, `scuff`, "
         "`chemical_etch_aluminum`, `conversion_coat`, `primer`, `peel_ply`"},
        {{{B + ".surface_prep", R"([{"kind":1}])"}}, "invalid type: integer `1`, expected variant identifier"},
        {{{method + ".family.kind", "1"}}, R"(= {"kind":"epoxy"})", method + ".family"},
        {{{method + ".family.kind", "4"}}, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {{{method + ".family", R"("epoxy")"}}, "invalid type: string \"epoxy\", expected internally tagged enum AdhesiveFamily"},
        {{{method, R"("adhesive_bonded")"}},
         "invalid type: string \"adhesive_bonded\", expected internally tagged enum CaseBondMethod"},
        {{{method + ".product", none}}, "missing field `product`"},
        {{{method + ".product", none}, {method + ".family", none}}, "missing field `family`"},
        // The EPDM side of the adhesive bond is kept beside its tag; the propellant bond's is not.
        {{{method + ".epdm_side_prep[0].kind", "1"}}, R"(= {"kind":"abrade"})", method + ".epdm_side_prep[0]"},
        {{{method + ".epdm_side_prep[0].kind", "4"}}, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {{{P + ".epdm_side_prep[1].kind", "1"}}, "invalid type: integer `1`, expected variant identifier"},
        {{{method + ".epdm_side_prep", R"([["plasma",80,10,3]])"}},
         R"(= [{"flow_sccm":10.0,"kind":"plasma","minutes":3.0,"power_w":80.0}])"},
        {{{method + ".epdm_side_prep", R"([["plasma",80,10]])"}},
         "invalid length 2, expected struct variant EpdmSurfacePrep::Plasma with 3 elements"},
        {{{method + ".epdm_side_prep", R"([["plasma",80,10,3,1]])"}}, "invalid length 4, expected 3 elements in sequence"},
        {{{method + ".epdm_side_prep", R"([["primer"]])"}},
         "invalid length 0, expected struct variant EpdmSurfacePrep::Primer with 1 element"},
        {{{method + ".epdm_side_prep", R"([["primer","a","b"]])"}}, "invalid length 2, expected 1 element in sequence"},
        {{{method + ".epdm_side_prep", R"([{"kind":"abrade","minutes":1},["solvent_wipe"]])"}},
         R"(= [{"kind":"abrade"},{"kind":"solvent_wipe"}])"},
        {{{method + ".epdm_side_prep", R"([["abrade",1]])"}}, "invalid length 1, expected 0 elements in sequence"},
        {{{method + ".epdm_side_prep", R"(["solvent_wipe"])"}},
         "invalid type: string \"solvent_wipe\", expected internally tagged enum EpdmSurfacePrep"},
        {{{method + ".epdm_side_prep", "[null]"}}, "invalid type: null, expected internally tagged enum EpdmSurfacePrep"},
        {{{method + ".epdm_side_prep", "{}"}}, "invalid type: map, expected a sequence"},
        {{{method + ".epdm_side_prep[2].minutes", "null"}}, "invalid type: null, expected f64"},
        {{{method + ".epdm_side_prep[2].kind", R"("Plasma")"}},
         "unknown variant `Plasma`, expected one of `solvent_wipe`, `abrade`, `plasma`, `primer`"},
        {{{B + ".confidence.coupon_test_ids", "[]"}}, "= []"},
        {{{B + ".confidence.coupon_test_ids", none}}, "missing field `coupon_test_ids`"},
        {{{B + ".confidence.coupon_test_ids", R"("C-1")"}}, "invalid type: string \"C-1\", expected a sequence"},
        {{{P + ".confidence.coupon_test_ids", R"(["C-1"])"}}, R"(= {"kind":"documented"})", P + ".confidence"},
        {{{B + ".confidence", R"({"kind":"Verified","coupon_test_ids":5})"}},
         "unknown variant `Verified`, expected one of `verified`, `documented`, `unverified`"},
        {{{B + ".bondline_limit", "null"}}, "= null"},
        {{{B + ".bondline_limit", none}}, "= null", B + ".bondline_limit"},
    };
}

// A tag is judged before the members beside it: the confidence row with `Verified` also holds a
// number where a list of ids belongs, yet the unknown name is what gets reported.
TEST(ArgsEpdm, CaseBond) { check_rows(bond_rows()); }

std::vector<Row> propellant_and_form_rows() {
    const std::string P = E + ".propellant_bond";
    const std::string F = E + ".form";
    // The array form of the propellant bond needs its first four members; binder and the two flags
    // after it have defaults. A null in the binder's place is still refused, since a default
    // covers absence and not null. The barrier liner counts from the value after its tag: "HTPB"
    // is 0, "cb" is 1, position 2 has a default, so the gap is reported at 3.
    return {
        {{{P + ".binder", none}, {P + ".binder_assumed", none}, {P + ".binder_linked", none}},
         "= \"HTPB, isocyanate cure\"", P + ".binder"},
        {{{P + ".binder_assumed", none}}, "= true"},
        {{{P + ".binder", "null"}}, "invalid type: null, expected a string"},
        {{{P + ".binder", R"("")"}}, "= \"\""},
        {{{P + ".binder_linked", "null"}}, "invalid type: null, expected a boolean"},
        {{{P + ".method", none}, {P + ".process", none}}, "missing field `method`"},
        {{{P + ".confidence", none}}, "missing field `confidence`"},
        {{{P, R"([["isocyanate_penetration","PAPI",30,12],[],[true,true,null,true],["unverified"]])"}},
         "= \"HTPB, isocyanate cure\"", P + ".binder"},
        {{{P, R"([["isocyanate_penetration","PAPI",30,12],[],[true,true,null,true],["unverified"],null])"}},
         "invalid type: null, expected a string"},
        {{{P, R"([["isocyanate_penetration","PAPI",30,12],[],[true,true,null,true]])"}},
         "invalid length 3, expected struct PropellantBond with 7 elements"},
        {{{P, R"([["isocyanate_penetration","PAPI",30,12],[],[true,true,null,true],["unverified"],"",true,true,1])"}},
         "invalid length 8, expected fewer elements in array"},
        {{{P + ".process", R"({"insulation_dried":true,"fillers_dried":false,"primer_used":true})"}},
         R"(= {"casting_rh_pct":null,"fillers_dried":false,"insulation_dried":true,"primer_used":true,"treat_to_bond_h":null})"},
        {{{P + ".process.casting_rh_pct", "45"}}, "= 45.0"},
        {{{P + ".process.casting_rh_pct", R"("45")"}}, "invalid type: string \"45\", expected f64"},
        {{{P + ".process", "[true,true]"}}, "invalid length 3, expected struct ProcessControls with 5 elements"},
        {{{P + ".process", "[true]"}}, "invalid length 1, expected struct ProcessControls with 5 elements"},
        {{{P + ".process", "[true,true,null,false]"}},
         R"(= {"casting_rh_pct":null,"fillers_dried":true,"insulation_dried":true,"primer_used":false,"treat_to_bond_h":null})"},
        {{{P + ".method", R"("barrier_liner")"}},
         "invalid type: string \"barrier_liner\", expected internally tagged enum PropellantBondMethod"},
        {{{P + ".method.kind", R"("Barrier_liner")"}},
         "unknown variant `Barrier_liner`, expected `barrier_liner` or `isocyanate_penetration`"},
        {{{P + ".method.kind", "0"}}, "invalid type: integer `0`, expected variant identifier"},
        {{{P + ".method", R"({"binder":"HTPB"})"}}, "missing field `kind`"},
        {{{P + ".method.solids_pct", none}, {P + ".method.cast_window_h", none}, {P + ".method.notes", R"("x")"}},
         R"(= {"binder":"HTPB","cast_window_h":null,"curative":"IPDI","filler":"carbon black","kind":"barrier_liner","solids_pct":null})",
         P + ".method"},
        {{{P + ".method", R"(["barrier_liner","HTPB","cb"])"}},
         "invalid length 3, expected struct variant PropellantBondMethod::BarrierLiner with 5 elements"},
        {{{P + ".method", R"(["barrier_liner","HTPB","cb",null,"IPDI",null,1])"}},
         "invalid length 6, expected 5 elements in sequence"},
        {{{P + ".method", R"({"kind":"isocyanate_penetration","isocyanate":"IPDI","areal_g_per_m2":10.8})"}},
         "missing field `dwell_h`"},
        {{{P + ".method", R"({"kind":"isocyanate_penetration","isocyanate":"IPDI","areal_g_per_m2":10.8,"dwell_h":null})"}},
         "invalid type: null, expected f64"},
        {{{P + ".method", R"(["isocyanate_penetration","IPDI",10.8,1])"}},
         R"(= {"areal_g_per_m2":10.8,"dwell_h":1.0,"isocyanate":"IPDI","kind":"isocyanate_penetration"})"},
        {{{P + ".method", R"(["isocyanate_penetration","IPDI",10.8,1,2])"}}, "invalid length 4, expected 3 elements in sequence"},
        {{{F, R"({"kind":"vulcanized_in_place"})"}}, R"(= {"cure":null,"kind":"vulcanized_in_place"})"},
        {{{F + ".cure", "null"}}, "= null"},
        {{{F, R"(["vulcanized_in_place"])"}},
         "invalid length 0, expected struct variant EpdmForm::VulcanizedInPlace with 1 element"},
        {{{F + ".cure", R"({"temp_c":150,"hours":1})"}}, R"(= {"hours":1.0,"pressure_kpa":null,"temp_c":150.0})"},
        {{{F + ".cure", R"({"hours":1})"}}, "missing field `temp_c`"},
        {{{F + ".cure", "[150,1]"}}, R"(= {"hours":1.0,"pressure_kpa":null,"temp_c":150.0})"},
        {{{F + ".cure", "[150]"}}, "invalid length 1, expected struct CureRecord with 3 elements"},
        {{{F + ".cure", "[150,1,null,1]"}}, "invalid length 4, expected 3 elements in sequence"},
        {{{F + ".cure", "150"}}, "invalid type: integer `150`, expected struct CureRecord"},
        {{{F, R"({"kind":"pre_cured_sheet"})"}}, "missing field `seam`"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":{"lap_joint":{}}})"}}, R"(= {"kind":"pre_cured_sheet","seam":"lap_joint"})"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":{"lap_joint":null}})"}}, R"(= {"kind":"pre_cured_sheet","seam":"lap_joint"})"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":{"lap_joint":1}})"}}, "invalid type: integer `1`, expected unit"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":{}})"}}, "invalid value: map, expected map with a single key"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":null})"}}, "invalid type: null, expected string or map"},
        {{{F, R"({"kind":"pre_cured_sheet","seam":"Lap_joint"})"}},
         "unknown variant `Lap_joint`, expected one of `none`, `scarf_joint`, `lap_joint`, `butt_joint`"},
        {{{F, R"(["pre_cured_sheet","none","x"])"}}, "invalid length 2, expected 1 element in sequence"},
        {{{F, "null"}}, "invalid type: null, expected internally tagged enum EpdmForm"},
    };
}

// The cure differs by form: an object without it reads as null, while an array that ends before it
// is refused with length 0. The seam sits beside the form's tag, so its single-key spelling takes
// {} as well as null, unlike a name read straight from the tree.
TEST(ArgsEpdm, PropellantBondAndForm) { check_rows(propellant_and_form_rows()); }

// Defaults that stand for whole records: the six sheets, the default settings.
TEST(ArgsEpdm, DefaultStockAndSettings) {
    // Applies the edits to the fixture design, reads the result as a design argument and hands
    // back the liner. The row's outcome stays empty because the edits are what design_of is given
    // it for.
    const auto read = [](const std::vector<testing::Edit>& edits) {
        auto r = app::read_arg(testing::args_of(testing::design_of(Row{edits, ""})), app::design_arg, "analyze_case");
        // EXPECT and not ASSERT, because an ASSERT leaves the function with a bare return, which a
        // lambda that returns a liner cannot have. The empty liner below then keeps a failed read
        // from being dereferenced.
        EXPECT_TRUE(r) << r.error();
        return r ? *r->liner.epdm : EpdmLiner{};
    };
    EXPECT_EQ(read({{E + ".stock", none}}).stock, default_sheet_stock());
    EXPECT_EQ(read({{E + ".stock", none}}).stock.size(), 6u);
    // An empty list that is written out stays empty. The six default sheets stand in for an absent
    // member and not for an empty one.
    EXPECT_TRUE(read({{E + ".stock", "[]"}}).stock.empty());
    // Settings merge member by member: with soak_s alone given as 20, the others keep their
    // default values. An empty object therefore equals the defaults, just as an absent member
    // does.
    Settings soak = default_epdm_settings();
    soak.soak_s = 20;
    EXPECT_EQ(read({{E + ".settings", R"({"soak_s": 20})"}}).settings, soak);
    EXPECT_EQ(read({{E + ".settings", "{}"}}).settings, default_epdm_settings());
    EXPECT_EQ(read({{E + ".settings", none}}).settings, default_epdm_settings());
}

// The request text repeats a key inside the liner: its parse keeps the later value.
TEST(ArgsEpdm, RepeatedKeyKeepsTheLaterValue) {
    const std::string liner = epdm_liner_compact(full_epdm_liner());
    // The splice below cuts off the first character and relies on it being the opening brace. The
    // 7 matters too: it differs from the 3 put in front of it, so the result shows which of the
    // two was kept.
    ASSERT_TRUE(liner.starts_with(R"({"schema":7,)"));
    json::Value design = design_file_value(full_design());
    // A tree has one place for each key, so the repeat has to be made in the text. Taking out the
    // tree's own epdm first leaves the spliced one as the liner's only one.
    design.as_object().at("liner").as_object().erase("epdm");
    std::string text = json::write_compact(testing::args_of(design));
    const std::string at = R"("thickness":0.002)";
    // Without this check a missing anchor would give npos, and adding the anchor's length would
    // wrap round to a small offset, placing the splice somewhere else in the text.
    ASSERT_NE(text.find(at), std::string::npos);
    // The result holds "epdm":{"schema":3,"kn":null,"schema":7 and so on, closed by the liner's
    // own last brace. Both early members come again later with the fixture's values.
    text.insert(text.find(at) + at.size(), R"(,"epdm":{"schema":3,"kn":null,)" + liner.substr(1));
    auto args = json::parse(text);
    ASSERT_TRUE(args) << args.error();
    auto read = app::read_arg(*args, app::design_arg, "analyze_case");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read->liner.epdm, full_epdm_liner());
}

// ---------------------------------------------------------------- differential

// The liner reads alike as the `epdm` of a design argument and of a design
// file's case; from its text (keys in byte order) it gives that message with
// its place, but for a record array with elements to spare, which text
// reading meets as "trailing characters".
void expect_liner_reading_agrees(const json::Value& design) {
    auto arg = app::read_arg(testing::args_of(design), app::design_arg, "analyze_case");
    json::Object file;
    file.emplace("case", design);
    file.emplace("format", json::Value(DESIGN_FORMAT));
    file.emplace("version", json::Value(1));
    // The file's reading is the yardstick: the branches below require the argument to succeed or
    // fail as it does.
    auto from_file = read_case_file(json::write_pretty(json::Value(std::move(file))));
    if (from_file) {
        ASSERT_TRUE(arg) << arg.error();
        EXPECT_TRUE(arg->liner.epdm == from_file->liner.epdm);
    } else {
        // The two readers put different words in front of the same reason. The file's lead is cut
        // off and kWrap put in its place, after which the messages must match to the letter.
        const std::string prefix = "The case in this file could not be read: ";
        ASSERT_TRUE(from_file.error().starts_with(prefix)) << from_file.error();
        ASSERT_FALSE(arg);
        EXPECT_EQ(arg.error(), std::string(kWrap) + from_file.error().substr(prefix.size()));
    }

    const json::Value* liner = testing::value_at(design, E);
    // A design may have no liner record, either absent or null. There is then no record text to
    // read, and the comparison of the two design readings above is all that applies.
    if (!liner || liner->is_null()) return;
    auto text = read_epdm_liner_text(json::write_compact(*liner));
    // The design's outcome can stand for the liner's only because callers change nothing outside
    // the liner. A fault elsewhere in the design would be expected here from a text that does not
    // contain it.
    if (from_file) {
        ASSERT_TRUE(text) << text.error();
        EXPECT_TRUE(*text == *from_file->liner.epdm);
        return;
    }
    const std::string reason = arg.error().substr(kWrap.size());
    ASSERT_FALSE(text);
    // Only this wording changes in text reading. The other surplus message, "expected 2 elements
    // in sequence" and its like, comes from members held beside a tag and must appear in the
    // text's message unchanged.
    const bool surplus = reason.ends_with("expected fewer elements in array");
    EXPECT_TRUE(text.error().starts_with((surplus ? std::string("trailing characters") : reason) + " at line 1 column "))
        << reason << " | " << text.error();
}

TEST(ArgsEpdm, ReadsAsTheDesignFileDoes) {
    for (const auto& rows : {liner_rows(), material_rows(), bond_rows(), propellant_and_form_rows()}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.edits[0].path + " = " + row.edits[0].json.value_or("(taken out)"));
            expect_liner_reading_agrees(testing::design_of(row));
        }
    }
    // A liner of fourteen values: its text stops at the fourteenth.
    auto text = read_epdm_liner_text(liner_array(14));
    ASSERT_FALSE(text);
    // rfind gives the index, counted from 0, of the comma before the last null, and adding 1 gives
    // the index of the null itself. Columns count from 1, hence the second 1 below: a comma at
    // index 99 puts the null at index 100 and column 101.
    const std::size_t fourteenth = liner_array(14).rfind(",null]") + 1;
    EXPECT_EQ(text.error(), fmt::format("trailing characters at line 1 column {}", fourteenth + 1));

    std::size_t changes = 0;
    json::Value design = design_file_value(full_design());
    for (std::size_t pick = 0; pick < 4; ++pick) {
        testing::Ordered liner = testing::ordered(epdm_liner_compact(full_epdm_liner(pick)));
        testing::each_single_change(liner, [&](const std::string& what, const json::Value& v) {
            SCOPED_TRACE(what);
            // The whole liner is overwritten for each change, so a change does not carry over into
            // the next one, and the rest of the design stays the fixture's.
            ++changes;
            *testing::value_at(design, E) = v;
            expect_liner_reading_agrees(design);
        });
    }
    // Guards the sweep itself: if the helper produced few changes or none, the comparisons above
    // would pass without having tested much.
    EXPECT_GT(changes, 1000u);
}

}  // namespace
}  // namespace vessora
