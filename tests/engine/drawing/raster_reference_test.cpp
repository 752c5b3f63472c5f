// The scene rasteriser against its straightforward form (raster_reference):
// seeded triangle soups, the presets' pictures as the drawing set draws them
// and jittered copies of them must come out the same to the byte, alone and
// drawn in turn.
#include "tests/engine/drawing/raster_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/drawing.hpp"
#include "engine/drawing/raster.hpp"
#include "engine/presets.hpp"
#include "engine/scene.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/seeded_random.hpp"

namespace vessora {
namespace {

using fixtures::SeededRandom;

constexpr double kRasterPerPoint = 400.0 / 72.0;

// Where two rasters first differ, and how many bytes do, or nothing.
std::string first_difference(const RasterImage& fast, const RasterImage& reference) {
    if (fast.width != reference.width || fast.height != reference.height ||
        fast.pixels.size() != reference.pixels.size())
        return fmt::format("size {} x {} ({} bytes) against {} x {} ({} bytes)", fast.width, fast.height,
                           fast.pixels.size(), reference.width, reference.height, reference.pixels.size());
    std::size_t first = fast.pixels.size(), count = 0;
    for (std::size_t i = 0; i < fast.pixels.size(); ++i) {
        if (fast.pixels[i] == reference.pixels[i]) continue;
        if (count++ == 0) first = i;
    }
    if (count == 0) return {};
    const std::size_t pixel = first / 3;
    return fmt::format("{} bytes differ, the first at pixel ({}, {}) channel {}: {} against {}", count,
                       pixel % fast.width, pixel / fast.width, first % 3, fast.pixels[first], reference.pixels[first]);
}

// ---------------------------------------------------------------- random pictures

Vec3 unit(const Vec3& v) {
    const double l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}

Vec3 random_vector(SeededRandom& rng) { return {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)}; }

// A viewing frame: looking down the z axis, the drawings' half section, or
// any orthonormal one; the direction is up × right.
void random_frame(SeededRandom& rng, SceneImage& image) {
    switch (rng.below(3)) {
        case 0:
            image.right = {1, 0, 0};
            image.up = {0, 1, 0};
            break;
        case 1:
            image.right = {0.9578262852211514, -0.2873478855663454, 0};
            image.up = {0.1072437138574494, 0.357479046191498, 0.9277432389255544};
            break;
        default: {
            image.right = unit(random_vector(rng));
            const Vec3 r = random_vector(rng);
            const double along = dot(r, image.right);
            image.up =
                unit({r[0] - along * image.right[0], r[1] - along * image.right[1], r[2] - along * image.right[2]});
            break;
        }
    }
    image.direction = cross(image.up, image.right);
}

// Makes a picture's triangles from points on its sheet and depths along the view.
struct Painter {
    SceneImage& image;
    SeededRandom& rng;
    double depth_span;   // scene units
    bool level = false;  // every depth one of three: faces square to the view, overlapping at equal depths

