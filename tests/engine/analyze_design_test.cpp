// The whole analysis on the built-in designs and on designs changed from
// them; the small pieces it is made of are tested beside their modules.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/caseloads.hpp"
#include "engine/epdm.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/hot_cases.hpp"
#include "tests/fixtures/linked_loads.hpp"
#include "tests/fixtures/wound_as_page.hpp"
#include "tests/fixtures/wound_tube.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double psi = 6894.757293168;

CaseDesign design_of(std::string_view id) {
    auto d = template_design(id, Hardware::imperial);
    EXPECT_TRUE(d) << id << ": " << d.error();
    return d ? *d : CaseDesign{};
}

CaseAnalysis analysed(const CaseDesign& d, const CaseLoads* loads = nullptr) {
    auto a = analyze_design(d, loads);
    EXPECT_TRUE(a) << a.error();
    return a ? *a : CaseAnalysis{};
}

bool has_warning(const CaseAnalysis& a, std::string_view start) {
    return std::ranges::any_of(a.warnings, [&](const std::string& w) { return w.starts_with(start); });
}

// Linked loads with one run of two samples, peaking at `peak` Pa gauge.
CaseLoads linked_loads(double peak) {
    CaseLoads l;
    l.format = "kestrelforge.case-loads";
    l.version = 1;
    l.pressure_basis = "gauge";
    l.motor.name = "M-1";
    l.gas = GasIn{2900, 1.2, 25, std::nullopt, std::nullopt, std::nullopt, 0.3, {}};
    Run run;
    run.label = "standard";
    run.burn_end = 2;
    run.t = {0.1, 1};
    run.pressure = {peak, 0.5 * peak};
    l.runs = {run};
    return l;
}

// ---------------------------------------------------------------- the built-in designs

TEST(AnalyzeDesign, EveryPresetAndReferenceDesign) {
    std::vector<std::string> ids;
    for (const SizePreset& p : size_presets()) ids.push_back(p.key);
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) ids.push_back(r.key + ":" + reload.name);
    }
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const CaseAnalysis a = analysed(design_of(id));

        // What readers of the result rely on.
        ASSERT_EQ(std::ranges::count_if(a.meops, [](const MeopSource& m) { return m.used; }), 1);
        EXPECT_EQ(std::ranges::find_if(a.meops, [](const MeopSource& m) { return m.used; })->pressure, a.meop);
        const Factors& f = a.design.factors;
        const double base = f.proof_basis == ProofBasis::motor ? a.meop : a.rating.meop;
        EXPECT_EQ(a.proof.pressure, f.proof_factor * base);
        EXPECT_EQ(a.failure.rated, a.rating.meop);
        EXPECT_EQ(a.failure.meop_source, a.meop_source);
        ASSERT_TRUE(a.failure.governs);
        EXPECT_EQ(a.failure.governs->check_id, a.rating.governing_id);
        EXPECT_EQ(a.ok, std::ranges::all_of(a.checks, [](const CheckRow& r) { return r.pass || r.advisory; }) &&
                            1.000000001 * a.rating.meop >= a.meop);
        ASSERT_TRUE(a.heat);
        EXPECT_EQ(a.checks.back().id.substr(0, 5), "heat.");
        EXPECT_EQ(a.proof.checks.back().id, "proof.covers_heat");
        EXPECT_GT(a.rating.meop, 0);
        EXPECT_GT(a.mass.tube, 0);
        EXPECT_EQ(a.bore_d, a.design.tube.od - 2 * a.design.tube.wall - a.design.liner.clearance -
                                2 * a.design.liner.thickness);
        const ReferenceCase* ref = find_reference_case(id.substr(0, id.find(':')));
        EXPECT_EQ(has_warning(a, "Not rated: "), ref && !ref->rated);
    }
}

// The 98 mm case with the default EPDM liner under its typed loads: its aft
// case wall needs about 18.65 mm of sheet to keep the bond line under 60 °C
// once the stack has settled after the soak.
TEST(AnalyzeDesign, EpdmLinerOfThe98mmCaseOnceItsStackSettles) {
    CaseDesign d = design_of("98mm");
    d.liner.material = "epdm";
    d.liner.epdm.reset();
    const CaseAnalysis a = analysed(d);
    ASSERT_TRUE(a.epdm);
    const auto aft = std::ranges::find(a.epdm->zones, EpdmZone::aft_case_wall, &EpdmZoneResult::zone);
    ASSERT_NE(aft, a.epdm->zones.end());
    ASSERT_TRUE(aft->required_nominal);
    EXPECT_NEAR(*aft->required_nominal, 0.01865, 0.00001);
    EXPECT_EQ(aft->governing, GoverningCriterion::c2);
    EXPECT_EQ(a.epdm->required_nominal, aft->required_nominal);
}

