// Finite-element model: loads, ties, failures, patch tests and Lamé's thick cylinder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <expected>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/fem/mesh.hpp"
#include "engine/fem/model.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using testing::rectangle;

std::string not_held(std::uint64_t unknown) {
    return fmt::format("The model is not held (unknown {} has no stiffness).", unknown);
}

Mesh mesh_of(const std::vector<Point>& outline, double h) {
    auto mesh = mesh_region(outline, {{}, h, 0.25});
    EXPECT_TRUE(mesh.has_value()) << mesh.error();
    return mesh.value_or(Mesh{});
}

// A mesh of one straight element with the corners given.
Mesh single_element(Point a, Point b, Point c) {
    Mesh m;
    m.nodes = {a, b, c, {(a.x + b.x) / 2, (a.y + b.y) / 2}, {(b.x + c.x) / 2, (b.y + c.y) / 2},
               {(c.x + a.x) / 2, (c.y + a.y) / 2}};
    m.elements = {{0, 1, 2, 3, 4, 5}};
    m.boundary_edges = {{0, 3, 1}, {1, 4, 2}, {2, 5, 0}};
    m.corner_count = 3;
    return m;
}

// Consistent nodal forces of a uniform traction (tx, ty) on the straight
// boundary edges whose corners both lie on x = at (per unit thickness, or per
// radian at radius `at`).
void traction_on_line_x(FeModel& model, double at, double tx, double ty, double weight) {
    for (const auto& be : model.mesh.boundary_edges) {
        const Point& a = model.mesh.nodes[be[0]];
        const Point& b = model.mesh.nodes[be[2]];
        if (a.x != at || b.x != at) continue;
        const double l = std::fabs(b.y - a.y) * weight;
        for (const auto& [node, share] : {std::pair{be[0], 1.0 / 6}, std::pair{be[1], 2.0 / 3}, std::pair{be[2], 1.0 / 6}}) {
            model.loads[node][0] += tx * l * share;
            model.loads[node][1] += ty * l * share;
        }
    }
}

TEST(FeModel, NewModelStartsFreeAndUnloaded) {
    const Mesh mesh = single_element({0, 0}, {1, 0}, {0, 1});
    const FeModel model = new_fe_model(mesh, ModelKind::Revolution, 0.5, 1e9, 0.3);
    EXPECT_EQ(model.mesh, mesh);
    EXPECT_EQ(model.kind, ModelKind::Revolution);
    EXPECT_EQ(model.thickness, 0.5);
    EXPECT_EQ(model.fixed, (std::vector<std::array<bool, 2>>(6, {false, false})));
    EXPECT_EQ(model.loads, (std::vector<std::array<double, 2>>(6, {0.0, 0.0})));
    EXPECT_TRUE(model.ties.empty());
    EXPECT_EQ(model.modulus, 1e9);
    EXPECT_EQ(model.poisson, 0.3);
}

