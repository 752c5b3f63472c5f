#include "engine/drawing/isometric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/drawing/pdf.hpp"
#include "engine/parts.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/pdf_pictures.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

constexpr double kPi = std::numbers::pi;

MadePart cylinder(double radius, double length) {
    MadePart p;
    p.key = "rod";
    p.profile = {{0, 0}, {radius, 0}, {radius, length}, {0, length}};
    p.length = length;
    p.od = 2 * radius;
    return p;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

const Box kBox = {100, 100, 300, 250};

TEST(ShadedIsometric, PartsWithNothingToDrawWriteNothing) {
    MadePart two = cylinder(1, 2);
    two.profile.resize(2);
    MadePart tiny = cylinder(1e-13, 1e-13);
    MadePart empty = cylinder(0, 0);
    MadePart nan = cylinder(1, std::nan(""));
    nan.od = std::nan("");
    for (const MadePart* part : {&two, &tiny, &empty, &nan}) {
        Sheet s;
        draw_shaded_isometric(s, *part, kBox, false);
        EXPECT_EQ(s.content, "");
    }
}

TEST(ShadedIsometric, CylinderShowsItsSilhouetteAndEndCreasesOnly) {
    // Radius 1, length 4: step 4 / 18, so the side and the axis are cut into
    // 18 steps and each end face into 5. Of the side's 48 facets, the 24 with
    // sin θ − cos θ > 0 face the viewer; the near end face shows all 48, the
    // far one none. The profile's run along the axis makes facets of no width
    // there, 24 a step, which the side drawn after them covers.
    const MadePart part = cylinder(1, 4);
    Sheet s;
    draw_shaded_isometric(s, part, kBox, false);
    const auto lines = lines_of(s.content);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "q 1 j 1 J");
    EXPECT_EQ(lines[lines.size() - 2], "Q");
    EXPECT_EQ(lines.back(), "0.00 G 0.00 g");

    std::size_t facets = 0, edges = 0;
    for (const std::string& l : lines) {
        if (l.ends_with("h B")) {
            ++facets;
            // Greys follow the light within [0.5, 0.95].
            const double grey = std::stod(l.substr(0, l.find(' ')));
            EXPECT_GE(grey, 0.5);
            EXPECT_LE(grey, 0.95);
        }
        if (l.starts_with("0 G 0.6 w ")) edges += count(l, " m ");
    }
    EXPECT_EQ(facets, 18u * 24 + 5 * 48 + 18 * 24);
    // Two silhouette lines of 18 steps on the side and two (hidden) on the
    // axis; the side's two crease circles of 24 segments and the near end
    // face's of 48. The end face's centre is no crease, and no edge is drawn
    // between two facets that both face the viewer.
    EXPECT_EQ(edges, 2u * 18 + 2 * 18 + 24 + 24 + 48);

    // Every point lies in the box; the picture is centred and fills it one way.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const std::string& l : lines) {
        std::vector<std::string> tokens;
        for (std::size_t a = 0, b; a < l.size(); a = b + 1) {
            b = l.find(' ', a);
            if (b == std::string::npos) b = l.size();
            tokens.push_back(l.substr(a, b - a));
        }
        for (std::size_t k = 2; k < tokens.size(); ++k) {
            if (tokens[k] != "m" && tokens[k] != "l") continue;
            const double x = std::stod(tokens[k - 2]), y = std::stod(tokens[k - 1]);
            x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
        }
    }
    EXPECT_GE(x0, kBox.x0 - 0.05);
    EXPECT_LE(x1, kBox.x1 + 0.05);
    EXPECT_GE(y0, kBox.y0 - 0.05);
    EXPECT_LE(y1, kBox.y1 + 0.05);
    EXPECT_NEAR((x0 + x1) / 2, 200, 0.1);
    EXPECT_NEAR((y0 + y1) / 2, 175, 0.1);
    EXPECT_TRUE(x1 - x0 > 199.8 || y1 - y0 > 149.8);
}

