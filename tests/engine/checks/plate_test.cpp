#include "engine/checks.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/geometry.hpp"
#include "engine/materials.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;

// ---------------------------------------------------------------- plate solutions

// Closed forms from the deflection w(r) = q r⁴/64D + C1 r² + C2 ln r +
// C3 r² ln r + C4 of a loaded annular plate, with its moments
// M_r = −D (w″ + ν w′/r), M_t = −D (w′/r + ν w″) and its shear
// Q = −D d/dr(∇²w) (Roark, annular plates under uniform load):
//
// outer edge simply supported (M_r = w = 0 at a), inner edge free
// (M_r = Q = 0 at b): the largest moment is M_t at the hole,
double annular_free_hole(double a, double b, double q, double nu) {
    return q *
           ((3 + nu) * a * a * a * a - 4 * (1 + nu) * a * a * b * b * std::log(a / b) - 4 * a * a * b * b +
            (1 - nu) * b * b * b * b) /
           (8 * (a * a - b * b));
}

// inner edge clamped (w = w′ = 0 at b), outer edge free (M_r = Q = 0 at a):
// the largest moment is M_r at the clamp.
double ring_clamped_inside(double a, double b, double q, double nu) {
    return q *
           (4 * (1 + nu) * a * a * a * a * std::log(a / b) - (1 + 3 * nu) * a * a * a * a + 4 * nu * a * a * b * b +
            (1 - nu) * b * b * b * b) /
           (8 * ((1 + nu) * a * a + (1 - nu) * b * b));
}

TEST(PlateMoments, AgainstClosedForms) {
    // The solid simply supported plate: (3 + ν) q a² / 16 at the centre, and
    // a pinhole doubles it.
    EXPECT_NEAR(annular_plate_moments(1, 0, 1, 0.3), 0.20625, 1e-15);
    EXPECT_NEAR(annular_plate_moments(1, 1e-4, 1, 0.3), 0.4124999, 1e-7);
    EXPECT_NEAR(annular_plate_moments(1, 0.5, 1, 0.3), 0.2404431, 1e-7);
    EXPECT_NEAR(ring_plate_moments(1, 0.5, 1, 0.3), 0.1735691, 1e-7);

    struct Case {
        double a, b, q, nu;
    };
    for (const Case c : {Case{1, 1e-4, 1, 0.3}, Case{1, 0.5, 1, 0.3}, Case{0.03, 0.012, 6.9e6, 0.33},
                         Case{0.05, 0.045, 1e7, 0.25}, Case{0.02, 0.001, 2e6, 0.3}}) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        const double annular = annular_free_hole(c.a, c.b, c.q, c.nu);
        EXPECT_NEAR(annular_plate_moments(c.a, c.b, c.q, c.nu), annular, 1e-9 * annular);
        const double ring = ring_clamped_inside(c.a, c.b, c.q, c.nu);
        EXPECT_NEAR(ring_plate_moments(c.a, c.b, c.q, c.nu), ring, 1e-9 * ring);
    }
}

TEST(PlateMoments, Edges) {
    const double p = 6.9e6;
    const double solid = 3.3 * p * 0.0025 / 16;
    // A hole up to 1e-6 of the radius is a solid plate.
    for (double b : {0.0, 1e-8, 5e-8}) EXPECT_DOUBLE_EQ(annular_plate_moments(0.05, b, p, 0.3), solid) << b;
    EXPECT_NE(annular_plate_moments(0.05, 6e-8, p, 0.3), solid);
    // A ring plate needs a > b > 0.
    for (double b : {0.0, -0.01, 0.05, 0.06}) EXPECT_EQ(ring_plate_moments(0.05, b, p, 0.3), 0) << b;
}

// ---------------------------------------------------------------- plate thickness

CaseDesign plate_design(Hardware hardware) {
    CaseDesign d;
    d.tube.od = 0.0762;
    d.tube.wall = 0.003175;
    d.tube.material = "6061-T6";
    d.forward.material = "6061-T6";
    d.aft.material = "6061-T6";
    d.factors.df_ultimate = 1.5;
    d.factors.df_yield = 1.25;
    d.hardware = hardware;
    return d;
}

