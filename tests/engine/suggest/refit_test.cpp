// A snap ring or a threaded retainer in place of the screws, and the refit
// that rates, lengthens and files every candidate.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/length_texts.hpp"
#include "engine/suggest.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace vessora {
namespace {

// A design whose bore is `off` from a catalog ring's bore.
CaseDesign bore_near(double ring_bore, double off) {
    // The outside diameter is worked backwards from the bore wanted: the bore is od - 2·wall, so
    // adding twice the 3 mm wall leaves ring_bore + off. Both ends get screws, which gives the
    // options something to replace.
    CaseDesign d;
    d.tube.wall = 0.003;
    d.tube.od = ring_bore + off + 2 * d.tube.wall;
    d.forward.retention = Screws{};
    d.aft.retention = Screws{};
    return d;
}

// The bore of the catalog ring nearest `near`, and how far its neighbours are.
std::pair<double, double> ring_near(double near) {
    // Starting from 0 makes the first ring nearer than 0 the one to beat. The gap can only be
    // measured in a second pass, once the nearest bore is settled, and rings with that same bore
    // are skipped so that they do not make the gap zero.
    double best = 0;
    for (const RetainingRing& r : catalog_table().rings) {
        if (std::abs(r.bore - near) < std::abs(best - near)) best = r.bore;
    }
    double gap = 1;
    for (const RetainingRing& r : catalog_table().rings) {
        if (r.bore != best) gap = std::fmin(gap, std::abs(r.bore - best));
    }
    return {best, gap};
}

TEST(SnapRingOption, RingWithinTheBoreTolerance) {
    // Rings near 27 mm and 100 mm, their neighbours well clear.
    const auto [small, small_gap] = ring_near(0.027);
    const auto [large, large_gap] = ring_near(0.100);
    // The gaps keep a neighbour from answering in place of the ring under test. A bore 0.3 mm off
    // one ring is then more than 0.3 mm from the next as well, outside the 0.254 mm allowed, so
    // finding none is a real refusal. The larger ring needs 1.1 mm for its miss of 0.55 mm.
    ASSERT_GT(small_gap, 0.0006);
    ASSERT_GT(large_gap, 0.0011);
    // Half a percent of 98 mm is 0.49 mm, the largest offset that the table below expects to be
    // accepted.
    ASSERT_GT(large, 0.098);
    const std::vector<CaseEnd> aft{CaseEnd::aft};
    struct Case {
        double ring, off;
        bool found;
    };
    const std::vector<Case> cases{
        {small, 0.000254 - 1e-12, true},  // 0.254 mm under 50.8 mm
        {small, -0.000254 + 1e-12, true},
        {small, 0.0003, false},
        {large, 0.00045, true},  // half a percent at 100 mm
        {large, -0.00049, true},
        {large, -0.00055, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        EXPECT_EQ(snap_ring_option(bore_near(c.ring, c.off), aft).has_value(), c.found);
    }
    // With no end to change there is no option, even though the bore fits the ring exactly.
    EXPECT_FALSE(snap_ring_option(bore_near(small, 0), {}));
    CaseDesign wound = bore_near(small, 0);
    // The bore still matches, so the winding alone is the reason for the refusal, and it rules out
    // the threaded retainer too.
    wound.tube.winding = Winding{};
    EXPECT_FALSE(snap_ring_option(wound, aft));
    EXPECT_FALSE(thread_retainer_option(wound, aft));
}

TEST(RetentionOptions, TitlesLinesStepsAndTheRetention) {
    CaseDesign d = suggest_fixture::preset("54mm");
    // The fixed forward length shows which closures an option touches: it has to survive a change
    // at the aft end and be cleared when the forward end takes part.
    d.forward.length = 0.04;
    const std::vector<CaseEnd> aft{CaseEnd::aft};
    const std::vector<CaseEnd> both{CaseEnd::forward, CaseEnd::aft};

    const auto ring = snap_ring_option(d, aft);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->title, "Snap ring");
    EXPECT_EQ(ring->changes, (std::vector<std::string>{"Aft closure: an internal snap ring in place of the radial screws"}));
    EXPECT_EQ(ring->steps, (std::vector<MakingStep>{{StepKind::ring_groove, aft, {}}}));
    EXPECT_EQ(ring->change_count, 1u);
    // The ring is left to be sized automatically: the first field is on and no dimension is filled
    // in yet.
    EXPECT_EQ(ring->design.aft.retention, Retention(SnapRing{true, {}, 0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(ring->design.forward, d.forward);

    const auto rings = snap_ring_option(d, both);
    ASSERT_TRUE(rings);
    EXPECT_EQ(rings->title, "Snap rings");
    EXPECT_EQ(rings->changes[0], "Both closures: an internal snap ring in place of the radial screws");
    EXPECT_FALSE(rings->design.forward.length);

    const auto thread = thread_retainer_option(d, both);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->title, "Threaded retainers");
    EXPECT_EQ(thread->changes,
              (std::vector<std::string>{"Both closures: a separate knurled retainer threaded into the tube (AeroTech "
                                        "RMS style) in place of the radial screws"}));
    EXPECT_EQ(thread->steps, (std::vector<MakingStep>{{StepKind::retainer_thread, both, {}}}));
    EXPECT_EQ(thread->design.forward.retention,
              Retention(Thread{true, 0, 0, true, std::nullopt, std::nullopt, false}));
    // The title follows the number of ends, as with the rings: one end gives the singular.
    EXPECT_EQ(thread_retainer_option(d, std::vector<CaseEnd>{CaseEnd::forward})->title, "Threaded retainer");
}

// The two lists the refit files into: candidates that hold the pressure asked for, and those that
// were rated but fall short.
struct Filed {
    std::vector<RatedCandidate> meets, others;
};

// Runs one design through the refit at its own pressure. The space is the propellant length to be
// kept, so 0 asks for no lengthening and leaves the filing and the nozzle to be looked at on their
// own.
Filed file(const CaseDesign& d, double space) {
    Filed f;
    FixCandidate c;
    c.design = d;
    c.title = "Change";
    refit_aft_end(space, d.loads.meop, c, f.meets, f.others);
    return f;
}

// The missing length is rounded up to whole steps, 0.5 mm for metric hardware and 1.5875 mm, a
// sixteenth of an inch, for imperial. Missing 2 mm takes four metric steps, exactly 2 mm, or two
// imperial ones, 3.175 mm. Even 0.1 mm costs a full step, but 0.9 µm counts as nothing.
TEST(RefitAftEnd, TheTubeGrowsByWholeStepsToKeepThePropellantSpace) {
    struct Case {
        Hardware hardware;
        double shortfall;
        double longer;
        const char* line;  // null: no line
    };
    const std::vector<Case> cases{
        {Hardware::metric, 0.002, 0.002,
         "The tube is 0.079 in (2.00 mm) longer, so the propellant space stays the same."},
        {Hardware::imperial, 0.002, 0.003175,
         "The tube is 0.125 in (3.17 mm) longer, so the propellant space stays the same."},
        {Hardware::metric, 0.0001, 0.0005, nullptr},
        {Hardware::imperial, 0.0001, 0.0015875, nullptr},
        {Hardware::metric, 0.9e-6, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortfall);
        const CaseDesign d = suggest_fixture::preset("54mm", c.hardware);
        const auto q = quick_rating(d, d.loads.meop);
        ASSERT_TRUE(q) << q.error();
        // The space asked for is set from the rated free length, so the design is short by exactly
        // the amount in the table.
        const Filed f = file(d, q->free_length + c.shortfall);
        ASSERT_EQ(f.meets.size(), 1u);
        const FixCandidate& got = f.meets[0].candidate;
        EXPECT_NEAR(got.design.tube.length - d.tube.length, c.longer, 1e-12);
        // The added tube length turns up in full as free length, because the closures stay as they
        // were.
        EXPECT_NEAR(f.meets[0].quick.free_length, q->free_length + c.longer, 1e-9);
        ASSERT_EQ(got.changes.size(), c.longer == 0 ? 0u : 1u);
        // A null line only skips the comparison of the text. The count above still wants one line
        // whenever the tube grew.
        if (c.line) {
            EXPECT_EQ(got.changes[0], c.line);
        }
    }
}

TEST(RefitAftEnd, DropsPinsInGraphiteAndWhatCannotBeRatedFilesTheRest) {
    const CaseDesign d = suggest_fixture::preset("54mm");
    CaseDesign graphite = d;
    // Pins in a graphite closure are dropped outright: the candidate appears in neither list, not
    // even among those that fall short.
    graphite.aft.material = "graphite-iso";
    graphite.aft.retention = Screws{false, "1/8 pin", 6, 1, 2, 3, ScrewHead::dowel_pin, ShearPlane::shank, 1.5};
    Filed f = file(graphite, 0);
    EXPECT_TRUE(f.meets.empty() && f.others.empty());

    CaseDesign broken = d;
    // A negative diameter cannot be rated, and a candidate without a rating has nothing to be
    // filed by, so it is dropped without an error.
    broken.tube.od = -1;
    f = file(broken, 0);
    EXPECT_TRUE(f.meets.empty() && f.others.empty());

    CaseDesign short_of_it = d;
    // The helper reads the pressure from the design, so this raises the demand tenfold while the
    // case stays the same. It can still be rated, and so it is kept in the second list.
    short_of_it.loads.meop *= 10;
    f = file(short_of_it, 0);
    EXPECT_TRUE(f.meets.empty());
    ASSERT_EQ(f.others.size(), 1u);
    EXPECT_LT(f.others[0].quick.rating, short_of_it.loads.meop);
}

// A thicker wall narrows the bore under the aft closure: its spigot and carrier walls fail.
CaseDesign misfit_aft() {
    using units::inch;
    CaseDesign d = suggest_fixture::preset("54mm");
    // The bore becomes 2.0 - 2·0.25 = 1.5 in, where the preset has 1.75 in. The stock and supply
    // entries are cleared because they belong to the tube that was replaced.
    d.tube.od = 2.0 * inch;
    d.tube.wall = 0.25 * inch;
    d.tube.stock.reset();
    d.tube.supply.reset();
    return d;
}

TEST(RefitAftEnd, TheNozzleIsFittedAgainOnlyWhereThereIsACallToMake) {
    const CaseDesign d = misfit_aft();
    const auto q = quick_rating(d, d.loads.meop);
    ASSERT_TRUE(q) << q.error();
    // The test means something only if the spigot wall fails before the refit; otherwise there
    // would be nothing to fit again.
    ASSERT_TRUE(std::ranges::any_of(q->rows, [](const CheckRow& r) { return r.id == "aft.spigot_wall" && !r.pass; }));

    // Takes the one candidate from whichever list has it, since this test is not about the rating.
    // It returns a reference into its argument, so the result must be held in a named variable
    // that lives as long as the reference is used.
    auto only = [](const Filed& f) -> const RatedCandidate& {
        EXPECT_EQ(f.meets.size() + f.others.size(), 1u);
        return f.meets.empty() ? f.others.front() : f.meets.front();
    };
    const Filed carried = file(d, 0);
    const RatedCandidate& refit = only(carried);
    EXPECT_EQ(refit.candidate.changes, (std::vector<std::string>{"The nozzle is fitted again in the aft closure."}));
    EXPECT_FALSE(designs_equal(refit.candidate.design, d));
    EXPECT_FALSE(std::ranges::any_of(refit.quick.rows, [](const CheckRow& r) { return r.id == "aft.spigot_wall" && !r.pass; }));

    // A catalog nozzle has no resizing call: the candidate stays as it was.
    CaseDesign bought = d;
    ASSERT_FALSE(catalog_table().nozzles.empty());
    // Geometry and pressure are the same as before and only the catalog entry differs, so the
    // missing refit can be put down to that entry.
    bought.nozzle.catalog = catalog_table().nozzles.front().id;
    const Filed kept = file(bought, 0);
    const RatedCandidate& same = only(kept);
    EXPECT_TRUE(same.candidate.changes.empty());
    EXPECT_TRUE(designs_equal(same.candidate.design, bought));
}

TEST(RefitAftEnd, APairSaysItsWholeLengtheningAndTheNozzleOnce) {
    // The first change of a pair lengthened the tube two steps and fitted the nozzle again.
    const CaseDesign d = misfit_aft();
    const auto q = quick_rating(d, d.loads.meop);
    ASSERT_TRUE(q) << q.error();
    FixCandidate pair;
    pair.design = d;
    // The pair arrives already 3.175 mm longer, and the same figure is recorded in its own field,
    // which lets the refit add to it and state the whole.
    pair.design.tube.length += 0.003175;
    pair.longer = 0.003175;
    pair.changes = {"first", "The tube is 0.125 in (3.17 mm) longer, so the propellant space stays the same.",
                    "The nozzle is fitted again in the aft closure.", "second"};
    std::vector<RatedCandidate> meets, others;
    // The space wanted is 2 mm more than the lengthened tube offers. That takes two more steps of
    // 1.5875 mm, so the total is 3.175 + 3.175 = 6.35 mm, four steps from the first design.
    refit_aft_end(q->free_length + 0.003175 + 0.002, d.loads.meop, pair, meets, others);
    ASSERT_EQ(meets.size() + others.size(), 1u);
    const FixCandidate& got = meets.empty() ? others.front().candidate : meets.front().candidate;
    // The old length line is rewritten where it stands, not followed by a second one, and the
    // nozzle line is not repeated though the nozzle is fitted again. The lines of both changes
    // keep their places.
    EXPECT_EQ(got.changes, (std::vector<std::string>{
                               "first", "The tube is 0.250 in (6.35 mm) longer, so the propellant space stays the same.",
                               "The nozzle is fitted again in the aft closure.", "second"}));
    EXPECT_EQ(got.longer, 0.003175 + 0.003175);
    EXPECT_NEAR(got.design.tube.length - d.tube.length, 4 * 0.0015875, 1e-12);
}

// ---------------------------------------------------------------- thicker tubes

TEST(ThickerTubes, RowsBoreLinesAndOrders) {
    using units::inch;
    CaseDesign d = suggest_fixture::preset("54mm");  // 2.126 × 0.188 in, a 1.750 in bore
    d.liner.clearance = 0.01 * inch;
    GrainShape grain;
    // 1.365 in of grain, 0.125 in for the liner on both sides and 0.010 in of clearance make 1.500
    // in. That is just the bore of the 2.000 × 0.250 in tube, so the smallest tube in the list
    // fits with nothing to spare.
    grain.od = 1.365 * inch;  // with the liner and its clearance: a 1.500 in bore
    grain.length = 0.1;
    d.grains = {grain};
    // The bore the liner leaves, its clearance counted once.
    auto liner_bore = [&](double od, double wall) {
        return inches_mm_text(od * inch - 2 * (wall * inch) - d.liner.clearance - 2 * d.liner.thickness);
    };

    const std::vector<FixCandidate> tubes = thicker_tubes(d);
    ASSERT_EQ(tubes.size(), 3u);
    // The outside diameter has its own line: the motor mount must take it.
    auto od_line = [](std::string_view how, std::string_view to) {
        return fmt::format("The outside diameter {} from 2.126 in (54.00 mm) to {}: the motor mount and the airframe "
                           "must take it.",
                           how, to);
    };
    EXPECT_EQ(tubes[0].changes,
              (std::vector<std::string>{"Tube: 2.000 × 0.250 in 6061-T6 (was 2.126 × 0.188 in)",
                                        od_line("shrinks", "2.000 in (50.80 mm)"),
                                        "The bore shrinks to " + liner_bore(2.0, 0.25) +
                                            "; the closures, O-rings and nozzle are sized again for it."}));
    // A changed bore clears the plate, which was sized for the old one, so that it is sized again.
    EXPECT_FALSE(tubes[0].design.forward.plate);
    EXPECT_TRUE(tubes[0].special_order);  // not the stock of a standard tube

    // The same bore: the closures keep their sizes.
    EXPECT_EQ(tubes[1].changes, (std::vector<std::string>{"Tube: 2.250 × 0.250 in 6061-T6 (was 2.126 × 0.188 in)",
                                                          od_line("grows", "2.250 in (57.15 mm)")}));
    // 2.250 - 2·0.250 is 1.750 in, the bore there was before. Nothing inside has to change, so
    // there is no line about the bore and both closures must be equal to the old ones.
    EXPECT_EQ(tubes[1].design.forward, d.forward);
    EXPECT_EQ(tubes[1].design.aft, d.aft);
    EXPECT_FALSE(tubes[1].special_order);
    ASSERT_EQ(tubes[1].steps.size(), 1u);
    EXPECT_EQ(tubes[1].steps[0].kind, StepKind::tube_order);
    EXPECT_TRUE(tubes[1].steps[0].text.starts_with("Order 2.250 × 0.250 in 6061-T6 ")) << tubes[1].steps[0].text;

    // The room left around the grain in the 2.500 × 0.250 in tube: a 2.0 in bore less the
    // clearance, the liner on both sides and the grain leaves 0.500 in.
    const double over = (2.0 - 0.01 - 0.125 - 1.365) * inch;
    EXPECT_EQ(tubes[2].changes[1], od_line("grows", "2.500 in (63.50 mm)"));
    EXPECT_EQ(tubes[2].changes[2], "The bore grows to " + liner_bore(2.5, 0.25) + ", " + inches_mm_text(over) +
                                       " more than the grain: a thicker liner or a wider grain in Granulon takes it up"
                                       "; the closures, O-rings and nozzle are sized again for it.");
    for (const FixCandidate& t : tubes) {
        EXPECT_EQ(t.title, "Thicker wall");
        EXPECT_EQ(t.change_count, 1u);
        EXPECT_GT(t.design.tube.wall, d.tube.wall);
    }

    // The same case with a winding gets no thicker tube at all, so the winding is checked apart
    // from the sizes.
    d.tube.winding = Winding{};
    EXPECT_TRUE(thicker_tubes(d).empty());
}

}  // namespace
}  // namespace vessora