TEST(AnalyzeDesign, RatingBurstAndGrowthOfAReferenceCase) {
    // As published the snap-ring groove and the loose bulkhead fit rate this
    // case; with closures made stronger than the tube (a tight fit on hard
    // O-rings, bonded, thick bulkheads) the tube's hoop burst sets the rating.
    CaseDesign d = design_of("loki-38:38/480");
    for (Closure* c : {&d.forward, &d.aft}) {
        c->fit_clearance = 0.0001;
        c->seal.durometer = 90;
        c->retention = Bonded{false, "ea9394", 0.03, 0.0002};
        c->plate = 0.008;
    }
    const CaseAnalysis a = analysed(d);
    const Tube& tube = a.design.tube;
    ASSERT_FALSE(tube.supply);  // the nominal wall is the wall the checks use
    ASSERT_EQ(a.rating.governing_id, "tube.burst");
    EXPECT_EQ(a.rating.governing, "Tube: Hoop burst");
    EXPECT_EQ(a.rating.temperature, 423.15);

    // Barlow on the mean diameter with Ftu at 150 °C, where 6061-T6 keeps
    // 80.5% of its strength after half an hour, over the ultimate factor.
    auto material = resolve_tube_material(a.design);
    ASSERT_TRUE(material);
    const double t = tube.wall;
    const double barlow = 2 * material->ftu * t / (tube.od - t);
    EXPECT_NEAR(a.rating.meop, barlow * 0.805 / a.design.factors.df_ultimate, 1e-6 * a.rating.meop);
    EXPECT_NEAR(a.rating.burst_rt, barlow, 1e-6 * barlow);

    // Closed-end thin wall: Δd = p·d²·(1 − ν/2) / (2·E·t).
    const Material& al = *material_by_key(tube.material);
    ASSERT_TRUE(a.growth);
    const auto growth = [&](double p) { return p * tube.od * tube.od * (1 - al.nu / 2) / (2 * al.e * t); };
    EXPECT_NEAR((*a.growth)[0], growth(a.meop), 1e-12 * growth(a.meop));
    EXPECT_NEAR((*a.growth)[1], growth(a.proof.pressure), 1e-12 * growth(a.proof.pressure));
}

TEST(AnalyzeDesign, ResultAsJson) {
    const CaseAnalysis a = analysed(design_of("54mm"));
    std::string text;
    write_analysis_json(a, text);
    auto v = json::parse(text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->find("epdm"), nullptr);
    EXPECT_TRUE(v->find("heat")->is_object());
    EXPECT_TRUE(text.ends_with(fmt::format(R"("thrust_basis":{}}})", json::to_compact(a.thrust_basis))));
}

// ---------------------------------------------------------------- sizing and layout steps

TEST(AnalyzeDesign, AutomaticLinerThickness) {
    struct Case {
        double needed;
        Hardware hardware;
        double thickness;
    };
    const Case cases[] = {
        {0.0005, Hardware::imperial, 0.00079375},  // at least 1/32 in
        {0.0011, Hardware::imperial, 3 * 0.000396875},
        {0.0011, Hardware::metric, 0.0015},
        {0.0005, Hardware::metric, 0.001},
        {4 * 0.000396875, Hardware::imperial, 4 * 0.000396875},  // an exact step stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed);
        EXPECT_NEAR(automatic_liner_thickness(c.needed, c.hardware), c.thickness, 1e-15);
    }
}

TEST(AnalyzeDesign, GrownAutomaticLinerLaysTheEndsOutAgain) {
    CaseDesign d = design_of("29mm");
    d.liner.auto_ = true;
    d.liner.thickness = 0.0004;
    const CaseAnalysis a = analysed(d);
    EXPECT_EQ(a.design.liner.thickness, 0.00079375);
    // The spigots sit in the grown liner's bore, as the discs and the bore do.
    const Tube& tube = a.design.tube;
    const double spigot = tube.od - 2 * tube.wall - a.design.liner.clearance - 2 * 0.00079375 - 1.27e-4;
    ASSERT_TRUE(a.forward.layout.spigot);
    ASSERT_TRUE(a.aft.layout.spigot);
    EXPECT_NEAR((*a.forward.layout.spigot)[1], spigot, 1e-12);
    EXPECT_NEAR((*a.aft.layout.spigot)[1], spigot, 1e-12);
    EXPECT_NEAR(a.bore_d, spigot + 1.27e-4, 1e-12);
    auto again = layout_closure(a.design, 1, *a.design.aft.plate);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, a.aft);
}

