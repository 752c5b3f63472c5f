/*
 * Checks how a motor's case request becomes a set of candidate case designs, one of them
 * recommended. The first tests call the steps one at a time on values in memory: request pressures
 * and gas into loads, the nozzle into a design, the verdict on a rating, the texts on fasteners
 * and tube work, and the choice between candidates. The later ones write request, loads and
 * library files into a temporary folder and run the whole path through design_request_candidates.
 * Most tests loop over a table of rows, starting from base_request() and changing only what a row
 * is about, so a changed default there moves expectations in many tables.
 */
#include "engine/request/candidates.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/fit.hpp"
#include "engine/length_texts.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Metres in one inch. Lengths in requests and designs are in metres, so a grain of 1.0 * IN is
// 0.0254 m wide.
constexpr double IN = 0.0254;
// The inbox file takes its name from this id, and the loads file from the motor id below, so the
// file tests rely on both strings having the form that the id checks accept.
const std::string REQUEST_ID = "vkq_20260101T000000_a1b2c3";
const std::string MOTOR_ID = "gnd_0123456789abcdef01234567";

// A 38 mm motor's request that passes every check.
Request base_request() {
    Request r;
    r.format = "kestrelforge.case-request";
    r.version = 1;
    r.id = REQUEST_ID;
    r.created_utc = "2026-01-01T00:00:00Z";
    // Revision 4 matters later: a loads file written for revision 3 must produce a note about the
    // mismatch.
    r.motor = {MOTOR_ID, 4, "M-38", std::nullopt, std::nullopt};
    r.column.grain_od = 1.0 * IN;
    r.column.stack_length = 0.3;
    r.column.grain_count = 2;
    r.nozzle.throat_d = 0.008;
    r.nozzle.exit_d = 0.02;
    r.nozzle.div_half_angle = 12;
    // Absolute pressures have the ambient taken off before use, which is why 101325 appears in the
    // expected values below. The MEOP target is not reduced: its rows expect the same number back.
    r.pressure.basis = "absolute";
    r.pressure.peak_standard = 5e6;
    r.pressure.meop_target = 5.5e6;
    r.pressure.meop_target_basis = "peak plus 10 %";
    r.performance.burn_time = 1.5;
    r.performance.peak_thrust = 300;
    // Chamber temperature in kelvin, gamma, molar mass in g/mol and, last, the condensed mass
    // fraction, left unset here so that no note about condensed exhaust appears by default.
    r.gas = {1600, 1.13, 39.9, std::nullopt};
    return r;
}

// Serves both as the content of inbox files and as the trace printed when a table row fails, so a
// failure shows the full request behind it.
std::string request_json(const Request& r) {
    std::string out;
    request_to_json(r, out);
    return out;
}

// ---------------------------------------------------------------- the request in the design

TEST(RequestLoads, TargetPressure) {
    // One row of inputs and the gauge pressure and wording expected from them. With an absolute
    // basis, a limit of 8e6 Pa gives 8e6 - 101325 = 7898675, and a peak of 7e6 gives 6898675. A
    // limit below the peak loses to the peak: 6.5e6 against 7e6 still gives 6898675.
    struct Case {
        std::string own, wants;  // rate_for of the request and of the wants in force
        double meop_target;
        std::string target_basis;
        std::optional<double> limit, peak_standard, peak_erosive, ambient;
        double pressure;
        std::string basis;
    };
    // Stands for a number the sender could not work out. A target or a standard peak that is NaN
    // has to be passed over, so that the erosive peak is used instead of NaN spreading into the
    // loads.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ambient rows fix the edge at zero: 0.0 and -0.0 are accepted as a vacuum and leave 7e6
    // unchanged, while -1.0 is refused and the standard 101325 Pa is taken off. A peak of 50e3 Pa
    // is below the ambient, and the result is held at 0, not negative.
    const std::vector<Case> cases = {
        {"peak", "peak", 6.0e6, "", std::nullopt, 7e6, std::nullopt, std::nullopt, 6.0e6, "Granulon's target, gauge"},
        {"", "limit", 6.0e6, "own words", 8e6, 7e6, std::nullopt, std::nullopt, 6.0e6, "own words"},
        // The wants in force differ from the request's own: the target is not used.
        {"peak", "limit", 6.0e6, "", 8e6, 7e6, std::nullopt, std::nullopt, 7898675, "Granulon's pressure limit, gauge"},
        {"", "", 0, "", 8e6, 7e6, std::nullopt, std::nullopt, 7898675, "Granulon's pressure limit, gauge"},
        {"", "", 0, "", 6.5e6, 7e6, std::nullopt, std::nullopt, 6898675, "the highest predicted peak, gauge"},
        {"", "peak", 0, "", 8e6, 7e6, std::nullopt, std::nullopt, 6898675, "the highest predicted peak, gauge"},
        {"", "", nan, "", std::nullopt, 7e6, 7.5e6, std::nullopt, 7398675, "the highest predicted peak, gauge"},
        {"", "", 0, "", std::nullopt, nan, 7e6, 0.0, 7e6, "the highest predicted peak, gauge"},
        {"", "", 0, "", std::nullopt, 7e6, std::nullopt, -0.0, 7e6, "the highest predicted peak, gauge"},
        {"", "", 0, "", std::nullopt, 7e6, std::nullopt, -1.0, 6898675, "the highest predicted peak, gauge"},
        {"", "", 0, "", std::nullopt, 50e3, std::nullopt, std::nullopt, 0, "the highest predicted peak, gauge"},
        // A sender's basis that already carries the prefix loses every copy of it.
        {"", "", 6e6, "Granulon request: Granulon request: x", std::nullopt, 7e6, std::nullopt, std::nullopt, 6e6,
         "x"},
    };
    for (const Case& c : cases) {
        Request r = base_request();
        r.wants.rate_for = c.own;
        r.pressure.meop_target = c.meop_target;
        r.pressure.meop_target_basis = c.target_basis;
        r.pressure.limit = c.limit;
        r.pressure.peak_standard = c.peak_standard;
        r.pressure.peak_erosive = c.peak_erosive;
        r.pressure.ambient_pa = c.ambient;
        // The wants in force are passed separately from those inside the request, because a caller
        // may override them. The request's own target counts only while the two agree on what to
        // rate for; an empty own value agrees with "limit".
        Wants wants;
        wants.rate_for = c.wants;
        SCOPED_TRACE(request_json(r));
        Loads loads;
        const RequestedPressure got = request_loads(r, wants, loads);
        // Exact comparison works here because the pressures are whole numbers of pascals, which a
        // double holds without rounding, and so are their differences.
        EXPECT_EQ(got.pressure, c.pressure);
        EXPECT_EQ(got.basis, c.basis);
        EXPECT_EQ(loads.meop, c.pressure);
        EXPECT_EQ(loads.rate_to, c.pressure);
        // Rows with the sender's own wording are left out of this check; the prefix on such
        // wording is checked with the full candidates further down.
        if (c.target_basis.empty()) {
            EXPECT_EQ(loads.rate_to_basis, "Granulon request: " + c.basis);
        }
    }
}

