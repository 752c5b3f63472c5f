#include "engine/temps.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/design.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/materials.hpp"
#include "tests/fixtures/screwed_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
const double nan = std::nan("");

CaseDesign metal_case() {
    CaseDesign d;
    d.tube.od = 0.1;
    d.tube.wall = 0.005;
    d.tube.length = 1.0;
    d.tube.material = "6061-T6";
    d.forward.material = "6061-T6";
    d.forward.seal.compound = "nitrile-70";
    d.aft.material = "6061-T6";
    d.aft.seal.compound = "fkm-75";
    d.loads.ambient_t = 293.15;
    return d;
}

HeatStation station(double z, double at_burnout, double peak_burning, double peak = 0) {
    HeatStation s;
    s.z = z;
    s.exposed_for = 1.5;
    s.at_burnout = at_burnout;
    s.peak_burning = peak_burning;
    s.peak = peak;
    return s;
}

HeatTrace closure_trace(double peak, double at_burnout, double peak_burning, double probe_peak) {
    HeatTrace t;
    t.peak = peak;
    t.at_burnout = at_burnout;
    t.peak_burning = peak_burning;
    t.probe_peak = probe_peak;
    return t;
}

HeatResult two_station_heat() {
    HeatResult h;
    h.stations = {station(2 * inch, 330, 340, 360), station(30 * inch, 350, 345, 380)};
    h.worst = 1;
    h.tube_trace.peak = 380;
    h.forward = closure_trace(420, 360, 350, 345);
    h.aft = closure_trace(500, 400, 410, 0);
    h.burn_end = 2.5;
    return h;
}

// ---------------------------------------------------------------- part temperatures

TEST(PartTemperatures, WithoutHeatEveryPartAtTheLimit) {
    const TempsWithBasis t = part_temperatures(nullptr, metal_case(), 423.15);
    EXPECT_EQ(t.temps, (PartTemps{423.15, 423.15, 423.15, std::nullopt, std::nullopt}));
    EXPECT_EQ(t.basis, "No heat analysis: the checks at the MEOP take every part at the wall limit, 150 °C.");
}

TEST(PartTemperatures, FromTheHeatResult) {
    const CaseDesign d = metal_case();
    const HeatResult h = two_station_heat();
    const TempsWithBasis t = part_temperatures(&h, d, 423.15);
    EXPECT_EQ(t.temps.tube, 350);     // the hotter of at burnout and while burning, over the stations
    EXPECT_EQ(t.temps.forward, 360);  // likewise at each closure
    EXPECT_EQ(t.temps.aft, 410);
    EXPECT_EQ(t.temps.tube_fwd, 345);  // the closure's O-ring depth is hotter than the head-end wall
    EXPECT_EQ(t.temps.tube_aft, 350);  // no probe at the aft end: the wall alone
    EXPECT_EQ(t.basis,
              "The checks at the MEOP use the hottest each part gets while the motor is under pressure (to burnout, "
              "2.50 s), paired with the peak pressure: conservative, since the pressure peaks earlier. Tube wall at "
              "its hottest 77 °C. At each end's holes or groove the tube is taken at the hotter of the wall at the "
              "station nearest that end (67 °C at 2.0 in, 77 °C at 30.0 in from the head end) and that end's "
              "closure at its O-ring depth, where it meets the tube (forward 72 °C, aft not used). The wall's soak "
              "peak after burnout (107 °C, with no pressure left) is checked on its own, as heat.");

    // A graphite closure heats the tube where they meet as a metal one does.
    CaseDesign graphite = d;
    graphite.forward.material = "graphite";
    const TempsWithBasis g = part_temperatures(&h, graphite, 423.15);
    EXPECT_EQ(g.temps, t.temps);
    EXPECT_EQ(g.basis, t.basis);
}

