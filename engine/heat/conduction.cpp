// Planar conduction through a stack of layers behind a receding char front:
// the stack cut into cells, and one plain loop over the time steps of the
// burn, the soak and the cool-down, each a tridiagonal solve.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/heat.hpp"
#include "engine/heat/common.hpp"
#include "engine/util.hpp"

namespace vessora {

using heat_detail::CoolingBound;
using heat_detail::raise;
using heat_detail::Tridiagonal;

namespace {

// The stack's cells, each layer's counted to one past the most a run takes,
// so that the sum cannot wrap.
std::uint64_t stack_cells(const ConductionSetup& s) {
    std::uint64_t cells = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (layer.thickness > 0) cells += std::max<std::uint64_t>(std::min(layer.cells, max_conduction_cells + 1), 1);
    }
    return cells;
}

// The stack cut into cells, hot side first.
struct Cells {
    std::vector<double> dx, k, heat_cap, centre;
    std::vector<char> ablating;
    std::vector<std::size_t> layer;  // each cell's layer
    std::vector<double> g;    // conductance between cells i and i + 1
    std::vector<std::size_t> wall;  // the cells that do not ablate
    std::size_t n_abl = 0;    // ablating cells
    double ablate_total = 0;  // A, the ablating layers' summed thickness
    bool rising = true;       // the centres rise from the hot face
    // The ablating layers lie in front of a wall, so that a front through
    // them all leaves the wall's face to the gas.
    bool bares_a_wall = false;
    std::size_t size() const { return dx.size(); }
    // The bond line's face value between the last ablating cell and the
    // first wall cell, and with the front on the last of the ablating
    // material.
    double face(const std::vector<double>& t) const {
        return (face_wall * t[n_abl] + face_liner * t[n_abl - 1]) / (face_wall + face_liner);
    }
    double face_on_front(const std::vector<double>& t, double front, double char_t) const {
        const double c = k[n_abl - 1] / std::max(ablate_total - front, 1e-12);
        return (face_wall * t[n_abl] + c * char_t) / (face_wall + c);
    }
    // The half cells' conductances on either side of the bond line, read at
    // every step: 2k/dx of the first wall cell and of the last ablating one.
    double face_wall = 0, face_liner = 0;
    // The first cell of each run of cells with the same heat capacity.
    std::vector<std::size_t> alike_from;
};

Cells cells_of(const std::vector<ConductionLayer>& layers) {
    Cells c;
    double depth = 0;  // hot face of the next layer
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const ConductionLayer& layer = layers[l];
        if (!(layer.thickness > 0)) continue;
        const std::uint64_t n = std::max<std::uint64_t>(layer.cells, 1);
        const double w = layer.thickness / static_cast<double>(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            c.dx.push_back(w);
            c.k.push_back(layer.k);
            c.heat_cap.push_back(layer.density * layer.cp * w);
            c.centre.push_back((static_cast<double>(j) + 0.5) * w + depth);
            c.ablating.push_back(layer.ablating);
            c.layer.push_back(l);
            if (!layer.ablating) c.wall.push_back(c.dx.size() - 1);
        }
        depth += layer.thickness;
        if (layer.ablating) {
            c.ablate_total += layer.thickness;
            c.n_abl += n;
        }
    }
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        c.g.push_back(1 / (c.dx[i] / (2 * c.k[i]) + c.dx[i + 1] / (2 * c.k[i + 1])));
        c.rising = c.rising && c.centre[i] < c.centre[i + 1];
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i == 0 || std::bit_cast<std::uint64_t>(c.heat_cap[i]) != std::bit_cast<std::uint64_t>(c.heat_cap[i - 1])) {
            c.alike_from.push_back(i);
        }
    }
    if (c.n_abl > 0 && c.n_abl < c.size()) {
        c.face_wall = 2 * c.k[c.n_abl] / c.dx[c.n_abl];
        c.face_liner = 2 * c.k[c.n_abl - 1] / c.dx[c.n_abl - 1];
    }
    c.bares_a_wall = c.n_abl > 0 && c.n_abl < c.size() &&
                     std::all_of(c.ablating.begin(), c.ablating.begin() + static_cast<std::ptrdiff_t>(c.n_abl),
                                 [](char a) { return a != 0; });
    return c;
}

// The cells the front has removed: the ablating cells whose centre it has
// reached, while cells may be removed.
struct RemovedCells {
    std::vector<char> cell;
    std::size_t surface = 0;     // the first cell not removed; the count of cells when all are
    bool all_in_front = true;    // no cell behind the surface is removed
    explicit RemovedCells(std::size_t n) : cell(n, 0) {}

    // Whether any cell changed. With rising centres the front has passed
    // the first `passed` cells, which is all that can change.
    bool update(const Cells& c, bool may_remove, double front) {
        const std::size_t n = c.size();
        std::size_t reached = n;  // cells whose centre the front has reached, where the centres rise
        if (c.rising) {
            // The front only moves on: the cells it had reached it still
            // reaches, and the count goes on from them.
            reached = known && may && may_remove && passed > 0 && front >= c.centre[passed - 1] ? passed : 0;
            if (may_remove) {
                while (reached < n && front >= c.centre[reached]) ++reached;
            }
            if (known && reached == passed && may_remove == may) return false;
        }
        bool changed = !known;
        surface = n;
        all_in_front = true;
        for (std::size_t i = 0; i < n; ++i) {
            const char r = may_remove && c.ablating[i] && front >= c.centre[i];
            changed = changed || r != cell[i];
            cell[i] = r;
            if (!r && surface == n) surface = i;
            if (r && surface < n) all_in_front = false;
        }
        known = true;
        passed = reached;
        may = may_remove;
        return changed;
    }

private:
    std::size_t passed = 0;
    bool may = false;
    bool known = false;
};

