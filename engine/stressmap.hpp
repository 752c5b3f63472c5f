// The stress map: finite-element models of the tube, each closure and the
// wall round each end's screw or pin holes, solved once at the MEOP and
// scaled to the proof pressure, with their hot spots, hole rows and notes.
// The rating never uses it; the page's stress view draws it.
//
// Bodies of revolution work in the (r, z) half-section; every load is per
// radian of circumference. A hole strip is the tube wall unrolled flat:
// x round the tube on the mid-wall circle, y along the tube from its end.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/closure_layout.hpp"
#include "engine/fem/model.hpp"
#include "engine/geometry.hpp"
#include "engine/record.hpp"

namespace vessora {

struct CaseAnalysis;
struct Material;

// ---------------------------------------------------------------- records

// A body of revolution: the case position (m from the forward tube end) of
// the model's z = 0, and whether its z runs toward the forward end.
struct AxiPlace {
    static constexpr std::string_view json_name = "AxiPlace";
    double z0 = 0;
    bool flip = false;
    bool operator==(const AxiPlace&) const = default;
};
template <class Io>
void members(Io& io, AxiPlace& p) {
    io.req("z0", p.z0);
    io.req("flip", p.flip);
}

// A hole strip wrapped back onto the tube.
struct PatchPlace {
    static constexpr std::string_view json_name = "PatchPlace";
    double z_end = 0;  // the tube end the strip starts at
    bool flip = false;  // aft end
    double r_in = 0;
    double r_out = 0;
    double r_mid = 0;
    std::uint32_t count = 0;  // holes per row
    double start = 0;         // rad: the angle of the strip's x = 0 line
    bool operator==(const PatchPlace&) const = default;
};
template <class Io>
void members(Io& io, PatchPlace& p) {
    io.req("z_end", p.z_end);
    io.req("flip", p.flip);
    io.req("r_in", p.r_in);
    io.req("r_out", p.r_out);
    io.req("r_mid", p.r_mid);
    io.req("count", p.count);
    io.req("start", p.start);
}

using FieldPlace = std::variant<AxiPlace, PatchPlace>;

}  // namespace vessora

template <>
struct vessora::json::TaggedUnion<vessora::FieldPlace> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "FieldPlace";
    static constexpr std::array<std::string_view, 2> names = {"axi", "patch"};
};

