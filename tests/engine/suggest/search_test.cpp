// The fix search on designs that fall short of their MEOP: every card it
// gives, read back from its JSON and analysed afresh, meets the MEOP at the
// card's rating, and the answer is the same on one thread and on eight.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/json.hpp"
#include "engine/suggest.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace vessora {
namespace {

using suggest_fixture::psi;

struct Searched {
    CaseAnalysis analysis;
    FixSearch search;
    std::string json;
};

Searched searched(const CaseDesign& d, unsigned threads = 0) {
    Searched s;
    auto a = analyze_design(d, nullptr);
    EXPECT_TRUE(a) << a.error();
    if (!a) return s;
    s.analysis = *a;
    auto f = find_fixes(d, nullptr, s.analysis, SearchRun{threads, nullptr});
    EXPECT_TRUE(f) << f.error();
    if (!f) return s;
    s.search = *f;
    s.json = fix_search_json(s.search);
    return s;
}

std::string psi_text(double p) { return fmt::format("{:.0f} psi", p / psi); }

// Every card's design, as the page gets it, holds the MEOP at the card's rating.
void expect_cards_hold(const Searched& s) {
    const auto answer = json::parse(s.json);
    ASSERT_TRUE(answer) << answer.error();
    const json::Value* cards = answer->find("suggestions");
    ASSERT_TRUE(cards && cards->is_array());
    ASSERT_EQ(cards->as_array().size(), s.search.suggestions.size());
    EXPECT_LE(s.search.suggestions.size(), 5u);
    for (std::size_t i = 0; i < s.search.suggestions.size(); ++i) {
        const FixSuggestion& card = s.search.suggestions[i];
        SCOPED_TRACE(card.title);
        const json::Value* value = cards->as_array()[i].find("design");
        ASSERT_TRUE(value);
        const auto design = deserialize_case_design_file(*value);
        ASSERT_TRUE(design) << design.error();
        EXPECT_TRUE(designs_equal(*design, card.design));
        const auto fresh = analyze_design(*design, nullptr);
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_EQ(fresh->rating.meop, card.rated);
        EXPECT_EQ(meets_meop(*fresh), card.meets);
        // Solved, every card holds but the fasteners-alone one shown last.
        const bool alone = i + 1 == s.search.suggestions.size() && card.fasteners_only &&
                           s.search.summary.find(" Changing the fasteners alone (") != std::string::npos;
        if (s.search.solved && !alone) {
            EXPECT_TRUE(card.meets);
        }
        // The bore a thicker tube leaves is the analysis's own bore.
        for (const std::string& line : card.changes) {
            if (!line.starts_with("The bore ")) continue;
            EXPECT_NE(line.find(" to " + inches_mm_text(fresh->bore_d)), std::string::npos) << line;
        }
    }
    const std::string head = fmt::format("Rated {} against the {} MEOP: ", psi_text(s.analysis.rating.meop),
                                         psi_text(s.analysis.meop));
    EXPECT_TRUE(s.search.summary.starts_with(head)) << s.search.summary;
}

TEST(FindFixes, NothingToDoWhenTheDesignMeets) {
    SearchCounts counts;
    const CaseAnalysis& a = suggest_fixture::meeting_analysis();
    const auto f = find_fixes(a.design, nullptr, a, SearchRun{0, &counts});
    ASSERT_TRUE(f);
    EXPECT_EQ(fix_search_json(*f),
              fmt::format(R"({{"needed":false,"meop":{},"rated":{},"governing":{},"suggestions":[],"solved":false,)"
                          R"("summary":""}})",
                          json::number_text(a.meop), json::number_text(a.rating.meop),
                          json::write_compact(json::Value(a.rating.governing))));
    EXPECT_EQ(counts.calls[static_cast<std::size_t>(SearchCall::quick_rating)], 0u);
}

TEST(FindFixes, TheDesignsOwnQuickRatingFailureIsTheAnswer) {
    CaseAnalysis a = suggest_fixture::meeting_analysis();
    a.rating.meop = 0;
    CaseDesign broken = a.design;
    broken.tube.od = -1;
    const auto q = quick_rating(broken, a.meop);
    ASSERT_FALSE(q);
    const auto f = find_fixes(broken, nullptr, a);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), q.error());
}

TEST(FindFixes, ScrewedPresetShortOfItsMeop) {
    const Searched s = searched(suggest_fixture::falling_short(suggest_fixture::preset("54mm")));
    EXPECT_TRUE(s.search.needed);
    EXPECT_TRUE(s.search.solved) << s.search.summary;
    expect_cards_hold(s);
}

TEST(FindFixes, PinnedAndScrewedEnds) {
    const Searched s = searched(suggest_fixture::pinned_and_screwed());
    EXPECT_TRUE(s.search.needed);
    expect_cards_hold(s);
}

TEST(FindFixes, WoundTubeGetsNoTubeThreadOrRing) {
    const Searched s = searched(suggest_fixture::wound());
    EXPECT_TRUE(s.search.needed);
    expect_cards_hold(s);
    for (const FixSuggestion& card : s.search.suggestions) {
        EXPECT_FALSE(card.case_change) << card.title;
        EXPECT_EQ(card.title.find("Snap ring"), std::string::npos);
        EXPECT_EQ(card.title.find("Threaded retainer"), std::string::npos);
    }
}

TEST(FindFixes, OneThreadAndEightGiveTheSameAnswer) {
    const CaseDesign d = suggest_fixture::pinned_and_screwed();
    EXPECT_EQ(searched(d, 1).json, searched(d, 8).json);
}

}  // namespace
}  // namespace vessora
