// Boundary seeding, outline resampling and the region mesher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#include "engine/fem/element.hpp"
#include "engine/fem/mesh.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using testing::rectangle;
using testing::signed_area;
using testing::triangle_area;

double dist(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A segment is cut into pieces of about 2h, at least 1 and at most 200, and each piece adds its
// start; the polyline's last point closes the list. Two segments of 1 and 0.3 at h = 0.1 give 5
// and 2 pieces (0.3 / 0.2 = 1.5 becomes 2), so 5 + 2 + 1 = 8 sources.
TEST(SeedBoundary, SourcesAlongAPolyline) {
    struct Case {
        const char* what;
        std::vector<Point> polyline;
        double h;
        std::size_t count;
    };
    // A ratio that is no number (0 / 0, or h not a number) falls back to one piece, hence 2
    // sources, while dividing a real length by h = 0 gives infinity and meets the cap of 200,
    // hence 201.
    const std::vector<Case> cases{
        {"empty", {}, 0.1, 0},
        {"one point", {{3, 4}}, 0.1, 1},
        {"1000 h long: capped at 200 pieces", {{0, 0}, {100, 0}}, 0.1, 201},
        {"zero length", {{1, 1}, {1, 1}}, 0.1, 2},
        {"zero length and h = 0 (0 / 0)", {{1, 1}, {1, 1}}, 0, 2},
        {"h = 0 on a real segment", {{0, 0}, {1, 0}}, 0, 201},
        {"h not a number", {{0, 0}, {1, 0}}, std::nan(""), 2},
        {"two segments", {{0, 0}, {1, 0}, {1, 0.3}}, 0.1, 5 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd source placed here first shows whether seed_boundary appends or overwrites,
        // which is why one more than the case's count is expected below.
        std::vector<SizeSource> sources{{9, 9, 9}};
        seed_boundary(sources, c.polyline, c.h);
        ASSERT_EQ(sources.size(), c.count + 1);
        EXPECT_EQ(sources.front(), (SizeSource{9, 9, 9}));  // earlier sources stay first
        // An empty polyline has no back(), and a NaN size would never compare equal to itself, so
        // neither can be checked this way.
        if (!c.polyline.empty() && !std::isnan(c.h)) {
            EXPECT_EQ(sources.back(), (SizeSource{c.polyline.back().x, c.polyline.back().y, c.h}));
        }
    }

    std::vector<SizeSource> sources;
    seed_boundary(sources, {{0, 0}, {1, 0}}, 0.1);
    ASSERT_EQ(sources.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Pieces are 2h = 0.2 long, so the six sources lie at x = 0, 0.2, ... 1, and each one
        // carries h itself, not the spacing.
        EXPECT_DOUBLE_EQ(sources[i].x, 0.2 * static_cast<double>(i));
        EXPECT_EQ(sources[i].y, 0);
        EXPECT_EQ(sources[i].h, 0.1);
    }
}

TEST(SizeField, LeastOfCapAndGradedSources) {
    // The size at a point is the least of the cap 0.5 and h + 0.25 × distance over the sources;
    // the source whose h is no number must not spoil that minimum. At x = 0.4 the first source
    // gives 0.1 + 0.1 = 0.2 and the last 0.05 + 0.4 = 0.45, so 0.2 wins; at x = -10 the first
    // gives 2.6 and the cap holds.
    SizeField f{{{0, 0, 0.1}, {1, 0, std::nan("")}, {2, 0, 0.05}}, 0.5, 0.25};
    EXPECT_DOUBLE_EQ(size_at(f, 0, 0), 0.1);
    EXPECT_DOUBLE_EQ(size_at(f, 0.4, 0), 0.2);
    EXPECT_DOUBLE_EQ(size_at(f, 1.8, 0), 0.1);
    EXPECT_DOUBLE_EQ(size_at(f, -10, 0), 0.5);
    EXPECT_DOUBLE_EQ(size_at(SizeField{{}, 0.3, 0.25}, 5, 5), 0.3);
}

TEST(SizeField, LookupAnswersAsEverySourceWould) {
    // Sources clustered along arcs as the models seed their corners, with a
    // few that are not numbers: the tree's answers are size_at's to the bit,
    // and so are those of grades no bound can use.
    testing::TestRandom random{7};
    SizeField f{{}, 0.5, 0.25};
    for (int c = 0; c < 12; ++c) {
        const double cx = random.next(), cy = random.next(), r = 0.01 * random.next();
        for (int i = 0; i <= 32; ++i) {
            // The 33 angles run from 0 to 90 degrees with both ends included; i = 16 gives 45
            // degrees.
            const double a = std::numbers::pi / 2 * i / 32;
            f.sources.push_back({cx + r * std::cos(a), cy + r * std::sin(a), r / 10 + 0.001 * random.next()});
        }
    }
    f.sources.push_back({0.5, std::nan(""), 0.01});
    f.sources.push_back({0.5, 0.5, std::nan("")});
    // With a negative grade a source far away can give the smaller size, so the least distance to
    // a group of sources no longer bounds what the group can give.
    for (double grade : {0.25, 0.0, -0.1, std::nan("")}) {
        SCOPED_TRACE(grade);
        f.grade = grade;
        // The lookup is built again for each grade, after f.grade is set, so that both sides of
        // the comparison answer for the same field.
        const SizeLookup lookup = size_lookup(f);
        for (int k = 0; k < 2000; ++k) {
            // This maps 0 to 1 onto -0.2 to 1.2, so some queries fall outside the area where the
            // sources cluster.
            const double x = 1.4 * random.next() - 0.2, y = 1.4 * random.next() - 0.2;
            // The comparison is exact on purpose. It also fails if either side returns NaN, so a
            // grade that is no number must still leave a usable size.
            ASSERT_EQ(size_at(lookup, x, y), size_at(f, x, y)) << x << ", " << y;
        }
    }
    // A source at infinity or a cap that is not a number, likewise.
    f.grade = 0.25;
    f.sources.push_back({std::numeric_limits<double>::infinity(), 0, 0.001});
    f.h_max = std::nan("");
    const SizeLookup lookup = size_lookup(f);
    for (double x : {0.0, 0.3, 0.9}) EXPECT_EQ(size_at(lookup, x, 0.4), size_at(f, x, 0.4));
}

TEST(ResampleOutline, UnitSquareAtQuarterSize) {
    for (const bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        std::vector<Point> square = rectangle(0, 0, 1, 1);
        // Reversing from the second point on flips the direction but keeps square[0] in front,
        // which the check of the loop's first point relies on.
        if (clockwise) std::reverse(square.begin() + 1, square.end());
        const auto loop = resample_outline(square, {{}, 0.25, 0.25});
        ASSERT_TRUE(loop.has_value()) << loop.error();
        // Each side integrates to 1 / 0.25 = 4 pieces and stores the start of each piece, so a
        // corner appears once, as the first point of the side that leaves it: 4 × 4 = 16.
        ASSERT_EQ(loop->size(), 16u);
        EXPECT_EQ(loop->front(), square[0]);
        for (std::size_t side = 0; side < 4; ++side) {
            const Point a = square[side];
            const Point b = square[(side + 1) % 4];
            for (std::size_t k = 0; k < 4; ++k) {
                SCOPED_TRACE(4 * side + k);
                // Side 2 with k = 1 is loop point 9, a quarter of the way from square[2] to
                // square[3]; the last side wraps round to square[0].
                const Point p = (*loop)[4 * side + k];
                EXPECT_NEAR(p.x, a.x + (b.x - a.x) * 0.25 * static_cast<double>(k), 1e-12);
                EXPECT_NEAR(p.y, a.y + (b.y - a.y) * 0.25 * static_cast<double>(k), 1e-12);
            }
        }
        EXPECT_NEAR(signed_area(*loop), clockwise ? -1 : 1, 1e-12);
    }
}

TEST(ResampleOutline, ChainsAndPieces) {
    // A 36-sided polygon turns 10 degrees at every point: no corner, one chain
    // from point 0 all the way round.
    std::vector<Point> polygon;
    for (int i = 0; i < 36; ++i) polygon.push_back({std::cos(i * std::numbers::pi / 18), std::sin(i * std::numbers::pi / 18)});
    const double perimeter = 36 * 2 * std::sin(std::numbers::pi / 36);
    const auto round = resample_outline(polygon, {{}, 0.5, 0.25});
    ASSERT_TRUE(round.has_value());
    // The perimeter is about 6.275, and 6.275 / 0.5 = 12.55 rounds to 13 pieces. A closed chain
    // has as many points as pieces, since its end is its start.
    EXPECT_EQ(round->size(), static_cast<std::size_t>(std::lround(perimeter / 0.5)));
    EXPECT_EQ(round->front(), polygon[0]);

    // The short sides of a 1 × 0.1 strip integrate to 0.4 < 0.5: one piece
    // each, only their first corner stands for them.
    const auto strip = resample_outline(rectangle(0, 0, 1, 0.1), {{}, 0.25, 0.25});
    ASSERT_TRUE(strip.has_value());
    EXPECT_EQ(strip->size(), 4u + 1 + 4 + 1);

    // A zero-length edge makes corners of both its ends.
    const auto repeated = resample_outline({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{}, 0.5, 0.25});
    ASSERT_TRUE(repeated.has_value());
    // The zero-length edge still counts as one piece, so the repeated point is kept twice in the
    // loop: 2 + 1 + 2 + 2 + 2 = 9.
    EXPECT_EQ(repeated->size(), 2u + 1 + 2 + 2 + 2);
}

TEST(ResampleOutline, SpacingFollowsTheLocalSize) {
    // A fine source at the origin: gaps along the bottom side start near its
    // size and grow by about grade × distance.
    SizeField f{{{0, 0, 0.01}}, 0.2, 0.25};
    const auto loop = resample_outline(rectangle(0, 0, 1, 1), f);
    ASSERT_TRUE(loop.has_value());
    std::size_t k = 1;
    double previous_gap = 0;
    // The walk starts at the origin and stops at the corner x = 1, so k ends as the number of
    // pieces on the bottom side. The gap that reaches the corner is not measured.
    while ((*loop)[k].y == 0 && (*loop)[k].x < 1) {
        const double gap = dist((*loop)[k - 1], (*loop)[k]);
        const double mid = ((*loop)[k - 1].x + (*loop)[k].x) / 2;
        SCOPED_TRACE(mid);
        EXPECT_NEAR(gap, size_at(f, mid, 0), 0.12 * size_at(f, mid, 0));
        EXPECT_GE(gap, previous_gap * 0.99);
        previous_gap = gap;
        ++k;
    }
    // The size grows from 0.01 to the cap 0.2 at x = 0.76. That stretch integrates to 4 ln 20 =
    // 11.98, and the remaining 0.24 / 0.2 adds 1.2.
    EXPECT_EQ(k, 13u);  // ∫ dx / h along the side is 13.2: 13 pieces
    // Each piece takes 13.18 / 13 = 1.014 of the integral, which puts the first point at about
    // 0.0115, a little over the source's own 0.01.
    EXPECT_LT(dist((*loop)[0], (*loop)[1]), 0.0125);
}

TEST(ResampleOutline, RefusesALoopOfMoreThan400000Points) {
    const std::vector<Point> square = rectangle(0, 0, 1, 1);
    struct Case {
        const char* what;
        double h_max;
        std::size_t points;  // 0: refused
    };
    // The limit applies to the whole loop: 4 × 100,000 just passes and 4 × 100,001 does not. 1 /
    // 1e-310 overflows a double to infinity, and converting that or 1e300 to an integer is
    // undefined in C++, so such counts have to be refused while still floating point.
    const std::vector<Case> cases{
        {"exactly 400,000", 1e-5, 400000},
        {"4 × 100,001", 1.0 / 100001, 0},
        {"far too fine to count", 1e-300, 0},
        {"a count past 2^64", 1e-310, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto loop = resample_outline(square, {{}, c.h_max, 0.25});
        if (c.points == 0) {
            ASSERT_FALSE(loop.has_value());
            EXPECT_EQ(loop.error(), "The mesh would be too fine.");
        } else {
            ASSERT_TRUE(loop.has_value());
            EXPECT_EQ(loop->size(), c.points);
        }
    }
    // At 1e-9 the boundary alone would need 4 × 10^9 points, and the caller of mesh_region gets
    // the same sentence as from resample_outline.
    const auto mesh = mesh_region(square, {{}, 1e-9, 0.25});
    ASSERT_FALSE(mesh.has_value());
    EXPECT_EQ(mesh.error(), "The mesh would be too fine.");
}

TEST(MeshRegion, RefusesWhatCannotBeMeshed) {
    struct Case {
        const char* what;
        std::vector<Point> outline;
        SizeField size;
        const char* error;
    };
    // The cases stop at different stages. A size of 0.001 gives only 4,000 boundary points, far
    // below the outline's limit, so it is the interior that is refused. Three equal points pass
    // the test for fewer than three and are then found collinear. The round outline has a
    // perimeter of about 0.63 against a size of 10, which leaves one piece and so one point.
    const std::vector<Case> cases{
        {"no points", {}, {{}, 0.1, 0.25}, "Nothing to mesh."},
        {"two points", {{0, 0}, {1, 0}}, {{}, 0.1, 0.25}, "Nothing to mesh."},
        {"interior far too fine", rectangle(0, 0, 1, 1), {{}, 0.001, 0.25}, "The mesh would be too fine."},
        {"one point", {{1, 1}, {1, 1}, {1, 1}}, {{}, 0.1, 0.25}, "The points are collinear."},
        // No corner and far below the size: a loop of one point, no interior.
        {"a small round outline", circle_arc_points(0, 18, 0, 0, 0.1, 0, 35), {{}, 10, 0.25},
         "Fewer than three points to triangulate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mesh = mesh_region(c.outline, c.size);
        ASSERT_FALSE(mesh.has_value());
        EXPECT_EQ(mesh.error(), c.error);
    }
    // A size that is no finite number above zero is refused before any work.
    for (double h : {0.0, -0.1, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(h);
        const auto mesh = mesh_region(rectangle(0, 0, 1, 1), {{}, h, 0.25});
        ASSERT_FALSE(mesh.has_value());
        EXPECT_EQ(mesh.error(), "The mesh size must be a finite number above zero.");
    }
    // A self-crossing outline keeps losing the edges where it crosses itself.
    const auto bowtie = mesh_region({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, {{}, 0.1, 0.25});
    ASSERT_FALSE(bowtie.has_value());
    // Only the two ends of the sentence are compared; the number of lost edges between them is
    // left open.
    EXPECT_TRUE(bowtie.error().starts_with("The mesher could not recover ")) << bowtie.error();
    EXPECT_TRUE(bowtie.error().ends_with(" boundary edges.")) << bowtie.error();
}

// What every mesh must satisfy, checked from the outside.
struct Quality {
    // Starts at the most a triangle's corner can have, so the first element measured replaces it.
    double min_angle = 180;  // degrees, over all element corners
    std::size_t nodes = 0;
    std::size_t elements = 0;
};

// Takes three passes: over the elements, gathering corner use, edge use and area; over the
// boundary edges, comparing them with those sums; and over the elements again for the interior
// mid-side nodes, once the boundary ones are known. Its checks do not stop the test, and the
// caller compares the returned min_angle with a limit of its own.
Quality check_mesh(const std::vector<Point>& outline, const Mesh& mesh) {
    Quality q;
    q.nodes = mesh.nodes.size();
    q.elements = mesh.elements.size();
    const RegionBoundary outline_index = build_region_boundary({outline});
    // The greatest distance between two outline points scales the tolerances below, so one check
    // serves outlines of millimetres and of metres.
    double extent = 0;
    for (const Point& a : outline)
        for (const Point& b : outline) extent = std::max(extent, dist(a, b));

    std::set<std::uint64_t> corners;
    // Keyed by the lower node first, so that two neighbours running along an edge in opposite
    // directions count the same entry: 7 to 3 and 3 to 7 are both {3, 7}. An interior edge ends at
    // 2 and a boundary edge at 1.
    std::map<std::array<std::uint64_t, 2>, int> uses;
    double element_area = 0;
    for (const auto& el : mesh.elements) {
        ElementNodes nodes;
        for (std::size_t i = 0; i < 6; ++i) nodes[i] = mesh.nodes[el[i]];
        const double area = triangle_area(nodes[0], nodes[1], nodes[2]);
        EXPECT_GT(area, 0) << "corners not counter-clockwise";
        element_area += area;
        // Counter-clockwise corners are not enough: moving a mid-side node onto a curve can fold
        // an element inside, so the mapping is tested at each integration point too.
        for (const auto& rule : TRIANGLE_RULE)
            EXPECT_TRUE(shape_functions(nodes, rule.xi, rule.eta).has_value()) << "element inside out";
        for (int k = 0; k < 3; ++k) {
            // Corner nodes are numbered before all mid-side nodes, and entry 3 + k is the node
            // between corners k and k + 1, with the last edge wrapping to corner 0.
            EXPECT_LT(el[k], mesh.corner_count);
            EXPECT_GE(el[3 + k], mesh.corner_count);
            corners.insert(el[k]);
            ++uses[{std::min(el[k], el[(k + 1) % 3]), std::max(el[k], el[(k + 1) % 3])}];
            const Point& a = nodes[k];
            const Point& b = nodes[(k + 1) % 3];
            const Point& c = nodes[(k + 2) % 3];
            // The cross product over the dot product gives the signed angle at a. For (0, 0), (1,
            // 0), (0, 1) the cross product is 1 and the dot product 0, so 90 degrees.
            const double angle = std::atan2((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x),
                                            (b.x - a.x) * (c.x - a.x) + (b.y - a.y) * (c.y - a.y));
            q.min_angle = std::min(q.min_angle, angle * 180 / std::numbers::pi);
        }
    }
    // Corner indices were checked to lie below corner_count, so an equal number of distinct ones
    // means that none is left out.
    EXPECT_EQ(corners.size(), mesh.corner_count) << "every corner node is used";

    // Boundary edges: each element edge used once, region on their left (the
    // boundary's signed area equals the elements' area), corners on the outline.
    std::set<std::uint64_t> boundary_mids;
    double boundary_area = 0;
    std::size_t single = 0;
    for (const auto& [edge, count] : uses) {
        EXPECT_LE(count, 2);
        single += count == 1;
    }
    EXPECT_EQ(mesh.boundary_edges.size(), single);
    for (const auto& be : mesh.boundary_edges) {
        const Point& a = mesh.nodes[be[0]];
        const Point& b = mesh.nodes[be[2]];
        // A boundary edge holds its start corner, mid-side node and end corner. Summed over closed
        // loops these terms give the enclosed area, positive when the region is on the left, so an
        // edge stored backwards would break the match. Mid-side nodes are left out here just as
        // they are from element_area.
        boundary_area += (a.x * b.y - b.x * a.y) / 2;
        EXPECT_LT(distance_to_boundary(outline_index, a.x, a.y), 1e-9 * extent);
        boundary_mids.insert(be[1]);
        const Point& m = mesh.nodes[be[1]];
        const Point avg{(a.x + b.x) / 2, (a.y + b.y) / 2};
        // A boundary mid-side node is at its average or was moved onto the
        // outline by less than a fifth of the edge.
        if (m != avg) {
            EXPECT_LT(distance_to_boundary(outline_index, m.x, m.y), 1e-12 * extent);
            EXPECT_LT(dist(m, avg), 0.2 * dist(a, b));
        }
    }
    EXPECT_NEAR(boundary_area, element_area, 1e-9 * element_area);
    // Chords cut across curved parts of the outline, hence the looser 1 %; the absolute value
    // allows for clockwise outlines, whose signed area is negative.
    EXPECT_NEAR(element_area, std::fabs(signed_area(outline)), 0.01 * std::fabs(signed_area(outline)));
    for (const auto& el : mesh.elements)
        for (int k = 0; k < 3; ++k) {
            if (boundary_mids.contains(el[3 + k])) continue;
            const Point& a = mesh.nodes[el[k]];
            const Point& b = mesh.nodes[el[(k + 1) % 3]];
            // Exact equality holds whichever neighbour is looked at, because a + b and b + a round
            // to the same double.
            EXPECT_EQ(mesh.nodes[el[3 + k]], (Point{(a.x + b.x) / 2, (a.y + b.y) / 2}));
        }
    return q;
}

// Arc points of a half hole's edge about (cx, cy), for seeding.
std::vector<Point> half_circle(double cx, double cy, double a, double start) {
    // The angle falls from start by π / 160 per step, so the arc runs clockwise: from -π/2 it
    // passes the left side of the centre, from π/2 the right side.
    return circle_arc_points(start, 160, cx, cy, a, 0, 160);
}

struct Outline {
    const char* name;
    std::vector<Point> points;
    SizeField size;
    double min_angle;  // the least corner angle any element may have here
};

std::vector<Outline> quality_outlines() {
    // The order matters: BoundaryMidSideNodesAreSnappedOntoCurvedEdges takes the strip with half
    // holes by its index, 3.
    std::vector<Outline> out;
    out.push_back({"unit square", rectangle(0, 0, 1, 1), {{}, 0.05, 0.25}, 27});
    {
        std::vector<Point> cw = rectangle(0, 0, 1, 1);
        std::reverse(cw.begin(), cw.end());
        out.push_back({"unit square, clockwise", cw, {{}, 0.1, 0.25}, 27});
    }
    out.push_back({"thick cylinder section", rectangle(0.05, 0, 0.1, 0.2), {{}, 0.004, 0.25}, 27});
    {
        // Half holes of radius 4 mm notched into both sides of a 20 mm strip.
        Outline strip{"strip with half holes", testing::holed_strip(0.02, 0.06, 0.004), {{}, 0.004, 0.25}, 22};
        // The arc's segments are shorter than twice the size 0.0004, so each gives one piece and
        // the half circle adds 161 sources. Away from them the size reaches the cap 0.004 after
        // (0.004 - 0.0004) / 0.25 = 0.0144.
        seed_boundary(strip.size.sources, half_circle(0.02, 0.02, 0.004, -std::numbers::pi / 2), 0.004 / 10);
        seed_boundary(strip.size.sources, half_circle(0, 0.04, 0.004, std::numbers::pi / 2), 0.004 / 10);
        out.push_back(strip);
    }
    {
        Outline closure{"grooved closure with a pointed lug", testing::grooved_closure(), {{}, 0.003, 0.25}, 20};
        seed_boundary(closure.size.sources, {{0.047, 0.012}, {0.047, 0.014}}, 0.0003);
        out.push_back(closure);
    }
    {
        Outline notch{"plate with a sharp notch", testing::notched_plate(), {{}, 0.05, 0.25}, 25};
        // A polyline of one point adds exactly one source. From 0.005 there the size grows to the
        // cap 0.05 at a distance of 0.18.
        seed_boundary(notch.size.sources, {{0.3, 0.45}}, 0.005);
        out.push_back(notch);
    }
    return out;
}

TEST(MeshRegion, QualityOnOutlinesWithHolesAndSharpCorners) {
    for (const Outline& o : quality_outlines()) {
        SCOPED_TRACE(o.name);
        const auto mesh = mesh_region(o.points, o.size);
        ASSERT_TRUE(mesh.has_value()) << mesh.error();
        const Quality q = check_mesh(o.points, *mesh);
        EXPECT_GE(q.min_angle, o.min_angle);
        // There is one mid-side node per edge. Three edges per element count interior edges twice
        // and boundary edges once, so adding the boundary edges and halving gives the edges: two
        // triangles forming a square have (6 + 4) / 2 = 5.
        EXPECT_EQ(mesh->nodes.size() - mesh->corner_count, (3 * mesh->elements.size() + mesh->boundary_edges.size()) / 2);
    }
}

TEST(MeshRegion, BoundaryMidSideNodesAreSnappedOntoCurvedEdges) {
    // The hole arcs carry no corner, so loop chords cut them; their mid-side
    // nodes go back onto the circle.
    const auto outlines = quality_outlines();
    const Outline& strip = outlines[3];
    const auto mesh = mesh_region(strip.points, strip.size);
    ASSERT_TRUE(mesh.has_value());
    // The outline's arcs are polygons of 160 sides: their points lie at most
    // this far inside the circle.
    const double polygon_sag = 0.004 * (1 - std::cos(std::numbers::pi / 320));
    int on_hole = 0;
    for (const auto& be : mesh->boundary_edges) {
        const Point& a = mesh->nodes[be[0]];
        const Point& b = mesh->nodes[be[2]];
        const Point& m = mesh->nodes[be[1]];
        for (const Point centre : {Point{0.02, 0.02}, Point{0, 0.04}}) {
            // An edge belongs to a hole when both its corners lie on the circle to within the
            // polygon's sag; the extra 1 % leaves room for rounding.
            if (std::fabs(dist(a, centre) - 0.004) > 1.01 * polygon_sag ||
                std::fabs(dist(b, centre) - 0.004) > 1.01 * polygon_sag)
                continue;
            ++on_hole;
            // The chord's midpoint sags well inside the circle; the node does not.
            const double chord_sag = 0.004 - dist(Point{(a.x + b.x) / 2, (a.y + b.y) / 2}, centre);
            // Sag grows with the square of the chord. An edge of about 0.0004 spans some five
            // polygon sides and sags about 26 times as much as one side, so a mid-side node left
            // on the chord would fail the next check.
            EXPECT_GT(chord_sag, 5 * polygon_sag);
            EXPECT_LE(std::fabs(dist(m, centre) - 0.004), 1.01 * polygon_sag);
        }
    }
    // Guards against a selection that matches nothing, which would let the loop pass unchecked.
    // Each half circle is about 0.0126 long, or some 31 edges of 0.0004.
    EXPECT_GT(on_hole, 20);
}

TEST(MeshRegion, SameMeshOnEveryRunAndThread) {
    for (const Outline& o : quality_outlines()) {
        SCOPED_TRACE(o.name);
        const auto first = mesh_region(o.points, o.size);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(mesh_region(o.points, o.size), first);
        // Sized before the threads start, so the references they write through stay valid, and
        // each thread has an element to itself.
        std::vector<std::expected<Mesh, std::string>> results(3);
        {
            // The threads are joined when this vector goes out of scope, so the enclosing block
            // must end before the results are read.
            std::vector<std::jthread> threads;
            for (auto& r : results) threads.emplace_back([&] { r = mesh_region(o.points, o.size); });
        }
        for (const auto& r : results) EXPECT_EQ(r, first);
    }
}

TEST(MeshRegion, LostSmoothingRoundLeavesNoElementInsideOut) {
    // Narrow slots between teeth: the second smoothing round loses a boundary
    // segment, so the previous triangles stay. Had the points kept their
    // smoothed positions, one of those triangles would be folded.
    struct Case {
        std::vector<Point> outline;
        SizeField size;
    };
    // The coordinates keep all their digits because the lost segment depends on the exact
    // triangulation; rounding them could give meshes that no longer reach this case. The grades of
    // 1.7 and 1.48 let the size change far faster than the 0.25 used by the other outlines.
    const std::vector<Case> cases{
        {{{0, 0},
          {0.4856614727123291, 0},
          {0.4856614727123292, 0.5602886593678484},
          {0.26101837150918683, 0.5632524305986176},
          {0.26101837150918683, 0.3428116764411694},
          {0.22464310120314235, 0.30002453188841693},
          {0.22464310120314232, 0.5602886593678484},
          {0, 0.5372743609221627}},
         {{{0.09021438620965169, 0.3047436008205729, 0.016863452803007474},
           {0.06681925741924037, 0.044571571928153295, 0.01905024308648448},
           {0.46043516843757176, 0.030796510601879806, 0.02819778714319071}},
          0.16039639835215252,
          1.7004395401949957}},
        {{{0, 0},
          {0.5064160151193169, 0},
          {0.5064160151193169, 0.755029389880143},
          {0.2865635685910316, 0.7120080878476738},
          {0.2865635685910316, 0.32765279214940873},
          {0.21985244652828534, 0.32139532831806555},
          {0.2198524465282853, 0.755029389880143},
          {0, 0.7904445890876228}},
         {{{0.44764907260966286, 0.42823917192228145, 0.0025346063019305327},
           {0.19148260668842143, 0.44965331590306956, 0.005094819841317386},
           {0.11331978068555841, 0.13815794622863714, 0.02404001264900186}},
          0.21258056454103466,
          1.4806897485861141}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto mesh = mesh_region(cases[i].outline, cases[i].size);
        ASSERT_TRUE(mesh.has_value()) << mesh.error();
        // The returned angles are not used: slots this narrow get no angle limit, only the checks
        // made inside.
        check_mesh(cases[i].outline, *mesh);
    }
}

TEST(CircleArcPoints, HalfCircles) {
    // Point i lies at the start angle minus i × π / 4, for i from 0 to 4 with both ends included.
    // Point 1 is at -135 degrees, left of and below the centre (1, 2).
    const auto points = circle_arc_points(-std::numbers::pi / 2, 4, 1, 2, 0.5, 0, 4);
    ASSERT_EQ(points.size(), 5u);
    const std::vector<Point> expected{{1, 1.5}, {1 - 0.5 * std::sqrt(0.5), 2 - 0.5 * std::sqrt(0.5)}, {0.5, 2},
                                      {1 - 0.5 * std::sqrt(0.5), 2 + 0.5 * std::sqrt(0.5)}, {1, 2.5}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-14);
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-14);
    }
    // A first index beyond the last gives no points, and negative indices are valid: -2 to -1
    // gives two.
    EXPECT_TRUE(circle_arc_points(0, 4, 0, 0, 1, 3, 2).empty());
    EXPECT_EQ(circle_arc_points(0, 4, 0, 0, 1, -2, -1).size(), 2u);
}

}  // namespace
}  // namespace vessora::fem
