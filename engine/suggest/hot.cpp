// The search for a case that holds its MEOP with every part at the rating's
// temperature yet does not read ok because parts get hotter than that: an
// insulator disc or another closure metal on the ends the heat comes
// through, each analysed in full. The burn is the motor's: no change here
// touches the loads.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/suggest/common.hpp"
#include "engine/temps.hpp"
#include "engine/util.hpp"

namespace vessora::suggest_detail {

namespace {

// The discs tried, thinnest first, and the material of a disc where the
// closure has none: the paper phenolic the size presets use.
constexpr double DISC_STEPS[] = {0.0015875, 0.003175, 0.0047625, 0.00635};  // 1/16 to 1/4 in
constexpr std::string_view DISC_MATERIAL = "paper-phenolic";

// A failing row of the analysis, and the closure end through which heat
// makes it fail (none: the wall itself, or no heat at all).
struct FailingCheck {
    const CheckRow* row = nullptr;
    bool hot = false;  // it fails with parts hotter than the rating's temperature, or past their limits
    std::optional<CaseEnd> end;
    bool part_heat = false;  // a heat row of one end's own part (its screws, adhesive, ...)
};

std::optional<CaseEnd> end_of(std::string_view id) {
    if (id.starts_with("fwd.") || id.starts_with("heat.fwd")) return CaseEnd::forward;
    if (id.starts_with("aft.") || id.starts_with("heat.aft")) return CaseEnd::aft;
    return std::nullopt;
}

// The failing rows: a strength row that passes with no part hotter than the
// rating's temperature, or a heat row, is hot. A hot row of an end belongs
// to it where its closure brings heat there: the closure itself hotter than
// the rating's temperature, or soaking into the tube's end past the wall's
// own peak; the wall's heat rows belong to such an end too. Any other hot
// row is the wall's.
std::vector<FailingCheck> failing_checks(const CaseAnalysis& a) {
    std::optional<PartTemps> soak;
    if (a.heat) soak = soak_temperatures(*a.heat, a.design);
    auto soaks_tube_end = [&](CaseEnd end) {
        return soak && (end == CaseEnd::aft ? soak->tube_aft : soak->tube_fwd).value_or(soak->tube) > soak->tube;
    };
    auto closure_heats = [&](CaseEnd end) {
        return (end == CaseEnd::aft ? a.temps.aft : a.temps.forward) > a.rating.temperature || soaks_tube_end(end);
    };
    auto heated_end = [&](std::string_view id) -> std::optional<CaseEnd> {
        if (const auto end = end_of(id); end && closure_heats(*end)) return end;
        if (!id.starts_with("heat.tube")) return std::nullopt;
        for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
            if (soaks_tube_end(end)) return end;
        }
        return std::nullopt;
    };
    std::vector<FailingCheck> out;
    for (const FailingRow& f : failing_strength_rows(a)) {
        out.push_back({f.row, !f.capped, f.capped ? std::nullopt : heated_end(f.row->id)});
    }
    for (const CheckRow& row : a.checks) {
        if (passes(row) || !row.id.starts_with("heat.")) continue;
        out.push_back({&row, true, heated_end(row.id), end_of(row.id).has_value()});
    }
    return out;
}

// What a failing row says for the summary: a heat row its figures, a
// strength row its shortfall and the hottest strength behind it.
std::string hot_text(const FailingCheck& f) {
    const CheckRow& row = *f.row;
    if (row.quantity == Quantity::temperature) {
        return fmt::format("{} {} against {}", mid_sentence(row.name), celsius_text(row.applied),
                           celsius_text(row.allowable));
    }
    double hottest = 0;
    for (const StrengthSource& s : row.strengths) hottest = std::fmax(hottest, s.t_k);
    return hottest > 0 ? fmt::format("{} at {}", short_text(row), celsius_text(hottest)) : short_text(row);
}

std::vector<CaseEnd> hot_ends(const std::vector<FailingCheck>& failing) {
    std::vector<CaseEnd> ends;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        if (std::ranges::any_of(failing, [&](const FailingCheck& f) { return f.hot && f.end == end; }))
            ends.push_back(end);
    }
    return ends;
}

// "both closures", or "the forward closure", mid-sentence.
std::string ends_words(std::span<const CaseEnd> ends) {
    if (ends.size() == 2) return "both closures";
    return fmt::format("the {}", mid_sentence(end_name(ends.front())));
}

