#include "engine/util.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vessora {

std::string fixed(double x, int digits) {
    std::string out;
    append_fixed(out, x, digits);
    return out;
}

namespace {

// The text of `x` with 0 to 3 digits after the point, for |x| below 1e9:
// the drawings write hundreds of thousands of such numbers. x times the
// scale is split into a sum of two doubles held exactly, so the rounding to a
// whole number (half to even on an exact tie, as to_chars) is decided on the
// exact product.
bool append_small_fixed(std::string& out, double x, int digits) {
    constexpr std::array<double, 4> kScale = {1, 10, 100, 1000};
    const double a = std::fabs(x);
    if (digits < 0 || digits > 3 || !(a < 1e9)) return false;
    const double scale = kScale[static_cast<std::size_t>(digits)];
    // a = high + low with high of 26 significant bits at most: each part
    // times a scale of 10 bits is exact.
    const double split = a * 134217729.0;  // 2^27 + 1
    const double high = split - (split - a);
    const double low = a - high;
    const double ph = high * scale;
    const double pl = low * scale;
    // ph + pl = p + e exactly.
    const double p = ph + pl;
    const double back = p - ph;
    const double e = (ph - (p - back)) + (pl - back);
    // p below 2^52: adding and taking away 2^52 rounds it to a whole number,
    // half to even; p - r is exact.
    constexpr double kWhole = 4503599627370496.0;
    double r = (p + kWhole) - kWhole;
    const double off = p - r;
    // Away from a half, p's nearest whole number is the product's; at a
    // half, the part p left out decides (none: an exact tie, kept even).
    if (off == 0.5 && e > 0) r += 1;
    if (off == -0.5 && e < 0) r -= 1;
    const auto whole = static_cast<std::uint64_t>(r);
    // Split by a constant divisor for each count of digits: a division by a
    // number known only at run time is many times slower.
    std::uint64_t units = whole;
    std::uint64_t frac = 0;
    switch (digits) {
        case 1: units = whole / 10, frac = whole % 10; break;
        case 2: units = whole / 100, frac = whole % 100; break;
        case 3: units = whole / 1000, frac = whole % 1000; break;
        default: break;
    }
    char buf[32];
    char* end = buf + sizeof buf;
    char* q = end;
    for (int k = 0; k < digits; ++k, frac /= 10) *--q = static_cast<char>('0' + frac % 10);
    if (digits > 0) *--q = '.';
    do {
        *--q = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    if (std::signbit(x)) *--q = '-';
    out.append(q, end);
    return true;
}

}  // namespace

void append_fixed(std::string& out, double x, int digits) {
    if (append_small_fixed(out, x, digits)) return;
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
    } else {
        // to_chars rounds from the exact value as {fmt} does, at a fraction
        // of the cost; a number too long for the buffer goes to {fmt}.
        char buf[128];
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
        if (r.ec == std::errc()) out.append(buf, r.ptr);
        else fmt::format_to(std::back_inserter(out), "{:.{}f}", x, digits);
    }
}

std::string number_text(double x, int digits) {
    std::string s = fixed(x, digits);
    const std::size_t first = s.starts_with('-') ? 1 : 0;
    if (first && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    if (!std::isfinite(x)) return s;
    const std::size_t sign = s.starts_with('-') ? 1 : 0;
    const std::size_t whole = std::min(s.find('.'), s.size()) - sign;
    if (whole < 5) return s;
    std::string out(s, 0, sign);
    for (std::size_t i = 0; i < whole; ++i) {
        if (i > 0 && (whole - i) % 3 == 0) out += ',';
        out += s[sign + i];
    }
    out.append(s, sign + whole);
    return out;
}

std::string whole_psi(double pa) { return number_text(pa / units::psi, 0); }

std::string psi_text(double pa) { return marked(whole_psi(pa) + " psi", pa, MarkKind::pressure, UnitSystem::imperial, 0); }

std::string bare_psi_text(double pa) { return marked(whole_psi(pa), pa, MarkKind::pressure, UnitSystem::imperial, 0); }

std::string psi_mpa_text(double pa, int mpa_digits) {
    const std::string psi = whole_psi(pa) + " psi";
    return marked(fmt::format("{} ({} MPa)", psi, number_text(pa / 1e6, mpa_digits)),
                  QuantityMark{pa, MarkKind::pressure, UnitSystem::imperial, 0, 0, std::nullopt, MarkLimit::none,
                               mpa_digits},
                  psi.size());
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view p : pieces) size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string_view p : pieces) out.append(p);
    return out;
}

