#include "engine/marks.hpp"
#include "engine/analyze.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/geometry.hpp"
#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/parts.hpp"
#include "engine/temps.hpp"
#include "engine/util.hpp"

namespace vessora {

// ---------------------------------------------------------------- the analysis

namespace {

constexpr double inch = units::inch;

constexpr std::string_view end_names[] = {"Forward closure", "Aft closure"};

// A wound tube's wall from its layers: the bore stays, the outside follows.
void apply_wound_wall(CaseDesign& design) {
    Tube& tube = design.tube;
    if (!tube.winding) return;
    const Winding& w = *tube.winding;
    const double wall = w.helical_layers * w.helical_layer_t + w.hoop_layers * w.hoop_layer_t;
    tube.od = tube.od - 2 * tube.wall + 2 * wall;
    tube.wall = wall;
}

// Every part at one temperature, no per-end tube values.
PartTemps all_at(double t) { return PartTemps{t, t, t, std::nullopt, std::nullopt}; }

struct Ends {
    ClosureLayout forward;
    ClosureLayout aft;
};

// Both ends laid out with the plates the design holds, and the aft end's
// graphite checked for whether it can be made.
std::expected<Ends, std::string> lay_out_ends(const CaseDesign& design) {
    auto fwd = layout_closure(design, 0, design.forward.plate.value_or(0));
    if (!fwd) return std::unexpected(std::move(fwd.error()));
    auto aft = layout_closure(design, 1, design.aft.plate.value_or(0));
    if (!aft) return std::unexpected(std::move(aft.error()));
    if (auto refusal = check_graphite_fit(design, *aft)) return std::unexpected(std::move(*refusal));
    return Ends{std::move(*fwd), std::move(*aft)};
}

// Each end's bulkhead plate at the pressure and temperature, set into the
// design, then both ends laid out.
std::expected<Ends, std::string> plate_and_lay_out(CaseDesign& design, double pressure, double temperature) {
    for (const int end : {0, 1}) {
        auto plate = bulkhead_plate(design, end, pressure, temperature);
        if (!plate) return std::unexpected(std::move(plate.error()));
        (end == 0 ? design.forward : design.aft).plate = *plate;
    }
    return lay_out_ends(design);
}

// The screw pattern of an end automatic screws left as the template gave it,
// because the sizing found no pattern that holds.
bool fallback_pattern(const CaseDesign& design, const ClosureLayout& layout, const ScrewOptions& screw_options) {
    if (!layout.screws) return false;
    const Closure& closure = layout.end == CaseEnd::forward ? design.forward : design.aft;
    const auto* screws = std::get_if<Screws>(&closure.retention);
    if (!screws || !screws->auto_) return false;
    const auto listed = std::ranges::find(screw_options, layout.end, [](const auto& e) { return e.first; });
    return listed != screw_options.end() && listed->second.empty();
}

// Both ends laid out again after the liner changed: the spigots and a
// one-piece contour follow the liner's bore. Each end keeps its fallback mark.
std::expected<Ends, std::string> lay_out_again(const CaseDesign& design, const ScrewOptions& screw_options) {
    auto again = lay_out_ends(design);
    if (!again) return again;
    for (ClosureLayout* layout : {&again->forward, &again->aft}) {
        if (layout->screws) layout->screws->fallback = fallback_pattern(design, *layout, screw_options);
    }
    return again;
}

// The heat along the wall, each closure followed where it meets the tube.
std::expected<HeatResult, std::string> heat_of(const CaseDesign& design, const CaseLoads* case_loads, const Ends& ends,
                                               HeatMemo* memo, bool wall_stations = true) {
    return heat_along_case(design, case_loads, ends.forward.layout.length, ends.aft.layout.length,
                           end_probe_depth(design, ends.forward), end_probe_depth(design, ends.aft), wall_stations,
                           memo);
}

// The warnings about each end's thread: a one-piece threaded closure from an
// old file, and a tube too thin to take a thread.
void thread_warnings(const CaseDesign& design, std::vector<std::string>& warnings) {
    for (const int end : {0, 1}) {
        const Closure& closure = end == 0 ? design.forward : design.aft;
        const auto* thread = std::get_if<Thread>(&closure.retention);
        if (!thread) continue;
        if (!thread->separate) {
            warnings.push_back(fmt::format(
                "{}: a one-piece threaded closure from a file before 0.13.0, kept as it was saved. Choose Thread on "
                "the card again for a separate knurled retainer (AeroTech RMS style) with the closure sealing in a "
                "bored zone.",
                end_names[end]));
        }
        if (!design.tube.winding) {
            const double wall = thread_root_wall(design);
            if (wall < 0.001269999) {
                const double left = std::fmax(wall, 0.0);
                const int digits = decimals_apart(left, 0.05 * units::inch, units::inch, 3, 6);
                warnings.push_back(fmt::format(
                    "{}: this tube is too thin for a thread. It would leave {} of wall under its root, and Vessora "
                    "asks for at least {}, so the root-wall check fails. Use radial screws or a snap ring, or a "
                    "thicker tube.",
                    end_names[end], inch_length_text(left, digits),
                    inch_limit_text(0.05 * units::inch, digits, MarkLimit::least)));
            }
        }
    }
}

// The warnings about graphite closures and an exit cone left in the exhaust.
void graphite_warnings(const CaseDesign& design, std::span<const CheckRow> checks,
                       std::vector<std::string>& warnings) {
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const Closure& closure = end == CaseEnd::forward ? design.forward : design.aft;
        const Material* m = material_by_key(closure.material);
        if (!m || !m->key.starts_with("graphite")) continue;
        const std::string_view name = end_names[end == CaseEnd::forward ? 0 : 1];
        const auto* screws = std::get_if<Screws>(&closure.retention);
        if (!screws) {
            if (!end_joint_rows_pass(checks, end)) {
                warnings.push_back(fmt::format(
                    "{}: graphite is weak in bearing. Retain the nozzle with a snap ring behind a full-face washer "
                    "(6061-T6, or stainless as Loki does), or put the graphite in a 6061 carrier.",
                    name));
            }
            continue;
        }
        const std::string_view word = screws->head == ScrewHead::dowel_pin ? "pins" : "screws";
        if (end == CaseEnd::forward) {
            warnings.push_back(
                fmt::format("Forward closure: radial {} go into graphite. Make the closure 6061-T6.", word));
        } else {
            warnings.push_back(fmt::format(
                "Aft closure: radial {0} go into the graphite nozzle. Graphite is brittle and weak in bearing and "
                "tear-out, so never screw or pin into it. Put the {0} into a 6061-T6 carrier with the graphite nozzle "
                "seated on its ledge, or make the nozzle body 6061-T6 with a graphite throat insert (the Aft closure "
                "card offers both), or hold the graphite nozzle with a snap ring behind a full-face washer.",
                word));
        }
    }

