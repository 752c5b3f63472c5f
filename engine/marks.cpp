/*
 * Carries the exact SI value behind a rounded figure along with its text, and splits the two apart
 * again at the end. A text function formats its figure and hands it to marked, which notes the
 * value in the thread's current MarkLog and wraps the text in mark bytes holding the note's
 * number. take_marks later strips those bytes from a finished JSON answer and returns the noted
 * values keyed by plain text. A MarkScope has to be in force on the thread while the texts are
 * made, and the answer must go to the same log, since a log knows only its own numbers.
 */
#include "engine/marks.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include <fmt/format.h>

namespace vessora {

namespace {

// Null outside a MarkScope, and marked then returns its text unchanged. Being per thread, a scope
// does not reach a thread started inside it.
thread_local MarkLog* current_log = nullptr;

// Marks are numbered across the process, so that a text one command wrote
// can never take on a mark of another's.
std::atomic<std::uint64_t> next_number{1};

// UTF-16 code units of a UTF-8 text: one per code point, two past U+FFFF.
std::size_t utf16_units(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up adds two for its
        // surrogate pair: "5 °C" is 5 bytes but 4 units.
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::string_view system_name(UnitSystem s) { return s == UnitSystem::imperial ? "imperial" : "si"; }

// Builds the opening byte, the number in octal, mark_text, the text and the closing byte, which is
// the form read_head takes apart.
std::string wrapped(std::uint64_t number, std::string_view text) {
    // A 64-bit number has at most 22 octal digits. They come out lowest first, so 10 is stored as
    // 2, 1 and written back to front as 1, 2; the do loop gives zero its one digit.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>(mark_digit_0 + (number & 7));
        number >>= 3;
    } while (number);
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(n) + 3);
    out += mark_open;
    while (n) out += digits[--n];
    out += mark_text;
    out += text;
    out += mark_close;
    return out;
}

// Reads the head of a mark at `i` (its opening byte): its number, and `i`
// moved to its text's first byte. False, `i` on the next byte, for an
// opening byte with no well-formed head.
bool read_head(std::string_view s, std::size_t& i, std::uint64_t& number) {
    std::size_t k = i + 1;
    number = 0;
    while (k < s.size() && static_cast<unsigned char>(s[k]) >= mark_digit_0 &&
           static_cast<unsigned char>(s[k]) < mark_digit_0 + 8) {
        number = number * 8 + (static_cast<unsigned char>(s[k]) - mark_digit_0);
        ++k;
    }
    // A head needs at least one digit and then mark_text. Otherwise only the opening byte is
    // passed over, so a caller's loop still moves forward and looks at the bytes after it again.
    if (k == i + 1 || k >= s.size() || s[k] != mark_text) {
        ++i;
        return false;
    }
    i = k + 1;
    return true;
}

// The text of a JSON string's body as this program's writer escapes it
// (\" \\ \b \t \n \f \r and \u00XX), mark bytes and all; any \uXXXX is read.
std::string unescaped(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    auto hex4 = [&](std::size_t at) -> std::uint32_t {
        std::uint32_t v = 0;
        for (std::size_t k = at; k < at + 4 && k < body.size(); ++k) {
            const char h = body[k];
            // Setting bit 0x20 turns A-F into a-f, so both cases of hexadecimal digit are read.
            v = v * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        return v;
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char e = body[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                std::uint32_t cp = hex4(i + 1);
                // Leaves i on the last of the four digits; the loop's own step moves past it.
                i += 4;
                // A code point past U+FFFF is written as two escapes. D83D followed by DE00 gives
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u') {
                    const std::uint32_t lo = hex4(i + 3);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                }
                json::append_utf8(out, cp);
                break;
            }
            default: out += e;  // \" \\ \/
        }
    }
    return out;
}

