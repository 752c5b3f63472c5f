#include "engine/drawing/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/util.hpp"

namespace vessora {

namespace {

using Rgb = std::array<double, 3>;
// Two doubles worked on at once, each as on its own (the same IEEE
// operations, lane by lane).
using Pair = double __attribute__((vector_size(16)));

// Bit 1 where a's first lane is below b's, bit 2 for the second; false on a
// NaN, as `<`. One instruction each on x86-64.
unsigned below(const Pair& a, const Pair& b) {
#if defined(__SSE2__)
    return static_cast<unsigned>(__builtin_ia32_movmskpd(__builtin_ia32_cmpltpd(a, b)));
#else
    return (a[0] < b[0] ? 1u : 0u) | (a[1] < b[1] ? 2u : 0u);
#endif
}

// The lanes (bits 1 and 2) of a pair of pixels that pass the weights' test,
// no weight below the least, and lie no further than what is held: the tests
// combined before their bits are taken, a NaN failing each as `<` and `<=`
// would.
unsigned reached_lanes(const Pair& l0, const Pair& l1, const Pair& l2, const Pair& least, const Pair& d,
                       const Pair& held) {
#if defined(__SSE2__)
    const Pair outside = __builtin_ia32_orpd(__builtin_ia32_orpd(__builtin_ia32_cmpltpd(l0, least),
                                                                 __builtin_ia32_cmpltpd(l1, least)),
                                             __builtin_ia32_cmpltpd(l2, least));
    return static_cast<unsigned>(__builtin_ia32_movmskpd(__builtin_ia32_andnpd(outside, __builtin_ia32_cmplepd(d, held))));
#else
    const unsigned reached = (d[0] <= held[0] ? 1u : 0u) | (d[1] <= held[1] ? 2u : 0u);
    return ~(below(l0, least) | below(l1, least) | below(l2, least)) & reached & 3u;
#endif
}

// 1.5 x 2^52: added and taken away, it rounds a double below 2^51 in size to
// a whole number.
constexpr double kRoundWhole = 6755399441055744.0;

// std::ceil and std::floor but for the sign of a zero, without their library
// calls below 2^51 in size, where the nearest whole number tells them; a NaN
// stays one.
double ceil_of(double x) {
    if (!(std::fabs(x) < 0x1p51)) return std::ceil(x);
    const double near = (x + kRoundWhole) - kRoundWhole;
    return near < x ? near + 1 : near;
}
double floor_of(double x) {
    if (!(std::fabs(x) < 0x1p51)) return std::floor(x);
    const double near = (x + kRoundWhole) - kRoundWhole;
    return near > x ? near - 1 : near;
}

constexpr Vec3 kLight = {-0.34238119163116293, -0.5869391856534222, 0.7336739820667777};
constexpr double kRasterPerPoint = 400.0 / 72.0;
constexpr double kOutputPerPoint = 200.0 / 72.0;
// The largest image: the whole 792 x 612 point page.
constexpr std::uint32_t kMaxWidth = 2200;
constexpr std::uint32_t kMaxHeight = 1700;
constexpr Rgb kOutline = {0.08, 0.09, 0.11};

constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

struct FamilyColours {
    Rgb lit;
    Rgb fill;  // hatched faces
    Rgb line;
};

constexpr std::array<FamilyColours, 8> kFamilies = {{
    {rgb(195, 204, 216), rgb(213, 221, 232), rgb(91, 107, 130)},
    {rgb(169, 176, 186), rgb(185, 192, 202), rgb(62, 70, 82)},
    {rgb(90, 95, 104), rgb(74, 79, 87), rgb(154, 160, 170)},
    {rgb(201, 164, 103), rgb(216, 180, 122), rgb(127, 95, 48)},
    {rgb(221, 204, 168), rgb(231, 216, 184), rgb(168, 145, 106)},
    {rgb(42, 42, 42), rgb(26, 26, 26), rgb(26, 26, 26)},
    {rgb(79, 91, 82), rgb(107, 120, 110), rgb(44, 51, 46)},
    {rgb(48, 52, 58), rgb(48, 52, 58), rgb(48, 52, 58)},
}};

// The remainder that is never negative.
constexpr std::int64_t mod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// std::round to a byte, half away from zero, without the library's call on
// the usual values (0 to 255, where taking the whole part is exact).
inline __attribute__((always_inline)) std::uint8_t byte_of(double v) {
    if (!(v >= 0 && v <= 255)) return saturate<std::uint8_t>(std::round(v));
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

// Whether raster pixel (x, y) lies on a hatch line of the family.
bool on_hatch_line(std::uint8_t family, std::int64_t x, std::int64_t y) {
    switch (family) {
        case 0: return mod(x + y, 12) < 2;
        case 1: return mod(x - y, 8) < 2;
        case 2: return mod(x + y, 16) < 2 || mod(x - y, 16) < 2;
        case 3: return mod(x + y, 20) < 2;
        case 4: return mod(x - y, 14) < 2;
        case 6: return mod(x + y, 10) < 2 || mod(x, 20) < 2;
        default: return false;
    }
}

// The colours of raster pixels that need no shading, by number; a lit pixel
// has none of its own.
constexpr std::uint8_t kLitColour = 0;
constexpr std::uint8_t kOutlineColour = 1;
constexpr std::uint8_t kBackgroundColour = 2;
constexpr std::size_t kFlatColours = 3 + 2 * kFamilies.size();
constexpr std::uint8_t hatch_colour(std::uint8_t family, bool line) {
    return static_cast<std::uint8_t>(3 + 2 * family + (line ? 1 : 0));
}

// An output pixel's bytes: the mean of its four raster pixels, channel by
// channel, summed in this order.
void mean_of_four(const Rgb& c00, const Rgb& c10, const Rgb& c01, const Rgb& c11, std::uint8_t* out) {
    for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        sum += c00[ch];
        sum += c10[ch];
        sum += c01[ch];
        sum += c11[ch];
        out[ch] = byte_of(sum * 0.25 * 255);
    }
}

// Output pixels for a box side of `points`: half away from zero, a negative
// or undefined size counting as 0, then at least 1 and at most `most`.
std::uint32_t pixels_for(double points, std::uint32_t most) {
    const double n = std::round(points * kOutputPerPoint);
    return std::clamp<std::uint32_t>(saturate<std::uint32_t>(n), 1, most);
}

struct Vertex {
    Vec3 p;
    Vec3 n;
};

// The polygon left of a triangle after cutting away y < 0 (model frame).
struct Polygon {
    std::array<Vertex, 4> v;
    std::size_t size = 0;
};

Polygon clip_to_kept_half(const Polygon& in) {
    constexpr double keep = -1e-12;
    Polygon out;
    for (std::size_t k = 0; k < in.size; ++k) {
        const Vertex& a = in.v[k];
        const Vertex& b = in.v[(k + 1) % in.size];
        const bool a_in = a.p[1] >= keep;
        const bool b_in = b.p[1] >= keep;
        if (a_in) out.v[out.size++] = a;
        if (a_in != b_in) {
            const double t = a.p[1] / (a.p[1] - b.p[1]);
            Vertex m;
            for (int c = 0; c < 3; ++c) {
                m.p[c] = a.p[c] + t * (b.p[c] - a.p[c]);
                m.n[c] = a.n[c] + t * (b.n[c] - a.n[c]);
            }
            out.v[out.size++] = m;
        }
    }
    return out;
}

// A fan triangle ready to fill: its corners in raster space, what its
// fragments store, and the raster rows its bounding box spans.
struct Projected {
    double x, y, z;  // raster column, raster row, depth
    double light;
};

struct Fill {
    std::array<Projected, 3> v;
    double area = 0;
    std::uint32_t look = 0;   // see LookFlat
    std::uint32_t order = 0;  // its place in list order
    bool cap = false;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // inclusive pixel ranges
};

// What tells fragments apart for the outlines, and colours them: the piece,
// the surface (none on hatched fragments) and the hatching. A picture numbers
// those its fragments show, from 1; 0 is the background. Where it is no
// outline a look is drawn in its flat colour, lit, or hatched by its family.
struct LookFlat {
    std::uint8_t flat = kBackgroundColour;  // kHatched for hatched looks
    std::uint8_t family = 0;                // of the piece
};
constexpr std::uint8_t kHatched = 0xFF;

// The working raster of a band of rows: one entry per raster pixel.
struct Band {
    std::int64_t w = 0;
    std::int64_t top = 0;   // first raster row held
    std::int64_t rows = 0;  // rows held
    std::vector<double> depth;
    std::vector<std::uint32_t> look;  // 0 = background
    std::vector<float> shade;
    std::vector<std::uint32_t> order;  // of the fragment held, read only where one was stored
    // Each row in stretches of kStretch pixels: no depth held in a stretch
    // is further than its `furthest`, found again from its depths where
    // fragments were stored since (`stale`).
    static constexpr std::int64_t kStretch = 16;
    std::int64_t stretches = 0;  // to a row
    std::vector<double> furthest;
    std::vector<std::uint8_t> stale;
    // Each row's first and last pixel where a fragment was stored (first
    // past last where none): the background lies outside.
    std::vector<std::int64_t> first_drawn, last_drawn;

