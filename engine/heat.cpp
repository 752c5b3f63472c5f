#include "engine/heat.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/length_texts.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// A tridiagonal system (lower l, diagonal d, upper u) solved once per time
// step. Its factorisation, the chain of divisions that is most of a step's
// cost, is kept between steps. Elimination runs from the last row up, so a
// change near the hot face (the film, the char front) refactors only the rows
// above it; rows that did not change keep their pivots.
struct Tridiagonal {
    std::vector<double> l, d, u;  // the caller fills these before each solve

    explicit Tridiagonal(std::size_t n) : l(n), d(n), u(n), w(n), inv(n), fl(n), fd(n), fu(n) {}

    // Solves in place: b is the right side, then the solution. The first
    // lower and the last upper entries are not read.
    void solve(std::span<double> b) {
        factor();
        resolve(b);
    }

    // Solves again with the matrix of the last solve, whatever l, d and u
    // hold now.
    void resolve(std::span<double> b) const {
        // The value each row waits on is carried in a register.
        const std::size_t n = d.size();
        double x = b[n - 1];
        for (std::size_t i = n - 1; i-- > 0;) x = b[i] -= w[i] * x;
        x = b[0] *= inv[0];
        for (std::size_t i = 1; i < n; ++i) x = b[i] = (b[i] - fl[i] * x) * inv[i];
    }

private:
    void factor() {
        const std::size_t n = d.size();
        // The last row whose entries differ from those factored; every row
        // at or above it takes new pivots.
        std::size_t top = n;
        if (!factored) {
            top = n - 1;
        } else {
            for (std::size_t i = n; i-- > 0;) {
                if (l[i] != fl[i] || d[i] != fd[i] || u[i] != fu[i]) {
                    top = i;
                    break;
                }
            }
        }
        if (top < n) {
            double below = top + 1 < n ? inv[top + 1] : 0;
            for (std::size_t i = top + 1; i-- > 0;) {
                double pivot = d[i];
                if (i + 1 < n) {
                    w[i] = u[i] * below;
                    pivot -= w[i] * l[i + 1];
                }
                below = inv[i] = 1 / pivot;
                fl[i] = l[i];
                fd[i] = d[i];
                fu[i] = u[i];
            }
            factored = true;
        }
    }

    std::vector<double> w, inv;      // multipliers and reciprocal pivots
    std::vector<double> fl, fd, fu;  // the rows they were computed from
    bool factored = false;
};

// A peak that a value which is not a number never replaces.
void raise(double& peak, double x) {
    if (x > peak) peak = x;
}

}  // namespace

// ---------------------------------------------------------------- planar conduction with a char front

std::uint64_t ablating_cells(double thickness) {
    return std::max<std::uint64_t>(20, saturate<std::uint64_t>(std::ceil(thickness / 0.0001)));
}

std::uint64_t conduction_work(std::uint64_t cells, double t_start, double t_end, double soak) {
    const double span = t_end - t_start;
    if (!std::isfinite(span) || !(span > 1e-12)) return 0;
    // The steps conduct_1d takes: the burn's, at most one per 0.1 s of soak
    // after a short start, and the cool-down's (2 s steps over 900 s after a
    // ramp).
    const double dt_burn = std::min(0.02, std::max(0.0001, span / 300));
    const double held = std::isfinite(soak) && soak > 0 ? soak / 0.1 + 170 : 0.0;
    const double steps = std::ceil(span / dt_burn) + held + 600;
    // Each step also builds the films and the right side, and looks at the
    // front: some thirty cells' worth.
    return saturate<std::uint64_t>((static_cast<double>(cells) + 32) * steps);
}

namespace {

// The pivots, the elimination (up) or the substitution (down) of one step of
// a run, which the run hands to whoever drives it. Each row waits on the row
// before it, so a driver of several runs sweeps them side by side, and the
// processor works on all while each waits; every row is the same expression
// as alone.
struct Sweep {
    // The pivots first (rows from `valid_from` on hold them already), then
    // the elimination, then the substitution.
    // A step asks for all three and the top row's value between them.
    enum Direction { factor, up, down, step } direction;
    std::size_t n;
    std::size_t plain_end;  // up: the rows above it but the last build their right side on the way
    std::size_t lowest;     // the top row of the sweep
    double* rhs;  // up: the temperatures before the step, turned into the right side
    // Each row's heat capacity by the step, multiplier, reciprocal pivot and
    // lower entry, side by side (see `RowAt`).
    double* rows;
    const double* upper;  // factor: the matrix's upper and diagonal entries
    const double* diag;
    double* factored_d;  // factor: the diagonal each row's pivot was worked out from
    std::size_t valid_from;
    double x;  // up: the top row's value, on return; down: the same, on entry
    // step: the top row's value is not finite, and the run solves on alone
    // from the elimination's end.
    bool alone = false;
    // factor: rows from `alike_from` up to the last but one are alike where
    // the layout of the cells makes them so: row i's entries are those of
    // every row from `same_from[i]` to i.
    const std::size_t* same_from = nullptr;
    std::size_t alike_from = 0;
};

auto bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Where a row's numbers stand in `Sweep::rows`: what the elimination and the
// substitution each read of a row lies together, so that a sweep of four runs
// side by side holds two places a run.
enum RowAt : std::size_t { cap_at = 0, w_at = 1, inv_at = 2, lo_at = 3, row_at = 4 };

// Where a factorisation from the last row up starts: the first row without
// valid pivots, and the pivots below it.
struct Pivoting {
    std::size_t i;   // the last row done
    double below;    // inv[i]
    double below2;   // inv[i + 1], what row i was factored with
};

Pivoting pivoting_from(const Sweep& s) {
    if (s.valid_from <= s.lowest) return {s.lowest, 0, 0};
    Pivoting p{s.valid_from - 1, 0, 0};
    if (p.i + 1 == s.n) {
        p.below = s.rows[row_at * p.i + inv_at] = 1 / s.diag[p.i];
        s.factored_d[p.i] = s.diag[p.i];
    } else {
        ++p.i;
        p.below = s.rows[row_at * p.i + inv_at];
        if (p.i + 1 < s.n) p.below2 = s.rows[row_at * (p.i + 1) + inv_at];
    }
    return p;
}

// The sum of rows [from, to) in order, out of the coroutine's frame so that
// it stays in a register.
double sum_rows(const double* __restrict x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += x[i];
    return sum;
}

// `value` into [from, to) of each of the arrays: the runs of cells a step
// fills, unrolled, two rows to a store.
void fill_rows(double value, std::size_t from, std::size_t to, double* __restrict a, double* __restrict b = nullptr) {
    const double two[2] = {value, value};
    std::size_t i = from;
    if (b) {
#pragma GCC unroll 4
        for (; i + 2 <= to; i += 2) {
            std::memcpy(a + i, two, sizeof two);
            std::memcpy(b + i, two, sizeof two);
        }
        if (i < to) a[i] = b[i] = value;
    } else {
#pragma GCC unroll 4
        for (; i + 2 <= to; i += 2) std::memcpy(a + i, two, sizeof two);
        if (i < to) a[i] = value;
    }
}

// `value` at `at` of rows [from, to) of a sweep's rows.
void fill_at(double value, std::size_t at, std::size_t from, std::size_t to, double* __restrict rows) {
    for (std::size_t i = from; i < to; ++i) rows[row_at * i + at] = value;
}

// A multiplier and a reciprocal pivot into rows [from, to), which hold them
// side by side.
void fill_pivots(double w, double inv, std::size_t from, std::size_t to, double* __restrict rows) {
    const double two[2] = {w, inv};
    for (std::size_t i = from; i < to; ++i) std::memcpy(rows + row_at * i + w_at, two, sizeof two);
}

// The diagonal without films of rows [from, to), each coupled to both
// neighbours. Inside a layer the rows' quotients and couplings repeat, and so
// does their sum: `repeat_end[i]` is the first row past i's repeat.
void inner_diagonal(const double* __restrict rows, const double* __restrict g,
                    const std::size_t* __restrict repeat_end, double* __restrict base, double* __restrict diag,
                    std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) {
        double bi = rows[row_at * i + cap_at] + g[i - 1];
        bi += g[i];
        const std::size_t end = std::min(repeat_end[i], to);
        fill_rows(bi, i, end, base, diag);
        i = end;
    }
}

// One run's place in a sweep of one direction. `left` rows remain, which
// `rows_together` takes side by side with the other runs' a row each in
// turn; `next` does what a run must do on its own before it can go on so (a
// repeat of settled pivots) and says whether rows remain, and `finish` ends
// the run's sweep.

// The rows every one of K lanes has left.
template <std::size_t K, class Lane>
std::size_t rows_left(const Lane* l) {
    std::size_t m = l[0].left;
    for (std::size_t j = 1; j < K; ++j) m = std::min(m, l[j].left);
    return m;
}

// The pivots from the last row up, one row at a time while they still
// change. Inside a layer the rows repeat, and the pivots soon settle on one
// value: a row whose entries and whose pivot below are those of the row
// below it gets that row's pivot to the bit, with no division, and so does
// every row of the repeat above it.
struct FactorLane {
    const Sweep* s;
    std::size_t i;     // the next row
    std::size_t left;  // rows i down to the sweep's top
    double below;      // inv[i + 1]
    double below2;     // inv[i + 2], what row i + 1 was factored with

