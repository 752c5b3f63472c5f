// The liner's rows of the check table, its debond sensitivity and the
// debond verdict once the case's rating is known.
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
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// Turns a finished liner analysis into rows of the check table, each a figure held against its
// limit with a line of explanation. The debond work runs in two steps that share result.debond:
// debond_rows fills in the raised Kn and pressure for each fraction, then apply_debond_limit
// writes the rating and verdict into those same rows and renews the F6 finding. epdm_checks reads
// both the rows and the findings, so it has to come last. A blocked result cuts the table down to
// one failing row.
constexpr std::string_view part = "Liner";
constexpr std::string_view help = "help-epdm";

// The short tag of a zone in check ids.
std::string_view zone_tag(EpdmZone zone) {
    static constexpr std::array<std::string_view, 4> tags = {"fwd", "wall", "aft_wall", "aft"};
    // The tags stand in the order of the enumerator values, so reordering EpdmZone or adding a
    // zone means changing this array too.
    return tags[zone_index(zone)];
}

// The bond has passed coupon tests: its rows only advise.
bool coupon_verified(const BondConfidence& confidence) {
    const auto* v = std::get_if<bond_confidence::Verified>(&confidence);
    // A Verified bond that lists no coupon tests does not count.
    return v && !v->coupon_test_ids.empty();
}

// Of the stations, the one with the greatest key (the later of equals).
template <class Key>
const EpdmStation* greatest(const std::vector<const EpdmStation*>& stations, Key key) {
    const EpdmStation* best = nullptr;
    for (const EpdmStation* st : stations) {
        // An empty list gives null: the F1 code tests for that, while the F2 and F4 code skips
        // empty zones beforehand.
        if (!best || later_wins(key(*st), key(*best))) best = st;
    }
    return best;
}

}  // namespace

void debond_rows(const CaseDesign& design, const EpdmLiner& liner, const CaseLoads* loads, double grain_length,
                 double meop, EpdmResult& result) {
    const double throat_area = 0.7853981633974483 * design.nozzle.throat_d * design.nozzle.throat_d;
    double kn = liner.kn.value;
    // Kn is burning area over throat area, so the liner's own Kn gives a starting burn area for
    // when no run supplies one.
    double burn_area = throat_area * kn;
    const Run* run = loads ? &governing_run(*loads) : nullptr;
    if (run && !run->pressure.empty()) {
        const std::size_t e = peak_pressure_index(run->pressure);
        // The burn area may have fewer samples than the pressure, and a zero there is no use as a
        // divisor. Area and Kn come from the same sample, that of peak pressure, so the two stay
        // consistent.
        if (e < run->burn_area.size() && run->burn_area[e] > 0) {
            burn_area = run->burn_area[e];
            kn = e < run->kn.size() ? run->kn[e] : burn_area / std::fmax(throat_area, 1e-12);
        }
    }
    result.kn_base = kn;

    double bonded = 0;
    // The run's own bonded area is preferred. Otherwise it is the side of a cylinder inside the
    // liner: tube od 100, wall 2, clearance 1 and liner 3 leave a diameter of 100 − 4 − 1 − 6 =
    // 89.
    if (run && run->bonded_area && *run->bonded_area > 0) {
        bonded = *run->bonded_area;
    } else {
        const Tube& t = design.tube;
        bonded = 3.141592653589793 * (t.od - 2 * t.wall - design.liner.clearance - 2 * design.liner.thickness) *
                 grain_length;
    }
    // Saint-Robert's law at a fixed throat: P ∝ Kn^(1/(1−n)).
    const double n = std::fmin(std::fmax(liner.burn_rate_n.value, 0.0), 0.95);
    // With n held to 0…0.95 the exponent stays between 1 and 20 and the division cannot hit zero.
    const double exponent = 1 / (1 - n);
    result.debond.clear();
    for (const double f : liner.settings.debond_fractions) {
        DebondRow row;
        row.fraction = f;
        row.area = bonded * f;
        // With the throat fixed, Kn grows in step with the area. Burn area 100, Kn 200 and 400
        // bonded at a fraction of 0.1 give area 140 and Kn 280; with n = 0.5 the exponent is 2, so
        // the pressure is 1.96 × MEOP.
        row.kn = (burn_area + bonded * f) * kn / std::fmax(burn_area, 1e-12);
        // Without a burn area there is no ratio to take, so the pressure is infinite and the row
        // fails any finite rating.
        row.pressure = burn_area <= 0 ? INFINITY : meop * std::pow((burn_area + bonded * f) / burn_area, exponent);
        result.debond.push_back(row);
    }
}

