// The search for a case that holds its MEOP with every part at the rating's
// temperature yet does not read ok because parts get hotter than that: on
// each end whose parts the closure heats, an insulator disc and the other
// closure metals stocked as bar; where the heat comes through the tube wall,
// a thicker liner. Every trial is analysed in full, and only a trial that
// comes nearer without heating any part that still fails is offered. The
// burn is the motor's: no change here touches the loads.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "engine/catalog.hpp"
#include "engine/heat.hpp"
#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/sizing.hpp"
#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora::suggest_detail {

namespace {

// The discs tried, thinnest first, and the material of a disc where the
// closure has none: the paper phenolic the size presets use.
constexpr double DISC_STEPS[] = {0.0015875, 0.003175, 0.0047625, 0.00635};  // 1/16 to 1/4 in
constexpr std::string_view DISC_MATERIAL = "paper-phenolic";
// The thicker liners tried, as multiples of the liner there is.
constexpr double LINER_TIMES[] = {2, 3, 4};
// How much hotter a part may come out of a change and still count as no
// hotter: far below any decimal a text shows.
constexpr double NO_HOTTER = 1e-6;  // K

// ---------------------------------------------------------------- what fails, and where its heat comes from

// A failing row of an analysis: its index among the checks; whether it
// fails only hot (a strength row that passes with no part hotter than the
// rating's temperature, or a heat row) or at any temperature; the end it
// belongs to; the temperature of its part (a heat row's own figure, a
// strength row's hottest strength); and whether that heat comes through
// the closure of its end (its gas face, or where it meets the tube), not
// through the tube wall.
struct Failing {
    std::size_t index = 0;
    bool hot = false;
    std::optional<CaseEnd> end;
    double t = 0;  // K
    bool through_closure = false;
};

std::optional<CaseEnd> end_of(std::string_view id) {
    if (id.starts_with("fwd.") || id.starts_with("heat.fwd")) return CaseEnd::forward;
    if (id.starts_with("aft.") || id.starts_with("heat.aft")) return CaseEnd::aft;
    return std::nullopt;
}

std::vector<Failing> failing_rows(const CaseAnalysis& a) {
    std::vector<Failing> out;
    auto add = [&](const CheckRow& row, bool hot) {
        Failing f;
        f.index = static_cast<std::size_t>(&row - a.checks.data());
        f.hot = hot;
        f.t = row.quantity == Quantity::temperature ? row.applied : strength_temperature(a, row);
        f.end = end_of(row.id);
        if (!f.end) {
            // The wall's rows belong to an end whose closure heats the tube there.
            for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
                if (heated_by_closure(a, f.t, end)) {
                    f.end = end;
                    break;
                }
            }
        }
        f.through_closure = f.end && heated_by_closure(a, f.t, *f.end);
        out.push_back(f);
    };
    for (const FailingRow& f : failing_strength_rows(a)) add(*f.row, !f.capped);
    for (const CheckRow& row : a.checks) {
        if (!passes(row) && row.id.starts_with("heat.")) add(row, true);
    }
    return out;
}

const CheckRow& row_of(const CaseAnalysis& a, const Failing& f) { return a.checks[f.index]; }

// How far the rows that fail fall short, each by its own margin: the sum of
// their shortfalls (a row whose margin is not a number counts whole).
double shortfall_of(const CaseAnalysis& a, const std::vector<Failing>& failing) {
    double sum = 0;
    for (const Failing& f : failing) {
        const double m = row_of(a, f).margin;
        sum += std::isnan(m) ? 1.0 : std::fmax(0.0, -m);
    }
    return sum;
}

// ---------------------------------------------------------------- the words of ends and parts

// What the hot parts are: the ends they belong to, and the wall where a
// hot row belongs to no end.
struct Aim {
    std::vector<CaseEnd> ends;
    bool wall = false;
};

Aim aim_of(const std::vector<Failing>& failing) {
    Aim aim;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        if (std::ranges::any_of(failing, [&](const Failing& f) { return f.hot && f.end == end; }))
            aim.ends.push_back(end);
    }
    aim.wall = std::ranges::any_of(failing, [](const Failing& f) { return f.hot && !f.end; });
    return aim;
}

