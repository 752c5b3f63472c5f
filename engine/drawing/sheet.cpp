/*
 * Builds a page as PDF content-stream text: each drawing call appends its operators to the sheet's
 * content string, so the order of calls is the painting order and a colour or line width holds
 * until the next one is set. Shapes end in a few shared helpers that write points, rectangles and
 * paths. Text takes two routes that meet in the string encoder: the plain one only writes a text
 * object, while the general one also draws two symbols as strokes and records a label box.
 * Measuring, shortening and centring of text rest on the same glyph width table, which must
 * therefore agree with what is drawn.
 */
#include "engine/drawing/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

namespace {

// These two characters have no byte in encoded_byte, so pdf_literal would turn them into "?".
// draw_text catches them first and draws them as strokes.
constexpr char32_t kDepth = U'\u21A7';
constexpr char32_t kCountersink = U'\u2335';

// Writes a coordinate pair and its operator with a trailing space, so that calls can be chained on
// one line. The caller adds the paint operator and line feed.
void point(std::string& out, double x, double y, std::string_view op) {
    append_fixed(out, x, 2);
    out += ' ';
    append_fixed(out, y, 2);
    out += ' ';
    out += op;
    out += ' ';
}

// The byte a character takes in a PDF string, or 0 when the encoding lacks it.
// The two encodings differ only in the dashes and the right quote.
unsigned char encoded_byte(char32_t c, bool doc_encoding) {
    // Control characters such as a line feed fail this test and fall through to 0, so literal
    // shows them as "?".
    if (c >= 0x20 && c <= 0x7E) return static_cast<unsigned char>(c);
    switch (c) {
        case U'\u00B0':
        case U'\u00B1':
        case U'\u00B5':
        case U'\u00B7':
        case U'\u00D7':
        case U'\u00D8':
        case U'\u00F8':
            // For these characters the code point is also the byte in both encodings, for example
            // 0xB0 for the degree sign.
            return static_cast<unsigned char>(c);
        case U'\u2013':
            return doc_encoding ? 0205 : 0226;
        case U'\u2014':
            return doc_encoding ? 0204 : 0227;
        case U'\u2019':
            return doc_encoding ? 0220 : 0222;
        default:
            return 0;
    }
}

// Walks the text by code point rather than by byte, so a character of several bytes gives one
// output character, or a single "?" when it has no byte.
std::string literal(std::string_view text, bool doc_encoding) {
    std::string out = "(";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(text, i, len);
        i += len;
        const unsigned char b = encoded_byte(c, doc_encoding);
        if (b == 0) {
            out += '?';
        } else if (b == '(' || b == ')' || b == '\\') {
            // An unescaped parenthesis or backslash could end the string early or change what
            // follows it.
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Octal keeps the stream plain ASCII. The three fixed digits matter when a digit
            // follows: the degree sign is written \260, and a "5" after it stays a separate
            // character.
            fmt::format_to(std::back_inserter(out), "\\{:03o}", b);
        }
    }
    out += ')';
    return out;
}

// Sum of the glyph widths of a text, in 1/1000 of the font size.
long glyph_units(std::string_view text, bool bold) {
    long units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        // Counts the original characters, before any becomes "?" in the output. The sum stays in
        // whole units and is scaled once by the callers.
        units += glyph_width(code_point_at(text, i, len), bold);
        i += len;
    }
    return units;
}

}  // namespace

Sheet new_sheet() {
    Sheet sheet;
    set_line_width(sheet, 1);
    set_rgb(sheet, 15.0 / 255.0, 27.0 / 255.0, 45.0 / 255.0);
    // The border runs from 12 to 780 across and from 12 to 600 up, which leaves a 12 pt margin on
    // each side of the page.
    stroke_rect(sheet, 12, 12, 768, 588);
    // Colour is persistent state, so without this the first view would be drawn in the navy of the
    // border. The line width of 1 does stay in force.
    set_grey(sheet, 0);
    return sheet;
}

void set_line_width(Sheet& sheet, double w) {
    append_fixed(sheet.content, w, 2);
    sheet.content += " w\n";
}

// Sets stroke (G) and fill (g) together, so lines, areas and text that follow share the shade.
void set_grey(Sheet& sheet, double g) {
    std::string& out = sheet.content;
    append_fixed(out, g, 2);
    out += " G ";
    append_fixed(out, g, 2);
    out += " g\n";
}

