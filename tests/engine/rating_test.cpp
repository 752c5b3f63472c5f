/*
 * Checks how a list of strength checks becomes a pressure rating, and what follows from that
 * rating: the proof pressure, the gauge to read it on, the proof checks and the warnings. The row
 * with the least capacity sets the rating; the proof pressure comes from that rating or from the
 * motor's MEOP, and the proof rows are judged at it. Burst pressure, tube growth under pressure
 * and part masses are tested separately against closed formulas. Small builders supply the rows,
 * windings and a plain aluminium tube, so most tests need no full design run. Expected messages
 * are compared word for word, including how numbers are rounded.
 */
#include "engine/rating.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/design.hpp"
#include "engine/geometry.hpp"
#include "engine/layout.hpp"
#include "engine/materials.hpp"

namespace vessora {
namespace {

constexpr double psi = 6894.757293168;
constexpr double pi = std::numbers::pi;

// A passing row with a fixed part and name, so a test sets just what it is about. An empty
// capacity stands for a check that puts no limit on pressure.
CheckRow row_with_capacity(std::string id, std::optional<double> capacity) {
    CheckRow r;
    r.id = std::move(id);
    r.part = "Tube";
    r.name = "Hoop";
    r.capacity = capacity;
    r.pass = true;
    return r;
}

// The layer thicknesses are fixed at 0.5 mm helical and 0.4 mm hoop, so the layer counts alone set
// the two sections: 3 and 2 layers give 1.5 mm and 0.8 mm.
Winding layers(double angle, std::uint32_t helical, std::uint32_t hoop, double tg_c) {
    Winding w;
    w.angle_deg = angle;
    w.helical_layers = helical;
    w.helical_layer_t = 0.0005;
    w.hoop_layers = hoop;
    w.hoop_layer_t = 0.0004;
    w.tg_c = tg_c;
    return w;
}

// The 124 °C glass transition puts 74 °C exactly half way up from 24 °C, which the heat test below
// uses.
Winding wound_layers() { return layers(54.7, 3, 2, 124); }

// Round numbers for hand calculation: a 90 mm bore, a 95 mm mean diameter and a length of 1 m.
CaseDesign aluminium_tube() {
    CaseDesign d;
    d.tube.od = 0.1;
    d.tube.wall = 0.005;
    d.tube.length = 1.0;
    d.tube.material = "6061-T6";
    d.factors = Factors{1.5, 1.25, 1.5, ProofBasis::rated, std::nullopt, 0.5};
    return d;
}

// ---------------------------------------------------------------- rating

TEST(Rating, GoverningRowIsTheLeastCapacityFirstOfEquals) {
    struct Case {
        std::vector<std::optional<double>> capacities;
        std::optional<std::size_t> governing;
    };
    // Rows without a capacity are passed over, and with none left there is no governing row. The
    // result is an index into the full list, skipped rows included: in the third case 3e6 is at
    // index 2. An infinite capacity takes part but loses to any finite one.
    const Case cases[] = {
        {{}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{5e6, std::nullopt, 3e6, 4e6}, 2},
        {{3e6, 2e6, 2e6, 5e6}, 1},  // the first of equal capacities
        {{std::nullopt, 0.0, -0.0}, 2},  // total order: −0 below +0
        {{std::numeric_limits<double>::infinity(), 7e6}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.capacities.size()));
        std::vector<CheckRow> rows;
        for (std::size_t i = 0; i < c.capacities.size(); ++i) rows.push_back(row_with_capacity("r", c.capacities[i]));
        EXPECT_EQ(governing_row(rows), c.governing);
    }
}

TEST(Rating, FromTheGoverningRow) {
    CaseDesign d = aluminium_tube();
    d.factors.df_ultimate = 2;
    d.factors.df_yield = 1.25;
    CheckRow row = row_with_capacity("tube.hoop_u", 8e6);
    row.factor = 2;
    const Material& al = *material_by_key("6061-T6");
    const Rating r = rating_from_row(d, al, row, 423.15);
    // The rating is the row's capacity as it stands. The design factors are already in it and show
    // up in the basis text, but they are not applied a second time.
    EXPECT_EQ(r.meop, 8e6);
    EXPECT_EQ(r.governing, "Tube: Hoop");
    EXPECT_EQ(r.governing_id, "tube.hoop_u");
    EXPECT_EQ(r.basis, "6061-T6 at 150 °C (0.5 h), df_ultimate 2, df_yield 1.25; governed by Tube — Hoop");
    EXPECT_EQ(r.temperature, 423.15);
    EXPECT_EQ(r.factor, 2);
    EXPECT_TRUE(r.unverified.empty());
    EXPECT_EQ(unverified_rating_warning(r, row), std::nullopt);

    // The rating was made before this edit and still has an empty list, so the warning must take
    // its reasons from the row. 8e6 Pa is 1160.3 psi, shown as 1160.
    row.unverified = {"no source for Fsu", "past the table"};
    EXPECT_EQ(unverified_rating_warning(r, row),
              "The rating (1160 psi) rests on a check that is not verified (Hoop): no source for Fsu; past the "
              "table.");
}

TEST(Rating, BurstAtRoomTemperatureIsBarlowOnTheMeanDiameter) {
    const CaseDesign d = aluminium_tube();
    const Material& al = *material_by_key("6061-T6");
    // Barlow on the mean diameter: p = 2·σ·t / (D − t).
    EXPECT_NEAR(burst_rt(d, al), 2 * al.ftu * 0.005 / (0.1 - 0.005), 1e-6);
}

TEST(Rating, WoundBurstByTheNettingRule) {
    const double sigma = 2e9;
    const double r = 0.05;
    struct Case {
        double angle;
        std::uint32_t helical, hoop;
        double expected;
    };
    const double h = 3 * 0.0005;  // helical section
    const double p = 2 * 0.0004;  // hoop section
    const auto deg = [](double a) { return a * pi / 180; };
    const auto cos2 = [&](double a) { return std::cos(deg(a)) * std::cos(deg(a)); };
    const auto sin2 = [&](double a) { return std::sin(deg(a)) * std::sin(deg(a)); };
    const auto tan2 = [&](double a) { return std::tan(deg(a)) * std::tan(deg(a)); };
    // With sigma 2 GPa and r 50 mm, the 30° case has 90 MPa from the helicals and 38.4 MPa from
    // the hoop layers, so the hoops decide. At 60° the helicals give 30 MPa. At 45° without hoops
    // the terms are 60 and 30 MPa, and the hoop direction decides.
    const Case cases[] = {
        // Hoop fibres carry the hoop load beside the helicals: the lesser of the two terms.
        {30, 3, 2, std::fmin(cos2(30) * 2 * sigma * h / r, p * sigma / ((1 - tan2(30) / 2) * r))},
        // At 54.7356° and beyond, tan²θ ≥ 2: the hoop term is unbounded and the helicals decide.
        {60, 3, 2, cos2(60) * 2 * sigma * h / r},
        // No hoop layers: the helicals carry the hoop load too.
        {45, 3, 0, std::fmin(cos2(45) * 2 * sigma * h / r, sin2(45) * sigma * h / r)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const Winding w = layers(c.angle, c.helical, c.hoop, 120);
        // The tolerance is relative, because the pressures are in the tens of millions of pascals
        // and a fixed one would say little.
        EXPECT_NEAR(wound_burst_pressure(w, sigma, r), c.expected, c.expected * 1e-12);
    }
}

// ---------------------------------------------------------------- proof

TEST(Proof, PressureAndBasis) {
    Factors f{1.5, 1.25, 1.5, ProofBasis::rated, std::nullopt, 0.5};
    // The motor's MEOP is passed before the rated one, and the basis picks which is multiplied:
    // 1.5 × 2000 = 3000 psi on the rating, 2 × 1000 = 2000 psi on the motor. The text must name
    // the same one.
    EXPECT_EQ(proof_pressure(f, 1000 * psi, 2000 * psi), (ProofPressure{3000 * psi, "1.5 × rated MEOP 2000 psi"}));
    f.proof_basis = ProofBasis::motor;
    f.proof_factor = 2;
    EXPECT_EQ(proof_pressure(f, 1000 * psi, 2000 * psi), (ProofPressure{2000 * psi, "2 × motor MEOP 1000 psi"}));
}

TEST(Proof, GaugeRange) {
    struct Case {
        double proof_psi;
        double range_psi;
    };
    // The gauge has to read at least 1.5 times the proof pressure, and the next range up is taken:
    // 700 psi needs 1050 and gets 1500, 9000 needs 13500 and gets 15000. At 14000 the need is
    // 21000, past the 20000 range, and twice the proof pressure is used.
    const Case cases[] = {
        {600, 1000}, {1000 / 1.5, 1000}, {700, 1500}, {2000, 3000}, {9000, 15000}, {13000, 20000}, {14000, 28000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proof_psi);
        EXPECT_NEAR(gauge_range(c.proof_psi * psi), c.range_psi * psi, 1e-6);
    }
    // Dividing by 1.5 and multiplying back may land a hair above 1000 psi; that must not push the
    // gauge up to the next range.
    EXPECT_EQ(gauge_range(6894757.293168 / 1.5), 6894757.293168);
}

TEST(Proof, CoversHeat) {
    CaseDesign d = aluminium_tube();
    const Material& al = *material_by_key("6061-T6");
    // 6061-T6 keeps 82.9% of its yield at 150 °C and 77.4% at 175 °C: 80% lies
    // 2.9/5.5 of the way.
    const double t = 150 + 25 * 2.9 / 5.5 + 273.15;
    d.factors.proof_factor = 1.25;
    CheckRow row = covers_heat_row(d, al, t);
    EXPECT_EQ(row.id, "proof.covers_heat");
    EXPECT_EQ(row.part, "Proof");
    EXPECT_EQ(row.quantity, Quantity::ratio);
    EXPECT_NEAR(row.allowable, 1.25, 1e-9);
    EXPECT_EQ(row.basis, "6061-T6 keeps 80% of its yield at 163 °C: the proof factor must be at least 1.25");
    EXPECT_EQ(row.help, "help-proof");

    // A wound tube keeps its fibre strength up to 24 °C, and loses up to 15% of
    // it on the way to the resin's glass transition.
    CaseDesign wound = d;
    wound.tube.material = "cf-wet";
    wound.tube.winding = wound_layers();
    wound.factors.proof_factor = 1;
    // The aluminium is still passed in, but a wound tube is judged by its fibre strength, as the
    // basis text shows. With nothing lost the needed factor is 1, and a proof factor of exactly 1
    // passes.
    row = covers_heat_row(wound, al, 20 + 273.15);
    EXPECT_EQ(row.allowable, 1);
    EXPECT_TRUE(row.pass);
    EXPECT_EQ(row.basis, "cf-wet keeps 100% of its fibre strength at 20 °C: the proof factor must be at least 1.00");
    row = covers_heat_row(wound, al, 74 + 273.15);  // half way: 7.5% lost
    // Half of the 15 % loss leaves 0.925 of the strength, so a factor of about 1.081 is needed and
    // the design's factor of 1 falls short.
    EXPECT_NEAR(row.allowable, 1 / 0.925, 1e-12);
    EXPECT_FALSE(row.pass);
}

TEST(Proof, RowsVerdictAndWarnings) {
    CheckRow yield = row_with_capacity("tube.hoop_y", 1e7);
    CheckRow ultimate = row_with_capacity("tube.hoop_u", 1e7);
    CheckRow ring = row_with_capacity("fwd.ring.shear", 1e7);
    CheckRow extrusion = row_with_capacity("fwd.seal.extrusion", 1e7);
    CheckRow covers = row_with_capacity("proof.covers_heat", std::nullopt);

    std::vector<std::string> warnings;
    // Four rows go in along with the heat row and four come out: the ultimate-strength row is
    // dropped, because a proof test asks whether parts yield, and the heat row is put last. The
    // gauge follows from 600 × 1.5 = 900 psi, so 1000.
    ProofCheck p = proof_check({600 * psi, "1.5 × rated MEOP 400 psi"}, {ultimate, yield, ring, extrusion}, covers,
                               400 * psi, "Motor MEOP, 400 psi", warnings);
    ASSERT_EQ(p.checks.size(), 4u);
    EXPECT_EQ(p.checks[0].id, "tube.hoop_y");
    EXPECT_EQ(p.checks[3].id, "proof.covers_heat");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.hold_s, 60);
    EXPECT_NEAR(p.gauge_range, 1000 * psi, 1e-6);
    EXPECT_FALSE(p.below_meop);
    EXPECT_TRUE(warnings.empty());

    // A failing advisory row passes; a failing row that is not advisory does
    // not, and says so once. A proof under the MEOP says so after.
    extrusion.pass = false;
    extrusion.advisory = true;
    yield.pass = false;
    // Two rows now fail that are not advisory, yet the yield warning must appear once. The 300 psi
    // proof is also under the 400 psi MEOP, which adds the second warning after it.
    ring.pass = false;
    p = proof_check({300 * psi, "1.5 × rated MEOP 200 psi"}, {yield, ring, extrusion}, covers, 400 * psi,
                    "Motor MEOP, 400 psi", warnings);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.below_meop);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "At the proof pressure some part would yield. Lower the proof factor, or proof to the "
                            "motor's MEOP instead of the case's rating.",
                            "The proof pressure (300 psi, 1.5 × rated MEOP 200 psi) is below the motor's MEOP (Motor "
                            "MEOP, 400 psi). A proof at this pressure does not show that the case holds the pressure "
                            "the motor makes."}));
}

