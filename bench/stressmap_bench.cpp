// The stress map of every size preset: the whole map (its five models on
// their threads), then each model alone with its node count, the entries of
// its factor and of the old skyline profile (every direction free), the
// meshing of its section and the solve of its mesh on their own. The map's
// counter peak_rss_mb is the process's resident high-water mark: run one
// preset per process (--benchmark_filter=map/KEY) to read it per preset.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/fem/model.hpp"
#include "engine/fem/sparse.hpp"
#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "tests/fixtures/analysed_case.hpp"

namespace {

using namespace vessora;

CaseAnalysis analysed(const std::string& key) {
    return parts_fixture::analysed_template(key).value_or(CaseAnalysis{});
}

// The mesh of a field, back in doubles.
fem::Mesh mesh_of(const StressField& f) {
    fem::Mesh mesh;
    for (const auto& n : f.nodes) mesh.nodes.push_back({n[0], n[1]});
    for (const auto& e : f.elems) mesh.elements.push_back({e[0], e[1], e[2], e[3], e[4], e[5]});
    return mesh;
}

// Entries of the old skyline profile (reverse Cuthill–McKee order) and of the
// sparse factor, with two free directions per node.
std::array<double, 2> stored_entries(const fem::Mesh& mesh) {
    const auto system = fem::fe_system(fem::new_fe_model(mesh, fem::ModelKind::Revolution, 0, 70e9, 0.33));
    if (!system) return {0, 0};
    const fem::SparseMatrix& k = system->stiffness;
    double skyline = 0;
    std::vector<std::uint64_t> top(k.size);
    for (std::uint64_t j = 0; j < k.size; ++j) top[j] = j;
    for (std::uint64_t j = 0; j < k.size; ++j)
        for (std::uint64_t e = k.start[j]; e < k.start[j + 1]; ++e) top[k.rows[e]] = std::min(top[k.rows[e]], j);
    for (std::uint64_t j = 0; j < k.size; ++j) skyline += static_cast<double>(j - top[j] + 1);
    const auto analysis = fem::sparse_analysis(k);
    return {skyline, analysis ? static_cast<double>(analysis->value_start.back()) : 0};
}

// The field's mesh as a model held along its lowest edge, under one load.
fem::FeModel held_model(const StressField& f) {
    const bool flat = std::holds_alternative<PatchPlace>(f.place);
    fem::FeModel m = fem::new_fe_model(mesh_of(f), flat ? fem::ModelKind::Flat : fem::ModelKind::Revolution, 0.003,
                                       70e9, 0.33);
    float low = f.nodes.front()[1];
    for (const auto& n : f.nodes) low = std::min(low, n[1]);
    for (std::size_t v = 0; v < f.nodes.size(); ++v)
        if (f.nodes[v][1] == low) m.fixed[v] = {true, true};
    m.loads.back()[1] = 1000;
    return m;
}

void Map(benchmark::State& state, const std::string& key) {
    const CaseAnalysis a = analysed(key);
    StressMap map;
    for (auto _ : state) {
        auto m = build_stress_map(a);
        if (!m) {
            state.SkipWithError(m.error().c_str());
            return;
        }
        map = std::move(*m);
    }
    double nodes = 0;
    for (const StressField& f : map.fields) nodes = std::max(nodes, static_cast<double>(f.nodes.size()));
    state.counters["largest_nodes"] = nodes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// One model of the preset alone: `field` names it.
void Model(benchmark::State& state, const std::string& key, const std::string& field) {
    const CaseAnalysis a = analysed(key);
    const Material tube_material = *resolve_tube_material(a.design);
    const StrengthEntry tube = strength_entry("tube", tube_material, a.temps.tube, a.design.factors.exposure_h);
    const auto tube_result = tube_model(a, tube, 1);
    if (!tube_result) {
        state.SkipWithError(tube_result.error().c_str());
        return;
    }
    const CaseEnd end = field.starts_with("aft") ? CaseEnd::aft : CaseEnd::forward;
    const MadePart part = closure_part(a, end, false);
    StressField made;
    for (auto _ : state) {
        if (field == "tube") {
            auto r = tube_model(a, tube, 1);
            made = build_stress_field("tube", "", "", AxiPlace{}, r->model, r->s, {}, tube);
        } else if (field.ends_with("-holes")) {
            auto r = hole_model(a, end, tube, tube_result->side_loads[end == CaseEnd::aft], 1);
            if (auto* m = std::get_if<HoleModelled>(&r)) made = std::move(m->field);
        } else {
            auto r = closure_model(a, end, part, 1);
            if (r) made = std::move(r->field);
        }
    }
    if (made.nodes.empty()) {
        state.SkipWithError("not modelled");
        return;
    }
    state.counters["nodes"] = static_cast<double>(made.nodes.size());
    const auto [skyline, factor] = stored_entries(mesh_of(made));
    state.counters["skyline"] = skyline;
    state.counters["factor"] = factor;
}

// The meshing of one model's section alone.
void Mesh(benchmark::State& state, const std::string& key, const std::string& field) {
    const CaseAnalysis a = analysed(key);
    std::optional<stressmap::SectionPlan> plan;
    if (field == "tube") {
        plan = stressmap::tube_plan(a, 1);
    } else if (field.ends_with("-holes")) {
        auto strip = stressmap::hole_strip(a, field.starts_with("aft") ? CaseEnd::aft : CaseEnd::forward, 1);
        if (strip) plan = std::move(strip->plan);
    } else {
        const CaseEnd end = field.starts_with("aft") ? CaseEnd::aft : CaseEnd::forward;
        plan = stressmap::closure_plan(a, end, closure_part(a, end, false), 1);
    }
    if (!plan) {
        state.SkipWithError("not modelled");
        return;
    }
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto mesh = fem::mesh_region(plan->outline, plan->size);
        if (!mesh) {
            state.SkipWithError(mesh.error().c_str());
            return;
        }
        nodes = mesh->nodes.size();
        benchmark::DoNotOptimize(mesh->nodes.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

// The solve of one model's mesh alone.
void Solve(benchmark::State& state, const std::string& key, const std::string& field) {
    auto map = build_stress_map(analysed(key));
    if (!map) {
        state.SkipWithError(map.error().c_str());
        return;
    }
    const auto f = std::ranges::find(map->fields, field, &StressField::key);
    if (f == map->fields.end()) {
        state.SkipWithError("not modelled");
        return;
    }
    const fem::FeModel model = held_model(*f);
    for (auto _ : state) {
        auto solved = fem::solve_fe_model(model);
        if (!solved) {
            state.SkipWithError(solved.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(solved->stresses.data());
    }
}

const int registered = [] {
    for (const SizePreset& p : size_presets()) {
        benchmark::RegisterBenchmark(("map/" + p.key).c_str(), Map, p.key)->Unit(benchmark::kMillisecond)->UseRealTime();
        for (const char* field : {"tube", "fwd-holes", "aft-holes", "fwd", "aft"}) {
            benchmark::RegisterBenchmark(("model/" + p.key + "/" + field).c_str(), Model, p.key, std::string(field))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("mesh/" + p.key + "/" + field).c_str(), Mesh, p.key, std::string(field))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("solve/" + p.key + "/" + field).c_str(), Solve, p.key, std::string(field))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return 0;
}();

}  // namespace
