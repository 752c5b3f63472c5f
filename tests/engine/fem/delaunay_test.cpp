// Sweep-hull Delaunay triangulation, region and flatness culling, missing segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <set>
#include <thread>
#include <vector>

#include "engine/fem/delaunay.hpp"
#include "engine/fem/mesh.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using testing::rectangle;
using testing::triangle_area;

// Runs triangulate on small hand-made, grid and random point sets and checks the triangles it
// returns, the indices of the segments it could not find, or its error text. Expected values come
// from geometry worked out in the tests: a second copy of the perturbation, an in-circle test in
// higher precision, and areas that must add up to the covered shape. Triangles index into the
// caller's points, so areas are measured on the unmoved coordinates. The region is usually a box
// with a margin around the points, which leaves flatness as the only reason to drop a triangle.
// The last test checks the order that sort_by_distance gives to equal, signed-zero and NaN keys.
SizeField plain(double h_max) { return {{}, h_max, 0}; }

RegionBoundary box(double x0, double y0, double x1, double y1) {
    return build_region_boundary({rectangle(x0, y0, x1, y1)});
}

// The perturbation as the triangulation defines it, worked out here on its own.
std::vector<Point> perturbed(const std::vector<Point>& points, double jitter_scale) {
    // The seed and the order of draws, x before y for each point in turn, are part of the
    // definition. Changing either moves the corners differently and can flip the diagonal expected
    // below.
    std::uint64_t s = 12345;
    auto u = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fit a double exactly, so the result lies in [0, 1) and never rounds up
        // to 1.
        return static_cast<double>(s >> 11) * 0x1.0p-53;
    };
    std::vector<Point> out;
    for (const Point& p : points) {
        // The offset is at most half of 1e-10 times the scale: 5e-11 for scale 1, and none for
        // scale 0.
        const double x = p.x + (u() - 0.5) * (jitter_scale * 1e-10);
        const double y = p.y + (u() - 0.5) * (jitter_scale * 1e-10);
        out.push_back({x, y});
    }
    return out;
}

// Whether d lies strictly inside the circle through a, b, c (any orientation),
// in long double so that the 1e-10 perturbation is resolved.
bool in_circle(const Point& a, const Point& b, const Point& c, const Point& d) {
    using L = long double;
    // Moving d to the origin reduces the test to a 3 by 3 determinant. Each first operand is
    // widened before the subtraction, so the small differences are not rounded to double.
    const L adx = L(a.x) - d.x, ady = L(a.y) - d.y;
    const L bdx = L(b.x) - d.x, bdy = L(b.y) - d.y;
    const L cdx = L(c.x) - d.x, cdy = L(c.y) - d.y;
    const L det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) - (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                  (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    const L orient = (L(b.x) - a.x) * (L(c.y) - a.y) - (L(b.y) - a.y) * (L(c.x) - a.x);
    // The determinant is positive inside for counter-clockwise corners and changes sign for
    // clockwise ones. With a = (0, 0), b = (1, 0), c = (0, 1) and d = (0.25, 0.25), orient is 1
    // and det is 0.375, so d is inside.
    return orient > 0 ? det > 0 : det < 0;
}

TEST(Triangulate, RefusesTooFewOrCollinearPoints) {
    const RegionBoundary region = box(-1, -1, 3, 3);
    struct Case {
        const char* what;
        std::vector<Point> points;
        double jitter;
        const char* error;
    };
    // The collinear cases switch the jitter off, because a perturbed line is no longer exactly
    // straight and would get past this error.
    const std::vector<Case> cases{
        {"none", {}, 1, "Fewer than three points to triangulate."},
        {"two", {{0, 0}, {1, 1}}, 1, "Fewer than three points to triangulate."},
        {"collinear without jitter", {{0, 0}, {1, 1}, {2, 2}}, 0, "The points are collinear."},
        {"collinear, one repeated", {{0, 0}, {1, 0}, {2, 0}, {1, 0}}, 0, "The points are collinear."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = triangulate(c.points, region, {}, plain(1), c.jitter);
        // Reading error() from a result that holds a value is undefined, so the test has to stop
        // here if there is one.
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), c.error);
    }
}

TEST(Triangulate, CollinearPointsWithJitterGiveOnlyARejectedSliver) {
    // The jitter gives the line an area of about 1e-10, enough to triangulate but far below the
    // flatness limit of 1e-4 for h = 1.
    const std::vector<Point> points{{0, 0}, {1, 1}, {2, 2}};
    const std::vector<Segment> segments{{0, 1}, {1, 2}};
    const auto t = triangulate(points, box(-1, -1, 3, 3), segments, plain(1), 1);
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_TRUE(t->triangles.empty());
    EXPECT_EQ(t->missing_segments, (std::vector<std::uint64_t>{0, 1}));
}

