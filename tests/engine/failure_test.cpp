/*
 * Checks that a failure table built from several runs of a check set reports the right pressures,
 * texts and order. Most tests script the runs: a `Script` hands out a runner, `failure_table_with`
 * calls it once for each run, and the recorded calls and the finished table are compared with
 * numbers known beforehand. The fixed runs come first (cold, hot if given, rating temperatures,
 * design factors), then 41 cold runs of a pressure ramp. Modes, extremes, the sentence about the
 * rating, notes and JSON are all checked on that table. The last tests use a preset design and the
 * real checks, and compare the table with direct calls of `check_tube`.
 */
#include "engine/failure.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "engine/presets.hpp"

namespace vessora {
namespace {

// Pascals in one psi. Pressures are held in pascals throughout, and this is used to write round
// psi figures and to rebuild the sentences that quote psi.
constexpr double psi = 6894.757293168;
// 20 °C in kelvin. `Call::cold` compares with `==`, so this must be exactly the value the table
// uses for its cold runs.
constexpr double cold_k = 293.15;

// ---------------------------------------------------------------- a scripted check set
//
// The table only needs rows by id from each run; these tests script the runs
// so that every pressure the table reports is known beforehand.

struct Call {
    // Pressure of the run in pascals, as the table passed it. For the first ramp step this is 1,
    // not the 0 that the table lists.
    double p = 0;
    PartTemps temps;
    // Factors of the run on ultimate (`du`) and on yield (`dy`). Both are 1 in each run that looks
    // for a real failure, and differ from 1 only in the design run.
    double du = 0;
    double dy = 0;
    // Proof factor found in the design that was passed to the run, not an argument of its own. It
    // shows whether the table set the factor to 1 in its copy of the design.
    double proof = 0;
    // Looks at the three main temperatures only; the optional ones are left out, so a test that
    // cares about them checks them itself.
    bool cold() const { return temps.tube == cold_k && temps.forward == cold_k && temps.aft == cold_k; }
    // Tells the design run from the rating run, which has the same temperatures. It works because
    // the scripted factors are 1.5 and 1.25; with both at 1 the two runs would look alike.
    bool design() const { return du != 1 || dy != 1; }
};

struct Script {
    // Makes the rows of one run from its arguments. It must be set before the first run, since
    // calling an empty `std::function` throws.
    std::function<std::vector<CheckRow>(const Call&)> rows;
    // Every run in the order made, a failing one included, so an index here is the position of the
    // run in the table's sequence.
    std::vector<Call> calls;
    // The sentence of the run with this index, when it is to fail.
    std::optional<std::pair<std::size_t, std::string>> fail_at;

    // The returned function holds `this`, so the script must outlive it and stay at the same
    // address. Each test keeps its script as a local for that reason.
    FailureCheckRun runner() {
        return [this](const CaseDesign& d, double p, const PartTemps& t, double du,
                      double dy) -> std::expected<std::vector<CheckRow>, std::string> {
            // The call is recorded before the failure test, so a failing run is counted too and
            // `fail_at` can be compared with the new size: index 0 fails when the size becomes 1.
            calls.push_back(Call{p, t, du, dy, d.factors.proof_factor});
            if (fail_at && fail_at->first + 1 == calls.size()) return std::unexpected(fail_at->second);
            return rows(calls.back());
        };
    }
};

// A row whose applied value grows with the pressure: it reaches `strength`
// at strength / factor.
CheckRow pressure_row(std::string_view id, std::string_view name, double strength, double factor, const Call& c,
                      std::string_view part = "Tube") {
    // `c.p * factor` is applied against `strength`, so the capacity is the pressure at which the
    // two meet. With strength 9 MPa and factor 1.5 that is 6 MPa; in a run with factor 1 it is the
    // strength itself, which is why the tests can read cold failures straight from their scripts.
    return capacity_row(std::string(id), part, std::string(name), Quantity::pressure, c.p * factor, strength, factor,
                        c.p, "basis of " + std::string(id), "help-" + std::string(id));
}

// Only the factors matter to a scripted run, and the rest stays at its defaults. They equal `df_u`
// and `df_y` of `inputs_at`, so the sentences can recognise a stage's factor by its value.
CaseDesign scripted_design() {
    CaseDesign d;
    d.factors.df_ultimate = 1.5;
    d.factors.df_yield = 1.25;
    d.factors.proof_factor = 1.5;
    return d;
}

// The three rating temperatures differ, so a mix-up of tube, forward and aft shows up in a test.
// The tube's 400 K appears in the texts as 127 °C. There is no `hot` here: a test that wants the
// hot run sets it. `meop_source` is plain text and does not follow `meop`.
FailureInputs inputs_at(double meop) {
    FailureInputs in;
    in.rate_t = PartTemps{400, 350, 360, std::nullopt, std::nullopt};
    in.meop_source = "typed in, 1000 psi";
    in.governing_id = "tube.burst";
    in.hot_basis = "the wall at the end of the burn.";
    in.meop = meop;
    in.proof = 1.5 * meop;
    in.rated = 1e6;
    in.df_u = 1.5;
    in.df_y = 1.25;
    return in;
}

// First mode with the key, or null. The pointer leads into `t.modes`, so it is good only while
// that table lives; passing a temporary table would leave it dangling.
const FailureMode* mode(const FailureTable& t, std::string_view key) {
    for (const auto& m : t.modes)
        if (m.key == key) return &m;
    return nullptr;
}

// Builds the table through the script. A failure is reported as a test failure with the sentence
// of the run, and an empty table is returned, so the callers that index into the modes or ramp
// guard themselves with `ASSERT_` lines where the size matters.
FailureTable table_of(Script& s, const FailureInputs& in) {
    auto t = failure_table_with(scripted_design(), in, s.runner());
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : FailureTable{};
}

// ---------------------------------------------------------------- the runs

TEST(FailureRuns, PressuresTemperaturesFactorsAndTheRamp) {
    struct Case {
        double meop;
        double run_at;
        bool hot;
    };
    // The fixed runs are made at the MEOP but not below 100,000 Pa: 50,000 is raised to 100,000, 2
    // MPa stays as it is, and a MEOP that is no number falls back to 100,000. The second case also
    // has hot temperatures, which adds a run.
    for (const Case& c : {Case{50000, 100000, false}, Case{2e6, 2e6, true}, Case{std::nan(""), 100000, false}}) {
        SCOPED_TRACE(c.meop);
        Script s;
        s.rows = [](const Call& call) { return std::vector{pressure_row("tube.burst", "Hoop burst", 8e6, call.du, call)}; };
        FailureInputs in = inputs_at(c.meop);
        // One optional temperature is set and the other left empty, so the comparison below shows
        // that both states reach the hot run unchanged.
        if (c.hot) in.hot = PartTemps{500, 450, 460, 480.0, std::nullopt};
        const FailureTable t = table_of(s, in);

        // Without a hot run the sequence is cold, rating, design; with it, cold, hot, rating,
        // design. The 41 ramp runs follow, which makes 44 or 45 calls.
        const std::size_t fixed_runs = c.hot ? 4 : 3;
        ASSERT_EQ(s.calls.size(), fixed_runs + 41);
        for (std::size_t i = 0; i < fixed_runs; ++i) EXPECT_EQ(s.calls[i].p, c.run_at);
        // Cold, then hot, then at the rating temperatures, all with no factor
        // and the proof factor at 1; then with the design's factors.
        EXPECT_TRUE(s.calls[0].cold());
        EXPECT_EQ(s.calls[0].temps.tube_fwd, std::nullopt);
        if (c.hot) {
            EXPECT_EQ(s.calls[1].temps, *in.hot);
        }
        // Counted from the end, because the hot run shifts it: index 1 of three, or index 2 of
        // four. The design run is the last of the fixed ones.
        EXPECT_EQ(s.calls[fixed_runs - 2].temps, in.rate_t);
        // The bound `i + 1 < fixed_runs` leaves out the design run, the only one in which factors
        // may differ from 1.
        for (std::size_t i = 0; i + 1 < fixed_runs; ++i) {
            EXPECT_EQ(s.calls[i].du, 1);
            EXPECT_EQ(s.calls[i].dy, 1);
            EXPECT_EQ(s.calls[i].proof, 1);
        }
        const Call& design = s.calls[fixed_runs - 1];
        // The design run shares its temperatures with the rating run, so a row's allowable differs
        // from its failure at the rating temperature only by its factor.
        EXPECT_EQ(design.temps, in.rate_t);
        EXPECT_EQ(design.du, 1.5);
        EXPECT_EQ(design.dy, 1.25);
        EXPECT_EQ(design.proof, 1.5);

        // The ramp reaches 1.15 × the burst at 8 MPa, from 0 run at 1 Pa.
        ASSERT_EQ(t.ramp_p.size(), 41u);
        EXPECT_EQ(t.ramp_p[0], 0);
        // 1.15 × 8 MPa is 9.2 MPa over 40 equal steps of 0.23 MPa, so step 20 must be 4.6 MPa.
        // Checking the middle as well as the end shows that the steps are even.
        EXPECT_DOUBLE_EQ(t.ramp_p[40], 1.15 * 8e6);
        EXPECT_DOUBLE_EQ(t.ramp_p[20], 1.15 * 4e6);
        for (std::size_t i = 0; i < 41; ++i) {
            const Call& r = s.calls[fixed_runs + i];
            // The table lists 0 for the first step but runs it at 1 Pa, so the checks never see a
            // pressure of zero. Later steps are run at exactly the listed pressure.
            EXPECT_EQ(r.p, i == 0 ? 1.0 : t.ramp_p[i]);
            EXPECT_TRUE(r.cold());
            EXPECT_EQ(r.du, 1);
            EXPECT_EQ(r.proof, 1);
        }
        // The caller's design is left as it was.
        EXPECT_EQ(scripted_design().factors.proof_factor, 1.5);
    }
}

// Covers the ramp's upper end when no row gives a break pressure to scale it by.
TEST(FailureRuns, RampTopWithoutABreak) {
    // Only a yield stage: no burst, so the ramp reaches 1.15 × the larger of
    // 3 × MEOP and the proof pressure, and no ramp row is made.
    struct Case {
        double meop, proof, top;
    };
    // The first case is led by 3 × MEOP (3 MPa against a proof of 1.5), the second by the proof
    // pressure (4 MPa against 3), and in the third a proof pressure that is no number must not
    // spread into the top, which stays at 1.15 × 3 MPa.
    for (const Case& c : {Case{1e6, 1.5e6, 1.15 * 3e6}, Case{1e6, 4e6, 1.15 * 4e6}, Case{1e6, std::nan(""), 1.15 * 3e6}}) {
        SCOPED_TRACE(c.proof);
        Script s;
        // The groove row has no `_u` or `_y` ending, yet it counts as a yield stage. That leaves
        // the table with a mode but without a break.
        s.rows = [](const Call& call) {
            return std::vector{pressure_row("fwd.ring.groove", "Groove wall", 5e6, 1, call, "Tube")};
        };
        FailureInputs in = inputs_at(c.meop);
        in.proof = c.proof;
        const FailureTable t = table_of(s, in);
        EXPECT_FALSE(t.burst_cold);
        EXPECT_DOUBLE_EQ(t.ramp_p.back(), c.top);
        EXPECT_TRUE(t.ramp.empty());
    }
}

// An error in any run must end the whole table and come back word for word.
TEST(FailureRuns, AFailingRunEndsTheTableWithItsSentence) {
    // With a hot run there are 45 calls. Indices 0 to 3 are the four fixed runs, 10 is in the
    // middle of the ramp and 44 is its last step, so each phase is made to fail once.
    for (std::size_t at : {0u, 1u, 2u, 3u, 10u, 44u}) {
        SCOPED_TRACE(at);
        Script s;
        s.rows = [](const Call& call) { return std::vector{pressure_row("tube.burst", "Hoop burst", 8e6, call.du, call)}; };
        s.fail_at = {at, "unobtainium is not in the materials catalog."};
        FailureInputs in = inputs_at(1e6);
        in.hot = PartTemps{500, 450, 460, std::nullopt, std::nullopt};
        auto t = failure_table_with(scripted_design(), in, s.runner());
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), "unobtainium is not in the materials catalog.");
        // No run may follow the failing one; the failing call itself is recorded, hence the one
        // added.
        EXPECT_EQ(s.calls.size(), at + 1);
    }
}

