// Six-node triangle: shape functions, integration rule, strains, elasticity, stiffness.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fem/element.hpp"
#include "engine/fem/mesh.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

// Checks the six-node triangle from its shape functions through strain rows and elasticity matrix
// to the stiffness matrix, against closed-form results. Nodes are ordered as three corners, then
// the middles of sides 1-2, 2-3 and 3-1, and displacement vectors interleave the x and y
// components node by node. Both model kinds are covered: flat, with three strains, and revolution,
// where x is the radius and a hoop strain is added. The stiffness tests apply displacement fields
// whose strain is known by hand, rigid motions or uniform strain, and compare forces or energies.
// The last test repeats the rigid-motion check on the elements of a real mesh with curved sides.
ElementNodes straight(Point a, Point b, Point c) {
    return {a, b, c, Point{(a.x + b.x) / 2, (a.y + b.y) / 2}, Point{(b.x + c.x) / 2, (b.y + c.y) / 2},
            Point{(c.x + a.x) / 2, (c.y + a.y) / 2}};
}

// The largest argument used here is 7, and 7! = 5040 is exact in a double.
double factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }

// u, v at a point for a displacement field given as a function.
template <class Field>
std::array<double, 12> nodal(const ElementNodes& nodes, Field field) {
    std::array<double, 12> u{};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto [ux, uy] = field(nodes[i].x, nodes[i].y);
        // Node i owns entries 2i and 2i + 1, the same numbering as the columns of the strain rows
        // and the rows of the stiffness matrix.
        u[2 * i] = ux;
        u[2 * i + 1] = uy;
    }
    return u;
}

// This is u·Ku without the usual factor of one half, so expected values below are ε·Dε times the
// volume, also without it.
double energy(const ElementMatrix& k, const std::array<double, 12>& u) {
    double e = 0;
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = 0; j < 12; ++j) e += u[i] * k[i][j] * u[j];
    return e;
}

TEST(ShapeFunctions, PartitionOfUnityAndNodalValues) {
    // A curved element: the mid-side node of side 2-3 is pushed outward.
    const ElementNodes nodes{Point{0, 0}, Point{2, 0.2}, Point{0.3, 1.5}, Point{1, 0.05}, Point{1.3, 1.0}, Point{0.1, 0.7}};
    // Natural coordinates of the six nodes, in node order, so entry n must map onto nodes[n].
    const std::array<std::array<double, 2>, 6> natural{{{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}};
    for (std::size_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const auto v = shape_functions(nodes, natural[n][0], natural[n][1]);
        ASSERT_TRUE(v.has_value());
        // Each function is 1 at its own node and 0 at the other five, which makes nodal values the
        // actual displacements there.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(v->shape[i], i == n ? 1 : 0, 1e-15);
        EXPECT_NEAR(v->x, nodes[n].x, 1e-15);
        EXPECT_NEAR(v->y, nodes[n].y, 1e-15);
    }
    for (const RulePoint& q : TRIANGLE_RULE) {
        const auto v = shape_functions(nodes, q.xi, q.eta);
        ASSERT_TRUE(v.has_value());
        double sum = 0, sx = 0, sy = 0, xx = 0, xy = 0;
        // The functions add up to 1 everywhere, so their derivatives must add up to 0. The same
        // functions map the geometry, so x taken as a field must have the gradient (1, 0) even on
        // a curved element.
        for (std::size_t i = 0; i < 6; ++i) {
            sum += v->shape[i];
            sx += v->dn_dx[i];
            sy += v->dn_dy[i];
            xx += v->dn_dx[i] * nodes[i].x;  // ∂x/∂x
            xy += v->dn_dy[i] * nodes[i].x;  // ∂x/∂y
        }
        EXPECT_NEAR(sum, 1, 1e-14);
        EXPECT_NEAR(sx, 0, 1e-13);
        EXPECT_NEAR(sy, 0, 1e-13);
        EXPECT_NEAR(xx, 1, 1e-13);
        EXPECT_NEAR(xy, 0, 1e-13);
    }
}

TEST(ShapeFunctions, JacobianOfStraightAndInsideOutElements) {
    const Point a{0.1, 0.2}, b{1.3, 0.4}, c{0.5, 1.1};
    const double area = testing::triangle_area(a, b, c);
    for (const RulePoint& q : TRIANGLE_RULE) {
        const auto v = shape_functions(straight(a, b, c), q.xi, q.eta);
        ASSERT_TRUE(v.has_value());
        // With the mid-side nodes exactly halfway the map is linear and the determinant is the
        // same at every point. Here the area is 0.5, so it is 1.
        EXPECT_NEAR(v->det_j, 2 * area, 1e-14);
        // Swapping two corners reverses the winding and turns the determinant to -1, which must
        // give no value.
        EXPECT_FALSE(shape_functions(straight(a, c, b), q.xi, q.eta).has_value());
    }
    struct Case {
        const char* what;
        ElementNodes nodes;
    };
    // The folded case moves the middle of side a-b from (0.7, 0.3) to (0.7, 1.5), past corner c,
    // although the corners themselves are in order. The last case matters because NaN fails every
    // ordered comparison, so a check for a determinant at or below zero would let it through.
    const std::vector<Case> cases{
        {"clockwise corners", straight(a, c, b)},
        {"collinear corners", straight(Point{0, 0}, Point{1, 1}, Point{2, 2})},
        {"a side folded by its mid-side node", ElementNodes{a, b, c, Point{0.7, 1.5}, Point{0.9, 0.75}, Point{0.3, 0.65}}},
        {"not a number", straight(a, b, Point{std::nan(""), 1})},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.what);
        // The failure found at a point has to come out of the whole-element call as an error, not
        // as a matrix.
        const auto k = element_stiffness(ModelKind::Flat, 1, elasticity_matrix(ModelKind::Flat, 1, 0.3), c2.nodes);
        ASSERT_FALSE(k.has_value());
        EXPECT_EQ(k.error(), "An element is inside out.");
    }
}

