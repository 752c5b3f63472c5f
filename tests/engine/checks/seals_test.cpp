#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/oring.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double psi = 6894.757293168;
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<CheckRow> seal_rows(const CaseDesign& d, const ClosureLayout& l, double p, double e = 68.9e9) {
    std::vector<CheckRow> rows;
    check_seals(e, d, l, p, rows);
    return rows;
}

// Lamé's growth of the bore's diameter, as the seal rows take it (hoop strain without Poisson).
double bore_growth(const CaseDesign& d, double q, double e) {
    const double ro = d.tube.od / 2;
    const double ri = ro - d.tube.wall;
    return 2 * ri * q * (ro * ro + ri * ri) / ((ro * ro - ri * ri) * e);
}

TEST(SealRows, GlandsAndTheGapAtProof) {
    const CaseDesign d = base_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.nozzle_gland);
    const double e = 68.9e9;
    std::vector<CheckRow> rows = seal_rows(d, fwd, joint_pressure, e);
    EXPECT_EQ(row_ids(rows), (std::vector<std::string>{"fwd.seal.squeeze", "fwd.seal.fill", "fwd.seal.stretch",
                                                        "fwd.seal.extrusion", "fwd.seal.squeeze_bore_max",
                                                        "fwd.seal.squeeze_bore_min", "fwd.seal.fill_bore_min",
                                                        "fwd.seal.extrusion_bore_max", "fwd.seal.fit_bore_min"}));
    const GlandCheck& g = fwd.gland;
    const CheckRow& squeeze = rows[0];
    EXPECT_EQ(squeeze.name, "Closure O-ring " + g.oring.dash + " squeeze");
    EXPECT_EQ(squeeze.sense, Sense(Within{g.rule.squeeze_min_pct, g.rule.squeeze_max_pct}));
    EXPECT_EQ(rows[1].allowable, 85);
    EXPECT_EQ(rows[2].allowable, g.recommended ? 7 : 5);

    // At proof the fit clearance and the tube's growth must stay within the
    // ring's gap; the row's capacity is the MEOP at which they just meet.
    const double proof = joint_pressure * 1.5;
    const CheckRow& gap = rows[3];
    EXPECT_NEAR(gap.applied, 0.0001 + bore_growth(d, proof, e), 1e-15);
    EXPECT_EQ(gap.allowable, extrusion_gap_limit(proof, 70));
    ASSERT_TRUE(gap.capacity);
    const double holds = *gap.capacity * 1.5;
    EXPECT_NEAR(extrusion_gap_limit(holds, 70), 0.0001 + bore_growth(d, holds, e), 1e-12);

    // The bore range is only nominal here: advisory rows with their note.
    for (std::size_t i = 4; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_TRUE(rows[i].advisory);
        EXPECT_EQ(rows[i].inputs.at(0).label, "Bore range");
        EXPECT_EQ(rows[i].inputs.at(1).value,
                  fmt::format("{} ring, groove Ø{} ±0.001 in sized for the Ø{} in bore", g.oring.dash,
                              fixed(g.groove_d / inch, 4), fixed(g.seal_d / inch, 3)));
        EXPECT_EQ(rows[i].unverified,
                  std::vector<std::string>{"no stock tolerance is known for this tube: the bore range is only its nominal ID"});
    }
    EXPECT_FALSE(rows[3].advisory);
    EXPECT_EQ(rows[8].name, "Closure fits the smallest bore");
    EXPECT_EQ(rows[8].applied, fwd.layout.plug_d);

    // The nozzle's O-ring: squeeze, fill and stretch only.
    rows = seal_rows(d, aft, joint_pressure);
    EXPECT_EQ(row_ids(rows, "aft.nozzle_seal"),
              (std::vector<std::string>{"aft.nozzle_seal.squeeze", "aft.nozzle_seal.fill", "aft.nozzle_seal.stretch"}));
    EXPECT_EQ(rows.back().name, "Nozzle O-ring stretch");

    // No grooves in the closure: no closure seal rows, the nozzle's still.
    ClosureLayout bare = aft;
    bare.layout.seals.clear();
    EXPECT_EQ(row_ids(seal_rows(d, bare, joint_pressure)),
              (std::vector<std::string>{"aft.nozzle_seal.squeeze", "aft.nozzle_seal.fill", "aft.nozzle_seal.stretch"}));

    // A squeeze at the top of its band passes at margin 0, and a hair beyond still passes.
    ClosureLayout edge = fwd;
    edge.gland.squeeze_pct = g.rule.squeeze_max_pct;
    EXPECT_EQ(seal_rows(d, edge, joint_pressure)[0].margin, 0);
    edge.gland.squeeze_pct = g.rule.squeeze_max_pct + 1e-9;
    EXPECT_TRUE(seal_rows(d, edge, joint_pressure)[0].pass);
    // A ring of a reference case may stretch to 7 %.
    edge.gland.recommended = "Loki 98 mm";
    EXPECT_EQ(seal_rows(d, edge, joint_pressure)[2].allowable, 7);
}

