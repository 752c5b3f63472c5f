// The liner's findings, and the inputs table, the placeholder list and the
// build checklist that complete its result.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// Joins several lambdas into one callable by inheriting from them and pulling each call operator
// into a single overload set. std::visit then picks the lambda by the type the variant holds, and
// a variant type that no lambda accepts stops the build instead of being passed over at run time.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

bool unverified(const BondConfidence& c) { return std::holds_alternative<bond_confidence::Unverified>(c); }

bool is_placeholder(const Provenance& p) { return std::holds_alternative<provenance::Placeholder>(p); }

// The aft zones fail where the head-end zones only warn.
FindingSeverity zone_severity(EpdmZone zone) {
    // Names the two zones that warn and lets the rest fall through to fail, so a zone added to the
    // enum is treated as severe until it is listed here.
    return zone == EpdmZone::forward_closure || zone == EpdmZone::case_wall ? FindingSeverity::warn
                                                                            : FindingSeverity::fail;
}

// The case wall's stations, then the closures'.
std::vector<const EpdmStation*> all_stations(const EpdmResult& r) {
    // Holds pointers into the result's own vectors, not copies. They stay good while stations and
    // closure_stations are not resized; the callers here append to findings, which leaves both
    // vectors alone. The order matters too, since F1 reports the first station it meets.
    std::vector<const EpdmStation*> out;
    for (const EpdmStation& st : r.stations) out.push_back(&st);
    for (const EpdmStation& st : r.closure_stations) out.push_back(&st);
    return out;
}

// Of the stations in a zone, the one with the greatest key (the later of
// equals); only exposed ones when asked.
template <class Key>
const EpdmStation* greatest_in(const std::vector<const EpdmStation*>& stations, EpdmZone zone, bool exposed_only,
                               Key key) {
    // Stays null when no station in the zone qualifies; the callers test for that and skip the
    // zone.
    const EpdmStation* best = nullptr;
    for (const EpdmStation* st : stations) {
        // Written as a negated comparison so that a NaN exposure also counts as not exposed.
        if (st->zone != zone || (exposed_only && !(st->t_exposure > 0))) continue;
        if (!best || later_wins(key(*st), key(*best))) best = st;
    }
    return best;
}

// The hottest of `start` and the stations' walls, NaN passed over.
double hottest_wall(double start, const std::vector<const EpdmStation*>& stations) {
    // std::fmax returns the other operand when one is NaN, so a bad station can't spoil the
    // result. With no stations the answer is simply `start`, for which the callers pass the
    // ambient temperature.
    for (const EpdmStation* st : stations) start = std::fmax(start, st->peak_wall);
    return start;
}

// The reuse review threshold of the tube material, °C, with its basis.
struct Review {
    // Kept in °C because the finding prints it that way; station_findings converts it to kelvin
    // before comparing it with the wall.
    double threshold_c;
    std::string_view basis;
};
// The first match wins. Any key that begins with 6061 takes the 6061 setting, whatever its temper,
// while 7075 must match in full: 7075-T73 goes on to the catalog limit. With neither a match nor a
// catalog limit the answer is empty and F8 is not raised.
std::optional<Review> review_threshold(std::string_view key, const Material& tube, const Settings& s) {
    if (key.size() >= 4 && key.starts_with("6061")) return Review{s.review_6061_c, "[PLACEHOLDER]"};
    if (key == "7075-T6") return Review{s.review_7075_c, "[PLACEHOLDER]"};
    if (tube.temp_limit_c) return Review{*tube.temp_limit_c, "the catalog's service limit"};
    return std::nullopt;
}

// The propellant's aluminium: the linked propellant's, else the condensed
// fraction of the linked gas, else the typed one.
double aluminium_fraction(const CaseDesign& design, const CaseLoads* loads) {
    // Linked loads don't settle the matter by themselves: when they carry neither a propellant
    // aluminium fraction nor a condensed gas fraction, control drops out of the block to the typed
    // value.
    if (loads) {
        if (loads->propellant && loads->propellant->aluminum_mass_fraction) {
            return *loads->propellant->aluminum_mass_fraction;
        }
        if (loads->gas.condensed_mass_fraction) return *loads->gas.condensed_mass_fraction;
    }
    return design.loads.condensed_fraction;
}

// Findings keep the order in which they are added, and the report prints them in that order. An
// empty zone marks a finding that belongs to no single zone.
void add(EpdmResult& r, std::string_view id, FindingSeverity severity, std::optional<EpdmZone> zone,
         std::string text) {
    r.findings.push_back({std::string(id), severity, zone, std::move(text)});
}

