// The fix search: candidates built in fixed families, rated and filed,
// pairs with a thicker tube, stronger closures as the last option, the best
// analysed in full and ranked, and the summary.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/validate.hpp"
#include "engine/suggest/common.hpp"
#include "engine/suggest/filing.hpp"
#include "engine/util.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

std::string psi_text(double p) { return fixed(p / psi, 0) + " psi"; }
std::string inches3(double length) { return fixed(length / inch, 3); }

bool held_by_screws(const CaseDesign& d, CaseEnd end) {
    return std::holds_alternative<Screws>(closure_of(d, end).retention);
}

std::vector<CaseEnd> screw_ends(const CaseDesign& d, std::span<const CaseEnd> ends) {
    std::vector<CaseEnd> out;
    for (const CaseEnd end : ends) {
        if (held_by_screws(d, end)) out.push_back(end);
    }
    return out;
}

bool meets_quickly(const QuickRating& q, double pressure) {
    return q.rating >= 0.999999999 * pressure && std::ranges::all_of(q.rows, passes);
}

// The snap ring and the threaded retainer for the failing ends held by screws.
void other_retentions(const CaseDesign& d, std::span<const CaseEnd> failing, std::vector<FixCandidate>& out) {
    const std::vector<CaseEnd> ends = screw_ends(d, failing);
    if (auto c = snap_ring_option(d, ends)) out.push_back(std::move(*c));
    if (auto c = thread_retainer_option(d, ends)) out.push_back(std::move(*c));
}

// ---------------------------------------------------------------- one thicker tube

std::optional<FixCandidate> thicker_tube(const CaseDesign& e, const TubeStock& row, double grain, const SearchRun& run) {
    const Tube& was = e.tube;
    const Liner& liner = e.liner;
    FixCandidate c;
    c.design = e;
    Tube& tube = c.design.tube;
    tube.od = row.od;
    tube.wall = row.wall;
    tube.stock = row.id;
    tube.supply = tube_supply_from_stock(row);
    c.changes.push_back(fmt::format("Tube: {} × {} in {} (was {} × {} in)", inches3(row.od), inches3(row.wall),
                                    was.material, inches3(was.od), inches3(was.wall)));

    const double old_bore = was.od - 2 * was.wall;
    const double new_bore = row.od - 2 * row.wall;
    if (std::fabs(new_bore - old_bore) > 1e-7) {
        for (Closure* closure : {&c.design.forward, &c.design.aft}) {
            closure->plate.reset();
            closure->length.reset();
            closure->seal.dash.reset();
        }
        if (!resize_aft(c.design, run)) return std::nullopt;
        // The liner's bore, its diametral clearance counted once as the analysis does.
        const double g = row.od - 2 * row.wall - liner.clearance - 2 * liner.thickness;
        const std::string extra =
            grain > 0 && g > grain + 0.000254
                ? fmt::format(", {} more than the grain: a thicker liner or a wider grain in Granulon takes it up",
                              inches_mm_text(g - grain))
                : std::string();
        c.changes.push_back(fmt::format("The bore {} to {}{}; the closures, O-rings and nozzle are sized again for it.",
                                        new_bore < old_bore ? "shrinks" : "grows", inches_mm_text(g), extra));
    }

    c.special_order = row.special_order || !is_standard_tube_row(row);
    std::string supplier = "a supplier";
    if (!row.buy.empty()) {
        const Buy& b = row.buy.front();
        supplier = b.part_number ? fmt::format("{} {}", b.supplier, *b.part_number) : b.supplier;
    }
    const bool verified = std::ranges::any_of(row.buy, [](const Buy& b) { return b.verified; });
    const std::string_view remark = row.special_order ? " (special order: it needs a quote)"
                                    : !verified       ? " (check the listing: not verified)"
                                                      : "";
    c.steps.push_back(MakingStep{StepKind::tube_order,
                                 {},
                                 fmt::format("Order {} × {} in {} {}tube from {}{}.", inches3(row.od),
                                             inches3(row.wall), was.material,
                                             row.process.empty() ? std::string() : row.process + " ", supplier, remark)});
    c.title = "Thicker wall";
    c.change_count = 1;
    return c;
}

// ---------------------------------------------------------------- pairs and the stronger alloy