void apply_debond_limit(EpdmResult& result, const BondConfidence& confidence, std::optional<double> rating) {
    // A case without a rating has an infinite limit, which a pressure of any size passes.
    const double limit = rating.value_or(INFINITY);
    for (DebondRow& row : result.debond) {
        row.limit = limit;
        // The factor forgives rounding when pressure and rating are equal in principle. A NaN
        // pressure fails the comparison.
        row.pass = 1.000000001 * limit >= row.pressure;
    }
    // Dropping the earlier F6 first lets this run again with a new rating without piling up
    // findings.
    std::erase_if(result.findings, [](const EpdmFinding& f) { return f.id == "F6"; });
    for (const DebondRow& row : result.debond) {
        if (row.pass) continue;
        const bool verified = coupon_verified(confidence);
        result.findings.push_back(
            {"F6", verified ? FindingSeverity::warn : FindingSeverity::fail, std::nullopt,
             fmt::format("A {}% grain–liner debond adds burning surface: Kn {} → {}, pressure {} against the case's "
                         "{} rating.{}",
                         fixed(row.fraction * 100, 0), fixed(result.kn_base, 0), fixed(row.kn, 0),
                         psi_text(row.pressure), psi_text(limit),
                         verified ? " The bond is coupon-verified, so this is a warning."
                                  : " Verify the bond with coupons (§5.4), or add case margin.")});
        // One finding is enough: it describes the first failing fraction in the order of the
        // settings, while the rows keep their own verdicts.
        break;
    }
}

std::string epdm_detail::bond_peak_text(const EpdmStation& st, const EpdmResult& result, const EpdmLiner& liner) {
    std::string when;
    // A peak at burnout itself counts as in the burn, thanks to the small slack; so does a NaN
    // time, because the test is negated.
    if (!(st.t_peak > result.t_end + 1e-12)) {
        when = fmt::format("in the burn: {} at {} s", celsius_text(st.peak_bond), fixed(st.t_peak, 2));
    } else if (std::isinf(st.t_peak)) {
        // An infinite peak time means the temperature is approached and not reached at a moment,
        // so no time is printed.
        when = fmt::format(
            "in the soak-back after burnout, with both faces insulated: {} as the stack settles at its energy-mean "
            "temperature",
            celsius_text(st.peak_bond));
    } else {
        when = fmt::format("in the soak-back after burnout, with both faces insulated: {} at {} s",
                           celsius_text(st.peak_bond), fixed(st.t_peak, 2));
    }
    const auto& limit = liner.case_bond.bondline_limit;
    // An unset limit is marked as a placeholder too; testing it first also keeps the provenance
    // from being read through an empty value.
    const bool limit_placeholder =
        !limit || std::holds_alternative<provenance::Placeholder>(limit->provenance);
    const double soak = liner.settings.soak_s;
    // The mark goes by value: a soak entered by hand that equals the default is marked as well.
    const bool soak_default = std::fabs(soak - default_epdm_settings().soak_s) < 1e-12;
    return fmt::format("peaks {}, against the {} limit{}, the front held {} s{} after burnout", when,
                       celsius_text(result.bond_limit), limit_placeholder ? " [PLACEHOLDER]" : "", plain(soak),
                       soak_default ? " [PLACEHOLDER]" : "");
}

