/*
 * Sends commands that answer from the engine's fixed tables through a backend and checks the JSON
 * that comes back. Values are read from the parsed tree, but order is checked on the raw text,
 * because the tree does not keep it. Some expectations are written out as literals and others are
 * computed from the same engine tables, so a change to a table can fail either kind. Each test
 * makes its own backend, so none depends on another having run.
 */
#include "app/lookups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "tests/app/backend_fixture.hpp"

namespace vessora {
namespace {

using testing::TestBackend;

json::Value parsed(const app::Answer& a) {
    EXPECT_TRUE(a) << a.error();
    // A failed answer is read as JSON null, so the caller still gets a value and its own type
    // checks fail in turn.
    auto v = json::parse(a ? *a : "null");
    EXPECT_TRUE(v);
    return v ? *v : json::Value();
}

TEST(References, FourTextsAndTheLinesLengthsPerReloadInTheListsOrder) {
    TestBackend b;
    const app::Answer answer = b.call("references");
    const json::Value list = parsed(answer);
    ASSERT_TRUE(list.is_array());
    std::size_t reloads = 0;
    // A reference case gives one row for each of its reloads, so the rows are counted over the
    // reloads and not over the cases.
    for (const ReferenceCase& r : reference_cases()) reloads += r.reloads.size();
    EXPECT_EQ(list.as_array().size(), reloads);
    // Each row is an array and not an object: four texts, the first being the key, then the
    // lengths. The lambdas below rely on these positions.
    for (const json::Value& e : list.as_array()) {
        ASSERT_TRUE(e.is_array());
        ASSERT_EQ(e.as_array().size(), 5u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(e.as_array()[i].is_string());
        EXPECT_TRUE(e.as_array()[4].is_object());
    }
    auto text = [&](std::size_t i) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < 4; ++k) out.emplace_back(list.as_array()[i].as_array()[k].as_string());
        return out;
    };
    // The line's lengths, in metres, for the page to word in its own units.
    auto lengths = [&](std::size_t i) {
        const json::Value& o = list.as_array()[i].as_array()[4];
        std::vector<double> out;
        // The order of the keys here fixes the order of the numbers in the expected vectors.
        for (const char* key : {"case_length", "od", "grain_od", "propellant_length"}) out.push_back(o.find(key)->as_double());
        return std::pair{out, o.find("rated")->as_bool()};
    };
    // Doubles are compared exactly, so the expected lengths are written as products: 7 * 0.0254
    // for 7 in. A rounded decimal might differ in the last bit.
    EXPECT_EQ(lengths(1), (std::pair{std::vector<double>{7 * 0.0254, 1.5 * 0.0254, 1.212 * 0.0254, 4.6 * 0.0254}, true}));
    // A case length of 7 in is "7", a 1.5 in tube "1.500".
    EXPECT_EQ(text(1), (std::vector<std::string>{
                           "loki-38:38/240", "Loki Research 38 mm", "38/240",
                           "7 in long, 1.500 in OD; grains up to 1.212 in OD and 4.6 in of propellant."}));
    EXPECT_EQ(text(5)[3], "24.625 in long, 1.500 in OD; grains up to 1.212 in OD and 21.75 in of propellant.");
    // An unrated case says so after the propellant's full stop.
    const std::size_t amw = 6 + 6 + 6 + 5;
    EXPECT_EQ(text(amw), (std::vector<std::string>{"amw-54:54-1050", "Animal Motor Works 54 mm", "54-1050",
                                                   "12.85 in long, 2.127 in OD; grains up to 1.755 in OD and 9.45 in "
                                                   "of propellant. Not rated: geometry assumed."}));
    EXPECT_FALSE(lengths(amw).second);
    // Every key starts its own design.
    for (std::size_t i = 0; i < list.as_array().size(); ++i) {
        // The first text of a row must work as a template key, just as a plain size such as "29mm"
        // does.
        EXPECT_TRUE(template_design(text(i)[0], Hardware::imperial)) << text(i)[0];
    }
}

TEST(Presets, ElevenWithTheInchSizesAsProducts) {
    TestBackend b;
    // The inch sizes are inches times 0.0254, with the product's last digits kept: 6 in gives
    // 0.15239999999999998 and not 0.1524. Writing them as rounded decimals would change this
    // answer.
    EXPECT_EQ(b.call("presets"),
              R"([{"key":"29mm","label":"29 mm","od":0.029},{"key":"38mm","label":"38 mm","od":0.038},)"
              R"({"key":"54mm","label":"54 mm","od":0.054},{"key":"75mm","label":"75 mm","od":0.075},)"
              R"({"key":"98mm","label":"98 mm","od":0.098},{"key":"4in","label":"4 in","od":0.1016},)"
              R"({"key":"5in","label":"5 in","od":0.127},{"key":"6in","label":"6 in","od":0.15239999999999998},)"
              R"({"key":"8in","label":"8 in","od":0.2032},{"key":"10in","label":"10 in","od":0.254},)"
              R"({"key":"12in","label":"12 in","od":0.30479999999999996}])");
}

TEST(EpdmDefaults, TheLinerThenThreePresetsInOrder) {
    TestBackend b;
    const app::Answer answer = b.call("epdm_defaults");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with(R"({"liner":{)")) << answer->substr(0, 40);
    const json::Value v = parsed(answer);
    // The liner, the presets, and the marks of their notes' figures.
    ASSERT_EQ(v.as_object().size(), 3u);
    EXPECT_TRUE(v.find("marks")->is_object());
    const json::Value& presets = *v.find("presets");
    ASSERT_EQ(presets.as_array().size(), 3u);
    const std::vector<std::string_view> names = {"kevlar_epdm", "commercial_unknown", "measured"};
    // The search starts at the presets, so a name that appears earlier, in the liner, cannot count
    // as a match.
    std::size_t at = answer->find(R"(,"presets":[[)");
    for (std::size_t i = 0; i < 3; ++i) {
        const json::Array& pair = presets.as_array()[i].as_array();
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(pair[0].as_string(), names[i]);
        EXPECT_TRUE(pair[1].is_object());
        // In the answer's order, not the parsed tree's.
        const std::size_t next = answer->find("[\"" + std::string(names[i]) + "\",{", at);
        EXPECT_NE(next, std::string::npos) << names[i];
        // Each search goes on from the last match, so a preset that comes too early in the text is
        // not found.
        at = next;
    }
    // The default liner is made of the first preset.
    EXPECT_EQ(*v.find("liner")->find("material"), presets.as_array()[0].as_array()[1]);
    EXPECT_EQ(*answer, *b.call("epdm_defaults"));  // nothing kept between calls
}

