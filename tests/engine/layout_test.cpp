#include "engine/layout.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/geometry.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// ---------------------------------------------------------------- designs

Screws screws(std::string size, std::uint32_t count, std::uint32_t rows) {
    Screws s;
    s.auto_ = false;
    s.size = std::move(size);
    s.count = count;
    s.rows = rows;
    s.edge_factor = 2;
    s.row_pitch_factor = 3;
    s.engagement_factor = 1.5;
    return s;
}

SnapRing snap_ring(std::string ring) {
    SnapRing r;
    r.auto_ = false;
    r.ring = std::move(ring);
    r.edge = 0.006;
    return r;
}

Thread thread(bool separate) {
    Thread t;
    t.auto_ = false;
    t.pitch = inch / 16;
    t.engagement = 0.5 * inch;
    t.separate = separate;
    return t;
}

Bonded bonded() {
    Bonded b;
    b.auto_ = false;
    b.adhesive = "ea9394";
    b.length = 0.03;
    b.bondline = 0.0002;
    return b;
}

// A 3.000 × 0.125 in 6061-T6 tube with a paper-phenolic liner, 6061-T6
// closures held by eight 1/4-20 screws in one row, and a separate graphite
// nozzle seated in the aft closure.
CaseDesign base_design() {
    CaseDesign d;
    d.tube.od = 3.0 * inch;
    d.tube.wall = 0.125 * inch;
    d.tube.length = 0.6;
    d.tube.material = "6061-T6";
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.002;
    d.liner.clearance = 0.0005;
    Closure c;
    c.material = "6061-T6";
    c.retention = screws("1/4-20", 8, 1);
    c.seal.count = 1;
    c.seal.compound = "nitrile-70";
    c.fit_clearance = 0.0001;
    d.forward = c;
    d.aft = c;
    d.nozzle.throat_d = 0.015;
    d.nozzle.exit_d = 0.035;
    d.nozzle.outer_d = 0.05;
    d.nozzle.length = 0.06;
    d.nozzle.material = "graphite";
    d.factors.df_ultimate = 1.5;
    d.factors.df_yield = 1.25;
    d.factors.proof_factor = 1.5;
    return d;
}

ClosureLayout laid_out(const CaseDesign& d, int end, double plate = 0.006) {
    auto l = layout_closure(d, end, plate);
    if (!l) ADD_FAILURE() << l.error();
    return l ? *l : ClosureLayout{};
}

// Where the O-ring grooves may start behind a screw row.
double after_screw_row(const ClosureLayout& l) {
    const ScrewSize& s = l.screws->size;
    return l.layout.rows.back() + s.clearance / 2 + std::fmax(s.d / 2, inch / 16);
}

// ---------------------------------------------------------------- worked numbers

TEST(LayoutClosure, ScrewRowsAndGrooveCounts) {
    struct Case {
        std::uint32_t count, rows;
        std::size_t laid_rows;
        std::uint32_t per_row;
    };
    for (const Case c : {Case{5, 2, 2, 3}, Case{8, 0, 1, 8}, Case{8, 3, 2, 4}, Case{7, 1, 1, 7}}) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.rows);
        CaseDesign d = base_design();
        d.forward.retention = screws("1/4-20", c.count, c.rows);
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.screws);
        ASSERT_EQ(l.layout.rows.size(), c.laid_rows);
        EXPECT_EQ(l.screws->rows, c.laid_rows);
        EXPECT_EQ(l.screws->per_row, c.per_row);
        EXPECT_EQ(l.screws->count, c.count);
        // The first row two diameters in, the second three diameters behind it.
        EXPECT_DOUBLE_EQ(l.layout.rows[0], 2 * 0.25 * inch);
        if (c.laid_rows == 2) {
            EXPECT_DOUBLE_EQ(l.layout.rows[1] - l.layout.rows[0], 3 * 0.25 * inch);
        }
    }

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
    small.tube.od = 1.5 * inch;
    small.forward.seal.dash = "-024";
    small.forward.seal.count = 2;
    const ClosureLayout narrow = laid_out(small, 0);
    const double gw = narrow.gland.groove_w;
    ASSERT_LT(gw, inch / 8);
    const auto& s = narrow.layout.seals;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0][0] - gw / 2 - after_screw_row(narrow), inch / 16, 1e-15);
    EXPECT_NEAR(s[1][0] - s[0][0] - gw, std::fmax(gw, inch / 16), 1e-15);
    EXPECT_EQ(s[0][1], gw);
    EXPECT_EQ(s[0][2], narrow.gland.groove_d);

    CaseDesign big = base_design();
    big.forward.seal.count = 2;
    const ClosureLayout wide = laid_out(big, 0);
    const double w = wide.gland.groove_w;
    ASSERT_GT(w, inch / 8);
    EXPECT_NEAR(wide.layout.seals[0][0] - w / 2 - after_screw_row(wide), w / 2, 1e-15);
    EXPECT_NEAR(wide.layout.seals[1][0] - wide.layout.seals[0][0] - w, w, 1e-15);
}

