// What the heat's own files share: the tridiagonal solve that every time
// step of a conduction makes, the kernel behind the planar and the radial
// steps, and the peaks they keep. Not for use outside engine/heat.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vessora::heat_detail {

// A peak that a value which is not a number never replaces.
inline void raise(double& peak, double x) {
    if (x > peak) peak = x;
}

// A probe still warming once a run has ended, followed on alone until it has
// fallen for 10 s or the follow-on passes its cap.
class ProbeSoak {
public:
    explicit ProbeSoak(double t0) : prev(t0) {}

    // The probe's temperature after a step of `length`: its soak peak, and,
    // once the heat has ended (`after_heat`), how long it has been falling.
    void take(double& soak_peak, double at_probe, bool after_heat, double length) {
        raise(soak_peak, at_probe);
        if (after_heat) falling_for = at_probe < prev - 1e-6 ? falling_for + length : 0;
        prev = at_probe;
    }
    // The run has ended: whether a probe is still warming, to be followed on.
    bool follow(bool has_probe) {
        if (!has_probe || cooled()) return false;
        following = true;
        return true;
    }
    bool following_on() const { return following; }
    // A step followed to `end`: whether the probe is done with. Past the cap
    // nothing heats the stack any more, so no cell gets hotter than the
    // hottest now.
    bool done(double end, double cap, std::span<const double> temp, double& soak_peak) const {
        if (cooled()) return true;
        if (end > cap) {
            raise(soak_peak, *std::ranges::max_element(temp));
            return true;
        }
        return false;
    }

private:
    bool cooled() const { return falling_for > 10; }

    double prev;
    double falling_for = 0;
    bool following = false;
};

// A tridiagonal system (lower l, diagonal d, upper u) whose diagonal takes a
// few films step by step (the front's, the gas's, the outside's), solved by
// elimination from the last row up and substitution down.
//
// What the last solve worked out is kept where its numbers have not changed:
// the pivots (the divisions, most of a step's cost) of rows that no film or
// refill touched, and the rows from the last up whose right side is as it
// was, which keep their elimination and, once the substitution meets one of
// them as it was, their solution. A value kept is the one the same
// expression gives again, so the solution is the same to the bit as one from
// scratch.
class Tridiagonal {
public:
    // The rows without films; `rows_changed` once they are filled again.
    std::vector<double> l, d, u;
    struct Film {
        std::size_t row;
        double g;  // added to the row's diagonal
    };

    explicit Tridiagonal(std::size_t n)
        : l(n), d(n), u(n), w(n), inv(n), film_d(n), last_b(n), eliminated(n), last_x(n) {}

    // Rows from the first through `last` were filled again (all of them by
    // default).
    void rows_changed(std::size_t last = std::size_t(-1)) {
        if (last >= d.size() - 1) {
            all_new = true;
        } else {
            refilled = std::max(refilled.value_or(0), last);
        }
    }

    // Solves in place with `films` (three at most) added to the diagonal, in
    // order: b is the right side, then the solution. The first lower and the
    // last upper entries are not read.
    void solve(std::span<double> b, std::span<const Film> films) {
        const std::size_t n = d.size();
        const std::size_t top = films_on(films);  // n: no new pivots
        std::size_t kept = n;                       // the rows from the last up that keep their elimination
        if (top == n - 1) {
            // New pivots for every row, worked out as the elimination goes.
            factor_from(top, b);
        } else {
            if (top < n) factor_from(top);
            while (kept > 0 && (top == n || kept - 1 > top) && same(b[kept - 1], last_b[kept - 1])) --kept;
            eliminate(b, kept);
        }
        all_new = false;
        substitute(b, kept);
    }

private:
    static bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

