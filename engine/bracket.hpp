// A search over one number whose trials pass from some value on: what the
// trials run so far show, and the plain bisection's halvings.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vessora {

// Where the trials run so far show that a search fails (at and under
// `fails`) and passes (at and over `passes`).
struct Bracket {
    double fails = -std::numeric_limits<double>::infinity();
    double passes = std::numeric_limits<double>::infinity();
    std::optional<bool> tells(double x) const {
        if (x <= fails) return false;
        if (x >= passes) return true;
        return std::nullopt;
    }
    void take(double x, bool passed) {
        if (passed) {
            passes = std::fmin(passes, x);
        } else {
            fails = std::fmax(fails, x);
        }
    }
};

// `steps` halvings of [lo, hi], `passes` answering each midpoint: the last
// midpoint that failed and the last that passed (`lo` and `hi` where none
// did).
template <class Passes>
std::pair<double, double> halvings(double lo, double hi, int steps, Passes&& passes) {
    for (int k = 0; k < steps; ++k) {
        const double mid = (lo + hi) / 2;
        (passes(mid) ? hi : lo) = mid;
    }
    return {lo, hi};
}

}  // namespace vessora