    // The scene point drawn at sheet point (x, y), `depth` along the view.
    Vec3 at(double x, double y, double depth) const {
        const double u = (x - image.offset_x) / image.scale, v = (y - image.offset_y) / image.scale;
        Vec3 p{};
        for (int c = 0; c < 3; ++c) p[c] = image.right[c] * u + image.up[c] * v + image.direction[c] * depth;
        return p;
    }
    // The sheet point of raster column x, row y.
    std::array<double, 2> sheet_of_raster(double x, double y) const {
        return {image.box.x0 + x / kRasterPerPoint, image.box.y1 - y / kRasterPerPoint};
    }
    // A sheet point in the box, or a little round it.
    std::array<double, 2> sheet_point(double margin = 0.2) const {
        const Box& b = image.box;
        const double w = std::fmax(b.x1 - b.x0, 0.1), h = std::fmax(b.y1 - b.y0, 0.1);
        return {rng.uniform(b.x0 - margin * w, b.x1 + margin * w), rng.uniform(b.y0 - margin * h, b.y1 + margin * h)};
    }
    double depth() const {
        return level ? depth_span * static_cast<double>(rng.between(-1, 1)) : rng.uniform(-depth_span, depth_span);
    }
    Vec3 normal(const std::array<Vec3, 3>& v) const {
        switch (rng.below(4)) {
            case 0:
                return {0, 0, 0};
            case 1:
                return cross(sub(v[1], v[0]), sub(v[2], v[0]));
            default:
                return random_vector(rng);
        }
    }
    MeshTriangle triangle(const std::array<Vec3, 3>& v) const {
        MeshTriangle t;
        t.v = v;
        const bool smooth = rng.chance(0.5);
        const Vec3 flat = normal(v);
        for (int k = 0; k < 3; ++k) t.n[k] = smooth ? random_vector(rng) : flat;
        t.piece = static_cast<std::uint32_t>(rng.below(image.families.size() + (rng.chance(0.05) ? 2 : 0)));
        t.cap = rng.chance(0.2);
        t.group = t.cap ? 0 : static_cast<std::uint32_t>(rng.below(4));
        return t;
    }
};

// Triangles of many kinds: ordinary, slivers, near-degenerate, corners on
// pixel-centre lines and on the bands' edges, level edges, huge ones, and
// copies of the last in its own plane (coplanar overlaps, either winding).
void add_triangles(Painter& p, std::size_t count) {
    SeededRandom& rng = p.rng;
    std::vector<MeshTriangle>& out = p.image.triangles;
    for (std::size_t i = 0; i < count; ++i) {
        std::array<Vec3, 3> v{};
        // Each kind's share: the huge ones, which cover every pixel, fewer.
        constexpr std::array<int, 20> kinds = {0, 0, 0, 0, 0, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 9, 9, 9};
        switch (kinds[rng.below(kinds.size())]) {
            case 0: {  // ordinary
                for (auto& c : v) {
                    const auto s = p.sheet_point();
                    c = p.at(s[0], s[1], p.depth());
                }
                break;
            }
            case 2: {  // a sliver: the third corner just off the line of the others
                const auto a = p.sheet_point(), b = p.sheet_point();
                const double t = rng.uniform(-0.2, 1.2),
                             off = rng.log_uniform(1e-12, 1e-2) * (rng.chance(0.5) ? 1 : -1);
                const double dx = b[0] - a[0], dy = b[1] - a[1], len = std::fmax(std::hypot(dx, dy), 1e-300);
                const double z0 = p.depth(), z1 = p.depth();
                v = {p.at(a[0], a[1], z0), p.at(b[0], b[1], z1),
                     p.at(a[0] + t * dx - off * dy / len, a[1] + t * dy + off * dx / len, z0 + t * (z1 - z0))};
                break;
            }
            case 3: {  // near-degenerate: all three corners within a speck
                const auto a = p.sheet_point();
                const double speck = rng.log_uniform(1e-9, 0.5) / kRasterPerPoint;
                const double z = p.depth();
                for (auto& c : v) c = p.at(a[0] + rng.uniform(-speck, speck), a[1] + rng.uniform(-speck, speck), z);
                break;
            }
            case 4: {  // corners on pixel-centre lines, or on pixel edges
                const double w = kRasterPerPoint * std::fmax(p.image.box.x1 - p.image.box.x0, 0.1);
                const double h = kRasterPerPoint * std::fmax(p.image.box.y1 - p.image.box.y0, 0.1);
                const double half = rng.chance(0.7) ? 0.5 : 0.0;
                for (auto& c : v) {
                    const double x = std::floor(rng.uniform(-4, w + 4)) + half;
                    const double y = std::floor(rng.uniform(-4, h + 4)) + half;
                    const auto s = p.sheet_of_raster(rng.chance(0.8) ? x : rng.uniform(-4, w + 4),
                                                     rng.chance(0.8) ? y : rng.uniform(-4, h + 4));
                    c = p.at(s[0], s[1], p.depth());
                }
                break;
            }
            case 5: {  // corners on the rows where the bands of 64 rows meet
                for (auto& c : v) {
                    const double row = 64.0 * static_cast<double>(rng.between(0, 8)) +
                                       std::array{-1.0, -0.5, 0.0, 0.5, 1.0}[rng.below(5)];
                    const auto s = p.sheet_of_raster(0, rng.chance(0.7) ? row : rng.uniform(-4, 600));
                    c = p.at(p.sheet_point()[0], s[1], p.depth());
                }
                break;
            }
            case 6: {  // an edge within a hair of level
                const auto a = p.sheet_point(), b = p.sheet_point();
                const double tilt = rng.log_uniform(1e-12, 1e-2) / kRasterPerPoint;
                const double z = p.depth();
                v = {p.at(a[0], a[1], z), p.at(b[0], a[1] + tilt, p.depth()), p.at(b[0] + rng.uniform(-3, 3), b[1], z)};
                break;
            }
            case 7: {  // huge: corners far outside the picture
                const double far = rng.log_uniform(10, 1e7);
                const Box& b = p.image.box;
                const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2, size = std::fmax(b.x1 - b.x0, 1.0);
                for (auto& c : v) {
                    c = p.at(cx + rng.uniform(-far, far) * size, cy + rng.uniform(-far, far) * size, p.depth());
                }
                break;
            }
            case 8: {
                // Huge, with a nearly level edge: where a row meets the edge's
                // tolerance (a billionth of the area) is put in the picture,
                // so that the rounding of the span's ends decides its pixels.
                const double size = rng.log_uniform(1e6, 1e9),
                             rise = rng.log_uniform(1e-2, 2) * (rng.chance(0.5) ? 1 : -1);
                const double w = kRasterPerPoint * std::fmax(p.image.box.x1 - p.image.box.x0, 0.1);
                const double h = kRasterPerPoint * std::fmax(p.image.box.y1 - p.image.box.y0, 0.1);
                const double row = std::floor(rng.uniform(0, h)) + 0.5;
                const double reach = 2e-9 * size * size / std::fabs(rise) * (rng.chance(0.5) ? 1 : -1);
                const double meets = rng.uniform(0, w) + reach;  // the edge's column on that row
                const double y = row - (meets + size) * rise / (2 * size);
                const double apex = y + (rng.chance(0.5) ? size : -size);
                const std::array<std::array<double, 2>, 3> corners = {
                    {{-size, y}, {size, y + rise}, {rng.uniform(-size, size), apex}}};
                const double z = p.depth();
                for (int k = 0; k < 3; ++k) {
                    const auto s = p.sheet_of_raster(corners[k][0], corners[k][1]);
                    v[k] = p.at(s[0], s[1], z);
                }
                break;
            }
            default: {  // in the plane of the last one, or that one again
                if (out.empty()) {
                    for (auto& c : v) c = p.at(p.sheet_point()[0], p.sheet_point()[1], 0);
                    break;
                }
                const MeshTriangle& last = out.back();
                if (rng.chance(0.4)) {
                    v = last.v;
                    if (rng.chance(0.5)) std::swap(v[1], v[2]);  // the other winding
                } else {
                    for (auto& c : v) {
                        const double a = rng.uniform(-0.3, 1), b = rng.uniform(-0.3, 1 - a);
                        for (int k = 0; k < 3; ++k)
                            c[k] = last.v[0][k] + a * (last.v[1][k] - last.v[0][k]) + b * (last.v[2][k] - last.v[0][k]);
                    }
                }
                break;
            }
        }
        out.push_back(p.triangle(v));
    }
}

SceneImage random_picture(SeededRandom& rng) {
    SceneImage image;
    random_frame(rng, image);
    // Mostly small pictures, which keep the whole quick; now and then none
    // at all, one pixel, or the whole page.
    auto side = [&](double page) {
        switch (rng.below(12)) {
            case 0:
                return rng.chance(0.5) ? 0.0 : rng.uniform(0, 0.4);
            case 1:
                return rng.chance(0.8) ? rng.uniform(150, page) : std::nan("");
            case 2:
            case 3:
                return rng.uniform(40, 120);
            default:
                return rng.log_uniform(1, 40);
        }
    };
    image.box.x0 = rng.uniform(-50, 400);
    image.box.y0 = rng.uniform(-50, 300);
    image.box.x1 = image.box.x0 + side(792);
    image.box.y1 = image.box.y0 + side(612);
    image.scale = rng.chance(0.1) ? 1.0 : rng.log_uniform(0.01, 1000);
    image.offset_x = rng.uniform(-500, 500);
    image.offset_y = rng.uniform(-500, 500);
    image.section = rng.chance(0.4);
    const std::size_t pieces = 1 + rng.below(8);
    for (std::size_t i = 0; i < pieces; ++i) {
        image.families.push_back(rng.chance(0.03) ? static_cast<MaterialFamily>(8 + rng.below(3))
                                                  : static_cast<MaterialFamily>(rng.below(8)));
    }
    Painter painter{image, rng, rng.log_uniform(1e-3, 1e3) / image.scale, rng.chance(0.3)};
    add_triangles(painter, rng.chance(0.1) ? 400 : 1 + rng.below(120));
    // The cut plane runs through the picture: a section keeps what lies at
    // y >= 0, in the scene's frame.
    if (image.section && rng.chance(0.5)) {
        const double shift = image.triangles.front().v[0][1];
        for (MeshTriangle& t : image.triangles) {
            for (Vec3& c : t.v) c[1] -= shift;
        }
    }
    return image;
}

TEST(RasterReference, TriangleSoupsGiveTheReferenceBytes) {
    SeededRandom rng(0x7a57e5);
    std::vector<SceneImage> pictures;
    for (int i = 0; i < 400; ++i) pictures.push_back(random_picture(rng));
    std::vector<RasterImage> reference;
    for (const SceneImage& image : pictures) reference.push_back(raster_reference::rasterise_scene_image(image));

    std::size_t drawn = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const RasterImage fast = rasterise_scene_image(pictures[i]);
        EXPECT_EQ(first_difference(fast, reference[i]), "") << "picture " << i;
        EXPECT_EQ(raster_bytes(pictures[i]), reference[i].pixels.size());
        drawn += std::ranges::any_of(reference[i].pixels, [](std::uint8_t b) { return b != 255; });
    }
    EXPECT_GT(drawn, 300u);

