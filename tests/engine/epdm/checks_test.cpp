/*
 * Compares debond rows, the pass limit put on them and the finished list of check rows with values
 * worked out by hand. The first test drives debond_rows from a whole design, with and without
 * linked motor loads. The second starts from rows with set pressures and calls apply_debond_limit
 * on one result again and again, so each call must replace what the last one left. The check-row
 * tests then pass hand-built results to epdm_checks and compare ids, order, advisory marks,
 * numbers and basis texts, which makes a change of wording fail as surely as a change of
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

const double inf = std::numeric_limits<double>::infinity();
constexpr double psi = 6894.757293168;

// Each debond row's pressure by Saint-Robert's law at a fixed throat:
// P' = P (Kn'/Kn)^(1/(1−n)), and its area the fraction of the bond area.
TEST(EpdmDebond, RowsFollowSaintRobert) {
    const CaseDesign d = epdm_design();  // throat 20 mm, Kn 200, n 0.5
    const double throat = std::numbers::pi / 4 * 0.02 * 0.02;
    // Taking 3.175 mm off each side twice leaves a cylinder 0.0889 m across, so 0.45 m of length
    // gives about 0.1257 m². This is the bond area expected whenever the motor gives none of its
    // own.
    const double lateral = std::numbers::pi * (0.1016 - 2 * 0.003175 - 2 * 0.003175) * 0.45;
    CaseLoads linked = epdm_loads();  // peak at sample 2: Kn 200, burning area 0.0628 m²
    CaseLoads bonded = linked;
    bonded.runs[0].bonded_area = 0.05;
    CaseLoads no_area = linked;
    no_area.runs[0].burn_area[2] = 0;
    CaseLoads no_kn = linked;
    // Two samples leave nothing at the peak's index 2, so Kn has to come from area over throat:
    // 0.0628 / 0.000314159 is about 199.9. That is close to the typed 200 but far outside the 1e-9
    // tolerance, so a mix-up of the two sources would show.
    no_kn.runs[0].kn.resize(2);
    struct Case {
        const char* name;
        const CaseLoads* loads;
        double n;
        double kn_base;
        double bond_area;
        double exponent;
    };
    // The exponent is 1/(1−n): n 0.5 gives 2 and n 0.3 gives 1/0.7. The last two cases show n held
    // to a range before it is used, 0.99 becoming 0.95 and so 20, and −0.5 becoming 0 and so 1.
    // Without the upper hold the exponent would run away as n nears 1.
    const Case cases[] = {
        {"typed Kn", nullptr, 0.5, 200, lateral, 2},
        {"the motor's Kn at its peak", &linked, 0.5, 200, lateral, 2},
        {"the motor's bonded area", &bonded, 0.3, 200, 0.05, 1 / 0.7},
        {"no burning area at the peak: the typed Kn", &no_area, 0.5, 200, lateral, 2},
        {"no Kn at the peak: area over throat", &no_kn, 0.5, 0.0628 / throat, lateral, 2},
        {"n held at 0.95", nullptr, 0.99, 200, lateral, 20},
        {"n held at 0", nullptr, -0.5, 200, lateral, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpdmLiner liner = *d.liner.epdm;
        liner.burn_rate_n.value = c.n;
        EpdmResult r;
        r.debond.resize(7);  // emptied first
        debond_rows(d, liner, c.loads, 0.45, 5e6, r);
        EXPECT_NEAR(r.kn_base, c.kn_base, 1e-9);
        ASSERT_EQ(r.debond.size(), 3u);
        // Rows leave debond_rows with no limit and passing; judging them against a rating is left
        // to apply_debond_limit.
        for (const DebondRow& row : r.debond) {
            EXPECT_NEAR(row.area, c.bond_area * row.fraction, 1e-15);
            EXPECT_NEAR(row.pressure, 5e6 * std::pow(row.kn / r.kn_base, c.exponent), 1e-6);
            EXPECT_GT(row.kn, r.kn_base);
            EXPECT_EQ(row.limit, inf);
            EXPECT_TRUE(row.pass);
        }
    }
    EpdmLiner liner = *d.liner.epdm;
    // A base Kn of zero would make Kn'/Kn a division by zero, and the row must then report an
    // infinite pressure rather than a NaN, which would compare false with any limit.
    liner.kn.value = 0;
    EpdmResult r;
    debond_rows(d, liner, nullptr, 0.45, 5e6, r);
    EXPECT_EQ(r.debond[0].pressure, inf);  // no burning area to grow
}

// Builds rows with chosen pressures, so the limit can be tested apart from the pressure law. It
// takes at most three pressures, one for each fraction; Kn steps up by 20 a row, to 220, 240 and
// 260.
EpdmResult debond_result(std::vector<double> pressures) {
    EpdmResult r;
    r.kn_base = 200;
    const double fractions[] = {0.01, 0.05, 0.1};
    for (std::size_t i = 0; i < pressures.size(); ++i) {
        r.debond.push_back({fractions[i], 0.001, 200 + 20 * static_cast<double>(i + 1), pressures[i], inf, true});
    }
    // A stale F6 finding and an unrelated F7 are planted, to show that applying the limit replaces
    // the first and leaves the second alone.
    r.findings.push_back({"F6", FindingSeverity::fail, std::nullopt, "old"});
    r.findings.push_back({"F7", FindingSeverity::warn, std::nullopt, "kept"});
    return r;
}

TEST(EpdmDebond, LimitFromTheRating) {
    const double rating = 1000 * psi;
    // The first two pressures straddle the rounding allowance on the rating: one part in 1e9 over
    // still passes, three parts in 1e9 over fails. The third is plainly too high.
    EpdmResult r = debond_result({rating * (1 + 1e-9), rating * (1 + 3e-9), 1400 * psi});
    apply_debond_limit(r, bond_confidence::Unverified{}, rating);
    EXPECT_TRUE(r.debond[0].pass);
    EXPECT_FALSE(r.debond[1].pass);
    EXPECT_FALSE(r.debond[2].pass);
    EXPECT_EQ(r.debond[2].limit, rating);
    ASSERT_EQ(r.findings.size(), 2u);
    // F7 now comes first because the old F6 was taken out and the new one added at the end.
    EXPECT_EQ(r.findings[0].id, "F7");
    const EpdmFinding& f6 = r.findings[1];
    EXPECT_EQ(f6.severity, FindingSeverity::fail);
    EXPECT_EQ(f6.zone, std::nullopt);
    // Two rows fail but there is one finding, and it names the smallest failing fraction: 5%,
    // whose Kn is 200 + 2 × 20 = 240. The excess is too small to show, so both pressures print as
    // 1000 psi.
    EXPECT_EQ(f6.text,
              "A 5% grain–liner debond adds burning surface: Kn 200 → 240, pressure 1000 psi against the case's 1000 "
              "psi rating. Verify the bond with coupons (§5.4), or add case margin.");

    // A bond verified by coupon tests only warns; one verified without any is not.
    apply_debond_limit(r, bond_confidence::Verified{{"C1"}}, rating);
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[1].severity, FindingSeverity::warn);
    EXPECT_TRUE(r.findings[1].text.ends_with(" The bond is coupon-verified, so this is a warning."));
    // The severity goes back from warn to fail on the same result, so it is worked out afresh at
    // each call and doesn't stick.
    apply_debond_limit(r, bond_confidence::Verified{}, rating);
    EXPECT_EQ(r.findings[1].severity, FindingSeverity::fail);

    // Without a rating every row passes again and the F6 finding goes.
    apply_debond_limit(r, bond_confidence::Unverified{}, std::nullopt);
    for (const DebondRow& row : r.debond) {
        EXPECT_TRUE(row.pass);
        EXPECT_EQ(row.limit, inf);
    }
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].id, "F7");
}

// Makes a station uncovered from time zero, its rate derived from depth and exposure so that the
// two agree; zero exposure gives rate 0 instead of a division by zero. The bond and wall peaks
// share one temperature.
EpdmStation station(double x, EpdmZone zone, double exposure, double depth, double virgin, double c1, double bond) {
    EpdmStation s;
    s.x = x;
    s.zone = zone;
    s.t_uncover = 0.0;
    s.t_exposure = exposure;
    s.rate = exposure > 0 ? depth / exposure : 0;
    s.multiplier = zone == EpdmZone::aft_case_wall ? 1.5 : 1;
    s.affected_depth = depth;
    s.virgin_remaining = virgin;
    s.c1_nominal = c1;
    s.peak_bond = s.peak_wall = bond;
    return s;
}

// A result whose rows are known: the aft case wall nearly burns through.
EpdmResult checked_result() {
    EpdmResult r;
    r.bond_limit = 333.15;
    // Depth and virgin thickness add up to 3 mm at each station, the installed minimum. The two
    // case-wall stations tie in everything but position, which shows which of equals a row
    // reports. The aft station has only 0.5 mm left, so it must be the one F1 picks.
    r.stations = {station(0.0, EpdmZone::case_wall, 3, 0.0003, 0.0027, 0.0008, 350),
                  station(0.1, EpdmZone::case_wall, 3, 0.0003, 0.0027, 0.0008, 350),
                  station(0.4, EpdmZone::aft_case_wall, 2, 0.0025, 0.0005, 0.0052, 320)};
    r.closure_stations = {station(0.5, EpdmZone::aft_closure_nozzle_entry, 3, 0.001, 0.002, 0.0025, 500)};
    // The margin, its time and its position: a margin of 0.25 is reported by F3 as a ratio of
    // 1.25, and 0.254 m as 10.00 in.
    r.structural = std::array<double, 3>{0.25, 1.5, 0.254};
    r.structural_note = "Note.";
    r.kn_base = 200;
    r.debond = {{0.01, 0.001, 210, 5e6, 6e6, true}, {0.05, 0.005, 250, 6.5e6, 6e6, false}};
    r.review_k = 423.15;
    r.findings = {{"F5", FindingSeverity::warn, EpdmZone::forward_closure, "fwd"},
                  {"F8", FindingSeverity::warn, std::nullopt, "The case wall peaks."}};
    return r;
}

// The F4 row says where the bond line peaks: in the burn, in the soak-back
// at a step, or where the stack settles; and the limit and the soak behind
// it, each marked while it is a placeholder.
TEST(EpdmChecks, TheBondLinesPeakAndWhatDrivesIt) {
    struct Case {
        const char* name;
        double t_peak;
        bool limit_entered;
        double soak;
        const char* sentence;
    };
    const Case cases[] = {
        {"in the burn", 2.5, false, 10,
         "peaks in the burn: 77 °C at 2.50 s, against the 60 °C limit [PLACEHOLDER], the front held 10 s "
         "[PLACEHOLDER] after burnout"},
        {"as the stack settles", inf, false, 10,
         "peaks in the soak-back after burnout, with both faces insulated: 77 °C as the stack settles at its "
         "energy-mean temperature, against the 60 °C limit [PLACEHOLDER], the front held 10 s [PLACEHOLDER] after "
         "burnout"},
        {"at a step after burnout, the settings entered", 205.25, true, 20,
         "peaks in the soak-back after burnout, with both faces insulated: 77 °C at 205.25 s, against the 60 °C "
         "limit, the front held 20 s after burnout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpdmResult r = checked_result();
        // The end of the burn divides the cases: 2.5 s falls before it, 205.25 s after it, and an
        // infinite peak time means the stack settles without a peak at any step.
        r.t_end = 3;
        for (EpdmStation& st : r.stations) st.t_peak = c.t_peak;
        EpdmLiner liner = default_epdm_liner();
        // The value stays at 333.15 K (60 °C) and only its provenance changes, so the lost
        // placeholder mark can come from nothing else.
        if (c.limit_entered) liner.case_bond.bondline_limit = Sourced{333.15, provenance::UserEntered{"datasheet"}};
        // The soak is set as a bare number, with no provenance; 10 s keeps its placeholder mark in
        // the text and 20 s loses it.
        liner.settings.soak_s = c.soak;
        // The sentence is checked alone and then as the end of the F4 basis. Every station gets
        // the same peak time, so it doesn't matter which case-wall station the row chooses.
        EXPECT_EQ(epdm_detail::bond_peak_text(r.stations[0], r, liner), c.sentence);
        const std::vector<CheckRow> rows = epdm_checks(r, liner);
        const auto f4 = std::ranges::find(rows, "liner.epdm.f4.wall", &CheckRow::id);
        ASSERT_NE(f4, rows.end());
        EXPECT_TRUE(f4->basis.ends_with(std::string(". The bond line ") + c.sentence + ".")) << f4->basis;
    }
}

TEST(EpdmChecks, RowsInOrder) {
    const EpdmLiner liner = default_epdm_liner();
    const std::vector<CheckRow> rows = epdm_checks(checked_result(), liner);
    std::vector<std::string> ids;
    for (const CheckRow& c : rows) {
        ids.push_back(c.id + (c.advisory ? " advisory" : ""));
        EXPECT_EQ(c.part, "Liner");
        EXPECT_EQ(c.help, "help-epdm");
    }
    // The order is part of the contract: F1 once, then F2 and F4 in pairs by zone, then F3, F6, F5
    // and F8. The checks below pick rows by index and rely on it.
    EXPECT_EQ(ids, (std::vector<std::string>{"liner.epdm.f1", "liner.epdm.f2.wall advisory",
                                             "liner.epdm.f4.wall advisory", "liner.epdm.f2.aft_wall",
                                             "liner.epdm.f4.aft_wall", "liner.epdm.f2.aft", "liner.epdm.f4.aft",
                                             "liner.epdm.f3", "liner.epdm.f6.1", "liner.epdm.f6.5",
                                             "liner.epdm.f5.aft", "liner.epdm.f8 advisory"}));
    const CheckRow& f1 = rows[0];
    EXPECT_EQ(f1.applied, 0.0025);
    EXPECT_EQ(f1.allowable, 0.003);
    EXPECT_EQ(f1.basis,
              "Aft case wall at 15.75 in: affected depth 1.250 mm/s (49.21 mils/s) × 2.00 s exposure (zone multiplier "
              "1.5) against the installed minimum (nominal − tolerance)");
    const CheckRow& f2 = rows[3];
    EXPECT_EQ(f2.name, "F2 ablation margin, aft case wall");
    // The nominal thickness is the 3 mm minimum with the 0.005 in (0.127 mm) tolerance put back,
    // 3.127 mm. It falls short of the 5.2 mm needed, so the row fails.
    EXPECT_DOUBLE_EQ(f2.applied, 0.003 + 0.000127);
    EXPECT_EQ(f2.allowable, 0.0052);
    EXPECT_FALSE(f2.pass);
    EXPECT_EQ(f2.basis, "C1: tolerance 0.005 in (0.13 mm) + SF × affected depth 0.098 in (2.50 mm)");
    // Both case-wall stations peak at 350 K, and the basis quotes 3.94 in, which is 0.1 m: the
    // later of equal stations is reported.
    const CheckRow& f4 = rows[2];
    EXPECT_EQ(f4.name, "F4 case-side bondline, case wall");
    EXPECT_EQ(f4.quantity, Quantity::temperature);
    EXPECT_EQ(f4.basis,
              "Peak at 3.94 in, 1-D conduction behind the pyrolysis front, 10 s soak then adiabatic. The bond line peaks "
              "in the burn: 77 °C at 0.00 s, against the 60 °C limit [PLACEHOLDER], the front held 10 s [PLACEHOLDER] "
              "after burnout.");
    EXPECT_FALSE(f4.pass);
    const CheckRow& f3 = rows[7];
    EXPECT_EQ(f3.applied, 1.25);
    EXPECT_EQ(f3.basis, "Least ratio of strength to factored stress, at 1.50 s, 10.00 in from the head end. Note.");
    EXPECT_EQ(rows[8].name, "F6 1% grain–liner debond");
    EXPECT_EQ(rows[8].basis, "P' = P (Kn'/Kn)^(1/(1−n)), Kn 200 → 210, n 0.50, against the case's rated MEOP");
    EXPECT_TRUE(rows[8].pass);
    EXPECT_FALSE(rows[9].pass);
    EXPECT_TRUE(rows[10].pass);  // the forward F5 finding only warns
    const CheckRow& f8 = rows[11];
    EXPECT_EQ(f8.applied, 350);  // the case wall's, not the closure's 500
    EXPECT_EQ(f8.allowable, 423.15);
    EXPECT_EQ(f8.basis, "The case wall peaks.");
}

TEST(EpdmChecks, WhatTheRowsDependOn) {
    EpdmLiner liner = default_epdm_liner();
    // Coupon tests on the propellant bond turn the F6 rows into advisory ones, just as they soften
    // the F6 finding to a warning.
    liner.propellant_bond.confidence = bond_confidence::Verified{{"C1"}};

    // No station exposed: no F1, F2 or F4, the rest as before. An aft F5
    // finding that fails makes its row fail; F8 without stations reads 0.
    EpdmResult r = checked_result();
    for (EpdmStation& s : r.stations) s.t_exposure = 0;
    r.closure_stations.clear();
    r.findings.push_back({"F5", FindingSeverity::fail, EpdmZone::aft_closure_nozzle_entry, "aft"});
    std::vector<CheckRow> rows = epdm_checks(r, liner);
    std::vector<std::string> ids;
    for (const CheckRow& c : rows) ids.push_back(c.id + (c.advisory ? " advisory" : ""));
    EXPECT_EQ(ids, (std::vector<std::string>{"liner.epdm.f3", "liner.epdm.f6.1 advisory", "liner.epdm.f6.5 advisory",
                                             "liner.epdm.f5.aft", "liner.epdm.f8 advisory"}));
    EXPECT_FALSE(rows[3].pass);
    // The F8 finding is still in the result, so its row stays although both numbers behind it are
    // gone; they have to read 0 instead of coming from an empty list or an unset value.
    r.stations.clear();
    r.review_k.reset();
    rows = epdm_checks(r, liner);
    EXPECT_EQ(rows.back().applied, 0);
    EXPECT_EQ(rows.back().allowable, 0);

    // The default fractions give ids ending in 1, 5 and 10; no F3 or F8 without their inputs.
    EpdmResult plain;
    // A result that has only debond rows still gets an aft F5 row, so that row needs no finding to
    // appear.
    debond_rows(epdm_design(), liner, nullptr, 0.45, 5e6, plain);
    rows = epdm_checks(plain, liner);
    ids.clear();
    for (const CheckRow& c : rows) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"liner.epdm.f6.1", "liner.epdm.f6.5", "liner.epdm.f6.10",
                                             "liner.epdm.f5.aft"}));
}

}  // namespace
}  // namespace vessora