// Each thicker tube that does not hold alone, with every partner built on it.
void file_pairs(const std::vector<FixCandidate>& tubes, double space, double pressure,
                std::vector<RatedCandidate>& meets, std::vector<RatedCandidate>& others, const SearchRun& run) {
    std::vector<std::optional<QuickRating>> rated(tubes.size());
    parallel_for(tubes.size(), run, [&](std::size_t i) {
        auto q = rate(serial(run), tubes[i].design, pressure);
        if (q && !meets_quickly(*q, pressure)) rated[i] = std::move(*q);
    });
    std::vector<FixCandidate> pairs;
    for (std::size_t i = 0; i < tubes.size(); ++i) {
        if (!rated[i]) continue;
        const FixCandidate& t = tubes[i];
        std::vector<FixCandidate> partners = pattern_changes(t.design, *rated[i], pressure, run);
        other_retentions(t.design, failing_ends(*rated[i]), partners);
        for (FixCandidate& partner : partners) pairs.push_back(join_fix_candidates(t, std::move(partner)));
    }
    file_all(space, pressure, std::move(pairs), meets, others, run);
}

void file_stronger_alloy(const CaseDesign& e, double space, double pressure, std::vector<RatedCandidate>& meets,
                         std::vector<RatedCandidate>& others, const SearchRun& run) {
    std::vector<FixCandidate> bases(1);
    bases.front().design = e;
    std::vector<const RatedCandidate*> best;
    for (const RatedCandidate& o : others) best.push_back(&o);
    order_short_fall(best);
    for (std::size_t i = 0; i < best.size() && i < 4; ++i) bases.push_back(best[i]->candidate);

    constexpr std::string_view from = "6061-T6";
    constexpr std::string_view to = "7075-T6";
    std::vector<FixCandidate> alloys;
    for (FixCandidate& base : bases) {
        FixCandidate alloy;
        alloy.design = base.design;
        std::vector<CaseEnd> changed;
        for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
            Closure& closure = closure_of(alloy.design, end);
            if (closure.material != from) continue;
            closure.material = to;
            changed.push_back(end);
        }
        if (changed.empty()) continue;
        alloy.title = fmt::format("Stronger alloy (last option): {} closures", to);
        alloy.changes.push_back(fmt::format(
            "{}: {} in place of 6061-T6. Vessora makes every case and closure part 6061-T6 unless you choose "
            "otherwise; the catalog has no {} tube, so the tube stays 6061-T6.",
            changed.size() == 2 ? std::string_view("Both closures") : end_name(changed.front()), to, to));
        alloy.steps.push_back(MakingStep{
            StepKind::closure_bar,
            {},
            fmt::format("Machine the closures from {} bar instead of 6061-T6 (it costs more and is harder to find in "
                        "large diameters).",
                        to)});
        alloy.change_count = 1;
        alloy.alloy = true;
        alloys.push_back(base.change_count != 0 ? join_fix_candidates(base, std::move(alloy)) : std::move(alloy));
    }
    file_all(space, pressure, std::move(alloys), meets, others, run);
}

// ---------------------------------------------------------------- full analyses and the summary

std::optional<FixSuggestion> analysed_card(const FixCandidate& candidate, const CaseLoads* loads,
                                           const CaseAnalysis& current, const SearchRun& run) {
    auto a = timed(run, SearchCall::full_analysis, [&] { return analyze_design(candidate.design, loads); });
    if (!a) return std::nullopt;
    return timed(run, SearchCall::card, [&] { return build_fix_suggestion(candidate, std::move(*a), current); });
}

// The best change of the fasteners alone that fell short in the quick test,
// analysed in full, when it raises the rating at all.
std::optional<FixSuggestion> fasteners_alone(const std::vector<RatedCandidate>& others, const QuickRating& q0,
                                             const CaseAnalysis& analysis, const CaseLoads* loads,
                                             const SearchRun& run) {
    std::vector<const RatedCandidate*> eligible;
    for (const RatedCandidate& o : others) {
        const FixCandidate& c = o.candidate;
        const bool holes = !c.steps.empty() && std::ranges::all_of(c.steps, [](const MakingStep& s) {
            return s.kind == StepKind::fastener_holes;
        });
        if (holes && !c.alloy) eligible.push_back(&o);
    }
    order_short_fall(eligible);
    if (eligible.empty() || !(eligible.front()->quick.rating > 1.000001 * q0.rating)) return std::nullopt;
    auto a = timed(run, SearchCall::full_analysis,
                   [&] { return analyze_design(eligible.front()->candidate.design, loads); });
    if (!a || !(a->rating.meop > 1.000001 * analysis.rating.meop)) return std::nullopt;
    return timed(run, SearchCall::card,
                 [&] { return build_fix_suggestion(eligible.front()->candidate, std::move(*a), analysis); });
}

