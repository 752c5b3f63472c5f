// Reading and writing records as JSON.
//
// A record states its members once, in declaration order:
//
//     struct Seal {
//         static constexpr std::string_view json_name = "Seal";
//         std::optional<std::string> dash;
//         std::uint32_t durometer = 70;
//         bool operator==(const Seal&) const = default;
//     };
//     template <class Io> void members(Io& io, Seal& s) {
//         io.req("dash", s.dash);
//         io.opt("durometer", s.durometer, 70u);
//     }
//
// and that one statement drives reading from the value tree, reading straight
// from text, writing into the tree and writing compact text. Variations are
// options of the same kit: `io.null` (absent from an object reads as none),
// `io.lenient` (absent or null both read as the default),
// omit predicates for the writer, `io.extra` (unknown keys kept and written
// back), unit enumerations (`json_names`), unions tagged by a member
// (`TaggedUnion`), fixed-length arrays, pairs and tuples of mixed kinds.
//
// A record's readers and writers are made once, in its own source file: its
// header ends with `extern template struct json::RecordCodec<Seal>;` (for a
// tagged union `json::UnionCodec<V>`) and its source file with
// `template struct json::RecordCodec<Seal>;`. Files that merely use the
// record call them, and a record holding it calls them too, so no file
// compiles the member statements of records it does not own.
#pragma once

#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <expected>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/json.hpp"
#include "engine/out_of_line.hpp"

namespace vessora::json {

// How a value is being read from the tree. Values set aside beside a tag
// (the members of a tagged union's variant) follow slightly different rules.
struct Ctx {
    bool buffered = false;
    // A member of the object that is not the record's own: a union's tag,
    // passed over so that the variant is read where it stands rather than
    // from a copy without it. For this object only, not its members.
    std::string_view pass_over;
};

template <class T>
struct Codec;  // specialised below for every kind of member

// A union of records, tagged by one member naming the variant:
//     template <> struct json::TaggedUnion<Retention> {
//         static constexpr std::string_view tag = "style", name = "Retention";
//         static constexpr std::array<std::string_view, 4> names = {...};  // variant order
//     };
template <class V>
struct TaggedUnion;

template <class T>
concept Record = requires { T::json_name; };

template <class T>
concept UnitEnum = std::is_enum_v<T> && requires(T e) { json_names(e); };

template <class T>
concept Tagged = requires { TaggedUnion<T>::tag; };

// ---------------------------------------------------------------- messages

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

inline std::unexpected<Error> invalid_type(const Value& found, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_list(std::span<const std::string_view> names);
std::unexpected<Error> unknown_variant(std::string_view name, std::span<const std::string_view> names);

inline std::string elements_text(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

// ---------------------------------------------------------------- text steps

namespace detail {

// Before the next element of an array: true when one follows, false at "]".
inline std::expected<bool, Error> seq_next(Cursor& c, bool& first) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a list"));
    if (*p == ']') return false;
    if (!first) {
        if (*p != ',') return std::unexpected(c.peek_error("expected `,` or `]`"));
        c.eat();
        p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p == ']') return std::unexpected(c.peek_error("trailing comma"));
    }
    first = false;
    return true;
}

// Before the next member of an object: reads its key, false at "}".
inline std::expected<bool, Error> map_next_key(Cursor& c, bool& first, std::string& key) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing an object"));
    if (*p == '}') return false;
    if (!first) {
        if (*p != ',') return std::unexpected(c.peek_error("expected `,` or `}`"));
        c.eat();
        p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p == '}') return std::unexpected(c.peek_error("trailing comma"));
    }
    first = false;
    if (*p != '"') return std::unexpected(c.peek_error("key must be a string"));
    c.eat();
    if (auto s = c.parse_string_body(key); !s) return std::unexpected(s.error());
    return true;
}

inline Status enter(Cursor& c) {
    if (--c.remaining_depth == 0) return std::unexpected(c.peek_error("recursion limit exceeded"));
    c.eat();
    return {};
}

// Reads a scalar number, or reports what stands there instead.
inline std::expected<Value, Error> text_number(Cursor& c, std::string_view expected) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
    if (*p == '-' || (*p >= '0' && *p <= '9')) {
        auto v = c.parse_number();
        if (!v) return std::unexpected(c.fix_position(v.error()));
        return v;
    }
    return std::unexpected(c.peek_invalid_type(expected));
}

// A value is read from text through the tree rules, placed where it ended.
template <class T>
Status via_tree(T& out, Cursor& c) {
    if (!c.skip_whitespace()) return std::unexpected(c.peek_error("EOF while parsing a value"));
    auto v = c.parse_value();
    if (!v) return std::unexpected(v.error());
    if (auto s = Codec<T>::tree(out, *v, Ctx{}); !s) return std::unexpected(c.fix_position(s.error()));
    return {};
}