// "both closures", or "the forward closure", mid-sentence.
std::string ends_words(std::span<const CaseEnd> ends) {
    if (ends.size() == 2) return "both closures";
    return fmt::format("the {}", mid_sentence(end_name(ends.front())));
}

// "the hot parts of the forward closure", "… of both closures and the wall".
std::string aim_words(const Aim& aim) {
    if (aim.ends.empty()) return "the wall";
    return aim.wall ? ends_words(aim.ends) + " and the wall" : ends_words(aim.ends);
}

// What a failing row says for the summary: a heat row its figures, a
// strength row its shortfall and the hottest strength behind it.
std::string hot_text(const CaseAnalysis& a, const CheckRow& row) {
    if (row.quantity == Quantity::temperature) {
        return fmt::format("{} {}", mid_sentence(row.name), against_text(row.applied, row.allowable));
    }
    return fmt::format("{} at {}", short_text(row), celsius_text(strength_temperature(a, row)));
}

// ---------------------------------------------------------------- the changes tried

// Discs on ends, each of its own thickness, where it has none or a thinner one.
std::optional<FixCandidate> disc_candidate(const CaseDesign& e, std::span<const std::pair<CaseEnd, double>> discs) {
    FixCandidate c;
    c.design = e;
    std::vector<std::pair<CaseEnd, std::string>> lines;
    std::vector<CaseEnd> changed;
    std::vector<std::string> cuts;
    bool thicker = false;
    for (const auto& [end, thickness] : discs) {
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
        cuts.push_back(inches_mm_text(thickness));
    }
    if (changed.empty()) return std::nullopt;
    c.changes = label_closure_texts(std::move(lines));
    c.title = fmt::format("{} on {}", thicker ? "A thicker insulator disc" : "An insulator disc", ends_words(changed));
    const bool two = changed.size() == 2;
    const std::string thick = two && cuts[0] != cuts[1]
                                  ? fmt::format("{} thick on the forward closure and {} on the aft", cuts[0], cuts[1])
                                  : fmt::format("{} thick", cuts[0]);
    c.steps.push_back(MakingStep{StepKind::insulator_disc, changed,
                                 two ? fmt::format("Cut the insulator discs {} to the closures' gas faces and bond "
                                                   "them on.",
                                                   thick)
                                     : fmt::format("Cut the insulator disc {} to the closure's gas face and bond it "
                                                   "on.",
                                                   thick)});
    c.change_count = 1;
    return c;
}

// The metals a closure may be machined from instead: those the catalog
// stocks as bar.
bool stocked_as_bar(const Material& m) {
    return m.category == MaterialCategory::metal && std::ranges::any_of(catalog_table().bar, [&](const BarStock& b) {
               return std::ranges::find(b.materials, m.key) != b.materials.end();
           });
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
                                 fmt::format("Machine {} from {} bar.", ends_words(changed), metal.key)});
    c.change_count = 1;
    return c;
}

// The thicker plain liners tried, thinnest first: twice, three and four times
// the liner there is, and the liner the heat analysis finds would hold the
// wall, each where the heat analysis follows it (at most a fifth of the bore
// or 15 mm) and it leaves the grain its room. None for an EPDM liner, whose
// own analysis sizes it, or a design without a liner.
std::vector<double> liner_steps(const CaseDesign& e, const CaseAnalysis& a) {
    // An automatic liner is as thick as the analysis made it.
    const Liner& was = a.design.liner;
    if (is_epdm_liner_key(was.material) || !(was.thickness > 0)) return {};
    std::vector<double> steps;
    for (const double times : LINER_TIMES) steps.push_back(times * was.thickness);
    if (a.heat && a.heat->liner_needed && *a.heat->liner_needed > was.thickness) {
        steps.push_back(automatic_liner_thickness(*a.heat->liner_needed, e.hardware));
    }
    const double bore = e.tube.od - 2 * e.tube.wall;
    double grain = 0;
    for (const GrainShape& g : e.grains) grain = std::fmax(grain, g.od);
    std::erase_if(steps, [&](double t) {
        return !(t > was.thickness + 1e-9) || t > liner_search_most(bore) ||
               (grain > 0 && bore - was.clearance - 2 * t < grain);
    });
    std::ranges::sort(steps);
    const auto [first, last] = std::ranges::unique(steps, [](double x, double y) { return std::fabs(x - y) < 1e-7; });
    steps.erase(first, last);
    return steps;
}

