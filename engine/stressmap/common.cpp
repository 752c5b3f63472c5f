/*
 * Turns a section's outline and a set of axial forces into what a finite-element solve needs, and
 * reads the solve's result back. Inside corners become arcs of chords before meshing, and one mesh
 * factor refines both the arcs and the element sizes. Forces are spread in two passes over the
 * same integration points: the first measures the surface or volume inside a box, the second hands
 * out force divided by that measure, so the nodal loads add up to the force. Loads accumulate in
 * the model, so they must be added before it is solved.
 */
#include "engine/stressmap/common.hpp"

#include <algorithm>
#include <numbers>

namespace vessora::stressmap {

// A factor above 1 refines: 2 halves the largest size, the grade and each source's size alike,
// which keeps their proportions. The factor must not be zero.
fem::SizeField refined(fem::SizeField size, double mesh_factor) {
    size.h_max /= mesh_factor;
    size.grade /= mesh_factor;
    for (fem::SizeSource& s : size.sources) s.h /= mesh_factor;
    return size;
}

// Rounds up to a whole number of chords and never below one, so a coarse factor cannot remove an
// arc: 6 at a factor of 0.4 gives 3.
double arc_segments(double at_one, double mesh_factor) { return std::fmax(1.0, std::ceil(at_one * mesh_factor)); }

// The outline is a closed loop run counterclockwise, with one radius per point at the same index.
// Run clockwise, the outside corners would be the ones rounded.
RoundedOutline round_inside_corners(const std::vector<fem::Point>& outline, const std::vector<double>& radius,
                                    double per_quarter) {
    constexpr double pi = std::numbers::pi;
    RoundedOutline out;
    const std::size_t n = outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const fem::Point& p = outline[i];
        const fem::Point& prev = outline[(i + n - 1) % n];
        const fem::Point& next = outline[(i + 1) % n];
        const fem::Point x{p.x - prev.x, p.y - prev.y};
        const fem::Point w{next.x - p.x, next.y - p.y};
        const double asked = radius[i];
        // The cross product of the incoming and outgoing sides is negative at a right turn, which
        // is an inside corner here: (1, 0) then (0, -1) gives -1. Straight runs and repeated
        // points give zero and pass through unchanged, so the side lengths divided by below are
        // not zero.
        if (!(x.x * w.y - x.y * w.x < 0) || !(asked > 0)) {
            out.points.push_back(p);
            continue;
        }
        const double lx = std::hypot(x.x, x.y);
        const double lw = std::hypot(w.x, w.y);
        const fem::Point u_in{-x.x / lx, -x.y / lx};
        const fem::Point u_out{w.x / lw, w.y / lw};
        const double cosine = std::clamp(u_in.x * u_out.x + u_in.y * u_out.y, -1.0, 1.0);
        const double theta = std::acos(cosine);
        const double t = std::fmax(std::tan(theta / 2), 1e-9);
        // An arc of radius r touches each side r / tan(θ/2) from the corner. Holding that to 0.45
        // of the shorter side leaves room for the arc at the side's other end. At a right angle
        // with sides 10 and 4, an asked radius of 3 is drawn as 1.8.
        const double drawn = std::fmin(asked, 0.45 * std::fmin(lx, lw) * t);
        const double setback = drawn / t;
        const fem::Point t_in{p.x + setback * u_in.x, p.y + setback * u_in.y};
        const fem::Point t_out{p.x + setback * u_out.x, p.y + setback * u_out.y};
        const fem::Point b{u_in.x + u_out.x, u_in.y + u_out.y};
        const double lb = std::fmax(std::hypot(b.x, b.y), 1e-300);
        // The centre lies on the bisector of the two sides, at the distance that puts it one
        // radius from both.
        const double reach = drawn / std::sin(theta / 2);
        const fem::Point o{p.x + b.x / lb * reach, p.y + b.y / lb * reach};
        const double a_in = std::atan2(t_in.y - o.y, t_in.x - o.x);
        // The arc is walked clockwise from the incoming side, so its end angle must lie below its
        // start. With a start of -90° and an end of 180°, the end becomes -180° and the sweep 90°.
        double a_out = std::atan2(t_out.y - o.y, t_out.x - o.x);
        while (a_out > a_in) a_out -= 2 * pi;
        double sweep = a_in - a_out;
        while (sweep > 2 * pi) {
            a_out += 2 * pi;
            sweep = a_in - a_out;
        }
        // At least two chords keep a point between the tangent points even on a slight turn. With
        // 6 per quarter, a 45° sweep gets 3.
        const int segments = std::max(2, saturate<int>(std::ceil(sweep / (pi / 2) * per_quarter)));
        RoundedCorner corner{i, p, {}, asked, drawn};
        for (int m = 0; m <= segments; ++m) {
            const double phi = a_in - sweep * m / segments;
            corner.arc.push_back({o.x + drawn * std::cos(phi), o.y + drawn * std::sin(phi)});
        }
        out.points.insert(out.points.end(), corner.arc.begin(), corner.arc.end());
        out.corners.push_back(std::move(corner));
    }
    return out;
}

