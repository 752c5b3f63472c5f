// The heat along the case: the gas and its film, the stations along the tube
// and both closure ends, each conducted through the design's liner, and the
// liner that would hold the wall under its limit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/bracket.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/heat.hpp"
#include "engine/heat/common.hpp"
#include "engine/length_texts.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora {

GasProps gas_props(const CaseDesign& design, const CaseLoads* loads) {
    if (loads) {
        const GasIn& g = loads->gas;
        return GasProps{g.cp, g.viscosity, g.prandtl, g.chamber_t, g.gamma, g.molar_mass,
                        g.condensed_mass_fraction.value_or(0.0)};
    }
    const Loads& l = design.loads;
    return GasProps{std::nullopt, std::nullopt, std::nullopt, l.gas_t, l.gamma, l.molar_mass, l.condensed_fraction};
}

double gas_emissivity(const GasProps& gas) { return std::fmin(0.1 + 1.6 * gas.condensed_fraction, 0.6); }

namespace {

// What the film coefficient takes from the gas alone, worked out once for
// every mass flux and diameter.
struct FilmGas {
    double mu = 0;        // Pa·s
    double k = 0;         // W/(m·K)
    double pr_term = 0;   // Pr^0.4
};

FilmGas film_gas(const GasProps& gas) {
    const double mu = gas.viscosity ? *gas.viscosity
                                    : 4.66e-9 * std::sqrt(gas.molar_mass) * std::pow(1.8 * gas.chamber_t, 0.6) * 17.857967;
    const double cp = gas.cp ? *gas.cp : gas.gamma / (gas.gamma - 1) * 8314.462618 / gas.molar_mass;
    const double pr = gas.prandtl ? *gas.prandtl : 4 * gas.gamma / (9 * gas.gamma - 5);
    return FilmGas{mu, mu * cp / pr, std::pow(pr, 0.4)};
}

// Dittus–Boelter at mass flux g in a passage of diameter d.
double film_coefficient(const FilmGas& f, double g, double d) {
    const double re = g * d / f.mu;
    return 0.023 * std::pow(re, 0.8) * f.pr_term * f.k / d;
}

}  // namespace

double gas_film_coefficient(const GasProps& gas, double g, double d) {
    return film_coefficient(film_gas(gas), g, d);
}

double wall_temp_limit(const CaseDesign& design) {
    if (design.factors.wall_temp_limit) return *design.factors.wall_temp_limit;
    if (design.tube.winding) return design.tube.winding->tg_c - 28 + 273.15;
    if (const Material* m = material_by_key(design.tube.material); m && m->temp_limit_c) return *m->temp_limit_c + 273.15;
    return 423.15;
}

double liner_search_most(double bore) { return std::fmin(0.2 * bore, 0.015); }

bool is_charring(const Material& material) {
    return material.char_temp_c && material.char_rate && !is_epdm_liner_key(material.key);
}

