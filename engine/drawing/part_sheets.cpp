// The sheets of the made parts: the tube's long view with its two end
// details, and for every other part a section view, an end view, its hole
// callouts and an isometric view; the notes under them and, where they run
// out of room, pages of their own.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/callouts.hpp"
#include "engine/case_analysis.hpp"
#include "engine/drawing.hpp"
#include "engine/drawing/arrange.hpp"
#include "engine/drawing/end_view.hpp"
#include "engine/drawing/isometric.hpp"
#include "engine/drawing/notes.hpp"
#include "engine/drawing/section.hpp"
#include "engine/parts.hpp"
#include "engine/scene.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double kInch = units::inch;
// 4 × 72 / 0.0254. The end details of the tube are never drawn larger than this.
constexpr double kFourToOne = 11338.582677165356;  // points per metre at 4:1
constexpr std::string_view kIsoCaption = "ISOMETRIC VIEW, FOR REFERENCE";

// A view's scale as a ratio (1 is full size).
double ratio(double points_per_metre) { return points_per_metre / 72 * kInch; }

// Looks for threads in three places: holes with a thread depth, the thread list and the wording of
// the notes. The last is a case-sensitive text match, so rewording a note that starts "External
// thread" or contains "internal thread" can change which text is given.
std::string step_note(const MadePart& part, std::string_view pn) {
    const bool threaded =
        std::ranges::any_of(part.holes, [](const PartHole& h) { return h.thread_depth.has_value(); }) ||
        !part.threads.empty() || std::ranges::any_of(part.notes, [](const std::string& n) {
            return n.starts_with("External thread") || n.contains("internal thread");
        });
    if (threaded) {
        return fmt::format(
            "STEP model {}.stp: threads not modelled; see callout. In the model tapped holes are at the tap-drill Ø, "
            "internal threads at the minor Ø and external threads at the major Ø; clearance holes are at the "
            "clearance Ø. Cut every thread to its callout on this drawing, which governs.",
            pn);
    }
    return fmt::format("STEP model {}.stp is the nominal geometry; this drawing governs tolerances, finishes and notes.",
                       pn);
}

// Hole-callout blocks side by side from (x, top − 6), each with a leader to
// its row's anchor, or to the axis at the row's station when it has none.
void draw_callout_row(Sheet& sheet, double x, double top, const std::vector<const PartHole*>& rows,
                      const std::vector<TextLines>& callouts, const std::vector<HoleAnchor>& anchors,
                      const SectionPlacement& at) {
    const double y0 = top - 6;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Rows and callouts are paired by index, so both lists must have the same length and
        // order.
        const TextLines& lines = callouts[k];
        double widest = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            draw_text(sheet, x, y0 - 8.5 * static_cast<double>(i), 6.5, i == 0, lines[i]);
            widest = std::fmax(widest, glyph_text_width(lines[i], 6.5, i == 0));
        }
        const double z = rows[k]->z;
        // The fallback on the axis stands unless an anchor lies within 1e-9 m of the row's
        // station; the first such anchor wins.
        SheetPoint target = {at.origin_x + at.scale * (z - at.z_origin), at.axis_y};
        for (const HoleAnchor& a : anchors) {
            if (std::fabs(a.z - z) <= 1e-9) {
                target = {a.x, a.y};
                break;
            }
        }
        // The leader leaves 2 pt left of the first line, a little above its baseline, and bends 10
        // pt left of the text. The 26 pt added after each block therefore keep the next elbow 16
        // pt clear of the widest line before it.
        const SheetPoint elbow = {x - 10, y0 + 2.2};
        set_line_width(sheet, 0.35);
        draw_polyline(sheet, {{x - 2, y0 + 2.2}, elbow, target});
        draw_arrow_head(sheet, target, {target[0] - elbow[0], target[1] - elbow[1]});
        x += widest + 26;
    }
}

// Gives one block per row in the order of the rows, which draw_callout_row relies on.
std::vector<TextLines> callouts_of(const CaseAnalysis& analysis, const MadePart& part,
                                   const std::vector<const PartHole*>& rows, bool metric) {
    std::vector<TextLines> out;
    for (const PartHole* row : rows) out.push_back(thread_callout(analysis, part, *row, metric));
    return out;
}

