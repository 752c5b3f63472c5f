#include "engine/drawing/arrange.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vessora {
namespace {

MadePart tube(double od, double length, bool holes) {
    MadePart p;
    p.key = "x";
    p.profile = {{0.4 * od, 0}, {od / 2, 0}, {od / 2, length}, {0.4 * od, length}};
    p.length = length;
    p.od = od;
    if (holes) p.holes.push_back({length / 2, od / 10, 4, 0, {}, {}, {}});
    return p;
}

TEST(ViewArrangement, TextBlockSizeAndHeadroom) {
    // The first line bold: "AB" is 1444/1000 em bold, "cd" 1056 regular.
    const auto [w, h] = text_block_size({"AB", "cd"});
    EXPECT_DOUBLE_EQ(w, 1444 * 6.5 / 1000);
    EXPECT_DOUBLE_EQ(h, 17);
    EXPECT_EQ(text_block_size({}), (std::pair<double, double>{0, 0}));
    // Stations 0 and 200 mm: the widest text "200.00".
    EXPECT_DOUBLE_EQ(ordinate_headroom(tube(0.05, 0.2, false), 0, 0.2, true), 22 + 3058 * 6.5 / 1000);
    EXPECT_DOUBLE_EQ(ordinate_headroom(tube(0.05, 0.2, false), 0.3, 0.4, true), 22);
}

TEST(ViewArrangement, SectionViewExtent) {
    // The plain tube Ø50 × 200 at 1 pt a millimetre: its outside label at
    // the silhouette (y 275), its bore's "Ø40.00 EXIT" at 318, the label
    // column 28 pt right of the view, 14 pt of room left of station 0.
    MadePart part = tube(0.05, 0.2, false);
    const double label = 5781 * 6.5 / 1000;
    EXPECT_EQ(section_view_extent(part, {100, 300, 1000, 0, 0}, 0, 0.2, true, 40),
              (Box{86, 271, 300 + 28 + label + 2, 365}));
    // A partial window away from station 0 keeps 10 pt left of its first station.
    const Box partial = section_view_extent(part, {100, 300, 1000, 0.1, 0.021}, 0.1, 0.2, true, 40);
    EXPECT_DOUBLE_EQ(partial.x0, 90);
    EXPECT_DOUBLE_EQ(partial.y0, 300 + 21 - 4);
}

TEST(ViewArrangement, ScaleLimits) {
    const Box sheet = {24, 152, 768, 586};
    const double allowed_w = 744 - 0.3 * 744 - 12;
    const Box wide = {0, 0, 2000, 300};
    struct Case {
        std::string name;
        MadePart part;
        Box region;
        double scale;
    };
    const std::vector<Case> cases = {
        {"a long part without holes: the width term, 16 pt kept right of the end view", tube(0.02, 0.5, false), sheet,
         (allowed_w - 14 - 120 - 24 - 16) / 0.52},
        {"the same with holes keeps 74 pt", tube(0.02, 0.5, true), sheet, (allowed_w - 14 - 120 - 24 - 74) / 0.52},
        {"a short wide part in a low region: the height term", tube(0.1, 0.01, false), wide,
         (300 - ordinate_headroom(tube(0.1, 0.01, false), 0, 0.01, true) - 30) / 0.1},
        {"a tiny part stops at 4:1", tube(0.002, 0.002, false), sheet, 11338.582677165356},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewArrangement a = arrange_views(c.part, true, c.region, {}, false);
        EXPECT_TRUE(a.fits);
        EXPECT_DOUBLE_EQ(a.scale, c.scale);
        EXPECT_EQ(a.section, (SectionPlacement{c.region.x0 + 14, a.end_y, a.scale, 0, 0}));
    }
}

TEST(ViewArrangement, IsometricBoxesAndWhatFits) {
    const Box region = {24, 152, 768, 586};
    const MadePart part = tube(0.06, 0.1, true);
    const std::vector<TextLines> callouts = {{"6× Ø5.00 THRU", "EQ SP 60.0°", "ROW AT 50.00 FROM DATUM A"}};
    const ViewArrangement strip = arrange_views(part, true, region, callouts, false);
    EXPECT_EQ(strip.iso_box, (Box{768 - 0.3 * 744, 152, 768, 586}));
    const ViewArrangement corner = arrange_views(part, true, region, callouts, true);
    EXPECT_EQ(corner.iso_box, (Box{768 - 0.36 * 744, 152, 768, 152 + 0.46 * 434}));
    for (const ViewArrangement* a : {&strip, &corner}) {
        ASSERT_TRUE(a->fits);
        // The section view lies in the region and clear of the isometric box
        // widened by 10 pt to the left and 8 pt at the top.
        const Box e = section_view_extent(part, a->section, 0, part.length, true,
                                          ordinate_headroom(part, 0, part.length, true));
        EXPECT_GE(e.x0, region.x0);
        EXPECT_LE(e.y1, region.y1 + 1e-6);
        const Box k = {a->iso_box.x0 - 10, a->iso_box.y0, a->iso_box.x1, a->iso_box.y1 + 8};
        EXPECT_FALSE(k.x1 > e.x0 && e.x1 > k.x0 && k.y1 > e.y0 && e.y1 > k.y0);
        EXPECT_DOUBLE_EQ(a->callout_x, a->section.origin_x + 12);
    }

    // Nothing fits a region this small: the last scale tried comes back.
    const Box tiny = {0, 0, 60, 40};
    const ViewArrangement none = arrange_views(part, true, tiny, callouts, false);
    EXPECT_FALSE(none.fits);
    const double first = (60 - 18 - 12 - 14 - 120 - 24 - 74) / 0.16;
    EXPECT_NEAR(none.scale, first * std::pow(0.96, 150), std::fabs(first) * 1e-12);
}

TEST(DetailLayout, Boxes) {
    const MadePart part = tube(0.05, 0.6, true);
    const Box region = {24, 152, 388, 430};
    const std::vector<const PartHole*> rows = {&part.holes[0]};
    const std::vector<TextLines> one = {{"4× Ø5.00 THRU", "ROW AT 300.00 FROM DATUM A"}};
    // No rows: the section view and the title only.
    DetailLayout d = detail_layout(region, 40, part, 0, 0.02, 0.018, true, "DETAIL A: FORWARD END", {}, {}, 3000);
    ASSERT_EQ(d.boxes.size(), 2u);
    EXPECT_EQ(d.section, (SectionPlacement{38, 430 - 14 - 40 - 0.025 * 3000, 3000, 0, 0.018}));
    const double title = glyph_text_width("DETAIL A: FORWARD END", 7.5, true);
    EXPECT_EQ(d.boxes[1], (Box{24, 418, 24 + title + 80, 430}));
    // With a row, at any scale the end view is at most 100 pt across, its
    // top level with the section view's; one callout block has no gap.
    for (const double scale : {1000.0, 3000.0, 11000.0}) {
        SCOPED_TRACE(scale);
        d = detail_layout(region, 40, part, 0, 0.02, 0.018, true, "DETAIL A: FORWARD END", rows, one, scale);
        ASSERT_EQ(d.boxes.size(), 4u);
        const Box& end = d.boxes[2];
        const double e = std::fmin(scale * 0.025, 50);
        EXPECT_NEAR(end.x1 - end.x0, 2 * e + 24 + 74, 1e-9);
        EXPECT_NEAR(end.y1, d.section.axis_y + 0.025 * scale + 34, 1e-9);
        EXPECT_DOUBLE_EQ(d.callout_x, 50);
        EXPECT_NEAR(d.boxes[3].x1 - d.boxes[3].x0, 12 + text_block_size(one[0]).first, 1e-9);
        EXPECT_DOUBLE_EQ(d.callout_y, std::fmin(d.boxes[0].y0, end.y0) - 6);
    }
}

}  // namespace
}  // namespace vessora