// Puts one step of a path (a member's key, an element's "[i]") in front of
// the path found below it, joined as find_non_finite joins them.
inline void prepend_step(std::string& path, std::string_view step) {
    if (!path.empty() && path.front() != '[') path.insert(0, 1, '.');
    path.insert(0, step);
}

}  // namespace detail

// Whether x holds a number that is not finite, in the order the compact
// writer writes x; on one, `path` is the way to it below x ("" for x itself).
// Kinds that hold no floating-point number have no `non_finite` of their own.
template <class T>
bool non_finite(const T& x, std::string& path) {
    if constexpr (requires { Codec<T>::non_finite(x, path); }) return Codec<T>::non_finite(x, path);
    else return false;
}

namespace detail {

template <class List>
bool elements_non_finite(const List& x, std::string& path) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (json::non_finite(x[i], path)) {
            prepend_step(path, fmt::format("[{}]", i));
            return true;
        }
    }
    return false;
}

}  // namespace detail

// ---------------------------------------------------------------- scalars

template <>
struct Codec<double> {
    static Status tree(double& out, const Value& v, const Ctx&) {
        if (!v.is_number()) return invalid_type(v, "f64");
        out = v.as_double();
        return {};
    }
    static Status text(double& out, Cursor& c) {
        auto v = detail::text_number(c, "f64");
        if (!v) return std::unexpected(v.error());
        out = v->as_double();
        return {};
    }
    // The tree keeps a number that is not finite, so that find_non_finite can
    // name it; the writers write it as null, which does not read back.
    static void to_value(const double& x, Value& out) { out = Value(x); }
    static void to_text(const double& x, std::string& out) { append_number(out, x); }
    static bool non_finite(const double& x, std::string&) { return !std::isfinite(x); }
};

// A 32-bit float: any number, rounded to the nearest float; written with
// the shortest digits that read back to the same float.
template <>
struct Codec<float> {
    static Status tree(float& out, const Value& v, const Ctx&) {
        if (!v.is_number()) return invalid_type(v, "f32");
        out = static_cast<float>(v.as_double());
        return {};
    }
    static Status text(float& out, Cursor& c) {
        auto v = detail::text_number(c, "f32");
        if (!v) return std::unexpected(v.error());
        out = static_cast<float>(v->as_double());
        return {};
    }
    static void to_value(const float& x, Value& out) { out = Value(static_cast<double>(x)); }
    static void to_text(const float& x, std::string& out) { append_float32(out, x); }
    static bool non_finite(const float& x, std::string&) { return !std::isfinite(x); }
};

template <class Int>
constexpr std::string_view int_word() {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
    else return "i64";
}

template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
struct Codec<Int> {
    static Status tree(Int& out, const Value& v, const Ctx&) {
        constexpr auto word = int_word<Int>();
        if (v.is_uint()) {
            if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return fail(fmt::format("invalid value: integer `{}`, expected {}", v.as_uint(), word));
            out = static_cast<Int>(v.as_uint());
            return {};
        }
        if (v.is_int()) {
            if constexpr (std::is_signed_v<Int>) {
                if (v.as_int() >= std::numeric_limits<Int>::min()) {
                    out = static_cast<Int>(v.as_int());
                    return {};
                }
            }
            return fail(fmt::format("invalid value: integer `{}`, expected {}", v.as_int(), word));
        }
        return invalid_type(v, word);
    }
    static Status text(Int& out, Cursor& c) {
        auto v = detail::text_number(c, int_word<Int>());
        if (!v) return std::unexpected(v.error());
        if (auto s = tree(out, *v, Ctx{}); !s) return std::unexpected(c.fix_position(s.error()));
        return {};
    }
    static void to_value(const Int& x, Value& out) {
        if constexpr (std::is_signed_v<Int>) out = Value(static_cast<std::int64_t>(x));
        else out = Value(static_cast<std::uint64_t>(x));
    }
    static void to_text(const Int& x, std::string& out) {
        if constexpr (std::is_same_v<Int, char> || std::is_same_v<Int, signed char> || std::is_same_v<Int, unsigned char> ||
                      std::is_same_v<Int, wchar_t> || std::is_same_v<Int, char8_t> || std::is_same_v<Int, char16_t> ||
                      std::is_same_v<Int, char32_t>) {
            out += fmt::format("{}", x);
        } else {
            // The digits fmt writes, without a string of their own.
            char buf[24];
            out.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
        }
    }
};

template <>
struct Codec<bool> {
    static Status tree(bool& out, const Value& v, const Ctx&) {
        if (!v.is_bool()) return invalid_type(v, "a boolean");
        out = v.as_bool();
        return {};
    }
    static Status text(bool& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p == 't' || *p == 'f') {
            c.eat();
            if (auto s = c.parse_ident(*p == 't' ? "rue" : "alse"); !s) return s;
            out = *p == 't';
            return {};
        }
        return std::unexpected(c.peek_invalid_type("a boolean"));
    }
    static void to_value(const bool& x, Value& out) { out = Value(x); }
    static void to_text(const bool& x, std::string& out) { out += x ? "true" : "false"; }
};

