/*
 * Stores a symmetric matrix column by column, from each column's top row to its diagonal, factors
 * it in place and solves with the result. skyline_of derives the tops from a sparse lower
 * triangle, sizes the storage through new_skyline and fills it through skyline_add. skyline_factor
 * must succeed once before skyline_solve, which reads the same values as the factor. Fill-in stays
 * inside the profile, so factoring needs no further storage.
 */
#include "engine/fem/skyline.hpp"

#include <algorithm>
#include <cmath>

#include "engine/fem/numeric.hpp"
#include "engine/fem/sparse.hpp"

namespace vessora::fem {
namespace {

// Σ a[k] b[k] for k = first … last − 1, in four running sums (k mod 4) added
// at the end in a fixed order: four independent chains keep the adder busy,
// and the result is the same bits on every machine.
double dot(const double* a, const double* b, std::uint64_t first, std::uint64_t last) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::uint64_t k = first;
    for (; k + 4 <= last; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < last; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

std::expected<SkylineMatrix, std::string> new_skyline(const std::vector<std::uint64_t>& top) {
    SkylineMatrix m;
    m.size = top.size();
    m.top = top;
    // Tops {0, 0, 1} give heights 1, 2, 2 and starts {0, 1, 3, 5}; entry (1, 2) then lies at 3 + 1
    // − 1 = 3.
    m.start.assign(top.size() + 1, 0);
    for (std::uint64_t j = 0; j < top.size(); ++j) {
        // A top below its column wraps to a huge height and so meets the size check.
        m.start[j + 1] = add_counts(m.start[j], add_counts(j - top[j], 1));
    }
    const std::uint64_t entries = m.start.back();
    if (entries > max_stored_entries) return std::unexpected(size_refusal(entries));
    m.values.assign(entries, 0.0);
    return m;
}

void skyline_add(SkylineMatrix& m, std::uint64_t i, std::uint64_t j, double value) {
    m.values[m.start[j] + i - m.top[j]] += value;
}

std::expected<void, std::string> skyline_factor(SkylineMatrix& m) {
    double* const v = m.values.data();
    for (std::uint64_t j = 0; j < m.size; ++j) {
        const std::uint64_t t = m.top[j];
        double* const col_j = v + m.start[j] - t;  // col_j[i] is entry (i, j)
        // Rows run downwards because entry i uses the finished entries above it in column j. The
        // products start at the lower of the two tops, since above it one column holds only zeros.
        for (std::uint64_t i = t; i < j; ++i) {
            const std::uint64_t ti = m.top[i];
            const double* const col_i = v + m.start[i] - ti;
            col_j[i] = (col_j[i] - dot(col_i, col_j, std::max(ti, t), i)) / col_i[i];
        }
        const double d = col_j[j] - dot(col_j, col_j, t, j);
        // The negated test also catches NaN. On failure the columns before j are already
        // overwritten, so the matrix must be refilled before another attempt.
        if (!(d > 0) || !std::isfinite(d))
            return std::unexpected(not_held(j));
        col_j[j] = std::sqrt(d);
    }
    return {};
}

std::vector<double> skyline_solve(const SkylineMatrix& m, const std::vector<double>& b) {
    std::vector<double> y = b;
    const double* const v = m.values.data();
    for (std::uint64_t i = 0; i < m.size; ++i) {
        const std::uint64_t t = m.top[i];
        const double* const col = v + m.start[i] - t;
        y[i] = (y[i] - dot(col, y.data(), t, i)) / col[i];
    }
    // Going backwards, each solved unknown is subtracted from the rows above it, so this pass also
    // reads U by columns.
    for (std::uint64_t i = m.size; i-- > 0;) {
        const std::uint64_t t = m.top[i];
        const double* const col = v + m.start[i] - t;
        y[i] = y[i] / col[i];
        const double xi = y[i];
        for (std::uint64_t k = t; k < i; ++k) y[k] = y[k] - col[k] * xi;
    }
    return y;
}

std::expected<SkylineMatrix, std::string> skyline_of(const SparseMatrix& a) {
    std::vector<std::uint64_t> top(a.size);
    for (std::uint64_t j = 0; j < a.size; ++j) top[j] = j;
    // Entry (r, j) of the lower triangle is (j, r) of the upper one, so column r's top is the
    // least j that holds row r.
    for (std::uint64_t j = 0; j < a.size; ++j)
        for (std::uint64_t k = a.start[j]; k < a.start[j + 1]; ++k) top[a.rows[k]] = std::min(top[a.rows[k]], j);
    auto m = new_skyline(top);
    if (!m) return m;
    for (std::uint64_t j = 0; j < a.size; ++j)
        for (std::uint64_t k = a.start[j]; k < a.start[j + 1]; ++k) skyline_add(*m, j, a.rows[k], a.values[k]);
    return m;
}

}  // namespace vessora::fem