// Each row starts from the same filled-in loads and states only what may change. A value outside
// its range must leave the template's value standing, not clear it or clamp it, so the whole
// struct is compared and an unexpected write to another field fails too.
TEST(RequestLoads, TakenOnlyWhenUsable) {
    Loads start;
    start.burn_time = 2;
    start.gas_t = 3000;
    start.gamma = 1.2;
    start.molar_mass = 25;
    start.condensed_fraction = 0.3;
    start.liner_exposure = 1;
    start.thrust_basis = "template";

    struct Case {
        std::function<void(Request&)> change;
        std::function<void(Loads&)> expect;  // on the template's loads
    };
    const std::vector<Case> cases = {
        {[](Request& r) {
             // Values on or past the upper bounds: a 700 s burn, 6000 K, gamma 2, molar mass 200
             // and a condensed fraction of 1.5. None is taken, so the expectation changes nothing.
             r.performance.burn_time = 700;
             r.gas = {6000, 2, 200, 1.5};
         },
         [](Loads&) {}},
        {[](Request& r) {
             // The same fields just inside: 600 s is still accepted, as are 5999 K, 1.999 and 199.
             // A condensed fraction of 0 is a real value and must replace the template's 0.3.
             r.performance.burn_time = 600;
             r.gas = {5999, 1.999, 199, 0.0};
         },
         [](Loads& l) {
             l.burn_time = 600;
             l.gas_t = 5999;
             l.gamma = 1.999;
             l.molar_mass = 199;
             l.condensed_fraction = 0;
         }},
        // The erosive run's exposure before the standard's, held to the burn time.
        {[](Request& r) {
             // The third number of an Exposure is the time in seconds. The erosive run's 4 s wins
             // over the standard 1.5 s and is then cut to the 3 s burn, so 3 is expected.
             r.performance.burn_time = 3;
             r.liner.standard = Exposure{0, 0, 1.5, 0, 0};
             r.liner.erosive = Exposure{0, 0, 4, 0, 0};
         },
         [](Loads& l) {
             l.burn_time = 3;
             l.liner_exposure = 3;
         }},
        {[](Request& r) { r.liner.standard = Exposure{0, 0, 1.5, 0, 0}; },
         [](Loads& l) {
             // The burn time comes from base_request(), which is why rows that never mention it
             // still expect 1.5. In the row after this one an exposure of -1 is refused and the
             // template's 1 s stays.
             l.burn_time = 1.5;
             l.liner_exposure = 1.5;
         }},
        {[](Request& r) { r.liner.standard = Exposure{0, 0, -1, 0, 0}; }, [](Loads& l) { l.burn_time = 1.5; }},
        // The thrust needs a peak above the ambient.
        {[](Request& r) {
             // A peak of 80e3 Pa absolute is under 101325, so there is no positive gauge pressure
             // to pair with the 300 N, and thrust, its pressure and its basis all keep the
             // template's values.
             r.performance.peak_thrust = 300;
             r.pressure.peak_standard = 80e3;
         },
         [](Loads& l) { l.burn_time = 1.5; }},
    };
    for (const Case& c : cases) {
        Request r = base_request();
        // Thrust and gas are emptied before the row's change, so only the burn time and the
        // pressures still come from the base request. A thrust of 0 counts as not given.
        r.performance.peak_thrust = 0;
        r.gas = {};
        c.change(r);
        SCOPED_TRACE(request_json(r));
        Loads got = start;
        request_loads(r, Wants{}, got);
        Loads want = start;
        c.expect(want);
        // The pressure itself is settled by the test above, so it is copied from the result.
        // emplace returns a reference to the new value, which sets rate_to and meop in one step;
        // the comparison still proves that the two are equal.
        want.meop = want.rate_to.emplace(got.meop);
        want.rate_to_basis = got.rate_to_basis;
        EXPECT_EQ(got, want);
    }

    // The untouched request, to show the thrust being taken: the pressure stored beside it is
    // gauge, 5e6 - 101325 = 4898675 Pa.
    Loads l = start;
    request_loads(base_request(), Wants{}, l);
    EXPECT_EQ(l.peak_thrust, 300);
    EXPECT_EQ(l.thrust_pressure, 5e6 - 101325);
    EXPECT_EQ(l.thrust_basis, "Granulon request");
}

// Builds the 54 mm template with the wanted aft end. The checks inside are EXPECT, because the
// ASSERT macros return without a value and cannot be used in a function that returns a design.
CaseDesign template_54(AftLayout layout) {
    CaseDesign d = *template_design("54mm", Hardware::imperial);
    if (layout == AftLayout::integral) apply_one_piece_layout(d);
    if (layout == AftLayout::insert) {
        EXPECT_TRUE(apply_insert_layout(d));
    }
    if (layout == AftLayout::carrier) {
        static constexpr std::array<bool, 2> shoulders = {true, false};
        EXPECT_TRUE(apply_carrier_layout(d, shoulders));
    }
    return d;
}

