// The numbered notes of a part sheet: wrapped to the notes area, measured
// for the room kept for them, and carried to pages of their own when the
// sheet cannot hold them all.
#pragma once

#include <string>
#include <vector>

#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

// The note that explains the hole callouts; every part with holes carries it last.
inline constexpr std::string_view HOLE_CALLOUT_NOTE =
    "Hole callouts per ASME Y14.5: \u21A7 depth, \u2335 countersink, EQ SP equally spaced. Angles are "
    "counter-clockwise in the end view from a 0° mark scribed on the part. Deburr every hole.";

struct NotesBlock {
    std::vector<TextLines> notes;  // one per note: "{i}. …" and its wrapped lines, indented by four blanks
    double height = 20;            // points kept for the block, heading and margins included, at most 250
    bool operator==(const NotesBlock&) const = default;
};

// A shop note as a metric sheet writes it: every length leads with
// millimetres. "0.500 in (12.70 mm)" becomes "12.70 mm (0.500 in)"; a length
// given in inches alone ("±0.005 in", "sharp edges 0.010", "+0.002/-0.000")
// and a finish in microinches ("32 µin Ra", "16 Ra") gain their metric form
// ahead of them. Everything else is kept.
std::string millimetres_first(std::string_view note);

// The part's notes, then the hole-callout note when it has holes, numbered
// from 1 and wrapped to 426 pt at 6.5 pt. Draws nothing.
NotesBlock sheet_notes_block(const MadePart& part);

// Pages headed "NOTES (CONTINUED)" carrying the blocks in order, 53 lines a
// page at most; a block fits below the earlier ones or starts the next page,
// and a block longer than a whole page is drawn in pieces of page length.
// Each page is shown at no scale.
std::vector<Sheet> continued_notes_pages(const std::vector<TextLines>& notes);

}  // namespace vessora
