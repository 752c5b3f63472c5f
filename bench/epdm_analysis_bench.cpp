// The liner analysis of a 98 mm case with the default EPDM liner: the
// ablation along the case with its thickness searches, findings and
// checklist, without a linked motor (every station shares one start) and
// with one (stations uncovered over a second of burnback), and the report.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/epdm/analysis.hpp"
#include "tests/fixtures/epdm_case.hpp"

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

}  // namespace
