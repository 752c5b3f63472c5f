// The sparse Cholesky factorisation: the analysis orders the equations by
// minimum degree, finds the supernodes and their rows and checks the size;
// the matrix is gathered by column of that order; the factorisation then
// works supernode by supernode up the elimination tree (multifrontal): each
// front clears its block of the factor's storage, places its own columns of
// the matrix there, adds its children's updates, factors its own columns and
// hands the update of the rest to its parent. Storage is thus written first
// by the front that uses it, while it is in cache, and never cleared in one
// pass beforehand. Every sum runs in an order fixed by the analysis alone,
// so the factor is the same bits on every machine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "engine/fem/numeric.hpp"
#include "engine/fem/sparse.hpp"

namespace vessora::fem {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

std::uint64_t lower_entries(std::uint64_t k, std::uint64_t m) { return k * (k + 1) / 2 + k * m; }

// Whether a child supernode joins its parent when the joined block of
// `columns` columns would hold `zeros` explicit zeros among its `entries`:
// small blocks always, larger ones while the zeros stay a small share (the
// factor's memory costs more than the few fronts saved).
bool worth_joining(std::uint64_t columns, std::uint64_t zeros, std::uint64_t entries) {
    const double share = static_cast<double>(zeros) / static_cast<double>(entries);
    if (columns <= 4) return true;
    if (columns <= 16) return share < 0.2;
    if (columns <= 48) return share < 0.05;
    return share < 0.02;
}

// Two doubles at once: plain SSE2 (or the target's equivalent), each lane
// rounded exactly as the scalar operation would be.
typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// y[i] −= a × x[i] for i < n.
void subtract_scaled(double* y, const double* x, double a, std::size_t n) {
    const v2d av = {a, a};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) store2(y + i, load2(y + i) - load2(x + i) * av);
    for (; i < n; ++i) y[i] -= x[i] * a;
}

// C(i, j) −= Σc P(i, c) P(j, c) over c < kc, for j < mc and j ≤ i < mr (the
// lower part; tiles on the diagonal also write a little above it, where
// nothing is read). Each entry sums its products in c order, then subtracts.
void subtract_outer(double* c, std::size_t ldc, const double* p, std::size_t ldp, std::size_t kc, std::size_t mr,
                    std::size_t mc) {
    for (std::size_t j0 = 0; j0 < mc; j0 += 4) {
        const std::size_t jn = std::min<std::size_t>(4, mc - j0);
        for (std::size_t i0 = j0; i0 < mr; i0 += 4) {
            const std::size_t in = std::min<std::size_t>(4, mr - i0);
            if (in == 4 && jn == 4) {
                v2d a00{0, 0}, a01{0, 0}, a10{0, 0}, a11{0, 0}, a20{0, 0}, a21{0, 0}, a30{0, 0}, a31{0, 0};
                const double* pi = p + i0;
                const double* pj = p + j0;
                for (std::size_t k = 0; k < kc; ++k, pi += ldp, pj += ldp) {
                    const v2d x0 = load2(pi);
                    const v2d x1 = load2(pi + 2);
                    const v2d b0 = {pj[0], pj[0]};
                    const v2d b1 = {pj[1], pj[1]};
                    const v2d b2 = {pj[2], pj[2]};
                    const v2d b3 = {pj[3], pj[3]};
                    a00 += x0 * b0;
                    a01 += x1 * b0;
                    a10 += x0 * b1;
                    a11 += x1 * b1;
                    a20 += x0 * b2;
                    a21 += x1 * b2;
                    a30 += x0 * b3;
                    a31 += x1 * b3;
                }
                double* c0 = c + i0 + j0 * ldc;
                store2(c0, load2(c0) - a00);
                store2(c0 + 2, load2(c0 + 2) - a01);
                c0 += ldc;
                store2(c0, load2(c0) - a10);
                store2(c0 + 2, load2(c0 + 2) - a11);
                c0 += ldc;
                store2(c0, load2(c0) - a20);
                store2(c0 + 2, load2(c0 + 2) - a21);
                c0 += ldc;
                store2(c0, load2(c0) - a30);
                store2(c0 + 2, load2(c0 + 2) - a31);
            } else {
                for (std::size_t j = j0; j < j0 + jn; ++j)
                    for (std::size_t i = std::max(i0, j); i < i0 + in; ++i) {
                        double s = 0;
                        for (std::size_t k = 0; k < kc; ++k) s += p[i + k * ldp] * p[j + k * ldp];
                        c[i + j * ldc] -= s;
                    }
            }
        }
    }
}