    FactorLane() = default;
    explicit FactorLane(const Sweep& sweep) : s(&sweep) {
        const Pivoting p = pivoting_from(sweep);
        i = p.i - 1;
        left = p.i - sweep.lowest;
        below = p.below;
        below2 = p.below2;
    }
    // Rows side by side until a run's pivots settle.
    template <std::size_t K>
    static void rows_together(FactorLane* l) {
        const std::size_t m = rows_left<K>(l);
        const double* up[K];
        const double* d[K];
        double* rows[K];
        double* fd[K];
        double b[K], b2[K];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < K; ++j) {
            const Sweep& sw = *l[j].s;
            const std::size_t i = l[j].i;
            up[j] = sw.upper + i;
            d[j] = sw.diag + i;
            rows[j] = sw.rows + row_at * i;
            fd[j] = sw.factored_d + i;
            b[j] = l[j].below;
            b2[j] = l[j].below2;
        }
        std::size_t k = 0;
        while (k < m) {
            const std::ptrdiff_t r = -static_cast<std::ptrdiff_t>(k);
            const std::ptrdiff_t q = -static_cast<std::ptrdiff_t>(row_at * k);
            bool settled = false;
#pragma GCC unroll 4
            for (std::size_t j = 0; j < K; ++j) {
                const double wi = up[j][r] * b[j];
                rows[j][q + w_at] = wi;
                const double dj = d[j][r];
                const double nb = 1 / (dj - wi * rows[j][q + row_at + lo_at]);
                rows[j][q + inv_at] = nb;
                fd[j][r] = dj;
                b2[j] = b[j];
                b[j] = nb;
                settled = settled || bits(nb) == bits(b2[j]);
            }
            ++k;
            if (settled) break;
        }
#pragma GCC unroll 4
        for (std::size_t j = 0; j < K; ++j) {
            l[j].i -= k;
            l[j].left -= k;
            l[j].below = b[j];
            l[j].below2 = b2[j];
        }
    }
    bool next() {
        const Sweep& sw = *s;
        const auto lo = [&](std::size_t r) { return sw.rows[row_at * r + lo_at]; };
        const auto repeats = [&](std::size_t r) {
            return r + 2 < sw.n && bits(sw.upper[r]) == bits(sw.upper[r + 1]) &&
                   bits(sw.diag[r]) == bits(sw.diag[r + 1]) && bits(lo(r + 1)) == bits(lo(r + 2));
        };
        while (left > 0 && bits(below) == bits(below2)) {
            std::size_t top = i;  // the repeat's top row
            if (repeats(i)) {
                // Rows below i + 2 < n: only their entries are compared, but
                // for those the layout shows alike with row i, filled at once.
                const double wi = sw.rows[row_at * (i + 1) + w_at];
                const double di = sw.diag[i];
                if (i >= sw.alike_from) top = std::max(sw.same_from[i], sw.alike_from);
                fill_pivots(wi, below, top, i + 1, sw.rows);
                fill_rows(di, top, i + 1, sw.factored_d);
                for (;;) {
                    sw.rows[row_at * top + w_at] = wi;
                    sw.rows[row_at * top + inv_at] = below;
                    sw.factored_d[top] = di;
                    if (top == sw.lowest) break;
                    const std::size_t r = top - 1;
                    if (bits(sw.upper[r]) != bits(sw.upper[top]) || bits(sw.diag[r]) != bits(sw.diag[top]) ||
                        bits(lo(top)) != bits(lo(top + 1))) {
                        break;
                    }
                    top = r;
                }
            } else {
                const double wi = sw.upper[i] * below;
                sw.rows[row_at * i + w_at] = wi;
                below2 = below;
                below = sw.rows[row_at * i + inv_at] = 1 / (sw.diag[i] - wi * lo(i + 1));
                sw.factored_d[i] = sw.diag[i];
            }
            left -= i - top + 1;
            i = top - 1;
        }
        return left > 0;
    }
    void finish() {}
};

// K lanes of the elimination (`Dir` -1, from the last row up) or the
// substitution (+1, down) side by side over the rows every one has left:
// `row(right side, row's numbers, value carried)` is a row's value.
template <std::ptrdiff_t Dir, std::size_t K, class Lane, class Row>
void rows_along(Lane* l, Row row) {
    const std::size_t m = rows_left<K>(l);
    double* rhs[K];
    const double* rows[K];
    double x[K];
#pragma GCC unroll 4
    for (std::size_t j = 0; j < K; ++j) {
        rhs[j] = l[j].s->rhs + l[j].i;
        rows[j] = l[j].s->rows + row_at * l[j].i;
        x[j] = l[j].x;
    }
    for (std::size_t k = 0; k < m; ++k) {
        const std::ptrdiff_t r = Dir * static_cast<std::ptrdiff_t>(k);
        const std::ptrdiff_t q = Dir * static_cast<std::ptrdiff_t>(row_at * k);
#pragma GCC unroll 4
        for (std::size_t j = 0; j < K; ++j) x[j] = rhs[j][r] = row(rhs[j][r], rows[j] + q, x[j]);
    }
#pragma GCC unroll 4
    for (std::size_t j = 0; j < K; ++j) {
        l[j].i = Dir < 0 ? l[j].i - m : l[j].i + m;
        l[j].left -= m;
        l[j].x = x[j];
    }
}

// The elimination from the last row up: the rows behind the surface but the
// last build their right side on the way, side by side; the rows above them
// (the surface's) only take the row below off, alone.
struct UpLane {
    Sweep* s;
    std::size_t i;     // the next row
    std::size_t left;  // rows i down to the first that does not build its right side
    double x;          // row i + 1's value

    UpLane() = default;
    explicit UpLane(Sweep& sweep)
        : s(&sweep),
          i(sweep.n - 2),
          left(sweep.n - 1 > sweep.plain_end ? sweep.n - 1 - sweep.plain_end : 0),
          x(sweep.rhs[sweep.n - 1]) {}
    template <std::size_t K>
    static void rows_together(UpLane* l) {
        rows_along<-1, K>(l, [](double b, const double* row, double x) { return row[cap_at] * b - row[w_at] * x; });
    }
    bool next() const { return left > 0; }
    void finish() {
        const Sweep& sw = *s;
        for (std::size_t r = i + 1; r-- > sw.lowest;) x = sw.rhs[r] -= sw.rows[row_at * r + w_at] * x;
        s->x = x;
    }
};

// The substitution from the row below the top down, `x` holding the value
// of the row above.
struct DownLane {
    Sweep* s;
    std::size_t i;
    std::size_t left;
    double x;

    DownLane() = default;
    explicit DownLane(Sweep& sweep) : s(&sweep), i(sweep.lowest + 1), left(sweep.n - 1 - sweep.lowest), x(sweep.x) {}
    template <std::size_t K>
    static void rows_together(DownLane* l) {
        rows_along<1, K>(l, [](double b, const double* row, double x) { return (b - row[lo_at] * x) * row[inv_at]; });
    }
    bool next() const { return left > 0; }
    void finish() {}
};

// Sweeps of one direction side by side: each row waits on the row before
// it, so while one run's row waits the processor works on the others'. A
// run that must go on alone for a while, or is out of rows, leaves the
// others, which go on together.
template <class Lane>
void sweep_lanes(Lane* lanes, std::size_t count) {
    for (;;) {
        std::size_t kept = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (lanes[j].next()) {
                lanes[kept++] = lanes[j];
            } else {
                lanes[j].finish();
            }
        }
        count = kept;
        if (count == 0) return;
        if (count >= 4) {
            Lane::template rows_together<4>(lanes);
        } else if (count == 3) {
            Lane::template rows_together<3>(lanes);
        } else if (count == 2) {
            Lane::template rows_together<2>(lanes);
        } else {
            Lane::template rows_together<1>(lanes);
        }
    }
}

template <class Lane>
void sweep_group(Sweep* const* group, std::size_t count) {
    std::array<Lane, 4> lanes;  // those past `count` are not read
    for (std::size_t j = 0; j < count; ++j) lanes[j] = Lane(*group[j]);
    sweep_lanes(lanes.data(), count);
}

// Whole steps side by side: the pivots, the elimination, the top row's value
// and the substitution, each of every run in turn.
void sweep_steps(const std::array<Sweep*, 4>& group, std::size_t count) {
    sweep_group<FactorLane>(group.data(), count);
    sweep_group<UpLane>(group.data(), count);
    std::array<Sweep*, 4> down;
    std::size_t solved = 0;
    for (std::size_t j = 0; j < count; ++j) {
        Sweep& s = *group[j];
        const double inv = s.rows[row_at * s.lowest + inv_at];
        if (s.lowest > 0 && !(std::isfinite(inv) && std::isfinite(s.rhs[s.lowest]))) {
            s.alone = true;
            continue;
        }
        s.x = s.rhs[s.lowest] *= inv;
        down[solved++] = &s;
    }
    sweep_group<DownLane>(down.data(), solved);
}

void sweep_group(Sweep::Direction direction, Sweep* const* group, std::size_t count) {
    if (direction == Sweep::step) {
        std::array<Sweep*, 4> steps;
        std::copy(group, group + count, steps.begin());
        sweep_steps(steps, count);
    } else if (direction == Sweep::factor) {
        sweep_group<FactorLane>(group, count);
    } else if (direction == Sweep::up) {
        sweep_group<UpLane>(group, count);
    } else {
        sweep_group<DownLane>(group, count);
    }
}

// The sweeps asked for at once, four at most (none where a place is empty):
// those of each direction side by side. Runs keep step with each other, so
// they are all of one direction but where a run has just started.
void sweep_all(std::span<Sweep* const> asked) {
    std::array<Sweep*, 4> group;
    std::size_t count = 0;
    bool alike = true;
    for (Sweep* s : asked) {
        if (!s) continue;
        alike = alike && (count == 0 || s->direction == group[0]->direction);
        group[count++] = s;
    }
    if (count == 0) return;
    if (alike && group[0]->direction == Sweep::step) {
        sweep_steps(group, count);
        return;
    }
    if (alike) {
        sweep_group(group[0]->direction, group.data(), count);
        return;
    }
    for (const Sweep::Direction direction : {Sweep::step, Sweep::factor, Sweep::up, Sweep::down}) {
        std::array<Sweep*, 4> of{};
        std::size_t k = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (group[j]->direction == direction) of[k++] = group[j];
        }
        if (k > 0) sweep_group(direction, of.data(), k);
    }
}

