#pragma once
// Small helpers shared by the finite-element tests: outlines, areas and a
// pseudo-random source of the tests' own.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/fem/mesh.hpp"

namespace vessora::fem::testing {

inline double signed_area(const std::vector<Point>& loop) {
    double a = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Point& p = loop[i];
        const Point& q = loop[(i + 1) % loop.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

inline double triangle_area(const Point& a, const Point& b, const Point& c) {
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

inline std::vector<Point> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Test-side generator, independent of the mesher's.
struct TestRandom {
    std::uint64_t s;
    double next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double>(s >> 11) * 0x1.0p-53;
    }
};

// A strip with half holes notched into both long sides, as a row of holes
// cut by its planes of symmetry: width w, length len, holes of radius a.
inline std::vector<Point> holed_strip(double w, double len, double a) {
    std::vector<Point> out{{0, 0}, {w, 0}};
    // Right side: a half hole about (w, len / 3), swept clockwise.
    for (int i = 0; i <= 160; ++i) {
        const double phi = -std::numbers::pi / 2 - i * std::numbers::pi / 160;
        out.push_back({w + a * std::cos(phi), len / 3 + a * std::sin(phi)});
    }
    out.push_back({w, len});
    out.push_back({0, len});
    // Left side: a half hole about (0, 2 len / 3).
    for (int i = 0; i <= 160; ++i) {
        const double phi = std::numbers::pi / 2 - i * std::numbers::pi / 160;
        out.push_back({a * std::cos(phi), 2 * len / 3 + a * std::sin(phi)});
    }
    return out;
}

// A closure-like section: a plate with a skirt, a narrow ring groove in the
// skirt and a pointed lug (a 28 degree wedge), giving re-entrant and sharp
// corners.
inline std::vector<Point> grooved_closure() {
    return {{0, 0},       {0.05, 0},     {0.05, 0.012}, {0.047, 0.012}, {0.047, 0.014}, {0.05, 0.014},
            {0.05, 0.04}, {0.042, 0.04}, {0.042, 0.01}, {0.025, 0.01},  {0.02, 0.03},   {0.015, 0.01},
            {0, 0.01}};
}

// A rectangle's corner cut into a sharp notch of about 8 degrees.
inline std::vector<Point> notched_plate() {
    return {{0, 0}, {1, 0}, {1, 0.6}, {0.3, 0.45}, {1, 0.7}, {1, 1}, {0, 1}};
}

}  // namespace vessora::fem::testing