template <>
struct Codec<std::string> {
    static Status tree(std::string& out, const Value& v, const Ctx&) {
        if (!v.is_string()) return invalid_type(v, "a string");
        out = v.as_string();
        return {};
    }
    static Status text(std::string& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p == '"') {
            c.eat();
            return c.parse_string_body(out);
        }
        return std::unexpected(c.peek_invalid_type("a string"));
    }
    static void to_value(const std::string& x, Value& out) { out = Value(x); }
    static void to_text(const std::string& x, std::string& out) { append_quoted(out, x); }
};

// Any JSON value, kept as read.
template <>
struct Codec<Value> {
    static Status tree(Value& out, const Value& v, const Ctx&) {
        out = v;
        return {};
    }
    static Status text(Value& out, Cursor& c) {
        auto v = c.parse_value();
        if (!v) return std::unexpected(v.error());
        out = std::move(*v);
        return {};
    }
    static void to_value(const Value& x, Value& out) { out = x; }
    static void to_text(const Value& x, std::string& out) { append_value(out, x); }
    static bool non_finite(const Value& x, std::string& path) {
        auto found = find_non_finite(x);
        if (found) path = std::move(*found);
        return found.has_value();
    }
};

// ---------------------------------------------------------------- containers

// A member whose special members are made out of line (engine/out_of_line.hpp)
// reads and writes as what it holds.
template <class T>
struct Codec<OutOfLine<T>> : Codec<T> {};

template <class T>
struct Codec<std::optional<T>> {
    static Status tree(std::optional<T>& out, const Value& v, const Ctx& ctx) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        T x{};
        if (auto s = Codec<T>::tree(x, v, ctx); !s) return s;
        out = std::move(x);
        return {};
    }
    static Status text(std::optional<T>& out, Cursor& c) {
        if (auto p = c.skip_whitespace(); p && *p == 'n') {
            c.eat();
            if (auto s = c.parse_ident("ull"); !s) return s;
            out.reset();
            return {};
        }
        T x{};
        if (auto s = Codec<T>::text(x, c); !s) return s;
        out = std::move(x);
        return {};
    }
    static void to_value(const std::optional<T>& x, Value& out) {
        if (x) Codec<T>::to_value(*x, out);
        else out = Value();
    }
    static void to_text(const std::optional<T>& x, std::string& out) {
        if (x) Codec<T>::to_text(*x, out);
        else out += "null";
    }
    static bool non_finite(const std::optional<T>& x, std::string& path) { return x && json::non_finite(*x, path); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Status tree(std::vector<T>& out, const Value& v, const Ctx& ctx) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        out.clear();
        out.reserve(v.as_array().size());
        for (const auto& e : v.as_array()) {
            T x{};
            if (auto s = Codec<T>::tree(x, e, ctx); !s) return s;
            out.push_back(std::move(x));
        }
        return {};
    }
    static Status text(std::vector<T>& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p != '[') return std::unexpected(c.peek_invalid_type("a sequence"));
        if (auto s = detail::enter(c); !s) return s;
        out.clear();
        std::optional<Error> failure;
        bool first = true;
        for (;;) {
            auto more = detail::seq_next(c, first);
            if (!more) {
                failure = more.error();
                break;
            }
            if (!*more) break;
            T x{};
            if (auto s = Codec<T>::text(x, c); !s) {
                failure = s.error();
                break;
            }
            out.push_back(std::move(x));
        }
        ++c.remaining_depth;
        auto e = c.end_seq();
        if (failure) return std::unexpected(c.fix_position(*failure));
        return e;
    }
    static void to_value(const std::vector<T>& x, Value& out) {
        Array a;
        a.reserve(x.size());
        for (const auto& e : x) {
            Value v;
            Codec<T>::to_value(e, v);
            a.push_back(std::move(v));
        }
        out = Value(std::move(a));
    }
    static void to_text(const std::vector<T>& x, std::string& out) {
        out += '[';
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (i) out += ',';
            Codec<T>::to_text(x[i], out);
        }
        out += ']';
    }
    static bool non_finite(const std::vector<T>& x, std::string& path) { return detail::elements_non_finite(x, path); }
};

