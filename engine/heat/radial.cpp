// Radial conduction through cylindrical layers, heated by the gas inside and
// cooled to air outside: the closures' and a plain liner's wall.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "engine/heat.hpp"
#include "engine/heat/common.hpp"

namespace vessora {

using heat_detail::ProbeSoak;
using heat_detail::raise;
using heat_detail::Tridiagonal;

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// The layers cut into cells from the heated face outward, per metre of
// length: heat capacities, the conductances between neighbours, the half
// cell inside and the film outside.
struct RadialCells {
    std::vector<double> face;  // r_0 .. r_N
    std::vector<double> k, cap, g;
    std::vector<char> structural;
    double r_in = 0;   // the innermost half cell's resistance
    double g_out = 0;  // the outermost half cell and the outside film
    std::size_t probe_cell = 0;
    std::size_t size() const { return k.size(); }
};

RadialCells radial_cells(double r_inner, std::span<const WallLayer> layers, double h_outer,
                         std::optional<double> probe) {
    RadialCells c;
    c.face.push_back(r_inner);
    std::vector<double> rho_cp;
    for (const WallLayer& layer : layers) {
        if (!(layer.thickness > 0)) continue;
        const int cells = layer.structural ? 8 : 24;
        const double start = c.face.back();
        for (int j = 1; j <= cells; ++j) {
            c.face.push_back(start + static_cast<double>(j) * layer.thickness / cells);
            c.k.push_back(layer.material.k);
            rho_cp.push_back(layer.material.density * layer.material.cp);
            c.structural.push_back(layer.structural);
        }
    }
    const std::size_t n = c.size();
    if (n == 0) return c;
    const std::vector<double>& face = c.face;
    std::vector<double> centre(n);
    c.cap.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        centre[i] = (face[i] + face[i + 1]) / 2;
        c.cap[i] = rho_cp[i] * std::numbers::pi * (face[i + 1] - face[i]) * (face[i + 1] + face[i]);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        c.g.push_back(1 / (std::log(face[i + 1] / centre[i]) / (two_pi * c.k[i]) +
                           std::log(centre[i + 1] / face[i + 1]) / (two_pi * c.k[i + 1])));
    }
    c.r_in = std::log(centre[0] / face[0]) / (two_pi * c.k[0]);
    c.g_out = 1 / (1 / std::max(h_outer * two_pi * face[n], 1e-12) +
                   std::log(face[n] / centre[n - 1]) / (two_pi * c.k[n - 1]));
    if (probe) {
        const double r = r_inner + *probe;
        for (std::size_t i = 1; i < n; ++i) {
            if (std::abs(centre[i] - r) < std::abs(centre[c.probe_cell] - r)) c.probe_cell = i;
        }
    }
    return c;
}

// The hottest structural cell (NaN passed over), else the outermost cell.
double metal_of(const RadialCells& c, const std::vector<double>& temp) {
    double metal = std::nan("");
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.structural[i] && (std::isnan(metal) || temp[i] > metal)) metal = temp[i];
    }
    return std::isfinite(metal) ? metal : temp.back();
}

}  // namespace

HeatTrace radial_heat_transient(double r_inner, std::span<const WallLayer> layers, double t0, double h_outer,
                                double emissivity, double t_end, const GasBoundary& gas,
                                std::optional<double> probe, std::optional<double> stop_above) {
    HeatTrace out;
    const RadialCells c = radial_cells(r_inner, layers, h_outer, probe);
    const std::size_t n = c.size();
    if (n == 0 || !std::isfinite(t_end)) return out;
    const double r0 = c.face[0];

    std::vector<double> temp(n, t0);
    Tridiagonal sys(n);
    for (std::size_t i = 0; i + 1 < n; ++i) sys.u[i] = sys.l[i + 1] = -c.g[i];
    // The diagonal without the gas film: C_i / dt plus the conductances,
    // worked out again when the step length changes.
    std::vector<double> rhs(n), cap_dt(n), diag(n);
    double matrix_dt = 0;  // the step the matrix was last built for
    const double dt_burn = std::clamp(t_end / 600, 0.002, 0.02);
    const double interval = (t_end + 60) / 400;
    double t = 0;
    double countdown = 0;
    double falling_for = 0;  // accumulated time of steps on which the metal cooled
    double metal_prev = t0;
    bool past_burnout = false;
    // Once the wall's run has ended, a probe still warming from the soak is
    // followed on alone, everything else kept as it was.
    ProbeSoak probe_soak(t0);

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

        const double film_g = film && film->h > 0 ? 1 / (1 / (film->h * two_pi * r0) + c.r_in) : 0.0;
        if (dt != matrix_dt) {
            for (std::size_t i = 0; i < n; ++i) {
                cap_dt[i] = c.cap[i] / dt;
                diag[i] = cap_dt[i] + (i > 0 ? c.g[i - 1] : 0.0) + (i + 1 < n ? c.g[i] : c.g_out);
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
        rhs[n - 1] += c.g_out * t0;
        // The matrix changes only with the step length and the film.
        if (dt != matrix_dt) {
            std::copy(diag.begin(), diag.end(), sys.d.begin());
            sys.rows_changed();
            matrix_dt = dt;
        }
        const Tridiagonal::Film gas_film{0, film_g};
        sys.solve(rhs, std::span(&gas_film, 1));
        temp.swap(rhs);

        if (probe) probe_soak.take(out.probe_soak_peak, temp[c.probe_cell], t > t_end, dt);
        if (probe_soak.following_on()) {
            if (probe_soak.done(t, t_end + 600, temp, out.probe_soak_peak)) break;
            continue;
        }

        const double metal = metal_of(c, temp);
        if (metal > out.peak) {
            out.peak = metal;
            out.peak_t = t;
        }
        raise(out.outer_peak, temp[n - 1]);
        if (probe && t <= t_end + 1e-9) raise(out.probe_peak, temp[c.probe_cell]);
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
            if ((t > t_end + 600 || falling_for > 10) && !probe_soak.follow(probe.has_value())) break;
        }
        if (stop_above && out.peak > *stop_above) break;
        metal_prev = metal;
    }
    return out;
}

}  // namespace vessora
