/*
 * Runs the three design studies as jobs and turns their results into the page's JSON. Each command
 * hands design_loads_job a function that receives the design and its loads; the stress map and the
 * fix search first analyse the design and stop at its error, while the nozzle options go straight
 * to the engine. Cards that carry a design are checked before they are sent.
 */
#include "app/studies.hpp"

#include <utility>

#include "app/analysis.hpp"
#include "app/answers.hpp"
#include "engine/analyze.hpp"

namespace vessora::app {

std::expected<StressMap, std::string> stress_map_blocking(const CaseDesign& design, const CaseLoads* loads) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    return build_stress_map(*analysis);
}

std::expected<Job, std::string> stress_map_command(const Call& call) {
    return design_loads_job(call, [](const CaseDesign& design, const CaseLoads* loads) -> Answer {
        auto map = stress_map_blocking(design, loads);
        if (!map) return std::unexpected(map.error());
        std::string out;
        write_stress_map_json(*map, out);
        return out;
    });
}

std::expected<FixSearch, std::string> suggest_fixes_blocking(const CaseDesign& design, const CaseLoads* loads) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    // The analysis is passed on, so the search starts from the result already computed.
    return find_fixes(design, loads, *analysis);
}

std::expected<Job, std::string> suggest_fixes_command(const Call& call) {
    return design_loads_job(call, [](const CaseDesign& design, const CaseLoads* loads) -> Answer {
        auto search = suggest_fixes_blocking(design, loads);
        if (!search) return std::unexpected(search.error());
        return fix_search_answer(*search);
    });
}

// One card that fails the check replaces the whole answer with its error, unlike
// nozzle_options_answer, which swaps only that card.
Answer fix_search_answer(const FixSearch& search) {
    for (const FixSuggestion& card : search.suggestions) {
        if (auto sendable = check_design_answer(card.design); !sendable) return std::unexpected(sendable.error());
    }
    return fix_search_json(search);
}

// Takes the options by value because failing cards are overwritten in place; their number and
// order stay the same.
std::string nozzle_options_answer(std::vector<NozzleOption> options, const CaseDesign& sent) {
    for (NozzleOption& card : options) {
        if (auto sendable = check_design_answer(card.design); !sendable)
            card = unbuilt_nozzle_option(card, sent, std::move(sendable.error()));
    }
    std::string out;
    write_nozzle_options_json(options, out);
    return out;
}

std::expected<Job, std::string> nozzle_options_command(const Call& call) {
    return design_loads_job(call, [](const CaseDesign& design, const CaseLoads* loads) -> Answer {
        return nozzle_options_answer(nozzle_layout_options(design, loads), design);
    });
}

CommandRows studies_commands() {
    using enum RunsAs;
    // Static, so the rows still exist after the function has returned.
    static constexpr Command rows[] = {
        {"stress_map", task_with_job, nullptr, stress_map_command},
        {"suggest_fixes", task_with_job, nullptr, suggest_fixes_command},
        {"nozzle_options", task_with_job, nullptr, nozzle_options_command},
    };
    return rows;
}

}  // namespace vessora::app
