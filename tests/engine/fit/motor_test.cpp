// The motor design file of Granulon: what is refused and with which
// sentence, what is read loosely, and which throat a case is built for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/fit.hpp"
#include "engine/json.hpp"

namespace vessora {
namespace {

// A whole file around the given "motor" object and further top-level members.
std::string gmd(const std::string& motor, const std::string& more = "") {
    // The further members go in before "motor", so a caller that passes some must end them with a
    // comma. The file is well formed apart from what the caller puts in.
    return R"({"format": "kestrelforge.granulon.design", "version": 1, )" + more + R"("motor": )" + motor + "}";
}

// A bare member without braces, to be spliced into a motor object. The diameters differ, so a test
// can tell the largest from the last, and the lengths add up to 0.2 m.
const std::string GRAINS = R"("grains": [{"od": 0.04, "length": 0.1}, {"od": 0.038, "length": 0.1}])";

// The cases follow the reading: JSON syntax, format, version, then the grains. The format and
// version cases that use GRAINS carry good grains, so only the member under test can cause the
// refusal.
TEST(MotorDesignFile, Refusals) {
    struct Case {
        std::string name;
        std::string text;
        // The whole sentence, compared exactly. A refused version is quoted as the file wrote it,
        // so the text "1" keeps its quotes and 1.0 its decimal.
        std::string error;
    };
    // Signs are checked grain by grain: lengths of 0.3 m and −0.1 m still add up to 0.2 m, yet the
    // file is refused. The grain number counts from 1 over the whole array, so a bad grain after a
    // text and a good grain is grain 3. The length limit applies to the sum: two grains of 15 m
    // pass singly but make 30 m, over the 20 m allowed.
    const std::vector<Case> cases = {
        {"syntax error with its place", "{\n  \"format\": \"kestrelforge.granulon.design\",\n  \"motor\": [1,]\n}",
         "Not a Granulon design: trailing comma at line 3 column 15"},
        {"cut short", R"({"format": )", "Not a Granulon design: EOF while parsing a value at line 1 column 11"},
        {"another format, with grains",
         R"({"format": "kestrelforge.case-loads", "motor": {)" + GRAINS + "}}",
         "This is not a Granulon design (.gmd) file."},
        {"no format", R"({"motor": {)" + GRAINS + "}}", "This is not a Granulon design (.gmd) file."},
        {"not an object", "[]", "This is not a Granulon design (.gmd) file."},
        {"version 2",
         R"({"format": "kestrelforge.granulon.design", "version": 2, "motor": {)" + GRAINS + "}}",
         "This Granulon design is version 2; this Vessora reads version 1. Update Vessora."},
        {"version as text",
         R"({"format": "kestrelforge.granulon.design", "version": "1", "motor": {)" + GRAINS + "}}",
         "This Granulon design is version \"1\"; this Vessora reads version 1. Update Vessora."},
        {"version as a decimal",
         R"({"format": "kestrelforge.granulon.design", "version": 1.0, "motor": {)" + GRAINS + "}}",
         "This Granulon design is version 1.0; this Vessora reads version 1. Update Vessora."},
        {"no motor", R"({"format": "kestrelforge.granulon.design"})", "The design has no grains."},
        {"grains not an array", gmd(R"({"grains": {"od": 0.04, "length": 0.1}})"), "The design has no grains."},
        {"empty grains", gmd(R"({"grains": []})"), "The design's grains have no size."},
        {"grains without a diameter", gmd(R"({"grains": [{"length": 0.1}]})"), "The design's grains have no size."},
        {"grains without a length", gmd(R"({"grains": [{"od": 0.04, "length": "0.1"}]})"),
         "The design's grains have no size."},
        {"grains of no kind", gmd(R"({"grains": ["big", 3, null]})"), "The design's grains have no size."},
        {"a negative length",
         gmd(R"({"grains": [{"od": 0.04, "length": 0.3}, {"od": 0.04, "length": -0.1}]})"),
         "Grain 2 of the design has a negative diameter or length."},
        {"a negative diameter, counted among other elements",
         gmd(R"({"grains": ["spacer", {"od": 0.04, "length": 0.3}, {"od": -0.04, "length": 0.1}]})"),
         "Grain 3 of the design has a negative diameter or length."},
        {"a grain wider than any case", gmd(R"({"grains": [{"od": 1.23e29, "length": 0.1}]})"),
         "The design's grains are larger than any motor case: at most 2 m across and 20 m long."},
        {"a stack longer than any case", gmd(R"({"grains": [{"od": 0.04, "length": 15}, {"od": 0.04, "length": 15}]})"),
         "The design's grains are larger than any motor case: at most 2 m across and 20 m long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = read_granulon_design(c.text, nullptr);
        // Stops the test here when a file is accepted, since there would be no error to read on
        // the next line.
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error(), c.error);
    }
}

TEST(MotorDesignFile, LooseMembers) {
    // No version, members of the wrong kind read as absent, a grain that is
    // not a grain record still counts toward the size.
    const std::string text =
        R"({"format": "kestrelforge.granulon.design", "motor": {"id": 7, "name": ["x"], "grains": [)"
        R"({"od": 0.04, "length": 0.1}, {"od": 0.038, "length": 0.1, "sections": "round"}, {"od": "wide"}],)"
        R"("nozzle": {"exit_d": 0, "div_half_angle": -12}}})";
    const auto m = read_granulon_design(text, nullptr);
    ASSERT_TRUE(m.has_value()) << m.error();
    // The largest diameter among the grains, not the last one read: 0.04 m against 0.038 m.
    EXPECT_EQ(m->grain_od, 0.04);
    // The second grain adds its 0.1 m although its sections are a text. The third has no length
    // and adds nothing.
    EXPECT_EQ(m->stack_length, 0.2);
    // Only the first grain makes a full record, so this list can be shorter than the grains behind
    // the size above and must not be used to recompute it.
    ASSERT_EQ(m->grains.size(), 1u);
    EXPECT_EQ(m->grains[0], (GrainShape{0.04, 0.1, {}}));
    EXPECT_EQ(m->motor_id, std::nullopt);
    // The name is a plain string, so a missing or unreadable one becomes empty, where the motor's
    // id becomes nullopt.
    EXPECT_EQ(m->name, "");
    // An exit of 0 and a half angle of −12 are numbers, but they count as not given, as a missing
    // member would.
    EXPECT_EQ(m->exit_d, std::nullopt);
    EXPECT_EQ(m->div_half_angle, std::nullopt);
    EXPECT_EQ(m->throat_d, std::nullopt);
    EXPECT_EQ(m->throat_sizing, std::nullopt);
    // Stale marks a starting throat that is in use, so with no throat at all it stays false.
    EXPECT_FALSE(m->throat_stale);

    // A null version is read like a missing one, unlike a version of another kind, which is
    // refused.
    const auto null_version = read_granulon_design(
        R"({"format": "kestrelforge.granulon.design", "version": null, "motor": {)" + GRAINS + "}}", nullptr);
    EXPECT_TRUE(null_version.has_value());
}

TEST(MotorDesignFile, Revisions) {
    struct Case {
        std::string written;
        // Empty when the written value cannot be a revision. The file is still accepted, but
        // design_case_for_motor then drops the motor link from the case.
        std::optional<std::uint32_t> read;
    };
    // 4294967295 is the largest value 32 bits hold and one more reads as absent rather than
    // wrapping to 0. A revision of 0 is a real one, and 3.0 is not a whole number as written.
    const std::vector<Case> cases = {
        {"0", 0u},          {"3", 3u},      {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"1.5", std::nullopt}, {"3.0", std::nullopt}, {"\"3\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // The text goes in as raw JSON, which is why the quoted case carries its own quotes.
        const auto m = read_granulon_design(gmd(R"({"revision": )" + c.written + ", " + GRAINS + "}"), nullptr);
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_EQ(m->revision, c.read);
    }
}

TEST(MotorDesignFile, Throat) {
    // Ends with a comma because gmd puts it straight before the "motor" member.
    const std::string saved = R"("summary": {"throat_d": 0.012}, )";
    // The three sources hold different throats, 0.012 in the summary, 0.0115 in the index and 0.01
    // in the nozzle, so the value alone tells which was used. The cases keep pointers into this
    // value, so it must outlive them.
    const auto index = json::parse(R"({"file": "a.gmd", "throat_d": 0.0115})");
    ASSERT_TRUE(index.has_value());
    struct Case {
        std::string name;
        std::string nozzle;
        std::string more;
        // Borrowed, not owned; nullptr stands for having no motor index.
        const json::Value* index;
        std::optional<double> throat;
        std::string source;
        // True when a rule sizes the throat and only the nozzle's starting value was there to use.
        bool stale;
        std::optional<std::string> sizing;
    };
    const std::string starting =
        "the design file's starting value: Granulon sizes this throat by a rule, and the file holds no simulated "
        "throat";
    // A fixed throat wins over both saved values. Under a rule the order is summary, index,
    // starting value, and a summary throat of 0 passes the choice on to the index. With no throat
    // anywhere the source still reads as the starting value, but nothing is marked stale. The
    // rule's name may be a text or the "mode" of an object; an object without a mode counts as
    // fixed and gives no sizing.
    const std::vector<Case> cases = {
        {"fixed keeps its own", R"({"sizing": "fixed", "throat_d": 0.01})", saved, &*index, 0.01,
         "the design file (a fixed throat)", false, "fixed"},
        {"no sizing is fixed", R"({"throat_d": 0.01})", saved, &*index, 0.01, "the design file (a fixed throat)",
         false, std::nullopt},
        {"kn takes the saved simulation", R"({"sizing": {"mode": "kn"}, "throat_d": 0.01})", saved, &*index, 0.012,
         "the design file's saved simulation: the throat the simulation used (kn sizing)", false, "kn"},
        {"a sizing text", R"({"sizing": "kn", "throat_d": 0.01})", saved, nullptr, 0.012,
         "the design file's saved simulation: the throat the simulation used (kn sizing)", false, "kn"},
        {"kn without a summary takes the index", R"({"sizing": {"mode": "kn"}, "throat_d": 0.01})", "", &*index,
         0.0115, "Granulon's motor index: the throat the simulation used (kn sizing)", false, "kn"},
        {"a summary throat of 0 does not count", R"({"sizing": {"mode": "kn"}, "throat_d": 0.01})",
         R"("summary": {"throat_d": 0}, )", &*index, 0.0115,
         "Granulon's motor index: the throat the simulation used (kn sizing)", false, "kn"},
        {"only the starting value", R"({"sizing": {"mode": "kn"}, "throat_d": 0.01})", "", nullptr, 0.01, starting,
         true, "kn"},
        {"no throat at all", R"({"sizing": {"mode": "kn"}, "throat_d": 0})", "", nullptr, std::nullopt, starting,
         false, "kn"},
        {"a sizing object without a mode is fixed", R"({"sizing": {"rule": "kn"}, "throat_d": 0.01})", saved,
         nullptr, 0.01, "the design file (a fixed throat)", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = read_granulon_design(gmd(R"({"nozzle": )" + c.nozzle + ", " + GRAINS + "}", c.more), c.index);
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_EQ(m->throat_d, c.throat);
        // Checked along with the value because the sentence also names the rule, here kn.
        EXPECT_EQ(m->throat_source, c.source);
        EXPECT_EQ(m->throat_stale, c.stale);
        EXPECT_EQ(m->throat_sizing, c.sizing);
    }
}

TEST(MotorDesignFile, Json) {
    const auto m = read_granulon_design(
        gmd(R"({"id": "gnd_0123456789abcdef01234567", "name": "Blue", "grains": [{"od": 0.04, "length": 0.1}],)"
            R"("nozzle": {"sizing": "fixed", "throat_d": 0.01, "exit_d": 0.025, "div_half_angle": 12}})"),
        nullptr);
    ASSERT_TRUE(m.has_value()) << m.error();
    std::string out;
    write_motor_design_json(*m, out);
    // Compared as text, which pins the order of the keys and the form of numbers: the file's 12 is
    // written 12.0, and the missing revision is written as null. One piece needs its own raw
    // string delimiter because the source sentence ends in a bracket followed by a quote, which
    // would close a plain one.
    EXPECT_EQ(out,
              R"({"motor_id":"gnd_0123456789abcdef01234567","revision":null,"name":"Blue","grain_od":0.04,)"
              R"("stack_length":0.1,"throat_d":0.01,"exit_d":0.025,"div_half_angle":12.0,"throat_sizing":"fixed",)"
              R"j("throat_stale":false,"throat_source":"the design file (a fixed throat)",)j"
              R"("grains":[{"od":0.04,"length":0.1,"sections":[]}]})");
}

}  // namespace
}  // namespace vessora
