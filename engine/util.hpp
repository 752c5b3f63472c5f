// Small helpers shared by every module: number texts and safe conversions.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace vessora {

// "{:.N}": the number with exactly `digits` digits after the point, rounded
// from its exact value; independent of the locale.
std::string fixed(double x, int digits);
// The same text appended to `out`.
void append_fixed(std::string& out, double x, int digits);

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

}  // namespace vessora