TEST(LayoutClosure, GraphiteSnapRingWasher) {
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
        std::get<SnapRing>(d.forward.retention).groove = std::array<double, 2>{d.tube.od - 0.125 * inch, 0.002};
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.layout.washer);
        const auto [t, od, id] = *l.layout.washer;
        EXPECT_EQ(t, c.washer);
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
    std::get<SnapRing>(metal.forward.retention).washer = 0.002;
    EXPECT_EQ((*laid_out(metal, 0).layout.washer)[0], 0.002);
}

TEST(LayoutClosure, RetainerThreadCallouts) {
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
        Thread t = thread(true);
        t.pitch = c.pitch;
        d.forward.retention = t;
        const ClosureLayout l = laid_out(d, 0);
        ASSERT_TRUE(l.layout.retainer);
        const RetainerLayout& r = *l.layout.retainer;
        EXPECT_NEAR(r.major_d, c.major, 1e-12);
        EXPECT_EQ(r.callout_internal, c.internal);
        EXPECT_EQ(r.callout_external, c.external);
        EXPECT_NEAR(r.minor_d, r.major_d - 1.082532 * c.pitch, 1e-15);
        EXPECT_EQ(r.material, "6061-T6");
        // The retainer's spigot sets the face; the seals start past its
        // thread, undercut and lead-in.
        EXPECT_EQ(l.layout.face, r.spigot);
        EXPECT_GE(l.layout.seals[0][0] - l.gland.groove_w / 2,
                  c.pitch + r.spigot + r.undercut_w + r.lead_in + inch / 16 - 1e-12);
        EXPECT_FALSE(l.thread);
    }

    // A whole sixteenth is series UN; a given major is used as it is.
    CaseDesign d = base_design();
    Thread t = thread(true);
    t.major = 3.0 * inch;
    d.forward.retention = t;
    EXPECT_EQ(laid_out(d, 0).layout.retainer->callout_internal, "3.000-16 UN-2B");
}

TEST(LayoutClosure, ClosureThreadedIntoTheTube) {
    CaseDesign d = base_design();
    d.aft.retention = thread(false);
    const ClosureLayout l = laid_out(d, 1);
    ASSERT_TRUE(l.thread);
    const double bore = 2.75 * inch;
    EXPECT_NEAR(l.thread->major_d, bore + 1.082532 * inch / 16, 1e-15);
    EXPECT_EQ(l.thread->minor_d, bore);
    EXPECT_EQ(l.thread->engagement, 0.5 * inch);
    // 2.750 + 1.082532/16 = 2.81766 in.
    EXPECT_EQ(l.thread->callout_internal, "2.818-16 UN-2B");
    EXPECT_EQ(l.thread->callout_external, "2.818-16 UN-2A");
    EXPECT_EQ(l.layout.thread, 0.5 * inch);
    EXPECT_FALSE(l.layout.retainer);
    // Seals behind 1.5 pitches, the engagement and 1/16 in.
    EXPECT_NEAR(l.layout.seals[0][0] - l.gland.groove_w / 2,
                1.5 * inch / 16 + 0.5 * inch + inch / 16 + std::fmax(l.gland.groove_w / 2, inch / 16), 1e-15);
}

TEST(LayoutClosure, SpigotLength) {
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
        if (c.spigot == 0) {
            EXPECT_FALSE(l.layout.spigot);
            continue;
        }
        ASSERT_TRUE(l.layout.spigot);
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
    EXPECT_EQ(l.screws->length, 0.0127);
    EXPECT_TRUE(l.screws->length_stock);
    EXPECT_EQ(l.screws->material_key, "alloy-steel-f835");
    EXPECT_EQ(l.screws->edge, l.layout.rows[0]);
    EXPECT_EQ(l.screws->hole_d, l.screws->size.clearance);
    EXPECT_FALSE(l.screws->fallback);

    // A bit more: the next stock length.
    d.tube.wall = 0.13 * inch;
    l = laid_out(d, 0);
    EXPECT_EQ(l.screws->length, 0.015875);

    // A 2 in wall leaves no stock length long enough (2 in at most): the need itself.
    d.tube.od = 6 * inch;
    d.tube.wall = 2 * inch;
    l = laid_out(d, 0);
    EXPECT_FALSE(l.screws->length_stock);
    EXPECT_DOUBLE_EQ(l.screws->length, 2 * inch + 1.5 * 0.25 * inch);

    // The engagement is held to the room in the plug, 0.1 in in from its edge.
    std::get<Screws>(d.forward.retention).engagement_factor = 100;
    l = laid_out(d, 0);
    EXPECT_DOUBLE_EQ(l.screws->engagement, l.layout.plug_d / 2 - 0.1 * inch);
}

