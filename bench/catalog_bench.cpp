// The first read of the built-in catalog (the whole compiled-in text straight
// into the records, as the first caller of catalog_table() pays for it) and
// the catalogs answer written from the shared tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/catalog.hpp"
#include "engine/materials.hpp"

namespace vessora::embedded {
extern const std::string_view catalog_json;
}

namespace {

void BM_FirstReadOfBuiltInCatalog(benchmark::State& state) {
    for (auto _ : state) {
        auto catalog = vessora::parse_catalog_text(vessora::embedded::catalog_json);
        if (!catalog) {
            state.SkipWithError(catalog.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(catalog->orings.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(vessora::embedded::catalog_json.size()));
}
BENCHMARK(BM_FirstReadOfBuiltInCatalog)->Unit(benchmark::kMicrosecond);

// The page's one `catalogs` request: the shared tables written as compact text.
void BM_CatalogsAnswer(benchmark::State& state) {
    const auto& catalog = vessora::catalog_table();
    const auto& materials = vessora::material_table();
    const auto& pins = vessora::pin_table();
    const auto standard = vessora::standard_tube_options();
    for (auto _ : state) {
        auto answer = vessora::write_catalogs_answer(catalog, materials, pins, standard);
        benchmark::DoNotOptimize(answer->data());
    }
}
BENCHMARK(BM_CatalogsAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
