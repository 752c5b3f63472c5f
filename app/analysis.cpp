/*
 * Carries one `analyze_case` call from its parsed arguments to JSON text. The design and loads are
 * read while the job is being made, so a bad argument fails before any job exists. The job then
 * runs the analysis, fills an AnalyzeAnswer from it and writes that out, and a failed analysis
 * comes back as the job's own answer.
 */
#include "app/analysis.hpp"

#include <utility>

#include "app/args.hpp"
#include "engine/layout.hpp"
#include "engine/parts.hpp"
#include "engine/record.hpp"
#include "engine/suggest.hpp"

namespace vessora::app {

std::expected<Job, std::string> design_loads_job(const Call& call, DesignWork work) {
    auto read = read_args(call.args, call.command, design_arg, loads_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, loads] = *read;
    // The closure owns both records, so the reference and pointer that `work` receives stay valid
    // for its whole run.
    return Job([design = std::move(design), loads = std::move(loads), work]() -> Answer {
        return marked_work([&] { return work(design, loads ? &*loads : nullptr); });
    });
}

std::expected<Job, std::string> analyze_case_command(const Call& call) {
    // The lambda must capture nothing, because DesignWork is a plain function pointer.
    return design_loads_job(call, [](const CaseDesign& design, const CaseLoads* loads) -> Answer {
        auto answer = analyze_case_blocking(design, loads);
        if (!answer) return std::unexpected(answer.error());
        std::string out;
        write_analyze_answer(*answer, out);
        return out;
    });
}

std::expected<AnalyzeAnswer, std::string> analyze_case_blocking(const CaseDesign& design, const CaseLoads* loads) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    AnalyzeAnswer a;
    // The result is moved in first; the local is spent afterwards, so the calls below read
    // a.analysis.
    a.analysis = std::move(*analysis);
    a.interface = build_case_interface(a.analysis);
    a.bom = build_bom(a.analysis);
    a.procedure = proof_test_markdown(a.analysis);
    a.parts = made_parts(a.analysis);
    a.discs = insulator_discs(a.analysis);
    a.thread_refused = thread_refusal(a.analysis.design);
    a.fix_needed = fix_needed(a.analysis);
    return a;
}

void write_analyze_answer(const AnalyzeAnswer& a, std::string& out) {
    out += "{\"analysis\":";
    write_analysis_json(a.analysis, out);
    out += ",\"interface\":";
    json::append_compact(out, a.interface);
    out += ",\"bom\":";
    write_bom_json(out, a.bom);
    out += ",\"procedure\":";
    json::append_quoted(out, a.procedure);
    out += ",\"parts\":";
    json::append_compact(out, a.parts);
    out += ",\"discs\":";
    json::append_compact(out, a.discs);
    out += ",\"thread_refused\":";
    json::append_compact(out, a.thread_refused);
    out += ",\"fix_needed\":";
    out += a.fix_needed ? "true" : "false";
    // This brace must stay the last character: when quantities were logged, marked_answer takes it
    // off, appends the marks and closes the object again.
    out += '}';
}

CommandRows analysis_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"analyze_case", task_with_job, nullptr, analyze_case_command},
    };
    return rows;
}

}  // namespace vessora::app