    // The buffers only grow: from one band or picture to the next, the part
    // in use is set afresh, and what lies past it is left as it is.
    void reset(std::int64_t first, std::int64_t count) {
        top = first;
        rows = count;
        const auto n = static_cast<std::size_t>(w * rows);
        const auto grow = [n](auto& v) {
            if (v.size() < n) v.resize(n);
        };
        grow(depth);
        grow(look);
        grow(shade);  // read only where a lit fragment was stored
        grow(order);
        // Two at a step: a loop of single doubles costs twice as much.
        constexpr double inf = std::numeric_limits<double>::infinity();
        const Pair far = {inf, inf};
        double* const d = depth.data();
        std::size_t k = 0;
        for (; k + 2 <= n; k += 2) std::memcpy(d + k, &far, sizeof far);
        if (k < n) d[k] = inf;
        std::fill_n(look.data(), n, 0u);
        stretches = (w + kStretch - 1) / kStretch;
        const auto m = static_cast<std::size_t>(stretches * rows);
        if (furthest.size() < m) furthest.resize(m);
        if (stale.size() < m) stale.resize(m);
        std::fill_n(furthest.data(), m, inf);
        std::fill_n(stale.data(), m, std::uint8_t{0});
        first_drawn.assign(static_cast<std::size_t>(rows), w);
        last_drawn.assign(static_cast<std::size_t>(rows), -1);
    }

    // Whether every depth held in row r (of the band) over pixels x0 to x1
    // is nearer than `floor`.
    bool nearer_than(std::int64_t r, std::int64_t x0, std::int64_t x1, double floor) {
        for (std::int64_t k = x0 / kStretch; k <= x1 / kStretch; ++k) {
            const auto i = static_cast<std::size_t>(r * stretches + k);
            if (furthest[i] < floor) continue;
            if (!stale[i]) return false;
            stale[i] = 0;
            const double* d = depth.data() + r * w + k * kStretch;
            const std::int64_t count = std::min(kStretch, w - k * kStretch);
            Pair most = {d[0], d[0]};
            std::int64_t j = 0;
            for (; j + 2 <= count; j += 2) {
                Pair next;
                std::memcpy(&next, d + j, sizeof next);
                most = next > most ? next : most;  // no depth held is NaN
            }
            double m = most[0] > most[1] ? most[0] : most[1];
            if (j < count && d[j] > m) m = d[j];
            furthest[i] = m;
            if (!(m < floor)) return false;
        }
        return true;
    }

    void stored(std::int64_t r, std::int64_t x0, std::int64_t x1) {
        first_drawn[static_cast<std::size_t>(r)] = std::min(first_drawn[static_cast<std::size_t>(r)], x0);
        last_drawn[static_cast<std::size_t>(r)] = std::max(last_drawn[static_cast<std::size_t>(r)], x1);
        const auto i = static_cast<std::size_t>(r * stretches);
        std::fill(stale.begin() + static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(x0 / kStretch)),
                  stale.begin() + static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(x1 / kStretch) + 1), 1);
    }
};

// The fan triangle, or none when it projects to a line or a point, has a
// corner that is not finite, or misses the raster.
std::optional<Fill> prepare(const std::array<Projected, 3>& v, std::int64_t w, std::int64_t h) {
    const Projected& a = v[0];
    const Projected& b = v[1];
    const Projected& c = v[2];
    for (const Projected& p : v) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    }
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(area) >= 1e-12)) return std::nullopt;
    // The box in whole pixels, clamped to the raster. The corners are finite,
    // so the least and greatest need no NaN rule (nor a library call); a
    // corner is first held within a pixel or two of the raster, which
    // changes no bound that is not then clamped or the box found empty, and
    // keeps the floor and ceiling off their library calls.
    const auto least = [](double p, double q) { return p < q ? p : q; };
    const auto most = [](double p, double q) { return p > q ? p : q; };
    const auto low = [&](double p, double q, double r, double size) {
        return most(0.0, floor_of(std::clamp(least(p, least(q, r)), -1.0, size + 1)));
    };
    const auto high = [&](double p, double q, double r, double size) {
        return least(ceil_of(std::clamp(most(p, most(q, r)), -2.0, size + 1)), size - 1);
    };
    const auto wide = static_cast<double>(w);
    const auto tall = static_cast<double>(h);
    const double x_lo = low(a.x, b.x, c.x, wide);
    const double x_hi = high(a.x, b.x, c.x, wide);
    const double y_lo = low(a.y, b.y, c.y, tall);
    const double y_hi = high(a.y, b.y, c.y, tall);
    if (x_hi < 0 || y_hi < 0 || x_lo > x_hi || y_lo > y_hi) return std::nullopt;
    Fill f;
    f.v = v;
    f.area = area;
    f.x0 = saturate<std::int64_t>(x_lo);
    f.x1 = saturate<std::int64_t>(x_hi);
    f.y0 = saturate<std::int64_t>(y_lo);
    f.y1 = saturate<std::int64_t>(y_hi);
    return f;
}