    // The films on the diagonal; the last row that changed since the pivots
    // were worked out, or the size when none did. The diagonal with the films
    // is what the pivots of every row were last worked out from.
    std::size_t films_on(std::span<const Film> films) {
        const std::size_t n = d.size();
        std::size_t top = n;
        // The diagonal the pivots of the rows the films touch, before and now,
        // were worked out from.
        std::array<std::pair<std::size_t, double>, 6> factored;
        std::size_t touched = 0;
        for (const std::size_t r : filmed) factored[touched++] = {r, film_d[r]};
        for (const Film& f : films) factored[touched++] = {f.row, film_d[f.row]};
        if (all_new) {
            film_d = d;
            top = n - 1;
        } else if (refilled) {
            std::copy(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(*refilled + 1), film_d.begin());
            top = *refilled;
        }
        refilled.reset();
        for (const std::size_t r : filmed) film_d[r] = d[r];
        for (const Film& f : films) film_d[f.row] += f.g;
        if (!all_new) {
            for (std::size_t j = 0; j < touched; ++j) {
                const auto [r, was] = factored[j];
                if (!same(film_d[r], was) && (top == n || r > top)) top = r;
            }
        }
        filmed.clear();
        for (const Film& f : films) filmed.push_back(f.row);
        return top;
    }

    // New pivots for the rows from `top` up; with a right side, from the last
    // row, its elimination too, as the pivots come. Inside a layer the rows
    // repeat and the pivots soon settle on one value: a row alike with the
    // row below it, whose pivot is that row's own pivot below, gets the same
    // pivot with no division.
    void factor_from(std::size_t top, std::span<const double> b = {}) {
        const std::size_t n = d.size();
        const std::vector<double>& fd = film_d;
        // What the row below holds, carried from one row to the next.
        double below = top + 1 < n ? inv[top + 1] : 0;   // inv[i + 1]
        double below2 = top + 2 < n ? inv[top + 2] : 0;  // inv[i + 2]
        double w_below = top + 1 < n ? w[top + 1] : 0;
        double x = 0;  // the row below's elimination
        for (std::size_t i = top + 1; i-- > 0;) {
            const bool alike = i + 2 < n && same(below, below2) && same(u[i], u[i + 1]) && same(fd[i], fd[i + 1]) &&
                               same(l[i + 1], l[i + 2]);
            double wi = 0, inv_i;
            if (alike) {
                wi = w_below;
                inv_i = below;
            } else if (i + 1 < n) {
                wi = u[i] * below;
                inv_i = 1 / (fd[i] - wi * l[i + 1]);
            } else {
                inv_i = 1 / fd[i];
            }
            w[i] = wi;
            inv[i] = inv_i;
            below2 = below;
            below = inv_i;
            w_below = wi;
            if (b.empty()) continue;
            last_b[i] = b[i];
            x = eliminated[i] = i + 1 == n ? b[i] : b[i] - wi * x;
        }
    }

    // e_i = b_i − w_i e_{i+1}, from the last row up; rows from `kept` on
    // keep theirs.
    void eliminate(std::span<const double> b, std::size_t kept) {
        const std::size_t n = d.size();
        std::size_t i = kept;
        if (i == n) {
            i = n - 1;
            eliminated[i] = last_b[i] = b[i];
        }
        double x = eliminated[i];
        while (i-- > 0) {
            last_b[i] = b[i];
            x = eliminated[i] = b[i] - w[i] * x;
        }
    }
    // x_i = (e_i − l_i x_{i−1}) / pivot_i, from the first row down. Once a
    // row at or past `kept` comes out as it did, so does every row after it.
    void substitute(std::span<double> b, std::size_t kept) {
        const std::size_t n = d.size();
        double x = b[0] = last_x[0] = eliminated[0] * inv[0];  // the row above, carried in a register
        std::size_t j = 1;
        for (; j < n; ++j) {
            x = b[j] = (eliminated[j] - l[j] * x) * inv[j];
            if (j >= kept && same(x, last_x[j])) break;
            last_x[j] = x;
        }
        if (j < n) std::copy(last_x.begin() + static_cast<std::ptrdiff_t>(j + 1), last_x.end(),
                             b.begin() + static_cast<std::ptrdiff_t>(j + 1));
    }

    std::vector<double> w, inv;  // multipliers and reciprocal pivots
    std::vector<double> film_d;  // the diagonal with the films
    std::vector<std::size_t> filmed;  // the rows the last solve's films were on
    // The last solve's right side, what the elimination made of it, and its
    // solution.
    std::vector<double> last_b, eliminated, last_x;
    std::optional<std::size_t> refilled;  // the last row filled again since the last solve
    bool all_new = true;
};

}  // namespace vessora::heat_detail
