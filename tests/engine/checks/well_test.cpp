#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;

TEST(WellRows, FloorAndWall) {
    CaseDesign d = base_design();
    d.forward.well = Well{0.02, 0.02, std::nullopt};
    ClosureLayout fwd = laid_out(d, 0);
    fwd.layout.face = 0.01;
    fwd.layout.length = 0.025;
    // Grooves ending before and after the well's floor at z = 0.015.
    fwd.layout.seals = {{0.012, 0.004, 0.050}, {0.016, 0.004, 0.060}};
    fwd.layout.spigot.reset();
    const ClosureLayout aft = laid_out(d, 1);
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "fwd.well"), (std::vector<std::string>{"fwd.well_floor", "fwd.well_wall"}));
    const CheckRow& floor = find_row(rows, "fwd.well_floor");
    EXPECT_NEAR(floor.applied, 0.005, 1e-15);
    EXPECT_EQ(floor.allowable, inch / 8);
    EXPECT_EQ(floor.basis, "The closure's 0.984 in less the well's 0.787 in depth, at least 1/8 in");
    EXPECT_EQ(floor.help, "help-well");
    // Only the groove reaching past the floor bounds the wall.
    EXPECT_NEAR(find_row(rows, "fwd.well_wall").applied, 0.030 - 0.01, 1e-15);
    EXPECT_EQ(find_row(rows, "fwd.well_wall").allowable, inch / 16);

    // No groove past the floor: the spigot's OD, else the plug's, bounds it.
    fwd.layout.seals = {{0.012, 0.004, 0.050}};
    EXPECT_NEAR(find_row(checked(d, fwd, aft), "fwd.well_wall").applied, fwd.layout.plug_d / 2 - 0.01, 1e-15);
    fwd.layout.spigot = std::array<double, 2>{0.005, 0.056};
    rows = checked(d, fwd, aft);
    EXPECT_NEAR(find_row(rows, "fwd.well_wall").applied, 0.028 - 0.01, 1e-15);

    // A well of no depth is no well; the aft end never has well rows.
    d.forward.well = Well{0.02, 0, std::nullopt};
    d.aft.well = Well{0.02, 0.01, std::nullopt};
    EXPECT_TRUE(row_ids(checked(d, fwd, aft), "fwd.well").empty());
    EXPECT_TRUE(row_ids(checked(d, fwd, aft), "aft.well").empty());
}

}  // namespace
}  // namespace vessora
