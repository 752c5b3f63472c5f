// Solved models as fields, the point tests that pick loaded edges, the
// drawn surfaces and the small look-ups of the models.
#include <cmath>
#include <limits>

#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {
namespace {

// Turns a solved model into a single-precision field for drawing and answers the small geometric
// questions asked while a model is loaded and labelled. Boundary edges are the common currency:
// each holds start, midside and end node indices in that order, and the tests and filters here
// rely on it. For the hole strip, edges are picked by point tests for loading, then filtered to
// the drawn surface, and build_stress_field chains those into polylines beside the nodes, elements
// and values. The functions keep no state between calls.
std::uint32_t index32(std::uint64_t i) { return static_cast<std::uint32_t>(i); }

// Chains edges (A, M, B) into polylines: open chains from their free start
// first, then what is left (closed loops) from their first edge.
std::vector<std::vector<std::uint32_t>> chain_edges(const std::vector<EdgeNodes>& edges, std::size_t node_count) {
    // Indexed by node: the edges that start there, in input order, so a branching node is followed
    // along its earliest unused edge.
    std::vector<std::vector<std::size_t>> from(node_count);
    std::vector<bool> is_end(node_count, false);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        from[edges[k][0]].push_back(k);
        is_end[edges[k][2]] = true;
    }
    std::vector<std::size_t> starts;
    starts.reserve(2 * edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (!is_end[edges[k][0]]) starts.push_back(k);
    for (std::size_t k = 0; k < edges.size(); ++k) starts.push_back(k);

    std::vector<bool> used(edges.size(), false);
    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t k : starts) {
        if (used[k]) continue;
        used[k] = true;
        std::vector<std::uint32_t> line{index32(edges[k][0]), index32(edges[k][1]), index32(edges[k][2])};
        std::uint64_t c = edges[k][2];
        for (;;) {
            std::size_t next = edges.size();
            for (std::size_t j : from[c])
                if (!used[j]) {
                    next = j;
                    break;
                }
            // A closed loop stops here too, once its first edge is found used; its line then ends
            // on the node it began with.
            if (next == edges.size()) break;
            used[next] = true;
            line.push_back(index32(edges[next][1]));
            line.push_back(index32(edges[next][2]));
            c = edges[next][2];
        }
        out.push_back(std::move(line));
    }
    return out;
}

double distance(const fem::Point& a, const fem::Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// The indices in `surface` must refer to this model's own nodes, because they are chained against
// its node count and stored beside its node list. Coordinates and values are narrowed to float, so
// exact comparisons belong on the model and not on the field.
StressField build_stress_field(std::string key, std::string name, std::string material, FieldPlace place,
                               const fem::FeModel& model, const std::vector<double>& values,
                               const std::vector<EdgeNodes>& surface, const StrengthEntry& entry) {
    StressField f;
    f.key = std::move(key);
    f.name = std::move(name);
    f.material = std::move(material);
    f.place = std::move(place);
    const auto& nodes = model.mesh.nodes;
    f.nodes.reserve(nodes.size());
    for (const fem::Point& p : nodes) f.nodes.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    f.elems.reserve(model.mesh.elements.size());
    for (const auto& el : model.mesh.elements) {
        std::array<std::uint32_t, 6> e{};
        for (std::size_t i = 0; i < 6; ++i) e[i] = index32(el[i]);
        f.elems.push_back(e);
    }
    f.s.reserve(values.size());
    for (double v : values) f.s.push_back(static_cast<float>(v));
    f.allow = entry.allow;
    f.allow_proof = entry.allow_proof;
    f.criterion = entry.metal ? "von Mises / yield" : "largest principal / ultimate";
    f.surface = chain_edges(surface, nodes.size());
    return f;
}

// ---------------------------------------------------------------- point tests

double contour_radius(const std::vector<std::array<double, 2>>& contour, double z) {
    if (contour.empty()) return 0;
    // Beyond either end the end radius holds. This and the search below take the points to be in
    // order of rising z.
    if (z < contour.front()[1]) return contour.front()[0];
    if (z > contour.back()[1]) return contour.back()[0];
    // A station on a point: the greatest radius of the points there.
    double at_point = -std::numeric_limits<double>::infinity();
    bool on_point = false;
    for (const auto& q : contour)
        if (q[1] == z) {
            // At a step in the contour two points share one z: with radii 10 and 14 there, the
            // result is 14.
            at_point = std::fmax(at_point, q[0]);
            on_point = true;
        }
    if (on_point) return at_point;
    for (std::size_t i = 0; i + 1 < contour.size(); ++i) {
        const auto& a = contour[i];
        const auto& b = contour[i + 1];
        // Strict bounds on both sides skip a step's zero-length segment, so the divisor is never
        // zero. Between (r 10, z 0) and (r 20, z 4), z = 1 gives 10 + 10 × 1/4 = 12.5.
        if (a[1] < z && z < b[1]) return a[0] + (b[0] - a[0]) * (z - a[1]) / (b[1] - a[1]);
    }
    return contour.back()[0];  // only a z that is not a number gets here
}

bool point_passes(const PointTest& test, const fem::Point& p) {
    const double r = p.x;
    const double z = p.y;
    return std::visit(
        [&](const auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, OnCircle>) {
                return std::fabs(distance(p, t.centre) - t.radius) < t.tol;
            } else if constexpr (std::is_same_v<T, OnRadius>) {
                return std::fabs(r - t.r0) < t.tol;
            } else if constexpr (std::is_same_v<T, OnAxialPlane>) {
                return std::fabs(z - t.z0) < t.tol;
            } else {
                // Takes whatever alternative is not named above, so a new kind of test needs its
                // own branch before this one.
                return z >= t.z1;
            }
        },
        test);
}

