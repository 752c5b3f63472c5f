// The bill of materials and the proof procedure that every analysis answer
// carries, per size preset; and the order sheets of a parts package.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

// The analysis of a preset, or the sentence that stops it.
std::expected<CaseAnalysis, std::string> analysed(const SizePreset& preset) {
    auto design = preset_design(preset, Hardware::imperial);
    if (!design) return std::unexpected(design.error());
    return analyze_design(*design, nullptr);
}

// Runs `work` on the analysis of a preset.
template <class Work>
void on_preset(benchmark::State& state, const SizePreset& preset, Work work) {
    const auto a = analysed(preset);
    if (!a) {
        state.SkipWithError(a.error().c_str());
        return;
    }
    for (auto _ : state) work(*a);
}

void answer_parts(benchmark::State& state, const SizePreset& preset) {
    on_preset(state, preset, [](const CaseAnalysis& a) {
        auto rows = build_bom(a);
        auto procedure = proof_test_markdown(a);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(procedure);
    });
}

void sheets(benchmark::State& state, const SizePreset& preset) {
    on_preset(state, preset, [](const CaseAnalysis& a) {
        auto s = order_sheets(a, {1, SurfaceFinish::hard_anodize, UnitSystem::imperial});
        benchmark::DoNotOptimize(s);
    });
}

const bool registered = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_BomAndProof/" + preset.key).c_str(), answer_parts, preset)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_OrderSheets/" + preset.key).c_str(), sheets, preset)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