    const Material* aft = material_by_key(design.aft.material);
    if (design.nozzle.integral && design.nozzle.insert && aft && aft->temp_limit_c &&
        *aft->temp_limit_c + 273.15 < 573.15) {
        warnings.push_back(fmt::format(
            "The {} exit cone aft of the throat insert is in the exhaust, and Vessora does not model its heating: the "
            "aft closure's heat check covers only its forward face. Keep burns short and the exhaust unaluminised, or "
            "use a carrier, where only graphite meets the exhaust.",
            material_name_or(aft, design.aft.material)));
    }
}

// The warnings that the linked motor does not fit: its grain wider than the
// bore, or its grains longer than the room between the closures.
void motor_fit_warnings(const CaseLoads& case_loads, double bore, double room, std::vector<std::string>& warnings) {
    const auto& grain_od = case_loads.motor.grain_od;
    if (grain_od && std::isfinite(*grain_od) && *grain_od > bore + 1e-5) {
        warnings.push_back(fmt::format(
            "The motor does not fit: its grain is {} across, and this case's bore is {}. Fit the case to the motor on "
            "the Link page, or link the motor this case was made for.",
            inches_mm_text(*grain_od), inches_mm_text(bore)));
    }
    const auto& stack = case_loads.motor.stack_length;
    if (stack && std::isfinite(*stack) && *stack > room + 1e-5) {
        warnings.push_back(fmt::format(
            "The motor does not fit: its grains are {} end to end, and this case leaves {} between its closures. "
            "Lengthen the tube (Fit on the Design page), or fit the case to the motor on the Link page.",
            inches_mm_text(*stack), inches_mm_text(room)));
    }
}

}  // namespace

