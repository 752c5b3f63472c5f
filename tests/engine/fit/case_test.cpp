// A standard case for a Granulon motor: the tube picked for a grain, the
// motor's nozzle put into a design, and the fitted case checked against an
// analysis of its own and against the sizes worked by hand in inches.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/fit.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"

namespace vessora {
namespace {

// Metres to the inch. Lengths in the engine are in metres, so a size worked by hand in inches is
// multiplied by IN on the way in and divided by it when compared with a printed note.
constexpr double IN = 0.0254;
constexpr double SIXTEENTH = IN / 16;

TEST(StandardCase, BoresOfTheRows) {
    // Bore = od − 2 wall − 2 liner, the liner 1/16 in below 60 mm, 1/8 in above.
    const std::vector<double> bores = {0.750, 1.135, 1.625, 1.751, 2.500, 3.250, 3.500, 3.750};
    // The bores above pair with the rows by index, so they must stay in the table's order. The
    // size check is an ASSERT because a shorter table would be read past its end in the loop.
    const auto& rows = standard_tubes();
    ASSERT_EQ(rows.size(), bores.size());
    for (std::size_t i = 0; i < bores.size(); ++i) {
        SCOPED_TRACE(rows[i].stock);
        const double bore = bores[i] * IN;
        // A grain may be up to 1e-6 m wider than the bore and still take the row. The last value
        // stays 1e-12 under that limit, so that rounding in the sum cannot push it over.
        for (const double grain : {bore - 1e-6, bore, bore + 1e-6 - 1e-12}) {
            const auto t = choose_standard_case(grain);
            ASSERT_TRUE(t.has_value()) << t.error();
            EXPECT_EQ(*t, rows[i]);
        }
        // One nanometre past the tolerance the row no longer fits and the next one must be picked.
        // This works only while the bores ascend with gaps wider than the tolerance, as from 1.625
        // in to 1.751 in.
        const auto wider = choose_standard_case(bore + 1e-6 + 1e-9);
        if (i + 1 < rows.size()) {
            ASSERT_TRUE(wider.has_value()) << wider.error();
            EXPECT_EQ(*wider, rows[i + 1]);
        } else {
            EXPECT_FALSE(wider.has_value());
        }
    }
}

TEST(StandardCase, Choice) {
    // The walk takes the first row that fits: 1.6 in the turned 54 mm tube,
    // 1.7 in the thinner special order of the same size.
    const auto& rows = standard_tubes();
    // A result holding an error compares unequal to a row, so these lines need no has_value()
    // check first. 1.6 in is past the 1.135 in bore and within 1.625 in, which gives row 2; 1.7 in
    // is past 1.625 in and within 1.751 in, which gives row 3.
    EXPECT_EQ(choose_standard_case(1.6 * IN), rows[2]);
    EXPECT_EQ(choose_standard_case(1.7 * IN), rows[3]);
    // There is no lower limit: a 1 mm grain still gets the smallest tube.
    EXPECT_EQ(choose_standard_case(0.001), rows[0]);
    const auto too_wide = choose_standard_case(3.8 * IN);
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error(),
              "The grain, 3.800 in (96.52 mm), is wider than the 3.750 in (95.25 mm) bore of the largest standard case, "
              "the 4.5 in. Vessora designs cases for Granulon motors in its standard sizes only, up to 4.5 in.");
    // The argument is in metres and the step lies at exactly 60 mm, which already belongs to the
    // thicker liner: 59.9 mm gives 1/16 in and 60 mm gives 1/8 in.
    EXPECT_EQ(standard_liner_thickness(0.0599), SIXTEENTH);
    EXPECT_EQ(standard_liner_thickness(0.06), 2 * SIXTEENTH);
}

// Returns the design by value, so a test may change its copy freely. The check is an EXPECT
// because the ASSERT macros return without a value and so need a void function.
CaseDesign one_piece_38() {
    auto d = template_design("loki-38", Hardware::imperial);
    EXPECT_TRUE(d.has_value()) << d.error();
    apply_one_piece_layout(*d);
    return *d;
}

TEST(MotorNozzle, ThroatAndExit) {
    const CaseDesign start = one_piece_38();
    struct Case {
        std::string name;
        std::optional<double> throat;
        std::optional<double> exit;
        // The notes expected back, in order. They hang on the throat: an exit given alone is still
        // put into the design, but without a note.
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"both", 0.4 * IN, 1.0 * IN, {"Nozzle throat 0.400 in and exit 1.000 in from Granulon."}},
        // No exit from Granulon: the note names the exit the nozzle keeps.
        {"throat only", 0.4 * IN, std::nullopt,
         {fmt::format("Nozzle throat 0.400 in and exit {} in from Granulon.", fixed(start.nozzle.exit_d / IN, 3))}},
        {"exit only", std::nullopt, 1.0 * IN, {}},
        {"neither", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since nozzle_from_granulon changes the design in place and
        // one case's sizes would otherwise leak into the next. The untouched start also supplies
        // the exit named in the throat-only note.
        CaseDesign d = start;
        const auto notes = nozzle_from_granulon(d, c.throat, c.exit);
        ASSERT_TRUE(notes.has_value()) << notes.error();
        EXPECT_EQ(*notes, c.notes);
        // A one-piece nozzle is sized by the analysis: nothing else moves.
        CaseDesign expected = start;
        // The land follows the throat: a 0.4 in throat brings a 0.1 in land. A new exit leaves the
        // land as it was, so it is set under the throat alone.
        if (c.throat) {
            expected.nozzle.throat_d = *c.throat;
            expected.nozzle.throat_land = 0.1 * IN;
        }
        if (c.exit) expected.nozzle.exit_d = *c.exit;
        // Comparing whole designs also catches a field that moved but is not named here.
        EXPECT_EQ(d, expected);
    }
}

TEST(MotorNozzle, CatalogNozzleOutside) {
    auto start = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(start.has_value()) << start.error();
    // The case needs a carried nozzle with no insert that names a catalog part, so these three
    // fields are set whatever the preset holds.
    start->nozzle.integral = false;
    start->nozzle.insert.reset();
    start->nozzle.catalog = "bought";
    // The outside must be at least 1.2 times the exit, which is 0.03048 m for a 1.0 in exit. So
    // 0.02 m is raised to that, while 0.04 m is already larger and stays.
    for (const double outer : {0.02, 0.04}) {
        SCOPED_TRACE(outer);
        CaseDesign d = *start;
        d.nozzle.outer_d = outer;
        ASSERT_TRUE(nozzle_from_granulon(d, std::nullopt, 1.0 * IN).has_value());
        EXPECT_DOUBLE_EQ(d.nozzle.outer_d, std::fmax(outer, 1.2 * IN));
        // Starts from the design that already has the 1.0 in exit and its outside. A throat given
        // alone must leave that outside exactly as it is.
        CaseDesign unsized = d;
        ASSERT_TRUE(nozzle_from_granulon(unsized, 0.3 * IN, std::nullopt).has_value());
        EXPECT_EQ(unsized.nozzle.outer_d, d.nozzle.outer_d);
    }
}

TEST(MotorNozzle, AftEndSizedAgain) {
    // A carried nozzle too big for the 54 mm carrier says so.
    auto carried = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(carried.has_value()) << carried.error();
    // 0.016 m and 0.032 m print as 0.630 in and 1.260 in. A nozzle that does not fit is not an
    // error: the call succeeds, the sizes go in, and the second note carries the warning.
    const auto notes = nozzle_from_granulon(*carried, 0.016, 0.032);
    ASSERT_TRUE(notes.has_value()) << notes.error();
    EXPECT_EQ(*notes, (std::vector<std::string>{
                          "Nozzle throat 0.630 in and exit 1.260 in from Granulon.",
                          "The carrier's walls do not fit round a nozzle this size in this case: see the aft "
                          "closure's checks."}));
    EXPECT_FALSE(carried->nozzle.integral);

    // A throat as wide as the throat insert was: the insert grows round it.
    auto integral = template_design("8in", Hardware::imperial);
    ASSERT_TRUE(integral.has_value()) << integral.error();
    ASSERT_TRUE(integral->nozzle.insert.has_value());
    // With the throat equal to the insert's old outside diameter no wall would be left. The check
    // asks only that the insert ends up wider than the throat, not by how much.
    const double throat = integral->nozzle.insert->outer_d;
    ASSERT_TRUE(nozzle_from_granulon(*integral, throat, std::nullopt).has_value());
    EXPECT_GT(integral->nozzle.insert->outer_d, throat);
}

// The numbers "{n} in" of a text, in order.
std::vector<double> inch_numbers(const std::string& text) {
    // A number counts only with a decimal point and directly before the word "in". From "2.250 ×
    // 0.250 in" just 0.250 is taken, and a whole number such as "3 in" is passed over.
    static const std::regex number(R"(([0-9]+\.[0-9]+) in\b)");
    std::vector<double> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod((*it)[1].str()));
    return out;
}

