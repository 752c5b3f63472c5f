// The dimensioned section view of a made part along its axis: the upper half
// cut open (hatched wall, holes, thread lines), the lower half the outside
// as seen (silhouette, edges, outer threads, knurl, facing holes), the axis,
// ordinate dimensions from station 0, datum "A", the nozzle's cone angles
// and the column of feature labels. A partial view shows only the wall above
// a cut radius, closed by a break line.
#pragma once

#include <vector>

#include "engine/drawing/labels.hpp"
#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

// Where a hole row's callout leader ends.
struct HoleAnchor {
    double z = 0;  // m, the row's station
    double x = 0;
    double y = 0;
    bool operator==(const HoleAnchor&) const = default;
};

// Draws the window z_min ≤ z ≤ z_max of the part (the caller keeps
// z_min ≤ z_max). `headroom` is the height above the part's top that the
// upright ordinate texts may take; a text that would pass it is left out.
// Gives one anchor per hole row in the window, in the part's order; nothing
// when the window keeps fewer than three profile points.
std::vector<HoleAnchor> draw_section_view(Sheet& sheet, const MadePart& part, const SectionPlacement& placement,
                                          double z_min, double z_max, bool metric, bool ordinates, double headroom);

}  // namespace vessora
