// Small helpers shared by every module: number texts and safe conversions.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vessora {

// The version this program states in the files it writes for its siblings.
inline constexpr std::string_view PROGRAM_VERSION = "0.25.0";

// The host name of the maker's web site, shown on the pages the program
// writes for a workshop.
inline constexpr std::string_view MAKER_WEB_HOST = "kestrelforge.com";

// One inch in metres and one psi in pascals. In a namespace of their own: a
// module brings them in with `using units::inch;`, and a name of the same
// spelling a module already has stays its own.
namespace units {
inline constexpr double inch = 0.0254;
inline constexpr double psi = 6894.757293168;
}  // namespace units

// "{:.N}": the number with exactly `digits` digits after the point, rounded
// from its exact value; independent of the locale.
std::string fixed(double x, int digits);
// The same text appended to `out`.
void append_fixed(std::string& out, double x, int digits);

// A number as a sentence writes it, the one rule of every number the user
// reads: `fixed`, the whole part grouped by threes with a comma from five
// digits on ("1030", "14,500", "145,000"), and no "-0" for a small negative.
// Files that programs read keep `fixed`.
std::string number_text(double x, int digits);
// A pressure in whole psi for a sentence, without and with its unit: "1030",
// "1030 psi".
std::string whole_psi(double pa);
std::string psi_text(double pa);
// The whole psi of a sum written without its unit ("1672 ÷ 409"), marked.
std::string bare_psi_text(double pa);
// The same with the pressure in MPa beside it, for a sentence sent on its
// own: "1030 psi (7.102 MPa)".
std::string psi_mpa_text(double pa, int mpa_digits = 3);

// A text that takes work to build, built only when the caller writes texts.
template <class Make>
std::string text_if(bool texts, Make&& make) {
    return texts ? std::string(make()) : std::string();
}

// The pieces end to end, for the ids and names a check run builds by the
// thousand: no format string to read.
std::string concat(std::initializer_list<std::string_view> pieces);

// A length with exactly `digits` digits after the point, the one rounding
// every dimension text goes through: the number is first taken to the
// nearest millionth of its last digit, then printed from the double of that
// decimal. One stored length reaches its texts through different sums and
// conversions a few ulps apart; rounded from each exact double, a length
// that is a half in the last digit would print two ways.
std::string length_fixed(double x, int digits);

// How the shop texts write a length: inches first with millimetres in
// brackets, or millimetres first.
enum class UnitSystem { imperial, si };
constexpr std::array<std::string_view, 2> json_names(UnitSystem) { return {"imperial", "si"}; }

// A length in metres in both units, the export's first: "0.500 in (12.70 mm)"
// or "12.70 mm (0.500 in)"; and a tolerance so written, its ± before the
// first: "±0.002 in (0.05 mm)".
std::string length_text(double metres, UnitSystem units);
std::string length_tolerance_text(double metres, UnitSystem units);
// The same for a least ("at least …") and a most ("within …"): marked so that
// the figure the page works out never reads looser.
std::string length_least_text(double metres, UnitSystem units);
std::string length_most_text(double metres, UnitSystem units);

// "{}" of a number: its shortest digits that read back to the same value, in
// plain notation (never an exponent); "NaN", "inf" and "-inf" when not finite.
std::string plain(double x);

// Decodes the UTF-8 code point that starts at byte `i` and sets `len` to its
// length in bytes. A byte that cannot start a code point, or a sequence cut
// short by the end of the text, gives U+FFFD with length 1.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len);

// Unicode white space (the White_Space property).
bool is_white_space(char32_t c);

// The one way a double becomes an integer (a plain cast of NaN or of a value
// outside the target's range is undefined behaviour): NaN gives 0, values past
// either end of Int's range give that end (for an unsigned Int every negative
// value gives 0), anything else is truncated toward zero.
template <std::integral Int>
constexpr Int saturate(double v) noexcept {
    using limits = std::numeric_limits<Int>;
    if (!(v == v)) return 0;  // NaN
    // 2^digits is the first value past the greatest Int and is exact in a double.
    constexpr double past_max = static_cast<double>(Int{1} << (limits::digits - 1)) * 2.0;
    constexpr double lowest = static_cast<double>(limits::min());
    if (v >= past_max) return limits::max();
    if (v <= lowest) return limits::min();
    return static_cast<Int>(v);
}

