// Cells and steps chosen by how deep the heat gets and how far it lifts a
// face, and the bound on what a cooling stack can still reach.
//
// Why these cells and steps: the implicit cell-centred steps are second
// order in the cell and first order in the step, so a peak at a face or a
// probe comes out off by about the rise there times the square of the cell
// over the depth the heat has reached, and by about the rise times the step
// over the burn. A refinement study (closures of aluminium and steel, 5 to
// 100 mm, bare and behind discs, burns of 0.5 to 60 s, films of 80 to 1,600
// W/(m²·K), gas of 2,200 to 3,500 K radiating at 0.1 to 0.6) gives about
// 0.11 K × rise / N² for N cells a penetration depth, and 0.3 K × rise ×
// step / burn: N² ≥ 0.55 × rise and steps of at most the burn over 3 × rise
// hold each under 0.2 K, from an upper bound of the rise. The first cells at
// a gas face are a tenth of k/h at most, so that the film and the radiation
// meet the face's own temperature; past three penetration depths the heat
// arrives late and spread out, and cells that grow by 30 % keep it. After
// the burn the heat near the face spreads on the time since burnout, and
// steps that grow from the burn's by a hundredth of it (to 1 s) follow the
// soak's peaks at depth as closely.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "engine/heat.hpp"
#include "engine/heat/common.hpp"
#include "engine/util.hpp"

namespace vessora::heat_detail {

double face_rise_bound(double h, double gas_t, double emissivity, double t0, double burn, double thickness, double k,
                       double rho_cp) {
    const double span = gas_t - t0;
    if (!(span > 0) || !(burn > 0) || !(k > 0) || !(rho_cp > 0)) return 0;
    const double q = std::fmax(h, 0.0) * span +
                     emissivity * STEFAN_BOLTZMANN * (gas_t * gas_t * gas_t * gas_t - t0 * t0 * t0 * t0);
    const double alpha = k / rho_cp;
    double images = 1;  // the back face's images at 2L, 4L, … each add at most the solid's rise times e^(−(nL)²/αt)
    for (int n = 1; n <= 20; ++n) images += 2 * std::exp(-(n * thickness) * (n * thickness) / (alpha * burn));
    const double solid = 2 * q * std::sqrt(burn / std::numbers::pi) / std::sqrt(k * rho_cp);
    return std::fmin(span, solid * images);
}

std::size_t cells_per_depth(double rise) {
    return saturate<std::size_t>(std::clamp(std::ceil(std::sqrt(0.55 * std::fmax(rise, 0.0))), 8.0, 48.0));
}

std::vector<CellRun> cells_by_depth(double thickness, double k, double rho_cp, double heated_for,
                                    std::size_t per_depth, double face_film) {
    std::vector<CellRun> out;
    if (!(thickness > 0)) return out;
    const double depth = heated_for > 0 && k > 0 && rho_cp > 0 ? std::sqrt(k / rho_cp * heated_for) : thickness;
    const double even = std::fmin(depth, thickness) / static_cast<double>(std::max<std::size_t>(per_depth, 1));
    const double even_to = 3 * depth;
    double width = face_film > 0 && k > 0 ? std::fmin(even, k / (10 * face_film)) : even;
    double x = 0;
    auto add = [&](double w) {
        if (!out.empty() && out.back().width == w) {
            ++out.back().count;
        } else {
            out.push_back(CellRun{w, 1});
        }
        x += w;
    };
    while (width < even && x < thickness) {
        // No cell thinner than half the one before it at the back.
        const double rest = thickness - x;
        if (rest < 1.5 * width) {
            add(rest);
            return out;
        }
        add(width);
        width = std::fmin(width * 1.2, even);
    }
    while (x < thickness) {
        const double rest = thickness - x;
        if (rest < 1.5 * width) {
            add(rest);
            break;
        }
        add(width);
        if (x >= even_to) width *= 1.3;
    }
    return out;
}

double burn_step_for(double burn, double rise) {
    const double steps = std::fmax(600.0, 3 * std::fmax(rise, 0.0));
    return std::fmax(std::fmin(0.02, burn / steps), 1e-6);
}

double soak_step_for(double burn_step, double since) { return std::fmin(1.0, burn_step + since / 100); }

CoolingBound::CoolingBound(std::span<const double> g_in, double g_out_in, std::span<const double> cap)
    : g(g_in.begin(), g_in.end()), g_out(g_out_in) {
    // G·w = C·1 by elimination from the first row down: G is tridiagonal,
    // its off-diagonal −g_i, its diagonal the conductances of each row.
    const std::size_t n = cap.size();
    w.assign(n, 0);
    if (n == 0 || !(g_out > 0)) return;
    std::vector<double> d(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = (i > 0 ? g[i - 1] : 0.0) + (i + 1 < n ? g[i] : g_out);
        r[i] = cap[i];
    }
    for (std::size_t i = 1; i < n; ++i) {
        const double m = -g[i - 1] / d[i - 1];
        d[i] += m * g[i - 1];
        r[i] -= m * r[i - 1];
    }
    w[n - 1] = r[n - 1] / d[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) w[i] = (r[i] + g[i] * w[i + 1]) / d[i];
    per_w.resize(n);
    for (std::size_t i = 0; i < n; ++i) per_w[i] = 1 / w[i];
}

bool CoolingBound::all_cooling(std::span<const double> temp, double air) const {
    const std::size_t n = std::min(temp.size(), w.size());
    if (n == 0 || !(g_out > 0)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = temp[i] - air;
        double out = i + 1 < n ? g[i] * (t - (temp[i + 1] - air)) : g_out * t;
        if (i > 0) out += g[i - 1] * (t - (temp[i - 1] - air));
        if (!(out >= 0)) return false;  // not a number counts as not cooling
    }
    return true;
}

std::optional<double> CoolingBound::scale(std::span<const double> temp, double air) const {
    if (w.empty() || !(w.back() > 0)) return std::nullopt;
    double c = 0;
    for (std::size_t i = 0; i < temp.size() && i < w.size(); ++i) {
        const double ratio = (temp[i] - air) * per_w[i];
        if (std::isnan(ratio)) return std::nullopt;
        c = std::fmax(c, ratio);
    }
    return c;
}

}  // namespace vessora::heat_detail
