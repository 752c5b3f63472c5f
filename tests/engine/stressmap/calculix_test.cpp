// Closures of our own against CalculiX (calculix-ccx): the same mesh as
// six-node axisymmetric elements (CAX6), held the same way, the gas side's
// pressures built here from the layout and the section's outline (ccx's own
// face pressures, not our edge tests); the peak von Mises stress and where
// it lies. And a hole strip as the map builds it, in plane stress (CPS6).
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "tests/fixtures/calculix.hpp"
#include "tests/fixtures/refined_map.hpp"
#include "tests/fixtures/stress_case.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/wetted_side.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;

using calculix::num;

// A pressure on one boundary edge of the mesh.
struct EdgePressure {
    std::size_t edge = 0;
    double p = 0;
};

// The von Mises stress at each node from ccx's result file, by node number.
std::map<std::uint32_t, double> frd_von_mises(const std::string& text) {
    std::map<std::uint32_t, double> out;
    for (const auto& [node, s] : calculix::frd_stresses(text)) {
        const double d = (s[0] - s[1]) * (s[0] - s[1]) + (s[1] - s[2]) * (s[1] - s[2]) + (s[2] - s[0]) * (s[2] - s[0]);
        out[node] = std::sqrt(d / 2 + 3 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    }
    return out;
}

// The axial force (per radian) of a pressure on a straight edge: p Δr r̄.
double axial_push(const fem::Mesh& mesh, const EdgePressure& e) {
    const fem::Point& a = mesh.nodes[mesh.boundary_edges[e.edge][0]];
    const fem::Point& b = mesh.nodes[mesh.boundary_edges[e.edge][2]];
    return e.p * (b.x - a.x) * (a.x + b.x) / 2;
}

// The gas side's loads from the layout and the outline: the MEOP where the
// chamber's gas stands and a carried nozzle's thrust spread evenly over its
// seat, as pressures on edges; along a one-piece nozzle's bore the
// isentropic pressure, which falls steeply near the throat, as the nodal
// forces (per radian) of three-point Gauss on each edge's chord.
struct GasLoads {
    std::vector<EdgePressure> pressures;
    std::vector<std::array<double, 2>> forces;
};
GasLoads gas_loads(const CaseAnalysis& a, CaseEnd end, const MadePart& part, const fem::Mesh& mesh) {
    const bool aft = end == CaseEnd::aft;
    const ClosureGeometry& g = (aft ? a.aft : a.forward).layout;
    const double tol = 1e-9 * std::fmax(g.length, g.plug_d / 2);
    const double rho = a.design.corners.inside.value_or(0.000254);
    const auto side = wetted_side(a, end, stressmap::closure_outline(part, rho).points);
    const auto wets = wetting_stretch(mesh, side, tol);

    const double gamma = a.design.loads.gamma;
    const double r_t = a.design.nozzle.throat_d / 2;
    double z_t = 0;
    double least = INFINITY;
    for (const auto& q : g.contour)
        if (q[0] < least) {
            least = q[0];
            z_t = q[1];
        }
    auto flow_pressure = [&](double z) {
        const double ratio = std::fmax(contour_radius(g.contour, z), r_t) / r_t;
        return isentropic_pressure(a.meop, nozzle_mach(std::fmax(ratio * ratio, 1.0), gamma, z < z_t), gamma);
    };
    GasLoads out;
    out.forces.assign(mesh.nodes.size(), {0, 0});
    for (std::size_t k = 0; k < mesh.boundary_edges.size(); ++k) {
        if (!wets[k]) continue;
        const EdgeWetting& w = *wets[k];
        const bool nozzle = side[w.stretch].nozzle;
        if (!nozzle && w.from == 0 && w.to == 1) {
            out.pressures.push_back({k, a.meop});
            continue;
        }
        // A part of the chord (an edge across a seal's plane), or the
        // nozzle's falling pressure: nodal forces of three-point Gauss on
        // the wetted part of the chord, the pressure's normal (−Δz, Δr) / ℓ
        // times the weight's ℓ.
        const auto& e = mesh.boundary_edges[k];
        const fem::Point& p0 = mesh.nodes[e[0]];
        const fem::Point& p1 = mesh.nodes[e[2]];
        const double dr = p1.x - p0.x, dz = p1.y - p0.y;
        const double gauss[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
        const double weight[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
        for (int i = 0; i < 3; ++i) {
            const double xi = w.from + (w.to - w.from) * gauss[i];
            const double r = p0.x + xi * dr;
            const double z = p0.y + xi * dz;
            const double q = (nozzle ? flow_pressure(z) : a.meop) * weight[i] * (w.to - w.from) * r;
            const double shape[3] = {(1 - xi) * (1 - 2 * xi), 4 * xi * (1 - xi), xi * (2 * xi - 1)};
            for (int j = 0; j < 3; ++j) {
                out.forces[e[j]][0] += shape[j] * q * -dz;
                out.forces[e[j]][1] += shape[j] * q * dr;
            }
        }
    }
    if (aft && g.nozzle_bore) {
        const double r_nb = *g.nozzle_bore / 2;
        const double r_lip = g.lip_hole.value_or(0) / 2;
        auto on_seat = [&](std::uint64_t v) {
            const fem::Point& q = mesh.nodes[v];
            return std::fabs(q.y - g.plate) < tol && r_lip - tol <= q.x && q.x <= r_nb - rho / 2;
        };
        std::vector<std::size_t> seat;
        double area = 0;
        for (std::size_t k = 0; k < mesh.boundary_edges.size(); ++k) {
            const auto& e = mesh.boundary_edges[k];
            if (!(on_seat(e[0]) && on_seat(e[1]) && on_seat(e[2]))) continue;
            seat.push_back(k);
            area += std::fabs(mesh.nodes[e[2]].x - mesh.nodes[e[0]].x) * (mesh.nodes[e[0]].x + mesh.nodes[e[2]].x) / 2;
        }
        EXPECT_GT(area, 0);
        for (std::size_t k : seat) out.pressures.push_back({k, a.meop * r_nb * r_nb / 2 / area});
    }
    return out;
}

struct CcxCase {
    const char* name;
    const char* id;  // a preset or reference design
    CaseEnd end;
    const char* peak_label;  // what our peak's label ends with
};
void PrintTo(const CcxCase& c, std::ostream* out) { *out << c.name; }

class Calculix : public TempFolder, public ::testing::WithParamInterface<CcxCase> {
protected:
    // Solves the section in ccx: pressures on boundary edges, nodal forces
    // per radian (ccx takes a body of revolution's nodal loads for its whole
    // circumference), held radially on the axis and axially at the node
    // nearest the mean of all nodes. The von Mises stress by node number.
    std::map<std::uint32_t, double> solve(const fem::FeModel& m, const std::vector<EdgePressure>& pressures,
                                          const std::vector<std::array<double, 2>>& forces) {
        const auto& nodes = m.mesh.nodes;
        // ccx's face label (P1 to P3) of each element side, corners in order.
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> faces;
        for (std::size_t e = 0; e < m.mesh.elements.size(); ++e)
            for (int k = 0; k < 3; ++k)
                faces[{m.mesh.elements[e][k], m.mesh.elements[e][(k + 1) % 3]}] = fmt::format("{}, P{}", e + 1, k + 1);

        const double tol = 1e-9 * std::fmax(bounding_box(nodes).max_x, bounding_box(nodes).max_y);
        fem::Point mean{0, 0};
        for (const fem::Point& q : nodes) {
            mean.x += q.x / static_cast<double>(nodes.size());
            mean.y += q.y / static_cast<double>(nodes.size());
        }
        std::size_t held = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (std::hypot(nodes[i].x - mean.x, nodes[i].y - mean.y) < std::hypot(nodes[held].x - mean.x, nodes[held].y - mean.y))
                held = i;
        std::string inp = calculix::section_cards(m, 0) + "*BOUNDARY\n";
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (std::fabs(nodes[i].x) < tol) inp += fmt::format("{}, 1, 1\n", i + 1);
        inp += fmt::format("{}, 2, 2\n*STEP\n*STATIC\n*DLOAD\n", held + 1);
        for (const EdgePressure& e : pressures) {
            const auto& be = m.mesh.boundary_edges[e.edge];
            inp += fmt::format("{}, {}\n", faces.at({be[0], be[2]}), num(e.p));
        }
        inp += "*CLOAD\n";
        for (std::size_t i = 0; i < forces.size(); ++i)
            for (int d = 0; d < 2; ++d)
                if (forces[i][d] != 0)
                    inp += fmt::format("{}, {}, {}\n", i + 1, d + 1, num(2 * std::numbers::pi * forces[i][d]));
        inp += "*EL FILE\nS\n*END STEP\n";
        // ccx leaves its side files (spooles.out, the .sta and .cvg) in its
        // working folder: run it in this test's own.
        put(dir_ / "closure.inp", inp);
        const auto run = tools::run_tool("ccx", {"-i", "closure"}, dir_.string());
        EXPECT_EQ(run.status, 0) << run.out;
        return frd_von_mises(get(dir_ / "closure.frd"));
    }
};

TEST_P(Calculix, SamePeakAtTheSamePlace) {
    const CcxCase& c = GetParam();
    const CaseAnalysis& a = parts_fixture::kept_template(c.id);
    const MadePart part = closure_part(a, c.end, false);
    auto ours = closure_model(a, c.end, part, 1);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_TRUE(ours->hot_spot.label.ends_with(c.peak_label)) << ours->hot_spot.label;

    auto section = stressmap::closure_section(a, c.end, part, 1);
    ASSERT_TRUE(section) << section.error();
    const fem::FeModel& m = section->model;
    const GasLoads gas = gas_loads(a, c.end, part, m.mesh);
    double push = 0;
    for (const EdgePressure& e : gas.pressures) push += axial_push(m.mesh, e);
    for (const auto& f : gas.forces) push += f[1];

    std::vector<EdgePressure> pressures = gas.pressures;
    std::vector<std::array<double, 2>> forces = gas.forces;
    const ClosureLayout& lay = c.end == CaseEnd::aft ? a.aft : a.forward;
    if (lay.layout.groove) {
        // The ring's reaction: the outer face presses evenly on the ring over
        // its bearing annulus, r1 ≤ r ≤ R. The mesh has no nodes at the
        // annulus's edges, so an edge across one carries the traction on its
        // part inside alone, as nodal forces (three-point Gauss on that part,
        // quadratic edge shapes): whole edges alone would load a narrower
        // annulus harder.
        const ClosureGeometry& g = lay.layout;
        const double R = g.plug_d / 2;
        const double tol = 1e-9 * std::fmax(g.length, R);
        const double Rb = (a.design.tube.od - 2 * a.design.tube.wall) / 2;
        const double depth = lay.ring->groove_d / 2 - Rb;
        const double w1 = g.washer ? (*g.washer)[0] : 0;
        const double w3 = g.washer ? (*g.washer)[2] : 0;
        const double r1 = std::fmax(Rb - depth - w1, w3 / 2);
        struct Stretch {
            std::size_t edge;
            double from, to;  // ξ along the edge, 0 at its first node
        };
        std::vector<Stretch> ring;
        double area = 0;  // ∫ r dr over the stretches
        for (std::size_t k = 0; k < m.mesh.boundary_edges.size(); ++k) {
            const auto& e = m.mesh.boundary_edges[k];
            const fem::Point& p0 = m.mesh.nodes[e[0]];
            const fem::Point& p1 = m.mesh.nodes[e[2]];
            if (!(std::fabs(p0.y) < tol && std::fabs(p1.y) < tol) || p0.x == p1.x) continue;
            const double lo = std::fmax(std::fmin(p0.x, p1.x), r1);
            const double hi = std::fmin(std::fmax(p0.x, p1.x), R);
            if (!(hi > lo)) continue;
            const double a0 = (lo - p0.x) / (p1.x - p0.x);
            const double a1 = (hi - p0.x) / (p1.x - p0.x);
            ring.push_back({k, std::fmin(a0, a1), std::fmax(a0, a1)});
            area += (hi * hi - lo * lo) / 2;
        }
        ASSERT_FALSE(ring.empty());
        const double traction = -push / area;
        constexpr double gx[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
        constexpr double gw[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
        for (const Stretch& st : ring) {
            const auto& e = m.mesh.boundary_edges[st.edge];
            const double x0 = m.mesh.nodes[e[0]].x;
            const double x1 = m.mesh.nodes[e[2]].x;
            const double span = (st.to - st.from) * std::fabs(x1 - x0);
            for (int q = 0; q < 3; ++q) {
                const double xi = st.from + gx[q] * (st.to - st.from);
                const double r = x0 + xi * (x1 - x0);
                const double shape[3] = {(1 - xi) * (1 - 2 * xi), 4 * xi * (1 - xi), xi * (2 * xi - 1)};
                for (int j = 0; j < 3; ++j) forces[e[j]][1] += traction * shape[j] * r * span * gw[q];
            }
        }
    } else {
        // Screws: our own reaction's spread over the rows' bands (the nodal
        // loads it adds to the section), scaled to balance the push above.
        fem::FeModel held = m;
        ASSERT_TRUE(stressmap::add_closure_gas_loads(held, a, c.end));
        const auto before = held.loads;
        ASSERT_TRUE(stressmap::add_closure_reaction(held, a, c.end));
        double reaction = 0;
        for (std::size_t i = 0; i < held.loads.size(); ++i) reaction += held.loads[i][1] - before[i][1];
        const double scale = -push / reaction;
        for (std::size_t i = 0; i < held.loads.size(); ++i)
            for (int d = 0; d < 2; ++d) forces[i][d] += (held.loads[i][d] - before[i][d]) * scale;
    }

    const auto ccx = solve(m, pressures, forces);
    ASSERT_EQ(ccx.size(), m.mesh.nodes.size());
    std::uint32_t peak = 1;
    for (const auto& [node, s] : ccx)
        if (s > ccx.at(peak)) peak = node;
    const fem::Point& at = m.mesh.nodes[peak - 1];
    // Within 2 %, and within one corner radius of our peak (the same corner).
    const double rho = a.design.corners.inside.value_or(0.000254);
    EXPECT_NEAR(ccx.at(peak) / ours->hot_spot.s, 1, 0.02);
    EXPECT_LT(std::hypot(at.x - ours->hot_spot.at[0], at.y - ours->hot_spot.at[1]), rho)
        << "ccx's peak at (" << at.x << ", " << at.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Closures, Calculix,
                         ::testing::Values(CcxCase{"RingHeldForward", "loki-54:54/2000", CaseEnd::forward, ""},
                                           CcxCase{"Forward29mm", "29mm", CaseEnd::forward, ", O-ring groove root"},
                                           CcxCase{"OnePieceNozzle29mm", "29mm", CaseEnd::aft, ", inside corner"},
                                           CcxCase{"Forward75mm", "75mm", CaseEnd::forward, ", O-ring groove root"},
                                           CcxCase{"NozzleCarrier75mm", "75mm", CaseEnd::aft, ", O-ring groove root"}),
                         [](const ::testing::TestParamInfo<CcxCase>& info) { return std::string(info.param.name); });

class CalculixStrip : public TempFolder {};

TEST_F(CalculixStrip, TwoRowsOfScrewsAsTheMapBuildsThem) {
    // The strip as the map solves it, side load and its tie group included,
    // in plane stress (CPS6): the same peak at the same node.
    auto a = stress_fixture::map_design(stress_fixture::kFortyScrews);
    ASSERT_TRUE(a) << a.error();
    const StrengthEntry tube =
        strength_entry("tube", *resolve_tube_material(a->design), a->temps.tube, a->design.factors.exposure_h);
    auto t = tube_model(*a, tube, 1);
    ASSERT_TRUE(t) << t.error();
    const auto* strip = std::get_if<HoleModelled>(&t->holes[0].outcome);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->model.ties.size(), 1u);
    EXPECT_EQ(strip->model.ties[0].force, t->side_loads[0]);
    const auto ccx = calculix::solve(strip->model, dir_);
    ASSERT_TRUE(ccx) << ccx.error();
    const std::vector<fem::NodeStress>& s = ccx->stresses;
    std::size_t peak = 0;
    for (std::size_t v = 0; v < s.size(); ++v)
        if (node_value(s[v], true) > node_value(s[peak], true)) peak = v;
    EXPECT_NEAR(node_value(s[peak], true) / strip->hot_spot.s, 1, 0.001);
    const fem::Point& at = strip->model.mesh.nodes[peak];
    EXPECT_EQ(at.x, strip->hot_spot.at[0]);
    EXPECT_EQ(at.y, strip->hot_spot.at[1]);
}

}  // namespace
}  // namespace vessora