// A temperature read between two points of the stack, `a` + (`b` − `a`) ×
// `along`: each a cell, or the bond line (`bond`), the wall's face.
struct ProbePoint {
    std::size_t cell = 0;
    bool bond = false;
};
struct ProbeReading {
    ProbePoint a, b;
    double along = 0;
};

// Where a depth reads: linearly between the cells' centres, and across the
// face between two layers through the face's own value; from the hot face
// to the first centre, the first cell; past the last centre, the last cell.
// The face between the ablating layers and the wall is the bond line, which
// the run works out (at the front, or bare to the gas).
ProbeReading probe_reading(const Cells& c, double depth) {
    const std::size_t n = c.size();
    const ProbePoint bond{0, true};
    if (!(depth > c.centre[0])) return ProbeReading{{0, false}, {0, false}, 0};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double next = c.centre[i + 1];
        if (depth > next) continue;
        if (c.layer[i] == c.layer[i + 1]) {
            return ProbeReading{{i, false}, {i + 1, false}, (depth - c.centre[i]) / (next - c.centre[i])};
        }
        // Across a face between layers: the bond line where the wall starts,
        // else the face's value as the bond line's is worked out.
        const double at = c.centre[i] + c.dx[i] / 2;
        const bool is_bond = i + 1 == c.n_abl;
        const double a = 2 * c.k[i + 1] / c.dx[i + 1], b = 2 * c.k[i] / c.dx[i];
        if (!is_bond) {
            // Without the bond line between, the face's value is the mean
            // of the two cells weighted by their half cells: linear in both.
            const double w = depth <= at ? a / (a + b) * (depth - c.centre[i]) / (at - c.centre[i])
                                         : a / (a + b) + b / (a + b) * (depth - at) / (next - at);
            return ProbeReading{{i, false}, {i + 1, false}, w};
        }
        if (depth <= at) return ProbeReading{{i, false}, bond, (depth - c.centre[i]) / (at - c.centre[i])};
        return ProbeReading{bond, {i + 1, false}, (depth - at) / (next - at)};
    }
    return ProbeReading{{n - 1, false}, {n - 1, false}, 0};
}

double point_value(const ProbePoint& p, std::span<const double> temp, double bond) {
    return p.bond ? bond : temp[p.cell];
}
double probe_value(const ProbeReading& r, std::span<const double> temp, double bond) {
    const double a = point_value(r.a, temp, bond);
    return a + (point_value(r.b, temp, bond) - a) * r.along;
}

// The length of the step from u: the burn's, the soak's ramp, then the
// cool-down's, up to 2 s. A cool-down followed with both faces insulated
// (`grows`) steps on further, past 4,000 s in steps of a 2,000th of the time
// since the soak.
//
// Why that growth: such a stack is still changing only where its slowest
// part (a thick wound wall) is, on the scale of the time passed, and an
// implicit step lags a profile changing on a scale τ by about its length
// over τ times the change still to come. So the peak it finds falls short of
// the one 2 s steps find by about the step less 2 s, times a rate that falls
// as the stack slows. On sheets of 3 to 50 mm behind glass and carbon walls
// of 35 to 300 mm peaking up to 7,600 s after the soak, steps of a 500th
// fall short by up to 0.0073 K, a 1,000th by 0.0024 K, a 2,000th by
// 0.00037 K: within the thousandth of a kelvin the run's end allows
// (`peak_within`), with room. Once the bond line has been falling for 10 s
// (`past_peak`) its peak is behind it: what is left is to show that no cell
// can lift it again, which no step of any length changes (each makes every
// cell a weighted mean of those before), so the steps grow to a tenth of the
// time passed and only carry the stack there sooner.
double step_from(double u, double t_end, double soak, double dt_burn, bool fine, bool grows, bool past_peak) {
    if (u < t_end - 1e-12) return std::min(dt_burn, t_end - u);
    if (u < t_end + soak - 1e-12) return std::min(t_end + soak - u, std::min(0.1, 0.02 + 0.01 * (u - t_end)));
    const double since = u - (t_end + soak);
    const double plain = fine ? heat_detail::soak_step_for(dt_burn, since) : std::min(2.0, 0.05 + 0.02 * since);
    if (!grows) return plain;
    if (past_peak) return std::fmax(2.0, since / 10);
    return std::fmax(plain, since / 2000);
}

// Each cell's heat capacity by the step, one quotient for each run of
// cells of one heat capacity (a layer's).
void capacity_by_step(const Cells& c, double step, std::vector<double>& out) {
    for (std::size_t r = 0; r < c.alike_from.size(); ++r) {
        const std::size_t from = c.alike_from[r];
        const std::size_t to = r + 1 < c.alike_from.size() ? c.alike_from[r + 1] : c.size();
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to),
                  c.heat_cap[from] / step);
    }
}

// The right side of the cells' own rows: a removed cell holds the char
// temperature.
void right_side(const RemovedCells& removed, const std::vector<double>& cap_step, const std::vector<double>& t,
                double char_t, std::vector<double>& out) {
    const std::size_t n = t.size();
    if (!removed.all_in_front) {
        for (std::size_t i = 0; i < n; ++i) out[i] = removed.cell[i] ? char_t : cap_step[i] * t[i];
        return;
    }
    const std::size_t s = std::min(removed.surface, n);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(s), char_t);
    heat_detail::scaled(cap_step.data() + s, t.data() + s, out.data() + s, n - s);
}

