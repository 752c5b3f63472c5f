/*
 * Checks the case analysis against numbers worked by hand or by a second route: thrust per chamber
 * pressure, radii along a profile, lengths as text, the wall left under a thread root, the filters
 * and notes built from check rows, and the JSON of the results. Most tests walk a table of cases,
 * with SCOPED_TRACE naming the case that fails. Small builders such as nozzle_design, plain_tube
 * and end_row fill just the fields a test needs and leave the rest at their defaults, so a changed
 * default can move expected values here. Lengths are in metres and pressures in pascals, and the
 * constants inch and psi convert the imperial figures.
 */
#include "engine/analyze.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/geometry.hpp"
#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double psi = 6894.757293168;
constexpr double inf = std::numeric_limits<double>::infinity();
// Const rather than constexpr, because std::nan is not a constant expression in every standard the
// compiler may be set to.
const double nan = std::nan("");

// Leaves the typed thrust and its pressure at their defaults, so thrust_per_pressure takes the
// estimate from throat, exit and gamma unless a test sets peak_thrust afterwards.
CaseDesign nozzle_design(double throat_d, double exit_d, double gamma) {
    CaseDesign d;
    d.loads.meop = 1000 * psi;
    d.loads.gamma = gamma;
    d.nozzle.throat_d = throat_d;
    d.nozzle.exit_d = exit_d;
    return d;
}

// ---------------------------------------------------------------- thrust per pressure

