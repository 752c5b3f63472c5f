// The forward closure's smoke/delay well: the bulkhead left under it and
// the wall round it.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

void well_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const Well& well = *f.closure.well;
    // The bulkhead was checked under the well only when there is one.
    if (!(well.d > 0 && well.depth > 0)) return;
    const ClosureGeometry& g = f.layout.layout;

    rows.push_back(at_least_row(f.id("well_floor"), f.part, "Bulkhead left under the smoke/delay well",
                                Quantity::length, g.length - well.depth, 0.003175,
                                text_if(f.texts(),
                                        [&] {
                                            return fmt::format("The closure's {} less the well's {} depth, at "
                                                               "least {}",
                                                               inch_length_text(g.length, 3), inch_length_text(well.depth, 3),
                                                               inch_fraction_text(1, 8, MarkLimit::least));
                                        }),
                                "help-well"));

    // The nearest groove root alongside the well (a groove that reaches past
    // its floor), else the spigot's or the plug's outside.
    const double floor = g.face + g.length - well.depth;
    double groove_r = std::numeric_limits<double>::infinity();
    for (const auto& [centre, width, root_d] : g.seals) {
        if (centre + width / 2 > floor) groove_r = std::fmin(groove_r, root_d / 2);
    }
    const double outside_r = g.spigot ? (*g.spigot)[1] / 2 : g.plug_d / 2;
    rows.push_back(at_least_row(f.id("well_wall"), f.part, "Wall round the smoke/delay well", Quantity::length,
                                std::fmin(groove_r, outside_r) - well.d / 2, 0.0015875,
                                f.texts() ? "From the well to the nearest O-ring groove root (or the spigot's OD), at "
                                            "least " + inch_fraction_text(1, 16, MarkLimit::least)
                                          : "",
                                "help-well"));
}

}  // namespace vessora::checks