namespace {

constexpr double inch = units::inch;

// The station stack's outside film and the closure ends', W/(m²·K).
constexpr double STATION_H_OUTER = 10;
constexpr double END_H_OUTER = 5;

// What every conduction of one heat analysis shares.
struct HeatContext {
    GasProps gas;
    FilmGas film;  // of `gas`
    double emissivity = 0;
    double burn = 0;     // s
    double ambient = 0;  // K
    double d_liner = 0;  // liner inside diameter, m
    TimeLookup profile;  // the case-loads run's profile times
};

// The film of the gas at mass flux g in a passage of diameter d, the liner's
// inside diameter standing in for a diameter not above 0; 0 without flow.
double film_at(const HeatContext& c, double g, double d) {
    const double dd = d > 0 ? d : c.d_liner;
    return g > 0 && dd > 0 ? film_coefficient(c.film, g, dd) : 0.0;
}

// The mass flux and hydraulic diameter of one station over time: a station of
// a case-loads run, or constant values for typed loads.
struct StationSource {
    const Run* run = nullptr;
    std::size_t index = 0;
    double g = 0;
    double d = 0;
    std::pair<double, double> at(const HeatContext& c, double t) const {
        return run ? run_curves_at(*run, c.profile, index, t) : std::pair{g, d};
    }
};

// The trace of a wall that never sees the gas.
HeatTrace ambient_trace(double ambient) {
    HeatTrace h;
    h.peak = h.at_burnout = h.outer_peak = h.peak_burning = ambient;
    return h;
}

ConductionLayer conduction_layer(const Material& m, double thickness, std::uint64_t cells, bool ablating) {
    return ConductionLayer{m.k, m.density, m.cp, thickness, cells, ablating};
}

struct CharFront {
    HeatTrace trace;
    bool chars_through = false;
};

// The char-front conduction of a charring layer in front of metal (its
// layers), heated from `t_start` to burnout through `gas`; `char_front_of`
// reads its result as a wall trace.
ConductionSetup char_front_setup(const HeatContext& c, const Material& charring, double thickness,
                                 std::vector<ConductionLayer> metal, double t_start, GasBoundary gas,
                                 double h_outer, std::optional<double> probe, bool keep_trace,
                                 std::optional<double> stop_above = std::nullopt) {
    ConductionSetup s;
    s.probe_depth = probe;
    s.layers = {conduction_layer(charring, thickness, ablating_cells(thickness), true)};
    s.layers.insert(s.layers.end(), metal.begin(), metal.end());
    const double rate = charring.char_rate.value_or(0.0);
    s.recession_rate = [rate](double) { return rate; };
    s.initial_t = s.outer_t = c.ambient;
    s.char_t = charring.char_temp_c ? *charring.char_temp_c + 273.15 : 723.15;
    s.t_start = std::fmin(t_start, c.burn);
    s.t_end = c.burn;
    s.outer_h = h_outer;
    s.gas_side = std::move(gas);
    s.emissivity = c.emissivity;
    s.keep_trace = keep_trace;
    s.stop.above = stop_above;
    // The wall's mean is read nowhere here; a station's outer face is drawn.
    s.follows_wall_mean = false;
    return s;
}

CharFront char_front_of(ConductionResult r) {
    CharFront out;
    HeatTrace& h = out.trace;
    h.peak = r.peak_bond;
    h.peak_t = r.t_peak;
    h.at_burnout = r.bond_at_burn_end;
    h.outer_peak = r.peak_outer;
    h.probe_peak = r.probe_peak;
    h.peak_burning = r.peak_bond_in_burn;
    h.probe_soak_peak = r.probe_soak_peak;
    h.unfinished = r.unfinished;
    if (r.trace) {
        h.t = std::move(r.trace->t);
        h.metal_max = std::move(r.trace->wall);
        h.outer = std::move(r.trace->outer);
        h.inner = std::move(r.trace->bond);
    }
    out.chars_through = r.burned_through;
    return out;
}

// The gas films of one station by step time, shared by the runs that step
// through the same times: each run reads them in order from the first.
using FilmMemo = std::vector<std::pair<double, GasFilm>>;

// One station of the tube wall behind the design's liner.
struct Station {
    double z = 0;
    StationSource source;
    std::optional<double> exposed_at;  // none: the gas never reaches the liner here
    std::shared_ptr<FilmMemo> films;   // none: each run works its films out
};

// Everything a station's conduction needs besides the station.
struct TubeWall {
    const HeatContext* ctx = nullptr;
    const Material* liner = nullptr;
    const Material* tube = nullptr;
    bool liner_chars = false;
    double bore = 0;
    double wall = 0;
};

// A gas that heats with one film from `from` to the end of the burn.
GasBoundary steady_gas(GasFilm film, double from, double burn) {
    return [film, from, burn](double t) -> std::optional<GasFilm> {
        if (t < from || t > burn + 1e-9) return std::nullopt;
        return film;
    };
}

// The gas at a station: nothing before the liner there is uncovered or after
// burnout, else the film at the station's flow with the chamber temperature.
GasBoundary station_gas(const HeatContext& c, const Station& st) {
    const double exposed = *st.exposed_at;
    if (!st.source.run) return steady_gas(GasFilm{film_at(c, st.source.g, st.source.d), c.gas.chamber_t}, exposed, c.burn);
    auto film = [&c, source = st.source](double t) {
        const auto [g, d] = source.at(c, t);
        return GasFilm{film_at(c, g, d), c.gas.chamber_t};
    };
    return [&c, film, exposed, memo = st.films, next = std::size_t{0}](double t) mutable -> std::optional<GasFilm> {
        if (t < exposed || t > c.burn + 1e-9) return std::nullopt;
        if (!memo) return film(t);
        // A time out of the memo's order is worked out on its own.
        if (next < memo->size() && std::bit_cast<std::uint64_t>((*memo)[next].first) == std::bit_cast<std::uint64_t>(t)) {
            return (*memo)[next++].second;
        }
        if (next < memo->size()) return film(t);
        memo->emplace_back(t, film(t));
        return (*memo)[next++].second;
    };
}

HeatTrace tube_station_heat(const TubeWall& w, const Station& st, double liner_thickness,
                            std::optional<double> stop_above) {
    const HeatContext& c = *w.ctx;
    std::vector<WallLayer> layers;
    if (liner_thickness > 0) layers.push_back(WallLayer{*w.liner, liner_thickness, false});
    layers.push_back(WallLayer{*w.tube, w.wall, true});
    return radial_heat_transient(w.bore / 2 - liner_thickness, layers, c.ambient, STATION_H_OUTER, c.emissivity,
                                 c.burn, station_gas(c, st), std::nullopt, stop_above);
}

// The char-front run of a station uncovered at some time, behind a charring
// liner.
ConductionSetup station_front_setup(const TubeWall& w, const Station& st, double liner_thickness, bool keep_trace,
                                    std::optional<double> stop_above = std::nullopt) {
    const HeatContext& c = *w.ctx;
    return char_front_setup(c, *w.liner, liner_thickness, {conduction_layer(*w.tube, w.wall, 8, false)},
                            *st.exposed_at, station_gas(c, st), STATION_H_OUTER, std::nullopt, keep_trace, stop_above);
}

// A station's wall: through the char front of a charring liner, else through
// the radial stack while the gas reaches it, else at ambient. With
// `stop_above` the run only decides whether the wall passes it.
CharFront station_heat(const TubeWall& w, const Station& st, double liner_thickness, bool keep_trace,
                       std::optional<double> stop_above = std::nullopt) {
    const HeatContext& c = *w.ctx;
    if (!st.exposed_at) return CharFront{ambient_trace(c.ambient), false};
    if (w.liner_chars) return char_front_of(conduct_1d(station_front_setup(w, st, liner_thickness, keep_trace, stop_above)));
    return CharFront{tube_station_heat(w, st, liner_thickness, stop_above), false};
}

// Whether a station's wall from a run gets hotter than `target`, a charring
// liner that chars through counting as infinitely hot.
bool too_hot(const CharFront& r, double target) {
    return (r.chars_through ? std::numeric_limits<double>::infinity() : r.trace.peak) > target;
}

// Whether the station's wall behind a liner of the given thickness gets
// hotter than `target`; a run not worked out to its end is set aside in
// `unfinished` (and counts as too hot).
bool station_too_hot(const TubeWall& w, const Station& st, double thickness, double target,
                     std::optional<HeatTrace>& unfinished) {
    CharFront r = station_heat(w, st, thickness, false, target);
    if (r.trace.unfinished && !unfinished) unfinished = r.trace;
    return r.trace.unfinished || too_hot(r, target);
}

// The sentence of a run that could not be worked out to its peaks: past the
// work budget, or on temperatures that are no numbers.
std::string unfinished_text(std::string_view what, const HeatTrace& trace) {
    if (!std::isfinite(trace.peak)) {
        return fmt::format("The heat analysis could not follow {} to its peak: its temperatures came out as no "
                           "numbers.",
                           what);
    }
    return fmt::format("The heat analysis could not follow {} to its peak within the work budget.", what);
}

// What a run to its end behind one liner thickness shows of where the
// station's wall holds its target. The wall is hotter behind a thinner
// liner, so every thickness up to one found too hot is too hot, and every
// one from one that held holds. Near the target the peak jumps by fractions
// of a kelvin as the front's steps fall differently, so only a run that
// clears the target by a kelvin or more is taken: the bisection then answers
// as it would without it, only sparing the runs whose answer that run
// already shows.
Bracket holding_shown(const CharFront& r, double thickness, double target) {
    Bracket holds;
    if (std::fabs(r.trace.peak - target) >= 1 && thickness > 0) holds.take(thickness, !too_hot(r, target));
    return holds;
}

// Stations fed the same way and uncovered at the same time heat alike.
bool same_station_run(const Station& a, const Station& b) {
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const bool same_exposure = a.exposed_at.has_value() == b.exposed_at.has_value() &&
                               (!a.exposed_at || bits(*a.exposed_at) == bits(*b.exposed_at));
    return !a.source.run && !b.source.run && bits(a.source.g) == bits(b.source.g) &&
           bits(a.source.d) == bits(b.source.d) && same_exposure;
}

// One closure end: its insulator disc, when it has one, in front of the
// closure metal, under a constant film at mass flux g until burnout. A disc
// that chars is followed by its char front, whose run `front` sets up for
// `end_heat` to read.
struct ClosureEnd {
    const Material* disc = nullptr;
    double disc_t = 0;
    const Material* metal = nullptr;
    double length = 0;
    GasBoundary gas;
    std::optional<double> probe;
    std::optional<ConductionSetup> front;
};

// A closure behind a charring disc, its metal cut as a bare closure's is
// (see engine/heat/depth.cpp): the disc may char through and leave it bare
// to the gas's film `film`. Where the front can come within 0.3 mm of the
// metal by burnout, the metal's face sits by the char temperature and
// then takes the gas: the run steps as a bare closure's does. A refinement
// study (charring discs of 1.6 to 12.7 mm on aluminium and steel closures,
// burns of 1.5 to 40 s) finds the face and probe peaks within 0.3 K of runs
// refined six times over, and within 0.9 K where the front reaches the
// metal (its 0.1 mm cells, taken whole as it passes them, err hot).
void cut_closure(const HeatContext& c, ConductionSetup& s, const Material& disc, double disc_t, const Material& metal,
                 double length, GasFilm film) {
    const double rho_cp = metal.density * metal.cp;
    const double rise = heat_detail::face_rise_bound(film.h, film.gas_t, c.emissivity, c.ambient, c.burn, length,
                                                     metal.k, rho_cp);
    const double radiating = 4 * c.emissivity * STEFAN_BOLTZMANN * film.gas_t * film.gas_t * film.gas_t;
    for (const heat_detail::CellRun& run : heat_detail::cells_by_depth(
             length, metal.k, rho_cp, c.burn, heat_detail::cells_per_depth(rise), film.h + radiating)) {
        s.layers.push_back(conduction_layer(metal, run.width * static_cast<double>(run.count), run.count, false));
    }
    s.bares_when_through = true;
    // A closure is read at its face and its probe.
    s.follows_outer = false;
    if (disc.char_rate.value_or(0.0) * c.burn > disc_t - 0.0003) {
        s.burn_step = heat_detail::burn_step_for(c.burn, rise);
        s.fine_cool_down = true;
    }
}

std::expected<ClosureEnd, std::string> closure_end(const HeatContext& c, const Closure& closure, double length,
                                                   double g, std::optional<double> groove_depth) {
    ClosureEnd e;
    e.length = length;
    if (closure.insulation) {
        auto m = find_material(closure.insulation->material);
        if (!m) return std::unexpected(m.error());
        e.disc = &m->get();
        e.disc_t = closure.insulation->thickness;
    }
    auto metal = find_material(closure.material);
    if (!metal) return std::unexpected(metal.error());
    e.metal = &metal->get();
    const GasFilm film{film_at(c, g, c.d_liner), c.gas.chamber_t};
    e.gas = steady_gas(film, 0, c.burn);
    if (groove_depth) e.probe = e.disc_t + *groove_depth;
    if (e.disc && is_charring(*e.disc)) {
        e.front = char_front_setup(c, *e.disc, e.disc_t, {}, 0, e.gas, END_H_OUTER, e.probe, true);
        cut_closure(c, *e.front, *e.disc, e.disc_t, *e.metal, length, film);
    }
    return e;
}

// A closure end's heat and the notes it makes.
struct EndHeat {
    HeatTrace trace;
    std::vector<std::string> notes;
};


// The end's heat, from the front's run (`front`) where its disc chars.
EndHeat end_heat(const HeatContext& c, const ClosureEnd& e, std::optional<ConductionResult> front,
                 std::string_view end_name) {
    EndHeat out;
    if (front) {
        CharFront r = char_front_of(std::move(*front));
        if (r.chars_through) {
            out.notes.push_back(fmt::format("The {} insulator disc on the {} chars through before burnout: its face "
                                            "is bare to the gas for the rest of the burn. Use a thicker disc ({} now).",
                                            e.disc->name, end_name, inches_mm_text(e.disc_t)));
        }
        out.trace = std::move(r.trace);
        return out;
    }
    std::vector<WallLayer> layers;
    if (e.disc) layers.push_back(WallLayer{*e.disc, e.disc_t, false});
    layers.push_back(WallLayer{*e.metal, e.length, true});
    // A closure is a flat slab: a radius this large has no curvature to speak of.
    out.trace = radial_heat_transient(1000, layers, c.ambient, END_H_OUTER, c.emissivity, c.burn, e.gas, e.probe,
                                      std::nullopt, false);
    return out;
}

// The stations along the tube and the burn they see: thirteen for typed
// loads, each station of the erosive (else the first) run for case loads.
struct CaseStations {
    std::vector<Station> stations;
    double burn = 0;  // s
    std::string source;
};

// Thirteen stations along the tube from the typed loads, through a burn of
// `burn` seconds: the typed mass flux rising from a quarter at the head end
// to all of it at the aft end, the typed liner exposure everywhere.
std::vector<Station> typed_stations(const CaseDesign& design, double burn, double d_liner) {
    const Loads& l = design.loads;
    const double exposed = std::fmax(burn - l.liner_exposure, 0.0);
    std::vector<Station> stations;
    for (int i = 0; i <= 12; ++i) {
        const double f = i / 12.0;
        stations.push_back(Station{f * design.tube.length,
                                   StationSource{nullptr, 0, l.mass_flux * std::fmax(f, 0.25), d_liner}, exposed, nullptr});
    }
    return stations;
}

CaseStations case_stations(const CaseDesign& design, const CaseLoads* loads, double d_liner) {
    CaseStations out;
    if (!loads) {
        out.burn = design.loads.burn_time;
        out.stations = typed_stations(design, out.burn, d_liner);
        out.source =
            "Loads typed in: mass flux assumed to rise linearly from a quarter of the typed value at the head end to "
            "all of it at the aft end, with the same liner exposure everywhere";
        return out;
    }
    const Run* run = erosive_run(*loads);
    if (!run) run = loads->runs.empty() ? &empty_run() : &loads->runs.front();
    const std::string run_text = fmt::format("Granulon case loads, {} run{}", run->label,
                                             run->method ? fmt::format(" ({})", *run->method) : std::string());
    if (run->z.empty()) {
        // Loads without stations along the wall still give the burn and the
        // gas; the wall is worked out as for typed loads rather than left
        // unheated.
        out.burn = run->burn_end > 0 ? run->burn_end : design.loads.burn_time;
        out.stations = typed_stations(design, out.burn, d_liner);
        out.source = fmt::format(
            "{}, which give no stations along the wall: the wall is worked out with the mass flux and liner exposure "
            "typed in, the flux assumed to rise linearly from a quarter of the typed value at the head end to all of "
            "it at the aft end, with the same liner exposure everywhere",
            run_text);
        return out;
    }
    out.burn = run->burn_end;
    // The earlier of the two uncovering times; a list too short or a value
    // that is not a number gives nothing.
    auto time_in = [](const std::vector<std::optional<double>>& list, std::size_t i) -> std::optional<double> {
        if (i >= list.size() || !list[i] || std::isnan(*list[i])) return std::nullopt;
        return list[i];
    };
    for (std::size_t i = 0; i < run->z.size(); ++i) {
        std::optional<double> at = time_in(run->exposed_at, i);
        if (auto end = time_in(run->end_exposed_at, i)) at = at ? std::fmin(*at, *end) : *end;
        out.stations.push_back(Station{run->z[i], StationSource{run, i, 0, 0}, at, nullptr});
    }
    out.source = run_text;
    return out;
}

// The index of the first station heated as station i is: typed loads give
// every station up to a quarter of the tube the same flux, and such a station
// takes the run of the first like it.
std::size_t first_like(std::span<const Station> stations, std::size_t i) {
    const auto like = std::ranges::find_if(stations.begin(), stations.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const Station& e) { return same_station_run(e, stations[i]); });
    return static_cast<std::size_t>(like - stations.begin());
}