void factor_alone(Sweep& s) {
    FactorLane lane(s);
    sweep_lanes(&lane, 1);
}

// A run of conduct_1d step by step: it stops at each sweep for its driver.
class ConductionSteps {
public:
    struct promise_type {
        Sweep* sweep = nullptr;
        ConductionResult result;
        ConductionSteps get_return_object() {
            return ConductionSteps(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(Sweep* s) noexcept {
            sweep = s;
            return {};
        }
        void return_value(ConductionResult r) { result = std::move(r); }
        void unhandled_exception() { throw; }
    };
    explicit ConductionSteps(std::coroutine_handle<promise_type> h) : h_(h) {}
    ConductionSteps(ConductionSteps&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    ConductionSteps& operator=(ConductionSteps&& o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    ~ConductionSteps() {
        if (h_) h_.destroy();
    }
    // The next sweep the run asks for, or none once it has ended.
    Sweep* next() {
        h_.resume();
        return h_.done() ? nullptr : h_.promise().sweep;
    }
    ConductionResult result() { return std::move(h_.promise().result); }

private:
    std::coroutine_handle<promise_type> h_;
};

// The cells of the stack, each layer's counted to one past the most a run
// takes, so that the sum cannot wrap.
std::uint64_t stack_cells(const ConductionSetup& s) {
    std::uint64_t cells = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (layer.thickness > 0) cells += std::max<std::uint64_t>(std::min(layer.cells, max_conduction_cells + 1), 1);
    }
    return cells;
}

ConductionSteps conduction_steps(const ConductionSetup& s) {
    ConductionResult out;
    out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = out.peak_outer = s.initial_t;

    // A stack cut into more cells than any liner asks (100 m of char at 0.1
    // mm), or heated far longer than any burn, would not end in time or
    // memory: it is taken as burned through, the bond line at the char
    // temperature, which fails every criterion, before anything is allocated.
    const std::uint64_t cells = stack_cells(s);
    if (cells > max_conduction_cells || conduction_work(cells, s.t_start, s.t_end, s.soak) > max_conduction_work) {
        out.burned_through = true;
        const double held = std::fmax(s.initial_t, s.char_t);  // NaN passed over
        out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = held;
        co_return out;
    }

    // Cells, hot side first.
    std::vector<double> dx, k, heat_cap, centre;
    std::vector<char> ablating;
    double depth = 0;        // hot face of the next layer
    double ablate_total = 0;  // A: the ablating layers' summed thickness
    std::size_t n_abl = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (!(layer.thickness > 0)) continue;
        const std::uint64_t n = std::max<std::uint64_t>(layer.cells, 1);
        const double w = layer.thickness / static_cast<double>(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            dx.push_back(w);
            k.push_back(layer.k);
            heat_cap.push_back(layer.density * layer.cp * w);
            centre.push_back((static_cast<double>(j) + 0.5) * w + depth);
            ablating.push_back(layer.ablating);
        }
        depth += layer.thickness;
        if (layer.ablating) {
            ablate_total += layer.thickness;
            n_abl += n;
        }
    }
    const std::size_t n = dx.size();
    if (n == 0) co_return out;
    if (s.keep_trace) out.trace.emplace();

    std::vector<double> g(n - 1);  // conductance between cells i and i + 1
    for (std::size_t i = 0; i + 1 < n; ++i) g[i] = 1 / (dx[i] / (2 * k[i]) + dx[i + 1] / (2 * k[i + 1]));
    std::size_t wall_cells = 0;
    for (const char a : ablating) wall_cells += a ? 0 : 1;
    // With the ablating cells first, the wall's mean sums only the wall's
    // cells: the ablating ones before them add zeros to a zero.
    const bool ablating_first = std::ranges::all_of(ablating.begin(), ablating.begin() + static_cast<std::ptrdiff_t>(n_abl),
                                                    [](char a) { return a != 0; });
    // Cells of the same heat capacity in a row (the cells of a layer) share
    // one quotient by the step: where each such run starts, and n.
    std::vector<std::size_t> cap_runs{0};
    for (std::size_t i = 1; i < n; ++i) {
        if (bits(heat_cap[i]) != bits(heat_cap[i - 1])) cap_runs.push_back(i);
    }
    cap_runs.push_back(n);
    // Where each row's repeat of quotient and couplings ends (rows with both
    // neighbours): the rows of a layer's inside.
    std::vector<std::size_t> repeat_end(n, n);
    for (std::size_t i = n - 1; i-- > 1;) {
        const bool repeats = i + 2 < n && bits(heat_cap[i + 1]) == bits(heat_cap[i]) && bits(g[i]) == bits(g[i - 1]) &&
                             bits(g[i + 1]) == bits(g[i]);
        repeat_end[i] = repeats ? repeat_end[i + 1] : i + 1;
    }

    // Row i's entries are those of every row from same_from[i] to i where
    // none of them has a film or a removed neighbour: the rows of a repeat.
    std::vector<std::size_t> same_from(n);
    for (std::size_t i = 0; i < n; ++i) same_from[i] = i >= 2 && i + 1 < n && repeat_end[i - 1] > i ? same_from[i - 1] : i;

    std::optional<std::size_t> probe;
    if (s.probe_depth) {
        probe = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (std::abs(centre[i] - *s.probe_depth) < std::abs(centre[*probe] - *s.probe_depth)) probe = i;
        }
    }

    const double t_end = s.t_end;
    // A start or end that is not finite, or a soak that is not, would never
    // let the steps end.
    if (!std::isfinite(s.t_start) || !std::isfinite(t_end) || !(t_end > s.t_start + 1e-12)) co_return out;
    const double soak = std::isfinite(s.soak) ? s.soak : 0.0;
    const double dt_burn = std::min(0.02, std::max(0.0001, (t_end - s.t_start) / 300));
    const double interval = (t_end - s.t_start + soak + 30) / 400;
    const double sigma_eps = s.emissivity * STEFAN_BOLTZMANN;
    const double char_t = s.char_t;
    const double char4 = char_t * char_t * char_t * char_t;

    // Cells whose centres rise from the hot face put the cells the front has
    // passed first: then finding them takes no walk over every cell.
    bool rising = true;
    for (std::size_t i = 1; i < n; ++i) rising = rising && centre[i - 1] < centre[i];
    const bool outer_film = s.outer_h > 0;
    const double outer_s = outer_film ? 1 / (dx[n - 1] / (2 * k[n - 1]) + 1 / s.outer_h) : 0.0;
    // The cells behind the front sit at the char temperature, and the solve
    // can leave them out when that changes no bit of the others (see below).
    const bool char_t_exact = std::isfinite(char_t) && char_t > 0;

    std::vector<double> temp(n, s.initial_t);
    // The right side of a step is built over the temperatures, which the
    // solve then turns into the step's.
    double cap_step_for = 0;  // the step length `rows` holds M_i / K for
    std::vector<char> removed(n, 0);
    std::size_t surface = 0;  // the first cell not removed; n when every one is
    bool removed_first = true;  // every removed cell lies before the surface
    bool removed_known = false;
    bool removed_may = false;
    std::size_t removed_passed = 0;

    // The system of a step: lower lo, diagonal diag, upper up. `base` is the
    // diagonal without the films of the step (the front's, the gas's, the
    // outside's), which touch at most three rows. Its factorisation runs from
    // the last row up: rows from `valid_from` on hold the pivots of the
    // matrix as it stands, and only the rows above a changed one take new
    // ones. Every pivot is the same function of the same numbers as a
    // factorisation from scratch, so the temperatures are too.
    std::vector<double> rows(row_at * n), up(n), base(n), diag(n), factored_d(n);
    const auto cap_step = [&](std::size_t i) { return rows[row_at * i + cap_at]; };
    std::size_t valid_from = n;
    // The surface and the removed cells' order when the matrix was last built.
    std::size_t built_surface = n;
    bool built_removed_first = false;
    std::array<std::size_t, 3> touched{};
    std::size_t n_touched = 0;
    auto sweep_of = [&](Sweep::Direction direction, std::size_t lowest, std::size_t plain_end) {
        // Behind the surface the rows are the cells' own, without films
        // but at the last, when the removed cells all lie in front of it.
        return Sweep{direction,   n,           plain_end, lowest,     temp.data(),      rows.data(),
                     up.data(),   diag.data(), factored_d.data(), valid_from, 0, false, same_from.data(),
                     removed_first ? surface + 1 : n};
    };
    auto factor_down_to = [&](std::size_t lowest) {
        Sweep f = sweep_of(Sweep::factor, lowest, n);
        factor_alone(f);
        valid_from = std::min(valid_from, lowest);
    };

    bool front_mode = !s.gas_side;
    double front = 0;  // I: the front's depth from the hot face
    double u = s.t_start;
    double since_record = 0;
    bool first = true;
    int quiet = 0;
    double falling_for = 0;  // accumulated time of steps on which the bond line cooled
    double bond_prev = s.initial_t;

    // The bond line's face value between the last ablating cell and the first
    // wall cell, the cells' conductances to it worked out once.
    const bool faced = n_abl > 0 && n_abl < n;
    const double face_a = faced ? 2 * k[n_abl] / dx[n_abl] : 0.0;
    const double face_b = faced ? 2 * k[n_abl - 1] / dx[n_abl - 1] : 0.0;
    auto face_value = [&] { return (face_a * temp[n_abl] + face_b * temp[n_abl - 1]) / (face_a + face_b); };
    // Each cell's hot face and the resistance from it to the centre.
    std::vector<double> hot_faces(n), half_resistance(n);
    for (std::size_t i = 0; i < n; ++i) {
        hot_faces[i] = centre[i] - dx[i] / 2;
        half_resistance[i] = dx[i] / (2 * k[i]);
    }