// A fixed number of elements, such as a pair of numbers.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static std::string expecting() { return fmt::format("a tuple of size {}", N); }
    static Status tree(std::array<T, N>& out, const Value& v, const Ctx& ctx) {
        if (!v.is_array()) return invalid_type(v, expecting());
        const auto& a = v.as_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= a.size()) return fail(fmt::format("invalid length {}, expected {}", i, expecting()));
            if (auto s = Codec<T>::tree(out[i], a[i], ctx); !s) return s;
        }
        if (a.size() > N) return fail(fmt::format("invalid length {}, expected {} in sequence", a.size(), elements_text(N)));
        return {};
    }
    static Status text(std::array<T, N>& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p != '[') return std::unexpected(c.peek_invalid_type(expecting()));
        if (auto s = detail::enter(c); !s) return s;
        std::optional<Error> failure;
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            auto more = detail::seq_next(c, first);
            if (!more) {
                failure = more.error();
                break;
            }
            if (!*more) {
                failure = Error{fmt::format("invalid length {}, expected {}", i, expecting())};
                break;
            }
            if (auto s = Codec<T>::text(out[i], c); !s) {
                failure = s.error();
                break;
            }
        }
        ++c.remaining_depth;
        auto e = c.end_seq();
        if (failure) return std::unexpected(c.fix_position(*failure));
        return e;
    }
    static void to_value(const std::array<T, N>& x, Value& out) {
        Array a(N);
        for (std::size_t i = 0; i < N; ++i) Codec<T>::to_value(x[i], a[i]);
        out = Value(std::move(a));
    }
    static void to_text(const std::array<T, N>& x, std::string& out) {
        out += '[';
        for (std::size_t i = 0; i < N; ++i) {
            if (i) out += ',';
            Codec<T>::to_text(x[i], out);
        }
        out += ']';
    }
    static bool non_finite(const std::array<T, N>& x, std::string& path) { return detail::elements_non_finite(x, path); }
};

// A fixed number of elements of different kinds, such as [z, mirrored]:
// std::pair and std::tuple, read and written as a JSON array.
template <class Tup>
struct TupleCodec {
    static constexpr std::size_t N = std::tuple_size_v<Tup>;
    static std::string expecting() { return fmt::format("a tuple of size {}", N); }

    template <std::size_t I = 0>
    static Status tree_from(Tup& out, const Array& a, const Ctx& ctx) {
        if constexpr (I < N) {
            if (I >= a.size()) return fail(fmt::format("invalid length {}, expected {}", I, expecting()));
            if (auto s = Codec<std::tuple_element_t<I, Tup>>::tree(std::get<I>(out), a[I], ctx); !s) return s;
            return tree_from<I + 1>(out, a, ctx);
        } else {
            return {};
        }
    }
    static Status tree(Tup& out, const Value& v, const Ctx& ctx) {
        if (!v.is_array()) return invalid_type(v, expecting());
        const auto& a = v.as_array();
        if (auto s = tree_from(out, a, ctx); !s) return s;
        if (a.size() > N) return fail(fmt::format("invalid length {}, expected {} in sequence", a.size(), elements_text(N)));
        return {};
    }

    template <std::size_t I = 0>
    static std::optional<Error> text_from(Tup& out, Cursor& c, bool& first) {
        if constexpr (I < N) {
            auto more = detail::seq_next(c, first);
            if (!more) return more.error();
            if (!*more) return Error{fmt::format("invalid length {}, expected {}", I, expecting())};
            if (auto s = Codec<std::tuple_element_t<I, Tup>>::text(std::get<I>(out), c); !s) return s.error();
            return text_from<I + 1>(out, c, first);
        } else {
            return std::nullopt;
        }
    }
    static Status text(Tup& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p != '[') return std::unexpected(c.peek_invalid_type(expecting()));
        if (auto s = detail::enter(c); !s) return s;
        bool first = true;
        auto failure = text_from(out, c, first);
        ++c.remaining_depth;
        auto e = c.end_seq();
        if (failure) return std::unexpected(c.fix_position(*failure));
        return e;
    }

    static void to_value(const Tup& x, Value& out) {
        Array a(N);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (Codec<std::tuple_element_t<I, Tup>>::to_value(std::get<I>(x), a[I]), ...);
        }(std::make_index_sequence<N>{});
        out = Value(std::move(a));
    }
    static void to_text(const Tup& x, std::string& out) {
        out += '[';
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((out += (I ? "," : ""), Codec<std::tuple_element_t<I, Tup>>::to_text(std::get<I>(x), out)), ...);
        }(std::make_index_sequence<N>{});
        out += ']';
    }
    static bool non_finite(const Tup& x, std::string& path) {
        std::size_t at = 0;
        const bool found = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return ((at = I, json::non_finite(std::get<I>(x), path)) || ...);
        }(std::make_index_sequence<N>{});
        if (found) detail::prepend_step(path, fmt::format("[{}]", at));
        return found;
    }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> : TupleCodec<std::tuple<Ts...>> {};

template <class A, class B>
struct Codec<std::pair<A, B>> : TupleCodec<std::pair<A, B>> {};

