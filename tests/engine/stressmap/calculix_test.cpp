// A forward closure of our own against CalculiX (calculix-ccx): the same
// mesh as six-node axisymmetric elements (CAX6), loaded with ccx's own face
// pressures on the gas side and on the ring's bearing annulus, held the same
// way; its peak von Mises stress and where it lies.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "tests/fixtures/stress_case.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;

struct Node {
    double r = 0;
    double z = 0;
};

// An element side on the boundary: its element, its ccx face label, its ends
// with the material on the left of start to end.
struct Side {
    std::size_t element = 0;
    int face = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t m = 0;
};

std::vector<Side> boundary_sides(const std::vector<std::array<std::uint32_t, 6>>& elems) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    std::vector<Side> all;
    for (std::size_t e = 0; e < elems.size(); ++e) {
        const auto& el = elems[e];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = el[k];
            const std::uint32_t b = el[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
            all.push_back({e, k + 1, a, b, el[3 + k]});
        }
    }
    std::vector<Side> out;
    for (const Side& s : all)
        if (uses[{std::min(s.a, s.b), std::max(s.a, s.b)}] == 1) out.push_back(s);
    return out;
}

// The von Mises stress at each node from ccx's result file, by node number.
std::map<std::uint32_t, double> frd_von_mises(const std::string& text) {
    std::map<std::uint32_t, double> out;
    std::size_t at = text.find(" -4  STRESS");
    if (at == std::string::npos) return out;
    std::size_t line_start = text.find('\n', at) + 1;
    while (line_start < text.size()) {
        const std::size_t end = text.find('\n', line_start);
        const std::string line = text.substr(line_start, end - line_start);
        line_start = end == std::string::npos ? text.size() : end + 1;
        if (line.starts_with(" -3")) break;
        if (!line.starts_with(" -1")) continue;
        const auto node = static_cast<std::uint32_t>(std::stoul(line.substr(3, 10)));
        double s[6];
        for (int k = 0; k < 6; ++k) s[k] = std::stod(line.substr(13 + 12 * k, 12));
        const double d = (s[0] - s[1]) * (s[0] - s[1]) + (s[1] - s[2]) * (s[1] - s[2]) + (s[2] - s[0]) * (s[2] - s[0]);
        out[node] = std::sqrt(d / 2 + 3 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    }
    return out;
}

class Calculix : public TempFolder {};

TEST_F(Calculix, ForwardClosureOnItsRing) {
    // A reference case's forward closure, held by a snap ring.
    const CaseAnalysis& a = parts_fixture::kept_template("loki-54:54/2000");
    ASSERT_TRUE(a.forward.layout.groove);
    ASSERT_TRUE(a.forward.ring);
    auto ours = closure_model(a, CaseEnd::forward, closure_part(a, CaseEnd::forward, false), 1);
    ASSERT_TRUE(ours) << ours.error();
    const StressField& f = ours->field;

    std::vector<Node> nodes;
    for (const auto& n : f.nodes) nodes.push_back({n[0], n[1]});
    const ClosureGeometry& geo = a.forward.layout;
    const double R = geo.plug_d / 2;
    const double L = geo.length;
    const double tol = 1e-6 * std::fmax(L, R);  // the nodes went through 32-bit floats
    double seal = -1e9;
    for (const auto& s : geo.seals) seal = std::fmax(seal, s[0]);
    const double z_s = seal - geo.face;
    const double Rb = (a.design.tube.od - 2 * a.design.tube.wall) / 2;
    const double depth = a.forward.ring->groove_d / 2 - Rb;
    const double w1 = geo.washer ? (*geo.washer)[0] : 0;
    const double w3 = geo.washer ? (*geo.washer)[2] : 0;
    const double r1 = std::fmax(Rb - depth - w1, w3 / 2);
    const double p = a.meop;

    // Gas side: every side inboard of the innermost seal and off the axis.
    // Ring: the sides of the outer face within the bearing annulus. Its
    // pressure balances the gas's axial force (per radian, ∫ r ds along
    // each straight side).
    std::string loads;
    double gas_axial = 0;
    double ring_area = 0;
    std::vector<Side> ring;
    for (const Side& s : boundary_sides(f.elems)) {
        const Node& A = nodes[s.a];
        const Node& B = nodes[s.b];
        const Node& M = nodes[s.m];
        auto gas = [&](const Node& n) { return n.z >= z_s && std::fabs(n.r) >= tol; };
        auto bears = [&](const Node& n) { return std::fabs(n.z) < tol && r1 - tol <= n.r && n.r <= R + tol; };
        const double r_mean = (A.r + B.r) / 2;
        if (gas(A) && gas(B) && gas(M)) {
            loads += fmt::format("{}, P{}, {}\n", s.element + 1, s.face, p);
            gas_axial += p * (B.r - A.r) * r_mean;  // traction p n, n_z = Δr / ℓ
        } else if (bears(A) && bears(B) && bears(M)) {
            ring.push_back(s);
            ring_area += std::hypot(B.r - A.r, B.z - A.z) * r_mean;
        }
    }
    ASSERT_FALSE(ring.empty());
    const double q = -gas_axial / ring_area;
    for (const Side& s : ring) loads += fmt::format("{}, P{}, {}\n", s.element + 1, s.face, q);

    // Held on the axis radially, and axially at the node nearest the mean.
    Node mean;
    for (const Node& n : nodes) {
        mean.r += n.r / static_cast<double>(nodes.size());
        mean.z += n.z / static_cast<double>(nodes.size());
    }
    std::size_t held = 0;
    std::string boundary;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::hypot(nodes[i].r - mean.r, nodes[i].z - mean.z) < std::hypot(nodes[held].r - mean.r, nodes[held].z - mean.z))
            held = i;
        if (std::fabs(nodes[i].r) < tol) boundary += fmt::format("{}, 1, 1\n", i + 1);
    }
    boundary += fmt::format("{}, 2, 2\n", held + 1);

    const Material& material = *material_by_key(a.design.forward.material);
    const StrengthEntry entry = strength_entry("fwd", material, a.temps.forward, a.design.factors.exposure_h);
    std::string inp = "*NODE\n";
    for (std::size_t i = 0; i < nodes.size(); ++i) inp += fmt::format("{}, {}, {}\n", i + 1, nodes[i].r, nodes[i].z);
    inp += "*ELEMENT, TYPE=CAX6, ELSET=Eall\n";
    for (std::size_t e = 0; e < f.elems.size(); ++e) {
        const auto& el = f.elems[e];
        inp += fmt::format("{}, {}, {}, {}, {}, {}, {}\n", e + 1, el[0] + 1, el[1] + 1, el[2] + 1, el[3] + 1, el[4] + 1,
                           el[5] + 1);
    }
    inp += fmt::format("*MATERIAL, NAME=M\n*ELASTIC\n{}, {}\n", entry.E_hot, material.nu > 0 ? material.nu : 0.3);
    inp += "*SOLID SECTION, ELSET=Eall, MATERIAL=M\n*BOUNDARY\n" + boundary;
    inp += "*STEP\n*STATIC\n*DLOAD\n" + loads + "*EL FILE\nS\n*END STEP\n";
    // ccx leaves its side files (spooles.out, the .sta and .cvg) in its
    // working folder: run it in this test's own.
    put(dir_ / "closure.inp", inp);
    const auto run = tools::run_tool("ccx", {"-i", "closure"}, dir_.string());
    ASSERT_EQ(run.status, 0) << run.out;
    const auto ccx = frd_von_mises(get(dir_ / "closure.frd"));
    ASSERT_EQ(ccx.size(), nodes.size());

    std::uint32_t peak = 1;
    for (const auto& [node, s] : ccx)
        if (s > ccx.at(peak)) peak = node;
    const Node& at = nodes[peak - 1];
    // Within 2 %, and within one corner radius of our peak (the same corner).
    const double rho = a.design.corners.inside.value_or(0.000254);
    EXPECT_NEAR(ccx.at(peak) / ours->hot_spot.s, 1, 0.02);
    EXPECT_LT(std::hypot(at.r - ours->hot_spot.at[0], at.z - ours->hot_spot.at[1]), rho);
}

}  // namespace
}  // namespace vessora
