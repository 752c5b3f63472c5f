#include "engine/oring.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double psi = 6894.757293168;

const ORing& ring(std::string_view dash) {
    for (const ORing& r : catalog_table().orings) {
        if (r.dash == dash) return r;
    }
    ADD_FAILURE() << "no ring " << dash;
    static const ORing none;
    return none;
}

// The rules a chosen gland is held to when no reference case allows more stretch.
void expect_good(const GlandCheck& g) {
    EXPECT_GE(g.squeeze_min_pct, 13);
    EXPECT_LE(g.squeeze_max_pct, 30);
    EXPECT_GE(g.squeeze_min, 1.778e-4);
    EXPECT_LE(g.fill_max_pct, 90);
    EXPECT_GE(g.stretch_pct, 1);
    EXPECT_LE(g.stretch_pct, 5);
    // The squeeze row holds the nominal squeeze to the rule's own band.
    EXPECT_GE(g.squeeze_pct, g.rule.squeeze_min_pct);
    EXPECT_LE(g.squeeze_pct, g.rule.squeeze_max_pct);
}

TEST(ExtrusionGap, HandbookTable) {
    struct Case {
        double psi;
        std::uint32_t hardness;
        double gap_in;
    };
    const Case cases[] = {
        {300, 70, 0.017},      // below the table: its first column
        {500, 70, 0.017},
        {1250, 70, 0.00625},   // halfway between 1000 and 1500 psi
        {800, 80, 0.016},      // on a column
        {900, 80, 0.014},
        {5000, 90, 0.007},     // beyond the table: its last column
        {3000, 74, 0.0005},
        {2000, 84, 0.005},     // 84 is still the middle row
        {2000, 85, 0.010},     // 85 the top row
        {2000, 75, 0.005},
        {0, 100, 0.024},
        {-100, 70, 0.017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.psi << " psi, " << c.hardness << " Shore A");
        EXPECT_NEAR(extrusion_gap_limit(c.psi * psi, c.hardness), c.gap_in * inch, 1e-12);
    }
    EXPECT_TRUE(std::isnan(extrusion_gap_limit(std::nan(""), 70)));
}

TEST(GlandGeometry, NumbersOfAnUnstretchedRing) {
    // A groove root below the ring's inside diameter: no stretch, so the ring
    // keeps its whole section and squeeze and fill are plain geometry.
    const ORing& r = ring("-020");
    const GlandRule& rule = catalog_table().glands.front();
    const double a = 0.052 * inch;
    const double w = 0.095 * inch;
    const double seal_d = r.id + 2 * a - 0.01 * inch;
    const GlandCheck g = gland_geometry(seal_d, r, rule, a, w);

    EXPECT_EQ(g.kind, GlandKind::piston);
    EXPECT_EQ(g.oring, r);
    EXPECT_EQ(g.rule, rule);
    EXPECT_EQ(g.seal_d, seal_d);
    EXPECT_EQ(g.groove_w, w);
    EXPECT_FALSE(g.recommended);
    EXPECT_LT(g.groove_d, r.id);
    EXPECT_EQ(g.stretch_pct, 0);
    EXPECT_NEAR(g.groove_d, seal_d + 0.003 * inch - 2 * a, 1e-15);
    EXPECT_NEAR(g.depth, a - 0.001 * inch, 1e-15);
    EXPECT_NEAR(g.squeeze_pct, (r.cs - g.depth) / r.cs * 100, 1e-9);
    EXPECT_NEAR(g.fill_pct, std::numbers::pi / 4 * r.cs * r.cs / (g.depth * w) * 100, 1e-9);
    // The worst cases over the tolerances bracket the nominal.
    EXPECT_LT(g.squeeze_min_pct, g.squeeze_pct);
    EXPECT_GT(g.squeeze_max_pct, g.squeeze_pct);
    EXPECT_GT(g.fill_max_pct, g.fill_pct);
}

TEST(GlandForRing, NoRuleForAnOddSection) {
    ORing odd{"-odd", 1.0 * inch, 0.05 * inch};  // 0.02 in from the nearest rule
    EXPECT_FALSE(gland_for_ring(1.2 * inch, odd, 5));
    odd.cs = std::nan("");
    EXPECT_FALSE(gland_for_ring(1.2 * inch, odd, 5));
}

