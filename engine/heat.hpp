// Heat: transient conduction through the case wall, planar with a receding
// char front and radial through cylindrical layers, and the heat analysis
// along the case (stations along the tube, both closure ends, the liner that
// would hold the wall under its limit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/materials.hpp"
#include "engine/out_of_line.hpp"

namespace vessora {

struct CaseDesign;
struct CaseLoads;

// Stefan–Boltzmann constant, W/(m²·K⁴).
inline constexpr double STEFAN_BOLTZMANN = 5.670374e-8;

// The combustion gas at the hot face: a film coefficient (W/(m²·K)) and the
// gas temperature (K).
struct GasFilm {
    double h = 0;
    double gas_t = 0;
    bool operator==(const GasFilm&) const = default;
};

// The gas side over time (s): the film, or none while the gas does not heat.
using GasBoundary = std::function<std::optional<GasFilm>(double t)>;

// ---------------------------------------------------------------- planar conduction with a char front

// One plane layer, hot side first. A layer not thicker than 0 is left out;
// 0 cells count as 1.
struct ConductionLayer {
    double k = 0;        // W/(m·K)
    double density = 0;  // kg/m³
    double cp = 0;       // J/(kg·K)
    double thickness = 0;
    std::uint64_t cells = 0;
    bool ablating = false;  // the char front can consume it
    bool operator==(const ConductionLayer&) const = default;
};

// When a run that only decides (a thickness search) may end, its answer
// known: with `past_burn` after the first step past the burn, when the front,
// the burn-through and the least margin are final; with `above` once the
// bond line passes that temperature or the front burns through, or, cooling
// through an outside film, once it can no longer pass it; with
// `margin_below` once the least margin falls below it or the front burns
// through.
struct ConductionStop {
    bool past_burn = false;
    std::optional<double> above;
    std::optional<double> margin_below;
    bool operator==(const ConductionStop&) const = default;
};

// The input of `conduct_1d`. The callbacks belong to the caller and are only
// called during the call, on the caller's thread.
struct ConductionSetup {
    std::optional<double> probe_depth;  // m from the hot face; its cell's peak during the burn is reported
    std::vector<ConductionLayer> layers;
    std::function<double(double t)> recession_rate;  // m/s; empty: the front never moves
    double initial_t = 0;                            // K, every cell at t_start
    double char_t = 0;                               // K, the front's temperature
    double t_start = 0;                              // s
    double t_end = 0;  // s: the front moves and the gas heats only up to here
    double soak = 0;   // s after t_end during which the front is still held at char_t
    // The wall's structural margin at a time with its inner face at a temperature.
    std::function<std::optional<double>(double t, double bond_t)> strength_margin;
    double outer_h = 0;  // W/(m²·K); not above 0: an insulated outer face
    double outer_t = 0;  // K
    GasBoundary gas_side;  // empty: the hot face is the char front from the start
    double emissivity = 0;
    bool stop_at_burn_end = false;
    bool keep_trace = false;
    // Past the burn and the soak, an insulated stack's cool-down is drawn
    // until the bond line has fallen on consecutive steps for more than
    // 10 s, rather than until it rises slowly: the trace then shows its peak
    // passed.
    bool end_after_peak = false;
    // How long past the soak an insulated stack's cool-down is drawn at
    // most, s, where its peaks are known without it (settled); a cool-down
    // followed to its peaks (see `conduct_1d`) goes on until they are final.
    double cool_down_cap = 900;
    // The burn's step, s, where the run needs one finer than its own (a
    // 300th of the burn, within 0.1 ms and 20 ms), and cool-down steps that
    // grow from it by a hundredth of the time since the soak, to 1 s (else
    // from 50 ms by 0.02 s a second, to 2 s): a closure's, stepped as its
    // radial run is (see engine/heat/depth.cpp).
    std::optional<double> burn_step;
    bool fine_cool_down = false;
    // With `gas_side`: once the front is through the ablating layers, they
    // are gone with the gas and the wall's face takes it as a bare face does
    // (a closure's insulator disc); else the wall sits under the char, held
    // at the char temperature (a liner).
    bool bares_when_through = false;
    // With an outside film, the readings past the soak that the run follows
    // until they are at their peaks for good besides the bond line and the
    // probe: a reading not followed keeps the peak it reached on the way.
    bool follows_outer = true;
    bool follows_wall_mean = true;
    ConductionStop stop;
};

// A sampled history, one entry per recorded step. `wall` repeats `bond`: the
// wall's inner face is the bond line.
struct ConductionTrace {
    std::vector<double> t;          // s, the step's end
    std::vector<double> bond;       // K
    std::vector<double> wall;       // K
    std::vector<double> wall_mean;  // K
    std::vector<double> outer;      // K, the outermost cell
    std::vector<double> front;      // m, the char front's depth
    bool operator==(const ConductionTrace&) const = default;
};

// Temperature peaks start at the initial temperature (`probe_peak` at 0); a
// value that is not a number never replaces one.
struct ConductionResult {
    std::optional<std::pair<double, double>> least_margin;  // (margin, time) during the burn
    std::optional<ConductionTrace> trace;  // asked for and the stack has a cell
    double peak_bond = 0;
    // 0 when the bond line never rose above the initial temperature; +∞ when
    // its peak is the temperature it settles at after the soak, which it
    // approaches but reaches at no step.
    double t_peak = 0;
    double peak_wall_mean = 0;
    double peak_bond_in_burn = 0;
    double bond_at_burn_end = 0;
    double peak_outer = 0;
    double probe_peak = 0;  // during the burn
    double probe_soak_peak = 0;  // through the burn and the soak
    bool burned_through = false;  // the front consumed every ablating cell
    bool stopped = false;         // ended early as the setup asked: later values are missing
    bool past_burn = false;       // a step ended after the burn
    // Not worked out to its end: past the work budget, or on temperatures
    // that are no numbers. A run not run at all holds the char temperature
    // at the bond line, which fails every criterion; one given up midway
    // holds what it reached.
    bool unfinished = false;
    // Ended early on a stop's mark that the bond line can no longer pass.
    bool held_below = false;
    bool operator==(const ConductionResult&) const = default;
};

// Whether a run's result shows what the run asked to stop at `stop` would,
// so that its answer to a criterion is that run's: a run that went to its
// end shows everything, and one that ended early what it passed on the way.
// Past the burn the front, the burn-through and the margin are final and a
// peak only grows, so once a stop's condition holds it holds to the end.
bool answers(const ConductionResult& r, const ConductionStop& stop);

// Transient conduction through the stack by implicit steps. The hot face
// starts heated by the gas through its film (or held at the char temperature
// when there is no gas side) and turns into a receding char front once its
// surface reaches the char temperature; with `bares_when_through`, a front
// through every ablating layer in front of the wall leaves the wall bare to
// the gas (see `advance_hot_face`). It follows the burn, the soak and the cool-down until
// the peaks are final. The probe is a depth below the hot face, read between
// the cells' centres and the faces between layers.
//
// A stack with an outside film cools to the air once nothing heats it: no
// later step takes any cell past a bound that falls as it cools (see
// `CoolingBound`), and the run ends once that bound shows the bond line and
// the probe (and, as the setup asks, the outer face and the wall's mean)
// each at its peak for good.
//
// A stack insulated on both faces (`outer_h` not above 0) keeps all its heat
// once the soak is over and settles at its energy-mean temperature, the cells
// the front removed rejoining at the char temperature. Where the wall takes
// the liner's heat up as it comes (the liner in front of the wall, the wall's
// diffusion time at most a quarter of the virgin liner's), the bond line, the
// wall and the outer face rise towards that temperature and never past it:
// the run ends with the soak, each of those peaks the larger of its value so
// far and the settled temperature (`t_peak` +∞ where that is the bond
// line's); with a trace it steps on through the cool-down for the trace
// alone. Elsewhere the cool-down is followed, in steps that grow with the
// time since the soak, until the bond line's peak is final to within a
// thousandth of a kelvin: the stack has no cell hotter than the larger of
// the peak so far and the settled temperature, the least each of those
// peaks can be. It is drawn at least as far as a settled run's trace.
//
// Never fails: a stack of more than `max_conduction_cells` cells, or one
// whose `conduction_work` is above `max_conduction_work`, is not run and
// ends `unfinished`, its bond line at the char temperature; a cool-down
// followed past that many cell-steps, or one whose temperatures are no
// numbers, ends `unfinished` with what it reached.
ConductionResult conduct_1d(const ConductionSetup& setup);
// The conductions of several setups, each result the bits `conduct_1d`
// gives its setup: run side by side, a step of each in turn, their solves
// interleaved so that one run's chain of dependent operations fills the wait
// on another's. Faster than one after the other; nothing else differs.
std::vector<ConductionResult> conduct_1d_each(std::span<const ConductionSetup> setups);
inline constexpr std::uint64_t max_conduction_cells = 1'000'000;

// What a conduction of `cells` cells from `t_start` to `t_end` with `soak`
// seconds held after it costs, before it runs, its burn in steps of
// `burn_step` (none: its own): cell-steps, each step counted with a fixed
// share for what it does besides the cells, the cool-down as far as
// `cool_down_cap` draws it (a cool-down followed further counts its steps as
// it takes them). Saturates; a span that is not finite costs nothing, as the
// conduction does not run.
std::uint64_t conduction_work(std::uint64_t cells, double t_start, double t_end, double soak,
                              std::optional<double> burn_step = std::nullopt);
// One conduction: a 15 cm liner through a 10-minute burn and soak is about
// a tenth of it (some seconds).
inline constexpr std::uint64_t max_conduction_work = 500'000'000;
// Every station of one heat or EPDM analysis together.
inline constexpr std::uint64_t max_stations_work = 1'000'000'000;

// Cells across an ablating layer: one per 0.1 mm, at least 20.
std::uint64_t ablating_cells(double thickness);

// ---------------------------------------------------------------- an EPDM liner station

// What every conduction of one EPDM liner analysis shares.
struct WallConductionContext {
    double k = 0;  // the compound's
    double density = 0;
    double cp = 0;
    double initial_t = 0;
    double char_t = 0;  // where the pyrolysis front sits
    double t_end = 0;
    double soak = 0;  // s the front stays held after the burn
    // The case's structural margin at (time, bond-line temperature); empty
    // when the wall's strength at temperature is not known.
    std::function<std::optional<double>(double, double)> strength_margin;
};

// The EPDM sheet (`epdm_thickness`, one cell per 0.1 mm, at least 20) in
// front of the wall (8 cells), insulated on both faces, from `t_start`
// through the burn and the soak, where the bond line's settled temperature
// is known, or, behind a wall too slow for that, on through the cool-down
// until the bond line's peak is final; with a trace on through the
// cool-down. A run may end sooner as `stop` asks.
ConductionResult epdm_wall_conduction(const WallConductionContext& ctx, double epdm_thickness,
                                      const Material& wall_material, double wall_thickness, double t_start,
                                      std::function<double(double)> recession_rate, bool with_margin,
                                      bool keep_trace, ConductionStop stop = {});
// The setup of that run, for runs side by side (`conduct_1d_each`).
ConductionSetup epdm_wall_setup(const WallConductionContext& ctx, double epdm_thickness,
                                const Material& wall_material, double wall_thickness, double t_start,
                                std::function<double(double)> recession_rate, bool with_margin, bool keep_trace,
                                ConductionStop stop = {});

// ---------------------------------------------------------------- radial conduction

// One cylindrical layer, inner to outer. A layer not thicker than 0 is left out.
struct WallLayer {
    Material material;  // k, density and cp are used
    double thickness = 0;
    bool structural = false;  // the tube wall or closure metal; clear for a liner or a disc
    bool operator==(const WallLayer&) const = default;
};

// A wall's temperature history; peaks in K, times in s.
struct HeatTrace {
    static constexpr std::string_view json_name = "HeatTrace";
    std::vector<double> t;
    std::vector<double> metal_max;  // the hottest structural cell
    std::vector<double> outer;      // the outermost cell
    std::vector<double> inner;      // the innermost cell, the gas side
    double peak = 0;
    double peak_t = 0;
    double at_burnout = 0;
    double outer_peak = 0;
    double probe_peak = 0;  // 0 without a probe
    double peak_burning = 0;
    // The probe's peak through the burn and the soak after it (0 without a
    // probe): how hot the parts at that depth get at all. Worked out for the
    // part temperatures; not in the answer.
    double probe_soak_peak = 0;
    // The run was given up past the work budget, or on temperatures that are
    // no numbers, before its peaks were final: they are what it reached.
    bool unfinished = false;
    bool operator==(const HeatTrace&) const = default;
};
template <class Io>
void members(Io& io, HeatTrace& h) {
    io.req("t", h.t);
    io.req("metal_max", h.metal_max);
    io.req("outer", h.outer);
    io.req("inner", h.inner);
    io.req("peak", h.peak);
    io.req("peak_t", h.peak_t);
    io.req("at_burnout", h.at_burnout);
    io.req("outer_peak", h.outer_peak);
    io.req("probe_peak", h.probe_peak);
    io.req("peak_burning", h.peak_burning);
}

// Transient conduction per metre of length through cylindrical layers from
// `r_inner` outward: heated through the gas film and by gas radiation
// (`emissivity`) until `t_end`, cooled to air at `t0` through `h_outer` on the
// outside, followed through the soak until the metal (its hottest point, its
// inner face included), the outermost cell and the probe are each at their
// peak for good. The probe is a depth below the heated face, read between
// the cells' centres and faces. The cells and the steps follow the depth the
// burn's heat reaches and how far it could lift the metal's face, so that
// those peaks come out within a fraction of a kelvin of a grid refined far
// past them (see engine/heat/depth.cpp). A very large `r_inner` makes a flat
// slab. Never fails; a `t_end` that is not finite gives the empty trace; a
// run past `max_conduction_work` cell-steps ends `unfinished`.
// With `stop_above` the run only decides whether the metal gets hotter than
// that: it ends once the metal does, its trace cut short.
// Without `follows_outer` the outermost cell keeps the peak it reached by the
// time the metal and the probe are final.
HeatTrace radial_heat_transient(double r_inner, std::span<const WallLayer> layers, double t0, double h_outer,
                                double emissivity, double t_end, const GasBoundary& gas,
                                std::optional<double> probe, std::optional<double> stop_above = std::nullopt,
                                bool follows_outer = true);

// ---------------------------------------------------------------- heat along the case

struct HeatStation {
    static constexpr std::string_view json_name = "HeatStation";
    double z = 0;            // m from the head end
    double exposed_for = 0;  // s of gas on the liner before burnout
    double h_end = 0;        // W/(m²·K), the gas film at burnout
    double peak = 0;
    double peak_t = 0;
    double at_burnout = 0;
    double outer_peak = 0;
    double peak_burning = 0;  // never below at_burnout
    bool operator==(const HeatStation&) const = default;
};
template <class Io>
void members(Io& io, HeatStation& s) {
    io.req("z", s.z);
    io.req("exposed_for", s.exposed_for);
    io.req("h_end", s.h_end);
    io.req("peak", s.peak);
    io.req("peak_t", s.peak_t);
    io.req("at_burnout", s.at_burnout);
    io.req("outer_peak", s.outer_peak);
    io.req("peak_burning", s.peak_burning);
}

struct HeatResult {
    static constexpr std::string_view json_name = "HeatResult";
    std::string source;  // where the loads came from
    std::vector<HeatStation> stations;  // head end first
    std::size_t worst = 0;              // the first of the hottest stations
    HeatTrace tube_trace;               // the worst station's history
    HeatTrace forward;
    HeatTrace aft;
    double limit = 0;                    // K, the wall-temperature limit
    std::optional<double> liner_needed;  // m; none when no liner up to `liner_search_most` holds the limit
    double burn_end = 0;                 // s
    std::vector<std::string> notes;
    bool operator==(const HeatResult&) const = default;
};
template <class Io>
void members(Io& io, HeatResult& h) {
    io.req("source", h.source);
    io.req("stations", h.stations);
    io.req("worst", h.worst);
    io.req("tube_trace", h.tube_trace);
    io.req("forward", h.forward);
    io.req("aft", h.aft);
    io.req("limit", h.limit);
    io.req("liner_needed", h.liner_needed);
    io.req("burn_end", h.burn_end);
    io.opt("notes", h.notes, {}, json::omit_if_empty);
}

// The gas of the heat analysis. The optional members come only from case loads.
struct GasProps {
    std::optional<double> cp;         // J/(kg·K)
    std::optional<double> viscosity;  // Pa·s
    std::optional<double> prandtl;
    double chamber_t = 0;   // K
    double gamma = 0;
    double molar_mass = 0;  // kg/kmol
    double condensed_fraction = 0;
    bool operator==(const GasProps&) const = default;
};

// From the case loads when there are any, else from the design's typed loads.
GasProps gas_props(const CaseDesign& design, const CaseLoads* loads);

// The gas's emissivity: 0.1 + 1.6 × the condensed fraction, at most 0.6.
double gas_emissivity(const GasProps& gas);

// Dittus–Boelter film coefficient, W/(m²·K), for mass flux g (kg/(m²·s)) in a
// passage of hydraulic diameter d (m). Missing transport properties are
// estimated from the chamber temperature, γ and the molar mass.
double gas_film_coefficient(const GasProps& gas, double g, double d);

// The wall-temperature limit of a design, K: the typed limit; for a wound
// tube the resin's Tg less 28 °C; the tube material's limit; else 150 °C.
double wall_temp_limit(const CaseDesign& design);

// The thickest liner the liner search tries in a bore of `bore` (m): a fifth
// of the bore, and 15 mm at most.
double liner_search_most(double bore);

// A liner or disc material that the char-front model follows: it has a char
// temperature and rate and is not EPDM (whose char the EPDM analysis follows).
bool is_charring(const Material& material);

// What heat analyses of designs that differ only at their closures have in
// common, kept under every input it was worked out from: the wall's stations
// with the liner they ask for, and each closure end's conduction. The fix
// search hands one to the analyses of its trials, which then work out only
// the end a trial changes; what an analysis takes from it is what it would
// work out alone, to the bit. Case loads are told apart by their address, so
// one memo serves loads that stay as they are while it lives. Safe to share
// between threads.
class HeatMemo {
public:
    HeatMemo();
    ~HeatMemo();
    HeatMemo(const HeatMemo&) = delete;
    HeatMemo& operator=(const HeatMemo&) = delete;

