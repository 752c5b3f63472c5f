#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fillet.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// A model that only has nodes: enough for the look-ups that read positions.
fem::FeModel nodes_only(std::vector<fem::Point> nodes, std::vector<EdgeNodes> boundary = {}) {
    fem::Mesh mesh;
    mesh.nodes = std::move(nodes);
    mesh.boundary_edges = std::move(boundary);
    return fem::new_fe_model(std::move(mesh), fem::ModelKind::Revolution, 0, 1, 0.3);
}

std::vector<fem::Point> numbered_nodes(std::size_t n) {
    std::vector<fem::Point> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<double>(i), 0.5});
    return out;
}

TEST(StressField, SurfaceChainsIntoPolylines) {
    struct Case {
        const char* what;
        std::vector<EdgeNodes> edges;
        std::vector<std::vector<std::uint32_t>> lines;
    };
    const std::vector<Case> cases{
        {"no edges", {}, {}},
        {"one closed loop ends where it began", {{2, 3, 4}, {0, 1, 2}, {4, 5, 0}}, {{2, 3, 4, 5, 0, 1, 2}}},
        {"two open chains, each from its free end",
         {{2, 3, 4}, {5, 6, 7}, {0, 1, 2}},
         {{5, 6, 7}, {0, 1, 2, 3, 4}}},
        {"a chain and a loop", {{8, 9, 10}, {0, 1, 2}, {10, 11, 8}, {2, 3, 4}}, {{0, 1, 2, 3, 4}, {8, 9, 10, 11, 8}}},
    };
    StrengthEntry entry;
    entry.allow = 1e8;
    entry.allow_proof = 2e8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fem::FeModel model = nodes_only(numbered_nodes(12));
        const StressField f = build_stress_field("tube", "Case tube", "6061-T6", AxiPlace{}, model,
                                                 std::vector<double>(12, 1.0), c.edges, entry);
        EXPECT_EQ(f.surface, c.lines);
    }
}

