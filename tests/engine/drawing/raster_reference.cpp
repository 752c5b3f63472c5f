// The scene rasteriser in its straightforward form, as it stood before it was
// tuned for speed (pixel pairs lane by lane, spans trimmed by bounds on
// rounding, pairs passed over by depth floors, looks numbered per picture):
// kept beside the fast one in the engine, as the skyline solver is kept
// beside the sparse one, to check that every picture comes out the same to
// the byte.
#include "tests/engine/drawing/raster_reference.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "engine/scene.hpp"
#include "engine/util.hpp"

namespace vessora::raster_reference {

namespace {

using Rgb = std::array<double, 3>;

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
    std::uint32_t part = 0;     // piece + 1
    std::uint32_t surface = 0;  // 0 for hatched fragments
    bool hatched = false;
    bool cap = false;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // inclusive pixel ranges
};

// The working raster of a band of rows: one entry per raster pixel.
struct Band {
    std::int64_t w = 0;
    std::int64_t top = 0;   // first raster row held
    std::int64_t rows = 0;  // rows held
    std::vector<double> depth;
    std::vector<std::uint32_t> part;     // piece + 1; 0 = background
    std::vector<std::uint32_t> surface;  // 0 on hatched fragments
    std::vector<std::uint8_t> hatch;
    std::vector<float> shade;
    std::vector<std::uint8_t> edge;
    std::vector<double> l0, l1;  // the weights along one row of a triangle

    void reset(std::int64_t first, std::int64_t count) {
        top = first;
        rows = count;
        const auto n = static_cast<std::size_t>(w * rows);
        depth.assign(n, std::numeric_limits<double>::infinity());
        part.assign(n, 0);
        surface.assign(n, 0);
        hatch.assign(n, 0);
        shade.assign(n, 0.0f);
        edge.assign(n, 0);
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
    const double x_lo = std::fmax(0.0, std::floor(std::fmin(a.x, std::fmin(b.x, c.x))));
    const double x_hi = std::fmin(std::ceil(std::fmax(a.x, std::fmax(b.x, c.x))), static_cast<double>(w - 1));
    const double y_lo = std::fmax(0.0, std::floor(std::fmin(a.y, std::fmin(b.y, c.y))));
    const double y_hi = std::fmin(std::ceil(std::fmax(a.y, std::fmax(b.y, c.y))), static_cast<double>(h - 1));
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
    // the row's span; two pixels of margin on each side leave the decision to
    // the exact test below, so the span only saves visiting pixels that test
    // would reject.
    const double sign = area > 0 ? 1.0 : -1.0;
    const double limit = -1e-9 * std::fabs(area);
    const std::array<double, 3> slope = {sign * (b.y - c.y), sign * (c.y - a.y), sign * (a.y - b.y)};
    const std::int64_t y_first = std::max(f.y0, band.top);
    const std::int64_t y_last = std::min(f.y1, band.top + band.rows - 1);
    for (std::int64_t y = y_first; y <= y_last; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        const double e0 = sign * (b.x * (c.y - py) - c.x * (b.y - py));
        const double e1 = sign * (c.x * (a.y - py) - a.x * (c.y - py));
        const std::array<double, 3> at_zero = {e0, e1, std::fabs(area) - e0 - e1};
        double lo = static_cast<double>(f.x0);
        double hi = static_cast<double>(f.x1);
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(slope[k]) < 1e-3) continue;
            const double cross = (limit - at_zero[k]) / slope[k] - 0.5;  // pixel x where the weight meets the limit
            if (slope[k] > 0) {
                lo = std::fmax(lo, std::ceil(cross) - 2);
            } else {
                hi = std::fmin(hi, std::floor(cross) + 2);
            }
        }
        if (!(lo <= hi)) continue;
        const auto row = static_cast<std::size_t>((y - band.top) * band.w);
        const auto xa = saturate<std::int64_t>(lo);
        const auto xb = saturate<std::int64_t>(hi);
        // The weights of the whole span first, then the tests and stores.
        const auto n = static_cast<std::size_t>(xb - xa + 1);
        if (band.l0.size() < n) {
            band.l0.resize(n);
            band.l1.resize(n);
        }
        double* w0 = band.l0.data();
        double* w1 = band.l1.data();
        const double cy_py = c.y - py, by_py = b.y - py, ay_py = a.y - py;
        const double first_px = static_cast<double>(xa) + 0.5;
        for (std::size_t k = 0; k < n; ++k) {
            const double px = first_px + static_cast<double>(k);
            w0[k] = ((b.x - px) * cy_py - (c.x - px) * by_py) / area;
            w1[k] = ((c.x - px) * ay_py - (a.x - px) * cy_py) / area;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double l0 = w0[k];
            const double l1 = w1[k];
            if (l0 < -1e-9 || l1 < -1e-9) continue;
            const double l2 = 1 - l0 - l1;
            if (l2 < -1e-9) continue;
            double d = l0 * a.z + l1 * b.z + l2 * c.z;
            if (f.cap) d -= cap_bias;
            const std::size_t i = row + static_cast<std::size_t>(xa) + k;
            if (!(d < band.depth[i])) continue;
            band.depth[i] = d;
            band.part[i] = f.part;
            band.surface[i] = f.surface;
            band.hatch[i] = f.hatched;
            band.shade[i] = static_cast<float>(l0 * a.light + l1 * b.light + l2 * c.light);
        }
    }
}