std::string summary_head(const CaseAnalysis& analysis) {
    return fmt::format("Rated {} against the {} MEOP: {} governs.", psi_text(analysis.rating.meop),
                       psi_text(analysis.meop), ascii_lower(analysis.rating.governing));
}

}  // namespace

namespace suggest_detail {

void write_solved(FixSearch& out, const CaseAnalysis& analysis, std::vector<FixSuggestion> cards,
                  FastenerState fasteners, const AloneCard& fasteners_alone) {
    auto is_fasteners_only = [](const FixSuggestion& c) { return c.fasteners_only; };
    std::optional<FixSuggestion> alone;
    if (fasteners.failing && std::ranges::none_of(cards, is_fasteners_only)) alone = fasteners_alone();
    if (alone && alone->meets) {
        // Rated at the wall limit it fell short; analysed in full it holds: a fix like the others.
        cards.push_back(std::move(*alone));
        alone.reset();
        rank_cards(cards);
        if (cards.size() > 5) cards.resize(5);
    }

    const bool any_ok = std::ranges::any_of(cards, [](const FixSuggestion& c) { return c.ok; });
    const bool heat_fails =
        std::ranges::any_of(analysis.checks, [](const CheckRow& r) { return r.id.starts_with("heat.") && !r.pass; });
    const std::string_view heat =
        !any_ok && heat_fails ? " The heat checks still fail with each of them: the wall runs hotter than its limit, "
                                "which a thicker liner or a shorter exposure fixes, not the closures."
                              : "";

    std::string tail;
    if (fasteners.screws && alone) {
        // "Under the MEOP" only where the rating is.
        const std::string why = alone->rated < analysis.meop
                                    ? fmt::format("{} still holds it under the MEOP", ascii_lower(alone->governing))
                                    : std::string("other checks still fail at the MEOP");
        tail = fmt::format(" Changing the fasteners alone ({}) raises it to {}, but {}: shown last.",
                           ascii_lower(alone->title), psi_text(alone->rated), why);
        if (cards.size() >= 5) cards.resize(4);
    } else if (fasteners.screws && std::ranges::none_of(cards, is_fasteners_only)) {
        tail = fasteners.failing
                   ? std::string(" No pattern of screws or pins (sizes up to 2.5 walls across, as many per row as "
                                 "fit, one or two rows) holds in this wall at the MEOP, so the case itself must "
                                 "change.")
                   : fmt::format(" More or larger screws or pins would not help: the screws already hold, and {} "
                                 "is not theirs to fix.",
                                 ascii_lower(analysis.rating.governing));
    }

    const std::size_t n = cards.size();
    out.summary = fmt::format("{} {} change{} that bring{} the rating up to the MEOP with every strength check "
                              "passing; choose one to apply (Undo takes it back).{}{}",
                              summary_head(analysis), n, n == 1 ? "" : "s", n == 1 ? "s" : "", heat, tail);
    if (alone) cards.push_back(std::move(*alone));
    out.suggestions = std::move(cards);
    out.solved = true;
}

void write_unsolved(FixSearch& out, const CaseAnalysis& analysis, std::optional<FixSuggestion> closest,
                    FastenerState fasteners, const AloneCard& fasteners_alone) {
    if (closest && closest->meets) {
        std::vector<FixSuggestion> cards;
        cards.push_back(std::move(*closest));
        write_solved(out, analysis, std::move(cards), fasteners, fasteners_alone);
        return;
    }
    const std::string_view advice = " Lower the pressure in Granulon, or change the case by hand.";
    if (!closest) {
        out.summary = fmt::format("{} Vessora found no change to try for this case.{}", summary_head(analysis), advice);
        return;
    }
    // "Short" only where the rating is.
    const std::string how = closest->margin < 0 ? fmt::format("rated {}, {}% short", psi_text(closest->rated),
                                                              fixed(-100 * closest->margin, 0))
                                                : fmt::format("rated {}, but other checks still fail at the MEOP",
                                                              psi_text(closest->rated));
    out.summary = fmt::format(
        "{} No change Vessora tries (screws, edge distance, a thicker stocked wall, a snap ring, a thread, stronger "
        "closures) brings it to the MEOP. The closest is below: {}.{}",
        summary_head(analysis), how, advice);
    out.suggestions.push_back(std::move(*closest));
}

}  // namespace suggest_detail