TEST(SealRows, ExtrusionGapTableEnds) {
    CaseDesign d = base_design();
    d.factors.proof_factor = 1;
    const ClosureLayout fwd = laid_out(d, 0);
    struct Case {
        double psig;
        std::uint32_t durometer;
        double gap_in;
    };
    for (const Case c : {Case{400, 70, 0.017}, Case{500, 70, 0.017}, Case{3000, 70, 0.0005}, Case{4000, 70, 0.0005},
                         Case{500, 80, 0.021}, Case{3500, 80, 0.003}, Case{200, 90, 0.024}, Case{3000, 90, 0.007}}) {
        SCOPED_TRACE(testing::Message() << c.psig << " psi, " << c.durometer);
        d.forward.seal.durometer = c.durometer;
        EXPECT_NEAR(seal_rows(d, fwd, c.psig * psi)[3].allowable, c.gap_in * inch, 1e-15);
    }

    // A fit clearance wider than the gap at any pressure holds nothing.
    d.forward.seal.durometer = 90;
    d.forward.fit_clearance = 0.03 * inch;
    const CheckRow gap = seal_rows(d, fwd, joint_pressure)[3];
    EXPECT_EQ(gap.capacity, 0.0);
    EXPECT_FALSE(gap.pass);
}

TEST(SealRows, BoreRangeOfABoredTube) {
    const CaseDesign d = bored_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const BoreRange range = tube_bore_range(d.tube);
    std::vector<CheckRow> rows = seal_rows(d, fwd, joint_pressure);
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 4; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_FALSE(rows[i].advisory);
        EXPECT_TRUE(rows[i].unverified.empty());
        EXPECT_EQ(rows[i].inputs.at(0).value, range.text);
    }
    // The largest bore opens the gap by its 0.002 in over the bored zone.
    EXPECT_NEAR(rows[7].applied - rows[3].applied, range.hi - range.lo, 1e-15);
    EXPECT_NEAR(range.hi - range.lo, 0.002 * inch, 1e-12);
    EXPECT_EQ(rows[8].allowable, range.lo);

    // A groove as large as the smallest bore leaves no gland: infinite fill, failing.
    ClosureLayout deep = fwd;
    deep.gland.groove_d = range.lo;
    rows = seal_rows(d, deep, joint_pressure);
    EXPECT_EQ(rows[6].applied, inf);
    EXPECT_FALSE(rows[6].pass);
}

TEST(SealRows, NozzleBodyFitsItsBore) {
    CaseDesign d = base_design();
    d.nozzle.integral = true;
    const std::vector<CheckRow> rows = seal_rows(d, laid_out(d, 1), joint_pressure);
    const CheckRow& fit = find_row(rows, "aft.seal.fit_bore_min");
    EXPECT_EQ(fit.name, "Nozzle body fits the smallest bore");
    EXPECT_TRUE(fit.basis.starts_with("Closure Ø")) << fit.basis;
}

TEST(SealRows, StretchReduction) {
    // Parker's quartic up to 3 % stretch, its quadratic past it.
    struct Case {
        double stretch, reduction;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1.002}, Case{3, 2.476}, Case{3.000001, 2.28860}, Case{5, 3.395}}) {
        SCOPED_TRACE(c.stretch);
        EXPECT_NEAR(stretch_reduction(c.stretch), c.reduction, 1e-5);
    }
}

}  // namespace
}  // namespace vessora