// The row of cell i of the cells' own conduction: a removed cell holds its
// temperature and touches no other.
void fill_row(const Cells& c, const std::vector<char>& removed, const std::vector<double>& cap_step, std::size_t i,
              Tridiagonal& sys) {
    const std::size_t n = c.size();
    sys.l[i] = sys.u[i] = 0;
    if (removed[i]) {
        sys.d[i] = 1;
        return;
    }
    sys.d[i] = cap_step[i];
    if (i > 0 && !removed[i - 1]) {
        sys.l[i] = -c.g[i - 1];
        sys.d[i] += c.g[i - 1];
    }
    if (i + 1 < n) {
        sys.u[i] = -c.g[i];
        sys.d[i] += c.g[i];
    }
}

// Every row. Behind the first cell left, where no cell is removed, the rows
// are alike but for their numbers: filled without a test each.
void fill_rows(const Cells& c, const RemovedCells& removed, const std::vector<double>& cap_step, Tridiagonal& sys) {
    const std::size_t n = c.size();
    const std::size_t plain_from = removed.all_in_front ? removed.surface + 1 : n;
    for (std::size_t i = 0; i < std::min(plain_from, n); ++i) fill_row(c, removed.cell, cap_step, i, sys);
    for (std::size_t i = plain_from; i + 1 < n; ++i) {
        sys.l[i] = -c.g[i - 1];
        sys.u[i] = -c.g[i];
        sys.d[i] = cap_step[i] + c.g[i - 1] + c.g[i];
    }
    if (plain_from < n) fill_row(c, removed.cell, cap_step, n - 1, sys);
}

// The diagonal alone, where only the step's length changed.
void fill_diagonal(const Cells& c, const RemovedCells& removed, const std::vector<double>& cap_step,
                   Tridiagonal& sys) {
    const std::size_t n = c.size();
    if (!removed.all_in_front || removed.surface + 1 >= n) {
        fill_rows(c, removed, cap_step, sys);
        return;
    }
    for (std::size_t i = 0; i <= removed.surface; ++i) fill_row(c, removed.cell, cap_step, i, sys);
    for (std::size_t i = removed.surface + 1; i + 1 < n; ++i) sys.d[i] = cap_step[i] + c.g[i - 1] + c.g[i];
    fill_row(c, removed.cell, cap_step, n - 1, sys);
}

// The mean of the wall cells, the bond line where there are none.
double wall_mean_of(const Cells& c, const std::vector<double>& t, double bond) {
    if (c.wall.empty()) return bond;
    double sum = 0;
    for (const std::size_t i : c.wall) sum += t[i];
    return sum / static_cast<double>(c.wall.size());
}

// The temperature the whole stack settles at once nothing comes in or goes
// out: its heat over its heat capacity, every cell counted (those the front
// removed at the char temperature, as they rejoin, but for those in front of
// cell `from`, gone). The implicit steps keep that heat to rounding, whatever
// their length.
double settled_of(const Cells& c, const std::vector<double>& t, std::size_t from) {
    double heat = 0, cap = 0;
    for (std::size_t i = from; i < c.size(); ++i) {
        heat += c.heat_cap[i] * t[i];
        cap += c.heat_cap[i];
    }
    return heat / cap;
}

// Whether the wall behind the liner takes the liner's heat up as it comes,
// so that its inner face rises towards the settled temperature and never
// past it: the liner in front of the wall, and the wall's diffusion time (its
// resistance times its heat capacity) a quarter of the virgin liner's or
// less. A wall slower than that (a thick wound or steel wall behind a thin
// sheet) may let the bond line run past it and fall back.
//
// Why: past the soak the sheet, hotter than the wall, gives its heat up to
// it and nothing else moves. The wall's mean stays under the settled
// temperature by the heat the sheet still holds over the wall's heat
// capacity, and the bond line stands above the wall's mean by about the flux
// times the wall's resistance. The sheet gives that heat up over about its
// own diffusion time, so the flux is about that heat over the sheet's
// diffusion time: the bond line can start above the settled temperature only
// where the wall's diffusion time passes the sheet's. The factor of four is
// a margin over that estimate, whose constants the shapes of the profiles
// set; a char layer the front has removed gives no resistance and is left
// out of the sheet's.
bool takes_up_as_it_comes(const Cells& c, const std::vector<char>& removed) {
    double r_wall = 0, c_wall = 0, r_virgin = 0, c_virgin = 0;
    bool wall_seen = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.ablating[i]) {
            if (wall_seen) return false;
            if (removed[i]) continue;
            r_virgin += c.dx[i] / c.k[i];
            c_virgin += c.heat_cap[i];
        } else {
            wall_seen = true;
            r_wall += c.dx[i] / c.k[i];
            c_wall += c.heat_cap[i];
        }
    }
    return c.n_abl > 0 && wall_seen && 4 * (r_wall * c_wall) <= r_virgin * c_virgin;
}

// The bond line's, the wall's and the outer face's peaks through a cool-down
// that settles at `t`.
void settle(ConductionResult& out, double t) {
    if (t > out.peak_bond) {
        out.peak_bond = t;
        out.t_peak = std::numeric_limits<double>::infinity();
    }
    raise(out.peak_wall_mean, t);
    raise(out.peak_outer, t);
}

void record(ConductionTrace& tr, double t, double bond, double wall_mean, double outer, double front) {
    tr.t.push_back(t);
    tr.bond.push_back(bond);
    tr.wall.push_back(bond);
    tr.wall_mean.push_back(wall_mean);
    tr.outer.push_back(outer);
    tr.front.push_back(front);
}

