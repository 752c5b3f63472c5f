#include "engine/drawing/section.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "engine/fillet.hpp"
#include "tests/fixtures/profile_part.hpp"

namespace vessora {
namespace {

constexpr double kPi = std::numbers::pi;

using fixtures::part_of;

// Bore Ø40, outside Ø50, 200 mm long; drawn at 1 pt a millimetre.
MadePart tube() { return part_of({{0.02, 0}, {0.025, 0}, {0.025, 0.2}, {0.02, 0.2}}); }
const SectionPlacement kAt = {100, 300, 1000, 0, 0};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

bool has_label(const Sheet& s, const std::string& text) {
    for (const SheetLabel& l : s.labels) {
        if (l.text == text) return true;
    }
    return false;
}

// The x of every edge line of the outside half: a stroke from the axis
// (y 300) straight down.
std::vector<double> edge_lines(const std::string& content) {
    static const std::regex edge(R"(^([-0-9.]+) 300\.00 m \1 ([-0-9.]+) l S$)");
    std::vector<double> xs;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch m;
        const std::string line = content.substr(start, end - start);
        if (std::regex_match(line, m, edge) && std::stod(m[2]) < 300) xs.push_back(std::stod(m[1]));
    }
    return xs;
}

TEST(SectionView, PlainTubeWholeView) {
    Sheet s;
    const auto anchors = draw_section_view(s, tube(), kAt, 0, 0.2, true, true, 100);
    EXPECT_TRUE(anchors.empty());
    const std::string& c = s.content;
    // The hatched wall clipped to its outline, the outline itself.
    EXPECT_NE(c.find("q\n100.00 320.00 m 100.00 325.00 l 300.00 325.00 l 300.00 320.00 l h W n\n"), std::string::npos);
    EXPECT_NE(c.find("0.90 w\n100.00 320.00 m 100.00 325.00 l 300.00 325.00 l 300.00 320.00 l h S\n"),
              std::string::npos);
    // The silhouette below the axis and an edge line at each end only.
    EXPECT_NE(c.find("100.00 300.00 m 100.00 275.00 l 300.00 275.00 l 300.00 300.00 l S\n"), std::string::npos);
    EXPECT_EQ(edge_lines(c), (std::vector<double>{100, 300}));
    // The axis 10 pt past both ends, ordinates at 0 and the length, datum A.
    EXPECT_NE(c.find("[6 2 1 2] 0 d\n90.00 300.00 m 310.00 300.00 l S\n[] 0 d\n"), std::string::npos);
    EXPECT_NE(c.find("0 1 -1 0 102.40 343.00 Tm (0.00) Tj"), std::string::npos);
    EXPECT_NE(c.find("0 1 -1 0 302.40 343.00 Tm (200.00) Tj"), std::string::npos);
    EXPECT_TRUE(has_label(s, "A"));
    EXPECT_TRUE(has_label(s, "Ø50.00"));
    EXPECT_TRUE(has_label(s, "Ø40.00 EXIT"));
}

TEST(SectionView, WindowsAndPartialViews) {
    struct Case {
        std::string name;
        SectionPlacement at;
        double z_min, z_max;
        bool datum, break_line, outside;
    };
    const std::vector<Case> cases = {
        {"a detail from station 0", kAt, 0, 0.05, true, false, true},
        {"a detail away from station 0", kAt, 0.15, 0.2, false, false, true},
        {"a partial view cut below the bore", {100, 300, 1000, 0, 0.015}, 0, 0.05, true, false, false},
        {"a partial view cut through the wall", {100, 300, 1000, 0, 0.0225}, 0.15, 0.2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s;
        draw_section_view(s, tube(), c.at, c.z_min, c.z_max, true, true, 100);
        EXPECT_EQ(has_label(s, "A"), c.datum);
        EXPECT_EQ(count(s.content, "1 g\n") == 1, c.break_line);  // the white strip under the zig-zag
        EXPECT_EQ(count(s.content, "[6 2 1 2] 0 d") == 1, c.outside);  // the axis line
        EXPECT_EQ(edge_lines(s.content).size(), c.outside ? 2u : 0u);
        // Only the labels above the cut, and none on the outside half.
        if (c.at.r_cut > 0.02) {
            EXPECT_FALSE(has_label(s, "Ø40.00 EXIT"));
        }
    }
    Sheet empty;
    EXPECT_TRUE(draw_section_view(empty, tube(), kAt, 0.3, 0.4, true, true, 100).empty());
    EXPECT_EQ(empty.content, "");
}

TEST(SectionView, HoleAnchorsAndBlankedHoles) {
    struct Case {
        std::string name;
        PartHole hole;
        HoleAnchor anchor;
        std::size_t ellipses;
        std::string blank;  // the white rectangle that clears the hatch
    };
    const double a = 0.004 / 2 * 1000;  // the ellipse's half width, pt
    const double c225 = std::cos(5 * kPi / 4);
    const std::vector<Case> cases = {
        {"four holes from 0° face no hole to the viewer", {0.1, 0.004, 4, 0, {}, {}, {}}, {0.1, 200, 325}, 0,
         "198.00 320.00 m 202.00 320.00 l 202.00 325.00 l 198.00 325.00 l h f"},
        {"from 45° the hole at 225° faces it", {0.1, 0.004, 4, kPi / 4, {}, {}, {}},
         {0.1, 200 - 0.7 * a, 300 + std::sin(5 * kPi / 4) * 25 - 0.7 * a * -c225}, 1,
         "198.00 320.00 m 202.00 320.00 l 202.00 325.00 l 198.00 325.00 l h f"},
        {"a blind hole clears its depth only", {0.1, 0.004, 1, kPi, 0.003, {}, {}}, {0.1, 200, 325}, 0,
         "198.00 322.00 m 202.00 322.00 l 202.00 325.00 l 198.00 325.00 l h f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MadePart part = tube();
        part.holes = {c.hole};
        Sheet s;
        const auto anchors = draw_section_view(s, part, kAt, 0, 0.2, true, false, 0);
        ASSERT_EQ(anchors.size(), 1u);
        EXPECT_DOUBLE_EQ(anchors[0].z, c.anchor.z);
        EXPECT_NEAR(anchors[0].x, c.anchor.x, 1e-9);
        EXPECT_NEAR(anchors[0].y, c.anchor.y, 1e-9);
        EXPECT_EQ(count(s.content, "0.25 w\n"), c.ellipses);  // each ellipse's centre line
        EXPECT_NE(s.content.find("1 g\n" + c.blank), std::string::npos);
    }
}

TEST(SectionView, KnurlStrokes) {
    for (const auto& [label, strokes] : {std::pair{"STRAIGHT 0.8 mm", 1}, std::pair{"DIAMOND", 2}}) {
        SCOPED_TRACE(label);
        MadePart part = tube();
        part.knurl = PartKnurl{0.05, 0.08, 0.025, label};
        Sheet s;
        draw_section_view(s, part, kAt, 0, 0.2, true, false, 0);
        const std::size_t from = s.content.find("q 150.00 275.00 30.00 25.00 re W n\n");
        ASSERT_NE(from, std::string::npos);
        const std::size_t to = s.content.find("Q\n", from);
        // From x 125 while x < 205, every 3 pt: 27 steps.
        EXPECT_EQ(count(s.content.substr(from, to - from), " l S\n"), 27u * strokes);
    }
}

// A view far larger than any page (a scale of 1e9 pt/m makes the wall 2e8 pt
// long) stops its hatching and knurl strokes at 20000 each instead of writing
// tens of millions.
TEST(SectionView, StrokesOfAHugeViewAreBounded) {
    MadePart part = tube();
    part.knurl = PartKnurl{0.05, 0.08, 0.025, "STRAIGHT 0.8 mm"};
    Sheet s;
    draw_section_view(s, part, {100, 300, 1e9, 0, 0}, 0, 0.2, true, false, 0);
    const std::size_t hatch = s.content.find("0.55 g\n");
    ASSERT_NE(hatch, std::string::npos);
    EXPECT_EQ(count(s.content.substr(hatch, s.content.find("Q\n", hatch) - hatch), " l S\n"), 20000u);
    const std::size_t knurl = s.content.find("0.25 w\n");
    ASSERT_NE(knurl, std::string::npos);
    EXPECT_EQ(count(s.content.substr(knurl, s.content.find("Q\n", knurl) - knurl), " l S\n"), 20000u);
}

TEST(SectionView, OrdinateTextsLeftOutStillMoveTheNext) {
    MadePart part = part_of({{0.02, 0}, {0.025, 0}, {0.025, 0.001}, {0.024, 0.001}, {0.024, 0.002}, {0.02, 0.002}});
    for (const double headroom : {100.0, 0.0}) {
        SCOPED_TRACE(headroom);
        Sheet s;
        draw_section_view(s, part, kAt, 0, 0.002, true, true, headroom);
        // The jogs to 100, 108.5 and 117, whether or not the texts stand.
        for (const std::string jog : {"100.00 339.00 m 100.00 342.00 l S", "101.00 339.00 m 108.50 342.00 l S",
                                      "102.00 339.00 m 117.00 342.00 l S"}) {
            EXPECT_NE(s.content.find(jog), std::string::npos) << jog;
        }
        EXPECT_EQ(count(s.content, " Tm ("), headroom > 0 ? 3u : 0u);
    }
}

TEST(SectionView, FilletsShowNoEdgeLinesAndShouldersDo) {
    // Ø40 to 50 mm, then a shoulder up to Ø60 to 100 mm; its inside corner rounded R5.
    const std::vector<RzPoint> sharp = {{0.01, 0}, {0.02, 0}, {0.02, 0.05}, {0.03, 0.05}, {0.03, 0.1}, {0.01, 0.1}};
    const FilletedProfile rounded =
        fillet_corners(sharp, std::vector<CornerRequest>{{{0.02, 0.05}, 0.005, "fillet"}});
    ASSERT_EQ(rounded.arcs.size(), 1u);
    MadePart filleted = part_of(rounded.profile);
    filleted.arcs = rounded.arcs;
    for (const MadePart& part : {part_of(sharp), filleted}) {
        Sheet s;
        draw_section_view(s, part, kAt, 0, 0.1, true, false, 0);
        EXPECT_EQ(edge_lines(s.content), (std::vector<double>{100, 150, 200}));
    }
}

}  // namespace
}  // namespace vessora