TEST(LayoutClosure, FastenerMaterial) {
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
    cases.push_back({"no ring", d, 1, "No catalog snap ring fits a 2.750 in bore: choose another retention or tube."});
    d = base_design();
    d.forward.seal.dash = "-999";
    cases.push_back({"closure O-ring", d, 0, oring_for_seal(bore, "-999").error()});
    d = base_design();
    d.nozzle.outer_d = 2.0;
    auto no_ring = oring_for_seal(nozzle_seat(d.nozzle).bore, std::nullopt);
    ASSERT_FALSE(no_ring);
    cases.push_back({"nozzle O-ring", d, 1, no_ring.error()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = layout_closure(c.design, c.end, 0.006);
        ASSERT_FALSE(l);
        EXPECT_EQ(l.error(), c.sentence);
    }
    // Without a nozzle seal the nozzle's bore needs no ring.
    d.nozzle.seal = false;
    EXPECT_TRUE(layout_closure(d, 1, 0.006));
}

TEST(LayoutClosure, SnapRingInTheDesignsGroove) {
    CaseDesign d = base_design();
    const double groove_d = 2.75 * inch + 0.0625 * inch;  // 1/32 in deep
    SnapRing named = snap_ring("HO-275");
    named.groove = std::array<double, 2>{groove_d, 0.0025};
    d.forward.retention = named;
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
    const double depth = 0.03125 * inch;
    EXPECT_NEAR(l.ring->thrust_groove, std::fmin(depth / ((row->groove_d - row->bore) / 2), 1.0) * row->thrust_groove,
                1e-9);
    EXPECT_EQ(l.ring->series, "HO-275 in a groove 0.031 in deep (half the wall)");
    EXPECT_EQ(l.layout.groove, (std::array<double, 2>{0.006, 0.0025}));

    // A key no ring has, with a groove given: the ring nearest the bore.
    std::get<SnapRing>(d.forward.retention).ring = "XX-1";
    l = laid_out(d, 0);
    EXPECT_EQ(l.ring->id, "HO-275");  // bore 2.750 in exactly
    EXPECT_EQ(l.ring->series, "HO-275 rating (nearest bore; the maker's ring is not rated)");

    // Without a groove the catalog row is taken unchanged.
    std::get<SnapRing>(d.forward.retention) = snap_ring("HO-275");
    EXPECT_EQ(*laid_out(d, 0).ring, *row);
}

TEST(LayoutClosure, ForwardThrustRing) {
    CaseDesign d = base_design();
    d.forward.thrust_ring = ThrustRing{};
    // A flange 1/8 in thick with a 1/8 in lip (0.04 × 3 in is less).
    const auto expect_ring = [](const ThrustRingLayout& got, const ThrustRingLayout& want) {
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_NEAR(got.od, want.od, 1e-15);
        EXPECT_NEAR(got.id, want.id, 1e-15);
        EXPECT_NEAR(got.thickness, want.thickness, 1e-15);
        EXPECT_NEAR(got.reach, want.reach, 1e-15);
    };
    ClosureLayout l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.thrust);
    expect_ring(*l.layout.thrust, {"flange", 3.25 * inch, 3.0 * inch, inch / 8, inch / 8});
    d.forward.thrust_ring = ThrustRing{false, 0.005, 0.004};
    l = laid_out(d, 0);
    expect_ring(*l.layout.thrust, {"flange", 3.0 * inch + 0.008, 3.0 * inch, 0.005, 0.005});
    // On a 4 in tube the lip is 0.04 × 4 = 0.16 in, up to 0.15625 + 1/32 in.
    d.tube.od = 4 * inch;
    d.forward.thrust_ring = ThrustRing{};
    expect_ring(*laid_out(d, 0).layout.thrust, {"flange", 4.375 * inch, 4 * inch, inch / 8, inch / 8});
    d.tube.od = 3 * inch;

    // Behind a snap ring, a boss whose thickness is its reach.
    d.forward.retention = snap_ring("HO-275");
    l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.thrust);
    EXPECT_EQ(l.layout.thrust->kind, "boss");
    EXPECT_EQ(l.layout.thrust->thickness, l.layout.thrust->reach);
    EXPECT_NEAR(l.layout.thrust->reach, l.layout.face + inch / 8, 1e-15);
    EXPECT_NEAR(l.layout.thrust->od, 0.6 * 2.75 * inch, 1e-15);

    // A separate retainer carries the thrust itself; the aft end has none.
    d.forward.retention = thread(true);
    EXPECT_FALSE(laid_out(d, 0).layout.thrust);
    d.aft.thrust_ring = ThrustRing{};
    EXPECT_FALSE(laid_out(d, 1).layout.thrust);
}

