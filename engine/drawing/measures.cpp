/*
 * Treats the profile as a closed loop of (r, z) points whose last point joins the first, so both
 * functions need the points in loop order. The volume takes the radial extent as the depth of a
 * hole row that states none.
 */
#include "engine/drawing/measures.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace vessora {

RadialExtent profile_extent_at(std::span<const RzPoint> profile, double z) {
    double outer = 0;
    double least = std::numeric_limits<double>::infinity();
    std::size_t crossings = 0;
    const std::size_t n = profile.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = profile[i];
        const RzPoint& b = profile[(i + 1) % n];
        if (std::fabs(a[1] - b[1]) <= 1e-12) continue;
        // A NaN product fails the test and the edge is skipped.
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
    // Keeps a NaN area NaN, while an area of 0 gives 0 without a division.
    double volume = area * 0;
    if (area != 0 && !std::isnan(area)) {
        // The signed area cancels the loop's direction: a unit square from r = 1 to 2 has s = 9,
        // area 1, r_bar 1.5 and volume 9.42.
        const double r_bar = s / (6 * area);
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
        volume += static_cast<double>(h.count) * -0.7853981633974483 * h.diameter * h.diameter * depth;
    }
    return volume;
}

}  // namespace vessora