MotorDesign blue_motor(double grain_od) {
    MotorDesign m;
    m.motor_id = "gnd_0123456789abcdef01234567";
    m.revision = 3;
    m.name = "Blue";
    m.grain_od = grain_od;
    // Stated apart from the grains, though it equals their sum of three times 4 in. A test that
    // changes one must change the other itself if they are to agree.
    m.stack_length = 12 * IN;
    m.throat_d = 0.4 * IN;
    m.exit_d = 1.0 * IN;
    m.grains = {{grain_od, 4 * IN, {}}, {grain_od, 4 * IN, {}}, {grain_od, 4 * IN, {}}};
    return m;
}

// The room for the grain of the fitted case as an analysis of its own finds
// it: the propellant P, rounded up to 1/16 in.
void expect_room_for(const CaseAnalysis& a, double propellant) {
    // The lower bound allows 1e-9 m for rounding. The upper one is strict, so a tube cut a full
    // sixteenth longer than needed fails.
    EXPECT_GE(a.grain_length, propellant - 1e-9);
    EXPECT_LT(a.grain_length, propellant + SIXTEENTH);
}

TEST(CaseForMotor, FittedCaseCheckedFromOutside) {
    auto start = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(start.has_value()) << start.error();
    // An old link with every field filled, so that anything left over from it shows up in the
    // comparison of the motor link below.
    start->motor = MotorLink{"gnd_ffffffffffffffffffffffff", 9, "Old", "x", "y"};
    const MotorDesign motor = blue_motor(1.5 * IN);
    const auto tube = choose_standard_case(motor.grain_od);
    ASSERT_TRUE(tube.has_value());
    const double spacer = 0.25 * IN;
    const auto fitted = design_case_for_motor(*start, motor, spacer, *tube);
    ASSERT_TRUE(fitted.has_value()) << fitted.error();
    const CaseDesign& d = fitted->design;

    // The notes are compared with this second analysis of the returned design, not with figures
    // the fit reports about itself.
    const auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a.has_value()) << a.error();
    // 12 in of grains plus the 0.25 in spacer.
    expect_room_for(*a, 12.25 * IN);
    EXPECT_NEAR(std::fmod(d.tube.length, SIXTEENTH), 0, 1e-12);
    // The liner clearance is left out because the fitted design has none, as checked further down.
    // Here the bore is 2.126 − 0.376 − 0.125 = 1.625 in.
    const double bore = d.tube.od - 2 * d.tube.wall - 2 * d.liner.thickness;
    EXPECT_GE(bore, motor.grain_od - 1e-6);

    // The turned 54 mm tube: 2.126 × 0.188 in; eccentricity 10 % of the
    // 0.25 in stock wall (at least 0.010 in) leaves 0.163 in at worst.
    ASSERT_EQ(fitted->notes.size(), 4u);
    EXPECT_EQ(fitted->notes[0],
              "Standard 54 mm case: 2.126 in OD × 0.1880 in wall (0.1630 in at worst), 6061-T6, from extruded 2.250 × "
              "0.250 in tube turned to 2.126 in (54.00 mm), with a 0.0625 in liner: bore 1.625 in for the 1.500 in "
              "grain. Buy Speedy Metals t61r2.25x.25.");
    EXPECT_EQ(fitted->notes[1],
              "The grain is 0.125 in smaller than the bore: offer the bore (1.625 in) to Granulon as the grain OD with "
              "Send to Granulon.");
    // The flag goes with the note above: the bore is 1.625 − 1.500 = 0.125 in wider than the
    // grain.
    EXPECT_TRUE(fitted->offer_bore);
    EXPECT_EQ(fitted->notes[2], "Nozzle throat 0.400 in and exit 1.000 in from Granulon.");
    const std::vector<double> length = inch_numbers(fitted->notes[3]);
    // In the order the note prints them: tube length, grain stack, spacer, then how far each
    // closure reaches, its face plus its length.
    const std::vector<double> expected = {d.tube.length / IN, 12.0, 0.25,
                                          (a->forward.layout.face + a->forward.layout.length) / IN,
                                          (a->aft.layout.face + a->aft.layout.length) / IN};
    ASSERT_EQ(length.size(), expected.size()) << fitted->notes[3];
    // The note prints three decimals, so each number may be off by half the last digit, 0.0005 in.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(length[i], expected[i], 0.0005 + 1e-9) << i;
    EXPECT_TRUE(fitted->notes[3].starts_with("Tube length ")) << fitted->notes[3];

    EXPECT_EQ(d.tube.material, "6061-T6");
    EXPECT_EQ(d.tube.stock, "speedy-6061-2.25x0.25");
    EXPECT_EQ(d.forward.material, "6061-T6");
    EXPECT_EQ(d.liner.thickness, SIXTEENTH);
    EXPECT_EQ(d.liner.clearance, 0);
    EXPECT_EQ(d.liner.material, start->liner.material);
    EXPECT_EQ(d.grains, motor.grains);
    // Identity, revision and name come from the motor, and the last two fields are emptied: the
    // old "x" and "y" must not survive.
    EXPECT_EQ(d.motor, (MotorLink{*motor.motor_id, 3, "Blue", std::nullopt, std::nullopt}));
    EXPECT_EQ(d.name, "Blue case");
    EXPECT_EQ(d.nozzle.throat_d, 0.4 * IN);
}

