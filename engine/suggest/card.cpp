// The suggestion card of an analysed candidate: rating, mass, the shop note
// of its making steps and what still fails.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/callouts.hpp"
#include "engine/checks.hpp"
#include "engine/heat.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

// Turns a candidate and the full analysis of its changed design into a suggestion card. The
// builder at the end walks the candidate's making steps and joins their sentences into the shop
// note; fastener, ring and thread sentences take their sizes from the analysed closure layouts,
// while the other steps bring their own text. What still fails comes from running the strength
// checks a second time with the part temperatures capped at the rating's temperature, which
// separates rows that fail anyway from rows that only heat brings down. Nothing is kept between
// calls, but the failing rows point into the analysis, so it has to outlive them.
const ClosureLayout& layout_at(const CaseAnalysis& a, CaseEnd end) {
    return end == CaseEnd::forward ? a.forward : a.aft;
}

// Writes one drilling sentence for each end of the step that has screws or pins in the analysed
// layout; the other ends are passed over.
void fastener_texts(const MakingStep& step, const CaseAnalysis& a, std::vector<std::string>& out) {
    // One engagement serves every end of the step: the least of them.
    double least = std::numeric_limits<double>::infinity();
    // Taking one engagement for all ends also lets two otherwise equal ends produce the same
    // sentence, which label_closure_texts then merges. If no end has screws the infinity stays,
    // but it is never printed because the next loop skips those ends too.
    for (const CaseEnd end : step.ends) {
        if (const auto& s = layout_at(a, end).screws) least = std::fmin(least, s->engagement);
    }
    std::vector<std::pair<CaseEnd, std::string>> texts;
    for (const CaseEnd end : step.ends) {
        const auto& s = layout_at(a, end).screws;
        if (!s) continue;
        const auto hole_drill = drill_size_text(s->hole_d);
        const std::string hole = hole_drill ? fmt::format(" ({})", *hole_drill) : std::string();
        std::string closure;
        // A pitch of zero marks a dowel pin, which has no thread: its hole is reamed, not tapped.
        // The key loses its trailing " pin" so that the sentence does not say "pin pins".
        if (s->size.pitch == 0) {
            std::string_view key = s->size.key;
            while (key.ends_with(" pin")) key.remove_suffix(4);
            closure = fmt::format("ream the closure for {} pins", key);
        } else {
            const auto tap_drill = drill_size_text(s->size.tap_drill);
            const std::string tap = tap_drill ? fmt::format(", {} tap drill", *tap_drill) : std::string();
            closure = fmt::format("tap the closure {}{}, at least {} engaged", tapped_hole_text(s->size), tap,
                                  inch_limit_text(least, 3, MarkLimit::least));
        }
        texts.emplace_back(end, fmt::format("drill {} × Ø{}{} through the tube, first row {} from the end; {}.",
                                            s->count, inch_length_text(s->hole_d, 3), hole, inch_length_text(s->edge, 3), closure));
    }
    for (std::string& t : label_closure_texts(std::move(texts))) out.push_back(std::move(t));
}

// Like the fastener sentences, but for ends whose analysed layout holds a ring.
void ring_texts(const MakingStep& step, const CaseAnalysis& a, std::vector<std::string>& out) {
    std::vector<std::pair<CaseEnd, std::string>> texts;
    for (const CaseEnd end : step.ends) {
        const ClosureLayout& layout = layout_at(a, end);
        if (!layout.ring) continue;
        const std::vector<Buy>& buy = layout.ring->buy;
        // Names the first supplier row with a verified link, else the first row of the list, else
        // no supplier. The pointer refers into the layout's own list, which lives as long as the
        // analysis.
        const auto verified = std::ranges::find_if(buy, [](const Buy& b) { return b.verified; });
        const Buy* row = verified != buy.end() ? &*verified : buy.empty() ? nullptr : &buy.front();
        const std::string supplier =
            row ? fmt::format(" ({}{})", row->supplier, row->part_number ? " " + *row->part_number : std::string())
                : std::string();
        const double groove = layout.layout.groove ? (*layout.layout.groove)[0] : 0.0;
        texts.emplace_back(end, fmt::format("cut an internal groove for one {} ring{} on a lathe, {} from the tube "
                                            "end; no holes.",
                                            layout.ring->id, supplier, inch_length_text(groove, 3)));
    }
    for (std::string& t : label_closure_texts(std::move(texts))) out.push_back(std::move(t));
}

