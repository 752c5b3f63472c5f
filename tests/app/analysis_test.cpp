#include "app/analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/layout.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/epdm_case.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/hot_cases.hpp"
#include "tests/fixtures/wound_tube.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using testing::design_args;
using testing::TestBackend;

CaseDesign design_of(std::string_view id) {
    auto d = template_design(id, Hardware::imperial);
    EXPECT_TRUE(d) << d.error();
    return d ? *d : CaseDesign{};
}

json::Value parsed(const app::Answer& a) {
    EXPECT_TRUE(a) << a.error();
    auto v = json::parse(a ? *a : "null");
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json::Value();
}

// The members of an object in the order the text gives them (the tree
// keeps its keys sorted).
std::vector<std::string> top_keys(std::string_view text) {
    std::vector<std::string> keys;
    int depth = 0;
    bool in_string = false;
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            else if (depth == 1) key += c;
            continue;
        }
        if (c == '"') {
            in_string = true;
            key.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ':' && depth == 1) {
            keys.push_back(key);
        }
    }
    return keys;
}

TEST(AnalyzeCase, EightMembersFromOneAnalysisAndTheirMarks) {
    TestBackend b;
    const CaseDesign design = design_of("29mm");
    const app::Answer answer = b.call("analyze_case", design_args(design));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(top_keys(*answer), (std::vector<std::string>{"analysis", "interface", "bom", "procedure", "parts",
                                                          "discs", "thread_refused", "fix_needed", "marks"}));
    // No loads and null loads are the design's typed loads.
    EXPECT_EQ(b.call("analyze_case", design_args(design, R"("loads":null)")), answer);

    // The analysis member is the engine's analysis of the design as sent.
    const auto analysis = analyze_design(design, nullptr);
    ASSERT_TRUE(analysis);
    std::string analysis_text;
    write_analysis_json(*analysis, analysis_text);
    EXPECT_TRUE(answer->starts_with("{\"analysis\":" + analysis_text + ",\"interface\":{\"pressure_basis\":\"gauge\","));
    const json::Value v = parsed(answer);
    EXPECT_EQ(v.find("procedure")->as_string(), proof_test_markdown(*analysis));
    EXPECT_EQ(v.find("bom")->as_array().size(), build_bom(*analysis).size());
    EXPECT_EQ(v.find("parts")->as_array().size(), made_parts(*analysis).size());
    EXPECT_TRUE(v.find("thread_refused")->is_null());
    // 29 mm holds its 1000 psi.
    EXPECT_EQ(*v.find("fix_needed"), json::Value(false));
}

TEST(AnalyzeCase, TheLinkedLoadsAreAnalysed) {
    TestBackend b;
    CaseDesign design = design_of("98mm");
    const CaseLoads loads = epdm_loads();
    const app::Answer answer =
        b.call("analyze_case", design_args(design, "\"loads\":" + json::to_compact(loads)));
    const auto direct = app::analyze_case_blocking(design, &loads);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_TRUE(answer) << answer.error();
    std::string expected;
    app::write_analyze_answer(*direct, expected);
    ASSERT_TRUE(answer);
    EXPECT_EQ(testing::without_marks(*answer), expected);
    EXPECT_NE(answer, b.call("analyze_case", design_args(design)));
}

