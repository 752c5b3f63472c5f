/*
 * Checks how records turn into JSON and back, down to the exact sentence given for refused input.
 * A record type supplies a json_name and a members overload, and that one list of members drives
 * reading from a parsed tree, reading straight from text, writing, and the search for numbers that
 * are not finite. Many tests send the same input through both readers, since they answer
 * differently in places: the text reader refuses a repeated named member and adds a line and
 * column, the tree reader does neither. The last test runs the readers under a memory cap.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/record.hpp"
#include "tests/fixtures/capped_child.hpp"

namespace vessora {
namespace {

enum class Units { imperial, metric };
// The parameter has no name because it only selects the overload by type. The names stand in the
// order of the enumerators, so value 0 is written as "imperial"; a new enumerator needs its name
// at the matching place, or values are written under the wrong name.
constexpr std::array<std::string_view, 2> json_names(Units) { return {"imperial", "metric"}; }

enum class Zone { head, bore, aft };
// Three names bring out the longer form of the refusal: two names are joined with "or", while
// three are listed after "expected one of".
constexpr std::array<std::string_view, 3> json_names(Zone) { return {"head", "bore", "aft"}; }

struct Inner {
    // Shows up in failures as "expected struct Inner" when a list element is not a record.
    static constexpr std::string_view json_name = "Inner";
    double a = 0;
    bool operator==(const Inner&) const = default;
};
// Io is a template parameter so that one list of members serves reading and writing alike. The
// record is taken by non-const reference because a reader fills it in.
template <class Io>
void members(Io& io, Inner& r) {
    io.req("a", r.a);
}

// A toy with one member of every kind and rule.
struct Toy {
    // Appears in sentences such as "expected struct Toy with 8 elements", where the 8 is the
    // number of members declared below.
    static constexpr std::string_view json_name = "Toy";
    std::string name;
    double x = 0;
    std::optional<double> y;
    // The initialiser 0 differs from the default 3 given in members, so a test can tell a default
    // that was applied from a member that was left alone. The units member is set up the same way,
    // with imperial here and metric there.
    std::uint32_t n = 0;
    Units units = Units::imperial;
    std::vector<Inner> list;
    bool flag = false;
    std::optional<std::string> note;
    bool operator==(const Toy&) const = default;
};
// The order of these calls is the order of the keys in compact text and of the elements in the
// array form, so moving a line changes both. The calls differ in what they do with an absent
// member: req refuses it, null leaves the optional empty, opt takes the default given here.
template <class Io>
void members(Io& io, Toy& t) {
    io.req("name", t.name);
    io.req("x", t.x);
    // Absent and null both read as an empty optional, and an empty one is still written as null.
    // In the array form the element has to be there: ["a",1] is refused with length 2, while
    // ["a",1,null] is accepted.
    io.null("y", t.y);
    // The default covers an absent key only. An explicit null is refused with "expected u32".
    io.opt("n", t.n, 3u);
    io.opt("units", t.units, Units::metric);
    io.opt("list", t.list, {});
    // The last argument affects writing only: a false flag leaves no key in the output, and
    // reading the absent key gives false again, so nothing is lost.
    io.opt("flag", t.flag, false, json::omit_if_false);
    io.opt("note", t.note, std::nullopt, json::omit_if_empty);
}

// Runs the two-step route, text to tree and tree to record. The "parse: " prefix tells a fault in
// the JSON itself, which carries a position, from a refusal by the record, which has none because
// it is made from the tree.
std::string tree_error(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "parse: " + v.error();
    auto r = json::read<Toy>(*v);
    return r ? "ok" : r.error();
}

// Runs the one-step route, where text goes into the record without a tree. Faults in the JSON and
// refusals by the record come out of the same call, so there is no prefix to tell them apart.
std::string text_error(std::string_view text) {
    auto r = json::read_text<Toy>(text);
    return r ? "ok" : r.error();
}

// One input with the expected answer of each reader. An answer is the full sentence of a failure
// or a mark of success: "ok" in the first test, the rewritten compact text in the tagged one.
struct RecordCase {
    std::string text;
    std::string from_tree;
    std::string from_text;
};

TEST(RecordRead, RulesBothWays) {
    // Columns count from 1 and name the last character read. {"name":"a"} is 12 characters long
    // and x is missed at its closing brace, hence column 12. A repeated name is refused as soon as
    // the key ends, at column 18, before its value is read. A list or map of the wrong kind is
    // refused before its bracket is consumed: in {"name":"a","x":[1]} the bracket is character 17
    // and the column is 16. An unknown key's value is skipped without being converted, so 1e999
    // passes from text but fails when a tree is built.
    const std::vector<RecordCase> cases = {
        {R"({"name":"a","x":1})", "ok", "ok"},
        {R"({"name":"a"})", "missing field `x`", "missing field `x` at line 1 column 12"},
        {R"({"x":1})", "missing field `name`", "missing field `name` at line 1 column 7"},
        {"{}", "missing field `name`", "missing field `name` at line 1 column 2"},
        // A repeated key: the tree keeps the last, text reading refuses it.
        {R"({"name":"a","name":"b","x":1})", "ok", "duplicate field `name` at line 1 column 18"},
        {R"({"name":"a","x":"12"})", "invalid type: string \"12\", expected f64",
         "invalid type: string \"12\", expected f64 at line 1 column 20"},
        {R"({"name":"a","x":null})", "invalid type: null, expected f64",
         "invalid type: null, expected f64 at line 1 column 20"},
        {R"({"name":"a","x":[1]})", "invalid type: sequence, expected f64",
         "invalid type: sequence, expected f64 at line 1 column 16"},
        {R"({"name":"a","x":1,"n":null})", "invalid type: null, expected u32",
         "invalid type: null, expected u32 at line 1 column 26"},
        {R"({"name":"a","x":1,"n":-1})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {R"({"name":"a","x":1,"n":4294967296})", "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
        {R"({"name":"a","x":1,"n":2.5})", "invalid type: floating point `2.5`, expected u32",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 25"},
        {R"({"name":"a","x":1,"n":3.0})", "invalid type: floating point `3.0`, expected u32",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 25"},
        {R"({"name":"a","x":1,"n":1e30})", "invalid type: floating point `1e+30`, expected u32",
         "invalid type: floating point `1e+30`, expected u32 at line 1 column 26"},
        {R"({"name":7,"x":1})", "invalid type: integer `7`, expected a string",
         "invalid type: integer `7`, expected a string at line 1 column 9"},
        {R"({"name":"a","x":1,"flag":"yes"})", "invalid type: string \"yes\", expected a boolean",
         "invalid type: string \"yes\", expected a boolean at line 1 column 30"},
        {R"({"name":"a","x":1,"list":{}})", "invalid type: map, expected a sequence",
         "invalid type: map, expected a sequence at line 1 column 25"},
        {R"({"name":"a","x":1,"list":[{"a":1},{}]})", "missing field `a`", "missing field `a` at line 1 column 36"},
        {R"({"name":"a","x":1,"list":[{"a":1},true]})", "invalid type: boolean `true`, expected struct Inner",
         "invalid type: boolean `true`, expected struct Inner at line 1 column 38"},
        // A bad value is reported before a missing member; of two bad values the
        // first in key order (tree) or text order (text).
        {R"({"x":"s"})", "invalid type: string \"s\", expected f64",
         "invalid type: string \"s\", expected f64 at line 1 column 8"},
        {R"({"x":"s","name":5})", "invalid type: integer `5`, expected a string",
         "invalid type: string \"s\", expected f64 at line 1 column 8"},
        // Unknown keys are ignored whatever they hold, also in another case.
        {R"({"Name":"b","name":"a","x":1,"zzz":[1,{"q":null}]})", "ok", "ok"},
        {R"({"name":"a","x":1,"zzz":1e999})", "parse: number out of range at line 1 column 29", "ok"},
        // Unit enumerations.
        {R"({"name":"a","x":1,"units":{"metric":null}})", "ok", "ok"},
        {R"({"name":"a","x":1,"units":{"metric":1}})", "invalid type: integer `1`, expected unit",
         "invalid type: integer `1`, expected unit at line 1 column 38"},
        {R"({"name":"a","x":1,"units":{"metric":{}}})", "invalid type: map, expected unit",
         "invalid type: map, expected unit at line 1 column 39"},
        {R"({"name":"a","x":1,"units":{}})", "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 28"},
        {R"({"name":"a","x":1,"units":{"metric":null,"imperial":null}})",
         "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 57"},
        {R"({"name":"a","x":1,"units":"inch"})", "unknown variant `inch`, expected `imperial` or `metric`",
         "unknown variant `inch`, expected `imperial` or `metric` at line 1 column 32"},
        {R"({"name":"a","x":1,"units":3})", "invalid type: integer `3`, expected string or map",
         "invalid type: integer `3`, expected string or map at line 1 column 27"},
        // Array form.
        {R"(["a",1,null])", "ok", "ok"},
        {R"(["a",1,null,4,"metric",[],true,"n"])", "ok", "ok"},
        {"[]", "invalid length 0, expected struct Toy with 8 elements",
         "invalid length 0, expected struct Toy with 8 elements at line 1 column 2"},
        {R"(["a"])", "invalid length 1, expected struct Toy with 8 elements",
         "invalid length 1, expected struct Toy with 8 elements at line 1 column 5"},
        // A member that may be null has no default in the array form.
        {R"(["a",1])", "invalid length 2, expected struct Toy with 8 elements",
         "invalid length 2, expected struct Toy with 8 elements at line 1 column 7"},
        {R"(["a",1,null,4,"metric",[],true,"n",9])", "invalid length 9, expected fewer elements in array",
         "trailing characters at line 1 column 36"},
        {R"(["a",1,null,4,"metric",[],true,"n",])", "parse: trailing comma at line 1 column 36",
         "trailing comma at line 1 column 36"},
        {"null", "invalid type: null, expected struct Toy", "invalid type: null, expected struct Toy at line 1 column 4"},
        {"\"t\"", "invalid type: string \"t\", expected struct Toy",
         "invalid type: string \"t\", expected struct Toy at line 1 column 3"},
        // Text reading stops at the first fault in the text itself.
        {R"({"name":"a","x":1} x)", "parse: trailing characters at line 1 column 20", "trailing characters at line 1 column 20"},
        {R"({"name":"a","x":1,)", "parse: EOF while parsing a value at line 1 column 18",
         "EOF while parsing a value at line 1 column 18"},
    };
    for (const auto& c : cases) {
        // All cases share one loop, so without the trace a failure would not say which input
        // caused it.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tree_error(c.text), c.from_tree);
        EXPECT_EQ(text_error(c.text), c.from_text);
    }
}

// The second text spells out the very values that members gives as defaults, so the two records
// must compare equal.
TEST(RecordRead, AbsentNullAndDefaults) {
    auto a = json::read_text<Toy>(R"({"name":"a","x":2})");
    auto b = json::read_text<Toy>(R"({"name":"a","x":2,"y":null,"n":3,"units":"metric"})");
    // Both results are dereferenced below, so the test has to stop here if either reading failed.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_FALSE(a->y.has_value());
    // 3 and metric can only come from the defaults in members, since the struct itself starts with
    // 0 and imperial.
    EXPECT_EQ(a->n, 3u);
    EXPECT_EQ(a->units, Units::metric);
    // An integer reads into a number member.
    EXPECT_EQ(a->x, 2.0);
}

TEST(RecordWrite, DeclarationOrderAndSortedTree) {
    // The quote in the name checks escaping, and 22.0 must keep its ".0" so that it still looks
    // like a floating point number. The false flag and the empty note must leave no key, while the
    // empty y is written as null.
    Toy t{"n\"q", 22.0, std::nullopt, 7, Units::imperial, {{0.5}}, false, std::nullopt};
    EXPECT_EQ(json::to_compact(t),
              R"({"name":"n\"q","x":22.0,"y":null,"n":7,"units":"imperial","list":[{"a":0.5}]})");
    // With flag and note set, both keys now have to appear.
    t.flag = true;
    t.note = "hi";
    t.x = std::nan("");
    // Going through to_value loses the declaration order: the tree sorts its keys, so flag comes
    // first and y last. The pretty form also ends with a newline.
    EXPECT_EQ(json::write_pretty(json::to_value(t)),
              "{\n  \"flag\": true,\n  \"list\": [\n    {\n      \"a\": 0.5\n    }\n  ],\n  \"n\": 7,\n"
              "  \"name\": \"n\\\"q\",\n  \"note\": \"hi\",\n  \"units\": \"imperial\",\n  \"x\": null,\n  \"y\": null\n}\n");
    // A NaN is written as null, which then does not read back into a number.
    EXPECT_EQ(json::read<Toy>(*json::parse(json::write_pretty(json::to_value(t)))).error(),
              "invalid type: null, expected f64");
}

TEST(RecordWrite, RoundTrips) {
    // Values at the edges: 0.1 + 0.2 needs 17 significant digits to come back exactly, 4294967295
    // is the largest 32-bit unsigned value, and imperial is not the default, so a member skipped
    // in reading would show.
    Toy t{"tube", 0.1 + 0.2, -1e-7, 4294967295u, Units::imperial, {{1e300}, {-0.0}}, true, "x"};
    auto from_tree = json::read<Toy>(json::to_value(t));
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a record.
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(*from_tree, t);
    const std::string text = json::to_compact(t);
    auto from_text = json::read_text<Toy>(text);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, t);
    // Comparing the text again catches what operator== cannot: 0.0 and -0.0 compare equal, but a
    // sign lost in reading would change the text.
    EXPECT_EQ(json::to_compact(*from_text), text);
    const std::string pretty = json::write_pretty(json::to_value(t));
    // Pretty text has sorted keys, so it is compared with a second pretty text made from the
    // record read back, not with the compact form.
    EXPECT_EQ(json::write_pretty(json::to_value(*json::read<Toy>(*json::parse(pretty)))), pretty);
}

// Unknown keys kept beside the named members and written back after them.
struct Exchange {
    static constexpr std::string_view json_name = "Exchange";
    std::string format;
    std::uint32_t version = 0;
    // Holds whatever keys the named members did not claim, as plain JSON values. It is part of the
    // comparison, so two records with different unknown keys are not equal.
    json::Object extra;
    bool operator==(const Exchange&) const = default;
};
template <class Io>
void members(Io& io, Exchange& e) {
    io.req("format", e.format);
    io.req("version", e.version);
    // Collecting the remaining keys also rules out the array form for this record: ["f",1] is
    // refused as a sequence, because elements without keys could not be told apart as named or
    // unknown.
    io.extra(e.extra);
}

TEST(RecordExtra, KeptAndWrittenBack) {
    // The numbers test what survives in a kept value: 18446744073709551615 is the largest 64-bit
    // unsigned integer and stays exact, 1.0 stays a floating point number, and the 24-digit
    // integer fits no integer type and comes back as the nearest double, 1.2345678901234569e+23.
    const std::string text =
        R"({"zz":18446744073709551615,"version":1,"aa":1.0,"format":"f","mm":-5,"big":123456789012345678901234})";
    // Both readers must give the same output: format and version in declaration order, then the
    // unknown keys sorted, whatever order the text had.
    for (bool from_text : {true, false}) {
        SCOPED_TRACE(from_text);
        auto e = from_text ? json::read_text<Exchange>(text) : json::read<Exchange>(*json::parse(text));
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(json::to_compact(*e),
                  R"({"format":"f","version":1,"aa":1.0,"big":1.2345678901234569e+23,"mm":-5,"zz":18446744073709551615})");
    }
    // The sequence is refused before its opening bracket is consumed, so no character has been
    // read yet and the column is 0.
    EXPECT_EQ(json::read_text<Exchange>(R"(["f",1])").error(),
              "invalid type: sequence, expected struct Exchange at line 1 column 0");
    EXPECT_EQ(json::read<Exchange>(*json::parse(R"(["f",1])")).error(),
              "invalid type: sequence, expected struct Exchange");
    // Unlike a named member, a repeated unknown key is not refused when reading text; the later
    // value 2 replaces 1.
    EXPECT_EQ(json::read_text<Exchange>(R"({"format":"f","version":1,"q":1,"q":2})")->extra.at("q"), json::Value(2));
}

// A union tagged by a member.
struct Circle {
    static constexpr std::string_view json_name = "Circle";
    double r = 0;
    Zone zone = Zone::head;
    bool operator==(const Circle&) const = default;
};
// The tag is not listed here. It belongs to the union, so a circle read on its own knows nothing
// of "kind".
template <class Io>
void members(Io& io, Circle& c) {
    io.req("r", c.r);
    io.opt("zone", c.zone, Zone::head);
}
struct Rect {
    static constexpr std::string_view json_name = "Rect";
    double w = 0;
    double h = 0;
    std::array<double, 2> at{};
    bool operator==(const Rect&) const = default;
};
template <class Io>
void members(Io& io, Rect& r) {
    io.req("w", r.w);
    io.req("h", r.h);
    // The empty braces give two zeros, so a rectangle without this member is written with
    // "at":[0.0,0.0]. When the key is present it must hold exactly two numbers.
    io.opt("at", r.at, {});
}
using Shape = std::variant<Circle, Rect>;

}  // namespace
}  // namespace vessora

// A specialisation has to stand in a namespace that encloses the template, which the unnamed
// namespace does not, so both namespaces are closed above and opened again below. It must also
// come before the first use of Shape that needs it.
template <>
struct vessora::json::TaggedUnion<vessora::Shape> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "Shape";
    // The order must match the alternatives of the variant: name 0 selects Circle and name 1
    // selects Rect. The same positions are used when a tag is given as a number.
    static constexpr std::array<std::string_view, 2> names = {"circle", "rect"};
};

namespace vessora {
namespace {

// Puts the union inside a record, once as a required member and once as list elements, so that
// nested reading, writing and paths can be checked.
struct Holder {
    static constexpr std::string_view json_name = "Holder";
    Shape shape;
    std::vector<Shape> more;
    bool operator==(const Holder&) const = default;
};
template <class Io>
void members(Io& io, Holder& h) {
    io.req("shape", h.shape);
    io.opt("more", h.more, {});
}

// The result is the compact text of the shape when reading succeeds and the failure sentence when
// it does not.
TEST(RecordTagged, ReadFromSetAsideMembers) {
    struct Case {
        std::string shape;
        std::string result;
    };
    // In the array form the first element is the tag and is left out of the count:
    // ["rect",1,2,[3,4],5] has five elements but is refused with length 4. Beside a tag, an empty
    // map also passes as the content of a unit variant, so {"aft":{}} is accepted here, while
    // {"metric":{}} in a plain record is refused.
    const std::vector<Case> cases = {
        {R"({"kind":"circle","r":2})", R"({"kind":"circle","r":2.0,"zone":"head"})"},
        {R"({"r":2,"kind":"circle","zone":{"aft":{}}})", R"({"kind":"circle","r":2.0,"zone":"aft"})"},
        {R"({"kind":"circle","r":2,"zone":{"aft":null}})", R"({"kind":"circle","r":2.0,"zone":"aft"})"},
        {R"({"kind":"circle","r":2,"zone":{"aft":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"kind":"circle","r":2,"zone":"side"})", "unknown variant `side`, expected one of `head`, `bore`, `aft`"},
        {R"(["rect",1,2])", R"({"kind":"rect","w":1.0,"h":2.0,"at":[0.0,0.0]})"},
        {R"(["rect",1,2,[3,4],5])", "invalid length 4, expected 3 elements in sequence"},
        {R"(["circle",1,"bore",7])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["rect",1])", "invalid length 1, expected struct Rect with 3 elements"},
        {R"({"kind":"rect","w":1,"h":2,"at":[1]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"kind":"rect","w":1,"h":2,"at":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
        {R"({"kind":"rect","w":1,"h":2,"at":"x"})", "invalid type: string \"x\", expected a tuple of size 2"},
        {R"({"r":2})", "missing field `kind`"},
        {"[]", "missing field `kind`"},
        {R"({"kind":2,"r":1})", "invalid type: integer `2`, expected variant identifier"},
        // The tag is judged before the members beside it.
        {R"({"kind":"square","r":"bad"})", "unknown variant `square`, expected `circle` or `rect`"},
        {R"({"kind":"rect","w":1})", "missing field `h`"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // The shape is wrapped in a Holder, so the union is read as a member. The parse result is
        // dereferenced unchecked, so each case must be valid JSON.
        auto h = json::read<Holder>(*json::parse(R"({"shape":)" + c.shape + "}"));
        if (h) {
            std::string out = json::to_compact(h->shape);
            EXPECT_EQ(out, c.result);
            // What is written reads back the same, from the tree and from text.
            EXPECT_EQ(json::to_compact(*json::read<Shape>(json::to_value(h->shape))), out);
            EXPECT_EQ(json::to_compact(*json::read_text<Shape>(out)), out);
        } else {
            EXPECT_EQ(h.error(), c.result);
        }
    }
}

// The members beside a tag: from the tree in key order, one value per key;
// from text in the order met, a repeated member or tag refused, placed where
// reading stopped (the tag where it stands, the members after the union).
TEST(RecordTagged, SetAsideMembersInTextOrder) {
    // Member faults are placed at the end of the union: {"kind":"rect","w":"a","h":true} is 32
    // characters long, and the bad w is reported at column 32. Tag faults are placed at the tag: a
    // second "kind" is refused at column 27, where that key ends, even if it repeats the same
    // value. From the tree the last tag wins, so the rect that becomes a circle is read as a
    // circle and its w is ignored as unknown.
    const std::vector<RecordCase> cases = {
        {R"({"kind":"rect","w":"a","h":true})", "invalid type: boolean `true`, expected f64",
         "invalid type: string \"a\", expected f64 at line 1 column 32"},
        {R"({"h":true,"kind":"rect","w":"a"})", "invalid type: boolean `true`, expected f64",
         "invalid type: boolean `true`, expected f64 at line 1 column 32"},
        {R"({"kind":"rect","w":1,"h":2,"w":3})", R"({"kind":"rect","w":3.0,"h":2.0,"at":[0.0,0.0]})",
         "duplicate field `w` at line 1 column 33"},
        {R"({"kind":"rect","w":1,"kind":"circle","r":2})", R"({"kind":"circle","r":2.0,"zone":"head"})",
         "duplicate field `kind` at line 1 column 27"},
        {R"({"kind":"circle","r":2,"kind":"circle"})", R"({"kind":"circle","r":2.0,"zone":"head"})",
         "duplicate field `kind` at line 1 column 29"},
        {R"({"r":"x","kind":"square"})", "unknown variant `square`, expected `circle` or `rect`",
         "unknown variant `square`, expected `circle` or `rect` at line 1 column 24"},
        {R"({"r":2})", "missing field `kind`", "missing field `kind` at line 1 column 7"},
        {R"(["rect",1,true])", "invalid type: boolean `true`, expected f64",
         "invalid type: boolean `true`, expected f64 at line 1 column 15"},
        {R"([7,1,2])", "invalid type: integer `7`, expected variant identifier",
         "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto tree = json::read<Shape>(*json::parse(c.text));
        EXPECT_EQ(tree ? json::to_compact(*tree) : tree.error(), c.from_tree);
        auto text = json::read_text<Shape>(c.text);
        EXPECT_EQ(text ? json::to_compact(*text) : text.error(),
                  c.from_text == "ok" ? c.from_tree : c.from_text);
    }
    // Inside a record the union's failure is placed where the record ends.
    EXPECT_EQ(json::read_text<Holder>(R"({"shape":{"kind":"rect","w":1,"h":2,"h":3},"more":[]})").error(),
              "duplicate field `h` at line 1 column 43");
}

TEST(RecordTagged, NestedTagMayBeAPosition) {
    // Beside a tag (inside another union's variant), a union's tag may be
    // given by its position; straight from the tree it may not.
    Shape s;
    // The first field marks the value as one set aside beside a tag. The codec is called directly
    // because json::read does not use this setting, as the last check of the test shows.
    const json::Ctx buffered{true, {}};
    // Position 1 selects the second alternative, so the shape is written back with the name "rect"
    // and not with the number.
    ASSERT_TRUE(json::Codec<Shape>::tree(s, *json::parse(R"({"kind":1,"w":1,"h":2})"), buffered));
    EXPECT_EQ(json::to_compact(s), R"({"kind":"rect","w":1.0,"h":2.0,"at":[0.0,0.0]})");
    // With two alternatives, 0 and 1 are the valid positions. 2 is refused for its value, while -1
    // below is refused for its type, as if it could not be a position at all.
    EXPECT_EQ(json::Codec<Shape>::tree(s, *json::parse(R"({"kind":2})"), buffered).error().text(),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
    EXPECT_EQ(json::Codec<Shape>::tree(s, *json::parse(R"([-1])"), buffered).error().text(),
              "invalid type: integer `-1`, expected variant identifier");
    EXPECT_EQ(json::read<Holder>(*json::parse(R"({"shape":{"kind":1,"w":1,"h":2}})")).error(),
              "invalid type: integer `1`, expected variant identifier");
}

TEST(RecordArgument, WrapsTheReason) {
    // One argument is present but lacks a required member, the other is present but null, and
    // "loads" used below is absent.
    auto args = *json::parse(R"({"design":{"x":1},"other":null})");
    EXPECT_EQ(json::read_argument<Toy>(args, "design", "analyze_case").error(),
              "invalid args `design` for command `analyze_case`: missing field `name`");
    EXPECT_EQ(json::read_argument<Toy>(args, "loads", "analyze_case").error(),
              "invalid args `loads` for command `analyze_case`: command analyze_case missing required key loads");
    // Arguments that are not an object give the same answer as an object without the key.
    EXPECT_EQ(json::read_argument<Toy>(*json::parse("[]"), "design", "analyze_case").error(),
              "invalid args `design` for command `analyze_case`: command analyze_case missing required key design");
    // There are two layers here: the outer result says that reading did not fail, the inner
    // optional that no value was given. Null therefore counts as success with nothing inside.
    auto none = json::read_optional_argument<Toy>(args, "other", "analyze_case");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // For a required argument null counts as present, so the reason is the wrong type and not a
    // missing key.
    EXPECT_EQ(json::read_argument<Toy>(*json::parse(R"({"design":null})"), "design", "save_case").error(),
              "invalid args `design` for command `save_case`: invalid type: null, expected struct Toy");
    // Nothing is read here; the function only builds the sentence for a call whose payload was
    // bytes, with the same opening as the other argument failures.
    EXPECT_EQ(json::bytes_payload_failure("design", "save_case"),
              "invalid args `design` for command `save_case`: command save_case expected a value for key design but "
              "the IPC call used a bytes payload");
}

TEST(RecordRead, DepthLimitFromText) {
    // Nested records and lists count against the same limit as plain values.
    std::string text = R"({"name":"a","x":1,"zzz":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_EQ(text_error(text), "recursion limit exceeded at line 1 column 151");
    // One bracket fewer makes 127 levels with the object, the deepest nesting accepted.
    text = R"({"name":"a","x":1,"zzz":)" + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_EQ(text_error(text), "ok");
}

// Every member lenient: absent and null both give the default.
struct Lax {
    static constexpr std::string_view json_name = "Lax";
    double a = 0;
    std::uint32_t n = 0;
    std::string s;
    bool operator==(const Lax&) const = default;
};
template <class Io>
void members(Io& io, Lax& r) {
    // The defaults 2.5, 7 and "d" differ from what the struct starts with, so the output shows
    // that they were really applied. Unlike opt, lenient takes the default for null as well.
    io.lenient("a", r.a, 2.5);
    io.lenient("n", r.n, 7u);
    io.lenient("s", r.s, "d");
}

TEST(RecordLenient, NullAndAbsentGiveTheDefault) {
    struct Case {
        std::string text;
        std::string from_tree;  // compact text of the record, or the failure
        std::string from_text;
    };
    // Since no member is required, even an empty array is a full record, and [null, 3] takes the
    // default for a and s. A null still counts as a first occurrence: in {"a":null,"a":1} the text
    // reader refuses the second key at column 13, while the tree keeps the 1.
    const std::vector<Case> cases = {
        {"{}", R"({"a":2.5,"n":7,"s":"d"})", R"({"a":2.5,"n":7,"s":"d"})"},
        {R"({"a":null,"n":null,"s":null})", R"({"a":2.5,"n":7,"s":"d"})", R"({"a":2.5,"n":7,"s":"d"})"},
        {R"({"a":1,"n":2,"s":"x"})", R"({"a":1.0,"n":2,"s":"x"})", R"({"a":1.0,"n":2,"s":"x"})"},
        {"[]", R"({"a":2.5,"n":7,"s":"d"})", R"({"a":2.5,"n":7,"s":"d"})"},
        {"[null, 3]", R"({"a":2.5,"n":3,"s":"d"})", R"({"a":2.5,"n":3,"s":"d"})"},
        // Only null is passed over: other kinds are still refused.
        {R"({"a":"1"})", "invalid type: string \"1\", expected f64",
         "invalid type: string \"1\", expected f64 at line 1 column 8"},
        {R"({"a":nul})", "parse", "expected ident at line 1 column 9"},
        {R"({"a":null,"a":1})", R"({"a":1.0,"n":7,"s":"d"})", "duplicate field `a` at line 1 column 13"},
        {"[1,2,null,4]", "invalid length 4, expected fewer elements in array", "trailing characters at line 1 column 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = json::parse(c.text);
        // Text that is not valid JSON never reaches the record reader, so the case holds only the
        // mark "parse"; the full sentence is checked through the text reader below.
        if (!v) {
            EXPECT_EQ(c.from_tree, "parse");
        } else {
            auto r = json::read<Lax>(*v);
            EXPECT_EQ(r ? json::to_compact(*r) : r.error(), c.from_tree);
        }
        auto t = json::read_text<Lax>(c.text);
        EXPECT_EQ(t ? json::to_compact(*t) : t.error(), c.from_text);
    }
}

// Pairs and tuples of mixed kinds, such as a placement [z, mirrored].
struct Placed {
    static constexpr std::string_view json_name = "Placed";
    // The optional is around the pair as a whole: null stands for no pair, but a pair that is
    // present needs both elements.
    std::optional<std::pair<double, bool>> at;
    std::tuple<std::string, std::uint32_t, double> row;
    bool operator==(const Placed&) const = default;
};
template <class Io>
void members(Io& io, Placed& p) {
    io.req("at", p.at);
    // The default is a tuple of empty values, written as ["",0,0.0]: the element types decide how
    // each zero looks.
    io.opt("row", p.row, {});
}

TEST(RecordTuple, MixedKindsBothWays) {
    struct Case {
        std::string text;
        std::string from_tree;
        std::string from_text;
    };
    // The readers notice a surplus element differently. For [1,false,2] the tree reader knows the
    // length and reports 3, while the text reader stops at the third element, column 16, without
    // counting further.
    const std::vector<Case> cases = {
        {R"({"at":[1.5,true],"row":["a",2,3]})", R"({"at":[1.5,true],"row":["a",2,3.0]})",
         R"({"at":[1.5,true],"row":["a",2,3.0]})"},
        {R"({"at":null})", R"({"at":null,"row":["",0,0.0]})", R"({"at":null,"row":["",0,0.0]})"},
        {R"({"at":[1]})", "invalid length 1, expected a tuple of size 2",
         "invalid length 1, expected a tuple of size 2 at line 1 column 9"},
        {R"({"at":[1,false,2]})", "invalid length 3, expected 2 elements in sequence",
         "trailing characters at line 1 column 16"},
        {R"({"at":[true,1]})", "invalid type: boolean `true`, expected f64",
         "invalid type: boolean `true`, expected f64 at line 1 column 11"},
        {R"({"at":{"z":1}})", "invalid type: map, expected a tuple of size 2",
         "invalid type: map, expected a tuple of size 2 at line 1 column 6"},
        {R"({"at":null,"row":["a",-1,0]})", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32 at line 1 column 24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = json::read<Placed>(*json::parse(c.text));
        EXPECT_EQ(r ? json::to_compact(*r) : r.error(), c.from_tree);
        auto t = json::read_text<Placed>(c.text);
        EXPECT_EQ(t ? json::to_compact(*t) : t.error(), c.from_text);
        if (t) {
            // Compares the two results as a whole, so the tree route must also succeed and give an
            // equal record.
            EXPECT_EQ(json::read<Placed>(json::to_value(*t)), t);
        }
    }
    // A value that is not finite is written as null.
    Placed p;
    p.at = std::pair{std::nan(""), false};
    EXPECT_EQ(json::to_compact(p), R"({"at":[null,false],"row":["",0,0.0]})");
}

// The first number that is not finite in the writer's order, with the
// tree's path text; the tree's finder goes by sorted keys instead.
TEST(RecordNonFinite, FirstInWritingOrderWithTheTreesPaths) {
    // Both kinds of value that are not finite are used, and some cases negate the infinity,
    // because a check for only one of them would miss the others.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        std::string what;
        std::optional<std::string> walk;
        std::optional<std::string> tree;
        std::optional<std::string> want_walk;
        std::optional<std::string> want_tree;
    };
    // Runs both searches on the same value and stores the answers beside the expected ones. The
    // parameter is generic because the cases range from records to a bare double. The tree search
    // relies on to_value keeping such numbers; they become null only when text is written.
    const auto both = [](std::string what, const auto& x, std::optional<std::string> walk,
                         std::optional<std::string> tree) {
        return Case{std::move(what), json::first_non_finite(x), json::find_non_finite(json::to_value(x)),
                    std::move(walk), std::move(tree)};
    };
    Toy toy{"t", 1, 2, 3, Units::metric, {Inner{1}, Inner{2}}, true, "n"};
    // Each copy is finite except for the fields changed below, so the path found can only come
    // from those.
    Toy x_inf = toy, y_nan = toy, list_inf = toy, two = toy;
    x_inf.x = inf;
    y_nan.y = nan;
    list_inf.list[1].a = -inf;
    two.x = nan;
    // With two bad numbers the searches disagree: x is declared before list, so the walk reports
    // x, but "list" sorts before "x", so the tree reports list[0].a.
    two.list[0].a = nan;
    Exchange extra{"f", 1, json::Object{{"q", json::Value(json::Array{json::Value(1.0), json::Value(nan)})}}};
    // Again two bad numbers: the walk meets shape first, while in the tree "more" sorts before
    // "shape".
    Holder holder{Rect{1, 2, {3, inf}}, {Circle{1}, Circle{nan}}};
    Holder in_list{Circle{1}, {Rect{1, 2, {3, 4}}, Rect{nan, 2, {}}}};
    Placed pair{std::pair{nan, true}, {}};
    Placed tuple{std::nullopt, {"a", 1, -inf}};
    // An empty optional means that nothing was found. An empty string is a hit: the value itself
    // is the bad number, so there is no path to give.
    const std::vector<Case> cases = {
        both("all finite", toy, std::nullopt, std::nullopt),
        both("plain member", x_inf, "x", "x"),
        both("number or null", y_nan, "y", "y"),
        both("record in a list", list_inf, "list[1].a", "list[1].a"),
        both("two: the first written", two, "x", "list[0].a"),
        both("kept unknown key", extra, "q[1]", "q[1]"),
        both("two: a variant's pair, then a list", holder, "shape.at[1]", "more[1].r"),
        both("variants in a list", in_list, "more[1].w", "more[1].w"),
        both("pair", pair, "at[0]", "at[0]"),
        both("tuple", tuple, "row[2]", "row[2]"),
        both("a number alone", nan, "", ""),
        both("a list of numbers", std::vector<double>{1, inf}, "[1]", "[1]"),
        both("a map", std::map<std::string, std::vector<double>>{{"a", {1}}, {"b", {2, nan}}}, "b[1]", "b[1]"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.walk, c.want_walk);
        EXPECT_EQ(c.tree, c.want_tree);
    }
}

// Input far beyond the memory allowed: each reader answers with its sentence.
TEST(Readers, AnswerWhenMemoryRunsOut) {
    constexpr std::size_t MiB = 1 << 20;
    // Builds a JSON array of n equal elements. Its length is n times the element plus a comma,
    // plus one: 8,000,000 zeros give 16,000,001 characters.
    const auto array_of = [](std::string_view element, std::size_t n) {
        std::string text = "[";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text += ',';
            text += element;
        }
        return text + "]";
    };
    // Text to tree: 8 million zeros take far more than 64 MiB as a tree.
    EXPECT_EQ(in_capped_child(64 * MiB,
                              [&](const auto& cap) {
                                  const std::string text = array_of("0", 8'000'000);
                                  // The text is built before the cap is set, so it is the reader
                                  // that runs out and not the building of its input.
                                  cap();
                                  auto v = json::parse(text);
                                  return v ? std::string("read") : v.error().substr(0, 30);
                              }),
              "out of memory at line 1 column");
    // Text to record: 5 million strings, 32 bytes each.
    EXPECT_EQ(in_capped_child(32 * MiB,
                              [&](const auto& cap) {
                                  // The text takes about 15 MB, but 5 million strings of 32 bytes
                                  // need 160 MB, well beyond the 32 MiB allowed.
                                  const std::string text = array_of(R"("")", 5'000'000);
                                  cap();
                                  auto r = json::read_text<std::vector<std::string>>(text);
                                  return r ? std::string("read") : r.error().substr(0, 30);
                              }),
              "out of memory at line 1 column");
    // Tree to record: the tree fits, the record does not.
    EXPECT_EQ(in_capped_child(8 * MiB,
                              [&](const auto& cap) {
                                  // Here the parsing too is done before the cap, so only the copy
                                  // into the vector can fail: a million strings of 32 bytes need
                                  // 32 MB against 8 MiB.
                                  const auto tree = json::parse(array_of(R"("")", 1'000'000));
                                  cap();
                                  auto r = json::read<std::vector<std::string>>(*tree);
                                  // A failure from the tree has no position, so the whole sentence
                                  // can be compared without cutting it.
                                  return r ? std::string("read") : r.error();
                              }),
              "out of memory");
}

}  // namespace
}  // namespace vessora
