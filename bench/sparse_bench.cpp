// The stiffness equations of the stress map's largest models (closures of the
// 12 in, 6 in and 75 mm presets), each solved from its assembled matrix by
// the sparse solver (analysis, factor and solve; and factor and solve
// alone), by the skyline it replaced, and, where the benchmark was built
// with it, by CHOLMOD (AMD order, analysis, factor and solve; and factor
// and solve alone). Counters: unknowns, the stored entries of each factor.
// Run on one core: taskset -c N build/bench/sparse_bench.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef VESSORA_CHOLMOD
#include <cholmod.h>
#endif

#include "engine/fem/model.hpp"
#include "engine/fem/skyline.hpp"
#include "engine/fem/sparse.hpp"
#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "tests/fixtures/analysed_case.hpp"

namespace {

using namespace vessora;

// Times competing direct solvers on the same linear systems. A static initialiser registers the
// runs for four closure models, and each run asks system_of for its equations, which are built on
// the first request and then shared by the later runs of that case. Modelling and assembly stay
// outside the timed loops, so a loop measures solver work alone. A run whose model cannot be built
// is skipped with an error, and the counters are set after the loop from the last round's state.
struct Case {
    std::string preset;
    CaseEnd end;
};

// The model's equations, built once per case.
const fem::FeSystem* system_of(const Case& c) {
    // Callers keep pointers into this map. That holds because std::map does not move its elements
    // when others are inserted; a vector or a flat map here would leave them dangling. Only
    // successes are stored, so a case that fails is tried again by the next run that asks. There
    // is no lock, so calls must not overlap.
    static std::map<std::string, fem::FeSystem> systems;
    const std::string key = c.preset + (c.end == CaseEnd::aft ? "/aft" : "/fwd");
    if (auto it = systems.find(key); it != systems.end()) return &it->second;
    const auto analysis = parts_fixture::analysed_template(c.preset);
    if (!analysis) return nullptr;
    const auto result = closure_model(*analysis, c.end, closure_part(*analysis, c.end, c.end == CaseEnd::aft), 1);
    if (!result) return nullptr;
    auto system = fem::fe_system(result->model);
    if (!system) return nullptr;
    return &systems.emplace(key, std::move(*system)).first->second;
}

void Sparse(benchmark::State& state, const Case& c, bool with_analysis) {
    const fem::FeSystem* s = system_of(c);
    if (!s) {
        state.SkipWithError("no model");
        return;
    }
    // Made once before timing: the factor-and-solve variant reuses it every round, and the
    // counters below read it.
    auto analysis = fem::sparse_analysis(s->stiffness);
    if (!analysis) {
        state.SkipWithError(analysis.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (with_analysis) analysis = fem::sparse_analysis(s->stiffness);
        // Loaded afresh each round because factoring works in place: sparse_solve reads the same
        // object that sparse_factor was given.
        auto factor = fem::sparse_load(*analysis, s->stiffness);
        if (auto factored = fem::sparse_factor(*analysis, factor); !factored) {
            state.SkipWithError(factored.error().c_str());
            return;
        }
        auto x = fem::sparse_solve(*analysis, factor, s->loads);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = static_cast<double>(s->stiffness.size);
    state.counters["entries"] = static_cast<double>(analysis->value_start.back());
    state.counters["stack"] = static_cast<double>(analysis->stack_entries);
    state.counters["supernodes"] = static_cast<double>(analysis->super_parent.size());
}

void Skyline(benchmark::State& state, const Case& c) {
    const fem::FeSystem* s = system_of(c);
    if (!s) {
        state.SkipWithError("no model");
        return;
    }
    double entries = 0;
    for (auto _ : state) {
        // The skyline is factored in place too, so its conversion from the sparse matrix is
        // repeated and timed each round.
        auto m = fem::skyline_of(s->stiffness);
        if (!m || !fem::skyline_factor(*m)) {
            state.SkipWithError("skyline failed");
            return;
        }
        auto x = fem::skyline_solve(*m, s->loads);
        benchmark::DoNotOptimize(x.data());
        // Copied out because the matrix ends with the round.
        entries = static_cast<double>(m->values.size());
    }
    state.counters["entries"] = entries;
}

#ifdef VESSORA_CHOLMOD
void Cholmod(benchmark::State& state, const Case& c, bool with_analysis) {
    const fem::FeSystem* s = system_of(c);
    if (!s) {
        state.SkipWithError("no model");
        return;
    }
    cholmod_common common;
    cholmod_start(&common);
    // With one method allowed, CHOLMOD tries only method[0], so the ordering set next is the one
    // used.
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_AMD;
    const fem::SparseMatrix& k = s->stiffness;
    const auto n = static_cast<std::size_t>(k.size);
    // The -1 declares a symmetric matrix with only its lower triangle stored; the two 1s before it
    // promise sorted row indices and packed columns.
    cholmod_sparse* a = cholmod_allocate_sparse(n, n, k.rows.size(), 1, 1, -1, CHOLMOD_REAL, &common);
    auto* ap = static_cast<int*>(a->p);
    auto* ai = static_cast<int*>(a->i);
    auto* ax = static_cast<double*>(a->x);
    // Runs to n inclusive, as n columns need n + 1 starts: columns of 3, 2 and 1 entries give 0,
    // 3, 5, 6. Starts and rows narrow to int, so the entry count must fit one.
    for (std::size_t j = 0; j <= n; ++j) ap[j] = static_cast<int>(k.start[j]);
    for (std::size_t e = 0; e < k.rows.size(); ++e) {
        ai[e] = static_cast<int>(k.rows[e]);
        ax[e] = k.values[e];
    }
    cholmod_dense* b = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &common);
    for (std::size_t i = 0; i < n; ++i) static_cast<double*>(b->x)[i] = s->loads[i];
    cholmod_factor* l = cholmod_analyze(a, &common);
    for (auto _ : state) {
        if (with_analysis) {
            // Freed before the pointer is replaced, or each round would leak a factor.
            cholmod_free_factor(&l, &common);
            l = cholmod_analyze(a, &common);
        }
        // Refills the numbers in l and keeps its analysis, which is why one analysis can serve
        // many rounds.
        cholmod_factorize(a, l, &common);
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, l, b, &common);
        benchmark::DoNotOptimize(x->x);
        cholmod_free_dense(&x, &common);
    }
    state.counters["unknowns"] = static_cast<double>(n);
    // A supernodal factor stores dense blocks, so its size is xsize, which can exceed the nonzeros
    // counted in lnz.
    state.counters["entries"] = l->is_super ? static_cast<double>(l->xsize) : static_cast<double>(common.lnz);
    state.counters["lnz"] = common.lnz;
    cholmod_free_factor(&l, &common);
    cholmod_free_dense(&b, &common);
    cholmod_free_sparse(&a, &common);
    // Comes last, since the frees above still need common.
    cholmod_finish(&common);
}
#endif

const int registered = [] {
    // Local to the initialiser, yet the runs come later: RegisterBenchmark copies its arguments,
    // so each run owns its Case.
    const std::vector<Case> cases{
        {"12in", CaseEnd::aft}, {"6in", CaseEnd::aft}, {"12in", CaseEnd::forward}, {"75mm", CaseEnd::forward}};
    for (const Case& c : cases) {
        const std::string name = c.preset + (c.end == CaseEnd::aft ? "-aft" : "-fwd");
        benchmark::RegisterBenchmark(("sparse/" + name).c_str(), Sparse, c, true)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sparse-factor-solve/" + name).c_str(), Sparse, c, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("skyline/" + name).c_str(), Skyline, c)->Unit(benchmark::kMillisecond);
#ifdef VESSORA_CHOLMOD
        benchmark::RegisterBenchmark(("cholmod/" + name).c_str(), Cholmod, c, true)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cholmod-factor-solve/" + name).c_str(), Cholmod, c, false)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    return 0;
}();

}  // namespace
