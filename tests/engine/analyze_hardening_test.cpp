// Designs no real case has, as a hostile page could send them: each is
// refused with its sentence or rated not ok, and none runs away. Then a
// seeded sweep of perturbed presets: every answer is a sentence or a record
// with a finite rating, finite allowables none below zero, a row whose applied
// value is not finite failing, and no temperature at or below absolute zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/epdm.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

// An unknown key is recorded as a failure, yet a default CaseDesign still comes back. EXPECT is
// used because an ASSERT returns without a value and will not compile in a function that returns a
// design.
CaseDesign preset(std::string_view key) {
    auto d = template_design(key, Hardware::imperial);
    EXPECT_TRUE(d.has_value()) << key;
    return d ? *d : CaseDesign{};
}

// The 98 mm preset with the default EPDM liner, its inputs typed in.
CaseDesign with_epdm() {
    CaseDesign d = preset("98mm");
    // The material name and the epdm block are set as a pair: the name alone would leave epdm()
    // and constant_rate() below nothing to reach into.
    d.liner.material = "epdm";
    d.liner.epdm = default_epdm_liner();
    return d;
}

// Dereferences without a check, so it may be called only on a design whose liner.epdm is filled,
// as with_epdm() leaves it. The reference lets a case alter the liner in place.
EpdmLiner& epdm(CaseDesign& d) { return *d.liner.epdm; }
// Holds only while the liner's rate is the Constant model: std::get throws std::bad_variant_access
// for any other alternative, such as the power law that one case below assigns.
double& constant_rate(CaseDesign& d) { return std::get<rate_model::Constant>(epdm(d).material.rate).rate.value; }

// Carbon wound round the same bore, as the page's construction switch makes it.
void wind(CaseDesign& d) {
    // Only the material and the winding change. The preset's supply stays on the tube, and both
    // users of this function depend on that: one then spoils the supply's wall tolerance, the
    // other outgrows its stock diameter.
    d.tube.material = "cf-wet";
    d.tube.winding = Winding{55, 2, 0.6e-3, 1, 0.3e-3, 125, "anhydride", false, true};
}

// The thickness after firing is taken as 80% of the one before, so scaling pre never breaks the
// rule that it be no more than before. For example 0.003 m gives 0.0024 m, and 0.003 × 1e9 gives
// 3,000,000 m, which breaks only the 100 mm bound on the thickness before. An exposure left out
// stays nullopt.
Measurement measured(double pre, std::optional<double> t_exp = std::nullopt) {
    return Measurement{"T-1", 0.2, std::nullopt, pre, 0.8 * pre, std::nullopt, t_exp};
}

// The design is held as a function, not a value, so it is built inside the loop under its own
// SCOPED_TRACE, and a failure while building it is reported with the case's name.
struct Hostile {
    std::string what;
    std::function<CaseDesign()> design;
    std::string refusal;  // empty: analysed, and not ok
    std::string failing = {};  // with no refusal, a row that must fail
};