void set_rgb(Sheet& sheet, double r, double g, double b) {
    std::string& out = sheet.content;
    // The first round sets the stroke colour and the second the fill colour. Three decimals keep
    // neighbouring 8-bit levels apart, as they differ by about 0.004.
    for (const char* op : {" RG ", " rg\n"}) {
        append_fixed(out, r, 3);
        out += ' ';
        append_fixed(out, g, 3);
        out += ' ';
        append_fixed(out, b, 3);
        out += op;
    }
}

void line(Sheet& sheet, double x1, double y1, double x2, double y2) {
    point(sheet.content, x1, y1, "m");
    point(sheet.content, x2, y2, "l");
    sheet.content += "S\n";
}

namespace {
// The paint operator decides the result: "S" strokes the outline and "f" fills the area. The
// corner given is the lower left one when w and h are positive.
void rect(Sheet& sheet, double x, double y, double w, double h, std::string_view paint) {
    std::string& out = sheet.content;
    for (double v : {x, y, w, h}) {
        append_fixed(out, v, 2);
        out += ' ';
    }
    out += "re ";
    out += paint;
    out += '\n';
}
}  // namespace

void stroke_rect(Sheet& sheet, double x, double y, double w, double h) { rect(sheet, x, y, w, h, "S"); }

void fill_rect(Sheet& sheet, double x, double y, double w, double h) { rect(sheet, x, y, w, h, "f"); }

void draw_polygon(Sheet& sheet, const std::vector<SheetPoint>& points, bool fill) {
    // The "h" joins the last point to the first, so callers need not repeat the starting point.
    draw_path(sheet, points, fill ? "h f" : "h S");
}

void draw_path(Sheet& sheet, const std::vector<SheetPoint>& points, std::string_view paint) {
    for (std::size_t i = 0; i < points.size(); ++i) point(sheet.content, points[i][0], points[i][1], i ? "l" : "m");
    sheet.content += paint;
    sheet.content += '\n';
}

void circle_path(Sheet& sheet, double cx, double cy, double r) {
    // This is the usual factor for a quarter circle drawn as one cubic Bézier curve. With r = 3
    // the control points lie about 1.66 from the ends of each quarter.
    const double k = 0.55228475 * r;
    std::string& out = sheet.content;
    point(out, cx + r, cy, "m");
    // Each row holds two control points and an end point. The quarters run counter-clockwise from
    // the rightmost point, and each starts where the one before ended.
    const double quarters[4][6] = {
        {cx + r, cy + k, cx + k, cy + r, cx, cy + r},
        {cx - k, cy + r, cx - r, cy + k, cx - r, cy},
        {cx - r, cy - k, cx - k, cy - r, cx, cy - r},
        {cx + k, cy - r, cx + r, cy - k, cx + r, cy},
    };
    for (const auto& q : quarters) {
        for (double v : q) {
            append_fixed(out, v, 2);
            out += ' ';
        }
        out += "c ";
    }
    out += "h ";
}

void draw_polyline(Sheet& sheet, const std::vector<SheetPoint>& points) { draw_path(sheet, points, "S"); }