// The plain liner of `base`, `was` thick as analysed, made `thickness`
// thick, the nozzle fitted again to its bore where the aft end carries one;
// none when it cannot be.
std::optional<FixCandidate> liner_candidate(const CaseDesign& base, double was, double thickness,
                                            const SearchRun& run) {
    FixCandidate c;
    c.design = base;
    Liner& liner = c.design.liner;
    liner.thickness = thickness;
    liner.auto_ = false;
    liner.catalog.reset();
    const auto refitted = resize_aft(c.design, run);
    if (!refitted) return std::nullopt;
    const std::string name = mid_sentence(material_name_or(material_by_key(liner.material), liner.material));
    const double left = base.tube.od - 2 * base.tube.wall - liner.clearance - 2 * thickness;
    c.changes.push_back(fmt::format("A {} {} liner (was {}): the bore left for the propellant is {}.",
                                    inches_mm_text(thickness), name, inches_mm_text(was), inches_mm_text(left)));
    if (*refitted) c.changes.emplace_back(NOZZLE_REFIT_LINE);
    c.title = "A thicker liner";
    c.steps.push_back(MakingStep{StepKind::liner, {},
                                 fmt::format("Make the liner {} thick of {}.", inches_mm_text(thickness), name)});
    c.change_count = 1;
    return c;
}

// ---------------------------------------------------------------- trials

// A candidate analysed in full, and how it stands against the design.
struct Trial {
    FixCandidate candidate;
    std::optional<CaseAnalysis> analysis;
    std::vector<Failing> failing;
    bool offered = false;  // it holds the MEOP, comes nearer and heats no part that still fails
    bool within = false;   // no row fails hot
    double shortfall = 0;
    // The ends (forward, aft) at which a row fails that passed or a part that
    // still fails is hotter, and whether a row of no end does.
    std::array<bool, 2> spoils{};
    bool spoils_wall = false;
};

// Whether the trial leaves every row of `rows` of the design passing.
bool clears(const Trial& t, const CaseAnalysis& base, std::span<const Failing> rows) {
    return std::ranges::none_of(rows, [&](const Failing& w) {
        return std::ranges::any_of(t.failing, [&](const Failing& f) {
            return row_of(*t.analysis, f).id == row_of(base, w).id;
        });
    });
}

Trial judged(FixCandidate c, const CaseLoads* loads, const CaseAnalysis& base, const std::vector<Failing>& was,
             double was_short, HeatMemo& memo, const SearchRun& run) {
    Trial t;
    t.candidate = std::move(c);
    auto a = timed(run, SearchCall::full_analysis, [&] { return analyze_design(t.candidate.design, loads, &memo); });
    if (!a) return t;
    t.analysis = std::move(*a);
    const CaseAnalysis& now = *t.analysis;
    t.failing = failing_rows(now);
    t.shortfall = shortfall_of(now, t.failing);
    t.within = std::ranges::none_of(t.failing, [](const Failing& f) { return f.hot; });
    // Nothing fails that passed, and no part that still fails is hotter.
    for (const Failing& f : t.failing) {
        const auto before = std::ranges::find_if(
            was, [&](const Failing& w) { return row_of(base, w).id == row_of(now, f).id; });
        if (before != was.end() && f.t <= before->t + NO_HOTTER) continue;
        if (f.end) t.spoils[end_index(*f.end)] = true;
        else t.spoils_wall = true;
    }
    const bool nearer = t.failing.size() < was.size() || (t.failing.size() == was.size() && t.shortfall < was_short);
    t.offered = nearer && !t.spoils[0] && !t.spoils[1] && !t.spoils_wall && meets_meop(now);
    return t;
}

