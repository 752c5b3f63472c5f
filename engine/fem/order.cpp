// Node and equation orders: reverse Cuthill-McKee, which numbers the
// equations, and the minimum-degree order the factorisation works in.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/fem/numeric.hpp"
#include "engine/fem/sparse.hpp"

namespace vessora::fem {

std::vector<std::vector<std::uint64_t>> node_adjacency(std::uint64_t n,
                                                       const std::vector<std::array<std::uint64_t, 6>>& elements) {
    std::vector<std::vector<std::uint64_t>> adjacency(n);
    for (const auto& el : elements)
        for (std::uint64_t a : el)
            for (std::uint64_t b : el)
                if (b != a) adjacency[a].push_back(b);
    for (auto& list : adjacency) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return adjacency;
}

std::uint64_t farthest_node(const std::vector<std::vector<std::uint64_t>>& adjacency,
                            const std::vector<bool>& numbered, std::uint64_t s) {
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

void sort_by_degree(std::vector<std::uint64_t>& nodes, const std::vector<std::vector<std::uint64_t>>& adjacency) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return adjacency[a].size() < adjacency[b].size(); });
}

std::vector<std::uint64_t> rcm_order(std::uint64_t n, const std::vector<std::array<std::uint64_t, 6>>& elements) {
    return rcm_order(node_adjacency(n, elements));
}

