#include "engine/measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace vessora {
namespace {

using Points = std::vector<RzPoint>;
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MadePart part_with(Points profile, std::vector<PartHole> holes = {}) {
    MadePart p;
    p.profile = std::move(profile);
    p.holes = std::move(holes);
    return p;
}

PartHole hole(double z, double d, std::uint32_t count, std::optional<double> depth = std::nullopt) {
    PartHole h;
    h.z = z;
    h.diameter = d;
    h.count = count;
    h.depth = depth;
    return h;
}

TEST(ProfileExtent, Stations) {
    // A ring r 1 to 2 over z 0 to 1, and a solid stepped plug along the axis.
    const Points ring = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    const Points plug = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}};
    struct Case {
        const Points* profile;
        double z;
        RadialExtent extent;
    };
    const std::vector<Case> cases = {
        {&ring, 0.5, {1, 2}},
        {&ring, 0, {1, 2}},  // an end face: its own edge is skipped, the corners count
        {&ring, 1, {1, 2}},
        {&ring, 1.5, {0, 0}},  // outside the span
        {&plug, 0.5, {0, 3}},  // the axial edge gives 0
        {&plug, 1.5, {0, 1}},
        {&plug, 1, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        EXPECT_EQ(profile_extent_at(*c.profile, c.z), c.extent);
    }
    // One crossing only (the edges to a point without a station never cross):
    // (0, that radius).
    EXPECT_EQ(profile_extent_at(Points{{2, 0}, {2, 1}, {5, kNaN}}, 0.5), (RadialExtent{0, 2}));
    EXPECT_EQ(profile_extent_at(Points{}, 0), (RadialExtent{0, 0}));
    // A crossing that is not a number is passed over, but still counts.
    EXPECT_EQ(profile_extent_at(Points{{1, 0}, {kNaN, 1}, {2, 1}, {2, 0}}, 0.5), (RadialExtent{2, 2}));
}

TEST(PartVolume, RectangleEitherWayRound) {
    EXPECT_NEAR(part_volume(part_with({{1, 0}, {2, 0}, {2, 1}, {1, 1}})), 3 * kPi, 1e-14);
    EXPECT_NEAR(part_volume(part_with({{1, 0}, {1, 1}, {2, 1}, {2, 0}})), 3 * kPi, 1e-14);
    EXPECT_EQ(part_volume(part_with({{1, 0}, {2, 0}})), 0);
    EXPECT_EQ(part_volume(part_with({{1, 0}, {2, 1}, {3, 2}})), 0);
}

TEST(PartVolume, FrustumInClosedForm) {
    const double r1 = 0.03, r2 = 0.012, h = 0.05;
    const double exact = kPi * h * (r1 * r1 + r1 * r2 + r2 * r2) / 3;
    EXPECT_NEAR(part_volume(part_with({{0, 0}, {r1, 0}, {r2, h}, {0, h}})), exact, 1e-15);
}

TEST(PartVolume, FilletedRingInClosedForm) {
    // A ring ri..ro, z 0..h, whose outer corner (ro, h) is rounded with radius
    // rho, sampled in m chords. The spandrel cut off has area (1 - π/4) rho²
    // and its centroid (10 - 3π) / (12 - 3π) rho in from the corner.
    const double ri = 0.02, ro = 0.04, h = 0.03, rho = 0.005;
    const int m = 256;
    Points p = {{ri, 0}, {ro, 0}};
    for (int k = 0; k <= m; ++k) {
        const double a = kPi / 2 * k / m;
        p.push_back({ro - rho + rho * std::cos(a), h - rho + rho * std::sin(a)});
    }
    p.push_back({ri, h});
    const double spandrel = (1 - kPi / 4) * rho * rho;
    const double in = (10 - 3 * kPi) / (12 - 3 * kPi) * rho;
    const double exact = kPi * (ro * ro - ri * ri) * h - 2 * kPi * (ro - in) * spandrel;
    // The chords cut a little more away than the arc: about rho² (π/2) (π/2m)² / 12.
    const double chord_area = rho * rho * (kPi / 2) * std::pow(kPi / 2 / m, 2) / 12;
    EXPECT_NEAR(part_volume(part_with(p)), exact, 2 * kPi * ro * chord_area * 1.5);
    EXPECT_LT(part_volume(part_with(p)), exact);
}