namespace vessora {

// One solved model as the page draws it. Positions, indices and values are
// 32-bit.
struct StressField {
    static constexpr std::string_view json_name = "StressField";
    std::string key;  // "tube", "fwd", "aft", "fwd-holes", "aft-holes"
    std::string name;
    std::string material;
    FieldPlace place;
    std::vector<std::array<float, 2>> nodes;  // (r, z) or (x, y), m
    std::vector<std::array<std::uint32_t, 6>> elems;
    std::vector<std::vector<std::uint32_t>> surface;  // drawn boundary polylines
    std::vector<float> s;                              // Pa at the MEOP, per node
    double allow = 0;        // at the service temperature
    double allow_proof = 0;  // at 294.15 K
    std::string criterion;
    bool operator==(const StressField&) const = default;
};
template <class Io>
void members(Io& io, StressField& f) {
    io.req("key", f.key);
    io.req("name", f.name);
    io.req("material", f.material);
    io.req("place", f.place);
    io.req("nodes", f.nodes);
    io.req("elems", f.elems);
    io.req("surface", f.surface);
    io.req("s", f.s);
    io.req("allow", f.allow);
    io.req("allow_proof", f.allow_proof);
    io.req("criterion", f.criterion);
}

// The highest-stressed point of a model. The models leave the uses at 0 and
// the optional members none; the map fills them.
struct HotSpot {
    static constexpr std::string_view json_name = "HotSpot";
    std::string field;
    std::string label;
    std::array<double, 2> at{};
    double s = 0;
    double use_meop = 0;
    double use_proof = 0;
    std::optional<double> ratio;  // over the plain wall; tube and hole fields only
    std::optional<double> plastic_strain_proof;
    std::string note;
    bool operator==(const HotSpot&) const = default;
};
template <class Io>
void members(Io& io, HotSpot& h) {
    io.req("field", h.field);
    io.req("label", h.label);
    io.req("at", h.at);
    io.req("s", h.s);
    io.req("use_meop", h.use_meop);
    io.req("use_proof", h.use_proof);
    io.req("ratio", h.ratio);
    io.req("plastic_strain_proof", h.plastic_strain_proof);
    io.req("note", h.note);
}

// One row of screw or pin holes in the tube.
struct HoleResult {
    static constexpr std::string_view json_name = "HoleResult";
    CaseEnd end = CaseEnd::forward;
    std::uint32_t row = 0;  // 1-based
    double hole_d = 0;
    double along_meop = 0;
    double across_meop = 0;
    double along_proof = 0;
    double across_proof = 0;
    double bearing_meop = 0;
    double bearing_proof = 0;
    double fbry = 0;
    double side_tension_meop = 0;
    double kt_net = 0;
    std::optional<double> permanent_proof;  // none: the hole would tear
    std::string note;
    double along_per_pa = 0;
    double across_per_pa = 0;
    double bearing_per_pa = 0;
    double fbru = 0;
    double ro_n = 0;
    double elongation = 0;
    bool operator==(const HoleResult&) const = default;
};
template <class Io>
void members(Io& io, HoleResult& h) {
    io.req("end", h.end);
    io.req("row", h.row);
    io.req("hole_d", h.hole_d);
    io.req("along_meop", h.along_meop);
    io.req("across_meop", h.across_meop);
    io.req("along_proof", h.along_proof);
    io.req("across_proof", h.across_proof);
    io.req("bearing_meop", h.bearing_meop);
    io.req("bearing_proof", h.bearing_proof);
    io.req("fbry", h.fbry);
    io.req("side_tension_meop", h.side_tension_meop);
    io.req("kt_net", h.kt_net);
    io.req("permanent_proof", h.permanent_proof);
    io.req("note", h.note);
    io.req("along_per_pa", h.along_per_pa);
    io.req("across_per_pa", h.across_per_pa);
    io.req("bearing_per_pa", h.bearing_per_pa);
    io.req("fbru", h.fbru);
    io.req("ro_n", h.ro_n);
    io.req("elongation", h.elongation);
}

struct StressMap {
    static constexpr std::string_view json_name = "StressMap";
    double meop = 0;
    double proof = 0;
    double plain_wall = 0;  // von Mises at the bore of the plain wall (Lamé)
    std::vector<StressField> fields;
    std::vector<HotSpot> hot_spots;  // greatest use at proof first
    std::vector<HoleResult> holes;
    std::vector<std::string> notes;
    std::uint64_t ms = 0;
    bool operator==(const StressMap&) const = default;
};
template <class Io>
void members(Io& io, StressMap& m) {
    io.req("meop", m.meop);
    io.req("proof", m.proof);
    io.req("plain_wall", m.plain_wall);
    io.req("fields", m.fields);
    io.req("hot_spots", m.hot_spots);
    io.req("holes", m.holes);
    io.req("notes", m.notes);
    io.req("ms", m.ms);
}

// The map as compact JSON appended to `out`, members in declaration order,
// numbers that are not finite and absent values as null.
void write_stress_map_json(const StressMap& map, std::string& out);

// The strength basis of a field; never written.
struct StrengthEntry {
    std::string key;
    double allow = 0;        // yield (metal) or ultimate at the service temperature
    double allow_proof = 0;  // the same at 294.15 K
    double E_hot = 0;
    double E_cold = 0;
    double fy = 0;  // at 294.15 K
    double fu = 0;
    double elongation = 0;
    bool metal = false;
    bool operator==(const StrengthEntry&) const = default;
};

// The entry of a material at a service temperature (K) after `exposure_h`
// hours at temperature.
StrengthEntry strength_entry(std::string key, const Material& material, double temperature_k, double exposure_h);

// ---------------------------------------------------------------- field assembly and look-ups

// A boundary edge of a mesh: corner A, mid-side node M, corner B, the
// material on the left of A to B.
using EdgeNodes = std::array<std::uint64_t, 3>;

// A solved model as a field: nodes, elements and values narrowed to 32 bits,
// the surface edges chained into polylines (open chains from their free
// end, closed loops back to their first node), allow and criterion from the
// entry.
StressField build_stress_field(std::string key, std::string name, std::string material, FieldPlace place,
                               const fem::FeModel& model, const std::vector<double>& values,
                               const std::vector<EdgeNodes>& surface, const StrengthEntry& entry);

// Point tests that pick boundary edges; (x, y) is (r, z) in a body of
// revolution.
// Within tol of the circle about `centre`.
struct OnCircle {
    fem::Point centre;
    double radius = 0;
    double tol = 0;
};
struct OnRadius {
    double r0 = 0;
    double tol = 0;
};
struct OnAxialPlane {
    double z0 = 0;
    double tol = 0;
};
// z ≥ z1: inboard of a seal plane.
struct BeyondPlane {
    double z1 = 0;
};
using PointTest = std::variant<OnCircle, OnRadius, OnAxialPlane, BeyondPlane>;

bool point_passes(const PointTest& test, const fem::Point& p);

// Boundary edge `edge` passes when its A, B and M all pass the test.
bool boundary_edge_test(const fem::FeModel& model, const PointTest& test, std::size_t edge);

// A one-piece nozzle's contour radius at z: interpolated linearly, held at
// its ends, the greater radius where two points share a z, 0 without a
// contour.
double contour_radius(const std::vector<std::array<double, 2>>& contour, double z);

// One modelled hole strip: its end and its length from the tube end.
struct HoleZone {
    CaseEnd end = CaseEnd::forward;
    double length = 0;
    bool operator==(const HoleZone&) const = default;
};

// The tube's drawn edges: all but the bore, outside and end-face edges that
// lie inside a modelled hole strip's zone, which the strip draws instead.
std::vector<EdgeNodes> tube_surface_edges(const std::vector<EdgeNodes>& boundary, const std::vector<HoleZone>& zones,
                                          double tau, double L, double ri, double ro,
                                          const std::vector<fem::Point>& nodes);

// A hole strip's drawn edges: those whose mid-side node lies on a hole edge
// (within 2 % of the radius a) or on the tube end.
std::vector<EdgeNodes> strip_surface_edges(const std::vector<EdgeNodes>& boundary,
                                           const std::vector<fem::Point>& nodes,
                                           const std::vector<fem::Point>& row_centres, double a, double tau);

fem::ElementNodes element_points(const std::array<std::uint64_t, 6>& element, const std::vector<fem::Point>& nodes);

// The angle of the tube's first hole set at this end's first row (within
// 1e-9 m, measured from this end), or none.
std::optional<double> strip_start_angle(const MadePart& tube, bool aft, double L, double first_row);

// The text with every " closure" taken out: "Forward closure" → "Forward".
std::string end_word(std::string_view text);

// ---------------------------------------------------------------- corners

// One rounded inside corner of a model's outline.
struct CornerZone {
    std::string label;
    std::vector<fem::Point> arc;
    double radius = 0;  // as asked, not as drawn
    bool operator==(const CornerZone&) const = default;
};

// The label of the zone whose arc comes nearest to (r, z), among those
// within three of their radii; the earlier zone on equal distance.
std::optional<std::string> corner_label_at(const std::vector<CornerZone>& zones, double r, double z);

// ---------------------------------------------------------------- node values and nozzle pressure

// Von Mises for a metal; otherwise the largest principal stress, never below 0.
double node_value(const fem::NodeStress& s, bool metal);

// The Ramberg–Osgood exponent from the ultimate-to-yield ratio and the
// elongation (a fraction; ln 40 stands in for ln(el / 0.002) when it is 0 or
// less): between 3 and 50, and 50 when fu / fy ≤ 1.01.
double ramberg_osgood_exponent(double fu, double fy, double elongation);

// The local plastic strain at a linear-elastic stress s_p by Neuber's rule
// with the Ramberg–Osgood curve of exponent n (100 bisection steps).
double neuber_plastic_strain(double s_p, double modulus, double fy, double n);

// The Mach number at an area ratio (200 bisection steps on [1, 60]
// supersonic, [1e-6, 1] subsonic).
double nozzle_mach(double area_ratio, double gamma, bool supersonic);

// The isentropic static pressure at Mach m for a stagnation pressure p.
double isentropic_pressure(double p, double mach, double gamma);

// ---------------------------------------------------------------- the models

// The hole strip's bearing: the cosine pressure of peak q0 on the edges of
// the hole of radius a about `centre`, on the half that faces y = 0.
void add_hole_bearing(fem::FeModel& model, const fem::Point& centre, double a, double q0);

struct HoleNotModelled {
    bool operator==(const HoleNotModelled&) const = default;
};
struct HoleFailed {
    std::string sentence;
    bool operator==(const HoleFailed&) const = default;
};
struct HoleModelled {
    HotSpot hot_spot;
    StressField field;
    std::vector<HoleResult> rows;
    double zone = 0;  // the strip's length from the tube end
    fem::FeModel model;  // as solved
    bool operator==(const HoleModelled&) const = default;
};
using HoleOutcome = std::variant<HoleNotModelled, HoleFailed, HoleModelled>;

// The wall round one end's holes as a plane-stress strip, loaded by the
// closure's thrust through the holes and on its side by `side_load`, the
// hoop force (N) the tube's wall carries over the strip's length from that
// end. The mesh factor divides every mesh size.
HoleOutcome hole_model(const CaseAnalysis& analysis, CaseEnd end, const StrengthEntry& tube, double side_load,
                       double mesh_factor);

struct EndHoles {
    CaseEnd end = CaseEnd::forward;
    HoleOutcome outcome;
    bool operator==(const EndHoles&) const = default;
};

struct TubeResult {
    fem::FeModel model;
    std::vector<double> s;  // per node, Pa at the MEOP
    // Per end, forward first: the hoop force (N) the wall carries over that
    // end's strip length, its strip's side load; 0 at an end without holes.
    std::array<double, 2> side_loads{};
    std::vector<HotSpot> hot_spots;                   // forward end first
    std::vector<EndHoles> holes;                      // forward, then aft
    bool operator==(const TubeResult&) const = default;
};

// The tube end to end as a body of revolution, with each end's thread relief
// and ring groove; runs both hole models on scoped threads.
std::expected<TubeResult, std::string> tube_model(const CaseAnalysis& analysis, const StrengthEntry& tube,
                                                  double mesh_factor);

struct ClosureResult {
    HotSpot hot_spot;
    StressField field;
    fem::FeModel model;  // as solved
    bool operator==(const ClosureResult&) const = default;
};

// One closure (its made part) as a body of revolution, held by its
// retention's reaction.
std::expected<ClosureResult, std::string> closure_model(const CaseAnalysis& analysis, CaseEnd end,
                                                        const MadePart& part, double mesh_factor);

// The tube's hot spots that stay in the map: those in a half of the tube
// (z < L/2 forward, the rest aft) whose end's holes were modelled give way
// to the strip's own spot.
std::vector<HotSpot> tube_spots_beside_strips(std::vector<HotSpot> spots, const std::vector<HoleZone>& zones,
                                              double L);

// Each spot against the first entry keyed by its field (a spot with none is
// left as it is): its use at the MEOP and at proof (the MEOP value times
// proof_ratio against the room-temperature allowable), its ratio to the
// plain wall for the tube and the hole strips, and its plastic strain at
// proof where a metal passes yield. Then sorted, greatest use at proof
// first, equal uses in their order.
void judge_hot_spots(std::vector<HotSpot>& spots, const std::vector<StrengthEntry>& entries, double proof_ratio,
                     double plain_wall);

// The whole map of an analysed design. A tube longer than
// `max_tube_slenderness` times its wall is refused with a sentence before
// anything is meshed.
std::expected<StressMap, std::string> build_stress_map(const CaseAnalysis& analysis);
inline constexpr double max_tube_slenderness = 5000;

// The record kit's readers and writers of these records are made once, in engine/stressmap/records.cpp.
extern template struct json::UnionCodec<FieldPlace>;
extern template struct json::RecordCodec<AxiPlace>;
extern template struct json::RecordCodec<PatchPlace>;
extern template struct json::RecordCodec<StressField>;
extern template struct json::RecordCodec<HotSpot>;
extern template struct json::RecordCodec<HoleResult>;
extern template struct json::RecordCodec<StressMap>;

}  // namespace vessora
