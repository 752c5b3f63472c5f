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

std::string inch_text(double length) {
    std::string four = fixed(length / units::inch, 4);
    const bool one = four.ends_with('0');
    const bool two = four.ends_with("00");
    if (two) return fixed(length / units::inch, 3);
    if (one) four.pop_back();
    return four;
}

}  // namespace vessora