    for (;;) {
        double step;
        if (u < t_end - 1e-12) {
            step = std::min(dt_burn, t_end - u);
        } else if (u < t_end + soak - 1e-12) {
            step = std::min(t_end + soak - u, std::min(0.1, 0.02 + 0.01 * (u - t_end)));
        } else {
            step = std::min(2.0, 0.05 + 0.02 * (u - (t_end + soak)));
        }
        const double end = u + step;  // L
        const bool in_burn = end <= t_end + 1e-12;

        // Front and gas side.
        bool may_remove = false;
        std::optional<GasFilm> film;  // the gas condition of a heating step
        if (front_mode) {
            if (in_burn) {
                const double r = s.recession_rate ? s.recession_rate(u + step / 2) : 0.0;
                front += std::max(r, 0.0) * step;
                if (front > ablate_total) front = ablate_total;
            }
            may_remove = end <= t_end + soak + 1e-12;
        } else if (in_burn) {
            if (auto f = s.gas_side(end); f && f->h > 0) film = f;
        }
        const bool all_ablated = front >= ablate_total - 1e-15;
        if (n_abl > 0 && all_ablated) out.burned_through = true;

        // The cells the front has passed.
        bool removed_changed = false;
        if (rising) {
            std::size_t passed = 0;
            if (may_remove) {
                passed = removed_passed;
                if (passed > 0 && !(front >= centre[passed - 1])) passed = 0;
                while (passed < n && front >= centre[passed]) ++passed;
            }
            if (!removed_known || may_remove != removed_may || passed != removed_passed) {
                removed_changed = true;
                removed_may = may_remove;
                removed_passed = passed;
                surface = n;
                for (std::size_t i = 0; i < n; ++i) {
                    removed[i] = may_remove && ablating[i] && i < passed;
                    if (!removed[i] && surface == n) surface = i;
                }
                removed_first = std::none_of(removed.begin() + static_cast<std::ptrdiff_t>(surface), removed.end(),
                                             [](char r) { return r != 0; });
            }
        } else {
            removed_changed = !removed_known;
            surface = n;
            for (std::size_t i = 0; i < n; ++i) {
                const char r = may_remove && ablating[i] && front >= centre[i];
                removed_changed = removed_changed || r != removed[i];
                removed[i] = r;
                if (!r && surface == n) surface = i;
            }
            removed_first = std::none_of(removed.begin() + static_cast<std::ptrdiff_t>(surface), removed.end(),
                                         [](char r) { return r != 0; });
        }
        removed_known = true;

        // The matrix without the films: new when the step length or the
        // removed cells change, and then factored again from the last row.
        const bool new_step = step != cap_step_for;
        if (new_step) {
            for (std::size_t r = 0; r + 1 < cap_runs.size(); ++r) {
                fill_at(heat_cap[cap_runs[r]] / step, cap_at, cap_runs[r], cap_runs[r + 1], rows.data());
            }
            cap_step_for = step;
        }
        const std::array<std::size_t, 3> before = touched;
        const std::size_t n_before = n_touched;
        // The rows the removed cells change: all of them, unless the removed
        // cells lie before the surface now and at the last build, when only
        // the rows up to the lower of the two surfaces do.
        std::size_t rebuilt = n;  // rows [0, rebuilt) are built again
        if (new_step || !built_removed_first || !removed_first) {
            rebuilt = n;
        } else if (removed_changed) {
            rebuilt = std::min(std::max(surface, built_surface) + 1, n);
        } else {
            rebuilt = 0;
        }
        if (removed_changed) {
            // The couplings change only with the removed cells.
            for (std::size_t i = 0; i < rebuilt; ++i) {
                rows[row_at * i + lo_at] = !removed[i] && i > 0 && !removed[i - 1] ? -g[i - 1] : 0;
                up[i] = !removed[i] && i + 1 < n ? -g[i] : 0;
            }
        }
        if (new_step || removed_changed) {
            if (removed_first) {
                // Removed rows, the surface's (no coupling in front of it),
                // then the rows behind it, the last with no coupling after it.
                const std::size_t c = std::min(surface, rebuilt);
                fill_rows(1.0, 0, c, base.data(), diag.data());
                if (surface < rebuilt) {
                    double b = cap_step(surface);
                    if (surface + 1 < n) b += g[surface];
                    base[surface] = diag[surface] = b;
                    const std::size_t inner_end = std::min(rebuilt, n - 1);
                    inner_diagonal(rows.data(), g.data(), repeat_end.data(), base.data(), diag.data(), surface + 1,
                                   inner_end);
                    if (rebuilt == n && surface + 1 < n) base[n - 1] = diag[n - 1] = cap_step(n - 1) + g[n - 2];
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    if (removed[i]) {
                        base[i] = diag[i] = 1;
                        continue;
                    }
                    double b = cap_step(i);
                    if (i > 0 && !removed[i - 1]) b += g[i - 1];
                    if (i + 1 < n) b += g[i];
                    base[i] = diag[i] = b;
                }
            }
            // The films of the last step on rows not built again come off.
            for (std::size_t j = 0; j < n_before; ++j) {
                if (before[j] >= rebuilt) diag[before[j]] = base[before[j]];
            }
            valid_from = rebuilt == n ? n : std::max(valid_from, rebuilt);
            built_surface = surface;
            built_removed_first = removed_first;
        } else {
            for (std::size_t j = 0; j < n_before; ++j) diag[before[j]] = base[before[j]];
        }
        n_touched = 0;

        bool flux_limited = false;
        double surface_rhs = 0;  // what the front adds to the surface cell's right side
        if (may_remove && surface < n) {
            const std::size_t c = surface;
            const double hot_face = hot_faces[c];
            const double r_front = c > 0 && hot_face >= front ? half_resistance[c] + (hot_face - front) / k[c - 1]
                                                               : std::max(centre[c] - front, 0.0) / k[c];
            const double g_front = 1 / std::max(r_front, 1e-12);
            bool hold = true;
            if (s.gas_side) {
                // Entered from heating: the front stays at the char temperature
                // only while the gas brings the heat that takes.
                double q = 0;
                if (in_burn) {
                    if (auto f = s.gas_side(end)) {
                        const double tg4 = f->gas_t * f->gas_t * f->gas_t * f->gas_t;
                        q = sigma_eps * (tg4 - char4) + f->h * (f->gas_t - char_t);
                    }
                }
                if (q < (char_t - temp[c]) * g_front) {
                    surface_rhs = std::max(q, 0.0);
                    flux_limited = true;
                    hold = false;
                }
            }
            if (hold) {
                diag[c] += g_front;
                touched[n_touched++] = c;
                surface_rhs = g_front * char_t;
            }
        }

        double film_s = 0;  // S of the gas condition
        double film_rhs = 0;
        if (film) {
            const double t0 = temp[0];
            const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
            film_s = 1 / (dx[0] / (2 * k[0]) + 1 / film->h);
            diag[0] += film_s;
            touched[n_touched++] = 0;
            film_rhs = film_s * film->gas_t + sigma_eps * (tg4 - t0 * t0 * t0 * t0);
        }
        const bool outer = outer_film && !removed[n - 1];
        if (outer) {
            diag[n - 1] += outer_s;
            touched[n_touched++] = n - 1;
        }
        // A row whose diagonal differs from the one it was factored with
        // takes new pivots, and so does every row above it.
        auto changed = [&](std::size_t r) {
            if (r >= valid_from && diag[r] != factored_d[r]) valid_from = r + 1;
        };
        for (std::size_t j = 0; j < n_before; ++j) changed(before[j]);
        for (std::size_t j = 0; j < n_touched; ++j) changed(touched[j]);

        // The right side: the rows behind the surface, but the last, take
        // theirs in the elimination below; these are the others.
        const std::size_t plain_from = removed_first ? std::min(surface + 1, n) : n;
        if (removed_first) {
            fill_rows(char_t, 0, surface, temp.data());
            if (surface < n) temp[surface] = cap_step(surface) * temp[surface];
            if (plain_from < n) temp[n - 1] = cap_step(n - 1) * temp[n - 1];
        } else {
            for (std::size_t i = 0; i < n; ++i) temp[i] = removed[i] ? char_t : cap_step(i) * temp[i];
        }
        if (may_remove && surface < n) temp[surface] += surface_rhs;
        if (film) temp[0] += film_rhs;
        if (outer) temp[n - 1] += outer_s * s.outer_t;

        // Elimination from the last row up, then substitution down. The cells
        // in front of the surface are removed: their rows hold the char
        // temperature and touch no other row, so with finite numbers they
        // come out as exactly that temperature and the surface row as its
        // own quotient; the solve then starts at the surface.
        std::size_t lowest = surface > 0 && surface < n && char_t_exact ? surface : 0;
        // The sweeps are the driver's (see `Sweep`), all of the step at once
        // but where the top row's value is not finite: then the rows in
        // front of the surface are solved too, here.
        Sweep sweep = sweep_of(Sweep::step, lowest, std::max(plain_from, lowest));
        valid_from = std::min(valid_from, lowest);
        co_yield &sweep;
        if (sweep.alone) {
            double x = sweep.x;  // the row below, carried in a register
            const std::size_t from = lowest;
            lowest = 0;
            factor_down_to(0);
            for (std::size_t i = from; i-- > 0;) x = temp[i] -= rows[row_at * i + w_at] * x;
            x = temp[0] *= rows[inv_at];
            sweep.direction = Sweep::down;
            sweep.lowest = 0;
            sweep.x = x;
            co_yield &sweep;
        }

        // The surface reaching the char temperature turns the hot face into
        // the char front from the next step on.
        if (film) {
            const double t0 = temp[0];
            const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
            const double surface_t =
                t0 + (sigma_eps * (tg4 - t0 * t0 * t0 * t0) + film_s * (film->gas_t - t0)) * dx[0] / (2 * k[0]);
            if (surface_t >= char_t && ablating[0]) front_mode = true;
        }

        if (probe && in_burn) raise(out.probe_peak, temp[*probe]);

        double bond;  // U
        if (n_abl < n && flux_limited && all_ablated) {
            bond = temp[n_abl];
        } else if (n_abl == 0) {
            bond = temp[0];
        } else if (!may_remove) {
            bond = n_abl >= n ? temp[n - 1] : face_value();
        } else if (all_ablated) {
            bond = char_t;
        } else if (n_abl >= n) {
            bond = temp[n - 1];
        } else if (front >= centre[n_abl - 1]) {
            // The front sits on the last of the ablating material.
            const double c = k[n_abl - 1] / std::max(ablate_total - front, 1e-12);
            bond = (face_a * temp[n_abl] + c * char_t) / (face_a + c);
        } else {
            bond = face_value();
        }

        double wall_mean = bond;  // V
        if (wall_cells > 0) {
            double sum = 0;
            if (ablating_first) {
                sum = sum_rows(temp.data(), n_abl, n);
            } else {
                for (std::size_t i = 0; i < n; ++i) sum += ablating[i] ? 0.0 : temp[i];
            }
            wall_mean = sum / static_cast<double>(wall_cells);
        }

        if (bond > out.peak_bond) {
            out.peak_bond = bond;
            out.t_peak = end;
        }
        raise(out.peak_wall_mean, wall_mean);
        raise(out.peak_outer, temp[n - 1]);
        if (!in_burn) out.past_burn = true;
        if (in_burn) {
            raise(out.peak_bond_in_burn, bond);
            out.bond_at_burn_end = bond;
            if (s.strength_margin) {
                if (auto m = s.strength_margin(end, bond); m && (!out.least_margin || *m < out.least_margin->first))
                    out.least_margin = std::pair{*m, end};
            }
        }

        if (out.trace) {
            since_record += step;
            if (first || since_record >= interval) {
                ConductionTrace& tr = *out.trace;
                tr.t.push_back(end);
                tr.bond.push_back(bond);
                tr.wall.push_back(bond);
                tr.wall_mean.push_back(wall_mean);
                tr.outer.push_back(temp[n - 1]);
                tr.front.push_back(front);
                since_record = 0;
            }
        }
        first = false;

        if (s.stop_at_burn_end && end >= t_end - 1e-12) break;
        if (end > t_end + soak) {
            if (s.end_after_peak) {
                falling_for = bond < bond_prev - 1e-6 ? falling_for + step : 0;
                if (falling_for > 10 || end > t_end + soak + 900) break;
            } else {
                // Not a number counts as not quiet.
                quiet = (bond - bond_prev) / step < 0.005 ? quiet + 1 : 0;
                if (quiet > 4 || end > t_end + soak + 900) break;
            }
        }
        // Past the burn the front, the burn-through and the margin are final;
        // a peak only grows.
        const bool margin_fails = s.stop.margin_below &&
                                  (out.burned_through || (out.least_margin && out.least_margin->first < *s.stop.margin_below));
        if ((s.stop.past_burn && !in_burn) ||
            (s.stop.above && (out.burned_through || out.peak_bond > *s.stop.above)) || margin_fails) {
            out.stopped = true;
            break;
        }
        bond_prev = bond;
        u = end;
    }
    co_return out;
}

}  // namespace