// Picks the better of two offered trials: fewer failing rows, then less shortfall.
bool better(const Trial& a, const Trial& b) {
    return std::tuple(a.failing.size(), total_order_key(a.shortfall)) <
           std::tuple(b.failing.size(), total_order_key(b.shortfall));
}

// A card and the trial it shows.
struct Card {
    FixSuggestion card;
    const Trial* trial = nullptr;
};

// What was tried: the ends that had the discs and the metals, and the
// thickest liner (none when no liner could be tried).
struct HotTried {
    std::vector<CaseEnd> closure_ends;
    std::optional<double> liner;
};

// "1 change", "3 changes".
std::string changes_count(std::size_t n) { return fmt::format("{} change{}", n, n == 1 ? "" : "s"); }

// What the cards do for the hot parts: all, some or none of them bring
// them within their limits (the ones that do ranked first).
std::string cards_sentence(const std::vector<Card>& cards, const Aim& aim) {
    const std::size_t n = cards.size();
    const auto k = static_cast<std::size_t>(std::ranges::count_if(cards, [](const Card& c) { return c.trial->within; }));
    const std::string parts = aim_words(aim);
    const std::string_view s = n == 1 ? "s" : "";
    if (k == n) {
        const bool any_ok = std::ranges::any_of(cards, [](const Card& c) { return c.card.ok; });
        return fmt::format("{} to the case that bring{} the hot parts of {} within their limits; choose one to apply "
                           "(Undo takes it back).{}",
                           changes_count(n), s, parts,
                           any_ok  ? ""
                           : n == 1 ? " It does not clear every check: the card lists what still fails."
                                    : " None of them clears every check: each card lists what still fails.");
    }
    if (k == 0) {
        return fmt::format("{} to the case that bring{} the hot parts of {} nearer their limits; choose one to apply "
                           "(Undo takes it back). {} what it leaves failing.",
                           changes_count(n), s, parts,
                           n == 1 ? "It does not bring them within them: its card lists"
                                  : "None brings them within them: each card lists");
    }
    const std::size_t m = n - k;
    return fmt::format("{} to the case; choose one to apply (Undo takes it back). {} the hot parts of {} within their "
                       "limits; {} them nearer, and {} what it leaves failing.",
                       changes_count(n), k == 1 ? std::string("The first brings") : fmt::format("The first {} bring", k),
                       parts, m == 1 ? std::string("the other brings") : fmt::format("the other {} bring", m),
                       m == 1 ? "its card lists" : "each of their cards lists");
}

// Where a failing row's heat comes from, mid-sentence.
std::string path_words(const Failing& f) {
    if (f.through_closure) return fmt::format("through the {}", mid_sentence(end_name(*f.end)));
    if (f.end) {
        return fmt::format("through the tube wall at the {} end, not through the closure",
                           *f.end == CaseEnd::forward ? "forward" : "aft");
    }
    return "from the gas through the liner, along the tube";
}

// The sentence of a hot row that every card leaves failing, as the first
// card leaves it (or the design, without a card): its part, its figures,
// where its heat comes from and, where no change tried clears it, what was
// tried.
std::string left_sentence(const CaseAnalysis& a, const Failing& f, bool nothing_clears, bool first_card,
                          const HotTried& tried) {
    const CheckRow& row = row_of(a, f);
    const std::string figures = row.quantity == Quantity::temperature
                                    ? fmt::format("the {} is past its limit ({})", mid_sentence(row.name),
                                                  against_text(row.applied, row.allowable))
                                    : fmt::format("{} fails", hot_text(a, row));
    std::string how;
    if (!nothing_clears) {
        how = "; the changes Vessora tried that clear it heat another part that still fails, or make a check fail "
              "that passes now, so they are not offered";
    } else if (f.through_closure) {
        if (std::ranges::find(tried.closure_ends, *f.end) != tried.closure_ends.end()) {
            const Material* m = material_by_key(closure_of(a.design, *f.end).material);
            how = fmt::format(", and no insulator disc up to {}{} brings it within",
                              inches_mm_text(DISC_STEPS[std::size(DISC_STEPS) - 1]),
                              m && m->category == MaterialCategory::metal ? " or closure metal stocked as bar" : "");
        }
    } else if (tried.liner) {
        how = fmt::format(", and no liner up to {} thick brings it within", inches_mm_text(*tried.liner));
    } else {
        how = ", and no thicker liner fits this case";
    }
    const std::string head = first_card ? "With the first change, " : "With every change Vessora tries, ";
    return fmt::format(" {}{}: its heat comes {}{}.", head, figures, path_words(f), how);
}