// The wall's part of a heat analysis: its stations, the worst one's
// history, the liner that would hold it under its limit, and their notes.
struct WallHeat {
    std::vector<HeatStation> stations;
    std::size_t worst = 0;
    HeatTrace tube_trace;
    std::optional<double> liner_needed;
    std::vector<std::string> notes;
    std::optional<std::string> unfinished;  // the sentence of a run not followed to its peak
};

// The wall from the stations, a charring liner's stations from their runs
// side by side (`runs_side`, station i's at `front_of[i]`, past its end for a
// station with no run of its own).
WallHeat wall_heat(const TubeWall& wall, std::span<const Station> heated, const Liner& liner, double limit,
                   std::span<const std::size_t> front_of, std::span<ConductionResult> runs_side) {
    const HeatContext& ctx = *wall.ctx;
    WallHeat w;
    std::optional<std::size_t> charred;  // the first station whose liner chars through
    double hottest = 0;
    bool traced = false;  // the worst station's history is in tube_trace
    std::vector<CharFront> runs;
    runs.reserve(heated.size());
    for (std::size_t i = 0; i < heated.size(); ++i) {
        const Station& st = heated[i];
        const auto [g, d] = st.source.at(ctx, ctx.burn);
        const std::size_t like = first_like(heated, i);
        if (like != i) {
            runs.push_back(runs[like]);
        } else if (front_of[i] < runs_side.size()) {
            runs.push_back(char_front_of(std::move(runs_side[front_of[i]])));
        } else {
            runs.push_back(station_heat(wall, st, liner.thickness, wall.liner_chars));
        }
        const CharFront& r = runs.back();
        if (r.trace.unfinished && !w.unfinished) {
            w.unfinished = unfinished_text(fmt::format("the wall {} from the head end", inch_length_text(st.z, 1)),
                                           r.trace);
        }
        if (r.chars_through && !charred) charred = i;
        const HeatTrace& h = r.trace;
        w.stations.push_back(HeatStation{st.z, st.exposed_at ? std::fmax(ctx.burn - *st.exposed_at, 0.0) : 0.0,
                                         film_at(ctx, g, d), h.peak, h.peak_t, h.at_burnout, h.outer_peak,
                                         std::fmax(h.peak_burning, h.at_burnout)});
        if (h.peak > hottest) {
            hottest = h.peak;
            w.worst = i;
            traced = true;
        }
    }
    // The worst station's own run places the liner search's bracket.
    Bracket holds;
    const double target = limit - 2;
    if (!heated.empty()) holds = holding_shown(runs[w.worst], liner.thickness, target);
    if (traced) w.tube_trace = std::move(runs[w.worst].trace);

    const Material& lm = *wall.liner;
    if (wall.liner_chars && !heated.empty()) {
        if (!traced) w.tube_trace = station_heat(wall, heated[w.worst], liner.thickness, true).trace;
        w.notes.push_back(fmt::format(
            "{} liner: char-front model. The char sits at {} and moves in at {} once the gas has heated the "
            "surface to it, until burnout ({} s); after that nothing heats the inside, and the outside cools to still "
            "air. {}",
            lm.name, celsius_value_text(*lm.char_temp_c), mm_per_s_text(*lm.char_rate, 2), fixed(ctx.burn, 2),
            // The library's own words, in the system they were written in.
            formula_text(lm.char_basis, UnitSystem::si)));
        if (charred) {
            w.notes.push_back(fmt::format(
                "The {} liner chars through to the wall {} from the head end: the wall then sits under {} char. "
                "Use a thicker liner.",
                lm.name, inch_length_text(heated[*charred].z, 1), celsius_value_text(*lm.char_temp_c)));
        }
    }

    if (!heated.empty()) {
        Station worst = heated[w.worst];
        worst.films = std::make_shared<FilmMemo>();
        const double hi_end = liner_search_most(wall.bore);
        std::optional<HeatTrace> unfinished;
        auto holds_at = [&](double thickness) {
            const std::optional<bool> h = holds.tells(thickness);
            return h ? *h : !station_too_hot(wall, worst, thickness, target, unfinished);
        };
        if (holds_at(hi_end)) w.liner_needed = halvings(0, hi_end, 24, holds_at).second;
        if (unfinished && !w.unfinished) {
            w.unfinished = unfinished_text(
                fmt::format("the wall {} from the head end behind a trial liner", inch_length_text(worst.z, 1)),
                *unfinished);
        }
    }

    return w;
}

