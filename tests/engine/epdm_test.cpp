/*
 * Pins down how an EPDM liner record is read from JSON and written back, down to the wording of
 * the error messages. Many cases start from one minimal liner text, swap or drop a single member,
 * and push the result through two readers, one taking a parsed tree and one taking text.
 * check_cases compares both outcomes, writes the liner out and reads it again. Tests of their own
 * cover the places where the readers differ: member order and repeated keys. The later tests cover
 * the two written forms, numbers that are not finite, the preset and default builders, small
 * helpers and the compact text of a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/epdm.hpp"
#include "engine/json.hpp"
#include "tests/fixtures/full_epdm.hpp"

namespace vessora {
namespace {

// Serves two purposes below: a value that JSON text can only show as null, and a value that
// compares unequal to itself in the list equality tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A sourced value and its provenance as written back.
const std::string P = R"({"kind":"placeholder","note":""})";
// Built from P while the program starts up. Dynamic initialisation within one source file runs
// from top to bottom, so P, S, kConstant and kMinimal have to stay in this order; moved above P,
// this line would read a string not yet constructed.
const std::string S = R"({"value":1.0,"provenance":)" + P + "}";
// The constant rate as the liner writes it back, used as the expected outcome where the input
// spelled the same rate as an array.
const std::string kConstant = R"({"kind":"constant","rate":)" + S + "}";

// A liner holding only its required members.
const std::string kMinimal = R"({"material":{"preset":"kevlar_epdm","name":"m","k":)" + S + R"(,"density":)" + S +
                             R"(,"cp":)" + S + R"(,"t_pyro_c":)" + S + R"(,"rate":{"kind":"none"}},"tolerance":)" + S +
                             R"(,"form":{"kind":"pre_cured_sheet","seam":"none"},)"
                             R"("case_bond":{"surface_prep":[],"method":{"kind":"vulcanize_in_place","bonding_agent":"x"},)"
                             R"("confidence":{"kind":"unverified"}},)"
                             R"("propellant_bond":{"method":{"kind":"isocyanate_penetration","isocyanate":"i",)"
                             R"("areal_g_per_m2":1.0,"dwell_h":2.0},"epdm_side_prep":[],"process":{"insulation_dried":true,)"
                             R"("fillers_dried":true,"primer_used":true},"confidence":{"kind":"documented"}},)"
                             R"("burn_rate_n":)" + S + R"(,"kn":)" + S + "}";

// Parses afresh on each call, so a test may change its tree without touching another's. The result
// is dereferenced unchecked, which makes it a precondition that kMinimal stays valid JSON.
json::Value minimal() { return *json::parse(kMinimal); }

// The member at `path` of a tree, or nullptr.
const json::Value* at(const json::Value& v, const std::vector<std::string>& path) {
    const json::Value* p = &v;
    for (const auto& k : path) {
        // Catches a key that was not found on the step before. The result of the last step is
        // returned as it is, so a caller has to expect nullptr; an empty path gives back the tree
        // itself.
        if (!p) return nullptr;
        p = p->find(k);
    }
    return p;
}

// The minimal liner with the member at `path` replaced by `member` (removed when empty).
json::Value with(const std::vector<std::string>& path, std::string_view member) {
    // Works on its own copy of the minimal liner. The path needs at least one key, because
    // path.back() is read in both branches below.
    json::Value v = minimal();
    json::Value* p = &v;
    // Stops one key short, so that p ends on the object that holds the member. For {"material",
    // "rate", "rate"} it steps to material and then to its rate, and the last key is set inside
    // that. Writing i + 1 < size() rather than i < size() - 1 keeps an empty path from wrapping
    // the unsigned size round.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) p = &p->as_object()[path[i]];
    // An empty string is no JSON value, which leaves it free to mean removal. In the other branch
    // a key that is not there yet is added, which is how the cases put in unknown keys such as
    // zz_unknown or a capitalised Name beside the real one.
    if (member.empty()) p->as_object().erase(path.back());
    else p->as_object()[path.back()] = *json::parse(member);
    return v;
}

// One reading case: the member at `path` replaced by `input`, and either the
// member as the liner writes it back ("ok" where that is not looked at) or
// the exact message. The liner is read
// from the tree and from its compact text, which must agree (the text's
// message carries its place behind).
struct Case {
    // Keys from the root of the liner down to the member, used twice: to place the input and to
    // find the same member in the liner as written back.
    std::vector<std::string> path;
    // JSON text for the member, or empty to take the member away.
    std::string input;
    // Told apart by whether it parses as JSON: text that parses is the expected member, "ok" asks
    // for success alone, and anything else is an error message. This works because the messages
    // start with a bare word such as invalid or missing, which no JSON value does.
    std::string outcome;
    std::string from_text = {};  // where the text reader words it apart
};

// Runs each case through both readers and then through the writer. It returns void because the
// ASSERT macros need that; a failed ASSERT leaves this helper and skips the cases after it, while
// a failed EXPECT lets them run. A new case needs a path whose outer objects exist in the minimal
// liner.
void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Adds the input text to any failure reported inside this round of the loop, without which
        // a failing row of a long table could not be told from its neighbours.
        SCOPED_TRACE(c.input);
        const json::Value tree = with(c.path, c.input);
        auto liner = read_epdm_liner(tree);
        // The text comes from the finished tree, so it has no repeated keys and gives its members
        // in the order the tree holds them. That is why both readers can be expected to stop at
        // the same member here. Order and repeats need text written by hand and have their own
        // tests further down.
        auto text = read_epdm_liner_text(json::write_compact(tree));
        const auto expected = json::parse(c.outcome);
        // Removal cases must name a message: with "ok" the round trip is still checked, but no
        // member is looked at.
        if (expected || c.outcome == "ok") {
            // Has to stop here on failure, since the lines below dereference the result.
            ASSERT_TRUE(liner) << liner.error();
            const json::Value written = epdm_liner_value(*liner);
            if (expected) {
                // Looks the member up in the written liner, not in the input, so defaults filled
                // in and unknown keys dropped by the reader both show in the comparison.
                const json::Value* member = at(written, c.path);
                ASSERT_NE(member, nullptr);
                // Both sides pass through the same parser and writer, so spacing and key order in
                // the expected text make no difference. Number spelling does: an input of 2 for a
                // floating-point member is written 2.0, and the expected text has to say 2.0 as
                // well.
                EXPECT_EQ(json::write_compact(*member), json::write_compact(*expected));
            }
            ASSERT_TRUE(text) << text.error();
            // Holds the two readers to the same record, not merely to both succeeding.
            EXPECT_TRUE(*text == *liner);
            // The written liner reads back to the same record.
            auto back = read_epdm_liner(*json::parse(json::write_pretty(written)));
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(*back == *liner);
        } else {
            // Avoids asking a successful result for its error. The stand-by phrase matches none of
            // the expected messages, so a liner that was accepted by mistake shows up as a
            // readable mismatch.
            EXPECT_EQ(liner ? "read without complaint" : liner.error(), c.outcome);
            ASSERT_FALSE(text) << "read from text without complaint";
            const std::string& text_outcome = c.from_text.empty() ? c.outcome : c.from_text;
            // The place is left open because it shifts with the compact text around the member.
            // Matching up to " at line " still requires the whole message, so a longer message
            // that merely begins the same way does not pass.
            EXPECT_TRUE(text.error().starts_with(text_outcome + " at line ")) << text.error();
        }
    }
}

// ---------------------------------------------------------------- the liner

TEST(EpdmLinerRead, AbsentMembersTakeTheirDefaults) {
    auto l = read_epdm_liner(minimal());
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->schema, 1u);
    // The default stock is the products (n / 32) × 0.0254, not the doubles
    // nearest the decimals 0.00238125 and 0.0047625.
    const std::vector<double> stock = {0.00079375, 0.0015875, 0.0023812499999999997, 0.003175, 0.004762499999999999,
                                       0.00635};
    // Compares the doubles exactly. With n = 1, 2, 3, 4, 6 and 8, n / 32 is exact in binary and
    // the product with 0.0254 is what gets rounded: 3 / 32 = 0.09375 gives 0.0023812499999999997.
    EXPECT_EQ(l->stock, stock);
    // Shows that the short decimals are different doubles. Putting them in the default table would
    // therefore change the stored stock and the written text, and the exact comparison above would
    // fail.
    EXPECT_NE(l->stock[2], 0.00238125);
    EXPECT_NE(l->stock[4], 0.0047625);
    EXPECT_EQ(default_sheet_stock(), stock);
    EXPECT_EQ(l->terminations, Terminations{});
    EXPECT_EQ(l->settings, default_epdm_settings());
    EXPECT_FALSE(l->covers_propellant);
    EXPECT_TRUE(l->measurements.empty());
    EXPECT_EQ(l->material.compound_notes, "");
    EXPECT_FALSE(l->material.kevlar_filled);
    EXPECT_FALSE(l->material.stand_in);
    EXPECT_FALSE(l->case_bond.bondline_limit);
    // The binder is filled in together with its two flags: a liner that does not name one gets
    // this text marked as assumed and not linked.
    EXPECT_EQ(l->propellant_bond.binder, "HTPB, isocyanate cure");
    EXPECT_TRUE(l->propellant_bond.binder_assumed);
    EXPECT_FALSE(l->propellant_bond.binder_linked);

    // Written back with every member, the defaults spelled out.
    EXPECT_EQ(json::write_compact(epdm_liner_value(*l)),
              R"({"burn_rate_n":{"provenance":{"kind":"placeholder","note":""},"value":1.0},)"
              R"("case_bond":{"bondline_limit":null,"confidence":{"kind":"unverified"},)"
              R"("method":{"bonding_agent":"x","kind":"vulcanize_in_place"},"surface_prep":[]},)"
              R"("covers_propellant":false,"form":{"kind":"pre_cured_sheet","seam":"none"},)"
              R"("kn":{"provenance":{"kind":"placeholder","note":""},"value":1.0},)"
              R"("material":{"compound_notes":"","cp":{"provenance":{"kind":"placeholder","note":""},"value":1.0},)"
              R"("density":{"provenance":{"kind":"placeholder","note":""},"value":1.0},)"
              R"("k":{"provenance":{"kind":"placeholder","note":""},"value":1.0},"kevlar_filled":false,"name":"m",)"
              R"("preset":"kevlar_epdm","rate":{"kind":"none"},"stand_in":false,)"
              R"("t_pyro_c":{"provenance":{"kind":"placeholder","note":""},"value":1.0}},"measurements":[],)"
              R"("propellant_bond":{"binder":"HTPB, isocyanate cure","binder_assumed":true,"binder_linked":false,)"
              R"("confidence":{"kind":"documented"},"epdm_side_prep":[],"method":{"areal_g_per_m2":1.0,"dwell_h":2.0,)"
              R"("isocyanate":"i","kind":"isocyanate_penetration"},"process":{"casting_rh_pct":null,)"
              R"("fillers_dried":true,"insulation_dried":true,"primer_used":true,"treat_to_bond_h":null}},)"
              R"("schema":1,"settings":{"aft_zone_ids":2.0,"debond_fractions":[0.01,0.05,0.1],"design_sigma":2.0,)"
              R"("mult_aft_closure":2.0,"mult_aft_wall":1.5,"power_law_m":0.8,"review_6061_c":150.0,)"
              R"("review_7075_c":120.0,"sf_literature":2.0,"sf_measured":1.5,"sf_placeholder":2.5,"soak_s":10.0,)"
              R"("stand_in_factor":2.0,"station_spacing":0.005,"tail_off_frac":0.05},)"
              R"("stock":[0.00079375,0.0015875,0.0023812499999999997,0.003175,0.004762499999999999,0.00635],)"
              R"("terminations":{"aft_fillet":false,"aft_overlap":null,"fwd_fillet":false,"fwd_overlap":null},)"
              R"("tolerance":{"provenance":{"kind":"placeholder","note":""},"value":1.0}})");
}

// Covers the members at the top of the liner and those of its material. Explicit null is refused
// for the defaulted members tried here: leaving a member out gives the default, writing null does
// not.
TEST(EpdmLinerRead, LinerMembers) {
    // The schema number is checked for type and range but not for a known version, so 7 passes;
    // 4294967296 is 2^32, one past the largest u32. The array ["measured", "m"] is reported as
    // length 4, not 2: elements 2 and 3 (compound_notes, kevlar_filled) have defaults, and the
    // count names the position of the first required element that is absent, k at 4. A preset may
    // also be a one-key object whose value is null, though {} is refused in its place here.
    check_cases({
        {{"schema"}, "7", "7"},
        {{"schema"}, "1.0", "invalid type: floating point `1.0`, expected u32"},
        {{"schema"}, "-1", "invalid value: integer `-1`, expected u32"},
        {{"schema"}, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {{"stock"}, "[]", "[]"},
        {{"stock"}, "[1, 0.5]", "[1.0, 0.5]"},
        {{"stock"}, "null", "invalid type: null, expected a sequence"},
        {{"stock"}, R"([0.001, "x"])", "invalid type: string \"x\", expected f64"},
        {{"covers_propellant"}, "null", "invalid type: null, expected a boolean"},
        {{"terminations"}, "null", "invalid type: null, expected struct Terminations"},
        {{"measurements"}, "null", "invalid type: null, expected a sequence"},
        {{"tolerance"}, "", "missing field `tolerance`"},
        {{"material", "compound_notes"}, "null", "invalid type: null, expected a string"},
        {{"material", "k"}, "", "missing field `k`"},
        {{"material", "rate"}, "", "missing field `rate`"},
        {{"material", "preset"}, R"({"measured": null})", R"("measured")"},
        {{"material", "preset"}, R"({"measured": {}})", "invalid type: map, expected unit"},
        {{"material", "preset"}, R"("Measured")",
         "unknown variant `Measured`, expected one of `kevlar_epdm`, `commercial_unknown`, `measured`"},
        {{"material", "preset"}, "0", "invalid type: integer `0`, expected string or map"},
        {{"material"}, R"(["measured", "m"])", "invalid length 4, expected struct EpdmMaterial with 10 elements"},
        {{"material"}, "\"m\"", "invalid type: string \"m\", expected struct EpdmMaterial"},
        // A key no record knows is skipped with its value, at every level.
        {{"zz_unknown"}, R"({"kind": 5})", "ok"},
        {{"material", "Name"}, "5", "ok"},
        {{"material", "rate", "rate"}, "5", "ok"},
    });
}

// The liner as a whole may be an object or an array in declaration order. This checks how short or
// long such an array may be, and which complaint comes first when several are due.
TEST(EpdmLinerRead, WholeLinerForms) {
    // The minimal liner with its defaults spelled out serves as a store of valid elements for the
    // arrays below and as what they are expected to read back to.
    const json::Value written = epdm_liner_value(*read_epdm_liner(minimal()));
    // Declaration order, which gives array elements their meaning. It differs from the sorted key
    // order of the tree, and a member added to the liner has to be added here at its declared
    // place.
    const std::vector<std::string> order = {"schema",     "material",    "tolerance",         "stock",
                                            "form",       "case_bond",   "propellant_bond",   "terminations",
                                            "settings",   "burn_rate_n", "kn",                "covers_propellant",
                                            "measurements"};
    // Builds a liner array of n elements from the written liner.
    const auto array_of = [&](std::size_t n) {
        json::Array a;
        // Past the thirteenth member the filler is the number 1; its value does not matter, since
        // the fourteenth element is refused for being there at all.
        for (std::size_t i = 0; i < n; ++i) a.push_back(i < order.size() ? *written.find(order[i]) : json::Value(1));
        return json::Value(std::move(a));
    };
    struct Form {
        json::Value tree;
        std::string outcome;
    };
    // Eleven elements reach through kn, the last required member, and the two after it take their
    // defaults. Ten stop just before kn, which stands at index 10, hence "invalid length 10". In
    // the last form the values are complained of although required members are absent too: values
    // are read first, in key order, so covers_propellant comes up before schema, and absence is
    // looked at afterwards.
    const std::vector<Form> forms = {
        {array_of(11), "ok"},
        {array_of(13), "ok"},
        {array_of(10), "invalid length 10, expected struct EpdmLiner with 13 elements"},
        {array_of(14), "invalid length 14, expected fewer elements in array"},
        {json::Value(true), "invalid type: boolean `true`, expected struct EpdmLiner"},
        // The first absent required member in declaration order.
        {with({"kn"}, ""), "missing field `kn`"},
        // Of two bad values, the one under the key that sorts first.
        {*json::parse(R"({"schema": 1.5, "covers_propellant": null})"), "invalid type: null, expected a boolean"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(json::write_compact(f.tree));
        auto l = read_epdm_liner(f.tree);
        if (f.outcome == "ok") {
            ASSERT_TRUE(l) << l.error();
            // The array forms must lead to the same written liner as the object form, which shows
            // that each element landed in its own member.
            EXPECT_EQ(epdm_liner_value(*l), written);
        } else {
            EXPECT_EQ(l ? "read without complaint" : l.error(), f.outcome);
        }
    }
    // Takes out two required members at once. By key order kn would come first; by declaration
    // order tolerance does, and that is the one expected in the message.
    auto no_tolerance = with({"tolerance"}, "");
    no_tolerance.as_object().erase("kn");
    EXPECT_EQ(read_epdm_liner(no_tolerance).error(), "missing field `tolerance`");
}

// From text the members are taken in the order met and a repeat is refused;
// the value tree keeps a repeated key's last value.
TEST(EpdmLinerRead, TextOrderAndRepeats) {
    // Drops the opening brace, so that members can be put in front of a complete liner by writing
    // a new brace and a trailing comma.
    const std::string body = kMinimal.substr(1);
    // Column 14 is the last character of 1.5: the brace is column 1, "schema" fills 2 to 9, then
    // come the colon, a space and 12 to 14 for the number. The tree reader would stop at
    // covers_propellant, which sorts first; the text reader stops at schema because it meets it
    // first.
    EXPECT_EQ(read_epdm_liner_text(R"({"schema": 1.5, "covers_propellant": null, )" + body).error(),
              "invalid type: floating point `1.5`, expected u32 at line 1 column 14");
    // The body already has a kn, so the one put in front becomes a repeat once the body's own is
    // reached.
    const std::string twice = R"({"kn": {"value": 5, "provenance": ["linked", "x"]}, )" + body;
    EXPECT_TRUE(read_epdm_liner_text(twice).error().starts_with("duplicate field `kn` at line 1 column "));
    auto tree = read_epdm_liner(*json::parse(twice));
    ASSERT_TRUE(tree) << tree.error();
    // The value from the body, not the 5 in front: the later key replaced the earlier one while
    // the tree was parsed, so the liner reader never saw a repeat.
    EXPECT_EQ(tree->kn.value, 1.0);
    // The repeat now sits inside tolerance. It is met before the second tolerance in the body, so
    // the message names value and not tolerance.
    const std::string inner = R"({"tolerance": {"value": 2, "value": 3, "provenance": ["linked", "x"]}, )" + body;
    EXPECT_TRUE(read_epdm_liner_text(inner).error().starts_with("duplicate field `value` at line 1 column "));
}

// Members beside a "kind": from text in the order met, a repeated member or
// kind refused; the value tree keeps a repeated key's last value and reads
// in key order. Values nested in them are read as the tree holds them.
TEST(EpdmLinerRead, MembersBesideTheKindFromText) {
    // One member written by hand, with the outcome of each reader given apart, because these are
    // the inputs on which the two are meant to disagree.
    struct Beside {
        // Top-level key of the liner whose own member is taken out and replaced.
        std::string key;
        std::string member;  // in place of the liner's own, put before the others
        std::string tree;    // outcome through the tree: "ok" or the message
        std::string text;    // message from text, before its place
    };
    // Two bad members in an order chosen to split the readers. In the text ref_rate comes first,
    // so "x" is complained of; in key order exponent comes first, so the 5 is.
    const std::string law = R"({"ref_rate": "x", "exponent": 5, "kind": "mass_flux_power_law"})";
    // In the second case the tree keeps the last seam, "lap", and refuses it as an unknown name,
    // while the text reader stops at the repeat without judging the name. The repeats of note and
    // product show that the same holds one level further down. The last case is the exception: a
    // repeat inside a record nested in a tagged payload is accepted from text too, and its last
    // value is used.
    const std::vector<Beside> cases = {
        {"form", R"({"kind": "pre_cured_sheet", "kind": "pre_cured_sheet", "seam": "none"})", "ok",
         "duplicate field `kind`"},
        {"form", R"({"seam": "none", "kind": "pre_cured_sheet", "seam": "lap"})",
         "unknown variant `lap`, expected one of `none`, `scarf_joint`, `lap_joint`, `butt_joint`",
         "duplicate field `seam`"},
        {"tolerance", R"({"value": 1, "provenance": {"note": "a", "kind": "placeholder", "note": "b"}})", "ok",
         "duplicate field `note`"},
        {"case_bond", R"({"surface_prep": [{"kind": "primer", "product": "a", "product": "b"}],)"
         R"( "method": {"kind": "vulcanize_in_place", "bonding_agent": "x"}, "confidence": ["unverified"]})",
         "ok", "duplicate field `product`"},
        {"material", R"({"preset": "measured", "name": "m", "k": [1, ["linked", "x"]], "density": [1, ["linked", "x"]],)"
         R"( "cp": [1, ["linked", "x"]], "t_pyro_c": [1, ["linked", "x"]], "rate": )" + law + "}",
         "invalid type: integer `5`, expected struct Sourced", "invalid type: string \"x\", expected f64"},
        // A cure record inside the form's payload keeps its last temperature.
        {"form", R"({"kind": "vulcanized_in_place", "cure": {"temp_c": 100, "temp_c": 150, "hours": 2}})", "ok", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // Writes the liner without the key, cuts off its opening brace and puts the handwritten
        // member in front. The member has to go in as raw text, since passing it through a tree
        // would drop the repeat and sort the keys. Being first, it is also the first thing that
        // can fail.
        const std::string text = "{\"" + c.key + "\": " + c.member + ", " + json::write_compact(with({c.key}, "")).substr(1);
        auto tree = read_epdm_liner(*json::parse(text));
        auto from_text = read_epdm_liner_text(text);
        if (c.tree == "ok") {
            EXPECT_TRUE(tree) << tree.error();
        } else {
            EXPECT_EQ(tree ? "read without complaint" : tree.error(), c.tree);
        }
        if (c.text == "ok") {
            ASSERT_TRUE(from_text) << from_text.error();
            // The text result was asserted just above; the tree result has only been through an
            // EXPECT, which does not stop the test, so it is asserted before being dereferenced.
            ASSERT_TRUE(tree);
            EXPECT_TRUE(*from_text == *tree);
            // Of the temperatures 100 and 150 the later one must remain. std::get throws if the
            // form is of another kind, which gtest reports as a failure.
            EXPECT_EQ(std::get<epdm_form::VulcanizedInPlace>(tree->form).cure->temp_c, 150.0);
        } else {
            ASSERT_FALSE(from_text) << "read from text without complaint";
            EXPECT_TRUE(from_text.error().starts_with(c.text + " at line 1 column ")) << from_text.error();
        }
    }
}

// ---------------------------------------------------------------- sourced values

TEST(EpdmLinerRead, SourcedAndProvenance) {
    // Tolerance stands in for sourced values in general, being a plain one directly under the
    // liner.
    const std::vector<std::string> tol = {"tolerance"};
    const std::vector<std::string> prov = {"tolerance", "provenance"};
    // In a rate model's payload a kind may also be its variant number.
    const auto in_rate = [](const std::string& p) {
        // Places the provenance two levels down, inside the payload of a tagged rate, where the
        // reader accepts spellings that it refuses directly under tolerance.
        return R"({"kind": "constant", "rate": {"value": 1, "provenance": )" + p + "}}";
    };
    const std::vector<std::string> rate = {"material", "rate"};
    const std::string measured = R"({"kind":"measured","test_ids":[]})";
    // An array form puts the tag first and the payload after it, and lengths count the payload
    // alone: ["literature", "S4"] is length 1 of 2. Kind numbers count from 0 in the order of the
    // names in the message, so inside a rate 1 means measured and 5 is out of range, while under
    // tolerance the same 1 is refused. A surplus element is worded in three ways: by the tree
    // reader, by the text reader as "trailing characters", and inside a payload as "expected 2
    // elements in sequence".
    check_cases({
        {tol, R"({"value": 2, "provenance": {"kind": "placeholder", "note": ""}, "extra": [null]})",
         R"({"value": 2.0, "provenance": )" + P + "}"},
        {tol, R"([0.0015, {"kind": "placeholder", "note": ""}])", R"({"value": 0.0015, "provenance": )" + P + "}"},
        {tol, R"([0.0015, ["placeholder", ""]])", R"({"value": 0.0015, "provenance": )" + P + "}"},
        {tol, "\"1\"", "invalid type: string \"1\", expected struct Sourced"},
        {tol, "{}", "missing field `value`"},
        {tol, R"({"value": 1})", "missing field `provenance`"},
        {tol, "[1]", "invalid length 1, expected struct Sourced with 2 elements"},
        {tol, R"([1, ["linked", "x"], 3])", "invalid length 3, expected fewer elements in array",
         "trailing characters"},
        {tol, R"({"value": null, "provenance": ["linked", "x"]})", "invalid type: null, expected f64"},
        {prov, "null", "invalid type: null, expected internally tagged enum Provenance"},
        {prov, "{}", "missing field `kind`"},
        {prov, "[]", "missing field `kind`"},
        {prov, R"({"kind": 1, "test_ids": []})", "invalid type: integer `1`, expected variant identifier"},
        {prov, R"({"kind": "Literature", "source_id": "S4", "conditions": ""})",
         "unknown variant `Literature`, expected one of `literature`, `measured`, `user_entered`, `linked`, "
         "`placeholder`"},
        {prov, R"({"kind": "measured"})", "missing field `test_ids`"},
        {prov, R"({"test_ids": [], "kind": "measured"})", measured},
        {prov, R"({"kind": "measured", "test_ids": [1]})", "invalid type: integer `1`, expected a string"},
        {prov, R"({"kind": "literature"})", "missing field `source_id`"},
        {prov, R"({"kind": "literature", "source_id": "S4"})", "missing field `conditions`"},
        {prov, R"(["literature", "S4", ""])", R"({"kind":"literature","source_id":"S4","conditions":""})"},
        {prov, R"(["literature", "S4"])", "invalid length 1, expected struct variant Provenance::Literature with 2 elements"},
        {prov, R"(["user_entered"])", "invalid length 0, expected struct variant Provenance::UserEntered with 1 element"},
        {prov, R"(["linked", "a", "b"])", "invalid length 2, expected 1 element in sequence"},
        {prov, R"({"kind": "placeholder", "note": "n", "source": "s"})", R"({"kind":"placeholder","note":"n"})"},
        {prov, R"({"kind": "placeholder", "note": null})", "invalid type: null, expected a string"},
        {prov, R"({"kind": "user_entered", "note": "u"})", R"({"kind":"user_entered","note":"u"})"},
        {rate, in_rate(R"({"kind": 1, "test_ids": []})"), R"({"kind":"constant","rate":{"value":1.0,"provenance":)" +
                                                              measured + "}}"},
        {rate, in_rate(R"({"kind": 5, "note": ""})"), "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {rate, R"({"kind": "constant", "rate": [1, ["linked", "x"], 3]})",
         "invalid length 3, expected 2 elements in sequence"},
    });
}

// ---------------------------------------------------------------- rates, zones and presets

TEST(EpdmLinerRead, RateModels) {
    const std::vector<std::string> rate = {"material", "rate"};
    // The one written form that the three accepted spellings of a zone must all come back to.
    const std::string by_zone = R"({"kind":"by_zone","rates":[{"zone":"case_wall","rate":)" + S + "}]}";
    // Gives one zone rate as a two-element array, zone first, so that a case can vary the zone's
    // spelling and nothing else.
    const auto zone = [](const std::string& z) { return R"({"kind": "by_zone", "rates": [[)" + z + ", " + S + "]]}"; };
    // Left without its closing brace on purpose: the case that uses it appends allow_lower and
    // provenance, so that the filled-in allow_lower can be seen at its place.
    const std::string law = R"({"kind":"mass_flux_power_law","ref_rate":1.0,"ref_flux":2.0,"exponent":)" + S;
    // In a rate's payload {"case_wall": {}} counts as the bare name, although the same shape is
    // refused for the material's preset and for a measurement's zone. A zone number is refused
    // even here, unlike the number of a kind. With kind none the object form skips a stray member,
    // but the array form ["none", 1] is refused, since array elements have no name to be skipped
    // by. The power law array of four payload elements ends before provenance, which has no
    // default, hence length 4 of 5.
    check_cases({
        {rate, R"({"kind": "none", "rate": 5})", R"({"kind":"none"})"},
        {rate, R"({"rate": 5})", "missing field `kind`"},
        {rate, R"({"kind": "Constant"})",
         "unknown variant `Constant`, expected one of `none`, `constant`, `by_zone`, `mass_flux_power_law`"},
        {rate, "\"none\"", "invalid type: string \"none\", expected internally tagged enum RateModel"},
        {rate, R"(["constant", )" + S + "]", kConstant},
        {rate, R"(["constant"])", "invalid length 0, expected struct variant RateModel::Constant with 1 element"},
        {rate, R"(["none", 1])", "invalid length 1, expected 0 elements in sequence"},
        {rate, R"({"kind": "constant"})", "missing field `rate`"},
        {rate, R"({"kind": "by_zone", "rates": []})", R"({"kind":"by_zone","rates":[]})"},
        {rate, R"({"kind": "by_zone", "rates": null})", "invalid type: null, expected a sequence"},
        {rate, R"({"kind": "by_zone"})", "missing field `rates`"},
        {rate, zone(R"("case_wall")"), by_zone},
        {rate, zone(R"({"case_wall": null})"), by_zone},
        {rate, zone(R"({"case_wall": {}})"), by_zone},
        {rate, zone(R"({"case_wall": null, "aft_case_wall": null})"),
         "invalid value: map, expected map with a single key"},
        {rate, zone(R"({"case_wall": 1})"), "invalid type: integer `1`, expected unit"},
        {rate, zone(R"("Case_wall")"),
         "unknown variant `Case_wall`, expected one of `forward_closure`, `case_wall`, `aft_case_wall`, "
         "`aft_closure_nozzle_entry`"},
        {rate, zone("2"), "invalid type: integer `2`, expected string or map"},
        {rate, R"({"kind": "by_zone", "rates": [["case_wall"]]})",
         "invalid length 1, expected struct ZoneRate with 2 elements"},
        {rate, R"({"kind": "by_zone", "rates": [5]})", "invalid type: integer `5`, expected struct ZoneRate"},
        {rate, R"({"kind": "by_zone", "rates": [{"zone": "case_wall"}]})", "missing field `rate`"},
        {rate, R"({"kind": "mass_flux_power_law", "ref_rate": 1, "ref_flux": 2, "exponent": )" + S +
                   R"(, "provenance": ["measured", []]})",
         law + R"(,"allow_lower":false,"provenance":{"kind":"measured","test_ids":[]}})"},
        {rate, R"({"kind": "mass_flux_power_law", "ref_rate": 1, "ref_flux": 2, "exponent": )" + S + "}",
         "missing field `provenance`"},
        {rate, R"(["mass_flux_power_law", 1, 2, )" + S + ", true]",
         "invalid length 4, expected struct variant RateModel::MassFluxPowerLaw with 5 elements"},
        {rate, R"(["mass_flux_power_law", 1, 2, )" + S + R"(, 1, ["measured", []]])",
         "invalid type: integer `1`, expected a boolean"},
        {rate, R"(["mass_flux_power_law", 1, 2, )" + S + R"(, true, ["measured", []], 7])",
         "invalid length 6, expected 5 elements in sequence"},
    });
}

// ---------------------------------------------------------------- ends and settings

TEST(EpdmLinerRead, TerminationsAndSettings) {
    // Terminations as written when nothing is set: the overlaps are null and the fillets false.
    const std::string none = R"({"aft_overlap":null,"aft_fillet":false,"fwd_overlap":null,"fwd_fillet":false})";
    // Builds the expected settings text. The defaults are spelled out rather than taken from
    // default_epdm_settings(), so a change to a default shows up as a failure here.
    const auto settings = [](const std::string& changed) {
        // The default settings with some members changed, as written.
        std::string s = R"({"station_spacing":0.005,"tail_off_frac":0.05,"aft_zone_ids":2.0,"mult_aft_wall":1.5,)"
                        R"("mult_aft_closure":2.0,"soak_s":10.0,"power_law_m":0.8,"sf_measured":1.5,"sf_literature":2.0,)"
                        R"("sf_placeholder":2.5,"debond_fractions":[0.01,0.05,0.1],"review_6061_c":150.0,)"
                        R"("review_7075_c":120.0,"stand_in_factor":2.0,"design_sigma":2.0})";
        json::Value v = *json::parse(s);
        const json::Value c = *json::parse(changed);
        // Replaces members in place. Changed numbers have to be given as the writer puts them: 20
        // would stay an integer in the expected tree and be written "20", while the liner writes
        // "20.0".
        for (const auto& [k, e] : c.as_object()) v.as_object()[k] = e;
        return json::write_compact(v);
    };
    // An array fills members from the front: [0.01, 0.1, 3] sets the first three settings and
    // leaves twelve at their defaults. The list of debond fractions is the eleventh of the
    // fifteen, which is why the [] stands there in the longer arrays; a sixteenth element is
    // refused. Null means unset for an overlap, which is optional, but is refused for a number
    // such as soak_s.
    check_cases({
        {{"terminations"}, "{}", none},
        {{"terminations"}, R"({"aft_overlap": null, "fwd_fillet": true})",
         R"({"aft_overlap":null,"aft_fillet":false,"fwd_overlap":null,"fwd_fillet":true})"},
        {{"terminations"}, "[0.01, true]", R"({"aft_overlap":0.01,"aft_fillet":true,"fwd_overlap":null,"fwd_fillet":false})"},
        {{"terminations"}, "[0.01, true, null, false, 1]", "invalid length 5, expected fewer elements in array",
         "trailing characters"},
        {{"terminations"}, R"({"aft_fillet": 1})", "invalid type: integer `1`, expected a boolean"},
        {{"terminations"}, R"({"aft_overlap": "1"})", "invalid type: string \"1\", expected f64"},
        {{"settings"}, "{}", settings("{}")},
        {{"settings"}, R"({"soak_s": 20})", settings(R"({"soak_s": 20.0})")},
        {{"settings"}, "[0.01, 0.1, 3]", settings(R"({"station_spacing": 0.01, "tail_off_frac": 0.1, "aft_zone_ids": 3.0})")},
        {{"settings"}, "[1,1,1,1,1,1,1,1,1,1,[],1,1,1,1]",
         R"({"station_spacing":1.0,"tail_off_frac":1.0,"aft_zone_ids":1.0,"mult_aft_wall":1.0,"mult_aft_closure":1.0,)"
         R"("soak_s":1.0,"power_law_m":1.0,"sf_measured":1.0,"sf_literature":1.0,"sf_placeholder":1.0,)"
         R"("debond_fractions":[],"review_6061_c":1.0,"review_7075_c":1.0,"stand_in_factor":1.0,"design_sigma":1.0})"},
        {{"settings"}, "[1,1,1,1,1,1,1,1,1,1,[],1,1,1,1,1]", "invalid length 16, expected fewer elements in array",
         "trailing characters"},
        {{"settings"}, R"({"soak_s": null})", "invalid type: null, expected f64"},
        {{"settings"}, R"({"debond_fractions": []})", settings(R"({"debond_fractions": []})")},
        {{"settings"}, R"({"debond_fractions": 0.1})", "invalid type: floating point `0.1`, expected a sequence"},
        {{"settings"}, "\"x\"", "invalid type: string \"x\", expected struct Settings"},
    });
}

// ---------------------------------------------------------------- surface preparations

TEST(EpdmLinerRead, SurfacePreparations) {
    const std::vector<std::string> case_side = {"case_bond", "surface_prep"};
    const std::vector<std::string> propellant_side = {"propellant_bond", "epdm_side_prep"};
    const std::vector<std::string> adhesive = {"case_bond", "method"};
    // Wraps a list of preparations in an adhesive-bonded method that is otherwise complete, so
    // that an error can come from the list alone.
    const auto bonded = [](const std::string& preps) {
        return R"({"kind": "adhesive_bonded", "family": {"kind": "epoxy"}, "product": "p", "epdm_side_prep": )" + preps +
               "}";
    };
    // The expected plasma record, shared by the array form and the numbered form to show that both
    // give the same thing.
    const std::string plasma = R"({"kind":"plasma","power_w":300.0,"flow_sccm":20.0,"minutes":5.0})";
    // A name belongs to its own set: solvent_wipe is good on the EPDM side and unknown on the case
    // side, and capitals count. Numbers follow the order in the message from 0, so plasma is 2 and
    // primer 3. {"kind": 2} is refused under the propellant bond; inside the adhesive method it
    // gets as far as "missing field `power_w`", which shows the number was taken as plasma.
    check_cases({
        {case_side, "[]", "[]"},
        {case_side, "null", "invalid type: null, expected a sequence"},
        {case_side, R"([{"kind": "scuff", "x": 1}, {"kind": "primer", "product": "BR 127"}, ["peel_ply"]])",
         R"([{"kind":"scuff"},{"kind":"primer","product":"BR 127"},{"kind":"peel_ply"}])"},
        {case_side, R"([{"kind": "primer"}])", "missing field `product`"},
        {case_side, R"([{"kind": "primer", "product": 5}])", "invalid type: integer `5`, expected a string"},
        {case_side, R"([["primer"]])", "invalid length 0, expected struct variant CaseSurfacePrep::Primer with 1 element"},
        {case_side, R"([{"kind": "Primer", "product": "p"}])",
         "unknown variant `Primer`, expected one of `solvent_degrease`, `abrasive_blast`, `scuff`, "
         "`chemical_etch_aluminum`, `conversion_coat`, `primer`, `peel_ply`"},
        {case_side, R"([{"kind": "solvent_wipe"}])",
         "unknown variant `solvent_wipe`, expected one of `solvent_degrease`, `abrasive_blast`, `scuff`, "
         "`chemical_etch_aluminum`, `conversion_coat`, `primer`, `peel_ply`"},
        {case_side, "[5]", "invalid type: integer `5`, expected internally tagged enum CaseSurfacePrep"},
        {propellant_side, R"([["plasma", 300, 20, 5], {"kind": "abrade"}, {"kind": "solvent_wipe"}])",
         "[" + plasma + R"(,{"kind":"abrade"},{"kind":"solvent_wipe"}])"},
        {propellant_side, R"([["plasma", 300]])",
         "invalid length 1, expected struct variant EpdmSurfacePrep::Plasma with 3 elements"},
        {propellant_side, R"([["abrade", 1]])", "invalid length 1, expected 0 elements in sequence"},
        {propellant_side, R"([{"kind": "plasma", "power_w": 300, "minutes": 5}])", "missing field `flow_sccm`"},
        {propellant_side, R"([{"kind": 2}])", "invalid type: integer `2`, expected variant identifier"},
        {propellant_side, R"([{"kind": "Plasma"}])",
         "unknown variant `Plasma`, expected one of `solvent_wipe`, `abrade`, `plasma`, `primer`"},
        {propellant_side, "[null]", "invalid type: null, expected internally tagged enum EpdmSurfacePrep"},
        // Inside the adhesive-bonded method's payload a kind may be its number.
        {adhesive, bonded(R"([{"kind": 2, "power_w": 300, "flow_sccm": 20, "minutes": 5}, {"kind": 3, "product": "q"}])"),
         R"({"kind":"adhesive_bonded","family":{"kind":"epoxy"},"product":"p","epdm_side_prep":[)" + plasma +
             R"(,{"kind":"primer","product":"q"}]})"},
        {adhesive, bonded(R"([{"kind": 2}])"), "missing field `power_w`"},
        {adhesive, bonded(R"([{"kind": 4}])"), "invalid value: integer `4`, expected variant index 0 <= i < 4"},
    });
}

// ---------------------------------------------------------------- bonds and form

TEST(EpdmLinerRead, CaseBond) {
    const std::vector<std::string> bond = {"case_bond"};
    const std::vector<std::string> method = {"case_bond", "method"};
    const std::vector<std::string> confidence = {"case_bond", "confidence"};
    const std::string vip = R"({"kind": "vulcanize_in_place", "bonding_agent": "x"})";
    // Says documented where the minimal liner says unverified, so a case expecting this text
    // cannot pass by reading back the bond that was there before.
    const std::string bond_written = R"({"surface_prep":[],"method":{"kind":"vulcanize_in_place","bonding_agent":"x"},)"
                                     R"("bondline_limit":null,"confidence":{"kind":"documented"}})";
    // Leaves product empty, which is accepted: the member has to be present, but it may say
    // nothing.
    const auto adhesive = [](const std::string& f) {
        return R"({"kind": "adhesive_bonded", "family": )" + f + R"(, "product": "", "epdm_side_prep": []})";
    };
    // The matching expected text, which takes the family as it should be written rather than as it
    // was typed.
    const auto adhesive_written = [](const std::string& f) {
        return R"({"kind":"adhesive_bonded","family":)" + f + R"(,"product":"","epdm_side_prep":[]})";
    };
    // The bond array has four elements, and the optional bondline_limit is the third. Both short
    // arrays are reported as length 3, since a limit left out is passed over and the count stops
    // at confidence, index 3. The method's name is vulcanize_in_place, while the form has
    // vulcanized_in_place; the two are not interchangeable, and each is refused in the other's
    // place. For the adhesive family, number 3 is other, which then needs its name, and 4 is out
    // of range.
    check_cases({
        {bond, R"({"surface_prep": [], "method": )" + vip + R"(, "bondline_limit": null, "confidence": ["documented"]})",
         bond_written},
        {bond, "[[], " + vip + R"(, null, ["documented"]])", bond_written},
        {bond, "[[], " + vip + R"(, [393.15, ["literature", "S9", "Tg"]], ["documented"]])",
         R"({"surface_prep":[],"method":{"kind":"vulcanize_in_place","bonding_agent":"x"},"bondline_limit":)"
         R"({"value":393.15,"provenance":{"kind":"literature","source_id":"S9","conditions":"Tg"}},)"
         R"("confidence":{"kind":"documented"}})"},
        {bond, "[[], " + vip + "]", "invalid length 3, expected struct CaseBond with 4 elements"},
        {bond, "[[], " + vip + ", null]", "invalid length 3, expected struct CaseBond with 4 elements"},
        {bond, "[[], " + vip + R"(, null, ["documented"], 5])", "invalid length 5, expected fewer elements in array",
         "trailing characters"},
        {bond, "{}", "missing field `surface_prep`"},
        {bond, "7", "invalid type: integer `7`, expected struct CaseBond"},
        {confidence, R"({"kind": "verified"})", "missing field `coupon_test_ids`"},
        {confidence, R"({"kind": "verified", "coupon_test_ids": ["C-1"]})",
         R"({"kind":"verified","coupon_test_ids":["C-1"]})"},
        {confidence, R"({"kind": "documented", "coupon_test_ids": ["C-1"]})", R"({"kind":"documented"})"},
        {confidence, R"("unverified")", "invalid type: string \"unverified\", expected internally tagged enum BondConfidence"},
        {confidence, R"({"kind": "maybe"})",
         "unknown variant `maybe`, expected one of `verified`, `documented`, `unverified`"},
        {confidence, "null", "invalid type: null, expected internally tagged enum BondConfidence"},
        {method, R"({"kind": "vulcanized_in_place"})",
         "unknown variant `vulcanized_in_place`, expected `vulcanize_in_place` or `adhesive_bonded`"},
        {method, R"("adhesive_bonded")",
         "invalid type: string \"adhesive_bonded\", expected internally tagged enum CaseBondMethod"},
        {method, R"({"kind": 1, "bonding_agent": "x"})", "invalid type: integer `1`, expected variant identifier"},
        {method, R"({"kind": "vulcanize_in_place"})", "missing field `bonding_agent`"},
        {method, R"({"kind": "adhesive_bonded", "family": {"kind": "epoxy"}, "epdm_side_prep": []})",
         "missing field `product`"},
        {method, adhesive(R"({"kind": "epoxy", "name": "x"})"), adhesive_written(R"({"kind":"epoxy"})")},
        {method, adhesive(R"(["epoxy"])"), adhesive_written(R"({"kind":"epoxy"})")},
        {method, adhesive(R"({"kind": 3, "name": "n"})"), adhesive_written(R"({"kind":"other","name":"n"})")},
        {method, adhesive(R"({"kind": "other"})"), "missing field `name`"},
        {method, adhesive(R"("epoxy")"), "invalid type: string \"epoxy\", expected internally tagged enum AdhesiveFamily"},
        {method, adhesive(R"({"kind": 4})"), "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {method, adhesive(R"(["epoxy", 1])"), "invalid length 1, expected 0 elements in sequence"},
        {method, adhesive(R"({"kind": "Epoxy"})"),
         "unknown variant `Epoxy`, expected one of `flexible_epoxy`, `epoxy`, `polyurethane`, `other`"},
    });
}

// Covers the two forms a liner can take, the seam of a sheet and the optional cure record of a
// vulcanized one.
TEST(EpdmLinerRead, FormAndCure) {
    const std::vector<std::string> form = {"form"};
    const std::string lap = R"({"kind":"pre_cured_sheet","seam":"lap_joint"})";
    const std::string no_cure = R"({"kind":"vulcanized_in_place","cure":null})";
    // Puts a cure record inside the form's payload, so its errors are worded as nested ones: four
    // elements give "expected 3 elements in sequence".
    const auto cure = [](const std::string& c) { return R"({"kind": "vulcanized_in_place", "cure": )" + c + "}"; };
    // A seam may be a name or an object with exactly one key. With {} for its value it is accepted
    // here, while [] is refused. The cure is optional in the object form, where leaving it out and
    // writing null give the same result, but the array form has to hold its element, if only as
    // null. Within the cure the pressure is optional in both forms, so [150, 2] is complete and
    // [150] stops before hours.
    check_cases({
        {form, R"({"kind": "pre_cured_sheet", "seam": "scarf_joint"})", R"({"kind":"pre_cured_sheet","seam":"scarf_joint"})"},
        {form, R"(["pre_cured_sheet", "scarf_joint"])", R"({"kind":"pre_cured_sheet","seam":"scarf_joint"})"},
        {form, R"({"kind": "pre_cured_sheet", "seam": {"lap_joint": null}})", lap},
        {form, R"({"kind": "pre_cured_sheet", "seam": {"lap_joint": {}}})", lap},
        {form, R"({"kind": "pre_cured_sheet", "seam": {"lap_joint": []}})", "invalid type: sequence, expected unit"},
        {form, R"({"kind": "pre_cured_sheet", "seam": {}})", "invalid value: map, expected map with a single key"},
        {form, R"({"kind": "pre_cured_sheet", "seam": {"lap_joint": null, "butt_joint": null}})",
         "invalid value: map, expected map with a single key"},
        {form, R"({"kind": "pre_cured_sheet", "seam": 1})", "invalid type: integer `1`, expected string or map"},
        {form, R"({"kind": "pre_cured_sheet", "seam": "scarf"})",
         "unknown variant `scarf`, expected one of `none`, `scarf_joint`, `lap_joint`, `butt_joint`"},
        {form, R"({"kind": "pre_cured_sheet"})", "missing field `seam`"},
        {form, R"({"kind": "vulcanized_in_place"})", no_cure},
        {form, cure("null"), no_cure},
        {form, R"(["vulcanized_in_place"])",
         "invalid length 0, expected struct variant EpdmForm::VulcanizedInPlace with 1 element"},
        {form, R"(["vulcanized_in_place", null])", no_cure},
        {form, cure("[150, 2]"), R"({"kind":"vulcanized_in_place","cure":{"temp_c":150.0,"hours":2.0,"pressure_kpa":null}})"},
        {form, cure("[150]"), "invalid length 1, expected struct CureRecord with 3 elements"},
        {form, cure("[150, 2, 300, 4]"), "invalid length 4, expected 3 elements in sequence"},
        {form, cure(R"({"hours": 2})"), "missing field `temp_c`"},
        {form, cure(R"({"temp_c": 150, "hours": 2, "pressure_kpa": 300})"),
         R"({"kind":"vulcanized_in_place","cure":{"temp_c":150.0,"hours":2.0,"pressure_kpa":300.0}})"},
        {form, R"({"kind": "vulcanize_in_place"})",
         "unknown variant `vulcanize_in_place`, expected `vulcanized_in_place` or `pre_cured_sheet`"},
        {form, "\"pre_cured_sheet\"", "invalid type: string \"pre_cured_sheet\", expected internally tagged enum EpdmForm"},
    });
}

// Covers the bond as a whole, its method and its process controls. The defaulted binder members
// come last, so the array form can grow from four elements to seven.
TEST(EpdmLinerRead, PropellantBond) {
    const std::vector<std::string> bond = {"propellant_bond"};
    const std::vector<std::string> method = {"propellant_bond", "method"};
    const std::vector<std::string> process = {"propellant_bond", "process"};
    // The four required elements without their surrounding brackets, so that cases can append
    // binder, binder_assumed and binder_linked one after another.
    const std::string four = R"(["isocyanate_penetration", "i", 1, 2], [], [true, true, null, true], ["documented"])";
    // The same four as written, without braces, to be completed by the binder members in each
    // expected text.
    const std::string four_written =
        R"("method":{"kind":"isocyanate_penetration","isocyanate":"i","areal_g_per_m2":1.0,"dwell_h":2.0},)"
        R"("epdm_side_prep":[],"process":{"insulation_dried":true,"fillers_dried":true,"casting_rh_pct":null,)"
        R"("primer_used":true,"treat_to_bond_h":null},"confidence":{"kind":"documented"})";
    const std::string all_process = R"({"insulation_dried":true,"fillers_dried":false,"casting_rh_pct":null,)"
                                    R"("primer_used":true,"treat_to_bond_h":null})";
    // Naming a binder does not clear the assumed flag: with "HTPB/AP" as fifth element
    // binder_assumed stays true, and it takes an explicit false to change it. In the process
    // record the unknown casting_rh is skipped, so casting_rh_pct comes out null, just as if it
    // had been left out. [true, false] is reported as length 3 because the optional humidity at
    // index 2 is passed over and primer_used at 3 is the first required one absent.
    check_cases({
        {bond, "[" + four + "]",
         "{" + four_written + R"(,"binder":"HTPB, isocyanate cure","binder_assumed":true,"binder_linked":false})"},
        {bond, "[" + four + R"(, "HTPB/AP"])",
         "{" + four_written + R"(,"binder":"HTPB/AP","binder_assumed":true,"binder_linked":false})"},
        {bond, "[" + four + R"(, "b", false, true])", "{" + four_written + R"(,"binder":"b","binder_assumed":false,"binder_linked":true})"},
        {bond, R"([["isocyanate_penetration", "i", 1, 2], [], [true, true, null, true]])",
         "invalid length 3, expected struct PropellantBond with 7 elements"},
        {bond, "[" + four + R"(, "b", false, true, 8])", "invalid length 8, expected fewer elements in array",
         "trailing characters"},
        {bond, "5", "invalid type: integer `5`, expected struct PropellantBond"},
        {{"propellant_bond", "method"}, "", "missing field `method`"},
        {{"propellant_bond", "Method"}, "5", "ok"},
        {{"propellant_bond", "binder"}, "5", "invalid type: integer `5`, expected a string"},
        {{"propellant_bond", "binder_assumed"}, "null", "invalid type: null, expected a boolean"},
        {method, R"(["barrier_liner", "b", "f", null, "c"])",
         R"({"kind":"barrier_liner","binder":"b","filler":"f","solids_pct":null,"curative":"c","cast_window_h":null})"},
        {method, R"(["barrier_liner", "b", "f"])",
         "invalid length 3, expected struct variant PropellantBondMethod::BarrierLiner with 5 elements"},
        {method, R"({"kind": "barrier_liner", "binder": "b", "filler": "f", "curative": "c", "cast_window_h": 4})",
         R"({"kind":"barrier_liner","binder":"b","filler":"f","solids_pct":null,"curative":"c","cast_window_h":4.0})"},
        {method, R"({"kind": "barrier_liner", "binder": "b", "filler": "f"})", "missing field `curative`"},
        {method, R"({"kind": "isocyanate_penetration", "isocyanate": "i", "dwell_h": 2})",
         "missing field `areal_g_per_m2`"},
        {method, R"({"kind": "barrier"})",
         "unknown variant `barrier`, expected `barrier_liner` or `isocyanate_penetration`"},
        {process, R"({"insulation_dried": true, "fillers_dried": false, "casting_rh": 40, "primer_used": true})",
         all_process},
        {process, R"({"insulation_dried": true, "fillers_dried": false, "casting_rh_pct": null, "primer_used": true})",
         all_process},
        {process, R"({"insulation_dried": true, "fillers_dried": true, "casting_rh_pct": 30, "treat_to_bond_h": 4})",
         "missing field `primer_used`"},
        {process, R"({"insulation_dried": null, "fillers_dried": true, "primer_used": true})",
         "invalid type: null, expected a boolean"},
        {process, "[true, false]", "invalid length 3, expected struct ProcessControls with 5 elements"},
        {process, "[true, false, 40, true, 2]",
         R"({"insulation_dried":true,"fillers_dried":false,"casting_rh_pct":40.0,"primer_used":true,"treat_to_bond_h":2.0})"},
    });
}

// ---------------------------------------------------------------- measurements

TEST(EpdmLinerRead, Measurements) {
    const std::vector<std::string> list = {"measurements"};
    const std::string bare = R"({"test_id":"t","x":0.0,"zone":null,"pre":0.003,"post_virgin":0.002,"post_char":null,"t_exp":null})";
    // The fifth element, post_virgin, is the last required one, so five elements make a complete
    // array and four do not. An unset zone in front of it has to be held open with null, or the
    // numbers after it would move up one place. The last case shows that {"case_wall": {}} is
    // refused for a zone outside a tagged payload.
    check_cases({
        {list, R"([{"test_id": "t", "x": 0, "pre": 0.003, "post_virgin": 0.002}])", "[" + bare + "]"},
        {list, R"([{"test_id": "t", "x": 0, "zone": null, "pre": 0.003, "post_virgin": 0.002}, ["t", 0, null, 0.003, 0.002]])",
         "[" + bare + "," + bare + "]"},
        {list, R"([["t", 0.1, {"aft_case_wall": null}, 0.003, 0.002, 0.0005, 2.5]])",
         R"([{"test_id":"t","x":0.1,"zone":"aft_case_wall","pre":0.003,"post_virgin":0.002,"post_char":0.0005,"t_exp":2.5}])"},
        {list, R"([["t", 0.1, null, 0.003]])", "invalid length 4, expected struct Measurement with 7 elements"},
        {list, R"([["t", 0.1, null, 0.003, 0.002, null, null, 1]])", "invalid length 8, expected fewer elements in array",
         "trailing characters"},
        {list, "[5]", "invalid type: integer `5`, expected struct Measurement"},
        {list, R"([{"test_id": 5, "x": 0, "pre": 0.003, "post_virgin": 0.002}])",
         "invalid type: integer `5`, expected a string"},
        {list, R"([{"test_id": "t", "x": 0, "pre": 0.003}])", "missing field `post_virgin`"},
        {list, R"([{"test_id": "t", "x": 0, "pre": 0.003, "post_virgin": 0.002, "t_exp": "2"}])",
         "invalid type: string \"2\", expected f64"},
        {list, R"([{"test_id": "t", "x": 0, "zone": {"case_wall": {}}, "pre": 0.003, "post_virgin": 0.002}])",
         "invalid type: map, expected unit"},
    });
}

// ---------------------------------------------------------------- round trips

TEST(EpdmLinerWrite, EveryMemberSetBothWays) {
    // The fixture picks its alternatives by this number; the trace below tells which of the four
    // liners failed.
    for (std::size_t pick = 0; pick < 4; ++pick) {
        SCOPED_TRACE(pick);
        const EpdmLiner l = full_epdm_liner(pick);

        // The design file: the sorted tree, read back through the tree and from text.
        const std::string pretty = json::write_pretty(epdm_liner_value(l));
        auto from_file = read_epdm_liner(*json::parse(pretty));
        ASSERT_TRUE(from_file) << from_file.error();
        EXPECT_TRUE(*from_file == l);
        // Comparing the text a second time, beyond the equality of the records, catches
        // differences that equality does not see, such as a changed spelling of a number.
        EXPECT_EQ(json::write_pretty(epdm_liner_value(*from_file)), pretty);
        // The same file is read by the text reader too. It meets the members in sorted order
        // rather than in declaration order, and must not depend on either.
        auto pretty_as_text = read_epdm_liner_text(pretty);
        ASSERT_TRUE(pretty_as_text) << pretty_as_text.error();
        EXPECT_TRUE(*pretty_as_text == l);

        // Answers: declaration order, read back from text.
        const std::string compact = epdm_liner_compact(l);
        auto from_text = read_epdm_liner_text(compact);
        ASSERT_TRUE(from_text) << from_text.error();
        EXPECT_TRUE(*from_text == l);
        EXPECT_EQ(epdm_liner_compact(*from_text), compact);
        // Writing the same liner twice must give the same text, so the writer may not keep state
        // between calls or change what it is given.
        EXPECT_EQ(epdm_liner_compact(l), compact);
    }
}

// The two forms hold the same members in different orders: the compact text follows declaration
// order, with a record's tag first, while the tree sorts its keys. Both orders are fixed here by
// exact text.
TEST(EpdmLinerWrite, OrdersOfTheTwoForms) {
    const EpdmLiner l = full_epdm_liner(0);
    const std::string compact = epdm_liner_compact(l);
    // Also fixes how strings come out: letters outside ASCII are written as they are, and the tab
    // becomes the two characters \t, which the raw string literal spells literally.
    EXPECT_TRUE(compact.starts_with(
        R"({"schema":7,"material":{"preset":"measured","name":"EPDM — sheet Ø","compound_notes":"notes\twith a tab",)"
        R"("kevlar_filled":true,"k":{"value":0.25,"provenance":{"kind":"literature","source_id":"S2","conditions":""}},)"))
        << compact;
    // A tagged record writes its tag first, then its payload in declaration order.
    EXPECT_NE(compact.find(R"("rate":{"kind":"mass_flux_power_law","ref_rate":0.000095,"ref_flux":120.5,)"
                           R"("exponent":{"value":0.8,"provenance":{"kind":"measured","test_ids":["QB-1","QB-2"]}},)"
                           R"("allow_lower":true,"provenance":{"kind":"measured","test_ids":["QB-3"]}},"stand_in":true},)"
                           R"("tolerance":{"value":0.0001,"provenance":{"kind":"linked","source":"supplier sheet"}},)"
                           R"("stock":[0.003175,0.0015875,0.0],"form":{"kind":"vulcanized_in_place",)"
                           R"("cure":{"temp_c":150.0,"hours":2.5,"pressure_kpa":300.0}},"case_bond":{"surface_prep":[)"
                           R"({"kind":"solvent_degrease"},{"kind":"abrasive_blast"},{"kind":"scuff"},)"
                           R"({"kind":"chemical_etch_aluminum"},{"kind":"conversion_coat"},{"kind":"primer","product":"BR 127"},)"
                           R"({"kind":"peel_ply"}],"method":{"kind":"adhesive_bonded","family":{"kind":"other","name":"silicone"},)"
                           R"("product":"EA 9394","epdm_side_prep":[{"kind":"solvent_wipe"},{"kind":"abrade"},)"
                           R"({"kind":"plasma","power_w":300.0,"flow_sccm":20.5,"minutes":5.0},)"
                           R"({"kind":"primer","product":"Chemlok 205"}]},)"),
              std::string::npos)
        << compact;
    // Together with the start and the middle checked above this covers the beginning, a long inner
    // stretch and the end. The inner part also shows that a small number is written out, 0.000095,
    // and not with an exponent.
    EXPECT_TRUE(compact.ends_with(
        R"("burn_rate_n":{"value":0.35,"provenance":{"kind":"linked","source":"Granulon propellant"}},)"
        R"("kn":{"value":250.0,"provenance":{"kind":"placeholder","note":"peak Kn"}},"covers_propellant":true,)"
        R"("measurements":[{"test_id":"QB-1","x":0.1,"zone":"aft_case_wall","pre":0.003,"post_virgin":0.0021,)"
        R"("post_char":0.0004,"t_exp":2.5},{"test_id":"QB-1","x":0.0,"zone":"forward_closure","pre":0.003,)"
        R"("post_virgin":0.0029,"post_char":0.0001,"t_exp":1.5}]})"))
        << compact;

    // The design file: every object's keys in byte order.
    const json::Value tree = epdm_liner_value(l);
    const std::string pretty = json::write_pretty(tree);
    std::vector<std::string> top;
    // Collects the keys in the order the object yields them, which is the order the writer is
    // expected to follow.
    for (const auto& [k, v] : tree.as_object()) top.push_back(k);
    // The vector stands in its own parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas between the braces.
    EXPECT_EQ(top, (std::vector<std::string>{"burn_rate_n", "case_bond", "covers_propellant", "form", "kn", "material",
                                             "measurements", "propellant_bond", "schema", "settings", "stock",
                                             "terminations", "tolerance"}));
    // The sorting reaches nested records as well: here kind stands between flow_sccm and minutes,
    // whereas in the compact text it comes first. The spaces also fix the indent at two per level.
    EXPECT_NE(pretty.find("\"flow_sccm\": 20.5,\n          \"kind\": \"plasma\",\n          \"minutes\": 5.0,\n"
                          "          \"power_w\": 300.0\n        }"),
              std::string::npos)
        << pretty;
    // Since tolerance sorts last among the top-level keys, this piece also shows the end of the
    // file: the closing brace and one final newline.
    EXPECT_NE(pretty.find("\"tolerance\": {\n    \"provenance\": {\n      \"kind\": \"linked\",\n"
                          "      \"source\": \"supplier sheet\"\n    },\n    \"value\": 0.0001\n  }\n}\n"),
              std::string::npos)
        << pretty;
}

// A number that is not finite is written as null, which does not read back;
// the finder names it so that a file can refuse it before it is written.
TEST(EpdmLinerWrite, NumbersThatAreNotFinite) {
    EpdmLiner l = full_epdm_liner(0);
    l.tolerance.value = kNaN;
    const json::Value tree = epdm_liner_value(l);
    // The tree still holds the NaN itself; null appears only once text is written. The search
    // therefore has to run on the tree, as the text no longer shows which number was lost.
    EXPECT_EQ(json::find_non_finite(tree), "tolerance.value");
    EXPECT_NE(epdm_liner_compact(l).find(R"("tolerance":{"value":null,)"), std::string::npos);
    // Once written, the value is an ordinary null, and a required number refuses it. A file saved
    // in this state could not be opened again.
    EXPECT_EQ(read_epdm_liner(*json::parse(json::write_pretty(tree))).error(), "invalid type: null, expected f64");

    l = full_epdm_liner(0);
    l.settings.soak_s = kInf;
    l.measurements[1].t_exp = -kInf;
    // Two numbers are infinite, and the one reported follows the tree's key order: measurements
    // sorts before settings, although settings is declared earlier. Negative infinity counts as
    // well, and a list element is named by its index from 0.
    EXPECT_EQ(json::find_non_finite(epdm_liner_value(l)), "measurements[1].t_exp");
    // With the first one mended, the next search names the other, so one call reports one number
    // at a time.
    l.measurements[1].t_exp = 1;
    EXPECT_EQ(json::find_non_finite(epdm_liner_value(l)), "settings.soak_s");
    // A liner with finite numbers gives no name at all, which is the state a file may be written
    // in.
    EXPECT_EQ(json::find_non_finite(epdm_liner_value(full_epdm_liner(1))), std::nullopt);
}

// ---------------------------------------------------------------- presets and helpers

TEST(EpdmDefaults, PresetsAndTheDefaultLiner) {
    for (const auto preset : {EpdmPreset::kevlar_epdm, EpdmPreset::commercial_unknown, EpdmPreset::measured}) {
        const EpdmMaterial m = epdm_material_preset(preset);
        EXPECT_EQ(m.preset, preset);
        EXPECT_EQ(m.k.value, 0.3);
        EXPECT_EQ(m.density.value, 1000.0);
        EXPECT_EQ(m.cp.value, 1700.0);
        EXPECT_EQ(m.t_pyro_c.value, 450.0);
        // Goes through pointers to the members, as a braced list of the values would copy each of
        // them. Typical numbers must not pass for sourced ones, so the four have to be marked as
        // placeholders.
        for (const Sourced* s : {&m.k, &m.density, &m.cp, &m.t_pyro_c})
            EXPECT_TRUE(std::holds_alternative<provenance::Placeholder>(s->provenance));
        // The three comparisons with the preset work both ways: the Kevlar preset must be marked
        // as filled, carry notes and have a rate, and the other two must have none of these.
        EXPECT_EQ(m.kevlar_filled, preset == EpdmPreset::kevlar_epdm);
        EXPECT_EQ(m.compound_notes.empty(), preset != EpdmPreset::kevlar_epdm);
        EXPECT_EQ(std::holds_alternative<rate_model::None>(m.rate), preset != EpdmPreset::kevlar_epdm);
        EXPECT_FALSE(m.stand_in);
    }
    EXPECT_EQ(epdm_material_preset(EpdmPreset::measured).name, "EPDM, measured on Quellbank");

    const EpdmLiner l = default_epdm_liner();
    EXPECT_EQ(l.material, epdm_material_preset(EpdmPreset::kevlar_epdm));
    // std::get throws if the preset's rate is not a constant one, which ends the test as a
    // failure.
    const auto& rate = std::get<rate_model::Constant>(l.material.rate).rate;
    EXPECT_EQ(rate.value, 9.2e-5);
    EXPECT_EQ(std::get<provenance::Literature>(rate.provenance).source_id, "S4");
    EXPECT_EQ(l.schema, 1u);
    EXPECT_EQ(l.tolerance.value, 0.000127);
    EXPECT_EQ(l.stock, default_sheet_stock());
    EXPECT_EQ(l.form, EpdmForm{epdm_form::PreCuredSheet{SeamJoint::scarf_joint}});
    using namespace epdm_surface_prep;
    const std::vector<EpdmSurfacePrep> wipe_abrade = {SolventWipe{}, Abrade{}};
    // The expected bond is given in declaration order: case preparations, method, bondline limit,
    // confidence. The parentheses round it keep the commas between its braces from being taken for
    // macro arguments.
    EXPECT_EQ(l.case_bond, (CaseBond{{case_surface_prep::SolventDegrease{}, case_surface_prep::AbrasiveBlast{}},
                                     case_bond_method::AdhesiveBonded{adhesive_family::FlexibleEpoxy{}, "", wipe_abrade},
                                     std::nullopt,
                                     bond_confidence::Unverified{}}));
    EXPECT_EQ(l.propellant_bond.method, (PropellantBondMethod{propellant_bond_method::BarrierLiner{
                                            "HTPB", "carbon black", 50.0, "IPDI", std::nullopt}}));
    EXPECT_EQ(l.propellant_bond.epdm_side_prep, wipe_abrade);
    EXPECT_EQ(l.propellant_bond.process, ProcessControls{});
    EXPECT_EQ(l.propellant_bond.binder, default_propellant_binder());
    EXPECT_TRUE(l.propellant_bond.binder_assumed);
    EXPECT_EQ(l.terminations, Terminations{});
    EXPECT_EQ(l.settings, default_epdm_settings());
    EXPECT_EQ(l.burn_rate_n.value, 0.5);
    EXPECT_EQ(l.kn.value, 200.0);
    EXPECT_FALSE(l.covers_propellant);
    EXPECT_TRUE(l.measurements.empty());
    // What the program builds reads back from its own file unchanged.
    auto back = read_epdm_liner(*json::parse(json::write_pretty(epdm_liner_value(l))));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, l);
}

// Fixes the one-line text shown for each kind of provenance, including what happens to it when a
// detail is empty.
TEST(EpdmDefaults, ProvenanceText) {
    using namespace provenance;
    // An empty condition or note drops its colon as well, so "S4" and "typed in" stand alone. The
    // singular "test" is used for exactly one id; two ids are joined by a comma, and an empty list
    // falls under the plural and leaves its trailing space.
    const std::vector<std::pair<Provenance, std::string>> cases = {
        {Literature{"S4", "char motor"}, "S4: char motor"},
        {Literature{"S4", ""}, "S4"},
        {Measured{{"QB-1"}}, "measured, Quellbank test QB-1"},
        {Measured{{"QB-1", "QB-2"}}, "measured, Quellbank tests QB-1, QB-2"},
        {Measured{{}}, "measured, Quellbank tests "},
        {UserEntered{"datasheet"}, "typed in: datasheet"},
        {UserEntered{""}, "typed in"},
        {Linked{"Granulon"}, "linked: Granulon"},
        {Placeholder{"enter it"}, "[PLACEHOLDER] enter it"},
    };
    for (const auto& [p, text] : cases) EXPECT_EQ(provenance_text(p), text);
}

// The list comparisons go by length, order and value. Numbers follow the rules of ==, not their
// bits, and that decides the two odd cases of signed zero and NaN.
TEST(EpdmDefaults, ListEquality) {
    const Measurement m{"QB-1", 0.1, EpdmZone::case_wall, 0.003, 0.002, std::nullopt, 2.0};
    EXPECT_TRUE(measurements_equal({m, m}, {m, m}));
    EXPECT_FALSE(measurements_equal({m}, {m, m}));
    Measurement other = m;
    // Negative zero has other bits than 0.0 but equals it, so the lists below must count as equal.
    // A comparison of raw memory would tell them apart.
    other.x = -0.0;
    Measurement zero = m;
    zero.x = 0.0;
    EXPECT_TRUE(measurements_equal({zero}, {other}));
    other.zone.reset();
    EXPECT_FALSE(measurements_equal({m}, {other}));
    other = m;
    other.pre = kNaN;
    // NaN is unequal to itself, so a list holding one is not even equal to its own copy. A
    // shortcut that compares addresses first would turn this answer round.
    EXPECT_FALSE(measurements_equal({other}, {other}));

    using namespace epdm_surface_prep;
    EXPECT_TRUE(epdm_surface_preps_equal({Plasma{300, 20, 5}, Abrade{}}, {Plasma{300, 20, 5}, Abrade{}}));
    EXPECT_FALSE(epdm_surface_preps_equal({Plasma{300, 20, 5}}, {Plasma{300, 20, 6}}));
    EXPECT_FALSE(epdm_surface_preps_equal({Abrade{}}, {SolventWipe{}}));
    // Different kinds are unequal whatever their payloads hold, as the kinds are compared before
    // the contents.
    EXPECT_FALSE(epdm_surface_preps_equal({Primer{"x"}}, {Plasma{}}));
    EXPECT_FALSE(epdm_surface_preps_equal({Plasma{kNaN, 20, 5}}, {Plasma{kNaN, 20, 5}}));
}

// Checks that the helper keeps the two case wall zones, leaves out both closures and does not sort
// what it keeps.
TEST(EpdmDefaults, CaseWallZoneRows) {
    std::vector<EpdmZoneResult> zones;
    for (const auto z : {EpdmZone::forward_closure, EpdmZone::aft_case_wall, EpdmZone::aft_closure_nozzle_entry,
                         EpdmZone::case_wall}) {
        // emplace_back returns the new element, so the zone can be set on it directly and the
        // other members keep their defaults.
        zones.emplace_back().zone = z;
    }
    const auto rows = case_wall_zone_rows(zones);
    // Asserted rather than expected, because the lines below index into the rows.
    ASSERT_EQ(rows.size(), 2u);
    // The aft case wall comes first because it was put in first; the rows follow the order given.
    EXPECT_EQ(rows[0].zone, EpdmZone::aft_case_wall);
    EXPECT_EQ(rows[1].zone, EpdmZone::case_wall);
    // Two closures and no case wall give an empty list, not an error.
    EXPECT_TRUE(case_wall_zone_rows({zones[0], zones[2]}).empty());
}

// ---------------------------------------------------------------- the result

TEST(EpdmResultWrite, EveryKeyInOrder) {
    EpdmResult r;
    r.blocked = "No rate.";
    r.t_end = 2.5;
    r.t_end_basis = "typed";
    r.exposure_basis = "whole burn";
    r.nominal = 0.003;
    r.installed_min = 0.002873;
    EpdmStation s;
    s.x = 0.1;
    s.t_exposure = 2.5;
    // A bond temperature that is not a number stands for the non-finite case: the text below shows
    // it as null, like the optional members that were never set.
    s.peak_bond = kNaN;
    s.governing = GoverningCriterion::c2;
    s.min_margin = std::array<double, 2>{0.5, 1.25};
    r.stations = {s};
    // Given by position in declaration order: zone, station, three unset optionals, then the
    // safety factor, the rate, the multiplier and the source. The expected text names them in the
    // same order, which guards against a swap among the neighbouring numbers.
    r.zones = {EpdmZoneResult{EpdmZone::aft_case_wall, 0, std::nullopt, std::nullopt, std::nullopt, 2.5, 1e-4, 1.5, "S4"}};
    // The limit is left alone here, and its default is not finite: it is written as null, and the
    // search at the end names it. That search passes over the NaN in the station, because debond
    // sorts before stations.
    DebondRow d;
    d.fraction = 0.01;
    d.area = 0.002;
    d.kn = 210;
    d.pressure = 6e6;
    r.debond = {d};
    r.findings = {EpdmFinding{"BLOCKED", FindingSeverity::fail, std::nullopt, "No rate."}};
    r.placeholders = {"p"};
    r.inputs = {EpdmInput{"Kn", "200", "PLACEHOLDER", "peak Kn"}};
    r.checklist = {ChecklistItem{"Case", "Degrease."}};
    r.fits = {RateFit{EpdmZone::case_wall, {"QB-1"}, {1e-4}, 1e-4, 0, 1e-4, std::nullopt}};
    r.bond_limit = 333.15;
    // The fixed-size arrays, here and in the station's min_margin, are written as plain JSON lists
    // without names, so readers of the text depend on the order of their elements.
    r.structural = std::array<double, 3>{0.5, 1.25, 0.1};
    r.kn_base = 200;
    // The text is compared whole, so a key added, renamed or moved in a result fails here. Unset
    // optionals are written as null and empty lists as [], never left out; whole numbers in
    // floating-point members get a .0, as in "kn":210.0, while the station index stays 0.
    EXPECT_EQ(epdm_result_compact(r),
              R"({"schema":1,"blocked":"No rate.","t_end":2.5,"t_end_basis":"typed","exposure_basis":"whole burn",)"
              R"("nominal":0.003,"installed_min":0.002873,"stations":[{"x":0.1,"zone":"case_wall","t_uncover":null,)"
              R"("t_exposure":2.5,"rate":0.0,"multiplier":1.0,"affected_depth":0.0,"virgin_remaining":0.0,)"
              R"("peak_bond":null,"peak_wall":0.0,"peak_wall_mean":0.0,"t_peak":0.0,"burning_wall":0.0,)"
              R"("at_end_wall":0.0,"outer_peak":0.0,"c1_nominal":0.0,"required_nominal":null,"governing":"c2",)"
              R"("min_margin":[0.5,1.25]}],"closure_stations":[],"zones":[{"zone":"aft_case_wall","station":0,)"
              R"("required_nominal":null,"governing":null,"stock":null,"sf":2.5,"rate":0.0001,"multiplier":1.5,)"
              R"("rate_source":"S4"}],"required_nominal":null,"stock_pick":null,"governing_station":0,)"
              R"("trace":{"t":[],"bond":[],"wall":[],"wall_mean":[],"outer":[],"front":[]},)"
              R"("debond":[{"fraction":0.01,"area":0.002,"kn":210.0,"pressure":6000000.0,"limit":null,"pass":true}],)"
              R"("findings":[{"id":"BLOCKED","severity":"fail","zone":null,"text":"No rate."}],"placeholders":["p"],)"
              R"("inputs":[{"label":"Kn","value":"200","badge":"PLACEHOLDER","source":"peak Kn"}],)"
              R"("checklist":[{"stage":"Case","text":"Degrease."}],"fits":[{"zone":"case_wall","tests":["QB-1"],)"
              R"("rates":[0.0001],"mean":0.0001,"sigma":0.0,"design":0.0001,"power_law":null}],"bond_limit":333.15,)"
              R"("structural":[0.5,1.25,0.1],"structural_note":"","kn_base":200.0,"review_k":null})");
    // The tree holds the same, keys sorted.
    EXPECT_EQ(json::find_non_finite(epdm_result_value(r)), "debond[0].limit");
}

}  // namespace
}  // namespace vessora
