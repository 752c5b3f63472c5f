#include "engine/marks.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <iterator>

#include <fmt/format.h>

namespace vessora {

namespace {

thread_local MarkLog* current_log = nullptr;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "−" (U+2212) in UTF-8.
constexpr std::string_view minus_sign = "\xE2\x88\x92";

// Where a figure can start: a digit or a sign before one, not inside a
// longer number.
bool figure_starts(std::string_view s, std::size_t i) {
    if (i > 0 && (is_digit(s[i - 1]) || s[i - 1] == '.' || s[i - 1] == ',')) return false;
    if (is_digit(s[i])) return true;
    if (s[i] == '-') return i + 1 < s.size() && is_digit(s[i + 1]);
    return s.substr(i).starts_with(minus_sign) && i + 3 < s.size() && is_digit(s[i + 3]);
}

// A unit ends where the next character cannot go on it ("in" not "in²" nor
// "inch", "mm" not "mm/s").
bool unit_ends(std::string_view s, std::size_t end) {
    if (end >= s.size()) return true;
    const char c = s[end];
    if (is_alnum(c) || c == '/' || c == '^') return false;
    // ² and ³
    return !(static_cast<unsigned char>(c) == 0xC2 && end + 1 < s.size() &&
             (static_cast<unsigned char>(s[end + 1]) == 0xB2 || static_cast<unsigned char>(s[end + 1]) == 0xB3));
}

std::string_view head_of(std::string_view text) { return text.substr(0, text.find(' ')); }

// The index just past the JSON object that starts at `at`, its strings
// stepped over whole.
std::size_t past_object(std::string_view s, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\') ++i;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

// UTF-16 code units of a UTF-8 text: one per code point, two past U+FFFF.
std::size_t utf16_units(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::string_view system_name(UnitSystem s) { return s == UnitSystem::imperial ? "imperial" : "si"; }

}  // namespace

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
        case MarkKind::formula: return "formula";
    }
    return "formula";
}

void MarkLog::add(std::string_view text, const QuantityMark& mark) {
    if (text.empty()) return;
    std::lock_guard hold(lock_);
    std::string key(text);
    if (index_.contains(key)) return;
    const std::size_t at = noted_.size();
    noted_.push_back({key, mark});
    index_.emplace(std::move(key), at);
    // Formulas are searched for anywhere, under the empty head.
    auto& heads = by_head_[mark.kind == MarkKind::formula ? std::string() : std::string(head_of(text))];
    heads.push_back(at);
    std::ranges::stable_sort(heads, [&](std::size_t a, std::size_t b) {
        return noted_[a].text.size() > noted_[b].text.size();
    });
}

std::size_t MarkLog::size() const {
    std::lock_guard hold(lock_);
    return noted_.size();
}

void MarkLog::marks_of(std::string_view s, std::string& out) const {
    bool first = true;
    auto emit = [&](std::size_t start, std::size_t end, const Noted& n) {
        out += first ? "[" : ",";
        first = false;
        const std::size_t own = std::min<std::size_t>(n.mark.own, n.text.size());
        out += '[';
        fmt::format_to(std::back_inserter(out), "{},{},{},", utf16_units(s.substr(0, start)),
                       utf16_units(s.substr(0, end)), utf16_units(s.substr(0, start + own)));
        json::append_number(out, n.mark.kind == MarkKind::formula ? 0.0 : n.mark.si);
        out += ",\"";
        out += mark_kind_name(n.mark.kind);
        out += "\",\"";
        out += system_name(n.mark.system);
        fmt::format_to(std::back_inserter(out), "\",{}", n.mark.decimals);
        if (n.mark.low) {
            out += ',';
            json::append_number(out, *n.mark.low);
        }
        out += ']';
    };
    // Formulas first, wherever they stand; the quantities inside one are its
    // own and not marked again.
    std::vector<std::pair<std::size_t, const Noted*>> formulas;
    if (const auto f = by_head_.find(std::string()); f != by_head_.end()) {
        for (const std::size_t k : f->second) {
            const std::string& t = noted_[k].text;
            for (std::size_t at = s.find(t); at != std::string_view::npos; at = s.find(t, at + t.size())) {
                const bool overlaps = std::ranges::any_of(formulas, [&](const auto& g) {
                    return at < g.first + g.second->text.size() && g.first < at + t.size();
                });
                if (!overlaps) formulas.emplace_back(at, &noted_[k]);
            }
        }
        std::ranges::sort(formulas, {}, [](const auto& g) { return g.first; });
    }
    std::string head;
    std::size_t next = 0;  // the next formula
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t stop = next < formulas.size() ? formulas[next].first : s.size();
        if (i == stop) {
            const Noted& n = *formulas[next].second;
            emit(i, i + n.text.size(), n);
            i += n.text.size();
            ++next;
            continue;
        }
        if (!figure_starts(s, i)) {
            ++i;
            continue;
        }
        head.assign(head_of(s.substr(i)));
        const auto h = by_head_.find(head);
        std::size_t matched = 0;
        if (h != by_head_.end()) {
            for (const std::size_t k : h->second) {
                const std::string& t = noted_[k].text;
                if (i + t.size() <= stop && s.substr(i).starts_with(t) && unit_ends(s, i + t.size())) {
                    emit(i, i + t.size(), noted_[k]);
                    matched = t.size();
                    break;
                }
            }
        }
        i += matched ? matched : 1;
    }
    if (!first) out += ']';
}

