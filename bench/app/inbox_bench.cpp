// `case_requests` as the command's job runs it, answer written: an inbox of
// N requests, each for a motor of its own, over a library of N saved cases,
// one linked to each of those motors (with their loads in CaseLoads for a
// tenth of them). The page asks for it each time its window gains focus:
// timed with every file read, and with the files kept from the last call.
//
// `granulon_replies`, answer written: 2000 replies (each with its sent copy)
// that all name one library case of 3.8 MB, and 10000 replies over 10000
// cases, one each.
//
// Filing: `archive_reply` and `dismiss_case_request` one at a time, each
// into a `done` that already holds a filing of the same id, so that every
// one takes the name beside it; and a suggestion posted beside 10000 copies
// in `sent`, whose sweep lists them all.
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

// The files of one filing round, planted untimed before each round.
template <class Plant, class File>
void time_filings(benchmark::State& state, const char* what, Plant plant, File file) {
    const fs::path docs = bench::scratch_folder(what);
    const fs::path box = docs / "Kestrel Forge" / "Inbox" / "Vessora";
    constexpr long n = 200;
    app::Services services;
    services.documents_folder = [docs] { return std::optional(docs); };
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(box / "done");
        for (long i = 0; i < n; ++i) {
            plant(box, i);
            plant(box / "done", i);
        }
        state.ResumeTiming();
        for (long i = 0; i < n; ++i) {
            if (auto answer = file(services, i); !answer) {
                state.SkipWithError(answer.error().c_str());
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    fs::remove_all(docs);
}

std::string suggestion_id(long i) { return fmt::format("vks_20260101T000000_{:06x}", i); }

void BM_ArchiveReply(benchmark::State& state) {
    const std::string case_id = "vsc_000000000000000000000001";
    time_filings(
        state, "archive-reply",
        [&](const fs::path& box, long i) {
            bench::put(box / (suggestion_id(i) + ".json"), reply_text(i, case_id));
            bench::put(box / (box.filename() == "done" ? suggestion_id(i) + ".sent.json" : "sent/" + suggestion_id(i) + ".json"),
                       copy_text(i, case_id));
        },
        [](const app::Services& services, long i) {
            const app::Call call{"archive_reply", *json::parse(fmt::format(R"({{"id":"{}"}})", suggestion_id(i))),
                                 services, 0};
            return app::archive_reply_command(call);
        });
}
BENCHMARK(BM_ArchiveReply)->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_DismissRequest(benchmark::State& state) {
    const auto request_id = [](long i) { return fmt::format("vkq_20260101T{:06}_{:06x}", i, i); };
    time_filings(
        state, "dismiss-request",
        [&](const fs::path& box, long i) {
            bench::put(box / (box.filename() == "done" ? request_id(i) + ".request.json" : request_id(i) + ".json"),
                       request_text(i));
        },
        [&](const app::Services& services, long i) {
            const app::Call call{"dismiss_case_request", *json::parse(fmt::format(R"({{"id":"{}"}})", request_id(i))),
                                 services, 0};
            return app::dismiss_case_request_command(call);
        });
}
BENCHMARK(BM_DismissRequest)->Unit(benchmark::kMicrosecond)->Iterations(5);

// One suggestion posted (both files written whole and flushed) beside 10000 copies in `sent`.
void BM_PostSuggestion(benchmark::State& state) {
    const fs::path docs = bench::scratch_folder("post-suggestion");
    const fs::path root = docs / "Kestrel Forge" / "Inbox";
    for (long i = 0; i < 10000; ++i)
        bench::put(root / "Vessora" / "sent" / (suggestion_id(i) + ".json"), copy_text(i, "vsc_000000000000000000000001"));
    long n = 10000;
    for (auto _ : state) {
        const std::string id = suggestion_id(n++);
        if (auto posted = app::post_suggestion(root, id, copy_text(n, "vsc_000000000000000000000001")); !posted) {
            state.SkipWithError(posted.error().c_str());
            break;
        }
    }
    fs::remove_all(docs);
}
BENCHMARK(BM_PostSuggestion)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
