#pragma once
// The finite-element model of one meshed section, its loads and its solution.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/fem/element.hpp"
#include "engine/fem/mesh.hpp"
#include "engine/fem/sparse.hpp"

namespace vessora::fem {

// Nodes that share one displacement unknown in one direction (0 x, 1 y) and
// carry `force` on it besides their own loads (N; per radian for Revolution).
struct Tie {
    std::vector<std::uint64_t> nodes;
    std::uint64_t direction = 0;
    double force = 0;
    bool operator==(const Tie&) const = default;
};

// fixed and loads have one entry per mesh node: callers change entries, never
// the lengths.
struct FeModel {
    ModelKind kind = ModelKind::Flat;
    double thickness = 0;
    Mesh mesh;
    std::vector<std::array<bool, 2>> fixed;
    std::vector<Tie> ties;
    std::vector<std::array<double, 2>> loads;
    double modulus = 0;
    double poisson = 0;
    bool operator==(const FeModel&) const = default;
};

// Stresses at a node, Pa: along x (radial), along y (axial), in-plane shear,
// hoop (0 in a Flat model).
struct NodeStress {
    double sx = 0;
    double sy = 0;
    double sxy = 0;
    double shoop = 0;
    bool operator==(const NodeStress&) const = default;
};

struct FeSolution {
    std::vector<std::array<double, 2>> displacements;
    std::vector<NodeStress> stresses;
    bool operator==(const FeSolution&) const = default;
};

// A free slot of the degree-of-freedom table.
inline constexpr std::uint64_t no_equation = ~std::uint64_t{0};

// Per node the equation numbers of x and y, or no_equation where fixed.
using DofTable = std::vector<std::array<std::uint64_t, 2>>;

// The equation numbers an element touches, node by node, x before y; fixed
// directions give none, tied ones may repeat.
struct ElementEquations {
    std::array<std::uint64_t, 12> numbers{};
    std::size_t count = 0;
    bool operator==(const ElementEquations&) const = default;
};

FeModel new_fe_model(Mesh mesh, ModelKind kind, double thickness, double modulus, double poisson);

// Adds the nodal forces of a uniform traction along y on the boundary where
// x ≥ x_min − 1e-6 × x_min and y ≤ y_base + y_span, summing to total.
std::expected<void, std::string> edge_loads(FeModel& model, double x_min, double y_base, double y_span,
                                            double total);

// Displacements and element-averaged stresses at every node.
std::expected<FeSolution, std::string> solve_fe_model(const FeModel& model);

ElementEquations element_equations(const std::array<std::uint64_t, 6>& element, const DofTable& dofs);

// The stiffness equations of a model as solve_fe_model sets them up: the
// equation numbers (free components in reverse Cuthill-McKee node order,
// then one per tie group), the stiffness matrix by its lower triangle and
// the load vector.
struct FeSystem {
    DofTable dofs;
    std::uint64_t nfree = 0;
    SparseMatrix stiffness;
    std::vector<double> loads;
    bool operator==(const FeSystem&) const = default;
};
std::expected<FeSystem, std::string> fe_system(const FeModel& model);

// (ux, uy) of nodes first … last − 1 from the solved vector; 0 where fixed.
std::vector<std::array<double, 2>> nodal_displacements(const DofTable& dofs, const std::vector<double>& solved,
                                                       std::uint64_t first, std::uint64_t last);

// Mean stress of nodes first … last − 1: each sum times 1 / count, or the sums
// as they are for a node no element reached. Sums are (sx, sy, sxy, shoop).
std::vector<NodeStress> average_nodal_stresses(const std::vector<std::array<double, 4>>& sums,
                                               const std::vector<std::uint32_t>& counts, std::uint64_t first,
                                               std::uint64_t last);

}  // namespace vessora::fem