// Discs of `thickness` on the ends, where they have none or a thinner one.
std::optional<FixCandidate> disc_candidate(const CaseDesign& e, std::span<const CaseEnd> ends, double thickness) {
    FixCandidate c;
    c.design = e;
    std::vector<std::pair<CaseEnd, std::string>> lines;
    std::vector<CaseEnd> changed;
    bool thicker = false;
    for (const CaseEnd end : ends) {
        Closure& closure = closure_of(c.design, end);
        const std::optional<Insulation> was = closure.insulation;
        if (was && was->thickness >= thickness - 1e-9) continue;
        const std::string material = was ? was->material : std::string(DISC_MATERIAL);
        closure.insulation = Insulation{material, thickness};
        thicker = thicker || was.has_value();
        changed.push_back(end);
        lines.emplace_back(end, fmt::format("a {} {} insulator disc over its gas face ({})", inches_mm_text(thickness),
                                            mid_sentence(material_name_or(material_by_key(material), material)),
                                            was ? fmt::format("was {}", inches_mm_text(was->thickness))
                                                : std::string("it had none")));
    }
    if (changed.empty()) return std::nullopt;
    c.changes = label_closure_texts(std::move(lines));
    c.title = fmt::format("{} on {}", thicker ? "A thicker insulator disc" : "An insulator disc", ends_words(changed));
    c.steps.push_back(MakingStep{StepKind::insulator_disc, changed,
                                 fmt::format("Cut the insulator disc{} {} thick to the closure's gas face and bond it "
                                             "on.",
                                             changed.size() == 2 ? "s" : "", inches_mm_text(thickness))});
    c.change_count = 1;
    return c;
}

// The ends' metal closures made of `metal`.
std::optional<FixCandidate> metal_candidate(const CaseDesign& e, std::span<const CaseEnd> ends, const Material& metal) {
    FixCandidate c;
    c.design = e;
    std::vector<CaseEnd> changed;
    std::vector<std::pair<CaseEnd, std::string>> lines;
    for (const CaseEnd end : ends) {
        Closure& closure = closure_of(c.design, end);
        const Material* was = material_by_key(closure.material);
        if (!was || was->category != MaterialCategory::metal || closure.material == metal.key) continue;
        lines.emplace_back(end, fmt::format("{} in place of {}", metal.name, was->name));
        closure.material = metal.key;
        changed.push_back(end);
    }
    if (changed.empty()) return std::nullopt;
    c.changes = label_closure_texts(std::move(lines));
    c.title = fmt::format("{} of {}", ends_name(changed), metal.name);
    c.steps.push_back(MakingStep{StepKind::closure_bar, changed,
                                 fmt::format("Machine {} from {} bar.", ends_words(changed), metal.name)});
    c.change_count = 1;
    return c;
}

// A candidate analysed in full and what it leaves failing.
struct Tried {
    FixSuggestion card;
    std::size_t failing = 0;
    bool clears_hot = false;  // no part of an end is left hotter than it may get
};

std::optional<Tried> try_candidate(const FixCandidate& c, const CaseLoads* loads, const CaseAnalysis& current,
                                   const std::vector<FailingCheck>& was, const SearchRun& run) {
    auto a = timed(run, SearchCall::full_analysis, [&] { return analyze_design(c.design, loads); });
    if (!a) return std::nullopt;
    const std::vector<FailingCheck> now = failing_checks(*a);
    // A change that makes a row fail that passed is no help.
    for (const FailingCheck& f : now) {
        const bool failed = std::ranges::any_of(was, [&](const FailingCheck& w) { return w.row->id == f.row->id; });
        if (!failed) return std::nullopt;
    }
    Tried t;
    t.failing = now.size();
    // A part of an end still past its limit counts, whatever heats it now.
    t.clears_hot = std::ranges::none_of(now, [](const FailingCheck& f) { return f.hot && (f.end || f.part_heat); });
    t.card = timed(run, SearchCall::card, [&] { return build_fix_suggestion(c, std::move(*a), current); });
    if (!t.card.meets || t.failing >= was.size()) return std::nullopt;
    return t;
}

}  // namespace