// Fills the triangle's rows that the band holds.
void fill_rows(Band& band, const Fill& f, double cap_bias) {
    const Projected& a = f.v[0];
    const Projected& b = f.v[1];
    const Projected& c = f.v[2];
    const double area = f.area;
    // Each weight is a linear function of the sample's x along a row. Where an
    // edge is not nearly level, the x where its weight reaches the limit bounds
    // the row's span, widened by what rounding can move a pixel across it; the
    // decision is left to the exact test below, so the span only saves
    // visiting pixels that test would reject (but for a huge triangle, see
    // below).
    const double sign = area > 0 ? 1.0 : -1.0;
    const double limit = -1e-9 * std::fabs(area);
    const double clear = 1e-6 * std::fabs(area);
    const std::array<double, 3> slope = {sign * (b.y - c.y), sign * (c.y - a.y), sign * (a.y - b.y)};
    // Where the reach below holds, a product with the reciprocal stands in
    // for the division, its rounding counted in the reach.
    std::array<double, 3> per_slope{};
    for (int k = 0; k < 3; ++k) per_slope[k] = std::fabs(slope[k]) < 1e-3 ? 0 : 1 / slope[k];
    constexpr double u = 0x1p-53;  // the unit roundoff
    const double px0 = static_cast<double>(f.x0) + 0.5;
    const double px1 = static_cast<double>(f.x1) + 0.5;
    const double py0 = static_cast<double>(f.y0) + 0.5;
    const double py1 = static_cast<double>(f.y1) + 0.5;
    // The corners are finite: the greater of two needs no NaN rule (nor a
    // library call).
    const auto most = [](double p, double q) { return p > q ? p : q; };
    const double across = most(most(std::fabs(a.x - px0), std::fabs(a.x - px1)),  // the most |corner x - pixel x|
                               most(most(std::fabs(b.x - px0), std::fabs(b.x - px1)),
                                    most(std::fabs(c.x - px0), std::fabs(c.x - px1))));
    const double down = most(most(std::fabs(a.y - py0), std::fabs(a.y - py1)),  // the most |corner y - pixel y|
                             most(most(std::fabs(b.y - py0), std::fabs(b.y - py1)),
                                  most(std::fabs(c.y - py0), std::fabs(c.y - py1))));
    // No fragment of the triangle lies nearer than this: its weights are at
    // least -1e-9 and sum to 1 but for rounding, so its depth is at least the
    // nearest corner's less a sliver (and the cap's bias; the last term covers
    // depths so small that the sliver underflows). A pixel already holding a
    // depth before it keeps it whatever the weights.
    const double z_lo = std::fmin(a.z, std::fmin(b.z, c.z));
    const double z_hi = std::fmax(a.z, std::fmax(b.z, c.z));
    const double z_reach = std::fmax(std::fabs(z_lo), std::fabs(z_hi)) + (z_hi - z_lo);
    const double hidden_at = z_lo - (1e-8 * z_reach + 1e-300) - (f.cap ? cap_bias : 0.0);
    // A floor under the depth of a pixel of the triangle that can pass the
    // test, closer than the nearest corner's: the plane through the corners,
    // less what rounding can take off the depth worked out below (through
    // the weights), the plane's slopes and the floor's own sums. A pair
    // wholly at or behind its floor is passed over before any division. Where
    // that bound is not to be had (corners nearly in a line), the floor is
    // the nearest corner's.
    double floor_x = 0;  // depth per pixel across
    double floor_y = 0;  // depth per row down
    double floor_at = -std::numeric_limits<double>::infinity();  // at raster (0, 0), less the margin
    {
        const double size = std::fabs(area);
        const double ex1 = b.x - a.x, ey1 = b.y - a.y, ez1 = b.z - a.z;
        const double ex2 = c.x - a.x, ey2 = c.y - a.y, ez2 = c.z - a.z;
        const double rise_x = ez1 * ey2 - ez2 * ey1;
        const double rise_y = ex1 * ez2 - ex2 * ez1;
        const double gx = rise_x / area;
        const double gy = rise_y / area;
        // The area's and the slopes' numerators: four roundings each.
        const double area_error = 4.01 * u * (std::fabs(ex1 * ey2) + std::fabs(ex2 * ey1));
        const auto slope_error = [&](double rise, double rise_error, double g) {
            return u * std::fabs(g) + rise_error / size + (std::fabs(rise) + rise_error) * area_error / (0.99 * size * size);
        };
        const double gx_error = slope_error(rise_x, 4.01 * u * (std::fabs(ez1 * ey2) + std::fabs(ez2 * ey1)), gx);
        const double gy_error = slope_error(rise_y, 4.01 * u * (std::fabs(ex1 * ez2) + std::fabs(ex2 * ez1)), gy);
        // A weight of a pixel that passes lies within [-1e-9, 1 + 3e-9]; the
        // two divided out miss the exact ones by their own rounding and their
        // numerator's and the area's, the third by both and its two sums.
        const double weight_error = 1.01 * u + 4.01 * u * 2 * across * down / size + 1.02 * area_error / size;
        const double depth_sum = std::fabs(a.z) + std::fabs(b.z) + std::fabs(c.z);
        const double bias = f.cap ? cap_bias : 0.0;
        const double sums = std::fabs(a.z) + std::fabs(gx) * (std::fabs(a.x) + px1) +
                            std::fabs(gy) * (std::fabs(a.y) + py1) + 2 * depth_sum;
        const double margin_z = (2 * weight_error + 5.2 * u) * depth_sum + gx_error * across + gy_error * down +
                                (f.cap ? bias + u * (1.1 * depth_sum + bias) : 0.0) + 12 * u * sums;
        const double at = a.z - gx * a.x - gy * a.y - 2 * margin_z - 1e-300;
        if (std::isfinite(gx) && std::isfinite(gy) && std::isfinite(at) && area_error <= 0.01 * size &&
            weight_error <= 0.01 && margin_z <= depth_sum) {
            floor_x = gx;
            floor_y = gy;
            floor_at = at;
        }
    }
    const std::int64_t y_first = std::max(f.y0, band.top);
    const std::int64_t y_last = std::min(f.y1, band.top + band.rows - 1);
    // The floor over pixels x0 to x1 of a row, the least of its ends' (or
    // the nearest corner's), worked out as the pairs' are.
    const auto floor_over = [&](double row_floor, std::int64_t x0, std::int64_t x1) {
        const double from = row_floor + floor_x * (static_cast<double>(x0) + 0.5);
        const double to = row_floor + floor_x * (static_cast<double>(x1) + 0.5);
        const double least = from < to ? from : to;
        return least > hidden_at ? least : hidden_at;
    };
    // A small triangle wholly behind what the band holds where it lies is
    // passed over before anything else.
    const std::int64_t box_stretches = f.x1 / Band::kStretch - f.x0 / Band::kStretch + 1;
    if ((y_last - y_first + 1) * box_stretches <= 256) {
        const double top_floor = floor_at + floor_y * (static_cast<double>(y_first) + 0.5);
        const double bottom_floor = floor_at + floor_y * (static_cast<double>(y_last) + 0.5);
        const double top = floor_over(top_floor, f.x0, f.x1);
        const double bottom = floor_over(bottom_floor, f.x0, f.x1);
        const double box_floor = top < bottom ? top : bottom;
        bool behind = true;
        for (std::int64_t y = y_first; y <= y_last && behind; ++y) {
            behind = band.nearer_than(y - band.top, f.x0, f.x1, box_floor);
        }
        if (behind) return;
    }
    // How far beyond the crossing a pixel that passes the exact test can lie,
    // bounded from the rounding of both calculations over the box: the whole
    // number nearest the crossing moved back by that much is never past the
    // first such pixel. Where the bound is over a pixel (corners far outside
    // the raster, an edge not far from level), the two pixels of margin about
    // the division's crossing stand instead; a bound within a pixel never
    // cuts the span that margin gives.
    std::array<double, 3> reach = {0, 0, 0};
    std::array<double, 3> margin = {2, 2, 2};
    {
        const double size = std::fabs(area);
        // The test passes only where each numerator's straight line in x (of
        // the rounded row offsets) is at least -(1e-9 + 8u)|area| less twice
        // the numerator's rounding; the crossing misses where that line meets
        // it by the rounding of the weights at zero, of the slopes (times the
        // crossing, within the box and three pixels wherever the bound can
        // differ from the margin's), and of its own product and sums.
        const double numerator = 6.1 * u * across * down + 1e-300;
        const std::array<double, 3> x_sums = {std::fabs(b.x) + std::fabs(c.x), std::fabs(c.x) + std::fabs(a.x), 0};
        std::array<double, 3> at_zero_error{};
        for (int k = 0; k < 2; ++k) at_zero_error[k] = 2.01 * u * x_sums[k] * down * (1 + u) + 1e-300;
        at_zero_error[2] = at_zero_error[0] + at_zero_error[1] +
                           2.01 * u * (size + (x_sums[0] + x_sums[1]) * down * (1 + 4 * u));
        const double slope_error = 4.1 * u * down;
        const double x_most = static_cast<double>(f.x1) + 3;  // 0 <= x0 <= x1
        for (int k = 0; k < 3; ++k) {
            const double s = std::fabs(slope[k]);
            if (per_slope[k] == 0 || !(slope_error <= s / 2)) continue;
            const double bound = u * (3.01 * (x_most + 1) + 2 * x_most + 3) + 2 * (x_most + 1) * slope_error / s +
                                 2 * (8.01 * u * size + 2.02 * numerator + at_zero_error[k]) / s;
            const double padded = 2 * bound + 1e-15;
            if (padded <= 1) {
                reach[k] = padded;
                margin[k] = 0;
            }
        }
    }
    // The edges that bound a row's first pixel (rising weights) and its last.
    struct Bound {
        std::size_t edge;
        double slope, per_slope, reach;
        bool tight;  // bounded by the reach rather than the margin
    };
    std::array<Bound, 3> first_bounds{}, last_bounds{};
    std::size_t firsts = 0, lasts = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (per_slope[k] == 0) continue;
        (slope[k] > 0 ? first_bounds[firsts++] : last_bounds[lasts++]) =
            {k, slope[k], per_slope[k], reach[k], margin[k] == 0};
    }
    const bool untrimmed = per_slope[0] == 0 || per_slope[1] == 0;
    const bool loose = margin[0] != 0 || margin[1] != 0;
    const Pair bx = {b.x, b.x}, cx = {c.x, c.x}, ax = {a.x, a.x}, ar = {area, area};
    const Pair az = {a.z, a.z}, bz = {b.z, b.z}, cz = {c.z, c.z};
    const Pair al = {a.light, a.light}, bl = {b.light, b.light}, cl = {c.light, c.light};
    const Pair least = {-1e-9, -1e-9};
    const Pair signs = {sign, sign}, outside = {-clear, -clear};
    const Pair bias = {f.cap ? cap_bias : 0.0, f.cap ? cap_bias : 0.0};
    const Pair hidden = {hidden_at, hidden_at};
    const Pair across_floor = {floor_x, floor_x};
    const Pair two = {2, 2};
    // A local copy: the band's looks are of its type, and a store to them
    // would otherwise read it again.
    const std::uint32_t piece_look = f.look;
    const std::uint32_t place = f.order;
    double* const depth_of_band = band.depth.data();
    std::uint32_t* const look_of_band = band.look.data();
    float* const shade_of_band = band.shade.data();
    std::uint32_t* const order_of_band = band.order.data();
    for (std::int64_t y = y_first; y <= y_last; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        const double e0 = sign * (b.x * (c.y - py) - c.x * (b.y - py));
        const double e1 = sign * (c.x * (a.y - py) - a.x * (c.y - py));
        const std::array<double, 3> at_zero = {e0, e1, std::fabs(area) - e0 - e1};
        double lo = static_cast<double>(f.x0);
        double hi = static_cast<double>(f.x1);
        // Where the reach bounds the pixels that pass, the whole number
        // nearest the crossing (the pixel x where the weight meets the limit)
        // moved by the reach (no further from it than its ceiling or floor,
        // below 2^51; beyond, every bound is past the box): a product with
        // the reciprocal stands in for the division, its rounding counted in
        // the reach. Elsewhere the crossing is worked out otherwise than the
        // weights below, and for a huge triangle (corners some 10^8 pixels
        // away) the two disagree by more than the margin: the span's ends then
        // decide pixels, so they are the division's ceiling and floor, never a
        // whole number near them. Written out rather than std::fmax/fmin
        // (library calls here): a NaN crossing leaves the bound as it is, as
        // they would.
        for (std::size_t i = 0; i < firsts; ++i) {
            const Bound& e = first_bounds[i];
            const double from = e.tight ? (((limit - at_zero[e.edge]) * e.per_slope - 0.5 - e.reach) + kRoundWhole) -
                                              kRoundWhole
                                        : ceil_of((limit - at_zero[e.edge]) / e.slope - 0.5) - 2;
            if (from > lo) lo = from;
        }
        for (std::size_t i = 0; i < lasts; ++i) {
            const Bound& e = last_bounds[i];
            const double to = e.tight ? (((limit - at_zero[e.edge]) * e.per_slope - 0.5 + e.reach) + kRoundWhole) -
                                            kRoundWhole
                                      : floor_of((limit - at_zero[e.edge]) / e.slope - 0.5) + 2;
            if (to < hi) hi = to;
        }
        if (!(lo <= hi)) continue;
        const auto row = static_cast<std::size_t>((y - band.top) * band.w);
        const auto xa = saturate<std::int64_t>(lo);
        const auto xb = saturate<std::int64_t>(hi);
        const double cy_py = c.y - py, by_py = b.y - py, ay_py = a.y - py;
        const Pair cy = {cy_py, cy_py}, by = {by_py, by_py}, ay = {ay_py, ay_py};
        const double floor_of_row = floor_at + floor_y * py;
        // A row wholly behind what the band holds is passed over.
        if (band.nearer_than(y - band.top, xa, xb, floor_over(floor_of_row, xa, xb))) continue;
        const Pair row_floor = {floor_of_row, floor_of_row};
        const std::size_t at = row + static_cast<std::size_t>(xa);
        double* const depth = depth_of_band + at;
        std::uint32_t* const look = look_of_band + at;
        float* const shade = shade_of_band + at;
        std::uint32_t* const order = order_of_band + at;
        // Pixel centres step by whole numbers from a half: every sum is exact.
        const double first_px = static_cast<double>(xa) + 0.5;
        Pair px = {first_px, first_px + 1};
        bool stored_any = false;
        // Two pixels at a time, each lane through the same operations as one
        // pixel on its own: weights, tests, depth and shade. Before any
        // division, a pair is passed over where the band holds depths before
        // the triangle's floor, or, near the span's ends, that lies clearly
        // outside the first or the second edge: a numerator below -1e-6 of the
        // area gives a weight below -1e-9 however it rounds. Only the margins
        // of a span left wider than the bound hold such pairs, unless one of
        // those edges is nearly level and left the span as it was; elsewhere
        // the test would cost more than it saves.
        const auto draw_pair = [&](std::size_t k, const Pair& held, unsigned absent, bool near_end)
                                   __attribute__((always_inline)) {
            // The nearest corner's floor where the plane's is lower (or none).
            // A depth held before it is nearer than any of the triangle's.
            const Pair plane = row_floor + across_floor * px;
            if (below(held, plane > hidden ? plane : hidden) == 3) return;
            const Pair n0 = (bx - px) * cy - (cx - px) * by;
            const Pair n1 = (cx - px) * ay - (ax - px) * cy;
            if (near_end && (below(signs * n0, outside) | below(signs * n1, outside) | absent) == 3) return;
            const Pair l0 = n0 / ar;
            const Pair l1 = n1 / ar;
            const Pair l2 = 1 - l0 - l1;
            Pair d = l0 * az + l1 * bz + l2 * cz;
            d -= bias;  // taking away 0 leaves every double as it is
            const unsigned reached = reached_lanes(l0, l1, l2, least, d, held) & ~absent;
            if (reached == 0) return;
            // A fragment keeps the pixel from those no nearer: at one depth,
            // the one first in list order, as if drawn in that order (never
            // at an infinite depth, which nothing drawn in order replaces).
            unsigned drawn = reached & below(d, held);
            if (drawn != reached) {
                for (unsigned lane = 0; lane < 2; ++lane) {
                    if (((reached & ~drawn) >> lane & 1u) == 0) continue;
                    const std::size_t j = k + lane;
                    if (held[lane] != std::numeric_limits<double>::infinity() && place < order[j]) drawn |= 1u << lane;
                }
                if (drawn == 0) return;
            }
            stored_any = true;
            const Pair lit = l0 * al + l1 * bl + l2 * cl;
            if (drawn == 3) {
                using Floats = float __attribute__((vector_size(8)));
                const Floats lit_floats = __builtin_convertvector(lit, Floats);
                const std::uint32_t looks[2] = {piece_look, piece_look};
                const std::uint32_t places[2] = {place, place};
                std::memcpy(depth + k, &d, sizeof d);
                std::memcpy(look + k, looks, sizeof looks);
                std::memcpy(shade + k, &lit_floats, sizeof lit_floats);
                std::memcpy(order + k, places, sizeof places);
                return;
            }
            const std::size_t j = drawn == 1 ? k : k + 1;
            depth[j] = drawn == 1 ? d[0] : d[1];
            look[j] = piece_look;
            shade[j] = static_cast<float>(drawn == 1 ? lit[0] : lit[1]);
            order[j] = place;
        };
        const auto n = static_cast<std::size_t>(xb - xa + 1);
        // The pairs tested near each end: all of them where an edge that
        // test reads left the span untrimmed.
        const std::size_t ends = untrimmed ? n : loose ? 4 : 0;
        const std::size_t middle_end = n > ends ? n - ends : 0;
        std::size_t k = 0;
        for (; k + 1 < n && k < ends; k += 2, px += two) {
            Pair held;
            std::memcpy(&held, depth + k, sizeof held);
            draw_pair(k, held, 0, true);
        }
        for (; k + 1 < middle_end; k += 2, px += two) {
            Pair held;
            std::memcpy(&held, depth + k, sizeof held);
            draw_pair(k, held, 0, false);
        }
        for (; k + 1 < n; k += 2, px += two) {
            Pair held;
            std::memcpy(&held, depth + k, sizeof held);
            draw_pair(k, held, 0, true);
        }
        // A last pixel on its own: the lane past the span's end reads no depth
        // and stores nothing.
        if (k < n) draw_pair(k, Pair{depth[k], -std::numeric_limits<double>::infinity()}, 2, true);
        if (stored_any) band.stored(y - band.top, xa, xb);
    }
}

