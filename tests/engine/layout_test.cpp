/*
 * These tests lay out case closures from small designs and check the results against numbers
 * worked by hand: screw rows, O-ring grooves, washers, threads, spigots, thrust rings, nozzle
 * seats and bulkhead plates. Most start from base_design(), change a few fields, and pass the
 * design through laid_out, which calls layout_closure for end 0 (forward) or 1 (aft) and records a
 * failure if it refuses. Tests of refusals call layout_closure directly and compare the error
 * sentence. A sweep over retention styles and aft kinds uses expect_sensible, which checks
 * geometric rules instead of fixed numbers. The last tests turn a layout into JSON and back.
 * Lengths are in metres, with inch as the factor for inch sizes.
 */
#include "engine/layout.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/checks.hpp"
#include "engine/geometry.hpp"
#include "engine/length_texts.hpp"
#include "tests/fixtures/layout_designs.hpp"

namespace vessora {
namespace {

using namespace layout_fixture;

constexpr double inch = 0.0254;
constexpr double inf = std::numeric_limits<double>::infinity();
// Not constexpr like the two above, because std::nan is not usable in a constant expression before
// C++23.
const double nan = std::nan("");

// ---------------------------------------------------------------- designs

ClosureLayout laid_out(const CaseDesign& d, int end, double plate = 0.006) {
    // A function that returns a value cannot use the ASSERT macros, so a refusal is recorded with
    // ADD_FAILURE and an empty layout is returned. The test then runs on, which is why callers
    // ASSERT an optional part before they dereference it.
    auto l = layout_closure(d, end, plate);
    if (!l) ADD_FAILURE() << l.error();
    return l ? *l : ClosureLayout{};
}

// Where the O-ring grooves may start behind a screw row.
double after_screw_row(const ClosureLayout& l) {
    // The layout must have screws and at least one row, as neither is checked here. A 1/4-20 row
    // at 0.5 in, with its 0.257 in clearance hole, gives 0.5 + 0.1285 + max(0.125, 0.0625) =
    // 0.7535 in.
    const ScrewSize& s = l.screws->size;
    return l.layout.rows.back() + s.clearance / 2 + std::fmax(s.d / 2, inch / 16);
}

// ---------------------------------------------------------------- worked numbers

TEST(LayoutClosure, ScrewRowsAndGrooveCounts) {
    // count and rows are what the design asks for; laid_rows and per_row are what must come out.
    // The rows asked are held between 1 and 2, and the count is shared out rounding up, so 5
    // screws in 2 rows need 3 places in a row.
    struct Case {
        std::uint32_t count, rows;
        std::size_t laid_rows;
        std::uint32_t per_row;
    };
    // The last case guards the rounding up against 32-bit overflow: 4294967295 + 1 would wrap to 0
    // before the division, where the right share is 2147483648. The cases with 0 and 3 rows cover
    // both ends of the clamp.
    for (const Case c : {Case{5, 2, 2, 3}, Case{8, 0, 1, 8}, Case{8, 3, 2, 4}, Case{7, 1, 1, 7},
                         Case{4294967295u, 2, 2, 2147483648u}}) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.rows);
        CaseDesign d = base_design();
        d.forward.retention = screws("1/4-20", c.count, c.rows);
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.screws);
        ASSERT_EQ(l.layout.rows.size(), c.laid_rows);
        EXPECT_EQ(l.screws->rows, c.laid_rows);
        EXPECT_EQ(l.screws->per_row, c.per_row);
        // The layout keeps the count asked, not rows times places: 5 screws stay 5 although two
        // rows of 3 have 6 places.
        EXPECT_EQ(l.screws->count, c.count);
        // The first row two diameters in, the second three diameters behind it.
        EXPECT_DOUBLE_EQ(l.layout.rows[0], 2 * 0.25 * inch);
        // For a 1/4 in screw the rows fall at 0.5 in and 1.25 in.
        if (c.laid_rows == 2) {
            EXPECT_DOUBLE_EQ(l.layout.rows[1] - l.layout.rows[0], 3 * 0.25 * inch);
        }
    }

    // The groove count is clamped to 1 or 2, so a count of 0 still gives one groove and 3 gives
    // two.
    for (const auto& [count, grooves] : {std::pair{0u, 1u}, {1u, 1u}, {2u, 2u}, {3u, 2u}}) {
        SCOPED_TRACE(count);
        CaseDesign d = base_design();
        d.forward.seal.count = count;
        EXPECT_EQ(laid_out(d, 0).layout.seals.size(), grooves);
    }
}

TEST(LayoutClosure, LandsBesideTheGrooves) {
    // A 1.25 in bore with a -024 ring: a groove narrower than 1/8 in has a
    // first land of 1/16 in, not half its width; between grooves the land is
    // the groove's width when that is more than 1/16 in.
    CaseDesign small = base_design();
    // With the 0.125 in wall of the base design, this outside diameter leaves the 1.25 in bore.
    small.tube.od = 1.5 * inch;
    small.forward.seal.dash = "-024";
    small.forward.seal.count = 2;
    const ClosureLayout narrow = laid_out(small, 0);
    const double gw = narrow.gland.groove_w;
    // The test has meaning only when half the width is less than 1/16 in, so that the minimum land
    // takes over. A change of gland that broke this would stop here, not at a puzzling number
    // below.
    ASSERT_LT(gw, inch / 8);
    const auto& s = narrow.layout.seals;
    ASSERT_EQ(s.size(), 2u);
    // Entry 0 of a seal is the groove's centre, so half the width is taken off to reach its front
    // edge before the land is measured.
    EXPECT_NEAR(s[0][0] - gw / 2 - after_screw_row(narrow), inch / 16, 1e-15);
    // Centre distance less one groove width is the land between the two facing edges.
    EXPECT_NEAR(s[1][0] - s[0][0] - gw, std::fmax(gw, inch / 16), 1e-15);
    EXPECT_EQ(s[0][1], gw);
    EXPECT_EQ(s[0][2], narrow.gland.groove_d);

    CaseDesign big = base_design();
    big.forward.seal.count = 2;
    const ClosureLayout wide = laid_out(big, 0);
    const double w = wide.gland.groove_w;
    // The opposite case: half of this groove is more than 1/16 in, so the first land follows the
    // groove's width.
    ASSERT_GT(w, inch / 8);
    EXPECT_NEAR(wide.layout.seals[0][0] - w / 2 - after_screw_row(wide), w / 2, 1e-15);
    EXPECT_NEAR(wide.layout.seals[1][0] - wide.layout.seals[0][0] - w, w, 1e-15);
}