TEST(ThrustPerPressure, TypedThrust) {
    struct Case {
        // An empty optional means no pressure was typed, while nan, inf and -5 are typed but
        // unusable. Both kinds must end at the MEOP.
        std::optional<double> thrust_pressure;
        double meop;
        std::string basis_name;
        double pressure;  // the pressure the thrust is divided by
        std::string basis;
    };
    const Case cases[] = {
        // No thrust pressure and an MEOP of 0: P is raised to 1 Pa.
        {std::nullopt, 0, "", 1, "450 lbf peak thrust at 0 psi (typed in)"},
        {std::nullopt, 800 * psi, "motor data", 800 * psi, "450 lbf peak thrust at 800 psi (motor data)"},
        {650 * psi, 800 * psi, "", 650 * psi, "450 lbf peak thrust at 650 psi (typed in)"},
        // A thrust pressure that is not usable falls back to the MEOP only.
        {nan, 800 * psi, "", 800 * psi, "450 lbf peak thrust at 800 psi (typed in)"},
        {inf, 800 * psi, "", 800 * psi, "450 lbf peak thrust at 800 psi (typed in)"},
        {-5, 800 * psi, "", 800 * psi, "450 lbf peak thrust at 800 psi (typed in)"},
        {0.25, 800 * psi, "", 1, "450 lbf peak thrust at 0 psi (typed in)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.basis);
        CaseDesign d = nozzle_design(0.01, 0.03, 1.2);
        // 2000 N is 449.6 lbf, which is why each expected text says 450 lbf.
        d.loads.peak_thrust = 2000;
        d.loads.thrust_pressure = c.thrust_pressure;
        d.loads.meop = c.meop;
        d.loads.thrust_basis = c.basis_name;
        const ThrustPerPressure t = thrust_per_pressure(d);
        // At 800 psi, or 5.516 MPa, the value is 2000 / 5.516e6 = 3.63e-4 N per Pa. The 0.25 Pa
        // case is positive and finite, so it does not fall back to the MEOP but is raised to 1 Pa,
        // and the value is 2000.
        EXPECT_DOUBLE_EQ(t.value, 2000 / c.pressure);
        EXPECT_EQ(t.basis, c.basis);
    }
}

TEST(ThrustPerPressure, UnusableTypedThrustFallsBackToTheEstimate) {
    const CaseDesign plain = nozzle_design(0.01, 0.03, 1.2);
    const ThrustPerPressure estimate = thrust_per_pressure(plain);
    EXPECT_TRUE(estimate.basis.starts_with("estimated: ideal vacuum Cf ")) << estimate.basis;
    for (double thrust : {0.0, -2000.0, nan, inf}) {
        SCOPED_TRACE(thrust);
        CaseDesign d = plain;
        d.loads.peak_thrust = thrust;
        // A usable thrust pressure must not matter once the thrust itself is rejected.
        d.loads.thrust_pressure = 500 * psi;
        // Compares the whole result, so neither the value nor the basis text may keep a trace of
        // the rejected thrust.
        EXPECT_EQ(thrust_per_pressure(d), estimate);
    }
}

// The isentropic nozzle worked from the exit Mach number, with the thrust
// taken as momentum flux plus exit pressure force over p0·A*: no area-ratio
// inversion and not the closed form the engine uses.
struct Isentropic {
    double area_ratio;
    double cf;
};

Isentropic isentropic_vacuum(double gamma, double mach) {
    const double t_ratio = 1 / (1 + (gamma - 1) / 2 * mach * mach);  // Te/T0
    const double p_ratio = std::pow(t_ratio, gamma / (gamma - 1));  // pe/p0
    const double star = 2 / (gamma + 1);
    const double area = (1 / mach) * std::pow(star / t_ratio, (gamma + 1) / (2 * (gamma - 1)));
    // m_dot / (p0 A*) = sqrt(gamma / (R T0)) * star^((g+1)/(2(g-1))); ve = M sqrt(gamma R Te).
    const double momentum = gamma * std::pow(star, (gamma + 1) / (2 * (gamma - 1))) * mach * std::sqrt(t_ratio);
    // The exit pressure acts on the exit area, here in units of the throat area. No ambient
    // pressure is subtracted, which makes this the vacuum coefficient.
    return {area, momentum + area * p_ratio};
}

TEST(ThrustPerPressure, IdealCoefficientMatchesTheIsentropicNozzle) {
    struct Case {
        double gamma;
        double mach;
    };
    // Each exit is supersonic. An area ratio above 1 also has a subsonic solution, so an engine
    // that settled on that branch would miss these coefficients.
    const Case cases[] = {{1.2, 3.0}, {1.2, 1.8}, {1.4, 2.0}, {1.4, 3.5}, {1.25, 2.6}};
    const double throat_d = 0.02;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << ", exit Mach " << c.mach);
        const Isentropic ref = isentropic_vacuum(c.gamma, c.mach);
        // Areas go with the square of the diameter, so the exit diameter is the throat's times the
        // root of the area ratio: for 1.6875 that is 0.02 × 1.299 = 0.02598 m.
        const CaseDesign d = nozzle_design(throat_d, throat_d * std::sqrt(ref.area_ratio), c.gamma);
        const ThrustPerPressure t = thrust_per_pressure(d);
        const double area = std::numbers::pi / 4 * throat_d * throat_d;
        // Thrust per pressure is Cf times the throat area, so dividing by that area leaves the
        // bare coefficient.
        EXPECT_NEAR(t.value / area, ref.cf, 1e-9);
    }
    // The classic table value: gamma 1.4 at Mach 2 has A/A* = 1.6875.
    EXPECT_NEAR(isentropic_vacuum(1.4, 2.0).area_ratio, 1.6875, 1e-12);
}

TEST(ThrustPerPressure, BasisShowsTheCoefficient) {
    const Isentropic ref = isentropic_vacuum(1.2, 3.0);
    // The same throat and Mach 3 exit as in the reference, so the coefficient printed in the basis
    // has to round to the reference's two decimals.
    const CaseDesign d = nozzle_design(0.02, 0.02 * std::sqrt(ref.area_ratio), 1.2);
    EXPECT_EQ(thrust_per_pressure(d).basis,
              fmt::format("estimated: ideal vacuum Cf {:.2f} × throat area × chamber pressure", ref.cf));
}

TEST(ThrustPerPressure, ExitNarrowerThanThroatIsASonicExit) {
    for (double gamma : {1.15, 1.3}) {
        SCOPED_TRACE(gamma);
        const double throat_d = 0.015;
        // Half the throat diameter gives an area ratio of 0.25, which no isentropic exit can have,
        // as the ratio is never below 1.
        const CaseDesign d = nozzle_design(throat_d, 0.5 * throat_d, gamma);
        const double area = std::numbers::pi / 4 * throat_d * throat_d;
        // At Mach 1 t_ratio equals star, so the reference area ratio comes out as 1: the nozzle is
        // treated as ending at its throat.
        EXPECT_NEAR(thrust_per_pressure(d).value / area, isentropic_vacuum(gamma, 1.0).cf, 1e-12);
    }
}