// Writes one mark as [start, end, end of own figure, SI value, kind, system, decimals], followed
// where needed by low, limit and other decimals. `from` and `units` carry the count from mark to
// mark of one text, so the marks must come in order of their start; plain_locked places them so,
// and without overlap.
void append_mark_json(std::string& out, std::string_view plain, const PlacedMark& p, std::size_t& from,
                      std::size_t& units) {
    // Positions in UTF-16 units, counted on from the last mark's start.
    auto to = [&](std::size_t byte) {
        units += utf16_units(plain.substr(from, byte - from));
        from = byte;
        return units;
    };
    const std::size_t start = to(p.start);
    const std::size_t own = utf16_units(plain.substr(p.start, p.own_end - p.start));
    const std::size_t end = start + utf16_units(plain.substr(p.start, p.end - p.start));
    fmt::format_to(std::back_inserter(out), "[{},{},{},", start, end, start + own);
    // A formula has no single value, so 0 fills its place and the later members keep theirs.
    json::append_number(out, p.mark.kind == MarkKind::formula ? 0.0 : p.mark.si);
    out += ",\"";
    out += mark_kind_name(p.mark.kind);
    out += "\",\"";
    out += system_name(p.mark.system);
    fmt::format_to(std::back_inserter(out), "\",{}", p.mark.decimals);
    // The reader tells the optional members by position. A limit without a low therefore needs
    // null in the low's place, and other decimals without a limit need the empty limit name before
    // them.
    const bool limited = p.mark.limit != MarkLimit::none || p.mark.other_decimals >= 0;
    if (p.mark.low || limited) {
        out += ',';
        if (p.mark.low) json::append_number(out, *p.mark.low);
        else out += "null";
    }
    if (limited) {
        out += ",\"";
        out += mark_limit_name(p.mark.limit);
        out += '"';
        if (p.mark.other_decimals >= 0) fmt::format_to(std::back_inserter(out), ",{}", p.mark.other_decimals);
    }
    out += ']';
}

}  // namespace

// These names go into the marks' JSON, and some differ from the enumerators ("len", "temp",
// "dtemp", "flux"), so changing one changes what readers of the answer receive.
std::string_view mark_kind_name(MarkKind q) {
    switch (q) {
        case MarkKind::length: return "len";
        case MarkKind::area: return "area";
        case MarkKind::pressure: return "pressure";
        case MarkKind::stress: return "stress";
        case MarkKind::force: return "force";
        case MarkKind::temperature: return "temp";
        case MarkKind::temperature_difference: return "dtemp";
        case MarkKind::rate: return "rate";
        case MarkKind::density: return "density";
        case MarkKind::conductivity: return "conductivity";
        case MarkKind::specific_heat: return "specific_heat";
        case MarkKind::mass_flux: return "flux";
        case MarkKind::mass: return "mass";
        case MarkKind::finish: return "finish";
        case MarkKind::formula: return "formula";
    }
    return "formula";
}

// The empty name for none does reach the JSON, when a mark has other decimals but no limit.
std::string_view mark_limit_name(MarkLimit l) {
    switch (l) {
        case MarkLimit::none: return "";
        case MarkLimit::tolerance: return "tolerance";
        case MarkLimit::plus: return "plus";
        case MarkLimit::around: return "around";
        case MarkLimit::pair: return "pair";
        case MarkLimit::least: return "least";
        case MarkLimit::most: return "most";
    }
    return "";
}