// y[i] ×= a for i < n.
void scale(double* y, double a, std::size_t n) {
    const v2d av = {a, a};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) store2(y + i, load2(y + i) * av);
    for (; i < n; ++i) y[i] *= a;
}

// Factors the first k columns of a front: l is (k + m) × k by columns, its
// own rows first; u, m × m, takes the update of the rows below. Panels of 32
// columns update what lies right of them (and u) as blocks; inside a panel,
// blocks of 4 columns do the same, and only within those does a column
// update the next one by one. Gives the column whose pivot failed, or k.
std::size_t factor_front(double* l, std::size_t k, double* u, std::size_t m) {
    constexpr std::size_t panel = 32, block = 4;
    const std::size_t ld = k + m;
    for (std::size_t b = 0; b < k; b += panel) {
        const std::size_t e = std::min(k, b + panel);
        for (std::size_t bb = b; bb < e; bb += block) {
            const std::size_t ee = std::min(e, bb + block);
            for (std::size_t c = bb; c < ee; ++c) {
                double* col = l + c * ld;
                const double d = col[c];
                if (!(d > 0) || !std::isfinite(d)) return c;
                const double root = std::sqrt(d);
                col[c] = root;
                scale(col + c + 1, 1 / root, ld - c - 1);
                for (std::size_t c2 = c + 1; c2 < ee; ++c2)
                    subtract_scaled(l + c2 * ld + c2, col + c2, col[c2], ld - c2);
            }
            if (ee < e) subtract_outer(l + ee * ld + ee, ld, l + bb * ld + ee, ld, ee - bb, ld - ee, e - ee);
        }
        if (e < k) subtract_outer(l + e * ld + e, ld, l + b * ld + e, ld, e - b, ld - e, k - e);
        if (m > 0) subtract_outer(u, m, l + b * ld + k, ld, e - b, m, m);
    }
    return k;
}

// One supernode's block: its first column, its k columns, the m rows below
// them and their numbers, and where its values start.
struct Block {
    std::uint32_t first;
    std::size_t k;
    std::size_t m;
    const std::uint32_t* below;
    std::uint64_t values;
};

Block block(const SparseAnalysis& a, std::size_t s) {
    return {a.super_start[s], a.super_start[s + 1] - a.super_start[s], a.below_start[s + 1] - a.below_start[s],
            a.below.data() + a.below_start[s], a.value_start[s]};
}

}  // namespace

std::string size_refusal(std::uint64_t entries) {
    return fmt::format("The stiffness matrix would need {} MB.", entries / 125000);
}

std::string not_held(std::uint64_t unknown) {
    return fmt::format("The model is not held (unknown {} has no stiffness).", unknown);
}

std::optional<std::uint64_t> sparse_find(const SparseMatrix& a, std::uint64_t row, std::uint64_t column) {
    const auto first = a.rows.begin() + static_cast<std::ptrdiff_t>(a.start[column]);
    const auto last = a.rows.begin() + static_cast<std::ptrdiff_t>(a.start[column + 1]);
    const auto it = std::lower_bound(first, last, row);
    if (it == last || *it != row) return std::nullopt;
    return static_cast<std::uint64_t>(it - a.rows.begin());
}