// A bonded end's bond is read at its hottest through the soak: the hotter of
// the closure's peak and the tube where they meet, after the burn too.
TEST(PartTemperatures, ABondAtItsHottestThroughTheSoak) {
    CaseDesign d = metal_case();
    d.forward.retention = Bonded{true, "ea9430", 0.02, 0.0002};
    HeatResult h = two_station_heat();
    h.forward.probe_soak_peak = 430;  // past the closure's 420 K peak: the bond's end is the hotter
    const TempsWithBasis t = part_temperatures(&h, d, 423.15);
    EXPECT_EQ(t.temps.bond_fwd, 430);
    EXPECT_EQ(t.temps.bond_aft, std::nullopt);  // screwed
    EXPECT_EQ(t.temps.forward, 360);            // the closure's own rows still read it under pressure
    EXPECT_EQ(bond_temperature(t.temps, CaseEnd::forward), 430);
    EXPECT_NE(t.basis.find(" A bond is taken at its hottest through the burn and the soak after it (forward 157 °C): "
                           "an adhesive heated past its data keeps a strength that is not known. The wall's soak"),
              std::string::npos)
        << t.basis;
    h.forward.probe_soak_peak = 0;
    EXPECT_EQ(part_temperatures(&h, d, 423.15).temps.bond_fwd, 420);
}

TEST(PartTemperatures, NoStations) {
    CaseDesign d = metal_case();
    HeatResult h = two_station_heat();
    h.stations.clear();
    TempsWithBasis t = part_temperatures(&h, d, 423.15);
    EXPECT_EQ(t.temps.tube, 293.15);
    EXPECT_EQ(t.temps.tube_fwd, std::nullopt);
    EXPECT_EQ(t.temps.tube_aft, std::nullopt);
    EXPECT_NE(t.basis.find(" No per-end wall temperature: both ends' holes are taken at the tube's hottest. "),
              std::string::npos);
    // A station value that is not a number is passed over.
    h.stations = {station(0, nan, nan)};
    t = part_temperatures(&h, d, 423.15);
    EXPECT_EQ(t.temps.tube, 293.15);
}

// ---------------------------------------------------------------- heat rows

TEST(HeatRows, RowsAndLimits) {
    CaseDesign d = metal_case();
    const HeatResult h = two_station_heat();
    std::vector<CheckRow> rows;
    std::vector<std::string> warnings;
    append_heat_rows(h, d, 423.15, rows, warnings);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(warnings.empty());

    struct Expect {
        std::string id, name;
        double value, limit;
        std::string basis;
    };
    const Expect expected[] = {
        {"heat.tube", "Case wall peak temperature", 380, 423.15,
         "Worst station 30.0 in from the head end, after 1.50 s exposed; limit from the tube material"},
        {"heat.fwd", "Forward closure peak temperature", 420, 423.15,
         "Bare face in the gas from ignition (plus any insulation disc)"},
        {"heat.fwd.oring", "Forward closure O-ring temperature", 345, 121 + 273.15,
         "Nitrile (Buna-N), 70 Shore A service limit; at the nearest groove's depth behind the gas face, by 1-D "
         "conduction, up to burnout (the ring must seal while there is pressure; replace rings after every firing)"},
        {"heat.aft", "Aft closure peak temperature", 500, 423.15,
         "Bare face in the gas from ignition (plus any insulation disc)"},
        {"heat.aft.oring", "Aft closure O-ring temperature", 500, 204 + 273.15,
         "Fluorocarbon (FKM, Viton), 75 Shore A service limit; taken as the face temperature, which errs hot"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].part, "Heat");
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].quantity, Quantity::temperature);
        EXPECT_EQ(rows[i].applied, expected[i].value);
        EXPECT_EQ(rows[i].allowable, expected[i].limit);
        EXPECT_EQ(rows[i].basis, expected[i].basis);
        EXPECT_EQ(rows[i].help, "help-heat");
    }
    EXPECT_FALSE(rows[4].pass);

    // A typed limit; a worst index that is no station; a closure material
    // with a limit of its own; a compound not in the library.
    d.factors.wall_temp_limit = 400;
    d.forward.material = "graphite";
    d.aft.seal.compound = "unobtainium";
    HeatResult far = h;
    far.worst = 7;
    rows.clear();
    append_heat_rows(far, d, 400, rows, warnings);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].basis, "Worst station 0.0 in from the head end, after 0.00 s exposed; limit typed in");
    EXPECT_EQ(rows[1].allowable, 2000 + 273.15);
    EXPECT_EQ(rows[3].id, "heat.aft");
}

