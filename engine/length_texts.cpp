/*
 * Turns lengths held in metres into inch and millimetre text and chooses how many decimals a
 * sentence needs. The two-system texts all pass through one helper, which marks the text with the
 * unrounded length, its decimals and its limit kind. A pair of lengths first gets a shared count
 * of decimals for each unit, then both are written with it.
 */
#include "engine/length_texts.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

std::string inches_mm(double length, int inch_digits, int mm_digits, MarkLimit limit) {
    std::string in = fixed(length / units::inch, inch_digits) + " in";
    const std::size_t own = in.size();
    return marked(fmt::format("{} ({} mm)", in, fixed(length * 1000, mm_digits)),
                  QuantityMark{length, MarkKind::length, UnitSystem::imperial, inch_digits, 0, std::nullopt, limit,
                               mm_digits},
                  own);
}

}  // namespace

std::string inches_mm_text(double length) { return inches_mm(length, 3, 2, MarkLimit::none); }

std::string inches_mm_text(double length, int inch_digits, int mm_digits) {
    return inches_mm(length, inch_digits, mm_digits, MarkLimit::none);
}

std::string inches_mm_least_text(double length) { return inches_mm(length, 3, 2, MarkLimit::least); }

int decimals_apart(double a, double b, double unit, int digits, int most) {
    // Each figure as the length texts write it: metres over the unit.
    const auto figure = [&](double x) { return fixed(unit == 0.001 ? x * 1000 : x / unit, digits); };
    const double apart = std::fabs(a - b);
    const auto coarse = [&] {
        // The step is one unit of the last decimal. For 1.0004 and 1.0006 in, three decimals give
        // 1.000 and 1.001, which overstates the 0.0002 gap, so a fourth is taken.
        double step = unit;
        for (int i = 0; i < digits; ++i) step /= 10;
        return step > apart;
    };
    while (digits < most && a != b && (figure(a) == figure(b) || coarse())) ++digits;
    return digits;
}

std::pair<std::string, std::string> lengths_told_apart(double a, double b, int inch_digits, int mm_digits,
                                                       MarkLimit b_limit) {
    const int in = decimals_apart(a, b, units::inch, inch_digits, 6);
    const int mm = decimals_apart(a, b, 0.001, mm_digits, 5);
    return {inches_mm(a, in, mm, MarkLimit::none), inches_mm(b, in, mm, b_limit)};
}

// 1.25 in is first "1.2500" and is written again as "1.250"; 1.234 in is "1.2340" and only loses
// its last zero.
std::string inch_text(double length) {
    std::string four = fixed(length / units::inch, 4);
    const bool one = four.ends_with('0');
    const bool two = four.ends_with("00");
    if (two) return fixed(length / units::inch, 3);
    if (one) four.pop_back();
    return four;
}

}  // namespace vessora
