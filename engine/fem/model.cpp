#include "engine/fem/model.hpp"

#include <algorithm>
#include <cmath>

#include "engine/fem/sparse.hpp"

namespace vessora::fem {
namespace {

constexpr std::uint64_t no_group = ~std::uint64_t{0};

// Three-point Gauss-Legendre rule on an edge and the quadratic edge shape
// values (start, middle, end) at its points.
struct EdgePoint {
    double s;
    double weight;
    std::array<double, 3> shape;
};
constexpr std::array<EdgePoint, 3> edge_rule{{
    {0.1127016653792583, 0.2777777777777778, {0.6872983346207417, 0.39999999999999997, -0.08729833462074169}},
    {0.5, 0.4444444444444444, {0, 1, 0}},
    {0.8872983346207417, 0.2777777777777778, {-0.08729833462074169, 0.39999999999999997, 0.6872983346207417}},
}};

constexpr std::array<std::array<double, 2>, 6> node_natural{{{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}};

// Node indices and tie directions are the callers' to keep right; a model that
// breaks them gets a sentence instead of reading past its tables.
std::expected<void, std::string> check_indices(const FeModel& model, bool with_ties) {
    const std::uint64_t n = model.mesh.nodes.size();
    if (model.fixed.size() != n || model.loads.size() != n)
        return std::unexpected(std::string("The model's fixed or load table does not match its nodes."));
    for (const auto& el : model.mesh.elements)
        for (std::uint64_t v : el)
            if (v >= n) return std::unexpected(std::string("The model names a node that its mesh does not have."));
    for (const auto& be : model.mesh.boundary_edges)
        for (std::uint64_t v : be)
            if (v >= n) return std::unexpected(std::string("The model names a node that its mesh does not have."));
    if (with_ties) {
        for (const Tie& tie : model.ties) {
            if (tie.direction > 1) return std::unexpected(std::string("A tie has a direction other than x or y."));
            for (std::uint64_t v : tie.nodes)
                if (v >= n)
                    return std::unexpected(std::string("The model names a node that its mesh does not have."));
        }
    }
    return {};
}

ElementNodes element_nodes(const Mesh& mesh, const std::array<std::uint64_t, 6>& el) {
    ElementNodes nodes;
    for (std::size_t i = 0; i < 6; ++i) nodes[i] = mesh.nodes[el[i]];
    return nodes;
}

}  // namespace

FeModel new_fe_model(Mesh mesh, ModelKind kind, double thickness, double modulus, double poisson) {
    FeModel model;
    model.kind = kind;
    model.thickness = thickness;
    const std::size_t n = mesh.nodes.size();
    model.mesh = std::move(mesh);
    model.fixed.assign(n, {false, false});
    model.loads.assign(n, {0.0, 0.0});
    model.modulus = modulus;
    model.poisson = poisson;
    return model;
}

std::expected<void, std::string> edge_loads(FeModel& model, double x_min, double y_base, double y_span,
                                            double total) {
    if (auto ok = check_indices(model, false); !ok) return ok;
    const double x_least = x_min - 1e-6 * x_min;
    const double y_greatest = y_base + y_span;
    const bool revolution = model.kind == ModelKind::Revolution;
    const auto& nodes = model.mesh.nodes;

    struct EdgeSample {
        double length;
        std::array<double, 3> factor;  // R at each rule point
        std::array<bool, 3> inside;
    };
    auto sample = [&](const std::array<std::uint64_t, 3>& be) {
        const Point& a = nodes[be[0]];
        const Point& b = nodes[be[2]];
        EdgeSample e{std::hypot(b.x - a.x, b.y - a.y), {}, {}};
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = a.x + edge_rule[k].s * (b.x - a.x);
            const double y = a.y + edge_rule[k].s * (b.y - a.y);
            e.inside[k] = x >= x_least && y <= y_greatest;
            e.factor[k] = revolution ? (x > 0 ? x : 0) : model.thickness;
        }
        return e;
    };