// A closure that heats the tube's end past the wall's own peak, at its
// hottest through the burn and the soak (here only once the burn is over),
// holds the wall row with that end, a graphite one as a metal one.
TEST(HeatRows, AClosureHeatedTubeEndHoldsTheWallRow) {
    struct Case {
        std::string name;
        double fwd_probe, aft_probe;
        std::string fwd_material;
        double value;
        std::string basis;
    };
    const std::string wall = "Worst station 30.0 in from the head end, after 1.50 s exposed; limit from the tube material";
    const std::vector<Case> cases = {
        {"cooler ends", 345, 0, "6061-T6", 380, wall},
        {"the forward end", 450, 0, "6061-T6", 450,
         "The forward closure, of 6061-T6 aluminium, heats the tube at the forward end to 177 °C where they meet at "
         "its O-ring depth, at its hottest through the burn and the soak after it, hotter than the wall's worst "
         "station (107 °C, 30.0 in from the head end); limit from the tube material"},
        {"the hotter of both", 450, 460, "6061-T6", 460,
         "The aft closure, of 6061-T6 aluminium, heats the tube at the aft end to 187 °C where they meet at its "
         "O-ring depth, at its hottest through the burn and the soak after it, hotter than the wall's worst station "
         "(107 °C, 30.0 in from the head end); limit from the tube material"},
        {"a graphite closure", 450, 0, "graphite", 450,
         "The forward closure, of Graphite, molded/extruded (generic), heats the tube at the forward end to 177 °C "
         "where they meet at its O-ring depth, at its hottest through the burn and the soak after it, hotter than "
         "the wall's worst station (107 °C, 30.0 in from the head end); limit from the tube material"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = metal_case();
        d.forward.material = c.fwd_material;
        HeatResult h = two_station_heat();
        // While there is pressure both ends stay cooler than the wall.
        h.forward.probe_peak = std::fmin(c.fwd_probe, 340);
        h.aft.probe_peak = std::fmin(c.aft_probe, 340);
        h.forward.probe_soak_peak = c.fwd_probe;
        h.aft.probe_soak_peak = c.aft_probe;
        std::vector<CheckRow> rows;
        std::vector<std::string> warnings;
        append_heat_rows(h, d, 423.15, rows, warnings);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].id, "heat.tube");
        EXPECT_EQ(rows[0].applied, c.value);
        EXPECT_EQ(rows[0].pass, c.value <= 423.15);
        EXPECT_EQ(rows[0].basis, c.basis);
    }
}

TEST(HeatRows, AWallNotWorkedOutShowsNoFigureAndFails) {
    // A heat result without a station along the wall: its trace never left 0 K.
    const CaseDesign d = metal_case();
    HeatResult h = two_station_heat();
    h.stations.clear();
    h.worst = 0;
    h.tube_trace = HeatTrace{};
    std::vector<CheckRow> rows;
    std::vector<std::string> warnings;
    append_heat_rows(h, d, 423.15, rows, warnings);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].id, "heat.tube");
    EXPECT_TRUE(std::isnan(rows[0].applied));
    EXPECT_FALSE(rows[0].pass);
    EXPECT_EQ(rows[0].basis,
              "The heat analysis has no station along the wall, so its temperature was not worked out and cannot "
              "pass; limit from the tube material");
    const TempsWithBasis t = part_temperatures(&h, d, 423.15);
    EXPECT_TRUE(t.basis.ends_with("The wall's soak peak after burnout (not worked out, with no pressure left) is "
                                  "checked on its own, as heat."))
        << t.basis;
    append_wall_warnings(h, d, *material_by_key("6061-T6"), 423.15, warnings);
    EXPECT_TRUE(warnings.empty());
}