// Does not skip an end without a retainer in its layout: that end gets the general sentence
// without thread sizes. Threads per inch are an inch over the pitch, so a pitch of 1/16 in prints
// as 16 TPI.
void thread_texts(const MakingStep& step, const CaseAnalysis& a, std::vector<std::string>& out) {
    std::vector<std::pair<CaseEnd, std::string>> texts;
    for (const CaseEnd end : step.ends) {
        const auto& r = layout_at(a, end).layout.retainer;
        texts.emplace_back(
            end, r ? fmt::format("single-point the internal thread in the tube end on a lathe ({} major, {} TPI) "
                                 "and turn a knurled 6061-T6 retainer.",
                                 inch_length_text(r->major_d, 3), fixed(inch / r->pitch, 0))
                   : std::string("cut the internal thread in the tube end on a lathe and turn a knurled 6061-T6 "
                                 "retainer."));
    }
    for (std::string& t : label_closure_texts(std::move(texts))) out.push_back(std::move(t));
}

// Used for the candidate and the current design alike, so that the mass change on the card
// compares the same set of parts.
double hardware_mass(const MassBreakdown& m) {
    return m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer;
}

// The part the analysis puts at a strength's temperature `t`, as its part
// temperatures name it, and whether a closure's heat puts it there (the
// closure itself, or the tube where the closure meets it).
struct HotPart {
    std::string words;
    std::optional<CaseEnd> closure;  // the closure whose heat puts it there
};

// Finds the part by exact equality, which works where the strength's temperature is the very
// number stored for the part. The order settles ties: the forward closure comes before the aft,
// and the whole tube before its ends, so an end as hot as the rest of the tube reads as the wall.
// A temperature that matches no part is put down to the wall too. Whether a closure is set later
// decides which remedy the card names.
HotPart hot_part(const CaseAnalysis& a, double t) {
    const PartTemps& p = a.temps;
    auto by_closure = [&](CaseEnd end) { return heated_by_closure(a, t, end) ? std::optional(end) : std::nullopt; };
    if (t == p.forward) return {"the forward closure", CaseEnd::forward};
    if (t == p.aft) return {"the aft closure", CaseEnd::aft};
    if (t == p.tube) return {"the wall", std::nullopt};
    if (p.tube_fwd && t == *p.tube_fwd) return {"the tube at the forward end", by_closure(CaseEnd::forward)};
    if (p.tube_aft && t == *p.tube_aft) return {"the tube at the aft end", by_closure(CaseEnd::aft)};
    return {"the wall", std::nullopt};
}

// What cools a closure: a disc, or another metal where it is one.
std::string_view what_cools(const CaseDesign& d, CaseEnd end) {
    // A material key that is not found gets the same answer as a closure that is not metal: the
    // disc alone.
    const Material* m = material_by_key(closure_of(d, end).material);
    return m && m->category == MaterialCategory::metal ? "An insulator disc or another closure metal"
                                                       : "An insulator disc";
}

// Lists the rating shortfall first, then failing heat rows, then strength rows that fail even with
// capped temperatures, and last the grouped rows that fail through heat alone.
std::vector<std::string> still_failing(const CaseAnalysis& a, double rated, double meop) {
    std::vector<std::string> out;
    // The same billionth of slack as meets_meop, so rounding in the last digits does not print a
    // shortfall: a rating of 1000 still covers a MEOP of 1000.000001.
    if (meop > 1.000000001 * rated) {
        out.push_back(fmt::format("Rating {}, under the {} MEOP", psi_text(rated), psi_text(meop)));
    }
    for (const CheckRow& row : a.checks) {
        if (!row.pass && row.id.starts_with("heat.")) out.push_back(short_text(row));
    }
    // A strength row that passes with no part hotter than the rating allows
    // fails only through the heat: one line for each part the heat puts
    // past the rating's temperature, naming it and what cools it.
    struct HeatOnly {
        HotPart part;
        double t = 0;
        int rows = 0;
    };
    std::vector<HeatOnly> heat_only;
    for (const FailingRow& f : failing_strength_rows(a)) {
        if (f.capped) {
            out.push_back(short_text(*f.row));
            continue;
        }
        const double t = strength_temperature(a, *f.row);
        HotPart part = hot_part(a, t);
        // Rows are grouped by the part's wording, so three rows failing at the forward closure
        // give one line with a count of 3 and the highest of their temperatures.
        const auto same = std::ranges::find(heat_only, part.words, [](const HeatOnly& h) { return h.part.words; });
        if (same != heat_only.end()) {
            same->t = std::fmax(same->t, t);
            ++same->rows;
        } else {
            heat_only.push_back({std::move(part), t, 1});
        }
    }
    for (const HeatOnly& h : heat_only) {
        const bool one = h.rows == 1;
        const std::string head = fmt::format("{} strength check{} fail{} only because the heat analysis puts {} at {}",
                                             h.rows, one ? "" : "s", one ? "s" : "", h.part.words, celsius_text(h.t, 0));
        // The remedy follows the source of the heat: a part heated by a closure needs that closure
        // cooled, while any other part is answered with the liner or the exposure.
        out.push_back(h.part.closure
                          ? fmt::format("{}, over the rating's {}; at that temperature {}. {} fixes that, not the "
                                        "liner.",
                                        head, celsius_text(a.rating.temperature, 0), one ? "it passes" : "they pass",
                                        what_cools(a.design, *h.part.closure))
                          : fmt::format("{}, over its {} limit; at the limit {}. A thicker liner or a shorter exposure "
                                        "fixes that, not the closures.",
                                        head, celsius_text(a.rating.temperature, 0), one ? "it passes" : "they pass"));
    }
    return out;
}

}  // namespace

