/*
 * Draws the section view by appending page operators to a Sheet. The part's profile, a closed
 * polygon of {radius, station} points, is clipped to the window and, for a partial view, to the
 * cut radius; what remains is the upper wall, while the lower half comes from sampling the outer
 * radius along the axis. View maps part coordinates to the page for every helper. Order matters,
 * because white fills erase what was drawn before them. Dash, line width and grey stay in force on
 * the sheet, so a step that changes them has to put back what the next step relies on.
 */
#include "engine/drawing/section.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/callouts.hpp"
#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double pi = std::numbers::pi;
// Degrees in one radian; dividing an angle in degrees by it gives radians.
constexpr double kDegrees = 57.29577951308232;
// More hatch or knurl strokes than this cannot be told apart on a page.
constexpr int kMostStrokes = 20000;

// One Sutherland–Hodgman stage: keeps the points with inside(p) ≥ 0 (a point
// on the boundary is inside); `crossing` gives where an edge crosses it.
template <class Side>
std::vector<RzPoint> clip(const std::vector<RzPoint>& in, Side side) {
    std::vector<RzPoint> out;
    const std::size_t n = in.size();
    for (std::size_t k = 0; k < n; ++k) {
        const RzPoint& a = in[k];
        // The index wraps, so the edge from the last point back to the first is clipped too and
        // the polygon stays closed.
        const RzPoint& b = in[(k + 1) % n];
        const double da = side(a);
        const double db = side(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            // The two sides differ in sign here, so da − db cannot be zero. With da = 3 and db =
            // −1, t is 0.75 and the new point lies three quarters of the way from a to b. A point
            // exactly on the boundary whose neighbour is outside comes out twice, once as itself
            // and once as the crossing.
            const double t = da / (da - db);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        }
    }
    return out;
}

// Angle reduced into (−π, π].
double wrap_angle(double a) {
    // fmod keeps the sign of its argument and leaves a value inside (−2π, 2π), so one correction
    // by a full turn is enough: 3π/2 becomes −π/2, and −π becomes π.
    a = std::fmod(a, 2 * pi);
    if (a > pi) a -= 2 * pi;
    if (a <= -pi) a += 2 * pi;
    return a;
}

// The tolerance is absolute and applies to radius and station separately.
bool same_point(const RzPoint& a, const RzPoint& b) {
    return std::fabs(a[0] - b[0]) <= 1e-10 && std::fabs(a[1] - b[1]) <= 1e-10;
}

// A point strictly inside a corner arc (on its circle and between its ends).
bool inside_arc(const RzPoint& p, const CornerArc& arc) {
    const double dist = std::hypot(p[0] - arc.c[0], p[1] - arc.c[1]);
    // The allowed miss grows with the arc's radius but never falls below 1e-9, so very small
    // fillets still match their own points after rounding.
    if (std::fabs(dist - arc.r) > std::fmax(arc.r * 1e-7, 1e-9)) return false;
    auto angle = [&](const RzPoint& q) { return std::atan2(q[1] - arc.c[1], q[0] - arc.c[0]); };
    // The wrap takes the shorter way round from a to b, so an arc is treated as at most half a
    // turn, and the sign of w tells its direction. With a at 170° and b at −170° the raw
    // difference of −340° becomes 20°, and a point at 180° has t = 10°, which is between.
    const double w = wrap_angle(angle(arc.b) - angle(arc.a));
    const double t = wrap_angle(angle(p) - angle(arc.a));
    const bool between = w >= 0 ? t >= -1e-9 && t <= w + 1e-9 : t >= w - 1e-9 && t <= 1e-9;
    return between && !same_point(p, arc.a) && !same_point(p, arc.b);
}