TEST(HeatRows, OnePieceNozzleWarnsInPlaceOfItsORingRow) {
    CaseDesign d = metal_case();
    d.nozzle.integral = true;
    d.aft.seal.compound = "nitrile-70";
    HeatResult h = two_station_heat();
    std::vector<CheckRow> rows;
    std::vector<std::string> warnings;
    append_heat_rows(h, d, 423.15, rows, warnings);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].id, "heat.aft");
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "The nozzle body may reach 227 °C at its O-rings by burnout (a 1-D estimate that ignores "
                            "the case as a heat sink, so it errs hot). Nitrile (121 °C) is common on hobby graphite "
                            "nozzles at short burns; for long burns use FKM (Viton, 204 °C) rings, insulate the "
                            "nozzle's forward face, or move the rings further from the hot contour."});

    // Cool enough, or a compound without a limit: no warning.
    warnings.clear();
    h.aft.peak = 390;
    rows.clear();
    append_heat_rows(h, d, 423.15, rows, warnings);
    EXPECT_TRUE(warnings.empty());
}

TEST(HeatRows, WallWarnings) {
    const CaseDesign d = metal_case();
    const Material& al = *material_by_key("6061-T6");
    HeatResult h = two_station_heat();
    std::vector<std::string> warnings;
    append_wall_warnings(h, d, al, 423.15, warnings);
    EXPECT_TRUE(warnings.empty());

    h.tube_trace.peak = 480;  // past the limit and past 190 °C
    append_wall_warnings(h, d, al, 423.15, warnings);
    h.liner_needed = 0.002;
    append_wall_warnings(h, d, al, 423.15, warnings);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "The wall reaches 207 °C against a 150 °C limit, and no liner up to 15 mm holds it. Shorten the "
                  "exposure (core design) or raise the limit with a stronger alloy.",
                  "The wall is predicted to pass 190 °C, above which 6061-T6 loses strength for good. Re-proof the "
                  "case after every firing, or add liner.",
                  "The wall reaches 207 °C against a 150 °C limit. A liner 0.079 in thick would hold it.",
                  "The wall is predicted to pass 190 °C, above which 6061-T6 loses strength for good. Re-proof the "
                  "case after every firing, or add liner."}));

    // In a bore narrower than 75 mm the search tries a fifth of it at most,
    // and says so.
    CaseDesign narrow = d;
    narrow.tube.od = 0.054;
    narrow.tube.wall = 0.00205;
    h.liner_needed.reset();
    warnings.clear();
    append_wall_warnings(h, narrow, al, 423.15, warnings);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0],
              "The wall reaches 207 °C against a 150 °C limit, and no liner up to 10.0 mm holds it. Shorten the "
              "exposure (core design) or raise the limit with a stronger alloy.");
}

// ---------------------------------------------------------------- parts past their limits or their data

// Through the soak each part at its hottest: the wall's stations at their
// peaks, each closure at its hottest cell, the tube's ends where a closure
// of any material soaks into them.
TEST(SoakTemperatures, EachPartAtItsHottestThroughTheSoak) {
    CaseDesign d = metal_case();
    HeatResult h = two_station_heat();
    h.forward.probe_soak_peak = 400;  // past the head station's 360 K peak
    h.aft.probe_soak_peak = 370;      // short of the tail station's 380 K
    EXPECT_EQ(soak_temperatures(h, d), (PartTemps{380, 420, 500, 400, 380}));
    d.forward.material = "graphite";  // as a metal one
    EXPECT_EQ(soak_temperatures(h, d), (PartTemps{380, 420, 500, 400, 380}));
    h.forward.probe_soak_peak = 0;  // no probe at that end: the wall alone
    EXPECT_EQ(soak_temperatures(h, d), (PartTemps{380, 420, 500, 360, 380}));
    h.stations.clear();
    EXPECT_EQ(soak_temperatures(h, d), (PartTemps{293.15, 420, 500, std::nullopt, std::nullopt}));
}