TEST(LayoutClosure, GraphiteSnapRingWasher) {
    // The outside diameters stand on both sides of two steps in washer thickness: 0.1 in up to
    // somewhere past 3.4 in, 1/8 in from 3.5 in to 5.8 in, and 3/16 in at 5.9 in.
    struct Case {
        double od_in;
        double washer;
    };
    for (const Case c : {Case{3.4, 0.00254}, Case{3.5, 0.003175}, Case{5.8, 0.003175}, Case{5.9, 0.0047625}}) {
        SCOPED_TRACE(c.od_in);
        CaseDesign d = base_design();
        d.tube.od = c.od_in * inch;
        d.forward.material = "graphite";
        d.forward.retention = snap_ring("");
        // The wall is 0.125 in, so a groove at the outside diameter less 0.125 in is 1/16 in deep
        // on the radius for each tube size. The pair is the groove's diameter and its width.
        std::get<SnapRing>(d.forward.retention).groove = std::array<double, 2>{d.tube.od - 0.125 * inch, 0.002};
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.layout.washer);
        const auto [t, od, id] = *l.layout.washer;
        EXPECT_EQ(t, c.washer);
        // The washer is cut 0.005 in smaller than the seal bore so that it drops into the tube.
        EXPECT_NEAR(od, l.gland.seal_d - 0.005 * inch, 1e-15);
        // The forward washer's hole: the nozzle's exit plus 1/16 in.
        EXPECT_NEAR(id, std::fmin(d.nozzle.exit_d + inch / 16, od - inch / 8), 1e-15);
        // The face sits behind the groove and the washer.
        EXPECT_NEAR(l.layout.face, 0.006 + 0.002 + c.washer, 1e-15);
    }
    // A metal closure gets no washer unless the design gives one.
    CaseDesign metal = base_design();
    metal.forward.retention = snap_ring("HO-275");
    EXPECT_FALSE(laid_out(metal, 0).layout.washer);
    // A washer thickness in the design is taken as it stands, for metal too, where none is added
    // by default.
    std::get<SnapRing>(metal.forward.retention).washer = 0.002;
    EXPECT_EQ((*laid_out(metal, 0).layout.washer)[0], 0.002);
}

TEST(LayoutClosure, RetainerThreadCallouts) {
    // The inputs od, wall and pitch fix the bore and the thread height. From these the layout must
    // find a major diameter that clears the bore and rounds to a size worth calling out.
    struct Case {
        std::string name;
        Hardware hardware;
        double od, wall, pitch;
        double major;
        std::string internal, external;
    };
    const Case cases[] = {
        // Bore 3.000 in: 3.000 + 0.005 + 1.082532/16 = 3.07266 in; the next
        // sixteenth (3.125) is 0.05 in past the next 0.005 in (3.075).
        {"inch", Hardware::imperial, 3.25 * inch, 0.125 * inch, inch / 16, 3.075 * inch, "3.075-16 UNS-2B",
         "3.075-16 UNS-2A"},
        // Bore 1.825 in: 1.8977 in, the sixteenth 1.9375 is too far; 1.900.
        {"inch, whole sixteenths", Hardware::imperial, 2.0 * inch, 0.0875 * inch, inch / 16, 1.9 * inch,
         "1.900-16 UNS-2B", "1.900-16 UNS-2A"},
        // Bore 0.050 m: 50.127 + 1.624 mm up to 52 mm.
        {"metric", Hardware::metric, 0.056, 0.003, 0.0015, 0.052, "M52x1.5-6H", "M52x1.5-6g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = base_design();
        d.hardware = c.hardware;
        d.tube.od = c.od;
        d.tube.wall = c.wall;
        // thread(true) asks for a separate threaded retainer, while thread(false) cuts the thread
        // on the closure itself. The two fill different parts of the layout, as the last check in
        // this loop shows.
        Thread t = thread(true);
        t.pitch = c.pitch;
        d.forward.retention = t;
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.layout.retainer);
        const RetainerLayout& r = *l.layout.retainer;
        EXPECT_NEAR(r.major_d, c.major, 1e-12);
        EXPECT_EQ(r.callout_internal, c.internal);
        EXPECT_EQ(r.callout_external, c.external);
        // The thread height on the diameter is 1.082532 pitches. For the first case that is
        // 0.06766 in, so a major of 3.075 in has a minor of 3.00734 in, which still clears the
        // 3.000 in bore.
        EXPECT_NEAR(r.minor_d, r.major_d - 1.082532 * c.pitch, 1e-15);
        EXPECT_EQ(r.material, "6061-T6");
        // The retainer's spigot sets the face; the seals start past its
        // thread, undercut and lead-in.
        EXPECT_EQ(l.layout.face, r.spigot);
        // The groove's front edge must lie behind one pitch, the spigot, the undercut, the lead-in
        // and a 1/16 in land. It is a lower bound, with 1e-12 for rounding, because the screw-row
        // rule does not apply here.
        EXPECT_GE(l.layout.seals[0][0] - l.gland.groove_w / 2,
                  c.pitch + r.spigot + r.undercut_w + r.lead_in + inch / 16 - 1e-12);
        // The retainer's thread is described in layout.retainer, so the record for a closure with
        // its own thread stays empty.
        EXPECT_FALSE(l.thread);
    }

    // A whole sixteenth is series UN; a given major is used as it is.
    CaseDesign d = base_design();
    // The bore here is 2.75 in, so a major worked out from it would be about 2.82 in. The 3.000 in
    // callout can only come from the given value.
    Thread t = thread(true);
    t.major = 3.0 * inch;
    d.forward.retention = t;
    EXPECT_EQ(laid_out(d, 0).layout.retainer->callout_internal, "3.000-16 UN-2B");
}

TEST(LayoutClosure, ClosureThreadedIntoTheTube) {
    CaseDesign d = base_design();
    d.aft.retention = thread(false);
    // End 1 is the aft end, whose retention was set above; the forward end keeps the base
    // design's.
    const ClosureLayout l = laid_out(d, 1);
    ASSERT_TRUE(l.thread);
    const double bore = 2.75 * inch;
    // The thread is cut straight into the tube, so the bore is the minor diameter and the major
    // lies one thread height outside it. Unlike the retainer's major, this one is not rounded up
    // to a size step; only the callout's text is rounded.
    EXPECT_NEAR(l.thread->major_d, bore + 1.082532 * inch / 16, 1e-15);
    EXPECT_EQ(l.thread->minor_d, bore);
    EXPECT_EQ(l.thread->engagement, 0.5 * inch);
    // 2.750 + 1.082532/16 = 2.81766 in.
    EXPECT_EQ(l.thread->callout_internal, "2.818-16 UN-2B");
    EXPECT_EQ(l.thread->callout_external, "2.818-16 UN-2A");
    // layout.thread holds how far the thread reaches, here the engagement, while l.thread holds
    // its diameters and callouts.
    EXPECT_EQ(l.layout.thread, 0.5 * inch);
    EXPECT_FALSE(l.layout.retainer);
    // Seals behind 1.5 pitches, the engagement and 1/16 in.
    EXPECT_NEAR(l.layout.seals[0][0] - l.gland.groove_w / 2,
                1.5 * inch / 16 + 0.5 * inch + inch / 16 + std::fmax(l.gland.groove_w / 2, inch / 16), 1e-15);
}

TEST(LayoutClosure, SpigotLength) {
    // A spigot of 0 here means that the layout must have none at all. The diameters 2.89, 2.9,
    // 5.89 and 5.9 in pin the two steps of the default length, and the given overlaps cover one
    // that is kept as well as zero and negative ones.
    struct Case {
        double od_in;
        std::optional<double> overlap;
        double spigot;
    };
    const Case cases[] = {
        {2.89, std::nullopt, 0.25 * inch}, {2.9, std::nullopt, 0.5 * inch}, {5.89, std::nullopt, 0.5 * inch},
        {5.9, std::nullopt, 1.0 * inch},   {3.0, 0.02, 0.02},               {3.0, 0.0, 0},
        {3.0, -0.01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.od_in << " in, overlap " << c.overlap.value_or(-1));
        CaseDesign d = base_design();
        d.tube.od = c.od_in * inch;
        d.forward.overlap = c.overlap;
        const ClosureLayout l = laid_out(d, 0);
        // A zero or negative overlap leaves the optional empty instead of holding a spigot of no
        // length. The loop must go on here, since the checks below dereference it.
        if (c.spigot == 0) {
            EXPECT_FALSE(l.layout.spigot);
            continue;
        }
        ASSERT_TRUE(l.layout.spigot);
        // Entry 0 is the spigot's length and entry 1 its outside diameter. For the 3.0 in tube the
        // diameter is 0.0762 - 0.00635 - 0.0005 - 0.004 - 0.000127 = 0.065223 m.
        EXPECT_EQ((*l.layout.spigot)[0], c.spigot);
        EXPECT_NEAR((*l.layout.spigot)[1], d.tube.od - 0.25 * inch - 0.0005 - 0.004 - 0.005 * inch, 1e-15);
    }
}

