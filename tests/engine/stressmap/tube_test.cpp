#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/fem/model.hpp"
#include "engine/materials.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "tests/fixtures/stress_case.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;

StrengthEntry tube_entry(const CaseAnalysis& a) {
    return strength_entry("tube", *material_by_key("6061-T6"), a.temps.tube, a.design.factors.exposure_h);
}

// Relative errors of σθ and σz at the bore, mid-length, against Lamé's thick
// cylinder with closed ends.
std::array<double, 2> lame_errors(const CaseAnalysis& a, double mesh_factor) {
    auto r = tube_model(a, tube_entry(a), mesh_factor);
    if (!r) {
        ADD_FAILURE() << r.error();
        return {1, 1};
    }
    // The returned model solved again.
    auto solved = fem::solve_fe_model(r->model);
    if (!solved) {
        ADD_FAILURE() << solved.error();
        return {1, 1};
    }
    const double ro = a.design.tube.od / 2;
    const double ri = ro - a.design.tube.wall;
    const double L = a.design.tube.length;
    const fem::NodeStress& s = solved->stresses[stressmap::nearest_node(r->model.mesh.nodes, {ri, L / 2})];
    const double p = a.meop;
    const double hoop = p * (ro * ro + ri * ri) / (ro * ro - ri * ri);
    const double axial = p * ri * ri / (ro * ro - ri * ri);
    return {std::fabs(s.shoop / hoop - 1), std::fabs(s.sy / axial - 1)};
}

TEST(TubeModel, PlainTubeAgainstLame) {
    const CaseAnalysis a = plain_tube();
    const auto coarse = lame_errors(a, 1);
    EXPECT_LT(coarse[0], 0.01);
    EXPECT_LT(coarse[1], 0.01);
    const auto fine = lame_errors(a, 2);
    EXPECT_LT(fine[0], coarse[0]);
    EXPECT_LT(fine[1], coarse[1]);
}

TEST(TubeModel, HoopProfileAndPlainEnds) {
    CaseAnalysis a = plain_tube();
    a.design.corners.groove = 0.0;
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();
    // Away from the ends the wall carries Lamé's hoop force, p ri along each
    // unit of length, over a long stretch and a short one whose ends fall
    // between the nodes.
    const double ri = a.design.tube.od / 2 - a.design.tube.wall;
    const double L = a.design.tube.length;
    auto solved = fem::solve_fe_model(r->model);
    ASSERT_TRUE(solved) << solved.error();
    for (const auto& [lo, hi] : {std::pair{0.25 * L, 0.75 * L}, std::pair{0.3 * L, 0.3137 * L}}) {
        SCOPED_TRACE(lo);
        const double force = stressmap::hoop_force(r->model, solved->displacements, stressmap::axial_band(lo, hi));
        EXPECT_NEAR(force / (a.meop * ri * (hi - lo)), 1, 2.5e-3);
    }
    // Bonded ends: no strip takes a side load.
    EXPECT_EQ(r->side_loads, (std::array<double, 2>{0, 0}));
    ASSERT_EQ(r->hot_spots.size(), 2u);
    EXPECT_EQ(r->hot_spots[0].label, "Forward end of the tube");
    EXPECT_EQ(r->hot_spots[1].label, "Aft end of the tube");
    EXPECT_EQ(r->hot_spots[0].field, "tube");
    EXPECT_LT(r->hot_spots[0].at[1], a.design.tube.length / 2);
    EXPECT_EQ(r->s.size(), r->model.mesh.nodes.size());
    // Bonded ends: neither hole model has anything to do.
    ASSERT_EQ(r->holes.size(), 2u);
    EXPECT_EQ(r->holes[0].end, CaseEnd::forward);
    EXPECT_TRUE(std::holds_alternative<HoleNotModelled>(r->holes[0].outcome));
    EXPECT_EQ(r->holes[1].end, CaseEnd::aft);
}

