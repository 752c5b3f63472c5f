// The map and export commands per size preset: writing the stress map's
// answer (with its size), and export_package's job whole once the folder is
// chosen: the analysis, every file of the package built and written.
#include <benchmark/benchmark.h>

#include <string>

#include "app/exports.hpp"
#include "app/studies.hpp"
#include "bench/scratch_folder.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

void write_map(benchmark::State& state, const SizePreset& preset) {
    const auto design = template_design(preset.key, Hardware::imperial);
    // A design that fails is turned into a failed map carrying the same error, so the one check
    // below covers both. The map is computed once here, outside the loop, and only its writing is
    // timed.
    const auto map = design ? app::stress_map_blocking(*design, nullptr)
                            : std::expected<StressMap, std::string>(std::unexpected(design.error()));
    if (!map) {
        state.SkipWithError(map.error().c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        // A new string each round, so the growth of its buffer is part of the time.
        std::string out;
        write_stress_map_json(*map, out);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void export_package(benchmark::State& state, const SizePreset& preset) {
    const auto design = template_design(preset.key, Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    // Named by the preset, as in "package-54mm", to keep the presets' files apart.
    const std::filesystem::path folder = bench::scratch_folder("package-" + preset.key);
    app::Services services;
    // Stands in for the user's choice and answers at once. It refers to `folder`, which must
    // outlive the export calls.
    services.file_dialog = [&](const app::FileDialog&) { return std::optional(folder); };
    const PackageOptions options{1, SurfaceFinish::as_machined, UnitSystem::imperial};
    std::size_t files = 0;
    for (auto _ : state) {
        auto written = app::export_package_blocking(services, *design, nullptr, options);
        // Two ways to fail: an error, or success holding no value when no folder was chosen. Both
        // must be ruled out before the double dereference below.
        if (!written || !*written) {
            state.SkipWithError(written ? "no folder" : written.error().c_str());
            // Leaves the loop rather than the function, so the folder is still removed.
            break;
        }
        files = (*written)->size();
    }
    state.counters["files"] = static_cast<double>(files);
    std::filesystem::remove_all(folder);
}

// Initialising this constant runs the registrations before `main`.
const bool registered = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_WriteStressMapAnswer/" + preset.key).c_str(), write_map, preset)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ExportPackage/" + preset.key).c_str(), export_package, preset)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
