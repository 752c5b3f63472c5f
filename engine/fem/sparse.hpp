#pragma once
// The sparse Cholesky solver of the stiffness equations (a minimum-degree
// order, a supernodal symbolic analysis and a multifrontal factorisation),
// and the reverse Cuthill-McKee order that numbers the equations.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vessora::fem {

// A symmetric matrix by its lower triangle, column by column: column j holds
// rows[start[j]] … rows[start[j + 1] − 1], ascending, each at least j, with
// their values at the same places. With values empty it is a pattern.
struct SparseMatrix {
    std::uint64_t size = 0;
    std::vector<std::uint64_t> start;
    std::vector<std::uint32_t> rows;
    std::vector<double> values;
    bool operator==(const SparseMatrix&) const = default;
};

// The solver's two sentences: a factor (and the room it needs on its way)
// of more stored entries than the limit, 480 MB of doubles; an unknown whose
// pivot is not a positive finite number.
inline constexpr std::uint64_t max_stored_entries = 60000000;
std::string size_refusal(std::uint64_t entries);
std::string not_held(std::uint64_t unknown);

// Where the entry (row, column), row ≥ column, lies in rows and values; none
// when the pattern does not hold it.
std::optional<std::uint64_t> sparse_find(const SparseMatrix& matrix, std::uint64_t row, std::uint64_t column);

// What the factorisation needs of a pattern, worked out before any value is
// stored. The factor L of P K Pᵀ = L Lᵀ is held by supernodes: runs of
// columns that share their rows below, each a dense block of its columns'
// rows and then the rows below, column by column.
struct SparseAnalysis {
    std::uint64_t size = 0;
    std::vector<std::uint32_t> order;         // position → equation
    std::vector<std::uint32_t> position;      // equation → position
    std::vector<std::uint32_t> super_start;   // first column of each supernode, then size
    std::vector<std::uint32_t> super_of;      // the supernode of each column
    std::vector<std::uint32_t> super_parent;  // the supernode its update goes to, or itself
    std::vector<std::uint64_t> below_start;   // per supernode, into below
    std::vector<std::uint32_t> below;         // rows below each supernode's columns, ascending
    std::vector<std::uint64_t> value_start;   // per supernode, into the factor's values
    std::uint64_t stack_entries = 0;          // working room of the updates on their way up
    bool operator==(const SparseAnalysis&) const = default;
};

// A fill-reducing order of the pattern and the factor's layout; refuses, with
// size_refusal, a factor that with its working room would store more than
// max_stored_entries, before anything of that size is allocated.
std::expected<SparseAnalysis, std::string> sparse_analysis(const SparseMatrix& pattern);

// Storage that is not cleared when made: the factor's, which each front
// clears itself just before it fills it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// The matrix and then its factor. The matrix waits by column of the order
// (rows at or below each column, as positions in the order, ascending) until
// the factorisation places each front's columns into the factor's storage,
// in the analysis' layout, and drops it.
struct SparseFactor {
    std::vector<std::uint64_t> entry_start;  // per column of the order, then the entry count
    std::vector<std::uint32_t> entry_row;
    std::vector<double> entry_value;
    std::vector<double, UninitialisedAllocator<double>> values;
};

// A zero matrix of the pattern's entries, laid out by its analysis.
SparseFactor new_sparse_factor(const SparseAnalysis& analysis, const SparseMatrix& pattern);

// Adds value to entry (i, j) and so to (j, i); the pattern holds the entry.
void sparse_add(const SparseAnalysis& analysis, SparseFactor& matrix, std::uint64_t i, std::uint64_t j,
                double value);

// A matrix's values laid out by the analysis of its pattern.
SparseFactor sparse_load(const SparseAnalysis& analysis, const SparseMatrix& matrix);

// Factors the matrix in place. Fails at the first pivot that is not a
// positive finite number with not_held, the unknown named by its own number
// in the matrix (not its place in the order).
std::expected<void, std::string> sparse_factor(const SparseAnalysis& analysis, SparseFactor& matrix);

// Solves K x = b with a factored matrix.
std::vector<double> sparse_solve(const SparseAnalysis& analysis, const SparseFactor& factor,
                                 const std::vector<double>& b);

// A minimum-degree elimination order of a symmetric graph (neighbours of
// vertex v: adjacency[start[v]] … adjacency[start[v + 1] − 1], without v; a
// vertex stands for weight[v] unknowns with the same neighbours, 1 when no
// weights are given), and the entries of its Cholesky factor, diagonal
// included. Vertices eliminated together (same neighbours) stand in
// consecutive runs: group_start holds the first position of each run, then
// the vertex count.
struct EliminationOrder {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> group_start;
    std::uint64_t entries = 0;
    bool operator==(const EliminationOrder&) const = default;
};
EliminationOrder minimum_degree_order(const std::vector<std::uint64_t>& start,
                                      const std::vector<std::uint32_t>& adjacency,
                                      const std::vector<std::uint32_t>& weight = {});

// Neighbours of every node (nodes sharing an element), ascending, no
// repeats: node v's are list[start[v]] … list[start[v + 1] − 1], all in one
// list, since a mesh's nodes are many and their neighbours few.
struct NodeAdjacency {
    std::vector<std::uint64_t> start{0};
    std::vector<std::uint64_t> list;
    std::uint64_t size() const { return start.size() - 1; }
    std::span<const std::uint64_t> operator[](std::uint64_t v) const {
        return {list.data() + start[v], list.data() + start[v + 1]};
    }
    bool operator==(const NodeAdjacency&) const = default;
};
NodeAdjacency node_adjacency(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements);

// The last node reached by a breadth-first search from s over the nodes not
// yet numbered.
std::uint64_t farthest_node(const NodeAdjacency& adjacency, const std::vector<bool>& numbered, std::uint64_t s);

// Stable sort of node indices by ascending degree.
void sort_by_degree(std::vector<std::uint64_t>& nodes, const NodeAdjacency& adjacency);

// Reverse Cuthill-McKee order of the n nodes: every node once, position p
// being the node's rank in the equation numbering.
std::vector<std::uint64_t> rcm_order(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements);
std::vector<std::uint64_t> rcm_order(const NodeAdjacency& adjacency);

}  // namespace vessora::fem