// ---------------------------------------------------------------- modes

TEST(FailureModes, RowsMakeModesAndStages) {
    Script s;
    s.rows = [](const Call& c) {
        // In the cold run all factors are 1, so each strength below is also the cold failure
        // pressure. Rows whose ids differ only in `_u` and `_y` share a mode, and `tube.burst` and
        // `tube.yield` join under `tube.hoop`. The list order matters, as it settles ties between
        // equal pressures.
        std::vector<CheckRow> rows{
            pressure_row("tube.burst", "Hoop burst", 9e6, c.du, c),
            pressure_row("tube.yield", "Hoop yield", 7e6, c.dy, c),
            pressure_row("tube.seal_burst", "Seal zone, burst", 8.5e6, c.du, c),
            pressure_row("tube.seal_yield", "Seal zone, yield", 9.5e6, c.dy, c),  // above its break
            pressure_row("tube.weep_y", "Matrix cracking", 6e6, c.dy, c),
            pressure_row("fwd.screw.shear_u", "Screw shear (ultimate)", 12e6, c.du, c, "Forward closure"),
            pressure_row("fwd.screw.shear_y", "Screw shear (yield)", 10e6, c.dy, c, "Forward closure"),
            pressure_row("fwd.ring.groove", "Groove wall", 4e6, 1, c, "Tube"),
            pressure_row("fwd.ring.shear", "Ring shear", 11e6, 1, c, "Snap ring"),
            pressure_row("aft.seal.extrusion", "Extrusion gap", 5e6, c.proof, c, "Aft closure"),
            pressure_row("aft.nozzle_seat", "Seat bearing", 11e6, c.du, c, "Aft closure"),
            at_most_row("aft.seal.squeeze", "Aft closure", "Squeeze", Quantity::percent, 20, 30, "b", "h"),  // no capacity
        };
        // A strength of -1 must appear as a cold break at 0, not below it, and so sorts before
        // every other mode.
        CheckRow negative = pressure_row("aft.plate_u", "Plate", -1, c.du, c);
        rows.push_back(negative);  // capacity 0: takes part
        CheckRow infinite = pressure_row("aft.bond_u", "Bond", 1, c.du, c);
        // An infinite capacity is no failure pressure. The row makes no mode, like the squeeze row
        // that has no capacity, so 14 rows end in nine modes.
        infinite.capacity = std::numeric_limits<double>::infinity();
        rows.push_back(infinite);
        return rows;
    };
    const FailureTable t = table_of(s, inputs_at(1e6));

    // What is expected of one mode. An empty `yield_id` or `break_id` means that the mode lacks
    // this stage; an id with an empty pressure means that the stage is there but its pressure was
    // dropped.
    struct Want {
        std::string key;
        std::string name;
        bool leak;
        std::optional<std::string> yield_id, break_id;
        std::optional<double> yield_cold, break_cold;
    };
    // Lowest cold failure first: the break, else the yield.
    const std::vector<Want> want{
        {"aft.plate", "Plate", false, {}, "aft.plate_u", {}, 0},
        {"fwd.ring.groove", "Groove wall", false, "fwd.ring.groove", {}, 4e6, {}},
        // Extrusion checked at the pressure times the proof factor, which is 1 here.
        {"aft.seal.extrusion", "O-ring extrusion limit", true, {}, "aft.seal.extrusion", {}, 5e6},
        {"tube.weep", "Wound wall weeps", true, {}, "tube.weep_y", {}, 6e6},
        {"tube.seal_hoop", "Tube wall at the bored seal zone, hoop", false, "tube.seal_yield", "tube.seal_burst", {},
         8.5e6},
        {"tube.hoop", "Tube wall, hoop", false, "tube.yield", "tube.burst", 7e6, 9e6},
        // Equal pressures keep the order of their first rows.
        {"fwd.ring.shear", "Ring shear", false, {}, "fwd.ring.shear", {}, 11e6},
        {"aft.nozzle_seat", "Seat bearing", false, {}, "aft.nozzle_seat", {}, 11e6},
        {"fwd.screw.shear", "Screw shear", false, "fwd.screw.shear_y", "fwd.screw.shear_u", 10e6, 12e6},
    };
    // An `ASSERT_`, because the loop below reads `t.modes[i]` for each wanted entry and would run
    // past the end of a shorter list.
    ASSERT_EQ(t.modes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].key);
        // Taken by position and not by key, so the loop also checks the sort. `tube.hoop` comes
        // after the seal zone because its break at 9 MPa counts, not its yield at 7 MPa.
        const FailureMode& m = t.modes[i];
        EXPECT_EQ(m.key, want[i].key);
        EXPECT_EQ(m.name, want[i].name);
        EXPECT_EQ(m.leak, want[i].leak);
        EXPECT_EQ(m.yield_id, want[i].yield_id);
        EXPECT_EQ(m.break_id, want[i].break_id);
        EXPECT_EQ(m.yield_cold, want[i].yield_cold);
        EXPECT_EQ(m.break_cold, want[i].break_cold);
        EXPECT_TRUE(m.allowable.has_value());
        // Only the snap ring's shear is marked: its limit is a rated thrust that already contains
        // a safety factor, so the pressure is not an estimate of failure.
        EXPECT_EQ(m.allowable_only, m.key == "fwd.ring.shear");
    }
    // The yield above the break is dropped from the pressures but its stage stays.
    EXPECT_TRUE(mode(t, "tube.seal_hoop")->yield_stage);
    // The mode's allowable is the least of its stages at the rating run
    // (the scripted rows do not change with temperature) over their factors.
    EXPECT_DOUBLE_EQ(*mode(t, "tube.hoop")->allowable, 7e6 / 1.25);
    EXPECT_EQ(mode(t, "tube.hoop")->part, "Tube");
    EXPECT_EQ(mode(t, "fwd.screw.shear")->help, "help-fwd.screw.shear_u");

    // The extremes: the groove's yield only counts as a first failure; the
    // leak at 5 MPa comes after the zero-pressure plate, so no leak is shown.
    ASSERT_TRUE(t.burst_cold && t.yield_cold);
    EXPECT_EQ(t.burst_cold->key, "aft.plate");
    // The first yield is sought among yields and breaks together. The plate's break at 0 comes
    // before the groove's yield at 4 MPa, so the same mode is both the first yield and the first
    // burst.
    EXPECT_EQ(t.yield_cold->key, "aft.plate");
    EXPECT_FALSE(t.leak_cold);
    // Five notes are in every table; the ring shear and the extrusion row add one each. None of
    // these rows carries an unverified text, so that note is missing.
    EXPECT_EQ(t.notes.size(), 7u);  // allowable-only and leak notes, no unverified note
}

