/*
 * Follows the inputs of an ablation estimate from the motor to a rate at a station. An exposure
 * context is built first, from typed values or a linked run, and fixes the end of the burn;
 * uncover times and mass fluxes are then read from the run or that context. Measured thicknesses
 * become rate fits by way of the context, and the fits or the liner's own entries become one rate
 * per zone, which a multiplier and a flux law adjust at each station. The expected values are
 * small enough to check by hand, and the basis and blocking texts are compared word for word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

const double nan = std::nan("");

// Both lengths default to 0.5 m and the pressure is the design's own MEOP, so a test names only
// what it varies. Null loads select the typed values.
ExposureContext context_of(const CaseDesign& d, const CaseLoads* loads, double length = 0.5, double aft = 0.5) {
    return build_exposure_context(d, loads, length, aft, d.loads.meop, Settings{});
}

// ---------------------------------------------------------------- end of the burn

TEST(EpdmBurnEnd, TypedBurnTimeWithoutLoads) {
    const CaseDesign d = epdm_design(2.345);
    const ExposureContext c = context_of(d, nullptr);
    // The time itself is kept in full; only the text rounds it, to 2.35 s.
    EXPECT_EQ(c.t_end, 2.345);
    EXPECT_EQ(c.t_end_basis, "typed-in burn time, 2.35 s");
    EXPECT_EQ(c.run, nullptr);
    EXPECT_FALSE(c.from_loads);
}

TEST(EpdmBurnEnd, FromThePressureCurve) {
    const CaseDesign d = epdm_design();
    struct Case {
        const char* name;
        std::vector<double> t, p;  // p gauge
        double burn_end;
        double t_end;
        std::string basis;
    };
    // The burn ends at the later of the 5% crossing and the run's own burn end. A usable trace
    // needs equal lengths, at least two samples and a positive peak; failing that, the burn end is
    // taken alone and the text says so. In the third case 5% of the peak is 0.5 and the last
    // pressure is 9, so the last time, 2.0 s, stands in for the crossing and beats the burn end of
    // 1.5 s.
    const Case cases[] = {
        // Peak 10; 5% is 0.5, crossed between 2 s (1.0) and 3 s (0.0) at 2.5 s.
        {"crossing between samples", {0, 1, 2, 3}, {0, 10, 1, 0}, 2.2, 2.5,
         "Granulon standard run: pressure below 5% of peak at 2.50 s [PLACEHOLDER threshold]"},
        {"burn end later than the crossing", {0, 1, 2, 3}, {0, 10, 1, 0}, 2.7, 2.7,
         "Granulon standard run: pressure below 5% of peak at 2.70 s [PLACEHOLDER threshold]"},
        {"never falls below: the last time", {0, 1, 2}, {0, 10, 9}, 1.5, 2.0,
         "Granulon standard run: pressure below 5% of peak at 2.00 s [PLACEHOLDER threshold]"},
        {"burn end not a number leaves the crossing", {0, 1, 2, 3}, {0, 10, 1, 0}, nan, 2.5,
         "Granulon standard run: pressure below 5% of peak at 2.50 s [PLACEHOLDER threshold]"},
        {"times and pressures differ in length", {0, 1, 2}, {0, 10}, 1.75, 1.75,
         "Granulon standard run's burn end, 1.75 s (no pressure trace)"},
        {"one sample", {0}, {10}, 1.25, 1.25, "Granulon standard run's burn end, 1.25 s (no pressure trace)"},
        {"no positive peak", {0, 1}, {0, 0}, 1.25, 1.25, "Granulon standard run's burn end, 1.25 s (no pressure trace)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseLoads loads = epdm_loads();
        vessora::Run& r = loads.runs[0];
        r.t = c.t;
        r.pressure.clear();
        // The cases are written in gauge pressure but the run holds absolute values, so one
        // atmosphere is added. If it were not taken off again, a peak of 10 Pa would vanish in
        // 101325 and the pressure would never seem to fall below 5%.
        for (double p : c.p) r.pressure.push_back(p + 101325);
        r.burn_end = c.burn_end;
        const ExposureContext x = context_of(d, &loads);
        EXPECT_DOUBLE_EQ(x.t_end, c.t_end);
        EXPECT_EQ(x.t_end_basis, c.basis);
        EXPECT_TRUE(x.from_loads);
    }
}

TEST(EpdmBurnEnd, ErosiveRunByItsExactLabel) {
    const CaseDesign d = epdm_design();
    CaseLoads loads = epdm_loads();
    loads.runs.push_back(loads.runs[0]);
    loads.runs[1].burn_end = 9;
    // A single sample is no usable trace, so the copied run's end must come from its burn end of 9
    // s, which tells it apart from the first run.
    loads.runs[1].t = {0};
    for (const char* label : {"Erosive", "erosive"}) {
        loads.runs[1].label = label;
        const ExposureContext x = context_of(d, &loads);
        // The addresses are compared because the context points into the loads and doesn't copy
        // the run. The loads must therefore outlive the context, and adding runs while one is in
        // use could leave its pointer dangling.
        EXPECT_EQ(x.run, std::string(label) == "erosive" ? &loads.runs[1] : &loads.runs[0]) << label;
    }
    // This relies on the loop's order: its last pass leaves the label as "erosive", which is the
    // spelling that matches.
    EXPECT_EQ(context_of(d, &loads).t_end_basis, "Granulon erosive run's burn end, 9.00 s (no pressure trace)");
}

// A gauge file and an absolute file of one motor end the burn at one time
// and hold the wall at one pressure: the ambient comes off only once.
TEST(EpdmBurnEnd, GaugeAndAbsoluteFilesOfOneMotorAgree) {
    const CaseDesign d = epdm_design();
    const CaseLoads absolute = epdm_loads(6.9e6, false);
    const CaseLoads gauge = epdm_loads(6.9e6, true);
    const ExposureContext a = context_of(d, &absolute);
    const ExposureContext g = context_of(d, &gauge);
    EXPECT_EQ(a.ambient, 101325);
    EXPECT_EQ(g.ambient, 0);
    EXPECT_DOUBLE_EQ(a.t_end, g.t_end);

    // The same agreement is checked through the whole ablation run, where the ambient could be
    // taken off a second time. The structural margin and its time are compared, the time with a
    // looser tolerance.
    const EpdmResult ra = epdm_ablation(epdm_context_of(d, &absolute), d);
    const EpdmResult rg = epdm_ablation(epdm_context_of(d, &gauge), d);
    ASSERT_TRUE(ra.structural && rg.structural);
    EXPECT_NEAR((*ra.structural)[0], (*rg.structural)[0], 1e-12);
    EXPECT_NEAR((*ra.structural)[1], (*rg.structural)[1], 1e-9);
}

// ---------------------------------------------------------------- uncover time and mass flux

TEST(EpdmUncover, StationTimes) {
    // The last station has no time, meaning that the web over it never burns out. The cases hold a
    // pointer to this one run, so a change to it reaches all that use it.
    vessora::Run run;
    run.z = {0.1, 0.2, 0.3};
    run.exposed_at = {1.0, 2.0, std::nullopt};
    struct Case {
        const char* name;
        const vessora::Run* run;
        std::vector<std::optional<double>> end_exposed;
        double x;
        std::optional<double> expected;
    };
    // Aft of the propellant's aft face the wall is bare from time zero, but a tiny overshoot such
    // as 1e-10 still counts as on the face. Elsewhere times are interpolated: 0.125 is a quarter
    // of the way from 1.0 to 2.0, giving 1.25. Beside a station with no time the timed neighbour
    // is used, and outside the stations the nearest end one. An end face passing by can only make
    // the result earlier, so at 0.15 a face at 3.0 loses to 1.5.
    const Case cases[] = {
        {"no run", nullptr, {}, 0.15, 0.0},
        {"1 mm aft of the aft face", &run, {}, 0.401, 0.0},
        {"at the aft face plus 1e-10 is looked up", &run, {}, 0.4 + 1e-10, std::nullopt},
        {"before the first station", &run, {}, 0.05, 1.0},
        {"between two timed stations", &run, {}, 0.125, 1.25},
        {"between a time and none", &run, {}, 0.25, 2.0},
        {"beyond the last station", &run, {}, 0.35, std::nullopt},
        {"an end face passing earlier", &run, {1.5, 1.5, 1.5}, 0.25, 1.5},
        {"an end face passing later", &run, {3.0, 3.0, 3.0}, 0.15, 1.5},
        {"an end face where the web never burns out", &run, {3.0, 3.0, 3.0}, 0.35, 3.0},
        {"an end face time not a number", &run, {nan, nan, nan}, 0.15, 1.5},
        {"neither list has a time", &run, {std::nullopt, std::nullopt, std::nullopt}, 0.35, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.end_exposed_at = c.end_exposed;
        const std::optional<double> u = uncover_time(c.run, c.x, 0.4);
        // No value and 0.0 are opposite answers, never uncovered and uncovered from the start, so
        // presence is checked before the value is read.
        ASSERT_EQ(u.has_value(), c.expected.has_value());
        if (u) {
            EXPECT_DOUBLE_EQ(*u, *c.expected);
        }
    }
    // A run without stations counts as exposed from time zero, like no run at all, which is the
    // severe assumption.
    vessora::Run no_stations;
    EXPECT_EQ(uncover_time(&no_stations, 0.1, 0.4), 0.0);
}

TEST(EpdmUncover, MassFlux) {
    const CaseDesign d = epdm_design();  // 300 kg/(m²·s) typed
    const ExposureContext typed = context_of(d, nullptr, 0.4);
    // The typed flux is the value at the aft end and falls in proportion to x over the 0.4 m
    // length: 0.2 gives half of 300. At 0.02 proportion would give 15, so the floor of 75 applies,
    // and beyond the end it stays at 300.
    EXPECT_DOUBLE_EQ(station_mass_flux(typed, 0.4, 1), 300);
    EXPECT_DOUBLE_EQ(station_mass_flux(typed, 0.2, 1), 150);
    EXPECT_DOUBLE_EQ(station_mass_flux(typed, 0.02, 1), 75);  // never below a quarter
    EXPECT_DOUBLE_EQ(station_mass_flux(typed, 0.8, 1), 300);

    const CaseLoads loads = epdm_loads();  // station i: 100 + 20 i at 0 s, 50 + 10 i at 3 s
    const ExposureContext linked = context_of(d, &loads);
    // Flux is interpolated in time but not along the length. Position 0.1 is station 2, with 140
    // at 0 s and 70 at 3 s, so 1.5 s gives 105; position 0.13 simply takes the nearer station 3,
    // with 160.
    EXPECT_DOUBLE_EQ(station_mass_flux(linked, 0.1, 0), 140);
    EXPECT_DOUBLE_EQ(station_mass_flux(linked, 0.1, 1.5), 105);
    // Halfway between stations 0.1 and 0.15 the first is taken.
    EXPECT_DOUBLE_EQ(station_mass_flux(linked, 0.125, 0), 140);
    EXPECT_DOUBLE_EQ(station_mass_flux(linked, 0.13, 0), 160);
}

// ---------------------------------------------------------------- measured rates

Measurement measurement(std::string test, double x, double pre, double post, std::optional<double> t_exp,
                        std::optional<EpdmZone> zone = EpdmZone::case_wall) {
    // The rate later comes from (pre − post) over the exposure time. Leaving out the time or the
    // zone makes the fit take it from the motor.
    Measurement m;
    m.test_id = std::move(test);
    m.x = x;
    m.zone = zone;
    m.pre = pre;
    m.post_virgin = post;
    m.t_exp = t_exp;
    return m;
}

TEST(EpdmRateFits, FewerThanThreeTestsTakeTheWorstRate) {
    const CaseDesign d = epdm_design();
    EpdmLiner liner = default_epdm_liner();
    // Three measurements from two tests; the ones that cannot give a rate drop out.
    liner.measurements = {measurement("T2", 0.1, 0.003, 0.0027, 3), measurement("T1", 0.2, 0.003, 0.0024, 3),
                          measurement("T2", 0.3, 0.003, 0.0021, 3), measurement("T3", 0.3, 0.003, 0.003, 3),
                          measurement("T4", 0.3, 0.003, 0.002, 0), measurement("T5", 0.3, 0.003, 0.002, -1)};
    // T3 lost no thickness and T4 and T5 have no positive exposure, so they drop out. The other
    // three lose 0.3, 0.6 and 0.9 mm in 3 s, which is 0.1, 0.2 and 0.3 mm/s.
    const std::vector<RateFit> fits = fit_measured_rates(liner, context_of(d, nullptr));
    ASSERT_EQ(fits.size(), 1u);
    const RateFit& f = fits[0];
    EXPECT_EQ(f.zone, EpdmZone::case_wall);
    // What counts is distinct tests, and T2 appears twice, so three rates still come from only two
    // tests. That is too few for a spread or a power law to be trusted in design, and the greatest
    // rate is used instead.
    EXPECT_EQ(f.tests, (std::vector<std::string>{"T1", "T2"}));
    ASSERT_EQ(f.rates.size(), 3u);
    EXPECT_NEAR(f.rates[0], 0.0001, 1e-17);
    EXPECT_NEAR(f.rates[1], 0.0002, 1e-17);
    EXPECT_NEAR(f.rates[2], 0.0003, 1e-17);
    EXPECT_NEAR(f.mean, 0.0002, 1e-17);
    // The sample form, dividing by n − 1: the squares add up to 2e-8, half of that is 1e-8, and
    // its root is 1e-4. Dividing by three would give a smaller value.
    EXPECT_NEAR(f.sigma, 0.0001, 1e-17);
    EXPECT_DOUBLE_EQ(f.design, f.rates[2]);
    EXPECT_FALSE(f.power_law);
}

// Rates made from a known power law of the mass flux fit back to that law.
TEST(EpdmRateFits, ThreeTestsFitMeanPlusSigmaAndThePowerLaw) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();
    const ExposureContext ctx = context_of(d, &loads);
    EpdmLiner liner = default_epdm_liner();
    const double xs[] = {0.0, 0.2, 0.35, 0.5};
    for (int i = 0; i < 4; ++i) {
        // The flux is taken at the end of the burn, and the fit has to do the same. Each station's
        // flux halves in the same proportion over 3 s, so a fit at another time would still find
        // the exponent 0.8 but miss the coefficient 2e-6. The positions are spread out because
        // equal fluxes would leave the slope undefined.
        const double g = station_mass_flux(ctx, xs[i], ctx.t_end);
        const double rate = 2e-6 * std::pow(g, 0.8);
        liner.measurements.push_back(
            measurement("T" + std::to_string(i), xs[i], 0.004, 0.004 - rate * 2, 2, EpdmZone::case_wall));
    }
    const std::vector<RateFit> fits = fit_measured_rates(liner, ctx);
    ASSERT_EQ(fits.size(), 1u);
    const RateFit& f = fits[0];
    double mean = 0;
    for (double r : f.rates) mean += r / 4;
    double ss = 0;
    for (double r : f.rates) ss += (r - mean) * (r - mean);
    // The design rate is the mean plus two sample sigmas; with four rates the divisor is 3.
    EXPECT_NEAR(f.design, mean + 2 * std::sqrt(ss / 3), 1e-15);
    ASSERT_TRUE(f.power_law);
    EXPECT_NEAR((*f.power_law)[0], 2e-6, 1e-12);
    EXPECT_NEAR((*f.power_law)[1], 0.8, 1e-9);
    EXPECT_NEAR((*f.power_law)[2], 0, 1e-9);
}

TEST(EpdmRateFits, ZoneAndExposureFromTheMotor) {
    const CaseDesign d = epdm_design();
    const CaseLoads loads = epdm_loads();  // the web over x burns out at 2 − 2x s; t_end 2.99 s
    const ExposureContext ctx = context_of(d, &loads);
    EpdmLiner liner = default_epdm_liner();
    liner.measurements = {measurement("T1", 0.1, 0.003, 0.002, std::nullopt, std::nullopt),
                          measurement("T1", 0.45, 0.003, 0.002, std::nullopt, std::nullopt)};
    const std::vector<RateFit> fits = fit_measured_rates(liner, ctx);
    // Both measurements come from test T1, yet they land in different zones by position, and each
    // zone gets its own fit.
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[0].zone, EpdmZone::case_wall);
    // The exposure runs from the uncover time to the end of the burn: 2 − 2 × 0.1 = 1.8 s leaves
    // 1.19 s, and the station at 0.45, uncovered at 1.1 s, gets 1.89 s.
    EXPECT_NEAR(fits[0].rates[0], 0.001 / (ctx.t_end - 1.8), 1e-14);
    EXPECT_EQ(fits[1].zone, EpdmZone::aft_case_wall);
    EXPECT_NEAR(fits[1].rates[0], 0.001 / (ctx.t_end - 1.1), 1e-14);
}

// ---------------------------------------------------------------- zone rates

TEST(EpdmZoneRates, BlockingTexts) {
    EpdmLiner liner = default_epdm_liner();
    struct Case {
        const char* name;
        EpdmPreset preset;
        RateModel rate;
        std::string text;
    };
    rate_model::MassFluxPowerLaw literature_law;
    literature_law.provenance = provenance::Literature{"S4", ""};
    // Each case must stop the analysis with a text that tells the user what to enter. In the
    // first, the measured preset takes no notice of the constant rate given beside it, since only
    // fits can supply its rate. The last is refused for its literature provenance, whatever its
    // coefficients are.
    const Case cases[] = {
        {"measured without fits", EpdmPreset::measured, rate_model::Constant{},
         "No usable Quellbank measurements yet: enter pre- and post-fire thicknesses (after char removal) to get a "
         "measured rate."},
        {"no rate", EpdmPreset::commercial_unknown, rate_model::None{},
         "No affected rate: commercial EPDM sheet has no solid-motor data. Enter a rate, link Quellbank "
         "measurements, or opt in to the stand-in rate."},
        {"no zone rates", EpdmPreset::kevlar_epdm, rate_model::ByZone{}, "No zone rates entered."},
        {"a law not measured", EpdmPreset::kevlar_epdm, literature_law,
         "The mass-flux power law is for measured data with known reference conditions only (§4.2): mark its "
         "provenance as measured, with the test ids."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liner.material.preset = c.preset;
        liner.material.rate = c.rate;
        const auto rates = build_zone_rates(liner, {});
        // The error may be read only when there is no value, so this has to stop the case first.
        ASSERT_FALSE(rates);
        EXPECT_EQ(rates.error(), c.text);
    }
}

TEST(EpdmZoneRates, EntriesAndMultipliers) {
    const Settings s;
    // Zone rates are indexed by the zone's enum value, so the cast and the array position must
    // stay in step if zones are added or reordered.
    const auto multipliers = [&](const ZoneRates& z) {
        std::vector<double> m;
        for (std::size_t i = 0; i < 4; ++i) m.push_back(zone_multiplier(z[i], static_cast<EpdmZone>(i), s));
        return m;
    };

    // A measured compound with a fit of the case wall alone: every zone takes it.
    EpdmLiner measured = default_epdm_liner();
    measured.material.preset = EpdmPreset::measured;
    RateFit wall;
    wall.zone = EpdmZone::case_wall;
    wall.tests = {"T1"};
    wall.design = 2e-4;
    const std::vector<RateFit> fits{wall};
    const auto m = build_zone_rates(measured, fits);
    ASSERT_TRUE(m);
    for (const ZoneRateEntry& e : *m) {
        EXPECT_EQ(e.rate, 2e-4);
        EXPECT_EQ(e.provenance, Provenance(provenance::Measured{{"T1"}}));
    }
    // A zone that borrows another's rate is marked as not its own, and that mark is what brings in
    // the multiplier: the aft wall takes 1.5 here.
    EXPECT_EQ((*m)[1].own, true);
    EXPECT_EQ((*m)[2].own, false);
    EXPECT_EQ(multipliers(*m), (std::vector<double>{1, 1, 1.5, 2}));

    // Zone rates: a listed zone takes its first entry, the others the greatest (the last of equals).
    EpdmLiner by_zone = default_epdm_liner();
    const Sourced measured_rate{3e-4, provenance::Measured{{"T9"}}};
    const Sourced typed{1e-4, provenance::UserEntered{"a"}};
    const Sourced typed_again{3e-4, provenance::UserEntered{"b"}};
    by_zone.material.rate = rate_model::ByZone{{{EpdmZone::aft_case_wall, measured_rate},
                                                {EpdmZone::case_wall, typed},
                                                {EpdmZone::case_wall, typed_again}}};
    const auto z = build_zone_rates(by_zone, {});
    ASSERT_TRUE(z);
    // The case wall is listed twice and keeps its first entry, 1e-4, though the second is greater.
    // The forward closure isn't listed and takes the greatest, 3e-4; two entries tie there, and
    // the later one, with source "b", wins.
    EXPECT_EQ((*z)[1].rate, 1e-4);
    EXPECT_EQ((*z)[2].own, true);
    EXPECT_EQ((*z)[0].provenance, Provenance(provenance::UserEntered{"b"}));
    EXPECT_EQ((*z)[0].own, false);
    // The aft case wall now has a rate of its own, so its multiplier drops from 1.5 to 1; applying
    // it again would count the harsher flow twice.
    EXPECT_EQ(multipliers(*z), (std::vector<double>{1, 1, 1, 2}));

    // The stand-in rate.
    EpdmLiner stand_in = default_epdm_liner();
    stand_in.material.rate = rate_model::None{};
    stand_in.material.stand_in = true;
    const auto si = build_zone_rates(stand_in, {});
    ASSERT_TRUE(si);
    EXPECT_DOUBLE_EQ((*si)[3].rate, 1.84e-4);
    EXPECT_EQ(provenance_text((*si)[3].provenance),
              "[PLACEHOLDER] stand-in: 2 × the Kevlar-EPDM rate (S4); no solid-motor data for this sheet");
}

TEST(EpdmZoneRates, PowerLawAtAStation) {
    const CaseDesign d = epdm_design();
    const ExposureContext ctx = context_of(d, nullptr, 0.4);  // 300 at the aft end, 150 at 0.2
    ZoneRateEntry e;
    e.rate = 1e-4;
    // The law scales the rate by (flux / 200)^0.8. At the aft end 300 / 200 gives 1.5; at 0.2 the
    // ratio is 0.75 and is held at 1 until lower values are allowed.
    e.law = ZoneRateEntry::Law{1e-4, 200, 0.8, false};
    EXPECT_DOUBLE_EQ(ablation_rate_at(e, ctx, 0.4, 1.5, 0), 1.5 * 1e-4 * std::pow(1.5, 0.8));
    EXPECT_DOUBLE_EQ(ablation_rate_at(e, ctx, 0.2, 1, 0), 1e-4);  // never below the reference
    e.law->allow_lower = true;
    EXPECT_DOUBLE_EQ(ablation_rate_at(e, ctx, 0.2, 1, 0), 1e-4 * std::pow(0.75, 0.8));
    // A zero reference flux can't be divided by, so the plain rate is used without scaling.
    e.law->ref_flux = 0;
    EXPECT_DOUBLE_EQ(ablation_rate_at(e, ctx, 0.4, 1, 0), 1e-4);
    // The less direct the source, the larger the factor: 1.5 for measured, 2.0 for literature and
    // 2.5 for a linked value.
    EXPECT_EQ(provenance_safety_factor(provenance::Measured{}, Settings{}), 1.5);
    EXPECT_EQ(provenance_safety_factor(provenance::Literature{}, Settings{}), 2.0);
    EXPECT_EQ(provenance_safety_factor(provenance::Linked{}, Settings{}), 2.5);
}

}  // namespace
}  // namespace vessora
