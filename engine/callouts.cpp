/*
 * Turns the measurements of screws, pins and holes, held in metres, into the words printed on
 * drawings. The small formatters and constant tables at the top feed the lookups for drills,
 * countersinks and fits, and `thread_callout` puts their results together into the lines of one
 * hole row. It first finds which end's fasteners the row belongs to, then branches on blind or
 * through, pin or screw. A lookup that finds no match gives no value or a general word, and the
 * caller words its line around that. Nothing is kept between calls.
 */
#include "engine/callouts.hpp"

#include "engine/marks.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// Metres in one inch. Lengths arrive in metres, so dividing by it gives inches and multiplying an
// inch table entry by it gives metres.
constexpr double inch = units::inch;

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

// One size's flat-head diameter. The prefix keeps its closing "x" or "-", so a size matches as a
// whole and one row serves every pitch of it: "1/4-" takes both 1/4-20 and 1/4-28.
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

// Clearance holes of metric screws after ISO 273: nominal, fine, medium and
// coarse hole diameters, mm.
constexpr std::array<std::array<double, 4>, 6> iso_273_holes = {{
    {3, 3.2, 3.4, 3.6},
    {4, 4.3, 4.5, 4.8},
    {5, 5.3, 5.5, 5.8},
    {6, 6.4, 6.6, 7.0},
    {8, 8.4, 9.0, 10.0},
    {10, 10.5, 11.0, 12.0},
}};

// Clearance holes of inch screws (#6 to 3/8): nominal, close-fit and
// normal-fit hole diameters, inches.
constexpr std::array<std::array<double, 3>, 6> inch_clearance_holes = {{
    {0.138, 0.144, 0.1495},
    {0.164, 0.1695, 0.177},
    {0.19, 0.196, 0.201},
    {0.25, 0.257, 0.266},
    {0.3125, 0.323, 0.332},
    {0.375, 0.386, 0.397},
}};

constexpr std::string_view kDepth = "\u21A7";
constexpr std::string_view kCountersink = "\u2335";
// Degrees in one radian, for printing `hole.start`.
constexpr double kDegrees = 57.29577951308232;

// The callouts print "DOWEL PIN" after the key, so a closing " pin" in the key would say it twice.
std::string_view without_pin_suffix(std::string_view key) {
    if (key.ends_with(" pin")) key.remove_suffix(4);
    return key;
}

// The drill of a hole as a sheet names it: on a metric sheet a fraction of
// an inch says it is one ("5/16 in"); numbers, letters and millimetre drills
// stand as they are.
std::optional<std::string> drill_name(double diameter, bool metric) {
    // A one-character name can also be a whole number of inches, hence the test for A to Z: "E"
    // stays as it is, while "1" becomes "1 in" on a metric sheet.
    std::optional<std::string> drill = drill_size_text(diameter);
    const bool letter = drill && drill->size() == 1 && drill->front() >= 'A' && drill->front() <= 'Z';
    if (metric && drill && !letter && !drill->starts_with('#') && !drill->ends_with(" mm")) *drill += " in";
    return drill;
}

}  // namespace

std::string short_number(double x) {
    std::string s = fixed(x, 2);
    // Without a point the zeros belong to the number itself, and stripping them would turn "100"
    // into "1".
    if (s.find('.') == std::string::npos) return s;
    while (s.ends_with('0')) s.pop_back();
    // The point can only go after the zeros: "6.00" becomes "6." and then "6", while "1.25" loses
    // nothing.
    if (s.ends_with('.')) s.pop_back();
    return s;
}

std::string drawing_length_text(double length, bool metric) {
    const std::string mm = length_fixed(1000 * length, 2);
    if (metric) return mm;
    return fmt::format("{} [{}]", length_fixed(length / inch, 3), mm);
}

std::string ordinate_text(double z, bool metric) {
    return metric ? length_fixed(1000 * z, 2) : length_fixed(z / inch, 3);
}

