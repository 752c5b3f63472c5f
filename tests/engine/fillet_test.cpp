#include "engine/fillet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vessora {
namespace {

using Points = std::vector<RzPoint>;
constexpr double kPi = std::numbers::pi;

double dist(const RzPoint& a, const RzPoint& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Counter-clockwise rectangle (r to the right, z up), from its lower-left corner.
Points rectangle(double r0, double z0, double r1, double z1) { return {{r0, z0}, {r1, z0}, {r1, z1}, {r0, z1}}; }

Points reversed(Points p) { return {p.rbegin(), p.rend()}; }

// ---------------------------------------------------------------- an outside check of simplicity
//
// Written from the textbook segment test, apart from the code under test:
// a closed polygon is simple when no two edges meet except neighbours at
// their shared point, and neighbours do not fold back over each other.

int side(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    const long double v = (static_cast<long double>(b[0]) - a[0]) * (static_cast<long double>(c[1]) - a[1]) -
                          (static_cast<long double>(b[1]) - a[1]) * (static_cast<long double>(c[0]) - a[0]);
    return (v > 0) - (v < 0);
}

// c lies on segment a-b, given that the three are collinear.
bool within(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    return std::min(a[0], b[0]) <= c[0] && c[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= c[1] &&
           c[1] <= std::max(a[1], b[1]);
}

bool segments_meet(const RzPoint& a, const RzPoint& b, const RzPoint& c, const RzPoint& d) {
    const int d1 = side(a, b, c), d2 = side(a, b, d), d3 = side(c, d, a), d4 = side(c, d, b);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && within(a, b, c)) || (d2 == 0 && within(a, b, d)) || (d3 == 0 && within(c, d, a)) ||
           (d4 == 0 && within(c, d, b));
}

// Empty when the polygon is closed and simple, else what is wrong.
std::string polygon_fault(const Points& p) {
    const std::size_t n = p.size();
    if (n < 3) return fmt::format("only {} points", n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1])) return fmt::format("point {} is not finite", i);
        if (p[i] == p[(i + 1) % n]) return fmt::format("point {} repeats", i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint &a = p[i], &b = p[(i + 1) % n];
        // The next edge must not run back along this one.
        const RzPoint& c = p[(i + 2) % n];
        if (side(a, b, c) == 0 && (c[0] - b[0]) * (a[0] - b[0]) + (c[1] - b[1]) * (a[1] - b[1]) > 0)
            return fmt::format("edges {} and {} fold back", i, (i + 1) % n);
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours across the closing point
            if (segments_meet(a, b, p[j], p[(j + 1) % n])) return fmt::format("edges {} and {} meet", i, j);
        }
    }
    return {};
}

double signed_area(const Points& p) {
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const RzPoint &a = p[i], &b = p[(i + 1) % p.size()];
        s += a[0] * b[1] - b[0] * a[1];
    }
    return s / 2;
}