TEST(LayoutClosure, ScrewLengthIsStockOrTheExactNeed) {
    // 0.125 in of wall and 1.5 diameters of engagement need 0.5 in exactly:
    // a stock length.
    CaseDesign d = base_design();
    ClosureLayout l = laid_out(d, 0);
    EXPECT_DOUBLE_EQ(l.screws->engagement, 1.5 * 0.25 * inch);
    // The need equals a stock length, 0.125 + 0.375 = 0.5 in, so an error in the last digit of the
    // sum must not push the choice to the next length. That is why exact equality is asked.
    EXPECT_EQ(l.screws->length, 0.0127);
    EXPECT_TRUE(l.screws->length_stock);
    EXPECT_EQ(l.screws->material_key, "alloy-steel-f835");
    EXPECT_EQ(l.screws->edge, l.layout.rows[0]);
    EXPECT_EQ(l.screws->hole_d, l.screws->size.clearance);
    EXPECT_FALSE(l.screws->fallback);

    // A bit more: the next stock length.
    d.tube.wall = 0.13 * inch;
    // The need is now 0.13 + 0.375 = 0.505 in, just past the 0.5 in stock length, so 0.625 in
    // (0.015875 m) is taken.
    l = laid_out(d, 0);
    EXPECT_EQ(l.screws->length, 0.015875);

    // A 2 in wall leaves no stock length long enough (2 in at most): the need itself.
    d.tube.od = 6 * inch;
    d.tube.wall = 2 * inch;
    l = laid_out(d, 0);
    // 2 + 0.375 = 2.375 in is more than the longest stock length. The layout does not refuse: it
    // gives the exact need and clears length_stock to say that it is not a bought size.
    EXPECT_FALSE(l.screws->length_stock);
    EXPECT_DOUBLE_EQ(l.screws->length, 2 * inch + 1.5 * 0.25 * inch);

    // The engagement is held to the room in the plug, 0.1 in in from its edge.
    std::get<Screws>(d.forward.retention).engagement_factor = 100;
    // A factor of 100 asks for 25 in of thread in a plug of barely 2 in diameter, so the limit
    // decides: the plug's radius less 0.1 in, about 0.9 in.
    l = laid_out(d, 0);
    EXPECT_DOUBLE_EQ(l.screws->engagement, l.layout.plug_d / 2 - 0.1 * inch);
}

TEST(LayoutClosure, FastenerMaterial) {
    // The catalog key depends on material and head together. Stainless distinguishes dowel pins
    // from other heads in these cases, while alloy steel also tells the socket cap from the button
    // and flat heads.
    struct Case {
        ScrewMaterial material;
        ScrewHead head;
        std::string_view key;
    };
    const Case cases[] = {
        {ScrewMaterial::stainless18_8, ScrewHead::dowel_pin, "ss-dowel"},
        {ScrewMaterial::stainless18_8, ScrewHead::socket_cap, "ss-18-8"},
        {ScrewMaterial::alloy_steel, ScrewHead::dowel_pin, "alloy-steel-dowel"},
        {ScrewMaterial::alloy_steel, ScrewHead::socket_cap, "alloy-steel-a574"},
        {ScrewMaterial::alloy_steel, ScrewHead::button, "alloy-steel-f835"},
        {ScrewMaterial::alloy_steel, ScrewHead::flat_countersunk, "alloy-steel-f835"},
    };
    for (const Case& c : cases) {
        CaseDesign d = base_design();
        d.screw_material = c.material;
        // Pins have their own size table, so a dowel pin must be given a key from there; a thread
        // size such as 1/4-20 serves the screw heads.
        Screws s = screws(c.head == ScrewHead::dowel_pin ? pin_table().front().key : "1/4-20", 8, 1);
        s.head = c.head;
        d.forward.retention = s;
        const ClosureLayout l = laid_out(d, 0);
        EXPECT_EQ(l.screws->material_key, c.key);
        EXPECT_EQ(l.screws->head, c.head);
    }
}

