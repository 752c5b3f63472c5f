// Marks travel inside the texts they mark: joined, formatted and nested,
// each lands on its own bytes and nowhere else, and the answer's writer
// takes every one of them out again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/json.hpp"
#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {
namespace {

constexpr double in = units::inch;

// The marked spans of a text once its marks are out: [text of the span, SI].
std::vector<std::pair<std::string, double>> spans(const MarkLog& log, const std::string& text) {
    std::vector<PlacedMark> placed;
    const std::string plain = log.plain_of(text, &placed);
    std::vector<std::pair<std::string, double>> out;
    for (const PlacedMark& p : placed) out.emplace_back(plain.substr(p.start, p.end - p.start), p.mark.si);
    return out;
}

TEST(Marks, EachLandsOnItsOwnFigureOnly) {
    MarkLog log;
    const MarkScope scope(&log);
    using S = std::vector<std::pair<std::string, double>>;
    struct Case {
        std::string text;
        std::string plain;
        S marked;
    };
    const std::vector<Case> cases = {
        // A figure alike in letter to a marked one, and inside a longer
        // figure, a range and a compound unit: none of them is marked.
        {"-" + celsius_text(278.15) + ", not -5 °C", "-5 °C, not -5 °C", S{{"5 °C", 278.15}}},
        {"3.498–3.502 in, then " + inch_length_text(3.502 * in, 3), "3.498–3.502 in, then 3.502 in",
         S{{"3.502 in", 3.502 * in}}},
        {"12 in·lbf and " + inch_length_text(12 * in, 0), "12 in·lbf and 12 in", S{{"12 in", 12 * in}}},
        {"My 3.000 in motor is " + inch_length_text(3 * in, 3), "My 3.000 in motor is 3.000 in",
         S{{"3.000 in", 3 * in}}},
        // Two values with one text keep their own.
        {fmt::format("{} fwd, {} aft", inch_length_text(0.0996 * in, 3), inch_length_text(0.1004 * in, 3)),
         "0.100 in fwd, 0.100 in aft", S{{"0.100 in", 0.0996 * in}, {"0.100 in", 0.1004 * in}}},
        // A mark around marks is the one placed; the inner are its own.
        {formula_text("p × " + square_inch_text(2 * in * in, 3), UnitSystem::imperial), "p × 2.000 in²",
         S{{"p × 2.000 in²", 0}}},
        {inches_mm_text(in), "1.000 in (25.40 mm)", S{{"1.000 in (25.40 mm)", in}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_TRUE(has_marks(c.text));
        EXPECT_EQ(without_marks(c.text), c.plain);
        EXPECT_EQ(log.plain_of(c.text), c.plain);
        EXPECT_EQ(spans(log, c.text), c.marked);
    }
    // The own figure of a text in both systems ends where it was written.
    std::vector<PlacedMark> placed;
    const std::string plain = log.plain_of("gap " + inches_mm_text(in) + " wide", &placed);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(plain.substr(placed[0].start, placed[0].own_end - placed[0].start), "1.000 in");
    // Capitalised, a sentence keeps its marks.
    EXPECT_EQ(spans(log, upper_first(celsius_text(300))), (S{{"27 °C", 300}}));
    EXPECT_EQ(without_marks(upper_first("x " + celsius_text(300))), "X 27 °C");
}

TEST(Marks, NoLogNoMarksAndAnotherLogsReadAsPlain) {
    EXPECT_EQ(celsius_text(300), "27 °C");
    std::string kept;
    {
        MarkLog first;
        const MarkScope scope(&first);
        kept = celsius_text(300);
    }
    MarkLog second;
    const MarkScope scope(&second);
    EXPECT_TRUE(has_marks(kept));
    EXPECT_EQ(spans(second, kept), (std::vector<std::pair<std::string, double>>{}));
    EXPECT_EQ(second.plain_of(kept), "27 °C");
    // The same text of the same value is the same text.
    EXPECT_EQ(celsius_text(300), celsius_text(300));
    EXPECT_NE(celsius_text(300), celsius_text(300.2));
}

TEST(Marks, TheAnswersTextsComeOutPlainWithWhereEachMarkStood) {
    MarkLog log;
    std::string answer;
    {
        const MarkScope scope(&log);
        const std::string t = "Ø" + inch_length_text(in, 3) + " \"bore\"\n";
        answer = "{\"rows\":[";
        json::append_quoted(answer, t);
        answer += ",";
        json::append_quoted(answer, "é " + psi_text(100 * units::psi));
        answer += "],\"design\":{\"name\":";
        json::append_quoted(answer, inch_length_text(2 * in, 3));
        answer += "},\"after\":";
        json::append_quoted(answer, inch_length_text(2 * in, 3));
        answer += "}";
    }
    std::size_t differing = 0;
    const std::string marks = log.take_marks(answer, &differing);
    EXPECT_EQ(answer,
              "{\"rows\":[\"Ø1.000 in \\\"bore\\\"\\n\",\"é 100 psi\"],\"design\":{\"name\":\"2.000 in\"},"
              "\"after\":\"2.000 in\"}");
    EXPECT_EQ(marks,
              "{\"Ø1.000 in \\\"bore\\\"\\n\":[[1,9,9,0.0254,\"len\",\"imperial\",3]],"
              "\"é 100 psi\":[[2,9,9,689475.7293168,\"pressure\",\"imperial\",0]],"
              "\"2.000 in\":[[0,8,8,0.0508,\"len\",\"imperial\",3]]}");
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(json::parse(answer));
}

}  // namespace
}  // namespace vessora