// A rating that shows as 0 psi has no proof: one failing row and one
// warning say why, in place of rows worked out at 0 psi.
TEST(Proof, NoneForACaseRatedZero) {
    Rating rating;
    rating.governing = "Forward closure: Thrust bearing on the tube end";
    rating.temperature = 365.15;
    // Zero is judged as displayed: 0.5 psi still rounds to 0, while a hair more shows as 1 psi and
    // counts as a real rating.
    for (const double meop : {0.0, 0.5 * psi}) {
        rating.meop = meop;
        EXPECT_TRUE(rated_zero(rating)) << meop;
    }
    rating.meop = 0.5000001 * psi;  // shows as 1 psi
    EXPECT_FALSE(rated_zero(rating));

    rating.meop = 0;
    std::vector<std::string> warnings;
    const ProofCheck p = unprovable_proof({0, "1.5 × rated MEOP 0 psi"}, rating, 400 * psi, warnings);
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.checks.size(), 1u);
    EXPECT_EQ(p.checks[0].id, "proof.rated");
    EXPECT_FALSE(p.checks[0].pass);
    // A margin of −1 is what a capacity of zero gives, the lowest for a check that holds nothing.
    EXPECT_EQ(p.checks[0].margin, -1);
    EXPECT_EQ(p.checks[0].basis,
              "The case is rated 0 psi: at 92 °C the governing check (Forward closure: Thrust bearing on the tube end) "
              "holds no pressure, so there is nothing to proof-test it to");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "The case is rated 0 psi: at 92 °C the governing check (Forward closure: Thrust bearing on "
                            "the tube end) holds no pressure, so it cannot be proof tested. Change the design until that "
                            "check holds pressure."}));
}

