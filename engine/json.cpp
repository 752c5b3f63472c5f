#include "engine/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include <fmt/format.h>

namespace vessora::json {

namespace {

constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Value

double Value::as_double() const {
    if (auto* u = std::get_if<std::uint64_t>(&data)) return static_cast<double>(*u);
    if (auto* i = std::get_if<std::int64_t>(&data)) return static_cast<double>(*i);
    return std::get<double>(data);
}

const Value* Value::find(std::string_view key) const {
    auto* o = std::get_if<Object>(&data);
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------- Cursor

std::pair<std::size_t, std::size_t> Cursor::position_of(std::size_t i) const {
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t k = 0; k < i; ++k) {
        if (text[k] == '\n') {
            ++line;
            start = k + 1;
        }
    }
    return {line, i - start};
}

Error Cursor::error(std::string message) const {
    auto [l, c] = position_of(index);
    return Error{std::move(message), l, c};
}

Error Cursor::peek_error(std::string message) const {
    auto [l, c] = position_of(std::min(text.size(), index + 1));
    return Error{std::move(message), l, c};
}

Error Cursor::fix_position(Error e) const {
    if (e.positioned()) return e;
    auto [l, c] = position_of(index);
    e.line = l;
    e.column = c;
    return e;
}

std::optional<unsigned char> Cursor::skip_whitespace() {
    while (index < text.size()) {
        const char c = text[index];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++index;
        else return static_cast<unsigned char>(c);
    }
    return std::nullopt;
}

Status Cursor::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index >= text.size()) return std::unexpected(error(kEofValue));
        const char got = text[index++];
        if (got != expected) return std::unexpected(error(kExpectedIdent));
    }
    return {};
}

Status Cursor::parse_colon() {
    auto c = skip_whitespace();
    if (!c) return std::unexpected(peek_error(kEofObject));
    if (*c != ':') return std::unexpected(peek_error(kExpectedColon));
    eat();
    return {};
}

Status Cursor::end_map() {
    auto c = skip_whitespace();
    if (!c) return std::unexpected(peek_error(kEofObject));
    if (*c == '}') {
        eat();
        return {};
    }
    if (*c == ',') {
        eat();
        auto d = skip_whitespace();
        if (d && *d == '}') return std::unexpected(peek_error(kTrailingComma));
    }
    return std::unexpected(peek_error(kTrailingCharacters));
}

Status Cursor::end_seq() {
    auto c = skip_whitespace();
    if (!c) return std::unexpected(peek_error(kEofList));
    if (*c == ']') {
        eat();
        return {};
    }
    if (*c == ',') {
        eat();
        auto d = skip_whitespace();
        if (d && *d == ']') return std::unexpected(peek_error(kTrailingComma));
    }
    return std::unexpected(peek_error(kTrailingCharacters));
}

Status Cursor::end() {
    if (skip_whitespace()) return std::unexpected(peek_error(kTrailingCharacters));
    return {};
}

