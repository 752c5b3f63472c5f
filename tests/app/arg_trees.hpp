// Argument trees for the command tests: a member put in or taken out at a
// path, every single change of a record written in declaration order, and
// the page's own JSON round trip run by Node.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json.hpp"
#include "engine/record.hpp"
#include "tests/run_tool.hpp"

namespace vessora::testing {

// The value at a path of member names and element indexes ("tube.supply",
// "proofs[1].date"), or nullptr when it leads nowhere.
inline json::Value* value_at(json::Value& v, std::string_view path) {
    json::Value* at = &v;
    while (!path.empty() && at) {
        if (path.front() == '[') {
            const std::size_t close = path.find(']');
            const std::size_t i = std::stoul(std::string(path.substr(1, close - 1)));
            at = at->is_array() && i < at->as_array().size() ? &at->as_array()[i] : nullptr;
            path.remove_prefix(close + 1);
        } else {
            if (path.front() == '.') path.remove_prefix(1);
            const std::size_t end = path.find_first_of(".[");
            const std::string key(path.substr(0, end));
            at = at->is_object() && at->as_object().contains(key) ? &at->as_object().at(key) : nullptr;
            path.remove_prefix(end == std::string_view::npos ? path.size() : end);
        }
    }
    return at;
}

inline const json::Value* value_at(const json::Value& v, std::string_view path) {
    return value_at(const_cast<json::Value&>(v), path);
}

// The member or element at `path` set to the JSON `text`, or a member removed
// when there is none; the empty path is the whole value.
inline void edit(json::Value& v, std::string_view path, const std::optional<std::string>& text) {
    std::optional<json::Value> parsed;
    if (text) {
        parsed = json::parse(*text).value_or(json::Value());
        ASSERT_TRUE(json::parse(*text)) << *text;
    }
    if (path.empty()) {
        v = *parsed;
        return;
    }
    if (path.back() == ']') {
        json::Value* at = value_at(v, path);
        ASSERT_TRUE(at && parsed) << path;
        *at = *parsed;
        return;
    }
    const std::size_t cut = path.find_last_of(".]");
    json::Value* parent = cut == std::string_view::npos ? &v : value_at(v, path.substr(0, cut + (path[cut] == ']')));
    const std::string key(path.substr(cut == std::string_view::npos ? 0 : cut + 1));
    ASSERT_TRUE(parent && parent->is_object()) << path;
    if (parsed) parent->as_object().insert_or_assign(key, std::move(*parsed));
    else parent->as_object().erase(key);
}

// A JSON value whose objects keep their members in the order the text wrote
// them: a record written in declaration order, whose array form is its
// values in that order.
struct Ordered {
    json::Value scalar;
    bool is_array = false;
    bool is_object = false;
    std::vector<std::pair<std::string, Ordered>> items;  // keys empty in an array

    static Ordered leaf(json::Value v) {
        Ordered o;
        o.scalar = std::move(v);
        return o;
    }

    json::Value value() const {
        if (is_array) {
            json::Array a;
            for (const auto& [k, e] : items) a.push_back(e.value());
            return json::Value(std::move(a));
        }
        if (is_object) {
            json::Object o;
            for (const auto& [k, e] : items) o.insert_or_assign(k, e.value());
            return json::Value(std::move(o));
        }
        return scalar;
    }
};

inline std::optional<Ordered> ordered_value(json::Cursor& c) {
    auto p = c.skip_whitespace();
    if (!p) return std::nullopt;
    if (*p != '{' && *p != '[') {
        auto v = c.parse_value();
        if (!v) return std::nullopt;
        return Ordered::leaf(std::move(*v));
    }
    Ordered out;
    out.is_object = *p == '{';
    out.is_array = !out.is_object;
    c.eat();
    bool first = true;
    for (;;) {
        std::string key;
        auto more = out.is_object ? json::detail::map_next_key(c, first, key) : json::detail::seq_next(c, first);
        if (!more) return std::nullopt;
        if (!*more) break;
        if (out.is_object && !c.parse_colon()) return std::nullopt;
        auto e = ordered_value(c);
        if (!e) return std::nullopt;
        out.items.emplace_back(std::move(key), std::move(*e));
    }
    c.eat();
    return out;
}

// Compact text in declaration order read into its ordered value.
inline Ordered ordered(std::string_view text) {
    json::Cursor c(text);
    auto o = ordered_value(c);
    EXPECT_TRUE(o) << text;
    return o ? *o : Ordered{};
}

// A value of another JSON kind than `v`.
inline json::Value other_kind(const Ordered& v) {
    if (v.is_object) return json::Value(0.5);
    if (v.is_array) return json::Value(json::Object{});
    const json::Value& s = v.scalar;
    if (s.is_null()) return json::Value(false);
    if (s.is_bool()) return json::Value("true");
    if (s.is_number()) return json::Value("12");
    return json::Value(-1);
}

// Calls `each` with the whole value after every single change of `root`: each
// member of an object removed, nulled or given another kind; each element of
// an array nulled or given another kind; each object in its array form cut at
// every length and given one element to spare. The label says what changed.
inline void each_single_change(Ordered& root, const std::function<void(const std::string&, const json::Value&)>& each) {
    std::function<void(Ordered&, const std::string&)> walk = [&](Ordered& node, const std::string& path) {
        if (!node.is_object && !node.is_array) return;
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            const std::string at = node.is_object ? (path.empty() ? "" : path + ".") + node.items[i].first
                                                  : path + "[" + std::to_string(i) + "]";
            const Ordered kept = node.items[i].second;
            if (node.is_object) {
                auto member = std::move(node.items[i]);
                node.items.erase(node.items.begin() + static_cast<std::ptrdiff_t>(i));
                each(at + " removed", root.value());
                node.items.insert(node.items.begin() + static_cast<std::ptrdiff_t>(i), std::move(member));
            }
            node.items[i].second = Ordered::leaf(json::Value());
            each(at + " null", root.value());
            node.items[i].second = Ordered::leaf(other_kind(kept));
            each(at + " of another kind", root.value());
            node.items[i].second = kept;
            walk(node.items[i].second, at);
        }
        if (node.is_object) {
            const auto members = node.items;
            node.is_object = false;
            node.is_array = true;
            for (std::size_t n = 0; n <= members.size() + 1; ++n) {
                node.items.assign(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(std::min(n, members.size())));
                if (n > members.size()) node.items.emplace_back(std::string(), Ordered::leaf(json::Value()));
                each(path + " as an array of " + std::to_string(n), root.value());
            }
            node.items = members;
            node.is_array = false;
            node.is_object = true;
        }
    };
    walk(root, "");
}

// Each text through the page's own JSON.parse and JSON.stringify.
inline std::vector<std::string> page_round_trip(const std::vector<std::string>& texts) {
    std::vector<std::string> args{"-e", "for (const t of process.argv.slice(1)) console.log(JSON.stringify(JSON.parse(t)))"};
    args.insert(args.end(), texts.begin(), texts.end());
    const auto r = tools::run_tool("node", args);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(r.out.substr(start, nl - start));
    return lines;
}

}  // namespace vessora::testing