// Gives equal text and mark pairs the same number, so a text made many times is noted once. After
// the text the key has a tail of fixed length, so two different pairs cannot run together into one
// key.
std::uint64_t MarkLog::add(std::string_view text, const QuantityMark& mark) {
    // The key: the text and the mark's own bytes.
    std::string key(text);
    const double low = mark.low.value_or(0);
    // Whether a low is present goes into the key by itself, since an absent low and a low of 0
    // give the same bytes in `low`.
    const unsigned char flags[] = {static_cast<unsigned char>(mark.kind), static_cast<unsigned char>(mark.system),
                                   static_cast<unsigned char>(mark.low.has_value())};
    key.append(reinterpret_cast<const char*>(&mark.si), sizeof mark.si);
    key.append(reinterpret_cast<const char*>(&low), sizeof low);
    key.append(reinterpret_cast<const char*>(&mark.decimals), sizeof mark.decimals);
    key.append(reinterpret_cast<const char*>(&mark.own), sizeof mark.own);
    key.append(reinterpret_cast<const char*>(flags), sizeof flags);
    key += static_cast<char>(mark.limit);
    key.append(reinterpret_cast<const char*>(&mark.other_decimals), sizeof mark.other_decimals);
    std::lock_guard hold(lock_);
    if (const auto it = numbers_.find(key); it != numbers_.end()) return it->second;
    // The number is taken while the lock is held, so noted_ stays in rising order, which the
    // binary search in find relies on. Relaxed order is enough, as the counter guards no other
    // data.
    const std::uint64_t number = next_number.fetch_add(1, std::memory_order_relaxed);
    noted_.emplace_back(number, mark);
    numbers_.emplace(std::move(key), number);
    return number;
}

std::size_t MarkLog::size() const {
    std::lock_guard hold(lock_);
    return noted_.size();
}

// Takes no lock: the caller must hold lock_, and keep holding it while it uses the pointer, which
// points into noted_. Null for a number noted by another log.
const QuantityMark* MarkLog::find(std::uint64_t number) const {
    const auto it = std::ranges::lower_bound(noted_, number, {}, [](const auto& n) { return n.first; });
    return it != noted_.end() && it->first == number ? &it->second : nullptr;
}

std::string MarkLog::plain_of(std::string_view text, std::vector<PlacedMark>* placed) const {
    std::lock_guard hold(lock_);
    return plain_locked(text, placed);
}

// Strips the mark bytes and, when `placed` is given, records where marks lie in the plain text, as
// byte offsets. Only the outermost mark known to this log is placed; marks nested in it lose their
// bytes but keep their text. A mark of another log is not placed, though one of this log inside it
// can be. Needs lock_ held.
std::string MarkLog::plain_locked(std::string_view s, std::vector<PlacedMark>* placed) const {
    std::string out;
    out.reserve(s.size());
    // The marks open at this point, innermost last; the first of this log
    // among them is the one placed.
    struct Open {
        const QuantityMark* mark;
        std::size_t start;      // in `out`
        std::size_t own_from;   // the byte of `s` its own figure ends at
    };
    std::vector<Open> open;
    std::size_t placing = SIZE_MAX;  // the index in `open` of the mark placed
    std::size_t own_end = 0;
    for (std::size_t i = 0; i < s.size();) {
        // Runs of plain bytes in one step.
        std::size_t run = i;
        while (run < s.size() && !is_mark_byte(s[run])) ++run;
        // SIZE_MAX in own_end means that the end of the own figure is still awaited. Once the run
        // reaches that byte of `s`, the run is split there to learn the matching offset in `out`.
        // For "1/2 in (12.7 mm)" with own 6, the first six bytes are appended, own_end is noted,
        // and the rest follows.
        if (placing != SIZE_MAX && own_end == SIZE_MAX) {
            const std::size_t at = open[placing].own_from;
            if (at >= i && at <= run) {
                out.append(s, i, at - i);
                own_end = out.size();
                i = at;
            }
        }
        out.append(s, i, run - i);
        i = run;
        if (i >= s.size()) break;
        if (s[i] == mark_open) {
            std::uint64_t number = 0;
            if (!read_head(s, i, number)) continue;
            const QuantityMark* mark = find(number);
            // own counts bytes of the text as it was wrapped, with any inner mark bytes included,
            // so the position is kept in `s` and not in `out`. An unknown mark is still pushed, so
            // that its closing byte pairs with it.
            const std::size_t own = mark ? mark->own : 0;
            open.push_back({mark, out.size(), i + own});
            if (mark && placing == SIZE_MAX) {
                placing = open.size() - 1;
                own_end = SIZE_MAX;
            }
            continue;
        }
        if (s[i] == mark_close && !open.empty()) {
            // Marks close innermost first, so the placed one is finished only when it is on top.
            // One that is never closed is not recorded, but its text stays.
            if (placing == open.size() - 1) {
                if (placed) {
                    const Open& o = open.back();
                    placed->push_back({o.start, out.size(), own_end == SIZE_MAX ? out.size() : own_end, *o.mark});
                }
                placing = SIZE_MAX;
            }
            open.pop_back();
        }
        ++i;  // a stray mark byte is dropped
    }
    return out;
}

