// The check table of a whole case: the sizing and the failure table run it
// hundreds of times per analysis.
#include <benchmark/benchmark.h>

#include "engine/checks.hpp"
#include "tests/fixtures/screwed_case.hpp"

namespace {

using namespace vessora;

constexpr double meop = 1000 * 6894.757293168;

void run(benchmark::State& state, const CaseDesign& d) {
    const ClosureLayout fwd = screwed_layout(CaseEnd::forward);
    const ClosureLayout aft = screwed_layout(CaseEnd::aft);
    PartTemps temps = room_temps();
    temps.tube = 390;
    temps.tube_fwd = 340;
    temps.tube_aft = 380;
    for (auto _ : state) {
        auto rows = check_tube(d, fwd, aft, meop, temps, d.factors.df_ultimate, d.factors.df_yield);
        benchmark::DoNotOptimize(rows);
    }
}

// An aluminium tube from drawn stock, bored for its seals, screwed at both ends.
void BM_CheckTubeScrewed(benchmark::State& state) {
    CaseDesign d = screwed_design();
    d.tube.supply = TubeSupply{};
    d.tube.supply->stock_od = d.tube.od;
    d.tube.supply->stock_wall = d.tube.wall;
    d.tube.supply->od_tol = 0.004 * 0.0254;
    d.tube.supply->wall_tol = 0.0125 * 0.0254;
    d.tube.bore_seal_zones = true;
    run(state, d);
}
BENCHMARK(BM_CheckTubeScrewed)->Unit(benchmark::kMicrosecond);

// A carbon-wound tube pinned at both ends: first-ply failure over its plies.
void BM_CheckTubeWoundPinned(benchmark::State& state) {
    CaseDesign d = screwed_design();
    d.tube.material = "cf-wet";
    d.tube.wall = 0.003;
    d.tube.winding = Winding{54.74, 4, 0.0005, 2, 0.0005, 120, "epoxy", false, false};
    run(state, d);
}
BENCHMARK(BM_CheckTubeWoundPinned)->Unit(benchmark::kMicrosecond);

}  // namespace
