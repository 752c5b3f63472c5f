// Char and ablation of the liner along the case: the stations of the case
// wall and the EPDM-insulated closures, the heat soak through the liner, and
// the nominal thickness each zone needs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/bracket.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"
#include "engine/geometry.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// The case wall's margin at temperature under the motor's pressure: the
// closed thick cylinder's von Mises stress at the bore against the yield
// strength, and the thin-wall hoop stress against the ultimate, each with
// its design factor. None after the burn or without pressure.
std::function<std::optional<double>(double, double)> case_strength_margin(const ExposureContext& ctx,
                                                                         const Material& tube_material,
                                                                         const CaseDesign& design) {
    const double ri = (design.tube.od - 2 * design.tube.wall) / 2;
    const double ro = ri + body_wall(design.tube);
    const double d = ro * ro - ri * ri;
    const double s1 = (ri * ri + ro * ro) / d, s2 = -1.0, s3 = ri * ri / d;
    const double k = std::sqrt(((s1 - s2) * (s1 - s2) + (s2 - s3) * (s2 - s3) + (s3 - s1) * (s3 - s1)) / 2);
    const double hoop = (ri + ro) / (2 * (ro - ri));
    const Factors& f = design.factors;
    return [&ctx, curve = strength_curve(tube_material, f.exposure_h), k, hoop, df_y = f.df_yield,
            df_u = f.df_ultimate, cursor = std::size_t{0}, looked_up = std::optional<std::pair<std::uint64_t, Strengths>>()](
               double t, double bond_t) mutable -> std::optional<double> {
        if (t > ctx.t_end + 1e-12) return std::nullopt;
        const double p = ctx.run && !ctx.run->t.empty() ? std::fmax(run_pressure_at(ctx, t, &cursor) - ctx.ambient, 0.0)
                                                        : ctx.meop;
        if (!(p > 0)) return std::nullopt;
        // Until the heat reaches it the bond line keeps one temperature,
        // step after step: its strengths are looked up once for it.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(bond_t);
        if (!looked_up || looked_up->first != bits) looked_up.emplace(bits, strengths_at(curve, bond_t));
        const Strengths a = looked_up->second;
        return std::fmin(a.fty / (df_y * k * p), a.ftu / (df_u * hoop * p)) - 1;
    };
}

// Depth charred and ablated from `start` to the end of the burn, by the
// 200-step midpoint sum of the rate.
double affected_depth(const std::function<double(double)>& rate, double start, double t_end) {
    if (!(start < t_end)) return 0;
    const double dt = (t_end - start) / 200;
    double depth = 0;
    for (int k = 0; k < 200; ++k) depth += rate(start + (k + 0.5) * dt) * dt;
    return depth;
}

// A criterion of a thickness search: what a run must show to pass, how far
// a run must go to show it, and where it shows it, how near it is to passing.
struct Criterion {
    std::function<bool(const ConductionResult&)> pass;
    ConductionStop stop;
    std::function<std::optional<double>(const ConductionResult&)> measure;
};

// c2: the bond line stays at or under its limit and the liner holds. A run
// may end once the bond line passes the limit. The bond line's rise over the
// initial temperature goes near as one over the stack's heat capacity, which
// grows in step with the sheet: one over the rise is near linear in the
// nominal, measured from a run that went to its end.
Criterion bond_line_holds(double limit, double initial_t) {
    return {[limit](const ConductionResult& r) { return !r.burned_through && !r.unfinished && limit >= r.peak_bond; },
            ConductionStop{false, limit, std::nullopt},
            [limit, initial_t](const ConductionResult& r) -> std::optional<double> {
                if (r.stopped || r.burned_through || r.unfinished || !(r.peak_bond > initial_t) || !(limit > initial_t)) {
                    return std::nullopt;
                }
                return 1 / (limit - initial_t) - 1 / (r.peak_bond - initial_t);
            }};
}

// c3: the wall keeps its margin at temperature and the liner holds, which
// the burn alone decides; a run may end once the margin fails.
Criterion wall_holds() {
    return {[](const ConductionResult& r) {
                return !r.burned_through && !r.unfinished && (!r.least_margin || r.least_margin->first >= -1e-9);
            },
            ConductionStop{true, std::nullopt, -1e-9}, nullptr};
}

