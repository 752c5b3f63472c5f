#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "engine/geometry.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;

// A one-piece 6061 nozzle closure with two O-ring grooves, with or
// without a graphite throat insert whose aft end is `start` forward of the exit.
CaseDesign one_piece(std::optional<double> start = std::nullopt) {
    CaseDesign d = base_design();
    d.nozzle.integral = true;
    d.aft.seal.count = 2;
    if (start) d.nozzle.insert = ThroatInsert{"graphite-iso", 0.04, 0.02, start};
    return d;
}

// The largest radius of a piecewise-linear contour over [z0, z1], sampled finely.
double sampled_max(const std::vector<RzPoint>& contour, double z0, double z1) {
    double r = 0;
    for (int i = 0; i <= 4000; ++i) r = std::max(r, interpolate_radius(contour, z0 + (z1 - z0) * i / 4000));
    return r;
}

TEST(IntegralNozzleRows, WallsAndNoPlate) {
    const CaseDesign d = one_piece();
    const ClosureLayout aft = laid_out(d, 1);
    ASSERT_EQ(aft.layout.seals.size(), 2u);
    const std::vector<CheckRow> rows = checked(d, laid_out(d, 0), aft);
    // The walls come after the retention's rows and just before the O-ring rows.
    const std::vector<std::string> ids = row_ids(rows, "aft.");
    const auto walls = std::find(ids.begin(), ids.end(), "aft.nozzle_wall_seal");
    ASSERT_GE(ids.end() - walls, 4);
    EXPECT_EQ(std::vector<std::string>(walls, walls + 4),
              (std::vector<std::string>{"aft.nozzle_wall_seal", "aft.nozzle_wall_seal", "aft.nozzle_wall_throat",
                                        "aft.seal.squeeze"}));
    EXPECT_FALSE(has_row(rows, "aft.plate_u"));
    EXPECT_FALSE(has_row(rows, "aft.carrier_wall"));

    // Each groove's root to the contour under it, in the contour's own stations.
    std::size_t i = 0;
    for (const CheckRow& r : rows) {
        if (r.id != "aft.nozzle_wall_seal") continue;
        const auto [centre, width, root] = aft.layout.seals[i++];
        const double z0 = centre - width / 2 - aft.layout.face;
        EXPECT_NEAR(r.applied, root / 2 - sampled_max(aft.layout.contour, z0, z0 + width), 1e-6);
        EXPECT_EQ(r.allowable, inch / 16);
    }
    EXPECT_NEAR(find_row(rows, "aft.nozzle_wall_throat").applied, aft.layout.plug_d / 2 - 0.0075, 1e-15);
}

TEST(IntegralNozzleRows, ThroatInsert) {
    const CaseDesign d = one_piece(0.004);
    const ClosureLayout fwd = laid_out(d, 0);
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.insert);
    const auto [r_o, z_aft, z_fwd] = *aft.layout.insert;
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "aft.insert"),
              (std::vector<std::string>{"aft.insert_seat", "aft.insert_path", "aft.insert_wall", "aft.insert_bearing_u",
                                        "aft.insert_bearing_y"}));
    EXPECT_NEAR(find_row(rows, "aft.nozzle_wall_throat").applied, aft.layout.plug_d / 2 - r_o, 1e-15);

    // The insert bears on the body's shoulder at its aft end, at the weaker
    // of graphite and aluminium in bearing.
    const double chamfer = aft.layout.graphite ? aft.layout.graphite->edge_chamfer : 0.0;
    const double r_c = r_o - chamfer;
    const double r_cone = interpolate_radius(aft.layout.contour, z_aft);
    const CheckRow& seat = find_row(rows, "aft.insert_seat");
    EXPECT_NEAR(seat.applied, r_c - r_cone, 1e-15);
    EXPECT_GT(seat.applied, 0);
    const double load = joint_pressure * pi * (r_o * r_o - 0.0075 * 0.0075);
    const Allowables al = allowables_at(*material_by_key("6061-T6"), 293.15, d.factors.exposure_h);
    const Allowables gr = allowables_at(*material_by_key("graphite-iso"), 293.15, d.factors.exposure_h);
    const CheckRow& u = find_row(rows, "aft.insert_bearing_u");
    EXPECT_NEAR(u.applied, 1.5 * load, 1e-9 * u.applied);
    EXPECT_NEAR(u.allowable, std::min(al.fbru, gr.fbru) * pi * (r_c * r_c - r_cone * r_cone), 1e-9 * u.allowable);
    EXPECT_EQ(find_row(rows, "aft.insert_bearing_y").basis, "Fbry");

    // A body no longer than the insert: the insert's own OD is the way in, and it passes.
    aft.layout.length = z_fwd;
    rows = checked(d, fwd, aft);
    EXPECT_EQ(find_row(rows, "aft.insert_path").applied, 2 * r_o);
    EXPECT_TRUE(find_row(rows, "aft.insert_path").pass);

    // An insert at the exit face has no shoulder: no seat and no bearing area.
    aft = laid_out(d, 1);
    (*aft.layout.insert)[1] = 0;
    rows = checked(d, fwd, aft);
    EXPECT_EQ(find_row(rows, "aft.insert_seat").applied, 0);
    EXPECT_FALSE(find_row(rows, "aft.insert_seat").pass);
    for (const char* id : {"aft.insert_bearing_u", "aft.insert_bearing_y"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(find_row(rows, id).allowable, 0);
        EXPECT_EQ(*find_row(rows, id).capacity, 0);
    }
}

