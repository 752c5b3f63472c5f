/*
 * Loads a motor's pressure and exposure histories from JSON, checks them, and answers what the
 * case analysis asks of them. `read_case_loads` finds the file and hands its text to
 * `parse_case_loads`, which tests format and version, reads the full record and then applies the
 * rules on its values. The remaining functions work on the loaded record: gauge peaks and the
 * governing run, curve values at a given time, and the link and notices about the motor. For curve
 * values, a `TimeLookup` is built first from a run's times and then passed to each query, with an
 * optional cursor owned by the caller. Failures come back as sentences ready to show.
 */
#include "engine/caseloads.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double DEFAULT_AMBIENT = 101325.0;  // Pa
// The refusal sentences in `check_run` spell out this limit and the two below in words, so a
// changed value needs its sentence changed too.
constexpr double LATEST_BURN_END = 600.0;     // s
constexpr double PRESSURE_CEILING = 1e9;      // Pa, itself refused
constexpr std::size_t MOST_STATIONS = 2000;

// The result converts to any `std::expected` with a string error, so readers that return loads and
// checks that return nothing can both use it.
std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// ---------------------------------------------------------------- checks

bool finite_not_negative(double x) { return std::isfinite(x) && x >= 0; }

std::string run_sentence(const Run& run, std::string_view words) { return fmt::format("Run {}: {}", run.label, words); }

// Stops at the first broken rule. Range tests are written as "not (in range)" so that NaN, which
// fails every comparison, is refused as well.
std::expected<void, std::string> check_run(const Run& r) {
    if (!(std::isfinite(r.burn_end) && r.burn_end > 0 && r.burn_end <= LATEST_BURN_END))
        return refuse(run_sentence(r, "the burn must end between 0 and 600 s."));
    for (double p : r.pressure) {
        if (!(finite_not_negative(p) && p < PRESSURE_CEILING))
            return refuse(run_sentence(r, "a pressure is negative or above 1 GPa."));
    }
    const std::size_t stations = r.z.size();
    if (stations > MOST_STATIONS) return refuse(run_sentence(r, "more than 2000 stations."));
    if (r.t.size() != r.pressure.size()) return refuse(run_sentence(r, "t and pressure differ in length."));
    // Nothing is uncovered before the motor lights.
    for (const auto* list : {&r.exposed_at, &r.end_exposed_at}) {
        if (std::ranges::any_of(*list, [](const std::optional<double>& t) { return t && *t < 0; }))
            return refuse(run_sentence(r, "an exposure time is below zero."));
    }
    // An empty list means the quantity was not given, which is allowed; one that is given must
    // match its axis. `exposed_at` has no such freedom and needs one entry per station. Only the
    // number of curves in `mass_flux` and `d_h` is compared here, and `curve_value` copes with
    // curves of differing lengths.
    const auto on_stations_or_empty = [&](std::size_t n) { return n == 0 || n == stations; };
    if (r.exposed_at.size() != stations || !on_stations_or_empty(r.mass_flux.size()) ||
        !on_stations_or_empty(r.d_h.size()))
        return refuse(run_sentence(r, "the station arrays differ in length."));
    const auto on_t_or_empty = [&](std::size_t n) { return n == 0 || n == r.pressure.size(); };
    if (!on_t_or_empty(r.kn.size()) || !on_t_or_empty(r.burn_area.size()))
        return refuse(run_sentence(r, "kn and burn_area must be on t."));
    if (!on_stations_or_empty(r.end_exposed_at.size())) return refuse(run_sentence(r, "end_exposed_at must be on z."));
    // An absent bonded area passes, and empty lists leave the flag as it was.
    bool areas_ok = !r.bonded_area || finite_not_negative(*r.bonded_area);
    for (double x : r.kn) areas_ok = areas_ok && finite_not_negative(x);
    for (double x : r.burn_area) areas_ok = areas_ok && finite_not_negative(x);
    if (!areas_ok) return refuse(run_sentence(r, "a Kn or an area is negative."));
    return {};
}

// The largest of 0 and the run's pressures, NaN passed over.
double run_peak(const Run& run) {
    double peak = 0;
    for (double p : run.pressure) peak = std::fmax(peak, p);
    return peak;
}

