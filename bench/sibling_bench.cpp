// Reading the siblings' files: the library listing of 1000 cases linked to
// 20 motors whose loads have 2000 stations, the grading of 1000 firing
// folders, and the reading of 1000 replies in the inbox.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/scratch_folder.hpp"
#include "engine/library.hpp"
#include "engine/sibling.hpp"

namespace {

namespace fs = std::filesystem;

// Builds three trees of synthetic files and times one reader over each: cases with their motors'
// loads, firing folders, and replies with the messages they answer. Files refer to each other by
// ids made from small numbers padded to 24 hex digits, so a link holds only while both sides use
// the same number. Each benchmark writes its tree before the loop and removes it afterwards, so
// only the reader is timed.
std::string motor_id(int i) { return fmt::format("gnd_{:024x}", i); }
std::string case_id(int i) { return fmt::format("vsc_{:024x}", i); }

// Loads with 2000 stations and 20 profile times.
std::string big_loads(const std::string& motor) {
    // Each string collects the inside of one JSON array. The last two hold a row of 20 numbers per
    // station, 40,000 numbers each, and make up most of the file.
    std::string z, exposed, flux, dh;
    for (int i = 0; i < 2000; ++i) {
        const char* sep = i ? "," : "";
        z += fmt::format("{}{}", sep, 0.0005 * i);
        exposed += fmt::format("{}{}", sep, 0.001 * i);
        std::string row_f, row_d;
        for (int k = 0; k < 20; ++k) {
            row_f += fmt::format("{}{}", k ? "," : "", 100.5 + i + k);
            row_d += fmt::format("{}{}", k ? "," : "", 0.02 + 1e-5 * k);
        }
        flux += fmt::format("{}[{}]", sep, row_f);
        dh += fmt::format("{}[{}]", sep, row_d);
    }
    std::string profile_t;
    for (int k = 0; k < 20; ++k) profile_t += fmt::format("{}{}", k ? "," : "", 0.1 * k);
    // The outer brackets come from this template. Revision 3 is the same number that design_file
    // puts in its motor link, so the two belong together.
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"motor":{{"id":"{}","revision":3}},)"
                       R"("gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},"runs":[{{"label":"standard","burn_end":2,)"
                       R"("t":[0,1,2],"pressure":[101325,6e6,101325],"profile_t":[{}],"z":[{}],"exposed_at":[{}],)"
                       R"("mass_flux":[{}],"d_h":[{}]}}]}})",
                       motor, profile_t, z, exposed, flux, dh);
}

std::string design_file(int i, const std::string& motor) {
    vessora::CaseDesign d;
    d.id = case_id(i);
    // The replies and sent messages below name revision 2 as well; a change here would set them
    // apart from the design.
    d.revision = 2;
    // Names count down while ids count up, so sorting by name gives another order than sorting by
    // id.
    d.name = fmt::format("Case {}", 1000 - i);
    d.tube.od = 0.1016;
    d.tube.wall = 0.003175;
    d.tube.material = d.forward.material = d.aft.material = "6061-T6";
    d.motor = vessora::MotorLink{motor, 3, "M", std::nullopt, std::nullopt};
    vessora::CaseInterface iface;
    iface.retention = "screws";
    iface.construction = "metal";
    iface.meop = 6e6;
    // The result is used without a check, so the fields set above must stay enough for
    // case_file_text to succeed.
    return *vessora::case_file_text(d, iface, "Vessora 0.25.0", "2026-01-01T00:00:00");
}

void BM_ScanCaseLibrary(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("scan");
    for (int m = 0; m < 20; ++m) vessora::bench::put(dir / "CaseLoads" / (motor_id(m) + ".json"), big_loads(motor_id(m)));
    // Case i links to motor i % 20, so 50 cases share each loads file: cases 0, 20, 40 and so on
    // use motor 0.
    for (int i = 0; i < 1000; ++i) vessora::bench::put(dir / "Cases" / (case_id(i) + ".vcase"), design_file(i, motor_id(i % 20)));
    for (auto _ : state) benchmark::DoNotOptimize(vessora::scan_case_library(dir / "Cases", dir / "CaseLoads"));
    fs::remove_all(dir);
}
BENCHMARK(BM_ScanCaseLibrary)->Unit(benchmark::kMillisecond);

