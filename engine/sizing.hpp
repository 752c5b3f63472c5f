// Automatic sizing: the values a design leaves to the program (winding
// layers, screw or pin pattern, thread, snap ring, bond length, forward
// thrust ring) chosen for one target pressure, the screw and pin patterns
// that hold it, and the retry that grows a wound wall until a screw fits.
// Everything here works on a copy of the design; lengths in m, pressures in
// Pa gauge, temperatures in K.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/closure_layout.hpp"
#include "engine/design.hpp"
#include "engine/record.hpp"

namespace vessora {

// One screw or dowel-pin pattern of a size that holds the pressure it was
// sized for.
struct ScrewOption {
    static constexpr std::string_view json_name = "ScrewOption";
    std::string size;  // the catalog size key
    std::uint32_t count = 0;  // every fastener of the end: per row × rows
    std::uint32_t rows = 0;
    double capacity = 0;    // Pa; infinite when no deciding check has a capacity
    std::string governing;  // name of the check with the least capacity; empty when none has one
    bool operator==(const ScrewOption&) const = default;
};
template <class Io>
void members(Io& io, ScrewOption& s) {
    io.req("size", s.size);
    io.req("count", s.count);
    io.req("rows", s.rows);
    io.req("capacity", s.capacity);
    io.req("governing", s.governing);
}

// The patterns of every screw or pin end, in end order.
using ScrewOptions = std::vector<std::pair<CaseEnd, std::vector<ScrewOption>>>;

// Which screw or pin ends a sizing lists the holding patterns of: every one
// (the analysis shows them), or only the automatic ones it sizes from them
// (a rating that reads only the sized design).
enum class PatternList : std::uint8_t { every_end, automatic_ends };

// What the sizing gives back: the sized copy of the design, the patterns
// that hold each screw or pin end (listed whether or not the end is
// automatic, unless the sizing was asked for automatic ends only: then an
// end that is not has an empty list), and one sentence for each value that
// could not be sized (that value keeps what the design had).
struct AutoSized {
    CaseDesign design;
    ScrewOptions screw_options;
    std::vector<std::string> notes;
    bool operator==(const AutoSized&) const = default;
};

// Sizes every automatic value of the design at `pressure` with every
// strength taken at `temperature_k`: the winding layers first (never thinner
// than `least_wound_wall` in total; 0 for no least wall), then each end's
// retention, forward first, then the forward thrust ring. Fails with the
// sentence of a material the library lacks, of a closure layout a bonded
// end needs, or of a check run.
std::expected<AutoSized, std::string> auto_size_joints(const CaseDesign& design, double pressure,
                                                       double temperature_k, double least_wound_wall,
                                                       PatternList list = PatternList::every_end);

// The sizing as the analysis runs it: on a wound tube with automatic layers
// and a screw or pin end, while no screw size holds an end, again with the
// least wound wall one layer thicker than the wall just found, until that
// passes 0.008 m, the wall stops growing, or after 301 runs.
std::expected<AutoSized, std::string> size_retention(const CaseDesign& design, double pressure,
                                                     double temperature_k, PatternList list = PatternList::every_end);

// The retry of `size_retention` around any sizing call that takes the least
// wound wall.
using SizingCall = std::function<std::expected<AutoSized, std::string>(double least_wound_wall)>;
std::expected<AutoSized, std::string> grow_wound_wall(const CaseDesign& design, const SizingCall& size);

// ---------------------------------------------------------------- the steps, each on the working copy

// The thinnest winding of up to 16 helical and 16 hoop layers whose netting
// strength holds the pressure with the ultimate factor and, unless a liner
// bladder seals it, whose first ply holds with the yield factor. The bore
// stays; the wall and OD follow. Does nothing unless the winding is
// automatic and its material has lamina data; a note when no count holds.
void size_winding_layers(CaseDesign& design, double pressure, double temperature_k, double least_wound_wall,
                         std::vector<std::string>& notes);

// The thread of end 0 (forward) or 1 (aft): a separate retainer's pitch,
// major diameter, engaged length and flange from the thread bore and its
// stripping and wedging at tolerance limits; an integral thread's pitch and
// engaged length in closed form. A separate retainer at the forward end
// takes the thrust ring's place.
std::expected<void, std::string> size_thread(CaseDesign& design, int end, double pressure, double temperature_k);

// The catalog ring nearest the nominal bore that carries the end load, its
// groove at half the wall, and the edge distance that keeps the groove from
// shearing out. A ring with its groove already set is left alone.
std::expected<void, std::string> size_snap_ring(CaseDesign& design, int end, double pressure, double temperature_k,
                                                std::vector<std::string>& notes);

// The shortest bond, from 1/4 in in steps of 1/16 in, that carries the end
// load, or the first past the adhesive's two load-transfer zones.
std::expected<void, std::string> size_bond(CaseDesign& design, int end, double pressure, double temperature_k,
                                           std::vector<std::string>& notes);

// The patterns of a screw or pin end: for every size of the design's system
// in order of diameter, the fewest fasteners in one row, else in two, whose
// joint checks all pass. Without `list`, no pattern is tried and the list is
// empty, but the call fails exactly where the search would.
std::expected<std::vector<ScrewOption>, std::string> screw_options_for_end(const CaseDesign& design, int end,
                                                                            double pressure, double temperature_k,
                                                                            bool list = true);

// Whether a check row decides if a screw or pin pattern of the end (prefix
// "fwd." or "aft.") holds: the end's own fastener, tube-at-the-holes,
// closure and carrier rows, never the graphite refusal.
bool decides_pattern(std::string_view id, std::string_view prefix);

// The sizes a pattern search tries for fasteners with `head`: dowel pins for
// pins, else the catalog's screws; only those of the design's own system, an
// inch design's fine thread passed over where a coarse one has its
// diameter; by diameter, then pitch.
std::vector<const ScrewSize*> pattern_sizes(const CaseDesign& design, ScrewHead head);

// The best of an end's options: the fewest fasteners, then rows, then the
// smallest diameter, among the sizes no larger than 2.5 walls (or the
// smallest that passes when none is). Null when there are none.
const ScrewOption* best_screw_option(const CaseDesign& design, const std::vector<ScrewOption>& options);

// The forward thrust ring's lip and thickness for the motor's thrust.
std::expected<void, std::string> size_thrust_ring(CaseDesign& design, double pressure, double temperature_k);

// The thickness an automatic plain liner gets when the heat analysis asks
// for `needed` (m): at least 1/32 in, rounded up to 1/64 in (inch hardware)
// or 0.5 mm (metric).
double automatic_liner_thickness(double needed, Hardware hardware);

// The record kit's readers and writers of these records are made once, in engine/sizing.cpp.
extern template struct json::RecordCodec<ScrewOption>;

}  // namespace vessora
