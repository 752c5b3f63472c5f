// The tube wall's rows, the entry of the whole check table, and the inputs
// common to the joint and gland rows.
#include "engine/checks.hpp"

#include <algorithm>

namespace vessora {

CheckRow& with_joint_inputs(CheckRow& row, std::string wall_used, std::string temperature, std::string fasteners,
                            std::string end_load) {
    with_input(row, "Wall used", std::move(wall_used));
    with_input(row, "Temperature", std::move(temperature));
    with_input(row, "Fasteners", std::move(fasteners));
    return with_input(row, "End load", std::move(end_load));
}

CheckRow& with_gland_inputs(CheckRow& row, std::string bore_range, std::string gland, bool stock_tolerance_known,
                            const CaseDesign& design) {
    with_input(row, "Bore range", std::move(bore_range));
    with_input(row, "Gland", std::move(gland));
    const Tube& tube = design.tube;
    // Only a bore machined from stock of known tolerance is worth a decision.
    row.advisory = !(tube.bore_seal_zones && !tube.winding && tube.supply);
    constexpr std::string_view note = "no stock tolerance is known for this tube: the bore range is only its nominal ID";
    if (!stock_tolerance_known && std::find(row.unverified.begin(), row.unverified.end(), note) == row.unverified.end())
        row.unverified.emplace_back(note);
    return row;
}

}  // namespace vessora
