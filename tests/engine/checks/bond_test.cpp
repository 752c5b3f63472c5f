#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;
constexpr double room = 293.15;

CaseDesign bonded_design(double bondline = 0.0002) {
    CaseDesign d = base_design();
    d.forward.retention = Bonded{false, "ea9394", 0.03, bondline};
    d.aft.retention = d.forward.retention;
    return d;
}

const Material& library(std::string_view key) { return *material_by_key(key); }

// Volkersen's shear-lag parameter of a lap joint of two adherends.
double volkersen(double g, double eta, double e1, double t1, double e2, double t2) {
    return std::sqrt(g / eta * (1 / (e1 * t1) + 1 / (e2 * t2)));
}

// The lap shear of EA 9394 at 20 °C, between its points at −55 and 24 °C.
double ea9394_room() { return 22.7e6 + (28.9e6 - 22.7e6) * (20 + 55) / 79.0; }

TEST(BondCapacity, ShearLagOfAMetalTubeAndPlug) {
    const CaseDesign d = bonded_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const Material& ea = library("ea9394");
    const double e = library("6061-T6").e;
    const double wall = 0.125 * inch;
    const double bore = 2.75 * inch;
    const double lambda = volkersen(ea.shear_modulus, 0.0002, e, wall, e, fwd.layout.plug_d / 4);

    // Shorter than 6/λ the whole bond carries load; longer, only 6/λ of it.
    for (const double length : {0.5 * 6 / lambda, 6 / lambda, 2 * 6 / lambda}) {
        SCOPED_TRACE(length);
        const BondCapacity b = bond_capacity(d, 0, length, 0.0002, ea, fwd, room);
        EXPECT_NEAR(b.lambda, lambda, 1e-12 * lambda);
        const double effective = std::min(length, 6 / lambda);
        EXPECT_NEAR(b.effective_length, effective, 1e-12);
        EXPECT_NEAR(b.capacity, pi * bore * ea9394_room() * effective, 1e-9 * b.capacity);
    }

    // The aft plug is the annulus round the nozzle bore, at least 1 mm.
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.nozzle_bore);
    const double t_aft = (aft.layout.plug_d - *aft.layout.nozzle_bore) / 2;
    EXPECT_NEAR(bond_capacity(d, 1, 0.03, 0.0002, ea, aft, room).lambda,
                volkersen(ea.shear_modulus, 0.0002, e, wall, e, t_aft), 1e-12 * lambda);
    aft.layout.nozzle_bore = aft.layout.plug_d;
    EXPECT_NEAR(bond_capacity(d, 1, 0.03, 0.0002, ea, aft, room).lambda,
                volkersen(ea.shear_modulus, 0.0002, e, wall, e, 0.001), 1e-12 * lambda);

    // A bondline below 0.01 mm is taken as 0.01 mm; an unknown closure
    // material as aluminium of 70 GPa.
    EXPECT_EQ(bond_capacity(d, 0, 0.03, 0, ea, fwd, room).lambda, bond_capacity(d, 0, 0.03, 1e-5, ea, fwd, room).lambda);
    CaseDesign unknown = d;
    unknown.forward.material = "unobtainium";
    EXPECT_NEAR(bond_capacity(unknown, 0, 0.03, 0.0002, ea, fwd, room).lambda,
                volkersen(ea.shear_modulus, 0.0002, e, wall, 7e10, fwd.layout.plug_d / 4), 1e-12 * lambda);
}

TEST(BondCapacity, WoundTubeStiffness) {
    CaseDesign d = bonded_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const Material& ea = library("ea9394");
    const double e = library("6061-T6").e;
    const double plug = e * fwd.layout.plug_d / 4;

    // Hoop plies alone: the wall's axial stiffness is the ply's transverse
    // modulus times the thickness, whatever the temperature.
    d.tube.material = "cf-wet";
    d.tube.winding = Winding{54.7, 0, 0.0005, 4, 0.0005, 120, "epoxy", false, false};
    const double e2 = library("cf-wet").lamina->e2;
    const double hoops = std::sqrt(ea.shear_modulus / 0.0002 * (1 / plug + 1 / (e2 * 0.002)));
    EXPECT_NEAR(bond_capacity(d, 0, 0.03, 0.0002, ea, fwd, room).lambda, hoops, 1e-9 * hoops);
    EXPECT_NEAR(bond_capacity(d, 0, 0.03, 0.0002, ea, fwd, 400).lambda, hoops, 1e-9 * hoops);

    // A winding on a material without ply data is taken as a metal wall.
    d.tube.material = "6061-T6";
    const double metal = std::sqrt(ea.shear_modulus / 0.0002 * (1 / plug + 1 / (e * d.tube.wall)));
    EXPECT_NEAR(bond_capacity(d, 0, 0.03, 0.0002, ea, fwd, room).lambda, metal, 1e-12 * metal);
}

