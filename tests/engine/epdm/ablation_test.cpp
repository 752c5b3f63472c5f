#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/materials.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

const std::vector<double> stock = default_sheet_stock();

TEST(EpdmStock, ThinnestSheetThatReaches) {
    EXPECT_EQ(pick_stock_thickness(stock, 0.0015875), 0.0015875);
    EXPECT_EQ(pick_stock_thickness(stock, 0.0015875 + 5e-10), 0.0015875);
    EXPECT_EQ(pick_stock_thickness(stock, 0.0015875 + 2e-9), 0.0023812499999999997);
    EXPECT_EQ(pick_stock_thickness(stock, 0.007), std::nullopt);
    EXPECT_EQ(pick_stock_thickness(std::vector<double>{0.004, std::nan(""), -1, 0, 0.002}, 0), 0.002);
    EXPECT_EQ(pick_stock_thickness(std::vector<double>{}, 0.001), std::nullopt);
}

// With the burn ending at 2 s stations are started on whole hundredths of a
// second: two stations uncovered 3 ms and 8 ms after 1.2 s both start at
// 1.2 s with 0.8 s of exposure, each keeping its own uncover time.
TEST(EpdmAblation, StationsUncoveredWithinOneStepShareAStart) {
    const CaseDesign d = epdm_design();
    CaseLoads loads = epdm_loads();
    vessora::Run& r = loads.runs[0];
    r.t.clear();
    r.pressure.clear();
    r.burn_end = 2;
    r.z = {0, 0.005, 0.01};
    r.exposed_at = {1.203, 1.208, 1.5};
    r.mass_flux.clear();
    EpdmContext c = epdm_context_of(d, &loads);
    c.room = c.propellant_length = 0.01;
    const EpdmResult res = epdm_ablation(c, d);
    ASSERT_EQ(res.t_end, 2);
    ASSERT_EQ(res.stations.size(), 3u);
    const EpdmStation& a = res.stations[0];
    const EpdmStation& b = res.stations[1];
    EXPECT_EQ(a.t_uncover, 1.203);
    EXPECT_EQ(b.t_uncover, 1.208);
    EXPECT_DOUBLE_EQ(a.t_exposure, 0.8);
    EXPECT_EQ(a.t_exposure, b.t_exposure);
    EXPECT_EQ(a.affected_depth, b.affected_depth);
    EXPECT_EQ(a.peak_bond, b.peak_bond);
    EXPECT_NEAR(a.affected_depth, 0.8 * 9.2e-5 * 1.5, 1e-15);  // all aft case wall, constant rate
    EXPECT_DOUBLE_EQ(res.stations[2].t_exposure, 0.5);
    EXPECT_LT(res.stations[2].peak_bond, a.peak_bond);
}

TEST(EpdmAblation, WithoutLoadsEveryStationSeesTheWholeBurn) {
    const CaseDesign d = epdm_design(3);
    const EpdmContext c = epdm_context_of(d);
    const EpdmResult res = epdm_ablation(c, d);
    ASSERT_EQ(res.stations.size(), 101u);  // 0.5 m in 5 mm steps, both ends included
    EXPECT_EQ(res.stations.front().x, 0);
    EXPECT_EQ(res.stations.back().x, 0.5);
    for (const EpdmStation& st : res.stations) {
        EXPECT_EQ(st.t_uncover, 0.0);
        EXPECT_EQ(st.t_exposure, 3);
    }
    EXPECT_EQ(res.exposure_basis, "No Granulon burnback: every station exposed for the whole burn, 3.00 s (conservative)");
    ASSERT_FALSE(res.findings.empty());
    EXPECT_EQ(res.findings[0].id, "INPUT");
    EXPECT_EQ(res.findings[0].text,
              "No Granulon motor linked: every station is taken as exposed for the whole burn (3.00 s), which errs "
              "safe. Link the Granulon motor for each station's own exposure.");
    // The aft zone: two case inside diameters forward of the grain's aft face.
    const double aft_start = 0.5 - 2 * (0.1016 - 2 * 0.003175);
    for (const EpdmStation& st : res.stations) {
        EXPECT_EQ(st.zone, st.x >= aft_start ? EpdmZone::aft_case_wall : EpdmZone::case_wall) << st.x;
        EXPECT_EQ(st.multiplier, st.zone == EpdmZone::aft_case_wall ? 1.5 : 1.0);
    }

    EpdmContext none = c;
    none.room = none.propellant_length = 0;
    const EpdmResult empty = epdm_ablation(none, d);
    ASSERT_EQ(empty.stations.size(), 2u);
    EXPECT_EQ(empty.stations[0].x, 0);
    EXPECT_EQ(empty.stations[1].x, 0);
}

