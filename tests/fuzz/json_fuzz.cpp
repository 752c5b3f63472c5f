// Feeds arbitrary bytes to the parser, the value-stepping reader, the record
// readers (tree and text), the reader of Granulon's motor design files and
// the case request reader, and checks that what is written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/fit.hpp"
#include "engine/record.hpp"
#include "engine/request.hpp"

namespace vessora {
namespace {

enum class Mode { one, two, three };
constexpr std::array<std::string_view, 3> json_names(Mode) { return {"one", "two", "three"}; }

struct Leaf {
    static constexpr std::string_view json_name = "Leaf";
    double x = 0;
    std::optional<std::uint32_t> n;
    Mode mode = Mode::one;
    std::array<double, 2> pair{};
    bool operator==(const Leaf&) const = default;
};
template <class Io>
void members(Io& io, Leaf& l) {
    io.req("x", l.x);
    io.null("n", l.n);
    io.opt("mode", l.mode, Mode::two);
    io.opt("pair", l.pair, {});
}

struct Other {
    static constexpr std::string_view json_name = "Other";
    std::string s;
    bool operator==(const Other&) const = default;
};
template <class Io>
void members(Io& io, Other& o) {
    io.opt("s", o.s, "");
}

using Choice = std::variant<Leaf, Other>;

}  // namespace
}  // namespace vessora

template <>
struct vessora::json::TaggedUnion<vessora::Choice> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "Choice";
    static constexpr std::array<std::string_view, 2> names = {"leaf", "other"};
};

namespace vessora {
namespace {

struct Root {
    static constexpr std::string_view json_name = "Root";
    std::string name;
    std::vector<Leaf> leaves;
    std::optional<Choice> choice;
    bool flag = false;
    json::Object extra;
    bool operator==(const Root&) const = default;
};
template <class Io>
void members(Io& io, Root& r) {
    io.req("name", r.name);
    io.opt("leaves", r.leaves, {});
    io.null("choice", r.choice);
    io.opt("flag", r.flag, false);
    io.extra(r.extra);
}

// Floats that are not finite cannot be written, so round trips skip them.
bool finite(const Root& r) {
    for (const auto& l : r.leaves) {
        if (!std::isfinite(l.x) || !std::isfinite(l.pair[0]) || !std::isfinite(l.pair[1])) return false;
    }
    return true;
}

}  // namespace
}  // namespace vessora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vessora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = json::parse(text);
    json::Cursor c(text);
    auto skipped = c.ignore_value();
    if (v && !skipped) std::abort();  // what reads can be stepped over
    if (v) {
        const std::string pretty = json::write_pretty(*v);
        auto again = json::parse(pretty);
        if (!again || json::write_pretty(*again) != pretty) std::abort();
        auto r = json::read<Root>(*v);
        if (r && finite(*r)) {
            auto back = json::read<Root>(json::to_value(*r));
            if (!back || json::to_compact(*back) != json::to_compact(*r)) std::abort();
        }
    }
    // The motor reader, with the input's "index" member as its index entry.
    auto motor = read_granulon_design(text, v ? v->find("index") : nullptr);
    if (motor) {
        if (!(motor->grain_od > 0) || !(motor->stack_length > 0)) std::abort();
        for (const auto& g : motor->grains)
            if (g.od < 0 || g.length < 0) std::abort();
        std::string written;
        write_motor_design_json(*motor, written);
        if (!json::parse(written)) std::abort();
    }
    // A request that passed its checks is written so that it reads back; a
    // number that is not finite is written null and reads back as its default,
    // so from the second writing on the text stays the same.
    if (auto r = read_case_request(text)) {
        const auto rewrite = [](const Request& from) {
            std::string out;
            request_to_json(from, out);
            auto v = json::parse(out);
            if (!v) std::abort();
            auto back = request_from_json(*v);
            if (!back) std::abort();
            return std::pair{out, *back};
        };
        const auto second = rewrite(rewrite(*r).second);
        if (rewrite(second.second).first != second.first) std::abort();
    }
    auto t = json::read_text<Root>(text);
    if (t && finite(*t)) {
        auto back = json::read_text<Root>(json::to_compact(*t));
        if (!back || !(*back == *t)) std::abort();
    }
    return 0;
}
