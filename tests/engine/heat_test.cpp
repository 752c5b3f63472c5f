#include "engine/heat.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/caseloads.hpp"
#include "engine/layout.hpp"
#include "engine/case_analysis.hpp"
#include "engine/temps.hpp"
#include "engine/presets.hpp"
#include "engine/analyze.hpp"
#include "engine/design.hpp"
#include "engine/materials.hpp"
#include "engine/heat/common.hpp"
#include "tests/engine/heat_reference.hpp"
#include "tests/fixtures/linked_loads.hpp"
#include "tests/fixtures/heat_design.hpp"
#include "tests/fixtures/seeded_random.hpp"

namespace vessora {
namespace {

constexpr double pi = std::numbers::pi;
const double nan = std::nan("");

Material solid(double k, double density, double cp) {
    Material m;
    m.key = "test";
    m.k = k;
    m.density = density;
    m.cp = cp;
    return m;
}

GasBoundary constant_gas(double h, double gas_t) {
    return [h, gas_t](double) { return std::optional<GasFilm>(GasFilm{h, gas_t}); };
}

// ---------------------------------------------------------------- planar conduction

TEST(Conduct1d, NothingToStepKeepsTheStartingValues) {
    struct Case {
        const char* name;
        std::vector<ConductionLayer> layers;
        double t_start, t_end;
        bool trace;  // a trace (empty) is expected
    };
    const ConductionLayer liner{0.2, 1000, 1500, 0.002, 20, true};
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no layers", {}, 1, 3, false},
        {"only layers not thicker than 0", {{0.2, 1000, 1500, 0, 20, true}, {150, 2700, 900, -1, 8, false}}, 1, 3, false},
        {"end at the start", {liner}, 1, 1, true},
        // Steps from or to a time that is not finite would never end.
        {"end not a number", {liner}, 1, nan, true},
        {"end infinite", {liner}, 1, inf, true},
        {"start infinitely early", {liner}, -inf, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConductionSetup s;
        s.layers = c.layers;
        s.recession_rate = [](double) { return 1.0; };
        s.strength_margin = [](double, double) { return std::optional<double>(-1.0); };
        s.initial_t = 290;
        s.char_t = 700;
        s.t_start = c.t_start;
        s.t_end = c.t_end;
        s.probe_depth = 0.001;
        s.keep_trace = true;
        const ConductionResult r = conduct_1d(s);
        for (double peak : {r.peak_bond, r.peak_wall_mean, r.peak_bond_in_burn, r.bond_at_burn_end, r.peak_outer})
            EXPECT_EQ(peak, 290);
        EXPECT_EQ(r.t_peak, 0);
        EXPECT_EQ(r.probe_peak, 0);
        EXPECT_FALSE(r.burned_through);
        EXPECT_FALSE(r.least_margin);
        ASSERT_EQ(r.trace.has_value(), c.trace);
        if (r.trace) {
            EXPECT_TRUE(r.trace->t.empty());
        }
    }
}

TEST(Conduct1d, AblatingCells) {
    const std::pair<double, std::uint64_t> cases[] = {
        {0.0005, 20}, {0.0032, 32}, {0.00325, 33}, {0, 20}, {-0.001, 20}, {nan, 20}, {0.015, 150},
    };
    for (const auto& [thickness, cells] : cases) EXPECT_EQ(ablating_cells(thickness), cells) << thickness;
}

// With the front still and no gas side, the hot face is held at the char
// temperature: in a deep homogeneous stack the bond line follows the
// semi-infinite solid with a fixed surface temperature,
// T = T0 + (Tc − T0)·erfc(x / 2√(αt)).
TEST(Conduct1d, StillFrontFollowsTheFixedSurfaceSolution) {
    const double k = 1, rho_cp = 1e6, alpha = k / rho_cp;
    const double x = 0.002;  // bond-line depth
    ConductionSetup s;
    s.layers = {{k, 1000, 1000, x, 40, true}, {k, 1000, 1000, 0.02, 400, false}};
    s.recession_rate = [](double) { return 0.0; };
    s.initial_t = 300;
    s.char_t = 700;
    s.t_end = 10;
    s.stop_at_burn_end = true;
    s.keep_trace = true;
    const ConductionResult r = conduct_1d(s);
    ASSERT_TRUE(r.trace);
    const ConductionTrace& tr = *r.trace;
    ASSERT_GT(tr.t.size(), 50u);
    for (std::size_t i = 0; i < tr.t.size(); ++i) {
        EXPECT_EQ(tr.front[i], 0);
        if (tr.t[i] < 1) continue;
        SCOPED_TRACE(tr.t[i]);
        const double exact = 300 + 400 * std::erfc(x / (2 * std::sqrt(alpha * tr.t[i])));
        // An implicit step lags by about half a step: 0.01 s at up to 60 K/s.
        EXPECT_NEAR(tr.bond[i], exact, 1.0);
        EXPECT_EQ(tr.wall[i], tr.bond[i]);
    }
    EXPECT_NEAR(r.bond_at_burn_end, 300 + 400 * std::erfc(x / (2 * std::sqrt(alpha * 10))), 1.0);
    EXPECT_NEAR(r.t_peak, 10, 1e-9);
}

// A long heating through the gas film reaches the steady plane wall: the heat
// flux is (Tg − T∞) over the series resistances 1/h + L1/k1 + L2/k2 + 1/h∞.
TEST(Conduct1d, LongHeatingReachesTheSeriesResistanceTemperatures) {
    const double h = 2000, tg = 1500, ho = 2000, t_air = 300;
    const double l1 = 0.002, k1 = 0.5, l2 = 0.005, k2 = 50;
    ConductionSetup s;
    s.layers = {{k1, 1000, 1000, l1, 20, true}, {k2, 2700, 900, l2, 8, false}};
    s.initial_t = t_air;
    s.char_t = 5000;  // never reached: the face stays under the gas film
    s.t_end = 1000;
    s.outer_h = ho;
    s.outer_t = t_air;
    s.gas_side = constant_gas(h, tg);
    s.stop_at_burn_end = true;
    const ConductionResult r = conduct_1d(s);

    const double q = (tg - t_air) / (1 / h + l1 / k1 + l2 / k2 + 1 / ho);
    const double bond = tg - q * (1 / h + l1 / k1);
    const double outer_centre = t_air + q * (1 / ho + l2 / 16 / k2);
    EXPECT_NEAR(r.bond_at_burn_end, bond, 0.01);
    EXPECT_NEAR(r.peak_bond, bond, 0.01);
    EXPECT_NEAR(r.peak_outer, outer_centre, 0.01);
    EXPECT_NEAR(r.peak_wall_mean, (bond + t_air + q / ho) / 2, 0.05);
    EXPECT_FALSE(r.burned_through);
}

// A liner cut into more cells than any real one (276 km of char at 0.1 mm)
// is not run: it reads as burned through at once, before anything is
// allocated for it.
TEST(Conduct1d, AStackPastTheCellCeilingIsNotRun) {
    ConductionSetup s;
    s.layers = {{0.3, 1000, 1700, 276e3, ablating_cells(276e3), true}, {150, 2700, 900, 0.003, 8, false}};
    s.recession_rate = [](double) { return 0.0; };
    s.initial_t = 300;
    s.char_t = 700;
    s.t_end = 10;
    const ConductionResult r = conduct_1d(s);
    EXPECT_TRUE(r.unfinished);
    EXPECT_FALSE(r.burned_through);
    EXPECT_FALSE(r.trace);
}

// Heated from long before any burn starts, a stack of a few cells would take
// more steps than any conduction is given: it is not run, and says so, the
// bond line at the char temperature, which fails every criterion.
TEST(Conduct1d, AHeatingPastTheWorkCeilingIsNotRun) {
    ConductionSetup s;
    s.layers = {{0.3, 1000, 1700, 0.003, ablating_cells(0.003), true}, {150, 2700, 900, 0.003, 8, false}};
    s.recession_rate = [](double) { return 0.0; };
    s.initial_t = 300;
    s.char_t = 700;
    s.t_start = -1e9;
    s.t_end = 10;
    EXPECT_GT(conduction_work(ablating_cells(0.003) + 8, s.t_start, s.t_end, 0), max_conduction_work);
    const ConductionResult r = conduct_1d(s);
    EXPECT_TRUE(r.unfinished);
    EXPECT_FALSE(r.burned_through);
    EXPECT_EQ(r.peak_bond, 700);
    EXPECT_FALSE(r.trace);
    // A ten-minute burn and soak through 10 cm of liner stays well inside.
    EXPECT_LT(conduction_work(ablating_cells(0.1) + 8, 0, 600, 600), max_conduction_work / 10);
}

// A fast front eats the liner half way through the burn: from then on, while
// the front is held, the bond line is at the char temperature.
TEST(Conduct1d, BurnThroughHoldsTheBondLineAtTheCharTemperature) {
    ConductionSetup s;
    s.layers = {{0.3, 1300, 1300, 0.001, 20, true}, {150, 2700, 900, 0.003, 8, false}};
    s.recession_rate = [](double) { return 0.001 / 1.0; };  // 1 mm in 1 s of a 2 s burn
    s.initial_t = 300;
    s.char_t = 720;
    s.t_end = 2;
    s.keep_trace = true;
    const ConductionResult r = conduct_1d(s);
    EXPECT_TRUE(r.burned_through);
    ASSERT_TRUE(r.trace);
    const ConductionTrace& tr = *r.trace;
    bool seen = false;
    for (std::size_t i = 0; i < tr.t.size(); ++i) {
        if (tr.t[i] > 1.05 && tr.t[i] <= 2) {
            seen = true;
            EXPECT_DOUBLE_EQ(tr.front[i], 0.001);
            EXPECT_EQ(tr.bond[i], 720) << tr.t[i];
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(r.peak_bond_in_burn, 720);
    EXPECT_EQ(r.bond_at_burn_end, 720);
}

TEST(Conduct1d, FrontMovesOnlyForwardAndOnlyThroughAblatingFaces) {
    struct Case {
        const char* name;
        bool ablating_first;
        bool gas;
        double rate;
        bool moves;
    };
    const Case cases[] = {
        {"negative rate", true, false, -0.001, false},
        {"hot gas on an ablating face", true, true, 0.0002, true},
        {"hot gas on a face that cannot ablate", false, true, 0.0002, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConductionSetup s;
        s.layers = {{0.25, 1360, 1300, 0.003, 30, c.ablating_first}, {150, 2700, 900, 0.003, 8, false}};
        const double rate = c.rate;
        s.recession_rate = [rate](double) { return rate; };
        s.initial_t = 300;
        s.char_t = 723.15;
        s.t_end = 3;
        if (c.gas) s.gas_side = constant_gas(3000, 2900);
        s.keep_trace = true;
        const ConductionResult r = conduct_1d(s);
        ASSERT_TRUE(r.trace);
        const std::vector<double>& front = r.trace->front;
        // Heating starts at the film; the front only moves once the surface chars.
        EXPECT_EQ(front.front(), 0);
        EXPECT_EQ(front.back() > 0, c.moves);
        for (double f : front) EXPECT_GE(f, 0);
        EXPECT_FALSE(r.burned_through);
    }
}

TEST(Conduct1d, StrengthMarginIsAskedDuringTheBurnOnly) {
    ConductionSetup s;
    s.layers = {{0.25, 1360, 1300, 0.002, 20, true}, {150, 2700, 900, 0.003, 8, false}};
    s.initial_t = 300;
    s.char_t = 723.15;
    s.t_end = 1.5;
    double latest = 0;
    s.strength_margin = [&latest](double t, double bond) {
        latest = std::fmax(latest, t);
        return std::optional<double>(1000 - bond);
    };
    const ConductionResult r = conduct_1d(s);
    EXPECT_LE(latest, 1.5 + 1e-12);
    EXPECT_NEAR(latest, 1.5, 1e-9);
    ASSERT_TRUE(r.least_margin);
    // The bond line is hottest at the end of the burn, so the margin is least there.
    EXPECT_DOUBLE_EQ(r.least_margin->first, 1000 - r.bond_at_burn_end);
    EXPECT_NEAR(r.least_margin->second, 1.5, 1e-9);

    s.strength_margin = [](double, double) { return std::optional<double>(); };
    EXPECT_FALSE(conduct_1d(s).least_margin);
}

// A soak that is not finite would hold the front for ever: it counts as none.
TEST(Conduct1d, SoakNotFiniteCountsAsNone) {
    ConductionSetup s;
    s.layers = {{0.25, 1360, 1300, 0.002, 20, true}, {150, 2700, 900, 0.003, 8, false}};
    s.recession_rate = [](double) { return 0.0002; };
    s.initial_t = 300;
    s.char_t = 723.15;
    s.t_end = 1;
    const ConductionResult none = conduct_1d(s);
    for (double soak : {std::numeric_limits<double>::infinity(), nan}) {
        s.soak = soak;
        EXPECT_EQ(conduct_1d(s), none) << soak;
    }
}

// A sheet of EPDM, its front receding 0.138 mm/s through a 3 s burn and held
// 10 s after it, in front of a wall: both faces insulated.
ConductionSetup sheet_on_wall(double sheet, const char* wall, double wall_thickness) {
    const Material& m = *material_by_key(wall);
    ConductionSetup s;
    s.layers = {{0.3, 1000, 1700, sheet, ablating_cells(sheet), true}, {m.k, m.density, m.cp, wall_thickness, 8, false}};
    s.recession_rate = [](double) { return 1.38e-4; };
    s.initial_t = s.outer_t = 294.26;
    s.char_t = 723.15;
    s.t_end = 3;
    s.soak = 10;
    s.end_after_peak = true;
    return s;
}

// Once the soak is over no heat comes in or goes out, and the bond line, the
// wall and the outer face rise towards the stack's energy-mean temperature:
// the run ends there with those peaks settled, and the same stack stepped on
// for 20,000 s reaches them, from below, within 0.01 K.
TEST(Conduct1d, AnInsulatedStackSettlesAtItsEnergyMeanTemperature) {
    struct Case {
        const char* name;
        double sheet;
        const char* wall;
        double wall_thickness;
    };
    const Case cases[] = {
        {"the sheet the 98 mm case needs, on its aluminium wall", 0.0185, "6061-T6", 0.0045466},
        {"a thin sheet on the same wall", 0.003, "6061-T6", 0.0045466},
        {"a sheet on a thick steel wall", 0.012, "steel-4130", 0.0254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConductionSetup s = sheet_on_wall(c.sheet, c.wall, c.wall_thickness);
        const ConductionResult settled = conduct_1d(s);
        EXPECT_TRUE(std::isinf(settled.t_peak));
        EXPECT_GT(settled.peak_bond, settled.peak_bond_in_burn);
        s.keep_trace = true;
        s.cool_down_cap = 20000;
        const ConductionResult stepped = conduct_1d(s);
        ASSERT_TRUE(stepped.trace);
        const ConductionTrace& tr = *stepped.trace;
        EXPECT_GT(tr.t.back(), 20000);
        EXPECT_NEAR(tr.bond.back(), settled.peak_bond, 0.01);
        EXPECT_NEAR(tr.wall_mean.back(), settled.peak_wall_mean, 0.01);
        EXPECT_NEAR(tr.outer.back(), settled.peak_outer, 0.01);
        EXPECT_LE(*std::ranges::max_element(tr.bond), settled.peak_bond + 1e-6);
        // The traced run's peaks are the settled ones: the steps after the
        // soak draw the trace alone.
        EXPECT_EQ(stepped.peak_bond, settled.peak_bond);
        EXPECT_EQ(stepped.t_peak, settled.t_peak);
    }
}

// A thick wound wall behind a thin sheet takes the heat up slower than the
// sheet gives it: the bond line runs past where the stack settles and falls
// back, so the cool-down is stepped and the peak is the one it passes.
TEST(Conduct1d, AWallSlowerThanTheSheetIsSteppedPastItsPeak) {
    ConductionSetup s = sheet_on_wall(0.003, "cf-wet", 0.0254);
    s.keep_trace = true;
    const ConductionResult r = conduct_1d(s);
    ASSERT_TRUE(r.trace);
    EXPECT_TRUE(std::isfinite(r.t_peak));
    EXPECT_GT(r.t_peak, s.t_end + s.soak);
    EXPECT_GT(r.peak_bond, r.trace->bond.back() + 1);
    EXPECT_GT(r.trace->t.back(), r.t_peak + 10);
}

// Past the soak the engine either settles a stack's peaks at once or steps
// its cool-down on until the peak is final, in steps that grow with the time
// since the soak. Either way its peak is the one that plain 2 s steps find
// over 20,000 s, within the thousandth of a kelvin its end allows, and where
// it settled no plain step passes the settled temperature: eight wall materials of 0.5 to 20 mm behind 1 to 8 mm
// of sheet, from walls that settle to walls whose bond line runs past it.
TEST(Conduct1d, PeaksAreThosePlainSteppingFinds) {
    const char* walls[] = {"6061-T6", "7075-T6", "7050-T7451", "steel-1018",
                           "steel-4130", "ss-304", "cf-wet", "gf-wet"};
    int settled = 0, followed = 0;
    for (const char* wall : walls) {
        for (const double wall_thickness : {0.0005, 0.002, 0.006, 0.02}) {
            for (const double sheet : {0.001, 0.003, 0.008}) {
                SCOPED_TRACE(fmt::format("{} mm of {} behind {} mm", wall_thickness * 1e3, wall, sheet * 1e3));
                const ConductionSetup s = sheet_on_wall(sheet, wall, wall_thickness);
                const ConductionResult r = conduct_1d(s);
                const ConductionResult plain = heat_reference::conduct_plainly(s, 20000);
                ASSERT_FALSE(r.burned_through);
                EXPECT_NEAR(r.peak_bond, plain.peak_bond, 0.001);
                if (std::isinf(r.t_peak)) {
                    ++settled;
                    EXPECT_LE(plain.peak_bond, r.peak_bond + 1e-4);
                } else {
                    ++followed;
                    EXPECT_GT(r.t_peak, s.t_end + s.soak);
                }
            }
        }
    }
    EXPECT_GT(settled, 20);
    EXPECT_GT(followed, 20);
}

// Behind a wound wall of 35 to 300 mm, glass or carbon, the bond line of a
// sheet up to 50 mm thick peaks up to two hours after burnout, past where
// the stack settles: the run is followed there within its budget (not given
// up as burned through) in steps that grow with the time since the soak,
// and its peak is the one plain 2 s steps find over 40,000 s within the
// thousandth of a kelvin the run's end allows, never below it by more; a
// stack settled may read above plain steps that never quite reach it.
TEST(Conduct1d, ThickWoundWallsAreFollowedToTheirPeak) {
    struct Case {
        double wall_thickness, sheet, soak;
    };
    const Case cases[] = {
        {0.035, 0.003, 60}, {0.035, 0.0254, 60}, {0.1, 0.012, 60}, {0.15, 0.003, 60},  {0.15, 0.0254, 60},
        {0.2, 0.0254, 600}, {0.2, 0.05, 600},    {0.3, 0.012, 600}, {0.3, 0.05, 600},
    };
    int late = 0;
    for (const char* wall : {"gf-wet", "cf-wet"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} mm of {} behind {} mm, {} s soak", c.wall_thickness * 1e3, wall,
                                     c.sheet * 1e3, c.soak));
            ConductionSetup s = sheet_on_wall(c.sheet, wall, c.wall_thickness);
            s.t_end = 10;
            s.soak = c.soak;
            const ConductionResult r = conduct_1d(s);
            ASSERT_FALSE(r.burned_through);
            ASSERT_FALSE(r.unfinished);
            const double plain = heat_reference::conduct_plainly(s, 40000).peak_bond;
            EXPECT_GE(r.peak_bond, plain - 1e-3);
            if (std::isfinite(r.t_peak)) {
                EXPECT_LE(r.peak_bond, plain + 1e-3);
            }
            late += r.t_peak > 4000 + s.t_end + s.soak && std::isfinite(r.t_peak);
        }
    }
    EXPECT_GE(late, 4);  // peaks where the steps have grown past 2 s
}

// A run ended early for one criterion answers another where its result
// shows what that criterion's own run would: the bond line's limit, and the
// margin held through the burn, each failing when the liner burns through.
TEST(Conduct1d, AResultAnswersAStopAsItsOwnRunDoes) {
    const double limit = 330;
    const ConductionStop bond_stop{false, limit, std::nullopt};
    const ConductionStop margin_stop{true, std::nullopt, -1e-9};
    const std::vector<ConductionStop> stops{bond_stop, margin_stop, ConductionStop{}};
    auto bond_holds = [&](const ConductionResult& r) { return !r.burned_through && limit >= r.peak_bond; };
    auto margin_holds = [](const ConductionResult& r) {
        return !r.burned_through && (!r.least_margin || r.least_margin->first >= -1e-9);
    };
    // Thin to thick sheets: burned through, the bond line past its limit in
    // the burn or after it, the margin failing or holding.
    int answered_by_other = 0, unanswered = 0;
    for (const double liner : {0.0006, 0.001, 0.002, 0.004, 0.008}) {
        for (const double floor : {320.0, 360.0}) {
            SCOPED_TRACE(liner);
            SCOPED_TRACE(floor);
            ConductionSetup s;
            s.layers = {{0.25, 1100, 1600, liner, ablating_cells(liner), true}, {167, 2700, 896, 0.003, 8, false}};
            s.recession_rate = [](double) { return 0.0003; };
            s.initial_t = 298.15;
            s.char_t = 723.15;
            s.t_end = 2;
            s.soak = 5;
            // The margin falls below 0 once the bond line passes `floor`.
            s.strength_margin = [floor](double, double bond) { return std::optional<double>((floor - bond) / 100); };
            std::vector<ConductionResult> own;
            for (const ConductionStop& stop : stops) {
                s.stop = stop;
                own.push_back(conduct_1d(s));
            }
            for (std::size_t ran = 0; ran < stops.size(); ++ran) {
                for (std::size_t asked = 0; asked < stops.size(); ++asked) {
                    EXPECT_TRUE(answers(own[asked], stops[asked]));
                    if (!answers(own[ran], stops[asked])) {
                        ++unanswered;
                        continue;
                    }
                    if (ran != asked && own[ran].stopped) ++answered_by_other;
                    EXPECT_EQ(bond_holds(own[ran]) || asked == 1, bond_holds(own[asked]) || asked == 1) << ran << asked;
                    EXPECT_EQ(margin_holds(own[ran]) || asked == 0, margin_holds(own[asked]) || asked == 0)
                        << ran << asked;
                }
            }
        }
    }
    EXPECT_GT(answered_by_other, 0);
    EXPECT_GT(unanswered, 0);
}

// ---------------------------------------------------------------- radial conduction

TEST(RadialHeatTransient, NothingToComputeGivesTheEmptyTrace) {
    const std::vector<WallLayer> none;
    const std::vector<WallLayer> zero = {WallLayer{solid(150, 2700, 900), 0, true}};
    const std::vector<WallLayer> wall = {WallLayer{solid(150, 2700, 900), 0.003, true}};
    for (const auto& [layers, t_end] : {std::pair{&none, 3.0}, {&zero, 3.0}, {&wall, nan}}) {
        const HeatTrace h =
            radial_heat_transient(0.05, *layers, 293, 10, 0.3, t_end, constant_gas(1000, 3000), 0.001);
        EXPECT_EQ(h, HeatTrace{});
    }
}

// A very large inner radius makes a flat slab: under a constant film and no
// radiation its face, and the depth a probe reads, follow the semi-infinite
// solid with surface convection (Carslaw and Jaeger):
// (T − T0)/(Tg − T0) = erfc(ξ) − exp(Hx + H²αt)·erfc(ξ + H√(αt)), ξ = x/2√(αt), H = h/k.
// The grid and steps are the ones the run picks for itself.
TEST(RadialHeatTransient, FlatSlabFollowsTheConvectiveSemiInfiniteSolid) {
    const double k = 1, alpha = 1e-6, h = 1000, tg = 1300, t0 = 300, burn = 5;
    const Material m = solid(k, 1000, 1000);
    auto exact = [&](double x, double t) {
        const double s = std::sqrt(alpha * t), hh = h / k;
        return t0 + (tg - t0) * (std::erfc(x / (2 * s)) - std::exp(hh * x + hh * hh * alpha * t) * std::erfc(x / (2 * s) + hh * s));
    };
    // Thick enough to be semi-infinite over the burn: the heat reaches a
    // few millimetres.
    const std::vector<WallLayer> slab = {WallLayer{m, 0.03, true}};
    for (const double depth : {0.0, 0.0002, 0.001, 0.003}) {
        SCOPED_TRACE(depth);
        const HeatTrace tr = radial_heat_transient(1000, slab, t0, 0, 0, burn, constant_gas(h, tg), depth);
        // The face is the hottest of the metal, and every depth is at its
        // hottest at burnout while the gas heats it.
        EXPECT_NEAR(tr.at_burnout, exact(0, burn), 0.5);
        EXPECT_NEAR(tr.probe_peak, exact(depth, burn), 0.5);
    }
}

// A long heating of two cylindrical layers reaches the steady series
// resistances: both films and ln(r₂/r₁)/(2πk) per layer. The metal is read
// at its hottest, the face it shares with the liner; the outermost cell lies
// in the metal's last eighth.
TEST(RadialHeatTransient, LongHeatingReachesTheCylindricalSeriesResistances) {
    const double r0 = 0.02, d1 = 0.003, d2 = 0.005, k1 = 0.5, k2 = 50;
    const double h = 2000, ho = 2000, tg = 1500, t0 = 300, t_end = 2000;
    const std::vector<WallLayer> layers = {WallLayer{solid(k1, 1000, 1000), d1, false},
                                           WallLayer{solid(k2, 2700, 900), d2, true}};
    const HeatTrace tr = radial_heat_transient(r0, layers, t0, ho, 0, t_end, constant_gas(h, tg), std::nullopt);

    const double r1 = r0 + d1, r2 = r1 + d2;
    const double film_in = 1 / (h * 2 * pi * r0), film_out = 1 / (ho * 2 * pi * r2);
    const double q = (tg - t0) / (film_in + std::log(r1 / r0) / (2 * pi * k1) + std::log(r2 / r1) / (2 * pi * k2) +
                                  film_out);
    auto steady = [&](double r) {  // in the metal
        return t0 + q * (film_out + std::log(r2 / r) / (2 * pi * k2));
    };
    EXPECT_NEAR(tr.at_burnout, steady(r1), 0.01);
    EXPECT_NEAR(tr.peak_burning, steady(r1), 0.01);
    EXPECT_NEAR(tr.peak, steady(r1), 0.01);
    std::size_t last = 0;
    while (last + 1 < tr.t.size() && tr.t[last + 1] <= t_end) ++last;
    EXPECT_GT(tr.t[last], t_end - 10);
    EXPECT_GT(tr.outer[last], steady(r2) - 0.01);
    EXPECT_LT(tr.outer[last], steady(r2 - d2 / 8) + 0.01);
    EXPECT_NEAR(tr.outer_peak, tr.outer[last], 0.01);
}

// The burn is stepped evenly up to burnout, never more coarsely than a 600th
// of it or 0.02 s, and the last step ends at burnout.
TEST(RadialHeatTransient, BurnStepsEndAtBurnout) {
    const std::vector<WallLayer> wall = {WallLayer{solid(150, 2700, 900), 0.003, true}};
    for (const double t_end : {60.0, 0.5, 3.0}) {
        SCOPED_TRACE(t_end);
        std::vector<double> asked;
        GasBoundary gas = [&asked](double t) {
            asked.push_back(t);
            return std::optional<GasFilm>(GasFilm{500, 2500});
        };
        const HeatTrace tr = radial_heat_transient(0.05, wall, 293, 10, 0.3, t_end, gas, std::nullopt);
        ASSERT_FALSE(tr.t.empty());
        ASSERT_GT(asked.size(), 2u);
        // The film at burnout is asked first, to size the cells.
        EXPECT_EQ(asked[0], t_end);
        const double step = asked[1];
        EXPECT_LE(step, std::fmin(0.02, t_end / 600) * (1 + 1e-12));
        EXPECT_DOUBLE_EQ(tr.t[0], step);  // the first step is always recorded
        EXPECT_EQ(asked.back(), t_end);
        EXPECT_NEAR(static_cast<double>(asked.size() - 1), t_end / step, 1.0);
    }
}

// Without a burn nothing heats the wall: it stays at t0, and with nothing to
// reach the run ends at once.
TEST(RadialHeatTransient, ZeroBurnTimeNeverHeats) {
    const std::vector<WallLayer> wall = {WallLayer{solid(150, 2700, 900), 0.003, true}};
    int asked = 0;
    GasBoundary gas = [&asked](double) {
        ++asked;
        return std::optional<GasFilm>(GasFilm{500, 2500});
    };
    const HeatTrace tr = radial_heat_transient(0.05, wall, 293, 10, 0.3, 0, gas, 0.001);
    EXPECT_EQ(asked, 0);
    ASSERT_FALSE(tr.t.empty());
    EXPECT_LT(tr.t.back(), 1);
    EXPECT_FALSE(tr.unfinished);
    EXPECT_NEAR(tr.peak, 293, 1e-6);
    EXPECT_NEAR(tr.at_burnout, 293, 1e-6);
    EXPECT_EQ(tr.probe_peak, 0);
    EXPECT_NEAR(tr.probe_soak_peak, 293, 1e-6);
    for (double m : tr.metal_max) EXPECT_NEAR(m, 293, 1e-6);
}

TEST(RadialHeatTransient, RadiationAloneHeatsTheFace) {
    const std::vector<WallLayer> wall = {WallLayer{solid(150, 2700, 900), 0.003, true}};
    struct Case {
        double emissivity;
        bool heats;
    };
    for (const Case c : {Case{0.3, true}, Case{0, false}}) {
        const HeatTrace tr = radial_heat_transient(0.05, wall, 293, 10, c.emissivity, 2, constant_gas(0, 3000), std::nullopt);
        EXPECT_EQ(tr.peak > 293 + 1e-6, c.heats) << c.emissivity;
    }
}

TEST(RadialHeatTransient, MetalIsTheOuterCellWithoutAStructuralLayer) {
    const std::vector<WallLayer> liner = {WallLayer{solid(0.25, 1360, 1300), 0.003, false}};
    const HeatTrace tr = radial_heat_transient(0.05, liner, 293, 10, 0.3, 2, constant_gas(800, 2900), std::nullopt);
    EXPECT_EQ(tr.metal_max, tr.outer);
    EXPECT_EQ(tr.peak, tr.outer_peak);
    EXPECT_GT(tr.peak, 293);
}

// The probe reads its own depth: from the face, hottest, deeper and cooler
// through the liner and the wall, and past the stack the outermost cell.
TEST(RadialHeatTransient, ProbeReadsItsOwnDepth) {
    const double liner = 0.0024, metal = 0.004;
    const std::vector<WallLayer> layers = {WallLayer{solid(0.25, 1360, 1300), liner, false},
                                           WallLayer{solid(150, 2700, 900), metal, true}};
    auto probe = [&](std::optional<double> depth) {
        return radial_heat_transient(0.05, layers, 293, 10, 0.3, 2, constant_gas(800, 2900), depth).probe_peak;
    };
    EXPECT_EQ(probe(std::nullopt), 0);
    double before = probe(0);
    for (const double depth : {liner / 100, liner / 4, liner / 2, liner, liner + metal / 2}) {
        SCOPED_TRACE(depth);
        const double at = probe(depth);
        EXPECT_LT(at, before);
        before = at;
    }
    const double beyond = probe(1);
    EXPECT_EQ(beyond, probe(liner + metal));
    EXPECT_LT(beyond, probe(0));
    EXPECT_GT(beyond, 293);
    // The metal's face, the hottest of the metal, is where the liner ends.
    const HeatTrace tr = radial_heat_transient(0.05, layers, 293, 10, 0.3, 2, constant_gas(800, 2900), liner);
    EXPECT_DOUBLE_EQ(tr.probe_peak, tr.peak_burning);
}

// The metal, the outer face and the probe stepped plainly with the radial
// conduction's own grid and steps (built from the same rules), each cell
// split in `refine` and each step too, on to `run_on` seconds past the burn
// with no rule to end it: their peaks.
struct PlainPeaks {
    double metal = 0, outer = 0, probe = 0;
};
PlainPeaks plain_peaks(double r_inner, const std::vector<WallLayer>& layers, double t0, double h_outer,
                       double emissivity, double t_end, double h, double gas_t, double depth, double run_on,
                       int refine = 1) {
    double rise = 0;
    for (const WallLayer& l : layers) {
        if (!l.structural) continue;
        rise = heat_detail::face_rise_bound(h, gas_t, emissivity, t0, t_end, l.thickness, l.material.k,
                                            l.material.density * l.material.cp);
        break;
    }
    const double film_w = 2 * pi * r_inner * h;
    std::vector<double> face{r_inner}, k, rc;
    std::vector<char> structural;
    std::vector<std::size_t> layer_of;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const WallLayer& w = layers[l];
        const double start = face.back();
        double x = 0;
        const double radiating = 4 * emissivity * STEFAN_BOLTZMANN * gas_t * gas_t * gas_t;
        for (const heat_detail::CellRun& run :
             heat_detail::cells_by_depth(w.thickness, w.material.k, w.material.density * w.material.cp, t_end,
                                         heat_detail::cells_per_depth(rise), l == 0 ? h + radiating : 0)) {
            for (std::size_t j = 0; j < run.count; ++j) {
                const double from = x;
                x += run.width;
                for (int part = 1; part <= refine; ++part) {
                    face.push_back(start + std::fmin(from + run.width * part / refine, w.thickness));
                    k.push_back(w.material.k);
                    rc.push_back(w.material.density * w.material.cp);
                    structural.push_back(w.structural);
                    layer_of.push_back(l);
                }
            }
        }
        face.back() = start + w.thickness;
    }
    const std::size_t n = k.size();
    std::vector<double> c(n), cap(n), g(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        c[i] = (face[i] + face[i + 1]) / 2;
        cap[i] = rc[i] * pi * (face[i + 1] - face[i]) * (face[i + 1] + face[i]);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        g[i] = 1 / (std::log(face[i + 1] / c[i]) / (2 * pi * k[i]) + std::log(c[i + 1] / face[i + 1]) / (2 * pi * k[i + 1]));
    }
    const double r_in = std::log(c[0] / face[0]) / (2 * pi * k[0]);
    const double film = 1 / (1 / film_w + r_in);
    const double g_out = 1 / (1 / (h_outer * 2 * pi * face[n]) + std::log(face[n] / c[n - 1]) / (2 * pi * k[n - 1]));
    // The gas face's temperature from the balance of the film and radiation
    // with the half cell; the face between two layers weighted by their half
    // cells.
    auto gas_face = [&](double cell) {
        double tf = cell;
        for (int pass = 0; pass < 3; ++pass) {
            tf = (film_w * gas_t + emissivity * STEFAN_BOLTZMANN * 2 * pi * face[0] * (std::pow(gas_t, 4) - std::pow(tf, 4)) +
                  cell / r_in) /
                 (film_w + 1 / r_in);
        }
        return tf;
    };
    auto between = [&](const std::vector<double>& t, std::size_t i) {  // the face between i − 1 and i
        const double a = 2 * pi * k[i] / std::fabs(std::log(face[i] / c[i]));
        const double b = 2 * pi * k[i - 1] / std::fabs(std::log(face[i] / c[i - 1]));
        return a / (a + b) * t[i] + (1 - a / (a + b)) * t[i - 1];
    };
    auto at_depth = [&](const std::vector<double>& t, double gas) {
        const double r = r_inner + depth;
        if (r <= c[0]) return gas + (t[0] - gas) * (r - face[0]) / (c[0] - face[0]);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (r > c[i + 1]) continue;
            if (layer_of[i] != layer_of[i + 1]) {
                const double f = between(t, i + 1);
                if (r <= face[i + 1]) return t[i] + (f - t[i]) * (r - c[i]) / (face[i + 1] - c[i]);
                return f + (t[i + 1] - f) * (r - face[i + 1]) / (c[i + 1] - face[i + 1]);
            }
            return t[i] + (t[i + 1] - t[i]) * (r - c[i]) / (c[i + 1] - c[i]);
        }
        return t[n - 1];
    };
    std::vector<double> temp(n, t0), a(n), b(n), d(n), rhs(n);
    PlainPeaks peaks{t0, t0, t0};
    const double dt_burn = heat_detail::burn_step_for(t_end, rise) / refine;
    for (double t = 0; t < t_end + run_on;) {
        const double dt = t < t_end ? std::max(std::min(dt_burn, t_end - t), 1e-6)
                                    : heat_detail::soak_step_for(dt_burn * refine, t - t_end) / refine;
        const double next = t < t_end && dt >= t_end - t ? t_end : t + dt;
        const bool heated = next <= t_end + 1e-9;
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = i > 0 ? -g[i - 1] : 0;
            b[i] = i + 1 < n ? -g[i] : 0;
            d[i] = cap[i] / dt + (i > 0 ? g[i - 1] : 0) + (i + 1 < n ? g[i] : g_out);
            rhs[i] = cap[i] / dt * temp[i];
        }
        if (heated) {
            d[0] += film;
            const double tf = gas_face(temp[0]);
            rhs[0] += film * gas_t + emissivity * STEFAN_BOLTZMANN * 2 * pi * face[0] * (std::pow(gas_t, 4) - std::pow(tf, 4)) /
                                         (1 + film_w * r_in);
        }
        rhs[n - 1] += g_out * t0;
        for (std::size_t i = 1; i < n; ++i) {  // Thomas, top down
            const double m = a[i] / d[i - 1];
            d[i] -= m * b[i - 1];
            rhs[i] -= m * rhs[i - 1];
        }
        temp[n - 1] = rhs[n - 1] / d[n - 1];
        for (std::size_t i = n - 1; i-- > 0;) temp[i] = (rhs[i] - b[i] * temp[i + 1]) / d[i];
        const double gas = heated ? gas_face(temp[0]) : temp[0];
        for (std::size_t i = 0; i < n; ++i) {
            if (!structural[i]) continue;
            peaks.metal = std::fmax(peaks.metal, std::fmax(temp[i], i == 0 ? gas : !structural[i - 1] ? between(temp, i) : temp[i]));
        }
        peaks.outer = std::fmax(peaks.outer, temp[n - 1]);
        peaks.probe = std::fmax(peaks.probe, at_depth(temp, gas));
        t = next;
    }
    return peaks;
}

