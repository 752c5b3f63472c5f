// The drawing set: the assembly sheet (half section with balloons, legend,
// parts list and isometric picture), the finished-parts sheet, then every
// part's sheets, each page with its title block, as one PDF.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/case_analysis.hpp"
#include "engine/drawing.hpp"
#include "engine/drawing/isometric.hpp"
#include "engine/scene.hpp"
#include "engine/step.hpp"

namespace vessora {

namespace {

// One entry of the colour key on the assembly sheet, with colours as 0–255 components. The table
// is indexed by the numeric value of MaterialFamily, so its order must follow that enum.
struct Legend {
    std::string_view name;
    std::array<int, 3> fill;
    std::array<int, 3> outline;
};
// By family; the cut-outs of holes (the last family) have no entry.
constexpr std::array<Legend, 7> kLegend = {{
    {"aluminium", {213, 221, 232}, {91, 107, 130}},
    {"steel", {185, 192, 202}, {62, 70, 82}},
    {"graphite", {74, 79, 87}, {154, 160, 170}},
    {"phenolic", {216, 180, 122}, {127, 95, 48}},
    {"liner", {231, 216, 184}, {168, 145, 106}},
    {"O-ring", {26, 26, 26}, {26, 26, 26}},
    {"composite", {107, 120, 110}, {44, 51, 46}},
}};

// Also measured when the sheet is drawn, since the colour key starts where this caption ends.
constexpr std::string_view kSectionCaption = "CUTAWAY VIEW, HALF SECTION, FOR REFERENCE";
constexpr std::string_view kIsoCaption = "ISOMETRIC VIEW, FOR REFERENCE";

// Fills in only the viewing axes; scale, offsets, box and triangles are set later by the caller
// and the fitting functions. The three vectors must be perpendicular unit vectors with right × up
// = −direction, so none of them can be changed alone.
SceneImage framed(const Vec3& direction, const Vec3& right, const Vec3& up) {
    SceneImage image;
    image.direction = direction;
    image.right = right;
    image.up = up;
    return image;
}

// Looks down at about 22° (the z part of the direction is −0.373). Because right has no z part,
// horizontal lines across the view stay level.
SceneImage half_section_frame() {
    return framed({0.26658505805373084, 0.8886168601791029, -0.3732190812752232},
                  {0.9578262852211514, -0.2873478855663454, 0},
                  {0.1072437138574494, 0.357479046191498, 0.9277432389255544});
}
// A steeper view, about 28.5° downwards.
SceneImage isometric_frame() {
    return framed({0.42346548685193386, 0.7699372488216979, -0.4773610942694527},
                  {0.876215908676647, -0.4819187497721559, 0},
                  {0.2300492617402029, 0.4182713849821871, 0.878707224095643});
}
// The flattest of the three views, about 16° downwards, for the long parts that fill a whole row.
SceneImage row_frame() {
    return framed({0.20619362663645896, 0.9372437574384498, -0.2811731272315349},
                  {0.97664446670509, -0.2148617826751198, 0},
                  {0.060413359357305865, 0.27460617889684485, 0.9596570598515071});
}

// One entry per piece in piece order, repeats included, so that an index into the pieces is also
// an index into this list.
std::vector<MaterialFamily> families_of(const Scene& scene) {
    std::vector<MaterialFamily> out;
    for (const ScenePiece& piece : scene.pieces) out.push_back(piece.family);
    return out;
}

void rgb(Sheet& sheet, const std::array<int, 3>& c) { set_rgb(sheet, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }

// Gives page coordinates only once the view's scale and offsets have been fitted. Depth along the
// viewing direction is dropped.
SheetPoint project(const SceneImage& view, const Vec3& p) {
    return {view.scale * dot(p, view.right) + view.offset_x, view.scale * dot(p, view.up) + view.offset_y};
}

// The point on the picture that a balloon's leader touches, and the item number shown in the
// balloon.
struct Balloon {
    SheetPoint target;
    std::uint64_t item = 0;
};

// Lays the sheet out from the top down: balloons, picture, caption with colour key, then the parts
// list with the isometric picture beside it. Everything below the picture is placed from the
// bottom of its fitted box, so a taller picture leaves less room for the list.
Sheet assembly_sheet(const Scene& scene) {
    Sheet sheet = new_sheet();
    SceneImage image = half_section_frame();
    image.families = families_of(scene);
    image.triangles = revolve_profile(scene.pieces, true);
    image.section = true;

    // The view alone, then the picture: one extent serves both fits.
    const Box extent = view_extent(image, image.triangles);
    // A trial fit into a large square, used only for the picture's aspect ratio. It works on a
    // separate frame, so the real image is fitted just once.
    SceneImage probe = half_section_frame();
    const Box unit = fit_extent_to_box(probe, extent, {0, 0, 1000, 1000});
    const double aspect = (unit.x1 - unit.x0) / std::fmax(unit.y1 - unit.y0, 1e-9);
    // The height that fills a width of 720, kept between 60 and 230: an aspect of 6 gives 120, an
    // aspect of 2 would give 360 and is held at 230, and an aspect of 20 would give 36 and is
    // raised to 60.
    const double h = std::fmin(std::fmax(720 / aspect, 60), 230);
    const Box box = fit_extent_to_box(image, extent, {36, 556 - h, 756, 556});
    image.box = box;

    std::vector<Balloon> balloons;
    for (const ScenePart& item : scene.parts) {
        std::optional<SheetPoint> best;
        // Anchors on the cut faces come first; the other kind is tried only if no piece of the
        // part gave one. Among the anchors found the highest on the page wins, and the later piece
        // on a tie.
        for (bool cut : {true, false}) {
            for (const ScenePiece& piece : scene.pieces) {
                if (piece.part != item.id) continue;
                if (const auto anchor = piece_anchor(piece, cut)) {
                    const SheetPoint p = project(image, *anchor);
                    if (!best || p[1] >= (*best)[1]) best = p;
                }
            }
            if (best) break;
        }
        // A part without an anchor gets no balloon but still has its row in the parts list.
        if (best) balloons.push_back({*best, item.id});
    }
    // balloon_positions spreads the balloons in the order it is given, so they have to go in from
    // left to right. The stable sort keeps parts with equal x in scene order.
    std::ranges::stable_sort(balloons, [](const Balloon& a, const Balloon& b) {
        return total_order_key(a.target[0]) < total_order_key(b.target[0]);
    });
    std::vector<double> targets;
    for (const Balloon& b : balloons) targets.push_back(b.target[0]);
    // The limits are moved in by the balloon's radius of 6.5, so that circles at the ends stay
    // within the width.
    const std::vector<double> positions =
        balloon_positions(targets, std::fmin(box.x0, 36) + 6.5, std::fmax(box.x1, 756) - 6.5);

    // The image is moved away here, so every projection has to be done before this line. Placing
    // it first also puts the leaders and balloons on top of the picture.
    place_image(sheet, std::move(image));

    set_line_width(sheet, 0.4);
    for (std::size_t i = 0; i < balloons.size(); ++i) {
        const SheetPoint& t = balloons[i].target;
        const double x = positions[i];
        set_grey(sheet, 0);
        // The leader starts at the lower edge of the balloon, 14 − 6.5 = 7.5 above the picture.
        line(sheet, x, box.y1 + 7.5, t[0], t[1]);
        circle_path(sheet, t[0], t[1], 0.9);
        // The dot is filled in black, then the fill turns white so that the balloon's circle is
        // painted white with a black rim; 0 g brings black back for the number.
        sheet.content += "f\n1 g\n";
        circle_path(sheet, x, box.y1 + 14, 6.5);
        sheet.content += "B\n0 g\n";
        const std::string number = fmt::format("{}", balloons[i].item);
        draw_text(sheet, x - glyph_text_width(number, 7, true) / 2, box.y1 + 11.5, 7, true, number);
    }

    draw_text(sheet, box.x0, box.y0 - 11, 6.5, true, kSectionCaption);
    double x = box.x0 + glyph_text_width(kSectionCaption, 6.5, true) + 18;
    std::vector<MaterialFamily> shown;
    for (const ScenePiece& piece : scene.pieces) {
        const auto f = static_cast<std::size_t>(piece.family);
        // Each family is shown once, in the order it first appears. The size test skips the family
        // that has no entry, which would otherwise read past the table.
        if (f >= kLegend.size() || std::ranges::find(shown, piece.family) != shown.end()) continue;
        shown.push_back(piece.family);
        const Legend& entry = kLegend[f];
        rgb(sheet, entry.fill);
        fill_rect(sheet, x, box.y0 - 11.5, 12, 7);
        rgb(sheet, entry.outline);
        set_line_width(sheet, 0.5);
        stroke_rect(sheet, x, box.y0 - 11.5, 12, 7);
        set_grey(sheet, 0);
        draw_text(sheet, x + 15, box.y0 - 11, 6, false, entry.name);
        // 12 for the swatch, 3 before the name and 10 before the next swatch.
        x += glyph_text_width(entry.name, 6, false) + 25;
    }

    draw_text(sheet, 28, box.y0 - 28, 8, true, "PARTS LIST");
    double y = box.y0 - 40;
    for (const auto& [hx, head] : {std::pair{28.0, "ITEM"}, std::pair{54.0, "QTY"}, std::pair{78.0, "DESCRIPTION"},
                                   std::pair{288.1, "MATERIAL"}}) {
        draw_text(sheet, hx, y, 6, true, head);
    }
    set_line_width(sheet, 0.4);
    line(sheet, 28, y - 2.5, 460, y - 2.5);
    for (const ScenePart& item : scene.parts) {
        // Rows stop before they pass y = 22. With the picture's bottom at 326 the heading stands
        // at 286, which leaves room for 29 rows of 9.
        if (y - 9 < 22) break;
        y -= 9;
        draw_text(sheet, 32, y, 6.5, false, fmt::format("{}", item.id));
        draw_text(sheet, 58, y, 6.5, false, fmt::format("{}", item.quantity));
        // The width ends 6 short of the material column: 288.1 − 78 − 6 = 204.1. The material may
        // run to the end of the rule at 460.
        draw_text(sheet, 78, y, 6.5, false, fit_text(item.name, 204.1, 6.5));
        draw_text(sheet, 288.1, y, 6.5, false, fit_text(item.material, 171.9, 6.5));
    }
    if (y - 12 > 22) {
        draw_text(sheet, 28, y - 12, 6, false,
                  fit_text("Bought parts from the BOM; each made part has its own sheet. The grain space is shown empty.",
                           432, 6));
    }

    // The isometric picture is drawn only if more than 40 of height is left above y = 164; with
    // the picture's bottom at 326 it gets 168. Its column starts at 474, clear of the list's rule.
    if (box.y0 + 6 - 164 > 40) {
        SceneImage iso = isometric_frame();
        iso.families = families_of(scene);
        iso.triangles = revolve_profile(scene.pieces, false);
        const Box fitted = fit_view_to_box(iso, iso.triangles, {474, 164, 764, box.y0 + 6});
        iso.box = fitted;
        place_image(sheet, std::move(iso));
        draw_text(sheet, fitted.x0 + (fitted.x1 - fitted.x0 - glyph_text_width(kIsoCaption, 6.5, true)) / 2,
                  fitted.y0 - 11, 6.5, true, kIsoCaption);
    }
    return sheet;
}

// Gives each tube and liner a row across the page in scene order, and collects the other made
// parts for a grid in the space below the rows.
Sheet finished_parts_sheet(const Scene& scene) {
    Sheet sheet = new_sheet();
    draw_text(sheet, 28, 578, 8, true, "FINISHED PARTS, ISOMETRIC VIEWS, FOR REFERENCE");
    double p = 564;
    std::vector<const ScenePart*> grid;
    for (const ScenePart& item : scene.parts) {
        // Items without a made part, such as bought ones, have no solid to draw here.
        if (!item.part) continue;
        const MadePart& part = *item.part;
        if (part.key != "tube" && part.key != "liner") {
            grid.push_back(&item);
            continue;
        }
        const Scene solids = part_solids(part);
        SceneImage image = row_frame();
        image.families = families_of(solids);
        image.triangles = revolve_profile(solids.pieces, false);
        const Box fitted = fit_view_to_box(image, image.triangles, {44, p - 60, 748, p});
        image.box = fitted;
        place_image(sheet, std::move(image));
        view_caption(sheet, fitted, static_cast<std::uint32_t>(item.id), part.name);
        // 60 for the picture and 24 for its caption and the gap to the next row.
        p -= 84;
    }
    // Has to come before the grid sums: with no parts the column count would be 0 and the row
    // count would divide by it.
    if (grid.empty()) return sheet;
    const std::size_t count = grid.size();
    const std::size_t c = std::min<std::size_t>(count, 4);
    // Rounds up, so a part-filled last row counts: 6 parts in 4 columns give (6 + 3) / 4 = 2 rows.
    const std::size_t r = (count + c - 1) / c;
    // After one tube row p is 480, so the grid runs from 480 down to 164, and two rows get 158
    // each.
    const double top = std::fmax(p, 164);
    const double span = top - std::fmin(p, 164);
    const double w = 732.0 / static_cast<double>(c);
    const double h = span / static_cast<double>(r);
    for (std::size_t m = 0; m < count; ++m) {
        const auto col = static_cast<double>(m % c);
        const auto row = static_cast<double>(m / c);
        // The cell is set in by 16 at the bottom, where its caption goes, and by 4 at the top.
        // Neighbouring cells are 20 apart.
        const Box cell = {col * w + 40, top - (row + 1) * h + 16, (col + 1) * w + 20, top - row * h - 4};
        if (cell.y1 - cell.y0 < 20) continue;
        const MadePart& part = *grid[m]->part;
        draw_shaded_isometric(sheet, part, cell, part.key == "fwd" || part.key.ends_with("disc"));
        view_caption(sheet, cell, static_cast<std::uint32_t>(grid[m]->id), part.name);
    }
    return sheet;
}

}  // namespace

// Places balloons as near to their targets as the spacing allows, one result per target in the
// same order. The targets must be in ascending order. If there are too many for the range, the
// spacing and the left limit win, and the last balloons go beyond hi.
std::vector<double> balloon_positions(std::span<const double> targets, double lo, double hi) {
    const std::size_t n = targets.size();
    std::vector<double> x(n);
    if (n == 0) return x;
    // The even share of the range, kept between 13.5 and 17. The lower limit is just over the
    // 13-wide balloon, so neighbours never touch.
    const double s = n >= 2 ? std::clamp((hi - lo) / static_cast<double>(n - 1), 13.5, 17.0) : 17.0;
    for (std::size_t i = 0; i < n; ++i) x[i] = std::fmin(std::fmax(targets[i], lo), hi);
    for (std::size_t i = 1; i < n; ++i) x[i] = std::fmax(x[i], x[i - 1] + s);
    // When the row runs past the right limit, all of it moves left by the excess, which keeps the
    // gaps. With limits 0 and 34 and targets 0, 33, 34 the spacing is 17: spreading gives 0, 33,
    // 50, and moving gives −16, 17, 34.
    if (x[n - 1] > hi) {
        const double excess = x[n - 1] - hi;
        for (double& v : x) v -= excess;
        for (std::size_t i = n - 1; i-- > 0;) x[i] = std::fmin(x[i], x[i + 1] - s);
    }
    // Brings back whatever the move pushed past the left limit without closing any gap; in the
    // example above the result is 0, 17, 34.
    for (std::size_t i = 0; i < n; ++i) x[i] = std::fmax(x[i], lo + static_cast<double>(i) * s);
    return x;
}

// The title block is drawn from a MadePart, so the sheets that show no single part get one with
// the tube's material, length and diameter. Its profile stays empty, so it is not fit for drawing
// a view.
MadePart assembly_part(const CaseAnalysis& analysis, std::string_view key, std::string_view name) {
    MadePart part;
    part.key = key;
    part.name = name;
    part.material = analysis.design.tube.material;
    part.length = analysis.design.tube.length;
    part.od = analysis.design.tube.od;
    return part;
}

namespace {

// Collects all the pages first and adds the title blocks at the end, because each block states its
// page number and the total.
std::vector<DrawingPage> set_pages(const CaseAnalysis& analysis, bool metric, std::span<const NumberedPart> numbered,
                                   Clock clock) {
    std::vector<DrawingPage> parts = draw_part_sheets(analysis, metric, numbered);
    const Scene scene = scene_parts(analysis);
    std::vector<DrawingPage> pages;
    pages.push_back({assembly_sheet(scene), 0, assembly_part(analysis, "assembly", "Motor case assembly")});
    pages.push_back({finished_parts_sheet(scene), 0, assembly_part(analysis, "parts", "Finished parts")});
    // The part pages are moved, not copied; `parts` must not be read after this.
    pages.insert(pages.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));