// The trials of one station's searches, run as the criteria ask for them. A
// sheet's run serves every criterion whose answer it shows, so a thickness is
// run once where it can be: every criterion starts on the same two.
class Trials {
public:
    using Run = std::function<ConductionResult(double nominal, const ConductionStop& stop)>;
    explicit Trials(Run run) : run_(std::move(run)) {}

    SearchTrial trial(double nominal, const Criterion& criterion) {
        const auto bits = std::bit_cast<std::uint64_t>(nominal);
        auto it = std::ranges::find(runs_, bits, &Trial::bits);
        if (it == runs_.end() || !answers(it->result, criterion.stop)) {
            ConductionResult r = run_(nominal, criterion.stop);
            if (it == runs_.end()) {
                runs_.push_back(Trial{bits, std::move(r)});
                it = runs_.end() - 1;
            } else {
                it->result = std::move(r);
            }
        }
        return {criterion.pass(it->result), criterion.measure ? criterion.measure(it->result) : std::nullopt};
    }

private:
    struct Trial {
        std::uint64_t bits;
        ConductionResult result;
    };
    Run run_;
    std::vector<Trial> runs_;
};

// Each search halves its span twelve times.
constexpr int search_halvings = 12;

// A trial's nominal and its measure.
struct Measured {
    double nominal;
    double measure;
    bool passed;
};

// Where the measure's line through two trials crosses 0, inside the bracket.
std::optional<double> line_crossing(const Measured& a, const Measured& b, const Bracket& known) {
    const double x = a.nominal + (b.nominal - a.nominal) * a.measure / (a.measure - b.measure);
    if (!std::isfinite(x) || known.tells(x)) return std::nullopt;
    return x;
}

// Where the measure says the trials start to pass: on the line through the
// two latest measured trials, which closes in fast where the measure curves,
// or where that crosses outside the bracket, through the nearest measured
// trial each side.
std::optional<double> crossing(const std::vector<Measured>& measured, const Bracket& known) {
    if (measured.size() < 2) return std::nullopt;
    if (auto x = line_crossing(measured[measured.size() - 2], measured.back(), known)) return x;
    const Measured* below = nullptr;
    const Measured* above = nullptr;
    for (const Measured& m : measured) {
        if (!m.passed && (!below || m.nominal > below->nominal)) below = &m;
        if (m.passed && (!above || m.nominal < above->nominal)) above = &m;
    }
    if (!below || !above) return std::nullopt;
    return line_crossing(*below, *above, known);
}

// The bracket that trials placed ahead of the halvings show, from a first
// trial that failed at `t1`. While the halvings are open, the two of them
// either side of where the measure says the trials start to pass are tried:
// once one fails and the other passes, the halvings are closed. Where the
// measure says nothing yet, the first open halving is tried, as the
// bisection would. Four trials placed by the measure at most, which a
// measure that misleads wastes; the halvings try what is left.
Bracket bracket(double t1, double t_max, const std::function<SearchTrial(double)>& trial,
                std::vector<Measured> measured) {
    Bracket known{t1, std::numeric_limits<double>::infinity()};
    // Each round closes a halving at least, but where a nominal is not a
    // number.
    for (int placed = 0, round = 0; placed < 4 && round < 12; ++round) {
        std::vector<double> open;
        if (const std::optional<double> guess = crossing(measured, known)) {
            const auto [lo, hi] = halvings(t1, t_max, search_halvings,
                                           [&](double mid) { return known.tells(mid).value_or(mid >= *guess); });
            for (const double x : {lo, hi}) {
                if (!known.tells(x)) open.push_back(x);
            }
            placed += static_cast<int>(open.size());
        } else {
            halvings(t1, t_max, search_halvings, [&](double mid) {
                const std::optional<bool> told = known.tells(mid);
                if (!told && open.empty()) open.push_back(mid);
                return told.value_or(true);
            });
        }
        if (open.empty()) break;
        for (const double x : open) {
            const SearchTrial r = trial(x);
            known.take(x, r.passes);
            if (r.measure) measured.push_back({x, *r.measure, r.passes});
        }
    }
    return known;
}