// The keys of a memo's results: every input a result is worked out from,
// each number in its shortest round-trip digits, so that two keys are equal
// exactly when the inputs are.
std::string memo_wall_key(const CaseDesign& design, const CaseLoads* loads, bool wall_stations) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}", json::to_compact(design.tube), json::to_compact(design.liner),
                       json::to_compact(design.loads), design.factors.wall_temp_limit.value_or(-1),
                       design.factors.wall_temp_limit.has_value(), static_cast<const void*>(loads), wall_stations);
}

std::string memo_end_key(std::string_view wall_key, std::string_view end, const Closure& closure,
                         const ClosureEnd& e) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", wall_key, end, closure.material,
                       closure.insulation ? closure.insulation->material : std::string("-"), e.disc_t, e.length,
                       e.probe.value_or(-1), e.probe.has_value());
}

// A result a heat analysis takes from the memo, or works out and keeps
// there. The first analysis to ask for a key works it out, and whoever asks
// for it meanwhile waits for that result rather than working it out again;
// without a memo the analysis works out everything. An analysis works out
// all it took on before it waits for another's, so none waits on itself.
template <class T>
class HeatShare {
public:
    HeatShare() : mine_(std::in_place), result_(mine_->get_future().share()) {}
    HeatShare(std::optional<std::promise<T>> mine, std::shared_future<T> result)
        : mine_(std::move(mine)), result_(std::move(result)) {}
    bool works_out() const { return mine_.has_value(); }
    void keep(T value) { mine_->set_value(std::move(value)); }
    T get() const { return result_.get(); }

private:
    std::optional<std::promise<T>> mine_;
    std::shared_future<T> result_;
};

}  // namespace

