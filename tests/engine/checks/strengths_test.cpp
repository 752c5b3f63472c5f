/*
 * Checks how strengths are cited and noted on check rows, and how a wound composite wall is
 * derated with temperature, split into plies and loaded to failure. The first half fills bare
 * materials by hand, so its expected texts depend on no library entry. The second half takes the
 * cf-wet lamina from the material library and compares against ratios to its values or against
 * closed-form stresses. There a design passes through lamina_at_temperature, whose result feeds
 * the strain and first-ply calculations together with the winding. The tests share small builders
 * but no state.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/checks.hpp"

namespace vessora {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using Notes = std::vector<std::string>;

// Sets only the texts a citation quotes; the tests add the forms, sources, reasons or notes they
// are about.
Material plain_material() {
    Material m;
    m.key = "m";
    m.name = "Test alloy";
    m.basis = "S-basis";
    return m;
}

// 297.15 K is 24 °C. With unverified and past_table_c left alone, strength_notes adds no
// temperature notes, so a hot case has to set both itself.
Allowables room() {
    Allowables a;
    a.temperature_k = 297.15;
    return a;
}

// The row's own numbers play no part in these tests, which look only at its strengths and
// unverified lists.
CheckRow any_row() { return at_most_row("x", "Tube", "Row", Quantity::ratio, 1, 2, "", ""); }

// ---------------------------------------------------------------- strength sources

TEST(StrengthSource, ProductFormAndCitation) {
    struct Case {
        std::string form;
        bool has_forms;
        std::vector<Source> sources;
        std::string want_form;
        std::string want_source;
    };
    const Source allowables{"room-temperature allowables", "Handbook A", ""};
    const Source strength{"strength at temperature", "Handbook B", ""};
    const Source tensile{"tensile", "Spec C", ""};
    const Source tensile_plus{"tensile modulus", "Spec D", ""};
    const Source density{"density", "Sheet E", ""};
    // The form text depends on whether the material lists forms: "drawn" with a list reads "drawn
    // tube", "extruded" without one is quoted as it stands, and an empty form is reported as not
    // known only when a list exists. For the citation, a density source listed first is passed
    // over when a strength or tensile source follows it.
    const Case cases[] = {
        {"drawn", true, {density, strength, allowables}, "drawn tube", "Handbook B"},
        {"extruded", false, {allowables}, "extruded", "Handbook A"},
        {"forged bar", false, {density, tensile}, "forged bar", "Spec C"},
        // Only the exact word "tensile" counts; otherwise the first source.
        {"", true, {density, tensile_plus}, "product form not known", "Sheet E"},
        {"", false, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_form + "/" + c.want_source);
        Material m = plain_material();
        m.form = c.form;
        if (c.has_forms) m.forms.push_back(Form{});
        m.sources = c.sources;
        CheckRow r = any_row();
        add_strength_source(r, m, room(), "Ftu", 2.5e8);
        ASSERT_EQ(r.strengths.size(), 1u);
        EXPECT_EQ(r.strengths[0], (StrengthSource{"Ftu", 2.5e8, "Test alloy", c.want_form, "S-basis", 297.15,
                                                  c.want_source}));
    }
}

TEST(StrengthNotes, ReasonsTemperatureAndOrder) {
    Material m = plain_material();
    m.unverified = {"Test alloy: yield assumed"};
    // Two entries share the key fbru, and one of them repeats the fsu text, so the list exercises
    // both the selection by key and the dropping of equal texts.
    m.value_reasons = {{"fsu", "shear taken as 0.6 Ftu"},
                       {"fbru", "bearing from a similar alloy"},
                       {"fty", "yield assumed"},
                       {"fbru", "shear taken as 0.6 Ftu"}};
    Allowables hot = room();
    // 473.15 K is 200 °C, which lies 25 °C past the table end of 175 °C, so both temperature notes
    // are due.
    hot.temperature_k = 473.15;
    hot.unverified = true;
    hot.past_table_c = 175.0;

    const std::string estimate =
        "Test alloy: its strength at temperature (200 °C) comes from an UNVERIFIED estimate, not a handbook curve";
    const std::string past = "200 °C is past the end of the Test alloy derating table (175 °C): the strength there is "
                             "held at the table's last value, not extrapolated from data";
    struct Case {
        std::optional<std::string_view> what;
        Notes want;
    };
    // The label selects reasons by key without regard to case, and a factor in front, as in "0.577
    // × Fty", does not hinder it. With no label all four reasons are taken and the repeated shear
    // text is dropped, which leaves three. The order is fixed: the material's own notes, the
    // reasons in list order, then the temperature notes.
    const Case cases[] = {
        {"Fbru", {"Test alloy: yield assumed", "bearing from a similar alloy", "shear taken as 0.6 Ftu", estimate, past}},
        {"Fsu", {"Test alloy: yield assumed", "shear taken as 0.6 Ftu", estimate, past}},
        {"0.577 × Fty", {"Test alloy: yield assumed", "yield assumed", estimate, past}},
        {std::nullopt,
         {"Test alloy: yield assumed", "shear taken as 0.6 Ftu", "bearing from a similar alloy", "yield assumed",
          estimate, past}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what ? std::string(*c.what) : "none");
        EXPECT_EQ(strength_notes(m, hot, c.what), c.want);
    }
    // At room temperature only the material's own notes and reasons.
    EXPECT_EQ(strength_notes(m, room(), "Ftu"), Notes{"Test alloy: yield assumed"});
}

TEST(StrengthNotes, NotesMergeOncePerRow) {
    Material m = plain_material();
    m.unverified = {"estimate"};
    m.value_reasons = {{"fbru", "bearing"}, {"fbry", "bearing"}};
    CheckRow r = any_row();
    // Fbru and Fbry have separate keys with the same reason text: the row must end with two
    // strengths but a single "bearing" note.
    add_strength_source(r, m, room(), "Fbru", 1);
    add_strength_source(r, m, room(), "Fbry", 2);
    EXPECT_EQ(r.strengths.size(), 2u);
    EXPECT_EQ(r.unverified, (Notes{"estimate", "bearing"}));

    // Marking starts at the index given and keeps each note once per row.
    Material other = plain_material();
    other.unverified = {"other note", "estimate"};
    std::vector<CheckRow> rows = {any_row(), r, any_row()};
    // Row 1 already holds the notes of m, so marking only appends "other note"; row 2 starts empty
    // and ends with the same list, because materials are taken in the order given and a repeated
    // "estimate" is skipped.
    mark_unverified_rows(rows, 1, {{m, room()}, {other, room()}});
    EXPECT_TRUE(rows[0].unverified.empty());
    EXPECT_EQ(rows[1].unverified, (Notes{"estimate", "bearing", "other note"}));
    EXPECT_EQ(rows[2].unverified, (Notes{"estimate", "bearing", "other note"}));
    mark_unverified_rows(rows, 3, {{other, room()}});  // past the end: nothing
}

// ---------------------------------------------------------------- wound wall

CaseDesign wound_design(std::uint32_t helical, std::uint32_t hoop, double angle_deg = 54.74, double tg_c = 120) {
    // The 4 mm wall only fixes the bore, 0.1 − 2 × 0.004 = 0.092 m. The wound thickness comes from
    // the layer counts times 0.5 mm helical and 0.4 mm hoop, and the two need not agree.
    CaseDesign d;
    d.tube.od = 0.1;
    d.tube.wall = 0.004;
    d.tube.material = "cf-wet";
    d.tube.winding = Winding{angle_deg, helical, 0.0005, hoop, 0.0004, tg_c, "epoxy", false, false};
    return d;
}

TEST(LaminaAtTemperature, FactorsOverTemperature) {
    const Lamina& cf = *material_by_key("cf-wet")->lamina;
    struct Case {
        double t_c;
        double tg_c;
        double fibre;    // on xt
        double modulus;  // on e1
        double matrix;   // on e2, g12, xc, yt, yc, s12, pin bearing
    };
    // With a span of Tg − 24 and x = (T − 24)/span held between 0 and 1, the fibre factor is 1 −
    // 0.15x and the modulus factor is the same but never below 0.9. At 100 °C x is 76/96, so the
    // fibre is at 0.881 while the modulus has stopped at 0.9. The matrix factor is √((Tg −
    // T)/span), never below 0.02 or above 1. For Tg 20 at 24.5 °C that quotient is negative, hence
    // 0.02 although x is only 0.5.
    const Case cases[] = {
        {-40, 120, 1, 1, 1},
        {24, 120, 1, 1, 1},
        {72, 120, 0.925, 0.925, std::sqrt(0.5)},  // half way to Tg
        {100, 120, 1 - 0.15 * 76 / 96.0, 0.9, std::sqrt(20 / 96.0)},
        {120, 120, 0.85, 0.9, 0.02},
        {180, 120, 0.85, 0.9, 0.02},
        // Tg at or below 25 °C: a span of 1, so the factors change over one degree.
        {24.5, 20, 0.925, 0.925, 0.02},
        {24.5, 25, 0.925, 0.925, std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t_c);
        const auto l = lamina_at_temperature(wound_design(2, 1, 54.74, c.tg_c), c.t_c + 273.15);
        ASSERT_TRUE(l);
        EXPECT_NEAR(l->xt, cf.xt * c.fibre, 1e-6 * cf.xt);
        EXPECT_NEAR(l->e1, cf.e1 * c.modulus, 1e-6 * cf.e1);
        const std::initializer_list<std::pair<double, double>> matrix = {
            {l->e2, cf.e2}, {l->g12, cf.g12}, {l->xc, cf.xc}, {l->yt, cf.yt},
            {l->yc, cf.yc}, {l->s12, cf.s12}, {l->pin_bearing, cf.pin_bearing}};
        for (auto [got, base] : matrix) {
            EXPECT_NEAR(got, base * c.matrix, 1e-9 * base);
        }
        EXPECT_EQ(l->nu12, cf.nu12);
        EXPECT_EQ(l->knockdown, cf.knockdown);
        EXPECT_EQ(l->pin_bearing_basis, cf.pin_bearing_basis);
    }
}

TEST(LaminaAtTemperature, MeanRadiusAndAbsence) {
    const auto l = lamina_at_temperature(wound_design(3, 2), 293.15);
    ASSERT_TRUE(l);
    // Bore 0.092 m; the wound wall 3 × 0.5 mm + 2 × 0.4 mm = 2.3 mm.
    EXPECT_NEAR(l->mean_radius, 0.046 + 0.00115, 1e-15);
    EXPECT_EQ(l->winding, *wound_design(3, 2).tube.winding);

    // Each copy breaks one condition alone: a lamina material without a winding, a winding on a
    // material without a lamina, and a key the library does not have. All three must give an empty
    // result.
    CaseDesign metal = wound_design(3, 2);
    metal.tube.winding.reset();
    EXPECT_FALSE(lamina_at_temperature(metal, 293.15));
    CaseDesign no_lamina = wound_design(3, 2);
    no_lamina.tube.material = "6061-T6";
    EXPECT_FALSE(lamina_at_temperature(no_lamina, 293.15));
    CaseDesign unknown = wound_design(3, 2);
    unknown.tube.material = "unobtainium";
    EXPECT_FALSE(lamina_at_temperature(unknown, 293.15));
}

TEST(WindingPlies, HelicalPairsThenHoops) {
    const double theta = 54.74 * std::numbers::pi / 180;
    // A helical layer becomes a +θ and a −θ ply of half its thickness, 0.5 mm giving two of 0.25
    // mm, so the total is kept. Hoop layers stay whole at 90° and follow the helicals.
    const std::vector<Ply> want = {
        {theta, 0.00025}, {-theta, 0.00025}, {theta, 0.00025}, {-theta, 0.00025}, {std::numbers::pi / 2, 0.0004}};
    EXPECT_EQ(winding_plies(*wound_design(2, 1).tube.winding), want);
    EXPECT_EQ(winding_plies(*wound_design(0, 2).tube.winding),
              (std::vector<Ply>{{std::numbers::pi / 2, 0.0004}, {std::numbers::pi / 2, 0.0004}}));
    EXPECT_EQ(winding_plies(*wound_design(1, 0).tube.winding), (std::vector<Ply>{{theta, 0.00025}, {-theta, 0.00025}}));
}

// An all-hoop wall is one orthotropic sheet: the membrane stresses are the
// running loads over the thickness, σ_hoop = p·r/t along the fibres and
// σ_axial = p·r/2t across them.
TEST(WoundWall, AllHoopAgainstMembraneStresses) {
    const CaseDesign d = wound_design(0, 3);
    const TubeLamina l = *lamina_at_temperature(d, 293.15);
    // The radius is passed in and not read from l.mean_radius, so the same 0.05 m must stand on
    // both sides of the comparison. With 1.2 mm of wall, s1 is about 417 MPa and s2 about 208 MPa.
    const double t = 3 * 0.0004;
    const double r = 0.05;
    const double p = 1e7;
    const double s1 = p * r / t;
    const double s2 = p * r / (2 * t);

    // Strains from the lamina's compliance.
    const WallStrains e = wound_wall_strains(l, *d.tube.winding, p, r);
    // Both Poisson terms use nu12/e1, because the compliance matrix is symmetric: nu21/e2 =
    // nu12/e1.
    EXPECT_NEAR(e.hoop, s1 / l.e1 - l.nu12 * s2 / l.e1, 1e-9 * s1 / l.e1);
    EXPECT_NEAR(e.axial, s2 / l.e2 - l.nu12 * s1 / l.e1, 1e-9 * s2 / l.e2);
    EXPECT_NEAR(e.shear, 0, 1e-12);

    // Tsai-Wu by hand at 1 Pa: a·P² + b·P = 1.
    const double u1 = r / t;
    const double u2 = r / (2 * t);
    const double f1 = 1 / l.xt - 1 / l.xc, f2 = 1 / l.yt - 1 / l.yc;
    const double f11 = 1 / (l.xt * l.xc), f22 = 1 / (l.yt * l.yc);
    const double f12 = -0.5 * std::sqrt(f11 * f22);
    const double a = f11 * u1 * u1 + f22 * u2 * u2 + 2 * f12 * u1 * u2;
    const double b = f1 * u1 + f2 * u2;
    // Stress grows in proportion to pressure, which makes the criterion quadratic in P. Since a is
    // positive, the roots have opposite signs and only this one is a real burst direction.
    const double want = (-b + std::sqrt(b * b + 4 * a)) / (2 * a);
    const FirstPlyFailure f = first_ply_failure(l, *d.tube.winding, r);
    EXPECT_NEAR(f.pressure, want, 1e-9 * want);
    EXPECT_EQ(f.plies, "hoop");
    // The fibres carry p·r/t against 1978 MPa; across them p·r/2t meets only
    // 47 MPa, so the matrix goes first.
    EXPECT_EQ(f.mode, "transverse matrix");
}

TEST(WoundWall, HelicalPliesAndNoPlies) {
    const CaseDesign d = wound_design(2, 0, 54.74);
    const TubeLamina l = *lamina_at_temperature(d, 293.15);
    const FirstPlyFailure f = first_ply_failure(l, *d.tube.winding, l.mean_radius);
    EXPECT_EQ(f.plies, "helical");
    EXPECT_GT(f.pressure, 0);
    EXPECT_TRUE(std::isfinite(f.pressure));
    // A balanced ± winding does not shear.
    EXPECT_NEAR(wound_wall_strains(l, *d.tube.winding, 1e6, l.mean_radius).shear, 0, 1e-15);

    // Zero layers still give a lamina, since material and winding are both present. With no ply to
    // break, the failure pressure is infinite and both texts stay empty.
    const CaseDesign bare = wound_design(0, 0);
    const FirstPlyFailure none = first_ply_failure(*lamina_at_temperature(bare, 293.15), *bare.tube.winding, 0.05);
    EXPECT_EQ(none, (FirstPlyFailure{"", "", inf}));
}

}  // namespace
}  // namespace vessora