// The thinnest nominal from `t1` up to one inch that meets the criterion.
std::optional<double> thinnest_meeting(Trials& trials, double t1, const Criterion& criterion) {
    return thinnest_passing(t1, inch, [&](double nominal) { return trials.trial(nominal, criterion); });
}

struct Requirement {
    std::optional<double> nominal;
    GoverningCriterion governing = GoverningCriterion::c1;
};

// Ten centimetres of EPDM: four times the thickest search, a thousand cells.
constexpr double thickest_trial = 0.1;  // m

// What a case-wall station needs of the three criteria, c3 only where the
// wall's strength at temperature is known; c3 is not searched once c2 finds
// nothing.
Requirement wall_requirement(Trials& trials, double t1, double c1, double limit, double initial_t,
                             bool with_strength) {
    // A start past the thickest liner the search models needs no run: no
    // sheet up to one inch meets c1 (and the conduction would not end).
    if (!(t1 <= thickest_trial)) return {std::nullopt, GoverningCriterion::c1};
    const std::optional<double> c2 = thinnest_meeting(trials, t1, bond_line_holds(limit, initial_t));
    if (!c2) return {std::nullopt, GoverningCriterion::c2};
    double c3 = 0.0;
    if (with_strength) {
        const std::optional<double> found = thinnest_meeting(trials, t1, wall_holds());
        if (!found) return {std::nullopt, GoverningCriterion::c3};
        c3 = *found;
    }
    const double m = *c2 > c1 + 1e-12 ? *c2 : c1;
    if (c3 > m + 1e-12) return {c3, GoverningCriterion::c3};
    if (*c2 > c1 + 1e-12) return {*c2, GoverningCriterion::c2};
    return {c1, GoverningCriterion::c1};
}

// The sentence that blocks the analysis where a station's conduction could
// not be followed to its peak.
std::string unfinished_station(std::string_view where) {
    return fmt::format("The EPDM liner's conduction {} could not be followed to its peak within the work budget.",
                       where);
}

// A station's temperatures from its conduction: the wall's inner face is
// the bond line.
void take_temperatures(EpdmStation& st, const ConductionResult& r) {
    st.peak_bond = st.peak_wall = r.peak_bond;
    st.peak_wall_mean = r.peak_wall_mean;
    st.t_peak = r.t_peak;
    st.burning_wall = r.peak_bond_in_burn;
    st.at_end_wall = r.bond_at_burn_end;
    st.outer_peak = r.peak_outer;
}

// A closure's EPDM insulation and the body behind it.
struct ClosureStation {
    EpdmZone zone;
    const Closure* closure;
    double x;
    double wall;
};

// Stations of one zone uncovered within one quantum `dq` of time share a
// conduction, started at the quantum; under a power law, whose rate is local,
// each station runs its own.
double quantised_start(double t_uncover, double dq, double t_end) {
    return std::fmin(std::floor(t_uncover / dq) * dq, t_end);
}
std::pair<int, std::int64_t> conduction_key(EpdmZone zone, bool any_law, std::size_t station, double t_q, double dq) {
    return {static_cast<int>(zone),
            any_law ? static_cast<std::int64_t>(station) : saturate<std::int64_t>(std::round(t_q / dq))};
}