TEST(TriangleRule, IntegratesPolynomialsOfDegreeFiveExactly) {
    double weights = 0;
    for (const RulePoint& q : TRIANGLE_RULE) weights += q.weight;
    // The weights add up to 1, not to the unit triangle's area of 1/2, so an integral needs that
    // half as a separate factor.
    EXPECT_NEAR(weights, 1, 1e-15);
    // ∫ ξ^i η^j over the unit triangle = i! j! / (i + j + 2)!
    for (int i = 0; i <= 5; ++i)
        for (int j = 0; i + j <= 5; ++j) {
            SCOPED_TRACE(::testing::Message() << i << ", " << j);
            double sum = 0;
            // For i = 2 and j = 1 the exact value is 2! × 1! / 5! = 1/60.
            for (const RulePoint& q : TRIANGLE_RULE) sum += q.weight * std::pow(q.xi, i) * std::pow(q.eta, j) / 2;
            EXPECT_NEAR(sum, factorial(i) * factorial(j) / factorial(i + j + 2), 1e-15);
        }
}

TEST(StrainRows, HoopRowOnAndOffTheAxis) {
    const ElementNodes nodes = straight(Point{0, 0}, Point{1, 0}, Point{0, 1});
    // The radius at this point is 0.2, but strain_rows takes the radius as its own argument, so
    // the cases below can vary it while the shape values stay fixed.
    const auto v = shape_functions(nodes, 0.2, 0.3);
    ASSERT_TRUE(v.has_value());
    struct Case {
        double r;
        bool divides;
    };
    // The hoop strain is u / r, which cannot be formed on the axis. As r goes to 0 with u = 0
    // there, it tends to ∂u/∂r, so the row falls back to the radial derivatives. The cases place
    // the switch between 1e-12 and 2e-12 and send zero, negative and NaN radii to the fallback.
    for (const Case c : {Case{0.5, true}, Case{2e-12, true}, Case{1e-12, false}, Case{0, false}, Case{-0.4, false},
                         Case{std::nan(""), false}}) {
        SCOPED_TRACE(c.r);
        const StrainRows b = strain_rows(ModelKind::Revolution, *v, c.r);
        // The rows are radial, axial, hoop and shear, and the elasticity matrix must use the same
        // order.
        ASSERT_EQ(b.rows, 4u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(b.b[2][2 * i], c.divides ? v->shape[i] / c.r : v->dn_dx[i]);
            EXPECT_EQ(b.b[2][2 * i + 1], 0);
            EXPECT_EQ(b.b[0][2 * i], v->dn_dx[i]);
            EXPECT_EQ(b.b[1][2 * i + 1], v->dn_dy[i]);
            EXPECT_EQ(b.b[3][2 * i], v->dn_dy[i]);
            EXPECT_EQ(b.b[3][2 * i + 1], v->dn_dx[i]);
        }
    }
    // A flat model has no hoop row, so shear moves up to row 2 and the radius has no effect.
    const StrainRows flat = strain_rows(ModelKind::Flat, *v, 0.5);
    EXPECT_EQ(flat.rows, 3u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(flat.b[2][2 * i], v->dn_dy[i]);
        EXPECT_EQ(flat.b[2][2 * i + 1], v->dn_dx[i]);
    }
}

