// The O-ring rows of one end: squeeze, fill and stretch of each gland, the
// extrusion gap at proof with the pressure the ring holds to, and for the
// closure's bore seal a tolerance stack over the tube's bore range.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/oring.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

using checks::inches;
using checks::psi;

constexpr double thou = 2.54e-5;  // 0.001 in

// The tube's diametral growth at the bore per pascal: from the laminate's
// hoop strain for a wound wall, else Lamé's thick cylinder. Both grow in
// proportion to the pressure.
struct BoreGrowth {
    double per_pa = 0;
    double operator()(double q) const { return q * per_pa; }
};

BoreGrowth bore_growth(const CaseDesign& design, double tube_e) {
    const Tube& tube = design.tube;
    const double ro = tube.od / 2;
    const double ri = (tube.od - 2 * tube.wall) / 2;
    // None unless the tube is wound from a material with ply data.
    if (const std::optional<TubeLamina> lamina = library_lamina(design)) {
        return {2 * ri * wound_wall_strains(*lamina, lamina->winding, 1.0, lamina->mean_radius).hoop};
    }
    return {2 * ri * (ro * ro + ri * ri) / ((ro * ro - ri * ri) * std::fmax(tube_e, 1e9))};
}

// The highest pressure (Pa) at which the ring still closes the gap of the
// fit clearance, the tube's growth and `extra`: bisection over 0 to 1 GPa.
double holding_pressure(const BoreGrowth& growth, double clearance, double extra, std::uint32_t durometer) {
    double lo = 0;
    double hi = 1e9;
    for (int i = 0; i < 80; ++i) {
        const double m = (lo + hi) / 2;
        const double gap = clearance + growth(m) + extra;
        if (extrusion_gap_limit(m, durometer) >= gap) lo = m;
        else hi = m;
    }
    return lo;
}

void gland_rows(const GlandCheck& gland, std::string_view base, std::string_view label, std::string_view part,
                std::vector<CheckRow>& rows, bool texts) {
    auto id = [&](std::string_view suffix) { return fmt::format("{}.{}", base, suffix); };
    rows.push_back(within_row(id("squeeze"), part, fmt::format("{} {} squeeze", label, gland.oring.dash),
                              Quantity::percent, gland.squeeze_pct, gland.rule.squeeze_min_pct,
                              gland.rule.squeeze_max_pct, texts ? "Parker static radial gland" : "", "help-seal"));
    rows.push_back(at_most_row(id("fill"), part, fmt::format("{} groove fill", label), Quantity::percent, gland.fill_pct,
                               85, texts ? "Ring area over groove area, at most 85% (Parker)" : "", "help-seal"));
    const double stretch_limit = gland.recommended ? 7 : 5;
    rows.push_back(at_most_row(
        id("stretch"), part, fmt::format("{} stretch", label), Quantity::percent, gland.stretch_pct, stretch_limit,
        checks::text_if(texts,
                        [&] {
                            return gland.recommended
                                       ? fmt::format("{}: at most {}% (Loki's rings run 6-7% on Loki's bores; "
                                                     "Parker's general limit is 5%)",
                                                     *gland.recommended, fixed(stretch_limit, 0))
                                       : std::string("At most 5% on its groove or rod");
                        }),
        "help-seal"));
}

// What the rows of one end's closure seal share.
struct SealEnd {
    const CaseDesign& design;
    const ClosureLayout& layout;
    bool aft = false;
    std::string_view part;  // "Forward closure" or "Aft closure"
    std::string base;       // "fwd.seal" or "aft.seal"
    std::uint32_t durometer = 0;
    double clearance = 0;     // the closure's fit clearance
    double proof_factor = 0;
    double proof = 0;         // the proof pressure, Pa
    double allowed = 0;       // the extrusion gap the ring holds at proof
    BoreGrowth growth;
    bool texts = false;
    std::string id(std::string_view suffix) const { return fmt::format("{}.{}", base, suffix); }
};

constexpr std::string_view seal_label = "Closure O-ring";