// The case-wall stations' conductions, counted before any runs: the sentence
// that blocks the analysis when together they would cost more than it runs.
// The run's samples count too: each step looks its pressure and its station
// profile up by bisection, and the analysis reads every sample a few times.
std::optional<std::string> stations_over_budget(const ExposureContext& ctx, std::size_t n, double length, double dq,
                                                bool any_law, double epdm_thickness, double soak) {
    const std::size_t samples = ctx.run ? ctx.run->t.size() : 0;
    const std::size_t profile = ctx.run ? ctx.run->profile_t.size() : 0;
    const std::uint64_t cells = ablating_cells(epdm_thickness) + 8 + std::bit_width(samples) + std::bit_width(profile);
    std::set<std::pair<int, std::int64_t>> keys;
    std::uint64_t work = 8 * static_cast<std::uint64_t>(samples);
    // Past the budget the stations are still counted, for the sentence to
    // say how many run on their own; their work is no longer summed.
    for (std::size_t i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) * length / static_cast<double>(n);
        const std::optional<double> t_uncover = uncover_time(ctx.run, x, ctx.aft_face);
        if (!t_uncover) continue;
        const double t_q = quantised_start(*t_uncover, dq, ctx.t_end);
        const auto key = conduction_key(wall_zone_at(ctx, x), any_law, i, t_q, dq);
        if (!keys.insert(key).second || work > max_stations_work) continue;
        const std::uint64_t more = conduction_work(cells, t_q, ctx.t_end, soak);
        work = more > max_stations_work ? max_stations_work + 1 : work + more;
    }
    if (work <= max_stations_work) return std::nullopt;
    return fmt::format(
        "The EPDM liner would take too long to work out: {} stations through a {} s burn, {} of them heated on their "
        "own. Widen the station spacing.",
        n + 1, fixed(ctx.t_end, 1), keys.size());
}

}  // namespace

std::optional<double> pick_stock_thickness(std::span<const double> stock, double required) {
    std::optional<double> best;
    for (const double t : stock) {
        if (!(t > 0) || !(t >= required - 1e-9)) continue;
        if (!best || t < *best) best = t;
    }
    return best;
}

std::optional<double> thinnest_passing(double t1, double t_max,
                                       const std::function<SearchTrial(double nominal)>& trial) {
    const SearchTrial first = trial(t1);
    if (first.passes) return t1;
    std::vector<Measured> measured;
    if (first.measure) measured.push_back({t1, *first.measure, false});
    const Bracket known = bracket(t1, t_max, trial, std::move(measured));
    // Where no trial passed, the thickest tells whether any does.
    const std::optional<bool> at_max = known.tells(t_max);
    if (!(at_max ? *at_max : trial(t_max).passes)) return std::nullopt;
    return halvings(t1, t_max, search_halvings, [&](double mid) {
               const std::optional<bool> told = known.tells(mid);
               return told ? *told : trial(mid).passes;
           })
        .second;
}

namespace {

// 1. The thicknesses and the bond line's limit.
Sourced start(EpdmResult& out, const EpdmLiner& liner, const CaseDesign& design) {
    out.schema = 1;
    out.nominal = design.liner.thickness;
    out.installed_min = std::fmax(out.nominal - std::fmax(liner.tolerance.value, 0.0), 0.0);
    Sourced limit = liner.case_bond.bondline_limit.value_or(
        Sourced{333.15, provenance::Placeholder{"the adhesive's Tg or maximum service temperature is not entered"}});
    out.bond_limit = limit.value;
    return limit;
}

// 2. When each station is exposed, and how that was judged.
ExposureContext exposure(EpdmResult& out, const EpdmContext& context, const CaseDesign& design) {
    ExposureContext ctx = build_exposure_context(design, context.loads, context.room, context.propellant_length,
                                                 context.meop, context.liner.settings);
    out.t_end = ctx.t_end;
    out.t_end_basis = ctx.t_end_basis;
    if (context.loads) {
        out.exposure_basis = fmt::format(
            "Granulon burnback: each station is uncovered when its web burns out; stations aft of the grain's aft "
            "face ({} from the head end) see the whole burn",
            inch_length_text(ctx.aft_face, 2));
    } else {
        out.exposure_basis =
            fmt::format("No Granulon burnback: every station exposed for the whole burn, {} s (conservative)",
                        fixed(ctx.t_end, 2));
        out.findings.push_back(
            {"INPUT", FindingSeverity::warn, std::nullopt,
             fmt::format("No Granulon motor linked: every station is taken as exposed for the whole burn ({} s), "
                         "which errs safe. Link the Granulon motor for each station's own exposure.",
                         fixed(ctx.t_end, 2))});
    }
    return ctx;
}

// What the steps along the case share once the rates are known: the
// stations' spacing and quantum of time, the zones' rates, and the
// conduction every station runs, with (4.) the case's strength at
// temperature where the tube material has derating data.
struct Along {
    const EpdmContext& context;
    const CaseDesign& design;
    const ExposureContext& ctx;
    const ZoneRates& rates;
    double tol = 0;
    double limit = 0;
    double length = 0;  // of case wall the stations cover
    std::size_t n = 0;  // station intervals
    double dq = 0;      // the quantum of uncover times
    bool any_law = false;
    WallConductionContext wc = {};

