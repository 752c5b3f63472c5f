/*
 * Checks the short texts that stand beside features on a drawing, and the countersink sizes, by
 * running tables of inputs against expected results. Lengths go in as metres, so inch values are
 * multiplied by kInch, and the texts come out in inches, millimetres or both. The size helper
 * builds the screw sizes that the tapped hole and countersink tables share; a pitch of 0 there
 * stands for a dowel pin. The tests hold no common state, so each can run alone.
 */
#include "engine/drawing/callouts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessora {
namespace {

constexpr double kInch = 0.0254;

// Sets just these four fields and leaves any others at their defaults. Both d and pitch are in
// metres, so 20 threads to the inch is written kInch / 20, or 0.00127.
ScrewSize size(std::string key, std::optional<ThreadSystem> system, double d, double pitch) {
    ScrewSize s;
    s.key = std::move(key);
    s.system = system;
    s.d = d;
    s.pitch = pitch;
    return s;
}

// At most two decimals are kept and trailing zeros after the point go, while the zeros of a whole
// number stay: 10 must not become 1.
TEST(Callouts, ShortNumber) {
    const std::vector<std::pair<double, std::string>> cases = {
        {6, "6"}, {0.7, "0.7"}, {1.25, "1.25"}, {0.001, "0"}, {10, "10"},
        {0.005, "0.01"},  // the double lies above the tie
        {0.125, "0.12"},  // an exact tie goes to even
        {1000 * 0.0008, "0.8"}, {100, "100"}, {-2.5, "-2.5"},
    };
    for (const auto& [x, text] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(short_number(x), text);
    }
}

TEST(Callouts, LengthTexts) {
    EXPECT_EQ(drawing_length_text(0.5 * kInch, true), "12.70");
    EXPECT_EQ(drawing_length_text(0.5 * kInch, false), "0.500 [12.70]");
    // Reamed sizes carry one decimal more than plain lengths in either unit.
    EXPECT_EQ(reamed_dim_text(0.125 * kInch, true), "3.175");
    EXPECT_EQ(reamed_dim_text(0.125 * kInch, false), "0.1250 [3.175]");
}

TEST(Callouts, DrillSizeText) {
    const std::vector<std::pair<double, std::optional<std::string>>> cases = {
        {0.0051054, "#7"},        // 0.201 in
        {0.228 * kInch, "#1"},    {0.04 * kInch, "#60"},
        {0.25 * kInch, "E"},      // a letter drill before the fraction 1/4
        {0.413 * kInch, "Z"},     {0.5 * kInch, "1/2"},
        {17.0 / 64 * kInch, "17/64"}, {0.75 * kInch, "3/4"},
        {1 * kInch, "1"},         {2 * kInch, "2"},
        {1.5 * kInch, "3/2"},     {1.0 / 64 * kInch, "1/64"},
        {0.0068, "6.8 mm"},       {0.005, "5 mm"},
        {0.030, std::nullopt},    {0.01234, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& [d, text] : cases) {
        SCOPED_TRACE(d);
        EXPECT_EQ(drill_size_text(d), text);
    }
}

// Inch threads repeat the key and add UNF for the unf system, UNC for the others and for a missing
// one. A pitch of 0 selects the reamed text, which gives both units.
TEST(Callouts, TappedHoleText) {
    struct Case {
        ScrewSize size;
        std::string text;
    };
    const std::vector<Case> cases = {
        {size("1/4-20", ThreadSystem::unc, 0.25 * kInch, kInch / 20), "1/4-20 UNC-2B"},
        {size("1/4-28", ThreadSystem::unf, 0.25 * kInch, kInch / 28), "1/4-28 UNF-2B"},
        {size("#10-32 UN", ThreadSystem::un, 0.19 * kInch, kInch / 32), "#10-32 UN UNC-2B"},
        {size("odd", std::nullopt, 0.19 * kInch, kInch / 32), "odd UNC-2B"},
        {size("M6x1.0", ThreadSystem::metric, 0.006, 0.001), "M6x1-6H"},
        {size("M5x0.8", ThreadSystem::metric, 0.005, 0.0008), "M5x0.8-6H"},
        {size("M8x1.25", ThreadSystem::metric, 0.008, 0.00125), "M8x1.25-6H"},
        {size("1/8 pin", ThreadSystem::unc, 0.125 * kInch, 0), "Ø0.1250 in (3.17 mm) reamed for the 1/8 dowel pin"},
        {size("M4 pin", ThreadSystem::metric, 0.004, 0), "Ø0.1575 in (4.00 mm) reamed for the M4 dowel pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.key);
        EXPECT_EQ(tapped_hole_text(c.size), c.text);
    }
}

TEST(Callouts, FlatHeadCountersink) {
    struct Case {
        ScrewSize size;
        std::optional<Countersink> countersink;
    };
    const std::vector<Case> cases = {
        {size("M3x0.5", ThreadSystem::metric, 0.003, 0.0005), Countersink{0.00672, 90}},
        {size("M10x1.5", ThreadSystem::metric, 0.01, 0.0015), Countersink{0.0224, 90}},
        {size("M1x0.25", ThreadSystem::metric, 0.001, 0.00025), std::nullopt},
        {size("1/4-20", ThreadSystem::unc, 0.25 * kInch, kInch / 20), Countersink{0.531 * kInch, 82}},
        {size("10-24", ThreadSystem::unc, 0.19 * kInch, kInch / 24), Countersink{0.411 * kInch, 82}},
        {size("3/8-16", ThreadSystem::unc, 0.375 * kInch, kInch / 16), Countersink{0.781 * kInch, 82}},
        // A metric key on an inch size, an inch key on a metric size, a pin.
        {size("M6x1.0", ThreadSystem::unc, 0.006, 0.001), std::nullopt},
        {size("1/4-20", ThreadSystem::metric, 0.25 * kInch, kInch / 20), std::nullopt},
        {size("1/4 pin", ThreadSystem::unc, 0.25 * kInch, 0), std::nullopt},
        {size("6", ThreadSystem::unc, 0.138 * kInch, kInch / 32), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.key);
        const auto got = flat_head_countersink(c.size);
        // Stops the test on a mismatch, so the expected countersink is present whenever got is.
        ASSERT_EQ(got.has_value(), c.countersink.has_value());
        if (got) {
            EXPECT_NEAR(got->diameter, c.countersink->diameter, 1e-15);
            EXPECT_EQ(got->angle_deg, c.countersink->angle_deg);
        }
    }
}

// The pin's system picks the kind of fit; the sheet's unit decides only how an inch fit is
// written. 0.0005 in is 0.0127 mm, hence +0.013. A pin without a system counts as inch.
TEST(Callouts, PinFitText) {
    EXPECT_EQ(pin_fit_text(false, ThreadSystem::metric), "H7");  // an M4 pin on an inch sheet
    EXPECT_EQ(pin_fit_text(true, ThreadSystem::metric), "H7");
    EXPECT_EQ(pin_fit_text(true, ThreadSystem::unc), "+0.013/0");  // a 3/16 pin on a metric sheet
    EXPECT_EQ(pin_fit_text(false, ThreadSystem::unc), "+.0005/-.0000");
    EXPECT_EQ(pin_fit_text(false, std::nullopt), "+.0005/-.0000");
}

}  // namespace
}  // namespace vessora
