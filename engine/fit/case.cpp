// A standard 6061-T6 case for a Granulon motor: the tube that takes the
// grain, the motor's nozzle, and the tube cut to the propellant.
#include <cmath>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/fit.hpp"
#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

using units::inch;
constexpr double SIXTEENTH = 0.0015875;  // the tube length's step

// Lengths in inches, as the fit's notes write them; the page shows them in
// the user's units.
std::string in3(double metres) { return inch_length_text(metres, 3); }
std::string in4(double metres) { return inch_length_text(metres, 4); }

double standard_bore(const StandardTube& t) { return t.od - 2 * t.wall - 2 * standard_liner_thickness(t.od); }

bool is_metal(std::string_view material) {
    const Material* m = material_by_key(material);
    return m && m->category == MaterialCategory::metal;
}

// The wall left where the tube is thinnest: a turned tube loses its
// eccentricity, a tube as bought its wall tolerance.
double worst_wall(const Tube& tube) {
    if (tube.winding || !tube.supply) return tube.wall;
    const TubeSupply& s = *tube.supply;
    const bool turned = s.stock_od - tube.od > 1e-5 && s.eccentricity > 0;
    return tube.wall - (turned ? std::fmax(s.eccentricity * s.stock_wall, s.eccentricity_min) : s.wall_tol);
}

// How the standard tube is bought, as one sentence, or "".
std::string buy_text(const StandardTube& t) {
    const TubeStock* row = find_tube_stock(t.stock);
    if (!row || row->buy.empty()) return "";
    const Buy& link = row->buy.front();
    if (row->special_order) return fmt::format("Special order from {}: it needs a quote.", link.supplier);
    return fmt::format("Buy {} {}.", link.supplier, link.part_number.value_or(""));
}

}  // namespace

double standard_liner_thickness(double tube_od) { return tube_od < 0.06 ? 0.0015875 : 0.003175; }

bool standard_tube_takes(const StandardTube& tube, double grain_od) { return standard_bore(tube) >= grain_od - 1e-6; }

std::expected<StandardTube, std::string> choose_standard_case(double grain_od) {
    const auto& tubes = standard_tubes();
    for (const StandardTube& t : tubes) {
        if (standard_tube_takes(t, grain_od)) return t;
    }
    const StandardTube& last = tubes.back();
    return std::unexpected(fmt::format(
        "The grain, {}, is wider than the {} bore of the largest standard case, the {}. Vessora designs cases for "
        "Granulon motors in its standard sizes only, up to 4.5 in.",
        inches_mm_text(grain_od), inches_mm_text(standard_bore(last)), last.label));
}

std::expected<std::vector<std::string>, std::string> nozzle_from_granulon(CaseDesign& design,
                                                                         std::optional<double> throat_d,
                                                                         std::optional<double> exit_d) {
    std::vector<std::string> notes;
    Nozzle& n = design.nozzle;
    if (exit_d) n.exit_d = *exit_d;
    if (throat_d) {
        n.throat_d = *throat_d;
        n.throat_land = 0.25 * *throat_d;
        // The exit the nozzle has now, Granulon's or the one it kept.
        notes.push_back(
            fmt::format("Nozzle throat {} and exit {} from Granulon.", in3(*throat_d), in3(n.exit_d)));
    }

    if (n.integral) {
        if (n.insert) {
            if (auto sized = size_throat_insert(design); !sized) return std::unexpected(sized.error());
        }
        return notes;
    }
    if (n.catalog) {
        if (exit_d) n.outer_d = std::fmax(n.outer_d, *exit_d + 0.00508);
        return notes;
    }
    static constexpr std::array<bool, 2> THROUGH_THEN_FLUSH = {true, false};
    const auto found = search_nozzle_carrier(design, THROUGH_THEN_FLUSH);
    if (!found) return std::unexpected(found.error());
    if (!*found)
        notes.emplace_back("The carrier's walls do not fit round a nozzle this size in this case: see the aft closure's "
                           "checks.");
    return notes;
}