// Needs no log, since it removes every mark whatever its number.
std::string without_marks(std::string_view text) {
    if (!has_marks(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == mark_open) {
            std::uint64_t number = 0;
            // The result does not matter here: i has moved on either way, past the whole head or
            // past a stray opening byte.
            read_head(text, i, number);
            continue;
        }
        if (!is_mark_byte(text[i])) out += text[i];
        ++i;
    }
    return out;
}

bool has_marks(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return is_mark_byte(c); });
}

// The same words can carry different numbers, from another log or for another value, so a plain
// comparison would call them different. The stripping copies are made only when a mark is present.
bool same_text(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (!has_marks(a) && !has_marks(b)) return false;
    return without_marks(a) == without_marks(b);
}

// The first of two equal texts stays, with its own marks; the later one is dropped even if it is
// marked differently.
void append_once(std::vector<std::string>& list, std::string text) {
    if (std::ranges::none_of(list, [&](const std::string& t) { return same_text(t, text); })) list.push_back(std::move(text));
}

// Walks the JSON answer string by string, rewrites in place those holding mark bytes, and returns
// an object from plain text to its list of marks. Keys, and all texts inside a "design" object,
// are stripped but give no marks. The scan for a design expects compact JSON, with the brace
// directly after the colon.
std::string MarkLog::take_marks(std::string& answer, std::size_t* differing) const {
    std::lock_guard hold(lock_);
    std::string marks = "{";
    std::unordered_map<std::string, std::string> seen;  // text → its marks' JSON
    std::string out;
    out.reserve(answer.size());
    std::vector<PlacedMark> placed;
    int depth = 0;
    int plain_below = -1;  // inside a design: its texts keep no marks
    std::size_t copied = 0;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const char c = answer[i];
        if (c == '{' || c == '[') {
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            // plain_below holds the depth outside the design's brace. In {"design":{"a":1}} the
            // key is met at depth 1, the inner brace makes it 2, and the closing one brings it
            // back to 1, which ends the design.
            if (--depth == plain_below) plain_below = -1;
            continue;
        }
        if (c != '"') continue;
        std::size_t end = i + 1;
        bool escaped = false;
        bool has = false;
        while (end < answer.size() && answer[end] != '"') {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (answer[end] == '\\') {
                escaped = true;
                ++end;
            } else if (is_mark_byte(answer[end])) {
                has = true;
            }
            ++end;
        }
        // An unterminated string ends the scan; what follows the last rewritten string is copied
        // over as it stands.
        if (end >= answer.size()) break;
        const bool key = end + 1 < answer.size() && answer[end + 1] == ':';
        if (key && plain_below < 0 && answer.compare(i, end + 1 - i, "\"design\"") == 0 && end + 2 < answer.size() &&
            answer[end + 2] == '{') {
            plain_below = depth;
        }
        // Jumping to the closing quote also keeps brackets inside a text from counting towards the
        // depth.
        if (!has) {
            i = end;
            continue;
        }
        out.append(answer, copied, i - copied);
        const std::string_view body = std::string_view(answer).substr(i + 1, end - i - 1);
        const std::string text = escaped ? unescaped(body) : std::string(body);
        placed.clear();
        std::string plain = plain_locked(text, key || plain_below >= 0 ? nullptr : &placed);
        json::append_quoted(out, plain);
        copied = end + 1;
        i = end;
        if (placed.empty()) continue;
        std::string list = "[";
        std::size_t from = 0, units = 0;
        for (const PlacedMark& p : placed) {
            if (list.size() > 1) list += ',';
            append_mark_json(list, plain, p, from, units);
        }
        list += ']';
        // The result can hold only one list per text, so the first wins. A later occurrence with
        // other marks is only counted in `differing`.
        const auto [it, first] = seen.try_emplace(plain, list);
        if (!first) {
            if (differing && it->second != list) ++*differing;
            continue;
        }
        if (marks.size() > 1) marks += ',';
        json::append_quoted(marks, plain);
        marks += ':';
        marks += list;
    }
    // `copied` is past a closing quote once anything was rewritten, so zero means that the answer
    // had no marked string and can be left alone.
    if (copied) {
        out.append(answer, copied);
        answer = std::move(out);
    }
    marks += '}';
    return marks;
}

