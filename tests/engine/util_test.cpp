#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {
namespace {

TEST(UtcText, CivilCalendar) {
    struct Case {
        std::uint64_t seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "1970-01-01T00:00:00"},
        {951782400, "2000-02-29T00:00:00"},
        {1709251199, "2024-02-29T23:59:59"},
        {1704067200, "2024-01-01T00:00:00"},  // January belongs to the new year
        {1704067199, "2023-12-31T23:59:59"},
        {4107542400, "2100-03-01T00:00:00"},  // 2100 is no leap year
        {253402300799, "9999-12-31T23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(utc_text(c.seconds), c.text);
    }
    // A clock before 1970 reads 0; nanoseconds are truncated.
    EXPECT_EQ(utc_now_text([] { return std::uint64_t{0}; }), "1970-01-01T00:00:00");
    EXPECT_EQ(utc_now_text([] { return std::uint64_t{951782400999999999}; }), "2000-02-29T00:00:00");
    EXPECT_EQ(today_text([] { return std::uint64_t{1709251199} * 1'000'000'000; }), "2024-02-29");
    EXPECT_EQ(today_text([] { return std::uint64_t{0}; }), "1970-01-01");
}

// A length that is a half in its last printed digit reaches its texts by
// different sums: a groove's width as a difference of two stations, a
// length converted from millimetres. Every path prints it one way.
TEST(LengthTexts, OneLengthOneText) {
    const std::vector<double> halves_in = {0.1425, 19.125, 26.5625, 0.2835, 0.375, 2.875, 0.0955};
    for (double inches : halves_in) {
        SCOPED_TRACE(inches);
        const double stored = inches * units::inch;
        for (UnitSystem units : {UnitSystem::imperial, UnitSystem::si}) {
            const std::string text = length_text(stored, units);
            for (double z0 : {0.0, 0.0123456, 0.1, 0.3, 0.7771, 1.234, 0.05, 0.017}) {
                EXPECT_EQ(length_text((z0 + stored) - z0, units), text) << z0;
            }
            EXPECT_EQ(length_text(inches * 25.4 / 1000, units), text);
        }
    }
    struct Case {
        double metres;
        std::string imperial;
        std::string si;
    };
    const std::vector<Case> cases = {
        {0.05715, "2.250 in (57.15 mm)", "57.15 mm (2.250 in)"},
        {0.0254, "1.000 in (25.40 mm)", "25.40 mm (1.000 in)"},
        {units::inch / 16, "0.062 in (1.59 mm)", "1.59 mm (0.062 in)"},  // an exact half: to even
        {units::inch / 8, "0.125 in (3.17 mm)", "3.17 mm (0.125 in)"},    // 3.175 mm is just below its half
        {0, "0.000 in (0.00 mm)", "0.00 mm (0.000 in)"},
        {-0.0254, "-1.000 in (-25.40 mm)", "-25.40 mm (-1.000 in)"},
        {1e300, fixed(1e300 / units::inch, 3) + " in (" + fixed(1e303, 2) + " mm)",
         fixed(1e303, 2) + " mm (" + fixed(1e300 / units::inch, 3) + " in)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(length_text(c.metres, UnitSystem::imperial), c.imperial);
        EXPECT_EQ(length_text(c.metres, UnitSystem::si), c.si);
    }
    EXPECT_EQ(length_fixed(std::nan(""), 2), "NaN");
}

// A number for a sentence: grouped by threes with a comma from five digits
// on, as every number the user reads, and no "-0".
TEST(NumberText, GroupsFromFiveDigits) {
    struct Case {
        double x;
        int digits;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1030, 0, "1030"},         {9999.4, 0, "9999"},       {14500, 0, "14,500"},
        {145037.7, 0, "145,038"},  {-12345.678, 1, "-12,345.7"}, {22480894, 0, "22,480,894"},
        {1234.5, 1, "1234.5"},     {-0.3, 0, "0"},           {-0.001, 2, "0.00"},
        {std::nan(""), 0, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:.17g} to {}", c.x, c.digits));
        EXPECT_EQ(number_text(c.x, c.digits), c.text);
    }
    EXPECT_EQ(psi_text(20000 * units::psi), "20,000 psi");
    EXPECT_EQ(whole_psi(1030 * units::psi), "1030");
}

// Rounded from the exact value, half to even only on an exact tie: a
// product with the scale that lands on a half while the double lies above or
// below it must go the way of the double. {fmt} is the reference.
TEST(FixedText, RoundsFromTheExactValue) {
    struct Case {
        double x;
        int digits;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.125, 2, "0.12"},   // exact tie: even
        {0.375, 2, "0.38"},   // exact tie: even
        {2.5, 0, "2"},        {3.5, 0, "4"},         {-2.5, 0, "-2"},
        {1.005, 2, "1.00"},   // the double lies below the half
        {2.675, 2, "2.67"},   // below
        {0.045, 2, "0.04"},   // below
        {1.0005, 3, "1.000"}, // below
        {0.0015, 3, "0.002"}, // above
        {-0.0, 2, "-0.00"},   {-0.001, 2, "-0.00"},  {0.0, 0, "0"},
        {999999999.9995, 3, "1000000000.000"},       // above: the carry runs into the whole part
        {1e9, 3, "1000000000.000"},
        {123456.789, 1, "123456.8"},                 {std::nan(""), 2, "NaN"},
        {-INFINITY, 1, "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:.17g} to {}", c.x, c.digits));
        EXPECT_EQ(fixed(c.x, c.digits), c.text);
    }
    // Values by the thousand near halves and across magnitudes, each against {fmt}.
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = static_cast<int>(next() % 5);
        const double half = (static_cast<double>(next() % 2000000) + 0.5) / std::pow(10.0, digits);
        const double x[] = {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300),
                            std::ldexp(static_cast<double>(next()), -static_cast<int>(next() % 70)) * (i % 2 ? -1 : 1)};
        for (const double v : x) {
            SCOPED_TRACE(fmt::format("{:.17g} to {}", v, digits));
            ASSERT_EQ(fixed(v, digits), fmt::format("{:.{}f}", v, digits));
        }
    }
}

