#include "engine/drawing/end_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/fillet.hpp"
#include "tests/fixtures/profile_part.hpp"

namespace vessora {
namespace {

constexpr double kPi = std::numbers::pi;

using fixtures::part_of;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The stroked circles of an end view, as their radii in points, in order.
std::vector<double> circles(const std::string& content, double cx) {
    std::vector<double> radii;
    for (std::size_t p = content.find(" m "); p != std::string::npos; p = content.find(" m ", p + 1)) {
        const std::size_t start = content.rfind('\n', p) + 1;
        const std::size_t close = content.find(" c h S\n", p);
        if (close == std::string::npos || content.find('\n', p) < close) continue;
        radii.push_back(std::stod(content.substr(start)) - cx);
    }
    return radii;
}

const double kCx = 300;
const double kCy = 300;
const double kScale = 1000;  // 1 pt a millimetre

TEST(EndView, VisibleCircles) {
    // Ø40 from 0 to 50 mm and Ø20 from 50 to 100 mm, solid.
    const std::vector<RzPoint> big_first = {{0, 0}, {0.02, 0}, {0.02, 0.05}, {0.01, 0.05}, {0.01, 0.1}, {0, 0.1}};
    const std::vector<RzPoint> small_first = {{0, 0}, {0.01, 0}, {0.01, 0.05}, {0.02, 0.05}, {0.02, 0.1}, {0, 0.1}};
    const FilletedProfile rounded =
        fillet_corners(big_first, std::vector<CornerRequest>{{{0.02, 0.05}, 0.004, "fillet"}});
    MadePart filleted = part_of(rounded.profile);
    filleted.arcs = rounded.arcs;
    struct Case {
        std::string name;
        MadePart part;
        std::vector<double> radii;
        std::vector<std::string> widths;
    };
    const std::vector<Case> cases = {
        {"a plain tube", part_of({{0.02, 0}, {0.025, 0}, {0.025, 0.2}, {0.02, 0.2}}), {25, 20}, {"0.90 w", "0.60 w"}},
        {"a smaller diameter behind a larger one is hidden", part_of(small_first), {20}, {"0.90 w"}},
        {"a smaller diameter in front of a larger one shows", part_of(big_first), {20, 10}, {"0.90 w", "0.60 w"}},
        {"a filleted step shows its corner's circle", filleted, {20, 10}, {"0.90 w", "0.60 w"}},
        {"points 1e-8 m apart make one circle",
         part_of({{0.02, 0}, {0.025, 0}, {0.025, 0.2}, {0.02000001, 0.2}, {0.02, 0.1}}), {25, 20},
         {"0.90 w", "0.60 w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s;
        draw_end_view(s, c.part, kCx, kCy, kScale, {}, false, {"RIGHT SIDE VIEW", "from the forward end"});
        const std::vector<double> radii = circles(s.content, kCx);
        ASSERT_EQ(radii.size(), c.radii.size());
        for (std::size_t i = 0; i < radii.size(); ++i) {
            EXPECT_NEAR(radii[i], c.radii[i], 0.006);
            // Each circle drawn at its own width: the outside diameter heavier.
            EXPECT_NE(s.content.find(fmt::format("{}\n{:.2f} 300.00 m", c.widths[i], kCx + c.radii[i])),
                      std::string::npos);
        }
        EXPECT_EQ(count(s.content, "0° MARK"), 0u);
        ASSERT_EQ(s.labels.size(), 2u);
        EXPECT_EQ(s.labels[0].text, "RIGHT SIDE VIEW");
    }
}

TEST(EndView, SectionModeCutsAtTheFirstRowOrHalfTheLength) {
    // Solid to 60 mm, then a Ø30 bore to 100 mm; outside Ø50.
    const MadePart part = part_of({{0, 0}, {0.025, 0}, {0.025, 0.1}, {0.015, 0.1}, {0.015, 0.06}, {0, 0.06}});
    const PartHole row = {0.08, 0.004, 6, 0, {}, {}, {}};
    for (const auto& [rows, bore] : {std::pair{std::vector<const PartHole*>{}, 0.0},
                                     std::pair{std::vector<const PartHole*>{&row}, 15.0}}) {
        SCOPED_TRACE(bore);
        Sheet s;
        draw_end_view(s, part, kCx, kCy, kScale, rows, true, {"SECTION"});
        EXPECT_NE(s.content.find("W* n\n"), std::string::npos);
        const std::vector<double> radii = circles(s.content, kCx);
        ASSERT_EQ(radii.size(), 2u);
        EXPECT_NEAR(radii[0], 25, 0.006);
        EXPECT_NEAR(radii[1], bore, 0.006);
        // The cut row's holes are open; no row is hidden.
        EXPECT_EQ(count(s.content, "[2.5 1.5] 0 d"), 0u);
        EXPECT_EQ(count(s.content, "1 g\n"), rows.size() * 6);
    }
}

TEST(EndView, HoleRowsAndTheirAngles) {
    const MadePart part = part_of({{0.02, 0}, {0.025, 0}, {0.025, 0.2}, {0.02, 0.2}});
    const PartHole none = {0.05, 0.004, 0, 0.3, {}, {}, {}};
    const PartHole zero = {0.05, 0.004, 4, 0, {}, {}, {}};
    const PartHole second = {0.1, 0.004, 3, kPi / 6, {}, {}, {}};
    const PartHole blind = {0.15, 0.004, 2, kPi / 2, 0.003, {}, {}};

    // A row of no holes still gets its angle, but no holes or spacing.
    Sheet a;
    draw_end_view(a, part, kCx, kCy, kScale, {&none}, false, {"V"});
    EXPECT_EQ(count(a.content, "[2.5 1.5] 0 d"), 0u);
    EXPECT_EQ(count(a.content, "TYP"), 0u);
    EXPECT_NE(a.content.find("(17.2\\260) Tj"), std::string::npos);

    // The first hole at 0°: an arc of no length, its arrow head and 0.0°.
    Sheet b;
    draw_end_view(b, part, kCx, kCy, kScale, {&zero}, false, {"V"});
    EXPECT_NE(b.content.find("333.00 300.00 m 333.00 300.00 l 333.00 300.00 l S\n"), std::string::npos);
    EXPECT_NE(b.content.find("(0.0\\260) Tj"), std::string::npos);
    EXPECT_NE(b.content.find("(90.0\\260 TYP) Tj"), std::string::npos);
    EXPECT_EQ(count(b.content, "[2.5 1.5] 0 d"), 4u);

    // Three rows: ROW 1 to 3 on arcs 8, 18 and 28 pt outside the Ø50 circle,
    // the first row's spacing at 38 pt.
    Sheet c;
    draw_end_view(c, part, kCx, kCy, kScale, {&zero, &second, &blind}, false, {"V"});
    for (const std::string text : {"0.0\\260 ROW 1", "30.0\\260 ROW 2", "90.0\\260 ROW 3", "90.0\\260 TYP"}) {
        EXPECT_NE(c.content.find("(" + text + ") Tj"), std::string::npos) << text;
    }
    for (const std::string arc : {"333.00 300.00 m", "343.00 300.00 m", "353.00 300.00 m", "363.00 300.00 m"}) {
        EXPECT_NE(c.content.find("\n" + arc), std::string::npos) << arc;
    }
    // The blind row's holes run from the surface down 3 mm: hidden sides
    // P2, P1, P4, P3 of the hole at 90° (x across, y up).
    EXPECT_NE(c.content.find("302.00 325.00 m 302.00 322.00 l 298.00 322.00 l 298.00 325.00 l S"), std::string::npos);
}

TEST(EndView, AngleLabelsKeepClearOfEarlierOnes) {
    const double angle = kPi / 4;
    const double radius = 50;
    const double y0 = kCy + radius * std::sin(angle) + 1.5;  // where the label stands when nothing is in the way
    struct Case {
        std::string name;
        std::vector<SheetLabel> labels;
        std::size_t first;
        double y;
    };
    const SheetLabel low = {0, y0 - 1.5, 1000, y0 + 10, "low"};
    const SheetLabel everything = {0, 0, 1000, 1000, "all"};
    const std::vector<Case> cases = {
        {"nothing in the way", {}, 0, y0},
        {"moved up past a label", {low}, 0, y0 + 2 * 7.5},
        {"labels before the first index are not looked at", {low}, 1, y0},
        {"at most eight moves", {everything}, 0, y0 + 8 * 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s;
        s.labels = c.labels;
        place_angle_label(s, kCx, kCy, c.first, angle, radius, "45.0°");
        EXPECT_NEAR(s.labels.back().y0, c.y - 0.21 * 6.5, 1e-9);
        EXPECT_NEAR(s.labels.back().x0, kCx + radius * std::cos(angle) + 2, 1e-9);
    }
    // To the left of a point past the upper left, and downward below the axis.
    Sheet s;
    place_angle_label(s, kCx, kCy, 0, 3 * kPi / 4 + kPi / 2, radius, "x");
    EXPECT_NEAR(s.labels.back().x1, kCx + radius * std::cos(5 * kPi / 4) - 2, 1e-9);
    EXPECT_NEAR(s.labels.back().y0, kCy + radius * std::sin(5 * kPi / 4) - 6 - 0.21 * 6.5, 1e-9);
}

}  // namespace
}  // namespace vessora