// What a run keeps from one step to the next.
struct Stack {
    explicit Stack(const Cells& cells, double initial_t)
        : c(cells), temp(cells.size(), initial_t), rhs(cells.size()), cap_step(cells.size()), removed(cells.size()),
          sys(cells.size()) {}
    const Cells& c;
    std::vector<double> temp, rhs, cap_step;
    double rows_step = 0;  // the step the system's own rows are for
    RemovedCells removed;
    Tridiagonal sys;
    bool front_mode = false;
    double outer_s = 0;  // the outside film's conductance with the last half cell, where there is one
    double front = 0;    // I, the front's depth from the hot face
    // The front has passed through every ablating layer where the gas heats
    // the stack: they are gone, and the wall's face is bare to the gas.
    bool bare = false;
    // The cells still in the stack: behind the gone layers once bare.
    std::size_t first_live() const { return bare ? c.n_abl : 0; }
    std::span<const double> live() const { return std::span(temp).subspan(first_live()); }
};

// One step's times: from u to L = u + K.
struct Step {
    double length;  // K
    double end;     // L
    bool in_burn;   // it ends by the end of the burn
};

// 2. What heats the hot face in this step: the char front (moved on through
// the burn; cells may be removed up to the end of the soak) or the gas
// through its film, on the first cell or, once the front has passed through
// the ablating layers, on the bare wall's.
//
// Why a disc's stack (`bares_when_through`) is bare once its front is
// through: the char goes with the gas (it is consumed, not left in place,
// as the disc's note says), so the metal's face takes the gas through the
// same film, and the same radiation, as a closure that never had a disc,
// and is insulated once the burn ends; the cells the front removed never
// rejoin it. Until then the metal takes only what crosses the disc, and the
// disc took from the gas no more than a face at the char temperature takes
// (the front is held there only while the gas brings the heat that takes,
// else only that heat enters), no more than a bare face at or below the
// char temperature takes, the gas's flux falling as a face warms; and the
// front carries the char's heat away with it. So the metal behind a disc
// that chars through is never hotter than the same metal bare, as a table
// of discs, burns and closure metals checks (heat_test.cpp): holding its
// face at the char temperature once the front came through would overstate
// it wherever the gas keeps a bare face cooler.
struct HotFace {
    bool may_remove = false;
    std::optional<GasFilm> film;  // on the first cell left
};

// Filled in place: a run keeps it from its solve's one side to the other.
void advance_hot_face(const ConductionSetup& s, double soak, Stack& st, double u, const Step& k, HotFace& hot) {
    hot.may_remove = false;
    hot.film.reset();
    if (st.front_mode && !st.bare) {
        if (k.in_burn) {
            const double r = s.recession_rate ? s.recession_rate(u + k.length / 2) : 0.0;
            st.front += std::max(r, 0.0) * k.length;
            if (st.front > st.c.ablate_total) st.front = st.c.ablate_total;
        }
        hot.may_remove = k.end <= s.t_end + soak + 1e-12;
        st.bare = s.gas_side && s.bares_when_through && st.c.bares_a_wall && st.front >= st.c.ablate_total - 1e-15;
    }
    if (st.bare) hot.may_remove = true;
    if ((!st.front_mode || st.bare) && k.in_burn) {
        if (auto f = s.gas_side(k.end); f && f->h > 0) hot.film = f;
    }
}

// 4. and 5. The cells the front has passed, and the system's own rows: new
// with the step's length, or where the removed cells change, the rows up to
// the further surface.
void remove_and_fill(Stack& st, const HotFace& hot, double step) {
    const Cells& c = st.c;
    const std::size_t n = c.size();
    const std::size_t surface_before = st.removed.surface;
    const bool in_front_before = st.removed.all_in_front;
    const bool removed_changed = st.removed.update(c, hot.may_remove, st.front);
    if (step != st.rows_step) {
        capacity_by_step(c, step, st.cap_step);
        if (removed_changed) {
            fill_rows(c, st.removed, st.cap_step, st.sys);
        } else {
            fill_diagonal(c, st.removed, st.cap_step, st.sys);
        }
        st.sys.rows_changed();
        st.rows_step = step;
    } else if (removed_changed && in_front_before && st.removed.all_in_front) {
        const std::size_t last = std::min(std::max(surface_before, st.removed.surface), n - 1);
        for (std::size_t i = 0; i <= last; ++i) fill_row(c, st.removed.cell, st.cap_step, i, st.sys);
        st.sys.rows_changed(last);
    } else if (removed_changed) {
        fill_rows(c, st.removed, st.cap_step, st.sys);
        st.sys.rows_changed();
    }
}

// 5. to 7. The films of the step and what they add to the right side: the
// front's on the surface cell, the gas's on the first, the outside's on the
// last.
struct Films {
    std::array<Tridiagonal::Film, 3> on;
    std::size_t count = 0;
    bool flux_limited = false;  // the gas could not hold the front at the char temperature
    double flux_in = 0;         // what enters the surface cell then, W/m²
    double gas_s = 0;           // S of the gas condition
    void add(std::size_t row, double g) { on[count++] = {row, g}; }
};

// The bare wall's face under the gas, where the film and the radiation it
// takes meet what its half cell (`half`, m²·K/W) conducts in from a cell at
// `cell`: three passes of h(Tg − Tf) + εσ(Tg⁴ − Tf⁴) = (Tf − cell)/half.
double bare_face(const GasFilm& film, double sigma_eps, double cell, double half) {
    const double g2 = film.gas_t * film.gas_t;
    double tf = cell;
    for (int pass = 0; pass < 3; ++pass) {
        const double f2 = tf * tf;
        tf = (film.h * film.gas_t + sigma_eps * (g2 * g2 - f2 * f2) + cell / half) / (film.h + 1 / half);
    }
    return tf;
}

