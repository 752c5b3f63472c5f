// Reading and writing one full case design, as every command argument,
// answer and design file does: through the value tree and straight as text.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/design.hpp"

namespace {

using namespace vessora;

// A design with every optional record present, a few proofs and a grain
// column of four two-section grains.
CaseDesign full_design() {
    CaseDesign d;
    d.name = "98 mm 6-grain case";
    d.notes = "Forward closure pinned, aft snap ring; proof to 1.5 × rated.";
    d.id = "vsc_0123456789abcdef01234567";
    d.revision = 12;
    d.content_sha256 = std::string(64, 'a');
    d.tube = Tube{0.1016, 0.003175, 0.9, "6061-T6", "T-98",
                  Winding{54.7, 3, 0.0005, 2, 0.0004, 125, "ly1564", true, false},
                  TubeSupply{"T-98", 0.1016, 0.00635, "drawn", "ASTM B210", 0.000127, 0.000635, 0.1, 0.000254,
                             "Supplier", "PN-1", "https://example.invalid/t", "needs a quote", "2025-02-03", false},
                  true};
    d.liner = Liner{"epdm-liner-a", 0.002, 0, true, "LT-2", EpdmLiner{*json::parse(
        R"({"kind":"sheet","zones":[{"name":"forward","t":0.002},{"name":"aft","t":0.003}],"cure":{"t_c":150,"h":2}})")}};
    d.forward = Closure{"6061-T6", Screws{false, "1/4 pin", 12, 2, 2.5, 3.25, ScrewHead::dowel_pin, ShearPlane::shank, 1.75},
                        Seal{2, "fkm-90", "-228", 90}, 0.0125, 3.81e-5, Insulation{"cork", 0.003}, 0.05, 0.01,
                        ThrustRing{false, 0.003175, 0.0047625}, Well{0.0127, 0.02, 0.003}};
    d.aft = Closure{"6061-T6", SnapRing{false, "HO-375", 0.00635, std::array<double, 2>{0.0271, 0.0012}, 0.0015, "ss-304"},
                    Seal{1, "nitrile-70", "-152", 70}, 0.006, 5e-5, Insulation{"paper-phenolic", 0.0015}, 0.04, 0.012,
                    std::nullopt, std::nullopt};
    d.nozzle = Nozzle{false, 40, 12, 0.002, ThroatInsert{"graphite-iso", 0.03, 0.02, 0.004}, "N-38", 0.012, 0.03,
                      0.05, 0.06, "graphite-iso", true, 0.015, GraphiteFit{1.5, 0.0005, 0.0002, 0.0004}};
    d.factors = Factors{2.0, 1.5, 1.5, ProofBasis::rated, 423.15, 0.25};
    d.loads = Loads{6.2e6, 2.5, 0.4, 1720, 1.21, 25.3, 150, 0.3, 293.15, 7e6, "case request", 1800, 5.5e6, "typed in"};
    d.screw_material = ScrewMaterial::alloy_steel;
    d.hardware = Hardware::imperial;
    d.proofs = {ProofRecord{11, "2026-11-05", 9.3e6, 60, true, "no growth"},
                ProofRecord{12, "2026-11-06", 9.3e6, 120, true, ""}};
    d.motor = MotorLink{"gnd_0123456789abcdef01234567", 7, "M-98", "erosive", "2026-01-02T03:04:05"};
    for (int i = 0; i < 4; ++i) {
        d.grains.push_back(GrainShape{0.0889, 0.15,
                                      {CoreSection{0.05, "star", 6, CoreDims{0.02, 0.05, 0.004, 0}, CoreDims{0.025, 0.05, 0.004, 0}},
                                       CoreSection{0.1, "round", 0, CoreDims{0.025, 0, 0, 0}, std::nullopt}}});
    }
    d.reference = MakerCase{"Acme", "98/4", 0.0889, 0.6, false, "catalog drawing; wall assumed"};
    d.corners = Corners{0.000127, 0.000254};
    return d;
}

// A command argument: the shell has parsed the request, the reader runs on the tree.
void BM_ReadFromTree(benchmark::State& state) {
    const json::Value tree = json::to_value(full_design());
    for (auto _ : state) {
        auto d = json::read<CaseDesign>(tree);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ReadFromTree)->Unit(benchmark::kMicrosecond);

// Opening a design file: pretty text parsed into the tree, then read.
void BM_ParseAndReadFromTree(benchmark::State& state) {
    const std::string text = json::write_pretty(json::to_value(full_design()));
    for (auto _ : state) {
        auto tree = json::parse(text);
        auto d = json::read<CaseDesign>(*tree);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndReadFromTree)->Unit(benchmark::kMicrosecond);

// Straight from compact text into the record.
void BM_ReadFromText(benchmark::State& state) {
    const std::string text = json::to_compact(full_design());
    for (auto _ : state) {
        auto d = json::read_text<CaseDesign>(text);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadFromText)->Unit(benchmark::kMicrosecond);

// Into the sorted tree (the design file's "case" member).
void BM_WriteTree(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        auto v = json::to_value(d);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMicrosecond);

// The tree written out as the design file's pretty text.
void BM_WriteTreeAsPrettyText(benchmark::State& state) {
    const CaseDesign d = full_design();
    for (auto _ : state) {
        auto text = json::write_pretty(json::to_value(d));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_WriteTreeAsPrettyText)->Unit(benchmark::kMicrosecond);

// A command answer: compact text in declaration order.
void BM_WriteCompactText(benchmark::State& state) {
    const CaseDesign d = full_design();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::to_compact(d);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCompactText)->Unit(benchmark::kMicrosecond);

}  // namespace
