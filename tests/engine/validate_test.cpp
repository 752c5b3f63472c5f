/*
 * Runs a valid motor case design through small changes and compares the validator's answer, word
 * for word, with the message each change must get. The validation tables share one path:
 * good_design builds a fresh design, a row's function alters it, and expect_messages calls
 * validate_design and turns success into an empty string. The later tests build case loads by hand
 * with run_of and loads_of and pass them by pointer, where null means a design with no linked
 * loads. They check which thrust and pressure effective_loads copies into the design, and which
 * pressure choose_meop picks as the MEOP. A MEOP at or below zero is still returned by
 * choose_meop; check_meop_above_zero is the step that refuses it, given the same loads.
 */
#include "engine/validate.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/materials.hpp"
#include "engine/util.hpp"

namespace vessora {
namespace {

// Every ordered comparison with a NaN is false, so a range check written as "reject if below the
// limit" would let it through. The rows that use it hold the validator to conditions that must be
// true for a value to pass.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Pascals in one psi. The tests compare doubles exactly, and the row with a MEOP of exactly 1 psi
// sits on the validator's lower bound, so a value even slightly smaller here would turn that
// passing row into a refusal.
constexpr double psi = 6894.757293168;

// A 3 in aluminium case that passes every check: 12 screws in two rows at
// each end, a separate graphite nozzle, one O-ring per closure.
CaseDesign good_design() {
    // Many rows lean on these sizes. The outside diameter of 0.0762 m less two walls of 0.003175 m
    // leaves a bore of 0.06985 m, and the 0.6 m length puts the snap-ring limit at 0.15 m.
    // Changing a number here moves the bounds that the tables below are written against.
    CaseDesign d;
    d.name = "3 in test case";
    d.tube = Tube{0.0762, 0.003175, 0.6, "6061-T6", std::nullopt, std::nullopt, std::nullopt, false};
    d.liner = Liner{"paper-phenolic", 0.001, 0.0002, false, std::nullopt, std::nullopt};
    // Twelve screws in two rows means six in each, well under the 37 that fit round this tube. A
    // row that changes only the count must therefore keep it even, unless it means to be refused.
    const Screws screws{false, "8-32", 12, 2, 2.0, 3.0, ScrewHead::button, ShearPlane::threads, 1.5};
    d.forward = Closure{"6061-T6", screws, Seal{1, "nitrile-70", std::nullopt, 70}, std::nullopt, 0.0001,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Copied only once the forward closure is complete, so both ends start equal. Rows then change
    // one end, and the word "forward" or "aft" in the message shows which one was found at fault.
    d.aft = d.forward;
    // The body of 0.05 m is 15 mm wider than the exit and still narrower than the 0.06985 m bore,
    // so the nozzle passes the width checks from both sides, and a row can break one of them
    // without touching the other.
    d.nozzle.throat_d = 0.015;
    d.nozzle.exit_d = 0.035;
    d.nozzle.outer_d = 0.05;
    d.nozzle.length = 0.05;
    d.nozzle.material = "graphite";
    d.factors = Factors{1.5, 1.25, 1.5, ProofBasis::rated, std::nullopt, 0.1};
    // The typed MEOP of 6.9e6 Pa is about 1000 psi. The optional entries stay empty: with no
    // rating asked for and no peak thrust, the tests of those inputs start from a design that has
    // neither.
    d.loads = Loads{6.9e6, 2.5, 2.5, 3000, 1.2, 25, 0, 0.3, 293.15, std::nullopt, "", std::nullopt, std::nullopt, ""};
    return d;
}

// The same case as a wound carbon tube with screws at both ends.
void wind(CaseDesign& d) {
    // Material and winding have to change together. A composite without a winding is refused, and
    // so is a winding on a metal, so setting only one of them would give a design that fails
    // before the check a row is after.
    d.tube.material = "cf-wet";
    d.tube.winding = Winding{55, 3, 0.0005, 2, 0.0004, 120, "", false, false};
}

// Returns a reference into the design, so a row can write through it. The forward closure must
// still hold screws: std::get throws std::bad_variant_access for another kind of retention, and a
// reference taken earlier does not outlive a change to another kind.
Screws& fwd_screws(CaseDesign& d) { return std::get<Screws>(d.forward.retention); }

// Works on a copy and returns it, so the caller assigns the result back. Count and rows are set
// together because the good design has two rows: 37 alone would be refused as an odd number, not
// tested against the limit for one row.
Screws one_row(Screws s, std::uint32_t count) {
    s.count = count;
    s.rows = 1;
    return s;
}

// The limit is a parameter because it follows from the tube: 37 for the good design, 96 for the
// wider thin-walled one. The same sentence answers too many screws, none at all, an uneven split
// and a wrong number of rows.
std::string screws_msg(int per_row) {
    return fmt::format("The forward closure: 1 to {} screws per row (what fits round the tube), in one row or in two "
                       "rows of as many each.",
                       per_row);
}

// One row of a table. The function edits the design in place, and since it may call helpers such
// as wind first, the order of the statements inside it can matter.
struct ValidationCase {
    std::string what;
    std::function<void(CaseDesign&)> change;
    std::string message;  // empty: the design passes
};

// Each change to the good design, and the message it gets.
void expect_messages(const std::vector<ValidationCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new design for each row, so that no change carries over into the next and rows can be
        // added, removed or moved freely.
        CaseDesign d = good_design();
        c.change(d);
        const auto r = validate_design(d);
        // Success becomes an empty string, so a single comparison covers both outcomes: a design
        // that passes when a message was due, and a refusal when none was. The error text is read
        // only when the result holds an error.
        EXPECT_EQ(r ? std::string() : r.error(), c.message);
    }
}

// The validator reports one message, the first it meets, so the table also fixes the order of its
// checks. Most pairs of rows stand on either side of a bound, which shows whether the bound itself
// is allowed.
TEST(Validate, OneBadInputPerRow) {
    const std::string tube_msg = "The tube needs an outside diameter, a wall less than half of it, and a length.";
    const std::string loads_msg =
        "A motor load is out of range: MEOP under 1 GPa (145,000 psi), flame temperature 0–6000 K (up to 10,340 °F), γ between 1 and 2, "
        "condensed fraction 0–1, and no negative values.";
    const std::string cut_fibres =
        " closure: a snap-ring groove or a thread would cut the fibres of a wound tube. Use pins through the wall, or "
        "bond the closure (or a metal end ring) in.";
    const std::string winding_msg = "A winding has at most 64 helical and 64 hoop layers, each up to 5 mm (0.197 in) thick.";
    const std::string angles_msg = "Nozzle half-angles: converging 10–80°, diverging 1–45°.";
    const std::string body_msg =
        "A separate nozzle's body must be at least 1/8 in (3.2 mm) wider than its exit (or, with a shoulder, its throat), and "
        "have a length.";
    const std::string insert_msg =
        "The throat insert must be wider than the throat, inside the bore, and up to two bores long.";
    const std::string length_msg =
        "The forward closure: the liner overlap and the closure length must be positive and at most a few bores.";
    const std::string factors_msg =
        "The forward closure: the screw edge distance must be 1–10 diameters, the row pitch 1.5–20 diameters, and the "
        "engagement 0–5 diameters.";
    const std::string snap_edge_msg =
        "The aft closure: the snap-ring groove must sit between the end and a quarter of the tube's length.";
    const std::string groove_msg =
        "The aft closure: the snap-ring groove must be deeper than the bore, leave wall outside it, and have a width.";
    const std::string separate_msg =
        "The aft closure: the thread pitch must be less than the wall, the engagement positive and under four bores, "
        "and the major diameter between the bore and the OD.";
    const std::string bond_msg =
        "The aft closure: the bond needs a bondline under a tenth of the bore, and a length under four bores.";
    // Turns the nozzle into the integral kind and gives it an insert that passes: 0.03 m across
    // lies between the 0.015 m throat and the bore, and 0.02 m is far below two bores, 0.1397 m.
    // Rows that spoil one dimension call this first, because writing through an empty optional is
    // undefined.
    const auto integral_insert = [](CaseDesign& d) {
        d.nozzle.integral = true;
        d.nozzle.insert = ThroatInsert{"graphite", 0.03, 0.02, std::nullopt};
    };
    // The edge of 0.01 m is well inside the limit of a quarter of the tube's length, 0.15 m.
    // Groove and washer are left unset, so the rows below can add one at a time.
    const auto snap_aft = [](CaseDesign& d) { d.aft.retention = SnapRing{true, "", 0.01, std::nullopt, std::nullopt, {}}; };
    // Returns the function that does the change, with the flag captured by value because the
    // parameter is gone by the time the row runs. The pitch of 0.0015875 m is half the wall. With
    // the flag true the thread belongs to a separate retainer, which has its own message and its
    // own check of the major diameter.
    const auto thread_aft = [](bool separate) {
        return [separate](CaseDesign& d) { d.aft.retention = Thread{false, 0.0015875, 0.02, separate, {}, {}, false}; };
    };
    // The bondline of 0.0003 m is far under its limit, a tenth of the bore or 0.006985 m, and the
    // length of 0.05 m is under four bores.
    const auto bond_aft = [](CaseDesign& d) { d.aft.retention = Bonded{false, "ea9394", 0.05, 0.0003}; };
    // Worked out from the same two numbers as the good design, in the hope of hitting bounds
    // exactly. Rows that capture it by reference are run before this test returns, so the
    // reference stays valid.
    const double bore = 0.0762 - 2 * 0.003175;  // 0.06985 m throughout

    const std::vector<ValidationCase> cases = {
        {"good", [](CaseDesign&) {}, ""},
        // Design stage.
        {"wall = od/2", [](CaseDesign& d) { d.tube.wall = d.tube.od / 2; }, tube_msg},
        {"no length", [](CaseDesign& d) { d.tube.length = 0; }, tube_msg},
        {"NaN od", [](CaseDesign& d) { d.tube.od = NaN; }, tube_msg},
        {"bad in two places: the earlier wins",
         [](CaseDesign& d) {
             // A MEOP of zero has its own message further down the table. It is set before the
             // length here, yet the tube's message is expected, so the validator's order decides
             // and not the order of these two statements.
             d.loads.meop = 0;
             d.tube.length = -1;
         },
         tube_msg},
        {"liner exactly fills the bore",
         [&](CaseDesign& d) {
             // With the clearance at zero, the liner's 0.034925 m on each side adds up to the
             // whole bore of 0.06985 m. No gas passage is left, so equality must be refused, not
             // just a liner that is too thick.
             d.liner.clearance = 0;
             d.liner.thickness = (d.tube.od - 2 * d.tube.wall) / 2;
         },
         "The liner is thicker than the tube's bore."},
        {"tube material", [](CaseDesign& d) { d.tube.material = "unobtainium"; },
         "The tube: unobtainium is not in the materials catalog."},
        {"liner material", [](CaseDesign& d) { d.liner.material = "Paper"; },
         "The liner: Paper is not in the materials catalog."},
        {"forward material", [](CaseDesign& d) { d.forward.material = "6061-t6"; },
         "The forward closure: 6061-t6 is not in the materials catalog."},
        {"aft material", [](CaseDesign& d) { d.aft.material = " 6061-T6"; },
         "The aft closure:  6061-T6 is not in the materials catalog."},
        {"df_yield below 1", [](CaseDesign& d) { d.factors.df_yield = 0.99; }, "Design and proof factors must be at least 1."},
        {"proof factor NaN", [](CaseDesign& d) { d.factors.proof_factor = NaN; }, "Design and proof factors must be at least 1."},
        {"no MEOP", [](CaseDesign& d) { d.loads.meop = 0; }, "Enter the motor's MEOP and burn time."},
        {"no burn time", [](CaseDesign& d) { d.loads.burn_time = 0; }, "Enter the motor's MEOP and burn time."},
        {"composite not wound", [](CaseDesign& d) { d.tube.material = "cf-wet"; },
         "A composite tube must be wound: choose Filament-wound for the tube."},
        {"metal wound",
         [](CaseDesign& d) {
             // The winding has to come first: wind also sets the composite, and calling it second
             // would overwrite the metal and leave a valid design.
             wind(d);
             d.tube.material = "6061-T6";
         },
         "6061-T6 is not a composite: a wound tube needs a fibre/resin system."},
        {"wound at 90°",
         [](CaseDesign& d) {
             wind(d);
             // The range is open at the top: exactly 90° is refused, since such a layer is a hoop
             // and not a helix.
             d.tube.winding->angle_deg = 90;
         },
         "A wound tube needs at least one helical layer at an angle between 0° and 90°."},
        {"wound without helical layers",
         [](CaseDesign& d) {
             wind(d);
             // The two hoop layers set by wind are still there, which shows that hoop layers alone
             // do not make an acceptable winding.
             d.tube.winding->helical_layers = 0;
         },
         "A wound tube needs at least one helical layer at an angle between 0° and 90°."},
        {"wound, forward snap ring",
         [&](CaseDesign& d) {
             wind(d);
             // A default snap ring is enough, because the kind of retention is refused on a wound
             // tube and the expected message says nothing about its dimensions.
             d.forward.retention = SnapRing{};
         },
         "The forward" + cut_fibres},
        {"wound, aft snap ring",
         [&](CaseDesign& d) {
             wind(d);
             snap_aft(d);
         },
         "The aft" + cut_fibres},
        {"wound, aft thread",
         [&](CaseDesign& d) {
             wind(d);
             // The separate retainer is refused as well: its thread is cut in the tube all the
             // same.
             thread_aft(true)(d);
         },
         "The aft" + cut_fibres},
        {"wound, screws and a bond",
         [&](CaseDesign& d) {
             // Only the aft end becomes a bond, and the forward end keeps its screws. Both are
             // allowed on a wound tube, so this row guards against a rule that refuses too much.
             wind(d);
             bond_aft(d);
         },
         ""},
        {"forward adhesive", [](CaseDesign& d) { d.forward.retention = Bonded{true, "glue", 0, 0.0003}; },
         "glue is not in the materials catalog."},
        {"aft adhesive", [](CaseDesign& d) { d.aft.retention = Bonded{true, "epoxy", 0, 0.0003}; },
         "epoxy is not in the materials catalog."},
        {"nozzle as wide as the bore", [&](CaseDesign& d) { d.nozzle.outer_d = bore; },
         "The nozzle is wider than the tube's bore."},
        // Detail stage.
        {"negative clearance", [](CaseDesign& d) { d.liner.clearance = -0.0001; },
         "The liner thickness and its clearance cannot be negative."},
        {"burn 600 s", [](CaseDesign& d) { d.loads.burn_time = 600; }, ""},
        {"burn 600.001 s", [](CaseDesign& d) { d.loads.burn_time = 600.001; }, "The burn time must be under 600 s."},
        {"burn infinite", [](CaseDesign& d) { d.loads.burn_time = INFINITY; }, "The burn time must be under 600 s."},
        {"γ 1", [](CaseDesign& d) { d.loads.gamma = 1; }, loads_msg},
        {"γ 2", [](CaseDesign& d) { d.loads.gamma = 2; }, loads_msg},
        {"condensed 0 and 1 pass", [](CaseDesign& d) { d.loads.condensed_fraction = 1; }, ""},
        {"condensed above 1", [](CaseDesign& d) { d.loads.condensed_fraction = 1.01; }, loads_msg},
        {"flame 6000 K", [](CaseDesign& d) { d.loads.gas_t = 6000; }, loads_msg},
        {"MEOP 1 GPa", [](CaseDesign& d) { d.loads.meop = 1e9; }, loads_msg},
        {"negative exposure", [](CaseDesign& d) { d.loads.liner_exposure = -1; }, loads_msg},
        {"rate_to 0", [](CaseDesign& d) { d.loads.rate_to = 0.0; }, "The rating asked for must be above zero and under 1 GPa (145,000 psi)."},
        {"rate_to NaN", [](CaseDesign& d) { d.loads.rate_to = NaN; }, "The rating asked for must be above zero and under 1 GPa (145,000 psi)."},
        {"corner radii at their ends",
         [](CaseDesign& d) {
             // The two ends of the allowed range, 0.001 in and 0.1 in, written in metres. Both
             // pass, so the range includes its ends; the next row tries 0.003 m, just past the
             // upper one.
             d.corners.groove = 2.54e-5;
             d.corners.inside = 0.00254;
         },
         ""},
        {"inside corner too large", [](CaseDesign& d) { d.corners.inside = 0.003; },
         "Corner radii must be between 0.001 and 0.1 in (0.025–2.5 mm)."},
        {"df_ultimate above 10", [](CaseDesign& d) { d.factors.df_ultimate = 10.5; },
         "Design factors above 10 (or a proof factor above 5) are not sensible for a motor case."},
        {"proof factor 5", [](CaseDesign& d) { d.factors.proof_factor = 5; }, ""},
        {"64 helical layers",
         [](CaseDesign& d) {
             wind(d);
             // The count of 64 is allowed and 65 in the next row is not. The layer thickness is
             // left as wind set it, so only the count is on trial.
             d.tube.winding->helical_layers = 64;
         },
         ""},
        {"65 helical layers",
         [](CaseDesign& d) {
             wind(d);
             d.tube.winding->helical_layers = 65;
         },
         winding_msg},
        {"hoop layer 5.1 mm",
         [](CaseDesign& d) {
             wind(d);
             // Slightly over the 5 mm limit, and put on the hoop layer while the helical one stays
             // good, so the limit is shown to cover hoop layers too.
             d.tube.winding->hoop_layer_t = 0.0051;
         },
         winding_msg},
        {"exit narrower than throat", [](CaseDesign& d) { d.nozzle.exit_d = 0.014; },
         "The nozzle needs a throat, and an exit at least as wide, both inside the tube's bore."},
        {"converging 80°", [](CaseDesign& d) { d.nozzle.conv_half_angle = 80; }, ""},
        {"converging 80.5°", [](CaseDesign& d) { d.nozzle.conv_half_angle = 80.5; }, angles_msg},
        {"diverging 0.5°", [](CaseDesign& d) { d.nozzle.div_half_angle = 0.5; }, angles_msg},
        {"negative throat land", [](CaseDesign& d) { d.nozzle.throat_land = -0.001; },
         "The throat land must be between zero and two bores long."},
        {"edge factor 0.4", [](CaseDesign& d) { d.nozzle.graphite.oring_min_edge_factor = 0.4; },
         "The O-ring edge factor must be between 0.5 and 4 (it is 0.4): the least distance from a graphite O-ring "
         "groove to the graphite's edge, in groove widths. 1.0 is one full groove width."},
        {"edge factor 4.25", [](CaseDesign& d) { d.nozzle.graphite.oring_min_edge_factor = 4.25; },
         "The O-ring edge factor must be between 0.5 and 4 (it is 4.25): the least distance from a graphite O-ring "
         "groove to the graphite's edge, in groove widths. 1.0 is one full groove width."},
        {"graphite fillet 0.02 m", [](CaseDesign& d) { d.nozzle.graphite.graphite_internal_fillet_radius = 0.02; },
         "The graphite fillet radius must be between 0.005 and 0.5 in (0.13–12.7 mm), or blank for Vessora's default."},
        {"fillet clearance 0", [](CaseDesign& d) { d.nozzle.graphite.carrier_fillet_clearance = 0.0; },
         "The clearance at the graphite fillet must be between 0.001 and 0.1 in (0.025–2.5 mm), or blank for 0.010 in (0.25 mm). "
         "It must be more than zero: the aluminium must not touch the fillet."},
        {"relief radius NaN", [](CaseDesign& d) { d.nozzle.graphite.carrier_relief_radius = NaN; },
         "The carrier's relief radius must be between 0.005 and 0.5 in (0.13–12.7 mm), or blank for the smallest that "
         "keeps the clearance."},
        {"integral with insert", integral_insert, ""},
        {"integral without insert, body narrower than the exit",
         [](CaseDesign& d) {
             // A body of 0.01 m is narrower than the exit and even than the throat, yet the design
             // passes: the rule about the body's width is for a separate nozzle only. An integral
             // nozzle without an insert is fine too.
             d.nozzle.integral = true;
             d.nozzle.outer_d = 0.01;
         },
         ""},
        {"insert no wider than the throat",
         [&](CaseDesign& d) {
             integral_insert(d);
             // Equal to the throat's 0.015 m, which would leave an insert with no thickness. The
             // bound is therefore strict.
             d.nozzle.insert->outer_d = d.nozzle.throat_d;
         },
         insert_msg},
        {"insert longer than two bores",
         [&](CaseDesign& d) {
             integral_insert(d);
             // An insert of exactly two bores is within the wording of the message, so the row
             // goes one micrometre past 0.1397 m, far more than any rounding of the product.
             d.nozzle.insert->length = 2 * bore + 1e-6;
         },
         insert_msg},
        {"insert start at two bores",
         [&](CaseDesign& d) {
             integral_insert(d);
             // The insert's own size is still good, so what is refused is its position: a start at
             // 0.1397 m is far beyond a nozzle only 0.05 m long.
             d.nozzle.insert->start = 2 * bore;
         },
         "The throat insert's aft end must be inside the nozzle."},
        {"body 3 mm over the exit", [](CaseDesign& d) { d.nozzle.outer_d = d.nozzle.exit_d + 0.003; }, body_msg},
        {"body over the throat with a shoulder",
         [](CaseDesign& d) {
             // The body is narrower than the 0.035 m exit but 5 mm wider than the 0.015 m throat.
             // With a shoulder the 3.2 mm margin is measured from the throat, so it passes.
             d.nozzle.outer_d = 0.02;
             d.nozzle.shoulder = 0.01;
         },
         ""},
        {"shoulder 0 is measured from the exit",
         [](CaseDesign& d) {
             d.nozzle.outer_d = 0.02;
             // A shoulder of zero counts as no shoulder. The same 0.02 m body is then measured
             // against the exit, where at least 0.0382 m is needed, and is refused.
             d.nozzle.shoulder = 0.0;
         },
         body_msg},
        {"shoulder 0 passes with a wide body", [](CaseDesign& d) { d.nozzle.shoulder = 0.0; }, ""},
        {"shoulder at the forward face", [](CaseDesign& d) { d.nozzle.shoulder = d.nozzle.length; },
         "The nozzle's shoulder must lie between its exit face and its forward face."},
        // Closures.
        {"negative plate", [](CaseDesign& d) { d.forward.plate = -0.001; },
         "The forward closure: the bulkhead thickness cannot be negative, and must be under two bores."},
        {"fit clearance a tenth of the bore", [&](CaseDesign& d) { d.forward.fit_clearance = 0.1 * bore; },
         "The forward closure: the fit clearance must be zero or more, and under a tenth of the bore."},
        {"negative overlap", [](CaseDesign& d) { d.forward.overlap = -0.001; }, length_msg},
        {"zero length", [](CaseDesign& d) { d.forward.length = 0.0; }, length_msg},
        {"well port as wide as the well", [](CaseDesign& d) { d.forward.well = Well{0.01, 0.02, 0.01}; },
         "The forward closure: the smoke/delay well needs a diameter under 0.8 of the bore and a depth, and a port "
         "narrower than the well."},
        {"insulation material, no prefix", [](CaseDesign& d) { d.forward.insulation = Insulation{"felt", 0.002}; },
         "felt is not in the materials catalog."},
        {"insulation thickness 0", [](CaseDesign& d) { d.forward.insulation = Insulation{"paper-phenolic", 0.0}; },
         "The forward closure: the insulation must have a thickness under the bore."},
        {"insulation as thick as the bore", [&](CaseDesign& d) { d.forward.insulation = Insulation{"paper-phenolic", bore}; },
         "The forward closure: the insulation must have a thickness under the bore."},
        {"seal count 5", [](CaseDesign& d) { d.aft.seal.count = 5; }, "The aft closure: at most four O-rings."},
        {"forward before aft",
         [](CaseDesign& d) {
             // The aft end is spoiled first, on purpose of order: the message still names the
             // forward closure, so the forward end is checked before the aft one.
             d.aft.seal.count = 5;
             d.forward.seal.count = 5;
         },
         "The forward closure: at most four O-rings."},
        // n_max for 0.0762 × 0.003175 m: π × 0.0762 / (2 × 0.003175) = 37.70, so 37 in a row; the layout
        // makes one row or two of as many each.
        {"37 screws in one row", [](CaseDesign& d) { fwd_screws(d) = one_row(fwd_screws(d), 37); }, ""},
        {"38 screws in one row", [](CaseDesign& d) { fwd_screws(d) = one_row(fwd_screws(d), 38); }, screws_msg(37)},
        {"74 screws in two rows of 37", [](CaseDesign& d) { fwd_screws(d).count = 74; }, ""},
        {"76 screws in two rows of 38", [](CaseDesign& d) { fwd_screws(d).count = 76; }, screws_msg(37)},
        {"13 screws in two rows", [](CaseDesign& d) { fwd_screws(d).count = 13; }, screws_msg(37)},
        {"one screw in two rows", [](CaseDesign& d) { fwd_screws(d).count = 1; }, screws_msg(37)},
        {"no screws", [](CaseDesign& d) { fwd_screws(d) = one_row(fwd_screws(d), 0); }, screws_msg(37)},
        // 0.1 × 0.001 m: the wall counts as 0.001524 m; π × 0.1 / 0.003048 = 103.07, capped at 96.
        {"96 screws round a thin 0.1 m tube",
         [](CaseDesign& d) {
             // On this tube the spacing rule gives 103 in a row, so the limit at work is the cap.
             // This row takes the full 96 and the next one goes one over.
             d.tube.od = 0.1;
             d.tube.wall = 0.001;
             fwd_screws(d) = one_row(fwd_screws(d), 96);
         },
         ""},
        {"97 screws round a thin 0.1 m tube",
         [](CaseDesign& d) {
             d.tube.od = 0.1;
             d.tube.wall = 0.001;
             fwd_screws(d) = one_row(fwd_screws(d), 97);
         },
         screws_msg(96)},
        {"18 screws in three rows", [](CaseDesign& d) {
             // Six screws in each of three rows would divide evenly and fit round the tube, so the
             // number of rows is the only thing left to refuse.
             fwd_screws(d).count = 18;
             fwd_screws(d).rows = 3;
         },
         screws_msg(37)},
        {"18 screws in six rows", [](CaseDesign& d) {
             fwd_screws(d).count = 18;
             fwd_screws(d).rows = 6;
         },
         screws_msg(37)},
        {"no rows", [](CaseDesign& d) { fwd_screws(d).rows = 0; }, screws_msg(37)},
        {"automatic: count and rows not tested",
         [](CaseDesign& d) {
             // A count and a number of rows of zero would each be refused if typed. With the
             // automatic choice they are ignored, while the row pitch is set to 1.5, the lowest
             // value its own rule allows, so that no other check interferes.
             fwd_screws(d).auto_ = true;
             fwd_screws(d).count = 0;
             fwd_screws(d).rows = 0;
             fwd_screws(d).row_pitch_factor = 1.5;
         },
         ""},
        {"automatic: the factors still are",
         [](CaseDesign& d) {
             fwd_screws(d).auto_ = true;
             fwd_screws(d).edge_factor = 0.5;
         },
         factors_msg},
        {"one row: row pitch not tested",
         [](CaseDesign& d) {
             // A single row has no distance to a second one, so a pitch factor of zero means
             // nothing here. The twelve screws stay and fit easily in one row.
             fwd_screws(d).rows = 1;
             fwd_screws(d).row_pitch_factor = 0;
         },
         ""},
        {"two rows: row pitch 1.4", [](CaseDesign& d) { fwd_screws(d).row_pitch_factor = 1.4; }, factors_msg},
        {"engagement 0", [](CaseDesign& d) { fwd_screws(d).engagement_factor = 0; }, factors_msg},
        {"snap ring", snap_aft, ""},
        {"snap ring at a quarter of the length",
         [&](CaseDesign& d) {
             snap_aft(d);
             // Exactly a quarter of 0.6 m, and refused, so the groove must lie strictly inside
             // that limit. The snap ring has to be in place first, or std::get would throw.
             std::get<SnapRing>(d.aft.retention).edge = 0.15;
         },
         snap_edge_msg},
        {"snap groove no deeper than the bore",
         [&](CaseDesign& d) {
             snap_aft(d);
             // The first number is the groove's diameter and the second its width. A diameter
             // equal to the bore is a groove with no depth.
             std::get<SnapRing>(d.aft.retention).groove = std::array<double, 2>{bore, 0.001};
         },
         groove_msg},
        {"snap groove too wide",
         [&](CaseDesign& d) {
             snap_aft(d);
             // The diameter is now good, between the bore and the outside diameter, which leaves
             // the width of four walls, 0.0127 m, as the cause. Too wide a groove gets the same
             // message as one of the wrong depth.
             std::get<SnapRing>(d.aft.retention).groove = std::array<double, 2>{0.072, 4 * 0.003175};
         },
         groove_msg},
        {"snap groove and washer",
         [&](CaseDesign& d) {
             snap_aft(d);
             std::get<SnapRing>(d.aft.retention).groove = std::array<double, 2>{0.072, 0.0012};
             std::get<SnapRing>(d.aft.retention).washer = 0.003;
         },
         ""},
        {"washer as thick as the bore",
         [&](CaseDesign& d) {
             snap_aft(d);
             std::get<SnapRing>(d.aft.retention).washer = bore;
         },
         "The aft closure: the washer must have a thickness under the bore."},
        {"retainer thread", thread_aft(true), ""},
        {"retainer flange 0.005 m",
         [&](CaseDesign& d) {
             thread_aft(true)(d);
             // Below the 6.35 mm minimum. Flange, pitch and engagement are separate checks, and
             // the message is the one for the flange alone.
             std::get<Thread>(d.aft.retention).flange = 0.005;
         },
         "The aft closure: the threaded retainer's flange must be 1/4 to 1 1/2 in (6.35 to 38.1 mm) wide."},
        {"retainer major at the OD",
         [&](CaseDesign& d) {
             thread_aft(true)(d);
             // A major diameter equal to the tube's outside diameter leaves no wall round the
             // thread, so the bound is strict here as well.
             std::get<Thread>(d.aft.retention).major = 0.0762;
         },
         separate_msg},
        {"automatic retainer: pitch not tested",
         [&](CaseDesign& d) {
             thread_aft(true)(d);
             // A pitch of zero would be refused if typed by hand; the automatic choice makes the
             // typed value irrelevant.
             std::get<Thread>(d.aft.retention).auto_ = true;
             std::get<Thread>(d.aft.retention).pitch = 0;
         },
         ""},
        {"one-piece thread: major not tested",
         [&](CaseDesign& d) {
             thread_aft(false)(d);
             // One metre is far outside the tube, but the major diameter is looked at only for a
             // separate retainer. Passing shows the value is ignored when the thread is cut in one
             // piece.
             std::get<Thread>(d.aft.retention).major = 1.0;
         },
         ""},
        {"one-piece thread as coarse as the wall",
         [&](CaseDesign& d) {
             thread_aft(false)(d);
             // Equal to the wall, so refused. A one-piece thread gets a shorter message than a
             // retainer, without the part about the major diameter.
             std::get<Thread>(d.aft.retention).pitch = 0.003175;
         },
         "The aft closure: the thread pitch must be less than the wall, and the engagement positive and under four "
         "bores."},
        {"bond", bond_aft, ""},
        {"bondline a tenth of the bore",
         [&](CaseDesign& d) {
             bond_aft(d);
             // Equal to the limit of 0.006985 m, which is not allowed: the bondline must be
             // thinner than a tenth of the bore.
             std::get<Bonded>(d.aft.retention).bondline = 0.1 * bore;
         },
         bond_msg},
        {"typed bond length zero",
         [&](CaseDesign& d) {
             bond_aft(d);
             std::get<Bonded>(d.aft.retention).length = 0;
         },
         bond_msg},
    };
    expect_messages(cases);
}

// The least sizes the shop makes and the ends of the typed loads, each at
// its bound and just past it: what would otherwise make a sliver solid or
// a number that is not finite.
TEST(Validate, LeastSizesAndTypedThrust) {
    const std::string well_msg =
        "The forward closure: the smoke/delay well must be at least 0.5 mm (0.020 in) across and deep, and its "
        "ejection port, when it has one, at least 0.5 mm (0.020 in) across.";
    const std::string ring_msg =
        "The forward closure: the thrust ring's thickness and lip must each be 0 (sized by Vessora) or from 0.5 mm "
        "(0.020 in) up to the tube's outside diameter.";
    const std::string thrust_msg =
        "The peak thrust must be zero or more and at most 100 MN (22,480,894 lbf), and the pressure it was "
        "taken at zero or more and under 1 GPa (145,000 psi).";
    const std::string throat_msg = "The nozzle's throat must be at least 0.5 mm (0.020 in) across.";
    const std::string wall_msg = "The tube's wall must be at least 0.5 mm (0.020 in) thick.";
    const std::string liner_msg = "The liner must be at least 0.5 mm (0.020 in) thick, or 0 for none.";
    const std::string meop_msg = "The motor's MEOP must be at least 1 psi (6.9 kPa).";
    const std::string pitch_msg = "The aft closure: the thread pitch must be at least 0.1 mm (0.004 in).";
    // Builds a row's function from two sizes. They are captured by value, since the parameters no
    // longer exist when expect_messages calls the function.
    const auto ring = [](double thickness, double lip) {
        return [=](CaseDesign& d) { d.forward.thrust_ring = ThrustRing{false, thickness, lip}; };
    };
    // The thread is of the one-piece kind with an engagement that passes, so the pitch alone
    // decides the outcome.
    const auto thread_pitch = [](double pitch) {
        return [=](CaseDesign& d) {
            d.aft.retention = Thread{false, pitch, 0.02, false, std::nullopt, std::nullopt, false};
        };
    };
    // Values such as 1e-300 and 1e-320 are greater than zero, so a check for "above zero" accepts
    // them; only a real lower bound stops them. Zero is a separate case where it has a meaning: no
    // liner, a blind well, or a ring left to be sized. So 0 passes while a tiny positive value in
    // the same field fails.
    const std::vector<ValidationCase> cases = {
        {"a well at the least", [](CaseDesign& d) { d.forward.well = Well{0.0005, 0.0005, std::nullopt}; }, ""},
        {"a well 0.4 mm deep", [](CaseDesign& d) { d.forward.well = Well{0.01, 0.0004, std::nullopt}; }, well_msg},
        {"a well 20 pm deep", [](CaseDesign& d) { d.forward.well = Well{0.01, 2e-11, std::nullopt}; }, well_msg},
        {"a well 0.4 mm across", [](CaseDesign& d) { d.forward.well = Well{0.0004, 0.01, std::nullopt}; }, well_msg},
        {"a port of 0: blind", [](CaseDesign& d) { d.forward.well = Well{0.01, 0.01, 0.0}; }, ""},
        {"a port of 0.5 mm", [](CaseDesign& d) { d.forward.well = Well{0.01, 0.01, 0.0005}; }, ""},
        {"a port of 3 pm", [](CaseDesign& d) { d.forward.well = Well{0.01, 0.01, 3e-12}; }, well_msg},
        {"a thrust ring left to Vessora", ring(0, 0), ""},
        {"a thrust ring at its least", ring(0.0005, 0.0005), ""},
        {"a thrust ring lip of the tube's OD", ring(0.005, 0.0762), ""},
        {"a thrust ring 0.4 mm thick", ring(0.0004, 0.004), ring_msg},
        {"a thrust ring lip of 1e-320 m", ring(0.005, 1e-320), ring_msg},
        {"a thrust ring lip past the tube's OD", ring(0.005, 0.0763), ring_msg},
        {"a negative thrust ring", ring(-0.005, 0.004), ring_msg},
        {"a throat of 0.5 mm", [](CaseDesign& d) { d.nozzle.throat_d = 0.0005; }, ""},
        {"a throat of 1e-300 m", [](CaseDesign& d) { d.nozzle.throat_d = 1e-300; }, throat_msg},
        {"a wall of 0.5 mm", [](CaseDesign& d) { d.tube.wall = 0.0005; }, ""},
        {"a wall of 1e-9 m", [](CaseDesign& d) { d.tube.wall = 1e-9; }, wall_msg},
        {"no liner", [](CaseDesign& d) { d.liner.thickness = 0; }, ""},
        {"a liner of 1e-300 m", [](CaseDesign& d) { d.liner.thickness = 1e-300; }, liner_msg},
        {"a MEOP of 1 psi", [](CaseDesign& d) { d.loads.meop = psi; }, ""},
        {"a MEOP of 1e-300 Pa", [](CaseDesign& d) { d.loads.meop = 1e-300; }, meop_msg},
        {"100 MN of thrust", [](CaseDesign& d) { d.loads.peak_thrust = 1e8; }, ""},
        {"1e300 N of thrust at 1e-300 Pa",
         [](CaseDesign& d) {
             // Each value is positive and finite, but dividing the thrust by the pressure would
             // give 1e600, beyond the largest double of about 1.8e308, and so infinity. The limits
             // keep such a pair out before anything is worked out from it.
             d.loads.peak_thrust = 1e300;
             d.loads.thrust_pressure = 1e-300;
         },
         thrust_msg},
        {"a negative thrust", [](CaseDesign& d) { d.loads.peak_thrust = -1; }, thrust_msg},
        {"thrust at 1 GPa", [](CaseDesign& d) { d.loads.thrust_pressure = 1e9; }, thrust_msg},
        {"a thread of 0.1 mm pitch", thread_pitch(0.0001), ""},
        {"a thread of 1e-320 m pitch", thread_pitch(1e-320), pitch_msg},
    };
    expect_messages(cases);
}

// A lamina is returned only when the tube has a winding and its material has one in the library.
// Each other combination gives a null pointer, including a material the library does not know, so
// callers have to test for null.
TEST(Validate, WoundTubeLamina) {
    CaseDesign d = good_design();
    EXPECT_EQ(wound_tube_lamina(d), nullptr);  // no winding
    wind(d);
    ASSERT_NE(wound_tube_lamina(d), nullptr);
    // Compares addresses, not contents: the result points at the library's own entry and is not a
    // copy of it.
    EXPECT_EQ(wound_tube_lamina(d), &*material_by_key("cf-wet")->lamina);
    // The winding is still set, so from here on the material alone decides.
    d.tube.material = "6061-T6";  // no lamina
    EXPECT_EQ(wound_tube_lamina(d), nullptr);
    d.tube.material = "carbon";  // not in the library
    EXPECT_EQ(wound_tube_lamina(d), nullptr);
}

// ---------------------------------------------------------------- effective loads

Run run_of(std::string label, std::vector<double> t, std::vector<double> pressure,
           std::optional<double> thrust = std::nullopt) {
    // Pressures and times are passed as separate lists and may differ in length, which one of the
    // tests below uses. The end of burn is the same for all runs, and without a thrust argument
    // the run has none.
    Run r;
    r.label = std::move(label);
    r.t = std::move(t);
    r.pressure = std::move(pressure);
    r.burn_end = 1;
    r.peak_thrust = thrust;
    return r;
}

CaseLoads loads_of(std::vector<Run> runs, std::optional<std::string> basis = std::nullopt,
                   std::optional<double> ambient = std::nullopt) {
    // Leaving out the basis and the ambient is a case of its own: the pressures are then read as
    // absolute and 101325 Pa is taken off. The motor's name shows up again in the source texts
    // that choose_meop writes.
    CaseLoads l;
    l.format = "kestrelforge.case-loads";
    l.version = 1;
    l.motor.name = "M-1";
    l.pressure_basis = std::move(basis);
    l.ambient_pa = ambient;
    l.runs = std::move(runs);
    return l;
}

TEST(EffectiveLoads, ThrustFromTheLinkedLoads) {
    // The greatest thrust and the greatest gauge pressure come from different
    // runs; a NaN and a negative thrust are passed over.
    const CaseLoads loads = loads_of({run_of("standard", {0, 1}, {101325, 4101325}, 1500),
                                      run_of("erosive", {0, 1}, {101325, 5101325}, NaN),
                                      run_of("long", {0, 1}, {101325, 3101325}, 2000), run_of("x", {}, {}, -1)});
    const CaseDesign d = good_design();
    // The thrust of 2000 comes from the run "long", although its own peak is only 3e6 Pa gauge.
    // The pressure comes from "erosive": 5101325 less the ambient 101325 gives 5e6, even though
    // that run's thrust is NaN.
    const CaseDesign out = effective_loads(d, &loads);
    EXPECT_EQ(out.loads.peak_thrust, 2000.0);
    EXPECT_EQ(out.loads.thrust_pressure, 5e6);
    EXPECT_EQ(out.loads.thrust_basis, "Granulon case loads");
    CaseDesign rest = out;
    // With the original loads put back, comparing the two designs as a whole proves that nothing
    // outside the loads was touched, without naming each field.
    rest.loads = d.loads;
    EXPECT_EQ(rest, d);  // nothing else changes
    EXPECT_EQ(effective_loads(d, nullptr), d);

    // Tells when a thrust already in the design is kept and when the linked loads replace it.
    struct GuardCase {
        std::optional<double> thrust;
        std::string basis;
        bool kept;
    };
    // A thrust is kept only if it is finite and above zero and its basis is exactly "typed in" or
    // empty. Capitals and a trailing blank both break the match. Anything else is replaced by the
    // values from the loads.
    const std::vector<GuardCase> guard = {
        {1800.0, "typed in", true},
        {1800.0, "", true},
        {1800.0, "Typed in", false},
        {1800.0, "typed in ", false},
        {1800.0, "Granulon case loads", false},  // stale, from an earlier analysis
        {0.0, "typed in", false},
        {-5.0, "typed in", false},
        {NaN, "typed in", false},
        {std::nullopt, "typed in", false},
    };
    for (const auto& g : guard) {
        SCOPED_TRACE(g.basis + " " + (g.thrust ? plain(*g.thrust) : "none"));
        CaseDesign typed = good_design();
        typed.loads.peak_thrust = g.thrust;
        // Chosen to differ from the 5e6 of the loads, so the checks below can tell whether the
        // pressure was kept or replaced along with the thrust.
        typed.loads.thrust_pressure = 1e6;
        typed.loads.thrust_basis = g.basis;
        const CaseDesign e = effective_loads(typed, &loads);
        if (g.kept) {
            // Compares whole designs, which works because no kept row contains a NaN; a NaN never
            // equals itself.
            EXPECT_EQ(e, typed);
        } else {
            EXPECT_EQ(e.loads.peak_thrust, 2000.0);
            EXPECT_EQ(e.loads.thrust_pressure, 5e6);
            EXPECT_EQ(e.loads.thrust_basis, "Granulon case loads");
        }
    }
}

TEST(EffectiveLoads, NothingToTakeLeavesTheDesign) {
    CaseDesign d = good_design();
    // An earlier thrust with a basis that effective_loads would normally replace. It must survive
    // here, because a replacement needs both a usable thrust and a pressure above ambient.
    d.loads.peak_thrust = 900.0;
    d.loads.thrust_basis = "Granulon case loads";
    // The first and last have a good pressure but no usable thrust; the two in the middle have a
    // thrust of 1500 but no gauge pressure above zero. Half a result must not be written into the
    // design.
    const std::vector<CaseLoads> cases = {
        loads_of({run_of("standard", {0, 1}, {101325, 4101325})}),            // no thrust
        loads_of({run_of("standard", {0, 1}, {90000, 101325}, 1500)}),        // never above ambient
        loads_of({run_of("standard", {0, 1}, {0, 0}, 1500)}, "gauge"),        // gauge, all zero
        loads_of({run_of("standard", {0, 1}, {101325, 4101325}, INFINITY)}),  // no finite thrust
    };
    for (const auto& l : cases) EXPECT_EQ(effective_loads(d, &l), d);
}

// ---------------------------------------------------------------- MEOP

TEST(ChooseMeop, TypedOnly) {
    CaseDesign d = good_design();
    d.loads.meop = 1000 * psi;
    const MeopChoice c = choose_meop(d, nullptr);
    // Stops the test if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(c.meops.size(), 1u);
    EXPECT_EQ(c.meops[0], (MeopSource{"Motor MEOP", 1000 * psi, "typed in", std::nullopt, false, true}));
    EXPECT_EQ(c.meop, 1000 * psi);
    EXPECT_EQ(c.meop_source, "Motor MEOP, 1000 psi");
    // Fixes the order of the fields and that a missing time is written as null, not left out.
    EXPECT_EQ(json::to_compact(c.meops[0]),
              R"({"label":"Motor MEOP","pressure":6894757.293168,"source":"typed in","t_peak":null,"at_first_sample":false,"used":true})");
    EXPECT_TRUE(check_meop_above_zero(c, nullptr));

    // A request target above it wins; an empty basis reads "rating asked for".
    d.loads.rate_to = 1500 * psi;
    // Both candidates stay in the list, and only the flag "used" moves to the higher one. The
    // typed MEOP remains visible as the value that lost.
    const MeopChoice r = choose_meop(d, nullptr);
    ASSERT_EQ(r.meops.size(), 2u);
    EXPECT_FALSE(r.meops[0].used);
    EXPECT_EQ(r.meops[1], (MeopSource{"Request target", 1500 * psi, "rating asked for", std::nullopt, false, true}));
    EXPECT_EQ(r.meop_source, "Request target, 1500 psi");
}

TEST(ChooseMeop, AmbientAndBasis) {
    struct Case {
        std::optional<std::string> basis;
        std::optional<double> ambient;
        double subtracted;
    };
    // Only the exact word "gauge" leaves the pressures alone, and an ambient given with it is
    // ignored. "Gauge" with a capital, like a missing basis, is read as absolute. A missing,
    // negative or NaN ambient falls back to 101325 Pa, but zero is accepted as given.
    const std::vector<Case> cases = {
        {"gauge", std::nullopt, 0},
        {"gauge", 50000.0, 0},
        {std::nullopt, std::nullopt, 101325},
        {std::nullopt, -5.0, 101325},
        {std::nullopt, NaN, 101325},
        {"absolute", 0.0, 0},
        {"absolute", 90000.0, 90000},
        {"Gauge", 90000.0, 90000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.basis.value_or("none") + " " + (c.ambient ? plain(*c.ambient) : "none"));
        const CaseLoads loads =
            loads_of({run_of("standard", {0, 0.1, 0.2, 0.3}, {0, 3e6, 5e6, 4e6})}, c.basis, c.ambient);
        const MeopChoice m = choose_meop(good_design(), &loads);
        ASSERT_EQ(m.meops.size(), 1u);
        // Exact comparison is fine: these are whole numbers of pascals far below 2^53, so the
        // subtraction has no rounding.
        EXPECT_EQ(m.meop, 5e6 - c.subtracted);
        EXPECT_EQ(m.meops[0].label, "Standard run peak");
        // The text says gauge whatever the basis was, because the ambient has been taken off by
        // then.
        EXPECT_EQ(m.meops[0].source, "Granulon case loads for M-1, standard run, gauge");
        EXPECT_EQ(m.meops[0].t_peak, 0.2);
        EXPECT_TRUE(m.meops[0].used);
    }
}

TEST(ChooseMeop, RunsLabelsTimesAndTies) {
    // The qualified name is needed: a test body is a member of a class derived from testing::Test,
    // which has a member function called Run that hides the type.
    vessora::Run erosive = run_of("erosive", {0, 1, 2, 3}, {1e6, 5e6, 5e6, 2e6});  // two equal highest samples
    vessora::Run erosive_m = erosive;
    // Same samples as the run before it, so the two peaks tie; the method is what tells their
    // labels apart.
    erosive_m.method = "Lenoir-Robillard";
    const CaseLoads loads = loads_of(
        {run_of("standard", {0.5, 1}, {4e6, 1e6}), erosive, erosive_m, run_of("hot", {0}, {2e6}), run_of("empty", {}, {}),
         run_of("short t", {0}, {1e6, 3e6})},
        "gauge");
    CaseDesign d = good_design();
    // Higher than any run's peak, so it would win if it were still considered.
    d.loads.meop = 9e6;  // plays no part with case loads
    const MeopChoice m = choose_meop(d, &loads);
    ASSERT_EQ(m.meops.size(), 6u);
    // "standard" and "erosive" get a capital while other labels are kept as written. The equal
    // samples at 1 and 2 give the later time, 2.0. In "short t" the peak is the second pressure
    // but there is only one time, so its time is empty. A run without samples reports a peak of 0.
    const std::vector<MeopSource> want = {
        {"Standard run peak", 4e6, "Granulon case loads for M-1, standard run, gauge", 0.5, true, false},
        {"Erosive run peak", 5e6, "Granulon case loads for M-1, erosive run, gauge", 2.0, false, false},
        {"Erosive run peak (Lenoir-Robillard)", 5e6, "Granulon case loads for M-1, erosive run, gauge", 2.0, false, true},
        {"hot run peak", 2e6, "Granulon case loads for M-1, hot run, gauge", 0.0, false, false},  // one sample: no remark
        {"empty run peak", 0, "Granulon case loads for M-1, empty run, gauge", std::nullopt, false, false},
        {"short t run peak", 3e6, "Granulon case loads for M-1, short t run, gauge", std::nullopt, false, false},
    };
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m.meops[i], want[i]) << i;
    EXPECT_EQ(m.meop, 5e6);  // the later of two equal run peaks
    // 5e6 Pa divided by 6894.757 is 725.2, printed as 725.
    EXPECT_EQ(m.meop_source, "Erosive run peak (Lenoir-Robillard), 725 psi at t = 2.000 s");

