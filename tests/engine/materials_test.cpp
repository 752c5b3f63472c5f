/*
 * Checks the materials catalog from its JSON text to the values a strength check uses. The
 * built-in table is compared with figures written out here, and small library texts built by
 * helpers go through the same parser to fix its defaults, its messages and the way it derives
 * unverified notes. Later tests derate strengths for temperature and exposure, write records back
 * to JSON, sort keys into families and resolve the record for a given tube. The built-in table is
 * one shared object that the tests read by reference, so a test that wants to change a record
 * takes a copy first. Assertions on sizes and optionals come before the indexing or dereferencing
 * that relies on them.
 */
#include "engine/materials.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessora {
namespace {

::testing::AssertionResult Contains(const std::string& text, std::string_view part) {
    // The failure message carries both strings in full, so a mismatch in a long JSON text can be
    // read straight from the test log.
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not contain \"" << part << "\"";
}

::testing::AssertionResult Begins(const std::string& text, std::string_view start) {
    // Only the start has to match. This suits reader errors, whose column number at the end is
    // left open, and long records of which only the first members matter.
    if (text.starts_with(start)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not start with \"" << start << "\"";
}

// Pascals in one psi. Strengths in the catalog are held in pascals, so every expected imperial
// value below passes through this factor.
constexpr double psi = 6894.757293168;
// The thousand is multiplied in first and the psi factor second. Tests compare these products with
// stored doubles by exact equality, and another grouping could round differently in the last bit.
double ksi(double x) { return (x * 1000) * psi; }
double msi(double x) { return (x * 1000000) * psi; }

// Looks up a record that a test takes for granted. A missing key throws, which fails the test with
// the key's name instead of dereferencing a null pointer. The reference points into the shared
// table, so nothing is copied.
const Material& builtin(std::string_view key) {
    const Material* m = material_by_key(key);
    if (!m) throw std::runtime_error(std::string(key) + " missing");
    return *m;
}

// A materials text around the given material objects.
std::string library_text(std::string_view materials) {
    // Doubled braces come out as single literal ones, and the lone pair inside the brackets takes
    // the argument. Several objects may be passed as one comma-separated string, and an empty
    // argument gives a valid library with no materials.
    return fmt::format(R"({{"format":"t","version":1,"checked":"2026-01-01","materials":[{}]}})", materials);
}

// Runs one object through the whole library parser rather than the bare record reader, so steps
// that belong to the library, such as deriving the unverified list, are applied. The record is
// returned by value because the parsed library ends with this function.
Material read_one(std::string_view material) {
    auto lib = parse_material_library(library_text(material));
    if (!lib) throw std::runtime_error(lib.error());
    if (lib->size() != 1) throw std::runtime_error("expected one material");
    return lib->front();
}

// ------------------------------------------------------------------ the built-in text

TEST(BuiltInMaterials, ThirtyFourInTextOrder) {
    // clang-format off
    const std::vector<std::string> keys = {
        "6061-T6", "6061-T6511", "7075-T6", "7075-T73", "7050-T7451",
        "alloy-steel-dowel", "ss-dowel", "alloy-steel-a574", "alloy-steel-f835", "ss-18-8",
        "paper", "paper-phenolic", "linen-phenolic", "silica-phenolic", "epdm",
        "graphite", "graphite-atj", "graphite-iso", "glass-phenolic",
        "steel-1018", "steel-4130", "ss-304",
        "nitrile-70", "nitrile-90", "fkm-75", "fkm-90", "silicone-70", "epdm-70",
        "cf-wet", "gf-wet",
        "ea9394", "ea9430", "dp460", "dp420",
    };
    // clang-format on
    const auto& table = material_table();
    // Comparing the whole list of keys at once checks the count, the order and the absence of
    // extra or repeated entries.
    std::vector<std::string> got;
    for (const Material& m : table) got.push_back(m.key);
    EXPECT_EQ(got, keys);
    // Addresses are compared, not contents: a second call must hand back the same object, or the
    // pointers and references taken from lookups would not belong to one table.
    EXPECT_EQ(&material_table(), &table);  // built once, shared

    // The keys at which a run of one category starts. It is keyed by material and not by category
    // because metal occurs in two runs, one from 6061-T6 and another from steel-1018 after the
    // nozzle materials.
    const std::map<std::string, MaterialCategory> category_of_first = {
        {"6061-T6", MaterialCategory::metal},    {"alloy-steel-dowel", MaterialCategory::fastener},
        {"paper", MaterialCategory::liner},      {"graphite", MaterialCategory::nozzle},
        {"steel-1018", MaterialCategory::metal}, {"nitrile-70", MaterialCategory::seal},
        {"cf-wet", MaterialCategory::composite}, {"ea9394", MaterialCategory::adhesive},
    };
    // The initial value is never compared: the first record, 6061-T6, is in the map and sets the
    // category before the check below.
    MaterialCategory current{};
    for (const Material& m : table) {
        SCOPED_TRACE(m.key);
        // A key outside the map keeps the category of the run it stands in. 7075-T6 inherits metal
        // from 6061-T6, while steel-1018 switches from nozzle back to metal.
        if (auto it = category_of_first.find(m.key); it != category_of_first.end()) current = it->second;
        ASSERT_TRUE(m.category.has_value());
        EXPECT_EQ(*m.category, current);
        EXPECT_GE(m.sources.size(), 1u);
        EXPECT_LE(m.sources.size(), 6u);
        // Reasons for single values appear when a tube's material is resolved, as the
        // ResolveTubeMaterial tests show. A built-in record must start with none.
        EXPECT_TRUE(m.value_reasons.empty());
    }
    EXPECT_EQ(builtin("6061-T6511").elongation, 0.0);
}

// One expected record in two unit systems. A zero in a column means the record holds no such
// value, and it is still checked, since zero ksi converts to exactly 0.0.
struct MetalRow {
    std::string key;
    double ftu, fty, fsu, fbru, fbry, e_msi;  // ksi, Msi
    double ftu_mpa, fty_mpa, e_gpa;           // the same values as the metric table rounds them
};

// Strengths are whole ksi and moduli Msi to one decimal, stored as the
// double product with the psi factor; the metric column is an independent
// reading of the same values, to 0.1 MPa / 0.1 GPa.
TEST(BuiltInMaterials, StrengthsConvertFromKsiAndMsi) {
    EXPECT_EQ(builtin("6061-T6").ftu, 289579806.313056);  // 42 ksi as the text stores it
    const std::vector<MetalRow> rows = {
        {"6061-T6", 42, 35, 27, 88, 56, 9.9, 289.6, 241.3, 68.3},
        {"6061-T6511", 38, 35, 26, 82, 60, 9.9, 262.0, 241.3, 68.3},
        {"7075-T6", 81, 73, 43, 146, 113, 10.4, 558.5, 503.3, 71.7},
        {"7075-T73", 70, 60, 38, 133, 100, 10.4, 482.6, 413.7, 71.7},
        {"7050-T7451", 74, 64, 42, 140, 101, 10.3, 510.2, 441.3, 71.0},
        {"steel-1018", 64, 54, 38, 96, 81, 29.7, 441.3, 372.3, 204.8},
        {"steel-4130", 81, 52, 49, 122, 78, 29.7, 558.5, 358.5, 204.8},
        {"ss-304", 75, 30, 45, 112, 45, 28, 517.1, 206.8, 193.1},
        {"alloy-steel-dowel", 150, 135, 90, 0, 0, 0, 1034.2, 930.8, 0},
        {"ss-dowel", 85, 40, 51, 0, 0, 0, 586.1, 275.8, 0},
        {"alloy-steel-a574", 170, 153, 102, 0, 0, 0, 1172.1, 1054.9, 0},
        {"alloy-steel-f835", 145, 130, 87, 0, 0, 0, 999.7, 896.3, 0},
        {"ss-18-8", 70, 45, 42, 0, 0, 0, 482.6, 310.3, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        const Material& m = builtin(r.key);
        // Exact equality is intended for the ksi and Msi columns, because the stored number must
        // be the same double as the product formed here.
        EXPECT_EQ(m.ftu, ksi(r.ftu));
        EXPECT_EQ(m.fty, ksi(r.fty));
        EXPECT_EQ(m.fsu, ksi(r.fsu));
        EXPECT_EQ(m.fbru, ksi(r.fbru));
        EXPECT_EQ(m.fbry, ksi(r.fbry));
        EXPECT_EQ(m.e, msi(r.e_msi));
        // Half of the last printed digit, 0.1, is the most that rounding can move a value, and
        // 1e-9 absorbs floating-point noise. For 6061-T6, 42 ksi is 289.58 MPa against the printed
        // 289.6, a difference of about 0.02.
        EXPECT_NEAR(m.ftu / 1e6, r.ftu_mpa, 0.05 + 1e-9);
        EXPECT_NEAR(m.fty / 1e6, r.fty_mpa, 0.05 + 1e-9);
        EXPECT_NEAR(m.e / 1e9, r.e_gpa, 0.05 + 1e-9);
    }
    // Fasteners carry no bearing strengths, modulus, Poisson's ratio or elongation.
    const Material& screw = builtin("ss-18-8");
    EXPECT_EQ(screw.nu, 0.0);
    EXPECT_EQ(screw.elongation, 0.0);
    EXPECT_EQ(screw.density, 7900.0);
}

// These values are given in metric units in the catalog and must arrive as plain SI numbers. Where
// a member is optional, comparing it with a number also fails if it is empty, so no separate
// presence check is needed.
TEST(BuiltInMaterials, MetricGroupsInSi) {
    const Material& iso = builtin("graphite-iso");
    EXPECT_EQ(iso.ftu, 25e6);
    EXPECT_EQ(iso.fty, 24.75e6);
    EXPECT_EQ(iso.fbry, 61.875e6);
    EXPECT_EQ(iso.e, 10e9);
    EXPECT_EQ(iso.temp_limit_c, 2000.0);
    const Material& gp = builtin("glass-phenolic");
    EXPECT_EQ(gp.fty, 204.93e6);
    EXPECT_EQ(gp.fbry, 172.755e6);
    EXPECT_EQ(gp.k, 0.28);

    const Material& cf = builtin("cf-wet");
    ASSERT_TRUE(cf.lamina.has_value());
    EXPECT_EQ(cf.lamina->e1, 131e9);
    EXPECT_EQ(cf.lamina->e2, 7.98e9);
    EXPECT_EQ(cf.lamina->xt, 1978e6);
    EXPECT_EQ(cf.lamina->yt, 47.4e6);
    EXPECT_EQ(cf.lamina->knockdown, 0.75);
    EXPECT_EQ(cf.lamina->pin_bearing, 360e6);
    // A wound composite keeps its strengths in the lamina record, so the plain tensile strength
    // stays at zero. Code that reads ftu for such a material gets no strength from it.
    EXPECT_EQ(cf.ftu, 0.0);
    const Material& gf = builtin("gf-wet");
    ASSERT_TRUE(gf.lamina.has_value());
    EXPECT_EQ(gf.lamina->nu12, 0.278);
    EXPECT_EQ(gf.lamina->pin_bearing, 200e6);
    EXPECT_EQ(gf.lamina->knockdown, 0.75);

    const Material& ea = builtin("ea9394");
    // The temperatures and the shear strengths are two lists of equal length that belong together
    // by position: 22.7e6 goes with -55 and 28.9e6 with 24. An entry added to one needs its
    // partner in the other.
    EXPECT_EQ(ea.lap_shear_t_c, (std::vector<double>{-55, 24, 82, 121, 149, 177}));
    EXPECT_EQ(ea.lap_shear, (std::vector<double>{22.7e6, 28.9e6, 20.7e6, 15.8e6, 11e6, 8.3e6}));
    EXPECT_EQ(ea.shear_modulus, 1030e6);
    EXPECT_EQ(ea.tg_c, 68.0);
    EXPECT_EQ(ea.temp_limit_c, 40.0);
    const Material& ea30 = builtin("ea9430");
    // An empty optional says that no limit is given, which differs from a limit of 0 °C. The
    // adhesive above has both temperatures, this one has neither.
    EXPECT_EQ(ea30.temp_limit_c, std::nullopt);
    EXPECT_EQ(ea30.tg_c, std::nullopt);
    EXPECT_EQ(builtin("dp420").lap_shear, (std::vector<double>{31e6, 31e6, 8.7e6, 3.9e6}));

    const Material& paper = builtin("paper");
    EXPECT_EQ(paper.char_temp_c, 350.0);
    EXPECT_EQ(paper.char_rate, 0.0004);
    EXPECT_EQ(paper.temp_limit_c, std::nullopt);
    EXPECT_EQ(builtin("linen-phenolic").char_rate, 0.00015);
    EXPECT_EQ(builtin("epdm").char_temp_c, std::nullopt);
    EXPECT_EQ(builtin("fkm-90").temp_limit_c, 204.0);
}

// A record holds the strengths of its default form, and each entry in forms holds a full
// replacement set. A form is picked either by its process or, when below_wall is set, by the wall
// thickness of the tube.
TEST(BuiltInMaterials, ProductForms) {
    const Material& al = builtin("6061-T6");
    EXPECT_EQ(al.form, "drawn");
    ASSERT_EQ(al.forms.size(), 1u);
    const Form& ext = al.forms[0];
    EXPECT_EQ(ext.process, "extruded");
    EXPECT_EQ(ext.name, "extruded tube, ASTM B221 / B241, T6 and T6511");
    // Packing the five strengths into arrays makes one comparison of them, in the fixed order ftu,
    // fty, fsu, fbru, fbry.
    EXPECT_EQ((std::array{ext.ftu, ext.fty, ext.fsu, ext.fbru, ext.fbry}),
              (std::array{ksi(37), ksi(33), ksi(26), ksi(82), ksi(56)}));
    EXPECT_EQ(ext.below_wall, std::nullopt);
    // Names the members that lack a direct source, while the text below gives the reason.
    // Resolving an extruded tube joins the two into one reason for each named member.
    EXPECT_EQ(ext.unverified_values, (std::vector<std::string>{"fsu", "fbru", "fbry"}));
    EXPECT_EQ(ext.unverified,
              std::vector<std::string>{
                  "6061-T6 extruded tube shear and bearing (Fsu 26, Fbru 82, Fbry 56 ksi): no handbook table "
                  "covers extruded tube, so each is the lower of the extruded rod, bar and shape value "
                  "(MIL-HDBK-5J Table 3.6.2.0(g)) and the drawn tube value (Table 3.6.2.0(c1))"});

    struct Thin {
        std::string key;
        double ftu, fty, fsu, fbru, fbry;
    };
    // The 7050-T7451 row repeats the strengths of its main record, since its handbook table has
    // nothing thinner. The two 7075 rows have lower values for thin walls.
    for (const Thin& t : std::vector<Thin>{{"7075-T6", 78, 70, 41, 140, 108},
                                           {"7075-T73", 68, 58, 37, 129, 97},
                                           {"7050-T7451", 74, 64, 42, 140, 101}}) {
        SCOPED_TRACE(t.key);
        const Material& m = builtin(t.key);
        // No default form is named here, so the thin entry is not an alternative process: it takes
        // over on wall thickness alone.
        EXPECT_EQ(m.form, "");
        ASSERT_EQ(m.forms.size(), 1u);
        const Form& f = m.forms[0];
        EXPECT_EQ(f.process, "thin");
        EXPECT_EQ((std::array{f.ftu, f.fty, f.fsu, f.fbru, f.fbry}),
                  (std::array{ksi(t.ftu), ksi(t.fty), ksi(t.fsu), ksi(t.fbru), ksi(t.fbry)}));
        // The limit is 0.25 in, stored as 0.00635 m.
        EXPECT_EQ(f.below_wall, 0.25 * 0.0254);
        EXPECT_TRUE(f.unverified_values.empty());
    }
    const Form& band = builtin("7050-T7451").forms[0];
    EXPECT_EQ(band.basis, "none: the plate table starts at 0.250 in");
    EXPECT_EQ(band.unverified,
              std::vector<std::string>{"7050-T7451 under 0.250 in: MIL-HDBK-5J Table 3.7.4.0(b1) starts at 0.250 in, "
                                       "so a thinner wall has no handbook allowable; the 0.250 in values are used"});
    EXPECT_TRUE(builtin("7075-T6").forms[0].unverified.empty());
    EXPECT_TRUE(builtin("6061-T6511").forms.empty());
    EXPECT_EQ(builtin("6061-T6511").basis, "A (extruded rod, bar and shape, L)");
    EXPECT_EQ(builtin("steel-1018").basis, "typical");
    EXPECT_EQ(builtin("ss-304").basis, "ASTM A240 minimum");
    EXPECT_EQ(builtin("ss-dowel").basis, "");
}

TEST(BuiltInMaterials, DeratingTables) {
    // Materials whose derating source must carry the mark. The check in the loop works in both
    // directions, so a table that gains or loses the mark has to be entered here or taken out.
    const std::set<std::string> estimated = {"alloy-steel-dowel", "ss-dowel",   "alloy-steel-a574",
                                             "alloy-steel-f835",  "ss-18-8",    "glass-phenolic",
                                             "steel-1018",        "steel-4130", "ss-304"};
    for (const Material& m : material_table()) {
        SCOPED_TRACE(m.key);
        // Metals, fasteners and nozzle materials lose strength by a table. Liners, seals,
        // composites and adhesives must have no table at all.
        const bool derated = m.category == MaterialCategory::metal || m.category == MaterialCategory::fastener ||
                             m.category == MaterialCategory::nozzle;
        if (!derated) {
            EXPECT_TRUE(m.derate.empty());
            continue;
        }
        ASSERT_EQ(m.derate.size(), 1u);
        const Derate& d = m.derate[0];
        EXPECT_EQ(d.exposure_h, 0.5);
        // The tables begin at 24 °C, the room-temperature point, and every strength list must have
        // one percentage for each temperature.
        EXPECT_EQ(d.t_c.front(), 24.0);
        EXPECT_EQ(d.ftu_pct.size(), d.t_c.size());
        EXPECT_EQ(d.fty_pct.size(), d.t_c.size());
        // Comparing two booleans tests both ways: a fastener must have no modulus percentages, as
        // it has no modulus to scale, and every other derated material must have them.
        EXPECT_TRUE(d.e_pct.empty() == (m.category == MaterialCategory::fastener));
        if (!d.e_pct.empty()) {
            EXPECT_EQ(d.e_pct.size(), d.t_c.size());
        }
        // True on both sides or false on both sides passes. A marked source for an unlisted key
        // fails just as a listed key without the mark does.
        EXPECT_EQ(d.source.find("UNVERIFIED") != std::string::npos, estimated.contains(m.key));
    }
    EXPECT_EQ(builtin("6061-T6").derate, builtin("6061-T6511").derate);
    const Derate& t6 = builtin("7075-T6").derate[0];
    EXPECT_EQ(t6.t_c.back(), 315.0);
    EXPECT_EQ(t6.ftu_pct.back(), 11.4);
    const Derate& d7050 = builtin("7050-T7451").derate[0];
    const Derate& d73 = builtin("7075-T73").derate[0];
    // From index 7 on the tensile percentages must equal those of 7075-T73. Index 6 is the last
    // one before that shared tail, so its value is checked on its own.
    EXPECT_EQ(d7050.ftu_pct[6], 66.6);
    EXPECT_EQ(std::vector<double>(d7050.ftu_pct.begin() + 7, d7050.ftu_pct.end()),
              std::vector<double>(d73.ftu_pct.begin() + 7, d73.ftu_pct.end()));
    EXPECT_EQ(d7050.e_pct, d73.e_pct);
    EXPECT_EQ(builtin("graphite-atj").derate[0].fty_pct, (std::vector<double>{99, 99}));
    EXPECT_EQ(builtin("ss-304").derate[0].fty_pct, (std::vector<double>{100, 80, 72, 67}));
}

// The two marks stand only where the user is meant to see them.
TEST(BuiltInMaterials, MarksStandOnlyInTheirPlaces) {
    auto has = [](const std::string& s, std::string_view w) { return s.find(w) != std::string::npos; };
    // Counts the records that bear the placeholder mark. A key misspelt or removed would slip past
    // the comparison in the loop, but it would lower this count below four.
    int placeholders = 0;
    for (const Material& m : material_table()) {
        SCOPED_TRACE(m.key);
        // Pointers to the members avoid copying the strings, and printing the string on failure
        // shows which of them held the mark.
        for (const std::string* s : {&m.name, &m.basis, &m.temp_limit_basis, &m.char_basis, &m.form})
            EXPECT_FALSE(has(*s, "UNVERIFIED")) << *s;
        for (const Form& f : m.forms) {
            EXPECT_FALSE(has(f.basis, "UNVERIFIED") || has(f.name, "UNVERIFIED"));
            for (const auto& u : f.unverified) EXPECT_FALSE(has(u, "UNVERIFIED"));
        }
        if (m.lamina) {
            EXPECT_TRUE(has(m.lamina->pin_bearing_basis, "UNVERIFIED"));
        }
        const bool estimated_char =
            m.key == "paper" || m.key == "paper-phenolic" || m.key == "linen-phenolic" || m.key == "silica-phenolic";
        // The mark must open the text, not merely occur in it, and the comparison also fails if
        // any material outside the four carries it there.
        EXPECT_EQ(m.char_basis.starts_with("[PLACEHOLDER]"), estimated_char);
        for (const std::string* s : {&m.basis, &m.temp_limit_basis, &m.notes}) EXPECT_FALSE(has(*s, "[PLACEHOLDER]"));
        // The boolean adds 1 or 0.
        placeholders += estimated_char;
    }
    EXPECT_EQ(placeholders, 4);
}

// Where the built-in text says "UNVERIFIED" outside the derating sources: the
// sources' citations and `what`s, the notes, and the composites' pin bearing.
// Any other material has none of them.
TEST(BuiltInMaterials, UnverifiedStandsWhereListed) {
    // The defaults are the expectation for an unlisted material: no marked citation, no marked
    // `what` and no mark in the notes.
    struct Marks {
        int cites = 0, whats = 0;
        bool notes = false;
    };
    const std::map<std::string, Marks> listed = {
        {"alloy-steel-dowel", {1, 0, false}}, {"ss-dowel", {1, 0, false}},     {"alloy-steel-a574", {0, 0, true}},
        {"alloy-steel-f835", {1, 0, false}},  {"ss-18-8", {0, 0, true}},       {"paper-phenolic", {1, 0, false}},
        {"linen-phenolic", {1, 0, false}},    {"graphite", {1, 0, true}},      {"graphite-atj", {1, 0, true}},
        {"graphite-iso", {2, 0, true}},       {"glass-phenolic", {0, 0, true}}, {"steel-1018", {1, 0, false}},
        {"steel-4130", {1, 0, false}},        {"ss-304", {1, 0, false}},       {"cf-wet", {1, 0, false}},
        {"gf-wet", {1, 1, false}},            {"ea9430", {1, 0, false}},       {"dp460", {1, 0, false}},
        {"dp420", {1, 0, false}},
    };
    auto has = [](const std::string& s) { return s.find("UNVERIFIED") != std::string::npos; };
    for (const Material& m : material_table()) {
        SCOPED_TRACE(m.key);
        const auto it = listed.find(m.key);
        // A material missing from the map is not skipped. It is compared with the all-zero
        // default, so a new mark anywhere in the catalog fails until it is listed.
        const Marks want = it == listed.end() ? Marks{} : it->second;
        Marks got;
        for (const Source& s : m.sources) {
            // Each source that has the mark counts once, however often the word occurs in it.
            got.cites += has(s.cite);
            got.whats += has(s.what);
            EXPECT_FALSE(has(s.url));
        }
        got.notes = has(m.notes);
        EXPECT_EQ(got.cites, want.cites);
        EXPECT_EQ(got.whats, want.whats);
        EXPECT_EQ(got.notes, want.notes);
        if (m.lamina) {
            EXPECT_TRUE(has(m.lamina->pin_bearing_basis));
        }
    }
}

// Checks the lists derived from the built-in texts. Here the first sentence of the notes is marked
// and the second is not, so one entry results, with the material's name put in front.
TEST(BuiltInMaterials, UnverifiedLists) {
    EXPECT_EQ(builtin("ss-18-8").unverified,
              std::vector<std::string>{"18-8 stainless socket screw (ASTM F837): Yield 45 ksi is UNVERIFIED"});
    EXPECT_EQ(builtin("ss-18-8").notes,
              "Yield 45 ksi is UNVERIFIED. Stainless screws are about 40% as strong as alloy steel: expect more or "
              "larger screws.");

    const std::set<std::string> empty = {"6061-T6", "6061-T6511",      "7075-T6",     "7075-T73",   "7050-T7451",
                                         "paper",   "silica-phenolic", "epdm",        "nitrile-70", "nitrile-90",
                                         "fkm-75",  "fkm-90",          "silicone-70", "epdm-70",    "ea9394"};
    // A set silently drops repeated keys. The fixed size shows a key typed twice, which would
    // otherwise hide that another one is missing.
    ASSERT_EQ(empty.size(), 15u);
    std::set<std::string> got;
    for (const Material& m : material_table()) {
        if (m.unverified.empty()) got.insert(m.key);
    }
    // Set equality catches both a listed material that gained an entry and an unlisted one that
    // lost its last.
    EXPECT_EQ(got, empty);

    const auto& dowel = builtin("alloy-steel-dowel").unverified;
    ASSERT_EQ(dowel.size(), 1u);
    EXPECT_TRUE(Begins(dowel[0], "Hardened alloy steel dowel pin strength: UNVERIFIED"));
    // A note sentence: the name, ": " and the sentence without its full stop.
    const auto& a574 = builtin("alloy-steel-a574").unverified;
    ASSERT_EQ(a574.size(), 1u);
    EXPECT_TRUE(Begins(a574[0], "Alloy steel socket head cap screw (ASTM A574): "));
    EXPECT_NE(a574[0].back(), '.');
    // Source entries come before note entries.
    const auto& iso = builtin("graphite-iso").unverified;
    // Three entries follow from two marked citations and one marked sentence in the notes, which
    // is what the table of marks in the test above expects for this key.
    ASSERT_EQ(iso.size(), 3u);
    EXPECT_TRUE(Begins(iso[0], "Graphite, fine isostatic (POCO EDM-3 / AXF-5Q class) tensile"));
    EXPECT_TRUE(Begins(iso[2], "Graphite, fine isostatic (POCO EDM-3 / AXF-5Q class): "));
    // gf-wet's marked `what` and `cite` stand in one source: one entry.
    EXPECT_EQ(builtin("gf-wet").unverified.size(), 1u);
}

// ------------------------------------------------------------------ deriving the list

TEST(MaterialLibrary, DerivesUnverifiedFromSourcesAndNoteSentences) {
    // The material is named N, so the expected strings show the two layouts: a source gives the
    // name, a blank, its `what`, a colon and its citation, while a note sentence gives the name, a
    // colon and the sentence.
    struct Case {
        std::string name;
        std::string members;  // inside the material object, after key and name
        std::vector<std::string> want;
    };
    // A sentence ends at a full stop followed by a blank. So "Value 1.5.UNVERIFIED.next." stays
    // whole, and after "One." the second of two blanks remains at the head of the next sentence.
    // All full stops at the very end are dropped. The mark counts in capitals only, and a list
    // given in the text replaces the derived one entirely.
    const std::vector<Case> cases = {
        {"middle sentence",
         R"("notes":"First one. Second is UNVERIFIED here. Third one.")",
         {"N: Second is UNVERIFIED here"}},
        {"trailing full stops", R"("notes":"Fine. Ends UNVERIFIED...")", {"N: Ends UNVERIFIED"}},
        {"full stop without blank", R"("notes":"Value 1.5.UNVERIFIED.next.")", {"N: Value 1.5.UNVERIFIED.next"}},
        {"lower case", R"("notes":"This is unverified.","sources":[{"what":"unverified","cite":"c"}])", {}},
        {"word alone", R"("notes":"UNVERIFIED")", {"N: UNVERIFIED"}},
        {"what and cite",
         R"("sources":[{"what":"w UNVERIFIED","cite":"c UNVERIFIED"}])",
         {"N w UNVERIFIED: c UNVERIFIED"}},
        {"sources then notes",
         R"("notes":"A UNVERIFIED. B. C UNVERIFIED.","sources":[{"what":"s1","cite":"ok"},{"what":"s2","cite":"x UNVERIFIED y","url":"u"}])",
         {"N s2: x UNVERIFIED y", "N: A UNVERIFIED", "N: C UNVERIFIED"}},
        {"given list kept", R"("notes":"UNVERIFIED note.","unverified":["kept as given"])", {"kept as given"}},
        {"two blanks", R"("notes":"One.  UNVERIFIED two.")", {"N:  UNVERIFIED two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is left open so that the members of a case can follow the name, with the
        // comma added only when there are any.
        std::string obj = R"({"key":"k","name":"N")";
        if (!c.members.empty()) obj += "," + c.members;
        obj += "}";
        EXPECT_EQ(read_one(obj).unverified, c.want);
    }
    // A form's list is only what the text gives.
    const Material m = read_one(
        R"({"key":"k","name":"N","forms":[{"process":"p","name":"f","ftu":1,"fty":1,"fsu":1,"fbru":1,"fbry":1,"basis":"UNVERIFIED","sources":[{"what":"UNVERIFIED","cite":"c"}]}]})");
    // The mark in a form's basis or sources is neither collected for the form nor passed up to the
    // material.
    EXPECT_TRUE(m.forms[0].unverified.empty());
    EXPECT_EQ(m.unverified, std::vector<std::string>{});
}

// ------------------------------------------------------------------ reading rules

TEST(MaterialLibrary, ReadsDefaultsAndBothForms) {
    const Material bare = *json::read_text<Material>(R"({"key":"k","name":"n"})");
    EXPECT_EQ(bare.category, std::nullopt);
    EXPECT_EQ(bare.ftu, 0.0);
    EXPECT_EQ(bare.temp_limit_c, std::nullopt);
    EXPECT_EQ(bare.lamina, std::nullopt);
    EXPECT_TRUE(bare.basis.empty() && bare.derate.empty() && bare.sources.empty() && bare.value_reasons.empty());
    // Comparing against a record with only key and name set covers every remaining member's
    // default, including those not looked at one by one above.
    EXPECT_EQ(bare, (Material{.key = "k", .name = "n"}));

    struct Same {
        std::string text;
        Material want;
    };
    Material metal_1000{.key = "k", .name = "n", .category = MaterialCategory::metal, .ftu = 1000};
    // Different spellings of the same record. In an array the members after the category may be
    // left off, an enumerator may also be written as an object with a null value, and unknown
    // members are skipped however deeply they nest.
    const std::vector<Same> same = {
        {R"(["k","n",null])", bare},
        {R"(["k","n","metal",1000])", metal_1000},
        {R"({"name":"n","category":{"metal":null},"ftu":1000,"key":"k"})", metal_1000},
        {R"({"key":"k","name":"n","category":null,"temp_limit_c":null})", bare},
        {R"({"key":"k","name":"n","unknown":{"deep":[1,{"x":null}]},"also":"skipped"})", bare},
    };
    for (const Same& s : same) {
        SCOPED_TRACE(s.text);
        auto got = json::read_text<Material>(s.text);
        // The error text is evaluated only when the assertion fails, so asking for it here is fine
        // on success.
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, s.want);
    }

    // The object and array forms are mixed in one list. The second derating entry stops after its
    // fourth element and the form after its eighth, and the members that follow take their
    // defaults.
    const Material m = read_one(R"({"key":"k","name":"n",
        "derate":[{"exposure_h":1,"t_c":[24],"ftu_pct":[100],"fty_pct":[100]}, [2,[24],[90],[80]]],
        "lamina":{"e1":1,"e2":2,"g12":3,"nu12":0.3,"xt":4,"xc":5,"yt":6,"yc":7,"s12":8,"knockdown":0.75,"pin_bearing":9},
        "forms":[["p","f",1,2,3,4,5,"b"]],
        "value_reasons":[["ftu","why"]]})");
    ASSERT_EQ(m.derate.size(), 2u);
    EXPECT_TRUE(m.derate[0].e_pct.empty());
    EXPECT_EQ(m.derate[0].source, "");
    EXPECT_EQ(m.derate[1].fty_pct, std::vector<double>{80});
    ASSERT_TRUE(m.lamina.has_value());
    EXPECT_EQ(m.lamina->pin_bearing, 9.0);
    EXPECT_EQ(m.lamina->pin_bearing_basis, "");
    ASSERT_EQ(m.forms.size(), 1u);
    EXPECT_EQ(m.forms[0].below_wall, std::nullopt);
    EXPECT_EQ(m.forms[0].basis, "b");
    EXPECT_EQ(m.value_reasons, (std::vector<std::array<std::string, 2>>{{"ftu", "why"}}));
}

// The wording of the messages is part of the contract: each is compared as a prefix up to the line
// number. The column that follows is left open.
TEST(MaterialLibrary, RefusesWithTheReaderMessages) {
    struct Case {
        std::string text;  // one material
        std::string message;
    };
    // Leaves out one member in the middle and keeps the later ones, so the reader has to notice
    // the gap and not just a short object.
    const std::string lamina_but_s12 =
        R"("e1":1,"e2":2,"g12":3,"nu12":0.3,"xt":4,"xc":5,"yt":6,"yc":7,"knockdown":0.75,"pin_bearing":9)";
    // When several members are missing, the first in declaration order is named: an empty object
    // reports `key`, and a lamina with only two later members reports `e1`. Null is refused for a
    // plain number although an optional accepts it. A pair with a third element fails as trailing
    // characters and not as a wrong length, because reading stops after the second.
    const std::vector<Case> cases = {
        {R"(["k","n"])", "invalid length 2, expected struct Material with 33 elements"},
        {R"({"name":"n"})", "missing field `key`"},
        {R"({})", "missing field `key`"},
        {R"({"key":"k"})", "missing field `name`"},
        {R"({"key":"k","name":"n","key":"j"})", "duplicate field `key`"},
        {R"({"key":"k","name":"n","category":"Metal"})",
         "unknown variant `Metal`, expected one of `metal`, `fastener`, `liner`, `nozzle`, `seal`, `composite`, "
         "`adhesive`"},
        {R"({"key":"k","name":"n","ftu":null})", "invalid type: null, expected f64"},
        {R"({"key":"k","name":"n","ftu":"1"})", "invalid type: string \"1\", expected f64"},
        {R"("k")", "invalid type: string \"k\", expected struct Material"},
        {R"({"key":"k","name":"n","derate":[{"exposure_h":1,"t_c":[],"ftu_pct":[]}]})", "missing field `fty_pct`"},
        {R"({"key":"k","name":"n","derate":[[1,[],[]]]})", "invalid length 3, expected struct Derate with 6 elements"},
        {R"({"key":"k","name":"n","derate":[{}]})", "missing field `exposure_h`"},
        {R"({"key":"k","name":"n","lamina":{)" + lamina_but_s12 + "}}", "missing field `s12`"},
        {R"({"key":"k","name":"n","lamina":{"pin_bearing":1,"xt":2}})", "missing field `e1`"},
        {R"({"key":"k","name":"n","lamina":[1,2,3,4,5,6,7,8,9,10]})",
         "invalid length 10, expected struct Lamina with 12 elements"},
        {R"({"key":"k","name":"n","lamina":"x"})", "invalid type: string \"x\", expected struct Lamina"},
        {R"({"key":"k","name":"n","forms":[{"process":"p","name":"f","ftu":1,"fty":1,"fsu":1,"fbru":1,"fbry":1}]})",
         "missing field `basis`"},
        {R"({"key":"k","name":"n","forms":[["p","f",1,2,3,4,5]]})",
         "invalid length 7, expected struct Form with 12 elements"},
        {R"({"key":"k","name":"n","sources":[{"what":"w"}]})", "missing field `cite`"},
        {R"({"key":"k","name":"n","value_reasons":[["ftu"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"key":"k","name":"n","value_reasons":[["a","b","c"]]})", "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parse_material_library(library_text(c.text));
        // The error may be read only from a failed result, so this has to end the test if parsing
        // succeeded.
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(Begins(got.error(), c.message + " at line 1 column "));
    }
    // The header's members are all required, and its array form has four.
    EXPECT_TRUE(Begins(parse_material_library(R"({"format":"f","version":1,"materials":[]})").error(),
                       "missing field `checked`"));
    // Unlike a material, the header has no members with defaults, so an array one element short is
    // refused.
    EXPECT_TRUE(Begins(parse_material_library(R"(["f",1,"d"])").error(),
                       "invalid length 3, expected struct MaterialFile with 4 elements"));
    // After the closing brace only white space may follow. Any other character is an error even
    // though the library itself was read completely.
    EXPECT_TRUE(Begins(parse_material_library(library_text("") + " x").error(), "trailing characters"));
    EXPECT_TRUE(parse_material_library(library_text("") + " \n\t\r\n").has_value());
    // The array form lists all 33 members in declaration order; one more
    // element stops at the surplus one.
    const std::string all33 = R"(["k","n","seal",1,2,3,4,5,6,0.3,0.1,7,8,9,"b",10,"tb",11,12,13,"cb",null,)"
                              R"([14],[15],16,17,[],"no",[],"f",[],["u"],[["v","r"]])";
    // The text is kept without its closing bracket so that the same 33 elements serve here and,
    // with one more added, in the surplus case below.
    auto whole = json::read_text<Material>(all33 + "]");
    ASSERT_TRUE(whole.has_value()) << whole.error();
    // The numbers in the text differ from each other, so two members read in the wrong order would
    // show up here. A member added to the record must be added to the text and to this list at the
    // same position.
    EXPECT_EQ(*whole, (Material{.key = "k",
                                .name = "n",
                                .category = MaterialCategory::seal,
                                .ftu = 1,
                                .fty = 2,
                                .fsu = 3,
                                .fbru = 4,
                                .fbry = 5,
                                .e = 6,
                                .nu = 0.3,
                                .elongation = 0.1,
                                .density = 7,
                                .k = 8,
                                .cp = 9,
                                .basis = "b",
                                .temp_limit_c = 10,
                                .temp_limit_basis = "tb",
                                .permanent_loss_c = 11,
                                .char_temp_c = 12,
                                .char_rate = 13,
                                .char_basis = "cb",
                                .lamina = std::nullopt,
                                .lap_shear_t_c = {14},
                                .lap_shear = {15},
                                .shear_modulus = 16,
                                .tg_c = 17,
                                .derate = {},
                                .notes = "no",
                                .sources = {},
                                .form = "f",
                                .forms = {},
                                .unverified = {"u"},
                                .value_reasons = {{"v", "r"}}}));
    EXPECT_TRUE(Begins(json::read_text<Material>(all33 + ",0]").error(), "trailing characters at line 1 column "));
}

// ------------------------------------------------------------------ lookups

TEST(MaterialLibrary, LookupByKey) {
    const auto& table = material_table();
    // Lookups give the address of the table's own entry, not a copy. The match is exact: case
    // counts and blanks are not trimmed.
    EXPECT_EQ(material_by_key("6061-T6"), &table.front());
    EXPECT_EQ(material_by_key("dp420"), &table.back());
    EXPECT_EQ(material_by_key("6061-t6"), nullptr);
    EXPECT_EQ(material_by_key(" 6061-T6"), nullptr);

    auto found = find_material("6061-T6");
    ASSERT_TRUE(found.has_value());
    // The result wraps a reference, and its address must be that of the table entry.
    EXPECT_EQ(&found->get(), &table.front());
    // The key goes into the sentence exactly as given. An empty key leaves the sentence starting
    // with a blank, and a key with a trailing blank gives two in a row.
    struct Miss {
        std::string key, sentence;
    };
    for (const Miss& m : std::vector<Miss>{{"6061-t6", "6061-t6 is not in the materials catalog."},
                                           {"", " is not in the materials catalog."},
                                           {"6061-T6 ", "6061-T6  is not in the materials catalog."}}) {
        SCOPED_TRACE(m.key);
        auto r = find_material(m.key);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), m.sentence);
    }
}

// ------------------------------------------------------------------ allowables

struct AtCase {
    // One expectation at one temperature. The factors are fractions of the room-temperature value,
    // and `past` is the table's last temperature if the request lies beyond it, otherwise empty.
    std::string key;
    double celsius;
    double ftu_factor, fty_factor, e_fraction;
    std::optional<double> past;
    bool unverified;
};

TEST(Allowables, DeratingOfTheBuiltInTables) {
    // Between two points the percentage is interpolated linearly. The A574 screw falls 5 points in
    // tensile and 7 in yield strength over the 176 °C from 24 to 200, so at 25 °C it has lost
    // 0.05/176 and 0.07/176. Below the first point nothing is lost; beyond the last, the last
    // value holds. The unverified flag is raised only once the marked table is used above room
    // temperature, so 24 °C leaves it off.
    const std::vector<AtCase> cases = {
        {"6061-T6", 150, 0.805, 0.829, 0.958, std::nullopt, false},
        {"6061-T6", 160, 0.7782, 0.807, 0.9488, std::nullopt, false},
        {"6061-T6", 20, 1, 1, 1, std::nullopt, false},
        {"6061-T6", 24, 1, 1, 1, std::nullopt, false},
        {"6061-T6", 370.4, 0.1, 0.08, 0.703, std::nullopt, false},
        {"6061-T6", 371, 0.1, 0.08, 0.703, 370.0, false},
        {"7075-T6", 400, 0.114, 0.124, 0.509, 315.0, false},
        {"graphite", 1500, 1, 0.99, 1, 1000.0, false},
        {"alloy-steel-a574", 24, 1, 1, 1, std::nullopt, false},
        {"alloy-steel-a574", 25, 1 - 0.05 / 176, 1 - 0.07 / 176, 1, std::nullopt, true},
        {"alloy-steel-a574", 250, 0.925, 0.905, 1, std::nullopt, true},
        {"ss-304", 300, 0.86, 0.72, 1, std::nullopt, true},
        {"nitrile-70", 500, 1, 1, 1, std::nullopt, false},
        {"ea9394", 150, 1, 1, 1, std::nullopt, false},
    };
    for (const AtCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {} °C", c.key, c.celsius));
        const Material& m = builtin(c.key);
        // The function takes kelvin while its tables are in Celsius. The value passed in must come
        // back unchanged in the result.
        const double kelvin = c.celsius + 273.15;
        const Allowables a = allowables_at(m, kelvin, 0.5);
        // A tolerance is needed here, because the conversion to Celsius and the interpolation both
        // round.
        EXPECT_NEAR(a.ftu_factor, c.ftu_factor, 1e-9);
        EXPECT_NEAR(a.fty_factor, c.fty_factor, 1e-9);
        // The end of a table has a small margin: for 6061-T6 the last point is 370 °C, and 370.4
        // does not report it as passed while 371 does.
        EXPECT_EQ(a.past_table_c, c.past);
        EXPECT_EQ(a.unverified, c.unverified);
        EXPECT_EQ(a.temperature_k, kelvin);
        // These can be exact, since the expected product uses the very factor that was returned.
        EXPECT_EQ(a.ftu, m.ftu * a.ftu_factor);
        EXPECT_EQ(a.fty, m.fty * a.fty_factor);
        EXPECT_EQ(a.fsu, m.fsu * a.ftu_factor);    // shear follows tensile strength
        EXPECT_EQ(a.fbru, m.fbru * a.ftu_factor);  // ultimate bearing too
        EXPECT_EQ(a.fbry, m.fbry * a.fty_factor);  // bearing yield follows yield
        // Without this test a fastener would divide zero by zero and compare NaN, which fails
        // whatever the code returns.
        if (m.e != 0) {
            EXPECT_NEAR(a.e / m.e, c.e_fraction, 1e-9);
        } else {
            EXPECT_EQ(a.e, 0.0);  // fasteners give no modulus: nothing to scale
        }
    }
}

// A material with tables that tell apart which one was used: each holds one
// ftu percentage.
Material with_tables(std::vector<std::pair<double, double>> exposure_pct) {
    // Each table has a single point at 0 °C, so any warmer request gets that one percentage and
    // the factor tells which table was picked. The yield percentage stays at 100 throughout.
    Material m{.key = "k", .name = "n", .ftu = 100};
    for (auto [h, pct] : exposure_pct)
        m.derate.push_back(Derate{.exposure_h = h, .t_c = {0}, .ftu_pct = {pct}, .fty_pct = {100}});
    return m;
}

TEST(Allowables, ChoosesTheTableForTheExposure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sorted by exposure with equal ones kept in order, the percentages run 70, 80, 60, 90, 95,
    // 50, the last belonging to the NaN table. The choice is the first table whose exposure is not
    // shorter than the request, so 1 h takes the 2 h table with 60 and 5 h takes the first 10 h
    // table with 90.
    const Material m = with_tables({{2.0, 60}, {0.5, 70}, {0.5, 80}, {10, 90}, {nan, 50}, {10, 95}});
    struct Case {
        double exposure_h, factor;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0.7},            // the shortest, the first of two equal ones
             {0.5 + 5e-10, 0.7},  // equal within 1e-9 h
             {0.5 + 2e-9, 0.6},   // past it: the next longer
             {1.0, 0.6},
             {5, 0.9},
             {100, 0.5},  // longer than every table: the last in order, where NaN sorts
             {nan, 0.5},
         }) {
        SCOPED_TRACE(c.exposure_h);
        // 400 K is about 127 °C, beyond the single point of every table, so temperature plays no
        // part in the result.
        EXPECT_DOUBLE_EQ(allowables_at(m, 400, c.exposure_h).ftu_factor, c.factor);
    }
    // Without a NaN table the longest is the later of two equal ones.
    EXPECT_DOUBLE_EQ(allowables_at(with_tables({{10, 90}, {0.5, 70}, {10, 95}}), 400, 100).ftu_factor, 0.95);
}