namespace {

// Reads four hex digits of a \u escape.
std::expected<std::uint32_t, Error> decode_hex(Cursor& c) {
    if (c.index + 4 > c.text.size()) {
        c.index = c.text.size();
        return std::unexpected(c.error(kEofString));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(static_cast<unsigned char>(c.text[c.index]));
        ++c.index;
        if (h < 0) return std::unexpected(c.error(kInvalidEscape));
        n = (n << 4) + static_cast<std::uint32_t>(h);
    }
    return n;
}

Status parse_escape(Cursor& c, std::string& out) {
    if (c.index >= c.text.size()) return std::unexpected(c.error(kEofString));
    const char ch = c.text[c.index++];
    switch (ch) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        default: return std::unexpected(c.error(kInvalidEscape));
    }
    auto n = decode_hex(c);
    if (!n) return std::unexpected(n.error());
    if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(c.error(kLoneSurrogate));
    if (*n < 0xD800 || *n > 0xDBFF) {
        push_utf8(out, *n);
        return {};
    }
    // A leading surrogate must be followed by \u and a trailing one.
    for (char want : {'\\', 'u'}) {
        if (c.index >= c.text.size()) return std::unexpected(c.error(kEofString));
        if (c.text[c.index] != want) {
            ++c.index;
            return std::unexpected(c.error(kUnexpectedEndOfHex));
        }
        ++c.index;
    }
    auto n2 = decode_hex(c);
    if (!n2) return std::unexpected(n2.error());
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(c.error(kLoneSurrogate));
    push_utf8(out, (((*n - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
    return {};
}

// Steps over a string body without building it: escapes are checked for
// form only, and a control character is reported where it stands.
Status ignore_string_body(Cursor& c) {
    for (;;) {
        while (c.index < c.text.size()) {
            const auto b = static_cast<unsigned char>(c.text[c.index]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++c.index;
        }
        if (c.index >= c.text.size()) return std::unexpected(c.error(kEofString));
        const auto b = static_cast<unsigned char>(c.text[c.index]);
        if (b == '"') {
            ++c.index;
            return {};
        }
        if (b == '\\') {
            ++c.index;
            if (c.index >= c.text.size()) return std::unexpected(c.error(kEofString));
            const char e = c.text[c.index++];
            if (e == 'u') {
                auto n = decode_hex(c);
                if (!n) return std::unexpected(n.error());
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                return std::unexpected(c.error(kInvalidEscape));
            }
            continue;
        }
        return std::unexpected(c.error(kControlCharacter));
    }
}

// Whether a number text that from_chars found out of range is too large (as
// opposed to too small, which reads as zero): the power of ten of its first
// non-zero digit decides.
bool overflows(std::string_view num) {
    long long digits_before_point = 0;
    long long first_nonzero = -1;  // index among all mantissa digits
    long long seen = 0;
    bool after_point = false;
    std::size_t i = num[0] == '-' ? 1 : 0;
    for (; i < num.size() && num[i] != 'e' && num[i] != 'E'; ++i) {
        if (num[i] == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) ++digits_before_point;
        if (first_nonzero < 0 && num[i] != '0') first_nonzero = seen;
        ++seen;
    }
    if (first_nonzero < 0) return false;
    long long exp = 0;
    if (i < num.size()) {
        ++i;
        bool neg = false;
        if (num[i] == '+' || num[i] == '-') neg = num[i++] == '-';
        for (; i < num.size(); ++i) {
            if (exp < 1000000000) exp = exp * 10 + (num[i] - '0');
        }
        if (neg) exp = -exp;
    }
    return digits_before_point - 1 - first_nonzero + exp > 0;
}

}  // namespace

Status Cursor::parse_string_body(std::string& out) {
    out.clear();
    std::size_t start = index;
    for (;;) {
        while (index < text.size()) {
            const auto b = static_cast<unsigned char>(text[index]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++index;
        }
        if (index >= text.size()) return std::unexpected(error(kEofString));
        const auto b = static_cast<unsigned char>(text[index]);
        if (b == '"') {
            out.append(text.substr(start, index - start));
            ++index;
            if (!valid_utf8(out)) return std::unexpected(error(kInvalidCodePoint));
            return {};
        }
        if (b == '\\') {
            out.append(text.substr(start, index - start));
            ++index;
            if (auto s = parse_escape(*this, out); !s) return s;
            start = index;
            continue;
        }
        ++index;
        return std::unexpected(error(kControlCharacter));
    }
}

std::expected<Value, Error> Cursor::parse_number() {
    const std::size_t start = index;
    const bool negative = text[index] == '-';
    if (negative) ++index;
    if (index >= text.size()) return std::unexpected(error(kEofValue));
    const auto first = static_cast<unsigned char>(text[index++]);
    if (!is_digit(first)) return std::unexpected(error(kInvalidNumber));
    if (first == '0') {
        if (auto p = peek(); p && is_digit(*p)) return std::unexpected(peek_error(kInvalidNumber));
    } else {
        while (auto p = peek()) {
            if (!is_digit(*p)) break;
            ++index;
        }
    }
    bool is_float = false;
    if (auto p = peek(); p && *p == '.') {
        is_float = true;
        ++index;
        bool any = false;
        while (auto q = peek()) {
            if (!is_digit(*q)) break;
            ++index;
            any = true;
        }
        if (!any) {
            if (peek()) return std::unexpected(peek_error(kInvalidNumber));
            return std::unexpected(peek_error(kEofValue));
        }
    }
    if (auto p = peek(); p && (*p == 'e' || *p == 'E')) {
        is_float = true;
        ++index;
        if (auto q = peek(); q && (*q == '+' || *q == '-')) ++index;
        if (index >= text.size()) return std::unexpected(error(kEofValue));
        if (!is_digit(static_cast<unsigned char>(text[index++]))) return std::unexpected(error(kInvalidNumber));
        while (auto q = peek()) {
            if (!is_digit(*q)) break;
            ++index;
        }
    }
    const std::string_view num = text.substr(start, index - start);
    if (!is_float) {
        // Integers that fit keep their kind; larger ones become floats.
        const std::string_view digits = negative ? num.substr(1) : num;
        std::uint64_t u = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (ec == std::errc{} && p == digits.data() + digits.size()) {
            if (!negative) return Value(u);
            if (u == 0) return Value(-0.0);
            if (u <= 0x8000000000000000ull) {
                return Value(static_cast<std::int64_t>(0 - u));
            }
            return Value(-static_cast<double>(u));
        }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    if (ec == std::errc::result_out_of_range) {
        if (overflows(num)) return std::unexpected(error(kNumberOutOfRange));
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || p != num.data() + num.size()) {
        return std::unexpected(error(kInvalidNumber));
    }
    if (!std::isfinite(d)) return std::unexpected(error(kNumberOutOfRange));
    return Value(d);
}

std::expected<Value, Error> Cursor::parse_value() {
    auto c = skip_whitespace();
    if (!c) return std::unexpected(peek_error(kEofValue));
    switch (*c) {
        case 'n':
            eat();
            if (auto s = parse_ident("ull"); !s) return std::unexpected(s.error());
            return Value();
        case 't':
            eat();
            if (auto s = parse_ident("rue"); !s) return std::unexpected(s.error());
            return Value(true);
        case 'f':
            eat();
            if (auto s = parse_ident("alse"); !s) return std::unexpected(s.error());
            return Value(false);
        case '"': {
            eat();
            std::string s;
            if (auto st = parse_string_body(s); !st) return std::unexpected(st.error());
            return Value(std::move(s));
        }
        case '[': {
            if (--remaining_depth == 0) return std::unexpected(peek_error(kRecursionLimit));
            eat();
            Array arr;
            bool first = true;
            std::optional<Error> fail;
            for (;;) {
                auto p = skip_whitespace();
                if (!p) {
                    fail = peek_error(kEofList);
                    break;
                }
                if (*p == ']') break;
                if (!first) {
                    if (*p != ',') {
                        fail = peek_error(kExpectedListCommaOrEnd);
                        break;
                    }
                    eat();
                    p = skip_whitespace();
                    if (p && *p == ']') {
                        fail = peek_error(kTrailingComma);
                        break;
                    }
                    if (!p) {
                        fail = peek_error(kEofValue);
                        break;
                    }
                }
                first = false;
                auto v = parse_value();
                if (!v) {
                    fail = v.error();
                    break;
                }
                arr.push_back(std::move(*v));
            }
            ++remaining_depth;
            auto e = end_seq();
            if (fail) return std::unexpected(*fail);
            if (!e) return std::unexpected(e.error());
            return Value(std::move(arr));
        }
        case '{': {
            if (--remaining_depth == 0) return std::unexpected(peek_error(kRecursionLimit));
            eat();
            Object obj;
            bool first = true;
            std::optional<Error> fail;
            std::string key;
            for (;;) {
                auto p = skip_whitespace();
                if (!p) {
                    fail = peek_error(kEofObject);
                    break;
                }
                if (*p == '}') break;
                if (!first) {
                    if (*p != ',') {
                        fail = peek_error(kExpectedObjectCommaOrEnd);
                        break;
                    }
                    eat();
                    p = skip_whitespace();
                    if (!p) {
                        fail = peek_error(kEofValue);
                        break;
                    }
                    if (*p == '}') {
                        fail = peek_error(kTrailingComma);
                        break;
                    }
                }
                first = false;
                if (*p != '"') {
                    fail = peek_error(kKeyMustBeString);
                    break;
                }
                eat();
                if (auto s = parse_string_body(key); !s) {
                    fail = s.error();
                    break;
                }
                if (auto s = parse_colon(); !s) {
                    fail = s.error();
                    break;
                }
                auto v = parse_value();
                if (!v) {
                    fail = v.error();
                    break;
                }
                obj.insert_or_assign(key, std::move(*v));
            }
            ++remaining_depth;
            auto e = end_map();
            if (fail) return std::unexpected(*fail);
            if (!e) return std::unexpected(e.error());
            return Value(std::move(obj));
        }
        default:
            if (*c == '-' || is_digit(*c)) {
                auto v = parse_number();
                if (!v) return std::unexpected(fix_position(v.error()));
                return v;
            }
            return std::unexpected(peek_error(kExpectedValue));
    }
}

Status Cursor::ignore_value() {
    // Iterative, with its own stack of open brackets, so that deep input costs
    // no native stack; the depth limit still applies.
    std::string stack;
    for (;;) {
        auto c = skip_whitespace();
        if (!c) return std::unexpected(peek_error(kEofValue));
        bool opened = false;
        switch (*c) {
            case 'n':
                eat();
                if (auto s = parse_ident("ull"); !s) return s;
                break;
            case 't':
                eat();
                if (auto s = parse_ident("rue"); !s) return s;
                break;
            case 'f':
                eat();
                if (auto s = parse_ident("alse"); !s) return s;
                break;
            case '"':
                eat();
                if (auto s = ignore_string_body(*this); !s) return s;
                break;
            case '[':
            case '{':
                if (--remaining_depth == 0) return std::unexpected(peek_error(kRecursionLimit));
                eat();
                stack.push_back(static_cast<char>(*c));
                opened = true;
                break;
            default: {
                if (*c != '-' && !is_digit(*c)) return std::unexpected(peek_error(kExpectedValue));
                // Numbers are checked for form only, not for range.
                if (*c == '-') eat();
                const auto first = peek().value_or(0);
                ++index;
                if (first == '0') {
                    if (auto p = peek(); p && is_digit(*p)) return std::unexpected(peek_error(kInvalidNumber));
                } else if (is_digit(first)) {
                    while (auto p = peek()) {
                        if (!is_digit(*p)) break;
                        eat();
                    }
                } else {
                    if (index > text.size()) index = text.size();
                    return std::unexpected(error(kInvalidNumber));
                }
                if (auto p = peek(); p && *p == '.') {
                    eat();
                    bool any = false;
                    while (auto q = peek()) {
                        if (!is_digit(*q)) break;
                        eat();
                        any = true;
                    }
                    if (!any) return std::unexpected(peek_error(kInvalidNumber));
                }
                if (auto p = peek(); p && (*p == 'e' || *p == 'E')) {
                    eat();
                    if (auto q = peek(); q && (*q == '+' || *q == '-')) eat();
                    const auto d = peek().value_or(0);
                    ++index;
                    if (index > text.size()) index = text.size();
                    if (!is_digit(d)) return std::unexpected(error(kInvalidNumber));
                    while (auto q = peek()) {
                        if (!is_digit(*q)) break;
                        eat();
                    }
                }
                break;
            }
        }
        // After a value (or an opening bracket): close what is complete, then
        // move on to the next element or member.
        bool accept_comma = !opened;
        for (;;) {
            if (stack.empty()) return {};
            const char frame = stack.back();
            auto p = skip_whitespace();
            if (!p) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
            if (*p == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*p == ']' && frame == '[') || (*p == '}' && frame == '{')) {
                eat();
                ++remaining_depth;
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return std::unexpected(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
            break;
        }
        if (stack.back() == '{') {
            auto p = skip_whitespace();
            if (!p) return std::unexpected(peek_error(kEofObject));
            if (*p != '"') return std::unexpected(peek_error(kKeyMustBeString));
            eat();
            if (auto s = ignore_string_body(*this); !s) return s;
            if (auto s = parse_colon(); !s) return s;
        }
    }
}

Error Cursor::peek_invalid_type(std::string_view expected) {
    const auto c = peek().value_or(0);
    std::string found;
    switch (c) {
        case 'n':
            eat();
            if (auto s = parse_ident("ull"); !s) return s.error();
            found = "null";
            break;
        case 't':
            eat();
            if (auto s = parse_ident("rue"); !s) return s.error();
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (auto s = parse_ident("alse"); !s) return s.error();
            found = "boolean `false`";
            break;
        case '"': {
            eat();
            std::string s;
            if (auto st = parse_string_body(s); !st) return st.error();
            found = describe_string(s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                auto v = parse_number();
                if (!v) return fix_position(v.error());
                found = describe(*v);
                break;
            }
            return peek_error(kExpectedValue);
    }
    return fix_position(Error{fmt::format("invalid type: {}, expected {}", found, expected)});
}

std::expected<Value, Error> parse_detailed(std::string_view text) {
    Cursor c(text);
    try {
        auto v = c.parse_value();
        if (!v) return v;
        if (auto e = c.end(); !e) return std::unexpected(e.error());
        return v;
    } catch (const std::bad_alloc&) {
        // Unwinding has freed the partial tree by now.
        return std::unexpected(c.error(std::string(kOutOfMemory)));
    }
}

std::expected<Value, std::string> parse(std::string_view text) {
    auto v = parse_detailed(text);
    if (!v) return std::unexpected(v.error().text());
    return std::move(*v);
}

// ---------------------------------------------------------------- writing

namespace {

bool find_non_finite_in(const Value& v, std::string& path) {
    if (v.is_float()) return !std::isfinite(std::get<double>(v.data));
    const std::size_t length = path.size();
    if (v.is_array()) {
        const auto& a = v.as_array();
        for (std::size_t i = 0; i < a.size(); ++i) {
            fmt::format_to(std::back_inserter(path), "[{}]", i);
            if (find_non_finite_in(a[i], path)) return true;
            path.resize(length);
        }
    } else if (v.is_object()) {
        for (const auto& [k, e] : v.as_object()) {
            if (!path.empty()) path += '.';
            path += k;
            if (find_non_finite_in(e, path)) return true;
            path.resize(length);
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> find_non_finite(const Value& v) {
    std::string path;
    if (find_non_finite_in(v, path)) return path;
    return std::nullopt;
}

void append_number(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    // sci is "[-]d[.ddd]e[+-]XX": take the digits and the power of ten apart.
    bool neg = false;
    if (!sci.empty() && sci[0] == '-') {
        neg = true;
        sci.remove_prefix(1);
    }
    const auto epos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, epos)) {
        if (ch != '.') digits += ch;
    }
    int exp = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    if (neg) out += '-';
    const int n = static_cast<int>(digits.size());
    if (exp >= -5 && exp <= 15) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (n <= exp + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exp + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exp + 1));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp < 0 ? -exp : exp);
    out.append(ebuf, er.ptr);
}

std::string number_text(double x) {
    std::string s;
    append_number(s, x);
    return s;
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\b': esc = "\\b"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\f': esc = "\\f"; break;
            case '\r': esc = "\\r"; break;
            default:
                if (c >= 0x20) continue;
        }
        out.append(s, start, i - start);
        start = i + 1;
        if (esc) {
            out += esc;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s, start);
    out += '"';
}

namespace {

void append_integer(std::string& out, const Value& v) {
    char buf[32];
    auto r = v.is_uint() ? std::to_chars(buf, buf + sizeof buf, v.as_uint())
                         : std::to_chars(buf, buf + sizeof buf, v.as_int());
    out.append(buf, r.ptr);
}

void write_value(std::string& out, const Value& v, int indent, bool pretty) {
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
                append_integer(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                append_number(out, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                append_quoted(out, x);
            } else if constexpr (std::is_same_v<T, Array>) {
                if (x.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& e : x) {
                    if (!first) out += ',';
                    first = false;
                    if (pretty) newline(indent + 1);
                    write_value(out, e, indent + 1, pretty);
                }
                if (pretty) newline(indent);
                out += ']';
            } else {
                if (x.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                bool first = true;
                for (const auto& [k, e] : x) {
                    if (!first) out += ',';
                    first = false;
                    if (pretty) newline(indent + 1);
                    append_quoted(out, k);
                    out += pretty ? ": " : ":";
                    write_value(out, e, indent + 1, pretty);
                }
                if (pretty) newline(indent);
                out += '}';
            }
        },
        v.data);
}

}  // namespace

void append_value(std::string& out, const Value& v) { write_value(out, v, 0, false); }

std::string write_compact(const Value& v) {
    std::string out;
    write_value(out, v, 0, false);
    return out;
}

std::string write_pretty(const Value& v) {
    std::string out;
    write_value(out, v, 0, true);
    out += '\n';
    return out;
}

// ---------------------------------------------------------------- descriptions

std::string describe_string(std::string_view s) {
    // A string as a debug text: quotes, backslashes and control characters escaped.
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string describe_float(double x) { return fmt::format("floating point `{}`", number_text(x)); }

std::string describe(const Value& v) {
    if (v.is_null()) return "null";
    if (v.is_bool()) return v.as_bool() ? "boolean `true`" : "boolean `false`";
    if (v.is_uint()) return fmt::format("integer `{}`", v.as_uint());
    if (v.is_int()) return fmt::format("integer `{}`", v.as_int());
    if (v.is_float()) return describe_float(std::get<double>(v.data));
    if (v.is_string()) return describe_string(v.as_string());
    if (v.is_array()) return "sequence";
    return "map";
}

}  // namespace vessora::json