MarkLog* mark_log() { return current_log; }

// Scopes nest: each puts back the log it found, so they must end in reverse order and on the
// thread that began them. A null log switches marking off for the scope's duration.
MarkScope::MarkScope(MarkLog* log) : previous_(current_log) { current_log = log; }
MarkScope::~MarkScope() { current_log = previous_; }

std::string marked(std::string text, double si, MarkKind kind, UnitSystem system, int decimals, std::size_t own) {
    return marked(std::move(text), QuantityMark{si, kind, system, decimals, 0, std::nullopt}, own);
}

std::string marked(std::string text, QuantityMark mark, std::size_t own) {
    MarkLog* log = current_log;
    if (!log || text.empty()) return text;
    // `own` is the number of leading bytes that make up the mark's own figure; a value past the
    // end means the whole text.
    mark.own = static_cast<std::uint32_t>(std::min(own, text.size()));
    return wrapped(log->add(text, mark), text);
}

// ---------------------------------------------------------------- marked texts

namespace {
constexpr double square_inch = units::inch * units::inch;

// The SI unit a material's property is written in.
std::string_view material_unit(MarkKind kind) {
    // Each unit brings its leading space, so a kind not listed here gives a bare figure with no
    // trailing blank.
    switch (kind) {
        case MarkKind::density: return " kg/m³";
        case MarkKind::conductivity: return " W/m·K";
        case MarkKind::specific_heat: return " J/kg·K";
        case MarkKind::mass_flux: return " kg/m²·s";
        default: return "";
    }
}
}  // namespace

// As in the functions below, the text shows the rounded figure while the mark keeps the unrounded
// SI value and the number of decimals shown.
std::string inch_length_text(double metres, int digits) {
    return marked(fixed(metres / units::inch, digits) + " in", metres, MarkKind::length, UnitSystem::imperial,
                  digits);
}

std::string mm_length_text(double metres, int digits) {
    return marked(fixed(metres * 1000, digits) + " mm", metres, MarkKind::length, UnitSystem::si, digits);
}

std::string square_inch_text(double square_metres, int digits) {
    return marked(fixed(square_metres / square_inch, digits) + " in²", square_metres, MarkKind::area,
                  UnitSystem::imperial, digits);
}

std::string celsius_text(double kelvin, int digits) {
    return marked(fixed(kelvin - 273.15, digits) + " °C", kelvin, MarkKind::temperature, UnitSystem::si, digits);
}

// Takes degrees Celsius where celsius_text takes kelvins; the mark is in kelvins from both, so 25
// is noted as 298.15.
std::string celsius_value_text(double celsius, int digits) {
    return marked(fixed(celsius, digits) + " °C", celsius + 273.15, MarkKind::temperature, UnitSystem::si, digits);
}

// A difference has a kind of its own because the 273.15 offset must not be applied to it: 10 K of
// difference is also 10 °C of difference.
std::string kelvin_difference_text(double kelvin, int digits) {
    return marked(fixed(kelvin, digits) + " K", kelvin, MarkKind::temperature_difference, UnitSystem::si, digits);
}

std::string material_text(double si, MarkKind kind, int digits) {
    return marked(fixed(si, digits) + std::string(material_unit(kind)), si, kind, UnitSystem::si, digits);
}

