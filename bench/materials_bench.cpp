// The first read of the built-in material library (the text straight into the
// records plus the derived unverified lists), and one derating look-up, which
// the checks and the stress map repeat many times per analysis.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/materials.hpp"

namespace vessora::embedded {
extern const std::string_view materials_json;
}

namespace {

void BM_FirstReadOfBuiltInMaterials(benchmark::State& state) {
    for (auto _ : state) {
        auto library = vessora::parse_material_library(vessora::embedded::materials_json);
        if (!library) {
            state.SkipWithError(library.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(library->data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(vessora::embedded::materials_json.size()));
}
BENCHMARK(BM_FirstReadOfBuiltInMaterials)->Unit(benchmark::kMicrosecond);

void BM_AllowablesAt(benchmark::State& state) {
    const vessora::Material& m = vessora::material_table().front();
    double t = 300;
    for (auto _ : state) {
        auto a = vessora::allowables_at(m, t, 0.5);
        benchmark::DoNotOptimize(a);
        t = t < 700 ? t + 1.7 : 300;  // walk the whole table
    }
}
BENCHMARK(BM_AllowablesAt);

}  // namespace