// Sixteen lanes of all bits or none, four by four, as bytes.
using Marks = int __attribute__((vector_size(16)));
using MarkBytes = char __attribute__((vector_size(16)));
MarkBytes mark_bytes(const Marks& m0, const Marks& m1, const Marks& m2, const Marks& m3) {
#if defined(__SSE2__)
    // Saturating packs keep -1 and 0 as they are.
    return __builtin_ia32_packsswb128(__builtin_ia32_packssdw128(m0, m1), __builtin_ia32_packssdw128(m2, m3));
#else
    MarkBytes out;
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<char>(m0[k]);
        out[k + 4] = static_cast<char>(m1[k]);
        out[k + 8] = static_cast<char>(m2[k]);
        out[k + 12] = static_cast<char>(m3[k]);
    }
    return out;
#endif
}

// Two raster pixels differ for the outlines when they differ in part,
// surface or hatching, or lie on one part at depths further apart than the
// step. Marks out[k] with all bits where pixel k of a and of b differ,
// sixteen pixels at a time, each lane as the test on its own.
void mark_outline_pairs(const std::uint32_t* look_a, const std::uint32_t* look_b, const double* depth_a,
                        const double* depth_b, std::size_t n, double step, std::uint8_t* out) {
    using Looks = std::uint32_t __attribute__((vector_size(16)));
    using Bits = std::uint64_t __attribute__((vector_size(16)));
    using Wide = std::int64_t __attribute__((vector_size(16)));
    const Pair steps = {step, step};
    const Bits magnitude = {0x7FFF'FFFF'FFFF'FFFFu, 0x7FFF'FFFF'FFFF'FFFFu};
    const auto far = [&](std::size_t k) {
        Pair da, db;
        std::memcpy(&da, depth_a + k, sizeof da);
        std::memcpy(&db, depth_b + k, sizeof db);
        // |da - db| by clearing the sign, as std::fabs; a NaN is never far.
        const auto size = reinterpret_cast<Pair>(reinterpret_cast<Bits>(da - db) & magnitude);
        return reinterpret_cast<Marks>(static_cast<Wide>(size > steps));
    };
    const auto four = [&](std::size_t k) {
        Looks a, b;
        std::memcpy(&a, look_a + k, sizeof a);
        std::memcpy(&b, look_b + k, sizeof b);
        const Marks deep = __builtin_shuffle(far(k), far(k + 2), Marks{0, 2, 4, 6});
        return reinterpret_cast<Marks>(a != b) | (reinterpret_cast<Marks>(a != 0) & deep);
    };
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const MarkBytes marks = mark_bytes(four(k), four(k + 4), four(k + 8), four(k + 12));
        std::memcpy(out + k, &marks, sizeof marks);
    }
    for (; k < n; ++k) {
        const bool differ =
            look_a[k] != look_b[k] || (look_a[k] != 0 && std::fabs(depth_a[k] - depth_b[k]) > step);
        out[k] = differ ? 0xFF : 0;
    }
}