TEST(PolygonFault, TheCheckItselfSeesCrossingsAndFolds) {
    EXPECT_EQ(polygon_fault(rectangle(0, 0, 1, 1)), "");
    EXPECT_EQ(polygon_fault({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), "edges 0 and 2 meet");  // a bow tie
    EXPECT_EQ(polygon_fault({{0, 0}, {2, 0}, {1, 0}, {1, 1}}), "edges 0 and 1 fold back");
    EXPECT_EQ(polygon_fault({{0, 0}, {1, 0}, {1, 0}, {0, 1}}), "point 1 repeats");
    EXPECT_EQ(polygon_fault({{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}), "edges 0 and 2 meet");  // a touching vertex
}

// ---------------------------------------------------------------- turns

TEST(TurnAngle, SignFollowsTheDirectionOfTurning) {
    const Points ccw = rectangle(0, 0, 2, 1);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(turn_angle(ccw, i), kPi / 2, 1e-15);
        EXPECT_NEAR(turn_angle(reversed(ccw), i), -kPi / 2, 1e-15);
    }
    // A reversal is +π, never −π; a point past the end has no turn.
    const Points spike = {{0, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(turn_angle(spike, 1), kPi);
    EXPECT_EQ(turn_angle(spike, 3), 0);
    // A zero-length edge gives no usable turn: its corner is never rounded.
    const Points repeated = {{0, 0}, {0, 0}, {1, 0}, {1, 1}};
    EXPECT_TRUE(fillet_profile(repeated, std::vector<CornerRequest>{{{0, 0}, 0.1, "fillet"}}, 0).arcs.empty());
}

// ---------------------------------------------------------------- rounding one corner

// Checks that an arc is tangent to both edges at its corner and that the
// points between its tangent points lie on it.
void expect_true_arc(const CornerArc& arc, const Points& profile) {
    const double t = dist(arc.a, arc.corner);
    EXPECT_NEAR(dist(arc.b, arc.corner), t, 1e-12);
    EXPECT_NEAR(dist(arc.c, arc.a), arc.r, 1e-12);
    EXPECT_NEAR(dist(arc.c, arc.b), arc.r, 1e-12);
    // Tangent: the radius to each tangent point is square to its edge (the
    // cosine between them, loosely: a corner that all but reverses puts its
    // centre far out along a short bisector).
    EXPECT_NEAR((arc.a[0] - arc.c[0]) * (arc.corner[0] - arc.a[0]) + (arc.a[1] - arc.c[1]) * (arc.corner[1] - arc.a[1]),
                0, 1e-4 * arc.r * t);
    EXPECT_NEAR((arc.b[0] - arc.c[0]) * (arc.corner[0] - arc.b[0]) + (arc.b[1] - arc.c[1]) * (arc.corner[1] - arc.b[1]),
                0, 1e-4 * arc.r * t);
    std::size_t i = 0;
    while (i < profile.size() && profile[i] != arc.a) ++i;
    ASSERT_LT(i, profile.size()) << "the arc's first tangent point is not in the profile";
    for (std::size_t k = i;; k = (k + 1) % profile.size()) {
        EXPECT_NEAR(dist(profile[k], arc.c), arc.r, 1e-12);
        if (profile[k] == arc.b) break;
    }
}

TEST(FilletProfile, SquareCornerTakesEighteenSegments) {
    // Every corner of a rectangle both ways round: outside corners (left
    // turns) asked for, inside corners (right turns) by the root radius.
    const double r = 0.002;
    for (bool ccw : {true, false}) {
        const Points box = ccw ? rectangle(0.01, 0, 0.03, 0.05) : reversed(rectangle(0.01, 0, 0.03, 0.05));
        for (std::size_t at = 0; at < 4; ++at) {
            SCOPED_TRACE(fmt::format("{} corner {}", ccw ? "counter-clockwise" : "clockwise", at));
            const std::vector<CornerRequest> ask = {{box[at], r, "fillet"}};
            // The inside corners: only the one asked for is rounded.
            const auto out = ccw ? fillet_profile(box, ask, 0) : fillet_corners(box, ask);
            ASSERT_EQ(out.arcs.size(), 1u);
            const CornerArc& arc = out.arcs[0];
            EXPECT_EQ(arc.corner, box[at]);
            EXPECT_EQ(arc.r, r);
            EXPECT_EQ(arc.convex, ccw);
            EXPECT_EQ(arc.kind, "fillet");
            EXPECT_NEAR(dist(arc.a, arc.corner), r, 1e-15);  // tangent length r
            EXPECT_NEAR(dist(arc.c, arc.corner), r * std::sqrt(2.0), 1e-15);
            expect_true_arc(arc, out.profile);
            // 19 points from the first tangent point to the second, 3 sharp corners.
            EXPECT_EQ(out.profile.size(), 19u + 3u);
            EXPECT_EQ(polygon_fault(out.profile), "");
            // Rounding a corner never leaves a point outside the sharp outline.
            for (const RzPoint& p : out.profile) {
                EXPECT_TRUE(p[0] >= 0.01 - 1e-15 && p[0] <= 0.03 + 1e-15 && p[1] >= -1e-15 && p[1] <= 0.05 + 1e-15);
            }
        }
    }
}

TEST(FilletProfile, NearlyStraightOrReversingCornersStaySharp) {
    struct Case {
        const char* name;
        double turn;  // of the corner at (1, 0)
        bool rounded;
    };
    const std::vector<Case> cases = {
        {"3e-7 rad", 3e-7, false},
        {"pi - 1e-7 rad", kPi - 1e-7, false},
        {"2e-6 rad", 2e-6, true},
        {"pi - 2e-6 rad", kPi - 2e-6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arrive along +r at (1, 0), leave turned by c.turn.
        const RzPoint v{1, 0};
        const RzPoint next{1 + std::cos(c.turn), std::sin(c.turn)};
        const Points p = {{0, -1}, {0, 0}, v, next, {0, 3}};
        EXPECT_NEAR(turn_angle(p, 2), c.turn, 1e-9);
        const std::vector<CornerRequest> ask = {{v, 0.01, "fillet"}};
        EXPECT_EQ(fillet_profile(p, ask, 0).arcs.size(), c.rounded ? 1u : 0u);
        EXPECT_EQ(fillet_corners(p, ask).arcs.size(), c.rounded ? 1u : 0u);
    }
}

TEST(FilletProfile, RadiiShrinkToFitAShortEdge) {
    // Two square corners of 0.002 m on an edge 0.003 m long.
    const Points p = rectangle(0, 0, 0.003, 0.05);
    const std::vector<CornerRequest> ask = {{p[0], 0.002, "fillet"}, {p[1], 0.002, "fillet"}};
    for (const auto& out : {fillet_profile(p, ask, 0), fillet_corners(p, ask)}) {
        ASSERT_EQ(out.arcs.size(), 2u);
        EXPECT_NEAR(out.arcs[0].r, 0.0015, 1e-15);
        EXPECT_NEAR(out.arcs[1].r, 0.0015, 1e-15);
        // The two arcs meet in the middle of the edge, on one point: no
        // sliver of edge is left between them.
        EXPECT_NEAR(out.arcs[0].b[0], 0.0015, 1e-15);
        EXPECT_EQ(out.arcs[0].b, out.arcs[1].a);
        EXPECT_EQ(std::ranges::count(out.profile, out.arcs[0].b), 1);
        EXPECT_EQ(polygon_fault(out.profile), "");
        EXPECT_EQ(remove_corner_arcs(out.profile, out.arcs), p);
    }
}

// Two arcs whose tangent lengths take up all but a part in 10⁹ of their edge,
// or all but a tenth of a micron, close onto one point; 0.3 µm short of it
// they keep a straight between them.
TEST(FilletProfile, ArcsAllButMeetingCloseOntoOnePoint) {
    const Points p = rectangle(0, 0, 0.003, 0.05);
    for (const auto& [short_by, meet] : {std::pair{5e-10, true}, {3e-5, true}, {1e-4, false}}) {
        SCOPED_TRACE(short_by);
        const double r = 0.0015 * (1 - short_by);
        const std::vector<CornerRequest> ask = {{p[0], r, "fillet"}, {p[1], r, "fillet"}};
        const FilletedProfile out = fillet_profile(p, ask, 0);
        ASSERT_EQ(out.arcs.size(), 2u);
        EXPECT_EQ(out.arcs[0].r, r);
        EXPECT_EQ(out.arcs[0].b == out.arcs[1].a, meet);
        if (!meet) {
            EXPECT_NEAR(out.arcs[1].a[0] - out.arcs[0].b[0], 0.003 * short_by, 1e-15);
        }
        EXPECT_EQ(polygon_fault(out.profile), "");
        EXPECT_EQ(remove_corner_arcs(out.profile, out.arcs), p);
    }
}

TEST(FilletProfile, WhichCornersTheRootRadiusTakes) {
    // A block with a groove cut into its top face: the groove's floor has two
    // inside corners, its mouth two outside corners.
    const Points p = {{0, 0}, {0.05, 0}, {0.05, 0.02}, {0.03, 0.02}, {0.03, 0.01}, {0.02, 0.01}, {0.02, 0.02}, {0, 0.02}};
    ASSERT_LT(turn_angle(p, 4), 0);
    ASSERT_LT(turn_angle(p, 5), 0);
    ASSERT_GT(turn_angle(p, 3), 0);
    const std::vector<CornerRequest> ask = {
        {p[4], 0, "fillet"},  // an inside corner kept sharp on purpose
        {p[3], 0.001, "relief"},
        {p[3], 0.004, "fillet"},  // a second request for the same corner is not looked at
    };
    const auto out = fillet_profile(p, ask, 0.0005);
    ASSERT_EQ(out.arcs.size(), 2u);
    EXPECT_EQ(out.arcs[0].corner, p[3]);
    EXPECT_EQ(out.arcs[0].kind, "relief");
    EXPECT_EQ(out.arcs[0].r, 0.001);
    EXPECT_TRUE(out.arcs[0].convex);
    EXPECT_EQ(out.arcs[1].corner, p[5]);
    EXPECT_EQ(out.arcs[1].kind, "root");
    EXPECT_EQ(out.arcs[1].r, 0.0005);
    EXPECT_FALSE(out.arcs[1].convex);
    // The block's own outside corners and the other groove mouth stay sharp.
    for (std::size_t i : {0, 1, 2, 4, 6, 7}) {
        EXPECT_NE(std::find(out.profile.begin(), out.profile.end(), p[i]), out.profile.end()) << i;
    }
    EXPECT_EQ(polygon_fault(out.profile), "");
}

TEST(FilletCorners, NothingAskedGivesTheTidiedProfile) {
    // A repeated point, a point in the middle of a side and the first point
    // repeated at the end.
    const Points p = {{0, 0}, {0, 0}, {0.01, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}, {0, 0}};
    const std::vector<CornerRequest> ask = {{{0.02, 0}, 0, "corner"}, {{0.02, 0.01}, 0, "corner"}};
    const auto out = fillet_corners(p, ask);
    EXPECT_EQ(out.profile, (Points{{0, 0}, {0.02, 0}, {0.02, 0.01}, {0, 0.01}}));
    EXPECT_TRUE(out.arcs.empty());
    // With a radius, only the named corner is rounded; inside or out, no default.
    const auto one = fillet_corners(p, std::vector<CornerRequest>{{{0.02, 0}, 0.001, "corner"}});
    ASSERT_EQ(one.arcs.size(), 1u);
    EXPECT_EQ(one.arcs[0].corner, (RzPoint{0.02, 0}));
}

TEST(FilletProfile, FewerThanThreePointsComeBackUnchanged) {
    const Points two = {{0, 0}, {1, 0}};
    const std::vector<CornerRequest> ask = {{{0, 0}, 0.1, "fillet"}};
    const auto out = fillet_profile(two, ask, 0.1);
    EXPECT_EQ(out.profile, two);
    EXPECT_TRUE(out.arcs.empty());
    EXPECT_TRUE(fillet_profile(Points{}, ask, 0.1).profile.empty());
}

// ---------------------------------------------------------------- every filleted profile stays simple

struct ShapeCase {
    std::string name;
    Points profile;
    std::vector<CornerRequest> ask;
    double root = 0;
    bool corners_only = false;  // through fillet_corners
    bool arcs_cross = false;    // the arcs as fitted to the edges would cross the outline
};

std::vector<CornerRequest> ask_all(const Points& p, double r, const char* kind = "fillet") {
    std::vector<CornerRequest> out;
    for (const RzPoint& q : p) out.push_back({q, r, kind});
    return out;
}

std::vector<ShapeCase> shape_cases() {
    std::vector<ShapeCase> cases;
    const Points box = rectangle(0.01, 0, 0.03, 0.05);
    cases.push_back({"rectangle, every corner asked", box, ask_all(box, 0.003)});
    cases.push_back({"rectangle clockwise, root radius everywhere", reversed(box), {}, 0.003});
    const Points tiny = {{0, 0}, {0.002, 0}, {0, 0.001}};
    cases.push_back({"radii far larger than the part", tiny, ask_all(tiny, 0.05)});
    cases.push_back({"clockwise, radii far larger than the part", reversed(tiny), {}, 0.05});

    Points stairs = {{0, 0}};
    for (int k = 0; k < 6; ++k) {
        stairs.push_back({0.003 * (k + 1), 0.003 * k});
        stairs.push_back({0.003 * (k + 1), 0.003 * (k + 1)});
    }
    stairs.push_back({0, 0.018});
    cases.push_back({"staircase of steps shorter than the radii", stairs, ask_all(stairs, 0.002), 0.002});

    // A plug with two O-ring grooves in its outside, and a spigot.
    const Points plug = {{0, 0},          {0.040, 0},      {0.040, 0.006},  {0.0375, 0.006}, {0.0375, 0.0096},
                         {0.040, 0.0096}, {0.040, 0.0146}, {0.0375, 0.0146}, {0.0375, 0.0182}, {0.040, 0.0182},
                         {0.040, 0.025},  {0.030, 0.025},  {0.030, 0.032},  {0, 0.032}};
    cases.push_back({"plug with O-ring grooves, large groove-edge fillets", plug,
                     {{plug[2], 0.004, "fillet"}, {plug[5], 0.004, "fillet"}, {plug[6], 0.004, "fillet"},
                      {plug[9], 0.004, "fillet"}, {plug[11], 0.003, "fillet"}},
                     0.0008});
    cases.push_back({"plug with O-ring grooves, small radii", plug, {}, 0.000127});

    // A one-piece nozzle closure: cones of the gas side against a square outside.
    const Points nozzle = {{0.02, 0},     {0.04, 0},     {0.04, 0.06},   {0.03, 0.06},
                           {0.03, 0.05}, {0.008, 0.035}, {0.008, 0.03}};
    cases.push_back({"one-piece nozzle closure", nozzle, {{nozzle[4], 0.005, "fillet"}}, 0.001});
    cases.push_back({"one-piece nozzle closure, every corner large", nozzle, ask_all(nozzle, 0.02)});

    const Points sliver = {{0, 0}, {0.1, 0.0017}, {0, 0.0035}};
    cases.push_back({"thin spike of 2 degrees", sliver, ask_all(sliver, 0.01)});

    // A tooth whose tip turns back by just under the limit of π − 1e-6.
    const double turn = kPi - 2e-6;
    const Points needle = {{0, 0}, {0.05, 0}, {0.05 + 0.03 * std::cos(turn), 0.03 * std::sin(turn)}, {0.02, 0.01},
                           {0, 0.01}};
    cases.push_back({"needle that only just takes an arc", needle, ask_all(needle, 0.005), 0.005});

    // A star: inside corners by the root radius, tips asked for.
    Points star;
    std::vector<CornerRequest> tips;
    for (int k = 0; k < 16; ++k) {
        const double a = 2 * kPi * k / 16;
        const double rad = k % 2 ? 0.01 : 0.04;
        star.push_back({0.05 + rad * std::cos(a), 0.05 + rad * std::sin(a)});
        if (k % 2 == 0) tips.push_back({star.back(), 0.004, "fillet"});
    }
    cases.push_back({"eight-point star", star, tips, 0.003});

    // A comb of narrow slots, slots narrower than the radii.
    Points comb = {{0, 0}, {0.05, 0}};
    for (int k = 4; k >= 0; --k) {
        const double r0 = 0.01 * k;
        comb.push_back({r0 + 0.01, 0.03});
        comb.push_back({r0 + 0.008, 0.03});
        comb.push_back({r0 + 0.008, 0.005});
        comb.push_back({r0 + 0.007, 0.005});
        comb.push_back({r0 + 0.007, 0.03});
        if (k == 0) comb.push_back({r0, 0.03});
    }
    comb.erase(comb.begin() + 2);  // the first slot's outer wall starts at the corner (0.05, 0)
    cases.push_back({"comb of slots narrower than the radii", comb, ask_all(comb, 0.004), 0.004});

    // A slot that bends round a corner: the bend's outer corner is an inside
    // corner facing the bend's sharp inner corner across the slot.
    const Points bend = {{0, 0},         {0.05, 0},       {0.05, 0.05}, {0.022, 0.05}, {0.022, 0.022},
                         {0.040, 0.022}, {0.040, 0.020}, {0.020, 0.020}, {0.020, 0.05}, {0, 0.05}};
    cases.push_back({"bent slot, inner corner sharp", bend, {}, 0.01, false, true});
    cases.push_back({"bent slot, both corners round", bend, ask_all(bend, 0.01), 0.01});
    cases.push_back({"bent slot, two corners asked", bend,
                     {{bend[7], 0.01, "fillet"}, {bend[4], 0.0005, "fillet"}}, 0, true, true});

    // The two opposite walls of a thin web, each side's corners rounded.
    const Points web = {{0, 0}, {0.03, 0}, {0.03, 0.0105}, {0.0305, 0.0105}, {0.0305, 0}, {0.06, 0},
                        {0.06, 0.02}, {0, 0.02}};
    cases.push_back({"thin web between two recesses", web, ask_all(web, 0.01), 0.01});

    // An untidy profile through fillet_corners, which tidies it first.
    const Points untidy = {{0.01, 0}, {0.01, 0}, {0.02, 0}, {0.03, 0}, {0.03, 0.05}, {0.01, 0.05}, {0.01, 0}};
    cases.push_back({"untidy rectangle, two corners", untidy,
                     {{{0.03, 0}, 0.004, "corner"}, {{0.03, 0.05}, 0.1, "corner"}}, 0, true});
    return cases;
}

// The outline's corners: every point at which it turns.
Points corners_of(const Points& p) {
    Points out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (turn_angle(p, i) != 0) out.push_back(p[i]);
    }
    return out;
}

TEST(FilletProfile, EveryFilletedProfileStaysClosedAndSimple) {
    for (const ShapeCase& c : shape_cases()) {
        SCOPED_TRACE(c.name);
        const Points sharp_outline = c.corners_only ? tidy_profile(c.profile) : c.profile;
        ASSERT_EQ(polygon_fault(sharp_outline), "") << "the case's own outline";
        const FilletedProfile out =
            c.corners_only ? fillet_corners(c.profile, c.ask) : fillet_profile(c.profile, c.ask, c.root);
        EXPECT_FALSE(out.arcs.empty());
        EXPECT_EQ(polygon_fault(out.profile), "");
        EXPECT_EQ(signed_area(out.profile) > 0, signed_area(sharp_outline) > 0) << "the way round";
        for (const CornerArc& arc : out.arcs) {
            SCOPED_TRACE(fmt::format("arc at ({}, {})", arc.corner[0], arc.corner[1]));
            EXPECT_GT(arc.r, 0);
            expect_true_arc(arc, out.profile);
        }
        // Taking the arcs out again gives back the sharp outline; a point on
        // a straight that an arc runs up to may go with it.
        EXPECT_EQ(corners_of(remove_corner_arcs(out.profile, out.arcs)), corners_of(sharp_outline));
    }
}

// The radius each corner of a sharp outline gets from its request or the
// root radius, fitted to the edges by three passes of shrinking, before
// anything else may change it.
std::vector<double> radii_fitted_to_edges(const ShapeCase& c, const Points& p) {
    const std::size_t n = p.size();
    std::vector<double> theta(n), r(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) theta[i] = turn_angle(p, i);
    for (std::size_t i = 0; i < n; ++i) {
        double want = 0;
        bool named = false;
        for (const CornerRequest& q : c.ask) {
            if (c.corners_only && !(q.radius > 0)) continue;
            if (std::fabs(q.at[0] - p[i][0]) <= 1e-9 && std::fabs(q.at[1] - p[i][1]) <= 1e-9) {
                want = q.radius;
                named = true;
                break;
            }
        }
        if (!named && !c.corners_only && theta[i] <= 0) want = c.root;
        const double turn = std::fabs(theta[i]);
        r[i] = want > 0 && turn > 1e-6 && turn < kPi - 1e-6 ? want : 0;
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            const double len = dist(p[i], p[j]);
            const double need = std::tan(std::fabs(theta[i]) / 2) * r[i] + std::tan(std::fabs(theta[j]) / 2) * r[j];
            if (need > len && need > 0) {
                r[i] *= len / need;
                r[j] *= len / need;
            }
        }
    }
    return r;
}

TEST(FilletProfile, OutlinesTheArcsDoNotCrossKeepTheFittedRadii) {
    // Halving an arc is only for outlines it would cross: everywhere else
    // every corner keeps the radius fitted to its edges.
    for (const ShapeCase& c : shape_cases()) {
        if (c.arcs_cross) continue;
        SCOPED_TRACE(c.name);
        const Points sharp_outline = c.corners_only ? tidy_profile(c.profile) : c.profile;
        const std::vector<double> fitted = radii_fitted_to_edges(c, sharp_outline);
        const FilletedProfile out =
            c.corners_only ? fillet_corners(c.profile, c.ask) : fillet_profile(c.profile, c.ask, c.root);
        std::vector<double> got(sharp_outline.size(), 0.0);
        for (const CornerArc& arc : out.arcs) {
            const auto at = std::find(sharp_outline.begin(), sharp_outline.end(), arc.corner);
            ASSERT_NE(at, sharp_outline.end());
            got[static_cast<std::size_t>(at - sharp_outline.begin())] = arc.r;
        }
        for (std::size_t i = 0; i < fitted.size(); ++i) EXPECT_DOUBLE_EQ(got[i], fitted[i]) << "corner " << i;
    }
}

TEST(FilletProfile, AnArcThatWouldCrossTheOutlineIsHalvedUntilItClears) {
    // The bent slot's outer corner with a root radius of 0.01 m would bulge
    // r(√2 − 1) = 0.0041 m out along its bisector, past the sharp inner
    // corner 0.0028 m away: the outline would cross itself. Halved once it
    // clears; the slot's end corners keep the radius that fits their edge.
    const Points bend = {{0, 0},         {0.05, 0},       {0.05, 0.05}, {0.022, 0.05}, {0.022, 0.022},
                         {0.040, 0.022}, {0.040, 0.020}, {0.020, 0.020}, {0.020, 0.05}, {0, 0.05}};
    const auto out = fillet_profile(bend, {}, 0.01);
    ASSERT_EQ(out.arcs.size(), 3u);
    EXPECT_EQ(out.arcs[0].corner, bend[5]);
    EXPECT_NEAR(out.arcs[0].r, 0.001, 1e-15);
    EXPECT_NEAR(out.arcs[1].r, 0.001, 1e-15);
    EXPECT_EQ(out.arcs[2].corner, bend[7]);
    EXPECT_EQ(out.arcs[2].r, 0.005);
    EXPECT_EQ(polygon_fault(out.profile), "");

    // A profile whose own outline crosses is rounded as asked and left so.
    const Points bow = {{0, 0}, {0.02, 0.02}, {0.02, 0}, {0, 0.02}};
    const auto tie = fillet_profile(bow, ask_all(bow, 0.001), 0);
    EXPECT_EQ(tie.arcs.size(), 4u);
    for (const CornerArc& arc : tie.arcs) EXPECT_EQ(arc.r, 0.001);
}

// ---------------------------------------------------------------- callouts and sharp corners back

TEST(CornerDims, OnlyFilletsAndReliefsAtTheArcsMiddle) {
    const Points box = rectangle(0, 0, 0.02, 0.03);
    const std::vector<CornerRequest> ask = {
        {box[0], 0.002, "root"}, {box[1], 0.002, "fillet"}, {box[2], 0.003, "corner"}, {box[3], 0.001, "relief"}};
    const auto out = fillet_profile(box, ask, 0);
    ASSERT_EQ(out.arcs.size(), 4u);
    const auto dims = corner_dims(out.arcs, 0.0004);
    ASSERT_EQ(dims.size(), 2u);
    const std::vector<std::pair<std::size_t, const char*>> want = {{1, "fillet"}, {3, "relief"}};
    for (std::size_t k = 0; k < 2; ++k) {
        const CornerArc& arc = out.arcs[want[k].first];
        const PartDim& d = dims[k];
        SCOPED_TRACE(want[k].second);
        EXPECT_EQ(d.kind, want[k].second);
        EXPECT_EQ(d.value, arc.r);
        EXPECT_EQ(d.min, k == 1 ? 0.0004 : 0.0);
        EXPECT_EQ(d.factor, 0);
        EXPECT_FALSE(d.outer);
        // On a square corner the middle of the arc lies on the line from the
        // centre to the corner, one radius out.
        const double reach = dist(arc.c, arc.corner);
        EXPECT_NEAR(d.r, arc.c[0] + (arc.corner[0] - arc.c[0]) * arc.r / reach, 1e-15);
        EXPECT_NEAR(d.z, arc.c[1] + (arc.corner[1] - arc.c[1]) * arc.r / reach, 1e-15);
    }
}

TEST(RemoveCornerArcs, AnArcAcrossTheEndOfTheListIsFound) {
    const Points box = rectangle(0, 0, 0.02, 0.03);
    const auto out = fillet_profile(box, ask_all(box, 0.002), 0);
    ASSERT_EQ(out.arcs.size(), 4u);
    EXPECT_EQ(remove_corner_arcs(out.profile, out.arcs), box);

    // Start the list in the middle of the first arc: that arc now begins
    // near the end of the list and ends at its start.
    Points turned(out.profile.begin() + 5, out.profile.end());
    turned.insert(turned.end(), out.profile.begin(), out.profile.begin() + 5);
    const auto spans = match_edges_to_points(out.arcs, turned);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0], (ArcSpan{turned.size() - 5, 13, 0}));
    EXPECT_EQ(remove_corner_arcs(turned, out.arcs), (Points{box[1], box[2], box[3], box[0]}));

    // An arc whose tangent points are not both in the list is passed over.
    std::vector<CornerArc> stray = out.arcs;
    stray[2].a = {1, 1};
    EXPECT_EQ(match_edges_to_points(stray, out.profile).size(), 3u);
    EXPECT_EQ(remove_corner_arcs(out.profile, stray).size(), 3u + 19u);
    EXPECT_TRUE(remove_corner_arcs(Points{}, out.arcs).empty());
}

