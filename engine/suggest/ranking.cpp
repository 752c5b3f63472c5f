// Pairs of candidates and the orders of cards, candidates, tube rows and
// sizes. Every order is stable; numbers compare in the total order of
// doubles, so a NaN has a place and the sorts stay well defined.
#include <algorithm>
#include <tuple>

#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora {

using namespace suggest_detail;

namespace suggest_detail {

// Merges two fix candidates into one and sorts the lists the fix search works through. In a joined
// title the second part passes through mid_sentence, so that it reads on after the plus sign. Most
// sorts here compare tuples, where the first field that differs decides, and flags are written so
// that the preferred value is false, which sorts before true. The search cuts several of these
// lists short after sorting, so the orders decide which tubes are tried and which candidates are
// analysed in full.
std::string mid_sentence(std::string_view s) {
    auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; };
    std::string out(s);
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find(' ', start);
        if (end == std::string::npos) end = out.size();
        const char first = out[start];
        // The capital test must come first: at a doubled space start equals end, and the range
        // from start + 1 would run backwards. "Snap" becomes "snap", while "O-rings" and "7075-T6"
        // stay.
        if (first >= 'A' && first <= 'Z' && std::none_of(out.begin() + start + 1, out.begin() + end, plain)) {
            out[start] = static_cast<char>(first - 'A' + 'a');
        }
        start = end + 1;
    }
    return out;
}

}  // namespace suggest_detail

FixCandidate join_fix_candidates(const FixCandidate& first, FixCandidate second) {
    FixCandidate pair;
    // The second change must have been built on the first one's design, so that its design already
    // holds both.
    pair.design = std::move(second.design);
    pair.title = first.title + " + " + mid_sentence(second.title);
    pair.changes = first.changes;
    pair.changes.insert(pair.changes.end(), std::make_move_iterator(second.changes.begin()),
                        std::make_move_iterator(second.changes.end()));
    pair.steps = first.steps;
    pair.steps.insert(pair.steps.end(), std::make_move_iterator(second.steps.begin()),
                      std::make_move_iterator(second.steps.end()));
    pair.change_count = first.change_count + second.change_count;
    pair.alloy = first.alloy || second.alloy;
    pair.special_order = first.special_order || second.special_order;
    pair.longer = first.longer + second.longer;
    return pair;
}

int change_kind(const FixSuggestion& card) {
    if (card.case_change) return 2;
    return card.fasteners_only ? 0 : 1;
}

int change_kind(const FixCandidate& candidate) {
    const auto& steps = candidate.steps;
    if (std::ranges::any_of(steps, [](const MakingStep& s) { return s.kind == StepKind::tube_order; })) return 2;
    // With no steps nothing shows that the work is fastener holes alone, so an empty list ranks as
    // 1, not 0.
    if (steps.empty() ||
        std::ranges::any_of(steps, [](const MakingStep& s) { return s.kind != StepKind::fastener_holes; })) {
        return 1;
    }
    return candidate.alloy ? 1 : 0;
}

void rank_cards(std::vector<FixSuggestion>& cards) {
    std::ranges::stable_sort(cards, {}, [](const FixSuggestion& c) {
        return std::tuple(!c.meets, !c.ok, c.alloy, c.special_order, change_kind(c), c.change_count,
                          total_order_key(c.mass));
    });
}

void order_candidates(std::vector<RatedCandidate>& candidates) {
    std::ranges::stable_sort(candidates, {}, [](const RatedCandidate& r) {
        const FixCandidate& c = r.candidate;
        const Tube& t = r.quick.design.tube;
        // The product stands in for the amount of metal in the tube, so among equals the lighter
        // tube tends to come first.
        return std::tuple(c.alloy, c.special_order, change_kind(c), c.change_count,
                          total_order_key(t.od * t.wall * t.length));
    });
}

void order_short_fall(std::vector<RatedCandidate>& candidates) {
    std::ranges::stable_sort(candidates, std::greater{},
                             [](const RatedCandidate& r) { return total_order_key(r.quick.rating); });
}

void order_short_fall(std::vector<const RatedCandidate*>& candidates) {
    std::ranges::stable_sort(candidates, std::greater{},
                             [](const RatedCandidate* r) { return total_order_key(r->quick.rating); });
}

bool is_standard_tube_row(const TubeStock& row) {
    return std::ranges::any_of(standard_tubes(), [&](const StandardTube& s) { return s.stock == row.id; });
}

void order_tube_rows(std::vector<const TubeStock*>& rows) {
    // Rows of one size end up side by side with the preferred one in front, which is the one
    // thicker_tubes keeps.
    std::ranges::stable_sort(rows, {}, [](const TubeStock* r) {
        const bool verified = std::ranges::any_of(r->buy, [](const Buy& b) { return b.verified; });
        return std::tuple(total_order_key(r->od), total_order_key(r->wall), !is_standard_tube_row(*r),
                          r->special_order, !verified);
    });
}

void order_sizes(std::vector<const ScrewSize*>& sizes) {
    // fastener_swap relies on the smallest diameter being in front.
    std::ranges::stable_sort(sizes, {}, [](const ScrewSize* s) { return total_order_key(s->d); });
}

}  // namespace vessora