TEST(AnalyzeCase, RefusalsAndTheSmallMembers) {
    TestBackend b;
    // A design that fails validation: its sentence, no partial answer.
    CaseDesign bad = design_of("54mm");
    bad.tube.wall = bad.tube.od;
    const auto refused = analyze_design(bad, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(b.call("analyze_case", design_args(bad)), std::unexpected(refused.error()));

    // A wound tube refuses threads and grooves; a metal one with wall enough does not.
    CaseDesign wound = design_of("54mm");
    wind_carbon_tube(wound);
    const json::Value w = parsed(b.call("analyze_case", design_args(wound)));
    ASSERT_TRUE(w.find("thread_refused")->is_string());
    EXPECT_EQ(std::string(w.find("thread_refused")->as_string()), thread_refusal(wound).value_or("(none)"));

    // Closures without insulation have no discs: [] rather than null.
    CaseDesign bare = design_of("54mm");
    const json::Value with_discs = parsed(b.call("analyze_case", design_args(bare)));
    EXPECT_FALSE(with_discs.find("discs")->as_array().empty());
    bare.forward.insulation.reset();
    bare.aft.insulation.reset();
    const app::Answer without = b.call("analyze_case", design_args(bare));
    ASSERT_TRUE(without) << without.error();
    EXPECT_NE(without->find(R"(,"discs":[],"thread_refused":null,)"), std::string::npos);
}

TEST(AnalyzeCase, AFixIsNeededOnceTheMeopOutgrowsTheRating) {
    TestBackend b;
    CaseDesign d = design_of("29mm");
    const json::Value held = parsed(b.call("analyze_case", design_args(d)));
    const double rated = held.find("analysis")->find("rating")->find("meop")->as_double();
    EXPECT_GT(rated, d.loads.meop);
    EXPECT_EQ(*held.find("fix_needed"), json::Value(false));
    // The analysis sizes the screws to the MEOP; at 1500 psi the forward
    // seal's extrusion limit (1302 psi) no longer holds it.
    d.loads.meop = 1500 * units::psi;
    const json::Value raised = parsed(b.call("analyze_case", design_args(d)));
    EXPECT_LT(raised.find("analysis")->find("rating")->find("meop")->as_double(), d.loads.meop);
    EXPECT_EQ(*raised.find("fix_needed"), json::Value(true));
    EXPECT_EQ(*raised.find("analysis")->find("ok"), json::Value(false));

    // Rated above its MEOP, a case whose screws run past their limit still
    // wants a fix: a case that does not read ok never needs none.
    const json::Value hot = parsed(b.call("analyze_case", design_args(hot_cases::hot_aft_screws())));
    EXPECT_GT(hot.find("analysis")->find("rating")->find("meop")->as_double(),
              hot.find("analysis")->find("meop")->as_double());
    EXPECT_EQ(*hot.find("analysis")->find("ok"), json::Value(false));
    EXPECT_EQ(*hot.find("fix_needed"), json::Value(true));
}

// Two calls in flight: each is answered with the analysis of its own design.
TEST(AnalyzeCase, TwoCallsInFlight) {
    TestBackend b;
    const CaseDesign small = design_of("29mm");
    const CaseDesign large = design_of("75mm");
    auto first = b.send("analyze_case", design_args(large));
    auto second = b.send("analyze_case", design_args(small));
    ASSERT_TRUE(first && second);
    const app::Answer large_answer = b.wait(first);
    const app::Answer small_answer = b.wait(second);
    for (const auto& [design, answer] : {std::pair{&large, &large_answer}, std::pair{&small, &small_answer}}) {
        const auto direct = app::analyze_case_blocking(*design, nullptr);
        ASSERT_TRUE(direct);
        std::string expected;
        app::write_analyze_answer(*direct, expected);
        ASSERT_TRUE(*answer);
        EXPECT_EQ(testing::without_marks(**answer), expected);
    }
}

// Every template's answer, an EPDM liner's and one without heat, read by
// Python's own JSON reader against the answer's key tables.
class AnswersFromOutside : public TempFolder {};

TEST_F(AnswersFromOutside, PythonReadsEveryTemplate) {
    TestBackend b;
    struct Sent {
        std::string name;
        std::shared_ptr<testing::Answered> answer;
    };
    std::vector<Sent> sent;
    auto send = [&](std::string name, CaseDesign design) {
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '-'; }, '_');
        sent.push_back({name, b.send("analyze_case", design_args(design))});
    };
    for (const SizePreset& p : size_presets()) send(p.key, design_of(p.key));
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) send(r.key + ":" + reload.name, design_of(r.key + ":" + reload.name));
    }
    CaseDesign epdm = design_of("98mm");
    epdm.liner.material = "epdm";
    epdm.liner.epdm.reset();
    send("98mm-epdm", epdm);
    for (Sent& s : sent) {
        const app::Answer a = b.wait(s.answer);
        ASSERT_TRUE(a) << s.name << ": " << a.error();
        put(dir_ / (s.name + ".json"), *a);
    }
    // No heat result: the writer's form of an analysis whose heat could not run.
    auto no_heat = app::analyze_case_blocking(design_of("38mm"), nullptr);
    ASSERT_TRUE(no_heat);
    no_heat->analysis.heat.reset();
    std::string text;
    app::write_analyze_answer(*no_heat, text);
    put(dir_ / "38mm-noheat.json", text);

    const auto out = tools::run_tool("/usr/bin/python3", {std::string(VESSORA_SOURCE_DIR) + "/tests/app/analysis_answer_check.py",
                                                          dir_.string()});
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_NE(out.out.find(fmt::format("{} answers read", sent.size() + 1)), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find(" 0 marks checked"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace vessora
