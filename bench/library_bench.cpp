// The case library's file work: listing a large folder, rewriting the index
// over a thousand cases (unchanged, so only compared, and changed, so
// written), and one flushed atomic write.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/scratch_folder.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"

namespace {

namespace fs = std::filesystem;

void BM_ListFiles(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("list");
    for (int i = 0; i < 10000; ++i) std::ofstream(dir / fmt::format("Case {:05} Ø.vcase", 9999 - i)) << "x";
    for (auto _ : state) benchmark::DoNotOptimize(vessora::list_files_with_extension(dir, "vcase"));
    fs::remove_all(dir);
}
BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);

// A library of 1000 saved cases, with its index written once.
fs::path library(std::string_view what) {
    const fs::path dir = vessora::bench::scratch_folder(what);
    vessora::CaseDesign d;
    d.tube.od = 0.1016;
    d.tube.wall = 0.003175;
    d.tube.length = 0.9;
    d.tube.material = d.forward.material = d.aft.material = "6061-T6";
    d.liner.material = "paper-phenolic";
    d.liner.thickness = 0.0015875;
    d.motor = vessora::MotorLink{"gnd_0123456789abcdef01234567", 7, "M-98", std::nullopt, std::nullopt};
    vessora::CaseInterface iface;
    iface.retention = "screws";
    iface.construction = "metal";
    for (int i = 0; i < 1000; ++i) {
        d.id = fmt::format("vsc_{:024x}", i);
        d.name = fmt::format("Case {}", 1000 - i);
        std::ofstream(dir / (*d.id + ".vcase")) << *vessora::case_file_text(d, iface, "Vessora 0.25.0", "2026-01-01T00:00:00");
    }
    vessora::write_case_index(dir, "Vessora 0.25.0");
    return dir;
}

void BM_CaseIndexUnchanged(benchmark::State& state) {
    const fs::path dir = library("index-same");
    for (auto _ : state) vessora::write_case_index(dir, "Vessora 0.25.0");
    fs::remove_all(dir);
}
BENCHMARK(BM_CaseIndexUnchanged)->Unit(benchmark::kMillisecond);

void BM_CaseIndexChanged(benchmark::State& state) {
    const fs::path dir = library("index-changed");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir / "index.json");  // the old index gone: compared as different and written
        state.ResumeTiming();
        vessora::write_case_index(dir, "Vessora 0.25.0");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_CaseIndexChanged)->Unit(benchmark::kMillisecond);

void BM_WriteFileAtomic(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("atomic");
    const std::string text(20000, 'x');  // about one design file
    for (auto _ : state) {
        if (!vessora::write_file_atomic(dir / "case.vcase", text)) state.SkipWithError("write failed");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_WriteFileAtomic)->Unit(benchmark::kMillisecond);

}  // namespace