// A map from text keys; a key met twice keeps the last value.
template <class T, class Cmp>
struct Codec<std::map<std::string, T, Cmp>> {
    using Map = std::map<std::string, T, Cmp>;
    static Status tree(Map& out, const Value& v, const Ctx& ctx) {
        if (!v.is_object()) return invalid_type(v, "a map");
        out.clear();
        for (const auto& [k, e] : v.as_object()) {
            T x{};
            if (auto s = Codec<T>::tree(x, e, ctx); !s) return s;
            out.insert_or_assign(k, std::move(x));
        }
        return {};
    }
    static Status text(Map& out, Cursor& c) {
        auto p = c.skip_whitespace();
        if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
        if (*p != '{') return std::unexpected(c.peek_invalid_type("a map"));
        if (auto s = detail::enter(c); !s) return s;
        out.clear();
        std::optional<Error> failure;
        bool first = true;
        std::string key;
        for (;;) {
            auto more = detail::map_next_key(c, first, key);
            if (!more) {
                failure = more.error();
                break;
            }
            if (!*more) break;
            if (auto s = c.parse_colon(); !s) {
                failure = s.error();
                break;
            }
            T x{};
            if (auto s = Codec<T>::text(x, c); !s) {
                failure = s.error();
                break;
            }
            out.insert_or_assign(key, std::move(x));
        }
        ++c.remaining_depth;
        auto e = c.end_map();
        if (failure) return std::unexpected(c.fix_position(*failure));
        return e;
    }
    static void to_value(const Map& x, Value& out) {
        Object o;
        for (const auto& [k, e] : x) Codec<T>::to_value(e, o[k]);
        out = Value(std::move(o));
    }
    static void to_text(const Map& x, std::string& out) {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : x) {
            if (!first) out += ',';
            first = false;
            append_quoted(out, k);
            out += ':';
            Codec<T>::to_text(e, out);
        }
        out += '}';
    }
    static bool non_finite(const Map& x, std::string& path) {
        for (const auto& [k, e] : x) {
            if (json::non_finite(e, path)) {
                detail::prepend_step(path, k);
                return true;
            }
        }
        return false;
    }
};

// ---------------------------------------------------------------- unit enumerations

template <UnitEnum E>
struct Codec<E> {
    static constexpr auto names() { return json_names(E{}); }
    static Status by_name(E& out, std::string_view name) {
        constexpr auto list = names();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == name) {
                out = static_cast<E>(i);
                return {};
            }
        }
        return unknown_variant(name, list);
    }
    static Status tree(E& out, const Value& v, const Ctx& ctx) {
        if (v.is_string()) return by_name(out, v.as_string());
        if (v.is_object()) {
            const auto& o = v.as_object();
            if (o.size() != 1) return fail("invalid value: map, expected map with a single key");
            const auto& [name, inner] = *o.begin();
            if (auto s = by_name(out, name); !s) return s;
            // Beside a tag, an empty object stands for "no value" as well.
            if (inner.is_null() || (ctx.buffered && inner.is_object() && inner.as_object().empty())) return {};
            return invalid_type(inner, "unit");
        }
        return invalid_type(v, "string or map");
    }
    static Status text(E& out, Cursor& c) { return detail::via_tree(out, c); }
    static void to_value(const E& x, Value& out) { out = Value(names()[static_cast<std::size_t>(x)]); }
    static void to_text(const E& x, std::string& out) { append_quoted(out, names()[static_cast<std::size_t>(x)]); }
};

// ---------------------------------------------------------------- records

// `lenient`: absent or null both leave the default in place.
enum class Presence : std::uint8_t { required, nullable, defaulted, lenient };

inline bool has_default(Presence p) { return p == Presence::defaulted || p == Presence::lenient; }

struct MemberOps {
    Status (*tree)(void* field, const Value& v, const Ctx& ctx);
    Status (*text)(void* field, Cursor& c);
    void (*to_value)(const void* field, Value& out);
    void (*to_text)(const void* field, std::string& out);
    bool (*non_finite)(const void* field, std::string& path);
};

template <class T>
inline constexpr MemberOps member_ops{
    [](void* f, const Value& v, const Ctx& ctx) { return Codec<T>::tree(*static_cast<T*>(f), v, ctx); },
    [](void* f, Cursor& c) { return Codec<T>::text(*static_cast<T*>(f), c); },
    [](const void* f, Value& out) { Codec<T>::to_value(*static_cast<const T*>(f), out); },
    [](const void* f, std::string& out) { Codec<T>::to_text(*static_cast<const T*>(f), out); },
    [](const void* f, std::string& path) { return non_finite(*static_cast<const T*>(f), path); },
};

// Writer options: leave a member out when it holds nothing (false, none, an
// empty text or list, or none-or-empty for an optional text or list).
struct OmitIfEmpty {};
inline constexpr OmitIfEmpty omit_if_empty{};
inline constexpr OmitIfEmpty omit_if_false{};
inline constexpr OmitIfEmpty omit_if_none{};

template <class T>
bool is_blank(const T& x) {
    if constexpr (std::is_same_v<T, bool>) return !x;
    else if constexpr (requires { x.has_value(); *x; }) return !x.has_value() || is_blank(*x);
    else if constexpr (requires { x.empty(); }) return x.empty();
    else return false;
}

struct MemberDesc {
    std::string_view key;
    Presence presence;
    void* field;
    const MemberOps* ops;
    bool (*omit)(const void* field);
};

inline constexpr std::size_t kMaxMembers = 64;

