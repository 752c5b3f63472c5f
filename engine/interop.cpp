#include "engine/interop.hpp"

namespace vessora {

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_lower_hex(std::string_view s) {
    for (char c : s) {
        if (!is_lower_hex(c)) return false;
    }
    return true;
}

bool is_hex_id(std::string_view id, std::string_view prefix) {
    return id.size() == 28 && id.starts_with(prefix) && all_lower_hex(id.substr(prefix.size()));
}

}  // namespace

bool is_case_id(std::string_view id) { return is_hex_id(id, "vsc_"); }

bool is_design_id(std::string_view id) { return is_hex_id(id, "gnd_"); }

bool is_request_id(std::string_view id) {
    if (!id.starts_with("vkq_")) return false;
    const std::string_view rest = id.substr(4);
    const auto cut = rest.find('_');
    if (cut == std::string_view::npos) return false;
    const std::string_view stamp = rest.substr(0, cut);
    if (stamp.empty() || stamp.size() > 32) return false;
    for (char c : stamp) {
        if (!((c >= '0' && c <= '9') || c == 'T')) return false;
    }
    const std::string_view tail = rest.substr(cut + 1);
    return tail.size() == 6 && all_lower_hex(tail);
}

}  // namespace vessora