bool answers(const ConductionResult& r, const ConductionStop& stop) {
    if (!r.stopped) return true;
    return (stop.past_burn && r.past_burn) || (stop.above && (r.burned_through || r.peak_bond > *stop.above)) ||
           (stop.margin_below &&
            (r.burned_through || (r.least_margin && r.least_margin->first < *stop.margin_below)));
}

ConductionResult conduct_1d(const ConductionSetup& s) {
    ConductionSteps run = conduction_steps(s);
    while (Sweep* sweep = run.next()) sweep_all(std::span(&sweep, 1));
    return run.result();
}

ConductionPool::Ticket ConductionPool::add(const ConductionSetup& setup, Done done, bool ahead) {
    const Ticket ticket = ahead_.size();
    ahead_.push_back(ahead);
    dropped_.push_back(0);
    waiting_.push_back({&setup, std::move(done), stack_cells(setup), ticket});
    return ticket;
}

void ConductionPool::need(Ticket ticket) {
    if (ticket < ahead_.size()) ahead_[ticket] = 0;
}

void ConductionPool::drop(Ticket ticket) {
    if (ticket < dropped_.size() && !dropped_[ticket]) {
        dropped_[ticket] = 1;
        ++drops_;
    }
}

namespace {

// A run under way in the pool, or set aside with the sweep it last asked for.
struct PoolRun {
    std::optional<ConductionSteps> steps;
    ConductionPool::Done done;
    std::uint64_t cells = 0;
    ConductionPool::Ticket ticket = 0;
    Sweep* asked = nullptr;
};

}  // namespace

void ConductionPool::run() {
    // Four runs go at once; a run that ends hands its result on and gives its
    // place to a run waiting, which asks first for pivots, as the others then
    // do. A run added by a result starts once a place is free. Runs side by
    // side go together as far as the shortest, so the run that takes a place
    // is the first of those waiting with as many cells as the longest going.
    // A run set aside goes on before a new one of its kind starts; a run
    // ahead of need goes only where no other waits.
    constexpr std::size_t width = 4;
    std::array<PoolRun, width> places;
    std::vector<PoolRun> aside;
    const auto is_ahead = [&](Ticket t) { return ahead_[t] != 0; };
    const auto longest_going = [&] {
        std::optional<std::uint64_t> longest;
        for (const PoolRun& p : places) {
            if (p.asked) longest = std::max(longest.value_or(0), p.cells);
        }
        return longest;
    };
    // The next run for a free place, of those needed or of those ahead.
    const auto take_next = [&](bool ahead) -> std::optional<PoolRun> {
        for (auto it = aside.begin(); it != aside.end(); ++it) {
            if (is_ahead(it->ticket) == ahead && !dropped_[it->ticket]) {
                PoolRun r = std::move(*it);
                aside.erase(it);
                return r;
            }
        }
        const std::optional<std::uint64_t> longest = longest_going();
        auto pick = waiting_.end();
        const auto distance = [&](const Job& job) {
            return job.cells > *longest ? job.cells - *longest : *longest - job.cells;
        };
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (is_ahead(it->ticket) != ahead || dropped_[it->ticket]) continue;
            if (pick == waiting_.end() || (longest && distance(*it) < distance(*pick))) pick = it;
        }
        if (pick == waiting_.end()) return std::nullopt;
        Job job = std::move(*pick);
        waiting_.erase(pick);
        PoolRun r;
        r.steps.emplace(conduction_steps(*job.setup));
        r.done = std::move(job.done);
        r.cells = job.cells;
        r.ticket = job.ticket;
        r.asked = r.steps->next();
        return r;
    };
    const auto needed_waits = [&] {
        return std::ranges::any_of(aside, [&](const PoolRun& r) { return !is_ahead(r.ticket); }) ||
               std::ranges::any_of(waiting_, [&](const Job& j) { return !is_ahead(j.ticket); });
    };
    for (;;) {
        // Runs dropped, then every free place filled, ends handed on (which
        // may add, need or drop runs), and runs ahead of need set aside for
        // needed ones, until nothing more is dropped.
        for (;;) {
            for (PoolRun& p : places) {
                if (p.steps && dropped_[p.ticket]) p = PoolRun{};
            }
            std::erase_if(aside, [&](const PoolRun& r) { return dropped_[r.ticket] != 0; });
            std::erase_if(waiting_, [&](const Job& j) { return dropped_[j.ticket] != 0; });
            const std::uint64_t drops_seen = drops_;
            for (PoolRun& p : places) {
                while (!p.asked) {
                    if (p.steps) {
                        ConductionResult result = p.steps->result();
                        Done done = std::move(p.done);
                        p = PoolRun{};
                        done(std::move(result));
                    }
                    std::optional<PoolRun> next = take_next(false);
                    if (!next) next = take_next(true);
                    if (!next) break;
                    p = std::move(*next);
                }
            }
            for (PoolRun& p : places) {
                if (!p.asked || !is_ahead(p.ticket) || !needed_waits()) continue;
                aside.push_back(std::move(p));
                p = PoolRun{};
                if (std::optional<PoolRun> next = take_next(false)) p = std::move(*next);
            }
            if (drops_ == drops_seen) break;
        }
        std::array<Sweep*, width> asked{};
        for (std::size_t k = 0; k < width; ++k) asked[k] = places[k].asked;
        if (std::ranges::none_of(asked, [](const Sweep* s) { return s != nullptr; })) break;
        sweep_all(asked);
        for (PoolRun& p : places) {
            if (p.asked) p.asked = p.steps->next();
        }
    }
}

std::vector<ConductionResult> conduct_1d_each(std::span<const ConductionSetup> setups) {
    std::vector<ConductionResult> out(setups.size());
    ConductionPool pool;
    for (std::size_t i = 0; i < setups.size(); ++i) {
        pool.add(setups[i], [&out, i](ConductionResult&& r) { out[i] = std::move(r); });
    }
    pool.run();
    return out;
}

// ---------------------------------------------------------------- radial conduction

