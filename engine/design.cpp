#include "engine/design.hpp"

namespace vessora::json {

namespace {
constexpr std::string_view kEpdmExpecting = "struct EpdmLiner";
}

Status Codec<EpdmLiner>::tree(EpdmLiner& out, const Value& v, const Ctx&) {
    if (!v.is_object() && !v.is_array()) return invalid_type(v, kEpdmExpecting);
    out.value = v;
    return {};
}

Status Codec<EpdmLiner>::text(EpdmLiner& out, Cursor& c) {
    const auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
    if (*p != '{' && *p != '[') return std::unexpected(c.peek_invalid_type(kEpdmExpecting));
    auto v = c.parse_value();
    if (!v) return std::unexpected(v.error());
    out.value = std::move(*v);
    return {};
}

void Codec<EpdmLiner>::to_value(const EpdmLiner& x, Value& out) { out = x.value; }

void Codec<EpdmLiner>::to_text(const EpdmLiner& x, std::string& out) { append_value(out, x.value); }

}  // namespace vessora::json