TEST(AnalyzeDesign, WoundTube) {
    CaseDesign d = design_of("54mm");
    wind_carbon_tube(d);

    // The wall follows the layers, the bore stays: 2.3 mm and 60.6 mm.
    auto q = quick_rating(d, 1000 * psi);
    ASSERT_TRUE(q) << q.error();
    EXPECT_NEAR(q->design.tube.wall, 0.0023, 1e-15);
    EXPECT_NEAR(q->design.tube.od, 0.0606, 1e-15);

    const CaseAnalysis a = analysed(d);
    EXPECT_NEAR(a.design.tube.wall, 0.0023, 1e-15);
    EXPECT_NEAR(a.design.tube.od, 0.0606, 1e-15);
    EXPECT_EQ(a.rating.temperature, 120 - 28 + 273.15);  // no typed limit: Tg less 28 °C
    EXPECT_EQ(a.growth, std::nullopt);
    // The typed limit wins over the resin rule.
    d.factors.wall_temp_limit = 350;
    q = quick_rating(d, 1000 * psi);
    ASSERT_TRUE(q);
    EXPECT_EQ(analysed(d).rating.temperature, 350);
}

TEST(AnalyzeDesign, QuickRatingAgreesWithTheAnalysis) {
    const CaseDesign d = design_of("loki-38:38/480");
    const CaseAnalysis a = analysed(d);
    auto q = quick_rating(d, a.meop);
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->rating, a.rating.meop);
    EXPECT_EQ(q->limit, a.rating.governing);
    EXPECT_EQ(q->limit_id, a.rating.governing_id);
    EXPECT_EQ(q->forward, a.forward);
    EXPECT_DOUBLE_EQ(q->free_length, a.design.tube.length - a.forward.layout.face - a.forward.layout.length -
                                  a.aft.layout.face - a.aft.layout.length);
    // The target pressure sets the applied values, not the rating.
    auto twice = quick_rating(d, 2 * a.meop);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->rating, q->rating);
    EXPECT_EQ(twice->rows[0].applied, 2 * q->rows[0].applied);
}

// ---------------------------------------------------------------- hot tube ends

const CheckRow& row_of(const CaseAnalysis& a, std::string_view id) {
    const auto it = std::ranges::find(a.checks, id, &CheckRow::id);
    EXPECT_NE(it, a.checks.end()) << id;
    static const CheckRow none;
    return it == a.checks.end() ? none : *it;
}

std::vector<std::string> failing_rows(const CaseAnalysis& a) {
    std::vector<std::string> ids;
    for (const CheckRow& r : a.checks) {
        if (!r.pass && !r.advisory) ids.push_back(r.id);
    }
    return ids;
}

// The 54 mm preset made wound as the page makes it, with a bare steel
// forward closure, FKM rings and an 8 s burn: the closure heats the tube's
// forward end past the resin's Tg while the wall stays cool.
CaseDesign hot_wound_end() {
    CaseDesign d = design_of("54mm");
    wind_as_the_page(d);
    d.forward.material = "steel-4130";
    d.forward.insulation.reset();
    d.forward.seal.compound = "fkm-90";
    d.aft.seal.compound = "fkm-90";
    d.loads.burn_time = 8;
    return d;
}

// The lamina's fibre and matrix factors at t °C for a resin of glass
// transition tg °C, as the wound-wall rule gives them.
std::pair<double, double> lamina_factors(double tg, double t) {
    if (t <= 24) return {1, 1};
    const double span = std::max(tg - 24, 1.0);
    const double f = std::clamp((t - 24) / span, 0.0, 1.0);
    return {1 - 0.15 * f, std::max(0.02, std::sqrt(std::max(tg - t, 0.0) / span))};
}

