// The fix search: candidates built in fixed families, rated and filed,
// pairs with a thicker tube, stronger closures as the last option, the best
// analysed in full, each offered only where it comes nearer to the MEOP than
// the design and than the simpler changes it joins, and ranked.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/suggest/common.hpp"
#include "engine/suggest/filing.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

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
    // "3.500 × 0.375 in": the diameter's unit is the wall's.
    c.changes.push_back(fmt::format("Tube: {} × {} {} (was {} × {})", bare_inch_text(row.od, 3),
                                    inch_length_text(row.wall, 3), was.material, bare_inch_text(was.od, 3),
                                    inch_length_text(was.wall, 3)));
    if (std::fabs(row.od - was.od) > 1e-7) {
        // Outside, the motor must still go where it went.
        c.changes.push_back(fmt::format("The outside diameter {} from {} to {}: the motor mount and the airframe must "
                                        "take it.",
                                        row.od > was.od ? "grows" : "shrinks", inches_mm_text(was.od),
                                        inches_mm_text(row.od)));
    }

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
                                 fmt::format("Order {} × {} {} {}tube from {}{}.", bare_inch_text(row.od, 3),
                                             inch_length_text(row.wall, 3), was.material,
                                             row.process.empty() ? std::string() : row.process + " ", supplier, remark)});
    c.title = "Thicker wall";
    c.change_count = 1;
    return c;
}

// ---------------------------------------------------------------- pairs and the stronger alloy

// The single change the search tried on the design that is `change` made on
// another tube: the same title and steps. None when it was not tried or was
// dropped.
const FixCandidate* tried_alone(const std::vector<std::optional<Filed>>& singles, const FixCandidate& change) {
    for (const auto& f : singles) {
        if (f && f->rated.candidate.title == change.title && f->rated.candidate.steps == change.steps) {
            return &f->rated.candidate;
        }
    }
    return nullptr;
}

// Each thicker tube that does not hold alone, with every partner built on
// it; `singles` are the candidates tried alone, the tubes among them from
// `first_tube` on.
void file_pairs(const std::vector<FixCandidate>& tubes, const std::vector<std::optional<Filed>>& singles,
                std::size_t first_tube, double space, double pressure, std::vector<RatedCandidate>& meets,
                std::vector<RatedCandidate>& others, const SearchRun& run) {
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
        const auto& alone_tube = singles[first_tube + i];
        for (FixCandidate& partner : partners) {
            const FixCandidate* alone_partner = tried_alone(singles, partner);
            FixCandidate pair = join_fix_candidates(t, std::move(partner));
            if (alone_tube) pair.parts.push_back(alone_tube->rated.candidate);
            if (alone_partner) pair.parts.push_back(*alone_partner);
            pairs.push_back(std::move(pair));
        }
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
    bool alone_first = false;  // the first is the alloy on the design itself
    for (std::size_t b = 0; b < bases.size(); ++b) {
        FixCandidate& base = bases[b];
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
        const std::string_view ends = ends_name(changed);
        // Only a 6061-T6 tube is left behind for want of stock; any other tube was chosen.
        if (alloy.design.tube.material == from) {
            alloy.changes.push_back(fmt::format(
                "{}: {} in place of 6061-T6. Vessora makes every case and closure part 6061-T6 unless you choose "
                "otherwise; the catalog has no {} tube, so the tube stays 6061-T6.",
                ends, to, to));
        } else {
            const std::string& tube = alloy.design.tube.material;
            alloy.changes.push_back(fmt::format("{}: {} in place of 6061-T6. The tube stays {}.", ends, to,
                                                material_name_or(material_by_key(tube), tube)));
        }
        alloy.steps.push_back(MakingStep{
            StepKind::closure_bar,
            {},
            fmt::format("Machine the closures from {} bar instead of 6061-T6 (it costs more and is harder to find in "
                        "large diameters).",
                        to)});
        alloy.change_count = 1;
        alloy.alloy = true;
        if (base.change_count == 0) {
            alone_first = b == 0;
            alloys.push_back(std::move(alloy));
            continue;
        }
        FixCandidate pair = join_fix_candidates(base, std::move(alloy));
        pair.parts.push_back(std::move(base));
        alloys.push_back(std::move(pair));
    }
    std::vector<std::optional<Filed>> filed = rate_all(space, pressure, std::move(alloys), run);
    // A pair holds the alloy alone among the changes it must do better than.
    if (alone_first && filed.front()) {
        const FixCandidate alone = filed.front()->rated.candidate;
        for (std::size_t i = 1; i < filed.size(); ++i) {
            if (filed[i]) filed[i]->rated.candidate.parts.push_back(alone);
        }
    }
    file_rated(std::move(filed), meets, others);
}