namespace suggest_detail {

// A temperature row shows both temperatures. Any other row shows its shortfall in percent: a
// margin of -0.25 reads "25% short". The figure stops at 999, and a NaN margin prints 999 as well,
// because fmin returns its other argument.
std::string short_text(const CheckRow& row) {
    if (row.quantity == Quantity::temperature) {
        return fmt::format("{}: {} {}", row.part, row.name, against_text(row.applied, row.allowable));
    }
    return fmt::format("{}: {} ({}% short)", row.part, row.name, fixed(std::fmin(-100 * row.margin, 999.0), 0));
}

std::string against_text(double t, double limit) {
    // Enough decimals that the two read apart and the difference shows to
    // at least one unit of the last of them: 40.64 against 40 reads 40.6,
    // not 41. Both take them, so that written in °F too the two still read
    // apart.
    int digits = 0;
    // For 40.04 against 40 °C, zero and one decimals print the same text twice, and two give 40.04
    // against 40.00 with a difference above 0.01, so the loop stops there. Equal temperatures
    // never read apart, and the bound of nine ends the loop for them.
    while (digits < 9 && (fixed(t - 273.15, digits) == fixed(limit - 273.15, digits) ||
                          std::fabs(t - limit) < std::pow(10.0, -digits))) {
        ++digits;
    }
    return fmt::format("{} against {}", celsius_text(t, digits), celsius_text(limit, digits));
}

// The hottest of the strengths the row drew on; 0 means the row names none, which
// strength_temperature relies on to fall back to the part temperatures.
double part_temperature(const CheckRow& row) {
    if (row.quantity == Quantity::temperature) return row.applied;
    double hottest = 0;
    for (const StrengthSource& s : row.strengths) hottest = std::fmax(hottest, s.t_k);
    return hottest;
}

// When the row carries no temperature of its own, the prefix of its id picks the end, and the
// hotter of that closure and the tube there is taken. A tube end without its own temperature uses
// the wall's, as does a row of neither end.
double strength_temperature(const CaseAnalysis& a, const CheckRow& row) {
    if (const double t = part_temperature(row); t > 0) return t;
    const PartTemps& p = a.temps;
    if (row.id.starts_with("fwd.")) return std::fmax(p.forward, p.tube_fwd.value_or(p.tube));
    if (row.id.starts_with("aft.")) return std::fmax(p.aft, p.tube_aft.value_or(p.tube));
    return p.tube;
}

// True when the temperature is exactly the closure's part temperature or one of the values its
// heat trace recorded. It needs a heat analysis, and the test for above zero turns away NaN as
// well as 0, so an empty value cannot match a trace field left at zero.
bool heated_by_closure(const CaseAnalysis& a, double t, CaseEnd end) {
    if (!a.heat || !(t > 0)) return false;
    const bool fwd = end == CaseEnd::forward;
    const HeatTrace& c = fwd ? a.heat->forward : a.heat->aft;
    return t == (fwd ? a.temps.forward : a.temps.aft) || t == c.peak || t == c.probe_peak || t == c.probe_soak_peak ||
           t == c.at_burnout || t == c.peak_burning;
}

// Runs the strength checks again at the same MEOP, layouts and factors, with only the part
// temperatures lowered, and pairs rows by id. A failing row that passes there fails through heat
// alone and gets capped = false. The rows returned point into the analysis's check list, so that
// list must not change or go away while they are in use.
std::vector<FailingRow> failing_strength_rows(const CaseAnalysis& a) {
    const Factors& f = a.design.factors;
    const auto capped = check_tube(a.design, a.forward, a.aft, a.meop, capped_temps(a.temps, a.rating.temperature),
                                   f.df_ultimate, f.df_yield);
    std::vector<FailingRow> out;
    for (const CheckRow& row : a.checks) {
        if (row.pass || row.advisory || row.id.starts_with("heat.")) continue;
        // Without the capped run, or a row of its own in it, nothing tells
        // the heat apart: the row fails.
        const bool fails_capped = !capped || std::ranges::none_of(*capped, [&](const CheckRow& c) {
            return c.id == row.id && c.pass;
        });
        out.push_back({&row, fails_capped});
    }
    return out;
}

}  // namespace suggest_detail

