/*
 * Each test starts from a fixture design of a pressurised case, marks one joint, winding or ring
 * as automatic, runs the matching sizing function and reads the values it wrote back into the
 * design. Expected values come from hand-worked tables, or from strength formulas and check rows
 * evaluated at the chosen size and often at the next smaller one, which shows that the choice is
 * both sufficient and minimal. Problems a design can have come back as notes beside a successful
 * result, while an unknown material comes back as an error. The later tests cover the search for
 * screw patterns, the sizing of both ends together and the loop that asks for a thicker wound wall
 * until a screw fits. Lengths are in metres, pressures in pascals and temperatures in kelvin, so
 * inch and psi values are converted on entry.
 */
#include "engine/sizing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/checks.hpp"
#include "engine/layout.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/layout_designs.hpp"

namespace vessora {
namespace {

using namespace layout_fixture;

using units::inch;
using units::psi;
// Imperial sizes are rounded to these two steps. Many tests divide a result by one of them and
// compare it with its nearest whole number.
constexpr double in16 = inch / 16;
constexpr double in32 = inch / 32;
constexpr double room = 293.15;
constexpr double pi = std::numbers::pi;

// A tube of `bore` inside and `wall` thick, nothing bought or wound.
CaseDesign with_bore(double bore, double wall = 0.25 * inch) {
    CaseDesign d = base_design();
    d.tube.wall = wall;
    // The outside diameter follows from the bore, so a test can change the wall without moving the
    // bore that decides pitches and ring sizes.
    d.tube.od = bore + 2 * wall;
    return d;
}

// True gives a separate threaded retainer, false a thread cut into the closure itself. The flag
// set here is what lets size_thread replace the fixture's pitch, diameter and length.
Thread auto_thread(bool separate) {
    Thread t = thread(separate);
    t.auto_ = true;
    return t;
}

// End 0 is forward and any other value aft. The result refers into the design, so it shows what a
// later size_thread call writes; std::get throws if that end does not hold a thread.
const Thread& thread_of(const CaseDesign& d, int end) {
    return std::get<Thread>((end == 0 ? d.forward : d.aft).retention);
}

// The check table with both ends laid out on the bulkhead each end needs,
// or both on the one given, every part at one temperature.
std::vector<CheckRow> checks_at(const CaseDesign& d, double p, double t_k, std::optional<double> one_plate = {}) {
    // check_tube takes the layouts of both ends at once, so both are built even when a test looks
    // at one end.
    std::vector<ClosureLayout> ends;
    for (int end = 0; end < 2; ++end) {
        // Without a given thickness each end gets the bulkhead it needs at this pressure and
        // temperature. If none can be found, the layout is tried with a thickness of zero.
        const auto plate = one_plate ? std::expected<double, std::string>(*one_plate) : bulkhead_plate(d, end, p, t_k);
        const auto layout = layout_closure(d, end, plate ? *plate : 0.0);
        // ADD_FAILURE records the failure and carries on, because gtest's fatal assertions cannot
        // be used in a function that returns a value. An empty layout then keeps the list at two
        // entries for the indexing below.
        if (!layout) ADD_FAILURE() << layout.error();
        ends.push_back(layout ? *layout : ClosureLayout{});
    }
    const auto rows = check_tube(d, ends[0], ends[1], p, PartTemps{t_k, t_k, t_k, {}, {}}, d.factors.df_ultimate,
                                 d.factors.df_yield);
    if (!rows) ADD_FAILURE() << rows.error();
    return rows ? *rows : std::vector<CheckRow>{};
}

// The pointer leads into the given list, so callers keep that list in a variable while they use
// the row. A missing id gives null, which they test before reading it.
const CheckRow* row_with_id(const std::vector<CheckRow>& rows, std::string_view id) {
    const auto it = std::ranges::find_if(rows, [&](const CheckRow& r) { return r.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------- threads

TEST(ThreadSizing, RetainerPitchFollowsTheBore) {
    // Each pair of bores straddles a change of pitch, and a bore exactly on the limit takes the
    // coarser one: 4.99 in gives 1/16 in, 5.0 in gives 1/12 in. The metric bores are in inches
    // too: 3.14 in is 79.8 mm and keeps 1.5 mm, 3.15 in is 80.01 mm and takes 2 mm.
    struct Case {
        double bore_in;
        Hardware hardware;
        double pitch;
    };
    for (const Case c : {Case{4.99, Hardware::imperial, inch / 16}, Case{5.0, Hardware::imperial, inch / 12},
                         Case{7.99, Hardware::imperial, inch / 12}, Case{8.0, Hardware::imperial, inch / 8},
                         Case{3.14, Hardware::metric, 0.0015}, Case{3.15, Hardware::metric, 0.002},
                         Case{6.3, Hardware::metric, 0.003}}) {
        SCOPED_TRACE(c.bore_in);
        CaseDesign d = with_bore(c.bore_in * inch);
        d.hardware = c.hardware;
        d.aft.retention = auto_thread(true);
        ASSERT_TRUE(size_thread(d, 1, 500 * psi, room));
        EXPECT_DOUBLE_EQ(thread_of(d, 1).pitch, c.pitch);
    }
}

TEST(ThreadSizing, RetainerMajorDiameter) {
    // x = bore + 0.005 in + the basic thread depth: the next 1/16 in unless
    // that lies more than 0.020 in above the next 0.005 in.
    struct Case {
        // For 2.01 the next sixteenth, 2.0625, is 0.0525 in higher, so 2.01 stays. For 2.041 the
        // gap counts from the rounded 2.045: 0.0175 in is within the limit and gives 2.0625,
        // whereas counting from 2.041 itself would give 0.0215 in and refuse it.
        double x_in, major_in;
    };
    for (const Case c : {Case{2.01, 2.01}, Case{2.05, 2.0625}, Case{2.0625, 2.0625}, Case{2.041, 2.0625}}) {
        SCOPED_TRACE(c.x_in);
        // Works back from the wanted x to the bore. The thread depth, counted on the diameter, is
        // 1.082532 pitches, and the pitch is 1/16 in because all these bores are below 5 in. For x
        // = 2.01 the bore is about 1.937 in.
        CaseDesign d = with_bore(c.x_in * inch - 0.005 * inch - 1.082532 * in16);
        d.forward.retention = auto_thread(true);
        ASSERT_TRUE(size_thread(d, 0, 500 * psi, room));
        ASSERT_TRUE(thread_of(d, 0).major);
        EXPECT_NEAR(*thread_of(d, 0).major, c.major_in * inch, 1e-12);
    }
    // Metric: whole millimetres up.
    CaseDesign d = with_bore(0.05);
    // A 50 mm bore lies below the first metric change of pitch, so the depth is 1.082532 × 1.5 mm
    // = 1.624 mm. The sum of 51.751 mm then rounds up to 52 mm.
    d.hardware = Hardware::metric;
    d.forward.retention = auto_thread(true);
    ASSERT_TRUE(size_thread(d, 0, 500 * psi, room));
    EXPECT_DOUBLE_EQ(*thread_of(d, 0).major, 0.052);  // 50 + 0.127 + 1.624 mm
}

TEST(ThreadSizing, IntegralPitchChangesAtTwoFourAndEightInches) {
    // A bore exactly on 2, 4 or 8 in belongs to the coarser side, so each limit is tried just
    // below and right on it. These limits differ from those of a separate retainer, which keeps 16
    // threads per inch up to 5 in.
    struct Case {
        double bore_in, threads_per_inch;
    };
    for (const Case c : {Case{1.99, 16}, Case{2.0, 12}, Case{3.99, 12}, Case{4.0, 8}, Case{7.99, 8}, Case{8.0, 6}}) {
        SCOPED_TRACE(c.bore_in);
        CaseDesign d = with_bore(c.bore_in * inch);
        d.aft.retention = auto_thread(false);
        ASSERT_TRUE(size_thread(d, 1, 500 * psi, room));
        EXPECT_DOUBLE_EQ(thread_of(d, 1).pitch, inch / c.threads_per_inch);
    }
}

TEST(ThreadSizing, IntegralEngagementAtLeastSixPitchesAndAQuarterInch) {
    // A 1.5 in bore has 16 threads per inch, so six pitches are 6/16 in. In metric, 6 × 1.5 mm = 9
    // mm is 0.354 in and goes up to 0.375 in. A 9 in bore has 6 threads per inch, so six pitches
    // are a full inch, or 16/16.
    struct Case {
        double bore;
        Hardware hardware;
        double engagement;
    };
    // Six pitches, up to the next 1/16 in: 6/16 in, and 9 mm → 6/16 in.
    for (const Case c : {Case{1.5 * inch, Hardware::imperial, 6 * in16}, Case{0.04, Hardware::metric, 6 * in16},
                         Case{9 * inch, Hardware::imperial, 16 * in16}}) {
        SCOPED_TRACE(c.bore);
        CaseDesign d = with_bore(c.bore);
        d.hardware = c.hardware;
        d.forward.retention = auto_thread(false);
        // 10 psi loads the thread so little that the least length decides, not its strength.
        ASSERT_TRUE(size_thread(d, 0, 10 * psi, room));
        EXPECT_NEAR(thread_of(d, 0).engagement, c.engagement, 1e-12);
        EXPECT_GE(thread_of(d, 0).engagement, 0.25 * inch);
    }
    // At a pressure that strips six pitches the length grows, in whole 1/16 in.
    CaseDesign d = with_bore(2.75 * inch);
    d.forward.retention = auto_thread(false);
    ASSERT_TRUE(size_thread(d, 0, 20000 * psi, room));
    const double le = thread_of(d, 0).engagement;
    // A 2.75 in bore has 12 threads per inch, so six pitches are 0.5 in. The added 1e-9 keeps a
    // rounding difference from counting as growth.
    EXPECT_GT(le, 6 * inch / 12 + 1e-9);
    EXPECT_NEAR(le / in16, std::round(le / in16), 1e-9);
}

TEST(ThreadSizing, SizedRetainerPassesItsThreadRows) {
    for (const double p_psi : {1000.0, 6000.0}) {
        SCOPED_TRACE(p_psi);
        CaseDesign d = base_design();
        d.aft.retention = auto_thread(true);
        ASSERT_TRUE(size_thread(d, 1, p_psi * psi, room));
        const Thread& t = thread_of(d, 1);
        EXPECT_NEAR(t.engagement / in16, std::round(t.engagement / in16), 1e-9);
        EXPECT_EQ(t.flange, 0.015875);  // 5/8 in on a 3 in tube
        // The sizing is judged by the same check table that rates a finished design, at the
        // pressure and temperature it was sized for. A sizing rule that drifts from the checks
        // fails here.
        const std::vector<CheckRow> rows = checks_at(d, p_psi * psi, room);
        for (const std::string_view id : {"aft.thread.case_u", "aft.thread.case_y", "aft.thread.retainer_u",
                                          "aft.thread.retainer_y", "aft.thread.engaged"}) {
            SCOPED_TRACE(id);
            const CheckRow* row = row_with_id(rows, id);
            // This stops the test if a row is missing, because the next line reads through the
            // pointer.
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->pass) << row->margin;
        }
    }
}

TEST(ThreadSizing, RetainerLengthLimits) {
    // Nothing strips short of every trial length: 6 pitches and 200 steps of
    // 1/32 in, up to the next 1/16 in (6.625 in).
    CaseDesign d = base_design();
    d.aft.retention = auto_thread(true);
    // In steps of 1/32 in the last trial is 12 + 200 = 212, which is 106/16 in. Running out of
    // trials is no error: size_thread still succeeds and leaves the longest length, and it is left
    // to the check rows to refuse it.
    ASSERT_TRUE(size_thread(d, 1, 1e10, room));
    EXPECT_NEAR(thread_of(d, 1).engagement, 106 * in16, 1e-12);

    // A wall so thin outside the thread that its net section already yields:
    // the wedging of the flanks no longer counts, six pitches strip nothing.
    d = with_bore(2.75 * inch, 0.04 * inch);
    d.aft.retention = auto_thread(true);
    ASSERT_TRUE(size_thread(d, 1, 1000 * psi, room));
    EXPECT_GT(*thread_of(d, 1).major, d.tube.od - 0.03 * inch);
    EXPECT_NEAR(thread_of(d, 1).engagement, 6 * in16, 1e-12);
}

TEST(ThreadSizing, WhatIsLeftAlone) {
    // A set retainer keeps its thread but still takes the forward thrust ring's place.
    CaseDesign d = base_design();
    d.forward.retention = thread(true);
    d.forward.thrust_ring = ThrustRing{};
    d.aft.retention = thread(false);
    // Kept so that the two retentions can be compared whole, which catches a change to any field
    // of the thread.
    const CaseDesign before = d;
    ASSERT_TRUE(size_thread(d, 0, 1000 * psi, room));
    ASSERT_TRUE(size_thread(d, 1, 1000 * psi, room));
    // The retainer and the thrust ring sit in the same place, so the ring is dropped even though
    // the thread itself was not sized.
    EXPECT_FALSE(d.forward.thrust_ring);
    EXPECT_EQ(d.forward.retention, before.forward.retention);
    EXPECT_EQ(d.aft.retention, before.aft.retention);

    // A retainer without its pitch is sized even when not automatic; a given flange stays.
    Thread t = thread(true);
    // A pitch of zero counts as not yet given and starts the sizing without the automatic flag.
    // The flag stays false, so the thread is not taken for an automatic one afterwards.
    t.pitch = 0;
    t.flange = 0.01;
    d.aft.retention = t;
    ASSERT_TRUE(size_thread(d, 1, 1000 * psi, room));
    EXPECT_DOUBLE_EQ(thread_of(d, 1).pitch, in16);
    // On this 3 in tube the sizing would give a flange of 0.015875 m, so 0.01 shows that the given
    // value was kept.
    EXPECT_EQ(thread_of(d, 1).flange, 0.01);
    EXPECT_FALSE(thread_of(d, 1).auto_);
}

TEST(ThreadSizing, RetainerMaterial) {
    // At 15000 psi the retainer's own thread decides its length: a closure
    // that is no metal is rated as a 6061-T6 retainer, a stainless one as
    // itself. A closure metal the library lacks ends the sizing of an
    // integral thread.
    CaseDesign graphite = base_design();
    graphite.aft.material = "graphite";
    graphite.aft.retention = auto_thread(true);
    // Copied after the retention was set, so the three designs differ in nothing but the aft
    // material, and a difference in the sized threads can come from that alone.
    CaseDesign aluminium = graphite;
    aluminium.aft.material = "6061-T6";
    CaseDesign stainless = graphite;
    stainless.aft.material = "ss-304";
    // Pointers, because size_thread writes into the design; a list of values would size copies and
    // leave these three untouched.
    for (CaseDesign* d : {&graphite, &aluminium, &stainless}) ASSERT_TRUE(size_thread(*d, 1, 15000 * psi, room));
    EXPECT_EQ(graphite.aft.retention, aluminium.aft.retention);
    EXPECT_NE(stainless.aft.retention, aluminium.aft.retention);

    CaseDesign d = base_design();
    d.forward.material = "unobtainium";
    // An integral thread is cut into the closure's own metal, so there is no substitute material
    // to rate it with and the unknown name has to end in an error.
    d.forward.retention = auto_thread(false);
    const auto r = size_thread(d, 0, 1000 * psi, room);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unobtainium is not in the materials catalog.");
}

// ---------------------------------------------------------------- winding layers

CaseDesign wound(double angle_deg, bool sealed) {
    // The wall starts in step with its layers: 2 × 0.5 mm + 2 × 0.4 mm = 1.8 mm round a 70 mm
    // bore. The flag for a sealed wall decides which failure the sizing works against: breaking
    // fibres when sealed, the first ply to crack when not.
    CaseDesign d = base_design();
    d.tube.material = "cf-wet";
    Winding w;
    w.angle_deg = angle_deg;
    w.helical_layers = 2;
    w.helical_layer_t = 0.0005;
    w.hoop_layers = 2;
    w.hoop_layer_t = 0.0004;
    w.tg_c = 120;
    w.sealed = sealed;
    w.auto_ = true;
    d.tube.winding = w;
    d.tube.wall = 0.0018;
    d.tube.od = 0.07 + 2 * d.tube.wall;
    return d;
}

// Netting analysis: the helical fibres carry the axial running load p·r/2,
// the hoop fibres what the helicals leave of the hoop load p·r.
double netting_pressure(double x, double alpha, double t_h, double t_c, double r_m) {
    // Solves p·r/2 = x·t_h·cos²α for the pressure p, with x the fibre strength and r_m the mean
    // radius of the wall.
    const double axial = 2 * x * t_h * std::pow(std::cos(alpha), 2) / r_m;
    // With no hoop layers the helicals carry both loads, and the weaker direction decides. At 60°
    // the axial factor 2·cos²α is 0.5 and the hoop factor sin²α is 0.75, so the axial load
    // governs.
    if (t_c == 0) return std::fmin(axial, x * t_h * std::pow(std::sin(alpha), 2) / r_m);
    // Helicals loaded by the axial force also take tan²α/2 of the hoop load, and k is the share
    // left for the hoop layers. At 45° that is half. At tan²α = 2, about 54.7°, it reaches zero,
    // and beyond that the hoop layers have nothing to carry.
    const double k = 1 - std::pow(std::tan(alpha), 2) / 2;
    return k > 0 ? std::fmin(axial, x * t_c / (k * r_m)) : axial;
}

TEST(WindingSizing, ThinnestWallWhoseNettingHolds) {
    const Lamina& lamina = *material_by_key("cf-wet")->lamina;
    const double x = lamina.xt * lamina.knockdown;  // not derated at room temperature
    // Two angles lie below the one where k reaches zero and one above it, so both branches of the
    // netting formula are used.
    for (const double angle : {20.0, 45.0, 60.0}) {
        for (const double p_psi : {500.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << angle << "° " << p_psi << " psi");
            CaseDesign d = wound(angle, true);
            const double r_i = 0.035;
            std::vector<std::string> notes;
            size_winding_layers(d, p_psi * psi, room, 0, notes);
            EXPECT_TRUE(notes.empty());
            const Winding& w = *d.tube.winding;
            const double need = 1.5 * p_psi * psi;
            const double alpha = angle * pi / 180;
            // Each pair of layer counts is judged at its own mean radius, since a thicker wall
            // moves the middle of the wall outwards and so raises the load on the fibres.
            auto holds = [&](unsigned n_h, unsigned n_c) {
                const double t = n_h * 0.0005 + n_c * 0.0004;
                return netting_pressure(x, alpha, n_h * 0.0005, n_c * 0.0004, r_i + t / 2) >= need;
            };
            EXPECT_TRUE(holds(w.helical_layers, w.hoop_layers));
            const double wall = w.helical_layers * 0.0005 + w.hoop_layers * 0.0004;
            EXPECT_DOUBLE_EQ(d.tube.wall, wall);
            EXPECT_NEAR(d.tube.od - 2 * d.tube.wall, 2 * r_i, 1e-15);  // the bore stays
            // Goes through the whole range the sizing may choose from and asks that every thinner
            // wall fails. At least one helical layer is needed, because hoop layers carry no axial
            // load.
            for (unsigned n_h = 1; n_h <= 16; ++n_h) {
                for (unsigned n_c = 0; n_c <= 16; ++n_c) {
                    const double t = n_h * 0.0005 + n_c * 0.0004;
                    // Different layer counts can give one wall: 5 helical layers and 1 helical
                    // with 5 hoop layers both make 2.5 mm. The tolerance keeps such equal walls
                    // out, so only truly thinner ones must fail.
                    if (t < wall - 1e-12) {
                        EXPECT_FALSE(holds(n_h, n_c)) << n_h << " + " << n_c;
                    }
                }
            }
            // Beyond the magic angle hoop layers add nothing.
            if (angle > 54.8) {
                EXPECT_EQ(w.hoop_layers, 0u);
            }
        }
    }
}

TEST(WindingSizing, FirstPlyFailureUnlessSealed) {
    for (const double p_psi : {300.0, 1500.0}) {
        SCOPED_TRACE(p_psi);
        CaseDesign sealed = wound(45, true);
        CaseDesign open = wound(45, false);
        std::vector<std::string> notes;
        size_winding_layers(sealed, p_psi * psi, room, 0, notes);
        size_winding_layers(open, p_psi * psi, room, 0, notes);
        EXPECT_TRUE(notes.empty());
        // A sealed wall may be loaded until its fibres break, as the bladder holds the gas once
        // the resin cracks. An open wall must stay below the first crack, so it comes out as thick
        // or thicker.
        EXPECT_LE(sealed.tube.wall, open.tube.wall + 1e-15);
        const auto lamina = lamina_at_temperature(open, room);
        ASSERT_TRUE(lamina);
        const double r_m = 0.035 + open.tube.wall / 2;
        // The first crack is held against 1.25 times the pressure, whereas the netting tests ask
        // for 1.5 times.
        EXPECT_GE(first_ply_failure(*lamina, *open.tube.winding, r_m).pressure, 1.25 * p_psi * psi);
    }
}

TEST(WindingSizing, EqualWallsTakeTheFewerHelicalLayers) {
    // With layers of one thickness, walls of the same layer count are equal:
    // of those that hold, the one with the fewest helical layers is taken.
    const Lamina& lamina = *material_by_key("cf-wet")->lamina;
    const double x = lamina.xt * lamina.knockdown;
    for (const double p_psi : {500.0, 1000.0, 2000.0}) {
        SCOPED_TRACE(p_psi);
        CaseDesign d = wound(30, true);
        // Changing the layer thickness leaves the old wall and outside diameter as they were. That
        // does no harm, because the bore taken from those two is still 70 mm.
        d.tube.winding->hoop_layer_t = 0.0005;
        std::vector<std::string> notes;
        size_winding_layers(d, p_psi * psi, room, 0, notes);
        const Winding& w = *d.tube.winding;
        const unsigned total = w.helical_layers + w.hoop_layers;
        const double t = total * 0.0005;
        // Swaps helical layers for hoop layers at the same total, so wall and mean radius stay
        // equal. Each mix with fewer helicals must fail, or the sizing should have picked it.
        for (unsigned n_h = 1; n_h < w.helical_layers; ++n_h) {
            EXPECT_LT(netting_pressure(x, pi / 6, n_h * 0.0005, (total - n_h) * 0.0005, 0.035 + t / 2),
                      1.5 * p_psi * psi)
                << n_h;
        }
    }
}

TEST(WindingSizing, NotesAndWhatIsLeftAlone) {
    // A least wall past every candidate: the note, nothing changed.
    CaseDesign d = wound(45, false);
    const CaseDesign before = d;
    std::vector<std::string> notes;
    // Sixteen layers of each kind make 8.0 + 6.4 = 14.4 mm, far short of the 100 mm asked for, so
    // every candidate is ruled out before strength matters.
    size_winding_layers(d, 1000 * psi, room, 0.1, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "No winding up to 16 helical and 16 hoop layers holds 1000 psi. Seal the wall with a liner bladder, "
              "or change the angle or the material.");
    EXPECT_EQ(d.tube, before.tube);

    // A least wall raises the choice to at least that wall.
    size_winding_layers(d, 1000 * psi, room, 0.004, notes);
    EXPECT_GE(d.tube.wall, 0.004);
    EXPECT_EQ(notes.size(), 1u);

    // Not automatic, or no lamina data: nothing, and no note.
    CaseDesign fixed = wound(45, false);
    fixed.tube.winding->auto_ = false;
    CaseDesign metal = wound(45, false);
    metal.tube.material = "6061-T6";
    // Loops over copies, since the sizing works in place, and compares the whole design to catch a
    // change outside the tube as well.
    for (CaseDesign e : {fixed, metal}) {
        const CaseDesign kept = e;
        size_winding_layers(e, 1000 * psi, room, 0, notes);
        EXPECT_EQ(e, kept);
    }
    EXPECT_EQ(notes.size(), 1u);
}

// ---------------------------------------------------------------- snap ring

const RetainingRing& ring_named(std::string_view id) {
    // The id must be one the catalog lists, because the search result is read without comparing it
    // with the end of the list.
    return *std::ranges::find_if(catalog_table().rings, [&](const RetainingRing& r) { return r.id == id; });
}

SnapRing auto_ring(std::string ring = "") {
    SnapRing r = snap_ring(std::move(ring));
    r.auto_ = true;
    return r;
}

TEST(SnapRingSizing, NearestRingGrooveAndEdge) {
    // A 2.750 in bore: HO-275 and KG-275 are equally near, HO-275 is listed
    // first and holds the load. At low pressure the edge is a tenth of the
    // OD, 0.3 in: 10/32 in, or 8 mm.
    struct Case {
        Hardware hardware;
        double edge;
    };
    for (const Case c : {Case{Hardware::imperial, 10 * in32}, Case{Hardware::metric, 0.008}}) {
        CaseDesign d = base_design();
        d.hardware = c.hardware;
        d.aft.retention = auto_ring();
        std::vector<std::string> notes;
        ASSERT_TRUE(size_snap_ring(d, 1, 100 * psi, room, notes));
        const SnapRing& r = std::get<SnapRing>(d.aft.retention);
        EXPECT_EQ(r.ring, "HO-275");
        ASSERT_TRUE(r.groove);
        EXPECT_DOUBLE_EQ((*r.groove)[0], 2.875 * inch);  // bore plus one wall: half the wall deep
        // The groove mixes two sources: its width is the ring's catalog value, while its diameter
        // comes from the tube, so the groove goes no deeper than half the wall.
        EXPECT_DOUBLE_EQ((*r.groove)[1], ring_named("HO-275").groove_w);
        EXPECT_NEAR(r.edge, c.edge, 1e-12);
        EXPECT_TRUE(notes.empty());
    }
}

TEST(SnapRingSizing, EdgeHoldsTheGrooveInShear) {
    // At 10000 psi the tube end beyond the groove must carry the end load in
    // shear over π × groove Ø × edge, with both design factors; no ring
    // holds it, so the nearest is taken.
    CaseDesign d = base_design();
    d.aft.retention = auto_ring();
    std::vector<std::string> notes;
    const double p = 10000 * psi;
    ASSERT_TRUE(size_snap_ring(d, 1, p, room, notes));
    const SnapRing& r = std::get<SnapRing>(d.aft.retention);
    const RetainingRing& ring = ring_named(r.ring);
    const auto tube = resolve_tube_material(d);
    ASSERT_TRUE(tube);
    // The gas pushes on the full 2.75 in bore: 5.94 in² at 10000 psi makes an end load of about
    // 59,400 lbf.
    const double load = p * pi / 4 * std::pow(2.75 * inch, 2);
    EXPECT_GE(pi * ring.groove_d * r.edge * tube->fsu, 1.5 * load);
    // Shear yield is taken as 0.577 of the tensile yield strength, the von Mises ratio 1/√3, and
    // it goes with the factor of 1.25; the ultimate check above goes with 1.5.
    EXPECT_GE(pi * ring.groove_d * r.edge * 0.577 * tube->fty, 1.25 * load);
    // One step of 1/32 in less no longer holds in yield, so the edge is the shortest that does and
    // yield is the rule that set it.
    EXPECT_LT(pi * ring.groove_d * (r.edge - in32) * 0.577 * tube->fty, 1.25 * load);
}

TEST(SnapRingSizing, NoRingNearTheBore) {
    // 2.600 in: the nearest rings, 2.562 and 2.625 in, lie beyond 0.5 %.
    CaseDesign d = with_bore(2.6 * inch, 0.125 * inch);
    d.forward.retention = auto_ring();
    // The aft end names a ring made for a 2.75 in bore. The misfit is noted, but the name is kept
    // and the ring is still given a groove and an edge.
    d.aft.retention = auto_ring("HO-275");
    std::vector<std::string> notes;
    ASSERT_TRUE(size_snap_ring(d, 0, 1000 * psi, room, notes));
    ASSERT_TRUE(size_snap_ring(d, 1, 1000 * psi, room, notes));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Forward closure: the catalog has no internal retaining ring for a 2.600 in bore.");
    EXPECT_EQ(notes[1], "Aft closure: the catalog has no internal retaining ring for a 2.600 in bore.");
    // No ring named: no groove. A catalog ring named: its groove and edge all the same.
    EXPECT_FALSE(std::get<SnapRing>(d.forward.retention).groove);
    const SnapRing& aft = std::get<SnapRing>(d.aft.retention);
    EXPECT_EQ(aft.ring, "HO-275");
    EXPECT_TRUE(aft.groove);
    EXPECT_GT(aft.edge, 0.006);
}

TEST(SnapRingSizing, AGrooveOrAFixedRingIsLeftAlone) {
    CaseDesign d = base_design();
    SnapRing grooved = auto_ring("HO-275");
    // Covers the two ways to opt out: a groove already given on an automatic ring, and a ring that
    // is not automatic at all.
    grooved.groove = std::array<double, 2>{2.9 * inch, 0.1 * inch};
    d.forward.retention = grooved;
    d.aft.retention = snap_ring("HO-275");
    const CaseDesign before = d;
    std::vector<std::string> notes;
    ASSERT_TRUE(size_snap_ring(d, 0, 1000 * psi, room, notes));
    ASSERT_TRUE(size_snap_ring(d, 1, 1000 * psi, room, notes));
    EXPECT_EQ(d, before);
    EXPECT_TRUE(notes.empty());
}

// ---------------------------------------------------------------- thrust ring

TEST(ThrustRingSizing, LeastLipAndThickness) {
    // A small closure at low pressure: the lip is the greater of 4 % of the
    // OD and 1/8 in, the ring 1/8 in thick, in the design's steps.
    struct Case {
        // At 1.125 in, 4 % is 0.045 in, so the least lip of 1/8 in holds. At 6 in it is 0.24 in,
        // which goes up to 8/32. In metric the steps are 0.5 mm: 1/8 in is 3.175 mm and becomes
        // 3.5 mm, and 4 % of 150 mm is 6 mm.
        double od;
        Hardware hardware;
        double lip;
    };
    for (const Case c : {Case{1.125 * inch, Hardware::imperial, 4 * in32}, Case{6 * inch, Hardware::imperial, 8 * in32},
                         Case{0.029, Hardware::metric, 0.0035}, Case{0.15, Hardware::metric, 0.006}}) {
        SCOPED_TRACE(c.od);
        // Taking two walls of 0.05 in off the wanted outside diameter makes with_bore build a tube
        // of exactly that diameter, which is the one the lip depends on.
        CaseDesign d = with_bore(c.od - 0.1 * inch, 0.05 * inch);
        d.hardware = c.hardware;
        d.forward.thrust_ring = ThrustRing{};
        // 1 psi keeps the strength rules out of it, so the least sizes show.
        ASSERT_TRUE(size_thrust_ring(d, 1 * psi, room));
        EXPECT_NEAR(d.forward.thrust_ring->lip, c.lip, 1e-12);
        EXPECT_NEAR(d.forward.thrust_ring->thickness, c.hardware == Hardware::metric ? 0.0035 : 4 * in32, 1e-12);
        EXPECT_TRUE(d.forward.thrust_ring->auto_);
    }
}

TEST(ThrustRingSizing, GrowsWithThrustAndSkipsASnapRing) {
    CaseDesign d = base_design();
    d.nozzle.throat_d = 0.04;
    d.forward.thrust_ring = ThrustRing{};
    ASSERT_TRUE(size_thrust_ring(d, 30000 * psi, room));
    // A copy, because the next call sizes the same ring again at the lower pressure. The ring
    // stays automatic after its first sizing, so it can shrink as well as grow.
    const ThrustRing thick = *d.forward.thrust_ring;
    ASSERT_TRUE(size_thrust_ring(d, 300 * psi, room));
    EXPECT_GT(thick.thickness, d.forward.thrust_ring->thickness);
    EXPECT_NEAR(thick.thickness / in32, std::round(thick.thickness / in32), 1e-9);

    d.forward.thrust_ring = ThrustRing{};
    d.forward.retention = auto_ring("HO-275");
    ASSERT_TRUE(size_thrust_ring(d, 3000 * psi, room));
    // With a snap ring at the forward end the call succeeds but does nothing, so the ring still
    // equals a freshly made one.
    EXPECT_EQ(*d.forward.thrust_ring, ThrustRing{});

    d = base_design();
    d.forward.thrust_ring = ThrustRing{};
    d.forward.material = "unobtainium";
    const auto r = size_thrust_ring(d, 3000 * psi, room);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unobtainium is not in the materials catalog.");
}

// ---------------------------------------------------------------- bond

TEST(BondSizing, ShortestBondThatCarriesTheLoad) {
    CaseDesign d = base_design();
    Bonded b = bonded();
    b.auto_ = true;
    d.forward.retention = b;
    const auto adhesive = find_material("ea9394");
    ASSERT_TRUE(adhesive);
    const auto layout = layout_closure(d, 0, 0.00635);
    ASSERT_TRUE(layout);
    for (const double p_psi : {50.0, 2000.0, 5000.0}) {
        SCOPED_TRACE(p_psi);
        // Every pressure starts from the unsized bond, so no result depends on the one before.
        CaseDesign s = d;
        std::vector<std::string> notes;
        ASSERT_TRUE(size_bond(s, 0, p_psi * psi, room, notes));
        EXPECT_TRUE(notes.empty());
        const double l = std::get<Bonded>(s.forward.retention).length;
        const double need = 1.5 * p_psi * psi * pi / 4 * std::pow(2.75 * inch, 2);
        // Capacity is worked out on the original design with the length passed in, so any trial
        // length can be rated without resizing the bond.
        auto capacity = [&](double length) {
            return bond_capacity(d, 0, length, b.bondline, *adhesive, *layout, room).capacity;
        };
        EXPECT_GE(capacity(l), need);
        // Trial lengths begin at 1/4 in and grow by 1/16 in, so the length beyond the first
        // quarter inch is a whole number of sixteenths.
        EXPECT_NEAR((l - 0.25 * inch) / in16, std::round((l - 0.25 * inch) / in16), 1e-9);
        // At the starting length there is no shorter trial to compare with. Anywhere above it, one
        // step less must fall short of the load.
        if (l > 0.25 * inch + 1e-9) {
            EXPECT_LT(capacity(l - in16), need);
        }
    }
}

TEST(BondSizing, ABondThatCannotCarryTheLoad) {
    CaseDesign d = base_design();
    Bonded b = bonded();
    b.auto_ = true;
    d.aft.retention = b;
    std::vector<std::string> notes;
    // A load too great for any bond still counts as success with a note, and a length is written
    // all the same.
    ASSERT_TRUE(size_bond(d, 1, 20000 * psi, room, notes));
    ASSERT_EQ(notes.size(), 1u);
    const std::string name = material_by_key("ea9394")->name;
    EXPECT_EQ(notes[0], "Aft closure: no bond length carries 20,000 psi with " + name +
                            "; a longer bond adds nothing past its load-transfer zones. Pin the closure, or use a "
                            "stronger adhesive.");
    // The first trial length past both load-transfer zones.
    const double l = std::get<Bonded>(d.aft.retention).length;
    const auto layout = layout_closure(d, 1, 0.00635);
    ASSERT_TRUE(layout);
    const auto at = [&](double length) {
        return bond_capacity(d, 1, length, b.bondline, *material_by_key("ea9394"), *layout, room);
    };
    // Past the load-transfer zones extra length carries nothing, so the search stops at the first
    // length greater than its effective length. The next line shows that one step less was still
    // within it.
    EXPECT_GT(l - 1e-9, at(l).effective_length);
    EXPECT_LE(l - in16 - 1e-9, at(l - in16).effective_length);

    b.adhesive = "glue";
    d.aft.retention = b;
    const auto r = size_bond(d, 1, 1000 * psi, room, notes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "glue is not in the materials catalog.");
}

// ---------------------------------------------------------------- screws and pins

const ScrewSize& size_named(std::string_view key) {
    const ScrewSize* size = find_screw_size(key);
    // Turns an unknown size into an exception that names it, which gtest reports as a failed test,
    // instead of reading through a null pointer.
    if (!size) throw std::runtime_error("no size " + std::string(key));
    return *size;
}

// The rows that decide whether a pattern of the end holds.
bool decides(std::string_view id, int end) {
    // Picks the rows about screws, tube, closure and carrier wall at one end. A row such as
    // aft.thread.case_u matches none of these and is ignored, and the refusal of screws in
    // graphite is left out although its id contains the word screw.
    return id.starts_with(end == 0 ? "fwd." : "aft.") && !id.ends_with("screws_in_graphite") &&
           (id.find("screw") != id.npos || id.find(".tube.") != id.npos || id.find("closure.") != id.npos ||
            id.find("carrier_wall") != id.npos);
}

// Whether a pattern's deciding rows all pass, both ends laid out on this end's bulkhead.
bool holds(CaseDesign d, int end, const std::string& size, std::uint32_t per_row, std::uint32_t rows, double p) {
    Screws& s = std::get<Screws>((end == 0 ? d.forward : d.aft).retention);
    s.size = size;
    // The count is the total over all rows, not the number in one row: 6 per row in two rows is
    // 12.
    s.count = per_row * rows;
    s.rows = rows;
    const auto plate = bulkhead_plate(d, end, p, room);
    if (!plate) ADD_FAILURE() << plate.error();
    // An empty table would make the pattern hold, but checks_at returns one only after recording a
    // failure, so the test still fails.
    for (const CheckRow& row : checks_at(d, p, room, plate ? *plate : 0.0)) {
        if (decides(row.id, end) && !row.pass) return false;
    }
    return true;
}

TEST(ScrewSearch, EachSizeTakesItsSmallestPattern) {
    // At 1700 psi 6-32 screws need two rows; the others one.
    CaseDesign d = base_design();
    const double p = 1700 * psi;
    const auto options = screw_options_for_end(d, 0, p, room);
    ASSERT_TRUE(options);
    // Below, each option is tested for being the smallest pattern of its size: fewest rows first,
    // then the fewest screws in a row.
    ASSERT_EQ(options->size(), 6u);
    EXPECT_EQ(options->front().rows, 2u);
    double last_d = 0;
    for (const ScrewOption& o : *options) {
        SCOPED_TRACE(o.size);
        const ScrewSize& size = size_named(o.size);
        // Coarse threads only, by diameter.
        EXPECT_EQ(size.system, ThreadSystem::unc);
        EXPECT_GT(size.d, last_d);
        last_d = size.d;
        // Whole-number division drops a remainder, so the next line makes sure that the rows share
        // the screws evenly.
        const std::uint32_t per_row = o.count / o.rows;
        ASSERT_EQ(per_row * o.rows, o.count);
        EXPECT_GE(per_row, 4u);
        // Holes need at least three clearance diameters from centre to centre round the outside of
        // the tube, which limits how many fit in a row.
        EXPECT_LE(per_row, std::floor(pi * d.tube.od / (3 * size.clearance)));
        EXPECT_TRUE(holds(d, 0, o.size, per_row, o.rows, p));
        // With more than the least four in a row, taking one away must break the pattern.
        if (per_row > 4) {
            EXPECT_FALSE(holds(d, 0, o.size, per_row - 1, o.rows, p));
        }
        // A second row is justified only if one row fails at every count that fits, up to the
        // closest spacing.
        if (o.rows == 2) {
            for (std::uint32_t n = 4; n <= std::floor(pi * d.tube.od / (3 * size.clearance)); ++n)
                EXPECT_FALSE(holds(d, 0, o.size, n, 1, p)) << n;
        }
        // The slack of one part in a billion lets a capacity that equals the pressure through
        // despite rounding.
        EXPECT_GE(o.capacity, p * (1 - 1e-9));
        EXPECT_FALSE(o.governing.empty());
    }
}

TEST(ScrewSearch, CapacityAndGoverningFromTheDecidingRows) {
    CaseDesign d = base_design();
    const double p = 1000 * psi;
    const auto options = screw_options_for_end(d, 1, p, room);
    ASSERT_TRUE(options);
    ASSERT_FALSE(options->empty());
    const ScrewOption& o = options->front();
    // Writes the option into the design so that the check table rates exactly the pattern the
    // search reported.
    Screws& s = std::get<Screws>(d.aft.retention);
    s.size = o.size;
    s.count = o.count;
    s.rows = o.rows;
    double least = std::numeric_limits<double>::infinity();
    std::string name;
    for (const CheckRow& row : checks_at(d, p, room, *bulkhead_plate(d, 1, p, room))) {
        if (!decides(row.id, 1) || !row.capacity) continue;
        // A strict comparison keeps the first row when two capacities are equal, and the name
        // reported by the search has to follow the same rule.
        if (*row.capacity < least) {
            least = *row.capacity;
            name = row.name;
        }
    }
    EXPECT_EQ(o.capacity, least);
    EXPECT_EQ(o.governing, name);
}

TEST(ScrewSearch, SizesOfTheDesignsSystem) {
    struct Case {
        Hardware hardware;
        ScrewHead head;
    };
    for (const Case c : {Case{Hardware::metric, ScrewHead::button}, Case{Hardware::metric, ScrewHead::dowel_pin},
                         Case{Hardware::imperial, ScrewHead::dowel_pin}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.hardware) << " " << static_cast<int>(c.head));
        CaseDesign d = base_design();
        d.hardware = c.hardware;
        std::get<Screws>(d.forward.retention).head = c.head;
        const auto options = screw_options_for_end(d, 0, 1000 * psi, room);
        ASSERT_TRUE(options);
        EXPECT_FALSE(options->empty());
        for (const ScrewOption& o : *options) {
            // Pins and screws are kept apart by table: a dowel pin head must yield sizes from the
            // pin table alone, and any other head none of them.
            const bool pin = std::ranges::any_of(pin_table(), [&](const ScrewSize& s) { return s.key == o.size; });
            EXPECT_EQ(pin, c.head == ScrewHead::dowel_pin) << o.size;
            EXPECT_EQ(size_named(o.size).system == ThreadSystem::metric, c.hardware == Hardware::metric) << o.size;
        }
    }
}

TEST(ScrewSearch, SizesTooBigForTheTubeAddNothing) {
    // A 1 in tube: 3/8 in screws fit only two round it three holes apart.
    CaseDesign d = with_bore(0.75 * inch, 0.125 * inch);
    // The nozzle is made small enough to fit the 0.75 in (19.05 mm) bore: 15 mm at its widest.
    d.nozzle.throat_d = 0.005;
    d.nozzle.exit_d = 0.01;
    d.nozzle.outer_d = 0.015;
    const auto options = screw_options_for_end(d, 0, 200 * psi, room);
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->empty());
    for (const ScrewOption& o : *options)
        EXPECT_GE(std::floor(pi * d.tube.od / (3 * size_named(o.size).clearance)), 4) << o.size;
    EXPECT_TRUE(std::ranges::none_of(*options, [](const ScrewOption& o) { return o.size == "3/8-16"; }));
}

TEST(ScrewSearch, TheGraphiteRefusalNeverDecides) {
    // A one-piece graphite aft closure always refuses its screws, yet every
    // size still finds the pattern its other rows hold.
    const CaseDesign d = with_aft(base_design(), AftKind::one_piece_graphite);
    const double p = 100 * psi;
    const auto options = screw_options_for_end(d, 1, p, room);
    ASSERT_TRUE(options);
    ASSERT_FALSE(options->empty());
    const ScrewOption& o = options->front();
    CaseDesign sized = d;
    Screws& s = std::get<Screws>(sized.aft.retention);
    s.size = o.size;
    s.count = o.count;
    s.rows = o.rows;
    const auto rows = checks_at(sized, p, room, *bulkhead_plate(d, 1, p, room));
    // The option came out of the search although this row fails for it, which shows that the
    // refusal was not counted.
    const CheckRow* refusal = row_with_id(rows, "aft.screws_in_graphite");
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->pass);
}

TEST(ScrewSearch, BestOption) {
    // 0.125 in wall: sizes up to 0.3125 in are eligible.
    const CaseDesign d = base_design();
    // The limit is 2.5 × 0.125 in = 0.3125 in. In the first case 3/8-16 needs the fewest screws
    // but is above it, so 1/4-20 wins with 6. In the second 5/16-18 lies exactly on the limit and
    // counts. In the third 3/8-16 is the smallest size on offer and is taken in spite of the
    // limit.
    struct Case {
        std::vector<ScrewOption> options;
        std::string best;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        // Fewer fasteners win, unless the size is above both 2.5 walls and the least passing diameter.
        {{{"10-24", 8, 1, 0, ""}, {"1/4-20", 6, 1, 0, ""}, {"3/8-16", 4, 1, 0, ""}}, "1/4-20", 6},
        {{{"3/8-16", 4, 1, 0, ""}, {"5/16-18", 6, 1, 0, ""}}, "5/16-18", 6},
        {{{"3/8-16", 5, 1, 0, ""}}, "3/8-16", 5},
        // Equal counts: fewer rows, then the smaller diameter; a full tie keeps the first.
        {{{"10-24", 8, 2, 0, ""}, {"1/4-20", 8, 1, 0, ""}}, "1/4-20", 8},
        {{{"1/4-20", 6, 1, 0, ""}, {"10-24", 6, 1, 0, ""}}, "10-24", 6},
        {{{"1/4-20", 6, 1, 1, ""}, {"1/4-20", 6, 1, 2, ""}}, "1/4-20", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.best);
        const ScrewOption* best = best_screw_option(d, c.options);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->size, c.best);
        EXPECT_EQ(best->count, c.count);
        // Size, count and rows cannot tell the two tied options apart, so this case compares
        // addresses. The result points into the list it was given.
        if (c.options.size() == 2 && c.options[0] == ScrewOption{"1/4-20", 6, 1, 1, ""}) {
            EXPECT_EQ(best, &c.options[0]);
        }
    }
    // With nothing to choose from, the result is null, which callers must test for.
    EXPECT_EQ(best_screw_option(d, {}), nullptr);
}

