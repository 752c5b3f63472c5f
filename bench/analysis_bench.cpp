// The whole analysis of each template, as the page runs it after every edit:
// one benchmark per size preset and reference-case reload, named by its key;
// every size preset again with the default EPDM liner, and both with a
// linked motor's case loads ("/linked"); and the quick rating the fix search
// calls for every candidate.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/linked_loads.hpp"

namespace {

using namespace vessora;

struct Template {
    std::string id;
    bool epdm = false;    // the liner made the default EPDM liner
    bool linked = false;  // analysed with case loads made for the design
};

std::expected<CaseDesign, std::string> design_of(const Template& t) {
    auto design = template_design(t.id, Hardware::imperial);
    if (design && t.epdm) {
        design->liner.material = "epdm";
        design->liner.epdm.reset();
    }
    return design;
}

void analyse(benchmark::State& state, const Template& t) {
    // The built-in tables are read on first use, so not while registering.
    const auto design = design_of(t);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    std::optional<CaseLoads> loads;
    if (t.linked) loads = linked_loads(*design);
    for (auto _ : state) {
        auto a = analyze_design(*design, loads ? &*loads : nullptr);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a);
    }
}

// The rating at the design's own MEOP.
void rate(benchmark::State& state, const Template& t) {
    const auto design = design_of(t);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto q = quick_rating(*design, design->loads.meop);
        if (!q) {
            state.SkipWithError(q.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(q);
    }
}

const bool registered = [] {
    for (const bool linked : {false, true}) {
        for (const bool epdm : {false, true}) {
            for (const SizePreset& preset : size_presets()) {
                const std::string name =
                    "BM_AnalyzeDesign/" + preset.key + (epdm ? "_epdm" : "") + (linked ? "/linked" : "");
                benchmark::RegisterBenchmark(name.c_str(), analyse, Template{preset.key, epdm, linked})
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) {
            const std::string id = r.key + ":" + reload.name;
            benchmark::RegisterBenchmark(("BM_AnalyzeDesign/" + id).c_str(), analyse, Template{id})
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* key : {"29mm", "54mm", "98mm", "6in", "12in"}) {
        benchmark::RegisterBenchmark((std::string("BM_QuickRating/") + key).c_str(), rate, Template{key})
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
