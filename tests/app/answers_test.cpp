/*
 * Checks that a case design sent to the page as compact JSON arrives whole, and that a refusal
 * arrives as its exact sentence. Designs come from a full fixture, from the templates and from the
 * aft closure layouts; their answers come either straight from the app functions or through a
 * command called on a TestBackend. The expected text is the engine's own compact form of the same
 * design. Several tests also close the loop by wrapping an answer as a "design" argument and
 * reading it with read_arg, so writer and reader are held to each other. Tests share no state:
 * each builds its own designs and backend.
 */
#include "app/answers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/args.hpp"
#include "app/lookups.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/app/arg_trees.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/full_design.hpp"

namespace vessora {
namespace {

using testing::design_args;
using testing::TestBackend;

// The full design with each retention, with and without its motor link and
// its EPDM liner.
std::vector<CaseDesign> full_designs() {
    std::vector<CaseDesign> out;
    for (std::size_t style = 0; style < 4; ++style) {
        // A two-bit mask: 0 keeps both parts, 1 drops the motor link, 2 drops the EPDM liner and 3
        // drops both. With four styles that makes sixteen designs.
        for (int drop = 0; drop < 4; ++drop) {
            // Built afresh on each pass, so a part reset for one mask is still there for the next.
            CaseDesign d = full_design(style);
            if (drop & 1) d.motor.reset();
            if (drop & 2) d.liner.epdm.reset();
            out.push_back(std::move(d));
        }
    }
    return out;
}

// Names the failing design in a trace. The number is the index of the alternative held by the
// forward retention variant; a design with both parts dropped ends in ", no link, no EPDM".
std::string label(const CaseDesign& d) {
    return fmt::format("{} retention{}{}", d.forward.retention.index(), d.motor ? "" : ", no link",
                       d.liner.epdm ? "" : ", no EPDM");
}

TEST(RespondDesign, TheDesignsOwnCompactTextThatParsesToItsTree) {
    for (const CaseDesign& d : full_designs()) {
        SCOPED_TRACE(label(d));
        const app::Answer answer = app::respond_design(d);
        ASSERT_TRUE(answer) << answer.error();
        // Pins the exact bytes. The tree comparison below cannot see member order, because a
        // parsed object keeps its keys sorted.
        EXPECT_EQ(*answer, json::to_compact(d));
        auto parsed = json::parse(*answer);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, json::to_value(d));
        // Left out only when none; a motor link leaves out its nones too.
        EXPECT_EQ(answer->find(R"("epdm":)") != std::string::npos, d.liner.epdm.has_value());
        EXPECT_EQ(answer->find(R"("proofs":[)") < answer->find(R"("motor":)"), true);
        // A missing key gives npos, the largest position, which is below nothing. So this holds
        // only if the "motor" key is written even for the designs whose link was reset.
        EXPECT_EQ(answer->find(R"("motor":)") < answer->find(R"("grains":[)"), true);
    }
    // As a member of a bigger answer, first or after another.
    const CaseDesign d0 = full_design();
    for (const std::string before : {"{", R"({"path":"x")"}) {
        std::string out = before;
        ASSERT_TRUE(app::put_design_field(out, d0));
        // The comma depends on what the buffer already holds: none after a lone brace, one after
        // the "path" member.
        EXPECT_EQ(out, before + (before.size() > 1 ? "," : "") + R"("design":)" + json::to_compact(d0));
    }
    // A present empty text is written, so it reads back present.
    CaseDesign d = full_design();
    d.liner.catalog = "";
    d.forward.seal.dash = "";
    const app::Answer answer = app::respond_design(d);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find(R"("catalog":"")"), std::string::npos);
    EXPECT_EQ(app::read_arg(*json::parse("{\"design\":" + *answer + "}"), app::design_arg, "aft_fix"), d);
}

// An error handed in place of a design comes out as it was, with no "could not be sent to the
// page" put before it.
TEST(RespondDesign, PassesTheCommandsSentenceUnchanged) {
    const std::string sentence = "Unknown aft closure layout Insert.";
    EXPECT_EQ(app::respond_design(std::unexpected(sentence)), std::unexpected(sentence));
}

