#include "app/args.hpp"

#include "engine/record.hpp"

// The kit's readers of these records are made here once, so a command's
// source compiles none of them.
namespace vessora::app {

std::expected<CaseDesign, std::string> read_arg(const json::Value& args, Arg<CaseDesign> arg, std::string_view command) {
    return json::read_argument<CaseDesign>(args, arg.key, command);
}

std::expected<MotorLink, std::string> read_arg(const json::Value& args, Arg<MotorLink> arg, std::string_view command) {
    return json::read_argument<MotorLink>(args, arg.key, command);
}

std::expected<Hardware, std::string> read_arg(const json::Value& args, Arg<Hardware> arg, std::string_view command) {
    return json::read_argument<Hardware>(args, arg.key, command);
}

std::expected<CaseKey, std::string> read_arg(const json::Value& args, Arg<CaseKey> arg, std::string_view command) {
    return json::read_argument<CaseKey>(args, arg.key, command);
}

std::expected<std::optional<SurfaceFinish>, std::string> read_arg(const json::Value& args, OptionalArg<SurfaceFinish> arg,
                                                                  std::string_view command) {
    return json::read_optional_argument<SurfaceFinish>(args, arg.key, command);
}

}  // namespace vessora::app