std::string length_fixed(double x, int digits) {
    const double grid = std::pow(10.0, digits + 6);
    const double scaled = std::round(x * grid);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p53) return fixed(x, digits);
    // Division rounds correctly: the double of the decimal scaled / grid.
    return fixed(scaled / grid, digits);
}

namespace {

std::string length_both(double metres, UnitSystem units, std::string_view sign, MarkLimit limit) {
    const std::string in = length_fixed(metres / units::inch, 3);
    const std::string mm = length_fixed(metres * 1000, 2);
    const bool imperial = units == UnitSystem::imperial;
    const std::size_t own = sign.size() + (imperial ? in.size() : mm.size()) + 3;
    return marked(imperial ? fmt::format("{}{} in ({} mm)", sign, in, mm) : fmt::format("{}{} mm ({} in)", sign, mm, in),
                  QuantityMark{metres, MarkKind::length, units, imperial ? 3 : 2, 0, std::nullopt, limit,
                               imperial ? 2 : 3},
                  own);
}

}  // namespace

std::string length_text(double metres, UnitSystem units) { return length_both(metres, units, "", MarkLimit::none); }

std::string length_tolerance_text(double metres, UnitSystem units) {
    return length_both(metres, units, "±", MarkLimit::tolerance);
}

std::string length_least_text(double metres, UnitSystem units) { return length_both(metres, units, "", MarkLimit::least); }

std::string length_most_text(double metres, UnitSystem units) { return length_both(metres, units, "", MarkLimit::most); }

std::string plain(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if ((b >= 0x80 && b < 0xC2) || b >= 0xF5 || i + len > s.size()) {
        len = 1;
        return b < 0x80 ? b : U'\uFFFD';
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ---------------------------------------------------------------- texts

namespace {

// The code point at `i` and the index after it; an ill-formed byte reads as a
// negative value and moves one byte on.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
    UChar32 c;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    auto k = static_cast<std::int32_t>(i);
    U8_NEXT(p, k, n, c);
    i = static_cast<std::size_t>(k);
    return c;
}

bool is_blank(UChar32 c) { return c >= 0 && is_white_space(static_cast<char32_t>(c)); }

std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::UnicodeString from_utf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_blank(next_code_point(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const bool blank = is_blank(next_code_point(s, i));
        if (!blank) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string unicode_lower(std::string_view s) {
    // The bytes of marks (marks.hpp) stay as they are, the text between them
    // is mapped.
    if (std::ranges::any_of(s, [](char c) { return is_mark_byte(c); })) {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t run = i;
            while (run < s.size() && is_mark_byte(s[run]) == is_mark_byte(s[i])) ++run;
            out += is_mark_byte(s[i]) ? std::string(s.substr(i, run - i)) : unicode_lower(s.substr(i, run - i));
            i = run;
        }
        return out;
    }
    // Plain ASCII needs no mapping tables; most names are.
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return to_utf8(from_utf8(s).toLower(icu::Locale::getRoot()));
}

std::string upper_first(std::string_view s) {
    // The heads of marks (marks.hpp) before the first character stay as
    // they are.
    std::size_t first = 0;
    while (first < s.size() && is_mark_byte(s[first]) && s[first] != mark_close) ++first;
    if (first == s.size()) return std::string(s);
    std::size_t i = first;
    next_code_point(s, i);
    return std::string(s.substr(0, first)) +
           to_utf8(from_utf8(s.substr(first, i - first)).toUpper(icu::Locale::getRoot())) + std::string(s.substr(i));
}

bool is_utf8(std::string_view s) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (std::size_t i = 0; i < s.size();) {
        // Runs of ASCII, nearly all of any file read, pass eight bytes at a time.
        std::uint64_t word = 0;
        while (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & high_bits) == 0)) i += 8;
        if (i == s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else if (next_code_point(s, i) < 0) {
            return false;
        }
    }
    return true;
}

std::string text_head(std::string_view s, std::size_t most) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A character starts at every byte that does not continue one.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars++ == most) return std::string(s.substr(0, i)) + "…";
    }
    return std::string(s);
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    return to_utf8(from_utf8(bytes));
}