// Every part except the tube: the better of two arrangements. Gives the scale.
double general_sheet(Sheet& sheet, const CaseAnalysis& analysis, const MadePart& part, bool metric, double g) {
    // These pointers reach into part.holes, so the part must not change while the rows are in use.
    std::vector<const PartHole*> rows;
    for (const PartHole& h : part.holes) rows.push_back(&h);
    const std::vector<TextLines> callouts = callouts_of(analysis, part, rows, metric);
    const Box region = {24, g, 768, 586};
    const ViewArrangement a = arrange_views(part, metric, region, callouts, false);
    const ViewArrangement b = arrange_views(part, metric, region, callouts, true);
    // Fitting counts before size: b is taken when it alone fits, or when both or neither fit and
    // its scale is larger. An equal scale keeps a, and an a that fits at 1:1 beats a b that
    // overflows at 2:1.
    const ViewArrangement& chosen = (!a.fits && b.fits) || (a.fits == b.fits && b.scale > a.scale) ? b : a;

    const double headroom = ordinate_headroom(part, 0, part.length, metric);
    // The section comes before the callouts because drawing it yields the anchors their leaders
    // end on.
    const std::vector<HoleAnchor> anchors =
        draw_section_view(sheet, part, chosen.section, 0, part.length, metric, true, headroom);
    std::string from = part.key == "fwd"   ? "from the inner (aft) end"
                       : part.key == "aft" ? "from the inner (forward) end"
                                           : "from the forward end";
    if (!rows.empty()) from += ", holes hidden";
    draw_end_view(sheet, part, chosen.end_x, chosen.end_y, chosen.scale, rows, false, {"RIGHT SIDE VIEW", from});
    draw_callout_row(sheet, chosen.callout_x, chosen.callout_y, rows, callouts, anchors, chosen.section);

    const Box& iso = chosen.iso_box;
    draw_text(sheet, iso.x0 + (iso.x1 - iso.x0 - glyph_text_width(kIsoCaption, 6.5, true)) / 2, iso.y0 + 2, 6.5, true,
              kIsoCaption);
    // The picture is inset by 4 pt, and by 14 pt at the bottom to clear the caption. In a box
    // narrower than the insets the edges would swap, so the least and largest are taken: x from
    // 100 to 106 gives 102 to 104, not 104 to 102.
    draw_shaded_isometric(sheet, part,
                          {std::fmin(iso.x0 + 4, iso.x1 - 4), std::fmin(iso.y0 + 14, iso.y1 - 4),
                           std::fmax(iso.x0 + 4, iso.x1 - 4), std::fmax(iso.y0 + 14, iso.y1 - 4)},
                          part.key == "fwd");
    return ratio(chosen.scale);
}

