/*
 * Checks how a case design and its nested records are read from JSON and written back, down to the
 * exact error messages. Tables of inputs and outcomes go through check_cases, which reads an input
 * by two routes, through a parsed tree and straight from text, and sends the record through both
 * writers and back. Constants hold the required members of a record and the text it is written as,
 * and longer texts up to the whole design are put together from them, so a new default is changed
 * in one place. The last tests cover round trips of a filled design, key order and numbers that
 * are not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/design.hpp"
#include "tests/fixtures/full_design.hpp"

namespace vessora {
namespace {

// One reading case: the input text and its outcome. The outcome is the
// record written back as compact text (or "ok" where that is checked
// elsewhere), or the exact message from the value tree. Reading straight
// from text gives the same record, or the same message followed by its
// place, unless `from_text` says otherwise.
struct Case {
    // Must be well-formed JSON, because the tree route parses it before a record is read. A
    // repeated key still counts as well formed and gets through to both readers.
    std::string input;
    std::string outcome;
    // Empty means the same outcome as from the tree. It is filled in where the two routes part:
    // surplus array elements are "trailing characters" in text, and a repeated key, which the tree
    // has already merged, is a "duplicate field".
    std::string from_text = {};
};

// Success is recognised by the first character, so an error message that began with a brace or a
// bracket would be taken for a record. The messages in these tables begin with a word.
bool is_success(const std::string& outcome) {
    return outcome == "ok" || outcome.starts_with('{') || outcome.starts_with('[');
}

// Runs one table for the record type T. The tree route comes first, then the text route, and where
// both succeed the two records must be equal. A failed ASSERT returns from this function, so it
// drops the remaining cases of the table while the calling test goes on with its next statement. A
// failed EXPECT lets the loop continue.
template <class T>
void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Puts the input into the failure report; without it the cases of a table would fail on
        // the same source line and could not be told apart.
        SCOPED_TRACE(c.input);
        auto value = json::parse(c.input);
        ASSERT_TRUE(value) << value.error();
        auto tree = json::read<T>(*value);
        if (is_success(c.outcome)) {
            ASSERT_TRUE(tree) << tree.error();
            // Compact text has the members in declaration order with the defaults filled in, so
            // one comparison checks values, defaults and order together.
            const std::string written = json::to_compact(*tree);
            // For "ok" the exact text is not pinned, but the round trips below still run, so a
            // writer that loses a member is caught in those cases too.
            if (c.outcome != "ok") {
                EXPECT_EQ(written, c.outcome);
            }
            // Both written forms read back to the same record.
            auto back = json::read<T>(json::to_value(*tree));
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(*back == *tree);
            auto back_text = json::read_text<T>(written);
            ASSERT_TRUE(back_text) << back_text.error();
            EXPECT_TRUE(*back_text == *tree);
        } else {
            // The whole message is compared. The tree route reports no place in the text, so
            // nothing may follow the expected words.
            EXPECT_EQ(tree ? "read without complaint" : tree.error(), c.outcome);
        }

        const std::string& text_outcome = c.from_text.empty() ? c.outcome : c.from_text;
        auto text = json::read_text<T>(c.input);
        if (is_success(text_outcome)) {
            ASSERT_TRUE(text) << text.error();
            // The tree may have refused an input that the text reader accepts, and then there is
            // no record to compare with.
            if (tree) {
                EXPECT_TRUE(*text == *tree);
            }
        } else {
            ASSERT_FALSE(text) << "read from text without complaint";
            // Adding " at line " to the expected message closes it off: a longer message that
            // merely begins with the same words does not pass. The place given after it is not
            // checked.
            EXPECT_TRUE(text.error().starts_with(text_outcome + " at line ")) << text.error();
        }
    }
}

// ---------------------------------------------------------------- tube

constexpr std::string_view kSupplyRequired =
    R"({"stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","od_tol":0.000127,"wall_tol":0.000635})";
// The six members of a winding that have no default; resin, sealed and auto are left out. The
// integers given for angle_deg and tg_c are accepted for floating-point members and come back as
// 55.0 and 125.0.
constexpr std::string_view kWindingRequired =
    R"({"angle_deg":55,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,"tg_c":125})";

TEST(DesignTube, Messages) {
    // Left open without its closing brace so that a case can append members, as is the expected
    // text below. A case that appends nothing has to add the brace itself.
    const std::string base = R"({"od": 0.0540004, "wall": 0.003175, "length": 0.5, "material": "6061-T6")";
    const std::string written =
        R"({"od":0.0540004,"wall":0.003175,"length":0.5,"material":"6061-T6","stock":null,"winding":null,"supply":null)";
    // In the array form members go by position, and those with defaults at the end may be left
    // out, so four values make a full tube. bore_seal_zones is written when true and left out when
    // false, whereas stock, winding and supply are written as null when absent. An empty stock
    // text is a value and stays apart from null. With several required members missing, the first
    // one declared is named: without wall and length the message is about wall. Keys are matched
    // by exact case, so "OD" does not supply od.
    check_cases<Tube>({
        {base + "}", written + "}"},
        {base + R"(, "bore_seal_zones": true})", written + R"(,"bore_seal_zones":true})"},
        {base + R"(, "bore_seal_zones": false})", written + "}"},
        {base + R"(, "bore_seal_zones": null})", "invalid type: null, expected a boolean"},
        {base + R"(, "winding": null, "supply": null, "stock": null})", written + "}"},
        {base + R"(, "stock": ""})",
         R"({"od":0.0540004,"wall":0.003175,"length":0.5,"material":"6061-T6","stock":"","winding":null,"supply":null})"},
        {base + R"(, "winding": )" + std::string(kWindingRequired) + ", \"supply\": " + std::string(kSupplyRequired) + "}",
         "ok"},
        {R"([0.028575, 0.003175, 0.3, "6061-T6"])",
         R"({"od":0.028575,"wall":0.003175,"length":0.3,"material":"6061-T6","stock":null,"winding":null,"supply":null})"},
        {R"([0.028575, 0.003175, 0.3, "6061-T6", null, null, null, true])", "ok"},
        {R"([0.028575, 0.003175, 0.3, "6061-T6", null, null, null, false, 1])",
         "invalid length 9, expected fewer elements in array", "trailing characters"},
        // Every member is read before the surplus is counted.
        {R"([0.028575, 0.003175, 0.3, "6061-T6", null, null, null, 1, 2])",
         "invalid type: integer `1`, expected a boolean"},
        {"[]", "invalid length 0, expected struct Tube with 8 elements"},
        {R"([0.028575, 0.003175, 0.3])", "invalid length 3, expected struct Tube with 8 elements"},
        {R"({"od": 0.05, "wall": 0.003, "material": "6061-T6"})", "missing field `length`"},
        {R"({"od": 0.05, "material": "6061-T6"})", "missing field `wall`"},
        {R"({"OD": 0.05, "wall": 0.003, "length": 0.5, "material": "6061-T6"})", "missing field `od`"},
        {R"({"od": "12", "wall": 0.003, "length": 0.5, "material": "6061-T6"})",
         "invalid type: string \"12\", expected f64"},
        {R"({"od": null, "wall": 0.003, "length": 0.5, "material": "6061-T6"})", "invalid type: null, expected f64"},
        {R"({"od": 0.05, "wall": 0.003, "length": 0.5, "material": 6061})",
         "invalid type: integer `6061`, expected a string"},
        {R"({"od": 0.05, "wall": 0.003, "length": 0.5, "material": "m", "stock": 5})",
         "invalid type: integer `5`, expected a string"},
        {R"({"od": 0.05, "wall": 0.003, "length": 0.5, "material": "m", "winding": []})",
         "invalid length 0, expected struct Winding with 9 elements"},
        {R"({"od": 0.05, "wall": 0.003, "length": 0.5, "material": "m", "supply": true})",
         "invalid type: boolean `true`, expected struct TubeSupply"},
        {"null", "invalid type: null, expected struct Tube"},
    });
}

TEST(DesignTubeSupply, Messages) {
    // The length in a message is the position of the first required member that is missing, not
    // the size of the array. stock at position 0 has a default, so [] gives "length 1". spec at
    // position 4 has one too, so four elements and five both give "length 5". Members with
    // defaults may be left out but not set to null, as supplier and eccentricity show.
    const std::string base(kSupplyRequired);
    check_cases<TubeSupply>({
        {base,
         R"({"stock":"","stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","spec":"","od_tol":0.000127,)"
         R"("wall_tol":0.000635,"eccentricity":0.0,"eccentricity_min":0.0,"supplier":"","part_number":"","url":"",)"
         R"("price":"","checked":"","special_order":false})"},
        {R"(["T-1", 0.0635, 0.00635, "drawn", "", 0.000127, 0.000635])",
         R"({"stock":"T-1","stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","spec":"","od_tol":0.000127,)"
         R"("wall_tol":0.000635,"eccentricity":0.0,"eccentricity_min":0.0,"supplier":"","part_number":"","url":"",)"
         R"("price":"","checked":"","special_order":false})"},
        {R"(["T-1", 0.0635, 0.00635, "drawn", "ASTM", 0.000127, 0.000635, 0.1, 0.000254, "s", "p", "u", "$", )"
         R"("2025-01-02", true])",
         "ok"},
        {R"(["T-1", 0.0635, 0.00635, "drawn"])", "invalid length 5, expected struct TubeSupply with 15 elements"},
        {R"(["T-1", 0.0635, 0.00635, "drawn", ""])", "invalid length 5, expected struct TubeSupply with 15 elements"},
        {R"(["T-1", 0.0635, 0.00635, "drawn", "", 0.000127])",
         "invalid length 6, expected struct TubeSupply with 15 elements"},
        {"[]", "invalid length 1, expected struct TubeSupply with 15 elements"},
        {R"(["T-1"])", "invalid length 1, expected struct TubeSupply with 15 elements"},
        {R"(["T-1", 0.0635, 0.00635, "drawn", "", 0.000127, 0.000635, 0, 0, "", "", "", "", "", false, 1])",
         "invalid length 16, expected fewer elements in array", "trailing characters"},
        {R"({"stock_od":0.0635,"stock_wall":0.00635,"od_tol":0.000127,"wall_tol":0.000635})", "missing field `process`"},
        {R"({"stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","od_tol":0.000127,"wall_tol":0.000635,)"
         R"("supplier":null})",
         "invalid type: null, expected a string"},
        {R"({"stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","od_tol":0.000127,"wall_tol":0.000635,)"
         R"("special_order":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"stock_od":0.0635,"stock_wall":0.00635,"process":"drawn","od_tol":0.000127,"wall_tol":0.000635,)"
         R"("eccentricity":null})",
         "invalid type: null, expected f64"},
    });
}

TEST(DesignWinding, Messages) {
    const std::string base(kWindingRequired);
    // Splitting the text around helical_layers lets a case put in the number's raw spelling. 2.0
    // and 2e0 are whole in value and still refused, because their spelling makes them floating
    // point. The upper end of the range is tested from both sides: 4294967295 is read and
    // 4294967296 is not.
    const std::string head = R"({"angle_deg":55,"helical_layers":)";
    const std::string tail = R"(,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,"tg_c":125})";
    check_cases<Winding>({
        // tg_c stays in degrees Celsius: 125 is written back as 125.0, not 398.15.
        {base,
         R"({"angle_deg":55.0,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,)"
         R"("tg_c":125.0,"resin":"","sealed":false,"auto":false})"},
        {R"([55, 2, 0.0005, 1, 0.0004, 125])", "ok"},
        {R"([55, 2, 0.0005, 1, 0.0004, 125, "west", true, true])",
         R"({"angle_deg":55.0,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,)"
         R"("tg_c":125.0,"resin":"west","sealed":true,"auto":true})"},
        {R"([55, 2, 0.0005, 1, 0.0004])", "invalid length 5, expected struct Winding with 9 elements"},
        {head + "2.0" + tail, "invalid type: floating point `2.0`, expected u32"},
        {head + "2e0" + tail, "invalid type: floating point `2.0`, expected u32"},
        {head + "-1" + tail, "invalid value: integer `-1`, expected u32"},
        {head + "4294967296" + tail, "invalid value: integer `4294967296`, expected u32"},
        {head + "4294967295" + tail, "ok"},
        {R"({"angle_deg":55,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1.5,"hoop_layer_t":0.0004,)"
         R"("tg_c":125})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"angle_deg":55,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004})",
         "missing field `tg_c`"},
        {R"({"angle_deg":55,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,)"
         R"("tg_c":125,"resin":null})",
         "invalid type: null, expected a string"},
        {R"({"angle_deg":55,"helical_layers":2,"helical_layer_t":0.0005,"hoop_layers":1,"hoop_layer_t":0.0004,)"
         R"("tg_c":125,"auto":null})",
         "invalid type: null, expected a boolean"},
    });
    // The value in memory is checked as well, since text that comes back unchanged could hide a
    // conversion made on reading and undone on writing.
    auto w = json::read<Winding>(*json::parse(base));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->tg_c, 125.0);
}

// ---------------------------------------------------------------- liner and insulation

TEST(DesignLiner, Messages) {
    const std::string base = R"({"material": "paper-phenolic", "thickness": 0.0015875)";
    // This text is already closed, unlike the tube's. An absent catalog is written as null, while
    // an absent epdm has no key at all, so a liner given with "epdm": null is written without it.
    const std::string written =
        R"({"material":"paper-phenolic","thickness":0.0015875,"clearance":0.0,"auto":false,"catalog":null})";
    // A failure inside the EPDM record comes out bare, with nothing to say which record it belongs
    // to: "missing field `material`" for {"schema": 1} is about the EPDM record, as the liner's
    // own material is there. In the array form epdm is the sixth element, and two elements are
    // enough for a liner.
    check_cases<Liner>({
        {base + "}", written},
        {base + R"(, "epdm": null})", written},
        {base + R"(, "catalog": null})", written},
        {base + R"(, "clearance": null})", "invalid type: null, expected f64"},
        {base + R"(, "auto": null})", "invalid type: null, expected a boolean"},
        {base + R"(, "catalog": 7})", "invalid type: integer `7`, expected a string"},
        {R"({"material": "paper-phenolic", "thickness": 2})",
         R"({"material":"paper-phenolic","thickness":2.0,"clearance":0.0,"auto":false,"catalog":null})"},
        // The EPDM records are read by their own reader, whose failure ends the liner's.
        {R"(["epdm", 0.002, 0, true, "LT-1", []])", "invalid length 1, expected struct EpdmLiner with 13 elements"},
        {base + R"(, "epdm": {"schema": 1}})", "missing field `material`"},
        {base + R"(, "epdm": 5})", "invalid type: integer `5`, expected struct EpdmLiner"},
        {base + R"(, "epdm": "epdm"})", "invalid type: string \"epdm\", expected struct EpdmLiner"},
        {R"(["paper", 0.0015875])",
         R"({"material":"paper","thickness":0.0015875,"clearance":0.0,"auto":false,"catalog":null})"},
        {R"(["paper", 0.0015875, 0.0001, false, null, null])", "ok"},
        {R"(["paper"])", "invalid length 1, expected struct Liner with 6 elements"},
        {"[]", "invalid length 0, expected struct Liner with 6 elements"},
        {R"(["paper", 0.0015875, 0.0001, false, null, null, 1])", "invalid length 7, expected fewer elements in array",
         "trailing characters"},
        {R"({"clearance": 0})", "missing field `material`"},
        {"null", "invalid type: null, expected struct Liner"},
    });
}

// Both members are required, so the array form takes exactly two elements. A third is counted as a
// surplus by the tree route, whereas the text route stops where it stands and speaks of trailing
// characters.
TEST(DesignInsulation, Messages) {
    check_cases<Insulation>({
        {R"({"material": "paper-phenolic", "thickness": 0.003})", R"({"material":"paper-phenolic","thickness":0.003})"},
        {R"(["cork", 0.003])", R"({"material":"cork","thickness":0.003})"},
        {R"({"material": "paper-phenolic"})", "missing field `thickness`"},
        {R"(["paper-phenolic"])", "invalid length 1, expected struct Insulation with 2 elements"},
        {"[]", "invalid length 0, expected struct Insulation with 2 elements"},
        {R"(["cork", 0.003, 1])", "invalid length 3, expected fewer elements in array", "trailing characters"},
        {R"({"material": "cork", "thickness": null})", "invalid type: null, expected f64"},
        {"1.5", "invalid type: floating point `1.5`, expected struct Insulation"},
    });
}

// ---------------------------------------------------------------- closure

constexpr std::string_view kRetention = R"({"style":"screws","size":"M5x0.8","count":6,"rows":1,"edge_factor":2.0})";
// The same screws as written: the tag first, then the members in declaration order, with auto,
// row_pitch_factor, head, shear_plane and engagement_factor filled from their defaults.
constexpr std::string_view kRetentionOut =
    R"({"style":"screws","auto":true,"size":"M5x0.8","count":6,"rows":1,"edge_factor":2.0,"row_pitch_factor":3.0,)"
    R"("head":"button","shear_plane":"threads","engagement_factor":1.5})";
constexpr std::string_view kSeal = R"({"count":1,"compound":"nitrile-70"})";
// The 70 is a fixed default and is not taken from the compound's name: the seal test reads
// "fkm-90" without a durometer and still gets 70.
constexpr std::string_view kSealOut = R"({"count":1,"compound":"nitrile-70","dash":null,"durometer":70})";

// The smallest closure text. more goes in just before the closing brace, so it must be empty or
// start with a comma. Doubled braces are fmt's way of writing a literal one. Nothing stops more
// from repeating a member already there, and one case uses this to make a text with a duplicate
// key.
std::string closure_text(std::string_view more = "") {
    return fmt::format(R"({{"material":"6061-T6","retention":{},"seal":{},"fit_clearance":3.81e-5{}}})", kRetention, kSeal,
                       more);
}
// The closure as written, with fit_clearance going in as 3.81e-5 and coming out as 0.0000381. tail
// stands for the five members after it as a block, so a caller that changes one of them has to
// spell out the other four as well.
std::string closure_out(std::string_view tail = R"("insulation":null,"length":null,"overlap":null,"thrust_ring":null,"well":null)") {
    return fmt::format(R"({{"material":"6061-T6","retention":{},"seal":{},"plate":null,"fit_clearance":0.0000381,{}}})",
                       kRetentionOut, kSealOut, tail);
}

TEST(DesignClosure, Messages) {
    const std::string r(kRetention), s(kSeal);
    // The array positions are material, retention, seal, plate, fit_clearance and then five
    // optional members. plate at position 3 may be absent, so three elements and four both report
    // length 4, and five make a full closure. Where fit_clearance is repeated, the parsed tree
    // holds the last value, null, and the complaint is about its type, while the text reader stops
    // at the repetition.
    check_cases<Closure>({
        {closure_text(), closure_out()},
        {closure_text(R"(,"plate":null,"length":null,"overlap":null,"insulation":null,"thrust_ring":null,"well":null)"),
         closure_out()},
        {closure_text(R"(,"insulation":{"material":"cork","thickness":0.003},"thrust_ring":{},"well":[0.0127,0.0127])"),
         closure_out(R"("insulation":{"material":"cork","thickness":0.003},"length":null,"overlap":null,)"
                     R"("thrust_ring":{"auto":true,"thickness":0.0,"lip":0.0},"well":{"d":0.0127,"depth":0.0127,"port":null})")},
        {"{}", "missing field `material`"},
        {R"({"material": "6061-T6"})", "missing field `retention`"},
        {R"({"material": "6061-T6", "retention": )" + r + "}", "missing field `seal`"},
        {R"({"material": "6061-T6", "retention": )" + r + R"(, "seal": )" + s + "}", "missing field `fit_clearance`"},
        // An explicit null retention is a value of the wrong kind, not an absent member.
        {R"({"material": "6061-T6", "retention": null, "seal": )" + s + R"(, "fit_clearance": 0})",
         "invalid type: null, expected internally tagged enum Retention"},
        {R"({"material": "6061-T6", "retention": "screws", "seal": )" + s + R"(, "fit_clearance": 0})",
         "invalid type: string \"screws\", expected internally tagged enum Retention"},
        {R"({"material": "6061-T6", "retention": )" + r + R"(, "seal": null, "fit_clearance": 0})",
         "invalid type: null, expected struct Seal"},
        {closure_text(R"(,"fit_clearance":null)"), "invalid type: null, expected f64",
         "duplicate field `fit_clearance`"},
        {R"({"material": 6061, "retention": )" + r + R"(, "seal": )" + s + R"(, "fit_clearance": 0})",
         "invalid type: integer `6061`, expected a string"},
        {closure_text(R"(,"insulation":{"material":"cork"})"), "missing field `thickness`"},
        {closure_text(R"(,"well":{"d":0.0127})"), "missing field `depth`"},
        {closure_text(R"(,"thrust_ring":{"lip":null})"), "invalid type: null, expected f64"},
        {R"(["6061-T6", )" + r + ", " + s + "]", "invalid length 4, expected struct Closure with 10 elements"},
        {R"(["6061-T6", )" + r + ", " + s + ", null]", "invalid length 4, expected struct Closure with 10 elements"},
        {R"(["6061-T6", )" + r + ", " + s + ", null, 3.81e-5]", closure_out()},
        {R"(["6061-T6", )" + r + ", " + s + ", 0.01, 3.81e-5, null, null, null, null, null]", "ok"},
        {R"(["6061-T6", )" + r + ", " + s + ", 0.01, 3.81e-5, null, null, null, null, null, 1]",
         "invalid length 11, expected fewer elements in array", "trailing characters"},
        {"[]", "invalid length 0, expected struct Closure with 10 elements"},
        {R"(["6061-T6"])", "invalid length 1, expected struct Closure with 10 elements"},
        {R"(["6061-T6", )" + r + "]", "invalid length 2, expected struct Closure with 10 elements"},
        {"true", "invalid type: boolean `true`, expected struct Closure"},
    });
}

TEST(DesignSeal, Messages) {
    // dash is a text, so "-228" is read and the number 228 is refused. dash may be null; durometer
    // may be left out but not set to null.
    check_cases<Seal>({
        {R"({"count": 1, "compound": "nitrile-70"})", std::string(kSealOut)},
        {R"({"count": 2, "compound": "fkm-90", "dash": "-228", "durometer": 90})",
         R"({"count":2,"compound":"fkm-90","dash":"-228","durometer":90})"},
        {R"([2, "fkm-90"])", R"({"count":2,"compound":"fkm-90","dash":null,"durometer":70})"},
        {"[2]", "invalid length 1, expected struct Seal with 4 elements"},
        {"[]", "invalid length 0, expected struct Seal with 4 elements"},
        {R"({"count": 1.5, "compound": "nitrile-70"})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"count": -1, "compound": "nitrile-70"})", "invalid value: integer `-1`, expected u32"},
        {R"({"compound": "nitrile-70"})", "missing field `count`"},
        {R"({"count": 1})", "missing field `compound`"},
        {R"({"count": 1, "compound": "nitrile-70", "durometer": null})", "invalid type: null, expected u32"},
        {R"({"count": 1, "compound": "nitrile-70", "dash": 228})", "invalid type: integer `228`, expected a string"},
    });
}

TEST(DesignWellAndThrustRing, Messages) {
    // port is the one member that may be null or absent. A null depth is refused as a value of the
    // wrong type, which is a different message from the one for a depth that is not there.
    check_cases<Well>({
        {R"({"d": 0.0127, "depth": 0.02, "port": 0.003})", R"({"d":0.0127,"depth":0.02,"port":0.003})"},
        {"[0.0127, 0.0127]", R"({"d":0.0127,"depth":0.0127,"port":null})"},
        {R"({"d": 0.0127})", "missing field `depth`"},
        {R"({"depth": 0.0127})", "missing field `d`"},
        {"[]", "invalid length 0, expected struct Well with 3 elements"},
        {"[0.0127]", "invalid length 1, expected struct Well with 3 elements"},
        {R"({"d": 0.0127, "depth": null})", "invalid type: null, expected f64"},
        {"[1, 2, null, 4]", "invalid length 4, expected fewer elements in array", "trailing characters"},
    });
    // The three members have defaults, so {} and [] both read as a complete ring with auto true,
    // while null is no ring. Inside a closure this keeps "thrust_ring": {}, a ring with default
    // values, apart from "thrust_ring": null, no ring at all.
    check_cases<ThrustRing>({
        {"{}", R"({"auto":true,"thickness":0.0,"lip":0.0})"},
        {"[]", R"({"auto":true,"thickness":0.0,"lip":0.0})"},
        {"[false, 0.003175, 0.003175]", R"({"auto":false,"thickness":0.003175,"lip":0.003175})"},
        {R"({"lip": null})", "invalid type: null, expected f64"},
        {R"({"auto": 1})", "invalid type: integer `1`, expected a boolean"},
        {"[true, 0, 0, 1]", "invalid length 4, expected fewer elements in array", "trailing characters"},
        {"[false]", R"({"auto":false,"thickness":0.0,"lip":0.0})"},
        {"null", "invalid type: null, expected struct ThrustRing"},
    });
}

// ---------------------------------------------------------------- retention

TEST(DesignRetention, Messages) {
    // The tag picks the style, and then the members of that style are read. Members of another
    // style are passed over, such as size beside a bonded or a thread retention. In the array form
    // the tag is the first element and is not counted in the lengths: ["screws", true, "M5x0.8"]
    // has length 2, and ["snap_ring"] reports 1 because auto at position 0 has a default. A
    // surplus element gets the same message by both routes here, unlike in the plain records.
    const std::string screws_out(kRetentionOut);
    // head takes a bare name or a map with a single key whose value carries nothing. Inside the
    // tagged retention that value may be {} as well as null, which proof_basis in the factors does
    // not allow. The routes also differ in the order of reading: with size and count both wrong
    // the tree reports count, the first in key order, and the text reports size, the first it
    // meets.
    check_cases<Retention>({
        {R"({"style": "screws", "size": "M5x0.8", "count": 6, "rows": 1, "edge_factor": 2.0})", screws_out},
        // The tag may stand anywhere among the members.
        {R"({"size": "M5x0.8", "count": 6, "rows": 1, "edge_factor": 2.0, "style": "screws"})", screws_out},
        {R"({"size": "M5x0.8", "count": 6, "style": "screws", "rows": 1, "edge_factor": 2.0})", screws_out},
        {R"({"style": "bonded", "adhesive": "ea9394", "length": 0.02, "bondline": 0.0002, "size": "M5x0.8"})",
         R"({"style":"bonded","auto":true,"adhesive":"ea9394","length":0.02,"bondline":0.0002})"},
        {R"({"style": "thread", "pitch": 0.0015875, "engagement": 0.0127, "size": "x"})",
         R"({"style":"thread","auto":true,"pitch":0.0015875,"engagement":0.0127,"separate":false,"major":null,)"
         R"("flange":null,"straight_knurl":false})"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.00635})",
         R"({"style":"snap_ring","auto":true,"ring":"HO-100","edge":0.00635,"groove":null,"washer":null,)"
         R"("washer_material":null})"},
        {R"({"style": "snap_ring", "ring": "", "edge": 0.00635, "groove": [0.0271, 0.0012], "washer": 0.001, )"
         R"("washer_material": "ss-304"})",
         R"({"style":"snap_ring","auto":true,"ring":"","edge":0.00635,"groove":[0.0271,0.0012],"washer":0.001,)"
         R"("washer_material":"ss-304"})"},
        {R"(["thread", false, 0.0015875, 0.0127])",
         R"({"style":"thread","auto":false,"pitch":0.0015875,"engagement":0.0127,"separate":false,"major":null,)"
         R"("flange":null,"straight_knurl":false})"},
        {R"(["screws", true, "M5x0.8", 6, 1, 3.0])",
         R"({"style":"screws","auto":true,"size":"M5x0.8","count":6,"rows":1,"edge_factor":3.0,"row_pitch_factor":3.0,)"
         R"("head":"button","shear_plane":"threads","engagement_factor":1.5})"},
        {R"(["screws", false, "1/8 pin", 8, 2, 2.5, 3.5, {"dowel_pin": {}}, "shank", 1.2])", "ok"},
        {R"(["screws", true, "M5x0.8"])", "invalid length 2, expected struct Screws with 9 elements"},
        {R"(["snap_ring"])", "invalid length 1, expected struct SnapRing with 6 elements"},
        {R"(["bonded", true])", "invalid length 1, expected struct Bonded with 4 elements"},
        {R"(["thread"])", "invalid length 1, expected struct Thread with 7 elements"},
        {R"(["bonded", true, "ea9394", 0.02, 0.0002, 1])", "invalid length 5, expected 4 elements in sequence"},
        {R"(["thread", true, 1, 1, false, null, null, false, 0])", "invalid length 8, expected 7 elements in sequence"},
        {R"({"size": "M5x0.8"})", "missing field `style`"},
        {"[]", "missing field `style`"},
        {R"({"style": "Screws"})", "unknown variant `Screws`, expected one of `screws`, `snap_ring`, `thread`, `bonded`"},
        {R"({"style": "snap-ring"})",
         "unknown variant `snap-ring`, expected one of `screws`, `snap_ring`, `thread`, `bonded`"},
        {R"({"style": 1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"style": null})", "invalid type: null, expected variant identifier"},
        {"[0]", "invalid type: integer `0`, expected variant identifier"},
        // The tag is judged before the members beside it.
        {R"({"count": 6.5, "style": "Screws"})",
         "unknown variant `Screws`, expected one of `screws`, `snap_ring`, `thread`, `bonded`"},
        {R"({"style": "screws", "size": "M5x0.8", "edge_factor": 2})", "missing field `count`"},
        {R"({"style": "bonded"})", "missing field `adhesive`"},
        {R"({"style": "snap_ring", "ring": "HO-100"})", "missing field `edge`"},
        {R"({"style": "thread", "engagement": 0.01})", "missing field `pitch`"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"socket_cap": null}})",
         "ok"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"socket_cap": {}}})",
         "ok"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {}})",
         "invalid value: map, expected map with a single key"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": null})",
         "invalid type: null, expected string or map"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"socket_cap": 1}})",
         "invalid type: integer `1`, expected unit"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"hex": 1}})",
         "unknown variant `hex`, expected one of `button`, `socket_cap`, `flat_countersunk`, `dowel_pin`"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"button": {}, "x": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": {"socket_cap": []}})",
         "invalid type: sequence, expected unit"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "head": "hex"})",
         "unknown variant `hex`, expected one of `button`, `socket_cap`, `flat_countersunk`, `dowel_pin`"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "shear_plane": "root"})",
         "unknown variant `root`, expected `threads` or `shank`"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "shear_plane": "thread"})",
         "unknown variant `thread`, expected `threads` or `shank`"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "shear_plane": 3})",
         "invalid type: integer `3`, expected string or map"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "engagement_factor": null})",
         "invalid type: null, expected f64"},
        {R"({"style": "screws", "size": "M5", "count": 6.0, "rows": 1, "edge_factor": 2})",
         "invalid type: floating point `6.0`, expected u32"},
        {R"({"style": "screws", "size": "M5", "count": -1, "rows": 1, "edge_factor": 2})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"style": "screws", "size": "M5", "count": 6, "rows": 1, "edge_factor": 2, "auto": null})",
         "invalid type: null, expected a boolean"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": [0.0271]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": []})",
         "invalid length 0, expected a tuple of size 2"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": [1, 2, 3]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": 0.04})",
         "invalid type: floating point `0.04`, expected a tuple of size 2"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": ["a", 1]})",
         "invalid type: string \"a\", expected f64"},
        {R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": null})", "ok"},
        // Beside the tag: from text the members in the order met, a repeat refused.
        {R"({"style": "screws", "size": 5, "count": "x", "rows": 1, "edge_factor": 2})",
         "invalid type: string \"x\", expected u32", "invalid type: integer `5`, expected a string"},
        {R"({"style": "bonded", "adhesive": "ea9394", "length": 0.01, "bondline": 0.0002, "length": 0.02})",
         R"({"style":"bonded","auto":true,"adhesive":"ea9394","length":0.02,"bondline":0.0002})",
         "duplicate field `length`"},
        {R"({"style": "bonded", "adhesive": "ea9394", "length": 0.02, "bondline": 0.0002, "style": "thread"})",
         "missing field `pitch`", "duplicate field `style`"},
        {"null", "invalid type: null, expected internally tagged enum Retention"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Retention"},
    });
    // Groove: diameter first, then width.
    auto r = json::read<Retention>(
        *json::parse(R"({"style": "snap_ring", "ring": "HO-100", "edge": 0.006, "groove": [0.0271, 0.0012]})"));
    ASSERT_TRUE(r);
    // The groove must be there before its elements are read below. std::get throws if the
    // retention holds another style.
    ASSERT_TRUE(std::get<SnapRing>(*r).groove.has_value());
    EXPECT_EQ((*std::get<SnapRing>(*r).groove)[0], 0.0271);
    EXPECT_EQ((*std::get<SnapRing>(*r).groove)[1], 0.0012);
}

// In the tree the tag is a key like the others and sorts behind length, whereas compact text puts
// it first. A reader therefore has to find the tag without relying on its place.
TEST(DesignRetention, TreeKeepsStyleInItsSortedPlace) {
    auto r = json::read<Retention>(*json::parse(R"({"style": "bonded", "adhesive": "ea9394", "length": 0.02, "bondline": 0.0002})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::write_compact(json::to_value(*r)),
              R"({"adhesive":"ea9394","auto":true,"bondline":0.0002,"length":0.02,"style":"bonded"})");
}

// ---------------------------------------------------------------- nozzle

constexpr std::string_view kNozzleRequired =
    R"({"throat_d":0.01,"exit_d":0.025,"outer_d":0.04,"length":0.05,"material":"graphite-iso"})";
// The members from integral to catalog have defaults and stand before throat_d. In the array form
// this puts six positions ahead of the first required one, which the lengths reported below depend
// on.
constexpr std::string_view kNozzleOut =
    R"({"integral":false,"conv_half_angle":45.0,"div_half_angle":15.0,"throat_land":0.0,"insert":null,"catalog":null,)"
    R"("throat_d":0.01,"exit_d":0.025,"outer_d":0.04,"length":0.05,"material":"graphite-iso","seal":true,)"
    R"("shoulder":null,"graphite":{"oring_min_edge_factor":1.0,"graphite_internal_fillet_radius":null,)"
    R"("carrier_fillet_clearance":null,"carrier_relief_radius":null}})";

TEST(DesignNozzle, Messages) {
    // Drops the closing brace so that cases can append members.
    const std::string base(kNozzleRequired.substr(0, kNozzleRequired.size() - 1));
    const std::string out(kNozzleOut);
    // The first six positions have defaults, so [false, 45] is reported as length 6, where
    // throat_d is missing, just like an array that really has six elements. Ten elements reach as
    // far as length and fail for want of a material. graphite may be left out or given as {},
    // which both yield the default fit, but null is refused; insert, catalog and shoulder do take
    // null.
    check_cases<Nozzle>({
        {base + "}", out},
        {base + R"(,"graphite":{},"insert":null,"catalog":null,"shoulder":null})", out},
        {base + R"(,"seal":false})",
         R"({"integral":false,"conv_half_angle":45.0,"div_half_angle":15.0,"throat_land":0.0,"insert":null,)"
         R"("catalog":null,"throat_d":0.01,"exit_d":0.025,"outer_d":0.04,"length":0.05,"material":"graphite-iso",)"
         R"("seal":false,"shoulder":null,"graphite":{"oring_min_edge_factor":1.0,)"
         R"("graphite_internal_fillet_radius":null,"carrier_fillet_clearance":null,"carrier_relief_radius":null}})"},
        {base + R"(,"conv_half_angle":30,"insert":{"material":"graphite-iso","outer_d":0.02,"length":0.015}})",
         R"({"integral":false,"conv_half_angle":30.0,"div_half_angle":15.0,"throat_land":0.0,)"
         R"("insert":{"material":"graphite-iso","outer_d":0.02,"length":0.015,"start":null},"catalog":null,)"
         R"("throat_d":0.01,"exit_d":0.025,"outer_d":0.04,"length":0.05,"material":"graphite-iso","seal":true,)"
         R"("shoulder":null,"graphite":{"oring_min_edge_factor":1.0,"graphite_internal_fillet_radius":null,)"
         R"("carrier_fillet_clearance":null,"carrier_relief_radius":null}})"},
        {base + R"(,"graphite":null})", "invalid type: null, expected struct GraphiteFit"},
        {base + R"(,"seal":null})", "invalid type: null, expected a boolean"},
        {base + R"(,"integral":null})", "invalid type: null, expected a boolean"},
        {base + R"(,"throat_land":null})", "invalid type: null, expected f64"},
        {base + R"(,"insert":{"material":"g","outer_d":0.02}})", "missing field `length`"},
        {R"({"throat_d":0.01,"outer_d":0.04,"length":0.05,"material":"graphite-iso"})", "missing field `exit_d`"},
        {R"({"material":"graphite-iso"})", "missing field `throat_d`"},
        {R"([false, 45, 15, 0, null, null, 0.01, 0.025, 0.04, 0.05, "graphite-iso"])", out},
        {R"([true, 40, 12, 0.002, ["g", 0.02, 0.015, 0.001], "N-1", 0.01, 0.025, 0.04, 0.05, "g", false, 0.01, [2]])",
         "ok"},
        {R"([false, 45, 15, 0, null, null])", "invalid length 6, expected struct Nozzle with 14 elements"},
        {R"([false, 45])", "invalid length 6, expected struct Nozzle with 14 elements"},
        {R"([false, 45, 15, 0, null, null, 0.01, 0.025, 0.04, 0.05])",
         "invalid length 10, expected struct Nozzle with 14 elements"},
        {R"([false, 45, 15, 0, null, null, 0.01, 0.025, 0.04, 0.05, "g", true, null, [], 1])",
         "invalid length 15, expected fewer elements in array", "trailing characters"},
        {"\"nozzle\"", "invalid type: string \"nozzle\", expected struct Nozzle"},
    });
}

TEST(DesignThroatInsertAndGraphiteFit, Messages) {
    // start is optional, so three elements make a full insert. When both material and length are
    // absent the message names material, the one declared first.
    check_cases<ThroatInsert>({
        {R"({"material":"graphite-iso","outer_d":0.02,"length":0.015})",
         R"({"material":"graphite-iso","outer_d":0.02,"length":0.015,"start":null})"},
        {R"(["g", 0.02, 0.015])", R"({"material":"g","outer_d":0.02,"length":0.015,"start":null})"},
        {R"(["g", 0.02, 0.015, 0.003])", R"({"material":"g","outer_d":0.02,"length":0.015,"start":0.003})"},
        {"[]", "invalid length 0, expected struct ThroatInsert with 4 elements"},
        {R"(["g", 0.02])", "invalid length 2, expected struct ThroatInsert with 4 elements"},
        {R"(["g", 0.02, 0.015, null, 1])", "invalid length 5, expected fewer elements in array", "trailing characters"},
        {R"({"material":"g","outer_d":0.02})", "missing field `length`"},
        {R"({"outer_d":0.02})", "missing field `material`"},
    });
    // The common result of an empty object, an empty array and an object that sets a radius to
    // null.
    const std::string defaults = R"({"oring_min_edge_factor":1.0,"graphite_internal_fillet_radius":null,)"
                                 R"("carrier_fillet_clearance":null,"carrier_relief_radius":null})";
    check_cases<GraphiteFit>({
        {"{}", defaults},
        {"[]", defaults},
        {"[1.5]", R"({"oring_min_edge_factor":1.5,"graphite_internal_fillet_radius":null,)"
                  R"("carrier_fillet_clearance":null,"carrier_relief_radius":null})"},
        {"[1, 0.0005, 0.0002, 0.0004]", "ok"},
        {R"({"oring_min_edge_factor": null})", "invalid type: null, expected f64"},
        {R"({"carrier_relief_radius": null})", defaults},
        {"[1, null, null, null, null]", "invalid length 5, expected fewer elements in array", "trailing characters"},
        // Only the three radii take null, in the array form too.
        {"[null]", "invalid type: null, expected f64"},
        {"null", "invalid type: null, expected struct GraphiteFit"},
    });
}

// ---------------------------------------------------------------- factors and loads

constexpr std::string_view kFactorsRequired = R"({"df_ultimate":2.0,"df_yield":1.5,"proof_factor":1.5,"exposure_h":0.5})";
// proof_basis and wall_temp_limit have defaults and stand before the required exposure_h. This
// order decides the lengths reported for short arrays in the test below.
constexpr std::string_view kFactorsOut =
    R"({"df_ultimate":2.0,"df_yield":1.5,"proof_factor":1.5,"proof_basis":"rated","wall_temp_limit":null,"exposure_h":0.5})";
// The eight required members. Several are given as integers although the members are floating
// point, so meop comes back as 5000000.0 and burn_time as 2.0 in the text below.
constexpr std::string_view kLoadsRequired =
    R"({"meop":5000000,"burn_time":2,"liner_exposure":0.5,"gas_t":1700,"gamma":1.2,"molar_mass":25,"mass_flux":100,)"
    R"("ambient_t":293.15})";
// Six members are filled from defaults: condensed_fraction as 0.0, rate_to, peak_thrust and
// thrust_pressure as null, and the two basis texts as empty strings.
constexpr std::string_view kLoadsOut =
    R"({"meop":5000000.0,"burn_time":2.0,"liner_exposure":0.5,"gas_t":1700.0,"gamma":1.2,"molar_mass":25.0,)"
    R"("mass_flux":100.0,"condensed_fraction":0.0,"ambient_t":293.15,"rate_to":null,"rate_to_basis":"",)"
    R"("peak_thrust":null,"thrust_pressure":null,"thrust_basis":""})";

TEST(DesignFactors, Messages) {
    const std::string base(kFactorsRequired.substr(0, kFactorsRequired.size() - 1));
    // Reached by two spellings: the map {"motor": null} in the object form and the bare name in
    // the array form. Both are written back as the bare name.
    const std::string motor_out =
        R"({"df_ultimate":2.0,"df_yield":1.5,"proof_factor":1.5,"proof_basis":"motor","wall_temp_limit":null,"exposure_h":0.5})";
    // Positions 3 and 4 have defaults and exposure_h at position 5 has none, so three elements are
    // already reported as length 5. In the array form the two defaulted places therefore have to
    // be filled to reach exposure_h, while the object form can leave them out. An empty map and a
    // map with two keys are refused alike, since the name has to come from a single key.
    check_cases<Factors>({
        {base + "}", std::string(kFactorsOut)},
        {base + R"(,"proof_basis":{"motor":null}})", motor_out},
        {base + R"(,"proof_basis":"motor","wall_temp_limit":423.15})",
         R"({"df_ultimate":2.0,"df_yield":1.5,"proof_factor":1.5,"proof_basis":"motor","wall_temp_limit":423.15,)"
         R"("exposure_h":0.5})"},
        {base + R"(,"proof_basis":{}})", "invalid value: map, expected map with a single key"},
        {base + R"(,"proof_basis":{"motor":null,"rated":null}})", "invalid value: map, expected map with a single key"},
        {base + R"(,"proof_basis":{"motor":1}})", "invalid type: integer `1`, expected unit"},
        // Outside a tagged union only null stands for "no value".
        {base + R"(,"proof_basis":{"motor":{}}})", "invalid type: map, expected unit"},
        {base + R"(,"proof_basis":"Motor"})", "unknown variant `Motor`, expected `rated` or `motor`"},
        {base + R"(,"proof_basis":null})", "invalid type: null, expected string or map"},
        {R"([2, 1.5, 1.5, "motor", null, 0.5])", motor_out},
        {"[2, 1.5, 1.5]", "invalid length 5, expected struct Factors with 6 elements"},
        {R"([2, 1.5, 1.5, "motor", null])", "invalid length 5, expected struct Factors with 6 elements"},
        {"[2]", "invalid length 1, expected struct Factors with 6 elements"},
        {"[]", "invalid length 0, expected struct Factors with 6 elements"},
        {R"([2, 1.5, 1.5, "motor", null, 0.5, 0])", "invalid length 7, expected fewer elements in array",
         "trailing characters"},
        {R"({"df_ultimate":2.0,"df_yield":1.5,"proof_factor":1.5})", "missing field `exposure_h`"},
        {R"({"df_yield":1.5,"exposure_h":0.5})", "missing field `df_ultimate`"},
    });
}

TEST(DesignLoads, Messages) {
    const std::string base(kLoadsRequired.substr(0, kLoadsRequired.size() - 1));
    // condensed_fraction at position 7 has a default and ambient_t at position 8 has none, so
    // seven elements and eight both report length 8, and nine make complete loads. The two basis
    // texts default to an empty string but refuse null: in the array of fourteen the null for
    // rate_to at position 9 passes, and the one at position 10 for rate_to_basis ends the reading.
    check_cases<Loads>({
        {base + "}", std::string(kLoadsOut)},
        {base + R"(,"rate_to":null,"rate_to_basis":"","peak_thrust":null,"thrust_pressure":null})",
         std::string(kLoadsOut)},
        {base + R"(,"rate_to":6e6,"rate_to_basis":"request","peak_thrust":900,"thrust_pressure":4e6,)"
                R"("thrust_basis":"typed in","condensed_fraction":0.3})",
         R"({"meop":5000000.0,"burn_time":2.0,"liner_exposure":0.5,"gas_t":1700.0,"gamma":1.2,"molar_mass":25.0,)"
         R"("mass_flux":100.0,"condensed_fraction":0.3,"ambient_t":293.15,"rate_to":6000000.0,)"
         R"("rate_to_basis":"request","peak_thrust":900.0,"thrust_pressure":4000000.0,"thrust_basis":"typed in"})"},
        {"[5000000, 2, 0.5, 1700, 1.2, 25, 100, 0, 293.15]", std::string(kLoadsOut)},
        {"[5000000, 2, 0.5, 1700, 1.2, 25, 100, 0]", "invalid length 8, expected struct Loads with 14 elements"},
        {"[5000000, 2, 0.5, 1700, 1.2, 25, 100]", "invalid length 8, expected struct Loads with 14 elements"},
        {"[5000000, 2, 0.5, 1700, 1.2, 25]", "invalid length 6, expected struct Loads with 14 elements"},
        {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, null, "", null, null, "", 1])",
         "invalid length 15, expected fewer elements in array", "trailing characters"},
        {base + R"(,"thrust_basis":null})", "invalid type: null, expected a string"},
        {base + R"(,"condensed_fraction":null})", "invalid type: null, expected f64"},
        {base + R"(,"rate_to":"6e6"})", "invalid type: string \"6e6\", expected f64"},
        {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, null, null, null, null, ""])", "invalid type: null, expected a string"},
        {R"({"meop":5e6,"burn_time":2,"liner_exposure":0.5,"gas_t":1700,"gamma":1.2,"molar_mass":25,"mass_flux":100})",
         "missing field `ambient_t`"},
        {R"({"gamma":1.2,"burn_time":2})", "missing field `meop`"},
    });
}

// ---------------------------------------------------------------- motor link and proofs

TEST(DesignMotorLink, Messages) {
    const std::string id = "gnd_0123456789abcdef01234567";
    // erosive and loads_utc are left out of the text when they hold nothing, unlike the tube's
    // optional members, which are written as null. A null read for either counts as nothing and is
    // gone on writing. In the array form they keep their places, so null has to stand in for
    // erosive when just loads_utc is given.
    check_cases<MotorLink>({
        {R"({"id":")" + id + R"(","revision":3})", R"({"id":")" + id + R"(","revision":3,"name":""})"},
        {R"({"id":")" + id + R"(","revision":3,"erosive":null,"loads_utc":null})",
         R"({"id":")" + id + R"(","revision":3,"name":""})"},
        {R"({"id":")" + id + R"(","revision":3,"name":"M1","erosive":"erosive","loads_utc":"2026-01-02T03:04:05"})",
         R"({"id":")" + id + R"(","revision":3,"name":"M1","erosive":"erosive","loads_utc":"2026-01-02T03:04:05"})"},
        // Present but empty is still present: it is written, so it reads back as given.
        {R"({"id":")" + id + R"(","revision":3,"erosive":""})", R"({"id":")" + id + R"(","revision":3,"name":"","erosive":""})"},
        {R"({"id":")" + id + R"("})", "missing field `revision`"},
        {"{}", "missing field `id`"},
        {R"({"id":")" + id + R"(","revision":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"id":")" + id + R"(","revision":null})", "invalid type: null, expected u32"},
        {R"({"id":")" + id + R"(","revision":3,"name":null})", "invalid type: null, expected a string"},
        {R"([")" + id + R"(", 3])", R"({"id":")" + id + R"(","revision":3,"name":""})"},
        {R"([")" + id + R"(", 3, "M1", null, "t"])", R"({"id":")" + id + R"(","revision":3,"name":"M1","loads_utc":"t"})"},
        {R"([")" + id + R"("])", "invalid length 1, expected struct MotorLink with 5 elements"},
        {"[]", "invalid length 0, expected struct MotorLink with 5 elements"},
        {R"([")" + id + R"(", 3, "M1", null, null, 6])", "invalid length 6, expected fewer elements in array",
         "trailing characters"},
        {"null", "invalid type: null, expected struct MotorLink"},
    });
}

TEST(DesignMotorLink, WrittenIntoTheTreeWithoutAbsentMembers) {
    // Built in memory instead of being read, with erosive none and loads_utc set, so the writer
    // alone is under test.
    MotorLink m{"gnd_0123456789abcdef01234567", 3, "", std::nullopt, "2026-01-02T03:04:05"};
    // The tree writer has to drop the absent key too, not just the compact text writer. Its keys
    // are sorted, which puts loads_utc ahead of name and revision.
    EXPECT_EQ(json::write_compact(json::to_value(m)),
              R"({"id":"gnd_0123456789abcdef01234567","loads_utc":"2026-01-02T03:04:05","name":"","revision":3})");
}

TEST(DesignProofRecord, Messages) {
    // Reading checks types, not meaning: "not a date" and a pressure of −1 are kept as given, so
    // code that needs a real date or a positive pressure has to check them after reading. A
    // negative revision is refused because the member is an unsigned integer.
    check_cases<ProofRecord>({
        {R"({"revision": 2, "date": "2026-11-05", "pressure": 2.0e6, "hold_s": 60, "passed": true})",
         R"({"revision":2,"date":"2026-11-05","pressure":2000000.0,"hold_s":60.0,"passed":true,"notes":""})"},
        {R"([2, "not a date", -1, 60, false, "leaked"])",
         R"({"revision":2,"date":"not a date","pressure":-1.0,"hold_s":60.0,"passed":false,"notes":"leaked"})"},
        {R"({"revision": 2, "date": "2026-11-05", "pressure": 2.0e6, "hold_s": 60})", "missing field `passed`"},
        {R"([2, "2026-11-05", 2.0e6, 60])", "invalid length 4, expected struct ProofRecord with 6 elements"},
        {R"([2, "2026-11-05", 2.0e6, 60, true, "", 1])", "invalid length 7, expected fewer elements in array",
         "trailing characters"},
        {R"({"revision": 2, "date": "d", "pressure": 1, "hold_s": 60, "passed": true, "notes": null})",
         "invalid type: null, expected a string"},
        {R"({"revision": -2, "date": "d", "pressure": 1, "hold_s": 60, "passed": true})",
         "invalid value: integer `-2`, expected u32"},
    });
}

// ---------------------------------------------------------------- reference case and corners

TEST(DesignMakerCaseAndCorners, Messages) {
    // None of the six members has a default, so an object has to name them all and an array has to
    // hold all six. Leaving out rated is an error and does not mean false.
    check_cases<MakerCase>({
        {R"({"maker": "Acme", "case": "38/360", "grain_od": 0.0318, "propellant_length": 0.3, "rated": true, )"
         R"("basis": "published drawing"})",
         R"({"maker":"Acme","case":"38/360","grain_od":0.0318,"propellant_length":0.3,"rated":true,)"
         R"("basis":"published drawing"})"},
        {R"(["Acme", "38/360", 0.0318, 0.3, false, "assumed wall"])", "ok"},
        {R"({"maker": "Acme", "case": "38/360", "grain_od": 0.0318, "propellant_length": 0.3, "basis": "b"})",
         "missing field `rated`"},
        {R"({"maker": "Acme", "case": "38/360", "grain_od": 0.0318, "propellant_length": 0.3, "rated": true})",
         "missing field `basis`"},
        {R"({"maker": "Acme", "case": "38/360", "grain_od": 0.0318, "propellant_length": 0.3, "rated": null, "basis": ""})",
         "invalid type: null, expected a boolean"},
        {R"(["Acme", "38/360", 0.0318, 0.3, false])", "invalid length 5, expected struct MakerCase with 6 elements"},
        {"{}", "missing field `maker`"},
    });
    // Both radii may be none, so {} and [] read as a record with nothing set. To give inside alone
    // in the array form, null has to hold groove's place, since [0.0002] sets groove.
    check_cases<Corners>({
        {"{}", R"({"groove":null,"inside":null})"},
        {"[]", R"({"groove":null,"inside":null})"},
        {R"({"inside": 0.0003})", R"({"groove":null,"inside":0.0003})"},
        {"[null, 0.0003]", R"({"groove":null,"inside":0.0003})"},
        {"[0.0002]", R"({"groove":0.0002,"inside":null})"},
        {"[0.0002, 0.0003, 0.0004]", "invalid length 3, expected fewer elements in array", "trailing characters"},
        {R"({"groove": "0.0002"})", "invalid type: string \"0.0002\", expected f64"},
        {"null", "invalid type: null, expected struct Corners"},
    });
}

// ---------------------------------------------------------------- grain column

TEST(DesignGrains, Messages) {
    // A section with nothing given: zeros, an empty kind, a start with its four dimensions at zero
    // and no end. start and end hold the same kind of record, but end may be null and start may
    // not.
    const std::string empty_section =
        R"({"length":0.0,"kind":"","count":0,"start":{"core_d":0.0,"tip_d":0.0,"width":0.0,"offset":0.0},"end":null})";
    // The sections are read one after another as records, so [{}, 7] fails on its second element,
    // and the message does not say which element it was. sections may be left out, which gives an
    // empty list, but null is refused.
    check_cases<GrainShape>({
        {R"({"od": 0.05, "length": 0.1})", R"({"od":0.05,"length":0.1,"sections":[]})"},
        {R"({"od": 0.05, "length": 0.1, "sections": [{}]})", R"({"od":0.05,"length":0.1,"sections":[)" + empty_section + "]}"},
        {"[0.05, 0.1]", R"({"od":0.05,"length":0.1,"sections":[]})"},
        {R"({"od": 0.05})", "missing field `length`"},
        {"[0.05]", "invalid length 1, expected struct GrainShape with 3 elements"},
        {"[]", "invalid length 0, expected struct GrainShape with 3 elements"},
        {R"({"od": 0.05, "length": 0.1, "sections": null})", "invalid type: null, expected a sequence"},
        {R"({"od": 0.05, "length": 0.1, "sections": [{}, 7]})", "invalid type: integer `7`, expected struct CoreSection"},
        {"[0.05, 0.1, [], 1]", "invalid length 4, expected fewer elements in array", "trailing characters"},
    });
    // Nested records may use the array form inside an array, and may be cut short there as well:
    // [0.01] sets core_d and leaves the other three dimensions at zero.
    check_cases<CoreSection>({
        {"{}", empty_section},
        {"[]", empty_section},
        {R"({"kind": "star", "count": 5, "start": {"core_d": 0.0127, "tip_d": 0.03}})",
         R"({"length":0.0,"kind":"star","count":5,"start":{"core_d":0.0127,"tip_d":0.03,"width":0.0,"offset":0.0},)"
         R"("end":null})"},
        // A shape the views do not know is kept as given.
        {R"([0.02, "wagon_wheel", 7, [0.01], [0.012, 0, 0, 0]])",
         R"({"length":0.02,"kind":"wagon_wheel","count":7,"start":{"core_d":0.01,"tip_d":0.0,"width":0.0,"offset":0.0},)"
         R"("end":{"core_d":0.012,"tip_d":0.0,"width":0.0,"offset":0.0}})"},
        {R"({"start": null})", "invalid type: null, expected struct CoreDims"},
        {R"({"end": null})", empty_section},
        {R"({"kind": null})", "invalid type: null, expected a string"},
        {R"({"count": 6.5})", "invalid type: floating point `6.5`, expected u32"},
        {R"([0, "", 0, {}, null, 1])", "invalid length 6, expected fewer elements in array", "trailing characters"},
    });
    // Four numbers that default to zero and are filled by position from the front, so a short
    // array sets the leading ones. A fifth element is a surplus.
    check_cases<CoreDims>({
        {"{}", R"({"core_d":0.0,"tip_d":0.0,"width":0.0,"offset":0.0})"},
        {"[0.0127]", R"({"core_d":0.0127,"tip_d":0.0,"width":0.0,"offset":0.0})"},
        {"[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array", "trailing characters"},
        {R"({"offset": null})", "invalid type: null, expected f64"},
    });
}

// ---------------------------------------------------------------- the design

// The design with only its required members.
json::Value minimal_design() {
    // Gets nine members, the ones a design cannot be read without. Both closures come from the
    // same text. The parse results are dereferenced unchecked, so the constants used here must
    // stay well-formed JSON.
    json::Object o;
    o["name"] = json::Value("Test case");
    o["tube"] = *json::parse(R"({"od":0.0540004,"wall":0.003175,"length":0.5,"material":"6061-T6"})");
    o["liner"] = *json::parse(R"({"material":"paper-phenolic","thickness":0.0015875})");
    o["forward"] = *json::parse(closure_text());
    o["aft"] = *json::parse(closure_text());
    o["nozzle"] = *json::parse(kNozzleRequired);
    o["factors"] = *json::parse(kFactorsRequired);
    o["loads"] = *json::parse(kLoadsRequired);
    o["screw_material"] = json::Value("alloy_steel");
    return json::Value(std::move(o));
}

// The minimal design with members replaced (given as JSON text) or removed (none).
std::string design_with(const std::vector<std::pair<std::string, std::optional<std::string>>>& edits) {
    // A fresh tree per call, so the edits of one case do not reach the next.
    json::Value v = minimal_design();
    for (const auto& [key, text] : edits) {
        // The replacement is parsed as JSON, so a text member needs quotes of its own:
        // R"("steel")" sets the text steel, "null" sets null and "7" sets a number. Assigning to a
        // key that is not there adds it, which is how unknown keys such as "Name" get into a case.
        if (text) v.as_object()[key] = *json::parse(*text);
        else v.as_object().erase(key);
    }
    // The tree is written with its keys sorted, so the text reader meets the members in the same
    // order as the tree reader. This is why cases with two errors below can expect one message for
    // both routes.
    return json::write_compact(v);
}

// The whole design as written from its nine required members, put together from the expected texts
// of the nested records, so a changed default there carries over to here. This string is built
// when the program starts, from constexpr views that are ready before that, so it does not depend
// on the order in which globals are set up.
const std::string kMinimalOut =
    R"({"name":"Test case","notes":"","id":null,"revision":null,"content_sha256":null,)"
    R"("tube":{"od":0.0540004,"wall":0.003175,"length":0.5,"material":"6061-T6","stock":null,"winding":null,"supply":null},)"
    R"("liner":{"material":"paper-phenolic","thickness":0.0015875,"clearance":0.0,"auto":false,"catalog":null},)"
    R"("forward":)" + closure_out() + R"(,"aft":)" + closure_out() + R"(,"nozzle":)" + std::string(kNozzleOut) +
    R"(,"factors":)" + std::string(kFactorsOut) + R"(,"loads":)" + std::string(kLoadsOut) +
    R"(,"screw_material":"alloy_steel","hardware":"imperial","proofs":[],"motor":null,"grains":[],"reference":null,)"
    R"("corners":{"groove":null,"inside":null}})";

TEST(DesignCase, Messages) {
    // Marks a member to be removed, which is different from the text "null": a removed liner would
    // be a missing field, while a null liner is a value of the wrong type.
    const auto none = std::nullopt;
    // Members that are present are read first, in key order, and the first bad one ends the
    // reading. Absent members are settled after that, in declaration order. So a bad aft is
    // reported ahead of a missing tube, and also ahead of a bad tube because aft sorts first. With
    // name and tube both missing it is name. With name missing and od null in the tube, the null
    // is what gets reported.
    check_cases<CaseDesign>({
        {design_with({}), kMinimalOut},
        {design_with({{"notes", R"("")"}, {"id", "null"}, {"revision", "null"}, {"content_sha256", "null"},
                      {"hardware", R"("imperial")"}, {"proofs", "[]"}, {"motor", "null"}, {"grains", "[]"},
                      {"reference", "null"}, {"corners", "{}"}}),
         kMinimalOut},
        {"{}", "missing field `name`"},
        {design_with({{"tube", none}, {"screw_material", none}}), "missing field `tube`"},
        {design_with({{"name", none}, {"tube", none}}), "missing field `name`"},
        {design_with({{"loads", none}, {"screw_material", none}}), "missing field `loads`"},
        {design_with({{"screw_material", none}}), "missing field `screw_material`"},
        // Members present are read before absent ones are settled, in key order.
        {design_with({{"tube", none}, {"aft", R"({"material":"6061-T6"})"}}), "missing field `retention`"},
        {design_with({{"tube", R"({"od":null})"}, {"aft", "[]"}}),
         "invalid length 0, expected struct Closure with 10 elements"},
        {design_with({{"name", none}, {"tube", R"({"od":null})"}}), "invalid type: null, expected f64"},
        // Failures deep inside pass through alone.
        {design_with({{"aft", R"({"material":"6061-T6","retention":{"style":"thread","pitch":1,"engagement":1},)"
                              R"("fit_clearance":0})"}}),
         "missing field `seal`"},
        {design_with({{"liner", "null"}}), "invalid type: null, expected struct Liner"},
        {design_with({{"tube", R"({"od":"12","wall":1,"length":1,"material":"m"})"}}),
         "invalid type: string \"12\", expected f64"},
        {design_with({{"screw_material", R"("stainless18_8")"}}), "ok"},
        {design_with({{"screw_material", R"({"stainless18_8":null})"}}), "ok"},
        {design_with({{"screw_material", R"({"stainless18_8":1})"}}), "invalid type: integer `1`, expected unit"},
        {design_with({{"screw_material", "{}"}}), "invalid value: map, expected map with a single key"},
        {design_with({{"screw_material", R"({"alloy_steel":null,"stainless18_8":null})"}}),
         "invalid value: map, expected map with a single key"},
        {design_with({{"screw_material", R"("steel")"}}),
         "unknown variant `steel`, expected `alloy_steel` or `stainless18_8`"},
        {design_with({{"screw_material", "0"}}), "invalid type: integer `0`, expected string or map"},
        {design_with({{"hardware", "null"}}), "invalid type: null, expected string or map"},
        {design_with({{"hardware", R"("Metric")"}}), "unknown variant `Metric`, expected `imperial` or `metric`"},
        {design_with({{"hardware", R"({"metric":null})"}}), "ok"},
        // The name is judged before the value beside it.
        {design_with({{"hardware", R"({"chrome":5})"}}), "unknown variant `chrome`, expected `imperial` or `metric`"},
        {design_with({{"hardware", "1"}}), "invalid type: integer `1`, expected string or map"},
        {design_with({{"screw_material", R"({"alloy_steel":{}})"}}), "invalid type: map, expected unit"},
        {design_with({{"revision", "3"}}), "ok"},
        {design_with({{"revision", "3.0"}}), "invalid type: floating point `3.0`, expected u32"},
        {design_with({{"revision", "-1"}}), "invalid value: integer `-1`, expected u32"},
        {design_with({{"revision", "4294967296"}}), "invalid value: integer `4294967296`, expected u32"},
        {design_with({{"revision", R"("3")"}}), "invalid type: string \"3\", expected u32"},
        {design_with({{"name", "null"}}), "invalid type: null, expected a string"},
        {design_with({{"notes", "null"}}), "invalid type: null, expected a string"},
        {design_with({{"id", "7"}}), "invalid type: integer `7`, expected a string"},
        {design_with({{"content_sha256", "false"}}), "invalid type: boolean `false`, expected a string"},
        {design_with({{"proofs", "{}"}}), "invalid type: map, expected a sequence"},
        {design_with({{"proofs", "null"}}), "invalid type: null, expected a sequence"},
        {design_with({{"proofs", R"([[3, "2026-11-05", 2.5e6, 60, true], null])"}}),
         "invalid type: null, expected struct ProofRecord"},
        {design_with({{"grains", "null"}}), "invalid type: null, expected a sequence"},
        {design_with({{"corners", "null"}}), "invalid type: null, expected struct Corners"},
        {design_with({{"motor", "{}"}}), "missing field `id`"},
        {design_with({{"motor", R"({"id":"gnd_0"})"}}), "missing field `revision`"},
        {design_with({{"motor", R"({"id":"gnd_0","revision":null})"}}), "invalid type: null, expected u32"},
        {design_with({{"reference", R"(["Acme", "38/360", 0.0318, 0.3, false])"}}),
         "invalid length 5, expected struct MakerCase with 6 elements"},
        // Keys in another case, or of the design file, are not members.
        {design_with({{"Name", R"("other")"}, {"version", "1"}}), "ok"},
        {design_with({{"name", none}, {"Name", R"("other")"}}), "missing field `name`"},
        {design_with({{"tube", none}, {"Tube", R"({"od":1})"}}), "missing field `tube`"},
        // A repeated key: the tree keeps the last, text reading refuses it.
        {R"({"name":"a",)" + design_with({}).substr(1), "ok", "duplicate field `name`"},
        {"null", "invalid type: null, expected struct CaseDesign"},
        {"\"design\"", "invalid type: string \"design\", expected struct CaseDesign"},
    });
}

TEST(DesignCase, MinimalDesignTakesTheDefaults) {
    // Reads from the tree alone and then looks at the members in memory, where the table above
    // compares texts.
    auto d = json::read<CaseDesign>(minimal_design());
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->notes, "");
    // The five members of the design that may be none. A single one that is set makes the whole
    // expression true and fails the test.
    EXPECT_FALSE(d->id || d->revision || d->content_sha256 || d->motor || d->reference);
    EXPECT_EQ(d->hardware, Hardware::imperial);
    EXPECT_TRUE(d->proofs.empty());
    EXPECT_TRUE(d->grains.empty());
    EXPECT_EQ(d->corners, Corners{});
    EXPECT_FALSE(d->corners.groove || d->corners.inside);
    EXPECT_EQ(d->forward.seal.durometer, 70u);
    EXPECT_TRUE(d->nozzle.seal);
    EXPECT_EQ(d->loads.meop, 5e6);

    // The design file's object: all 19 keys in byte order, the five none members null.
    const json::Value tree = json::to_value(*d);
    // Iteration gives the keys in their stored order, so the comparison below checks the order as
    // well as the set. content_sha256 stands before corners because "n" sorts before "r".
    std::vector<std::string> keys;
    for (const auto& [k, v] : tree.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"aft", "content_sha256", "corners", "factors", "forward", "grains",
                                              "hardware", "id", "liner", "loads", "motor", "name", "notes", "nozzle",
                                              "proofs", "reference", "revision", "screw_material", "tube"}));
    // In the design's tree a member that holds nothing keeps its key with a null value, in
    // contrast to the motor link, where such a key disappears. The result of find is dereferenced
    // directly, on the strength of the key list just compared.
    for (const char* k : {"id", "revision", "content_sha256", "motor", "reference"}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(tree.find(k)->is_null());
    }
}

// The array form: positions 1 to 4 and 13 to 18 have defaults.
TEST(DesignCase, ArrayFormByLength) {
    // Supplies the required members, so the array form and the object form describe the same
    // design.
    const json::Value full = minimal_design();
    // The nineteen members in declaration order and one surplus element at the end. The optional
    // places hold the very values a missing member would get, which is why lengths 13 to 19 can be
    // compared with the same expected text. A changed default has to be changed here as well.
    const json::Array all = {
        full.as_object().at("name"),    json::Value(""),          json::Value(),
        json::Value(),                  json::Value(),            full.as_object().at("tube"),
        full.as_object().at("liner"),   full.as_object().at("forward"), full.as_object().at("aft"),
        full.as_object().at("nozzle"),  full.as_object().at("factors"), full.as_object().at("loads"),
        full.as_object().at("screw_material"), json::Value("imperial"), json::Value(json::Array{}),
        json::Value(),                  json::Value(json::Array{}), json::Value(),
        *json::parse(R"({"groove":null,"inside":null})"), json::Value(1),
    };
    // Tries each prefix of the array, from no element to all twenty. The bound is inclusive
    // because the full length is the surplus case.
    for (std::size_t n = 0; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string text = json::write_compact(json::Value(json::Array(all.begin(), all.begin() + n)));
        auto tree = json::read<CaseDesign>(*json::parse(text));
        auto from_text = json::read_text<CaseDesign>(text);
        // screw_material at position 12 is the last required member, so 13 elements are the fewest
        // that make a design and 19 are the most.
        if (n >= 13 && n <= 19) {
            ASSERT_TRUE(tree) << tree.error();
            EXPECT_EQ(json::to_compact(*tree), kMinimalOut);
            ASSERT_TRUE(from_text) << from_text.error();
            EXPECT_TRUE(*from_text == *tree);
            continue;
        }
        std::string want;
        // The expected length is the position of the first required member not reached. name is at
        // 0 and tube at 5 with four defaulted members between them, so one to five elements report
        // 5. From 6 to 12 the next position is itself required, and the reported length is n.
        if (n == 0) want = "invalid length 0, expected struct CaseDesign with 19 elements";
        else if (n <= 5) want = "invalid length 5, expected struct CaseDesign with 19 elements";
        else if (n <= 12) want = fmt::format("invalid length {}, expected struct CaseDesign with 19 elements", n);
        else want = "invalid length 20, expected fewer elements in array";
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error(), want);
        ASSERT_FALSE(from_text);
        EXPECT_TRUE(from_text.error().starts_with(n == 20 ? "trailing characters at line 1" : want + " at line 1"))
            << from_text.error();
    }
}

TEST(DesignCase, AsCommandArgument) {
    // The arguments of a command arrive as one object, and read_argument picks the member by name,
    // so one object can serve calls for different record types.
    const auto args = *json::parse(R"({"design": {}, "link": null, "other": [], "bad": {"design": null}})");
    // The reader's own message is wrapped with the names of the argument and the command. The
    // inner part is the same as in the tables above and gives no line, because the arguments are
    // already a tree.
    EXPECT_EQ(json::read_argument<CaseDesign>(args, "design", "analyze_case").error(),
              "invalid args `design` for command `analyze_case`: missing field `name`");
    EXPECT_EQ(json::read_argument<CaseDesign>(*json::parse(R"({"design": []})"), "design", "save_case").error(),
              "invalid args `design` for command `save_case`: invalid length 0, expected struct CaseDesign with 19 elements");
    EXPECT_EQ(json::read_argument<CaseDesign>(*json::parse(R"({"design": null})"), "design", "fit_case").error(),
              "invalid args `design` for command `fit_case`: invalid type: null, expected struct CaseDesign");
    EXPECT_EQ(json::read_argument<MotorLink>(args, "link", "link_check").error(),
              "invalid args `link` for command `link_check`: invalid type: null, expected struct MotorLink");
    EXPECT_EQ(json::read_argument<MotorLink>(*json::parse(R"({"link": {"id": "gnd_0"}})"), "link", "link_check").error(),
              "invalid args `link` for command `link_check`: missing field `revision`");
}

// ---------------------------------------------------------------- round trips

TEST(DesignRoundTrip, EveryMemberSetBothWays) {
    // The number selects a variant of the filled design. With 0 the written text has screws and a
    // snap ring, and with 1 the aft end holds a thread, which the tests below rely on.
    for (std::size_t style = 0; style < 4; ++style) {
        SCOPED_TRACE(style);
        const CaseDesign d = full_design(style);

        // The design file: the sorted tree as pretty text, read back through the tree.
        const std::string pretty = json::write_pretty(json::to_value(d));
        auto from_file = json::read<CaseDesign>(*json::parse(pretty));
        ASSERT_TRUE(from_file) << from_file.error();
        EXPECT_TRUE(*from_file == d);
        // Besides keeping the record, the file form has to come out the same byte for byte when
        // written again, so saving a design that was just loaded does not change its text.
        EXPECT_EQ(json::write_pretty(json::to_value(*from_file)), pretty);

        // Answers: compact text in declaration order, read back from text and from the tree.
        const std::string compact = json::to_compact(d);
        auto from_text = json::read_text<CaseDesign>(compact);
        ASSERT_TRUE(from_text) << from_text.error();
        EXPECT_TRUE(*from_text == d);
        // Equal text after a second pass also catches what record equality lets through, such as
        // 0.0 and −0.0, which compare equal.
        EXPECT_EQ(json::to_compact(*from_text), compact);
        auto from_tree = json::read<CaseDesign>(*json::parse(compact));
        ASSERT_TRUE(from_tree) << from_tree.error();
        EXPECT_TRUE(*from_tree == d);

        // Each writer's text also reads through the other reader.
        auto pretty_as_text = json::read_text<CaseDesign>(pretty);
        // Sorted, indented text goes to the text reader here, while declaration-ordered text went
        // to the tree reader above. Together they show that neither reader needs the members in a
        // certain order.
        ASSERT_TRUE(pretty_as_text) << pretty_as_text.error();
        EXPECT_TRUE(*pretty_as_text == d);
    }
}

TEST(DesignRoundTrip, WrittenFormsKeepTheirOrders) {
    const CaseDesign d = full_design(0);
    // The fragments searched for below run across the ends of nested records, so they pin which
    // member follows which and not just that a member is present.
    const std::string compact = json::to_compact(d);
    // Declaration order in answers, the retention's tag first, the EPDM value last in the liner.
    EXPECT_TRUE(compact.starts_with(R"({"name":"Full \"case\"\n98 mm — Ø","notes":"tab\there, slash / and back\\slash",)"
                                    R"("id":"vsc_0123456789abcdef01234567","revision":4294967295,"content_sha256":")"));
    // The spelling of numbers is pinned too. 0.30000000000000004 is the double next above 0.3 and
    // has to keep the digits that tell the two apart, and a large length is written as 1e+16, with
    // the sign in its exponent.
    EXPECT_NE(compact.find(R"("tube":{"od":0.30000000000000004,"wall":0.003175,"length":1e+16,"material":"cf-wet",)"
                           R"("stock":"T-98","winding":{"angle_deg":54.7,"helical_layers":3,)"),
              std::string::npos);
    // bore_seal_zones is in the text because it is true here; the tube cases show that false
    // leaves it out. In the same way epdm follows catalog because there is a record to write. The
    // small clearance is spelled 1e-6, without a padded exponent.
    EXPECT_NE(compact.find(R"("special_order":true},"bore_seal_zones":true},"liner":{"material":"epdm-liner-a",)"
                           R"("thickness":0.002,"clearance":1e-6,"auto":true,"catalog":"LT-2","epdm":{"schema":7,)"),
              std::string::npos);
    // The closing brackets carry meaning: }]}} ends the measurement, the list, the EPDM record and
    // the liner, so the measurements are the last member of their record and that record is the
    // last of the liner. Two entries with the same test_id are both kept, and the one at x = 0.1
    // stays ahead of the one at 0.0, so the list is not sorted or merged.
    EXPECT_NE(compact.find(R"("measurements":[{"test_id":"QB-1","x":0.1,"zone":"aft_case_wall",)"
                           R"("pre":0.003,"post_virgin":0.0021,"post_char":0.0004,"t_exp":2.5},)"
                           R"({"test_id":"QB-1","x":0.0,"zone":"forward_closure","pre":0.003,"post_virgin":0.0029,)"
                           R"("post_char":0.0001,"t_exp":1.5}]}},"forward":)"),
              std::string::npos);
    // The tag stands first, and head and shear_plane are written as bare names. The defaults of a
    // screw retention are replaced by other values here, so a writer that fell back on them would
    // fail.
    EXPECT_NE(compact.find(R"("retention":{"style":"screws","auto":false,"size":"1/4 pin","count":12,"rows":2,)"
                           R"("edge_factor":2.5,"row_pitch_factor":3.25,"head":"dowel_pin","shear_plane":"shank",)"
                           R"("engagement_factor":1.75})"),
              std::string::npos);
    // A groove is written as a plain pair, diameter and then width, in the same form in which it
    // is read.
    EXPECT_NE(compact.find(R"("retention":{"style":"snap_ring","auto":false,"ring":"HO-375","edge":0.00635,)"
                           R"("groove":[0.0271,0.0012],"washer":0.0015,"washer_material":"ss-304"})"),
              std::string::npos);
    // This matches the end of the text, so corners is the last member and nothing follows it. A
    // grain without sections is written with an empty list and a section without an end with null,
    // so neither loses its key. The motor's two optional members are written because they are set.
    EXPECT_TRUE(compact.ends_with(R"("motor":{"id":"gnd_0123456789abcdef01234567","revision":7,"name":"M-98",)"
                                  R"("erosive":"erosive","loads_utc":"2026-01-02T03:04:05"},"grains":[)"
                                  R"({"od":0.0889,"length":0.15,"sections":[{"length":0.05,"kind":"star","count":6,)"
                                  R"("start":{"core_d":0.02,"tip_d":0.05,"width":0.004,"offset":0.0},)"
                                  R"("end":{"core_d":0.025,"tip_d":0.05,"width":0.004,"offset":0.0}},)"
                                  R"({"length":0.1,"kind":"round","count":0,"start":{"core_d":0.025,"tip_d":0.0,)"
                                  R"("width":0.0,"offset":0.0},"end":null}]},{"od":0.0889,"length":0.15,"sections":[]}],)"
                                  R"("reference":{"maker":"Acme","case":"98/4","grain_od":0.0889,"propellant_length":0.6,)"
                                  R"("rated":false,"basis":"catalog drawing; wall assumed"},)"
                                  R"("corners":{"groove":0.000127,"inside":0.000254}})"));

    // The design file: every object's keys in byte order, "style" among them.
    const std::string pretty = json::write_pretty(json::to_value(d));
    // The line breaks and spaces are part of the check: two spaces per level, which puts a
    // retention's members at six. auto is directly followed by count, with the tag no longer in
    // front.
    EXPECT_NE(pretty.find("\"retention\": {\n      \"auto\": false,\n      \"count\": 12,"), std::string::npos);
    // The brace right after style shows it to be the last key of the screws, where the compact
    // text has it first.
    EXPECT_NE(pretty.find("\"size\": \"1/4 pin\",\n      \"style\": \"screws\"\n    },"), std::string::npos);
    EXPECT_NE(pretty.find("\"supply\": {\n      \"checked\": \"2025-02-03\",\n      \"eccentricity\": 0.1,"),
              std::string::npos);
}

TEST(DesignRoundTrip, NonFiniteNumbersDoNotReadBack) {
    // Two numbers are spoiled below, one in a member that must have a value and one in a radius
    // that may be none. In key order corners comes before loads, so find_non_finite is expected to
    // name corners.inside although meop is set first.
    CaseDesign d = full_design(2);
    d.loads.meop = std::nan("");
    d.corners.inside = INFINITY;
    // JSON has no spelling for NaN or infinity, and the writer puts null in their place. What that
    // null means on reading depends on the member: a plain number refuses it and an optional one
    // takes it as no value.
    const std::string compact = json::to_compact(d);
    EXPECT_NE(compact.find(R"("loads":{"meop":null,)"), std::string::npos);
    EXPECT_NE(compact.find(R"("inside":null)"), std::string::npos);
    // The tree names the first of them, for a writer that must refuse it.
    EXPECT_EQ(json::find_non_finite(json::to_value(d)), "corners.inside");
    // In the design file a number member refuses the null that stands for the NaN.
    const auto file = [](const CaseDesign& x) { return *json::parse(json::write_pretty(json::to_value(x))); };
    // The reader gets past corners, where a null is acceptable, and stops at meop in loads.
    EXPECT_EQ(json::read<CaseDesign>(file(d)).error(), "invalid type: null, expected f64");
    // A radius that may be none reads the null back as none.
    d.loads.meop = 1;
    // With meop finite again the file can be read, and the infinite radius comes back as none.
    // Once written, it can no longer be told from a radius that was not given, so a search for
    // non-finite numbers has to come before writing.
    auto back = json::read<CaseDesign>(file(d));
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->corners.inside.has_value());
}

TEST(DesignRecord, CopiesCompareEqual) {
    // Variant 1 is needed because its aft retention is a thread; std::get below throws if the
    // variant holds another style.
    const CaseDesign a = full_design(1);
    CaseDesign b = a;
    EXPECT_EQ(a, b);
    // The fixture has to have straight_knurl true, or this line would change nothing and the
    // comparison after it would fail. The difference sits inside the variant, so equality has to
    // compare what the retention holds and not just its style.
    std::get<Thread>(b.aft.retention).straight_knurl = false;
    EXPECT_NE(a, b);
    // Restores b, so that the next difference is tested alone.
    b = a;
    // Changes one number deep in the copy. The EPDM record must belong to b alone: if the copies
    // shared it, a would change along with b and the two would still compare equal.
    b.liner.epdm->kn.value = 201;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vessora
