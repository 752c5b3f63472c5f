// The check table of a whole case: the sizing and the failure table run it
// hundreds of times per analysis.
#include <benchmark/benchmark.h>

#include "engine/checks.hpp"
#include "engine/layout.hpp"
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

// Bonded ends, a forward thrust flange over a ported well, a separate
// nozzle through the carrier's lip: bond, plate, well, thrust, carrier,
// graphite and O-ring rows.
void BM_CheckTubeBondedCarried(benchmark::State& state) {
    CaseDesign d = with_aft(base_design(), AftKind::carrier_with_shoulder);
    d.forward.retention = bonded();
    d.aft.retention = bonded();
    d.forward.thrust_ring = ThrustRing{};
    d.forward.well = Well{0.01, 0.01, 0.003};
    run(state, d);
}
BENCHMARK(BM_CheckTubeBondedCarried)->Unit(benchmark::kMicrosecond);

// Snap rings with washers on a bored tube, a one-piece nozzle with a
// throat insert: ring, washer, insert and the seals' bore-range rows.
void BM_CheckTubeRingInsert(benchmark::State& state) {
    CaseDesign d = with_aft(bored_design(), AftKind::integral_with_insert);
    SnapRing ring = snap_ring("HO-275");
    ring.washer = 0.002;
    d.forward.retention = ring;
    d.aft.retention = ring;
    d.aft.seal.count = 2;
    run(state, d);
}
BENCHMARK(BM_CheckTubeRingInsert)->Unit(benchmark::kMicrosecond);

// A forward cap and a closure threaded into the tube aft, with a one-piece
// graphite nozzle: both thread sections, the retainer and the graphite rules.
void BM_CheckTubeThreaded(benchmark::State& state) {
    CaseDesign d = with_aft(base_design(), AftKind::one_piece_graphite);
    d.forward.retention = thread(true);
    d.aft.retention = thread(false);
    run(state, d);
}
BENCHMARK(BM_CheckTubeThreaded)->Unit(benchmark::kMicrosecond);

}  // namespace