// The findings that need the stations: burn-through, margins, the case's
// strength at temperature, the bond line and the reuse review.
void station_findings(const EpdmContext& c, const CaseDesign& design, EpdmResult& r, double limit) {
    // Needs a finished analysis, so the entry point calls this only when the result is not
    // blocked. Besides adding findings it sets r.review_k.
    const EpdmLiner& liner = c.liner;
    const double tol = liner.tolerance.value;
    const std::vector<const EpdmStation*> all = all_stations(r);

    for (const EpdmStation* st : all) {
        // A station that never sees the gas can't burn through, hence the exposure test next to
        // the one for no virgin material left.
        if (st->t_exposure > 0 && st->virgin_remaining <= 0) {
            // The affected depth and the virgin remainder together make up the installed
            // thickness, which is how the text gets its second figure. The break that follows
            // keeps F1 to one finding, for the first such station with the case wall ahead of the
            // closures, however many others have burnt through.
            add(r, "F1", FindingSeverity::fail, st->zone,
                fmt::format("Burn-through at {} ({}): {} affected against {} installed.", inch_length_text(st->x, 2),
                            epdm_zone_label(st->zone), length_text(st->affected_depth),
                            length_text(st->affected_depth + st->virgin_remaining)));
            break;
        }
    }

    for (const EpdmZone zone : zones) {
        // One station speaks for the zone, the exposed one that needs the thickest sheet, so a
        // zone gets at most one F2.
        const EpdmStation* st = greatest_in(all, zone, true, [](const EpdmStation& s) { return s.c1_nominal; });
        if (!st) continue;
        // Adds the tolerance back to get a nominal thickness, since C1 is a nominal figure as
        // well. With 1.5 mm affected, 1.25 mm virgin and 0.25 mm tolerance the sheet is 3.0 mm; at
        // a safety factor of 2, C1 needs 0.25 + 2 × 1.5 = 3.25 mm, and F2 is raised.
        const double sheet = st->affected_depth + st->virgin_remaining + tol;
        // The small slack, a nanometre on lengths in metres, keeps rounding from failing a sheet
        // that meets the requirement exactly.
        if (st->c1_nominal - 1e-9 > sheet) {
            add(r, "F2", zone_severity(zone), zone,
                fmt::format("{}: ablation margin short: C1 needs {} nominal (tolerance + SF × {}), the sheet is {}.",
                            epdm_zone_label(zone), length_text(st->c1_nominal), length_text(st->affected_depth),
                            length_text(sheet)));
        }
    }

    // An unblocked run gets one F3 whichever way this goes: fail for a negative margin, info for a
    // margin that holds, warn when there is no structural result to judge.
    if (r.structural) {
        // Margin, time and distance from the head end, in that order. The margin is a fraction:
        // -0.12 prints as -12%. A margin of zero, or below it by no more than rounding, counts as
        // holding.
        const auto& [m, t, x] = *r.structural;
        if (m < -1e-9) {
            add(r, "F3", FindingSeverity::fail, std::nullopt,
                fmt::format("The case is weakened by heat under pressure: margin {}% at {} s, {} from the head end.",
                            fixed(m * 100, 0), fixed(t, 2), inch_length_text(x, 2)));
        } else {
            add(r, "F3", FindingSeverity::info, std::nullopt,
                fmt::format("Case strength at temperature under pressure: least margin {}% at {} s, {} from the "
                            "head end.",
                            fixed(m * 100, 0), fixed(t, 2), inch_length_text(x, 2)));
        }
    } else {
        // Without a margin the finding gives the analysis's own note on the matter and the hottest
        // wall over the case and the closures, never lower than ambient.
        add(r, "F3", FindingSeverity::warn, std::nullopt,
            fmt::format("{} Peak case wall {}.", r.structural_note,
                        celsius_text(hottest_wall(design.loads.ambient_t, all))));
    }

    for (const EpdmZone zone : zones) {
        // Unlike F2, this search takes in stations that are never exposed to the gas, so a hot
        // bond under a covered stretch is still reported.
        const EpdmStation* st = greatest_in(all, zone, false, [](const EpdmStation& s) { return s.peak_bond; });
        // The negated comparison also skips a NaN bond temperature, and the slack keeps a bond
        // that sits right at the limit from being reported.
        if (!st || !(st->peak_bond > limit + 1e-9)) continue;
        add(r, "F4", zone_severity(zone), zone,
            fmt::format("{}: the case-side bondline reaches {} against its {} limit: debond and a gas path behind the "
                        "liner.",
                        epdm_zone_label(zone), celsius_text(st->peak_bond), celsius_text(limit)));
    }

    // The threshold depends on the material key in the design and on the catalog entry for the
    // tube, with the two alloy settings ahead of the catalog.
    const auto review = review_threshold(design.tube.material, c.tube_material, liner.settings);
    if (!review) {
        // Cleared explicitly, so the result can't carry a threshold left from before when the
        // material has none.
        r.review_k = std::nullopt;
        return;
    }
    // Stored in kelvin to compare with the station temperatures: a 150 °C threshold becomes 423.15
    // K. It is stored even when the wall stays below it and no F8 follows.
    r.review_k = review->threshold_c + kelvin_offset;
    // Takes the case-wall stations alone. The threshold belongs to the tube's material, so the
    // closures, which F3's fallback text does include, have no part in it.
    std::vector<const EpdmStation*> wall;
    for (const EpdmStation& st : r.stations) wall.push_back(&st);
    const double peak = hottest_wall(design.loads.ambient_t, wall);
    if (peak > *r.review_k) {
        add(r, "F8", FindingSeverity::warn, std::nullopt,
            fmt::format("The case wall peaks at {} (above the {} review threshold for {}, {}): inspect before reuse.",
                        celsius_text(peak), celsius_value_text(review->threshold_c), design.tube.material, review->basis));
    }
}