TEST(PlateCapacity, RoundsUpToTheHardwareStep) {
    const Material& m = *material_by_key("6061-T6");
    const double stress = std::fmin(m.ftu / 1.5, m.fty / 1.25);
    // The forward plate is a solid disc over the tube's bore: the pressure
    // that needs exactly t = 0.0101 m from σ = 6 M / t², M = (3 + ν) p a² / 16.
    const double a = (0.0762 - 2 * 0.003175) / 2;
    const auto pressure_for = [&](double t) { return t * t * stress / 6 * 16 / ((3 + m.nu) * a * a); };
    struct Case {
        Hardware hardware;
        double t;
        double expected;
    };
    for (const Case c : {Case{Hardware::imperial, 0.0101, 0.01031875},  // 13/32 in
                         Case{Hardware::metric, 0.0101, 0.0105},
                         Case{Hardware::imperial, 0.002, 0.003175},  // never below 1/8 in
                         Case{Hardware::metric, 0.002, 0.0035}}) {
        SCOPED_TRACE(c.t);
        auto t = plate_capacity(plate_design(c.hardware), 0, pressure_for(c.t), 293.15, 0, 0);
        ASSERT_TRUE(t) << t.error();
        EXPECT_NEAR(*t, c.expected, 1e-15);
    }
}

TEST(PlateCapacity, AftLipIsAnAnnulusCarryingTheWholeDisc) {
    const CaseDesign d = plate_design(Hardware::imperial);
    const Material& m = *material_by_key("6061-T6");
    const double stress = std::fmin(m.ftu / 1.5, m.fty / 1.25);
    const double a = 0.025;
    const double b = 0.01;
    const double p = 5e6;
    const double q = p * a * a / (a * a - b * b);
    const double t = std::sqrt(6 * annular_free_hole(a, b, q, m.nu) / stress);
    auto got = plate_capacity(d, 1, p, 293.15, 2 * a, 2 * b);
    ASSERT_TRUE(got) << got.error();
    EXPECT_NEAR(*got, std::ceil(t / (inch / 32) - 1e-9) * (inch / 32), 1e-15);
    // The same arguments give the same value; a hotter plate is no thinner.
    EXPECT_EQ(plate_capacity(d, 1, p, 293.15, 2 * a, 2 * b), got);
    EXPECT_GE(*plate_capacity(d, 1, p, 500, 2 * a, 2 * b), *got);
}

TEST(PlateCapacity, UnknownMaterial) {
    CaseDesign d = plate_design(Hardware::imperial);
    d.aft.material = "unobtainium";
    EXPECT_EQ(plate_capacity(d, 1, 5e6, 293.15, 0.05, 0.02).error(), "unobtainium is not in the materials catalog.");
    EXPECT_TRUE(plate_capacity(d, 0, 5e6, 293.15, 0.05, 0.02));
}

// ---------------------------------------------------------------- plate rows

// A bore of 0.1 m at 10 MPa: a = 0.05 m.
CaseDesign bulkhead_design() {
    CaseDesign d = base_design();
    d.tube.od = 0.11;
    d.tube.wall = 0.005;
    return d;
}

std::vector<CheckRow> run_at(const CaseDesign& d, const ClosureLayout& fwd, const ClosureLayout& aft, double p) {
    auto rows = check_tube(d, fwd, aft, p, room_temps(), 1.5, 1.25);
    if (!rows) ADD_FAILURE() << rows.error();
    return rows ? *rows : std::vector<CheckRow>{};
}