struct HeatMemo::Kept {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_future<WallHeat>> walls;
    std::unordered_map<std::string, std::shared_future<EndHeat>> ends;

    template <class T>
    HeatShare<T> share(std::unordered_map<std::string, std::shared_future<T>>& from, const std::string& key) {
        const std::lock_guard held(lock);
        auto [at, fresh] = from.try_emplace(key);
        if (!fresh) return HeatShare<T>(std::nullopt, at->second);
        std::promise<T> mine;
        at->second = mine.get_future().share();
        return HeatShare<T>(std::move(mine), at->second);
    }
};

HeatMemo::HeatMemo() : kept_(std::make_unique<Kept>()) {}
HeatMemo::~HeatMemo() = default;

std::expected<void, std::string> heat_work_within(const CaseDesign& design, const CaseLoads* loads) {
    const CaseStations along = case_stations(design, loads, 0);
    // An automatic plain liner is run again as thick as the search may ask.
    const double bore = design.tube.od - 2 * design.tube.wall;
    const double thickness =
        design.liner.auto_ ? std::fmax(design.liner.thickness, liner_search_most(bore)) : design.liner.thickness;
    const Material* liner = material_by_key(design.liner.material);
    const std::uint64_t cells = liner && is_charring(*liner) ? ablating_cells(thickness) + 8 : 32;
    std::uint64_t work = 0;
    for (std::size_t i = 0; i < along.stations.size() && work <= max_stations_work; ++i) {
        const Station& st = along.stations[i];
        if (!st.exposed_at || first_like(along.stations, i) != i) continue;
        const std::uint64_t more = conduction_work(cells, std::fmin(*st.exposed_at, along.burn), along.burn, 0);
        work = more > max_stations_work ? max_stations_work + 1 : work + more;
    }
    if (work <= max_stations_work) return {};
    return std::unexpected(fmt::format(
        "The heat along the wall would take too long to work out: {} stations through a {} s burn behind a {} "
        "liner. Use fewer stations in the motor's case loads, or a thinner liner.",
        along.stations.size(), fixed(along.burn, 1), inches_mm_text(thickness)));
}

