#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;

CaseDesign ring_design() {
    CaseDesign d = base_design();
    d.forward.retention = snap_ring("HO-275");
    return d;
}

Allowables tube_at(const CaseDesign& d, double t_k) {
    return allowables_at(*resolve_tube_material(d), t_k, d.factors.exposure_h);
}

// The pressure at which the von Mises stress at the bore of a closed-end
// thick cylinder reaches `fty`, from Lamé's stresses per unit pressure.
double lame_von_mises_pressure(double fty, double ri, double ro) {
    const double hoop = (ro * ro + ri * ri) / (ro * ro - ri * ri);
    const double radial = -1;
    const double axial = ri * ri / (ro * ro - ri * ri);
    const double vm = std::sqrt(((hoop - radial) * (hoop - radial) + (radial - axial) * (radial - axial) +
                                 (axial - hoop) * (axial - hoop)) /
                                2);
    return fty / vm;
}

TEST(SnapRingRows, AgainstTheRatingsAndTheWallUnderTheGroove) {
    const CaseDesign d = ring_design();
    ClosureLayout fwd = laid_out(d, 0);
    ASSERT_TRUE(fwd.ring);
    // A groove whose wall is a tenth of its radius: Barlow gives
    // 2 · Ftu · 0.1 rg / 2.1 rg = 0.0952381 Ftu.
    const double ro = 1.5 * inch;
    const double rg = ro / 1.1;
    fwd.ring->groove_d = 2 * rg;
    PartTemps temps = room_temps();
    temps.tube_fwd = 420;  // the groove is hot: the ring's ratings stay, the groove load scales with Fty
    const std::vector<CheckRow> rows = checked(d, fwd, laid_out(d, 1), temps);
    EXPECT_EQ(row_ids(rows, "fwd.ring"),
              (std::vector<std::string>{"fwd.ring.shear", "fwd.ring.groove", "fwd.ring.shearout_u",
                                        "fwd.ring.shearout_y", "fwd.ring.section_u", "fwd.ring.section_y"}));

    const RetainingRing& ring = *fwd.ring;
    const Allowables t = tube_at(d, 420);
    ASSERT_LT(t.fty, resolve_tube_material(d)->fty);
    const double bore = 2.75 * inch;
    const double load = joint_pressure * pi / 4 * bore * bore;
    const double e = 0.006;
    struct Case {
        std::string id;
        double applied, allowable, factor;
    };
    const Case cases[] = {
        {"fwd.ring.shear", load, ring.thrust_ring, 1},
        {"fwd.ring.groove", load, ring.thrust_groove * t.fty / ring.groove_basis_fty, 1},
        {"fwd.ring.shearout_u", 1.5 * load, pi * 2 * rg * e * t.fsu, 1.5},
        {"fwd.ring.shearout_y", 1.25 * load, pi * 2 * rg * e * 0.577 * t.fty, 1.25},
        {"fwd.ring.section_u", 1.5 * joint_pressure, 0.0952381 * t.ftu, 1.5},
        {"fwd.ring.section_y", 1.25 * joint_pressure, lame_von_mises_pressure(t.fty, rg, ro), 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CheckRow& r = find_row(rows, c.id);
        EXPECT_NEAR(r.applied, c.applied, 1e-9 * c.applied);
        EXPECT_NEAR(r.allowable, c.allowable, 1e-6 * c.allowable);
        EXPECT_EQ(r.factor, c.factor);
        EXPECT_EQ(r.help, "help-ring");
        EXPECT_EQ(r.part, "Forward closure");
        EXPECT_TRUE(r.capacity);
    }
    EXPECT_TRUE(find_row(rows, "fwd.ring.shear").strengths.empty());
    EXPECT_EQ(find_row(rows, "fwd.ring.groove").basis,
              fmt::format("Maker's groove load scaled by Fty {} ksi (147 °C) over {} ksi",
                          std::lround(t.fty / 6894.757293168 / 1000), std::lround(ring.groove_basis_fty / 6894.757293168 / 1000)));
    EXPECT_EQ(find_row(rows, "fwd.ring.section_u").inputs[0].value, "0.1364 in under the groove");
}

TEST(SnapRingRows, GrooveEdges) {
    const CaseDesign d = ring_design();
    const ClosureLayout aft = laid_out(d, 1);

    // A groove through the wall leaves no wall: its rows stay and fail; no
    // groove position: no edge to shear.
    ClosureLayout fwd = laid_out(d, 0);
    fwd.ring->groove_d = 3.0 * inch;
    fwd.layout.groove.reset();
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "fwd.ring"),
              (std::vector<std::string>{"fwd.ring.shear", "fwd.ring.groove", "fwd.ring.shearout_u",
                                        "fwd.ring.shearout_y", "fwd.ring.section_u", "fwd.ring.section_y"}));
    EXPECT_EQ(find_row(rows, "fwd.ring.section_u").inputs[0].value, "0.0000 in under the groove");
    for (const char* id :
         {"fwd.ring.shearout_u", "fwd.ring.shearout_y", "fwd.ring.section_u", "fwd.ring.section_y"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(find_row(rows, id).allowable, 0);
        EXPECT_EQ(find_row(rows, id).margin, -1);
        EXPECT_FALSE(find_row(rows, id).pass);
    }

    // No ring in the layout: no ring rows, whatever the retention.
    fwd = laid_out(d, 0);
    fwd.ring.reset();
    EXPECT_TRUE(row_ids(checked(d, fwd, aft), "fwd.ring").empty());
}

}  // namespace
}  // namespace vessora