TEST(Triangulate, UnitSquareGivesTheDelaunayDiagonalOfThePerturbedCorners) {
    const std::vector<Point> square = rectangle(0, 0, 1, 1);
    const RegionBoundary region = build_region_boundary({square});
    // Four sides, then both diagonals.
    const std::vector<Segment> segments{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {3, 1}};
    const auto t = triangulate(square, region, segments, plain(1), 1);
    ASSERT_TRUE(t.has_value()) << t.error();
    ASSERT_EQ(t->triangles.size(), 2u);
    // A positive area also shows that the corners run counter-clockwise.
    for (const auto& tri : t->triangles) EXPECT_DOUBLE_EQ(triangle_area(square[tri[0]], square[tri[1]], square[tri[2]]), 0.5);

    // The four corners lie on one circle; the perturbation decides. Diagonal
    // 0-2 is the Delaunay one when corner 3 lies outside the circle through
    // 0, 1 and 2.
    const std::vector<Point> moved = perturbed(square, 1);
    const bool diagonal_02 = !in_circle(moved[0], moved[1], moved[2], moved[3]);
    // The sides are present whichever way the square is split, so just the unused diagonal is
    // missing: index 5 is 3-1 and index 4 is 0-2.
    EXPECT_EQ(t->missing_segments, (std::vector<std::uint64_t>{diagonal_02 ? 5u : 4u}));

    // The same diagonal on every run and on threads running at once.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(triangulate(square, region, segments, plain(1), 1), t);
    // Each slot starts as an empty Triangulation, which differs from t, so a thread that wrote
    // nothing would be noticed.
    std::vector<std::expected<Triangulation, std::string>> results(4);
    {
        // The jthreads join at the end of this scope, before the results are read. Each one writes
        // its own element of a vector that is not resized, so no lock is needed.
        std::vector<std::jthread> threads;
        for (auto& r : results) threads.emplace_back([&] { r = triangulate(square, region, segments, plain(1), 1); });
    }
    for (const auto& r : results) EXPECT_EQ(r, t);
}

