#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/json.hpp"
#include "engine/util.hpp"

namespace vessora::json {
namespace {

struct ParseCase {
    std::string text;
    std::string message;
};

// Every parser message, each from a minimal input, with the place it names.
TEST(JsonParse, MessagesAndPlaces) {
    const std::vector<ParseCase> cases = {
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"fals3", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"[1,}", "expected value at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse(c.text);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error(), c.message);
    }
}

TEST(JsonParse, DepthLimit) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok).has_value());
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    auto v = parse(deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
    // Objects count alike, and the limit is the same when a value is stepped over.
    std::string objs;
    for (int i = 0; i < 128; ++i) objs += "{\"a\":";
    EXPECT_EQ(parse(objs).error(), fmt::format("recursion limit exceeded at line 1 column {}", 127 * 5 + 1));
    Cursor c(deep);
    auto skipped = c.ignore_value();
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, NumbersKeepTheirKind) {
    EXPECT_EQ(*parse("5"), Value(std::uint64_t{5}));
    EXPECT_EQ(*parse("-5"), Value(std::int64_t{-5}));
    EXPECT_EQ(*parse("5.0"), Value(5.0));
    EXPECT_EQ(*parse("18446744073709551615"), Value(std::uint64_t{18446744073709551615ull}));
    EXPECT_EQ(*parse("-9223372036854775808"), Value(std::numeric_limits<std::int64_t>::min()));
    // Beyond the integer range the value becomes a float.
    EXPECT_EQ(*parse("18446744073709551616"), Value(18446744073709551616.0));
    EXPECT_EQ(*parse("-9223372036854775809"), Value(-9223372036854775809.0));
    // "-0" is a float, as no integer holds a negative zero.
    auto z = parse("-0");
    ASSERT_TRUE(z->is_float());
    EXPECT_TRUE(std::signbit(z->as_double()));
    EXPECT_EQ(*parse("1e-400"), Value(0.0));
    EXPECT_EQ(*parse("0.1"), Value(0.1));
    EXPECT_EQ(*parse("2.2250738585072014e-308"), Value(2.2250738585072014e-308));
}

TEST(JsonParse, StringsAndRepeatedKeys) {
    auto v = parse(R"({"b":1,"a":"x\u00e9\ud83d\ude00\/\t","b":2})");
    ASSERT_TRUE(v) << v.error();
    const auto& o = v->as_object();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.begin()->first, "a");  // byte order
    EXPECT_EQ(o.at("a").as_string(), "x\xc3\xa9\xf0\x9f\x98\x80/\t");
    EXPECT_EQ(o.at("b"), Value(2));  // the last repeat wins
}

// Strings are scanned eight bytes at a time: every kind of byte that stops
// the scan, at every place within and across those eight, reads as one byte
// at a time would.
TEST(JsonParse, StringsAtEveryPlace) {
    struct Piece {
        std::string text;   // as written inside the quotes
        std::string value;  // as read, or empty for a failure
        std::string message;
    };
    const std::vector<Piece> pieces = {
        {"\\n", "\n", ""},
        {"\\u00e9", "\xc3\xa9", ""},
        {"\xc3\xa9", "\xc3\xa9", ""},
        {"\xe2\x88\x92", "\xe2\x88\x92", ""},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", ""},
        {"\x7f", "\x7f", ""},
        {"\xc3", "", "invalid unicode code point"},
        {"\x80", "", "invalid unicode code point"},
        {"\xf4\x90\x80\x80", "", "invalid unicode code point"},
        {"\xed\xa0\x80", "", "invalid unicode code point"},
        {"\xc0\xaf", "", "invalid unicode code point"},
        {"\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string"},
    };
    for (const auto& piece : pieces) {
        for (std::size_t before = 0; before < 18; ++before) {
            for (std::size_t after : {0, 1, 7, 9}) {
                const std::string text = "\"" + std::string(before, 'a') + piece.text + std::string(after, 'b') + "\"";
                SCOPED_TRACE(text);
                auto v = parse(text);
                if (piece.message.empty()) {
                    ASSERT_TRUE(v) << v.error();
                    EXPECT_EQ(v->as_string(), std::string(before, 'a') + piece.value + std::string(after, 'b'));
                } else {
                    // A control character is reported where it stands, a fault
                    // in the UTF-8 after the closing quote.
                    const std::size_t column = piece.message.starts_with("control") ? before + 2 : text.size();
                    EXPECT_EQ(v ? "read" : v.error(), fmt::format("{} at line 1 column {}", piece.message, column));
                }
            }
        }
    }
    // The place of an unclosed string is the end, however long it is.
    for (std::size_t n = 0; n < 20; ++n) {
        auto v = parse("\"" + std::string(n, 'x'));
        EXPECT_EQ(v ? "read" : v.error(), fmt::format("EOF while parsing a string at line 1 column {}", n + 1));
    }
}