TEST(EpdmAblation, BlockedWithoutARate) {
    CaseDesign d = epdm_design();
    d.liner.epdm->material = epdm_material_preset(EpdmPreset::commercial_unknown);
    const EpdmResult res = epdm_ablation(epdm_context_of(d), d);
    const std::string why =
        "No affected rate: commercial EPDM sheet has no solid-motor data. Enter a rate, link Quellbank measurements, "
        "or opt in to the stand-in rate.";
    EXPECT_EQ(res.blocked, why);
    EXPECT_TRUE(res.stations.empty());
    EXPECT_TRUE(res.closure_stations.empty());
    EXPECT_TRUE(res.zones.empty());
    EXPECT_EQ(res.required_nominal, std::nullopt);
    EXPECT_EQ(res.stock_pick, std::nullopt);
    EXPECT_EQ(res.governing_station, 0u);
    EXPECT_EQ(res.trace, EpdmTrace{});
    EXPECT_EQ(res.t_end, 3);
    EXPECT_FALSE(res.structural_note.empty());
    ASSERT_GE(res.findings.size(), 2u);
    EXPECT_EQ(res.findings[1].id, "BLOCKED");
    EXPECT_EQ(res.findings[1].severity, FindingSeverity::fail);
    EXPECT_EQ(res.findings[1].text, why);
    for (const EpdmFinding& f : res.findings) {
        EXPECT_NE(f.id, "F3");
        EXPECT_NE(f.id, "F8");
    }
    EXPECT_FALSE(res.debond.empty());

    const std::vector<CheckRow> rows = epdm_checks(res, *d.liner.epdm);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "liner.epdm.rate");
    EXPECT_EQ(rows[0].name, "EPDM affected rate known");
    EXPECT_EQ(rows[0].basis, why);
    EXPECT_FALSE(rows[0].pass);
    EXPECT_EQ(rows[0].margin, -1);

    const std::string report = write_epdm_report(res, *d.liner.epdm);
    EXPECT_NE(report.find("\n\n**Analysis blocked:** " + why + "\n\n## Inputs\n"), std::string::npos);
    for (const char* section : {"## Required thickness by zone", "## Findings", "## Debond sensitivity (F6)",
                                "## Placeholders used", "## Build checklist", "## Sources"}) {
        EXPECT_NE(report.find(section), std::string::npos) << section;
    }
    EXPECT_NE(report.find("No sheet up to 1 in meets every criterion.\n"), std::string::npos);
}