HeatTrace radial_heat_transient(double r_inner, std::span<const WallLayer> layers, double t0, double h_outer,
                                double emissivity, double t_end, const GasBoundary& gas,
                                std::optional<double> probe, std::optional<double> stop_above) {
    HeatTrace out;
    constexpr double two_pi = 2 * std::numbers::pi;

    std::vector<double> face{r_inner};  // r_0 .. r_N
    std::vector<double> k, rho_cp;
    std::vector<char> structural;
    for (const WallLayer& layer : layers) {
        if (!(layer.thickness > 0)) continue;
        const int cells = layer.structural ? 8 : 24;
        const double start = face.back();
        for (int j = 1; j <= cells; ++j) {
            face.push_back(start + static_cast<double>(j) * layer.thickness / cells);
            k.push_back(layer.material.k);
            rho_cp.push_back(layer.material.density * layer.material.cp);
            structural.push_back(layer.structural);
        }
    }
    const std::size_t n = k.size();
    if (n == 0 || !std::isfinite(t_end)) return out;

    std::vector<double> centre(n), cap(n), g(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        centre[i] = (face[i] + face[i + 1]) / 2;
        cap[i] = rho_cp[i] * std::numbers::pi * (face[i + 1] - face[i]) * (face[i + 1] + face[i]);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        g[i] = 1 / (std::log(face[i + 1] / centre[i]) / (two_pi * k[i]) +
                    std::log(centre[i + 1] / face[i + 1]) / (two_pi * k[i + 1]));
    }
    const double r0 = face[0];
    const double r_in = std::log(centre[0] / r0) / (two_pi * k[0]);
    const double g_out = 1 / (1 / std::max(h_outer * two_pi * face[n], 1e-12) +
                              std::log(face[n] / centre[n - 1]) / (two_pi * k[n - 1]));
    std::size_t probe_cell = 0;
    if (probe) {
        const double r = r_inner + *probe;
        for (std::size_t i = 1; i < n; ++i) {
            if (std::abs(centre[i] - r) < std::abs(centre[probe_cell] - r)) probe_cell = i;
        }
    }

    std::vector<double> temp(n, t0);
    Tridiagonal sys(n);
    for (std::size_t i = 0; i + 1 < n; ++i) sys.u[i] = sys.l[i + 1] = -g[i];
    // The diagonal without the gas film: C_i / dt plus the conductances,
    // worked out again when the step length changes.
    std::vector<double> rhs(n), cap_dt(n), diag(n);
    double matrix_dt = 0, matrix_film = 0;  // what the matrix was last built for
    const double dt_burn = std::clamp(t_end / 600, 0.002, 0.02);
    const double interval = (t_end + 60) / 400;
    double t = 0;
    double countdown = 0;
    double falling_for = 0;  // accumulated time of steps on which the metal cooled
    double metal_prev = t0;
    bool past_burnout = false;

    for (;;) {
        const double before = t;
        double dt;
        if (before < t_end) {
            dt = std::max(std::min(dt_burn, t_end - before), 1e-6);
            // The last burn step ends exactly at burnout.
            t = dt >= t_end - before ? t_end : before + dt;
        } else {
            dt = std::min(0.05 + 0.02 * (before - t_end), 1.0);
            t = before + dt;
        }
        std::optional<GasFilm> film;
        if (gas && t <= t_end + 1e-9) film = gas(t);

        const double film_g = film && film->h > 0 ? 1 / (1 / (film->h * two_pi * r0) + r_in) : 0.0;
        const bool new_matrix = dt != matrix_dt || film_g != matrix_film;
        if (dt != matrix_dt) {
            for (std::size_t i = 0; i < n; ++i) {
                cap_dt[i] = cap[i] / dt;
                diag[i] = cap_dt[i] + (i > 0 ? g[i - 1] : 0.0) + (i + 1 < n ? g[i] : g_out);
            }
        }
        for (std::size_t i = 0; i < n; ++i) rhs[i] = cap_dt[i] * temp[i];
        if (film) {
            rhs[0] += film_g * film->gas_t;
            // Radiation heats the face whenever there is gas, film or not.
            const double tg2 = film->gas_t * film->gas_t;
            const double t2 = temp[0] * temp[0];
            rhs[0] += emissivity * STEFAN_BOLTZMANN * two_pi * r0 * (tg2 * tg2 - t2 * t2);
        }
        rhs[n - 1] += g_out * t0;
        // The matrix changes only with the step length and the film.
        if (new_matrix) {
            std::copy(diag.begin(), diag.end(), sys.d.begin());
            sys.d[0] += film_g;
            sys.solve(rhs);
            matrix_dt = dt;
            matrix_film = film_g;
        } else {
            sys.resolve(rhs);
        }
        temp.swap(rhs);

        double metal = std::nan("");
        for (std::size_t i = 0; i < n; ++i) {
            if (structural[i] && (std::isnan(metal) || temp[i] > metal)) metal = temp[i];
        }
        if (!std::isfinite(metal)) metal = temp[n - 1];

        if (metal > out.peak) {
            out.peak = metal;
            out.peak_t = t;
        }
        raise(out.outer_peak, temp[n - 1]);
        if (probe && t <= t_end + 1e-9) raise(out.probe_peak, temp[probe_cell]);
        const bool first_past = t >= t_end && !past_burnout;
        past_burnout = past_burnout || t >= t_end;
        if (std::abs(t - t_end) < dt / 2 + 1e-9) {
            out.at_burnout = metal;
        } else if (first_past && out.at_burnout == 0) {
            out.at_burnout = metal;
        }
        if (t <= t_end + dt / 2 + 1e-9) raise(out.peak_burning, metal);

        countdown -= dt;
        if (countdown <= 0) {
            out.t.push_back(t);
            out.metal_max.push_back(metal);
            out.outer.push_back(temp[n - 1]);
            out.inner.push_back(temp[0]);
            countdown = interval;
        }

        if (t > t_end) {
            falling_for = metal < metal_prev - 1e-6 ? falling_for + dt : 0;
            if (t > t_end + 600 || falling_for > 10) break;
        }
        if (stop_above && out.peak > *stop_above) break;
        metal_prev = metal;
    }
    return out;
}

// ---------------------------------------------------------------- heat along the case

GasProps gas_props(const CaseDesign& design, const CaseLoads* loads) {
    if (loads) {
        const GasIn& g = loads->gas;
        return GasProps{g.cp, g.viscosity, g.prandtl, g.chamber_t, g.gamma, g.molar_mass,
                        g.condensed_mass_fraction.value_or(0.0)};
    }
    const Loads& l = design.loads;
    return GasProps{std::nullopt, std::nullopt, std::nullopt, l.gas_t, l.gamma, l.molar_mass, l.condensed_fraction};
}

double gas_emissivity(const GasProps& gas) { return std::fmin(0.1 + 1.6 * gas.condensed_fraction, 0.6); }

double gas_film_coefficient(const GasProps& gas, double g, double d) {
    const double mu = gas.viscosity ? *gas.viscosity
                                    : 4.66e-9 * std::sqrt(gas.molar_mass) * std::pow(1.8 * gas.chamber_t, 0.6) * 17.857967;
    const double cp = gas.cp ? *gas.cp : gas.gamma / (gas.gamma - 1) * 8314.462618 / gas.molar_mass;
    const double pr = gas.prandtl ? *gas.prandtl : 4 * gas.gamma / (9 * gas.gamma - 5);
    const double k = mu * cp / pr;
    const double re = g * d / mu;
    return 0.023 * std::pow(re, 0.8) * std::pow(pr, 0.4) * k / d;
}

double wall_temp_limit(const CaseDesign& design) {
    if (design.factors.wall_temp_limit) return *design.factors.wall_temp_limit;
    if (design.tube.winding) return design.tube.winding->tg_c - 28 + 273.15;
    if (const Material* m = material_by_key(design.tube.material); m && m->temp_limit_c) return *m->temp_limit_c + 273.15;
    return 423.15;
}

bool is_charring(const Material& material) {
    return material.char_temp_c && material.char_rate && !is_epdm_liner_key(material.key);
}