TEST(CaseForMotor, OtherMaterialsSpecialOrderAndNoRevision) {
    auto start = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(start.has_value()) << start.error();
    // Three parts in another material, so that the fit has something to replace and must say so.
    start->tube.material = start->forward.material = start->aft.material = "7075-T6";
    start->motor = MotorLink{"gnd_ffffffffffffffffffffffff", 9, "Old", std::nullopt, std::nullopt};
    MotorDesign motor = blue_motor(1.7 * IN);
    motor.revision.reset();
    const auto fitted = design_case_for_motor(*start, motor, 0, standard_tubes()[3]);
    ASSERT_TRUE(fitted.has_value()) << fitted.error();
    const CaseDesign& d = fitted->design;
    // A lower bound, since the two notes read by index come first and the length note is found
    // from the back. The material note takes index 0 here and moves the tube note to 1.
    ASSERT_GE(fitted->notes.size(), 2u);
    EXPECT_EQ(fitted->notes[0], "Vessora uses 6061-T6 for every case it designs for a Granulon motor.");
    EXPECT_TRUE(fitted->notes[1].ends_with(
        "bore 1.751 in for the 1.700 in grain. Special order from Special order (any drawn-tube mill or distributor): "
        "it needs a quote."))
        << fitted->notes[1];
    EXPECT_TRUE(fitted->notes.back().contains(" in of propellant plus the forward closure")) << fitted->notes.back();
    EXPECT_EQ(d.aft.material, "6061-T6");
    // Without a revision the case cannot say which loads it takes: the old
    // link goes, the name still follows the motor.
    EXPECT_EQ(d.motor, std::nullopt);
    EXPECT_EQ(d.name, "Blue case");
}

