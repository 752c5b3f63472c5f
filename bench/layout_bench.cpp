// The closure layout of one end, as the retention sizing and the fix search
// run it for every trial: each retention style at the forward end, each aft
// kind at the aft end. The O-ring choices are cached after the first run, as
// they are inside a sizing.
#include <benchmark/benchmark.h>

#include "engine/layout.hpp"
#include "tests/fixtures/layout_designs.hpp"

namespace {

using namespace vessora;
using namespace vessora::layout_fixture;

void run(benchmark::State& state, const CaseDesign& d, int end) {
    benchmark::DoNotOptimize(layout_closure(d, end, 0.006));
    for (auto _ : state) {
        auto l = layout_closure(d, end, 0.006);
        benchmark::DoNotOptimize(l);
    }
}

CaseDesign forward_with(Retention r) {
    CaseDesign d = base_design();
    d.forward.retention = std::move(r);
    d.forward.seal.count = 2;
    d.forward.thrust_ring = ThrustRing{};
    return d;
}

void BM_LayoutForwardScrews(benchmark::State& state) { run(state, forward_with(screws("1/4-20", 8, 2)), 0); }
void BM_LayoutForwardSnapRing(benchmark::State& state) { run(state, forward_with(snap_ring("HO-275")), 0); }
void BM_LayoutForwardRetainer(benchmark::State& state) { run(state, forward_with(thread(true)), 0); }
void BM_LayoutForwardThread(benchmark::State& state) { run(state, forward_with(thread(false)), 0); }
void BM_LayoutForwardBonded(benchmark::State& state) { run(state, forward_with(bonded()), 0); }
BENCHMARK(BM_LayoutForwardScrews);
BENCHMARK(BM_LayoutForwardSnapRing);
BENCHMARK(BM_LayoutForwardRetainer);
BENCHMARK(BM_LayoutForwardThread);
BENCHMARK(BM_LayoutForwardBonded);

void BM_LayoutAftCarrier(benchmark::State& state) { run(state, with_aft(base_design(), AftKind::carrier), 1); }
void BM_LayoutAftCarrierShoulder(benchmark::State& state) {
    run(state, with_aft(base_design(), AftKind::carrier_with_shoulder), 1);
}
void BM_LayoutAftIntegralInsert(benchmark::State& state) {
    run(state, with_aft(base_design(), AftKind::integral_with_insert), 1);
}
void BM_LayoutAftOnePieceGraphite(benchmark::State& state) {
    run(state, with_aft(base_design(), AftKind::one_piece_graphite), 1);
}
BENCHMARK(BM_LayoutAftCarrier);
BENCHMARK(BM_LayoutAftCarrierShoulder);
BENCHMARK(BM_LayoutAftIntegralInsert);
BENCHMARK(BM_LayoutAftOnePieceGraphite);

}  // namespace
