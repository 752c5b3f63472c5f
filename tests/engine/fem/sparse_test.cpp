// Sparse Cholesky solver, minimum-degree and reverse Cuthill-McKee orders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fem/sparse.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

using Elements = std::vector<std::array<std::uint64_t, 6>>;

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
