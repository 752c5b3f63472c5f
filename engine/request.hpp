// Case requests: the file Granulon drops into Vessora's inbox to ask for a
// case for one of its motors, the inbox listing, and the candidate cases
// designed for one request.
//
// The request record is lenient: every member may be absent or null and then
// takes its default; only a member of the wrong JSON type fails the read.
// Unknown top-level members are kept and written back; unknown members of the
// sub-records are dropped. Sub-records may also be given as arrays of their
// members in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora {

inline constexpr std::string_view REQUEST_FORMAT = "kestrelforge.case-request";
// The largest request file read; a real one is a few kilobytes.
inline constexpr std::size_t REQUEST_FILE_LIMIT = std::size_t{16} << 20;

// ---------------------------------------------------------------- the request record

struct FromApp {
    static constexpr std::string_view json_name = "FromApp";
    std::string app;
    std::string version;
    bool operator==(const FromApp&) const = default;
};
template <class Io>
void members(Io& io, FromApp& f) {
    io.lenient("app", f.app, "");
    io.lenient("version", f.version, "");
}

// The Granulon motor design a case is asked for.
struct MotorRef {
    static constexpr std::string_view json_name = "MotorRef";
    std::string id;  // a Granulon design id, tested by the inbox reader
    std::uint32_t revision = 0;
    std::string name;
    std::optional<std::string> file;  // carried only: never opened
    std::optional<std::string> content_sha256;
    bool operator==(const MotorRef&) const = default;
};
template <class Io>
void members(Io& io, MotorRef& m) {
    io.lenient("id", m.id, "");
    io.lenient("revision", m.revision, 0u);
    io.lenient("name", m.name, "");
    io.lenient("file", m.file, std::nullopt);
    io.lenient("content_sha256", m.content_sha256, std::nullopt);
}

// The case Granulon already links to the motor.
struct CaseRef {
    static constexpr std::string_view json_name = "CaseRef";
    std::string id;
    std::uint32_t revision = 0;
    std::string name;
    bool operator==(const CaseRef&) const = default;
};
template <class Io>
void members(Io& io, CaseRef& c) {
    io.lenient("id", c.id, "");
    io.lenient("revision", c.revision, 0u);
    io.lenient("name", c.name, "");
}

// The propellant column. Lengths in m.
struct Column {
    static constexpr std::string_view json_name = "Column";
    double grain_od = 0;
    double stack_length = 0;
    std::uint32_t grain_count = 0;
    bool head_face_burns = false;
    bool aft_face_burns = false;
    bool end_burner = false;
    std::optional<double> aft_port_d;
    std::optional<double> propellant_mass;  // kg
    std::vector<json::Value> grains;        // each meant as a GrainShape, kept as it came
    bool operator==(const Column&) const = default;
};
template <class Io>
void members(Io& io, Column& c) {
    io.lenient("grain_od", c.grain_od, 0.0);
    io.lenient("stack_length", c.stack_length, 0.0);
    io.lenient("grain_count", c.grain_count, 0u);
    io.lenient("head_face_burns", c.head_face_burns, false);
    io.lenient("aft_face_burns", c.aft_face_burns, false);
    io.lenient("end_burner", c.end_burner, false);
    io.lenient("aft_port_d", c.aft_port_d, std::nullopt);
    io.lenient("propellant_mass", c.propellant_mass, std::nullopt);
    io.lenient("grains", c.grains, {});
}

// The nozzle the motor was simulated with. Lengths in m, angles in degrees.
struct NozzleReq {
    static constexpr std::string_view json_name = "NozzleReq";
    double throat_d = 0;
    std::optional<double> throat_d_end;  // at burnout, when the throat erodes
    double exit_d = 0;
    std::optional<double> expansion_ratio;
    std::optional<double> div_half_angle;  // absent or 0: an ideal exit
    std::optional<double> efficiency;
    std::string sizing;
    std::string throat_erosion;
    bool operator==(const NozzleReq&) const = default;
};
template <class Io>
void members(Io& io, NozzleReq& n) {
    io.lenient("throat_d", n.throat_d, 0.0);
    io.lenient("throat_d_end", n.throat_d_end, std::nullopt);
    io.lenient("exit_d", n.exit_d, 0.0);
    io.lenient("expansion_ratio", n.expansion_ratio, std::nullopt);
    io.lenient("div_half_angle", n.div_half_angle, std::nullopt);
    io.lenient("efficiency", n.efficiency, std::nullopt);
    io.lenient("sizing", n.sizing, "");
    io.lenient("throat_erosion", n.throat_erosion, "");
}