// The result is in fractions of the straight chord, 0 at a and 1 at b. From y = 0 to y = 4 against
// a box starting at y = 1 and ending beyond 4, it is 0.25 to 1. Infinite box sides work and clip
// nothing.
std::optional<ChordPart> clip_chord(const fem::Point& a, const fem::Point& b, const fem::Box& box) {
    // Liang–Barsky: each side keeps the ξ where p ξ ≤ q.
    double from = 0;
    double to = 1;
    auto side = [&](double p, double q) {
        // A chord parallel to this side never crosses it, so it is either wholly within or wholly
        // out; this also avoids dividing by zero.
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > to) return false;
            if (r > from) from = r;
        } else {
            if (r < from) return false;
            if (r < to) to = r;
        }
        return true;
    };
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (!(side(-dx, a.x - box.min_x) && side(dx, box.max_x - a.x) && side(-dy, a.y - box.min_y) &&
          side(dy, box.max_y - a.y)))
        return std::nullopt;
    // A chord that meets the box at a single point has no length to load and counts as outside.
    if (!(to > from)) return std::nullopt;
    return ChordPart{from, to};
}

// A zero force succeeds even when the box holds no surface. Otherwise an empty box is an error,
// returned before any load is added.
std::expected<void, std::string> spread_axial(fem::FeModel& model, double force, const fem::Box& box) {
    if (force == 0) return {};
    const auto& nodes = model.mesh.nodes;
    std::vector<std::pair<std::size_t, ChordPart>> bearing;
    double area = 0;
    for (std::size_t k = 0; k < model.mesh.boundary_edges.size(); ++k) {
        const EdgeNodes& e = model.mesh.boundary_edges[k];
        const auto part = clip_chord(nodes[e[0]], nodes[e[2]], box);
        if (!part) continue;
        bearing.push_back({k, *part});
        for_edge_points(model, e, *part, [&](const fem::Point&, const fem::Point&, double measure, const auto&) {
            area += measure;
        });
    }
    if (!(area > 0)) return std::unexpected(std::string(kNoSurface));
    const double traction = force / area;
    for (const auto& [k, part] : bearing) {
        const EdgeNodes& e = model.mesh.boundary_edges[k];
        for_edge_points(model, e, part, [&](const fem::Point&, const fem::Point&, double measure, const auto& shape) {
            add_point_traction(model, e, measure, shape, 0, traction);
        });
    }
    return {};
}

namespace {

// Each level quarters the triangle, so the smallest pieces are 1/256 of the element's natural
// area. A deeper limit follows the box's edge more closely at up to four times the work per level.
constexpr int kBandDepth = 4;

// A triangle of an element's natural coordinates.
using NaturalTriangle = std::array<std::array<double, 2>, 3>;

// The point of the element at natural coordinates (ξ, η).
fem::Point natural_point(const fem::ElementNodes& pts, double xi, double eta) {
    const double l = 1 - xi - eta;
    const std::array<double, 6> n{(2 * l - 1) * l, (2 * xi - 1) * xi, (2 * eta - 1) * eta,
                                  4 * l * xi,      4 * xi * eta,      4 * l * eta};
    fem::Point p{0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        p.x += n[i] * pts[i].x;
        p.y += n[i] * pts[i].y;
    }
    return p;
}

// Calls f(shape values, ½ w det J) at the seven-point rule's points of the
// natural triangle t (of area `share` of the element's) that lie in the
// box: the whole rule where t's corners and side midpoints all do, nothing
// where their bounds miss the box, and otherwise t's four quarters, down to
// kBandDepth levels, whose points are then taken one by one.
template <class F>
void band_points(const fem::ElementNodes& pts, const NaturalTriangle& t, double share, int depth, const fem::Box& box,
                 F& f) {
    auto inside = [&](const fem::Point& p) {
        return box.min_x <= p.x && p.x <= box.max_x && box.min_y <= p.y && p.y <= box.max_y;
    };
    std::array<std::array<double, 2>, 3> mid;
    for (std::size_t i = 0; i < 3; ++i)
        mid[i] = {(t[i][0] + t[(i + 1) % 3][0]) / 2, (t[i][1] + t[(i + 1) % 3][1]) / 2};
    fem::Box bounds{INFINITY, -INFINITY, INFINITY, -INFINITY};
    bool all_in = true;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& q = i < 3 ? t[i] : mid[i - 3];
        const fem::Point p = natural_point(pts, q[0], q[1]);
        bounds = {std::fmin(bounds.min_x, p.x), std::fmax(bounds.max_x, p.x), std::fmin(bounds.min_y, p.y),
                  std::fmax(bounds.max_y, p.y)};
        all_in = all_in && inside(p);
    }
    // The comparisons are strict, so a triangle that only touches the box is still examined.
    if (bounds.max_x < box.min_x || bounds.min_x > box.max_x || bounds.max_y < box.min_y || bounds.min_y > box.max_y)
        return;
    if (!all_in && depth < kBandDepth) {
        band_points(pts, {t[0], mid[0], mid[2]}, share / 4, depth + 1, box, f);
        band_points(pts, {mid[0], t[1], mid[1]}, share / 4, depth + 1, box, f);
        band_points(pts, {mid[2], mid[1], t[2]}, share / 4, depth + 1, box, f);
        // The middle quarter, whose corners are the three side midpoints.
        band_points(pts, {mid[1], mid[2], mid[0]}, share / 4, depth + 1, box, f);
        return;
    }
    for (const fem::RulePoint& q : fem::TRIANGLE_RULE) {
        const double xi = t[0][0] + q.xi * (t[1][0] - t[0][0]) + q.eta * (t[2][0] - t[0][0]);
        const double eta = t[0][1] + q.xi * (t[1][1] - t[0][1]) + q.eta * (t[2][1] - t[0][1]);
        const auto v = fem::shape_functions(pts, xi, eta);
        // A point outside the box is dropped whole, so a cut element's share is approximate.
        // Callers that measure and then load visit the same points, and the error cancels in their
        // total.
        if (!v || !inside({v->x, v->y})) continue;
        f(*v, 0.5 * q.weight * share * v->det_j);
    }
}

