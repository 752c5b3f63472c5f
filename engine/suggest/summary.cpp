// The summary of a fix search: what holds the design back, the cards it
// offers, the fasteners-alone card and the closest card.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora::suggest_detail {

namespace {

// What keeps the analysed design from its MEOP, as the summary opens with it.
struct Cause {
    std::string head;  // "Rated … against the … MEOP: …"
    std::string what;  // the failing check, mid-sentence
    bool rating_holds = false;
    bool sizes = false;   // the rating holds and only sizes fail, which no pressure reaches
    bool glands = false;  // and all of them are O-ring glands
    std::size_t rows = 0; // the checks that fail with the rating holding
};

Cause cause_of(const CaseAnalysis& a) {
    const std::string rated = fmt::format("Rated {} against the {} MEOP", psi_text(a.rating.meop), psi_text(a.meop));
    std::vector<const CheckRow*> rows;
    for (const FailingRow& f : failing_strength_rows(a)) {
        if (f.capped) rows.push_back(f.row);
    }
    Cause c;
    c.rating_holds = a.rating.meop >= 0.999999999 * a.meop;
    if (!c.rating_holds || rows.empty()) {
        c.what = mid_sentence(a.rating.governing);
        c.head = fmt::format("{}: {} governs.", rated, c.what);
        c.rating_holds = false;
        // Sizes fail at any pressure: the rating does not show them.
        std::vector<std::string> sizes;
        for (const CheckRow* row : rows) {
            if (!row->capacity) sizes.push_back(short_text(*row));
        }
        const std::size_t n = sizes.size();
        if (n > 0) {
            c.head += fmt::format(" {} size check{} fail{} as well, which the fix search does not change: {}.", n,
                                  n == 1 ? "" : "s", n == 1 ? "s" : "", fmt::join(sizes, "; "));
        }
        return c;
    }
    // The rating holds: the rows that fail are what the user must hear of.
    std::vector<std::string> named;
    for (const CheckRow* row : rows) named.push_back(short_text(*row));
    const std::size_t n = rows.size();
    c.rows = n;
    c.head = fmt::format("{}: the rating holds, but {} check{} fail{}: {}.", rated, n, n == 1 ? "" : "s",
                         n == 1 ? "s" : "", fmt::join(named, "; "));
    c.what = mid_sentence(rows.front()->part + ": " + rows.front()->name);
    c.sizes = std::ranges::none_of(rows, [](const CheckRow* r) { return r->capacity.has_value(); });
    c.glands = c.sizes && std::ranges::all_of(rows, [](const CheckRow* r) { return r->id.contains(".seal."); });
    if (c.sizes) {
        c.head += fmt::format(
            " {} {}, not strength, and the fix search changes strength (the screws or pins, the wall, the retention, "
            "the closure alloy), not {}.",
            n == 1 ? "That is" : "Those are",
            c.glands ? (n == 1 ? "an O-ring gland size" : "O-ring gland sizes") : (n == 1 ? "a size" : "sizes"),
            c.glands ? "glands" : "sizes");
    }
    return c;
}

}  // namespace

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

    const Cause cause = cause_of(analysis);
    const bool any_ok = std::ranges::any_of(cards, [](const FixSuggestion& c) { return c.ok; });
    // The heat rows that fail: the wall's own, or a closure's parts too (a
    // closure that heats the tube's end past the wall's limit among them).
    std::vector<std::string> parts;
    bool heat_fails = false;
    for (const CheckRow& r : analysis.checks) {
        if (!r.id.starts_with("heat.") || r.pass) continue;
        heat_fails = true;
        const bool closure_heats = heated_by_closure(analysis, r.applied, CaseEnd::forward) ||
                                   heated_by_closure(analysis, r.applied, CaseEnd::aft);
        if (!r.id.starts_with("heat.tube") || closure_heats) parts.push_back(mid_sentence(r.name));
    }
    std::string heat;
    if (!any_ok && heat_fails && parts.empty()) {
        heat = " The heat checks still fail with each of them: the wall runs hotter than its limit, which a thicker "
               "liner or a shorter exposure fixes, not the closures.";
    } else if (!any_ok && heat_fails) {
        heat = fmt::format(" The heat checks still fail with each of them ({}): once the rating holds, the search aims "
                           "at the hot parts with an insulator disc or another closure metal.",
                           fmt::join(parts, ", "));
    }

    std::string tail;
    if (fasteners.screws && alone) {
        // "Under the MEOP" only where the rating is.
        const std::string why = alone->rated < analysis.meop
                                    ? fmt::format("{} still holds it under the MEOP", mid_sentence(alone->governing))
                                    : std::string("other checks still fail at the MEOP");
        tail = fmt::format(" Changing the fasteners alone ({}) raises it to {}, but {}: shown last.",
                           mid_sentence(alone->title), psi_text(alone->rated), why);
        if (cards.size() >= 5) cards.resize(4);
    } else if (fasteners.screws && std::ranges::none_of(cards, is_fasteners_only)) {
        tail = fasteners.failing
                   ? std::string(" No pattern of screws or pins (sizes up to 2.5 walls across, as many per row as "
                                 "fit, one or two rows) holds in this wall at the MEOP, so the case itself must "
                                 "change.")
                   : fmt::format(" More or larger screws or pins would not help: the screws already hold, and {} "
                                 "is not theirs to fix.",
                                 cause.what);
    }

    const std::size_t n = cards.size();
    // Where the rating already holds, a change clears the checks that fail rather than raising it.
    const std::string does =
        cause.rating_holds
            ? fmt::format("clear{} every failing check at the MEOP", n == 1 ? "s" : "")
            : fmt::format("bring{} the rating up to the MEOP with every strength check passing", n == 1 ? "s" : "");
    out.summary = fmt::format("{} {} change{} that {}; choose one to apply (Undo takes it back).{}{}", cause.head, n,
                              n == 1 ? "" : "s", does, heat, tail);
    if (alone) cards.push_back(std::move(*alone));
    out.suggestions = std::move(cards);
    out.solved = true;
}