TEST(LayoutClosure, Refusals) {
    const double bore = 2.75 * inch;
    // The design is held by value, so d can be reset and changed for the next case without
    // touching those already listed.
    struct Case {
        std::string name;
        CaseDesign design;
        int end;
        std::string sentence;
    };
    std::vector<Case> cases;
    CaseDesign d = base_design();
    d.forward.retention = screws("7/16-14", 8, 1);
    cases.push_back({"screw size", d, 0, "Screw size 7/16-14 is not in the catalog."});
    d = base_design();
    d.aft.retention = snap_ring("XX-1");
    cases.push_back({"ring key", d, 1, "Retaining ring XX-1 is not in the catalog."});
    d = base_design();
    d.aft.retention = snap_ring("");
    cases.push_back({"no ring", d, 1, "No catalog snap ring fits a 2.750 in (69.85 mm) bore: choose another retention or tube."});
    d = base_design();
    d.forward.seal.dash = "-999";
    // The expected sentence is asked from oring_for_seal itself. The test thus checks that the
    // layout passes the O-ring error on unchanged, and it does not break when the wording changes.
    cases.push_back({"closure O-ring", d, 0, oring_for_seal(bore, "-999").error()});
    d = base_design();
    // An outside diameter of 2 m is far beyond what the ring table can seal. The ASSERT below
    // makes sure of that before the error is read.
    d.nozzle.outer_d = 2.0;
    auto no_ring = oring_for_seal(nozzle_seat(d.nozzle).bore, std::nullopt);
    ASSERT_FALSE(no_ring);
    cases.push_back({"nozzle O-ring", d, 1, no_ring.error()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly because laid_out would turn the refusal wanted here into a test failure.
        auto l = layout_closure(c.design, c.end, 0.006);
        ASSERT_FALSE(l);
        EXPECT_EQ(l.error(), c.sentence);
    }
    // Without a nozzle seal the nozzle's bore needs no ring.
    d.nozzle.seal = false;
    // d is still the design with the 2 m nozzle, so passing shows that turning the seal off is
    // enough to skip the ring search.
    EXPECT_TRUE(layout_closure(d, 1, 0.006));
}

TEST(LayoutClosure, SnapRingInTheDesignsGroove) {
    CaseDesign d = base_design();
    const double groove_d = 2.75 * inch + 0.0625 * inch;  // 1/32 in deep
    SnapRing named = snap_ring("HO-275");
    named.groove = std::array<double, 2>{groove_d, 0.0025};
    d.forward.retention = named;
    // The catalog row is looked up by id so that the expected ratings follow the table. The ASSERT
    // below stops the test if the id is gone, before the row is dereferenced.
    const RetainingRing* row = nullptr;
    for (const RetainingRing& r : catalog_table().rings) {
        if (r.id == "HO-275") row = &r;
    }
    ASSERT_NE(row, nullptr);
    ClosureLayout l = laid_out(d, 0);
    ASSERT_TRUE(l.ring);
    EXPECT_EQ(l.ring->id, "HO-275");
    EXPECT_EQ(l.ring->groove_d, groove_d);
    EXPECT_EQ(l.ring->groove_w, 0.0025);
    // Half the difference of the diameters: (2.8125 - 2.75) / 2 = 0.03125 in.
    const double depth = 0.03125 * inch;
    // The groove's thrust rating is scaled by its depth against the catalog groove's depth. The
    // ratio is capped at 1, so a deeper groove earns no more than the catalog rating.
    EXPECT_NEAR(l.ring->thrust_groove, std::fmin(depth / ((row->groove_d - row->bore) / 2), 1.0) * row->thrust_groove,
                1e-9);
    EXPECT_EQ(l.ring->series, "HO-275 in a groove 0.031 in deep (half the wall)");
    // The pair is where the groove starts and how wide it is; the width is the design's, not the
    // catalog's.
    EXPECT_EQ(l.layout.groove, (std::array<double, 2>{0.006, 0.0025}));

    // A key no ring has, with a groove given: the ring nearest the bore.
    std::get<SnapRing>(d.forward.retention).ring = "XX-1";
    l = laid_out(d, 0);
    EXPECT_EQ(l.ring->id, "HO-275");  // bore 2.750 in, as KG-275's: the first in the catalog
    EXPECT_EQ(l.ring->series, "HO-275 rating (nearest bore; the maker's ring is not rated)");

    // Without a groove the catalog row is taken unchanged.
    std::get<SnapRing>(d.forward.retention) = snap_ring("HO-275");
    // The whole record is compared, so a rating or size altered on the way through would fail.
    EXPECT_EQ(*laid_out(d, 0).ring, *row);
}

TEST(LayoutClosure, ForwardThrustRing) {
    CaseDesign d = base_design();
    // An empty ThrustRing asks for a ring but leaves its sizes to the layout.
    d.forward.thrust_ring = ThrustRing{};
    // A flange 1/8 in thick with a 1/8 in lip (0.04 × 3 in is less).
    const auto expect_ring = [](const ThrustRingLayout& got, const ThrustRingLayout& want) {
        // The kind must match exactly, while the sizes are allowed 1e-15 because they are summed
        // in a different order here than in the layout.
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_NEAR(got.od, want.od, 1e-15);
        EXPECT_NEAR(got.id, want.id, 1e-15);
        EXPECT_NEAR(got.thickness, want.thickness, 1e-15);
        EXPECT_NEAR(got.reach, want.reach, 1e-15);
    };
    ClosureLayout l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.thrust);
    // The lip counts on both sides, so 3 in of tube and two lips of 1/8 in make 3.25 in.
    expect_ring(*l.layout.thrust, {"flange", 3.25 * inch, 3.0 * inch, inch / 8, inch / 8});
    // With sizes given, 0.005 is the flange's thickness and 0.004 its lip, which widens the
    // diameter by 0.008. Neither is rounded or raised to the default.
    d.forward.thrust_ring = ThrustRing{false, 0.005, 0.004};
    l = laid_out(d, 0);
    expect_ring(*l.layout.thrust, {"flange", 3.0 * inch + 0.008, 3.0 * inch, 0.005, 0.005});
    // On a 4 in tube the lip is 0.04 × 4 = 0.16 in, up to 0.15625 + 1/32 in.
    d.tube.od = 4 * inch;
    d.forward.thrust_ring = ThrustRing{};
    expect_ring(*laid_out(d, 0).layout.thrust, {"flange", 4.375 * inch, 4 * inch, inch / 8, inch / 8});
    // Back to the 3 in tube, whose 2.75 in bore is the one that HO-275 fits.
    d.tube.od = 3 * inch;

    // Behind a snap ring, a boss whose thickness is its reach.
    d.forward.retention = snap_ring("HO-275");
    l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.thrust);
    EXPECT_EQ(l.layout.thrust->kind, "boss");
    EXPECT_EQ(l.layout.thrust->thickness, l.layout.thrust->reach);
    // The boss has to come out past the snap ring and its groove, so its reach is the depth of the
    // closure's face plus 1/8 in.
    EXPECT_NEAR(l.layout.thrust->reach, l.layout.face + inch / 8, 1e-15);
    EXPECT_NEAR(l.layout.thrust->od, 0.6 * 2.75 * inch, 1e-15);

    // A separate retainer carries the thrust itself; the aft end has none.
    d.forward.retention = thread(true);
    EXPECT_FALSE(laid_out(d, 0).layout.thrust);
    d.aft.thrust_ring = ThrustRing{};
    // The aft design asks for a ring all the same; the request is passed over in silence, not
    // refused.
    EXPECT_FALSE(laid_out(d, 1).layout.thrust);
}

TEST(LayoutClosure, BoredSealZone) {
    // 3.000 − 0.250 + 0.010 + 0.020 + 0.004 = 2.784 in, up to 2.785 in.
    CaseDesign d = bored_design();
    // With bored ends the seal diameter is larger than the tube's nominal bore, and the plug grows
    // with it: it stays 0.0001 m under the bored diameter.
    ClosureLayout l = laid_out(d, 0);
    EXPECT_NEAR(l.gland.seal_d, 2.785 * inch, 1e-12);
    EXPECT_NEAR(l.layout.plug_d, 2.785 * inch - 0.0001, 1e-12);
    ASSERT_TRUE(l.layout.seal_zone);
    // The spigot enters the liner, which lies beyond the bored part, so its length is taken off
    // the closure's inner end to find where the zone stops.
    const double spigot = (*l.layout.spigot)[0];
    EXPECT_EQ(*l.layout.seal_zone, (std::array<double, 3>{0, l.layout.face + l.layout.length - spigot, l.gland.seal_d}));

    // Behind a retainer the zone starts past its thread relief.
    d.forward.retention = thread(true);
    l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.seal_zone);
    const RetainerLayout& r = *l.layout.retainer;
    // Nothing is bored where the retainer's thread and its relief already lie, so the zone's start
    // moves from 0 to the end of the relief.
    EXPECT_EQ((*l.layout.seal_zone)[0], r.relief_x + r.relief_w);
    // The retainer's lead-in climbs from the bored zone to its relief.
    EXPECT_NEAR(r.lead_in, (r.relief_d - 2.785 * inch) / 2 / std::tan(15 * std::numbers::pi / 180), 1e-12);

    // A bonded closure has no grooves, so no zone; nor has a tube without bored zones.
    d.forward.retention = bonded();
    // The design still has bored ends here; it is the missing O-ring that removes the zone. The
    // next line removes the bored ends instead.
    EXPECT_FALSE(laid_out(d, 0).layout.seal_zone);
    EXPECT_FALSE(laid_out(base_design(), 0).layout.seal_zone);
}

TEST(LayoutClosure, BondedClosure) {
    CaseDesign d = base_design();
    d.forward.retention = bonded();
    const ClosureLayout l = laid_out(d, 0);
    EXPECT_TRUE(l.layout.seals.empty());
    // The bonded plug is 0.0004 m smaller again than the 0.0001 m fit of a sealed one, and it is
    // measured from the plain 2.75 in bore.
    EXPECT_NEAR(l.layout.plug_d, 2.75 * inch - 0.0001 - 0.0004, 1e-15);
    // Body: the bond length plus 1/16 in, and the spigot, up to 1/32 in.
    const double body = 0.03 + inch / 16 + 0.5 * inch;
    // The body is 0.03 m + 1/16 in + 1/2 in = 1.7436 in, or 55.8 steps of 1/32 in, so it becomes
    // 56 steps, 1.75 in. Taking off 1e-9 before ceil keeps a length that is already a whole number
    // of steps from gaining one through rounding error.
    EXPECT_NEAR(l.layout.length, std::ceil(body / (inch / 32) - 1e-9) * (inch / 32), 1e-15);
}