std::string MarkLog::marks_json(std::string_view answer) const {
    std::lock_guard hold(lock_);
    std::string out = "{";
    std::unordered_set<std::string_view> seen;
    std::deque<std::string> unescaped;  // the texts that had escapes, read
    // The answer's strings in the order they are written, read straight off
    // the text: a string followed by a colon is a key. A string with an
    // escape in it is read by the JSON reader.
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] != '"') continue;
        std::size_t end = i + 1;
        bool escaped = false;
        while (end < answer.size() && answer[end] != '"') {
            if (answer[end] == '\\') {
                escaped = true;
                ++end;
            }
            ++end;
        }
        if (end >= answer.size()) break;
        const std::string_view token = answer.substr(i, end + 1 - i);
        i = end;
        if (end + 1 < answer.size() && answer[end + 1] == ':') {
            // A design is the user's and the catalog's own words, never the
            // texts of a command: it is passed over whole.
            if (token == "\"design\"" && end + 2 < answer.size() && answer[end + 2] == '{') i = past_object(answer, end + 2) - 1;
            continue;
        }
        std::string_view text = token.substr(1, token.size() - 2);
        if (escaped) {
            auto read = json::parse(token);
            if (!read || !read->is_string()) continue;
            text = unescaped.emplace_back(read->as_string());
        }
        // A text without a digit holds no quantity (a formula has one too).
        if (text.find_first_of("0123456789") == std::string_view::npos || !seen.insert(text).second) continue;
        std::string marks;
        marks_of(text, marks);
        if (marks.empty()) continue;
        if (out.size() > 1) out += ',';
        json::append_quoted(out, text);
        out += ':';
        out += marks;
    }
    out += '}';
    return out;
}

MarkLog* mark_log() { return current_log; }

MarkScope::MarkScope(MarkLog* log) : previous_(current_log) { current_log = log; }
MarkScope::~MarkScope() { current_log = previous_; }

std::string marked(std::string text, double si, MarkKind kind, UnitSystem system, int decimals, std::size_t own) {
    if (MarkLog* log = current_log) {
        const std::size_t n = std::min(own, text.size());
        log->add(text, {si, kind, system, decimals, static_cast<std::uint32_t>(n), std::nullopt});
    }
    return text;
}

// ---------------------------------------------------------------- marked texts

namespace {
constexpr double square_inch = units::inch * units::inch;

// The SI unit a material's property is written in.
std::string_view material_unit(MarkKind kind) {
    switch (kind) {
        case MarkKind::density: return " kg/m³";
        case MarkKind::conductivity: return " W/m·K";
        case MarkKind::specific_heat: return " J/kg·K";
        case MarkKind::mass_flux: return " kg/m²·s";
        default: return "";
    }
}
}  // namespace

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

std::string celsius_value_text(double celsius, int digits) {
    return marked(fixed(celsius, digits) + " °C", celsius + 273.15, MarkKind::temperature, UnitSystem::si, digits);
}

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

std::string inch_range_text(double lo, double hi, int digits) {
    return marked_range(fixed(lo / units::inch, digits) + "–" + fixed(hi / units::inch, digits) + " in", lo, hi,
                        MarkKind::length, UnitSystem::imperial, digits);
}

std::string marked_range(std::string text, double lo, double hi, MarkKind kind, UnitSystem system, int digits) {
    if (MarkLog* log = current_log) {
        log->add(text, {hi, kind, system, digits, static_cast<std::uint32_t>(text.size()), lo});
    }
    return text;
}

std::string material_range_text(double lo, double hi, MarkKind kind, int digits) {
    return marked_range(fixed(lo, digits) + "–" + fixed(hi, digits) + std::string(material_unit(kind)), lo, hi, kind,
                        UnitSystem::si, digits);
}

std::string inch_fraction_text(int numerator, int denominator) {
    int decimals = 0;
    for (int d = denominator; d > 1 && d % 2 == 0; d /= 2) ++decimals;
    return marked(fmt::format("{}/{} in", numerator, denominator), numerator * units::inch / denominator,
                  MarkKind::length, UnitSystem::imperial, decimals);
}

std::string formula_text(std::string text, UnitSystem system) {
    return marked(std::move(text), 0, MarkKind::formula, system, 0);
}

}  // namespace vessora