TEST(AnalyzeDesign, WoundTubeEndsRatedAtTheirOwnTemperature) {
    struct Case {
        std::string name;
        CaseDesign design;
        std::vector<std::string> failing;
    };
    const std::vector<Case> cases = {
        // The forward end at 137 °C: its bearing and thrust on the tube fail,
        // and so do the wall-temperature row and the screws in the hot steel
        // closure, past their limit.
        {"hot forward end",
         hot_wound_end(),
         {"fwd.tube.bearing_u", "fwd.thrust.bearing", "heat.tube", "heat.fwd.screws"}},
        // Both ends cooler than the wall: rated as the wall is, as before.
        {"cold ends",
         [] {
             CaseDesign d = design_of("54mm");
             wind_as_the_page(d);
             return d;
         }(),
         {}},
    };
    const Lamina& lamina = *material_by_key("cf-wet")->lamina;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseAnalysis a = analysed(c.design);
        const Tube& tube = a.design.tube;
        const Winding& w = *tube.winding;
        EXPECT_EQ(failing_rows(a), c.failing);
        EXPECT_EQ(a.ok, c.failing.empty());

        for (const ClosureLayout* end : {&a.forward, &a.aft}) {
            const bool fwd = end->end == CaseEnd::forward;
            const std::string prefix = fwd ? "fwd." : "aft.";
            // The end's own temperature, or the wall's where that is hotter.
            const double t_k = std::fmax(*(fwd ? a.temps.tube_fwd : a.temps.tube_aft), a.temps.tube);
            const std::string at = fmt::format("{:.0f} °C", t_k - 273.15);
            const auto [fibre, matrix] = lamina_factors(w.tg_c, t_k - 273.15);
            const ScrewLayout& s = *end->screws;
            const double pin = lamina.pin_bearing * matrix;

            const CheckRow& bearing = row_of(a, prefix + "tube.bearing_u");
            EXPECT_NEAR(bearing.allowable, pin * s.size.d * tube.wall, 1e-9 * bearing.allowable);
            EXPECT_TRUE(bearing.basis.starts_with(fmt::format("Composite pin bearing {:.0f} MPa at {}: ", pin / 1e6, at)))
                << bearing.basis;

            const CheckRow& net = row_of(a, prefix + "tube.net_u");
            const double c2 = std::pow(std::cos(w.angle_deg * std::numbers::pi / 180), 2);
            const double n_axial = c2 * lamina.knockdown * lamina.xt * fibre * w.helical_layer_t * w.helical_layers;
            const double r_m = (tube.od - 2 * tube.wall) / 2 +
                               (w.helical_layers * w.helical_layer_t + w.hoop_layers * w.hoop_layer_t) / 2;
            EXPECT_NEAR(net.allowable, n_axial * (2 * std::numbers::pi * r_m - s.per_row * s.hole_d),
                        1e-9 * net.allowable);
            EXPECT_EQ(net.basis, fmt::format("Netting axial capacity {:.0f} N/mm at {} less {} holes", n_axial / 1000,
                                             at, s.per_row));

            if (!fwd) continue;
            // The tube end bears on the mount at the lamina's pin bearing,
            // or at the flush aluminium closure's Fty where that is less.
            const CheckRow& thrust = row_of(a, "fwd.thrust.bearing");
            EXPECT_NE(thrust.basis.find(fmt::format("pin bearing{} {:.0f} MPa at {}", c.failing.empty() ? " of" : ",",
                                                    pin / 1e6, at)),
                      std::string::npos)
                << thrust.basis;
            if (!c.failing.empty()) {
                const double d_i = tube.od - 2 * tube.wall;
                EXPECT_NEAR(thrust.allowable, std::numbers::pi / 4 * (tube.od * tube.od - d_i * d_i) * pin,
                            1e-9 * thrust.allowable);
            }
        }
    }
}

TEST(AnalyzeDesign, ATubeEndPastTheLimitFailsTheWallTemperatureRow) {
    CaseDesign metal = design_of("54mm");
    metal.forward.material = "steel-4130";
    metal.forward.insulation.reset();
    metal.forward.seal.compound = "fkm-90";
    metal.loads.burn_time = 20;
    for (const auto& [name, design] : {std::pair{"6061 tube", metal}, std::pair{"wound tube", hot_wound_end()}}) {
        SCOPED_TRACE(name);
        const CaseAnalysis a = analysed(design);
        const CheckRow& wall = row_of(a, "heat.tube");
        EXPECT_FALSE(wall.pass);
        // The tube end at its hottest through the soak, not only while there is pressure.
        EXPECT_EQ(wall.applied, a.heat->forward.probe_soak_peak);
        EXPECT_GT(wall.applied, *a.temps.tube_fwd);
        EXPECT_EQ(wall.allowable, a.rating.temperature);
        EXPECT_LT(a.heat->tube_trace.peak, wall.allowable);  // the wall alone would pass
        EXPECT_EQ(wall.basis,
                  fmt::format("The forward closure, of 4130 steel (normalised), heats the tube at the forward end to "
                              "{:.0f} °C where they meet at its O-ring depth, at its hottest through the burn and the "
                              "soak after it, hotter than the wall's worst station ({:.0f} °C, 15.0 in from the head "
                              "end); limit from the tube material",
                              wall.applied - 273.15, a.heat->tube_trace.peak - 273.15));
        EXPECT_FALSE(a.ok);
    }
}

