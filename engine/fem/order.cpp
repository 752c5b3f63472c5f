// Node and equation orders: reverse Cuthill-McKee, which numbers the
// equations, and the minimum-degree order the factorisation works in.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/fem/numeric.hpp"
#include "engine/fem/sparse.hpp"

namespace vessora::fem {

NodeAdjacency node_adjacency(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements) {
    // Every pair of an element's nodes, gathered node by node, then each
    // node's run sorted, its repeats dropped and the runs closed up.
    NodeAdjacency adjacency;
    std::vector<std::uint64_t> room(n + 1, 0);
    for (const auto& el : elements)
        for (std::uint64_t a : el) room[a + 1] += 5;
    for (std::uint64_t v = 0; v < n; ++v) room[v + 1] += room[v];
    std::vector<std::uint64_t> filled(room.begin(), room.end() - 1);
    adjacency.list.resize(room[n]);
    for (const auto& el : elements)
        for (std::uint64_t a : el)
            for (std::uint64_t b : el)
                if (b != a) adjacency.list[filled[a]++] = b;
    adjacency.start.assign(n + 1, 0);
    std::uint64_t kept = 0;
    for (std::uint64_t v = 0; v < n; ++v) {
        const auto first = adjacency.list.begin() + static_cast<std::ptrdiff_t>(room[v]);
        const auto last = adjacency.list.begin() + static_cast<std::ptrdiff_t>(filled[v]);
        std::sort(first, last);
        const auto end = std::unique(first, last);
        // The run moves down onto the kept list (never past its own start).
        for (auto it = first; it != end; ++it) adjacency.list[kept++] = *it;
        adjacency.start[v + 1] = kept;
    }
    adjacency.list.resize(kept);
    return adjacency;
}

std::uint64_t farthest_node(const NodeAdjacency& adjacency, const std::vector<bool>& numbered, std::uint64_t s) {
    std::vector<bool> reached(adjacency.size(), false);
    std::vector<std::uint64_t> queue{s};
    reached[s] = true;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        for (std::uint64_t w : adjacency[queue[head]]) {
            if (reached[w] || numbered[w]) continue;
            reached[w] = true;
            queue.push_back(w);
        }
    }
    return queue.back();
}

void sort_by_degree(std::vector<std::uint64_t>& nodes, const NodeAdjacency& adjacency) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return adjacency[a].size() < adjacency[b].size(); });
}

std::vector<std::uint64_t> rcm_order(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements) {
    return rcm_order(node_adjacency(n, elements));
}