TEST(Triangulate, RandomPointsGiveADelaunayTriangulationOfTheHull) {
    testing::TestRandom random{7};
    std::vector<Point> points;
    for (int i = 0; i < 600; ++i) points.push_back({random.next(), random.next()});
    // The small h lowers the flatness limit to 1e-4 × 1e-8 = 1e-12. With h = 1 many ordinary
    // triangles among 600 points would be culled and the hull would show gaps.
    const auto t = triangulate(points, box(-1, -1, 2, 2), {}, plain(1e-4), 1);
    ASSERT_TRUE(t.has_value()) << t.error();

    // Every point is a vertex, every triangle counter-clockwise and no point
    // lies inside a triangle's circumcircle.
    std::set<std::uint64_t> used;
    double area = 0;
    for (const auto& tri : t->triangles) {
        const double a = triangle_area(points[tri[0]], points[tri[1]], points[tri[2]]);
        EXPECT_GT(a, 0);
        area += a;
        used.insert(tri.begin(), tri.end());
    }
    EXPECT_EQ(used.size(), points.size());
    int violations = 0;
    for (const auto& tri : t->triangles)
        for (std::uint64_t p = 0; p < points.size(); ++p)
            if (p != tri[0] && p != tri[1] && p != tri[2] &&
                in_circle(points[tri[0]], points[tri[1]], points[tri[2]], points[p]))
                ++violations;
    EXPECT_EQ(violations, 0);

    // The triangles tile the convex hull (monotone chain, computed here).
    std::vector<Point> sorted = points;
    // Ties in x are broken by y, since the chain needs its points in one definite order.
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point> hull;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass builds the lower hull and the second, over the reversed points, the
        // upper. The base keeps the second pass from popping points of the first.
        const std::size_t base = hull.size();
        for (const Point& p : sorted) {
            while (hull.size() >= base + 2 && triangle_area(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
            hull.push_back(p);
        }
        // The last point of a pass is the first of the next, so it is dropped to avoid counting it
        // twice.
        hull.pop_back();
        std::reverse(sorted.begin(), sorted.end());
    }
    // A gap would lower the sum of the areas and an overlap would raise it.
    EXPECT_NEAR(area, testing::signed_area(hull), 1e-12);
}

TEST(Triangulate, GridPointsOnManyCommonCirclesTileTheSquare) {
    std::vector<Point> points;
    for (int j = 0; j <= 20; ++j)
        for (int i = 0; i <= 20; ++i) points.push_back({i * 0.05, j * 0.05});
    const auto t = triangulate(points, box(-1, -1, 2, 2), {}, plain(0.05), 1);
    ASSERT_TRUE(t.has_value()) << t.error();
    // Jitter can bow the straight sides and leave slivers along the hull. They fall far below the
    // limit of 1e-4 × 0.05² = 2.5e-7, while each half cell has 1.25e-3, so 800 remain.
    EXPECT_EQ(t->triangles.size(), 2u * 20 * 20);
    double area = 0;
    for (const auto& tri : t->triangles) {
        const double a = triangle_area(points[tri[0]], points[tri[1]], points[tri[2]]);
        EXPECT_NEAR(a, 0.05 * 0.05 / 2, 1e-15);
        area += a;
    }
    EXPECT_NEAR(area, 1, 1e-12);
}

TEST(Triangulate, RepeatedPointIsSkipped) {
    // With no perturbation the copy with the higher index is no vertex (the
    // seed triangle here is points 4, 0 and 1).
    const std::vector<Point> points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {0.5, 0.95}, {0.5, 0.95}};
    // Zero jitter keeps points 5 and 6 exactly coincident; a perturbation would draw them apart.
    const auto t = triangulate(points, box(-1, -1, 2, 2), {}, plain(1), 0);
    ASSERT_TRUE(t.has_value()) << t.error();
    std::set<std::uint64_t> used;
    for (const auto& tri : t->triangles) used.insert(tri.begin(), tri.end());
    EXPECT_EQ(used, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    double area = 0;
    for (const auto& tri : t->triangles) area += triangle_area(points[tri[0]], points[tri[1]], points[tri[2]]);
    EXPECT_DOUBLE_EQ(area, 1);
}

TEST(Triangulate, SegmentsAreFoundInEitherDirection) {
    const std::vector<Point> points{{0, 0}, {1, 0}, {0.5, 0.8}};
    // The first three segments run against the counter-clockwise winding 0, 1, 2, so a lookup of
    // directed edges alone would miss them.
    const std::vector<Segment> segments{{1, 0}, {2, 1}, {0, 2}, {0, 0}};
    const auto t = triangulate(points, box(-1, -1, 2, 2), segments, plain(1), 1);
    ASSERT_TRUE(t.has_value()) << t.error();
    ASSERT_EQ(t->triangles.size(), 1u);
    EXPECT_EQ(t->missing_segments, (std::vector<std::uint64_t>{3}));  // a point is no edge
}

TEST(Triangulate, RegionAndFlatnessCullTriangles) {
    // An L-shaped region over a grid of points: triangles in the notch go.
    const std::vector<Point> l_shape{{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}};
    const RegionBoundary region = build_region_boundary({l_shape});
    std::vector<Point> points;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) points.push_back({i * 0.25, j * 0.25});
    // Segment 0: an edge of the notch's triangles only; segment 1: an edge of the L.
    const auto index = [](int i, int j) { return static_cast<std::uint64_t>(j * 5 + i); };
    const std::vector<Segment> segments{{index(3, 3), index(4, 3)}, {index(0, 0), index(1, 0)}};
    const auto t = triangulate(points, region, segments, plain(0.25), 1);
    ASSERT_TRUE(t.has_value()) << t.error();
    double area = 0;
    for (const auto& tri : t->triangles) {
        const Point& a = points[tri[0]];
        const Point& b = points[tri[1]];
        const Point& c = points[tri[2]];
        EXPECT_TRUE(region_contains(region, (a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3));
        area += triangle_area(a, b, c);
    }
    // The notch takes 0.25 from the unit square. Its borders follow grid lines, so no triangle
    // straddles them and the sum is exact but for rounding.
    EXPECT_NEAR(area, 0.75, 1e-12);
    EXPECT_EQ(t->missing_segments, (std::vector<std::uint64_t>{0}));

    // Flatness: a triangle is kept only when its area exceeds 1e-4 h².
    struct Case {
        double height;
        bool kept;
    };
    // The areas are 1.05e-4 and 0.95e-4, one on each side of the limit and much further from it
    // than the jitter can move them.
    for (const Case c : {Case{2.1e-4, true}, Case{1.9e-4, false}}) {
        SCOPED_TRACE(c.height);
        const std::vector<Point> sliver{{0, 0}, {1, 0}, {0.5, c.height}};  // area height / 2, h = 1
        const auto s = triangulate(sliver, box(-1, -1, 2, 2), {}, plain(1), 1);
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(s->triangles.size(), c.kept ? 1u : 0u);
    }
}

TEST(SortByDistance, StableInTheTotalOrder) {
    std::vector<std::uint64_t> ids{0, 1, 2, 3, 4, 5};
    // A plain less-than would treat -0.0 and 0.0 as equal and gives no valid ordering with NaN.
    // The total order puts -0.0 first and this NaN last, while ids 2 and 4 share a key and keep
    // their order.
    const std::vector<double> keys{0.0, -0.0, 1.0, std::nan(""), 1.0, -1.0};
    sort_by_distance(ids, keys);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 1, 0, 2, 4, 3}));
}

}  // namespace
}  // namespace vessora::fem
