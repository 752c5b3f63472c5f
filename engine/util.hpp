// Small helpers shared by every module: number texts and safe conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace vessora {

// "{:.N}": the number with exactly `digits` digits after the point, rounded
// from its exact value; independent of the locale.
std::string fixed(double x, int digits);

// "{}" of a number: its shortest digits that read back to the same value, in
// plain notation (never an exponent); "NaN", "inf" and "-inf" when not finite.
std::string plain(double x);

// A double as an integer type: NaN gives 0, values beyond the type's range
// give its least or greatest value, others are truncated toward zero.
template <class Int>
Int saturate(double x) {
    static_assert(std::is_integral_v<Int>);
    if (std::isnan(x)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // The greatest value as a double may round up past the type's range.
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (x <= lo) return std::numeric_limits<Int>::min();
    if (x >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(x);
}

}  // namespace vessora
