// The check table of a whole case: the sizing and the failure table run it
// hundreds of times per analysis.
#include <benchmark/benchmark.h>

#include "engine/checks.hpp"
#include "tests/fixtures/layout_designs.hpp"

namespace {

using namespace vessora;
using namespace vessora::layout_fixture;

constexpr double meop = 1000 * 6894.757293168;

void run(benchmark::State& state, const CaseDesign& d) {
    const ClosureLayout fwd = *layout_closure(d, 0, 0.006);
    const ClosureLayout aft = *layout_closure(d, 1, 0.006);
    PartTemps temps;
    temps.tube = 390;
    temps.forward = 330;
    temps.aft = 360;
    temps.tube_fwd = 340;
    temps.tube_aft = 380;
    for (auto _ : state) {
        auto rows = check_tube(d, fwd, aft, meop, temps, d.factors.df_ultimate, d.factors.df_yield);
        benchmark::DoNotOptimize(rows);
    }
}

// An aluminium tube from stock, bored for its seals, screwed at both ends.
void BM_CheckTubeScrewed(benchmark::State& state) { run(state, bored_design()); }
BENCHMARK(BM_CheckTubeScrewed)->Unit(benchmark::kMicrosecond);

// A carbon-wound tube screwed at both ends: first-ply failure over its plies.
void BM_CheckTubeWound(benchmark::State& state) {
    CaseDesign d = base_design();
    d.tube.material = "cf-wet";
    d.tube.wall = 0.003;
    d.tube.winding = Winding{54.74, 4, 0.0005, 2, 0.0005, 120, "epoxy", false, false};
    run(state, d);
}
BENCHMARK(BM_CheckTubeWound)->Unit(benchmark::kMicrosecond);

}  // namespace