TEST(ThrustPerPressure, GammaIsClamped) {
    // Returns thrust per pressure, not the bare coefficient. The throat is the same in every call,
    // so comparing these values compares the coefficients.
    const auto cf = [](double gamma) { return thrust_per_pressure(nozzle_design(0.01, 0.025, gamma)).value; };
    // The equalities are exact because a clamped gamma must feed the very same number into the
    // formula. Gamma 1.0 would otherwise divide by gamma - 1 = 0.
    EXPECT_EQ(cf(1.0), cf(1.01));
    EXPECT_EQ(cf(0.5), cf(1.01));
    EXPECT_EQ(cf(2.5), cf(1.99));
    // Guards the checks above: if gamma had no effect at all, they would pass without any clamp.
    EXPECT_NE(cf(1.2), cf(1.3));
}

// ---------------------------------------------------------------- radius and length texts

TEST(PointsRadiusAt, Table) {
    // Each point is {radius, z}, radius first, in order of z. Two points at the same z make a
    // step, here from 1 to 3 at z = 2, and the last two points make the slope from 3 at z = 4 to 5
    // at z = 6.
    const std::vector<std::array<double, 2>> step = {{1, 0}, {1, 2}, {3, 2}, {3, 4}, {5, 6}};
    struct Case {
        double z;
        double r;
    };
    const Case cases[] = {
        {-1, 1},  // before the first point: the first radius
        {0, 1},   {1, 1},
        {2, 1},   // at the z of a step: the segment that ends there
        {3, 3},   {5, 4},  // along the sloping segment
        {6, 5},   {9, 5},  // beyond the last point: the last radius
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        // On the slope at z = 5 the radius is 3 + (5 - 4) / (6 - 4) × (5 - 3) = 4.
        EXPECT_DOUBLE_EQ(interpolate_radius(step, c.z), c.r);
    }
    // A profile without points has no first or last radius to hold on to, and gives 0.
    EXPECT_EQ(interpolate_radius({}, 1), 0);
    // A step down follows the same rule as a step up: at z = 1 the segment that ends there wins,
    // giving 4 and not the smaller 2. A rule that took the larger or the smaller radius would fail
    // on one of the two profiles.
    const std::vector<std::array<double, 2>> down = {{4, 0}, {4, 1}, {2, 1}, {2, 3}};
    EXPECT_EQ(interpolate_radius(down, 1), 4);
    EXPECT_EQ(interpolate_radius(down, 2), 2);
    // The profile helpers read radii the same way, steps included.
    for (const auto* points : {&step, &down}) {
        for (double z : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 4.0, 5.0, 9.0, std::nan("")}) {
            SCOPED_TRACE(z);
            EXPECT_EQ(interpolate_radius(*points, z), interpolate_radius(*points, z));
        }
    }
}

// Three decimals for inches and two for millimetres, with zeros kept, also for a length of 0.
TEST(LengthTexts, InchesAndMillimetres) {
    EXPECT_EQ(inches_mm_text(0.0254), "1.000 in (25.40 mm)");
    EXPECT_EQ(inches_mm_text(0.00127), "0.050 in (1.27 mm)");
    EXPECT_EQ(inches_mm_text(0), "0.000 in (0.00 mm)");
}