// A number that is not finite would go out as null, which the page could not
// send back: the answer fails naming it, and nothing is written.
TEST(RespondDesign, RefusesANumberThatIsNotFinite) {
    using Put = std::function<void(CaseDesign&, double)>;
    // The path is the wording expected in the sentence and put writes to that same spot, so the
    // two must be changed together.
    struct Place {
        std::string path;
        Put put;
    };
    // The places reach through plain members, optionals, array elements, a variant and nested
    // lists, since each adds its own piece to the reported path.
    const std::vector<Place> places = {
        {"loads.meop", [](CaseDesign& d, double x) { d.loads.meop = x; }},
        {"loads.peak_thrust", [](CaseDesign& d, double x) { d.loads.peak_thrust = x; }},
        {"liner.epdm.tolerance.value", [](CaseDesign& d, double x) { d.liner.epdm->tolerance.value = x; }},
        {"liner.epdm.stock[2]", [](CaseDesign& d, double x) { d.liner.epdm->stock[2] = x; }},
        {"forward.retention.groove[1]",
         [](CaseDesign& d, double x) { (*std::get<SnapRing>(d.forward.retention).groove)[1] = x; }},
        {"grains[0].sections[1].start.core_d", [](CaseDesign& d, double x) { d.grains[0].sections[1].start.core_d = x; }},
        {"corners.inside", [](CaseDesign& d, double x) { d.corners.inside = x; }},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Place& place : places) {
        for (const double x : {std::nan(""), inf, -inf}) {
            SCOPED_TRACE(fmt::format("{} = {}", place.path, x));
            // The style matters: the groove entry uses std::get<SnapRing>, which throws unless the
            // forward retention is a snap ring. The other entries need an EPDM liner with at least
            // three stock values and a first grain with at least two sections.
            CaseDesign d = full_design(1);
            place.put(d, x);
            const std::string sentence =
                "The design could not be sent to the page: " + place.path + " is not a finite number.";
            EXPECT_EQ(app::respond_design(d), std::unexpected(sentence));
            // The buffer starts with some text, so that both a partial write and a cleared buffer
            // would show.
            std::string out = "[";
            EXPECT_EQ(app::write_case_design_json(d, out), std::unexpected(sentence));
            EXPECT_EQ(out, "[");
            // Here a comma and the "design" key would come before the design itself, and a refusal
            // must leave neither behind.
            out = R"({"a":1)";
            EXPECT_EQ(app::put_design_field(out, d), std::unexpected(sentence));
            EXPECT_EQ(out, R"({"a":1)");
        }
    }
    // Two: the first the answer writes, where the sorted tree finds the other.
    CaseDesign d = full_design();
    d.tube.wall = std::nan("");
    d.factors.df_ultimate = std::nan("");
    EXPECT_EQ(app::check_design_answer(d),
              std::unexpected(std::string("The design could not be sent to the page: tube.wall is not a finite number.")));
    // In the sorted tree "factors" comes before "tube", so the same design yields the other path.
    EXPECT_EQ(json::find_non_finite(json::to_value(d)), "factors.df_ultimate");
}

TEST(AftFix, EachLayoutOrItsSentence) {
    TestBackend b;
    const auto design = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    const auto with = [&](std::string_view layout) {
        return design_args(*design, fmt::format(R"("layout":{})", json::to_compact(std::string(layout))));
    };
    struct Case {
        std::string_view layout;
        bool integral;
        bool insert;
    };
    // The flags state what each layout means for the nozzle. Comparing with apply_aft_layout alone
    // would still pass if that function built the wrong layout.
    for (const Case& c : {Case{"insert", true, true}, Case{"graphite", true, false}, Case{"carrier", false, false}}) {
        SCOPED_TRACE(c.layout);
        const app::Answer answer = b.call("aft_fix", with(c.layout));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, json::to_compact(*app::apply_aft_layout(*design, c.layout)));
        const auto back = app::read_arg(*json::parse("{\"design\":" + *answer + "}"), app::design_arg, "aft_fix");
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->nozzle.integral, c.integral);
        EXPECT_EQ(back->nozzle.insert.has_value(), c.insert);
    }
    // The layout by its exact text: nothing trimmed, case kept.
    EXPECT_EQ(b.call("aft_fix", with("Insert")), std::unexpected(std::string("Unknown aft closure layout Insert.")));
    EXPECT_EQ(b.call("aft_fix", with("insert ")), std::unexpected(std::string("Unknown aft closure layout insert .")));

    // A throat wider than the bore leaves no carrier wall in either form.
    CaseDesign wide = *design;
    // The outside diameter exceeds the bore by two wall thicknesses, so this throat is too wide
    // for a tube of any wall.
    wide.nozzle.throat_d = wide.tube.od;
    const app::Answer misfit = b.call("aft_fix", design_args(wide, R"("layout":"carrier")"));
    ASSERT_FALSE(misfit);
    EXPECT_EQ(misfit.error(),
              "A carrier's walls do not fit round this nozzle in this tube. Choose the 6061 nozzle with a graphite "
              "throat insert, a snap ring, or a smaller exit.");
    EXPECT_EQ(misfit.error().size(), 146u);
    // The one-piece graphite nozzle fits whatever the tube.
    EXPECT_TRUE(b.call("aft_fix", design_args(wide, R"("layout":"graphite")")));
}