std::expected<SparseAnalysis, std::string> sparse_analysis(const SparseMatrix& pattern) {
    const std::uint64_t n64 = pattern.size;
    // Row numbers are 32-bit; so many unknowns would need more than the limit anyway.
    if (n64 >= none) return std::unexpected(size_refusal(n64));
    const auto n = static_cast<std::uint32_t>(n64);
    const auto& ps = pattern.start;
    const auto& pr = pattern.rows;

    // Runs of consecutive equations with the same rows, diagonal blocks
    // included (the directions of one node), are ordered as one vertex of
    // their summed weight. Equation j joins j + 1 when its column is j, j + 1
    // and then j + 1's rows below, and every other column holds both or neither.
    std::vector<std::uint8_t> joined(n, 0);
    for (std::uint32_t j = 0; j + 1 < n; ++j) {
        const std::uint64_t a0 = ps[j], a1 = ps[j + 1], b1 = ps[j + 2];
        joined[j] = a1 - a0 == b1 - a1 + 1 && a1 - a0 >= 2 && pr[a0] == j && pr[a0 + 1] == j + 1 && pr[a1] == j + 1 &&
                    std::equal(pr.begin() + static_cast<std::ptrdiff_t>(a0 + 2),
                               pr.begin() + static_cast<std::ptrdiff_t>(a1),
                               pr.begin() + static_cast<std::ptrdiff_t>(a1 + 1));
    }
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint64_t e = ps[i]; e < ps[i + 1]; ++e) {
            const std::uint32_t r = pr[e];
            if (r > i && joined[r] && (e + 1 == ps[i + 1] || pr[e + 1] != r + 1)) joined[r] = 0;
            if (r > i + 1 && joined[r - 1] && (e == ps[i] || pr[e - 1] != r - 1)) joined[r - 1] = 0;
        }
    std::vector<std::uint32_t> vertex_of(n);
    std::vector<std::uint32_t> first_of;  // first equation of each vertex, then n
    for (std::uint32_t j = 0; j < n; ++j) {
        if (j == 0 || !joined[j - 1]) first_of.push_back(j);
        vertex_of[j] = static_cast<std::uint32_t>(first_of.size() - 1);
    }
    std::vector<std::uint8_t>().swap(joined);
    const auto nv = static_cast<std::uint32_t>(first_of.size());
    first_of.push_back(n);

    // The vertices' graph, both triangles, from each run's first column.
    std::vector<std::uint64_t> start(nv + 1, 0);
    auto each_edge = [&](auto&& f) {
        for (std::uint32_t v = 0; v < nv; ++v) {
            const std::uint32_t h = first_of[v];
            std::uint32_t last = v;
            for (std::uint64_t e = ps[h]; e < ps[h + 1]; ++e) {
                const std::uint32_t u = vertex_of[pr[e]];
                if (u == last) continue;
                last = u;
                f(v, u);
            }
        }
    };
    each_edge([&](std::uint32_t v, std::uint32_t u) {
        ++start[v + 1];
        ++start[u + 1];
    });
    for (std::uint32_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> adjacency(start[nv]);
    {
        std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
        each_edge([&](std::uint32_t v, std::uint32_t u) {
            adjacency[fill[v]++] = u;
            adjacency[fill[u]++] = v;
        });
    }
    std::vector<std::uint32_t> weight(nv);
    for (std::uint32_t v = 0; v < nv; ++v) weight[v] = first_of[v + 1] - first_of[v];

    const EliminationOrder md = minimum_degree_order(start, adjacency, weight);
    if (md.entries > max_stored_entries) return std::unexpected(size_refusal(md.entries));

    // Each group of the elimination order is a supernode to begin with: its
    // rows below are its own vertices' neighbours and its children's rows.
    const std::size_t groups = md.group_start.size() - 1;
    std::vector<std::uint32_t> position(nv);
    for (std::uint32_t p = 0; p < nv; ++p) position[md.order[p]] = p;
    std::vector<std::uint32_t> group_of(nv);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::uint32_t p = md.group_start[g]; p < md.group_start[g + 1]; ++p)
            group_of[p] = static_cast<std::uint32_t>(g);
    std::vector<std::uint64_t> rows_start(groups + 1, 0);
    std::vector<std::uint32_t> rows;  // positions in the elimination order
    std::vector<std::uint64_t> below_count(groups, 0);  // equations
    std::vector<std::uint32_t> parent(groups, none);
    std::vector<std::uint32_t> first_child(groups, none), last_child(groups, none), next_sibling(groups, none);
    {
        std::vector<std::uint32_t> mark(nv, none);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::uint32_t end = md.group_start[g + 1];
            std::uint32_t least = none;
            std::uint64_t count = 0;
            auto take = [&](std::uint32_t r) {
                if (r < end || mark[r] == g) return;
                mark[r] = static_cast<std::uint32_t>(g);
                rows.push_back(r);
                count += weight[md.order[r]];
                least = std::min(least, r);
            };
            for (std::uint32_t p = md.group_start[g]; p < end; ++p) {
                const std::uint32_t v = md.order[p];
                for (std::uint64_t k = start[v]; k < start[v + 1]; ++k) take(position[adjacency[k]]);
            }
            for (std::uint32_t c = first_child[g]; c != none; c = next_sibling[c])
                for (std::uint64_t k = rows_start[c]; k < rows_start[c + 1]; ++k) take(rows[k]);
            rows_start[g + 1] = rows.size();
            below_count[g] = count;
            if (least != none) {
                const std::uint32_t up = group_of[least];
                parent[g] = up;
                if (last_child[up] == none) first_child[up] = static_cast<std::uint32_t>(g);
                else next_sibling[last_child[up]] = static_cast<std::uint32_t>(g);
                last_child[up] = static_cast<std::uint32_t>(g);
            }
        }
    }
    std::vector<std::uint64_t>().swap(start);
    std::vector<std::uint32_t>().swap(adjacency);

    // Postorder of the tree (children in order), so that every subtree's
    // columns are contiguous and each supernode's updates lie on top of the
    // stack when it needs them.
    std::vector<std::uint32_t> post;
    post.reserve(groups);
    {
        std::vector<std::uint32_t> path, cursor;
        for (std::size_t root = 0; root < groups; ++root) {
            if (parent[root] != none) continue;
            path.push_back(static_cast<std::uint32_t>(root));
            cursor.push_back(first_child[root]);
            while (!path.empty()) {
                if (cursor.back() != none) {
                    const std::uint32_t c = cursor.back();
                    cursor.back() = next_sibling[c];
                    path.push_back(c);
                    cursor.push_back(first_child[c]);
                } else {
                    post.push_back(path.back());
                    path.pop_back();
                    cursor.pop_back();
                }
            }
        }
    }
    // Columns in that order: each vertex's equations together, in their own order.
    std::vector<std::uint32_t> new_group(groups);
    for (std::size_t s = 0; s < groups; ++s) new_group[post[s]] = static_cast<std::uint32_t>(s);
    std::vector<std::uint32_t> first(groups + 1);
    std::vector<std::uint32_t> column_of(nv);  // position in the elimination order → first column
    SparseAnalysis a;
    a.size = n;
    a.order.resize(n);
    {
        std::uint32_t next = 0;
        for (std::size_t s = 0; s < groups; ++s) {
            first[s] = next;
            const std::uint32_t g = post[s];
            for (std::uint32_t p = md.group_start[g]; p < md.group_start[g + 1]; ++p) {
                column_of[p] = next;
                const std::uint32_t v = md.order[p];
                for (std::uint32_t j = first_of[v]; j < first_of[v + 1]; ++j) a.order[next++] = j;
            }
        }
        first[groups] = next;
    }

    // Join each supernode to its parent where that leaves few explicit zeros;
    // a child joins only when its columns end where its parent's begin.
    std::vector<std::uint32_t> up(groups, none), begin(groups), width(groups), into(groups, none);
    std::vector<std::uint64_t> below(groups), zeros(groups, 0);
    std::vector<bool> alive(groups, true);
    for (std::size_t s = 0; s < groups; ++s) {
        const std::uint32_t g = post[s];
        up[s] = parent[g] == none ? none : new_group[parent[g]];
        below[s] = below_count[g];
        begin[s] = first[s];
        width[s] = first[s + 1] - first[s];
    }
    for (std::size_t s = 0; s < groups; ++s) {
        const std::uint32_t p = up[s];
        if (p == none || begin[s] + width[s] != begin[p]) continue;
        const std::uint64_t k = width[s] + width[p];
        const std::uint64_t entries = lower_entries(k, below[p]);
        const std::uint64_t z = entries - lower_entries(width[s], below[s]) - lower_entries(width[p], below[p]) +
                                zeros[s] + zeros[p];
        if (!worth_joining(k, z, entries)) continue;
        begin[p] = begin[s];
        width[p] = static_cast<std::uint32_t>(k);
        zeros[p] = z;
        alive[s] = false;
        into[s] = p;
    }
    auto resolve = [&](std::uint32_t s) {
        while (s != none && !alive[s]) s = into[s];
        return s;
    };

    std::vector<std::uint32_t> final_index(groups, none);
    std::uint32_t count = 0;
    for (std::size_t s = 0; s < groups; ++s)
        if (alive[s]) final_index[s] = count++;
    a.super_start.reserve(count + 1);
    a.super_parent.reserve(count);
    a.below_start.assign(1, 0);
    a.value_start.assign(1, 0);
    std::uint64_t stack = 0, peak = 0;
    std::vector<std::uint64_t> pushed;  // sizes of the updates on the stack
    std::vector<std::uint32_t> children(count, 0);
    std::vector<std::uint32_t> sorted;
    for (std::size_t s = 0; s < groups; ++s) {
        if (!alive[s]) continue;
        const std::uint32_t g = post[s];
        a.super_start.push_back(begin[s]);
        const std::uint32_t p = resolve(up[s]);
        a.super_parent.push_back(p == none ? final_index[s] : final_index[p]);
        if (p != none) ++children[final_index[p]];
        sorted.clear();
        for (std::uint64_t k = rows_start[g]; k < rows_start[g + 1]; ++k) sorted.push_back(column_of[rows[k]]);
        std::sort(sorted.begin(), sorted.end());
        for (std::uint32_t c : sorted) {
            const std::uint32_t v = vertex_of[a.order[c]];
            for (std::uint32_t j = 0; j < first_of[v + 1] - first_of[v]; ++j) a.below.push_back(c + j);
        }
        a.below_start.push_back(a.below.size());
        const std::uint64_t k = width[s];
        const std::uint64_t m = below[s];
        a.value_start.push_back(add_counts(a.value_start.back(), (k + m) * k));
        // The update lands on top of the children's, which then go.
        const std::uint64_t own = m * m;
        peak = std::max(peak, stack + own);
        for (std::uint32_t c = children[final_index[s]]; c > 0; --c) {
            stack -= pushed.back();
            pushed.pop_back();
        }
        if (m > 0) {
            stack += own;
            pushed.push_back(own);
        }
    }
    a.super_start.push_back(n);
    a.stack_entries = peak;
    // The limit holds for everything the factorisation stores: the factor and
    // the updates waiting for their parents.
    const std::uint64_t stored = add_counts(a.value_start.back(), peak);
    if (stored > max_stored_entries) return std::unexpected(size_refusal(stored));
    a.position.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) a.position[a.order[p]] = p;
    a.super_of.resize(n);
    for (std::size_t s = 0; s + 1 < a.super_start.size(); ++s)
        std::fill(a.super_of.begin() + a.super_start[s], a.super_of.begin() + a.super_start[s + 1],
                  static_cast<std::uint32_t>(s));
    return a;
}

