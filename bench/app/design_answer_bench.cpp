// The full design written into an answer: the compact text alone, the
// check for numbers that would not read back, and the two together as every
// answer that hands the page a design writes it; the sorted tree's finder
// beside them for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "app/answers.hpp"
#include "engine/record.hpp"
#include "tests/fixtures/full_design.hpp"

namespace {

using namespace vessora;

void BM_DesignCompactText(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        json::append_compact(out, d);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DesignCompactText)->Unit(benchmark::kMicrosecond);

void BM_DesignFiniteCheck(benchmark::State& state) {
    CaseDesign d = full_design();
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(json::first_non_finite(d));
    }
}
BENCHMARK(BM_DesignFiniteCheck)->Unit(benchmark::kMicrosecond);

void BM_DesignAnswer(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        auto written = app::write_case_design_json(d, out);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DesignAnswer)->Unit(benchmark::kMicrosecond);

void BM_DesignTreeFiniteCheck(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) benchmark::DoNotOptimize(json::find_non_finite(json::to_value(d)));
}
BENCHMARK(BM_DesignTreeFiniteCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