TEST(TubeModel, ThreadReliefAndRingGrooveCorners) {
    // A forward closure threaded in (a relief to the major diameter), an aft
    // closure on a snap ring in a groove.
    CaseAnalysis a = plain_tube();
    const double ri = a.design.tube.od / 2 - a.design.tube.wall;
    a.design.forward.retention = Thread{};
    ThreadLayout th;
    th.pitch = inch / 16;
    th.major_d = 2 * ri + 0.08 * inch;
    th.engagement = 0.75 * inch;
    a.forward.thread = th;
    a.design.aft.retention = SnapRing{};
    a.aft.layout.groove = std::array<double, 2>{0.3 * inch, 0.07 * inch};
    RetainingRing ring;
    ring.groove_d = 2 * ri + 0.12 * inch;
    a.aft.ring = ring;
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->hot_spots.size(), 2u);
    EXPECT_EQ(r->hot_spots[0].label, "Forward thread relief corner");
    EXPECT_EQ(r->hot_spots[0].note,
              "The thread is modelled as a smooth relief to its major diameter: its roots add their own "
              "concentration (about 2.5–4 × for UN threads) on top.");
    EXPECT_EQ(r->hot_spots[1].label, "Aft ring groove root");
    EXPECT_EQ(r->hot_spots[1].note, "");

    // A groove whose layout has no ring is neither drawn nor loaded; with
    // nothing else holding that end it takes no thrust and still solves.
    a.aft.ring.reset();
    r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->hot_spots[1].label, "Aft end of the tube");
}

TEST(TubeModel, ClippedGrooveRootsSeededAtTheirDrawnRadius) {
    // An aft ring groove 0.04 in deep and 0.02 in wide whose roots are asked
    // to round at 0.075 in: each is clipped to 45 % of 0.02 in and seeded at
    // a fifteenth of that, so its arc carries about twenty element edges (at
    // the asked radius's fifteenth it would carry three).
    CaseAnalysis a = plain_tube();
    const double ri = a.design.tube.od / 2 - a.design.tube.wall;
    const double ro = a.design.tube.od / 2;
    const double L = a.design.tube.length;
    const double g = ri + 0.04 * inch;
    const double flank = 0.3 * inch;
    const double w = 0.02 * inch;
    a.design.corners.groove = 0.075 * inch;
    a.design.aft.retention = SnapRing{};
    a.aft.layout.groove = std::array<double, 2>{flank, w};
    a.aft.ring = RetainingRing{};
    a.aft.ring->groove_d = 2 * g;
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();

    const std::vector<fem::Point> outline{{ri, 0},         {ro, 0},         {ro, L},             {ri, L},
                                          {ri, L - flank}, {g, L - flank},  {g, L - flank - w}, {ri, L - flank - w}};
    const auto rounded = stressmap::round_inside_corners(outline, std::vector<double>(outline.size(), 0.075 * inch),
                                                         stressmap::kCornerArcSegments);
    ASSERT_EQ(rounded.corners.size(), 2u);
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    for (const auto& e : r->model.mesh.boundary_edges) edges.push_back({e[0], e[2]});
    for (const auto& corner : rounded.corners) {
        EXPECT_NEAR(corner.drawn, 0.45 * w, 1e-12);
        const std::size_t along = edges_along(r->model.mesh.nodes, edges, corner.arc, 1e-12);
        EXPECT_GE(along, 16u);
        EXPECT_LE(along, 30u);
    }
    EXPECT_EQ(r->hot_spots[1].label, "Aft ring groove root");
}

// A ring bears on its groove's outboard flank up half-way round the root's
// rounding as drawn. Rounded at the largest radius validation takes, the
// root of a 0.04 in groove is clipped to 45 % of its width: the flank still
// carries the whole thrust, where half the radius asked would reach past
// the groove's depth. A groove at the tube's very end has no flank.
TEST(TubeModel, RingBearsOnItsFlankAtAnyRootRadius) {
    CaseAnalysis a = plain_tube();
    const double ri = a.design.tube.od / 2 - a.design.tube.wall;
    const double L = a.design.tube.length;
    const double flank = 0.3 * inch;
    a.design.aft.retention = SnapRing{};
    a.aft.layout.groove = std::array<double, 2>{flank, 0.07 * inch};
    a.aft.ring = RetainingRing{};
    a.aft.ring->groove_d = 2 * (ri + 0.04 * inch);
    const double bore_d = tube_bore_limits(a.design.tube).hi;
    const double thrust = a.meop * (std::numbers::pi / 4) * bore_d * bore_d / (2 * std::numbers::pi);
    for (const double rho : {2.54e-5, 0.00254}) {
        SCOPED_TRACE(rho);
        a.design.corners.groove = rho;
        auto r = tube_model(a, tube_entry(a), 1);
        ASSERT_TRUE(r) << r.error();
        double on_flank = 0;
        for (std::size_t i = 0; i < r->model.mesh.nodes.size(); ++i) {
            if (std::fabs(r->model.mesh.nodes[i].y - (L - flank)) < 1e-9) on_flank += r->model.loads[i][1];
        }
        EXPECT_NEAR(on_flank / thrust, 1, 1e-6);
    }
    // The lip and the least it needs, each with the decimals that tell them apart.
    const std::array<std::array<std::string_view, 2>, 3> figures{{{"0.0000 in (0.000 mm)", "0.0010 in (0.025 mm)"},
                                                                  {"0.0009 in (0.023 mm)", "0.0010 in (0.025 mm)"},
                                                                  {"0.00098 in (0.0250 mm)", "0.00100 in (0.0254 mm)"}}};
    const std::array<double, 3> lips{0.0, 0.0009 * inch, 2.5e-5};
    for (std::size_t k = 0; k < lips.size(); ++k) {
        a.aft.layout.groove = std::array<double, 2>{lips[k], 0.07 * inch};
        const auto r = tube_model(a, tube_entry(a), 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("The aft closure's snap-ring groove is {} from the tube end, too close to leave "
                                         "the stress map a wall for the ring to bear on: move it at least {} from the "
                                         "end (Closures → Edge to tube end).",
                                         figures[k][0], figures[k][1]));
    }
    a.aft.layout.groove = std::array<double, 2>{0.001 * inch, 0.07 * inch};
    EXPECT_TRUE(tube_model(a, tube_entry(a), 1));
}

