// The EPDM liner analysis: when the motor uncovers each station of the case
// wall and how fast the liner chars and ablates there, the heat soak through
// the liner into the wall, the nominal thickness each zone needs and the
// sheet to buy, the liner's check rows and debond sensitivity, its findings,
// inputs table, placeholder list and build checklist, the Markdown report,
// and the steps the case analysis takes with it.
//
// The records live in engine/epdm.hpp; this header adds the operations.
// Lengths in m, times in s, temperatures in K, pressures in Pa gauge,
// rates in m/s. Nothing here fails: a liner without usable rate data gives a
// blocked result that says why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/epdm.hpp"
#include "engine/heat.hpp"

namespace vessora {

struct CaseDesign;
struct CheckRow;
struct ClosureLayout;
struct Liner;

// The zone's name for the user: "Forward closure", "Case wall", "Aft case
// wall", "Aft closure / nozzle entry".
std::string_view epdm_zone_label(EpdmZone zone);

// ---------------------------------------------------------------- burn end, exposure and zone rates

// What every station shares: the end of the burn, the run whose curves are
// read and where the aft zone begins.
struct ExposureContext {
    std::string t_end_basis;
    double t_end = 0;
    const Run* run = nullptr;  // borrowed from the case loads; null without them
    double ambient = 0;        // Pa taken off the run's pressures (0 when they are gauge)
    double meop = 0;           // held through the burn when there is no pressure curve
    double mass_flux = 0;      // typed into the design's loads, kg/(m²·s)
    double length = 0;         // of case wall the stations cover
    bool from_loads = false;
    double aft_face = 0;        // the grain's aft face, within [0, length]
    double aft_zone_start = 0;  // the aft case-wall zone begins here
    TimeLookup pressure_times;  // the run's `t`, and its `profile_t`
    TimeLookup profile_times;
};

// From the case loads when given (the run labelled "erosive", else the
// first; the burn ends where the pressure falls below `tail_off_frac` of its
// peak, or at the run's burn end), else from the typed burn time. `aft_face`
// is the grain's aft face from the head end.
ExposureContext build_exposure_context(const CaseDesign& design, const CaseLoads* loads, double length,
                                       double aft_face, double meop, const Settings& settings);

// The zone of a position on the case wall.
EpdmZone wall_zone_at(const ExposureContext& ctx, double x);

// When the burning grain uncovers the station at x: 0 without a run, aft of
// the grain's aft face or without station data; none when it never does.
std::optional<double> uncover_time(const Run* run, double x, double aft_face);

// The gas's mass flux past x at time t: the run's station nearest x, else the
// typed mass flux scaled down towards the head end (never below a quarter).
double station_mass_flux(const ExposureContext& ctx, double x, double t);

// The rates measured in test firings, fitted per zone in zone order.
std::vector<RateFit> fit_measured_rates(const EpdmLiner& liner, const ExposureContext& ctx);

// The rate of one zone and where it comes from.
struct ZoneRateEntry {
    struct Law {
        double ref_rate = 0;
        double ref_flux = 0;
        double exponent = 0;
        bool allow_lower = false;
        bool operator==(const Law&) const = default;
    };
    Provenance provenance;
    double rate = 0;  // for a power law its reference rate
    std::optional<Law> law;
    bool own = false;  // measured for this zone itself
    bool operator==(const ZoneRateEntry&) const = default;
};

// One entry per zone in zone order, or the sentence that blocks the analysis.
using ZoneRates = std::array<ZoneRateEntry, 4>;
std::expected<ZoneRates, std::string> build_zone_rates(const EpdmLiner& liner, std::span<const RateFit> fits);

// The affected-depth rate at x and time t, times the multiplier.
double ablation_rate_at(const ZoneRateEntry& entry, const ExposureContext& ctx, double x, double multiplier, double t);
// The same rate at x through time, the station it reads found once. Borrows
// the entry and the context.
std::function<double(double)> ablation_rate_over_time(const ZoneRateEntry& entry, const ExposureContext& ctx, double x,
                                                      double multiplier);

// The run's chamber pressure at t: linear between samples, held at the ends;
// NaN without samples. A `cursor` speeds look-ups at rising times (see
// `time_bracket`).
double run_pressure_at(const ExposureContext& ctx, double t, std::size_t* cursor = nullptr);

// The aft zones' severity multiplier (1 for a rate measured in the zone).
double zone_multiplier(const ZoneRateEntry& entry, EpdmZone zone, const Settings& settings);

// The safety factor on the affected depth for a rate of this provenance.
double provenance_safety_factor(const Provenance& provenance, const Settings& settings);

// ---------------------------------------------------------------- the ablation along the case

// What the case analysis hands the liner analysis.
struct EpdmContext {
    const CaseLoads* loads = nullptr;  // borrowed; null when the design is not linked
    Material tube_material;            // as the checks use it
    double room = 0;                   // the tube between the closures
    double propellant_length = 0;      // from the head end: the grain's aft face
    double forward_length = 0;         // each closure's wall behind its EPDM insulation
    double aft_length = 0;
    double forward_overlap = 0;  // the liner overlap each closure gives (its spigot)
    double aft_overlap = 0;
    double meop = 0;
    EpdmLiner liner;
};

// Char and ablation station by station, the bond line's and the wall's
// temperatures, each zone's required thickness and stock sheet, completed
// by the findings, the debond rows, the inputs, placeholders and checklist.
EpdmResult epdm_ablation(const EpdmContext& context, const CaseDesign& design);

// The thinnest positive sheet at least `required` (less 1e-9), or none.
std::optional<double> pick_stock_thickness(std::span<const double> stock, double required);

// One trial of a thickness search: whether the nominal passes, and where its
// run shows it, a measure near linear in the nominal that falls through 0
// where the trials start to pass.
struct SearchTrial {
    bool passes = false;
    std::optional<double> measure;
};

// The thinnest nominal from `t1` up to `t_max` that passes, to twelve
// halvings of the span; none when `t_max` does not. The trials pass from some
// nominal on. The halvings are the plain bisection's, answered by a trial
// only where the trials run so far leave them open: trials placed by the
// measure first close in on where the trials start to pass, so that the
// answer is the bisection's with fewer trials.
std::optional<double> thinnest_passing(double t1, double t_max,
                                       const std::function<SearchTrial(double nominal)>& trial);

// ---------------------------------------------------------------- checks, debond and findings

// The debond sensitivity: for each debond fraction the extra burning area, the
// Kn with it and the pressure the MEOP rises to (Saint-Robert's law).
void debond_rows(const CaseDesign& design, const EpdmLiner& liner, const CaseLoads* loads, double grain_length,
                 double meop, EpdmResult& result);

// Sets every debond row's limit to the rating (infinite without one) and its
// pass, and puts the F6 finding for the first failing fraction in place of
// any earlier one.
void apply_debond_limit(EpdmResult& result, const BondConfidence& confidence, std::optional<double> rating);

// The liner's rows of the check table ("liner.epdm.…").
std::vector<CheckRow> epdm_checks(const EpdmResult& result, const EpdmLiner& liner);

// Appends the findings, then rebuilds the debond rows, the inputs table, the
// placeholder list and the checklist. `bond_limit` is the case-side bondline
// limit in effect.
void epdm_findings_and_checklist(const EpdmContext& context, const CaseDesign& design, EpdmResult& result,
                                 const Sourced& bond_limit);

// ---------------------------------------------------------------- inputs, placeholders and checklist

EpdmInput design_input_row(std::string_view label, std::string value);
EpdmInput sourced_input_row(std::string_view label, std::string value, const Provenance& provenance);
// Appends "{label}: {source}" when the value is a placeholder.
void note_placeholder(std::vector<std::string>& placeholders, std::string_view label, const Sourced& value);
std::string epdm_prep_step(const EpdmSurfacePrep& prep);

// ---------------------------------------------------------------- the report

// The liner report in Markdown, lines ended by "\n". `room` follows the
// sheet the case wall needs: what `epdm_room_words` says of it.
std::string write_epdm_report(const EpdmResult& result, const EpdmLiner& liner, std::string_view room = {});

// ---------------------------------------------------------------- in the case analysis

// The liner is analysed as EPDM: its key is "epdm" or begins "epdm-liner".
bool analyses_epdm(const Liner& liner);

// For an EPDM liner: the design's record, or the default one, with the
// propellant's burn-rate exponent, the Kn and the binder taken from the
// linked motor wherever the user did not type them.
void link_epdm_inputs(CaseDesign& design, const CaseLoads* loads);

// The ablation with the analysis's working values: the propellant length is
// the linked motor's grain stack (else `grain_length`) but never more than
// the room; the closure walls are the layouts' lengths, the overlaps their
// spigots. The design must carry its EPDM record.
EpdmResult run_epdm_ablation(const CaseDesign& design, const CaseLoads* loads, const Material& tube_material,
                             double room, double grain_length, const ClosureLayout& forward,
                             const ClosureLayout& aft, double meop);

// What an automatic liner's thickness becomes after an ablation run.
struct EpdmResize {
    std::optional<double> thickness;     // the thickness to adopt and analyse again
    std::optional<std::string> warning;  // a needed thickness that would leave no bore
};
// The stock pick, else the requirement rounded up to 1/64 in; nothing when
// the liner is not automatic, nothing is required or nothing changes.
EpdmResize epdm_resize(const CaseDesign& design, const EpdmResult& result);

// What the sheet the case wall needs (the stock pick, else the requirement)
// leaves of the analysed design's bore, as the liner page's Thickness step
// says it: "That leaves no bore in this tube.", or a bore less than the
// widest grain (the design's, or the linked motor's) needs; empty where it
// leaves room, or nothing is required.
std::string epdm_room_words(const CaseDesign& design, const CaseLoads* loads, const EpdmResult& result);

// The case wall's heat taken from the ablation-front model of the liner.
void merge_epdm_heat(HeatResult& heat, const EpdmResult& result);

// With the case's rating: the debond limits, the liner's check rows appended
// to `checks`, and a warning for each finding that is not for information.
void add_epdm_rows(EpdmResult& result, const EpdmLiner& liner, double rating, std::vector<CheckRow>& checks,
                   std::vector<std::string>& warnings);

// ", {zone name}" for an EPDM liner zone, else the fallback.
std::string zone_suffix(std::optional<EpdmZone> zone, std::string_view fallback);

}  // namespace vessora