TEST(CarriedNozzleRows, CarrierSeatAndNozzleWalls) {
    CaseDesign d = base_design();
    d.nozzle.shoulder = 0.02;  // the nozzle's boss passes through the lip
    const ClosureLayout fwd = laid_out(d, 0);
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.carried);
    ASSERT_TRUE(aft.layout.graphite);
    const ClosureGeometry& g = aft.layout;
    ASSERT_TRUE(g.spigot);
    ASSERT_TRUE(g.nozzle_seal);
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    // After the lip's plate rows, then the graphite rules.
    const std::vector<std::string> ids = row_ids(rows, "aft.");
    const auto carrier = std::find(ids.begin(), ids.end(), "aft.lip_ledge");
    const std::vector<std::string> expected = {
        "aft.plate_y",           "aft.lip_ledge",        "aft.spigot_wall",      "aft.carrier_wall",
        "aft.nozzle_seat_u",     "aft.nozzle_seat_y",    "aft.nozzle_wall_throat", "aft.nozzle_cone_wall",
        "aft.nozzle_seal_land",  "aft.nozzle_wall_seal", "aft.groove_setback"};
    ASSERT_GE(ids.end() - carrier, 10);
    EXPECT_EQ(std::vector<std::string>(carrier - 1, carrier + 10), expected);
    EXPECT_EQ(find_row(rows, "aft.lip_ledge").name, "Nozzle seat contact");
    EXPECT_NEAR(find_row(rows, "aft.lip_ledge").applied, g.graphite->contact[1] - g.graphite->contact[0], 1e-15);
    EXPECT_NEAR(find_row(rows, "aft.nozzle_wall_throat").applied, (0.05 - 0.015) / 2, 1e-15);
    EXPECT_EQ(find_row(rows, "aft.nozzle_wall_throat").allowable, inch / 8);

    // The nozzle's body bears on the contact annulus at the weaker of
    // aluminium and graphite.
    const Allowables al = allowables_at(*material_by_key("6061-T6"), 293.15, d.factors.exposure_h);
    const Allowables gr = allowables_at(*material_by_key("graphite"), 293.15, d.factors.exposure_h);
    const double di = 2 * g.graphite->contact[0];
    const double dor = 2 * g.graphite->contact[1];
    const CheckRow& seat = find_row(rows, "aft.nozzle_seat_u");
    EXPECT_NEAR(seat.applied, 1.5 * joint_pressure * pi / 4 * 0.05 * 0.05, 1e-9 * seat.applied);
    EXPECT_NEAR(seat.allowable, std::min(al.fbru, gr.fbru) * pi / 4 * (dor * dor - di * di), 1e-9 * seat.allowable);
    EXPECT_TRUE(seat.basis.contains(fmt::format("the weaker of the carrier and the {} nozzle in bearing (20 °C)",
                                                material_by_key("graphite")->name)))
        << seat.basis;

    // Without a graphite block the ledge is the bore less the lip hole.
    ClosureLayout plain = aft;
    plain.layout.graphite.reset();
    rows = checked(d, fwd, plain);
    EXPECT_EQ(find_row(rows, "aft.lip_ledge").name, "Nozzle seat ledge");
    EXPECT_NEAR(find_row(rows, "aft.lip_ledge").applied, (*g.nozzle_bore - *g.lip_hole) / 2, 1e-15);
    const double d_o = std::min(0.05, *g.nozzle_bore);
    EXPECT_NEAR(find_row(rows, "aft.nozzle_seat_u").allowable,
                std::min(al.fbru, gr.fbru) * pi / 4 * (d_o * d_o - *g.lip_hole * *g.lip_hole), 1e-6);
    EXPECT_TRUE(row_ids(rows, "aft.groove_setback").empty());

    // No shoulder: no cone-wall row, the rest still made.
    ClosureLayout flush = aft;
    flush.layout.carried->shoulder = 0;
    rows = checked(d, fwd, flush);
    EXPECT_FALSE(has_row(rows, "aft.nozzle_cone_wall"));
    EXPECT_TRUE(has_row(rows, "aft.nozzle_wall_throat"));

    // No lip hole: no carrier rows and no graphite rules, but the O-ring rows.
    ClosureLayout open = aft;
    open.layout.lip_hole.reset();
    rows = checked(d, fwd, open);
    EXPECT_FALSE(has_row(rows, "aft.lip_ledge"));
    EXPECT_FALSE(has_row(rows, "aft.nozzle_seat_u"));
    EXPECT_TRUE(row_ids(rows, "aft.groove_setback").empty());
    EXPECT_TRUE(has_row(rows, "aft.seal.squeeze"));
}