std::expected<CaseAnalysis, std::string> analyze_design(const CaseDesign& design, const CaseLoads* case_loads,
                                                        HeatMemo* memo) {
    // The working copy, with the wall of a wound tube taken from its layers.
    CaseDesign r = effective_loads(design, case_loads);
    apply_wound_wall(r);

    if (auto valid = validate_design(r); !valid) return std::unexpected(std::move(valid.error()));
    if (case_loads) {
        if (auto runs = check_case_loads_runs(*case_loads); !runs) return std::unexpected(std::move(runs.error()));
    }
    const double t_lim = wall_temp_limit(r);

    MeopChoice choice = choose_meop(r, case_loads);
    if (auto above = check_meop_above_zero(choice, case_loads); !above) return std::unexpected(std::move(above.error()));
    const double meop = choice.meop;

    // What the design leaves to the program, sized at the MEOP; the notes of
    // the sizing are the first warnings.
    auto sized = size_retention(r, meop, t_lim);
    if (!sized) return std::unexpected(std::move(sized.error()));
    r = std::move(sized->design);
    std::vector<std::string> warnings = std::move(sized->notes);
    ScrewOptions screw_options = std::move(sized->screw_options);

    auto laid_out = plate_and_lay_out(r, meop, t_lim);
    if (!laid_out) return std::unexpected(std::move(laid_out.error()));
    Ends ends = std::move(*laid_out);
    for (ClosureLayout* layout : {&ends.forward, &ends.aft}) {
        if (!fallback_pattern(r, *layout, screw_options)) continue;
        layout->screws->fallback = true;
        const bool forward = layout->end == CaseEnd::forward;
        const std::uint32_t asked = std::get<Screws>((forward ? design.forward : design.aft).retention).count;
        const std::string held =
            asked == layout->screws->count
                ? std::string()
                : fmt::format(" ({} asked, held to 1 to {} a row: what fits round the tube)", asked,
                              screws_per_row_ceiling(r.tube));
        warnings.push_back(fmt::format(
            "{}: fallback pattern: no screw pattern meets the target; not a sized choice. The {} × {} screws shown "
            "are the template's{}, left in place so the case can be drawn and rated.",
            end_names[forward ? 0 : 1], layout->screws->count, layout->screws->size.key, held));
    }

    // An EPDM liner's propellant inputs from the linked motor.
    link_epdm_inputs(r, case_loads);
    if (analyses_epdm(r.liner) && r.liner.epdm) {
        if (auto valid = validate_epdm_liner(*r.liner.epdm, r); !valid)
            return std::unexpected(std::move(valid.error()));
    }

    // Heat along the wall, and an automatic plain liner as thick as it asks;
    // first, that its stations can be worked out in time.
    if (auto within = heat_work_within(r, case_loads); !within) return std::unexpected(std::move(within.error()));
    std::optional<HeatResult> heat;
    // An EPDM liner's analysis gives the wall's heat, so the wall's stations
    // are worked out here only should it be blocked (below).
    const bool epdm_wall = analyses_epdm(r.liner);
    if (auto h = heat_of(r, case_loads, ends, memo, !epdm_wall); h) {
        heat = std::move(*h);
        char_through_notes(warnings, heat->notes);
    } else {
        warnings.push_back(fmt::format(
            "The heat analysis could not run ({}): the checks use the wall temperature limit.", h.error()));
    }
    if (heat && r.liner.auto_ && !analyses_epdm(r.liner) && heat->liner_needed) {
        const double thickness = automatic_liner_thickness(*heat->liner_needed, r.hardware);
        if (thickness != r.liner.thickness) {
            r.liner.thickness = thickness;
            auto again = lay_out_again(r, screw_options);
            if (!again) return std::unexpected(std::move(again.error()));
            ends = std::move(*again);
            auto h = heat_of(r, case_loads, ends, memo);
            heat = h ? std::optional<HeatResult>(std::move(*h)) : std::nullopt;
        }
    }
    const ClosureLayout& fwd = ends.forward;
    const ClosureLayout& aft = ends.aft;

    // Room for propellant between the closures.
    const double ends_length = fwd.layout.face + fwd.layout.length + aft.layout.face + aft.layout.length;
    const double room = r.tube.length - ends_length;
    if (room <= 0) {
        return std::unexpected(fmt::format(
            "The tube is too short: the closures need {} of it before there is room for any propellant.",
            inches_mm_text(ends_length)));
    }
    const double grain_length =
        r.reference && r.reference->propellant_length > 0 ? r.reference->propellant_length : room;

    // An EPDM liner's char and ablation along the case, with its automatic
    // thickness (never one that leaves no bore); the case wall's heat is then
    // the ablation-front model's.
    std::optional<EpdmResult> epdm;
    if (epdm_wall) {
        auto tube_material = resolve_tube_material(r);
        if (!tube_material) return std::unexpected(std::move(tube_material.error()));
        epdm = run_epdm_ablation(r, case_loads, *tube_material, room, grain_length, fwd, aft, meop);
        EpdmResize resize = epdm_resize(r, *epdm);
        if (resize.warning) warnings.push_back(std::move(*resize.warning));
        // The design and ends the heat was worked out with.
        std::optional<std::pair<CaseDesign, Ends>> heated;
        if (resize.thickness) {
            if (heat) heated.emplace(r, ends);
            r.liner.thickness = *resize.thickness;
            auto again = lay_out_again(r, screw_options);
            if (!again) return std::unexpected(std::move(again.error()));
            ends = std::move(*again);
            epdm = run_epdm_ablation(r, case_loads, *tube_material, room, grain_length, fwd, aft, meop);
        }
        if (heat && !epdm->blocked) {
            merge_epdm_heat(*heat, *epdm);
        } else if (heat) {
            // The liner's analysis is blocked: the same heat again, with the
            // wall's stations (what could fail has passed once).
            auto h = heated ? heat_of(heated->first, case_loads, heated->second, memo)
                            : heat_of(r, case_loads, ends, memo);
            if (h) heat = std::move(*h);
        }
    }

    thread_warnings(r, warnings);
    const double bore_d = r.tube.od - 2 * r.tube.wall - r.liner.clearance - 2 * r.liner.thickness;
    // A reference case's propellant length may be more than the room there is.
    if (case_loads) motor_fit_warnings(*case_loads, bore_d, std::fmin(grain_length, room), warnings);
    if (r.forward.well && r.forward.well->port && *r.forward.well->port > 0) {
        warnings.push_back(fmt::format(
            "Forward closure: the ejection port (Ø{}) opens the smoke/delay well to the outside. The delay insert "
            "and its O-ring must seal the well, or chamber gas blows out through the port.",
            inch_length_text(*r.forward.well->port, 3)));
    }
    if (r.reference && !r.reference->rated) {
        warnings.push_back(fmt::format(
            "Not rated: {} never published this case's wall or snap-ring groove, so the rating below rests on "
            "stand-in geometry. Use this case for its propellant space ({} OD × {} long), not its pressure.",
            r.reference->maker, inches_mm_text(r.reference->grain_od),
            inches_mm_text(r.reference->propellant_length)));
    }

    // The checks at the MEOP with the temperatures the parts reach.
    TempsWithBasis temps = part_temperatures(heat ? &*heat : nullptr, r, t_lim);
    const Factors& factors = r.factors;
    auto checks = check_tube(r, fwd, aft, meop, temps.temps, factors.df_ultimate, factors.df_yield);
    if (!checks) return std::unexpected(std::move(checks.error()));
    if (heat) {
        append_heat_rows(*heat, r, t_lim, *checks, warnings);
        append_hot_part_rows(*heat, r, fwd, aft, temps.temps, *checks);
    }

    // The rating: the least capacity with every part at the wall limit.
    auto probe = check_tube(r, fwd, aft, 1e6, all_at(t_lim), factors.df_ultimate, factors.df_yield);
    if (!probe) return std::unexpected(std::move(probe.error()));
    const auto governing = governing_row(*probe);
    if (!governing) return std::unexpected(std::string("Nothing limits the pressure."));
    auto tube_material = resolve_tube_material(r);
    if (!tube_material) return std::unexpected(std::move(tube_material.error()));
    const CheckRow& governing_check = (*probe)[*governing];
    const Rating rating = rating_from_row(r, *tube_material, governing_check, t_lim);
    if (auto w = unverified_rating_warning(rating, governing_check)) warnings.push_back(std::move(*w));

    // The proof test, cold and without design factors.
    const ProofPressure proof = proof_pressure(factors, meop, rating.meop);
    CaseDesign at_proof = r;
    at_proof.factors.proof_factor = 1.0;
    auto proof_rows = check_tube(at_proof, fwd, aft, proof.pressure, all_at(293.15), 1.0, 1.0);
    if (!proof_rows) return std::unexpected(std::move(proof_rows.error()));
    ProofCheck proof_test =
        rated_zero(rating) ? unprovable_proof(proof, rating, meop, warnings)
                           : proof_check(proof, std::move(*proof_rows), covers_heat_row(r, *tube_material, t_lim), meop,
                                         choice.meop_source, warnings);

    if (auto w = meop_above_rating_warning(meop, rating.meop)) warnings.push_back(std::move(*w));
    if (heat) append_wall_warnings(*heat, r, *tube_material, t_lim, warnings);
    graphite_warnings(r, *checks, warnings);
    if (auto note = bore_tolerance_note(r, *checks)) warnings.push_back(std::move(*note));
    if (epdm) add_epdm_rows(*epdm, *r.liner.epdm, rating.meop, *checks, warnings);

    const bool ok = std::ranges::all_of(*checks, [](const CheckRow& c) { return c.pass || c.advisory; }) &&
                    1.000000001 * rating.meop >= meop;

    const FailureInputs failure_inputs{all_at(t_lim),       heat ? std::optional(temps.temps) : std::nullopt,
                                       choice.meop_source,  rating.governing_id,
                                       temps.basis,         meop,
                                       proof.pressure,      rating.meop,
                                       factors.df_ultimate, factors.df_yield};
    auto failure = failure_table(r, fwd, aft, failure_inputs);
    if (!failure) return std::unexpected(std::move(failure.error()));

    const ThrustPerPressure thrust = thrust_per_pressure(r);

    CaseAnalysis a;
    a.design = std::move(r);
    a.forward = std::move(ends.forward);
    a.aft = std::move(ends.aft);
    a.bore_d = bore_d;
    a.grain_length = grain_length;
    a.meop = meop;
    a.meop_source = std::move(choice.meop_source);
    a.meops = std::move(choice.meops);
    a.temps = std::move(temps.temps);
    a.temps_basis = std::move(temps.basis);
    a.checks = std::move(*checks);
    a.ok = ok;
    a.rating = rating;
    a.proof = std::move(proof_test);
    a.heat = std::move(heat);
    a.screw_options = std::move(screw_options);
    a.warnings = std::move(warnings);
    a.failure = std::move(*failure);
    a.growth = tube_growth(a.design, meop, proof.pressure);
    a.thrust = thrust.value * meop;
    a.thrust_basis = thrust.basis;
    a.epdm = std::move(epdm);
    finish_part_masses(a);
    return a;
}