// ---------------------------------------------------------------- hot parts and a bored-out wall

// Cases once rated ok with a part past its limit or its data: each part is
// judged at its hottest through the burn and the soak, and the part that
// passes its limit, or is read past its data, fails a row of its own.
TEST(AnalyzeDesign, NoCaseRatedOkWithAPartPastItsLimitOrItsData) {
    struct Case {
        std::string name;
        CaseDesign design;
        std::vector<std::string> failing;
        std::string_view hot_row;  // the row that holds the part, and its figure (°C)
        double hot_c;
    };
    const std::vector<Case> cases = {
        // The bonded end had no probe: the tube there read 25 °C under a
        // hot closure, and the adhesive was held at its data's last value.
        {"a bonded closure", hot_cases::bonded_forward(), {"heat.tube", "heat.fwd.adhesive"}, "heat.fwd.adhesive",
         368.3},
        // Radial conduction puts the tube's end at 78.2 and 69.6 °C after
        // burnout, where the burn alone reads 54.1 and 45.8 °C.
        {"a tube end through the soak, 3 s", hot_cases::screwed_forward(3), {"heat.tube"}, "heat.tube", 78.2},
        {"a tube end through the soak, 2.5 s", hot_cases::screwed_forward(2.5), {"heat.tube"}, "heat.tube", 69.6},
        {"screws past their limit", hot_cases::hot_aft_screws(), {"heat.aft.screws"}, "heat.aft.screws", 373.2},
        {"a hot case that holds its rating", hot_cases::hot_closures(), {"aft.screw.shear_u", "heat.aft.screws"},
         "heat.aft.screws", 386.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseAnalysis a = analysed(c.design);
        EXPECT_EQ(failing_rows(a), c.failing);
        EXPECT_FALSE(a.ok);
        const CheckRow& hot = row_of(a, c.hot_row);
        EXPECT_NEAR(hot.applied - 273.15, c.hot_c, 0.05);
        EXPECT_EQ(hot.part, "Heat");
    }

    // The bond is followed at its end nearest the gas, 1/16 in behind the
    // face, and its lap shear read past its data (177 °C) says so.
    const CaseAnalysis bonded = analysed(hot_cases::bonded_forward());
    EXPECT_EQ(*bonded.temps.tube_fwd, bonded.heat->forward.probe_peak);
    const CheckRow& bond = row_of(bonded, "fwd.bond_u");
    EXPECT_TRUE(std::ranges::any_of(bond.unverified, [](const std::string& n) {
        return n.contains("past the end of the Henkel LOCTITE EA 9394 paste lap-shear data (177 °C)");
    }));
}

// The 4 in tube bored to Ø3.750 +0.002 in from 0.250 in stock: its wall runs
// from the least OD (Ø3.970 in) to the largest bore (Ø3.752 in), 0.109 in, not
// the nominal less the stock's tolerance (0.112 in); the hoop burst that
// governs the rating falls from 858.0 psi to 840.9 psi on it.
TEST(AnalyzeDesign, ABoredOutTubeRatedOnTheWallItIsLeft) {
    const CaseAnalysis a = analysed(hot_cases::bored_out_4in());
    const double ro = 3.970 / 2 * inch, ri = 3.752 / 2 * inch;
    const CheckRow& burst = row_of(a, "tube.burst");
    ASSERT_FALSE(burst.strengths.empty());
    EXPECT_NEAR(burst.allowable, 2 * burst.strengths[0].value * (ro - ri) / (ro + ri), 1e-6 * burst.allowable);
    EXPECT_EQ(a.rating.governing_id, "tube.burst");
    EXPECT_NEAR(a.rating.meop / psi, 840.9, 0.05);
}

// A closure of graphite heats its tube end and what is threaded or grooved
// into it as a metal one does: the tube at the end takes the graphite's own
// O-ring-depth temperature (through the soak for the heat row), and the
// retainer the tube's end. A bond is read at its hottest through the soak,
// where its adhesive's data end.
TEST(AnalyzeDesign, EveryClosureHeatsItsTubeEndAndRetention) {
    struct Case {
        std::string name;
        CaseDesign design;
        std::vector<std::string> failing;
    };
    const std::vector<Case> cases = {
        {"a graphite nozzle held by a retainer", hot_cases::graphite_retained_aft(),
         {"aft.thread.retainer_y", "aft.thread.root_u", "aft.thread.root_y", "heat.tube", "heat.tube.data",
          "heat.aft.retainer"}},
        {"a graphite nozzle held by a snap ring", hot_cases::graphite_ringed_aft(),
         {"aft.ring.section_u", "heat.tube", "heat.aft.washer"}},
        {"a bond hotter after burnout", hot_cases::ea9430_bonded_forward(), {"heat.fwd.adhesive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseAnalysis a = analysed(c.design);
        ASSERT_TRUE(a.heat);
        EXPECT_EQ(failing_rows(a), c.failing);
        EXPECT_FALSE(a.ok);
    }

    const CaseAnalysis retained = analysed(hot_cases::graphite_retained_aft());
    const HeatTrace& aft = retained.heat->aft;
    EXPECT_EQ(*retained.temps.tube_aft, aft.probe_peak);
    EXPECT_EQ(row_of(retained, "heat.tube").applied, aft.probe_soak_peak);
    const CheckRow& retainer = row_of(retained, "heat.aft.retainer");
    EXPECT_EQ(retainer.applied, aft.probe_soak_peak);
    EXPECT_EQ(retainer.allowable, 150 + 273.15);

    const CaseAnalysis bonded = analysed(hot_cases::ea9430_bonded_forward());
    const HeatTrace& fwd = bonded.heat->forward;
    ASSERT_GT(fwd.peak, bonded.temps.forward + 15);  // the closure peaks well after burnout
    EXPECT_EQ(bonded.temps.bond_fwd, fwd.peak);
    const CheckRow& adhesive = row_of(bonded, "heat.fwd.adhesive");
    EXPECT_EQ(adhesive.applied, fwd.peak);
    EXPECT_EQ(adhesive.allowable, 82 + 273.15);  // EA 9430 gives no limit: the end of its data
    EXPECT_TRUE(std::ranges::any_of(row_of(bonded, "fwd.bond_u").unverified, [](const std::string& n) {
        return n.contains("past the end of the Henkel LOCTITE EA 9430 lap-shear data (82 °C)");
    }));
}

// A tube bored out past its stock with its seal zones bored too: the zones
// are the bore it is machined to, and the glands, the plug and the end load
// follow it, so the O-ring seals in the bore the tube has.
TEST(AnalyzeDesign, ABoredOutTubesSealZonesAreItsBore) {
    const CaseAnalysis a = analysed(hot_cases::bored_out_54mm_seal_zones());
    for (const ClosureLayout* end : {&a.forward, &a.aft}) {
        SCOPED_TRACE(end->end == CaseEnd::forward ? "forward" : "aft");
        ASSERT_TRUE(end->layout.seal_zone);
        EXPECT_NEAR((*end->layout.seal_zone)[2], 1.886 * inch, 1e-12);
        EXPECT_EQ(end->gland.oring.dash, "-131");
        EXPECT_NEAR(end->gland.seal_d, 1.886 * inch, 1e-12);
        EXPECT_NEAR(end->layout.plug_d, 1.886 * inch - a.design.forward.fit_clearance, 1e-12);
    }
    // The screws carry the pressure on the largest bore, Ø1.888 in.
    const CheckRow& shear = row_of(a, "fwd.screw.shear_u");
    const ScrewLayout& screws = *a.forward.screws;
    EXPECT_NEAR(shear.applied, a.design.factors.df_ultimate * a.meop * std::numbers::pi / 4 * std::pow(1.888 * inch, 2) /
                                   screws.count,
                1e-9 * shear.applied);
    // The same tube without its seal zones bored rates alike.
    CaseDesign plain = hot_cases::bored_out_54mm_seal_zones();
    plain.tube.bore_seal_zones = false;
    EXPECT_NEAR(a.rating.meop, analysed(plain).rating.meop, 1e-6 * a.rating.meop);
}

// ---------------------------------------------------------------- refusals

TEST(AnalyzeDesign, Refusals) {
    CaseDesign short_tube = design_of("54mm");
    short_tube.tube.length = 0.05;
    auto a = analyze_design(short_tube, nullptr);
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().starts_with("The tube is too short: the closures need ")) << a.error();
    EXPECT_TRUE(a.error().ends_with(" of it before there is room for any propellant.")) << a.error();

    // Linked runs that never rise above the ambient: no MEOP above zero.
    CaseLoads below = linked_loads(50000);
    below.pressure_basis.reset();
    a = analyze_design(design_of("54mm"), &below);
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().starts_with("The MEOP must be above zero, but the case loads give -")) << a.error();

    CaseLoads broken = linked_loads(5e6);
    broken.runs[0].t.pop_back();
    a = analyze_design(design_of("54mm"), &broken);
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().find("t and pressure differ in length."), std::string::npos) << a.error();
}

