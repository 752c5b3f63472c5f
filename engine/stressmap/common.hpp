// What the stress map's models share: loads on boundary edges and element
// bands, rounding of inside corners, node searches and the threads that run
// two models beside a third.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/marks.hpp"
#include "engine/fem/element.hpp"
#include "engine/fem/model.hpp"
#include "engine/stressmap.hpp"
#include "engine/util.hpp"

namespace vessora::stressmap {

inline constexpr double kRoomK = 294.15;
inline constexpr const char* kNoSurface = "A load found no surface to act on.";

// Three-point Gauss–Legendre rule on an edge's chord from A (ξ = 0) to B,
// with the quadratic edge shape values of A, M and B at each point.
struct EdgeGauss {
    double xi;
    double weight;
    std::array<double, 3> shape;
};
inline constexpr std::array<EdgeGauss, 3> kEdgeRule{{
    {0.1127016653792583, 0.2777777777777778, {0.6872983346207417, 0.39999999999999997, -0.08729833462074169}},
    {0.5, 0.4444444444444444, {0, 1, 0}},
    {0.8872983346207417, 0.2777777777777778, {-0.08729833462074169, 0.39999999999999997, 0.6872983346207417}},
}};

// The factor of an edge or volume integral at a point: the radius (never
// below 0) in a body of revolution, the thickness in a flat model.
inline double integral_factor(const fem::FeModel& model, const fem::Point& p) {
    return model.kind == fem::ModelKind::Revolution ? (p.x > 0 ? p.x : 0) : model.thickness;
}

// The stretch of an edge's chord from ξ = from to ξ = to (0 at A, 1 at B).
struct ChordPart {
    double from = 0;
    double to = 1;
    bool operator==(const ChordPart&) const = default;
};

// The stretch of the chord from a to b inside the box (its sides closed,
// infinite ones leaving it open); none when no stretch of positive length
// is. A chord wholly inside is the whole, {0, 1}.
std::optional<ChordPart> clip_chord(const fem::Point& a, const fem::Point& b, const fem::Box& box);

// The box of the points with lo ≤ y ≤ hi (y is z in a body of revolution).
inline fem::Box axial_band(double lo, double hi) {
    constexpr double far = std::numeric_limits<double>::infinity();
    return {-far, far, lo, hi};
}

// Calls f(point, unit normal into the material, weight × length × factor,
// shape values) at each Gauss point of a stretch of boundary edge e's chord:
// three-point Gauss on that stretch, so that a load reaching only part of an
// edge acts on that part alone.
template <class F>
void for_edge_points(const fem::FeModel& model, const EdgeNodes& e, const ChordPart& part, F&& f) {
    const fem::Point& a = model.mesh.nodes[e[0]];
    const fem::Point& b = model.mesh.nodes[e[2]];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const fem::Point normal{-dy / length, dx / length};
    if (part == ChordPart{}) {
        for (const EdgeGauss& g : kEdgeRule) {
            const fem::Point p{a.x + g.xi * dx, a.y + g.xi * dy};
            f(p, normal, g.weight * length * integral_factor(model, p), g.shape);
        }
        return;
    }
    const double span = part.to - part.from;
    for (const EdgeGauss& g : kEdgeRule) {
        const double xi = part.from + g.xi * span;
        const fem::Point p{a.x + xi * dx, a.y + xi * dy};
        const std::array<double, 3> shape{(1 - xi) * (1 - 2 * xi), 4 * xi * (1 - xi), xi * (2 * xi - 1)};
        f(p, normal, g.weight * span * length * integral_factor(model, p), shape);
    }
}

// Adds a traction (tx, ty) at one Gauss point to the edge's three nodes.
inline void add_point_traction(fem::FeModel& model, const EdgeNodes& e, double measure,
                               const std::array<double, 3>& shape, double tx, double ty) {
    for (std::size_t j = 0; j < 3; ++j) {
        model.loads[e[j]][0] += shape[j] * tx * measure;
        model.loads[e[j]][1] += shape[j] * ty * measure;
    }
}

// The pressure p(point) (Pa) on a stretch of edge e's chord, pushing into
// the material.
template <class P>
void add_edge_pressure(fem::FeModel& model, const EdgeNodes& e, const ChordPart& part, P&& pressure_at) {
    for_edge_points(model, e, part, [&](const fem::Point& p, const fem::Point& n, double measure, const auto& shape) {
        const double q = pressure_at(p);
        add_point_traction(model, e, measure, shape, q * n.x, q * n.y);
    });
}

// Spreads an axial force (per radian, or N in a flat model) as a uniform
// traction over the stretches of the boundary edges' chords inside the box.
// A force of zero needs no surface; any other fails with "A load found no
// surface to act on." when those stretches have no area.
std::expected<void, std::string> spread_axial(fem::FeModel& model, double force, const fem::Box& box);

// Spreads an axial force as a uniform body force over the part of the
// section inside the box (per radian); nothing when that part has no
// volume. An element the box cuts is split in its natural coordinates
// until the pieces are a sixteenth of it across, so that where the box's
// sides fall between nodes moves no load.
void spread_band(fem::FeModel& model, double force, const fem::Box& box);

// The hoop force (N) a solved body of revolution carries across the part of
// its section inside the box, ∫∫ σθ dr dz, with each element's own stress
// at its rule points (cut at the box's sides as spread_band cuts them): the
// tension a hole strip beside that stretch of the wall takes from it.
double hoop_force(const fem::FeModel& model, const std::vector<std::array<double, 2>>& displacements,
                  const fem::Box& box);

// ---------------------------------------------------------------- corners

struct RoundedCorner {
    std::size_t vertex = 0;  // index in the outline before rounding
    fem::Point apex;
    std::vector<fem::Point> arc;  // from the incoming tangent point to the outgoing one
    double asked = 0;
    double drawn = 0;  // the arc's radius, at most 45 % of the shorter edge's room
};
struct RoundedOutline {
    std::vector<fem::Point> points;
    std::vector<RoundedCorner> corners;  // in outline order
};

// Rounds every inside (clockwise) corner of a counter-clockwise outline
// whose asked radius is above 0, `per_quarter` segments per quarter turn,
// the neighbours always taken from the outline before rounding.
RoundedOutline round_inside_corners(const std::vector<fem::Point>& outline, const std::vector<double>& radius,
                                   double per_quarter = 32);

// A closure part's section: its drawn arcs turned back into sharp corners,
// each inside corner rounded again at the radius the part draws it with
// (rho where the part draws none), its arcs cut as finely as the mesh
// factor asks.
RoundedOutline closure_outline(const MadePart& part, double rho, double mesh_factor = 1);

// ---------------------------------------------------------------- mesh density

// How fast a model's elements grow away from its seeds, per unit distance.
// The seeds at fillets, groove roots and hole edges hold the peaks; growing
// at 0.35 rather than 0.25 moves none of them by half a percent and keeps
// the meshes, and so the map's time and memory, small.
inline constexpr double kGrowth = 0.35;

// An inside corner's seeds: a fifteenth of the radius it is drawn with.
// There a peak on a fillet lies within half a percent of a mesh refined
// until it stops moving; at a fifth, the mesh's stiffness held such peaks
// up to 4 % low.
inline constexpr double kCornerSeeds = 15;

// An inside corner's arc: segments per quarter turn. Each joint of the
// drawn polygon is a slight re-entrant corner of its own, which a mesh of a
// fifteenth of the radius sees: at 32 segments a 1.3 mm groove root came
// out 1.2 % above the peak of a mesh refined until it settles, at 64 within
// half a percent, as at 128.
inline constexpr double kCornerArcSegments = 64;

// A mesh factor c refines a model as a whole: every size and the growth
// rate divided by c, and every arc drawn with c times as many segments, so
// that c = 2 halves every element across, at the fillets as in the bulk.
// The map meshes at c = 1.
fem::SizeField refined(fem::SizeField size, double mesh_factor);
// The segments of an arc drawn with `at_one` of them at c = 1.
double arc_segments(double at_one, double mesh_factor);

// ---------------------------------------------------------------- sections

// A model's section as it goes to the mesher: its outline (counter-
// clockwise), the size field its mesh follows, and the zones of its rounded
// inside corners.
struct SectionPlan {
    std::vector<fem::Point> outline;
    fem::SizeField size;
    std::vector<CornerZone> zones;
};

// The tube's section from end to end, with each end's thread relief and ring
// groove.
SectionPlan tube_plan(const CaseAnalysis& analysis, double mesh_factor);

// The strip of tube wall round one end's holes; none when the model cannot
// map them (no screws or rows, holes too close to each other or the end).
struct HoleStrip {
    SectionPlan plan;
    std::vector<fem::Point> centres;  // of the rows, in list order
    std::uint32_t per_row = 1;        // holes round one row, 1 for none
    double r_mid = 0;                 // the mid-wall circle the strip is unrolled from
    double a = 0;                     // hole radius
    double P = 0;                     // half pitch: the strip's width
    double length = 0;                // from the tube end
};
std::optional<HoleStrip> hole_strip(const CaseAnalysis& analysis, CaseEnd end, double mesh_factor);

// How far the strip round one end's holes reaches from the tube end: past
// its deepest row by four hole diameters or a hole pitch, whichever is
// more; none without screws or rows.
std::optional<double> strip_length(const CaseAnalysis& analysis, CaseEnd end);
// The stretch of the tube's section beside that strip, whose hoop force is
// the strip's side load.
std::optional<fem::Box> strip_band(const CaseAnalysis& analysis, CaseEnd end);

// A closure part's section.
SectionPlan closure_plan(const CaseAnalysis& analysis, CaseEnd end, const MadePart& part, double mesh_factor);

// ---------------------------------------------------------------- closures

// A closure's section meshed as a body of revolution of its material at its
// temperature, with the zones of its rounded inside corners; no loads and
// no supports yet. Fails when the material is not in the library or the
// mesher fails.
struct ClosureSection {
    StrengthEntry entry;
    fem::FeModel model;
    std::vector<CornerZone> zones;  // in outline order
};
std::expected<ClosureSection, std::string> closure_section(const CaseAnalysis& analysis, CaseEnd end,
                                                           const MadePart& part, double mesh_factor);

// The pressure a wetted edge carries: the MEOP, or the ideal-nozzle pressure
// along a closure that is itself the nozzle.
enum class GasLoad { chamber, nozzle };
struct GasEdge {
    std::size_t edge = 0;  // index among the model's boundary edges
    GasLoad load = GasLoad::chamber;
    ChordPart part;        // the stretch the gas reaches
    bool operator==(const GasEdge&) const = default;
};

// The boundary edges of a closure's section that the gas wets, each once,
// in boundary order: inboard of the innermost O-ring, the inner face, the
// bore of a carried nozzle up to its O-ring, a one-piece nozzle's contour.
// An edge that crosses a seal's plane is wetted on its inboard stretch.
std::vector<GasEdge> closure_gas_edges(const fem::FeModel& model, const CaseAnalysis& analysis, CaseEnd end);

// Adds the gas loads (per radian) to a closure's section: the pressure on
// its wetted edges and a carried nozzle's thrust on its seat. Fails with
// "A load found no surface to act on." when the seat has no area.
std::expected<void, std::string> add_closure_gas_loads(fem::FeModel& model, const CaseAnalysis& analysis,
                                                       CaseEnd end);

// Adds the retention's reaction, which balances the axial loads already on
// the section: spread over the ring's bearing annulus, the screw rows'
// bands, the thread's crest or the bond; none for any other retention.
// Fails with "A load found no surface to act on." when the ring, thread or
// bond has no area to take it.
std::expected<void, std::string> add_closure_reaction(fem::FeModel& model, const CaseAnalysis& analysis, CaseEnd end);

// ---------------------------------------------------------------- searches

// The node nearest to p; the first on equal distance.
std::size_t nearest_node(const std::vector<fem::Point>& nodes, const fem::Point& p);

// Total-order comparison of doubles.
inline bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// The index of the greatest value (total order, the later of equal values)
// among those whose index passes keep(i); none when no index passes.
template <class K>
std::optional<std::size_t> peak_index(const std::vector<double>& values, K&& keep) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (keep(i) && (!best || !total_less(values[i], values[*best]))) best = i;
    return best;
}