SparseFactor new_sparse_factor(const SparseAnalysis& a, const SparseMatrix& pattern) {
    // Each entry (i, j) of the lower triangle lands in the column of the
    // order where the earlier of the two stands, at the other's row.
    SparseFactor f;
    const std::uint64_t n = a.size;
    f.entry_start.assign(n + 1, 0);
    for (std::uint64_t j = 0; j < pattern.size; ++j)
        for (std::uint64_t e = pattern.start[j]; e < pattern.start[j + 1]; ++e)
            ++f.entry_start[std::min(a.position[pattern.rows[e]], a.position[j]) + 1];
    for (std::uint64_t c = 0; c < n; ++c) f.entry_start[c + 1] += f.entry_start[c];
    f.entry_row.resize(f.entry_start[n]);
    {
        std::vector<std::uint64_t> fill(f.entry_start.begin(), f.entry_start.end() - 1);
        for (std::uint64_t j = 0; j < pattern.size; ++j)
            for (std::uint64_t e = pattern.start[j]; e < pattern.start[j + 1]; ++e) {
                const std::uint32_t p = a.position[pattern.rows[e]];
                const std::uint32_t q = a.position[j];
                f.entry_row[fill[std::min(p, q)]++] = std::max(p, q);
            }
    }
    for (std::uint64_t c = 0; c < n; ++c)
        std::sort(f.entry_row.begin() + static_cast<std::ptrdiff_t>(f.entry_start[c]),
                  f.entry_row.begin() + static_cast<std::ptrdiff_t>(f.entry_start[c + 1]));
    f.entry_value.assign(f.entry_row.size(), 0.0);
    return f;
}

