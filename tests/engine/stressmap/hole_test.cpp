#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/fem/mesh.hpp"
#include "engine/materials.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/stress_case.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;
constexpr double pi = std::numbers::pi;

const double r_mid = (4 * inch - 0.25 * inch) / 2;
const double t = 0.25 * inch;

StrengthEntry aluminium() { return strength_entry("tube", *material_by_key("6061-T6"), 294.15, 0.5); }

// The side load of a strip whose tube carries a hoop stress sigma through
// its wall all along the strip: sigma t Lz.
double side_load(const CaseAnalysis& a, CaseEnd end, double sigma) {
    return sigma * t * stressmap::strip_length(a, end).value_or(0);
}

HoleModelled modelled(HoleOutcome outcome) {
    auto* m = std::get_if<HoleModelled>(&outcome);
    if (!m) {
        ADD_FAILURE() << "not modelled";
        return {};
    }
    return std::move(*m);
}

TEST(HoleModel, KirschPeakUnderHoopTensionAlone) {
    // Six holes round the row, d / p_c = 0.047, the row 12 d from the end,
    // no pressure: the peak is Kirsch's 3 σ0 (Howland's finite-width 3.007
    // for d / W = 0.047 bounds the neighbours' effect).
    const double pitch = 2 * pi * r_mid / 6;
    const double d = 0.047 * pitch;
    CaseAnalysis a = screwed_tube(6, d, {12 * d});
    a.meop = 0;
    const double s0 = 100e6;
    const HoleModelled m =
        modelled(hole_model(a, CaseEnd::forward, aluminium(), side_load(a, CaseEnd::forward, s0), 1));
    EXPECT_NEAR(m.hot_spot.s / s0, 3.0, 0.06);
    // At the hole's edge on the strip's centreline, across the load.
    EXPECT_NEAR(m.hot_spot.at[0], 0, 1e-9);
    EXPECT_NEAR(std::fabs(m.hot_spot.at[1] - 12 * d), d / 2, d * 0.02);
    EXPECT_EQ(m.hot_spot.label, "Forward screw holes, row 1");
    EXPECT_EQ(m.hot_spot.field, "fwd-holes");
    EXPECT_EQ(m.hot_spot.use_meop, 0);
    EXPECT_FALSE(m.hot_spot.ratio);
}

TEST(HoleModel, BearingOnHalfAHoleCarriesHalfItsShareOnItsOwnEdgesAtAnyMesh) {
    // Half a hole on each side of a strip, as a staggered pair of rows has
    // them, meshed as the model meshes it at its own size and at two and
    // four times finer: the cosine pressure on each sums to half of F_h,
    // toward the tube end, and only nodes on the hole's edge carry it (the
    // finer meshes put a node of the strip's side within 2 % of the radius).
    const double P = 0.02, Lz = 0.06, a = 0.003, F_h = 1234.5;
    const fem::Point near{0, 0.02};
    const fem::Point far{P, 0.03};
    std::vector<fem::Point> outline{{0, 0}, {P, 0}};
    const auto far_arc = fem::circle_arc_points(-pi / 2, 160, far.x, far.y, a, 0, 160);
    const auto near_arc = fem::circle_arc_points(pi / 2, 160, near.x, near.y, a, 0, 160);
    outline.insert(outline.end(), far_arc.begin(), far_arc.end());
    outline.push_back({P, Lz});
    outline.push_back({0, Lz});
    outline.insert(outline.end(), near_arc.begin(), near_arc.end());
    for (double c : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(c);
        fem::SizeField size{{}, P / 3 / c, 0.25};
        fem::seed_boundary(size.sources, far_arc, 2 * a / 40 / c);
        fem::seed_boundary(size.sources, near_arc, 2 * a / 40 / c);
        auto mesh = fem::mesh_region(outline, size);
        ASSERT_TRUE(mesh) << mesh.error();
        fem::FeModel model = fem::new_fe_model(*mesh, fem::ModelKind::Flat, t, 70e9, 0.33);
        auto axial = [&] {
            double sum = 0;
            for (const auto& load : model.loads) sum += load[1];
            return sum;
        };
        for (const fem::Point& centre : {near, far}) {
            SCOPED_TRACE(centre.x);
            const double before = axial();
            add_hole_bearing(model, centre, a, 2 * F_h / (pi * a * t));
            EXPECT_NEAR(axial() - before, -F_h / 2, 0.005 * F_h / 2);
        }
        // The hole's outline departs from the circle by under 5e-5 a.
        for (std::size_t v = 0; v < model.loads.size(); ++v) {
            if (model.loads[v] == std::array<double, 2>{0, 0}) continue;
            const fem::Point& q = model.mesh.nodes[v];
            const double off = std::fmin(std::fabs(std::hypot(q.x - near.x, q.y - near.y) - a),
                                         std::fabs(std::hypot(q.x - far.x, q.y - far.y) - a));
            EXPECT_LT(off, 5e-5 * a) << "(" << q.x << ", " << q.y << ")";
        }
    }
}