// ---------------------------------------------------------------- warnings

TEST(AnalyzeDesign, MotorFitAgainstTheRoomBetweenTheClosures) {
    CaseDesign d = design_of("loki-38:38/480");
    const CaseAnalysis plain = analysed(d);
    const double room = plain.design.tube.length - plain.forward.layout.face - plain.forward.layout.length -
                        plain.aft.layout.face - plain.aft.layout.length;
    // The reference's propellant is longer than the room the closures leave:
    // the room is what a motor must fit.
    ASSERT_TRUE(d.reference);
    d.reference->propellant_length = room + 0.05;

    struct Case {
        double grain_od, stack;
        std::vector<std::string> warnings;
    };
    const std::string too_long =
        fmt::format("The motor does not fit: its grains are {} end to end, and this case leaves {} between its "
                    "closures. Lengthen the tube (Fit on the Design page), or fit the case to the motor on the Link "
                    "page.",
                    inches_mm_text(room + 0.01), inches_mm_text(room));
    const std::string too_wide =
        fmt::format("The motor does not fit: its grain is {} across, and this case's bore is {}. Fit the case to the "
                    "motor on the Link page, or link the motor this case was made for.",
                    inches_mm_text(plain.bore_d + 0.0001), inches_mm_text(plain.bore_d));
    const Case cases[] = {
        {plain.bore_d + 1e-5, room + 1e-5, {}},
        {plain.bore_d, room + 0.01, {too_long}},
        {plain.bore_d + 0.0001, room, {too_wide}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack);
        CaseLoads loads = linked_loads(5e6);
        loads.motor.grain_od = c.grain_od;
        loads.motor.stack_length = c.stack;
        const CaseAnalysis a = analysed(d, &loads);
        EXPECT_EQ(a.grain_length, room + 0.05);
        std::vector<std::string> fit;
        for (const std::string& w : a.warnings) {
            if (w.starts_with("The motor does not fit")) fit.push_back(w);
        }
        EXPECT_EQ(fit, c.warnings);
    }
}