// The summary: what fails and why, what the cards do, and what stays.
void write_hot_summary(FoundFixes& found, const CaseAnalysis& analysis, const std::vector<Failing>& failing,
                       const Aim& aim, std::vector<Card> cards, const std::vector<const Trial*>& trials,
                       const HotTried& tried) {
    FixSearch& out = found.answer;
    // What fails: the strength rows that fail only at their parts'
    // temperatures (the first three named), the heat rows past their limits,
    // the rest.
    std::vector<std::string> strength, heat, other;
    std::size_t n_strength = 0;
    for (const Failing& f : failing) {
        const CheckRow& row = row_of(analysis, f);
        if (!f.hot) {
            other.push_back(short_text(row));
        } else if (row.id.starts_with("heat.")) {
            heat.push_back(hot_text(analysis, row));
        } else if (n_strength++ < 3) {
            strength.push_back(hot_text(analysis, row));
        }
    }
    if (n_strength > 3) strength.push_back(fmt::format("and {} more", n_strength - 3));
    std::string summary = fmt::format("Rated {} against the {} MEOP, and the rating holds",
                                      psi_text(analysis.rating.meop), psi_text(analysis.meop));
    std::vector<std::string> hot;
    const auto checks = [](std::size_t n) {
        return fmt::format("{} check{} fail{}", n, n == 1 ? "" : "s", n == 1 ? "s" : "");
    };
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
    if (!cards.empty()) summary += " " + cards_sentence(cards, aim);

    // Each hot row that every card leaves failing, as the first card leaves
    // it, and why.
    HotFindings findings;
    findings.liner = tried.liner;
    for (const Card& c : cards) findings.within.push_back(c.trial->within);
    const Trial* first = cards.empty() ? nullptr : cards.front().trial;
    for (const Failing& f : failing) {
        if (!f.hot) continue;
        const std::string& id = row_of(analysis, f).id;
        auto left_in = [&](const Trial* t) {
            return std::ranges::find_if(t->failing, [&](const Failing& g) { return row_of(*t->analysis, g).id == id; });
        };
        auto fails_in = [&](const Trial* t) { return t->analysis && left_in(t) != t->failing.end(); };
        if (!std::ranges::all_of(cards, [&](const Card& c) { return fails_in(c.trial); })) continue;
        const bool nothing_clears = std::ranges::all_of(trials, [&](const Trial* t) {
            return !t->analysis || fails_in(t);
        });
        const Failing& said = first ? *left_in(first) : f;
        summary += left_sentence(first ? *first->analysis : analysis, said, nothing_clears, first != nullptr, tried);
        findings.left.push_back({id, said.end, said.through_closure, nothing_clears});
    }
    if (cards.empty() && !hot.empty()) {
        summary += " The burn belongs to the motor and is not changed here: shorten it in Granulon, or change the case "
                   "by hand.";
    } else if (cards.empty()) {
        summary += " Change the case by hand.";
    }
    out.summary = std::move(summary);
    out.solved = !cards.empty();
    for (Card& c : cards) out.suggestions.push_back(std::move(c.card));
    found.hot = std::move(findings);
}

}  // namespace

