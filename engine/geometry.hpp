// Part geometry: the made-part record that every consumer of the parts
// takes, the tube bore and profile helpers, and the nozzle contour.
//
// A part is a body of revolution given by a closed (r, z) profile in its own
// axial frame: r the radius from the axis, z along the axis from the part's
// z = 0 face, metres. The last point joins the first; it is not repeated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/design.hpp"
#include "engine/record.hpp"

namespace vessora {

// Defined with the closure layout (engine/closure_layout.hpp); only referred to here,
// so that the layout may use these helpers without a cycle of headers.
struct ClosureLayout;
struct CarriedNozzle;

// One profile point: r first, then z (m).
using RzPoint = std::array<double, 2>;

// ---------------------------------------------------------------- made part record

// A row of radial holes equally spaced round the part.
struct PartHole {
    static constexpr std::string_view json_name = "PartHole";
    double z = 0;  // m, in the part frame
    double diameter = 0;
    std::uint32_t count = 0;
    double start = 0;  // rad: hole j lies at start + 2πj/count
    std::optional<double> depth;  // none: through the wall
    std::optional<std::string> tap;  // callout of a tapped or reamed hole
    std::optional<double> thread_depth;
    bool operator==(const PartHole&) const = default;
};
template <class Io>
void members(Io& io, PartHole& h) {
    io.req("z", h.z);
    io.req("diameter", h.diameter);
    io.req("count", h.count);
    io.req("start", h.start);
    io.req("depth", h.depth);
    io.req("tap", h.tap);
    io.req("thread_depth", h.thread_depth);
}

struct PartThread {
    static constexpr std::string_view json_name = "PartThread";
    double z0 = 0;
    double z1 = 0;
    double r = 0;       // the crest line
    double r_dash = 0;  // drawn dashed: an external thread's minor diameter
    bool external = false;
    std::string callout;
    double length = 0;  // full-thread length quoted in the notes
    bool operator==(const PartThread&) const = default;
};
template <class Io>
void members(Io& io, PartThread& t) {
    io.req("z0", t.z0);
    io.req("z1", t.z1);
    io.req("r", t.r);
    io.req("r_dash", t.r_dash);
    io.req("external", t.external);
    io.req("callout", t.callout);
    io.req("length", t.length);
}

struct PartKnurl {
    static constexpr std::string_view json_name = "PartKnurl";
    double z0 = 0;
    double z1 = 0;
    double r = 0;
    std::string label;
    bool operator==(const PartKnurl&) const = default;
};
template <class Io>
void members(Io& io, PartKnurl& k) {
    io.req("z0", k.z0);
    io.req("z1", k.z1);
    io.req("r", k.r);
    io.req("label", k.label);
}

// A tangent arc that rounds one corner of a profile.
struct CornerArc {
    static constexpr std::string_view json_name = "CornerArc";
    RzPoint c{};       // centre
    double r = 0;      // radius actually used
    RzPoint a{};       // tangent point on the edge arriving at the corner
    RzPoint b{};       // tangent point on the edge leaving it
    RzPoint corner{};  // the sharp corner the arc replaces
    std::string kind;  // "fillet", "relief", "corner", "root", ...
    bool convex = false;  // the profile turns left there
    bool operator==(const CornerArc&) const = default;
};
template <class Io>
void members(Io& io, CornerArc& a) {
    io.req("c", a.c);
    io.req("r", a.r);
    io.req("a", a.a);
    io.req("b", a.b);
    io.req("corner", a.corner);
    io.req("kind", a.kind);
    io.req("convex", a.convex);
}

// A dimension callout of a corner treatment at the profile point (r, z).
struct PartDim {
    static constexpr std::string_view json_name = "PartDim";
    double r = 0;
    double z = 0;
    bool outer = false;
    std::string kind;  // "fillet", "relief", "setback", ...
    double value = 0;
    double min = 0;
    double factor = 0;
    bool operator==(const PartDim&) const = default;
};
template <class Io>
void members(Io& io, PartDim& d) {
    io.req("r", d.r);
    io.req("z", d.z);
    io.req("outer", d.outer);
    io.req("kind", d.kind);
    io.req("value", d.value);
    io.req("min", d.min);
    io.req("factor", d.factor);
}

// A part to make. Every member is always written; a number that is not
// finite is written as null.
struct MadePart {
    static constexpr std::string_view json_name = "MadePart";
    std::string key;  // unique within one case: "tube", "fwd", "insert", ...
    std::string name;
    std::string material;  // library key, or the design's own text
    std::vector<RzPoint> profile;
    std::vector<PartHole> holes;
    double length = 0;
    double od = 0;
    std::vector<std::string> notes;  // in drawing order
    // Where the part's z = 0 lies in the case frame and whether its z axis
    // points forward; none for parts placed by other means.
    std::optional<std::pair<double, bool>> at;
    std::vector<PartThread> threads;
    std::optional<PartKnurl> knurl;
    std::vector<CornerArc> arcs;
    std::vector<PartDim> dims;
    bool operator==(const MadePart&) const = default;
};
template <class Io>
void members(Io& io, MadePart& p) {
    io.req("key", p.key);
    io.req("name", p.name);
    io.req("material", p.material);
    io.req("profile", p.profile);
    io.req("holes", p.holes);
    io.req("length", p.length);
    io.req("od", p.od);
    io.req("notes", p.notes);
    io.req("at", p.at);
    io.req("threads", p.threads);
    io.req("knurl", p.knurl);
    io.req("arcs", p.arcs);
    io.req("dims", p.dims);
}

// ---------------------------------------------------------------- tube bore and profile helpers

// The diameters the tube's bore can have, and where that range comes from.
struct BoreRange {
    std::string text;  // one clause for the user
    double lo = 0;     // m
    double hi = 0;
    bool bounded = false;  // false: only the nominal bore is known
    bool operator==(const BoreRange&) const = default;
};

BoreRange tube_bore_range(const Tube& tube);

// What a diameter the shop machines is held to: a bored seal zone or bore
// +0.002/−0.000 in, an OD turned from stock ±0.002 in (m).
inline constexpr double machined_tolerance = 0.0000508;
// The same without its text, for a caller that works only with the figures.
BoreRange tube_bore_limits(const Tube& tube);

// The thinnest wall of the tube as bought and machined, counting a bored
// seal zone, a bore machined out past the stock's and the stock's
// tolerances (m).
double least_tube_wall(const Tube& tube);

// The thinnest wall of the tube away from a bored seal zone (m): for a tube
// bored out from its stock, its least OD against the largest bore it was
// machined to; for any other, the wall as bought.
double body_wall(const Tube& tube);

// The stock was turned down to the design OD (more than 1e-5 m over it).
bool turned_down(const Tube& tube);

// A metal tube whose bore was machined out past the stock's (more than 1e-5
// m over it).
bool bored_out(const Tube& tube);
// Such a tube's bore at its largest (m): the nominal bore +0.002 in.
double bored_out_bore(const Tube& tube);
// Its words: "bore Ø{} +0.002/−0.000 in, machined out from the stock's Ø{} in".
std::string bored_out_text(const Tube& tube);

// How far below its nominal OD the tube may be (m): 0.002 in when turned
// down, else the stock's OD tolerance; 0 without a supply.
double od_allowance(const Tube& tube);

// The thinnest wall of a metal tube as bought (m): the nominal wall less the
// eccentricity of a turned-down tube or the stock's wall tolerance; the
// nominal wall without a supply or for a wound tube.
double as_bought_wall(const Tube& tube);

// A metal tube with a known supply whose seal zones are bored to a
// toleranced diameter.
bool seal_zones_bored(const Tube& tube);

// The diameter the closures' O-rings seal in (m): a metal tube bored at its
// seal zones, the stock's largest bore plus 0.004 in clean-up rounded up to
// 0.005 in, and never narrower than the bore a tube bored out past its stock
// is machined to; otherwise the nominal bore.
double largest_seal_bore(const CaseDesign& design);

// The tube's material as written for the user: the library name, with the
// winding's layup for a wound tube ("… [±45]6[90]2").
std::string tube_material_text(const Tube& tube);

// The radius of a list of points ordered by z at station z: the first radius
// at or before the first point, the last radius beyond the last, linear in
// between; 0 for no points. A station exactly at a radial step takes the
// radius of the segment that ends there, whichever way the step goes.
double interpolate_radius(std::span<const RzPoint> points, double z);

// The largest gas-side radius of a closure layout from z_a to z_b (layout
// frame): its contour at both ends and at every contour point strictly
// between, raised to the throat insert's radius where the insert overlaps.
double max_radius_between(const ClosureLayout& layout, double z_a, double z_b);

// The least wall (m) of a carried nozzle between its gas-side contour and
// the radius of its nose, from its exit face to its shoulder; none without
// a shoulder.
std::optional<double> least_wall_over_length(const CarriedNozzle& nozzle);

// The wall (m) between a groove of root diameter `root_d` and `width`
// centred at `centre` (closure frame) and the gas side of a nozzle seated
// `plate` deep behind the closure's `face`: root_d/2 less the largest
// contour radius under the groove.
double least_wall_in_window(const CarriedNozzle& nozzle, double face, double plate, double centre, double width,
                            double root_d);

// The profile as a clean closed polygon: no repeated points, the first not
// repeated at the end, no point collinear with its neighbours.
std::vector<RzPoint> tidy_profile(std::vector<RzPoint> points);

// ---------------------------------------------------------------- nozzle contour

// The conical nozzle's gas side from the exit plane (z = 0) toward the
// chamber: exit, throat, the end of the throat land when it has one, and the
// point where the entry cone reaches `end_radius` (never below the throat).
std::vector<RzPoint> nozzle_contour(const Nozzle& nozzle, double end_radius);

// The design's contour with the entry cone opened as far as the liner's bore
// and a wall in a body of outside diameter `outside_d` offset by `offset` allow.
std::vector<RzPoint> design_nozzle_contour(const CaseDesign& design, double outside_d, double offset);

// The separate nozzle body seated in the aft closure `depth` deep.
CarriedNozzle nozzle_body_profile(const CaseDesign& design, double depth);

// The record kit's readers and writers of these records are made once, in engine/geometry.cpp.
extern template struct json::RecordCodec<PartHole>;
extern template struct json::RecordCodec<PartThread>;
extern template struct json::RecordCodec<PartKnurl>;
extern template struct json::RecordCodec<CornerArc>;
extern template struct json::RecordCodec<PartDim>;
extern template struct json::RecordCodec<MadePart>;

}  // namespace vessora
