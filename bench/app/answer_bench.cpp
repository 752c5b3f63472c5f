// The analysis answer of each size preset: the job's work after the analysis
// (interface, bill, procedure, parts, discs, thread refusal, fix test) and
// the writing of the answer the page parses, with the answer's size; and
// the marks of its quantities that the page's answer carries beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/analysis.hpp"
#include "engine/analyze.hpp"
#include "engine/marks.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

void write_answer(benchmark::State& state, const SizePreset& preset) {
    const auto design = template_design(preset.key, Hardware::imperial);
    auto answer = design ? app::analyze_case_blocking(*design, nullptr)
                         : std::expected<app::AnalyzeAnswer, std::string>(std::unexpected(design.error()));
    if (!answer) {
        state.SkipWithError(answer.error().c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        app::write_analyze_answer(*answer, out);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void derive(benchmark::State& state, const SizePreset& preset) {
    const auto design = template_design(preset.key, Hardware::imperial);
    const auto analysis = design ? analyze_design(*design, nullptr)
                                 : std::expected<CaseAnalysis, std::string>(std::unexpected(design.error()));
    if (!analysis) {
        state.SkipWithError(analysis.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto interface = build_case_interface(*analysis);
        auto bom = build_bom(*analysis);
        auto procedure = proof_test_markdown(*analysis);
        auto parts = made_parts(*analysis);
        auto discs = insulator_discs(*analysis);
        benchmark::DoNotOptimize(interface);
        benchmark::DoNotOptimize(bom.data());
        benchmark::DoNotOptimize(procedure.data());
        benchmark::DoNotOptimize(parts.data());
        benchmark::DoNotOptimize(discs.data());
    }
}

// The marks of an answer written: the answer read back and each of its
// texts searched for the quantities its analysis noted.
void marks(benchmark::State& state, const SizePreset& preset) {
    const auto design = template_design(preset.key, Hardware::imperial);
    MarkLog log;
    std::string out;
    {
        const MarkScope scope(&log);
        auto answer = design ? app::analyze_case_blocking(*design, nullptr)
                             : std::expected<app::AnalyzeAnswer, std::string>(std::unexpected(design.error()));
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            return;
        }
        app::write_analyze_answer(*answer, out);
    }
    std::size_t size = 0;
    for (auto _ : state) {
        const app::Answer marked = app::marked_answer(log, out);
        size = marked->size() - marked->rfind(",\"marks\":");
        benchmark::DoNotOptimize(marked->data());
    }
    state.counters["mark_bytes"] = static_cast<double>(size);
    state.counters["noted"] = static_cast<double>(log.size());
}

const bool registered = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_WriteAnalyzeAnswer/" + preset.key).c_str(), write_answer, preset)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_AnswerMembersFromTheAnalysis/" + preset.key).c_str(), derive, preset)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_MarksOfTheAnswer/" + preset.key).c_str(), marks, preset)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
