#include "engine/drawing/raster.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/drawing.hpp"
#include "engine/scene.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/meshes.hpp"

namespace vessora {
namespace {

using Rgb = std::array<int, 3>;
constexpr double kPointsPerPixel = 72.0 / 200.0;
constexpr double kRasterPerPoint = 400.0 / 72.0;

// Looking down the z axis: sheet x = model x, sheet y = model y.
SceneImage top_view(Box box, std::vector<MeshTriangle> triangles, std::vector<MaterialFamily> families) {
    SceneImage image;
    image.triangles = std::move(triangles);
    image.families = std::move(families);
    image.direction = {0, 0, -1};
    image.right = {1, 0, 0};
    image.up = {0, 1, 0};
    image.box = box;
    return image;
}

// A flat rectangle at height z, facing +z (towards the eye), as two triangles.
std::vector<MeshTriangle> rect(double x0, double y0, double x1, double y1, double z, std::uint32_t piece,
                               Vec3 normal = {0, 0, 1}, bool cap = false) {
    const Vec3 a = {x0, y0, z}, b = {x1, y0, z}, c = {x1, y1, z}, d = {x0, y1, z};
    return {{{a, b, c}, {normal, normal, normal}, piece, 1, cap}, {{a, c, d}, {normal, normal, normal}, piece, 1, cap}};
}

Rgb pixel(const RasterImage& img, std::uint32_t i, std::uint32_t j) {
    const std::size_t o = (static_cast<std::size_t>(j) * img.width + i) * 3;
    return {img.pixels[o], img.pixels[o + 1], img.pixels[o + 2]};
}

constexpr Rgb kWhite = {255, 255, 255};

TEST(Rasteriser, SizeIsTwoHundredPixelsPerInch) {
    struct Case {
        Box box;
        std::uint32_t w, h;
    };
    const std::vector<Case> cases = {
        {{0, 0, 200, 150}, 556, 417},
        {{10, 10, 10, 5}, 1, 1},  // no size
        {{0, 0, std::nan(""), 1}, 1, 3},
        {{0, 0, 1e12, 1e12}, 2200, 1700},  // never more than the page
        {{0, 0, 720, 230}, 2000, 639},
    };
    for (const Case& c : cases) {
        const RasterImage img = rasterise_scene_image(top_view(c.box, {}, {}));
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        ASSERT_EQ(img.pixels.size(), std::size_t{c.w} * c.h * 3);
        // No triangles: all white.
        for (auto b : img.pixels) ASSERT_EQ(b, 255);
    }
}

TEST(Rasteriser, FlatShading) {
    const double big = 1e4;
    const Box box = {0, 0, 20, 20};
    struct Case {
        Vec3 normal;
        Rgb colour;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1}, {159, 166, 176}},  // 0.3 + 0.7 × 0.7336739820667777, as a 32-bit float
        {{0, 0, 7}, {159, 166, 176}},  // any length
        {{0, 0, -1}, {59, 61, 65}},    // away from the light: ambient alone
        {{0, 0, 0}, {59, 61, 65}},
    };
    for (const Case& c : cases) {
        const Vec3 a = {-big, -big, 0}, b = {big, -big, 0}, d = {0, big, 0};
        const RasterImage img =
            rasterise_scene_image(top_view(box, {{{a, b, d}, {c.normal, c.normal, c.normal}, 0, 1, false}},
                                           {MaterialFamily::metal}));
        EXPECT_EQ(pixel(img, 20, 20), c.colour);
    }
}

TEST(Rasteriser, OutlinePixels) {
    // Part 0 covers raster columns up to 100, part 1 from 101 on: output pixel
    // 50 (columns 100 and 101) is all outline. Part 1 alone, against white,
    // leaves output pixel 50 half outline, half white.
    const double split = 101 / kRasterPerPoint;
    const Box box = {0, 0, 60, 20};
    auto left = rect(-10, -10, split, 30, 0, 0);
    auto right = rect(split, -10, 100, 30, 0, 1);
    std::vector<MeshTriangle> both = left;
    both.insert(both.end(), right.begin(), right.end());
    // Both of the same family: the outline between them is still drawn.
    const RasterImage two = rasterise_scene_image(top_view(box, both, {MaterialFamily::metal, MaterialFamily::metal}));
    EXPECT_EQ(pixel(two, 50, 10), (Rgb{20, 23, 28}));
    EXPECT_EQ(pixel(two, 40, 10), (Rgb{159, 166, 176}));

    const RasterImage one = rasterise_scene_image(top_view(box, rect(-10, -10, 100 / kRasterPerPoint, 30, 0, 0),
                                                           {MaterialFamily::metal}));
    EXPECT_EQ(pixel(one, 50, 10), (Rgb{138, 139, 142}));
    EXPECT_EQ(pixel(one, 52, 10), kWhite);
}