TEST(Allowables, TableShapesAndOddInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Strengths and modulus of 10 keep the expected products easy to read. The table is moved into
    // the record, which makes it the only choice whatever the exposure.
    auto one = [](Derate d) {
        Material m{.key = "k", .name = "n", .ftu = 10, .fty = 10, .e = 10};
        m.derate.push_back(std::move(d));
        return m;
    };
    // A list shorter than the temperatures holds its last value from where it ends.
    const Material shorter =
        one({.exposure_h = 1, .t_c = {0, 100, 200, 300}, .ftu_pct = {100, 80}, .fty_pct = {100, 90, 80, 70}});
    // Halfway between 100 and 80 percent gives 0.9. At 250 °C the tensile list has already ended
    // and holds 80, while the yield list, still complete, is halfway between 80 and 70 and gives
    // 0.75.
    EXPECT_DOUBLE_EQ(allowables_at(shorter, 273.15 + 50, 1).ftu_factor, 0.9);
    EXPECT_DOUBLE_EQ(allowables_at(shorter, 273.15 + 250, 1).ftu_factor, 0.8);
    EXPECT_DOUBLE_EQ(allowables_at(shorter, 273.15 + 250, 1).fty_factor, 0.75);

    // Above 100 % is capped; below zero passes through.
    const Material odd =
        one({.exposure_h = 1, .t_c = {0, 100}, .ftu_pct = {120, 110}, .fty_pct = {-10, -10}, .e_pct = {150, 150}});
    // 323.15 K is 50 °C, the middle of the table. The tensile percentage comes to 115 and is cut
    // to a factor of 1, the negative yield stays at -0.1, and the modulus at 150 percent is cut so
    // that 10 stays 10.
    const Allowables a = allowables_at(odd, 323.15, 1);
    EXPECT_EQ(a.ftu_factor, 1.0);
    EXPECT_DOUBLE_EQ(a.fty_factor, -0.1);
    EXPECT_EQ(a.e, 10.0);

    // A temperature that is not a number: the last common values, no flags.
    const Material est = one({.exposure_h = 1,
                              .t_c = {0, 100},
                              .ftu_pct = {100, 50},
                              .fty_pct = {100, 40},
                              .e_pct = {100, 90},
                              .source = "UNVERIFIED guess"});
    // The result still has usable strengths, taken from the last point: 50, 40 and 90 percent. The
    // only trace of the bad input is the temperature, which is handed back as NaN, so a caller has
    // to look there.
    const Allowables n = allowables_at(est, nan, 1);
    EXPECT_DOUBLE_EQ(n.ftu_factor, 0.5);
    EXPECT_DOUBLE_EQ(n.fty_factor, 0.4);
    EXPECT_DOUBLE_EQ(n.e, 9.0);
    EXPECT_EQ(n.past_table_c, std::nullopt);
    EXPECT_FALSE(n.unverified);
    EXPECT_TRUE(std::isnan(n.temperature_k));
    // A lower-case mark is no mark.
    const Material lower =
        one({.exposure_h = 1, .t_c = {0, 100}, .ftu_pct = {100, 50}, .fty_pct = {100, 40}, .source = "unverified"});
    EXPECT_FALSE(allowables_at(lower, 373.15, 1).unverified);
    // The same table at a real temperature does raise the flag, which shows that the NaN case
    // above left it off because of the temperature and not because of the source text.
    EXPECT_TRUE(allowables_at(est, 373.15, 1).unverified);

    // A table with no temperatures keeps the room-temperature values.
    const Material empty = one({.exposure_h = 1, .t_c = {}, .ftu_pct = {50}, .fty_pct = {50}, .source = "UNVERIFIED"});
    // Comparing the whole result also covers the factors and flags left out here, which must equal
    // their defaults although the source bears the mark.
    EXPECT_EQ(allowables_at(empty, 600, 1), (Allowables{.ftu = 10, .fty = 10, .e = 10, .temperature_k = 600}));

    // A temperature that does not rise takes the upper point.
    const Material step = one({.exposure_h = 1, .t_c = {nan, 100}, .ftu_pct = {100, 50}, .fty_pct = {100, 40}});
    // The request lies between a NaN point and 100 °C. Interpolating over that interval would give
    // NaN, so the value of the upper point, 50 percent, is used.
    EXPECT_DOUBLE_EQ(allowables_at(step, 273.15 + 50, 1).ftu_factor, 0.5);
}