std::expected<FittedCase, std::string> design_case_for_motor(const CaseDesign& start, const MotorDesign& motor,
                                                             double spacer, const StandardTube& tube) {
    if (!(motor.grain_od > 0) || !(motor.stack_length > 0))
        return std::unexpected("Granulon gives no grain size for this motor.");

    FittedCase fitted;
    fitted.design = start;
    CaseDesign& d = fitted.design;
    std::vector<std::string>& notes = fitted.notes;

    const bool all_6061 = d.tube.material == "6061-T6" && !d.tube.winding && d.forward.material == "6061-T6" &&
                          !(is_metal(d.aft.material) && d.aft.material != "6061-T6");
    if (!all_6061) notes.emplace_back("Vessora uses 6061-T6 for every case it designs for a Granulon motor.");

    d.tube = find_catalog_tube(tube, d.tube.length);
    d.forward.material = "6061-T6";
    // A graphite or other non-metal aft closure is the nozzle itself: it stays.
    if (is_metal(d.aft.material)) d.aft.material = "6061-T6";

    d.liner.thickness = standard_liner_thickness(d.tube.od);
    d.liner.clearance = 0;
    d.liner.auto_ = false;
    d.liner.catalog.reset();

    const double bore = d.tube.od - 2 * d.tube.wall - 2 * d.liner.thickness;
    notes.push_back(fmt::format(
        "Standard {} case: {} OD × {} wall ({} at worst), 6061-T6, from {}, with a {} liner: bore {} "
        "for the {} grain. {}",
        tube.label, in3(d.tube.od), in4(tube.wall), in4(worst_wall(d.tube)), standard_tube_description(tube),
        in4(d.liner.thickness), in3(bore), in3(motor.grain_od), buy_text(tube)));
    if (bore - motor.grain_od > 2.54e-5) {
        fitted.offer_bore = true;
        notes.push_back(fmt::format(
            "The grain is {} smaller than the bore: offer the bore ({}) to Granulon as the grain OD with Send "
            "to Granulon.",
            in3(bore - motor.grain_od), in3(bore)));
    }

    auto nozzle_notes = nozzle_from_granulon(d, motor.throat_d, motor.exit_d);
    if (!nozzle_notes) return std::unexpected(nozzle_notes.error());
    notes.insert(notes.end(), nozzle_notes->begin(), nozzle_notes->end());

    // Cut the tube so that the room for propellant comes to P, rounded up to
    // 1/16 in: the closures' lengths move a little with the tube's, so the
    // cut is worked out three times, then the case analysed as cut. Once a
    // cut stays where it was, the analysis in hand is already the one of the
    // case as cut: the analysis gives the same answer for the same design.
    d.reference.reset();
    // A negative spacer length counts as none: the tube is never cut shorter
    // than the grains.
    spacer = std::fmax(spacer, 0.0);
    const double propellant = motor.stack_length + spacer;
    d.tube.length = propellant + 4 * d.tube.od;
    std::expected<CaseAnalysis, std::string> analysis;
    for (int pass = 0; pass < 4; ++pass) {
        analysis = analyze_design(d, nullptr);
        if (!analysis) return std::unexpected(analysis.error());
        if (pass == 3) break;
        const double cut =
            std::ceil((propellant - analysis->grain_length + d.tube.length) / SIXTEENTH - 1e-9) * SIXTEENTH;
        if (cut == d.tube.length) break;
        d.tube.length = cut;
    }

    const ClosureGeometry& fwd = analysis->forward.layout;
    const ClosureGeometry& aft = analysis->aft.layout;
    notes.push_back(fmt::format(
        "Tube length {}: {} of propellant{} plus the forward closure ({}) and the nozzle ({}).",
        in3(d.tube.length), in3(motor.stack_length),
        spacer > 0 ? fmt::format(" and {} of spacers", in3(spacer)) : std::string(), in3(fwd.face + fwd.length),
        in3(aft.face + aft.length)));

    d.grains = motor.grains;
    // Without both id and revision the case cannot name the motor whose loads
    // it takes, so a link carried over from the starting design goes.
    if (motor.motor_id && motor.revision) d.motor = MotorLink{*motor.motor_id, *motor.revision, motor.name, {}, {}};
    else d.motor.reset();
    if (!motor.name.empty()) d.name = fmt::format("{} case", motor.name);
    return fitted;
}

}  // namespace vessora