// Predicted chamber pressures (Pa absolute) and the target (Pa gauge).
struct Pressures {
    static constexpr std::string_view json_name = "Pressures";
    std::string basis;  // "absolute", or empty
    std::optional<double> ambient_pa;
    std::optional<double> peak_standard;
    std::optional<double> peak_erosive;
    std::optional<std::string> erosive_method;
    std::optional<double> limit;
    double meop_target = 0;  // gauge
    std::string meop_target_basis;
    bool operator==(const Pressures&) const = default;
};
template <class Io>
void members(Io& io, Pressures& p) {
    io.lenient("basis", p.basis, "");
    io.lenient("ambient_pa", p.ambient_pa, std::nullopt);
    io.lenient("peak_standard", p.peak_standard, std::nullopt);
    io.lenient("peak_erosive", p.peak_erosive, std::nullopt);
    io.lenient("erosive_method", p.erosive_method, std::nullopt);
    io.lenient("limit", p.limit, std::nullopt);
    io.lenient("meop_target", p.meop_target, 0.0);
    io.lenient("meop_target_basis", p.meop_target_basis, "");
}

struct Performance {
    static constexpr std::string_view json_name = "Performance";
    std::string designation;
    double total_impulse = 0;  // N s
    double burn_time = 0;      // s
    double peak_thrust = 0;    // N
    double avg_thrust = 0;     // N
    double peak_mass_flow = 0;  // kg/s
    double isp = 0;            // in the sender's unit, carried only
    bool operator==(const Performance&) const = default;
};
template <class Io>
void members(Io& io, Performance& p) {
    io.lenient("designation", p.designation, "");
    io.lenient("total_impulse", p.total_impulse, 0.0);
    io.lenient("burn_time", p.burn_time, 0.0);
    io.lenient("peak_thrust", p.peak_thrust, 0.0);
    io.lenient("avg_thrust", p.avg_thrust, 0.0);
    io.lenient("peak_mass_flow", p.peak_mass_flow, 0.0);
    io.lenient("isp", p.isp, 0.0);
}

struct GasReq {
    static constexpr std::string_view json_name = "GasReq";
    double chamber_t = 0;   // K
    double gamma = 0;
    double molar_mass = 0;  // kg/kmol
    std::optional<double> condensed_mass_fraction;
    bool operator==(const GasReq&) const = default;
};
template <class Io>
void members(Io& io, GasReq& g) {
    io.lenient("chamber_t", g.chamber_t, 0.0);
    io.lenient("gamma", g.gamma, 0.0);
    io.lenient("molar_mass", g.molar_mass, 0.0);
    io.lenient("condensed_mass_fraction", g.condensed_mass_fraction, std::nullopt);
}

// When the liner is exposed in the standard and in the erosive run.
struct LinerReq {
    static constexpr std::string_view json_name = "LinerReq";
    std::optional<Exposure> standard;
    std::optional<Exposure> erosive;
    bool operator==(const LinerReq&) const = default;
};
template <class Io>
void members(Io& io, LinerReq& l) {
    io.lenient("standard", l.standard, std::nullopt);
    io.lenient("erosive", l.erosive, std::nullopt);
}

// The designer's choices for the case; the page sends the same record to
// override a request's own.
struct Wants {
    static constexpr std::string_view json_name = "Wants";
    std::string retention;  // "screws", "snap_ring", or anything else for both
    std::string material;
    std::string hardware;  // "metric", or anything else for imperial
    double spacer_allowance = 0;  // m
    std::string rate_for;  // "peak", or anything else for the limit
    bool operator==(const Wants&) const = default;
};
template <class Io>
void members(Io& io, Wants& w) {
    io.lenient("retention", w.retention, "");
    io.lenient("material", w.material, "");
    io.lenient("hardware", w.hardware, "");
    io.lenient("spacer_allowance", w.spacer_allowance, 0.0);
    io.lenient("rate_for", w.rate_for, "");
}

