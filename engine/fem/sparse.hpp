#pragma once
// Skyline (profile) Cholesky solver and the reverse Cuthill-McKee node order.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vessora::fem {

// Symmetric matrix stored by columns: column j holds rows top[j] … j, entry
// (i, j) at values[start[j] + i − top[j]]. After skyline_factor the same
// places hold U of K = UᵀU.
struct SkylineMatrix {
    std::vector<std::uint64_t> top;
    std::vector<std::uint64_t> start;
    std::vector<double> values;
    std::uint64_t size = 0;
    bool operator==(const SkylineMatrix&) const = default;
};

// A zero matrix with the given column tops; refuses a profile of more than
// 60,000,000 entries before allocating it.
std::expected<SkylineMatrix, std::string> new_skyline(const std::vector<std::uint64_t>& top);

// Adds value to entry (i, j); the caller keeps top[j] ≤ i ≤ j.
void skyline_add(SkylineMatrix& matrix, std::uint64_t i, std::uint64_t j, double value);

// Factors K = UᵀU in place; fails at the first pivot that is not a positive
// finite number.
std::expected<void, std::string> skyline_factor(SkylineMatrix& matrix);

// Solves UᵀU x = b with a factored matrix.
std::vector<double> skyline_solve(const SkylineMatrix& matrix, const std::vector<double>& b);

// Neighbours of every node (nodes sharing an element), ascending, no repeats.
std::vector<std::vector<std::uint64_t>> node_adjacency(std::uint64_t n,
                                                       const std::vector<std::array<std::uint64_t, 6>>& elements);

// The last node reached by a breadth-first search from s over the nodes not
// yet numbered.
std::uint64_t farthest_node(const std::vector<std::vector<std::uint64_t>>& adjacency,
                            const std::vector<bool>& numbered, std::uint64_t s);

// Stable sort of node indices by ascending degree.
void sort_by_degree(std::vector<std::uint64_t>& nodes, const std::vector<std::vector<std::uint64_t>>& adjacency);

// Reverse Cuthill-McKee order of the n nodes: every node once, position p
// being the node's rank in the equation numbering.
std::vector<std::uint64_t> rcm_order(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements);

}  // namespace vessora::fem