void sparse_add(const SparseAnalysis& a, SparseFactor& f, std::uint64_t i, std::uint64_t j, double value) {
    std::uint32_t row = a.position[i], column = a.position[j];
    if (row < column) std::swap(row, column);
    // A search without branches on the data, which an element's scattered
    // rows would mostly mispredict.
    const std::uint32_t* first = f.entry_row.data() + f.entry_start[column];
    const std::uint32_t* base = first;
    for (std::uint64_t len = f.entry_start[column + 1] - f.entry_start[column]; len > 1;) {
        const std::uint64_t half = len / 2;
        base = base[half - 1] < row ? base + half : base;
        len -= half;
    }
    f.entry_value[static_cast<std::uint64_t>(base - f.entry_row.data()) + (*base < row)] += value;
}

SparseFactor sparse_load(const SparseAnalysis& a, const SparseMatrix& matrix) {
    SparseFactor f = new_sparse_factor(a, matrix);
    for (std::uint64_t j = 0; j < matrix.size; ++j)
        for (std::uint64_t e = matrix.start[j]; e < matrix.start[j + 1]; ++e)
            sparse_add(a, f, matrix.rows[e], j, matrix.values[e]);
    return f;
}

std::expected<void, std::string> sparse_factor(const SparseAnalysis& a, SparseFactor& f) {
    const std::size_t supernodes = a.super_parent.size();
    f.values.resize(a.value_start.empty() ? 0 : a.value_start.back());
    // The matrix is in the factor once every front has taken its columns.
    struct Drop {
        SparseFactor& f;
        ~Drop() {
            std::vector<std::uint64_t>().swap(f.entry_start);
            std::vector<std::uint32_t>().swap(f.entry_row);
            std::vector<double>().swap(f.entry_value);
        }
    } drop{f};
    std::vector<double, UninitialisedAllocator<double>> stack(a.stack_entries);
    std::vector<std::uint32_t> local(a.size);
    std::vector<std::uint32_t> children(supernodes, 0);
    for (std::size_t s = 0; s < supernodes; ++s)
        if (a.super_parent[s] != s) ++children[a.super_parent[s]];
    struct Update {
        std::uint64_t at;
        std::uint32_t supernode;
    };
    std::vector<Update> updates;
    std::uint64_t top = 0;
    for (std::size_t s = 0; s < supernodes; ++s) {
        const auto [f0, k, m, below, at] = block(a, s);
        const std::size_t ld = k + m;
        double* l = f.values.data() + at;
        for (std::size_t c = 0; c < k; ++c) local[f0 + c] = static_cast<std::uint32_t>(c);
        for (std::size_t i = 0; i < m; ++i) local[below[i]] = static_cast<std::uint32_t>(k + i);

        // The front's own columns of the matrix, in storage cleared just now.
        std::fill(l, l + k * ld, 0.0);
        for (std::size_t c = 0; c < k; ++c) {
            double* col = l + c * ld;
            for (std::uint64_t e = f.entry_start[f0 + c]; e < f.entry_start[f0 + c + 1]; ++e)
                col[local[f.entry_row[e]]] += f.entry_value[e];
        }

        // The update's lower part starts at zero; above it is never read.
        double* u = stack.data() + top;
        for (std::size_t j = 0; j < m; ++j) std::fill(u + j * m + j, u + (j + 1) * m, 0.0);

        // The children's updates, first child first.
        const std::size_t first = updates.size() - children[s];
        for (std::size_t x = first; x < updates.size(); ++x) {
            const Block child = block(a, updates[x].supernode);
            const std::uint32_t* rows = child.below;
            const std::size_t mc = child.m;
            const double* cu = stack.data() + updates[x].at;
            for (std::size_t jj = 0; jj < mc; ++jj) {
                const std::size_t t = local[rows[jj]];
                const double* src = cu + jj * mc;
                if (t < k) {
                    double* dst = l + t * ld;
                    for (std::size_t ii = jj; ii < mc; ++ii) dst[local[rows[ii]]] += src[ii];
                } else {
                    double* dst = u + (t - k) * m;
                    for (std::size_t ii = jj; ii < mc; ++ii) dst[local[rows[ii]] - k] += src[ii];
                }
            }
        }

        const std::size_t failed = factor_front(l, k, u, m);
        if (failed < k)
            return std::unexpected(not_held(a.order[f0 + failed]));

        const std::uint64_t base = first < updates.size() ? updates[first].at : top;
        updates.resize(first);
        if (m > 0) {
            if (base != top) std::memmove(stack.data() + base, u, m * m * sizeof(double));
            updates.push_back({base, static_cast<std::uint32_t>(s)});
            top = base + m * m;
        } else {
            top = base;
        }
    }
    return {};
}