void write_unsolved(FixSearch& out, const CaseAnalysis& analysis, std::optional<FixSuggestion> closest, bool tried,
                    FastenerState fasteners, const AloneCard& fasteners_alone) {
    if (closest && closest->meets) {
        std::vector<FixSuggestion> cards;
        cards.push_back(std::move(*closest));
        write_solved(out, analysis, std::move(cards), fasteners, fasteners_alone);
        return;
    }
    const Cause cause = cause_of(analysis);
    // No pressure reaches a size: lowering the MEOP would not help there.
    const std::string_view advice = !cause.sizes ? " Lower the pressure in Granulon, or change the case by hand."
                                    : cause.glands ? " Choose another O-ring or gland by hand."
                                                   : " Change those sizes by hand.";
    constexpr std::string_view tries =
        "No change Vessora tries (screws, edge distance, a thicker stocked wall, a snap ring, a thread, stronger "
        "closures)";
    if (!tried) {
        out.summary = fmt::format("{} Vessora found no change to try for this case.{}", cause.head, advice);
        return;
    }
    if (!closest) {
        // Where only sizes fail the head has said why no change helps.
        out.summary = cause.sizes ? fmt::format("{} None of the changes it tries clears {}.{}", cause.head,
                                                cause.rows == 1 ? "it" : "them", advice)
                                  : fmt::format("{} {} brings it to the MEOP or any nearer to it.{}", cause.head, tries,
                                                advice);
        return;
    }
    // "Short" only where the rating is.
    const std::string how = closest->margin < 0 ? fmt::format("rated {}, {}% short", psi_text(closest->rated),
                                                              fixed(-100 * closest->margin, 0))
                                                : fmt::format("rated {}, but other checks still fail at the MEOP",
                                                              psi_text(closest->rated));
    out.summary =
        fmt::format("{} {} brings it to the MEOP. The closest is below: {}.{}", cause.head, tries, how, advice);
    out.suggestions.push_back(std::move(*closest));
}

}  // namespace vessora::suggest_detail
