// JSON text, the value tree and the two writers.
//
// The parser's messages and positions reach the user, so they are fixed:
// "<message> at line L column C", lines and columns counted from 1, the column
// being the byte of the line at which reading stopped. Numbers keep the kind the
// text wrote: a non-negative integer, a negative integer, or a float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vessora::json {

class Value;
class Object;
using Array = std::vector<Value>;

// One JSON value in 16 bytes: numbers and texts of up to 14 bytes in place,
// longer texts, arrays and objects behind one pointer each.
class Value {
public:
    // Non-negative integers are held as uint64_t and negative ones as int64_t,
    // so that a value compares equal only to the same kind the text wrote.
    Value() noexcept { set_tag(Tag::null); }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept { set_word(Tag::boolean, b ? 1 : 0); }
    Value(double d) noexcept;
    Value(std::uint64_t u) noexcept { set_word(Tag::uint, u); }
    Value(unsigned u) noexcept : Value(std::uint64_t{u}) {}
    Value(std::int64_t i) noexcept { set_int(i); }
    Value(int i) noexcept { set_int(i); }
    Value(std::string_view s);
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(const char* s) : Value(std::string_view(s)) {}
    Value(Array a);
    Value(Object o);

    Value(const Value& other);
    Value(Value&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.set_tag(Tag::null);
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (tag() >= Tag::long_string) release();
    }

    bool is_null() const { return tag() == Tag::null; }
    bool is_bool() const { return tag() == Tag::boolean; }
    bool is_uint() const { return tag() == Tag::uint; }
    bool is_int() const { return tag() == Tag::negative; }
    bool is_float() const { return tag() == Tag::real; }
    bool is_number() const { return tag() >= Tag::uint && tag() <= Tag::real; }
    bool is_string() const { return tag() == Tag::short_string || tag() == Tag::long_string; }
    bool is_array() const { return tag() == Tag::array; }
    bool is_object() const { return tag() == Tag::object; }

    // Each of these expects its own kind (std::bad_variant_access otherwise).
    bool as_bool() const { return word(Tag::boolean) != 0; }
    std::uint64_t as_uint() const { return word(Tag::uint); }
    std::int64_t as_int() const { return static_cast<std::int64_t>(word(Tag::negative)); }
    double as_float() const;
    // Any number as a 64-bit float (integers convert to the nearest).
    double as_double() const;
    std::string_view as_string() const;
    const Array& as_array() const { return *pointer<Array>(Tag::array); }
    Array& as_array() { return *pointer<Array>(Tag::array); }
    const Object& as_object() const { return *pointer<Object>(Tag::object); }
    Object& as_object() { return *pointer<Object>(Tag::object); }

    // Member of an object, or nullptr when absent or not an object.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& other) const;

private:
    // Byte 15 holds the tag, byte 14 a short text's length, bytes 0 to 7 the
    // number or pointer (bytes 0 to 13 a short text's bytes).
    enum class Tag : std::uint8_t { null, boolean, uint, negative, real, short_string, long_string, array, object };
    static constexpr std::size_t kShortText = 14;
    alignas(8) unsigned char raw_[16];

    Tag tag() const { return static_cast<Tag>(raw_[15]); }
    void set_tag(Tag t) { raw_[15] = static_cast<unsigned char>(t); }
    void set_word(Tag t, std::uint64_t w) {
        std::memcpy(raw_, &w, sizeof w);
        set_tag(t);
    }
    std::uint64_t word(Tag want) const {
        if (tag() != want) throw std::bad_variant_access();
        std::uint64_t w;
        std::memcpy(&w, raw_, sizeof w);
        return w;
    }
    template <class T>
    T* pointer(Tag want) const {
        if (tag() != want) throw std::bad_variant_access();
        T* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    void set_int(std::int64_t i) {
        if (i >= 0) set_word(Tag::uint, static_cast<std::uint64_t>(i));
        else set_word(Tag::negative, static_cast<std::uint64_t>(i));
    }
    void release() noexcept;
    void copy_from(const Value& other);
};

// Members in ascending byte order of their keys, each key once: a key set
// again replaces the value it held.
class Object {
public:
    using value_type = std::pair<std::string, Value>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    Object() = default;
    Object(std::initializer_list<value_type> members);
    // Members in any order (moved out of the span); of equal keys the last is kept.
    static Object from_members(std::vector<value_type> members);
    static Object from_members(std::span<value_type> members);
    static Object from_members(std::span<std::pair<std::string_view, Value>> members);

    iterator begin() { return m_.begin(); }
    iterator end() { return m_.end(); }
    const_iterator begin() const { return m_.begin(); }
    const_iterator end() const { return m_.end(); }
    std::size_t size() const { return m_.size(); }
    bool empty() const { return m_.empty(); }
    void clear() { m_.clear(); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // The value under key (std::out_of_range when absent).
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;
    // The value under key, null put in first when absent.
    Value& operator[](std::string_view key) { return try_emplace(key).first->second; }

    std::pair<iterator, bool> insert_or_assign(std::string_view key, Value v);
    // Adds the member unless the key is there already.
    std::pair<iterator, bool> try_emplace(std::string_view key, Value v = {});
    std::pair<iterator, bool> emplace(std::string_view key, Value v) { return try_emplace(key, std::move(v)); }
    std::size_t erase(std::string_view key);
    iterator erase(const_iterator it) { return m_.erase(it); }

    bool operator==(const Object&) const = default;

private:
    std::vector<value_type> m_;
    iterator lower_bound(std::string_view key);
};

inline Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        if (tag() >= Tag::long_string) release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.set_tag(Tag::null);
    }
    return *this;
}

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
    std::optional<unsigned char> skip_whitespace() {
        if (index < text.size() && static_cast<unsigned char>(text[index]) > ' ') {
            return static_cast<unsigned char>(text[index]);
        }
        return skip_whitespace_run();
    }
    std::optional<unsigned char> skip_whitespace_run();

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
// A 32-bit float in the same notation, with the shortest digits that read
// back to the same 32-bit value.
void append_float32(std::string& out, float x);
void append_quoted(std::string& out, std::string_view s);
// A code point in UTF-8 appended to `out`.
void append_utf8(std::string& out, std::uint32_t cp);

// Wording of a value met where another kind was expected:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& v);
std::string describe_string(std::string_view s);
// A text in double quotes as a debug text: quotes, backslashes and control
// characters escaped ("\"", "\\", "\n", "\u{1b}").
std::string debug_quoted(std::string_view s);
std::string describe_float(double x);

}  // namespace vessora::json