TEST(GraphiteRules, EachRuleOnItsCondition) {
    const CaseDesign d = base_design();
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.graphite);
    GraphiteLayout& gr = *aft.layout.graphite;
    gr.setbacks = {{0.004, 0.006}, {0.005, 0.003}, {0.002, 0.002}};
    gr.edge_chamfer = 0.0005;
    gr.liner_chamfer = 0.001;
    aft.layout.carried->shoulder = 0.01;
    std::vector<CheckRow> rows;
    graphite_rules(d, aft, "Aft closure", rows);
    EXPECT_EQ(row_ids(rows), (std::vector<std::string>{"aft.groove_setback", "aft.groove_setback", "aft.groove_setback",
                                                        "aft.graphite_fillet", "aft.fillet_clearance",
                                                        "aft.edge_clearance", "aft.edge_clearance"}));
    const std::string side[] = {"aft (exit) side", "forward side", "aft side, to the next groove"};
    const double value[] = {0.004, 0.003, 0.002};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].applied, value[i]);
        EXPECT_EQ(rows[i].allowable, gr.setback_min);
        EXPECT_TRUE(rows[i].basis.contains("least on its " + side[i] + ": at least ")) << rows[i].basis;
        EXPECT_TRUE(rows[i].basis.contains("a preliminary geometry rule, not a verified structural margin"));
    }
    EXPECT_TRUE(rows[3].basis.contains(" at the shoulder (boss to shoulder face), at least R0.010 in (0.25 mm); "));
    EXPECT_EQ(rows[5].name, "Graphite edge clear of the aluminium corner");
    EXPECT_EQ(rows[6].name, "Liner clear of the spigot's fillet");
    EXPECT_EQ(rows[5].applied, gr.edge_gap);
    EXPECT_EQ(rows[6].applied, gr.edge_gap);
    for (const CheckRow& r : rows) {
        EXPECT_EQ(r.part, "Aft closure");
        EXPECT_FALSE(r.capacity);
    }

    // No shoulder on a carried nozzle: neither the fillet nor its clearance.
    aft.layout.carried->shoulder = 0;
    rows.clear();
    graphite_rules(d, aft, "Aft closure", rows);
    EXPECT_FALSE(has_row(rows, "aft.graphite_fillet"));
    EXPECT_FALSE(has_row(rows, "aft.fillet_clearance"));

    // No graphite, no rules.
    aft.layout.graphite.reset();
    rows.clear();
    graphite_rules(d, aft, "Aft closure", rows);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace vessora