    double measure = 0;
    std::vector<std::size_t> touched;
    for (std::size_t k = 0; k < model.mesh.boundary_edges.size(); ++k) {
        const EdgeSample e = sample(model.mesh.boundary_edges[k]);
        bool any = false;
        for (std::size_t p = 0; p < 3; ++p) {
            if (!e.inside[p]) continue;
            measure += edge_rule[p].weight * e.length * e.factor[p];
            any = true;
        }
        if (any) touched.push_back(k);
    }
    if (!(measure > 0)) return std::unexpected(std::string("A load found no surface to act on."));

    const double traction = total / measure;
    for (std::size_t k : touched) {
        const auto& be = model.mesh.boundary_edges[k];
        const EdgeSample e = sample(be);
        for (std::size_t p = 0; p < 3; ++p) {
            const double q = e.inside[p] ? traction : 0;
            const double c = q * edge_rule[p].weight * e.length * e.factor[p];
            model.loads[be[0]][1] += c * edge_rule[p].shape[0];
            model.loads[be[1]][1] += c * edge_rule[p].shape[1];
            model.loads[be[2]][1] += c * edge_rule[p].shape[2];
        }
    }
    return {};
}

std::vector<std::uint64_t> skyline_tops(const std::vector<std::array<std::uint64_t, 6>>& elements,
                                        const DofTable& dofs, std::uint64_t unknowns) {
    std::vector<std::uint64_t> top(unknowns);
    for (std::uint64_t j = 0; j < unknowns; ++j) top[j] = j;
    for (const auto& el : elements) {
        const ElementEquations eqs = element_equations(el, dofs);
        if (eqs.count == 0) continue;
        const std::uint64_t least = *std::min_element(eqs.numbers.begin(), eqs.numbers.begin() + eqs.count);
        for (std::size_t k = 0; k < eqs.count; ++k) top[eqs.numbers[k]] = std::min(top[eqs.numbers[k]], least);
    }
    return top;
}

ElementEquations element_equations(const std::array<std::uint64_t, 6>& element, const DofTable& dofs) {
    ElementEquations out;
    for (std::uint64_t node : element)
        for (std::uint64_t eq : dofs[node])
            if (eq != no_equation) out.numbers[out.count++] = eq;
    return out;
}

std::vector<std::array<double, 2>> nodal_displacements(const DofTable& dofs, const std::vector<double>& solved,
                                                       std::uint64_t first, std::uint64_t last) {
    std::vector<std::array<double, 2>> out;
    out.reserve(last > first ? last - first : 0);
    for (std::uint64_t i = first; i < last; ++i) {
        const auto& d = dofs[i];
        out.push_back({d[0] == no_equation ? 0.0 : solved[d[0]], d[1] == no_equation ? 0.0 : solved[d[1]]});
    }
    return out;
}

std::vector<NodeStress> average_nodal_stresses(const std::vector<std::array<double, 4>>& sums,
                                               const std::vector<std::uint32_t>& counts, std::uint64_t first,
                                               std::uint64_t last) {
    std::vector<NodeStress> out;
    out.reserve(last > first ? last - first : 0);
    for (std::uint64_t i = first; i < last; ++i) {
        const auto& s = sums[i];
        if (counts[i] > 0) {
            const double r = 1.0 / static_cast<double>(counts[i]);
            out.push_back({s[0] * r, s[1] * r, s[2] * r, s[3] * r});
        } else {
            out.push_back({s[0], s[1], s[2], s[3]});
        }
    }
    return out;
}

std::expected<FeSolution, std::string> solve_fe_model(const FeModel& model) {
    if (auto ok = check_indices(model, true); !ok) return std::unexpected(std::move(ok.error()));
    const Mesh& mesh = model.mesh;
    const std::uint64_t n = mesh.nodes.size();

    const std::vector<std::uint64_t> order = rcm_order(n, mesh.elements);

    std::vector<std::array<std::uint64_t, 2>> tie_of(n, {no_group, no_group});
    for (std::uint64_t g = 0; g < model.ties.size(); ++g)
        for (std::uint64_t v : model.ties[g].nodes) tie_of[v][model.ties[g].direction] = g;

    // Free components in node order, then one shared equation per tie group.
    DofTable dofs(n, {no_equation, no_equation});
    std::uint64_t counter = 0;
    for (std::uint64_t v : order)
        for (std::size_t d = 0; d < 2; ++d)
            if (!model.fixed[v][d] && tie_of[v][d] == no_group) dofs[v][d] = counter++;
    const std::uint64_t nfree = counter;
    for (std::uint64_t g = 0; g < model.ties.size(); ++g) {
        const Tie& tie = model.ties[g];
        for (std::uint64_t v : tie.nodes)
            if (!model.fixed[v][tie.direction]) dofs[v][tie.direction] = nfree + g;
    }
    const std::uint64_t unknowns = nfree + model.ties.size();
    if (unknowns == 0) return std::unexpected(std::string("The model has no unknowns."));

    auto matrix = new_skyline(skyline_tops(mesh.elements, dofs, unknowns));
    if (!matrix) return std::unexpected(std::move(matrix.error()));

    const Elasticity d = elasticity_matrix(model.kind, model.modulus, model.poisson);

    for (const auto& el : mesh.elements) {
        const auto ke = element_stiffness(model.kind, model.thickness, d, element_nodes(mesh, el));
        if (!ke) return std::unexpected(std::move(ke.error()));
        std::array<std::uint64_t, 12> eq;
        for (std::size_t k = 0; k < 12; ++k) eq[k] = dofs[el[k / 2]][k % 2];
        for (std::size_t p = 0; p < 12; ++p) {
            if (eq[p] == no_equation) continue;
            for (std::size_t q = 0; q < 12; ++q) {
                if (eq[q] == no_equation || eq[q] < eq[p]) continue;
                skyline_add(*matrix, eq[p], eq[q], (*ke)[p][q]);
            }
        }
    }

    std::vector<double> f(unknowns, 0.0);
    for (std::uint64_t v = 0; v < n; ++v)
        for (std::size_t c = 0; c < 2; ++c)
            if (dofs[v][c] != no_equation && tie_of[v][c] == no_group) f[dofs[v][c]] += model.loads[v][c];
    for (std::uint64_t g = 0; g < model.ties.size(); ++g) {
        const Tie& tie = model.ties[g];
        f[nfree + g] += tie.force;
        for (std::uint64_t v : tie.nodes) f[nfree + g] += model.loads[v][tie.direction];
    }

    if (auto factored = skyline_factor(*matrix); !factored) return std::unexpected(std::move(factored.error()));
    const std::vector<double> x = skyline_solve(*matrix, f);

    FeSolution solution;
    solution.displacements = nodal_displacements(dofs, x, 0, n);

    std::vector<std::array<double, 4>> sums(n, {0, 0, 0, 0});
    std::vector<std::uint32_t> counts(n, 0);
    for (const auto& el : mesh.elements) {
        const ElementNodes nodes = element_nodes(mesh, el);
        std::array<double, 12> u;
        for (std::size_t k = 0; k < 12; ++k) u[k] = solution.displacements[el[k / 2]][k % 2];
        for (std::size_t local = 0; local < 6; ++local) {
            const auto values = shape_functions(nodes, node_natural[local][0], node_natural[local][1]);
            if (!values) continue;
            const StrainRows b = strain_rows(model.kind, *values, values->x);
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
            auto& s = sums[el[local]];
            if (model.kind == ModelKind::Revolution) {
                s[0] += stress[0];
                s[1] += stress[1];
                s[2] += stress[3];
                s[3] += stress[2];
            } else {
                s[0] += stress[0];
                s[1] += stress[1];
                s[2] += stress[2];
            }
            ++counts[el[local]];
        }
    }
    solution.stresses = average_nodal_stresses(sums, counts, 0, n);
    return solution;
}

}  // namespace vessora::fem
