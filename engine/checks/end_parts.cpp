// The parts each end's rows read, at the temperatures they read them at, and
// where a strength read at a temperature runs past its material's data.
#include <cmath>
#include <variant>

#include "engine/checks.hpp"

namespace vessora {

namespace {

// Falls back to the general tube temperature when this end has none of its own, so the functions
// below get a number either way.
double tube_end(const PartTemps& temps, CaseEnd end) {
    return (end == CaseEnd::aft ? temps.tube_aft : temps.tube_fwd).value_or(temps.tube);
}

}  // namespace

double bond_joins(const PartTemps& temps, CaseEnd end) {
    // The bond lies in the tube's end: the wall further in does not reach it.
    return std::fmax(tube_end(temps, end), end == CaseEnd::aft ? temps.aft : temps.forward);
}

// A bond temperature set for this end replaces the estimate outright and is not compared with it,
// so a value cooler than the closure still stands. Without one, bond_joins gives the hotter of the
// tube end and the closure: 350 K and 390 K give 390 K.
double bond_temperature(const PartTemps& temps, CaseEnd end) {
    const std::optional<double>& own = end == CaseEnd::aft ? temps.bond_aft : temps.bond_fwd;
    return own ? *own : bond_joins(temps, end);
}

// Unlike bond_joins, this takes in the general tube temperature even when the end has its own: an
// end at 340 K and a wall at 380 K give 380 K.
double retainer_temperature(const PartTemps& temps, CaseEnd end) {
    return std::fmax(tube_end(temps, end), temps.tube);
}

// The list follows end_families, the same decision check_joints runs on, so a part is named here
// under the conditions that run its rows. Each entry points to its library material and does not
// own it.
std::vector<EndPart> end_parts(const CaseDesign& design, const ClosureLayout& layout, const PartTemps& temps) {
    const bool aft = layout.end == CaseEnd::aft;
    const Closure& closure = aft ? design.aft : design.forward;
    const ClosureGeometry& g = layout.layout;
    const EndFamilies run = end_families(design, layout);
    const double closure_t = aft ? temps.aft : temps.forward;
    constexpr std::string_view at_closure = "the closure's temperature";
    std::vector<EndPart> parts;
    auto add = [&](std::string_view key, std::string_view name, std::string_view material, double t,
                   std::string_view taken_at) {
        // A key the library does not know adds no part at all, so callers cannot count on an entry
        // for each family that runs.
        if (const Material* m = material_by_key(material)) parts.push_back({key, name, m, t, taken_at});
    };
    add("closure", "closure", closure.material, closure_t, at_closure);
    // Fasteners, a washer and a seated part take the closure's temperature;
    // a retainer the tube's end it threads into.
    if (run.screws) {
        // A pitch of zero marks plain dowel pins rather than threaded screws; only the key and the
        // name change, not the material or the temperature.
        const bool pins = layout.screws->size.pitch == 0;
        add(pins ? "pins" : "screws", pins ? "pins" : "screws", layout.screws->material_key, closure_t, at_closure);
    }
    // run.bond is set only when this closure's retention holds a Bonded, which is what keeps
    // std::get from throwing here; the washer below relies on its SnapRing in the same way.
    if (run.bond) {
        add("adhesive", "adhesive", std::get<Bonded>(closure.retention).adhesive, bond_temperature(temps, layout.end),
            "the hotter of the tube at this end and the closure it bonds, at its hottest through the burn and the "
            "soak after it");
    }
    if (run.washer) {
        add("washer", "washer", std::get<SnapRing>(closure.retention).washer_material.value_or("ss-304"), closure_t,
            at_closure);
    }
    // run.retainer is the material found in the library, so testing it also proves that g.retainer
    // is present.
    if (run.retainer) {
        add("retainer", aft ? "nozzle retainer" : "forward cap", g.retainer->material,
            retainer_temperature(temps, layout.end),
            "the hotter of the tube at this end, which it threads into and its closure heats, and the wall at its "
            "hottest");
    }
    if (run.insert) add("insert", "throat insert", design.nozzle.insert->material, closure_t, at_closure);
    if (run.carrier) add("nozzle", "nozzle", design.nozzle.material, closure_t, at_closure);
    return parts;
}

// Answers with the last temperature the data covers, in °C, or nothing while the reading is within
// it. The allowables table is asked first, and the lap-shear list only when that table is not
// exceeded.
std::optional<double> past_data_c(const Material& material, double temperature_k, double exposure_h) {
    if (const Allowables a = allowables_at(material, temperature_k, exposure_h); a.past_table_c) return a.past_table_c;
    // The shorter of the two lists counts, as in lap_shear_at, so both agree on which point is the
    // last.
    const std::size_t n = std::min(material.lap_shear.size(), material.lap_shear_t_c.size());
    if (n == 0) return std::nullopt;
    const double last = material.lap_shear_t_c[n - 1];
    // Half a degree of slack keeps rounding from raising a note: with data to 80 °C, 80.4 °C gives
    // nothing and 81 °C gives 80.
    if (temperature_k - 273.15 > last + 0.5) return last;
    return std::nullopt;
}

}  // namespace vessora