TEST(LayoutClosure, LengthsRoundToTheHardwareStepUnlessGiven) {
    CaseDesign d = base_design();
    for (const Hardware h : {Hardware::imperial, Hardware::metric}) {
        d.hardware = h;
        const double step = h == Hardware::metric ? 0.0005 : inch / 32;
        // Dividing by the step and comparing with the nearest whole number shows the rounding
        // without fixing the length itself.
        const double length = laid_out(d, 0).layout.length;
        EXPECT_NEAR(length / step, std::round(length / step), 1e-9);
    }
    // The design is still metric after the loop, and 0.0123 is 24.6 steps of 0.0005, so rounding
    // of a given length would show.
    d.forward.length = 0.0123;
    EXPECT_EQ(laid_out(d, 0).layout.length, 0.0123);
    // The bulkhead is at least the plate given.
    d.forward.length.reset();
    // The given length has to be cleared first, or it would hide the effect of the thicker plate.
    // The length must cover the 0.08 plate and the 0.5 in spigot behind it.
    EXPECT_GE(laid_out(d, 0, 0.08).layout.length, 0.08 + 0.5 * inch);
}

// ---------------------------------------------------------------- every style and aft kind

// A layout that can be made: every groove and hole row inside the closure's
// body ahead of its spigot, the seal bore between the nominal bore and the
// largest bore the stock allows, the spigot inside the liner, and no wall of
// the aft end below nothing.
void expect_sensible(const CaseDesign& d, const ClosureLayout& l) {
    const ClosureGeometry& g = l.layout;
    // Positions run inward from the tube's end, and the body starts at the face. The spigot is the
    // last part of the length, so the body ends that much earlier.
    const double body_end = g.face + g.length - (g.spigot ? (*g.spigot)[0] : 0.0);
    // Each seal is its centre, its width and the diameter at the groove's bottom, which must be
    // smaller than the plug's or there would be no groove.
    for (const auto& [z, w, root] : g.seals) {
        EXPECT_GE(z - w / 2, g.face - 1e-12) << "groove at " << z;
        EXPECT_LE(z + w / 2, body_end + 1e-12) << "groove at " << z;
        EXPECT_LT(root, g.plug_d);
    }
    if (l.screws) {
        for (double z : g.rows) {
            // A hole that crossed zero would break out through the tube's end.
            EXPECT_GE(z - l.screws->hole_d / 2, 0) << "row at " << z;
            EXPECT_LE(z + l.screws->hole_d / 2, body_end + 1e-12) << "row at " << z;
            // Rows lie ahead of the grooves, so the innermost row's hole has to end before the
            // first groove's front edge; an O-ring over a screw hole could not seal. Bonded
            // closures have no grooves, hence the check for empty.
            if (!g.seals.empty()) {
                EXPECT_LT(z + l.screws->hole_d / 2, g.seals[0][0] - g.seals[0][1] / 2);
            }
        }
        EXPECT_GT(l.screws->engagement, 0);
    }
    const double nominal = d.tube.od - 2 * d.tube.wall;
    EXPECT_GE(l.gland.seal_d, nominal - 1e-12);
    // Boring for the seal takes metal from the tube, and least_tube_wall is the wall that must
    // remain on both sides.
    EXPECT_LE(l.gland.seal_d, d.tube.od - 2 * least_tube_wall(d.tube) + 1e-12);
    EXPECT_GT(g.plug_d, 0);
    EXPECT_LT(g.plug_d, l.gland.seal_d);
    if (g.spigot) {
        EXPECT_LT((*g.spigot)[1], nominal - d.liner.clearance - 2 * d.liner.thickness);
    }
    EXPECT_GE(g.plate, 0);
    EXPECT_GT(g.length, 0);
    // The plug, the nozzle bore and the lip hole must nest: carrier wall outside, ledge for the
    // nozzle to rest on, and a hole no smaller than the exit. A missing lip hole counts as 0 and
    // so fails the last check for a nozzle with a real exit.
    if (g.nozzle_bore) {
        EXPECT_GE(g.plug_d - *g.nozzle_bore, 0) << "carrier wall";
        EXPECT_GE(*g.nozzle_bore - g.lip_hole.value_or(0), 0) << "ledge";
        EXPECT_GE(g.lip_hole.value_or(0), d.nozzle.exit_d) << "lip hole";
    }
    // A nozzle seal implies a carried nozzle, which is dereferenced here without a check of its
    // own.
    if (g.nozzle_seal) {
        const auto& [z, w, root] = *g.nozzle_seal;
        EXPECT_GE(least_wall_in_window(*g.carried, g.face, g.plate, z, w, root), 0) << "nozzle wall under its groove";
    }
    if (!g.contour.empty()) {
        for (const auto& [z, w, root] : g.seals) {
            // Grooves are placed from the tube's end but the contour starts at the closure's face,
            // so the face is taken off before the two are compared.
            const double at = z - g.face;
            EXPECT_GE(root / 2 - max_radius_between(l, at - w / 2, at + w / 2), 0) << "throat wall under a groove";
        }
        // The last contour point is the entry, and its first number is a radius, hence half the
        // plug's diameter on the other side.
        EXPECT_GT(g.plug_d / 2, g.contour.back()[0]) << "throat wall at the entry";
    }
    if (g.insert) {
        EXPECT_LT((*g.insert)[0], g.plug_d / 2);
    }
}

TEST(LayoutClosure, EveryRetentionAndAftKindMakesSense) {
    struct Style {
        std::string name;
        Retention retention;
    };
    // Pins use the screw record with a different head, so they run through the same row rules with
    // a size from the pin table and two rows.
    Screws pins = screws(pin_table().front().key, 6, 2);
    pins.head = ScrewHead::dowel_pin;
    const Style styles[] = {
        {"screws", screws("1/4-20", 8, 1)}, {"pins", pins},
        {"snap ring", snap_ring("HO-275")}, {"retainer", thread(true)},
        {"thread", thread(false)},          {"bonded", bonded()},
    };
    const std::pair<AftKind, std::string> kinds[] = {{AftKind::carrier, "carrier"},
                                                     {AftKind::carrier_with_shoulder, "carrier with shoulder"},
                                                     {AftKind::integral_with_insert, "integral with insert"},
                                                     {AftKind::one_piece_graphite, "one-piece graphite"}};
    // Two tubes, six styles, four aft kinds and two ends make 96 layouts. The forward end is laid
    // out again for each aft kind, although its own settings stay the same.
    for (const bool bored : {false, true}) {
        for (const Style& style : styles) {
            for (const auto& [kind, kind_name] : kinds) {
                SCOPED_TRACE(style.name + ", " + kind_name + (bored ? ", bored tube" : ""));
                CaseDesign d = with_aft(bored ? bored_design() : base_design(), kind);
                d.forward.retention = style.retention;
                d.aft.retention = style.retention;
                d.forward.seal.count = 2;
                // Set for each style, including those that have no use for a thrust ring, to show
                // that the extra request does not upset the layout.
                d.forward.thrust_ring = ThrustRing{};
                for (int end : {0, 1}) {
                    SCOPED_TRACE(end == 0 ? "forward" : "aft");
                    auto l = layout_closure(d, end, 0.006);
                    ASSERT_TRUE(l) << l.error();
                    expect_sensible(d, *l);
                    EXPECT_EQ(l->end, end == 0 ? CaseEnd::forward : CaseEnd::aft);
                    // Only the retention's own record is present.
                    EXPECT_EQ(l->screws.has_value(), std::holds_alternative<Screws>(style.retention));
                    EXPECT_EQ(l->ring.has_value(), std::holds_alternative<SnapRing>(style.retention));
                    // The retainer and the threaded closure both use a Thread, so the variant's
                    // type cannot tell them apart. The style's name is tested instead.
                    EXPECT_EQ(l->thread.has_value(), style.name == "thread");
                    EXPECT_EQ(l->layout.retainer.has_value(), style.name == "retainer");
                    EXPECT_EQ(l->layout.rows.empty(), !l->screws);
                    // The one-piece nozzle closure alone has a contour and no plate.
                    const bool one_piece = end == 1 && d.nozzle.integral;
                    EXPECT_EQ(l->layout.contour.empty(), !one_piece);
                    if (one_piece) {
                        EXPECT_EQ(l->layout.plate, 0);
                    }
                    // A nozzle made in one piece with the closure is not carried in a seat and
                    // needs no seal of its own, so both records are absent together.
                    EXPECT_EQ(l->layout.carried.has_value(), end == 1 && !one_piece);
                    EXPECT_EQ(l->nozzle_gland.has_value(), end == 1 && !one_piece);
                    // Graphite rules wherever graphite sits at the aft end.
                    EXPECT_EQ(l->layout.graphite.has_value(), end == 1);
                    // The nozzle's jet leaves through the aft retainer, so that ring must be open;
                    // the forward one has no such need.
                    if (end == 1 && l->layout.retainer) {
                        EXPECT_GT(l->layout.retainer->bore, 0);
                    }
                }
            }
        }
    }
}

