/*
 * Pins the strength rows that check_tube gives for a case tube: their numbers, wording, ids and
 * order. Small helpers run the whole check on a design with two screwed ends at one fixed pressure
 * and pick out the tube's own rows, which are compared with closed forms worked out here: Barlow
 * and Lamé for metal walls, netting theory for wound ones. Other tests follow the wall and bore
 * from the stock's tolerances into the rows of the two ends. The expected texts carry rounded inch
 * values, so a change in the fixture's dimensions shows in strings as well as in numbers.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"
#include "tests/fixtures/screwed_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;
constexpr double p = 1000 * 6894.757293168;  // 1000 psi

// Fixes the two factors that the expectations below repeat: 1.5 on ultimate strength, as in the
// burst row's applied p × 1.5, and 1.25 on yield, which the weep row uses too. The layouts are
// asked for by end and do not depend on d, so a test that alters the tube keeps the same two ends.
std::expected<std::vector<CheckRow>, std::string> check(const CaseDesign& d, const PartTemps& temps = room_temps()) {
    return check_tube(d, screwed_layout(CaseEnd::forward), screwed_layout(CaseEnd::aft), p, temps, 1.5, 1.25);
}

// Keeps the rows whose id begins with "tube.", in their original order. A failed check is recorded
// as a test failure and gives an empty vector, so assert the ids or the size before indexing the
// result. rows.error() is evaluated just when the expectation fails, because EXPECT_TRUE does not
// build its message on success.
std::vector<CheckRow> tube_rows(const CaseDesign& d, const PartTemps& temps = room_temps()) {
    auto rows = check(d, temps);
    EXPECT_TRUE(rows) << rows.error();
    std::vector<CheckRow> out;
    if (rows) {
        for (CheckRow& r : *rows) {
            if (r.id.starts_with("tube.")) out.push_back(std::move(r));
        }
    }
    return out;
}

// A 3 in drawn tube bought with a ±0.002 in OD and a 10 % wall tolerance.
TubeSupply drawn_stock() {
    TubeSupply s;
    s.stock_od = 3.0 * inch;
    s.stock_wall = 0.125 * inch;
    s.process = "drawn";
    // The expectations below take this figure in full on either side. Least OD: 3.000 − 0.004 =
    // 2.996 in. Largest as-bought bore: 3.000 − 2 × 0.125 + 0.004 + 2 × 0.0125 = 2.779 in.
    s.od_tol = 0.004 * inch;
    // An absolute length, not a share of the wall: a test that raises stock_wall to 0.25 in still
    // has 0.0125 in here. The worst-case wall of this stock is 0.1250 − 0.0125 = 0.1125 in.
    s.wall_tol = 0.0125 * inch;
    return s;
}

// While the two end temperatures are unset, their keys are left out of the text instead of being
// written as null. Once set they follow aft. Whole numbers come out with a decimal, 400 as 400.0,
// and the text must read back to an equal record.
TEST(PartTemps, EndTemperaturesOnlyWhenKnown) {
    PartTemps t;
    t.tube = 400;
    t.forward = 350.5;
    t.aft = 360;
    EXPECT_EQ(json::to_compact(t), R"({"tube":400.0,"forward":350.5,"aft":360.0})");
    t.tube_fwd = 380;
    t.tube_aft = 390;
    const std::string text = json::to_compact(t);
    EXPECT_EQ(text, R"({"tube":400.0,"forward":350.5,"aft":360.0,"tube_fwd":380.0,"tube_aft":390.0})");
    auto back = json::read_text<PartTemps>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, t);
}

TEST(CommonInputs, JointAndGlandInputs) {
    CheckRow r = at_most_row("fwd.x", "Forward closure", "Row", Quantity::ratio, 1, 2, "", "");
    with_joint_inputs(r, "wall", "temp", "fasteners", "load");
    EXPECT_EQ(r.inputs, (std::vector<CheckInput>{
                            {"Wall used", "wall"}, {"Temperature", "temp"}, {"Fasteners", "fasteners"}, {"End load", "load"}}));

    const std::string note = "no stock tolerance is known for this tube: the bore range is only its nominal ID";
    struct Case {
        bool supply;
        bool bored;
        bool wound;
        bool known;
        bool advisory;
    };
    // Only a bored metal tube from stock of known tolerance decides.
    const Case cases[] = {
        {true, true, false, true, false}, {true, false, false, true, true}, {false, true, false, false, true},
        {true, true, true, true, true},   {true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.supply << c.bored << c.wound << c.known);
        CaseDesign d;
        // An empty supply is enough, because with_gland_inputs is told separately, through known,
        // whether there is a tolerance.
        if (c.supply) d.tube.supply = TubeSupply{};
        d.tube.bore_seal_zones = c.bored;
        if (c.wound) d.tube.winding = Winding{};
        CheckRow g = at_most_row("fwd.seal.gap", "Forward closure", "Gap", Quantity::length, 1, 2, "", "");
        with_gland_inputs(g, "range", "gland", c.known, d);
        with_gland_inputs(g, "range", "gland", c.known, d);  // the note stays single
        // advisory follows supply, bored and wound alone. The last case has known false and still
        // is not advisory, while the second is advisory although its tolerance is known.
        EXPECT_EQ(g.advisory, c.advisory);
        // Two calls add two inputs apiece, so the inputs pile up to four, in contrast to the note.
        EXPECT_EQ(g.inputs.size(), 4u);
        EXPECT_EQ(g.inputs[0], (CheckInput{"Bore range", "range"}));
        EXPECT_EQ(g.inputs[1], (CheckInput{"Gland", "gland"}));
        EXPECT_EQ(g.unverified, c.known ? std::vector<std::string>{} : std::vector<std::string>{note});
    }
}

// ---------------------------------------------------------------- metal wall

// Barlow on the mean diameter, and Lamé's closed-end stresses at the bore
// (hoop, radial −p, axial) put through von Mises.
TEST(MetalTube, BurstAndYieldAgainstClosedForms) {
    struct Case {
        double od_in;
        double wall_in;
    };
    // A moderate, a thin and a thick wall, so a formula that is good for thin tubes alone would
    // fail. For the last, ro = 1 in and ri = 0.5 in: hoop = 1.25 / 0.75 = 1.667, axial = 0.25 /
    // 0.75 = 0.333 and radial = −1, which gives von Mises 2.309 and a yield pressure of Fty /
    // 2.309.
    for (const Case c : {Case{3.0, 0.125}, Case{4.0, 0.065}, Case{2.0, 0.5}}) {
        SCOPED_TRACE(c.wall_in);
        CaseDesign d = screwed_design();
        d.tube.od = c.od_in * inch;
        d.tube.wall = c.wall_in * inch;
        const std::vector<CheckRow> rows = tube_rows(d);
        ASSERT_EQ(row_ids(rows), (std::vector<std::string>{"tube.burst", "tube.yield"}));
        const Material al = *resolve_tube_material(d);  // the form's strengths
        const double ro = d.tube.od / 2;
        const double ri = ro - d.tube.wall;
        // Barlow is 2 · Ftu · t over the mean diameter, and ri + ro is that diameter. For 3.0 ×
        // 0.125 in this is 0.25 / 2.875 = 0.087 of Ftu.
        const double barlow = 2 * al.ftu * d.tube.wall / (ri + ro);
        EXPECT_NEAR(rows[0].allowable, barlow, 1e-9 * barlow);
        // allowable stays unfactored. The factor enters capacity as a divisor and applied as a
        // multiplier, so p against capacity and applied against allowable give the same verdict.
        EXPECT_NEAR(*rows[0].capacity, barlow / 1.5, 1e-9 * barlow);
        EXPECT_EQ(rows[0].applied, p * 1.5);

        // These are stresses per unit of bore pressure, so Fty divided by their von Mises value is
        // the yield pressure itself.
        const double hoop = (ro * ro + ri * ri) / (ro * ro - ri * ri);
        const double radial = -1;
        const double axial = ri * ri / (ro * ro - ri * ri);
        const double mises = std::sqrt(0.5 * (std::pow(hoop - radial, 2) + std::pow(radial - axial, 2) +
                                              std::pow(axial - hoop, 2)));
        EXPECT_NEAR(rows[1].allowable, al.fty / mises, 1e-9 * al.fty);
        EXPECT_EQ(rows[1].factor, 1.25);
        for (const CheckRow& r : rows) {
            EXPECT_EQ(r.part, "Tube");
            EXPECT_EQ(r.help, "help-tube");
            EXPECT_EQ(r.quantity, Quantity::pressure);
        }
    }
}

TEST(MetalTube, TextsOfTheWallUsed) {
    CaseDesign d = screwed_design();
    // 0.001651 m is 0.0650 in, which leaves ri = 1.500 − 0.065 = 1.435 in for the texts below.
    d.tube.wall = 0.001651;
    const std::vector<CheckRow> rows = tube_rows(d);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].basis, "Barlow (mean diameter) with Ftu at 20 °C");
    EXPECT_EQ(rows[0].formula, "p = 2 · Ftu · t / (ri + ro)   (Barlow, mean diameter)");
    EXPECT_EQ(rows[0].inputs, (std::vector<CheckInput>{{"Wall used", "nominal wall 0.0650 in (no stock tolerance known)"},
                                                       {"Radii", "ro 1.5000 in (nominal OD / 2), ri 1.4350 in"},
                                                       {"Temperature", "20 °C, the tube wall at its hottest"}}));
    EXPECT_EQ(rows[1].basis, "Lamé thick wall, von Mises, with Fty at 20 °C");
    EXPECT_EQ(input(rows[1], "Radii"), "ro 1.5000 in, ri 1.4350 in");
    EXPECT_EQ(rows[0].strengths[0].what, "Ftu");
    EXPECT_EQ(rows[1].strengths[0].what, "Fty");
    EXPECT_EQ(rows[0].strengths[0].form, "drawn tube");

    // Stock with a wall tolerance and ends not bored: the worst-case wall,
    // and still no seal-zone rows.
    d = screwed_design();
    d.tube.supply = drawn_stock();
    const std::vector<CheckRow> stock = tube_rows(d);
    ASSERT_EQ(row_ids(stock), (std::vector<std::string>{"tube.burst", "tube.yield"}));
    EXPECT_EQ(stock[0].basis,
              "Barlow (mean diameter) with Ftu at 20 °C, on the worst-case wall 0.1125 in (nominal 0.1250 in)");
    EXPECT_EQ(input(stock[0], "Wall used"),
              "worst-case wall 0.1125 in: nominal 0.1250 in less the stock's wall tolerance");
    const double ro = 1.5 * inch, ri = ro - 0.1125 * inch;
    EXPECT_NEAR(stock[0].allowable, 2 * material_by_key("6061-T6")->ftu * (ro - ri) / (ro + ri), 1);
}

// Bored out from 3.000 × 0.250 in stock to Ø2.750 in: the wall left runs
// from the least OD (2.996 in) to the bore at its largest (2.752 in), and the
// stock's own wall tolerance no longer counts. Every row that reads the wall
// and every text that names the bore take that bore.
TEST(MetalTube, BoredOutFromItsStock) {
    CaseDesign d = screwed_design();
    d.tube.supply = drawn_stock();
    // The stock's bore, 3.000 − 2 × 0.250 = 2.500 in, is now smaller than the design's 2.750 in,
    // and this is what makes the tube a bored-out one.
    d.tube.supply->stock_wall = 0.25 * inch;
    // The full table is needed, since rows of the two ends are read as well. burst is bound to
    // what find_row gives for this vector, so leave it alone once rows is assigned again below.
    auto rows = check(d);
    ASSERT_TRUE(rows) << rows.error();
    const double ro = 2.996 / 2 * inch;
    const double ri = 2.752 / 2 * inch;
    const CheckRow& burst = find_row(*rows, "tube.burst");
    EXPECT_NEAR(burst.allowable, 2 * material_by_key("6061-T6")->ftu * (ro - ri) / (ro + ri), 1e-6 * burst.allowable);
    EXPECT_EQ(burst.basis, "Barlow (mean diameter) with Ftu at 20 °C, on the bored-out wall 0.1220 in (nominal 0.1250 in)");
    const std::string wall_used = "bored-out wall 0.1220 in: OD at its least (Ø2.996 in) less the bore at its largest "
                                  "(Ø2.752 in), the bore Ø2.750 +0.002/−0.000 in, machined out from the stock's Ø2.500 in";
    EXPECT_EQ(burst.inputs, (std::vector<CheckInput>{{"Wall used", wall_used},
                                                     {"Radii", "ro 1.4980 in (least OD / 2), ri 1.3760 in"},
                                                     {"Temperature", "20 °C, the tube wall at its hottest"}}));
    for (const std::string_view id : {"fwd.tube.bearing_u", "fwd.tube.net_u", "aft.tube.tearout_u"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(input(find_row(*rows, id), "Wall used"), wall_used);
        EXPECT_NE(input(find_row(*rows, id), "End load").find("Ø2.752²"), std::string::npos);
    }
    // The net section's radii name the same bore as its end load.
    EXPECT_TRUE(input(find_row(*rows, "fwd.tube.net_u"), "Net area").starts_with("π(1.4980² − 1.3760²) − "));
    // With its seal zones bored too, the wall still runs to the body's bore.
    d.tube.bore_seal_zones = true;
    // By the rule worked through in BoredSealZone the seal bore would be 3 − 0.5 + 0.004 + 0.025 +
    // 0.004 = 2.533, rounded up to 2.535 in. That is smaller than the body's 2.750 in, so boring
    // the zones takes nothing more off the wall.
    rows = check(d);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(input(find_row(*rows, "fwd.tube.bearing_u"), "Wall used"), wall_used);
}

TEST(MetalTube, BoredSealZone) {
    CaseDesign d = screwed_design();
    d.tube.supply = drawn_stock();
    d.tube.bore_seal_zones = true;
    PartTemps temps = room_temps();
    // Three different temperatures tell the sources apart: the body's burst row takes tube, 320 K,
    // and the seal-zone rows take the hotter end, 400 K, printed as 127 °C.
    temps.tube = 320;
    temps.tube_fwd = 350;
    temps.tube_aft = 400;
    const std::vector<CheckRow> rows = tube_rows(d, temps);
    ASSERT_EQ(row_ids(rows), (std::vector<std::string>{"tube.burst", "tube.yield", "tube.seal_burst", "tube.seal_yield"}));

    // Bored to the stock's largest bore plus 0.004 in, up to 0.005 in:
    // 3 − 0.25 + 0.004 + 2 × 0.0125 + 0.004 = 2.783 → 2.785 in. The wall there
    // runs from the least OD (2.996 in) to the bore at its largest (2.787 in).
    const double so = 2.996 / 2 * inch;
    const double si = 2.787 / 2 * inch;
    const Allowables hot = allowables_at(*material_by_key("6061-T6"), 400, 0.5);
    EXPECT_NEAR(rows[2].allowable, 2 * hot.ftu * (so - si) / (so + si), 1e-6 * hot.ftu);
    EXPECT_EQ(rows[2].name, "Hoop burst at the bored seal zone");
    EXPECT_EQ(rows[2].basis, "Barlow, wall 0.1045 in at its thinnest (OD at its least, seal bore Ø2.785 in at its "
                             "largest), Ftu at 127 °C");
    EXPECT_EQ(rows[2].inputs,
              (std::vector<CheckInput>{{"Wall used", "bored seal-zone wall 0.1045 in: OD at its least (2.996 in) less "
                                                     "the seal bore at its largest (2.785 in + 0.002 in)"},
                                       {"Radii", "ro 1.4980 in, ri 1.3935 in"},
                                       {"Temperature", "127 °C, the tube wall at the hotter end"}}));
    EXPECT_EQ(rows[2].strengths[0].t_k, 400);
    EXPECT_EQ(rows[3].basis, "Lamé thick wall, von Mises, Fty at 127 °C");
    EXPECT_EQ(rows[3].name, "Yield at the bored seal zone");
    // The tube wall itself at its hottest.
    EXPECT_EQ(rows[0].strengths[0].t_k, 320);

    // Without end temperatures the hotter end is the wall at its hottest.
    const std::vector<CheckRow> plain_temps = tube_rows(d);
    EXPECT_EQ(input(plain_temps[2], "Temperature"), "20 °C, the tube wall at the hotter end");
}

// ---------------------------------------------------------------- wound wall

CaseDesign wound(double angle_deg, std::uint32_t helical, std::uint32_t hoop, bool sealed = false) {
    // The initialiser follows the member order of Winding: angle, helical count and layer
    // thickness, hoop count and layer thickness, tg_c, resin, sealed, auto. The tube wall of 3 mm
    // is set apart from the layers, which with two hoops sum to 3 × 0.5 + 2 × 0.4 = 2.3 mm. The
    // netting test takes the inner radius from the first and adds half of the second to reach the
    // mean radius.
    CaseDesign d = screwed_design();
    d.tube.material = "cf-wet";
    d.tube.wall = 0.003;
    d.tube.winding = Winding{angle_deg, helical, 0.0005, hoop, 0.0004, 120, "epoxy", sealed, false};
    return d;
}

TEST(WoundTube, NettingCapacities) {
    const Lamina& cf = *material_by_key("cf-wet")->lamina;
    const double x = cf.knockdown * cf.xt;
    struct Case {
        std::string what;
        double angle_deg;
        std::uint32_t hoop;
        bool axial_governs;
    };
    const double balanced = std::atan(std::sqrt(2.0)) * 180 / pi;  // 54.7356°: tan²θ = 2
    const Case cases[] = {
        {"helical only at tan² = 2", balanced, 0, true},
        {"helical only, flatter", 45, 0, false},
        // Past tan²θ = 2 the helicals over-carry the hoop direction: the hoop
        // layers add nothing and only the axial term limits.
        {"55° with hoops", 55, 2, true},
        {"30° with hoops", 30, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDesign d = wound(c.angle_deg, 3, c.hoop);
        const std::vector<CheckRow> rows = tube_rows(d);
        ASSERT_EQ(row_ids(rows), (std::vector<std::string>{"tube.fibre", "tube.weep_y"}));
        const double theta = c.angle_deg * pi / 180;
        const double t_hel = 3 * 0.0005;
        const double t_hoop = c.hoop * 0.0004;
        const double r = (d.tube.od - 2 * d.tube.wall) / 2 + (t_hel + t_hoop) / 2;
        // Pressure loads a closed tube twice as hard around as along, p · r against p · r / 2,
        // hence the extra 2 in the axial limit. Helicals give cos²θ of their strength along and
        // sin²θ around. At tan²θ = 2 these are 1/3 and 2/3, and both limits come to 2/3 · x ·
        // t_hel / r.
        const double axial = 2 * x * t_hel * std::pow(std::cos(theta), 2) / r;
        const double hoop_only = x * t_hel * std::pow(std::sin(theta), 2) / r;
        const CheckRow& fibre = rows[0];
        if (c.hoop == 0 && c.axial_governs) {
            // Both netting directions reach the fibre strength together.
            EXPECT_NEAR(axial, hoop_only, 1e-9 * axial);
        }
        if (c.axial_governs) {
            EXPECT_NEAR(fibre.allowable, axial, 1e-9 * axial);
        } else {
            EXPECT_LT(fibre.allowable, axial);
        }
        if (c.hoop == 0) {
            EXPECT_NEAR(fibre.allowable, std::min(axial, hoop_only), 1e-9 * axial);
        }
        if (c.hoop > 0 && !c.axial_governs) {
            // Helicals stressed by the axial load carry ½ · tan²θ of the hoop load, and the hoop
            // layers take the rest. At 30° the rest is 1 − 1/6 = 0.833, so the limit is 0.8 mm /
            // 0.833 = 0.96 mm · x / r, below the axial 2.25 mm · x / r. At 55° the rest would be
            // −0.02, which is why that case goes by the axial term.
            const double d_hoop = 1 - 0.5 * std::pow(std::tan(theta), 2);
            EXPECT_NEAR(fibre.allowable, x * t_hoop / (d_hoop * r), 1e-9 * axial);
        }
        EXPECT_EQ(fibre.basis, "Netting theory, fibre strength 1978 MPa × 0.75 knockdown at 20 °C");
        EXPECT_EQ(fibre.help, "help-composite");
        EXPECT_TRUE(fibre.inputs.empty() && fibre.strengths.empty() && fibre.formula.empty());
    }
}

TEST(WoundTube, WeepRow) {
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed);
        const CaseDesign d = wound(54.74, 3, 2, sealed);
        const std::vector<CheckRow> rows = tube_rows(d);
        ASSERT_EQ(rows.size(), 2u);
        const CheckRow& weep = rows[1];
        const TubeLamina l = *lamina_at_temperature(d, 293.15);
        const FirstPlyFailure fpf = first_ply_failure(l, *d.tube.winding, l.mean_radius);
        // Exact equality is meant: the row has to come from the same lamina and the same first-ply
        // calculation. 293.15 K is the 20 °C in the text.
        EXPECT_EQ(weep.allowable, fpf.pressure);
        EXPECT_EQ(weep.applied, p * 1.25);
        // A row without a capacity offers no pressure to the rating, so with a sealed liner the
        // cracking row stays in the table and does not limit it.
        EXPECT_EQ(weep.capacity.has_value(), !sealed);
        EXPECT_EQ(weep.name, sealed ? "First-ply matrix cracking (sealed liner)" : "Weep: first-ply failure");
        EXPECT_EQ(weep.basis,
                  "Laminate theory, Tsai-Wu: " + fpf.mode + " in the " + fpf.plies + " plies at 20 °C" +
                      (sealed ? "; the sealed liner keeps cracks from leaking, so this does not set the rating"
                              : "; an unlined wound wall leaks through matrix cracks"));
    }
    // A winding over a material without ply data is checked as a metal wall.
    CaseDesign metal = wound(54.74, 3, 2);
    metal.tube.material = "6061-T6";
    EXPECT_EQ(row_ids(tube_rows(metal)), (std::vector<std::string>{"tube.burst", "tube.yield"}));
}

// ---------------------------------------------------------------- the whole table

TEST(CheckTube, OrderAndErrors) {
    auto rows = check(screwed_design());
    ASSERT_TRUE(rows);
    // The tube's rows, then the forward end's, then the aft end's.
    std::string order;
    // Runs of one prefix collapse into one letter, so "tfa" proves three unbroken blocks. A stray
    // tube row after the forward ones would give "tfta", and an unknown prefix a "?".
    for (const CheckRow& r : *rows) {
        const char kind = r.id.starts_with("tube.") ? 't' : r.id.starts_with("fwd.") ? 'f' : r.id.starts_with("aft.") ? 'a' : '?';
        if (order.empty() || order.back() != kind) order += kind;
    }
    EXPECT_EQ(order, "tfa");

    struct Case {
        std::string tube, forward, aft;
        std::string error;
    };
    // The second case has two unknown materials and must name the forward one, which fixes the
    // order in which the ends are looked up.
    const Case cases[] = {
        {"6061-T6", "6061-T6", "unobtainium", "unobtainium is not in the materials catalog."},
        {"6061-T6", "kryptonite", "unobtainium", "kryptonite is not in the materials catalog."},
        {"mithril", "6061-T6", "6061-T6", "mithril is not in the materials catalog."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CaseDesign d = screwed_design();
        d.tube.material = c.tube;
        d.forward.material = c.forward;
        d.aft.material = c.aft;
        auto failed = check(d);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.error);
    }
}

// The end frame as the joint rows show it.
TEST(JointFrame, WallAndEndLoadTexts) {
    struct Case {
        std::string what;
        std::optional<TubeSupply> supply;
        bool bored;
        std::string wall_used;
        std::string end_load;
    };
    TubeSupply exact = drawn_stock();
    // Without a wall tolerance the wall text is nominal again, yet the OD tolerance still widens
    // the bore under pressure: 2.750 + 0.004 = 2.754 in, and π/4 × 2.754² = 5.957 in².
    exact.wall_tol = 0;
    const std::string as_bought = "(the closure O-ring seals on the as-bought bore, at the largest the stock tolerance allows)";
    const Case cases[] = {
        {"no supply", std::nullopt, false, "nominal wall 0.1250 in", "p × π/4 × Ø2.750² = p × 5.940 in² " + as_bought},
        {"tolerance, not bored", drawn_stock(), false,
         "as-bought worst-case wall 0.1125 in (nominal 0.1250 in less the stock's tolerance; the tube end is not bored)",
         "p × π/4 × Ø2.779² = p × 6.066 in² " + as_bought},
        {"no wall tolerance", exact, false, "nominal wall 0.1250 in", "p × π/4 × Ø2.754² = p × 5.957 in² " + as_bought},
        {"bored", drawn_stock(), true,
         "bored seal-zone wall 0.1045 in (the ends are bored for the O-rings, opt-in, and the holes are in the bored "
         "zone: OD at its least, seal bore Ø2.785 in at its largest)",
         "p × π/4 × Ø2.787² = p × 6.100 in² (the closure O-ring seals in the bored seal zone, at its largest)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseDesign d = screwed_design();
        d.tube.supply = c.supply;
        d.tube.bore_seal_zones = c.bored;
        auto rows = check(d);
        ASSERT_TRUE(rows);
        const auto it = std::find_if(rows->begin(), rows->end(), [](const CheckRow& r) { return r.id == "aft.tube.bearing_u"; });
        ASSERT_NE(it, rows->end());
        EXPECT_EQ(input(*it, "Wall used"), c.wall_used);
        EXPECT_EQ(input(*it, "End load"), c.end_load);
    }

    // Each end's tube rows take the tube at that end.
    PartTemps temps = room_temps();
    temps.tube_fwd = 373.15;
    auto rows = check(screwed_design(), temps);
    ASSERT_TRUE(rows);
    const auto fwd = std::find_if(rows->begin(), rows->end(), [](const CheckRow& r) { return r.id == "fwd.tube.bearing_u"; });
    const auto aft = std::find_if(rows->begin(), rows->end(), [](const CheckRow& r) { return r.id == "aft.tube.bearing_u"; });
    EXPECT_EQ(input(*fwd, "Temperature"), "100 °C, the tube wall at the forward end");
    EXPECT_EQ(input(*aft, "Temperature"), "20 °C, the tube wall at the aft end");
    EXPECT_TRUE(fwd->basis.contains("(100 °C)")) << fwd->basis;
    EXPECT_NEAR(fwd->allowable / aft->allowable, 0.906, 1e-12);  // 6061-T6 keeps 90.6 % of Fbru at 100 °C
}

}  // namespace
}  // namespace vessora