// Past the burn each reading is followed until no later step can lift it
// past its peak (the cooling bound), so plain stepping on for an hour finds
// the same peaks: closure slabs of aluminium and steel, bare or behind a
// disc, probed near the face and deep, through short and long burns.
TEST(RadialHeatTransient, EveryReadingIsFollowedToItsPeakThroughTheSoak) {
    const Material aluminium = solid(167, 2700, 896), steel = solid(42.7, 7850, 477), epdm = solid(0.25, 1100, 1900);
    struct Case {
        const char* name;
        const Material* metal;
        double length, disc, depth, burn;
    };
    const Case cases[] = {
        {"aluminium, bare, shallow, 3 s", &aluminium, 0.0127, 0, 0.004, 3},
        {"aluminium, bare, deep, 20 s", &aluminium, 0.0254, 0, 0.02, 20},
        {"aluminium behind a disc, 8 s", &aluminium, 0.0254, 0.003175, 0.01, 8},
        {"steel, bare, 5 s", &steel, 0.0254, 0, 0.006, 5},
        {"steel, bare, deep, 12 s", &steel, 0.0381, 0, 0.03, 12},
        {"steel behind a disc, 20 s", &steel, 0.0254, 0.003175, 0.015, 20},
        {"steel 4 in, deep", &steel, 0.1016, 0, 0.09, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WallLayer> layers;
        if (c.disc > 0) layers.push_back(WallLayer{epdm, c.disc, false});
        layers.push_back(WallLayer{*c.metal, c.length, true});
        const HeatTrace tr =
            radial_heat_transient(1000, layers, 298.15, 5, 0.3, c.burn, constant_gas(900, 2900), c.disc + c.depth);
        const PlainPeaks plain = plain_peaks(1000, layers, 298.15, 5, 0.3, c.burn, 900, 2900, c.disc + c.depth, 3600);
        EXPECT_FALSE(tr.unfinished);
        EXPECT_GT(tr.probe_soak_peak, tr.probe_peak);  // the soak heats the probe past its burn
        EXPECT_NEAR(tr.peak, plain.metal, 1e-6);
        EXPECT_NEAR(tr.outer_peak, plain.outer, 1e-6);
        EXPECT_NEAR(tr.probe_soak_peak, plain.probe, 1e-6);
    }
}

// The closure's cells and steps, chosen by the depth the burn's heat reaches
// and the rise it can make, give each face's and each probe's peak through
// the soak within 0.5 K of the same run with every cell and every step cut
// in eight: seeded closures of aluminium and steel, 5 to 100 mm, bare and
// behind a disc, read at the face and at depths through the metal, under
// films of 100 to 1,600 W/(m²·K) and gas of 2,200 to 3,500 K radiating at
// 0.1 to 0.6, through burns of 1.5 to 40 s.
TEST(RadialHeatTransient, FacesAndDepthsAreConvergedWithinHalfAKelvin) {
    const Material metals[] = {solid(167, 2700, 896), solid(130, 2810, 960), solid(42.7, 7850, 477),
                               solid(16.2, 8000, 500)};
    const Material disc = solid(0.25, 1100, 1900);
    fixtures::SeededRandom rng(0xc0de102);
    for (int i = 0; i < 12; ++i) {
        const Material& metal = metals[rng.below(4)];
        const double length = rng.log_uniform(0.005, 0.1);
        const double disc_t = rng.chance(0.3) ? rng.uniform(0.0015, 0.003) : 0.0;
        const double burn = rng.log_uniform(1.5, 40);
        const double h = rng.log_uniform(100, 1600), gas_t = rng.uniform(2200, 3500), emissivity = rng.uniform(0.1, 0.6);
        const double depth = disc_t + length * rng.uniform(0.02, 0.9);
        SCOPED_TRACE(fmt::format("{}: {} mm of k {} behind {} mm, {} s, h {}, gas {} K, ε {}, at {} mm", i,
                                 length * 1e3, metal.k, disc_t * 1e3, burn, h, gas_t, emissivity, depth * 1e3));
        std::vector<WallLayer> layers;
        if (disc_t > 0) layers.push_back(WallLayer{disc, disc_t, false});
        layers.push_back(WallLayer{metal, length, true});
        const HeatTrace tr = radial_heat_transient(1000, layers, 293.15, 5, emissivity, burn, constant_gas(h, gas_t), depth);
        const PlainPeaks fine = plain_peaks(1000, layers, 293.15, 5, emissivity, burn, h, gas_t, depth, 1200, 8);
        EXPECT_NEAR(tr.peak, fine.metal, 0.5);
        EXPECT_NEAR(tr.probe_soak_peak, fine.probe, 0.5);
    }
}

// By hand, the closure's face and O-ring depth on its own grid against the
// same run refined 4, 8 and 16 times over (cells and steps), for a preset's
// closure as the analysis lays it out:
//   engine_tests --gtest_also_run_disabled_tests --gtest_filter=RadialHeatTransient.DISABLED_ConvergenceTable
TEST(RadialHeatTransient, DISABLED_ConvergenceTable) {
    struct Case {
        const char* preset;
        const char* metal;  // both closures'
        bool bare;
        double burn;
    };
    const Case cases[] = {{"54mm", "steel-4130", true, 8}, {"54mm", nullptr, false, 0}, {"38mm", "steel-4130", true, 3}};
    for (const Case& c : cases) {
        auto d = template_design(c.preset, Hardware::imperial);
        ASSERT_TRUE(d) << d.error();
        if (c.metal) d->forward.material = d->aft.material = c.metal;
        if (c.bare) d->forward.insulation.reset(), d->aft.insulation.reset();
        if (c.burn > 0) d->loads.burn_time = d->loads.liner_exposure = c.burn;
        auto a = analyze_design(*d, nullptr);
        ASSERT_TRUE(a) << a.error();
        const CaseDesign& ad = a->design;
        const double d_liner = ad.tube.od - 2 * ad.tube.wall - ad.liner.clearance - 2 * ad.liner.thickness;
        const GasProps gas = gas_props(ad, nullptr);
        for (const auto& [name, closure, layout, g] :
             {std::tuple<const char*, const Closure*, const ClosureLayout*, double>{"forward", &ad.forward, &a->forward, 0.25 * ad.loads.mass_flux},
              std::tuple<const char*, const Closure*, const ClosureLayout*, double>{"aft", &ad.aft, &a->aft, ad.loads.mass_flux}}) {
            // A charring disc's closure runs the char-front conduction instead.
            if (closure->insulation && is_charring(*material_by_key(closure->insulation->material))) continue;
            std::vector<WallLayer> layers;
            if (closure->insulation) {
                layers.push_back(WallLayer{*material_by_key(closure->insulation->material), closure->insulation->thickness, false});
            }
            layers.push_back(WallLayer{*material_by_key(closure->material), layout->layout.length, true});
            const double depth = (closure->insulation ? closure->insulation->thickness : 0) +
                                 end_probe_depth(ad, *layout).value_or(0);
            const double h = gas_film_coefficient(gas, g, d_liner);
            const double eps = gas_emissivity(gas);
            const double t0 = ad.loads.ambient_t, burn = ad.loads.burn_time;
            const HeatTrace tr = radial_heat_transient(1000, layers, t0, 5, eps, burn, constant_gas(h, ad.loads.gas_t), depth);
            fmt::print("{} {} closure, {} mm of {}{}, {} s, h {:.0f}, O-ring depth {:.2f} mm\n", c.preset, name,
                       layout->layout.length * 1e3, closure->material,
                       closure->insulation ? fmt::format(" behind {} mm of {}", closure->insulation->thickness * 1e3,
                                                         closure->insulation->material)
                                           : std::string(),
                       burn, h, depth * 1e3);
            fmt::print("  grid: face {:.3f} °C, O-ring depth {:.3f} °C\n", tr.peak - 273.15, tr.probe_soak_peak - 273.15);
            for (const int refine : {1, 4, 8, 16}) {
                const PlainPeaks p = plain_peaks(1000, layers, t0, 5, eps, burn, h, ad.loads.gas_t, depth, 1200, refine);
                fmt::print("  refined {:2}x: face {:.3f} °C, O-ring depth {:.3f} °C\n", refine, p.metal - 273.15,
                           p.probe - 273.15);
            }
        }
    }
}

// ---------------------------------------------------------------- gas, limits, charring

TEST(HeatGas, FilmScalesAsTheReynoldsNumberToThe0_8) {
    const GasProps estimated{std::nullopt, std::nullopt, std::nullopt, 2900, 1.2, 25, 0.3};
    const GasProps given{1900.0, 8e-5, 0.45, 2900, 1.2, 25, 0};
    for (const GasProps& gas : {estimated, given}) {
        const double h = gas_film_coefficient(gas, 300, 0.05);
        EXPECT_GT(h, 0);
        EXPECT_NEAR(gas_film_coefficient(gas, 1200, 0.05) / h, std::pow(4.0, 0.8), 1e-12);
        EXPECT_NEAR(gas_film_coefficient(gas, 300, 0.1) / h, std::pow(2.0, -0.2), 1e-12);
    }
    EXPECT_DOUBLE_EQ(gas_emissivity(estimated), 0.1 + 1.6 * 0.3);
    EXPECT_DOUBLE_EQ(gas_emissivity(GasProps{std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0.4}), 0.6);
    EXPECT_DOUBLE_EQ(gas_emissivity(GasProps{}), 0.1);
}

TEST(HeatGas, PropsComeFromTheCaseLoadsWhenLinked) {
    const CaseDesign d = heat_design();
    EXPECT_EQ(gas_props(d, nullptr), (GasProps{std::nullopt, std::nullopt, std::nullopt, 2900, 1.2, 25, 0.3}));
    CaseLoads loads;
    loads.gas = GasIn{3100, 1.18, 27, 2000.0, 9e-5, 0.5, std::nullopt, {}};
    EXPECT_EQ(gas_props(d, &loads), (GasProps{2000.0, 9e-5, 0.5, 3100, 1.18, 27, 0}));
}

TEST(WallTempLimit, FirstThatApplies) {
    struct Case {
        const char* name;
        std::optional<double> typed;
        bool wound;
        const char* material;
        double limit;
    };
    const Case cases[] = {
        {"typed", 400.0, true, "6061-T6", 400},
        {"wound: Tg less 28 °C", std::nullopt, true, "cf-wet", 125 - 28 + 273.15},
        {"tube material", std::nullopt, false, "7075-T6", 120 + 273.15},
        {"material without a limit", std::nullopt, false, "cf-wet", 423.15},
        {"material not in the library", std::nullopt, false, "unobtainium", 423.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = heat_design();
        d.factors.wall_temp_limit = c.typed;
        if (c.wound) d.tube.winding = Winding{54.7, 3, 0.0005, 2, 0.0004, 125, "epoxy", false, false};
        d.tube.material = c.material;
        EXPECT_DOUBLE_EQ(wall_temp_limit(d), c.limit);
    }
}

TEST(IsCharring, CharDataAndNotEpdm) {
    struct Case {
        const char* key;
        bool temp, rate, chars;
    };
    const Case cases[] = {
        {"paper", true, true, true},           {"paper", true, false, false},
        {"paper", false, true, false},         {"epdm", true, true, false},
        {"epdm-liner", true, true, false},     {"epdm-liner-kevlar", true, true, false},
        {"epdm-line", true, true, true},       {"EPDM", true, true, true},
    };
    for (const Case& c : cases) {
        Material m;
        m.key = c.key;
        if (c.temp) m.char_temp_c = 450;
        if (c.rate) m.char_rate = 0.0002;
        EXPECT_EQ(is_charring(m), c.chars) << c.key << c.temp << c.rate;
    }
}

// ---------------------------------------------------------------- heat along the case

HeatResult run_heat(const CaseDesign& d, const CaseLoads* loads = nullptr, std::optional<double> fwd_groove = {},
                    std::optional<double> aft_groove = {}) {
    auto r = heat_along_case(d, loads, 0.02, 0.025, fwd_groove, aft_groove);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : HeatResult{};
}

TEST(HeatAlongCase, TypedLoadsGiveThirteenStations) {
    const CaseDesign d = heat_design();
    const HeatResult r = run_heat(d);
    ASSERT_EQ(r.stations.size(), 13u);
    EXPECT_EQ(r.source,
              "Loads typed in: mass flux assumed to rise linearly from a quarter of the typed value at the head end to "
              "all of it at the aft end, with the same liner exposure everywhere");
    EXPECT_EQ(r.burn_end, 3);
    EXPECT_DOUBLE_EQ(r.limit, 150 + 273.15);
    for (std::size_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const HeatStation& s = r.stations[i];
        EXPECT_DOUBLE_EQ(s.z, i / 12.0 * 0.6);
        EXPECT_EQ(s.exposed_for, 3);
        EXPECT_GE(s.peak_burning, s.at_burnout);
        EXPECT_GT(s.peak, d.loads.ambient_t);
        // The first four stations carry a quarter of the typed flux; the film
        // grows as the flux to the 0.8 from there on.
        const double share = std::fmax(i / 12.0, 0.25);
        EXPECT_NEAR(s.h_end / r.stations[12].h_end, std::pow(share, 0.8), 1e-12);
        if (i > 0 && i < 4) {
            EXPECT_EQ(s.peak, r.stations[0].peak);
        } else if (i >= 4) {
            EXPECT_GT(s.peak, r.stations[i - 1].peak);
        }
    }
    EXPECT_EQ(r.worst, 12u);
    EXPECT_EQ(r.tube_trace.peak, r.stations[12].peak);
    EXPECT_FALSE(r.tube_trace.t.empty());
    EXPECT_TRUE(r.notes.empty());  // an EPDM liner takes no char-front path
}

TEST(HeatAlongCase, ExposureLongerThanTheBurnStartsAtIgnition) {
    struct Case {
        double exposure;
        double exposed_for;
    };
    for (const Case c : {Case{10, 3}, Case{1.25, 1.25}}) {
        CaseDesign d = heat_design();
        d.loads.liner_exposure = c.exposure;
        const HeatResult r = run_heat(d);
        for (const HeatStation& s : r.stations) EXPECT_EQ(s.exposed_for, c.exposed_for);
    }
}

CaseLoads two_run_loads() {
    CaseLoads l;
    l.format = "kestrelforge.case-loads";
    l.version = 1;
    l.gas = GasIn{2900, 1.2, 25, std::nullopt, std::nullopt, std::nullopt, 0.3, {}};
    Run standard;
    standard.label = "standard";
    standard.burn_end = 2;
    standard.z = {0, 0.3};
    standard.profile_t = {0, 2};
    standard.exposed_at = {0.0, 0.0};
    standard.mass_flux = {{100, 100}, {300, 300}};
    standard.d_h = {{0.05, 0.05}, {0.05, 0.05}};
    Run erosive;
    erosive.label = "erosive";
    erosive.method = "lenoir-robillard";
    erosive.burn_end = 2.5;
    erosive.z = {0, 0.2, 0.4, 0.6};
    erosive.profile_t = {0, 2.5};
    // Stations 1 and 2 see the same gas from ignition, one through its
    // uncovering time, the other through its end-burning time; station 3 is
    // never uncovered.
    erosive.exposed_at = {0.5, 0.0, std::nullopt, std::nullopt};
    erosive.end_exposed_at = {1.0, 0.7, 0.0};
    erosive.mass_flux = {{100, 150}, {250, 400}, {250, 400}, {500, 500}};
    erosive.d_h = {{0.06, 0.06}, {0.06, 0.06}, {0.06, 0.06}, {0.0, 0.0}};
    l.runs = {standard, erosive};
    return l;
}

TEST(HeatAlongCase, CaseLoadsStations) {
    const CaseDesign d = heat_design();
    const CaseLoads loads = two_run_loads();
    const HeatResult r = run_heat(d, &loads);
    EXPECT_EQ(r.source, "Granulon case loads, erosive run (lenoir-robillard)");
    EXPECT_EQ(r.burn_end, 2.5);
    ASSERT_EQ(r.stations.size(), 4u);
    const double exposed_for[] = {2.0, 2.5, 2.5, 0.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.stations[i].z, loads.runs[1].z[i]);
        EXPECT_EQ(r.stations[i].exposed_for, exposed_for[i]);
    }
    // Equally hot stations: the first is the worst.
    EXPECT_EQ(r.stations[1].peak, r.stations[2].peak);
    EXPECT_GT(r.stations[1].peak, r.stations[0].peak);
    EXPECT_EQ(r.worst, 1u);
    EXPECT_EQ(r.tube_trace.peak, r.stations[1].peak);
    // Never uncovered: the wall stays at ambient.
    const HeatStation& cold = r.stations[3];
    EXPECT_EQ(cold.peak, d.loads.ambient_t);
    EXPECT_EQ(cold.at_burnout, d.loads.ambient_t);
    EXPECT_EQ(cold.outer_peak, d.loads.ambient_t);
    EXPECT_EQ(cold.peak_burning, d.loads.ambient_t);
    EXPECT_EQ(cold.peak_t, 0);
    // A hydraulic diameter of 0 falls back to the liner's bore.
    const GasProps gas = gas_props(d, &loads);
    const double d_liner = 0.1016 - 2 * 0.003175 - 0.0002 - 2 * 0.0015;
    EXPECT_DOUBLE_EQ(cold.h_end, gas_film_coefficient(gas, 500, d_liner));
    EXPECT_DOUBLE_EQ(r.stations[1].h_end, gas_film_coefficient(gas, 400, 0.06));

    // Only the standard run: it is used.
    CaseLoads standard = loads;
    standard.runs.pop_back();
    const HeatResult s = run_heat(d, &standard);
    EXPECT_EQ(s.source, "Granulon case loads, standard run");
    EXPECT_EQ(s.stations.size(), 2u);
    EXPECT_EQ(s.burn_end, 2);
}

TEST(HeatAlongCase, LoadsWithoutStationsTakeTheTypedFluxAndExposure) {
    // Runs that carry no stations along the wall, with the typed loads' own
    // gas: the wall comes out as typed loads give it over the run's burn,
    // never unheated at 0 K.
    CaseLoads loads = two_run_loads();
    for (vessora::Run& run : loads.runs) {
        run.z.clear();
        run.exposed_at.clear();
        run.end_exposed_at.clear();
        run.mass_flux.clear();
        run.d_h.clear();
    }
    CaseDesign d = heat_design();
    d.loads.liner_exposure = 1.0;
    const HeatResult r = run_heat(d, &loads, 0.004);
    CaseDesign typed = d;
    typed.loads.burn_time = 2.5;  // the erosive run's
    const HeatResult want = run_heat(typed, nullptr, 0.004);
    EXPECT_EQ(r.source,
              "Granulon case loads, erosive run (lenoir-robillard), which give no stations along the wall: the wall "
              "is worked out with the mass flux and liner exposure typed in, the flux assumed to rise linearly from a "
              "quarter of the typed value at the head end to all of it at the aft end, with the same liner exposure "
              "everywhere");
    EXPECT_EQ(r.burn_end, 2.5);
    ASSERT_EQ(r.stations.size(), 13u);
    EXPECT_EQ(r.stations, want.stations);
    EXPECT_EQ(r.worst, want.worst);
    EXPECT_EQ(r.tube_trace, want.tube_trace);
    EXPECT_EQ(r.liner_needed, want.liner_needed);
    EXPECT_EQ(r.forward, want.forward);
    EXPECT_EQ(r.aft, want.aft);
    EXPECT_EQ(r.stations.back().exposed_for, 1.0);
    EXPECT_GT(r.tube_trace.peak, d.loads.ambient_t);

    // No runs at all: the typed burn time as well.
    loads.runs.clear();
    const HeatResult bare = run_heat(d, &loads, 0.004);
    const HeatResult typed_burn = run_heat(d, nullptr, 0.004);
    EXPECT_EQ(bare.burn_end, 3);
    EXPECT_EQ(bare.stations, typed_burn.stations);
    EXPECT_EQ(bare.tube_trace, typed_burn.tube_trace);
}

TEST(HeatAlongCase, EveryTraceEndsAfterItsPeak) {
    // Charring liner and discs: the heat soaks through them after burnout,
    // slowly at first; a run must not end on that slow start, nor before
    // the metal has passed its peak for good.
    CaseDesign d = heat_design();
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.003175;
    d.forward.insulation = Insulation{"paper-phenolic", 0.0015875};
    const HeatResult r = run_heat(d);
    for (const auto& [name, trace] : {std::pair{"tube", &r.tube_trace}, std::pair{"forward", &r.forward},
                                      std::pair{"aft", &r.aft}}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(trace->t.empty());
        EXPECT_GT(trace->peak_t, r.burn_end);  // a soak peak
        EXPECT_GT(trace->t.back(), trace->peak_t);
        EXPECT_LT(trace->metal_max.back(), trace->peak);
        EXPECT_LE(*std::ranges::max_element(trace->metal_max), trace->peak);
    }
}

// Behind a charring liner under case loads, a station the gas never reaches
// stays at ambient, and the closures' charring discs keep their own runs,
// whatever runs beside them.
TEST(HeatAlongCase, AStationTheGasNeverReachesBesideCharringDiscs) {
    CaseDesign d = heat_design();
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.003175;
    d.forward.insulation = Insulation{"paper-phenolic", 0.0015875};
    CaseLoads loads = linked_loads(d, 50, 8, 10);
    loads.runs[0].exposed_at[3].reset();
    const HeatResult r = run_heat(d, &loads);
    ASSERT_EQ(r.stations.size(), 8u);
    EXPECT_EQ(r.stations[3].peak, d.loads.ambient_t);
    auto ends_alone = heat_along_case(d, &loads, 0.02, 0.025, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(ends_alone) << ends_alone.error();
    EXPECT_EQ(r.forward, ends_alone->forward);
    EXPECT_EQ(r.aft, ends_alone->aft);
}

TEST(HeatAlongCase, ClosureEnds) {
    CaseDesign d = heat_design();
    const HeatResult bare = run_heat(d);
    EXPECT_EQ(bare.forward.probe_peak, 0);  // no O-ring groove
    EXPECT_EQ(bare.aft.probe_peak, 0);
    EXPECT_GT(bare.forward.peak, d.loads.ambient_t);
    EXPECT_FALSE(bare.aft.t.empty());  // the charring disc keeps its history

    // The forward end runs on a quarter of the aft flux: a bare closure there
    // heats less than the same closure at the aft end.
    d.aft.insulation.reset();
    const HeatResult r = run_heat(d, nullptr, 0.003, 0.003);
    EXPECT_LT(r.forward.peak, r.aft.peak);
    // A groove 3 mm behind the face: hotter than the metal's mean while
    // burning, never above the face.
    EXPECT_GT(r.forward.probe_peak, d.loads.ambient_t);
    EXPECT_LE(r.forward.probe_peak, r.forward.peak_burning);
}

// A disc that chars through leaves its closure's face to the gas as a bare
// face: the metal behind it never gets hotter than the same closure bare, at
// its face or at its O-ring depth, and a thicker disc never heats it more
// than a thinner one. Charring discs of every material, 1/16 to 1/4 in, on
// aluminium and steel closures through burns that char the thin ones
// through early, late and not at all.
TEST(HeatAlongCase, ADiscNeverHeatsItsClosureMoreThanABareFace) {
    std::size_t charred = 0;
    for (const char* metal : {"6061-T6", "7075-T6", "steel-4130", "ss-304"}) {
        for (const double burn : {3.0, 8.0, 20.0}) {
            CaseDesign d = heat_design(burn);
            d.forward.material = metal;
            d.forward.insulation.reset();
            auto heat = [&] {
                auto r = heat_along_case(d, nullptr, 0.03, 0.03, 0.004, 0.004, false);
                EXPECT_TRUE(r) << r.error();
                return r ? r->forward : HeatTrace{};
            };
            const HeatTrace bare = heat();
            for (const char* disc : {"paper", "paper-phenolic", "linen-phenolic", "silica-phenolic"}) {
                HeatTrace thinner = bare;
                for (const double thickness : {0.0015875, 0.003175, 0.00635}) {
                    SCOPED_TRACE(fmt::format("{} closure, {} s, {} m of {}", metal, burn, thickness, disc));
                    d.forward.insulation = Insulation{disc, thickness};
                    const HeatTrace t = heat();
                    EXPECT_LT(t.peak, bare.peak);
                    EXPECT_LT(t.probe_soak_peak, bare.probe_soak_peak);
                    EXPECT_LE(t.peak, thinner.peak);
                    EXPECT_LE(t.probe_soak_peak, thinner.probe_soak_peak);
                    charred += material_by_key(disc)->char_rate.value() * burn > thickness;
                    thinner = t;
                }
            }
        }
    }
    EXPECT_GT(charred, 20u);  // the table reaches discs that char through
}

TEST(HeatAlongCase, CharringLinerNotes) {
    CaseDesign d = heat_design();
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.003;
    const HeatResult r = run_heat(d);
    EXPECT_EQ(r.source,
              "Loads typed in: mass flux assumed to rise linearly from a quarter of the typed value at the head end to "
              "all of it at the aft end, with the same liner exposure everywhere. Paper phenolic (XX) liner: "
              "char-front model, 450 °C char moving in at 0.20 mm/s [PLACEHOLDER]");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0],
              "Paper phenolic (XX) liner: char-front model. The char sits at 450 °C and moves in at 0.20 mm/s once "
              "the gas has heated the surface to it, until burnout (3.00 s); after that nothing heats the inside, and "
              "the outside cools to still air. [PLACEHOLDER] Char front at 450 °C, inside the 350 to 550 °C range in "
              "which the phenolic resin and the paper decompose; the rate of 0.2 mm/s is Vessora's estimate. Replace "
              "it with a measured post-fire char depth divided by the exposure time.");
    // The worst station's history comes from the char-front model.
    EXPECT_FALSE(r.tube_trace.t.empty());
    EXPECT_EQ(r.tube_trace.peak, r.stations[r.worst].peak);
    EXPECT_EQ(r.tube_trace.t.size(), r.tube_trace.inner.size());

    // Paper chars at 0.4 mm/s: a 0.5 mm liner chars through within 3 s
    // everywhere, and an aft disc of 0.2 mm paper-phenolic within 1 s.
    d.liner.material = "paper";
    d.liner.thickness = 0.0005;
    d.aft.insulation->thickness = 0.0002;
    const HeatResult thin = run_heat(d);
    ASSERT_EQ(thin.notes.size(), 3u);
    EXPECT_EQ(thin.notes[1],
              "The Spiral-wound kraft paper liner chars through to the wall 0.0 in from the head end: the wall then "
              "sits under 350 °C char. Use a thicker liner.");
    EXPECT_EQ(thin.notes[2],
              "The Paper phenolic (XX) insulator disc on the Aft closure chars through before burnout: its face is "
              "bare to the gas for the rest of the burn. Use a thicker disc (0.008 in (0.20 mm) now).");
}

