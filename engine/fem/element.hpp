#pragma once
// The six-node triangle: quadratic shape functions, the seven-point rule,
// strain rows, elasticity matrices and the element stiffness matrix.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "engine/fem/mesh.hpp"

namespace vessora::fem {

// Flat: plane stress, integrals times the strip's thickness. Revolution: body
// of revolution about the y axis, integrals per radian weighted by the radius.
enum class ModelKind { Flat = 0, Revolution = 1 };

using ElementNodes = std::array<Point, 6>;
using ElementMatrix = std::array<std::array<double, 12>, 12>;

struct ShapeValues {
    std::array<double, 6> shape{};
    std::array<double, 6> dn_dx{};
    std::array<double, 6> dn_dy{};
    double x = 0;
    double y = 0;
    double det_j = 0;
    bool operator==(const ShapeValues&) const = default;
};

struct RulePoint {
    double xi;
    double eta;
    double weight;
};

// Seven-point rule of degree 5 on the triangle; the weights sum to 1, so an
// integral is Σ weight × f × det_j / 2.
inline constexpr std::array<RulePoint, 7> TRIANGLE_RULE{{
    {0.3333333333333333, 0.3333333333333333, 0.225},
    {0.4701420641051151, 0.4701420641051151, 0.1323941527885062},
    {0.05971587178976982, 0.4701420641051151, 0.1323941527885062},
    {0.4701420641051151, 0.05971587178976982, 0.1323941527885062},
    {0.1012865073234563, 0.1012865073234563, 0.1259391805448272},
    {0.7974269853530873, 0.1012865073234563, 0.1259391805448272},
    {0.1012865073234563, 0.7974269853530873, 0.1259391805448272},
}};

// Strain rows: `rows` of them are used (4 for Revolution: radial, axial, hoop,
// shear; 3 for Flat: x, y, shear), the rest stay zero.
struct StrainRows {
    std::size_t rows = 0;
    std::array<std::array<double, 12>, 4> b{};
    bool operator==(const StrainRows&) const = default;
};

// Elasticity matrix: size × size of the array is used (4 or 3).
struct Elasticity {
    std::size_t size = 0;
    std::array<std::array<double, 4>, 4> d{};
    bool operator==(const Elasticity&) const = default;
};

// Shape values at (ξ, η); none where the Jacobian determinant is not positive
// (the element is inside out there).
std::optional<ShapeValues> shape_functions(const ElementNodes& nodes, double xi, double eta);

// Strain-displacement rows at a point whose radius is r.
StrainRows strain_rows(ModelKind kind, const ShapeValues& values, double r);

// Isotropic linear elasticity (plane stress for Flat).
Elasticity elasticity_matrix(ModelKind kind, double modulus, double poisson);

// The stresses at a point of an element from its twelve displacements (node
// by node, u before v), in the elasticity matrix's order: radial, axial,
// hoop, shear for Revolution; x, y, shear for Flat (the fourth is 0).
std::array<double, 4> point_stress(ModelKind kind, const Elasticity& d, const ShapeValues& values,
                                   const std::array<double, 12>& u);

// Symmetric 12 × 12 stiffness, degrees of freedom node by node, u before v.
std::expected<ElementMatrix, std::string> element_stiffness(ModelKind kind, double thickness, const Elasticity& d,
                                                            const ElementNodes& nodes);

}  // namespace vessora::fem