TEST(GlandForRing, FallsBackToTheRuleGrooveWhenNothingPasses) {
    // A ring far too small for the bore stretches beyond any limit.
    const ORing& r = ring("-010");
    auto g = gland_for_ring(1.0 * inch, r, 5);
    ASSERT_TRUE(g);
    EXPECT_FALSE(gland_passes(*g, 5));
    const GlandRule& rule = catalog_table().glands.front();
    EXPECT_NEAR(g->depth, rule.depth_max - 0.001 * inch, 1e-15);
    EXPECT_EQ(g->groove_w, (rule.width_min + rule.width_max) / 2);
}

TEST(OringForSeal, ReferenceCaseRings) {
    struct Case {
        double seal_d;
        std::optional<std::string_view> dash;
        std::string_view chosen;
        std::optional<std::string_view> recommended;
    };
    const Case cases[] = {
        {0.0256286, {}, "-020", "Loki Research's AS568-020 for 29 mm cases"},
        {0.0338836, {}, "-215", "Loki Research's AS568-215 for 38 mm cases"},  // tried before -216
        {0.0338836, "-216", "-216", "Loki Research's AS568-216 for 38 mm cases"},
        // A named ring of another size than the reference row's: limit 5, no note.
        {0.0338836, "-214", "-214", std::nullopt},
        // 0.0013 m off the 29 mm bore: the general search, no note.
        {0.0256286 + 0.0013, {}, "", std::nullopt},
        // Within 0.05 in of the 38 mm bore: -215 where it fits, else -216.
        {0.0338836 - 0.00126, {}, "-215", "Loki Research's AS568-215 for 38 mm cases"},
        {0.0338836 + 0.00126, {}, "-216", "Loki Research's AS568-216 for 38 mm cases"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seal_d << " " << c.dash.value_or("(none)"));
        auto g = oring_for_seal(c.seal_d, c.dash);
        ASSERT_TRUE(g) << g.error();
        if (!c.chosen.empty()) {
            EXPECT_EQ(g->oring.dash, c.chosen);
        }
        EXPECT_EQ(g->recommended, c.recommended);
        EXPECT_EQ(g->seal_d, c.seal_d);
    }
}

TEST(OringForSeal, ReferenceRingMayStretchToSevenPercent) {
    // The 29 mm case's -020 stretches past 5 %; it is taken because the
    // reference row allows 7 %, and a ring named for another bore is not.
    auto g = oring_for_seal(0.0256286, std::nullopt);
    ASSERT_TRUE(g);
    EXPECT_GT(g->stretch_pct, 5);
    EXPECT_TRUE(gland_passes(*g, 7));
    EXPECT_FALSE(gland_passes(*g, 5));
}

TEST(OringForSeal, GeneralSearchPicksAGoodRingOfThePreferredSection) {
    struct Case {
        double bore_in;
        double cs_in;
    };
    // From 9 in the 0.275 in rings would be preferred, but at 10, 11 and 12 in
    // each one either stretches past 5 % or, held to 1 % stretch, squeezes
    // past its rule's band (-450 in the 11 in bore: 23.1 % against 15-20 %).
    const Case cases[] = {{1.25, 0.103}, {2.0, 0.103}, {2.25, 0.103}, {3.0, 0.139},
                          {4.5, 0.210},  {6.0, 0.210},  {8.0, 0.210},  {10.0, 0.210}, {11.0, 0.210},
                          {12.0, 0.210}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bore_in << " in");
        const double d = c.bore_in * inch;
        auto g = oring_for_seal(d, std::nullopt);
        ASSERT_TRUE(g) << g.error();
        EXPECT_NEAR(g->oring.cs, c.cs_in * inch, 1e-9);
        EXPECT_FALSE(g->recommended);
        expect_good(*g);
        // The groove sits inside the bore and the ring is stretched onto it.
        EXPECT_LT(g->groove_d, d);
        EXPECT_LT(g->oring.id, g->groove_d);
    }
}