// Runs request_nozzle on the template in three aft layouts and compares both the geometry and the
// exact list of notes. The list must match as a whole, so an extra note fails as surely as a
// missing one.
TEST(RequestNozzle, AnglesThroatAndNotes) {
    // The factor for a cone is (1 + cos a) / 2. At 15° that is (1 + 0.9659) / 2 = 0.983, hence the
    // 1.7% loss. The note goes with a replaced angle, not with the loss itself: a given angle of
    // 45° gets no note.
    const std::string ideal =
        "Granulon modelled an ideal exit; this 15° cone gives about 1.7% less thrust (divergence factor 0.983).";
    struct Case {
        AftLayout layout;
        std::function<void(Request&)> change;
        double angle;
        std::vector<std::string> notes;
    };
    // A missing angle and one of 50° both fall back to 15°, while 1° and 45° are kept as given.
    // Rows that leave the angle alone expect the base request's 12°.
    const std::vector<Case> cases = {
        {AftLayout::carrier, [](Request& r) { r.nozzle.div_half_angle.reset(); }, 15, {ideal}},
        {AftLayout::carrier, [](Request& r) { r.nozzle.div_half_angle = 50; }, 15, {ideal}},
        {AftLayout::carrier, [](Request& r) { r.nozzle.div_half_angle = 1; }, 1, {}},
        {AftLayout::carrier, [](Request& r) { r.nozzle.div_half_angle = 45; }, 45, {}},
        // 1.0001 times the throat is not erosion; anything more is.
        {AftLayout::carrier, [](Request& r) { r.nozzle.throat_d_end = 0.008 * 1.0001; }, 12, {}},
        {AftLayout::carrier,
         [](Request& r) { r.nozzle.throat_d_end = 0.0081; },
         12,
         {"Granulon models the throat eroding to 0.319 in (8.10 mm) by burnout: the graphite nozzle is a separate "
          "part in the carrier, replaced when its throat is worn."}},
        {AftLayout::carrier,
         [](Request& r) {
             // Condensed exhaust and a long burn each give a reason for graphite, and this row
             // sets both to check that they are joined in one sentence. The insert row further
             // down has the long burn alone.
             r.gas.condensed_mass_fraction = 0.18;
             r.performance.burn_time = 3.4;
         },
         12,
         {"The nozzle is graphite throughout, as it should be: the exhaust is 18% condensed (aluminised), which "
          "wears an uninsulated throat, and the burn is 3.4 s long."}},
        {AftLayout::integral, [](Request&) {}, 12, {}},
        // A one-piece nozzle whose throat erodes gets a graphite insert: at
        // least twice the throat, or the worn throat and 1/4 in.
        {AftLayout::integral,
         [](Request& r) { r.nozzle.throat_d_end = 0.012; },
         12,
         {"A graphite throat insert, at least 0.722 in (18.35 mm) OD, because Granulon models the throat eroding to "
          "0.472 in (12.00 mm). In a graphite nozzle it is a replaceable throat."}},
        {AftLayout::insert,
         [](Request& r) { r.performance.burn_time = 4; },
         12,
         // The template's insert, widened to twice the throat when it is smaller.
         {"A graphite throat insert, at least {} OD: aluminium cannot take the throat's heat, and because the burn "
          "is 4.0 s long."}},
    };
    for (const Case& c : cases) {
        Request r = base_request();
        c.change(r);
        SCOPED_TRACE(request_json(r));
        CaseDesign d = template_54(c.layout);
        // Copied before the call, because request_nozzle may widen or add the insert, and the
        // expectations below depend on what the template had.
        const auto before = d.nozzle.insert;
        std::vector<std::string> notes;
        request_nozzle(r, d, notes);
        std::vector<std::string> want = c.notes;
        // Only the insert rows have an open slot in their text: the diameter depends on the
        // template, so it is filled in here with the larger of the template's insert and 2 × 0.008
        // = 0.016 m.
        if (c.layout == AftLayout::insert)
            want[0] = fmt::format(fmt::runtime(want[0]), inches_mm_text(std::fmax(before->outer_d, 0.016)));
        EXPECT_EQ(notes, want);
        EXPECT_EQ(d.nozzle.div_half_angle, c.angle);
        EXPECT_EQ(d.nozzle.conv_half_angle, 45);
        EXPECT_EQ(d.nozzle.throat_d, 0.008);
        EXPECT_EQ(d.nozzle.exit_d, 0.02);
        // The land follows the throat at a quarter of its diameter: 0.008 / 4 = 0.002 m.
        EXPECT_DOUBLE_EQ(d.nozzle.throat_land, 0.002);
        // Three outcomes: a one-piece nozzle with an eroding throat gains an insert, an existing
        // insert may only grow, and anything else must keep exactly what the template had.
        if (c.layout == AftLayout::integral && r.nozzle.throat_d_end) {
            ASSERT_TRUE(d.nozzle.insert);
            // The worn throat plus 1/4 in wins here: 0.012 + 0.00635 = 0.01835 m against twice the
            // throat, 0.016 m. That is the 0.722 in quoted in the note.
            EXPECT_EQ(*d.nozzle.insert, (ThroatInsert{"graphite-iso", 0.012 + 0.00635, 0.012, std::nullopt}));
        } else if (c.layout == AftLayout::insert) {
            ASSERT_TRUE(d.nozzle.insert && before);
            EXPECT_EQ(d.nozzle.insert->outer_d, std::fmax(before->outer_d, 0.016));
        } else {
            EXPECT_EQ(d.nozzle.insert, before);
        }
    }
}

CheckRow row(std::string part, std::string name, double margin, bool pass, bool advisory) {
    CheckRow r;
    r.part = std::move(part);
    r.name = std::move(name);
    r.margin = margin;
    r.pass = pass;
    r.advisory = advisory;
    return r;
}

