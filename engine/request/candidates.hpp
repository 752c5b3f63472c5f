// The candidate cases for one case request: every retention, aft layout and
// standard tube the request allows, each designed from the request and
// analysed in full, with the one recommended and why.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/case_analysis.hpp"
#include "engine/caseloads.hpp"
#include "engine/catalog.hpp"
#include "engine/geometry.hpp"
#include "engine/library.hpp"
#include "engine/record.hpp"
#include "engine/request.hpp"

namespace vessora {

// How the aft end holds the nozzle: the nozzle is the aft closure itself
// (with snap rings), a 6061 nozzle body with a graphite throat insert, or a
// nozzle in a carrier (both with radial screws).
enum class AftLayout { integral, insert, carrier };
constexpr std::array<std::string_view, 3> json_names(AftLayout) { return {"integral", "insert", "carrier"}; }

// One finished case for a request. Pressures Pa gauge, masses kg.
struct RequestCandidate {
    static constexpr std::string_view json_name = "RequestCandidate";
    std::string label;
    std::string retention;  // "snap_ring" or "screws"
    std::string tube;       // the tube row's description
    AftLayout aft_layout = AftLayout::integral;
    std::string aft;  // the aft closure in one paragraph
    CaseDesign design;
    CaseAnalysis analysis;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    double target = 0;  // the pressure analysed against
    std::string target_basis;
    double requested = 0;  // what the request asks the case to be rated for
    std::string requested_basis;
    bool reaches = false;  // the rating holds the target and no check fails
    std::string governing;
    double margin = 0;  // rating / target - 1
    double mass = 0;
    std::optional<double> wall_burnout;  // K
    std::optional<double> wall_peak;     // K
    std::vector<std::string> failing;
    std::vector<std::string> hardware;
    std::string making;
    std::uint32_t operations = 0;
    double forward_thrust = 0;  // N
    bool offer_bore = false;
    std::optional<double> nozzle_entry_d;  // m
    std::vector<MadePart> parts;
    bool operator==(const RequestCandidate&) const = default;
};
template <class Io>
void members(Io& io, RequestCandidate& c) {
    io.req("label", c.label);
    io.req("retention", c.retention);
    io.req("tube", c.tube);
    io.req("aft_layout", c.aft_layout);
    io.req("aft", c.aft);
    io.req("design", c.design);
    io.req("analysis", c.analysis);
    io.req("notes", c.notes);
    io.req("warnings", c.warnings);
    io.req("target", c.target);
    io.req("target_basis", c.target_basis);
    io.req("requested", c.requested);
    io.req("requested_basis", c.requested_basis);
    io.req("reaches", c.reaches);
    io.req("governing", c.governing);
    io.req("margin", c.margin);
    io.req("mass", c.mass);
    io.req("wall_burnout", c.wall_burnout);
    io.req("wall_peak", c.wall_peak);
    io.req("failing", c.failing);
    io.req("hardware", c.hardware);
    io.req("making", c.making);
    io.req("operations", c.operations);
    io.req("forward_thrust", c.forward_thrust);
    io.req("offer_bore", c.offer_bore);
    io.req("nozzle_entry_d", c.nozzle_entry_d);
    io.req("parts", c.parts);
}

// The candidate recommended, and why: "single", "closest", "only_one",
// "carrier", "lighter" (with the mass saved) or "fewer_operations".
struct Recommendation {
    static constexpr std::string_view json_name = "Recommendation";
    std::uint64_t index = 0;
    std::string why;
    double mass_saved = 0;  // kg, with "lighter" only
    bool operator==(const Recommendation&) const = default;
};
template <class Io>
void members(Io& io, Recommendation& r) {
    io.req("index", r.index);
    io.req("why", r.why);
    io.req("mass_saved", r.mass_saved);
}

// Everything the page shows for one request.
struct CandidateSet {
    Request request;
    Wants wants;  // in force: the caller's, else the request's own
    std::optional<CaseLoads> loads;
    std::optional<std::string> loads_problem;
    std::optional<MotorLink> link;
    std::vector<RequestCandidate> candidates;  // in the order tried
    Recommendation recommended;
    std::vector<std::string> skipped;  // one sentence per combination that failed
    std::vector<LibraryEntry> cases;   // linked to the same motor, newest first
    bool operator==(const CandidateSet&) const = default;
};

// ---------------------------------------------------------------- the steps of one case

// The pressure the request asks a case to be rated for (Pa gauge) and where
// it comes from, in words.
struct RequestedPressure {
    double pressure = 0;
    std::string basis;
    bool operator==(const RequestedPressure&) const = default;
};

// The request's peak thrust, target pressure, burn time, gas and liner
// exposure put into the design's loads, each only when it is a value the
// analysis can use (else the template's stays).
RequestedPressure request_loads(const Request& request, const Wants& wants, Loads& loads);

// The request's throat, exit and divergence in the design's nozzle, a
// graphite throat insert where the throat needs one, and the notes on it.
void request_nozzle(const Request& request, CaseDesign& design, std::vector<std::string>& notes);

// The analysis' rating against its target in the candidate: target, basis,
// governing row, margin, the failing rows, whether the case reaches the
// target, and the warnings when it does not (`requested` and its basis
// already set, for the warning's words).
void judge_rating(const CaseAnalysis& analysis, RequestCandidate& candidate);

// Appends the closure's fastener line and its ring line, when it has them.
void fastener_pattern_text(const ClosureLayout& layout, std::vector<std::string>& lines);

// How the tube of a case with these two ends is machined, and a count of the
// operations: each hole is drilled, and tapped or reamed with its closure
// hole; each ring groove is cut and finished.
struct TubeMaking {
    std::string text;
    std::uint32_t operations = 0;
    bool operator==(const TubeMaking&) const = default;
};
TubeMaking tube_making(const ClosureLayout& forward, const ClosureLayout& aft);

// ---------------------------------------------------------------- candidates

// One case for the request: the template of the size nearest the standard
// case for the grain, the request's pressures, gas and timing, the retention
// ("snap_ring", anything else for radial screws) and the aft layout, fitted
// to the motor on `tube` and analysed with `loads` (null without). A case
// that falls short of the target is a candidate with its warnings; the
// sentence is for a case that could not be designed at all.
std::expected<RequestCandidate, std::string> design_from_request(const Request& request, const Wants& wants,
                                                                 const CaseLoads* loads, std::string_view retention,
                                                                 AftLayout aft_layout, const StandardTube& tube,
                                                                 bool several_tubes);

// The candidate to recommend out of one or more.
Recommendation recommend_candidate(std::span<const RequestCandidate> candidates);

// The library's cases made for a request's motor: those with a valid case id
// that link it, the most recently modified first (stable).
std::vector<LibraryEntry> request_library_cases(const LibraryByMotor& library, std::string_view motor_id);
// The same cases where they stand in the library, for a list that only writes them.
std::vector<const LibraryEntry*> request_library_case_refs(const LibraryByMotor& library, std::string_view motor_id);

// The candidates for the request of `id` in the inbox, with the motor's loads
// from `case_loads` and the library's cases for the motor from `cases`; or
// the sentence that stopped it before any case was designed. The request is
// the inbox file `file` (a plain ".json" name, as the inbox listing showed
// it) when given, else "{id}.json"; either must hold the request of `id`.
std::expected<CandidateSet, std::string> design_request_candidates(const std::filesystem::path& inbox,
                                                                   const std::filesystem::path& case_loads,
                                                                   const std::filesystem::path& cases,
                                                                   std::string_view id,
                                                                   const std::optional<Wants>& wants,
                                                                   std::optional<std::string_view> file = std::nullopt);

// The record kit's readers and writers of these records are made once, in engine/request/candidates.cpp.
extern template struct json::RecordCodec<RequestCandidate>;
extern template struct json::RecordCodec<Recommendation>;

}  // namespace vessora
