// What the heat's own files share: the tridiagonal solve that every time
// step of a conduction makes, the kernel behind the planar and the radial
// steps, and the peaks they keep. Not for use outside engine/heat.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vessora::heat_detail {

// A peak that a value which is not a number never replaces.
inline void raise(double& peak, double x) {
    if (x > peak) peak = x;
}

// ---------------------------------------------------------------- cells and steps by the heat's depth

// How far a face rises at most under a gas of film `h` (W/(m²·K)) and
// temperature `gas_t`, radiating with `emissivity`, over `burn` seconds,
// from `t0`, on a slab of `thickness` whose back keeps its heat: the gas's
// flux at the start (it only falls as the face warms) on the semi-infinite
// solid, 2q√(t/π)/√(kρc), with the slab's images at twice its thickness
// each, and never past the gas's temperature. K.
double face_rise_bound(double h, double gas_t, double emissivity, double t0, double burn, double thickness, double k,
                       double rho_cp);

// A run of equal cells across part of a layer.
struct CellRun {
    double width = 0;
    std::size_t count = 0;
};

// Cells per penetration depth for a rise of `rise` kelvin.
std::size_t cells_per_depth(double rise);

// A layer's cells, heated face first: equal cells of the penetration depth
// √(αt) of `heated_for` seconds (or of the layer, if thinner) over `per_depth`,
// out to three penetration depths, then growing by 30 % a cell. With
// `face_film` (W/(m²·K), the film and radiation at the gas face) the first
// cell is at most a tenth of k/h, growing by 20 % a cell to the equal ones.
std::vector<CellRun> cells_by_depth(double thickness, double k, double rho_cp, double heated_for,
                                    std::size_t per_depth, double face_film);

// The burn's step for a rise of `rise` kelvin over a burn of `burn` s, and
// the step `since` s after it.
double burn_step_for(double burn, double rise);
double soak_step_for(double burn_step, double since);

// ---------------------------------------------------------------- a bound on what a cooling stack can reach

// Once nothing heats a stack and it cools through a film to air at `air`,
// no later implicit step, of any length, takes any cell above
// air + c·w_i, where w is a positive vector with G·w ≥ 0 (G the stack's
// conductances, the outside film included) and c the largest (T_i − air)/w_i
// now: a step solves (C/K + G)·T' = C/K·T + G·air, and with T ≤ air + c·w,
// (C/K + G)(air + c·w) ≥ C/K·(air + c·w) + G·air, so T' ≤ air + c·w, the
// matrix's inverse having no negative entry. w = G⁻¹·C·1, the profile of a
// stack losing heat evenly through its film, is such a vector (G·w = C·1 > 0)
// and is near the shape a cooling stack takes, so the bound closes on the
// temperatures as the stack cools. A reading that is a weighted mean of
// cells (a face between two, a depth between two centres) is bounded by the
// same mean of the bound. The temperatures themselves, less the air, are
// such a vector once G·(T − air) ≥ 0, every cell cooling: from then on no
// cell rises, and every reading's peak is behind it.
class CoolingBound {
public:
    // The stack's conductances between neighbours, its outside film and its
    // heat capacities.
    CoolingBound(std::span<const double> g, double g_out, std::span<const double> cap);
    // c for the temperatures now; none where they are not numbers.
    std::optional<double> scale(std::span<const double> temp, double air) const;
    std::span<const double> shape() const { return w; }
    // Whether every cell is cooling now: G·(T − air) ≥ 0 row by row.
    bool all_cooling(std::span<const double> temp, double air) const;

private:
    std::vector<double> w, per_w;  // and its reciprocals
    std::vector<double> g;
    double g_out = 0;
};