// The thickness search ends on the thinnest sheet (to twelve halvings) whose
// bond line stays under its limit: that sheet holds with its bond line just
// under the limit, one step or 1% thinner does not, and across it the peak
// falls as the sheet thickens, smoothly: by about 1 K for each 2% here, where a
// run ended before the heat arrives drops it by tens of kelvin. Through a
// thick sheet on the aluminium wall the bond line warms long after the soak
// towards where the stack settles, which is its peak; a history follows the
// cool-down to its end.
TEST(EpdmAblation, RequiredThicknessHoldsTheBondLine) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();
    const double tol = 0.000127;
    const double limit = 333.15;
    for (const CaseLoads* linked : {static_cast<const CaseLoads*>(nullptr), &loads}) {
        SCOPED_TRACE(linked ? "linked" : "typed");
        const EpdmContext c = epdm_context_of(d, linked);
        const EpdmResult res = epdm_ablation(c, d);
        ASSERT_EQ(res.zones.size(), 2u);
        const double soak = 10;
        const WallConductionContext wc{0.3, 1000, 1700, d.loads.ambient_t, 450 + 273.15, res.t_end, soak, {}};
        for (const EpdmZoneResult& z : res.zones) {
            SCOPED_TRACE(static_cast<int>(z.zone));
            ASSERT_EQ(z.governing, GoverningCriterion::c2);
            ASSERT_TRUE(z.required_nominal);
            const EpdmStation& st = res.stations[z.station];
            EXPECT_EQ(st.required_nominal, z.required_nominal);
            const auto rate = [&](double) { return 9.2e-5 * st.multiplier; };
            const auto run = [&](double nominal) {
                return epdm_wall_conduction(wc, nominal - tol, c.tube_material, d.tube.wall, st.t_uncover.value_or(0),
                                            rate, false, true);
            };
            const double required = *z.required_nominal;
            const double t1 = st.affected_depth + tol + 1e-5;
            const double step = (0.0254 - t1) / 4096;
            const double held = run(required).peak_bond;
            EXPECT_LE(held, limit);
            EXPECT_GT(held, limit - 0.5);
            EXPECT_GT(run(required - step).peak_bond, limit);
            EXPECT_GT(run(0.99 * required).peak_bond, limit);
            std::optional<double> thinner_peak;
            for (int k = 0; k <= 20; ++k) {
                const double nominal = required * (0.8 + 0.02 * k);
                SCOPED_TRACE(nominal);
                const ConductionResult r = run(nominal);
                if (thinner_peak) {
                    EXPECT_LE(r.peak_bond, *thinner_peak);
                    EXPECT_LT(*thinner_peak - r.peak_bond, 2.0);
                }
                thinner_peak = r.peak_bond;
                EXPECT_TRUE(std::isinf(r.t_peak));
                ASSERT_TRUE(r.trace);
                EXPECT_GT(r.trace->t.back(), res.t_end + soak + 900);
            }
            EXPECT_EQ(z.stock, std::nullopt);  // more than a quarter inch
            EXPECT_EQ(z.sf, 2.0);
            EXPECT_DOUBLE_EQ(z.rate, 9.2e-5 * st.multiplier);
            EXPECT_EQ(z.rate_source.substr(0, 4), "S4: ");
        }
        EXPECT_EQ(res.required_nominal, std::fmax(*res.zones[0].required_nominal, *res.zones[1].required_nominal));
        EXPECT_EQ(res.stock_pick, std::nullopt);
    }
}

// The required thickness falls as the bond line's limit rises, in every
// zone; a limit under where an inch of sheet settles (about 322 K here) is
// not met.
TEST(EpdmAblation, RequiredThicknessFallsAsTheBondLimitRises) {
    CaseDesign d = epdm_design();
    std::vector<std::optional<double>> wall, aft;
    for (const double limit : {315.0, 325.0, 333.15, 345.0, 360.0, 400.0}) {
        SCOPED_TRACE(limit);
        d.liner.epdm->case_bond.bondline_limit = Sourced{limit, provenance::UserEntered{"datasheet"}};
        const EpdmResult res = epdm_ablation(epdm_context_of(d), d);
        ASSERT_EQ(res.zones.size(), 2u);
        wall.push_back(res.zones[0].required_nominal);
        aft.push_back(res.zones[1].required_nominal);
    }
    EXPECT_EQ(wall[0], std::nullopt);
    EXPECT_EQ(aft[0], std::nullopt);
    for (std::size_t i = 2; i < wall.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(wall[i - 1] && wall[i] && aft[i - 1] && aft[i]);
        EXPECT_LT(*wall[i], *wall[i - 1]);
        EXPECT_LT(*aft[i], *aft[i - 1]);
    }
}

// The hottest station's history comes from the run its temperatures came
// from, which the stations share: it is the history that station's own run
// gives alone, typed loads or linked.
TEST(EpdmAblation, HottestStationsHistoryIsItsOwnRunsAlone) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();
    for (const CaseLoads* linked : {static_cast<const CaseLoads*>(nullptr), &loads}) {
        SCOPED_TRACE(linked ? "linked" : "typed");
        const EpdmContext c = epdm_context_of(d, linked);
        const EpdmResult res = epdm_ablation(c, d);
        ASSERT_FALSE(res.stations.empty());
        const EpdmStation& st = res.stations[res.governing_station];
        ASSERT_TRUE(st.t_uncover);
        const double dq = std::fmax(res.t_end / 200, 0.0001);
        const double start = std::fmin(std::floor(*st.t_uncover / dq) * dq, res.t_end);
        const WallConductionContext wc{0.3, 1000, 1700, d.loads.ambient_t, 450 + 273.15, res.t_end, 10, {}};
        const auto rate = [&](double) { return 9.2e-5 * st.multiplier; };
        const ConductionResult alone =
            epdm_wall_conduction(wc, res.installed_min, c.tube_material, d.tube.wall, start, rate, false, true);
        ASSERT_TRUE(alone.trace);
        EXPECT_EQ(st.peak_bond, alone.peak_bond);
        EXPECT_EQ(res.trace.t, alone.trace->t);
        EXPECT_EQ(res.trace.bond, alone.trace->bond);
        EXPECT_EQ(res.trace.wall, alone.trace->wall);
        EXPECT_EQ(res.trace.wall_mean, alone.trace->wall_mean);
        EXPECT_EQ(res.trace.outer, alone.trace->outer);
        EXPECT_EQ(res.trace.front, alone.trace->front);
        EXPECT_GT(res.trace.t.size(), 100u);
    }
}