// Three pressures are kept apart on purpose: the request asked for 900 psi, the analysis works to
// a MEOP of 1000 psi, and the rating varies by row. Reach and shortfall are judged against the
// 1000, while the 900 appears only in the wording.
TEST(RatingJudged, WarningsAndReach) {
    // Pascals in one psi. Ratings are stored in pascals and shown in psi.
    const double psi = 6894.757293168;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The slots take the rating, the unverified mark and the shortfall. A rating of 850 against
    // 1000 gives 15%.
    const std::string short_of =
        "Rated {} psi{}, {}% short of the 1000 psi MEOP (the loads): Tube: hoop governs. The request asked for 900 "
        "psi (Granulon's target, gauge). The standard wall is fixed; lower the pressure in Granulon, or design this "
        "case by hand.";
    struct Case {
        double rated;
        std::vector<std::string> unverified;
        std::vector<CheckRow> rows;
        bool reaches;
        std::vector<std::string> warnings;
    };
    // A rating one part in 10^9 under the target still reaches it, so rounding cannot turn a case
    // down. A rating above the target is not enough on its own: at 1200 psi a failed check still
    // means that it does not reach. The failed liner row is advisory, so it neither counts nor
    // appears in the sentence, and a margin of -0.124 is shown as 12% short.
    const std::vector<Case> cases = {
        {1000 * psi, {}, {row("Tube", "Hoop", 0.2, true, false)}, true, {}},
        {0.999999999 * (1000 * psi), {}, {}, true, {}},
        {850 * psi, {}, {}, false, {fmt::format(fmt::runtime(short_of), 850, "", 15)}},
        {850 * psi, {"Tube"}, {}, false, {fmt::format(fmt::runtime(short_of), 850, " (unverified)", 15)}},
        // A rating that is not a number does not reach, and the warning says so.
        {nan, {}, {}, false, {fmt::format(fmt::runtime(short_of), "NaN", "", "NaN")}},
        {1200 * psi,
         {},
         {row("Tube", "Hoop", -0.124, false, false), row("Liner", "Char", -0.5, false, true)},
         false,
         {"With the predicted heat, one check fails at the target: Tube: Hoop (12% short)."}},
        {1200 * psi,
         {},
         {row("Tube", "Hoop", -0.124, false, false), row("Aft closure", "Plate", -0.02, false, false)},
         false,
         {"With the predicted heat, some checks fail at the target: Tube: Hoop (12% short); Aft closure: Plate (2% "
          "short)."}},
    };
    for (const Case& c : cases) {
        CaseAnalysis a;
        a.meop = 1000 * psi;
        a.meop_source = "the loads";
        a.rating.meop = c.rated;
        a.rating.governing = "Tube: hoop";
        a.rating.unverified = c.unverified;
        a.checks = c.rows;
        RequestCandidate got;
        got.requested = 900 * psi;
        got.requested_basis = "Granulon's target, gauge";
        judge_rating(a, got);
        SCOPED_TRACE(c.rated);
        EXPECT_EQ(got.reaches, c.reaches);
        EXPECT_EQ(got.warnings, c.warnings);
        // The target reported is the analysis's MEOP, not the requested pressure set above.
        EXPECT_EQ(got.target, a.meop);
        EXPECT_EQ(got.target_basis, "the loads");
        EXPECT_EQ(got.governing, "Tube: hoop");
        // NaN compares unequal to everything, itself included, so the margin can only be checked
        // for real ratings: 850 psi gives 0.85 - 1 = -0.15.
        if (!std::isnan(c.rated)) {
            EXPECT_DOUBLE_EQ(got.margin, c.rated / a.meop - 1);
        }
    }
}

// ---------------------------------------------------------------- hardware and making

ClosureLayout screwed(CaseEnd end, std::string key, ScrewHead head, std::uint32_t count, std::uint32_t rows) {
    ClosureLayout l;
    l.end = end;
    ScrewLayout s;
    s.size.key = std::move(key);
    s.head = head;
    s.count = count;
    s.rows = rows;
    // Whole-number division, so counts should be multiples of the rows: 12 screws in 2 rows give
    // 6. Zero rows would divide by zero, hence the guard.
    s.per_row = rows ? count / rows : 0;
    l.screws = s;
    return l;
}

ClosureLayout ringed(CaseEnd end, std::vector<Buy> buy) {
    ClosureLayout l;
    l.end = end;
    RetainingRing ring;
    ring.id = "N5000-200";
    // The order of the purchase options matters to the text under test, so it is kept as given.
    ring.buy = std::move(buy);
    l.ring = ring;
    return l;
}

TEST(FastenerLines, ScrewsPinsAndRings) {
    ClosureLayout fallback = screwed(CaseEnd::aft, "8-32", ScrewHead::button, 8, 1);
    // Marks a pattern that was not sized for the target. The line must say so, instead of offering
    // the 8 screws as a choice.
    fallback.screws->fallback = true;
    // The first bool says whether the purchase option has been verified. An unverified one is
    // passed over even when it comes first and has a part number.
    const Buy unverified{"McMaster", "111", "", false, "", std::nullopt};
    const Buy verified{"Rotor", "N5000-200-S", "", true, "", std::nullopt};
    // With no part number to quote, the line names only the ring, even though a verified option
    // with a number follows it: the search stops at the first verified entry.
    const Buy verified_no_number{"Rotor", std::nullopt, "", true, "", std::nullopt};
    // Besides the wording of each head type, the rows cover the singular "1 row" and a pin's key:
    // "1/8 pin" loses its last word, so that the line reads "1/8 dowel pins" and not "1/8 pin
    // dowel pins".
    const std::vector<std::pair<ClosureLayout, std::string>> cases = {
        {screwed(CaseEnd::forward, "M6x1.0", ScrewHead::socket_cap, 12, 2),
         "Forward closure: 12 × M6x1.0 socket head cap screws, 6 per row in 2 rows"},
        {screwed(CaseEnd::forward, "M6x1.0", ScrewHead::socket_cap, 12, 1),
         "Forward closure: 12 × M6x1.0 socket head cap screws, 12 per row in 1 row"},
        {screwed(CaseEnd::aft, "10-24", ScrewHead::button, 8, 2),
         "Aft closure: 8 × 10-24 button head screws, 4 per row in 2 rows"},
        {screwed(CaseEnd::aft, "1/4-20", ScrewHead::flat_countersunk, 6, 1),
         "Aft closure: 6 × 1/4-20 flat head screws, 6 per row in 1 row"},
        {screwed(CaseEnd::aft, "1/8 pin", ScrewHead::dowel_pin, 6, 1),
         "Aft closure: 6 × 1/8 dowel pins, 6 per row in 1 row"},
        {fallback,
         "Aft closure: fallback pattern: no screw pattern meets the target; not a sized choice. Shown with the "
         "template's 8 × 8-32 button head screws for reference."},
        {ringed(CaseEnd::forward, {unverified, verified}), "Forward closure: one N5000-200 ring (Rotor N5000-200-S)"},
        {ringed(CaseEnd::aft, {verified_no_number, verified}), "Aft closure: one N5000-200 ring"},
        {ringed(CaseEnd::aft, {}), "Aft closure: one N5000-200 ring"},
    };
    for (const auto& [layout, line] : cases) {
        // Starts with one entry to prove that the function appends and leaves earlier lines alone.
        std::vector<std::string> lines = {"before"};
        fastener_pattern_text(layout, lines);
        EXPECT_EQ(lines, (std::vector<std::string>{"before", line}));
    }
}

