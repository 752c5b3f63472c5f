/*
 * Paints a shaded picture of a turned part with flat polygons, the far ones first so that nearer
 * ones cover them. Profile edges are cut into short steps, each step is swept into facets, and the
 * facets and holes facing the viewer go into `items`, with their corners in the shared `points`.
 * Items refer to points by index, so points may be moved but not reordered. Only when all are
 * gathered are they fitted to the box, sorted by depth and written out; every early return comes
 * before that and leaves the sheet untouched.
 */
#include "engine/drawing/isometric.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr int kFacets = 48;
constexpr double kCrease = 0.984807753012208;  // cos 10°
constexpr double kCos30 = 0.8660254037844387;
// A unit vector, so its product with a unit normal is at most 1 and the grey ends at 0.95. Its
// components pair with the normals' order: up, y, x.
constexpr std::array<double, 3> kLight = {0.9109750373485539, 0.0455487518674277, 0.40993876680684926};
constexpr int kHolePoints = 20;
// More steps than this along one profile edge add nothing at the size the
// pictures are drawn.
constexpr std::uint32_t kMostSteps = 1000;

// A crease flag is set only where the step's end is a true profile corner, not at the cuts within
// an edge.
struct Step {
    RzPoint a;
    RzPoint b;
    bool start_crease = false;
    bool end_crease = false;
};

struct Item {
    double depth = 0;
    bool hole = false;
    std::array<bool, 4> edges{};  // c0-c1, c1-c2, c2-c3, c3-c0
    std::size_t first = 0;        // index of its first point
    std::size_t count = 0;        // 4 corners of a facet, 20 outline points of a hole
    double grey = 0;
};

// `sigma` is 1 or -1 and changes the sign of x and y together. That is a half turn about the
// vertical, not a mirror image.
struct View {
    double mid;
    double sigma;
    // The picture point (before fitting) and depth of (r, z) at an angle of
    // the given cosine and sine.
    std::array<double, 3> project(double r, double z, double cos_phi, double sin_phi) const {
        const double x = sigma * (mid - z);
        const double y = -sigma * r * cos_phi;
        const double zz = r * sin_phi;
        // The viewer looks from the direction (1, 1, 1), so x + y + zz grows toward the viewer.
        return {(x - y) * kCos30, zz - (x + y) / 2, x + y + zz};
    }
    std::array<double, 3> project(double r, double z, double phi) const {
        return project(r, z, std::cos(phi), std::sin(phi));
    }
};

// The cosine and sine of an angle, worked out once for every step along a
// profile.
struct Turn {
    double cos, sin;
};

bool is_crease(const RzPoint& prev, const RzPoint& p, const RzPoint& next) {
    const double ar = p[0] - prev[0];
    const double az = p[1] - prev[1];
    const double br = next[0] - p[0];
    const double bz = next[1] - p[1];
    const double lengths = std::fmax(std::hypot(ar, az) * std::hypot(br, bz), 1e-30);
    // A cosine under that of 10° means a sharper bend. Points on the axis are left out, since they
    // sweep no ring to outline.
    return (ar * br + az * bz) / lengths < kCrease && p[0] > 1e-9;
}

std::vector<Step> profile_steps(const std::vector<RzPoint>& profile, double step) {
    const std::size_t n = profile.size();
    std::vector<Step> steps;
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = profile[i];
        const RzPoint& b = profile[(i + 1) % n];
        const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
        if (!(length >= 1e-12)) continue;
        // For a 180 mm part the step is 10 mm, and a 25 mm edge becomes 3 steps.
        const std::uint32_t count =
            std::clamp<std::uint32_t>(saturate<std::uint32_t>(std::ceil(length / step)), 1, kMostSteps);
        const bool crease_a = is_crease(profile[(i + n - 1) % n], a, b);
        const bool crease_b = is_crease(a, b, profile[(i + 2) % n]);
        for (std::uint32_t k = 0; k < count; ++k) {
            const double t0 = static_cast<double>(k) / count;
            const double t1 = static_cast<double>(k + 1) / count;
            Step s;
            s.a = {a[0] + (b[0] - a[0]) * t0, a[1] + (b[1] - a[1]) * t0};
            // The last step ends on b itself, so rounding leaves no gap to the next edge.
            s.b = k + 1 == count ? b : RzPoint{a[0] + (b[0] - a[0]) * t1, a[1] + (b[1] - a[1]) * t1};
            s.start_crease = k == 0 && crease_a;
            s.end_crease = k + 1 == count && crease_b;
            steps.push_back(s);
        }
    }
    return steps;
}