// ---------------------------------------------------------------- full analyses and what is offered

// A candidate analysed in full: its card and how near it comes to the MEOP.
struct Analysed {
    FixSuggestion card;
    Standing standing;
};

// The full analyses of a search, each design analysed once, and the cards
// they allow: a candidate is offered only when it comes nearer to holding
// the MEOP than the design and than each simpler change it joins.
class Judge {
public:
    Judge(const CaseLoads* loads, const CaseAnalysis& current, const SearchRun& run)
        : loads_(loads), current_(current), run_(run), design_(standing_of(current)) {}

    // Analyses every candidate given, and with `parts` the simpler changes
    // each joins, on the run's threads; a design analysed before is not
    // analysed again.
    void analyse(const std::vector<const FixCandidate*>& candidates, bool parts) {
        std::vector<const FixCandidate*> fresh;
        std::vector<const FixCandidate*> todo(candidates.rbegin(), candidates.rend());
        while (!todo.empty()) {
            const FixCandidate* c = todo.back();
            todo.pop_back();
            if (!entry(c->design) && std::ranges::none_of(fresh, [&](const FixCandidate* f) {
                    return designs_equal(f->design, c->design);
                })) {
                fresh.push_back(c);
            }
            if (!parts) continue;
            for (auto part = c->parts.rbegin(); part != c->parts.rend(); ++part) todo.push_back(&*part);
        }
        std::vector<std::optional<Analysed>> made(fresh.size());
        parallel_for(fresh.size(), run_, [&](std::size_t i) { made[i] = analysed(*fresh[i], serial(run_)); });
        for (std::size_t i = 0; i < fresh.size(); ++i) done_.push_back({fresh[i]->design, std::move(made[i])});
    }

    // Whether the candidate, analysed, holds its MEOP.
    bool holds(const FixCandidate& c) const {
        const Analysed* a = find(c.design);
        return a && a->card.meets;
    }

    // What to offer for an analysed candidate: its own card, or that of
    // the first simpler change it does no better than, when that one may be
    // offered; none otherwise.
    struct Offer {
        const Analysed* analysed = nullptr;
        FoundFixes::Offered offered;
    };
    std::optional<Offer> offer(const FixCandidate& c) const {
        const Analysed* a = find(c.design);
        if (!a) return std::nullopt;
        for (const FixCandidate& part : c.parts) {
            const Analysed* pa = find(part.design);
            if (pa && !closer(a->standing, pa->standing, current_.meop)) return offer(part);
        }
        if (!closer(a->standing, design_, current_.meop)) return std::nullopt;
        Offer o{a, {c.design, {}}};
        for (const FixCandidate& part : c.parts) o.offered.parts.push_back(part.design);
        return o;
    }

private:
    std::optional<Analysed> analysed(const FixCandidate& c, const SearchRun& run) const {
        auto a = timed(run, SearchCall::full_analysis, [&] { return analyze_design(c.design, loads_); });
        if (!a) return std::nullopt;
        const Standing standing = standing_of(*a);
        return Analysed{timed(run, SearchCall::card, [&] { return build_fix_suggestion(c, std::move(*a), current_); }),
                        standing};
    }

    using Entry = std::pair<CaseDesign, std::optional<Analysed>>;

    // The design's analysis, whether it could be made or not; null when not tried.
    const Entry* entry(const CaseDesign& d) const {
        const auto at = std::ranges::find_if(done_, [&](const Entry& e) { return designs_equal(e.first, d); });
        return at == done_.end() ? nullptr : &*at;
    }

    const Analysed* find(const CaseDesign& d) const {
        const Entry* e = entry(d);
        return e && e->second ? &*e->second : nullptr;
    }

    const CaseLoads* loads_;
    const CaseAnalysis& current_;
    SearchRun run_;
    Standing design_;
    std::vector<Entry> done_;
};

// The best change of the fasteners alone that fell short in the quick test,
// analysed in full, when it raises the rating and comes nearer to the MEOP.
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
    if (!closer(standing_of(*a), standing_of(analysis), analysis.meop)) return std::nullopt;
    return timed(run, SearchCall::card,
                 [&] { return build_fix_suggestion(eligible.front()->candidate, std::move(*a), analysis); });
}

// At most this many short-falling candidates are analysed for the closest card.
constexpr std::size_t CLOSEST_TRIES = 3;

}  // namespace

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