TEST(TubeMakingText, HolesAndGrooves) {
    const auto fwd_ring = ringed(CaseEnd::forward, {});
    const auto aft_ring = ringed(CaseEnd::aft, {});
    const auto fwd_screws = screwed(CaseEnd::forward, "8-32", ScrewHead::button, 4, 1);
    const auto aft_screws = screwed(CaseEnd::aft, "8-32", ScrewHead::button, 4, 1);
    const auto aft_pins = screwed(CaseEnd::aft, "1/8 pin", ScrewHead::dowel_pin, 6, 1);
    // The total number of holes goes in front, and the slot says how they are finished in the
    // closures: screws need tapped holes, pins need reamed ones.
    const std::string holes = "radial holes drilled through the tube, and {} in the closures. Easier without a lathe, "
                              "but the holes must be indexed evenly.";
    // The number in each result counts operations: 2 for a ring groove and 3 for a hole. Four
    // screws and six pins make 10 holes, so 30; a groove with six pins makes 2 + 18 = 20. With
    // holes at either end the text speaks only of the holes, though the groove still counts, and
    // an empty layout adds nothing.
    const std::vector<std::tuple<ClosureLayout, ClosureLayout, TubeMaking>> cases = {
        {fwd_ring, aft_ring, {"2 internal ring grooves cut in the tube on a lathe, and no holes.", 4}},
        {fwd_ring, ClosureLayout{}, {"1 internal ring groove cut in the tube on a lathe, and no holes.", 2}},
        {fwd_screws, aft_screws, {"8 " + fmt::format(fmt::runtime(holes), "8 tapped"), 24}},
        {fwd_screws, aft_pins, {"10 " + fmt::format(fmt::runtime(holes), "4 tapped and 6 reamed for pins"), 30}},
        {fwd_ring, aft_pins, {"6 " + fmt::format(fmt::runtime(holes), "6 reamed for pins"), 20}},
    };
    for (const auto& [fwd, aft, making] : cases) EXPECT_EQ(tube_making(fwd, aft), making);
}

// ---------------------------------------------------------------- the recommendation

RequestCandidate candidate(bool reaches, AftLayout layout, double rated, double mass, std::uint32_t operations) {
    // Sets only the fields the table below varies; labels, notes and the design stay at their
    // defaults.
    RequestCandidate c;
    c.reaches = reaches;
    c.aft_layout = layout;
    c.analysis.rating.meop = rated;
    c.mass = mass;
    c.operations = operations;
    return c;
}

// Follows the choice from the simplest case down. One candidate is taken as it is; if none reaches
// the target, the highest rating wins; if just one reaches it, that one wins. Among several that
// reach it, a carrier rules out the insert layouts, and mass and then operations decide between
// what is left.
TEST(Recommendation, Table) {
    using enum AftLayout;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<RequestCandidate> candidates;
        std::uint64_t index;
        std::string why;
        double mass_saved;
    };
    // Masses of 2.03 and 2.00 differ enough for the lighter to win, while 2.02 and 2.00 count as
    // equal and the operations decide, 4 beating 24. The insert at mass 1.0 with 2 operations
    // would win on both counts, but a carrier also reaches the target, so it is not considered. In
    // the last row 6 operations beat 8, although that candidate is not the lightest.
    const std::vector<Case> cases = {
        {{candidate(false, integral, 1e6, 2, 4)}, 0, "single", 0},
        {{candidate(true, carrier, 1e6, 2, 4)}, 0, "single", 0},
        {{candidate(false, integral, 5e6, 2, 4), candidate(false, carrier, 5e6, 2, 4)}, 1, "closest", 0},
        {{candidate(false, integral, 6e6, 2, 4), candidate(false, carrier, 5e6, 2, 4)}, 0, "closest", 0},
        // A rating that is not a number is never the closest.
        {{candidate(false, integral, 5e6, 2, 4), candidate(false, carrier, nan, 2, 4)}, 0, "closest", 0},
        {{candidate(false, integral, nan, 2, 4), candidate(false, carrier, -1, 2, 4)}, 1, "closest", 0},
        {{candidate(false, integral, 6e6, 2, 4), candidate(true, carrier, 5e6, 2, 4)}, 1, "only_one", 0},
        {{candidate(false, integral, 6e6, 2, 4), candidate(true, carrier, 5e6, 3, 4), candidate(true, insert, 5e6, 2, 4)},
         1,
         "carrier",
         0},
        // Integral candidates stay beside a carrier, and the mass decides.
        {{candidate(true, integral, 6e6, 2.03, 4), candidate(true, carrier, 5e6, 2.00, 24)}, 1, "lighter", 0.03},
        {{candidate(true, integral, 6e6, 2.02, 24), candidate(true, carrier, 5e6, 2.00, 4),
          candidate(true, insert, 5e6, 1.0, 2)},
         1,
         "fewer_operations",
         0},
        {{candidate(true, integral, 6e6, 2.00, 4), candidate(true, carrier, 5e6, 2.02, 4)}, 0, "fewer_operations", 0},
        {{candidate(true, integral, 6e6, 2.02, 8), candidate(true, carrier, 5e6, 2.00, 8),
          candidate(true, carrier, 5e6, 2.01, 6)},
         2,
         "fewer_operations",
         0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Recommendation r = recommend_candidate(cases[i].candidates);
        EXPECT_EQ(r.index, cases[i].index);
        EXPECT_EQ(r.why, cases[i].why);
        // 2.03 - 2.00 is not exactly 0.03 in a double, so the saving is compared with a tolerance.
        EXPECT_NEAR(r.mass_saved, cases[i].mass_saved, 1e-12);
    }
}