TEST(FileNames, SafeNameAndStem) {
    struct Case {
        std::string name;
        std::string safe;
        std::string stem;
    };
    const std::vector<Case> cases = {
        {"  My case: Mk2?. ", "My case_ Mk2_", "My_case__Mk2_"},
        {"...", "case", "case"},
        {"", "case", "case"},
        {" \u3000. . ", "case", "case"},  // only white space, blanks and full stops
        {"???", "___", "___"},             // replaced, not removed
        {"\tA", "_A", "_A"},                // a tab is a control character, made "_" before trimming
        {"a\u00a0.", "a\u00a0", "a\u00a0"},  // white space goes before the full stop is cut
        {"a . .", "a", "a"},
        {"x\u0085y\u007fz", "x_y_z", "x_y_z"},  // C1 controls and DEL
        {"Ø \\/|<>\"*", "Ø _______", "Ø________"},
        {"Test motor 38", "Test motor 38", "Test_motor_38"},
        {"A/B: 2", "A_B_ 2", "A_B__2"},
        {"x\u202Eexe.txt", "x_exe.txt", "x_exe.txt"},  // a right-to-left override is a format character
        {"a\u200Bb\uFEFF", "a_b_", "a_b_"},             // zero-width space and byte-order mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safe_file_name(c.name, "case"), c.safe);
        EXPECT_EQ(file_stem_for(c.name), c.stem);
    }
}

TEST(FileNames, LongNamesCutOnACharacterBoundary) {
    // 120 two-byte letters: 240 bytes, a name the file systems take whole;
    // the stem leaves room for what the exports add.
    std::string name;
    for (int i = 0; i < 120; ++i) name += "Ø";
    EXPECT_EQ(safe_file_name(name, "case"), name);
    const std::string stem = file_stem_for(name);
    EXPECT_EQ(stem.size(), 200u);
    EXPECT_EQ(stem, name.substr(0, 200));
    // An odd limit falls inside a letter: the cut goes back to its start.
    const std::string odd = "x" + name;
    EXPECT_EQ(file_stem_for(odd), odd.substr(0, 199));
    EXPECT_EQ(safe_file_name(odd + odd, "case"), (odd + odd).substr(0, 254));
    // A cut that leaves a blank or a full stop at the end is tidied again.
    const std::string blanks = std::string(199, 'a') + " .b";
    EXPECT_EQ(file_stem_for(blanks), std::string(199, 'a'));
    EXPECT_EQ(safe_file_name(std::string(300, '.'), "case"), "case");
}

