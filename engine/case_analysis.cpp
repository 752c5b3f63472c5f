#include "engine/case_analysis.hpp"

#include "engine/json.hpp"

namespace vessora {

void write_analysis_json(const CaseAnalysis& analysis, std::string& out) { json::append_compact(out, analysis); }

}  // namespace vessora