std::string one_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(s, i, len);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += ' ';
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
    return out;
}

std::string_view cut_to(std::string_view s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

namespace {

// The longest file name the file systems take, in bytes.
constexpr std::size_t file_name_bytes = 255;
// A stem leaves room for what the exports add to it ("-03-FWD-CLOSURE.step").
constexpr std::size_t stem_bytes = 200;

// Trimmed of white space, then of trailing blanks and full stops.
std::string_view tidy_ends(std::string_view s) {
    s = trim_white_space(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
    return s;
}

std::string safe_name_within(std::string_view name, std::string_view fallback, std::size_t bytes) {
    std::string cleaned;
    cleaned.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(name, i, len);
        // Format characters (a right-to-left override, a zero-width joiner)
        // would make a name display as something it is not.
        const bool forbidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
                               std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos ||
                               u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
        if (forbidden) {
            cleaned += '_';
        } else {
            cleaned.append(name, i, len);
        }
        i += len;
    }
    // Cut after tidying, then tidy what the cut leaves at the end.
    std::string_view kept = tidy_ends(cleaned);
    if (kept.size() > bytes) kept = tidy_ends(cut_to(kept, bytes));
    return kept.empty() ? std::string(fallback) : std::string(kept);
}

}  // namespace

std::string safe_file_name(std::string_view name, std::string_view fallback) {
    return safe_name_within(name, fallback, file_name_bytes);
}

std::string file_stem_for(std::string_view case_name) {
    std::string stem = safe_name_within(case_name, "case", stem_bytes);
    std::ranges::replace(stem, ' ', '_');
    return stem;
}

std::string csv_field(std::string_view text) {
    std::string field;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) field += '\'';
    field += text;
    if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_title_line(std::string_view title) {
    std::string line = "# " + one_line(title);
    if (line.find('"') != std::string::npos) line = csv_field(line);
    return line;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<std::string> html_list_items(std::string_view text) {
    std::vector<std::string> items;
    for (;;) {
        const std::size_t cut = text.find("; ");
        const std::string_view piece = text.substr(0, cut);
        if (!piece.empty()) items.push_back("<li>" + html_escape(piece) + "</li>");
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 2);
    }
    return items;
}

std::string join_and(std::span<const std::string> items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// ---------------------------------------------------------------- time

std::uint64_t system_nanos() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::string utc_text(std::uint64_t seconds) {
    // Civil date of a day count from 1970-01-01, proleptic Gregorian, by eras
    // of 400 years; every quantity is non-negative.
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t in_day = seconds % 86400;
    const std::uint64_t z = days + 719468;
    const std::uint64_t era = z / 146097;
    const std::uint64_t doe = z - era * 146097;
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, in_day / 3600, in_day % 3600 / 60,
                       in_day % 60);
}

std::string utc_now_text(Clock clock) { return utc_text(clock() / 1'000'000'000); }

std::string today_text(Clock clock) { return utc_now_text(clock).substr(0, 10); }

}  // namespace vessora