TEST(Rasteriser, HatchedFacesFollowTheFamilyPattern) {
    // A cap, and a face turned away from the eye, are painted flat and hatched.
    // Family 2 at raster (3, 13) is on a line ((3 + 13) mod 16 = 0), at (5, 13)
    // it is not: output pixel (1, 6) holds three fill pixels and (3, 13), and
    // output pixel (2, 6) holds three line pixels and (5, 13).
    const Vec3 a = {-1e4, -1e4, 0}, b = {1e4, -1e4, 0}, c = {0, 1e4, 0};
    const Vec3 n = {0, 0, 1};
    const std::vector<std::vector<MeshTriangle>> meshes = {
        {{{a, b, c}, {n, n, n}, 0, 1, true}},   // a cap
        {{{a, c, b}, {n, n, n}, 0, 1, false}},  // back-facing
    };
    const Rgb fill = {74, 79, 87}, line = {154, 160, 170};
    auto mix = [](const Rgb& p, const Rgb& q) {  // three of p, one of q
        Rgb m;
        for (int k = 0; k < 3; ++k) m[k] = static_cast<int>(std::lround((3.0 * p[k] + q[k]) / 4));
        return m;
    };
    for (const auto& mesh : meshes) {
        const RasterImage img = rasterise_scene_image(top_view({0, 0, 20, 20}, mesh, {MaterialFamily::graphite}));
        EXPECT_EQ(pixel(img, 1, 6), mix(fill, line));
        EXPECT_EQ(pixel(img, 2, 6), mix(line, fill));
    }
}

TEST(Rasteriser, CoplanarTrianglesAndTheCapBias) {
    const Box box = {0, 0, 20, 20};
    auto first = rect(-10, -10, 30, 30, 0, 0);
    // The second is steel; as a cap it is hatched: fill (185, 192, 202) or line (62, 70, 82).
    for (bool cap : {false, true}) {
        auto mesh = first;
        auto second = rect(-10, -10, 30, 30, 0, 1, {0, 0, 1}, cap);
        mesh.insert(mesh.end(), second.begin(), second.end());
        const RasterImage img = rasterise_scene_image(top_view(box, mesh, {MaterialFamily::metal, MaterialFamily::steel}));
        if (cap) {
            EXPECT_NE(pixel(img, 20, 20), (Rgb{159, 166, 176}));
        } else {
            EXPECT_EQ(pixel(img, 20, 20), (Rgb{159, 166, 176}));
        }
    }
}

TEST(Rasteriser, SectionCutsOrdinaryTrianglesOnly) {
    const Box box = {0, -20, 20, 20};
    const std::vector<MaterialFamily> families = {MaterialFamily::metal};
    for (bool cap : {false, true}) {
        SceneImage image = top_view(box, rect(2, -15, 18, -5, 0, 0, {0, 0, 1}, cap), families);
        image.section = true;
        const RasterImage img = rasterise_scene_image(image);
        EXPECT_EQ(pixel(img, 28, 83) == kWhite, !cap);
    }
}

TEST(Rasteriser, CutBoxShowsNothingLitBelowTheCut) {
    // A box 2 units across, cut at y = 0, seen from above at 40 points a unit;
    // beside it a cap face at y < 0, which is never cut.
    SceneImage image = top_view({-60, -60, 140, 60}, fixtures::box_mesh({-1, -1, -1}, {1, 1, 1}, 0),
                                {MaterialFamily::metal, MaterialFamily::steel});
    image.scale = 40;
    auto cap = rect(1.5, -1, 3, -0.25, 0, 1, {0, -1, 0}, true);
    image.triangles.insert(image.triangles.end(), cap.begin(), cap.end());
    image.section = true;
    const RasterImage img = rasterise_scene_image(image);
    std::size_t lit_above = 0;
    for (std::uint32_t j = 0; j < img.height; ++j) {
        for (std::uint32_t i = 0; i < img.width; ++i) {
            const double x = image.box.x0 + (i + 0.5) * kPointsPerPixel;
            const double y = image.box.y1 - (j + 0.5) * kPointsPerPixel;
            const bool white = pixel(img, i, j) == kWhite;
            if (x < 50 && y < -0.5) {
                ASSERT_TRUE(white) << i << ", " << j;
            } else if (x < 38 && y > 0.5) {
                lit_above += !white;
            } else if (x > 61 && x < 119 && y > -39 && y < -11) {
                ASSERT_FALSE(white) << i << ", " << j;
            }
        }
    }
    EXPECT_GT(lit_above, 10000u);
}

