// The motor commands' jobs as the dispatcher runs them, answer written:
// `caseloads_list` over 200 loads files and a library of 1,000 cases, and
// `link_check` of one loads file with 2,000 stations, once with the page
// holding other loads (the loads go into the answer) and once holding them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/motors.hpp"
#include "bench/app/saved_library.hpp"
#include "bench/scratch_folder.hpp"
#include "bench/station_run.hpp"
#include "engine/caseloads.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vessora;

std::string motor_id(int m) { return fmt::format("gnd_{:024x}", m); }

// Loads of one motor: a standard run, and `stations` stations with 100
// profile times each when asked.
CaseLoads loads_of(int m, std::size_t stations) {
    CaseLoads l;
    l.format = "kestrelforge.case-loads";
    l.version = 1;
    l.created_utc = "2026-11-01T10:00:00Z";
    l.pressure_basis = "gauge";
    l.motor.id = motor_id(m);
    l.motor.revision = 3;
    l.motor.name = fmt::format("Motor {}", 200 - m);
    l.gas.chamber_t = 3000;
    l.gas.gamma = 1.2;
    l.gas.molar_mass = 25;
    Run r = bench::station_run(100, stations);
    for (int k = 0; k <= 40; ++k) {
        r.t.push_back(0.1 * k);
        r.pressure.push_back(k == 0 || k == 40 ? 0.0 : 5.0e6 + 1e4 * k);
    }
    if (stations == 0) r.profile_t.clear();
    for (std::size_t i = 0; i < stations; ++i) r.exposed_at.emplace_back(1.0 + 0.001 * static_cast<double>(i));
    l.runs.push_back(std::move(r));
    return l;
}

std::string text_of(const CaseLoads& l) {
    std::string out;
    write_case_loads_json(l, out);
    return out;
}

void BM_CaseLoadsList(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("caseloads-list");
    const fs::path shared = docs / "Kestrel Forge";
    for (int m = 0; m < 200; ++m) bench::put(shared / "CaseLoads" / (motor_id(m) + ".json"), text_of(loads_of(m, 0)));
    if (!bench::put_saved_cases(shared, 1000, [](long i) { return i % 200; })) {
        state.SkipWithError("no template design");
        return;
    }
    bench::time_listing(state, docs, "caseloads_list", app::caseloads_list_command, [](const std::string& answer) {
        return answer.find("\"unreadable\":[]") != std::string::npos;
    });
}
BENCHMARK(BM_CaseLoadsList)->Unit(benchmark::kMillisecond);

// Argument: 1 when the page already holds these loads.
void BM_LinkCheck2000Stations(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("link-check");
    const CaseLoads loads = loads_of(7, 2000);
    bench::put(docs / "Kestrel Forge" / "CaseLoads" / (motor_id(7) + ".json"), text_of(loads));
    app::Services services;
    services.documents_folder = [docs] { return std::optional(docs); };
    const std::string seen = state.range(0) ? fmt::format(R"([3,"{}"])", loads.created_utc) : "null";
    const app::Call call{"link_check",
                         *json::parse(fmt::format(R"({{"link":{{"id":"{}","revision":3}},"seen":{}}})", motor_id(7), seen)),
                         services, 0};
    std::size_t size = 0;
    for (auto _ : state) {
        auto answer = (*app::link_check_command(call))();
        if (!answer || answer->find("\"problem\":null") == std::string::npos) {
            state.SkipWithError(answer ? answer->substr(0, 300).c_str() : answer.error().c_str());
            break;
        }
        size = answer->size();
        benchmark::DoNotOptimize(answer->data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    fs::remove_all(docs);
}
BENCHMARK(BM_LinkCheck2000Stations)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