TEST(BondCapacity, LapShearAgainstTemperature) {
    const CaseDesign d = bonded_design();
    const ClosureLayout fwd = laid_out(d, 0);
    Material glue;
    glue.lap_shear_t_c = {0, 100, 100, 200};
    glue.lap_shear = {20e6, 10e6, 8e6, 4e6};
    const double area = pi * 2.75 * inch * 0.001;  // a 1 mm bond carries over its whole length
    struct Case {
        double t_c, tau;
    };
    for (const Case c : {Case{-40, 20e6}, Case{0, 20e6}, Case{50, 15e6}, Case{100, 10e6}, Case{150, 6e6},
                         Case{300, 4e6}}) {
        SCOPED_TRACE(c.t_c);
        EXPECT_NEAR(bond_capacity(d, 0, 0.001, 0.0002, glue, fwd, c.t_c + 273.15).capacity, area * c.tau,
                    1e-9 * area * c.tau);
    }
    // No data: no strength (the row then fails at an allowable of 0).
    glue.lap_shear.clear();
    EXPECT_TRUE(std::isnan(bond_capacity(d, 0, 0.001, 0.0002, glue, fwd, room).capacity));
    // No shear modulus: 1 GPa.
    const double e = library("6061-T6").e;
    EXPECT_NEAR(bond_capacity(d, 0, 0.001, 0.0002, glue, fwd, room).lambda,
                volkersen(1e9, 0.0002, e, d.tube.wall, e, fwd.layout.plug_d / 4), 1e-3);
}

TEST(BondRows, ShearAndLength) {
    const double bore = 2.75 * inch;
    const Material& ea = library("ea9394");
    // A thick bondline makes 6/λ longer than four bores: the length limit is then 4 × bore.
    for (const double bondline : {0.0002, 0.5}) {
        SCOPED_TRACE(bondline);
        const CaseDesign d = bonded_design(bondline);
        const ClosureLayout fwd = laid_out(d, 0);
        const ClosureLayout aft = laid_out(d, 1);
        PartTemps temps = room_temps();
        temps.tube = 330;
        temps.forward = 350;  // the bond is as hot as the hotter part
        const std::vector<CheckRow> rows = checked(d, fwd, aft, temps);
        EXPECT_EQ(row_ids(rows, "fwd.bond"), (std::vector<std::string>{"fwd.bond_u", "fwd.bond.length"}));

        const BondCapacity b = bond_capacity(d, 0, 0.03, bondline, ea, fwd, 350);
        const CheckRow& shear = find_row(rows, "fwd.bond_u");
        EXPECT_EQ(shear.part, "Forward closure");
        EXPECT_NEAR(shear.applied, 1.5 * joint_pressure * pi / 4 * bore * bore, 1e-9 * shear.applied);
        EXPECT_EQ(shear.allowable, b.capacity);
        EXPECT_EQ(shear.factor, 1.5);
        EXPECT_EQ(shear.help, "help-bonded");
        EXPECT_TRUE(shear.basis.starts_with(ea.name + ": lap shear ")) << shear.basis;
        EXPECT_TRUE(shear.basis.contains(" at 77 °C over ")) << shear.basis;

        const CheckRow& length = find_row(rows, "fwd.bond.length");
        EXPECT_EQ(length.quantity, Quantity::length);
        EXPECT_EQ(length.applied, 0.03);
        EXPECT_EQ(length.allowable, std::min(6 / b.lambda, 4 * bore));
        EXPECT_EQ(length.allowable == 4 * bore, bondline == 0.5);
        EXPECT_FALSE(length.capacity);
    }

    // An adhesive the library does not know: no bond rows, no error.
    CaseDesign d = bonded_design();
    std::get<Bonded>(d.forward.retention).adhesive = "glue-stick";
    EXPECT_TRUE(row_ids(checked(d), "fwd.bond").empty());
}

// Past the end of its lap-shear data (177 °C for EA 9394) the strength is
// held at the last value, and the row says so.
TEST(BondRows, PastItsLapShearData) {
    const CaseDesign d = bonded_design();
    const std::string note = "293 °C is past the end of the Henkel LOCTITE EA 9394 paste lap-shear data (177 °C): the "
                             "strength there is held at the data's last value, not extrapolated from data";
    for (const double closure : {450.15, 566.15}) {
        SCOPED_TRACE(closure);
        PartTemps temps = room_temps();
        temps.forward = closure;
        const std::vector<CheckRow> rows = checked(d, laid_out(d, 0), laid_out(d, 1), temps);
        const CheckRow& shear = find_row(rows, "fwd.bond_u");
        EXPECT_EQ(std::ranges::find(shear.unverified, note) != shear.unverified.end(), closure > 450.65);
    }
}

}  // namespace
}  // namespace vessora
