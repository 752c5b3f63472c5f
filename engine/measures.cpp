/*
 * Works out extents, volume and drilling clearances straight from a part's outline, taken as a
 * ring of points whose last joins back to the first. The radial extent at a station is the shared
 * step: the volume uses it for the depth of through holes, and the drill check uses it to find
 * where a hole starts and which edges form the outer surface. The two hole-row formulas need no
 * outline and are inverses of each other. Nothing is stored between calls, so they can be made in
 * any order.
 */
#include "engine/measures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace vessora {

namespace {

// The point of segment a–b nearest to p.
RzPoint nearest_on_segment(const RzPoint& p, const RzPoint& a, const RzPoint& b) {
    const double dr = b[0] - a[0];
    const double dz = b[1] - a[1];
    const double l2 = dr * dr + dz * dz;
    // Clamping keeps the foot of the perpendicular on the segment; a zero-length segment takes t =
    // 0 and yields a, avoiding a division by zero.
    const double t = l2 > 0 ? std::clamp(((p[0] - a[0]) * dr + (p[1] - a[1]) * dz) / l2, 0.0, 1.0) : 0.0;
    return {a[0] + t * dr, a[1] + t * dz};
}

double distance(const RzPoint& a, const RzPoint& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Whether segments a–b and c–d cross or touch.
bool segments_meet(const RzPoint& a, const RzPoint& b, const RzPoint& c, const RzPoint& d) {
    auto side = [](const RzPoint& p, const RzPoint& q, const RzPoint& r) {
        const double v = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        return (v > 0) - (v < 0);
    };
    // A point lying on the other segment's line has side 0, so the product is 0 and a mere touch
    // counts.
    return side(a, b, c) * side(a, b, d) <= 0 && side(c, d, a) * side(c, d, b) <= 0;
}

// Even-odd containment of a point in the closed profile.
bool inside(std::span<const RzPoint> profile, const RzPoint& p) {
    bool in = false;
    const std::size_t n = profile.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = profile[i];
        const RzPoint& b = profile[(i + 1) % n];
        // Strict comparison on both ends counts a vertex level with p consistently for its two
        // edges, and skips level edges, which would divide by zero below.
        if ((a[1] > p[1]) == (b[1] > p[1])) continue;
        if (a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) > p[0]) in = !in;
    }
    return in;
}

}  // namespace

double radial_row_web(double bottom_r, double rh, std::uint32_t count) {
    const double half = std::numbers::pi / count;
    // Half the web is the gap from a hole's edge to the plane midway between two axes. With 6
    // holes of radius 3 mm and bottoms at 20 mm, half is 30° and the web is 2 * (10 - 2.598) =
    // 14.8 mm.
    return 2 * (bottom_r * std::sin(half) - rh * std::cos(half));
}

double radial_row_bottom(double web, double rh, std::uint32_t count) {
    const double half = std::numbers::pi / count;
    return (rh * std::cos(half) + web / 2) / std::sin(half);
}

RadialExtent profile_extent_at(std::span<const RzPoint> profile, double z) {
    double outer = 0;
    double least = std::numeric_limits<double>::infinity();
    std::size_t crossings = 0;
    const std::size_t n = profile.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = profile[i];
        const RzPoint& b = profile[(i + 1) % n];
        if (std::fabs(a[1] - b[1]) <= 1e-12) continue;
        // Written as a negated test so that a NaN product skips the edge too.
        if (!((z - a[1]) * (z - b[1]) <= 0)) continue;
        const double r = a[0] + (z - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        ++crossings;
        outer = std::fmax(outer, r);
        least = std::fmin(least, r);
    }
    if (crossings == 0) return {0, 0};
    const double inner = crossings == 1 || !std::isfinite(least) ? 0 : least;
    return {inner, outer};
}

