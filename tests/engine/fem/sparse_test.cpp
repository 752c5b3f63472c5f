// Sparse Cholesky solver, minimum-degree and reverse Cuthill-McKee orders.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "engine/fem/sparse.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using Elements = std::vector<std::array<std::uint64_t, 6>>;
using Dense = std::vector<std::vector<double>>;

// The lower triangle of a symmetric matrix: every diagonal entry and every
// non-zero below it.
SparseMatrix lower_of(const Dense& k) {
    SparseMatrix m;
    m.size = k.size();
    m.start.push_back(0);
    for (std::size_t j = 0; j < k.size(); ++j) {
        for (std::size_t i = j; i < k.size(); ++i)
            if (i == j || k[i][j] != 0) {
                m.rows.push_back(static_cast<std::uint32_t>(i));
                m.values.push_back(k[i][j]);
            }
        m.start.push_back(m.rows.size());
    }
    return m;
}

std::expected<std::vector<double>, std::string> solve(const Dense& k, const std::vector<double>& b) {
    const SparseMatrix m = lower_of(k);
    const auto analysis = sparse_analysis(m);
    if (!analysis) return std::unexpected(analysis.error());
    SparseFactor factor = sparse_load(*analysis, m);
    if (auto factored = sparse_factor(*analysis, factor); !factored) return std::unexpected(factored.error());
    return sparse_solve(*analysis, factor, b);
}

// Graphs of the shapes the solver meets and a few it should survive, as
// symmetric matrices with random entries, made positive definite by a
// dominant diagonal.
struct Shape {
    const char* what;
    std::size_t n;
    std::function<bool(std::size_t, std::size_t, testing::TestRandom&)> linked;  // i > j
};

Dense random_matrix(const Shape& shape, testing::TestRandom& random) {
    Dense k(shape.n, std::vector<double>(shape.n, 0));
    for (std::size_t j = 0; j < shape.n; ++j)
        for (std::size_t i = j + 1; i < shape.n; ++i)
            if (shape.linked(i, j, random)) k[i][j] = k[j][i] = random.next() - 0.5;
    for (std::size_t j = 0; j < shape.n; ++j) {
        double row = 0;
        for (std::size_t i = 0; i < shape.n; ++i) row += std::fabs(k[i][j]);
        k[j][j] = row + 0.1 + random.next();
    }
    return k;
}

// Neighbours of a grid of `side` × `side` points with two unknowns each, the
// points joined to the eight around them (as the corner and mid-side nodes
// of an element share it).
bool grid_linked(std::size_t i, std::size_t j, std::size_t side) {
    const std::size_t a = i / 2, b = j / 2;
    const auto ax = static_cast<long>(a % side), ay = static_cast<long>(a / side);
    const auto bx = static_cast<long>(b % side), by = static_cast<long>(b / side);
    return std::labs(ax - bx) <= 1 && std::labs(ay - by) <= 1;
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"one unknown", 1, [](std::size_t, std::size_t, auto&) { return false; }},
        {"random, sparse", 90, [](std::size_t, std::size_t, auto& r) { return r.next() < 0.04; }},
        {"random, half full", 40, [](std::size_t, std::size_t, auto& r) { return r.next() < 0.5; }},
        {"full: one front wider than a panel", 75, [](std::size_t, std::size_t, auto&) { return true; }},
        {"a grid of nodes", 2 * 14 * 14, [](std::size_t i, std::size_t j, auto&) { return grid_linked(i, j, 14); }},
        {"a grid with far links between some nodes' first unknowns", 2 * 10 * 10,
         [](std::size_t i, std::size_t j, auto& r) {
             return grid_linked(i, j, 10) || (i % 2 == 0 && j % 2 == 0 && r.next() < 0.01);
         }},
        {"three separate grids and loose unknowns", 2 * 3 * 36 + 5,
         [](std::size_t i, std::size_t j, auto&) {
             return i < 216 && i / 72 == j / 72 && grid_linked(i % 72, j % 72, 6);
         }},
        {"a band with rows that reach everywhere", 400,
         [](std::size_t i, std::size_t j, auto&) { return i - j <= 3 || j % 97 == 0 || i == 399; }},
    };
    return all;
}

TEST(SparseSolver, OneUnknownAndNone) {
    EXPECT_EQ(solve({{4}}, {8}), (std::vector<double>{2}));
    EXPECT_EQ(solve({}, {}), (std::vector<double>{}));
}

TEST(SparseSolver, SolvesRandomSystems) {
    testing::TestRandom random{7};
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const Dense k = random_matrix(shape, random);
        std::vector<double> b(shape.n);
        for (double& v : b) v = random.next() * 2 - 1;
        const auto x = solve(k, b);
        ASSERT_TRUE(x.has_value()) << x.error();
        for (std::size_t i = 0; i < shape.n; ++i) {
            double r = -b[i];
            for (std::size_t j = 0; j < shape.n; ++j) r += k[i][j] * (*x)[j];
            EXPECT_NEAR(r, 0, 1e-13);
        }
    }
}