TEST(AppVersion, TheVersionAsAJsonText) {
    TestBackend b;
    // Null arguments are accepted, and the answer keeps its quotation marks because it is itself
    // JSON.
    EXPECT_EQ(b.call("app_version", "null"), R"("0.25.0")");
}

TEST(Catalogs, TheFourMembersWithTheStandardTubesAndTheirMarks) {
    TestBackend b;
    const app::Answer answer = b.call("catalogs");
    ASSERT_TRUE(answer) << answer.error();
    // The engine's own writer gives the expected text, without marks, so they are taken out of the
    // answer before comparing.
    EXPECT_EQ(testing::without_marks(*answer),
              write_catalogs_answer(catalog_table(), material_table(), pin_table(), standard_tube_options()));
    const json::Value v = parsed(answer);
    // The standard sizes' finished diameters are marked for the page.
    EXPECT_TRUE(v.find("marks")->find("extruded 2.250 × 0.250 in tube turned to 2.126 in (54.00 mm)"));
    const json::Array& standard = v.find("standard")->as_array();
    ASSERT_EQ(standard.size(), standard_tubes().size());
    // The check above follows the table whatever its size; this one pins the number, so adding a
    // standard tube means changing it.
    EXPECT_EQ(standard.size(), 8u);
    // The leading bracket shows that the standard tubes come straight after another list, and the
    // 29 mm tube must be the first of them.
    EXPECT_TRUE(answer->find(R"(],"standard":[{"label":"29 mm","option":"drawn tube, as bought","special_order":false,)"
                             R"("tube":{"od":)") != std::string::npos);
}

}  // namespace
}  // namespace vessora
