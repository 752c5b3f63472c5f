#include "engine/drawing/notes.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double kSize = 6.5;
constexpr double kWrap = 426;

TextLines wrap_note(std::string_view text) {
    TextLines lines;
    std::string current;
    for (std::size_t start = 0;;) {
        const std::size_t blank = text.find(' ', start);
        const std::string_view word = text.substr(start, blank == std::string_view::npos ? blank : blank - start);
        std::string candidate = current.empty() ? std::string(word) : fmt::format("{} {}", current, word);
        if (glyph_text_width(candidate, kSize, false) > kWrap && !current.empty()) {
            lines.push_back(std::move(current));
            current = std::string(word);
        } else {
            current = std::move(candidate);
        }
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    lines.push_back(std::move(current));
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i].insert(0, "    ");
    return lines;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The start of the number that ends at `end` (digits and points), or `end`.
std::size_t number_start(std::string_view s, std::size_t end) {
    std::size_t i = end;
    while (i > 0 && (is_digit(s[i - 1]) || s[i - 1] == '.')) --i;
    return i;
}

// The end of the number that starts at `at`, or `at`.
std::size_t number_end(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '.')) ++i;
    return i;
}

double number(std::string_view text) {
    double x = 0;
    std::from_chars(text.data(), text.data() + text.size(), x);
    return x;
}

// Millimetres of an inch text, with a third decimal where two would keep
// less than one digit of it (0.001 in reads 0.025 mm).
std::string mm_of_inches(std::string_view inches) {
    const double mm = number(inches) * 25.4;
    return length_fixed(mm, mm < 0.05 ? 3 : 2);
}

// Micrometres of a microinch text, one decimal.
std::string um_of_microinches(std::string_view microinches) {
    return length_fixed(number(microinches) * 0.0254, 1);
}

// "X in (±Y mm)" → "Y mm (±X in)", the sign before X kept where it stands.
std::string swap_pairs(std::string_view s) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = s.find(" in ("); at != std::string_view::npos; at = s.find(" in (", at + 1)) {
        const std::size_t x0 = number_start(s, at);
        if (x0 == at || x0 < done) continue;
        std::size_t y0 = at + 5;
        std::string_view sign;
        for (std::string_view mark : {"±", "Ø", "+"}) {
            if (s.substr(y0).starts_with(mark)) sign = mark;
        }
        y0 += sign.size();
        const std::size_t y1 = number_end(s, y0);
        if (y1 == y0 || !s.substr(y1).starts_with(" mm)")) continue;
        out += s.substr(done, x0 - done);
        fmt::format_to(std::back_inserter(out), "{} mm ({}{} in)", s.substr(y0, y1 - y0), sign, s.substr(x0, at - x0));
        done = y1 + 4;
        at = done - 1;
    }
    out += s.substr(done);
    return out;
}

// "±0.005 in" → "±0.13 mm (±0.005 in)": inch lengths with a point and no
// metric form, outside the brackets the swap wrote.
std::string add_mm_to_inches(std::string_view s) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = s.find(" in"); at != std::string_view::npos; at = s.find(" in", at + 1)) {
        const std::size_t after = at + 3;
        if (after < s.size() && (is_letter(s[after]) || s.substr(after).starts_with(" ("))) continue;
        const std::size_t x0 = number_start(s, at);
        const std::string_view x = s.substr(x0, at - x0);
        if (x0 < done || x.find('.') == std::string_view::npos || !is_digit(x.front())) continue;
        std::string_view before = s.substr(0, x0);
        std::string_view sign = before.ends_with("±") ? "±" : before.ends_with("+") ? "+" : "";
        before.remove_suffix(sign.size());
        if (before.ends_with("(") || (x0 > 0 && (s[x0 - 1] == '/' || s[x0 - 1] == '-'))) continue;
        out += s.substr(done, x0 - done);
        fmt::format_to(std::back_inserter(out), "{} mm ({}{} in)", mm_of_inches(x), sign, x);
        done = after;
    }
    out += s.substr(done);
    return out;
}