// Filled in place, as the hot face is.
void films_of(const ConductionSetup& s, Stack& st, const HotFace& hot, const Step& k, Films& films) {
    const Cells& c = st.c;
    const std::size_t n = c.size();
    const double char_t = s.char_t;
    const double sigma_eps = s.emissivity * STEFAN_BOLTZMANN;
    films.count = 0;
    films.flux_limited = false;
    films.flux_in = 0;
    films.gas_s = 0;
    if (const std::size_t f = st.removed.surface; hot.may_remove && f < n && !st.bare) {
        const double hot_face = c.centre[f] - c.dx[f] / 2;
        const double r_front = f > 0 && hot_face >= st.front
                                   ? c.dx[f] / (2 * c.k[f]) + (hot_face - st.front) / c.k[f - 1]
                                   : std::max(c.centre[f] - st.front, 0.0) / c.k[f];
        const double g_front = 1 / std::max(r_front, 1e-12);
        // Entered from heating, the front stays at the char temperature only
        // while the gas brings the heat that takes.
        double q = 0;
        if (s.gas_side && k.in_burn) {
            if (auto gas = s.gas_side(k.end)) {
                const double tg4 = gas->gas_t * gas->gas_t * gas->gas_t * gas->gas_t;
                q = sigma_eps * (tg4 - char_t * char_t * char_t * char_t) + gas->h * (gas->gas_t - char_t);
            }
        }
        films.flux_limited = s.gas_side && q < (char_t - st.temp[f]) * g_front;
        if (films.flux_limited) {
            films.flux_in = std::max(q, 0.0);
            st.rhs[f] += films.flux_in;
        } else {
            films.add(f, g_front);
            st.rhs[f] += g_front * char_t;
        }
    }
    if (const auto& film = hot.film) {  // radiation explicit
        const std::size_t f = st.removed.surface;  // the first cell, or the bare wall's
        const double t0 = st.temp[f];
        const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
        const double half = c.dx[f] / (2 * c.k[f]);
        films.gas_s = 1 / (half + 1 / film->h);
        films.add(f, films.gas_s);
        if (st.bare) {
            // The bare wall takes the radiation at its face's own
            // temperature, the share its half cell conducts in, the rest
            // going back through the film, as a closure's bare face does.
            const double tf = bare_face(*film, sigma_eps, t0, half);
            st.rhs[f] += films.gas_s * film->gas_t + sigma_eps * (tg4 - tf * tf * tf * tf) / (1 + film->h * half);
        } else {
            st.rhs[f] += films.gas_s * film->gas_t + sigma_eps * (tg4 - t0 * t0 * t0 * t0);
        }
    }
    if (s.outer_h > 0 && !st.removed.cell[n - 1]) {
        films.add(n - 1, st.outer_s);
        st.rhs[n - 1] += st.outer_s * s.outer_t;
    }
}

// 9. Whether the hot face, heated through the film, has reached the char
// temperature.
bool reaches_char(const ConductionSetup& s, const Stack& st, const GasFilm& film, double gas_s) {
    const Cells& c = st.c;
    const double sigma_eps = s.emissivity * STEFAN_BOLTZMANN;
    const double t0 = st.temp[0];
    const double tg4 = film.gas_t * film.gas_t * film.gas_t * film.gas_t;
    const double surface_t = t0 + (sigma_eps * (tg4 - t0 * t0 * t0 * t0) + gas_s * (film.gas_t - t0)) * c.dx[0] /
                                      (2 * c.k[0]);
    return surface_t >= s.char_t && c.ablating[0];
}

// 11. The bond line: the face between the ablating cells and the wall.
// Bare, the wall's face under the gas (insulated once it is gone); where the
// gas cannot hold the front at the char temperature on the last of a disc
// that goes with the gas, the wall's face under the flux that enters.
double bond_line(const ConductionSetup& s, const Stack& st, const HotFace& hot, const Films& films, bool all_ablated) {
    const Cells& c = st.c;
    const std::vector<double>& t = st.temp;
    const std::size_t n = c.size(), na = c.n_abl;
    if (st.bare) {
        return hot.film ? bare_face(*hot.film, s.emissivity * STEFAN_BOLTZMANN, t[na], c.dx[na] / (2 * c.k[na]))
                        : t[na];
    }
    if (na < n && films.flux_limited && all_ablated) return t[na];
    if (na == 0) return t[0];
    if (!hot.may_remove) return na >= n ? t[n - 1] : c.face(t);
    if (all_ablated) return s.char_t;
    if (na >= n) return t[n - 1];
    if (st.front >= c.centre[na - 1]) {  // on the last of the liner
        if (films.flux_limited && s.bares_when_through) return t[na] + films.flux_in * c.dx[na] / (2 * c.k[na]);
        return c.face_on_front(t, st.front, s.char_t);
    }
    return c.face(t);
}

// 13. The peaks, and through the burn the bond line at its end and the
// wall's least margin.
void take_peaks(ConductionResult& out, const ConductionSetup& s, const Step& k, double bond, double wall_mean,
                double outer) {
    if (bond > out.peak_bond) {
        out.peak_bond = bond;
        out.t_peak = k.end;
    }
    raise(out.peak_wall_mean, wall_mean);
    raise(out.peak_outer, outer);
    if (!k.in_burn) {
        out.past_burn = true;
        return;
    }
    raise(out.peak_bond_in_burn, bond);
    out.bond_at_burn_end = bond;
    if (s.strength_margin) {
        if (auto m = s.strength_margin(k.end, bond); m && (!out.least_margin || *m < out.least_margin->first))
            out.least_margin = std::pair{*m, k.end};
    }
}

