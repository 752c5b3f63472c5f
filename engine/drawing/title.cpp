/*
 * Draws the title block in the lower right corner of a sheet: two filled bands with the brand
 * names, the part name and the projection symbol, then a grid of six labelled cells, and a footer
 * line just above the block. Fills come before the text and lines that lie on them, since later
 * operators cover earlier ones. Each colour stays set until the next, and the block ends by
 * restoring black.
 */
#include "engine/drawing/title.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/drawing/notes.hpp"
#include "engine/parts.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kNavy = {15, 27, 45};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kOrange = {242, 85, 27};
constexpr Rgb kSubtitle = {159, 176, 200};
constexpr Rgb kLabel = {91, 107, 130};

// Converts 0 to 255 levels to the 0 to 1 range of PDF, for stroke and fill alike.
void colour(Sheet& sheet, const Rgb& c) { set_rgb(sheet, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }

}  // namespace

void draw_title_block(Sheet& sheet, const CaseAnalysis& analysis, const MadePart& part,
                      std::string_view part_number, std::size_t index, std::size_t count, double scale, bool metric,
                      std::string_view date) {
    const CaseDesign& design = analysis.design;
    // Keeps the block's words out of the sheet's labels. The flag is cleared at the end whatever
    // it was before the call.
    sheet.no_labels = true;

    colour(sheet, kNavy);
    fill_rect(sheet, 474, 110, 300, 20);
    colour(sheet, kWhite);
    put_text(sheet, 481, 116.5, 10, true, "KESTREL");
    colour(sheet, kOrange);
    put_text(sheet, 481 + text_width("KESTREL", 10), 116.5, 10, true, "FORGE");
    // Works back from the right edge at 767: 52.7 is room for the subtitle, 4 the gap, 38.9 the
    // name, so x2 is 671.4. The subtitle's room is a fixed number and must follow any change to
    // its wording or size.
    const double x2 = 767 - text_width("Vessora", 10) - 4 - 52.7;
    colour(sheet, kWhite);
    put_text(sheet, x2, 116.5, 10, true, "Vess");
    colour(sheet, kOrange);
    put_text(sheet, x2 + text_width("Vess", 10), 116.5, 10, true, "ora");
    colour(sheet, kSubtitle);
    put_text(sheet, x2 + text_width("Vessora", 10) + 4, 116.5, 6.5, false, "motor case design");

    colour(sheet, kNavy);
    fill_rect(sheet, 474, 87, 300, 23);
    colour(sheet, kOrange);
    // Overlaps the bottom of the navy band, so it has to be painted after it.
    fill_rect(sheet, 474, 86, 300, 1.6);
    colour(sheet, kWhite);
    put_text(sheet, 480, 94, 11, true, part.name);

    // Third-angle projection: the cone's end view beside its side view.
    set_line_width(sheet, 0.6);
    // Still drawn in the white set for the part name. The circles have diameters 6 and 13, the
    // same as the heights of the cone's two ends, and all share the centre line at 98.5.
    circle_path(sheet, 722, 98.5, 3);
    sheet.content += "S\n";
    circle_path(sheet, 722, 98.5, 6.5);
    sheet.content += "S\n";
    draw_polygon(sheet, {{734, 95.5}, {752, 92}, {752, 105}, {734, 101.5}}, false);
    set_line_width(sheet, 0.3);
    line(sheet, 713, 98.5, 755, 98.5);

    colour(sheet, kNavy);
    set_line_width(sheet, 0.8);
    // Comes after the fills so that the bands cannot cover the frame.
    stroke_rect(sheet, 474, 18, 300, 112);
    set_line_width(sheet, 0.4);
    line(sheet, 474, 41, 774, 41);
    line(sheet, 474, 64, 774, 64);
    line(sheet, 624, 18, 624, 86);

    // A scale of zero or less stands for a sheet without one; 0.5 is shown as "0.50:1".
    const std::string scale_text = scale > 0 ? fixed(scale, 2) + ":1" : "none";
    struct Cell {
        double x;
        double y;
        std::string_view label;
        std::string value;
    };
    const std::array<Cell, 6> cells = {{
        {478, 78, "MATERIAL", material_name(part.material)},
        {628, 78, "PART NUMBER / REVISION", fmt::format("{} / rev {}", part_number, design.revision.value_or(0))},
        {478, 55, "UNITS / SCALE", fmt::format("{} / {}", metric ? "mm" : "in [mm]", scale_text)},
        {628, 55, "TOLERANCES UNLESS NOTED",
         metric ? "±0.13 mm  ANG ±0.5°" : ".XXX ±0.005  .XX ±0.01  ANG ±0.5°"},
        {478, 32, "DRAWN BY / DATE", fmt::format("Vessora {} / {}", PROGRAM_VERSION, date)},
        {628, 32, "SHEET / KESTREL FORGE", fmt::format("{} of {} / {}", index, count, MAKER_WEB_HOST)},
    }};
    for (const Cell& cell : cells) {
        colour(sheet, kLabel);
        put_text(sheet, cell.x, cell.y, 5.5, false, cell.label);
        colour(sheet, kNavy);
        // Picks the largest size up to 8 that fits 142 pt, the cell's 150 less 4 on either side. A
        // value 20 pt wide at size 1 gets 142 / 20 = 7.1. The inner limit avoids dividing by zero
        // for an empty value.
        const double size = std::fmin(142 / std::fmax(text_width(cell.value, 1), 1), 8);
        put_text(sheet, cell.x, cell.y - 10, size, true, cell.value);
    }

    colour(sheet, kLabel);
    const std::string footer = fmt::format("Case id {} · third-angle projection · break sharp edges 0.010 unless noted",
                                           design.id ? std::string_view(*design.id) : std::string_view("unsaved"));
    put_text(sheet, 474, 134, 5.5, false, metric ? millimetres_first(footer) : footer);
    set_grey(sheet, 0);
    sheet.no_labels = false;
}

}  // namespace vessora