// ---------------------------------------------------------------- thicker tubes

std::vector<FixCandidate> thicker_tubes(const CaseDesign& e, const SearchRun& run) {
    if (e.tube.winding) return {};
    const Tube& tube = e.tube;
    double grain = 0;
    for (const GrainShape& g : e.grains) grain = std::fmax(grain, g.od);
    const double need = grain > 0 ? grain + 2 * e.liner.thickness + e.liner.clearance : tube.od - 2 * tube.wall;

    std::vector<const TubeStock*> rows;
    for (const TubeStock& row : catalog_table().tubes) {
        const double bore = row.od - 2 * row.wall;
        if (!row.pipe && std::ranges::find(row.materials, tube.material) != row.materials.end() &&
            row.wall > tube.wall + 1e-6 && bore >= need - 1e-6 && bore <= need + 0.0127 + 1e-6) {
            rows.push_back(&row);
        }
    }
    order_tube_rows(rows);
    std::vector<const TubeStock*> sizes;
    for (const TubeStock* row : rows) {
        const bool same = !sizes.empty() && std::fabs(row->od - sizes.back()->od) < 1e-7 &&
                          std::fabs(row->wall - sizes.back()->wall) < 1e-7;
        if (!same) sizes.push_back(row);
    }
    if (sizes.size() > 3) sizes.resize(3);

    std::vector<std::optional<FixCandidate>> made(sizes.size());
    parallel_for(sizes.size(), run, [&](std::size_t i) { made[i] = thicker_tube(e, *sizes[i], grain, serial(run)); });
    std::vector<FixCandidate> out;
    for (auto& m : made) {
        if (m) out.push_back(std::move(*m));
    }
    return out;
}

// ---------------------------------------------------------------- screws and pins swapped

std::optional<FixCandidate> fastener_swap(const CaseDesign& e, const QuickRating& q0, std::span<const CaseEnd> ends,
                                          double pressure, const SearchRun& run) {
    struct Swap {
        EndPattern was;
        FastenerPattern now;
        bool to_pins = false;
    };
    FixCandidate c;
    c.design = e;
    std::vector<Swap> swaps;
    std::vector<std::string> notes;
    const bool metric = q0.design.hardware == Hardware::metric;
    for (const CaseEnd end : ends) {
        const Screws& current = std::get<Screws>(closure_of(q0.design, end).retention);
        const bool to_pins = current.head != ScrewHead::dowel_pin;
        std::vector<const ScrewSize*> sizes;
        for (const ScrewSize& s : to_pins ? pin_table() : catalog_table().screws) {
            if ((s.system == ThreadSystem::metric) == metric) sizes.push_back(&s);
        }
        if (sizes.empty()) return std::nullopt;
        order_sizes(sizes);
        const ScrewHead head = to_pins ? ScrewHead::dowel_pin : ScrewHead::button;
        const ShearPlane plane = to_pins ? ShearPlane::shank : ShearPlane::threads;
        const Screws override{false,         sizes.front()->key,       current.count, current.rows,
                              current.edge_factor, current.row_pitch_factor, head,          plane,
                              current.engagement_factor};
        EndPattern was = current_pattern(q0, end);
        const std::vector<FastenerPattern> options = search_fastener_pattern(q0, end, pressure, override, run);
        if (options.empty()) return std::nullopt;
        // The fewest fasteners, the fewest rows, the edge nearest the current one, the smallest size.
        auto key = [&](const FastenerPattern& o) {
            return std::tuple(o.per_row * o.rows, o.rows, total_order_key(std::fabs(o.edge_factor - was.edge_factor)),
                              total_order_key(o.diameter));
        };
        const FastenerPattern* pick = &options.front();
        for (const FastenerPattern& o : options) {
            if (key(o) < key(*pick)) pick = &o;
        }

        Closure& closure = closure_of(c.design, end);
        if (closure.length) {
            notes.push_back(length_note(end));
        }
        closure.retention = Screws{false,        pick->size, pick->per_row * pick->rows, pick->rows,
                                   pick->edge_factor, current.row_pitch_factor, head,    plane,
                                   current.engagement_factor};
        closure.length.reset();
        swaps.push_back(Swap{std::move(was), *pick, to_pins});
    }

    std::vector<PatternChange> changes;
    for (const Swap& s : swaps) {
        changes.push_back(PatternChange{&s.was, s.now, s.to_pins ? "dowel pins" : "button head screws"});
    }
    c.changes = pattern_lines(changes);
    c.changes.insert(c.changes.end(), notes.begin(), notes.end());
    const auto pins = std::ranges::count_if(swaps, [](const Swap& s) { return s.to_pins; });
    if (pins > 0) {
        c.changes.push_back(
            "Pins are a slip fit through the tube and a reamed fit in the closure; keep them in with tape or a sleeve "
            "over the case.");
    }
    c.title = pins == std::ssize(swaps) ? "Dowel pins in place of the screws"
              : pins == 0               ? "Screws in place of the pins"
                                        : "Screws and dowel pins swapped";
    c.steps.push_back(MakingStep{StepKind::fastener_holes, std::vector<CaseEnd>(ends.begin(), ends.end()), {}});
    c.change_count = 2;
    return c;
}