// One record's members as the shared member loops see them.
struct Layout {
    std::string_view name;  // the record's json_name
    std::array<MemberDesc, kMaxMembers> m;
    std::size_t n = 0;
    Object* extra = nullptr;

    int find(std::string_view key) const {
        for (std::size_t i = 0; i < n; ++i) {
            if (m[i].key == key) return static_cast<int>(i);
        }
        return -1;
    }
};

// The `io` that `members` is called with: it lists the members and, when
// reading, puts every default in place first.
struct Collect {
    Layout& layout;
    bool set_defaults;

    template <class T>
    void add(std::string_view key, Presence p, T& f, bool (*omit)(const void*)) {
        if (layout.n == kMaxMembers) std::abort();  // a record with more members than the kit holds
        layout.m[layout.n++] = MemberDesc{key, p, &f, &member_ops<T>, omit};
    }
    template <class T, class Omit>
    static bool (*omit_fn(Omit))(const void*) {
        if constexpr (std::is_same_v<Omit, OmitIfEmpty>) {
            return [](const void* f) { return is_blank(*static_cast<const T*>(f)); };
        } else {
            // A stateless predicate over the member.
            return [](const void* f) { return Omit{}(*static_cast<const T*>(f)); };
        }
    }

    template <class T>
    void req(std::string_view key, T& f) {
        add(key, Presence::required, f, nullptr);
    }
    template <class T, class Omit>
    void req(std::string_view key, T& f, Omit o) {
        add(key, Presence::required, f, omit_fn<T>(o));
    }
    template <class T>
    void null(std::string_view key, std::optional<T>& f) {
        if (set_defaults) f.reset();
        add(key, Presence::nullable, f, nullptr);
    }
    template <class T, class Omit>
    void null(std::string_view key, std::optional<T>& f, Omit o) {
        if (set_defaults) f.reset();
        add(key, Presence::nullable, f, omit_fn<std::optional<T>>(o));
    }
    template <class T>
    void opt(std::string_view key, T& f, std::type_identity_t<T> def) {
        if (set_defaults) f = std::move(def);
        add(key, Presence::defaulted, f, nullptr);
    }
    template <class T, class Omit>
    void opt(std::string_view key, T& f, std::type_identity_t<T> def, Omit o) {
        if (set_defaults) f = std::move(def);
        add(key, Presence::defaulted, f, omit_fn<T>(o));
    }
    // Absent or null both read as the default; the writer writes the value.
    template <class T>
    void lenient(std::string_view key, T& f, std::type_identity_t<T> def) {
        if (set_defaults) f = std::move(def);
        add(key, Presence::lenient, f, nullptr);
    }
    void extra(Object& m) {
        if (set_defaults) m.clear();
        layout.extra = &m;
    }
};

template <Record T>
void collect(Layout& layout, T& rec, bool set_defaults) {
    layout.name = T::json_name;
    Collect io{layout, set_defaults};
    members(io, rec);
}

// The `io` that looks for a number that is not finite: each member is
// checked where the statement names it, in its order, skipping what the
// writer leaves out; no layout is collected and no default is put in place.
struct FindNonFinite {
    std::string& path;
    bool found = false;
    const Object* extra_members = nullptr;

    template <class T>
    void check(std::string_view key, const T& f) {
        if (!found && json::non_finite(f, path)) {
            detail::prepend_step(path, key);
            found = true;
        }
    }
    template <class T, class Omit>
    void check(std::string_view key, const T& f, Omit) {
        if constexpr (std::is_same_v<Omit, OmitIfEmpty>) {
            if (is_blank(f)) return;
        } else {
            if (Omit{}(f)) return;
        }
        check(key, f);
    }

    template <class T>
    void req(std::string_view key, T& f) { check(key, f); }
    template <class T, class Omit>
    void req(std::string_view key, T& f, Omit o) { check(key, f, o); }
    template <class T>
    void null(std::string_view key, std::optional<T>& f) { check(key, f); }
    template <class T, class Omit>
    void null(std::string_view key, std::optional<T>& f, Omit o) { check(key, f, o); }
    template <class T>
    void opt(std::string_view key, T& f, const std::type_identity_t<T>&) { check(key, f); }
    template <class T, class Omit>
    void opt(std::string_view key, T& f, const std::type_identity_t<T>&, Omit o) { check(key, f, o); }
    template <class T>
    void lenient(std::string_view key, T& f, const std::type_identity_t<T>&) { check(key, f); }
    void extra(Object& m) { extra_members = &m; }
};

// Members set aside beside a tag, in the order the text gave them.
using SetAside = std::vector<std::pair<std::string, Value>>;

// The member loops every record shares (record.cpp); the layout comes from
// `collect`, with the defaults in place when reading.
Status read_members(Layout& L, const Value& v, const Ctx& ctx);
Status read_members_text(Layout& L, Cursor& c);
// Beside a tag: members in the order given, a repeated one refused.
Status read_members_set_aside(Layout& L, const SetAside& members);
void write_members(const Layout& L, Value& out);
void write_members_text(const Layout& L, std::string& out);
// The first number that is not finite among the members write_members_text
// writes, in its order.
bool members_non_finite(const Layout& L, std::string& path);

