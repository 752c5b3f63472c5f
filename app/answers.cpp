#include "app/answers.hpp"

#include <utility>

#include <fmt/format.h>

#include "engine/record.hpp"

namespace vessora::app {

std::string design_not_sendable(std::string_view path) {
    return fmt::format("The design could not be sent to the page: {} is not a finite number.", path);
}

std::expected<void, std::string> check_design_answer(const CaseDesign& design) {
    if (auto path = json::first_non_finite(design)) return std::unexpected(design_not_sendable(*path));
    return {};
}

std::expected<void, std::string> write_case_design_json(const CaseDesign& design, std::string& out) {
    if (auto checked = check_design_answer(design); !checked) return checked;
    json::append_compact(out, design);
    return {};
}

std::expected<void, std::string> put_design_field(std::string& out, const CaseDesign& design) {
    if (auto checked = check_design_answer(design); !checked) return checked;
    if (!out.empty() && out.back() != '{') out += ',';
    out += "\"design\":";
    json::append_compact(out, design);
    return {};
}

Answer respond_design(std::expected<CaseDesign, std::string> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The design is dropped as soon as it is written.
    const CaseDesign design = std::move(*outcome);
    std::string text;
    text.reserve(128);
    if (auto written = write_case_design_json(design, text); !written) return std::unexpected(written.error());
    return text;
}

Answer marked_answer(const MarkLog& log, Answer answer) {
    // A refusal is one sentence on its own: it reads as written.
    if (!answer) return std::unexpected(without_marks(answer.error()));
    if (log.size() == 0 || !answer->starts_with('{') || !answer->ends_with('}') || *answer == "{}") {
        if (has_marks(*answer)) *answer = without_marks(*answer);
        return answer;
    }
    std::string marks = log.take_marks(*answer);
    answer->pop_back();
    *answer += ",\"marks\":";
    *answer += marks;
    *answer += '}';
    return answer;
}

}  // namespace vessora::app