// A 3.000 × 0.125 in tube turned from 3.000 × 0.250 stock with bored seal zones.
CaseDesign bored_design() {
    CaseDesign d = base_design();
    d.tube.bore_seal_zones = true;
    d.tube.supply = TubeSupply{};
    d.tube.supply->stock_od = 3.0 * inch;
    d.tube.supply->stock_wall = 0.125 * inch;
    d.tube.supply->od_tol = 0.01 * inch;
    d.tube.supply->wall_tol = 0.01 * inch;
    return d;
}

TEST(LayoutClosure, BoredSealZone) {
    // 3.000 − 0.250 + 0.010 + 0.020 + 0.004 = 2.784 in, up to 2.785 in.
    CaseDesign d = bored_design();
    ClosureLayout l = laid_out(d, 0);
    EXPECT_NEAR(l.gland.seal_d, 2.785 * inch, 1e-12);
    EXPECT_NEAR(l.layout.plug_d, 2.785 * inch - 0.0001, 1e-12);
    ASSERT_TRUE(l.layout.seal_zone);
    const double spigot = (*l.layout.spigot)[0];
    EXPECT_EQ(*l.layout.seal_zone, (std::array<double, 3>{0, l.layout.face + l.layout.length - spigot, l.gland.seal_d}));

    // Behind a retainer the zone starts past its thread relief.
    d.forward.retention = thread(true);
    l = laid_out(d, 0);
    ASSERT_TRUE(l.layout.seal_zone);
    const RetainerLayout& r = *l.layout.retainer;
    EXPECT_EQ((*l.layout.seal_zone)[0], r.relief_x + r.relief_w);
    // The retainer's lead-in climbs from the bored zone to its relief.
    EXPECT_NEAR(r.lead_in, (r.relief_d - 2.785 * inch) / 2 / std::tan(15 * std::numbers::pi / 180), 1e-12);

    // A bonded closure has no grooves, so no zone; nor has a tube without bored zones.
    d.forward.retention = bonded();
    EXPECT_FALSE(laid_out(d, 0).layout.seal_zone);
    EXPECT_FALSE(laid_out(base_design(), 0).layout.seal_zone);
}

TEST(LayoutClosure, BondedClosure) {
    CaseDesign d = base_design();
    d.forward.retention = bonded();
    const ClosureLayout l = laid_out(d, 0);
    EXPECT_TRUE(l.layout.seals.empty());
    EXPECT_NEAR(l.layout.plug_d, 2.75 * inch - 0.0001 - 0.0004, 1e-15);
    // Body: the bond length plus 1/16 in, and the spigot, up to 1/32 in.
    const double body = 0.03 + inch / 16 + 0.5 * inch;
    EXPECT_NEAR(l.layout.length, std::ceil(body / (inch / 32) - 1e-9) * (inch / 32), 1e-15);
}

TEST(LayoutClosure, LengthsRoundToTheHardwareStepUnlessGiven) {
    CaseDesign d = base_design();
    for (const Hardware h : {Hardware::imperial, Hardware::metric}) {
        d.hardware = h;
        const double step = h == Hardware::metric ? 0.0005 : inch / 32;
        const double length = laid_out(d, 0).layout.length;
        EXPECT_NEAR(length / step, std::round(length / step), 1e-9);
    }
    d.forward.length = 0.0123;
    EXPECT_EQ(laid_out(d, 0).layout.length, 0.0123);
    // The bulkhead is at least the plate given.
    d.forward.length.reset();
    EXPECT_GE(laid_out(d, 0, 0.08).layout.length, 0.08 + 0.5 * inch);
}

// ---------------------------------------------------------------- the record as JSON

ClosureLayout sample_layout() {
    ClosureLayout l;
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
    EXPECT_EQ(json::write_compact(*geometry.find("contour")), "[[0.02,0.0],[0.006,0.03]]");
    EXPECT_EQ(json::write_compact(*geometry.find("insert")), "[0.012,0.01,0.03]");
}

TEST(ClosureLayoutJson, KeysInDeclarationOrderAndRoundTrip) {
    ClosureLayout l = sample_layout();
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
    const std::string text = json::to_compact(l);

    const auto keys_in_order = [&](std::initializer_list<std::string_view> keys) {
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
    l.layout.insert = std::array<double, 3>{-inf, 0, 1};
    const std::string text = json::to_compact(l);
    EXPECT_NE(text.find(R"("face":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("rows":[null])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("insert":[null,0.0,1.0])"), std::string::npos) << text;
}

}  // namespace
}  // namespace vessora
