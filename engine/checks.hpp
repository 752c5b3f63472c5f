// The checks of a case: the check table of the tube wall and of each end's
// joints and parts at one pressure, and what every check shares to build it
// (the row builders, the strengths behind a row and their notes, the wound
// wall's lamina and plies). Everything here is pure and in SI units; texts
// show US customary units whatever the page shows.
//
// The rows come in a fixed order, and later steps (the rating, the failure
// table, the sizing, the fix search) find them by id: a check keeps the same
// id in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/checks/row.hpp"
#include "engine/closure_layout.hpp"
#include "engine/design.hpp"
#include "engine/materials.hpp"
#include "engine/record.hpp"

namespace vessora {

// ---------------------------------------------------------------- strengths behind a row

// Adds the strength `what` ("Ftu", "0.577 × Fty", ...) of `value` Pa that the
// row's allowable used, with where it comes from, and merges its unverified
// notes into the row's (each note once).
CheckRow& add_strength_source(CheckRow& row, const Material& material, const Allowables& allowables,
                              std::string_view what, double value);

// Why a strength of the material is unverified: the material's own notes,
// the reasons given for its values (for the symbol `what` only when one is
// named), an estimated derating at this temperature, a temperature past the
// end of the derating table.
std::vector<std::string> strength_notes(const Material& material, const Allowables& allowables,
                                        std::optional<std::string_view> what);

// A material with its allowables at the temperature a check took it.
using MaterialAt = std::pair<const Material&, const Allowables&>;

// Adds to every row from `first` on the notes of each material in turn, each
// note once per row.
void mark_unverified_rows(std::vector<CheckRow>& rows, std::size_t first, std::initializer_list<MaterialAt> sources);

// ---------------------------------------------------------------- wound wall

// The lamina of a filament-wound tube at one temperature: the library's ply
// values with the fibre, modulus and matrix factors of the temperature
// applied (the matrix gives out towards the resin's glass transition).
struct TubeLamina {
    double e1 = 0;  // Pa
    double e2 = 0;
    double g12 = 0;
    double nu12 = 0;
    double xt = 0;
    double xc = 0;
    double yt = 0;
    double yc = 0;
    double s12 = 0;
    double knockdown = 0;
    double pin_bearing = 0;
    std::string pin_bearing_basis;
    Winding winding;
    double mean_radius = 0;  // of the wound wall, m
    bool operator==(const TubeLamina&) const = default;
};

// None when the tube is not wound or its material has no lamina data.
std::optional<TubeLamina> lamina_at_temperature(const CaseDesign& design, double temperature_k);

// The same lamina with the library's ply values as they stand, not derated.
std::optional<TubeLamina> library_lamina(const CaseDesign& design);

// One ply of the winding: its angle from the tube axis (rad) and thickness (m).
struct Ply {
    double angle = 0;
    double thickness = 0;
    bool operator==(const Ply&) const = default;
};

// Each helical layer as a +θ and a −θ ply of half its thickness, then the hoop layers.
std::vector<Ply> winding_plies(const Winding& winding);

// Membrane strains of the wound wall's mid-surface (axial, hoop, shear).
struct WallStrains {
    double axial = 0;
    double hoop = 0;
    double shear = 0;
    bool operator==(const WallStrains&) const = default;
};

// Classical lamination theory under closed-end pressure at `radius`: axial
// running load p·r/2, hoop p·r.
WallStrains wound_wall_strains(const TubeLamina& lamina, const Winding& winding, double pressure, double radius);

// The axial entry of the inverse of the wall's in-plane stiffness matrix
// (m/N): the axial strain per unit axial running load.
double laminate_axial_compliance(const TubeLamina& lamina, const Winding& winding);

// The pressure at which the first ply fails by Tsai-Wu (no knockdown), the
// mode that dominates in that ply ("fibre", "transverse matrix", "in-plane
// shear") and which plies they are ("hoop", "helical"). No ply that can
// fail: an infinite pressure and empty texts.
struct FirstPlyFailure {
    std::string mode;
    std::string plies;
    double pressure = 0;
    bool operator==(const FirstPlyFailure&) const = default;
};

FirstPlyFailure first_ply_failure(const TubeLamina& lamina, const Winding& winding, double radius);

// ---------------------------------------------------------------- check context

// The temperatures (K) at which the checks take the parts: the tube wall at
// its hottest, each closure, where known the tube at each end's holes or
// groove, and where worked out a bonded end's bond at its hottest through
// the burn and the soak after it.
struct PartTemps {
    static constexpr std::string_view json_name = "PartTemps";
    double tube = 0;
    double forward = 0;
    double aft = 0;
    std::optional<double> tube_fwd;
    std::optional<double> tube_aft;
    std::optional<double> bond_fwd = std::nullopt;
    std::optional<double> bond_aft = std::nullopt;
    bool operator==(const PartTemps&) const = default;
};
template <class Io>
void members(Io& io, PartTemps& t) {
    io.req("tube", t.tube);
    io.req("forward", t.forward);
    io.req("aft", t.aft);
    io.opt("tube_fwd", t.tube_fwd, std::nullopt, json::omit_if_none);
    io.opt("tube_aft", t.tube_aft, std::nullopt, json::omit_if_none);
    io.opt("bond_fwd", t.bond_fwd, std::nullopt, json::omit_if_none);
    io.opt("bond_aft", t.bond_aft, std::nullopt, json::omit_if_none);
}

// How much of each row a check run writes: everything, or for a run that
// only decides (a sizing trial, the failure ramp, a quick rating) the id,
// part, name, numbers and verdict, without basis, formula, inputs,
// strengths or notes.
enum class RowTexts { full, none };

// The materials of a design's checks: the tube's as the checks use it
// (resolve_tube_material) and each closure's from the library.
struct CheckMaterials {
    Material tube;
    const Material* forward = nullptr;
    const Material* aft = nullptr;
};

// Fails with the sentence of the first that cannot be resolved: the tube's,
// then "{key} is not in the materials catalog." for a closure's.
std::expected<CheckMaterials, std::string> check_materials(const CaseDesign& design);

// Thrust per unit chamber pressure (N/Pa, an effective area in m²) and one
// line saying where it comes from.
struct ThrustPerPressure {
    double value = 0;
    std::string basis;
    bool operator==(const ThrustPerPressure&) const = default;
};

// What the tube check works out once and hands to each end's joint checks:
// the materials and their allowables at the parts' temperatures.
struct CheckContext {
    const CaseDesign& design;
    const Material& tube_material;  // with the strengths of the product form the tube is bought in
    const Material& forward_material;
    const Material& aft_material;
    Allowables tube_wall;     // the tube at its hottest
    Allowables tube_forward;  // the tube at the forward end
    Allowables tube_aft;
    Allowables tube_hotter;  // the tube at the hotter of its ends
    Allowables forward_closure;
    Allowables aft_closure;
    PartTemps temps;
    double df_ultimate = 0;
    double df_yield = 0;
    RowTexts texts = RowTexts::full;
    // The design's, at every pressure a context's runs ask for.
    ThrustPerPressure thrust;
    bool full() const { return texts == RowTexts::full; }
};

// The context of a check run of `design` with its materials at `temps`.
CheckContext check_context(const CaseDesign& design, const CheckMaterials& materials, const PartTemps& temps,
                           double df_ultimate, double df_yield, RowTexts texts = RowTexts::full);

// ---------------------------------------------------------------- the families of an end

// Which families of an end's joint checks run, as check_joints runs them:
// how the closure is held in the tube, its washer, and what the pressure
// bears on. Both the rows and the parts that `end_parts` lists follow it.
struct EndFamilies {
    bool screws = false;     // radial screws or dowel pins
    bool bond = false;       // an adhesive bond
    bool snap_ring = false;
    bool thread = false;     // the closure threaded into the tube
    const Material* retainer = nullptr;  // a separate retainer or cap, of its library material
    bool washer = false;     // the washer behind a snap ring
    bool one_piece = false;  // the aft end of a one-piece nozzle, where none of the four below run
    bool insert = false;     // that nozzle's throat insert
    bool carrier = false;    // a carrier seating a separate nozzle, behind its plate
    bool well = false;       // the forward smoke/delay well
    bool thrust = false;     // the forward thrust take-out
    bool operator==(const EndFamilies&) const = default;
};

EndFamilies end_families(const CaseDesign& design, const ClosureLayout& layout);

// ---------------------------------------------------------------- the parts of an end at temperature

// A part of one end whose strength the check rows read: its library
// material and the temperature (K) they take it at.
struct EndPart {
    std::string_view key;   // "closure", "screws", "pins", "adhesive", "washer", "retainer", "nozzle", "insert"
    std::string_view name;  // for the user: "closure", "screws", "nozzle retainer", …
    const Material* material = nullptr;
    double temperature = 0;
    std::string_view taken_at;  // where its rows take it, for the user: "the closure's temperature", …
    bool operator==(const EndPart&) const = default;
};

// The parts of an end, each at the temperature its rows read it at from
// `temps`, as check_joints runs them: the closure, its screws or pins, a
// bond's adhesive, the washer behind a snap ring, a threaded retainer or
// cap, the nozzle a carrier seats or a one-piece nozzle's throat insert. A
// part whose material is not in the library is left out, as its rows are.
std::vector<EndPart> end_parts(const CaseDesign& design, const ClosureLayout& layout, const PartTemps& temps);

// The hotter of the parts a bond joins: the tube at this end (the wall at
// its hottest where no temperature of the end is known) and the closure.
double bond_joins(const PartTemps& temps, CaseEnd end);

// The temperature a bond's adhesive is taken at: the bond's own where the
// temperatures hold one, else what it joins.
double bond_temperature(const PartTemps& temps, CaseEnd end);

// The temperature a separate retainer or cap is taken at: the hotter of the
// tube at this end, which it threads into and which its closure heats, and
// the wall at its hottest.
double retainer_temperature(const PartTemps& temps, CaseEnd end);

// The end of a material's strength data (°C) when a strength read at
// `temperature_k` lies more than 0.5 °C past it: the last temperature of its
// derating table for the exposure, or of an adhesive's lap-shear data; none
// within them, or for a material whose strengths do not vary with
// temperature.
std::optional<double> past_data_c(const Material& material, double temperature_k, double exposure_h);

// ---------------------------------------------------------------- the check table

// The check table of a case at `pressure` (Pa gauge): the tube wall's rows,
// then the forward end's, then the aft end's, each part's strength taken at
// its temperature, the loads times the design factors given. Fails only when
// a material cannot be resolved (the tube's, or "{key} is not in the
// materials catalog." for a closure's); anything else that cannot hold
// becomes a failing row.
std::expected<std::vector<CheckRow>, std::string> check_tube(const CaseDesign& design, const ClosureLayout& forward,
                                                             const ClosureLayout& aft, double pressure,
                                                             const PartTemps& temps, double df_ultimate,
                                                             double df_yield, RowTexts texts = RowTexts::full);

// The same table from a context made once, for runs that share one.
std::vector<CheckRow> check_table(const CheckContext& context, const ClosureLayout& forward, const ClosureLayout& aft,
                                  double pressure);

// The rows of one end that can decide whether its screw or pin pattern
// holds, as check_joints makes them: the fasteners' and, in a nozzle
// carrier, the carrier's.
void check_pattern_rows(const CheckContext& context, const ClosureLayout& layout, double pressure,
                        std::vector<CheckRow>& rows);

// How the number of an end's fasteners enters a row of check_pattern_rows
// (its id with the end's prefix), for a search that counts them up: not at
// all (edge distance, engagement, the carrier's wall); only as the end load
// shared among them against a strength the count does not change, so that a
// row that holds holds with more (shear, bearing, tear-out, the closure's
// shear-out and bearing); only through the pitch round the tube, so that a
// row that fails fails with more in a row (spacing); or otherwise (the
// tube's section through a row of holes, and any row not named here).
enum class CountEffect : std::uint8_t { none, shared_load, pitch, other };
CountEffect count_effect(std::string_view id);

// Appends the rows of one end: how the closure is held in the tube, its
// washer, bulkhead or nozzle, well and thrust take-out, and last its O-ring
// seals. Every id starts "fwd." or "aft.". Never fails: a section whose own
// material is not in the library makes no rows.
void check_joints(const CheckContext& context, const ClosureLayout& layout, double pressure,
                  std::vector<CheckRow>& rows);

// Appends the O-ring rows of one end: the closure's bore seal and, where the
// end has one, the nozzle's. `tube_e` is the tube's modulus at its hottest.
void check_seals(double tube_e, const CaseDesign& design, const ClosureLayout& layout, double pressure,
                 std::vector<CheckRow>& rows, RowTexts texts = RowTexts::full);

// ---------------------------------------------------------------- bonded joint

// What an adhesive bond of a closure in the tube bore carries: its capacity
// (N), the length that carries load (m) and the shear-lag parameter λ (1/m).
struct BondCapacity {
    double capacity = 0;
    double effective_length = 0;
    double lambda = 0;
    bool operator==(const BondCapacity&) const = default;
};

// The bond of `length` and `bondline` (m) of `adhesive` at one end (0
// forward, 1 aft) at `temperature_k`, as a single lap joint between the tube
// wall and the closure's plug: the adhesive carries load only in two end
// zones of 3/λ each, so a bond longer than 6/λ adds no strength.
BondCapacity bond_capacity(const CaseDesign& design, int end, double length, double bondline,
                           const Material& adhesive, const ClosureLayout& layout, double temperature_k);

// ---------------------------------------------------------------- graphite

// Appends the geometry rules of an end's graphite parts (groove setbacks,
// inside-corner fillet, clearances to the aluminium), each with `part` as
// its part text; nothing when the layout has no graphite.
void graphite_rules(const CaseDesign& design, const ClosureLayout& layout, std::string_view part,
                    std::vector<CheckRow>& rows, RowTexts texts = RowTexts::full);

// ---------------------------------------------------------------- common inputs

// Appends "Wall used", "Temperature", "Fasteners" and "End load".
CheckRow& with_joint_inputs(CheckRow& row, std::string wall_used, std::string temperature, std::string fasteners,
                            std::string end_load);

// Appends "Bore range" and "Gland". The row is only advisory unless the tube
// is a metal tube bored for its seals from stock of known tolerance; without
// a known stock tolerance it says so in its notes.
CheckRow& with_gland_inputs(CheckRow& row, std::string bore_range, std::string gland, bool stock_tolerance_known,
                            const CaseDesign& design);

// Whether the gland rows of the closures' bore seals are only advisory.
bool gland_rows_advisory(const CaseDesign& design);

// ---------------------------------------------------------------- plates

// The largest bending moment per unit width (N·m/m) of a flat annular plate
// of outer radius a and hole radius b (m), simply supported at its outer
// edge and free at the hole, under the pressure q (Pa) over the annulus.
// A hole of at most 1e-6·a counts as a solid plate.
double annular_plate_moments(double a, double b, double q, double nu);

// The largest bending moment per unit width of an annular plate clamped at
// its inner edge b and free at its outer edge a, under q over the annulus;
// 0 unless a > b > 0.
double ring_plate_moments(double a, double b, double q, double nu);

// The bulkhead thickness (m) that carries the pressure p (Pa) at the
// closure material's allowables at temperature_k: a solid disc over the
// tube's largest bore at the forward end (end 0), an annular plate between
// the lip's outer and inner diameters at the aft end (end 1). At least
// 1/8 in, rounded up to the design's hardware step.
std::expected<double, std::string> plate_capacity(const CaseDesign& design, int end, double p, double temperature_k,
                                                  double lip_od, double lip_id);

// ---------------------------------------------------------------- thread callouts

// A value with three decimals, trailing zeros and then a trailing point
// removed: 1.5 → "1.5", 100.0 → "100".
std::string trimmed_decimal(double value);

// The thread callout: "M12x1.5-6g" metric, "1.25-12 UN-2B" inch; the class
// is the external or internal one.
std::string thread_designation(bool metric, double major_d, double pitch, bool external);

// ---------------------------------------------------------------- thrust per pressure

// From the typed peak thrust when the loads give one, else from the ideal
// vacuum thrust coefficient of the nozzle.
ThrustPerPressure thrust_per_pressure(const CaseDesign& design);

// ---------------------------------------------------------------- warnings about the ends

// False when a row of the end ("fwd." or "aft.") that holds the closure
// ("closure." or "screw." in its id) fails.
bool end_joint_rows_pass(std::span<const CheckRow> rows, CaseEnd end);

// The closure O-ring glands that go out of limits across the tube stock's
// tolerance while the bore is left as bought, when any do.
std::optional<std::string> bore_tolerance_note(const CaseDesign& design, std::span<const CheckRow> rows);

// The record kit's readers and writers of these records are made once, in engine/checks/strengths.cpp.
extern template struct json::RecordCodec<PartTemps>;

}  // namespace vessora