std::vector<std::uint64_t> rcm_order(const std::vector<std::vector<std::uint64_t>>& adjacency) {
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
// elements and the variables it touches; variables with the same neighbours
// merge into one of larger weight. Degrees are upper bounds (the element
// sizes outside the pivot's element), exact enough to choose by and cheap to
// keep; the count of the factor's entries is exact, since every element's
// variable list is.
class MinimumDegree {
public:
    MinimumDegree(const std::vector<std::uint64_t>& start, const std::vector<std::uint32_t>& adjacency)
        : n_(static_cast<std::uint32_t>(start.size() - 1)),
          state_(n_, State::variable),
          weight_(n_, 1),
          degree_(n_, 0),
          elements_(n_),
          variables_(n_),
          members_(n_),
          esize_(n_, 0),
          w_(n_, 0),
          wmark_(n_, 0),
          mark_(n_, 0),
          mark2_(n_, 0),
          head_(n_ + 1, none),
          next_(n_, none),
          prev_(n_, none) {
        compress(start, adjacency);
    }

    EliminationOrder run() {
        std::uint64_t remaining = 0;
        for (std::uint32_t i = 0; i < n_; ++i)
            if (state_[i] == State::variable) remaining += weight_[i];
        for (std::uint32_t i = 0; i < n_; ++i)
            if (state_[i] == State::variable) insert(i, degree_[i]);
        out_.order.reserve(n_);
        std::vector<std::uint32_t> pivot;  // the pivot's original vertices, then those eliminated with it
        while (remaining > 0) {
            while (head_[least_] == none) ++least_;
            const std::uint32_t p = head_[least_];
            remove(p);
            eliminate(p, remaining, pivot);
            out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
            for (std::uint32_t v : pivot) out_.order.push_back(v);
        }
        // Dense vertices last, each on its own; their rows in the columns before
        // them are not counted, so the count stays a lower bound.
        for (std::uint32_t i : dense_) {
            out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
            for (std::uint32_t v : members_[i]) out_.order.push_back(v);
            out_.entries = add_counts(out_.entries, weight_[i] * (weight_[i] + 1) / 2);
        }
        out_.group_start.push_back(static_cast<std::uint32_t>(out_.order.size()));
        return std::move(out_);
    }

private:
    enum class State : std::uint8_t { variable, element, absorbed, merged, dense, eliminated };
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    // Vertices with the same closed neighbourhood (the two directions of a
    // node) start as one variable; vertices of far more than the usual degree
    // wait until the end.
    void compress(const std::vector<std::uint64_t>& start, const std::vector<std::uint32_t>& adjacency) {
        std::vector<std::uint64_t> hash(n_);
        std::vector<std::uint32_t> by_hash(n_);
        for (std::uint32_t v = 0; v < n_; ++v) {
            std::uint64_t h = v;
            for (std::uint64_t k = start[v]; k < start[v + 1]; ++k) h += adjacency[k];
            hash[v] = h;
            by_hash[v] = v;
        }
        auto degree_of = [&](std::uint32_t v) { return start[v + 1] - start[v]; };
        std::sort(by_hash.begin(), by_hash.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (hash[a] != hash[b]) return hash[a] < hash[b];
            if (degree_of(a) != degree_of(b)) return degree_of(a) < degree_of(b);
            return a < b;
        });
        std::vector<std::uint32_t> principal(n_);
        for (std::uint32_t v = 0; v < n_; ++v) principal[v] = v;
        for (std::size_t a = 0; a < n_;) {
            std::size_t b = a + 1;
            while (b < n_ && hash[by_hash[b]] == hash[by_hash[a]] && degree_of(by_hash[b]) == degree_of(by_hash[a]))
                ++b;
            for (std::size_t i = a; i < b; ++i) {
                const std::uint32_t v = by_hash[i];
                if (principal[v] != v) continue;
                ++stamp_;
                mark_[v] = stamp_;
                for (std::uint64_t k = start[v]; k < start[v + 1]; ++k) mark_[adjacency[k]] = stamp_;
                for (std::size_t j = i + 1; j < b; ++j) {
                    const std::uint32_t u = by_hash[j];
                    if (principal[u] != u || mark_[u] != stamp_) continue;
                    bool same = true;
                    for (std::uint64_t k = start[u]; k < start[u + 1] && same; ++k) same = mark_[adjacency[k]] == stamp_;
                    if (same) principal[u] = v;
                }
            }
            a = b;
        }
        for (std::uint32_t v = 0; v < n_; ++v) {
            members_[principal[v]].push_back(v);
            if (principal[v] != v) state_[v] = State::merged;
        }
        for (std::uint32_t v = 0; v < n_; ++v) {
            if (state_[v] != State::variable) continue;
            weight_[v] = static_cast<std::uint32_t>(members_[v].size());
            for (std::uint64_t k = start[v]; k < start[v + 1]; ++k) {
                const std::uint32_t u = adjacency[k];
                if (principal[u] == u && u != v) variables_[v].push_back(u);
            }
        }
        const double dense_limit = std::fmax(16.0, 10.0 * std::sqrt(static_cast<double>(n_)));
        for (std::uint32_t v = 0; v < n_; ++v) {
            if (state_[v] != State::variable) continue;
            std::uint64_t d = 0;
            for (std::uint32_t u : variables_[v]) d += weight_[u];
            if (static_cast<double>(d) > dense_limit) {
                state_[v] = State::dense;
                dense_.push_back(v);
            }
        }
        for (std::uint32_t v = 0; v < n_; ++v) {
            if (state_[v] != State::variable) continue;
            std::erase_if(variables_[v], [&](std::uint32_t u) { return state_[u] != State::variable; });
            std::uint64_t d = 0;
            for (std::uint32_t u : variables_[v]) d += weight_[u];
            degree_[v] = d;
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

    void eliminate(std::uint32_t p, std::uint64_t& remaining, std::vector<std::uint32_t>& pivot) {
        // The pivot's element: its variables and those of the elements it absorbs.
        ++stamp_;
        mark_[p] = stamp_;
        std::vector<std::uint32_t> lp;
        std::uint64_t size = 0;
        auto take = [&](std::uint32_t v) {
            if (state_[v] != State::variable || mark_[v] == stamp_) return;
            mark_[v] = stamp_;
            lp.push_back(v);
            size += weight_[v];
        };
        for (std::uint32_t v : variables_[p]) take(v);
        for (std::uint32_t e : elements_[p]) {
            if (state_[e] != State::element) continue;
            for (std::uint32_t v : elements_[e]) take(v);
            state_[e] = State::absorbed;
            std::vector<std::uint32_t>().swap(elements_[e]);
        }
        std::vector<std::uint32_t>().swap(variables_[p]);
        std::vector<std::uint32_t>().swap(elements_[p]);
        state_[p] = State::element;
        remaining -= weight_[p];
        pivot = members_[p];
        std::uint64_t group = weight_[p];

        for (std::uint32_t i : lp) remove(i);

        // |Le \ Lp| of every element next to the pivot's variables.
        ++wstamp_;
        for (std::uint32_t i : lp)
            for (std::uint32_t e : elements_[i]) {
                if (state_[e] != State::element) continue;
                if (wmark_[e] != wstamp_) {
                    wmark_[e] = wstamp_;
                    w_[e] = esize_[e];
                }
                w_[e] -= weight_[i];
            }

        // New lists: absorbed elements dropped (and elements inside the pivot's
        // absorbed too), the pivot's element added, variables now inside it
        // dropped. A variable left with nothing but the pivot's element goes
        // with the pivot.
        std::vector<std::uint32_t> live;
        live.reserve(lp.size());
        for (std::uint32_t i : lp) {
            auto& el = elements_[i];
            std::uint64_t outside = 0;
            std::size_t kept = 0;
            for (std::uint32_t e : el) {
                if (state_[e] != State::element) continue;
                if (w_[e] == 0) {
                    state_[e] = State::absorbed;
                    std::vector<std::uint32_t>().swap(elements_[e]);
                    continue;
                }
                outside += w_[e];
                el[kept++] = e;
            }
            el.resize(kept);
            el.push_back(p);
            auto& va = variables_[i];
            std::size_t kv = 0;
            for (std::uint32_t v : va) {
                if (state_[v] != State::variable || mark_[v] == stamp_) continue;
                outside += weight_[v];
                va[kv++] = v;
            }
            va.resize(kv);
            if (kv == 0 && kept == 0) {
                state_[i] = State::eliminated;
                size -= weight_[i];
                remaining -= weight_[i];
                group += weight_[i];
                pivot.insert(pivot.end(), members_[i].begin(), members_[i].end());
                std::vector<std::uint32_t>().swap(elements_[i]);
                continue;
            }
            outside_[i] = outside;
            live.push_back(i);
        }

        merge_alike(live);

        std::size_t kept = 0;
        for (std::uint32_t i : live) {
            if (state_[i] != State::variable) continue;
            const std::uint64_t ext = size - weight_[i];
            std::uint64_t d = std::min(degree_[i] + ext, outside_[i] + ext);
            d = std::min(d, remaining - weight_[i]);
            insert(i, d);
            live[kept++] = i;
        }
        live.resize(kept);
        elements_[p] = std::move(live);
        esize_[p] = size;
        // Columns of the pivot's group: each holds the rest of the group below
        // its diagonal and the element's variables.
        out_.entries = add_counts(out_.entries, add_counts(group * size, group * (group + 1) / 2));
    }

    // Variables of the pivot's element that now touch the same elements and
    // variables become one.
    void merge_alike(const std::vector<std::uint32_t>& live) {
        struct Key {
            std::uint64_t hash;
            std::uint32_t vertex;
        };
        std::vector<Key> keys;
        keys.reserve(live.size());
        for (std::uint32_t i : live) {
            std::uint64_t h = 0;
            for (std::uint32_t e : elements_[i]) h += e;
            for (std::uint32_t v : variables_[i]) h += v;
            keys.push_back({h, i});
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.vertex < b.vertex;
        });
        for (std::size_t a = 0; a < keys.size();) {
            std::size_t b = a + 1;
            while (b < keys.size() && keys[b].hash == keys[a].hash) ++b;
            for (std::size_t x = a; x + 1 < b; ++x) {
                const std::uint32_t i = keys[x].vertex;
                if (state_[i] != State::variable) continue;
                ++stamp2_;
                for (std::uint32_t e : elements_[i]) mark2(e);
                for (std::uint32_t v : variables_[i]) mark2(v);
                for (std::size_t y = x + 1; y < b; ++y) {
                    const std::uint32_t j = keys[y].vertex;
                    if (state_[j] != State::variable) continue;
                    if (elements_[j].size() != elements_[i].size() || variables_[j].size() != variables_[i].size())
                        continue;
                    bool same = true;
                    for (std::uint32_t e : elements_[j]) same = same && marked2(e);
                    for (std::uint32_t v : variables_[j]) same = same && marked2(v);
                    if (!same) continue;
                    weight_[i] += weight_[j];
                    state_[j] = State::merged;
                    members_[i].insert(members_[i].end(), members_[j].begin(), members_[j].end());
                    std::vector<std::uint32_t>().swap(members_[j]);
                    std::vector<std::uint32_t>().swap(elements_[j]);
                    std::vector<std::uint32_t>().swap(variables_[j]);
                }
            }
            a = b;
        }
    }

    void mark2(std::uint32_t v) { mark2_[v] = stamp2_; }
    bool marked2(std::uint32_t v) const { return mark2_[v] == stamp2_; }

    std::uint32_t n_;
    std::vector<State> state_;
    std::vector<std::uint64_t> weight_;
    std::vector<std::uint64_t> degree_;
    std::vector<std::vector<std::uint32_t>> elements_;  // of a variable its elements; of an element its variables
    std::vector<std::vector<std::uint32_t>> variables_;
    std::vector<std::vector<std::uint32_t>> members_;  // original vertices of a variable
    std::vector<std::uint64_t> esize_;                // weight of an element's variables
    std::vector<std::uint64_t> w_;
    std::vector<std::uint64_t> wmark_;
    std::vector<std::uint64_t> mark_;
    std::vector<std::uint64_t> mark2_;
    std::vector<std::uint64_t> outside_ = std::vector<std::uint64_t>(n_, 0);
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> dense_;
    std::uint64_t least_ = 0;
    std::uint64_t stamp_ = 0;
    std::uint64_t stamp2_ = 0;
    std::uint64_t wstamp_ = 0;
    EliminationOrder out_;
};

}  // namespace

EliminationOrder minimum_degree_order(const std::vector<std::uint64_t>& start,
                                      const std::vector<std::uint32_t>& adjacency) {
    if (start.size() <= 1) return EliminationOrder{{}, {0}, 0};
    return MinimumDegree(start, adjacency).run();
}

}  // namespace vessora::fem
