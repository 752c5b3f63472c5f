// The fix search on designs that fall short of their MEOP (by about a
// fifth, asked for 60 % more, or on their glands alone), on one thread and
// on all: the time of one search, and how many calls of
// each kind it makes and what share of the call time each takes.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <string>

#include "engine/suggest.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace {

using namespace vessora;

constexpr std::array<const char*, SEARCH_CALL_KINDS> KIND_NAMES = {"trial", "quick", "resize", "analysis", "card"};

void search(benchmark::State& state, CaseDesign (*make)(), unsigned threads) {
    // The tables and the fixture are made on first use, not while registering.
    const CaseDesign design = make();
    auto analysis = analyze_design(design, nullptr);
    if (!analysis) {
        state.SkipWithError(analysis.error().c_str());
        return;
    }
    SearchCounts counts;
    for (auto _ : state) {
        auto found = find_fixes(design, nullptr, *analysis, SearchRun{threads, &counts});
        if (!found) {
            state.SkipWithError(found.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    const double searches = static_cast<double>(state.iterations());
    double total = 0;
    for (const auto& n : counts.nanos) total += static_cast<double>(n.load());
    for (std::size_t k = 0; k < SEARCH_CALL_KINDS; ++k) {
        const std::string name = KIND_NAMES[k];
        state.counters[name + "_calls"] = static_cast<double>(counts.calls[k].load()) / searches;
        state.counters[name + "_share"] = total > 0 ? static_cast<double>(counts.nanos[k].load()) / total : 0;
    }
}

CaseDesign screwed() { return suggest_fixture::falling_short(suggest_fixture::preset("54mm")); }
CaseDesign screwed_4in() { return suggest_fixture::falling_short(suggest_fixture::preset("4in")); }
// Only its O-ring glands fail: every change is weighed and none comes nearer.
CaseDesign glands_12in() { return suggest_fixture::glands_only(); }
// Pairs with a thicker tube, whose simpler changes are analysed in full too.
CaseDesign raised_98mm() { return suggest_fixture::raised(suggest_fixture::preset("98mm"), 1.6); }

const bool registered = [] {
    const std::array<std::pair<const char*, CaseDesign (*)()>, 6> fixtures{{
        {"screwed54", screwed},
        {"screwed4in", screwed_4in},
        {"pinned_and_screwed", suggest_fixture::pinned_and_screwed},
        {"wound", suggest_fixture::wound},
        {"glands12in", glands_12in},
        {"raised98mm", raised_98mm},
    }};
    for (const auto& [name, make] : fixtures) {
        for (const unsigned threads : {1u, 0u}) {
            const std::string label =
                std::string("BM_FindFixes/") + name + (threads == 1 ? "/one_thread" : "/all_threads");
            benchmark::RegisterBenchmark(label.c_str(), search, make, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