TEST(HoleModel, WhatItCannotModel) {
    // Pitch 3 in round the mid-wall circle at four holes per row; holes 0.5 in.
    const double d = 0.5 * inch;
    const double a = d / 2;
    struct Case {
        const char* what;
        std::uint32_t per_row;
        double hole_d;
        std::vector<double> rows;
        bool screws;
        bool modelled;
    };
    const double z0 = 1 * inch;
    const std::vector<Case> cases{
        {"no screws", 4, d, {z0}, false, false},
        {"no rows", 4, d, {}, true, false},
        {"holes at 0.95 of the half pitch", 4, 0.95 * pi * r_mid / 4 * 2, {z0}, true, false},
        {"a row nearer the end than 1.02 a", 4, d, {1.01 * a}, true, false},
        {"two unstaggered rows 2.05 a apart", 4, d, {z0, z0 + 4 * d, z0 + 2.05 * a}, true, false},
        {"the same rows with the second staggered", 4, d, {z0, z0 + 2.05 * a}, true, true},
        {"a row just far enough from the end", 4, d, {1.03 * a}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseAnalysis an = screwed_tube(c.per_row, c.hole_d, c.rows);
        if (!c.screws) an.forward.screws.reset();
        const HoleOutcome out = hole_model(an, CaseEnd::forward, aluminium(), 0, 1);
        EXPECT_EQ(std::holds_alternative<HoleModelled>(out), c.modelled);
        if (!c.modelled) {
            EXPECT_TRUE(std::holds_alternative<HoleNotModelled>(out));
        }
    }
}

TEST(HoleModel, RowsAtTheMeopAndAtProof) {
    // Four 0.5 in holes per row, one row 1 in from the end, 1000 psi; the
    // tube bought as extruded tube, whose bearing allowables are below the
    // library row's (drawn tube).
    const double d = 0.5 * inch;
    CaseAnalysis an = screwed_tube(4, d, {1 * inch});
    an.design.tube.supply = TubeSupply{};
    an.design.tube.supply->stock_od = an.design.tube.od;
    an.design.tube.supply->stock_wall = an.design.tube.wall;
    an.design.tube.supply->process = "extruded";
    const HoleModelled m =
        modelled(hole_model(an, CaseEnd::forward, aluminium(), side_load(an, CaseEnd::forward, 20e6), 1));
    ASSERT_EQ(m.rows.size(), 1u);
    const HoleResult& r = m.rows[0];
    const double bore = 4 * inch - 0.5 * inch;
    const double per_hole = pi / 4 * bore * bore * an.meop / 4;
    EXPECT_EQ(r.end, CaseEnd::forward);
    EXPECT_EQ(r.row, 1u);
    EXPECT_EQ(r.hole_d, d);
    EXPECT_DOUBLE_EQ(r.bearing_meop, per_hole / (t * d));
    EXPECT_DOUBLE_EQ(r.bearing_proof, 1.5 * r.bearing_meop);
    EXPECT_DOUBLE_EQ(r.bearing_per_pa, r.bearing_meop / an.meop);
    // The hole stretches along the tube under its bearing.
    EXPECT_GT(r.along_meop, 0);
    EXPECT_DOUBLE_EQ(r.along_proof, 1.5 * r.along_meop);  // E_hot = E_cold at room temperature
    // e/D = 2 gives the full bearing allowables of the tube as bought.
    const Material tube = *resolve_tube_material(an.design);
    ASSERT_LT(tube.fbru, material_by_key("6061-T6")->fbru);
    EXPECT_DOUBLE_EQ(r.fbry, allowables_at(tube, 294.15, 0.5).fbry);
    EXPECT_DOUBLE_EQ(r.fbru, allowables_at(tube, 294.15, 0.5).fbru);
    const StrengthEntry e = aluminium();
    const double n = ramberg_osgood_exponent(e.fu, e.fy, e.elongation);
    EXPECT_EQ(r.ro_n, n);
    EXPECT_EQ(r.note, fmt::format("Bearing {}% of bearing yield at proof (e/D {}).",
                                  fixed(100 * r.bearing_proof / r.fbry, 0), fixed(2.0, 2)));
    ASSERT_TRUE(r.permanent_proof);
    EXPECT_DOUBLE_EQ(*r.permanent_proof, 0.02 * d * std::pow(r.bearing_proof / r.fbry, n));
    EXPECT_EQ(r.elongation, e.elongation);
    EXPECT_GT(r.side_tension_meop, 0);

    // The strip's place on the case.
    const auto& place = std::get<PatchPlace>(m.field.place);
    EXPECT_EQ(place.z_end, 0);
    EXPECT_FALSE(place.flip);
    EXPECT_EQ(place.count, 4u);
    EXPECT_DOUBLE_EQ(place.r_mid, r_mid);
    EXPECT_EQ(m.field.key, "fwd-holes");
    EXPECT_EQ(m.field.name, "Forward holes");
    EXPECT_DOUBLE_EQ(m.zone, std::fmax(4 * d, 2 * pi * r_mid / 4) + 1 * inch);
}

TEST(HoleModel, NotesOfTheRows) {
    const double d = 0.5 * inch;
    struct Case {
        const char* what;
        const char* material;  // of the tube
        bool metal;
        double proof_ratio;
        std::string note;
        std::optional<double> permanent;  // NaN: some number
        bool ro_n;
        double elongation = 0.1;  // of the entry, as 6061-T6 has it
    };
    const double some = std::nan("");
    const std::vector<Case> cases{
        {"not in the library", "unobtainium", true, 1.5, "Not estimated for this material.", 0.0, false},
        {"not a metal", "6061-T6", false, 1.5, "Not estimated for this material.", 0.0, false},
        {"torn at proof", "6061-T6", true, 40, "Bearing at proof reaches the bearing ultimate: the hole would tear.",
         std::nullopt, true},
        {"estimated", "6061-T6", true, 1.5, "", some, true},
        {"no elongation: 0.08 written, ln 40 in the exponent", "6061-T6", true, 1.5, "", some, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseAnalysis an = screwed_tube(4, d, {1 * inch});
        an.design.tube.material = c.material;
        an.proof.pressure = c.proof_ratio * an.meop;
        StrengthEntry e = aluminium();
        e.metal = c.metal;
        e.elongation = c.elongation;
        const HoleModelled m = modelled(hole_model(an, CaseEnd::aft, e, side_load(an, CaseEnd::aft, 20e6), 1));
        ASSERT_EQ(m.rows.size(), 1u);
        const HoleResult& r = m.rows[0];
        if (!c.note.empty()) {
            EXPECT_EQ(r.note, c.note);
        }
        if (c.permanent && std::isnan(*c.permanent)) {
            EXPECT_GT(r.permanent_proof.value_or(0), 0);
        } else {
            EXPECT_EQ(r.permanent_proof, c.permanent);
        }
        EXPECT_EQ(r.ro_n > 0, c.ro_n);
        if (c.ro_n) {
            const double ln_ratio = std::log(e.fu / e.fy);
            EXPECT_DOUBLE_EQ(r.ro_n, std::fmax(3.0, (c.elongation > 0 ? std::log(c.elongation / 0.002)
                                                                        : 3.6888794541139363) / ln_ratio));
        }
        EXPECT_EQ(r.elongation, c.elongation > 0 ? c.elongation : 0.08);
        if (std::string(c.material) == "unobtainium") {
            EXPECT_EQ(r.fbry, 0);
            EXPECT_EQ(r.fbru, 0);
        }
        if (!c.metal) {
            for (float s : m.field.s) EXPECT_GE(s, 0);
        }
        EXPECT_EQ(r.end, CaseEnd::aft);
    }
}

TEST(HoleModel, AStripIsPulledByItsOwnSideLoadAndPlacedFromItsEnd) {
    // Hoop tension only beside the aft strip: the aft strip feels it, the
    // forward one does not. Pins: no pressure on them here.
    const double d = 0.5 * inch;
    CaseAnalysis an = screwed_tube(4, d, {1 * inch});
    an.meop = 0;
    an.aft.screws->size.pitch = 0;
    const HoleModelled fwd = modelled(hole_model(an, CaseEnd::forward, aluminium(), 0, 1));
    const HoleModelled aft = modelled(hole_model(an, CaseEnd::aft, aluminium(), side_load(an, CaseEnd::aft, 50e6), 1));
    EXPECT_EQ(fwd.hot_spot.s, 0);
    EXPECT_GT(aft.hot_spot.s, 2 * 50e6);
    EXPECT_EQ(aft.hot_spot.label, "Aft pin holes, row 1");
    const auto& place = std::get<PatchPlace>(aft.field.place);
    EXPECT_EQ(place.z_end, 12 * inch);
    EXPECT_TRUE(place.flip);
    // No hole sets in the tube's part: a quarter of the hole spacing.
    EXPECT_DOUBLE_EQ(place.start, 2 * pi / 4 / 4);
}

TEST(HoleModel, NoHolesPerRowIsOne) {
    // The strip is then half the whole circumference wide.
    const double d = 0.5 * inch;
    CaseAnalysis an = screwed_tube(0, d, {1 * inch});
    const HoleModelled m =
        modelled(hole_model(an, CaseEnd::forward, aluminium(), side_load(an, CaseEnd::forward, 20e6), 1));
    EXPECT_EQ(std::get<PatchPlace>(m.field.place).count, 1u);
    float widest = 0;
    for (const auto& n : m.field.nodes) widest = std::fmax(widest, n[0]);
    EXPECT_NEAR(widest, pi * r_mid, 1e-6);
}

}  // namespace
}  // namespace vessora
