// Where a design starts: the motor-size presets, the commercial reference
// cases with their reloads, the template designs made from either, and the
// aft-end layouts (a carrier holding a separate nozzle, an integral nozzle
// with a throat insert, a one-piece nozzle) with the sizing each needs.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/design.hpp"
#include "engine/record.hpp"

namespace vessora {

struct ClosureLayout;

// ---------------------------------------------------------------- size presets

// A nominal motor size the page offers for a new case.
struct SizePreset {
    static constexpr std::string_view json_name = "SizePreset";
    std::string key;    // "54mm"
    std::string label;  // "54 mm"
    double od = 0;      // m, nominal
    bool operator==(const SizePreset&) const = default;
};
template <class Io>
void members(Io& io, SizePreset& p) {
    io.req("key", p.key);
    io.req("label", p.label);
    io.req("od", p.od);
}

// The eleven presets, 29 mm to 12 in. Built once, shared read-only.
const std::vector<SizePreset>& size_presets();

// One preset as a compact JSON object: key, label, od.
void write_preset_json(std::string& out, const SizePreset& preset);

// ---------------------------------------------------------------- reference cases

// One reload a reference case takes. Lengths in inches, as published.
struct ReferenceReload {
    std::string name;
    double case_length = 0;
    double propellant_length = 0;
    bool operator==(const ReferenceReload&) const = default;
};

// A commercial case of another maker, its geometry in inches as published.
struct ReferenceCase {
    std::optional<std::array<double, 2>> groove;  // published snap-ring groove: width, depth
    std::string key;
    std::string maker;
    std::string size;
    std::string dash;    // AS568 dash number of its O-rings
    std::string preset;  // the size preset its template starts from
    std::string notes;   // what was published and what is assumed
    std::vector<ReferenceReload> reloads;
    double od = 0;
    double wall = 0;
    double groove_offset = 0;  // each groove's distance from its tube end
    double grain_od = 0;       // the casting tube
    bool rated = false;        // the maker published what the checks need
    bool operator==(const ReferenceCase&) const = default;
};

// The seven reference cases. Built once, shared read-only.
const std::vector<ReferenceCase>& reference_cases();

// The first reference case whose key is `key`, byte for byte, or null.
const ReferenceCase* find_reference_case(std::string_view key);

// The line the reference list shows for one reload: lengths, diameters, and
// whether the case is rated.
std::string reference_line(const ReferenceCase& reference, const ReferenceReload& reload);

// ---------------------------------------------------------------- template designs

// A complete design from a preset key ("54mm"), a reference id
// ("loki-38:38/480") or one of the short ids "loki-38" and "loki-76", or the
// sentence saying why not. A reference design is always imperial.
std::expected<CaseDesign, std::string> template_design(std::string_view id, Hardware hardware);

// The design of one preset (a catalog or standard 6061-T6 tube, screw
// closures, typical loads) with its aft end laid out.
std::expected<CaseDesign, std::string> preset_design(const SizePreset& preset, Hardware hardware);

// The aft end of a template: up to 5.5 in, a carrier holding the nozzle
// when one fits, else an integral nozzle with a throat insert; above, the
// integral nozzle's insert sized.
std::expected<void, std::string> lay_out_template_aft(CaseDesign& design);

// ---------------------------------------------------------------- aft layouts

// The graphite for a nozzle part: the aft closure's material, else the
// nozzle's, when it is a library graphite; else "graphite-iso".
std::string choose_graphite_grade(const CaseDesign& design);

// Dowel pins in the aft closure become the tube's standard screws (a new
// aft closure has no pin holes to share); any other retention stays.
void replace_aft_pins(CaseDesign& design);

// A 6061-T6 carrier holding a separate graphite nozzle, tried with each
// shoulder option in order (true: the nozzle bears on a shoulder). Gives
// whether a carrier fits, or the O-ring choice's sentence.
std::expected<bool, std::string> apply_carrier_layout(CaseDesign& design, std::span<const bool> shoulders);

// The carrier search alone: the largest carrier that fits the bore, stepped
// down until the ledge, carrier wall, nozzle walls and throat wall pass.
// When none passes, the nozzle of the first candidate that could be laid out
// is kept and the answer is false.
std::expected<bool, std::string> search_nozzle_carrier(CaseDesign& design, std::span<const bool> shoulders);

// An integral 6061-T6 nozzle body with a graphite throat insert.
std::expected<void, std::string> apply_insert_layout(CaseDesign& design);

// The throat insert of an integral nozzle: its start, outer diameter and the
// length that reaches the end of the body's contour.
std::expected<void, std::string> size_throat_insert(CaseDesign& design);

// The aft closure as the nozzle itself, one piece of graphite.
void apply_one_piece_layout(CaseDesign& design);

// One sentence on how the analysed design's aft end holds its nozzle.
std::string describe_aft_layout(const CaseDesign& design, const ClosureLayout& aft);

// A material as a word in a sentence: "graphite" for every graphite, else
// the library name, else the key.
std::string material_word(std::string_view key);

// Whether a check row belongs to the aft end or the nozzle.
bool is_aft_check(std::string_view id, std::string_view part);

// The record kit's readers and writers of these records are made once, in engine/presets.cpp.
extern template struct json::RecordCodec<SizePreset>;

}  // namespace vessora