void draw_arc(Sheet& sheet, double cx, double cy, double radius, double from, double to) {
    // Aims at steps of at most 0.05 radian. A quarter turn gives 1.571 / 0.05 = 31.4, so 32
    // segments; sweeps beyond 10 radians hit the cap of 200 and get longer steps. The lower limit
    // keeps tiny or zero sweeps at two segments.
    const auto n = std::clamp<std::uint32_t>(saturate<std::uint32_t>(std::ceil(std::fabs(to - from) / 0.05)), 2, 200);
    std::vector<SheetPoint> points;
    points.reserve(n + 1);
    // The inclusive bound gives n + 1 points, so both end angles are drawn. A negative sweep
    // simply steps backwards.
    for (std::uint32_t k = 0; k <= n; ++k) {
        const double a = from + k * (to - from) / n;
        points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    draw_polyline(sheet, points);
}

void draw_arrow_head(Sheet& sheet, SheetPoint tip, SheetPoint direction) {
    // The floor avoids a division by zero. A zero direction then gives a head whose three corners
    // all fall on the tip.
    const double len = std::fmax(std::hypot(direction[0], direction[1]), 1e-9);
    const double ux = direction[0] / len;
    const double uy = direction[1] / len;
    const SheetPoint base = {tip[0] - 5 * ux, tip[1] - 5 * uy};
    // The back corners are offset at right angles to the direction. With the tip at (10, 10) and
    // direction (2, 0), the base is (5, 10) and the corners are (5, 11.6) and (5, 8.4).
    draw_polygon(sheet, {tip, {base[0] - 1.6 * uy, base[1] + 1.6 * ux}, {base[0] + 1.6 * uy, base[1] - 1.6 * ux}}, true);
}

// Writes the text without recording a label or drawing the symbols; draw_text adds both. The size
// is written with one decimal, so finer differences do not reach the page.
void put_text(Sheet& sheet, double x, double y, double size, bool bold, std::string_view text) {
    std::string& out = sheet.content;
    out += bold ? "BT /F2 " : "BT /F1 ";
    append_fixed(out, size, 1);
    out += " Tf ";
    // BT resets the text position, so this move counts from the page origin and not from the text
    // before it.
    point(out, x, y, "Td");
    out += pdf_literal(text);
    out += " Tj ET\n";
}

void put_text_vertical(Sheet& sheet, double x, double y, double size, std::string_view text) {
    std::string& out = sheet.content;
    out += "BT /F1 ";
    append_fixed(out, size, 1);
    // These are the first four numbers of the text matrix, which turn the writing direction to
    // point up the page. The point that follows supplies the last two.
    out += " Tf 0 1 -1 0 ";
    point(out, x, y, "Tm");
    out += pdf_literal(text);
    out += " Tj ET\n";
}

void place_image(Sheet& sheet, SceneImage image) {
    std::string& out = sheet.content;
    const Box& b = image.box;
    // An image fills the unit square, so the matrix stretches it to the width and height of the
    // box and moves it to the lower left corner. The q and Q pair keeps that matrix from affecting
    // later drawing.
    out += "q ";
    append_fixed(out, b.x1 - b.x0, 3);
    out += " 0 0 ";
    append_fixed(out, b.y1 - b.y0, 3);
    out += ' ';
    append_fixed(out, b.x0, 3);
    out += ' ';
    append_fixed(out, b.y0, 3);
    // The name uses the count before the image is added, so it equals the index the image gets:
    // the first is Im0. Adding the image first would shift every name by one. The move also has to
    // wait because b refers into the image.
    fmt::format_to(std::back_inserter(out), " cm /Im{} Do Q\n", sheet.images.size());
    sheet.images.push_back(std::move(image));
}

std::string pdf_literal(std::string_view text) { return literal(text, false); }

std::string pdf_doc_literal(std::string_view text) { return literal(text, true); }

// Layout depends on this table, so a change here moves centred captions, cut texts and label boxes
// together.
int glyph_width(char32_t c, bool bold) {
    // {regular, bold}
    auto w = [bold](int regular, int b) { return bold ? b : regular; };
    switch (c) {
        case U'\'': return w(191, 238);
        case U'i': case U'j': case U'l': case U'\u2019': return w(222, 278);
        case U' ': case U',': case U'.': case U'/': case U'I': case U'\\': case U'\u00B7': return 278;
        case U'!': case U':': case U';': case U'[': case U']': case U'f': case U't': return w(278, 333);
        case U'(': case U')': case U'-': return 333;
        case U'r': return w(333, 389);
        case U'"': return w(355, 474);
        case U'*': return 389;
        case U'\u00B0': return 400;
        case U'^': return w(469, 584);
        case U'z': return 500;
        case U'J': case U'c': case U'k': case U's': case U'v': case U'x': case U'y': return w(500, 556);
        case U'?': case U'L': case U'b': case U'd': case U'g': case U'h': case U'n': case U'o': case U'p':
        case U'q': case U'u': case U'\u00B5':
            return w(556, 611);
        case U'+': case U'<': case U'=': case U'>': case U'\u00B1': case U'\u00D7': return 584;
        case U'F': case U'T': case U'Z': return 611;
        case U'E': case U'P': case U'S': case U'V': case U'X': case U'Y': return 667;
        case U'&': case U'A': case U'B': case U'K': return w(667, 722);
        case U'C': case U'D': case U'H': case U'N': case U'R': case U'U': return 722;
        case U'w': return w(722, 778);
        // Must equal the 760 that draw_text uses for its advance, or the text after a symbol would
        // no longer match the label width.
        case kDepth: case kCountersink: return 760;
        case U'G': case U'O': case U'Q': case U'\u00D8': return 778;
        case U'M': return 833;
        case U'm': return w(833, 889);
        case U'%': return 889;
        case U'W': return 944;
        case U'\u2014': return 1000;
        case U'@': return w(1015, 975);
        // Digits land here, and so does a character that the encoder replaces; 556 is also the
        // regular width of "?".
        default: return 556;
    }
}

double glyph_text_width(std::string_view text, double size, bool bold) {
    return static_cast<double>(glyph_units(text, bold)) * size / 1000;
}

// Has its own table and takes no font weight, so its results can differ from glyph_text_width: "V"
// counts 722 here but 667 there. For example "Vess" at 10 pt gives 2390 units, or 23.9 pt.
double text_width(std::string_view text, double size) {
    long units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(text, i, len);
        i += len;
        int w = 556;
        switch (c) {
            case U'I': case U'i': case U'j': case U'l': w = 278; break;
            case U' ': case U'f': case U'r': case U't': w = 333; break;
            case U'F': case U'L': case U'T': case U'Z': case U'b': case U'd': case U'g': case U'h':
            case U'n': case U'o': case U'p': case U'q': case U'u':
                w = 611;
                break;
            case U'B': case U'E': case U'S': case U'X': case U'Y': w = 667; break;
            case U'A': case U'C': case U'D': case U'H': case U'K': case U'N': case U'R': case U'U': case U'V':
                w = 722;
                break;
            case U'G': case U'O': case U'Q': w = 778; break;
            case U'M': w = 833; break;
            case U'm': case U'w': w = 889; break;
            case U'W': w = 944; break;
            default: break;
        }
        units += w;
    }
    return static_cast<double>(units) * size / 1000;
}