// A key whose integer order is the IEEE 754 total order of doubles (-NaN <
// -inf < ... < -0 < +0 < ... < +inf < +NaN), so that sorting and least-of
// searches are defined for every value.
constexpr std::int64_t total_order_key(double v) noexcept {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Orders `items` by `keys` (one per item, compared with <), keeping the order
// of items with equal keys.
template <class T, class K>
void stable_sort_by_keys(std::vector<T>& items, const std::vector<K>& keys) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // Each item moves once, round the cycles of the order, within the vector:
    // no second vector of large records is made.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at] = at;
    }
}

// ---------------------------------------------------------------- texts

// The bytes that bracket a marked quantity in a text while a command keeps
// a log of marks (marks.hpp): an opening byte, the mark's number in digit
// bytes, the start of the text, and a closing byte after it. None of them
// occurs in UTF-8, so no text from a file or from the user holds one; the
// text helpers below step over them.
inline constexpr char mark_open = '\xFF';
inline constexpr char mark_text = '\xFE';
inline constexpr char mark_close = '\xFD';
// Digit bytes of a mark's number, base 8: mark_digit_0 + 0 to 7.
inline constexpr unsigned char mark_digit_0 = 0xF5;
constexpr bool is_mark_byte(char c) { return static_cast<unsigned char>(c) >= mark_digit_0; }


// Unicode white space (the White_Space property) off both ends.
std::string_view trim_white_space(std::string_view s);
// The full Unicode lower-case mapping (root locale): the sort key of names
// that are ordered "in lower case", compared byte by byte.
std::string unicode_lower(std::string_view s);
// The first character in its full upper-case form (which may be more than
// one character), the rest unchanged.
std::string upper_first(std::string_view s);
bool is_utf8(std::string_view s);
// The text whole when it has at most `most` characters, else its first
// `most` characters and "…": how a sentence quotes a value it was given,
// which could be megabytes long.
std::string text_head(std::string_view s, std::size_t most = 64);
// Bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The text cut to at most `bytes`, on a character boundary.
std::string_view cut_to(std::string_view s, std::size_t bytes);

// The text with every control character (U+0000–U+001F, U+007F–U+009F) made
// a blank: a name put on one line of a file cannot start another.
std::string one_line(std::string_view s);

// A name fit for a file name on any system: \ / : * ? " < > |, every
// control character and every format character (Unicode Cf) become "_";
// white space is trimmed from both ends, then trailing blanks and full stops
// are cut; a name over 255 bytes is cut on a character boundary and tidied
// again. Nothing left gives the fallback.
std::string safe_file_name(std::string_view name, std::string_view fallback);

// The stem every exported file of a case is named from: the safe file name
// (fallback "case"), cut to 200 bytes so that the part numbers and
// extensions added to it keep a file name within 255, with each blank made
// "_".
std::string file_stem_for(std::string_view case_name);

// One CSV field. A text that a spreadsheet would read as a formula (it starts
// with = + - @, a tab or a carriage return) gets a leading apostrophe; a
// field holding a comma, a double quote, a line feed or a carriage return is
// quoted, its double quotes doubled.
std::string csv_field(std::string_view text);

// A CSV file's "# {title}" line, without its line end. The title stays on
// its one line: a double quote in it would open a quoted field that runs on
// into the rows, so such a line is written as one field.
std::string csv_title_line(std::string_view title);

// HTML text and attribute escaping: & < > and the double quote.
std::string html_escape(std::string_view text);

// The "; "-separated pieces of a text as escaped "<li>…</li>" items, empty
// pieces left out.
std::vector<std::string> html_list_items(std::string_view text);

// "a", "a and b", "a, b and c".
std::string join_and(std::span<const std::string> items);

// ---------------------------------------------------------------- time

// Nanoseconds since 1970-01-01T00:00:00Z, 0 before. Operations that stamp a
// time take a clock, so tests can pass a fixed one.
using Clock = std::uint64_t (*)();
std::uint64_t system_nanos();

// Seconds since 1970 as the civil UTC time "YYYY-MM-DDTHH:MM:SS".
std::string utc_text(std::uint64_t seconds);
// The clock's time, seconds truncated; a clock before 1970 gives the epoch.
std::string utc_now_text(Clock clock = system_nanos);
// The clock's date in UTC, "YYYY-MM-DD".
std::string today_text(Clock clock = system_nanos);

}  // namespace vessora
