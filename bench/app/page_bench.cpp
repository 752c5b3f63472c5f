// Serving the page: one request of each file (find, unpack, content type,
// policy), as the window's URI scheme and the test host answer it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/page_files.hpp"

namespace {

void BM_ServePageFile(benchmark::State& state, std::string_view path) {
    for (auto _ : state) benchmark::DoNotOptimize(vessora::serve_page_file(path));
}

const bool registered = [] {
    for (const vessora::PageFile& f : vessora::page_table().files)
        benchmark::RegisterBenchmark(("serve_page_file " + std::string(f.path)).c_str(), BM_ServePageFile, f.path)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
