/*
 * Checks how a part's notes are numbered, wrapped and measured, how inch figures are turned round
 * for a metric sheet, and how blocks of lines are spread over extra pages. The first tests build a
 * part with chosen notes and compare the wrapped lines and the height of the block. The conversion
 * test works on plain strings, and the page tests hand ready-made lines to the paginator and read
 * back labels and raw page content. The tests share no state, so their order does not matter.
 */
#include "engine/drawing/notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vessora {
namespace {

// The hole pushed is a default one: its presence alone makes sheet_notes_block add the hole
// callout note.
MadePart with_notes(std::vector<std::string> notes, bool holes) {
    MadePart p;
    p.notes = std::move(notes);
    if (holes) p.holes.push_back({});
    return p;
}

// The texts drawn on a page, in order, without its heading.
std::vector<std::string> lines_on(const Sheet& page) {
    std::vector<std::string> out;
    for (const SheetLabel& l : page.labels) {
        // The heading is told apart by its text alone, so a note with exactly this text would be
        // left out too.
        if (l.text != "NOTES (CONTINUED)") out.push_back(l.text);
    }
    return out;
}

TEST(SheetNotes, HeightsAndNumbering) {
    const std::string wide(100, 'm');  // one word wider than 426 pt at 6.5 pt
    struct Case {
        std::string name;
        MadePart part;
        std::size_t notes;
        double height;
    };
    const std::vector<Case> cases = {
        {"nothing", with_notes({}, false), 0, 20},
        {"only the hole note, on two lines", with_notes({}, true), 1, 37},
        {"three one-line notes", with_notes({"a", "b", "c"}, false), 3, 47},
        {"thirty two-line notes, capped",
         with_notes(std::vector<std::string>(30, std::string(70, 'm') + " " + std::string(10, 'm')), false), 30, 250},
        {"one long word stays whole on a line of its own", with_notes({wide}, false), 1, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NotesBlock block = sheet_notes_block(c.part);
        EXPECT_EQ(block.notes.size(), c.notes);
        EXPECT_DOUBLE_EQ(block.height, c.height);
        for (const TextLines& note : block.notes) {
            for (std::size_t i = 0; i < note.size(); ++i) {
                if (i > 0) {
                    EXPECT_TRUE(note[i].starts_with("    ")) << note[i];
                }
                // Only a single word may pass the width of the notes area.
                if (note[i].find(' ', 4) != std::string::npos) {
                    // The search above starts at index 4 to pass over the indent of a follow-on
                    // line, or a number such as "30. ". A blank found after that means two words
                    // share the line, so the line had to fit.
                    EXPECT_LE(glyph_text_width(note[i], 6.5, false), 426);
                }
            }
        }
    }
}

TEST(SheetNotes, HoleNoteWrapsAndNumbersFollowThePartsNotes) {
    const NotesBlock hole = sheet_notes_block(with_notes({}, true));
    ASSERT_EQ(hole.notes.size(), 1u);
    ASSERT_EQ(hole.notes[0].size(), 2u);
    EXPECT_TRUE(hole.notes[0][0].starts_with("1. Hole callouts per ASME Y14.5: ↧ depth, ⌵ countersink,"));
    // The second line starts with four blanks; dropping three leaves the one blank at which the
    // note was broken, so the joined text must equal the whole note.
    EXPECT_EQ(hole.notes[0][0] + hole.notes[0][1].substr(3), "1. " + std::string(HOLE_CALLOUT_NOTE));

    // Two notes of the part, the STEP note the sheet adds, then the hole note.
    const NotesBlock four = sheet_notes_block(with_notes({"First.", "Second.", "STEP model x.stp ..."}, true));
    ASSERT_EQ(four.notes.size(), 4u);
    EXPECT_EQ(four.notes[2][0], "3. STEP model x.stp ...");
    EXPECT_TRUE(four.notes[3][0].starts_with("4. Hole callouts"));

    // A word too wide for the area is not split: the number stays alone on the first line and the
    // word follows on the next.
    EXPECT_EQ(sheet_notes_block(with_notes({std::string(100, 'm')}, false)).notes[0],
              (TextLines{"1.", "    " + std::string(100, 'm')}));

    // Two blanks in a row keep an extra blank where the empty word falls.
    EXPECT_EQ(sheet_notes_block(with_notes({"a  b"}, false)).notes[0], TextLines{"1. a  b"});
}

// A metric sheet's notes lead with millimetres; the inch figures follow in
// brackets, with the same digits the inch sheet shows.
TEST(SheetNotes, MillimetresFirst) {
    struct Case {
        std::string note;
        std::string metric;
    };
    // Figures given in both units are swapped with their digits kept. A lone inch figure gets a
    // computed partner: 0.005 in is 0.127 mm, written 0.13, and 63 µin is 1.6002 µm, written 1.6.
    // The 0.001 in tolerance is written 0.025 mm, where two decimals would show 0.03.
    const std::vector<Case> cases = {
        {"Spigot Ø0.745 in (18.92 mm) × 0.250 in (6.35 mm) long.", "Spigot Ø18.92 mm (0.745 in) × 6.35 mm (0.250 in) long."},
        {"groove Ø0.774 in (19.66 mm) ±0.001 in (±0.025 mm) × 0.096 in (2.43 mm) wide",
         "groove Ø19.66 mm (0.774 in) ±0.025 mm (±0.001 in) × 2.43 mm (0.096 in) wide"},
        {"Inside corners R0.010 in (0.25 mm) unless noted. Break all other sharp edges 0.010. General tolerance ±0.005 "
         "in (±0.13 mm).",
         "Inside corners R0.25 mm (0.010 in) unless noted. Break all other sharp edges 0.25 mm (0.010 in). General "
         "tolerance ±0.13 mm (±0.005 in)."},
        {"concentric to the bore within 0.005 in TIR. Finish 63 µin Ra.",
         "concentric to the bore within 0.13 mm (0.005 in) TIR. Finish 1.6 µm (63 µin) Ra."},
        {"tangent fillet R0.030 in (0.76 mm) ±0.005 in, flat within 0.001 in: it bears",
         "tangent fillet R0.76 mm (0.030 in) ±0.13 mm (±0.005 in), flat within 0.025 mm (0.001 in): it bears"},
        {"hone to Ø2.750 in (69.85 mm) +0.002/-0.000 from 0.250 in (6.35 mm), finish 16–32 µin Ra",
         "hone to Ø69.85 mm (2.750 in) +0.05/-0.00 mm (+0.002/-0.000 in) from 6.35 mm (0.250 in), finish 0.4–0.8 µm "
         "(16–32 µin) Ra"},
        {"for AS568-018 (Nitrile), 32 Ra groove, 16 Ra case bore",
         "for AS568-018 (Nitrile), 0.8 µm (32 µin) Ra groove, 0.4 µm (16 µin) Ra case bore"},
        // Sizes that name a thread or a screw, counts and angles stay.
        {"The 6-32 screws (0.312 in (7.94 mm) long) reach 4 holes at 45° in 2 rows; 2.875-16 UN-2B.",
         "The 6-32 screws (7.94 mm (0.312 in) long) reach 4 holes at 45° in 2 rows; 2.875-16 UN-2B."},
        {"Material 6061-T6", "Material 6061-T6"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(millimetres_first(c.note), c.metric);
    }
}

TEST(ContinuedNotes, Pagination) {
    auto block = [](std::size_t n) {
        TextLines lines;
        for (std::size_t i = 0; i < n; ++i) lines.push_back(fmt::format("line {}", i));
        return lines;
    };
    struct Case {
        std::string name;
        std::vector<TextLines> blocks;
        std::vector<std::size_t> lines_per_page;
    };
    // The first baseline is at 568, and 52 steps of 8 reach 152, the lowest allowed, hence 53
    // lines. Each block costs 1 pt more after its lines: 10 and 42 lines end at 159, but 10 and 43
    // would end at 151, so the second block moves on. The empty block costs that 1 pt as well,
    // which pushes the 53 lines after it to a new page and leaves the first with its heading
    // alone.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"53 lines fill a page", {block(53)}, {53}},
        {"a block that does not fit below another starts a page", {block(10), block(43)}, {10, 43}},
        {"two blocks that fit", {block(10), block(42)}, {52}},
        {"an empty block draws nothing", {block(0), block(53)}, {0, 53}},
        {"a 120-line note runs over three pages", {block(120)}, {53, 53, 14}},
        {"a long note after a short one", {block(5), block(60), block(2)}, {5, 53, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sheet> pages = continued_notes_pages(c.blocks);
        ASSERT_EQ(pages.size(), c.lines_per_page.size());
        std::vector<std::string> all;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const std::vector<std::string> lines = lines_on(pages[k]);
            EXPECT_EQ(lines.size(), c.lines_per_page[k]);
            EXPECT_EQ(pages[k].labels.front().text, "NOTES (CONTINUED)");
            // A label's box reaches 0.21 of the 6.5 pt type size below its baseline, so this holds
            // the baselines at 152 or higher; the 1e-9 absorbs rounding.
            for (const SheetLabel& l : pages[k].labels) EXPECT_GE(l.y0, 152 - 0.21 * 6.5 - 1e-9);
            all.insert(all.end(), lines.begin(), lines.end());
        }
        // Every line is drawn once, in order.
        std::vector<std::string> expected;
        for (const TextLines& b : c.blocks) expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(all, expected);
    }
}

TEST(ContinuedNotes, LinesStandEightPointsApartAndBlocksNine) {
    const std::vector<Sheet> pages = continued_notes_pages({{"a", "b"}, {"c"}});
    ASSERT_EQ(pages.size(), 1u);
    const std::string& c = pages[0].content;
    // Parentheses are escaped in the page content, so this search carries backslashes that the
    // label's text does not have.
    EXPECT_NE(c.find("BT /F2 8.0 Tf 24.00 578.00 Td (NOTES \\(CONTINUED\\)) Tj ET"), std::string::npos);
    EXPECT_NE(c.find("24.00 568.00 Td (a)"), std::string::npos);
    EXPECT_NE(c.find("24.00 560.00 Td (b)"), std::string::npos);
    EXPECT_NE(c.find("24.00 551.00 Td (c)"), std::string::npos);
}

}  // namespace
}  // namespace vessora
