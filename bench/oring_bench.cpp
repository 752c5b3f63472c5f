// The O-ring choice as the analysis meets it after every edit: a fresh seal
// bore (the whole search over the catalog) and a repeated one (a cache
// look-up), and the estimated thrust per pressure with its bisection.
#include <benchmark/benchmark.h>

#include <mutex>

#include "engine/analyze.hpp"
#include "engine/oring.hpp"

namespace {

constexpr double inch = 0.0254;

void clear_cache() {
    auto& cache = vessora::oring_choice_cache();
    std::lock_guard hold(cache.lock);
    cache.choices.clear();
}

// state.range(0) is the seal bore in thousandths of an inch.
void BM_OringChoiceSearch(benchmark::State& state) {
    const double seal_d = static_cast<double>(state.range(0)) / 1000 * inch;
    vessora::catalog_table();
    for (auto _ : state) {
        state.PauseTiming();
        clear_cache();
        state.ResumeTiming();
        auto g = vessora::oring_for_seal(seal_d, std::nullopt);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_OringChoiceSearch)->Arg(1009)->Arg(2000)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_OringChoiceCached(benchmark::State& state) {
    const double seal_d = 2.0 * inch;
    clear_cache();
    benchmark::DoNotOptimize(vessora::oring_for_seal(seal_d, std::nullopt));
    for (auto _ : state) {
        auto g = vessora::oring_for_seal(seal_d, std::nullopt);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_OringChoiceCached);

void BM_ThrustPerPressureEstimate(benchmark::State& state) {
    vessora::CaseDesign d;
    d.loads.gamma = 1.2;
    d.nozzle.throat_d = 0.02;
    d.nozzle.exit_d = 0.06;
    for (auto _ : state) {
        auto t = vessora::thrust_per_pressure(d);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_ThrustPerPressureEstimate);

}  // namespace