// The extrusion gap at proof at the nominal bore, and the pressure the ring
// holds to there.
void extrusion_row(const SealEnd& e, std::vector<CheckRow>& rows) {
    CheckRow& g4 = rows.emplace_back(at_most_row(
        e.id("extrusion"), e.part, fmt::format("{} extrusion gap at proof", seal_label), Quantity::length,
        e.clearance + e.growth(e.proof), e.allowed,
        checks::text_if(e.texts,
                        [&] {
                            return fmt::format("Fit clearance plus the tube's growth at {}, {} Shore A "
                                               "(Parker Fig. 3-2), at the nominal bore",
                                               psi_text(e.proof), e.durometer);
                        }),
        "help-seal"));
    g4.capacity = holding_pressure(e.growth, e.clearance, 0, e.durometer) / e.proof_factor;
}

// The gland at the ends of the tube's bore range, with the ring's and the
// groove's tolerances stacked against it.
struct BoreStack {
    double b_min = 0;
    double b_max = 0;
    double least = 0;  // the least squeeze, m
    double least_pct = 0;
    double thin = 0;  // the thinnest ring's section, stretched
    double most_pct = 0;
    double fill = 0;
    double extra = 0;  // the largest bore past the one the fit clearance is measured in
};

BoreStack bore_stack(const SealEnd& e, const BoreRange& range) {
    const GlandCheck& gland = e.layout.gland;
    const Tube& tube = e.design.tube;
    BoreStack s;
    s.b_min = range.lo;
    s.b_max = range.hi;
    const ORing& ring = gland.oring;
    const double id_tol = 0.004 * ring.id + 0.0001016;
    const double cs_tol = cross_section_tolerance(ring.cs);
    const bool piston = gland.kind == GlandKind::piston;
    const double groove_lo = gland.groove_d - thou;
    const double groove_hi = gland.groove_d + thou;
    const auto [shallow, deep] = gland_depths(gland, s.b_min, s.b_max);
    // The ring is stretched over the groove (piston) or the bore (rod).
    const double stretched_hi = piston ? groove_hi : s.b_max;
    const double stretched_lo = piston ? groove_lo : s.b_min;
    const double id_lo = ring.id - id_tol;
    const double id_hi = ring.id + id_tol;
    const double stretch_max = std::fmax(100 * (stretched_hi - id_lo) / id_lo, 0.0);
    const double stretch_min = std::fmax(100 * (stretched_lo - id_hi) / id_hi, 0.0);
    s.thin = (ring.cs - cs_tol) * (1 - stretch_reduction(stretch_max) / 100);
    const double thick = (ring.cs + cs_tol) * (1 - stretch_reduction(stretch_min) / 100);
    s.least = s.thin - deep;
    s.least_pct = 100 * s.least / s.thin;
    s.most_pct = 100 * (thick - shallow) / thick;
    s.fill = shallow > 0 ? 100 * (std::numbers::pi / 4 * thick * thick) /
                               ((gland.groove_w - 0.0025 * checks::inch) * shallow)
                         : std::numeric_limits<double>::infinity();
    // The reference bore the fit clearance is measured in.
    const double reference = seal_zones_bored(tube) ? s.b_min : tube.od - 2 * tube.wall;
    s.extra = std::fmax(s.b_max - reference, 0.0);
    return s;
}