std::vector<std::uint64_t> rcm_order(const NodeAdjacency& adjacency) {
    const std::uint64_t n = adjacency.size();
    // Start candidates by least degree, then lowest index: the first one not yet
    // numbered is the next component's start, found without rescanning.
    std::vector<std::uint64_t> by_degree(n);
    for (std::uint64_t i = 0; i < n; ++i) by_degree[i] = i;
    sort_by_degree(by_degree, adjacency);

    std::vector<bool> numbered(n, false);
    std::vector<std::uint64_t> order;
    order.reserve(n);
    std::vector<std::uint64_t> fresh;
    std::size_t candidate = 0;
    while (order.size() < n) {
        while (numbered[by_degree[candidate]]) ++candidate;
        const std::uint64_t s = by_degree[candidate];
        const std::uint64_t p = farthest_node(adjacency, numbered, farthest_node(adjacency, numbered, s));
        numbered[p] = true;
        order.push_back(p);
        for (std::size_t walk = order.size() - 1; walk < order.size(); ++walk) {
            fresh.clear();
            for (std::uint64_t w : adjacency[order[walk]])
                if (!numbered[w]) fresh.push_back(w);
            if (fresh.size() >= 2) sort_by_degree(fresh, adjacency);
            for (std::uint64_t w : fresh) {
                if (numbered[w]) continue;
                numbered[w] = true;
                order.push_back(w);
            }
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

namespace {

// The minimum-degree elimination on the quotient graph. Eliminated vertices
// become elements (cliques of the variables they join); a variable lists the
// variables and then the elements it touches; variables with the same
// neighbours merge into one of larger weight, and degrees count weights. Degrees are upper bounds (the
// element sizes outside the pivot's element), exact enough to choose by and
// cheap to keep; the count of the factor's entries is exact, since every
// element's variable list is.
//
// All lists live in one pool: a variable's list is rewritten in place (it
// never grows: the pivot joins it only where the pivot or an element holding
// the pivot leaves it), a new element's list goes at the end, and the pool is
// compacted when the end runs out of room.
class MinimumDegree {
public:
    MinimumDegree(const std::vector<std::uint64_t>& start, const std::vector<std::uint32_t>& adjacency,
                  const std::vector<std::uint32_t>& weight)
        : n_(static_cast<std::uint32_t>(start.size() - 1)),
          state_(n_, State::variable),
          weight_(n_, 1),
          degree_(n_, 0),
          at_(n_, 0),
          vlen_(n_, 0),
          len_(n_, 0),
          esize_(n_, 0),
          w_(n_, 0),
          wmark_(n_, 0),
          mark_(n_, 0),
          mark2_(n_, 0),
          outside_(n_, 0),
          next_member_(n_, none),
          last_member_(n_),
          next_(n_, none),
          prev_(n_, none) {
        if (!weight.empty()) weight_.assign(weight.begin(), weight.end());
        for (std::uint64_t w : weight_) total_ += w;
        head_.assign(total_ + 1, none);
        compress(start, adjacency);
    }

    EliminationOrder run() {
        std::uint64_t remaining = 0;
        for (std::uint32_t i = 0; i < n_; ++i)
            if (state_[i] == State::variable) {
                remaining += weight_[i];
                insert(i, degree_[i]);
            }
        out_.order.reserve(n_);
        while (remaining > 0) {
            while (head_[least_] == none) ++least_;
            const std::uint32_t p = head_[least_];
            remove(p);
            out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
            eliminate(p, remaining);
        }
        // Dense vertices last, each on its own; their rows in the columns before
        // them are not counted, so the count stays a lower bound.
        for (std::uint32_t i : dense_) {
            out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
            emit(i);
            out_.entries = add_counts(out_.entries, weight_[i] * (weight_[i] + 1) / 2);
        }
        out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
        return std::move(out_);
    }

private:
    enum class State : std::uint8_t { variable, element, absorbed, merged, dense, eliminated };
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    // Consecutive vertices with the same closed neighbourhood (the two
    // directions of a node) start as one variable; vertices of far more than
    // the usual degree wait until the end.
    void compress(const std::vector<std::uint64_t>& start, const std::vector<std::uint32_t>& adjacency) {
        auto same = [&](std::uint32_t a, std::uint32_t b) {  // b = a + 1
            if (start[a + 1] - start[a] != start[b + 1] - start[b]) return false;
            std::uint64_t x = start[a], y = start[b];
            bool linked = false;
            // Both lists ascending: N(a) without b against N(b) without a.
            while (true) {
                while (x < start[a + 1] && adjacency[x] == b) ++x, linked = true;
                while (y < start[b + 1] && adjacency[y] == a) ++y;
                if (x == start[a + 1] || y == start[b + 1]) return linked && x == start[a + 1] && y == start[b + 1];
                if (adjacency[x] != adjacency[y]) return false;
                ++x, ++y;
            }
        };
        std::vector<std::uint32_t> principal(n_);
        for (std::uint32_t v = 0; v < n_; ++v) {
            principal[v] = v;
            last_member_[v] = v;
        }
        for (std::uint32_t v = 0; v + 1 < n_; ++v)
            if (same(v, v + 1)) {
                const std::uint32_t r = principal[v];
                principal[v + 1] = r;
                state_[v + 1] = State::merged;
                next_member_[last_member_[r]] = v + 1;
                last_member_[r] = v + 1;
                weight_[r] += weight_[v + 1];
            }
        std::uint64_t total = 0;
        for (std::uint32_t v = 0; v < n_; ++v)
            if (state_[v] == State::variable) total += start[v + 1] - start[v];
        pool_.resize(std::max<std::uint64_t>(2 * total + n_, 1024));
        const double dense_limit = std::fmax(16.0, 10.0 * std::sqrt(static_cast<double>(total_)));
        for (std::uint32_t v = 0; v < n_; ++v) {
            if (state_[v] != State::variable) continue;
            std::uint64_t d = 0;
            for (std::uint64_t k = start[v]; k < start[v + 1]; ++k)
                if (principal[adjacency[k]] == adjacency[k] && principal[adjacency[k]] != principal[v])
                    d += weight_[adjacency[k]];
            if (static_cast<double>(d) > dense_limit) {
                state_[v] = State::dense;
                dense_.push_back(v);
            }
        }
        for (std::uint32_t v = 0; v < n_; ++v) {
            if (state_[v] != State::variable) continue;
            at_[v] = end_;
            std::uint64_t d = 0;
            for (std::uint64_t k = start[v]; k < start[v + 1]; ++k) {
                const std::uint32_t u = adjacency[k];
                if (principal[u] != u || u == v || state_[u] != State::variable) continue;
                pool_[end_++] = u;
                d += weight_[u];
            }
            len_[v] = static_cast<std::uint32_t>(end_ - at_[v]);
            vlen_[v] = len_[v];
            degree_[v] = d;
            ++live_variables_;
        }
    }

    void insert(std::uint32_t i, std::uint64_t d) {
        degree_[i] = d;
        prev_[i] = none;
        next_[i] = head_[d];
        if (head_[d] != none) prev_[head_[d]] = i;
        head_[d] = i;
        least_ = std::min<std::uint64_t>(least_, d);
    }

    void remove(std::uint32_t i) {
        if (prev_[i] != none) next_[prev_[i]] = next_[i];
        else head_[degree_[i]] = next_[i];
        if (next_[i] != none) prev_[next_[i]] = prev_[i];
    }

    void emit(std::uint32_t i) {
        for (std::uint32_t v = i; v != none; v = next_member_[v]) out_.order.push_back(v);
    }

    // Moves every live list to the front of the pool, in pool order, and
    // makes room for `wanted` more entries at the end.
    void make_room(std::uint64_t wanted) {
        if (end_ + wanted <= pool_.size()) return;
        std::vector<std::uint32_t> live;
        for (std::uint32_t i = 0; i < n_; ++i)
            if ((state_[i] == State::variable || state_[i] == State::element) && len_[i] > 0) live.push_back(i);
        std::sort(live.begin(), live.end(), [&](std::uint32_t a, std::uint32_t b) { return at_[a] < at_[b]; });
        std::uint64_t to = 0;
        for (std::uint32_t i : live) {
            std::copy(pool_.begin() + static_cast<std::ptrdiff_t>(at_[i]),
                      pool_.begin() + static_cast<std::ptrdiff_t>(at_[i] + len_[i]),
                      pool_.begin() + static_cast<std::ptrdiff_t>(to));
            at_[i] = to;
            to += len_[i];
        }
        end_ = to;
        if (end_ + wanted > pool_.size()) pool_.resize(std::max(end_ + wanted, pool_.size() + pool_.size() / 2));
    }

    void eliminate(std::uint32_t p, std::uint64_t& remaining) {
        // The pivot's element: its variables and those of the elements it
        // absorbs, written at the end of the pool.
        make_room(live_variables_);
        ++stamp_;
        mark_[p] = stamp_;
        const std::uint64_t lp = end_;
        std::uint64_t size = 0;
        auto take = [&](std::uint32_t v) {
            if (state_[v] != State::variable || mark_[v] == stamp_) return;
            mark_[v] = stamp_;
            pool_[end_++] = v;
            size += weight_[v];
        };
        const std::uint64_t pa = at_[p];
        for (std::uint64_t k = pa; k < pa + vlen_[p]; ++k) take(pool_[k]);
        for (std::uint64_t k = pa + vlen_[p]; k < pa + len_[p]; ++k) {
            const std::uint32_t e = pool_[k];
            if (state_[e] != State::element) continue;
            for (std::uint64_t x = at_[e]; x < at_[e] + len_[e]; ++x) take(pool_[x]);
            state_[e] = State::absorbed;
            len_[e] = 0;
        }
        const std::uint64_t lp_end = end_;
        state_[p] = State::element;
        remaining -= weight_[p];
        --live_variables_;
        std::uint64_t group = weight_[p];
        emit(p);

        for (std::uint64_t k = lp; k < lp_end; ++k) remove(pool_[k]);

        // |Le \ Lp| of every element next to the pivot's variables.
        ++wstamp_;
        for (std::uint64_t k = lp; k < lp_end; ++k) {
            const std::uint32_t i = pool_[k];
            for (std::uint64_t x = at_[i] + vlen_[i]; x < at_[i] + len_[i]; ++x) {
                const std::uint32_t e = pool_[x];
                if (state_[e] != State::element) continue;
                if (wmark_[e] != wstamp_) {
                    wmark_[e] = wstamp_;
                    w_[e] = esize_[e];
                }
                w_[e] -= weight_[i];
            }
        }

        // Each list rewritten in place: variables now inside the pivot's
        // element dropped, absorbed elements dropped (and those now inside the
        // pivot's element absorbed too), the pivot's element added. A variable
        // left with nothing but the pivot's element goes with the pivot.
        live_.clear();
        for (std::uint64_t k = lp; k < lp_end; ++k) {
            const std::uint32_t i = pool_[k];
            const std::uint64_t a = at_[i];
            std::uint64_t to = a, outside = 0;
            for (std::uint64_t x = a; x < a + vlen_[i]; ++x) {
                const std::uint32_t v = pool_[x];
                if (state_[v] != State::variable || mark_[v] == stamp_) continue;
                outside += weight_[v];
                pool_[to++] = v;
            }
            const std::uint64_t variables = to - a;
            for (std::uint64_t x = a + vlen_[i]; x < a + len_[i]; ++x) {
                const std::uint32_t e = pool_[x];
                if (state_[e] != State::element) continue;
                if (w_[e] == 0) {
                    state_[e] = State::absorbed;
                    len_[e] = 0;
                    continue;
                }
                outside += w_[e];
                pool_[to++] = e;
            }
            if (to == a) {
                state_[i] = State::eliminated;
                len_[i] = 0;
                size -= weight_[i];
                remaining -= weight_[i];
                --live_variables_;
                group += weight_[i];
                emit(i);
                continue;
            }
            pool_[to++] = p;
            vlen_[i] = static_cast<std::uint32_t>(variables);
            len_[i] = static_cast<std::uint32_t>(to - a);
            outside_[i] = outside;
            live_.push_back(i);
        }

        merge_alike();

        for (std::uint32_t i : live_) {
            if (state_[i] != State::variable) continue;
            const std::uint64_t ext = size - weight_[i];
            std::uint64_t d = std::min(degree_[i] + ext, outside_[i] + ext);
            d = std::min(d, remaining - weight_[i]);
            insert(i, d);
        }
        // The element keeps its live variables only.
        std::uint64_t to = lp;
        for (std::uint64_t k = lp; k < lp_end; ++k)
            if (state_[pool_[k]] == State::variable) pool_[to++] = pool_[k];
        at_[p] = lp;
        len_[p] = static_cast<std::uint32_t>(to - lp);
        vlen_[p] = 0;
        end_ = to;
        esize_[p] = size;
        // Columns of the pivot's group: each holds the rest of the group below
        // its diagonal and the element's variables.
        out_.entries = add_counts(out_.entries, add_counts(group * size, group * (group + 1) / 2));
    }

    // Variables of the pivot's element that now touch the same elements and
    // variables become one.
    void merge_alike() {
        keys_.clear();
        for (std::uint32_t i : live_) {
            std::uint64_t h = 0;
            for (std::uint64_t x = at_[i]; x < at_[i] + len_[i]; ++x) h += pool_[x];
            keys_.push_back({h, i});
        }
        std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.vertex < b.vertex;
        });
        for (std::size_t a = 0; a < keys_.size();) {
            std::size_t b = a + 1;
            while (b < keys_.size() && keys_[b].hash == keys_[a].hash) ++b;
            for (std::size_t x = a; x + 1 < b; ++x) {
                const std::uint32_t i = keys_[x].vertex;
                if (state_[i] != State::variable) continue;
                ++stamp2_;
                for (std::uint64_t k = at_[i]; k < at_[i] + len_[i]; ++k) mark2_[pool_[k]] = stamp2_;
                for (std::size_t y = x + 1; y < b; ++y) {
                    const std::uint32_t j = keys_[y].vertex;
                    if (state_[j] != State::variable || len_[j] != len_[i] || vlen_[j] != vlen_[i]) continue;
                    bool same = true;
                    for (std::uint64_t k = at_[j]; k < at_[j] + len_[j] && same; ++k)
                        same = mark2_[pool_[k]] == stamp2_;
                    if (!same) continue;
                    weight_[i] += weight_[j];
                    state_[j] = State::merged;
                    len_[j] = 0;
                    --live_variables_;
                    next_member_[last_member_[i]] = j;
                    last_member_[i] = last_member_[j];
                }
            }
            a = b;
        }
    }

    struct Key {
        std::uint64_t hash;
        std::uint32_t vertex;
    };

    std::uint32_t n_;
    std::vector<State> state_;
    std::vector<std::uint64_t> weight_;
    std::vector<std::uint64_t> degree_;
    std::vector<std::uint64_t> at_;    // start of the list in the pool
    std::vector<std::uint32_t> vlen_;  // variables at the front of a variable's list, its elements after them
    std::vector<std::uint32_t> len_;
    std::vector<std::uint64_t> esize_;  // weight of an element's variables
    std::vector<std::uint64_t> w_;
    std::vector<std::uint64_t> wmark_;
    std::vector<std::uint64_t> mark_;
    std::vector<std::uint64_t> mark2_;
    std::vector<std::uint64_t> outside_;
    std::vector<std::uint32_t> next_member_;  // original vertices of a variable, as a list
    std::vector<std::uint32_t> last_member_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> dense_;
    std::vector<std::uint32_t> pool_;
    std::vector<std::uint32_t> live_;
    std::vector<Key> keys_;
    std::uint64_t total_ = 0;  // weight of all vertices: the greatest degree
    std::uint64_t end_ = 0;
    std::uint64_t live_variables_ = 0;
    std::uint64_t least_ = 0;
    std::uint64_t stamp_ = 0;
    std::uint64_t stamp2_ = 0;
    std::uint64_t wstamp_ = 0;
    EliminationOrder out_;
};

}  // namespace

EliminationOrder minimum_degree_order(const std::vector<std::uint64_t>& start,
                                      const std::vector<std::uint32_t>& adjacency,
                                      const std::vector<std::uint32_t>& weight) {
    if (start.size() <= 1) return EliminationOrder{{}, {0}, 0};
    return MinimumDegree(start, adjacency, weight).run();
}

}  // namespace vessora::fem