// What the box filter reads besides the band: the colours and the looks.
struct Palette {
    std::array<Rgb, kFlatColours> flat_colours{};
    std::array<std::array<std::uint8_t, 3>, kFlatColours> flat_means{};
    std::vector<LookFlat> looks;
    std::vector<Rgb> lit;  // by look, its family's
};

// A pair of raster rows' outline marks and flat colours, built one pair at
// a time: across each row (with a zero before the first pixel and after the
// last), and down from the row above, between the two, and to the row below;
// a row's marks together.
struct Rows {
    std::vector<std::uint8_t> across0, across1, above, between, below, flat0, flat1;

    void size_for(std::int64_t w) {
        const auto n = static_cast<std::size_t>(w);
        for (auto* v : {&across0, &across1}) v->assign(n + 1, 0);
        for (auto* v : {&above, &between, &below}) v->resize(n);
        for (auto* v : {&flat0, &flat1}) v->resize(n);
    }
};

// The band's own rows, two at a time, into output pixels: a raster pixel is
// an outline pixel when it and a neighbour across or down differ; each
// output pixel is the mean of its four raster pixels, and four of one flat
// colour give that colour's mean, worked out once.
void resolve_band(const Band& band, std::int64_t top, std::int64_t end, std::int64_t h, double step,
                  const Palette& palette, Rows& rows, RasterImage& out) {
    const std::int64_t w = band.w;
    const auto at = [&](std::int64_t y) { return static_cast<std::size_t>((y - band.top) * w); };
    // Marks over raster pixels x0 to x1 - 1 (the rest of the row is the
    // background's, a pixel away from anything stored: no marks there).
    std::size_t x0 = 0, x1 = 0;
    const auto down = [&](std::int64_t y, std::vector<std::uint8_t>& marks) {
        if (y < 0 || y + 1 >= h) {
            std::fill(marks.begin() + static_cast<std::ptrdiff_t>(x0), marks.begin() + static_cast<std::ptrdiff_t>(x1), 0);
            return;
        }
        mark_outline_pairs(band.look.data() + at(y) + x0, band.look.data() + at(y + 1) + x0,
                           band.depth.data() + at(y) + x0, band.depth.data() + at(y + 1) + x0, x1 - x0, step,
                           marks.data() + x0);
    };
    const auto across = [&](std::int64_t y, std::vector<std::uint8_t>& marks) {
        const std::uint32_t* l = band.look.data() + at(y) + x0;
        const double* d = band.depth.data() + at(y) + x0;
        marks[x0] = 0;
        mark_outline_pairs(l, l + 1, d, d + 1, x1 - x0 - 1, step, marks.data() + x0 + 1);
        marks[x1] = 0;
    };
    // Raw pointers throughout: a byte stored may alias anything, so the
    // compiler would otherwise read every vector's address again after each.
    const LookFlat* const looks = palette.looks.data();
    const auto flats = [&](std::int64_t y, const std::uint8_t* __restrict marks, const std::uint8_t* __restrict up,
                           const std::uint8_t* __restrict dn, std::uint8_t* __restrict flat) {
        const std::uint32_t* __restrict look = band.look.data() + at(y);
        // Looks come in runs: one look-up for each, its colour four pixels
        // at a time while the next four share the look.
        using Looks = std::uint32_t __attribute__((vector_size(16)));
        std::size_t x = x0;
        while (x < x1) {
            const std::uint32_t which = look[x];
            const LookFlat& l = looks[which];
            if (l.flat == kHatched) {
                flat[x] = hatch_colour(l.family, on_hatch_line(l.family, static_cast<std::int64_t>(x), y));
                ++x;
                continue;
            }
            flat[x++] = l.flat;
            const Looks same = {which, which, which, which};
            const std::uint32_t four = l.flat * 0x0101'0101u;
            for (; x + 4 <= x1; x += 4) {
                Looks next;
                std::memcpy(&next, look + x, sizeof next);
                const Looks differ = next ^ same;
                if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) break;
                std::memcpy(flat + x, &four, sizeof four);
            }
            for (; x < x1 && look[x] == which; ++x) flat[x] = l.flat;
        }
        // An outline pixel differs from a neighbour across or down: sixteen
        // pixels at a time, those marked take the outline's colour.
        using Bytes = std::uint8_t __attribute__((vector_size(16)));
        const auto outline = [&](std::size_t x, std::size_t count) {
            Bytes left{}, right{}, over{}, under{}, own{};
            std::memcpy(&left, marks + x, count);
            std::memcpy(&right, marks + x + 1, count);
            std::memcpy(&over, up + x, count);
            std::memcpy(&under, dn + x, count);
            std::memcpy(&own, flat + x, count);
            const Bytes edge = left | right | over | under;
            const Bytes mixed = own ^ ((own ^ kOutlineColour) & edge);
            std::memcpy(flat + x, &mixed, count);
        };
        x = x0;
        for (; x + 16 <= x1; x += 16) outline(x, 16);
        if (x < x1) outline(x, x1 - x);
    };
    // A raster pixel's colour as red and green together, then blue: the
    // sums of the box filter are those of mean_of_four, two channels at once.
    struct Colour {
        Pair red_green;
        double blue;
    };
    const std::uint32_t* const band_look = band.look.data();
    const float* const band_shade = band.shade.data();
    const Rgb* const lit_of = palette.lit.data();
    const auto colour = [&](std::uint8_t flat, std::size_t i) -> Colour {
        if (flat != kLitColour) {
            const Rgb& c = palette.flat_colours[flat];
            return {Pair{c[0], c[1]}, c[2]};
        }
        const Rgb& lit = lit_of[band_look[i]];
        const double s = band_shade[i];
        return {Pair{lit[0], lit[1]} * s, lit[2] * s};
    };
    // The pixels stored in rows y - 1 to y + 2 (those a row pair's marks
    // read), a pixel wider each side, to whole output pixels.
    const auto drawn_between = [&](std::int64_t y) {
        std::int64_t first = w, last = -1;
        for (std::int64_t r = std::max(y - 1, band.top) - band.top; r <= std::min(y + 2, band.top + band.rows - 1) - band.top; ++r) {
            first = std::min(first, band.first_drawn[static_cast<std::size_t>(r)]);
            last = std::max(last, band.last_drawn[static_cast<std::size_t>(r)]);
        }
        if (first > last) return std::pair<std::size_t, std::size_t>{0, 0};
        const std::int64_t from = std::max<std::int64_t>(first - 1, 0) / 2 * 2;
        const std::int64_t to = std::min(last + 1, w - 1) / 2 * 2 + 2;
        return std::pair{static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
    };
    const std::array<std::uint8_t, 3>& background = palette.flat_means[kBackgroundColour];
    const std::uint32_t width = out.width;
    // The marks down from the row above: those of the last pair's row
    // below, where they were worked out (the background's elsewhere).
    std::size_t above_from = 0, above_to = 0;
    bool above_known = false;
    for (std::int64_t y = top; y < end; y += 2) {
        std::uint8_t* const row_out = out.pixels.data() + static_cast<std::size_t>(y / 2) * width * 3;
        std::tie(x0, x1) = drawn_between(y);
        const std::size_t i0 = x0 / 2, i1 = x1 / 2;
        for (std::size_t i = 0; i < width; ++i) {
            if (i == i0) i = std::max(i1, i0);
            if (i >= width) break;
            std::memcpy(row_out + 3 * i, background.data(), 3);
        }
        if (x0 < x1) {
            if (!above_known) {
                down(y - 1, rows.above);
            } else {
                std::fill(rows.above.begin() + static_cast<std::ptrdiff_t>(x0),
                          rows.above.begin() + static_cast<std::ptrdiff_t>(std::clamp(above_from, x0, x1)), 0);
                std::fill(rows.above.begin() + static_cast<std::ptrdiff_t>(std::clamp(above_to, x0, x1)),
                          rows.above.begin() + static_cast<std::ptrdiff_t>(x1), 0);
            }
            down(y, rows.between);
            down(y + 1, rows.below);
            across(y, rows.across0);
            across(y + 1, rows.across1);
            flats(y, rows.across0.data(), rows.above.data(), rows.between.data(), rows.flat0.data());
            flats(y + 1, rows.across1.data(), rows.between.data(), rows.below.data(), rows.flat1.data());
            std::swap(rows.above, rows.below);
            above_from = x0;
            above_to = x1;
            above_known = true;
        } else {
            above_known = false;
        }
        const std::size_t row0 = at(y);
        const std::size_t row1 = at(y + 1);
        const std::uint8_t* const flat0 = rows.flat0.data();
        const std::uint8_t* const flat1 = rows.flat1.data();
        std::uint8_t* o = row_out + 3 * i0;
        for (std::size_t i = i0; i < i1; ++i, o += 3) {
            const std::uint8_t f00 = flat0[2 * i];
            const std::uint8_t f10 = flat0[2 * i + 1];
            const std::uint8_t f01 = flat1[2 * i];
            const std::uint8_t f11 = flat1[2 * i + 1];
            if (f00 != kLitColour && f00 == f10 && f00 == f01 && f00 == f11) {
                const std::array<std::uint8_t, 3>& mean = palette.flat_means[f00];
                o[0] = mean[0];
                o[1] = mean[1];
                o[2] = mean[2];
                continue;
            }
            const Colour c00 = colour(f00, row0 + 2 * i);
            const Colour c10 = colour(f10, row0 + 2 * i + 1);
            const Colour c01 = colour(f01, row1 + 2 * i);
            const Colour c11 = colour(f11, row1 + 2 * i + 1);
            Pair red_green = {0, 0};
            red_green += c00.red_green;
            red_green += c10.red_green;
            red_green += c01.red_green;
            red_green += c11.red_green;
            double blue = 0;
            blue += c00.blue;
            blue += c10.blue;
            blue += c01.blue;
            blue += c11.blue;
            red_green = red_green * 0.25 * 255;
            o[0] = byte_of(red_green[0]);
            o[1] = byte_of(red_green[1]);
            o[2] = byte_of(blue * 0.25 * 255);
        }
    }
}

