// The title block every drawing sheet carries in its lower right corner.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

struct CaseAnalysis;

// Draws the block last on a sheet: the maker's and the program's logo, the
// part's name, the projection symbol, the cells for material, part number
// and revision, units and scale ("none" at a scale of 0 or less), general
// tolerances, program and `date`, sheet "{index} of {count}", and the footer
// with the case id. Records no labels.
void draw_title_block(Sheet& sheet, const CaseAnalysis& analysis, const MadePart& part,
                      std::string_view part_number, std::size_t index, std::size_t count, double scale, bool metric,
                      std::string_view date);

}  // namespace vessora