void BM_GradeFirings(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("firings");
    const std::string id = case_id(1);
    for (int i = 0; i < 1000; ++i) {
        // Days stop at 28 so that the date exists in every month. Dates repeat every 84 folders (i
        // = 0 and i = 84 both give 01-01), and the number i keeps the names distinct.
        const fs::path folder = dir / fmt::format("2026-{:02}-{:02}_{:04}_T{:07}", 1 + i % 12, 1 + i % 28, i, i);
        // The remainder of i by 3 sets the case and revision: 0 gives case 2 at revision 1, 1
        // gives case 1 at revision 2, and 2 gives case 1 at revision 3. Only remainder 1 agrees
        // with the key below in both, which is 333 of the 1000 folders.
        vessora::bench::put(folder / "samples.evidence.json",
            fmt::format(R"({{"schema":"kestrelforge.erosive","schema_version":2,"test_id":"T{:07}","provenance":"measured",)"
                        R"("started_utc":"2026-05-01T10:00:00Z","case":{{"id":"{}","revision":{}}},)"
                        R"("conditions":{{"p_amb_Pa":101000}},"derived":{{"peak_pressure_pa":5.9e6,"burn_start_s":0.2}},)"
                        R"("channels":[{{"kind":"pressure","role":"chamber","peak":5.9e6}},)"
                        R"({{"kind":"temperature","role":"case","peak":330,"t_peak_s":9.5}}],)"
                        R"("advisories":[{{"code":"late_ignition","detail":"x"}}]}})",
                        i, i % 3 ? id : case_id(2), 1 + i % 3));
        // The motor file names case 1 at revision 2 in every folder, so for remainders 0 and 2 it
        // differs from the evidence beside it.
        vessora::bench::put(folder / "motor.gmd", fmt::format(R"({{"motor":{{"case":{{"id":"{}","revision":2}}}}}})", id));
    }
    const vessora::CaseKey key{id, 2, 6e6, "calculated"};
    for (auto _ : state) benchmark::DoNotOptimize(vessora::grade_firings(dir, key));
    fs::remove_all(dir);
}
BENCHMARK(BM_GradeFirings)->Unit(benchmark::kMillisecond);

void BM_ReadCaseReplies(benchmark::State& state) {
    const fs::path dir = vessora::bench::scratch_folder("replies");
    // Twenty designs serve 1000 replies, 50 for each; all link to motor 0, for which no loads are
    // written here.
    for (int i = 0; i < 20; ++i) vessora::bench::put(dir / "Cases" / (case_id(i) + ".vcase"), design_file(i, motor_id(0)));
    for (int i = 0; i < 1000; ++i) {
        const std::string id = fmt::format("vks_20260101T000000Z_{:06x}", i);
        vessora::bench::put(dir / "Inbox" / (id + ".json"),
            fmt::format(R"({{"format":"kestrelforge.case-reply","version":1,"id":"{}","case":{{"id":"{}","revision_seen":2}},)"
                        R"("accepted":[{{"key":"grain_od"}}],"declined":[["max_pressure","wrong_unit","psi expected"]],)"
                        R"("replied_utc":"2026-01-02T00:00:00Z"}})",
                        id, case_id(i % 20)));
        // The sent message has the same file name as its reply, one folder deeper. It holds the
        // two keys the reply answers, grain_od accepted and max_pressure declined, so each pair
        // covers both outcomes.
        vessora::bench::put(dir / "Inbox" / "sent" / (id + ".json"),
            fmt::format(R"({{"case":{{"id":"{}","revision":2,"name":"Case"}},"values":[{{"key":"grain_od","value":0.09,)"
                        R"("unit":"m"}},{{"key":"max_pressure","value":6e6,"unit":"Pa"}}]}})",
                        case_id(i % 20)));
    }
    for (auto _ : state) benchmark::DoNotOptimize(vessora::read_case_replies(dir / "Inbox", dir / "Cases"));
    fs::remove_all(dir);
}
BENCHMARK(BM_ReadCaseReplies)->Unit(benchmark::kMillisecond);

}  // namespace
