// The records of the case analysis: the result of the whole analysis of a
// design with its member list and writer, and the quick rating's. Running the
// analysis is analyze's.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/checks.hpp"
#include "engine/checks/row.hpp"
#include "engine/closure_layout.hpp"
#include "engine/design.hpp"
#include "engine/epdm.hpp"
#include "engine/failure.hpp"
#include "engine/heat.hpp"
#include "engine/rating.hpp"
#include "engine/record.hpp"
#include "engine/sizing.hpp"
#include "engine/validate.hpp"

namespace vessora {

// Everything the analysis of one design finds. Built once by analyze_design
// and only read afterwards. SI units; pressures gauge.
struct CaseAnalysis {
    static constexpr std::string_view json_name = "CaseAnalysis";
    OutOfLine<CaseDesign> design;  // as analysed, with every automatic value filled in
    OutOfLine<ClosureLayout> forward;
    OutOfLine<ClosureLayout> aft;
    double bore_d = 0;        // inside the liner
    double grain_length = 0;  // room for propellant, or the reference case's propellant length
    double meop = 0;
    std::string meop_source;
    std::vector<MeopSource> meops;  // exactly one used, with the pressure `meop`
    PartTemps temps;                // of the checks at the MEOP
    std::string temps_basis;
    OutOfLine<std::vector<CheckRow>> checks;  // at the MEOP, then the heat rows, then the EPDM liner's
    bool ok = false;               // every row passes or is advisory, and the rating holds the MEOP
    Rating rating;
    OutOfLine<ProofCheck> proof;
    std::optional<OutOfLine<HeatResult>> heat;  // none when the heat analysis could not run
    ScrewOptions screw_options;  // the patterns the sizing tried, per screw or pin end
    std::vector<std::string> warnings;
    MassBreakdown mass;
    OutOfLine<FailureTable> failure;
    std::optional<std::array<double, 2>> growth;  // diametral, at the MEOP and at the proof pressure
    double thrust = 0;                            // N at the MEOP
    std::string thrust_basis;
    std::optional<OutOfLine<EpdmResult>> epdm;
    bool operator==(const CaseAnalysis&) const = default;
};
template <class Io>
void members(Io& io, CaseAnalysis& a) {
    io.req("design", a.design);
    io.req("forward", a.forward);
    io.req("aft", a.aft);
    io.req("bore_d", a.bore_d);
    io.req("grain_length", a.grain_length);
    io.req("meop", a.meop);
    io.req("meop_source", a.meop_source);
    io.req("meops", a.meops);
    io.req("temps", a.temps);
    io.req("temps_basis", a.temps_basis);
    io.req("checks", a.checks);
    io.req("ok", a.ok);
    io.req("rating", a.rating);
    io.req("proof", a.proof);
    io.req("heat", a.heat);
    io.req("screw_options", a.screw_options);
    io.req("warnings", a.warnings);
    io.req("mass", a.mass);
    io.req("failure", a.failure);
    io.req("growth", a.growth);
    io.req("thrust", a.thrust);
    io.req("thrust_basis", a.thrust_basis);
    io.opt("epdm", a.epdm, std::nullopt, json::omit_if_none);
}

// The result as compact JSON appended to `out`: members in declaration
// order, numbers that are not finite and absent values as null, `epdm` left
// out when there is none.
void write_analysis_json(const CaseAnalysis& analysis, std::string& out);

// The tube's rating at a target pressure without heat, liner or proof: the
// joints sized and both ends laid out at the target, every part at the
// wall-temperature limit.
struct QuickRating {
    static constexpr std::string_view json_name = "QuickRating";
    OutOfLine<CaseDesign> design;  // as rated: wound wall, sized joints, both plates
    OutOfLine<ClosureLayout> forward;
    OutOfLine<ClosureLayout> aft;
    std::string limit;  // "{part}: {name}" of the limiting row
    std::string limit_id;
    OutOfLine<std::vector<CheckRow>> rows;  // the checks at the target pressure: numbers and verdicts, no texts
    double rating = 0;           // the least capacity of the checks at 1 MPa
    double free_length = 0;      // the tube between the closures; negative when they overlap
    bool operator==(const QuickRating&) const = default;
};
template <class Io>
void members(Io& io, QuickRating& q) {
    io.req("design", q.design);
    io.req("forward", q.forward);
    io.req("aft", q.aft);
    io.req("limit", q.limit);
    io.req("limit_id", q.limit_id);
    io.req("rows", q.rows);
    io.req("rating", q.rating);
    io.req("free_length", q.free_length);
}

// The record kit's readers and writers of these records are made once, in engine/case_analysis.cpp.
extern template struct json::RecordCodec<CaseAnalysis>;
extern template struct json::RecordCodec<QuickRating>;

}  // namespace vessora