TEST(ElasticityMatrix, InverseOfTheCompliance) {
    // Shear is the engineering strain, the sum of both cross derivatives, so its compliance is 1 /
    // g with no factor of two.
    const double e = 71.7e9, nu = 0.33, g = e / (2 * (1 + nu));
    // Compliance from Hooke's law: ε = S σ.
    const std::vector<std::vector<double>> revolution_s{
        {1 / e, -nu / e, -nu / e, 0}, {-nu / e, 1 / e, -nu / e, 0}, {-nu / e, -nu / e, 1 / e, 0}, {0, 0, 0, 1 / g}};
    // The flat kind is plane stress: with no stress through the thickness, its compliance is the
    // general one with that row and column left out.
    const std::vector<std::vector<double>> flat_s{{1 / e, -nu / e, 0}, {-nu / e, 1 / e, 0}, {0, 0, 1 / g}};
    for (const auto& [kind, s] : {std::pair{ModelKind::Revolution, revolution_s}, std::pair{ModelKind::Flat, flat_s}}) {
        const Elasticity d = elasticity_matrix(kind, e, nu);
        ASSERT_EQ(d.size, s.size());
        for (std::size_t i = 0; i < d.size; ++i)
            for (std::size_t j = 0; j < d.size; ++j) {
                double p = 0;
                for (std::size_t k = 0; k < d.size; ++k) p += d.d[i][k] * s[k][j];
                // The units of D and S cancel in the product, so an absolute tolerance works
                // whatever the modulus.
                EXPECT_NEAR(p, i == j ? 1 : 0, 1e-14);
            }
    }
}

