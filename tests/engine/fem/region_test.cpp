// Region boundary index: bands, edge tree, inside test, distances and nearest points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/fem/mesh.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using testing::rectangle;

constexpr double inf = std::numeric_limits<double>::infinity();

RegionBoundary unit_square() { return build_region_boundary({rectangle(0, 0, 1, 1)}); }

TEST(RegionBoundary, UnitSquareLayout) {
    const RegionBoundary index = unit_square();
    // Edges: bottom 0, right 1, top 2, left 3.
    ASSERT_EQ(index.edges.size(), 4u);
    EXPECT_EQ(index.edges[2], (BoundaryEdge{1, 1, 0, 1}));
    ASSERT_EQ(index.bands.size(), 2u);
    EXPECT_EQ(index.band_origin, 0.0);
    EXPECT_EQ(index.band_height, 0.5);
    EXPECT_EQ(index.bands[0], (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_EQ(index.bands[1], (std::vector<std::uint64_t>{1, 2, 3}));  // the top edge floors to band 2
    // Four edges make one leaf holding them all, boxed by the square.
    ASSERT_EQ(index.tree.nodes.size(), 1u);
    EXPECT_EQ(index.tree.nodes[0].count, 4u);
    EXPECT_EQ(index.tree.nodes[0].box, (Box{0, 1, 0, 1}));
}

TEST(RegionBoundary, DistancesAndNearestPoints) {
    const RegionBoundary index = unit_square();
    struct Case {
        double x, y, distance;
        std::optional<Point> nearest;
    };
    const std::vector<Case> cases{
        {0.5, 0.5, 0.5, std::nullopt},  // four edges at the same distance
        {0.05, 0.5, 0.05, Point{0, 0.5}},
        {2, 0.5, 1, Point{1, 0.5}},      // outside the square
        {1e6, 0.5, 1e6 - 1, Point{1, 0.5}},
        {-0.3, -0.4, 0.5, Point{0, 0}},  // nearest to a corner
        {0.5, 1.25, 0.25, Point{0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_DOUBLE_EQ(distance_to_boundary(index, c.x, c.y), c.distance);
        if (!c.nearest) continue;
        const Point p = nearest_boundary_point(index, c.x, c.y);
        EXPECT_DOUBLE_EQ(p.x, c.nearest->x);
        EXPECT_DOUBLE_EQ(p.y, c.nearest->y);
    }
}

TEST(RegionBoundary, DistanceMatchesBruteForceOnAnIrregularLoop) {
    // A star-shaped loop, with edges a thousandfold shorter along part of it
    // as a finely seeded corner makes them: the tree's search must give the
    // same answers as measuring every edge.
    std::vector<Point> loop;
    testing::TestRandom random{42};
    for (int i = 0; i < 60; ++i) {
        const double a = 2 * std::numbers::pi * i / 60;
        const double r = 0.5 + random.next();
        loop.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const Point from = loop[10];
    const Point to = loop[11];
    std::vector<Point> fine;
    for (int i = 1; i < 1000; ++i)
        fine.push_back({from.x + (to.x - from.x) * i / 1000, from.y + (to.y - from.y) * i / 1000});
    loop.insert(loop.begin() + 11, fine.begin(), fine.end());
    const RegionBoundary index = build_region_boundary({loop});
    for (int k = 0; k < 400; ++k) {
        const double x = 4 * random.next() - 2;
        const double y = 4 * random.next() - 2;
        double best = inf;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point a = loop[i];
            const Point b = loop[(i + 1) % loop.size()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
        }
        SCOPED_TRACE(k);
        const double d = distance_to_boundary(index, x, y);
        EXPECT_NEAR(d, best, 1e-15);
        const Point q = nearest_boundary_point(index, x, y);
        EXPECT_NEAR(std::hypot(q.x - x, q.y - y), d, 1e-15);
        // The threshold test agrees with the distance, at the distance itself too.
        for (double t : {0.5 * d, d, 2 * d}) EXPECT_EQ(distance_exceeds(index, x, y, t), d > t) << t;
    }
    EXPECT_FALSE(distance_exceeds(index, 0, 0, inf));
    EXPECT_FALSE(distance_exceeds(index, 0, 0, std::nan("")));
    EXPECT_TRUE(distance_exceeds(index, 0, 0, -1));
}

TEST(RegionBoundary, DegenerateLoops) {
    // All points on one line: height 0, every edge in band 0.
    const RegionBoundary flat = build_region_boundary({{{0, 2}, {1, 2}, {3, 2}}});
    EXPECT_EQ(flat.band_height, 1e-300);
    EXPECT_EQ(flat.bands[0], (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(distance_to_boundary(flat, 2, 3), 1);

    // A zero-length edge measures as its single point.
    const RegionBoundary dot = build_region_boundary({{{1, 1}, {1, 1}, {1, 1}}});
    EXPECT_NEAR(distance_to_boundary(dot, 1.03, 1.04), 0.05, 1e-15);

    // Points far off, or not numbers, are answered too.
    const RegionBoundary square = unit_square();
    EXPECT_EQ(distance_to_boundary(square, 1e300, -1e300), inf);
    EXPECT_EQ(distance_to_boundary(square, std::nan(""), 0.5), inf);
    EXPECT_EQ(nearest_boundary_point(square, std::nan(""), 0.5).y, 0.5);

    // Edges whose ends are not numbers take no part.
    const RegionBoundary broken = build_region_boundary({{{0, 0}, {1, 0}, {std::nan(""), 1}}});
    EXPECT_DOUBLE_EQ(distance_to_boundary(broken, 0.5, 1), 1);

    // No loops at all: nothing is inside and nothing is near.
    const RegionBoundary empty = build_region_boundary({});
    EXPECT_FALSE(region_contains(empty, 0, 0));
    EXPECT_EQ(distance_to_boundary(empty, 0, 0), inf);
    EXPECT_TRUE(distance_exceeds(empty, 0, 0, 1));
}

TEST(RegionContains, EdgeRules) {
    const RegionBoundary square = unit_square();
    // A triangle with a sloping right-hand edge from (1, 0) up to (0, 1).
    const RegionBoundary slope = build_region_boundary({{{0, 0}, {1, 0}, {0, 1}}});
    struct Case {
        const char* what;
        const RegionBoundary* index;
        double x, y;
        bool inside;
    };
    const std::vector<Case> cases{
        {"centre", &square, 0.5, 0.5, true},
        {"below the band origin", &square, 0.5, -1e-12, false},
        {"on the vertical left edge", &square, 0, 0.5, true},
        {"on the vertical right edge", &square, 1, 0.5, false},
        {"on the bottom edge", &square, 0.5, 0, true},
        {"on the top edge, within 1e-9 bands of the last", &square, 0.5, 1, false},
        {"above the last band", &square, 0.5, 1.1, false},
        // The lower end of the sloping edge counts it; its upper end does not.
        {"left of the sloping edge's lower end", &slope, 0.5, 0, true},
        {"at the sloping edge's upper end", &slope, -0.5, 1, false},
        {"inside near the slope", &slope, 0.45, 0.5, true},
        {"outside near the slope", &slope, 0.55, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(region_contains(*c.index, c.x, c.y), c.inside);
    }
}

}  // namespace
}  // namespace vessora::fem