// ---------------------------------------------------------------- graphite clearance rules

// The clearance from the sampled fillet to the region, found by walking
// the region's boundary in fine steps: a separate measure of the same thing.
double clearance_by_walking(double r, double b, double s) {
    std::vector<RzPoint> edge;
    const int n = 10000;
    for (int k = 0; k <= n; ++k) edge.push_back({b, s + 0.01 * k / n});  // the face X = b
    for (int k = 0; k <= n; ++k) {  // the relief, from (b, s) round to (b + s, 0)
        const double a = kPi + 0.5 * kPi * k / n;
        edge.push_back({b + s + s * std::cos(a), s + s * std::sin(a)});
    }
    for (int k = 0; k <= n; ++k) edge.push_back({b + s + 0.01 * k / n, 0});  // the face Y = 0
    double least = 1e9;
    for (int k = 0; k <= 180; ++k) {
        const double tau = k * 0.5 * kPi / 180;
        const RzPoint f{r - r * std::sin(tau), r - r * std::cos(tau)};
        double d = 1e9;
        for (const RzPoint& e : edge) d = std::min(d, dist(f, e));
        const bool in_corner = f[0] < b + s && f[1] < s;
        const bool inside = f[0] >= b && f[1] >= 0 && (!in_corner || dist(f, {b + s, s}) <= s);
        least = std::min(least, inside ? -d : d);
    }
    return least;
}