// The findings about records and process that hold whatever the stations say.
void record_findings(const EpdmContext& c, const CaseDesign& design, EpdmResult& r, const Sourced& bond_limit) {
    // Runs for blocked results as well, so nothing here may count on stations being present.
    const EpdmLiner& liner = c.liner;
    const Terminations& ends = liner.terminations;
    // Shares the F4 id with the station finding but speaks of the record, not of a temperature
    // reached. Both can appear in one result.
    if (is_placeholder(bond_limit.provenance)) {
        add(r, "F4", FindingSeverity::warn, std::nullopt,
            "The case-side bondline limit is not entered: " + celsius_value_text(60) +
                " is used [PLACEHOLDER]. Enter the adhesive's Tg or maximum service temperature from its datasheet.");
    }
    // A recorded overlap takes precedence over the one from the analysis, even when it is zero: a
    // recorded 0 against an analysed 20 mm still counts as no overlap. A sealing fillet settles
    // the matter without any overlap.
    if (ends.aft_overlap.value_or(c.aft_overlap) <= 0 && !ends.aft_fillet) {
        add(r, "F5", FindingSeverity::fail, EpdmZone::aft_closure_nozzle_entry,
            "The EPDM ends at the aft closure with no recorded overlap and no sealing fillet: a gas path at the "
            "termination.");
    }
    // The same test as at the aft end, with the milder severity that zone_severity also gives the
    // forward closure.
    if (ends.fwd_overlap.value_or(c.forward_overlap) <= 0 && !ends.fwd_fillet) {
        add(r, "F5", FindingSeverity::warn, EpdmZone::forward_closure,
            "The EPDM ends at the forward closure with no recorded overlap and no sealing fillet.");
    }
    debond_rows(design, liner, c.loads, c.propellant_length, c.meop, r);

    if (const auto* sheet = std::get_if<epdm_form::PreCuredSheet>(&liner.form)) {
        // Looked up by the numeric value of SeamJoint, so the order here has to follow the enum's.
        // A new kind of joint needs a new entry, or the lookup reads past the end.
        static constexpr std::array<std::string_view, 4> seams = {"", "scarf joint", "lap joint", "butt joint"};
        if (sheet->seam != SeamJoint::none) {
            add(r, "F7", FindingSeverity::warn, EpdmZone::aft_case_wall,
                fmt::format("The sheet's {} runs the length of the case, through the aft zones. Prefer a seamless "
                            "sheet; a scarf joint is next best{}.",
                            seams[static_cast<std::size_t>(sheet->seam)],
                            sheet->seam == SeamJoint::butt_joint ? "; a butt joint is the weakest" : ""));
        }
    } else if (!std::get<epdm_form::VulcanizedInPlace>(liner.form).cure) {
        // Reached only for a liner vulcanised in place. The std::get in the condition throws for
        // any other form, so a third form would need its own branch ahead of it.
        add(r, "F7", FindingSeverity::warn, std::nullopt,
            "Vulcanised in place with no cure record: under-cure caused a Titan III aft-closure burn-through (S10). "
            "Record the cure temperature, time and pressure.");
    }
    const PropellantBond& pb = liner.propellant_bond;
    // One warning covers the three controls together; a single gap is enough to raise it, and the
    // text doesn't say which one is absent.
    if (!(pb.process.insulation_dried && pb.process.fillers_dried && pb.process.casting_rh_pct)) {
        add(r, "F7", FindingSeverity::warn, std::nullopt,
            "Moisture controls not recorded (insulation dried, fillers dried, casting humidity): moisture reacts with "
            "isocyanate, making CO₂ voids and a weak bond (S18).");
    }
    // Pairs the address of each confidence with the name to print, so one body serves both bonds.
    // Two unverified bonds give two findings.
    for (const auto& [confidence, name] : {std::pair{&liner.case_bond.confidence, "case ↔ EPDM"},
                                           std::pair{&pb.confidence, "EPDM ↔ propellant"}}) {
        if (!unverified(*confidence)) continue;
        add(r, "F7", FindingSeverity::warn, std::nullopt,
            fmt::format("The {} bond is unverified: bond failure is a large share of motor failures (S13). Use a "
                        "documented method and test coupons (§5.4).",
                        name));
    }

    // The binder is free text, so it is lowered and searched for fragments. "HTPB/IPDI" passes,
    // since it names both the polymer and an isocyanate; plain "HTPB" and "PBAN/epoxy" both draw
    // the warning.
    const std::string binder = lower_ascii(pb.binder);
    const bool isocyanate = std::ranges::any_of(std::array<std::string_view, 4>{"isocyanate", "ipdi", "mdi", "tdi"},
                                                [&](std::string_view w) { return binder.contains(w); });
    if (!binder.contains("htpb") || !isocyanate) {
        add(r, "INPUT", FindingSeverity::warn, std::nullopt,
            fmt::format("The propellant binder is {}: the bond guidance (barrier liner, IPDI penetration) assumes an "
                        "isocyanate-cured HTPB and may not apply.",
                        pb.binder));
    }
    const EpdmMaterial& m = liner.material;
    // The line is drawn at a mass fraction of 5%: a propellant with 18% aluminium adds nothing
    // here. Measured materials are left out because the remark is about the literature rate, which
    // they don't rest on.
    if (aluminium_fraction(design, c.loads) < 0.05 && m.preset != EpdmPreset::measured) {
        add(r, "INPUT", FindingSeverity::info, std::nullopt,
            "The propellant looks unaluminised. The literature rate (S4) was fired with aluminised PBAN; it is not "
            "reduced for unaluminised propellant without measured data.");
    }
    // Follows the flag alone. It tells the reader that C4 was left out, so that its absence from
    // the findings isn't read as a pass.
    if (liner.covers_propellant) {
        add(r, "C4", FindingSeverity::warn, std::nullopt,
            "EPDM covers a propellant surface: Vessora does not model it, so C4 (propellant interface ≤ " +
                celsius_value_text(93) + " while propellant remains, S14) is not evaluated. Check it by test.");
    }
    if (m.kevlar_filled) {
        add(r, "INPUT", FindingSeverity::info, std::nullopt,
            "Kevlar-filled EPDM builds high static charge (B11, S7): ground the case and tooling while casting.");
    }
    if (m.preset == EpdmPreset::commercial_unknown && m.stand_in && std::holds_alternative<rate_model::None>(m.rate)) {
        add(r, "INPUT", FindingSeverity::warn, std::nullopt,
            fmt::format("Stand-in rate: {} × the Kevlar-EPDM rate [PLACEHOLDER]. No solid-motor data exists for this "
                        "sheet; test it on Quellbank.",
                        plain(liner.settings.stand_in_factor)));
    }
    // Three tests are the least for the mean-plus-sigma rate, so fits that have them pass in
    // silence. With one or two the text gives the highest measured rate as the design rate, and
    // each such fit gets its own warning.
    for (const RateFit& fit : r.fits) {
        if (fit.tests.size() >= 3) continue;
        add(r, "INPUT", FindingSeverity::warn, fit.zone,
            fmt::format("{}: {} test{} measured; the design rate is the highest measured, {} (mean + {}σ needs 3 "
                        "tests).",
                        epdm_zone_label(fit.zone), fit.tests.size(), fit.tests.size() == 1 ? "" : "s",
                        rate_text(fit.design), plain(liner.settings.design_sigma)));
    }
    // Reports the clearance but leaves the design untouched.
    if (design.liner.clearance > 0) {
        add(r, "INPUT", FindingSeverity::info, std::nullopt,
            "EPDM is case-bonded: the liner's slip clearance is ignored (taken as 0).");
    }
}

