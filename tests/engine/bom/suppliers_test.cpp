/*
 * Checks how parts are matched to something that can be bought: a supplier search address built
 * from free text, the bar stock chosen for a needed diameter, and the purchase entry made from a
 * catalogue buy. The first two tests run tables of cases, with SCOPED_TRACE naming the failing
 * row. Bar sizes are in metres, and the bar search runs on hand-made lists before the built-in
 * catalogue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/bom.hpp"

namespace vessora {
namespace {

TEST(SearchLink, EncodesTheQueryIntoTheMetalsSearch) {
    const std::string base = "https://www.onlinemetals.com/en/search?keyword=";
    // Encoding works on UTF-8 bytes, not characters, so Ø becomes the two escapes %C3%98. A space
    // becomes %20 rather than a plus sign.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"6061-T6 aluminum round bar", "6061-T6%20aluminum%20round%20bar"},
        {"abcXYZ0189", "abcXYZ0189"},
        {"a b", "a%20b"},
        {"1/4\"", "1%2F4%22"},
        {"~x_y.z-", "~x_y.z-"},
        {"Ø&?=#+", "%C3%98%26%3F%3D%23%2B"},
        {"", ""},
    };
    for (const auto& [query, encoded] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(search_link(query), base + encoded);
    }
}

TEST(BarStock, ThinnestBarOfferedInTheMaterial) {
    // An empty material list means the bar suits every alloy, which is why such bars can win a
    // search for 6061-T6.
    const auto bar = [](double od, std::vector<std::string> materials) {
        return BarStock{od, std::move(materials), {}};
    };
    struct Case {
        const char* what;
        std::vector<BarStock> bars;
        double need;
        int chosen;  // index, -1 for none
    };
    const std::vector<Case> cases = {
        {"within 1e-6 m under the bar", {bar(0.0381, {}), bar(0.03175, {})}, 0.031749, 1},
        {"a bar of another alloy is skipped", {bar(0.03175, {"7075-T6"}), bar(0.0381, {})}, 0.03, 1},
        {"a listed alloy qualifies", {bar(0.0381, {}), bar(0.03175, {"7075-T6", "6061-T6"})}, 0.03, 1},
        {"equal bars: the first", {bar(0.0508, {}), bar(0.0381, {}), bar(0.0381, {"6061-T6"})}, 0.03, 1},
        {"none large enough", {bar(0.0254, {}), bar(0.03, {})}, 0.031, -1},
        {"a size that is not a number never fits", {bar(std::nan(""), {}), bar(0.05, {})}, 0.03, 1},
        {"no bars", {}, 0.01, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BarStock* found = find_bar_stock(c.bars, c.need, "6061-T6");
        if (c.chosen < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Comparing addresses tells two bars of equal diameter apart, and shows that the
            // result points into the caller's vector rather than at a copy.
            EXPECT_EQ(found, &c.bars[static_cast<std::size_t>(c.chosen)]);
        }
    }
    // The built-in bars: a closure needing 1.25 in less a hair gets the 1.25 in bar.
    const BarStock* built_in = find_bar_stock(catalog_table().bar, 0.031749, "6061-T6");
    ASSERT_NE(built_in, nullptr);
    EXPECT_EQ(built_in->od, 0.03175);
}

TEST(Purchase, PartNumberOnlyFromACheckedListing) {
    // While the listing is unverified the part number X1 is withheld, but supplier and link still
    // come through.
    Buy buy{"Speedy Metals", "X1", "https://example.com/x1", false, "2026-01-01", std::nullopt};
    EXPECT_EQ(purchase_from_buy(buy), (Purchase{"Speedy Metals", std::nullopt, false, "https://example.com/x1"}));
    buy.verified = true;
    EXPECT_EQ(purchase_from_buy(buy), (Purchase{"Speedy Metals", "X1", true, "https://example.com/x1"}));
    buy.part_number = "";
    EXPECT_EQ(purchase_from_buy(buy).part_number, std::optional<std::string>(""));

    EXPECT_EQ(material_display_name("6061-T6"), "6061-T6 aluminium");
    EXPECT_EQ(material_display_name("unobtainium-9"), "unobtainium-9");
}

}  // namespace
}  // namespace vessora
