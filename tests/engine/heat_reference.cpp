// The planar conduction with a char front in its straightforward form: the
// whole system built and factored afresh at every step and solved from the
// first row to the last, where the engine keeps what its numbers let it (the
// pivots and the eliminations of rows that did not change). Kept beside the engine's, as
// the skyline solver is kept beside the sparse one, to check that every run
// of `conduct_1d` gives its bits: through the burn, the soak and the
// cool-down, the stops a run may take, and a stack insulated on both faces
// settling at its energy-mean temperature once the soak is over (its peaks
// then settled where the wall takes the liner's heat up as it comes, the
// steps after it drawn for the trace alone; else the cool-down followed until
// no cell is hotter than the peak, the settled temperature a floor of the
// peaks). It also steps a stack plainly, with none of those ends, for the
// tests that check them.
#include "tests/engine/heat_reference.hpp"

#include "engine/heat/common.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vessora::heat_reference {

namespace {

// A peak that a value which is not a number never replaces.
void raise(double& peak, double x) {
    if (x > peak) peak = x;
}

}  // namespace

namespace {

// The run; with `plain_for` stepped plainly, as `conduct_plainly` says.
ConductionResult run(const ConductionSetup& s, std::optional<double> plain_for) {
    ConductionResult out;
    out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = out.peak_outer = s.initial_t;

    // A stack cut into more cells than any liner asks (100 m of char at 0.1
    // mm), or heated far longer than any burn, would not end in time or
    // memory: it is taken as burned through, the bond line at the char
    // temperature, which fails every criterion, before anything is allocated;
    // so is a run given up on the way.
    ConductionResult given_up = out;
    given_up.unfinished = true;
    const double held = std::fmax(s.initial_t, s.char_t);  // NaN passed over
    given_up.peak_bond = given_up.peak_wall_mean = given_up.peak_bond_in_burn = given_up.bond_at_burn_end = held;
    std::uint64_t cells = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (layer.thickness > 0) cells += std::max<std::uint64_t>(std::min(layer.cells, max_conduction_cells + 1), 1);
    }
    if (cells > max_conduction_cells ||
        conduction_work(cells, s.t_start, s.t_end, s.soak, s.burn_step) > max_conduction_work) {
        return given_up;
    }

