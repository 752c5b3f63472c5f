#include "engine/checks.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vessora {
namespace {

constexpr double inch = 0.0254;

// ---------------------------------------------------------------- thread texts

TEST(ThreadTexts, TrimmedDecimal) {
    const std::pair<double, std::string_view> cases[] = {
        {1.5, "1.5"}, {2.0, "2"}, {10.0, "10"}, {100.0, "100"}, {0.0, "0"}, {1.25, "1.25"}, {0.0015, "0.002"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(trimmed_decimal(value), text) << value;
}

TEST(ThreadTexts, Designation) {
    struct Case {
        bool metric;
        double major, pitch;
        bool external;
        std::string_view text;
    };
    const Case cases[] = {
        {true, 0.012, 0.0015, true, "M12x1.5-6g"},
        {true, 0.012, 0.00125, true, "M12x1.25-6g"},
        {true, 0.012, 0.00125, false, "M12x1.25-6H"},
        {false, 1.25 * inch, inch / 12, false, "1.25-12 UN-2B"},
        {false, 1.5 * inch, inch / 16, false, "1.5-16 UN-2B"},
        {false, 1.0 * inch, inch / 16, false, "1-16 UN-2B"},
        {false, 3.075 * inch, inch / 16, true, "3.075-16 UN-2A"},
    };
    for (const Case& c : cases) EXPECT_EQ(thread_designation(c.metric, c.major, c.pitch, c.external), c.text);
}

}  // namespace
}  // namespace vessora
