// The EPDM liner in the case analysis: its propellant inputs from the linked
// motor, the ablation with the case's own lengths and MEOP, an automatic
// thickness, the case wall's heat, and the rows and warnings once the case
// is rated.
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/caseloads.hpp"
#include "engine/checks/row.hpp"
#include "engine/closure_layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"
#include "engine/temps.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// A value the program may fill in: the user did not type, measure or cite it.
bool replaceable(const Sourced& s) {
    // A linked value counts as replaceable too, so linking again with other case loads refreshes
    // what an earlier link filled in.
    return std::holds_alternative<provenance::Linked>(s.provenance) ||
           std::holds_alternative<provenance::Placeholder>(s.provenance);
}

// The burn-rate segment that holds pressure w, else the nearest one (the
// first of equally near).
const BurnRateSegment& segment_at(const std::vector<BurnRateSegment>& segments, double w) {
    // The list must hold at least one segment, because the pointer is dereferenced at the end
    // without a test; the caller checks for an empty list first.
    const BurnRateSegment* nearest = nullptr;
    double distance = 0;
    for (const BurnRateSegment& s : segments) {
        // The upper bound is exclusive, so a pressure on the border of two adjoining segments
        // takes the one that starts there.
        if (s.p_min <= w && w < s.p_max) return s;
        // Distance to the nearer edge of the segment: with segments of 1 to 3 MPa and 5 to 8 MPa,
        // a pressure of 4.5 MPa lies 1.5 from the first and 0.5 from the second, so the second is
        // used. The strict comparison below keeps the earlier segment on a tie.
        const double d = w < s.p_min ? s.p_min - w : w - s.p_max;
        if (!nearest || d < distance) {
            nearest = &s;
            distance = d;
        }
    }
    return *nearest;
}

}  // namespace

bool analyses_epdm(const Liner& liner) { return is_epdm_liner_key(liner.material); }

void link_epdm_inputs(CaseDesign& design, const CaseLoads* loads) {
    if (!analyses_epdm(design.liner)) return;
    // The record is moved out of the design and put back at the end. This happens without case
    // loads too, so an EPDM design leaves here with a record, which the ablation run dereferences.
    EpdmLiner liner = design.liner.epdm ? std::move(*design.liner.epdm) : default_epdm_liner();
    if (loads) {
        const std::string basis = fmt::format("Granulon case loads for {} ({})", loads->motor.name, loads->generator);
        const Run& run = governing_run(*loads);
        // The burn-rate law is in absolute pressure.
        double w = 0;
        // Starting from 0 and using fmax means that NaN samples are skipped and an empty curve
        // gives 0.
        for (const double p : run.pressure) w = std::fmax(w, p);
        // Only a basis stated as gauge is shifted; a run without a stated basis is taken as
        // absolute already.
        if (loads->pressure_basis && *loads->pressure_basis == "gauge") w += ambient_of(*loads);

        const std::optional<PropellantIn>& propellant = loads->propellant;
        if (replaceable(liner.burn_rate_n) && propellant && !propellant->burn_rate.empty()) {
            const BurnRateSegment& s = segment_at(propellant->burn_rate, w);
            liner.burn_rate_n = {
                s.n, provenance::Linked{fmt::format(
                         "{}: {}{}, n at the {} run's peak, {} absolute", basis,
                         propellant->name.empty() ? std::string("propellant") : propellant->name,
                         propellant->source.empty() ? std::string() : fmt::format(" ({})", propellant->source),
                         run.label, psi_text(w))}};
        }
        PropellantBond& bond = liner.propellant_bond;
        // A binder name that is neither assumed nor linked stays as it is. Setting the linked flag
        // below keeps the name open to a later link.
        if ((bond.binder_assumed || bond.binder_linked) && propellant && propellant->binder) {
            const std::optional<std::string>& curative = propellant->curative;
            bond.binder = curative && !curative->empty() && *curative != "none"
                              ? fmt::format("{}, {} cure", *propellant->binder, *curative)
                              : *propellant->binder;
            bond.binder_assumed = false;
            bond.binder_linked = true;
        }
        if (replaceable(liner.kn) && !run.pressure.empty()) {
            const std::size_t peak = peak_pressure_index(run.pressure);
            // The Kn curve may be shorter than the pressure curve; if it has no sample at the
            // peak, the earlier Kn stays.
            if (peak < run.kn.size()) {
                liner.kn = {run.kn[peak],
                            provenance::Linked{fmt::format("{}: Kn at the {} run's pressure peak", basis, run.label)}};
            }
        }
    }
    design.liner.epdm = std::move(liner);
}

EpdmResult run_epdm_ablation(const CaseDesign& design, const CaseLoads* loads, const Material& tube_material,
                             double room, double grain_length, const ClosureLayout& forward,
                             const ClosureLayout& aft, double meop) {
    // A missing, zero, negative or NaN stack length falls back to the grain length passed in.
    const auto& stack = loads ? loads->motor.stack_length : std::nullopt;
    const double grains = stack && *stack > 0 ? *stack : grain_length;
    const auto spigot = [](const ClosureLayout& l) { return l.layout.spigot ? (*l.layout.spigot)[0] : 0.0; };
    EpdmContext c;
    c.loads = loads;
    c.tube_material = tube_material;
    c.room = room;
    // A 1.2 m stack in a 1.0 m room counts as 1.0 m; a NaN room sets no limit.
    c.propellant_length = std::isnan(room) ? grains : std::fmin(grains, room);
    c.forward_length = forward.layout.length;
    c.aft_length = aft.layout.length;
    c.forward_overlap = spigot(forward);
    c.aft_overlap = spigot(aft);
    c.meop = meop;
    c.liner = *design.liner.epdm;
    return epdm_ablation(c, design);
}

