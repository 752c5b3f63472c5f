// Fitting a standard case to a motor (the nozzle sized, then up to four
// whole analyses to cut the tube; two when the first cut holds), and the
// nozzle layout cards of two designs, each card a whole analysis: built on
// one thread and side by side.
#include <benchmark/benchmark.h>

#include "engine/fit.hpp"
#include "engine/presets.hpp"

namespace {

using namespace vessora;

constexpr double IN = 0.0254;

void BM_DesignCaseForMotor(benchmark::State& state) {
    const auto start = template_design("54mm", Hardware::imperial);
    if (!start) {
        state.SkipWithError(start.error().c_str());
        return;
    }
    MotorDesign motor;
    motor.motor_id = "gnd_0123456789abcdef01234567";
    motor.revision = 1;
    motor.grain_od = 1.5 * IN;
    motor.stack_length = 12 * IN;
    motor.throat_d = 0.4 * IN;
    motor.exit_d = 1.0 * IN;
    const auto tube = choose_standard_case(motor.grain_od);
    for (auto _ : state) {
        auto fitted = design_case_for_motor(*start, motor, 0.25 * IN, *tube);
        if (!fitted) {
            state.SkipWithError(fitted.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_DesignCaseForMotor)->Unit(benchmark::kMillisecond);

void BM_NozzleLayoutOptions(benchmark::State& state, const char* id) {
    const auto design = template_design(id, Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        auto cards = nozzle_layout_options(*design, nullptr, threads);
        benchmark::DoNotOptimize(cards);
    }
}
BENCHMARK_CAPTURE(BM_NozzleLayoutOptions, 54mm, "54mm")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NozzleLayoutOptions, loki_38, "loki-38")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