// Builds the rows in the order in which the report prints them. It reads the end-of-burn and
// exposure texts and the zone multipliers from the result, so those must be filled in before the
// call.
std::vector<EpdmInput> inputs_table(const CaseDesign& design, const EpdmLiner& liner, const EpdmResult& r,
                                    const Sourced& bond_limit) {
    const EpdmMaterial& m = liner.material;
    // Two kinds of row: those from the case design carry a fixed badge, the others take badge and
    // source from the value's own provenance.
    std::vector<EpdmInput> rows = {
        design_input_row("Compound", m.name),
        design_input_row("Nominal thickness", length_text(design.liner.thickness)),
        sourced_input_row("Thickness tolerance", length_text(liner.tolerance.value), liner.tolerance.provenance),
        sourced_input_row("Conductivity k", material_text(m.k.value, MarkKind::conductivity, 2), m.k.provenance),
        sourced_input_row("Density ρ", material_text(m.density.value, MarkKind::density, 0), m.density.provenance),
        sourced_input_row("Specific heat cp", material_text(m.cp.value, MarkKind::specific_heat, 0), m.cp.provenance),
        sourced_input_row("Pyrolysis front temperature", celsius_value_text(m.t_pyro_c.value), m.t_pyro_c.provenance),
        sourced_input_row("Case-side bondline limit", celsius_text(bond_limit.value), bond_limit.provenance),
        sourced_input_row("Burn-rate exponent n", fixed(liner.burn_rate_n.value, 2), liner.burn_rate_n.provenance),
        sourced_input_row("Peak Kn", fixed(liner.kn.value, 0), liner.kn.provenance),
        design_input_row("End of burn", r.t_end_basis),
        design_input_row("Exposure", r.exposure_basis),
    };
    // The number of rows depends on the rate model: none without a rate, one for a constant, one
    // per zone for zoned rates and two for the power law, whose exponent has a provenance of its
    // own.
    std::visit(overloaded{
                   [](const rate_model::None&) {},
                   [&](const rate_model::Constant& c) {
                       rows.push_back(sourced_input_row("Affected rate", rate_text(c.rate.value), c.rate.provenance));
                   },
                   [&](const rate_model::ByZone& z) {
                       for (const ZoneRate& zr : z.rates) {
                           rows.push_back(sourced_input_row(
                               fmt::format("Affected rate, {}", epdm_zone_label(zr.zone)), rate_text(zr.rate.value),
                               zr.rate.provenance));
                       }
                   },
                   [&](const rate_model::MassFluxPowerLaw& law) {
                       rows.push_back(sourced_input_row(
                           "Reference affected rate",
                           fmt::format("{} at {}", rate_text(law.ref_rate), material_text(law.ref_flux, MarkKind::mass_flux, 0)),
                           law.provenance));
                       rows.push_back(sourced_input_row("Mass-flux exponent m", fixed(law.exponent.value, 2),
                                                        law.exponent.provenance));
                   },
               },
               m.rate);
    // One provenance serves all the multiplier rows, so a multiplier changed in the settings is
    // still shown as a placeholder here.
    const Provenance severity{provenance::Placeholder{"aft-end severity until measured at this scale (B5)"}};
    for (const EpdmZoneResult& z : r.zones) {
        // A multiplier of 1 leaves the rate as it is and needs no row. The comparison is exact, so
        // 1.04 still gets one although it prints as 1.0.
        if (z.multiplier == 1) continue;
        rows.push_back(sourced_input_row(fmt::format("Zone multiplier, {}", epdm_zone_label(z.zone)),
                                         fixed(z.multiplier, 1), severity));
    }
    return rows;
}