TEST(Proof, MeopAboveRating) {
    const double meop = 1000 * psi;
    // A rating short by 5 parts in 10 billion counts as equal, so rounding in the rating does not
    // raise a warning. At 2 parts in a billion the warning appears, although both pressures print
    // as 900 psi.
    EXPECT_EQ(meop_above_rating_warning(meop, meop / 1.0000000005), std::nullopt);
    EXPECT_EQ(meop_above_rating_warning(meop, meop), std::nullopt);
    EXPECT_EQ(meop_above_rating_warning(1.000000002 * (900 * psi), 900 * psi),
              "The motor's MEOP (900 psi) is above the case's rating (900 psi).");
}

// ---------------------------------------------------------------- growth

TEST(Growth, ThinWallClosedEnd) {
    // Δd = p·d²·(1 − ν/2) / (2·E·t), and 0.835 in place of 1 − ν/2 for ν = 0.
    const double d = 0.1, t = 0.003, e = 70e9;
    // Takes two pressures and gives the growth for each. At 5 MPa this is about 0.1 mm on the 100
    // mm diameter.
    const auto [g1, g2] = diametral_growth(d, t, 5e6, 7e6, e, 0.33);
    EXPECT_NEAR(g1, 5e6 * d * d * (1 - 0.33 / 2) / (2 * e * t), 1e-15);
    EXPECT_NEAR(g2, 7e6 * d * d * (1 - 0.33 / 2) / (2 * e * t), 1e-15);
    // A Poisson's ratio of 0 is treated as not given, and 0.835 is what 1 − ν/2 comes to for ν =
    // 0.33.
    EXPECT_NEAR(diametral_growth(d, t, 5e6, 0, e, 0)[0], 5e6 * d * d * 0.835 / (2 * e * t), 1e-15);

    CaseDesign design = aluminium_tube();
    const Material& al = *material_by_key("6061-T6");
    const auto g = tube_growth(design, 5e6, 7e6);
    ASSERT_TRUE(g);
    EXPECT_NEAR((*g)[1], 7e6 * 0.01 * (1 - al.nu / 2) / (2 * al.e * 0.005), 1e-15);
    design.tube.material = "unobtainium";
    // No growth is reported for a material the library lacks, nor below for a wound tube, since
    // the formula needs a single modulus and Poisson's ratio.
    EXPECT_EQ(tube_growth(design, 5e6, 7e6), std::nullopt);
    design.tube.material = "cf-wet";
    design.tube.winding = wound_layers();
    EXPECT_EQ(tube_growth(design, 5e6, 7e6), std::nullopt);
}