TEST(HeatAlongCase, LinerNeededHoldsTheLimit) {
    CaseDesign d = heat_design();
    d.liner.thickness = 0;  // a bare wall runs far over its limit
    d.factors.wall_temp_limit = 480.0;
    // Case loads give the stations their own passage diameter, so a thicker
    // liner leaves the gas film as it was.
    const CaseLoads loads = two_run_loads();
    const HeatResult r = run_heat(d, &loads);
    ASSERT_GT(r.tube_trace.peak, 480);
    ASSERT_TRUE(r.liner_needed);
    const double x = *r.liner_needed;
    EXPECT_GT(x, 0.001);
    EXPECT_LT(x, 0.015);

    // The worst station stays at or under limit − 2 K behind that liner, and
    // not behind a slightly thinner one.
    d.liner.thickness = x;
    EXPECT_LE(run_heat(d, &loads).stations[r.worst].peak, 478);
    d.liner.thickness = 0.99 * x;
    EXPECT_GT(run_heat(d, &loads).stations[r.worst].peak, 478);

    struct Case {
        const char* name;
        double limit;
        bool present;
        double most;
    };
    const Case cases[] = {
        {"a limit the bare wall holds", 2000, true, 1e-9},
        // The heat a thick liner soaks up still reaches the wall after burnout.
        {"a limit no liner holds", 320, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.factors.wall_temp_limit = c.limit;
        const HeatResult h = run_heat(d);
        ASSERT_EQ(h.liner_needed.has_value(), c.present);
        if (c.present) {
            EXPECT_LE(*h.liner_needed, c.most);
        }
    }
}

TEST(HeatAlongCase, MissingMaterialIsTheOnlyFailure) {
    struct Case {
        const char* name;
        void (*change)(CaseDesign&);
        const char* message;
    };
    const Case cases[] = {
        {"liner", [](CaseDesign& d) { d.liner.material = "liner-x"; }, "liner-x is not in the materials catalog."},
        {"tube", [](CaseDesign& d) { d.tube.material = "tube-x"; }, "tube-x is not in the materials catalog."},
        {"disc", [](CaseDesign& d) { d.forward.insulation = Insulation{"disc-x", 0.002}; },
         "disc-x is not in the materials catalog."},
        {"closure", [](CaseDesign& d) { d.aft.material = "closure-x"; }, "closure-x is not in the materials catalog."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = heat_design();
        c.change(d);
        auto r = heat_along_case(d, nullptr, 0.02, 0.025, std::nullopt, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
    }
    // Unusual loads are no failure.
    CaseDesign d = heat_design();
    d.loads.mass_flux = 0;
    d.liner.thickness = 0;
    EXPECT_TRUE(heat_along_case(d, nullptr, 0.02, 0.025, std::nullopt, std::nullopt));
}

TEST(HeatResultJson, KeysInOrderNullsAndNotes) {
    HeatResult h;
    h.source = "typed";
    h.stations = {HeatStation{0.5, 1, 2, 3, 4, 5, 6, 7}};
    h.worst = 0;
    h.tube_trace.t = {0.25};
    h.tube_trace.metal_max = {300.5};
    h.tube_trace.outer = {nan};
    h.tube_trace.inner = {301};
    h.limit = 423.15;
    h.burn_end = 3;
    std::string out;
    write_heat_result_json(h, out);
    EXPECT_EQ(out,
              R"({"source":"typed","stations":[{"z":0.5,"exposed_for":1.0,"h_end":2.0,"peak":3.0,"peak_t":4.0,)"
              R"("at_burnout":5.0,"outer_peak":6.0,"peak_burning":7.0}],"worst":0,"tube_trace":{"t":[0.25],)"
              R"("metal_max":[300.5],"outer":[null],"inner":[301.0],"peak":0.0,"peak_t":0.0,"at_burnout":0.0,)"
              R"("outer_peak":0.0,"probe_peak":0.0,"peak_burning":0.0},"forward":{"t":[],"metal_max":[],"outer":[],)"
              R"("inner":[],"peak":0.0,"peak_t":0.0,"at_burnout":0.0,"outer_peak":0.0,"probe_peak":0.0,)"
              R"("peak_burning":0.0},"aft":{"t":[],"metal_max":[],"outer":[],"inner":[],"peak":0.0,"peak_t":0.0,)"
              R"("at_burnout":0.0,"outer_peak":0.0,"probe_peak":0.0,"peak_burning":0.0},"limit":423.15,)"
              R"("liner_needed":null,"burn_end":3.0})");
    h.notes = {"a note"};
    h.liner_needed = 0.002;
    out.clear();
    write_heat_result_json(h, out);
    EXPECT_TRUE(out.ends_with(R"("liner_needed":0.002,"burn_end":3.0,"notes":["a note"]})")) << out;
}

}  // namespace
}  // namespace vessora