// Floats whose digits and power of ten are exact are worked out directly;
// every other one goes to from_chars. Both must give from_chars' double.
TEST(JsonParse, FloatsAsFromChars) {
    std::uint64_t state = 12345;
    const auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t mantissa = next() % 100000000000000000ull >> (next() % 56);
        const int point = static_cast<int>(next() % 20);
        const int exponent = static_cast<int>(next() % 61) - 30;
        std::string digits = std::to_string(mantissa);
        if (point > 0 && static_cast<std::size_t>(point) < digits.size()) digits.insert(digits.size() - point, ".");
        else digits += ".0";
        const std::string text = (i % 2 ? "-" : "") + digits + (i % 3 ? fmt::format("e{}", exponent) : "");
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v->as_double()), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

// The value kinds copy, move and compare as values; texts of up to 14 bytes
// are held in place and longer ones apart, alike to the user.
TEST(JsonValue, CopiesMovesAndCompares) {
    static_assert(sizeof(Value) == 16);
    const std::vector<Value> kinds = {
        Value(),
        Value(true),
        Value(7),
        Value(-7),
        Value(7.0),
        Value(std::string(14, 's')),
        Value(std::string(15, 's')),
        Value(Array{1, "two", Array{3.0}}),
        Value(Object{{"b", 1}, {"a", Object{{"c", std::string(40, 'x')}}}}),
    };
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(write_compact(kinds[i]));
        Value copy = kinds[i];
        EXPECT_EQ(copy, kinds[i]);
        Value moved = std::move(copy);
        EXPECT_EQ(moved, kinds[i]);
        EXPECT_TRUE(copy.is_null());  // NOLINT: a moved-from value is null
        copy = moved;
        moved = Value("other");
        EXPECT_EQ(copy, kinds[i]);
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            EXPECT_EQ(kinds[i] == kinds[j], i == j) << j;
        }
    }
    EXPECT_EQ(Value(std::string(15, 's')).as_string(), std::string(15, 's'));
    EXPECT_NE(Value(std::string(14, 's')), Value(std::string(14, 't')));
}

// An object keeps its members in key order, one value per key, whichever way
// it is filled.
TEST(JsonValue, ObjectsKeepKeyOrder) {
    std::vector<Object::value_type> members = {{"b", 1}, {"a", 2}, {"b", 3}, {"ab", 4}, {"a", 5}, {"b", 6}};
    const Object o = Object::from_members(members);
    EXPECT_EQ(write_compact(Value(o)), R"({"a":5,"ab":4,"b":6})");
    Object p;
    p["b"] = 1;
    p.insert_or_assign("a", 2);
    EXPECT_FALSE(p.try_emplace("a", 9).second);
    p.emplace("abcdefghijk", 3);
    p.emplace("abcdefghij", 4);
    EXPECT_EQ(write_compact(Value(p)), R"({"a":2,"abcdefghij":4,"abcdefghijk":3,"b":1})");
    EXPECT_EQ(p.erase("a"), 1u);
    EXPECT_EQ(p.erase("a"), 0u);
    EXPECT_EQ(p.at("b"), Value(1));
    EXPECT_THROW(p.at("a"), std::out_of_range);
    EXPECT_EQ(p.find("zz"), p.end());
    // Keys compare byte by byte, past the first eight bytes too, and a byte
    // above 0x7f after the ASCII ones.
    const Object q = Object::from_members(std::vector<Object::value_type>{
        {"abcdefgh\xc3\xa9", 1}, {"abcdefghz", 2}, {"abcdefgh", 3}, {"", 4}, {"\xc3\xa9", 5}, {"z", 6}});
    std::vector<std::string> keys;
    for (const auto& [k, v] : q) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "abcdefgh", "abcdefghz", "abcdefgh\xc3\xa9", "z", "\xc3\xa9"}));
    // Members already in order, or in order but for the last, as parsed text gives them.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {R"({"a":1,"abcdefgh":2,"abcdefghz":3,"b":4})", R"({"a":1,"abcdefgh":2,"abcdefghz":3,"b":4})"},
        {R"({"a":1,"b":2,"b":3})", R"({"a":1,"b":3})"},
        {R"({"a":1,"abcdefghz":2,"abcdefgh":3})", R"({"a":1,"abcdefgh":3,"abcdefghz":2})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
    };
    for (const auto& [text, written] : texts) {
        SCOPED_TRACE(text);
        auto v = parse(text);
        ASSERT_TRUE(v);
        EXPECT_EQ(write_compact(*v), written);
    }
}