TEST(HostileDesigns, RefusedOrNotOk) {
    // Sentences that more than one case expects are named here once. They are compared whole with
    // the engine's error, units and punctuation included, so rewording one in the engine means
    // rewording it here too.
    const std::string rate = "The EPDM's affected rate must be zero or more and at most 5 mm/s (0.197 in/s; a power law's reference "
                             "flux above zero, its exponent 0–5).";
    const std::string multipliers = "The EPDM rate multipliers and the stand-in factor must be between 0.1 and 10.";
    const std::string measurement =
        "The EPDM measurement of test T-1: the thickness before firing must be above zero and at most 100 mm (3.94 in), the "
        "virgin thickness after it no more than before, the station within 30 m (1181 in) of the head end, and the exposure "
        "above zero and at most 600 s.";
    // One sentence answers for several faults: a tube outside its stock, a negative tolerance, and
    // an eccentricity that uses up the wall.
    const std::string supply =
        "The tube's supply does not match the tube: the tube must lie within the stock's outside diameter and bore, "
        "and the stock's tolerances cannot be negative: its wall tolerance and least eccentricity under its wall, its "
        "diameter tolerance under its diameter, its eccentricity under 1. Choose the stock again.";
    // The bound is 200 K, not absolute zero, so 20 K is refused with the same sentence as 0 K and
    // −40 K.
    const std::string ambient = "The ambient temperature must be between 200 K and 400 K (−73 °C to 127 °C, −100 °F to 260 °F).";
    // Turns a preset key and an edit into a Hostile::design. The key "epdm" stands for with_epdm()
    // and is not looked up as a preset. Key and edit are captured by value, since the returned
    // function outlives this call, and each call starts from a fresh design, so no case sees
    // another's edit.
    const auto change = [](std::string_view key, std::function<void(CaseDesign&)> f) {
        return [key = std::string(key), f] {
            CaseDesign d = key == "epdm" ? with_epdm() : preset(key);
            f(d);
            return d;
        };
    };
    const std::vector<Hostile> cases = {
        {"char rate × 1e9", change("epdm", [](CaseDesign& d) { constant_rate(d) *= 1e9; }), rate},
        {"a negative char rate", change("epdm", [](CaseDesign& d) { constant_rate(d) = -constant_rate(d); }), rate},
        {"aft-wall multiplier × 1e9", change("epdm", [](CaseDesign& d) { epdm(d).settings.mult_aft_wall *= 1e9; }),
         multipliers},
        {"a negative multiplier", change("epdm", [](CaseDesign& d) { epdm(d).settings.mult_aft_closure = -2; }),
         multipliers},
        {"a measurement's pre × 1e9",
         change("epdm", [](CaseDesign& d) { epdm(d).measurements.push_back(measured(0.003 * 1e9)); }), measurement},
        {"an exposure time × 1e-9",
         change("epdm", [](CaseDesign& d) { epdm(d).measurements.push_back(measured(0.003, 2.5e-9)); }), measurement},
        {"an EPDM liner in a 1e9 m tube", change("epdm", [](CaseDesign& d) { d.tube.length = 1e9; }),
         "The tube must be at most 3 m (118 in) across and 30 m (1181 in) long."},
        {"stations every millimetre of a 30 m tube", change("epdm", [](CaseDesign& d) {
             // 30 m is the longest tube the length bound admits, so the design gets past that
             // check and meets the station count: 30 / 0.001 is 30,000 spacings, against a limit
             // of 10,000.
             d.tube.length = 30;
             epdm(d).settings.station_spacing = 0.001;
         }),
         "The EPDM stations would number over 10,000 along this tube: widen the station spacing."},
        {"a soak of 1e10 s", change("epdm", [](CaseDesign& d) { epdm(d).settings.soak_s = 1e10; }),
         "The EPDM heat soak must be between 0 and 600 s."},
        {"Kn 0", change("epdm", [](CaseDesign& d) { epdm(d).kn.value = 0; }),
         "The motor's peak Kn must be between 1 and 10,000."},
        {"a negative safety factor", change("epdm", [](CaseDesign& d) { epdm(d).settings.sf_literature = -2; }),
         "The EPDM safety factors must be between 1 and 10."},
        {"the 4 in tube made 5 in, its supply left", change("4in", [](CaseDesign& d) { d.tube.od = 0.127; }), supply},
        {"a negative OD tolerance", change("4in", [](CaseDesign& d) { d.tube.supply->od_tol = -0.001; }), supply},
        {"a least eccentricity of the whole wall",
         change("54mm", [](CaseDesign& d) { d.tube.supply->eccentricity_min = d.tube.supply->stock_wall; }), supply},
        {"the 4 in tube made 5 in, a custom size", change("4in", [](CaseDesign& d) {
             // The same 0.127 m diameter is refused above while the supply is kept. With stock and
             // supply both cleared there is nothing for it to contradict, so the design is
             // analysed and must come out not ok.
             d.tube.od = 0.127;
             d.tube.stock = std::nullopt;
             d.tube.supply = std::nullopt;
         }),
         ""},
        {"a wound tube's supply with a negative wall tolerance", change("4in", [](CaseDesign& d) {
             // Winding frees the tube's size from its stock, but a negative tolerance in the
             // supply is still refused.
             wind(d);
             d.tube.supply->wall_tol = -0.001;
         }),
         supply},
        {"snap ring HO-400 in a 2.953 in tube", change("75mm", [](CaseDesign& d) {
             d.forward.retention = SnapRing{false, "HO-400", 0.01, std::nullopt, std::nullopt, std::nullopt};
         }),
         "The forward closure: the groove of snap ring HO-400, Ø4.240 in (107.70 mm), leaves no wall in a tube of "
         "Ø2.953 in (75.01 mm). Choose a ring for this tube."},
        {"ambient −40 K", change("54mm", [](CaseDesign& d) { d.loads.ambient_t = -40; }), ambient},
        {"ambient 0 K", change("54mm", [](CaseDesign& d) { d.loads.ambient_t = 0; }), ambient},
        {"ambient 20 K", change("54mm", [](CaseDesign& d) { d.loads.ambient_t = 20; }), ambient},
        {"wall limit −423 K", change("54mm", [](CaseDesign& d) { d.factors.wall_temp_limit = -423; }),
         "The wall temperature limit must be above 0 K (−460 °F) and at most 2000 K (3140 °F)."},
        {"exposure −0.5 h", change("54mm", [](CaseDesign& d) { d.factors.exposure_h = -0.5; }),
         "The exposure time must be zero or more hours, and at most 100,000 h."},
        {"an O-ring of 6061-T6", change("54mm", [](CaseDesign& d) { d.aft.seal.compound = "6061-T6"; }),
         "The aft closure's O-ring cannot be made of 6061-T6: choose an O-ring compound."},
        {"an aluminium throat insert", change("29mm", [](CaseDesign& d) {
             // An ASSERT in this lambda leaves only the lambda. Without an insert the preset would
             // go on unchanged, and the loop would then also report the refusal that did not come.
             ASSERT_TRUE(d.nozzle.insert.has_value());
             d.nozzle.insert->material = "6061-T6";
         }),
         "The throat insert cannot be made of 6061-T6: choose a nozzle material."},
        {"a carbon/epoxy closure", change("54mm", [](CaseDesign& d) { d.forward.material = "cf-wet"; }),
         "The forward closure cannot be made of cf-wet: choose a metal."},
        {"a forward plate of 0", change("54mm", [](CaseDesign& d) { d.forward.plate = 0.0; }),
         "The forward closure: the bulkhead must be at least 0.5 mm (0.020 in) thick."},
        {"an aft plate of 0 under a carried nozzle", change("54mm", [](CaseDesign& d) { d.aft.plate = 0.0; }),
         "The aft closure: the lip the nozzle bears on must be at least 0.5 mm (0.020 in) thick."},
        {"a stock OD tolerance of 20 mm: no wall between the largest bore and the least OD",
         change("4in", [](CaseDesign& d) { d.tube.supply->od_tol = 0.02; }),
         "The tube's supply leaves no wall: at the limits of the stock's tolerances the bore reaches Ø4.563 in (115.91 "
         "mm) and the outside comes down to Ø3.213 in (81.60 mm). Check the supply's diameter and wall tolerances, or "
         "choose the stock again."},
        {"an EPDM power law at every 5 mm of a 30 m tube through a minute's burn", change("epdm", [](CaseDesign& d) {
             // The heaviest design that is still admitted: 30 m at 5 mm is 6,000 spacings, under
             // the 10,000 limit, so it is worked through in full. It must end in an answer whose
             // liner.epdm.rate row fails, not in a refusal.
             d.tube.length = 30;
             d.loads.burn_time = d.loads.liner_exposure = 60;
             // Replaces the whole rate, so the variant no longer holds Constant and
             // constant_rate() would throw on this design.
             epdm(d).material.rate = rate_model::MassFluxPowerLaw{
                 9.2e-5, 100, Sourced{0.8, provenance::Measured{{"T-1"}}}, false, provenance::Measured{{"T-1"}}};
         }),
         "", "liner.epdm.rate"},
        {"a 1 nm washer", change("75mm", [](CaseDesign& d) {
             d.aft.retention = SnapRing{false, "HO-295", 0.01, std::nullopt, 1e-9, std::nullopt};
         }),
         "The aft closure: a washer must be at least 0.5 mm (0.020 in) thick."},
    };
    // The EXPECT checks let the loop go on to the next case. The ASSERT checks end the whole test,
    // so the cases after a failed one do not run.
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = analyze_design(c.design(), nullptr);
        if (c.refusal.empty()) {
            ASSERT_TRUE(a.has_value()) << a.error();
            EXPECT_FALSE(a->ok);
            if (!c.failing.empty()) {
                // The row is looked up by id. The ASSERT on the end iterator has to come before
                // the dereference, and it also catches a row that was renamed or dropped.
                const auto row = std::ranges::find(a->checks, c.failing, &CheckRow::id);
                ASSERT_NE(row, a->checks.end());
                EXPECT_FALSE(row->pass);
            }
        } else {
            // error() may be read only when there is no value, so this has to stop the test before
            // the comparison.
            ASSERT_FALSE(a.has_value());
            EXPECT_EQ(a.error(), c.refusal);
        }
    }
}

