// The case analysis: the whole analysis of a design and its loads with its
// result record, the quick rating the fix search uses, and the small pieces
// they share: the thrust per unit of chamber pressure, profile radius
// look-ups, length texts, the thread refusal, the note filters and the
// warnings about each end.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/layout.hpp"
#include "engine/record.hpp"
// The records the analysis result holds.
#include "engine/checks.hpp"
#include "engine/epdm.hpp"
#include "engine/failure.hpp"
#include "engine/heat.hpp"
#include "engine/rating.hpp"
#include "engine/sizing.hpp"
#include "engine/validate.hpp"

namespace vessora {

// ---------------------------------------------------------------- thrust, radii, texts

// Thrust per unit chamber pressure (N/Pa, an effective area in m²) and one
// line saying where it comes from.
struct ThrustPerPressure {
    double value = 0;
    std::string basis;
    bool operator==(const ThrustPerPressure&) const = default;
};

// From the typed peak thrust when the loads give one, else from the ideal
// vacuum thrust coefficient of the nozzle.
ThrustPerPressure thrust_per_pressure(const CaseDesign& design);

// The radius of an ordered (r, z) point list at station z: the same walk as
// interpolate_radius (the first or last radius beyond the ends, linear in
// between, a station exactly at a radial step on the segment ending there).
double points_radius_at(std::span<const std::array<double, 2>> points, double z);

// A length for the user in both systems: "1.000 in (25.40 mm)".
std::string inches_mm_text(double length);

// ---------------------------------------------------------------- threads and notes

// A length as a short inch number for callouts: four decimals when the
// fourth is not zero, else three ("1.250", "1.2341").
std::string inch_text(double length);

// The wall (m) a thread cut into the tube's bore would leave under its root;
// negative when the thread would cut through.
double thread_root_wall(const CaseDesign& design);

// Why the tube cannot take a thread or a groove, or none when it can.
std::optional<std::string> thread_refusal(const CaseDesign& design);

// The rows the proof test judges: yield rows, snap-ring rows and the seal
// extrusion rows, in their order.
std::vector<CheckRow> keep_proof_rows(std::vector<CheckRow> rows);

// Appends to `warnings` every note that says a liner chars through.
void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes);

// ---------------------------------------------------------------- the analysis result

// Everything the analysis of one design finds. Built once by analyze_design
// and only read afterwards. SI units; pressures gauge.
struct CaseAnalysis {
    static constexpr std::string_view json_name = "CaseAnalysis";
    CaseDesign design;  // as analysed, with every automatic value filled in
    ClosureLayout forward;
    ClosureLayout aft;
    double bore_d = 0;        // inside the liner
    double grain_length = 0;  // room for propellant, or the reference case's propellant length
    double meop = 0;
    std::string meop_source;
    std::vector<MeopSource> meops;  // exactly one used, with the pressure `meop`
    PartTemps temps;                // of the checks at the MEOP
    std::string temps_basis;
    std::vector<CheckRow> checks;  // at the MEOP, then the heat rows, then the EPDM liner's
    bool ok = false;               // every row passes or is advisory, and the rating holds the MEOP
    Rating rating;
    ProofCheck proof;
    std::optional<HeatResult> heat;  // none when the heat analysis could not run
    ScrewOptions screw_options;  // the patterns the sizing tried, per screw or pin end
    std::vector<std::string> warnings;
    MassBreakdown mass;
    FailureTable failure;
    std::optional<std::array<double, 2>> growth;  // diametral, at the MEOP and at the proof pressure
    double thrust = 0;                            // N at the MEOP
    std::string thrust_basis;
    std::optional<EpdmResult> epdm;
    bool operator==(const CaseAnalysis&) const = default;
};
template <class Io>
void members(Io& io, CaseAnalysis& a) {
    io.req("design", a.design);
    io.req("forward", a.forward);
    io.req("aft", a.aft);
    io.req("bore_d", a.bore_d);
    io.req("grain_length", a.grain_length);
    io.req("meop", a.meop);
    io.req("meop_source", a.meop_source);
    io.req("meops", a.meops);
    io.req("temps", a.temps);
    io.req("temps_basis", a.temps_basis);
    io.req("checks", a.checks);
    io.req("ok", a.ok);
    io.req("rating", a.rating);
    io.req("proof", a.proof);
    io.req("heat", a.heat);
    io.req("screw_options", a.screw_options);
    io.req("warnings", a.warnings);
    io.req("mass", a.mass);
    io.req("failure", a.failure);
    io.req("growth", a.growth);
    io.req("thrust", a.thrust);
    io.req("thrust_basis", a.thrust_basis);
    io.opt("epdm", a.epdm, std::nullopt, json::omit_if_none);
}

// The result as compact JSON appended to `out`: members in declaration
// order, numbers that are not finite and absent values as null, `epdm` left
// out when there is none.
void write_analysis_json(const CaseAnalysis& analysis, std::string& out);

// The whole analysis of a design with the case loads of its motor (null when
// it is not linked): the MEOP, the sizing of what the design leaves to the
// program, both closure layouts, the heat along the wall, the checks at the
// MEOP, the rating, the proof test, warnings, masses and the failure table.
// Works on its own copy; the first step that fails gives its sentence.
std::expected<CaseAnalysis, std::string> analyze_design(const CaseDesign& design, const CaseLoads* case_loads);

// The tube's rating at a target pressure without heat, liner or proof: the
// joints sized and both ends laid out at the target, every part at the
// wall-temperature limit.
struct QuickRating {
    static constexpr std::string_view json_name = "QuickRating";
    CaseDesign design;  // as rated: wound wall, sized joints, both plates
    ClosureLayout forward;
    ClosureLayout aft;
    std::string limit;  // "{part}: {name}" of the limiting row
    std::string limit_id;
    std::vector<CheckRow> rows;  // the checks at the target pressure: numbers and verdicts, no texts
    double rating = 0;           // the least capacity of the checks at 1 MPa
    double free_length = 0;      // the tube between the closures; negative when they overlap
    bool operator==(const QuickRating&) const = default;
};
template <class Io>
void members(Io& io, QuickRating& q) {
    io.req("design", q.design);
    io.req("forward", q.forward);
    io.req("aft", q.aft);
    io.req("limit", q.limit);
    io.req("limit_id", q.limit_id);
    io.req("rows", q.rows);
    io.req("rating", q.rating);
    io.req("free_length", q.free_length);
}

// The thickness an automatic plain liner gets when the heat analysis asks
// for `needed` (m): at least 1/32 in, rounded up to 1/64 in (inch hardware)
// or 0.5 mm (metric).
double automatic_liner_thickness(double needed, Hardware hardware);

// The rating of a design at a target pressure (Pa gauge), or the sentence of
// the first step that fails.
std::expected<QuickRating, std::string> quick_rating(const CaseDesign& design, double pressure);

// ---------------------------------------------------------------- warnings about the ends

// False when a row of the end ("fwd." or "aft.") that holds the closure
// ("closure." or "screw." in its id) fails.
bool end_joint_rows_pass(std::span<const CheckRow> rows, CaseEnd end);

// The closure O-ring glands that go out of limits across the tube stock's
// tolerance while the bore is left as bought, when any do.
std::optional<std::string> bore_tolerance_note(const CaseDesign& design, std::span<const CheckRow> rows);

// The material's name, or the fallback when there is no material.
std::string material_name_or(const Material* material, std::string_view fallback);

// ", {zone name}" for an EPDM liner zone, else the fallback.
std::string zone_suffix(std::optional<EpdmZone> zone, std::string_view fallback);

}  // namespace vessora
