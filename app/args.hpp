// The records that commands take as arguments, each named once, and the step
// that reads one out of a command's parsed arguments.
//
// A command names what it reads by one of the arguments below:
//
//     auto design = app::read_arg(args, app::design_arg, "analyze_case");
//     if (!design) return std::unexpected(design.error());   // the whole answer
//
// There is no reader here: every record is read by the engine's record kit
// (engine/record.hpp) from the member statement beside the record, the one
// that also reads the design file and writes every answer. The request's
// parse and the scalar arguments (`asNew`, `quantity`, `units`...) are the
// dispatcher's. What the kit does with an argument, and the page relies on:
//
// 1. Only the parsed tree is read. The parse keeps the last value of a key
//    given twice and hands an object's members over in byte order of their
//    keys: of two bad members the one whose key sorts first is reported, and a
//    bad member before a missing one, which is settled afterwards in
//    declaration order. So there is no "duplicate field" and no line and
//    column in these reasons (both belong to text read straight), and a
//    record given as an array with elements to spare fails with "invalid
//    length {n}, expected fewer elements in array".
// 2. The argument step: a missing key, or arguments that are not an object,
//    give "command {command} missing required key {key}"; a record's failure
//    is passed on as it stands, naming no path; either is wrapped as
//    "invalid args `{key}` for command `{command}`: {reason}". An optional
//    argument that is absent or null is none, and no reader runs.
// 3. Unions tagged by a member ("style" of the retention, "kind" of the EPDM
//    records): the tag is judged before any member kept beside it, so an
//    unknown tag is reported even beside bad members; `[]` gives "missing
//    field `style`"; elements beyond the variant's members give "invalid
//    length {n}, expected {m} elements in sequence"; a unit enumeration among
//    the kept members takes `{}` beside its name as well as null
//    ({"socket_cap": {}}), which one read straight from the tree refuses
//    ("invalid type: map, expected unit").
// 4. A pair of numbers (a snap ring's groove) is "a tuple of size 2": "invalid
//    length {i}, expected a tuple of size 2" when short, "invalid length {n},
//    expected 2 elements in sequence" when long.
// 5. A number in a reason is written as answers write numbers: "floating point
//    `3.0`", "floating point `1e+30`". The parse holds -0 and integers beyond
//    64 bits as floats, so a u32 member given -0 or 18446744073709551616
//    reports "invalid type: floating point `-0.0`, expected u32" and
//    "floating point `1.8446744073709552e+19`".
// 6. No argument record keeps unknown keys or reads null as its default: an
//    unknown key (also one differing from a member's only in letter case) is
//    skipped unread, and null reads as none only where none is a value.
//
// The EPDM liner arrives in the design file's form as the `epdm` of the
// design's liner, read by the one member list per record in engine/epdm.cpp
// that serves files and arguments alike. Among the members kept beside a
// "kind" (and everything nested in them):
//   - a nested tag may also be the variant's position: "invalid value:
//     integer `{n}`, expected variant index 0 <= i < {count}" past the end,
//     "invalid type: integer `-1`, expected variant identifier" below zero;
//   - a record given as an array with elements to spare gives "invalid length
//     {n}, expected {c} elements in sequence", in place of rule 1's text;
//   - a name takes `{}` beside it as well as null (rule 3).
// Straight from the tree none of these hold: the material's `preset`, a
// measurement's `zone` and the preparation kinds of the propellant bond's
// `epdm_side_prep` refuse the position, the empty object and so on. A
// variant's own record is named "struct variant {Enum}::{Variant}" in
// reasons ("... Plasma with 3 elements", "... with 1 element" for one); a
// variant that carries nothing ignores the other members of an object and
// refuses any element after its tag ("expected 0 elements in sequence").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bom.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/interop.hpp"
#include "engine/json.hpp"
#include "engine/request.hpp"
#include "engine/sibling.hpp"

