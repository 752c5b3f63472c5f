/*
 * Checks the title block through the PDF text it writes for different cases, parts, scales and
 * units. A helper draws it on an empty sheet and returns the content, in which the tests look for
 * fragments. The block records no labels of its own, and the sheet must record them again
 * afterwards.
 */
#include "engine/drawing/title.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analyze.hpp"

namespace vessora {
namespace {

// Fixes part number, page 2 of 7 and date, so the tests vary the rest. Each call also checks that
// the block left no labels and did not leave them switched off.
std::string block(const CaseAnalysis& a, const MadePart& part, double scale, bool metric) {
    Sheet s;
    draw_title_block(s, a, part, "CASE-02-FWD", 2, 7, scale, metric, "2025-01-15");
    EXPECT_TRUE(s.labels.empty());
    EXPECT_FALSE(s.no_labels);
    return s.content;
}

TEST(TitleBlock, Cells) {
    CaseAnalysis unsaved;
    CaseAnalysis saved;
    saved.design.id = "vsc_0123456789abcdef01234567";
    saved.design.revision = 3;
    MadePart part;
    part.name = "Forward closure";
    part.material = "6061-T6";
    MadePart odd = part;
    odd.material = std::string(36, '0');  // unknown keys are shown as they are; 20.016 wide at 1 pt
    MadePart short_key = part;
    // Eighteen zeros are 10.008 wide at 1 pt and so 80.1 at 8 pt, well within the cell.
    short_key.material = std::string(18, '0');

    struct Case {
        std::string name;
        const CaseAnalysis* analysis;
        const MadePart* part;
        double scale;
        bool metric;
        std::vector<std::string> texts;
    };
    // Scales of 0 and -1 both print as "none". The long material would be 160.1 wide at 8 pt, so
    // its size drops to 142 / 20.016 = 7.09, printed as 7.1. Parentheses inside a text appear
    // escaped, and \261, \260 and \267 are the plus-minus sign, the degree sign and the middle
    // dot.
    const std::vector<Case> cases = {
        {"an overview page, metric", &unsaved, &part, 0, true,
         {"/F2 8.0 Tf 478.00 45.00 Td (mm / none) Tj", "(\\2610.13 mm  ANG \\2610.5\\260) Tj",
          "(CASE-02-FWD / rev 0) Tj", "(2 of 7 / kestrelforge.com) Tj", "(Vessora 0.25.0 / 2025-01-15) Tj",
          "(Case id unsaved \\267 third-angle projection \\267 break sharp edges 0.25 mm \\(0.010 in\\) unless noted) Tj",
          "480.00 94.00 Td (Forward closure) Tj", "(6061-T6 aluminium) Tj"}},
        {"an overview page, inch", &saved, &part, -1, false,
         {"(in [mm] / none) Tj", "(.XXX \\2610.005  .XX \\2610.01  ANG \\2610.5\\260) Tj",
          "(CASE-02-FWD / rev 3) Tj", "(Case id vsc_0123456789abcdef01234567 \\267 third-angle",
          "break sharp edges 0.010 unless noted) Tj"}},
        {"a part sheet at half size", &saved, &part, 0.5, true, {"(mm / 0.50:1) Tj"}},
        {"a long value shrinks to fit 142 pt", &saved, &odd, 1, true, {"BT /F2 7.1 Tf 478.00 68.00 Td (000"}},
        {"a short one stays at 8 pt", &saved, &short_key, 1, true, {"BT /F2 8.0 Tf 478.00 68.00 Td (000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = block(*c.analysis, *c.part, c.scale, c.metric);
        for (const std::string& t : c.texts) EXPECT_NE(content.find(t), std::string::npos) << t;
    }
}

TEST(TitleBlock, LabelsResumeAfterIt) {
    Sheet s;
    draw_text(s, 10, 10, 6, false, "before");
    draw_title_block(s, CaseAnalysis{}, MadePart{}, "X", 1, 1, 0, true, "2025-01-15");
    draw_text(s, 10, 20, 6, false, "after");
    // Two labels mean that the block added none between "before" and "after"; the count is checked
    // first because the next line reads the second.
    ASSERT_EQ(s.labels.size(), 2u);
    EXPECT_EQ(s.labels[1].text, "after");
}

}  // namespace
}  // namespace vessora
