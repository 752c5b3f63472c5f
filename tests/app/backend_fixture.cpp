/*
 * Writes a call's JSON arguments around one design; extra members are pasted in unparsed, given
 * without a leading comma.
 */
#include "tests/app/backend_fixture.hpp"

#include "engine/record.hpp"

namespace vessora::testing {

std::string design_args(const CaseDesign& design, std::string_view more) {
    std::string out = "{\"design\":" + json::to_compact(design);
    if (!more.empty()) {
        out += ',';
        out += more;
    }
    out += '}';
    return out;
}

}  // namespace vessora::testing
