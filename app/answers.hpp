// Answers that hand the page a design to keep.
//
// The page keeps the design it is answered with and sends it back with its
// next command, so a design goes out only when it can come back: the
// compact writer writes a number that is not finite as null, which no number
// member reads back (and where a member takes null it would silently read
// back as none). Such a design fails the answer with one sentence naming the
// first such number in the order the answer writes it.
//
// Every answer that carries a design to keep (`aft_fix`, `template`,
// `fit_case`, `motor_nozzle`, fix cards, nozzle cards, request candidates)
// writes it with write_case_design_json; an answer that only shows a design
// (the analysis) may keep its nulls and writes it with json::append_compact.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/runtime.hpp"
#include "engine/design.hpp"
#include "engine/marks.hpp"

namespace vessora::app {

// "The design could not be sent to the page: {path} is not a finite number."
std::string design_not_sendable(std::string_view path);

// Nothing when every number of the design is finite; else the sentence
// above, naming the first one ("tube.wall", "liner.epdm.stock[2]").
std::expected<void, std::string> check_design_answer(const CaseDesign& design);

// Appends the design as one compact JSON object in declaration order (the
// value only: a caller placing it under a key writes the key first), or
// fails with check_design_answer's sentence, appending nothing.
std::expected<void, std::string> write_case_design_json(const CaseDesign& design, std::string& out);

// Appends the member "design" to the answer object being written (a comma
// first unless the object was just opened), with write_case_design_json's
// refusal; nothing is appended on one.
std::expected<void, std::string> put_design_field(std::string& out, const CaseDesign& design);

// The answer of `aft_fix` and `template`: the design's text alone, or the
// command's own sentence unchanged, or the writer's sentence.
Answer respond_design(std::expected<CaseDesign, std::string> outcome);

// `answer` with a last member "marks": where each quantity that `log` noted
// stands in the answer's texts (MarkLog::take_marks), for the page to write
// in the user's units; for a list answer, each object of the list gets the
// marks of its own texts. An error, and an answer of another form, is given
// back with its marks taken out.
Answer marked_answer(const MarkLog& log, Answer answer);

// The answer of `work` with the marks of the quantities its texts wrote.
template <class Work>
Answer marked_work(Work&& work) {
    MarkLog log;
    Answer answer;
    {
        const MarkScope scope(&log);
        answer = work();
    }
    return marked_answer(log, std::move(answer));
}

}  // namespace vessora::app