void put_point(std::string& out, const std::array<double, 2>& p, const char* op) {
    append_fixed(out, p[0], 1);
    out += ' ';
    append_fixed(out, p[1], 1);
    out += ' ';
    out += op;
    out += ' ';
}

}  // namespace

void draw_shaded_isometric(Sheet& sheet, const MadePart& part, const Box& box, bool flip) {
    const std::vector<RzPoint>& profile = part.profile;
    if (profile.size() < 3) return;
    const double step = std::fmax(part.length, part.od) / 18;
    // A part of no length and no diameter has nothing to draw.
    if (!(step > 0) || !std::isfinite(step)) return;
    const View view{part.length / 2, flip ? -1.0 : 1.0};
    const double sigma = view.sigma;

    std::vector<Item> items;
    std::vector<std::array<double, 2>> points;
    auto angle = [](int j) { return 2 * std::numbers::pi * j / kFacets; };
    // The facets' edges and their middles (where the normals are taken).
    std::array<Turn, kFacets + 1> edge_turns;
    std::array<Turn, kFacets> middle_turns;
    for (int j = 0; j <= kFacets; ++j) edge_turns[j] = {std::cos(angle(j)), std::sin(angle(j))};
    for (int j = 0; j < kFacets; ++j) {
        const double theta = angle(j) + std::numbers::pi / kFacets;
        middle_turns[j] = {std::cos(theta), std::sin(theta)};
    }

    for (const Step& s : profile_steps(profile, step)) {
        const double dr = s.b[0] - s.a[0];
        const double dz = s.b[1] - s.a[1];
        const double l = std::fmax(std::hypot(dr, dz), 1e-30);
        std::array<std::array<double, 3>, kFacets> normals;
        std::array<bool, kFacets> visible;
        for (int j = 0; j < kFacets; ++j) {
            const Turn& t = middle_turns[j];
            // The profile's direction turned by a right angle, in the order up, y, x. It points
            // out of the material only if the profile runs toward larger z along its outer
            // surface; a reversed profile would keep the far facets instead of the near ones.
            normals[j] = {dz * t.sin / l, -sigma * dz * t.cos / l, sigma * dr / l};
            // The sum is the product with the viewing direction (1, 1, 1), whatever the order of
            // the components.
            visible[j] = normals[j][0] + normals[j][1] + normals[j][2] > 1e-9;
        }
        for (int j = 0; j < kFacets; ++j) {
            if (!visible[j]) continue;
            const auto& nv = normals[j];
            const Turn& ta = edge_turns[j];
            const Turn& tb = edge_turns[j + 1];
            const std::array<std::array<double, 3>, 4> corners = {
                view.project(s.a[0], s.a[1], ta.cos, ta.sin), view.project(s.b[0], s.b[1], ta.cos, ta.sin),
                view.project(s.b[0], s.b[1], tb.cos, tb.sin), view.project(s.a[0], s.a[1], tb.cos, tb.sin)};
            Item item;
            item.first = points.size();
            item.count = 4;
            item.depth = (corners[0][2] + corners[1][2] + corners[2][2] + corners[3][2]) / 4;
            item.grey = 0.5 + 0.45 * std::fmax(0.0, kLight[0] * nv[0] + kLight[1] * nv[1] + kLight[2] * nv[2]);
            // A side edge is outlined where the neighbouring facet is turned away, which is the
            // silhouette. The modulo joins facet 0 to facet 47.
            item.edges = {!visible[(j + kFacets - 1) % kFacets], s.end_crease, !visible[(j + 1) % kFacets],
                          s.start_crease};
            for (const auto& c : corners) points.push_back({c[0], c[1]});
            items.push_back(item);
        }
    }

    for (const PartHole& row : part.holes) {
        const double r = profile_extent_at(profile, row.z).outer;
        const double half = row.diameter / 2;
        for (std::uint32_t i = 0; i < row.count; ++i) {
            const double phi = row.start + 2 * std::numbers::pi * i / row.count;
            // The left side measures how far the hole's axis leans toward the viewer. Unflipped, a
            // hole at 90° gives 1 and is drawn, one at 0° gives -1 and is dropped; the 0.12 also
            // drops holes seen nearly edge on.
            if (!(std::sin(phi) - sigma * std::cos(phi) > 0.12)) continue;
            Item item;
            item.hole = true;
            item.first = points.size();
            item.count = kHolePoints;
            bool finite = true;
            for (int m = 0; m < kHolePoints; ++m) {
                const double psi = 2 * std::numbers::pi * m / kHolePoints;
                // The outline is wrapped on the surface: the offset across the axis becomes an
                // angle by dividing by r.
                const auto p = view.project(r, row.z + half * std::cos(psi), phi + half * std::sin(psi) / r);
                finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]);
                points.push_back({p[0], p[1]});
            }
            // A hole where the profile has no surface (radius 0) has no outline.
            if (!finite) {
                // Its points have to go as well, or the finite check below would abandon the whole
                // picture.
                points.resize(item.first);
                continue;
            }
            // Lifted toward the viewer by one and a half steps, so that the facets around the hole
            // are painted before it.
            item.depth = view.project(r, row.z, phi)[2] + 1.5 * step;
            items.push_back(item);
        }
    }

    // Fit the picture into the box, centred.
    if (points.empty()) return;
    double min_x = points[0][0], max_x = min_x, min_y = points[0][1], max_y = min_y;
    for (const auto& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
        min_x = std::fmin(min_x, p[0]);
        max_x = std::fmax(max_x, p[0]);
        min_y = std::fmin(min_y, p[1]);
        max_y = std::fmax(max_y, p[1]);
    }
    const double width = max_x - min_x;
    const double height = max_y - min_y;
    if (!std::isfinite(width * height) || !(width > 0) || !(height > 0)) return;
    const double bw = box.x1 - box.x0;
    const double bh = box.y1 - box.y0;
    // A picture of 4 by 1 units in a 200 by 100 pt box gets min(50, 100) = 50 and is 50 pt high,
    // with 25 pt left above and below.
    const double s = std::fmin(bw / width, bh / height);
    const double left = box.x0 + (bw - width * s) / 2;
    const double bottom = box.y0 + (bh - height * s) / 2;
    for (auto& p : points) p = {left + (p[0] - min_x) * s, bottom + (p[1] - min_y) * s};

    // Ascending depth puts the farthest first. The stable sort keeps items of equal depth in the
    // order they were built, so the output does not vary.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return total_order_key(a.depth) < total_order_key(b.depth);
    });

    std::string& out = sheet.content;
    out += "q 1 j 1 J\n";
    for (const Item& item : items) {
        const auto* p = &points[item.first];
        if (item.hole) {
            out += "0.15 g 0 G 0.45 w ";
        } else {
            // Stroking a facet in its own grey covers the hairlines between neighbours.
            append_fixed(out, item.grey, 3);
            out += " g ";
            append_fixed(out, item.grey, 3);
            out += " G 0.3 w ";
        }
        for (std::size_t k = 0; k < item.count; ++k) put_point(out, p[k], k ? "l" : "m");
        out += "h B\n";
        if (item.hole || !(item.edges[0] || item.edges[1] || item.edges[2] || item.edges[3])) continue;
        out += "0 G 0.6 w ";
        for (std::size_t e = 0; e < 4; ++e) {
            if (!item.edges[e]) continue;
            put_point(out, p[e], "m");
            put_point(out, p[(e + 1) % 4], "l");
        }
        out += "S\n";
    }
    out += "Q\n";
    set_grey(sheet, 0);
}

}  // namespace vessora
