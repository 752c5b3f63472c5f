/*
 * Pins down the exact wording of hole notes on a manufacturing drawing. The early tests cover the
 * building blocks one at a time: number and length formatting, drill names, tap designations,
 * countersinks, pin tolerances and fit names. The last test runs thread_callout on whole parts,
 * where those pieces appear together as an ordered list of lines. Inputs are in metres and
 * radians, while the expected text is in inches, millimetres and degrees, so a unit slip shows up
 * as a changed string. Small builder functions set just the fields that a case depends on.
 */
#include "engine/callouts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/analyze.hpp"

namespace vessora {
namespace {

// Metres per inch. Multiplying by it turns an inch size into the metres that the structures hold.
constexpr double kInch = 0.0254;

// Builds a size without a clearance; tests that need one go through clearance_size. A pitch of 0
// stands for a dowel pin, which has no thread, and an absent system is allowed.
ScrewSize size(std::string key, std::optional<ThreadSystem> system, double d, double pitch) {
    ScrewSize s;
    s.key = std::move(key);
    s.system = system;
    s.d = d;
    s.pitch = pitch;
    return s;
}

TEST(Callouts, ShortNumber) {
    // At most two decimals are kept and trailing zeros are dropped, so 0.7 stays 0.7 and 0.001
    // shrinks to 0. The product 1000 * 0.0008 is the metres-to-millimetres step a thread pitch
    // goes through, and it must still print as 0.8.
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
    // The flag selects a metric sheet, which shows millimetres alone. An inch sheet puts inches
    // first and millimetres in brackets. Reamed sizes carry one more decimal in both units, since
    // a reamed fit is held closer than a drilled hole.
    EXPECT_EQ(drawing_length_text(0.5 * kInch, true), "12.70");
    EXPECT_EQ(drawing_length_text(0.5 * kInch, false), "0.500 [12.70]");
    EXPECT_EQ(reamed_dim_text(0.125 * kInch, true), "3.175");
    EXPECT_EQ(reamed_dim_text(0.125 * kInch, false), "0.1250 [3.175]");
}

TEST(Callouts, DrillSizeText) {
    // Number and letter drills win over fractions, and whole or tenth millimetre sizes are named
    // when no inch drill fits. The match has to be tight: 5 mm is 0.1969 in, less than a
    // thousandth of an inch from the #9 drill at 0.196 in, yet must read as 5 mm. Fractions are
    // reduced but not split into whole and part, so 1.5 in gives 3/2. A diameter that matches
    // nothing, or is not a number, gives no name instead of the nearest one.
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

TEST(Callouts, TappedHoleText) {
    struct Case {
        ScrewSize size;
        std::string text;
    };
    // The thread class follows the system, and both the plain UN system and a missing one fall
    // back to UNC-2B. Metric text drops the key's trailing zero, so M6x1.0 gives M6x1-6H. With
    // pitch 0 the text describes a reamed pin hole instead, with inches to four decimals and
    // millimetres to two: 0.004 m is 0.1575 in and 4.00 mm.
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
    // Metric flat heads get a 90° countersink and inch ones 82°. Key and system must agree before
    // a size is found. The last row has a thread pitch but a key without one, and that also finds
    // nothing.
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
        // Stops this test on a mismatch, so the dereferences below run only when both sides hold a
        // value.
        ASSERT_EQ(got.has_value(), c.countersink.has_value());
        if (got) {
            // The tolerance absorbs the last-bit rounding of inch-to-metre products; the angle is
            // a plain table number and is compared exactly.
            EXPECT_NEAR(got->diameter, c.countersink->diameter, 1e-15);
            EXPECT_EQ(got->angle_deg, c.countersink->angle_deg);
        }
    }
}

TEST(Callouts, PinFitText) {
    // The pin's own system picks the tolerance, and the sheet's units change only how an inch
    // tolerance is written: 0.0005 in is 0.0127 mm, shown as +0.013. A pin without a system is
    // treated as an inch pin.
    EXPECT_EQ(pin_fit_text(false, ThreadSystem::metric), "H7");  // an M4 pin on an inch sheet
    EXPECT_EQ(pin_fit_text(true, ThreadSystem::metric), "H7");
    EXPECT_EQ(pin_fit_text(true, ThreadSystem::unc), "+0.013/0");  // a 3/16 pin on a metric sheet
    EXPECT_EQ(pin_fit_text(false, ThreadSystem::unc), "+.0005/-.0000");
    EXPECT_EQ(pin_fit_text(false, std::nullopt), "+.0005/-.0000");
}

ScrewSize clearance_size(std::string key, std::optional<ThreadSystem> system, double d, double clearance) {
    // The pitch is only a non-zero filler that keeps the size from counting as a pin. For M5 it
    // comes to 0.83 mm, not the 0.8 mm in the key, so don't use this builder where the pitch is
    // printed.
    ScrewSize s = size(std::move(key), system, d, system == ThreadSystem::metric ? d / 6 : kInch / 20);
    s.clearance = clearance;
    return s;
}

TEST(Callouts, FitName) {
    // A fit is named only when the clearance hole matches a listed one. For M5, 5.5 mm is the
    // medium fit, while 5.6 mm falls back to the plain word clearance instead of taking the
    // nearest row.
    const std::vector<std::pair<ScrewSize, std::string>> cases = {
        {clearance_size("M5x0.8", ThreadSystem::metric, 0.005, 0.0055), "medium fit (ISO 273)"},
        {clearance_size("M5x0.8", ThreadSystem::metric, 0.005, 0.0056), "clearance"},
        {clearance_size("M3x0.5", ThreadSystem::metric, 0.003, 0.0032), "fine fit (ISO 273)"},
        {clearance_size("M10x1.5", ThreadSystem::metric, 0.010, 0.012), "coarse fit (ISO 273)"},
        {clearance_size("M7x1", ThreadSystem::metric, 0.007, 0.0074), "clearance"},  // no M7 row
        {clearance_size("10-24", ThreadSystem::unc, 0.19 * kInch, 0.196 * kInch), "close fit"},
        {clearance_size("1/4-20", ThreadSystem::unc, 0.25 * kInch, 0.257 * kInch), "close fit"},
        {clearance_size("1/4-20", ThreadSystem::unc, 0.25 * kInch, 0.266 * kInch), "normal fit"},
        {clearance_size("1/4-20", ThreadSystem::unc, 0.25 * kInch, 0.27 * kInch), "clearance"},
        {clearance_size("7/16-14", ThreadSystem::unc, 0.4375 * kInch, 0.453 * kInch), "clearance"},
        // The ISO rows are not read for an inch size, nor the inch rows for a metric one.
        {clearance_size("odd", ThreadSystem::unc, 0.005, 0.0055), "clearance"},
        {clearance_size("odd", ThreadSystem::metric, 0.25 * kInch, 0.266 * kInch), "clearance"},
    };
    for (const auto& [screw, name] : cases) {
        // Several rows share a key, so the expected name is added to tell them apart.
        SCOPED_TRACE(screw.key + " → " + name);
        EXPECT_EQ(fit_name(screw), name);
    }
}

ScrewLayout fastener(ScrewSize size, ScrewHead head, double length) {
    ScrewLayout f;
    f.size = std::move(size);
    f.head = head;
    f.length = length;
    return f;
}

// The key matters to thread_callout: fwd and aft select the fastener of that end, while bulkhead
// and nozzle select none.
MadePart part_keyed(std::string key, double length) {
    MadePart p;
    p.key = std::move(key);
    p.length = length;
    return p;
}

// Leaves depth and tap unset, which makes a plain through row. Tests add a depth to make it blind.
// The start angle is in radians, the distance z in metres.
PartHole row(double z, double d, std::uint32_t count, double start = 0) {
    PartHole h;
    h.z = z;
    h.diameter = d;
    h.count = count;
    h.start = start;
    return h;
}

TEST(Callouts, ThreadCallout) {
    CaseAnalysis analysis;
    // The two ends carry different fasteners, a flat head screw forward and a dowel pin aft, so
    // the wording reveals which end was picked.
    analysis.forward.screws = fastener(clearance_size("1/4-20", ThreadSystem::unc, 0.25 * kInch, 0.266 * kInch),
                                       ScrewHead::flat_countersunk, 0.5 * kInch);
    ScrewSize pin = size("1/8 pin", std::nullopt, 0.125 * kInch, 0);
    analysis.aft.screws = fastener(pin, ScrewHead::dowel_pin, 0.5 * kInch);
    // Only the forward end is filled in, which lets a later case ask for the aft end and expect no
    // fastener lines.
    CaseAnalysis metric_case;
    metric_case.forward.screws = fastener(clearance_size("M5x0.8", ThreadSystem::metric, 0.005, 0.0055),
                                          ScrewHead::socket_cap, 0.012);

    const MadePart tube = part_keyed("tube", 12 * kInch);
    // A 0.201 in hole is the #7 drill. It goes 0.5 in deep but is threaded for only 0.375 in, so
    // the two depths in the callout cannot be swapped unnoticed.
    PartHole tapped = row(0.3 * kInch, 0.201 * kInch, 6);
    tapped.depth = 0.5 * kInch;
    tapped.tap = "1/4-20 UNC-2B";
    tapped.thread_depth = 0.375 * kInch;
    PartHole blind_pin = row(11.5 * kInch, 0.125 * kInch, 4, std::numbers::pi / 4);
    blind_pin.depth = 0.25 * kInch;
    // Has a tap but no depth, so it counts as a through row and must give the same lines as the
    // untapped one.
    PartHole through_with_tap = row(0.5 * kInch, 0.266 * kInch, 6);
    through_with_tap.tap = "1/4-20 UNC-2B";
    PartHole blind = row(0.1, 0.25 * kInch, 2);
    blind.depth = 0.1 * kInch;
    // A closure ring, bore Ø20 mm and OD Ø40 mm, its tapped row drilled to
    // 9.5 mm: the 118° point of the 0.201 in drill goes on into the bore.
    MadePart ring = part_keyed("fwd", 0.03);
    // Points are radius and height, giving a wall 10 mm thick. The other parts here are given no
    // profile, and their cases expect no caution line.
    ring.profile = {{0.01, 0}, {0.02, 0}, {0.02, 0.03}, {0.01, 0.03}};
    PartHole too_deep = tapped;
    too_deep.z = 0.015;
    too_deep.depth = 0.0095;
    // Height of the drill's cone: its radius over the tangent of half the 118° point angle. That
    // is 2.553 mm / 1.664, about 1.534 mm. The 9.5 mm hole leaves 0.5 mm of wall, so the tip
    // reaches about 1.03 mm into the bore, which is the length the caution states.
    const double point = 0.201 * kInch / 2 / std::tan(59 * std::numbers::pi / 180);

    struct Case {
        std::string name;
        // Points at one of the two analyses above, which outlive the table.
        const CaseAnalysis* analysis;
        MadePart part;
        PartHole hole;
        bool metric;
        std::vector<std::string> lines;
    };
    // On the 12 in tube the row's position picks the end: 0.5 in belongs to the forward screws,
    // and exactly 6 in already belongs to the aft pin. Closures go by key instead. Spacing is 360°
    // over the count, so 8 holes give 45.0°, and a start of 0.5 rad reads 28.6°. The metric flag
    // describes the sheet, not the fastener, so inch screws also appear on metric sheets.
    const std::vector<Case> cases = {
        {"screw row on the tube's forward half", &analysis, tube, row(0.5 * kInch, 0.266 * kInch, 6), false,
         {"6× Ø0.266 [6.76] THRU", "H DRILL, normal fit FOR 1/4-20", "⌵ Ø0.531 [13.49] × 82°",
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 0.500 [12.70] FROM DATUM A"}},
        {"a through row is never tapped", &analysis, tube, through_with_tap, false,
         {"6× Ø0.266 [6.76] THRU", "H DRILL, normal fit FOR 1/4-20", "⌵ Ø0.531 [13.49] × 82°",
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 0.500 [12.70] FROM DATUM A"}},
        {"a row at half the length is the aft end's", &analysis, tube, row(6 * kInch, 0.125 * kInch, 1, 0.5), false,
         {"1× Ø0.1250 [3.175] +.0005/-.0000 THRU", "REAMED, CLOSE FIT FOR THE 1/8 DOWEL PIN",
          "EQ SP 360.0°, 1ST HOLE 28.6° FROM 0° MARK", "ROW AT 6.000 [152.40] FROM DATUM A"}},
        {"blind pin holes in the aft closure", &analysis, part_keyed("aft", 1), blind_pin, true,
         {"4× Ø3.175 +0.013/0 REAMED ↧ 6.35", "SLIP FIT FOR THE 1/8 DOWEL PIN",
          "EQ SP 90.0°, 1ST HOLE 45.0° FROM 0° MARK", "ROW AT 292.10 FROM DATUM A"}},
        {"tapped holes in the forward closure", &analysis, part_keyed("fwd", 1), tapped, false,
         {"6× 1/4-20 UNC-2B ↧ 0.375 [9.53]", "TAP DRILL #7 (Ø0.201 [5.11]) ↧ 0.500 [12.70]",
          "FOR 1/4-20 × 0.500 [12.70] FLAT HEADS", "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK",
          "ROW AT 0.300 [7.62] FROM DATUM A"}},
        {"tapped holes without a fastener", &analysis, part_keyed("bulkhead", 1), tapped, false,
         {"6× 1/4-20 UNC-2B ↧ 0.375 [9.53]", "TAP DRILL #7 (Ø0.201 [5.11]) ↧ 0.500 [12.70]",
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 0.300 [7.62] FROM DATUM A"}},
        {"the nozzle names no fastener", &analysis, part_keyed("nozzle", 1), blind, false,
         {"2× Ø0.250 [6.35] ↧ 0.100 [2.54]", "EQ SP 180.0°, 1ST HOLE 0.0° FROM 0° MARK",
          "ROW AT 3.937 [100.00] FROM DATUM A"}},
        {"a bulkhead's through row", &analysis, part_keyed("bulkhead", 1), row(0.5 * kInch, 0.266 * kInch, 6), false,
         {"6× Ø0.266 [6.76] THRU", "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 0.500 [12.70] FROM DATUM A"}},
        {"a metric screw on a metric sheet", &metric_case, part_keyed("fwd", 1), row(0.01, 0.0055, 8), true,
         {"8× Ø5.50 THRU", "5.5 mm DRILL, medium fit (ISO 273) FOR M5x0.8", "EQ SP 45.0°, 1ST HOLE 0.0° FROM 0° MARK",
          "ROW AT 10.00 FROM DATUM A"}},
        {"an end without a fastener", &metric_case, part_keyed("aft", 1), row(0.01, 0.0055, 8), true,
         {"8× Ø5.50 THRU", "EQ SP 45.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 10.00 FROM DATUM A"}},
        // A metric sheet leads with the drill's diameter and says an inch drill is one.
        {"tapped holes on a metric sheet", &analysis, part_keyed("fwd", 1), tapped, true,
         {"6× 1/4-20 UNC-2B ↧ 9.53", "TAP DRILL Ø5.11 (#7) ↧ 12.70", "FOR 1/4-20 × 12.70 FLAT HEADS",
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 7.62 FROM DATUM A"}},
        {"a fraction drill on a metric sheet", &analysis, tube, row(0.5 * kInch, 17.0 / 64 * kInch, 6), true,
         {"6× Ø6.75 THRU", "17/64 in DRILL, normal fit FOR 1/4-20", "⌵ Ø13.49 × 82°",
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 12.70 FROM DATUM A"}},
        {"a drill point into the bore", &analysis, ring, too_deep, false,
         {"6× 1/4-20 UNC-2B ↧ 0.375 [9.53]", "TAP DRILL #7 (Ø0.201 [5.11]) ↧ 0.374 [9.50]",
          "FOR 1/4-20 × 0.500 [12.70] FLAT HEADS",
          fmt::format("CAUTION: THE 118° DRILL POINT BREAKS {} INTO THE Ø0.787 [20.00] BORE",
                      drawing_length_text(point - 0.0005, false)),
          "EQ SP 60.0°, 1ST HOLE 0.0° FROM 0° MARK", "ROW AT 0.591 [15.00] FROM DATUM A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so a missing, extra or reordered line fails as surely as a
        // wrong word.
        EXPECT_EQ(thread_callout(*c.analysis, c.part, c.hole, c.metric), c.lines);
    }
}

}  // namespace
}  // namespace vessora