    // The first-sample remark follows the time.
    const CaseLoads first = loads_of({run_of("standard", {0.25, 1}, {4e6, 1e6})}, "gauge");
    // The peak is the first of several samples, so the true maximum may lie earlier; the remark
    // tells the reader so.
    EXPECT_EQ(choose_meop(d, &first).meop_source, "Standard run peak, 580 psi at t = 0.250 s (the run's first sample)");

    // A request target equal to the highest run peak wins the tie.
    d.loads.rate_to = 5e6;
    d.loads.rate_to_basis = "case request vkq_1";
    const MeopChoice t = choose_meop(d, &loads);
    ASSERT_EQ(t.meops.size(), 7u);
    EXPECT_FALSE(t.meops[2].used);
    EXPECT_EQ(t.meops[6], (MeopSource{"Request target", 5e6, "case request vkq_1", std::nullopt, false, true}));
    EXPECT_EQ(t.meop_source, "Request target, 725 psi");
}

TEST(ChooseMeop, RefusesAMeopNotAboveZero) {
    const CaseDesign d = good_design();
    struct Case {
        CaseLoads loads;
        double meop;
        std::string sentence;  // empty: accepted
    };
    const std::string check = " Check the pressure basis and the ambient pressure of the loads in Granulon.";
    // The bound is strict but has no minimum of its own: 1 Pa is accepted. Small values show the
    // rounding: -11325 Pa is -1.6 psi and prints as -2, while -2000 Pa is -0.3 psi and prints as 0
    // without a minus sign, next to -0.002 MPa.
    const std::vector<Case> cases = {
        {loads_of({run_of("standard", {0, 1}, {0, 0})}, "gauge"), 0,
         "The MEOP must be above zero, but the case loads give 0 psi (0.000 MPa): read as gauge pressures, no run rises "
         "above zero." +
             check},
        {loads_of({run_of("standard", {0, 1}, {1, 0})}, "gauge"), 1, ""},
        // Gauge pressures written as absolute: every sample below the ambient.
        {loads_of({run_of("standard", {0, 1}, {0, 90000})}), 90000 - 101325.0,
         "The MEOP must be above zero, but the case loads give -2 psi (-0.011 MPa): read as absolute pressures, no run "
         "rises above the ambient pressure." +
             check},
        // No samples: a peak of 0 before the ambient is taken off.
        {loads_of({run_of("standard", {}, {})}, std::nullopt, 2000.0), -2000,
         "The MEOP must be above zero, but the case loads give 0 psi (-0.002 MPa): read as absolute pressures, no run "
         "rises above the ambient pressure." +
             check},
        {loads_of({run_of("standard", {0, 1}, {0, 101325})}), 0,
         "The MEOP must be above zero, but the case loads give 0 psi (0.000 MPa): read as absolute pressures, no run "
         "rises above the ambient pressure." +
             check},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        const MeopChoice m = choose_meop(d, &c.loads);
        EXPECT_EQ(m.meop, c.meop);
        // Needs the loads as well as the choice, because the sentence depends on whether the
        // pressures were read as gauge or absolute.
        const auto r = check_meop_above_zero(m, &c.loads);
        EXPECT_EQ(r ? std::string() : r.error(), c.sentence);
    }
}

}  // namespace
}  // namespace vessora