// The squeeze at the largest and the smallest bore, the fill at the smallest.
void stack_squeeze_rows(const SealEnd& e, const BoreStack& s, const std::string& bores, std::vector<CheckRow>& rows) {
    rows.push_back(at_least_row(
        e.id("squeeze_bore_max"), e.part, fmt::format("{} squeeze at the largest bore", seal_label), Quantity::percent,
        s.least_pct, std::fmax(100 * 0.0001778 / std::fmax(s.thin, 1e-9), 13.0),
        checks::text_if(e.texts,
                        [&] {
                            return fmt::format("{}% ({}) at Ø{} with the thinnest, most-stretched ring; at "
                                               "least {}% and {} (Parker §3.6). Bores {}",
                                               fixed(s.least_pct, 1), inch_length_text(s.least, 4),
                                               inch_length_text(s.b_max, 4), fixed(13, 0),
                                               inch_length_text(0.007 * checks::inch, 3), bores);
                        }),
        "help-seal"));
    rows.push_back(at_most_row(
        e.id("squeeze_bore_min"), e.part, fmt::format("{} squeeze at the smallest bore", seal_label),
        Quantity::percent, s.most_pct, 30,
        checks::text_if(e.texts,
                        [&] {
                            return fmt::format("{}% at Ø{} with the thickest ring; at most {}% (Parker Design "
                                               "Chart 4-2). Bores {}",
                                               fixed(s.most_pct, 1), inch_length_text(s.b_min, 4), fixed(30, 0), bores);
                        }),
        "help-seal"));
    rows.push_back(at_most_row(
        e.id("fill_bore_min"), e.part, fmt::format("{} groove fill at the smallest bore", seal_label),
        Quantity::percent, s.fill, 90,
        checks::text_if(e.texts,
                        [&] {
                            // A gland with no depth left has no fill to give.
                            if (!std::isfinite(s.fill))
                                return fmt::format("No gland depth left at Ø{} for the thickest ring; at most "
                                                   "{}% (Apple Rubber; Parker §3.7)",
                                                   inch_length_text(s.b_min, 4), fixed(90, 0));
                            return fmt::format("{}% at Ø{}, the shallowest gland and the thickest ring; at most "
                                               "{}% (Apple Rubber; Parker §3.7)",
                                               fixed(s.fill, 0), inch_length_text(s.b_min, 4), fixed(90, 0));
                        }),
        "help-seal"));
}

// The extrusion gap at proof in the largest bore, and whether the closure
// fits the smallest.
void stack_fit_rows(const SealEnd& e, const BoreStack& s, std::vector<CheckRow>& rows) {
    const double plug_d = e.layout.layout.plug_d;
    // The pressure the ring holds to at the largest bore, for the reader.
    const double hold = e.texts ? holding_pressure(e.growth, e.clearance, s.extra, e.durometer) : 0.0;
    const std::string_view fit_word = e.aft && e.design.nozzle.integral ? "Nozzle body" : "Closure";
    rows.push_back(at_most_row(
        e.id("extrusion_bore_max"), e.part, fmt::format("{} extrusion gap at proof, largest bore", seal_label),
        Quantity::length, e.clearance + e.growth(e.proof) + s.extra, e.allowed,
        checks::text_if(e.texts,
                        [&] {
                            return fmt::format(
                                "Closure Ø{} in the Ø{} bore: {} plus the tube's growth at {}; at "
                                "most {} at {} Shore A (Parker Fig. 3-2). At this bore the ring holds to {} "
                                "(leak), {} MEOP-equivalent after the proof factor",
                                inch_length_text(plug_d, 4), inch_length_text(s.b_max, 4),
                                inch_length_text(s.b_max - plug_d, 4), psi_text(e.proof),
                                inch_limit_text(e.allowed, 4, MarkLimit::most), e.durometer, psi_text(hold),
                                psi_text(hold / e.proof_factor));
                        }),
        "help-seal"));
    rows.push_back(at_most_row(
        e.id("fit_bore_min"), e.part, fmt::format("{} fits the smallest bore", fit_word), Quantity::length, plug_d,
        s.b_min,
        checks::text_if(e.texts,
                        [&] {
                            return fmt::format("Closure Ø{} (the nominal bore less its {} fit clearance) "
                                               "into the smallest bore Ø{}",
                                               inch_length_text(plug_d, 4), inch_length_text(e.clearance, 4),
                                               inch_length_text(s.b_min, 4));
                        }),
        "help-seal"));
}

// The rows of the stack over the tube's bore range, each with the range and
// the gland it was sized for, or marked advisory where the bore is left as
// bought (see gland_rows_advisory).
void bore_stack_rows(const SealEnd& e, std::vector<CheckRow>& rows) {
    const BoreRange range = e.texts ? tube_bore_range(e.design.tube) : tube_bore_limits(e.design.tube);
    const BoreStack s = bore_stack(e, range);
    const std::string bores = checks::text_if(e.texts, [&] { return "Ø" + inch_range_text(s.b_min, s.b_max, 4); });
    const std::size_t first = rows.size();
    stack_squeeze_rows(e, s, bores, rows);
    stack_fit_rows(e, s, rows);
    if (e.texts) {
        const GlandCheck& gland = e.layout.gland;
        const std::string gland_text =
            fmt::format("{} ring, groove {} sized for the Ø{} bore", gland.oring.dash,
                        "Ø" + marked(fmt::format("{} ±0.001 in", inches(gland.groove_d, 4)),
                                     QuantityMark{gland.groove_d, MarkKind::length, UnitSystem::imperial, 4, 0,
                                                  0.001 * units::inch, MarkLimit::around}),
                        inch_length_text(gland.seal_d, 3));
        for (std::size_t i = first; i < rows.size(); ++i) {
            with_gland_inputs(rows[i], range.text, gland_text, range.bounded, e.design);
        }
    } else {
        for (std::size_t i = first; i < rows.size(); ++i) {
            if (gland_rows_advisory(e.design)) rows[i].advisory = true;
        }
    }
}

}  // namespace