// One end detail of the tube's sheet (forward: the rows before half the
// length; aft: the others) in `area`, scaled down until its views fit.
void end_detail(Sheet& sheet, const CaseAnalysis& analysis, const MadePart& part, bool metric, CaseEnd end,
                const Box& area) {
    const double half = part.length / 2;
    const double od = part.od;
    const bool forward = end == CaseEnd::forward;

    std::vector<const PartHole*> rows;
    for (const PartHole& h : part.holes) {
        // A row exactly at half the length belongs to the aft detail, so each row is shown in one
        // detail only.
        if ((h.z < half) == forward) rows.push_back(&h);
    }
    const std::vector<TextLines> callouts = callouts_of(analysis, part, rows, metric);

    const auto [z_from, z_to] = tube_detail_window(analysis, part, end);
    const double zone = z_to - z_from;

    double r_min = std::numeric_limits<double>::infinity();
    for (const RzPoint& q : part.profile) r_min = std::fmin(r_min, q[0]);
    // Cuts the view half a wall thickness inside the least radius: with an outer radius of 50 mm
    // and a bore radius of 44 mm the cut is at 41 mm. It never goes below the axis.
    const double r_cut = std::fmax(0, r_min - (od / 2 - r_min) / 2);
    const double headroom = ordinate_headroom(part, z_from, z_to, metric);
    // A first estimate from the width and height left after fixed allowances, with 98 pt more held
    // back when holes call for an end view. The loop below only ever shrinks it.
    double scale = std::fmin(std::fmin((area.x1 - area.x0 - 14 - 110 - (rows.empty() ? 0 : 98)) / zone,
                                       (area.y1 - area.y0 - headroom - 20) / (od / 2 - r_cut)),
                             kFourToOne);
    const std::string title = fmt::format("DETAIL {}: {} END", forward ? "A" : "B", forward ? "FORWARD" : "AFT");
    auto layout_at = [&](double s) {
        return detail_layout(area, headroom, part, z_from, z_to, r_cut, metric, title, rows, callouts, s);
    };
    // Each step takes 4 % off. After 150 steps the scale is down to about 0.2 % of the estimate,
    // and the loop ends with that scale whether or not the layout fits.
    for (int k = 0; k < 150; ++k) {
        if (detail_fits(layout_at(scale), area)) break;
        scale *= 0.96;
    }
    const DetailLayout d = layout_at(scale);

    const std::vector<HoleAnchor> anchors =
        draw_section_view(sheet, part, d.section, z_from, z_to, metric, true, headroom);
    draw_text(sheet, area.x0, area.y1 - 9, 7.5, true, fmt::format("{}, SCALE {}:1", title, fixed(ratio(scale), 2)));
    if (!rows.empty()) {
        // The end view is at most 100 pt across and so may have a smaller scale than the section,
        // which is why its caption states its own. Its centre is set so that the tops of both
        // views are level: with od 0.1 m, scales 2000 and 1000 and the axis at 100, the centre is
        // at 150 and both tops at 200.
        const double end_scale = std::fmin(scale, 100 / od);
        draw_end_view(sheet, part, d.end_x, d.section.axis_y + scale * od / 2 - end_scale * od / 2, end_scale, rows, true,
                      {fmt::format("SECTION AT {}, SCALE {}:1", drawing_length_text(rows.front()->z, metric),
                                   fixed(ratio(end_scale), 2)),
                       "looking forward, through the holes"});
    }
    draw_callout_row(sheet, d.callout_x, d.callout_y, rows, callouts, anchors, d.section);
}

std::string tube_description(const Tube& tube, bool metric) {
    auto length = [metric](double x) { return drawing_length_text(x, metric); };
    // The wall the analysis rates: as bought, or to the bore machined out.
    const double least = body_wall(tube);
    std::string wall = length(tube.wall) + " WALL";
    // The minimum is printed only when it is more than 1e-9 m below the nominal wall, so rounding
    // does not add it.
    if (tube.wall - 1e-9 > least) wall += fmt::format(" ({} MIN)", length(least));
    // Must stay ahead of the texts below, which read the stock diameter from the supply.
    if (!tube.supply) return fmt::format("TUBE Ø{} × {} × {} LONG", length(tube.od), wall, length(tube.length));
    const std::string bore =
        bored_out(tube) ? fmt::format(", BORED OUT TO Ø{} +{} / -0", length(tube.od - 2 * tube.wall),
                                      length(machined_tolerance))
                        : std::string();
    if (turned_down(tube)) {
        return fmt::format("TUBE Ø{} ±{} TURNED FROM Ø{} STOCK{} × {} × {} LONG", length(tube.od),
                           length(machined_tolerance), length(tube.supply->stock_od), bore, wall, length(tube.length));
    }
    return fmt::format("TUBE Ø{} (STOCK OD AS SUPPLIED){} × {} × {} LONG", length(tube.od), bore, wall,
                       length(tube.length));
}

