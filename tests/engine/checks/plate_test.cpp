#include "engine/checks.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/geometry.hpp"
#include "engine/materials.hpp"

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

}  // namespace
}  // namespace vessora
