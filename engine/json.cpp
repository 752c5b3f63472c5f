/*
 * Parses JSON text into a tree of tagged values, writes such trees back, and words faults with a
 * line and column. Parsing runs over a Cursor that holds the text, a byte index, a scratch string
 * and a remaining nesting depth; the recursive builder and the iterative skipper both advance that
 * index and report through it. String and number scanners feed the builder, which gathers children
 * on stacks shared by all levels and hands each finished group to an array or a key-sorted object.
 * Member lookup depends on that order, and the writers output members in it.
 */
#include "engine/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora::json {

namespace {

// Fault texts without any position: Error::text appends the line and column when there is one.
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

// Eight bytes as one integer whose lowest byte is the first in memory, on
// every machine, so that the byte tricks below give the same answers.
std::uint64_t load8(const char* p) {
    // memcpy reads the eight bytes from any address, aligned or not. The caller must have checked
    // that p + 8 stays inside the text.
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
}

// The place (0 to 7) of the first byte with a bit set in a load8 word.
std::size_t first_byte(std::uint64_t w) { return static_cast<std::size_t>(std::countr_zero(w)) / 8; }

// Gives -1 for anything but a hex digit, so that decode_hex can tell a bad digit from the value 0.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Picks the sequence length by the size of cp, then puts six bits in each continuation byte. For
// U+00E9 the lead is 0xC0 | 3 = 0xC3 and the second byte 0x80 | 0x29 = 0xA9. Nothing is checked
// here: parse_escape passes no surrogates, and its largest pair gives exactly U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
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

// ---------------------------------------------------------------- Value

namespace {

// A text longer than fits in place: its length, then its bytes.
struct LongText {
    std::size_t size;
    // Declared as one byte but allocated to hold size bytes. No terminating zero is stored, so
    // readers must go by size.
    char bytes[1];
};

// Header and text share one block, sized from where bytes begins rather than from
// sizeof(LongText). It comes from plain operator new, so it must go back through operator delete,
// as Value::release does, and not through a delete expression.
LongText* new_long_text(std::string_view s) {
    auto* t = static_cast<LongText*>(::operator new(offsetof(LongText, bytes) + s.size()));
    t->size = s.size();
    std::memcpy(t->bytes, s.data(), s.size());
    return t;
}

// Copies the pointer's own bytes into the value's byte storage, which asks nothing of that
// storage's alignment or type.
template <class T>
void store_pointer(unsigned char* raw, T* p) {
    std::memcpy(raw, &p, sizeof p);
}

}  // namespace

// Keeps the bit pattern of the double, so the sign of -0.0 survives; as_float copies the same bits
// back.
Value::Value(double d) noexcept {
    std::uint64_t w;
    std::memcpy(&w, &d, sizeof w);
    set_word(Tag::real, w);
}

// Short texts live inside the value and need no allocation. Their length sits in byte 14, so
// kShortText must not exceed 14 or the text would run into it.
Value::Value(std::string_view s) {
    if (s.size() <= kShortText) {
        std::memcpy(raw_, s.data(), s.size());
        raw_[14] = static_cast<unsigned char>(s.size());
        set_tag(Tag::short_string);
    } else {
        // The allocation comes before the tag is set, so the tag claims a pointer only once there
        // is one.
        store_pointer(raw_, new_long_text(s));
        set_tag(Tag::long_string);
    }
}

// The array moves to the heap and this value becomes its owner; release deletes it.
Value::Value(Array a) {
    store_pointer(raw_, new Array(std::move(a)));
    set_tag(Tag::array);
}

Value::Value(Object o) {
    store_pointer(raw_, new Object(std::move(o)));
    set_tag(Tag::object);
}

// A deep copy: texts, arrays and objects get their own heap storage. The old contents of raw_ are
// overwritten without being released, so this may run only on a value that owns nothing, as in the
// copy constructor.
void Value::copy_from(const Value& other) {
    switch (other.tag()) {
        case Tag::long_string: {
            const auto* t = other.pointer<const LongText>(Tag::long_string);
            store_pointer(raw_, new_long_text(std::string_view(t->bytes, t->size)));
            set_tag(Tag::long_string);
            break;
        }
        case Tag::array:
            store_pointer(raw_, new Array(other.as_array()));
            set_tag(Tag::array);
            break;
        case Tag::object:
            store_pointer(raw_, new Object(other.as_object()));
            set_tag(Tag::object);
            break;
        // The other kinds own nothing outside raw_, so copying its bytes copies the whole value,
        // tag included.
        default: std::memcpy(raw_, other.raw_, sizeof raw_);
    }
}

Value::Value(const Value& other) { copy_from(other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is finished before the old contents go. If an allocation throws, this value is
        // unchanged, and assigning a value from inside its own tree works, because the source is
        // still alive while it is copied.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Each kind is freed in the way it was allocated: operator delete for the raw text block, delete
// for arrays and objects, whose destructors then release their children.
void Value::release() noexcept {
    switch (tag()) {
        case Tag::long_string: ::operator delete(pointer<LongText>(Tag::long_string)); break;
        case Tag::array: delete pointer<Array>(Tag::array); break;
        case Tag::object: delete pointer<Object>(Tag::object); break;
        default: break;
    }
    // The null tag makes a second release do nothing instead of freeing the same pointer twice.
    set_tag(Tag::null);
}

double Value::as_float() const {
    const std::uint64_t w = word(Tag::real);
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

// Integers are converted, and those beyond 2^53 may be rounded. Anything else goes to as_float, so
// the value must hold a number.
double Value::as_double() const {
    if (is_uint()) return static_cast<double>(as_uint());
    if (is_int()) return static_cast<double>(as_int());
    return as_float();
}

// The view points into this value for a short text and into the heap block for a long one. A short
// text's view therefore dies with the value itself, even if its contents have been moved
// elsewhere.
std::string_view Value::as_string() const {
    if (tag() == Tag::short_string) return std::string_view(reinterpret_cast<const char*>(raw_), raw_[14]);
    const auto* t = pointer<const LongText>(Tag::long_string);
    return std::string_view(t->bytes, t->size);
}

// Null means either that this is no object or that the key is absent. The pointer leads into the
// object's storage, so adding or erasing members can invalidate it.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const Object& o = as_object();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

bool Value::operator==(const Value& other) const {
    // Strings are compared by text before the tags are, since short and long ones have different
    // tags.
    if (is_string() && other.is_string()) return as_string() == other.as_string();
    // Kinds must match, so the integer 1 and the float 1.0 are not equal.
    if (tag() != other.tag()) return false;
    switch (tag()) {
        case Tag::null: return true;
        case Tag::boolean: return as_bool() == other.as_bool();
        // Compared as doubles, not as bits: 0.0 equals -0.0, and a NaN does not equal itself.
        case Tag::real: return as_float() == other.as_float();
        case Tag::array: return as_array() == other.as_array();
        case Tag::object: return as_object() == other.as_object();
        // What remains are the integers, whose eight value bytes can be compared directly.
        default: return std::memcmp(raw_, other.raw_, 8) == 0;
    }
}

// ---------------------------------------------------------------- Object

namespace {

// Byte order of two keys, eight bytes at a time.
int compare_keys(std::string_view a, std::string_view b) {
    // Whole words are compared only within the shorter key, so no load reaches past either end.
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) {
            // The first byte in memory must weigh most for the numeric order to be the byte order.
            // A little-endian load puts it lowest, so both words are swapped; comparing them
            // unswapped would let the eighth byte decide before the first.
            if constexpr (std::endian::native == std::endian::little) {
                x = std::byteswap(x);
                y = std::byteswap(y);
            }
            return x < y ? -1 : 1;
        }
    }
    for (; i < n; ++i) {
        // Compared as unsigned, so bytes of 0x80 and above sort after ASCII, in agreement with the
        // word comparison.
        const auto p = static_cast<unsigned char>(a[i]);
        const auto q = static_cast<unsigned char>(b[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    // Where one key is the start of the other, the shorter comes first: "ab" sorts before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A key's first eight bytes, zero-padded, as a big-endian number: ordered as
// the keys are wherever two of them differ there.
std::uint64_t key_prefix(std::string_view key) {
    // Equal prefixes do not prove equal keys. "ab" and "ab" followed by a zero byte pad to the
    // same number, as do longer keys that share their first eight bytes, so callers must compare
    // the keys themselves on a tie.
    unsigned char b[8] = {};
    std::memcpy(b, key.data(), std::min<std::size_t>(8, key.size()));
    std::uint64_t p = 0;
    for (unsigned char c : b) p = (p << 8) | c;
    return p;
}

// The order used by lower_bound. It must be the same order that ordered_members builds, or the
// binary search would miss members.
bool key_less(const Object::value_type& m, std::string_view key) { return compare_keys(m.first, key) < 0; }

}  // namespace

// Elements of an initializer list are const, so they are copied into a vector first, from which
// the members can then be moved.
Object::Object(std::initializer_list<value_type> members) : Object(from_members(std::vector<value_type>(members))) {}

Object Object::from_members(std::vector<value_type> members) { return from_members(std::span<value_type>(members)); }

namespace {

// These two overloads let ordered_members take members that own their keys as well as members
// whose keys are views.
std::string_view key_of(const Object::value_type& m) { return m.first; }
std::string_view key_of(const std::pair<std::string_view, Value>& m) { return m.first; }

// The members, moved out, in ascending key order with the last of equal keys
// kept. Keys are ordered by their first eight bytes as one big-endian number,
// and byte by byte only where those agree; then by place.
template <class Member>
std::vector<Object::value_type> ordered_members(std::span<Member> members) {
    const std::size_t n = members.size();
    std::vector<Object::value_type> out;
    const auto key = [&](std::size_t i) { return key_of(members[i]); };
    // Most texts hold their keys in order already (every file this program
    // writes does): then they are only checked, each against the one before.
    bool ascending = true;
    // The comparison is strict, so two equal neighbours also count as out of order and send the
    // list to the path that drops duplicates.
    for (std::size_t i = 1; i < n && ascending; ++i) ascending = compare_keys(key(i - 1), key(i)) < 0;
    if (ascending) {
        out.reserve(n);
        // Keys are copied into strings of their own, as they may be views, while values are moved
        // and leave the caller's members emptied.
        for (auto& m : members) out.emplace_back(std::string(m.first), std::move(m.second));
        return out;
    }
    // Sorting moves these small slots about, not the members; the index leads back to the member
    // and tells which of two equal keys came later.
    struct Slot {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    // Up to 32 members are ordered on the stack; larger lists use the vector.
    Slot local[32];
    std::vector<Slot> many;
    Slot* order = local;
    if (n > std::size(local)) {
        many.resize(n);
        order = many.data();
    }
    for (std::size_t i = 0; i < n; ++i) order[i] = Slot{key_prefix(key(i)), static_cast<std::uint32_t>(i)};
    // Among equal keys the earlier member sorts first, so the last one given ends its group. For
    // keys b, a, a the order is member 1, member 2, member 0.
    std::sort(order, order + n, [&](const Slot& a, const Slot& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = compare_keys(key(a.index), key(b.index));
        return c < 0 || (c == 0 && a.index < b.index);
    });
    // Valid only for k + 1 < n, which both users test first. Comparing the prefixes first skips
    // most key comparisons.
    const auto same_key = [&](std::size_t k) {
        return order[k].prefix == order[k + 1].prefix && key(order[k].index) == key(order[k + 1].index);
    };
    std::size_t kept = 0;
    // Counts the members that stay, one for each distinct key, so that the reserve below is exact.
    // In the example above member 1 is followed by its equal and does not count, which leaves 2.
    for (std::size_t k = 0; k < n; ++k) kept += k + 1 == n || !same_key(k);
    out.reserve(kept);
    for (std::size_t k = 0; k < n; ++k) {
        // A slot followed by its equal is dropped, so the last value given for a key wins.
        if (k + 1 < n && same_key(k)) continue;
        auto& m = members[order[k].index];
        out.emplace_back(std::string(m.first), std::move(m.second));
    }
    return out;
}

}  // namespace

// The values are moved out of the span: the caller keeps the members but must not expect their
// contents.
Object Object::from_members(std::span<value_type> members) {
    Object o;
    o.m_ = ordered_members(members);
    return o;
}

Object Object::from_members(std::span<std::pair<std::string_view, Value>> members) {
    Object o;
    o.m_ = ordered_members(members);
    return o;
}

// Gives the first member whose key is not less than the given one: either the match or the place
// where the key belongs. It needs m_ in ascending key order, which every insertion here keeps.
Object::iterator Object::lower_bound(std::string_view key) { return std::lower_bound(m_.begin(), m_.end(), key, key_less); }

Object::iterator Object::find(std::string_view key) {
    auto it = lower_bound(key);
    return it != m_.end() && it->first == key ? it : m_.end();
}

// The cast lets both versions share one search; find and lower_bound change nothing.
Object::const_iterator Object::find(std::string_view key) const { return const_cast<Object*>(this)->find(key); }

// Throws std::out_of_range for a missing key, where find would return the end.
Value& Object::at(std::string_view key) {
    auto it = find(key);
    if (it == m_.end()) throw std::out_of_range("json::Object::at");
    return it->second;
}

const Value& Object::at(std::string_view key) const { return const_cast<Object*>(this)->at(key); }

// The flag in the result tells whether a member was added (true) or an existing value replaced
// (false).
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, Value v) {
    auto it = lower_bound(key);
    if (it != m_.end() && it->first == key) {
        it->second = std::move(v);
        return {it, false};
    }
    // The search result is also the insertion point, so the order holds without a new sort. Later
    // members shift, and iterators or pointers to members held from before may no longer be valid.
    return {m_.emplace(it, std::string(key), std::move(v)), true};
}

// Unlike insert_or_assign, this leaves an existing value alone; the given value is then dropped.
std::pair<Object::iterator, bool> Object::try_emplace(std::string_view key, Value v) {
    auto it = lower_bound(key);
    if (it != m_.end() && it->first == key) return {it, false};
    return {m_.emplace(it, std::string(key), std::move(v)), true};
}

// Returns the number of members removed, 0 or 1, since keys are unique.
std::size_t Object::erase(std::string_view key) {
    auto it = find(key);
    if (it == m_.end()) return 0;
    m_.erase(it);
    return 1;
}

// ---------------------------------------------------------------- Error

std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------- Cursor

std::pair<std::size_t, std::size_t> Cursor::position_of(std::size_t i) const {
    // Counts newlines from the start of the text. That costs time in proportion to the index, but
    // it happens only for errors, so scanning need not track lines. The column is the number of
    // bytes since the last newline, not of characters.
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

// For a fault in a byte already consumed: the index is one past it, which makes the column that
// byte's own, counted from 1.
Error Cursor::error(std::string message) const {
    auto [l, c] = position_of(index);
    return Error{std::move(message), l, c};
}

// For a fault in the byte at the index, not yet consumed, hence the one added. In "[1 x" the index
// is 3 at the x and the column comes out as 4. At the end of the text the position is held to its
// length.
Error Cursor::peek_error(std::string message) const {
    auto [l, c] = position_of(std::min(text.size(), index + 1));
    return Error{std::move(message), l, c};
}

// Gives a position to an error that lacks one and leaves an existing position alone, so the place
// nearest to the fault is kept.
Error Cursor::fix_position(Error e) const {
    if (e.positioned()) return e;
    auto [l, c] = position_of(index);
    e.line = l;
    e.column = c;
    return e;
}

// Returns the first byte that is not whitespace without consuming it, with the index on it. At the
// end of the text it returns nothing and leaves the index there.
std::optional<unsigned char> Cursor::skip_whitespace_run() {
    const char* const s = text.data();
    const std::size_t n = text.size();
    std::size_t i = index;
    for (;;) {
        // A run of blanks (indentation) eight bytes at a time: the first byte
        // that is not a blank ends it.
        while (i + 8 <= n) {
            // A blank becomes a zero byte under the xor, so a zero word means eight blanks, and
            // otherwise the lowest non-zero byte is the first that is not a blank.
            const std::uint64_t other = load8(s + i) ^ 0x2020202020202020ull;
            if (other == 0) {
                i += 8;
                continue;
            }
            i += first_byte(other);
            break;
        }
        if (i >= n) break;
        const char c = s[i];
        // Also handles the last few bytes, where no whole word fits. After a newline the outer
        // loop returns to the word step, which suits the indentation that often follows.
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        index = i;
        return static_cast<unsigned char>(c);
    }
    index = i;
    return std::nullopt;
}

// Matches what follows the first letter of null, true or false, which the caller has eaten
// already. A wrong byte is consumed before it is reported, so the column is its own: "nulx" fails
// at column 4.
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

// Closes an object when the caller wants no further members. A comma is looked past only to choose
// the message: a bracket after it makes a trailing comma, anything else trailing characters.
// Neither case succeeds.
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

// Whitespace may follow the value, nothing else.
Status Cursor::end() {
    if (skip_whitespace()) return std::unexpected(peek_error(kTrailingCharacters));
    return {};
}

namespace {

// Reads four hex digits of a \u escape.
std::expected<std::uint32_t, Error> decode_hex(Cursor& c) {
    // With fewer than four bytes left the index goes to the end of the text, so the error is
    // placed there and not at the start of the escape.
    if (c.index + 4 > c.text.size()) {
        c.index = c.text.size();
        return std::unexpected(c.error(kEofString));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(static_cast<unsigned char>(c.text[c.index]));
        ++c.index;
        if (h < 0) return std::unexpected(c.error(kInvalidEscape));
        // Each digit shifts the earlier ones up by four bits: 00e9 gives 0xE9.
        n = (n << 4) + static_cast<std::uint32_t>(h);
    }
    return n;
}

// Entered with the index just past the backslash and leaves it past the whole escape. The decoded
// text is appended, so the caller must already have put the preceding text into out.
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
    // A trailing surrogate cannot come first.
    if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(c.error(kLoneSurrogate));
    // Outside the surrogate range the four digits are the whole code point.
    if (*n < 0xD800 || *n > 0xDBFF) {
        append_utf8(out, *n);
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
    // Each half carries ten bits, and the pair counts from U+10000. For D83D and DE00 that is 0x3D
    // << 10 = 0xF400, with 0x200 gives 0xF600, and adding 0x10000 gives U+1F600.
    append_utf8(out, (((*n - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
    return {};
}

// Steps over a string body without building it: escapes are checked for
// form only, and a control character is reported where it stands.
Status ignore_string_body(Cursor& c) {
    // Entered with the index past the opening quote. Unlike scan_string it looks neither at UTF-8
    // nor at the pairing of surrogates.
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
                // strchr also finds the terminating zero of its list, so a zero byte after the
                // backslash has to be ruled out separately.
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
    // For 123e400 there are 3 digits before the point and the first non-zero digit is number 0, so
    // 3 - 1 - 0 + 400 = 402 and the number is too large. For 0.001e-400 it is 1 - 1 - 3 - 400 =
    // -403, too small.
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
    // Zero stays zero under any exponent.
    if (first_nonzero < 0) return false;
    long long exp = 0;
    if (i < num.size()) {
        // The text has passed scan_number's form checks, so a digit follows the e and its sign.
        ++i;
        bool neg = false;
        if (num[i] == '+' || num[i] == '-') neg = num[i++] == '-';
        for (; i < num.size(); ++i) {
            // Stops growing once past 1000000000, so an exponent of any length cannot overflow the
            // sum, and its sign still decides the result.
            if (exp < 1000000000) exp = exp * 10 + (num[i] - '0');
        }
        if (neg) exp = -exp;
    }
    return digits_before_point - 1 - first_nonzero + exp > 0;
}

}  // namespace

namespace {

// The bytes of a word that a string's text cannot hold as they are (the
// quote, the backslash and control characters), marked by their high bit. A
// borrow only runs towards later bytes, so the first marked byte is always a
// true one; later ones may not be.
std::uint64_t escaped8(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // The xor turns each byte sought into zero. Subtracting one from a zero byte sets its high
    // bit, and the mask with the complement drops bytes whose high bit was set before.
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t slash = w ^ (ones * '\\');
    // Control characters go below zero when 0x20 is taken off: 0x0A becomes 0xEA, marked, while
    // 'a' becomes 0x41, unmarked. Bytes of 0x80 and above are masked out, so multi-byte text
    // passes as ordinary.
    return (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w)) & highs;
}

// The bytes of eight that need a closer look inside a string: those above,
// and bytes of multi-byte characters.
std::uint64_t special8(const char* p) {
    const std::uint64_t w = load8(p);
    return escaped8(w) | (w & 0x8080808080808080ull);
}

// The length of the whole, valid UTF-8 character starting at p (a byte of
// 0x80 or more), or 0 when there is none: a stray or overlong sequence, a
// surrogate, a code point past U+10FFFF or a character cut short.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
    const unsigned c = p[0];
    // The lead byte gives the length and the top bits of the code point, and each continuation
    // byte adds six more: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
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
        return 0;
    }
    // Checked before any continuation byte is read, so a character cut short by the end of the
    // text is not read past.
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned d = p[k];
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// A string body whose opening quote was eaten. Without escapes `out` views
// the input; with escapes the text is built in `scratch` and `out` views it.
// A fault in the UTF-8 is reported after the closing quote, as the last check.
Status scan_string(Cursor& c, std::string& scratch, std::string_view& out) {
    const char* const s = c.text.data();
    const std::size_t n = c.text.size();
    std::size_t i = c.index;
    // start marks where the text not yet copied to scratch begins. It moves only past an escape;
    // without one it stays at the opening of the string.
    std::size_t start = i;
    bool escaped = false;
    bool bad_utf8 = false;
    for (;;) {
        if (i + 8 <= n) {
            // Plain ASCII text goes by in whole words. Otherwise i lands on the first byte that
            // needs a decision, and the checks below take it from there.
            if (const std::uint64_t special = special8(s + i)) {
                i += first_byte(special);
            } else {
                i += 8;
                continue;
            }
        }
        if (i >= n) {
            c.index = i;
            return std::unexpected(c.error(kEofString));
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '"') {
            if (escaped) {
                // The view is good only until scratch next changes, so callers must copy the text
                // before scanning another string.
                scratch.append(s + start, i - start);
                out = scratch;
            } else {
                out = std::string_view(s + start, i - start);
            }
            c.index = i + 1;
            if (bad_utf8) return std::unexpected(c.error(kInvalidCodePoint));
            return {};
        }
        if (b == '\\') {
            if (escaped) scratch.append(s + start, i - start);
            else scratch.assign(s + start, i - start);
            escaped = true;
            // parse_escape works on the cursor, so the index is handed over here and taken back
            // afterwards.
            c.index = i + 1;
            if (auto st = parse_escape(c, scratch); !st) return st;
            i = start = c.index;
            continue;
        }
        if (b < 0x20) {
            c.index = i + 1;
            return std::unexpected(c.error(kControlCharacter));
        }
        // After the first bad sequence the rest is stepped over byte by byte, as the result is
        // already settled and only the closing quote matters. An escape or control character fault
        // met on the way is reported first.
        if (b >= 0x80 && !bad_utf8) {
            const auto* u = reinterpret_cast<const unsigned char*>(s);
            if (const std::size_t len = utf8_length(u + i, u + n)) {
                i += len;
                continue;
            }
            bad_utf8 = true;
        }
        ++i;
    }
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number at the cursor ('-' or a digit) into `out`; false with the fault
// in `err`. The digits are summed while scanning: an integer of up to 19
// digits needs nothing more, and a float whose digits and power of ten are
// both exact doubles is one correctly rounded product or quotient, as
// from_chars would give; other floats go to from_chars.
bool scan_number(Cursor& c, Value& out, Error& err) {
    const char* const s = c.text.data();
    const std::size_t n = c.text.size();
    std::size_t i = c.index;
    const std::size_t start = i;
    const auto digit = [&](std::size_t k) { return k < n && is_digit(static_cast<unsigned char>(s[k])); };
    // Sets the index before building the error, because the position is taken from it. peek
    // chooses between blaming the byte at the index and the one before it.
    const auto fail = [&](std::size_t at, const char* message, bool peek) {
        c.index = at;
        err = peek ? c.peek_error(message) : c.error(message);
        return false;
    };
    // Reads a byte without a bounds test: the caller must have seen one at the cursor.
    const bool negative = s[i] == '-';
    if (negative) ++i;
    if (i >= n) return fail(i, kEofValue, false);
    const auto first = static_cast<unsigned char>(s[i++]);
    if (!is_digit(first)) return fail(i, kInvalidNumber, false);
    std::uint64_t mantissa = first - '0';
    std::size_t digits = 1;  // summed into the mantissa, leading zeros included
    if (first == '0') {
        // A leading zero must stand alone: 01 fails at the second digit.
        if (digit(i)) return fail(i, kInvalidNumber, true);
    } else {
        // Past 19 digits the sum may wrap around. That is harmless, because it is used only for 19
        // digits or fewer, and the largest of those, 9999999999999999999, is below 2^64.
        for (; digit(i); ++i, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
    }
    const std::size_t int_digits = digits;
    bool is_float = false;
    long long exp10 = 0;
    if (i < n && s[i] == '.') {
        is_float = true;
        const std::size_t fraction = ++i;
        for (; digit(i); ++i, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
        if (i == fraction) return fail(i, i < n ? kInvalidNumber : kEofValue, true);
        // Each fraction digit was summed as if there were no point, so the exponent makes up for
        // it: 1.5 is 15 with exponent -1.
        exp10 = -static_cast<long long>(i - fraction);
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        is_float = true;
        ++i;
        bool exp_negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        if (i >= n) return fail(i, kEofValue, false);
        if (!is_digit(static_cast<unsigned char>(s[i++]))) return fail(i, kInvalidNumber, false);
        long long e = s[i - 1] - '0';
        for (; digit(i); ++i) {
            // The limit keeps the sum from overflowing. Its exact value no longer matters by then,
            // as such an exponent is outside the fast path and from_chars reads the text again.
            if (e < 100000) e = e * 10 + (s[i] - '0');
        }
        exp10 += exp_negative ? -e : e;
    }
    c.index = i;
    const std::string_view num(s + start, i - start);
    if (!is_float) {
        // Integers that fit keep their kind; larger ones become floats.
        std::uint64_t u = mantissa;
        bool fits = int_digits <= 19;
        if (!fits) {
            const std::string_view whole = negative ? num.substr(1) : num;
            // Twenty digits may still fit in 64 bits, so from_chars decides. If they do not, the
            // number goes on to the float path below.
            auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), u);
            fits = ec == std::errc{} && p == whole.data() + whole.size();
        }
        if (fits) {
            // Non-negative integers are stored as unsigned and negative ones as signed. The text
            // -0 becomes the float -0.0, since no integer keeps that sign. Unsigned 0 - u wraps so
            // that the cast gives the negative value, down to -2^63; anything lower becomes a
            // float.
            if (!negative) out = Value(u);
            else if (u == 0) out = Value(-0.0);
            else if (u <= 0x8000000000000000ull) out = Value(static_cast<std::int64_t>(0 - u));
            else out = Value(-static_cast<double>(u));
            return true;
        }
    }
    // A double holds integers up to 2^53 exactly, and the table ends at 1e22, so the single
    // operation below is the one rounding. For -2.5e3 the mantissa is 25 and the exponent -1 + 3 =
    // 2, which gives 25 * 100 and then the sign.
    if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(mantissa);
        d = exp10 < 0 ? d / kExactPowers[-exp10] : d * kExactPowers[exp10];
        out = Value(negative ? -d : d);
        return true;
    }
    double d = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // Too large is an error; too small reads as zero with its sign kept, so -1e-400 gives
        // -0.0.
        if (overflows(num)) return fail(i, kNumberOutOfRange, false);
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || p != num.data() + num.size()) {
        return fail(i, kInvalidNumber, false);
    }
    if (!std::isfinite(d)) return fail(i, kNumberOutOfRange, false);
    out = Value(d);
    return true;
}

// Builds the value tree. Elements of open arrays and members of open objects
// wait on two stacks shared by all levels; a closing bracket moves its own
// into storage of exactly their number, so a tree keeps no spare room.
class TreeParser {
public:
    explicit TreeParser(Cursor& c) : c_(c) {}

    Error error;

    // Dispatches on the first byte, which is left for the handlers that need it. Arrays and
    // objects call back into this method, and the depth count bounds that recursion. On false the
    // fault is in error and out is not to be used.
    bool value(Value& out) {
        auto ch = c_.skip_whitespace();
        if (!ch) return fail(c_.peek_error(kEofValue));
        switch (*ch) {
            case 'n': return literal("ull", out, Value());
            case 't': return literal("rue", out, Value(true));
            case 'f': return literal("alse", out, Value(false));
            case '"': {
                c_.eat();
                std::string_view s;
                if (auto st = scan_string(c_, c_.scratch, s); !st) return fail(st.error());
                // Value copies the text, so scratch is free for the next string.
                out = Value(s);
                return true;
            }
            case '[': return array(out);
            case '{': return object(out);
            default:
                if (*ch == '-' || is_digit(*ch)) return scan_number(c_, out, error);
                return fail(c_.peek_error(kExpectedValue));
        }
    }

private:
    Cursor& c_;
    std::vector<Value> elements_;
    std::vector<std::pair<std::string_view, Value>> members_;  // keys view the text
    // Views into these strings wait in members_, so the strings must not move as more are added. A
    // deque keeps its elements in place when it grows at the end; a vector would move them and
    // leave the views dangling.
    std::deque<std::string> escaped_keys_;

    bool fail(Error e) {
        error = std::move(e);
        return false;
    }

    bool literal(std::string_view rest, Value& out, Value v) {
        c_.eat();
        if (auto st = c_.parse_ident(rest); !st) return fail(st.error());
        out = std::move(v);
        return true;
    }

    // Before the next element or member: true when one follows, false at
    // the closing bracket (not eaten); a fault goes to `error`.
    bool next(bool& first, char close, const char* eof, const char* expected, bool& more) {
        auto p = c_.skip_whitespace();
        if (!p) return fail(c_.peek_error(eof));
        more = *p != close;
        if (!more) return true;
        if (!first) {
            // Before the first item no comma is asked for, so a comma there is passed on and fails
            // as a value or key.
            if (*p != ',') return fail(c_.peek_error(expected));
            c_.eat();
            p = c_.skip_whitespace();
            if (!p) return fail(c_.peek_error(kEofValue));
            if (*p == close) return fail(c_.peek_error(kTrailingComma));
        }
        first = false;
        return true;
    }

    bool array(Value& out) {
        // The count goes down before the test, so a starting depth of 3 allows two nested levels
        // and refuses the third.
        if (--c_.remaining_depth == 0) return fail(c_.peek_error(kRecursionLimit));
        c_.eat();
        // Everything from mark upwards belongs to this array. In [1,[2,3],4] the inner array
        // starts at mark 1, takes the two elements above it and cuts the stack back to 1, and the
        // outer array then pushes the result after its own 1.
        const std::size_t mark = elements_.size();
        bool first = true;
        for (;;) {
            bool more = false;
            if (!next(first, ']', kEofList, kExpectedListCommaOrEnd, more)) return false;
            if (!more) break;
            Value v;
            if (!value(v)) return false;
            elements_.push_back(std::move(v));
        }
        c_.eat();
        ++c_.remaining_depth;
        Array a;
        a.reserve(elements_.size() - mark);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(mark), elements_.end(), std::back_inserter(a));
        // Drops the emptied leftovers, so the enclosing array finds its own elements on top again.
        elements_.resize(mark);
        out = Value(std::move(a));
        return true;
    }

    bool object(Value& out) {
        if (--c_.remaining_depth == 0) return fail(c_.peek_error(kRecursionLimit));
        c_.eat();
        const std::size_t mark = members_.size();
        bool first = true;
        for (;;) {
            bool more = false;
            if (!next(first, '}', kEofObject, kExpectedObjectCommaOrEnd, more)) return false;
            if (!more) break;
            // next found a byte here, so the index is inside the text.
            if (c_.text[c_.index] != '"') return fail(c_.peek_error(kKeyMustBeString));
            c_.eat();
            std::string_view key;
            if (auto st = scan_string(c_, c_.scratch, key); !st) return fail(st.error());
            // A key with escapes was built in the scratch text: keep it apart.
            if (key.data() == c_.scratch.data()) key = escaped_keys_.emplace_back(key);
            if (auto st = c_.parse_colon(); !st) return fail(st.error());
            Value v;
            if (!value(v)) return false;
            members_.emplace_back(key, std::move(v));
        }
        c_.eat();
        ++c_.remaining_depth;
        // Only this object's members are passed. They are sorted by key, and of equal keys the
        // last stays: {"a":1,"a":2} keeps 2.
        out = Value(Object::from_members(std::span(members_).subspan(mark)));
        members_.resize(mark);
        return true;
    }
};

}  // namespace

Status Cursor::parse_string_body(std::string& out) {
    std::string_view s;
    // out doubles as the scratch text. With escapes the result is already in it; without them the
    // view points into the input and has to be copied.
    if (auto st = scan_string(*this, out, s); !st) return st;
    if (s.data() != out.data()) out.assign(s);
    return {};
}

std::expected<Value, Error> Cursor::parse_number() {
    Value v;
    Error e;
    if (!scan_number(*this, v, e)) return std::unexpected(std::move(e));
    return v;
}

std::expected<Value, Error> Cursor::parse_value() {
    // A new builder for each call, so leftovers on its stacks after a fault go away with it.
    TreeParser p(*this);
    Value v;
    if (!p.value(v)) return std::unexpected(std::move(p.error));
    return v;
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
                // The bracket itself is the stack entry; it later tells which closing bracket fits
                // and whether a key must come next.
                stack.push_back(static_cast<char>(*c));
                opened = true;
                break;
            default: {
                if (*c != '-' && !is_digit(*c)) return std::unexpected(peek_error(kExpectedValue));
                // Numbers are checked for form only, not for range.
                if (*c == '-') eat();
                // At the end of the text this gives 0, which is no digit, and the step past the
                // end is taken back before the error is built.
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
        // For {"a":[1]} the brace leads out to read the key, the bracket leads out to read 1, and
        // after the 1 this loop closes both brackets in turn and returns on the empty stack.
        for (;;) {
            if (stack.empty()) return {};
            const char frame = stack.back();
            auto p = skip_whitespace();
            if (!p) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
            // Right after an opening bracket a comma separates nothing, so it is not consumed and
            // fails where a value or key is expected.
            if (*p == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*p == ']' && frame == '[') || (*p == '}' && frame == '{')) {
                eat();
                ++remaining_depth;
                stack.pop_back();
                // The container just closed is itself a complete value in the one around it, so a
                // comma may follow.
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return std::unexpected(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
            break;
        }
        // The stack is not empty here, as the loop above returns when it is. In an object the key
        // and colon are read now, so the next round starts at the member's value.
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

// Reads the scalar at the cursor to name it in the message. If that scalar is itself malformed,
// its own fault is returned instead. Arrays and objects are named by their bracket alone and not
// read.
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
    // Declared outside the try block, so the handler can still report how far the text had been
    // read.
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
    // Moves the tree out of the result instead of copying it in depth.
    return std::move(*v);
}

// ---------------------------------------------------------------- writing

namespace {

// path holds the way to v and is extended for each child, then cut back to its old length when
// nothing was found below. On success it is left as it stands: an infinity as second element of
// member a gives a[1].
bool find_non_finite_in(const Value& v, std::string& path) {
    if (v.is_float()) return !std::isfinite(v.as_float());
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

// A non-finite number at the root gives an empty path, which still differs from no result.
std::optional<std::string> find_non_finite(const Value& v) {
    std::string path;
    if (find_non_finite_in(v, path)) return path;
    return std::nullopt;
}

namespace {

// The shortest digits of a double or a 32-bit float that read back to the
// same value.
template <class F>
void append_shortest(std::string& out, F x) {
    if (!std::isfinite(x)) {
        // JSON has no notation for infinities or NaN, so they are written as null and do not read
        // back as numbers.
        out.append("null", 4);
        return;
    }
    // The shortest digits that read back: in plain notation from 1e-5 up to
    // below 1e16, a whole number keeping ".0" (the magnitude bounds the cast);
    // else as d.ddde±X, to_chars' scientific form without its exponent's
    // leading zero.
    const F magnitude = std::fabs(x);
    const bool plain = (magnitude >= 1e-5 && magnitude < 1e16) || x == 0;
    const bool whole = plain && static_cast<double>(static_cast<std::int64_t>(x)) == x;
    // to_chars gets 46 bytes, which leaves two for the ".0" added below.
    char buf[48];
    char* end;
    // A whole number is written as the integer it is, which is what fixed
    // to_chars gives as well (as few characters, and the closest of them);
    // a zero keeps its sign through to_chars.
    if (whole && x != 0) {
        end = std::to_chars(buf, buf + 46, static_cast<std::int64_t>(x)).ptr;
    } else {
        end = std::to_chars(buf, buf + 46, x, plain ? std::chars_format::fixed : std::chars_format::scientific).ptr;
    }
    // The ".0" keeps a whole float a float when read again: 3.0 written as 3 would come back as an
    // integer.
    if (whole) {
        end[0] = '.';
        end[1] = '0';
        // to_chars pads the exponent to two digits, so 1e-07 becomes 1e-7. In 1e+20 the digit
        // before the last is no zero, and in 1.5e+300 that zero does not follow the sign, so both
        // stay.
        end += 2;
    } else if (!plain && end[-2] == '0' && (end[-3] == '+' || end[-3] == '-')) {
        end[-2] = end[-1];
        --end;
    }
    out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

void append_number(std::string& out, double x) { append_shortest(out, x); }

void append_float32(std::string& out, float x) { append_shortest(out, x); }

std::string number_text(double x) {
    std::string s;
    append_number(s, x);
    return s;
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    // The number of leading bytes that need no escape; the slow loop below starts its search
    // there.
    std::size_t clean = 0;
    // Eight bytes at a time up to the word holding the first byte to escape.
    while (clean + 8 <= s.size() && escaped8(load8(s.data() + clean)) == 0) clean += 8;
    while (clean < s.size()) {
        const auto c = static_cast<unsigned char>(s[clean]);
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++clean;
    }
    // Most texts need no escape: they go in whole, quotes and all, in one step.
    if (clean == s.size()) {
        const std::size_t at = out.size();
        out.resize(at + s.size() + 2);
        char* p = out.data() + at;
        p[0] = '"';
        if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
        p[s.size() + 1] = '"';
        return;
    }
    out += '"';
    // Bytes from start to i are pending and are copied in one go when an escape interrupts them.
    // Beginning at 0 takes in the clean head as well.
    std::size_t start = 0;
    for (std::size_t i = clean; i < s.size(); ++i) {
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
                // Goes on to the next byte and leaves this one in the pending run.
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
    // Room enough: the longest 64-bit integers take 20 characters, sign included.
    char buf[32];
    auto r = v.is_uint() ? std::to_chars(buf, buf + sizeof buf, v.as_uint())
                         : std::to_chars(buf, buf + sizeof buf, v.as_int());
    out.append(buf, r.ptr);
}

// Recursive, with indent as the level of v itself. Children stand one level deeper at two spaces a
// level, and the closing bracket returns to the level of v.
void write_value(std::string& out, const Value& v, int indent, bool pretty) {
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    if (v.is_null()) {
        out += "null";
    } else if (v.is_bool()) {
        out += v.as_bool() ? "true" : "false";
    } else if (v.is_uint() || v.is_int()) {
        append_integer(out, v);
    } else if (v.is_float()) {
        append_number(out, v.as_float());
    } else if (v.is_string()) {
        append_quoted(out, v.as_string());
    } else if (v.is_array()) {
        const Array& a = v.as_array();
        // An empty container stays on one line in pretty form too.
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& e : a) {
            if (!first) out += ',';
            first = false;
            if (pretty) newline(indent + 1);
            write_value(out, e, indent + 1, pretty);
        }
        if (pretty) newline(indent);
        out += ']';
    } else {
        const Object& o = v.as_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        // Members come out in ascending key order, so equal trees give equal text whatever order
        // they were built in.
        for (const auto& [k, e] : o) {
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
}

}  // namespace

void append_value(std::string& out, const Value& v) { write_value(out, v, 0, false); }

std::string write_compact(const Value& v) {
    std::string out;
    write_value(out, v, 0, false);
    return out;
}

// The pretty form ends with a newline, unlike the compact one.
std::string write_pretty(const Value& v) {
    std::string out;
    write_value(out, v, 0, true);
    out += '\n';
    return out;
}

// ---------------------------------------------------------------- descriptions

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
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

// A long text is quoted by its head: a reason must not grow with the value.
std::string describe_string(std::string_view s) { return "string " + debug_quoted(text_head(s)); }

std::string describe_float(double x) { return fmt::format("floating point `{}`", number_text(x)); }

// Uses the same words as peek_invalid_type, so a type fault reads alike whether it is found in the
// text or in a finished tree.
std::string describe(const Value& v) {
    if (v.is_null()) return "null";
    if (v.is_bool()) return v.as_bool() ? "boolean `true`" : "boolean `false`";
    if (v.is_uint()) return fmt::format("integer `{}`", v.as_uint());
    if (v.is_int()) return fmt::format("integer `{}`", v.as_int());
    if (v.is_float()) return describe_float(v.as_float());
    if (v.is_string()) return describe_string(v.as_string());
    if (v.is_array()) return "sequence";
    return "map";
}

}  // namespace vessora::json