TEST(TextForms, CsvField) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {"Tube, 6061-T6", "\"Tube, 6061-T6\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ralone", "\"cr\ralone\""},  // a reader splits rows at a carriage return too
        // What a spreadsheet would take for a formula starts with an apostrophe.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+0.0005/-0.0000 in", "'+0.0005/-0.0000 in"},
        {"-3", "'-3"},
        {"@a", "'@a"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a-b", "a-b"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(csv_field(in), out);
    }
}

TEST(TextForms, HtmlAndLists) {
    EXPECT_EQ(html_escape("A&B <1> \"q\" 'a'"), "A&amp;B &lt;1&gt; &quot;q&quot; 'a'");
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_list_items("a; ; b; "), (std::vector<std::string>{"<li>a</li>", "<li>b</li>"}));
    EXPECT_EQ(html_list_items("; a;b ; <c>"), (std::vector<std::string>{"<li>a;b </li>", "<li>&lt;c&gt;</li>"}));
    EXPECT_TRUE(html_list_items("").empty());
    EXPECT_EQ(one_line("a\r\nb\tc\u0085d\u00a0e"), "a  b c d\u00a0e");

    const std::vector<std::string> three = {"threads", "tapped holes", "O-ring grooves"};
    EXPECT_EQ(join_and(std::span(three).first(1)), "threads");
    EXPECT_EQ(join_and(std::span(three).first(2)), "threads and tapped holes");
    EXPECT_EQ(join_and(three), "threads, tapped holes and O-ring grooves");
}

TEST(UnicodeText, TrimLowerUpper) {
    // White space of every kind off both ends, none from the middle.
    EXPECT_EQ(trim_white_space("\u3000\t a b\u00a0\n\u2029"), "a b");
    EXPECT_EQ(trim_white_space(" \u200b "), "\u200b");  // zero width space is not white space
    EXPECT_EQ(trim_white_space("   "), "");
    // Full lower-case mapping: İ becomes i and a combining dot.
    EXPECT_EQ(unicode_lower("Zulu ÄÖ İ"), "zulu äö i\u0307");
    // Full upper-case mapping of the first character only: ß becomes SS.
    EXPECT_EQ(upper_first("ßtraße"), "SStraße");
    EXPECT_EQ(upper_first("élan vital"), "Élan vital");
    EXPECT_EQ(upper_first(""), "");
}

TEST(UnicodeText, Utf8) {
    EXPECT_TRUE(is_utf8("plain, Ø and 😀"));
    for (const std::string bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_utf8(bad));
    }
    // At every place in and across the runs of ASCII passed over by the word.
    for (std::size_t at = 0; at <= 24; ++at) {
        SCOPED_TRACE(at);
        const std::string ascii(24, 'a');
        EXPECT_TRUE(is_utf8(std::string(ascii).insert(at, "Ø")));
        EXPECT_TRUE(is_utf8(std::string(ascii).insert(at, "😀")));
        EXPECT_FALSE(is_utf8(std::string(ascii).insert(at, "\xff")));
        EXPECT_FALSE(is_utf8(std::string(ascii).insert(at, "\xf0\x9f")));
    }
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\ufffd" "b");
    EXPECT_EQ(utf8_lossy("Ø"), "Ø");
}

// Items are moved round the cycles of the order in place: every arrangement
// of five keys sorts, equal keys keep their order, and each item arrives whole.
TEST(StableSortByKeys, EveryOrderOfFiveAndEqualKeysStay) {
    std::vector<int> perm = {0, 1, 2, 3, 4};
    int tried = 0;
    do {
        std::vector<std::string> items;
        std::vector<int> keys;
        for (int p : perm) {
            keys.push_back(p / 2);  // 0 0 1 1 2: pairs of equal keys
            items.push_back(fmt::format("{}{}", std::string(40, static_cast<char>('a' + p)), items.size()));
        }
        std::vector<std::string> expected = items;
        std::ranges::stable_sort(expected, [&](const std::string& a, const std::string& b) {
            return (a[0] - 'a') / 2 < (b[0] - 'a') / 2;
        });
        stable_sort_by_keys(items, keys);
        EXPECT_EQ(items, expected);
        ++tried;
    } while (std::ranges::next_permutation(perm).found);
    EXPECT_EQ(tried, 120);
}

}  // namespace
}  // namespace vessora
