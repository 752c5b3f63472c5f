// The loads Granulon writes for one motor design ("kestrelforge.case-loads"),
// the checks a file must pass, and what the analysis reads from them.
//
// Vessora never writes these files, but the same record travels to the page
// and back as a command argument. Records other than BurnRateSegment and Head
// keep the keys they do not know in `extra`, so nothing Granulon wrote is lost
// on that trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/design.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"

namespace vessora {

inline constexpr std::string_view CASE_LOADS_FORMAT = "kestrelforge.case-loads";
// The largest loads file read: 2000 stations of long profiles fit many times over.
inline constexpr std::size_t CASE_LOADS_LIMIT = std::size_t{256} << 20;

// A motor design (`motor`) or a case of this program (`case`).
struct Ref {
    static constexpr std::string_view json_name = "Ref";
    std::string id;
    std::uint32_t revision = 0;
    std::string name;
    std::optional<double> grain_od;      // m
    std::optional<double> stack_length;  // m
    json::Object extra;
    bool operator==(const Ref&) const = default;
};
template <class Io>
void members(Io& io, Ref& r) {
    io.req("id", r.id);
    io.opt("revision", r.revision, 0u);
    io.opt("name", r.name, {});
    io.null("grain_od", r.grain_od, json::omit_if_none);
    io.null("stack_length", r.stack_length, json::omit_if_none);
    io.extra(r.extra);
}

struct GasIn {
    static constexpr std::string_view json_name = "GasIn";
    double chamber_t = 0;   // K
    double gamma = 0;
    double molar_mass = 0;  // kg/kmol
    std::optional<double> cp;         // J/(kg K)
    std::optional<double> viscosity;  // Pa s
    std::optional<double> prandtl;
    std::optional<double> condensed_mass_fraction;  // none counts as 0
    json::Object extra;
    bool operator==(const GasIn&) const = default;
};
template <class Io>
void members(Io& io, GasIn& g) {
    io.req("chamber_t", g.chamber_t);
    io.req("gamma", g.gamma);
    io.req("molar_mass", g.molar_mass);
    io.null("cp", g.cp);
    io.null("viscosity", g.viscosity);
    io.null("prandtl", g.prandtl);
    io.null("condensed_mass_fraction", g.condensed_mass_fraction);
    io.extra(g.extra);
}

// r = a P^n for p_min <= P <= p_max. Also read as [p_min, p_max, a, n].
struct BurnRateSegment {
    static constexpr std::string_view json_name = "BurnRateSegment";
    double p_min = 0;  // Pa
    double p_max = 0;  // Pa
    double a = 0;
    double n = 0;
    bool operator==(const BurnRateSegment&) const = default;
};
template <class Io>
void members(Io& io, BurnRateSegment& s) {
    io.req("p_min", s.p_min);
    io.req("p_max", s.p_max);
    io.req("a", s.a);
    io.req("n", s.n);
}

struct PropellantIn {
    static constexpr std::string_view json_name = "PropellantIn";
    std::string name;
    std::string source;
    std::optional<std::string> binder;
    std::optional<std::string> curative;
    std::optional<double> aluminum_mass_fraction;
    std::optional<double> density;  // kg/m³
    std::vector<BurnRateSegment> burn_rate;
    json::Object extra;
    bool operator==(const PropellantIn&) const = default;
};
template <class Io>
void members(Io& io, PropellantIn& p) {
    io.opt("name", p.name, {});
    io.opt("source", p.source, {});
    io.null("binder", p.binder);
    io.null("curative", p.curative);
    io.null("aluminum_mass_fraction", p.aluminum_mass_fraction);
    io.null("density", p.density);
    io.opt("burn_rate", p.burn_rate, {});
    io.extra(p.extra);
}

struct NozzleIn {
    static constexpr std::string_view json_name = "NozzleIn";
    std::optional<double> throat_d;      // m
    std::optional<double> throat_d_end;  // m, after throat erosion
    std::optional<double> exit_d;        // m
    std::optional<std::string> sizing;
    json::Object extra;
    bool operator==(const NozzleIn&) const = default;
};
template <class Io>
void members(Io& io, NozzleIn& n) {
    io.null("throat_d", n.throat_d);
    io.null("throat_d_end", n.throat_d_end);
    io.null("exit_d", n.exit_d);
    io.null("sizing", n.sizing);
    io.extra(n.extra);
}

struct ErosiveStatus {
    static constexpr std::string_view json_name = "ErosiveStatus";
    std::string state;  // "stale" and "failed" raise a notice
    std::optional<std::string> method;
    std::optional<std::string> reason;
    json::Object extra;
    bool operator==(const ErosiveStatus&) const = default;
};
template <class Io>
void members(Io& io, ErosiveStatus& e) {
    io.opt("state", e.state, {});
    io.null("method", e.method);
    io.null("reason", e.reason);
    io.extra(e.extra);
}

// One simulated firing. Three axes: `t` (pressure history), `z` (stations)
// and `profile_t` (the station profiles in `mass_flux` and `d_h`).
struct Run {
    static constexpr std::string_view json_name = "Run";
    std::string label;  // "erosive" marks the erosive prediction
    std::optional<std::string> method;
    std::optional<std::string> method_version;
    double burn_end = 0;  // s
    std::vector<double> t;          // s
    std::vector<double> pressure;   // Pa, on t
    std::vector<double> profile_t;  // s
    std::vector<double> z;          // m, the stations
    std::vector<double> r_case;     // carried, not read
    std::vector<double> touch_web;  // carried, not read
    std::vector<std::optional<double>> exposed_at;  // s, on z; none: never exposed
    std::vector<std::vector<double>> mass_flux;     // kg/(m² s), on z then profile_t
    std::vector<std::vector<double>> d_h;           // m, on z then profile_t
    std::vector<double> kn;                         // on t, or empty
    std::vector<double> burn_area;                  // m², on t, or empty
    std::vector<std::optional<double>> end_exposed_at;  // s, on z, or empty
    std::optional<double> bonded_area;  // m²
    std::optional<double> peak_thrust;  // N
    json::Object extra;
    bool operator==(const Run&) const = default;
};
template <class Io>
void members(Io& io, Run& r) {
    io.req("label", r.label);
    io.null("method", r.method);
    io.null("method_version", r.method_version);
    io.req("burn_end", r.burn_end);
    io.opt("t", r.t, {});
    io.opt("pressure", r.pressure, {});
    io.opt("profile_t", r.profile_t, {});
    io.opt("z", r.z, {});
    io.opt("r_case", r.r_case, {});
    io.opt("touch_web", r.touch_web, {});
    io.opt("exposed_at", r.exposed_at, {});
    io.opt("mass_flux", r.mass_flux, {});
    io.opt("d_h", r.d_h, {});
    io.opt("kn", r.kn, {}, json::omit_if_empty);
    io.opt("burn_area", r.burn_area, {}, json::omit_if_empty);
    io.opt("end_exposed_at", r.end_exposed_at, {}, json::omit_if_empty);
    io.null("bonded_area", r.bonded_area, json::omit_if_none);
    io.null("peak_thrust", r.peak_thrust, json::omit_if_none);
    io.extra(r.extra);
}

// The whole file. Pressures are absolute unless `pressure_basis` is "gauge".
struct CaseLoads {
    static constexpr std::string_view json_name = "CaseLoads";
    std::string format;
    std::uint32_t version = 0;
    std::string generator;
    std::string created_utc;  // kept as text
    std::optional<std::string> pressure_basis;
    std::optional<double> ambient_pa;  // Pa absolute
    Ref motor;
    std::optional<Ref> case_;  // "case"
    GasIn gas;
    std::vector<Run> runs;
    std::optional<PropellantIn> propellant;
    std::optional<NozzleIn> nozzle;
    std::optional<ErosiveStatus> erosive_status;
    json::Object extra;
    bool operator==(const CaseLoads&) const = default;
};
template <class Io>
void members(Io& io, CaseLoads& l) {
    io.req("format", l.format);
    io.req("version", l.version);
    io.opt("generator", l.generator, {});
    io.opt("created_utc", l.created_utc, {});
    io.null("pressure_basis", l.pressure_basis);
    io.null("ambient_pa", l.ambient_pa);
    io.req("motor", l.motor);
    io.null("case", l.case_);
    io.req("gas", l.gas);
    io.req("runs", l.runs);
    io.null("propellant", l.propellant, json::omit_if_none);
    io.null("nozzle", l.nozzle, json::omit_if_none);
    io.null("erosive_status", l.erosive_status, json::omit_if_none);
    io.extra(l.extra);
}

// The header alone, read before the record so that another format or version
// gets its own sentence. Also read as [format, version].
struct Head {
    static constexpr std::string_view json_name = "Head";
    std::optional<std::string> format;
    std::optional<json::Value> version;  // any kind; only the integer 1 passes
    bool operator==(const Head&) const = default;
};
template <class Io>
void members(Io& io, Head& h) {
    io.opt("format", h.format, std::nullopt);
    io.opt("version", h.version, std::nullopt);
}

// Where and when a case request's run exposes the liner. Every member is
// lenient (null or absent is 0) and unknown keys are dropped.
struct Exposure {
    static constexpr std::string_view json_name = "Exposure";
    double first_exposed_t = 0;    // s after ignition
    double first_exposed_z = 0;    // m from the head end
    double longest_exposed_s = 0;  // s
    double longest_exposed_z = 0;  // m from the head end
    double burn_end = 0;           // s after ignition
    bool operator==(const Exposure&) const = default;
};
template <class Io>
void members(Io& io, Exposure& e) {
    io.lenient("first_exposed_t", e.first_exposed_t, 0.0);
    io.lenient("first_exposed_z", e.first_exposed_z, 0.0);
    io.lenient("longest_exposed_s", e.longest_exposed_s, 0.0);
    io.lenient("longest_exposed_z", e.longest_exposed_z, 0.0);
    io.lenient("burn_end", e.burn_end, 0.0);
}

// The member of Exposure a key names, by its place in declaration order
// (0 to 4), or none for a key to skip. Exact and case-sensitive.
std::optional<std::size_t> exposure_field(std::string_view key);

// A notice about the loads for the page.
struct LinkNotice {
    static constexpr std::string_view json_name = "LinkNotice";
    std::string code;
    std::string level;  // "warn"
    std::string text;
    bool operator==(const LinkNotice&) const = default;
};
template <class Io>
void members(Io& io, LinkNotice& n) {
    io.req("code", n.code);
    io.req("level", n.level);
    io.req("text", n.text);
}

// ---------------------------------------------------------------- reading and writing

// From the file's text: one object, only white space after it; a fault carries
// its line and column.
std::expected<CaseLoads, std::string> deserialize_case_loads(std::string_view text);
// From an argument already parsed (no positions).
std::expected<CaseLoads, std::string> deserialize_case_loads_arg(const json::Value& v);
// Compact JSON appended to `out`, `extra` keys last in key order.
void write_case_loads_json(const CaseLoads& loads, std::string& out);
void write_run_json(const Run& run, std::string& out);

// The loads Granulon wrote for `design_id`, from the `CaseLoads` folder. The id
// is tested before any path is made from it.
std::expected<CaseLoads, std::string> read_case_loads(const std::filesystem::path& folder, std::string_view design_id);
// One file's text: head, record, then the run checks.
std::expected<CaseLoads, std::string> parse_case_loads(std::string_view text);
// The run and propellant tests alone (loads that came with a command).
std::expected<void, std::string> check_case_loads_runs(const CaseLoads& loads);

// ---------------------------------------------------------------- derived values

// The ambient pressure of the loads, Pa: `ambient_pa` when finite and not
// negative, else 101325.
double ambient_of(const CaseLoads& loads);
// What comes off the runs' pressures to make them gauge: 0 when the file's
// basis is "gauge", else the ambient pressure.
double gauge_offset(const CaseLoads& loads);

// The shared run standing in when loads have none: every list empty, burn_end 0.
const Run& empty_run();

// The highest chamber pressure over all runs, Pa gauge, never below 0.
double peak_gauge_pressure(const CaseLoads& loads);
// One run's peak: the largest of 0 and its pressures, less the ambient unless
// the basis is gauge; negative when every sample lies below the ambient.
double run_gauge_peak(const CaseLoads& loads, const Run& run);
// The run of highest gauge peak (the later of equals), a reference into
// `loads`, or empty_run() when there are no runs.
const Run& governing_run(const CaseLoads& loads);
// The first run labelled "erosive", a reference into `loads`, or null.
const Run* erosive_run(const CaseLoads& loads);

// A run's times made ready to be looked up by bisection, however many there
// are: a look-up finds the interval a walk from the first time would stop
// at, also where the times fall back or are not numbers. Borrows the times.
struct TimeLookup {
    std::span<const double> times;
    // The greatest of times[1] .. times[i + 1] (passing over NaN); empty
    // when the times never fall, which bisects the times themselves.
    std::vector<double> reach;
};
TimeLookup time_lookup(std::span<const double> times);
// Among the first n times (n at most the times' count): the first i with
// t < times[i + 1], or none. With `or_at`, the first with t <= times[i + 1].
// A `cursor` carries the last look-up's place to the next: a run's times
// only move forward, so the search resumes there; it starts over when t has
// gone back. Either way the bracket is the same.
std::optional<std::size_t> time_bracket(const TimeLookup& lookup, std::size_t n, double t, bool or_at = false,
                                        std::size_t* cursor = nullptr);

// Station `station`'s mass flux and hydraulic diameter at time t: linear
// between profile times, held at the ends; 0 where the run has no curve for
// the station, NaN where that curve is empty. `profile` looks up the run's
// `profile_t`. Allocates nothing.
std::pair<double, double> run_curves_at(const Run& run, const TimeLookup& profile, std::size_t station, double t,
                                        std::size_t* cursor = nullptr);

// ---------------------------------------------------------------- motor link and notices

MotorLink motor_link_from_loads(const CaseLoads& loads);
// A notice when Granulon's erosive prediction is stale or failed.
std::optional<LinkNotice> erosive_status_note(const CaseLoads& loads);
LinkNotice warn_note(std::string_view code, std::string text);

// The record kit's readers and writers of these records are made once, in engine/caseloads.cpp.
extern template struct json::RecordCodec<Ref>;
extern template struct json::RecordCodec<GasIn>;
extern template struct json::RecordCodec<BurnRateSegment>;
extern template struct json::RecordCodec<PropellantIn>;
extern template struct json::RecordCodec<NozzleIn>;
extern template struct json::RecordCodec<ErosiveStatus>;
extern template struct json::RecordCodec<Run>;
extern template struct json::RecordCodec<CaseLoads>;
extern template struct json::RecordCodec<Head>;
extern template struct json::RecordCodec<Exposure>;
extern template struct json::RecordCodec<LinkNotice>;

}  // namespace vessora