std::string reamed_dim_text(double length, bool metric) {
    const std::string mm = length_fixed(1000 * length, 3);
    if (metric) return mm;
    return fmt::format("{} [{}]", length_fixed(length / inch, 4), mm);
}

// The order of the tries decides the name where series overlap: a 0.25 in hole is the letter drill
// "E", not "1/4", because letters are tried before fractions. The tolerance of 0.00005 in is far
// smaller than the gaps between table entries, so at most one entry of a table can match.
std::optional<std::string> drill_size_text(double diameter) {
    const double a = diameter / inch;
    for (std::size_t i = 0; i < number_drill_table.size(); ++i) {
        if (std::fabs(a - number_drill_table[i]) < 5e-5) return fmt::format("#{}", i + 1);
    }
    for (std::size_t i = 0; i < letter_drill_table.size(); ++i) {
        if (std::fabs(a - letter_drill_table[i]) < 5e-5) return std::string(1, static_cast<char>('A' + i));
    }
    // Nearest 64th of an inch, accepted within 0.003 of a 64th. A 17/64 in hole gives 17 exactly,
    // whereas letter H at 0.266 in gives 17.024 and would be refused here. The test for at least 1
    // keeps out zero, negative and NaN diameters before the conversion to an unsigned integer.
    const double c = std::round(64 * a);  // halves away from zero
    if (c >= 1 && std::fabs(64 * a - c) < 0.003) {
        std::uint32_t num = saturate<std::uint32_t>(c);
        std::uint32_t den = 64;
        if (num % 64 == 0) return fmt::format("{}", num / 64);
        // Reduces the fraction: 32/64 is halved step by step to 1/2. Whole inches have already
        // returned, so the denominator stays at 2 or more.
        while (num % 2 == 0 && den > 2) {
            num /= 2;
            den /= 2;
        }
        return fmt::format("{}/{}", num, den);
    }
    // Only sizes that no inch series claimed get here. 6.8 mm is 17.13 sixty-fourths, so it falls
    // through to this test and passes as 68 tenths.
    const double m = 1000 * diameter;
    if (m < 30 && std::fabs(10 * m - std::round(10 * m)) < 0.001) return short_number(m) + " mm";
    return std::nullopt;
}

std::string tapped_hole_text(const ScrewSize& size) {
    // Pitch 0 marks a dowel pin and has to be tested before the thread system, or a metric pin
    // would be written as a thread with pitch 0.
    if (size.pitch == 0) {
        // Kept apart from the millimetre text because `marked` is also given the length of this
        // inch part alone, its " in" included.
        const std::string in = length_fixed(size.d / inch, 4) + " in";
        return fmt::format("Ø{} reamed for the {} dowel pin",
                           marked(fmt::format("{} ({} mm)", in, length_fixed(size.d * 1000, 2)),
                                  QuantityMark{size.d, MarkKind::length, UnitSystem::imperial, 4, 0, std::nullopt,
                                               MarkLimit::none, 2},
                                  in.size()),
                           without_pin_suffix(size.key));
    }
    if (size.system == ThreadSystem::unf) return size.key + " UNF-2B";
    if (size.system == ThreadSystem::metric) {
        return fmt::format("M{}x{}-6H", short_number(1000 * size.d), short_number(1000 * size.pitch));
    }
    return size.key + " UNC-2B";
}

std::optional<Countersink> flat_head_countersink(const ScrewSize& size) {
    // A pin has no head to sink, so it is refused before its key is compared with the tables.
    if (size.pitch == 0) return std::nullopt;
    const bool metric = size.system == ThreadSystem::metric;
    for (const CountersinkRow& row : metric ? metric_countersinks : inch_countersinks) {
        if (size.key.starts_with(row.prefix)) {
            // The two tables differ in unit and angle: M6 gives 13.44 mm, returned as 0.01344 m at
            // 90°, and a 1/4 in screw gives 0.531 in, converted to metres, at 82°.
            if (metric) return Countersink{row.diameter / 1000, 90};
            return Countersink{row.diameter * inch, 82};
        }
    }
    return std::nullopt;
}