bool boundary_edge_test(const fem::FeModel& model, const PointTest& test, std::size_t edge) {
    const EdgeNodes& e = model.mesh.boundary_edges[edge];
    const auto& nodes = model.mesh.nodes;
    // The midside node must pass as well, so an edge whose two ends merely touch the target is not
    // taken.
    return point_passes(test, nodes[e[0]]) && point_passes(test, nodes[e[2]]) && point_passes(test, nodes[e[1]]);
}

// ---------------------------------------------------------------- drawn surfaces

std::vector<EdgeNodes> tube_surface_edges(const std::vector<EdgeNodes>& boundary, const std::vector<HoleZone>& zones,
                                          double tau, double L, double ri, double ro,
                                          const std::vector<fem::Point>& nodes) {
    auto in_zone = [&](const fem::Point& p) {
        for (const HoleZone& zone : zones) {
            // Zone lengths run inward from their own end: from z = 0 for the forward one, from z =
            // L for the aft one.
            if (zone.end == CaseEnd::forward ? p.y <= zone.length + tau : p.y >= L - zone.length - tau) return true;
        }
        return false;
    };
    auto on_surface = [&](const fem::Point& p) {
        return std::fabs(p.x - ri) < 1e-6 * ro || std::fabs(p.y) < tau || std::fabs(p.x - ro) < 1e-6 * ro ||
               std::fabs(p.y - L) < tau;
    };
    auto hidden = [&](std::uint64_t v) { return in_zone(nodes[v]) && on_surface(nodes[v]); };
    std::vector<EdgeNodes> out;
    // An edge with just one hidden end stays, so the drawn line reaches to or across the zone's
    // limit without a gap.
    for (const EdgeNodes& e : boundary)
        if (!(hidden(e[0]) && hidden(e[2]))) out.push_back(e);
    return out;
}

std::vector<EdgeNodes> strip_surface_edges(const std::vector<EdgeNodes>& boundary,
                                           const std::vector<fem::Point>& nodes,
                                           const std::vector<fem::Point>& row_centres, double a, double tau) {
    std::vector<EdgeNodes> out;
    for (const EdgeNodes& e : boundary) {
        // The midside node alone decides, so an edge that only touches the tube end or a hole with
        // a corner is left out.
        const fem::Point& m = nodes[e[1]];
        bool drawn = std::fabs(m.y) < tau;
        for (const fem::Point& c : row_centres)
            if (!drawn && std::fabs(distance(m, c) - a) < 0.02 * a) drawn = true;
        if (drawn) out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------- look-ups

fem::ElementNodes element_points(const std::array<std::uint64_t, 6>& element, const std::vector<fem::Point>& nodes) {
    fem::ElementNodes out;
    for (std::size_t i = 0; i < 6; ++i) out[i] = nodes.at(element[i]);
    return out;
}

std::optional<double> strip_start_angle(const MadePart& tube, bool aft, double L, double first_row) {
    for (const PartHole& h : tube.holes) {
        const double from_end = aft ? L - h.z : h.z;
        // The first hole on the row gives the angle. The tolerance absorbs the rounding of L -
        // h.z; without a match, hole_model falls back to a quarter of the hole pitch.
        if (std::fabs(from_end - first_row) <= 1e-9) return h.start;
    }
    return std::nullopt;
}

std::string end_word(std::string_view text) {
    constexpr std::string_view cut = " closure";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The leading blank goes with the word, so "Aft closure" becomes "Aft" with no trailing
        // space.
        if (text.substr(i).starts_with(cut)) {
            i += cut.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::optional<std::string> corner_label_at(const std::vector<CornerZone>& zones, double r, double z) {
    const fem::Point p{r, z};
    const CornerZone* best = nullptr;
    double best_d = 0;
    for (const CornerZone& zone : zones) {
        double d = std::numeric_limits<double>::infinity();
        for (const fem::Point& q : zone.arc) d = std::fmin(d, distance(p, q));
        // Written as a negation so that a radius that is not a number also rejects the zone; an
        // arc without points leaves d infinite and fails for any finite radius.
        if (!(d <= 3 * zone.radius)) continue;
        // On equal distances the earlier zone keeps the label.
        if (!best || stressmap::total_less(d, best_d)) {
            best = &zone;
            best_d = d;
        }
    }
    if (!best) return std::nullopt;
    return best->label;
}

}  // namespace vessora
