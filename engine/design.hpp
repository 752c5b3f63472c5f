// The case design: the record the page keeps, every command takes and the
// design file stores, with all its sub-records. Each record states its
// members once (`members`), which drives every reader and writer of the
// record kit (engine/record.hpp):
//
//     json::read<CaseDesign>(value)        from the value tree (design file, arguments)
//     json::read_text<CaseDesign>(text)    straight from text
//     json::to_value(design)               sorted tree, for the design file
//     json::to_compact(design)             compact text in declaration order, for answers
//
// SI units throughout, except where a member says otherwise (angles in
// degrees, tg_c in degrees Celsius, exposure_h in hours, molar_mass in
// kg/kmol, the retention's factors in fastener diameters). The readers check
// JSON kinds only; whether values make sense is the analysis's business.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/epdm.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"

namespace vessora {

// Writer option: leave a member out only when it holds no value (an empty
// text that is present is still written, so it reads back as present).
inline constexpr auto omit_if_absent = [](const auto& x) { return !x.has_value(); };

// ---------------------------------------------------------------- enumerations

enum class ScrewMaterial { alloy_steel, stainless18_8 };
constexpr std::array<std::string_view, 2> json_names(ScrewMaterial) { return {"alloy_steel", "stainless18_8"}; }

// The fastener system: inch (UNC/UNF) or metric screws and threads.
enum class Hardware { imperial, metric };
constexpr std::array<std::string_view, 2> json_names(Hardware) { return {"imperial", "metric"}; }

enum class ScrewHead { button, socket_cap, flat_countersunk, dowel_pin };
constexpr std::array<std::string_view, 4> json_names(ScrewHead) {
    return {"button", "socket_cap", "flat_countersunk", "dowel_pin"};
}

// Which part of the fastener lies in the joint's shear plane.
enum class ShearPlane { threads, shank };
constexpr std::array<std::string_view, 2> json_names(ShearPlane) { return {"threads", "shank"}; }

// The pressure the proof factor multiplies: the case's rated MEOP or the motor's.
enum class ProofBasis { rated, motor };
constexpr std::array<std::string_view, 2> json_names(ProofBasis) { return {"rated", "motor"}; }

// ---------------------------------------------------------------- tube

// How the tube stock is bought: filled from a catalog stock row that gives
// its tolerances.
struct TubeSupply {
    static constexpr std::string_view json_name = "TubeSupply";
    std::string stock;
    double stock_od = 0;
    double stock_wall = 0;
    std::string process;
    std::string spec;
    double od_tol = 0;
    double wall_tol = 0;
    double eccentricity = 0;      // fraction of stock_wall
    double eccentricity_min = 0;  // m
    std::string supplier;
    std::string part_number;
    std::string url;
    std::string price;
    std::string checked;  // YYYY-MM-DD
    bool special_order = false;
    bool operator==(const TubeSupply&) const = default;
};
template <class Io>
void members(Io& io, TubeSupply& s) {
    io.opt("stock", s.stock, {});
    io.req("stock_od", s.stock_od);
    io.req("stock_wall", s.stock_wall);
    io.req("process", s.process);
    io.opt("spec", s.spec, {});
    io.req("od_tol", s.od_tol);
    io.req("wall_tol", s.wall_tol);
    io.opt("eccentricity", s.eccentricity, 0.0);
    io.opt("eccentricity_min", s.eccentricity_min, 0.0);
    io.opt("supplier", s.supplier, {});
    io.opt("part_number", s.part_number, {});
    io.opt("url", s.url, {});
    io.opt("price", s.price, {});
    io.opt("checked", s.checked, {});
    io.opt("special_order", s.special_order, false);
}

// The laminate of a filament-wound tube. angle_deg is in degrees and tg_c in
// degrees Celsius; neither is ever converted.
struct Winding {
    static constexpr std::string_view json_name = "Winding";
    double angle_deg = 0;
    std::uint32_t helical_layers = 0;
    double helical_layer_t = 0;
    std::uint32_t hoop_layers = 0;
    double hoop_layer_t = 0;
    double tg_c = 0;
    std::string resin;
    bool sealed = false;
    bool auto_ = false;  // "auto": the analysis picks the layer counts
    bool operator==(const Winding&) const = default;
};
template <class Io>
void members(Io& io, Winding& w) {
    io.req("angle_deg", w.angle_deg);
    io.req("helical_layers", w.helical_layers);
    io.req("helical_layer_t", w.helical_layer_t);
    io.req("hoop_layers", w.hoop_layers);
    io.req("hoop_layer_t", w.hoop_layer_t);
    io.req("tg_c", w.tg_c);
    io.opt("resin", w.resin, {});
    io.opt("sealed", w.sealed, false);
    io.opt("auto", w.auto_, false);
}

struct Tube {
    static constexpr std::string_view json_name = "Tube";
    double od = 0;
    double wall = 0;
    double length = 0;
    std::string material;
    std::optional<std::string> stock;  // catalog tube-stock id; none for a custom size
    std::optional<Winding> winding;    // present exactly for a wound tube
    std::optional<TubeSupply> supply;
    bool bore_seal_zones = false;
    bool operator==(const Tube&) const = default;
};
template <class Io>
void members(Io& io, Tube& t) {
    io.req("od", t.od);
    io.req("wall", t.wall);
    io.req("length", t.length);
    io.req("material", t.material);
    io.opt("stock", t.stock, std::nullopt);
    io.opt("winding", t.winding, std::nullopt);
    io.opt("supply", t.supply, std::nullopt);
    io.opt("bore_seal_zones", t.bore_seal_zones, false, json::omit_if_false);
}

// ---------------------------------------------------------------- liner and insulation

struct Liner {
    static constexpr std::string_view json_name = "Liner";
    std::string material;
    double thickness = 0;
    double clearance = 0;  // diametral slip clearance; ignored for a bonded EPDM liner
    bool auto_ = false;    // "auto": the analysis sizes the thickness
    std::optional<std::string> catalog;
    std::optional<OutOfLine<EpdmLiner>> epdm;
    bool operator==(const Liner&) const = default;
};
template <class Io>
void members(Io& io, Liner& l) {
    io.req("material", l.material);
    io.req("thickness", l.thickness);
    io.opt("clearance", l.clearance, 0.0);
    io.opt("auto", l.auto_, false);
    io.opt("catalog", l.catalog, std::nullopt);
    io.opt("epdm", l.epdm, std::nullopt, omit_if_absent);
}

// The insulator disc on a closure's gas face.
// A liner key naming an EPDM case-bonded liner: "epdm", or any key beginning
// "epdm-liner" (byte for byte).
inline bool is_epdm_liner_key(std::string_view key) { return key == "epdm" || key.starts_with("epdm-liner"); }

struct Insulation {
    static constexpr std::string_view json_name = "Insulation";
    std::string material;
    double thickness = 0;
    bool operator==(const Insulation&) const = default;
};
template <class Io>
void members(Io& io, Insulation& i) {
    io.req("material", i.material);
    io.req("thickness", i.thickness);
}

// ---------------------------------------------------------------- retention

struct Screws {
    static constexpr std::string_view json_name = "Screws";
    bool auto_ = true;
    std::string size;  // catalog screw size key, or a standard pin label for dowel pins
    std::uint32_t count = 0;
    std::uint32_t rows = 0;
    double edge_factor = 0;  // fastener diameters, as are the two factors below
    double row_pitch_factor = 3.0;
    ScrewHead head = ScrewHead::button;
    ShearPlane shear_plane = ShearPlane::threads;
    double engagement_factor = 1.5;
    bool operator==(const Screws&) const = default;
};
template <class Io>
void members(Io& io, Screws& s) {
    io.opt("auto", s.auto_, true);
    io.req("size", s.size);
    io.req("count", s.count);
    io.req("rows", s.rows);
    io.req("edge_factor", s.edge_factor);
    io.opt("row_pitch_factor", s.row_pitch_factor, 3.0);
    io.opt("head", s.head, ScrewHead::button);
    io.opt("shear_plane", s.shear_plane, ShearPlane::threads);
    io.opt("engagement_factor", s.engagement_factor, 1.5);
}

struct SnapRing {
    static constexpr std::string_view json_name = "SnapRing";
    bool auto_ = true;
    std::string ring;  // catalog retaining-ring id; empty when none is chosen
    double edge = 0;
    std::optional<std::array<double, 2>> groove;  // diameter, width; none: the standard groove
    std::optional<double> washer;
    std::optional<std::string> washer_material;  // none: 304 stainless
    bool operator==(const SnapRing&) const = default;
};
template <class Io>
void members(Io& io, SnapRing& s) {
    io.opt("auto", s.auto_, true);
    io.req("ring", s.ring);
    io.req("edge", s.edge);
    io.opt("groove", s.groove, std::nullopt);
    io.opt("washer", s.washer, std::nullopt);
    io.opt("washer_material", s.washer_material, std::nullopt);
}

struct Thread {
    static constexpr std::string_view json_name = "Thread";
    bool auto_ = true;
    double pitch = 0;
    double engagement = 0;
    bool separate = false;  // false: the one-piece threaded closure of older files
    std::optional<double> major;
    std::optional<double> flange;
    bool straight_knurl = false;
    bool operator==(const Thread&) const = default;
};
template <class Io>
void members(Io& io, Thread& t) {
    io.opt("auto", t.auto_, true);
    io.req("pitch", t.pitch);
    io.req("engagement", t.engagement);
    io.opt("separate", t.separate, false);
    io.opt("major", t.major, std::nullopt);
    io.opt("flange", t.flange, std::nullopt);
    io.opt("straight_knurl", t.straight_knurl, false);
}

struct Bonded {
    static constexpr std::string_view json_name = "Bonded";
    bool auto_ = true;
    std::string adhesive;
    double length = 0;
    double bondline = 0;
    bool operator==(const Bonded&) const = default;
};
template <class Io>
void members(Io& io, Bonded& b) {
    io.opt("auto", b.auto_, true);
    io.req("adhesive", b.adhesive);
    io.req("length", b.length);
    io.req("bondline", b.bondline);
}

// How a closure is held in the tube; tagged by "style" in its JSON form.
using Retention = std::variant<Screws, SnapRing, Thread, Bonded>;

}  // namespace vessora