std::string ksi_text(double pa, int digits) {
    return marked(fixed(pa / units::psi / 1000, digits) + " ksi", pa, MarkKind::stress, UnitSystem::imperial,
                  digits);
}

std::string mm_per_s_text(double metres_per_s, int digits) {
    return marked(fixed(metres_per_s * 1000, digits) + " mm/s", metres_per_s, MarkKind::rate, UnitSystem::si, digits);
}

// Both ends share one mark and one unit, so the range is placed as a whole and not as two figures.
std::string inch_range_text(double lo, double hi, int digits) {
    return marked_range(fixed(lo / units::inch, digits) + "–" + fixed(hi / units::inch, digits) + " in", lo, hi,
                        MarkKind::length, UnitSystem::imperial, digits);
}

// Only the second figure gets its Ø here; a caller that wants one on the first has to write it
// before this text.
std::string inch_span_text(double lo, double hi, int digits) {
    return marked_range(fixed(lo / units::inch, digits) + " to Ø" + fixed(hi / units::inch, digits) + " in", lo, hi,
                        MarkKind::length, UnitSystem::imperial, digits);
}

// The upper end is the mark's main value and the lower end its `low`.
std::string marked_range(std::string text, double lo, double hi, MarkKind kind, UnitSystem system, int digits) {
    return marked(std::move(text), QuantityMark{hi, kind, system, digits, 0, lo});
}

std::string material_range_text(double lo, double hi, MarkKind kind, int digits) {
    return marked_range(fixed(lo, digits) + "–" + fixed(hi, digits) + std::string(material_unit(kind)), lo, hi, kind,
                        UnitSystem::si, digits);
}

std::string inch_fraction_text(int numerator, int denominator, MarkLimit limit) {
    int decimals = 0;
    // One decimal for each halving of the denominator: 16 gives 4, and 1/16 is exactly 0.0625. A
    // denominator with an odd factor stops early, so 12 gives 2.
    for (int d = denominator; d > 1 && d % 2 == 0; d /= 2) ++decimals;
    return marked(fmt::format("{}/{} in", numerator, denominator),
                  QuantityMark{numerator * units::inch / denominator, MarkKind::length, UnitSystem::imperial, decimals, 0,
                               std::nullopt, limit});
}

// The own figure ends before the bracket, and mm_digits goes into the mark as its other decimals.
// 1/2 with one digit reads "1/2 in (12.7 mm)", with own 6.
std::string inch_fraction_mm_text(int numerator, int denominator, int mm_digits, MarkLimit limit) {
    int decimals = 0;
    for (int d = denominator; d > 1 && d % 2 == 0; d /= 2) ++decimals;
    // Multiplying by the inch first makes this floating point; numerator / denominator alone would
    // be an integer division.
    const double metres = numerator * units::inch / denominator;
    std::string text = fmt::format("{}/{} in", numerator, denominator);
    const std::size_t own = text.size();
    text += " (" + fixed(metres * 1000, mm_digits) + " mm)";
    return marked(std::move(text),
                  QuantityMark{metres, MarkKind::length, UnitSystem::imperial, decimals, 0, std::nullopt, limit, mm_digits},
                  own);
}

std::string inch_limit_text(double metres, int digits, MarkLimit limit) {
    return marked(fixed(metres / units::inch, digits) + " in",
                  QuantityMark{metres, MarkKind::length, UnitSystem::imperial, digits, 0, std::nullopt, limit});
}

std::string mm_limit_text(double metres, int digits, MarkLimit limit) {
    return marked(fixed(metres * 1000, digits) + " mm",
                  QuantityMark{metres, MarkKind::length, UnitSystem::si, digits, 0, std::nullopt, limit});
}