// The tube: its whole length, overall dimension and description, an
// isometric strip and the two end details. Gives the scale.
double tube_sheet(Sheet& sheet, const CaseAnalysis& analysis, const MadePart& part, bool metric, double g) {
    const Tube& tube = analysis.design.tube;
    const double length = part.length;
    const double od = part.od;
    // The view's label column stands 28 pt right of it and must stay inside
    // the border (x 780) too.
    double widest = 0;
    for (const FeatureLabel& l : feature_labels(part, {40, 0, 1, 0, 0}, 0, length, metric)) {
        widest = std::fmax(widest, glyph_text_width(l.text, 6.5, false));
    }
    // The tightest of three limits: 704 pt of length, 60 pt of diameter, and the width left beside
    // the label column. A tube 1 m long and 0.1 m across with labels 60 pt wide gets the least of
    // 704, 600 and 650, so 600 points per metre.
    const double s = std::fmin(std::fmin(704 / length, 60 / od), (778 - 40 - 28 - widest) / length);
    // Puts the top of the tube at y = 560 at every scale, so the dimension line above it is at
    // 572.
    const double axis_y = 560 - s * od / 2;
    draw_section_view(sheet, part, {40, axis_y, s, 0, 0}, 0, length, metric, false, 0);

    set_line_width(sheet, 0.3);
    const double y = axis_y + s * od / 2 + 12;
    const double xr = 40 + s * length;
    line(sheet, 40, y, xr, y);
    draw_polygon(sheet, {{40, y}, {45, y - 1.6}, {45, y + 1.6}}, true);
    draw_polygon(sheet, {{xr, y}, {xr - 5, y - 1.6}, {xr - 5, y + 1.6}}, true);
    const std::string overall = drawing_length_text(length, metric);
    draw_text(sheet, (40 + xr) / 2 - glyph_text_width(overall, 7, true) / 2, y + 3, 7, true, overall);

    if (turned_down(tube)) {
        set_line_width(sheet, 0.3);
        sheet.content += "[6 2 1 2] 0 d\n";
        for (double sign : {1.0, -1.0}) {
            const double ys = axis_y + sign * s * tube.supply->stock_od / 2;
            line(sheet, 40, ys, xr, ys);
        }
        // Back to solid lines; the dash pattern would otherwise carry over to what is stroked
        // later on this sheet.
        sheet.content += "[] 0 d\n";
    }

    const double y_t = axis_y - s * od / 2 - 14;
    const std::string description = tube_description(tube, metric);
    draw_text(sheet, 40, y_t, 7, false, description);
    const double caption_w = glyph_text_width(kIsoCaption, 6.5, true);
    draw_text(sheet, 40, y_t - 11, 6.5, true, kIsoCaption);

    const Scene solids = part_solids(part);
    SceneImage image;
    for (const ScenePiece& piece : solids.pieces) image.families.push_back(piece.family);
    image.triangles = revolve_profile(solids.pieces, false);
    // A fixed frame of three unit vectors at right angles to each other. The right vector has no
    // third component, so the model's third axis stays upright in the picture.
    image.direction = {0.1699020723354829, 0.9439004018637939, -0.28317012055913815};
    image.right = {0.9841833239736953, -0.17715299831526518, 0};
    image.up = {0.050164435890346436, 0.27869131050192464, 0.9590696965406232};
    // The picture starts 24 pt right of the wider of the description and the caption, so a long
    // description narrows it.
    image.box = fit_view_to_box(
        image, image.triangles,
        {40 + std::fmax(glyph_text_width(description, 7, false), caption_w) + 24, y_t - 26, 758, y_t + 8});
    place_image(sheet, std::move(image));

    // The details fill the room between the notes' top and the strip above. Ordering the two
    // heights keeps the box upright even when tall notes reach past the strip. The two areas are
    // 364 pt wide each, 8 pt apart.
    const double ya = std::fmin(g, y_t - 34);
    const double yb = std::fmax(g, y_t - 34);
    end_detail(sheet, analysis, part, metric, CaseEnd::forward, {24, ya, 388, yb});
    end_detail(sheet, analysis, part, metric, CaseEnd::aft, {396, ya, 760, yb});
    return ratio(s);
}

// The numbered notes from the bottom left up to the views; gives the notes
// that did not fit.
std::vector<TextLines> draw_notes(Sheet& sheet, const NotesBlock& block) {
    draw_text(sheet, 24, block.height + 10, 8, true, "NOTES");
    double y = block.height;
    for (std::size_t k = 0; k < block.notes.size(); ++k) {
        const TextLines& lines = block.notes[k];
        // A note is drawn whole or not at all: from y = 40 three lines end at 24 and fit, four
        // would end at 16. The first that does not fit takes all later ones with it, which keeps
        // the numbering in order. This happens only when the block's height was capped at 250;
        // otherwise the last line ends at 29.
        if (!(y - 8 * (static_cast<double>(lines.size()) - 1) >= 20)) {
            return {block.notes.begin() + static_cast<std::ptrdiff_t>(k), block.notes.end()};
        }
        for (const std::string& l : lines) {
            draw_text(sheet, 24, y, 6.5, false, l);
            y -= 8;
        }
        y -= 1;
    }
    return {};
}

}  // namespace