    const ZoneRateEntry& entry(EpdmZone z) const { return rates[zone_index(z)]; }
    std::function<double(double)> rate(const ZoneRateEntry& e, double x, double mult) const {
        return ablation_rate_over_time(e, ctx, x, mult);
    }
    // The trials of a search: the sheet of a nominal in front of the
    // station's wall, from its start.
    Trials trials(const Material& body, double wall_thickness, double t_start, std::function<double(double)> r,
                  bool with_margin) const {
        return Trials([this, &body, wall_thickness, t_start, r = std::move(r), with_margin](
                          double nominal, const ConductionStop& stop) {
            return epdm_wall_conduction(wc, std::fmax(nominal - tol, 0.0), body, wall_thickness, t_start, r,
                                        with_margin, false, stop);
        });
    }
};

// 3. From the zone rates, what the steps along the case share; or the
// sentence that blocks the analysis when together the stations'
// conductions, counted before any runs, would cost more than it runs.
std::expected<Along, std::string> along_the_case(const EpdmContext& context, const CaseDesign& design,
                                                 const ExposureContext& ctx, const ZoneRates& rates,
                                                 double installed_min, double limit) {
    const Settings& settings = context.liner.settings;
    Along a{.context = context, .design = design, .ctx = ctx, .rates = rates};
    a.tol = std::fmax(context.liner.tolerance.value, 0.0);
    a.limit = limit;
    a.length = std::fmax(context.room, 0.0);
    a.n = std::max<std::size_t>(
        1, saturate<std::size_t>(std::ceil(a.length / std::fmax(settings.station_spacing, 0.0001))));
    a.dq = std::fmax(ctx.t_end / 200, 0.0001);
    a.any_law = std::ranges::any_of(rates, [](const ZoneRateEntry& e) { return e.law.has_value(); });
    const EpdmMaterial& m = context.liner.material;
    a.wc.k = m.k.value;
    a.wc.density = m.density.value;
    a.wc.cp = m.cp.value;
    a.wc.initial_t = design.loads.ambient_t;
    a.wc.char_t = m.t_pyro_c.value + kelvin_offset;
    a.wc.t_end = ctx.t_end;
    a.wc.soak = settings.soak_s;
    if (!design.tube.winding && !context.tube_material.derate.empty()) {
        a.wc.strength_margin = case_strength_margin(ctx, context.tube_material, design);
    }
    if (auto over = stations_over_budget(ctx, a.n, a.length, a.dq, a.any_law, installed_min, settings.soak_s)) {
        return std::unexpected(std::move(*over));
    }
    return a;
}

// 5. The case-wall stations, head end first. Stations of one zone uncovered
// within one quantum of time share a conduction (each station runs its own
// under a power law, whose rate is local); the conductions go side by side.
void wall_stations(EpdmResult& out, const Along& a, std::optional<std::string>& unfinished) {
    const Settings& settings = a.context.liner.settings;
    const double t_end = a.ctx.t_end;
    // Each station's conduction in `runs`, by its key.
    std::map<std::pair<int, std::int64_t>, std::size_t> run_of;
    std::vector<ConductionSetup> setups;
    std::vector<std::optional<std::size_t>> station_run;
    for (std::size_t i = 0; i <= a.n; ++i) {
        EpdmStation st;
        st.x = static_cast<double>(i) * a.length / static_cast<double>(a.n);
        st.zone = wall_zone_at(a.ctx, st.x);
        const ZoneRateEntry& entry = a.entry(st.zone);
        st.multiplier = zone_multiplier(entry, st.zone, settings);
        const auto rate = a.rate(entry, st.x, st.multiplier);
        st.t_uncover = uncover_time(a.ctx.run, st.x, a.ctx.aft_face);
        std::optional<std::size_t> run;
        if (st.t_uncover) {
            const double t_q = quantised_start(*st.t_uncover, a.dq, t_end);
            st.t_exposure = std::fmax(t_end - t_q, 0.0);
            const auto [it, added] = run_of.try_emplace(conduction_key(st.zone, a.any_law, i, t_q, a.dq), setups.size());
            if (added) {
                setups.push_back(epdm_wall_setup(a.wc, out.installed_min, a.context.tube_material, a.design.tube.wall,
                                                 t_q, rate, true, false));
            }
            run = it->second;
            st.affected_depth = affected_depth(rate, t_q, t_end);
        } else {
            st.peak_bond = st.peak_wall = st.peak_wall_mean = st.burning_wall = st.at_end_wall = st.outer_peak =
                a.wc.initial_t;
        }
        st.rate = st.t_exposure > 0 ? st.affected_depth / st.t_exposure : entry.rate * st.multiplier;
        st.virgin_remaining = out.installed_min - st.affected_depth;
        st.c1_nominal = provenance_safety_factor(entry.provenance, settings) * st.affected_depth + a.tol;
        out.stations.push_back(std::move(st));
        station_run.push_back(run);
    }
    const std::vector<ConductionResult> runs = conduct_1d_each(setups);
    for (std::size_t i = 0; i < out.stations.size(); ++i) {
        if (!station_run[i]) continue;
        const ConductionResult& r = runs[*station_run[i]];
        EpdmStation& st = out.stations[i];
        take_temperatures(st, r);
        if (r.unfinished && !unfinished) {
            unfinished = unfinished_station(fmt::format("at {} along the wall", inch_length_text(st.x, 1)));
        }
        if (r.least_margin) st.min_margin = std::array<double, 2>{r.least_margin->first, r.least_margin->second};
    }
}

// 6. The closures' EPDM insulation; a closure of a material the library
// lacks is left out.
std::vector<ClosureStation> closure_stations(EpdmResult& out, const Along& a, std::optional<std::string>& unfinished) {
    const Settings& settings = a.context.liner.settings;
    const double t_end = a.ctx.t_end;
    std::vector<ClosureStation> closures;
    for (const ClosureStation c : {ClosureStation{EpdmZone::forward_closure, &a.design.forward, 0.0,
                                                  a.context.forward_length},
                                   ClosureStation{EpdmZone::aft_closure_nozzle_entry, &a.design.aft, a.length,
                                                  a.context.aft_length}}) {
        const auto& ins = c.closure->insulation;
        if (!ins || !is_epdm_liner_key(ins->material) || !material_by_key(c.closure->material)) continue;
        const Material& body = *material_by_key(c.closure->material);
        const ZoneRateEntry& entry = a.entry(c.zone);
        EpdmStation st;
        st.x = c.x;
        st.zone = c.zone;
        st.multiplier = zone_multiplier(entry, c.zone, settings);
        const auto rate = a.rate(entry, c.x, st.multiplier);
        const double epdm = std::fmax(ins->thickness - a.tol, 0.0);
        const ConductionResult r = epdm_wall_conduction(a.wc, epdm, body, c.wall, 0, rate, false, false);
        take_temperatures(st, r);
        if (r.unfinished && !unfinished) {
            unfinished = unfinished_station(c.zone == EpdmZone::forward_closure ? "on the forward closure"
                                                                                : "on the aft closure");
        }
        st.t_uncover = 0.0;
        st.t_exposure = t_end;
        st.affected_depth = affected_depth(rate, 0, t_end);
        st.rate = st.affected_depth / std::fmax(t_end, 1e-9);
        st.virgin_remaining = epdm - st.affected_depth;
        st.c1_nominal = provenance_safety_factor(entry.provenance, settings) * st.affected_depth + a.tol;
        out.closure_stations.push_back(std::move(st));
        closures.push_back(c);
    }
    return closures;
}

EpdmZoneResult zone_row(const Along& a, EpdmZone zone, std::size_t station, const EpdmStation& st,
                        const ZoneRateEntry& entry, double multiplier) {
    EpdmZoneResult z;
    z.zone = zone;
    z.station = station;
    z.required_nominal = st.required_nominal;
    z.governing = st.governing;
    if (st.required_nominal) z.stock = pick_stock_thickness(a.context.liner.stock, *st.required_nominal);
    z.sf = provenance_safety_factor(entry.provenance, a.context.liner.settings);
    z.rate = entry.rate * multiplier;
    z.multiplier = multiplier;
    z.rate_source = provenance_text(entry.provenance);
    return z;
}

// 7. The thickness each case-wall zone needs, searched at the station
// exposed longest and at the one charred deepest.
void wall_zone_requirements(EpdmResult& out, const Along& a) {
    const bool with_strength = static_cast<bool>(a.wc.strength_margin);
    for (const EpdmZone zone : {EpdmZone::case_wall, EpdmZone::aft_case_wall}) {
        std::optional<std::size_t> longest, deepest;
        for (std::size_t i = 0; i < out.stations.size(); ++i) {
            const EpdmStation& st = out.stations[i];
            if (st.zone != zone || !st.t_uncover) continue;
            if (!longest || later_wins(st.t_exposure, out.stations[*longest].t_exposure)) longest = i;
            if (!deepest || later_wins(st.affected_depth, out.stations[*deepest].affected_depth)) deepest = i;
        }
        if (!longest) continue;
        std::vector<std::size_t> candidates{*longest};
        if (*deepest != *longest) candidates.push_back(*deepest);
        const ZoneRateEntry& entry = a.entry(zone);
        std::size_t governing = candidates.front();
        for (const std::size_t i : candidates) {
            EpdmStation& st = out.stations[i];
            Trials trials = a.trials(a.context.tube_material, a.design.tube.wall, st.t_uncover.value_or(0.0),
                                     a.rate(entry, st.x, st.multiplier), true);
            const Requirement req = wall_requirement(trials, st.affected_depth + a.tol + 1e-5, st.c1_nominal,
                                                     a.limit, a.wc.initial_t, with_strength);
            st.required_nominal = req.nominal;
            st.governing = req.governing;
            const auto& held = out.stations[governing].required_nominal;
            if (i != governing && held && (!req.nominal || *req.nominal > *held)) governing = i;
        }
        const EpdmStation& first = out.stations[candidates.front()];
        out.zones.push_back(zone_row(a, zone, governing, out.stations[governing], entry, first.multiplier));
    }
}

// 8. Each closure's insulation: the bond line's limit or the affected depth
// with its safety factor.
void closure_zone_requirements(EpdmResult& out, const Along& a, const std::vector<ClosureStation>& closures) {
    for (std::size_t j = 0; j < out.closure_stations.size(); ++j) {
        EpdmStation& st = out.closure_stations[j];
        const ClosureStation& c = closures[j];
        const ZoneRateEntry& entry = a.entry(st.zone);
        Trials trials =
            a.trials(*material_by_key(c.closure->material), c.wall, 0, a.rate(entry, st.x, st.multiplier), false);
        const std::optional<double> c2 =
            thinnest_meeting(trials, st.affected_depth + a.tol + 1e-5, bond_line_holds(a.limit, a.wc.initial_t));
        if (!c2) {
            st.required_nominal = std::nullopt;
            st.governing = GoverningCriterion::c2;
        } else if (*c2 > st.c1_nominal + 1e-12) {
            st.required_nominal = *c2;
            st.governing = GoverningCriterion::c2;
        } else {
            // A negative rate typed in could ask for less than nothing.
            st.required_nominal = std::fmax(st.c1_nominal, 0.0);
            st.governing = GoverningCriterion::c1;
        }
        out.zones.push_back(zone_row(a, st.zone, j, st, entry, st.multiplier));
    }
}

// 9. The case wall needs what its thickest zone needs.
void overall_requirement(EpdmResult& out, const EpdmLiner& liner) {
    const std::vector<EpdmZoneResult> wall_zones = case_wall_zone_rows(out.zones);
    if (wall_zones.empty() ||
        !std::ranges::all_of(wall_zones, [](const EpdmZoneResult& z) { return z.required_nominal.has_value(); })) {
        return;
    }
    double most = *wall_zones.front().required_nominal;
    for (const EpdmZoneResult& z : wall_zones) most = std::fmax(most, *z.required_nominal);
    out.required_nominal = most;
    out.stock_pick = pick_stock_thickness(liner.stock, most);
}

// 10. The station whose bond line gets hottest, and 11. its history, through
// the cool-down as it settles or past its peak.
void governing_history(EpdmResult& out, const Along& a) {
    for (std::size_t i = 1; i < out.stations.size(); ++i) {
        if (later_wins(out.stations[i].peak_bond, out.stations[out.governing_station].peak_bond)) {
            out.governing_station = i;
        }
    }
    if (out.stations.empty() || !out.stations[out.governing_station].t_uncover) return;
    const EpdmStation& st = out.stations[out.governing_station];
    const double t_q = quantised_start(*st.t_uncover, a.dq, a.ctx.t_end);
    ConductionResult traced = epdm_wall_conduction(a.wc, out.installed_min, a.context.tube_material,
                                                   a.design.tube.wall, t_q,
                                                   a.rate(a.entry(st.zone), st.x, st.multiplier), false, true);
    if (!traced.trace) return;
    ConductionTrace& t = *traced.trace;
    out.trace = EpdmTrace{std::move(t.t),         std::move(t.bond),  std::move(t.wall),
                          std::move(t.wall_mean), std::move(t.outer), std::move(t.front)};
}

// 12. The least margin of the case's strength at temperature.
void structural_margin(EpdmResult& out) {
    const EpdmStation* weakest = nullptr;
    for (const EpdmStation& st : out.stations) {
        if (st.min_margin &&
            (!weakest || total_order_key((*st.min_margin)[0]) < total_order_key((*weakest->min_margin)[0]))) {
            weakest = &st;
        }
    }
    if (weakest) out.structural = std::array<double, 3>{(*weakest->min_margin)[0], (*weakest->min_margin)[1], weakest->x};
}

// 13. How the strength at temperature was judged.
std::string structural_note(const CaseDesign& design, const Material& tube_material) {
    if (!design.tube.winding && !tube_material.derate.empty()) {
        return fmt::format(
            "{} at the case's inner-surface temperature through the burn, against Granulon's pressure (or the MEOP "
            "held through the burn), {} h strength curve (MIL-HDBK-5J), df_yield {} and df_ultimate {}.",
            tube_material.name, plain(design.factors.exposure_h), plain(design.factors.df_yield),
            plain(design.factors.df_ultimate));
    }
    return fmt::format(
        "No temperature derating data for {}: F3 is not evaluated; peak wall temperature is reported instead.",
        tube_material.name);
}

}  // namespace

