// A drawing page being built, and the operations every view draws with.
//
// Coordinates are PDF points (1/72 in) on a 792 x 612 landscape page, origin
// at the bottom left, y up. Every operation appends the text of PDF content
// operators to the sheet; numbers are written in fixed point with the decimals
// each operation states, never with an exponent ("-0.00" keeps its sign).
// Texts are UTF-8; the page shows them in WinAnsiEncoding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene.hpp"

namespace vessora {

using SheetPoint = std::array<double, 2>;  // x, y in points
using TextLines = std::vector<std::string>;  // the lines of one block of text, top first

// A rectangle on the sheet, in points.
struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    bool operator==(const Box&) const = default;
};

// The box a text drawn on the sheet takes (x0 <= x1, y0 <= y1).
struct SheetLabel {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    std::string text;
    bool operator==(const SheetLabel&) const = default;
};

// A shaded picture of 3-D triangles, placed on a sheet and rasterised when
// the PDF is written. A scene point p lands on the sheet at
// (scale (p . right) + offset_x, scale (p . up) + offset_y).
struct SceneImage {
    std::vector<MeshTriangle> triangles;
    std::vector<MaterialFamily> families;  // one per piece, indexed by a triangle's `piece`
    Vec3 direction{};  // unit viewing direction, from the eye into the scene (up × right)
    Vec3 right{};
    Vec3 up{};
    double scale = 1;  // points per scene unit
    double offset_x = 0;
    double offset_y = 0;
    Box box;
    bool section = false;  // the half-section of the assembly: cut at y = 0
    bool operator==(const SceneImage&) const = default;
};

struct Sheet {
    std::string content;             // the page's content-stream operators
    std::vector<SheetLabel> labels;  // every text drawn while no_labels is clear
    std::vector<SceneImage> images;  // image n is "Im{n}" on this page
    bool no_labels = false;
    bool operator==(const Sheet&) const = default;
};

// An empty page with its navy border, left with black set.
Sheet new_sheet();

void set_line_width(Sheet& sheet, double w);
void set_grey(Sheet& sheet, double g);  // 0 black .. 1 white, stroke and fill
void set_rgb(Sheet& sheet, double r, double g, double b);
void line(Sheet& sheet, double x1, double y1, double x2, double y2);
void stroke_rect(Sheet& sheet, double x, double y, double w, double h);
void fill_rect(Sheet& sheet, double x, double y, double w, double h);
void draw_polygon(Sheet& sheet, const std::vector<SheetPoint>& points, bool fill);
// The points as one path, the first with "m" and the others with "l", then
// `paint` ("h f", "h W n", ...) and a line feed.
void draw_path(Sheet& sheet, const std::vector<SheetPoint>& points, std::string_view paint);
// The closed circle path, left unpainted and without a line end: the caller
// appends "S", "f" or "B" and a line feed.
void circle_path(Sheet& sheet, double cx, double cy, double r);
// An open stroked polyline.
void draw_polyline(Sheet& sheet, const std::vector<SheetPoint>& points);
// The arc from angle `from` to angle `to` (radians, counter-clockwise when
// to > from), as a polyline of 2 to 200 segments.
void draw_arc(Sheet& sheet, double cx, double cy, double radius, double from, double to);

// A filled arrow head 5 pt long and 3.2 pt wide with its tip at `tip`,
// pointing along `direction` (any length).
void draw_arrow_head(Sheet& sheet, SheetPoint tip, SheetPoint direction);

// One text object at (x, y), Helvetica or Helvetica-Bold.
void put_text(Sheet& sheet, double x, double y, double size, bool bold, std::string_view text);
// The regular font with its baseline turned 90 degrees counter-clockwise.
void put_text_vertical(Sheet& sheet, double x, double y, double size, std::string_view text);
// Places the image over its box and keeps it for the PDF writer.
void place_image(Sheet& sheet, SceneImage image);

// The text as a PDF literal string in WinAnsiEncoding, parentheses included;
// characters the encoding lacks become "?".
std::string pdf_literal(std::string_view text);
// The same in PDFDocEncoding, which the document information strings use.
std::string pdf_doc_literal(std::string_view text);

// Advance width in 1/1000 of the font size, Helvetica or Helvetica-Bold.
int glyph_width(char32_t c, bool bold);
// Width of a text at `size` in points, from `glyph_width`.
double glyph_text_width(std::string_view text, double size, bool bold);
// The coarser width measure of the title block.
double text_width(std::string_view text, double size);

// The general text operation: (x, y) starts the baseline. The depth (↧) and
// countersink (⌵) symbols are drawn as strokes; the whole text is recorded
// as a label.
void draw_text(Sheet& sheet, double x, double y, double size, bool bold, std::string_view text);
// Records a label unless the sheet's no_labels is set.
void add_label(Sheet& sheet, double x0, double y0, double x1, double y1, std::string_view text);
// The text cut with "..." to fit `max_width` in the regular font.
std::string fit_text(std::string_view text, double max_width, double size);
// "{item}  {NAME}" in bold 6.5 pt, centred under the box.
void view_caption(Sheet& sheet, const Box& box, std::uint32_t item, std::string_view name);
// For each whole i from `first` to `last`: (cx + radius sin(i sweep / 16),
// cy + factor radius cos(i sweep / 16)).
std::vector<SheetPoint> arc_points(SheetPoint centre, double radius, double factor, double sweep, int first,
                                   int last);

// Scales and centres the view (its `right` and `up` axes) so that the
// triangles fill `box`, and gives the rectangle they then occupy. Triangles
// with no finite extent of width and height leave the view as it was, and
// the box comes back.
Box fit_view_to_box(SceneImage& view, std::span<const MeshTriangle> triangles, const Box& box);
// The same in two steps, for views of one set of triangles along the same
// axes: the rectangle they span along `right` and `up` before any scale
// (infinite where there are none), then the fit of that rectangle.
Box view_extent(const SceneImage& view, std::span<const MeshTriangle> triangles);
Box fit_extent_to_box(SceneImage& view, const Box& extent, const Box& box);

}  // namespace vessora
