// The fix search on designs that fall short of their MEOP (by about a
// fifth, asked for 60 % more, or on their glands alone) and on designs that
// hold it with parts past their limits, on one thread and on all: the time
// of one search, and how many calls of each kind it makes and what share of
// the call time each takes. And the search for hot parts over the hot
// designs its guard draws, one after another on one thread: the slowest of
// them and their mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/suggest.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/hot_cases.hpp"
#include "tests/fixtures/hot_designs.hpp"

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

// Held at its MEOP, its forward closure bonded with EA 9394 on a 12 s burn:
// discs, metals and thicker liners, and a disc with a thicker liner.
CaseDesign hot_bonded() { return hot_cases::bonded_forward(); }
// The 54 mm case with both closures bare 4130 on a 4 s burn: both ends'
// discs and metals, then the two ends together.
CaseDesign hot_both_ends() { return hot_cases::hot_closures(); }

// The guard's hot designs, each searched once a round on one thread.
void hot_designs_searched(benchmark::State& state) {
    static const std::vector<std::pair<CaseDesign, CaseAnalysis>> designs = [] {
        std::vector<std::pair<CaseDesign, CaseAnalysis>> out;
        hot_designs::SeededRandom r(20270101);
        while (out.size() < 60) {
            if (auto hot = hot_designs::hot_design(r)) out.push_back(std::move(*hot));
        }
        return out;
    }();
    double slowest = 0;
    double total = 0;
    for (auto _ : state) {
        for (const auto& [design, analysis] : designs) {
            const auto start = std::chrono::steady_clock::now();
            auto found = find_fixes(design, nullptr, analysis, SearchRun{1, nullptr});
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(found);
            slowest = std::max(slowest, ms);
            total += ms;
        }
    }
    state.counters["designs"] = static_cast<double>(designs.size());
    state.counters["slowest_ms"] = slowest;
    state.counters["mean_ms"] = total / static_cast<double>(designs.size() * state.iterations());
}
BENCHMARK(hot_designs_searched)->Name("BM_FindFixesHotDesigns/one_thread")->Unit(benchmark::kMillisecond)->Iterations(2);

const bool registered = [] {
    const std::array<std::pair<const char*, CaseDesign (*)()>, 8> fixtures{{
        {"screwed54", screwed},
        {"screwed4in", screwed_4in},
        {"pinned_and_screwed", suggest_fixture::pinned_and_screwed},
        {"wound", suggest_fixture::wound},
        {"glands12in", glands_12in},
        {"raised98mm", raised_98mm},
        {"hot_bonded", hot_bonded},
        {"hot_both_ends", hot_both_ends},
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