TEST(SparseSolver, NotHeld) {
    auto not_held = [](int unknown) {
        return "The model is not held (unknown " + std::to_string(unknown) + " has no stiffness).";
    };
    struct Case {
        const char* what;
        Dense k;
        std::vector<int> named;  // the unknowns the sentence may name
    };
    const double nan = std::nan("");
    // Unknowns 0 … 4 form a chain; the one without stiffness is set apart, so
    // the order puts it first, yet the sentence names it by its own number.
    Dense chain(6, std::vector<double>(6, 0));
    for (std::size_t i = 0; i < 6; ++i) chain[i][i] = 4;
    for (std::size_t i = 0; i + 1 < 5; ++i) chain[i][i + 1] = chain[i + 1][i] = -1;
    auto with = [&](std::size_t at, double diagonal) {
        Dense k = chain;
        k[at][at] = diagonal;
        if (at > 0) k[at][at - 1] = k[at - 1][at] = 0;
        if (at + 1 < 6) k[at][at + 1] = k[at + 1][at] = 0;
        return k;
    };
    const std::vector<Case> cases{
        {"zero diagonal with nothing beside it", with(3, 0), {3}},
        {"a zero column at the end", with(5, 0), {5}},
        {"negative", with(2, -1), {2}},
        {"not a number", with(4, nan), {4}},
        {"infinite", with(0, INFINITY), {0}},
        {"indefinite pair", {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}, {0, 1}},
        {"singular", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto x = solve(c.k, std::vector<double>(c.k.size(), 1));
        ASSERT_FALSE(x.has_value());
        std::vector<std::string> sentences;
        for (int u : c.named) sentences.push_back(not_held(u));
        EXPECT_THAT(sentences, ::testing::Contains(x.error()));
    }
    // A tiny positive pivot is still a pivot.
    EXPECT_TRUE(solve({{1e-310}}, {1}).has_value());
}

// The factor's entries for an order, by eliminating on a dense picture of the graph.
std::uint64_t entries_by_hand(std::vector<std::vector<bool>> linked, const std::vector<std::uint32_t>& order) {
    const std::size_t n = linked.size();
    std::vector<bool> gone(n, false);
    std::uint64_t entries = 0;
    for (std::uint32_t v : order) {
        std::vector<std::size_t> rest;
        for (std::size_t u = 0; u < n; ++u)
            if (!gone[u] && u != v && linked[v][u]) rest.push_back(u);
        entries += rest.size() + 1;
        for (std::size_t a : rest)
            for (std::size_t b : rest) linked[a][b] = a != b;
        gone[v] = true;
    }
    return entries;
}

TEST(MinimumDegree, OrdersEveryVertexAndCountsTheFactor) {
    testing::TestRandom random{11};
    for (const Shape& shape : shapes()) {
        if (shape.n > 120) continue;
        SCOPED_TRACE(shape.what);
        const SparseMatrix m = lower_of(random_matrix(shape, random));
        std::vector<std::vector<bool>> linked(shape.n, std::vector<bool>(shape.n, false));
        std::vector<std::uint64_t> start(shape.n + 1, 0);
        std::vector<std::uint32_t> adjacency;
        for (std::size_t j = 0; j < shape.n; ++j)
            for (std::uint64_t e = m.start[j]; e < m.start[j + 1]; ++e)
                if (m.rows[e] != j) linked[j][m.rows[e]] = linked[m.rows[e]][j] = true;
        for (std::size_t v = 0; v < shape.n; ++v) {
            for (std::size_t u = 0; u < shape.n; ++u)
                if (linked[v][u]) adjacency.push_back(static_cast<std::uint32_t>(u));
            start[v + 1] = adjacency.size();
        }
        const EliminationOrder md = minimum_degree_order(start, adjacency);
        std::vector<std::uint32_t> sorted = md.order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t v = 0; v < shape.n; ++v) ASSERT_EQ(sorted[v], v);
        EXPECT_EQ(md.group_start.front(), 0u);
        EXPECT_EQ(md.group_start.back(), shape.n);
        EXPECT_TRUE(std::is_sorted(md.group_start.begin(), md.group_start.end()));
        EXPECT_EQ(md.entries, entries_by_hand(linked, md.order));
    }
}

