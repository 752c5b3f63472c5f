// The closure layout record of each end: where the closure's face, plug,
// O-ring grooves, fastener rows, snap-ring groove, thread, spigot, thrust
// ring, nozzle seat or one-piece contour, throat insert, bored seal zone,
// washer and retainer sit, with the catalog items chosen for them and the
// geometry rules for graphite. Laying an end out is layout's work.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/design.hpp"
#include "engine/oring.hpp"
#include "engine/record.hpp"

namespace vessora {

// Axial positions (z) in a layout are metres from the tube end, inward; an
// (r, z) point is written [r, z].

enum class CaseEnd { forward, aft };
constexpr std::array<std::string_view, 2> json_names(CaseEnd) { return {"forward", "aft"}; }

// The forward thrust ring.
struct ThrustRingLayout {
    static constexpr std::string_view json_name = "ThrustRingLayout";
    std::string kind;  // "flange" or "boss"
    double od = 0;
    double id = 0;
    double thickness = 0;
    double reach = 0;  // z of the ring's far face
    bool operator==(const ThrustRingLayout&) const = default;
};
template <class Io>
void members(Io& io, ThrustRingLayout& t) {
    io.req("kind", t.kind);
    io.req("od", t.od);
    io.req("id", t.id);
    io.req("thickness", t.thickness);
    io.req("reach", t.reach);
}

// A separate nozzle body seated in the aft closure.
struct CarriedNozzle {
    static constexpr std::string_view json_name = "CarriedNozzle";
    std::vector<std::array<double, 2>> contour;  // gas side
    std::vector<std::array<double, 2>> outside;
    double shoulder = 0;
    double length = 0;
    double protrusion = 0;
    bool operator==(const CarriedNozzle&) const = default;
};
template <class Io>
void members(Io& io, CarriedNozzle& c) {
    io.req("contour", c.contour);
    io.req("outside", c.outside);
    io.req("shoulder", c.shoulder);
    io.req("length", c.length);
    io.req("protrusion", c.protrusion);
}

// A separate threaded retainer ring. Lengths in metres.
struct RetainerLayout {
    static constexpr std::string_view json_name = "RetainerLayout";
    std::string knurl;
    std::string callout_internal;
    std::string callout_external;
    std::string material;
    double pitch = 0;
    double major_d = 0;
    double pitch_d = 0;
    double minor_d = 0;
    double ext_minor_d = 0;
    double engagement = 0;
    double spigot = 0;
    double undercut_w = 0;
    double undercut_d = 0;
    double chamfer = 0;
    double case_thread = 0;
    double relief_x = 0;
    double relief_w = 0;
    double relief_d = 0;
    double lead_in = 0;
    double flange_w = 0;
    double flange_od = 0;
    double bore = 0;
    bool operator==(const RetainerLayout&) const = default;
};
template <class Io>
void members(Io& io, RetainerLayout& r) {
    io.req("knurl", r.knurl);
    io.req("callout_internal", r.callout_internal);
    io.req("callout_external", r.callout_external);
    io.req("material", r.material);
    io.req("pitch", r.pitch);
    io.req("major_d", r.major_d);
    io.req("pitch_d", r.pitch_d);
    io.req("minor_d", r.minor_d);
    io.req("ext_minor_d", r.ext_minor_d);
    io.req("engagement", r.engagement);
    io.req("spigot", r.spigot);
    io.req("undercut_w", r.undercut_w);
    io.req("undercut_d", r.undercut_d);
    io.req("chamfer", r.chamfer);
    io.req("case_thread", r.case_thread);
    io.req("relief_x", r.relief_x);
    io.req("relief_w", r.relief_w);
    io.req("relief_d", r.relief_d);
    io.req("lead_in", r.lead_in);
    io.req("flange_w", r.flange_w);
    io.req("flange_od", r.flange_od);
    io.req("bore", r.bore);
}

// The geometry rules applied to graphite parts at one end. Lengths in metres.
struct GraphiteLayout {
    static constexpr std::string_view json_name = "GraphiteLayout";
    double groove_w = 0;
    double edge_factor = 0;  // ratio
    double setback_min = 0;
    std::vector<std::array<double, 2>> setbacks;  // [gap before, gap after] per groove
    double fillet_r = 0;
    double gas_fillet_r = 0;
    double fillet_asked = 0;
    double fillet_max = 0;
    double root_r = 0;
    double edge_chamfer = 0;
    double al_corner_r = 0;
    double clearance = 0;
    double relief_r = 0;
    double relief_gap = 0;
    double edge_gap = 0;
    std::array<double, 2> contact{};
    double liner_chamfer = 0;
    bool operator==(const GraphiteLayout&) const = default;
};
template <class Io>
void members(Io& io, GraphiteLayout& g) {
    io.req("groove_w", g.groove_w);
    io.req("edge_factor", g.edge_factor);
    io.req("setback_min", g.setback_min);
    io.req("setbacks", g.setbacks);
    io.req("fillet_r", g.fillet_r);
    io.req("gas_fillet_r", g.gas_fillet_r);
    io.req("fillet_asked", g.fillet_asked);
    io.req("fillet_max", g.fillet_max);
    io.req("root_r", g.root_r);
    io.req("edge_chamfer", g.edge_chamfer);
    io.req("al_corner_r", g.al_corner_r);
    io.req("clearance", g.clearance);
    io.req("relief_r", g.relief_r);
    io.req("relief_gap", g.relief_gap);
    io.req("edge_gap", g.edge_gap);
    io.req("contact", g.contact);
    io.req("liner_chamfer", g.liner_chamfer);
}

// The axial and radial geometry of one closure end.
struct ClosureGeometry {
    static constexpr std::string_view json_name = "ClosureGeometry";
    double face = 0;    // z of the closure's outer face
    double length = 0;  // body length from the face
    double plug_d = 0;
    std::vector<double> rows;                    // z of each hole row's centre
    std::optional<std::array<double, 2>> groove;  // snap-ring groove [z, width]
    std::optional<double> thread;                 // engaged length of a closure threaded into the tube
    std::vector<std::array<double, 3>> seals;     // [z, width, groove diameter]
    double plate = 0;  // bulkhead; the nozzle seat depth behind a separate nozzle; 0 for a one-piece nozzle
    std::optional<double> nozzle_bore;
    std::optional<double> lip_hole;
    std::optional<std::array<double, 3>> nozzle_seal;  // [z, width, groove diameter]
    std::optional<std::array<double, 2>> spigot;       // [length, diameter]
    std::optional<std::array<double, 3>> washer;       // [thickness, outer d, inner d]
    std::vector<std::array<double, 2>> contour;        // one-piece nozzle gas side; empty otherwise
    std::optional<std::array<double, 3>> insert;       // [radius, z start, z end]
    std::optional<ThrustRingLayout> thrust;
    std::optional<CarriedNozzle> carried;
    std::optional<std::array<double, 3>> seal_zone;  // [z start, z end, diameter]
    std::optional<RetainerLayout> retainer;
    std::optional<GraphiteLayout> graphite;
    bool operator==(const ClosureGeometry&) const = default;
};
template <class Io>
void members(Io& io, ClosureGeometry& g) {
    io.req("face", g.face);
    io.req("length", g.length);
    io.req("plug_d", g.plug_d);
    io.req("rows", g.rows);
    io.req("groove", g.groove);
    io.req("thread", g.thread);
    io.req("seals", g.seals);
    io.req("plate", g.plate);
    io.req("nozzle_bore", g.nozzle_bore);
    io.req("lip_hole", g.lip_hole);
    io.req("nozzle_seal", g.nozzle_seal);
    io.req("spigot", g.spigot);
    io.req("washer", g.washer);
    io.req("contour", g.contour);
    io.req("insert", g.insert);
    io.req("thrust", g.thrust);
    io.req("carried", g.carried);
    io.req("seal_zone", g.seal_zone);
    io.req("retainer", g.retainer);
    io.req("graphite", g.graphite);
}

// The screw or dowel-pin pattern of an end.
struct ScrewLayout {
    static constexpr std::string_view json_name = "ScrewLayout";
    ScrewSize size;
    std::uint32_t count = 0;  // fasteners in the end
    std::uint32_t rows = 0;
    std::uint32_t per_row = 0;
    ScrewHead head = ScrewHead::button;
    double engagement = 0;  // radial thread engagement in the closure
    double length = 0;
    bool length_stock = false;  // the length is a stock length of the size
    double edge = 0;            // z of the first row
    double hole_d = 0;          // clearance hole in the tube
    std::string material_key;
    bool fallback = false;
    bool operator==(const ScrewLayout&) const = default;
};
template <class Io>
void members(Io& io, ScrewLayout& s) {
    io.req("size", s.size);
    io.req("count", s.count);
    io.req("rows", s.rows);
    io.req("per_row", s.per_row);
    io.req("head", s.head);
    io.req("engagement", s.engagement);
    io.req("length", s.length);
    io.req("length_stock", s.length_stock);
    io.req("edge", s.edge);
    io.req("hole_d", s.hole_d);
    io.req("material_key", s.material_key);
    io.req("fallback", s.fallback);
}

// The thread of a closure threaded directly into the tube.
struct ThreadLayout {
    static constexpr std::string_view json_name = "ThreadLayout";
    double pitch = 0;
    double major_d = 0;
    double minor_d = 0;
    double engagement = 0;
    std::string callout_internal;
    std::string callout_external;
    bool operator==(const ThreadLayout&) const = default;
};
template <class Io>
void members(Io& io, ThreadLayout& t) {
    io.req("pitch", t.pitch);
    io.req("major_d", t.major_d);
    io.req("minor_d", t.minor_d);
    io.req("engagement", t.engagement);
    io.req("callout_internal", t.callout_internal);
    io.req("callout_external", t.callout_external);
}

// The worked-out layout of one closure end.
struct ClosureLayout {
    static constexpr std::string_view json_name = "ClosureLayout";
    CaseEnd end = CaseEnd::forward;
    ClosureGeometry layout;
    GlandCheck gland;                       // the closure seal at the seal bore
    std::optional<GlandCheck> nozzle_gland;  // the nozzle seal in the aft closure
    std::optional<ScrewLayout> screws;       // retention by screws or pins only
    std::optional<RetainingRing> ring;       // snap-ring retention only
    std::optional<ThreadLayout> thread;      // closure threaded into the tube only
    bool operator==(const ClosureLayout&) const = default;
};
template <class Io>
void members(Io& io, ClosureLayout& c) {
    io.req("end", c.end);
    io.req("layout", c.layout);
    io.req("gland", c.gland);
    io.req("nozzle_gland", c.nozzle_gland);
    io.req("screws", c.screws);
    io.req("ring", c.ring);
    io.req("thread", c.thread);
}

// The record kit's readers and writers of these records are made once, in engine/closure_layout.cpp.
extern template struct OutOfLine<ClosureLayout>;
extern template struct json::RecordCodec<ThrustRingLayout>;
extern template struct json::RecordCodec<CarriedNozzle>;
extern template struct json::RecordCodec<RetainerLayout>;
extern template struct json::RecordCodec<GraphiteLayout>;
extern template struct json::RecordCodec<ClosureGeometry>;
extern template struct json::RecordCodec<ScrewLayout>;
extern template struct json::RecordCodec<ThreadLayout>;
extern template struct json::RecordCodec<ClosureLayout>;

}  // namespace vessora