void search_hot(FixSearch& out, const CaseDesign& e, const CaseLoads* loads, const CaseAnalysis& analysis,
                const SearchRun& run) {
    const std::vector<FailingCheck> failing = failing_checks(analysis);
    const std::vector<CaseEnd> ends = hot_ends(failing);

    std::vector<FixSuggestion> cards;
    bool clears = false;  // some card brings every hot part within its limits
    if (!ends.empty()) {
        // The thinnest disc that clears the hot rows of the ends, else the
        // one that leaves the fewest failing.
        std::optional<Tried> disc;
        for (const double t : DISC_STEPS) {
            const auto c = disc_candidate(e, ends, t);
            if (!c) continue;
            auto tried = try_candidate(*c, loads, analysis, failing, run);
            const bool better = tried && (!disc || (tried->clears_hot && !disc->clears_hot) ||
                                          (tried->clears_hot == disc->clears_hot && tried->failing < disc->failing));
            if (better) disc = std::move(tried);
            if (disc && disc->clears_hot) break;
        }
        if (disc) {
            clears = disc->clears_hot;
            cards.push_back(std::move(disc->card));
        }
        // Every other closure metal.
        std::vector<FixCandidate> metals;
        for (const Material& m : material_table()) {
            if (m.category != MaterialCategory::metal) continue;
            if (auto c = metal_candidate(e, ends, m)) metals.push_back(std::move(*c));
        }
        std::vector<std::optional<Tried>> tried(metals.size());
        parallel_for(metals.size(), run, [&](std::size_t i) {
            tried[i] = try_candidate(metals[i], loads, analysis, failing, serial(run));
        });
        for (auto& t : tried) {
            if (!t) continue;
            clears = clears || t->clears_hot;
            cards.push_back(std::move(t->card));
        }
        rank_cards(cards);
        if (cards.size() > 5) cards.resize(5);
    }

    // What fails: the strength rows that fail only at their parts'
    // temperatures (the first three named), the heat rows past their limits,
    // the rest. The wall is named where heat no closure brings fails a row
    // other than an end part's own limit.
    std::vector<std::string> strength, heat, other;
    std::size_t n_strength = 0;
    bool wall = false;
    for (const FailingCheck& f : failing) {
        if (!f.hot) {
            other.push_back(short_text(*f.row));
            continue;
        }
        wall = wall || (!f.end && !f.part_heat);
        if (f.row->id.starts_with("heat.")) {
            heat.push_back(hot_text(f));
        } else if (n_strength++ < 3) {
            strength.push_back(hot_text(f));
        }
    }
    if (n_strength > 3) strength.push_back(fmt::format("and {} more", n_strength - 3));
    std::string summary = fmt::format("Rated {} against the {} MEOP, and the rating holds",
                                      psi_text(analysis.rating.meop), psi_text(analysis.meop));
    std::vector<std::string> hot;
    const auto checks = [](std::size_t n) { return fmt::format("{} check{} fail{}", n, n == 1 ? "" : "s", n == 1 ? "s" : ""); };
    if (n_strength > 0) {
        hot.push_back(fmt::format("{} with parts hotter than the rating's {}: {}", checks(n_strength),
                                  celsius_text(analysis.rating.temperature), fmt::join(strength, "; ")));
    }
    if (!heat.empty()) {
        hot.push_back(fmt::format("{} past {} temperature limit{}: {}", checks(heat.size()),
                                  heat.size() == 1 ? "its" : "their", heat.size() == 1 ? "" : "s",
                                  fmt::join(heat, "; ")));
    }
    summary += hot.empty() ? std::string(".") : fmt::format(", but {}.", fmt::join(hot, ", and "));
    if (!other.empty()) {
        summary += fmt::format(" {} other check{} fail{}: {}.", other.size(), other.size() == 1 ? "" : "s",
                               other.size() == 1 ? "s" : "", fmt::join(other, "; "));
    }
    if (!cards.empty()) {
        const std::size_t n = cards.size();
        const bool any_ok = std::ranges::any_of(cards, [](const FixSuggestion& c) { return c.ok; });
        summary += fmt::format(" {} change{} to the case that bring{} the hot parts of {} {} their limits; choose one "
                               "to apply (Undo takes it back).{}",
                               n, n == 1 ? "" : "s", n == 1 ? "s" : "", ends_words(ends), clears ? "within" : "nearer",
                               any_ok  ? ""
                               : n == 1 ? " It does not clear every check: the card lists what still fails."
                                        : " None of them clears every check: each card lists what still fails.");
    } else if (!ends.empty()) {
        summary += fmt::format(" No insulator disc up to {} and no other closure metal Vessora tries brings the hot "
                               "parts of {} within their limits.",
                               inches_mm_text(DISC_STEPS[std::size(DISC_STEPS) - 1]), ends_words(ends));
    }
    if (wall) {
        summary += " The wall itself runs hotter than its limit, which a thicker liner or a shorter exposure fixes, "
                   "not the closures.";
    }
    if (cards.empty() && !hot.empty()) {
        summary += " The burn belongs to the motor and is not changed here: shorten it in Granulon, or change the case "
                   "by hand.";
    } else if (cards.empty()) {
        summary += " Change the case by hand.";
    }
    out.summary = std::move(summary);
    out.solved = !cards.empty();
    out.suggestions = std::move(cards);
}

}  // namespace vessora::suggest_detail
