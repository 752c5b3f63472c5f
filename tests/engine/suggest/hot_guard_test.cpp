// The search for hot parts, over generated designs that hold their MEOP but
// run parts past their limits: wound and metal tubes of each material,
// every retention, closures of every metal, bare or behind discs, liners of
// several thicknesses, burns of 1.5 to 20 s, one end hot or both. For every
// card, the design's own fresh analysis makes each of the card's words and
// each of the summary's true: its verdict and rating, what it says brings
// the hot parts within their limits, every row it says still fails with its
// figures, the part its heat line names, no part it leaves failing hotter
// than before and nothing failing that passed; a disc that clears its end
// is the thinnest that does, thinner ones cut again here; and every hot row the summary
// says stays fails with each card, and with each change Vessora tries where
// it says so, changes made here again one by one.
//
// The test runs two hundred designs. The same guard over thousands, by hand,
// prints its counts:
//   VESSORA_HOT_DESIGNS=3000 build/tests/engine_tests
//     --gtest_also_run_disabled_tests --gtest_filter='HotGuard.DISABLED_*'

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/checks.hpp"
#include "engine/design.hpp"
#include "engine/heat.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/suggest.hpp"
#include "engine/suggest/common.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/hot_designs.hpp"

namespace vessora {
namespace {

using fixtures::SeededRandom;
using hot_designs::hot_design;

// ---------------------------------------------------------------- the guard's own reading of an analysis

bool failing(const CheckRow& r) { return !r.pass && !r.advisory; }

const CheckRow* row_with(const CaseAnalysis& a, std::string_view id) {
    const auto at = std::ranges::find(a.checks, id, &CheckRow::id);
    return at == a.checks.end() ? nullptr : &*at;
}

bool fails(const CaseAnalysis& a, std::string_view id) {
    const CheckRow* r = row_with(a, id);
    return r && failing(*r);
}

// The rows that fail with every part at most at the rating's temperature.
std::vector<std::string> failing_capped(const CaseAnalysis& a) {
    const Factors& f = a.design.factors;
    const auto rows = check_tube(a.design, a.forward, a.aft, a.meop, capped_temps(a.temps, a.rating.temperature),
                                 f.df_ultimate, f.df_yield);
    std::vector<std::string> ids;
    if (rows) {
        for (const CheckRow& r : *rows) {
            if (failing(r)) ids.push_back(r.id);
        }
    }
    return ids;
}

// A row that fails hot: a heat row, or a strength row that passes with no
// part hotter than the rating's temperature.
bool fails_hot(const CheckRow& r, const std::vector<std::string>& capped) {
    if (!failing(r)) return false;
    return r.id.starts_with("heat.") || std::ranges::find(capped, r.id) == capped.end();
}

double hottest_strength(const CheckRow& r) {
    double t = 0;
    for (const StrengthSource& s : r.strengths) t = std::fmax(t, s.t_k);
    return t;
}

double shortfall(const CaseAnalysis& a) {
    double sum = 0;
    for (const CheckRow& r : a.checks) {
        if (failing(r)) sum += std::isnan(r.margin) ? 1.0 : std::fmax(0.0, -r.margin);
    }
    return sum;
}

// The discs the search may cut, thinnest first.
constexpr double DISCS[] = {0.0015875, 0.003175, 0.0047625, 0.00635};

Closure& closure_at(CaseDesign& d, CaseEnd end) { return end == CaseEnd::forward ? d.forward : d.aft; }
const Closure& closure_at(const CaseDesign& d, CaseEnd end) { return end == CaseEnd::forward ? d.forward : d.aft; }

// The end a row belongs to by its id; none for the wall's.
std::optional<CaseEnd> end_of_row(std::string_view id) {
    if (id.starts_with("fwd.") || id.starts_with("heat.fwd")) return CaseEnd::forward;
    if (id.starts_with("aft.") || id.starts_with("heat.aft")) return CaseEnd::aft;
    return std::nullopt;
}

std::size_t failing_count(const CaseAnalysis& a) {
    return static_cast<std::size_t>(std::ranges::count_if(a.checks, failing));
}

// A row's temperature and limit as a text may write them: "{t} °C against
// {limit} °C", both rounded from their values to the decimals the text
// chose, reading apart in °C and in °F alike.
bool says_against(std::string_view text, std::string_view name, double t, double limit) {
    for (int d = 0; d <= 9; ++d) {
        const std::string t_d = fixed(t - 273.15, d);
        const std::string l_d = fixed(limit - 273.15, d);
        const bool apart = t_d != l_d && fixed((t - 273.15) * 1.8 + 32, d) != fixed((limit - 273.15) * 1.8 + 32, d);
        if (apart && text.contains(fmt::format("{} {} °C against {} °C", name, t_d, l_d))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- the guard

struct Tally {
    int designs = 0;
    int cards = 0;
    int claims = 0;  // sentences and figures checked against a fresh analysis
    int brute = 0;   // analyses of the changes tried again one by one
    int left = 0;    // hot rows the summary says stay
};

// The changes the summary says were tried for a row, made again here one
// by one: at its end, every disc from 1/16 to 1/4 in and every closure
// metal stocked as bar, on the design; and where its heat comes through the
// tube wall, the liner two, three and four times as thick as analysed (up
// to the thickest the summary says it tried, its nozzle fitted again as the
// search fits it), on the design and on the first card.
std::vector<CaseDesign> tried_again(const CaseDesign& d, const CaseAnalysis& a,
                                    const suggest_detail::HotFindings::Left& left, std::optional<double> liner,
                                    const FixSuggestion* first) {
    std::vector<CaseDesign> out;
    if (left.end) {
        const CaseEnd end = *left.end;
        for (const double t : DISCS) {
            CaseDesign c = d;
            Closure& closure = closure_at(c, end);
            if (closure.insulation && closure.insulation->thickness >= t - 1e-9) continue;
            closure.insulation = Insulation{closure.insulation ? closure.insulation->material : "paper-phenolic", t};
            out.push_back(std::move(c));
        }
        for (const BarStock& bar : catalog_table().bar) {
            for (const std::string& m : bar.materials) {
                CaseDesign c = d;
                Closure& closure = closure_at(c, end);
                const Material* was = material_by_key(closure.material);
                if (closure.material == m || !was || was->category != MaterialCategory::metal) continue;
                closure.material = m;
                if (std::ranges::none_of(out, [&](const CaseDesign& o) { return designs_equal(o, c); }))
                    out.push_back(std::move(c));
            }
        }
    }
    if (left.through_closure || !liner) return out;
    const bool first_liner = first && first->note.contains("Make the liner ");
    for (const CaseDesign* base : {&d, first && !first_liner ? &first->design : nullptr}) {
        if (!base) continue;
        for (const double times : {2.0, 3.0, 4.0}) {
            CaseDesign c = *base;
            c.liner.thickness = times * a.design.liner.thickness;
            c.liner.auto_ = false;
            c.liner.catalog.reset();
            if (c.liner.thickness > *liner + 1e-9) break;
            if (!suggest_detail::resize_aft(c, {})) continue;
            out.push_back(std::move(c));
        }
    }
    return out;
}

void guard(const CaseDesign& d, const CaseAnalysis& a, Tally& tally, bool brute_force) {
    auto found = suggest_detail::search_fixes(d, nullptr, a, SearchRun{1, nullptr});
    ASSERT_TRUE(found) << found.error();
    const FixSearch& s = found->answer;
    ASSERT_TRUE(found->hot.has_value());
    const suggest_detail::HotFindings& hot = *found->hot;
    SCOPED_TRACE(s.summary);
    ++tally.designs;
    EXPECT_TRUE(s.needed);
    EXPECT_LE(s.suggestions.size(), 5u);
    ASSERT_EQ(hot.within.size(), s.suggestions.size());
    const std::vector<std::string> capped = failing_capped(a);

    // The summary's figures: each hot row of the design with its own.
    for (const CheckRow& r : a.checks) {
        if (!failing(r) || r.quantity != Quantity::temperature) continue;
        ++tally.claims;
        std::string name = r.name;
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        EXPECT_TRUE(says_against(s.summary, name, r.applied, r.allowable)) << r.id;
    }

    std::vector<CaseAnalysis> fresh;
    for (std::size_t i = 0; i < s.suggestions.size(); ++i) {
        const FixSuggestion& card = s.suggestions[i];
        SCOPED_TRACE(card.title);
        ++tally.cards;
        auto f = analyze_design(card.design, nullptr);
        ASSERT_TRUE(f) << f.error();
        fresh.push_back(*f);
        const CaseAnalysis& now = *f;
        const std::vector<std::string> now_capped = failing_capped(now);

        // Its verdict and rating.
        tally.claims += 3;
        EXPECT_EQ(card.ok, now.ok);
        EXPECT_EQ(card.meets, meets_meop(now));
        EXPECT_EQ(card.rated, now.rating.meop);
        EXPECT_TRUE(card.meets);

        // Within their limits, as the summary counts it.
        ++tally.claims;
        const bool within = std::ranges::none_of(now.checks, [&](const CheckRow& r) { return fails_hot(r, now_capped); });
        EXPECT_EQ(hot.within[i], within);
        if (i > 0) {
            EXPECT_TRUE(hot.within[i - 1] || !hot.within[i]) << "a card that clears ranks after one that does not";
        }

        // Nearer, nothing new failing, no failing part hotter.
        ++tally.claims;
        EXPECT_TRUE(failing_count(now) < failing_count(a) ||
                    (failing_count(now) == failing_count(a) && shortfall(now) < shortfall(a)));
        for (const CheckRow& r : now.checks) {
            if (!failing(r)) continue;
            ++tally.claims;
            const CheckRow* was = row_with(a, r.id);
            ASSERT_TRUE(was && failing(*was)) << r.id << " fails and passed before";
            if (r.quantity == Quantity::temperature) {
                EXPECT_LE(r.applied, was->applied + 1e-6) << r.id;
            } else if (hottest_strength(r) > 0 && hottest_strength(*was) > 0) {
                EXPECT_LE(hottest_strength(r), hottest_strength(*was) + 1e-6) << r.id;
            }
            // Each row it leaves failing is named, a heat row with its figures.
            if (r.id.starts_with("heat.")) {
                EXPECT_TRUE(std::ranges::any_of(card.still_failing, [&](const std::string& line) {
                    return line.starts_with(r.part + ": ") && says_against(line, r.name, r.applied, r.allowable);
                })) << r.id;
            }
        }
        // Each heat line names the part the heat puts past the rating's
        // temperature, at its own temperature.
        for (const std::string& line : card.still_failing) {
            const std::size_t at = line.find(" only because the heat analysis puts ");
            if (at == std::string::npos) continue;
            ++tally.claims;
            const PartTemps& p = now.temps;
            const std::vector<std::pair<std::string, std::optional<double>>> parts = {
                {"the wall", p.tube},
                {"the forward closure", p.forward},
                {"the aft closure", p.aft},
                {"the tube at the forward end", p.tube_fwd},
                {"the tube at the aft end", p.tube_aft}};
            bool named = false;
            for (const auto& [words, t] : parts) {
                if (!t || !line.contains(fmt::format("puts {} at {},", words, fixed(*t - 273.15, 0) + " °C"))) continue;
                named = true;
                EXPECT_GT(*t, now.rating.temperature) << line;
            }
            EXPECT_TRUE(named) << line;
        }
        // A disc put on one end alone that clears every row failing there
        // and along the wall is the thinnest that does: each thinner disc
        // the search may cut leaves one of those rows failing.
        if (brute_force) {
            for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
                const std::optional<Insulation>& disc = closure_at(card.design, end).insulation;
                const std::optional<Insulation>& had = closure_at(d, end).insulation;
                CaseDesign rest = card.design;
                closure_at(rest, end).insulation = had;
                if (!disc || !designs_equal(rest, d)) continue;
                std::vector<std::string> cleared;
                bool clears_end = true;
                for (const CheckRow& r : a.checks) {
                    if (!failing(r) || end_of_row(r.id).value_or(end) != end) continue;
                    clears_end = clears_end && !fails(now, r.id);
                    cleared.push_back(r.id);
                }
                if (!clears_end) continue;
                for (const double t : DISCS) {
                    if (!(t < disc->thickness - 1e-9) || (had && had->thickness >= t - 1e-9)) continue;
                    CaseDesign thinner = card.design;
                    closure_at(thinner, end).insulation->thickness = t;
                    ++tally.brute;
                    ++tally.claims;
                    auto th = analyze_design(thinner, nullptr);
                    if (!th) continue;
                    EXPECT_TRUE(std::ranges::any_of(cleared, [&](const std::string& id) { return fails(*th, id); }))
                        << "a " << t << " m disc clears it as well";
                }
            }
        }
        // A disc's shop note agrees with the number of discs.
        if (card.note.contains("Cut the insulator discs ")) {
            EXPECT_TRUE(card.note.contains("bond them on"));
        } else if (card.note.contains("Cut the insulator disc ")) {
            EXPECT_TRUE(card.note.contains("bond it on"));
        }
        // A closure is machined only from bar the catalog stocks.
        for (const Closure* c : {&card.design.forward, &card.design.aft}) {
            const Closure& before = c == &card.design.forward ? d.forward : d.aft;
            if (c->material == before.material) continue;
            ++tally.claims;
            EXPECT_TRUE(std::ranges::any_of(catalog_table().bar, [&](const BarStock& b) {
                return std::ranges::find(b.materials, c->material) != b.materials.end();
            })) << c->material;
        }
    }

    // The summary's count of the cards that bring the hot parts within their limits.
    const auto k = static_cast<std::size_t>(std::ranges::count(hot.within, true));
    const std::size_t n = s.suggestions.size();
    if (n > 0) {
        ++tally.claims;
        if (k == n) EXPECT_TRUE(s.summary.contains("within their limits; choose one")) << k << " of " << n;
        else if (k == 0) EXPECT_TRUE(s.summary.contains("nearer their limits; choose one")) << k << " of " << n;
        else EXPECT_TRUE(s.summary.contains(k == 1 ? "The first brings" : fmt::format("The first {} bring", k)));
    }

    // What the summary says stays: failing in the design, with every card,
    // and with every change tried where it says so.
    for (const suggest_detail::HotFindings::Left& left : hot.left) {
        SCOPED_TRACE(left.id);
        ++tally.left;
        ++tally.claims;
        EXPECT_TRUE(fails(a, left.id));
        for (const CaseAnalysis& f : fresh) EXPECT_TRUE(fails(f, left.id));
        if (!left.nothing_clears || !brute_force) continue;
        const FixSuggestion* first = s.suggestions.empty() ? nullptr : &s.suggestions.front();
        for (const CaseDesign& c : tried_again(d, a, left, hot.liner, first)) {
            ++tally.brute;
            auto t = analyze_design(c, nullptr);
            if (t) {
                EXPECT_TRUE(fails(*t, left.id)) << json::to_compact(c);
            }
        }
    }
}

void run_guard(std::uint64_t seed, int designs, bool brute_every, Tally& tally) {
    SeededRandom r(seed);
    int drawn = 0;
    while (tally.designs < designs && drawn < 40 * designs) {
        ++drawn;
        auto hot = hot_design(r);
        if (!hot) continue;
        SCOPED_TRACE(fmt::format("design {}: {}", drawn, json::to_compact(hot->first)));
        guard(hot->first, hot->second, tally, brute_every || tally.designs % 4 == 0);
    }
}

void print_tally(const Tally& tally) {
    fmt::print("{} designs, {} cards, {} claims checked, {} changes tried again, {} hot rows said to stay; {} false\n",
               tally.designs, tally.cards, tally.claims, tally.brute, tally.left,
               testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
}

TEST(HotGuard, EveryWordOfEveryCardHoldsOnItsFreshAnalysis) {
    Tally tally;
    run_guard(20270101, 200, false, tally);
    print_tally(tally);
    EXPECT_EQ(tally.designs, 200);
    EXPECT_GT(tally.cards, 200);
    EXPECT_GE(tally.left, 10);
}

TEST(HotGuard, DISABLED_Thousands) {
    const char* n = std::getenv("VESSORA_HOT_DESIGNS");
    Tally tally;
    run_guard(20270102, n ? std::atoi(n) : 1000, true, tally);
    print_tally(tally);
}

}  // namespace
}  // namespace vessora
