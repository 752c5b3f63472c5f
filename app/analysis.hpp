// `analyze_case`: the page's main command. One blocking job analyses the
// design once and derives everything else the result views draw from that
// one analysis; the answer is one object of eight members, in this order:
// analysis, interface, bom, procedure, parts, discs, thread_refused,
// fix_needed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/answers.hpp"
#include "app/command.hpp"
#include "engine/bom.hpp"
#include "engine/case_analysis.hpp"
#include "engine/caseloads.hpp"
#include "engine/geometry.hpp"
#include "engine/library.hpp"
#include "engine/marks.hpp"

namespace vessora::app {

struct AnalyzeAnswer {
    CaseAnalysis analysis;  // carries the design as analysed
    CaseInterface interface;
    std::vector<BomRow> bom;
    std::string procedure;  // the proof test in Markdown
    std::vector<MadePart> parts;
    std::vector<MadePart> discs;
    std::optional<std::string> thread_refused;
    bool fix_needed = false;  // the analysis does not meet its MEOP, or does not read ok
};

// The work of a command that takes a design and its loads: the answer's
// text, or the sentence of the first step that failed. `loads` null: the
// loads typed into the design.
using DesignWork = Answer (*)(const CaseDesign& design, const CaseLoads* loads);

// Reads `design`, then `loads` (absent or null: none), on the call's task and
// moves both into the one job that runs `work`. The job keeps the log of the
// quantities its texts write, and an answer that is an object gets their
// marks as its last member (marked_answer).
std::expected<Job, std::string> design_loads_job(const Call& call, DesignWork work);

// `analyze_case` (`design`, `loads` or null): reads both on its task and
// hands them to one job, which analyses and writes the answer.
std::expected<Job, std::string> analyze_case_command(const Call& call);

// The row of this command in the command table.
CommandRows analysis_commands();

// The job: the analysis (its sentence ends it), then every other member from
// that one result. `loads` null: the loads typed into the design.
std::expected<AnalyzeAnswer, std::string> analyze_case_blocking(const CaseDesign& design, const CaseLoads* loads);

// The answer as compact JSON.
void write_analyze_answer(const AnalyzeAnswer& answer, std::string& out);

}  // namespace vessora::app