// ---------------------------------------------------------------- the whole sizing

TEST(AutoSizeJoints, NothingAutomatic) {
    CaseDesign d = base_design();
    d.forward.thrust_ring = ThrustRing{false, 0.005, 0.004};
    const auto sized = auto_size_joints(d, 1000 * psi, room, 0);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->design, d);
    EXPECT_TRUE(sized->notes.empty());
    // Options are listed for each end held by screws, forward first, even when its screws are
    // fixed; the fixed screws themselves are left as they are.
    ASSERT_EQ(sized->screw_options.size(), 2u);
    EXPECT_EQ(sized->screw_options[0].first, CaseEnd::forward);
    EXPECT_EQ(sized->screw_options[1].first, CaseEnd::aft);
    EXPECT_FALSE(sized->screw_options[0].second.empty());
    EXPECT_EQ(sized->screw_options[0].second, *screw_options_for_end(d, 0, 1000 * psi, room));
}

TEST(AutoSizeJoints, EveryAutomaticValue) {
    CaseDesign d = base_design();
    std::get<Screws>(d.forward.retention).auto_ = true;
    d.forward.thrust_ring = ThrustRing{};
    d.aft.retention = auto_ring("HO-275");
    const double p = 1000 * psi;
    const auto sized = auto_size_joints(d, p, room, 0);
    ASSERT_TRUE(sized);
    EXPECT_TRUE(sized->notes.empty());
    // Only the screw end lists options; its retention is the best of them.
    ASSERT_EQ(sized->screw_options.size(), 1u);
    EXPECT_EQ(sized->screw_options[0].first, CaseEnd::forward);
    // The choice is repeated on the unsized design, which gives the same answer because the
    // preference looks at the tube wall and the list, not at the joints being sized.
    const ScrewOption* best = best_screw_option(d, sized->screw_options[0].second);
    ASSERT_NE(best, nullptr);
    const Screws& s = std::get<Screws>(sized->design.forward.retention);
    EXPECT_EQ(s.size, best->size);
    EXPECT_EQ(s.count, best->count);
    EXPECT_EQ(s.rows, best->rows);
    // The flag survives the sizing, so the result can be sized again after a change.
    EXPECT_TRUE(s.auto_);
    EXPECT_TRUE(std::get<SnapRing>(sized->design.aft.retention).groove);
    EXPECT_GT(sized->design.forward.thrust_ring->thickness, 0);
    // The sizing's own steps give the same values.
    CaseDesign steps = d;
    std::vector<std::string> notes;
    ASSERT_TRUE(size_snap_ring(steps, 1, p, room, notes));
    ASSERT_TRUE(size_thrust_ring(steps, p, room));
    EXPECT_EQ(sized->design.aft.retention, steps.aft.retention);
    EXPECT_EQ(sized->design.forward.thrust_ring, steps.forward.thrust_ring);
}

