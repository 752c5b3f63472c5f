#include "engine/geometry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/json.hpp"

namespace vessora {
namespace {

using Points = std::vector<RzPoint>;
constexpr double kInch = 0.0254;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- tube bore and least wall

Tube plain_tube(double od_in, double wall_in) {
    Tube t;
    t.od = od_in * kInch;
    t.wall = wall_in * kInch;
    t.length = 0.5;
    t.material = "6061-T6";
    return t;
}

TubeSupply supply(double stock_od_in, double stock_wall_in, double od_tol_in, double wall_tol_in) {
    TubeSupply s;
    s.stock = "stock";
    s.stock_od = stock_od_in * kInch;
    s.stock_wall = stock_wall_in * kInch;
    s.od_tol = od_tol_in * kInch;
    s.wall_tol = wall_tol_in * kInch;
    s.process = "drawn";
    return s;
}

// 2.250 × 0.250 stock turned to 2.126, eccentricity 10 % of the wall (at
// least 0.005 in): its wall may lose 0.025 in.
Tube turned_tube() {
    Tube t = plain_tube(2.126, 0.2);
    t.supply = supply(2.25, 0.25, 0.010, 0.025);
    t.supply->eccentricity = 0.1;
    t.supply->eccentricity_min = 0.005 * kInch;
    return t;
}

Winding six_and_two() {
    Winding w;
    w.angle_deg = 45;
    w.helical_layers = 6;
    w.helical_layer_t = 0.0003;
    w.hoop_layers = 2;
    w.hoop_layer_t = 0.0003;
    w.tg_c = 120;
    return w;
}

TEST(TubeBoreRange, EachSourceOfTheRange) {
    struct Case {
        std::string name;
        Tube tube;
        std::string text;
        double lo_in, hi_in;
        bool bounded;
    };
    std::vector<Case> cases;

    Tube wound = turned_tube();
    wound.bore_seal_zones = true;
    wound.winding = six_and_two();
    cases.push_back({"wound, whatever its supply", wound, "the winding mandrel's diameter", 1.726, 1.726, true});

    cases.push_back({"no supply", plain_tube(2.126, 0.125),
                     "nominal bore Ø1.876 in: no stock tolerance is known for this tube, so its ID range is not checked",
                     1.876, 1.876, false});

    // Largest stock bore 2.25 − 0.5 + 0.010 + 2 × 0.025 = 1.810, plus 0.004
    // clean-up: 1.814, up to the next 0.005 in.
    Tube bored = turned_tube();
    bored.bore_seal_zones = true;
    cases.push_back({"bored seal zone", bored, "bored seal zone Ø1.815 +0.002/−0.000 in", 1.815, 1.817, true});

    // Not turned, so the wall tolerance counts: 2.25 − 0.5 + 0.006 + 0.05 +
    // 0.004 = 1.810 in, already a multiple of 0.005 in.
    Tube exact = plain_tube(2.25, 0.22);
    exact.supply = supply(2.25, 0.25, 0.006, 0.025);
    exact.bore_seal_zones = true;
    cases.push_back({"bored zone on an exact step", exact, "bored seal zone Ø1.810 +0.002/−0.000 in", 1.810, 1.812, true});

    Tube bought = plain_tube(1.5, 0.12);
    bought.supply = supply(1.5, 0.12, 0.004, 0.012);
    bought.supply->spec = "ASTM B210 (6061-T6, drawn)";
    cases.push_back({"as bought, specification with a remark", bought,
                     "as-bought bore Ø1.260 ± 0.028 in: the stock's OD tolerance ±0.004 plus twice its wall tolerance "
                     "±0.012 (drawn tube, ASTM B210), the worst-case stack; the supplier states no ID tolerance",
                     1.232, 1.288, true});
    Tube no_process = bought;
    no_process.supply->process = "";
    no_process.supply->spec = "AMS 4081";
    cases.push_back({"as bought, no process", no_process,
                     "as-bought bore Ø1.260 ± 0.028 in: the stock's OD tolerance ±0.004 plus twice its wall tolerance "
                     "±0.012 (tube, AMS 4081), the worst-case stack; the supplier states no ID tolerance",
                     1.232, 1.288, true});
    Tube no_spec = bought;
    no_spec.supply->spec = "";
    no_spec.supply->process = "seamless extruded";
    cases.push_back({"as bought, no specification", no_spec,
                     "as-bought bore Ø1.260 ± 0.028 in: the stock's OD tolerance ±0.004 plus twice its wall tolerance "
                     "±0.012 (seamless extruded tube), the worst-case stack; the supplier states no ID tolerance",
                     1.232, 1.288, true});

    // Bored out past the stock's Ø1.750 in bore: the seals sit in the bore
    // the tube has, machined like a seal zone; 0.0002 in over it (under
    // 1e-5 m) is still the stock's own bore.
    Tube bored_out = plain_tube(2.126, 0.17);
    bored_out.supply = supply(2.25, 0.25, 0.010, 0.025);
    cases.push_back({"bored out", bored_out, "bore Ø1.786 +0.002/−0.000 in, machined out from the stock's Ø1.750 in",
                     1.786, 1.788, true});
    Tube barely = plain_tube(2.25, 0.2499);
    barely.supply = supply(2.25, 0.25, 0.010, 0.025);
    cases.push_back({"a bore 0.0002 in over the stock's", barely,
                     "as-bought bore Ø1.750 ± 0.060 in: the stock's OD tolerance ±0.010 plus twice its wall tolerance "
                     "±0.025 (drawn tube), the worst-case stack; the supplier states no ID tolerance",
                     1.69, 1.81, true});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoreRange b = tube_bore_range(c.tube);
        EXPECT_EQ(b.text, c.text);
        EXPECT_NEAR(b.lo, c.lo_in * kInch, 1e-12);
        EXPECT_NEAR(b.hi, c.hi_in * kInch, 1e-12);
        EXPECT_EQ(b.bounded, c.bounded);
    }
}

TEST(LeastTubeWall, EachCase) {
    struct Case {
        std::string name;
        Tube tube;
        double wall_in;
    };
    std::vector<Case> cases;
    cases.push_back({"no supply", plain_tube(2.126, 0.125), 0.125});

    Tube wound = turned_tube();
    wound.bore_seal_zones = true;
    wound.winding = six_and_two();
    cases.push_back({"wound", wound, 0.2});

    cases.push_back({"turned with eccentricity", turned_tube(), 0.2 - 0.025});
    Tube floor = turned_tube();
    floor.supply->eccentricity = 0.01;  // 0.0025 in, under the 0.005 in floor
    cases.push_back({"turned, eccentricity at its floor", floor, 0.2 - 0.005});
    Tube straight = plain_tube(1.5, 0.12);
    straight.supply = supply(1.5, 0.12, 0.004, 0.012);
    straight.supply->eccentricity = 0.1;  // counts only on a turned tube
    cases.push_back({"as bought", straight, 0.12 - 0.012});

    // Turned: the least OD is the OD less 0.002 in, against the largest bored
    // diameter 1.815 + 0.002 in.
    Tube bored = turned_tube();
    bored.bore_seal_zones = true;
    cases.push_back({"bored zone, turned tube", bored, ((2.126 - 0.002) - (1.815 + 0.002)) / 2});
    // Not turned: the least OD is the OD less the stock's OD tolerance.
    Tube bored_stock = plain_tube(2.25, 0.25);
    bored_stock.supply = supply(2.25, 0.25, 0.006, 0.025);
    bored_stock.bore_seal_zones = true;
    cases.push_back({"bored zone, tube as bought", bored_stock, ((2.25 - 0.006) - (1.810 + 0.002)) / 2});
    // A bored zone that is the nominal bore itself: the tube is bored out to
    // it from the stock's Ø1.750 in, so its wall runs from the least OD to
    // that bore at its largest, not from the stock's wall less its tolerance.
    Tube same = plain_tube(2.25, 0.22);
    same.supply = supply(2.25, 0.25, 0.006, 0.025);
    same.bore_seal_zones = true;
    cases.push_back({"bored zone at the nominal bore", same, ((2.25 - 0.006) - (1.810 + 0.002)) / 2});

    // Bored out past the stock's bore: the least OD against the bore
    // machined to +0.002 in, whatever the stock's wall tolerance. A 4.000 ×
    // 0.250 in tube (±0.030 in OD) bored to Ø3.750 in leaves 3.970 − 3.752.
    Tube bored_out = plain_tube(4.0, 0.125);
    bored_out.supply = supply(4.0, 0.25, 0.030, 0.013);
    cases.push_back({"bored out, tube as bought", bored_out, (3.970 - 3.752) / 2});
    // Turned down as well: the OD is held to 0.002 in.
    Tube turned_out = plain_tube(2.126, 0.17);
    turned_out.supply = supply(2.25, 0.25, 0.010, 0.025);
    cases.push_back({"bored out, turned tube", turned_out, ((2.126 - 0.002) - (1.786 + 0.002)) / 2});
    // Seal zones bored in a tube bored out wider than the zone: the bore
    // left is the wider one.
    Tube both = bored_out;
    both.bore_seal_zones = true;
    cases.push_back({"bored out wider than its seal zones", both, (3.970 - 3.752) / 2});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(least_tube_wall(c.tube), c.wall_in * kInch, 1e-12);
    }
    // Away from a bored seal zone the body keeps the wall as bought, or the
    // bored-out wall.
    EXPECT_NEAR(body_wall(bored), (0.2 - 0.025) * kInch, 1e-12);
    EXPECT_NEAR(body_wall(both), (3.970 - 3.752) / 2 * kInch, 1e-12);
}