// A size against the least it needs: as many decimals as show them apart,
// to a last digit no coarser than their difference, within 6 (inches) and 5
// (millimetres).
TEST(LengthTexts, TwoLengthsToldApart) {
    struct Case {
        double a, b;
        std::string_view first, second;
    };
    // The first two pairs stay at three and two decimals, equal lengths included. In the third the
    // lengths differ by 0.0000157 in and 0.0004 mm, so the last digits must be 0.00001 in and
    // 0.0001 mm: five and four decimals. The last pair differs by less than the limits can show,
    // so both texts are the same.
    const Case cases[] = {
        {0.0254, 0.0127, "1.000 in (25.40 mm)", "0.500 in (12.70 mm)"},
        {0.0254, 0.0254, "1.000 in (25.40 mm)", "1.000 in (25.40 mm)"},
        // A groove 2.5e-5 m from the tube end, which needs 0.001 in.
        {2.5e-5, 2.54e-5, "0.00098 in (0.0250 mm)", "0.00100 in (0.0254 mm)"},
        {0.0254 * 0.0499, 0.0254 * 0.05, "0.0499 in (1.267 mm)", "0.0500 in (1.270 mm)"},
        {0.1, 0.1 + 1e-12, "3.937008 in (100.00000 mm)", "3.937008 in (100.00000 mm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const auto [first, second] = lengths_told_apart(c.a, c.b);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // With 4 and 3 passed as well, the text is the one the defaults give, since this pair needs
    // five and four decimals anyway.
    EXPECT_EQ(lengths_told_apart(2.5e-5, 2.54e-5, 4, 3).first, "0.00098 in (0.0250 mm)");
}

// Inches are rounded to four decimals and a zero in the fourth place is dropped, but never more
// than that: 0.0381 m is 1.5000 and becomes 1.500, not 1.5.
TEST(LengthTexts, InchText) {
    struct Case {
        double m;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "0.000"},           {0.0254, "1.000"},       {0.02545, "1.002"},  // "1.0020" loses its last zero
        {0.0381, "1.500"},      {0.03175, "1.250"},      {0.0313436, "1.234"},
        {0.03134614, "1.2341"}, {0.0015875, "0.0625"},   {0.254, "10.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        EXPECT_EQ(inch_text(c.m), c.text);
    }
}

// ---------------------------------------------------------------- thread refusal

CaseDesign plain_tube(double od, double wall, Hardware hardware) {
    // Sets no supply data, so the worked figures start from the nominal sizes: the bore is od - 2
    // × wall, without tolerances.
    CaseDesign d;
    d.tube.od = od;
    d.tube.wall = wall;
    d.tube.length = 0.5;
    d.tube.material = "6061-T6";
    d.hardware = hardware;
    return d;
}

TEST(ThreadRootWall, WorkedTubes) {
    struct Case {
        std::string_view name;
        CaseDesign design;
        // Expected wall in metres: half of what is left of the OD, after any allowance or
        // tolerance, once the thread's rounded-up major diameter is taken away. For the first tube
        // that is (2.000 - 1.900) / 2 = 0.050 in.
        double wall;
    };
    // 2.000 × 0.0875 in, no stock data: bore 1.825 in. Inch: 16 tpi, major
    // 1.8977 in up to 1.900 (the next 1/16 is more than 0.02 in further),
    // leaving exactly 0.050 in. Metric: 1.5 mm pitch, major 48.106 mm up to
    // 49 mm, leaving 0.9 mm.
    const CaseDesign inch_tube = plain_tube(2.0 * inch, 0.0875 * inch, Hardware::imperial);
    const CaseDesign metric_tube = plain_tube(2.0 * inch, 0.0875 * inch, Hardware::metric);

    // Turned stock with bored seal zones: 2.25 × 0.25 in stock, OD tolerance
    // 0.010 in, wall tolerance 0.025 in, eccentricity 10 % (0.025 in), its
    // 1.750 in bore kept. Bore up to 1.815 in; major 1.8902 in up to 1.890;
    // OD allowance 0.002 in.
    CaseDesign bored = plain_tube(2.126 * inch, 0.188 * inch, Hardware::imperial);
    bored.tube.bore_seal_zones = true;
    // The optional must hold a value before the lines below reach through it; using -> on an empty
    // optional is undefined.
    bored.tube.supply = TubeSupply{};
    bored.tube.supply->stock_od = 2.25 * inch;
    bored.tube.supply->stock_wall = 0.25 * inch;
    bored.tube.supply->od_tol = 0.01 * inch;
    bored.tube.supply->wall_tol = 0.025 * inch;
    bored.tube.supply->eccentricity = 0.1;
    // 10 % of the 0.25 in stock wall is 0.025 in, more than this 0.010 in, so the worked figures
    // use the percentage.
    bored.tube.supply->eccentricity_min = 0.01 * inch;

    // As bought, not turned: 2.000 × 0.125 in, tolerances 0.010 in. Largest
    // bore 1.780 in; major 1.8527 in: the next 1/16 (1.875) is exactly
    // 0.02 in beyond the next 0.005 in (1.855), so the sixteenth is taken.
    CaseDesign bought = plain_tube(2.0 * inch, 0.125 * inch, Hardware::imperial);
    bought.tube.supply = TubeSupply{};
    bought.tube.supply->stock_od = 2.0 * inch;
    bought.tube.supply->stock_wall = 0.125 * inch;
    bought.tube.supply->od_tol = 0.01 * inch;
    // The largest bore pairs the largest OD with the thinnest wall: 2.010 - 2 × 0.115 = 1.780 in.
    // The wall under the root then takes the smallest OD, 1.990 in, and comes to (1.990 - 1.875) /
    // 2 = 0.0575 in.
    bought.tube.supply->wall_tol = 0.01 * inch;

    // The same stock bored out to 1.876 in: the seal zone is that bore, not
    // the stock's 1.815 in. Major 1.9487 in up to 1.950.
    CaseDesign bored_out = bored;
    // The copy keeps the supply data set on bored, so it has to be made after those lines. With
    // this wall the bore is 2.126 - 2 × 0.125 = 1.876 in.
    bored_out.tube.wall = 0.125 * inch;

    const Case cases[] = {
        {"inch", inch_tube, 0.05 * inch},
        {"metric", metric_tube, 0.0009},
        {"bored seal zone", bored, (2.126 - 0.002 - 1.890) / 2 * inch},
        {"bored out, its seal zone too", bored_out, (2.126 - 0.002 - 1.950) / 2 * inch},
        {"as bought", bought, (2.0 - 0.01 - 1.875) / 2 * inch},
        {"larger tube, 12 tpi", plain_tube(6.0 * inch, 0.25 * inch, Hardware::imperial),
         (6.0 - 5.600) / 2 * inch},  // bore 5.5, major 5.5952 up to 5.600
        {"larger tube, 2 mm", plain_tube(0.1, 0.005, Hardware::metric), (100.0 - 93.0) / 2 / 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is in metres and only absorbs floating-point rounding. A major diameter
        // rounded up to the wrong step would be off by far more.
        EXPECT_NEAR(thread_root_wall(c.design), c.wall, 1e-12);
    }
}

TEST(ThreadRefusal, Sentences) {
    // A template whose {} takes the wall that is left. It is a run-time string, so the calls below
    // wrap it in fmt::runtime, as fmt otherwise wants a format it can check at compile time.
    const std::string refused =
        "Not on this tube: a thread here would leave only {} of wall under its root, and Vessora asks for at least "
        "0.050 in (1.27 mm). Use radial screws or a snap ring, or a thicker tube.";
    const std::string wound = "A groove or a thread would cut the fibres of a wound tube.";

    // The same bore with a 0.0514 m OD: 1.2 mm under the 49 mm metric major.
    CaseDesign thin = plain_tube(0.0514, (0.0514 - 2.0 * inch + 2 * 0.0875 * inch) / 2, Hardware::metric);
    // With a wall of 0.1 mm the thread's major diameter is larger than the tube, so the wall under
    // its root is negative. The sentence must show that as 0.000 in.
    CaseDesign through = plain_tube(2.0 * inch, 0.0001, Hardware::imperial);
    // Its 0.25 in wall is thick enough for a thread, so a refusal can only come from the winding.
    CaseDesign wound_tube = plain_tube(4.0 * inch, 0.25 * inch, Hardware::imperial);
    wound_tube.tube.winding = Winding{};
    CaseDesign thin_wound = through;  // refused for its fibres, whatever its wall
    thin_wound.tube.winding = Winding{};

    struct Case {
        std::string_view name;
        CaseDesign design;
        std::optional<std::string> text;
    };
    // An empty text means a thread is allowed. The first case sits on the 0.050 in limit, which
    // must still pass, and the second shows that the same tube can be refused for metric hardware,
    // whose 1.5 mm pitch cuts deeper.
    const Case cases[] = {
        {"exactly 0.050 in", plain_tube(2.0 * inch, 0.0875 * inch, Hardware::imperial), std::nullopt},
        {"same tube, metric", plain_tube(2.0 * inch, 0.0875 * inch, Hardware::metric),
         fmt::format(fmt::runtime(refused), "0.035 in (0.90 mm)")},
        {"1.2 mm", thin, fmt::format(fmt::runtime(refused), "0.047 in (1.20 mm)")},
        {"cut through", through, fmt::format(fmt::runtime(refused), "0.000 in (0.00 mm)")},
        {"thick tube", plain_tube(2.0 * inch, 0.25 * inch, Hardware::imperial), std::nullopt},
        {"wound", wound_tube, wound},
        {"thin wound", thin_wound, wound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thread_refusal(c.design), c.text);
    }
    EXPECT_NEAR(thread_root_wall(thin), 0.0012, 1e-12);
    // The function itself returns the negative wall; only the text stops at zero.
    EXPECT_LT(thread_root_wall(through), 0);
}

// ---------------------------------------------------------------- proof rows and notes

TEST(KeepProofRows, KeepsYieldRingAndExtrusionRowsInOrder) {
    const std::vector<std::string> ids = {
        "tube.burst_u",              // dropped
        "tube.weep_y",               // ends in _y
        "fwd.screw.shear_u",         // dropped
        "aft.closure.yield_check",   // contains yield
        "fwd.ring.shear",            // contains ring.
        "aft.seal.extrusion",        // ends in extrusion
        "aft.seal.extrusion_gap",    // merely contains extrusion: dropped
        "fwd.snap_ring_u",           // no "ring." : dropped
        "fwd.y",                     // dropped: not "_y"
    };
    std::vector<CheckRow> rows;
    for (const std::string& id : ids) {
        // Nothing but the id is set, so the filter has to decide by the id alone.
        CheckRow row;
        row.id = id;
        rows.push_back(row);
    }
    std::vector<std::string> kept;
    for (const CheckRow& r : keep_proof_rows(rows)) kept.push_back(r.id);
    // Compared as a list, so the kept rows must also stay in the order they came in.
    EXPECT_EQ(kept, (std::vector<std::string>{"tube.weep_y", "aft.closure.yield_check", "fwd.ring.shear",
                                              "aft.seal.extrusion"}));
    EXPECT_TRUE(keep_proof_rows({}).empty());
}

TEST(CharThroughNotes, CopiesOnlyCharThroughNotes) {
    std::vector<std::string> warnings = {"first"};
    // Matching notes are added after the warnings already there. The match needs the words "chars
    // through" together, so "chars" alone is passed over.
    char_through_notes(warnings, {"Liner holds.", "Aft liner chars through at 3.1 s.", "chars", "It chars through."});
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"first", "Aft liner chars through at 3.1 s.", "It chars through."}));
    std::vector<std::string> unchanged = {"a"};
    // The match is case-sensitive: "Chars Through" is not copied.
    char_through_notes(unchanged, {"Liner holds.", "Chars Through"});
    EXPECT_EQ(unchanged, std::vector<std::string>{"a"});
}

