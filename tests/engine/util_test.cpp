#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\ufffd" "b");
    EXPECT_EQ(utf8_lossy("Ø"), "Ø");
}

}  // namespace
}  // namespace vessora