// out[i] = a[i] × b[i], two at a time where the processor can: each product
// is the one the plain loop makes.
inline void scaled(const double* a, const double* b, double* out, std::size_t n) {
    using Two = double __attribute__((vector_size(2 * sizeof(double))));
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Two x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        const Two p = x * y;
        std::memcpy(out + i, &p, sizeof p);
    }
    for (; i < n; ++i) out[i] = a[i] * b[i];
}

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

    // One system's solve, for `solve_side_by_side`.
    struct Lane {
        Tridiagonal* sys;
        std::span<double> b;
        std::span<const Film> films;
    };
    static constexpr std::size_t max_lanes = 4;
    static void solve_side_by_side(std::span<const Lane> lanes);

private:
    template <std::size_t L>
    static void rows_side_by_side(const Lane* lanes, const std::size_t* kept);
    template <std::size_t L>
    static void pivots_side_by_side(const Lane* lanes, const std::size_t* top);

public:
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
            pivot_row(i, n, fd.data(), u.data(), l.data(), below, below2, w_below);
            w[i] = w_below;
            inv[i] = below;
            if (b.empty()) continue;
            last_b[i] = b[i];
            x = eliminated[i] = i + 1 == n ? b[i] : b[i] - w_below * x;
        }
    }

    // Row i's multiplier and reciprocal pivot, into `w_below` and `below`
    // for the row above, from the row below's and the one below that's.
    static void pivot_row(std::size_t i, std::size_t n, const double* fd, const double* u, const double* l,
                          double& below, double& below2, double& w_below) {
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
        below2 = below;
        below = inv_i;
        w_below = wi;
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

// `f.template operator()<L>()` for a count of lanes from 1 to 4; nothing for
// none.
template <class F>
inline void by_count(std::size_t count, F&& f) {
    switch (count) {
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    default: break;
    }
}

// `f` called with each lane's index, 0 to L − 1, as a constant: arrays of the
// lanes' values indexed by it stay in registers.
template <std::size_t L, class F>
inline void each_lane(F&& f) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (f(std::integral_constant<std::size_t, K>{}), ...);
    }(std::make_index_sequence<L>{});
}

// New pivots of L systems of one size side by side, from the highest row
// any of them needs them for (`top`) up: a system whose pivots of a row have
// not changed works them out again from the same numbers.
template <std::size_t L>
void Tridiagonal::pivots_side_by_side(const Lane* lanes, const std::size_t* top) {
    const std::size_t n = lanes[0].sys->d.size();
    std::size_t from = 0;
    std::array<const double*, L> fd, u, l;
    std::array<double*, L> w, inv;
    std::array<double, L> below, below2, w_below;
    each_lane<L>([&](auto k) { from = std::max(from, top[k]); });
    each_lane<L>([&](auto k) {
        Tridiagonal& sys = *lanes[k].sys;
        fd[k] = sys.film_d.data();
        u[k] = sys.u.data();
        l[k] = sys.l.data();
        w[k] = sys.w.data();
        inv[k] = sys.inv.data();
        below[k] = from + 1 < n ? inv[k][from + 1] : 0;
        below2[k] = from + 2 < n ? inv[k][from + 2] : 0;
        w_below[k] = from + 1 < n ? w[k][from + 1] : 0;
    });
    for (std::size_t i = from + 1; i-- > 0;) {
        each_lane<L>([&](auto k) {
            pivot_row(i, n, fd[k], u[k], l[k], below[k], below2[k], w_below[k]);
            w[k][i] = w_below[k];
            inv[k][i] = below[k];
        });
    }
}