// A part past its material's limit through the soak, or whose strength the
// checks at the MEOP read past its data, fails a row that names it, its
// temperature and the limit; a part within both makes none.
TEST(HotPartRows, APartPastItsLimitOrItsData) {
    struct Case {
        std::string name;
        std::string fwd_material;
        std::optional<Retention> aft_retention;
        double fwd_meop, fwd_soak;  // the forward closure, K
        double aft_tube;            // the tube at the aft end, under pressure and through the soak
        std::vector<std::string> ids;
        std::vector<std::pair<double, double>> figures;  // each row's applied and allowable
    };
    const std::vector<Case> cases = {
        {"cool", "steel-4130", {}, 450, 470, 330, {}, {}},
        // The screws (A574, 250 °C, data to 300 °C) at the steel closure's
        // temperature: past their limit only after the burn, then while
        // there is pressure, then past their data too.
        {"screws past their limit in the soak", "steel-4130", {}, 500, 530, 330, {"heat.fwd.screws"}, {{530, 523.15}}},
        {"screws past their limit and their data", "steel-4130", {}, 600, 610, 330, {"heat.fwd.screws"},
         {{610, 523.15}}},
        // A closure read past its data within its limit (graphite: 2000 °C,
        // data to 1000 °C): its screws fail on their own.
        {"a closure past its data", "graphite", {}, 1300, 1400, 330, {"heat.fwd.data", "heat.fwd.screws"},
         {{1300, 1273.15}, {1400, 523.15}}},
        // DP460 has no limit; its lap shear runs to 121 °C: a part read past
        // its data that no limit holds. EA 9394 is held at 40 °C.
        {"an adhesive past its data", "6061-T6", Bonded{false, "dp460", 0.02, 0.0002}, 350, 360, 400,
         {"heat.aft.adhesive"}, {{400, 394.15}}},
        {"an adhesive past its limit", "6061-T6", Bonded{false, "ea9394", 0.02, 0.0002}, 350, 360, 330,
         {"heat.aft.adhesive"}, {{330, 313.15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = metal_case();
        d.forward.material = c.fwd_material;
        ClosureLayout fwd = screwed_layout(CaseEnd::forward);
        ClosureLayout aft = screwed_layout(CaseEnd::aft);
        if (c.aft_retention) {
            d.aft.retention = *c.aft_retention;
            aft.screws.reset();
        }
        HeatResult h = two_station_heat();
        h.forward.peak = c.fwd_soak;
        h.aft.peak = 320;
        h.stations[1].peak = c.aft_tube;
        const PartTemps at_meop{340, c.fwd_meop, 320, 340, c.aft_tube};
        std::vector<CheckRow> rows;
        append_hot_part_rows(h, d, fwd, aft, at_meop, rows);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ids.push_back(rows[i].id);
            EXPECT_FALSE(rows[i].pass);
            EXPECT_EQ(rows[i].part, "Heat");
            EXPECT_EQ(rows[i].quantity, Quantity::temperature);
            if (i < c.figures.size()) {
                EXPECT_EQ(rows[i].applied, c.figures[i].first);
                EXPECT_NEAR(rows[i].allowable, c.figures[i].second, 1e-9);
            }
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(HotPartRows, TheirTexts) {
    CaseDesign d = metal_case();
    d.forward.material = "steel-4130";
    HeatResult h = two_station_heat();
    h.forward.peak = 653.15;
    const PartTemps at_meop{340, 653.15, 320, 340, 330};
    std::vector<CheckRow> rows;
    append_hot_part_rows(h, d, screwed_layout(CaseEnd::forward), screwed_layout(CaseEnd::aft), at_meop, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Forward closure screws temperature");
    EXPECT_EQ(rows[0].basis,
              "Alloy steel socket head cap screw (ASTM A574), the screws of the forward closure, taken at the "
              "closure's temperature: 380 °C at its hottest through the burn and the soak after it, against its "
              "service limit of 250 °C; and the checks at the MEOP read its strength at 380 °C, past the end of its "
              "data at 300 °C");

    // A tube read past its data: the wall's limit typed above it.
    d.forward.material = "6061-T6";
    h.forward.peak = 330;
    rows.clear();
    append_hot_part_rows(h, d, screwed_layout(CaseEnd::forward), screwed_layout(CaseEnd::aft),
                         PartTemps{653.15, 330, 320, 340, 330}, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "heat.tube.data");
    EXPECT_EQ(rows[0].basis,
              "6061-T6 aluminium, the tube: the checks at the MEOP read its strength at 380 °C, past the end of its "
              "data at 370 °C, where the rows hold it at the data's last value; a strength outside its data is not "
              "known, so it cannot pass");
}

// ---------------------------------------------------------------- per-end look-ups

TEST(PerEnd, SealProbeDepth) {
    ClosureLayout end;
    end.layout.face = 0.001;
    end.layout.length = 0.03;
    EXPECT_EQ(seal_probe_depth(end), std::nullopt);

    // One groove 0.02 m behind the face, 0.0024 m wide: 0.03 − 0.02 − 0.0012.
    end.layout.seals = {{0.021, 0.0024, 0.09}};
    EXPECT_NEAR(*seal_probe_depth(end), 0.0088, 1e-15);
    // The least over the grooves; one past the closure's inner end gives 0.
    end.layout.seals.push_back({0.025, 0.0024, 0.09});
    EXPECT_NEAR(*seal_probe_depth(end), 0.0048, 1e-15);
    end.layout.seals.push_back({0.035, 0.0024, 0.09});
    EXPECT_EQ(*seal_probe_depth(end), 0);

    // A one-piece nozzle: the radial wall under the groove when it is thinner.
    end.layout.seals = {{0.021, 0.0024, 0.09}};
    end.layout.contour = {{0.04, 0.0}, {0.043, 0.03}};
    const double r_under = 0.04 + 0.003 * (0.0212 / 0.03);  // the contour's largest radius under the groove
    EXPECT_NEAR(*seal_probe_depth(end), 0.045 - r_under, 1e-12);
}

// A bonded closure has no groove: it is followed where its bond ends
// nearest the gas, the bond running in from the tube end.
TEST(PerEnd, EndProbeDepth) {
    CaseDesign d = metal_case();
    ClosureLayout end;
    end.end = CaseEnd::forward;
    end.layout.length = 0.05;
    EXPECT_EQ(end_probe_depth(d, end), std::nullopt);
    end.layout.seals = {{0.021, 0.0024, 0.09}};
    EXPECT_EQ(end_probe_depth(d, end), seal_probe_depth(end));
    end.layout.seals.clear();
    d.forward.retention = Bonded{false, "ea9394", 0.03, 0.0002};
    EXPECT_NEAR(*end_probe_depth(d, end), 0.02, 1e-15);
    std::get<Bonded>(d.forward.retention).length = 0.06;  // longer than the closure: at its face
    EXPECT_EQ(*end_probe_depth(d, end), 0);
    end.end = CaseEnd::aft;  // the aft closure is screwed
    EXPECT_EQ(end_probe_depth(d, end), std::nullopt);
}

TEST(PerEnd, Stations) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<HeatStation> s = {station(0.3, 0, 0, 400), station(0.1, 0, 0, 420), station(0.1, 0, 0, 420),
                                  station(0.3, 0, 0, 410)};
    EXPECT_EQ(last_peak_index(s), 2u);
    EXPECT_EQ(station_least_z(s), &s[1]);
    EXPECT_EQ(station_greatest_z(s), &s[3]);
    s.push_back(station(nan, 0, 0, nan));  // sorts above every number
    s.push_back(station(inf, 0, 0, inf));
    EXPECT_EQ(last_peak_index(s), 4u);
    EXPECT_EQ(station_greatest_z(s), &s[4]);
    EXPECT_EQ(station_least_z(s), &s[1]);
    EXPECT_EQ(last_peak_index({}), std::nullopt);
    EXPECT_EQ(station_least_z({}), nullptr);
    EXPECT_EQ(station_greatest_z({}), nullptr);
}

TEST(PerEnd, ProbeCountsAndTexts) {
    CaseDesign d = metal_case();
    d.aft.material = "glass-phenolic";
    EXPECT_TRUE(closure_probe_counts(d, CaseEnd::forward, 300));
    EXPECT_FALSE(closure_probe_counts(d, CaseEnd::forward, 0));
    EXPECT_TRUE(closure_probe_counts(d, CaseEnd::aft, 300));
    d.forward.material = "unobtainium";
    EXPECT_FALSE(closure_probe_counts(d, CaseEnd::forward, 300));
    EXPECT_EQ(end_temp_text(true, 373.15), "100 °C");
    EXPECT_EQ(end_temp_text(false, 373.15), "not used");
}

}  // namespace
}  // namespace vessora
