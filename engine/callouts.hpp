// The texts of hole and thread callouts: lengths, drills, tapped and reamed
// holes, pin fits and flat-head countersinks. Pure, never failing: a size
// that no table knows falls back to a plainer text or to none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/design.hpp"
#include "engine/geometry.hpp"

namespace vessora {

struct CaseAnalysis;

// Two decimals, then trailing zeros and a trailing point dropped: 6 → "6",
// 1.25 → "1.25", 0.001 → "0".
std::string short_number(double x);

// A length on the drawings: metric "12.70"; inch "0.500 [12.70]".
std::string drawing_length_text(double length, bool metric);

// The text of an ordinate at station z: metric "12.70"; inch "0.500".
std::string ordinate_text(double z, bool metric);

// A reamed diameter, one decimal more: metric "3.175"; inch "0.1250 [3.175]".
std::string reamed_dim_text(double length, bool metric);

// The drill for a hole of this diameter (m): a number drill ("#7"), a letter
// drill ("E"), a fraction of an inch ("17/64", "1/2", "1"), or whole tenths
// of a millimetre below 30 mm ("6.8 mm"); none otherwise.
std::optional<std::string> drill_size_text(double diameter);

// The thread of a tapped hole for a screw size ("1/4-20 UNC-2B", "M6x1-6H"),
// or the reamed-hole text of a dowel pin (a size with pitch 0).
std::string tapped_hole_text(const ScrewSize& size);

// The flat-head countersink of a screw size: diameter (m) and included angle
// (degrees); none for a pin or a size the table lacks.
struct Countersink {
    double diameter = 0;
    double angle_deg = 0;
    bool operator==(const Countersink&) const = default;
};
std::optional<Countersink> flat_head_countersink(const ScrewSize& size);

// The size tolerance of a reamed dowel-pin hole: "H7" for a metric pin,
// else "+0.013/0" on a metric sheet and "+.0005/-.0000" on an inch sheet.
std::string pin_fit_text(bool metric, std::optional<ThreadSystem> system);

// "button head", "socket head cap", "flat head", "dowel pin".
std::string_view head_kind_name(ScrewHead head);

// The clearance fit a screw's clearance hole gives: "fine fit (ISO 273)",
// "medium fit (ISO 273)" or "coarse fit (ISO 273)" for a metric size, "close
// fit" or "normal fit" for an inch size, else "clearance".
std::string fit_name(const ScrewSize& size);

// The callout lines of one hole row of a made part (three to five): count,
// diameter and depth, the thread or the drill and fit, the countersink of a
// flat head, the spacing and the row's station. The tube's rows name the
// screws or pins of their end, as do the closures' own rows; other parts
// name no fastener.
std::vector<std::string> thread_callout(const CaseAnalysis& analysis, const MadePart& part, const PartHole& hole,
                                        bool metric);

}  // namespace vessora
