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

// The run; with `run_on` as `conduct_1d` says, with `plain_for` stepped
// plainly, as `conduct_plainly` says.
ConductionResult run(const ConductionSetup& s, std::optional<double> run_on, std::optional<double> plain_for) {
    ConductionResult out;
    out.peak_bond = out.peak_wall_mean = out.peak_bond_in_burn = out.bond_at_burn_end = out.peak_outer = s.initial_t;

    // A stack cut into more cells than any liner asks (100 m of char at 0.1
    // mm), or heated far longer than any burn, would not end in time or
    // memory: it is taken as burned through, the bond line at the char
    // temperature, which fails every criterion, before anything is allocated;
    // so is a run given up on the way.
    ConductionResult given_up = out;
    given_up.burned_through = true;
    const double held = std::fmax(s.initial_t, s.char_t);  // NaN passed over
    given_up.peak_bond = given_up.peak_wall_mean = given_up.peak_bond_in_burn = given_up.bond_at_burn_end = held;
    std::uint64_t cells = 0;
    for (const ConductionLayer& layer : s.layers) {
        if (layer.thickness > 0) cells += std::max<std::uint64_t>(std::min(layer.cells, max_conduction_cells + 1), 1);
    }
    if (cells > max_conduction_cells || conduction_work(cells, s.t_start, s.t_end, s.soak) > max_conduction_work) {
        return given_up;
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
    double u = s.t_start;
    double since_record = 0;
    bool first = true;
    int quiet = 0;
    double falling_for = 0;  // accumulated time of steps on which the bond line cooled
    bool drawn = false;      // the cool-down drawn as far as a trace draws it
    std::uint64_t steps = 0;
    double bond_prev = s.initial_t;
    std::optional<double> settles_at;
    bool settled = false;
    // Past the run's end a probe still warming is followed on alone.
    bool following_probe = false;
    double probe_prev = s.initial_t;
    double probe_falling_for = 0;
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
        // A cool-down followed past where a settled one ends: steps of a 500th
        // of the time since the soak once that passes 2 s, and of a tenth
        // while the bond line falls past its peak.
        const bool followed = settles_at && !settled;
        double step;
        if (u < t_end - 1e-12) {
            step = std::min(dt_burn, t_end - u);
        } else if (u < t_end + soak - 1e-12) {
            step = std::min(t_end + soak - u, std::min(0.1, 0.02 + 0.01 * (u - t_end)));
        } else if (plain_for) {
            step = std::min(2.0, 0.05 + 0.02 * (u - (t_end + soak)));
        } else if (followed && !following_probe && falling_for > 10) {
            step = std::fmax(2.0, (u - (t_end + soak)) / 10);
        } else {
            step = std::fmax(std::min(2.0, 0.05 + 0.02 * (u - (t_end + soak))), (u - (t_end + soak)) / 500);
        }
        ++steps;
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
            film_rhs = film_s * film->gas_t + sigma_eps * (tg4 - t0 * t0 * t0 * t0);
        }
        const bool outer = outer_film && !removed[n - 1];
        if (outer) diag[n - 1] += outer_s;

        for (std::size_t i = 0; i < n; ++i) rhs[i] = removed[i] ? char_t : cap_step[i] * temp[i];
        if (may_remove && surface < n) rhs[surface] += surface_rhs;
        if (film) rhs[0] += film_rhs;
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
        if (film) {
            const double t0 = temp[0];
            const double tg4 = film->gas_t * film->gas_t * film->gas_t * film->gas_t;
            const double surface_t =
                t0 + (sigma_eps * (tg4 - t0 * t0 * t0 * t0) + film_s * (film->gas_t - t0)) * dx[0] / (2 * k[0]);
            if (surface_t >= char_t && ablating[0]) front_mode = true;
        }

        if (probe) {
            const double at_probe = temp[*probe];
            if (in_burn) raise(out.probe_peak, at_probe);
            raise(out.probe_soak_peak, at_probe);
            if (!in_burn) probe_falling_for = at_probe < probe_prev - 1e-6 ? probe_falling_for + step : 0;
            probe_prev = at_probe;
        }
        if (run_on && end > t_end + soak + *run_on) break;
        if (following_probe) {
            if (run_on) {
                u = end;
                continue;
            }
            if (probe_falling_for > 10) break;
            if (end > t_end + soak + s.cool_down_cap) {
                raise(out.probe_soak_peak, *std::ranges::max_element(temp));
                break;
            }
            u = end;
            continue;
        }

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
        if (!settles_at && !outer_film && end >= t_end + soak - 1e-12) {
            double heat = 0, cap = 0;
            for (std::size_t i = 0; i < n; ++i) {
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
        if (end > t_end + soak) {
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
                double hottest = temp[0];
                for (const double t : temp) hottest = std::fmax(hottest, t);
                if (std::isnan(hottest)) return given_up;
                over = hottest <= std::fmax(out.peak_bond, *settles_at) + 1e-3;
                if (!over && steps * (n + 32) > max_conduction_work) return given_up;
            }
            if (over) {
                if (!run_on && (!probe || probe_falling_for > 10)) break;
                following_probe = true;
            }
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
        u = end;
    }
    if (settles_at && !settled) settle(*settles_at);
    return out;
}

}  // namespace

ConductionResult conduct_1d(const ConductionSetup& setup, std::optional<double> run_on) {
    return run(setup, run_on, std::nullopt);
}

ConductionResult conduct_plainly(const ConductionSetup& setup, double past_soak) {
    return run(setup, std::nullopt, past_soak);
}

}  // namespace vessora::heat_reference