// A case request from Granulon ("kestrelforge.case-request" 1).
struct Request {
    static constexpr std::string_view json_name = "Request";
    std::string format;
    std::uint32_t version = 0;
    std::string id;
    FromApp from;
    std::string created_utc;
    MotorRef motor;
    std::optional<CaseRef> case_;  // "case"
    std::optional<std::string> loads_file;  // carried only: the loads are found by the motor's id
    Column column;
    NozzleReq nozzle;
    Pressures pressure;
    Performance performance;
    GasReq gas;
    LinerReq liner;
    Wants wants;
    std::vector<std::string> notes;
    json::Object extra;
    bool operator==(const Request&) const = default;
};
template <class Io>
void members(Io& io, Request& r) {
    io.lenient("format", r.format, "");
    io.lenient("version", r.version, 0u);
    io.lenient("id", r.id, "");
    io.lenient("from", r.from, {});
    io.lenient("created_utc", r.created_utc, "");
    io.lenient("motor", r.motor, {});
    io.lenient("case", r.case_, std::nullopt);
    io.lenient("loads_file", r.loads_file, std::nullopt);
    io.lenient("column", r.column, {});
    io.lenient("nozzle", r.nozzle, {});
    io.lenient("pressure", r.pressure, {});
    io.lenient("performance", r.performance, {});
    io.lenient("gas", r.gas, {});
    io.lenient("liner", r.liner, {});
    io.lenient("wants", r.wants, {});
    io.lenient("notes", r.notes, {});
    io.extra(r.extra);
}

// The record from a parsed request, members taken in key order, the first
// of the wrong type failing with the reader's message.
std::expected<Request, std::string> request_from_json(const json::Value& v);
// Compact JSON appended to `out`: members in declaration order, the unknown
// top-level keys after `notes`.
void request_to_json(const Request& request, std::string& out);

// ---------------------------------------------------------------- the inbox

// One request file of the inbox.
struct RequestPeek {
    std::optional<Request> request;  // when it passed every check
    std::string file;                // the name in the folder
    std::string id;                  // the file's own id when it is a request id, else empty
    std::optional<std::string> problem;  // the first failing check, when there is no request
    std::string request_json;            // the request as request_to_json writes it; empty without one
    bool operator==(const RequestPeek&) const = default;
};

// A request from its file's bytes: JSON, format, version 1, the record, its
// id, its motor's design id, an absolute pressure basis, a grain size and a
// nozzle; the first check that fails gives its sentence.
std::expected<Request, std::string> read_case_request(std::string_view bytes);
// Nothing unless the bytes are JSON of the request format; then the request,
// or the sentence of the check it fails.
std::optional<RequestPeek> peek_case_request(std::string_view file, std::string_view bytes);
// What the inbox listings read from each request file, kept from one
// listing to the next while the file is unchanged (see FileMemo).
struct RequestMemo;
std::shared_ptr<RequestMemo> new_request_memo();

// Every request file of the inbox: readable requests, the newest first (by
// `created_utc`; undated after dated), then those with a problem; equals keep
// the listing order. Never fails. With a memo, an unchanged file is not read
// again; the clock says when.
std::vector<RequestPeek> read_case_requests(const std::filesystem::path& inbox, RequestMemo* memo = nullptr,
                                            Clock clock = system_nanos);
// The same, each reading shared with the memo: a listing of unchanged files
// copies none of them.
std::vector<std::shared_ptr<const RequestPeek>> list_case_requests(const std::filesystem::path& inbox,
                                                                   RequestMemo* memo = nullptr,
                                                                   Clock clock = system_nanos);

// The record kit's readers and writers of these records are made once, in engine/request/file.cpp.
extern template struct json::RecordCodec<FromApp>;
extern template struct json::RecordCodec<MotorRef>;
extern template struct json::RecordCodec<CaseRef>;
extern template struct json::RecordCodec<Column>;
extern template struct json::RecordCodec<NozzleReq>;
extern template struct json::RecordCodec<Pressures>;
extern template struct json::RecordCodec<Performance>;
extern template struct json::RecordCodec<GasReq>;
extern template struct json::RecordCodec<LinerReq>;
extern template struct json::RecordCodec<Wants>;
extern template struct json::RecordCodec<Request>;

}  // namespace vessora