TEST(LayoutClosure, CarriedNozzleSeat) {
    CaseDesign d = base_design();
    // A metal nozzle, so that the layout has no graphite record and the groove follows the rule
    // for metal.
    d.nozzle.material = "6061-T6";
    ClosureLayout l = laid_out(d, 1, 0.004);
    const ClosureGeometry& g = l.layout;
    // The seat is deep enough for the holes: a 1/4-20 row at 0.5 in with
    // its 0.257 in clearance hole and 1/16 in beyond, up to 1/32 in.
    const double tapped = 0.0065278 / 2 + 0.0127 + inch / 16;
    // 0.0032639 + 0.0127 + 0.0015875 = 0.0175514 m is 22.1 steps of 1/32 in, so the seat is 23
    // steps deep, about 0.01826 m. That overrides the thinner 0.004 plate passed in.
    EXPECT_NEAR(g.plate, std::ceil(tapped / (inch / 32) - 1e-9) * (inch / 32), 1e-15);
    EXPECT_NEAR(*g.nozzle_bore, 0.05 + 0.004 * inch, 1e-15);
    // No shoulder: the exit plus 0.03 in, within 1/8 in of the bore.
    EXPECT_NEAR(*g.lip_hole, 0.035 + 0.03 * inch, 1e-15);
    // The protrusion is minus the seat's depth: the nozzle's exit lies that far inside the
    // closure's face.
    EXPECT_EQ(g.carried->protrusion, -g.plate);
    EXPECT_FALSE(g.graphite);
    // A metal nozzle's groove keeps 1/16 in from both ends of its body.
    const auto& [z, w, root] = *g.nozzle_seal;
    EXPECT_GE(z - w / 2, g.face + g.plate + inch / 16 - 1e-12);
    EXPECT_LE(z + w / 2, g.face + g.plate + g.carried->length - inch / 16 + 1e-12);
    EXPECT_EQ(w, l.nozzle_gland->groove_w);
    EXPECT_EQ(root, l.nozzle_gland->groove_d);
    // The body holds the whole nozzle.
    EXPECT_GE(g.length, g.plate + g.carried->length);

    // Without screws the seat is the plate itself; a shoulder's lip hole
    // clears the exit by 1/16 in.
    d.aft.retention = snap_ring("HO-275");
    // The shoulder changes the lip hole, which must now clear the exit by more; the seat's depth
    // depends on the retention changed in the line before.
    d.nozzle.shoulder = 0.01;
    l = laid_out(d, 1, 0.004);
    EXPECT_EQ(l.layout.plate, 0.004);
    EXPECT_NEAR(*l.layout.lip_hole, 0.035 + inch / 8 + 0.004 * inch, 1e-15);
    // The standalone nozzle_seat must agree exactly with the layout, because the plate is sized
    // from it before a layout exists.
    EXPECT_EQ(nozzle_seat(d.nozzle), (NozzleSeat{*l.layout.nozzle_bore, *l.layout.lip_hole}));
}

TEST(LayoutClosure, OnePieceNozzleClosure) {
    CaseDesign d = with_aft(base_design(), AftKind::integral_with_insert);
    d.aft.seal.count = 2;
    ClosureLayout l = laid_out(d, 1, 0.02);
    const ClosureGeometry& g = l.layout;
    // The nozzle is the closure itself, so there is neither a separate bulkhead plate nor a bore
    // to seat a nozzle in.
    EXPECT_EQ(g.plate, 0);
    EXPECT_FALSE(g.nozzle_bore);
    // The insert is centred on the middle of the throat land (no land here:
    // on the throat, (0.035 − 0.015)/2 / tan 15° from the exit).
    const double throat_z = 0.01 / std::tan(15 * std::numbers::pi / 180);
    ASSERT_TRUE(g.insert);
    // The insert runs 0.01 to each side of the throat. With the throat at 0.01 / tan 15° = 0.03732
    // m, it spans 0.02732 to 0.04732 m.
    EXPECT_NEAR((*g.insert)[1], throat_z - 0.01, 1e-12);
    EXPECT_NEAR((*g.insert)[2], throat_z + 0.01, 1e-12);
    EXPECT_EQ((*g.insert)[0], 0.015);
    // The two grooves keep their pitch and clear the screw row.
    ASSERT_EQ(g.seals.size(), 2u);
    const double gw = l.gland.groove_w;
    // This land is wider than in the carried kind: the ring's section times 1.5 joins the choice,
    // and the largest of the three is used.
    const double land = std::fmax(std::fmax(1.5 * l.gland.oring.cs, gw), inch / 16);
    EXPECT_NEAR(g.seals[1][0] - g.seals[0][0], gw + land, 1e-12);
    EXPECT_GE(g.seals[0][0] - gw / 2, after_screw_row(l) - 1e-12);
    // The grooves sit where the wall under them is at least as thick as
    // where they started.
    const auto wall_at = [&](double first_centre) {
        // One metre is thicker than any wall here, so the first fmin replaces it.
        double least = 1;
        for (int i = 0; i < 2; ++i) {
            // z is the front edge of groove i when the pair starts at first_centre. The two move
            // together with a fixed pitch, so the thinner of their two walls is the measure.
            const double z = first_centre - gw / 2 + i * (gw + land);
            least = std::fmin(least, l.gland.groove_d / 2 - max_radius_between(l, z, z + gw));
        }
        return least;
    };
    // Where the first groove would stand without any search: behind the screw row, after half a
    // groove width or 1/16 in of land, whichever is more.
    const double start = after_screw_row(l) + std::fmax(gw / 2, inch / 16) + gw / 2;
    EXPECT_GE(wall_at(g.seals[0][0]), wall_at(start));

    // A given insert start is kept.
    d.nozzle.insert->start = 0.004;
    // The insert keeps its length of 0.02 from the given start, so it ends at 0.024, and it is no
    // longer centred on the throat.
    EXPECT_EQ(*laid_out(d, 1).layout.insert, (std::array<double, 3>{0.015, 0.004, 0.024}));

    // Screw rows move inward in 1/32 in steps, off the wide exit cone,
    // until the thread has room in the wall left beside the gas side.
    CaseDesign tight = with_aft(base_design(), AftKind::integral_with_insert);
    // A large screw, an edge distance of one diameter and a wide exit together leave too little
    // wall at the first place tried, 0.375 in from the end, which forces the row inward.
    Screws big = screws("3/8-16", 8, 1);
    big.edge_factor = 1;
    tight.aft.retention = big;
    tight.nozzle.exit_d = 0.06;
    const ClosureLayout moved = laid_out(tight, 1);
    const double u = moved.layout.rows[0];
    // How many 1/32 in steps the row moved from that first place. It must be a whole number, and
    // large enough to show that the search really ran.
    const double steps = (u - 0.375 * inch) / (inch / 32);
    EXPECT_GT(steps, 10);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    // The contour is drawn with the plug diameter and groove depth that the layout settled on, so
    // the room measured below is that of the finished part.
    const std::vector<RzPoint> contour = design_nozzle_contour(tight, moved.layout.plug_d, moved.gland.depth);
    const double half = moved.screws->size.clearance / 2;
    // Room is the wall from the plug's outside to the gas side, taken at the wider of the
    // contour's radii at the hole's two edges.
    const auto room = [&](double z) {
        return moved.layout.plug_d / 2 -
               std::fmax(interpolate_radius(contour, z - half), interpolate_radius(contour, z + half));
    };
    // 1.5 diameters of thread and 0.03 in beyond the hole's end: 0.5625 + 0.03 = 0.5925 in.
    const double need = 1.5 * 0.375 * inch + 0.03 * inch;
    EXPECT_GE(room(u), need);
    // One step less would not have been enough, so the row stopped at the first place that fits
    // and was not moved further than needed.
    EXPECT_LT(room(u - inch / 32), need);
    expect_sensible(tight, moved);
}