TEST(FailureModes, ModeNames) {
    struct Case {
        std::string_view key, row, name;
    };
    // Some keys have a fixed name and ignore the row's name, as the rows called "x" show. Other
    // modes use the row's name without its stage ending, so that the ultimate and yield rows of a
    // pair give the same name. The trailing cases fix the order: "(ultimate)" is tried before
    // "(yield)" and ", burst", so "Wall (ultimate), burst" loses only ", burst".
    for (const Case& c : {
             Case{"tube.seal_hoop", "x", "Tube wall at the bored seal zone, hoop"},
             Case{"tube.hoop", "Hoop burst", "Tube wall, hoop"},
             Case{"tube.weep", "x", "Wound wall weeps"},
             Case{"fwd.seal.extrusion", "Extrusion gap", "O-ring extrusion limit"},
             Case{"fwd.screw.shear", "Screw shear (ultimate)", "Screw shear"},
             Case{"fwd.screw.shear", "Screw shear (yield)", "Screw shear"},
             Case{"aft.thread.case", "Case thread, burst", "Case thread"},
             Case{"aft.thread.case", "Case thread, yield", "Case thread"},
             // Each ending only once, in its order.
             Case{"x", "Wall, burst (ultimate)", "Wall"},
             Case{"x", "Wall (ultimate), burst", "Wall (ultimate)"},
             Case{"x", "Wall (yield) (ultimate)", "Wall"},
         }) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(failure_mode_name(c.key, c.row), c.name);
    }
}

TEST(FailureModes, Consequences) {
    Script s;
    s.rows = [](const Call& c) {
        std::vector<CheckRow> rows;
        // All rows have the same name, part and strength, so a difference in the texts can come
        // only from the id. The last id is unknown to the table and must give an empty text rather
        // than a wrong one.
        for (std::string_view id : {"fwd.screw.shear_u", "aft.thread.section_u", "fwd.thread.case_u", "fwd.tube.net_u",
                                    "aft.closure.shearout_u", "fwd.ring.section_u", "aft.bond_u", "tube.burst",
                                    "fwd.tube.bearing_u", "fwd.something_new_u"})
            rows.push_back(pressure_row(id, "Row", 1e7, c.du, c));
        return rows;
    };
    const FailureTable t = table_of(s, inputs_at(1e6));
    struct Case {
        std::string_view key, text;
    };
    for (const Case& c : {
             Case{"fwd.screw.shear", "The screws or pins shear and the closure blows out."},
             Case{"aft.thread.section", "The tube breaks at the thread."},
             Case{"fwd.thread.case", "The threads strip and the closure blows out."},
             Case{"fwd.tube.net", "The tube breaks round the row of holes."},
             Case{"aft.closure.shearout", "The closure shears out ahead of its holes and the closure blows out."},
             Case{"fwd.ring.section", "The thinned wall under the groove splits round the tube."},
             Case{"aft.bond", "The bond lets go and the closure blows out."},
             Case{"tube.hoop", "The tube splits along its length."},
             Case{"fwd.tube.bearing",
                  "The holes in the tube stretch into slots; past ultimate the screws tear through."},
             Case{"fwd.something_new", ""},
         }) {
        SCOPED_TRACE(c.key);
        // Stops the case when the mode is missing; the next line follows the pointer.
        ASSERT_TRUE(mode(t, c.key));
        EXPECT_EQ(mode(t, c.key)->consequence, c.text);
    }
}