// Raster rows worked on at a time. The image is the same whatever the band:
// every pixel still sees the triangles in list order. Bands keep the working
// buffers small and in cache.
constexpr std::int64_t kBandRows = 64;

// The rasteriser's working memory. Kept from one picture to the next, its
// buffers are allocated, and their pages touched, once for them all.
struct Work {
    std::vector<Fill> fills;
    std::vector<double> farthest;
    std::vector<std::uint32_t> slices, slice_of, nearest;
    std::vector<std::vector<const Fill*>> in_band;
    Band band;
    Rows rows;
};

void rasterise_into(const SceneImage& image, Work& work, RasterImage& out) {
    const Box& box = image.box;
    out.width = pixels_for(box.x1 - box.x0, kMaxWidth);
    out.height = pixels_for(box.y1 - box.y0, kMaxHeight);
    const std::int64_t w = 2 * static_cast<std::int64_t>(out.width);
    const std::int64_t h = 2 * static_cast<std::int64_t>(out.height);

    // Triangle set-up, once for all bands, in list order.
    const Vec3& dir = image.direction;
    const double cap_bias = 1e-9 * std::fmax(image.scale, 1.0);
    auto project = [&](const Vertex& v, bool back) {
        const double sheet_x = image.scale * dot(v.p, image.right) + image.offset_x;
        const double sheet_y = image.scale * dot(v.p, image.up) + image.offset_y;
        Vec3 n = v.n;
        if (back) n = {-n[0], -n[1], -n[2]};
        const double len = std::fmax(std::sqrt(dot(n, n)), 1e-300);
        n = {n[0] / len, n[1] / len, n[2] / len};
        return Projected{(sheet_x - box.x0) * kRasterPerPoint, (box.y1 - sheet_y) * kRasterPerPoint, dot(v.p, dir),
                         0.3 + 0.7 * std::fmax(0.0, dot(n, kLight))};
    };
    // At most two fan triangles for each: reserved whole, only the part
    // filled is ever touched, and the list never moves.
    // The buffers are taken out of `work` for the while and put back at the
    // end: as locals of this function, the compiler sees that a byte stored
    // in a band cannot move them, and keeps their addresses in registers.
    // The looks in the order first met, a fragment's number its place; each
    // found by its piece + 1 with the surface above it (0 when hatched).
    Palette palette;
    std::vector<LookFlat>& looks = palette.looks;
    looks.push_back({});
    palette.lit.push_back({});
    std::unordered_map<std::uint64_t, std::uint32_t> lit_looks;
    std::unordered_map<std::uint64_t, std::uint32_t> hatched_looks;
    const auto look_of = [&](const MeshTriangle& t, bool hatched) {
        const std::uint64_t surface = (std::uint64_t{hatched ? 0 : t.group} << 32) | (t.piece + 1);
        auto& known = hatched ? hatched_looks : lit_looks;
        const auto [at, added] = known.try_emplace(surface, static_cast<std::uint32_t>(looks.size()));
        if (added) {
            const auto family = static_cast<std::uint8_t>(image.families[t.piece]);
            looks.push_back({hatched ? kHatched : kLitColour, family});
            palette.lit.push_back(kFamilies[family].lit);
        }
        return at->second;
    };
    std::vector<Fill> fills = std::move(work.fills);
    fills.clear();
    fills.reserve(2 * image.triangles.size());
    for (const MeshTriangle& t : image.triangles) {
        // The drawings never make these; a fragment without a family is skipped.
        if (t.piece >= image.families.size() || static_cast<std::uint8_t>(image.families[t.piece]) > 7) continue;
        Polygon poly;
        poly.size = 3;
        for (int k = 0; k < 3; ++k) poly.v[k] = {t.v[k], t.n[k]};
        if (image.section && !t.cap) {
            poly = clip_to_kept_half(poly);
            if (poly.size < 3) continue;
        }
        const Vec3 face = cross(sub(t.v[1], t.v[0]), sub(t.v[2], t.v[0]));
        const bool back = dot(face, dir) > 0;
        const bool hatched = back || t.cap;
        const Projected first = project(poly.v[0], back);
        for (std::size_t i = 1; i + 1 < poly.size; ++i) {
            std::optional<Fill> f = prepare({first, project(poly.v[i], back), project(poly.v[i + 1], back)}, w, h);
            if (!f) continue;
            f->look = look_of(t, hatched);
            f->cap = t.cap;
            f->order = static_cast<std::uint32_t>(fills.size());
            fills.push_back(*f);
        }
    }

    // A raster pixel is an outline pixel when it and a neighbour differ in part,
    // surface or hatching, or lie on one part at depths further apart than the step.
    const double step = 6 / std::fmax(image.scale, 1e-9);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    std::array<Rgb, kFlatColours>& flat_colours = palette.flat_colours;
    flat_colours[kOutlineColour] = kOutline;
    flat_colours[kBackgroundColour] = {1, 1, 1};
    for (std::uint8_t family = 0; family < kFamilies.size(); ++family) {
        flat_colours[hatch_colour(family, false)] = kFamilies[family].fill;
        flat_colours[hatch_colour(family, true)] = kFamilies[family].line;
    }
    std::array<std::array<std::uint8_t, 3>, kFlatColours>& flat_means = palette.flat_means;
    for (std::size_t k = 0; k < kFlatColours; ++k) {
        const Rgb& c = flat_colours[k];
        mean_of_four(c, c, c, c, flat_means[k].data());
    }
    // The triangles each band meets, found once: a band then reads only its
    // own.
    const auto bands = static_cast<std::size_t>((h + kBandRows - 1) / kBandRows);
    const auto band_rows = [&](std::size_t b) {
        const auto top = static_cast<std::int64_t>(b) * kBandRows;
        // One row more above and below, for the outline pairs across the band's edges.
        const std::int64_t held = std::max<std::int64_t>(top - 1, 0);
        return std::pair{held, std::min(top + kBandRows + 1, h)};
    };
    std::vector<std::vector<const Fill*>> in_band = std::move(work.in_band);
    in_band.resize(bands);
    for (auto& list : in_band) list.clear();
    // Drawn nearest first (by the farthest corner, a cap less its bias:
    // what lies wholly in front goes before), so that most of what lies
    // behind is passed over at its floor; the order in the list still
    // settles a tie in depth, so any order draws the same picture, and the
    // depths are only sorted into a few thousand slices, in list order
    // within each.
    std::vector<double> farthest = std::move(work.farthest);
    farthest.clear();
    constexpr double inf = std::numeric_limits<double>::infinity();
    double near_end = inf, far_end = -inf;
    for (const Fill& f : fills) {
        const double z = std::fmax(f.v[0].z, std::fmax(f.v[1].z, f.v[2].z)) - (f.cap ? cap_bias : 0.0);
        farthest.push_back(z);
        near_end = std::fmin(near_end, z);
        far_end = std::fmax(far_end, z);
    }
    constexpr std::uint32_t kSlices = 4096;
    const double per_depth = far_end > near_end ? (kSlices - 1) / (far_end - near_end) : 0.0;
    std::vector<std::uint32_t> slices = std::move(work.slices);
    slices.assign(kSlices + 1, 0);
    std::vector<std::uint32_t> slice_of = std::move(work.slice_of);
    slice_of.clear();
    for (const double z : farthest) {
        slice_of.push_back(std::min(saturate<std::uint32_t>((z - near_end) * per_depth), kSlices - 1));
        ++slices[slice_of.back() + 1];
    }
    for (std::uint32_t k = 0; k < kSlices; ++k) slices[k + 1] += slices[k];
    std::vector<std::uint32_t> nearest = std::move(work.nearest);
    nearest.resize(fills.size());
    for (std::uint32_t i = 0; i < slice_of.size(); ++i) nearest[slices[slice_of[i]]++] = i;
    for (const std::uint32_t place : nearest) {
        const Fill& f = fills[place];
        const auto first = static_cast<std::size_t>(std::max<std::int64_t>(f.y0 / kBandRows - 1, 0));
        for (std::size_t b = first; b < bands; ++b) {
            const auto [held, past] = band_rows(b);
            if (held > f.y1) break;
            if (f.y0 < past) in_band[b].push_back(&f);
        }
    }
    Band band = std::move(work.band);
    band.w = w;
    Rows rows = std::move(work.rows);
    rows.size_for(w);
    for (std::size_t b = 0; b < bands; ++b) {
        const std::int64_t top = static_cast<std::int64_t>(b) * kBandRows;
        const std::int64_t end = std::min(top + kBandRows, h);
        const auto [held, past] = band_rows(b);
        band.reset(held, past - held);
        for (const Fill* f : in_band[b]) fill_rows(band, *f, cap_bias);

        resolve_band(band, top, end, h, step, palette, rows, out);
    }
    work.fills = std::move(fills);
    work.in_band = std::move(in_band);
    work.nearest = std::move(nearest);
    work.farthest = std::move(farthest);
    work.slices = std::move(slices);
    work.slice_of = std::move(slice_of);
    work.band = std::move(band);
    work.rows = std::move(rows);
}

}  // namespace

