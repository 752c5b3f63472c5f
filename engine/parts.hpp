// The parts to make of an analysed case: the tube, the two closures, the
// throat insert, the nozzle carried in the aft closure, threaded caps and
// retainers, the nozzle washer and the insulator discs, each a `MadePart`
// (engine/geometry.hpp) with its profile, holes, threads, corner arcs,
// callouts and shop notes. The scene and its meshes are in engine/scene.hpp.
//
// Every builder reads a finished analysis (its design, both closure layouts
// and the bore inside the liner), never a bare design; none fails. A part
// whose layout record is absent is simply not made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/closure_layout.hpp"
#include "engine/geometry.hpp"

namespace vessora {

struct CaseAnalysis;

// A material key's display name: the library's name for it, else the key.
std::string material_name(std::string_view key);

// One point of an end's bore: z from that tube end inward, r the radius.
struct BorePoint {
    double z = 0;
    double r = 0;
    bool operator==(const BorePoint&) const = default;
};

// The bore of one tube end as machined (seal zone, snap-ring groove, a
// retainer's thread and relief), from the end inward; never empty.
std::vector<BorePoint> tube_end_bore(const CaseAnalysis& analysis, CaseEnd end);

// The case tube ("tube"): the bore of both ends, the radial hole rows, the
// internal threads of retainer ends, and the shop notes.
MadePart tube_part(const CaseAnalysis& analysis);

// One closure ("fwd" or "aft"). The assembly takes it with its thrust ring or
// boss; the stress map's models leave that out (`with_thrust_ring` false).
MadePart closure_part(const CaseAnalysis& analysis, CaseEnd end, bool with_thrust_ring);

// Appends the forward closure's inner face at z = `x` to `profile`: the
// smoke/delay well when the closure has one that fits (its port opening
// the profile's first point onto the axis), else the face down to the axis.
// The well's note goes to `notes`.
void inner_face_with_well(std::vector<RzPoint>& profile, const CaseDesign& design, double x,
                          std::vector<std::string>& notes);

// How long an end's screws or pins must be cut so that they do not bottom in
// the closure's holes, as the closure's drawing asks; none when the length
// bought fits.
std::optional<double> fastener_cut_length(const CaseAnalysis& analysis, CaseEnd end);

// The separate nozzle seated in a carrier aft closure ("nozzle").
MadePart carried_nozzle_part(const CaseAnalysis& analysis, const CarriedNozzle& carried);

// The nozzle washer's material: the aft snap ring's washer material when it
// names one, else "ss-304".
std::string washer_material_key(const CaseDesign& design);

// Every part to make, in drawing order: tube, forward and aft closures, the
// throat insert, the carried nozzle, the forward cap and the aft retainer,
// the washer; each only when the design has it.
std::vector<MadePart> made_parts(const CaseAnalysis& analysis);

// The insulator discs on the closures' gas faces, forward first; a disc only
// for a closure with insulation.
std::vector<MadePart> insulator_discs(const CaseAnalysis& analysis);

// Sets the masses of an assembled analysis from its made parts: each part's
// volume (its revolved outline less its hole rows) times its material's
// density, as the order sheets weigh it, the nozzle and a throat insert
// together, the forward cap and the nozzle retainer together, and the liner
// as its sleeve plus the insulator discs. Finishing twice gives the same
// masses.
void finish_part_masses(CaseAnalysis& analysis);

}  // namespace vessora
