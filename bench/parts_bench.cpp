// The made parts and the meshes of a case, as the drawings and the parts
// package build them: every made part of the 75 mm preset (a carrier with a
// graphite nozzle, whose fillets give the longest outlines), its assembled
// scene, and the scene's surfaces in a full and in a half view.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/parts.hpp"
#include "engine/scene.hpp"
#include "tests/fixtures/analysed_case.hpp"

namespace {

using namespace vessora;

const CaseAnalysis& preset() {
    static const CaseAnalysis a = [] {
        auto laid = parts_fixture::analysed_template("75mm");
        if (!laid) std::abort();
        return *laid;
    }();
    return a;
}

void BM_MadeParts(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(made_parts(preset()));
}
BENCHMARK(BM_MadeParts)->Unit(benchmark::kMicrosecond);

void BM_SceneParts(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scene_parts(preset()));
}
BENCHMARK(BM_SceneParts)->Unit(benchmark::kMicrosecond);

void BM_RevolveProfile(benchmark::State& state) {
    const bool half = state.range(0) != 0;
    const Scene scene = scene_parts(preset());
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto mesh = revolve_profile(scene.pieces, half);
        triangles = mesh.size();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_RevolveProfile)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMicrosecond);

}  // namespace
