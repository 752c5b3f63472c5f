// The written procedure of the hydrostatic proof test, in Markdown.
#include <cmath>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/bom/common.hpp"
#include "engine/case_analysis.hpp"

namespace vessora {

namespace {

// Lengths as the bill writes them: inches first.
std::string len(double metres) { return length_text(metres, UnitSystem::imperial); }

// Whole psi, then MPa to two decimals: 10,000,000 Pa reads as about 1450 psi and 10.00 MPa.
std::string pressure_text(double pa) {
    return fmt::format("{} psi ({} MPa)", fixed(pa / bom::psi, 0), fixed(pa / 1e6, 2));
}

}  // namespace

// Builds the text from top to bottom in one string. The figures that occur more than once are
// worked out first and reused, so the table, the steps and the pass criteria can't disagree. User
// text such as the name, id and material goes through one_line, because a line break in it would
// split a heading or sentence.
std::string proof_test_markdown(const CaseAnalysis& analysis) {
    const CaseDesign& d = analysis.design;
    const ProofCheck& proof = analysis.proof;
    const double p = proof.pressure;
    const double l = d.tube.length;
    // Allows 0.05% of the outside diameter, but never less than 0.0000127 m, which is 0.0005 in. A
    // 3 in tube may grow 0.0015 in; below 1 in the floor takes over. The floor is five times the
    // 0.0001 in that the micrometer in the equipment list reads.
    const std::string growth = len(std::fmax(0.0005 * d.tube.od, 0.0000127));
    const std::string gauge = fixed(proof.gauge_range / bom::psi, 0);
    const std::string hold = fixed(proof.hold_s, 0);

    std::string out;
    // Called with no argument it writes a blank line. Markdown needs those between a paragraph and
    // a table or heading, so they are part of the layout and not spacing to tidy away.
    auto line = [&out](std::string_view text = {}) {
        out += text;
        out += '\n';
    };
    line("# Hydrostatic proof test: " + one_line(d.name));
    line();
    // A design that was never saved has no id or revision, and prints as "(unsaved)" revision 0.
    line(fmt::format("Case {} revision {}, {} {} × {} wall, {} long.", one_line(d.id.value_or("(unsaved)")),
                     d.revision.value_or(0), one_line(d.tube.material), len(d.tube.od),
                     len(d.tube.wall), len(l)));
    line();
    // A Markdown table must have a header row, so this one has an empty header above the
    // separator.
    line("| | |");
    line("|---|---|");
    line(fmt::format("| Rated MEOP | {} gauge |", pressure_text(analysis.rating.meop)));
    line(fmt::format("| **Proof pressure** | **{}** gauge ({}) |", pressure_text(p), proof.basis));
    line(fmt::format("| Hold | {} s at proof pressure, no pump strokes |", hold));
    line(fmt::format("| Gauge | 0–{} psi, glycerin-filled, accuracy ±1% of span or better, calibrated |", gauge));
    // Five percent above proof keeps the valve shut during the hold: a proof pressure of 10 MPa
    // sets it to 10.5 MPa.
    line(fmt::format("| Relief valve | set to {} (proof + 5%) |", pressure_text(1.05 * p)));
    line(fmt::format("| Allowed permanent OD growth | {} at any station |", growth));
    line();
    // The procedure is still written in full when a check fails; the warning stands ahead of it,
    // before the reader gets to the steps.
    if (!proof.ok) {
        line("> **Warning:** at this proof pressure Vessora predicts yielding in at least one part (see the proof "
             "checks). Do not test until the design or the proof factor is changed.");
        line();
    }
    line("## Why");
    line();
    line(fmt::format("The proof shows that this case, as machined, holds {}× its rated pressure without leaking or "
                     "taking a permanent set. The analysis predicts it; only the test shows that the material, the "
                     "machining and the assembly match the analysis. Vessora marks the case as proof tested only "
                     "after you record a passed test of this revision.",
                     fixed(d.factors.proof_factor, 2)));
    line();
    line("## Safety");
    line();
    line("- **Water only, never air or gas.** Water stores almost no energy; a failure at proof pressure with air is "
         "an explosion.");
    line("- Bleed every air pocket: trapped air turns a split into a burst.");
    line("- Stand behind a barrier (a steel plate, a heavy wooden box, or the far side of a wall) with the case "
         "pointing at nothing. Wear eye protection. Keep everyone else back.");
    line("- Never approach the case under pressure. Release the pressure first, at the pump.");
    line("- Use the real closures, screws, rings and O-rings, the ones that will fly, assembled as for a firing. Do "
         "not fit a liner or propellant.");
    line("- Follow your organisation's rules (Tripoli/NAR research rules, NFPA 1127).");
    line();
    line("## Equipment");
    line();
    line("- A hand-operated hydrostatic test pump (a lever pump of the kind sold for plumbing and hydraulic tests), "
         "rated above the proof pressure.");
    line(fmt::format("- A pressure gauge, 0–{} psi, and a relief valve or burst disc set just above proof pressure.",
                     gauge));
    line("- A forward closure (or a test bulkhead of identical design) drilled and tapped for the pump fitting, and "
         "an aft closure with the nozzle replaced by a solid plug of the nozzle's shape and seal.");
    line("- An outside micrometer reading 0.0001 in (0.002 mm), a permanent marker, and a notebook or the record "
         "form below.");
    line();
    line("## Procedure");
    line();
    // Quarter points of the length: a 40 in tube is marked at 10, 20 and 30 in. Three stations at
    // two angles make the six marks that steps 2 and 9 count, so a change here has to reach those
    // steps too.
    line(fmt::format("1. Mark the tube at three stations: {}, {} and {} from the forward end, each at 0° and 90°.",
                     len(0.25 * l), len(0.5 * l), len(0.75 * l)));
    line("2. Measure and record the OD at each of the six marks.");
    line("3. Assemble the case with its flight closures, screws or rings, and new, lightly greased O-rings.");
    line("4. Fill it with water through the forward fitting, the aft end raised, until no air comes out. Connect the "
         "pump with the gauge and relief valve.");
    line(fmt::format("5. Pump to {} (50% of proof) and hold 30 s. Check for leaks from a distance. Release if any.",
                     pressure_text(0.5 * p)));
    line(fmt::format("6. Pump slowly to {}. Stop pumping.", pressure_text(p)));
    // The 2% limit is given as a pressure as well, since that is what can be read on the gauge:
    // 0.2 MPa at a proof pressure of 10 MPa. The pass criteria below repeat the percentage as
    // plain text, so keep the two equal.
    line(fmt::format("7. Hold {} s. The pressure must not fall more than 2% ({}) over the hold. Watch the gauge, not "
                     "the case.",
                     hold, pressure_text(0.02 * p)));
    line("8. Release the pressure at the pump, slowly. Drain the case.");
    line("9. Disassemble. Measure the OD again at the six marks.");
    line("10. Inspect the screw holes or ring grooves, the closures and the O-rings for elongation, burrs, cracks or "
         "extruded rubber.");
    line();
    line("## Pass if all of these hold");
    line();
    line("- No leak and no pressure loss beyond 2% during the hold.");
    // Uses the same string as the table at the top, so the limit the tester reads first is the one
    // the result is judged by.
    line(fmt::format("- OD growth after release no more than {} at any mark.", growth));
    line("- No visible elongation of screw holes, no deformed groove edges, no cracks.");
    line("- The O-rings are intact, not nibbled or extruded.");
    line();
    line("If it fails, do not fly the case or test it again. Find the cause first.");
    line();
    line("## Record (enter it in Vessora: Proof → Record a test)");
    line();
    line("| Date | Proof pressure held | Hold (s) | Max OD growth | Leak? | Passed? | Tested by |");
    line("|---|---|---|---|---|---|---|");
    line("| | | | | | | |");
    line();
    line("## The predicted margins at proof");
    line();
    line("At room temperature with no design factor; every yield check must pass:");
    line();
    line("| Check | Margin |");
    line("|---|---|");
    // Margins are fractions and are printed as signed whole percentages: 0.25 becomes +25% and
    // -0.1 becomes -10%. The plus sign is forced so that a pass and a shortfall can be told apart
    // at a glance.
    for (const CheckRow& row : proof.checks) {
        line(fmt::format("| {}: {} | {:+.0f}% |", row.part, row.name, row.margin * 100));
    }
    line();
    line(fmt::format("Generated by Vessora {}.", PROGRAM_VERSION));
    return out;
}

}  // namespace vessora
