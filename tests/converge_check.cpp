// The stress map's hot spots against their models refined, by hand.
//
//   converge_check [--factors LIST] [--ccx LIST] KEY...
//
// KEY is a preset, a reference design, or one of the two designs of the
// convergence test (12in-40-screws, 98mm-thick-plate). For each hot spot of
// the design's map: the map's value, then the peak of its model solved
// again at each mesh factor of --factors (default 1,2,3,4; the tube refined
// together with the strip it loads), and with --ccx the same models solved
// by CalculiX at each factor of that list. Then each strip's side load, the
// hoop force the tube hands it, at each factor (from ccx's displacements for
// the ccx factors). Values in MPa and N; the last column of a spot is the
// map's value against the finest peak.
// Exits 1 when a design or a model fails, 2 on misuse.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "tests/fixtures/calculix.hpp"
#include "tests/fixtures/refined_map.hpp"

namespace {

using namespace vessora;

std::vector<double> factor_list(std::string_view text) {
    std::vector<double> out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        out.push_back(std::strtod(std::string(text.substr(0, comma)).c_str(), nullptr));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return out;
}

// The peak of ccx's solution over the nodes the model counts.
std::expected<double, std::string> ccx_peak(const stress_fixture::RefinedPeak& r, const std::filesystem::path& dir) {
    auto solved = calculix::solve(r.model, dir);
    if (!solved) return std::unexpected(solved.error());
    double peak = 0;
    for (std::size_t v = 0; v < solved->stresses.size(); ++v)
        if (r.counted[v]) peak = std::fmax(peak, node_value(solved->stresses[v], r.metal));
    return peak;
}

// Each strip's side load from the tube as ccx solves it: the hoop force
// over the strip's length, integrated from ccx's displacements.
std::array<std::string, 2> ccx_side_loads(const CaseAnalysis& a, const TubeResult& t, const std::filesystem::path& dir) {
    const std::array bands{stressmap::strip_band(a, CaseEnd::forward), stressmap::strip_band(a, CaseEnd::aft)};
    if (!bands[0] && !bands[1]) return {};
    auto solved = calculix::solve(t.model, dir);
    if (!solved) return {solved.error(), solved.error()};
    std::array<std::string, 2> out;
    for (std::size_t k = 0; k < 2; ++k)
        if (bands[k]) out[k] = fmt::format("{:.1f}", stressmap::hoop_force(t.model, solved->displacements, *bands[k]));
    return out;
}

int check(const std::string& key, const std::vector<double>& factors, const std::vector<double>& ccx_factors,
          const std::filesystem::path& scratch) {
    auto a = stress_fixture::map_design(key);
    if (!a) {
        fmt::print("{}: {}\n", key, a.error());
        return 1;
    }
    auto map = build_stress_map(*a);
    if (!map) {
        fmt::print("{}: {}\n", key, map.error());
        return 1;
    }
    const std::vector<HotSpot>& spots = map->hot_spots;
    std::vector<std::string> lines;
    std::vector<double> finest(spots.size(), 0);
    for (const HotSpot& spot : spots)
        lines.push_back(fmt::format("{} | {} | {} | map {:.3f}", key, spot.field, spot.label, spot.s / 1e6));
    std::array<std::string, 2> sides{fmt::format("{} | fwd side load (N)", key),
                                     fmt::format("{} | aft side load (N)", key)};
    int status = 0;
    auto solve_all = [&](double c, bool ccx) {
        const stress_fixture::RefinedMap refined = stress_fixture::refined_map(*a, spots, c);
        for (std::size_t i = 0; i < spots.size(); ++i) {
            const auto& r = refined.peaks[i];
            auto peak = r ? (ccx ? ccx_peak(*r, scratch) : std::expected<double, std::string>(r->s))
                          : std::expected<double, std::string>(std::unexpected(r.error()));
            if (!peak) {
                lines[i] += fmt::format(" | {}f{}: {}", ccx ? "ccx " : "", c, peak.error());
                status = 1;
                continue;
            }
            finest[i] = *peak;
            lines[i] += fmt::format(" | {}f{} {:.3f}", ccx ? "ccx " : "", c, *peak / 1e6);
        }
        if (!refined.tube) return;
        const auto ccx_sides = ccx ? ccx_side_loads(*a, *refined.tube, scratch) : std::array<std::string, 2>{};
        for (std::size_t k = 0; k < 2; ++k) {
            if (!stressmap::strip_band(*a, k == 0 ? CaseEnd::forward : CaseEnd::aft)) continue;
            sides[k] += ccx ? fmt::format(" | ccx f{} {}", c, ccx_sides[k])
                            : fmt::format(" | f{} {:.1f}", c, refined.tube->side_loads[k]);
        }
    };
    for (double c : factors) solve_all(c, false);
    for (double c : ccx_factors) solve_all(c, true);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        if (finest[i] > 0) lines[i] += fmt::format(" | {:+.2f} %", 100 * (spots[i].s / finest[i] - 1));
        fmt::print("{}\n", lines[i]);
    }
    for (std::size_t k = 0; k < 2; ++k)
        if (stressmap::strip_band(*a, k == 0 ? CaseEnd::forward : CaseEnd::aft)) fmt::print("{}\n", sides[k]);
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> factors{1, 2, 3, 4};
    std::vector<double> ccx_factors;
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--factors" || arg == "--ccx") && i + 1 < argc) {
            (arg == "--ccx" ? ccx_factors : factors) = factor_list(argv[++i]);
        } else if (arg.starts_with("--")) {
            std::fputs("usage: converge_check [--factors LIST] [--ccx LIST] KEY...\n", stderr);
            return 2;
        } else {
            keys.emplace_back(arg);
        }
    }
    if (keys.empty()) {
        std::fputs("usage: converge_check [--factors LIST] [--ccx LIST] KEY...\n", stderr);
        return 2;
    }
    // ccx leaves its files in its working folder: a scratch folder of our own.
    const auto scratch = std::filesystem::temp_directory_path() / fmt::format("converge_check-{}", ::getpid());
    std::filesystem::create_directories(scratch);
    int status = 0;
    for (const std::string& key : keys) status = std::max(status, check(key, factors, ccx_factors, scratch));
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}