// Solves the model and gives every node's value.
std::expected<std::vector<double>, std::string> solve_values(const fem::FeModel& model, bool metal,
                                                             std::vector<fem::NodeStress>* stresses = nullptr,
                                                             std::vector<std::array<double, 2>>* displacements = nullptr);

// ---------------------------------------------------------------- workers

// What a worker thread hands back at its join: its value, or nothing when a
// fault escaped it.
template <class T>
struct WorkerResult {
    std::optional<T> value;
    bool abnormal = false;
};

// Runs `first` and `second` on two scoped threads (started in that order)
// and `here` on the calling thread meanwhile, then joins first, then second.
// Every path joins every thread started; a fault escaping a worker marks its
// result abnormal. Throws std::system_error when a thread cannot start.
template <class A, class B, class H>
auto run_beside(A&& first, B&& second, H&& here) {
    using TA = decltype(first());
    using TB = decltype(second());
    auto guarded = [](auto& out, auto& f) noexcept {
        try {
            out.value.emplace(f());
        } catch (...) {
            out.value.reset();
            out.abnormal = true;
        }
    };
    WorkerResult<TA> ra;
    WorkerResult<TB> rb;
    std::jthread ta(in_this_log([&] { guarded(ra, first); }));
    std::jthread tb(in_this_log([&] { guarded(rb, second); }));
    auto h = here();
    ta.join();
    tb.join();
    return std::tuple{std::move(ra), std::move(rb), std::move(h)};
}

}  // namespace vessora::stressmap