// ---------------------------------------------------------------- from the inbox

class Candidates : public TempFolder {
protected:
    // These are only paths under the fixture's temporary folder. A test that writes nothing under
    // loads() or cases() therefore also covers a motor without loads or library cases.
    fs::path inbox() const { return dir_ / "Inbox"; }
    fs::path loads() const { return dir_ / "CaseLoads"; }
    fs::path cases() const { return dir_ / "Cases"; }
    // The file is named after the request's id unless a name is given. Giving one lets a test
    // store a request under an id that is not its own.
    void put_request(const Request& r, std::string_view file = "") {
        put(inbox() / (file.empty() ? r.id + ".json" : std::string(file)), request_json(r));
    }
    // Without wants, the request's own are in force; with them, they replace the request's for
    // this call.
    std::expected<CandidateSet, std::string> design(const std::optional<Wants>& wants = std::nullopt,
                                                    std::string_view id = REQUEST_ID) {
        return design_request_candidates(inbox(), loads(), cases(), id, wants);
    }
};

// Sets up one bad inbox entry per kind of refusal and expects the exact sentence for each. Entries
// that are not regular files are reported as if the request were gone, while a file that is too
// large or holds something else gets its own message.
TEST_F(Candidates, RefusedBeforeAnyDesign) {
    const std::string gone =
        "Request {} is no longer in Vessora's inbox: it was answered or dismissed. Send the motor again from "
        "Granulon (Export, Design a case in Vessora).";
    Request other = base_request();
    other.id = "vkq_20260101T000000_ffffff";
    put_request(other, REQUEST_ID + ".json");
    // A valid request where a climbing id would lead is never read.
    put(dir_ / "x.json", request_json(base_request()));
    // A folder under a request's name: the path exists, but there is no file to read.
    fs::create_directories(inbox() / "vkq_1_000001.json");
    put(inbox() / "vkq_1_000002.json", "{}");
    // Valid in form, but no standard tube takes a 0.2 m grain. The refusal must be the sizing
    // function's own sentence, so the table below asks that function for it.
    Request wide = base_request();
    wide.id = "vkq_1_000003";
    wide.column.grain_od = 0.2;
    put_request(wide);
    // The link's target does not exist, so a check that follows links finds nothing.
    fs::create_symlink(inbox() / "vkq_1_nothing.json", inbox() / "vkq_1_000004.json");
    // Opening a FIFO for reading blocks until something opens it for writing. The type has to be
    // checked before the open, otherwise this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((inbox() / "vkq_1_000005.json").c_str(), 0600), 0);
    put(inbox() / "vkq_1_000006.json", "");
    // One byte over the limit. Resizing the file gives it that length without writing 16 MiB of
    // content.
    fs::resize_file(inbox() / "vkq_1_000006.json", REQUEST_FILE_LIMIT + 1);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"../x", "That is not a case request id."},
        {"VKQ_1_000001", "That is not a case request id."},
        {"vkq_1_000009", fmt::format(fmt::runtime(gone), "vkq_1_000009")},
        {"vkq_1_000001", fmt::format(fmt::runtime(gone), "vkq_1_000001")},
        {"vkq_1_000004", fmt::format(fmt::runtime(gone), "vkq_1_000004")},
        {"vkq_1_000005", fmt::format(fmt::runtime(gone), "vkq_1_000005")},
        {"vkq_1_000006", "Could not read the request: File too large (over 16 MiB)"},
        {"vkq_1_000002", "This is not a case request from Granulon."},
        {REQUEST_ID, REQUEST_ID + ".json holds another request (vkq_20260101T000000_ffffff)."},
        {"vkq_1_000003", choose_standard_case(0.2).error()},
    };
    for (const auto& [id, sentence] : rows) {
        auto set = design(std::nullopt, id);
        // Stops the test here, because error() must not be called on a result that holds a value.
        ASSERT_FALSE(set) << id;
        EXPECT_EQ(set.error(), sentence);
    }
}

// What a candidate says of its own analysis, recomputed.
void check_candidate(const RequestCandidate& c, const Request& r) {
    const CaseAnalysis& a = c.analysis;
    // Only the one-piece layout is held by snap rings; both the insert and the carrier layouts use
    // screws.
    EXPECT_EQ(c.retention, c.aft_layout == AftLayout::integral ? "snap_ring" : "screws");
    std::vector<std::string> failing;
    for (const CheckRow& row : a.checks)
        if (!row.pass && !row.advisory) failing.push_back(row.part + ": " + row.name);
    // Only the number of failures is compared, so the candidate's own wording for them stays free.
    // Advisory rows are left out, as they are in the verdict.
    EXPECT_EQ(c.failing.size(), failing.size());
    // The same tolerance as in the rating test, worked out again from the analysis so that the
    // stored flag cannot drift from the checks it sums up.
    EXPECT_EQ(c.reaches, a.rating.meop >= 0.999999999 * a.meop && failing.empty());
    EXPECT_EQ(c.target, a.meop);
    const MassBreakdown& m = a.mass;
    EXPECT_DOUBLE_EQ(c.mass, m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer);
    EXPECT_GT(c.mass, 0);
    EXPECT_EQ(c.making, tube_making(a.forward, a.aft).text);
    EXPECT_FALSE(c.hardware.empty());
    EXPECT_FALSE(c.parts.empty());
    // A failed ASSERT leaves only this helper; the calling test goes on with its next candidate.
    ASSERT_TRUE(c.nozzle_entry_d);
    EXPECT_GT(*c.nozzle_entry_d, r.nozzle.throat_d);
    // The description of the aft end must come first among the notes. Callers check the last note
    // or search the list, so the order of notes is part of what is tested.
    EXPECT_EQ(c.notes.front(), c.aft);
    EXPECT_EQ(c.design.motor->id, MOTOR_ID);
    EXPECT_EQ(c.design.tube.material, "6061-T6");
    EXPECT_EQ(c.design.nozzle.throat_d, r.nozzle.throat_d);
    // The wall's temperatures were worked out: none at or below 0 K.
    ASSERT_TRUE(a.heat);
    ASSERT_TRUE(c.wall_burnout && c.wall_peak);
    EXPECT_EQ(*c.wall_peak, a.heat->tube_trace.peak);
    // Heating can only raise the wall above the ambient it starts from. The burnout value below is
    // allowed to fall a millionth of a kelvin short, for rounding.
    EXPECT_GE(*c.wall_peak, a.design.loads.ambient_t);
    EXPECT_GE(*c.wall_burnout, a.design.loads.ambient_t - 1e-6);
}