// Raster rows worked on at a time. The image is the same whatever the band:
// every pixel still sees the triangles in list order. Bands keep the working
// buffers small and in cache.
constexpr std::int64_t kBandRows = 64;

}  // namespace

RasterImage rasterise_scene_image(const SceneImage& image) {
    const Box& box = image.box;
    RasterImage out;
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
    std::vector<Fill> fills;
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
            f->part = t.piece + 1;
            f->surface = hatched ? 0 : t.group;
            f->hatched = hatched;
            f->cap = t.cap;
            fills.push_back(*f);
        }
    }

    // A raster pixel is an outline pixel when it and a neighbour differ in part,
    // surface or hatching, or lie on one part at depths further apart than the step.
    const double step = 6 / std::fmax(image.scale, 1e-9);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    Band band;
    band.w = w;
    for (std::int64_t top = 0; top < h; top += kBandRows) {
        const std::int64_t end = std::min(top + kBandRows, h);
        // One row more above and below, for the outline pairs across the band's edges.
        const std::int64_t held = std::max<std::int64_t>(top - 1, 0);
        band.reset(held, std::min(end + 1, h) - held);
        for (const Fill& f : fills) {
            if (f.y1 >= band.top && f.y0 < band.top + band.rows) fill_rows(band, f, cap_bias);
        }

        auto outline_pair = [&](std::size_t p, std::size_t q) {
            return band.part[p] != band.part[q] || band.surface[p] != band.surface[q] ||
                   band.hatch[p] != band.hatch[q] || (band.part[p] != 0 && std::fabs(band.depth[p] - band.depth[q]) > step);
        };
        for (std::int64_t y = band.top; y < band.top + band.rows; ++y) {
            const auto row = static_cast<std::size_t>((y - band.top) * w);
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t p = row + static_cast<std::size_t>(x);
                if (x + 1 < w && outline_pair(p, p + 1)) band.edge[p] = band.edge[p + 1] = 1;
                if (y + 1 < band.top + band.rows && outline_pair(p, p + static_cast<std::size_t>(w))) {
                    band.edge[p] = band.edge[p + static_cast<std::size_t>(w)] = 1;
                }
            }
        }

        auto colour = [&](std::int64_t x, std::int64_t y) -> Rgb {
            const auto i = static_cast<std::size_t>((y - band.top) * w + x);
            if (band.edge[i]) return kOutline;
            if (band.part[i] == 0) return {1, 1, 1};
            const auto family = static_cast<std::uint8_t>(image.families[band.part[i] - 1]);
            const FamilyColours& f = kFamilies[family];
            if (band.hatch[i]) return on_hatch_line(family, x, y) ? f.line : f.fill;
            const double s = band.shade[i];
            return {f.lit[0] * s, f.lit[1] * s, f.lit[2] * s};
        };
        // Box filter: each output pixel is the mean of its four raster pixels.
        for (std::int64_t j = top / 2; j < end / 2; ++j) {
            std::size_t o = static_cast<std::size_t>(j) * out.width * 3;
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.width); ++i) {
                const Rgb c00 = colour(2 * i, 2 * j);
                const Rgb c10 = colour(2 * i + 1, 2 * j);
                const Rgb c01 = colour(2 * i, 2 * j + 1);
                const Rgb c11 = colour(2 * i + 1, 2 * j + 1);
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    sum += c00[ch];
                    sum += c10[ch];
                    sum += c01[ch];
                    sum += c11[ch];
                    out.pixels[o++] = saturate<std::uint8_t>(std::round(sum * 0.25 * 255));
                }
            }
        }
    }
    return out;
}

}  // namespace vessora::raster_reference