// Maps a part's station and radius to the page: stations run to the right, and radii go up from
// the axis for the cut half and down for the outside half. It holds references, so the part and
// the placement must outlive it. With origin_x 50, z_origin 0.2 and scale 100, station 0.5 lands
// at x = 80.
struct View {
    const MadePart& part;
    const SectionPlacement& at;
    double x(double z) const { return at.origin_x + (z - at.z_origin) * at.scale; }
    double up(double r) const { return at.axis_y + r * at.scale; }
    double down(double r) const { return at.axis_y - r * at.scale; }
    // The outer radius at a station clamped to the part.
    double outer(double z) const {
        // The inner fmax keeps the upper bound from falling below 0, since std::clamp is undefined
        // when its bounds are reversed.
        return profile_extent_at(part.profile, std::clamp(z, 0.0, std::fmax(part.length, 0.0))).outer;
    }
    // Tells outer profile points from those of the bore or an end face, whose radius is smaller
    // than the outer radius at the same station.
    bool on_outer_surface(const RzPoint& p) const { return std::fabs(outer(p[1]) - p[0]) < 1e-9; }
};

// These three set the dash pattern for every later stroke, not just the next one, so a dashed step
// has to be followed by solid().
void chain_dash(Sheet& sheet) { sheet.content += "[6 2 1 2] 0 d\n"; }
void hidden_dash(Sheet& sheet) { sheet.content += "[2.5 1.5] 0 d\n"; }
void solid(Sheet& sheet) { sheet.content += "[] 0 d\n"; }