// The working memory serves pictures in turn: a wide one, a narrow one, the
// wide one again with a cut, then the first again; each comes out as drawn on
// its own, whatever the one before left behind.
TEST(Rasteriser, PicturesInTurnAsEachAlone) {
    SceneImage wide = top_view({-60, -60, 140, 60}, fixtures::box_mesh({-1, -1, -1}, {1, 1, 1}, 0),
                               {MaterialFamily::metal, MaterialFamily::steel});
    wide.scale = 40;
    SceneImage narrow = top_view({0, 0, 20, 30}, rect(-10, -10, 30, 12, 0, 1, {0, 0, 1}, true),
                                 {MaterialFamily::metal, MaterialFamily::steel});
    SceneImage cut = wide;
    cut.section = true;
    const std::vector<const SceneImage*> pictures = {&wide, &narrow, &cut, &wide};
    std::size_t k = 0;
    rasterise_scene_images(pictures, [&](const RasterImage& raster) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(raster == rasterise_scene_image(*pictures[k]));
        ++k;
    });
    EXPECT_EQ(k, pictures.size());
    EXPECT_FALSE(rasterise_scene_image(wide) == rasterise_scene_image(cut));
}

TEST(Rasteriser, TriangleCoversItsArea) {
    // Over a background of the same part and surface, just behind it and
    // shaded darker, a triangle draws no outline: each output pixel tells how
    // many of its four raster pixels the triangle covers.
    const Box box = {0, 0, 80, 60};
    const Vec3 up = {0, 0, 1}, down = {0, 0, -1};
    std::vector<MeshTriangle> mesh = rect(-10, -10, 90, 70, 0, 0, down);
    const std::array<std::array<double, 2>, 3> p = {{{3.3, 4.1}, {71.7, 12.9}, {22.2, 55.5}}};
    mesh.push_back({{Vec3{p[0][0], p[0][1], 0.1}, Vec3{p[1][0], p[1][1], 0.1}, Vec3{p[2][0], p[2][1], 0.1}},
                    {up, up, up},
                    0,
                    1,
                    false});
    const RasterImage img = rasterise_scene_image(top_view(box, mesh, {MaterialFamily::metal}));
    // The red of a whole output pixel of each.
    const double front = 159, back = 59;
    double covered = 0;
    for (std::uint32_t j = 0; j < img.height; ++j) {
        for (std::uint32_t i = 0; i < img.width; ++i) covered += std::round(4 * (back - pixel(img, i, j)[0]) / (back - front));
    }
    auto dist = [](auto a, auto b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
    const double k = kRasterPerPoint;
    const double area = std::fabs((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1])) / 2 * k * k;
    const double perimeter = (dist(p[0], p[1]) + dist(p[1], p[2]) + dist(p[2], p[0])) * k;
    EXPECT_NEAR(covered, area, perimeter);
    EXPECT_GT(area, 50000);
}

TEST(Rasteriser, SphereOutlineIsADiscOfItsRadius) {
    // A sphere of radius 1 at 50 points a unit, seen obliquely: a disc of
    // 50 points (138.9 output pixels) round the box centre.
    SceneImage image;
    image.triangles = fixtures::revolved_sphere(1, 96, 48);
    image.families = {MaterialFamily::steel};
    const double a = 0.3;
    image.right = {std::cos(a), std::sin(a), 0};
    image.up = {0, 0, 1};
    image.direction = {-std::sin(a), std::cos(a), 0};  // up × right
    image.scale = 50;
    image.offset_x = 60;
    image.offset_y = 60;
    image.box = {0, 0, 120, 120};
    const RasterImage img = rasterise_scene_image(image);
    const double radius = 50 / kPointsPerPixel;
    std::size_t inside = 0;
    for (std::uint32_t j = 0; j < img.height; ++j) {
        for (std::uint32_t i = 0; i < img.width; ++i) {
            const double r = std::hypot(i + 0.5 - 60 / kPointsPerPixel, j + 0.5 - 60 / kPointsPerPixel);
            const bool white = pixel(img, i, j) == kWhite;
            if (r < radius - 1) {
                ASSERT_FALSE(white) << i << ", " << j;
                ++inside;
            } else if (r > radius + 1) {
                ASSERT_TRUE(white) << i << ", " << j;
            }
        }
    }
    EXPECT_GT(inside, 55000u);

    // The same bytes from any thread.
    std::vector<RasterImage> again(4);
    std::vector<std::thread> threads;
    for (auto& out : again) threads.emplace_back([&out, &image] { out = rasterise_scene_image(image); });
    for (auto& t : threads) t.join();
    for (const auto& out : again) EXPECT_EQ(out, img);
}