TEST(EpdmAblation, OutcomeOfTheCriteria) {
    struct Case {
        const char* name;
        double limit;  // K
        std::optional<GoverningCriterion> governing;
        bool required;
    };
    const Case cases[] = {
        // Every trial passes at T1, which lies under C1's nominal.
        {"limit far above", 2000, GoverningCriterion::c1, true},
        // Below the initial temperature nothing up to an inch holds the bond line.
        {"limit below the start", 250, GoverningCriterion::c2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CaseDesign d = epdm_design();
        d.liner.epdm->case_bond.bondline_limit = Sourced{k.limit, provenance::UserEntered{}};
        const EpdmResult res = epdm_ablation(epdm_context_of(d), d);
        ASSERT_EQ(res.zones.size(), 2u);
        for (const EpdmZoneResult& z : res.zones) {
            EXPECT_EQ(z.governing, k.governing);
            EXPECT_EQ(z.required_nominal.has_value(), k.required);
            if (k.required) {
                EXPECT_EQ(*z.required_nominal, res.stations[z.station].c1_nominal);
                EXPECT_EQ(z.stock, pick_stock_thickness(stock, *z.required_nominal));
            }
        }
        EXPECT_EQ(res.required_nominal.has_value(), k.required);
        EXPECT_EQ(res.stock_pick.has_value(), k.required);
    }
}

// The least margin of the case at temperature against Lamé's thick cylinder
// (von Mises at the bore, closed ends) and the thin-wall hoop stress, at the
// derated strengths of the hottest bond line in the burn, the MEOP held.
TEST(EpdmAblation, StrengthMarginAgainstLameAndHoop) {
    struct Case {
        const char* name;
        std::optional<TubeSupply> supply;
        double least_wall;
    };
    // Stock whose bore is the design's, turned down or bought to size; and
    // stock bored out to the design's bore, whose wall runs from the least OD
    // to the bore at its largest, 0.002 in over.
    TubeSupply turned;
    turned.stock_od = 0.1100;
    turned.stock_wall = 0.007375;
    turned.wall_tol = 0.0002;
    turned.eccentricity = 0.05;
    turned.eccentricity_min = 0.0001;
    TubeSupply drawn = turned;
    drawn.stock_od = 0.1016;
    drawn.stock_wall = 0.003175;
    TubeSupply bored = turned;
    bored.stock_wall = 0.008;
    const Case cases[] = {
        {"no supply", std::nullopt, 0.003175},
        {"turned from larger stock", turned, 0.003175 - 0.05 * 0.007375},
        {"bought to size", drawn, 0.003175 - 0.0002},
        {"bored out from its stock", bored, 0.003175 - 0.0000508},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CaseDesign d = epdm_design();
        d.liner.epdm->case_bond.bondline_limit = Sourced{2000, provenance::UserEntered{}};
        d.tube.supply = k.supply;
        const EpdmContext c = epdm_context_of(d);
        const EpdmResult res = epdm_ablation(c, d);
        ASSERT_TRUE(res.structural);
        const auto [m, t, x] = *res.structural;
        const EpdmStation* st = nullptr;
        for (const EpdmStation& s : res.stations) {
            if (s.x == x && !st) st = &s;
        }
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(st->min_margin, (std::array<double, 2>{m, t}));

        const double p = d.loads.meop;
        const double a = (0.1016 - 2 * 0.003175) / 2, b = a + k.least_wall;
        // Lamé: σr = A − B/r², σθ = A + B/r², σz = A with A = p a²/(b² − a²), B = p a² b²/(b² − a²).
        const double A = p * a * a / (b * b - a * a), B = p * a * a * b * b / (b * b - a * a);
        const double sr = A - B / (a * a), st_ = A + B / (a * a), sz = A;
        const double mises = std::sqrt(((sr - st_) * (sr - st_) + (st_ - sz) * (st_ - sz) + (sz - sr) * (sz - sr)) / 2);
        const double hoop = p * (a + b) / 2 / (b - a);
        const Allowables hot = allowables_at(c.tube_material, st->burning_wall, d.factors.exposure_h);
        const double expected = std::fmin(hot.fty / (1.25 * mises), hot.ftu / (1.5 * hoop)) - 1;
        EXPECT_NEAR(m, expected, 1e-12);
        EXPECT_LE(t, res.t_end);
        EXPECT_EQ(res.structural_note,
                  "6061-T6 aluminium at the case's inner-surface temperature through the burn, against Granulon's "
                  "pressure (or the MEOP held through the burn), 0.5 h strength curve (MIL-HDBK-5J), df_yield 1.25 and "
                  "df_ultimate 1.5.");
    }
}

TEST(EpdmAblation, WoundTubeHasNoStrengthMargin) {
    CaseDesign d = epdm_design();
    d.tube.winding = Winding{};
    const EpdmContext c = epdm_context_of(d);
    const EpdmResult res = epdm_ablation(c, d);
    for (const EpdmStation& st : res.stations) EXPECT_EQ(st.min_margin, std::nullopt);
    EXPECT_EQ(res.structural, std::nullopt);
    for (const EpdmZoneResult& z : res.zones) EXPECT_NE(z.governing, GoverningCriterion::c3);
    EXPECT_EQ(res.structural_note,
              "No temperature derating data for 6061-T6 aluminium: F3 is not evaluated; peak wall temperature is "
              "reported instead.");
}

// With the aft zone no harsher than the wall every station heats alike, and
// of equally hot stations the last governs.
TEST(EpdmAblation, LastOfEquallyHotStationsGoverns) {
    CaseDesign d = epdm_design();
    d.liner.epdm->settings.mult_aft_wall = 1;
    const EpdmResult res = epdm_ablation(epdm_context_of(d), d);
    for (const EpdmStation& st : res.stations) EXPECT_EQ(st.peak_bond, res.stations[0].peak_bond);
    EXPECT_EQ(res.governing_station, res.stations.size() - 1);
    ASSERT_FALSE(res.trace.t.empty());
    EXPECT_EQ(res.trace.bond, res.trace.wall);
    EXPECT_EQ(res.trace.t.size(), res.trace.front.size());
    double most = 0;
    for (double b : res.trace.bond) most = std::fmax(most, b);
    // The history's steps through the cool-down rise towards the settled
    // peak, which they reach but for rounding.
    EXPECT_TRUE(std::isinf(res.stations.back().t_peak));
    EXPECT_NEAR(most, res.stations.back().peak_bond, 1e-6);
}

TEST(EpdmAblation, ClosureInsulation) {
    CaseDesign d = epdm_design();
    d.forward.insulation = Insulation{"epdm-liner-sheet", 0.004};
    d.aft.insulation = Insulation{"epdm", 0.005};
    const EpdmContext c = epdm_context_of(d);
    EpdmResult res = epdm_ablation(c, d);
    ASSERT_EQ(res.closure_stations.size(), 2u);
    const EpdmStation& fwd = res.closure_stations[0];
    const EpdmStation& aft = res.closure_stations[1];
    EXPECT_EQ(fwd.zone, EpdmZone::forward_closure);
    EXPECT_EQ(fwd.x, 0);
    EXPECT_EQ(fwd.multiplier, 1);
    EXPECT_EQ(aft.zone, EpdmZone::aft_closure_nozzle_entry);
    EXPECT_EQ(aft.x, 0.5);
    EXPECT_EQ(aft.multiplier, 2);
    EXPECT_EQ(aft.t_uncover, 0.0);
    EXPECT_EQ(aft.t_exposure, 3);
    EXPECT_NEAR(aft.affected_depth, 3 * 2 * 9.2e-5, 1e-15);
    EXPECT_NEAR(aft.rate, 2 * 9.2e-5, 1e-15);
    EXPECT_DOUBLE_EQ(aft.virgin_remaining, 0.005 - 0.000127 - aft.affected_depth);
    ASSERT_EQ(res.zones.size(), 4u);
    EXPECT_EQ(res.zones[2].zone, EpdmZone::forward_closure);
    EXPECT_EQ(res.zones[2].station, 0u);  // an index into the closure stations
    EXPECT_EQ(res.zones[3].station, 1u);
    EXPECT_EQ(res.zones[3].multiplier, 2);

    // A closure of a material the library lacks is left out without a word.
    d.forward.material = "unobtainium";
    res = epdm_ablation(c, d);
    ASSERT_EQ(res.closure_stations.size(), 1u);
    EXPECT_EQ(res.closure_stations[0].zone, EpdmZone::aft_closure_nozzle_entry);
    EXPECT_EQ(res.zones.back().station, 0u);
    // Another insulation material is not EPDM.
    d.aft.insulation = Insulation{"epdm-line", 0.005};
    EXPECT_TRUE(epdm_ablation(c, d).closure_stations.empty());
}

// The search's answer is the plain bisection's, to the bit, whatever the
// measure says (exact, curved, rough, misleading or missing). A measure near
// linear in the nominal saves most of the bisection's fourteen trials; one
// that curves hard wastes four at most.
TEST(EpdmAblation, SearchAnswersAsThePlainBisection) {
    const double t1 = 0.000286, t_max = 0.0254;
    const auto plain = [&](double threshold) -> std::optional<double> {
        if (t1 >= threshold) return t1;
        if (t_max < threshold) return std::nullopt;
        double lo = t1, hi = t_max;
        for (int k = 0; k < 12; ++k) {
            const double mid = (lo + hi) / 2;
            (mid >= threshold ? hi : lo) = mid;
        }
        return hi;
    };
    using Measure = std::function<std::optional<double>(double x, double threshold)>;
    struct Case {
        const char* name;
        Measure measure;
        int most_trials;  // with the threshold inside the span, where the bisection makes 14
    };
    const std::vector<Case> cases = {
        {"linear", [](double x, double th) { return th - x; }, 5},
        {"one over the rise", [](double x, double th) { return 1 / (x + 0.004) - 1 / (th + 0.004); }, 18},
        {"steep then flat", [](double x, double th) { return std::exp(-x / 0.002) - std::exp(-th / 0.002); }, 18},
        {"rough", [](double x, double th) { return th - x + 3e-6 * std::sin(x * 1e5); }, 8},
        {"rising the wrong way", [](double x, double th) { return x - th; }, 14},
        {"failing runs only",
         [](double x, double th) { return x < th ? std::optional<double>(th - x) : std::nullopt; }, 14},
        {"passing runs only",
         [](double x, double th) { return x >= th ? std::optional<double>(th - x) : std::nullopt; }, 14},
        {"none", [](double, double) { return std::nullopt; }, 14},
    };
    // On a halving, just either side of one, across the span, at its ends
    // and past them.
    const double step = (t_max - t1) / 4096;
    std::vector<double> thresholds = {0.0001, t1, t1 + 1e-12, 0.012843, t1 + 2048 * step, t1 + 2048 * step + 1e-12,
                                      t1 + 2048 * step - 1e-12, 0.017104, 0.018521, t_max - 1e-9, t_max, 0.03};
    for (int k = 1; k < 40; ++k) thresholds.push_back(t1 + k * (t_max - t1) / 40 + 1e-7 * k);
    for (const Case& c : cases) {
        for (const double threshold : thresholds) {
            int trials = 0;
            const auto answer = thinnest_passing(t1, t_max, [&](double x) {
                ++trials;
                return SearchTrial{x >= threshold, c.measure(x, threshold)};
            });
            SCOPED_TRACE(std::string(c.name) + " at " + fmt::format("{}", threshold));
            ASSERT_EQ(answer.has_value(), plain(threshold).has_value());
            if (answer) {
                EXPECT_EQ(*answer, *plain(threshold));
            }
            if (threshold > t1 && threshold <= t_max) {
                EXPECT_LE(trials, c.most_trials);
            }
        }
    }
    // A start that is not a number ends as the bisection does.
    const auto nan_start = thinnest_passing(std::nan(""), t_max, [](double x) {
        return SearchTrial{x >= 0.01, 0.01 - x};
    });
    EXPECT_EQ(nan_start, t_max);
}

}  // namespace
}  // namespace vessora
