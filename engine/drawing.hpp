// The drawing set of a case: two overview sheets (the assembly in half
// section with its parts list, and every finished part), then the sheets of
// every made part, each with its title block, written as one PDF. The sheet
// operators, views, callouts and the PDF writer are in engine/drawing/.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/drawing/pdf.hpp"
#include "engine/drawing/sheet.hpp"
#include "engine/drawing/title.hpp"
#include "engine/geometry.hpp"
#include "engine/util.hpp"

namespace vessora {

struct CaseAnalysis;
struct NumberedPart;
enum class CaseEnd;

// A finished page: the sheet, the scale its title block shows (0 for none)
// and the part it shows.
struct DrawingPage {
    Sheet sheet;
    double scale = 0;
    MadePart part;
    bool operator==(const DrawingPage&) const = default;
};

// The part an overview page shows: its key and name, the tube's material,
// length and outside diameter, and no profile.
MadePart assembly_part(const CaseAnalysis& analysis, std::string_view key, std::string_view name);

// The pages of one part: its sheet, then the pages of its notes that did
// not fit there; the part shown on them carries the STEP note, and on a
// metric sheet its notes lead with millimetres.
std::vector<DrawingPage> part_pages(const CaseAnalysis& analysis, MadePart part, bool metric,
                                    std::span<const NumberedPart> numbered);

// The sheets of every made part and insulator disc, in part order, each
// followed by the pages of its notes that did not fit; no title blocks. The
// tube gets its long view with two end details, every other part a section
// view, an end view, its hole callouts and an isometric view. Millimetre
// texts when `metric`, else inches with millimetres in brackets.
std::vector<DrawingPage> draw_part_sheets(const CaseAnalysis& analysis, bool metric,
                                          std::span<const NumberedPart> numbered);

// Where the balloons of the assembly picture stand along its top, for
// targets sorted by x: each at its target's x within [lo, hi], at least a
// spacing apart (17 pt, or less down to 13.5 pt when they would not fit),
// pushed left from hi and packed, and never left of lo + i × spacing.
std::vector<double> balloon_positions(std::span<const double> targets, double lo, double hi);

// Every page of the drawing set in order, each with its title block
// numbered "{i} of {n}" and dated by `clock`: the assembly sheet, the
// finished-parts sheet, then the part sheets.
std::vector<DrawingPage> drawing_set_pages(const CaseAnalysis& analysis, bool metric, Clock clock = system_nanos);

// The stretch (z from, z to) of the tube that the detail of one end shows:
// 1.3 times the farthest of its hole rows, snap-ring groove, retainer
// thread relief and (without a bored seal zone) bore steps from that end,
// at least 0.75 in, at most 1.2 × OD and half the tube.
std::pair<double, double> tube_detail_window(const CaseAnalysis& analysis, const MadePart& tube, CaseEnd end);

// The whole drawing set as PDF bytes, titled "{name} drawings", of the
// numbered parts given.
std::vector<std::uint8_t> drawing_set_pdf(const CaseAnalysis& analysis, bool metric,
                                          std::span<const NumberedPart> numbered, Clock clock = system_nanos);

// The whole drawing set, or the sentence of the first part that makes no
// valid STEP solid (the set would draw a part that cannot be made).
std::expected<std::vector<std::uint8_t>, std::string> build_drawing_set(const CaseAnalysis& analysis, bool metric,
                                                                        Clock clock = system_nanos);

}  // namespace vessora