TEST(OringForSeal, ARingSqueezedPastItsBandIsOnlyAFallback) {
    // The 12 in preset's 11.000 in bore: -450 held to 1 % stretch squeezes
    // 23.1 %, past its rule's 15-20 %; -378 sits inside its 15-21 %.
    auto g = oring_for_seal(11.0 * inch, std::nullopt);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->oring.dash, "-378");
    EXPECT_NEAR(g->squeeze_pct, 16.80, 0.005);
    EXPECT_NEAR(g->stretch_pct, 1.74, 0.005);
    // Asked for by name, -450 is still given with its numbers, for the rows to judge.
    auto asked = oring_for_seal(11.0 * inch, "-450");
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_NEAR(asked->squeeze_pct, 23.08, 0.005);
    EXPECT_GT(asked->squeeze_pct, asked->rule.squeeze_max_pct);

    // No ring of a 0.75 in bore squeezes within its band: the fallback is the
    // least penalised, -016 (21.3 % against 22-32 %, nothing else amiss).
    auto small = oring_for_seal(0.75 * inch, std::nullopt);
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->oring.dash, "-016");
    EXPECT_LT(small->squeeze_pct, small->rule.squeeze_min_pct);
}

TEST(OringForSeal, Refusals) {
    struct Case {
        double seal_d;
        std::optional<std::string_view> dash;
        std::string_view text;
    };
    const Case cases[] = {
        {0.00254, {}, "No AS568 ring fits a 0.100 in (2.54 mm) seal."},
        {0.5 * inch, {}, "No AS568 ring fits a 0.500 in (12.70 mm) seal."},
        {0.0338836, "-999", "O-ring -999 is not in the AS568 table."},
        {0.0338836, "215", "O-ring 215 is not in the AS568 table."},  // dashes match byte for byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto g = oring_for_seal(c.seal_d, c.dash);
        ASSERT_FALSE(g);
        EXPECT_EQ(g.error(), c.text);
    }
}

TEST(OringForSeal, NamedRingIsNeverRefusedForItsFit) {
    // -010 on a 1 in bore stretches far beyond every limit, yet is answered.
    auto g = oring_for_seal(1.0 * inch, "-010");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->oring.dash, "-010");
    EXPECT_FALSE(gland_passes(*g, 7));
}

TEST(OringCache, RemembersChoicesAndRefusals) {
    OringChoiceCache& cache = oring_choice_cache();
    const double d = 1.7 * inch;
    const double next = std::nextafter(d, 1.0);
    auto stored = [&](double seal_d, std::optional<std::string> dash) {
        std::lock_guard hold(cache.lock);
        return cache.choices.contains({std::bit_cast<std::uint64_t>(seal_d), std::move(dash)});
    };

    auto first = oring_for_seal(d, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_TRUE(stored(d, std::nullopt));
    EXPECT_FALSE(stored(next, std::nullopt));  // a diameter one bit apart is another key
    EXPECT_EQ(oring_for_seal(d, std::nullopt), first);
    auto other = oring_for_seal(next, std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->seal_d, next);
    EXPECT_EQ(other->oring, first->oring);
    EXPECT_TRUE(stored(next, std::nullopt));

    ASSERT_FALSE(oring_for_seal(d, "-998"));
    EXPECT_TRUE(stored(d, "-998"));

    // A stored answer is returned as it stands, without a new search.
    {
        std::lock_guard hold(cache.lock);
        cache.choices.insert_or_assign({std::bit_cast<std::uint64_t>(d), std::nullopt},
                                       std::unexpected(std::string("planted")));
    }
    auto planted = oring_for_seal(d, std::nullopt);
    ASSERT_FALSE(planted);
    EXPECT_EQ(planted.error(), "planted");
}

TEST(OringCache, EmptiedWhenFull) {
    OringChoiceCache& cache = oring_choice_cache();
    {
        std::lock_guard hold(cache.lock);
        cache.choices.clear();
        for (std::uint64_t i = 0; i <= oring_cache_limit; ++i)
            cache.choices.insert_or_assign({i, std::nullopt}, std::unexpected(std::string("filler")));
        ASSERT_EQ(cache.choices.size(), oring_cache_limit + 1);
    }
    ASSERT_TRUE(oring_for_seal(0.0256286, std::nullopt));
    std::lock_guard hold(cache.lock);
    EXPECT_EQ(cache.choices.size(), 1u);
}

TEST(GlandCheckJson, KeysInOrderAndNoteAsNull) {
    auto g = oring_for_seal(2.0 * inch, std::nullopt);
    ASSERT_TRUE(g);
    const std::string text = json::to_compact(*g);
    EXPECT_TRUE(text.starts_with(R"({"kind":"piston","oring":{"dash":")")) << text;
    EXPECT_TRUE(text.ends_with(R"(,"recommended":null})")) << text;
    auto back = json::read_text<GlandCheck>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *g);
}

}  // namespace
}  // namespace vessora
