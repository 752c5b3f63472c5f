// The liner analysis of a 98 mm case with the default EPDM liner: the
// ablation along the case with its thickness searches, findings and
// checklist, without a linked motor (every station shares one start) and
// with one (stations uncovered over a second of burnback), and the report;
// then the whole analysis of the 98 mm preset with its own liner and with
// the default EPDM liner; that of the 98 mm preset with the default EPDM
// liner linked to case loads as large as a file may hold; and that of the
// 12 in preset on a 35 mm glass/epoxy wound wall, behind which every run is
// followed to its bond line's peak long after burnout.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/analyze.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/epdm_case.hpp"
#include "tests/fixtures/linked_loads.hpp"
#include "tests/fixtures/slow_wall.hpp"

namespace {

using namespace vessora;

void BM_AblationTypedLoads(benchmark::State& state) {
    const CaseDesign d = epdm_design();
    const EpdmContext c = epdm_context_of(d);
    for (auto _ : state) {
        EpdmResult r = epdm_ablation(c, d);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AblationTypedLoads)->Unit(benchmark::kMillisecond);

void BM_AblationLinkedMotor(benchmark::State& state) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();
    const EpdmContext c = epdm_context_of(d, &loads);
    for (auto _ : state) {
        EpdmResult r = epdm_ablation(c, d);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AblationLinkedMotor)->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();
    const EpdmResult r = epdm_ablation(epdm_context_of(d, &loads), d);
    for (auto _ : state) {
        std::string doc = write_epdm_report(r, *d.liner.epdm);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_Report)->Unit(benchmark::kMicrosecond);

void analyse(benchmark::State& state, bool epdm) {
    auto design = template_design("98mm", Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    if (epdm) {
        design->liner.material = "epdm";
        design->liner.epdm.reset();
    }
    for (auto _ : state) {
        auto a = analyze_design(*design, nullptr);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK_CAPTURE(analyse, AnalyzeDesign98mm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, AnalyzeDesign98mmEpdm, true)->Unit(benchmark::kMillisecond);

// Arguments: pressure samples, stations, profile points.
void BM_LargeLoads(benchmark::State& state) {
    auto design = template_design("98mm", Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    design->liner.material = "epdm";
    design->liner.epdm.reset();
    const CaseLoads loads = linked_loads(*design, static_cast<std::size_t>(state.range(0)),
                                         static_cast<std::size_t>(state.range(1)),
                                         static_cast<std::size_t>(state.range(2)));
    for (auto _ : state) {
        auto a = analyze_design(*design, &loads);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_LargeLoads)
    ->ArgNames({"samples", "stations", "profile"})
    ->Args({100'000, 20, 40})
    ->Args({1'000'000, 20, 40})
    ->Args({200, 2000, 40})
    ->Args({200, 20, 5000})
    ->Unit(benchmark::kMillisecond);

void BM_SlowWall(benchmark::State& state) {
    const CaseDesign d = slow_wall_design();
    for (auto _ : state) {
        auto a = analyze_design(d, nullptr);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_SlowWall)->Unit(benchmark::kMillisecond);

}  // namespace