// The elimination and substitution of L systems of one size side by side,
// their new pivots worked out: a row of each in turn, from the highest row
// any of them needs. A system whose own solve would keep a row (its
// elimination unchanged, or its solution past where it meets the last one)
// works the same value out again from the same numbers, so each gets the
// bits of its own solve.
template <std::size_t L>
void Tridiagonal::rows_side_by_side(const Lane* lanes, const std::size_t* kept) {
    const std::size_t n = lanes[0].sys->d.size();
    std::array<double*, L> b, e, last_b, last_x;
    std::array<const double*, L> w, l, inv;
    std::array<double, L> x;
    std::size_t start = 0;
    each_lane<L>([&](auto k) {
        Tridiagonal& sys = *lanes[k].sys;
        b[k] = lanes[k].b.data();
        e[k] = sys.eliminated.data();
        last_b[k] = sys.last_b.data();
        last_x[k] = sys.last_x.data();
        w[k] = sys.w.data();
        l[k] = sys.l.data();
        inv[k] = sys.inv.data();
        start = std::max(start, kept[k]);
    });
    if (start == n) --start;
    each_lane<L>([&](auto k) {
        if (start == n - 1) e[k][start] = last_b[k][start] = b[k][start];
        x[k] = e[k][start];
    });
    for (std::size_t i = start; i-- > 0;) {
        each_lane<L>([&](auto k) {
            const double bi = b[k][i];
            last_b[k][i] = bi;
            x[k] = e[k][i] = bi - w[k][i] * x[k];
        });
    }
    each_lane<L>([&](auto k) { x[k] = b[k][0] = last_x[k][0] = e[k][0] * inv[k][0]; });
    std::array<bool, L> met{};
    std::size_t j = 1;
    for (; j < n; ++j) {
        bool all_met = true;
        each_lane<L>([&](auto k) {
            const double was = last_x[k][j];
            x[k] = b[k][j] = last_x[k][j] = (e[k][j] - l[k][j] * x[k]) * inv[k][j];
            met[k] = met[k] || (j >= kept[k] && same(x[k], was));
            all_met = all_met && met[k];
        });
        if (all_met) break;
    }
    if (j + 1 < n) {
        each_lane<L>([&](auto k) {
            std::copy(last_x[k] + j + 1, last_x[k] + n, b[k] + j + 1);
        });
    }
}

// Solves of independent systems side by side (eight at most), each to the
// bits its own `solve` gives. Each row of a solve waits on the row before it,
// so one solve alone keeps the processor waiting on that chain; here the
// eliminations and substitutions of four systems of a size take a row of
// each in turn, and their chains overlap.
inline void Tridiagonal::solve_side_by_side(std::span<const Lane> lanes) {
    constexpr std::size_t most = max_lanes;
    std::array<std::size_t, most> top{}, kept{};
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        Tridiagonal& sys = *lanes[k].sys;
        const std::span<double> b = lanes[k].b;
        const std::size_t n = sys.d.size();
        top[k] = sys.films_on(lanes[k].films);  // n: no new pivots
        kept[k] = n;
        if (top[k] != n - 1) {
            while (kept[k] > 0 && (top[k] == n || kept[k] - 1 > top[k]) &&
                   same(b[kept[k] - 1], sys.last_b[kept[k] - 1]))
                --kept[k];
        }
        sys.all_new = false;
    }
    // Up to four at a time of one size: the pivots of those that need new
    // ones, then every one's elimination and substitution.
    std::array<bool, most> done{};
    for (std::size_t first = 0; first < lanes.size(); ++first) {
        if (done[first]) continue;
        const std::size_t n = lanes[first].sys->d.size();
        std::array<Lane, 4> group, factored;
        std::array<std::size_t, 4> group_kept, factored_top;
        std::size_t size = 0, count = 0;
        for (std::size_t k = first; k < lanes.size() && size < 4; ++k) {
            if (done[k] || lanes[k].sys->d.size() != n) continue;
            done[k] = true;
            group[size] = lanes[k];
            group_kept[size++] = kept[k];
            if (top[k] < n) {
                factored[count] = lanes[k];
                factored_top[count++] = top[k];
            }
        }
        by_count(count, [&]<std::size_t L>() { pivots_side_by_side<L>(factored.data(), factored_top.data()); });
        by_count(size, [&]<std::size_t L>() { rows_side_by_side<L>(group.data(), group_kept.data()); });
    }
}

}  // namespace vessora::heat_detail