std::vector<double> sparse_solve(const SparseAnalysis& a, const SparseFactor& factor, const std::vector<double>& b) {
    const std::size_t n = a.size;
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = b[a.order[i]];
    const std::size_t supernodes = a.super_parent.size();
    for (std::size_t s = 0; s < supernodes; ++s) {
        const auto [f0, k, m, below, at] = block(a, s);
        const std::size_t ld = k + m;
        const double* l = factor.values.data() + at;
        double* yf = y.data() + f0;
        for (std::size_t c = 0; c < k; ++c) {
            const double* col = l + c * ld;
            const double v = yf[c] / col[c];
            yf[c] = v;
            for (std::size_t r = c + 1; r < k; ++r) yf[r] -= col[r] * v;
            for (std::size_t i = 0; i < m; ++i) y[below[i]] -= col[k + i] * v;
        }
    }
    for (std::size_t s = supernodes; s-- > 0;) {
        const auto [f0, k, m, below, at] = block(a, s);
        const std::size_t ld = k + m;
        const double* l = factor.values.data() + at;
        double* yf = y.data() + f0;
        for (std::size_t c = k; c-- > 0;) {
            const double* col = l + c * ld;
            double v = yf[c];
            for (std::size_t r = c + 1; r < k; ++r) v -= col[r] * yf[r];
            for (std::size_t i = 0; i < m; ++i) v -= col[k + i] * y[below[i]];
            yf[c] = v / col[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[a.order[i]] = y[i];
    return x;
}

}  // namespace vessora::fem