// Splits the text at the two symbols. Ordinary runs go out through put_text, symbols are drawn in
// between, and x serves as the pen position that both advance.
void draw_text(Sheet& sheet, double x, double y, double size, bool bold, std::string_view text) {
    const double x_start = x;
    std::string& out = sheet.content;
    std::size_t run = 0;  // byte where the pending run of ordinary characters starts
    // Writes the pending run up to the given byte and moves the pen past it. An empty run, as
    // between two adjacent symbols, writes nothing.
    auto flush = [&](std::size_t end) {
        if (end == run) return;
        const std::string_view part = text.substr(run, end - run);
        put_text(sheet, x, y, size, bold, part);
        x += glyph_text_width(part, size, bold);
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(text, i, len);
        if (c != kDepth && c != kCountersink) {
            i += len;
            continue;
        }
        // The run before the symbol must go out first, because the symbol is placed from the pen
        // position that this call updates.
        flush(i);
        const double t = 0.7 * size;
        // Centres the symbol in its 760-unit advance: at size 10 it takes 7.6 pt and its middle
        // lies 3.8 pt from the pen.
        const double cx = x + 0.5 * (760 * size / 1000);
        out += "q ";
        // The stroke grows with the text but is never thinner than 0.35 pt, a limit reached below
        // size 5. The surrounding q and Q restore the caller's line width.
        append_fixed(out, std::fmax(0.07 * size, 0.35), 2);
        out += " w ";
        if (c == kDepth) {
            point(out, cx, y + t, "m");
            // The shaft ends at 0.3 t, slightly below the back of the arrow head at 0.35 t, so the
            // two overlap without a gap.
            point(out, cx, y + 0.3 * t, "l");
            out += "S ";
            point(out, cx - 0.18 * size, y + 0.35 * t, "m");
            point(out, cx + 0.18 * size, y + 0.35 * t, "l");
            point(out, cx, y, "l");
            out += "h f ";
            // The bar on the baseline that the arrow points to, 6 pt long at size 10.
            point(out, cx - 0.3 * size, y, "m");
            point(out, cx + 0.3 * size, y, "l");
            out += "S ";
        } else {
            point(out, cx - 0.32 * size, y + t, "m");
            point(out, cx, y, "l");
            point(out, cx + 0.32 * size, y + t, "l");
            out += "S ";
        }
        out += "Q\n";
        x += 760 * size / 1000;
        i += len;
        // The next run starts after the symbol, so the symbol's bytes never reach put_text.
        run = i;
    }
    flush(text.size());
    // The width comes from the whole text, symbols included, and matches the pen's travel. An
    // empty text still records a label, with zero width.
    const double x_end = x_start + glyph_text_width(text, size, bold);
    // The box reaches 0.21 of the size below the baseline and 0.72 above it: at size 10, 2.1 pt
    // down and 7.2 pt up.
    const double ya = y - 0.21 * size;
    const double yb = y + 0.72 * size;
    add_label(sheet, std::fmin(x_start, x_end), std::fmin(ya, yb), std::fmax(x_start, x_end), std::fmax(ya, yb), text);
}

