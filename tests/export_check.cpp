// Writes the exports of one case by hand.
//
//   export_check drawings --preset KEY [--metric] OUT.pdf
//   export_check drawings DESIGN.json [--metric] OUT.pdf
//   export_check package (--preset KEY | DESIGN.json) [--metric] OUT_DIR
//   export_check step|stl|dxf (--preset KEY | DESIGN.json) [--metric] OUT_DIR
//
// The case is a preset or reference design (imperial hardware) or a design
// file, analysed without case loads. `--metric` writes millimetres, else
// inches (STL is always in millimetres). `package` writes every file of the
// parts package (one set, as machined) below OUT_DIR; `step`, `stl` and
// `dxf` write the package's STEP files, STL files or profiles DXF into
// OUT_DIR. Every export is dated 2025-01-15, so that the same
// case gives the same bytes. Exits 0 when the files are written, 1 with the
// sentence when they are not, 2 on misuse.
//
// A further export is one more entry in `kExports`: its name and a function
// from the analysed case and the options to the files it writes.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/interop.hpp"
#include "engine/package.hpp"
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

// The files of one export: a path below OUT_DIR each, or an empty path for
// an export written to OUT itself.
using Files = std::vector<PackageEntry>;

struct Export {
    std::string_view name;
    std::string_view usage;
    std::expected<Files, std::string> (*write)(const CaseAnalysis&, const Options&);
};

std::expected<Files, std::string> drawings(const CaseAnalysis& analysis, const Options& options) {
    auto pdf = build_drawing_set(analysis, options.metric, fixed_clock);
    if (!pdf) return std::unexpected(std::move(pdf.error()));
    return Files{{"", std::string(pdf->begin(), pdf->end())}};
}

std::expected<Files, std::string> package(const CaseAnalysis& analysis, const Options& options) {
    return write_order_package(analysis, {1, SurfaceFinish::as_machined, options.metric ? UnitSystem::si : UnitSystem::imperial},
                               fixed_clock);
}

// The package's files whose names end in `suffix`, by their names alone.
std::expected<Files, std::string> package_files(const CaseAnalysis& analysis, const Options& options,
                                                std::string_view suffix) {
    Files files;
    std::expected<Files, std::string> all = package(analysis, options);
    if (!all) return all;
    for (PackageEntry& e : *all) {
        if (!e.path.ends_with(suffix)) continue;
        e.path = std::filesystem::path(e.path).filename().string();
        files.push_back(std::move(e));
    }
    return files;
}

std::expected<Files, std::string> step(const CaseAnalysis& analysis, const Options& options) {
    auto files = package_models(
        analysis, {1, SurfaceFinish::as_machined, options.metric ? UnitSystem::si : UnitSystem::imperial}, fixed_clock);
    if (!files) return files;
    for (PackageEntry& e : *files) e.path = std::filesystem::path(e.path).filename().string();
    return files;
}

std::expected<Files, std::string> stl(const CaseAnalysis& analysis, const Options& options) {
    return package_files(analysis, options, ".stl");
}

std::expected<Files, std::string> dxf(const CaseAnalysis& analysis, const Options& options) {
    return package_files(analysis, options, "-profiles.dxf");
}

constexpr Export kExports[] = {
    {"drawings", "drawings (--preset KEY | DESIGN.json) [--metric] OUT.pdf", drawings},
    {"package", "package (--preset KEY | DESIGN.json) [--metric] OUT_DIR", package},
    {"step", "step (--preset KEY | DESIGN.json) [--metric] OUT_DIR", step},
    {"stl", "stl (--preset KEY | DESIGN.json) OUT_DIR", stl},
    {"dxf", "dxf (--preset KEY | DESIGN.json) [--metric] OUT_DIR", dxf},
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
        for (std::size_t i = 0; result && i < result->size(); ++i) {
            const PackageEntry& file = (*result)[i];
            const std::filesystem::path target =
                file.path.empty() ? std::filesystem::path(options->out) : std::filesystem::path(options->out) / file.path;
            std::error_code ec;
            std::filesystem::create_directories(target.parent_path(), ec);
            auto written = write_file_atomic(target, file.bytes);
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
