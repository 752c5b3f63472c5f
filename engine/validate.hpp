// What the analysis settles before it sizes anything: whether a design and
// its typed loads can be analysed at all, the loads in force once a motor's
// case loads are linked, and the MEOP the case must hold with where it came
// from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/design.hpp"
#include "engine/record.hpp"

namespace vessora {

struct CaseLoads;
struct Lamina;

// ---------------------------------------------------------------- validation

// Success, or the sentence of the first check that fails: the tube, liner,
// materials, factors, MEOP and burn time, winding, adhesives and nozzle, then
// the detail checks. Reads the design only.
std::expected<void, std::string> validate_design(const CaseDesign& design);

// The detail checks alone: typed loads, rating asked for, corner radii,
// factor ceilings, winding limits, nozzle, graphite fit, throat insert or
// separate nozzle body, then each closure. They rely on the checks before
// them (a positive bore, factors of at least 1, a positive burn time), so
// only validate_design calls them.
std::expected<void, std::string> validate_design_details(const CaseDesign& design);

// The inputs of an EPDM liner (as linked from the motor) inside their
// physical range, and the design's liner no thicker and its stations no
// more than the analysis runs in bounded time: success, or one sentence
// naming the first that is not.
std::expected<void, std::string> validate_epdm_liner(const EpdmLiner& liner, const CaseDesign& design);

// Screws or pins that fit round the tube in one row: half its
// circumference over its wall (at least 0.06 in), from 2 to 96. A pattern
// set by hand holds at most so many a row, and so does the fallback that
// automatic sizing leaves.
std::uint32_t screws_per_row_ceiling(const Tube& tube);

// The lamina of a wound tube's material: null without a winding, for a key
// that is not in the library, or for a material that has none. Points into
// the built-in library.
const Lamina* wound_tube_lamina(const CaseDesign& design);

// ---------------------------------------------------------------- loads in force

// A copy of the design whose thrust comes from the linked loads (the
// greatest run thrust, at the highest gauge pressure of any run), unless a
// positive thrust was typed in. `case_loads` may be null.
CaseDesign effective_loads(const CaseDesign& design, const CaseLoads* case_loads);

// ---------------------------------------------------------------- MEOP

// One candidate MEOP. Pressures in Pa gauge.
struct MeopSource {
    static constexpr std::string_view json_name = "MeopSource";
    std::string label;
    double pressure = 0;
    std::string source;
    std::optional<double> t_peak;  // s, of the run's highest sample
    bool at_first_sample = false;  // that sample is the first of two or more
    bool used = false;             // this candidate is the MEOP
    bool operator==(const MeopSource&) const = default;
};
template <class Io>
void members(Io& io, MeopSource& m) {
    io.req("label", m.label);
    io.req("pressure", m.pressure);
    io.req("source", m.source);
    io.null("t_peak", m.t_peak);
    io.req("at_first_sample", m.at_first_sample);
    io.req("used", m.used);
}

struct MeopChoice {
    std::vector<MeopSource> meops;  // in the order found; exactly one used
    double meop = 0;                // Pa gauge, the used candidate's
    std::string meop_source;        // the used candidate as one line
    bool operator==(const MeopChoice&) const = default;
};

// The candidates (every run's peak with linked loads, else the typed MEOP;
// then a rating asked for) and the greatest of them, the later on ties.
// Expects loads whose runs passed check_case_loads_runs; never fails.
MeopChoice choose_meop(const CaseDesign& design, const CaseLoads* case_loads);

// Refuses a chosen MEOP that is not above zero (linked runs that never rise
// above the ambient) with a sentence naming it and the loads' pressure basis.
std::expected<void, std::string> check_meop_above_zero(const MeopChoice& choice, const CaseLoads* case_loads);

// The record kit's readers and writers of these records are made once, in engine/validate.cpp.
extern template struct json::RecordCodec<MeopSource>;

}  // namespace vessora