TEST(PartVolume, HoleRowsSubtract) {
    const Points ring = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    const double body = 3 * kPi;
    struct Case {
        std::vector<PartHole> holes;
        double volume;
    };
    const std::vector<Case> cases = {
        {{hole(0.5, 0.2, 4)}, body - 4 * kPi / 4 * 0.04 * 1},  // through the wall, 1 deep
        {{hole(0.5, 0.2, 4, 3.0)}, body - 4 * kPi / 4 * 0.04 * 3},  // a depth is used as given
        {{hole(0.5, 0.2, 0)}, body},
        {{hole(5, 0.2, 4)}, body},  // outside the span: no wall
        {{hole(0.5, 2, 10)}, body - 10 * kPi},  // not clamped
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(part_volume(part_with(ring, c.holes)), c.volume, 1e-13);
    }
    // A degenerate profile still subtracts its rows.
    EXPECT_NEAR(part_volume(part_with({{1, 0}}, {hole(0, 0.2, 1, 1.0)})), -kPi / 4 * 0.04, 1e-15);
}

// A ring from r = 10 to 20 mm, 30 mm long, drilled radially from its OD with
// a 4 mm drill: the point (118° included, 1.2017 mm long) reaches the bore
// or the end face first, as plane geometry says.
TEST(DrillPoint, WallLeftUnderThePoint) {
    const Points ring = {{0.01, 0}, {0.02, 0}, {0.02, 0.03}, {0.01, 0.03}};
    const double point = 0.002 / std::tan(59 * kPi / 180);
    struct Case {
        const char* name;
        PartHole hole;
        double wall;
        RzPoint nearest;
        bool bore;
    };
    const std::vector<Case> cases = {
        {"clear of the bore", hole(0.015, 0.004, 6, 0.008), 0.002 - point, {0.01, 0.015}, true},
        {"through into the bore", hole(0.015, 0.004, 6, 0.0095), -(point - 0.0005), {0.01, 0.015}, true},
        {"beside the end face", hole(0.0025, 0.004, 6, 0.005), 0.0005, {0.015, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = drill_point_wall(part_with(ring), c.hole);
        ASSERT_TRUE(got);
        EXPECT_NEAR(got->wall, c.wall, 1e-12);
        EXPECT_NEAR(got->nearest[0], c.nearest[0], 1e-12);
        EXPECT_NEAR(got->nearest[1], c.nearest[1], 1e-12);
        EXPECT_EQ(got->bore, c.bore);
    }
    EXPECT_FALSE(drill_point_wall(part_with(ring), hole(0.015, 0.004, 6)));  // through the wall: no point
    // A solid part's axis is no surface: the hole's wall runs to its end face.
    const auto solid = drill_point_wall(part_with({{0, 0}, {0.02, 0}, {0.02, 0.03}, {0, 0.03}}), hole(0.015, 0.004, 6, 0.008));
    ASSERT_TRUE(solid);
    EXPECT_NEAR(solid->wall, 0.013, 1e-12);
    EXPECT_FALSE(solid->bore);
}

// Neighbouring holes' bottom corners nearest each other, one the other's
// mirror image in the plane midway between their axes: the web is the
// distance between them, and the bottom radius it asks for gives it back.
TEST(RadialRowWeb, BetweenNeighbouringBottoms) {
    struct Case {
        double bottom_r, rh;
        std::uint32_t count;
    };
    for (const Case& c : {Case{0.01, 0.001, 2}, Case{0.01, 0.001, 3}, Case{0.011, 0.00135, 4},
                          Case{0.02, 0.0035, 12}, Case{0.15, 0.004, 96}}) {
        SCOPED_TRACE(c.count);
        const double step = 2 * kPi / c.count;
        // The corner of the hole on the x axis towards its neighbour at `step`.
        const double x = c.bottom_r, y = c.rh;
        const double mx = std::cos(step) * x + std::sin(step) * y;
        const double my = std::sin(step) * x - std::cos(step) * y;
        const double apart = std::hypot(mx - x, my - y);
        EXPECT_NEAR(radial_row_web(c.bottom_r, c.rh, c.count), apart, 1e-15);
        EXPECT_NEAR(radial_row_bottom(apart, c.rh, c.count), c.bottom_r, 1e-15);
    }
    EXPECT_LT(radial_row_web(0.001, 0.001, 4), 0);  // holes as wide as the bottom radius meet
}

}  // namespace
}  // namespace vessora
