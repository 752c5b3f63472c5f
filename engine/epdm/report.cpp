// The liner report in Markdown.
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// The literature the findings, checklist, placeholder and preset texts cite
// by id. Where no author is known for certain the entry gives none; the web
// addresses are searches that find the document.
constexpr std::array<std::array<std::string_view, 2>, 20> sources = {{
    {"S1", "NASA SP-8093, Solid Vezera Motor Internal Insulation, NASA, 1976, "
           "https://ntrs.nasa.gov/search?q=SP-8093"},
    {"S2", "US 7,410,607, Method of insulating a case of a solid propellant vezera motor"},
    {"S3", "NASA MSFC, plasma-torch EPDM insulation testing, https://ntrs.nasa.gov/search?q=plasma%20torch%20EPDM"},
    {"S4", "US 7,070,705, Fiber-reinforced vezera motor insulation (MAR values)"},
    {"S5", "US 7,012,107, Elastomeric vezera motor insulation"},
    {"S6", "AIAA 2004-3896, Real-Time Measurements of Aft Dome Insulation Erosion on Space Shuttle RSRM"},
    {"S7", "Asbestos Free Insulation Development for the Space Shuttle RSRM"},
    {"S8", "IAC-16-C2.4.7, Ablation performance of EPDM insulation under dense particle stream"},
    {"S9", "IAC-18-C4.2, Thermochemical reaction mechanism of EPDM insulator under slag deposition"},
    {"S10", "AFRPL-TR-71-89, Evaluation of Titan III Aft Closure Insulation, "
            "https://discover.dtic.mil/results/?q=AFRPL-TR-71-89"},
    {"S11", "EPDM/OMMT ablative composite study, https://scholar.google.com/scholar?q=EPDM+OMMT+ablative+composite"},
    {"S12", "UMD MSE capstone, Plasma Functionalization for Improved EPDM–HTPB Interfacial Bonding, "
            "https://scholar.google.com/scholar?q=Plasma+Functionalization+EPDM+HTPB+Interfacial+Bonding"},
    {"S13", "US 5,273,785, Methods and compositions for bonding propellants within vezera motors"},
    {"S14", "NASA, Real-time char line recession measurements on RSRM propellant inhibitors (200 °F interface limit)"},
    {"S15", "MIT Vezera Team wiki, cast-in liner notes, https://scholar.google.com/scholar?q=cast-in+liner+notes"},
    {"S16", "EPDM–CSE blend containing HTPB, Polym. Adv. Technol. (2007), "
            "https://scholar.google.com/scholar?q=EPDM+CSE+blend+HTPB"},
    {"S17", "US 4,552,706, Liner-propellant bond tests"},
    {"S18", "US 5,767,221 and US 5,985,361, Robust propellant liner"},
    {"S19", "Effects of Accelerated Aging and Primer on Propellant–Liner Interfaces, CET vol. 118 (2025), "
            "https://scholar.google.com/scholar?q=Accelerated+Aging+Primer+Propellant+Liner+Interfaces"},
    {"S20", "EPDM as a Futuristic Elastomer for Insulation of Solid Vezera Motors, DSJ 56(3), 2006"},
}};

// A table cell: on one line (text from outside the program may hold a line
// break, which would end the row or the bullet), and without the bar that
// would split it.
std::string cell(std::string_view s) {
    // Line breaks go first, then bars: "A|B" comes out as "A/B" and the row keeps its number of
    // columns.
    std::string out = one_line(s);
    for (char& c : out) {
        if (c == '|') c = '/';
    }
    return out;
}

std::string governs_text(const std::optional<GoverningCriterion>& g) {
    // Indexed by the numeric value of GoverningCriterion, so the names must stay in the enum's
    // order. A zone that no criterion governs gets a dash.
    static constexpr std::array<std::string_view, 4> names = {
        "C1 ablation margin", "C2 case-side bondline temperature", "C3 case strength at temperature",
        "C4 propellant interface temperature"};
    return g ? std::string(names[static_cast<std::size_t>(*g)]) : "—";
}

}  // namespace

