// The station curves of a run as the heat and liner loops read them: every
// station of the largest run a file may hold (2000 stations), at one time,
// early, mid-burn and past the end; the profile times are looked up by
// bisection.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench/station_run.hpp"
#include "engine/caseloads.hpp"

namespace {

// Arguments: the number of profile times, and the time read as a percentage
// of the burn.
void BM_RunCurvesAtEveryStation(benchmark::State& state) {
    const auto run = vessora::bench::station_run(static_cast<std::size_t>(state.range(0)));
    const double t = 4.0 * static_cast<double>(state.range(1)) / 100.0;
    const vessora::TimeLookup profile = vessora::time_lookup(run.profile_t);
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < run.z.size(); ++i) {
            const auto [g, dh] = vessora::run_curves_at(run, profile, i, t);
            sum += g + dh;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.z.size()));
}
BENCHMARK(BM_RunCurvesAtEveryStation)
    ->ArgNames({"times", "t%"})
    ->Args({100, 10})
    ->Args({100, 50})
    ->Args({100, 110})
    ->Args({1000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
