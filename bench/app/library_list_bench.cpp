// `library_list` over a library of 1,000 saved cases linked to 20 motors,
// as the command's job runs it: the listing with each motor's loads read
// once, the index compared (unchanged after the first run), the answer written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/library.hpp"
#include "bench/scratch_folder.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vessora;

std::string loads_text(std::string_view motor) {
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge",)"
                       R"("motor":{{"id":"{}","revision":3}},"gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                       R"("runs":[{{"label":"standard","burn_end":2,"t":[0,0.5,1,1.5,2],)"
                       R"("pressure":[0,5900000,6000000,5000000,0]}}]}})",
                       motor);
}

void BM_LibraryList(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("library-list");
    const fs::path shared = docs / "Kestrel Forge";
    auto design = template_design("54mm", Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    CaseInterface iface;
    iface.retention = "screws";
    iface.meop = 5.5e6;
    iface.meop_provenance = "calculated";
    for (int m = 0; m < 20; ++m) {
        const std::string motor = fmt::format("gnd_{:024x}", m);
        bench::put(shared / "CaseLoads" / (motor + ".json"), loads_text(motor));
    }
    for (int i = 0; i < 1000; ++i) {
        design->id = fmt::format("vsc_{:024x}", i);
        design->name = fmt::format("Case {}", 1000 - i);
        design->motor = MotorLink{fmt::format("gnd_{:024x}", i % 20), 3, "M", std::nullopt, std::nullopt};
        bench::put(shared / "Cases" / (*design->id + ".vcase"),
                   *case_file_text(*design, iface, "Vessora 0.25.0", "2026-01-01T00:00:00"));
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
BENCHMARK(BM_LibraryList)->Unit(benchmark::kMillisecond);

}  // namespace
