// Where the views of a part sheet go and at what scale: the section view,
// the end view and the row of hole callouts of an ordinary part sheet, kept
// clear of the isometric view's box; the views of one end detail of the
// tube's sheet at a given scale; and the sizes both need.
#pragma once

#include <utility>
#include <vector>

#include "engine/drawing/labels.hpp"
#include "engine/drawing/sheet.hpp"
#include "engine/geometry.hpp"

namespace vessora {

struct ViewArrangement {
    Box iso_box;  // kept for the isometric view
    double end_x = 0;
    double end_y = 0;  // the section view's axis
    double callout_x = 0;
    double callout_y = 0;  // top of the callout row
    double scale = 0;      // points per metre of both views
    SectionPlacement section;
    bool fits = false;  // every box in the allowed region and clear of the isometric box
    bool operator==(const ViewArrangement&) const = default;
};

struct DetailLayout {
    // The section view's, the title's, the end view's (with hole rows) and
    // the callout row's (with callouts), in this order.
    std::vector<Box> boxes;
    SectionPlacement section;
    double end_x = 0;
    double callout_x = 0;
    double callout_y = 0;
    bool operator==(const DetailLayout&) const = default;
};

// Width and height of a callout block at 6.5 pt, its first line bold, 8.5 pt a line.
std::pair<double, double> text_block_size(const TextLines& lines);

// The height kept above a section view for its upright ordinate texts: 22
// plus the widest of them.
double ordinate_headroom(const MadePart& part, double z_from, double z_to, bool metric);

// The box a section view and its label column take on the sheet.
Box section_view_extent(const MadePart& part, const SectionPlacement& placement, double z_from, double z_to,
                        bool metric, double headroom);

// The largest scale (at most 4:1, shrinking by 4 % a step, at most 150
// steps) at which the section view, the end view and the callout row fit in
// `region` clear of the isometric view: a strip at the right, or with
// `shared` the lower right corner.
ViewArrangement arrange_views(const MadePart& part, bool metric, const Box& region,
                              const std::vector<TextLines>& callouts, bool shared);

// The views of one end detail at scale `scale`: only whether `rows` is
// empty matters here.
DetailLayout detail_layout(const Box& region, double headroom, const MadePart& part, double z_from, double z_to,
                           double r_cut, bool metric, std::string_view title, const std::vector<const PartHole*>& rows,
                           const std::vector<TextLines>& callouts, double scale);

// Whether every box of the detail lies in `region` (1e-6 pt to spare) and
// no two of them overlap.
bool detail_fits(const DetailLayout& detail, const Box& region);

}  // namespace vessora