    struct Kept;  // the results by their keys, in engine/heat/along_case.cpp
    Kept& kept() { return *kept_; }

private:
    std::unique_ptr<Kept> kept_;
};

// How hot the wall gets along the tube and at both closures, during the burn
// and the soak after it, and the liner that would hold it under its limit.
// `loads`, when given, are the case loads the design is linked to; the closure
// lengths are each end's layout length; a groove depth is the depth below
// that end's gas face at which its closure is probed (the least depth of
// closure material between its O-ring grooves and the gas, or a bonded
// closure's bond), none when the end has neither. Fails on a material missing from the library, and
// with `heat_work_within`'s sentence. Without `wall_stations` the tube's
// stations, its worst history and the liner it needs are left out (an EPDM
// liner's own analysis gives the wall's heat), and nothing else changes.
// With a memo, the parts it holds are taken from it and the others kept in it.
std::expected<HeatResult, std::string> heat_along_case(const CaseDesign& design, const CaseLoads* loads,
                                                       double forward_length, double aft_length,
                                                       std::optional<double> forward_groove_depth,
                                                       std::optional<double> aft_groove_depth,
                                                       bool wall_stations = true, HeatMemo* memo = nullptr);

// Refuses, with one sentence, a heat analysis whose stations would cost more
// than `max_stations_work` together: many stations of case loads through a
// long burn behind a thick liner. `heat_along_case` runs it first.
std::expected<void, std::string> heat_work_within(const CaseDesign& design, const CaseLoads* loads);

// The result as compact JSON, members in declaration order, non-finite
// numbers as null, `notes` left out when empty.
void write_heat_result_json(const HeatResult& heat, std::string& out);

// Appends to `warnings` every note that says a liner chars through.
void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes);

// The record kit's readers and writers of these records are made once, in engine/heat/along_case.cpp.
extern template struct OutOfLine<HeatResult>;
extern template struct json::RecordCodec<HeatTrace>;
extern template struct json::RecordCodec<HeatStation>;
extern template struct json::RecordCodec<HeatResult>;

}  // namespace vessora
