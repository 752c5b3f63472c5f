// Radial conduction through cylindrical layers, heated by the gas inside and
// cooled to air outside: the closures' and a plain liner's wall.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "engine/heat.hpp"
#include "engine/heat/common.hpp"

namespace vessora {

using heat_detail::CoolingBound;
using heat_detail::raise;
using heat_detail::Tridiagonal;

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// A temperature the run reads off the cells: a cell, or a face between two
// cells whose value is the mean of theirs weighted by their half cells'
// conductances; the gas face (`gas_face`) takes the film's balance.
struct FacePoint {
    std::size_t cell = 0;
    std::size_t other = 0;  // the cell across the face, or `cell`
    double weight = 1;      // of `cell`; `other` takes the rest
    bool gas_face = false;
};

// A reading between two points: `a` + (`b` − `a`) × `along`.
struct Reading {
    FacePoint a, b;
    double along = 0;
};

// The layers cut into cells from the heated face outward, per metre of
// length: heat capacities, the conductances between neighbours, the half
// cell inside and the film outside.
struct RadialCells {
    std::vector<double> face;  // r_0 .. r_N
    std::vector<double> centre, k, cap, g;
    std::vector<char> structural;
    std::vector<std::size_t> layer;  // each cell's layer
    double r_in = 0;   // the innermost half cell's resistance
    double g_out = 0;  // the outermost half cell and the outside film
    std::optional<FacePoint> metal_face;  // the structural layer's inner face
    std::optional<Reading> probe;
    std::size_t size() const { return k.size(); }
};

// The conductance per metre of a half cell from its centre to a face.
double half_cell(const RadialCells& c, std::size_t i, double r) {
    return two_pi * c.k[i] / std::fabs(std::log(r / c.centre[i]));
}

// The face between cells i − 1 and i.
FacePoint face_between(const RadialCells& c, std::size_t i) {
    const double a = half_cell(c, i, c.face[i]), b = half_cell(c, i - 1, c.face[i]);
    return FacePoint{i, i - 1, a / (a + b), false};
}

// Where a depth below the heated face reads: between the gas face, the cell
// centres and the faces between layers, linearly in the radius; beyond the
// last centre, the outermost cell.
Reading reading_at(const RadialCells& c, double r) {
    const std::size_t n = c.size();
    auto point = [](std::size_t i) { return FacePoint{i, i, 1, false}; };
    if (r <= c.centre[0]) {
        return Reading{FacePoint{0, 0, 1, true}, point(0), (r - c.face[0]) / (c.centre[0] - c.face[0])};
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (r > c.centre[i + 1]) continue;
        if (c.layer[i] != c.layer[i + 1]) {
            const FacePoint f = face_between(c, i + 1);
            const double rf = c.face[i + 1];
            if (r <= rf) return Reading{point(i), f, (r - c.centre[i]) / (rf - c.centre[i])};
            return Reading{f, point(i + 1), (r - rf) / (c.centre[i + 1] - rf)};
        }
        return Reading{point(i), point(i + 1), (r - c.centre[i]) / (c.centre[i + 1] - c.centre[i])};
    }
    return Reading{point(n - 1), point(n - 1), 0};
}

// The stack's cells by the depth the burn's heat reaches: see depth.cpp.
// `rise` bounds how far the structural layer's face could rise bare; the
// film and radiation at burnout size the first cell.
RadialCells radial_cells(double r_inner, std::span<const WallLayer> layers, double h_outer,
                         std::optional<double> probe, double burn, double rise, double face_film) {
    RadialCells c;
    c.face.push_back(r_inner);
    std::vector<double> rho_cp;
    const std::size_t per_depth = heat_detail::cells_per_depth(rise);
    bool first = true;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const WallLayer& layer = layers[l];
        if (!(layer.thickness > 0)) continue;
        const Material& m = layer.material;
        const double start = c.face.back();
        double x = 0;
        for (const heat_detail::CellRun& run :
             heat_detail::cells_by_depth(layer.thickness, m.k, m.density * m.cp, burn, per_depth, first ? face_film : 0)) {
            for (std::size_t j = 0; j < run.count; ++j) {
                x += run.width;
                c.face.push_back(start + std::fmin(x, layer.thickness));
                c.k.push_back(m.k);
                rho_cp.push_back(m.density * m.cp);
                c.structural.push_back(layer.structural);
                c.layer.push_back(l);
            }
        }
        c.face.back() = start + layer.thickness;
        first = false;
    }
    const std::size_t n = c.size();
    if (n == 0) return c;
    const std::vector<double>& face = c.face;
    c.centre.resize(n);
    c.cap.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        c.centre[i] = (face[i] + face[i + 1]) / 2;
        c.cap[i] = rho_cp[i] * std::numbers::pi * (face[i + 1] - face[i]) * (face[i + 1] + face[i]);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        c.g.push_back(1 / (std::log(face[i + 1] / c.centre[i]) / (two_pi * c.k[i]) +
                           std::log(c.centre[i + 1] / face[i + 1]) / (two_pi * c.k[i + 1])));
    }
    c.r_in = std::log(c.centre[0] / face[0]) / (two_pi * c.k[0]);
    c.g_out = 1 / (1 / std::max(h_outer * two_pi * face[n], 1e-12) +
                   std::log(face[n] / c.centre[n - 1]) / (two_pi * c.k[n - 1]));
    for (std::size_t i = 0; i < n; ++i) {
        if (!c.structural[i]) continue;
        c.metal_face = i == 0 ? FacePoint{0, 0, 1, true} : face_between(c, i);
        break;
    }
    if (probe) c.probe = reading_at(c, r_inner + *probe);
    return c;
}