// Case loads no motor writes: each is refused with its sentence before any
// heat runs, however long the run would have been.
TEST(HostileDesigns, CaseLoadsRefusedBeforeTheHeatRuns) {
    // Run is qualified because a TEST body is a member of a class derived from testing::Test,
    // which has a member named Run that would be found first.
    struct Case {
        std::string what;
        std::function<void(vessora::Run&)> change;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a station uncovered 1e9 s before the motor lights", [](vessora::Run& r) { r.exposed_at[3] = -1e9; },
         "Run standard: an exposure time is below zero."},
        {"2000 stations of a ten-minute burn", [](vessora::Run& r) {
             // The series must agree in length: five times with five pressures, two profile times
             // with two mass fluxes at each station, and n entries each in z, exposed_at and
             // mass_flux. The Kn and burn area series are emptied so that none is left at the
             // length of the old times.
             r.burn_end = 600;
             r.t = {0, 1, 300, 590, 600};
             r.pressure = {0, 6e6, 6.5e6, 6e6, 0};
             r.kn.clear();
             r.burn_area.clear();
             r.profile_t = {0, 600};
             const std::size_t n = 2000;
             r.z.resize(n);
             r.exposed_at.resize(n);
             r.mass_flux.assign(n, {300.0, 300.0});
             for (std::size_t i = 0; i < n; ++i) {
                 // Dividing by n - 1 puts the first station at 0 and the last exactly at 0.5 m.
                 // The exposure times climb from 0 to 1.999 s, well inside the 600 s burn, so only
                 // the amount of work is out of bounds.
                 r.z[i] = 0.5 * static_cast<double>(i) / (n - 1);
                 r.exposed_at[i] = 0.001 * static_cast<double>(i);
             }
         },
         "The heat along the wall would take too long to work out: 2000 stations through a 600.0 s burn behind a "
         "0.125 in (3.17 mm) liner. Use fewer stations in the motor's case loads, or a thinner liner."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseDesign d = preset("98mm");
        // The loads are built anew for each case and only the first run is altered, so the edits
        // do not add up.
        CaseLoads loads = epdm_loads(6.9e6, true);
        c.change(loads.runs.front());
        const auto a = analyze_design(d, &loads);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error(), c.refusal);
    }
}