// ---------------------------------------------------------------- masses

TEST(Masses, PartsAndLinerSleeve) {
    // A ring 10 to 20 mm in radius and 0.1 m long, of a material not in the
    // library: its volume at 2700 kg/m³.
    MadePart ring;
    ring.material = "unobtainium";
    // The profile is a half section of radius and axial position, turned about the axis. A 10 mm
    // by 100 mm rectangle gives about 9.42e-5 m³, so the two rings together weigh about 1.01 kg.
    ring.profile = {{0.01, 0}, {0.02, 0}, {0.02, 0.1}, {0.01, 0.1}};
    MadePart steel = ring;
    steel.material = "ss-304";
    const double volume = pi * (0.0004 - 0.0001) * 0.1;
    EXPECT_NEAR(parts_mass(std::vector<MadePart>{ring, steel}), volume * (2700 + 8000), 1e-9);
    EXPECT_EQ(parts_mass(std::vector<MadePart>{}), 0);

    CaseDesign d = aluminium_tube();
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.002;
    d.liner.clearance = 0.0004;
    ClosureLayout fwd;
    fwd.layout.face = 0.005;
    fwd.layout.length = 0.03;
    // The first value is the spigot's length, 10 mm, which the liner overlaps; the second is its
    // diameter.
    fwd.layout.spigot = std::array<double, 2>{0.01, 0.085};
    ClosureLayout aft;
    aft.layout.face = 0.002;
    aft.layout.length = 0.04;
    // The tube's 90 mm bore less 0.4 mm clearance and two 2 mm walls, 85.6 mm. The clearance is on
    // the diameter, so the outer radius loses half of it, 0.2 mm.
    const double bore_d = 0.1 - 0.01 - 0.0004 - 0.004;
    const double ro = 0.09 / 2 - 0.0002;
    const double ri = bore_d / 2;
    // The sleeve runs from 5 + 30 − 10 = 25 mm, the shoulder of the forward spigot, to 1000 − 2 −
    // 40 = 958 mm at the aft closure: 933 mm, about 0.70 kg at 1360 kg/m³.
    EXPECT_NEAR(liner_sleeve_mass(d, fwd, aft, bore_d),
                pi * (ro * ro - ri * ri) * ((1.0 - 0.002 - 0.04) - (0.005 + 0.03 - 0.01)) * 1360, 1e-12);
    // No wall, or no room: nothing.
    EXPECT_EQ(liner_sleeve_mass(d, fwd, aft, 0.0904), 0);
    // The aft closure now starts at 8 mm, ahead of the 25 mm where the sleeve would begin, so the
    // length would be negative and the mass is 0 again.
    d.tube.length = 0.05;
    EXPECT_EQ(liner_sleeve_mass(d, fwd, aft, bore_d), 0);
}

}  // namespace
}  // namespace vessora
