#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/checks.hpp"

namespace vessora {
namespace {

TEST(PartTemps, EndTemperaturesOnlyWhenKnown) {
    PartTemps t;
    t.tube = 400;
    t.forward = 350.5;
    t.aft = 360;
    EXPECT_EQ(json::to_compact(t), R"({"tube":400.0,"forward":350.5,"aft":360.0})");
    t.tube_fwd = 380;
    t.tube_aft = 390;
    const std::string text = json::to_compact(t);
    EXPECT_EQ(text, R"({"tube":400.0,"forward":350.5,"aft":360.0,"tube_fwd":380.0,"tube_aft":390.0})");
    auto back = json::read_text<PartTemps>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, t);
}

TEST(CommonInputs, JointAndGlandInputs) {
    CheckRow r = at_most_row("fwd.x", "Forward closure", "Row", Quantity::ratio, 1, 2, "", "");
    with_joint_inputs(r, "wall", "temp", "fasteners", "load");
    EXPECT_EQ(r.inputs, (std::vector<CheckInput>{
                            {"Wall used", "wall"}, {"Temperature", "temp"}, {"Fasteners", "fasteners"}, {"End load", "load"}}));

    const std::string note = "no stock tolerance is known for this tube: the bore range is only its nominal ID";
    struct Case {
        bool supply;
        bool bored;
        bool wound;
        bool known;
        bool advisory;
    };
    // Only a bored metal tube from stock of known tolerance decides.
    const Case cases[] = {
        {true, true, false, true, false}, {true, false, false, true, true}, {false, true, false, false, true},
        {true, true, true, true, true},   {true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.supply << c.bored << c.wound << c.known);
        CaseDesign d;
        if (c.supply) d.tube.supply = TubeSupply{};
        d.tube.bore_seal_zones = c.bored;
        if (c.wound) d.tube.winding = Winding{};
        CheckRow g = at_most_row("fwd.seal.gap", "Forward closure", "Gap", Quantity::length, 1, 2, "", "");
        with_gland_inputs(g, "range", "gland", c.known, d);
        with_gland_inputs(g, "range", "gland", c.known, d);  // the note stays single
        EXPECT_EQ(g.advisory, c.advisory);
        EXPECT_EQ(g.inputs.size(), 4u);
        EXPECT_EQ(g.inputs[0], (CheckInput{"Bore range", "range"}));
        EXPECT_EQ(g.inputs[1], (CheckInput{"Gland", "gland"}));
        EXPECT_EQ(g.unverified, c.known ? std::vector<std::string>{} : std::vector<std::string>{note});
    }
}

}  // namespace
}  // namespace vessora
