// Whether an analysed design meets its MEOP, which ends of a quick rating
// fail, and the equalities the search compares designs with.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "engine/suggest.hpp"
#include "engine/suggest/common.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace vessora {
namespace {

// NaN compares unequal to everything, itself included, so results that should be NaN are checked
// with std::isnan, and the tables below use it for a number that could not be had.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each part's temperature becomes the lower of itself and the limit: with 400, the 500 and 600
// drop to 400 and 300 stays. A NaN must not turn into the limit, and a part without a temperature
// must not gain one.
TEST(CappedTemps, LowersToTheLimitAndLeavesNanAlone) {
    const PartTemps temps{500, nan, 300, std::nullopt, 600};
    const PartTemps capped = capped_temps(temps, 400);
    EXPECT_EQ(capped.tube, 400);
    EXPECT_TRUE(std::isnan(capped.forward));
    EXPECT_EQ(capped.aft, 300);
    EXPECT_FALSE(capped.tube_fwd);
    EXPECT_EQ(capped.tube_aft, 400);

    // A NaN limit means no cap at all, rather than turning every temperature into NaN.
    const PartTemps uncapped = capped_temps(temps, nan);
    EXPECT_EQ(uncapped.tube, 500);
    EXPECT_EQ(uncapped.tube_aft, 600);
}

TEST(MeetsMeop, RatingWithinABillionthAndEveryNumberANumber) {
    const CaseAnalysis& base = suggest_fixture::meeting_analysis();
    // The base has to meet first, or the cases expected to fail could fail for a reason other than
    // the one field they change.
    ASSERT_TRUE(meets_meop(base));
    // The lowest rating that still meets. The bound is inclusive to the last bit: this exact
    // double passes and the next one below it does not.
    const double at = 0.999999999 * base.meop;
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the bound is handed in
        // as an argument.
        void (*change)(CaseAnalysis&, double);
        bool meets;
    };
    const std::vector<Case> cases{
        {"rating at the billionth", [](CaseAnalysis& a, double at) { a.rating.meop = at; }, true},
        {"rating just below it", [](CaseAnalysis& a, double at) { a.rating.meop = std::nextafter(at, 0.0); }, false},
        {"rating NaN", [](CaseAnalysis& a, double) { a.rating.meop = nan; }, false},
        {"MEOP NaN", [](CaseAnalysis& a, double) { a.meop = nan; }, false},
        {"rating temperature NaN", [](CaseAnalysis& a, double) { a.rating.temperature = nan; }, false},
        {"tube temperature NaN", [](CaseAnalysis& a, double) { a.temps.tube = nan; }, false},
        {"aft tube temperature NaN", [](CaseAnalysis& a, double) { a.temps.tube_aft = nan; }, false},
        // Only the heat puts the wall above the rating temperature: capped, it holds.
        {"wall far over its limit", [](CaseAnalysis& a, double) { a.temps.tube = 900; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from leaking into the next. Nothing is
        // analysed again, so the other figures stay the base's.
        CaseAnalysis a = base;
        c.change(a, at);
        EXPECT_EQ(meets_meop(a), c.meets);
    }

    // The hot wall fails its rows uncapped, so the cap is what made it meet.
    CaseAnalysis hot = base;
    hot.temps.tube = 900;
    const Factors& f = hot.design.factors;
    // The same wall at 900, this time with its temperatures passed uncapped.
    const auto rows = check_tube(hot.design, hot.forward, hot.aft, hot.meop, hot.temps, f.df_ultimate, f.df_yield);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(std::ranges::any_of(*rows, [](const CheckRow& r) { return !r.pass && !r.advisory; }));
}

CheckRow row(std::string id, bool pass, bool advisory) {
    CheckRow r;
    r.id = std::move(id);
    r.pass = pass;
    r.advisory = advisory;
    return r;
}

// Holding outranks everything: 900 with 3 failing rows beats 990 with none if only the first
// holds. Otherwise a design must gain in rating or rows and lose in neither. Ratings count only up
// to the MEOP of 1000, so 1100 against 1026 is a tie, while 1100 against 980 is a gain. A NaN
// rating ranks below a number.
TEST(Closer, HoldingThenRatingUpToTheMeopAndFailingRows) {
    using suggest_detail::closer;
    using suggest_detail::Standing;
    const double p = 1000;
    struct Case {
        const char* name;
        // Filled in order: whether the design holds, its rating, its number of failing rows.
        Standing x, y;
        bool nearer;
    };
    const std::vector<Case> cases{
        {"holds where the other does not", {true, 900, 3}, {false, 990, 0}, true},
        {"nothing is nearer than a design that holds", {true, 1200, 0}, {true, 1000, 0}, false},
        {"the same rating and rows", {false, 590, 4}, {false, 590, 4}, false},
        {"a higher rating", {false, 700, 4}, {false, 590, 4}, true},
        {"a millionth higher is not enough", {false, 590.0005, 4}, {false, 590, 4}, false},
        {"fewer rows", {false, 590, 3}, {false, 590, 4}, true},
        {"higher but with more rows", {false, 700, 5}, {false, 590, 4}, false},
        {"fewer rows but a lower rating", {false, 500, 1}, {false, 590, 4}, false},
        {"above the MEOP a rating is no nearer", {false, 1100, 2}, {false, 1026, 2}, false},
        {"reaching the MEOP is", {false, 1100, 2}, {false, 980, 2}, true},
        {"a rating that is not a number", {false, nan, 4}, {false, 590, 4}, false},
        {"against one that is not a number", {false, 590, 4}, {false, nan, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(closer(c.x, c.y, p), c.nearer);
    }
}

// A row counts against an end only if it neither passes nor is advisory, and its id starts with
// the end's prefix, dot included: a bare "fwd" or "tube.net_u" belongs to no end. Some rows, such
// as "fwd.well_wall", fail the end without being fastener checks.
TEST(FailingEnds, IdRules) {
    QuickRating q;
    q.design.forward.retention = Screws{};
    q.design.aft.retention = SnapRing{};
    struct Case {
        const char* id;
        bool pass, advisory;
        bool fwd_fails, fwd_fastener, aft_fails;
    };
    const std::vector<Case> cases{
        {"fwd.screw.shear_u", false, false, true, true, false},
        {"fwd.screw.shear_u", false, true, false, false, false},
        {"fwd.screw.shear_u", true, false, false, false, false},
        {"fwd.well_wall", false, false, true, false, false},
        {"fwd.screws_in_graphite", false, false, true, false, false},
        {"fwd.tube.net_u", false, false, true, true, false},
        {"fwd.closure.bend_u", false, false, true, true, false},
        {"fwd.carrier_wall", false, false, true, true, false},
        {"fwd", false, false, false, false, false},
        {"tube.net_u", false, false, false, false, false},
        {"aft.screw.shear_u", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // One row at a time, so that it alone decides all three answers.
        q.rows = {row(c.id, c.pass, c.advisory)};
        EXPECT_EQ(end_fails(q, CaseEnd::forward), c.fwd_fails);
        EXPECT_EQ(end_fails_fastener_checks(q, CaseEnd::forward), c.fwd_fastener);
        EXPECT_EQ(end_fails(q, CaseEnd::aft), c.aft_fails);
    }

    // The aft end is held by a snap ring: it fails, but not as a fastener end.
    q.rows = {row("aft.screw.shear_u", false, false), row("fwd.screw.bearing_u", false, false)};
    // The forward end comes first although the aft row is listed first.
    EXPECT_EQ(failing_ends(q), (std::vector<CaseEnd>{CaseEnd::forward, CaseEnd::aft}));
    EXPECT_EQ(failing_fastener_ends(q), (std::vector<CaseEnd>{CaseEnd::forward}));
    q.rows.clear();
    EXPECT_TRUE(failing_ends(q).empty());
}

TEST(DesignEquality, ProofsNumbersAndVariants) {
    const ProofRecord proof{2, "2026-01-02", 5e6, 30, true, "held"};
    ProofRecord other_notes = proof;
    other_notes.notes = "held well";
    ProofRecord minus_zero = proof;
    minus_zero.hold_s = 0;
    // Copied while hold_s is still plain zero; taken after the next line, both records would hold
    // -0.0 and the comparison would prove nothing.
    ProofRecord plus_zero = minus_zero;
    minus_zero.hold_s = -0.0;
    const std::vector<ProofRecord> a{proof}, b{other_notes}, z1{minus_zero}, z2{plus_zero};
    EXPECT_TRUE(proof_records_equal(a, a));
    EXPECT_FALSE(proof_records_equal(a, b));
    // The zeros differ in sign but are equal as numbers, so a comparison of bytes would fail here.
    EXPECT_TRUE(proof_records_equal(z1, z2));
    EXPECT_TRUE(proof_records_equal({}, {}));

    const CaseDesign d = suggest_fixture::meeting_analysis().design;
    EXPECT_TRUE(designs_equal(d, d));
    CaseDesign with_nan = d;
    with_nan.tube.length = nan;
    // The same object on both sides still differs, so a shortcut that compares addresses would
    // break this.
    EXPECT_FALSE(designs_equal(with_nan, with_nan));
    CaseDesign ring = d;
    // Another kind of retention makes the designs differ. This relies on the fixture's aft end not
    // already having a default SnapRing.
    ring.aft.retention = SnapRing{};
    EXPECT_FALSE(designs_equal(d, ring));
    CaseDesign proofs = d;
    proofs.proofs = {proof};
    EXPECT_FALSE(designs_equal(d, proofs));
}

}  // namespace
}  // namespace vessora