// ---------------------------------------------------------------- bulkhead plate

TEST(BulkheadPlate, GivenOnePieceOrSized) {
    // 1000 psi in pascals, about 6.895 MPa.
    const double p = 1000 * 6894.757293168;
    CaseDesign d = base_design();
    // Sized: the plate formula with the seat that the layout will use.
    const NozzleSeat seat = nozzle_seat(d.nozzle);
    EXPECT_EQ(bulkhead_plate(d, 1, p, 350), plate_capacity(d, 1, p, 350, seat.bore, seat.lip_hole));
    // The forward end has no nozzle, so its plate is sized as a full disc, with 0 for both the
    // bore and the hole.
    EXPECT_EQ(bulkhead_plate(d, 0, p, 350), plate_capacity(d, 0, p, 350, 0, 0));
    // A lip hole wider than the bore less 1/8 in is held there.
    d.nozzle.shoulder = 0.01;
    // The shoulder rule gives a lip hole of 0.049 + 0.003175 + 0.0001016 = 0.05228 m, wider than
    // the 0.0501 m bore itself. The plate is then sized with 0.04693 m, which leaves a ledge of
    // 1/16 in on each side.
    d.nozzle.exit_d = 0.049;
    const NozzleSeat wide = nozzle_seat(d.nozzle);
    ASSERT_GT(wide.lip_hole, wide.bore - inch / 8);
    EXPECT_EQ(bulkhead_plate(d, 1, p, 350), plate_capacity(d, 1, p, 350, wide.bore, wide.bore - inch / 8));

    // A one-piece nozzle closure has none, unless the design gives one.
    d.nozzle.integral = true;
    EXPECT_EQ(bulkhead_plate(d, 1, p, 350), 0.0);
    d.aft.plate = 0.004;
    // A plate in the design wins even where the closure would have none.
    EXPECT_EQ(bulkhead_plate(d, 1, p, 350), 0.004);
    d.forward.plate = 0.007;
    EXPECT_EQ(bulkhead_plate(d, 0, p, 350), 0.007);

    // The given plate has to go first, so that the plate must be sized and the material looked up.
    d.forward.plate.reset();
    d.forward.material = "unobtainium";
    EXPECT_EQ(bulkhead_plate(d, 0, p, 350).error(), "unobtainium is not in the materials catalog.");
}

// ---------------------------------------------------------------- graphite fit

