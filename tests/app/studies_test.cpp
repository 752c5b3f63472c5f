// stress_map, suggest_fixes and nozzle_options through the dispatcher: each
// answer is the engine's record of the same analysis as its writer writes
// it, the loads argument is read as the others read it, and a failing
// analysis answers its own sentence.
#include "app/studies.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace vessora {
namespace {

using suggest_fixture::preset;
using testing::design_args;
using testing::TestBackend;

json::Value parsed(const app::Answer& a) {
    EXPECT_TRUE(a) << a.error();
    auto v = json::parse(a ? *a : "null");
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json::Value();
}

// The map's text without its last member, the time it took.
std::string without_ms(std::string text) {
    const auto at = text.rfind(",\"ms\":");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.erase(at);
    return text;
}

// A design the analysis refuses, and its sentence.
CaseDesign refused_design() {
    CaseDesign bad = preset("54mm");
    bad.tube.wall = bad.tube.od;
    return bad;
}

TEST(StressMapCommand, TheMapOfTheAnalysisAsTheEngineWritesIt) {
    TestBackend b;
    // Radial screws at both ends: hole strips beside the bodies of revolution.
    const CaseDesign design = preset("29mm");
    const app::Answer answer = b.call("stress_map", design_args(design));
    ASSERT_TRUE(answer) << answer.error();

    const auto analysis = analyze_design(design, nullptr);
    ASSERT_TRUE(analysis) << analysis.error();
    const auto map = build_stress_map(*analysis);
    ASSERT_TRUE(map) << map.error();
    std::string expected;
    write_stress_map_json(*map, expected);
    EXPECT_EQ(without_ms(*answer), without_ms(expected));

    const json::Value v = parsed(answer);
    std::vector<std::string> kinds;
    for (const json::Value& field : v.find("fields")->as_array()) {
        kinds.emplace_back(field.find("place")->find("kind")->as_string());
        if (field.find("key")->as_string() == "tube") {
            EXPECT_EQ(field.find("name")->as_string(), "Case tube");
            EXPECT_EQ(json::write_compact(*field.find("place")), R"({"flip":false,"kind":"axi","z0":0.0})");
        }
    }
    EXPECT_NE(std::ranges::find(kinds, "axi"), kinds.end());
    EXPECT_NE(std::ranges::find(kinds, "patch"), kinds.end());
    EXPECT_FALSE(v.find("holes")->as_array().empty());

    // Null loads are the design's typed loads, as no loads are.
    const app::Answer with_null = b.call("stress_map", design_args(design, R"("loads":null)"));
    ASSERT_TRUE(with_null) << with_null.error();
    EXPECT_EQ(without_ms(*with_null), without_ms(*answer));
}

// What every one of the three does before any engine work.
TEST(StudyCommands, ArgumentsAndAFailingAnalysis) {
    TestBackend b;
    const std::string refused = analyze_design(refused_design(), nullptr).error();
    for (const std::string command : {"stress_map", "suggest_fixes", "nozzle_options"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(b.call(command, "{}"),
                  std::unexpected(fmt::format("invalid args `design` for command `{0}`: command {0} missing required key design",
                                              command)));
        const app::Answer number = b.call(command, design_args(preset("29mm"), R"("loads":3)"));
        ASSERT_FALSE(number);
        EXPECT_TRUE(number.error().starts_with(fmt::format("invalid args `loads` for command `{}`: invalid type: integer `3`", command)))
            << number.error();
        // The analysis's sentence with nothing added; the nozzle cards keep
        // theirs on each card instead.
        const app::Answer failed = b.call(command, design_args(refused_design()));
        if (command == "nozzle_options") {
            const json::Value cards = parsed(failed);
            for (const json::Value& card : cards.as_array()) {
                ASSERT_TRUE(card.find("error")->is_string());
                if (card.find("current")->as_bool()) {
                    EXPECT_EQ(card.find("error")->as_string(), refused);
                }
            }
        } else {
            EXPECT_EQ(failed, std::unexpected(refused));
        }
    }
}

TEST(SuggestFixesCommand, ADesignThatHoldsNeedsNoFix) {
    TestBackend b;
    const CaseDesign design = preset("54mm");
    const CaseAnalysis& analysis = suggest_fixture::meeting_analysis();
    const json::Value v = parsed(b.call("suggest_fixes", design_args(design)));
    EXPECT_EQ(*v.find("needed"), json::Value(false));
    EXPECT_EQ(v.find("meop")->as_double(), analysis.meop);
    EXPECT_EQ(v.find("rated")->as_double(), analysis.rating.meop);
    EXPECT_EQ(v.find("governing")->as_string(), analysis.rating.governing);
    EXPECT_TRUE(v.find("suggestions")->as_array().empty());
    EXPECT_EQ(*v.find("solved"), json::Value(false));
    EXPECT_EQ(v.find("summary")->as_string(), "");
}

TEST(SuggestFixesCommand, EveryCardsDesignComesBackWhole) {
    TestBackend b;
    const CaseDesign design = suggest_fixture::falling_short(preset("54mm"));
    const app::Answer answer = b.call("suggest_fixes", design_args(design));
    ASSERT_TRUE(answer) << answer.error();
    const auto direct = app::suggest_fixes_blocking(design, nullptr);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(testing::without_marks(*answer), fix_search_json(*direct));

    const json::Value v = parsed(answer);
    EXPECT_EQ(*v.find("needed"), json::Value(true));
    const json::Array& cards = v.find("suggestions")->as_array();
    ASSERT_FALSE(cards.empty());
    ASSERT_EQ(cards.size(), direct->suggestions.size());
    // Each card's design, sent back as the page sends it, is the card's
    // design and is analysed.
    std::vector<std::shared_ptr<testing::Answered>> analyses;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto back = json::read<CaseDesign>(*cards[i].find("design"));
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(designs_equal(*back, direct->suggestions[i].design)) << i;
        analyses.push_back(b.send("analyze_case", "{\"design\":" + json::write_compact(*cards[i].find("design")) + "}"));
    }
    for (const auto& a : analyses) {
        const app::Answer analysed = b.wait(a);
        EXPECT_TRUE(analysed) << analysed.error();
    }
}

TEST(NozzleOptionsCommand, TheEnginesCardsForTheTypedLoads) {
    TestBackend b;
    // Radial screws aft under a one-piece nozzle: three layouts, none current.
    CaseDesign screws = preset("54mm");
    apply_one_piece_layout(screws);
    // A snap ring aft and a carried nozzle seated flush: four, the flush one current.
    CaseDesign ring = preset("loki-38");
    const bool flush = false;
    ASSERT_TRUE(apply_carrier_layout(ring, std::span(&flush, 1)));
    ASSERT_EQ(current_nozzle_layout(ring.nozzle), NozzleLayout::carrier_flush);
    struct Case {
        std::string name;
        CaseDesign design;
        std::vector<std::string> layouts;
        std::string current;
    };
    const std::vector<Case> cases = {
        {"screws", screws, {"carrier_through", "carrier_flush", "insert"}, ""},
        {"snap ring", ring, {"one_piece", "carrier_through", "carrier_flush", "insert"}, "carrier_flush"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Answer answer = b.call("nozzle_options", design_args(c.design, R"("loads":null)"));
        ASSERT_TRUE(answer) << answer.error();
        std::string expected;
        write_nozzle_options_json(nozzle_layout_options(c.design, nullptr), expected);
        EXPECT_EQ(testing::without_marks(*answer), expected);
        std::vector<std::string> layouts;
        const json::Value cards = parsed(answer);
        for (const json::Value& card : cards.as_array()) {
            layouts.emplace_back(card.find("layout")->as_string());
            const bool current = card.find("current")->as_bool();
            EXPECT_EQ(current, layouts.back() == c.current);
            if (current) {
                EXPECT_EQ(json::read<CaseDesign>(*card.find("design")), c.design);
            }
        }
        EXPECT_EQ(layouts, c.layouts);
    }
}

// A card whose design holds a number that is not finite cannot go to the
// page, which would read it back as null: the fixes fail with the sentence,
// the nozzle card alone becomes one that could not be built.
TEST(DesignsHandedBack, ANumberThatIsNotFinite) {
    const CaseDesign sent = preset("29mm");
    CaseDesign broken = sent;
    broken.tube.wall = std::numeric_limits<double>::infinity();
    const std::string sentence = "The design could not be sent to the page: tube.wall is not a finite number.";

    FixSearch search;
    search.needed = true;
    search.suggestions.resize(2);
    search.suggestions[0].design = sent;
    search.suggestions[1].design = broken;
    EXPECT_EQ(app::fix_search_answer(search), std::unexpected(sentence));
    search.suggestions.pop_back();
    EXPECT_EQ(app::fix_search_answer(search), fix_search_json(search));

    NozzleOption kept;
    kept.layout = NozzleLayout::insert;
    kept.design = sent;
    kept.ok = true;
    kept.rating = 7e6;
    NozzleOption refused = kept;
    refused.layout = NozzleLayout::one_piece;
    refused.current = true;
    refused.design = broken;
    refused.failing = {"Aft closure: bearing"};
    refused.parts.resize(1);
    std::string expected;
    write_nozzle_options_json({kept, unbuilt_nozzle_option(refused, sent, sentence)}, expected);
    EXPECT_EQ(app::nozzle_options_answer({kept, refused}, sent), expected);
    const json::Value cards = *json::parse(expected);
    const json::Value& card = cards.as_array().at(1);
    EXPECT_EQ(card.find("error")->as_string(), sentence);
    EXPECT_EQ(*card.find("current"), json::Value(true));
    EXPECT_EQ(*card.find("ok"), json::Value(false));
    EXPECT_TRUE(card.find("aft")->is_null());
    EXPECT_TRUE(card.find("parts")->as_array().empty());
    EXPECT_EQ(json::read<CaseDesign>(*card.find("design")), sent);
}

}  // namespace
}  // namespace vessora