TEST(MinimumDegree, WorkedGraphs) {
    // A path and a star fill nothing: the path is taken from its ends, the
    // star's centre goes with its last leaf.
    const EliminationOrder path = minimum_degree_order({0, 1, 3, 5, 7, 8}, {1, 0, 2, 1, 3, 2, 4, 3});
    EXPECT_EQ(path.entries, 9u);
    const EliminationOrder star = minimum_degree_order({0, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 0, 0, 0, 0});
    EXPECT_EQ(star.entries, 9u);
    ASSERT_EQ(star.group_start.size(), 5u);
    EXPECT_EQ(star.group_start[3], 3u);
    EXPECT_TRUE(star.order[3] == 0 || star.order[4] == 0);
    // Vertices with the same neighbours go together: a triangle is one group.
    const EliminationOrder triangle = minimum_degree_order({0, 2, 4, 6}, {1, 2, 0, 2, 0, 1});
    EXPECT_EQ(triangle.group_start, (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(triangle.entries, 6u);
    EXPECT_EQ(minimum_degree_order({0}, {}).order, (std::vector<std::uint32_t>{}));
    // Weighted vertices count their weight: a path of three vertices of ten
    // unknowns each fills nothing, its factor three dense diagonal blocks of
    // 55 entries and two blocks of 100 beside them; its middle vertex's
    // degree, 20, is more than there are vertices.
    EXPECT_EQ(minimum_degree_order({0, 1, 3, 4}, {1, 0, 2, 1}, {10, 10, 10}).entries, 365u);
}

TEST(RcmOrder, WorkedOrders) {
    struct Case {
        const char* what;
        std::uint64_t n;
        Elements elements;
        std::vector<std::uint64_t> order;
    };
    const std::vector<Case> cases{
        {"no nodes", 0, {}, {}},
        {"one element", 6, {{0, 1, 2, 3, 4, 5}}, {5, 3, 2, 1, 0, 4}},
        {"one element and a loose node", 7, {{0, 1, 2, 3, 4, 5}}, {5, 3, 2, 1, 0, 4, 6}},
        {"a loose node first", 7, {{1, 2, 3, 4, 5, 6}}, {6, 4, 3, 2, 1, 5, 0}},
        {"a node listed twice", 5, {{0, 1, 2, 3, 4, 0}}, {4, 2, 1, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rcm_order(c.n, c.elements), c.order);
    }
    const NodeAdjacency twice = node_adjacency(5, {{0, 1, 2, 3, 4, 0}});
    EXPECT_EQ(std::vector<std::uint64_t>(twice[0].begin(), twice[0].end()), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(twice.list.size(), 5u * 4);
}

TEST(RcmOrder, ComponentsStayTogetherAndTheBandShrinks) {
    // Two strips of elements with no node in common, numbered badly.
    Elements elements;
    auto strip = [&](std::uint64_t base, std::uint64_t stride, int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t a = base + stride * 2 * i;
            elements.push_back({a, a + stride, a + 2 * stride, a + 3 * stride, a + 4 * stride, a + 5 * stride});
        }
    };
    strip(0, 2, 10);  // even nodes 0 … 46
    strip(1, 2, 10);  // odd nodes 1 … 47
    const std::uint64_t n = 48;
    const auto order = rcm_order(n, elements);
    ASSERT_EQ(order.size(), n);
    std::vector<std::uint64_t> rank(n, n);
    for (std::uint64_t p = 0; p < n; ++p) rank[order[p]] = p;
    for (std::uint64_t v = 0; v < n; ++v) EXPECT_LT(rank[v], n) << "every node once";
    // All even (used) nodes before all odd ones, or the reverse.
    std::uint64_t worst_band = 0;
    const auto adjacency = node_adjacency(n, elements);
    for (std::uint64_t v = 0; v < n; ++v)
        for (std::uint64_t w : adjacency[v]) {
            EXPECT_EQ(v % 2, w % 2);
            worst_band = std::max(worst_band, rank[v] > rank[w] ? rank[v] - rank[w] : rank[w] - rank[v]);
        }
    EXPECT_LT(worst_band, 12u);
    const bool evens_first = order.front() % 2 == 0;
    for (std::uint64_t p = 0; p < n / 2; ++p) EXPECT_EQ(order[p] % 2 == 0, evens_first);
}

TEST(FarthestNode, LastReachedByBreadthFirstSearch) {
    const auto adjacency = node_adjacency(6, {{0, 1, 2, 3, 4, 5}});
    EXPECT_EQ(farthest_node(adjacency, std::vector<bool>(6, false), 0), 5u);
    EXPECT_EQ(farthest_node(adjacency, std::vector<bool>(6, false), 5), 4u);
    std::vector<bool> numbered(6, false);
    numbered[4] = true;
    EXPECT_EQ(farthest_node(adjacency, numbered, 5), 3u);
    // A chain 0-1-2 … through two elements: the far end.
    const auto chain = node_adjacency(11, {{0, 1, 2, 3, 4, 5}, {5, 6, 7, 8, 9, 10}});
    EXPECT_EQ(farthest_node(chain, std::vector<bool>(11, false), 0), 10u);
}

TEST(SortByDegree, StableAscending) {
    const NodeAdjacency adjacency{{0, 2, 3, 6, 7, 7}, {1, 2, 0, 0, 1, 3, 2}};
    std::vector<std::uint64_t> nodes{0, 1, 2, 3, 4};
    sort_by_degree(nodes, adjacency);
    EXPECT_EQ(nodes, (std::vector<std::uint64_t>{4, 1, 3, 0, 2}));
}

}  // namespace
}  // namespace vessora::fem
