#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/materials.hpp"
#include "engine/stressmap.hpp"

namespace vessora {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(StressMapJson, MembersInOrderNullsAndShortestFloats) {
    StressMap map;
    map.meop = 6894757.293168;
    map.proof = 1e7;
    map.plain_wall = 5e7;
    StressField f;
    f.key = "fwd-holes";
    f.name = "Forward holes";
    f.material = "6061-T6";
    f.place = PatchPlace{0, false, 0.05, 0.06, 0.055, 8, 0.1};
    // 0.1f is 0.100000001490116… as a double; 2^24 + 1 rounds to 2^24.
    f.nodes = {{0.1f, 0.2f}, {16777217.0f, -1.5f}};
    f.elems = {{0, 1, 2, 3, 4, 4294967295u}};
    f.surface = {{0, 3, 1}, {}};
    f.s = {static_cast<float>(1.0 / 3), static_cast<float>(nan)};
    f.allow = 2.4e8;
    f.allow_proof = 2.5e8;
    f.criterion = "von Mises / yield";
    map.fields.push_back(f);
    f.place = AxiPlace{0.3048, true};
    f.nodes.clear();
    f.elems.clear();
    f.surface.clear();
    f.s.clear();
    map.fields.push_back(f);
    HotSpot h;
    h.field = "tube";
    h.label = "Forward end of the tube";
    h.at = {0.05, nan};
    h.s = 1.25e8;
    h.use_meop = 0.5;
    h.use_proof = 0.75;
    h.plastic_strain_proof = 0.002;
    map.hot_spots.push_back(h);
    HoleResult r;
    r.end = CaseEnd::aft;
    r.row = 2;
    r.note = "Bearing at proof reaches the bearing ultimate: the hole would tear.";
    map.holes.push_back(r);
    map.notes = {"a", "b"};
    map.ms = 12;