TEST(SolveFeModel, Failures) {
    const Mesh base = mesh_of(rectangle(0.05, 0, 0.1, 0.05), 0.01);
    // Held: axial displacement fixed along the bottom.
    auto held = [&] {
        FeModel m = new_fe_model(base, ModelKind::Revolution, 0, 200e9, 0.3);
        for (std::size_t v = 0; v < base.nodes.size(); ++v)
            if (base.nodes[v].y == 0) m.fixed[v][1] = true;
        return m;
    };
    auto free_count = [](const FeModel& m) {
        std::uint64_t n = 0;
        for (const auto& f : m.fixed) n += !f[0] + !f[1];
        return n;
    };
    ASSERT_TRUE(solve_fe_model(held()).has_value());

    struct Case {
        const char* what;
        FeModel model;
        std::string error;
    };
    std::vector<Case> cases;
    {
        FeModel m = held();
        for (auto& f : m.fixed) f = {true, true};
        cases.push_back({"every component fixed", m, "The model has no unknowns."});
    }
    {
        // A node in no element comes last in the order: its x is the second last unknown.
        Mesh mesh = base;
        mesh.nodes.push_back({0.2, 0.2});
        FeModel m = new_fe_model(mesh, ModelKind::Revolution, 0, 200e9, 0.3);
        for (std::size_t v = 0; v < base.nodes.size(); ++v)
            if (base.nodes[v].y == 0) m.fixed[v][1] = true;
        cases.push_back({"a node in no element", m, not_held(free_count(m) - 2)});
    }
    {
        FeModel m = held();
        std::uint64_t bottom = 0;
        while (base.nodes[bottom].y != 0) ++bottom;
        m.ties.push_back({{bottom}, 1, 5});
        cases.push_back({"a group whose members are all fixed", m, not_held(free_count(m))});
        FeModel e = held();
        e.ties.push_back({{}, 0, 0});
        cases.push_back({"an empty group", e, not_held(free_count(e))});
    }
    {
        FeModel m = held();
        auto& el = m.mesh.elements[m.mesh.elements.size() / 2];
        el = {el[0], el[2], el[1], el[5], el[4], el[3]};
        cases.push_back({"one element clockwise", m, "An element is inside out."});
    }
    {
        FeModel m = held();
        m.mesh.elements[0][4] = m.mesh.nodes.size();
        cases.push_back({"an element naming a missing node", m, "The model names a node that its mesh does not have."});
        FeModel t = held();
        t.ties.push_back({{0, 1}, 2, 0});
        cases.push_back({"a tie direction of 2", t, "A tie has a direction other than x or y."});
        FeModel l = held();
        l.loads.pop_back();
        cases.push_back({"a short load table", l, "The model's fixed or load table does not match its nodes."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FeModel before = c.model;
        const auto s = solve_fe_model(c.model);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(c.model, before);
    }
}

TEST(SolveFeModel, RefusesATooLargeFactorBeforeStoringIt) {
    // A grid of 70 × 70 squares (19,881 nodes) whose nodes are tied in pairs
    // picked at random across it: the ties join far parts of the mesh, and the
    // factor fills up far past the limit.
    const std::uint64_t squares = 70, side = 2 * squares + 1;
    Mesh mesh;
    for (std::uint64_t j = 0; j < side; ++j)
        for (std::uint64_t i = 0; i < side; ++i) mesh.nodes.push_back({double(i), double(j)});
    auto at = [&](std::uint64_t i, std::uint64_t j) { return j * side + i; };
    for (std::uint64_t j = 0; j < 2 * squares; j += 2)
        for (std::uint64_t i = 0; i < 2 * squares; i += 2) {
            mesh.elements.push_back(
                {at(i, j), at(i + 2, j), at(i + 2, j + 2), at(i + 1, j), at(i + 2, j + 1), at(i + 1, j + 1)});
            mesh.elements.push_back(
                {at(i, j), at(i + 2, j + 2), at(i, j + 2), at(i + 1, j + 1), at(i + 1, j + 2), at(i, j + 1)});
        }
    FeModel m = new_fe_model(mesh, ModelKind::Flat, 1, 1e9, 0.3);
    testing::TestRandom random{3};
    const std::uint64_t n = mesh.nodes.size();
    for (std::uint64_t v = 0; v < n / 2; ++v)
        m.ties.push_back({{v, static_cast<std::uint64_t>(random.next() * static_cast<double>(n))}, 0, 0});

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    const auto s = solve_fe_model(m);
    getrusage(RUSAGE_SELF, &usage);
    ASSERT_FALSE(s.has_value());
    std::smatch mb;
    ASSERT_TRUE(std::regex_match(s.error(), mb, std::regex("The stiffness matrix would need ([0-9]+) MB\\.")))
        << s.error();
    EXPECT_GT(std::stoul(mb[1]), 480u);
    // The analysis keeps a few copies of the pattern, never the factor.
    EXPECT_LT(usage.ru_maxrss - before, 100 * 1024);
}

TEST(SolveFeModel, OneGroupIsTheOnlyUnknown) {
    // Every radial component shares one unknown, every axial one is fixed: a
    // uniform radial displacement u0 resisted by hoop strain alone, so
    // F = (1 − ν) E / ((1 + ν)(1 − 2ν)) × u0 × ∫ dA / r with ∫ dA / r = L ln(b / a).
    const double a = 0.05, b = 0.08, len = 0.03, e = 200e9, nu = 0.3, force = 1e4;
    FeModel m = new_fe_model(mesh_of(rectangle(a, 0, b, len), 0.004), ModelKind::Revolution, 0, e, nu);
    Tie tie{{}, 0, force};
    for (std::uint64_t v = 0; v < m.mesh.nodes.size(); ++v) {
        m.fixed[v][1] = true;
        tie.nodes.push_back(v);
    }
    m.ties.push_back(tie);
    const auto s = solve_fe_model(m);
    ASSERT_TRUE(s.has_value()) << s.error();
    const double d33 = (1 - nu) * e / ((1 + nu) * (1 - 2 * nu));
    const double u0 = force / (d33 * len * std::log(b / a));
    for (const auto& u : s->displacements) {
        EXPECT_NEAR(u[0], u0, 1e-5 * u0);
        EXPECT_EQ(u[1], 0);
    }
}

TEST(EdgeLoads, TractionOnTheBoundary) {
    // Bottom face of a ring a ≤ r ≤ b: forces per radian grow with the radius,
    // sum to the total, and their moment about the axis is
    // total × (2/3)(b³ − a³)/(b² − a²).
    const double a = 0.04, b = 0.1, total = -2500;
    FeModel m = new_fe_model(mesh_of(rectangle(a, 0, b, 0.05), 0.01), ModelKind::Revolution, 0, 1e9, 0.3);
    ASSERT_TRUE(edge_loads(m, a, 0, 0, total).has_value());
    double sum = 0, moment = 0;
    for (std::size_t v = 0; v < m.loads.size(); ++v) {
        EXPECT_EQ(m.loads[v][0], 0);
        if (m.mesh.nodes[v].y != 0) {
            EXPECT_EQ(m.loads[v][1], 0);
        }
        sum += m.loads[v][1];
        moment += m.loads[v][1] * m.mesh.nodes[v].x;
    }
    EXPECT_NEAR(sum, total, 1e-12 * std::fabs(total));
    EXPECT_NEAR(moment, total * 2.0 / 3 * (b * b * b - a * a * a) / (b * b - a * a), 1e-12 * std::fabs(total));

    // Only the part beyond x_min: the outer half of the face.
    FeModel half = new_fe_model(m.mesh, ModelKind::Flat, 0.01, 1e9, 0.3);
    ASSERT_TRUE(edge_loads(half, 0.07, 0, 0, 10).has_value());
    double half_sum = 0;
    for (std::size_t v = 0; v < half.loads.size(); ++v) {
        half_sum += half.loads[v][1];
        if (half.mesh.nodes[v].x < 0.07 - 0.01) {
            EXPECT_EQ(half.loads[v][1], 0);
        }
    }
    EXPECT_NEAR(half_sum, 10, 1e-12);

    // An edge with only its last rule point in the region is loaded there only.
    FeModel one = new_fe_model(single_element({0, 0}, {1, 0}, {0, 1}), ModelKind::Flat, 0.1, 1e9, 0.3);
    ASSERT_TRUE(edge_loads(one, 0.8, 0, 0.01, 100).has_value());
    EXPECT_NEAR(one.loads[0][1], 100 * -0.08729833462074169, 1e-12);
    EXPECT_NEAR(one.loads[3][1], 100 * 0.39999999999999997, 1e-12);
    EXPECT_NEAR(one.loads[1][1], 100 * 0.6872983346207417, 1e-12);
    EXPECT_EQ(one.loads[2][1], 0);

    // No surface in reach: a sentence, and nothing added.
    FeModel none = m;
    const auto failed = edge_loads(none, 1.0, 0, 0, 10);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "A load found no surface to act on.");
    EXPECT_EQ(none.loads, m.loads);
}

TEST(SolveFeModel, FlatPatchTestGivesTheExactUniformStress) {
    // A plate pulled along x by σ on its right edge, held at x = 0 along x and
    // at one corner along y: σx = σ, σy = τ = 0 exactly, u = σ/E x,
    // v = −ν σ/E y.
    const double e = 70e9, nu = 0.33, t = 0.003, sigma = 25e6;
    FeModel m = new_fe_model(mesh_of(rectangle(0, 0, 1, 0.6), 0.08), ModelKind::Flat, t, e, nu);
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v) {
        if (m.mesh.nodes[v].x == 0) m.fixed[v][0] = true;
        if (m.mesh.nodes[v] == Point{0, 0}) m.fixed[v][1] = true;
    }
    traction_on_line_x(m, 1, sigma, 0, t);
    const auto s = solve_fe_model(m);
    ASSERT_TRUE(s.has_value()) << s.error();
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v) {
        SCOPED_TRACE(v);
        const NodeStress& st = s->stresses[v];
        EXPECT_NEAR(st.sx, sigma, 1e-7 * sigma);
        EXPECT_NEAR(st.sy, 0, 1e-7 * sigma);
        EXPECT_NEAR(st.sxy, 0, 1e-7 * sigma);
        EXPECT_EQ(st.shoop, 0);
        const Point& p = m.mesh.nodes[v];
        EXPECT_NEAR(s->displacements[v][0], sigma / e * p.x, 1e-7 * sigma / e);
        EXPECT_NEAR(s->displacements[v][1], -nu * sigma / e * p.y, 1e-7 * sigma / e);
    }
}

