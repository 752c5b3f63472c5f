#include "engine/drawing/notes.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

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

}  // namespace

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