TEST(LargestSealBore, BoredZoneOrNominalBore) {
    struct Case {
        std::string name;
        Tube tube;
        double bore_in;
    };
    Tube bored = turned_tube();
    bored.bore_seal_zones = true;
    Tube exact = plain_tube(2.25, 0.22);
    exact.supply = supply(2.25, 0.25, 0.006, 0.025);
    exact.bore_seal_zones = true;
    Tube wound = bored;
    wound.winding = six_and_two();
    const Case cases[] = {
        {"bored seal zone", bored, 1.815},  // 1.814 up to the next 0.005 in
        {"bored zone on an exact step", exact, 1.810},
        {"not bored", turned_tube(), 2.126 - 0.4},
        {"no supply", plain_tube(2.126, 0.125), 1.876},
        {"wound", wound, 2.126 - 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d;
        d.tube = c.tube;
        EXPECT_NEAR(largest_seal_bore(d), c.bore_in * kInch, 1e-12);
        EXPECT_EQ(seal_zones_bored(c.tube), c.name.starts_with("bored"));
    }
}

TEST(TubeMaterialText, NameAndLayup) {
    Tube t = plain_tube(2, 0.1);
    EXPECT_EQ(tube_material_text(t), "6061-T6 aluminium");
    t.material = "unobtainium";
    EXPECT_EQ(tube_material_text(t), "unobtainium");
    t.material = "cf-wet";
    t.winding = six_and_two();
    EXPECT_EQ(tube_material_text(t), "Carbon/epoxy (wet filament-wound) [±45]6[90]2");
    t.winding->hoop_layers = 0;
    t.winding->angle_deg = 88.6;
    EXPECT_EQ(tube_material_text(t), "Carbon/epoxy (wet filament-wound) [±89]6");
}

// ---------------------------------------------------------------- radii along profiles

TEST(InterpolateRadius, AlongAStepAndBeyondTheEnds) {
    // A step at z = 0.02 from r 0.01 to r 0.03.
    const Points step = {{0.01, 0}, {0.01, 0.02}, {0.03, 0.02}, {0.03, 0.05}};
    const Points down = {{0.03, 0}, {0.03, 0.02}, {0.01, 0.02}, {0.01, 0.05}};
    const Points cone = {{0.02, 0.01}, {0.01, 0.03}};
    struct Case {
        const char* name;
        const Points& points;
        double z, r;
    };
    const Points none;
    const std::vector<Case> cases = {
        {"no points", none, 1, 0},
        {"before the first point", cone, -5, 0.02},
        {"at the first point", cone, 0.01, 0.02},
        {"a quarter along", cone, 0.015, 0.0175},
        {"beyond the last point", cone, 1, 0.01},
        {"exactly at a step up: the segment that ends there", step, 0.02, 0.01},
        {"exactly at a step down: the segment that ends there", down, 0.02, 0.03},
        {"past the step", step, 0.03, 0.03},
        {"not a number", cone, kNaN, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(interpolate_radius(c.points, c.z), c.r);
    }
    // A segment that does not rise in z (only a station that is not a number
    // gets there past the first point) takes the larger radius, the one that
    // is a number when the other is not.
    EXPECT_EQ(interpolate_radius(Points{{0.02, 0}, {0.01, kNaN}, {0.03, 0.02}}, 0.01), 0.03);
    EXPECT_EQ(interpolate_radius(Points{{0.02, 0}, {kNaN, kNaN}, {0.03, 0.02}}, 0.01), 0.03);
}

TEST(MaxRadiusBetween, ContourAndInsert) {
    ClosureLayout layout;
    EXPECT_EQ(max_radius_between(layout, 0, 1), 0);
    // An entry cone narrowing to the throat and opening to the exit.
    layout.layout.contour = {{0.03, 0}, {0.01, 0.04}, {0.01, 0.05}, {0.025, 0.06}};
    struct Case {
        const char* name;
        double za, zb, r;
    };
    const std::vector<Case> cases = {
        {"both ends in one cone", 0.01, 0.03, 0.025},
        {"the throat between", 0.038, 0.051, 0.0115},
        {"a point exactly at an end is the end's radius", 0.04, 0.05, 0.01},
        {"beyond the contour", 0.07, 0.08, 0.025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(max_radius_between(layout, c.za, c.zb), c.r, 1e-15);
    }
    // The insert's band counts only where the span overlaps it.
    layout.layout.insert = std::array<double, 3>{0.022, 0.035, 0.055};
    EXPECT_EQ(max_radius_between(layout, 0.04, 0.05), 0.022);
    EXPECT_NEAR(max_radius_between(layout, 0.055, 0.06), 0.025, 1e-15);  // touching its end only
    EXPECT_NEAR(max_radius_between(layout, 0.02, 0.035), 0.02, 1e-15);   // touching its start only
    EXPECT_EQ(max_radius_between(layout, 0.02, 0.0350001), 0.022);
    layout.layout.contour.clear();
    EXPECT_EQ(max_radius_between(layout, 0.04, 0.05), 0.022);

    // A contour point strictly inside the span above both its ends.
    ClosureLayout bump;
    bump.layout.contour = {{0.01, 0}, {0.02, 0.01}, {0.01, 0.02}};
    EXPECT_NEAR(max_radius_between(bump, 0.005, 0.015), 0.02, 1e-15);
    EXPECT_NEAR(max_radius_between(bump, 0.01, 0.015), 0.02, 1e-15);
    EXPECT_NEAR(max_radius_between(bump, 0.011, 0.015), 0.019, 1e-15);
}

TEST(TidyProfile, Cases) {
    const Points box = {{0, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}};
    struct Case {
        const char* name;
        Points in, out;
    };
    const std::vector<Case> cases = {
        {"a point in the middle of a side", {{0, 0}, {0.01, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}}, box},
        {"the first point repeated at the end", {{0, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}, {0, 0}}, box},
        {"three collinear points", {{0, 0}, {0.01, 0.01}, {0.02, 0.02}}, {}},
        {"repeats within 1e-9", {{0, 0}, {0.02, 0}, {0.02 + 1e-10, 1e-10}, {0.02, 0.01}, {0, 0.01}, {5e-10, 0}}, box},
        {"a run of repeats", {{0, 0}, {0, 0}, {0, 0}, {0.02, 0}, {0.02, 0.01}, {0.02, 0.01}, {0, 0.01}}, box},
        {"the middle point of a side that is the first", {{0.01, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}, {0, 0}},
         {{0.02, 0}, {0.02, 0.01}, {0, 0.01}, {0, 0}}},
        {"one point", {{1, 1}}, {}},
        {"two points", {{1, 1}, {2, 2}}, {}},
        {"nothing", {}, {}},
        // The tip of a spike back along a side is collinear with its neighbours.
        {"a spike back along a side is cut off", {{0, 0}, {0.03, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}}, box},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tidy_profile(c.in), c.out);
    }
}

// ---------------------------------------------------------------- nozzle contour

Nozzle test_nozzle() {
    Nozzle n;
    n.throat_d = 0.02;
    n.exit_d = 0.05;
    n.div_half_angle = 15;
    n.conv_half_angle = 45;
    n.outer_d = 0.08;
    n.length = 0.1;
    n.material = "6061-T6";
    return n;
}

void expect_points(const Points& got, const Points& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(fmt::format("point {}", i));
        EXPECT_NEAR(got[i][0], want[i][0], 1e-14 * std::fmax(1, std::fabs(want[i][0])));
        EXPECT_NEAR(got[i][1], want[i][1], 1e-14 * std::fmax(1, std::fabs(want[i][1])));
    }
}

TEST(NozzleContour, Points) {
    const double tan15 = 2 - std::sqrt(3.0);  // exactly
    const double zt = 0.015 / tan15;
    struct Case {
        const char* name;
        Nozzle nozzle;
        double end;
        Points want;
    };
    std::vector<Case> cases;
    cases.push_back({"no land: three points", test_nozzle(), 0.03, {{0.025, 0}, {0.01, zt}, {0.03, zt + 0.02}}});
    Nozzle land = test_nozzle();
    land.throat_land = 0.005;
    cases.push_back({"a land: four points", land, 0.03, {{0.025, 0}, {0.01, zt}, {0.01, zt + 0.005}, {0.03, zt + 0.025}}});
    cases.push_back({"end radius below the throat", land, 0.004, {{0.025, 0}, {0.01, zt}, {0.01, zt + 0.005}, {0.01, zt + 0.005}}});
    Nozzle small_exit = test_nozzle();
    small_exit.exit_d = 0.01;
    cases.push_back({"exit smaller than the throat", small_exit, 0.02, {{0.01, 0}, {0.01, 0}, {0.02, 0.01}}});
    Nozzle flat = test_nozzle();
    flat.div_half_angle = 0;
    flat.conv_half_angle = -10;
    cases.push_back({"half-angles of 0 and below", flat, 0.011, {{0.025, 0}, {0.01, 0.015e6}, {0.011, 0.015e6 + 0.001e6}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_points(nozzle_contour(c.nozzle, c.end), c.want);
    }
}

CaseDesign nozzle_design() {
    CaseDesign d;
    d.tube = plain_tube(3.0, 0.125);  // bore 2.75 in
    d.liner.material = "paper";
    d.liner.thickness = 0.001;
    d.liner.clearance = 0.0005;
    d.nozzle = test_nozzle();
    return d;
}

TEST(DesignNozzleContour, EntryConeEndsAtTheTighterLimit) {
    const CaseDesign d = nozzle_design();
    // The liner's bore radius less 0.0000635 m and 1/16 in.
    const double liner = (2.75 * kInch - 0.0005 - 0.002 - 0.000127) / 2 - 0.0015875;
    struct Case {
        const char* name;
        double outside_d, offset, end;
    };
    const std::vector<Case> cases = {
        {"the liner's bore", 0.2, 0, liner},
        {"a wall of 8 % of the body", 0.06, 0.002, 0.03 - 0.002 - 0.0048},
        {"a wall of at least 1/8 in", 0.03, 0, 0.015 - 0.003175},
        {"never below 1.05 throat radii", 0.02, 0.001, 0.0105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Points got = design_nozzle_contour(d, c.outside_d, c.offset);
        expect_points(got, nozzle_contour(d.nozzle, c.end));
        EXPECT_NEAR(got.back()[0], c.end, 1e-15);
    }
}

TEST(NozzleBodyProfile, ContourCutAtItsLengthAndTheShoulder) {
    CaseDesign d = nozzle_design();
    const double tan15 = 2 - std::sqrt(3.0);
    const double zt = 0.015 / tan15;  // 0.05598
    // End radius: 0.04 − 0.0064 = 0.0336; the cone reaches it 0.0236 past the throat.
    const Points full = {{0.025, 0}, {0.01, zt}, {0.0336, zt + 0.0236}};

    d.nozzle.length = 0.06;  // cut in the entry cone
    CarriedNozzle cut = nozzle_body_profile(d, 0.004);
    expect_points(cut.contour, {full[0], full[1], {0.01 + (0.06 - zt), 0.06}});
    expect_points(cut.outside, {{0.04, 0}, {0.04, 0.06}});
    EXPECT_EQ(cut.shoulder, 0);
    EXPECT_EQ(cut.length, 0.06);
    EXPECT_EQ(cut.protrusion, -0.004);

    d.nozzle.length = 0.1;  // longer than the whole contour: the last radius is held
    d.nozzle.shoulder = 0.01;
    const CarriedNozzle longer = nozzle_body_profile(d, 0.004);
    expect_points(longer.contour, {full[0], full[1], full[2], {0.0336, 0.1}});
    // The nose clears the exit by 1/16 in.
    expect_points(longer.outside, {{0.0265875, 0}, {0.0265875, 0.01}, {0.04, 0.01}, {0.04, 0.1}});
    EXPECT_EQ(longer.shoulder, 0.01);
    EXPECT_NEAR(longer.protrusion, 0.006, 1e-17);

    d.nozzle.shoulder = 0.5;  // no longer than the body
    EXPECT_EQ(nozzle_body_profile(d, 0).shoulder, 0.1);
    d.nozzle.exit_d = 0.079;  // the nose never beyond the body
    d.nozzle.shoulder = 0.01;
    EXPECT_EQ(nozzle_body_profile(d, 0).outside[0][0], 0.04);

    for (const std::optional<double> s : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-0.01},
                                          std::optional<double>{kNaN}, std::optional<double>{kInf}}) {
        SCOPED_TRACE(s ? fmt::format("shoulder {}", *s) : "no shoulder");
        d.nozzle.shoulder = s;
        const CarriedNozzle n = nozzle_body_profile(d, 0.002);
        EXPECT_EQ(n.outside.size(), 2u);
        EXPECT_EQ(n.shoulder, 0);
    }

    d.nozzle.exit_d = 0.05;
    d.nozzle.length = 0;  // a length floored at 1e-6 m
    d.nozzle.shoulder.reset();
    const CarriedNozzle stub = nozzle_body_profile(d, 0);
    EXPECT_EQ(stub.length, 1e-6);
    expect_points(stub.contour, {{0.025, 0}, {0.025 - 1e-6 * tan15, 1e-6}});
}

TEST(CarriedNozzleWalls, UnderAGrooveAndOverTheNose) {
    CarriedNozzle n;
    n.contour = {{0.02, 0}, {0.01, 0.03}, {0.015, 0.05}};
    n.outside = {{0.018, 0}, {0.018, 0.01}, {0.025, 0.01}, {0.025, 0.05}};
    n.shoulder = 0.01;
    n.length = 0.05;

    // The shoulder 0.01 sits at the seat's bottom, 0.002 + 0.006: a groove
    // 0.004 wide centred at 0.026 lies over the nozzle's stations 0.026 to
    // 0.030, where the contour is widest at the start, 0.02 − 0.026/0.03 × 0.01.
    EXPECT_NEAR(least_wall_in_window(n, 0.002, 0.006, 0.026, 0.004, 0.06), 0.03 - (0.02 - 0.026 / 0.03 * 0.01), 1e-15);
    // Over the exit face the first point (r 0.02 at 0) lies inside the window.
    EXPECT_NEAR(least_wall_in_window(n, 0.002, 0.006, -0.002, 0.004, 0.06), 0.03 - 0.02, 1e-15);
    // A radius below 0 counts as 0.
    CarriedNozzle inside_out = n;
    inside_out.contour = {{-0.01, 0}, {-0.01, 0.05}};
    EXPECT_EQ(least_wall_in_window(inside_out, 0, 0, 0.02, 0.004, 0.06), 0.03);

    // Over the nose: the exit face and every contour point before the shoulder.
    n.contour = {{0.012, 0}, {0.015, 0.005}, {0.01, 0.03}};
    EXPECT_NEAR(*least_wall_over_length(n), 0.018 - 0.015, 1e-15);
    n.outside.clear();
    EXPECT_NEAR(*least_wall_over_length(n), -0.015, 1e-15);
    for (double shoulder : {0.0, -0.01, kNaN}) {
        n.shoulder = shoulder;
        EXPECT_FALSE(least_wall_over_length(n)) << shoulder;
    }
}

// ---------------------------------------------------------------- made part record

TEST(MadePartJson, KeysInOrderAndNulls) {
    MadePart washer;
    washer.key = "washer";
    washer.name = "Nozzle washer";
    washer.material = "6061-T6";
    washer.profile = {{0.01, 0}, {0.02, 0}, {0.02, 0.003}, {0.01, 0.003}};
    washer.length = 0.003;
    washer.od = 0.04;
    washer.notes = {"Deburr all edges."};
    EXPECT_EQ(json::to_compact(washer),
              R"({"key":"washer","name":"Nozzle washer","material":"6061-T6",)"
              R"("profile":[[0.01,0.0],[0.02,0.0],[0.02,0.003],[0.01,0.003]],"holes":[],"length":0.003,"od":0.04,)"
              R"("notes":["Deburr all edges."],"at":null,"threads":[],"knurl":null,"arcs":[],"dims":[]})");
    EXPECT_EQ(json::read_text<MadePart>(json::to_compact(washer)), washer);

    MadePart cap = washer;
    cap.key = "fwd_cap";
    cap.holes = {{0.01, 0.005, 6, 0.5, std::nullopt, "1/4-20 UNC-2B", 0.012}};
    cap.at = std::pair{0.25, true};
    cap.threads = {{0, 0.02, 0.03, 0.028, true, "2.250-16 UN-2A", 0.018}};
    cap.knurl = PartKnurl{0.02, 0.03, 0.035, "straight knurl"};
    cap.arcs = {{{0.018, 0.002}, 0.001, {0.019, 0.002}, {0.018, 0.003}, {0.019, 0.003}, "fillet", true}};
    cap.dims = {{0.0187, 0.0027, false, "fillet", 0.001, 0, 0}};
    const std::string text = json::to_compact(cap);
    EXPECT_NE(text.find(R"("holes":[{"z":0.01,"diameter":0.005,"count":6,"start":0.5,"depth":null,)"
                        R"("tap":"1/4-20 UNC-2B","thread_depth":0.012}])"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("at":[0.25,true],"threads":[{"z0":0.0,"z1":0.02,"r":0.03,"r_dash":0.028,"external":true,)"
                        R"("callout":"2.250-16 UN-2A","length":0.018}],"knurl":{"z0":0.02,"z1":0.03,"r":0.035,)"
                        R"("label":"straight knurl"},"arcs":[{"c":[0.018,0.002],"r":0.001,"a":[0.019,0.002],)"
                        R"("b":[0.018,0.003],"corner":[0.019,0.003],"kind":"fillet","convex":true}],)"
                        R"("dims":[{"r":0.0187,"z":0.0027,"outer":false,"kind":"fillet","value":0.001,"min":0.0,)"
                        R"("factor":0.0}]})"),
              std::string::npos)
        << text;
    EXPECT_EQ(json::read_text<MadePart>(text), cap);
    EXPECT_EQ(json::read<MadePart>(json::to_value(cap)), cap);

    // A number that is not finite anywhere is written as null.
    MadePart bad = washer;
    bad.length = kNaN;
    bad.od = kInf;
    bad.profile[1][0] = -kInf;
    bad.arcs = cap.arcs;
    bad.arcs[0].r = kNaN;
    const std::string bad_text = json::to_compact(bad);
    EXPECT_NE(bad_text.find(R"("profile":[[0.01,0.0],[null,0.0],)"), std::string::npos) << bad_text;
    EXPECT_NE(bad_text.find(R"("length":null,"od":null,)"), std::string::npos) << bad_text;
    EXPECT_NE(bad_text.find(R"("r":null,)"), std::string::npos) << bad_text;
    const std::string pretty = json::write_pretty(json::to_value(bad));
    EXPECT_NE(pretty.find("\n  \"length\": null"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("\n  \"od\": null"), std::string::npos) << pretty;
}

}  // namespace
}  // namespace vessora
