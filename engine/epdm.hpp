// The EPDM case-bonded liner: its records (what the design's liner carries
// under "epdm"), their defaults and presets, and the record of the liner
// analysis's results (the analysis answer's "epdm").
//
// The records are read and written by the record kit (engine/record.hpp),
// but their member lists live in epdm.cpp (the result's in epdm_result.cpp),
// so that the kit's readers and writers for the fifty-odd records here are
// made once, there. Other modules reach them through the three top-level
// records, whose `members` are declared below (json::read<EpdmLiner>,
// json::to_compact(result), a record holding an EpdmLiner or an EpdmResult),
// or through the plain functions at the end of this header.
//
// SI units, except where a member's name carries its unit (`t_pyro_c`,
// `temp_c`, `pressure_kpa`, `hours`, `power_w`, `flow_sccm`, `minutes`,
// `solids_pct`, `cast_window_h`, `areal_g_per_m2`, `dwell_h`,
// `casting_rh_pct`, `treat_to_bond_h`, `soak_s`, `review_6061_c`,
// `review_7075_c`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/json.hpp"
#include "engine/out_of_line.hpp"

namespace vessora::json {
struct Collect;
}

namespace vessora {

// A variant of a tagged union that carries nothing beside its tag.
struct UnitVariant {
    static constexpr std::string_view json_name = "unit variant";
    bool operator==(const UnitVariant&) const = default;
};

// ---------------------------------------------------------------- sourced values

// Where a number came from; tagged by "kind" in its JSON form.
namespace provenance {
struct Literature {
    static constexpr std::string_view json_name = "variant Provenance::Literature";
    std::string source_id;  // an entry of the liner report's literature list, such as "S4"
    std::string conditions;
    bool operator==(const Literature&) const = default;
};
struct Measured {
    static constexpr std::string_view json_name = "variant Provenance::Measured";
    std::vector<std::string> test_ids;  // test firings recorded by Quellbank
    bool operator==(const Measured&) const = default;
};
struct UserEntered {
    static constexpr std::string_view json_name = "variant Provenance::UserEntered";
    std::string note;
    bool operator==(const UserEntered&) const = default;
};
struct Linked {
    static constexpr std::string_view json_name = "variant Provenance::Linked";
    std::string source;
    bool operator==(const Linked&) const = default;
};
struct Placeholder {
    static constexpr std::string_view json_name = "variant Provenance::Placeholder";
    std::string note;  // what the number stands in for and what to enter instead
    bool operator==(const Placeholder&) const = default;
};
}  // namespace provenance

using Provenance = std::variant<provenance::Literature, provenance::Measured, provenance::UserEntered,
                                provenance::Linked, provenance::Placeholder>;

// A number with its provenance, in the unit of the member that holds it.
struct Sourced {
    static constexpr std::string_view json_name = "Sourced";
    double value = 0;
    Provenance provenance;
    bool operator==(const Sourced&) const = default;
};

// ---------------------------------------------------------------- zones, presets, rates

// The liner's zones from the head end to the nozzle.
enum class EpdmZone { forward_closure, case_wall, aft_case_wall, aft_closure_nozzle_entry };
constexpr std::array<std::string_view, 4> json_names(EpdmZone) {
    return {"forward_closure", "case_wall", "aft_case_wall", "aft_closure_nozzle_entry"};
}

enum class EpdmPreset { kevlar_epdm, commercial_unknown, measured };
constexpr std::array<std::string_view, 3> json_names(EpdmPreset) {
    return {"kevlar_epdm", "commercial_unknown", "measured"};
}

struct ZoneRate {
    static constexpr std::string_view json_name = "ZoneRate";
    EpdmZone zone = EpdmZone::case_wall;
    Sourced rate;  // m/s
    bool operator==(const ZoneRate&) const = default;
};

// How the liner's affected-depth (char and ablation) rate is known; tagged by "kind".
namespace rate_model {
struct None : UnitVariant {};
struct Constant {
    static constexpr std::string_view json_name = "variant RateModel::Constant";
    Sourced rate;  // m/s, every zone
    bool operator==(const Constant&) const = default;
};
struct ByZone {
    static constexpr std::string_view json_name = "variant RateModel::ByZone";
    std::vector<ZoneRate> rates;  // may be empty and may name a zone twice
    bool operator==(const ByZone&) const = default;
};
// rate = ref_rate · (G / ref_flux)^exponent at the local mass flux G; never
// below ref_rate unless allow_lower.
struct MassFluxPowerLaw {
    static constexpr std::string_view json_name = "variant RateModel::MassFluxPowerLaw";
    double ref_rate = 0;  // m/s
    double ref_flux = 0;  // kg/(m²·s)
    Sourced exponent;
    bool allow_lower = false;
    Provenance provenance;
    bool operator==(const MassFluxPowerLaw&) const = default;
};
}  // namespace rate_model

using RateModel =
    std::variant<rate_model::None, rate_model::Constant, rate_model::ByZone, rate_model::MassFluxPowerLaw>;

// ---------------------------------------------------------------- ends and settings

struct Terminations {
    static constexpr std::string_view json_name = "Terminations";
    std::optional<double> aft_overlap;  // m; none: the closure layout's own overlap
    bool aft_fillet = false;
    std::optional<double> fwd_overlap;
    bool fwd_fillet = false;
    bool operator==(const Terminations&) const = default;
};

// The tuning values of the liner analysis; the initialisers are the defaults.
struct Settings {
    static constexpr std::string_view json_name = "Settings";
    double station_spacing = 0.005;  // m
    double tail_off_frac = 0.05;     // of the peak pressure
    double aft_zone_ids = 2.0;       // case inner diameters forward of the grain's aft face
    double mult_aft_wall = 1.5;
    double mult_aft_closure = 2.0;
    double soak_s = 10.0;
    double power_law_m = 0.8;
    double sf_measured = 1.5;
    double sf_literature = 2.0;
    double sf_placeholder = 2.5;  // user entered, linked or placeholder
    std::vector<double> debond_fractions = {0.01, 0.05, 0.1};
    double review_6061_c = 150.0;
    double review_7075_c = 120.0;
    double stand_in_factor = 2.0;
    double design_sigma = 2.0;
    bool operator==(const Settings&) const = default;
};

// ---------------------------------------------------------------- surface preparations

// One preparation of the case bore; tagged by "kind".
namespace case_surface_prep {
struct SolventDegrease : UnitVariant {};
struct AbrasiveBlast : UnitVariant {};
struct Scuff : UnitVariant {};
struct ChemicalEtchAluminum : UnitVariant {};
struct ConversionCoat : UnitVariant {};
struct Primer {
    static constexpr std::string_view json_name = "variant CaseSurfacePrep::Primer";
    std::string product;
    bool operator==(const Primer&) const = default;
};
struct PeelPly : UnitVariant {};
}  // namespace case_surface_prep

using CaseSurfacePrep =
    std::variant<case_surface_prep::SolventDegrease, case_surface_prep::AbrasiveBlast, case_surface_prep::Scuff,
                 case_surface_prep::ChemicalEtchAluminum, case_surface_prep::ConversionCoat, case_surface_prep::Primer,
                 case_surface_prep::PeelPly>;

// One preparation of the EPDM surface; tagged by "kind".
namespace epdm_surface_prep {
struct SolventWipe : UnitVariant {};
struct Abrade : UnitVariant {};
struct Plasma {
    static constexpr std::string_view json_name = "variant EpdmSurfacePrep::Plasma";
    double power_w = 0;
    double flow_sccm = 0;
    double minutes = 0;
    bool operator==(const Plasma&) const = default;
};
struct Primer {
    static constexpr std::string_view json_name = "variant EpdmSurfacePrep::Primer";
    std::string product;
    bool operator==(const Primer&) const = default;
};
}  // namespace epdm_surface_prep

using EpdmSurfacePrep = std::variant<epdm_surface_prep::SolventWipe, epdm_surface_prep::Abrade,
                                     epdm_surface_prep::Plasma, epdm_surface_prep::Primer>;

// ---------------------------------------------------------------- bonds and form

namespace adhesive_family {
struct FlexibleEpoxy : UnitVariant {};
struct Epoxy : UnitVariant {};
struct Polyurethane : UnitVariant {};
struct Other {
    static constexpr std::string_view json_name = "variant AdhesiveFamily::Other";
    std::string name;
    bool operator==(const Other&) const = default;
};
}  // namespace adhesive_family

using AdhesiveFamily = std::variant<adhesive_family::FlexibleEpoxy, adhesive_family::Epoxy,
                                    adhesive_family::Polyurethane, adhesive_family::Other>;

// How the EPDM is bonded to the case ("vulcanize_in_place", without the d of
// the liner form's "vulcanized_in_place").
namespace case_bond_method {
struct VulcanizeInPlace {
    static constexpr std::string_view json_name = "variant CaseBondMethod::VulcanizeInPlace";
    std::string bonding_agent;
    bool operator==(const VulcanizeInPlace&) const = default;
};
struct AdhesiveBonded {
    static constexpr std::string_view json_name = "variant CaseBondMethod::AdhesiveBonded";
    AdhesiveFamily family;
    std::string product;
    std::vector<EpdmSurfacePrep> epdm_side_prep;
    bool operator==(const AdhesiveBonded&) const = default;
};
}  // namespace case_bond_method

using CaseBondMethod = std::variant<case_bond_method::VulcanizeInPlace, case_bond_method::AdhesiveBonded>;

// How far a bond is proven.
namespace bond_confidence {
struct Verified {
    static constexpr std::string_view json_name = "variant BondConfidence::Verified";
    std::vector<std::string> coupon_test_ids;
    bool operator==(const Verified&) const = default;
};
struct Documented : UnitVariant {};
struct Unverified : UnitVariant {};
}  // namespace bond_confidence

using BondConfidence =
    std::variant<bond_confidence::Verified, bond_confidence::Documented, bond_confidence::Unverified>;

struct CaseBond {
    static constexpr std::string_view json_name = "CaseBond";
    std::vector<CaseSurfacePrep> surface_prep;
    CaseBondMethod method;
    std::optional<Sourced> bondline_limit;  // K; none: not entered
    BondConfidence confidence;
    bool operator==(const CaseBond&) const = default;
};

struct CureRecord {
    static constexpr std::string_view json_name = "CureRecord";
    double temp_c = 0;
    double hours = 0;
    std::optional<double> pressure_kpa;
    bool operator==(const CureRecord&) const = default;
};

enum class SeamJoint { none, scarf_joint, lap_joint, butt_joint };
constexpr std::array<std::string_view, 4> json_names(SeamJoint) {
    return {"none", "scarf_joint", "lap_joint", "butt_joint"};
}

// How the liner is made; tagged by "kind".
namespace epdm_form {
struct VulcanizedInPlace {
    static constexpr std::string_view json_name = "variant EpdmForm::VulcanizedInPlace";
    std::optional<CureRecord> cure;
    bool operator==(const VulcanizedInPlace&) const = default;
};
struct PreCuredSheet {
    static constexpr std::string_view json_name = "variant EpdmForm::PreCuredSheet";
    SeamJoint seam = SeamJoint::none;
    bool operator==(const PreCuredSheet&) const = default;
};
}  // namespace epdm_form

using EpdmForm = std::variant<epdm_form::VulcanizedInPlace, epdm_form::PreCuredSheet>;

// How the propellant is bonded to the EPDM; tagged by "kind".
namespace propellant_bond_method {
struct BarrierLiner {
    static constexpr std::string_view json_name = "variant PropellantBondMethod::BarrierLiner";
    std::string binder;
    std::string filler;
    std::optional<double> solids_pct;
    std::string curative;
    std::optional<double> cast_window_h;
    bool operator==(const BarrierLiner&) const = default;
};
struct IsocyanatePenetration {
    static constexpr std::string_view json_name = "variant PropellantBondMethod::IsocyanatePenetration";
    std::string isocyanate;
    double areal_g_per_m2 = 0;
    double dwell_h = 0;
    bool operator==(const IsocyanatePenetration&) const = default;
};
}  // namespace propellant_bond_method

using PropellantBondMethod =
    std::variant<propellant_bond_method::BarrierLiner, propellant_bond_method::IsocyanatePenetration>;

// The moisture, primer and timing controls of the propellant cast.
struct ProcessControls {
    static constexpr std::string_view json_name = "ProcessControls";
    bool insulation_dried = false;
    bool fillers_dried = false;
    std::optional<double> casting_rh_pct;
    bool primer_used = false;
    std::optional<double> treat_to_bond_h;
    bool operator==(const ProcessControls&) const = default;
};

// The binder text of a propellant bond that names none: "HTPB, isocyanate cure".
std::string default_propellant_binder();

struct PropellantBond {
    static constexpr std::string_view json_name = "PropellantBond";
    PropellantBondMethod method;
    std::vector<EpdmSurfacePrep> epdm_side_prep;
    ProcessControls process;
    BondConfidence confidence;
    std::string binder = default_propellant_binder();
    bool binder_assumed = true;  // still an assumption: the placeholder list names it
    bool binder_linked = false;  // taken from the linked motor's propellant
    bool operator==(const PropellantBond&) const = default;
};

// ---------------------------------------------------------------- measurements

// One liner station measured before and after a test firing.
struct Measurement {
    static constexpr std::string_view json_name = "Measurement";
    std::string test_id;
    double x = 0;                   // m from the head end
    std::optional<EpdmZone> zone;   // none: assigned from x
    double pre = 0;                 // m
    double post_virgin = 0;         // m, char removed
    std::optional<double> post_char;  // m
    std::optional<double> t_exp;      // s; none: from the motor's burnback
    bool operator==(const Measurement&) const = default;
};

// ---------------------------------------------------------------- the liner

struct EpdmMaterial {
    static constexpr std::string_view json_name = "EpdmMaterial";
    EpdmPreset preset = EpdmPreset::kevlar_epdm;
    std::string name;
    std::string compound_notes;
    bool kevlar_filled = false;
    Sourced k;         // W/(m·K)
    Sourced density;   // kg/m³
    Sourced cp;        // J/(kg·K)
    Sourced t_pyro_c;  // °C
    RateModel rate;
    bool stand_in = false;  // with no rate: stand_in_factor times the Kevlar-EPDM rate
    bool operator==(const EpdmMaterial&) const = default;
};

// The sheet thicknesses on hand when a liner names none: 1/32, 1/16, 3/32,
// 1/8, 3/16 and 1/4 inch, each (n / 32) × 0.0254 m.
std::vector<double> default_sheet_stock();

struct EpdmLiner {
    static constexpr std::string_view json_name = "EpdmLiner";
    std::uint32_t schema = 1;  // written back as read
    EpdmMaterial material;
    Sourced tolerance;  // m, of the sheet thickness
    std::vector<double> stock = default_sheet_stock();
    EpdmForm form;
    CaseBond case_bond;
    PropellantBond propellant_bond;
    Terminations terminations;
    Settings settings;
    Sourced burn_rate_n;  // the propellant's burn-rate pressure exponent
    Sourced kn;           // the motor's peak Kn
    bool covers_propellant = false;
    std::vector<Measurement> measurements;
    bool operator==(const EpdmLiner&) const = default;
};

// ---------------------------------------------------------------- the analysis result

// The criterion that sets a required thickness: c1 ablation margin, c2 the
// case-side bondline temperature, c3 the case's strength at temperature, c4
// the propellant interface temperature.
enum class GoverningCriterion { c1, c2, c3, c4 };
constexpr std::array<std::string_view, 4> json_names(GoverningCriterion) { return {"c1", "c2", "c3", "c4"}; }

enum class FindingSeverity { fail, warn, info };
constexpr std::array<std::string_view, 3> json_names(FindingSeverity) { return {"fail", "warn", "info"}; }

// One station of the case wall or of an EPDM-insulated closure. Temperatures in K.
struct EpdmStation {
    static constexpr std::string_view json_name = "EpdmStation";
    double x = 0;  // m from the head end
    EpdmZone zone = EpdmZone::case_wall;
    std::optional<double> t_uncover;  // none: the grain never uncovers it
    double t_exposure = 0;
    double rate = 0;  // m/s, mean over the exposure
    double multiplier = 1;
    double affected_depth = 0;
    double virgin_remaining = 0;
    double peak_bond = 0;
    double peak_wall = 0;  // the same as peak_bond: the bondline is the wall's inner face
    double peak_wall_mean = 0;
    double t_peak = 0;
    double burning_wall = 0;
    double at_end_wall = 0;
    double outer_peak = 0;
    double c1_nominal = 0;
    std::optional<double> required_nominal;  // only where every criterion was solved
    std::optional<GoverningCriterion> governing;
    std::optional<std::array<double, 2>> min_margin;  // [margin, t]
    bool operator==(const EpdmStation&) const = default;
};

struct EpdmZoneResult {
    static constexpr std::string_view json_name = "EpdmZoneResult";
    EpdmZone zone = EpdmZone::case_wall;
    std::size_t station = 0;  // in `stations` for the wall zones, `closure_stations` for the closures
    std::optional<double> required_nominal;  // none: not met within one inch
    std::optional<GoverningCriterion> governing;
    std::optional<double> stock;
    double sf = 0;
    double rate = 0;  // m/s, times the multiplier
    double multiplier = 1;
    std::string rate_source;
    bool operator==(const EpdmZoneResult&) const = default;
};

// The history of the governing station: six lists of equal length.
struct EpdmTrace {
    static constexpr std::string_view json_name = "EpdmTrace";
    std::vector<double> t;
    std::vector<double> bond;
    std::vector<double> wall;  // the same values as bond
    std::vector<double> wall_mean;
    std::vector<double> outer;
    std::vector<double> front;  // m, depth of the char front
    bool operator==(const EpdmTrace&) const = default;
};

struct RateFit {
    static constexpr std::string_view json_name = "RateFit";
    EpdmZone zone = EpdmZone::case_wall;
    std::vector<std::string> tests;  // distinct, in byte order
    std::vector<double> rates;       // m/s, one per measurement
    double mean = 0;
    double sigma = 0;
    double design = 0;
    std::optional<std::array<double, 3>> power_law;  // [coefficient, exponent, scatter]
    bool operator==(const RateFit&) const = default;
};

struct DebondRow {
    static constexpr std::string_view json_name = "DebondRow";
    double fraction = 0;
    double area = 0;  // m²
    double kn = 0;
    double pressure = 0;                                    // Pa
    double limit = std::numeric_limits<double>::infinity();  // Pa; infinite until the rating is known
    bool pass = true;
    bool operator==(const DebondRow&) const = default;
};

struct EpdmFinding {
    static constexpr std::string_view json_name = "EpdmFinding";
    std::string id;  // "F1" … "F8", "C4", "INPUT", "BLOCKED"
    FindingSeverity severity = FindingSeverity::info;
    std::optional<EpdmZone> zone;
    std::string text;
    bool operator==(const EpdmFinding&) const = default;
};

struct EpdmInput {
    static constexpr std::string_view json_name = "EpdmInput";
    std::string label;
    std::string value;
    std::string badge;
    std::string source;
    bool operator==(const EpdmInput&) const = default;
};

struct ChecklistItem {
    static constexpr std::string_view json_name = "ChecklistItem";
    std::string stage;
    std::string text;
    bool operator==(const ChecklistItem&) const = default;
};

// What the liner analysis finds for one design.
struct EpdmResult {
    static constexpr std::string_view json_name = "EpdmResult";
    std::uint32_t schema = 1;
    std::optional<std::string> blocked;  // why no rate could be used
    double t_end = 0;                    // s
    std::string t_end_basis;
    std::string exposure_basis;
    double nominal = 0;        // m
    double installed_min = 0;  // m
    std::vector<EpdmStation> stations;
    std::vector<EpdmStation> closure_stations;
    std::vector<EpdmZoneResult> zones;
    std::optional<double> required_nominal;
    std::optional<double> stock_pick;
    std::size_t governing_station = 0;
    EpdmTrace trace;
    std::vector<DebondRow> debond;
    std::vector<EpdmFinding> findings;
    std::vector<std::string> placeholders;
    std::vector<EpdmInput> inputs;
    std::vector<ChecklistItem> checklist;
    std::vector<RateFit> fits;
    double bond_limit = 0;                             // K
    std::optional<std::array<double, 3>> structural;  // [margin, t, x]
    std::string structural_note;
    double kn_base = 0;
    std::optional<double> review_k;  // K
    bool operator==(const EpdmResult&) const = default;
};

// The member lists of the top-level records, defined in epdm.cpp (the kit's
// `members` for them, with the kit's one `io`).
void members(json::Collect& io, EpdmLiner& l);
void members(json::Collect& io, EpdmMaterial& m);
void members(json::Collect& io, EpdmResult& r);

// Copied, moved and destroyed in epdm.cpp alone (the result in epdm_result.cpp).
extern template struct OutOfLine<EpdmLiner>;
extern template struct OutOfLine<EpdmResult>;

// ---------------------------------------------------------------- presets and helpers

// The default tuning values of the liner analysis.
Settings default_epdm_settings();

// The liner compound of a preset, a fresh record on every call.
EpdmMaterial epdm_material_preset(EpdmPreset preset);

// The liner analysed when an EPDM liner names no records of its own.
EpdmLiner default_epdm_liner();

// Member by member; a NaN equals nothing, 0.0 equals -0.0.
bool measurements_equal(const std::vector<Measurement>& a, const std::vector<Measurement>& b);
bool epdm_surface_preps_equal(const std::vector<EpdmSurfacePrep>& a, const std::vector<EpdmSurfacePrep>& b);

// The one-line source of a value: "S4: conditions", "measured, Quellbank
// tests T1, T2", "typed in: note", "linked: source", "[PLACEHOLDER] note".
std::string provenance_text(const Provenance& p);

// The zone rows of the case wall ("case_wall" and "aft_case_wall"), in order.
std::vector<EpdmZoneResult> case_wall_zone_rows(const std::vector<EpdmZoneResult>& zones);

// ---------------------------------------------------------------- reading and writing

// From the value tree (design file, command arguments), or straight from
// text (a repeated member refused, the place behind every message).
std::expected<EpdmLiner, std::string> read_epdm_liner(const json::Value& v);
std::expected<EpdmLiner, std::string> read_epdm_liner_text(std::string_view text);

// The sorted tree of the design file, and compact text in declaration order.
json::Value epdm_liner_value(const EpdmLiner& l);
std::string epdm_liner_compact(const EpdmLiner& l);
json::Value epdm_result_value(const EpdmResult& r);
std::string epdm_result_compact(const EpdmResult& r);

}  // namespace vessora