// The gas face's temperature, where the film and the radiation it takes
// (`radiation`, W per metre at the face's temperature) meet what the half
// cell conducts in: h'(Tg − Tf) + Q(Tf) = (Tf − T0)/R. Without gas, the
// face is insulated and stands at the first cell's temperature.
struct GasFace {
    double film = 0;  // h' = h·2πr₀, W/(m·K)
    double gas_t = 0;
    double sigma_eps = 0;  // εσ·2πr₀
    bool on = false;

    double radiation(double tf) const {
        const double g2 = gas_t * gas_t, f2 = tf * tf;
        return sigma_eps * (g2 * g2 - f2 * f2);
    }
    // Three passes of the balance from the cell's temperature: the
    // radiation's slope is far below the half cell's conductance.
    double temperature(double cell, double r_in) const {
        if (!on) return cell;
        double tf = cell;
        for (int pass = 0; pass < 3; ++pass) tf = (film * gas_t + radiation(tf) + cell / r_in) / (film + 1 / r_in);
        return tf;
    }
};

double value_of(const FacePoint& p, const std::vector<double>& temp, double gas_face) {
    if (p.gas_face) return gas_face;
    return p.weight * temp[p.cell] + (1 - p.weight) * temp[p.other];
}

double value_of(const Reading& r, const std::vector<double>& temp, double gas_face) {
    const double a = value_of(r.a, temp, gas_face);
    return a + (value_of(r.b, temp, gas_face) - a) * r.along;
}

// The hottest structural point, its inner face included (NaN passed over);
// else the outermost cell.
double metal_of(const RadialCells& c, const std::vector<double>& temp, double gas_face) {
    double metal = std::nan("");
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.structural[i] && (std::isnan(metal) || temp[i] > metal)) metal = temp[i];
    }
    if (c.metal_face) metal = std::fmax(metal, value_of(*c.metal_face, temp, gas_face));
    return std::isfinite(metal) ? metal : temp.back();
}

