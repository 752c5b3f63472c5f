/*
 * Turns sizes held in metres into the wording printed on a part drawing: lengths, drill names,
 * tapped and reamed holes, flat-head countersinks and pin fits. Inch values are reached by
 * dividing by `inch`, so the drill and countersink tables can stay in the units they are quoted
 * in. The functions keep no state and can be called in any order; a size that matches nothing
 * comes back as an empty optional for the caller to handle.
 */
#include "engine/drawing/callouts.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double inch = 0.0254;

// Wire-gauge number drills #1 to #60, inches.
constexpr std::array<double, 60> number_drill_table = {
    0.228,  0.221,  0.213,  0.209,  0.2055, 0.204,  0.201,  0.199,  0.196,  0.1935, 0.191,  0.189,
    0.185,  0.182,  0.18,   0.177,  0.173,  0.1695, 0.166,  0.161,  0.159,  0.157,  0.154,  0.152,
    0.1495, 0.147,  0.144,  0.1405, 0.136,  0.1285, 0.12,   0.116,  0.113,  0.111,  0.11,   0.1065,
    0.104,  0.1015, 0.0995, 0.098,  0.096,  0.0935, 0.089,  0.086,  0.082,  0.081,  0.0785, 0.076,
    0.073,  0.07,   0.067,  0.0635, 0.0595, 0.055,  0.052,  0.0465, 0.043,  0.042,  0.041,  0.04,
};

// Letter drills A to Z, inches.
constexpr std::array<double, 26> letter_drill_table = {
    0.234, 0.238, 0.242, 0.246, 0.25,  0.257, 0.261, 0.266, 0.272, 0.277, 0.281, 0.29,  0.295,
    0.302, 0.316, 0.323, 0.332, 0.339, 0.348, 0.358, 0.368, 0.377, 0.386, 0.397, 0.404, 0.413,
};

// Each prefix ends in its separator, so "M3x" cannot match an M30 key and "8-" cannot match
// "3/8-".
struct CountersinkRow {
    std::string_view prefix;
    double diameter;  // mm for metric rows, inches for the others
};
constexpr std::array<CountersinkRow, 6> metric_countersinks = {{
    {"M3x", 6.72}, {"M4x", 8.96}, {"M5x", 11.2}, {"M6x", 13.44}, {"M8x", 17.92}, {"M10x", 22.4},
}};
constexpr std::array<CountersinkRow, 6> inch_countersinks = {{
    {"6-", 0.307}, {"8-", 0.359}, {"10-", 0.411}, {"1/4-", 0.531}, {"5/16-", 0.656}, {"3/8-", 0.781},
}};

std::string_view without_pin_suffix(std::string_view key) {
    if (key.ends_with(" pin")) key.remove_suffix(4);
    return key;
}

}  // namespace

std::string short_number(double x) {
    std::string s = fixed(x, 2);
    if (s.find('.') == std::string::npos) return s;
    while (s.ends_with('0')) s.pop_back();
    // "3.00" is down to "3." here and loses the point too; "1.50" has already stopped at "1.5".
    if (s.ends_with('.')) s.pop_back();
    return s;
}

std::string drawing_length_text(double length, bool metric) {
    const double mm = 1000 * length;
    if (metric) return fixed(mm, 2);
    return fmt::format("{} [{}]", fixed(length / inch, 3), fixed(mm, 2));
}

std::string reamed_dim_text(double length, bool metric) {
    const double mm = 1000 * length;
    if (metric) return fixed(mm, 3);
    return fmt::format("{} [{}]", fixed(length / inch, 4), fixed(mm, 3));
}

// The series are tried in order and the first match wins: number drills, letter drills, 64ths of
// an inch, then tenths of a millimetre. So 0.25 in comes out as E, not 1/4.
std::optional<std::string> drill_size_text(double diameter) {
    const double a = diameter / inch;
    for (std::size_t i = 0; i < number_drill_table.size(); ++i) {
        if (std::fabs(a - number_drill_table[i]) < 5e-5) return fmt::format("#{}", i + 1);
    }
    for (std::size_t i = 0; i < letter_drill_table.size(); ++i) {
        if (std::fabs(a - letter_drill_table[i]) < 5e-5) return std::string(1, static_cast<char>('A' + i));
    }
    // 0.375 in gives c = 24, and 24/64 halves down to 3/8. The 0.003 is in 64ths, about 0.00005
    // in, and c >= 1 keeps a diameter near zero from matching.
    const double c = std::round(64 * a);  // halves away from zero
    if (c >= 1 && std::fabs(64 * a - c) < 0.003) {
        std::uint32_t num = saturate<std::uint32_t>(c);
        std::uint32_t den = 64;
        if (num % 64 == 0) return fmt::format("{}", num / 64);
        while (num % 2 == 0 && den > 2) {
            num /= 2;
            den /= 2;
        }
        return fmt::format("{}/{}", num, den);
    }
    const double m = 1000 * diameter;
    if (m < 30 && std::fabs(10 * m - std::round(10 * m)) < 0.001) return short_number(m) + " mm";
    return std::nullopt;
}

std::string tapped_hole_text(const ScrewSize& size) {
    // Zero pitch marks a dowel pin, which has no thread; it must be caught before the thread
    // systems are looked at.
    if (size.pitch == 0) {
        return fmt::format("Ø{} in ({} mm) reamed for the {} dowel pin", fixed(size.d / inch, 4),
                           fixed(size.d * 1000, 2), without_pin_suffix(size.key));
    }
    if (size.system == ThreadSystem::unf) return size.key + " UNF-2B";
    if (size.system == ThreadSystem::metric) {
        return fmt::format("M{}x{}-6H", short_number(1000 * size.d), short_number(1000 * size.pitch));
    }
    return size.key + " UNC-2B";
}

// Pins and sizes outside the tables have no countersink. The result is in metres whichever table
// matched.
std::optional<Countersink> flat_head_countersink(const ScrewSize& size) {
    if (size.pitch == 0) return std::nullopt;
    const bool metric = size.system == ThreadSystem::metric;
    for (const CountersinkRow& row : metric ? metric_countersinks : inch_countersinks) {
        if (size.key.starts_with(row.prefix)) {
            if (metric) return Countersink{row.diameter / 1000, 90};
            return Countersink{row.diameter * inch, 82};
        }
    }
    return std::nullopt;
}

std::string pin_fit_text(bool metric, std::optional<ThreadSystem> system) {
    // An empty `system` compares unequal here, so `metric` decides for it just as it does for an
    // inch thread.
    if (system == ThreadSystem::metric) return "H7";
    return metric ? "+0.013/0" : "+.0005/-.0000";
}

}  // namespace vessora