// Turns a finished result into one Markdown string, section by section, without changing the
// result. Texts that may come from outside go through one_line, or through cell inside a table;
// labels and numbers formatted by the program go in directly. `room` is an optional closing remark
// for the verdict, and an empty one adds nothing.
std::string write_epdm_report(const EpdmResult& r, const EpdmLiner& liner, std::string_view room) {
    std::string out = "# EPDM case-bonded liner\n\n";
    out += fmt::format("{} — the EPDM is bonded to the case and the grain is cast and bonded to it.\n\n",
                       one_line(liner.material.name));
    // A blocked analysis puts its reason near the top, and the sections below are still written
    // from whatever the result holds.
    if (r.blocked) out += fmt::format("**Analysis blocked:** {}\n\n", one_line(*r.blocked));

    out += "## Inputs\n\n| Input | Value | Basis | Source |\n|---|---|---|---|\n";
    for (const EpdmInput& in : r.inputs) {
        out += fmt::format("| {} | {} | {} | {} |\n", cell(in.label), cell(in.value), cell(in.badge), cell(in.source));
    }

    out += "\n## Required thickness by zone\n\n| Zone | Rate used | SF | Required nominal | Next sheet | Governs "
           "|\n|---|---|---|---|---|---|\n";
    for (const EpdmZoneResult& z : r.zones) {
        // An empty requirement means that no thickness up to 1 in was enough. A requirement with
        // no stock sheet to meet it shows its thickness and a dash.
        out += fmt::format("| {} | {} | {} | {} | {} | {} |\n", epdm_zone_label(z.zone), rate_text(z.rate),
                           fixed(z.sf, 1), z.required_nominal ? length_text(*z.required_nominal) : "none up to 1 in",
                           z.stock ? length_text(*z.stock) : "—", governs_text(z.governing));
    }

    std::string verdict;
    // Three outcomes: a requirement with a sheet to meet it, a requirement beyond the stock sizes,
    // and no requirement found at all. The middle branch relies on this test having failed, which
    // leaves the stock pick as the part that is absent.
    if (r.required_nominal && r.stock_pick) {
        verdict = fmt::format("The case wall needs {} nominal: use {} sheet.", length_text(*r.required_nominal),
                              length_text(*r.stock_pick));
    } else if (r.required_nominal) {
        verdict = fmt::format("The case wall needs {} nominal, thicker than any stock sheet.",
                              length_text(*r.required_nominal));
    } else {
        verdict = "No sheet up to 1 in meets every criterion.";
    }
    if (!room.empty()) verdict += fmt::format(" {}", one_line(room));
    // What sets it: where the bond line of the installed sheet peaks.
    std::string peak;
    // The empty check has to come first, because governing_station is an index into stations and
    // has nothing to point at in an empty list. Without t_uncover the sentence on the bond line is
    // left out.
    if (!r.stations.empty() && r.stations[r.governing_station].t_uncover) {
        peak = fmt::format(" At the installed sheet the bond line {}.",
                           bond_peak_text(r.stations[r.governing_station], r, liner));
    }
    out += fmt::format("\nInstalled sheet {} nominal, {} minimum. {}{}\n", length_text(r.nominal),
                       length_text(r.installed_min), verdict, peak);

    out += "\n## Findings\n\n";
    for (const EpdmFinding& f : r.findings) {
        // Indexed by the numeric value of FindingSeverity, so the order here must match the
        // enum's. Findings are printed in the order they were added and are not sorted by
        // severity.
        static constexpr std::array<std::string_view, 3> severities = {"FAIL", "WARN", "INFO"};
        out += fmt::format("- **{} {}**{}: {}\n", one_line(f.id), severities[static_cast<std::size_t>(f.severity)],
                           f.zone ? fmt::format(" ({})", epdm_zone_label(*f.zone)) : "", one_line(f.text));
    }

    // The whole section, heading included, is dropped when there are no rows.
    if (!r.debond.empty()) {
        out += "\n## Debond sensitivity (F6)\n\n| Debonded | Area | Kn | Pressure | Limit |\n|---|---|---|---|---|\n";
        for (const DebondRow& d : r.debond) {
            // The area is held in square metres and divided by one square inch, 0.0254² =
            // 0.00064516 m²: 0.01 m² prints as 15.5 in². A limit that is infinite or NaN prints as
            // a dash.
            out += fmt::format("| {}% | {} in² | {} | {} | {} |\n", fixed(d.fraction * 100, 0),
                               fixed(d.area / 0.00064516, 1), fixed(d.kn, 0), psi_text(d.pressure),
                               std::isfinite(d.limit) ? psi_text(d.limit) : "—");
        }
    }

    out += "\n## Placeholders used\n\nVessora engineering-judgement defaults, not literature values. Replace each with "
           "a datasheet, a measurement or a Quellbank result.\n\n";
    for (const std::string& p : r.placeholders) out += fmt::format("- {}\n", one_line(p));

    out += "\n## Build checklist\n\n";
    // Remembers the stage of the previous step, so that a heading is printed only when the stage
    // changes. It views the string inside the checklist item, which is why the loop must take its
    // items by reference: with copies the view would outlive its text.
    std::string_view stage;
    for (const ChecklistItem& step : r.checklist) {
        if (step.stage != stage) out += fmt::format("\n**{}**\n\n", one_line(step.stage));
        stage = step.stage;
        out += fmt::format("- [ ] {}\n", one_line(step.text));
    }

    out += "\n## Sources\n\n";
    // Prints the full list whether or not a text above cites the entry, so an id used in a finding
    // or a step can be looked up here as long as the table has it.
    for (const auto& [id, citation] : sources) out += fmt::format("- {}: {}\n", id, citation);
    return out;
}

}  // namespace vessora