TEST(AnalyzeDesign, DesignWarningsInTheirOrder) {
    CaseDesign d = design_of("54mm");
    d.forward.well = Well{0.0127, 0.02, 0.003};
    d.aft.retention = Thread{false, 0.0015875, 0.0127, false, std::nullopt, std::nullopt, false};
    d.reference = MakerCase{"Acme", "54/400", 0.045, 0.2, false, ""};
    auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a) << a.error();
    std::vector<std::string> firsts;
    for (const std::string& w : a->warnings) firsts.push_back(w.substr(0, 40));
    const auto at = [&](std::string_view start) {
        return std::ranges::find_if(a->warnings, [&](const std::string& w) { return w.starts_with(start); }) -
               a->warnings.begin();
    };
    const std::ptrdiff_t one_piece = at("Aft closure: a one-piece threaded closure from a file before 0.13.0");
    const std::ptrdiff_t port = at("Forward closure: the ejection port (Ø0.118 in) opens the smoke/delay well");
    const std::ptrdiff_t not_rated = at(
        "Not rated: Acme never published this case's wall or snap-ring groove, so the rating below rests on "
        "stand-in geometry. Use this case for its propellant space (1.772 in (45.00 mm) OD × 7.874 in (200.00 mm) "
        "long), not its pressure.");
    ASSERT_LT(not_rated, std::ssize(a->warnings)) << testing::PrintToString(firsts);
    EXPECT_LT(one_piece, port);
    EXPECT_LT(port, not_rated);
    EXPECT_EQ(a->grain_length, 0.2);
}