    std::string out;
    write_stress_map_json(map, out);
    const std::string field_tail =
        R"("surface":[],"s":[],"allow":240000000.0,"allow_proof":250000000.0,"criterion":"von Mises / yield"})";
    const std::string expected =
        R"({"meop":6894757.293168,"proof":10000000.0,"plain_wall":50000000.0,"fields":[)"
        R"({"key":"fwd-holes","name":"Forward holes","material":"6061-T6",)"
        R"("place":{"kind":"patch","z_end":0.0,"flip":false,"r_in":0.05,"r_out":0.06,"r_mid":0.055,"count":8,"start":0.1},)"
        R"("nodes":[[0.1,0.2],[16777216.0,-1.5]],"elems":[[0,1,2,3,4,4294967295]],"surface":[[0,3,1],[]],)"
        R"("s":[0.33333334,null],"allow":240000000.0,"allow_proof":250000000.0,"criterion":"von Mises / yield"},)"
        R"({"key":"fwd-holes","name":"Forward holes","material":"6061-T6","place":{"kind":"axi","z0":0.3048,"flip":true},)"
        R"("nodes":[],"elems":[],)" +
        field_tail +
        R"(],"hot_spots":[{"field":"tube","label":"Forward end of the tube","at":[0.05,null],"s":125000000.0,)"
        R"("use_meop":0.5,"use_proof":0.75,"ratio":null,"plastic_strain_proof":0.002,"note":""}],)"
        R"("holes":[{"end":"aft","row":2,"hole_d":0.0,"along_meop":0.0,"across_meop":0.0,"along_proof":0.0,)"
        R"("across_proof":0.0,"bearing_meop":0.0,"bearing_proof":0.0,"fbry":0.0,"side_tension_meop":0.0,"kt_net":0.0,)"
        R"("permanent_proof":null,"note":"Bearing at proof reaches the bearing ultimate: the hole would tear.",)"
        R"("along_per_pa":0.0,"across_per_pa":0.0,"bearing_per_pa":0.0,"fbru":0.0,"ro_n":0.0,"elongation":0.0}],)"
        R"("notes":["a","b"],"ms":12})";
    EXPECT_EQ(out, expected);
}

TEST(StrengthEntry, FromTheMaterialHotAndCold) {
    const Material& al = *material_by_key("6061-T6");
    const StrengthEntry cold = strength_entry("tube", al, 294.15, 0.5);
    EXPECT_EQ(cold.key, "tube");
    EXPECT_TRUE(cold.metal);
    EXPECT_DOUBLE_EQ(cold.allow, al.fty);  // a metal is judged on yield
    EXPECT_DOUBLE_EQ(cold.allow_proof, al.fty);
    EXPECT_DOUBLE_EQ(cold.fu, al.ftu);
    EXPECT_DOUBLE_EQ(cold.E_cold, al.e);
    EXPECT_DOUBLE_EQ(cold.elongation, al.elongation);

    // Hot: the allowable and the modulus follow the derating; the proof
    // basis, fy and fu stay at room temperature.
    const StrengthEntry hot = strength_entry("tube", al, 450, 0.5);
    const Allowables at = allowables_at(al, 450, 0.5);
    EXPECT_DOUBLE_EQ(hot.allow, at.fty);
    EXPECT_LT(hot.allow, cold.allow);
    EXPECT_DOUBLE_EQ(hot.allow_proof, cold.allow_proof);
    EXPECT_DOUBLE_EQ(hot.fy, cold.fy);
    EXPECT_DOUBLE_EQ(hot.E_hot, at.e > 0 ? at.e : al.e);

    // Not a metal: the ultimate strength.
    const Material& phenolic = *material_by_key("silica-phenolic");
    const StrengthEntry p = strength_entry("fwd", phenolic, 294.15, 0.5);
    EXPECT_FALSE(p.metal);
    EXPECT_DOUBLE_EQ(p.allow, allowables_at(phenolic, 294.15, 0.5).ftu);

    // No modulus: 1e10 Pa both cold and hot.
    Material bare = al;
    bare.e = 0;
    bare.derate.clear();
    const StrengthEntry b = strength_entry("tube", bare, 400, 0.5);
    EXPECT_EQ(b.E_cold, 1e10);
    EXPECT_EQ(b.E_hot, 1e10);
}

TEST(NodeValue, VonMisesOrLargestPrincipal) {
    // Pure shear τ: von Mises √3 τ, largest principal τ.
    EXPECT_DOUBLE_EQ(node_value({0, 0, 10, 0}, true), std::sqrt(3.0) * 10);
    EXPECT_DOUBLE_EQ(node_value({0, 0, 10, 0}, false), 10);
    // Uniaxial, and the hoop stress standing for the third direction.
    EXPECT_DOUBLE_EQ(node_value({0, 0, 0, 50}, true), 50);
    EXPECT_DOUBLE_EQ(node_value({5, 0, 0, 50}, false), 50);
    // All in compression: never below 0 for a non-metal.
    EXPECT_EQ(node_value({-5, -7, 0, -1}, false), 0);
}

TEST(RambergOsgood, ExponentTable) {
    struct Case {
        double fu, fy, el, n;
    };
    const Case cases[] = {
        {100, 100, 0.1, 50},                                // fu/fy ≤ 1.01
        {101, 100, 0.1, 50},                                // exactly 1.01
        {120, 100, 0.1, std::log(50.0) / std::log(1.2)},    // ln(el / 0.002) / ln r
        {120, 100, 0, std::log(40.0) / std::log(1.2)},      // no elongation: ln 40
        {120, 100, -1, 3.6888794541139363 / std::log(1.2)},
        {300, 100, 0.003, 3},                               // held at 3
        {103, 100, 0.5, 50},                                // held at 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fu << "/" << c.fy << " el " << c.el);
        EXPECT_DOUBLE_EQ(ramberg_osgood_exponent(c.fu, c.fy, c.el), c.n);
    }
}

TEST(Neuber, AgreesWithNewtonOnNeubersRule) {
    // σ ε = s_p² / E with ε = σ / E + 0.002 (σ / fy)^n, solved by Newton here.
    const double E = 68.9e9, fy = 276e6;
    for (double n : {8.0, 20.0, 50.0})
        for (double s_p : {300e6, 450e6, 900e6}) {
            double sigma = fy;
            for (int i = 0; i < 200; ++i) {
                const double f = sigma * (sigma / E + 0.002 * std::pow(sigma / fy, n)) - s_p * s_p / E;
                const double df = 2 * sigma / E + 0.002 * (n + 1) * std::pow(sigma / fy, n);
                sigma -= f / df;
            }
            const double expected = 0.002 * std::pow(sigma / fy, n);
            SCOPED_TRACE(testing::Message() << "n " << n << " s_p " << s_p);
            EXPECT_NEAR(neuber_plastic_strain(s_p, E, fy, n), expected, 1e-9 * expected + 1e-15);
        }
}

TEST(NozzlePressure, IsentropicTables) {
    // γ 1.4, A/A* 4: M 2.940, p/p0 0.02979 past the throat; M 0.1465, 0.9851 before it.
    const double sup = nozzle_mach(4, 1.4, true);
    const double sub = nozzle_mach(4, 1.4, false);
    EXPECT_NEAR(sup, 2.940, 5e-4);
    EXPECT_NEAR(isentropic_pressure(1, sup, 1.4), 0.02979, 5e-6);
    EXPECT_NEAR(sub, 0.1465, 5e-5);
    EXPECT_NEAR(isentropic_pressure(1, sub, 1.4), 0.9851, 5e-5);
    // At the throat the subsonic bracket closes on M = 1 (the ratio is flat
    // there, so to about the square root of the rounding).
    EXPECT_NEAR(nozzle_mach(1, 1.4, false), 1, 1e-9);
}

}  // namespace
}  // namespace vessora