TEST(FilletClearance, AgreesWithAWalkAlongTheBoundary) {
    struct Case {
        double r, b, s;
    };
    const std::vector<Case> cases = {
        {0.00254, 0, 0},           {0.00254, 0.0005, 0.003},   {0.00254, 0.001, 0.0005},
        {0.00254, 0.003, 0.001},   {0.001, -0.0005, 0.002},    {0.00254, 0, 0.0039853656},
        {0.0005, 0.0002, 0.00001}, {0.002, 0.0025, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("r {} b {} s {}", c.r, c.b, c.s));
        EXPECT_NEAR(fillet_clearance(c.r, c.b, c.s), clearance_by_walking(c.r, c.b, c.s), 5e-9);
    }
}

TEST(FilletClearance, WorkedValues) {
    // No fillet: the offset itself.
    EXPECT_EQ(fillet_clearance(0, 0.003, 0.002), 0.003);
    EXPECT_EQ(fillet_clearance(-1, -0.001, 0.002), -0.001);
    // No offset and no relief: the whole fillet lies in the region.
    EXPECT_LT(fillet_clearance(0.00254, 0, 0), 0);
    // An offset past the fillet's reach leaves the offset less the fillet's
    // nearest point, here its end on the face (r, 0).
    EXPECT_NEAR(fillet_clearance(0.002, 0.0025, 0), 0.0005, 1e-15);

    EXPECT_EQ(least_relief_radius(0, 0.001, 0.0002), 0);
    EXPECT_EQ(least_relief_radius(-0.001, 0.001, 0.0002), 0);
    // The starting value k + √(2ck) with k = r − b + c already clears.
    EXPECT_NEAR(least_relief_radius(0.00254, 0, 0.000254), 0.0039853656, 5e-11);
    const double k = 0.00254 + 0.000254;
    EXPECT_DOUBLE_EQ(least_relief_radius(0.00254, 0, 0.000254), k + std::sqrt(2 * 0.000254 * k));
}