// 15. Whether an insulated stack's cool-down has been drawn far enough: the
// bond line quiet, or the cap reached. Once drawn it stays so.
struct CoolDown {
    int quiet = 0;
    double falling_for = 0;  // time of the steps in a row on which the bond line cooled
    bool drawn = false;
    bool past_peak() const { return falling_for > 10; }
    bool over(const ConductionSetup& s, double soak, const Step& k, double bond, double bond_prev) {
        falling_for = bond < bond_prev - 1e-6 ? falling_for + k.length : 0;
        // Not a number counts as not quiet.
        quiet = (bond - bond_prev) / k.length < 0.005 ? quiet + 1 : 0;
        drawn = drawn || (s.end_after_peak ? past_peak() : quiet > 4) || k.end > s.t_end + soak + s.cool_down_cap;
        return drawn;
    }
};

// What each reading of a stack cooling through its outside film can still
// reach (see `CoolingBound`): the bond line, the wall's mean, the outer face
// and the probe, each a weighted mean of live cells once nothing heats.
// Each is final once what it can reach is at most its peak; where the air
// is the warmer and a reading rises towards it, once it can reach no more
// than a thousandth of a kelvin above the air, its peak then the air's.
struct FilmEnd {
    FilmEnd(const ConductionSetup& s, const Cells& c, std::size_t from_cell, double outer_s,
            const std::optional<ProbeReading>& probe, bool bare)
        : bound(std::span(c.g).subspan(from_cell), outer_s, std::span(c.heat_cap).subspan(from_cell)),
          from(from_cell) {
        // The shape over every cell, the gone ones at none, and what each
        // reading makes of it.
        std::vector<double> w(c.size(), 0.0);
        std::ranges::copy(bound.shape(), w.begin() + static_cast<std::ptrdiff_t>(from));
        const std::size_t n = c.size(), na = c.n_abl;
        bond = bare || na == 0 ? w[std::min(na, n - 1)] : na >= n ? w[n - 1] : c.face(w);
        mean = wall_mean_of(c, w, bond);
        outer = w[n - 1];
        if (probe) at_probe = probe_value(*probe, w, bond);
        follows_mean = s.follows_wall_mean;
        follows_outer = s.follows_outer;
    }
    // Whether every reading is final; with `above`, whether the bond line
    // can no longer pass that (`held`).
    bool final(const ConductionSetup& s, const ConductionResult& out, std::span<const double> temp, double air,
               bool& numbers, bool& held) const {
        const std::optional<double> scale = bound.scale(temp.subspan(from), air);
        numbers = scale.has_value();
        if (!scale) return false;
        if (bound.all_cooling(temp.subspan(from), air)) return true;
        const auto reaches = [&](double shape, double peak) {
            return air + *scale * shape <= std::fmax(peak, air + 1e-3);
        };
        held = s.stop.above && air + *scale * bond <= *s.stop.above;
        return reaches(bond, out.peak_bond) && (!follows_mean || reaches(mean, out.peak_wall_mean)) &&
               (!follows_outer || reaches(outer, out.peak_outer)) &&
               (!at_probe || reaches(*at_probe, out.probe_soak_peak));
    }

    CoolingBound bound;
    std::size_t from = 0;  // the first live cell
    double bond = 0, mean = 0, outer = 0;
    std::optional<double> at_probe;
    bool follows_mean = true, follows_outer = true;
};

// How near the true peak a run followed through its cool-down ends, K.
constexpr double peak_within = 1e-3;

// Whether no later step can lift the bond line past `peak` (the larger of
// its peak so far and the settled temperature it approaches) by more than
// `peak_within`: with both faces insulated each implicit step makes every
// cell a weighted mean of the cells before it, so no cell gets hotter than
// the hottest now, and the bond line, a weighted mean of two cells, never
// passes it. None when the temperatures are not numbers, which show nothing.
std::optional<bool> peak_final(std::span<const double> t, double peak) {
    double hottest = t[0];
    for (const double x : t) hottest = std::fmax(hottest, x);
    if (std::isnan(hottest)) return std::nullopt;
    return hottest <= peak + peak_within;
}

// Whether a result shows what `stop` asks for: a step past the burn, the
// bond line above its mark, or the margin failing (a burn-through shows both).
bool shows(const ConductionResult& r, const ConductionStop& stop) {
    return (stop.past_burn && r.past_burn) ||
           (stop.above && (r.burned_through || r.held_below || r.peak_bond > *stop.above)) ||
           (stop.margin_below &&
            (r.burned_through || (r.least_margin && r.least_margin->first < *stop.margin_below)));
}

// Whether a run may end as its setup's stop asks: past the burn the front,
// the burn-through and the margin are final, and a peak only grows, up to
// where the stack settles.
bool stop_now(const ConductionSetup& s, const ConductionResult& out, std::optional<double> settles_at) {
    return shows(out, s.stop) || (s.stop.above && settles_at && *settles_at > *s.stop.above);
}

}  // namespace

std::uint64_t ablating_cells(double thickness) {
    return std::max<std::uint64_t>(20, saturate<std::uint64_t>(std::ceil(thickness / 0.0001)));
}

std::uint64_t conduction_work(std::uint64_t cells, double t_start, double t_end, double soak,
                              std::optional<double> burn_step) {
    const double span = t_end - t_start;
    if (!std::isfinite(span) || !(span > 1e-12)) return 0;
    // The steps conduct_1d takes: the burn's, at most one per 0.1 s of soak
    // after a short start, and the cool-down's (2 s steps over 900 s after a
    // ramp).
    const double dt_burn = burn_step ? *burn_step : std::min(0.02, std::max(0.0001, span / 300));
    if (!(dt_burn > 0)) return std::numeric_limits<std::uint64_t>::max();
    const double held = std::isfinite(soak) && soak > 0 ? soak / 0.1 + 170 : 0.0;
    const double steps = std::ceil(span / dt_burn) + held + 600;
    // Each step also builds the films and the right side, and looks at the
    // front: some thirty cells' worth.
    return saturate<std::uint64_t>((static_cast<double>(cells) + 32) * steps);
}