TEST(ElementStiffness, SymmetricWithoutRigidBodyEnergy) {
    const ElementNodes curved{Point{0.3, 0}, Point{1.2, 0.1}, Point{0.5, 0.9}, Point{0.75, 0.02}, Point{0.9, 0.55},
                              Point{0.37, 0.44}};
    for (const ModelKind kind : {ModelKind::Flat, ModelKind::Revolution}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Elasticity d = elasticity_matrix(kind, 200e9, 0.29);
        const auto k = element_stiffness(kind, 0.01, d, curved);
        ASSERT_TRUE(k.has_value());
        // The largest entry sets the scale for the tolerances below, since entries grow with the
        // modulus and absolute limits would mean little.
        double largest = 0;
        for (std::size_t i = 0; i < 12; ++i)
            for (std::size_t j = 0; j < 12; ++j) {
                // Compared exactly, so the matrix has to be built symmetric and not merely come
                // out so within rounding.
                EXPECT_EQ((*k)[i][j], (*k)[j][i]);
                largest = std::max(largest, std::fabs((*k)[i][j]));
            }
        // Axial translation strains nothing in either kind.
        const auto axial = nodal(curved, [](double, double) { return std::pair{0.0, 1e-3}; });
        for (std::size_t i = 0; i < 12; ++i) {
            double f = 0;
            for (std::size_t j = 0; j < 12; ++j) f += (*k)[i][j] * axial[j];
            // Each f is the force on one degree of freedom. The displacements are 1e-3, so this
            // allows about 1e-11 of the largest single term in the sum.
            EXPECT_NEAR(f, 0, 1e-14 * largest);
        }
        // A radial translation of a body of revolution stretches its hoops.
        const auto radial = nodal(curved, [](double, double) { return std::pair{1e-3, 0.0}; });
        if (kind == ModelKind::Revolution) {
            // Moving outward by 1e-3 gives a hoop strain of 1e-3 / r. The energy scale is 1e-6 ×
            // largest, so the bound asks for at least a thousandth of it, well above rounding.
            EXPECT_GT(energy(*k, radial), 1e-9 * largest);
        } else {
            EXPECT_NEAR(energy(*k, radial), 0, 1e-18 * largest);
        }
    }
    // Rigid rotation of the flat element.
    const auto k = element_stiffness(ModelKind::Flat, 0.01, elasticity_matrix(ModelKind::Flat, 200e9, 0.29), curved);
    // This is the linearised rotation: both normal strains are zero and the shear is -1e-3 + 1e-3
    // = 0. A true rotation with sine and cosine would leave second-order strains in a small-strain
    // element.
    const auto rotation = nodal(curved, [](double x, double y) { return std::pair{-1e-3 * y, 1e-3 * x}; });
    for (std::size_t i = 0; i < 12; ++i) {
        double f = 0;
        for (std::size_t j = 0; j < 12; ++j) f += (*k)[i][j] * rotation[j];
        // Angle × modulus × thickness is a force scale of 2e6, which makes the limit 2e-6.
        EXPECT_NEAR(f, 0, 1e-3 * 200e9 * 0.01 * 1e-12);
    }
}

TEST(ElementStiffness, StrainEnergyOfUniformStrain) {
    const Point a{0.2, 0.1}, b{0.9, 0.3}, c{0.4, 0.8};
    const ElementNodes nodes = straight(a, b, c);
    const double area = testing::triangle_area(a, b, c);
    const double e = 100e9, nu = 0.25, t = 0.02;
    {
        // u = εx x + γ y, v = εy y: energy = ε·Dε × area × thickness.
        const double ex = 1e-3, ey = -4e-4, gxy = 6e-4;
        // The element reproduces linear fields exactly, so the strain is the same at every point.
        // All of the shear is put into u, as only the sum of the cross derivatives counts.
        const auto u = nodal(nodes, [&](double x, double y) { return std::pair{ex * x + gxy * y, ey * y}; });
        const Elasticity d = elasticity_matrix(ModelKind::Flat, e, nu);
        const std::array<double, 3> eps{ex, ey, gxy};
        double expected = 0;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) expected += eps[i] * d.d[i][j] * eps[j];
        // The area is 0.225 and the thickness 0.02, a volume of 0.0045.
        expected *= area * t;
        const auto k = element_stiffness(ModelKind::Flat, t, d, nodes);
        ASSERT_TRUE(k.has_value());
        EXPECT_NEAR(energy(*k, u), expected, 1e-12 * expected);
    }
    {
        // u = α r, v = β z: radial and hoop strain α, axial β; per radian the
        // volume weight is ∫ r dA = area × centroid radius.
        const double alpha = 5e-4, beta = -2e-4;
        // The hoop strain is α r / r = α, the same at every radius, so the strain is uniform here
        // too.
        const auto u = nodal(nodes, [&](double x, double y) { return std::pair{alpha * x, beta * y}; });
        const Elasticity d = elasticity_matrix(ModelKind::Revolution, e, nu);
        const std::array<double, 4> eps{alpha, beta, alpha, 0};
        double expected = 0;
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j) expected += eps[i] * d.d[i][j] * eps[j];
        // The centroid radius is (0.2 + 0.9 + 0.4) / 3 = 0.5, giving a weight of 0.1125. The
        // thickness plays no part for a body of revolution, even though it is passed below.
        expected *= area * (a.x + b.x + c.x) / 3;
        const auto k = element_stiffness(ModelKind::Revolution, t, d, nodes);
        ASSERT_TRUE(k.has_value());
        EXPECT_NEAR(energy(*k, u), expected, 1e-12 * expected);
    }
}

