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

namespace {

// The answer object `text` with its marks as its last member.
std::string with_marks(const MarkLog& log, std::string text) {
    std::string marks = log.take_marks(text);
    text.pop_back();
    text += ",\"marks\":";
    text += marks;
    text += '}';
    return text;
}

// The index just past the JSON value that starts at `at`, its strings
// stepped over whole.
std::size_t past_value(std::string_view s, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        const char c = s[i];
        if (depth == 0 && (c == ',' || c == ']')) return i;
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\') ++i;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

}  // namespace

Answer marked_answer(const MarkLog& log, Answer answer) {
    // A refusal is one sentence on its own: it reads as written.
    if (!answer) return std::unexpected(without_marks(answer.error()));
    if (log.size() == 0 || *answer == "{}") {
        if (has_marks(*answer)) *answer = without_marks(*answer);
        return answer;
    }
    if (answer->starts_with('{') && answer->ends_with('}')) return with_marks(log, std::move(*answer));
    if (!answer->starts_with('[')) return without_marks(*answer);
    // A list answer: each of its objects carries the marks of its own texts.
    const std::string_view list = *answer;
    std::string out = "[";
    for (std::size_t i = 1; i < list.size() && list[i] != ']';) {
        const std::size_t end = past_value(list, i);
        const std::string_view item = list.substr(i, end - i);
        if (out.size() > 1) out += ',';
        if (item.starts_with('{') && item.ends_with('}') && item != "{}") out += with_marks(log, std::string(item));
        else out += without_marks(item);
        i = end < list.size() && list[end] == ',' ? end + 1 : end;
    }
    out += ']';
    return out;
}

}  // namespace vessora::app