// What the cooling bound (see common.hpp) lets each reading still reach:
// its weighted mean of the bound's shape. The gas face, once the gas is
// gone, reads the first cell.
double shape_of(const FacePoint& p, std::span<const double> w) {
    return p.weight * w[p.cell] + (1 - p.weight) * w[p.other];
}
double shape_of(const Reading& r, std::span<const double> w) {
    const double a = shape_of(r.a, w);
    return a + (shape_of(r.b, w) - a) * r.along;
}
double metal_shape(const RadialCells& c, std::span<const double> w) {
    double most = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.structural[i]) most = std::fmax(most, w[i]);
    }
    if (c.metal_face) most = std::fmax(most, shape_of(*c.metal_face, w));
    return c.metal_face ? most : w.back();
}

}  // namespace

HeatTrace radial_heat_transient(double r_inner, std::span<const WallLayer> layers, double t0, double h_outer,
                                double emissivity, double t_end, const GasBoundary& gas,
                                std::optional<double> probe, std::optional<double> stop_above, bool follows_outer) {
    HeatTrace out;
    if (!std::isfinite(t_end)) return out;
    // The film at burnout sizes the first cell and bounds the rise.
    const std::optional<GasFilm> film_end = gas && t_end > 0 ? gas(t_end) : std::nullopt;
    const double h_end = film_end ? std::fmax(film_end->h, 0.0) : 0.0;
    const double gas_end = film_end ? film_end->gas_t : t0;
    double rise = 0;
    for (const WallLayer& l : layers) {
        if (!(l.thickness > 0) || !l.structural) continue;
        rise = heat_detail::face_rise_bound(h_end, gas_end, emissivity, t0, t_end, l.thickness, l.material.k,
                                            l.material.density * l.material.cp);
        break;
    }
    const double radiating = 4 * emissivity * STEFAN_BOLTZMANN * gas_end * gas_end * gas_end;
    const RadialCells c =
        radial_cells(r_inner, layers, h_outer, probe, t_end, rise, film_end ? h_end + radiating : 0.0);
    const std::size_t n = c.size();
    if (n == 0) return out;
    const double r0 = c.face[0];

    std::vector<double> temp(n, t0);
    Tridiagonal sys(n);
    for (std::size_t i = 0; i + 1 < n; ++i) sys.u[i] = sys.l[i + 1] = -c.g[i];
    // The diagonal without the gas film: C_i / dt plus the conductances,
    // worked out again when the step length changes.
    std::vector<double> rhs(n), cap_dt(n), diag(n);
    double matrix_dt = 0;  // the step the matrix was last built for
    const double dt_burn = heat_detail::burn_step_for(t_end, rise);
    const double interval = (t_end + 60) / 400;
    double t = 0;
    double countdown = 0;
    bool past_burnout = false;
    GasFace face;
    double gas_face_t = t0;  // the gas face's temperature after the step
    // Past burnout nothing heats the stack: the bound on what it can still
    // reach ends the run once every reading is at its peak for good.
    std::optional<CoolingBound> cooling;
    std::array<double, 3> shapes{};  // what the metal, the outside and the probe make of its shape
    std::uint64_t steps = 0;

    for (;;) {
        const double before = t;
        double dt;
        if (before < t_end) {
            dt = std::max(std::min(dt_burn, t_end - before), 1e-6);
            // The last burn step ends exactly at burnout.
            t = dt >= t_end - before ? t_end : before + dt;
        } else {
            dt = heat_detail::soak_step_for(dt_burn, before - t_end);
            t = before + dt;
        }
        ++steps;
        std::optional<GasFilm> film;
        if (gas && t <= t_end + 1e-9) film = gas(t);

        const double film_w = film && film->h > 0 ? film->h * two_pi * r0 : 0.0;
        const double film_g = film_w > 0 ? 1 / (1 / film_w + c.r_in) : 0.0;
        if (dt != matrix_dt) {
            for (std::size_t i = 0; i < n; ++i) {
                cap_dt[i] = c.cap[i] / dt;
                diag[i] = cap_dt[i] + (i > 0 ? c.g[i - 1] : 0.0) + (i + 1 < n ? c.g[i] : c.g_out);
            }
        }
        for (std::size_t i = 0; i < n; ++i) rhs[i] = cap_dt[i] * temp[i];
        face = GasFace{film_w, film ? film->gas_t : 0.0, emissivity * STEFAN_BOLTZMANN * two_pi * r0, film.has_value()};
        if (film) {
            rhs[0] += film_g * film->gas_t;
            // Radiation heats the face whenever there is gas, film or not:
            // absorbed at the face's own temperature, the share the half
            // cell takes in, the rest going back through the film.
            const double tf = face.temperature(temp[0], c.r_in);
            rhs[0] += face.radiation(tf) / (1 + film_w * c.r_in);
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
        gas_face_t = face.temperature(temp[0], c.r_in);

        const double metal = metal_of(c, temp, gas_face_t);
        if (metal > out.peak) {
            out.peak = metal;
            out.peak_t = t;
        }
        raise(out.outer_peak, temp[n - 1]);
        if (c.probe) {
            const double at_probe = value_of(*c.probe, temp, gas_face_t);
            if (t <= t_end + 1e-9) raise(out.probe_peak, at_probe);
            raise(out.probe_soak_peak, at_probe);
        }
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

        if (stop_above && out.peak > *stop_above) break;
        if (t > t_end + 1e-9 && !(h_outer > 0)) {
            // Insulated outside too: the stack keeps its heat and settles at
            // its energy-mean temperature, and no cell gets hotter than the
            // hottest now (each step makes every cell a weighted mean of the
            // cells before it). Each reading's peak is the larger of its
            // peak so far and that temperature once no cell is hotter than
            // that by more than a thousandth of a kelvin.
            double heat = 0, cap = 0, hottest = temp[0];
            for (std::size_t i = 0; i < n; ++i) {
                heat += c.cap[i] * temp[i];
                cap += c.cap[i];
                hottest = std::fmax(hottest, temp[i]);
            }
            const double settles = heat / cap;
            const auto near = [&](double peak) { return hottest <= std::fmax(peak, settles) + 1e-3; };
            if (std::isnan(hottest) || std::isnan(settles)) {
                out.unfinished = true;
                break;
            }
            if (near(out.peak) && (!follows_outer || near(out.outer_peak)) && (!c.probe || near(out.probe_soak_peak))) {
                if (settles > out.peak) {
                    out.peak = settles;
                    out.peak_t = std::numeric_limits<double>::infinity();
                }
                raise(out.outer_peak, settles);
                if (c.probe) raise(out.probe_soak_peak, settles);
                break;
            }
            if (steps * (n + 32) > max_conduction_work) {
                out.unfinished = true;
                break;
            }
        } else if (t > t_end + 1e-9) {
            // The metal, the outside and the probe are at their peaks for
            // good once the bound on what each can reach is at most its peak.
            if (!cooling) {
                cooling.emplace(c.g, c.g_out, c.cap);
                const std::span<const double> w = cooling->shape();
                shapes = {metal_shape(c, w), w[n - 1], c.probe ? shape_of(*c.probe, w) : 0.0};
            }
            const std::optional<double> scale = cooling->scale(temp, t0);
            if (!scale) {
                out.unfinished = true;
                break;
            }
            // A run that only decides whether the metal passes a mark ends
            // once it cannot.
            if (stop_above && t0 + *scale * shapes[0] <= *stop_above) break;
            const bool final = cooling->all_cooling(temp, t0) ||
                               (t0 + *scale * shapes[0] <= out.peak &&
                                (!follows_outer || t0 + *scale * shapes[1] <= out.outer_peak) &&
                                (!c.probe || t0 + *scale * shapes[2] <= out.probe_soak_peak));
            if (final) break;
            if (steps * (n + 32) > max_conduction_work) {
                out.unfinished = true;
                break;
            }
        }
    }
    return out;
}

}  // namespace vessora