TEST(Rasteriser, TrianglesThatCannotBeDrawnLeaveNoTrace) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3 n = {0, 0, 1};
    const std::vector<MeshTriangle> cases = {
        {{Vec3{0, 0, 0}, Vec3{inf, 0, 0}, Vec3{0, 10, 0}}, {n, n, n}, 0, 1, false},
        {{Vec3{0, 0, 0}, Vec3{10, 0, nan}, Vec3{0, 10, 0}}, {n, n, n}, 0, 1, false},
        {{Vec3{0, 0, 0}, Vec3{10, 10, 0}, Vec3{20, 20, 0}}, {n, n, n}, 0, 1, false},  // a line
        {{Vec3{-50, -50, 0}, Vec3{-40, -50, 0}, Vec3{-40, -40, 0}}, {n, n, n}, 0, 1, false},  // outside
        {{Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{0, 10, 0}}, {n, n, n}, 1, 1, false},  // no family
    };
    for (const MeshTriangle& t : cases) {
        const RasterImage img = rasterise_scene_image(top_view({0, 0, 20, 20}, {t}, {MaterialFamily::metal}));
        for (auto b : img.pixels) ASSERT_EQ(b, 255);
    }
}

// The half-section of a real case, as the assembly sheet places it: its
// triangles wound the way their normals point, its cut faces on the cut
// plane facing the eye; the tube's cut wall shows hatched and the liner's far
// wall, seen through the empty grain space, lit.
TEST(Rasteriser, HalfSectionOfARealCase) {
    const auto a = parts_fixture::analysed_template("54mm");
    ASSERT_TRUE(a.has_value()) << a.error();
    const std::vector<DrawingPage> pages = drawing_set_pages(*a, false);
    const SceneImage& image = pages[0].sheet.images[0];
    ASSERT_TRUE(image.section);
    auto sub = [](const Vec3& p, const Vec3& q) { return Vec3{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
    auto dot = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    std::size_t caps = 0;
    for (const MeshTriangle& t : image.triangles) {
        const Vec3 u = sub(t.v[1], t.v[0]);
        const Vec3 w = sub(t.v[2], t.v[0]);
        const Vec3 face = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        if (t.cap) {
            ++caps;
            for (const Vec3& v : t.v) EXPECT_NEAR(v[1], 0, 1e-12);
            EXPECT_LT(dot(face, image.direction), 0);  // facing the eye
        } else {
            const Vec3 n = {t.n[0][0] + t.n[1][0] + t.n[2][0], t.n[0][1] + t.n[1][1] + t.n[2][1],
                            t.n[0][2] + t.n[1][2] + t.n[2][2]};
            EXPECT_GT(dot(face, n), 0);
        }
    }
    EXPECT_GT(caps, 0u);

    const RasterImage img = rasterise_scene_image(image);
    auto pixel_at = [&](const Vec3& p) {
        const double x = image.scale * dot(p, image.right) + image.offset_x;
        const double y = image.scale * dot(p, image.up) + image.offset_y;
        return pixel(img, static_cast<std::uint32_t>((x - image.box.x0) / kPointsPerPixel),
                     static_cast<std::uint32_t>((image.box.y1 - y) / kPointsPerPixel));
    };
    const Scene scene = scene_parts(*a);
    const auto& tube = std::get<std::vector<RzPoint>>(scene.pieces[0].shape);
    double ri = 1, ro = 0, mid = 0;
    for (const RzPoint& q : tube) {
        ri = std::fmin(ri, q[0]);
        ro = std::fmax(ro, q[0]);
        mid = std::fmax(mid, q[1] / 2);
    }
    double liner = 1;
    for (const ScenePiece& piece : scene.pieces) {
        if (piece.family != MaterialFamily::liner) continue;
        for (const RzPoint& q : std::get<std::vector<RzPoint>>(piece.shape)) liner = std::fmin(liner, q[0]);
    }
    // On the tube's cut face: between its hatch line (91, 107, 130) and fill
    // (213, 221, 232), pixels mixing the two.
    const Rgb cut = pixel_at({mid, 0, (ri + ro) / 2});
    const double t = (cut[0] - 91) / (213.0 - 91);
    EXPECT_GE(t, -0.01);
    EXPECT_LE(t, 1.01);
    EXPECT_NEAR(cut[1], 107 + t * (221 - 107), 2);
    EXPECT_NEAR(cut[2], 130 + t * (232 - 130), 2);
    // The liner's far wall: its lit colour (221, 204, 168) times a shade.
    const Rgb lit = pixel_at({mid, liner, 0});
    const double k = lit[0] / 221.0;
    EXPECT_GT(k, 0.3);
    EXPECT_NEAR(lit[1], 204 * k, 2);
    EXPECT_NEAR(lit[2], 168 * k, 2);
}

}  // namespace
}  // namespace vessora