// A record's readers and writers, defined below out of the class so that a
// header can declare them made in the record's own source file (see the head
// of this file).
template <class T>
struct RecordCodec {
    static Status tree(T& out, const Value& v, const Ctx& ctx);
    static Status text(T& out, Cursor& c);
    static Status set_aside(T& out, const SetAside& members);
    static void to_value(const T& rec, Value& out);
    static void to_text(const T& rec, std::string& out);
    static bool non_finite(const T& rec, std::string& path);
};

template <Record T>
struct Codec<T> : RecordCodec<T> {};

template <class T>
Status RecordCodec<T>::tree(T& out, const Value& v, const Ctx& ctx) {
    Layout L;
    collect(L, out, true);
    return read_members(L, v, ctx);
}
template <class T>
Status RecordCodec<T>::text(T& out, Cursor& c) {
    Layout L;
    collect(L, out, true);
    return read_members_text(L, c);
}
template <class T>
Status RecordCodec<T>::set_aside(T& out, const SetAside& members) {
    Layout L;
    collect(L, out, true);
    return read_members_set_aside(L, members);
}
template <class T>
void RecordCodec<T>::to_value(const T& rec, Value& out) {
    Layout L;
    collect(L, const_cast<T&>(rec), false);
    write_members(L, out);
}
template <class T>
void RecordCodec<T>::to_text(const T& rec, std::string& out) {
    Layout L;
    collect(L, const_cast<T&>(rec), false);
    write_members_text(L, out);
}
template <class T>
bool RecordCodec<T>::non_finite(const T& rec, std::string& path) {
    if constexpr (requires(FindNonFinite& io, T& r) { members(io, r); }) {
        FindNonFinite io{path};
        members(io, const_cast<T&>(rec));
        if (io.found || !io.extra_members) return io.found;
    }
    // Kept unknown keys, which follow the members as the writer writes
    // them, and records whose members are stated for the layout alone.
    Layout L;
    collect(L, const_cast<T&>(rec), false);
    return members_non_finite(L, path);
}

// ---------------------------------------------------------------- tagged unions

// What the shared tagged-union code needs of a `TaggedUnion`.
struct TagInfo {
    std::string_view tag;
    std::string_view name;
    std::span<const std::string_view> names;
};

// The tag names a variant; beside a tag its position may stand in for its name.
std::expected<std::size_t, Error> variant_of(const TagInfo& info, const Value& tag, const Ctx& ctx);
// The variant of a tagged object or array of the tree, and for an array the
// elements after the tag; an object's other members stay where they stand.
std::expected<std::size_t, Error> split_tagged(const TagInfo& info, const Value& v, const Ctx& ctx, Value& rest);
// The object without the member `key`.
Value without_member(const Value& object, std::string_view key);

// A tagged union read from text, up to its variant: the tag, then the other
// members set aside in the order met (object form) or the elements after the
// tag (array form). A second tag is refused.
struct TaggedText {
    std::size_t which = 0;
    bool array_form = false;
    SetAside members;
    Array elements;
};
Status read_tagged_text(const TagInfo& info, Cursor& c, TaggedText& out);

template <class V>
struct UnionCodec {
    using Info = TaggedUnion<V>;
    static constexpr TagInfo info{Info::tag, Info::name, Info::names};

    // The variant's record is read with the rules of members set aside
    // beside a tag: from the rest of the tree, or from what the text gave.
    template <class Source>
    static Status read_variant(V& out, std::size_t which, const Source& rest) {
        Status s;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((which == I ? (s = read_alternative<std::variant_alternative_t<I, V>>(out, rest), 0) : 0), ...);
        }(std::make_index_sequence<std::variant_size_v<V>>{});
        return s;
    }
    template <class R, class Source>
    static Status read_alternative(V& out, const Source& rest) {
        R r{};
        Status s;
        if constexpr (std::is_same_v<Source, SetAside>) {
            s = Codec<R>::set_aside(r, rest);
        } else if (rest.is_object()) {
            // The tagged object itself, its tag passed over by a record's reader.
            if constexpr (Record<R>) s = Codec<R>::tree(r, rest, Ctx{true, Info::tag});
            else s = Codec<R>::tree(r, without_member(rest, Info::tag), Ctx{true, {}});
        } else {
            s = Codec<R>::tree(r, rest, Ctx{true, {}});
        }
        if (s) out = std::move(r);
        return s;
    }

    static Status tree(V& out, const Value& v, const Ctx& ctx);
    static Status text(V& out, Cursor& c);
    static void to_value(const V& x, Value& out);
    static void to_text(const V& x, std::string& out);
    // The tag is a name; only the variant's members can hold a number.
    static bool non_finite(const V& x, std::string& path);
};

