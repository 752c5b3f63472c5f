// The end view of a made part, looking along its axis toward −z: in outline
// mode the circles of the edges that show from beyond its far end, every
// given hole row hidden; in section mode the wall cut square at the first
// row's station, hatched, that row's holes cut open. Both add centre lines,
// the 0° mark with the angle of each row's first hole and the spacing of the
// first row, and caption lines under the view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

// Centred at (cx, cy), `scale` points per metre. `rows` are the part's hole
// rows to show, in order; the first caption is the view's title (bold).
void draw_end_view(Sheet& sheet, const MadePart& part, double cx, double cy, double scale,
                   const std::vector<const PartHole*>& rows, bool section, const std::vector<std::string>& captions);

// A 6.5 pt label beside the point at `angle` and `radius` from (cx, cy),
// moved away from the centre line in 7.5 pt steps (at most eight) while it
// overlaps a label recorded from index `first_label` on.
void place_angle_label(Sheet& sheet, double cx, double cy, std::size_t first_label, double angle, double radius,
                       std::string_view text);

}  // namespace vessora
