// The case analysis: the whole analysis of a design and its loads, and the
// quick rating the fix search uses. Their records are case_analysis's.
#pragma once

#include <expected>
#include <string>

#include "engine/case_analysis.hpp"
#include "engine/design.hpp"

namespace vessora {

struct CaseLoads;
class HeatMemo;

// The whole analysis of a design with the case loads of its motor (null when
// it is not linked): the MEOP, the sizing of what the design leaves to the
// program, both closure layouts, the heat along the wall, the checks at the
// MEOP, the rating, the proof test, warnings, masses and the failure table.
// Works on its own copy; the first step that fails gives its sentence. With
// a memo of heat (engine/heat.hpp), the heat it shares with analyses of
// designs that differ from this one only at their closures is taken from it.
std::expected<CaseAnalysis, std::string> analyze_design(const CaseDesign& design, const CaseLoads* case_loads,
                                                        HeatMemo* memo = nullptr);

// The rating of a design at a target pressure (Pa gauge), or the sentence of
// the first step that fails.
std::expected<QuickRating, std::string> quick_rating(const CaseDesign& design, double pressure);

}  // namespace vessora
