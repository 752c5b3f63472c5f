/*
 * Works out the labels beside a section view and the stations its ordinates stand at. Both start
 * from a cleaned profile: part_with_sharp_corners takes the corner arcs off, and
 * profile_without_noise removes steps too small to matter. feature_labels then collects labels
 * from cylinders, cones, faces, threads, knurl and dimensions, merging those of one diameter
 * through add_diameter_label. The order of collection matters, because a diameter keeps the first
 * special wording it gets until a thread overwrites it. At the end the labels are split into a
 * lower and an upper column, each spaced at least 9 pt apart.
 */
#include "engine/drawing/labels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <fmt/format.h>

#include "engine/callouts.hpp"
#include "engine/drawing/sheet.hpp"
#include "engine/fillet.hpp"
#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double kDegrees = 57.29577951308232;

double outer_at(const std::vector<RzPoint>& profile, double z) { return profile_extent_at(profile, z).outer; }

// The edge from a to b is the cone's, either way round (exact).
bool is_cone_edge(const RzPoint& a, const RzPoint& b, const std::vector<ConeSegment>& cones) {
    // Exact comparison holds because cones carry copies of profile points; they must come from the
    // same cleaned profile as a and b.
    return std::ranges::any_of(cones, [&](const ConeSegment& c) {
        return (a == c.small && b == c.large) || (a == c.large && b == c.small);
    });
}

// A profile edge of constant radius above the axis.
bool is_cylinder(const RzPoint& a, const RzPoint& b) { return a[0] > 1e-9 && std::fabs(a[0] - b[0]) <= 1e-9; }

// Differences no larger than the floor are none (the slack keeps a builder's
// "less the floor" on the floor's side).
bool below_floor(double d) { return std::fabs(d) <= feature_floor * (1 + 1e-9); }

