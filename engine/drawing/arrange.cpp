/*
 * Computes where a part's views, labels and callouts go on a page, in points with y growing
 * upward; it measures and places but draws nothing. Text widths and feature labels give the extent
 * of a section view, and the end view and the callout row are placed from that extent. For a
 * part's main views the code searches for a scale at which all the boxes fit. For a detail the
 * caller supplies the scale, gets the boxes back and has them tested separately.
 */
#include "engine/drawing/arrange.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/callouts.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// 72 / 0.0254 × 4, so part dimensions are in metres; it caps the scale at which arrange_views
// starts.
constexpr double kFourToOne = 11338.582677165356;  // points per metre at 4:1

// The comparisons are strict, so boxes that only share an edge do not overlap.
bool overlap(const Box& a, const Box& b) { return a.x1 > b.x0 && b.x1 > a.x0 && a.y1 > b.y0 && b.y1 > a.y0; }

// The slack of 1e-6 pt absorbs rounding: a section view's left edge is placed exactly on the
// region's edge.
bool within(const Box& b, const Box& region) {
    return b.x0 >= region.x0 - 1e-6 && b.x1 <= region.x1 + 1e-6 && b.y0 >= region.y0 - 1e-6 &&
           b.y1 <= region.y1 + 1e-6;
}

// A box from two corners in any order.
Box box_of(double xa, double ya, double xb, double yb) {
    return {std::fmin(xa, xb), std::fmin(ya, yb), std::fmax(xa, xb), std::fmax(ya, yb)};
}

// The callout row's box: blocks side by side, 26 pt apart, from `left` to
// past `text_x`, hanging from `top`. None without callouts.
std::optional<Box> callout_row_box(const std::vector<TextLines>& callouts, double left, double text_x, double top) {
    if (callouts.empty()) return std::nullopt;
    double width = 0;
    double height = 0;
    for (std::size_t k = 0; k < callouts.size(); ++k) {
        const auto [w, h] = text_block_size(callouts[k]);
        // Only blocks after the first add the gap: widths 80 and 60 give 80 + 60 + 26 = 166.
        width += k == 0 ? w : w + 26;
        height = std::fmax(height, h);
    }
    return box_of(left, top - height - 2, text_x + width, top);
}

}  // namespace

// The widest line sets the width and each line takes 8.5 pt of height, so three lines are 25.5 pt
// high; no lines give zero by zero.
std::pair<double, double> text_block_size(const TextLines& lines) {
    double width = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) width = std::fmax(width, glyph_text_width(lines[i], 6.5, i == 0));
    return {width, 8.5 * static_cast<double>(lines.size())};
}

// The ordinate texts stand upright above the view, so the width of the longest becomes height;
// without stations 22 pt remain.
double ordinate_headroom(const MadePart& part, double z_from, double z_to, bool metric) {
    double widest = 0;
    for (double s : ordinate_stations(part, z_from, z_to)) {
        widest = std::fmax(widest, glyph_text_width(ordinate_text(s, metric), 6.5, false));
    }
    return 22 + widest;
}

Box section_view_extent(const MadePart& part, const SectionPlacement& p, double z_from, double z_to, bool metric,
                        double headroom) {
    const double r = part.od / 2;
    // With a positive r_cut the view stops at that radius above the axis; otherwise it reaches the
    // full radius below it.
    const double bottom = p.r_cut > 0 ? p.axis_y + p.r_cut * p.scale : p.axis_y - r * p.scale;
    const double top = p.axis_y + r * p.scale;
    const double xa = p.origin_x + (z_from - p.z_origin) * p.scale;
    const double xb = p.origin_x + (z_to - p.z_origin) * p.scale;
    Box box = box_of(xa - 10, bottom - 4, xb + 10, top + headroom);
    double widest = 0;
    // Labels can lie above or below the outline, so they stretch the box vertically, and the
    // widest one sets the room kept to the right of the view.
    for (const FeatureLabel& l : feature_labels(part, p, z_from, z_to, metric)) {
        box.y0 = std::fmin(box.y0, l.y - 3);
        box.y1 = std::fmax(box.y1, l.y + 7);
        widest = std::fmax(widest, glyph_text_width(l.text, 6.5, false));
    }
    box.x1 = std::fmax(box.x1, xb + 28 + widest + 2);
    // A view that starts at the part's z = 0 end needs 14 pt on its left instead of 10. Both
    // layouts put origin_x 14 pt inside the region to match, so changing one number alone makes
    // such views fail the fit.
    if (std::fabs(z_from) < 1e-12) box.x0 = std::fmin(box.x0, xa - 14);
    return box;
}

