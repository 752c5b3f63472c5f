// Tries the JSON readers on a file by hand.
//
//   json_check FILE                parse into the value tree: "ok" or the message
//   json_check --design FILE       read the top-level value as a case design through
//                                  the value tree and print it as compact text
//   json_check --design-text FILE  the same, reading straight from the text
//   json_check --case-loads FILE   read a case-loads file (head, record, run checks)
//                                  and print the record as compact text
//   json_check --vcase FILE        read a design file (.vcase) and print its design
//                                  as compact text
//   json_check --motor-design FILE read a Granulon motor design file (.gmd) as the
//                                  program reads it from the shared folder and
//                                  print what a case needs of the motor
//   json_check --request FILE      read a case request with all its checks and
//                                  print the record as compact text
//
// Exit 0 when the file reads, 1 with the message when it does not (a file
// that is missing, a folder or not a regular file included), 2 on misuse.
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/fit.hpp"
#include "engine/interop.hpp"
#include "engine/json.hpp"
#include "engine/library.hpp"
#include "engine/record.hpp"
#include "engine/request.hpp"
#include "engine/sibling.hpp"
#include "tests/read_file.hpp"

namespace {

using vessora::json::parse;
using vessora::tools::read_file;

int usage() {
    std::fputs("usage: json_check [--design | --design-text | --case-loads | --vcase | --motor-design | --request] FILE\n",
               stderr);
    return 2;
}

int report(const std::expected<std::string, std::string>& r) {
    std::fputs((r ? *r : r.error()).c_str(), stdout);
    std::fputc('\n', stdout);
    return r ? 0 : 1;
}

std::expected<std::string, std::string> run(std::string_view mode, const std::string& text) {
    using namespace vessora;
    if (mode.empty()) {
        auto v = parse(text);
        if (!v) return std::unexpected(v.error());
        return "ok";
    }
    if (mode == "--design") {
        auto v = parse(text);
        if (!v) return std::unexpected(v.error());
        auto d = json::read<CaseDesign>(*v);
        if (!d) return std::unexpected(d.error());
        return json::to_compact(*d);
    }
    if (mode == "--case-loads") {
        auto loads = parse_case_loads(text);
        if (!loads) return std::unexpected(loads.error());
        std::string out;
        write_case_loads_json(*loads, out);
        return out;
    }
    if (mode == "--motor-design") {
        auto motor = read_granulon_design(text, nullptr);
        if (!motor) return std::unexpected(motor.error());
        std::string out;
        write_motor_design_json(*motor, out);
        return out;
    }
    if (mode == "--vcase") {
        auto d = read_case_file(text);
        if (!d) return std::unexpected(d.error());
        return json::to_compact(*d);
    }
    if (mode == "--request") {
        auto r = read_case_request(text);
        if (!r) return std::unexpected(r.error());
        std::string out;
        request_to_json(*r, out);
        return out;
    }
    auto d = json::read_text<CaseDesign>(text);
    if (!d) return std::unexpected(d.error());
    return json::to_compact(*d);
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode;
    const char* path = nullptr;
    if (argc == 2) {
        path = argv[1];
    } else if (argc == 3) {
        mode = argv[1];
        path = argv[2];
        if (mode != "--design" && mode != "--design-text" && mode != "--case-loads" &&
            mode != "--vcase" && mode != "--motor-design" && mode != "--request")
            return usage();
    } else {
        return usage();
    }
    // A motor design file comes from Granulon: read as the program reads it.
    if (mode == "--motor-design") {
        auto text = vessora::read_shared_text(path, vessora::MOTOR_FILE_LIMIT);
        if (!text) return report(std::unexpected(fmt::format("Could not read {}: {}", path, text.error().text)));
        return report(run(mode, *text));
    }
    auto text = read_file(path);
    if (!text) return report(std::unexpected(text.error()));
    return report(run(mode, *text));
}
