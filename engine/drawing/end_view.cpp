/*
 * Draws a part as seen along its axis by appending PDF operators to `sheet.content`, later strokes
 * lying over earlier ones. The wall comes first, either as a hatched ring or as the circles that
 * visible_radii finds, then centre lines, holes, angle arcs and captions. Dash pattern, grey and
 * line width stay in force until changed, so each dashed stretch is closed with an empty pattern.
 * Angle labels go through place_angle_label, which reads the boxes in `sheet.labels` to look for a
 * free place.
 */
#include "engine/drawing/end_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <fmt/format.h>

#include "engine/drawing/labels.hpp"
#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double kDegrees = 57.29577951308232;
// More hatch strokes than this cannot be told apart on a page.
constexpr int kMostStrokes = 20000;

// Even-odd containment of the point (r, z) in a closed profile.
bool contains(const std::vector<RzPoint>& p, double r, double z) {
    bool inside = false;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        // Only edges with one end above z and the other not above it count. This skips edges of
        // constant z, whose division below would be by zero, and counts a corner shared by two
        // edges consistently.
        if ((a[1] > z) == (b[1] > z)) continue;
        if (a[0] + (z - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) > r) inside = !inside;
    }
    return inside;
}

// The radii of the edge circles seen from beyond the part's far end: a circle
// is hidden where material further along surrounds it on both sides.
std::vector<double> visible_radii(const MadePart& part) {
    // Corner arcs are taken off first; otherwise each point along an arc could bring a circle of
    // its own.
    const std::vector<RzPoint> p = part_with_sharp_corners(part).profile;
    const double tol = part.od * 1e-5;
    std::vector<double> sorted;
    for (const RzPoint& q : p) sorted.push_back(q[1]);
    std::ranges::sort(sorted, [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    std::vector<double> stations;
    for (double s : sorted) {
        if (stations.empty() || !(s - stations.back() < 1e-9)) stations.push_back(s);
    }
    std::vector<double> radii;
    for (const auto& [r, z] : p) {
        if (r < 1e-9) continue;
        if (std::ranges::any_of(radii, [r](double x) { return std::fabs(x - r) <= 1e-7; })) continue;
        bool hidden = false;
        if (stations.size() >= 2) {
            for (std::size_t k = 0; k + 1 < stations.size() && !hidden; ++k) {
                if (!(stations[k + 1] > z + 1e-9)) continue;
                // Stations are the corners' z values, so the middle of a stretch is clear of them.
                // Take a counterbore of radius 8 up to z = 3 in a wall from 5 to 10: beyond 3
                // there is material on both sides of 8, so its circle is hidden.
                const double zm = (std::fmax(stations[k], z) + stations[k + 1]) / 2;
                hidden = contains(p, r - tol, zm) && contains(p, r + tol, zm);
            }
        }
        if (!hidden) radii.push_back(r);
    }
    std::ranges::sort(radii, [](double a, double b) { return total_order_key(a) > total_order_key(b); });
    return radii;
}

void circle(Sheet& sheet, double cx, double cy, double r) {
    circle_path(sheet, cx, cy, r);
    sheet.content += "S\n";
}

}  // namespace

void draw_end_view(Sheet& sheet, const MadePart& part, double cx, double cy, double scale,
                   const std::vector<const PartHole*>& rows, bool section, const std::vector<std::string>& captions) {
    const double big_r = part.od / 2;
    const double rs = big_r * scale;
    const double x0 = cx - rs;
    const double x1 = cx + rs;
    const double y0 = cy - rs;
    const double y1 = cy + rs;

    if (section) {
        const double zs = rows.empty() ? part.length / 2 : rows.front()->z;
        const double inner = profile_extent_at(part.profile, zs).inner;
        sheet.content += "q\n";
        circle_path(sheet, cx, cy, rs);
        circle_path(sheet, cx, cy, inner * scale);
        // The two circles form one path, and the even-odd rule clips to the ring between them; `n`
        // ends the path unpainted. The clip is lifted by the `Q` below, without which everything
        // drawn later would be cut to the ring.
        sheet.content += "W* n\n";
        set_grey(sheet, 0.55);
        set_line_width(sheet, 0.35);
        double f = cx - 2 * rs;
        // Rising 2 rs over a run of 2 rs, the strokes stand at 45°. With rs = 60 they start 180 pt
        // before the right edge, 5 pt apart, so there are 36.
        for (int k = 0; f < cx + rs && k < kMostStrokes; f += 5, ++k) line(sheet, f, y0, f + 2 * rs, y1);
        sheet.content += "Q\n";
        set_grey(sheet, 0);
        set_line_width(sheet, 0.9);
        circle(sheet, cx, cy, rs);
        circle(sheet, cx, cy, inner * scale);
    } else {
        for (double r : visible_radii(part)) {
            set_line_width(sheet, std::fabs(r - big_r) < 1e-9 ? 0.9 : 0.6);
            circle(sheet, cx, cy, r * scale);
        }
    }

    set_line_width(sheet, 0.3);
    sheet.content += "[6 2 1 2] 0 d\n";
    line(sheet, x0 - 8, cy, x1 + 8, cy);
    line(sheet, cx, y0 - 8, cx, y1 + 8);
    sheet.content += "[] 0 d\n";

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PartHole& row = *rows[i];
        const RadialExtent e = profile_extent_at(part.profile, row.z);
        const double bottom = row.depth ? e.outer - *row.depth : e.inner;
        const double h = row.diameter / 2;
        for (std::uint32_t j = 0; j < row.count; ++j) {
            const double theta = 2 * pi * j / row.count + row.start;
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            // `rho` runs outward along the hole's axis and `t` across it, both in metres. At theta
            // = 90° the point lands at (cx - t * scale, cy + rho * scale).
            auto at = [&](double rho, double t) {
                return SheetPoint{cx + (rho * c - t * s) * scale, cy + (rho * s + t * c) * scale};
            };
            const SheetPoint p1 = at(bottom, -h);
            const SheetPoint p2 = at(e.outer, -h);
            const SheetPoint p3 = at(e.outer, h);
            const SheetPoint p4 = at(bottom, h);
            if (section && i == 0) {
                // The white polygon covers hatching and wall circles, so it must follow them. Only
                // the two sides are stroked, which leaves the hole open at both ends.
                sheet.content += "1 g\n";
                draw_polygon(sheet, {p1, p2, p3, p4}, true);
                sheet.content += "0 g\n";
                set_line_width(sheet, 0.6);
                line(sheet, p1[0], p1[1], p2[0], p2[1]);
                line(sheet, p3[0], p3[1], p4[0], p4[1]);
            } else {
                set_line_width(sheet, 0.45);
                sheet.content += "[2.5 1.5] 0 d\n";
                draw_polyline(sheet, {p2, p1, p4, p3});
                sheet.content += "[] 0 d\n";
            }
            set_line_width(sheet, 0.25);
            sheet.content += "[6 2 1 2] 0 d\n";
            // Dividing by `scale` turns 3 and 5 points into metres, since `at` multiplies by it
            // again.
            const SheetPoint a = at(bottom - 3 / scale, 0);
            const SheetPoint b = at(e.outer + 5 / scale, 0);
            line(sheet, a[0], a[1], b[0], b[1]);
            sheet.content += "[] 0 d\n";
        }
    }

    set_line_width(sheet, 0.3);
    if (!rows.empty()) {
        line(sheet, x1 + 2, cy, x1 + 22, cy);
        draw_text(sheet, x1 + 24, cy - 2.2, 6.5, false, "0° MARK");
        // Overlap is tested from the newest label on, so earlier labels elsewhere on the sheet are
        // ignored. The empty case keeps size() - 1 from wrapping round.
        const std::size_t first = sheet.labels.empty() ? 0 : sheet.labels.size() - 1;
        const std::size_t count = rows.size();
        // An arrow head at the end of an arc of radius rho at angle a, along t.
        auto head = [&](double rho, double a, SheetPoint t) {
            draw_arrow_head(sheet, {cx + rho * std::cos(a), cy + rho * std::sin(a)}, t);
        };
        for (std::size_t i = 0; i < count; ++i) {
            const PartHole& row = *rows[i];
            // Each row gets its own ring: with rs = 50 and two rows, the arcs lie at 58 and 68 and
            // the spacing arc at 78.
            const double rho = rs + 8 + 10.0 * static_cast<double>(i);
            const double a = row.start;
            draw_arc(sheet, cx, cy, rho, 0, a);
            head(rho, a, {-std::sin(a), std::cos(a)});
            const std::string suffix = count >= 2 ? fmt::format(" ROW {}", i + 1) : "";
            place_angle_label(sheet, cx, cy, first, a / 2, rho, fmt::format("{}°{}", fixed(a * kDegrees, 1), suffix));
            if (i == 0 && row.count > 1) {
                const double delta = 2 * pi / row.count;
                const double rho_p = rs + 8 + 10.0 * static_cast<double>(count);
                draw_arc(sheet, cx, cy, rho_p, a, a + delta);
                // The first head points clockwise and the second counterclockwise, so both point
                // away from the arc they end.
                head(rho_p, a, {std::sin(a), -std::cos(a)});
                head(rho_p, a + delta, {-std::sin(a + delta), std::cos(a + delta)});
                place_angle_label(sheet, cx, cy, first, a + delta / 2, rho_p, fmt::format("{}° TYP", fixed(delta * kDegrees, 1)));
            }
        }
    }

    for (std::size_t k = 0; k < captions.size(); ++k) {
        const bool bold = k == 0;
        const double size = bold ? 7.0 : 6.0;
        const double w = glyph_text_width(captions[k], size, bold);
        draw_text(sheet, cx - w / 2, y0 - 14 - 8.0 * static_cast<double>(k), size, bold, captions[k]);
    }
}