// Lists what still rests on a default, in three groups: values whose provenance says so, the rate
// and binder assumed for want of data, and settings that still equal their standard value.
std::vector<std::string> placeholder_lines(const EpdmLiner& liner, const EpdmResult& r, const Sourced& bond_limit) {
    const EpdmMaterial& m = liner.material;
    std::vector<std::string> out;
    note_placeholder(out, "Conductivity k", m.k);
    note_placeholder(out, "Density ρ", m.density);
    note_placeholder(out, "Specific heat cp", m.cp);
    note_placeholder(out, "Pyrolysis front temperature", m.t_pyro_c);
    note_placeholder(out, "Thickness tolerance", liner.tolerance);
    note_placeholder(out, "Case-side bondline limit", bond_limit);
    note_placeholder(out, "Burn-rate exponent n", liner.burn_rate_n);
    note_placeholder(out, "Peak Kn", liner.kn);
    if (const auto* c = std::get_if<rate_model::Constant>(&m.rate)) {
        note_placeholder(out, "Affected rate", c->rate);
    } else if (!r.blocked && std::holds_alternative<rate_model::None>(m.rate) && m.stand_in) {
        out.push_back(fmt::format("Affected rate: [PLACEHOLDER] stand-in, {} × the Kevlar-EPDM rate",
                                  plain(liner.settings.stand_in_factor)));
    }
    const PropellantBond& pb = liner.propellant_bond;
    if (pb.binder_assumed) {
        out.push_back(fmt::format("Propellant binder: [PLACEHOLDER] assumed {} (Calorin not linked)", pb.binder));
    }

    const Settings& s = liner.settings;
    // Both numbers are in the unit printed after them, not in SI, so they can be compared
    // directly.
    struct Line {
        std::string_view label;
        double shown;
        double standard;
        std::string_view unit;
    };
    // The value as it reads, a length or a temperature marked as one.
    const auto placeholder_value = [](double shown, std::string_view unit) {
        std::string text = plain(shown) + std::string(unit);
        const std::size_t point = text.find('.');
        // Counts the digits between the point and the space before the unit, so a converted value
        // keeps the same precision: in "2.5 mm" the point is at 1 and the space at 3, giving 3 - 1
        // - 1 = 1 decimal. The count is used only for mm and °C, whose unit strings open with that
        // space.
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.find(' ') - point - 1);
        // The mark carries the value in SI, hence millimetres back to metres here and Celsius to
        // kelvin on the next line. The unit is matched with its leading space, so the table's
        // strings must keep it.
        if (unit == " mm") return marked(text, shown / 1000, MarkKind::length, UnitSystem::si, decimals);
        if (unit == " °C") return marked(text, shown + 273.15, MarkKind::temperature, UnitSystem::si, decimals);
        return text;
    };
    // The third column must match the default held in Settings. If the two part, an untouched
    // setting no longer equals its standard value and drops off the list without notice.
    const Line lines[] = {
        {"Station spacing", s.station_spacing * 1000, 5, " mm"},
        {"End of burn threshold", s.tail_off_frac * 100, 5, "% of peak"},
        {"Aft case-wall zone", s.aft_zone_ids, 2, " × case ID forward of the grain's aft face"},
        {"Aft case-wall multiplier", s.mult_aft_wall, 1.5, ""},
        {"Aft closure / nozzle entry multiplier", s.mult_aft_closure, 2, ""},
        {"Heat soak with the front held", s.soak_s, 10, " s"},
        {"Mass-flux exponent", s.power_law_m, 0.8, ""},
        {"SF on ablation, measured", s.sf_measured, 1.5, ""},
        {"SF on ablation, literature", s.sf_literature, 2, ""},
        {"SF on ablation, placeholder or typed-in rate", s.sf_placeholder, 2.5, ""},
        {"Review threshold, 6061-T6", s.review_6061_c, 150, " °C"},
        {"Review threshold, 7075-T6", s.review_7075_c, 120, " °C"},
        {"Measured design rate", s.design_sigma, 2, " σ over the mean"},
    };
    for (const Line& l : lines) {
        // Equality is the sole sign that a setting is still the default, so someone who enters the
        // same figure on purpose still sees it listed. The tolerance absorbs the rounding left by
        // the scaling to mm and percent.
        if (std::fabs(l.shown - l.standard) < 1e-12) {
            out.push_back(fmt::format("{}: [PLACEHOLDER] {}", l.label, placeholder_value(l.shown, l.unit)));
        }
    }
    // Compared as a whole list: the same three fractions in the same order. Adding, dropping or
    // reordering one removes the line.
    if (s.debond_fractions == std::vector<double>{0.01, 0.05, 0.1}) {
        out.push_back("Debond fractions for F6: [PLACEHOLDER] 1, 5 and 10%");
    }
    return out;
}