TEST(SolveFeModel, RevolutionPatchTestUnderAxialTension) {
    // A tube pulled along its axis through its bottom face and held along y at
    // its top: σz = σ everywhere, σr = σθ = τ = 0, u = −ν σ/E r.
    const double a = 0.03, b = 0.05, len = 0.04, e = 110e9, nu = 0.34, sigma = 40e6;
    FeModel m = new_fe_model(mesh_of(rectangle(a, 0, b, len), 0.005), ModelKind::Revolution, 0, e, nu);
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v)
        if (m.mesh.nodes[v].y == len) m.fixed[v][1] = true;
    ASSERT_TRUE(edge_loads(m, a, 0, 0, -sigma * (b * b - a * a) / 2).has_value());
    const auto s = solve_fe_model(m);
    ASSERT_TRUE(s.has_value()) << s.error();
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v) {
        SCOPED_TRACE(v);
        const NodeStress& st = s->stresses[v];
        EXPECT_NEAR(st.sy, sigma, 1e-7 * sigma);
        EXPECT_NEAR(st.sx, 0, 1e-7 * sigma);
        EXPECT_NEAR(st.shoop, 0, 1e-7 * sigma);
        EXPECT_NEAR(st.sxy, 0, 1e-7 * sigma);
        EXPECT_NEAR(s->displacements[v][0], -nu * sigma / e * m.mesh.nodes[v].x, 1e-7 * sigma / e);
    }
}