ViewArrangement arrange_views(const MadePart& part, bool metric, const Box& region,
                              const std::vector<TextLines>& callouts, bool shared) {
    const double headroom = ordinate_headroom(part, 0, part.length, metric);
    const double length = part.length;
    const double d = part.od;
    const bool holes = !part.holes.empty();
    const double margin_right = holes ? 74 : 16;
    const double margin_top = holes ? 34 : 10;
    const double w = region.x1 - region.x0;
    const double h = region.y1 - region.y0;
    ViewArrangement out;
    Box allowed = region;
    // Shared, the isometric view takes only the lower right corner and the other views may use the
    // space above and beside it; otherwise it gets a full-height column and they end 12 pt before
    // it.
    if (shared) {
        out.iso_box = {region.x1 - 0.36 * w, region.y0, region.x1, region.y0 + 0.46 * h};
    } else {
        out.iso_box = {region.x1 - 0.3 * w, region.y0, region.x1, region.y1};
        allowed.x1 = region.x1 - 0.3 * w - 12;
    }
    const Box keep_clear = {out.iso_box.x0 - 10, out.iso_box.y0, out.iso_box.x1, out.iso_box.y1 + 8};

    // The arrangement at scale s, and whether it fits.
    auto at_scale = [&](double s) {
        ViewArrangement a = out;
        a.scale = s;
        const double origin_x = allowed.x0 + 14;
        const double axis_y = allowed.y1 - headroom - 0.5 * d * s;
        a.section = {origin_x, axis_y, s, 0, 0};
        const Box extent = section_view_extent(part, a.section, 0, length, metric, headroom);
        const double half = 0.5 * d * s;
        a.end_x = extent.x1 + 24 + half;
        a.end_y = axis_y;
        const Box end = box_of(a.end_x - half - 24, axis_y - half - 30, a.end_x + half + margin_right,
                               axis_y + half + margin_top);
        a.callout_y = std::fmin(extent.y0, end.y0) - 6;
        a.callout_x = origin_x + 12;
        std::vector<Box> boxes = {extent, end};
        if (auto row = callout_row_box(callouts, origin_x, a.callout_x, a.callout_y)) boxes.push_back(*row);
        // The views are not tested against each other: the end view's box starts where the
        // section's extent ends, and the callouts hang 6 pt below both.
        a.fits = std::ranges::all_of(boxes, [&](const Box& b) { return within(b, allowed) && !overlap(keep_clear, b); });
        return a;
    };

    // An upper estimate from the room left after fixed margins. With 500 pt of width, holes, a 1 m
    // length and a 0.1 m diameter, the width allows (500 - 14 - 120 - 24 - 74) / 1.1 = 243.6
    // points per metre. Label widths are known only once placed, hence the search below.
    double s = std::fmin(std::fmin((allowed.x1 - allowed.x0 - 14 - 120 - 24 - margin_right) / (length + d),
                                   (allowed.y1 - allowed.y0 - headroom - 30) / d),
                         kFourToOne);
    // Each step shrinks the scale by 4 %, down to about 0.2 % of the start after 150 steps. If
    // nothing fits, the last arrangement is still returned with `fits` false, so callers must
    // check it.
    for (int k = 0; k < 150; ++k) {
        if (at_scale(s).fits) break;
        s *= 0.96;
    }
    return at_scale(s);
}

DetailLayout detail_layout(const Box& region, double headroom, const MadePart& part, double z_from, double z_to,
                           double r_cut, bool metric, std::string_view title, const std::vector<const PartHole*>& rows,
                           const std::vector<TextLines>& callouts, double scale) {
    DetailLayout out;
    const double od = part.od;
    const double origin_x = region.x0 + 14;
    // The 14 pt leave room for the 12 pt title strip above the ordinate texts.
    const double axis_y = region.y1 - 14 - headroom - 0.5 * od * scale;
    out.section = {origin_x, axis_y, scale, z_from, r_cut};
    const Box extent = section_view_extent(part, out.section, z_from, z_to, metric, headroom);
    out.boxes.push_back(extent);
    const double t = glyph_text_width(title, 7.5, true);
    out.boxes.push_back(box_of(region.x0, region.y1 - 12, region.x0 + t + 80, region.y1));
    // The end view shares the section's scale until its diameter would pass 100 pt: a 0.1 m part
    // at 2000 points per metre is 200 pt high in section, but its end view radius stays 50.
    const double e = std::fmin(scale, 100 / od) * od / 2;
    out.end_x = extent.x1 + 24 + e;
    double lowest = extent.y0;
    if (!rows.empty()) {
        // Aligns the top of the end view with the top of the section, so a capped end view is
        // centred above the section's axis.
        const double c = axis_y + scale * od / 2 - e;
        const Box end = box_of(out.end_x - e - 24, c - e - 30, out.end_x + e + 74, c + e + 34);
        out.boxes.push_back(end);
        lowest = std::fmin(lowest, end.y0);
    }
    out.callout_y = lowest - 6;
    out.callout_x = origin_x + 12;
    if (auto row = callout_row_box(callouts, origin_x, out.callout_x, out.callout_y)) out.boxes.push_back(*row);
    return out;
}

// Every box must lie in the region and no two may overlap; unlike in arrange_views, each pair is
// tested, since the title strip can run above the end view.
bool detail_fits(const DetailLayout& detail, const Box& region) {
    const std::vector<Box>& boxes = detail.boxes;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (b.x0 < region.x0 - 1e-6 || b.x1 > region.x1 + 1e-6 || b.y0 < region.y0 - 1e-6 ||
            b.y1 > region.y1 + 1e-6) {
            return false;
        }
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (overlap(b, boxes[j])) return false;
        }
    }
    return true;
}

}  // namespace vessora