// The outer silhouette below the axis, with an edge line at every sharp
// corner and step; none inside a fillet or at its tangent points.
void draw_outside_half(Sheet& sheet, const View& view, double z_min, double z_max) {
    const MadePart& part = view.part;
    // Every profile station inside the window is a candidate, bore points included; those drop out
    // later because the outer radius neither steps nor bends there.
    std::vector<double> raw = {z_min, z_max};
    for (const RzPoint& q : part.profile) {
        if (q[1] > z_min && q[1] < z_max) raw.push_back(q[1]);
    }
    std::ranges::sort(raw, [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    std::vector<double> stations;
    for (double s : raw) {
        // The list is sorted, so comparing with the last kept station is enough to merge stations
        // closer than 1e-9.
        if (stations.empty() || !(std::fabs(s - stations.back()) <= 1e-9)) stations.push_back(s);
    }
    // Sampling distances follow the window's length: for a window of 1 m, eps is 1e-7 and hmax
    // 1e-4. The floor of 1e-6 keeps eps above zero when the window has no length.
    const double eps = std::fmax(z_max - z_min, 1e-6) * 1e-7;
    const double hmax = 1000 * eps;

    // Points within a fillet are corners of the polygon that approximates it and must give no edge
    // at all. Arc ends are kept apart, because being one rules out only a bend as the reason for
    // an edge; a real step there is still drawn.
    std::vector<double> fillet_points;
    std::vector<double> arc_ends;
    for (const RzPoint& q : part.profile) {
        if (!view.on_outer_surface(q)) continue;
        if (std::ranges::any_of(part.arcs, [&](const CornerArc& a) { return inside_arc(q, a); })) {
            fillet_points.push_back(q[1]);
        }
        if (std::ranges::any_of(part.arcs, [&](const CornerArc& a) { return same_point(q, a.a) || same_point(q, a.b); })) {
            arc_ends.push_back(q[1]);
        }
    }
    auto listed = [](const std::vector<double>& list, double s) {
        return std::ranges::any_of(list, [s](double z) { return std::fabs(z - s) <= 1e-9; });
    };

    std::vector<SheetPoint> silhouette = {{view.x(z_min), view.down(0)}};
    std::vector<std::array<double, 2>> edges;
    const std::size_t n = stations.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double s = stations[k];
        const bool first = k == 0;
        const bool last = k + 1 == n;
        // At either end of the window both radii are sampled on the inner side, so no false step
        // appears there; the end edges are drawn because of first and last.
        const double r_before = view.outer(first ? s + eps : s - eps);
        const double r_after = view.outer(last ? s - eps : s + eps);
        silhouette.push_back({view.x(s), view.down(r_before)});
        const bool step = std::fabs(r_after - r_before) > 1e-9;
        if (step) silhouette.push_back({view.x(s), view.down(r_after)});
        // Half the gap to the neighbour keeps the far sample within the adjoining segment. The
        // lower limit of 2·eps keeps the divisors below positive: in a 1 m window, a gap of 1e-3
        // gives 1e-4 (capped), and a gap of 1e-8 gives 2e-7.
        const double h_before = first ? hmax : std::fmax(std::fmin((s - stations[k - 1]) / 2, hmax), 2 * eps);
        const double h_after = last ? hmax : std::fmax(std::fmin((stations[k + 1] - s) / 2, hmax), 2 * eps);
        bool kink = false;
        if (!first && !last) {
            // Both slopes start eps away from the station, so a step at the station itself does
            // not enter them. A cylinder meeting a 45° chamfer gives 0 and −1, far beyond the
            // limit of 0.001.
            const double before = (view.outer(s - eps) - view.outer(s - h_before)) / (h_before - eps);
            const double after = (view.outer(s + h_after) - view.outer(s + eps)) / (h_after - eps);
            kink = std::fabs(before - after) > 0.001 && !listed(arc_ends, s);
        }
        if (!listed(fillet_points, s) && (first || last || step || kink)) {
            // The larger of the two radii lets the edge line cover the whole height of a step.
            edges.push_back({s, std::fmax(r_before, r_after)});
        }
    }
    silhouette.push_back({view.x(z_max), view.down(0)});
    draw_polyline(sheet, silhouette);
    for (const auto& [s, r] : edges) line(sheet, view.x(s), view.at.axis_y, view.x(s), view.down(r));
}

// The zig-zag that closes a partial view at its cut radius.
void draw_break_line(Sheet& sheet, const View& view, double z_min, double z_max) {
    set_line_width(sheet, 0.3);
    const double x0 = view.x(z_min);
    const double x1 = view.x(z_max);
    const double yc = view.up(view.at.r_cut);
    // About one zig or zag per 6 units of width and at least two: a width of 100 gives ceil(16.7)
    // = 17.
    const auto n = std::clamp<std::uint32_t>(saturate<std::uint32_t>(std::ceil((x1 - x0) / 6)), 2, kMostStrokes);
    std::vector<SheetPoint> zig;
    for (std::uint32_t i = 0; i <= n; ++i) zig.push_back({x0 + i * (x1 - x0) / n, yc + (i % 2 ? 1.2 : -1.2)});
    // The white strip between the zig-zag and 3 units below the cut erases the hatching and
    // outline there, so it has to be filled before the zig-zag is stroked.
    std::vector<SheetPoint> strip = zig;
    strip.push_back({x1, yc - 3});
    strip.push_back({x0, yc - 3});
    sheet.content += "1 g\n";
    draw_polygon(sheet, strip, true);
    sheet.content += "0 g\n";
    draw_polyline(sheet, zig);
}

// Ordinates: an extension line, a jog and an upright text per station.
void draw_ordinates(Sheet& sheet, const View& view, double z_min, double z_max, bool metric, double top,
                    double headroom) {
    set_line_width(sheet, 0.3);
    const double ys = top + 14;
    // Minus infinity lets the first text stand exactly at its own station.
    double p = -std::numeric_limits<double>::infinity();
    for (double s : ordinate_stations(view.part, z_min, z_max)) {
        const double xs = view.x(s);
        line(sheet, xs, view.up(profile_extent_at(view.part.profile, s).outer) + 2, xs, ys);
        // Each text stands at least 8.5 to the right of the one before, and the jog joins it to
        // its true station: stations at x = 100 and 103 get texts at 100 and 108.5.
        p = std::fmax(xs, p + 8.5);
        line(sheet, xs, ys, p, ys + 3);
        const std::string text = ordinate_text(s, metric);
        const double length = glyph_text_width(text, 6.5, false);
        // Only the text and its label depend on the headroom; the extension line and jog are drawn
        // either way.
        if (top + headroom >= ys + 4 + length) {
            put_text_vertical(sheet, p + 2.4, ys + 4, 6.5, text);
            // The text reads upwards, so its ascent lies to the left of the baseline and its
            // descent to the right, which is why the box reaches further left.
            add_label(sheet, p + 2.4 - 0.72 * 6.5, ys + 4, p + 2.4 + 0.21 * 6.5, ys + 4 + length, text);
        }
    }
}

}  // namespace