TEST(FailureModes, OtherRunsMatchedByPositionThenIdWithTheirTextsMerged) {
    // The hot and rating runs list their rows in another order, and the
    // design run repeats an id: the row at the same position wins when its id
    // matches, else the first with the id.
    auto row = [](std::string_view id, double strength, const Call& c, std::string temperature,
                  std::vector<std::string> unverified, double strength_t) {
        // The two inputs and the strength go into each row, so the merge has the same fields to
        // compare in all runs. Only the temperature text, the strength values and the unverified
        // notes vary.
        CheckRow r = pressure_row(id, "Screw shear (ultimate)", strength, c.du, c, "Forward closure");
        with_formula(r, "F = n · A · Fsu");
        with_input(r, "Fasteners", "8 × #10-24");
        with_input(r, "Temperature", std::move(temperature));
        r.strengths.push_back(StrengthSource{"Fsu", strength, "Alloy steel", "bar", "A", strength_t, "handbook"});
        r.unverified = std::move(unverified);
        return r;
    };
    Script s;
    s.rows = [&](const Call& c) {
        // This must be asked first: the design run has the rating run's temperatures and would
        // otherwise fall through to the last branch. The wanted id stands at positions 0 and 2
        // here but at 1 in the cold run, so the search by id has to pick the one with 3 MPa.
        if (c.design())
            return std::vector{row("fwd.screw.shear_u", 3e6, c, "x", {"design note"}, 400),
                               pressure_row("tube.burst", "Hoop burst", 9e9, c.du, c),
                               row("fwd.screw.shear_u", 1, c, "x", {}, 400)};
        // The cold run sets the positions that the others are matched against: the burst row is 0
        // and the screw row is 1.
        if (c.cold())
            return std::vector{pressure_row("tube.burst", "Hoop burst", 9e9, c.du, c),
                               row("fwd.screw.shear_u", 9e6, c, "20 °C", {"a", "b"}, cold_k)};
        // In the hot run the two rows are swapped, so neither position matches and both must be
        // found by id.
        if (c.temps.tube == 500)  // hot
            return std::vector{row("fwd.screw.shear_u", 7e6, c, "227 °C", {"b", "hot note"}, 500),
                               pressure_row("tube.burst", "Hoop burst", 9e9, c.du, c)};
        // In the rating run the order agrees with the cold run, so this row is found by its
        // position.
        CheckRow r = row("fwd.screw.shear_u", 8e6, c, "127 °C", {"a"}, 400);
        r.strengths.clear();  // no strength at that position: the cold one stands
        return std::vector{pressure_row("tube.burst", "Hoop burst", 9e9, c.du, c), r};
    };
    FailureInputs in = inputs_at(1e6);
    in.hot = PartTemps{500, 450, 460, std::nullopt, std::nullopt};
    in.governing_id = "fwd.screw.shear_u";
    const FailureTable t = table_of(s, in);

    const FailureMode* m = mode(t, "fwd.screw.shear");
    ASSERT_TRUE(m && m->break_stage);
    const FailureStage& st = *m->break_stage;
    // Each pressure comes from a different run: 9 MPa cold, 7 hot and 8 at the rating temperature.
    // Distinct values make a swapped run visible.
    EXPECT_EQ(st.cold, 9e6);
    EXPECT_EQ(st.hot, 7e6);
    EXPECT_EQ(st.at_rating_t, 8e6);
    EXPECT_EQ(st.factor, 1.5);
    EXPECT_DOUBLE_EQ(st.allowable, 2e6);  // the first design row with the id
    EXPECT_EQ(m->break_hot, 7e6);
    EXPECT_EQ(st.formula, "F = n · A · Fsu");
    EXPECT_EQ(st.basis, "basis of fwd.screw.shear_u");
    EXPECT_EQ(st.check_name, "Screw shear (ultimate)");
    ASSERT_EQ(st.inputs.size(), 2u);
    EXPECT_EQ(st.inputs[0], (CheckInput{"Fasteners", "8 × #10-24"}));
    // The three temperature texts become one input with a new label. The design run's "x" is left
    // out, since it repeats the rating run's temperatures.
    EXPECT_EQ(st.inputs[1], (CheckInput{"Temperatures", "cold: 20 °C; hot: 227 °C; rating: 127 °C"}));
    ASSERT_EQ(st.strengths.size(), 1u);
    // After the texts come three pairs of strength and temperature: cold, hot and rating. The
    // rating pair repeats the cold one because the rating row had its strengths removed.
    const StageStrength want{"Fsu", "Alloy steel", "bar", "A", "handbook", 9e6, cold_k, 7e6, 500.0, 9e6, cold_k};
    EXPECT_EQ(st.strengths[0], want);
    // Notes are gathered over the runs, cold first and design last, each text kept once at its
    // first place: "b" from the hot run and "a" from the rating run add nothing.
    EXPECT_EQ(st.unverified, (std::vector<std::string>{"a", "b", "hot note", "design note"}));
    EXPECT_EQ(m->unverified, st.unverified);
    // The governing id is this mode's break row, so the mode is marked and its notes are also
    // those of the rating.
    EXPECT_TRUE(m->sets_rating);
    EXPECT_EQ(t.rated_unverified, st.unverified);
    EXPECT_EQ(t.hot, in.hot);
    EXPECT_EQ(t.notes[2], "Cold is 20 °C (a proof test, or early in a firing). Hot: the wall at the end of the burn.");
    // The unverified note stands at index 5, directly after the five that are always there.
    EXPECT_EQ(t.notes[5], "A row marked unverified rests on a strength with no citable source, a temperature past its "
                          "derating table, or an assumed input: its reason is in the row.");
}

TEST(FailureModes, DesignRowWithoutCapacity) {
    // A design row of factor 0 and no capacity: the allowable is the rating
    // temperature's failure over 1e-9. No design row at all: factor 1.
    Script s;
    s.rows = [](const Call& c) {
        if (c.design()) {
            CheckRow r = pressure_row("tube.burst", "Hoop burst", 8e6, 0, c);
            // With the capacity gone, the allowable can't be read from the design row and has to
            // be worked out from the rating run and the factor.
            r.capacity.reset();
            return std::vector{r};
        }
        // Cold and rating strengths differ, so the results show which run was used: 6 MPa is the
        // rating run, 8 MPa would be the cold one.
        const double strength = c.cold() ? 8e6 : 6e6;
        return std::vector{pressure_row("tube.burst", "Hoop burst", strength, 1, c),
                           pressure_row("aft.bond_u", "Bond", 7e6, 1, c)};
    };
    const FailureTable t = table_of(s, inputs_at(1e6));
    const FailureStage& burst = *mode(t, "tube.hoop")->break_stage;
    EXPECT_EQ(burst.factor, 0);
    EXPECT_EQ(burst.at_rating_t, 6e6);
    // The divisor is held at 1e-9 or above, so a factor of 0 gives a huge finite allowable, 6e15
    // Pa, instead of a division by zero. The factor itself is still reported as 0.
    EXPECT_EQ(burst.allowable, 6e6 / 1e-9);
    const FailureStage& bond = *mode(t, "aft.bond")->break_stage;
    // The design run has no bond row at all. A factor of 1 then makes the allowable equal to the
    // failure at the rating temperature, 7 MPa.
    EXPECT_EQ(bond.factor, 1);
    EXPECT_EQ(bond.allowable, 7e6);
}

// Ties must not depend on the sorting method: the order of the check rows decides, and the first
// of equals is also the one named as the burst.
TEST(FailureModes, EqualPressuresKeepTheirOrder) {
    Script s;
    s.rows = [](const Call& c) {
        return std::vector{pressure_row("aft.bond_u", "Bond", 7e6, c.du, c),
                           pressure_row("fwd.bond_u", "Bond", 7e6, c.du, c),
                           pressure_row("tube.burst", "Hoop burst", 7e6, c.du, c)};
    };
    const FailureTable t = table_of(s, inputs_at(1e6));
    ASSERT_EQ(t.modes.size(), 3u);
    EXPECT_EQ(t.modes[0].key, "aft.bond");
    EXPECT_EQ(t.modes[2].key, "tube.hoop");
    EXPECT_EQ(t.burst_cold->key, "aft.bond");
}

// ---------------------------------------------------------------- extremes

TEST(FailureExtremes, ALeakOnlyBeforeTheBurst) {
    struct Case {
        double burst;
        bool leak_shown;
    };
    // The leak is at 5 MPa. It is reported when the burst is at 8, not when the burst is at 4, and
    // not when both are at 5: it has to come strictly first.
    for (const Case& c : {Case{8e6, true}, Case{4e6, false}, Case{5e6, false}}) {
        SCOPED_TRACE(c.burst);
        Script s;
        s.rows = [&](const Call& call) {
            // Halving both rows keeps their order, so the leak must be shown hot exactly when it
            // is shown cold.
            const double hot = call.cold() ? 1 : 0.5;  // everything halves when hot
            return std::vector{pressure_row("fwd.seal.extrusion", "Extrusion", 5e6 * hot, 1, call, "Forward closure"),
                               pressure_row("tube.burst", "Hoop burst", c.burst * hot, 1, call)};
        };
        FailureInputs in = inputs_at(1e6);
        in.hot = PartTemps{500, 450, 460, std::nullopt, std::nullopt};
        const FailureTable t = table_of(s, in);
        ASSERT_TRUE(t.burst_cold && t.burst_hot && t.yield_cold && t.yield_hot);
        EXPECT_EQ(t.burst_cold->pressure, c.burst);
        EXPECT_EQ(t.burst_hot->pressure, c.burst / 2);
        // No row here yields, so the tube's break stands in as the first yield. With the burst at
        // 8 MPa the leak is lower, and must still be passed over.
        EXPECT_EQ(t.yield_cold->key, "tube.hoop");  // a leak is never a yield
        EXPECT_EQ(t.leak_cold.has_value(), c.leak_shown);
        EXPECT_EQ(t.leak_hot.has_value(), c.leak_shown);
        if (c.leak_shown) {
            // Compares the whole entry: pressure, key, part, name and consequence. The name is the
            // fixed one for extrusion, not the row's "Extrusion".
            EXPECT_EQ(*t.leak_cold, (FailureExtreme{5e6, "fwd.seal.extrusion", "Forward closure", "O-ring extrusion limit",
                                                    mode(t, "fwd.seal.extrusion")->consequence}));
            EXPECT_EQ(t.leak_hot->pressure, 2.5e6);
        }
        // The extrusion note depends on the mode being in the table, not on the leak being shown,
        // so it is the last note in all three cases.
        EXPECT_EQ(t.notes.back().substr(0, 25), "O-ring extrusion is Parke");
    }
}