// The request's own wants, then each override: which combinations are tried,
// in which order, and what every candidate holds.
TEST_F(Candidates, CombinationsAndWhatEachHolds) {
    Request r = base_request();
    // The request's own choice, in force only in the row without an override. The other two rows
    // show that an override replaces it for the call, while the stored request comes back
    // unchanged.
    r.wants.retention = "snap_ring";
    put_request(r);
    struct Row {
        std::optional<Wants> wants;
        std::vector<std::string> labels;  // of the candidates, then of the skipped
    };
    Wants screws;
    screws.retention = "screws";
    Wants compare;
    compare.retention = "compare";
    // "compare" gives the snap-ring case followed by the two screw layouts, so its labels are
    // those of the other two rows joined in order.
    const std::vector<Row> rows = {
        {std::nullopt, {"Snap rings"}},
        // No carrier fits round this nozzle in a 38 mm bore.
        {screws, {"Bolted, 6061 nozzle with graphite throat", "Radial screws with a nozzle carrier"}},
        {compare, {"Snap rings", "Bolted, 6061 nozzle with graphite throat", "Radial screws with a nozzle carrier"}},
    };
    for (const Row& row : rows) {
        auto set = design(row.wants);
        ASSERT_TRUE(set) << set.error();
        EXPECT_EQ(set->wants, row.wants.value_or(r.wants));
        EXPECT_EQ(set->request, r);
        std::vector<std::string> labels;
        for (const RequestCandidate& c : set->candidates) labels.push_back(c.label);
        // A skipped combination is reported as "label: reason", so the text before the first colon
        // can be compared with the candidates' labels.
        for (const std::string& s : set->skipped) labels.push_back(s.substr(0, s.find(':')));
        EXPECT_EQ(labels, row.labels);
        for (const std::string& sentence : set->skipped)
            EXPECT_TRUE(sentence.starts_with("Radial screws with a nozzle carrier: it does not fit in the standard "
                                             "38 mm case ("))
                << sentence;
        EXPECT_EQ(set->recommended, recommend_candidate(set->candidates));
        // No loads file was written, so there are no loads and no link to them, and the set must
        // say why. The designs are still made, from the request's own numbers.
        EXPECT_FALSE(set->loads);
        EXPECT_FALSE(set->link);
        EXPECT_TRUE(set->loads_problem);

        for (const RequestCandidate& c : set->candidates) {
            SCOPED_TRACE(c.label);
            check_candidate(c, r);
            EXPECT_EQ(c.tube, "drawn tube, as bought");
            // The target is used as it stands, because neither the request nor the overrides set a
            // rate_for, so the two agree.
            EXPECT_EQ(c.requested, 5.5e6);
            EXPECT_EQ(c.requested_basis, "peak plus 10 %");
            EXPECT_EQ(c.design.loads.rate_to_basis, "Granulon request: peak plus 10 %");
            // The note on missing loads closes the list. The next test expects a note on the
            // revision in the same place.
            EXPECT_EQ(c.notes.back(),
                      "Granulon's loads for this motor were not found: the heat uses the request's burn time and "
                      "liner exposure.");
            EXPECT_EQ(c.design.name, c.aft_layout == AftLayout::integral ? "M-38 snap-ring case"
                                     : c.aft_layout == AftLayout::insert ? "M-38 bolted, insert-nozzle case"
                                                                         : "M-38 bolted case");
        }
    }
}

TEST_F(Candidates, LoadsAndTheLibrary) {
    Request r = base_request();
    r.wants.retention = "snap_ring";
    r.column.aft_port_d = 0.05;  // wider than the bore
    // The throat and exit of a bought nozzle that fits the bore.
    r.nozzle.throat_d = 0.0074;
    // 0.0074 m is 0.291 in, the throat in the bought nozzle's name, which is what lets the
    // purchase note below appear.
    r.nozzle.exit_d = 0.0175;
    put_request(r);
    // Named after the motor's id, which is how the request finds it. It is for revision 3 while
    // the request is for 4, its pressures are already gauge, and its run has no stations along the
    // wall. The doubled braces are literal braces to fmt.
    put(loads() / (MOTOR_ID + ".json"),
        fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge",)"
                    R"("motor":{{"id":"{}","revision":3,"name":"M-38"}},)"
                    R"("gas":{{"chamber_t":1600,"gamma":1.13,"molar_mass":39.9}},)"
                    R"("runs":[{{"label":"standard","burn_end":1.5,"t":[0.1,1],"pressure":[4.5e6,2e6]}}]}})",
                    MOTOR_ID));
    // Library cases: two for this motor, one for another, one without an id.
    CaseDesign saved = *template_design("38mm", Hardware::imperial);
    // Writes a library case for a motor and sets its file time back by some hours. The listing is
    // ordered by that time, and files written within one test would otherwise be too close
    // together to give a dependable order.
    const auto save = [&](std::string_view id, std::string_view motor, std::int64_t age) {
        CaseDesign d = saved;
        d.id = std::string(id);
        d.revision = 1;
        d.name = std::string(id);
        d.motor = MotorLink{std::string(motor), 3, "M", std::nullopt, std::nullopt};
        auto written = write_case_file(cases(), d, CaseInterface{}, "Vessora test");
        ASSERT_TRUE(written) << written.error();
        fs::last_write_time(cases() / fmt::format("{}.vcase", id), fs::file_time_type::clock::now() -
                                                                       std::chrono::hours(age));
    };
    save("vsc_000000000000000000000001", MOTOR_ID, 5);
    save("vsc_000000000000000000000002", MOTOR_ID, 1);
    // The newest of the three, but for another motor, so it must be left out and not merely sorted
    // lower.
    save("vsc_000000000000000000000003", "gnd_ffffffffffffffffffffffff", 0);

    auto set = design();
    ASSERT_TRUE(set) << set.error();
    ASSERT_TRUE(set->loads);
    EXPECT_FALSE(set->loads_problem);
    // With loads found, the link comes from them and so carries their revision 3, not the
    // request's 4.
    EXPECT_EQ(set->link, motor_link_from_loads(*set->loads));
    ASSERT_EQ(set->candidates.size(), 1u);
    const RequestCandidate& c = set->candidates.front();
    EXPECT_EQ(c.notes.back(), "Granulon's loads are for revision 3 of the motor; the request is for revision 4.");
    check_candidate(c, r);
    // The loads carry no stations along the wall: the request's exposure heats it.
    EXPECT_TRUE(c.analysis.heat->source.starts_with(
        "Granulon case loads, standard run, which give no stations along the wall: the wall is worked out with the "
        "mass flux and liner exposure typed in"))
        << c.analysis.heat->source;
    // Searched for anywhere in the list, since only the first and last notes have a fixed place.
    // On failure the whole list is printed.
    EXPECT_NE(std::ranges::find(c.notes, "Buy instead: 29/38mm Nozzle, 0.291\" Throat (Vezera Motor Parts 01550) has "
                                         "this throat and exit; it needs an aft closure that carries it (choose a "
                                         "carried nozzle on the Design page)."),
              c.notes.end())
        << fmt::format("{}", fmt::join(c.notes, "\n"));
    ASSERT_TRUE(c.nozzle_entry_d);
    EXPECT_EQ(c.warnings.back(),
              fmt::format("The aft grain's port ({}) is wider than the nozzle entry ({}): the grain's aft face "
                          "overhangs the convergent.",
                          inches_mm_text(0.05), inches_mm_text(*c.nozzle_entry_d)));
    EXPECT_EQ(set->recommended, (Recommendation{0, "single", 0}));
    std::vector<std::string> ids;
    // The id is optional in an entry; the files listed here were all saved with one.
    for (const LibraryEntry& e : set->cases) ids.push_back(*e.id);
    // Newest first: the file one hour old comes before the one five hours old.
    EXPECT_EQ(ids, (std::vector<std::string>{"vsc_000000000000000000000002", "vsc_000000000000000000000001"}));
}