// ---------------------------------------------------------------- curves

// One curve at t, given the first bracket i of the times (none: i + 1 >= n).
// A curve shorter than the times ends with its own last point.
double curve_value(const std::vector<double>* curve, const std::vector<double>& times, std::size_t i, double t) {
    // Curve not given counts as 0, whereas a given curve without points is NaN, so the two cases
    // stay apart.
    if (!curve) return 0;
    const std::vector<double>& s = *curve;
    const std::size_t n = std::min(s.size(), times.size());
    if (n == 0) return std::nan("");
    // Held at the first value before the first time. This comes before any use of `i`, so the
    // caller need not look up a bracket for such a `t`.
    if (t <= times[0]) return s[0];
    // Past the last time, or t is NaN: held at the end.
    if (i + 1 >= n) return s[n - 1];
    // Linear between the bracket's ends: times 0 and 2 with values 10 and 20 give 12.5 at 0.5.
    // Where both times are equal, the fraction is 1 and the later value is taken, which also
    // avoids dividing by zero.
    const double f = times[i + 1] > times[i] ? (t - times[i]) / (times[i + 1] - times[i]) : 1.0;
    return s[i] + (s[i + 1] - s[i]) * f;
}

}  // namespace

// ---------------------------------------------------------------- records

std::optional<std::size_t> exposure_field(std::string_view key) {
    // The length picks the few candidates, so an unknown key costs at most two comparisons. A new
    // key has to go under the case of its own length, or it will not be found.
    switch (key.size()) {
        case 8:
            if (key == "burn_end") return 4;
            break;
        case 15:
            if (key == "first_exposed_t") return 0;
            if (key == "first_exposed_z") return 1;
            break;
        case 17:
            if (key == "longest_exposed_s") return 2;
            if (key == "longest_exposed_z") return 3;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Reads the record's shape only. The rules on format, version and values are applied by
// `parse_case_loads`.
std::expected<CaseLoads, std::string> deserialize_case_loads(std::string_view text) {
    return json::read_text<CaseLoads>(text);
}

// As above for JSON that is already parsed; `check_case_loads_runs` is a separate step here too.
std::expected<CaseLoads, std::string> deserialize_case_loads_arg(const json::Value& v) {
    return json::read<CaseLoads>(v);
}

void write_case_loads_json(const CaseLoads& loads, std::string& out) { json::append_compact(out, loads); }

void write_run_json(const Run& run, std::string& out) { json::append_compact(out, run); }

// ---------------------------------------------------------------- reading

std::expected<CaseLoads, std::string> read_case_loads(const std::filesystem::path& folder, std::string_view design_id) {
    // Before anything else: the id becomes a file name below.
    if (!is_design_id(design_id)) return refuse("That is not a Granulon design id.");
    // As text, like every other file of the shared folder read for the page.
    auto text = read_shared_text(folder / fmt::format("{}.json", design_id), CASE_LOADS_LIMIT);
    // Only a read that failed on an existing file reports its own error text. The other kinds are
    // all told to the user as "not there", with the advice to save the motor again.
    if (!text) {
        // A folder, pipe or broken link by that name is no file of loads either.
        if (text.error().kind != FileProblem::Kind::failed) {
            return refuse(fmt::format("Granulon has written no loads for this motor (CaseLoads/{}.json is not there). "
                                      "Save the motor in Granulon to write them.",
                                      design_id));
        }
        return refuse(fmt::format("Could not read Granulon's loads for this motor: {}", text.error().text));
    }
    auto loads = parse_case_loads(*text);
    if (!loads) return loads;
    // The file name alone doesn't prove whose loads these are: a file copied or renamed by hand
    // would otherwise give one motor another's pressures.
    if (loads->motor.id != design_id)
        return refuse(fmt::format("CaseLoads/{}.json is for another motor ({}).", design_id, loads->motor.id));
    return loads;
}

// Reads the text twice. The small `Head` comes first, so a foreign file or a newer version is
// refused by name instead of with an error about some member the full record lacks.
std::expected<CaseLoads, std::string> parse_case_loads(std::string_view text) {
    auto head = json::read_text<Head>(text);
    if (!head) return refuse(fmt::format("It is not JSON a case-loads file could be ({}).", head.error()));
    const std::string_view format = head->format ? std::string_view(*head->format) : "not given";
    if (format != CASE_LOADS_FORMAT)
        return refuse(
            fmt::format("This is not a case-loads file (its format is {}; Vessora reads {}).", format, CASE_LOADS_FORMAT));
    const json::Value* version = head->version ? &*head->version : nullptr;
    // `version` is kept as a raw JSON value, so any type gets this far. The number 2 is reported
    // as version 2; the text "1", a negative number or a missing member is reported as unknown.
    if (!(version && version->is_uint() && version->as_uint() == 1)) {
        const std::string shown = version && version->is_uint() ? fmt::format("{}", version->as_uint()) : "unknown";
        return refuse(
            fmt::format("This case-loads file is version {}; this Vessora reads version 1. Update Vessora.", shown));
    }
    auto loads = deserialize_case_loads(text);
    if (!loads) return refuse(fmt::format("The case-loads file could not be read: {}", loads.error()));
    if (auto checked = check_case_loads_runs(*loads); !checked) return refuse(std::move(checked.error()));
    return loads;
}

// The runs are checked in file order and the first refusal is returned unchanged. A missing
// propellant is accepted.
std::expected<void, std::string> check_case_loads_runs(const CaseLoads& loads) {
    if (loads.runs.empty()) return refuse("The case-loads file has no runs.");
    for (const Run& r : loads.runs) {
        if (auto s = check_run(r); !s) return s;
    }
    if (!loads.propellant) return {};
    const PropellantIn& p = *loads.propellant;
    if (p.aluminum_mass_fraction && !(*p.aluminum_mass_fraction >= 0 && *p.aluminum_mass_fraction <= 1))
        return refuse("propellant.aluminum_mass_fraction must be 0–1.");
    for (const BurnRateSegment& s : p.burn_rate) {
        // An exponent of 0.35 passes and 1 is refused. `p_max` may be infinite, but a NaN limit or
        // an empty pressure range fails the last test.
        const bool a_ok = std::isfinite(s.a) && s.a > 0;
        const bool n_ok = std::isfinite(s.n) && std::fabs(s.n) < 1;
        if (!a_ok || !n_ok || !(s.p_max > s.p_min))
            return refuse("propellant.burn_rate: each segment needs a > 0, −1 < n < 1 and p_max > p_min.");
    }
    return {};
}

// ---------------------------------------------------------------- derived values

double ambient_of(const CaseLoads& loads) {
    // A negative or non-finite ambient is treated as if it were absent.
    if (loads.ambient_pa && finite_not_negative(*loads.ambient_pa)) return *loads.ambient_pa;
    return DEFAULT_AMBIENT;
}

double gauge_offset(const CaseLoads& loads) {
    // Only the exact word "gauge" gives 0. With any other basis, or none, the pressures count as
    // absolute: 5,101,325 Pa at the default ambient is 5,000,000 Pa gauge.
    if (loads.pressure_basis && *loads.pressure_basis == "gauge") return 0;
    return ambient_of(loads);
}

// Gives `governing_run` something to refer to when there are no runs; the reference stays valid
// until the program ends.
const Run& empty_run() {
    // Built once, thread-safely, and never changed.
    static const Run EMPTY_RUN{};
    return EMPTY_RUN;
}

// Starts at 0, so the result is not negative even if no run rises above the ambient.
double peak_gauge_pressure(const CaseLoads& loads) {
    const double offset = gauge_offset(loads);
    double peak = 0;
    for (const Run& r : loads.runs) peak = std::fmax(peak, run_peak(r) - offset);
    return peak;
}

// Not clamped, unlike `peak_gauge_pressure`: a peak of 90,000 Pa absolute at the default ambient
// gives −11,325 here and 0 there.
double run_gauge_peak(const CaseLoads& loads, const Run& run) { return run_peak(run) - gauge_offset(loads); }

// The result refers into `loads`, or to the shared empty run, so it must not be used after `loads`
// is gone.
const Run& governing_run(const CaseLoads& loads) {
    if (loads.runs.empty()) return empty_run();
    const double offset = gauge_offset(loads);
    const Run* best = &loads.runs.front();
    double best_peak = run_peak(*best) - offset;
    // Not clamped at 0: below the ambient, the least negative still governs.
    for (std::size_t i = 1; i < loads.runs.size(); ++i) {
        const double peak = run_peak(loads.runs[i]) - offset;
        // At least equal, not greater, so the later of two tied runs governs: peaks of 5, 6 and 6
        // MPa pick the third.
        if (std::is_gteq(std::strong_order(peak, best_peak))) {
            best = &loads.runs[i];
            best_peak = peak;
        }
    }
    return *best;
}

// Prepares a list of times for bisection. A list that doesn't fall needs nothing more, and `reach`
// stays empty as the sign of that. Otherwise `reach` holds the greatest time so far, counted from
// the second entry: 0, 3, 2, 5 gives 3, 3, 5, which is sorted.
TimeLookup time_lookup(std::span<const double> times) {
    TimeLookup out{times, {}};
    // NaN fails the test, so a list with one is bisected through its reach.
    bool rising = true;
    for (std::size_t i = 1; i < times.size() && rising; ++i) rising = times[i - 1] <= times[i];
    if (rising) return out;
    out.reach.reserve(times.size());
    double reach = -INFINITY;
    for (std::size_t i = 1; i < times.size(); ++i) {
        // `fmax` passes over NaN, so a bad entry repeats the reach before it, or leaves it at
        // minus infinity at the start.
        reach = std::fmax(reach, times[i]);
        out.reach.push_back(reach);
    }
    return out;
}

// Finds the interval i to i + 1 that holds t among the first `n` times. With times 0, 1, 2, 3 and
// t = 2, `or_at` gives 1, the interval ending at 2; without it the result is 2, the one starting
// there. Fewer than two points, a NaN or a t past the last time gives none. `n` must not exceed
// the length of the list.
std::optional<std::size_t> time_bracket(const TimeLookup& lookup, std::size_t n, double t, bool or_at,
                                        std::size_t* cursor) {
    // The walk stops at the first later time above t (or at it): the first
    // point where the greatest later time so far passes t.
    if (n < 2 || std::isnan(t)) return std::nullopt;
    if (t == -INFINITY) {
        // A reach of -inf may stand for times that are not numbers yet.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (or_at ? t <= lookup.times[i + 1] : t < lookup.times[i + 1]) return i;
        }
        return std::nullopt;
    }
    // Both sources leave out the first time, so entry k stands for time k + 1, and a position in
    // them is the bracket's index itself.
    const double* first = lookup.reach.empty() ? lookup.times.data() + 1 : lookup.reach.data();
    const double* last = first + (n - 1);
    // The list is sorted, so the bracket is the one point where `before`
    // stops holding: a place with every entry ahead of it before t bounds
    // the search from below, and a few steps on from there usually find it.
    const auto before = [&](double e) { return or_at ? e < t : !(t < e); };
    const double* from = first;
    // The cursor is only a hint. If the entry ahead of it is no longer before t, as when t went
    // back, the search starts again from the front, so an old cursor costs time but doesn't change
    // the answer.
    if (cursor && *cursor < n && (*cursor == 0 || before(first[*cursor - 1]))) {
        from = first + *cursor;
        for (int i = 0; i < 4 && from != last && before(*from); ++i) ++from;
    }
    const double* at = from != last && before(*from)
                           ? (or_at ? std::lower_bound(from, last, t) : std::upper_bound(from, last, t))
                           : from;
    // Stored even when there is no bracket, so later look-ups past the end start there at once.
    if (cursor) *cursor = static_cast<std::size_t>(at - first);
    if (at == last) return std::nullopt;
    return static_cast<std::size_t>(at - first);
}

// Gives the mass flux and `d_h` at one station. `profile` must have been made from this run's
// `profile_t`, since the bracket found in it is used on those times. A station beyond either list
// gets 0 for that curve.
std::pair<double, double> run_curves_at(const Run& run, const TimeLookup& profile, std::size_t station, double t,
                                        std::size_t* cursor) {
    const std::vector<double>& times = run.profile_t;
    const std::vector<double>* flux = station < run.mass_flux.size() ? &run.mass_flux[station] : nullptr;
    const std::vector<double>* dh = station < run.d_h.size() ? &run.d_h[station] : nullptr;
    // One look-up serves both curves: the first bracket within the longer
    // curve is also the first within the shorter one, or lies past it.
    const std::size_t n = std::min(times.size(), std::max(flux ? flux->size() : 0, dh ? dh->size() : 0));
    // `n` as an index means no bracket, which `curve_value` reads as held at the end. The test
    // below is negated so that NaN also goes through `time_bracket` and comes back as none.
    std::size_t i = n;
    if (n > 0 && !(t <= times[0])) i = time_bracket(profile, n, t, true, cursor).value_or(n);
    return {curve_value(flux, times, i, t), curve_value(dh, times, i, t)};
}

// The first run with exactly this label, as a pointer into `loads`, or null.
const Run* erosive_run(const CaseLoads& loads) {
    for (const Run& r : loads.runs) {
        if (r.label == "erosive") return &r;
    }
    return nullptr;
}

// ---------------------------------------------------------------- motor link and notices

MotorLink motor_link_from_loads(const CaseLoads& loads) {
    MotorLink link;
    link.id = loads.motor.id;
    link.revision = loads.motor.revision;
    link.name = loads.motor.name;
    // Left unset without an erosive run. A run that doesn't name its method still shows up, as
    // "erosive".
    if (const Run* r = erosive_run(loads)) link.erosive = r->method ? *r->method : std::string("erosive");
    if (!loads.created_utc.empty()) link.loads_utc = loads.created_utc;
    return link;
}

LinkNotice warn_note(std::string_view code, std::string text) {
    return LinkNotice{std::string(code), "warn", std::move(text)};
}

std::optional<LinkNotice> erosive_status_note(const CaseLoads& loads) {
    if (!loads.erosive_status) return std::nullopt;
    const ErosiveStatus& st = *loads.erosive_status;
    // Only these two states give a notice; any other state is passed over in silence.
    const bool stale = st.state == "stale";
    const bool failed = st.state == "failed";
    if (!stale && !failed) return std::nullopt;

    // This part and the next are either empty or begin with their own space, so the sentences
    // below close up without a double gap when one is missing.
    const std::string method = st.method && !st.method->empty() ? fmt::format(" ({})", *st.method) : std::string();
    const std::string standard_only =
        erosive_run(loads) ? std::string()
                           : std::string(" These loads hold the standard run only, so the MEOP and the heat here "
                                         "leave erosive burning out.");
    if (stale) {
        return warn_note("erosive_stale",
                         fmt::format("Granulon's last erosive prediction{} was for an older revision of this motor and "
                                     "could not be run again.{} Run the prediction again in Granulon.",
                                     method, standard_only));
    }
    std::string reason;
    if (st.reason) {
        // The sentence adds its own full stop, so closing points are cut: "No solution." becomes
        // ": No solution". A reason of blanks or points alone is dropped together with its colon.
        std::string_view r = trim_white_space(*st.reason);
        while (!r.empty() && r.back() == '.') r.remove_suffix(1);
        if (!r.empty()) reason = fmt::format(": {}", r);
    }
    return warn_note("erosive_failed",
                     fmt::format("Granulon could not produce the erosive prediction{} for this motor{}.{} Run the "
                                 "prediction again in Granulon.",
                                 method, reason, standard_only));
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<Ref>;
template struct json::RecordCodec<GasIn>;
template struct json::RecordCodec<BurnRateSegment>;
template struct json::RecordCodec<PropellantIn>;
template struct json::RecordCodec<NozzleIn>;
template struct json::RecordCodec<ErosiveStatus>;
template struct json::RecordCodec<Run>;
template struct json::RecordCodec<CaseLoads>;
template struct json::RecordCodec<Head>;
template struct json::RecordCodec<Exposure>;
template struct json::RecordCodec<LinkNotice>;

}  // namespace vessora