TEST(FailureExtremes, WithoutAHeatAnalysisNothingIsHot) {
    Script s;
    s.rows = [](const Call& c) {
        CheckRow r = pressure_row("tube.burst", "Hoop burst", 8e6, c.du, c);
        // The strength carries the tube temperature of its run, so the merged entry shows which
        // run each temperature came from.
        r.strengths.push_back(StrengthSource{"Ftu", 1e8, "m", "f", "b", c.temps.tube, "s"});
        with_input(r, "Temperature", "20 °C");
        return std::vector{r, pressure_row("tube.yield", "Hoop yield", 6e6, c.dy, c),
                           pressure_row("aft.seal.extrusion", "Extrusion", 5e6, 1, c)};
    };
    const FailureTable t = table_of(s, inputs_at(1e6));
    EXPECT_EQ(t.hot, std::nullopt);
    // The rows include a yield, a break and a leak, so each of the three hot extremes would have
    // something to report if a hot run were made up.
    EXPECT_FALSE(t.burst_hot || t.yield_hot || t.leak_hot);
    for (const auto& m : t.modes) {
        EXPECT_FALSE(m.yield_hot || m.break_hot);
        // Goes through both optional stages of a mode by address, since either can be empty.
        for (const auto* st : {&m.yield_stage, &m.break_stage})
            if (*st) {
                EXPECT_FALSE((*st)->hot);
                for (const auto& g : (*st)->strengths) EXPECT_FALSE(g.hot || g.hot_t);
            }
    }
    const FailureStage& burst = *mode(t, "tube.hoop")->break_stage;
    // With no hot run the middle part is left out of the text, and equal temperatures are still
    // listed run by run.
    EXPECT_EQ(burst.inputs[0].value, "cold: 20 °C; rating: 20 °C");
    EXPECT_EQ(burst.strengths[0].rate_t, 400);
    EXPECT_EQ(t.notes[2], "Cold is 20 °C (a proof test, or early in a firing). Hot: no heat analysis ran, so there is "
                          "no hot prediction.");

    const std::string json = failure_table_compact(t);
    // Missing values are written as `null` and the key stays, so a reader of the JSON can count on
    // the same keys with and without a hot run.
    EXPECT_NE(json.find(R"("rated":1000000.0,"hot":null,"hot_basis":)"), std::string::npos);
    EXPECT_NE(json.find(R"("burst_hot":null,"yield_cold":)"), std::string::npos);
    EXPECT_NE(json.find(R"("cold":100000000.0,"cold_t":293.15,"hot":null,"hot_t":null,"rate":100000000.0,"rate_t":400.0})"),
              std::string::npos)
        << json;
}

// ---------------------------------------------------------------- the rating explained

// A check set in round psi: the screws break at 10000 psi cold and 9000 psi
// at the rating temperature, the tube at 8000 psi cold; the screws yield at
// 7000 psi cold and 6300 psi at the rating temperature.
std::vector<CheckRow> round_psi_rows(const Call& c, bool tube_burst) {
    // At the rating temperature everything keeps 0.9 of its cold strength, which gives the 1.111
    // quoted in the sentences (1 / 0.9).
    const double warm = c.cold() ? 1 : 0.9;
    std::vector<CheckRow> rows;
    // Without this row the screws' own break at 10,000 psi is the lowest one, which leads to the
    // sentence about "the same check".
    if (tube_burst) rows.push_back(pressure_row("tube.burst", "Hoop burst", 8000 * psi * warm, c.du, c));
    rows.push_back(
        pressure_row("fwd.screw.shear_u", "Screw shear (ultimate)", 10000 * psi * warm, c.du, c, "Forward closure"));
    rows.push_back(
        pressure_row("fwd.screw.shear_y", "Screw shear (yield)", 7000 * psi * warm, c.dy, c, "Forward closure"));
    return rows;
}

