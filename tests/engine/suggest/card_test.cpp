// The suggestion card of an analysed candidate: its shop note, what still
// fails, its numbers and its JSON.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/callouts.hpp"
#include "engine/json.hpp"
#include "engine/length_texts.hpp"
#include "engine/suggest.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/screwed_case.hpp"

namespace vessora {
namespace {

using units::inch;
// Builds suggestion cards from small hand-made candidates and compares their texts, numbers,
// failing lines and JSON with expected ones. build_fix_suggestion takes the candidate, the
// analysis of the changed design and the analysis of the current one; passing one analysis twice
// stands for a change without effect on the numbers. The tests share a single analysis by const
// reference, so each that needs other inputs edits a copy. Expected figures are derived from that
// analysis where they depend on it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

FixCandidate with_steps(std::vector<MakingStep> steps) {
    FixCandidate c;
    c.title = "Change";
    c.changes = {"a line"};
    // Deliberately not the number of lines in changes, which is one: the card has to carry this
    // count over instead of counting the lines again.
    c.change_count = 2;
    c.steps = std::move(steps);
    return c;
}

Buy buy(std::string supplier, std::optional<std::string> part, bool verified) {
    Buy b;
    b.supplier = std::move(supplier);
    b.part_number = std::move(part);
    b.verified = verified;
    return b;
}

// A reference to shared data: copy it before changing anything. Its cards are expected to meet the
// requirement and to list no failing rows, which the tests below build on.
const CaseAnalysis& analysis() { return suggest_fixture::meeting_analysis(); }

// The same analysis stands for both the changed and the current design, so the note follows from
// the steps and from the layouts set in it.
std::string note_of(const std::vector<MakingStep>& steps, const CaseAnalysis& a) {
    return build_fix_suggestion(with_steps(steps), a, a).note;
}

TEST(LabelClosureTexts, BothOnlyForTwoEqualTexts) {
    using Pairs = std::vector<std::pair<CaseEnd, std::string>>;
    EXPECT_EQ(label_closure_texts(Pairs{{CaseEnd::forward, "x"}, {CaseEnd::aft, "x"}}),
              (std::vector<std::string>{"Both closures: x"}));
    // Different texts keep the order they were given in, so aft comes first here; nothing sorts
    // forward ahead.
    EXPECT_EQ(label_closure_texts(Pairs{{CaseEnd::aft, "x"}, {CaseEnd::forward, "y"}}),
              (std::vector<std::string>{"Aft closure: x", "Forward closure: y"}));
    EXPECT_EQ(label_closure_texts(Pairs{{CaseEnd::aft, "x"}}), (std::vector<std::string>{"Aft closure: x"}));
    EXPECT_TRUE(label_closure_texts({}).empty());
}

TEST(FixSuggestionNote, FastenerHoles) {
    CaseAnalysis a = analysis();
    a.forward = screwed_layout(CaseEnd::forward);
    a.aft = screwed_layout(CaseEnd::aft);
    // Both ends get the same tap drill, as any difference in the text would split the sentence
    // that is expected for both closures.
    a.forward.screws->size.tap_drill = 0.201 * inch;
    a.aft.screws->size.tap_drill = 0.201 * inch;
    const MakingStep both{StepKind::fastener_holes, {CaseEnd::forward, CaseEnd::aft}, {}};
    // The drill names come from the same lookup as the card's, so the test pins the sentence
    // around them and not the drill table. The fallback keeps a size without a name from throwing.
    const std::string hole = drill_size_text(0.257 * inch).value_or("none");
    const std::string tap = drill_size_text(0.201 * inch).value_or("none");
    EXPECT_EQ(note_of({both}, a),
              "Both closures: drill 8 × Ø0.257 in (" + hole +
                  ") through the tube, first row 0.500 in from the end; tap the closure 1/4-20 UNC-2B, " + tap +
                  " tap drill, at least 0.375 in engaged.");

    // Two engagements: both ends ask for the lesser; other counts give a text per end.
    a.forward.screws->engagement = 0.3 * inch;
    // The lesser of 0.3 and 0.25 in is asked for at both ends. The engagements alone would
    // therefore leave the two texts equal; it is the count of 10 against 8 that splits them.
    a.aft.screws->engagement = 0.25 * inch;
    a.aft.screws->count = 10;
    const std::string note = note_of({both}, a);
    EXPECT_TRUE(note.starts_with("Forward closure: drill 8 ×")) << note;
    EXPECT_NE(note.find(" Aft closure: drill 10 ×"), std::string::npos) << note;
    EXPECT_EQ(note.find("0.300"), std::string::npos) << note;
    std::size_t engaged = 0;
    // Counts the occurrences, each search starting one character past the last match. Two are
    // needed, one per closure, because finding the phrase once would not show that the forward end
    // uses the lesser engagement too.
    for (std::size_t at = 0; (at = note.find("at least 0.250 in engaged", at)) != std::string::npos; ++at) ++engaged;
    EXPECT_EQ(engaged, 2u);

    // Dowel pins are reamed for; an end without screws in its layout is passed over.
    a.aft.screws->size.key = "1/8 pin";
    // A pitch of 0 goes with the pin key: a pin has no thread, so the text ends in reaming and
    // names no tap drill. The key is used as written with an s added.
    a.aft.screws->size.pitch = 0;
    // The step still lists both ends, so the label must come from the ends that have screws and
    // read Aft, not Both.
    a.forward.screws.reset();
    const std::string pins = note_of({both}, a);
    EXPECT_TRUE(pins.starts_with("Aft closure: drill 10 ×")) << pins;
    EXPECT_TRUE(pins.ends_with("; ream the closure for 1/8 pins.")) << pins;
}

TEST(FixSuggestionNote, RingsThreadsAndReadyTexts) {
    CaseAnalysis a = analysis();
    RetainingRing ring;
    ring.id = "R-200";
    a.aft.ring = ring;
    a.aft.layout.groove.reset();
    a.forward.ring.reset();
    const MakingStep grooves{StepKind::ring_groove, {CaseEnd::forward, CaseEnd::aft}, {}};
    // The forward end is listed but has no ring, so it adds no sentence. The aft end has a ring
    // without a groove in its layout, and its distance is then written as 0.000 in.
    EXPECT_EQ(note_of({grooves}, a),
              "Aft closure: cut an internal groove for one R-200 ring on a lathe, 0.000 in from the tube end; no holes.");
    // The verified source is preferred although it stands second, and with no part number its
    // supplier is named alone.
    a.aft.ring->buy = {buy("First", "P-1", false), buy("Checked", std::nullopt, true)};
    a.aft.layout.groove = std::array<double, 2>{0.25 * inch, 0.05 * inch};
    EXPECT_EQ(note_of({grooves}, a), "Aft closure: cut an internal groove for one R-200 ring (Checked) on a lathe, "
                                     "0.250 in from the tube end; no holes.");
    // With no verified source the first one is used, supplier and part number together.
    a.aft.ring->buy = {buy("First", "P-1", false)};
    EXPECT_NE(note_of({grooves}, a).find("ring (First P-1) on"), std::string::npos);

    RetainerLayout retainer;
    retainer.major_d = 2.0 * inch;
    // The pitch is a length per turn, so a sixteenth of an inch reads as 16 TPI.
    retainer.pitch = inch / 16;
    a.forward.layout.retainer = retainer;
    a.aft.layout.retainer.reset();
    const MakingStep threads{StepKind::retainer_thread, {CaseEnd::forward, CaseEnd::aft}, {}};
    // Unlike a missing ring, a missing retainer layout does not drop the end: aft keeps its
    // sentence, without the thread's figures. The bar step has no ends, so its ready text follows
    // as it is, unlabelled, in step order.
    EXPECT_EQ(note_of({threads, {StepKind::closure_bar, {}, "Bar text."}}, a),
              "Forward closure: single-point the internal thread in the tube end on a lathe (2.000 in major, 16 TPI) "
              "and turn a knurled 6061-T6 retainer. Aft closure: cut the internal thread in the tube end on a lathe "
              "and turn a knurled 6061-T6 retainer. Bar text.");
}

TEST(FixSuggestion, NumbersFlagsAndCopies) {
    CaseAnalysis a = analysis();
    // No steps at all must not count as fasteners only, though no step in the list says otherwise.
    const FixSuggestion none = build_fix_suggestion(with_steps({}), a, a);
    EXPECT_EQ(none.note, "");
    EXPECT_FALSE(none.fasteners_only);
    EXPECT_FALSE(none.case_change);
    EXPECT_EQ(none.title, "Change");
    EXPECT_EQ(none.changes, (std::vector<std::string>{"a line"}));
    EXPECT_EQ(none.change_count, 2u);
    EXPECT_TRUE(none.meets);
    EXPECT_EQ(none.mass_change, 0);
    EXPECT_EQ(none.rated, a.rating.meop);
    // The margin is the rated pressure over the MEOP, less one: a rating 1.2 times the MEOP gives
    // 0.2.
    EXPECT_EQ(none.margin, a.rating.meop / a.meop - 1);

    FixCandidate holes = with_steps({{StepKind::fastener_holes, {}, {}}});
    EXPECT_TRUE(build_fix_suggestion(holes, a, a).fasteners_only);
    // The steps are still fastener holes alone; a change of alloy is enough to clear the flag.
    holes.alloy = true;
    EXPECT_FALSE(build_fix_suggestion(holes, a, a).fasteners_only);
    EXPECT_TRUE(build_fix_suggestion(with_steps({{StepKind::tube_order, {}, "x"}}), a, a).case_change);

    CaseAnalysis heavier = a;
    // Two separate parts of the breakdown grow, by 0.5 and 0.25, so the change of 0.75 shows that
    // both enter the total.
    heavier.mass.washer += 0.5;
    heavier.mass.liner += 0.25;
    const FixSuggestion card = build_fix_suggestion(with_steps({}), heavier, a);
    EXPECT_DOUBLE_EQ(card.mass_change, 0.75);
    const MassBreakdown& m = heavier.mass;
    // This is an exact comparison, and floating-point sums depend on the order of their terms, so
    // keep the order of this one.
    EXPECT_EQ(card.mass, m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer);

    // Without a positive MEOP the ratio has no meaning: 0 would divide to infinity and NaN would
    // spread to the card. The margin is 0 in these cases.
    for (const double meop : {0.0, nan, -1.0}) {
        CaseAnalysis z = a;
        z.meop = meop;
        EXPECT_EQ(build_fix_suggestion(with_steps({}), z, a).margin, 0);
    }
}

TEST(FixSuggestion, TitleAndNoteTellALongerTubeARefittedNozzleAndNewWarnings) {
    const CaseAnalysis& a = analysis();
    struct Case {
        double longer;
        bool refit;
        const char* title;
    };
    const std::vector<Case> cases{
        {0, false, "Change"},
        {0.003175, false, "Change, with a longer tube"},
        {0, true, "Change, with the nozzle fitted again"},
        {0.003175, true, "Change, with a longer tube and the nozzle fitted again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FixCandidate candidate = with_steps({{StepKind::tube_order, {}, "Order it."}});
        // The analysis passed below keeps the old tube length, so the new length in the note can
        // come only from the candidate. 0.003175 m is 0.125 in.
        candidate.design = a.design;
        candidate.design.tube.length += c.longer;
        candidate.longer = c.longer;
        // Nothing but this line tells the card of the refit, so its wording ties the candidate to
        // the title and the note: a reworded line has to be changed here too.
        if (c.refit) candidate.changes.emplace_back("The nozzle is fitted again in the aft closure.");
        const FixSuggestion card = build_fix_suggestion(candidate, a, a);
        EXPECT_EQ(card.title, c.title);
        std::string note = "Order it.";
        if (c.longer > 0) {
            note += " Cut the tube to " + inches_mm_text(a.design.tube.length + c.longer) +
                    " long, 0.125 in (3.17 mm) longer than now.";
        }
        if (c.refit) {
            const Nozzle& n = a.design.nozzle;
            // The wording depends on whether the throat is a separate insert in an integral
            // nozzle. The shared analysis fixes which of the two texts is compared.
            note += n.integral && n.insert
                        ? " Aft closure: make the throat insert and its seat in the nozzle body again to the new sizes."
                        : " Aft closure: make the nozzle and the closure that carries it again to the new sizes.";
        }
        EXPECT_EQ(card.note, note);
    }

    // The warnings the change brings, and not those the design already has.
    CaseAnalysis warned = a;
    warned.warnings.push_back("A warning of the change.");
    CaseAnalysis current = a;
    current.warnings.push_back("A warning of the design.");
    // The shared warning comes second here and first in the current analysis, so it has to be
    // recognised by its text and not by its position.
    warned.warnings.push_back("A warning of the design.");
    EXPECT_EQ(build_fix_suggestion(with_steps({}), warned, current).changes,
              (std::vector<std::string>{"a line", "A warning of the change."}));
}

// A failing row copied from a real one of the analysis.
CheckRow failing(const CaseAnalysis& a, std::size_t skip, double margin) {
    std::size_t seen = 0;
    for (const CheckRow& r : a.checks) {
        // The order of the tests matters: skip is counted only for rows that are neither heat nor
        // advisory. A skip of 0 takes the first strength row and 1 the second, so two calls give
        // two different rows.
        if (r.id.starts_with("heat.") || r.advisory || seen++ < skip) continue;
        // Only the result and the margin are overwritten. The strengths stay, and read_at below
        // sets their temperatures.
        CheckRow f = r;
        f.pass = false;
        f.margin = margin;
        return f;
    }
    ADD_FAILURE() << "no strength row";
    return {};
}

TEST(FixSuggestion, StillFailing) {
    const CaseAnalysis& base = analysis();
    const std::string limit = fmt::format("{:.0f} °C", base.rating.temperature - 273.15);
    CheckRow heat;
    heat.id = "heat.wall";
    heat.part = "Tube";
    heat.name = "Wall temperature";
    // As a percentage this would be 2500% short; the text stops at 999%. The second heat row, at
    // -0.25, reads 25%.
    heat.margin = -25;

    // The change is a plain function pointer, so its lambdas cannot capture, and the heat row is
    // handed to them as an argument.
    struct Case {
        const char* name;
        void (*change)(CaseAnalysis&, const CheckRow&);
        std::vector<std::string> want;  // after the rating line, if any
        bool rating_line;
    };
    // The second case shows that even a shortfall of one part in a million earns the rating line.
    // Both pressures are printed in whole psi, so 1000 psi less a millionth would read as 1000
    // against 1000.
    const std::vector<Case> cases{
        {"rated at the MEOP", [](CaseAnalysis& a, const CheckRow&) { a.rating.meop = a.meop; }, {}, false},
        {"rated a millionth under", [](CaseAnalysis& a, const CheckRow&) { a.rating.meop = a.meop * (1 - 1e-6); }, {},
         true},
        {"heat rows",
         [](CaseAnalysis& a, const CheckRow& h) {
             a.checks.push_back(h);
             a.checks.push_back(h);
             a.checks.back().margin = -0.25;
         },
         {"Tube: Wall temperature (999% short)", "Tube: Wall temperature (25% short)"},
         false},
        // A temperature past its limit reads apart from it, to the decimal
        // that shows by how much, the limit to the same decimal.
        {"temperatures",
         [](CaseAnalysis& a, const CheckRow& h) {
             // In Celsius these are 40.32, 40.64, 250.25 and 40.0005 against a limit of 40. The
             // first would read 40 against 40 in whole degrees and takes one decimal, the third is
             // plain in whole degrees, and the last needs four decimals to show any excess.
             for (const double t : {313.47, 313.79, 523.4, 313.1505}) {
                 CheckRow r = h;
                 r.part = "Heat";
                 r.name = "Forward closure adhesive temperature";
                 // The copied margin of -25 stays in the row, yet no percentage is expected: a
                 // temperature row is told by its applied and allowable values.
                 r.quantity = Quantity::temperature;
                 r.applied = t;
                 r.allowable = 313.15;
                 a.checks.push_back(r);
             }
         },
         {"Heat: Forward closure adhesive temperature 40.3 °C against 40.0 °C",
          "Heat: Forward closure adhesive temperature 40.6 °C against 40.0 °C",
          "Heat: Forward closure adhesive temperature 250 °C against 40 °C",
          "Heat: Forward closure adhesive temperature 40.0005 °C against 40.0000 °C"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so rows pushed by one do not reach the next.
        CaseAnalysis a = base;
        c.change(a, heat);
        std::vector<std::string> want;
        // The rating line is expected ahead of the failing rows. It is built from the changed
        // analysis, because the case may have moved its rating.
        if (c.rating_line) {
            want.push_back(fmt::format("Rating {:.0f} psi, under the {:.0f} psi MEOP", a.rating.meop / suggest_fixture::psi,
                                       a.meop / suggest_fixture::psi));
        }
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(build_fix_suggestion(with_steps({}), a, base).still_failing, want);
    }

    // Rows that hold with the parts at the rating temperature fail only
    // through the heat; the line names the part it puts past that
    // temperature, and what cools it.
    auto read_at = [](CheckRow r, double t) {
        // Sets the temperature at which the row's strengths were read. The callers give the same
        // figure to the part in temps, so the row and the hot part agree.
        for (StrengthSource& s : r.strengths) s.t_k = t;
        return r;
    };
    const std::string wall = " only because the heat analysis puts the wall at 227 °C, over its " + limit +
                             " limit; at the limit ";
    const std::string liner = ". A thicker liner or a shorter exposure fixes that, not the closures.";
    CaseAnalysis hot = base;
    hot.temps.tube = 500.15;
    hot.checks.push_back(read_at(failing(base, 0, -0.1), 500.15));
    EXPECT_EQ(build_fix_suggestion(with_steps({}), hot, base).still_failing,
              (std::vector<std::string>{"1 strength check fails" + wall + "it passes" + liner}));
    // The second row joins the first in one line with a count of 2 and plural verbs, instead of
    // adding a line of its own.
    hot.checks.push_back(read_at(failing(base, 1, -0.1), 500.15));
    EXPECT_EQ(build_fix_suggestion(with_steps({}), hot, base).still_failing,
              (std::vector<std::string>{"2 strength checks fail" + wall + "they pass" + liner}));
    // The forward closure at 275 °C, the wall well within its limit: the
    // closure is named, not the wall.
    CaseAnalysis closure = base;
    // The row copied below is the first one used for the wall as well, so the part named follows
    // from the temperatures and not from the row. 548.15 K is 275 °C.
    closure.temps.forward = 548.15;
    closure.checks.push_back(read_at(failing(base, 0, -0.1), 548.15));
    EXPECT_EQ(build_fix_suggestion(with_steps({}), closure, base).still_failing,
              (std::vector<std::string>{"1 strength check fails only because the heat analysis puts the forward "
                                        "closure at 275 °C, over the rating's " +
                                        limit +
                                        "; at that temperature it passes. An insulator disc or another closure metal "
                                        "fixes that, not the liner."}));

    // Rows that fail at the rating temperature too are failing rows.
    const std::string burst = fmt::format("{}: {} (10% short)", hot.checks[hot.checks.size() - 2].part,
                                          hot.checks[hot.checks.size() - 2].name);
    const std::string yield = fmt::format("{}: {} (10% short)", hot.checks.back().part, hot.checks.back().name);
    CaseAnalysis high = hot;
    // At ten times the pressure the rows no longer pass at the limit temperature, so the heat is
    // not to blame alone and each gets its own line. The rating is left as it was and now falls
    // under the MEOP, which adds the first line.
    high.meop *= 10;
    const std::vector<std::string> listed = build_fix_suggestion(with_steps({}), high, base).still_failing;
    // Has to stop the test on a mismatch, as the lines below index the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[0].starts_with("Rating ")) << listed[0];
    EXPECT_EQ(listed[1], burst);
    EXPECT_EQ(listed[2], yield);

    // Without the capped run nothing is told apart: every such row is listed as failing.
    hot.design.tube.material = "no-such-alloy";
    // The unknown material prevents the run at the limit temperature. The MEOP was raised in the
    // copy and not in hot, so no rating line precedes the two rows.
    EXPECT_EQ(build_fix_suggestion(with_steps({}), hot, base).still_failing,
              (std::vector<std::string>{burst, yield}));
}

TEST(FixSearchJson, KeysInOrderAndNonFiniteAsNull) {
    FixSearch s;
    s.needed = true;
    s.meop = 1e6;
    // This NaN and the infinite mass set on the card cover both kinds of non-finite number, one at
    // the top level and one inside a suggestion. JSON can write neither, so both become null.
    s.rated = nan;
    s.governing = "Tube: Hoop";
    FixSuggestion card = build_fix_suggestion(with_steps({}), analysis(), analysis());
    card.mass = std::numeric_limits<double>::infinity();
    s.suggestions.push_back(card);
    s.summary = "Rated";
    const std::string json = fix_search_json(s);
    // The MEOP goes through the writer's own number format, so the test does not fix that format.
    // The prefix stops at the opening of the design, whose contents are not compared here.
    EXPECT_TRUE(json.starts_with(R"({"needed":true,"meop":)" + json::number_text(1e6) +
                                 R"(,"rated":null,"governing":"Tube: Hoop",)"
                                 R"("suggestions":[{"title":"Change","changes":["a line"],"change_count":2,"design":{)"))
        << json.substr(0, 200);
    // Entries with a value pin it as well as the place; those ending at the colon check the order
    // alone. The last one runs across the end of the card and of the list to the closing brace.
    const std::vector<std::string_view> keys{R"("rated":)",   R"("margin":)", R"("governing":)",  R"("mass":null,)",
                                             R"("mass_change":)", R"("note":"",)", R"("meets":true,)", R"("ok":)",
                                             R"("still_failing":[],)", R"("alloy":false,)",
                                             R"("special_order":false,)", R"("case_change":false,)",
                                             R"("fasteners_only":false})", R"(],"solved":false,"summary":"Rated"})"};
    // The search starts at the design because rated and governing also occur earlier, at the top
    // level, and those would match first.
    std::size_t at = json.find(R"("design":{)");
    for (const std::string_view k : keys) {
        const std::size_t next = json.find(k, at);
        ASSERT_NE(next, std::string::npos) << k;
        // Each key is sought from where the previous one was found, so a key written out of order
        // is missed and fails the assertion.
        at = next;
    }
}

}  // namespace
}  // namespace vessora