// "63 µin Ra", "16–32 µin Ra" and the bare "32 Ra" of a gland note.
std::string add_um_to_microinches(std::string_view s) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = 0; at < s.size(); ++at) {
        const bool micro = s.substr(at).starts_with(" µin");
        const bool bare = s.substr(at).starts_with(" Ra") && (at + 3 == s.size() || !is_letter(s[at + 3]));
        if (!micro && !bare) continue;
        std::size_t x0 = number_start(s, at);
        if (x0 == at || x0 < done) continue;
        std::string um = um_of_microinches(s.substr(x0, at - x0));
        if (micro && x0 >= 3 && s.substr(0, x0).ends_with("–")) {  // a range: "16–32"
            const std::size_t r0 = number_start(s, x0 - 3);
            if (r0 < x0 - 3) {
                um = fmt::format("{}–{}", um_of_microinches(s.substr(r0, x0 - 3 - r0)), um);
                x0 = r0;
            }
        }
        const std::size_t end = at + (micro ? 5 : 0);  // " µin" is five bytes
        out += s.substr(done, x0 - done);
        fmt::format_to(std::back_inserter(out), "{} µm ({} µin)", um, s.substr(x0, at - x0));
        done = end;
        at = end;
    }
    out += s.substr(done);
    return out;
}

}  // namespace

std::string millimetres_first(std::string_view note) {
    std::string s = swap_pairs(note);
    // The two inch limits the notes write without a unit.
    for (const auto& [inches, metric] :
         {std::pair{std::string_view("sharp edges 0.010"), std::string_view("sharp edges 0.25 mm (0.010 in)")},
          std::pair{std::string_view(" +0.002/-0.000"), std::string_view(" +0.05/-0.00 mm (+0.002/-0.000 in)")}}) {
        for (std::size_t at = s.find(inches); at != std::string::npos; at = s.find(inches, at + metric.size())) {
            if (s.substr(at + inches.size()).starts_with(" in")) continue;
            s.replace(at, inches.size(), metric);
        }
    }
    return add_um_to_microinches(add_mm_to_inches(s));
}

NotesBlock sheet_notes_block(const MadePart& part) {
    std::vector<std::string> notes = part.notes;
    if (!part.holes.empty()) notes.emplace_back(HOLE_CALLOUT_NOTE);
    NotesBlock block;
    double height = 20;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        block.notes.push_back(wrap_note(fmt::format("{}. {}", i + 1, notes[i])));
        height += 8.0 * static_cast<double>(block.notes.back().size()) + 1;
    }
    block.height = std::fmin(height, 250);
    return block;
}

std::vector<Sheet> continued_notes_pages(const std::vector<TextLines>& notes) {
    constexpr double kTop = 568;
    constexpr double kBottom = 152;
    std::vector<Sheet> pages;
    std::size_t next = 0;  // the next block to draw
    std::size_t from = 0;  // its first line not drawn yet
    while (next < notes.size()) {
        Sheet sheet = new_sheet();
        draw_text(sheet, 24, 578, 8, true, "NOTES (CONTINUED)");
        double y = kTop;
        bool first = true;
        while (next < notes.size()) {
            const TextLines& block = notes[next];
            const std::size_t n = block.size() - from;
            const bool fits = n == 0 || y - 8.0 * static_cast<double>(n - 1) >= kBottom;
            // A block longer than a page draws what the page holds and carries
            // the rest over, so that no note is lost.
            if (!fits && !first) break;
            std::size_t k = from;
            for (; k < block.size() && y >= kBottom; ++k, y -= 8) draw_text(sheet, 24, y, kSize, false, block[k]);
            first = false;
            if (k < block.size()) {
                from = k;
                break;
            }
            y -= 1;
            ++next;
            from = 0;
        }
        pages.push_back(std::move(sheet));
    }
    return pages;
}

}  // namespace vessora
