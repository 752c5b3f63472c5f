/*
 * Checks how the EPDM liner's ablation result is joined to the analysis of the whole case. The
 * first tests call the joining steps one at a time on hand-built loads and results: filling the
 * liner's inputs from a linked motor, choosing an automatic thickness, wording what is left of the
 * bore, replacing the case wall's heat, and adding check rows and warnings. The later tests run
 * the full analysis on preset designs and compare its parts with one another, so that thickness,
 * heat, closures, rows and report describe the same sheet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/caseloads.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/layout.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

// Pascals in one psi. The engine's pressures are in pascals, so a 1000 psi rating is passed as
// 1000 * psi.
constexpr double psi = 6894.757293168;

// The material key has to match exactly: another case, a trailing space or a shortened key is not
// EPDM. "epdm-line" and "epdm-70" are there to catch a match made on the beginning of the key
// alone.
TEST(EpdmInAnalysis, WhichLinersAreEpdm) {
    const std::pair<const char*, bool> cases[] = {
        {"epdm", true},           {"epdm-liner", true},      {"epdm-liner-sheet", true}, {"EPDM", false},
        {"epdm-line", false},     {"epdm-70", false},        {"epdm ", false},           {"paper-phenolic", false},
    };
    for (const auto& [key, epdm] : cases) {
        Liner l;
        l.material = key;
        EXPECT_EQ(analyses_epdm(l), epdm) << key;
    }
}

// The motor's propellant: n of 0.4 from 1 to 5 MPa, 0.35 from 5 to 8 MPa.
CaseLoads linked_loads(double peak_abs) {
    CaseLoads l = epdm_loads();
    // The peak is the middle sample, and the three lists run in step, so the Kn that belongs to it
    // is the 250 at the same index. That differs from the 200 in the fixture's liner, which lets a
    // test tell a linked Kn from one left alone.
    l.runs[0].pressure = {101325, peak_abs, 101325};
    l.runs[0].t = {0, 1, 2};
    l.runs[0].kn = {0, 250, 0};
    l.runs[0].label = "nominal";
    l.propellant = PropellantIn{};
    l.propellant->name = "Blue";
    l.propellant->source = "strand burner";
    l.propellant->binder = "HTPB";
    l.propellant->curative = "IPDI";
    // The two segments meet at 5 MPa, so a peak exactly there has two candidates for n.
    l.propellant->burn_rate = {{1e6, 5e6, 0.005, 0.4}, {5e6, 8e6, 0.004, 0.35}};
    return l;
}

TEST(EpdmInAnalysis, InputsLinkedFromTheMotor) {
    CaseDesign d = epdm_design();
    // With no liner record in the design, linking has to put the default one in before it can fill
    // the motor's values into it.
    d.liner.epdm.reset();
    CaseLoads loads = linked_loads(6e6);
    link_epdm_inputs(d, &loads);
    ASSERT_TRUE(d.liner.epdm);
    const EpdmLiner& l = *d.liner.epdm;
    // The 6 MPa peak lies in the segment from 5 to 8 MPa, hence 0.35. The same pressure is the 870
    // psi in the provenance text.
    EXPECT_EQ(l.burn_rate_n.value, 0.35);
    EXPECT_EQ(l.burn_rate_n.provenance,
              Provenance(provenance::Linked{"Granulon case loads for M1 (Granulon 3.1): Blue (strand burner), n at the "
                                            "nominal run's peak, 870 psi absolute"}));
    EXPECT_EQ(l.kn.value, 250);
    EXPECT_EQ(l.kn.provenance,
              Provenance(provenance::Linked{"Granulon case loads for M1 (Granulon 3.1): Kn at the nominal run's pressure "
                                            "peak"}));
    // Binder and curative are joined into one text. The flags change along with it: the binder no
    // longer counts as assumed, and it is marked as linked, so a later link may replace it.
    EXPECT_EQ(l.propellant_bond.binder, "HTPB, IPDI cure");
    EXPECT_FALSE(l.propellant_bond.binder_assumed);
    EXPECT_TRUE(l.propellant_bond.binder_linked);
    // What the default liner kept.
    EXPECT_EQ(l.material, default_epdm_liner().material);
}

TEST(EpdmInAnalysis, WhatLinkingLeavesAlone) {
    struct Case {
        const char* name;
        double peak;      // absolute
        bool gauge_file;  // the peak less the ambient, stated as gauge
        double n;
    };
    const Case cases[] = {
        {"at a segment's top: the next one", 5e6, false, 0.35},
        {"above every segment: the highest", 9e6, false, 0.35},
        {"below every segment: the lowest", 0.5e6, false, 0.4},
        // The same motor's gauge file finds the segment at its absolute pressure.
        {"gauge file", 5e6 - 101325, true, 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = epdm_design();
        CaseLoads loads = linked_loads(c.peak);
        // The ambient has to be added back before the segment is looked up: 4.898675 MPa gauge is
        // 5 MPa absolute, which gives 0.35, while the same figure read as absolute would fall in
        // the lower segment and give 0.4.
        if (c.gauge_file) loads.pressure_basis = "gauge";
        link_epdm_inputs(d, &loads);
        EXPECT_EQ(d.liner.epdm->burn_rate_n.value, c.n);
    }

    // Values the user typed stay; a curative "none" adds nothing, "None" is a curative.
    CaseDesign d = epdm_design();
    // Provenance decides what linking may overwrite. A typed n and a measured Kn both stay,
    // although the loads offer 0.35 and 250 for them.
    d.liner.epdm->burn_rate_n = Sourced{0.45, provenance::UserEntered{"mine"}};
    d.liner.epdm->kn = Sourced{300, provenance::Measured{{"T1"}}};
    CaseLoads loads = linked_loads(6e6);
    loads.propellant->curative = "none";
    link_epdm_inputs(d, &loads);
    EXPECT_EQ(d.liner.epdm->burn_rate_n, (Sourced{0.45, provenance::UserEntered{"mine"}}));
    EXPECT_EQ(d.liner.epdm->kn.value, 300);
    EXPECT_EQ(d.liner.epdm->propellant_bond.binder, "HTPB");
    loads.propellant->curative = "None";
    link_epdm_inputs(d, &loads);  // still linked, so relinked
    EXPECT_EQ(d.liner.epdm->propellant_bond.binder, "HTPB, None cure");

    // A Kn list shorter than the pressures leaves Kn.
    d = epdm_design();
    // The pressure peak is at index 1, and a list of one entry has no Kn for it. The fixture's 200
    // has to survive.
    loads.runs[0].kn.resize(1);
    link_epdm_inputs(d, &loads);
    EXPECT_EQ(d.liner.epdm->kn.value, 200);

    // Another liner material is not touched, whatever record it carries.
    d = epdm_design();
    d.liner.material = "paper-phenolic";
    // Comparing the whole design catches a change to any compared field, including the EPDM record
    // that this liner still carries.
    const CaseDesign before = d;
    link_epdm_inputs(d, &loads);
    EXPECT_EQ(d, before);
}

// An automatic thickness is the stock pick where there is one, and otherwise the need rounded up
// to whole 1/64 in steps of 0.396875 mm. Four steps make 1.5875 mm, just short of the 1.6 mm
// needed, so the answer is five, 1.984375 mm.
TEST(EpdmInAnalysis, AutomaticThickness) {
    CaseDesign d = epdm_design();
    d.liner.auto_ = true;
    d.liner.thickness = 0.0015875;
    EpdmResult r;
    r.required_nominal = 0.0016;
    EXPECT_NEAR(*epdm_resize(d, r).thickness, 0.0019844, 1e-7);  // five 1/64 in steps
    EXPECT_DOUBLE_EQ(*epdm_resize(d, r).thickness, 5 * 0.000396875);
    r.stock_pick = 0.0023812499999999997;
    EXPECT_EQ(epdm_resize(d, r).thickness, 0.0023812499999999997);
    // This pick is half a nanometre from the present 1.5875 mm, which counts as the same sheet.
    r.stock_pick = 0.0015875 + 5e-10;
    EXPECT_EQ(epdm_resize(d, r).thickness, std::nullopt);  // no change worth a second run

    d.liner.auto_ = false;
    r.stock_pick = 0.0023812499999999997;
    EXPECT_EQ(epdm_resize(d, r).thickness, std::nullopt);
    d.liner.auto_ = true;
    // The stock pick is still set here, so this shows that a pick without a required thickness
    // changes nothing.
    r.required_nominal.reset();
    EXPECT_EQ(epdm_resize(d, r).thickness, std::nullopt);

    // A thickness that would leave no bore is not taken.
    r.required_nominal = 0.05;
    r.stock_pick.reset();
    const EpdmResize too_thick = epdm_resize(d, r);
    EXPECT_EQ(too_thick.thickness, std::nullopt);
    EXPECT_EQ(too_thick.warning,
              "EPDM liner: the automatic thickness would be 1.969 in (50.01 mm), which leaves no bore in this tube, so "
              "the liner stays at 0.062 in (1.59 mm). Use a wider tube, or a compound or rate that chars less.");
}

// What the sheet the case wall needs (the stock pick where there is one)
// leaves of a 3.75 in bore, in the Thickness step's words, against the
// widest grain of the design's and the linked motor's.
TEST(EpdmInAnalysis, WhatTheNeededSheetLeavesOfTheBore) {
    const CaseDesign bare = epdm_design();
    CaseDesign grains = bare;
    // The widest of these is the 90 mm grain. The one whose diameter is not a number must neither
    // become the widest nor hide the others.
    grains.grains = {GrainShape{0.08, 0.1, {}}, GrainShape{0.09, 0.1, {}}, GrainShape{std::nan(""), 0.1, {}}};
    CaseLoads linked = epdm_loads();
    linked.motor.grain_od = 0.094;
    struct Case {
        const char* what;
        const CaseDesign* design;
        const CaseLoads* loads;
        std::optional<double> need, stock;
        std::string words;
    };
    // The need is used as it stands, without rounding to 1/64 in: 95.25 mm less twice 3 mm leaves
    // 89.25 mm, too little for a 90 mm grain, while 2 mm leaves 91.25 mm, enough for it but not
    // for the linked motor's 94 mm. Where a stock sheet is given it replaces the need, so 50 mm of
    // stock leaves no bore although 2 mm would do. Room enough gives an empty text.
    const Case cases[] = {
        {"nothing needed", &grains, &linked, std::nullopt, std::nullopt, ""},
        {"no grain", &bare, nullptr, 0.003, std::nullopt, ""},
        {"room for the grains", &grains, nullptr, 0.002, std::nullopt, ""},
        {"less than the widest grain", &grains, nullptr, 0.003, std::nullopt,
         "That leaves a 3.514 in (89.25 mm) bore, less than the 3.543 in (90.00 mm) grain needs."},
        {"less than the linked motor's grain", &grains, &linked, 0.002, std::nullopt,
         "That leaves a 3.593 in (91.25 mm) bore, less than the 3.701 in (94.00 mm) grain needs."},
        {"the stock sheet leaves no bore", &bare, nullptr, 0.002, 0.05, "That leaves no bore in this tube."},
        {"the need leaves none", &grains, &linked, 0.05, std::nullopt, "That leaves no bore in this tube."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EpdmResult r;
        r.required_nominal = c.need;
        r.stock_pick = c.stock;
        EXPECT_EQ(epdm_room_words(*c.design, c.loads, r), c.words);
    }
}

TEST(EpdmInAnalysis, CaseWallHeatFromTheAblation) {
    HeatResult heat;
    heat.source = "Typed loads";
    heat.stations = {HeatStation{}, HeatStation{}, HeatStation{}};
    heat.liner_needed = 0.01;
    heat.notes = {"kept"};
    EpdmResult r;
    r.exposure_basis = "E";
    r.t_end_basis = "T";
    // Two stations tie at 360 K to show that the last of them becomes the worst. Taking the
    // position from the peak makes the first one differ from the other two.
    for (double peak : {350.0, 360.0, 360.0}) {
        EpdmStation st;
        st.x = peak / 1000;
        st.t_exposure = 2;
        st.peak_bond = st.peak_wall = peak;
        st.t_peak = 40;
        st.at_end_wall = 300;
        st.outer_peak = peak - 1;
        st.burning_wall = 301;
        r.stations.push_back(st);
    }
    // The merged heat trace keeps four of these six lists. The one running from 299 to 305 and the
    // last one have no counterpart in the expected result.
    r.trace = EpdmTrace{{0, 1}, {300, 310}, {300, 310}, {299, 305}, {298, 304}, {0, 0.0001}};
    merge_epdm_heat(heat, r);
    EXPECT_EQ(heat.source, "Typed loads. Case wall under the EPDM: ablation-front model (E; end of burn T)");
    ASSERT_EQ(heat.stations.size(), 3u);
    EXPECT_EQ(heat.stations[1], (HeatStation{0.36, 2, 0, 360, 40, 300, 359, 301}));
    EXPECT_EQ(heat.worst, 2u);
    EXPECT_EQ(heat.tube_trace, (HeatTrace{{0, 1}, {300, 310}, {298, 304}, {300, 310}, 360, 40, 300, 359, 0, 301}));
    // The 10 mm from the earlier heat result is replaced by the ablation's required thickness,
    // which is unset here. Leaving the old figure would pair one model's temperatures with
    // another's need.
    EXPECT_EQ(heat.liner_needed, std::nullopt);
    EXPECT_EQ(heat.notes, std::vector<std::string>{"kept"});
}

TEST(EpdmInAnalysis, RowsAndWarningsOnceRated) {
    const CaseDesign d = epdm_design();
    const EpdmLiner& liner = *d.liner.epdm;
    EpdmResult r;
    // The debond rows are made before the case's rating is known. Adding the rows to the analysis
    // then fills the rating in as their limit.
    debond_rows(d, liner, nullptr, 0.45, 5e6, r);
    // The three findings cover the wordings: one with a zone, which the warning names, one for
    // information, which gives no warning, and one without a zone.
    r.findings = {{"F4", FindingSeverity::fail, EpdmZone::aft_case_wall, "Hot."},
                  {"INPUT", FindingSeverity::info, std::nullopt, "Note."},
                  {"F7", FindingSeverity::warn, std::nullopt, "Unverified."}};
    std::vector<CheckRow> checks(1);
    std::vector<std::string> warnings{"earlier"};
    add_epdm_rows(r, liner, 1000 * psi, checks, warnings);
    EXPECT_EQ(r.debond[2].limit, 1000 * psi);
    ASSERT_EQ(checks.size(), 1u + 4);
    EXPECT_EQ(checks[1].id, "liner.epdm.f6.1");
    EXPECT_EQ(checks[1].allowable, 1000 * psi);
    // The 10% debond lifts the 5 MPa MEOP by 1.2² past the 1000 psi rating.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "earlier", "EPDM liner (F4, Aft case wall): Hot.", "EPDM liner (F7): Unverified.",
                            "EPDM liner (F6): A 10% grain–liner debond adds burning surface: Kn 200 → 240, pressure "
                            "1044 psi against the case's 1000 psi rating. Verify the bond with coupons (§5.4), or add "
                            "case margin."}));
}


// ---------------------------------------------------------------- the whole analysis

CaseDesign preset_with_epdm(std::string_view preset) {
    auto d = template_design(preset, Hardware::imperial);
    EXPECT_TRUE(d) << d.error();
    d->liner.material = "epdm";
    // Without a record of its own, the design makes the analysis supply the default liner.
    d->liner.epdm.reset();
    return *d;
}

std::size_t epdm_rows(const CaseAnalysis& a) {
    return static_cast<std::size_t>(
        std::ranges::count_if(a.checks, [](const CheckRow& c) { return c.id.starts_with("liner.epdm."); }));
}

TEST(EpdmInAnalysis, PresetWithTheDefaultLiner) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        const CaseDesign d = preset_with_epdm("98mm");
        const CaseLoads loads = epdm_loads();
        const auto a = analyze_design(d, linked ? &loads : nullptr);
        ASSERT_TRUE(a) << a.error();
        ASSERT_TRUE(a->epdm);
        ASSERT_TRUE(a->design.liner.epdm);
        EXPECT_EQ(a->design.liner.epdm->material, default_epdm_liner().material);
        EXPECT_EQ(a->design.liner.epdm->kn.value, 200);  // the motor's Kn at its peak is 200 too
        EXPECT_EQ(std::holds_alternative<provenance::Linked>(a->design.liner.epdm->kn.provenance), linked);
        EXPECT_FALSE(a->epdm->blocked);
        EXPECT_EQ(a->epdm->nominal, d.liner.thickness);
        // The liner's rows close the table; the case wall's heat is the liner's.
        const std::size_t rows = epdm_rows(*a);
        // The count is subtracted from the table's size below, so a count of zero would index past
        // its end.
        ASSERT_GT(rows, 0u);
        EXPECT_TRUE(a->checks[a->checks.size() - rows].id.starts_with("liner.epdm."));
        ASSERT_TRUE(a->heat);
        EXPECT_NE(a->heat->source.find(". Case wall under the EPDM: ablation-front model ("), std::string::npos);
        EXPECT_EQ(a->heat->stations.size(), a->epdm->stations.size());
        EXPECT_EQ(a->heat->liner_needed, a->epdm->required_nominal);
        // Each debond row is limited by the rating.
        for (const DebondRow& row : a->epdm->debond) EXPECT_EQ(row.limit, a->rating.meop);
        std::size_t warned = 0;
        // Warnings and failures add one each. The count below looks for "EPDM liner (", which
        // passes over the resizing warning, as that begins "EPDM liner:". A debond warning would
        // match and break the equality, so none may arise here.
        for (const EpdmFinding& f : a->epdm->findings) warned += f.severity != FindingSeverity::info;
        EXPECT_EQ(std::ranges::count_if(a->warnings, [](const std::string& w) { return w.starts_with("EPDM liner ("); }),
                  static_cast<std::ptrdiff_t>(warned));
    }
}

// The 29 mm preset with the default liner needs more sheet than its bore:
// the report says so in the Thickness step's words, after what it needs.
TEST(EpdmInAnalysis, TheReportSaysWhatTheNeedLeavesOfTheBore) {
    const CaseDesign d = preset_with_epdm("29mm");
    const auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(a->epdm && a->epdm->required_nominal);
    // The caller works out these words and hands them to the report, so both show the same
    // sentence.
    const std::string room = epdm_room_words(a->design, nullptr, *a->epdm);
    EXPECT_EQ(room, "That leaves no bore in this tube.");
    const std::string report = write_epdm_report(*a->epdm, *a->design.liner.epdm, room);
    EXPECT_NE(report.find(", thicker than any stock sheet. That leaves no bore in this tube. At the installed sheet"),
              std::string::npos);
}

// A liner of another material gets no EPDM analysis, whatever record it
// carries; an automatic one is sized as a plain liner.
TEST(EpdmInAnalysis, OnlyAnEpdmMaterialIsAnalysed) {
    auto d = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(d);
    d->liner.auto_ = true;
    d->liner.thickness = 0.0004;
    const auto plain = analyze_design(*d, nullptr);
    ASSERT_TRUE(plain) << plain.error();
    d->liner.epdm = default_epdm_liner();
    const auto carried = analyze_design(*d, nullptr);
    ASSERT_TRUE(carried) << carried.error();
    EXPECT_FALSE(carried->epdm);
    EXPECT_EQ(epdm_rows(*carried), 0u);
    EXPECT_EQ(carried->design.liner.epdm, d->liner.epdm);
    EXPECT_EQ(carried->design.liner.thickness, plain->design.liner.thickness);
    // Had the sizing not run, both analyses would have kept the starting 0.4 mm and agreed with
    // each other all the same.
    EXPECT_NE(carried->design.liner.thickness, 0.0004);

    // A key the library lacks is refused before any heat is worked out.
    d->liner.material = "epdm-liner-sheet";
    // This key counts as EPDM by its name, yet the catalog has no such material, so the design is
    // refused as a whole.
    const auto refused = analyze_design(*d, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The liner: epdm-liner-sheet is not in the materials catalog.");
}

TEST(EpdmInAnalysis, AutomaticLinerTakesItsStockAndTheEndsFollow) {
    CaseDesign d = preset_with_epdm("98mm");
    d.liner.auto_ = true;
    d.liner.thickness = 0.00079375;
    // A bondline limit the sheets can hold.
    d.liner.epdm = default_epdm_liner();
    d.liner.epdm->case_bond.bondline_limit = Sourced{2000, provenance::UserEntered{}};
    const CaseAnalysis a = *analyze_design(d, nullptr);
    ASSERT_TRUE(a.epdm && a.epdm->required_nominal);
    const double t = a.design.liner.thickness;
    EXPECT_GT(t, 0.00079375);
    // The ablation result must belong to the sheet finally chosen, not to the thinner one the
    // analysis started from.
    EXPECT_EQ(a.epdm->nominal, t);
    EXPECT_EQ(a.epdm->stock_pick, t);
    // The slack is needed because a stock sheet may be picked when it falls short of the need by
    // less than a nanometre.
    EXPECT_GE(t, *a.epdm->required_nominal - 1e-9);
    const Tube& tube = a.design.tube;
    // The clearance is taken off once, being a figure on the diameter, while the wall and the
    // liner count twice, once for each side.
    const double bore = tube.od - 2 * tube.wall - a.design.liner.clearance - 2 * t;
    EXPECT_NEAR(a.bore_d, bore, 1e-12);
    ASSERT_TRUE(a.aft.layout.spigot);
    EXPECT_NEAR((*a.aft.layout.spigot)[1], bore - 1.27e-4, 1e-12);
    // Laying out the aft closure again from the final design has to give the stored one. A closure
    // still cut for the starting thickness would differ, and its spigot would not fit the new
    // bore.
    auto again = layout_closure(a.design, 1, *a.design.aft.plate);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, a.aft);
}

TEST(EpdmInAnalysis, AutomaticLinerNeverEatsTheBore) {
    CaseDesign d = preset_with_epdm("29mm");
    d.liner.auto_ = true;
    const double before = d.liner.thickness;
    // 5 mm/s for the whole burn asks for far more EPDM than the tube has bore.
    d.liner.epdm = default_epdm_liner();
    d.liner.epdm->material.rate = rate_model::Constant{Sourced{0.005, provenance::UserEntered{}}};
    d.liner.epdm->case_bond.bondline_limit = Sourced{2000, provenance::UserEntered{}};
    const auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a) << a.error();
    // Refusing the thickness does not fail the analysis. It goes on with the sheet the design came
    // with, and the ablation result describes that sheet.
    EXPECT_EQ(a->design.liner.thickness, before);
    EXPECT_EQ(a->epdm->nominal, before);
    EXPECT_GT(a->bore_d, 0);
    EXPECT_EQ(std::ranges::count_if(a->warnings,
                                    [](const std::string& w) {
                                        return w.starts_with("EPDM liner: the automatic thickness would be ");
                                    }),
              1);
}

}  // namespace
}  // namespace vessora