TEST(CaseForMotor, GraphiteAftAndNoSpacers) {
    const CaseDesign start = one_piece_38();
    // Makes sure there is a reference to drop; otherwise the later check that it is gone would
    // prove nothing.
    ASSERT_TRUE(start.reference.has_value());
    const MotorDesign motor = blue_motor(1.0 * IN);
    // A negative spacer counts as none.
    const auto fitted = design_case_for_motor(start, motor, -0.01, standard_tubes()[1]);
    ASSERT_TRUE(fitted.has_value()) << fitted.error();
    const CaseDesign& d = fitted->design;
    // The aft end keeps the material it came with, and keeping it must not raise the note that a
    // material was replaced.
    EXPECT_EQ(d.aft.material, start.aft.material);
    EXPECT_EQ(d.reference, std::nullopt);
    for (const std::string& note : fitted->notes) EXPECT_FALSE(note.contains("6061-T6 for every case")) << note;
    EXPECT_TRUE(fitted->notes.back().contains("12.000 in of propellant plus the forward closure"))
        << fitted->notes.back();
    const auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a.has_value()) << a.error();
    expect_room_for(*a, 12 * IN);
}

TEST(CaseForMotor, NoGrainSize) {
    const CaseDesign start = one_piece_38();
    // In each pair the diameter or the stack is not positive: a zero diameter, a zero stack, a
    // negative diameter.
    for (const auto& [od, stack] : {std::pair{0.0, 0.3}, {0.03, 0.0}, {-0.03, 0.3}}) {
        MotorDesign motor = blue_motor(od);
        // Replaces the 12 in stack of blue_motor, whose grains stay 4 in long each. With a zero
        // stack the motor is still refused, so the stack length decides and not the sum of the
        // grains.
        motor.stack_length = stack;
        const auto fitted = design_case_for_motor(start, motor, 0, standard_tubes()[1]);
        ASSERT_FALSE(fitted.has_value());
        EXPECT_EQ(fitted.error(), "Granulon gives no grain size for this motor.");
    }
}

}  // namespace
}  // namespace vessora