    // Read once, so every page bears the same date even if the day changes while the set is drawn.
    const std::string date = today_text(clock);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        DrawingPage& page = pages[i];
        draw_title_block(page.sheet, analysis, page.part,
                         part_number_for(numbered, analysis.design.name, page.part.key), i + 1, pages.size(),
                         page.scale, metric, date);
    }
    return pages;
}

}  // namespace

// Numbers the parts itself and does not ask for a refusal, so unlike build_drawing_set it always
// gives pages.
std::vector<DrawingPage> drawing_set_pages(const CaseAnalysis& analysis, bool metric, Clock clock) {
    return set_pages(analysis, metric, numbered_parts(analysis), clock);
}

std::vector<std::uint8_t> drawing_set_pdf(const CaseAnalysis& analysis, bool metric,
                                          std::span<const NumberedPart> numbered, Clock clock) {
    std::vector<Sheet> sheets;
    // The pages are temporary, so their sheets can be moved out; the writer needs only the sheets,
    // in page order.
    for (DrawingPage& page : set_pages(analysis, metric, numbered, clock)) sheets.push_back(std::move(page.sheet));
    return write_drawings_pdf(sheets, analysis.design.name + " drawings");
}

std::expected<std::vector<std::uint8_t>, std::string> build_drawing_set(const CaseAnalysis& analysis, bool metric,
                                                                        Clock clock) {
    const std::vector<NumberedPart> numbered = numbered_parts(analysis);
    // Checked before any drawing is done, so a refused set costs nothing and the caller gets the
    // reason as the error. The same numbered list then goes on to the title blocks.
    if (auto refusal = unmade_part_refusal(numbered)) return std::unexpected(std::move(*refusal));
    return drawing_set_pdf(analysis, metric, numbered, clock);
}

}  // namespace vessora
