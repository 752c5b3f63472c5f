// Runs the case analysis on one input by hand.
//
//   analyze_check --list-presets                 the preset keys, then every reference
//                                                design's id, one a line
//   analyze_check --preset KEY                   analyse a preset or reference design
//   analyze_check DESIGN.json [CASELOADS.json]   analyse a design, with its motor's
//                                                case loads when given
//   analyze_check --stress-map ...               the same inputs; prints the stress
//                                                map of the analysed design instead
//
// Prints the analysis (or the stress map) as compact JSON in its answer form
// and exits 0, or prints the sentence and exits 1; 2 on misuse.
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/analyze.hpp"
#include "engine/caseloads.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/stressmap.hpp"
#include "tests/read_file.hpp"

namespace {

using namespace vessora;

int usage() {
    std::fputs("usage: analyze_check --list-presets | [--stress-map] (--preset KEY | DESIGN.json [CASELOADS.json])\n",
               stderr);
    return 2;
}

void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int list_presets() {
    for (const SizePreset& p : size_presets()) print_line(p.key);
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) print_line(r.key + ":" + reload.name);
    }
    return 0;
}

bool stress_map = false;

std::expected<std::string, std::string> analyse(const CaseDesign& design, const CaseLoads* loads) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    std::string out;
    if (stress_map) {
        auto map = build_stress_map(*analysis);
        if (!map) return std::unexpected(map.error());
        write_stress_map_json(*map, out);
    } else {
        write_analysis_json(*analysis, out);
    }
    return out;
}

std::expected<std::string, std::string> analyse_files(const char* design_path, const char* loads_path) {
    auto text = tools::read_file(design_path);
    if (!text) return std::unexpected(text.error());
    auto design = json::read_text<CaseDesign>(*text);
    if (!design) return std::unexpected(design.error());
    std::optional<CaseLoads> loads;
    if (loads_path) {
        auto loads_text = tools::read_file(loads_path);
        if (!loads_text) return std::unexpected(loads_text.error());
        auto read = parse_case_loads(*loads_text);
        if (!read) return std::unexpected(read.error());
        loads = std::move(*read);
    }
    return analyse(*design, loads ? &*loads : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--stress-map") {
        stress_map = true;
        --argc;
        ++argv;
    }
    const std::string_view first = argc > 1 ? argv[1] : "";
    std::expected<std::string, std::string> result;
    if (argc == 2 && first == "--list-presets" && !stress_map) {
        return list_presets();
    } else if (argc == 3 && first == "--preset") {
        auto design = template_design(argv[2], Hardware::imperial);
        result = design ? analyse(*design, nullptr) : std::unexpected(design.error());
    } else if ((argc == 2 || argc == 3) && !first.starts_with("--")) {
        result = analyse_files(argv[1], argc == 3 ? argv[2] : nullptr);
    } else {
        return usage();
    }
    print_line(result ? *result : result.error());
    return result ? 0 : 1;
}
