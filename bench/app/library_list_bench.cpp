// `library_list` over libraries of 1,000 and of 10,000 saved cases linked to
// 20 motors, as the command's job runs it: the listing with each motor's
// loads read once, the index compared (unchanged after the first run), the
// answer written; with every file read, and with the files kept from the
// last call.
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

void library_list(benchmark::State& state, bench::Memos memos) {
    const int n = static_cast<int>(state.range(0));
    const fs::path docs = bench::scratch_folder(fmt::format("library-list-{}", n));
    const fs::path shared = docs / "Kestrel Forge";
    for (long m = 0; m < 20; ++m) bench::put_loads(shared, m);
    if (!bench::put_saved_cases(shared, n, [](long i) { return i % 20; })) {
        state.SkipWithError("no template design");
        return;
    }
    bench::time_listing(state, docs, "library_list", app::library_list_command, memos);
}

void BM_LibraryList(benchmark::State& state) { library_list(state, bench::Memos::none); }
BENCHMARK(BM_LibraryList)->ArgName("cases")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The files unchanged since the last call.
void BM_LibraryListKept(benchmark::State& state) { library_list(state, bench::Memos::kept); }
BENCHMARK(BM_LibraryListKept)->ArgName("cases")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