void check_seals(double tube_e, const CaseDesign& design, const ClosureLayout& layout, double pressure,
                 std::vector<CheckRow>& rows, RowTexts row_texts) {
    const bool aft = layout.end == CaseEnd::aft;
    const std::string_view prefix = aft ? "aft" : "fwd";
    const std::string_view part = aft ? "Aft closure" : "Forward closure";
    const bool texts = row_texts == RowTexts::full;

    // The closure's bore seal, when the closure has O-ring grooves.
    if (!layout.layout.seals.empty()) {
        const Closure& closure = aft ? design.aft : design.forward;
        const double proof = pressure * design.factors.proof_factor;
        const SealEnd e{
            .design = design,
            .layout = layout,
            .aft = aft,
            .part = part,
            .base = fmt::format("{}.seal", prefix),
            .durometer = closure.seal.durometer,
            .clearance = closure.fit_clearance,
            .proof_factor = design.factors.proof_factor,
            .proof = proof,
            .allowed = extrusion_gap_limit(proof, closure.seal.durometer),
            .growth = bore_growth(design, tube_e),
            .texts = texts,
        };
        gland_rows(layout.gland, e.base, seal_label, part, rows, texts);
        extrusion_row(e, rows);
        bore_stack_rows(e, rows);
    }

    // The nozzle's O-ring, in the aft closure.
    if (layout.nozzle_gland) {
        gland_rows(*layout.nozzle_gland, fmt::format("{}.nozzle_seal", prefix), "Nozzle O-ring", part, rows, texts);
    }
}

std::optional<std::string> bore_tolerance_note(const CaseDesign& design, std::span<const CheckRow> rows) {
    std::vector<std::string> entries;
    std::vector<std::string_view> keys;
    for (const CheckRow& r : rows) {
        if (!r.advisory || r.pass || !std::string_view(r.id).contains("_bore_")) continue;
        const std::string_view id = r.id;
        const std::string_view key = id.substr(id.rfind('.') + 1);
        if (std::ranges::find(keys, key) != keys.end()) continue;
        keys.push_back(key);
        std::string label = r.name;
        constexpr std::string_view lead = "Closure O-ring ";
        while (label.starts_with(lead)) label.erase(0, lead.size());
        if (r.quantity == Quantity::length) {
            entries.push_back(
                fmt::format("{} {} against {}", label, inch_length_text(r.applied, 4), inch_length_text(r.allowable, 4)));
        } else {
            const bool at_least = std::holds_alternative<AtLeast>(r.sense);
            entries.push_back(fmt::format("{} {}% against {} {}%", label, fixed(r.applied, 1),
                                          at_least ? "at least" : "at most", fixed(r.allowable, 0)));
        }
    }
    if (entries.empty()) return std::nullopt;
    const BoreRange range = tube_bore_range(design.tube);
    return fmt::format(
        "The tube's bore is left as bought, and across its stock tolerance (Ø{}, the worst-case stack of the "
        "stock table's OD and wall tolerances) the closure O-ring gland, sized for the Ø{} nominal bore, goes out "
        "of limits: {}. These are reported, not judged: real tube usually runs far closer than the table's worst "
        "case. Measure the bore, and turn the closures to it if it is off nominal; or, for an unusual stock, tick "
        "Bore the seal zones on the Tube card.",
        inch_range_text(range.lo, range.hi, 3), inch_length_text(largest_seal_bore(design), 3),
        fmt::join(entries, "; "));
}

}  // namespace vessora