TEST(ShadedIsometric, HolesFacingAwayAreLeftOutAndFlipShowsTheOtherSide) {
    struct Case {
        double angle;
        bool flip;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {3 * kPi / 4, false, true}, {3 * kPi / 4, true, false},
        {kPi / 4, false, false},    {kPi / 4, true, true},
        {kPi / 2, false, true},     {kPi / 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        MadePart part = cylinder(1, 4);
        PartHole h;
        h.z = 1;
        h.diameter = 0.2;
        h.count = 1;
        h.start = c.angle;
        part.holes.push_back(h);
        Sheet s;
        draw_shaded_isometric(s, part, kBox, c.flip);
        EXPECT_EQ(count(s.content, "0.15 g 0 G 0.45 w "), c.drawn ? 1u : 0u);
    }
    // A row at a station the profile does not reach has no surface to sit on.
    MadePart part = cylinder(1, 4);
    PartHole h;
    h.z = 9;
    h.diameter = 0.2;
    h.count = 4;
    part.holes.push_back(h);
    Sheet s;
    draw_shaded_isometric(s, part, kBox, false);
    EXPECT_EQ(count(s.content, "0.15 g"), 0u);
    EXPECT_EQ(s.content.find("NaN"), std::string::npos);
}

class ShadedIsometricOfMadeParts : public TempFolder {};

// Every made part and insulator disc of two presets, the forward closure and
// the discs turned end for end as the drawings show them: poppler renders
// each inside its box and nothing outside it.
TEST_F(ShadedIsometricOfMadeParts, RenderInsideTheirBoxes) {
    const Box box = {150, 150, 450, 400};
    for (const std::string preset : {"54mm", "8in"}) {
        SCOPED_TRACE(preset);
        const auto a = parts_fixture::analysed_template(preset);
        ASSERT_TRUE(a.has_value()) << a.error();
        std::vector<MadePart> parts = made_parts(*a);
        for (MadePart& d : insulator_discs(*a)) parts.push_back(std::move(d));
        // Among them parts with hole rows and parts with rounded corners.
        EXPECT_TRUE(std::ranges::any_of(parts, [](const MadePart& p) { return !p.holes.empty(); }));
        EXPECT_TRUE(std::ranges::any_of(parts, [](const MadePart& p) { return !p.arcs.empty(); }));
        std::vector<Sheet> sheets;
        for (const MadePart& part : parts) {
            sheets.emplace_back();
            draw_shaded_isometric(sheets.back(), part, box, part.key == "fwd" || part.key.ends_with("disc"));
        }
        const std::vector<std::uint8_t> pdf = write_drawings_pdf(sheets, "parts");
        const std::string path = (dir_ / (preset + ".pdf")).string();
        put(path, std::string(pdf.begin(), pdf.end()));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(parts[i].key);
            const auto page = pictures::render_page(path, static_cast<int>(i + 1), 72, (dir_ / "page").string());
            ASSERT_TRUE(page.has_value());
            std::size_t inside = 0, outside = 0, box_pixels = 0;
            for (int y = 0; y < page->height; ++y) {
                for (int x = 0; x < page->width; ++x) {
                    const std::uint8_t* px = &page->rgb[(static_cast<std::size_t>(y) * page->width + x) * 3];
                    const bool dark = px[0] < 230 || px[1] < 230 || px[2] < 230;
                    const double sx = x + 0.5, sy = 612 - (y + 0.5);
                    const bool in = sx > box.x0 - 1 && sx < box.x1 + 1 && sy > box.y0 - 1 && sy < box.y1 + 1;
                    box_pixels += in;
                    inside += in && dark;
                    outside += !in && dark;
                }
            }
            EXPECT_GT(inside, box_pixels / 20);  // a solid part covers a good share of its box
            EXPECT_EQ(outside, 0u);
        }
    }
}

}  // namespace
}  // namespace vessora