std::string fix_search_json(const FixSearch& search) { return json::to_compact(search); }

std::expected<FixSearch, std::string> find_fixes(const CaseDesign& design, const CaseLoads* loads,
                                                 const CaseAnalysis& analysis, const SearchRun& run) {
    FixSearch out;
    out.needed = !meets_meop(analysis);
    out.meop = analysis.meop;
    out.rated = analysis.rating.meop;
    out.governing = analysis.rating.governing;
    if (!out.needed) return out;

    // Every candidate starts from the design with the loads in force.
    const CaseDesign e = effective_loads(design, loads);
    const double p = analysis.meop;
    auto q0 = rate(run, e, p);
    if (!q0) return std::unexpected(std::move(q0.error()));
    const std::vector<CaseEnd> failing = failing_ends(*q0);
    const std::vector<CaseEnd> fastener_ends = failing_fastener_ends(*q0);

    std::vector<FixCandidate> list = pattern_changes(e, *q0, p, run);
    if (!fastener_ends.empty()) {
        if (auto swap = fastener_swap(e, *q0, fastener_ends, p, run)) list.push_back(std::move(*swap));
    }
    const std::vector<FixCandidate> tubes = thicker_tubes(e, run);
    list.insert(list.end(), tubes.begin(), tubes.end());
    other_retentions(e, failing, list);

    std::vector<RatedCandidate> meets;
    std::vector<RatedCandidate> others;
    const double space = q0->free_length;
    file_all(space, p, std::move(list), meets, others, run);
    file_pairs(tubes, space, p, meets, others, run);
    if (meets.empty()) file_stronger_alloy(e, space, p, meets, others, run);

    // The ten best candidates analysed in full; a card that does not hold, or
    // repeats the design of one kept, is dropped.
    order_candidates(meets);
    const std::size_t n = std::min<std::size_t>(meets.size(), 10);
    std::vector<std::optional<FixSuggestion>> built(n);
    parallel_for(n, run, [&](std::size_t i) { built[i] = analysed_card(meets[i].candidate, loads, analysis, serial(run)); });
    std::vector<FixSuggestion> cards;
    for (auto& card : built) {
        if (!card || !card->meets) continue;
        if (std::ranges::any_of(cards, [&](const FixSuggestion& k) { return designs_equal(k.design, card->design); }))
            continue;
        cards.push_back(std::move(*card));
    }
    rank_cards(cards);
    if (cards.size() > 5) cards.resize(5);

    const FastenerState fasteners{held_by_screws(e, CaseEnd::forward) || held_by_screws(e, CaseEnd::aft),
                                  !fastener_ends.empty()};
    const auto alone = [&] { return fasteners_alone(others, *q0, analysis, loads, run); };
    if (!cards.empty()) {
        write_solved(out, analysis, std::move(cards), fasteners, alone);
        return out;
    }
    // Nothing met the quick test: the closest candidate, analysed in full.
    order_short_fall(others);
    std::optional<FixSuggestion> closest;
    if (!others.empty()) closest = analysed_card(others.front().candidate, loads, analysis, run);
    write_unsolved(out, analysis, std::move(closest), fasteners, alone);
    return out;
}

}  // namespace vessora