std::expected<HeatResult, std::string> heat_along_case(const CaseDesign& design, const CaseLoads* loads,
                                                       double forward_length, double aft_length,
                                                       std::optional<double> forward_groove_depth,
                                                       std::optional<double> aft_groove_depth, bool wall_stations,
                                                       HeatMemo* memo) {
    if (auto within = heat_work_within(design, loads); !within) return std::unexpected(std::move(within.error()));
    HeatResult out;
    HeatContext ctx;
    ctx.gas = gas_props(design, loads);
    ctx.film = film_gas(ctx.gas);
    ctx.emissivity = gas_emissivity(ctx.gas);
    ctx.ambient = design.loads.ambient_t;
    out.limit = wall_temp_limit(design);

    auto liner = find_material(design.liner.material);
    if (!liner) return std::unexpected(liner.error());
    auto tube = find_material(design.tube.material);
    if (!tube) return std::unexpected(tube.error());
    TubeWall wall{&ctx, &liner->get(), &tube->get(), is_charring(*liner), design.tube.od - 2 * design.tube.wall,
                  design.tube.wall};
    ctx.d_liner = wall.bore - design.liner.clearance - 2 * design.liner.thickness;

    CaseStations along = case_stations(design, loads, ctx.d_liner);
    const std::vector<Station>& stations = along.stations;
    // Every station reads the profile of one run.
    if (!stations.empty() && stations.front().source.run) {
        ctx.profile = time_lookup(stations.front().source.run->profile_t);
    }
    // The stations whose wall is worked out here.
    const std::span<const Station> heated(stations.data(), wall_stations ? stations.size() : 0);
    ctx.burn = along.burn;
    out.source = std::move(along.source);
    out.burn_end = ctx.burn;

    // Both ends, which the liner does not change.
    const double g_last = stations.empty() ? 0.0 : stations.back().source.at(ctx, ctx.burn).first;
    const double g_aft = g_last > 0 ? g_last : design.loads.mass_flux;
    auto fwd_end = closure_end(ctx, design.forward, forward_length, 0.25 * g_aft, forward_groove_depth);
    if (!fwd_end) return std::unexpected(fwd_end.error());
    auto aft_end = closure_end(ctx, design.aft, aft_length, g_aft, aft_groove_depth);
    if (!aft_end) return std::unexpected(aft_end.error());

    // What the memo does not hold yet is worked out here: the wall, each
    // end; their char-front runs go side by side.
    const std::string wall_key = memo ? memo_wall_key(design, loads, wall_stations) : std::string();
    HeatShare<WallHeat> wall_share = memo ? memo->kept().share(memo->kept().walls, wall_key) : HeatShare<WallHeat>();
    const ClosureEnd* ends[] = {&*fwd_end, &*aft_end};
    const Closure* closures[] = {&design.forward, &design.aft};
    const std::string_view end_names[] = {"Forward closure", "Aft closure"};
    std::array<HeatShare<EndHeat>, 2> end_shares;
    for (std::size_t k = 0; k < 2; ++k) {
        if (memo) {
            end_shares[k] = memo->kept().share(memo->kept().ends,
                                               memo_end_key(wall_key, end_names[k], *closures[k], *ends[k]));
        }
    }
    std::vector<ConductionSetup> fronts;
    // Each station's run in `fronts`; none for a station that never sees
    // the gas or runs as one before it.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> front_of(heated.size(), none);
    if (wall_share.works_out()) {
        for (std::size_t i = 0; i < heated.size(); ++i) {
            if (wall.liner_chars && heated[i].exposed_at && first_like(heated, i) == i) {
                front_of[i] = fronts.size();
                fronts.push_back(station_front_setup(wall, heated[i], design.liner.thickness, true));
            }
        }
    }
    std::array<std::size_t, 2> end_front{none, none};
    for (std::size_t k = 0; k < 2; ++k) {
        if (!end_shares[k].works_out() || !ends[k]->front) continue;
        end_front[k] = fronts.size();
        fronts.push_back(*ends[k]->front);
    }
    std::vector<ConductionResult> front_runs = conduct_1d_each(fronts);
    if (wall_share.works_out()) {
        wall_share.keep(wall_heat(wall, heated, design.liner, out.limit, front_of, front_runs));
    }
    for (std::size_t k = 0; k < 2; ++k) {
        if (!end_shares[k].works_out()) continue;
        std::optional<ConductionResult> front;
        if (end_front[k] != none) front = std::move(front_runs[end_front[k]]);
        end_shares[k].keep(end_heat(ctx, *ends[k], std::move(front), end_names[k]));
    }

    WallHeat w = wall_share.get();
    if (w.unfinished) return std::unexpected(std::move(*w.unfinished));
    out.stations = std::move(w.stations);
    out.worst = w.worst;
    out.tube_trace = std::move(w.tube_trace);
    out.liner_needed = w.liner_needed;
    out.notes = std::move(w.notes);
    for (std::size_t k = 0; k < 2; ++k) {
        EndHeat e = end_shares[k].get();
        if (e.trace.unfinished) {
            return std::unexpected(unfinished_text(k == 0 ? "the forward closure" : "the aft closure", e.trace));
        }
        (k == 0 ? out.forward : out.aft) = std::move(e.trace);
        for (std::string& note : e.notes) out.notes.push_back(std::move(note));
    }

    if (wall.liner_chars) {
        const Material& lm = *wall.liner;
        out.source = fmt::format("{}. {} liner: char-front model, {} char moving in at {} [PLACEHOLDER]", out.source,
                                 lm.name, celsius_value_text(*lm.char_temp_c), mm_per_s_text(*lm.char_rate, 2));
    }
    return out;
}

void write_heat_result_json(const HeatResult& heat, std::string& out) { json::append_compact(out, heat); }

void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (std::string_view(note).contains("chars through")) warnings.push_back(note);
    }
}

// Made here once; the header declares them for every file that uses them.
template struct OutOfLine<HeatResult>;
template struct json::RecordCodec<HeatTrace>;
template struct json::RecordCodec<HeatStation>;
template struct json::RecordCodec<HeatResult>;

}  // namespace vessora