// A wound tube's size follows its layers: the stock it once named does not
// hold it back.
TEST(HostileDesigns, AWoundTubeOutgrowsItsSupply) {
    CaseDesign d = preset("4in");
    ASSERT_TRUE(d.tube.supply.has_value());
    wind(d);
    // 10 mm beyond the stock's outside diameter. A tube that is not wound is refused for this, as
    // the 5 in case above shows. Only the presence of an answer is checked here, not its rating.
    d.tube.od = d.tube.supply->stock_od + 0.01;
    const auto a = analyze_design(d, nullptr);
    EXPECT_TRUE(a.has_value()) << a.error();
}

// Every preset still analyses with the bounds in force: none of them sits
// outside one.
TEST(HostileDesigns, PresetsPassTheBounds) {
    // EXPECT rather than ASSERT, so one run names every preset that a bound shuts out.
    for (const SizePreset& p : size_presets()) {
        SCOPED_TRACE(p.key);
        const auto a = analyze_design(preset(p.key), nullptr);
        EXPECT_TRUE(a.has_value()) << a.error();
    }
    const auto a = analyze_design(with_epdm(), nullptr);
    EXPECT_TRUE(a.has_value()) << a.error();
}

// What an answer may not hold, whatever the design.
void expect_sound(const CaseAnalysis& a) {
    // The caller must have checked that there is an answer.
    EXPECT_TRUE(std::isfinite(a.rating.meop));
    for (const CheckRow& r : a.checks) {
        SCOPED_TRACE(r.id);
        // An applied value that is not finite (a wall temperature not worked
        // out) must fail its row.
        if (!std::isfinite(r.applied)) {
            EXPECT_FALSE(r.pass);
        }
        EXPECT_TRUE(std::isfinite(r.allowable));
        // Zero is allowed: a part with no strength left may have an allowable of nothing.
        EXPECT_GE(r.allowable, 0);
    }
    // Kelvin. A NaN fails here as well, since it compares false with everything.
    for (const double t : {a.temps.tube, a.temps.forward, a.temps.aft}) EXPECT_GT(t, 0);
}