void add_label(Sheet& sheet, double x0, double y0, double x1, double y1, std::string_view text) {
    if (sheet.no_labels) return;
    sheet.labels.push_back({x0, y0, x1, y1, std::string(text)});
}

std::string fit_text(std::string_view text, double max_width, double size) {
    if (max_width >= glyph_text_width(text, size, false)) return std::string(text);
    // Code point boundaries, so that the candidate loses one character a round.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        code_point_at(text, i, len);
        i += len;
        ends.push_back(i);
    }
    const long dots = glyph_units("...", false);
    // Tries the longest candidate first, so the first one that fits together with the dots keeps
    // the most text.
    for (std::size_t k = ends.size(); k-- > 0;) {
        const std::string_view candidate = text.substr(0, ends[k]);
        const long units = glyph_units(candidate, false) + dots;
        // For "HEAD CAP" at size 10 and 40 pt, "HEAD C" with dots needs 46.12 pt and is passed
        // over, while "HEAD " needs 38.9 pt. The blank is then dropped, which gives "HEAD...".
        if (static_cast<double>(units) * size / 1000 > max_width) continue;
        // Trailing white space off, then the dots.
        std::size_t end = 0;
        for (std::size_t i = 0; i < candidate.size();) {
            std::size_t len = 0;
            const bool blank = is_white_space(code_point_at(candidate, i, len));
            i += len;
            // Remembers the end of the last character that is not blank, so blanks between words
            // survive. A candidate of blanks alone leaves 0, and only the dots remain.
            if (!blank) end = i;
        }
        return std::string(candidate.substr(0, end)) + "...";
    }
    // Returned even when the dots themselves are wider than max_width, so a caller can still get a
    // text that overflows.
    return "...";
}

void view_caption(Sheet& sheet, const Box& box, std::uint32_t item, std::string_view name) {
    std::string text = fmt::format("{}  ", item);
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = 0;
        char32_t c = code_point_at(name, i, len);
        if (c >= U'a' && c <= U'z') {
            // The capital letters of ASCII lie 0x20 below the small ones. The division sign is
            // left out of the Latin-1 range below because it sits among the letters without being
            // one.
            text += static_cast<char>(c - 0x20);
        } else if (c >= U'\u00E0' && c <= U'\u00FE' && c != U'\u00F7') {
            // Latin-1 small letters: their capitals are 0x20 below (ø → Ø).
            c -= 0x20;
            // Rebuilds the two UTF-8 bytes by hand: ø is U+00F8, its capital U+00D8, which gives
            // 0xC3 and 0x98.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text.append(name.substr(i, len));
        }
        i += len;
    }
    const double size = 6.5;
    // Measured after the change to capitals and in bold, as drawn; the original name would usually
    // give another width and put the caption off centre.
    const double w = glyph_text_width(text, size, true);
    draw_text(sheet, (box.x0 + box.x1) / 2 - w / 2, box.y0 - 10, size, true, text);
}

std::vector<SheetPoint> arc_points(SheetPoint centre, double radius, double factor, double sweep, int first,
                                   int last) {
    std::vector<SheetPoint> points;
    for (int i = first; i <= last; ++i) {
        // Angles start at the top of the circle and grow clockwise, and i = 16 reaches the full
        // sweep. A negative first index gives the part left of the top when the sweep is positive
        // and below half a turn.
        const double a = i * sweep / 16;
        // The factor scales only the height, so a value other than 1 gives an elliptical arc. When
        // first is greater than last the result is empty.
        points.push_back({centre[0] + radius * std::sin(a), centre[1] + factor * radius * std::cos(a)});
    }
    return points;
}

}  // namespace vessora