TEST(ElementStiffness, RevolutionElementBehindTheAxisIsZero) {
    // The corners run counter-clockwise, so the element is not inside out, but it has no point
    // with a positive radius. The expected outcome is a matrix of zeros, not an error.
    const auto k = element_stiffness(ModelKind::Revolution, 1, elasticity_matrix(ModelKind::Revolution, 1e9, 0.3),
                                     straight(Point{-1, 0}, Point{0, 0}, Point{-0.5, 1}));
    ASSERT_TRUE(k.has_value());
    for (const auto& row : *k)
        for (double v : row) EXPECT_EQ(v, 0);
}

TEST(ElementStiffness, RigidMotionsStrainNoMeshElement) {
    // Every element of a mesh with curved (snapped) boundary sides: a rigid
    // motion gives zero strain at the rule points and at the nodes.
    SizeField size{{}, 0.004, 0.25};
    const auto mesh = mesh_region(testing::holed_strip(0.02, 0.06, 0.004), size);
    ASSERT_TRUE(mesh.has_value()) << mesh.error();
    // The six nodes come first, then the seven rule points. Nodes are included because the
    // determinant of a curved element varies and can fail at a corner while it holds inside.
    const std::array<std::array<double, 2>, 13> points{{{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5},
                                                        {TRIANGLE_RULE[0].xi, TRIANGLE_RULE[0].eta},
                                                        {TRIANGLE_RULE[1].xi, TRIANGLE_RULE[1].eta},
                                                        {TRIANGLE_RULE[2].xi, TRIANGLE_RULE[2].eta},
                                                        {TRIANGLE_RULE[3].xi, TRIANGLE_RULE[3].eta},
                                                        {TRIANGLE_RULE[4].xi, TRIANGLE_RULE[4].eta},
                                                        {TRIANGLE_RULE[5].xi, TRIANGLE_RULE[5].eta},
                                                        {TRIANGLE_RULE[6].xi, TRIANGLE_RULE[6].eta}}};
    double worst = 0;
    for (const auto& el : mesh->elements) {
        ElementNodes nodes;
        for (std::size_t i = 0; i < 6; ++i) nodes[i] = mesh->nodes[el[i]];
        // A translation plus a linearised rotation of 1e-3, the general small rigid motion in the
        // plane.
        const auto flat = nodal(nodes, [](double x, double y) { return std::pair{2e-3 - 1e-3 * y, -5e-4 + 1e-3 * x}; });
        // Translation along the axis is the only one of these motions that is free of strain in a
        // body of revolution, since moving outward stretches the hoops.
        const auto axial = nodal(nodes, [](double, double) { return std::pair{0.0, 3e-3}; });
        for (const auto& p : points) {
            const auto v = shape_functions(nodes, p[0], p[1]);
            ASSERT_TRUE(v.has_value());
            for (const auto& [kind, u] : {std::pair{ModelKind::Flat, flat}, std::pair{ModelKind::Revolution, axial}}) {
                // The outline's left side lies on x = 0, so nodes there exercise the hoop row's
                // fallback on the axis.
                const StrainRows b = strain_rows(kind, *v, v->x);
                for (std::size_t r = 0; r < b.rows; ++r) {
                    double strain = 0;
                    for (std::size_t k = 0; k < 12; ++k) strain += b.b[r][k] * u[k];
                    worst = std::max(worst, std::fabs(strain));
                }
            }
        }
    }
    // The terms that cancel are of the order of 3e-3 / 0.004, close to 1, so this leaves room for
    // little more than rounding.
    EXPECT_LT(worst, 1e-14);
}

}  // namespace
}  // namespace vessora::fem
