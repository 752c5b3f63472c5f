#include "engine/util.hpp"

#include <charconv>
#include <iterator>

#include <fmt/format.h>

namespace vessora {

std::string fixed(double x, int digits) {
    std::string out;
    append_fixed(out, x, digits);
    return out;
}

void append_fixed(std::string& out, double x, int digits) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
    } else {
        fmt::format_to(std::back_inserter(out), "{:.{}f}", x, digits);
    }
}

std::string plain(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if ((b >= 0x80 && b < 0xC2) || b >= 0xF5 || i + len > s.size()) {
        len = 1;
        return b < 0x80 ? b : U'\uFFFD';
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vessora
