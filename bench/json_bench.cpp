// The JSON kit beside RapidJSON (full-precision numbers), on the same inputs:
// the built-in catalog, a generated case-loads file of 2,000 stations × 4 runs
// whose numbers have 17 significant digits, and a file of mostly strings.
// Each parse reports MB/s, and the tree's heap (malloc's own count of bytes
// in use, taken around one parse) per input byte. The number texts are timed
// beside a plain std::to_chars of the same doubles.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <rapidjson/document.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace vessora::embedded {
// Times two parsers on the same three texts and two number writers on the same doubles, so that
// paired results differ only in the code under test. The generated texts and the doubles come from
// fixed seeds and are kept after first use, so repeated runs of one build see the same data. Each
// parse benchmark picks its text by the range argument, times the parsing in a loop, then parses
// once more outside it to measure heap growth.
extern const std::string_view catalog_json;
}

namespace {

using vessora::json::append_number;

// A double in [lo, hi) whose shortest text has 17 significant digits.
double seventeen_digits(std::mt19937_64& rng, double lo, double hi) {
    // Draws are rejected until one fits, so the number of generator steps per value varies. The
    // range must contain 17-digit doubles, or the loop does not end.
    for (;;) {
        // The shift keeps 53 of the 64 bits, the precision of a double, so the product is exact
        // and u lies in [0, 1).
        const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
        const double x = lo + u * (hi - lo);
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
        std::size_t digits = 0;
        // Scientific form has no leading zeros to miscount, and the cut at the e leaves the
        // exponent out: 1.25e-07 counts as 3 digits.
        for (char c : s.substr(0, s.find('e'))) digits += c >= '0' && c <= '9';
        if (digits == 17) return x;
    }
}

// Appends in place, so the matrices below need no temporary string per row; an n of 0 gives an
// empty array.
void append_list(std::string& out, std::mt19937_64& rng, std::size_t n, double lo, double hi) {
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        append_number(out, seventeen_digits(rng, lo, hi));
    }
    out += ']';
}

// Four runs of 2,000 stations: 600 pressure samples and 25 station profiles.
std::string case_loads_text() {
    constexpr std::size_t stations = 2000, samples = 600, profiles = 25;
    std::mt19937_64 rng(20240611);
    std::string out =
        R"({"format":"kestrelforge.case-loads","version":1,"generator":"bench","created_utc":"2024-06-11T12:00:00Z",)"
        R"("pressure_basis":null,"ambient_pa":101325.0,"motor":{"id":"gnd_0123456789abcdef01234567","revision":3,)"
        R"("name":"bench motor","grain_od":0.0912,"stack_length":0.75},"case":null,)"
        R"("gas":{"chamber_t":3100.5,"gamma":1.21,"molar_mass":26.3,"cp":2000.0,"viscosity":8.9e-05,"prandtl":0.6},"runs":[)";
    for (int run = 0; run < 4; ++run) {
        if (run) out += ',';
        out += R"({"label":"standard","method":"bench","method_version":"1","burn_end":3.25,"t":)";
        append_list(out, rng, samples, 0, 4);
        out += R"(,"pressure":)";
        append_list(out, rng, samples, 1e5, 8e6);
        out += R"(,"profile_t":)";
        append_list(out, rng, profiles, 0, 4);
        out += R"(,"z":)";
        append_list(out, rng, stations, 0, 1.5);
        out += R"(,"exposed_at":)";
        append_list(out, rng, stations, 0, 4);
        // Each of these keys holds a matrix of 2,000 rows by 25 numbers. That is 50,000 numbers
        // per key and 400,000 over the four runs, the bulk of the text.
        for (const char* key : {"mass_flux", "d_h"}) {
            out += ",\"";
            out += key;
            out += "\":[";
            for (std::size_t i = 0; i < stations; ++i) {
                if (i) out += ',';
                append_list(out, rng, profiles, 0.01, 900);
            }
            out += ']';
        }
        out += '}';
    }
    out += "]}";
    return out;
}

