/*
 * Checks the step that turns a worked-out liner result into findings, an inputs table, a
 * placeholder list and a build checklist. The tests fill in results by hand, so no conduction is
 * run: a design and liner become a context, the findings step writes into the result, and the test
 * reads back texts, ids and zones. Most go through one helper that builds the context and returns
 * the finished copy; those that must alter the context itself call the step directly. Order is
 * part of what is checked, since findings, inputs and placeholders are often read by index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "tests/fixtures/epdm_case.hpp"

namespace vessora {
namespace {

// 333.15 K is the 60 °C that the expected texts quote. Its placeholder provenance matters as much
// as the number: it gives the limit its PLACEHOLDER badge in the inputs table.
const Sourced not_entered{333.15, provenance::Placeholder{"the adhesive's Tg or maximum service temperature is not entered"}};

// One temperature serves as both the bond line's peak and the wall's, so a single hot station can
// raise the bond finding F4 and the reuse finding F8 together. Lengths are in metres and
// temperatures in kelvin.
EpdmStation station(double x, EpdmZone zone, double exposure, double depth, double virgin, double c1, double bond) {
    EpdmStation s;
    s.x = x;
    s.zone = zone;
    s.t_exposure = exposure;
    s.affected_depth = depth;
    s.virgin_remaining = virgin;
    s.c1_nominal = c1;
    s.peak_bond = s.peak_wall = bond;
    return s;
}

// The findings of a result (its own findings kept first) for a design and
// liner, with the context the analysis would hand in.
EpdmResult complete(EpdmResult r, const CaseDesign& d, const EpdmLiner& liner, const CaseLoads* loads = nullptr,
                    const Sourced& limit = not_entered) {
    // The context is derived from the design first and its liner replaced afterwards, so the liner
    // passed in is the one judged, whatever the design holds. The result was taken by value, which
    // leaves the caller's copy untouched and lets one be completed several times.
    EpdmContext c = epdm_context_of(d, loads);
    c.liner = liner;
    epdm_findings_and_checklist(c, d, r, limit);
    return r;
}

// Keeps the order and the duplicates, because the tests compare how often an id comes up and
// where, not just whether it is there.
std::vector<std::string> ids_of(const EpdmResult& r) {
    std::vector<std::string> ids;
    for (const EpdmFinding& f : r.findings) ids.push_back(f.id);
    return ids;
}

// Returns the first finding with this id whose text begins with the given start; an empty start
// accepts any text. Ids such as INPUT are shared by unrelated findings, so the start tells them
// apart. The pointer reaches into the result's own list: keep the result alive while using it, and
// only compare with null when the result is a temporary.
const EpdmFinding* find(const EpdmResult& r, std::string_view id, std::string_view start = "") {
    for (const EpdmFinding& f : r.findings) {
        if (f.id == id && f.text.starts_with(start)) return &f;
    }
    return nullptr;
}

// One result holds a case for each station finding. The station at 0.4 m has no virgin sheet left
// (-0.1 mm), which gives F1; its 330 K bond line is below 333.15 K, so that zone gets no F4. The
// closure station keeps 1 mm, so it adds F2 and F4 but no burn-through.
TEST(EpdmFindings, StationFindings) {
    const CaseDesign d = epdm_design();  // 6061-T6: reviewed above 150 °C
    EpdmResult r;
    r.structural_note = "No data.";
    // A finding already in the result must stay in front of the new ones, as INPUT does in the
    // expected ids.
    r.findings = {{"INPUT", FindingSeverity::warn, std::nullopt, "first"}};
    r.stations = {station(0.1, EpdmZone::case_wall, 3, 0.001, 0.002, 0.0031, 450),
                  station(0.2, EpdmZone::case_wall, 0, 0, 0.003, 0.009, 460),  // unexposed: no F2, yet F4
                  station(0.4, EpdmZone::aft_case_wall, 2, 0.003, -0.0001, 0.0065, 330)};
    r.closure_stations = {station(0.5, EpdmZone::aft_closure_nozzle_entry, 3, 0.004, 0.001, 0.0081, 600)};
    r = complete(r, d, default_epdm_liner());

    // Just the leading eight ids are pinned. Findings about bonds, inputs and the like may follow
    // them without failing this test.
    const std::vector<std::string> ids = ids_of(r);
    const std::vector<std::string> first(ids.begin(), ids.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{"INPUT", "F1", "F2", "F2", "F3", "F4", "F4", "F8"}));
    EXPECT_EQ(r.findings[1].text, "Burn-through at 15.75 in (Aft case wall): 0.118 in (3.00 mm) affected against "
                                  "0.114 in (2.90 mm) installed.");
    // The installed 2.90 mm in the text is the station's affected depth plus what remains: 3.00 mm
    // - 0.10 mm. Its place, 0.4 m, prints as 15.75 in.
    EXPECT_EQ(r.findings[1].zone, EpdmZone::aft_case_wall);
    EXPECT_EQ(r.findings[2].zone, EpdmZone::aft_case_wall);
    EXPECT_EQ(r.findings[2].severity, FindingSeverity::fail);
    EXPECT_EQ(r.findings[2].text,
              "Aft case wall: ablation margin short: C1 needs 0.256 in (6.50 mm) nominal (tolerance + SF × 0.118 in "
              "(3.00 mm)), the sheet is 0.119 in (3.03 mm).");
    EXPECT_EQ(r.findings[3].zone, EpdmZone::aft_closure_nozzle_entry);
    EXPECT_EQ(r.findings[4].severity, FindingSeverity::warn);
    // The structural note leads the sentence when there is no strength result. The peak counts the
    // closure stations too: 600 K - 273.15 = 327 °C.
    EXPECT_EQ(r.findings[4].text, "No data. Peak case wall 327 °C.");
    // A zone gets one F4, for its hottest station: 460 K wins over 450 K and prints as 187 °C,
    // even though that station is never exposed.
    EXPECT_EQ(r.findings[5].zone, EpdmZone::case_wall);
    EXPECT_EQ(r.findings[5].severity, FindingSeverity::warn);
    EXPECT_EQ(r.findings[5].text, "Case wall: the case-side bondline reaches 187 °C against its 60 °C limit: debond and "
                                  "a gas path behind the liner.");
    EXPECT_EQ(r.findings[6].zone, EpdmZone::aft_closure_nozzle_entry);
    // 423.15 K is the 150 °C review threshold. F8 reports 187 °C, from the case wall's 460 K
    // station, and not the 600 K of the closure that F3 quotes.
    EXPECT_EQ(r.review_k, 423.15);
    EXPECT_EQ(r.findings[7].text, "The case wall peaks at 187 °C (above the 150 °C review threshold for 6061-T6, "
                                  "[PLACEHOLDER]): inspect before reuse.");
}

// The strength finding F3 fails on a negative margin and is information otherwise. The review
// threshold comes from the tube's name where the temper is given, and from the material's service
// limit where it is not.
TEST(EpdmFindings, StrengthAndReview) {
    struct Case {
        const char* name;
        std::string tube;
        double margin;
        std::string f3;
        // Left empty in the row without a temper, whose expected 448.15 K is worked out in the
        // loop from the 175 °C set on the context.
        std::optional<double> review_k;
    };
    const Case cases[] = {
        {"weakened", "6061-T6", -0.05,
         "The case is weakened by heat under pressure: margin -5% at 1.50 s, 10.00 in from the head end.", 423.15},
        {"holds", "7075-T6", 0.4,
         "Case strength at temperature under pressure: least margin 40% at 1.50 s, 10.00 in from the head end.",
         393.15},
        // Without its temper 7075 takes the library's own service limit.
        {"7075 without temper", "7075", 0.4,
         "Case strength at temperature under pressure: least margin 40% at 1.50 s, 10.00 in from the head end.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = epdm_design();
        d.tube.material = c.tube;
        EpdmResult r;
        // The three values are the margin, the time in seconds and the distance from the head end
        // in metres: -0.05, 1.5 and 0.254 read as -5%, 1.50 s and 10.00 in.
        r.structural = std::array<double, 3>{c.margin, 1.5, 0.254};
        EpdmContext ctx = epdm_context_of(epdm_design());
        // The limit is cleared for the tempered alloys, so their thresholds can't come from it.
        // For plain 7075, 175 °C + 273.15 gives 448.15 K.
        ctx.tube_material.temp_limit_c = c.tube == "7075" ? std::optional<double>(175) : std::nullopt;
        epdm_findings_and_checklist(ctx, d, r, not_entered);
        const EpdmFinding* f3 = find(r, "F3");
        ASSERT_NE(f3, nullptr);
        EXPECT_EQ(f3->text, c.f3);
        EXPECT_EQ(f3->severity, c.margin < 0 ? FindingSeverity::fail : FindingSeverity::info);
        EXPECT_EQ(r.review_k, c.tube == "7075" ? std::optional<double>(448.15) : c.review_k);
        // With no stations there is no wall peak to compare, so F8 stays away even though a
        // threshold was found.
        EXPECT_EQ(find(r, "F8"), nullptr);
    }
}

// Findings that rest on the design and liner alone must appear even when the analysis was refused.
// Each setting below provokes one or more of them: slip clearance, no condensed fraction, a butt
// joint, zero overlaps and a liner that covers the propellant.
TEST(EpdmFindings, RecordFindings) {
    CaseDesign d = epdm_design();
    d.liner.clearance = 0.0002;
    d.loads.condensed_fraction = 0;
    EpdmLiner liner = default_epdm_liner();
    liner.covers_propellant = true;
    liner.form = epdm_form::PreCuredSheet{SeamJoint::butt_joint};
    EpdmResult blocked;
    blocked.blocked = "No rate.";
    blocked.structural_note = "No data.";
    EpdmContext c = epdm_context_of(d);
    // The overlaps are zeroed on the context itself, so the step is called directly here: the
    // helper would build a fresh context and lose them.
    c.forward_overlap = c.aft_overlap = 0;
    c.liner = liner;
    epdm_findings_and_checklist(c, d, blocked, not_entered);
    // A blocked result gets none of the station findings.
    EXPECT_EQ(ids_of(blocked), (std::vector<std::string>{"F4", "F5", "F5", "F7", "F7", "F7", "F7", "INPUT", "C4",
                                                         "INPUT", "INPUT"}));
    // The same missing overlap fails at the aft end but only warns at the forward closure.
    EXPECT_EQ(blocked.findings[1].severity, FindingSeverity::fail);
    EXPECT_EQ(blocked.findings[1].zone, EpdmZone::aft_closure_nozzle_entry);
    EXPECT_EQ(blocked.findings[2].severity, FindingSeverity::warn);
    EXPECT_EQ(blocked.findings[2].zone, EpdmZone::forward_closure);
    EXPECT_EQ(blocked.findings[3].text,
              "The sheet's butt joint runs the length of the case, through the aft zones. Prefer a seamless sheet; a "
              "scarf joint is next best; a butt joint is the weakest.");
    EXPECT_TRUE(blocked.findings[5].text.starts_with("The case ↔ EPDM bond is unverified"));
    EXPECT_TRUE(blocked.findings[6].text.starts_with("The EPDM ↔ propellant bond is unverified"));
    EXPECT_TRUE(blocked.findings[7].text.starts_with("The propellant looks unaluminised"));
    EXPECT_EQ(blocked.findings.back().text, "EPDM is case-bonded: the liner's slip clearance is ignored (taken as 0).");
    // The review threshold stays empty for a blocked result, although this tube gets 423.15 K in
    // the station test. The debond rows and their base Kn are still filled in.
    EXPECT_EQ(blocked.review_k, std::nullopt);
    ASSERT_EQ(blocked.debond.size(), 3u);
    EXPECT_EQ(blocked.kn_base, 200);
}

// The finding stays away only if the text names HTPB together with an isocyanate, in either case
// of letters. HTPB alone is not enough, and neither is IPDI beside another binder.
TEST(EpdmFindings, BinderTexts) {
    const CaseDesign d = epdm_design();
    struct Case {
        const char* binder;
        bool finding;
    };
    const Case cases[] = {{"HTPB, isocyanate cure", false}, {"htpb / IPDI", false}, {"Htpb-MDI", false},
                          {"PBAN", true}, {"HTPB", true}, {"PBAN, IPDI cure", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binder);
        EpdmLiner liner = default_epdm_liner();
        liner.propellant_bond.binder = c.binder;
        const EpdmResult r = complete(EpdmResult{}, d, liner);
        const EpdmFinding* f = find(r, "INPUT", "The propellant binder is ");
        EXPECT_EQ(f != nullptr, c.finding);
        if (f) {
            EXPECT_EQ(f->text, std::string("The propellant binder is ") + c.binder +
                                   ": the bond guidance (barrier liner, IPDI penetration) assumes an isocyanate-cured "
                                   "HTPB and may not apply.");
        }
    }
}

// Covers two unrelated inputs: rate fits resting on fewer than three tests, and which source
// decides whether the propellant looks unaluminised.
TEST(EpdmFindings, FitsOnFewTestsAndAluminium) {
    CaseDesign d = epdm_design();
    d.loads.condensed_fraction = 0.3;
    EpdmResult r;
    RateFit one;
    one.zone = EpdmZone::case_wall;
    one.tests = {"T1"};
    // In m/s: 1e-4 prints as 0.100 mm/s, or 3.94 mils/s.
    one.design = 1e-4;
    RateFit two = one;
    two.zone = EpdmZone::aft_case_wall;
    two.tests = {"T1", "T2"};
    RateFit three = one;
    three.tests = {"T1", "T2", "T3"};
    r.fits = {one, two, three};
    r = complete(r, d, default_epdm_liner());
    const EpdmFinding* f = find(r, "INPUT", "Case wall: ");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "Case wall: 1 test measured; the design rate is the highest measured, 0.100 mm/s (3.94 mils/s) "
                       "(mean + 2σ needs 3 tests).");
    EXPECT_EQ(f->zone, EpdmZone::case_wall);
    EXPECT_NE(find(r, "INPUT", "Aft case wall: 2 tests measured;"), nullptr);
    EXPECT_EQ(find(r, "INPUT", "The propellant looks"), nullptr);  // 30% typed

    // Linked loads: the propellant's aluminium first, then the gas's condensed fraction.
    CaseLoads loads = epdm_loads();
    // The gas's 1% outranks the 30% typed in the design, so the finding appears although the typed
    // value alone kept it away.
    loads.gas.condensed_mass_fraction = 0.01;
    EXPECT_NE(find(complete(EpdmResult{}, d, default_epdm_liner(), &loads), "INPUT", "The propellant looks"), nullptr);
    loads.propellant = PropellantIn{};
    // The propellant's 16% aluminium outranks the gas's 1%, still set from above, and the finding
    // goes again.
    loads.propellant->aluminum_mass_fraction = 0.16;
    EXPECT_EQ(find(complete(EpdmResult{}, d, default_epdm_liner(), &loads), "INPUT", "The propellant looks"), nullptr);
}

TEST(EpdmFindings, InputsAndPlaceholders) {
    const CaseDesign d = epdm_design();
    EpdmResult r;
    r.t_end_basis = "end";
    r.exposure_basis = "exposure";
    EpdmZoneResult wall;
    // A multiplier of 1 changes nothing and gets no inputs row; the aft zone's 1.5 does.
    wall.multiplier = 1.0;
    EpdmZoneResult aft = wall;
    aft.zone = EpdmZone::aft_case_wall;
    aft.multiplier = 1.5;
    r.zones = {wall, aft};
    const EpdmResult done = complete(r, d, default_epdm_liner());

    // The default liner: every placeholder of the preset, 13 default settings and the debond fractions.
    EXPECT_EQ(done.placeholders.size(), 8u + 1 + 13 + 1);
    // Positions follow the sum above: 0 to 7 are the preset's, 8 the binder, 9 to 21 the settings
    // and 22 the debond fractions.
    EXPECT_TRUE(done.placeholders[0].starts_with("Conductivity k: [PLACEHOLDER] typical rubber"));
    EXPECT_EQ(done.placeholders[8], "Propellant binder: [PLACEHOLDER] assumed HTPB, isocyanate cure (Calorin not linked)");
    EXPECT_EQ(done.placeholders[9], "Station spacing: [PLACEHOLDER] 5 mm");
    EXPECT_EQ(done.placeholders[10], "End of burn threshold: [PLACEHOLDER] 5% of peak");
    EXPECT_EQ(done.placeholders[21], "Measured design rate: [PLACEHOLDER] 2 σ over the mean");
    EXPECT_EQ(done.placeholders[22], "Debond fractions for F6: [PLACEHOLDER] 1, 5 and 10%");

    std::vector<std::string> labels;
    for (const EpdmInput& in : done.inputs) labels.push_back(in.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Compound", "Nominal thickness", "Thickness tolerance",
                                                "Conductivity k", "Density ρ", "Specific heat cp",
                                                "Pyrolysis front temperature", "Case-side bondline limit",
                                                "Burn-rate exponent n", "Peak Kn", "End of burn", "Exposure",
                                                "Affected rate", "Zone multiplier, Aft case wall"}));
    EXPECT_EQ(done.inputs[1].value, "0.125 in (3.17 mm)");
    EXPECT_EQ(done.inputs[1].badge, "Design");
    EXPECT_EQ(done.inputs[1].source, "the case design");
    EXPECT_EQ(done.inputs[4].value, "1000 kg/m³");
    EXPECT_EQ(done.inputs[7].value, "60 °C");
    EXPECT_EQ(done.inputs[7].badge, "PLACEHOLDER");
    EXPECT_EQ(done.inputs[12].value, "0.092 mm/s (3.62 mils/s)");
    EXPECT_EQ(done.inputs[12].badge, "Literature");
    EXPECT_EQ(done.inputs[13].value, "1.5");
    EXPECT_EQ(done.inputs[13].source, "[PLACEHOLDER] aft-end severity until measured at this scale (B5)");

    // Zone rates: a row per zone, and no rate line among the placeholders; a
    // setting changed by less than 1e-12 still counts as its default.
    EpdmLiner liner = default_epdm_liner();
    liner.material.rate = rate_model::ByZone{
        {{EpdmZone::case_wall, Sourced{1e-4, provenance::Placeholder{"x"}}},
         {EpdmZone::aft_closure_nozzle_entry, Sourced{2e-4, provenance::Measured{{"T1", "T2"}}}}}};
    // A change of 1e-13 s is under the tolerance, so the soak stays listed; the 4 mm spacing drops
    // off, taking 13 settings to 12.
    liner.settings.soak_s = 10 + 1e-13;
    liner.settings.station_spacing = 0.004;
    liner.case_bond.bondline_limit = Sourced{353.15, provenance::UserEntered{}};
    // The limit is passed as well as stored in the liner, as the step takes it as its own
    // argument. Being entered, it leaves the placeholders, so 8 become 7.
    const EpdmResult zoned = complete(EpdmResult{}, d, liner, nullptr, *liner.case_bond.bondline_limit);
    EXPECT_EQ(zoned.inputs[12].label, "Affected rate, Case wall");
    EXPECT_EQ(zoned.inputs[13].label, "Affected rate, Aft closure / nozzle entry");
    EXPECT_EQ(zoned.inputs[13].badge, "Measured");
    EXPECT_EQ(zoned.inputs[13].source, "measured, Quellbank tests T1, T2");
    EXPECT_EQ(zoned.inputs[7].value, "80 °C");
    EXPECT_EQ(zoned.inputs[7].badge, "User entered");
    EXPECT_EQ(zoned.placeholders.size(), 7u + 1 + 12 + 1);
    for (const std::string& p : zoned.placeholders) {
        EXPECT_FALSE(p.starts_with("Affected rate"));
        EXPECT_FALSE(p.starts_with("Station spacing"));
        EXPECT_FALSE(p.starts_with("Case-side"));
    }
    EXPECT_EQ(find(zoned, "F4", "The case-side bondline limit is not entered"), nullptr);

    // The stand-in rate, once the analysis ran.
    liner.material = epdm_material_preset(EpdmPreset::commercial_unknown);
    // Set by hand, because this test calls the findings step without running the analysis first.
    liner.material.stand_in = true;
    const EpdmResult stand_in = complete(EpdmResult{}, d, liner);
    EXPECT_NE(std::ranges::find(stand_in.placeholders,
                                "Affected rate: [PLACEHOLDER] stand-in, 2 × the Kevlar-EPDM rate"),
              stand_in.placeholders.end());
    EXPECT_NE(find(stand_in, "INPUT", "Stand-in rate: 2 × the Kevlar-EPDM rate [PLACEHOLDER]."), nullptr);
}

// Checks that the checklist follows the liner's choices, in the order its preparations are listed,
// and drops details that were left blank.
TEST(EpdmChecklist, Steps) {
    CaseDesign d = epdm_design();
    EpdmLiner liner = default_epdm_liner();
    // The second primer has no product name, so its step must read "Prime the bore;" without a
    // dangling "with".
    liner.case_bond.surface_prep = {case_surface_prep::Primer{"Chemlok 205"}, case_surface_prep::Primer{""}};
    liner.form = epdm_form::PreCuredSheet{SeamJoint::none};
    liner.terminations.aft_fillet = true;
    liner.terminations.fwd_overlap = 0.0254;
    liner.propellant_bond.epdm_side_prep = {epdm_surface_prep::Plasma{100, 20, 5}, epdm_surface_prep::Primer{"P"}};
    liner.propellant_bond.method = propellant_bond_method::IsocyanatePenetration{"IPDI", 10.8, 24};
    std::vector<ChecklistItem> steps = complete(EpdmResult{}, d, liner).checklist;
    // Stops the test before the indexed reads below if there are too few steps.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].stage, "Case prep");
    EXPECT_EQ(steps[0].text, "Prime the bore with Chemlok 205; record product and lot.");
    EXPECT_EQ(steps[1].text, "Prime the bore; record product and lot.");
    std::vector<std::string> texts;
    // Stage and text are joined so that a step under the wrong stage fails the lookup too.
    for (const ChecklistItem& s : steps) texts.push_back(s.stage + ": " + s.text);
    const auto has = [&](const std::string& t) { return std::ranges::find(texts, t) != texts.end(); };
    EXPECT_TRUE(has("EPDM prep (propellant side): Plasma-treat the EPDM (100 W, 20 sccm, 5 min; S12's settings are "
                    "specific to its equipment)."));
    EXPECT_TRUE(has("EPDM prep (propellant side): Prime the EPDM with P."));
    EXPECT_TRUE(has("Propellant bond: Apply IPDI at 10.8 g/m² and let it soak in 24 h, then cast (S13: 1.0 g/ft² ≈ "
                    "10.8 g/m² on silica-filled EPDM)."));
    EXPECT_TRUE(has("Terminations: Aft end: sealing fillet."));
    EXPECT_TRUE(has("Terminations: Forward end: overlap 1.000 in (25.40 mm)."));
    // A sheet without a seam must not bring up the step on placing seams.
    for (const std::string& t : texts) EXPECT_FALSE(t.starts_with("Case bond: Keep any seam"));

    // A steel tube is primed promptly; no preparations start with the bond.
    d.tube.material = "steel-4130";
    liner.case_bond.surface_prep = {case_surface_prep::Primer{""}};
    EXPECT_EQ(complete(EpdmResult{}, d, liner).checklist[0].text,
              "Prime the bore; record product and lot (steel: prime promptly against flash rust).");
    // With no surface preparation the case-prep stage vanishes, and the bond itself becomes the
    // first step.
    liner.case_bond.surface_prep.clear();
    liner.case_bond.method = case_bond_method::VulcanizeInPlace{"Chemlok"};
    steps = complete(EpdmResult{}, d, liner).checklist;
    EXPECT_EQ(steps[0].stage, "Case bond");
    EXPECT_EQ(steps[0].text, "Apply the rubber-to-metal bonding agent (Chemlok) (primer and cover coat).");
}

}  // namespace
}  // namespace vessora