TEST(JsonWrite, NumberTexts) {
    const std::vector<std::pair<double, std::string>> cases = {
        {2.0, "2.0"},
        {101325.0, "101325.0"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e21, "1.5e+21"},
        {1e16, "1e+16"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [x, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(number_text(x), text);
        if (std::isfinite(x)) {
            auto back = parse(text);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->as_double(), x);
        }
    }
}

// A 32-bit float takes the float's own shortest digits; a whole one is
// written in full.
TEST(JsonWrite, FloatTexts) {
    const std::vector<std::pair<float, std::string>> cases = {
        {2.0f, "2.0"},
        {0.1f, "0.1"},
        {10000001024.0f, "10000001024.0"},
        {16777218.0f, "16777218.0"},
        {-0.0f, "-0.0"},
        {1e20f, "1e+20"},
    };
    for (const auto& [x, text] : cases) {
        std::string out;
        append_float32(out, x);
        EXPECT_EQ(out, text);
    }
}

// The number text against the rule itself, applied to to_chars' scientific
// form: plain from 1e-5 up to below 1e16 (".0" after a whole number), else
// d.ddde±X; over many doubles of every size and both bounds.
TEST(JsonWrite, NumberTextsFollowTheRule) {
    const auto rule = [](double x) {
        char buf[64];
        const std::string sci(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr);
        const bool negative = sci[0] == '-';
        const std::size_t e = sci.find('e');
        std::string digits;
        for (char c : sci.substr(negative, e - negative)) {
            if (c != '.') digits += c;
        }
        const int exp = std::stoi(sci.substr(e + 1));
        const int n = static_cast<int>(digits.size());
        std::string out = negative ? "-" : "";
        if (exp >= -5 && exp <= 15) {
            if (exp < 0) return out + "0." + std::string(-exp - 1, '0') + digits;
            if (n <= exp + 1) return out + digits + std::string(exp + 1 - n, '0') + ".0";
            return out + digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
        }
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        return out + (exp < 0 ? "e-" : "e+") + std::to_string(std::abs(exp));
    };
    std::vector<double> xs = {1e16, std::nextafter(1e16, 0.0), 1e-5, std::nextafter(1e-5, 0.0), 9007199254740994.0,
                              4503599627370495.5, 1e-7, 1e-10, 1e100, 0.5};
    std::uint64_t state = 99;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double x = std::bit_cast<double>(state);
        if (std::isfinite(x)) xs.push_back(x);
        xs.push_back(static_cast<double>(state >> (state % 64)) * (i % 2 ? 1e-9 : 1.0));
    }
    for (double x : xs) {
        ASSERT_EQ(number_text(x), rule(x)) << fmt::format("{:a}", x);
        ASSERT_EQ(number_text(-x), rule(-x)) << fmt::format("{:a}", -x);
    }
}

