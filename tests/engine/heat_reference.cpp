// The planar conduction with a char front in its straightforward form, as it
// stood before its steps were tuned for speed (quotients carried along each
// layer, couplings and rows rebuilt only where the removed cells change, runs
// swept side by side): kept beside the fast one in the engine, as the
// skyline solver is kept beside the sparse one, to check that every run of
// `conduct_1d` and `conduct_1d_each` gives its bits. Its one later change of
// behaviour, the stop once the least margin falls below `margin_below`, is
// carried over, and so is the record that a step ended past the burn.
#include "tests/engine/heat_reference.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace vessora::heat_reference {

namespace {

// A peak that a value which is not a number never replaces.
void raise(double& peak, double x) {
    if (x > peak) peak = x;
}

}  // namespace

ConductionResult conduct_1d(const ConductionSetup& s) {
    ConductionResult out;
    out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = out.peak_outer = s.initial_t;

    // A stack cut into more cells than any liner asks (100 m of char at 0.1
    // mm), or heated far longer than any burn, would not end in time or
    // memory: it is taken as burned through, the bond line at the char
    // temperature, which fails every criterion, before anything is allocated.
    std::uint64_t cells = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (layer.thickness > 0) cells += std::max<std::uint64_t>(std::min(layer.cells, max_conduction_cells + 1), 1);
    }
    if (cells > max_conduction_cells || conduction_work(cells, s.t_start, s.t_end, s.soak) > max_conduction_work) {
        out.burned_through = true;
        const double held = std::fmax(s.initial_t, s.char_t);  // NaN passed over
        out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = held;
        return out;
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
    if (n == 0) return out;
    if (s.keep_trace) out.trace.emplace();

    std::vector<double> g(n - 1);  // conductance between cells i and i + 1
    for (std::size_t i = 0; i + 1 < n; ++i) g[i] = 1 / (dx[i] / (2 * k[i]) + dx[i + 1] / (2 * k[i + 1]));
    std::size_t wall_cells = 0;
    for (const char a : ablating) wall_cells += a ? 0 : 1;
    // With the ablating cells first, the wall's mean sums only the wall's
    // cells: the ablating ones before them add zeros to a zero.
    const bool ablating_first = std::ranges::all_of(ablating.begin(), ablating.begin() + static_cast<std::ptrdiff_t>(n_abl),
                                                    [](char a) { return a != 0; });
    // A cell of the same heat capacity as the one before it (the cells of a
    // layer) takes its quotient by the step from it.
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    std::vector<char> cap_as_before(n, 0);
    for (std::size_t i = 1; i < n; ++i) cap_as_before[i] = bits(heat_cap[i]) == bits(heat_cap[i - 1]);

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
    if (!std::isfinite(s.t_start) || !std::isfinite(t_end) || !(t_end > s.t_start + 1e-12)) return out;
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
    std::vector<double> rhs(n), cap_step(n);
    double cap_step_for = 0;  // the step length cap_step holds M_i / K for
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
    std::vector<double> lo(n), up(n), base(n), diag(n), w(n), inv(n), factored_d(n);
    std::size_t valid_from = n;
    std::array<std::size_t, 3> touched{};
    std::size_t n_touched = 0;
    // Each pivot waits on the last: it is carried in a register rather than
    // read back from memory.
    // Inside a layer the rows repeat, and the pivots soon settle on one
    // value: a row whose entries and whose pivot below are those of the row
    // below it gets that row's pivot to the bit, with no division.
    auto factor_down_to = [&](std::size_t lowest) {
        if (valid_from <= lowest) return;
        std::size_t i = valid_from - 1;
        double below = 0;   // inv[i + 1]
        double below2 = 0;  // inv[i + 2], what row i + 1 was factored with
        if (i + 1 == n) {
            below = inv[i] = 1 / diag[i];
            factored_d[i] = diag[i];
        } else {
            ++i;
            below = inv[i];
            if (i + 1 < n) below2 = inv[i + 1];
        }
        while (i-- > lowest) {
            if (i + 2 < n && bits(below) == bits(below2) && bits(up[i]) == bits(up[i + 1]) &&
                bits(diag[i]) == bits(diag[i + 1]) && bits(lo[i + 1]) == bits(lo[i + 2])) {
                w[i] = w[i + 1];
                inv[i] = below;
            } else {
                const double wi = up[i] * below;
                w[i] = wi;
                inv[i] = 1 / (diag[i] - wi * lo[i + 1]);
            }
            below2 = below;
            below = inv[i];
            factored_d[i] = diag[i];
        }
        valid_from = lowest;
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
    // wall cell.
    auto face_value = [&] {
        const double a = 2 * k[n_abl] / dx[n_abl];
        const double b = 2 * k[n_abl - 1] / dx[n_abl - 1];
        return (a * temp[n_abl] + b * temp[n_abl - 1]) / (a + b);
    };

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
            for (std::size_t i = 0; i < n; ++i) cap_step[i] = cap_as_before[i] ? cap_step[i - 1] : heat_cap[i] / step;
            cap_step_for = step;
        }
        const std::array<std::size_t, 3> before = touched;
        const std::size_t n_before = n_touched;
        if (new_step || removed_changed) {
            for (std::size_t i = 0; i < n; ++i) {
                lo[i] = up[i] = 0;
                if (removed[i]) {
                    base[i] = 1;
                    continue;
                }
                base[i] = cap_step[i];
                if (i > 0 && !removed[i - 1]) {
                    lo[i] = -g[i - 1];
                    base[i] += g[i - 1];
                }
                if (i + 1 < n) {
                    up[i] = -g[i];
                    base[i] += g[i];
                }
            }
            std::copy(base.begin(), base.end(), diag.begin());
            valid_from = n;
        } else {
            for (std::size_t j = 0; j < n_before; ++j) diag[before[j]] = base[before[j]];
        }
        n_touched = 0;

        bool flux_limited = false;
        double surface_rhs = 0;  // what the front adds to the surface cell's right side
        if (may_remove && surface < n) {
            const std::size_t c = surface;
            const double hot_face = centre[c] - dx[c] / 2;
            const double r_front = c > 0 && hot_face >= front ? dx[c] / (2 * k[c]) + (hot_face - front) / k[c - 1]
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

        if (removed_first) {
            std::fill(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(surface), char_t);
            for (std::size_t i = surface; i < n; ++i) rhs[i] = cap_step[i] * temp[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) rhs[i] = removed[i] ? char_t : cap_step[i] * temp[i];
        }
        if (may_remove && surface < n) rhs[surface] += surface_rhs;
        if (film) rhs[0] += film_rhs;
        if (outer) rhs[n - 1] += outer_s * s.outer_t;

        // Elimination from the last row up, then substitution down. The cells
        // in front of the surface are removed: their rows hold the char
        // temperature and touch no other row, so with finite numbers they
        // come out as exactly that temperature and the surface row as its
        // own quotient; the solve then starts at the surface.
        std::size_t lowest = surface > 0 && surface < n && char_t_exact ? surface : 0;
        factor_down_to(lowest);
        double x = rhs[n - 1];  // the row below, carried in a register
        for (std::size_t i = n - 1; i-- > lowest;) x = rhs[i] -= w[i] * x;
        if (lowest > 0 && !(std::isfinite(inv[lowest]) && std::isfinite(rhs[lowest]))) {
            const std::size_t from = lowest;
            lowest = 0;
            factor_down_to(0);
            for (std::size_t i = from; i-- > 0;) x = rhs[i] -= w[i] * x;
        }
        x = rhs[lowest] *= inv[lowest];
        for (std::size_t i = lowest + 1; i < n; ++i) x = rhs[i] = (rhs[i] - lo[i] * x) * inv[i];
        temp.swap(rhs);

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
            const double a = 2 * k[n_abl] / dx[n_abl];
            const double c = k[n_abl - 1] / std::max(ablate_total - front, 1e-12);
            bond = (a * temp[n_abl] + c * char_t) / (a + c);
        } else {
            bond = face_value();
        }

        double wall_mean = bond;  // V
        if (wall_cells > 0) {
            double sum = 0;
            if (ablating_first) {
                for (std::size_t i = n_abl; i < n; ++i) sum += temp[i];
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
        // The margin stop is a later rule of the search (a run ends once the
        // margin fails), kept here as the engine has it.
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
    return out;
}

}  // namespace vessora::heat_reference
