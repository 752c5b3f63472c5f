// The station curves of a run as the heat and liner loops read them: every
// station of the largest run a file may hold (2000 stations), at one time.
// The search over the profile times is linear from the start, so the time
// read decides the cost: early, mid-burn and past the end.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "engine/caseloads.hpp"

namespace {

vessora::Run big_run(std::size_t times) {
    constexpr std::size_t stations = 2000;
    vessora::Run r;
    r.label = "standard";
    r.burn_end = 4;
    for (std::size_t k = 0; k < times; ++k) r.profile_t.push_back(4.0 * static_cast<double>(k) / static_cast<double>(times - 1));
    for (std::size_t i = 0; i < stations; ++i) {
        r.z.push_back(0.001 * static_cast<double>(i));
        std::vector<double> flux, dh;
        for (std::size_t k = 0; k < times; ++k) {
            flux.push_back(100.0 + static_cast<double>(i + k));
            dh.push_back(0.02 + 1e-5 * static_cast<double>(k));
        }
        r.mass_flux.push_back(std::move(flux));
        r.d_h.push_back(std::move(dh));
    }
    return r;
}

// Arguments: the number of profile times, and the time read as a percentage
// of the burn.
void BM_RunCurvesAtEveryStation(benchmark::State& state) {
    const auto run = big_run(static_cast<std::size_t>(state.range(0)));
    const double t = 4.0 * static_cast<double>(state.range(1)) / 100.0;
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < run.z.size(); ++i) {
            const auto [g, dh] = vessora::run_curves_at(run, i, t);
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
