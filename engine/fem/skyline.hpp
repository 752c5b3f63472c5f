#pragma once
// The skyline (profile) Cholesky solver: no longer on the model's path, kept
// as the plain reference the sparse solver's results are checked against.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vessora::fem {

struct SparseMatrix;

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

// The same matrix in a skyline (each column's top at its first entry).
std::expected<SkylineMatrix, std::string> skyline_of(const SparseMatrix& matrix);

}  // namespace vessora::fem