    // In turn, in a shuffled order: each as drawn alone, whatever came before.
    std::vector<std::size_t> order(pictures.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    rng.shuffle(std::span(order));
    std::vector<const SceneImage*> in_turn;
    for (const std::size_t i : order) in_turn.push_back(&pictures[i]);
    std::size_t k = 0;
    rasterise_scene_images(in_turn, [&](const RasterImage& raster) {
        EXPECT_EQ(first_difference(raster, reference[order[k]]), "") << "picture " << order[k] << " in turn";
        ++k;
    });
    EXPECT_EQ(k, pictures.size());
}

// ---------------------------------------------------------------- cases once found to differ

// Looking down the z axis at scale 1: a corner's raster column is its x and,
// where the box's top is 0, its row is -y, each times kRasterPerPoint.
SceneImage top_view(Box box, std::vector<MeshTriangle> triangles) {
    SceneImage image;
    image.triangles = std::move(triangles);
    image.families = {MaterialFamily::metal};
    image.direction = {0, 0, -1};
    image.right = {1, 0, 0};
    image.up = {0, 1, 0};
    image.box = box;
    return image;
}

// Each the smallest picture found to show a fault of the fast rasteriser.
TEST(RasterReference, CasesOnceFoundToDiffer) {
    struct Case {
        const char* name;
        SceneImage image;
    };
    const Vec3 n = {0, 0, 1};
    const std::vector<Case> cases = {
        // 3.6e8 points across, one edge nearly level through a 3 x 3 pixel
        // picture: on the rows near that edge the span's bounds lie pixels
        // away from where the weights put the edge's tolerance, and the
        // span's end decides a pixel. Its ends were the whole numbers
        // nearest the crossings, a pixel past the ceiling and floor the
        // division gives: output column 0 of rows 1 and 2 came out 159 and
        // 20 for 124 and 79 in red.
        {"a huge triangle whose tolerance meets a row inside the picture",
         top_view({0, 0, 1, 1}, {{{Vec3{-180000000, 0.298, 0}, Vec3{180000000, 0.442, 0}, Vec3{0, 180000000.298, 0}},
                                  {n, n, n},
                                  0,
                                  1,
                                  false}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_difference(rasterise_scene_image(c.image), raster_reference::rasterise_scene_image(c.image)),
                  "");
    }
}

// ---------------------------------------------------------------- crossings on pixel centres

// A triangle and the raster pixel where one of its edges meets the pixel
// test's limit.
struct CentreCrossing {
    MeshTriangle triangle;
    std::int64_t column = 0, row = 0;  // the pixel
    std::size_t edge = 0;              // the corner opposite the edge
};

// A triangle in a top view of a box whose top is 0, moved across so that on
// one row one of its edges meets the pixel test's limit (a weight of -1e-9)
// within a few ulps of a pixel centre: there the rounding of the test decides
// the pixel, and the span found from the crossing otherwise must still hold
// it. Its corners lie some `size` raster pixels from that centre; nothing
// where the row or the pixel falls outside the w x h raster, or the pixel is
// near another edge.
std::optional<CentreCrossing> centre_crossing(SeededRandom& rng, double w, double h, double size) {
    using Wide = long double;
    // A corner's raster point, as the rasteriser projects it.
    const auto raster = [](const Vec3& p) {
        return std::array<double, 2>{p[0] * kRasterPerPoint, (0 - p[1]) * kRasterPerPoint};
    };
    const std::array<double, 2> q = {rng.uniform(0, w), rng.uniform(0, h)};
    const double turn = rng.uniform(0, 2 * std::numbers::pi);
    const std::array<double, 2> d = {std::cos(turn), std::sin(turn)};
    if (std::fabs(d[1]) < 0.05) return std::nullopt;  // a nearly level edge leaves its span untrimmed
    const double side = rng.chance(0.5) ? 1 : -1;
    const double back = size * rng.uniform(0.2, 1), ahead = size * rng.uniform(0.2, 1);
    const double along = size * rng.uniform(-1, 1), off = side * size * rng.uniform(0.3, 1);
    // The edge's ends, then the third corner.
    const std::array<std::array<double, 2>, 3> made = {
        {{q[0] - back * d[0], q[1] - back * d[1]},
         {q[0] + ahead * d[0], q[1] + ahead * d[1]},
         {q[0] + along * d[0] - off * d[1], q[1] + along * d[1] + off * d[0]}}};
    CentreCrossing out;
    out.edge = rng.below(3);
    std::array<Vec3, 3>& v = out.triangle.v;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& r = made[(k + 5 - out.edge) % 3];  // the third corner at `edge`
        v[k] = {r[0] / kRasterPerPoint, -r[1] / kRasterPerPoint, 0};
    }
    out.row = static_cast<std::int64_t>(std::floor(q[1]));
    const Wide py = static_cast<Wide>(out.row) + 0.5L;
    // The sample x where the edge's weight, exactly from the projected
    // corners, is the limit; and the weights there.
    const auto crossing = [&](Wide& px, std::array<Wide, 3>& weights) {
        std::array<std::array<Wide, 2>, 3> c{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto r = raster(v[k]);
            c[k] = {r[0], r[1]};
        }
        const auto numerator = [&](std::size_t k, Wide x) {
            const auto& p0 = c[(k + 1) % 3];
            const auto& p1 = c[(k + 2) % 3];
            return (p0[0] - x) * (p1[1] - py) - (p1[0] - x) * (p0[1] - py);
        };
        const Wide area = (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[2][0] - c[0][0]) * (c[1][1] - c[0][1]);
        const std::size_t e = out.edge;
        const Wide at_zero = numerator(e, 0);
        px = (static_cast<Wide>(-1e-9) * area - at_zero) / (numerator(e, 1) - at_zero);
        for (std::size_t k = 0; k < 3; ++k) weights[k] = numerator(k, px) / area;
    };
    Wide px = 0;
    std::array<Wide, 3> weights{};
    crossing(px, weights);
    const Wide centre = std::round(px - 0.5L) + 0.5L;
    // Moved across by the miss, the corners' rounding misses again, by less.
    for (int pass = 0; pass < 4; ++pass) {
        const auto miss = static_cast<double>((centre - px) / static_cast<Wide>(kRasterPerPoint));
        for (Vec3& p : v) p[0] += miss;
        crossing(px, weights);
    }
    // And moved by a few ulps either way, each corner on its own.
    for (Vec3& p : v) {
        for (std::int64_t k = rng.between(-2, 2); k != 0; k += k > 0 ? -1 : 1)
            p[0] = std::nextafter(p[0], k > 0 ? 1e300 : -1e300);
    }
    crossing(px, weights);
    out.column = static_cast<std::int64_t>(centre - 0.5L);
    if (std::fabs(static_cast<double>(px - centre)) > 1e-6 || out.column < 0 || out.column >= w || out.row < 0 ||
        out.row >= h)
        return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k) {
        if (k != out.edge && !(weights[k] > 1e-3)) return std::nullopt;
    }
    const Vec3 n = {0, 0, 1};
    out.triangle.n = {n, n, n};
    return out;
}

// Where the rounding of the pixel test decides a pixel, the span must hold
// it: ends at the crossings' ceiling and floor, with nothing for rounding,
// lose a pixel in about one of twenty of these pictures.
TEST(RasterReference, EdgesMeetingTheLimitOnPixelCentresGiveTheReferenceBytes) {
    // 16 x 16 output pixels, twice that raster.
    const Box box = {0, -16 * 72.0 / 200.0, 16 * 72.0 / 200.0, 0};
    const double w = 32, h = 32;
    SeededRandom rng(0xce47e5);
    std::size_t made = 0;
    for (int i = 0; made < 400 && i < 4000; ++i) {
        const std::optional<CentreCrossing> c = centre_crossing(rng, w, h, rng.log_uniform(1, 1e5));
        if (!c) continue;
        ++made;
        const SceneImage image = top_view(box, {c->triangle});
        SCOPED_TRACE(fmt::format("case {}: pixel ({}, {}), the edge opposite corner {}", made, c->column, c->row,
                                 c->edge));
        EXPECT_EQ(first_difference(rasterise_scene_image(image), raster_reference::rasterise_scene_image(image)),
                  "");
    }
    EXPECT_EQ(made, 400u);
}

// ---------------------------------------------------------------- the presets' pictures

// Every picture of a preset's drawing set, in the set's order.
std::vector<SceneImage> set_pictures(const std::string& preset, bool epdm) {
    const auto analysis = parts_fixture::analysed_template(preset, Hardware::imperial, epdm);
    EXPECT_TRUE(analysis.has_value()) << analysis.error();
    std::vector<SceneImage> out;
    if (!analysis) return out;
    for (DrawingPage& page : drawing_set_pages(*analysis, false, parts_fixture::fixed_clock)) {
        for (SceneImage& image : page.sheet.images) out.push_back(std::move(image));
    }
    return out;
}

// A copy of a picture drawn at `factor` of its size in a box shrunk alike,
// moved by up to a pixel, its corners nudged by a hair.
SceneImage jittered(const SceneImage& image, SeededRandom& rng, double factor) {
    SceneImage out = image;
    Box& b = out.box;
    out.scale *= factor;
    out.offset_x = b.x0 + (out.offset_x - b.x0) * factor + rng.uniform(-1, 1) * 72.0 / 200.0;
    out.offset_y = b.y0 + (out.offset_y - b.y0) * factor + rng.uniform(-1, 1) * 72.0 / 200.0;
    b.x1 = b.x0 + (b.x1 - b.x0) * factor;
    b.y1 = b.y0 + (b.y1 - b.y0) * factor;
    const double hair = rng.log_uniform(1e-16, 1e-7);  // m
    for (MeshTriangle& t : out.triangles) {
        for (Vec3& c : t.v) {
            for (double& x : c) x += rng.chance(0.5) ? rng.uniform(-hair, hair) : 0.0;
        }
    }
    return out;
}

struct PresetSet {
    std::string preset;
    bool epdm = false;
    std::uint64_t seed = 0;
    friend void PrintTo(const PresetSet& p, std::ostream* os) { *os << p.preset << (p.epdm ? " EPDM" : ""); }
};

class RasterReferencePresets : public testing::TestWithParam<PresetSet> {};

// The smallest and largest sizes, two between, and an EPDM liner: the kept
// digests of the drawing sets hold every preset's pictures as they are; these
// are their copies moved, shrunk and nudged, beside the pictures themselves,
// all drawn in turn as the drawing set draws them.
TEST_P(RasterReferencePresets, PicturesAndJitteredCopiesInTurn) {
    const PresetSet& p = GetParam();
    SeededRandom rng(p.seed);
    std::vector<SceneImage> pictures = set_pictures(p.preset, p.epdm);
    ASSERT_FALSE(pictures.empty());
    const std::size_t kept = pictures.size();
    for (std::size_t i = 0; i < kept; ++i) {
        pictures.push_back(jittered(pictures[i], rng, rng.uniform(0.1, 0.4)));
        if (rng.chance(0.15)) pictures.push_back(jittered(pictures[i], rng, rng.uniform(0.9, 1.1)));
    }
    rng.shuffle(std::span(pictures).subspan(kept));
    std::vector<const SceneImage*> in_turn;
    for (const SceneImage& image : pictures) in_turn.push_back(&image);
    std::size_t k = 0;
    rasterise_scene_images(in_turn, [&](const RasterImage& raster) {
        EXPECT_EQ(first_difference(raster, raster_reference::rasterise_scene_image(pictures[k])), "")
            << (k < kept ? "picture " : "jittered copy ") << k;
        ++k;
    });
    EXPECT_EQ(k, pictures.size());
}

INSTANTIATE_TEST_SUITE_P(Drawings, RasterReferencePresets,
                         testing::Values(PresetSet{"29mm", false, 29}, PresetSet{"75mm", false, 75},
                                         PresetSet{"6in", false, 6}, PresetSet{"12in", false, 12},
                                         PresetSet{"98mm", true, 98}),
                         [](const auto& info) { return info.param.preset + (info.param.epdm ? "_epdm" : ""); });

}  // namespace
}  // namespace vessora
