/*
 * Turns the page's argument text into typed values in two steps: parse_arguments builds the JSON
 * tree, then a read_arg overload takes one value out of it by key. The type of the argument
 * constant selects the overload at compile time, while the constant itself carries the key. The
 * command name goes along for the failure text. The functions keep no state, and read_args in the
 * header chains the overloads for commands that need several values.
 */
#include "app/args.hpp"

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "engine/record.hpp"

// The kit's readers of these records are made here once, so a command's
// source compiles none of them.
namespace vessora::app {

// A new argument type needs an overload of this shape here and its declaration in the header,
// since read_args deduces each value's type from the read_arg call that matches.
std::expected<CaseDesign, std::string> read_arg(const json::Value& args, Arg<CaseDesign> arg, std::string_view command) {
    return json::read_argument<CaseDesign>(args, arg.key, command);
}

std::expected<MotorLink, std::string> read_arg(const json::Value& args, Arg<MotorLink> arg, std::string_view command) {
    return json::read_argument<MotorLink>(args, arg.key, command);
}

std::expected<Hardware, std::string> read_arg(const json::Value& args, Arg<Hardware> arg, std::string_view command) {
    return json::read_argument<Hardware>(args, arg.key, command);
}

// The key "case" also belongs to case_id_arg, which holds a string. The constant's type alone
// decides whether the member is read as a CaseKey here or as plain text by the string overload.
std::expected<CaseKey, std::string> read_arg(const json::Value& args, Arg<CaseKey> arg, std::string_view command) {
    return json::read_argument<CaseKey>(args, arg.key, command);
}

std::expected<UnitSystem, std::string> read_arg(const json::Value& args, Arg<UnitSystem> arg, std::string_view command) {
    return json::read_argument<UnitSystem>(args, arg.key, command);
}

// The result has two layers: the outer one tells whether reading worked, the inner one whether a
// value was given. With "finish" null the outer layer succeeds and the inner one is empty, so a
// caller tests the outer layer first.
std::expected<std::optional<SurfaceFinish>, std::string> read_arg(const json::Value& args, OptionalArg<SurfaceFinish> arg,
                                                                  std::string_view command) {
    return json::read_optional_argument<SurfaceFinish>(args, arg.key, command);
}

// An empty inner value is a success; design_loads_job turns it into the null pointer that stands
// for the loads typed into the design.
std::expected<std::optional<CaseLoads>, std::string> read_arg(const json::Value& args, OptionalArg<CaseLoads> arg,
                                                              std::string_view command) {
    return json::read_optional_argument<CaseLoads>(args, arg.key, command);
}

// The codec behind this reader is instantiated at the end of this source. The header's extern
// declaration keeps other sources from making their own, so dropping that instantiation would
// leave them without a definition to link to.
std::expected<std::optional<SeenLoads>, std::string> read_arg(const json::Value& args, OptionalArg<SeenLoads> arg,
                                                              std::string_view command) {
    return json::read_optional_argument<SeenLoads>(args, arg.key, command);
}

std::expected<std::optional<Wants>, std::string> read_arg(const json::Value& args, OptionalArg<Wants> arg,
                                                          std::string_view command) {
    return json::read_optional_argument<Wants>(args, arg.key, command);
}

std::expected<std::vector<std::string>, std::string> read_arg(const json::Value& args, Arg<std::vector<std::string>> arg,
                                                              std::string_view command) {
    return json::read_argument<std::vector<std::string>>(args, arg.key, command);
}

std::expected<std::string, std::string> read_arg(const json::Value& args, Arg<std::string> arg, std::string_view command) {
    return json::read_argument<std::string>(args, arg.key, command);
}

std::expected<bool, std::string> read_arg(const json::Value& args, Arg<bool> arg, std::string_view command) {
    return json::read_argument<bool>(args, arg.key, command);
}

std::expected<double, std::string> read_arg(const json::Value& args, Arg<double> arg, std::string_view command) {
    return json::read_argument<double>(args, arg.key, command);
}

std::expected<std::optional<std::string>, std::string> read_arg(const json::Value& args, OptionalArg<std::string> arg,
                                                                std::string_view command) {
    return json::read_optional_argument<std::string>(args, arg.key, command);
}

std::expected<std::optional<double>, std::string> read_arg(const json::Value& args, OptionalArg<double> arg,
                                                           std::string_view command) {
    return json::read_optional_argument<double>(args, arg.key, command);
}

// Only an absent or null count becomes none. A value that is present but unfit, such as 1.5, fails
// the call, so it cannot pass for a count left out.
std::expected<std::optional<std::uint32_t>, std::string> read_arg(const json::Value& args,
                                                                  OptionalArg<std::uint32_t> arg,
                                                                  std::string_view command) {
    return json::read_optional_argument<std::uint32_t>(args, arg.key, command);
}

// The closing full stop is added here, after the parser's reason. On success the tree is moved out
// of the local result instead of being copied.
std::expected<json::Value, std::string> parse_arguments(std::string_view command, std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(fmt::format("The arguments of {} could not be read: {}.", command, v.error()));
    return std::move(*v);
}

}  // namespace vessora::app

namespace vessora {
// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<app::SeenLoads>;
}  // namespace vessora