// " with {product}", or nothing for an unnamed product.
std::string with_product(const std::string& product) { return product.empty() ? "" : " with " + product; }
// " ({text})", or nothing.
std::string bracketed(const std::string& text) { return text.empty() ? "" : " (" + text + ")"; }

std::string case_prep_step(const CaseSurfacePrep& prep, std::string_view tube_material) {
    namespace c = case_surface_prep;
    // The lambdas spell out their return type because std::visit needs the same one from all of
    // them, and a bare literal would otherwise give a char pointer beside the std::string that
    // fmt::format returns.
    return std::visit(
        overloaded{
            [](const c::SolventDegrease&) -> std::string {
                return "Solvent-degrease the case bore (always first).";
            },
            [](const c::AbrasiveBlast&) -> std::string {
                return "Abrasive-blast the bore (metal cases only; never into composite fibres).";
            },
            [](const c::Scuff&) -> std::string { return "Scuff the bore."; },
            [](const c::ChemicalEtchAluminum&) -> std::string {
                return "Chemically etch the aluminium bore. Confirm the product and grade: Chemlok is a Lord/Parker "
                       "rubber-to-metal bonding-agent line (S15).";
            },
            [](const c::ConversionCoat&) -> std::string { return "Conversion-coat the aluminium bore."; },
            [&](const c::Primer& p) -> std::string {
                // Judged from the start of the key: 6061-T6 and 7075-T6 count as aluminium and get
                // no rust remark, while a key such as 4130 does.
                const bool aluminium =
                    tube_material.size() >= 2 && (tube_material.starts_with("60") || tube_material.starts_with("70"));
                return fmt::format("Prime the bore{}; record product and lot{}.", with_product(p.product),
                                   aluminium ? "" : " (steel: prime promptly against flash rust)");
            },
            [](const c::PeelPly&) -> std::string {
                return "Strip the peel ply from the composite bore just before bonding.";
            },
        },
        prep);
}