TEST(LeastReliefRadius, ReachesTheClearanceAskedFor) {
    struct Case {
        double r, b, c;
    };
    const std::vector<Case> cases = {
        {0.00254, 0, 0.000254}, {0.00254, 0.001, 0.0002}, {0.001, 0, 0.0005}, {0.00127, 0.0005, 0.000127},
        {0.003, 0.0001, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("r {} b {} c {}", c.r, c.b, c.c));
        const double s = least_relief_radius(c.r, c.b, c.c);
        EXPECT_GE(s, 0);
        EXPECT_GE(clearance_by_walking(c.r, c.b, s), c.c - 1e-7);
        // One step of 5 % less would not have been enough, unless it is the start.
        const double k = c.r - c.b + c.c;
        const double start = std::max(0.0, k + std::sqrt(std::max(0.0, 2 * c.c * k)));
        if (s > start + 1e-15) {
            EXPECT_LT(fillet_clearance(c.r, c.b, s - 0.05 * std::max(c.c, 1e-6)), c.c - 1e-12);
        }
    }
    // A clearance out of reach: the answer is where the 40th step left it.
    const double k = 0.00254 + 0.002 + 0.0003;
    double s = k + std::sqrt(2 * 0.0003 * k);
    for (int step = 0; step < 40; ++step) s += 0.05 * 0.0003;
    EXPECT_EQ(least_relief_radius(0.00254, -0.002, 0.0003), s);
    EXPECT_LT(fillet_clearance(0.00254, -0.002, s), 0.0003);
}

}  // namespace
}  // namespace vessora
