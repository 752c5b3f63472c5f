// A shared folder's saved cases and Granulon's loads for the list commands'
// benchmarks: `n` cases of the 54 mm template, case i linked to the motor
// `motor_of(i)`, and the loads of the motors asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/services.hpp"
#include "bench/scratch_folder.hpp"
#include "engine/library.hpp"
#include "engine/presets.hpp"

namespace vessora::bench {

inline std::string motor_id(long m) { return fmt::format("gnd_{:024x}", m); }

// Loads of one motor peaking at 6 MPa.
inline std::string loads_text(std::string_view motor) {
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge",)"
                       R"("motor":{{"id":"{}","revision":3}},"gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                       R"("runs":[{{"label":"standard","burn_end":2,"t":[0,0.5,1,1.5,2],)"
                       R"("pressure":[0,5900000,6000000,5000000,0]}}]}})",
                       motor);
}

inline void put_loads(const std::filesystem::path& shared, long motor) {
    put(shared / "CaseLoads" / (motor_id(motor) + ".json"), loads_text(motor_id(motor)));
}

// False when the template cannot be made.
template <class MotorOf>
bool put_saved_cases(const std::filesystem::path& shared, long n, MotorOf motor_of) {
    auto design = template_design("54mm", Hardware::imperial);
    if (!design) return false;
    CaseInterface iface;
    iface.retention = "screws";
    iface.meop = 5.5e6;
    iface.meop_provenance = "calculated";
    for (long i = 0; i < n; ++i) {
        design->id = fmt::format("vsc_{:024x}", i);
        design->name = fmt::format("Case {}", n - i);
        design->motor = MotorLink{motor_id(motor_of(i)), 3, "M", std::nullopt, std::nullopt};
        put(shared / "Cases" / (*design->id + ".vcase"),
            *case_file_text(*design, iface, "Vessora 0.25.0", "2026-01-01T00:00:00"));
    }
    return true;
}

// A clock an hour ahead, by which the files just written have settled.
inline std::uint64_t clock_hour_ahead() { return system_nanos() + 3600ull * 1'000'000'000; }

// Whether the list commands keep what they read between calls, as the
// program does: timed after two untimed calls, the first filling the memos
// and writing what the listing writes (the library's index), the second
// reading that back.
enum class Memos { none, kept };

// Times a list command's job over the shared folder below `docs`, which it
// removes after; `good` says whether an answer is the listing asked for.
template <class Command, class Good>
void time_listing(benchmark::State& state, const std::filesystem::path& docs, const char* name, Command command,
                  Good good, Memos memos = Memos::none) {
    app::Services services;
    services.documents_folder = [docs] { return std::optional(docs); };
    if (memos == Memos::kept) {
        services.memos = app::new_listing_memos();
        services.memos.clock = clock_hour_ahead;
    }
    const app::Call call{name, json::Value(), services, 0};
    if (memos == Memos::kept) {
        (void)(*command(call))();
        (void)(*command(call))();
    }
    std::size_t size = 0;
    for (auto _ : state) {
        auto answer = (*command(call))();
        if (!answer || !good(*answer)) {
            state.SkipWithError(answer ? "the listing failed" : answer.error().c_str());
            break;
        }
        size = answer->size();
        benchmark::DoNotOptimize(answer->data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    std::filesystem::remove_all(docs);
}

template <class Command>
void time_listing(benchmark::State& state, const std::filesystem::path& docs, const char* name, Command command,
                  Memos memos = Memos::none) {
    time_listing(state, docs, name, command, [](const std::string&) { return true; }, memos);
}

}  // namespace vessora::bench