TEST(Template, EveryPresetAndReloadOrTheSentence) {
    TestBackend b;
    std::vector<std::string> keys;
    for (const SizePreset& p : size_presets()) keys.push_back(p.key);
    for (const ReferenceCase& r : reference_cases()) {
        // A reload is asked for by its case's key and its own name with a colon between.
        for (const ReferenceReload& reload : r.reloads) keys.push_back(fmt::format("{}:{}", r.key, reload.name));
    }
    for (const std::string& key : keys) {
        for (const Hardware hardware : {Hardware::imperial, Hardware::metric}) {
            SCOPED_TRACE(key + (hardware == Hardware::metric ? " metric" : ""));
            // Doubled braces print as single ones, and to_compact supplies the quotes and any
            // escapes.
            const std::string args = fmt::format(R"({{"preset":{},"hardware":{}}})", json::to_compact(key),
                                                 json::to_compact(hardware));
            EXPECT_EQ(b.call("template", args), json::to_compact(*template_design(key, hardware)));
        }
    }
    EXPECT_EQ(b.call("template", R"({"preset":"30mm","hardware":"imperial"})"),
              std::unexpected(template_design("30mm", Hardware::imperial).error()));
}

// Whether a JSON text has a blank outside its strings.
bool blank_outside_strings(std::string_view text) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that in "a\" b" the inner quote does not end
            // the string and the blank after it is not counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return true;
        }
    }
    return false;
}

// The page's own reader: Node's JSON.parse takes every answer text as it
// stands, and what its JSON.stringify gives back reads as the same design.
TEST(RespondDesign, ThePagesReaderReadsEveryAnswerBack) {
    std::vector<CaseDesign> designs = full_designs();
    for (const SizePreset& p : size_presets()) designs.push_back(*template_design(p.key, Hardware::metric));
    for (const ReferenceCase& r : reference_cases()) {
        // Takes the first reload of each reference case, so a case must have at least one.
        designs.push_back(*template_design(fmt::format("{}:{}", r.key, r.reloads.front().name), Hardware::imperial));
    }
    for (std::string_view layout : {"insert", "graphite", "carrier"}) {
        designs.push_back(*app::apply_aft_layout(*template_design("98mm", Hardware::imperial), layout));
    }
    std::vector<std::string> texts;
    for (const CaseDesign& d : designs) {
        const app::Answer answer = app::respond_design(d);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_FALSE(blank_outside_strings(*answer)) << d.name;
        texts.push_back(*answer);
    }
    const std::vector<std::string> back = testing::page_round_trip(texts);
    // The answers come back as one line each, matched to the designs by position. A lost line
    // would pair the rest with the wrong designs, so the test stops here.
    ASSERT_EQ(back.size(), designs.size());
    for (std::size_t i = 0; i < designs.size(); ++i) {
        SCOPED_TRACE(fmt::format("{}: {}", i, designs[i].name));
        auto args = json::parse("{\"design\":" + back[i] + "}");
        ASSERT_TRUE(args) << back[i];
        // Compares designs, not texts, because JSON.stringify may spell a number differently: 1.0
        // comes back as 1.
        EXPECT_EQ(app::read_arg(*args, app::design_arg, "aft_fix"), designs[i]);
    }
}

}  // namespace
}  // namespace vessora
