// The commands that analyse the design on the page and answer with what the
// engine makes of that analysis: `stress_map`, `suggest_fixes` and
// `nozzle_options`. Each reads `design` and `loads` (absent or null: the
// loads typed into the design) on its task and does all its work in one
// blocking job; nothing is kept between calls.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/fit.hpp"
#include "engine/stressmap.hpp"
#include "engine/suggest.hpp"

namespace vessora::app {

// `stress_map`: the finite-element map of the analysed design.
std::expected<Job, std::string> stress_map_command(const Call& call);
// The job: the analysis (its sentence ends it before any map work), then the map.
std::expected<StressMap, std::string> stress_map_blocking(const CaseDesign& design, const CaseLoads* loads);

// `suggest_fixes`: the ranked changes that make the design meet its MEOP.
std::expected<Job, std::string> suggest_fixes_command(const Call& call);
// The job: the analysis, then the fix search over it.
std::expected<FixSearch, std::string> suggest_fixes_blocking(const CaseDesign& design, const CaseLoads* loads);
// The answer, or the sentence of the first card whose design the page could
// not take back.
Answer fix_search_answer(const FixSearch& search);

// `nozzle_options`: one card per aft nozzle layout that suits the design.
std::expected<Job, std::string> nozzle_options_command(const Call& call);

// The rows of these commands in the command table.
CommandRows studies_commands();
// The answer. A card whose design the page could not take back becomes a
// card that could not be built, with the sentence as its error, beside the
// others as they are.
std::string nozzle_options_answer(std::vector<NozzleOption> options, const CaseDesign& sent);

}  // namespace vessora::app