bool answers(const ConductionResult& r, const ConductionStop& stop) { return !r.stopped || shows(r, stop); }

namespace {

// A run past the budget: not worked out, the bond line at the char
// temperature, which fails every criterion.
ConductionResult past_budget(const ConductionSetup& s) {
    ConductionResult out;
    out.unfinished = true;
    const double held = std::fmax(s.initial_t, s.char_t);  // NaN passed over
    out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = held;
    out.peak_outer = s.initial_t;
    return out;
}

}  // namespace

namespace {

// One run of the conduction, its loop over the time steps cut at the solve:
// `before_solve` takes a step up to its system and right side, `after_solve`
// reads the solution and says whether the run goes on. `conduct_1d` runs one
// step after the other; `conduct_1d_each` runs several side by side, their
// solves interleaved.
class Conduction {
public:
    explicit Conduction(const ConductionSetup& setup)
        : s(setup), c(cells_of(setup.layers)), n(c.size()), st(c, setup.initial_t) {
        out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = out.peak_outer =
            s.initial_t;
        if (n == 0) {
            ended = true;
            return;
        }
        if (s.keep_trace) out.trace.emplace();
        // A start or end that is not finite, or a soak that is not, would never
        // let the steps end.
        if (!std::isfinite(s.t_start) || !std::isfinite(s.t_end) || !(s.t_end > s.t_start + 1e-12)) {
            ended = true;
            return;
        }
        soak = std::isfinite(s.soak) ? s.soak : 0.0;
        dt_burn = s.burn_step ? *s.burn_step : std::min(0.02, std::max(0.0001, (s.t_end - s.t_start) / 300));
        interval = (s.t_end - s.t_start + soak + 30) / 400;
        if (s.probe_depth) probe = probe_reading(c, *s.probe_depth);
        st.front_mode = !s.gas_side;
        if (outer_film) st.outer_s = 1 / (c.dx[n - 1] / (2 * c.k[n - 1]) + 1 / s.outer_h);
        u = s.t_start;
        bond_prev = probe_prev = outer_prev = mean_prev = s.initial_t;
    }
    Conduction(const Conduction&) = delete;
    Conduction& operator=(const Conduction&) = delete;

    // Whether the run has ended, or has no step to take.
    bool done() const { return ended; }

    // 1. to 7. The step up to its solve.
    void before_solve() {
        // 1. The step.
        const bool followed = settles_at && !settled;
        const double length = step_from(u, s.t_end, soak, dt_burn, s.fine_cool_down, followed, cool_down.past_peak());
        k = Step{length, u + length, u + length <= s.t_end + 1e-12};
        ++steps;
        // 2. The front, or the gas on the hot face; 3. burned through.
        advance_hot_face(s, soak, st, u, k, hot);
        all_ablated = st.front >= c.ablate_total - 1e-15;
        if (c.n_abl > 0 && all_ablated) out.burned_through = true;
        // 4. The cells removed; 5. to 7. the system and its films.
        remove_and_fill(st, hot, k.length);
        right_side(st.removed, st.cap_step, st.temp, s.char_t, st.rhs);
        films_of(s, st, hot, k, films);
    }

    // 8. The solve, by itself or beside others'.
    void solve() { st.sys.solve(st.rhs, std::span(films.on.data(), films.count)); }
    Tridiagonal::Lane lane() { return {&st.sys, st.rhs, std::span(films.on.data(), films.count)}; }