// Each value of one coordinate made its cluster's: values within the floor of
// their neighbour in sorted order form a cluster, which takes the value most
// points share, the least on a tie.
void snap_coordinate(std::vector<RzPoint>& profile, std::size_t k) {
    std::vector<double> values;
    for (const RzPoint& p : profile) values.push_back(p[k]);
    std::ranges::sort(values, [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    std::vector<std::pair<double, double>> from_to;  // a value and its cluster's
    // Clusters chain from neighbour to neighbour, so one can be wider than the floor: values at 0,
    // 0.8 and 1.6 floors fall together although the ends are 1.6 apart.
    for (std::size_t i = 0; i < values.size();) {
        std::size_t end = i + 1;
        while (end < values.size() && below_floor(values[end] - values[end - 1])) ++end;
        double best = values[i];
        std::size_t best_count = 0;
        for (std::size_t j = i; j < end;) {
            std::size_t same = j;
            while (same < end && values[same] == values[j]) ++same;
            // The values ascend, so the strict comparison leaves the least in place on a tie.
            // Counts of 2, 3 and 3 pick the second value.
            if (same - j > best_count) {
                best = values[j];
                best_count = same - j;
            }
            j = same;
        }
        for (std::size_t j = i; j < end; ++j) from_to.emplace_back(values[j], best);
        i = end;
    }
    for (RzPoint& p : profile) {
        const auto it = std::ranges::find_if(from_to, [&](const auto& f) { return f.first == p[k]; });
        if (it != from_to.end()) p[k] = it->second;
    }
}

// Point b lies within the floor of the segment from a to c, between its ends.
bool on_segment(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    const double ur = c[0] - a[0];
    const double uz = c[1] - a[1];
    const double len = std::hypot(ur, uz);
    const double vr = b[0] - a[0];
    const double vz = b[1] - a[1];
    if (len == 0) return below_floor(std::hypot(vr, vz));
    const double along = (vr * ur + vz * uz) / len;
    return below_floor((ur * vz - uz * vr) / len) && along >= -feature_floor && along <= len + feature_floor;
}

}  // namespace

// Snapping comes first so that near-equal points become exact duplicates or fall in line, which
// the loop then erases. Each removal gives the points beside it a new neighbour, so passes repeat
// until one changes nothing or only two points remain.
std::vector<RzPoint> profile_without_noise(std::vector<RzPoint> profile) {
    snap_coordinate(profile, 0);
    snap_coordinate(profile, 1);
    for (bool changed = true; changed && profile.size() > 2;) {
        changed = false;
        for (std::size_t i = 0; i < profile.size() && profile.size() > 2; ++i) {
            const std::size_t n = profile.size();
            const RzPoint& a = profile[(i + n - 1) % n];
            const RzPoint& c = profile[(i + 1) % n];
            if (profile[i] == c || on_segment(a, profile[i], c)) {
                profile.erase(profile.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                // The next point has moved into index i, so i must be looked at again; at i = 0
                // the unsigned value wraps and ++i brings it back to 0.
                --i;
            }
        }
    }
    return profile;
}

MadePart part_with_sharp_corners(const MadePart& part) {
    MadePart sharp = part;
    if (!part.arcs.empty()) {
        sharp.profile = remove_corner_arcs(part.profile, part.arcs);
        sharp.arcs.clear();
    }
    sharp.profile = profile_without_noise(std::move(sharp.profile));
    return sharp;
}

// Finds the sloping edges of the bore, skipping cylinders, flat faces, slopes under about 0.8 mm
// in both directions and slopes on the outer surface. The cone with the smallest radius marks the
// throat, and cones on its low-z side are marked as exit. Parts with other keys than the three
// tested have none.
std::vector<ConeSegment> nozzle_cones(const MadePart& part) {
    std::vector<ConeSegment> cones;
    if (part.key != "nozzle" && part.key != "insert" && part.key != "aft") return cones;
    const std::vector<RzPoint> p = part_with_sharp_corners(part).profile;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        const double dr = b[0] - a[0];
        const double dz = b[1] - a[1];
        if (std::fabs(dr) < 1e-7 || std::fabs(dz) < 1e-7) continue;
        if (std::fmax(std::fabs(dr), std::fabs(dz)) < 0.0008001) continue;
        if ((a[0] + b[0]) / 2 + 1e-7 >= outer_at(p, (a[1] + b[1]) / 2)) continue;
        ConeSegment c;
        c.small = a[0] < b[0] ? a : b;
        c.large = a[0] < b[0] ? b : a;
        c.half_angle = std::atan(std::fabs(dr / dz)) * kDegrees;
        cones.push_back(c);
    }
    if (cones.empty()) return cones;
    const ConeSegment* throat = &cones.front();
    for (const ConeSegment& c : cones) {
        if (c.small[0] < throat->small[0]) throat = &c;
    }
    const double throat_z = throat->small[1];
    // With the throat at z = 30, a cone from 0 to 30 has its middle at 15 and is the exit; one
    // from 30 to 50 is not.
    for (ConeSegment& c : cones) c.exit = throat_z > (c.small[1] + c.large[1]) / 2;
    return cones;
}

// Keeps one label for each radius and side, outer diameters in the lower column and bores in the
// upper. A repeat is dropped unless it brings a suffix and the existing text is still plain; then
// text and station are both taken over.
void add_diameter_label(bool metric, const MadePart& part, std::vector<FeatureLabel>& labels, double r, double z,
                        std::string_view suffix) {
    const std::string base = "Ø" + drawing_length_text(2 * r, metric);
    const bool outer = std::fabs(outer_at(part.profile, z) - r) < 1e-9;
    for (FeatureLabel& l : labels) {
        if (std::fabs(l.r - r) < 1e-6 && l.lower == outer) {
            if (!suffix.empty() && l.text == base) {
                l.text = base + std::string(suffix);
                l.z = z;
            }
            return;
        }
    }
    labels.push_back({base + std::string(suffix), r, z, outer, 0});
}

std::vector<FeatureLabel> feature_labels(const MadePart& part, const SectionPlacement& placement, double z_min,
                                         double z_max, bool metric) {
    const MadePart sharp = part_with_sharp_corners(part);
    const std::vector<RzPoint>& p = sharp.profile;
    const std::vector<ConeSegment> cones = nozzle_cones(sharp);
    const std::size_t n = p.size();
    const double u = z_min - 1e-9;
    const double v = z_max + 1e-9;
    // Point i + offset of the closed profile (offset −1 to 2).
    auto at = [&](std::size_t i, int offset) -> const RzPoint& {
        // An offset of -1 converts to the largest size_t, and the unsigned sum wraps to i + n - 1;
        // adding n keeps index 0 from going below zero.
        return p[(i + n + static_cast<std::size_t>(offset)) % n];
    };
    auto length = [metric](double x) { return drawing_length_text(x, metric); };
    std::vector<FeatureLabel> labels;

    // Cylinders, with the grooves and the throat land among them.
    for (std::size_t i = 0; i < n; ++i) {
        const auto [r0, z0] = at(i, 0);
        const auto [r1, z1] = at(i, 1);
        if (!is_cylinder(at(i, 0), at(i, 1))) continue;
        const double lo = std::fmax(std::fmin(z0, z1), z_min);
        const double hi = std::fmin(std::fmax(z0, z1), z_max);
        if (lo - 1e-9 > hi) continue;
        const double zm = (lo + hi) / 2;
        const auto [rp, zp] = at(i, -1);
        const auto [rn, zn] = at(i, 2);
        const double w = std::fabs(z1 - z0);
        std::string suffix;
        const bool walls = std::fabs(zp - z0) < 1e-9 && std::fabs(zn - z1) < 1e-9;
        const bool outer = std::fabs(outer_at(p, zm) - r0) < 1e-9;
        // In a groove both ends rise to a wall: outward on the outer surface, toward the axis in a
        // bore. An outer floor of radius 8 between neighbours of radius 10 qualifies; a plain
        // step, with only one higher neighbour, does not.
        if (walls && (outer ? rp > r0 && rn > r1 : r0 > rp && r1 > rn)) {
            suffix = fmt::format(" {} × {} WIDE", sharp.threads.empty() ? "GROOVE" : "RELIEF", length(w));
        } else if (!cones.empty() && is_cone_edge(at(i, -1), at(i, 0), cones) && is_cone_edge(at(i, 1), at(i, 2), cones)) {
            suffix = fmt::format(" THROAT, {} LAND", length(w));
        }
        add_diameter_label(metric, sharp, labels, r0, zm, suffix);
    }

    // A throat where two cones meet at a point.
    if (!cones.empty()) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto [r, z] = p[j];
            if (z < u || z > v) continue;
            if (!is_cone_edge(at(j, -1), p[j], cones) || !is_cone_edge(p[j], at(j, 1), cones)) continue;
            // Both neighbours must be wider, so a point where a cone merely changes its angle is
            // no throat.
            if (at(j, -1)[0] > r && at(j, 1)[0] > r) add_diameter_label(metric, sharp, labels, r, z, " THROAT");
        }
    }

    // The bores at the exit and entry faces.
    for (const auto& [face, suffix] : {std::pair{0.0, " EXIT"}, std::pair{sharp.length, " ENTRY"}}) {
        if (face < u || face > v) continue;
        double bore = std::numeric_limits<double>::infinity();
        for (const ConeSegment& c : cones) {
            for (const RzPoint& e : {c.small, c.large}) {
                if (std::fabs(e[1] - face) <= 1e-9) bore = std::fmin(bore, e[0]);
            }
        }
        if (!std::isfinite(bore)) {
            for (std::size_t i = 0; i < n; ++i) {
                const RzPoint& a = at(i, 0);
                const RzPoint& b = at(i, 1);
                if (!is_cylinder(a, b)) continue;
                if (std::fabs(a[1] - face) > 1e-9 && std::fabs(b[1] - face) > 1e-9) continue;
                if (std::fabs(outer_at(p, (a[1] + b[1]) / 2) - a[0]) < 1e-9) continue;
                bore = std::fmin(bore, a[0]);
            }
        }
        if (std::isfinite(bore)) add_diameter_label(metric, sharp, labels, bore, face, suffix);
    }

    // Threads take over the label of their diameter.
    for (const PartThread& t : sharp.threads) {
        if (t.z0 > v || t.z1 < u) continue;
        std::string text = fmt::format("{} × {} LONG", t.callout, length(t.length));
        // A thread from 40 to 60 in a view ending at 45 is labelled at 45 rather than at its
        // middle, which does not show.
        const double zm = std::clamp((t.z0 + t.z1) / 2, z_min, z_max);
        const auto same = std::ranges::find_if(labels, [&](const FeatureLabel& l) { return std::fabs(l.r - t.r) < 1e-6; });
        if (same != labels.end()) {
            same->text = std::move(text);
            same->z = zm;
        } else {
            labels.push_back({std::move(text), t.r, zm, t.external, 0});
        }
    }

    if (const auto& k = sharp.knurl; k && k->z1 >= u && k->z0 <= v) {
        const bool straight = k->label.size() > 7 && k->label.starts_with("STRAIGHT");
        // The radius is a hair under the true one so that, sorted largest first, the knurl follows
        // the label of its own diameter.
        labels.push_back({fmt::format("{} × {} (NOTE)", straight ? "STRAIGHT KNURL 96 DP" : "DIAMOND KNURL 30°, 96 DP",
                                      length(k->z1 - k->z0)),
                          k->r - 1e-7, std::clamp((k->z0 + k->z1) / 2, z_min, z_max), true, 0});
    }

    for (const PartDim& d : sharp.dims) {
        if (d.z < u || d.z > v) continue;
        const std::string value = length(d.value);
        const std::string least = length(d.min);
        std::string text;
        if (d.kind == "setback") {
            text = fmt::format("{} GROOVE SETBACK (MIN {}× W = {})", value, fixed(d.factor, 1), least);
        } else if (d.kind == "relief") {
            text = fmt::format("R{} RELIEF, {} GAP TO NOZZLE FILLET", value, least);
        } else {
            text = fmt::format("R{} FILLET", value);
        }
        labels.push_back({std::move(text), d.r, d.z, d.outer, 0});
    }

    std::vector<FeatureLabel> lower;
    std::vector<FeatureLabel> others;
    for (FeatureLabel& l : labels) (l.lower ? lower : others).push_back(std::move(l));

    for (const ConeSegment& c : cones) {
        const double l = std::hypot(c.large[0] - c.small[0], c.large[1] - c.small[1]);
        const double factor = c.large[1] > c.small[1] ? 1.0 : -1.0;
        const SheetPoint mid = arc_points({c.small[0], c.small[1]}, 0.45 * l, factor, c.half_angle / kDegrees, 8, 8)[0];
        if (mid[1] < u || mid[1] > v) continue;
        others.push_back({fmt::format("{}° {} HALF-ANGLE", fixed(c.half_angle, 0), c.exit ? "EXIT" : "ENTRY"), mid[0],
                          mid[1], false, 0});
    }

    auto by_r = [](std::vector<FeatureLabel>& list, bool descending) {
        std::ranges::stable_sort(list, [descending](const FeatureLabel& a, const FeatureLabel& b) {
            return descending ? total_order_key(a.r) > total_order_key(b.r) : total_order_key(a.r) < total_order_key(b.r);
        });
    };
    by_r(lower, true);
    by_r(others, false);
    labels = std::move(lower);
    labels.insert(labels.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));

    const double r_cut = placement.r_cut;
    // Labels under the cut radius go. With a cut above the axis the rest all join the upper
    // column.
    std::erase_if(labels, [r_cut](const FeatureLabel& l) { return !(l.r >= r_cut); });
    if (r_cut > 0) {
        for (FeatureLabel& l : labels) l.lower = false;
    }

    std::vector<FeatureLabel> stacked;
    double previous = std::numeric_limits<double>::infinity();
    for (FeatureLabel& l : labels) {
        if (!l.lower) continue;
        // With the axis at 300 and 1000 pt per metre, radii of 20 and 18 mm want 280 and 282; the
        // second goes to 271 to stay 9 pt below the first.
        l.y = std::fmin(previous - 9, placement.axis_y - l.r * placement.scale);
        previous = l.y;
        stacked.push_back(std::move(l));
    }
    std::vector<FeatureLabel> upper;
    for (FeatureLabel& l : labels) {
        // Labels moved out above still have `lower` set, as moving leaves a bool unchanged, so
        // they are not taken twice.
        if (!l.lower) upper.push_back(std::move(l));
    }
    by_r(upper, false);
    // The 9 is added back in the loop, so the first label stands at least 2 pt above the cut. With
    // r_cut 0 and the axis at 300, radii of 5 and 10 mm at 1000 pt per metre land on 303 and 312.
    previous = placement.axis_y + r_cut * placement.scale + 2 - 9;
    for (FeatureLabel& l : upper) {
        l.y = std::fmax(previous + 9, placement.axis_y + l.r * placement.scale - 2);
        previous = l.y;
        stacked.push_back(std::move(l));
    }
    return stacked;
}

// Stations are the z values of profile corners and hole rows in view, ascending. Ones closer than
// 1e-6 m to the last kept are dropped, so the lowest of a close group stands for it.
std::vector<double> ordinate_stations(const MadePart& part, double z_min, double z_max) {
    std::vector<double> stations;
    auto keep = [&](double z) {
        if (z >= z_min - 1e-9 && z <= z_max + 1e-9) stations.push_back(z);
    };
    for (const RzPoint& q : part_with_sharp_corners(part).profile) keep(q[1]);
    for (const PartHole& h : part.holes) keep(h.z);
    std::ranges::sort(stations, [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    std::vector<double> out;
    for (double z : stations) {
        if (out.empty() || !(std::fabs(z - out.back()) < 1e-6)) out.push_back(z);
    }
    return out;
}

}  // namespace vessora
