// Writes the exports of one case by hand.
//
//   export_check drawings --preset KEY [--metric] OUT.pdf
//   export_check drawings DESIGN.json [--metric] OUT.pdf
//
// The case is a preset or reference design (imperial hardware) or a design
// file, analysed without case loads. Every export is dated 2025-01-15, so
// that the same case gives the same bytes. Exits 0 when the file is written,
// 1 with the sentence when it is not, 2 on misuse.
//
// A further export is one more entry in `kExports`: its name and a function
// from the analysed case and the options to the bytes of the file.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/interop.hpp"
#include "engine/record.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/read_file.hpp"

namespace {

using namespace vessora;

using parts_fixture::fixed_clock;  // 2025-01-15

struct Options {
    std::string_view preset;  // empty: `design` names a file
    std::string_view design;
    std::string_view out;
    bool metric = false;
};

struct Export {
    std::string_view name;
    std::string_view usage;
    std::expected<std::string, std::string> (*write)(const CaseAnalysis&, const Options&);
};

std::expected<std::string, std::string> drawings(const CaseAnalysis& analysis, const Options& options) {
    const std::vector<std::uint8_t> pdf = build_drawing_set(analysis, options.metric, fixed_clock);
    return std::string(pdf.begin(), pdf.end());
}

constexpr Export kExports[] = {
    {"drawings", "drawings (--preset KEY | DESIGN.json) [--metric] OUT.pdf", drawings},
};

int usage() {
    std::fputs("usage:\n", stderr);
    for (const Export& e : kExports) std::fprintf(stderr, "  export_check %.*s\n", int(e.usage.size()), e.usage.data());
    return 2;
}

// --preset KEY or a design file, --metric, then the output path last.
std::expected<Options, std::string> read_options(std::span<char*> args) {
    Options o;
    std::vector<std::string_view> plain;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--preset" && i + 1 < args.size()) {
            o.preset = args[++i];
        } else if (a == "--metric") {
            o.metric = true;
        } else if (a.starts_with("--")) {
            return std::unexpected(std::string(a));
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != (o.preset.empty() ? 2u : 1u)) return std::unexpected("arguments");
    if (o.preset.empty()) o.design = plain.front();
    o.out = plain.back();
    return o;
}

std::expected<CaseAnalysis, std::string> analysed(const Options& o) {
    if (!o.preset.empty()) return parts_fixture::analysed_template(o.preset);
    auto text = tools::read_file(std::string(o.design).c_str());
    if (!text) return std::unexpected(text.error());
    auto design = json::read_text<CaseDesign>(*text);
    if (!design) return std::unexpected(design.error());
    return analyze_design(*design, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    for (const Export& e : kExports) {
        if (e.name != name) continue;
        const auto options = read_options(std::span(argv + 2, argv + argc));
        if (!options) return usage();
        const auto analysis = analysed(*options);
        auto result = analysis ? e.write(*analysis, *options) : std::unexpected(analysis.error());
        if (result) {
            auto written = write_file_atomic(std::string(options->out), *result);
            if (!written) result = std::unexpected(written.error());
        }
        if (!result) {
            std::fprintf(stdout, "%s\n", result.error().c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
