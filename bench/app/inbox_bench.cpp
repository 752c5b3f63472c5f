// `case_requests` as the command's job runs it, answer written: an inbox of
// N requests, each for a motor of its own, over a library of N saved cases,
// one linked to each of those motors (with their loads in CaseLoads for a
// tenth of them). The page asks for it each time its window gains focus:
// timed with every file read, and with the files kept from the last call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/inbox.hpp"
#include "bench/app/saved_library.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vessora;

std::string request_text(long i) {
    return fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"vkq_20260101T{:06}_{:06x}",)"
                       R"("created_utc":"2026-01-01T{:02}:{:02}:{:02}Z","from":{{"app":"Granulon","version":"0.23.0"}},)"
                       R"("motor":{{"id":"{}","revision":4,"name":"M-{}"}},)"
                       R"("column":{{"grain_od":0.0445,"stack_length":0.4,"grain_count":4}},)"
                       R"("nozzle":{{"throat_d":0.012,"exit_d":0.03}},"pressure":{{"basis":"absolute",)"
                       R"("peak_standard":6100000,"limit":6500000,"meop_target":6000000}},)"
                       R"("performance":{{"burn_time":2.1}},"gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}}}})",
                       i, i, i / 3600 % 24, i / 60 % 60, i % 60, bench::motor_id(i), i);
}

void case_requests(benchmark::State& state, bench::Memos memos) {
    const long n = state.range(0);
    const fs::path docs = bench::scratch_folder(fmt::format("case-requests-{}", n));
    const fs::path shared = docs / "Kestrel Forge";
    for (long i = 0; i < n; ++i) {
        bench::put(shared / "Inbox" / "Vessora" / fmt::format("vkq_20260101T{:06}_{:06x}.json", i, i), request_text(i));
        if (i % 10 == 0) bench::put_loads(shared, i);
    }
    if (!bench::put_saved_cases(shared, n, [](long i) { return i; })) {
        state.SkipWithError("no template design");
        return;
    }
    bench::time_listing(state, docs, "case_requests", app::case_requests_command, memos);
}

// Every file read, as on the first call.
void BM_CaseRequests(benchmark::State& state) { case_requests(state, bench::Memos::none); }
BENCHMARK(BM_CaseRequests)->ArgName("n")->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The files unchanged since the last call, as when the window gains focus again.
void BM_CaseRequestsKept(benchmark::State& state) { case_requests(state, bench::Memos::kept); }
BENCHMARK(BM_CaseRequestsKept)->ArgName("n")->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
