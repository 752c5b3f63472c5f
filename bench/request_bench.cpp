// Case requests: listing an inbox of 1000 mixed files (requests with and
// without a problem, replies and files of other kinds), and the candidate
// cases for a 54 mm request (two tubes, three layouts).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench/scratch_folder.hpp"
#include "engine/request.hpp"
#include "engine/request/candidates.hpp"

namespace {

namespace fs = std::filesystem;

// Writes synthetic request files into a scratch folder, then times reading a whole inbox and
// working out the candidates for one request. The text comes from a format string in which doubled
// braces stand for single ones; the number i varies the id, the day (1 to 28) and the motor, while
// the dimensions stay fixed. The second benchmark relies on that fixed wording, because it changes
// the dimensions by replacing text. Both write their files before the loop and remove the folder
// after it.
std::string request(int i, std::string_view version) {
    return fmt::format(
        R"({{"format":"kestrelforge.case-request","version":{},"id":"vkq_{}T120000_{:06x}","created_utc":"2026-01-{:02}T12:00:00Z",)"
        R"("from":{{"app":"Granulon","version":"3.1"}},"motor":{{"id":"gnd_{:024x}","revision":3,"name":"M-{}"}},)"
        R"("column":{{"grain_od":0.0445,"stack_length":0.4,"grain_count":4,"grains":[)"
        R"({{"od":0.0445,"length":0.1,"sections":[{{"length":0.1,"kind":"bates","count":1,"start":{{"core_d":0.016}},"end":{{"core_d":0.016}}}}]}},)"
        R"({{"od":0.0445,"length":0.1}},{{"od":0.0445,"length":0.1}},{{"od":0.0445,"length":0.1}}]}},)"
        R"("nozzle":{{"throat_d":0.012,"exit_d":0.03,"div_half_angle":12,"sizing":"kn"}},)"
        R"("pressure":{{"basis":"absolute","peak_standard":7e6,"limit":8e6,"meop_target":7.4e6}},)"
        R"("performance":{{"designation":"J350","burn_time":2.6,"peak_thrust":420}},)"
        R"("gas":{{"chamber_t":1600,"gamma":1.13,"molar_mass":39.9}},)"
        R"("liner":{{"standard":{{"first_exposed_t":0.5,"longest_exposed_s":2.1}}}},"wants":{{"retention":"compare"}},)"
        R"("notes":["from the bench"]}})",
        version, 20260101 + i, i, 1 + i % 28, i, i);
}

// 1000 files: 700 good requests, 100 of another version, 100 replies and
// 100 that are not JSON.
void ReadCaseRequests(benchmark::State& state) {
    const fs::path inbox = vessora::bench::scratch_folder("requests");
    for (int i = 0; i < 1000; ++i) {
        const fs::path file = inbox / fmt::format("file-{:04}.json", i);
        // The last digit of i picks the kind, so the kinds are spread evenly through the file
        // names instead of lying in blocks.
        switch (i % 10) {
            case 7: vessora::bench::put(file, request(i, "2")); break;
            case 8: vessora::bench::put(file, R"({"format":"kestrelforge.case-reply","version":1,"id":"vks_x"})"); break;
            case 9: vessora::bench::put(file, "not json"); break;
            default: vessora::bench::put(file, request(i, "1")); break;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(vessora::read_case_requests(inbox));
    fs::remove_all(inbox);
}
BENCHMARK(ReadCaseRequests)->Unit(benchmark::kMillisecond);

// A 1.5 in grain, which both 54 mm tubes take, without loads or a library.
void DesignRequestCandidates(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("candidates");
    std::string text = request(1, "1");
    // The old texts must match what request writes, since a replacement that finds nothing goes
    // unnoticed. The first pair turns 0.0445 m into 0.0381 m, which is 1.5 in, for the column and
    // its four grains alike.
    for (const auto& [from, to] : {std::pair{"0.0445", "0.0381"}, std::pair{"0.012", "0.0095"},
                                   std::pair{"\"exit_d\":0.03", "\"exit_d\":0.025"}, std::pair{"\"compare\"", "\"\""}}) {
        // The search resumes after the inserted text, so a replacement is never searched again.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + std::string_view(to).size()))
            text.replace(at, std::string_view(from).size(), to);
    }
    // Must equal the id that request(1, "1") writes: 20260101 + 1 gives the date 20260102, and 1
    // in six hex digits gives 000001.
    const std::string id = "vkq_20260102T120000_000001";
    vessora::bench::put(dir / "Inbox" / (id + ".json"), text);
    std::size_t candidates = 0, skipped = 0;
    for (auto _ : state) {
        // Only Inbox exists under dir; the CaseLoads and Cases folders are named here but were not
        // created.
        auto set = vessora::design_request_candidates(dir / "Inbox", dir / "CaseLoads", dir / "Cases", id, std::nullopt);
        if (!set) {
            state.SkipWithError(set.error().c_str());
            break;
        }
        // Copied out because set ends with the pass; the counters after the loop report the last
        // successful pass, or 0 if there was none.
        candidates = set->candidates.size();
        skipped = set->skipped.size();
        benchmark::DoNotOptimize(set);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["skipped"] = static_cast<double>(skipped);
    fs::remove_all(dir);
}
BENCHMARK(DesignRequestCandidates)->Unit(benchmark::kMillisecond);

}  // namespace
