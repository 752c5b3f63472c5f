// Small shaded isometric pictures of one made part, drawn as vector paths.
#pragma once

#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

// The part swept round its axis in 48 facets per profile step, facets facing
// away dropped, the rest filled with a grey from a fixed light in depth order
// and outlined along silhouettes and sharp profile corners; the radial holes
// facing the viewer as dark ellipses. Fitted and centred in `box`. `flip`
// turns the part end for end. A part with fewer than three profile points,
// or of no length and no diameter, draws nothing.
void draw_shaded_isometric(Sheet& sheet, const MadePart& part, const Box& box, bool flip);

}  // namespace vessora