std::vector<CheckRow> epdm_checks(const EpdmResult& result, const EpdmLiner& liner) {
    std::vector<CheckRow> rows;
    if (result.blocked) {
        // Without a rate the other figures mean nothing, so a lone row of 0 against 1 fails and
        // carries the reason.
        rows.push_back(at_least_row("liner.epdm.rate", part, "EPDM affected rate known", Quantity::ratio, 0, 1,
                                    *result.blocked, help));
        return rows;
    }
    const double tol = liner.tolerance.value;

    // These point into the result's own vectors, which stay unchanged while the rows are built.
    std::vector<const EpdmStation*> exposed;
    for (const auto* list : {&result.stations, &result.closure_stations}) {
        for (const EpdmStation& st : *list) {
            if (st.t_exposure > 0) exposed.push_back(&st);
        }
    }

    // F1: the station that comes closest to burning through.
    if (const EpdmStation* st = greatest(exposed, [](const EpdmStation& s) {
            // The share of the installed thickness that is consumed, not the depth, decides. 2.0
            // of 5.0 mm (0.40) ranks above 2.5 of 8.0 mm (0.31). The floor avoids dividing zero by
            // zero.
            return s.affected_depth / std::fmax(s.affected_depth + s.virgin_remaining, 1e-12);
        })) {
        const std::string multiplier =
            st->multiplier == 1 ? std::string("no zone multiplier") : "zone multiplier " + fixed(st->multiplier, 1);
        rows.push_back(at_most_row(
            "liner.epdm.f1", part, "F1 EPDM burn-through", Quantity::length, st->affected_depth,
            st->affected_depth + st->virgin_remaining,
            fmt::format("{} at {}: affected depth {} × {} s exposure ({}) against the installed minimum (nominal − "
                        "tolerance)",
                        epdm_zone_label(st->zone), inch_length_text(st->x, 2), rate_text(st->rate),
                        fixed(st->t_exposure, 2), multiplier),
            help));
    }

    // F2 and F4 of each zone that is exposed; the head-end zones only advise.
    for (const EpdmZone zone : zones) {
        std::vector<const EpdmStation*> in_zone;
        for (const EpdmStation* st : exposed) {
            if (st->zone == zone) in_zone.push_back(st);
        }
        if (in_zone.empty()) continue;
        const bool advisory = zone == EpdmZone::forward_closure || zone == EpdmZone::case_wall;
        const std::string label = lower_ascii(epdm_zone_label(zone));

        // The station needing the most thickness speaks for the zone. Depth plus virgin is the
        // installed minimum, so adding the tolerance restores the nominal: 1.5 + 3.3 + 0.2 = 5.0
        // mm, against 0.2 + 2 × 1.5 = 3.2 mm at a safety factor of 2.
        const EpdmStation* c1 = greatest(in_zone, [](const EpdmStation& s) { return s.c1_nominal; });
        CheckRow f2 = at_least_row(
            fmt::format("liner.epdm.f2.{}", zone_tag(zone)), part, "F2 ablation margin, " + label, Quantity::length,
            c1->affected_depth + c1->virgin_remaining + tol, c1->c1_nominal,
            fmt::format("C1: tolerance {} + SF × affected depth {}", length_text(tol), length_text(c1->affected_depth)),
            help);
        f2.advisory = advisory;
        rows.push_back(std::move(f2));

        // The hottest bond line is sought separately, since it need not lie where the most
        // thickness is required.
        const EpdmStation* hot = greatest(in_zone, [](const EpdmStation& s) { return s.peak_bond; });
        CheckRow f4 = at_most_row(
            fmt::format("liner.epdm.f4.{}", zone_tag(zone)), part, "F4 case-side bondline, " + label,
            Quantity::temperature, hot->peak_bond, result.bond_limit,
            fmt::format("Peak at {}, 1-D conduction behind the pyrolysis front, {} s soak then adiabatic. The bond "
                        "line {}.",
                        inch_length_text(hot->x, 2), plain(liner.settings.soak_s), bond_peak_text(*hot, result, liner)),
            help);
        f4.advisory = advisory;
        rows.push_back(std::move(f4));
    }

    if (result.structural) {
        const auto& [m, t, x] = *result.structural;
        // The stored figure is a margin, so one is added to show a ratio: a margin of 0.25 reads
        // 1.25 against 1.
        rows.push_back(at_least_row(
            "liner.epdm.f3", part, "F3 case strength at temperature under pressure", Quantity::ratio, m + 1, 1,
            fmt::format("Least ratio of strength to factored stress, at {} s, {} from the head end. {}", fixed(t, 2),
                        inch_length_text(x, 2), result.structural_note),
            help));
    }

    const bool verified = coupon_verified(liner.propellant_bond.confidence);
    for (const DebondRow& d : result.debond) {
        // The whole percent ends the id (0.1 gives "liner.epdm.f6.10"), so fractions need
        // different whole percents to keep their ids apart.
        const std::string percent = fixed(d.fraction * 100, 0);
        CheckRow f6 = at_most_row(
            "liner.epdm.f6." + percent, part, fmt::format("F6 {}% grain–liner debond", percent), Quantity::pressure,
            d.pressure, d.limit,
            fmt::format("P' = P (Kn'/Kn)^(1/(1−n)), Kn {} → {}, n {}, against the case's rated MEOP",
                        fixed(result.kn_base, 0), fixed(d.kn, 0), fixed(liner.burn_rate_n.value, 2)),
            help);
        // Matches the warn severity that apply_debond_limit gives F6 for a verified bond.
        f6.advisory = verified;
        rows.push_back(std::move(f6));
    }

    const bool aft_open = std::ranges::any_of(
        result.findings, [](const EpdmFinding& f) { return f.id == "F5" && f.severity == FindingSeverity::fail; });
    // This row appears in every unblocked table; an F5 finding below fail severity leaves it
    // passing.
    rows.push_back(at_least_row("liner.epdm.f5.aft", part, "F5 aft liner termination recorded", Quantity::ratio,
                                aft_open ? 0 : 1, 1,
                                "An overlap with the aft closure (its spigot or insulator) or a sealing fillet", help));

    const auto f8 = std::ranges::find(result.findings, "F8", &EpdmFinding::id);
    if (f8 != result.findings.end()) {
        // Covers the stations along the case but not those of the closure. The infinite start is
        // swapped for 0 when there are none, so the row shows a finite figure.
        double hottest = -INFINITY;
        for (const EpdmStation& st : result.stations) hottest = std::fmax(hottest, st.peak_wall);
        if (hottest == -INFINITY) hottest = 0;
        // Without a review temperature the hottest wall is held against itself, and the finding's
        // text carries the message.
        CheckRow row = at_most_row("liner.epdm.f8", part, "F8 reusable-case review temperature",
                                   Quantity::temperature, hottest, result.review_k.value_or(hottest), f8->text, help);
        row.advisory = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vessora