TEST(FailureGoverns, TheSentencesRetraceTheRating) {
    struct Case {
        std::string governing_id;
        bool tube_burst;
        std::string why;
    };
    // First case traced: 10,000 × 0.9 = 9000, ÷ 1.5 = 6000 psi. The tube's 8000 is 0.800 of the
    // screws' 10,000, and 0.800 × 1.111 × 1.50 = 1.33, which is 8000 ÷ 6000. Pressures of 10,000
    // psi and more have a thousands comma, smaller ones have none.
    const std::vector<Case> cases{
        {"fwd.screw.shear_u", true,
         "Rated 6000 psi is set by Forward closure: Screw shear (break). It breaks at 10,000 psi cold; at 127 °C (the "
         "rating's temperature) at 9000 psi; ÷ 1.50 (the ultimate factor) = 6000 psi. The lowest failure, 8000 psi "
         "(Tube: Tube wall, hoop, break, cold, no factor), is a different check: 8000 ÷ 6000 = 1.33 = 0.800 (that "
         "check's break over this one's break, both cold) × 1.111 (20 °C over 127 °C) × 1.50 (the ultimate factor)."},
        {"fwd.screw.shear_u", false,
         "Rated 6000 psi is set by Forward closure: Screw shear (break). It breaks at 10,000 psi cold; at 127 °C (the "
         "rating's temperature) at 9000 psi; ÷ 1.50 (the ultimate factor) = 6000 psi. The lowest failure, 10,000 psi, "
         "is the same check, cold and with no factor: 10,000 psi ÷ 6000 psi = 1.67 (temperature 1.11 × factor 1.50)."},
        // The yield stage of the same mode: the other sentence.
        {"fwd.screw.shear_y", false,
         "Rated 6000 psi is set by Forward closure: Screw shear (yield). It yields at 7000 psi cold; at 127 °C (the "
         "rating's temperature) at 6300 psi; ÷ 1.25 (the yield factor) = 5040 psi. The lowest failure, 10,000 psi "
         "(Forward closure: Screw shear, break, cold, no factor), is a different check: 10,000 ÷ 6000 = 1.67 = 1.429 "
         "(that check's break over this one's yield, both cold) × 1.111 (20 °C over 127 °C) × 1.25 (the yield "
         "factor)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.governing_id);
        Script s;
        s.rows = [&](const Call& call) { return round_psi_rows(call, c.tube_burst); };
        FailureInputs in = inputs_at(1e6);
        in.governing_id = c.governing_id;
        // The rated pressure is taken from the inputs and is not worked out by the table. So the
        // yield case still opens with 6000 psi, while its own stage gives 6300 ÷ 1.25 = 5040.
        in.rated = 6000 * psi;
        const FailureTable t = table_of(s, in);
        ASSERT_TRUE(t.governs);
        const GoverningFailure& g = *t.governs;
        EXPECT_EQ(g.why, c.why);
        EXPECT_EQ(g.key, "fwd.screw.shear");
        EXPECT_EQ(g.check_id, c.governing_id);
        EXPECT_EQ(g.part, "Forward closure");
        EXPECT_EQ(g.name, "Screw shear");
        // The screws sit in the forward closure at 350 K, but the tube around them is at 400 K,
        // and the hotter of the two is named.
        EXPECT_EQ(g.rating_t, 400);
        EXPECT_EQ(t.rated_unverified, std::vector<std::string>{});
    }
}

TEST(FailureGoverns, RatingTemperatureOfThePart) {
    struct Case {
        std::string id;
        std::optional<double> tube_fwd;
        double rating_t;
    };
    // A closure's row is rated at the hotter of closure and tube. For the forward one the tube's
    // own forward temperature, if given, replaces the general one: 380 beats 350, but 340 does
    // not, so 350 stays. Tube rows keep 400 whatever the forward value is. The short id "fw" must
    // not be taken for a forward row and gets the tube's temperature.
    for (const Case& c : {Case{"fwd.screw.shear_u", std::nullopt, 400}, Case{"fwd.screw.shear_u", 380.0, 380},
                         Case{"fwd.screw.shear_u", 340.0, 350}, Case{"aft.screw.shear_u", std::nullopt, 400},
                         Case{"tube.burst", 380.0, 400}, Case{"fw", std::nullopt, 400}}) {
        SCOPED_TRACE(c.id);
        Script s;
        s.rows = [&](const Call& call) { return std::vector{pressure_row(c.id, "Row", 8e6, call.du, call)}; };
        FailureInputs in = inputs_at(1e6);
        in.rate_t = PartTemps{400, 350, 360, c.tube_fwd, std::nullopt};
        in.governing_id = c.id;
        const FailureTable t = table_of(s, in);
        ASSERT_TRUE(t.governs);
        EXPECT_EQ(t.governs->rating_t, c.rating_t);
    }
    // A tube temperature that is no number leaves the closure's.
    Script s;
    s.rows = [](const Call& call) { return std::vector{pressure_row("aft.bond_u", "Bond", 8e6, call.du, call)}; };
    FailureInputs in = inputs_at(1e6);
    // A comparison with a value that is not a number must not carry it into the result: the aft
    // closure's 360 K remains.
    in.rate_t.tube = std::nan("");
    in.governing_id = "aft.bond_u";
    EXPECT_EQ(table_of(s, in).governs->rating_t, 360);
}

TEST(FailureGoverns, StageWordsVerbsAndFactorWords) {
    struct Case {
        std::string id;
        double factor;
        bool leak;
        std::string_view stage, verb, words;
    };
    // The factor's wording follows its value as well as the stage. A yield stage is compared with
    // the yield factor first and then with the ultimate one; a break stage only with the ultimate
    // one, so 1.25 on a burst is "its factor". The 5e-10 case shows that the comparison allows for
    // rounding. A leak counts as a "break" stage but has its own verb.
    for (const Case& c : {
             Case{"tube.yield", 1.25, false, "yield", "yields", "the yield factor"},
             Case{"tube.yield", 1.25 + 5e-10, false, "yield", "yields", "the yield factor"},
             Case{"tube.yield", 1.5, false, "yield", "yields", "the ultimate factor"},
             Case{"tube.burst", 1.5, false, "break", "breaks", "the ultimate factor"},
             Case{"tube.burst", 1.25, false, "break", "breaks", "its factor"},
             Case{"tube.burst", 2, false, "break", "breaks", "its factor"},
             Case{"aft.seal.extrusion", 1, true, "break", "reaches its limit", "its factor"},
         }) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.factor);
        Script s;
        s.rows = [&](const Call& call) {
            // The factor under test is given only in the design run; the other runs must stay at 1
            // to keep the failure at 8 MPa.
            return std::vector{pressure_row(c.id, "Row", 8e6, call.design() ? c.factor : 1, call)};
        };
        FailureInputs in = inputs_at(1e6);
        in.governing_id = c.id;
        const FailureTable t = table_of(s, in);
        ASSERT_TRUE(t.governs);
        EXPECT_EQ(t.governs->stage, c.stage);
        EXPECT_EQ(t.governs->factor, c.factor);
        const std::string& why = t.governs->why;
        // Only the fragments with the chosen words are searched for; the full sentences are
        // compared in `TheSentencesRetraceTheRating`.
        EXPECT_NE(why.find(fmt::format("({}). It {} at", c.stage, c.verb)), std::string::npos) << why;
        EXPECT_NE(why.find(fmt::format(" ({}) = ", c.words)), std::string::npos) << why;
        EXPECT_EQ(mode(t, t.governs->key)->leak, c.leak);
    }
}