// Merges only when there are exactly two texts and they match to the byte; a single end keeps its
// own label.
std::vector<std::string> label_closure_texts(std::vector<std::pair<CaseEnd, std::string>> texts) {
    std::vector<std::string> out;
    if (texts.size() == 2 && texts[0].second == texts[1].second) {
        out.push_back("Both closures: " + texts[0].second);
        return out;
    }
    for (auto& [end, text] : texts) out.push_back(fmt::format("{}: {}", end_name(end), text));
    return out;
}

// Expects the analysis to be of the candidate's own design, since sizes, rating and mass are read
// from it while title, steps and tube length come from the candidate.
FixSuggestion build_fix_suggestion(const FixCandidate& candidate, CaseAnalysis analysis, const CaseAnalysis& current) {
    FixSuggestion card;
    card.meets = meets_meop(analysis);
    // The card tells the whole change, so a longer tube or a refitted nozzle
    // shows in its title and shop note too.
    const double longer = candidate.longer;
    const bool lengthened = longer > 0;
    // The refit leaves no flag on the candidate; its fixed line among the changes is the only sign
    // read here, so that line must reach this point unaltered.
    const bool refitted = std::ranges::find(candidate.changes, NOZZLE_REFIT_LINE) != candidate.changes.end();
    card.title = candidate.title;
    if (lengthened || refitted) {
        card.title += fmt::format(", with {}{}{}", lengthened ? "a longer tube" : "",
                                  lengthened && refitted ? " and " : "", refitted ? "the nozzle fitted again" : "");
    }
    card.changes = candidate.changes;
    // The analysis's warnings that the design as it is now does not give.
    for (const std::string& warning : analysis.warnings) {
        // Only warnings the change brings with it are added, so the card does not repeat what the
        // user already sees for the present design.
        if (std::ranges::none_of(current.warnings, [&](const std::string& w) { return same_text(w, warning); }))
            card.changes.push_back(warning);
    }
    card.change_count = candidate.change_count;
    card.rated = analysis.rating.meop;
    const double meop = analysis.meop;
    // A rating of 1100 against a MEOP of 1000 gives 0.1. The comparison also sends a NaN MEOP to 0
    // and keeps the division away from zero.
    card.margin = meop > 0 ? card.rated / meop - 1 : 0.0;
    card.governing = analysis.rating.governing;

    std::vector<std::string> texts;
    // Sentences follow the order of the steps, so a pair reads first change, then second; cutting
    // the tube and refitting the nozzle come after them.
    for (const MakingStep& step : candidate.steps) {
        switch (step.kind) {
        case StepKind::fastener_holes: fastener_texts(step, analysis, texts); break;
        case StepKind::ring_groove: ring_texts(step, analysis, texts); break;
        case StepKind::retainer_thread: thread_texts(step, analysis, texts); break;
        case StepKind::tube_order:
        case StepKind::closure_bar:
        case StepKind::insulator_disc:
        case StepKind::liner: texts.push_back(step.text); break;
        }
    }
    if (lengthened) {
        texts.push_back(fmt::format("Cut the tube to {} long, {} longer than now.",
                                    inches_mm_text(candidate.design.tube.length), inches_mm_text(longer)));
    }
    if (refitted) {
        const Nozzle& n = candidate.design.nozzle;
        texts.emplace_back(n.integral && n.insert
                               ? "Aft closure: make the throat insert and its seat in the nozzle body again to the new "
                                 "sizes."
                               : "Aft closure: make the nozzle and the closure that carries it again to the new sizes.");
    }
    card.note = fmt::format("{}", fmt::join(texts, " "));
    card.ok = analysis.ok;
    card.still_failing = still_failing(analysis, card.rated, meop);
    card.alloy = candidate.alloy;
    card.special_order = candidate.special_order;
    const auto& steps = candidate.steps;
    // Only an ordered tube counts here: a tube that was merely lengthened by the refit does not
    // set this flag.
    card.case_change = std::ranges::any_of(steps, [](const MakingStep& s) { return s.kind == StepKind::tube_order; });
    card.fasteners_only =
        !steps.empty() && !candidate.alloy &&
        std::ranges::all_of(steps, [](const MakingStep& s) { return s.kind == StepKind::fastener_holes; });
    card.design = candidate.design;
    card.mass = hardware_mass(analysis.mass);
    // Positive when the change makes the hardware heavier than it is now.
    card.mass_change = card.mass - hardware_mass(current.mass);
    return card;
}

}  // namespace vessora