std::string adhesive_text(const AdhesiveFamily& family) {
    namespace a = adhesive_family;
    // The named families bring their own article, but Other is inserted just as it was entered, so
    // its name has to read well after "Bond the pre-cured sheet with".
    return std::visit(overloaded{
                          [](const a::FlexibleEpoxy&) -> std::string { return "a flexible epoxy"; },
                          [](const a::Epoxy&) -> std::string { return "an epoxy"; },
                          [](const a::Polyurethane&) -> std::string { return "a polyurethane"; },
                          [](const a::Other& o) -> std::string { return o.name; },
                      },
                      family);
}

std::string termination_text(bool fillet, std::optional<double> overlap, double analysis_overlap) {
    // A fillet is named in preference to any overlap. Otherwise the recorded overlap is shown, or
    // the analysed one when none is recorded, the same precedence as in F5.
    return fillet ? std::string("sealing fillet") : "overlap " + length_text(overlap.value_or(analysis_overlap));
}

// Steps go out in the order of the work. The report starts a heading whenever the stage changes,
// so steps of one stage must stay next to each other or their heading is printed twice.
std::vector<ChecklistItem> build_checklist(const EpdmContext& c, const CaseDesign& design) {
    const EpdmLiner& liner = c.liner;
    std::vector<ChecklistItem> out;
    const auto step = [&](std::string_view stage, std::string text) {
        out.push_back({std::string(stage), std::move(text)});
    };

    // Follows the order in which the preparations were entered; nothing is sorted here.
    for (const CaseSurfacePrep& prep : liner.case_bond.surface_prep) {
        step("Case prep", case_prep_step(prep, design.tube.material));
    }
    if (const auto* v = std::get_if<case_bond_method::VulcanizeInPlace>(&liner.case_bond.method)) {
        step("Case bond", fmt::format("Apply the rubber-to-metal bonding agent{} (primer and cover coat).",
                                      bracketed(v->bonding_agent)));
        step("Case bond",
             "Lay up the uncured calendered EPDM sheet and cure under heat and pressure. Record the cure temperature, "
             "time and pressure (under-cure: Titan III burn-through, S10).");
    } else {
        // Throws if the method is neither of the two known ones, so a third method needs a branch
        // before this one.
        const auto& a = std::get<case_bond_method::AdhesiveBonded>(liner.case_bond.method);
        for (const EpdmSurfacePrep& prep : a.epdm_side_prep) step("EPDM prep (case side)", epdm_prep_step(prep));
        // Added even when no treatment is recorded for the EPDM's case side.
        step("EPDM prep (case side)",
             "Bond promptly after treating the EPDM: surface activation fades. Record the time from treatment to "
             "bonding.");
        step("Case bond", fmt::format("Bond the pre-cured sheet with {}{}; bond the full area, no voids.",
                                      adhesive_text(a.family), bracketed(a.product)));
    }
    // The pointer is tested before its seam is read: a liner vulcanised in place gives null and
    // skips the step, as does a seamless sheet.
    if (const auto* sheet = std::get_if<epdm_form::PreCuredSheet>(&liner.form); sheet && sheet->seam != SeamJoint::none) {
        step("Case bond", "Keep any seam out of the aft case wall and the aft closure; a scarf joint is preferred.");
    }
    step("Inspect", "Tap-test or inspect the bonded EPDM for voids: voids become hot spots and gas paths.");

    const PropellantBond& pb = liner.propellant_bond;
    for (const EpdmSurfacePrep& prep : pb.epdm_side_prep) step("EPDM prep (propellant side)", epdm_prep_step(prep));
    // Two ways to bond the propellant: an isocyanate soaked into the rubber, or a barrier liner
    // that is cast against while still tacky. As with the case bond, a third method would make the
    // std::get below throw.
    if (const auto* iso = std::get_if<propellant_bond_method::IsocyanatePenetration>(&pb.method)) {
        step("Propellant bond",
             fmt::format("Apply {} at {} g/m² and let it soak in {} h, then cast (S13: 1.0 g/ft² ≈ 10.8 g/m² on "
                         "silica-filled EPDM).",
                         iso->isocyanate, fixed(iso->areal_g_per_m2, 1), plain(iso->dwell_h)));
    } else {
        const auto& b = std::get<propellant_bond_method::BarrierLiner>(pb.method);
        // Solids content and, in the next step, the cast window are optional. When absent, their
        // phrase goes with its punctuation, so the sentence still closes properly.
        step("Propellant bond", fmt::format("Apply the barrier liner: {}, {}{}, cured with {} (S13, S15).", b.binder,
                                            b.filler, b.solids_pct ? ", " + fixed(*b.solids_pct, 0) + "% solids" : "",
                                            b.curative));
        step("Propellant bond",
             fmt::format("Cast the propellant while the liner is partly cured and tacky{}; record the cast window.",
                         b.cast_window_h ? " (within " + plain(*b.cast_window_h) + " h)" : ""));
    }
    step("Process", "Dry the insulation and the liner fillers; record casting humidity (S18).");
    step("Process", "Use a primer at the propellant interface (S19: primed interfaces kept 18–55% more bond strength).");
    if (liner.material.kevlar_filled) {
        step("Process", "Kevlar-filled EPDM: ground the case and tooling during casting (static, B11).");
    }
    const Terminations& t = liner.terminations;
    step("Terminations", fmt::format("Aft end: {}.", termination_text(t.aft_fillet, t.aft_overlap, c.aft_overlap)));
    step("Terminations",
         fmt::format("Forward end: {}.", termination_text(t.fwd_fillet, t.fwd_overlap, c.forward_overlap)));
    // The reference strengths are marked with their values in pascals and the unit system they
    // were quoted in, psi for the range and MPa for the single figure.
    step("Verify",
         "Bond coupons: lap shear (ASTM D3164), flatwise tensile (ASTM C297), 90° peel and PLI tensile. Pass: cohesive "
         "failure in the rubber or propellant (S12, S18; reference PLI " +
             marked_range("176–247 psi", 176 * units::psi, 247 * units::psi, MarkKind::pressure, UnitSystem::imperial,
                          0) +
             ", ≥ " + marked("0.55 MPa", 0.55e6, MarkKind::pressure, UnitSystem::si, 2) + " interfacial, S19).");
    step("After firing", "Measure the liner at stations about " + mm_length_text(0.025, 0) +
                             " apart before firing, and after removing the char; enter them in Vessora to replace the "
                             "placeholder rates (§8).");
    return out;
}

}  // namespace