// ---------------------------------------------------------------- quick rating

std::expected<QuickRating, std::string> quick_rating(const CaseDesign& design, double pressure) {
    CaseDesign r = design;
    apply_wound_wall(r);
    if (auto valid = validate_design(r); !valid) return std::unexpected(std::move(valid.error()));
    const double t = wall_temp_limit(r);

    // The rating reads only the sized design: the patterns of an end left as
    // it is are not listed.
    auto sized = size_retention(r, pressure, t, PatternList::automatic_ends);
    if (!sized) return std::unexpected(std::move(sized.error()));
    r = std::move(sized->design);
    auto ends = plate_and_lay_out(r, pressure, t);
    if (!ends) return std::unexpected(std::move(ends.error()));

    // Both runs only decide: numbers and verdicts, no texts.
    const Factors& f = r.factors;
    const auto materials = check_materials(r);
    if (!materials) return std::unexpected(materials.error());
    const CheckContext context = check_context(r, *materials, all_at(t), f.df_ultimate, f.df_yield, RowTexts::none);
    const std::vector<CheckRow> probe = check_table(context, ends->forward, ends->aft, 1e6);
    const auto limit = governing_row(probe);
    if (!limit) return std::unexpected(std::string("Nothing limits the pressure."));
    std::vector<CheckRow> rows = check_table(context, ends->forward, ends->aft, pressure);

    const CheckRow& row = probe[*limit];
    QuickRating q;
    q.free_length = r.tube.length - (ends->forward.layout.face + ends->forward.layout.length) -
                    (ends->aft.layout.face + ends->aft.layout.length);
    q.design = std::move(r);
    q.forward = std::move(ends->forward);
    q.aft = std::move(ends->aft);
    q.limit = fmt::format("{}: {}", row.part, row.name);
    q.limit_id = row.id;
    q.rows = std::move(rows);
    q.rating = row.capacity.value_or(0);
    return q;
}

}  // namespace vessora
