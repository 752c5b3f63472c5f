/*
 * Computes the quantities a finite element solver needs from one six-node triangle: shape values
 * at a point, strain rows, the elasticity matrix, point stresses and the stiffness matrix. A local
 * position goes through shape_functions first, and the resulting ShapeValues feed both the stress
 * and the stiffness calculations. Degrees of freedom run node by node, u before v, so node i owns
 * columns 2i and 2i + 1 throughout. The rows of strain_rows and elasticity_matrix must keep the
 * same order, because point_stress multiplies one by the other and element_stiffness writes out
 * the same products by hand.
 */
#include "engine/fem/element.hpp"

namespace vessora::fem {

std::optional<ShapeValues> shape_functions(const ElementNodes& nodes, double xi, double eta) {
    // The third area coordinate. Corners 0, 1, 2 sit at (0,0), (1,0), (0,1), and nodes 3, 4, 5
    // halfway along sides 0-1, 1-2, 2-0. At (0.5, 0), l is 0.5 and the shape values are 0, 0, 0,
    // 1, 0, 0: node 3 alone.
    const double l = 1 - xi - eta;
    ShapeValues v;
    v.shape = {(2 * l - 1) * l, (2 * xi - 1) * xi, (2 * eta - 1) * eta, 4 * l * xi, 4 * xi * eta, 4 * l * eta};
    // Since l falls by one as xi or eta rises by one, its terms change sign here. Each row of
    // derivatives sums to zero, so moving the whole element without turning it produces no
    // in-plane strain.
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
    // Written as a negation so that a NaN determinant, from NaN coordinates for instance, is
    // refused along with zero and negative ones. The divisions below rely on it.
    if (!(v.det_j > 0)) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        // These two lines apply the inverse of the 2 × 2 Jacobian, turning derivatives in xi and
        // eta into derivatives in x and y.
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
            // Shear is ∂u/∂y + ∂v/∂x without a factor of one half, which is why the shear entry in
            // elasticity_matrix is the plain shear modulus.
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
        // nu must stay below 0.5, where this divisor reaches zero. With e = 200 and nu = 0.25, c
        // is 320 and the shear entry 0.25 × 320 = 80, equal to e / (2(1 + nu)).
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

std::array<double, 4> point_stress(ModelKind kind, const Elasticity& d, const ShapeValues& values,
                                   const std::array<double, 12>& u) {
    // The body turns about the y axis, so the point's x is its radius; the Flat branch ignores it.
    const StrainRows b = strain_rows(kind, values, values.x);
    std::array<double, 4> strain{};
    for (std::size_t r = 0; r < b.rows; ++r) {
        double sum = 0;
        for (std::size_t k = 0; k < 12; ++k) sum += b.b[r][k] * u[k];
        strain[r] = sum;
    }
    std::array<double, 4> stress{};
    for (std::size_t r = 0; r < d.size; ++r) {
        double sum = 0;
        for (std::size_t k = 0; k < d.size; ++k) sum += d.d[r][k] * strain[k];
        stress[r] = sum;
    }
    return stress;
}

std::expected<ElementMatrix, std::string> element_stiffness(ModelKind kind, double thickness, const Elasticity& d,
                                                            const ElementNodes& nodes) {
    // Ke += g Bᵀ D B at each point, taken node by node: node i's two columns
    // of B hold only ∂N/∂x, ∂N/∂y and (about the axis) N/r, so the products
    // skip B's zeros, summing what is left in the order a full product would.
    ElementMatrix ke{};
    const bool revolution = kind == ModelKind::Revolution;
    for (const RulePoint& q : TRIANGLE_RULE) {
        const auto v = shape_functions(nodes, q.xi, q.eta);
        if (!v) return std::unexpected(std::string("An element is inside out."));
        const double r = v->x;
        const double radius = r > 0 ? r : 0;  // a NaN radius counts as 0
        // det_j / 2 scales the rule's weights to the element's area. A body of revolution is
        // weighted by the radius and leaves thickness unused.
        const double g = q.weight * v->det_j * 0.5 * (revolution ? radius : thickness);
        const std::array<double, 6>& x = v->dn_dx;
        const std::array<double, 6>& y = v->dn_dy;
        // D times node j's u and v columns of B.
        std::array<std::array<double, 4>, 6> du{};
        std::array<std::array<double, 4>, 6> dv{};
        std::array<double, 6> h{};
        if (revolution) {
            for (std::size_t j = 0; j < 6; ++j) {
                // On the axis u/r becomes ∂u/∂r (the two agree in the limit).
                h[j] = r > 1e-12 ? v->shape[j] / r : x[j];
                for (std::size_t k = 0; k < 4; ++k) {
                    du[j][k] = d.d[k][0] * x[j] + d.d[k][2] * h[j] + d.d[k][3] * y[j];
                    dv[j][k] = d.d[k][1] * y[j] + d.d[k][3] * x[j];
                }
            }
            for (std::size_t i = 0; i < 6; ++i)
                for (std::size_t j = i; j < 6; ++j) {
                    const std::size_t a = 2 * i;
                    const std::size_t b = 2 * j;
                    ke[a][b] += g * (x[i] * du[j][0] + h[i] * du[j][2] + y[i] * du[j][3]);
                    ke[a][b + 1] += g * (x[i] * dv[j][0] + h[i] * dv[j][2] + y[i] * dv[j][3]);
                    // For j == i this entry lies below the diagonal, and the mirroring at the end
                    // fills it. The other three products land on or above the diagonal.
                    if (j > i) ke[a + 1][b] += g * (y[i] * du[j][1] + x[i] * du[j][3]);
                    ke[a + 1][b + 1] += g * (y[i] * dv[j][1] + x[i] * dv[j][3]);
                }
        } else {
            for (std::size_t j = 0; j < 6; ++j)
                for (std::size_t k = 0; k < 3; ++k) {
                    du[j][k] = d.d[k][0] * x[j] + d.d[k][2] * y[j];
                    dv[j][k] = d.d[k][1] * y[j] + d.d[k][2] * x[j];
                }
            for (std::size_t i = 0; i < 6; ++i)
                for (std::size_t j = i; j < 6; ++j) {
                    const std::size_t a = 2 * i;
                    const std::size_t b = 2 * j;
                    ke[a][b] += g * (x[i] * du[j][0] + y[i] * du[j][2]);
                    ke[a][b + 1] += g * (x[i] * dv[j][0] + y[i] * dv[j][2]);
                    if (j > i) ke[a + 1][b] += g * (y[i] * du[j][1] + x[i] * du[j][2]);
                    ke[a + 1][b + 1] += g * (y[i] * dv[j][1] + x[i] * dv[j][2]);
                }
        }
    }
    // Only the upper triangle was summed; copying it down makes the matrix exactly symmetric, not
    // just symmetric up to rounding.
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = 0; j < i; ++j) ke[i][j] = ke[j][i];
    return ke;
}

}  // namespace vessora::fem