// One request per standard size, the grain as wide as the size takes: every
// combination is tried, on both tubes of the size that has two.
TEST_F(Candidates, EveryStandardSize) {
    // The label goes into the trace and the expected texts; the number is the widest grain that
    // fits once two walls and two liner thicknesses are taken off the outside diameter. Where two
    // tubes share a label only the first sets the grain, and the count below expects that grain to
    // fit both.
    std::vector<std::pair<std::string, double>> sizes;  // label, grain
    for (const StandardTube& t : standard_tubes())
        if (std::ranges::find(sizes, t.label, &std::pair<std::string, double>::first) == sizes.end())
            sizes.emplace_back(t.label, t.od - 2 * t.wall - 2 * standard_liner_thickness(t.od));
    // A grain only the thinner 54 mm tube takes: one tube, no tube in the texts.
    sizes.emplace_back("54 mm thin", 1.7 * IN);
    for (const auto& [label, grain] : sizes) {
        SCOPED_TRACE(label);
        Request r = base_request();
        r.column.grain_od = grain;
        // The rest is scaled from the grain to keep the motor's proportions alike at any size. For
        // the 1.7 in grain, 43.2 mm, this gives a stack of 173 mm, a throat of 10.8 mm and an exit
        // of 25.9 mm.
        r.column.stack_length = 4 * r.column.grain_od;
        r.nozzle.throat_d = 0.25 * r.column.grain_od;
        r.nozzle.exit_d = 0.6 * r.column.grain_od;
        r.pressure.meop_target = 4e6;
        // The id is the same on every pass, so each request takes the previous one's place in the
        // inbox.
        put_request(r);
        auto set = design();
        ASSERT_TRUE(set) << set.error();
        const bool two = label == "54 mm";
        // Three combinations for each tube: snap rings, the insert layout and the carrier layout.
        // Designed and skipped ones together must make up the full number, so none can drop out
        // silently.
        EXPECT_EQ(set->candidates.size() + set->skipped.size(), two ? 6u : 3u);
        const std::string size = label == "54 mm thin" ? "54 mm" : label;
        // Compares two yes-or-no answers: a sentence that says the design does not fit must also
        // name the size, and other reasons pass with both answers false.
        for (const std::string& sentence : set->skipped)
            EXPECT_EQ(sentence.find(": it does not fit") != std::string::npos,
                      sentence.find(": it does not fit in the standard " + size + " case (") != std::string::npos);
        EXPECT_FALSE(set->candidates.empty());
        // A combination that could not be designed says so in its own words.
        for (const std::string& sentence : set->skipped) {
            SCOPED_TRACE(sentence);
            // That advice makes no sense here, since the size and the combinations are already
            // fixed, so it must not reach the reader.
            EXPECT_EQ(sentence.find("choose another retention or tube"), std::string::npos);
            bool tube_named = false;
            for (const StandardTube& t : standard_tubes())
                tube_named = tube_named || sentence.find(" (" + t.description + "): ") != std::string::npos;
            // The tube's description is wanted only where it tells two combinations apart. The 1.7
            // in grain leaves one 54 mm tube, so nothing is added there.
            EXPECT_EQ(tube_named, two);
            if (sentence.starts_with("Snap rings")) {
                EXPECT_TRUE(sentence.ends_with(". The standard size is fixed, so this case uses radial screws."));
            } else {
                EXPECT_TRUE(sentence.starts_with("Radial screws with a"));
            }
        }
        for (const RequestCandidate& c : set->candidates) {
            SCOPED_TRACE(c.label);
            check_candidate(c, r);
            if (two) {
                // With two tubes the label ends with the kind of tube, which must agree with the
                // candidate's own tube text; otherwise a label has no semicolon part.
                EXPECT_TRUE(c.label.ends_with(c.tube.starts_with("special") ? "; special-order tube"
                                                                            : "; stock tube turned down"));
            } else {
                EXPECT_EQ(c.label.find(';'), std::string::npos);
            }
        }
        EXPECT_EQ(set->recommended, recommend_candidate(set->candidates));
    }
}

}  // namespace
}  // namespace vessora
