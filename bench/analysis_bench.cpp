// The whole analysis of each size preset, as the page runs it after every
// edit: one benchmark per preset, named by its key.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

void analyse(benchmark::State& state, const SizePreset& preset) {
    // The built-in tables are read on first use, so not while registering.
    const auto design = preset_design(preset, Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto a = analyze_design(*design, nullptr);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a);
    }
}

const bool registered = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_AnalyzeDesign/" + preset.key).c_str(), analyse, preset)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
