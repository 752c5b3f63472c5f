// `case_requests` as the command's job runs it, answer written: an inbox of
// N requests, each for a motor of its own, over a library of N saved cases,
// one linked to each of those motors (with their loads in CaseLoads for a
// tenth of them). The page asks for it each time its window gains focus:
// timed with every file read, and with the files kept from the last call.
//
// `granulon_replies`, answer written: 2000 replies (each with its sent copy)
// that all name one library case of 3.8 MB, and 10000 replies over 10000
// cases, one each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <type_traits>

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

std::string reply_text(long i, std::string_view case_id) {
    return fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"vks_20260101T000000_{:06x}",)"
                       R"("case":{{"id":"{}","revision_seen":1}},"accepted":[{{"key":"grain_od"}}],)"
                       R"("declined":[["max_pressure","wrong_unit","psi expected"]],"replied_utc":"2026-01-02T00:00:00Z"}})",
                       i, case_id);
}

std::string copy_text(long i, std::string_view case_id) {
    return fmt::format(R"({{"case":{{"id":"{}","revision":1,"name":"Case"}},"created_utc":"2026-01-01T00:00:00Z",)"
                       R"("id":"vks_20260101T000000_{:06x}","values":[{{"key":"grain_od","value":0.09,"unit":"m"}},)"
                       R"({{"key":"max_pressure","value":6e6,"unit":"Pa"}}]}})",
                       case_id, i);
}

// The command's answer, whether it answers in its task or through a job.
template <class Command>
app::Answer run_command(Command command, const app::Call& call) {
    auto step = command(call);
    if constexpr (std::is_same_v<decltype(step), app::Answer>) {
        return step;
    } else {
        if (!step) return std::unexpected(step.error());
        return (*step)();
    }
}

void time_replies(benchmark::State& state, const fs::path& docs) {
    app::Services services;
    services.documents_folder = [docs] { return std::optional(docs); };
    const app::Call call{"granulon_replies", json::Value(), services, 0};
    std::size_t size = 0;
    for (auto _ : state) {
        auto answer = run_command(app::granulon_replies_command, call);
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

// 2000 replies to suggestions for one case whose file holds 3.8 MB (its
// proof records).
void BM_GranulonRepliesOneLargeCase(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("replies-large-case");
    const fs::path shared = docs / "Kestrel Forge";
    auto design = template_design("54mm", Hardware::imperial);
    if (!design) {
        state.SkipWithError(design.error().c_str());
        return;
    }
    const std::string id = "vsc_000000000000000000000001";
    design->id = id;
    design->revision = 1;
    for (int k = 0; k < 20150; ++k)
        design->proofs.push_back(ProofRecord{1, "2026-01-01", 6.5e6 + k, 30, true, "held without a leak"});
    const std::string file = *case_file_text(*design, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00");
    bench::put(shared / "Cases" / (id + ".vcase"), file);
    for (long i = 0; i < 2000; ++i) {
        bench::put(shared / "Inbox" / "Vessora" / fmt::format("vks_20260101T000000_{:06x}.json", i), reply_text(i, id));
        bench::put(shared / "Inbox" / "Vessora" / "sent" / fmt::format("vks_20260101T000000_{:06x}.json", i),
                   copy_text(i, id));
    }
    state.counters["case_bytes"] = static_cast<double>(file.size());
    time_replies(state, docs);
}
BENCHMARK(BM_GranulonRepliesOneLargeCase)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10000 replies, each to a suggestion for a case of its own.
void BM_GranulonRepliesManyCases(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("replies-many-cases");
    const fs::path shared = docs / "Kestrel Forge";
    constexpr long n = 10000;
    if (!bench::put_saved_cases(shared, n, [](long i) { return i; })) {
        state.SkipWithError("no template design");
        return;
    }
    for (long i = 0; i < n; ++i) {
        const std::string id = fmt::format("vsc_{:024x}", i);
        bench::put(shared / "Inbox" / "Vessora" / fmt::format("vks_20260101T000000_{:06x}.json", i), reply_text(i, id));
        bench::put(shared / "Inbox" / "Vessora" / "sent" / fmt::format("vks_20260101T000000_{:06x}.json", i),
                   copy_text(i, id));
    }
    time_replies(state, docs);
}
BENCHMARK(BM_GranulonRepliesManyCases)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