TEST(JsonWrite, SentenceNumbers) {
    EXPECT_EQ(fixed(2.0, 3), "2.000");
    EXPECT_EQ(fixed(0.125, 2), "0.12");  // from the exact value, ties to even
    EXPECT_EQ(fixed(1234.5678, 1), "1234.6");
    EXPECT_EQ(plain(22.0), "22");
    EXPECT_EQ(plain(0.1), "0.1");
    EXPECT_EQ(plain(1e21), "1000000000000000000000");
    EXPECT_EQ(plain(1e-7), "0.0000001");
    EXPECT_EQ(plain(-0.0), "-0");
    EXPECT_EQ(plain(std::nan("")), "NaN");
    EXPECT_EQ(saturate<int>(std::nan("")), 0);
    EXPECT_EQ(saturate<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(saturate<std::int64_t>(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturate<std::uint32_t>(-3.0), 0u);
    EXPECT_EQ(saturate<int>(-2.7), -2);
}

TEST(JsonWrite, PrettyAndCompact) {
    auto v = parse(R"({"z":[],"a":{"y":[1,-2,3.5,"q\"\u0001"],"x":{}},"m":null,"t":true})");
    ASSERT_TRUE(v);
    EXPECT_EQ(write_pretty(*v),
              "{\n"
              "  \"a\": {\n"
              "    \"x\": {},\n"
              "    \"y\": [\n"
              "      1,\n"
              "      -2,\n"
              "      3.5,\n"
              "      \"q\\\"\\u0001\"\n"
              "    ]\n"
              "  },\n"
              "  \"m\": null,\n"
              "  \"t\": true,\n"
              "  \"z\": []\n"
              "}\n");
    EXPECT_EQ(write_compact(*v), R"({"a":{"x":{},"y":[1,-2,3.5,"q\"\u0001"]},"m":null,"t":true,"z":[]})");
    std::string s;
    append_quoted(s, "\b\f\n\r\t\x1f/é");
    EXPECT_EQ(s, "\"\\b\\f\\n\\r\\t\\u001f/é\"");
    // Appended after what the text holds, with and without an escape, wherever it falls.
    const std::vector<std::pair<std::string, std::string>> quoted = {
        {"", R"("")"},
        {"plain é \x7f", "\"plain é \x7f\""},
        {"a\\b", R"("a\\b")"},
        {"end\"", R"("end\"")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
    };
    for (const auto& [text, written] : quoted) {
        SCOPED_TRACE(written);
        std::string out = "[1,";
        append_quoted(out, text);
        EXPECT_EQ(out, "[1," + written);
    }
}

// The tree keeps a number that is not finite, and the finder names the first
// one in the order the writers write the tree; the writers write null.
TEST(JsonWrite, FindsTheFirstNumberThatIsNotFinite) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value tree;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {Value(1.5), std::nullopt},
        {Value(nan), ""},
        {Value(Array{1, Value(-inf)}), "[1]"},
        {Value(Object{{"b", Value(Array{Value(Object{{"c", Value(inf)}})})}, {"a", Value(Object{{"x", Value(nan)}})}}),
         "a.x"},
        {Value(Object{{"b", Value(Array{Value(Object{{"c", Value(inf)}})})}, {"a", "nan"}}), "b[0].c"},
        {*parse(R"({"a":[1,-2,3.5e300,null,{"b":[]}]})"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(write_compact(c.tree));
        EXPECT_EQ(find_non_finite(c.tree), c.path);
    }
    EXPECT_EQ(write_compact(cases[3].tree), R"({"a":{"x":null},"b":[{"c":null}]})");
}

// The outside conformance suite: y_ files read, n_ files fail with one of our
// messages, i_ files may go either way but must neither crash nor hang.
TEST(JsonParse, ConformanceSuite) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VESSORA_SOURCE_DIR) / "tests" / "data" / "json-conformance";
    ASSERT_TRUE(fs::exists(dir)) << dir;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        auto v = parse(text);
        ++seen;
        SCOPED_TRACE(name);
        if (name.starts_with("y_")) {
            EXPECT_TRUE(v.has_value()) << v.error();
        } else if (name.starts_with("n_")) {
            ASSERT_FALSE(v.has_value());
            EXPECT_NE(v.error().find(" at line "), std::string::npos) << v.error();
        }
        // Stepping over the value agrees with reading it.
        Cursor c(text);
        auto skipped = c.ignore_value();
        if (v) {
            EXPECT_TRUE(skipped.has_value());
        }
    }
    EXPECT_GT(seen, 300);
}

}  // namespace
}  // namespace vessora::json