namespace {

constexpr double inch = units::inch;

// The station stack's outside film and the closure ends', W/(m²·K).
constexpr double STATION_H_OUTER = 10;
constexpr double END_H_OUTER = 5;

// What every conduction of one heat analysis shares.
struct HeatContext {
    GasProps gas;
    double emissivity = 0;
    double burn = 0;     // s
    double ambient = 0;  // K
    double d_liner = 0;  // liner inside diameter, m
    TimeLookup profile;  // the case-loads run's profile times
};

// The film of the gas at mass flux g in a passage of diameter d, the liner's
// inside diameter standing in for a diameter not above 0; 0 without flow.
double film_at(const HeatContext& c, double g, double d) {
    const double dd = d > 0 ? d : c.d_liner;
    return g > 0 && dd > 0 ? gas_film_coefficient(c.gas, g, dd) : 0.0;
}

// The mass flux and hydraulic diameter of one station over time: a station of
// a case-loads run, or constant values for typed loads.
struct StationSource {
    const Run* run = nullptr;
    std::size_t index = 0;
    double g = 0;
    double d = 0;
    std::pair<double, double> at(const HeatContext& c, double t) const {
        return run ? run_curves_at(*run, c.profile, index, t) : std::pair{g, d};
    }
};

// The trace of a wall that never sees the gas.
HeatTrace ambient_trace(double ambient) {
    HeatTrace h;
    h.peak = h.at_burnout = h.outer_peak = h.peak_burning = ambient;
    return h;
}

ConductionLayer conduction_layer(const Material& m, double thickness, std::uint64_t cells, bool ablating) {
    return ConductionLayer{m.k, m.density, m.cp, thickness, cells, ablating};
}

struct CharFront {
    HeatTrace trace;
    bool chars_through = false;
};

// The char-front conduction of a charring layer in front of metal, heated
// from `t_start` to burnout through `gas`; `char_front_of` reads its result
// as a wall trace.
ConductionSetup char_front_setup(const HeatContext& c, const Material& charring, double thickness,
                                 const Material& metal, double metal_thickness, double t_start, GasBoundary gas,
                                 double h_outer, std::optional<double> probe, bool keep_trace,
                                 std::optional<double> stop_above = std::nullopt) {
    ConductionSetup s;
    s.probe_depth = probe;
    s.layers = {conduction_layer(charring, thickness, ablating_cells(thickness), true),
                conduction_layer(metal, metal_thickness, 8, false)};
    const double rate = charring.char_rate.value_or(0.0);
    s.recession_rate = [rate](double) { return rate; };
    s.initial_t = s.outer_t = c.ambient;
    s.char_t = charring.char_temp_c ? *charring.char_temp_c + 273.15 : 723.15;
    s.t_start = std::fmin(t_start, c.burn);
    s.t_end = c.burn;
    s.outer_h = h_outer;
    s.gas_side = std::move(gas);
    s.emissivity = c.emissivity;
    s.keep_trace = keep_trace;
    s.end_after_peak = true;
    s.stop.above = stop_above;
    return s;
}

CharFront char_front_of(ConductionResult r) {
    CharFront out;
    HeatTrace& h = out.trace;
    h.peak = r.peak_bond;
    h.peak_t = r.t_peak;
    h.at_burnout = r.bond_at_burn_end;
    h.outer_peak = r.peak_outer;
    h.probe_peak = r.probe_peak;
    h.peak_burning = r.peak_bond_in_burn;
    if (r.trace) {
        h.t = std::move(r.trace->t);
        h.metal_max = std::move(r.trace->wall);
        h.outer = std::move(r.trace->outer);
        h.inner = std::move(r.trace->bond);
    }
    out.chars_through = r.burned_through;
    return out;
}

// One station of the tube wall behind the design's liner.
struct Station {
    double z = 0;
    StationSource source;
    std::optional<double> exposed_at;  // none: the gas never reaches the liner here
};

// Everything a station's conduction needs besides the station.
struct TubeWall {
    const HeatContext* ctx = nullptr;
    const Material* liner = nullptr;
    const Material* tube = nullptr;
    bool liner_chars = false;
    double bore = 0;
    double wall = 0;
};

// A gas that heats with one film from `from` to the end of the burn.
GasBoundary steady_gas(GasFilm film, double from, double burn) {
    return [film, from, burn](double t) -> std::optional<GasFilm> {
        if (t < from || t > burn + 1e-9) return std::nullopt;
        return film;
    };
}

// The gas at a station: nothing before the liner there is uncovered or after
// burnout, else the film at the station's flow with the chamber temperature.
GasBoundary station_gas(const HeatContext& c, const Station& st) {
    const double exposed = *st.exposed_at;
    if (!st.source.run) return steady_gas(GasFilm{film_at(c, st.source.g, st.source.d), c.gas.chamber_t}, exposed, c.burn);
    return [&c, source = st.source, exposed](double t) -> std::optional<GasFilm> {
        if (t < exposed || t > c.burn + 1e-9) return std::nullopt;
        const auto [g, d] = source.at(c, t);
        return GasFilm{film_at(c, g, d), c.gas.chamber_t};
    };
}

HeatTrace tube_station_heat(const TubeWall& w, const Station& st, double liner_thickness,
                            std::optional<double> stop_above) {
    const HeatContext& c = *w.ctx;
    std::vector<WallLayer> layers;
    if (liner_thickness > 0) layers.push_back(WallLayer{*w.liner, liner_thickness, false});
    layers.push_back(WallLayer{*w.tube, w.wall, true});
    return radial_heat_transient(w.bore / 2 - liner_thickness, layers, c.ambient, STATION_H_OUTER, c.emissivity,
                                 c.burn, station_gas(c, st), std::nullopt, stop_above);
}

// A station's wall: through the char front of a charring liner, else through
// the radial stack while the gas reaches it, else at ambient. With
// `stop_above` the run only decides whether the wall passes it.
CharFront station_heat(const TubeWall& w, const Station& st, double liner_thickness, bool keep_trace,
                       std::optional<double> stop_above = std::nullopt) {
    const HeatContext& c = *w.ctx;
    if (!st.exposed_at) return CharFront{ambient_trace(c.ambient), false};
    if (w.liner_chars) {
        return char_front_of(conduct_1d(char_front_setup(c, *w.liner, liner_thickness, *w.tube, w.wall,
                                                         *st.exposed_at, station_gas(c, st), STATION_H_OUTER,
                                                         std::nullopt, keep_trace, stop_above)));
    }
    return CharFront{tube_station_heat(w, st, liner_thickness, stop_above), false};
}

// Whether the station's wall behind a liner of the given thickness gets
// hotter than `target`, a charring liner that chars through counting as
// infinitely hot.
bool station_too_hot(const TubeWall& w, const Station& st, double thickness, double target) {
    CharFront r = station_heat(w, st, thickness, false, target);
    return (r.chars_through ? std::numeric_limits<double>::infinity() : r.trace.peak) > target;
}

// Stations fed the same way and uncovered at the same time heat alike.
bool same_station_run(const Station& a, const Station& b) {
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const bool same_exposure = a.exposed_at.has_value() == b.exposed_at.has_value() &&
                               (!a.exposed_at || bits(*a.exposed_at) == bits(*b.exposed_at));
    return !a.source.run && !b.source.run && bits(a.source.g) == bits(b.source.g) &&
           bits(a.source.d) == bits(b.source.d) && same_exposure;
}

// One closure end: its insulator disc, when it has one, in front of the
// closure metal, under a constant film at mass flux g until burnout. A disc
// that chars is followed by its char front, whose run `front` sets up for
// `end_heat` to read.
struct ClosureEnd {
    const Material* disc = nullptr;
    double disc_t = 0;
    const Material* metal = nullptr;
    double length = 0;
    GasBoundary gas;
    std::optional<double> probe;
    std::optional<ConductionSetup> front;
};

std::expected<ClosureEnd, std::string> closure_end(const HeatContext& c, const Closure& closure, double length,
                                                   double g, std::optional<double> groove_depth) {
    ClosureEnd e;
    e.length = length;
    if (closure.insulation) {
        auto m = find_material(closure.insulation->material);
        if (!m) return std::unexpected(m.error());
        e.disc = &m->get();
        e.disc_t = closure.insulation->thickness;
    }
    auto metal = find_material(closure.material);
    if (!metal) return std::unexpected(metal.error());
    e.metal = &metal->get();
    e.gas = steady_gas(GasFilm{film_at(c, g, c.d_liner), c.gas.chamber_t}, 0, c.burn);
    if (groove_depth) e.probe = e.disc_t + *groove_depth;
    if (e.disc && is_charring(*e.disc)) {
        e.front = char_front_setup(c, *e.disc, e.disc_t, *e.metal, length, 0, e.gas, END_H_OUTER, e.probe, true);
    }
    return e;
}

// The end's heat, from the front's run where its disc chars.
HeatTrace end_heat(const HeatContext& c, const ClosureEnd& e, std::optional<ConductionResult> front,
                   std::string_view end_name, std::vector<std::string>& notes) {
    if (e.front) {
        CharFront r = char_front_of(std::move(*front));
        if (r.chars_through) {
            notes.push_back(fmt::format("The {} insulator disc on the {} chars through before burnout: its face is "
                                        "bare to the gas for the rest of the burn. Use a thicker disc ({} now).",
                                        e.disc->name, end_name, inches_mm_text(e.disc_t)));
        }
        return std::move(r.trace);
    }
    std::vector<WallLayer> layers;
    if (e.disc) layers.push_back(WallLayer{*e.disc, e.disc_t, false});
    layers.push_back(WallLayer{*e.metal, e.length, true});
    // A closure is a flat slab: a radius this large has no curvature to speak of.
    return radial_heat_transient(1000, layers, c.ambient, END_H_OUTER, c.emissivity, c.burn, e.gas, e.probe);
}

// The stations along the tube and the burn they see: thirteen for typed
// loads, each station of the erosive (else the first) run for case loads.
struct CaseStations {
    std::vector<Station> stations;
    double burn = 0;  // s
    std::string source;
};

// Thirteen stations along the tube from the typed loads, through a burn of
// `burn` seconds: the typed mass flux rising from a quarter at the head end
// to all of it at the aft end, the typed liner exposure everywhere.
std::vector<Station> typed_stations(const CaseDesign& design, double burn, double d_liner) {
    const Loads& l = design.loads;
    const double exposed = std::fmax(burn - l.liner_exposure, 0.0);
    std::vector<Station> stations;
    for (int i = 0; i <= 12; ++i) {
        const double f = i / 12.0;
        stations.push_back(Station{f * design.tube.length,
                                   StationSource{nullptr, 0, l.mass_flux * std::fmax(f, 0.25), d_liner}, exposed});
    }
    return stations;
}

CaseStations case_stations(const CaseDesign& design, const CaseLoads* loads, double d_liner) {
    CaseStations out;
    if (!loads) {
        out.burn = design.loads.burn_time;
        out.stations = typed_stations(design, out.burn, d_liner);
        out.source =
            "Loads typed in: mass flux assumed to rise linearly from a quarter of the typed value at the head end to "
            "all of it at the aft end, with the same liner exposure everywhere";
        return out;
    }
    const Run* run = erosive_run(*loads);
    if (!run) run = loads->runs.empty() ? &empty_run() : &loads->runs.front();
    const std::string run_text = fmt::format("Granulon case loads, {} run{}", run->label,
                                             run->method ? fmt::format(" ({})", *run->method) : std::string());
    if (run->z.empty()) {
        // Loads without stations along the wall still give the burn and the
        // gas; the wall is worked out as for typed loads rather than left
        // unheated.
        out.burn = run->burn_end > 0 ? run->burn_end : design.loads.burn_time;
        out.stations = typed_stations(design, out.burn, d_liner);
        out.source = fmt::format(
            "{}, which give no stations along the wall: the wall is worked out with the mass flux and liner exposure "
            "typed in, the flux assumed to rise linearly from a quarter of the typed value at the head end to all of "
            "it at the aft end, with the same liner exposure everywhere",
            run_text);
        return out;
    }
    out.burn = run->burn_end;
    // The earlier of the two uncovering times; a list too short or a value
    // that is not a number gives nothing.
    auto time_in = [](const std::vector<std::optional<double>>& list, std::size_t i) -> std::optional<double> {
        if (i >= list.size() || !list[i] || std::isnan(*list[i])) return std::nullopt;
        return list[i];
    };
    for (std::size_t i = 0; i < run->z.size(); ++i) {
        std::optional<double> at = time_in(run->exposed_at, i);
        if (auto end = time_in(run->end_exposed_at, i)) at = at ? std::fmin(*at, *end) : *end;
        out.stations.push_back(Station{run->z[i], StationSource{run, i, 0, 0}, at});
    }
    out.source = run_text;
    return out;
}

// The index of the first station heated as station i is: typed loads give
// every station up to a quarter of the tube the same flux, and such a station
// takes the run of the first like it.
std::size_t first_like(std::span<const Station> stations, std::size_t i) {
    const auto like = std::ranges::find_if(stations.begin(), stations.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const Station& e) { return same_station_run(e, stations[i]); });
    return static_cast<std::size_t>(like - stations.begin());
}

}  // namespace

