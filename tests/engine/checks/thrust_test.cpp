/*
 * Checks the rows for thrust passing from the forward end into whatever bears on it: a flange
 * ring, a boss, or the bare end of a metal or wound tube. Each test lays out a design, adjusts the
 * layout where a variant is needed, runs the checks again and compares the rows with areas and
 * stresses worked out here. The thrust itself comes from thrust_per_pressure, so the tests cover
 * what the rows do with it and not its value. The last test covers a threaded forward cap, which
 * gets no such rows.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;

// Thrust is taken as proportional to pressure, so the value per pascal is scaled to the fixture's
// joint pressure.
double thrust_of(const CaseDesign& d) { return thrust_per_pressure(d).value * joint_pressure; }

TEST(ThrustRows, RingKinds) {
    CaseDesign d = base_design();
    d.forward.thrust_ring = ThrustRing{};
    const ClosureLayout aft = laid_out(d, 1);
    ClosureLayout fwd = laid_out(d, 0);
    ASSERT_TRUE(fwd.layout.thrust);
    ASSERT_EQ(fwd.layout.thrust->kind, "flange");
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "fwd.thrust"), (std::vector<std::string>{"fwd.thrust.bearing", "fwd.thrust.shear",
                                                                       "fwd.thrust.bend_u", "fwd.thrust.bend_y"}));
    const ThrustRingLayout& ring = *fwd.layout.thrust;
    const Allowables c = allowables_at(*material_by_key("6061-T6"), 293.15, d.factors.exposure_h);
    const double f = thrust_of(d);
    const double area = pi / 4 * (ring.od * ring.od - ring.id * ring.id);
    // The load is spread evenly over the annulus, and a plate's bending stress is 6M/t² for a
    // moment M per unit width. The moment comes from the engine's own ring_plate_moments, so this
    // checks how the row uses it, not the plate solution.
    const double sigma = 6 * ring_plate_moments(ring.od / 2, ring.id / 2, f / area, 0.33) / (ring.thickness * ring.thickness);
    struct Case {
        std::string id;
        double applied, allowable;
    };
    // Bearing and yield bending carry the factor 1.25 against Fty; shear and ultimate bending
    // carry 1.5 against Fsu and Ftu. Shear acts on the cylinder at the inner diameter,
    // circumference times thickness.
    for (const Case& k : {Case{"fwd.thrust.bearing", 1.25 * f, area * c.fty},
                          Case{"fwd.thrust.shear", 1.5 * f, c.fsu * pi * ring.id * ring.thickness},
                          Case{"fwd.thrust.bend_u", 1.5 * sigma, c.ftu}, Case{"fwd.thrust.bend_y", 1.25 * sigma, c.fty}}) {
        SCOPED_TRACE(k.id);
        const CheckRow& r = find_row(rows, k.id);
        EXPECT_NEAR(r.applied, k.applied, 1e-9 * k.applied);
        EXPECT_NEAR(r.allowable, k.allowable, 1e-9 * k.allowable);
        EXPECT_EQ(r.part, "Forward closure");
        EXPECT_EQ(r.help, "help-thrust");
    }
    EXPECT_TRUE(find_row(rows, "fwd.thrust.bearing").basis.contains("over the lip from Ø3.000 in (76.20 mm) to Ø3.250 in (82.55 mm): "));

    // A boss bears on its face alone.
    fwd.layout.thrust->kind = "boss";
    rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "fwd.thrust"), (std::vector<std::string>{"fwd.thrust.bearing"}));
    EXPECT_TRUE(find_row(rows, "fwd.thrust.bearing").basis.contains("over the Ø3.250 in (82.55 mm) boss face: "));

    // A ring with no annulus fails its bearing and has no bending stress.
    fwd.layout.thrust->kind = "flange";
    // Equal diameters make the area zero, and f / area would be infinite. The bending row must
    // then show 0, and the bearing row is the one that reports the failure.
    fwd.layout.thrust->id = fwd.layout.thrust->od;
    rows = checked(d, fwd, aft);
    EXPECT_FALSE(find_row(rows, "fwd.thrust.bearing").pass);
    EXPECT_EQ(find_row(rows, "fwd.thrust.bend_u").applied, 0);
}

TEST(ThrustRows, TubeEndBearing) {
    const CaseDesign d = base_design();
    ClosureLayout fwd = laid_out(d, 0);
    ASSERT_FALSE(fwd.layout.thrust);
    const ClosureLayout aft = laid_out(d, 1);
    PartTemps temps = room_temps();
    // Only the forward closure is heated; the tube stays at 293.15 K. Without a weaker closure
    // both face positions would give the same allowable and the test could not tell them apart.
    temps.forward = 450;  // the closure is weaker than the tube
    const Allowables tube = allowables_at(*resolve_tube_material(d), 293.15, d.factors.exposure_h);
    const Allowables closure = allowables_at(*material_by_key("6061-T6"), 450, d.factors.exposure_h);
    ASSERT_LT(closure.fty, tube.fty);
    // The tube end runs from radius 1.375 in to 1.5 in, about 1.129 in². The same area is used for
    // both face positions, so only the strength changes.
    const double area = pi * ((1.5 * inch) * (1.5 * inch) - (1.375 * inch) * (1.375 * inch));
    // A flush closure face shares the bearing; one set in does not.
    for (const double face : {0.0, 0.001}) {
        SCOPED_TRACE(face);
        // At 0 the closure is flush and the weaker of the two Fty values governs; 1 mm inboard it
        // takes no part, and the tube's Fty alone counts.
        fwd.layout.face = face;
        const std::vector<CheckRow> rows = checked(d, fwd, aft, temps);
        EXPECT_EQ(row_ids(rows, "fwd.thrust"), (std::vector<std::string>{"fwd.thrust.bearing"}));
        const CheckRow& r = find_row(rows, "fwd.thrust.bearing");
        EXPECT_EQ(r.name, "Thrust bearing on the tube end");
        EXPECT_NEAR(r.allowable, area * (face == 0 ? closure.fty : tube.fty), 1e-6);
        EXPECT_NEAR(r.applied, 1.25 * thrust_of(d), 1e-9);
        EXPECT_TRUE(r.basis.contains(face == 0 ? "annulus of the tube end and the flush closure face beside it: "
                                               : "annulus of the tube end (the closure sits inboard of the snap ring): "))
            << r.basis;
        EXPECT_TRUE(r.basis.ends_with(fmt::format("Thrust: {}", thrust_per_pressure(d).basis)));
    }
}

TEST(ThrustRows, WoundTubeEndBearsAtItsPinBearing) {
    // A composite has no Fty: its end bears at the lamina's pin-bearing
    // strength from the library, never at 0.
    CaseDesign d = base_design();
    // Only the material and winding change. The bearing area expected below is still that of the
    // metal tube, taken from the tube's diameter and wall and not from the layers.
    d.tube.material = "cf-wet";
    d.tube.winding = Winding{};
    d.tube.winding->angle_deg = 55;
    d.tube.winding->helical_layers = 2;
    d.tube.winding->helical_layer_t = 0.0006;
    d.tube.winding->tg_c = 125;
    ClosureLayout fwd = laid_out(d, 0);
    ASSERT_FALSE(fwd.layout.thrust);
    const ClosureLayout aft = laid_out(d, 1);
    const Lamina& lamina = *material_by_key("cf-wet")->lamina;
    const Allowables closure = allowables_at(*material_by_key("6061-T6"), 293.15, d.factors.exposure_h);
    // The closure has to be weaker than the lamina's pin bearing, or the flush case would not
    // switch the governing strength.
    ASSERT_LT(closure.fty, lamina.pin_bearing);
    const double area = pi * ((1.5 * inch) * (1.5 * inch) - (1.375 * inch) * (1.375 * inch));
    struct Case {
        double face;
        double strength;
        std::string_view at;
        bool pin_note;  // the row carries the pin-bearing value's UNVERIFIED basis
    };
    // Flush, the weaker closure face beside the tube end governs; set in, the tube end alone.
    const Case cases[] = {
        {0.0, closure.fty, "at the closure's Fty (≈ Fcy), below the wound wall's pin bearing of 360 MPa at 20 °C. ",
         false},
        {0.001, lamina.pin_bearing,
         "at the wound wall's pin bearing, 360 MPa at 20 °C, standing in for its crushing strength. ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        fwd.layout.face = c.face;
        const std::vector<CheckRow> rows = checked(d, fwd, aft);
        const CheckRow& r = find_row(rows, "fwd.thrust.bearing");
        EXPECT_NEAR(r.allowable, area * c.strength, 1e-6);
        EXPECT_GT(r.allowable, 0);
        EXPECT_TRUE(r.pass);
        EXPECT_TRUE(r.basis.contains(c.at)) << r.basis;
        EXPECT_EQ(r.basis.ends_with("Composite pin bearing: " + lamina.pin_bearing_basis), c.pin_note) << r.basis;
        // The pin-bearing note must appear exactly once when that value is used, and not at all
        // when the closure governs, since a row should only carry doubts about strengths it rests
        // on.
        EXPECT_EQ(std::ranges::count(r.unverified, lamina.pin_bearing_basis), c.pin_note ? 1 : 0);
        EXPECT_FALSE(r.unverified.empty());  // the library marks the ply values UNVERIFIED too
    }
}

TEST(ThrustRows, NoneBehindAForwardCap) {
    CaseDesign d = base_design();
    d.forward.retention = thread(true);
    d.forward.well = Well{0.01, 0.01, std::nullopt};
    const std::vector<CheckRow> rows = checked(d);
    EXPECT_TRUE(row_ids(rows, "fwd.thrust").empty());
    // The well floor row shows that the forward closure was still checked, so the missing thrust
    // rows are not the result of skipping that end altogether.
    EXPECT_TRUE(has_row(rows, "fwd.well_floor"));
    EXPECT_TRUE(row_ids(rows, "aft.thrust").empty());
}

}  // namespace
}  // namespace vessora