RasterImage rasterise_scene_image(const SceneImage& image) {
    Work work;
    RasterImage out;
    rasterise_into(image, work, out);
    return out;
}

void rasterise_scene_images(std::span<const SceneImage* const> images,
                            const std::function<void(const RasterImage&)>& take) {
    Work work;
    // Room for the most triangles of any picture from the start: the list
    // then never moves, and no page is touched twice over.
    std::size_t most = 0;
    for (const SceneImage* image : images) most = std::max(most, image->triangles.size());
    work.fills.reserve(2 * most);
    RasterImage out;
    for (const SceneImage* image : images) {
        rasterise_into(*image, work, out);
        take(out);
    }
}

std::size_t raster_bytes(const SceneImage& image) {
    const Box& box = image.box;
    return std::size_t{pixels_for(box.x1 - box.x0, kMaxWidth)} * pixels_for(box.y1 - box.y0, kMaxHeight) * 3;
}

Box view_extent(const SceneImage& view, std::span<const MeshTriangle> triangles) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    // The least and greatest as std::fmin and std::fmax take them from the
    // value held (a NaN passed over; at a tie, zeros of either sign, the
    // value held kept), without a library call for each.
    for (const MeshTriangle& t : triangles) {
        for (const Vec3& v : t.v) {
            const double px = dot(v, view.right);
            const double py = dot(v, view.up);
            if (px < x0) x0 = px;
            if (px > x1) x1 = px;
            if (py < y0) y0 = py;
            if (py > y1) y1 = py;
        }
    }
    return {x0, y0, x1, y1};
}

Box fit_extent_to_box(SceneImage& view, const Box& extent, const Box& box) {
    const auto [x0, y0, x1, y1] = extent;
    const bool spans = std::isfinite(x0) && std::isfinite(x1) && x1 > x0 && std::isfinite(y0) && std::isfinite(y1) &&
                       y1 > y0;
    if (!spans) return box;
    const double w = box.x1 - box.x0;
    const double h = box.y1 - box.y0;
    const double scale = std::fmin(w / (x1 - x0), h / (y1 - y0));
    view.scale = scale;
    view.offset_x = (w - (x1 - x0) * scale) / 2 + box.x0 - x0 * scale;
    view.offset_y = (h - (y1 - y0) * scale) / 2 + box.y0 - y0 * scale;
    return {x0 * scale + view.offset_x, y0 * scale + view.offset_y, x1 * scale + view.offset_x,
            y1 * scale + view.offset_y};
}

Box fit_view_to_box(SceneImage& view, std::span<const MeshTriangle> triangles, const Box& box) {
    return fit_extent_to_box(view, view_extent(view, triangles), box);
}

}  // namespace vessora