template <Tagged V>
struct Codec<V> : UnionCodec<V> {};

// Defined out of the class, as a record's are, so that a union can be made
// once in its own source file (`extern template struct json::UnionCodec<V>;`
// in its header).
template <class V>
Status UnionCodec<V>::tree(V& out, const Value& v, const Ctx& ctx) {
    Value rest;
    auto which = split_tagged(info, v, ctx, rest);
    if (!which) return std::unexpected(which.error());
    return read_variant(out, *which, v.is_object() ? v : rest);
}
template <class V>
Status UnionCodec<V>::text(V& out, Cursor& c) {
    TaggedText t;
    if (auto s = read_tagged_text(info, c, t); !s) return s;
    if (t.array_form) return read_variant(out, t.which, Value(std::move(t.elements)));
    return read_variant(out, t.which, t.members);
}
template <class V>
void UnionCodec<V>::to_value(const V& x, Value& out) {
    std::visit(
        [&](const auto& r) {
            Codec<std::decay_t<decltype(r)>>::to_value(r, out);
            out.as_object().insert_or_assign(std::string(Info::tag), Value(Info::names[x.index()]));
        },
        x);
}
template <class V>
void UnionCodec<V>::to_text(const V& x, std::string& out) {
    std::visit(
        [&](const auto& r) {
            std::string body;
            Codec<std::decay_t<decltype(r)>>::to_text(r, body);
            out += '{';
            append_quoted(out, Info::tag);
            out += ':';
            append_quoted(out, Info::names[x.index()]);
            if (body.size() > 2) out += ',';
            out.append(body, 1);
        },
        x);
}
template <class V>
bool UnionCodec<V>::non_finite(const V& x, std::string& path) {
    return std::visit([&](const auto& r) { return json::non_finite(r, path); }, x);
}

// ---------------------------------------------------------------- entry points

// A record (or any member kind) from the value tree; messages carry no position.
// Running out of memory is one more failure: nothing half-read is kept.
template <class T>
std::expected<T, Error> read_detailed(const Value& v) {
    try {
        T out{};
        if (auto s = Codec<T>::tree(out, v, Ctx{}); !s) return std::unexpected(std::move(s.error()));
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error{std::string(kOutOfMemory)});
    }
}

template <class T>
std::expected<T, std::string> read(const Value& v) {
    auto r = read_detailed<T>(v);
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
}

// Straight from text: members in text order, a repeated member refused, the
// place where reading stopped behind every message.
template <class T>
std::expected<T, Error> read_text_detailed(std::string_view text) {
    Cursor c(text);
    try {
        T out{};
        if (auto s = Codec<T>::text(out, c); !s) return std::unexpected(c.fix_position(s.error()));
        if (auto e = c.end(); !e) return std::unexpected(e.error());
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(c.error(std::string(kOutOfMemory)));
    }
}

template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
    auto r = read_text_detailed<T>(text);
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
}

template <class T>
Value to_value(const T& x) {
    Value v;
    Codec<T>::to_value(x, v);
    return v;
}

template <class T>
void append_compact(std::string& out, const T& x) {
    Codec<T>::to_text(x, out);
}

template <class T>
std::string to_compact(const T& x) {
    std::string out;
    Codec<T>::to_text(x, out);
    return out;
}

// The first number of x that is not finite, in the order append_compact
// writes x, as find_non_finite names it in a tree ("loads.peak_thrust",
// "stock[2]"); none when every number is finite. It walks the member
// statements as the writer does, building no tree, so it costs a fraction
// of the writing it guards: a writer writes such a number as null, which no
// number member reads back.
template <class T>
std::optional<std::string> first_non_finite(const T& x) {
    std::string path;
    if (json::non_finite(x, path)) return path;
    return std::nullopt;
}

// A command's argument under `key` of the arguments object, read as T; a
// failure becomes "invalid args `key` for command `command`: reason".
inline std::string argument_failure(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

template <class T>
std::expected<T, std::string> read_argument(const Value& args, std::string_view key, std::string_view command) {
    const Value* v = args.find(key);
    if (!v) return std::unexpected(argument_failure(key, command, fmt::format("command {} missing required key {}", command, key)));
    auto r = read_detailed<T>(*v);
    if (!r) return std::unexpected(argument_failure(key, command, r.error().text()));
    return std::move(*r);
}

// An argument the command may go without: absent or null mean none.
template <class T>
std::expected<std::optional<T>, std::string> read_optional_argument(const Value& args, std::string_view key,
                                                                    std::string_view command) {
    const Value* v = args.find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = read_detailed<T>(*v);
    if (!r) return std::unexpected(argument_failure(key, command, r.error().text()));
    return std::optional<T>(std::move(*r));
}

// The failure of an argument sent as raw bytes in place of a JSON body.
inline std::string bytes_payload_failure(std::string_view key, std::string_view command) {
    return argument_failure(key, command,
                            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
}

}  // namespace vessora::json