std::string pin_fit_text(bool metric, std::optional<ThreadSystem> system) {
    // An empty `system` compares unequal to metric, so a pin of unknown system takes the tolerance
    // in the sheet's own unit.
    if (system == ThreadSystem::metric) return "H7";
    return metric ? "+0.013/0" : "+.0005/-.0000";
}

std::string_view head_kind_name(ScrewHead head) {
    switch (head) {
        case ScrewHead::button: return "button head";
        case ScrewHead::socket_cap: return "socket head cap";
        case ScrewHead::flat_countersunk: return "flat head";
        case ScrewHead::dowel_pin: return "dowel pin";
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler can still warn when a new head kind is left out.
    return "button head";
}

// Matches both the screw's nominal size and its hole, so a table hole under another screw's
// nominal doesn't count. An M6 screw with a 6.6 mm hole finds the row for 6 and its second fit,
// "medium fit (ISO 273)"; with a 6.5 mm hole it is plain "clearance".
std::string fit_name(const ScrewSize& size) {
    if (size.system == ThreadSystem::metric) {
        const double nominal = 1000 * size.d;
        const double hole = 1000 * size.clearance;
        for (const auto& row : iso_273_holes) {
            if (std::fabs(nominal - row[0]) > 1e-6) continue;
            constexpr std::array<std::string_view, 3> names = {"fine fit (ISO 273)", "medium fit (ISO 273)",
                                                               "coarse fit (ISO 273)"};
            for (std::size_t k = 0; k < names.size(); ++k) {
                // Hole columns start at index 1, after the nominal, so name k belongs to column k
                // + 1.
                if (std::fabs(hole - row[k + 1]) <= 1e-6) return std::string(names[k]);
            }
        }
        return "clearance";
    }
    const double nominal = size.d / inch;
    const double hole = size.clearance / inch;
    // Every close fit is tried before any normal fit.
    for (std::size_t fit = 1; fit <= 2; ++fit) {
        for (const auto& row : inch_clearance_holes) {
            if (std::fabs(nominal - row[0]) < 1e-4 && std::fabs(hole - row[fit]) < 5e-5) {
                return fit == 1 ? "close fit" : "normal fit";
            }
        }
    }
    return "clearance";
}

// Lines are pushed in the order they are read on the sheet: the hole and its fastener, a
// drill-point caution if one is due, then spacing and station.
std::vector<std::string> thread_callout(const CaseAnalysis& analysis, const MadePart& part, const PartHole& hole,
                                        bool metric) {
    const ScrewLayout* f = nullptr;
    // Points into `analysis`, or is null for an end without screws.
    auto of = [](const ClosureLayout& end) { return end.screws ? &*end.screws : nullptr; };
    if (part.key == "tube") {
        // The tube carries both ends' rows, so the station decides: below half its length is
        // forward, while the exact middle and beyond are aft.
        f = hole.z < 0.5 * part.length ? of(analysis.forward) : of(analysis.aft);
    } else if (part.key == "fwd") {
        f = of(analysis.forward);
    } else if (part.key == "aft") {
        f = of(analysis.aft);
    }
    // True only when `f` is set, so the pin branches below may read `f->size` without another
    // test.
    const bool pin = f && f->size.pitch == 0;
    const std::uint32_t n = hole.count;
    const double d = hole.diameter;
    auto length = [metric](double x) { return drawing_length_text(x, metric); };

    std::vector<std::string> lines;
    if (hole.depth) {
        if (pin) {
            lines.push_back(fmt::format("{}× Ø{} {} REAMED {} {}", n, reamed_dim_text(d, metric),
                                        pin_fit_text(metric, f->size.system), kDepth, length(*hole.depth)));
            lines.push_back(fmt::format("SLIP FIT FOR THE {} DOWEL PIN", without_pin_suffix(f->size.key)));
        } else if (hole.tap && hole.thread_depth) {
            // Thread depth and drill depth are separate figures: this line gives the thread's, the
            // tap drill line below gives the full depth of the hole.
            lines.push_back(fmt::format("{}× {} {} {}", n, *hole.tap, kDepth, length(*hole.thread_depth)));
            const std::optional<std::string> drill = drill_name(d, metric);
            // A metric sheet leads with the drill's diameter, an inch drill
            // named after it.
            if (metric && drill) {
                // A 5 mm hole reads "Ø5.00 (5 mm)" here. In the other branch, #7 reads "#7 (Ø0.201
                // [5.11])", and a size without a drill name leaves just the bracketed diameter.
                lines.push_back(fmt::format("TAP DRILL Ø{} ({}) {} {}", length(d), *drill, kDepth, length(*hole.depth)));
            } else {
                lines.push_back(fmt::format("TAP DRILL {}(Ø{}) {} {}", drill ? *drill + " " : "", length(d), kDepth,
                                            length(*hole.depth)));
            }
            if (f) {
                // The head kind in capitals and in the plural, like the rest of the line.
                std::string heads(head_kind_name(f->head));
                for (char& c : heads) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                }
                lines.push_back(fmt::format("FOR {} × {} {}S", f->size.key, length(f->length), heads));
            }
        } else {
            lines.push_back(fmt::format("{}× Ø{} {} {}", n, length(d), kDepth, length(*hole.depth)));
        }
    } else if (pin) {
        lines.push_back(fmt::format("{}× Ø{} {} THRU", n, reamed_dim_text(d, metric),
                                    pin_fit_text(metric, f->size.system)));
        lines.push_back(fmt::format("REAMED, CLOSE FIT FOR THE {} DOWEL PIN", without_pin_suffix(f->size.key)));
    } else {
        lines.push_back(fmt::format("{}× Ø{} THRU", n, length(d)));
        if (f) {
            const std::optional<std::string> drill = drill_name(d, metric);
            lines.push_back(fmt::format("{}{} FOR {}", drill ? *drill + " DRILL, " : "", fit_name(f->size), f->size.key));
            if (f->head == ScrewHead::flat_countersunk) {
                // A flat head whose size has no countersink row simply gets no countersink line.
                if (const auto csk = flat_head_countersink(f->size)) {
                    lines.push_back(fmt::format("{} Ø{} × {}°", kCountersink, length(csk->diameter),
                                                fixed(csk->angle_deg, 0)));
                }
            }
        }
    }
    // `wall` is what remains beyond the drill's tip. Below zero the tip has broken through, and
    // the sign is turned so that the text gives a positive distance. A wall equal to the shop's
    // least wall raises no caution.
    if (const auto point = drill_point_wall(part, hole); point && point->wall < shop_least_wall) {
        // `nearest` holds a radius and a station. The radius is doubled because the text names a
        // diameter, and the bore needs no station.
        const std::string surface =
            point->bore ? fmt::format("Ø{} BORE", length(2 * point->nearest[0]))
                        : fmt::format("SURFACE AT Ø{}, {} FROM DATUM A", length(2 * point->nearest[0]),
                                      length(point->nearest[1]));
        lines.push_back(point->wall < 0 ? fmt::format("CAUTION: THE {}° DRILL POINT BREAKS {} INTO THE {}",
                                                      fixed(drill_point_angle, 0), length(-point->wall), surface)
                                        : fmt::format("CAUTION: THE {}° DRILL POINT LEAVES {} TO THE {} (LEAST WALL {})",
                                                      fixed(drill_point_angle, 0), length(point->wall), surface,
                                                      length(shop_least_wall)));
    }
    // 360.0 keeps the division in floating point: seven holes give 51.4°, not 51°.
    lines.push_back(fmt::format("EQ SP {}°, 1ST HOLE {}° FROM 0° MARK", fixed(360.0 / n, 1), fixed(hole.start * kDegrees, 1)));
    lines.push_back(fmt::format("ROW AT {} FROM DATUM A", length(hole.z)));
    return lines;
}

}  // namespace vessora