// ------------------------------------------------------------------ writing

TEST(MaterialJson, WrittenColumn) {
    // The writer puts its text into the string it is handed. Whole numbers are written with a
    // decimal part, absent optionals as null and empty lists as brackets, so the page finds these
    // members on every record. The char members are the exception and do not appear here.
    std::string bare;
    write_material_json(bare, Material{.key = "k", .name = "n"});
    EXPECT_EQ(bare,
              R"({"key":"k","name":"n","category":null,"ftu":0.0,"fty":0.0,"fsu":0.0,"fbru":0.0,"fbry":0.0,)"
              R"("e":0.0,"nu":0.0,"elongation":0.0,"density":0.0,"k":0.0,"cp":0.0,"basis":"","temp_limit_c":null,)"
              R"("temp_limit_basis":"","permanent_loss_c":null,"lamina":null,"lap_shear_t_c":[],"lap_shear":[],)"
              R"("shear_modulus":0.0,"tg_c":null,"derate":[],"notes":"","sources":[],"form":"","forms":[],)"
              R"("unverified":[],"value_reasons":[]})");

    std::string t6;
    write_material_json(t6, builtin("7075-T6"));
    EXPECT_TRUE(Contains(t6, R"("temp_limit_c":120.0,)"));
    EXPECT_TRUE(Contains(t6, R"("permanent_loss_c":null,"lamina":null,)"));
    // The prefix must occur nowhere, neither as a member name nor inside a text, since this metal
    // has no char data.
    EXPECT_EQ(t6.find("char_"), std::string::npos);
    EXPECT_TRUE(Contains(t6, R"("below_wall":0.00635,)"));

    std::string paper;
    write_material_json(paper, builtin("paper"));
    EXPECT_TRUE(Begins(paper, R"({"key":"paper","name":"Spiral-wound kraft paper","category":"liner","ftu":0.0,)"));
    EXPECT_TRUE(Contains(paper, R"("permanent_loss_c":null,"char_temp_c":350.0,"char_rate":0.0004,)"
                                R"("char_basis":"[PLACEHOLDER] )"));

    // Infinity has no JSON form and is written as null. Such a record would not read back, because
    // the reader refuses null for a plain number.
    Material full{.key = "k", .name = "n", .ftu = std::numeric_limits<double>::infinity(), .char_basis = "why"};
    full.lamina = Lamina{.e1 = 1, .pin_bearing = 2};
    full.sources = {Source{"w", "c", ""}};
    full.forms = {Form{.process = "p", .name = "f", .basis = "b"}};
    full.value_reasons = {{"ftu", "r"}};
    std::string out;
    write_material_json(out, full);
    EXPECT_TRUE(Contains(out, R"("ftu":null,)"));
    // Each char member is written on its own: here only the basis is set, so it follows directly
    // after the loss temperature without the other two.
    EXPECT_TRUE(Contains(out, R"("permanent_loss_c":null,"char_basis":"why","lamina":{"e1":1.0,"e2":0.0,)"));
    // Inside a lamina nothing is left out, and unset numbers are written as zero.
    EXPECT_TRUE(Contains(out, R"("knockdown":0.0,"pin_bearing":2.0,"pin_bearing_basis":""},)"));
    EXPECT_TRUE(Contains(out, R"("sources":[{"what":"w","cite":"c","url":""}])"));
    EXPECT_TRUE(
        Contains(out, R"("basis":"b","sources":[],"unverified":[],"below_wall":null,"unverified_values":[]}])"));
    EXPECT_TRUE(Contains(out, R"("value_reasons":[["ftu","r"]]})"));
}

// Every built-in material written for the page reads back to itself.
TEST(MaterialJson, BuiltInRoundTrip) {
    for (const Material& m : material_table()) {
        SCOPED_TRACE(m.key);
        std::string text;
        write_material_json(text, m);
        auto back = json::read_text<Material>(text);
        ASSERT_TRUE(back.has_value()) << back.error();
        // Equality is exact, so the writer must print enough digits for every double to return bit
        // for bit, and the char members it leaves out must come back as the same defaults.
        EXPECT_EQ(*back, m);
    }
}

// ------------------------------------------------------------------ families

// Every built-in material has the family of what it is made of, whatever its
// key says: the wound tubes' "cf-wet" is a composite, EPDM an insulator, the
// steels of both categories steel.
TEST(LibraryFamilies, EveryBuiltInMaterialHasItsFamily) {
    using enum LibraryFamily;
    // The unqualified names are families, and some of them are spelt like categories. A category
    // narrows the family but does not settle it: a metal may be metal or steel, and a nozzle
    // material graphite or insulation.
    const std::map<MaterialCategory, std::set<LibraryFamily>> allowed = {
        {MaterialCategory::metal, {metal, steel}},       {MaterialCategory::fastener, {steel}},
        {MaterialCategory::liner, {insulation}},         {MaterialCategory::nozzle, {graphite, insulation}},
        {MaterialCategory::seal, {seal}},                {MaterialCategory::composite, {composite}},
        {MaterialCategory::adhesive, {adhesive}},
    };
    for (const Material& m : material_table()) {
        SCOPED_TRACE(m.key);
        const std::optional<LibraryFamily> family = library_family(m.key);
        ASSERT_TRUE(family.has_value());
        ASSERT_TRUE(m.category.has_value());
        // The lookup throws for a category that is not in the map, so a new category fails here
        // until its families are listed.
        EXPECT_TRUE(allowed.at(*m.category).contains(*family));
    }
    // Pairs that the category or the key alone would get wrong: epdm is insulation but epdm-70 a
    // seal, ss-18-8 is a fastener made of steel, and glass-phenolic is a nozzle material counted
    // as insulation.
    const std::vector<std::pair<std::string_view, LibraryFamily>> named = {
        {"6061-T6", metal},       {"7075-T6", metal},        {"steel-4130", steel},   {"ss-304", steel},
        {"ss-18-8", steel},       {"cf-wet", composite},     {"gf-wet", composite},   {"graphite-iso", graphite},
        {"glass-phenolic", insulation}, {"epdm", insulation}, {"paper", insulation},  {"epdm-70", seal},
        {"ea9394", adhesive},
    };
    for (const auto& [key, family] : named) {
        SCOPED_TRACE(key);
        EXPECT_EQ(library_family(key), family);
    }
    // An unknown key has no family, and the match is case-sensitive. Callers have to handle the
    // empty result.
    EXPECT_EQ(library_family("unobtainium"), std::nullopt);
    EXPECT_EQ(library_family("CF-WET"), std::nullopt);
}

TEST(LibraryFamilies, ReadFromTheTextBesideTheRecord) {
    // The third object has no name and a lamina that the record reader would refuse. The family
    // reader looks only at the key and the family and passes over the rest.
    auto read = parse_library_families(library_text(
        R"({"key":"a","name":"A","family":"steel","ftu":1},{"key":"b","name":"B"},{"family":null,"key":"c","lamina":{"x":[1]}})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    using Row = std::pair<std::string, std::optional<LibraryFamily>>;
    // Rows keep the order of the text, and a material without a family still gets a row. An absent
    // member and a null one give the same empty value.
    EXPECT_EQ(*read, (std::vector<Row>{{"a", LibraryFamily::steel}, {"b", std::nullopt}, {"c", std::nullopt}}));
    // The record itself passes over the member.
    auto record = json::read_text<Material>(R"({"key":"a","name":"A","family":"steel"})");
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(*record, (Material{.key = "a", .name = "A"}));

    // Absent and null are accepted, but a wrongly spelt family is an error for the whole text and
    // not an empty value.
    auto bad = parse_library_families(library_text(R"({"key":"a","family":"Steel"})"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(Contains(bad.error(), "unknown variant `Steel`, expected one of `metal`, `steel`, `composite`, "
                                      "`graphite`, `insulation`, `seal`, `adhesive`"));
}

TEST(LibraryFamilies, ThePageCopyEndsWithTheFamily) {
    std::string text;
    write_page_material_json(text, builtin("cf-wet"));
    std::string record;
    write_material_json(record, builtin("cf-wet"));
    // Removing the closing brace lets the family be appended as the last member, so the page copy
    // must match the plain record byte for byte up to that point.
    record.pop_back();
    EXPECT_EQ(text, record + R"(,"family":"composite"})");

    std::string unknown;
    // The family comes from the key and not from the record, so a material made up on the spot is
    // written with null.
    write_page_material_json(unknown, Material{.key = "k", .name = "n"});
    EXPECT_TRUE(unknown.ends_with(R"("value_reasons":[],"family":null})"));
}

// ------------------------------------------------------------------ the tube's material for the checks

CaseDesign tube_design(std::string_view material, double wall) {
    // A tube with only outside diameter, wall and material set, in metres; 0.0762 is 3 in. Supply,
    // stock and winding are left at their defaults, and each test adds those it needs.
    CaseDesign d;
    d.tube.od = 0.0762;
    d.tube.wall = wall;
    d.tube.material = std::string(material);
    return d;
}

// An empty process counts as not stated and leaves the product form to the stock row.
TubeSupply supply_of(std::string_view process) {
    TubeSupply s;
    s.process = std::string(process);
    return s;
}

// Keeps the order of the sources, because the tests check that those of the chosen form come
// first.
std::vector<std::string> source_names(const Material& m) {
    std::vector<std::string> out;
    for (const Source& s : m.sources) out.push_back(s.what);
    return out;
}

TEST(ResolveTubeMaterial, ProductFormOfTheTube) {
    const Material& lib = builtin("6061-T6");
    // These assertions pin down what the test relies on in the catalog: a drawn default, one
    // extruded form and one note shared by three members. If the catalog changes, the test stops
    // here and not at a confusing later line.
    ASSERT_EQ(lib.form, "drawn");
    ASSERT_EQ(lib.forms.size(), 1u);
    const Form& extruded = lib.forms[0];
    ASSERT_EQ(extruded.process, "extruded");
    ASSERT_EQ(extruded.unverified_values, (std::vector<std::string>{"fsu", "fbru", "fbry"}));
    ASSERT_EQ(extruded.unverified.size(), 1u);

    // Named by the supply, or (with an empty supply process) by the stock row.
    CaseDesign by_supply = tube_design("6061-T6", 0.003175);
    by_supply.tube.supply = supply_of("extruded");
    CaseDesign by_stock = tube_design("6061-T6", 0.003175);
    by_stock.tube.stock = "speedy-6061-3x0.125";
    by_stock.tube.supply = supply_of("");
    // The supply and the stock row are two ways to name the same form, and they must lead to the
    // same material.
    for (const CaseDesign& d : {by_supply, by_stock}) {
        auto m = resolve_tube_material(d);
        ASSERT_TRUE(m) << m.error();
        // The name of the form is added in parentheses, so a report shows which set of strengths
        // was used.
        EXPECT_EQ(m->name, "6061-T6 aluminium (extruded tube, ASTM B221 / B241, T6 and T6511)");
        EXPECT_EQ(m->form, "extruded");
        EXPECT_EQ(m->ftu, extruded.ftu);
        EXPECT_EQ(m->fty, extruded.fty);
        EXPECT_EQ(m->fsu, extruded.fsu);
        EXPECT_EQ(m->fbru, extruded.fbru);
        EXPECT_EQ(m->fbry, extruded.fbry);
        EXPECT_EQ(m->basis, extruded.basis);
        // The form's sources first; the drawn tube's room-temperature allowables go.
        EXPECT_EQ(source_names(*m),
                  (std::vector<std::string>{"Ftu and Fty of extruded tube", "shear and bearing of extrusions",
                                            "strength and modulus at temperature", "strength left after exposure",
                                            "density, conductivity, specific heat"}));
        // The note is not lost. The form names the members it concerns, so it is attached to each
        // of those below and not listed for the material as a whole.
        EXPECT_TRUE(m->unverified.empty());
        const std::string& why = extruded.unverified[0];
        EXPECT_EQ(m->value_reasons, (std::vector<std::array<std::string, 2>>{{"fsu", why}, {"fbru", why}, {"fbry", why}}));
        // A form replaces strengths only, and the modulus stays that of the library record.
        EXPECT_EQ(m->e, lib.e);
    }

    // The default form, or a wound tube whatever its supply says: the library record.
    CaseDesign drawn = tube_design("6061-T6", 0.003175);
    drawn.tube.supply = supply_of("drawn");
    // Copied from the tube with an extruded supply, so the winding has to override a form that
    // would otherwise be applied.
    CaseDesign wound = by_supply;
    wound.tube.winding = Winding{};
    for (const CaseDesign& d : {drawn, wound}) {
        auto m = resolve_tube_material(d);
        ASSERT_TRUE(m) << m.error();
        // The record must come back unchanged as a whole, with its plain name and without any
        // reasons for single values.
        EXPECT_EQ(*m, lib);
    }
}

TEST(ResolveTubeMaterial, UnknownFormTakesTheLowerOfEachStrength) {
    const Material& lib = builtin("6061-T6");
    const Form& extruded = lib.forms[0];
    CaseDesign plain = tube_design("6061-T6", 0.003175);
    // A stock name that is not found is treated like no stock at all. It gives the cautious
    // material and not an error.
    CaseDesign unknown_stock = plain;
    unknown_stock.tube.stock = "no-such-stock";
    for (const CaseDesign& d : {plain, unknown_stock}) {
        auto m = resolve_tube_material(d);
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->name, lib.name);
        // The minimum is taken member by member, so the set need not match either form. For this
        // alloy the drawn and extruded tensile strengths are 42 and 37 ksi and give 37, while the
        // yield bearing strength is 56 ksi in both.
        EXPECT_EQ(m->ftu, std::fmin(lib.ftu, extruded.ftu));
        EXPECT_EQ(m->fty, std::fmin(lib.fty, extruded.fty));
        EXPECT_EQ(m->fsu, std::fmin(lib.fsu, extruded.fsu));
        EXPECT_EQ(m->fbru, std::fmin(lib.fbru, extruded.fbru));
        EXPECT_EQ(m->fbry, std::fmin(lib.fbry, extruded.fbry));
        EXPECT_EQ(m->basis, "the lower of the drawn and extruded values");
        ASSERT_FALSE(m->unverified.empty());
        // This sentence must come first, ahead of any other note. The name stays that of the
        // library record, so the notes and the basis are what tell the reader that the form was
        // unknown.
        EXPECT_EQ(m->unverified[0],
                  "The tube's product form (drawn or extruded) is not known: each strength is the lower of the "
                  "drawn and extruded values.");
        EXPECT_EQ(m->value_reasons.size(), 3u);
        // The sources stay as they are, since values of both forms may have been used. With a
        // known extruded form they are replaced in part.
        EXPECT_EQ(m->sources, lib.sources);
    }
}

TEST(ResolveTubeMaterial, ThinWallForm) {
    const Material& lib = builtin("7075-T6");
    ASSERT_EQ(lib.forms.size(), 1u);
    const Form& thin = lib.forms[0];
    // The cases below are built around this limit of 0.250 in.
    ASSERT_EQ(thin.below_wall, 0.00635);
    struct Case {
        double wall;
        bool thin;
    };
    // The wall must lie more than 1e-9 m below the form's limit.
    for (const Case c : {Case{0.00635, false}, Case{0.00635 - 1e-9, false}, Case{0.00635 - 2e-9, true},
                         Case{0.003175, true}}) {
        SCOPED_TRACE(c.wall);
        auto m = resolve_tube_material(tube_design("7075-T6", c.wall));
        ASSERT_TRUE(m) << m.error();
        // The margin keeps a wall meant to be exactly 0.250 in from slipping into the thin form
        // through rounding in a unit conversion. A wall 1e-9 m under the limit still counts as
        // thick, and one 2e-9 m under is thin.
        if (!c.thin) {
            EXPECT_EQ(*m, lib);
            continue;
        }
        EXPECT_EQ(m->name, "7075-T6 / T6511 aluminium (extrusion up to 0.249 in)");
        EXPECT_EQ(m->ftu, thin.ftu);
        EXPECT_EQ(m->fbry, thin.fbry);
        EXPECT_EQ(m->basis, thin.basis);
        // As with the extruded tube, the form's own source leads and those that still apply
        // follow: strength at temperature and the physical properties.
        EXPECT_EQ(source_names(*m), (std::vector<std::string>{"allowables of thin extrusions", "strength and modulus at "
                                                              "temperature", "density, conductivity, specific heat"}));
    }

    // A thin-wall form without sources keeps the record's and adds its note.
    const Material& plate = builtin("7050-T7451");
    auto m = resolve_tube_material(tube_design("7050-T7451", 0.003175));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->name, "7050-T7451 aluminium plate (under 0.250 in, below the table)");
    EXPECT_EQ(m->sources, plate.sources);
    ASSERT_EQ(plate.forms[0].unverified.size(), 1u);
    // This form names no single members as unverified, so its note goes to the end of the
    // material's list and not into reasons for single values.
    EXPECT_EQ(m->unverified.back(), plate.forms[0].unverified[0]);
}

TEST(ResolveTubeMaterial, UnknownMaterial) {
    auto m = resolve_tube_material(tube_design("unobtainium", 0.003));
    ASSERT_FALSE(m);
    // The resolver passes on the sentence of the catalog lookup unchanged, so the user sees the
    // same text from either path.
    EXPECT_EQ(m.error(), "unobtainium is not in the materials catalog.");
}

TEST(MaterialForChecks, IndependentCopy) {
    const Material& lib = builtin("6061-T6");
    // Must be a value and not a reference: the edits below would otherwise reach the shared table
    // and disturb every test that runs afterwards in the same process.
    Material copy = material_for_checks(lib);
    EXPECT_EQ(copy, lib);
    copy.forms.clear();
    copy.sources[0].cite = "changed";
    // Both the list of forms and a string inside the sources are checked, so a copy that shared
    // its nested data with the table would be noticed.
    EXPECT_FALSE(builtin("6061-T6").forms.empty());
    EXPECT_NE(builtin("6061-T6").sources[0].cite, "changed");
}

}  // namespace
}  // namespace vessora
