#include "engine/design.hpp"

namespace vessora {

std::expected<CaseDesign, std::string> deserialize_case_design_file(const json::Value& v) { return json::read<CaseDesign>(v); }

json::Value design_file_value(const CaseDesign& d) { return json::to_value(d); }

}  // namespace vessora