TEST(AutoSizeJoints, NoScrewSizeHolds) {
    CaseDesign d = base_design();
    std::get<Screws>(d.aft.retention).auto_ = true;
    const auto sized = auto_size_joints(d, 30000 * psi, room, 0);
    ASSERT_TRUE(sized);
    // The aft end alone is automatic, and it alone is reported; the fixed forward screws add no
    // note at this pressure.
    ASSERT_EQ(sized->notes.size(), 1u);
    EXPECT_EQ(sized->notes[0],
              "Aft closure: no screw size in the catalog holds 30,000 psi in up to two rows. Choose a thicker tube, a "
              "stronger material, or another retention.");
    // Without a pattern that holds, the retention keeps its former size and count instead of
    // taking a failing one.
    EXPECT_EQ(sized->design.aft.retention, d.aft.retention);
}

TEST(AutoSizeJoints, PresetsSizeBothEnds) {
    for (const std::string_view key : {"29mm", "54mm", "98mm"}) {
        SCOPED_TRACE(key);
        const auto d = template_design(key, Hardware::imperial);
        ASSERT_TRUE(d) << d.error();
        const auto sized = auto_size_joints(*d, d->loads.meop, room, 0);
        ASSERT_TRUE(sized) << sized.error();
        ASSERT_EQ(sized->screw_options.size(), 2u);
        const Screws& fwd = std::get<Screws>(sized->design.forward.retention);
        const auto& options = sized->screw_options[0].second;
        // The sized screws must be one of the listed patterns as a whole: size, count and number
        // of rows together.
        EXPECT_NE(std::ranges::find_if(options,
                                       [&](const ScrewOption& o) {
                                           return o.size == fwd.size && o.count == fwd.count && o.rows == fwd.rows;
                                       }),
                  options.end());
        // The sized design holds its own pattern.
        EXPECT_TRUE(holds(sized->design, 0, fwd.size, fwd.count / fwd.rows, fwd.rows, d->loads.meop));
    }
}