TEST(AnalyzeDesign, FallbackScrewPattern) {
    // No catalog screw holds this MEOP in a 12 in case: automatic screws keep
    // the template's pattern and say so; typed screws never do.
    CaseDesign d = design_of("12in");
    d.loads.meop = 3000 * psi;
    CaseAnalysis a = analysed(d);
    ASSERT_TRUE(a.forward.screws);
    EXPECT_TRUE(a.forward.screws->fallback);
    const auto listed = std::ranges::find(a.screw_options, CaseEnd::forward, [](const auto& e) { return e.first; });
    ASSERT_NE(listed, a.screw_options.end());
    EXPECT_TRUE(listed->second.empty());
    ASSERT_FALSE(a.warnings.empty());
    EXPECT_TRUE(a.warnings[0].contains("no screw size in the catalog holds 3000 psi")) << a.warnings[0];
    EXPECT_TRUE(has_warning(a, fmt::format("Forward closure: fallback pattern: no screw pattern meets the target; not "
                                           "a sized choice. The {} × {} screws shown are the template's, left in "
                                           "place so the case can be drawn and rated.",
                                           a.forward.screws->count, a.forward.screws->size.key)));

    std::get<Screws>(d.forward.retention).auto_ = false;
    std::get<Screws>(d.aft.retention).auto_ = false;
    a = analysed(d);
    ASSERT_TRUE(a.forward.screws);
    EXPECT_FALSE(a.forward.screws->fallback);
    EXPECT_FALSE(has_warning(a, "Forward closure: fallback pattern"));
}

// Analyses that share a memo of their heat give what each gives alone, to
// the byte, on designs that differ at their closures or their liner, with
// typed or linked loads, an automatic liner and an EPDM liner, one after
// another and from four threads at once.
TEST(AnalyzeDesign, AMemoOfTheHeatChangesNoAnswer) {
    auto variants = [](const CaseDesign& d, const CaseLoads* case_loads) {
        std::vector<CaseDesign> out{d};
        for (const char* metal : {"steel-4130", "7075-T73"}) {
            CaseDesign c = d;
            c.forward.material = metal;
            out.push_back(c);
        }
        for (const double t : {0.0015875, 0.00635}) {
            CaseDesign c = d;
            c.aft.insulation = Insulation{"paper-phenolic", t};
            out.push_back(c);
            c.forward.insulation.reset();
            out.push_back(c);
        }
        // A closure of another length, its grooves elsewhere.
        CaseDesign c = d;
        c.forward.length = 1.25 * analysed(d, case_loads).forward.layout.length;
        out.push_back(c);
        c = d;
        c.aft.seal.count = c.aft.seal.count == 1 ? 2 : 1;
        out.push_back(c);
        c = d;
        c.liner.thickness *= 2;
        out.push_back(c);
        return out;
    };
    CaseDesign wound = design_of("54mm");
    wind_as_the_page(wound);
    CaseDesign lined = design_of("98mm");
    lined.liner.material = "epdm";
    lined.liner.epdm = default_epdm_liner();
    const CaseDesign linked = design_of("75mm");
    const CaseLoads loads = linked_loads(linked);
    const std::vector<std::pair<CaseDesign, const CaseLoads*>> bases = {
        {design_of("54mm"), nullptr}, {wound, nullptr}, {lined, nullptr}, {linked, &loads}};
    for (const auto& [base, case_loads] : bases) {
        SCOPED_TRACE(base.name);
        const std::vector<CaseDesign> designs = variants(base, case_loads);
        std::vector<std::string> alone;
        for (const CaseDesign& d : designs) {
            std::string json;
            if (auto a = analyze_design(d, case_loads)) write_analysis_json(*a, json);
            alone.push_back(json);
        }
        auto shared = [&](HeatMemo& memo, std::size_t i) {
            std::string json;
            if (auto a = analyze_design(designs[i], case_loads, &memo)) write_analysis_json(*a, json);
            return json;
        };
        HeatMemo memo;
        for (std::size_t i = designs.size(); i-- > 0;) EXPECT_EQ(shared(memo, i), alone[i]) << i;
        for (std::size_t i = 0; i < designs.size(); ++i) EXPECT_EQ(shared(memo, i), alone[i]) << i;
        HeatMemo at_once;
        std::vector<std::string> got(designs.size());
        {
            std::vector<std::jthread> threads;
            for (std::size_t w = 0; w < 4; ++w) {
                threads.emplace_back([&, w] {
                    for (std::size_t i = w; i < designs.size(); i += 4) got[i] = shared(at_once, i);
                });
            }
        }
        EXPECT_EQ(got, alone);
    }
}

}  // namespace
}  // namespace vessora
