/*
 * Turns a meshed model into linear equations for the nodal displacements, solves them and averages
 * the element stresses at the nodes. The two entry points, fe_system and solve_fe_model, run the
 * same steps: check the indices, find the node adjacency, number the equations, lay out the lower
 * triangle's pattern, then add the element stiffnesses into it. The first hands back the assembled
 * matrix and loads, while the second factors, solves and goes on to stresses. The equation table
 * links the steps, with free components numbered first, tie groups after them and fixed components
 * marked as having none. Surface loads add into the model's load table, so they have to be applied
 * before either entry point is called.
 */
#include "engine/fem/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/fem/sparse.hpp"

namespace vessora::fem {
namespace {

// Marks a component that belongs to no tie group; the all-ones value cannot be a real position in
// the ties.
constexpr std::uint64_t no_group = ~std::uint64_t{0};

// Three-point Gauss-Legendre rule on an edge and the quadratic edge shape
// values (start, middle, end) at its points.
struct EdgePoint {
    // Position along the edge as a fraction, 0 at the start corner and 1 at the end corner.
    double s;
    // The three weights sum to 1, so the edge's length has to be multiplied in separately.
    double weight;
    // The values at one point sum to 1, so a force put there is split over the three nodes without
    // loss.
    std::array<double, 3> shape;
};
constexpr std::array<EdgePoint, 3> edge_rule{{
    {0.1127016653792583, 0.2777777777777778, {0.6872983346207417, 0.39999999999999997, -0.08729833462074169}},
    {0.5, 0.4444444444444444, {0, 1, 0}},
    {0.8872983346207417, 0.2777777777777778, {-0.08729833462074169, 0.39999999999999997, 0.6872983346207417}},
}};

// Natural coordinates of the element's own nodes, in the mesh's order: the three corners, then the
// middles of sides 1-2, 2-3 and 3-1. Reordering them would credit stresses to the wrong node.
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
    // Loads on edges never read the ties, so that caller leaves this part out.
    if (with_ties) {
        for (const Tie& tie : model.ties) {
            // The direction is used as an index into two-entry tables, so only 0 (x) and 1 (y) can
            // pass.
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

struct Equations {
    // Assembly of the pattern has to walk the nodes in this same order, because the free equations
    // were counted along it.
    std::vector<std::uint64_t> order;  // of the nodes
    DofTable dofs;
    // Equations below this number are free components; those from here up to the unknowns are tie
    // groups, in the order of the model's ties.
    std::uint64_t nfree = 0;
    std::uint64_t unknowns = 0;
};

// Free components get their equations in the nodes' reverse Cuthill-McKee
// order, x before y; then each tie group one shared equation.
Equations number_equations(const FeModel& model, const NodeAdjacency& adjacency) {
    const std::uint64_t n = model.mesh.nodes.size();
    std::vector<std::array<std::uint64_t, 2>> tie_of(n, {no_group, no_group});
    // Tied components are marked before counting starts, so that the free numbering can pass over
    // them.
    for (std::uint64_t g = 0; g < model.ties.size(); ++g)
        for (std::uint64_t v : model.ties[g].nodes) tie_of[v][model.ties[g].direction] = g;
    Equations eqs;
    eqs.order = rcm_order(adjacency);
    eqs.dofs.assign(n, {no_equation, no_equation});
    std::uint64_t counter = 0;
    // If the order is 7, 2 and only node 7's x is fixed, then 7's y gets equation 0 and 2's x and
    // y get 1 and 2, which makes three free equations.
    for (std::uint64_t v : eqs.order)
        for (std::size_t d = 0; d < 2; ++d)
            if (!model.fixed[v][d] && tie_of[v][d] == no_group) eqs.dofs[v][d] = counter++;
    eqs.nfree = counter;
    // Members of a group all point at the one equation, so they move together. A fixed member
    // keeps no equation: fixing wins over the tie. With three free equations, group 1 gets number
    // 4.
    for (std::uint64_t g = 0; g < model.ties.size(); ++g) {
        const Tie& tie = model.ties[g];
        for (std::uint64_t v : tie.nodes)
            if (!model.fixed[v][tie.direction]) eqs.dofs[v][tie.direction] = eqs.nfree + g;
    }
    // Each group counts as an unknown even if its members are all fixed.
    eqs.unknowns = eqs.nfree + model.ties.size();
    return eqs;
}

// The lower triangle's pattern: each equation's column holds the equations
// at or after it of its own node and the nodes that share an element with it.
// Free equations go node by node in the nodes' order, so a node's neighbours
// sorted by their first free equation give a column's free rows in order,
// and the columns come out in order; the groups' equations come last, and a
// group's column gathers rows from all its members.
SparseMatrix stiffness_pattern(const NodeAdjacency& adjacency, const Equations& eqs) {
    const DofTable& dofs = eqs.dofs;
    const std::uint64_t nfree = eqs.nfree;
    // Nodes without a free equation keep the marker here. The minimum below and the sort further
    // on rely on the marker being greater than any equation number.
    std::vector<std::uint64_t> first_free(dofs.size(), no_equation);
    for (std::uint64_t v = 0; v < dofs.size(); ++v)
        for (std::uint64_t e : dofs[v])
            if (e < nfree) first_free[v] = std::min(first_free[v], e);
    SparseMatrix k;
    k.size = eqs.unknowns;
    k.start.assign(eqs.unknowns + 1, 0);
    std::vector<std::vector<std::uint32_t>> group_rows(eqs.unknowns - nfree);
    // The group's diagonal entry goes in first, so its column is not empty even when no member
    // brings it in.
    for (std::uint64_t g = 0; g < group_rows.size(); ++g) group_rows[g].push_back(static_cast<std::uint32_t>(nfree + g));
    std::vector<std::uint64_t> near;
    std::vector<std::uint32_t> shared;
    for (std::uint64_t u : eqs.order) {
        if (dofs[u][0] == no_equation && dofs[u][1] == no_equation) continue;
        near.assign(1, u);
        near.insert(near.end(), adjacency[u].begin(), adjacency[u].end());
        // Nodes without a free equation sort to the end, and the node number settles their order
        // among themselves.
        std::sort(near.begin(), near.end(), [&](std::uint64_t a, std::uint64_t b) {
            return first_free[a] != first_free[b] ? first_free[a] < first_free[b] : a < b;
        });
        // Group equations met by this node or its neighbours. Several nodes may belong to one
        // group, so duplicates are removed.
        shared.clear();
        for (std::uint64_t v : near)
            for (std::uint64_t e : dofs[v])
                if (e != no_equation && e >= nfree) shared.push_back(static_cast<std::uint32_t>(e));
        std::sort(shared.begin(), shared.end());
        shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
        std::array<std::uint64_t, 2> own = dofs[u];
        if (own[1] < own[0]) std::swap(own[0], own[1]);
        for (std::uint64_t a : own) {
            if (a == no_equation) continue;
            // Other members may still add rows to a group's column, so it is gathered aside and
            // written after the free columns. Its coupling to free equations is not lost: it
            // stands in the free columns, whose numbers are lower.
            if (a >= nfree) {
                auto& rows = group_rows[a - nfree];
                for (std::uint32_t e : shared)
                    if (e >= a) rows.push_back(e);
                continue;
            }
            // Taking the current end as the column's start works only because free equations are
            // reached in rising order, without gaps.
            k.start[a] = k.rows.size();
            for (std::uint64_t v : near) {
                // The sort put the nodes without free equations last, so nothing after this one
                // can add a free row.
                if (first_free[v] == no_equation) break;
                // Lower equations are left out because their own columns hold the pair. For a node
                // with equations 4 and 5, column 4 takes both rows and column 5 takes only row 5.
                for (std::uint64_t e : dofs[v])
                    if (e < nfree && e >= a) k.rows.push_back(static_cast<std::uint32_t>(e));
            }
            // Group numbers are greater than the free ones, so appending them keeps the column's
            // rows sorted.
            k.rows.insert(k.rows.end(), shared.begin(), shared.end());
        }
    }
    for (std::uint64_t g = 0; g < group_rows.size(); ++g) {
        auto& rows = group_rows[g];
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        k.start[nfree + g] = k.rows.size();
        k.rows.insert(k.rows.end(), rows.begin(), rows.end());
    }
    // One entry past the last column, so that each column ends where the next begins.
    k.start[eqs.unknowns] = k.rows.size();
    return k;
}

// Adds every element's stiffness through add(row, column, value): for each
// ordered pair (p, q) of its local directions with equations a = eq(p) ≤
// b = eq(q), Ke[p][q] at (b, a); two components that share one equation thus
// add both Ke[p][q] and Ke[q][p] to its diagonal.
template <class Add>
std::expected<void, std::string> add_stiffness(const FeModel& model, const DofTable& dofs, Add&& add) {
    const Elasticity d = elasticity_matrix(model.kind, model.modulus, model.poisson);
    for (const auto& el : model.mesh.elements) {
        // A failing element stops the assembly partway; both callers then return the error and
        // drop what was added so far.
        const auto ke = element_stiffness(model.kind, model.thickness, d, element_nodes(model.mesh, el));
        if (!ke) return std::unexpected(std::move(ke.error()));
        std::array<std::uint64_t, 12> eq;
        // Local directions alternate x and y node by node: direction 7 is node 3 (counted from 0),
        // component y.
        for (std::size_t c = 0; c < 12; ++c) eq[c] = dofs[el[c / 2]][c % 2];
        for (std::size_t p = 0; p < 12; ++p) {
            if (eq[p] == no_equation) continue;
            for (std::size_t q = 0; q < 12; ++q) {
                // Pairs above the diagonal are skipped, since the swapped pair (q, p) adds that
                // coupling in the lower triangle.
                if (eq[q] == no_equation || eq[q] < eq[p]) continue;
                add(eq[q], eq[p], (*ke)[p][q]);
            }
        }
    }
    return {};
}

// Loads of the components with an equation of their own, then each group's
// force and its members' loads in its direction.
std::vector<double> load_vector(const FeModel& model, const Equations& eqs) {
    std::vector<double> f(eqs.unknowns, 0.0);
    // Tied and fixed components both fail this test: group numbers start at the free count, and
    // the marker lies above it.
    for (std::uint64_t v = 0; v < model.mesh.nodes.size(); ++v)
        for (std::size_t c = 0; c < 2; ++c)
            if (eqs.dofs[v][c] < eqs.nfree) f[eqs.dofs[v][c]] += model.loads[v][c];
    for (std::uint64_t g = 0; g < model.ties.size(); ++g) {
        const Tie& tie = model.ties[g];
        f[eqs.nfree + g] += tie.force;
        for (std::uint64_t v : tie.nodes) f[eqs.nfree + g] += model.loads[v][tie.direction];
    }
    return f;
}

}  // namespace

FeModel new_fe_model(Mesh mesh, ModelKind kind, double thickness, double modulus, double poisson) {
    FeModel model;
    model.kind = kind;
    model.thickness = thickness;
    // The count is taken before the mesh is moved away; afterwards the argument can no longer be
    // relied on for it.
    const std::size_t n = mesh.nodes.size();
    model.mesh = std::move(mesh);
    // Both tables get one entry per node, as check_indices demands, and start with nothing fixed
    // and nothing loaded.
    model.fixed.assign(n, {false, false});
    model.loads.assign(n, {0.0, 0.0});
    model.modulus = modulus;
    model.poisson = poisson;
    return model;
}

// Spreads a total y force as an even traction over the boundary where x is at least x_min and y at
// most y_base + y_span. One pass measures that surface and a second shares out the force with the
// same samples, so the nodal loads add up to the total. Loads are added to those already there, so
// repeated calls accumulate; on an error the model is unchanged.
std::expected<void, std::string> edge_loads(FeModel& model, double x_min, double y_base, double y_span,
                                            double total) {
    if (auto ok = check_indices(model, false); !ok) return ok;
    // A slack of one millionth of x_min lets in points that rounding left just short of the limit:
    // for 100 the limit is 99.9999.
    const double x_least = x_min - 1e-6 * x_min;
    const double y_greatest = y_base + y_span;
    const bool revolution = model.kind == ModelKind::Revolution;
    const auto& nodes = model.mesh.nodes;

    struct EdgeSample {
        // Straight distance between the end corners; the mid-side node takes no part in the
        // geometry.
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
            // The test is made at each rule point, so an edge that crosses a limit is loaded only
            // through its points inside.
            e.inside[k] = x >= x_least && y <= y_greatest;
            // In a body of revolution the surface grows with the radius, so x takes the
            // thickness's place, held at zero or above. No factor of 2π enters.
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
    // Written as a negation so that a NaN measure is refused along with zero, before the division.
    if (!(measure > 0)) return std::unexpected(std::string("A load found no surface to act on."));

    // An edge of length 5 and thickness 2 lying wholly inside measures 10, so a total of 30 gives
    // a traction of 3. The edge's nodes then receive 5, 20 and 5, the middle one taking two
    // thirds.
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

// Lists the equations an element touches, in node order with x before y, leaving out fixed
// components. Two nodes of one tie group make the same number appear twice.
ElementEquations element_equations(const std::array<std::uint64_t, 6>& element, const DofTable& dofs) {
    ElementEquations out;
    for (std::uint64_t node : element)
        for (std::uint64_t eq : dofs[node])
            if (eq != no_equation) out.numbers[out.count++] = eq;
    return out;
}

// Covers the nodes from first up to but not including last, so entry 0 belongs to node first.
// Fixed components read as zero, and tied ones all read their group's single solved value.
std::vector<std::array<double, 2>> nodal_displacements(const DofTable& dofs, const std::vector<double>& solved,
                                                       std::uint64_t first, std::uint64_t last) {
    std::vector<std::array<double, 2>> out;
    // The numbers are unsigned, so an inverted range would wrap to a huge reservation without this
    // test.
    out.reserve(last > first ? last - first : 0);
    for (std::uint64_t i = first; i < last; ++i) {
        const auto& d = dofs[i];
        out.push_back({d[0] == no_equation ? 0.0 : solved[d[0]], d[1] == no_equation ? 0.0 : solved[d[1]]});
    }
    return out;
}

// Divides the summed stresses of nodes first up to last by the number of elements that
// contributed: 10, 12 and 14 from three elements give 12. A node with a count of zero keeps its
// sums as they are, which avoids a division by zero.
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

std::expected<FeSystem, std::string> fe_system(const FeModel& model) {
    if (auto ok = check_indices(model, true); !ok) return std::unexpected(std::move(ok.error()));
    const auto adjacency = node_adjacency(model.mesh.nodes.size(), model.mesh.elements);
    Equations eqs = number_equations(model, adjacency);
    if (eqs.unknowns == 0) return std::unexpected(std::string("The model has no unknowns."));
    FeSystem system;
    system.stiffness = stiffness_pattern(adjacency, eqs);
    SparseMatrix& k = system.stiffness;
    k.values.assign(k.rows.size(), 0.0);
    auto added = add_stiffness(model, eqs.dofs, [&](std::uint64_t row, std::uint64_t column, double value) {
        // The lookup's result is used directly, which relies on the pattern holding an entry for
        // every pair of equations that share an element. A change to stiffness_pattern must keep
        // that true.
        k.values[*sparse_find(k, row, column)] += value;
    });
    if (!added) return std::unexpected(std::move(added.error()));
    // The loads are built before the next line moves the equation table out, because they read it.
    system.loads = load_vector(model, eqs);
    system.dofs = std::move(eqs.dofs);
    system.nfree = eqs.nfree;
    return system;
}

std::expected<FeSolution, std::string> solve_fe_model(const FeModel& model) {
    if (auto ok = check_indices(model, true); !ok) return std::unexpected(std::move(ok.error()));
    const Mesh& mesh = model.mesh;
    const std::uint64_t n = mesh.nodes.size();
    const auto adjacency = node_adjacency(n, mesh.elements);
    const Equations eqs = number_equations(model, adjacency);
    // This happens when all components are fixed and there are no ties.
    if (eqs.unknowns == 0) return std::unexpected(std::string("The model has no unknowns."));
    // Equations are numbered in 32 bits; so many would need more than the size limit anyway.
    if (eqs.unknowns >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(size_refusal(eqs.unknowns));

    // The factor's layout and size come from the pattern alone, before any
    // value is stored.
    std::vector<double> x;
    {
        // The analysis and the factor live only in this block, so their memory is released before
        // the stresses are worked out; only the solution leaves it.
        std::expected<SparseAnalysis, std::string> analysis;
        SparseFactor k;
        {
            // The pattern is needed just to size and lay out the factor, and is freed before the
            // element values go in.
            const SparseMatrix pattern = stiffness_pattern(adjacency, eqs);
            analysis = sparse_analysis(pattern);
            if (!analysis) return std::unexpected(analysis.error());
            k = new_sparse_factor(*analysis, pattern);
        }
        // Values are added straight into the factor's storage, with no separate assembled matrix,
        // so this must be finished before the factorisation.
        auto added = add_stiffness(model, eqs.dofs, [&](std::uint64_t row, std::uint64_t column, double value) {
            sparse_add(*analysis, k, row, column, value);
        });
        if (!added) return std::unexpected(std::move(added.error()));
        if (auto factored = sparse_factor(*analysis, k); !factored) return std::unexpected(factored.error());
        x = sparse_solve(*analysis, k, load_vector(model, eqs));
    }
    const DofTable& dofs = eqs.dofs;
    const Elasticity d = elasticity_matrix(model.kind, model.modulus, model.poisson);

    FeSolution solution;
    solution.displacements = nodal_displacements(dofs, x, 0, n);

    std::vector<std::array<double, 4>> sums(n, {0, 0, 0, 0});
    std::vector<std::uint32_t> counts(n, 0);
    for (const auto& el : mesh.elements) {
        const ElementNodes nodes = element_nodes(mesh, el);
        std::array<double, 12> u;
        // Displacements are listed in the same alternating x, y order as the stiffness's local
        // directions.
        for (std::size_t k = 0; k < 12; ++k) u[k] = solution.displacements[el[k / 2]][k % 2];
        // Stresses are evaluated at the nodes themselves, so neighbouring elements give differing
        // values at a shared node; the sums and counts let these be averaged.
        for (std::size_t local = 0; local < 6; ++local) {
            const auto values = shape_functions(nodes, node_natural[local][0], node_natural[local][1]);
            // An element without shape functions at this node adds neither stress nor count, so
            // the average covers only those that did contribute.
            if (!values) continue;
            const std::array<double, 4> stress = point_stress(model.kind, d, *values, u);
            auto& s = sums[el[local]];
            if (model.kind == ModelKind::Revolution) {
                s[0] += stress[0];
                s[1] += stress[1];
                // The last two components change places for a body of revolution; in the other
                // branch the third is taken as it comes and the fourth stays zero.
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