template <>
struct vessora::json::TaggedUnion<vessora::Retention> {
    static constexpr std::string_view tag = "style";
    static constexpr std::string_view name = "Retention";
    static constexpr std::array<std::string_view, 4> names = {"screws", "snap_ring", "thread", "bonded"};
};

namespace vessora {

// ---------------------------------------------------------------- closure

// The O-rings between a closure and the tube bore.
struct Seal {
    static constexpr std::string_view json_name = "Seal";
    std::uint32_t count = 0;
    std::string compound;
    std::optional<std::string> dash;  // AS568 dash number; none: chosen for the bore
    std::uint32_t durometer = 70;     // Shore A
    bool operator==(const Seal&) const = default;
};
template <class Io>
void members(Io& io, Seal& s) {
    io.req("count", s.count);
    io.req("compound", s.compound);
    io.opt("dash", s.dash, std::nullopt);
    io.opt("durometer", s.durometer, 70u);
}

// A well in a closure's gas face for a smoke or delay grain.
struct Well {
    static constexpr std::string_view json_name = "Well";
    double d = 0;
    double depth = 0;
    std::optional<double> port;  // ejection port diameter; none: a blind well
    bool operator==(const Well&) const = default;
};
template <class Io>
void members(Io& io, Well& w) {
    io.req("d", w.d);
    io.req("depth", w.depth);
    io.opt("port", w.port, std::nullopt);
}

// A flange outside the tube's forward end that bears on the motor mount.
struct ThrustRing {
    static constexpr std::string_view json_name = "ThrustRing";
    bool auto_ = true;  // "auto": sized from the peak thrust
    double thickness = 0;
    double lip = 0;
    bool operator==(const ThrustRing&) const = default;
};
template <class Io>
void members(Io& io, ThrustRing& t) {
    io.opt("auto", t.auto_, true);
    io.opt("thickness", t.thickness, 0.0);
    io.opt("lip", t.lip, 0.0);
}

// One end of the case. A plate, length or overlap left none is chosen by the
// closure layout when the design is analysed.
struct Closure {
    static constexpr std::string_view json_name = "Closure";
    std::string material;
    Retention retention;
    Seal seal;
    std::optional<double> plate;
    double fit_clearance = 0;
    std::optional<Insulation> insulation;
    std::optional<double> length;
    std::optional<double> overlap;
    std::optional<ThrustRing> thrust_ring;
    std::optional<Well> well;
    bool operator==(const Closure&) const = default;
};
template <class Io>
void members(Io& io, Closure& c) {
    io.req("material", c.material);
    io.req("retention", c.retention);
    io.req("seal", c.seal);
    io.opt("plate", c.plate, std::nullopt);
    io.req("fit_clearance", c.fit_clearance);
    io.opt("insulation", c.insulation, std::nullopt);
    io.opt("length", c.length, std::nullopt);
    io.opt("overlap", c.overlap, std::nullopt);
    io.opt("thrust_ring", c.thrust_ring, std::nullopt);
    io.opt("well", c.well, std::nullopt);
}

// ---------------------------------------------------------------- nozzle

struct ThroatInsert {
    static constexpr std::string_view json_name = "ThroatInsert";
    std::string material;
    double outer_d = 0;
    double length = 0;
    std::optional<double> start;  // aft end forward of the exit plane; none: placed by the layout
    bool operator==(const ThroatInsert&) const = default;
};
template <class Io>
void members(Io& io, ThroatInsert& t) {
    io.req("material", t.material);
    io.req("outer_d", t.outer_d);
    io.req("length", t.length);
    io.opt("start", t.start, std::nullopt);
}

// Settings of the fit rules round graphite parts; none: chosen by the rules.
struct GraphiteFit {
    static constexpr std::string_view json_name = "GraphiteFit";
    double oring_min_edge_factor = 1.0;  // groove widths
    std::optional<double> graphite_internal_fillet_radius;
    std::optional<double> carrier_fillet_clearance;
    std::optional<double> carrier_relief_radius;
    bool operator==(const GraphiteFit&) const = default;
};
template <class Io>
void members(Io& io, GraphiteFit& g) {
    io.opt("oring_min_edge_factor", g.oring_min_edge_factor, 1.0);
    io.opt("graphite_internal_fillet_radius", g.graphite_internal_fillet_radius, std::nullopt);
    io.opt("carrier_fillet_clearance", g.carrier_fillet_clearance, std::nullopt);
    io.opt("carrier_relief_radius", g.carrier_relief_radius, std::nullopt);
}

// The nozzle: integral (the aft closure itself) or carried in the aft
// closure. The half-angles are in degrees.
struct Nozzle {
    static constexpr std::string_view json_name = "Nozzle";
    bool integral = false;
    double conv_half_angle = 45;
    double div_half_angle = 15;
    double throat_land = 0;
    std::optional<ThroatInsert> insert;
    std::optional<std::string> catalog;
    double throat_d = 0;
    double exit_d = 0;
    double outer_d = 0;
    double length = 0;
    std::string material;
    bool seal = true;
    std::optional<double> shoulder;  // from the exit face; none: the exit face bears (flush)
    GraphiteFit graphite;
    bool operator==(const Nozzle&) const = default;
};
template <class Io>
void members(Io& io, Nozzle& n) {
    io.opt("integral", n.integral, false);
    io.opt("conv_half_angle", n.conv_half_angle, 45.0);
    io.opt("div_half_angle", n.div_half_angle, 15.0);
    io.opt("throat_land", n.throat_land, 0.0);
    io.opt("insert", n.insert, std::nullopt);
    io.opt("catalog", n.catalog, std::nullopt);
    io.req("throat_d", n.throat_d);
    io.req("exit_d", n.exit_d);
    io.req("outer_d", n.outer_d);
    io.req("length", n.length);
    io.req("material", n.material);
    io.opt("seal", n.seal, true);
    io.opt("shoulder", n.shoulder, std::nullopt);
    io.opt("graphite", n.graphite, GraphiteFit{});
}

// ---------------------------------------------------------------- factors and loads

struct Factors {
    static constexpr std::string_view json_name = "Factors";
    double df_ultimate = 0;
    double df_yield = 0;
    double proof_factor = 0;
    ProofBasis proof_basis = ProofBasis::rated;
    std::optional<double> wall_temp_limit;  // K; none: the tube material's own limit
    double exposure_h = 0;                  // hours
    bool operator==(const Factors&) const = default;
};
template <class Io>
void members(Io& io, Factors& f) {
    io.req("df_ultimate", f.df_ultimate);
    io.req("df_yield", f.df_yield);
    io.req("proof_factor", f.proof_factor);
    io.opt("proof_basis", f.proof_basis, ProofBasis::rated);
    io.opt("wall_temp_limit", f.wall_temp_limit, std::nullopt);
    io.req("exposure_h", f.exposure_h);
}

// The loads typed into the design; pressures in Pa gauge.
struct Loads {
    static constexpr std::string_view json_name = "Loads";
    double meop = 0;
    double burn_time = 0;
    double liner_exposure = 0;
    double gas_t = 0;
    double gamma = 0;
    double molar_mass = 0;  // kg/kmol
    double mass_flux = 0;
    double condensed_fraction = 0;
    double ambient_t = 0;
    std::optional<double> rate_to;
    std::string rate_to_basis;
    std::optional<double> peak_thrust;
    std::optional<double> thrust_pressure;
    std::string thrust_basis;
    bool operator==(const Loads&) const = default;
};
template <class Io>
void members(Io& io, Loads& l) {
    io.req("meop", l.meop);
    io.req("burn_time", l.burn_time);
    io.req("liner_exposure", l.liner_exposure);
    io.req("gas_t", l.gas_t);
    io.req("gamma", l.gamma);
    io.req("molar_mass", l.molar_mass);
    io.req("mass_flux", l.mass_flux);
    io.opt("condensed_fraction", l.condensed_fraction, 0.0);
    io.req("ambient_t", l.ambient_t);
    io.opt("rate_to", l.rate_to, std::nullopt);
    io.opt("rate_to_basis", l.rate_to_basis, {});
    io.opt("peak_thrust", l.peak_thrust, std::nullopt);
    io.opt("thrust_pressure", l.thrust_pressure, std::nullopt);
    io.opt("thrust_basis", l.thrust_basis, {});
}

// ---------------------------------------------------------------- motor link and proofs

// The link to a Granulon motor whose loads the case is analysed with.
struct MotorLink {
    static constexpr std::string_view json_name = "MotorLink";
    std::string id;
    std::uint32_t revision = 0;
    std::string name;
    std::optional<std::string> erosive;
    std::optional<std::string> loads_utc;
    bool operator==(const MotorLink&) const = default;
};
template <class Io>
void members(Io& io, MotorLink& m) {
    io.req("id", m.id);
    io.req("revision", m.revision);
    io.opt("name", m.name, {});
    io.opt("erosive", m.erosive, std::nullopt, omit_if_absent);
    io.opt("loads_utc", m.loads_utc, std::nullopt, omit_if_absent);
}

// One hydrostatic proof test of the case as built.
struct ProofRecord {
    static constexpr std::string_view json_name = "ProofRecord";
    std::uint32_t revision = 0;
    std::string date;
    double pressure = 0;  // Pa gauge
    double hold_s = 0;
    bool passed = false;
    std::string notes;
    bool operator==(const ProofRecord&) const = default;
};
template <class Io>
void members(Io& io, ProofRecord& p) {
    io.req("revision", p.revision);
    io.req("date", p.date);
    io.req("pressure", p.pressure);
    io.req("hold_s", p.hold_s);
    io.req("passed", p.passed);
    io.opt("notes", p.notes, {});
}

// ---------------------------------------------------------------- reference case and corners

// The commercial case of an outside maker that the design reproduces.
struct MakerCase {
    static constexpr std::string_view json_name = "MakerCase";
    std::string maker;
    std::string case_;
    double grain_od = 0;
    double propellant_length = 0;
    bool rated = false;
    std::string basis;
    bool operator==(const MakerCase&) const = default;
};
template <class Io>
void members(Io& io, MakerCase& m) {
    io.req("maker", m.maker);
    io.req("case", m.case_);
    io.req("grain_od", m.grain_od);
    io.req("propellant_length", m.propellant_length);
    io.req("rated", m.rated);
    io.req("basis", m.basis);
}

// Corner radii of the machined parts; none: the standard radius.
struct Corners {
    static constexpr std::string_view json_name = "Corners";
    std::optional<double> groove;  // ring-groove roots; standard 0.005 in
    std::optional<double> inside;  // closures' inside corners; standard 0.010 in
    bool operator==(const Corners&) const = default;
};
template <class Io>
void members(Io& io, Corners& c) {
    io.opt("groove", c.groove, std::nullopt);
    io.opt("inside", c.inside, std::nullopt);
}

// ---------------------------------------------------------------- grain column

struct CoreDims {
    static constexpr std::string_view json_name = "CoreDims";
    double core_d = 0;
    double tip_d = 0;
    double width = 0;
    double offset = 0;
    bool operator==(const CoreDims&) const = default;
};
template <class Io>
void members(Io& io, CoreDims& d) {
    io.opt("core_d", d.core_d, 0.0);
    io.opt("tip_d", d.tip_d, 0.0);
    io.opt("width", d.width, 0.0);
    io.opt("offset", d.offset, 0.0);
}

// One section of a grain's core. `kind` is free text: the views know
// "round", "solid", "star", "finocyl", "moon", "d_grain" and "c_slot".
struct CoreSection {
    static constexpr std::string_view json_name = "CoreSection";
    double length = 0;
    std::string kind;
    std::uint32_t count = 0;
    CoreDims start;
    std::optional<CoreDims> end;  // none: the same as start
    bool operator==(const CoreSection&) const = default;
};
template <class Io>
void members(Io& io, CoreSection& s) {
    io.opt("length", s.length, 0.0);
    io.opt("kind", s.kind, {});
    io.opt("count", s.count, 0u);
    io.opt("start", s.start, CoreDims{});
    io.opt("end", s.end, std::nullopt);
}

struct GrainShape {
    static constexpr std::string_view json_name = "GrainShape";
    double od = 0;
    double length = 0;
    std::vector<CoreSection> sections;  // from the grain's forward end
    bool operator==(const GrainShape&) const = default;
};
template <class Io>
void members(Io& io, GrainShape& g) {
    io.req("od", g.od);
    io.req("length", g.length);
    io.opt("sections", g.sections, {});
}

// ---------------------------------------------------------------- the design

struct CaseDesign {
    static constexpr std::string_view json_name = "CaseDesign";
    std::string name;
    std::string notes;
    std::optional<std::string> id;  // case library id; none until first saved
    std::optional<std::uint32_t> revision;
    std::optional<std::string> content_sha256;
    OutOfLine<Tube> tube;
    OutOfLine<Liner> liner;
    OutOfLine<Closure> forward;
    OutOfLine<Closure> aft;
    OutOfLine<Nozzle> nozzle;
    Factors factors;
    OutOfLine<Loads> loads;
    ScrewMaterial screw_material = ScrewMaterial::alloy_steel;
    Hardware hardware = Hardware::imperial;
    std::vector<ProofRecord> proofs;  // in the order recorded
    std::optional<MotorLink> motor;
    std::vector<GrainShape> grains;  // the linked motor's grain column
    std::optional<MakerCase> reference;
    Corners corners;
    bool operator==(const CaseDesign&) const = default;
};
template <class Io>
void members(Io& io, CaseDesign& d) {
    io.req("name", d.name);
    io.opt("notes", d.notes, {});
    io.opt("id", d.id, std::nullopt);
    io.opt("revision", d.revision, std::nullopt);
    io.opt("content_sha256", d.content_sha256, std::nullopt);
    io.req("tube", d.tube);
    io.req("liner", d.liner);
    io.req("forward", d.forward);
    io.req("aft", d.aft);
    io.req("nozzle", d.nozzle);
    io.req("factors", d.factors);
    io.req("loads", d.loads);
    io.req("screw_material", d.screw_material);
    io.opt("hardware", d.hardware, Hardware::imperial);
    io.opt("proofs", d.proofs, {});
    io.opt("motor", d.motor, std::nullopt);
    io.opt("grains", d.grains, {});
    io.opt("reference", d.reference, std::nullopt);
    io.opt("corners", d.corners, Corners{});
}

// The design file's "case" member (null when the file lacks it) read as a
// design, or the reader's message; and the design in that member's form.
std::expected<CaseDesign, std::string> deserialize_case_design_file(const json::Value& v);
json::Value design_file_value(const CaseDesign& d);

// The record kit's readers and writers of these records are made once, in engine/design.cpp.
extern template struct OutOfLine<Tube>;
extern template struct OutOfLine<Liner>;
extern template struct OutOfLine<Closure>;
extern template struct OutOfLine<Nozzle>;
extern template struct OutOfLine<Loads>;
extern template struct OutOfLine<CaseDesign>;
extern template struct json::UnionCodec<Retention>;
extern template struct json::RecordCodec<TubeSupply>;
extern template struct json::RecordCodec<Winding>;
extern template struct json::RecordCodec<Tube>;
extern template struct json::RecordCodec<Liner>;
extern template struct json::RecordCodec<Insulation>;
extern template struct json::RecordCodec<Screws>;
extern template struct json::RecordCodec<SnapRing>;
extern template struct json::RecordCodec<Thread>;
extern template struct json::RecordCodec<Bonded>;
extern template struct json::RecordCodec<Seal>;
extern template struct json::RecordCodec<Well>;
extern template struct json::RecordCodec<ThrustRing>;
extern template struct json::RecordCodec<Closure>;
extern template struct json::RecordCodec<ThroatInsert>;
extern template struct json::RecordCodec<GraphiteFit>;
extern template struct json::RecordCodec<Nozzle>;
extern template struct json::RecordCodec<Factors>;
extern template struct json::RecordCodec<Loads>;
extern template struct json::RecordCodec<MotorLink>;
extern template struct json::RecordCodec<ProofRecord>;
extern template struct json::RecordCodec<MakerCase>;
extern template struct json::RecordCodec<Corners>;
extern template struct json::RecordCodec<CoreDims>;
extern template struct json::RecordCodec<CoreSection>;
extern template struct json::RecordCodec<GrainShape>;
extern template struct json::RecordCodec<CaseDesign>;

}  // namespace vessora