// ---------------------------------------------------------------- growing a wound wall

TEST(SizeRetention, GrowsTheWoundWallWhileNoScrewFits) {
    const std::string no_screw = "Aft closure: no screw size in the catalog holds 1000 psi in up to two rows.";
    CaseDesign metal = base_design();
    CaseDesign fixed_winding = wound(45, false);
    fixed_winding.tube.winding->auto_ = false;
    CaseDesign growing = wound(45, false);
    // Layers this thin keep the wall far below the upper limit, so the number of tries ends the
    // loop and not the thickness. The two differ, and the loop's step is the helical layer's 1e-6
    // m.
    growing.tube.winding->helical_layer_t = 1e-6;
    growing.tube.winding->hoop_layer_t = 5e-7;
    CaseDesign no_screws = growing;
    no_screws.forward.retention = thread(true);
    no_screws.aft.retention = auto_ring();

    struct Case {
        const char* what;
        // Refers to the designs above, which outlive the list of cases.
        const CaseDesign& design;
        // A negative value is a marker, not an amount: the wall found is then 2 mm whatever was
        // asked.
        double grow;  // the wall each call finds above its least wall
        bool note;
        int calls;
    };
    // A retry needs a wound tube with an automatic winding, an end with screws and the note that
    // none fits; each of the first four cases lacks one of these and stops after one call. In the
    // fifth the least wall rises by about 3e-6 m a call, so after 300 retries it is 0.0009 m,
    // still well below 0.008 m.
    const std::vector<Case> cases = {
        {"metal tube", metal, 1e-5, true, 1},
        {"fixed winding", fixed_winding, 1e-5, true, 1},
        {"no screw end", no_screws, 1e-5, true, 1},
        {"a screw fits", growing, 1e-5, false, 1},
        // Each try asks one layer (1e-6 m) more than the wall found: never past 0.008 m in 301 tries.
        {"301 tries", growing, 2e-6, true, 301},
        // The wall found stops growing: the second call asks the same least wall again.
        {"wall stops", growing, -1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> asked;
        const auto sized = grow_wound_wall(c.design, [&](double least) -> std::expected<AutoSized, std::string> {
            // Records the least wall of each call, so the test can check both the number of calls
            // and what each one asked for.
            asked.push_back(least);
            AutoSized out{c.design, {}, {}};
            out.design.tube.wall = c.grow < 0 ? 0.002 : least + c.grow;
            if (c.note) out.notes.push_back(no_screw);
            return out;
        });
        ASSERT_TRUE(sized);
        EXPECT_EQ(static_cast<int>(asked.size()), c.calls);
        // The first call sets no least wall, so a design whose screws fit at once keeps its
        // thinnest winding.
        EXPECT_EQ(asked.front(), 0);
        for (std::size_t i = 1; i < asked.size(); ++i) {
            const double found = c.grow < 0 ? 0.002 : asked[i - 1] + c.grow;
            // The next request is the wall found plus one layer, less a nanometre, so that a wall
            // exactly one layer thicker is not turned down through rounding. The comparison is
            // exact, so the sum has to be formed in the same order as in the loop.
            EXPECT_EQ(asked[i], found + 1e-6 - 1e-9);
        }
        // The result comes from the last call, whether it ended in a fit, an unchanged request or
        // the last try.
        EXPECT_EQ(sized->design.tube.wall, c.grow < 0 ? 0.002 : asked.back() + c.grow);
    }

    // Past 0.008 m: the call at a least wall above it is the last.
    CaseDesign thick = wound(45, false);
    std::vector<double> asked;
    const auto sized = grow_wound_wall(thick, [&](double least) -> std::expected<AutoSized, std::string> {
        asked.push_back(least);
        AutoSized out{thick, {}, {no_screw}};
        out.design.tube.wall = least + 0.002;
        return out;
    });
    ASSERT_TRUE(sized);
    // At least two calls are needed before the last but one can be read below.
    ASSERT_GE(asked.size(), 2u);
    EXPECT_GT(asked.back(), 0.008);
    EXPECT_LE(asked[asked.size() - 2], 0.008);

    // An error ends the retry with its sentence.
    const auto failed =
        grow_wound_wall(thick, [](double) -> std::expected<AutoSized, std::string> { return std::unexpected("no"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no");
}

TEST(SizeRetention, RunsTheSizing) {
    CaseDesign d = base_design();
    std::get<Screws>(d.forward.retention).auto_ = true;
    const auto once = auto_size_joints(d, 1000 * psi, room, 0);
    const auto retried = size_retention(d, 1000 * psi, room);
    ASSERT_TRUE(once);
    ASSERT_TRUE(retried);
    // The tube here is not wound, so there is nothing to grow and the outcome must equal a single
    // sizing with no least wall.
    EXPECT_EQ(*once, *retried);
}

}  // namespace
}  // namespace vessora
