// What the sections of the check table share, inside the checks module only:
// the unit texts of rows, the thick-wall formulas, the end frame that check_joints works out once per end, and the
// entry of each joint family.
//
// A joint family is one function `x_rows(frame, rows)` that appends its rows
// to the end's list; check_joints (joints.cpp) alone decides whether and in
// which order the families run. A family reads everything else it needs
// through the frame (the context, the layout, the design).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/checks.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

inline constexpr double inch = units::inch;
inline constexpr double square_inch = 0.00064516;
inline constexpr double psi = units::psi;
inline constexpr double lbf = 4.4482216152605;

// ---------------------------------------------------------------- texts

// A length in inches with `digits` decimals, without the unit: "0.125".
std::string inches(double metres, int digits);
// "{:.4} in": walls, radii, edges, engagements.
std::string length_text(double metres);
// "{:.5} in²".
std::string area_text(double square_metres);
// "{:.0} °C" of a temperature in kelvin.
std::string celsius(double kelvin);
// A stress in ksi, no decimals, without the unit.
std::string ksi(double pa);
// The wall a tube bored out from its stock is left with, and why: "bored-out
// wall 0.1090 in: OD at its least (Ø3.970 in) less the bore at its largest
// (Ø3.752 in), the bore Ø3.750 +0.002/−0.000 in, machined out from …".
std::string bored_out_wall_text(const Tube& tube);

// A text built only when the run writes texts (engine/util.hpp).
using vessora::text_if;

// ---------------------------------------------------------------- thick wall

// Barlow on the mean diameter: the pressure at which the hoop stress of a
// wall from ri to ro reaches `strength`.
double barlow_pressure(double strength, double ro, double ri);

// The pressure at which the von Mises stress at the bore of a closed-end
// thick cylinder (Lamé) reaches `strength`; 0 without a wall (ro <= ri).
double lame_yield_pressure(double strength, double ro, double ri);

// ---------------------------------------------------------------- the end frame

// The values every family of one end shares, worked out before any of them
// runs.
struct EndFrame {
    const CheckContext& context;
    const ClosureLayout& layout;
    CaseEnd end;
    std::string_view prefix;    // "fwd" or "aft"
    std::string_view part;      // "Forward closure" or "Aft closure"
    std::string_view end_word;  // "forward" or "aft"
    const Closure& closure;
    const Material& closure_material;
    const Allowables& closure_allowables;  // at the closure's temperature
    double closure_temperature;            // K
    const Material& tube_material;
    const Allowables& tube_allowables;  // the tube at this end
    std::string tube_temperature_text;  // "24 °C, the tube wall at the forward end"
    // A wound wall's lamina at this end is taken at the hotter of the end and
    // the wall at its hottest (K): a closure that heats the end weakens the
    // resin there, and a cool end is rated as the wall is.
    double wound_end_temperature;
    double least_od;                    // m
    double wall;                        // the wall the joint checks use, m
    std::string wall_used_text;
    double bore_d;  // the largest bore the closure seals in, m
    double load_area;  // π/4 · bore_d², m²
    double end_load;   // p · load_area, N
    std::string end_load_text;
    double pressure;
    double df_ultimate;
    double df_yield;

    const CaseDesign& design() const { return context.design; }
    // Whether the rows get their texts (see RowTexts).
    bool texts() const { return context.full(); }
    // The row id "{prefix}.{suffix}".
    std::string id(std::string_view suffix) const;
};

EndFrame end_frame(const CheckContext& context, const ClosureLayout& layout, double pressure);

// ---------------------------------------------------------------- joint families, in check_joints' order

// Radial screws or dowel pins: when the layout has screws.
void screw_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The adhesive bond: when the closure's retention is bonded.
void bond_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The snap ring: when the layout has a ring.
void snap_ring_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The closure threaded into the tube: when the layout has a thread.
void thread_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The separate threaded retainer or cap of `material` (a library material):
// its thread rows and its own, then the notes of the tube, the retainer and
// the closure materials on all of them.
void retainer_rows(const EndFrame& f, const Material& material, std::vector<CheckRow>& rows);
// The nozzle's washer behind a snap ring.
void washer_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The aft end of a one-piece nozzle: nozzle wall, throat insert, graphite rules.
void integral_nozzle_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The bulkhead, or the nozzle carrier's lip.
void plate_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The aft carrier and nozzle seat with the graphite rules: when the aft
// closure carries a separate nozzle (has_carrier).
void carrier_rows(const EndFrame& f, std::vector<CheckRow>& rows);
bool has_carrier(const EndFrame& f);
// The forward smoke/delay well.
void well_rows(const EndFrame& f, std::vector<CheckRow>& rows);
// The forward thrust take-out (check_joints adds the material notes).
void thrust_rows(const EndFrame& f, std::vector<CheckRow>& rows);

}  // namespace vessora::checks