struct Lame {
    std::size_t nodes;
    double bore_radial;  // largest error at the bore over p
    double bore_hoop;    // largest relative error at the bore
    double bore_displacement;
    double wall_hoop;  // largest error through the wall over the bore's hoop stress
};

// A slice a ≤ r ≤ b of a long cylinder under internal pressure p, held
// axially on both faces (plane strain), against Lamé's solution
// σr = A − B/r², σθ = A + B/r², u = (1 + ν)/E ((1 − 2ν) A r + B/r).
Lame thick_cylinder(double h) {
    const double a = 0.05, b = 0.1, len = 0.05, p = 20e6, e = 200e9, nu = 0.3;
    FeModel m = new_fe_model(mesh_of(rectangle(a, 0, b, len), h), ModelKind::Revolution, 0, e, nu);
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v)
        if (m.mesh.nodes[v].y == 0 || m.mesh.nodes[v].y == len) m.fixed[v][1] = true;
    traction_on_line_x(m, a, p, 0, a);
    const auto s = solve_fe_model(m);
    EXPECT_TRUE(s.has_value()) << s.error();
    if (!s) return {0, 1, 1, 1, 1};
    const double big_a = p * a * a / (b * b - a * a);
    const double big_b = p * a * a * b * b / (b * b - a * a);
    const double bore_hoop = big_a + big_b / (a * a);
    const double u = (1 + nu) / e * ((1 - 2 * nu) * big_a * a + big_b / a);
    Lame out{m.mesh.nodes.size(), 0, 0, 0, 0};
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v) {
        const double r = m.mesh.nodes[v].x;
        out.wall_hoop = std::max(out.wall_hoop, std::fabs(s->stresses[v].shoop - (big_a + big_b / (r * r))) / bore_hoop);
        if (r != a) continue;
        out.bore_radial = std::max(out.bore_radial, std::fabs(s->stresses[v].sx + p) / p);
        out.bore_hoop = std::max(out.bore_hoop, std::fabs(s->stresses[v].shoop - bore_hoop) / bore_hoop);
        out.bore_displacement = std::max(out.bore_displacement, std::fabs(s->displacements[v][0] - u) / u);
    }
    return out;
}

