// Reading and writing one EPDM liner with every member set, as every design
// argument and design file that carries one does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/epdm.hpp"
#include "engine/json.hpp"
#include "tests/fixtures/full_epdm.hpp"

namespace {

using namespace vessora;

void BM_LinerFromTree(benchmark::State& state) {
    const json::Value tree = epdm_liner_value(full_epdm_liner());
    for (auto _ : state) {
        auto l = read_epdm_liner(tree);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_LinerFromTree)->Unit(benchmark::kMicrosecond);

void BM_LinerFromText(benchmark::State& state) {
    const std::string text = epdm_liner_compact(full_epdm_liner());
    for (auto _ : state) {
        auto l = read_epdm_liner_text(text);
        benchmark::DoNotOptimize(l);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LinerFromText)->Unit(benchmark::kMicrosecond);

// Into the sorted tree, then checked for numbers that would not read back.
void BM_LinerTreeAndFiniteCheck(benchmark::State& state) {
    const EpdmLiner l = full_epdm_liner();
    for (auto _ : state) {
        auto v = epdm_liner_value(l);
        auto bad = json::find_non_finite(v);
        benchmark::DoNotOptimize(bad);
    }
}
BENCHMARK(BM_LinerTreeAndFiniteCheck)->Unit(benchmark::kMicrosecond);

void BM_LinerCompactText(benchmark::State& state) {
    const EpdmLiner l = full_epdm_liner();
    for (auto _ : state) {
        auto text = epdm_liner_compact(l);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_LinerCompactText)->Unit(benchmark::kMicrosecond);

}  // namespace