std::pair<double, double> tube_detail_window(const CaseAnalysis& analysis, const MadePart& tube, CaseEnd end) {
    const double length = tube.length;
    const double half = length / 2;
    const bool forward = end == CaseEnd::forward;
    const ClosureGeometry& layout = (forward ? analysis.forward : analysis.aft).layout;
    // Measures from the end being detailed, so the same comparisons serve both ends.
    auto from_end = [&](double z) { return forward ? z : length - z; };
    // The farthest feature from the end; NaN is passed over.
    double a = 0;
    for (const PartHole& h : tube.holes) {
        if ((h.z < half) == forward && from_end(h.z) < half) a = std::fmax(a, from_end(h.z));
    }
    if (layout.groove) a = std::fmax(a, (*layout.groove)[0] + (*layout.groove)[1]);
    if (layout.retainer) a = std::fmax(a, layout.retainer->relief_x + layout.retainer->relief_w + layout.retainer->lead_in);
    // Without a seal zone the corners of the profile count as features too, except those on the
    // end face itself and those at or beyond half the length.
    if (!layout.seal_zone) {
        for (const RzPoint& q : tube.profile) {
            const double d = from_end(q[1]);
            if (d > 1e-9 && d < half) a = std::fmax(a, d);
        }
    }
    // Shows 30 % more than the farthest feature, at least 0.75 in, at most 1.2 diameters and never
    // past the middle, so the two windows cannot overlap. For a tube 500 mm long and 100 mm
    // across, a feature at 40 mm gives 52 mm, one at 10 mm gives 19.05 mm and one at 120 mm gives
    // 120 mm.
    const double zone = std::fmin(std::fmin(std::fmax(1.3 * a, 0.75 * kInch), 1.2 * tube.od), half);
    return forward ? std::pair{0.0, zone} : std::pair{length - zone, length};
}

std::vector<DrawingPage> part_pages(const CaseAnalysis& analysis, MadePart part, bool metric,
                                    std::span<const NumberedPart> numbered) {
    // The part is taken by value, so rewriting its notes leaves the caller's part as it was. The
    // rewriting comes before the STEP note is added, which is therefore not passed through it.
    if (metric) {
        for (std::string& note : part.notes) note = millimetres_first(note);
    }
    part.notes.push_back(step_note(part, part_number_for(numbered, analysis.design.name, part.key)));
    // The notes must be complete here: their height sets how low the views may reach, so they are
    // measured before anything is drawn.
    const NotesBlock notes = sheet_notes_block(part);
    // The lower bound of the views, never below 152: notes 100 pt high give 152, and the largest
    // block of 250 pt gives 278.
    const double g = std::fmax(notes.height + 18, 142) + 10;
    Sheet sheet = new_sheet();
    const double scale = part.key == "tube" ? tube_sheet(sheet, analysis, part, metric, g)
                                            : general_sheet(sheet, analysis, part, metric, g);
    const std::vector<TextLines> rest = draw_notes(sheet, notes);
    std::vector<DrawingPage> pages;
    pages.push_back({std::move(sheet), scale, part});
    // Notes left over from the first sheet follow it directly, with a scale of 0 because these
    // pages show no view.
    for (Sheet& more : continued_notes_pages(rest)) pages.push_back({std::move(more), 0, part});
    return pages;
}

std::vector<DrawingPage> draw_part_sheets(const CaseAnalysis& analysis, bool metric,
                                          std::span<const NumberedPart> numbered) {
    std::vector<DrawingPage> pages;
    for (const auto& list : {made_parts(analysis), insulator_discs(analysis)}) {
        for (const MadePart& part : list) {
            for (DrawingPage& page : part_pages(analysis, part, metric, numbered)) pages.push_back(std::move(page));
        }
    }
    return pages;
}

}  // namespace vessora