// ---------------------------------------------------------------- records as JSON

TEST(CheckRowJson, FormOfTheRow) {
    CheckRow row;
    row.id = "aft.seal.squeeze";
    row.part = "Aft closure";
    row.name = "O-ring squeeze";
    row.quantity = Quantity::percent;
    row.applied = 20;
    row.allowable = 30;
    row.sense = Within{13, 30};
    // JSON has no infinity, so this margin is written as null.
    row.margin = inf;
    row.pass = true;
    row.basis = "gland rule";
    row.help = "help-seal";
    // An unset capacity is written as null, whereas formula, inputs, unverified and advisory are
    // left out altogether while they are empty or false. Whole numbers keep a decimal, as in 20.0.
    EXPECT_EQ(json::to_compact(row),
              R"({"id":"aft.seal.squeeze","part":"Aft closure","name":"O-ring squeeze","quantity":"percent",)"
              R"("applied":20.0,"allowable":30.0,"sense":{"kind":"within","lo":13.0,"hi":30.0},"margin":null,)"
              R"("pass":true,"capacity":null,"factor":1.0,"basis":"gland rule","help":"help-seal"})");
    // From here the members left out above are filled, so the row shows its long form. AtMost has
    // no limits of its own and is written as its kind alone.
    row.sense = AtMost{};
    row.margin = 0.5;
    row.capacity = 5e6;
    row.formula = "p·d/2t";
    row.inputs = {{"Wall used", "0.125 in"}};
    row.unverified = {"estimate"};
    row.advisory = true;
    const std::string text = json::to_compact(row);
    EXPECT_NE(text.find(R"("sense":{"kind":"at_most"})"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("formula":"p·d/2t","inputs":[{"label":"Wall used","value":"0.125 in"}],)"
                               R"("unverified":["estimate"],"advisory":true})"))
        << text;
    auto back = json::read_text<CheckRow>(text);
    // Stops the test before the next line dereferences a failed read.
    ASSERT_TRUE(back) << back.error();
    // The row read back has a finite margin by now, so equality covers every member with a real
    // value.
    EXPECT_EQ(*back, row);
}

