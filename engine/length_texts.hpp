// Length texts for sentences and callouts: a length in inches with its
// millimetres, and a short inch number. Beside util's number texts, in a
// header of their own so that a change to them rebuilds only their users.
#pragma once

#include <string>
#include <utility>

#include "engine/marks.hpp"

namespace vessora {

// A length for the user in both systems: "1.000 in (25.40 mm)".
std::string inches_mm_text(double length);
// The same with the decimals a sentence needs to show its difference.
std::string inches_mm_text(double length, int inch_digits, int mm_digits);
// A least in both systems ("at least 0.005 in (0.13 mm)"), marked so that the
// figure the page works out never reads looser.
std::string inches_mm_least_text(double length);

// Two lengths that a sentence sets against each other (a size and the least
// it needs), as inches_mm_text with at least the decimals given, and more
// where fewer would write two different lengths alike in either system, or
// round their difference up past its own size: up to 6 in inches and 5 in
// millimetres. `b_limit` says how b bounds a (the least or the most it may be).
std::pair<std::string, std::string> lengths_told_apart(double a, double b, int inch_digits = 3, int mm_digits = 2,
                                                       MarkLimit b_limit = MarkLimit::none);
// The decimals, from `digits` up to `most`, that write lengths a and b (m)
// in a unit of `unit` metres (inch, or 0.001 for millimetres) apart so.
int decimals_apart(double a, double b, double unit, int digits, int most);

// A length as a short inch number for callouts: four decimals when the
// fourth is not zero, else three ("1.250", "1.2341").
std::string inch_text(double length);

}  // namespace vessora
