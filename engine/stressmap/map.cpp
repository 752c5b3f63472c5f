// The stress map of an analysed design: the closure models on two scoped
// threads while the tube model (with its two hole models) runs on this one,
// the outcomes taken forward before aft, the hot spots judged at the MEOP and
// at proof, sorted, and the notes.
#include <chrono>
#include <cmath>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "engine/util.hpp"

namespace vessora {
namespace {

// Builds a StressMap from a finished CaseAnalysis and turns thrown failures into error text. build
// sets the pressures, the plain-wall stress and the tube's strength entry first, because the
// models run at the same time and read those locals. Their results are then moved into the map's
// fields, hot spots, hole rows and notes, while a parallel list of strength entries grows beside
// them. Only when both lists are complete are the peaks raised and handed to judge_hot_spots,
// which pairs each spot with its entry by key. A tube failure ends the map; a closure model's
// error costs only that closure and leaves a note.
constexpr double kPsi = units::psi;

// Each model's peak comes from a mesh fine at its fillets, grooves and hole
// edges; a mesh refined until the peak stops moving finds it within 1 % of
// the map's (−0.5 % to +0.5 % over the presets, two reference cases and two
// designs made from presets), above or below. Every hot spot is raised by
// 1 % so that what remains errs to the safe side.
constexpr double kPeakMargin = 1.01;
// The text states the 1 % itself, so it has to change together with kPeakMargin.
constexpr const char* kPeakMarginNote =
    "Hot spots are the mesh's peaks raised by 1 %: a mesh refined until they stop moving finds them within 1 %, above "
    "or below, so the figures err to the safe side.";

// The fallbacks stand in for radii the design leaves unset. The groove's 0.000127 m (0.127 mm) is
// the same default tube_section rounds its corners with, so a change to one must reach the other
// or the note will misstate what was meshed.
std::string corner_note(const Corners& corners) {
    return fmt::format(
        "Ring-groove root corners R{}, closure inside corners R{} (Closures → corner radii): stress at an inside "
        "corner rises steeply as its radius shrinks.",
        inches_mm_text(corners.groove.value_or(0.000127)), inches_mm_text(corners.inside.value_or(0.000254)));
}

std::string_view closure_text(CaseEnd end) { return end == CaseEnd::forward ? "Forward closure" : "Aft closure"; }

// A closure's outcome: none when the case has no such part to model.
using ClosureOutcome = std::optional<std::expected<ClosureResult, std::string>>;

// Returns an error when the tube's material, slenderness or model fails, or when a closure worker
// ends abnormally; lesser troubles become notes in the finished map.
std::expected<StressMap, std::string> build(const CaseAnalysis& analysis) {
    const auto start = std::chrono::steady_clock::now();
    const CaseDesign& design = analysis.design;
    StressMap map;
    map.meop = analysis.meop;
    map.proof = analysis.proof.pressure;
    map.notes.push_back(corner_note(design.corners));
    map.notes.push_back(
        "Linear-elastic: colours at proof scale by the proof pressure; where they pass yield the metal yields "
        "locally, and the plastic strain is estimated by Neuber's rule.");
    map.notes.push_back(
        "A retaining ring's load is spread evenly over its groove's outboard flank (the ring's section assumed "
        "twice the groove depth); screws and pins bear on their holes with a cosine pressure.");

    // The forward closure is modelled without its thrust ring.
    std::vector<MadePart> parts = made_parts(analysis);
    // The swap happens before the workers start, since they read parts by reference. A case
    // without a "fwd" part is left as it is.
    for (MadePart& part : parts)
        if (part.key == "fwd") part = closure_part(analysis, CaseEnd::forward, false);
    if (analysis.forward.layout.thrust)
        map.notes.push_back(
            "The forward closure's thrust ring is not in the map: its shear, bearing and bending are checked by hand "
            "(Checks).");

    const auto tube_material = resolve_tube_material(design);
    if (!tube_material) return std::unexpected(tube_material.error());
    // The tube's mesh runs along it a few cells to the wall: past ten times the
    // slenderest reference case it would take more time and memory than a map
    // is given.
    const double slenderness = design.tube.length / design.tube.wall;
    // Written as a negated comparison so that a NaN slenderness is turned away too, as is the
    // infinity a zero wall gives.
    if (!(slenderness <= max_tube_slenderness))
        return std::unexpected(fmt::format(
            "The stress map is made for a tube at most 5,000 times as long as its wall is thick; this one is {} times.",
            fixed(slenderness, 0)));
    const double exposure = design.factors.exposure_h;
    // Made before the threads start because the tube model needs it; the same entry later serves
    // the tube's field and the judging of its spots.
    const StrengthEntry tube_entry = strength_entry("tube", *tube_material, analysis.temps.tube, exposure);

    const double p = analysis.meop;
    const double ro = design.tube.od / 2;
    const double ri = (design.tube.od - 2 * design.tube.wall) / 2;
    // Lamé stresses at the bore of a closed-end tube, where the von Mises stress of the plain wall
    // is greatest. With p = 3, ri = 1 and ro = 2 the hoop stress is 5, the axial 1 and the radial
    // −3, so plain_wall is √48, about 6.93.
    const double hoop = p * (ro * ro + ri * ri) / (ro * ro - ri * ri);
    const double axial = p * ri * ri / (ro * ro - ri * ri);
    const double radial = -p;
    map.plain_wall = std::sqrt(0.5 * ((axial - hoop) * (axial - hoop) + (radial - axial) * (radial - axial) +
                                      (hoop - radial) * (hoop - radial)));
    // Linear stresses grow with pressure, so this one ratio carries every MEOP stress to proof.
    // The floor of 1 Pa keeps a zero MEOP from dividing by zero.
    const double k = analysis.proof.pressure / std::fmax(p, 1.0);
    const bool wound = design.tube.winding.has_value();

    auto closure_worker = [&](CaseEnd end) {
        // The end is captured by copy because closure_worker's parameter is gone by the time the
        // returned lambda runs. The rest is held by reference to build's locals, which must
        // outlive the threads.
        return [&, end]() -> ClosureOutcome {
            const std::string_view key = end == CaseEnd::forward ? "fwd" : "aft";
            for (const MadePart& part : parts)
                if (part.key == key) return closure_model(analysis, end, part, 1);
            // No part with this key is not an error: the merge below passes over the empty outcome
            // without a note.
            return std::nullopt;
        };
    };
    // Empty for a wound tube, whose stresses are not mapped. Any exception becomes an error value
    // here, so running out of memory inside the tube model is reported as a failed tube model and
    // does not reach the handlers in build_stress_map.
    auto tube_here = [&]() -> std::optional<std::expected<TubeResult, std::string>> {
        if (wound) return std::nullopt;
        try {
            return tube_model(analysis, tube_entry, 1);
        } catch (...) {
            return std::unexpected(std::string("a tube model failed"));
        }
    };
    auto [fwd_out, aft_out, tube_out] =
        stressmap::run_beside(closure_worker(CaseEnd::forward), closure_worker(CaseEnd::aft), tube_here);

    std::vector<StrengthEntry> entries;
    if (wound) {
        map.notes.push_back(
            "The tube is filament-wound: its stresses are not mapped (the netting and bearing checks stand alone). "
            "The closures are.");
    } else {
        // The outer optional is known to be filled, since tube_here leaves it empty only for a
        // wound tube. The first dereference opens it and the second opens the expected inside.
        if (!*tube_out) return std::unexpected(std::move(tube_out->error()));
        TubeResult& tube = **tube_out;
        const double L = design.tube.length;
        std::vector<HoleZone> zones;
        for (EndHoles& holes : tube.holes) {
            const ClosureLayout& lay = holes.end == CaseEnd::forward ? analysis.forward : analysis.aft;
            if (auto* failed = std::get_if<HoleFailed>(&holes.outcome)) {
                map.notes.push_back(
                    fmt::format("{}: the hole model failed ({}).", closure_text(holes.end), failed->sentence));
            } else if (std::holds_alternative<HoleNotModelled>(holes.outcome)) {
                // Without screws there are no screw holes to speak of, so the end stays silent.
                if (lay.screws)
                    map.notes.push_back(fmt::format("{}: the holes are too close to each other or the tube end to model.",
                                                    closure_text(holes.end)));
            } else {
                auto& modelled = std::get<HoleModelled>(holes.outcome);
                // Only ends whose holes were modelled get a zone. The zones decide below which
                // tube spots give way and which hole strength entries are made.
                zones.push_back({holes.end, modelled.zone});
                map.fields.push_back(std::move(modelled.field));
                map.hot_spots.push_back(std::move(modelled.hot_spot));
                for (HoleResult& row : modelled.rows) map.holes.push_back(std::move(row));
            }
        }
        // The holes' own spots went in first, so on equal proof use they stay ahead of the tube's
        // after the stable sort.
        for (HotSpot& spot : tube_spots_beside_strips(std::move(tube.hot_spots), zones, L))
            map.hot_spots.push_back(std::move(spot));
        // Matching tolerance for the surface edges, scaled to the tube: a 1 m tube with a smaller
        // radius gets 1.001 µm.
        const double tau = 1e-6 * L + 1e-9 * std::fmax(L, ro);
        const auto surface =
            tube_surface_edges(tube.model.mesh.boundary_edges, zones, tau, L, ri, ro, tube.model.mesh.nodes);
        // Inserted at the front so that the tube's field comes before the hole fields already
        // pushed; the closures follow later.
        map.fields.insert(map.fields.begin(), build_stress_field("tube", "Case tube", design.tube.material,
                                                                 AxiPlace{0, false}, tube.model, tube.s, surface,
                                                                 tube_entry));
        for (const HoleZone& z : zones) {
            const bool fwd = z.end == CaseEnd::forward;
            // An end's own wall temperature sets the strength at its holes when there is one,
            // otherwise the general tube temperature does.
            const double t = (fwd ? analysis.temps.tube_fwd : analysis.temps.tube_aft).value_or(analysis.temps.tube);
            entries.push_back(strength_entry(fwd ? "fwd-holes" : "aft-holes", *tube_material, t, exposure));
        }
        entries.push_back(tube_entry);
    }

    for (auto* outcome : {&fwd_out, &aft_out}) {
        const CaseEnd end = outcome == &fwd_out ? CaseEnd::forward : CaseEnd::aft;
        // Checked before the value is opened. An abnormal end fails the whole map, unlike an error
        // the model returns itself, which becomes a note.
        if (outcome->abnormal) return std::unexpected(std::string("a closure model failed"));
        ClosureOutcome& result = *outcome->value;
        if (!result) continue;
        if (!*result) {
            map.notes.push_back(fmt::format("{}: not mapped ({}).", closure_text(end), result->error()));
            continue;
        }
        const Closure& closure = end == CaseEnd::forward ? design.forward : design.aft;
        // With no library material there is no entry, and judge_hot_spots then leaves this
        // closure's spot unjudged.
        if (const Material* m = material_by_key(closure.material))
            entries.push_back(strength_entry(end == CaseEnd::forward ? "fwd" : "aft", *m,
                                             end == CaseEnd::forward ? analysis.temps.forward : analysis.temps.aft,
                                             exposure));
        map.fields.push_back(std::move((*result)->field));
        map.hot_spots.push_back(std::move((*result)->hot_spot));
    }

    // Has to come before the judging, so that the uses, ratios and plastic strains all rest on the
    // raised stress: 200 MPa is judged as 202 MPa. The plain-wall stress is closed-form and is not
    // raised.
    for (HotSpot& spot : map.hot_spots) spot.s *= kPeakMargin;
    judge_hot_spots(map.hot_spots, entries, k, map.plain_wall);

    if (!wound)
        map.notes.push_back(fmt::format(
            "Plain tube wall at MEOP: {} von Mises at the bore (Lamé); hot-spot ratios are against it.",
            marked(psi_text(map.plain_wall) + " (" + fixed(map.plain_wall / 1e6, 1) + " MPa)", map.plain_wall,
                   MarkKind::pressure, UnitSystem::imperial, 0, psi_text(map.plain_wall).size())));
    map.notes.push_back(kPeakMarginNote);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A negative count would wrap to a huge number in the unsigned field, so it is held at zero.
    map.ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    return map;
}

}  // namespace

// Drops the tube model's spot at an end whose holes have a strip model, leaving that strip's spot
// to speak for the end. Spots are sorted to an end by the half of the tube they lie in; exactly
// mid-length counts as aft.
std::vector<HotSpot> tube_spots_beside_strips(std::vector<HotSpot> spots, const std::vector<HoleZone>& zones,
                                              double L) {
    std::vector<HotSpot> out;
    for (HotSpot& spot : spots) {
        const bool aft_half = !(spot.at[1] < L / 2);
        const bool covered =
            std::ranges::any_of(zones, [&](const HoleZone& z) { return (z.end == CaseEnd::aft) == aft_half; });
        if (!covered) out.push_back(std::move(spot));
    }
    return out;
}

// Fills in each spot's uses in place and sorts the list. It expects spot.s at MEOP, and entries
// whose key equals the spot's field name; a spot without a match keeps its judgement values but is
// still sorted.
void judge_hot_spots(std::vector<HotSpot>& spots, const std::vector<StrengthEntry>& entries, double proof_ratio,
                     double plain_wall) {
    for (HotSpot& spot : spots) {
        const auto entry = std::ranges::find_if(entries, [&](const StrengthEntry& e) { return e.key == spot.field; });
        if (entry == entries.end()) continue;
        spot.use_meop = spot.s / std::fmax(entry->allow, 1.0);
        const double s_p = proof_ratio * spot.s;
        spot.use_proof = s_p / std::fmax(entry->allow_proof, 1.0);
        // The plain wall is a yardstick for the tube and its holes only, so closure spots get no
        // ratio.
        if (spot.field == "tube" || spot.field.ends_with("-holes")) spot.ratio = spot.s / std::fmax(plain_wall, 1.0);
        // Past yield the linear stress is fictitious, so a metal also gets an estimate of its
        // local plastic strain. Non-metals are judged on the use figures alone.
        if (entry->metal && s_p > entry->fy) {
            const double n = ramberg_osgood_exponent(entry->fu, entry->fy, entry->elongation);
            spot.plastic_strain_proof = neuber_plastic_strain(s_p, entry->E_cold, entry->fy, n);
        }
    }
    // The swapped arguments put the highest proof use first, and ties keep the order in which the
    // spots were added.
    std::ranges::stable_sort(
        spots, [](const HotSpot& a, const HotSpot& b) { return stressmap::total_less(b.use_proof, a.use_proof); });
}

// Only these two kinds of exception are turned into text; others pass on to the caller.
std::expected<StressMap, std::string> build_stress_map(const CaseAnalysis& analysis) {
    try {
        return build(analysis);
    } catch (const std::system_error&) {
        return std::unexpected(std::string("The stress map could not start its worker threads."));
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("The stress map ran out of memory."));
    }
}

}  // namespace vessora
