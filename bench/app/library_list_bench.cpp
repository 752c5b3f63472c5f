// `library_list` over libraries of 1,000 and of 10,000 saved cases linked to
// 20 motors, as the command's job runs it: the listing with each motor's
// loads read once, the index compared (unchanged after the first run), the
// answer written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/library.hpp"
#include "bench/app/saved_library.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vessora;

void BM_LibraryList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const fs::path docs = bench::scratch_folder(fmt::format("library-list-{}", n));
    const fs::path shared = docs / "Kestrel Forge";
    for (long m = 0; m < 20; ++m) bench::put_loads(shared, m);
    if (!bench::put_saved_cases(shared, n, [](long i) { return i % 20; })) {
        state.SkipWithError("no template design");
        return;
    }
    app::Services services;
    services.documents_folder = [docs] { return std::optional(docs); };
    const app::Call call{"library_list", json::Value(), services, 0};
    std::size_t size = 0;
    for (auto _ : state) {
        auto job = app::library_list_command(call);
        auto answer = (*job)();
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            break;
        }
        size = answer->size();
        benchmark::DoNotOptimize(answer->data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    fs::remove_all(docs);
}
BENCHMARK(BM_LibraryList)->ArgName("cases")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
