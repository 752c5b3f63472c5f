#include "engine/fem/element.hpp"

namespace vessora::fem {

std::optional<ShapeValues> shape_functions(const ElementNodes& nodes, double xi, double eta) {
    const double l = 1 - xi - eta;
    ShapeValues v;
    v.shape = {(2 * l - 1) * l, (2 * xi - 1) * xi, (2 * eta - 1) * eta, 4 * l * xi, 4 * xi * eta, 4 * l * eta};
    const std::array<double, 6> d_xi{-(4 * l - 1), 4 * xi - 1, 0, 4 * (l - xi), 4 * eta, -4 * eta};
    const std::array<double, 6> d_eta{-(4 * l - 1), 0, 4 * eta - 1, -4 * xi, 4 * xi, 4 * (l - eta)};
    double x_xi = 0;
    double y_xi = 0;
    double x_eta = 0;
    double y_eta = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        x_xi += d_xi[i] * nodes[i].x;
        y_xi += d_xi[i] * nodes[i].y;
        x_eta += d_eta[i] * nodes[i].x;
        y_eta += d_eta[i] * nodes[i].y;
    }
    v.det_j = x_xi * y_eta - x_eta * y_xi;
    if (!(v.det_j > 0)) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        v.dn_dx[i] = (y_eta * d_xi[i] - y_xi * d_eta[i]) / v.det_j;
        v.dn_dy[i] = (x_xi * d_eta[i] - x_eta * d_xi[i]) / v.det_j;
        v.x += v.shape[i] * nodes[i].x;
        v.y += v.shape[i] * nodes[i].y;
    }
    return v;
}

StrainRows strain_rows(ModelKind kind, const ShapeValues& v, double r) {
    StrainRows s;
    if (kind == ModelKind::Revolution) {
        s.rows = 4;
        for (std::size_t i = 0; i < 6; ++i) {
            const std::size_t u = 2 * i;
            s.b[0][u] = v.dn_dx[i];
            s.b[1][u + 1] = v.dn_dy[i];
            // On the axis u/r becomes ∂u/∂r (the two agree in the limit).
            s.b[2][u] = r > 1e-12 ? v.shape[i] / r : v.dn_dx[i];
            s.b[3][u] = v.dn_dy[i];
            s.b[3][u + 1] = v.dn_dx[i];
        }
    } else {
        s.rows = 3;
        for (std::size_t i = 0; i < 6; ++i) {
            const std::size_t u = 2 * i;
            s.b[0][u] = v.dn_dx[i];
            s.b[1][u + 1] = v.dn_dy[i];
            s.b[2][u] = v.dn_dy[i];
            s.b[2][u + 1] = v.dn_dx[i];
        }
    }
    return s;
}

Elasticity elasticity_matrix(ModelKind kind, double e, double nu) {
    Elasticity m;
    if (kind == ModelKind::Revolution) {
        const double c = e / ((1 + nu) * (1 - 2 * nu));
        m.size = 4;
        m.d[0] = {(1 - nu) * c, nu * c, nu * c, 0};
        m.d[1] = {nu * c, (1 - nu) * c, nu * c, 0};
        m.d[2] = {nu * c, nu * c, (1 - nu) * c, 0};
        m.d[3] = {0, 0, 0, (1 - 2 * nu) / 2 * c};
    } else {
        const double c = e / (1 - nu * nu);
        m.size = 3;
        m.d[0] = {c, nu * c, 0, 0};
        m.d[1] = {nu * c, c, 0, 0};
        m.d[2] = {0, 0, (1 - nu) / 2 * c, 0};
    }
    return m;
}

std::expected<ElementMatrix, std::string> element_stiffness(ModelKind kind, double thickness, const Elasticity& d,
                                                            const ElementNodes& nodes) {
    ElementMatrix ke{};
    const std::size_t rows = kind == ModelKind::Revolution ? 4 : 3;
    for (const RulePoint& q : TRIANGLE_RULE) {
        const auto v = shape_functions(nodes, q.xi, q.eta);
        if (!v) return std::unexpected(std::string("An element is inside out."));
        const StrainRows b = strain_rows(kind, *v, v->x);
        const double radius = v->x > 0 ? v->x : 0;  // a NaN radius counts as 0
        const double g = q.weight * v->det_j * 0.5 * (kind == ModelKind::Revolution ? radius : thickness);
        std::array<std::array<double, 12>, 4> db{};
        for (std::size_t k = 0; k < rows; ++k)
            for (std::size_t j = 0; j < 12; ++j) {
                double sum = 0;
                for (std::size_t m = 0; m < rows; ++m) sum += d.d[k][m] * b.b[m][j];
                db[k][j] = sum;
            }
        for (std::size_t i = 0; i < 12; ++i)
            for (std::size_t j = i; j < 12; ++j) {
                double sum = 0;
                for (std::size_t k = 0; k < rows; ++k) sum += b.b[k][i] * db[k][j];
                ke[i][j] += g * sum;
            }
    }
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = 0; j < i; ++j) ke[i][j] = ke[j][i];
    return ke;
}

}  // namespace vessora::fem
