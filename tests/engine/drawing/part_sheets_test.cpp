/*
 * Checks the drawing pages made for single parts: a tube's long view, description and end details,
 * and the general sheet used for closures and a nozzle. The tests build a small part by hand, pass
 * it with a case analysis to part_pages, and then search the labels and the raw page content of
 * the result. The window test instead calls tube_detail_window directly and compares lengths.
 * Texts are found by how they start, so changing the wording at the start of a label breaks these
 * tests even where the geometry is unchanged.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/drawing.hpp"
#include "engine/parts.hpp"
#include "tests/fixtures/kept_case.hpp"

namespace vessora {
namespace {

// Metres per inch. Parts and tubes are measured in metres here, positions on a sheet in points.
constexpr double kInch = 0.0254;

const CaseAnalysis& analysed(std::string_view id) { return parts_fixture::kept_template(id); }

// Gives the first match in label order, or null where no label starts so. The pointer leads into
// the sheet and is good only while the sheet's labels stay as they are.
const SheetLabel* label_starting(const Sheet& s, std::string_view start) {
    for (const SheetLabel& l : s.labels) {
        if (l.text.starts_with(start)) return &l;
    }
    return nullptr;
}

// The profile runs round the wall as {radius, distance from the forward end}, and the wall is
// fixed at 3 mm. An OD of 0.0381 thus has a bore of 0.0321, the "Ø32.10" in the label measured
// below.
MadePart plain_tube(double od, double length) {
    MadePart p;
    p.key = "tube";
    p.name = "Case tube";
    p.profile = {{od / 2 - 0.003, 0}, {od / 2, 0}, {od / 2, length}, {od / 2 - 0.003, length}};
    p.length = length;
    p.od = od;
    return p;
}

TEST(TubeSheet, LongViewAndScale) {
    struct Case {
        std::string name;
        MadePart tube;
        double scale;  // points per metre
    };
    // 0.6 m of 0.0381 m tube: min(704 / 0.6, 60 / 0.0381) = 1173.33 pt/m
    // would put the view's end at 744 and its label column (28 pt further,
    // "Ø32.10 EXIT" 37.58 pt wide) past the page; the column is kept inside
    // the border at 780 (2 pt short of it).
    const double exit_label = 5781 * 6.5 / 1000;
    // For the short tube 60 / 0.054 = 1111 pt/m is less than 704 / 0.381 = 1848, so the height
    // decides; its view ends at 40 + 423 = 463, far from the border.
    const std::vector<Case> cases = {
        {"a long tube: its labels decide", plain_tube(0.0381, 0.6), (778 - 40 - 28 - exit_label) / 0.6},
        {"a short wide tube: 60 pt high", plain_tube(0.054, 0.381), 60 / 0.054},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = part_pages(analysed("38mm"), c.tube, true, {});
        ASSERT_EQ(pages.size(), 1u);
        // The page's scale is paper length over real length: points per metre over 72 gives inches
        // of paper per metre, and 0.0254 turns that into a plain ratio. 1111 pt/m comes to 0.392.
        EXPECT_NEAR(pages[0].scale, c.scale / 72 * kInch, 1e-12);
        const double end = 40 + c.scale * c.tube.length;
        const double y = 560 + 12;  // the length line, 12 pt over the tube
        EXPECT_NE(pages[0].sheet.content.find(fmt::format("40.00 {:.2f} m {:.2f} {:.2f} l S\n", y, end, y)),
                  std::string::npos);
        for (const SheetLabel& l : pages[0].sheet.labels) EXPECT_LE(l.x1, 780) << l.text;
        ASSERT_EQ(pages[0].sheet.images.size(), 1u);  // the isometric strip
    }
}

TEST(TubeSheet, Description) {
    TubeSupply as_supplied;
    as_supplied.stock_od = 1.5 * kInch;
    as_supplied.stock_wall = 0.12 * kInch;
    as_supplied.wall_tol = 0.003 * kInch;
    // Turned down, its 1.260 in bore kept.
    TubeSupply turned = as_supplied;
    // The stock's bore is 1.760 − 2 × 0.250 = 1.260 in, the same as the finished 1.500 − 2 ×
    // 0.120, so no boring is named. The least wall expected below, 0.095 in, equals 0.120 less a
    // tenth of the 0.250 in stock wall.
    turned.stock_od = 1.76 * kInch;
    turned.stock_wall = 0.25 * kInch;
    turned.eccentricity = 0.1;
    turned.eccentricity_min = 0.005 * kInch;
    // Turned down and bored out from the stock's 1.250 in: the wall rated is
    // the least OD to the largest bore, (1.498 − 1.262) / 2.
    TubeSupply bored_out = turned;
    bored_out.stock_od = 1.75 * kInch;
    struct Case {
        std::string name;
        std::optional<TubeSupply> supply;
        bool wound;
        bool metric;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no supply", std::nullopt, false, false, "TUBE Ø1.500 [38.10] × 0.120 [3.05] WALL × 23.622 [600.00] LONG"},
        {"stock OD as supplied", as_supplied, false, false,
         "TUBE Ø1.500 [38.10] (STOCK OD AS SUPPLIED) × 0.120 [3.05] WALL (0.117 [2.97] MIN) × 23.622 [600.00] LONG"},
        {"turned from stock", turned, false, false,
         "TUBE Ø1.500 [38.10] ±0.002 [0.05] TURNED FROM Ø1.760 [44.70] STOCK × 0.120 [3.05] WALL (0.095 [2.41] MIN) × "
         "23.622 [600.00] LONG"},
        {"turned, metric", turned, false, true,
         "TUBE Ø38.10 ±0.05 TURNED FROM Ø44.70 STOCK × 3.05 WALL (2.41 MIN) × 600.00 LONG"},
        {"turned and bored out", bored_out, false, false,
         "TUBE Ø1.500 [38.10] ±0.002 [0.05] TURNED FROM Ø1.750 [44.45] STOCK, BORED OUT TO Ø1.260 [32.00] +0.002 "
         "[0.05] / -0 × 0.120 [3.05] WALL (0.118 [3.00] MIN) × 23.622 [600.00] LONG"},
        {"turned and bored out, metric", bored_out, false, true,
         "TUBE Ø38.10 ±0.05 TURNED FROM Ø44.45 STOCK, BORED OUT TO Ø32.00 +0.05 / -0 × 3.05 WALL (3.00 MIN) × 600.00 "
         "LONG"},
        {"a wound tube keeps its wall", as_supplied, true, false,
         "TUBE Ø1.500 [38.10] (STOCK OD AS SUPPLIED) × 0.120 [3.05] WALL × 23.622 [600.00] LONG"},
    };
    // The case names take part in the check: a name that contains "turned" expects the stock's
    // dashed outline, so renaming a case can change its result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the analysis handed out by analysed() is const and the tube is changed
        // for each case.
        CaseAnalysis a = analysed("38mm");
        Tube& tube = a.design.tube;
        tube.od = 1.5 * kInch;
        // The wall in the description comes from the design, not from the part's profile:
        // plain_tube cuts 3.00 mm, while the texts expect 3.05, which is 0.12 in.
        tube.wall = 0.12 * kInch;
        tube.length = 0.6;
        tube.supply = c.supply;
        tube.winding = c.wound ? std::optional<Winding>(Winding{}) : std::nullopt;
        const auto pages = part_pages(a, plain_tube(tube.od, tube.length), c.metric, {});
        const SheetLabel* l = label_starting(pages[0].sheet, "TUBE ");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text, c.text);
        // The stock's dashed outline only round a tube turned from it.
        EXPECT_EQ(pages[0].sheet.content.find("[6 2 1 2] 0 d\n40.00 ") != std::string::npos, c.name.contains("turned"));
    }
}

TEST(TubeSheet, DetailWindows) {
    struct Case {
        std::string name;
        MadePart tube;
        CaseAnalysis analysis;
        double fwd;  // the forward window's length
        double aft;
    };
    // With nothing to show near an end, the window is the least of 0.75 in, 1.2 × OD and half the
    // length. For Ø50 mm by 0.6 m that is the least of 19.05, 60 and 300 mm.
    std::vector<Case> cases;
    cases.push_back({"nothing at either end: 0.75 in", plain_tube(0.05, 0.6), {}, 0.01905, 0.01905});
    cases.push_back({"a thin tube: 1.2 × OD", plain_tube(0.01, 0.6), {}, 0.012, 0.012});
    cases.push_back({"a short tube: half its length", plain_tube(0.05, 0.03), {}, 0.015, 0.015});
    Case rows{"hole rows, one of them at half the length", plain_tube(0.05, 0.6), {}, 1.3 * 0.02, 1.3 * 0.03};
    // A feature stretches the window to 1.3 times its distance from the end. The row at 0.57 is
    // 0.03 from the aft end, giving 0.039. The row at 0.3 must stretch neither window, or both
    // would be far longer than expected.
    rows.tube.holes = {{0.02, 0.004, 4, 0, {}, {}, {}}, {0.57, 0.004, 4, 0, {}, {}, {}}, {0.3, 0.004, 4, 0, {}, {}, {}}};
    cases.push_back(rows);
    Case groove{"a snap-ring groove and a retainer's relief", plain_tube(0.05, 0.6), {}, 1.3 * 0.025, 1.3 * 0.027};
    // The groove counts to its far edge, 0.02 + 0.005 = 0.025. For the retainer, relief position,
    // relief width and lead-in add up: 0.02 + 0.004 + 0.003 = 0.027.
    groove.analysis.forward.layout.groove = std::array<double, 2>{0.02, 0.005};
    groove.analysis.aft.layout.retainer = RetainerLayout{};
    groove.analysis.aft.layout.retainer->relief_x = 0.02;
    groove.analysis.aft.layout.retainer->relief_w = 0.004;
    groove.analysis.aft.layout.retainer->lead_in = 0.003;
    cases.push_back(groove);
    // A bore step 30 mm from each end counts only where the end has no bored seal zone.
    Case step{"bore steps", plain_tube(0.05, 0.6), {}, 1.3 * 0.03, 0.01905};
    // The bore radius drops from 22 to 21 mm at 0.03 from either end. Forward that gives 1.3 ×
    // 0.03 = 0.039; aft the seal zone set below makes the step not count, and the window falls
    // back to 0.75 in.
    step.tube.profile = {{0.022, 0}, {0.025, 0}, {0.025, 0.6}, {0.022, 0.6}, {0.022, 0.57}, {0.021, 0.57},
                         {0.021, 0.03}, {0.022, 0.03}};
    step.analysis.aft.layout.seal_zone = std::array<double, 3>{0, 0.03, 0.044};
    cases.push_back(step);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [f0, f1] = tube_detail_window(c.analysis, c.tube, CaseEnd::forward);
        EXPECT_EQ(f0, 0);
        EXPECT_NEAR(f1, c.fwd, 1e-15);
        const auto [a0, a1] = tube_detail_window(c.analysis, c.tube, CaseEnd::aft);
        // The tolerance is wider than for the forward window because subtracting two nearby
        // positions loses digits that a window starting at 0 keeps.
        EXPECT_NEAR(a1 - a0, c.aft, 1e-12);
        EXPECT_EQ(a1, c.tube.length);
    }
}

TEST(TubeSheet, RowsGoToTheDetailOfTheirEnd) {
    MadePart tube = plain_tube(0.05, 0.6);
    tube.holes = {{0.01, 0.004, 4, 0, {}, {}, {}}, {0.3, 0.004, 4, 0, {}, {}, {}}};
    const auto pages = part_pages(CaseAnalysis{}, tube, true, {});
    const SheetLabel* forward = label_starting(pages[0].sheet, "ROW AT 10.00");
    const SheetLabel* half = label_starting(pages[0].sheet, "ROW AT 300.00");
    // Both pointers are read below, so a missing label has to end the test here.
    ASSERT_TRUE(forward && half);
    // The page is 792 pt wide with its middle at 396; the forward row's label has to end 8 pt
    // short of that.
    EXPECT_LT(forward->x1, 388);
    EXPECT_GE(half->x0, 396);  // a row at half the length is the aft detail's
    EXPECT_NE(label_starting(pages[0].sheet, "DETAIL A: FORWARD END, SCALE "), nullptr);
    EXPECT_NE(label_starting(pages[0].sheet, "SECTION AT 300.00, SCALE "), nullptr);
}

// A solid part, as its profile starts on the axis: radius 25 mm over the first 40 mm, then 20 mm
// over the last 10.
MadePart closure(std::string key, bool holes, std::vector<std::string> notes = {}) {
    MadePart p;
    p.key = std::move(key);
    p.name = "A part";
    p.profile = {{0, 0}, {0.025, 0}, {0.025, 0.04}, {0.02, 0.04}, {0.02, 0.05}, {0, 0.05}};
    p.length = 0.05;
    p.od = 0.05;
    p.notes = std::move(notes);
    if (holes) p.holes.push_back({0.01, 0.004, 6, 0, 0.008, {}, {}});
    return p;
}

TEST(GeneralSheet, CaptionsCalloutsAndNotes) {
    CaseAnalysis a;
    a.design.name = "Test case";
    struct Case {
        std::string name;
        MadePart part;
        std::string from;
        bool callouts;
    };
    // The first two cases differ only in their key, so it is the key that decides from which end
    // the caption says the part is seen.
    const std::vector<Case> cases = {
        {"the forward closure", closure("fwd", true), "from the inner (aft) end, holes hidden", true},
        {"the aft closure", closure("aft", true), "from the inner (forward) end, holes hidden", true},
        {"a part without holes", closure("nozzle", false), "from the forward end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = part_pages(a, c.part, false, {});
        ASSERT_EQ(pages.size(), 1u);
        const Sheet& s = pages[0].sheet;
        EXPECT_NE(label_starting(s, "RIGHT SIDE VIEW"), nullptr);
        EXPECT_NE(label_starting(s, c.from), nullptr);
        EXPECT_EQ(label_starting(s, "EQ SP ") != nullptr, c.callouts);
        // The hole note comes second, after the STEP note. It is put on the sheet without being
        // stored in the part's notes, whose size therefore stays 1 with or without holes.
        EXPECT_EQ(label_starting(s, "2. Hole callouts") != nullptr, c.callouts);
        // The blank in "Test case" becomes an underscore in the file name.
        EXPECT_NE(label_starting(s, "1. STEP model Test_case-00-ASSY.stp"), nullptr);
        EXPECT_NE(label_starting(s, "ISOMETRIC VIEW, FOR REFERENCE"), nullptr);
        EXPECT_GT(pages[0].scale, 0);
        EXPECT_EQ(pages[0].part.notes.size(), 1u);  // the STEP note, on the part the page shows
    }

    // Two notes of the part: the STEP note is "3.", the hole note "4.".
    const auto two = part_pages(a, closure("fwd", true, {"First.", "Second."}), false, {});
    EXPECT_NE(label_starting(two[0].sheet, "3. STEP model"), nullptr);
    EXPECT_NE(label_starting(two[0].sheet, "4. Hole callouts"), nullptr);
}

TEST(GeneralSheet, NotesThatDoNotFitGoOn) {
    std::vector<std::string> notes;
    for (int i = 0; i < 40; ++i) notes.push_back(fmt::format("Note {}.", i + 1));
    const auto pages = part_pages(CaseAnalysis{}, closure("fwd", true, notes), true, {});
    ASSERT_EQ(pages.size(), 2u);
    // A page that only carries on the notes has no view to scale, hence 0, but it still holds the
    // same part.
    EXPECT_EQ(pages[1].scale, 0);
    EXPECT_EQ(pages[1].part, pages[0].part);
    // Every note once: 26 on the sheet (from y 250 down to 25), the rest after.
    std::vector<std::string> drawn;
    for (const DrawingPage& p : pages) {
        for (const SheetLabel& l : p.sheet.labels) {
            // Notes start at x 24 with their number. The follow-on line of the wrapped hole note
            // starts with blanks, so it is not counted as a note.
            if (l.x0 == 24 && std::isdigit(static_cast<unsigned char>(l.text[0]))) drawn.push_back(l.text);
        }
    }
    // The part's 40 notes, then the STEP note as 41 and the hole note as 42.
    ASSERT_EQ(drawn.size(), 42u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(drawn[i], fmt::format("{}. Note {}.", i + 1, i + 1));
    EXPECT_EQ(label_starting(pages[0].sheet, "27. "), nullptr);
    EXPECT_NE(label_starting(pages[1].sheet, "27. Note 27."), nullptr);
}

}  // namespace
}  // namespace vessora
