/*
 * Turns a case design into its design-file JSON tree and back, and holds the single compiled copy
 * of the record kit's code for the design and its sub-records.
 */
#include "engine/design.hpp"

namespace vessora {

// Failure comes back as the reader's message in the `expected`. Success means only that the JSON
// kinds fit, so callers can still get a design whose values make no sense.
std::expected<CaseDesign, std::string> deserialize_case_design_file(const json::Value& v) { return json::read<CaseDesign>(v); }

json::Value design_file_value(const CaseDesign& d) { return json::to_value(d); }

// Made here once; the header declares them for every file that uses them.
template struct OutOfLine<Tube>;
template struct OutOfLine<Liner>;
template struct OutOfLine<Closure>;
template struct OutOfLine<Nozzle>;
template struct OutOfLine<Loads>;
template struct OutOfLine<CaseDesign>;
// Retention is a variant, so it takes the union codec: the "style" text picks the alternative, for
// example "snap_ring" for SnapRing.
template struct json::UnionCodec<Retention>;
// Each `extern template` line in the header stops other files from instantiating that codec
// themselves, so dropping its partner here can break the link.
template struct json::RecordCodec<TubeSupply>;
template struct json::RecordCodec<Winding>;
template struct json::RecordCodec<Tube>;
template struct json::RecordCodec<Liner>;
template struct json::RecordCodec<Insulation>;
template struct json::RecordCodec<Screws>;
template struct json::RecordCodec<SnapRing>;
template struct json::RecordCodec<Thread>;
template struct json::RecordCodec<Bonded>;
template struct json::RecordCodec<Seal>;
template struct json::RecordCodec<Well>;
template struct json::RecordCodec<ThrustRing>;
template struct json::RecordCodec<Closure>;
template struct json::RecordCodec<ThroatInsert>;
template struct json::RecordCodec<GraphiteFit>;
template struct json::RecordCodec<Nozzle>;
template struct json::RecordCodec<Factors>;
template struct json::RecordCodec<Loads>;
template struct json::RecordCodec<MotorLink>;
template struct json::RecordCodec<ProofRecord>;
template struct json::RecordCodec<MakerCase>;
template struct json::RecordCodec<Corners>;
template struct json::RecordCodec<CoreDims>;
template struct json::RecordCodec<CoreSection>;
template struct json::RecordCodec<GrainShape>;
// The root record reaches the others through `members`, so changing a sub-record's members also
// changes the design file's form.
template struct json::RecordCodec<CaseDesign>;

}  // namespace vessora
