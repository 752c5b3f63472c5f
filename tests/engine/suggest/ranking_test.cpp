// Pairs of candidates and the orders of cards, candidates, short-falling
// candidates, tube rows and sizes: ties keep their places, NaNs have one.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/suggest.hpp"
#include "engine/suggest/common.hpp"

namespace vessora {
namespace {

// Used as a mass, a volume, a rating and a diameter. A plain less-than gives no valid sort order
// once a NaN is among the values, so each order has to give it a definite place.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The kind of step matters to the ordering tests: a candidate with only fastener holes comes
// before one with a tube order or with no step at all.
MakingStep holes() { return MakingStep{StepKind::fastener_holes, {CaseEnd::forward}, {}}; }
MakingStep order() { return MakingStep{StepKind::tube_order, {}, "Order a tube."}; }
MakingStep groove() { return MakingStep{StepKind::ring_groove, {CaseEnd::aft}, {}}; }

TEST(JoinFixCandidates, TitlesLinesStepsCountsAndFlags) {
    FixCandidate first;
    first.title = "Snap rings";
    first.changes = {"ring line"};
    first.steps = {groove()};
    first.change_count = 1;
    first.special_order = true;
    FixCandidate second;
    second.title = "Larger screws";
    second.design.name = "both changes";
    second.changes = {"screw line"};
    second.steps = {holes()};
    second.change_count = 2;

    // The second candidate is taken as built on top of the first, so its design is the one that
    // carries both changes and is kept whole. Lines and steps follow in the order first, second,
    // and the counts add up: 1 + 2 = 3.
    const FixCandidate pair = join_fix_candidates(first, second);
    EXPECT_EQ(pair.title, "Snap rings + larger screws");
    EXPECT_EQ(pair.design.name, "both changes");
    EXPECT_EQ(pair.changes, (std::vector<std::string>{"ring line", "screw line"}));
    EXPECT_EQ(pair.steps, (std::vector<MakingStep>{groove(), holes()}));
    EXPECT_EQ(pair.change_count, 3u);
    // A flag set on either half marks the pair; here only the first needs a special order.
    EXPECT_TRUE(pair.special_order);
    EXPECT_FALSE(pair.alloy);
    EXPECT_TRUE(pair.parts.empty());

    // Names keep their case; the lengthening the first had is counted in.
    first.longer = 0.003175;
    second.title = "Stronger alloy (last option): 7075-T6 closures";
    second.longer = 0.0015875;
    const FixCandidate alloy = join_fix_candidates(first, second);
    EXPECT_EQ(alloy.title, "Snap rings + stronger alloy (last option): 7075-T6 closures");
    // Exact equality holds because the same two doubles are added in the same order: 3.175 mm +
    // 1.5875 mm = 4.7625 mm.
    EXPECT_EQ(alloy.longer, 0.003175 + 0.0015875);
}

// The capital is dropped from the first word and from a word after a colon, but only where it is
// an ordinary word. "O-ring", "7075-T6" and "KG-1100" keep theirs, and an empty text comes back
// empty.
TEST(MidSentence, OnlyPlainCapitalisedWordsLoseTheirCapital) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A second row of screws", "a second row of screws"},
        {"Forward closure: Closure O-ring -450 squeeze", "forward closure: closure O-ring -450 squeeze"},
        {"Tube: Hoop burst", "tube: hoop burst"},
        {"Stronger alloy (last option): 7075-T6 closures", "stronger alloy (last option): 7075-T6 closures"},
        {"KG-1100 ring (AeroTech RMS style)", "KG-1100 ring (AeroTech RMS style)"},
        {"Screw shear (ultimate)", "screw shear (ultimate)"},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(suggest_detail::mid_sentence(text), want);
}

// A card that meets the pressure and passes its checks, so that each case below has to set only
// the field it is about.
FixSuggestion card(std::string title, double mass) {
    FixSuggestion c;
    c.title = std::move(title);
    c.meets = true;
    c.ok = true;
    c.mass = mass;
    return c;
}

std::vector<std::string> titles(const std::vector<FixSuggestion>& cards) {
    std::vector<std::string> out;
    for (const FixSuggestion& c : cards) out.push_back(c.title);
    return out;
}

TEST(RankCards, FlagsThenKindThenCountThenMass) {
    std::vector<FixSuggestion> cards;
    // The NaN goes in first, so finding it behind "heavy" shows that it was moved there and did
    // not merely keep its place.
    cards.push_back(card("nan mass", nan));
    cards.push_back(card("heavy", 2.0));
    cards.push_back(card("light", 1.0));
    cards.push_back(card("light too", 1.0));
    FixSuggestion special = card("special order", 0.1);
    special.special_order = true;
    // No changes and the low mass of 0.1 would put this card near the front if the count or the
    // mass were looked at before the flag.
    special.change_count = 0;
    cards.push_back(special);
    FixSuggestion alloy = card("alloy", 0.1);
    alloy.alloy = true;
    cards.push_back(alloy);
    FixSuggestion tube = card("new tube", 0.1);
    tube.case_change = true;
    cards.push_back(tube);
    FixSuggestion ring = card("ring", 0.1);
    cards.push_back(ring);
    FixSuggestion screws = card("screws", 5.0);
    // A card that changes only fasteners leads the other kinds: with 4 changes and a mass of 5.0
    // it still comes before the ring at 0.1.
    screws.fasteners_only = true;
    screws.change_count = 4;
    cards.push_back(screws);
    FixSuggestion screws_fewer = card("fewer screw changes", 9.0);
    screws_fewer.fasteners_only = true;
    // Among fastener cards the count is compared before the mass, so 1 change at 9.0 beats 4
    // changes at 5.0.
    screws_fewer.change_count = 1;
    cards.push_back(screws_fewer);
    FixSuggestion not_ok = card("not ok", 0.0);
    // A failed check outweighs the rest: this card has the lowest mass of all and still ends last,
    // behind the alloy.
    not_ok.ok = false;
    cards.push_back(not_ok);

    rank_cards(cards);
    // "light" and "light too" are equal in each field compared, so they must stay in the order
    // they were added.
    EXPECT_EQ(titles(cards), (std::vector<std::string>{"fewer screw changes", "screws", "ring", "light", "light too",
                                                       "heavy", "nan mass", "new tube", "special order", "alloy",
                                                       "not ok"}));
}

// The outside diameter and the wall are the same for each candidate, so the length alone sets
// their tube volumes apart.
RatedCandidate candidate(std::string title, std::vector<MakingStep> steps, double volume_length) {
    RatedCandidate r;
    r.candidate.title = std::move(title);
    r.candidate.steps = std::move(steps);
    r.quick.design.tube.od = 1;
    r.quick.design.tube.wall = 1;
    r.quick.design.tube.length = volume_length;
    return r;
}

std::vector<std::string> titles(const std::vector<RatedCandidate>& list) {
    std::vector<std::string> out;
    for (const RatedCandidate& r : list) out.push_back(r.candidate.title);
    return out;
}

TEST(OrderCandidates, KindCountThenTubeVolumeInTotalOrder) {
    std::vector<RatedCandidate> list;
    list.push_back(candidate("no steps", {}, 1));
    list.push_back(candidate("nan volume", {holes()}, nan));
    list.push_back(candidate("big", {holes()}, 3));
    list.push_back(candidate("small", {holes()}, 2));
    list.push_back(candidate("tube", {order()}, 0));
    RatedCandidate alloy_holes = candidate("alloy holes", {holes()}, 0);
    alloy_holes.candidate.alloy = true;
    list.push_back(alloy_holes);
    RatedCandidate special = candidate("special", {holes()}, 0);
    special.candidate.special_order = true;
    list.push_back(special);
    RatedCandidate more = candidate("more changes", {holes()}, 0);
    more.candidate.change_count = 2;
    list.push_back(more);

    order_candidates(list);
    // The kind is compared before the count, since "more changes" with 2 precedes "no steps", and
    // before the volume, since "tube" with 0 follows "no steps" with 1. Special order and alloy
    // outweigh both: their candidates have fastener holes and no volume, yet come last.
    EXPECT_EQ(titles(list), (std::vector<std::string>{"small", "big", "nan volume", "more changes", "no steps", "tube",
                                                      "special", "alloy holes"}));
    EXPECT_EQ(change_kind(alloy_holes.candidate), 1);
}

TEST(OrderShortFall, HighestFirstNanBeforeNumbersTiesKeepPlace) {
    std::vector<RatedCandidate> list;
    // The order is a total one that looks at the sign of a NaN: a positive NaN lies above the
    // numbers and a negative one below. Sorted from the highest down, they land at opposite ends.
    for (const auto& [title, rating] : std::vector<std::pair<std::string, double>>{
             {"low", 1.0}, {"high a", 5.0}, {"nan", nan}, {"high b", 5.0}, {"neg nan", -nan}}) {
        RatedCandidate r = candidate(title, {}, 1);
        r.quick.rating = rating;
        list.push_back(r);
    }
    std::vector<const RatedCandidate*> refs;
    for (const RatedCandidate& r : list) refs.push_back(&r);
    const std::vector<std::string> want{"nan", "high a", "high b", "low", "neg nan"};
    // The pointers must be ordered and checked before the list itself is sorted. Sorting the list
    // moves the candidates between its slots, and the pointers would then show other titles.
    order_short_fall(refs);
    for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(refs[i]->candidate.title, want[i]);
    order_short_fall(list);
    EXPECT_EQ(titles(list), want);
}

TEST(OrderTubeRows, SizeThenStandardThenStockThenVerified) {
    // Calling front() on an empty table is undefined, so the test stops here if there are no
    // standard tubes.
    ASSERT_FALSE(standard_tubes().empty());
    const std::string standard = standard_tubes().front().stock;
    auto row = [](std::string id, double od, bool special, bool verified) {
        TubeStock r;
        r.id = std::move(id);
        r.od = od;
        r.wall = 0.003;
        r.special_order = special;
        Buy b;
        b.supplier = "s";
        b.verified = verified;
        r.buy.push_back(b);
        return r;
    };
    // Each row is weak in whatever ranks below the point it proves. "smaller" is a special order
    // but wins on diameter, the standard row is an unverified special order but beats "verified",
    // and "special" is verified but loses to "plain", which is in stock.
    const std::vector<TubeStock> rows{row("plain", 0.05, false, false),      row("special", 0.05, true, true),
                                      row("verified", 0.05, false, true),    row(standard, 0.05, true, false),
                                      row("smaller", 0.04, true, false)};
    std::vector<const TubeStock*> order;
    for (const TubeStock& r : rows) order.push_back(&r);
    order_tube_rows(order);
    std::vector<std::string> ids;
    for (const TubeStock* r : order) ids.push_back(r->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"smaller", standard, "verified", "plain", "special"}));
    // Only pointers were sorted, so the rows are where they were written and index 3 is still the
    // standard one.
    EXPECT_TRUE(is_standard_tube_row(rows[3]));
    EXPECT_FALSE(is_standard_tube_row(rows[0]));
}

TEST(OrderSizes, ByDiameterEqualDiametersKeepTheirOrder) {
    auto size = [](std::string key, double d) {
        ScrewSize s;
        s.key = std::move(key);
        s.d = d;
        return s;
    };
    // "b" and "c" share 6 mm and keep the order they have here, while the NaN diameter goes behind
    // the numbers.
    const std::vector<ScrewSize> rows{size("b", 0.006), size("a", 0.004), size("c", 0.006), size("nan", nan)};
    std::vector<const ScrewSize*> order;
    for (const ScrewSize& s : rows) order.push_back(&s);
    order_sizes(order);
    std::vector<std::string> keys;
    for (const ScrewSize* s : order) keys.push_back(s->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "nan"}));
}

}  // namespace
}  // namespace vessora
