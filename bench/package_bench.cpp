// The parts package of a case, every file built in memory, per size preset;
// the STEP file of a tube with a through and a blind hole row; and the check
// the drawing set makes first, that every part of the 98 mm preset makes a
// valid solid.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/package.hpp"
#include "engine/presets.hpp"
#include "engine/step.hpp"

namespace {

using namespace vessora;

std::uint64_t fixed_clock() { return 1736899200ull * 1'000'000'000ull; }

void package(benchmark::State& state, const SizePreset& preset) {
    auto design = preset_design(preset, Hardware::imperial);
    auto a = design ? analyze_design(*design, nullptr) : std::unexpected(design.error());
    if (!a) {
        state.SkipWithError(a.error().c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto entries = write_order_package(*a, {1, SurfaceFinish::as_machined, UnitSystem::si}, fixed_clock);
        if (!entries) {
            state.SkipWithError(entries.error().c_str());
            break;
        }
        bytes = 0;
        for (const PackageEntry& e : *entries) bytes += e.bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// A 98 mm tube, 0.6 m long, with twelve 1/4 in screw holes through its wall
// at one end and twelve blind 3/16 in holes at the other.
void step_tube(benchmark::State& state) {
    MadePart tube;
    tube.name = "Case tube";
    tube.profile = {{0.0445, 0}, {0.049, 0}, {0.049, 0.6}, {0.0445, 0.6}};
    PartHole through;
    through.z = 0.012;
    through.diameter = 0.00635;
    through.count = 12;
    PartHole blind = through;
    blind.z = 0.588;
    blind.diameter = 0.0047625;
    blind.depth = 0.003;
    tube.holes = {through, blind};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const StepFile file = write_step_file(tube, false, "Tube", "X-01-TUBE", fixed_clock);
        bytes = file.text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void solids_check(benchmark::State& state) {
    auto design = template_design("98mm", Hardware::imperial);
    auto a = design ? analyze_design(*design, nullptr) : std::unexpected(design.error());
    if (!a) {
        state.SkipWithError(a.error().c_str());
        return;
    }
    const std::vector<NumberedPart> numbered = numbered_parts(*a);
    for (auto _ : state) {
        auto refusal = unmade_part_refusal(numbered);
        benchmark::DoNotOptimize(refusal);
    }
    state.counters["parts"] = static_cast<double>(numbered.size());
}

const bool registered = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("write_order_package/" + preset.key).c_str(), package, preset)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("write_step_file/tube_two_rows", step_tube)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("unmade_part_refusal/98mm", solids_check)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
