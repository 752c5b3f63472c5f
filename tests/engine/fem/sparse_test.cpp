// Skyline Cholesky solver and reverse Cuthill-McKee ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fem/sparse.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using Elements = std::vector<std::array<std::uint64_t, 6>>;

TEST(Skyline, OneByOne) {
    auto m = new_skyline({0});
    ASSERT_TRUE(m.has_value());
    skyline_add(*m, 0, 0, 4);
    ASSERT_TRUE(skyline_factor(*m).has_value());
    EXPECT_EQ(m->values, (std::vector<double>{2}));
    EXPECT_EQ(skyline_solve(*m, {8}), (std::vector<double>{2}));
}

TEST(Skyline, ProfileLayout) {
    // Column 2 reaches up to row 0, column 3 holds only its diagonal.
    const auto m = new_skyline({0, 0, 0, 3, 1});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->start, (std::vector<std::uint64_t>{0, 1, 3, 6, 7, 11}));
    EXPECT_EQ(m->values.size(), 11u);
    EXPECT_EQ(m->size, 5u);
    EXPECT_TRUE(skyline_solve(*new_skyline({}), {}).empty());
}

TEST(Skyline, SizeLimit) {
    // Column tops of 10,955 columns: a full triangle of 60,011,490 entries,
    // shortened by 10,954 at the last column and 536 at the one before.
    std::vector<std::uint64_t> top(10955, 0);
    top[10954] = 10954;
    top[10953] = 536;
    const auto accepted = new_skyline(top);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->start.back(), 60000000u);
    EXPECT_EQ(accepted->values.size(), 60000000u);

    top[10953] = 535;
    const auto refused = new_skyline(top);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "The stiffness matrix would need 480 MB.");

    // Tops below their columns are refused the same way, not wrapped round.
    EXPECT_FALSE(new_skyline({0, 5}).has_value());
}

TEST(Skyline, NotHeld) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> k;  // dense, symmetric
        const char* error;
    };
    const std::vector<Case> cases{
        {"zero diagonal with nothing above", {{4, 0, 0}, {0, 0, 0}, {0, 0, 9}},
         "The model is not held (unknown 1 has no stiffness)."},
        {"indefinite", {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}, "The model is not held (unknown 1 has no stiffness)."},
        {"singular", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, "The model is not held (unknown 1 has no stiffness)."},
        {"negative first pivot", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "The model is not held (unknown 0 has no stiffness)."},
        {"not a number", {{1, 0, 0}, {0, 1, 0}, {0, 0, std::nan("")}}, "The model is not held (unknown 2 has no stiffness)."},
        {"infinite", {{1, 0, 0}, {0, INFINITY, 0}, {0, 0, 1}}, "The model is not held (unknown 1 has no stiffness)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = new_skyline({0, 0, 0});
        ASSERT_TRUE(m.has_value());
        for (std::uint64_t j = 0; j < 3; ++j)
            for (std::uint64_t i = 0; i <= j; ++i) skyline_add(*m, i, j, c.k[i][j]);
        const auto f = skyline_factor(*m);
        ASSERT_FALSE(f.has_value());
        EXPECT_EQ(f.error(), c.error);
    }
    // A tiny positive pivot is still a pivot.
    auto m = new_skyline({0});
    skyline_add(*m, 0, 0, 1e-310);
    EXPECT_TRUE(skyline_factor(*m).has_value());
}

TEST(Skyline, SolvesRandomProfileSystems) {
    testing::TestRandom random{99};
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t n = 5 + static_cast<std::size_t>(random.next() * 60);
        // A random profile; entries inside it random, the diagonal dominant.
        std::vector<std::uint64_t> top(n);
        std::vector<std::vector<double>> k(n, std::vector<double>(n, 0));
        for (std::size_t j = 0; j < n; ++j) {
            top[j] = j - std::min<std::size_t>(j, static_cast<std::size_t>(random.next() * 8));
            for (std::size_t i = top[j]; i < j; ++i) k[i][j] = k[j][i] = random.next() < 0.3 ? 0 : random.next() - 0.5;
        }
        for (std::size_t j = 0; j < n; ++j) {
            double row = 0;
            for (std::size_t i = 0; i < n; ++i) row += std::fabs(k[i][j]);
            k[j][j] = row + 0.1 + random.next();
        }
        auto m = new_skyline(top);
        ASSERT_TRUE(m.has_value());
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = top[j]; i <= j; ++i) skyline_add(*m, i, j, k[i][j]);
        ASSERT_TRUE(skyline_factor(*m).has_value());
        std::vector<double> b(n);
        for (double& v : b) v = random.next() * 2 - 1;
        const std::vector<double> x = skyline_solve(*m, b);
        for (std::size_t i = 0; i < n; ++i) {
            double r = -b[i];
            for (std::size_t j = 0; j < n; ++j) r += k[i][j] * x[j];
            EXPECT_NEAR(r, 0, 1e-13);
        }
    }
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
    EXPECT_EQ(node_adjacency(5, {{0, 1, 2, 3, 4, 0}})[0], (std::vector<std::uint64_t>{1, 2, 3, 4}));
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
    const std::vector<std::vector<std::uint64_t>> adjacency{{1, 2}, {0}, {0, 1, 3}, {2}, {}};
    std::vector<std::uint64_t> nodes{0, 1, 2, 3, 4};
    sort_by_degree(nodes, adjacency);
    EXPECT_EQ(nodes, (std::vector<std::uint64_t>{4, 1, 3, 0, 2}));
}

}  // namespace
}  // namespace vessora::fem