TEST(SolveFeModel, ThickCylinderMatchesLame) {
    // 5, 10 and 20 elements across the wall.
    const std::vector<double> sizes{0.01, 0.005, 0.0025};
    std::vector<Lame> results;
    for (double h : sizes) results.push_back(thick_cylinder(h));
    // Within 1 % at the bore from 20 elements across the wall; the hoop
    // stress and the displacement already on the coarsest mesh.
    EXPECT_LT(results.back().bore_radial, 0.01);
    EXPECT_LT(results.back().wall_hoop, 0.01);
    for (const Lame& r : results) {
        SCOPED_TRACE(r.nodes);
        EXPECT_LT(r.bore_hoop, 0.01);
        EXPECT_LT(r.bore_displacement, 0.001);
    }
    // Halving the size cuts the stress errors by about four (quadratic elements).
    for (std::size_t i = 1; i < results.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_GT(results[i].nodes, results[i - 1].nodes);
        EXPECT_LT(results[i].bore_hoop, results[i - 1].bore_hoop / 2.5);
        EXPECT_LT(results[i].bore_radial, results[i - 1].bore_radial / 2.5);
        EXPECT_LT(results[i].wall_hoop, results[i - 1].wall_hoop / 2.5);
    }
}

TEST(SolveFeModel, SameSolutionOnEveryRunAndThread) {
    const double a = 0.05, b = 0.1, len = 0.05;
    FeModel m = new_fe_model(mesh_of(rectangle(a, 0, b, len), 0.006), ModelKind::Revolution, 0, 200e9, 0.3);
    for (std::size_t v = 0; v < m.mesh.nodes.size(); ++v)
        if (m.mesh.nodes[v].y == 0) m.fixed[v][1] = true;
    traction_on_line_x(m, a, 1e7, 0, a);
    const auto first = solve_fe_model(m);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(solve_fe_model(m), first);
    std::vector<std::expected<FeSolution, std::string>> results(3);
    {
        std::vector<std::jthread> threads;
        for (auto& r : results) threads.emplace_back([&] { r = solve_fe_model(m); });
    }
    for (const auto& r : results) EXPECT_EQ(r, first);
}

TEST(NodalPairs, EquationsDisplacementsAndAverages) {
    DofTable dofs{{0, 1}, {no_equation, no_equation}, {2, 2}, {no_equation, 3}, {4, no_equation}, {5, 6}};
    const ElementEquations all_fixed = element_equations({1, 1, 1, 1, 1, 1}, dofs);
    EXPECT_EQ(all_fixed.count, 0u);
    const ElementEquations some = element_equations({0, 1, 2, 3, 4, 5}, dofs);
    EXPECT_EQ(std::vector<std::uint64_t>(some.numbers.begin(), some.numbers.begin() + some.count),
              (std::vector<std::uint64_t>{0, 1, 2, 2, 3, 4, 5, 6}));

    const std::vector<double> solved{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(nodal_displacements(dofs, solved, 1, 5),
              (std::vector<std::array<double, 2>>{{0, 0}, {3, 3}, {0, 4}, {5, 0}}));

    const std::vector<std::array<double, 4>> sums{{49, 49, 49, 49}, {3, 3, 3, 3}, {0, 0, 0, 0}, {1, 2, 3, 4}};
    const std::vector<std::uint32_t> counts{49, 10, 0, 1};
    const auto avg = average_nodal_stresses(sums, counts, 0, 4);
    EXPECT_EQ(avg[0].sx, 0.9999999999999999);  // 49 × (1/49), not 1
    EXPECT_EQ(avg[1].sy, 3 * (1.0 / 10));       // one unit above the double nearest 0.3
    EXPECT_NE(avg[1].sy, 0.3);
    EXPECT_EQ(avg[2], (NodeStress{0, 0, 0, 0}));
    EXPECT_EQ(avg[3], (NodeStress{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vessora::fem