TEST(FailureGoverns, AbsentWhenNoModeCarriesTheGoverningRow) {
    struct Case {
        std::string governing_id;
    };
    // A row without capacity, a row of no run, and a mode whose stage was
    // replaced by a later row of the same key.
    for (const Case& c : {Case{"tube.seal.squeeze"}, Case{"nothing"}, Case{"fwd.bond"}}) {
        SCOPED_TRACE(c.governing_id);
        Script s;
        s.rows = [](const Call& call) {
            CheckRow first = pressure_row("fwd.bond", "Bond", 8e6, call.du, call);
            first.unverified = {"assumed"};
            // Both bond ids lead to the key `fwd.bond` and to the same break stage, so the second
            // row replaces the first. The squeeze row has no capacity and makes no mode, which
            // leaves exactly one.
            return std::vector{first, pressure_row("fwd.bond_u", "Bond", 9e6, call.du, call),
                               at_most_row("tube.seal.squeeze", "Tube", "Squeeze", Quantity::percent, 1, 2, "b", "h")};
        };
        FailureInputs in = inputs_at(1e6);
        in.governing_id = c.governing_id;
        const FailureTable t = table_of(s, in);
        EXPECT_FALSE(t.governs);
        EXPECT_TRUE(t.rated_unverified.empty());
        ASSERT_EQ(t.modes.size(), 1u);
        // The mode is marked as soon as one of its rows has the governing id, even if that row is
        // replaced later. `governs` needs a stage that still carries the id, so the two can
        // differ.
        EXPECT_EQ(t.modes[0].sets_rating, c.governing_id == "fwd.bond");
        EXPECT_EQ(t.modes[0].break_id, "fwd.bond_u");
        // The notes of the replaced stage stay with the mode.
        EXPECT_EQ(t.modes[0].unverified, std::vector<std::string>{"assumed"});
        // These notes come from the stage that is left, and `fwd.bond_u` has none, although the
        // mode still lists "assumed".
        EXPECT_EQ(t.burst_unverified, std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------- ramp and notes

TEST(FailureRamp, SharesUsedOfEachBreak) {
    Script s;
    s.rows = [](const Call& c) {
        CheckRow at_least = at_least_row("aft.nozzle.wall", "Nozzle", "Wall", Quantity::length, 0.002, 0.001, "b", "h");
        // The capacity is set by hand to give the row a break pressure. A row that asks for at
        // least some value has no share that grows towards 1, so its ramp values are expected to
        // be no number.
        at_least.capacity = 3e6;
        CheckRow dropped = pressure_row("fwd.plate_u", "Plate", 9e6, 1, c);
        std::vector<CheckRow> rows{pressure_row("tube.burst", "Hoop burst", 8e6, c.du, c), at_least,
                                   pressure_row("tube.yield", "Hoop yield", 6e6, c.dy, c)};
        // The fixed runs are at 2 MPa and do contain the plate, so it gets a mode. When it is
        // missing, the bond row moves up one position and must be found by its id.
        if (c.p > 1e6) rows.push_back(dropped);  // missing from the low ramp runs
        CheckRow zero = pressure_row("aft.bond_u", "Bond", 0, 1, c);
        // Sets the capacity apart from the strength: the row has a break at 10 MPa to be listed
        // at, while its share is divided by an allowable of 0.
        zero.capacity = 1e7;  // kept in the table, but its allowable is 0
        rows.push_back(zero);
        return rows;
    };
    const FailureTable t = table_of(s, inputs_at(2e6));
    // One ramp row for each mode with a break, in the order of the modes: 3, 8, 9 and 10 MPa. The
    // hoop yield has no row of its own.
    ASSERT_EQ(t.ramp.size(), 4u);
    EXPECT_EQ(t.ramp[0].key, "aft.nozzle.wall");
    EXPECT_EQ(t.ramp[1].key, "tube.hoop");
    EXPECT_EQ(t.ramp[1].name, "Tube wall, hoop");
    EXPECT_FALSE(t.ramp[1].leak);
    for (const auto& r : t.ramp) ASSERT_EQ(r.used.size(), 41u);
    for (std::size_t i = 0; i < 41; ++i) {
        EXPECT_TRUE(std::isnan(t.ramp[0].used[i]));
        // The share is measured against the break at 8 MPa, not the yield at 6. The first step
        // counts as 1 Pa, the pressure at which it was run.
        EXPECT_DOUBLE_EQ(t.ramp[1].used[i], std::fmax(t.ramp_p[i], 1.0) / 8e6);
        // The lowest break, 3 MPa, puts the top of the ramp at 3.45 MPa, in steps of 86,250 Pa.
        // Steps 0 to 11 are therefore below 1 MPa and have no plate row, and a gap must not read
        // as a share of 0.
        EXPECT_EQ(std::isnan(t.ramp[2].used[i]), !(t.ramp_p[i] > 1e6)) << i;
        // Something divided by 0 is infinite. This holds at step 0 as well only because that run
        // is at 1 Pa; 0 / 0 would be no number.
        EXPECT_EQ(t.ramp[3].used[i], std::numeric_limits<double>::infinity());
    }
    const std::string json = failure_table_compact(t);
    // JSON has no way to write a value that is not a number, so the gaps appear as `null` and keep
    // their places in the list.
    EXPECT_NE(json.find(R"({"key":"aft.nozzle.wall","name":"Wall","leak":false,"used":[null,null,)"), std::string::npos);
}

TEST(FailureNotes, InOrder) {
    Script s;
    s.rows = [](const Call& c) { return std::vector{pressure_row("tube.burst", "Hoop burst", 8e6, c.du, c)}; };
    FailureInputs in = inputs_at(1e6);
    // These differ from the 1.5 and 1.25 in the scripted design, so the text shows that the note
    // quotes the factors of the inputs.
    in.df_u = 1.4;
    in.df_y = 1.15;
    const FailureTable t = table_of(s, in);
    const std::vector<std::string> want{
        "No design factor: each pressure is where that part would yield, break or leak, on the handbook's minimum "
        "strengths. A typical part is somewhat stronger, so a real case usually fails a little above these.",
        "Every verdict here is against one MEOP: typed in, 1000 psi.",
        "Cold is 20 °C (a proof test, or early in a firing). Hot: no heat analysis ran, so there is no hot "
        "prediction.",
        "The allowable on each row is its failure at the rating's temperature (127 °C) divided by its design factor "
        "(1.40 on ultimate, 1.15 on yield). The rating is the least allowable, which is why it sits below every "
        "failure.",
        "The holes, grooves and walls are rated by net-section and bearing hand calculations; the stress map shows "
        "where yielding starts, which comes well before a break at a notch.",
    };
    // The whole list is compared, which also proves that no optional note appears for a plain
    // burst row.
    EXPECT_EQ(t.notes, want);

    // The snap ring's rated thrust, a leak and an unverified row add theirs.
    Script more;
    more.rows = [](const Call& c) {
        // This one row triggers two notes: the ring's shear is an allowable only, and its text
        // makes it unverified.
        CheckRow ring = pressure_row("fwd.ring.shear", "Ring shear", 8e6, 1, c);
        ring.unverified = {"assumed"};
        return std::vector{ring, pressure_row("aft.seal.extrusion", "Extrusion", 9e6, 1, c)};
    };
    const FailureTable u = table_of(more, in);
    // Five standing notes, then unverified, snap ring and extrusion, in that order at indices 5, 6
    // and 7.
    ASSERT_EQ(u.notes.size(), 8u);
    EXPECT_EQ(u.notes[6], "A snap ring's \"break\" is the maker's rated thrust, which includes the maker's own safety "
                          "factor: an allowable, not a failure estimate.");
    EXPECT_EQ(u.notes[7], "O-ring extrusion is Parker's limit for the gap at each pressure (O-Ring Handbook Fig. 3-2, "
                          "set for 100,000 pressure cycles at 160 °F with no back-up ring). A single firing usually "
                          "survives somewhat past it, so it is a warning, not a predicted leak: close the fit or add a "
                          "back-up ring to raise it.");
    // The ring breaks at 8 MPa and is the only burst, so its notes are those of the burst.
    EXPECT_EQ(u.burst_unverified, std::vector<std::string>{"assumed"});
}

TEST(FailureJson, KeysInOrder) {
    Script s;
    s.rows = [](const Call& c) { return std::vector{pressure_row("tube.burst", "Hoop burst", 8e6, c.du, c)}; };
    FailureInputs in = inputs_at(1e6);
    in.governing_id = "tube.burst";
    const std::string json = failure_table_compact(table_of(s, in));
    // Search position, moved past each match. A key found too early in the text is not accepted,
    // so the list below tests the order and not just the presence, and repeated names such as
    // "hot" are matched at their own place.
    std::size_t at = 0;
    // Fragments that hold several keys also demand that nothing stands between them. Between
    // separate fragments other text may follow.
    for (std::string_view key :
         {"{\"meop\":", "\"meop_source\":", "\"proof\":", "\"rated\":", "\"hot\":", "\"hot_basis\":", "\"rate_t\":",
          "\"df_u\":", "\"df_y\":", "\"modes\":[{\"key\":\"tube.hoop\",\"part\":\"Tube\",\"name\":", "\"leak\":false",
          "\"yield_cold\":null,\"yield_hot\":null,\"break_cold\":8000000.0,\"break_hot\":null,\"yield_id\":null,"
          "\"break_id\":\"tube.burst\",\"consequence\":",
          "\"help\":", "\"yield_stage\":null,\"break_stage\":{\"check_id\":\"tube.burst\",\"check_name\":",
          "\"cold\":8000000.0,\"hot\":null,\"at_rating_t\":8000000.0,\"factor\":1.5,\"allowable\":",
          "\"formula\":\"\",\"inputs\":[],\"strengths\":[],\"basis\":", "\"unverified\":[]},\"allowable\":",
          "\"sets_rating\":true,\"unverified\":[],\"allowable_only\":false}]", "\"burst_cold\":{\"pressure\":8000000.0,",
          "\"burst_hot\":null", "\"yield_cold\":{", "\"yield_hot\":null", "\"leak_cold\":null", "\"leak_hot\":null",
          "\"governs\":{\"key\":\"tube.hoop\",\"check_id\":\"tube.burst\",", "\"rated_unverified\":[]",
          "\"burst_unverified\":[]", "\"ramp_p\":[0.0,", "\"ramp\":[{", "\"notes\":[\"No design factor"}) {
        // An `ASSERT_`, because `at` would be computed from `npos` after a miss and the later
        // searches would mean nothing.
        const auto found = json.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << json;
        at = found + key.size();
    }
}

// ---------------------------------------------------------------- with the real checks

// A 98 mm preset design laid out as for its checks, with heat-analysis
// temperatures and a wall limit of 93 °C.
struct RealCase {
    CaseDesign design;
    ClosureLayout forward;
    ClosureLayout aft;
    FailureInputs inputs;
};

// Takes MEOP, proof pressure and factors from the preset, so the inputs agree with the design they
// describe. `governing_id` and `rated` are not set here; `TheLeastAllowableIsARealLimit` fills
// them in from a first table.
RealCase real_case() {
    RealCase c;
    auto d = preset_design(SizePreset{"98mm", "98 mm", 0.098}, Hardware::imperial);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
    c.design = *d;
    c.forward = *layout_closure(c.design, 0, 0.006);
    c.aft = *layout_closure(c.design, 1, 0.006);
    FailureInputs& in = c.inputs;
    // 93 °C for all parts, so the rating temperature is 366.15 K whichever part governs. The hot
    // temperatures differ from part to part.
    in.rate_t = PartTemps{366.15, 366.15, 366.15, std::nullopt, std::nullopt};
    in.hot = PartTemps{380, 330, 360, 340.0, 370.0};
    in.meop = c.design.loads.meop;
    in.meop_source = "typed in";
    in.hot_basis = "the hottest wall during the burn.";
    in.proof = in.meop * c.design.factors.proof_factor;
    in.df_u = c.design.factors.df_ultimate;
    in.df_y = c.design.factors.df_yield;
    return c;
}

// First row with the id, or null. The pointer leads into `rows`, which must stay alive and
// unchanged while it is used.
const CheckRow* row_of(const std::vector<CheckRow>& rows, std::string_view id) {
    for (const auto& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

TEST(FailureChecks, RampIsLinearInEveryBreakProportionalToThePressure) {
    const RealCase c = real_case();
    auto t = failure_table(c.design, c.forward, c.aft, c.inputs);
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(c.design, real_case().design);  // the caller's design is unchanged

    // A break check is proportional when its cold failure pressure is the
    // same at two check pressures; its share used then grows as p / failure.
    const PartTemps cold{cold_k, cold_k, cold_k, std::nullopt, std::nullopt};
    // Both direct runs use factors of 1 and the cold temperatures, like the ramp. The pressures
    // are 30 times apart, which is the 30 in the comparison of shares below.
    auto low = check_tube(c.design, c.forward, c.aft, 1e6, cold, 1, 1);
    auto high = check_tube(c.design, c.forward, c.aft, 3e7, cold, 1, 1);
    ASSERT_TRUE(low && high);
    // `k` walks through the ramp rows beside the modes, and `proportional` counts the modes that
    // were really compared.
    std::size_t proportional = 0, k = 0;
    for (const FailureMode& m : t->modes) {
        if (!m.break_id) continue;
        SCOPED_TRACE(m.key);
        // Ramp rows exist only for modes with a break, in the same order. The index moves on
        // before any `continue` below, or a skipped mode would put all later ones out of step.
        const RampRow& ramp = t->ramp[k++];
        ASSERT_EQ(ramp.key, m.key);
        const CheckRow* a = row_of(*low, *m.break_id);
        const CheckRow* b = row_of(*high, *m.break_id);
        ASSERT_TRUE(a && b && a->capacity && b->capacity);
        // A capacity that changes with the check pressure means that the row is not proportional,
        // and the straight-line formula doesn't apply to it.
        if (std::fabs(*a->capacity - *b->capacity) > 1e-12 * *a->capacity) continue;
        // The share used must grow with the pressure too: an O-ring's gap row
        // keeps one capacity (the pressure the ring holds to) at every run.
        if (std::fabs(b->applied / b->allowable - 30 * a->applied / a->allowable) > 1e-9 * b->applied / b->allowable)
            continue;
        ++proportional;
        // Step 0 is run at 1 Pa, hence the `fmax` with 1. The tolerance is absolute for shares up
        // to 1 and relative above that.
        for (std::size_t i = 0; i < 41; ++i)
            EXPECT_NEAR(ramp.used[i], std::fmax(t->ramp_p[i], 1.0) / *m.break_cold, 1e-12 * std::fmax(ramp.used[i], 1.0))
                << i;
    }
    // No ramp row may be left over without a mode.
    EXPECT_EQ(k, t->ramp.size());
    // Without this the test would pass even if every mode had been skipped as not proportional.
    EXPECT_GE(proportional, 2u);
    EXPECT_TRUE(mode(*t, "tube.hoop"));
}

TEST(FailureChecks, TheLeastAllowableIsARealLimit) {
    RealCase c = real_case();
    auto t = failure_table(c.design, c.forward, c.aft, c.inputs);
    ASSERT_TRUE(t.has_value()) << t.error();
    // Points into the table `t`, which is kept to the end of the test; the second table goes into
    // its own variable so that this stays valid.
    const FailureStage* least = nullptr;
    for (const auto& m : t->modes)
        for (const auto* st : {&m.yield_stage, &m.break_stage})
            if (*st && (!least || (*st)->allowable < least->allowable)) least = &**st;
    ASSERT_TRUE(least);
    SCOPED_TRACE(least->check_id);

    // The checks with the design factors at the rating temperatures pass the
    // row just below its allowable and fail it just above.
    for (const auto& [scale, pass] : {std::pair{1 - 1e-6, true}, std::pair{1 + 1e-6, false}}) {
        // Goes round the table and asks the checks directly, with the same temperatures and
        // factors as the table's design run.
        auto rows = check_tube(c.design, c.forward, c.aft, least->allowable * scale, c.inputs.rate_t, c.inputs.df_u,
                               c.inputs.df_y);
        ASSERT_TRUE(rows.has_value());
        const CheckRow* row = row_of(*rows, least->check_id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->pass, pass) << scale;
    }

    // With that row as the governing one, the table names it and retraces it.
    c.inputs.governing_id = least->check_id;
    c.inputs.rated = least->allowable;
    auto g = failure_table(c.design, c.forward, c.aft, c.inputs);
    ASSERT_TRUE(g.has_value() && g->governs);
    const GoverningFailure& gov = *g->governs;
    EXPECT_EQ(gov.check_id, least->check_id);
    EXPECT_EQ(gov.rated, least->allowable);
    EXPECT_EQ(gov.rating_t, 366.15);
    const FailureMode* m = mode(*g, gov.key);
    ASSERT_TRUE(m && m->sets_rating);

    // The sentences' quotients from the stage's own numbers.
    const auto p = [](double pa) { return fmt::format("{:.0f} psi", pa / psi); };
    const bool yield = gov.stage == "yield";
    // Same order of choice as in the table: the yield factor only for a yield stage, then the
    // ultimate factor, and "its factor" when neither fits.
    const std::string words = yield && std::fabs(gov.factor - c.inputs.df_y) < 1e-9 ? "the yield factor"
                              : std::fabs(gov.factor - c.inputs.df_u) < 1e-9         ? "the ultimate factor"
                                                                                     : "its factor";
    // The expected text is rebuilt from the reported numbers because the governing check of a real
    // design is not known beforehand.
    std::string why = fmt::format("Rated {} is set by {}: {} ({}). It {} at {} cold; at {:.0f} °C (the rating's "
                                  "temperature) at {}; ÷ {:.2f} ({}) = {}.",
                                  p(c.inputs.rated), m->part, m->name, gov.stage,
                                  yield ? "yields" : m->leak ? "reaches its limit" : "breaks", p(gov.cold),
                                  gov.rating_t - 273.15, p(gov.at_rating_t), gov.factor, words, p(gov.rated));
    ASSERT_TRUE(g->burst_cold);
    const double burst = g->burst_cold->pressure;
    // "The same check" needs the same mode and its break stage. A governing yield is a different
    // check even if its own mode also has the lowest break, so it takes the longer sentence.
    if (g->burst_cold->key == gov.key && !yield)
        why += fmt::format(" The lowest failure, {}, is the same check, cold and with no factor: {} ÷ {} = {:.2f} "
                           "(temperature {:.2f} × factor {:.2f}).",
                           p(burst), p(burst), p(gov.rated), burst / gov.rated, gov.cold / gov.at_rating_t,
                           gov.factor);
    else
        why += fmt::format(" The lowest failure, {} ({}: {}, break, cold, no factor), is a different check: {:.0f} ÷ "
                           "{:.0f} = {:.2f} = {:.3f} (that check's break over this one's {}, both cold) × {:.3f} "
                           "(20 °C over {:.0f} °C) × {:.2f} ({}).",
                           p(burst), g->burst_cold->part, g->burst_cold->name, burst / psi, gov.rated / psi,
                           burst / gov.rated, burst / gov.cold, gov.stage, gov.cold / gov.at_rating_t,
                           gov.rating_t - 273.15, gov.factor, words);
    EXPECT_EQ(gov.why, why);
    // The rating follows from the failure: at the rating temperature over the factor.
    EXPECT_NEAR(gov.rated, gov.at_rating_t / gov.factor, 1e-9 * gov.rated);
}

}  // namespace
}  // namespace vessora
