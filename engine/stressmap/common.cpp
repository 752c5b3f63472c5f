#include "engine/stressmap/common.hpp"

#include <algorithm>
#include <numbers>

namespace vessora::stressmap {

RoundedOutline round_inside_corners(const std::vector<fem::Point>& outline, const std::vector<double>& radius) {
    constexpr double pi = std::numbers::pi;
    RoundedOutline out;
    const std::size_t n = outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const fem::Point& p = outline[i];
        const fem::Point& prev = outline[(i + n - 1) % n];
        const fem::Point& next = outline[(i + 1) % n];
        const fem::Point x{p.x - prev.x, p.y - prev.y};
        const fem::Point w{next.x - p.x, next.y - p.y};
        const double asked = radius[i];
        if (!(x.x * w.y - x.y * w.x < 0) || !(asked > 0)) {
            out.points.push_back(p);
            continue;
        }
        const double lx = std::hypot(x.x, x.y);
        const double lw = std::hypot(w.x, w.y);
        const fem::Point u_in{-x.x / lx, -x.y / lx};
        const fem::Point u_out{w.x / lw, w.y / lw};
        const double cosine = std::clamp(u_in.x * u_out.x + u_in.y * u_out.y, -1.0, 1.0);
        const double theta = std::acos(cosine);
        const double t = std::fmax(std::tan(theta / 2), 1e-9);
        const double drawn = std::fmin(asked, 0.45 * std::fmin(lx, lw) * t);
        const double setback = drawn / t;
        const fem::Point t_in{p.x + setback * u_in.x, p.y + setback * u_in.y};
        const fem::Point t_out{p.x + setback * u_out.x, p.y + setback * u_out.y};
        const fem::Point b{u_in.x + u_out.x, u_in.y + u_out.y};
        const double lb = std::fmax(std::hypot(b.x, b.y), 1e-300);
        const double reach = drawn / std::sin(theta / 2);
        const fem::Point o{p.x + b.x / lb * reach, p.y + b.y / lb * reach};
        const double a_in = std::atan2(t_in.y - o.y, t_in.x - o.x);
        double a_out = std::atan2(t_out.y - o.y, t_out.x - o.x);
        while (a_out > a_in) a_out -= 2 * pi;
        double sweep = a_in - a_out;
        while (sweep > 2 * pi) {
            a_out += 2 * pi;
            sweep = a_in - a_out;
        }
        const int segments = std::max(2, saturate<int>(std::ceil(sweep / (pi / 2) * 32)));
        RoundedCorner corner{i, p, {}, asked, drawn};
        for (int m = 0; m <= segments; ++m) {
            const double phi = a_in - sweep * m / segments;
            corner.arc.push_back({o.x + drawn * std::cos(phi), o.y + drawn * std::sin(phi)});
        }
        out.points.insert(out.points.end(), corner.arc.begin(), corner.arc.end());
        out.corners.push_back(std::move(corner));
    }
    return out;
}

std::size_t nearest_node(const std::vector<fem::Point>& nodes, const fem::Point& p) {
    std::size_t best = 0;
    double best_d = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const double d = std::hypot(nodes[i].x - p.x, nodes[i].y - p.y);
        if (i == 0 || total_less(d, best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

double mean_over_end(const std::vector<std::array<double, 2>>& profile, bool aft, double L, double length) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& [z, value] : profile) {
        const double d = aft ? L - z : z;
        if (d >= 0 && d <= length) {
            sum += value;
            ++count;
        }
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

std::expected<std::vector<double>, std::string> solve_values(const fem::FeModel& model, bool metal,
                                                             std::vector<fem::NodeStress>* stresses,
                                                             std::vector<std::array<double, 2>>* displacements) {
    auto solution = fem::solve_fe_model(model);
    if (!solution) return std::unexpected(std::move(solution.error()));
    std::vector<double> values;
    values.reserve(solution->stresses.size());
    for (const fem::NodeStress& s : solution->stresses) values.push_back(node_value(s, metal));
    if (stresses) *stresses = std::move(solution->stresses);
    if (displacements) *displacements = std::move(solution->displacements);
    return values;
}

}  // namespace vessora::stressmap
