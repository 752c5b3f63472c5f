/*
 * Checks the drawing set from the spacing of balloons along a row up to the finished PDF and the
 * command-line tool that writes it. An analysed case goes through drawing_set_pages, which gives
 * pages with one sheet each, and write_drawings_pdf turns those sheets into the bytes that outside
 * programs read back. The parameterized tests run over presets in inches and in millimetres, while
 * the tool tests compare exit status, printed text and files. A fixed clock puts the same date on
 * each run, and the byte-for-byte comparisons depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/callouts.hpp"
#include "engine/drawing.hpp"
#include "engine/drawing/arrange.hpp"
#include "engine/drawing/notes.hpp"
#include "engine/drawing/section.hpp"
#include "engine/parts.hpp"
#include "engine/scene.hpp"
#include "tests/fixtures/kept_case.hpp"
#include "tests/fixtures/pdf_pictures.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/read_file.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using parts_fixture::fixed_clock;
const CaseAnalysis& analysed(const std::string& id) { return parts_fixture::kept_template(id); }

TEST(Balloons, Positions) {
    const double lo = 42.5;
    const double hi = 749.5;
    struct Case {
        std::string name;
        std::vector<double> targets;
        std::vector<double> positions;
    };
    std::vector<double> ten_at_740(10, 740);
    std::vector<double> pushed;
    // Spaced 17 apart from 740, the tenth balloon would stand at 740 + 9 × 17 = 893. That is 143.5
    // past hi, so the row is expected to start at 740 - 143.5 = 596.5 and end exactly at hi.
    for (int i = 0; i < 10; ++i) pushed.push_back(596.5 + 17 * i);
    // The expected rows follow from spacing to the right first and then shifting left as one.
    // Targets 700, 745, 748, 749 spread to 700, 745, 762, 779; the last is 29.5 past hi, so each
    // balloon moves 29.5 left, even the first, which had room where it was.
    const std::vector<Case> cases = {
        {"one balloon at its target", {300}, {300}},
        {"one balloon kept within lo .. hi", {10}, {lo}},
        {"two close ones 17 apart", {100, 101}, {100, 117}},
        {"ten past hi are pushed left", ten_at_740, pushed},
        {"pushed left, the row keeps its spacing", {700, 745, 748, 749}, {670.5, 715.5, 732.5, 749.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> x = balloon_positions(c.targets, lo, hi);
        ASSERT_EQ(x.size(), c.positions.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.positions[i], 1e-9) << i;
    }
    // Sixty crowd the row: the spacing stays 13.5 and none stands left of lo + i × 13.5.
    const std::vector<double> x = balloon_positions(std::vector<double>(60, 400), lo, hi);
    // At 17 apart, sixty balloons would need 59 × 17 = 1003 pt, and lo .. hi offers 707. Even at
    // 13.5 the last one stands at 42.5 + 796.5 = 839, so in a crowd the left limit and the least
    // spacing win over hi.
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], lo + 13.5 * static_cast<double>(i), 1e-9);
    EXPECT_TRUE(balloon_positions({}, lo, hi).empty());
}

TEST(DrawingSet, FullHeightPictureAndPageNumbers) {
    // A short, wide case: its half-section reaches the 230 pt cap.
    auto design = template_design("12in", Hardware::imperial);
    ASSERT_TRUE(design.has_value());
    design->tube.length = 0.6;
    auto a = analyze_design(*design, nullptr);
    ASSERT_TRUE(a.has_value()) << a.error();
    const std::vector<DrawingPage> pages = drawing_set_pages(*a, true, fixed_clock);
    const Sheet& assembly = pages[0].sheet;
    // The boxes are read by index below: image 0 is the half-section and image 1 the isometric
    // view, so a wrong count has to stop the test here.
    ASSERT_EQ(assembly.images.size(), 2u);
    EXPECT_NEAR(assembly.images[0].box.y0, 326, 1e-9);
    EXPECT_NEAR(assembly.images[0].box.y1, 556, 1e-9);
    EXPECT_NE(assembly.content.find("BT /F2 8.0 Tf 28.00 298.00 Td (PARTS LIST) Tj ET"), std::string::npos);
    const Box& iso = assembly.images[1].box;
    EXPECT_GE(iso.x0, 474 - 1e-9);
    EXPECT_LE(iso.x1, 764 + 1e-9);
    EXPECT_GE(iso.y0, 164 - 1e-9);
    EXPECT_LE(iso.y1, 332 + 1e-9);
    // The isometric view keeps its proportions inside a space 290 wide and 168 high, so it must
    // fill one of the two measures; which one depends on the shape of the case.
    EXPECT_TRUE(std::fabs(iso.x1 - iso.x0 - 290) < 1e-9 || std::fabs(iso.y1 - iso.y0 - 168) < 1e-9);

    const std::size_t n = pages.size();
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // The parentheses belong to the PDF string, so the match proves that the page number
        // stands in one text operator with nothing before or after it.
        EXPECT_NE(pages[i].sheet.content.find(fmt::format("({} of {} / kestrelforge.com)", i + 1, n)),
                  std::string::npos);
        EXPECT_NE(pages[i].sheet.content.find("(Vessora 0.25.0 / 2025-01-15)"), std::string::npos);
    }
    EXPECT_EQ(pages[0].part.key, "assembly");
    EXPECT_EQ(pages[1].part.key, "parts");
    // A scale of 0 marks a page that is not drawn to scale, and the title block prints it as
    // "none".
    EXPECT_EQ(pages[0].scale, 0);
    EXPECT_NE(pages[0].sheet.content.find("(mm / none)"), std::string::npos);
}

struct SetCase {
    std::string preset;
    bool metric;
};
// GoogleTest finds this overload through the namespace of SetCase and uses it to print the
// parameter when a test fails.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.preset << (c.metric ? " metric" : " inch"); }
// GoogleTest accepts letters, digits and underscores in a test name, so other characters become
// underscores: "loki-38:38/480" in inches gives "loki_38_38_480_inch". Names must also stay
// distinct, so two keys that differ in punctuation alone would clash.
std::string name_of(const testing::TestParamInfo<SetCase>& info) {
    std::string name = info.param.preset + (info.param.metric ? "_metric" : "_inch");
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::vector<SetCase> every_preset() {
    std::vector<SetCase> out;
    for (const SizePreset& p : size_presets()) {
        out.push_back({p.key, false});
        out.push_back({p.key, true});
    }
    out.push_back({"loki-38:38/480", false});
    out.push_back({"amw-98:98-17500", true});
    return out;
}

// TempFolder already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would bring that base in a second time.
class DrawingSetOfPreset : public TempFolder, public testing::WithParamInterface<SetCase> {};

// Every page numbered and labelled within the page; the file read back by
// qpdf, pdftotext and pdfimages.
TEST_P(DrawingSetOfPreset, OutsideReadersFindEveryPage) {
    const CaseAnalysis& a = analysed(GetParam().preset);
    const std::vector<DrawingPage> pages = drawing_set_pages(a, GetParam().metric, fixed_clock);
    const std::vector<NumberedPart> numbered = numbered_parts(a);
    std::vector<Sheet> sheets;
    std::vector<std::pair<int, int>> sizes;
    for (const DrawingPage& page : pages) {
        for (const SheetLabel& l : page.sheet.labels) {
            // The page is 792 × 612 pt, US Letter on its side. The corners must also be in order,
            // so a label with a negative width or height fails too.
            EXPECT_TRUE(l.x0 >= 0 && l.x0 <= l.x1 && l.x1 <= 792 && l.y0 >= 0 && l.y0 <= l.y1 && l.y1 <= 612)
                << page.part.key << ": " << l.text << " at " << l.x0 << " " << l.y0 << " " << l.x1 << " " << l.y1;
        }
        for (const SceneImage& image : page.sheet.images) {
            const Box& b = image.box;
            // Pictures are expected at 200 pixels per inch, with 72 pt to the inch: a box 230 pt
            // high gives 638.9, rounded to 639 pixels. A very thin box still counts as one pixel.
            // The sizes are gathered page by page, and the list read from the file must have the
            // same order.
            sizes.emplace_back(std::max(1L, std::lround((b.x1 - b.x0) * 200 / 72)),
                               std::max(1L, std::lround((b.y1 - b.y0) * 200 / 72)));
        }
        // The sheet is copied, not moved, because the pages are still needed below for their keys
        // and their count.
        sheets.push_back(page.sheet);
    }
    const std::vector<std::uint8_t> pdf = write_drawings_pdf(sheets, a.design.name + " drawings");
    const std::string path = (dir_ / "set.pdf").string();
    put(path, std::string(pdf.begin(), pdf.end()));

    const Output check = run("qpdf --check '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(pictures::listed_image_sizes(path), sizes);

    const std::size_t n = pages.size();
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(pages[i].part.key);
        // The same number for first and last page limits the text to one page, so a match cannot
        // come from a neighbouring sheet. pdftotext counts pages from 1.
        const Output text = run(fmt::format("pdftotext -enc UTF-8 -f {} -l {} '{}' -", i + 1, i + 1, path));
        EXPECT_NE(text.out.find(fmt::format("{} of {}", i + 1, n)), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(part_number_for(numbered, a.design.name, pages[i].part.key)), std::string::npos);
        if (i > 0) continue;
        EXPECT_NE(text.out.find("PARTS LIST"), std::string::npos);
        for (const ScenePart& item : scene_parts(a).parts) {
            // A long part name is printed cut to its column, so it is looked for in the same cut
            // form: 204.1 pt wide at 6.5 pt.
            EXPECT_NE(text.out.find(fit_text(item.name, 204.1, 6.5)), std::string::npos) << item.name;
        }
    }
}

// The views of every part but the tube, in both arrangements the sheet
// weighs: hole anchors and the section view's texts inside the box kept for
// it, and that box in the region and clear of the isometric view when the
// arrangement fits.
TEST_P(DrawingSetOfPreset, ViewsKeepToTheirBoxes) {
    const CaseAnalysis& a = analysed(GetParam().preset);
    const bool metric = GetParam().metric;
    for (const DrawingPage& page : draw_part_sheets(a, metric, numbered_parts(a))) {
        const MadePart& part = page.part;
        if (part.key == "tube" || page.scale == 0) continue;
        SCOPED_TRACE(part.key);
        // The views start 10 pt above whichever is taller, the notes with 18 pt added or a fixed
        // 142 pt. Notes up to 124 pt high therefore leave the region's lower edge at 152.
        const double g = std::fmax(sheet_notes_block(part).height + 18, 142) + 10;
        const Box region = {24, g, 768, 586};
        std::vector<TextLines> callouts;
        for (const PartHole& h : part.holes) callouts.push_back(thread_callout(a, part, h, metric));
        // The same headroom goes to the extent and to the drawing below; with two different values
        // the box would not describe the view that is drawn.
        const double headroom = ordinate_headroom(part, 0, part.length, metric);
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(shared);
            const ViewArrangement v = arrange_views(part, metric, region, callouts, shared);
            const Box e = section_view_extent(part, v.section, 0, part.length, metric, headroom);
            // The view is drawn on a sheet of its own, so the labels checked below are those of
            // the section view alone.
            Sheet scratch;
            const auto anchors = draw_section_view(scratch, part, v.section, 0, part.length, metric, true, headroom);
            EXPECT_EQ(anchors.size(), part.holes.size());
            auto inside = [&](double x, double y) { return x >= e.x0 && x <= e.x1 && y >= e.y0 && y <= e.y1; };
            for (const HoleAnchor& h : anchors) EXPECT_TRUE(inside(h.x, h.y)) << h.z;
            for (const SheetLabel& l : scratch.labels) {
                EXPECT_TRUE(inside(l.x0, l.y0) && inside(l.x1, l.y1)) << l.text;
            }
            // An arrangement that does not fit makes no promise about the region or the isometric
            // view. The checks above hold for it all the same.
            if (!v.fits) continue;
            // Unless the space is shared, the isometric view keeps a column at the right of 0.3 ×
            // 744 = 223.2 pt and a gap of 12 pt, so the section view must end at 768 - 235.2 =
            // 532.8.
            const Box allowed = shared ? region : Box{region.x0, region.y0, region.x1 - 0.3 * 744 - 12, region.y1};
            EXPECT_TRUE(e.x0 >= allowed.x0 - 1e-6 && e.x1 <= allowed.x1 + 1e-6 && e.y0 >= allowed.y0 - 1e-6 &&
                        e.y1 <= allowed.y1 + 1e-6);
            const Box k = {v.iso_box.x0 - 10, v.iso_box.y0, v.iso_box.x1, v.iso_box.y1 + 8};
            // Two boxes overlap when they do so across and upwards at once. The comparisons are
            // strict, so boxes that just touch are accepted. The isometric box was first widened
            // by 10 pt on the left and 8 pt at the top to keep a margin.
            EXPECT_FALSE(k.x1 > e.x0 && e.x1 > k.x0 && k.y1 > e.y0 && e.y1 > k.y0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, DrawingSetOfPreset, testing::ValuesIn(every_preset()), name_of);

TEST(DrawingSet, TheFileIsItsPagesWritten) {
    const CaseAnalysis& a = analysed("38mm");
    std::vector<Sheet> sheets;
    for (DrawingPage& page : drawing_set_pages(a, false, fixed_clock)) sheets.push_back(std::move(page.sheet));
    // Both ways of building the set must give the bytes of the pages written by hand. Page order,
    // title and date all enter the comparison.
    EXPECT_EQ(build_drawing_set(a, false, fixed_clock), write_drawings_pdf(sheets, "38 mm case drawings"));
    EXPECT_EQ(drawing_set_pdf(a, false, numbered_parts(a), fixed_clock), write_drawings_pdf(sheets, "38 mm case drawings"));
}

class ExportCheck : public TempFolder {};

// The hand tool writes the set of a preset dated 2025-01-15, or prints why
// it could not.
TEST_F(ExportCheck, WritesTheDrawingSetOrSaysWhy) {
    const std::string out = (dir_ / "set.pdf").string();
    const auto written = tools::run_tool(VESSORA_EXPORT_CHECK, {"drawings", "--preset", "38mm", "--metric", out});
    EXPECT_EQ(written.status, 0) << written.out;
    const auto bytes = tools::read_file(out.c_str());
    ASSERT_TRUE(bytes.has_value());
    const auto expected = build_drawing_set(analysed("38mm"), true, fixed_clock);
    ASSERT_TRUE(expected.has_value()) << expected.error();
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole PDFs into the log.
    EXPECT_TRUE(*bytes == std::string(expected->begin(), expected->end()));

    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
    };
    // Status 1 stands for a request that was understood but could not be carried out, 2 for a
    // wrong command line. The third case needs the file written above: out already exists as a
    // file, so no folder of that name can be made.
    const std::vector<Case> cases = {
        {"an unknown preset", {"drawings", "--preset", "no-such-preset", out}, 1},
        {"a design file that is not there", {"drawings", (dir_ / "missing.json").string(), out}, 1},
        {"an output inside a file", {"drawings", "--preset", "38mm", out + "/set.pdf"}, 1},
        {"no output", {"drawings", "--preset", "38mm"}, 2},
        {"an unknown export", {"sketches", "--preset", "38mm", out}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = tools::run_tool(VESSORA_EXPORT_CHECK, c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            // The first line break must be the last character. Without a line break, npos + 1
            // wraps round to 0 and the check fails as well.
            EXPECT_TRUE(r.out.size() > 1 && r.out.find('\n') + 1 == r.out.size()) << r.out;  // one sentence
        }
    }
}

// A design with a part that makes no valid solid: the set, the package and
// each of its single exports are refused with one sentence, and nothing is
// written.
TEST_F(ExportCheck, RefusesAPartThatCannotBeMade) {
    namespace fs = std::filesystem;
    const std::string design =
        std::string(VESSORA_SOURCE_DIR) + "/tests/fixtures/hostile/closure-shorter-than-its-grooves.json";
    const std::string refusal =
        "Forward closure (54_mm_case,_forward_closure_shorter_than_its_grooves-02-FWD) makes no valid STEP solid: its "
        "outline touches itself. Nothing was written; change the sizes that shape that part.\n";
    for (const std::string export_name : {"drawings", "package", "step", "stl", "dxf"}) {
        SCOPED_TRACE(export_name);
        // The drawing set is a single file and the other exports are given a folder. Both lie in a
        // folder that does not exist yet, so the check below also catches a tool that makes
        // folders before it refuses.
        const fs::path out = dir_ / export_name / (export_name == "drawings" ? "set.pdf" : "files");
        const auto r = tools::run_tool(VESSORA_EXPORT_CHECK, {export_name, design, out.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, refusal);
        EXPECT_FALSE(fs::exists(dir_ / export_name));
    }
}

}  // namespace
}  // namespace vessora
