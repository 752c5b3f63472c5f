// Laying out the closure of each end (the layout record is closure_layout's):
// where the closure's face, plug, O-ring grooves, fastener rows, snap-ring
// groove, thread, spigot, thrust ring, nozzle seat or one-piece contour,
// throat insert, bored seal zone, washer and retainer sit, with the catalog
// items chosen for them and the geometry rules for graphite; the bulkhead
// plate of an end and the check that an aft end's graphite can be made.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/closure_layout.hpp"
#include "engine/design.hpp"

namespace vessora {

// ---------------------------------------------------------------- laying out an end

// The layout of one end (0 forward, 1 aft) of a design whose automatic
// retention has been sized, with the end's bulkhead plate thickness (m).
// Fails with one sentence when a catalog item it needs is missing: the
// O-ring choice's own sentence, or the screw size or retaining ring named.
std::expected<ClosureLayout, std::string> layout_closure(const CaseDesign& design, int end, double plate);

// The O-ring grooves a closure's layout cuts: one or two as its seal asks,
// none in a bonded closure. `seal_dash` is the ring it asks for, if any.
std::uint32_t seal_grooves(const Closure& closure);
std::optional<std::string_view> seal_dash(const Closure& closure);

// Gives a screw layout the pattern's count: the count and the fasteners per
// row, all that a closure's layout takes of the count.
void set_screw_count(ScrewLayout& screws, std::uint32_t count);

// The bulkhead plate thickness (m) of an end at a pressure (Pa) and a
// temperature (K): the closure's own plate when the design gives one, 0 for
// a one-piece nozzle closure, otherwise the thickness the plate formula
// needs. Fails only when the closure's material is not in the library.
std::expected<double, std::string> bulkhead_plate(const CaseDesign& design, int end, double pressure,
                                                  double temperature_k);

// None when the aft layout's graphite parts can be made; otherwise one
// sentence that says what does not fit and where on the page to change it.
std::optional<std::string> check_graphite_fit(const CaseDesign& design, const ClosureLayout& aft);

// The aft closure's bore that takes a separate nozzle and the hole through
// its lip that the exhaust passes (m).
struct NozzleSeat {
    double bore = 0;
    double lip_hole = 0;
    bool operator==(const NozzleSeat&) const = default;
};
NozzleSeat nozzle_seat(const Nozzle& nozzle);

// The catalog screw size of `key`, else the standard dowel pin, or null.
const ScrewSize* find_screw_size(std::string_view key);

// The bore a retainer or closure thread is cut over (m): the bored seal
// zone's diameter, else the largest bore of the tube.
double thread_base_bore(const CaseDesign& design);

// The major diameter (m) of a retainer thread of `pitch` cut over
// `base_bore`: its basic thread depth and 0.005 in clearance over the bore,
// rounded up to 0.001 m (metric), or to the next 1/16 in unless that is more
// than 0.02 in past the next 0.005 in (inch).
double retainer_major_d(const CaseDesign& design, double base_bore, double pitch);

// The wall (m) a thread cut into the tube's bore would leave under its root;
// negative when the thread would cut through.
double thread_root_wall(const CaseDesign& design);

// Why the tube cannot take a thread or a groove, or none when it can.
std::optional<std::string> thread_refusal(const CaseDesign& design);

}  // namespace vessora