void search_hot(FoundFixes& found, const CaseDesign& e, const CaseLoads* loads, const CaseAnalysis& analysis,
                const SearchRun& run) {
    const std::vector<Failing> failing = failing_rows(analysis);
    const double was_short = shortfall_of(analysis, failing);
    const Aim aim = aim_of(failing);
    HeatMemo memo;
    auto judge = [&](FixCandidate c, const SearchRun& r) {
        return judged(std::move(c), loads, analysis, failing, was_short, memo, r);
    };

    // Every end with a hot part its closure heats gets the discs and the
    // metals; a hot part the tube wall heats, the thicker liners.
    auto heated_at = [&](CaseEnd end) {
        std::vector<Failing> rows;
        for (const Failing& f : failing) {
            if (f.hot && f.end == end && f.through_closure) rows.push_back(f);
        }
        return rows;
    };
    std::vector<CaseEnd> closure_ends;
    for (const CaseEnd end : aim.ends) {
        if (!heated_at(end).empty()) closure_ends.push_back(end);
    }
    auto wall_rows_of = [](const std::vector<Failing>& rows) {
        std::vector<Failing> out;
        for (const Failing& f : rows) {
            if (f.hot && !f.through_closure) out.push_back(f);
        }
        return out;
    };
    const std::vector<Failing> wall_rows = wall_rows_of(failing);
    std::vector<const Material*> metals;
    for (const Material& m : material_table()) {
        if (stocked_as_bar(m)) metals.push_back(&m);
    }
    const std::vector<double> liner_ladder = liner_steps(e, analysis);

    // The discs on every such end at once, thinnest first: an end keeps the
    // disc that clears the rows its closure heats, the others go on to the
    // next (an end past the thickest keeps that).
    auto disc_ladder = [&](const SearchRun& r) {
        struct At {
            CaseEnd end;
            std::size_t step;
            bool done;
            std::vector<Failing> rows;
        };
        std::vector<At> ends;
        for (const CaseEnd end : closure_ends) {
            const std::optional<Insulation>& has = closure_of(e, end).insulation;
            std::size_t step = 0;
            while (step < std::size(DISC_STEPS) && has && has->thickness >= DISC_STEPS[step] - 1e-9) ++step;
            if (step < std::size(DISC_STEPS)) ends.push_back({end, step, false, heated_at(end)});
        }
        std::vector<Trial> out;
        while (std::ranges::any_of(ends, [](const At& at) { return !at.done; })) {
            std::vector<std::pair<CaseEnd, double>> discs;
            for (const At& at : ends) discs.emplace_back(at.end, DISC_STEPS[at.step]);
            auto c = disc_candidate(e, discs);
            if (!c) break;
            out.push_back(judge(std::move(*c), r));
            for (At& at : ends) {
                if (at.done) continue;
                if (out.back().analysis && clears(out.back(), analysis, at.rows)) {
                    at.done = true;
                } else if (at.step + 1 < std::size(DISC_STEPS)) {
                    ++at.step;
                } else {
                    at.done = true;
                }
            }
        }
        return out;
    };

    // The thicker liners on a base (the design, or a change of its
    // closures), thinnest first, up to the first that clears the rows the
    // tube wall heats in the base's own analysis.
    auto liners_on = [&](const FixCandidate* base, const CaseAnalysis& base_analysis, std::span<const Failing> rows,
                         const SearchRun& r) {
        std::vector<Trial> out;
        for (const double t : liner_ladder) {
            auto liner = liner_candidate(base ? base->design : e, base_analysis.design.liner.thickness, t, r);
            if (!liner) continue;
            out.push_back(judge(base ? join_fix_candidates(*base, std::move(*liner)) : std::move(*liner), r));
            if (out.back().offered && clears(out.back(), base_analysis, rows)) break;
        }
        return out;
    };

    // The trials, one task each: the disc ladder; each metal on every such
    // end at once, then, where that is not offered, on each end alone; the
    // liners.
    std::vector<Trial> discs;
    std::vector<std::vector<Trial>> by_metal(metals.size());
    std::vector<Trial> liners;
    parallel_for(metals.size() + 2, run, [&](std::size_t k) {
        const SearchRun one = serial(run);
        if (k == 0) {
            discs = disc_ladder(one);
        } else if (k == metals.size() + 1) {
            if (!wall_rows.empty()) liners = liners_on(nullptr, analysis, wall_rows, one);
        } else {
            const Material& m = *metals[k - 1];
            std::vector<Trial>& tried = by_metal[k - 1];
            auto both = metal_candidate(e, closure_ends, m);
            if (!both) return;
            const bool two = both->steps.front().ends.size() == 2;
            tried.push_back(judge(std::move(*both), one));
            // On both ends it spoils one of them: the other end alone may
            // still be offered, and the end it spoils alone is spoilt alike.
            const Trial& at_both = tried.front();
            if (!two || at_both.offered || at_both.spoils_wall || at_both.spoils[0] == at_both.spoils[1]) return;
            for (const CaseEnd end : closure_ends) {
                if (at_both.spoils[end_index(end)]) continue;
                if (auto c = metal_candidate(e, std::span(&end, 1), m)) tried.push_back(judge(std::move(*c), one));
            }
        }
    });

    // What is offered: the disc that clears every end, else the best one;
    // each metal as tried on every end, else on each end alone; the thinnest
    // liner that clears.
    std::vector<const Trial*> offers;
    const Trial* disc = nullptr;
    for (const Trial& t : discs) {
        if (t.offered && (!disc || better(t, *disc))) disc = &t;
    }
    if (disc) offers.push_back(disc);
    for (const std::vector<Trial>& tried : by_metal) {
        if (tried.empty()) continue;
        if (tried.front().offered) {
            offers.push_back(&tried.front());
            continue;
        }
        for (std::size_t i = 1; i < tried.size(); ++i) {
            if (tried[i].offered) offers.push_back(&tried[i]);
        }
    }
    for (const Trial& t : liners) {
        if (t.offered && clears(t, analysis, wall_rows)) offers.push_back(&t);
    }

    // Where no change brings every hot part within its limits, the best
    // change of the closures that leaves parts the tube wall heats gets the
    // thicker liners as well.
    std::vector<Trial> paired;
    const bool none_within = std::ranges::none_of(offers, [](const Trial* t) { return t->within; });
    const Trial* best = nullptr;
    for (const Trial* t : offers) {
        if (t->candidate.steps.front().kind != StepKind::liner && (!best || better(*t, *best))) best = t;
    }
    if (none_within && best) {
        const std::vector<Failing> left = wall_rows_of(best->failing);
        if (!left.empty()) {
            paired = liners_on(&best->candidate, *best->analysis, left, run);
            for (const Trial& t : paired) {
                if (t.offered && clears(t, *best->analysis, left)) offers.push_back(&t);
            }
        }
    }
    HotTried tried{closure_ends, std::nullopt};
    for (const std::vector<Trial>* ladder : {&liners, &paired}) {
        if (!ladder->empty()) {
            tried.liner = std::fmax(tried.liner.value_or(0), ladder->back().candidate.design.liner.thickness);
        }
    }

    // Ranked: every part within its limits first, then the fewest rows
    // failing and the least shortfall, and only then the rest.
    std::vector<Card> cards;
    for (const Trial* t : offers) {
        if (std::ranges::any_of(cards, [&](const Card& k) { return designs_equal(k.card.design, t->candidate.design); }))
            continue;
        cards.push_back({timed(run, SearchCall::card,
                               [&] { return build_fix_suggestion(t->candidate, *t->analysis, analysis); }),
                         t});
    }
    std::ranges::stable_sort(cards, {}, [](const Card& k) {
        const FixSuggestion& c = k.card;
        return std::tuple(!c.meets, !c.ok, !k.trial->within, k.trial->failing.size(),
                          total_order_key(k.trial->shortfall), c.alloy, c.special_order, change_kind(c),
                          c.change_count, total_order_key(c.mass));
    });
    if (cards.size() > 5) cards.resize(5);

    std::vector<const Trial*> trials;
    for (const std::vector<Trial>* list : {&discs, &liners, &paired}) {
        for (const Trial& t : *list) trials.push_back(&t);
    }
    for (const std::vector<Trial>& list : by_metal) {
        for (const Trial& t : list) trials.push_back(&t);
    }
    write_hot_summary(found, analysis, failing, aim, std::move(cards), trials, tried);
}

}  // namespace vessora::suggest_detail
