// Meshing and solving a thick cylinder under internal pressure (a body of
// revolution 50 mm to 100 mm in radius) at about 2,000 nodes (100 mm long,
// 4 mm elements) and about 20,000 nodes (150 mm long, 2 mm elements).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/fem/mesh.hpp"
#include "engine/fem/model.hpp"

namespace {

using namespace vessora::fem;

constexpr double bore = 0.05;
constexpr double outside = 0.1;

// Section length and element size for the node count wanted (the argument).
struct Case {
    double length;
    double h;
};
Case case_for(const benchmark::State& state) { return state.range(0) == 2000 ? Case{0.1, 0.004} : Case{0.15, 0.002}; }

std::vector<Point> section(const Case& c) { return {{bore, 0}, {outside, 0}, {outside, c.length}, {bore, c.length}}; }

FeModel cylinder_model(const Mesh& mesh, double length) {
    FeModel m = new_fe_model(mesh, ModelKind::Revolution, 0, 200e9, 0.3);
    for (std::size_t v = 0; v < mesh.nodes.size(); ++v)
        if (mesh.nodes[v].y == 0 || mesh.nodes[v].y == length) m.fixed[v][1] = true;
    // 20 MPa on the bore, as consistent nodal forces per radian.
    for (const auto& be : mesh.boundary_edges) {
        const Point& a = mesh.nodes[be[0]];
        const Point& b = mesh.nodes[be[2]];
        if (a.x != bore || b.x != bore) continue;
        const double f = 20e6 * bore * (a.y > b.y ? a.y - b.y : b.y - a.y);
        m.loads[be[0]][0] += f / 6;
        m.loads[be[1]][0] += f * 2 / 3;
        m.loads[be[2]][0] += f / 6;
    }
    return m;
}

// Meshing alone, or meshing and solving, in each iteration.
void mesh_and_maybe_solve(benchmark::State& state, bool solve) {
    const Case c = case_for(state);
    const SizeField size{{}, c.h, 0.25};
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto mesh = mesh_region(section(c), size);
        if (!mesh) {
            state.SkipWithError(mesh.error().c_str());
            return;
        }
        nodes = mesh->nodes.size();
        if (solve) {
            auto solution = solve_fe_model(cylinder_model(*mesh, c.length));
            if (!solution) {
                state.SkipWithError(solution.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(solution);
        }
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_MeshThickCylinder(benchmark::State& state) { mesh_and_maybe_solve(state, false); }

void BM_SolveThickCylinder(benchmark::State& state) {
    const Case c = case_for(state);
    const auto mesh = mesh_region(section(c), {{}, c.h, 0.25});
    if (!mesh) {
        state.SkipWithError(mesh.error().c_str());
        return;
    }
    const FeModel model = cylinder_model(*mesh, c.length);
    for (auto _ : state) {
        auto solution = solve_fe_model(model);
        if (!solution) {
            state.SkipWithError(solution.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(solution);
    }
    state.counters["nodes"] = static_cast<double>(mesh->nodes.size());
}

void BM_MeshAndSolveThickCylinder(benchmark::State& state) { mesh_and_maybe_solve(state, true); }

BENCHMARK(BM_MeshThickCylinder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveThickCylinder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshAndSolveThickCylinder)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