    // 9. to 15. The rest of the step, from its solution: whether the run goes
    // on.
    bool after_solve() {
        st.temp.swap(st.rhs);
        // 9. The char front from the next step on, once the face reaches it.
        if (hot.film && !st.front_mode && reaches_char(s, st, *hot.film, films.gas_s)) st.front_mode = true;
        // 11. The bond line; 10. the probe; 12. the wall's mean.
        const double bond = bond_line(s, st, hot, films, all_ablated);
        const double at_probe = probe ? probe_value(*probe, st.temp, bond) : 0.0;
        if (probe) {
            if (k.in_burn) raise(out.probe_peak, at_probe);
            raise(out.probe_soak_peak, at_probe);
        }
        const double wall_mean = wall_mean_of(c, st.temp, bond);
        // 13. The peaks.
        if (!settled) take_peaks(out, s, k, bond, wall_mean, st.temp[n - 1]);
        // 14. The trace.
        if (out.trace) {
            since_record += k.length;
            if (first || since_record >= interval) {
                record(*out.trace, k.end, bond, wall_mean, st.temp[n - 1], st.front);
                since_record = 0;
            }
        }
        // 15. The end.
        if (s.stop_at_burn_end && k.end >= s.t_end - 1e-12) return end();
        const bool quiet_now = !(k.end < s.t_end + soak - 1e-12);  // nothing heats the stack from here on
        if (outer_film && quiet_now && k.end > s.t_end + 1e-12) {
            if (!film_end) film_end.emplace(s, c, st.first_live(), st.outer_s, probe, st.bare);
            // A reading that rose in this step is at its peak now, and the
            // bound, never below it, cannot show it final: the bound waits.
            const bool rising = bond > bond_prev || (probe && at_probe > probe_prev) ||
                                (s.follows_outer && st.temp[n - 1] > outer_prev) ||
                                (s.follows_wall_mean && wall_mean > mean_prev);
            bool numbers = true, held = false;
            if (!rising && film_end->final(s, out, st.temp, s.outer_t, numbers, held)) {
                settle(out, s.outer_t);
                if (probe) raise(out.probe_soak_peak, s.outer_t);
                return end();
            }
            // A run that only decides whether the bond line passes a mark
            // ends once it cannot.
            if (held) {
                out.stopped = out.held_below = true;
                return end();
            }
            // Its steps count against the budget as they come (the cell-steps
            // `conduction_work` counts ahead), past which, or where the
            // temperatures are no numbers, the run says it was given up.
            if (!numbers || steps * (n + 32) > max_conduction_work) {
                out.unfinished = true;
                return end();
            }
        }
        if (!outer_film && !settles_at && quiet_now) {
            // Where the wall takes the heat up as it comes, the bond line,
            // the wall and the outer face rise towards the settled
            // temperature: their peaks are known now.
            settles_at = settled_of(c, st.temp, st.first_live());
            if (takes_up_as_it_comes(c, st.removed.cell)) {
                settle(out, *settles_at);
                settled = true;
                if (!out.trace) return end();
            }
        }
        if (!outer_film && k.end > s.t_end + soak && cool_down.over(s, soak, k, bond, bond_prev)) {
            // Followed, and drawn as far as a settled run's trace would be:
            // on until the peak (and the probe's) is final. Its steps count
            // against the budget as they come, past which, or where the
            // temperatures are no numbers, the run is given up.
            const double peak = probe ? std::fmin(out.peak_bond, out.probe_soak_peak) : out.peak_bond;
            const std::optional<bool> final =
                settles_at && !settled ? peak_final(st.live(), std::fmax(peak, *settles_at)) : std::optional(true);
            if (!final || (!*final && steps * (n + 32) > max_conduction_work)) {
                out.unfinished = true;
                return end();
            }
            if (*final) return end();
        }
        if (!settled && stop_now(s, out, settles_at)) {
            out.stopped = true;
            return end();
        }
        bond_prev = bond;
        probe_prev = at_probe;
        outer_prev = st.temp[n - 1];
        mean_prev = wall_mean;
        return next();
    }

    ConductionResult result() && { return std::move(out); }

private:
    bool next() {
        u = k.end;
        first = false;
        return true;
    }
    bool end() {
        // A bond line that has not passed where the stack settles rises
        // towards it still.
        if (settles_at && !settled) settle(out, *settles_at);
        ended = true;
        return false;
    }

    const ConductionSetup& s;
    const Cells c;
    const std::size_t n;
    double soak = 0, dt_burn = 0, interval = 0;
    const bool outer_film = s.outer_h > 0;
    std::optional<ProbeReading> probe;
    ConductionResult out;
    Stack st;
    double u = 0;
    double since_record = 0;
    double bond_prev = 0, probe_prev = 0, outer_prev = 0, mean_prev = 0;  // the readings of the step before
    CoolDown cool_down;
    // Insulated on both faces once the soak is over, the stack keeps its
    // heat and settles at a temperature the energy balance gives; once the
    // peaks are known from it, stepping on only draws the trace. Where they
    // are not, the cool-down is followed until the bond line's peak is final.
    std::optional<double> settles_at;
    bool settled = false;
    // With an outside film, once nothing heats the stack: the bound on what
    // each reading can still reach ends the run once each is at its peak.
    std::optional<FilmEnd> film_end;
    std::uint64_t steps = 0;
    bool first = true;
    bool ended = false;
    // The step under way.
    Step k{};
    HotFace hot;
    bool all_ablated = false;
    Films films;
};

// A stack cut into more cells than any liner asks (100 m of char at 0.1 mm),
// or heated far longer than any burn, would not end in time or memory: it is
// not run, before anything is allocated for it.
bool over_budget(const ConductionSetup& s) {
    const std::uint64_t cells = stack_cells(s);
    return cells > max_conduction_cells ||
           conduction_work(cells, s.t_start, s.t_end, s.soak, s.burn_step) > max_conduction_work;
}

}  // namespace

ConductionResult conduct_1d(const ConductionSetup& s) {
    if (over_budget(s)) return past_budget(s);
    Conduction run(s);
    while (!run.done()) {
        run.before_solve();
        run.solve();
        run.after_solve();
    }
    return std::move(run).result();
}

std::vector<ConductionResult> conduct_1d_each(std::span<const ConductionSetup> setups) {
    std::vector<ConductionResult> out(setups.size());
    // The runs under way, at most `lanes`, with the index of each one's setup.
    constexpr std::size_t lanes = Tridiagonal::max_lanes;
    std::vector<std::pair<std::size_t, std::unique_ptr<Conduction>>> running;
    std::vector<Tridiagonal::Lane> solves;
    std::size_t next = 0;
    for (;;) {
        while (running.size() < lanes && next < setups.size()) {
            const std::size_t i = next++;
            if (over_budget(setups[i])) {
                out[i] = past_budget(setups[i]);
                continue;
            }
            auto run = std::make_unique<Conduction>(setups[i]);
            if (run->done()) {
                out[i] = std::move(*run).result();
            } else {
                running.emplace_back(i, std::move(run));
            }
        }
        if (running.empty()) break;
        solves.clear();
        for (auto& [i, run] : running) {
            run->before_solve();
            solves.push_back(run->lane());
        }
        Tridiagonal::solve_side_by_side(solves);
        // The runs that end give their results; the others go on in order.
        std::erase_if(running, [&](auto& r) {
            if (r.second->after_solve()) return false;
            out[r.first] = std::move(*r.second).result();
            return true;
        });
    }
    return out;
}

}  // namespace vessora
