// Reading and writing one full case design, as every command argument,
// answer and design file does: through the value tree and straight as text.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/design.hpp"
#include "tests/fixtures/full_design.hpp"

namespace {

using namespace vessora;

void BM_ReadFromTree(benchmark::State& state) {
    const json::Value tree = json::to_value(full_design());
    for (auto _ : state) {
        auto d = json::read<CaseDesign>(tree);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ReadFromTree)->Unit(benchmark::kMicrosecond);

// Opening a design file: pretty text parsed into the tree, then read.
void BM_ParseAndReadFromTree(benchmark::State& state) {
    const std::string text = json::write_pretty(json::to_value(full_design()));
    for (auto _ : state) {
        auto tree = json::parse(text);
        auto d = json::read<CaseDesign>(*tree);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndReadFromTree)->Unit(benchmark::kMicrosecond);

// Straight from compact text into the record.
void BM_ReadFromText(benchmark::State& state) {
    const std::string text = json::to_compact(full_design());
    for (auto _ : state) {
        auto d = json::read_text<CaseDesign>(text);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadFromText)->Unit(benchmark::kMicrosecond);

// Into the sorted tree (the design file's "case" member).
void BM_WriteTree(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        auto v = json::to_value(d);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMicrosecond);

// The tree written out as the design file's pretty text.
void BM_WriteTreeAsPrettyText(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        auto text = json::write_pretty(json::to_value(d));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_WriteTreeAsPrettyText)->Unit(benchmark::kMicrosecond);

// A command answer: compact text in declaration order.
void BM_WriteCompactText(benchmark::State& state) {
    const CaseDesign d = full_design();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::to_compact(d);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCompactText)->Unit(benchmark::kMicrosecond);

}  // namespace
