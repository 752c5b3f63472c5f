#include "engine/length_texts.hpp"

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

std::string inches_mm_text(double length) { return inches_mm_text(length, 3, 2); }

std::string inches_mm_text(double length, int inch_digits, int mm_digits) {
    std::string in = fixed(length / units::inch, inch_digits) + " in";
    const std::size_t own = in.size();
    return marked(fmt::format("{} ({} mm)", in, fixed(length * 1000, mm_digits)), length, MarkKind::length,
                  UnitSystem::imperial, inch_digits, own);
}

std::pair<std::string, std::string> lengths_told_apart(double a, double b, int inch_digits, int mm_digits) {
    // Each figure as inches_mm_text writes it.
    const auto inches = [](double x, int digits) { return fixed(x / units::inch, digits); };
    const auto mm = [](double x, int digits) { return fixed(x * 1000, digits); };
    while (inch_digits < 6 && a != b && inches(a, inch_digits) == inches(b, inch_digits)) ++inch_digits;
    while (mm_digits < 5 && a != b && mm(a, mm_digits) == mm(b, mm_digits)) ++mm_digits;
    return {inches_mm_text(a, inch_digits, mm_digits), inches_mm_text(b, inch_digits, mm_digits)};
}

std::string inch_text(double length) {
    std::string four = fixed(length / units::inch, 4);
    const bool one = four.ends_with('0');
    const bool two = four.ends_with("00");
    if (two) return fixed(length / units::inch, 3);
    if (one) four.pop_back();
    return four;
}

}  // namespace vessora