void place_angle_label(Sheet& sheet, double cx, double cy, std::size_t first_label, double angle, double radius,
                       std::string_view text) {
    const double x_point = cx + radius * std::cos(angle);
    const double y_point = cy + radius * std::sin(angle);
    const double w = glyph_text_width(text, 6.5, false);
    // Left of the view, where the cosine is below -0.2, the text ends at the point instead of
    // starting there, so it runs away from the view.
    const double x = std::cos(angle) < -0.2 ? x_point - w - 2 : x_point + 2;
    const bool up = std::sin(angle) >= 0;
    double y = up ? y_point + 1.5 : y_point - 6.0;
    const double step = up ? 7.5 : -7.5;
    auto overlaps = [&] {
        for (std::size_t i = first_label; i < sheet.labels.size(); ++i) {
            const SheetLabel& l = sheet.labels[i];
            if (x + w - 0.6 > l.x0 && l.x1 - 0.6 > x && y + 6.5 - 0.6 > l.y0 && l.y1 - 0.6 > y - 1.5) return true;
        }
        return false;
    };
    // After eight moves the label is drawn where it stands, even if it still overlaps.
    for (int moves = 0; moves < 8 && overlaps(); ++moves) y += step;
    draw_text(sheet, x, y, 6.5, false, text);
}

}  // namespace vessora