// Completes the result after the analysis. A blocked result skips the station findings but still
// gets the record findings, both tables and the checklist. Findings are appended to those already
// there, while inputs, placeholders and checklist are replaced, so a second call on the same
// result would repeat findings.
void epdm_findings_and_checklist(const EpdmContext& context, const CaseDesign& design, EpdmResult& result,
                                 const Sourced& bond_limit) {
    if (!result.blocked) station_findings(context, design, result, bond_limit.value);
    record_findings(context, design, result, bond_limit);
    // Comes after record_findings, which makes the debond_rows call on this same result.
    apply_debond_limit(result, context.liner.propellant_bond.confidence, std::nullopt);
    result.inputs = inputs_table(design, context.liner, result, bond_limit);
    result.placeholders = placeholder_lines(context.liner, result, bond_limit);
    result.checklist = build_checklist(context, design);
}

EpdmInput design_input_row(std::string_view label, std::string value) {
    return {std::string(label), std::move(value), "Design", "the case design"};
}

EpdmInput sourced_input_row(std::string_view label, std::string value, const Provenance& provenance) {
    // Indexed by the position of the alternative held in the Provenance variant, so the order must
    // follow its declaration. An alternative added there needs a badge here too, or the lookup
    // runs past the end.
    static constexpr std::array<std::string_view, 5> badges = {"Literature", "Measured", "User entered", "Linked",
                                                               "PLACEHOLDER"};
    return {std::string(label), std::move(value), std::string(badges[provenance.index()]),
            provenance_text(provenance)};
}

void note_placeholder(std::vector<std::string>& placeholders, std::string_view label, const Sourced& value) {
    // Values with any other provenance leave no line, so callers can pass each input without
    // testing it first.
    if (is_placeholder(value.provenance)) {
        placeholders.push_back(fmt::format("{}: {}", label, provenance_text(value.provenance)));
    }
}

std::string epdm_prep_step(const EpdmSurfacePrep& prep) {
    namespace e = epdm_surface_prep;
    // Shared by the checklist's two EPDM preparation stages, case side and propellant side; the
    // caller supplies the stage name, so the wording here names neither side.
    return std::visit(
        overloaded{
            [](const e::SolventWipe&) -> std::string { return "Solvent-wipe the EPDM."; },
            [](const e::Abrade&) -> std::string {
                return "Abrade the EPDM (more interface failures than plasma in S12).";
            },
            [](const e::Plasma& p) -> std::string {
                return fmt::format("Plasma-treat the EPDM ({} W, {} sccm, {} min; S12's settings are specific to its "
                                   "equipment).",
                                   fixed(p.power_w, 0), fixed(p.flow_sccm, 0), fixed(p.minutes, 0));
            },
            [](const e::Primer& p) -> std::string { return fmt::format("Prime the EPDM{}.", with_product(p.product)); },
        },
        prep);
}

}  // namespace vessora