// Calls f(element, shape values, ½ w det J) at the rule points of every
// element's part inside the box, element by element.
template <class F>
void for_box_points(const fem::FeModel& model, const fem::Box& box, F&& f) {
    constexpr NaturalTriangle whole{{{0, 0}, {1, 0}, {0, 1}}};
    for (const auto& el : model.mesh.elements) {
        const fem::ElementNodes pts = element_points(el, model.mesh.nodes);
        auto at = [&](const fem::ShapeValues& v, double area) { f(el, v, area); };
        band_points(pts, whole, 1.0, 0, box, at);
    }
}

}  // namespace

// The force acts as a uniform body force on the material in the box. Unlike spread_axial, a box
// that holds no material adds no load and reports nothing, so the caller has to place the box on
// the section.
void spread_band(fem::FeModel& model, double force, const fem::Box& box) {
    // Weighting by the radius makes this volume per radian of revolution; a point at or left of
    // the axis counts as none.
    auto volume_at = [](const fem::ShapeValues& v, double area) { return area * (v.x > 0 ? v.x : 0); };
    double volume = 0;
    for_box_points(model, box,
                   [&](const auto&, const fem::ShapeValues& v, double area) { volume += volume_at(v, area); });
    if (!(volume > 0)) return;
    const double density = force / volume;
    for_box_points(model, box, [&](const auto& el, const fem::ShapeValues& v, double area) {
        const double dv = volume_at(v, area);
        // The shape values at a point sum to one, so splitting its force by them loses nothing.
        for (std::size_t j = 0; j < 6; ++j) model.loads[el[j]][1] += v.shape[j] * density * dv;
    });
}

// The integral is over the section's plain area, with no radius weighting, because hoop stress
// acts normal to that plane. The displacements must be indexed by node like the mesh.
double hoop_force(const fem::FeModel& model, const std::vector<std::array<double, 2>>& displacements,
                  const fem::Box& box) {
    const fem::Elasticity d = fem::elasticity_matrix(model.kind, model.modulus, model.poisson);
    double force = 0;
    for_box_points(model, box, [&](const auto& el, const fem::ShapeValues& v, double area) {
        std::array<double, 12> u;
        // Unknowns alternate radial and axial for each node: k = 5 is the axial displacement of
        // the element's third node.
        for (std::size_t k = 0; k < 12; ++k) u[k] = displacements[el[k / 2]][k % 2];
        force += fem::point_stress(model.kind, d, v, u)[2] * area;
    });
    return force;
}

// The first of equally near nodes wins. An empty list also returns 0, which is then no valid
// index, so callers must have at least one node.
std::size_t nearest_node(const std::vector<fem::Point>& nodes, const fem::Point& p) {
    // Squared distances order the nodes as their distances do, without a
    // square root per node.
    std::size_t best = 0;
    double best_d = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const double dx = nodes[i].x - p.x;
        const double dy = nodes[i].y - p.y;
        const double d = dx * dx + dy * dy;
        if (i == 0 || total_less(d, best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Returns one value per entry of the solution's stresses, in the same order. Either output pointer
// may be null, and neither target is touched when the solve fails.
std::expected<std::vector<double>, std::string> solve_values(const fem::FeModel& model, bool metal,
                                                             std::vector<fem::NodeStress>* stresses,
                                                             std::vector<std::array<double, 2>>* displacements) {
    auto solution = fem::solve_fe_model(model);
    if (!solution) return std::unexpected(std::move(solution.error()));
    std::vector<double> values;
    values.reserve(solution->stresses.size());
    // The values are read before the stresses are moved out to the caller; the other order would
    // read an emptied vector.
    for (const fem::NodeStress& s : solution->stresses) values.push_back(node_value(s, metal));
    if (stresses) *stresses = std::move(solution->stresses);
    if (displacements) *displacements = std::move(solution->displacements);
    return values;
}

}  // namespace vessora::stressmap