TEST(PlateRows, SolidBulkheadAgainstTheWorkedPlate) {
    const CaseDesign d = bulkhead_design();
    ClosureLayout fwd = laid_out(d, 0);
    fwd.layout.plate = 0.0127;
    const std::vector<CheckRow> rows = run_at(d, fwd, laid_out(d, 1), 10e6);
    // M = (3 + 0.33) · p · a² / 16 ≈ 5,203 N·m/m; σ = 6 M / t² ≈ 1.936e8 Pa.
    const double m = 3.33 * 10e6 * 0.05 * 0.05 / 16;
    EXPECT_NEAR(m, 5203, 0.5);
    const double sigma = 6 * m / (0.0127 * 0.0127);
    EXPECT_NEAR(sigma, 1.936e8, 0.001e8);
    const Material& al = *material_by_key("6061-T6");
    const CheckRow& u = find_row(rows, "fwd.plate_u");
    EXPECT_NEAR(u.applied, 1.5 * sigma, 1e-9 * u.applied);
    EXPECT_EQ(u.allowable, al.ftu);
    EXPECT_EQ(u.quantity, Quantity::stress);
    EXPECT_EQ(u.name, "Bulkhead bending (ultimate)");
    EXPECT_EQ(u.basis, "0.500 in thick, simply supported, Ftu (20 °C)");
    EXPECT_EQ(u.inputs.at(0).label, "Thickness");
    EXPECT_EQ(u.inputs.at(0).value, "0.5000 in");
    const CheckRow& y = find_row(rows, "fwd.plate_y");
    EXPECT_NEAR(y.applied, 1.25 * sigma, 1e-9 * y.applied);
    EXPECT_EQ(y.allowable, al.fty);
    EXPECT_EQ(y.formula, "σ = M_max · 6 / t² reaches Fty");
    EXPECT_NEAR(*y.capacity, 10e6 * al.fty / (1.25 * sigma), 1e-6 * *y.capacity);
}

TEST(PlateRows, BulkheadUnderAWell) {
    const double p = 10e6;
    const double a = 0.05;
    struct Case {
        std::string name;
        std::optional<double> port;
        double b;
    };
    for (const Case& c : {Case{"blind", std::nullopt, 0}, Case{"ported", 0.004, 0.002}}) {
        SCOPED_TRACE(c.name);
        CaseDesign d = bulkhead_design();
        d.forward.well = Well{0.01, 0.02, c.port};
        ClosureLayout fwd = laid_out(d, 0);
        fwd.layout.length = 0.025;
        fwd.layout.plate = 0.01;
        const std::vector<CheckRow> rows = run_at(d, fwd, laid_out(d, 1), p);
        // 0.025 m less the well's 0.02 m: 5 mm of bulkhead.
        const double m = c.b > 0 ? annular_free_hole(a, c.b, p * a * a / (a * a - c.b * c.b), 0.33)
                                 : 3.33 * p * a * a / 16;
        const CheckRow& u = find_row(rows, "fwd.plate_u");
        EXPECT_NEAR(u.applied, 1.5 * 6 * m / (0.005 * 0.005), 1e-9 * u.applied);
        EXPECT_EQ(u.basis, "0.197 in thick under the smoke/delay well, simply supported, Ftu (20 °C)");
    }
}

TEST(PlateRows, NozzleLip) {
    const CaseDesign d = base_design();
    const ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.nozzle_bore);
    ASSERT_TRUE(aft.layout.lip_hole);
    const std::vector<CheckRow> rows = run_at(d, laid_out(d, 0), aft, joint_pressure);
    const double a = *aft.layout.nozzle_bore / 2;
    const double b = *aft.layout.lip_hole / 2;
    const double m = annular_free_hole(a, b, joint_pressure * a * a / (a * a - b * b), 0.33);
    const CheckRow& u = find_row(rows, "aft.plate_u");
    EXPECT_EQ(u.name, "Nozzle lip bending (ultimate)");
    EXPECT_NEAR(u.applied, 1.5 * 6 * m / (aft.layout.plate * aft.layout.plate), 1e-9 * u.applied);
    EXPECT_EQ(find_row(rows, "aft.plate_y").name, "Nozzle lip bending (yield)");
}

}  // namespace
}  // namespace vessora
