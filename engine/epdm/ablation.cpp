// Char and ablation of the liner along the case: the stations of the case
// wall and the EPDM-insulated closures, the heat soak through the liner, and
// the nominal thickness each zone needs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
    const double ro = ri + as_bought_wall(design.tube);
    const double d = ro * ro - ri * ri;
    const double s1 = (ri * ri + ro * ro) / d, s2 = -1.0, s3 = ri * ri / d;
    const double k = std::sqrt(((s1 - s2) * (s1 - s2) + (s2 - s3) * (s2 - s3) + (s3 - s1) * (s3 - s1)) / 2);
    const double hoop = (ri + ro) / (2 * (ro - ri));
    const Factors& f = design.factors;
    return [&ctx, curve = strength_curve(tube_material, f.exposure_h), k, hoop, df_y = f.df_yield,
            df_u = f.df_ultimate, cursor = std::size_t{0}](double t, double bond_t) mutable -> std::optional<double> {
        if (t > ctx.t_end + 1e-12) return std::nullopt;
        const double p = ctx.run && !ctx.run->t.empty() ? std::fmax(run_pressure_at(ctx, t, &cursor) - ctx.ambient, 0.0)
                                                        : ctx.meop;
        if (!(p > 0)) return std::nullopt;
        const Strengths a = strengths_at(curve, bond_t);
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

// A criterion of a thickness search: what a run must show to pass, and how
// far a run must go to show it.
struct Criterion {
    std::function<bool(const ConductionResult&)> pass;
    ConductionStop stop;
    std::optional<double> limit;  // the bond line's, where that decides
};

// c2: the bond line stays at or under its limit and the liner holds. A run
// may end once the bond line passes the limit.
Criterion bond_line_holds(double limit) {
    return {[limit](const ConductionResult& r) { return !r.burned_through && limit >= r.peak_bond; },
            ConductionStop{false, limit, std::nullopt}, limit};
}

// c3: the wall keeps its margin at temperature and the liner holds, which
// the burn alone decides; a run may end once the margin fails.
Criterion wall_holds() {
    return {[](const ConductionResult& r) {
                return !r.burned_through && (!r.least_margin || r.least_margin->first >= -1e-9);
            },
            ConductionStop{true, std::nullopt, -1e-9}, std::nullopt};
}

// The thinnest nominal from `t1` up to one inch that passes, to twelve
// halvings, one trial at a time; none when one inch does not.
class Halving {
public:
    explicit Halving(double t1) : t1_(t1) {}
    bool done() const { return done_; }
    std::optional<double> found() const { return found_; }
    // The trial it waits on.
    double nominal() const { return stage_ == 0 ? t1_ : stage_ == 1 ? inch : (lo_ + hi_) / 2; }
    // The trial it would wait on next were the one it waits on to pass or
    // fail; none where that ends it.
    std::optional<double> after(bool pass) const {
        Halving next = *this;
        next.take(pass);
        if (next.done()) return std::nullopt;
        return next.nominal();
    }
    bool started() const { return stage_ > 0; }
    void take(bool pass) {
        if (stage_ == 0) {
            if (pass) found_ = t1_;
            done_ = pass;
        } else if (stage_ == 1) {
            lo_ = t1_;
            hi_ = inch;
            done_ = !pass;
        } else {
            (pass ? hi_ : lo_) = nominal();
            if (stage_ == 13) {
                found_ = hi_;
                done_ = true;
            }
        }
        ++stage_;
    }

private:
    double t1_, lo_ = 0, hi_ = 0;
    int stage_ = 0;  // 0: t1, 1: one inch, then the halvings
    std::optional<double> found_;
    bool done_ = false;
};

// The searches of one station, a halving per criterion, going on together:
// each waits on one trial at a time, and the trials' runs serve every
// criterion whose answer they decide, so a thickness is run once where it
// can be (the criteria try many of the same ones). Once the first criterion
// finds nothing the others are not needed.
class ThicknessSearch {
public:
    ThicknessSearch(double t1, std::vector<Criterion> criteria) : criteria_(std::move(criteria)) {
        halvings_.assign(criteria_.size(), Halving(t1));
    }
    bool done() const {
        if (!halvings_.empty() && halvings_[0].done() && !halvings_[0].found()) return true;
        return std::ranges::all_of(halvings_, &Halving::done);
    }
    std::optional<double> found(std::size_t criterion) const { return halvings_[criterion].found(); }
    // Takes each criterion on as far as the runs ended allow, and asks
    // `start(trial, nominal, stop, ahead)` for each trial it then waits on
    // that no run is under way for; `take(trial, …)` is to have that run's
    // result. Besides, the bond line's criterion, whose trials run longest,
    // has the trial it would wait on next run ahead of need, on what the
    // trials so far make likely of the one under way: `need(ticket)` once it
    // waits on that run, and `drop(ticket)` once the guess turns out wrong.
    // The other criteria wait on no run ahead of need, which may be dropped.
    template <class Start, class Need, class Drop>
    void advance(Start&& start, Need&& need, Drop&& drop) {
        for (std::size_t c = 0; c < criteria_.size() && !done(); ++c) {
            Halving& h = halvings_[c];
            const Criterion& criterion = criteria_[c];
            while (!h.done()) {
                const auto bits = std::bit_cast<std::uint64_t>(h.nominal());
                const ConductionResult* ready = nullptr;
                Trial* running = nullptr;
                for (Trial& t : trials_) {
                    if (t.bits != bits || (c > 0 && t.ahead && !t.result)) continue;
                    if (!t.result) {
                        running = &t;
                    } else if (answers(*t.result, criterion.stop)) {
                        ready = &*t.result;
                    }
                }
                if (ready) {
                    h.take(criterion.pass(*ready));
                    continue;
                }
                if (running) {
                    if (running->ahead) {
                        running->ahead = false;
                        need(running->ticket);
                    }
                } else {
                    const std::size_t id = next_id_++;
                    const ConductionPool::Ticket ticket = start(id, h.nominal(), criterion.stop, false);
                    trials_.push_back(Trial{id, bits, std::nullopt, ticket, false});
                }
                break;
            }
        }
        std::optional<double> guess;
        if (!done() && !criteria_.empty() && criteria_[0].limit && halvings_[0].started() && !halvings_[0].done()) {
            guess = halvings_[0].after(likely_pass(halvings_[0].nominal()));
        }
        const std::optional<std::uint64_t> guess_bits =
            guess ? std::optional(std::bit_cast<std::uint64_t>(*guess)) : std::nullopt;
        std::erase_if(trials_, [&](const Trial& t) {
            if (!t.ahead || t.result || t.bits == guess_bits) return false;
            drop(t.ticket);
            return true;
        });
        if (guess && std::ranges::none_of(trials_, [&](const Trial& t) { return t.bits == *guess_bits; })) {
            const std::size_t id = next_id_++;
            const ConductionPool::Ticket ticket = start(id, *guess, criteria_[0].stop, true);
            trials_.push_back(Trial{id, *guess_bits, std::nullopt, ticket, true});
        }
    }
    void take(std::size_t trial, ConductionResult result) {
        for (Trial& t : trials_) {
            if (t.id == trial) {
                t.result = std::move(result);
                return;
            }
        }
    }

private:
    struct Trial {
        std::size_t id;
        std::uint64_t bits;
        std::optional<ConductionResult> result;  // none while it runs
        ConductionPool::Ticket ticket;
        bool ahead;  // run ahead of need, and not yet waited on
    };
    // Whether a sheet of `nominal` likely holds the bond line's limit: the
    // bond line's peak falls with the sheet's thickness, nearly along a line
    // close to the thinnest that do, so the two thinnest that held (run to
    // the end, their peaks known) tell where the limit is met. Without two,
    // a pass: the trials close in on the limit from above.
    bool likely_pass(double nominal) const {
        const Criterion& bond = criteria_[0];
        const Trial* a = nullptr;  // the thinnest that held
        const Trial* b = nullptr;  // the next
        const auto thickness = [](const Trial* t) { return std::bit_cast<double>(t->bits); };
        for (const Trial& t : trials_) {
            if (!t.result || !answers(*t.result, bond.stop) || !bond.pass(*t.result)) continue;
            if (!a || thickness(&t) < thickness(a)) {
                b = a;
                a = &t;
            } else if (!b || thickness(&t) < thickness(b)) {
                b = &t;
            }
        }
        if (!b) return true;
        const double ta = thickness(a), tb = thickness(b);
        const double pa = a->result->peak_bond, pb = b->result->peak_bond;
        const double root = ta + (*bond.limit - pa) * (ta - tb) / (pa - pb);
        return !(nominal < root);
    }
    std::vector<Criterion> criteria_;
    std::vector<Halving> halvings_;
    std::vector<Trial> trials_;
    std::size_t next_id_ = 0;
};

struct Requirement {
    std::optional<double> nominal;
    GoverningCriterion governing = GoverningCriterion::c1;
};

// Ten centimetres of EPDM: four times the thickest search, a thousand cells.
constexpr double thickest_trial = 0.1;  // m

// What a case-wall station needs of the three criteria, c3 only where the
// wall's strength at temperature is known: the bond line's search and the
// strength's.
ThicknessSearch requirement_search(double t1, double limit, bool with_strength) {
    std::vector<Criterion> criteria{bond_line_holds(limit)};
    if (with_strength) criteria.push_back(wall_holds());
    // A start past the thickest liner the search models needs no run: no
    // sheet up to one inch meets c1 (and the conduction would not end).
    if (!(t1 <= thickest_trial)) criteria.clear();
    return ThicknessSearch(t1, std::move(criteria));
}

Requirement requirement_of(const ThicknessSearch& search, double t1, double c1, bool with_strength) {
    if (!(t1 <= thickest_trial)) return {std::nullopt, GoverningCriterion::c1};
    const std::optional<double> c2 = search.found(0);
    if (!c2) return {std::nullopt, GoverningCriterion::c2};
    double c3 = 0.0;
    if (with_strength) {
        const std::optional<double> found = search.found(1);
        if (!found) return {std::nullopt, GoverningCriterion::c3};
        c3 = *found;
    }
    const double m = *c2 > c1 + 1e-12 ? *c2 : c1;
    if (c3 > m + 1e-12) return {c3, GoverningCriterion::c3};
    if (*c2 > c1 + 1e-12) return {*c2, GoverningCriterion::c2};
    return {c1, GoverningCriterion::c1};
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
    for (std::size_t i = 0; i <= n && work <= max_stations_work; ++i) {
        const double x = static_cast<double>(i) * length / static_cast<double>(n);
        const std::optional<double> t_uncover = uncover_time(ctx.run, x, ctx.aft_face);
        if (!t_uncover) continue;
        const double t_q = quantised_start(*t_uncover, dq, ctx.t_end);
        const auto key = conduction_key(wall_zone_at(ctx, x), any_law, i, t_q, dq);
        if (!keys.insert(key).second) continue;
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

namespace {

ConductionSetup wall_conduction_setup(const WallConductionContext& ctx, double epdm_thickness,
                                      const Material& wall_material, double wall_thickness, double t_start,
                                      std::function<double(double)> recession_rate, bool with_margin,
                                      bool keep_trace, ConductionStop stop) {
    ConductionSetup s;
    s.layers = {ConductionLayer{ctx.k, ctx.density, ctx.cp, epdm_thickness, ablating_cells(epdm_thickness), true},
                ConductionLayer{wall_material.k, wall_material.density, wall_material.cp, wall_thickness, 8, false}};
    s.recession_rate = std::move(recession_rate);
    s.initial_t = s.outer_t = ctx.initial_t;
    s.char_t = ctx.char_t;
    s.t_start = t_start;
    s.t_end = ctx.t_end;
    s.soak = ctx.soak;
    if (with_margin) s.strength_margin = ctx.strength_margin;
    s.keep_trace = keep_trace;
    // The heat reaches the bond line through a thick sheet long after the
    // soak, slowly at first: the run follows it to its peak.
    s.end_after_peak = true;
    s.stop = std::move(stop);
    return s;
}

}  // namespace

ConductionResult epdm_wall_conduction(const WallConductionContext& ctx, double epdm_thickness,
                                      const Material& wall_material, double wall_thickness, double t_start,
                                      std::function<double(double)> recession_rate, bool with_margin,
                                      bool keep_trace, ConductionStop stop) {
    return conduct_1d(wall_conduction_setup(ctx, epdm_thickness, wall_material, wall_thickness, t_start,
                                            std::move(recession_rate), with_margin, keep_trace, std::move(stop)));
}

std::optional<double> pick_stock_thickness(std::span<const double> stock, double required) {
    std::optional<double> best;
    for (const double t : stock) {
        if (!(t > 0) || !(t >= required - 1e-9)) continue;
        if (!best || t < *best) best = t;
    }
    return best;
}

EpdmResult epdm_ablation(const EpdmContext& context, const CaseDesign& design) {
    const EpdmLiner& liner = context.liner;
    const Settings& settings = liner.settings;
    const Material& tube_material = context.tube_material;
    EpdmResult out;

    // 1. Thicknesses and the bond line's limit.
    out.schema = 1;
    out.nominal = design.liner.thickness;
    const double tol = std::fmax(liner.tolerance.value, 0.0);
    out.installed_min = std::fmax(out.nominal - tol, 0.0);
    const Sourced bond_limit = liner.case_bond.bondline_limit.value_or(
        Sourced{333.15, provenance::Placeholder{"the adhesive's Tg or maximum service temperature is not entered"}});
    out.bond_limit = bond_limit.value;
    const double limit = bond_limit.value;

    // 2. When each station is exposed.
    const ExposureContext ctx = build_exposure_context(design, context.loads, context.room, context.propellant_length,
                                                       context.meop, settings);
    const double t_end = ctx.t_end;
    out.t_end = t_end;
    out.t_end_basis = ctx.t_end_basis;
    if (context.loads) {
        out.exposure_basis = fmt::format(
            "Granulon burnback: each station is uncovered when its web burns out; stations aft of the grain's aft "
            "face ({} in from the head end) see the whole burn",
            fixed(ctx.aft_face / inch, 2));
    } else {
        out.exposure_basis =
            fmt::format("No Granulon burnback: every station exposed for the whole burn, {} s (conservative)",
                        fixed(t_end, 2));
        out.findings.push_back(
            {"INPUT", FindingSeverity::warn, std::nullopt,
             fmt::format("No Granulon motor linked: every station is taken as exposed for the whole burn ({} s), "
                         "which errs safe. Link the Granulon motor for each station's own exposure.",
                         fixed(t_end, 2))});
    }

    // 3. The rates, and the stations' conductions counted before any runs.
    out.fits = fit_measured_rates(liner, ctx);
    const auto rates = build_zone_rates(liner, out.fits);
    const bool derated = !design.tube.winding && !tube_material.derate.empty();
    const double length = std::fmax(context.room, 0.0);
    const std::size_t n = std::max<std::size_t>(
        1, saturate<std::size_t>(std::ceil(length / std::fmax(settings.station_spacing, 0.0001))));
    const double dq = std::fmax(t_end / 200, 0.0001);
    const bool any_law =
        rates && std::ranges::any_of(*rates, [](const ZoneRateEntry& e) { return e.law.has_value(); });
    const std::optional<std::string> blocked =
        rates ? stations_over_budget(ctx, n, length, dq, any_law, out.installed_min, settings.soak_s) : rates.error();
    if (!blocked) {
        const ZoneRates& entries = *rates;
        const auto entry_of = [&](EpdmZone z) -> const ZoneRateEntry& { return entries[zone_index(z)]; };
        const auto rate_fn = [&](const ZoneRateEntry& e, double x, double mult) {
            return ablation_rate_over_time(e, ctx, x, mult);
        };

        // 4. The conduction every station shares, with the case's strength at
        // temperature where the tube material has derating data.
        WallConductionContext wc;
        wc.k = liner.material.k.value;
        wc.density = liner.material.density.value;
        wc.cp = liner.material.cp.value;
        wc.initial_t = design.loads.ambient_t;
        wc.char_t = liner.material.t_pyro_c.value + kelvin_offset;
        wc.t_end = t_end;
        wc.soak = settings.soak_s;
        if (derated) wc.strength_margin = case_strength_margin(ctx, tube_material, design);
        const bool with_strength = static_cast<bool>(wc.strength_margin);

        // The conductions go side by side: the stations' and the closures'
        // runs, then the thickness searches' trials as each search asks for
        // them (runs of like lengths go best together). A setup stays where
        // it is while its run reads it.
        ConductionPool pool;
        std::deque<ConductionSetup> setups;
        const auto run = [&](ConductionSetup setup, ConductionPool::Done done, bool ahead = false) {
            setups.push_back(std::move(setup));
            return pool.add(setups.back(), std::move(done), ahead);
        };

        // 5. The case-wall stations, head end first. Stations of one zone
        // uncovered within one quantum of time share a conduction (each
        // station runs its own under a power law, whose rate is local).
        const double wall = design.tube.wall;
        std::map<std::pair<int, std::int64_t>, ConductionResult> cache;
        std::vector<std::pair<std::pair<int, std::int64_t>, ConductionSetup>> station_runs;
        std::vector<double> starts(n + 1, 0.0);  // the quantised start of each uncovered station
        for (std::size_t i = 0; i <= n; ++i) {
            EpdmStation st;
            st.x = static_cast<double>(i) * length / static_cast<double>(n);
            st.zone = wall_zone_at(ctx, st.x);
            const ZoneRateEntry& entry = entry_of(st.zone);
            st.multiplier = zone_multiplier(entry, st.zone, settings);
            const auto rate = rate_fn(entry, st.x, st.multiplier);
            st.t_uncover = uncover_time(ctx.run, st.x, ctx.aft_face);
            const double sf = provenance_safety_factor(entry.provenance, settings);
            if (st.t_uncover) {
                const double t_q = quantised_start(*st.t_uncover, dq, t_end);
                starts[i] = t_q;
                st.t_exposure = std::fmax(t_end - t_q, 0.0);
                const auto key = conduction_key(st.zone, any_law, i, t_q, dq);
                if (cache.try_emplace(key).second) {
                    station_runs.emplace_back(key, wall_conduction_setup(wc, out.installed_min, tube_material, wall,
                                                                         t_q, rate_fn(entry, st.x, st.multiplier),
                                                                         true, false, {}));
                }
                st.affected_depth = affected_depth(rate, t_q, t_end);
            } else {
                st.peak_bond = st.peak_wall = st.peak_wall_mean = st.burning_wall = st.at_end_wall = st.outer_peak =
                    wc.initial_t;
            }
            st.rate = st.t_exposure > 0 ? st.affected_depth / st.t_exposure : entry.rate * st.multiplier;
            st.virgin_remaining = out.installed_min - st.affected_depth;
            st.c1_nominal = sf * st.affected_depth + tol;
            out.stations.push_back(std::move(st));
        }
        // Once every station's run has ended: their temperatures, 10. the
        // station whose bond line gets hottest, and 11. its history. A few
        // runs are traced as they go; of many, the hottest station's is run
        // again with its trace, beside the searches.
        const bool trace_each = station_runs.size() <= 4;
        std::optional<ConductionResult> history;
        const auto stations_done = [&] {
            for (std::size_t i = 0; i < out.stations.size(); ++i) {
                EpdmStation& st = out.stations[i];
                if (!st.t_uncover) continue;
                const ConductionResult& r = cache.at(conduction_key(st.zone, any_law, i, starts[i], dq));
                take_temperatures(st, r);
                if (r.least_margin) st.min_margin = std::array<double, 2>{r.least_margin->first, r.least_margin->second};
            }
            for (std::size_t i = 1; i < out.stations.size(); ++i) {
                if (later_wins(out.stations[i].peak_bond, out.stations[out.governing_station].peak_bond)) {
                    out.governing_station = i;
                }
            }
            if (out.stations.empty() || !out.stations[out.governing_station].t_uncover) return;
            const std::size_t g = out.governing_station;
            const EpdmStation& st = out.stations[g];
            ConductionResult& traced = cache.at(conduction_key(st.zone, any_law, g, starts[g], dq));
            if (trace_each) {
                history = std::move(traced);
                return;
            }
            run(wall_conduction_setup(wc, out.installed_min, tube_material, wall, starts[g],
                                      rate_fn(entry_of(st.zone), st.x, st.multiplier), false, true, {}),
                [&history](ConductionResult&& r) { history = std::move(r); });
        };
        std::size_t stations_left = station_runs.size();
        for (auto& [key, setup] : station_runs) {
            setup.keep_trace = trace_each;
            run(std::move(setup), [&, key](ConductionResult&& r) {
                cache[key] = std::move(r);
                if (--stations_left == 0) stations_done();
            });
        }
        if (station_runs.empty()) stations_done();

        // 6. The closures' EPDM insulation; a closure of a material the
        // library lacks is left out.
        std::vector<ClosureStation> closures;
        std::vector<ConductionResult> closure_runs;
        for (const ClosureStation c : {ClosureStation{EpdmZone::forward_closure, &design.forward, 0.0,
                                                      context.forward_length},
                                       ClosureStation{EpdmZone::aft_closure_nozzle_entry, &design.aft, length,
                                                      context.aft_length}}) {
            const auto& ins = c.closure->insulation;
            if (!ins || !is_epdm_liner_key(ins->material) || !material_by_key(c.closure->material)) continue;
            const Material& body = *material_by_key(c.closure->material);
            const ZoneRateEntry& entry = entry_of(c.zone);
            EpdmStation st;
            st.x = c.x;
            st.zone = c.zone;
            st.multiplier = zone_multiplier(entry, c.zone, settings);
            const auto rate = rate_fn(entry, c.x, st.multiplier);
            const double epdm = std::fmax(ins->thickness - tol, 0.0);
            run(wall_conduction_setup(wc, epdm, body, c.wall, 0, rate, false, false, {}),
                [&closure_runs, j = closures.size()](ConductionResult&& r) { closure_runs[j] = std::move(r); });
            st.t_uncover = 0.0;
            st.t_exposure = t_end;
            st.affected_depth = affected_depth(rate, 0, t_end);
            st.rate = st.affected_depth / std::fmax(t_end, 1e-9);
            st.virgin_remaining = epdm - st.affected_depth;
            st.c1_nominal = provenance_safety_factor(entry.provenance, settings) * st.affected_depth + tol;
            out.closure_stations.push_back(std::move(st));
            closures.push_back(c);
        }
        closure_runs.resize(closures.size());

        // 7. The thickness each case-wall zone needs, searched at the station
        // exposed longest and at the one charred deepest; and 8. each
        // closure's insulation, by the bond line's limit. The searches go on
        // together, each search's next trial started as its last ends.
        struct ZoneCandidates {
            EpdmZone zone;
            std::vector<std::size_t> stations;
            std::size_t first_search;  // its first station's in `searches`
        };
        // What a search's trials run with besides the thickness.
        struct TrialRuns {
            const Material* body;
            double wall;
            double t_start;
            std::function<double(double)> rate;
            bool with_margin;
        };
        std::vector<ZoneCandidates> zone_candidates;
        std::vector<ThicknessSearch> searches;
        std::vector<TrialRuns> trial_runs;
        for (const EpdmZone zone : {EpdmZone::case_wall, EpdmZone::aft_case_wall}) {
            std::optional<std::size_t> longest, deepest;
            for (std::size_t i = 0; i < out.stations.size(); ++i) {
                const EpdmStation& st = out.stations[i];
                if (st.zone != zone || !st.t_uncover) continue;
                if (!longest || later_wins(st.t_exposure, out.stations[*longest].t_exposure)) longest = i;
                if (!deepest || later_wins(st.affected_depth, out.stations[*deepest].affected_depth)) deepest = i;
            }
            if (!longest) continue;
            ZoneCandidates zc{zone, {*longest}, searches.size()};
            if (*deepest != *longest) zc.stations.push_back(*deepest);
            for (const std::size_t i : zc.stations) {
                const EpdmStation& st = out.stations[i];
                searches.push_back(requirement_search(st.affected_depth + tol + 1e-5, limit, with_strength));
                trial_runs.push_back(TrialRuns{&tube_material, wall, st.t_uncover.value_or(0.0),
                                               rate_fn(entry_of(zone), st.x, st.multiplier), true});
            }
            zone_candidates.push_back(std::move(zc));
        }
        const std::size_t first_closure_search = searches.size();
        for (std::size_t j = 0; j < out.closure_stations.size(); ++j) {
            const EpdmStation& st = out.closure_stations[j];
            const ClosureStation& c = closures[j];
            searches.push_back(ThicknessSearch(st.affected_depth + tol + 1e-5, {bond_line_holds(limit)}));
            trial_runs.push_back(TrialRuns{material_by_key(c.closure->material), c.wall, 0,
                                           rate_fn(entry_of(st.zone), st.x, st.multiplier), false});
        }
        std::function<void(std::size_t)> advance = [&](std::size_t j) {
            searches[j].advance(
                [&, j](std::size_t trial, double nominal, const ConductionStop& stop, bool ahead) {
                    const TrialRuns& t = trial_runs[j];
                    return run(wall_conduction_setup(wc, std::fmax(nominal - tol, 0.0), *t.body, t.wall, t.t_start,
                                                     t.rate, t.with_margin, false, stop),
                               [&, j, trial](ConductionResult&& r) {
                                   searches[j].take(trial, std::move(r));
                                   advance(j);
                               },
                               ahead);
                },
                [&](ConductionPool::Ticket ticket) { pool.need(ticket); },
                [&](ConductionPool::Ticket ticket) { pool.drop(ticket); });
        };
        for (std::size_t j = 0; j < searches.size(); ++j) advance(j);
        pool.run();

        // The closures' temperatures from their runs.
        for (std::size_t j = 0; j < out.closure_stations.size(); ++j) {
            take_temperatures(out.closure_stations[j], closure_runs[j]);
        }

        // The case-wall zones' rows.
        const auto zone_row = [&](EpdmZone zone, std::size_t station, const EpdmStation& st,
                                  const ZoneRateEntry& entry, double multiplier) {
            EpdmZoneResult z;
            z.zone = zone;
            z.station = station;
            z.required_nominal = st.required_nominal;
            z.governing = st.governing;
            if (st.required_nominal) z.stock = pick_stock_thickness(liner.stock, *st.required_nominal);
            z.sf = provenance_safety_factor(entry.provenance, settings);
            z.rate = entry.rate * multiplier;
            z.multiplier = multiplier;
            z.rate_source = provenance_text(entry.provenance);
            return z;
        };
        for (const ZoneCandidates& zc : zone_candidates) {
            const EpdmZone zone = zc.zone;
            const std::vector<std::size_t>& candidates = zc.stations;
            const ZoneRateEntry& entry = entry_of(zone);
            std::size_t governing = candidates.front();
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const std::size_t i = candidates[c];
                EpdmStation& st = out.stations[i];
                const Requirement req = requirement_of(searches[zc.first_search + c], st.affected_depth + tol + 1e-5,
                                                       st.c1_nominal, with_strength);
                st.required_nominal = req.nominal;
                st.governing = req.governing;
                const auto& held = out.stations[governing].required_nominal;
                if (i != governing && held && (!req.nominal || *req.nominal > *held)) governing = i;
            }
            const EpdmStation& first = out.stations[candidates.front()];
            EpdmZoneResult z = zone_row(zone, governing, out.stations[governing], entry, first.multiplier);
            out.zones.push_back(std::move(z));
        }

        // The closures' rows: the bond line's limit or the affected depth with
        // its safety factor.
        for (std::size_t j = 0; j < out.closure_stations.size(); ++j) {
            EpdmStation& st = out.closure_stations[j];
            const ClosureStation& c = closures[j];
            if (!material_by_key(c.closure->material)) continue;
            const ZoneRateEntry& entry = entry_of(st.zone);
            const std::optional<double> c2 = searches[first_closure_search + j].found(0);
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
            out.zones.push_back(zone_row(st.zone, j, st, entry, st.multiplier));
        }

        // 9. The case wall needs what its thickest zone needs.
        const std::vector<EpdmZoneResult> wall_zones = case_wall_zone_rows(out.zones);
        if (!wall_zones.empty() &&
            std::ranges::all_of(wall_zones, [](const EpdmZoneResult& z) { return z.required_nominal.has_value(); })) {
            double most = *wall_zones.front().required_nominal;
            for (const EpdmZoneResult& z : wall_zones) most = std::fmax(most, *z.required_nominal);
            out.required_nominal = most;
            out.stock_pick = pick_stock_thickness(liner.stock, most);
        }

        // 11. The hottest station's history.
        if (history && history->trace) {
            ConductionTrace& t = *history->trace;
            out.trace = EpdmTrace{std::move(t.t),         std::move(t.bond),  std::move(t.wall),
                                  std::move(t.wall_mean), std::move(t.outer), std::move(t.front)};
        }

        // 12. The least margin of the case's strength at temperature.
        const EpdmStation* weakest = nullptr;
        for (const EpdmStation& st : out.stations) {
            if (st.min_margin && (!weakest || total_order_key((*st.min_margin)[0]) <
                                                     total_order_key((*weakest->min_margin)[0]))) {
                weakest = &st;
            }
        }
        if (weakest) out.structural = std::array<double, 3>{(*weakest->min_margin)[0], (*weakest->min_margin)[1], weakest->x};
    } else {
        out.blocked = *blocked;
        out.findings.push_back({"BLOCKED", FindingSeverity::fail, std::nullopt, *blocked});
    }

    // 13. How the strength at temperature was judged.
    if (derated) {
        out.structural_note = fmt::format(
            "{} at the case's inner-surface temperature through the burn, against Granulon's pressure (or the MEOP "
            "held through the burn), {} h strength curve (MIL-HDBK-5J), df_yield {} and df_ultimate {}.",
            tube_material.name, plain(design.factors.exposure_h), plain(design.factors.df_yield),
            plain(design.factors.df_ultimate));
    } else {
        out.structural_note = fmt::format(
            "No temperature derating data for {}: F3 is not evaluated; peak wall temperature is reported instead.",
            tube_material.name);
    }

    // 14. Findings, debond rows, inputs, placeholders and checklist.
    epdm_findings_and_checklist(context, design, out, bond_limit);
    return out;
}

}  // namespace vessora