// ---------------------------------------------------------------- warnings about the ends

CheckRow end_row(std::string id, bool pass, bool advisory = false) {
    CheckRow r;
    r.id = std::move(id);
    r.pass = pass;
    r.advisory = advisory;
    return r;
}

TEST(EndJointRows, OnlyThisEndsClosureAndScrewRowsCount) {
    struct Case {
        std::vector<CheckRow> rows;
        bool fwd, aft;
    };
    // A list without rows passes for both ends. In the third case the aft closure row fails and
    // the forward one passes, so each end must be judged by its own rows. The last case shows that
    // the prefix includes its point: "fwdx." is not the forward end.
    const Case cases[] = {
        {{}, true, true},
        {{end_row("fwd.screw.shear_u", false)}, false, true},
        {{end_row("aft.closure.bearing_y", false), end_row("fwd.closure.bearing_y", true)}, true, false},
        // A failing row of this end that holds neither word, or one without the end's prefix.
        {{end_row("fwd.seal.squeeze", false), end_row("tube.closure.x", false)}, true, true},
        {{end_row("fwdx.screw.shear_u", false)}, true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(end_joint_rows_pass(cases[i].rows, CaseEnd::forward), cases[i].fwd);
        EXPECT_EQ(end_joint_rows_pass(cases[i].rows, CaseEnd::aft), cases[i].aft);
    }
}

TEST(BoreToleranceNote, ListsEachFailingAdvisoryBoreRowOnce) {
    CaseDesign d;
    d.tube.od = 2 * inch;
    d.tube.wall = 0.125 * inch;
    d.tube.material = "6061-T6";
    TubeSupply& s = d.tube.supply.emplace();
    s.stock_od = 2 * inch;
    s.stock_wall = 0.125 * inch;
    s.od_tol = 0.004 * inch;
    // These tolerances give the range in the note: the bore runs from 1.996 - 2 × 0.130 = 1.736 in
    // to 2.004 - 2 × 0.120 = 1.764 in.
    s.wall_tol = 0.005 * inch;

    CheckRow squeeze = end_row("fwd.seal_bore_min.squeeze", false, true);
    // The note names the row by the last part of its id, "squeeze", and not by this name.
    squeeze.name = "Closure O-ring Closure O-ring squeeze";
    squeeze.quantity = Quantity::percent;
    squeeze.sense = AtLeast{};
    squeeze.applied = 9.26;
    squeeze.allowable = 10;
    CheckRow gap = end_row("aft.seal_bore_max.gap", false, true);
    gap.name = "Closure O-ring gap";
    gap.quantity = Quantity::length;
    gap.applied = 0.0061 * inch;
    gap.allowable = 0.005 * inch;
    CheckRow same_key = squeeze;  // its key after the last point is "squeeze" again
    same_key.id = "aft.seal_bore_min.squeeze";
    // Further out of limits than the first squeeze row, yet the note keeps 9.3%: the first row
    // with a key is the one shown, not the worst.
    same_key.applied = 5;

    // Each row misses one condition: the first passes, the second is not advisory, and the third
    // is not a seal_bore row. Without a row to list there is no note at all.
    EXPECT_EQ(bore_tolerance_note(d, std::vector<CheckRow>{end_row("fwd.seal_bore_min.squeeze", true, true),
                                                           end_row("fwd.seal_bore_min.squeeze", false, false),
                                                           end_row("fwd.seal.squeeze", false, true)}),
              std::nullopt);
    EXPECT_EQ(bore_tolerance_note(d, std::vector<CheckRow>{squeeze, gap, same_key}),
              "The tube's bore is left as bought, and across its stock tolerance (Ø1.736–1.764 in, the worst-case "
              "stack of the stock table's OD and wall tolerances) the closure O-ring gland, sized for the Ø1.750 in "
              "nominal bore, goes out of limits: squeeze 9.3% against at least 10%; gap 0.0061 in against 0.0050 in. "
              "These are reported, not judged: real tube usually runs far closer than the table's worst case. Measure "
              "the bore, and turn the closures to it if it is off nominal; or, for an unusual stock, tick Bore the "
              "seal zones on the Tube card.");
}

// Without a material the fallback text is used as it is, so an unknown key still shows. A zone's
// suffix carries its own comma and space, ready to be appended, and no zone adds nothing.
TEST(SmallTexts, MaterialNameAndZoneSuffix) {
    EXPECT_EQ(material_name_or(material_by_key("6061-T6511"), "x"), "6061-T6511 aluminium (extruded tube)");
    EXPECT_EQ(material_name_or(nullptr, "unobtainium"), "unobtainium");
    EXPECT_EQ(zone_suffix(EpdmZone::aft_closure_nozzle_entry, ""), ", Aft closure / nozzle entry");
    EXPECT_EQ(zone_suffix(EpdmZone::forward_closure, ""), ", Forward closure");
    EXPECT_EQ(zone_suffix(std::nullopt, ""), "");
}

// ---------------------------------------------------------------- the analysis result as JSON

TEST(CaseAnalysisJson, NullsAndLeftOutMembers) {
    CaseAnalysis a;
    a.thrust = nan;
    // Screw options are written as pairs, the end's name followed by its list, rather than as an
    // object keyed by end. The infinite capacity turns into null, as the nan thrust does.
    a.screw_options = {{CaseEnd::aft, {ScrewOption{"8-32 x 1/4", 12, 2, inf, ""}}}};
    std::string text;
    write_analysis_json(a, text);
    EXPECT_TRUE(text.starts_with(R"({"design":{)")) << text;
    for (const std::string_view part :
         {R"("heat":null,"screw_options":[["aft",[{"size":"8-32 x 1/4","count":12,"rows":2,"capacity":null,)"
          R"("governing":""}]]],"warnings":[],"mass":{"tube":0.0,)",
          R"("growth":null,"thrust":null,"thrust_basis":""})", R"("temps":{"tube":0.0,"forward":0.0,"aft":0.0},)",
          R"("failure":{"meop":0.0,"meop_source":"","proof":0.0,"rated":0.0,"hot":null,)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // While epdm is empty it is left out instead of written as null, so thrust_basis closes the
    // object.
    EXPECT_TRUE(text.ends_with(R"("thrust_basis":""})"));

    a.epdm = EpdmResult{};
    a.growth = std::array<double, 2>{1e-5, 2e-5};
    // Emptied first, so the searches below can only match the second document.
    text.clear();
    write_analysis_json(a, text);
    // Small numbers are written as plain decimals, not with an exponent.
    EXPECT_NE(text.find(R"("growth":[0.00001,0.00002],)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("thrust_basis":"","epdm":{"schema":1,)"), std::string::npos);
    // The searches above only look at pieces; parsing shows that the whole text is well-formed
    // JSON.
    EXPECT_TRUE(json::parse(text)) << text;
}

}  // namespace
}  // namespace vessora