// A few hundred designs from the presets, one number each scaled by a
// power of ten or negated, from a fixed seed.
TEST(HostileDesigns, SeededSweep) {
    // The designs stay untouched: each round pokes a copy, so a design differs from its base by
    // one poke at most.
    std::vector<CaseDesign> bases;
    for (const char* key : {"29mm", "54mm", "75mm", "4in", "6in"}) bases.push_back(preset(key));
    bases.push_back(with_epdm());
    using Poke = std::function<void(CaseDesign&, double)>;
    // Most pokes scale the preset's own number. Some start from a fixed one instead: the wall
    // limit from 400 K, so −1 gives −400 K and 10 gives 4000 K, both outside its bounds, and a
    // plate with no value from 5 mm. The count of pokes enters the draw below, so adding or
    // removing one changes the designs that follow from the seed.
    const std::vector<Poke> pokes = {
        [](CaseDesign& d, double f) { d.tube.od *= f; },
        [](CaseDesign& d, double f) { d.tube.wall *= f; },
        [](CaseDesign& d, double f) { d.tube.length *= f; },
        [](CaseDesign& d, double f) { d.liner.thickness *= f; },
        [](CaseDesign& d, double f) { d.loads.meop *= f; },
        [](CaseDesign& d, double f) { d.loads.burn_time *= f; },
        [](CaseDesign& d, double f) { d.loads.gas_t *= f; },
        [](CaseDesign& d, double f) { d.loads.ambient_t *= f; },
        [](CaseDesign& d, double f) { d.loads.mass_flux *= f; },
        [](CaseDesign& d, double f) { d.factors.exposure_h = 1 * f; },
        [](CaseDesign& d, double f) { d.factors.wall_temp_limit = 400 * f; },
        [](CaseDesign& d, double f) { d.forward.plate = d.forward.plate.value_or(0.005) * f; },
        [](CaseDesign& d, double f) { d.aft.plate = d.aft.plate.value_or(0.005) * f; },
        [](CaseDesign& d, double f) { d.forward.fit_clearance *= f; },
        [](CaseDesign& d, double f) { d.nozzle.throat_d *= f; },
        [](CaseDesign& d, double f) { d.nozzle.outer_d *= f; },
        [](CaseDesign& d, double f) {
            // On a base without a supply this does nothing, and the unchanged design is still
            // analysed and checked. The EPDM pokes below behave the same way.
            if (d.tube.supply) d.tube.supply->od_tol *= f;
        },
        [](CaseDesign& d, double f) {
            if (d.liner.epdm) std::get<rate_model::Constant>(d.liner.epdm->material.rate).rate.value *= f;
        },
        [](CaseDesign& d, double f) {
            if (d.liner.epdm) d.liner.epdm->settings.soak_s *= f;
        },
        [](CaseDesign& d, double f) {
            if (d.liner.epdm) d.liner.epdm->kn.value *= f;
        },
    };
    const std::vector<double> factors = {0, -1, 1e-9, 1e-3, 0.1, 0.5, 2, 10, 1e3, 1e9};
    // The standard fixes the output of mt19937 for a given seed, and the draws use plain
    // remainders, not a distribution, whose results may differ between libraries.
    std::mt19937 rng(20261217);
    for (int i = 0; i < 240; ++i) {
        // Base, poke and factor are drawn in separate statements, which fixes their order. Moving
        // a draw would give other designs under the same numbers.
        CaseDesign d = bases[rng() % bases.size()];
        const std::size_t poke = rng() % pokes.size();
        const double f = factors[rng() % factors.size()];
        pokes[poke](d, f);
        // The poke is given as its index in pokes, counted from 0; with the factor it points to
        // the edit that failed.
        SCOPED_TRACE(testing::Message() << "design " << i << ", poke " << poke << " × " << f);
        const auto a = analyze_design(d, nullptr);
        // A refusal and an answer are equally acceptable here. A refusal needs only some text, and
        // there is then no analysis to inspect.
        if (!a) {
            EXPECT_FALSE(a.error().empty());
            continue;
        }
        expect_sound(*a);
    }
}

}  // namespace
}  // namespace vessora