TEST(TubeModel, ALoadNeedsASurfaceUnlessItIsZero) {
    // Bond bands that start past the tube's far end find no bore to act on.
    CaseAnalysis a = plain_tube();
    a.forward.layout.face = 20 * inch;
    a.aft.layout.face = 20 * inch;
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "A load found no surface to act on.");
    a.meop = 0;
    r = tube_model(a, tube_entry(a), 1);
    EXPECT_TRUE(r) << r.error();
}

TEST(TubeModel, BorePressedUpToEachSealPlaneExactly) {
    // The innermost seals at 1.1037 in from the forward end and 0.9513 in
    // from the aft end, where no node lies: the bore edges across each
    // plane are pressed on their inboard part alone, so the radial push is
    // p ri (za − zf) per radian to round-off.
    CaseAnalysis a = plain_tube();
    a.forward.layout.seals = {{0.7311 * inch, 0.1 * inch, 3.6 * inch}, {1.1037 * inch, 0.1 * inch, 3.6 * inch}};
    a.aft.layout.seals = {{0.9513 * inch, 0.1 * inch, 3.6 * inch}};
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();
    const double ri = a.design.tube.od / 2 - a.design.tube.wall;
    const double zf = 1.1037 * inch;
    const double za = a.design.tube.length - 0.9513 * inch;
    const auto& nodes = r->model.mesh.nodes;
    for (double plane : {zf, za}) {
        SCOPED_TRACE(plane);
        bool crossed = false;
        for (const auto& e : r->model.mesh.boundary_edges) {
            const fem::Point& p0 = nodes[e[0]];
            const fem::Point& p1 = nodes[e[2]];
            if (std::fabs(p0.x - ri) < 1e-12 && std::fabs(p1.x - ri) < 1e-12 &&
                std::fmin(p0.y, p1.y) < plane - 1e-6 && std::fmax(p0.y, p1.y) > plane + 1e-6)
                crossed = true;
        }
        EXPECT_TRUE(crossed);
    }
    double radial = 0;
    for (const auto& load : r->model.loads) radial += load[0];
    EXPECT_NEAR(radial / (a.meop * ri * (za - zf)), 1, 1e-12);
}

TEST(TubeModel, ScrewsWithoutRowsTakeNoThrust) {
    CaseAnalysis a = screwed_tube(8, 0.257 * inch, {});
    auto r = tube_model(a, tube_entry(a), 1);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(std::holds_alternative<HoleNotModelled>(r->holes[0].outcome));
}

TEST(Workers, BothJoinedAndAFaultMarksItsOwnResult) {
    std::atomic<int> ran = 0;
    auto [a, b, here] = stressmap::run_beside(
        [&] {
            ++ran;
            return std::string("first");
        },
        [&]() -> int {
            ++ran;
            throw std::bad_alloc();
        },
        [&] { return std::this_thread::get_id(); });
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(here, std::this_thread::get_id());
    EXPECT_FALSE(a.abnormal);
    EXPECT_EQ(a.value, "first");
    EXPECT_TRUE(b.abnormal);
    EXPECT_FALSE(b.value);
}

}  // namespace
}  // namespace vessora