// A negative mm_digits leaves out the bracket, and then also the other decimals in the mark's
// JSON. The own length is in bytes, of which "±" takes two.
std::string inch_tolerance_text(double metres, int digits, int mm_digits) {
    std::string text = "±" + fixed(metres / units::inch, digits) + " in";
    const std::size_t own = text.size();
    if (mm_digits >= 0) text += " (±" + fixed(metres * 1000, mm_digits) + " mm)";
    return marked(std::move(text),
                  QuantityMark{metres, MarkKind::length, UnitSystem::imperial, digits, 0, std::nullopt,
                               MarkLimit::tolerance, mm_digits},
                  own);
}

// `low` holds the plus tolerance here, not the lower end of a range, and MarkLimit::plus is what
// tells the two apart. plus_digits shows only in the text; the mark has the size's digits.
std::string inch_plus_tolerance_text(double size, int digits, double plus, int plus_digits) {
    return marked(fixed(size / units::inch, digits) + " +" + fixed(plus / units::inch, plus_digits) + "/−" +
                      fixed(0, plus_digits) + " in",
                  QuantityMark{size, MarkKind::length, UnitSystem::imperial, digits, 0, plus, MarkLimit::plus});
}

// As with the plus tolerance, `low` carries the tolerance and MarkLimit::around says so.
std::string inch_around_text(double size, int digits, double tolerance, int tolerance_digits) {
    return marked(fixed(size / units::inch, digits) + " ± " + fixed(tolerance / units::inch, tolerance_digits) + " in",
                  QuantityMark{size, MarkKind::length, UnitSystem::imperial, digits, 0, tolerance, MarkLimit::around});
}

// The mark stays in kelvins: 293.15 K reads as 68 °F and is noted as 293.15.
std::string fahrenheit_text(double kelvin, int digits) {
    return marked(number_text((kelvin - 273.15) * 1.8 + 32, digits) + " °F", kelvin, MarkKind::temperature,
                  UnitSystem::imperial, digits);
}

std::string lbf_text(double newtons, int digits) {
    constexpr double lbf = 4.4482216152605;
    return marked(number_text(newtons / lbf, digits) + " lbf", newtons, MarkKind::force, UnitSystem::imperial, digits);
}

// The caller names the kind, since pressure and stress are both in pascals and the value alone
// cannot tell which it is.
std::string mpa_text(double pa, int digits, MarkKind kind) {
    return marked(number_text(pa / 1e6, digits) + " MPa", pa, kind, UnitSystem::si, digits);
}

std::string kg_text(double kg, int digits) {
    return marked(number_text(kg, digits) + " kg", kg, MarkKind::mass, UnitSystem::si, digits);
}

std::string microinch_text(double metres) {
    return marked(number_text(metres / (units::inch * 1e-6), 0) + " µin", metres, MarkKind::finish,
                  UnitSystem::imperial, 0);
}

// For places that state the unit elsewhere: the text has none, so only the mark tells that the
// figure is in inches. Just the tolerance limit changes the text, by its "±".
std::string bare_inch_text(double metres, int digits, MarkLimit limit) {
    return marked((limit == MarkLimit::tolerance ? "±" : "") + fixed(metres / units::inch, digits),
                  QuantityMark{metres, MarkKind::length, UnitSystem::imperial, digits, 0, std::nullopt, limit});
}

std::string bare_microinch_text(double metres) {
    return marked(number_text(metres / (units::inch * 1e-6), 0), metres, MarkKind::finish, UnitSystem::imperial, 0);
}

std::string microinch_range_text(double lo, double hi) {
    constexpr double microinch = units::inch * 1e-6;
    return marked_range(number_text(lo / microinch, 0) + "–" + number_text(hi / microinch, 0) + " µin", lo, hi,
                        MarkKind::finish, UnitSystem::imperial, 0);
}

std::string psi_range_text(double lo, double hi) {
    return marked_range(whole_psi(lo) + "–" + whole_psi(hi) + " psi", lo, hi, MarkKind::pressure, UnitSystem::imperial,
                        0);
}

// Marks the text with its unit system alone; the value 0 and the 0 decimals are fillers.
std::string formula_text(std::string text, UnitSystem system) {
    return marked(std::move(text), 0, MarkKind::formula, system, 0);
}

}  // namespace vessora