std::expected<void, std::string> heat_work_within(const CaseDesign& design, const CaseLoads* loads) {
    const CaseStations along = case_stations(design, loads, 0);
    // An automatic plain liner is run again as thick as the search may ask.
    const double bore = design.tube.od - 2 * design.tube.wall;
    const double thickness =
        design.liner.auto_ ? std::fmax(design.liner.thickness, std::fmin(0.2 * bore, 0.015)) : design.liner.thickness;
    const Material* liner = material_by_key(design.liner.material);
    const std::uint64_t cells = liner && is_charring(*liner) ? ablating_cells(thickness) + 8 : 32;
    std::uint64_t work = 0;
    for (std::size_t i = 0; i < along.stations.size() && work <= max_stations_work; ++i) {
        const Station& st = along.stations[i];
        if (!st.exposed_at || first_like(along.stations, i) != i) continue;
        const std::uint64_t more = conduction_work(cells, std::fmin(*st.exposed_at, along.burn), along.burn, 0);
        work = more > max_stations_work ? max_stations_work + 1 : work + more;
    }
    if (work <= max_stations_work) return {};
    return std::unexpected(fmt::format(
        "The heat along the wall would take too long to work out: {} stations through a {} s burn behind a {} in "
        "liner. Use fewer stations in the motor's case loads, or a thinner liner.",
        along.stations.size(), fixed(along.burn, 1), fixed(thickness / inch, 3)));
}

std::expected<HeatResult, std::string> heat_along_case(const CaseDesign& design, const CaseLoads* loads,
                                                       double forward_length, double aft_length,
                                                       std::optional<double> forward_groove_depth,
                                                       std::optional<double> aft_groove_depth, bool wall_stations) {
    if (auto within = heat_work_within(design, loads); !within) return std::unexpected(std::move(within.error()));
    HeatResult out;
    HeatContext ctx;
    ctx.gas = gas_props(design, loads);
    ctx.emissivity = gas_emissivity(ctx.gas);
    ctx.ambient = design.loads.ambient_t;
    out.limit = wall_temp_limit(design);

    auto liner = find_material(design.liner.material);
    if (!liner) return std::unexpected(liner.error());
    auto tube = find_material(design.tube.material);
    if (!tube) return std::unexpected(tube.error());
    TubeWall wall{&ctx, &liner->get(), &tube->get(), is_charring(*liner), design.tube.od - 2 * design.tube.wall,
                  design.tube.wall};
    ctx.d_liner = wall.bore - design.liner.clearance - 2 * design.liner.thickness;

    CaseStations along = case_stations(design, loads, ctx.d_liner);
    const std::vector<Station>& stations = along.stations;
    // Every station reads the profile of one run.
    if (!stations.empty() && stations.front().source.run) {
        ctx.profile = time_lookup(stations.front().source.run->profile_t);
    }
    // The stations whose wall is worked out here.
    const std::span<const Station> heated(stations.data(), wall_stations ? stations.size() : 0);
    ctx.burn = along.burn;
    out.source = std::move(along.source);
    out.burn_end = ctx.burn;

    // Both ends, which the liner does not change.
    const double g_last = stations.empty() ? 0.0 : stations.back().source.at(ctx, ctx.burn).first;
    const double g_aft = g_last > 0 ? g_last : design.loads.mass_flux;
    auto fwd_end = closure_end(ctx, design.forward, forward_length, 0.25 * g_aft, forward_groove_depth);
    if (!fwd_end) return std::unexpected(fwd_end.error());
    auto aft_end = closure_end(ctx, design.aft, aft_length, g_aft, aft_groove_depth);
    if (!aft_end) return std::unexpected(aft_end.error());

    // The char fronts of a charring liner's stations, the first of each that
    // heat alike, and of the ends' discs, side by side.
    std::vector<std::optional<ConductionResult>> fronts(heated.size());
    std::optional<ConductionResult> fwd_front, aft_front;
    {
        std::deque<ConductionSetup> setups;
        ConductionPool pool;
        for (std::size_t i = 0; i < heated.size(); ++i) {
            const Station& st = heated[i];
            if (!wall.liner_chars || !st.exposed_at || first_like(heated, i) != i) continue;
            setups.push_back(char_front_setup(ctx, *wall.liner, design.liner.thickness, *wall.tube, wall.wall,
                                              *st.exposed_at, station_gas(ctx, st), STATION_H_OUTER, std::nullopt,
                                              true));
            pool.add(setups.back(), [&fronts, i](ConductionResult&& r) { fronts[i] = std::move(r); });
        }
        if (fwd_end->front) pool.add(*fwd_end->front, [&](ConductionResult&& r) { fwd_front = std::move(r); });
        if (aft_end->front) pool.add(*aft_end->front, [&](ConductionResult&& r) { aft_front = std::move(r); });
        pool.run();
    }

    std::optional<std::size_t> charred;  // the first station whose liner chars through
    double hottest = 0;
    bool traced = false;  // the worst station's history is in tube_trace
    std::vector<CharFront> runs;
    runs.reserve(heated.size());
    for (std::size_t i = 0; i < heated.size(); ++i) {
        const Station& st = heated[i];
        const auto [g, d] = st.source.at(ctx, ctx.burn);
        const std::size_t like = first_like(heated, i);
        if (like != i) {
            runs.push_back(runs[like]);
        } else if (fronts[i]) {
            runs.push_back(char_front_of(std::move(*fronts[i])));
        } else {
            runs.push_back(station_heat(wall, st, design.liner.thickness, wall.liner_chars));
        }
        const CharFront& r = runs.back();
        if (r.chars_through && !charred) charred = i;
        const HeatTrace& h = r.trace;
        out.stations.push_back(HeatStation{st.z, st.exposed_at ? std::fmax(ctx.burn - *st.exposed_at, 0.0) : 0.0,
                                           film_at(ctx, g, d), h.peak, h.peak_t, h.at_burnout, h.outer_peak,
                                           std::fmax(h.peak_burning, h.at_burnout)});
        if (h.peak > hottest) {
            hottest = h.peak;
            out.worst = i;
            traced = true;
        }
    }
    if (traced) out.tube_trace = std::move(runs[out.worst].trace);

    const Material& lm = *wall.liner;
    if (wall.liner_chars && !heated.empty()) {
        if (!traced) out.tube_trace = station_heat(wall, heated[out.worst], design.liner.thickness, true).trace;
        out.notes.push_back(fmt::format(
            "{} liner: char-front model. The char sits at {} °C and moves in at {} mm/s once the gas has heated the "
            "surface to it, until burnout ({} s); after that nothing heats the inside, and the outside cools to still "
            "air. {}",
            lm.name, fixed(*lm.char_temp_c, 0), fixed(*lm.char_rate * 1000, 2), fixed(ctx.burn, 2), lm.char_basis));
        if (charred) {
            out.notes.push_back(fmt::format(
                "The {} liner chars through to the wall {} in from the head end: the wall then sits under {} °C char. "
                "Use a thicker liner.",
                lm.name, fixed(heated[*charred].z / inch, 1), fixed(*lm.char_temp_c, 0)));
        }
    }

    if (!heated.empty()) {
        const Station& worst = heated[out.worst];
        const double target = out.limit - 2;
        const double hi_end = std::fmin(0.2 * wall.bore, 0.015);
        if (!station_too_hot(wall, worst, hi_end, target)) {
            double lo = 0, hi = hi_end;
            for (int i = 0; i < 24; ++i) {
                const double mid = (lo + hi) / 2;
                if (station_too_hot(wall, worst, mid, target)) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            out.liner_needed = hi;
        }
    }

    out.forward = end_heat(ctx, *fwd_end, std::move(fwd_front), "Forward closure", out.notes);
    out.aft = end_heat(ctx, *aft_end, std::move(aft_front), "Aft closure", out.notes);

    if (wall.liner_chars) {
        out.source = fmt::format("{}. {} liner: char-front model, {} °C char moving in at {} mm/s [PLACEHOLDER]",
                                 out.source, lm.name, fixed(*lm.char_temp_c, 0), fixed(*lm.char_rate * 1000, 2));
    }
    return out;
}

void write_heat_result_json(const HeatResult& heat, std::string& out) { json::append_compact(out, heat); }

void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (std::string_view(note).contains("chars through")) warnings.push_back(note);
    }
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<HeatTrace>;
template struct json::RecordCodec<HeatStation>;
template struct json::RecordCodec<HeatResult>;

}  // namespace vessora