namespace suggest_detail {

std::expected<FoundFixes, std::string> search_fixes(const CaseDesign& design, const CaseLoads* loads,
                                                    const CaseAnalysis& analysis, const SearchRun& run) {
    FoundFixes found;
    FixSearch& out = found.answer;
    const bool holds = meets_meop(analysis);
    out.needed = fix_needed(analysis);
    out.meop = analysis.meop;
    out.rated = analysis.rating.meop;
    out.governing = analysis.rating.governing;
    if (!out.needed) return found;

    // Every candidate starts from the design with the loads in force.
    const CaseDesign e = effective_loads(design, loads);
    // Strength holds at the rating's temperature: what fails is hotter.
    if (holds) {
        search_hot(found, e, loads, analysis, run);
        return found;
    }
    const double p = analysis.meop;
    auto q0 = rate(run, e, p);
    if (!q0) return std::unexpected(std::move(q0.error()));
    const std::vector<CaseEnd> failing = failing_ends(*q0);
    const std::vector<CaseEnd> fastener_ends = failing_fastener_ends(*q0);

    std::vector<FixCandidate> list = pattern_changes(e, *q0, p, run);
    if (!fastener_ends.empty()) {
        if (auto swap = fastener_swap(e, *q0, fastener_ends, p, run)) list.push_back(std::move(*swap));
    }
    const std::size_t first_tube = list.size();
    const std::vector<FixCandidate> tubes = thicker_tubes(e, run);
    list.insert(list.end(), tubes.begin(), tubes.end());
    other_retentions(e, failing, list);

    std::vector<RatedCandidate> meets;
    std::vector<RatedCandidate> others;
    const double space = q0->free_length;
    const std::vector<std::optional<Filed>> singles = rate_all(space, p, std::move(list), run);
    file_rated(singles, meets, others);
    file_pairs(tubes, singles, first_tube, space, p, meets, others, run);
    if (meets.empty()) file_stronger_alloy(e, space, p, meets, others, run);
    const bool tried = !meets.empty() || !others.empty();

    // The ten best candidates analysed in full, with the simpler changes
    // the ones that hold join; a card that does not hold, does no better
    // than a simpler change or repeats the design of one kept is dropped.
    Judge judge(loads, analysis, run);
    order_candidates(meets);
    const std::size_t n = std::min<std::size_t>(meets.size(), 10);
    std::vector<const FixCandidate*> best;
    for (std::size_t i = 0; i < n; ++i) best.push_back(&meets[i].candidate);
    judge.analyse(best, false);
    // Only a card that holds is weighed against the simpler changes it joins.
    std::vector<const FixCandidate*> holding;
    for (const FixCandidate* c : best) {
        if (judge.holds(*c)) holding.push_back(c);
    }
    judge.analyse(holding, true);
    std::vector<FixSuggestion> cards;
    for (const FixCandidate* c : best) {
        auto o = judge.offer(*c);
        if (!o || !o->analysed->card.meets) continue;
        const FixSuggestion& card = o->analysed->card;
        if (std::ranges::any_of(cards, [&](const FixSuggestion& k) { return designs_equal(k.design, card.design); }))
            continue;
        cards.push_back(card);
        found.offered.push_back(std::move(o->offered));
    }
    rank_cards(cards);
    if (cards.size() > 5) cards.resize(5);

    const FastenerState fasteners{held_by_screws(e, CaseEnd::forward) || held_by_screws(e, CaseEnd::aft),
                                  !fastener_ends.empty()};
    const auto alone = [&] { return fasteners_alone(others, *q0, analysis, loads, run); };
    if (!cards.empty()) {
        write_solved(out, analysis, std::move(cards), fasteners, alone);
        return found;
    }
    // Nothing met the quick test: the nearest candidate that comes closer to
    // the MEOP than the design, analysed in full.
    order_short_fall(others);
    const Standing quick_design = standing_of(*q0, p);
    std::vector<const FixCandidate*> nearest;
    for (const RatedCandidate& o : others) {
        if (nearest.size() == CLOSEST_TRIES) break;
        if (closer(standing_of(o.quick, p), quick_design, p)) nearest.push_back(&o.candidate);
    }
    std::optional<FixSuggestion> closest;
    for (const FixCandidate* c : nearest) {
        // One at a time: the first usually serves.
        judge.analyse({c}, true);
        if (auto o = judge.offer(*c)) {
            closest = o->analysed->card;
            found.offered.push_back(std::move(o->offered));
            break;
        }
    }
    write_unsolved(out, analysis, std::move(closest), tried, fasteners, alone);
    return found;
}

}  // namespace suggest_detail

std::expected<FixSearch, std::string> find_fixes(const CaseDesign& design, const CaseLoads* loads,
                                                 const CaseAnalysis& analysis, const SearchRun& run) {
    auto found = search_fixes(design, loads, analysis, run);
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(found->answer);
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<FixSuggestion>;
template struct json::RecordCodec<FixSearch>;

}  // namespace vessora
