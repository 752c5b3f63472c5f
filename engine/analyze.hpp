// The case analysis: the thrust per unit of chamber pressure, profile radius
// look-ups, length texts, the thread refusal and the note filters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/layout.hpp"
#include "engine/record.hpp"

namespace vessora {

// ---------------------------------------------------------------- thrust, radii, texts

// Thrust per unit chamber pressure (N/Pa, an effective area in m²) and one
// line saying where it comes from.
struct ThrustPerPressure {
    double value = 0;
    std::string basis;
    bool operator==(const ThrustPerPressure&) const = default;
};

// From the typed peak thrust when the loads give one, else from the ideal
// vacuum thrust coefficient of the nozzle.
ThrustPerPressure thrust_per_pressure(const CaseDesign& design);

// The radius of an ordered (r, z) point list at station z: the first or last
// radius beyond the ends, linear in between. A station exactly at a radial
// step takes the radius of the segment that ends there (the walk stops at
// the first point at or past the station).
double points_radius_at(std::span<const std::array<double, 2>> points, double z);

// A length for the user in both systems: "1.000 in (25.40 mm)".
std::string inches_mm_text(double length);

// ---------------------------------------------------------------- threads and notes

// A length as a short inch number for callouts: four decimals when the
// fourth is not zero, else three ("1.250", "1.2341").
std::string inch_text(double length);

// The wall (m) a thread cut into the tube's bore would leave under its root;
// negative when the thread would cut through.
double thread_root_wall(const CaseDesign& design);

// Why the tube cannot take a thread or a groove, or none when it can.
std::optional<std::string> thread_refusal(const CaseDesign& design);

// The rows the proof test judges: yield rows, snap-ring rows and the seal
// extrusion rows, in their order.
std::vector<CheckRow> keep_proof_rows(std::vector<CheckRow> rows);

// Appends to `warnings` every note that says a liner chars through.
void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes);

}  // namespace vessora