// 5,000 parts with names, notes and addresses: short and long strings, some
// UTF-8 and some escapes.
std::string strings_text() {
    // The words go between quotes as they stand, so their escapes are already JSON source:
    // line\\nbreak in C++ puts a backslash and an n into the text, and the parser has to decode
    // them.
    static constexpr std::string_view words[] = {
        "retaining", "ring", "groove", "Ø 54 mm", "bore", "6061-T6", "anodised", "O-ring", "−40 °C",
        "2 × M5", "ablative", "liner", "\\\"EPDM\\\"", "line\\nbreak", "caf\\u00e9", "tab\\there", "nozzle",
    };
    std::mt19937_64 rng(7);
    const auto sentence = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += words[rng() % std::size(words)];
        }
        return s;
    };
    std::string out = "[";
    for (int i = 0; i < 5000; ++i) {
        if (i) out += ',';
        out += R"({"id":"P-)" + std::to_string(10000 + i) + R"(","name":")" + sentence(2 + rng() % 3) +
               R"(","supplier":")" + sentence(1 + rng() % 2) + R"(","note":")" + sentence(8 + rng() % 30) +
               R"(","url":"https://example.com/parts/)" + std::to_string(i) + R"(?ref=catalog&lang=en"})";
    }
    out += ']';
    return out;
}

// The first call builds all three texts, whichever one it asks for; later calls return references
// to the same strings. The parse benchmarks call it before their loops, so the building is not
// timed. Any value other than 0 and 1 gives the strings text.
const std::string& input(int which) {
    static const std::string catalog(vessora::embedded::catalog_json);
    static const std::string loads = case_loads_text();
    static const std::string strings = strings_text();
    return which == 0 ? catalog : which == 1 ? loads : strings;
}

// Must follow the same numbering as input, or a result carries the wrong label.
const char* input_name(int which) { return which == 0 ? "catalog" : which == 1 ? "case-loads" : "strings"; }

// Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so a whole
// tree shows only in the sum.
std::size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_Kit(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    state.SetLabel(input_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so the time covers freeing it as well as
        // building it.
        auto v = vessora::json::parse(text);
        if (!v) {
            state.SkipWithError(v.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(v->is_object());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    // The loop's trees are freed by now, so the difference is the one tree in kept, which must
    // still be alive at the second reading.
    const std::size_t before = heap_in_use();
    auto kept = vessora::json::parse(text);
    state.counters["tree/byte"] = static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
}
BENCHMARK(BM_Kit)->ArgName("input")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_RapidJson(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    state.SetLabel(input_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        rapidjson::Document d;
        // Without this flag RapidJSON takes a faster path whose doubles can be off in the last
        // bits, which would make the comparison uneven.
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (d.HasParseError()) {
            state.SkipWithError("RapidJSON refused the input");
            break;
        }
        benchmark::DoNotOptimize(d.IsObject());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    // RapidJSON's pool takes memory in chunks, so this figure includes the unused end of the last
    // chunk, which weighs more on a small input.
    const std::size_t before = heap_in_use();
    rapidjson::Document kept;
    kept.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    state.counters["tree/byte"] = static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
}
BENCHMARK(BM_RapidJson)->ArgName("input")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Doubles as the files hold them: 17-digit fractions, whole values, and
// small and large magnitudes that take an exponent.
const std::vector<double>& numbers() {
    static const std::vector<double> xs = [] {
        std::mt19937_64 rng(99);
        std::vector<double> v;
        for (int i = 0; i < 4096; ++i) {
            // The kinds alternate, 1,024 of each, so they weigh the same in the mean time per
            // number.
            switch (i % 4) {
                case 0: v.push_back(seventeen_digits(rng, 0, 1)); break;
                case 1: v.push_back(static_cast<double>(rng() % 100000)); break;
                case 2: v.push_back(seventeen_digits(rng, 1e-9, 1e-6)); break;
                default: v.push_back(static_cast<double>(rng() % 1000) * 0.0254); break;
            }
        }
        return v;
    }();
    return xs;
}

void BM_NumberText(benchmark::State& state) {
    const auto& xs = numbers();
    std::string out;
    for (auto _ : state) {
        for (double x : xs) {
            // Clearing keeps the string's capacity, so the loop times the formatting and not
            // repeated allocation.
            out.clear();
            append_number(out, x);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_NumberText);

void BM_ToChars(benchmark::State& state) {
    const auto& xs = numbers();
    char buf[64];
    for (auto _ : state) {
        for (double x : xs) {
            // This overload writes the shortest text that reads back as the same double, at most
            // 24 characters, so the buffer suffices and the error code needs no check.
            auto r = std::to_chars(buf, buf + sizeof buf, x);
            benchmark::DoNotOptimize(r.ptr);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_ToChars);

}  // namespace
