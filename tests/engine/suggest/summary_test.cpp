// The summary of a fix search and the cards it shows, from the cards the
// full analyses kept, the fasteners-alone card and the closest card.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora {
namespace {

using suggest_detail::FastenerState;
using suggest_detail::write_solved;
using suggest_detail::write_unsolved;

using units::psi;
const std::string head = "Rated 800 psi against the 1000 psi MEOP: tube: hoop governs.";
// " {n} change{s} that bring{s} the rating up to the MEOP …".
std::string changes(int n) {
    return fmt::format(" {} change{} that bring{} the rating up to the MEOP with every strength check passing; choose "
                       "one to apply (Undo takes it back).",
                       n, n == 1 ? "" : "s", n == 1 ? "s" : "");
}
const std::string advice = " Lower the pressure in Granulon, or change the case by hand.";

CaseAnalysis short_analysis() {
    CaseAnalysis a;
    a.meop = 1000 * psi;
    a.rating.meop = 800 * psi;
    a.rating.governing = "Tube: Hoop";
    return a;
}

FixSuggestion card(std::string title, double rated_psi, bool meets, bool fasteners_only = false) {
    FixSuggestion c;
    c.title = std::move(title);
    c.rated = rated_psi * psi;
    c.margin = rated_psi / 1000 - 1;
    c.governing = "Tube: Hoop";
    c.meets = meets;
    c.ok = meets;
    c.fasteners_only = fasteners_only;
    return c;
}

std::vector<FixSuggestion> cards(std::size_t n) {
    std::vector<FixSuggestion> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(card(fmt::format("Card {}", i), 1100, true));
    return out;
}

std::vector<std::string> titles(const FixSearch& s) {
    std::vector<std::string> out;
    for (const FixSuggestion& c : s.suggestions) out.push_back(c.title);
    return out;
}

auto none = [] { return std::optional<FixSuggestion>(); };

TEST(FixSummary, Solved) {
    const CaseAnalysis a = short_analysis();
    const FastenerState no_screws{false, false};
    const FastenerState holding{true, false};
    const FastenerState failing{true, true};

    FixSearch s;
    write_solved(s, a, cards(1), no_screws, none);
    EXPECT_TRUE(s.solved);
    EXPECT_EQ(s.summary, head + changes(1));

    s = {};
    write_solved(s, a, cards(3), holding, none);
    EXPECT_EQ(s.summary, head + changes(3) +
                             " More or larger screws or pins would not help: the screws already hold, and tube: hoop is "
                             "not theirs to fix.");

    s = {};
    write_solved(s, a, cards(2), failing, none);
    EXPECT_EQ(s.summary, head + changes(2) +
                             " No pattern of screws or pins (sizes up to 2.5 walls across, as many per row as fit, one "
                             "or two rows) holds in this wall at the MEOP, so the case itself must change.");

    // The fasteners alone fall short: the fifth card makes room, it is shown last.
    s = {};
    write_solved(s, a, cards(5), failing, [] { return std::optional(card("More screws per row", 900, false, true)); });
    EXPECT_EQ(titles(s), (std::vector<std::string>{"Card 0", "Card 1", "Card 2", "Card 3", "More screws per row"}));
    EXPECT_EQ(s.summary, head + changes(4) +
                             " Changing the fasteners alone (more screws per row) raises it to 900 psi, but tube: hoop "
                             "still holds it under the MEOP: shown last.");

    // Rated above the MEOP, yet not meeting it: no claim that the rating is short.
    s = {};
    write_solved(s, a, cards(1), failing, [] { return std::optional(card("Larger screws", 1010, false, true)); });
    EXPECT_EQ(s.summary, head + changes(1) +
                             " Changing the fasteners alone (larger screws) raises it to 1010 psi, but other checks "
                             "still fail at the MEOP: shown last.");

    // Analysed in full, the fasteners alone meet: a fix, ranked with the others.
    s = {};
    write_solved(s, a, cards(5), failing, [] { return std::optional(card("Larger screws", 1010, true, true)); });
    EXPECT_EQ(titles(s), (std::vector<std::string>{"Larger screws", "Card 0", "Card 1", "Card 2", "Card 3"}));
    EXPECT_EQ(s.summary, head + changes(5));

    // A card that changes the fasteners alone already: none is looked for.
    s = {};
    std::vector<FixSuggestion> with_screws = cards(1);
    with_screws.push_back(card("More pins per row", 1100, true, true));
    write_solved(s, a, with_screws, failing, [] {
        ADD_FAILURE() << "not asked for";
        return std::optional<FixSuggestion>();
    });
    EXPECT_EQ(s.summary, head + changes(2));

    // No card is ok and a heat row fails.
    CaseAnalysis hot = a;
    CheckRow heat;
    heat.id = "heat.tube";
    hot.checks = {heat};
    std::vector<FixSuggestion> not_ok = cards(1);
    not_ok[0].ok = false;
    s = {};
    write_solved(s, hot, not_ok, no_screws, none);
    EXPECT_EQ(s.summary, head + changes(1) +
                             " The heat checks still fail with each of them: the wall runs hotter than its limit, which "
                             "a thicker liner or a shorter exposure fixes, not the closures.");
    s = {};
    write_solved(s, hot, cards(1), no_screws, none);
    EXPECT_EQ(s.summary, head + changes(1));
    // The tube's end is past the wall's limit where the forward closure
    // meets it: the closure's to fix, not the wall's.
    hot.heat.emplace();
    hot.checks[0].applied = hot.heat->forward.probe_soak_peak = 440;
    hot.checks[0].name = "Case wall peak temperature";
    s = {};
    write_solved(s, hot, not_ok, no_screws, none);
    EXPECT_EQ(s.summary, head + changes(1) +
                             " The heat checks still fail with each of them (case wall peak temperature): once the "
                             "rating holds, the search aims at the hot parts with an insulator disc or another closure "
                             "metal.");
}

TEST(FixSummary, NotSolved) {
    const CaseAnalysis a = short_analysis();
    const FastenerState screws{true, false};
    const std::string none_brings =
        " No change Vessora tries (screws, edge distance, a thicker stocked wall, a snap ring, a thread, stronger "
        "closures) brings it to the MEOP. The closest is below: ";

    FixSearch s;
    write_unsolved(s, a, std::nullopt, false, screws, none);
    EXPECT_FALSE(s.solved);
    EXPECT_TRUE(s.suggestions.empty());
    EXPECT_EQ(s.summary, head + " Vessora found no change to try for this case." + advice);

    s = {};
    write_unsolved(s, a, card("Thicker wall", 900, false), true, screws, none);
    EXPECT_FALSE(s.solved);
    EXPECT_EQ(titles(s), (std::vector<std::string>{"Thicker wall"}));
    EXPECT_EQ(s.summary, head + none_brings + "rated 900 psi, 10% short." + advice);

    s = {};
    write_unsolved(s, a, card("Thicker wall", 1010, false), true, screws, none);
    EXPECT_EQ(s.summary, head + none_brings + "rated 1010 psi, but other checks still fail at the MEOP." + advice);

    // The closest meets the MEOP in full: it is a fix.
    s = {};
    write_unsolved(s, a, card("Thicker wall", 1010, true), true, screws, none);
    EXPECT_TRUE(s.solved);
    EXPECT_EQ(titles(s), (std::vector<std::string>{"Thicker wall"}));
    EXPECT_EQ(s.summary, head + changes(1) +
                             " More or larger screws or pins would not help: the screws already hold, and tube: hoop is "
                             "not theirs to fix.");

    // Changes were tried, but none comes nearer to the MEOP.
    s = {};
    write_unsolved(s, a, std::nullopt, true, screws, none);
    EXPECT_TRUE(s.suggestions.empty());
    EXPECT_EQ(s.summary, head +
                             " No change Vessora tries (screws, edge distance, a thicker stocked wall, a snap ring, a "
                             "thread, stronger closures) brings it to the MEOP or any nearer to it." +
                             advice);
}

// A failing size row: no capacity, so no pressure reaches it.
CheckRow size_row(std::string id, std::string part, std::string name, double margin) {
    CheckRow r;
    r.id = std::move(id);
    r.part = std::move(part);
    r.name = std::move(name);
    r.margin = margin;
    return r;
}

TEST(FixSummary, WhatReallyFails) {
    const FastenerState screws{true, false};
    const CheckRow squeeze_fwd = size_row("fwd.seal.squeeze", "Forward closure", "Closure O-ring -450 squeeze", -1.231);
    const CheckRow squeeze_aft = size_row("aft.seal.squeeze", "Aft closure", "Closure O-ring -450 squeeze", -1.231);
    const std::string rows = "Forward closure: Closure O-ring -450 squeeze (123% short); Aft closure: Closure O-ring "
                             "-450 squeeze (123% short)";

    // The rating holds and only glands fail: no "governs", and the search changes strength, not glands.
    CaseAnalysis glands = short_analysis();
    glands.rating.meop = 1026 * psi;
    glands.checks = {squeeze_fwd, squeeze_aft};
    const std::string held = "Rated 1026 psi against the 1000 psi MEOP: the rating holds, but 2 checks fail: " + rows +
                             ". Those are O-ring gland sizes, not strength, and the fix search changes strength (the "
                             "screws or pins, the wall, the retention, the closure alloy), not glands.";
    FixSearch s;
    write_unsolved(s, glands, std::nullopt, true, screws, none);
    EXPECT_EQ(s.summary, held + " None of the changes it tries clears them. Choose another O-ring or gland by hand.");

    // A card that clears them clears checks; the screws remark names what fails.
    s = {};
    write_solved(s, glands, cards(1), screws, none);
    EXPECT_EQ(s.summary, held +
                             " 1 change that clears every failing check at the MEOP; choose one to apply (Undo takes it "
                             "back). More or larger screws or pins would not help: the screws already hold, and forward "
                             "closure: closure O-ring -450 squeeze is not theirs to fix.");

    // One size that is not a gland.
    CaseAnalysis sized = glands;
    sized.checks = {size_row("aft.nozzle_wall_throat", "Aft closure", "Nozzle wall at the throat", -0.2)};
    s = {};
    write_unsolved(s, sized, std::nullopt, true, screws, none);
    EXPECT_EQ(s.summary, "Rated 1026 psi against the 1000 psi MEOP: the rating holds, but 1 check fails: Aft closure: "
                         "Nozzle wall at the throat (20% short). That is a size, not strength, and the fix search "
                         "changes strength (the screws or pins, the wall, the retention, the closure alloy), not sizes. "
                         "None of the changes it tries clears it. Change those sizes by hand.");

    // A rating short of the MEOP governs; sizes that fail as well are named.
    CaseAnalysis both = short_analysis();
    both.checks = {squeeze_fwd};
    s = {};
    write_unsolved(s, both, std::nullopt, false, screws, none);
    EXPECT_EQ(s.summary, head +
                             " 1 size check fails as well, which the fix search does not change: Forward closure: "
                             "Closure O-ring -450 squeeze (123% short). Vessora found no change to try for this case." +
                             advice);
}

}  // namespace
}  // namespace vessora
