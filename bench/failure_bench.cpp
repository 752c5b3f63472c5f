// The failure table of a preset design with a heat analysis: four check
// runs and the 41 of the ramp, once per analysis.
#include <benchmark/benchmark.h>

#include "engine/failure.hpp"
#include "engine/layout.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

void BM_FailureTable(benchmark::State& state) {
    const CaseDesign d = *preset_design(SizePreset{"98mm", "98 mm", 0.098}, Hardware::imperial);
    const ClosureLayout fwd = *layout_closure(d, 0, 0.006);
    const ClosureLayout aft = *layout_closure(d, 1, 0.006);
    FailureInputs in;
    in.rate_t = PartTemps{366.15, 366.15, 366.15, std::nullopt, std::nullopt};
    in.hot = PartTemps{380, 330, 360, 340.0, 370.0};
    in.meop = d.loads.meop;
    in.meop_source = "typed in";
    in.governing_id = "fwd.screw.shear_y";
    in.hot_basis = "the hottest wall during the burn.";
    in.proof = in.meop * d.factors.proof_factor;
    in.rated = in.meop;
    in.df_u = d.factors.df_ultimate;
    in.df_y = d.factors.df_yield;
    for (auto _ : state) {
        auto table = failure_table(d, fwd, aft, in);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_FailureTable)->Unit(benchmark::kMicrosecond);

}  // namespace
