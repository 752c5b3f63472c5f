// The heat analysis along the case as every analysis runs it: 13 typed
// stations, the liner search and both closure ends. The search costs 25 more
// runs of the worst station when a liner up to 15 mm holds the limit, one run
// when none does.
#include <benchmark/benchmark.h>

#include "engine/heat.hpp"
#include "tests/fixtures/heat_design.hpp"

namespace {

using namespace vessora;

// Arguments: the burn time in s; 1 for the full liner search, 0 for a limit
// that no liner holds; 0 for an EPDM liner (radial conduction), 1 for a
// paper-phenolic liner (the char-front model).
void BM_HeatAlongCase(benchmark::State& state) {
    CaseDesign d = heat_design(static_cast<double>(state.range(0)));
    d.factors.wall_temp_limit = state.range(1) ? 2000.0 : 250.0;
    if (state.range(2)) d.liner.material = "paper-phenolic";
    for (auto _ : state) {
        auto r = heat_along_case(d, nullptr, 0.02, 0.025, 0.003, 0.003);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_HeatAlongCase)
    ->ArgNames({"burn_s", "search", "char"})
    ->ArgsProduct({{3, 60}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
