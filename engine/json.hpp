// JSON text, the value tree and the two writers.
//
// The parser's messages and positions reach the user, so they are fixed:
// "<message> at line L column C", lines and columns counted from 1, the column
// being the byte of the line at which reading stopped. Numbers keep the kind the
// text wrote: a non-negative integer, a negative integer, or a float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessora::json {

struct Value;
using Array = std::vector<Value>;
// Keys in ascending byte order; a key met twice keeps the last value.
using Object = std::map<std::string, Value, std::less<>>;

struct Value {
    // Non-negative integers are held as uint64_t and negative ones as int64_t,
    // so that a value compares equal only to the same kind the text wrote.
    using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                              Object>;
    Data data = nullptr;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(double d) : data(d) {}
    Value(std::uint64_t u) : data(u) {}
    Value(unsigned u) : data(std::uint64_t{u}) {}
    Value(std::int64_t i) { set_int(i); }
    Value(int i) { set_int(i); }
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    bool is_bool() const { return std::holds_alternative<bool>(data); }
    bool is_uint() const { return std::holds_alternative<std::uint64_t>(data); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(data); }
    bool is_float() const { return std::holds_alternative<double>(data); }
    bool is_number() const { return is_uint() || is_int() || is_float(); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    bool is_array() const { return std::holds_alternative<Array>(data); }
    bool is_object() const { return std::holds_alternative<Object>(data); }

    bool as_bool() const { return std::get<bool>(data); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(data); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data); }
    // Any number as a 64-bit float (integers convert to the nearest).
    double as_double() const;
    const std::string& as_string() const { return std::get<std::string>(data); }
    const Array& as_array() const { return std::get<Array>(data); }
    Array& as_array() { return std::get<Array>(data); }
    const Object& as_object() const { return std::get<Object>(data); }
    Object& as_object() { return std::get<Object>(data); }

    // Member of an object, or nullptr when absent or not an object.
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const = default;

private:
    void set_int(std::int64_t i) {
        if (i >= 0) data = static_cast<std::uint64_t>(i);
        else data = i;
    }
};

// A failure of reading: the message and, when read from text, where reading
// stopped (line 0 means no position).
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    bool positioned() const { return line != 0; }
    std::string text() const;
};

using Status = std::expected<void, Error>;

// What every reader answers when the input needs more memory than there is.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// A reading position in a JSON text. The record reader drives it member by
// member, so its steps are public; `parse` wraps it for whole documents.
struct Cursor {
    std::string_view text;
    std::size_t index = 0;
    int remaining_depth = 128;
    std::string scratch;

    explicit Cursor(std::string_view t) : text(t) {}

    std::optional<unsigned char> peek() const {
        if (index < text.size()) return static_cast<unsigned char>(text[index]);
        return std::nullopt;
    }
    void eat() { ++index; }
    // Skips white space and peeks at what follows.
    std::optional<unsigned char> skip_whitespace();

    // The place of the last byte read, and of the byte about to be read.
    Error error(std::string message) const;
    Error peek_error(std::string message) const;
    // Gives an unplaced failure the place where reading stopped.
    Error fix_position(Error e) const;

    // One whole value into the tree (arrays and objects count against the depth).
    std::expected<Value, Error> parse_value();
    // Steps over one value, checking its syntax but not building it.
    Status ignore_value();
    // A string whose opening quote was already eaten; validates UTF-8.
    Status parse_string_body(std::string& out);
    // A literal such as "ull" after its first letter.
    Status parse_ident(std::string_view rest);
    // A number; the first byte ('-' or a digit) is not eaten yet.
    std::expected<Value, Error> parse_number();
    // ':' between a key and its value.
    Status parse_colon();
    // The end of an object or array: "}" / "]", or the fault that stands there.
    Status end_map();
    Status end_seq();
    // Nothing but white space may follow the top-level value.
    Status end();
    // Describes the value about to be read for an "invalid type" message,
    // consuming a scalar but not an array or object; already placed.
    Error peek_invalid_type(std::string_view expected);

    // The position of a byte index: line and column from 1.
    std::pair<std::size_t, std::size_t> position_of(std::size_t i) const;
};

// The whole text as one value tree.
std::expected<Value, std::string> parse(std::string_view text);
std::expected<Value, Error> parse_detailed(std::string_view text);

// Pretty text: keys ascending, two-space indent, ": ", "{}" / "[]" when empty,
// one line feed at the end.
std::string write_pretty(const Value& v);
// Compact text, no blanks or line breaks.
std::string write_compact(const Value& v);
void append_value(std::string& out, const Value& v);

// The first number of the tree that is not finite (NaN or an infinity), in
// the order the writers write the tree, as the path of member names and
// element indexes that leads to it: "liner.epdm.tolerance.value", "stock[2]"
// ("" for the whole value). None when every number is finite. The writers
// write such a number as null, which no number member reads back, so a file
// that must open again is checked with this before it is written.
std::optional<std::string> find_non_finite(const Value& v);

// Number and string texts as this program writes them.
std::string number_text(double x);
void append_number(std::string& out, double x);
void append_quoted(std::string& out, std::string_view s);

// Wording of a value met where another kind was expected:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_float(double x);

}  // namespace vessora::json
