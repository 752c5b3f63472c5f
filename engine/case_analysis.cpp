#include "engine/case_analysis.hpp"

#include "engine/json.hpp"

namespace vessora {

void write_analysis_json(const CaseAnalysis& analysis, std::string& out) { json::append_compact(out, analysis); }

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<CaseAnalysis>;
template struct json::RecordCodec<QuickRating>;

}  // namespace vessora
