// The automatic sizing of a whole design as the analysis runs it on every
// edit: the 29 mm, 54 mm and 98 mm presets, both ends held by automatic
// screws, at the preset's MEOP and wall-temperature limit. Each screw size
// tries up to 90 patterns, each two layouts and a full check run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/heat.hpp"
#include "engine/presets.hpp"
#include "engine/sizing.hpp"

namespace {

using namespace vessora;

CaseDesign preset(std::string_view key) {
    auto d = template_design(key, Hardware::imperial);
    if (!d) {
        std::fprintf(stderr, "%s\n", d.error().c_str());
        std::abort();
    }
    return *d;
}

void run(benchmark::State& state, std::string_view key) {
    const CaseDesign d = preset(key);
    const double t = wall_temp_limit(d);
    for (auto _ : state) {
        auto sized = auto_size_joints(d, d.loads.meop, t, 0);
        if (!sized) state.SkipWithError(sized.error().c_str());
        benchmark::DoNotOptimize(sized);
    }
}

void BM_AutoSize29mm(benchmark::State& state) { run(state, "29mm"); }
void BM_AutoSize54mm(benchmark::State& state) { run(state, "54mm"); }
void BM_AutoSize98mm(benchmark::State& state) { run(state, "98mm"); }
BENCHMARK(BM_AutoSize29mm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize54mm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize98mm)->Unit(benchmark::kMillisecond);

}  // namespace