std::vector<HoleAnchor> draw_section_view(Sheet& sheet, const MadePart& part, const SectionPlacement& placement,
                                          double z_min, double z_max, bool metric, bool ordinates, double headroom) {
    const View view{part, placement};
    const double r_cut = placement.r_cut;
    // Written as a negation so that a cut radius of zero, below zero or NaN gives the full view.
    const bool whole = !(r_cut > 0);
    std::vector<RzPoint> cut = clip(part.profile, [z_min](const RzPoint& p) { return p[1] - z_min; });
    cut = clip(cut, [z_max](const RzPoint& p) { return z_max - p[1]; });
    if (!whole) cut = clip(cut, [r_cut](const RzPoint& p) { return p[0] - r_cut; });
    // Returns before anything is written, so a window without enough wall leaves the sheet as it
    // was.
    if (cut.size() <= 2) return {};
    std::vector<SheetPoint> upper;
    for (const RzPoint& q : cut) upper.push_back({view.x(q[1]), view.up(q[0])});
    const double scale = placement.scale;
    const double top = view.up(part.od / 2);

    // The wall, hatched at 45° inside its outline.
    sheet.content += "q\n";
    // Makes the wall outline the clipping region without painting it; the closing Q lifts the clip
    // again, and the outline is stroked afterwards at full width.
    draw_path(sheet, upper, "h W n");
    set_grey(sheet, 0.55);
    set_line_width(sheet, 0.35);
    // A stroke rises by od × scale + 10 and runs to the right by the same amount, which is what
    // makes it 45°.
    const double d = part.od * scale + 10;
    // The strokes lean to the right, so those that cross the wall's left end have to start well
    // before it.
    double hx = view.x(z_min) - 400;
    for (int k = 0; hx < view.x(z_max) + 400 && k < kMostStrokes; hx += 5, ++k) {
        line(sheet, hx, placement.axis_y - 5, hx + d, placement.axis_y + part.od * scale + 5);
    }
    sheet.content += "Q\n";
    set_grey(sheet, 0);
    set_line_width(sheet, 0.9);
    draw_polygon(sheet, upper, false);

    if (whole) {
        draw_outside_half(sheet, view, z_min, z_max);
    } else if (std::ranges::any_of(part.profile, [r_cut](const RzPoint& q) { return q[0] < r_cut - 1e-9; })) {
        draw_break_line(sheet, view, z_min, z_max);
    }

    set_line_width(sheet, 0.35);
    hidden_dash(sheet);
    for (const PartThread& t : part.threads) {
        const double z0 = std::fmax(t.z0, z_min);
        const double z1 = std::fmin(t.z1, z_max);
        if (!(z0 < z1)) continue;
        if (t.r_dash >= r_cut) line(sheet, view.x(z0), view.up(t.r_dash), view.x(z1), view.up(t.r_dash));
        // Below the axis the part is seen from outside, so only external threads are repeated
        // there.
        if (whole && t.external) line(sheet, view.x(z0), view.down(t.r_dash), view.x(z1), view.down(t.r_dash));
    }
    solid(sheet);

    if (whole && part.knurl) {
        const PartKnurl& k = *part.knurl;
        const double z0 = std::fmax(k.z0, z_min);
        const double z1 = std::fmin(k.z1, z_max);
        if (z1 > z0) {
            const double xa = view.x(z0);
            const double xb = view.x(z1);
            const double yk = view.down(k.r);
            const double h = placement.axis_y - yk;
            sheet.content += "q ";
            for (double v : {xa, yk, xb - xa, h}) {
                append_fixed(sheet.content, v, 2);
                sheet.content += ' ';
            }
            sheet.content += "re W n\n";
            set_line_width(sheet, 0.25);
            const bool straight = k.label.size() > 7 && k.label.starts_with("STRAIGHT");
            // Slanted strokes shift sideways by 0.58 of the height, about 30° from upright, so
            // starting one height early fills the left corner of the clip rectangle.
            double x = xa - h;
            for (int n = 0; x < xb + h && n < kMostStrokes; x += 3, ++n) {
                if (straight) {
                    line(sheet, x, yk, x, placement.axis_y);
                } else {
                    line(sheet, x, yk, x + 0.58 * h, placement.axis_y);
                    line(sheet, x + 0.58 * h, yk, x, placement.axis_y);
                }
            }
            sheet.content += "Q\n";
        }
    }

    std::vector<HoleAnchor> anchors;
    set_line_width(sheet, 0.5);
    for (const PartHole& hole : part.holes) {
        if (!(hole.z >= z_min && hole.z <= z_max)) continue;
        const RadialExtent e = profile_extent_at(part.profile, hole.z);
        // A blind hole's depth is measured inwards from the outer surface: an outer radius of
        // 0.050 and a depth of 0.010 end the hole at 0.040. Without a depth the hole runs through
        // to the bore.
        const double r_in = hole.depth ? e.outer - *hole.depth : e.inner;
        const double xa = view.x(hole.z - hole.diameter / 2);
        const double xb = view.x(hole.z + hole.diameter / 2);
        const double yi = view.up(r_in);
        const double yo = view.up(e.outer);
        // White covers the hatching and the wall outline across the hole. The sides and the inner
        // end are then redrawn, while the mouth stays open.
        sheet.content += "1 g\n";
        draw_polygon(sheet, {{xa, yi}, {xb, yi}, {xb, yo}, {xa, yo}}, true);
        sheet.content += "0 g\n";
        line(sheet, xa, yi, xa, yo);
        line(sheet, xb, yi, xb, yo);
        line(sheet, xa, yi, xb, yi);
        if (hole.thread_depth) {
            set_line_width(sheet, 0.3);
            const double yt = view.up(e.outer - *hole.thread_depth);
            line(sheet, xa, yt, xb, yt);
            set_line_width(sheet, 0.5);
        }
        chain_dash(sheet);
        set_line_width(sheet, 0.3);
        line(sheet, view.x(hole.z), yi - 4, view.x(hole.z), yo + 4);
        solid(sheet);
        set_line_width(sheet, 0.5);

        // Default leader end at the hole's mouth in the cut wall; a hole visible on the lower half
        // replaces it below.
        HoleAnchor anchor{hole.z, view.x(hole.z), yo};
        if (whole) {
            double most = -std::numeric_limits<double>::infinity();
            for (std::uint32_t i = 0; i < hole.count; ++i) {
                const double theta = i * 2 * pi / hole.count + hole.start;
                const double c = std::cos(theta);
                const double s = std::sin(theta);
                // Keeps holes that face the viewer (negative cosine) and lie below the axis
                // (negative sine); the margins drop those seen almost edge-on or sitting on the
                // axis line.
                if (!(c < -0.25 && s < -0.02)) continue;
                const double xc = view.x(hole.z);
                const double yc = placement.axis_y + s * e.outer * scale;
                const double a = hole.diameter / 2 * scale;
                // The hole is foreshortened only across the axis. At 225° both cosine and sine are
                // −0.707, so the ellipse is 0.707 as high as it is wide and its centre lies 0.707
                // of the outer radius below the axis.
                const double b = a * -c;
                std::vector<SheetPoint> ellipse;
                for (int k = 0; k < 24; ++k) {
                    const double t = k * 15 * pi / 180;
                    ellipse.push_back({xc + a * std::cos(t), yc + b * std::sin(t)});
                }
                draw_polygon(sheet, ellipse, false);
                set_line_width(sheet, 0.25);
                line(sheet, xc - a - 2, yc, xc + a + 2, yc);
                set_line_width(sheet, 0.5);
                // The leader goes to the hole seen most squarely; on a tie the first one stays.
                if (-c > most) {
                    most = -c;
                    // 0.7 is about cos 45°, which puts the leader's end at the lower left of the
                    // ellipse's outline.
                    anchor = {hole.z, xc - 0.7 * a, yc - 0.7 * b};
                }
            }
        }
        anchors.push_back(anchor);
    }

    if (whole) {
        set_line_width(sheet, 0.3);
        chain_dash(sheet);
        line(sheet, view.x(z_min) - 10, placement.axis_y, view.x(z_max) + 10, placement.axis_y);
        solid(sheet);
    }

    if (ordinates) draw_ordinates(sheet, view, z_min, z_max, metric, top, headroom);

    // The datum flag belongs to the end face at station 0, so a window that starts elsewhere has
    // none.
    if (std::fabs(z_min) < 1e-12) {
        const RadialExtent e = profile_extent_at(part.profile, 0);
        const double x0 = view.x(z_min);
        // Middle of the wall that is actually visible: in a partial view its lower limit is the
        // cut radius, not the bore.
        const double ym = (view.up(std::fmax(e.inner, r_cut)) + view.up(e.outer)) / 2;
        draw_polygon(sheet, {{x0 - 0.3, ym - 2.2}, {x0 - 0.3, ym + 2.2}, {x0 - 3.5, ym}}, true);
        set_line_width(sheet, 0.4);
        line(sheet, x0 - 3.5, ym, x0 - 6, ym);
        stroke_rect(sheet, x0 - 13.5, ym - 3.6, 7.5, 7.2);
        draw_text(sheet, x0 - 12.3, ym - 2.3, 6, true, "A");
    }

    if (whole) {
        set_line_width(sheet, 0.3);
        for (const ConeSegment& c : nozzle_cones(part)) {
            const double l = std::hypot(c.large[0] - c.small[0], c.large[1] - c.small[1]);
            // The cone may open towards either end; the sign turns the reference line and the
            // angle arc towards its large end.
            const double sign = c.large[1] > c.small[1] ? 1.0 : -1.0;
            const double y = view.up(c.small[0]);
            line(sheet, view.x(c.small[1]), y, view.x(c.small[1] + sign * 0.6 * l), y);
            std::vector<SheetPoint> arc;
            for (const SheetPoint& q : arc_points({c.small[0], c.small[1]}, 0.45 * l, sign, c.half_angle / kDegrees, 0, 16)) {
                arc.push_back({view.x(q[1]), view.up(q[0])});
            }
            draw_polyline(sheet, arc);
        }
    }

    const double xr = view.x(z_max);
    for (const FeatureLabel& l : feature_labels(part, placement, z_min, z_max, metric)) {
        // The leader runs from the feature to a fixed column right of the view, at the height
        // already chosen for the label, and the arrow head points away from the text.
        const SheetPoint at = {view.x(l.z), l.lower ? view.down(l.r) : view.up(l.r)};
        const SheetPoint end = {xr + 24, l.y + 2};
        line(sheet, at[0], at[1], end[0], end[1]);
        draw_arrow_head(sheet, at, {at[0] - end[0], at[1] - end[1]});
        draw_text(sheet, xr + 28, l.y, 6.5, false, l.text);
    }
    return anchors;
}

}  // namespace vessora
