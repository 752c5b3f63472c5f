// Rounding the corners of a closure-sized profile (every part builder does it
// once per analysis, and the fix search analyses many designs), the check
// that a rounded outline does not cross itself included; and the relief
// radius search of the graphite rules, which samples the fillet many times.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/fillet.hpp"

namespace {

using vessora::CornerRequest;
using vessora::RzPoint;

// A plug with `grooves` O-ring grooves in its outside and a spigot: every
// inside corner takes the root radius, the groove edges a fillet.
std::vector<RzPoint> grooved_plug(int grooves, std::vector<CornerRequest>& ask) {
    std::vector<RzPoint> p = {{0, 0}, {0.040, 0}};
    double z = 0.006;
    for (int k = 0; k < grooves; ++k) {
        p.push_back({0.040, z});
        ask.push_back({p.back(), 0.0008, "fillet"});
        p.push_back({0.0375, z});
        p.push_back({0.0375, z + 0.0036});
        p.push_back({0.040, z + 0.0036});
        ask.push_back({p.back(), 0.0008, "fillet"});
        z += 0.0086;
    }
    p.push_back({0.040, z});
    p.push_back({0.030, z});
    p.push_back({0.030, z + 0.007});
    p.push_back({0, z + 0.007});
    return p;
}

void BM_FilletProfileGroovedPlug(benchmark::State& state) {
    std::vector<CornerRequest> ask;
    const std::vector<RzPoint> plug = grooved_plug(static_cast<int>(state.range(0)), ask);
    std::size_t points = 0;
    for (auto _ : state) {
        auto out = vessora::fillet_profile(plug, ask, 0.000127);
        points = out.profile.size();
        benchmark::DoNotOptimize(out.profile.data());
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_FilletProfileGroovedPlug)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_LeastReliefRadius(benchmark::State& state) {
    for (auto _ : state) {
        double s = vessora::least_relief_radius(0.00254, 0.0005, 0.000254);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LeastReliefRadius)->Unit(benchmark::kMicrosecond);

// The search that runs out of steps: 41 clearance evaluations.
void BM_LeastReliefRadiusOutOfReach(benchmark::State& state) {
    for (auto _ : state) {
        double s = vessora::least_relief_radius(0.00254, -0.002, 0.0003);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LeastReliefRadiusOutOfReach)->Unit(benchmark::kMicrosecond);

}  // namespace