    // Cells, hot side first.
    std::vector<double> dx, k, heat_cap, centre;
    std::vector<char> ablating;
    std::vector<std::size_t> layer_of;
    double depth = 0;        // hot face of the next layer
    double ablate_total = 0;  // A: the ablating layers' summed thickness
    std::size_t n_abl = 0;
    for (std::size_t l = 0; l < s.layers.size(); ++l) {
        const ConductionLayer& layer = s.layers[l];
        if (!(layer.thickness > 0)) continue;
        const std::uint64_t n = std::max<std::uint64_t>(layer.cells, 1);
        const double w = layer.thickness / static_cast<double>(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            dx.push_back(w);
            k.push_back(layer.k);
            heat_cap.push_back(layer.density * layer.cp * w);
            centre.push_back((static_cast<double>(j) + 0.5) * w + depth);
            ablating.push_back(layer.ablating);
            layer_of.push_back(l);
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

    // The probe reads between two points, each a cell or the bond line:
    // between the centres of a layer's cells, across a face between layers
    // through the face's value (the bond line's between the ablating cells
    // and the wall), the first cell before the first centre and the last
    // past the last.
    struct Point {
        std::size_t cell = 0;
        bool bond = false;
    };
    struct ProbeAt {
        Point a, b;
        double along = 0;
    };
    std::optional<ProbeAt> probe;
    if (s.probe_depth) {
        const double d = *s.probe_depth;
        probe = ProbeAt{{n - 1, false}, {n - 1, false}, 0};
        if (!(d > centre[0])) {
            probe = ProbeAt{{0, false}, {0, false}, 0};
        } else {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                if (d > centre[i + 1]) continue;
                if (layer_of[i] == layer_of[i + 1]) {
                    probe = ProbeAt{{i, false}, {i + 1, false}, (d - centre[i]) / (centre[i + 1] - centre[i])};
                } else {
                    const double at = centre[i] + dx[i] / 2;
                    const double a = 2 * k[i + 1] / dx[i + 1], b = 2 * k[i] / dx[i];
                    if (i + 1 != n_abl) {
                        const double w = d <= at ? a / (a + b) * (d - centre[i]) / (at - centre[i])
                                                 : a / (a + b) + b / (a + b) * (d - at) / (centre[i + 1] - at);
                        probe = ProbeAt{{i, false}, {i + 1, false}, w};
                    } else if (d <= at) {
                        probe = ProbeAt{{i, false}, {0, true}, (d - centre[i]) / (at - centre[i])};
                    } else {
                        probe = ProbeAt{{0, true}, {i + 1, false}, (d - at) / (centre[i + 1] - at)};
                    }
                }
                break;
            }
        }
    }
    auto probe_at = [&](const std::vector<double>& t, double bond) {
        const double a = probe->a.bond ? bond : t[probe->a.cell];
        return a + ((probe->b.bond ? bond : t[probe->b.cell]) - a) * probe->along;
    };

    const double t_end = s.t_end;
    // A start or end that is not finite, or a soak that is not, would never
    // let the steps end.
    if (!std::isfinite(s.t_start) || !std::isfinite(t_end) || !(t_end > s.t_start + 1e-12)) return out;
    const double soak = std::isfinite(s.soak) ? s.soak : 0.0;
    const double dt_burn = s.burn_step ? *s.burn_step : std::min(0.02, std::max(0.0001, (t_end - s.t_start) / 300));
    const double interval = (t_end - s.t_start + soak + 30) / 400;
    const double sigma_eps = s.emissivity * STEFAN_BOLTZMANN;
    const double char_t = s.char_t;
    const double char4 = char_t * char_t * char_t * char_t;

    const bool outer_film = s.outer_h > 0;
    const double outer_s = outer_film ? 1 / (dx[n - 1] / (2 * k[n - 1]) + 1 / s.outer_h) : 0.0;

    std::vector<double> temp(n, s.initial_t);
    std::vector<double> rhs(n), cap_step(n);
    double cap_step_for = 0;  // the step length cap_step holds M_i / K for
    std::vector<char> removed(n, 0);

    // The system of a step: lower lo, diagonal diag, upper up, built and
    // solved afresh each step.
    std::vector<double> lo(n), up(n), diag(n), w(n), inv(n);

    bool front_mode = !s.gas_side;
    double front = 0;  // I: the front's depth from the hot face
    // Heated by the gas, a front through every ablating layer of a disc in
    // front of a wall leaves the wall bare to the gas: the layers are gone
    // for good.
    const bool bares_a_wall = n_abl > 0 && n_abl < n && ablating_first;
    bool bare = false;
    double u = s.t_start;
    double since_record = 0;
    bool first = true;
    int quiet = 0;
    double falling_for = 0;  // accumulated time of steps on which the bond line cooled
    bool drawn = false;      // the cool-down drawn as far as a trace draws it
    std::uint64_t steps = 0;
    double bond_prev = s.initial_t, probe_prev = s.initial_t, outer_prev = s.initial_t, mean_prev = s.initial_t;
    std::optional<double> settles_at;
    bool settled = false;
    // With an outside film, past the soak: w with G·w = C·1 over the live
    // cells, G their conductances and the outside film.
    std::vector<double> bound;
    std::size_t live_from = 0;
    auto settle = [&](double t) {
        if (t > out.peak_bond) {
            out.peak_bond = t;
            out.t_peak = std::numeric_limits<double>::infinity();
        }
        raise(out.peak_wall_mean, t);
        raise(out.peak_outer, t);
    };

    // The bond line's face value between the last ablating cell and the first
    // wall cell.
    auto face_value = [&] {
        const double a = 2 * k[n_abl] / dx[n_abl];
        const double b = 2 * k[n_abl - 1] / dx[n_abl - 1];
        return (a * temp[n_abl] + b * temp[n_abl - 1]) / (a + b);
    };

    for (;;) {
        // A cool-down followed past where a settled one ends: steps of a 2,000th
        // of the time since the soak once that passes 2 s, and of a tenth
        // while the bond line falls past its peak.
        const bool followed = settles_at && !settled;
        double step;
        if (u < t_end - 1e-12) {
            step = std::min(dt_burn, t_end - u);
        } else if (u < t_end + soak - 1e-12) {
            step = std::min(t_end + soak - u, std::min(0.1, 0.02 + 0.01 * (u - t_end)));
        } else {
            const double since = u - (t_end + soak);
            const double plain = s.fine_cool_down ? std::fmin(1.0, dt_burn + since / 100) : std::min(2.0, 0.05 + 0.02 * since);
            if (plain_for || !followed) {
                step = plain;
            } else if (falling_for > 10) {
                step = std::fmax(2.0, since / 10);
            } else {
                step = std::fmax(plain, since / 2000);
            }
        }
        ++steps;
        const double end = u + step;  // L
        const bool in_burn = end <= t_end + 1e-12;

        // Front and gas side.
        bool may_remove = false;
        std::optional<GasFilm> film;  // the gas condition of a heating step, or on the bare wall
        if (front_mode && !bare) {
            if (in_burn) {
                const double r = s.recession_rate ? s.recession_rate(u + step / 2) : 0.0;
                front += std::max(r, 0.0) * step;
                if (front > ablate_total) front = ablate_total;
            }
            may_remove = end <= t_end + soak + 1e-12;
            bare = s.gas_side && s.bares_when_through && bares_a_wall && front >= ablate_total - 1e-15;
        }
        if (bare) may_remove = true;
        if ((!front_mode || bare) && in_burn) {
            if (auto f = s.gas_side(end); f && f->h > 0) film = f;
        }
        const bool all_ablated = front >= ablate_total - 1e-15;
        if (n_abl > 0 && all_ablated) out.burned_through = true;

        // The cells the front has passed.
        std::size_t surface = n;  // the first cell not removed; n when every one is
        for (std::size_t i = 0; i < n; ++i) {
            removed[i] = may_remove && ablating[i] && front >= centre[i];
            if (!removed[i] && surface == n) surface = i;
        }

        // The matrix without the films.
        if (step != cap_step_for) {
            for (std::size_t i = 0; i < n; ++i) cap_step[i] = cap_as_before[i] ? cap_step[i - 1] : heat_cap[i] / step;
            cap_step_for = step;
        }
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = up[i] = 0;
            if (removed[i]) {
                diag[i] = 1;
                continue;
            }
            diag[i] = cap_step[i];
            if (i > 0 && !removed[i - 1]) {
                lo[i] = -g[i - 1];
                diag[i] += g[i - 1];
            }
            if (i + 1 < n) {
                up[i] = -g[i];
                diag[i] += g[i];
            }
        }

        bool flux_limited = false;
        double flux_in = 0;      // what the gas brings then
        double surface_rhs = 0;  // what the front adds to the surface cell's right side
        if (may_remove && surface < n && !bare) {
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
                    surface_rhs = flux_in = std::max(q, 0.0);
                    flux_limited = true;
                    hold = false;
                }
            }
            if (hold) {
                diag[c] += g_front;
                surface_rhs = g_front * char_t;
            }
        }

        // The bare wall's face under the gas: three passes of the balance of
        // the film and radiation with its half cell.
        auto bare_face = [&](double cell, double half) {
            const double g2 = film->gas_t * film->gas_t;
            double tf = cell;
            for (int pass = 0; pass < 3; ++pass) {
                const double f2 = tf * tf;
                tf = (film->h * film->gas_t + sigma_eps * (g2 * g2 - f2 * f2) + cell / half) / (film->h + 1 / half);
            }
            return tf;
        };
        double film_s = 0;  // S of the gas condition
        double film_rhs = 0;
        const std::size_t filmed = surface;  // the first cell in heating, the wall's first once bare
        if (film) {
            const double t0 = temp[filmed];
            const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
            const double half = dx[filmed] / (2 * k[filmed]);
            film_s = 1 / (half + 1 / film->h);
            diag[filmed] += film_s;
            if (bare) {
                // The radiation at the face's own temperature, the half
                // cell's share.
                const double tf = bare_face(t0, half);
                film_rhs = film_s * film->gas_t + sigma_eps * (tg4 - tf * tf * tf * tf) / (1 + film->h * half);
            } else {
                film_rhs = film_s * film->gas_t + sigma_eps * (tg4 - t0 * t0 * t0 * t0);
            }
        }
        const bool outer = outer_film && !removed[n - 1];
        if (outer) diag[n - 1] += outer_s;

        for (std::size_t i = 0; i < n; ++i) rhs[i] = removed[i] ? char_t : cap_step[i] * temp[i];
        if (may_remove && surface < n) rhs[surface] += surface_rhs;
        if (film) rhs[filmed] += film_rhs;
        if (outer) rhs[n - 1] += outer_s * s.outer_t;

        // Pivots, elimination from the last row up, substitution down.
        for (std::size_t i = n; i-- > 0;) {
            if (i + 1 < n) {
                w[i] = up[i] * inv[i + 1];
                inv[i] = 1 / (diag[i] - w[i] * lo[i + 1]);
            } else {
                inv[i] = 1 / diag[i];
            }
        }
        double x = rhs[n - 1];  // the row below
        for (std::size_t i = n - 1; i-- > 0;) x = rhs[i] -= w[i] * x;
        x = rhs[0] *= inv[0];
        for (std::size_t i = 1; i < n; ++i) x = rhs[i] = (rhs[i] - lo[i] * x) * inv[i];
        temp.swap(rhs);

        // The surface reaching the char temperature turns the hot face into
        // the char front from the next step on.
        if (film && !front_mode) {
            const double t0 = temp[0];
            const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
            const double surface_t =
                t0 + (sigma_eps * (tg4 - t0 * t0 * t0 * t0) + film_s * (film->gas_t - t0)) * dx[0] / (2 * k[0]);
            if (surface_t >= char_t && ablating[0]) front_mode = true;
        }

        double bond;  // U
        if (bare) {
            bond = film ? bare_face(temp[n_abl], dx[n_abl] / (2 * k[n_abl])) : temp[n_abl];
        } else if (n_abl < n && flux_limited && all_ablated) {
            bond = temp[n_abl];
        } else if (n_abl == 0) {
            bond = temp[0];
        } else if (!may_remove) {
            bond = n_abl >= n ? temp[n - 1] : face_value();
        } else if (all_ablated) {
            bond = char_t;
        } else if (n_abl >= n) {
            bond = temp[n - 1];
        } else if (front >= centre[n_abl - 1] && flux_limited && s.bares_when_through) {
            // On the last of the ablating material, the gas too weak to hold
            // the char temperature: the wall's face under what it brings.
            bond = temp[n_abl] + flux_in * dx[n_abl] / (2 * k[n_abl]);
        } else if (front >= centre[n_abl - 1]) {
            // The front sits on the last of the ablating material.
            const double a = 2 * k[n_abl] / dx[n_abl];
            const double c = k[n_abl - 1] / std::max(ablate_total - front, 1e-12);
            bond = (a * temp[n_abl] + c * char_t) / (a + c);
        } else {
            bond = face_value();
        }

        const double at_probe = probe ? probe_at(temp, bond) : 0.0;
        if (probe) {
            if (in_burn) raise(out.probe_peak, at_probe);
            raise(out.probe_soak_peak, at_probe);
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

        if (!settled) {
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

        if (plain_for) {
            if (end > t_end + soak + *plain_for) break;
            u = end;
            continue;
        }
        if (s.stop_at_burn_end && end >= t_end - 1e-12) break;
        // A reading that rose in this step keeps the bound from showing it
        // final: it is not looked at.
        const bool rising = bond > bond_prev || (probe && at_probe > probe_prev) ||
                            (s.follows_outer && temp[n - 1] > outer_prev) ||
                            (s.follows_wall_mean && wall_mean > mean_prev);
        if (outer_film && end >= t_end + soak - 1e-12 && end > t_end + 1e-12) {
            // Nothing heats the stack any more: no later step takes a cell
            // past air + c·w (see heat_detail::CoolingBound), c the largest
            // (T − air)/w now; the run ends once that shows every reading
            // at its peak.
            if (bound.empty()) {
                live_from = bare ? n_abl : 0;
                const heat_detail::CoolingBound b(std::span<const double>(g).subspan(live_from), outer_s,
                                                  std::span<const double>(heat_cap).subspan(live_from));
                bound.assign(n, 0.0);
                std::ranges::copy(b.shape(), bound.begin() + static_cast<std::ptrdiff_t>(live_from));
            }
            double c = 0;
            bool numbers = true;
            for (std::size_t i = live_from; i < n; ++i) {
                const double ratio = (temp[i] - s.outer_t) * (1 / bound[i]);
                numbers = numbers && !std::isnan(ratio);
                c = std::fmax(c, ratio);
            }
            if (rising) numbers = true;  // not looked at
            if (!numbers) {
                out.unfinished = true;
                break;
            }
            const std::vector<double>& w = bound;
            double bond_w;
            if (bare || n_abl == 0) {
                bond_w = w[std::min(n_abl, n - 1)];
            } else if (n_abl >= n) {
                bond_w = w[n - 1];
            } else {
                const double a = 2 * k[n_abl] / dx[n_abl];
                const double b = 2 * k[n_abl - 1] / dx[n_abl - 1];
                bond_w = (a * w[n_abl] + b * w[n_abl - 1]) / (a + b);
            }
            double mean_w = bond_w;
            if (wall_cells > 0) {
                double sum = 0;
                for (std::size_t i = 0; i < n; ++i) sum += ablating[i] ? 0.0 : w[i];
                mean_w = sum / static_cast<double>(wall_cells);
            }
            // A reading rising towards a warmer air is final within a
            // thousandth of a kelvin of it, its peak then the air's.
            const double air = s.outer_t;
            const auto reaches = [&](double shape, double peak) { return air + c * shape <= std::fmax(peak, air + 1e-3); };
            // Every cell cooling: the temperatures are their own bound.
            bool cooling = true;
            for (std::size_t i = live_from; i < n; ++i) {
                const double t = temp[i] - air;
                double rate = i + 1 < n ? g[i] * (t - (temp[i + 1] - air)) : outer_s * t;
                if (i > live_from) rate += g[i - 1] * (t - (temp[i - 1] - air));
                cooling = cooling && rate >= 0;
            }
            if (!rising && (cooling || (reaches(bond_w, out.peak_bond) &&
                            (!s.follows_wall_mean || reaches(mean_w, out.peak_wall_mean)) &&
                            (!s.follows_outer || reaches(w[n - 1], out.peak_outer)) &&
                            (!probe || reaches(probe_at(w, bond_w), out.probe_soak_peak))))) {
                settle(air);
                if (probe) raise(out.probe_soak_peak, air);
                break;
            }
            if (!rising && s.stop.above && air + c * bond_w <= *s.stop.above) {
                out.stopped = out.held_below = true;
                break;
            }
            if (steps * (n + 32) > max_conduction_work) {
                out.unfinished = true;
                break;
            }
        }
        if (!settles_at && !outer_film && end >= t_end + soak - 1e-12) {
            double heat = 0, cap = 0;
            for (std::size_t i = bare ? n_abl : 0; i < n; ++i) {
                heat += heat_cap[i] * temp[i];
                cap += heat_cap[i];
            }
            settles_at = heat / cap;
            // Settled now where the liner lies in front of the wall and the
            // wall's diffusion time is at most a quarter of the virgin liner's.
            double r_wall = 0, c_wall = 0, r_virgin = 0, c_virgin = 0;
            bool wall_seen = false, in_front = true;
            for (std::size_t i = 0; i < n; ++i) {
                if (ablating[i]) {
                    in_front = in_front && !wall_seen;
                    if (removed[i]) continue;
                    r_virgin += dx[i] / k[i];
                    c_virgin += heat_cap[i];
                } else {
                    wall_seen = true;
                    r_wall += dx[i] / k[i];
                    c_wall += heat_cap[i];
                }
            }
            if (in_front && n_abl > 0 && wall_seen && 4 * (r_wall * c_wall) <= r_virgin * c_virgin) {
                settle(*settles_at);
                settled = true;
                if (!out.trace) break;
            }
        }
        if (!outer_film && end > t_end + soak) {
            falling_for = bond < bond_prev - 1e-6 ? falling_for + step : 0;
            // Not a number counts as not quiet.
            quiet = (bond - bond_prev) / step < 0.005 ? quiet + 1 : 0;
            if (s.end_after_peak ? falling_for > 10 : quiet > 4) drawn = true;
            if (end > t_end + soak + s.cool_down_cap) drawn = true;
            bool over = drawn;
            if (drawn && settles_at && !settled) {
                // Followed: on until no cell is hotter than the peak (or the
                // settled temperature) by more than a thousandth of a kelvin,
                // which with both faces insulated no later step can pass.
                double hottest = temp[bare ? n_abl : 0];
                for (std::size_t i = bare ? n_abl : 0; i < n; ++i) hottest = std::fmax(hottest, temp[i]);
                const double peak = probe ? std::fmin(out.peak_bond, out.probe_soak_peak) : out.peak_bond;
                if (std::isnan(hottest) || (!(hottest <= std::fmax(peak, *settles_at) + 1e-3) &&
                                            steps * (n + 32) > max_conduction_work)) {
                    out.unfinished = true;
                    break;
                }
                over = hottest <= std::fmax(peak, *settles_at) + 1e-3;
            }
            if (over) break;
        }
        // Past the burn the front, the burn-through and the margin are final;
        // a peak only grows.
        // The margin stop is a later rule of the search (a run ends once the
        // margin fails), kept here as the engine has it.
        const bool margin_fails = s.stop.margin_below &&
                                  (out.burned_through || (out.least_margin && out.least_margin->first < *s.stop.margin_below));
        const bool above = s.stop.above && (out.burned_through || out.peak_bond > *s.stop.above ||
                                            (settles_at && *settles_at > *s.stop.above));
        if (!settled && ((s.stop.past_burn && !in_burn) || above || margin_fails)) {
            out.stopped = true;
            break;
        }
        bond_prev = bond;
        probe_prev = at_probe;
        outer_prev = temp[n - 1];
        mean_prev = wall_mean;
        u = end;
    }
    if (settles_at && !settled) settle(*settles_at);
    return out;
}

}  // namespace

ConductionResult conduct_1d(const ConductionSetup& setup) { return run(setup, std::nullopt); }

ConductionResult conduct_plainly(const ConductionSetup& setup, double past_soak) { return run(setup, past_soak); }

}  // namespace vessora::heat_reference