TEST(StressField, NarrowsToThirtyTwoBitsAndNamesItsCriterion) {
    fem::Mesh mesh;
    mesh.nodes = {{0.1, 1.0 / 3}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}};
    mesh.elements = {{0, 1, 2, 3, 4, 5}};
    const fem::FeModel model = fem::new_fe_model(mesh, fem::ModelKind::Flat, 1, 1, 0.3);
    StrengthEntry entry{"x", 1e8, 2e8, 1, 1, 1, 1, 0.1, true};
    StressField f = build_stress_field("k", "n", "m", PatchPlace{}, model, {1.0 / 3, 0, 0, 0, 0, 0}, {}, entry);
    EXPECT_EQ(f.nodes[0], (std::array<float, 2>{0.1f, 1.0f / 3}));
    EXPECT_EQ(f.elems[0], (std::array<std::uint32_t, 6>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(f.s[0], 1.0f / 3);
    EXPECT_EQ(f.allow, 1e8);
    EXPECT_EQ(f.allow_proof, 2e8);
    EXPECT_EQ(f.criterion, "von Mises / yield");
    entry.metal = false;
    f = build_stress_field("k", "n", "m", PatchPlace{}, model, std::vector<double>(6, 0.0), {}, entry);
    EXPECT_EQ(f.criterion, "largest principal / ultimate");
}

TEST(EdgeTests, PointTestsAndTheirLimits) {
    struct Case {
        const char* what;
        PointTest test;
        fem::Point p;
        bool passes;
    };
    const std::vector<Case> cases{
        {"circle, inside the tolerance", OnCircle{{0, 0}, 50, 0.005}, {50.004, 0}, true},
        {"circle, exactly the tolerance off fails", OnCircle{{0, 0}, 50, 1}, {51, 0}, false},
        {"radius", OnRadius{0.4, 1e-9}, {0.4, 7}, true},
        {"radius, off", OnRadius{0.4, 1e-9}, {0.4001, 7}, false},
        {"axial plane", OnAxialPlane{0.3, 1e-9}, {5, 0.3}, true},
        {"beyond the seal plane", BeyondPlane{0.1}, {0, 0.1}, true},
        {"outboard of the seal plane", BeyondPlane{0.1}, {0.2, 0.05}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(point_passes(c.test, c.p), c.passes);
    }

    // An edge passes when all three of its nodes do.
    const fem::FeModel model =
        nodes_only({{0.4, 0}, {0.4, 0.1}, {0.4, 0.2}, {0.41, 0.3}}, {{0, 1, 2}, {2, 3, 0}, {0, 3, 2}});
    EXPECT_TRUE(boundary_edge_test(model, OnRadius{0.4, 1e-9}, 0));
    EXPECT_FALSE(boundary_edge_test(model, OnRadius{0.4, 1e-9}, 1));  // M off
    EXPECT_FALSE(boundary_edge_test(model, OnRadius{0.4, 1e-9}, 2));  // A or B off
}

TEST(ContourRadius, HeldAtItsEndsAndTheGreaterAtAStep) {
    std::vector<std::array<double, 2>> contour;
    EXPECT_EQ(contour_radius(contour, 0.01), 0);  // none
    contour = {{0.01, 0}, {0.005, 0.02}, {0.008, 0.02}, {0.02, 0.05}};
    struct Case {
        double z, contour;
    };
    const Case cases[] = {
        {-1, 0.01},        // held at the first point
        {0.01, 0.0075},    // halfway down the first segment
        {0.016, 0.006},    // on the first segment
        {0.02, 0.008},     // two points at one z: the greater
        {0.035, 0.014},    // halfway up the last segment
        {0.06, 0.02},      // held at the last point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        EXPECT_DOUBLE_EQ(contour_radius(contour, c.z), c.contour);
    }
}

TEST(SurfaceEdges, TubeStripsHideWhatTheStripDraws) {
    // L = 1, bore 0.4, outside 0.5; edges A-M-B.
    const std::vector<fem::Point> nodes{
        {0.4, 0.0}, {0.4, 0.05}, {0.4, 0.1},     // 0-2 bore, in the forward zone
        {0.45, 0.0}, {0.5, 0.0},                 // 3-4 forward end face
        {0.4, 0.3}, {0.4, 0.4}, {0.4, 0.5},      // 5-7 bore, past the zone
        {0.42, 0.1}, {0.42, 0.15}, {0.42, 0.2},  // 8-10 a groove root in the zone
        {0.5, 0.9}, {0.5, 0.95}, {0.5, 1.0},     // 11-13 outside at the aft end
    };
    const std::vector<EdgeNodes> boundary{{2, 1, 0}, {0, 3, 4}, {7, 6, 5}, {8, 9, 10}, {11, 12, 13}};
    const double tau = 1e-6;
    EXPECT_EQ(tube_surface_edges(boundary, {}, tau, 1, 0.4, 0.5, nodes), boundary);
    const std::vector<EdgeNodes> with_forward{{7, 6, 5}, {8, 9, 10}, {11, 12, 13}};
    EXPECT_EQ(tube_surface_edges(boundary, {{CaseEnd::forward, 0.2}}, tau, 1, 0.4, 0.5, nodes), with_forward);
    const std::vector<EdgeNodes> with_both{{7, 6, 5}, {8, 9, 10}};
    EXPECT_EQ(tube_surface_edges(boundary, {{CaseEnd::forward, 0.2}, {CaseEnd::aft, 0.15}}, tau, 1, 0.4, 0.5, nodes),
              with_both);

    // A strip draws its hole edges and its tube end.
    const std::vector<fem::Point> strip{{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.1, 2}, {0.1, 2.1}, {0, 2.5}};
    const std::vector<EdgeNodes> edges{{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 0}};
    EXPECT_EQ(strip_surface_edges(edges, strip, {}, 0.1, 1e-9), (std::vector<EdgeNodes>{{0, 1, 2}}));
    EXPECT_EQ(strip_surface_edges(edges, strip, {{0, 2}}, 0.1, 1e-9), (std::vector<EdgeNodes>{{0, 1, 2}, {4, 5, 6}}));
}

TEST(Lookups, EndWordStartAngleAndElementPoints) {
    EXPECT_EQ(end_word("Forward closure"), "Forward");
    EXPECT_EQ(end_word("Aft closure"), "Aft");
    EXPECT_EQ(end_word("Case tube"), "Case tube");
    EXPECT_EQ(end_word("a closure closure b"), "a b");

    MadePart tube;
    tube.holes.push_back({0.0127, 0.005, 8, 0.1, {}, {}, {}});
    tube.holes.push_back({0.3048 - 0.02, 0.005, 8, 0.7, {}, {}, {}});
    EXPECT_EQ(strip_start_angle(tube, false, 0.3048, 0.0127), 0.1);
    EXPECT_EQ(strip_start_angle(tube, true, 0.3048, 0.02), 0.7);  // measured from the aft end
    EXPECT_EQ(strip_start_angle(tube, false, 0.3048, 0.02), std::nullopt);

    const std::vector<fem::Point> nodes = numbered_nodes(7);
    const fem::ElementNodes pts = element_points({6, 5, 4, 3, 2, 1}, nodes);
    EXPECT_EQ(pts[0].x, 6);
    EXPECT_EQ(pts[5].x, 1);
}

TEST(CornerLabel, NearestArcWithinThreeRadii) {
    const std::vector<CornerZone> zones{
        {"first", {{0, 0}, {0.001, 0}}, 0.001},
        {"second", {{0.004, 0}}, 0.001},
        {"empty", {}, 1},
        {"no number", {{nan, nan}}, 1},
    };
    EXPECT_EQ(corner_label_at(zones, 0.0012, 0), "first");
    EXPECT_EQ(corner_label_at(zones, 0.0035, 0), "second");
    EXPECT_EQ(corner_label_at(zones, 0.0025, 0), "first");  // equal distance: the earlier zone
    EXPECT_EQ(corner_label_at(zones, 0.0075, 0), std::nullopt);  // beyond 3 ρ of both
    EXPECT_EQ(corner_label_at({}, 0, 0), std::nullopt);
}

TEST(InsideCorners, RoundedWithinTheRoomOfTheShorterEdge) {
    // An L: the corner at (1, 1) turns clockwise, the others counter-clockwise.
    const std::vector<fem::Point> outline{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    struct Case {
        double asked, drawn;
    };
    for (const Case c : {Case{0.1, 0.1}, Case{1.0, 0.45}}) {
        SCOPED_TRACE(c.asked);
        const auto r = stressmap::round_inside_corners(outline, std::vector<double>(6, c.asked));
        ASSERT_EQ(r.corners.size(), 1u);
        const auto& corner = r.corners[0];
        EXPECT_EQ(corner.vertex, 3u);
        EXPECT_DOUBLE_EQ(corner.drawn, c.drawn);
        ASSERT_EQ(corner.arc.size(), 33u);  // 32 segments per quarter turn
        EXPECT_NEAR(corner.arc.front().x, 1 + c.drawn, 1e-12);
        EXPECT_NEAR(corner.arc.front().y, 1, 1e-12);
        EXPECT_NEAR(corner.arc.back().x, 1, 1e-12);
        EXPECT_NEAR(corner.arc.back().y, 1 + c.drawn, 1e-12);
        for (const fem::Point& q : corner.arc)
            EXPECT_NEAR(std::hypot(q.x - 1 - c.drawn, q.y - 1 - c.drawn), c.drawn, 1e-12);
        EXPECT_EQ(r.points.size(), 6u - 1 + 33);
    }
    EXPECT_TRUE(stressmap::round_inside_corners(outline, std::vector<double>(6, 0.0)).corners.empty());
}

TEST(InsideCorners, DrawnArcsBackToTheirApex) {
    // The run from an arc's start to its end (wrapping round) becomes its apex,
    // its ends matched within 1e-10; an arc whose ends are not in the profile
    // changes nothing.
    CornerArc a;
    a.a = {1.1 + 0.9e-10, 1 - 0.9e-10};
    a.b = {1, 1.1};
    a.corner = {1, 1};
    CornerArc wrap;
    wrap.a = {0, 0.1};
    wrap.b = {0.1, 0};
    wrap.corner = {0, 0};
    CornerArc lost;
    lost.a = {5, 5};
    lost.b = {1.1, 1};
    lost.corner = {9, 9};
    CornerArc off;  // both ends in the profile, one 2e-10 away
    off.a = {2, 1 + 2e-10};
    off.b = {1, 2};
    off.corner = {8, 8};
    const std::vector<RzPoint> profile{{0.1, 0}, {2, 0}, {2, 1}, {1.1, 1}, {1.05, 1.05}, {1, 1.1}, {1, 2}, {0, 2}, {0, 0.1}};
    const std::vector<RzPoint> expected{{2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}};
    const std::vector<CornerArc> arcs{a, wrap, lost, off};
    EXPECT_EQ(remove_corner_arcs(profile, arcs), expected);
}

TEST(Loads, ChordsClippedToABox) {
    const double far = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        fem::Point a, b;
        fem::Box box;
        std::optional<stressmap::ChordPart> part;
    };
    const std::vector<Case> cases{
        {"inside", {0, 0}, {1, 1}, {-1, 2, -1, 2}, stressmap::ChordPart{0, 1}},
        {"across one side", {0, 0}, {0, 4}, {-far, far, 1, far}, stressmap::ChordPart{0.25, 1}},
        {"across both", {0, 4}, {0, 0}, {-far, far, 1, 3}, stressmap::ChordPart{0.25, 0.75}},
        {"beside", {0, 0}, {0, 1}, {0.5, 1, -far, far}, std::nullopt},
        {"touching a side", {0, 0}, {0, 1}, {-far, far, 1, 2}, std::nullopt},
        {"a point", {0.5, 0.5}, {0.5, 0.5}, {0, 1, 0, 1}, stressmap::ChordPart{0, 1}},
        {"along a side", {0, 0}, {2, 0}, {-far, far, 0, 0}, stressmap::ChordPart{0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto part = stressmap::clip_chord(c.a, c.b, c.box);
        ASSERT_EQ(part.has_value(), c.part.has_value());
        if (part) {
            EXPECT_DOUBLE_EQ(part->from, c.part->from);
            EXPECT_DOUBLE_EQ(part->to, c.part->to);
        }
    }
}

TEST(Loads, BandAndBearingFollowTheirBoxNotTheMesh) {
    // A ring section r 10–30 mm, z 0–50 mm in elements of 10 mm: a screw
    // row's body force over z 12.3–18.9 mm and r from 21.7 mm, and a ring's
    // bearing on the face z = 0 over r 13.7–26.2 mm, whose sides fall
    // between nodes. The nodal forces sum to the force and their moments
    // put it where the box's volume or area has its centre (∑ N_j z_j = z in
    // an element, so the moments are the load's own).
    auto mesh = fem::mesh_region({{0.01, 0}, {0.03, 0}, {0.03, 0.05}, {0.01, 0.05}}, {{}, 0.01, 0.25});
    ASSERT_TRUE(mesh) << mesh.error();
    fem::FeModel model = fem::new_fe_model(*mesh, fem::ModelKind::Revolution, 0, 70e9, 0.33);
    auto moments = [&] {
        std::array<double, 3> m{};  // force, its r moment, its z moment
        for (std::size_t v = 0; v < model.loads.size(); ++v) {
            m[0] += model.loads[v][1];
            m[1] += model.loads[v][1] * model.mesh.nodes[v].x;
            m[2] += model.loads[v][1] * model.mesh.nodes[v].y;
        }
        return m;
    };
    // The r centre of a load weighted by r over r0–r1: ∫r² dr / ∫r dr.
    auto r_centre = [](double r0, double r1) {
        return 2 * (r1 * r1 * r1 - r0 * r0 * r0) / (3 * (r1 * r1 - r0 * r0));
    };
    const double far = std::numeric_limits<double>::infinity();
    stressmap::spread_band(model, 100, {0.0217, far, 0.0123, 0.0189});
    auto band = moments();
    EXPECT_NEAR(band[0], 100, 1e-9);
    EXPECT_NEAR(band[1] / band[0], r_centre(0.0217, 0.03), 1e-5);
    EXPECT_NEAR(band[2] / band[0], (0.0123 + 0.0189) / 2, 1e-5);

    model.loads.assign(model.loads.size(), {0, 0});
    ASSERT_TRUE(stressmap::spread_axial(model, -50, {0.0137, 0.0262, -1e-12, 1e-12}));
    const auto ring = moments();
    EXPECT_NEAR(ring[0], -50, 1e-12);
    EXPECT_NEAR(ring[1] / ring[0], r_centre(0.0137, 0.0262), 1e-12);
    EXPECT_EQ(ring[2], 0);
    // A box that meets no edge: a force needs a surface, nothing does not.
    EXPECT_FALSE(stressmap::spread_axial(model, 1, {0.0137, 0.0262, 0.02, 0.021}));
    EXPECT_TRUE(stressmap::spread_axial(model, 0, {0.0137, 0.0262, 0.02, 0.021}));
}

}  // namespace
}  // namespace vessora