namespace {

// The bore a liner of `thickness` leaves in the design's tube.
double bore_left(const CaseDesign& design, double thickness) {
    // Wall and liner count on both sides, the clearance once, as a difference of diameters: a
    // 0.100 m tube with a 0.003 m wall, 0.001 m clearance and a 0.004 m liner leaves 0.085 m.
    return design.tube.od - 2 * design.tube.wall - design.liner.clearance - 2 * thickness;
}

}  // namespace

EpdmResize epdm_resize(const CaseDesign& design, const EpdmResult& result) {
    const Liner& liner = design.liner;
    if (!liner.auto_ || !result.required_nominal) return {};
    constexpr double step = 0.000396875;  // 1/64 in
    // A requirement of 0.002 m is 5.04 steps and rounds up to 6, or 0.00238125 m. The 1e-9, here a
    // fraction of a step, keeps rounding noise from pushing an exact multiple up to the next step.
    const double thickness =
        result.stock_pick ? *result.stock_pick : step * std::ceil(*result.required_nominal / step - 1e-9);
    // Written as a negated comparison so that a NaN thickness also changes nothing. An unchanged
    // thickness returns empty, which lets repeated resizing settle.
    if (!(std::fabs(thickness - liner.thickness) > 1e-9)) return {};
    if (!(bore_left(design, thickness) > 0)) {
        return {std::nullopt,
                fmt::format("EPDM liner: the automatic thickness would be {}, which leaves no bore in this tube, so the "
                            "liner stays at {}. Use a wider tube, or a compound or rate that chars less.",
                            length_text(thickness), length_text(liner.thickness))};
    }
    return {thickness, std::nullopt};
}

std::string epdm_room_words(const CaseDesign& design, const CaseLoads* loads, const EpdmResult& result) {
    const std::optional<double> nominal = result.stock_pick ? result.stock_pick : result.required_nominal;
    if (!nominal) return {};
    const double bore = bore_left(design, *nominal);
    if (!(bore > 0)) return "That leaves no bore in this tube.";
    std::optional<double> grain;
    const auto widen = [&](double od) {
        // Keeps the widest finite diameter; with none at all, the grain comparison below is
        // skipped.
        if (std::isfinite(od) && (!grain || od > *grain)) grain = od;
    };
    for (const GrainShape& g : design.grains) widen(g.od);
    if (loads && loads->motor.grain_od) widen(*loads->motor.grain_od);
    // A shortfall of up to 0.01 mm is tolerated: a 0.080 m grain accepts a bore of 0.079995 m but
    // not one of 0.07998 m.
    if (grain && bore < *grain - 1e-5) {
        const auto [left, needed] = lengths_told_apart(bore, *grain, 3, 2, MarkLimit::least);
        return fmt::format("That leaves a {} bore, less than the {} grain needs.", left, needed);
    }
    return {};
}

void merge_epdm_heat(HeatResult& heat, const EpdmResult& result) {
    // The new text embeds the old source, so a second merge into the same heat result would nest
    // the sentence again.
    heat.source = fmt::format("{}. Case wall under the EPDM: ablation-front model ({}; end of burn {})", heat.source,
                              result.exposure_basis, result.t_end_basis);
    heat.stations.clear();
    for (const EpdmStation& st : result.stations) {
        heat.stations.push_back(
            {st.x, st.t_exposure, 0, st.peak_wall, st.t_peak, st.at_end_wall, st.outer_peak, st.burning_wall});
    }
    // Without stations the worst index becomes 0, which then points at nothing, and the earlier
    // tube trace stays.
    const std::optional<std::size_t> worst = last_peak_index(heat.stations);
    heat.worst = worst.value_or(0);
    if (worst) {
        const HeatStation& st = heat.stations[*worst];
        const EpdmTrace& t = result.trace;
        // The curves come from the result's single trace, while the peak figures come from the
        // worst station just found.
        heat.tube_trace = {t.t, t.wall, t.outer, t.bond, st.peak, st.peak_t, st.at_burnout, st.outer_peak, 0,
                           st.peak_burning};
    }
    heat.liner_needed = result.required_nominal;
}

void add_epdm_rows(EpdmResult& result, const EpdmLiner& liner, double rating, std::vector<CheckRow>& checks,
                   std::vector<std::string>& warnings) {
    // This must run before the rows are built and the findings read, because it sets the debond
    // rows' limits and passes and replaces the F6 finding, which would otherwise reflect an
    // earlier rating.
    apply_debond_limit(result, liner.propellant_bond.confidence, rating);
    std::vector<CheckRow> rows = epdm_checks(result, liner);
    checks.insert(checks.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    for (const EpdmFinding& f : result.findings) {
        if (f.severity == FindingSeverity::info) continue;
        warnings.push_back(fmt::format("EPDM liner ({}{}): {}", f.id, zone_suffix(f.zone, ""), f.text));
    }
}

}  // namespace vessora