EpdmResult epdm_ablation(const EpdmContext& context, const CaseDesign& design) {
    const EpdmLiner& liner = context.liner;
    EpdmResult out;
    const Sourced bond_limit = start(out, liner, design);
    const ExposureContext ctx = exposure(out, context, design);
    out.fits = fit_measured_rates(liner, ctx);
    const auto rates = build_zone_rates(liner, out.fits);
    const auto along = rates ? along_the_case(context, design, ctx, *rates, out.installed_min, bond_limit.value)
                             : std::unexpected(rates.error());
    std::optional<std::string> unfinished;
    if (along) {
        wall_stations(out, *along, unfinished);
        const std::vector<ClosureStation> closures = closure_stations(out, *along, unfinished);
        wall_zone_requirements(out, *along);
        closure_zone_requirements(out, *along, closures);
        overall_requirement(out, liner);
        governing_history(out, *along);
        structural_margin(out);
    }
    if (!along || unfinished) {
        out.blocked = along ? *unfinished : along.error();
        out.findings.push_back({"BLOCKED", FindingSeverity::fail, std::nullopt, *out.blocked});
    }
    out.structural_note = structural_note(design, context.tube_material);
    // 14. Findings, debond rows, inputs, placeholders and checklist.
    epdm_findings_and_checklist(context, design, out, bond_limit);
    return out;
}

}  // namespace vessora
