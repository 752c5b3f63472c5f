/*
 * Checks the Markdown report written from a finished liner result. The results are filled in by
 * hand, so the tests pin formatting and wording, not engineering. One test compares a full
 * document from its title to the first source, then checks the end and number of the sources. The
 * other changes a single result step by step to reach the alternative sentences on sheet thickness
 * and the layout of empty sections.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/epdm/analysis.hpp"

namespace vessora {
namespace {

// What infinity prints as depends on where it stands: a dash for a debond limit, "inf psi" for a
// pressure, and for a peak time the wording that the stack settles.
const double inf = std::numeric_limits<double>::infinity();

TEST(EpdmReport, WholeDocument) {
    EpdmLiner liner = default_epdm_liner();
    // The title paragraph keeps the bar and turns the line break into a space. In a table cell the
    // bar would start a new column, so there it becomes a slash.
    liner.material.name = "Sheet | A\nB";
    EpdmResult r;
    r.nominal = 0.003175;
    r.installed_min = 0.003048;
    r.required_nominal = 0.00254;
    r.stock_pick = 0.003175;
    // Text from outside the program keeps to its cell and its line.
    r.inputs = {{"Compound", "Sheet | A\nB", "Design", "the case design"},
                {"End of burn", "Granulon a|b run", "Design", "S4: x | y\r\nz"}};
    EpdmZoneResult wall;
    wall.rate = 9.2e-5;
    wall.sf = 2;
    wall.required_nominal = 0.00254;
    wall.stock = 0.003175;
    wall.governing = GoverningCriterion::c2;
    // Without a required thickness, the row must read "none up to 1 in", with dashes for the next
    // sheet and the criterion.
    EpdmZoneResult aft;
    aft.zone = EpdmZone::aft_closure_nozzle_entry;
    aft.rate = 1.84e-4;
    aft.sf = 2.5;
    r.zones = {wall, aft};
    r.findings = {{"F1", FindingSeverity::fail, EpdmZone::case_wall, "Burn-through."},
                  {"INPUT", FindingSeverity::info, std::nullopt, "Two\nlines."}};
    // The fields run fraction, area in m², Kn, pressure and limit in Pa: 0.00064516 m² prints as
    // 1.0 in² and 7e6 Pa as 1015 psi. The closing flag does not show in the table.
    r.debond = {{0.01, 0.00064516, 204.4, 7e6, inf, true}, {0.05, 0.0032258, 222, inf, 6.9e6, false}};
    r.placeholders = {"Peak Kn: [PLACEHOLDER] x"};
    // Stage A comes back after B on purpose: headings group neighbouring steps only, so A is
    // printed twice and the build order is kept.
    r.checklist = {{"A", "one"}, {"A", "two"}, {"B", "three"}, {"A", "four"}};

    const std::string doc = write_epdm_report(r, liner);
    const std::string head =
        "# EPDM case-bonded liner\n\n"
        "Sheet | A B — the EPDM is bonded to the case and the grain is cast and bonded to it.\n\n"
        "## Inputs\n\n| Input | Value | Basis | Source |\n|---|---|---|---|\n"
        "| Compound | Sheet / A B | Design | the case design |\n"
        "| End of burn | Granulon a/b run | Design | S4: x / y  z |\n"
        "\n## Required thickness by zone\n\n"
        "| Zone | Rate used | SF | Required nominal | Next sheet | Governs |\n|---|---|---|---|---|---|\n"
        "| Case wall | 0.092 mm/s (3.62 mils/s) | 2.0 | 0.100 in (2.54 mm) | 0.125 in (3.17 mm) | C2 case-side bondline "
        "temperature |\n"
        "| Aft closure / nozzle entry | 0.184 mm/s (7.24 mils/s) | 2.5 | none up to 1 in | — | — |\n"
        "\nInstalled sheet 0.125 in (3.17 mm) nominal, 0.120 in (3.05 mm) minimum. The case wall needs 0.100 in (2.54 "
        "mm) nominal: use 0.125 in (3.17 mm) sheet.\n"
        "\n## Findings\n\n"
        "- **F1 FAIL** (Case wall): Burn-through.\n"
        "- **INPUT INFO**: Two lines.\n"
        "\n## Debond sensitivity (F6)\n\n| Debonded | Area | Kn | Pressure | Limit |\n|---|---|---|---|---|\n"
        "| 1% | 1.0 in² | 204 | 1015 psi | — |\n"
        "| 5% | 5.0 in² | 222 | inf psi | 1001 psi |\n"
        "\n## Placeholders used\n\nVessora engineering-judgement defaults, not literature values. Replace each with a "
        "datasheet, a measurement or a Quellbank result.\n\n"
        "- Peak Kn: [PLACEHOLDER] x\n"
        "\n## Build checklist\n\n"
        "\n**A**\n\n- [ ] one\n- [ ] two\n"
        "\n**B**\n\n- [ ] three\n"
        "\n**A**\n\n- [ ] four\n"
        "\n## Sources\n\n"
        "- S1: NASA SP-8093, Solid Vezera Motor Internal Insulation";
    // Comparing just the length of the expected head leaves the rest of the source list to the
    // checks below.
    EXPECT_EQ(doc.substr(0, head.size()), head);
    EXPECT_TRUE(doc.ends_with("- S20: EPDM as a Futuristic Elastomer for Insulation of Solid Vezera Motors, DSJ 56(3), "
                              "2006\n"));
    std::size_t bullets = 0;
    // The condition does the stepping: each search starts one past the last match, so the loop
    // moves on and ends when no bullet is left.
    for (std::size_t at = doc.find("## Sources"); (at = doc.find("\n- S", at + 1)) != std::string::npos;) ++bullets;
    EXPECT_EQ(bullets, 20u);
}

// Takes one result through a sheet thicker than stock, then the reason for it, then no sheet at
// all.
TEST(EpdmReport, SheetSentence) {
    const EpdmLiner liner = default_epdm_liner();
    EpdmResult r;
    r.required_nominal = 0.01;
    EXPECT_NE(write_epdm_report(r, liner).find(
                  " minimum. The case wall needs 0.394 in (10.00 mm) nominal, thicker than any stock sheet.\n"),
              std::string::npos);
    // What sets it: where the installed sheet's bond line peaks.
    EpdmStation hot;
    // An infinite peak time stands for a bond line that is still rising towards the settled
    // temperature, which falls after the 3 s burn. 391.15 K prints as 118 °C, against 333.15 K as
    // 60 °C.
    hot.t_uncover = 0.0;
    hot.peak_bond = 391.15;
    hot.t_peak = inf;
    r.stations = {hot};
    r.t_end = 3;
    r.bond_limit = 333.15;
    EXPECT_NE(write_epdm_report(r, liner).find(
                  " nominal, thicker than any stock sheet. At the installed sheet the bond line peaks in the soak-back "
                  "after burnout, with both faces insulated: 118 °C as the stack settles at its energy-mean temperature, "
                  "against the 60 °C limit [PLACEHOLDER], the front held 10 s [PLACEHOLDER] after burnout.\n"),
              std::string::npos);
    // Clearing the station and the thickness leaves the sentence with neither a sheet nor a reason
    // to give.
    r.stations.clear();
    r.required_nominal.reset();
    const std::string doc = write_epdm_report(r, liner);
    EXPECT_NE(doc.find(" minimum. No sheet up to 1 in meets every criterion.\n"), std::string::npos);
    // Without debond rows their section is left out; empty lists keep their headings.
    EXPECT_EQ(doc.find("Debond"), std::string::npos);
    // Three line breaks in a row show that nothing stands between one heading and the next.
    EXPECT_NE(doc.find("## Findings\n\n\n## Placeholders used"), std::string::npos);
    EXPECT_NE(doc.find("Quellbank result.\n\n\n## Build checklist\n\n\n## Sources"), std::string::npos);
}

}  // namespace
}  // namespace vessora
