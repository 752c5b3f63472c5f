// The part temperatures of the checks at the MEOP, taken from the heat along
// the case wall, with the note that explains them; the heat rows of the
// check table; the warnings about the wall's temperature; and the small
// per-end look-ups they rest on. Temperatures in K, lengths in m.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/checks.hpp"  // PartTemps

namespace vessora {

struct ClosureLayout;
struct HeatResult;
struct HeatStation;
enum class CaseEnd;

struct TempsWithBasis {
    PartTemps temps;
    std::string basis;  // how they were taken, for the user
    bool operator==(const TempsWithBasis&) const = default;
};

// The hottest each part gets while the motor is under pressure; without a
// heat result every part at the wall-temperature limit `t_lim`.
TempsWithBasis part_temperatures(const HeatResult* heat, const CaseDesign& design, double t_lim);

// Appends the heat rows (the wall, then each closure and its O-rings) to
// `checks`, and for a one-piece nozzle whose O-rings get too hot the
// warning in place of its O-ring row.
void append_heat_rows(const HeatResult& heat, const CaseDesign& design, double t_lim, std::vector<CheckRow>& checks,
                      std::vector<std::string>& warnings);

// The hottest each part gets through the burn and the soak after it, with
// no pressure left: the wall at its worst station, each closure, and the
// tube at each end, where its closure meets it through the soak too.
PartTemps soak_temperatures(const HeatResult& heat, const CaseDesign& design);

// Appends a row for each part of an end (screws or pins, a bond's adhesive,
// a washer, a retainer, a seated nozzle or insert) that passes its
// material's limit through the burn and the soak, and for each part, tube
// and closures included, whose strength the checks at the MEOP read past
// the end of its material's data at `at_meop`. A part within both makes
// no row: its temperature shows in its own rows.
void append_hot_part_rows(const HeatResult& heat, const CaseDesign& design, const ClosureLayout& forward,
                          const ClosureLayout& aft, const PartTemps& at_meop, std::vector<CheckRow>& checks);

// Appends the warnings that the wall passes its limit, and that it passes
// the temperature above which the tube material loses strength for good.
void append_wall_warnings(const HeatResult& heat, const CaseDesign& design, const Material& tube_material,
                          double t_lim, std::vector<std::string>& warnings);

// The least depth of closure material between an end's O-ring grooves and
// the gas (never below 0); none when the end has no groove.
std::optional<double> seal_probe_depth(const ClosureLayout& layout);

// The depth below an end's gas face at which the heat analysis follows the
// closure where it meets the tube: its O-ring grooves, or the end of a
// bonded closure's bond nearest the gas (a bonded closure has no groove);
// none when the end has neither.
std::optional<double> end_probe_depth(const CaseDesign& design, const ClosureLayout& layout);

// The station with the greatest peak (the last of equal ones).
std::optional<std::size_t> last_peak_index(std::span<const HeatStation> stations);
// The station nearest the head end (the first of equal ones) and the one
// nearest the aft end (the last of equal ones). A z that is not a number
// sorts above every number.
const HeatStation* station_least_z(std::span<const HeatStation> stations);
const HeatStation* station_greatest_z(std::span<const HeatStation> stations);

// Whether an end's closure temperature at its O-ring depth (or bond) stands
// for the tube where they meet: a closure of any material from the library
// and a temperature above 0.
bool closure_probe_counts(const CaseDesign& design, CaseEnd end, double temperature);

// "{:.0} °C" when the value counts, else "not used".
std::string end_temp_text(bool counts, double temperature);

}  // namespace vessora