double part_volume(const MadePart& part) {
    const std::vector<RzPoint>& p = part.profile;
    const std::size_t n = p.size();
    double a2 = 0;
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        const double c = a[0] * b[1] - b[0] * a[1];
        a2 += c;
        s += (a[0] + b[0]) * c;
    }
    const double area = 0.5 * a2;
    // Gives 0 for a zero area but stays NaN for a NaN area, so bad input shows in the result.
    double volume = area * 0;
    if (area != 0 && !std::isnan(area)) {
        const double r_bar = s / (6 * area);
        // The absolute value removes the sign that the profile's direction gives. A rectangle from
        // r 1 to 2 and z 0 to 3 has area 3 and r_bar 27 / 18 = 1.5, hence 9π.
        volume = std::fabs(area * 6.283185307179586 * r_bar);
    }
    for (const PartHole& h : part.holes) {
        double depth;
        if (h.depth) {
            depth = *h.depth;
        } else {
            const RadialExtent e = profile_extent_at(p, h.z);
            depth = e.outer - e.inner;
        }
        // Each hole is taken as a plain cylinder, π/4 d² times depth, without the drill's conical
        // point.
        volume += static_cast<double>(h.count) * -0.7853981633974483 * h.diameter * h.diameter * depth;
    }
    return volume;
}

std::optional<DrillPointWall> drill_point_wall(const MadePart& part, const PartHole& hole) {
    if (!hole.depth) return std::nullopt;
    const std::vector<RzPoint>& p = part.profile;
    const double h = hole.diameter / 2;
    const double bottom = profile_extent_at(p, hole.z).outer - *hole.depth;
    // Height of the cone beyond the full-diameter bottom: a 6 mm hole gives 3 / tan 59°, about 1.8
    // mm.
    const double point = h / std::tan(drill_point_angle / 2 * std::numbers::pi / 180);
    const RzPoint tip{bottom - point, hole.z};
    const std::array<RzPoint, 3> cone{{{bottom, hole.z - h}, tip, {bottom, hole.z + h}}};

    DrillPointWall best{std::numeric_limits<double>::infinity(), {}, false};
    // Tracked apart from best because a breakthrough is measured from the tip alone, not from the
    // whole cone.
    DrillPointWall from_tip = best;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        // The outer surface is where the hole starts (a face square to the
        // axis is never part of it), and the axis of a solid part is none.
        const bool face = std::fabs(a[1] - b[1]) <= 1e-12;
        if (!face && (a[0] + b[0]) / 2 >= profile_extent_at(p, (a[1] + b[1]) / 2).outer - 1e-9) continue;
        if (a[0] < 1e-9 && b[0] < 1e-9) continue;
        const bool bore = std::fabs(a[0] - b[0]) <= 1e-12;
        auto keep = [bore](DrillPointWall& w, double d, const RzPoint& near) {
            if (d < w.wall) w = {d, near, bore};
        };
        const RzPoint at_tip = nearest_on_segment(tip, a, b);
        keep(from_tip, distance(tip, at_tip), at_tip);
        for (std::size_t k = 0; k + 1 < cone.size(); ++k) {
            const RzPoint& c = cone[k];
            const RzPoint& d = cone[k + 1];
            // Crossing segments can have all their ends well apart, so the end distances below
            // would miss the contact.
            if (segments_meet(c, d, a, b)) keep(best, 0, nearest_on_segment(c, a, b));
            for (const RzPoint& q : {c, d}) {
                const RzPoint m = nearest_on_segment(q, a, b);
                keep(best, distance(q, m), m);
            }
            // Segments that do not cross are closest at an end of one of them, so testing both
            // pairs of ends is enough.
            for (const RzPoint& q : {a, b}) keep(best, distance(q, nearest_on_segment(q, c, d)), q);
        }
    }
    if (!std::isfinite(best.wall)) return std::nullopt;
    // Must come after the edge loop: a tip that has passed through a surface replaces the 0 found
    // at the crossing with a negative depth, such as -0.2 mm for a tip 0.2 mm past a bore.
    if (!inside(p, tip)) return DrillPointWall{-from_tip.wall, from_tip.nearest, from_tip.bore};
    return best;
}

}  // namespace vessora