namespace vessora::app {

// An argument a command must be given, under its key, holding a T.
template <class T>
struct Arg {
    std::string_view key;
};

// An argument a command may go without: absent or null is none.
template <class T>
struct OptionalArg {
    std::string_view key;
};

// The case design: `analyze_case`, `nozzle_options`, `suggest_fixes`,
// `stress_map`, `save_case`, `fit_case`, `motor_nozzle`, `export_package`,
// `export_one`, `send_to_granulon`, `aft_fix`.
inline constexpr Arg<CaseDesign> design_arg{"design"};
// A motor link on its own: `link_check`.
inline constexpr Arg<MotorLink> link_arg{"link"};
// The fastener system of a starting design: `template`.
inline constexpr Arg<Hardware> hardware_arg{"hardware"};
// The finish of the made metal parts: `export_package` (none: as machined).
inline constexpr OptionalArg<SurfaceFinish> finish_arg{"finish"};
// The case whose firings are graded: `firings`.
inline constexpr Arg<CaseKey> case_arg{"case"};

// The case loads of the design's motor: `analyze_case`, `stress_map`,
// `suggest_fixes`, `nozzle_options`, `export_one`, `export_package`,
// `save_case`, `send_to_granulon` (none: the loads typed into the design).
inline constexpr OptionalArg<CaseLoads> loads_arg{"loads"};
// The aft end's new layout by name: `aft_fix`.
inline constexpr Arg<std::string> layout_arg{"layout"};
// A size preset's key or a reference reload's: `template`.
inline constexpr Arg<std::string> preset_arg{"preset"};
// Whether the page's case has changes that are not saved: `set_dirty`.
inline constexpr Arg<bool> dirty_arg{"dirty"};
// The web link to open: `open_link`.
inline constexpr Arg<std::string> url_arg{"url"};
// Which folder of the shared folder to open: `open_folder`.
inline constexpr Arg<std::string> which_arg{"which"};
// Store the design as a new case: `save_case`.
inline constexpr Arg<bool> as_new_arg{"asNew"};
// A design file to open (none: ask with the open dialog): `open_case`.
inline constexpr OptionalArg<std::string> path_arg{"path"};
// A case id: `case_by_id`.
inline constexpr Arg<std::string> id_arg{"id"};
// A file name of the case library (`library_remove`) or of the Motors
// folder (`fit_case`).
inline constexpr Arg<std::string> file_arg{"file"};
// The fitting and export commands' own: the spacer length of `fit_case`,
// the throat and exit of `motor_nozzle`, the document and units of
// `export_one` and the units and count of `export_package`.
inline constexpr Arg<double> spacer_arg{"spacer"};
inline constexpr Arg<double> throat_arg{"throatD"};
inline constexpr OptionalArg<double> exit_arg{"exitD"};
inline constexpr Arg<std::string> kind_arg{"kind"};
inline constexpr Arg<UnitSystem> units_arg{"units"};
inline constexpr OptionalArg<std::uint32_t> quantity_arg{"quantity"};
// A Granulon motor design id: `caseloads_read`.
inline constexpr Arg<std::string> motor_id_arg{"motorId"};

// What the page holds of a motor's loads, against which `link_check` tells
// whether Granulon wrote them again. Named "Seen" in reasons, as the page
// knows it; not the case a reply names (engine/sibling.hpp).
struct SeenLoads {
    static constexpr std::string_view json_name = "Seen";
    std::uint32_t revision = 0;
    std::string created_utc;
    std::optional<double> peak_gauge;  // Pa gauge
    std::vector<std::string> runs;     // the run labels in the file's order
    bool operator==(const SeenLoads&) const = default;
};
template <class Io>
void members(Io& io, SeenLoads& s) {
    io.opt("revision", s.revision, 0u);
    io.opt("created_utc", s.created_utc, {});
    io.opt("peak_gauge", s.peak_gauge, std::nullopt);
    io.opt("runs", s.runs, {});
}
// None: the page holds no loads.
inline constexpr OptionalArg<SeenLoads> seen_arg{"seen"};
// The inbox commands' own: the case whose suggestions still wait
// (`sent_waiting`), the choices a request's cases are designed under (none:
// the request's own; `design_case_request`), and the values offered to
// Granulon with the reason given (`send_to_granulon`).
inline constexpr Arg<std::string> case_id_arg{"case"};
inline constexpr OptionalArg<Wants> wants_arg{"wants"};
// The inbox file a listed request or reply was found in (none: the one named
// by its id): `dismiss_case_request`, `design_case_request`, `archive_reply`.
inline constexpr OptionalArg<std::string> request_file_arg{"file"};
inline constexpr Arg<std::vector<std::string>> keys_arg{"keys"};
inline constexpr Arg<std::string> reason_arg{"reason"};

// The page's argument text for `command`, parsed; or, when it is no JSON (a
// lone surrogate escape, nesting past the parser's limit...), the call's whole
// answer: "The arguments of {command} could not be read: {reason}.", with the
// parser's reason.
std::expected<json::Value, std::string> parse_arguments(std::string_view command, std::string_view text);

// The argument read from `args` for `command`, or the command's whole answer:
// "invalid args `{key}` for command `{command}`: {reason}".
std::expected<CaseDesign, std::string> read_arg(const json::Value& args, Arg<CaseDesign> arg, std::string_view command);
std::expected<MotorLink, std::string> read_arg(const json::Value& args, Arg<MotorLink> arg, std::string_view command);
std::expected<Hardware, std::string> read_arg(const json::Value& args, Arg<Hardware> arg, std::string_view command);
std::expected<CaseKey, std::string> read_arg(const json::Value& args, Arg<CaseKey> arg, std::string_view command);
std::expected<UnitSystem, std::string> read_arg(const json::Value& args, Arg<UnitSystem> arg, std::string_view command);
std::expected<std::optional<SurfaceFinish>, std::string> read_arg(const json::Value& args, OptionalArg<SurfaceFinish> arg,
                                                                  std::string_view command);
std::expected<std::optional<CaseLoads>, std::string> read_arg(const json::Value& args, OptionalArg<CaseLoads> arg,
                                                              std::string_view command);
std::expected<std::optional<SeenLoads>, std::string> read_arg(const json::Value& args, OptionalArg<SeenLoads> arg,
                                                              std::string_view command);
std::expected<std::optional<Wants>, std::string> read_arg(const json::Value& args, OptionalArg<Wants> arg,
                                                          std::string_view command);
std::expected<std::vector<std::string>, std::string> read_arg(const json::Value& args, Arg<std::vector<std::string>> arg,
                                                              std::string_view command);
// Plain values: a text as sent (nothing trimmed), a boolean, a number, a
// count that fits 32 bits ("invalid type: floating point `1.5`, expected u32").
std::expected<std::string, std::string> read_arg(const json::Value& args, Arg<std::string> arg, std::string_view command);
std::expected<bool, std::string> read_arg(const json::Value& args, Arg<bool> arg, std::string_view command);
std::expected<double, std::string> read_arg(const json::Value& args, Arg<double> arg, std::string_view command);
std::expected<std::optional<std::string>, std::string> read_arg(const json::Value& args, OptionalArg<std::string> arg,
                                                                std::string_view command);
std::expected<std::optional<double>, std::string> read_arg(const json::Value& args, OptionalArg<double> arg,
                                                           std::string_view command);
std::expected<std::optional<std::uint32_t>, std::string> read_arg(const json::Value& args,
                                                                  OptionalArg<std::uint32_t> arg,
                                                                  std::string_view command);

// Several arguments, read in the order named: their values, or the first
// failure, the command's whole answer (nothing after it is read).
//
//     auto read = app::read_args(args, command, app::design_arg, app::loads_arg);
//     if (!read) return std::unexpected(std::move(read.error()));
//     auto& [design, loads] = *read;
template <class... Specs>
auto read_args(const json::Value& args, std::string_view command, Specs... specs)
    -> std::expected<std::tuple<typename decltype(read_arg(args, specs, command))::value_type...>, std::string> {
    std::optional<std::string> failure;
    auto one = [&]<class Spec>(Spec spec) {
        using Value = typename decltype(read_arg(args, spec, command))::value_type;
        if (failure) return Value{};
        auto read = read_arg(args, spec, command);
        if (!read) {
            failure = std::move(read.error());
            return Value{};
        }
        return Value(std::move(*read));
    };
    // The elements of a braced list are read in order, left to right.
    std::tuple<typename decltype(read_arg(args, specs, command))::value_type...> values{one(specs)...};
    if (failure) return std::unexpected(std::move(*failure));
    return values;
}

// The test of a file name the page sends (engine/interop.hpp).
using vessora::is_file_name_with_extension;

}  // namespace vessora::app

namespace vessora {
// The record kit's readers and writers of these records are made once, in app/args.cpp.
extern template struct json::RecordCodec<app::SeenLoads>;
}  // namespace vessora
