/*
 * Pins down the exact PDF operators that the sheet functions append to a sheet's content, along
 * with the text measuring they rely on. Drawing calls add to one growing string, while labels and
 * images are collected in lists beside it. Expected strings are compared in full where the output
 * is short, so a changed number format or operator order fails here. Widths count in thousandths
 * of the type size, which is how the positions in the text tests are worked out.
 */
#include "engine/drawing/sheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vessora {
namespace {

TEST(PdfLiteral, EncodesWinAnsiAndEscapes) {
    struct Case {
        std::string text;
        std::string literal;
    };
    // Characters beyond ASCII become three-digit octal codes of WinAnsi: the degree sign is 0xB0,
    // octal 260. Three digits are needed because a digit may follow, as in Ø12, where \330 must
    // end before the 12. Control characters, characters outside the encoding and broken UTF-8 each
    // give a question mark.
    const std::vector<Case> cases = {
        {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
        {"45°", "(45\\260)"},
        {"Ø12 – 3’", "(\\33012 \\226 3\\222)"},
        {"±µ·×ø—", "(\\261\\265\\267\\327\\370\\227)"},
        {"\t", "(?)"},
        {"Ω", "(?)"},
        {"a\nb\x7f", "(a?b?)"},
        {"", "()"},
        {"\xff", "(?)"},  // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pdf_literal(c.text), c.literal);
    }
    // The information strings take PDFDocEncoding's codes for the dashes and quote.
    EXPECT_EQ(pdf_doc_literal("A – B — C’ 45° (x)"), "(A \\205 B \\204 C\\220 45\\260 \\(x\\))");
}

TEST(SheetOperators, WriteTheirExactText) {
    Sheet s;
    put_text(s, 100, 200.5, 6.5, true, "A");
    EXPECT_EQ(s.content, "BT /F2 6.5 Tf 100.00 200.50 Td (A) Tj ET\n");

    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*draw)(Sheet&);
        std::string text;
    };
    // Coordinates, widths and greys take two decimals and colours three. 0.0625 lies exactly
    // halfway and goes to the even digit, 0.062; -0.001 keeps its sign as -0.00. The circle is
    // four Bézier curves with handles of 0.5523 × radius. Even 1e20 is written out in full, since
    // PDF numbers have no exponent form. Empty point lists still give the closing operators.
    const std::vector<Case> cases = {
        {[](Sheet& s) { set_line_width(s, 0.35); }, "0.35 w\n"},
        {[](Sheet& s) { set_grey(s, 0.555); }, "0.56 G 0.56 g\n"},
        {[](Sheet& s) { set_rgb(s, 1, 0.5, 0.0625); }, "1.000 0.500 0.062 RG 1.000 0.500 0.062 rg\n"},
        {[](Sheet& s) { line(s, 1, 2, 3, -0.001); }, "1.00 2.00 m 3.00 -0.00 l S\n"},
        {[](Sheet& s) { stroke_rect(s, 1, 2, 3, 4); }, "1.00 2.00 3.00 4.00 re S\n"},
        {[](Sheet& s) { fill_rect(s, 1, 2, 3, 4); }, "1.00 2.00 3.00 4.00 re f\n"},
        {[](Sheet& s) { draw_polygon(s, {{1, 2}}, false); }, "1.00 2.00 m h S\n"},
        {[](Sheet& s) { draw_polygon(s, {{1, 2}, {3, 4}}, true); }, "1.00 2.00 m 3.00 4.00 l h f\n"},
        {[](Sheet& s) { draw_polygon(s, {}, true); }, "h f\n"},
        {[](Sheet& s) { draw_polyline(s, {{10, 20}, {30, 20}}); }, "10.00 20.00 m 30.00 20.00 l S\n"},
        {[](Sheet& s) { draw_polyline(s, {}); }, "S\n"},
        {[](Sheet& s) { circle_path(s, 0, 0, 100); },
         "100.00 0.00 m 100.00 55.23 55.23 100.00 0.00 100.00 c -55.23 100.00 -100.00 55.23 -100.00 0.00 c "
         "-100.00 -55.23 -55.23 -100.00 0.00 -100.00 c 55.23 -100.00 100.00 -55.23 100.00 0.00 c h "},
        {[](Sheet& s) { put_text_vertical(s, 10, 20, 6, "x"); }, "BT /F1 6.0 Tf 0 1 -1 0 10.00 20.00 Tm (x) Tj ET\n"},
        {[](Sheet& s) { put_text(s, 1e20, 0, 6.5, false, ""); },
         "BT /F1 6.5 Tf 100000000000000000000.00 0.00 Td () Tj ET\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Sheet sheet;
        cases[i].draw(sheet);
        EXPECT_EQ(sheet.content, cases[i].text);
    }
}

// The frame stands 12 pt inside a 792 × 612 page: 792 - 24 = 768 and 612 - 24 = 588. The colour
// goes back to black at the end, or whatever is drawn next would be navy.
TEST(SheetOperators, NewSheetDrawsTheNavyBorder) {
    EXPECT_EQ(new_sheet().content,
              "1.00 w\n0.059 0.106 0.176 RG 0.059 0.106 0.176 rg\n12.00 12.00 768.00 588.00 re S\n0.00 G 0.00 g\n");
}

TEST(SheetOperators, ArcIsAPolylineOfTwoToTwoHundredSegments) {
    struct Case {
        double from, to;
        std::size_t segments;
    };
    // The counts match one segment for each begun 0.05 rad: 0.22 / 0.05 = 4.4 gives 5, and 1.01 /
    // 0.05 = 20.2 gives 21, also when the angle falls. Beyond that the limits hold: 2 for an
    // empty, tiny or NaN sweep, 200 where 100 rad would ask for 2000.
    const std::vector<Case> cases = {
        {0, 0, 2}, {0, 0.09, 2}, {0, 0.22, 5}, {1.01, 0, 21}, {0, 100, 200}, {0, std::nan(""), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Sheet s;
        draw_arc(s, 10, 20, 5, c.from, c.to);
        std::size_t ls = 0;
        // Each segment ends in one "l" operator with spaces round it, so counting those counts
        // segments.
        for (std::size_t p = s.content.find(" l "); p != std::string::npos; p = s.content.find(" l ", p + 1)) ++ls;
        EXPECT_EQ(ls, c.segments);
    }
    Sheet s;
    draw_arc(s, 10, 20, 5, 0, 3.141592653589793 / 2);
    EXPECT_TRUE(s.content.starts_with("15.00 20.00 m "));
    EXPECT_TRUE(s.content.ends_with(" 10.00 25.00 l S\n"));
}

TEST(SheetOperators, PlaceImageNamesImagesInOrder) {
    Sheet s;
    SceneImage image;
    image.box = {10, 20, 110.5, 70};
    for (int i = 0; i < 3; ++i) place_image(s, image);
    EXPECT_EQ(s.images.size(), 3u);
    // Names count from 0, so the third image is /Im2. The matrix scales the unit square to the
    // box, 110.5 - 10 = 100.5 wide and 70 - 20 = 50 high, then moves it to the lower left corner.
    EXPECT_TRUE(s.content.ends_with("q 100.500 0 0 50.000 10.000 20.000 cm /Im2 Do Q\n"));
}

TEST(Widths, GlyphAndTextWidths) {
    EXPECT_EQ(glyph_width(U'm', false), 833);
    EXPECT_EQ(glyph_width(U'm', true), 889);
    EXPECT_EQ(glyph_width(U'`', false), 556);
    EXPECT_EQ(glyph_width(U'`', true), 556);
    EXPECT_EQ(glyph_width(U'\u00F8', false), 556);
    EXPECT_EQ(glyph_width(U'\u21A7', true), 760);
    EXPECT_EQ(glyph_width(U'@', true), 975);
    // text_width measures in bold: W is 944 and m is 889, together 1833 thousandths, or 18.33 at
    // 10 pt.
    EXPECT_DOUBLE_EQ(text_width("Wm", 10), 18.33);
    EXPECT_DOUBLE_EQ(text_width("x", 1000), 556);
    EXPECT_DOUBLE_EQ(text_width("", 10), 0);
    // The captions of the assembly sheet, bold 6.5 pt.
    EXPECT_NEAR(glyph_text_width("CUTAWAY VIEW, HALF SECTION, FOR REFERENCE", 6.5, true), 162.5065, 1e-9);
    EXPECT_NEAR(glyph_text_width("ISOMETRIC VIEW, FOR REFERENCE", 6.5, true), 113.763, 1e-9);
}

// The text is split at the symbol, which is drawn with lines. It takes 7.6 pt, so the rest starts
// at 100 + 13.9 + 7.6 = 121.5. The q and Q around it keep its line width from reaching later
// strokes.
TEST(DrawText, StrokesTheDepthSymbolAndRecordsOneLabel) {
    Sheet s;
    draw_text(s, 100, 200, 10, false, "12 ↧ 8");
    EXPECT_EQ(s.content,
              "BT /F1 10.0 Tf 100.00 200.00 Td (12 ) Tj ET\n"
              // "12 " is 556 + 556 + 278 wide; the symbol's centre is 3.8 pt further.
              "q 0.70 w 117.70 207.00 m 117.70 202.10 l S 115.90 202.45 m 119.50 202.45 l 117.70 200.00 l h f "
              "114.70 200.00 m 120.70 200.00 l S Q\n"
              "BT /F1 10.0 Tf 121.50 200.00 Td ( 8) Tj ET\n");
    ASSERT_EQ(s.labels.size(), 1u);
    // All five characters: 1390 + 760 + 278 + 556.
    EXPECT_EQ(s.labels[0].text, "12 ↧ 8");
    EXPECT_NEAR(s.labels[0].x0, 100, 1e-12);
    EXPECT_NEAR(s.labels[0].x1, 129.84, 1e-12);
    // The label reaches 0.21 of the type size below the baseline and 0.72 above it.
    EXPECT_NEAR(s.labels[0].y0, 197.9, 1e-12);
    EXPECT_NEAR(s.labels[0].y1, 207.2, 1e-12);
}

TEST(DrawText, CountersinkSymbolAndEdges) {
    Sheet s;
    draw_text(s, 0, 0, 2, true, "⌵");
    // The line width has a floor of 0.35.
    EXPECT_EQ(s.content, "q 0.35 w 0.12 1.40 m 0.76 0.00 l 1.40 1.40 l S Q\n");

    // Empty text writes no operator but still records a label of zero width.
    Sheet empty;
    draw_text(empty, 5, 6, 10, false, "");
    EXPECT_EQ(empty.content, "");
    ASSERT_EQ(empty.labels.size(), 1u);
    EXPECT_EQ(empty.labels[0].x0, empty.labels[0].x1);

    Sheet quiet;
    // The flag silences both ways of recording a label, through draw_text and directly.
    quiet.no_labels = true;
    draw_text(quiet, 5, 6, 10, false, "x");
    add_label(quiet, 0, 0, 1, 1, "y");
    EXPECT_TRUE(quiet.labels.empty());
}

TEST(FitText, CutsWithDots) {
    // "AB " is 667 + 667 + 278 and the dots 834: 2446 in all.
    struct Case {
        std::string text;
        double width;
        std::string fitted;
    };
    // A space before the dots is dropped, even where 2.446 has room for it. At 2.0, "A..." takes
    // 1.501 and "AB..." would take 2.168. The dots are returned even when they are wider than the
    // space. Cuts fall between whole characters, so the two bytes of Ø stay together: one Ø with
    // dots takes 1.612.
    const std::vector<Case> cases = {
        {"ABC", 100, "ABC"},
        {"AB CD", 2.446, "AB..."},
        {"AB CD", 2.0, "A..."},
        {"AB CD", 0.5, "..."},
        {"ØØØ", 1.7, "Ø..."},
        {"ØØØ", 1.6, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fit_text(c.text, c.width, 1), c.fitted);
    }
}

TEST(ViewCaption, CentresTheUpperCaseNameUnderTheBox) {
    Sheet s;
    view_caption(s, {100, 50, 300, 150}, 3, "Forward closure");
    const double w = glyph_text_width("3  FORWARD CLOSURE", 6.5, true);
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_EQ(s.labels[0].text, "3  FORWARD CLOSURE");
    // The middle of the box is (100 + 300) / 2 = 200, and the baseline lies 10 pt under its lower
    // edge, at 50 - 10 = 40.
    EXPECT_DOUBLE_EQ(s.labels[0].x0, 200 - w / 2);
    EXPECT_TRUE(s.content.starts_with("BT /F2 6.5 Tf "));
    EXPECT_NE(s.content.find(" 40.00 Td (3  FORWARD CLOSURE) Tj ET\n"), std::string::npos);
}

TEST(ArcPoints, SeventeenPointsMirroredByTheFactor) {
    // Sixteen steps give seventeen points. The angle counts from straight down: π is above the
    // centre at y = 22, π/2 to its right at x = 12, and 0 below it at y = 18.
    const auto up = arc_points({10, 20}, 2, 1, 3.141592653589793, 0, 16);
    const auto down = arc_points({10, 20}, 2, -1, 3.141592653589793, 0, 16);
    ASSERT_EQ(up.size(), 17u);
    EXPECT_DOUBLE_EQ(up[0][0], 10);
    EXPECT_DOUBLE_EQ(up[0][1], 22);
    EXPECT_NEAR(up[8][0], 12, 1e-15);
    EXPECT_NEAR(up[16][1], 18, 1e-15);
    for (std::size_t i = 0; i < up.size(); ++i) EXPECT_DOUBLE_EQ(down[i][1] - 20, 20 - up[i][1]);
}

}  // namespace
}  // namespace vessora
