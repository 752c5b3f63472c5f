// A template design as the page's New case dialog asks for it: the preset's
// tube and closures, then the aft end (the carrier search, which lays the
// aft closure out for every diameter it tries, or the insert sizing), and
// for a reference case the rework to the maker's tube and snap rings.
#include <benchmark/benchmark.h>

#include "engine/presets.hpp"

namespace {

void BM_TemplateDesign(benchmark::State& state, const char* id) {
    for (auto _ : state) {
        auto d = vessora::template_design(id, vessora::Hardware::imperial);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK_CAPTURE(BM_TemplateDesign, 29mm, "29mm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemplateDesign, 54mm, "54mm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemplateDesign, 98mm, "98mm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemplateDesign, 5in, "5in")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemplateDesign, 8in, "8in")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemplateDesign, loki_38, "loki-38")->Unit(benchmark::kMillisecond);

}  // namespace