TEST(GraphiteFit, FilletAtItsLimit) {
    struct Case {
        std::string name;
        CaseDesign design;
        std::string place;
        std::string contact;
        // The radius asked, 1e-8 m over the most, and the most: written
        // apart, in millimetres at least.
        std::string asked, most;
    };
    const Case cases[] = {
        {"shoulder", with_aft(base_design(), AftKind::carrier_with_shoulder), "the nozzle's shoulder",
         "0.062 in (1.59 mm)", "0.108595 in (2.75830 mm)", "0.108594 in (2.75829 mm)"},
        {"spigot", with_aft(base_design(), AftKind::one_piece_graphite), "the root of the liner spigot",
         "0.016 in (0.40 mm)", "0.065429 in (1.66190 mm)", "0.065429 in (1.66189 mm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = c.design;
        const ClosureLayout plain = laid_out(d, 1);
        ASSERT_TRUE(plain.layout.graphite);
        // The layout reports the largest radius that fits, so the limit is read from a run without
        // a request and then probed from both sides.
        const double most = plain.layout.graphite->fillet_max;
        ASSERT_GT(most, 0);
        EXPECT_FALSE(check_graphite_fit(d, plain));

        // The refusal has a tolerance: 1e-9 m over the limit passes as rounding, while 1e-8 m over
        // is refused.
        d.nozzle.graphite.graphite_internal_fillet_radius = most + 1e-9;
        ClosureLayout l = laid_out(d, 1);
        // The limit must not depend on what was asked, and the radius asked is kept as given, not
        // cut down to fit.
        EXPECT_EQ(l.layout.graphite->fillet_max, most);
        EXPECT_EQ(l.layout.graphite->fillet_asked, most + 1e-9);
        EXPECT_FALSE(check_graphite_fit(d, l));

        const double asked = most + 1e-8;
        d.nozzle.graphite.graphite_internal_fillet_radius = asked;
        l = laid_out(d, 1);
        EXPECT_EQ(check_graphite_fit(d, l),
                  "The graphite fillet radius R" + c.asked + " does not fit " + c.place + ": it takes at most R" +
                      c.most +
                      " there (with the clearance, the carrier's relief and at least " + c.contact +
                      " of seat contact). Make it smaller on the Aft closure card (Advanced), or leave it blank for "
                      "Vessora's default.");
    }
}

TEST(GraphiteFit, ReliefAndGrooveRoom) {
    CaseDesign d = with_aft(base_design(), AftKind::carrier_with_shoulder);
    d.aft.retention = snap_ring("HO-275");
    ClosureLayout l = laid_out(d, 1);
    const double ledge = (*l.layout.nozzle_bore - *l.layout.lip_hole) / 2 - l.layout.graphite->al_corner_r;
    // Makes sure that the ledge is the limit reached first. Otherwise the lip's thickness would
    // decide and the radii below would not test the ledge.
    ASSERT_LT(ledge, l.layout.plate);
    d.nozzle.graphite.carrier_relief_radius = ledge - 1e-6;
    EXPECT_FALSE(check_graphite_fit(d, laid_out(d, 1)));
    // A relief exactly as wide as the ledge would leave nothing to rest on, so the limit itself is
    // refused, while a micrometre less passes.
    d.nozzle.graphite.carrier_relief_radius = ledge;
    l = laid_out(d, 1);
    EXPECT_EQ(l.layout.graphite->relief_r, ledge);
    EXPECT_EQ(check_graphite_fit(d, l),
              "The carrier's relief radius R" + inches_mm_text(ledge) + " is wider than its ledge (" +
                  inches_mm_text(ledge) + ") or thicker than its lip (" + inches_mm_text(l.layout.plate) +
                  "). Make it smaller on the Aft closure card (Advanced), or leave it blank.");

    // Setbacks of exactly 0 pass; 2e-9 m short is refused.
    ClosureLayout made;
    // The record is filled by hand because a real layout would hardly land on a setback of exactly
    // 0.
    made.layout.graphite = GraphiteLayout{};
    made.layout.graphite->groove_w = 0.0036;
    made.layout.graphite->setbacks = {{0, 0}, {0.001, 0}};
    const CaseDesign plain = base_design();
    EXPECT_FALSE(check_graphite_fit(plain, made));
    // A shortfall in any pair must be found, so the bad value sits at the far end of the list.
    made.layout.graphite->setbacks[1][1] = -2e-9;
    EXPECT_EQ(check_graphite_fit(plain, made),
              "The nozzle's O-ring groove (0.142 in (3.60 mm) wide) has no room on its OD: the land between its "
              "edges is shorter than the groove. Lengthen the nozzle, or fit it again on the Aft closure card.");

    // No graphite block: nothing to refuse, whatever the settings.
    CaseDesign metal = base_design();
    metal.nozzle.material = "6061-T6";
    metal.nozzle.shoulder = 0.01;
    // Radii of a metre would fail both checks above if they were looked at; without a graphite
    // record they are not.
    metal.nozzle.graphite.graphite_internal_fillet_radius = 1.0;
    metal.nozzle.graphite.carrier_relief_radius = 1.0;
    const ClosureLayout none = laid_out(metal, 1);
    EXPECT_FALSE(none.layout.graphite);
    EXPECT_FALSE(check_graphite_fit(metal, none));
}

TEST(GraphiteFit, ShortNozzleLeavesNoRoomForItsGroove) {
    CaseDesign d = base_design();
    // A nozzle of 3 mm is too short for its groove. The layout still succeeds and shows the lack
    // of room as a negative setback; the refusal comes from check_graphite_fit.
    d.nozzle.length = 0.003;
    const ClosureLayout l = laid_out(d, 1);
    ASSERT_TRUE(l.layout.graphite);
    ASSERT_EQ(l.layout.graphite->setbacks.size(), 1u);
    EXPECT_LT(l.layout.graphite->setbacks[0][0], 0);
    auto refusal = check_graphite_fit(d, l);
    ASSERT_TRUE(refusal);
    // Only the start is compared, because the width that follows comes from the ring chosen.
    EXPECT_TRUE(refusal->starts_with("The nozzle's O-ring groove (")) << *refusal;
}

// ---------------------------------------------------------------- the record as JSON

ClosureLayout sample_layout() {
    ClosureLayout l;
    // The parts left unset, among them the screws, ring, thread and nozzle gland, are the ones
    // that AbsentPartsAreNull expects as null. Filling one in here means changing that list.
    l.end = CaseEnd::aft;
    l.layout.face = 0.003;
    l.layout.length = 0.04;
    l.layout.plug_d = 0.0508;
    l.layout.rows = {0.01, 0.02};
    l.layout.seals = {{0.025, 0.0024, 0.046}};
    l.layout.plate = 0.006;
    l.layout.contour = {{0.02, 0}, {0.006, 0.03}};
    l.layout.insert = std::array<double, 3>{0.012, 0.01, 0.03};
    l.layout.graphite = GraphiteLayout{.groove_w = 0.0024, .setbacks = {{0.001, 0.002}}, .contact = {0.1, 0.2}};
    auto g = oring_for_seal(0.0492506, std::nullopt);
    if (g) l.gland = *g;
    return l;
}

TEST(ClosureLayoutJson, AbsentPartsAreNull) {
    const ClosureLayout l = sample_layout();
    const json::Value v = json::to_value(l);
    for (std::string_view key : {"nozzle_gland", "screws", "ring", "thread"}) {
        // A key must be there with a null, not be left out, so that readers find the same keys in
        // each record. The ASSERT keeps a missing key from being dereferenced.
        SCOPED_TRACE(key);
        ASSERT_NE(v.find(key), nullptr);
        EXPECT_TRUE(v.find(key)->is_null());
    }
    const json::Value& geometry = *v.find("layout");
    for (std::string_view key : {"groove", "thread", "nozzle_bore", "lip_hole", "nozzle_seal", "spigot", "washer",
                                 "thrust", "carried", "seal_zone", "retainer"}) {
        SCOPED_TRACE(key);
        ASSERT_NE(geometry.find(key), nullptr);
        EXPECT_TRUE(geometry.find(key)->is_null());
    }
    // The whole zero is written as 0.0, since a double keeps its kind in the text.
    EXPECT_EQ(json::write_compact(*geometry.find("contour")), "[[0.02,0.0],[0.006,0.03]]");
    EXPECT_EQ(json::write_compact(*geometry.find("insert")), "[0.012,0.01,0.03]");
}

TEST(ClosureLayoutJson, KeysInDeclarationOrderAndRoundTrip) {
    ClosureLayout l = sample_layout();
    // The optional parts are filled with values unlike their defaults, so that a field lost on the
    // way out or back shows in the final comparison.
    l.screws = ScrewLayout{.size = pin_table().front(), .count = 8, .rows = 2, .per_row = 4,
                           .head = ScrewHead::dowel_pin, .material_key = "416-stainless"};
    l.thread = ThreadLayout{};
    l.thread->pitch = inch / 16;
    l.thread->callout_internal = "1.900-16 UN-2B";
    l.layout.carried = CarriedNozzle{.contour = {{0.01, 0}}, .outside = {{0.02, 0}, {0.02, 0.05}}, .length = 0.05};
    l.layout.retainer = RetainerLayout{};
    l.layout.retainer->knurl = "straight knurl";
    l.layout.retainer->material = "6061-T6";
    l.layout.thrust = ThrustRingLayout{.kind = "flange", .od = 0.07};
    // Written straight from the record and not through json::Value, whose objects sort their keys
    // and would lose the declaration order.
    const std::string text = json::to_compact(l);

    const auto keys_in_order = [&](std::initializer_list<std::string_view> keys) {
        // The search goes forward from the last key found, so a key in the wrong place is not
        // found. Keys of nested records may lie in between, and "thread" is listed twice: once
        // inside the layout and once at the top level.
        std::size_t at = 0;
        for (std::string_view key : keys) {
            const std::size_t found = text.find(fmt::format("\"{}\":", key), at);
            ASSERT_NE(found, std::string::npos) << key;
            at = found;
        }
    };
    keys_in_order({"end", "layout", "face", "length", "plug_d", "rows", "groove", "thread", "seals", "plate",
                   "nozzle_bore", "lip_hole", "nozzle_seal", "spigot", "washer", "contour", "insert", "thrust",
                   "carried", "seal_zone", "retainer", "graphite", "gland", "nozzle_gland", "screws", "ring",
                   "thread"});
    EXPECT_TRUE(text.starts_with(R"({"end":"aft","layout":{"face":0.003,)")) << text;

    // The text and the tree are read by different calls, so both are checked. Exact equality is
    // fair because the shortest digits written read back as the same double.
    auto back = json::read_text<ClosureLayout>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, l);
    auto from_tree = json::read<ClosureLayout>(json::to_value(l));
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(*from_tree, l);
}

TEST(ClosureLayoutJson, NumbersThatAreNotFiniteAreNull) {
    ClosureLayout l = sample_layout();
    l.layout.face = nan;
    l.layout.rows = {inf};
    // The null has to keep its place in the array, so that the two finite numbers stay at their
    // own positions.
    l.layout.insert = std::array<double, 3>{-inf, 0, 1};
    const std::string text = json::to_compact(l);
    EXPECT_NE(text.find(R"("face":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("rows":[null])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("insert":[null,0.0,1.0])"), std::string::npos) << text;
}

}  // namespace
}  // namespace vessora
