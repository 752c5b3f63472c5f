/*
 * Walks a type-erased Layout to read, write and check records, reaching each field through the
 * function pointers in its MemberOps, and sorts tagged unions into a variant and the data left
 * over. The readers rely on defaults being in the fields beforehand: they assign what the input
 * holds, then settle or short_array decides whether a gap is an error. For a union, split_tagged
 * or read_tagged_text finds the variant first, and UnionCodec then passes the remainder back to
 * read_members or read_members_set_aside. The text readers share one Cursor, whose position and
 * remaining_depth must be right when they return.
 */
#include "engine/record.hpp"

#include "engine/util.hpp"

namespace vessora::json {

namespace {

std::string expecting_struct(const Layout& L) { return fmt::format("struct {}", L.name); }

std::unexpected<Error> duplicate_field(std::string_view key) { return fail(fmt::format("duplicate field `{}`", key)); }

// After the present members: the first absent required one fails.
Status settle(const Layout& L, const std::bitset<kMaxMembers>& seen) {
    // Only `required` can fail here. An absent nullable, defaulted or lenient member keeps what
    // collect put in its field. The scan follows declaration order, so with two required members
    // absent the one declared first is named.
    for (std::size_t i = 0; i < L.n; ++i) {
        if (!seen.test(i) && L.m[i].presence == Presence::required)
            return fail(fmt::format("missing field `{}`", L.m[i].key));
    }
    return {};
}

// `i` is both the index of the first member without an element and the number of elements found.
// For `[1]` and three required members the loop stops at i = 1: "invalid length 1, expected struct
// ... with 3 elements".
std::unexpected<Error> short_array(const Layout& L, std::size_t i) {
    return fail(fmt::format("invalid length {}, expected struct {} with {}", i, L.name, elements_text(L.n)));
}

// One member from the tree, in the object form and beside a tag alike.
Status tree_member(const MemberDesc& m, const Value& v, const Ctx& ctx) {
    // A null for any other presence goes on to the codec, so an optional reads it as none while a
    // string member reports an invalid type.
    if (m.presence == Presence::lenient && v.is_null()) return {};
    return m.ops->tree(m.field, v, ctx);
}

// A lenient member's null is stepped over, leaving its default.
Status text_member(const MemberDesc& m, Cursor& c) {
    if (m.presence == Presence::lenient) {
        // No value other than null begins with `n`, so one character decides. At the end of the
        // text the test is false and the member's own codec reports the error.
        if (auto p = c.skip_whitespace(); p && *p == 'n') {
            c.eat();
            return c.parse_ident("ull");
        }
    }
    return m.ops->text(m.field, c);
}

// Expects `{` to be eaten already and leaves `}` in place, since map_next_key only peeks at it;
// read_members_text closes the object.
Status text_object(Layout& L, Cursor& c) {
    std::bitset<kMaxMembers> seen;
    bool first = true;
    std::string key;
    for (;;) {
        auto more = detail::map_next_key(c, first, key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const int i = L.find(key);
        if (i >= 0) {
            // Tested before the colon and value are read, so the error arises right at the
            // repeated key. Repeated unknown keys are not refused: in `extra` the last value wins.
            if (seen.test(static_cast<std::size_t>(i))) return duplicate_field(L.m[i].key);
            seen.set(static_cast<std::size_t>(i));
            if (auto s = c.parse_colon(); !s) return s;
            if (auto s = text_member(L.m[i], c); !s) return s;
        } else if (L.extra) {
            if (auto s = c.parse_colon(); !s) return s;
            auto v = c.parse_value();
            if (!v) return std::unexpected(v.error());
            L.extra->insert_or_assign(key, std::move(*v));
        } else {
            if (auto s = c.parse_colon(); !s) return s;
            if (auto s = c.ignore_value(); !s) return s;
        }
    }
    return settle(L, seen);
}

Status text_array(Layout& L, Cursor& c) {
    bool first = true;
    for (std::size_t i = 0; i < L.n; ++i) {
        // seq_next does not consume `]`, so after a short array each later turn gets false again
        // and every remaining member is checked for a default. Elements beyond L.n are not read
        // here; they are left for the caller's end_seq.
        auto more = detail::seq_next(c, first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
            // Stricter than the object form: a nullable member has no default in the sense of
            // has_default, so it must have an element, even if that is null.
            if (has_default(L.m[i].presence)) continue;
            return short_array(L, i);
        }
        if (auto s = text_member(L.m[i], c); !s) return s;
    }
    return {};
}

}  // namespace

std::string variant_list(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string s = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += ", ";
        s += fmt::format("`{}`", names[i]);
    }
    return s;
}

std::unexpected<Error> unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fail(fmt::format("unknown variant `{}`, expected {}", text_head(name), variant_list(names)));
}

Status read_members(Layout& L, const Value& v, const Ctx& ctx) {
    // pass_over is dropped for the members, otherwise a nested record with a key spelled like the
    // tag would lose it. `buffered` holds at every depth and is handed on.
    const Ctx members{ctx.buffered, {}};
    if (v.is_object()) {
        std::bitset<kMaxMembers> seen;
        for (const auto& [k, val] : v.as_object()) {
            // Skipped ahead of the lookup so that the tag does not end up in `extra`. An empty
            // pass_over means there is nothing to skip.
            if (!ctx.pass_over.empty() && k == ctx.pass_over) continue;
            const int i = L.find(k);
            if (i >= 0) {
                seen.set(static_cast<std::size_t>(i));
                if (auto s = tree_member(L.m[i], val, members); !s) return s;
            } else if (L.extra) {
                L.extra->insert_or_assign(k, val);
            }
        }
        return settle(L, seen);
    }
    // A record that keeps unknown keys has names to keep them by: objects only.
    if (v.is_array() && !L.extra) {
        const auto& a = v.as_array();
        for (std::size_t i = 0; i < L.n; ++i) {
            if (i >= a.size()) {
                if (has_default(L.m[i].presence)) continue;
                return short_array(L, i);
            }
            if (auto s = tree_member(L.m[i], a[i], members); !s) return s;
        }
        // Checked after the members, so a bad element is reported in preference to a surplus one.
        // The wording depends on whether the values were set aside beside a tag.
        if (a.size() > L.n) {
            if (ctx.buffered)
                return fail(fmt::format("invalid length {}, expected {} in sequence", a.size(), elements_text(L.n)));
            return fail(fmt::format("invalid length {}, expected fewer elements in array", a.size()));
        }
        return {};
    }
    return invalid_type(v, expecting_struct(L));
}

Status read_members_set_aside(Layout& L, const SetAside& members) {
    // Turns on the looser rules for values beside a tag, for instance a nested union's tag given
    // as an index or `{}` standing for a unit enumeration's null.
    const Ctx buffered{true, {}};
    std::bitset<kMaxMembers> seen;
    for (const auto& [k, val] : members) {
        const int i = L.find(k);
        if (i >= 0) {
            // A SetAside is a plain list that can hold a key twice, so repeats have to be caught
            // here, in text order.
            if (seen.test(static_cast<std::size_t>(i))) return duplicate_field(L.m[i].key);
            seen.set(static_cast<std::size_t>(i));
            if (auto s = tree_member(L.m[i], val, buffered); !s) return s;
        } else if (L.extra) {
            L.extra->insert_or_assign(k, val);
        }
    }
    return settle(L, seen);
}

Status read_members_text(Layout& L, Cursor& c) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
    if (*p == '{') {
        if (auto s = detail::enter(c); !s) return s;
        auto r = text_object(L, c);
        // enter took one level off; it is given back whether or not the members were read, and
        // before end_map. Every successful enter needs this, or sibling values would run into the
        // recursion limit early.
        ++c.remaining_depth;
        // Runs even after a failed read, but its result counts only if the members succeeded: the
        // earlier error is the one reported.
        auto e = c.end_map();
        if (!r) return std::unexpected(c.fix_position(r.error()));
        return e;
    }
    if (*p == '[' && !L.extra) {
        if (auto s = detail::enter(c); !s) return s;
        auto r = text_array(L, c);
        ++c.remaining_depth;
        auto e = c.end_seq();
        if (!r) return std::unexpected(c.fix_position(r.error()));
        return e;
    }
    return std::unexpected(c.peek_invalid_type(expecting_struct(L)));
}

void write_members(const Layout& L, Value& out) {
    Object o;
    for (std::size_t i = 0; i < L.n; ++i) {
        if (L.m[i].omit && L.m[i].omit(L.m[i].field)) continue;
        // The codec fills the new slot in place, so nothing is built and then copied.
        L.m[i].ops->to_value(L.m[i].field, o[std::string(L.m[i].key)]);
    }
    if (L.extra) {
        // try_emplace leaves an existing entry alone, so a member already written wins over a kept
        // key of the same name.
        for (const auto& [k, e] : *L.extra) o.try_emplace(k, e);
    }
    out = Value(std::move(o));
}

void write_members_text(const Layout& L, std::string& out) {
    out += '{';
    // Shared by both loops: if every member is omitted, the first kept key must still come without
    // a comma.
    bool first = true;
    for (std::size_t i = 0; i < L.n; ++i) {
        if (L.m[i].omit && L.m[i].omit(L.m[i].field)) continue;
        if (!first) out += ',';
        first = false;
        append_quoted(out, L.m[i].key);
        out += ':';
        L.m[i].ops->to_text(L.m[i].field, out);
    }
    if (L.extra) {
        for (const auto& [k, e] : *L.extra) {
            // Keys that belong to a member are passed over, so that the text does not hold the
            // same key twice.
            if (L.find(k) >= 0) continue;
            if (!first) out += ',';
            first = false;
            append_quoted(out, k);
            out += ':';
            append_value(out, e);
        }
    }
    out += '}';
}

// Must visit and skip exactly as write_members_text does, or it would name a number that is not
// written. The path grows from the inside out: a nested record leaves "peak_thrust", and
// prepending "loads" gives "loads.peak_thrust".
bool members_non_finite(const Layout& L, std::string& path) {
    for (std::size_t i = 0; i < L.n; ++i) {
        if (L.m[i].omit && L.m[i].omit(L.m[i].field)) continue;
        if (L.m[i].ops->non_finite(L.m[i].field, path)) {
            detail::prepend_step(path, L.m[i].key);
            return true;
        }
    }
    if (L.extra) {
        for (const auto& [k, e] : *L.extra) {
            if (L.find(k) >= 0) continue;
            if (auto found = find_non_finite(e)) {
                path = std::move(*found);
                detail::prepend_step(path, k);
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------- tagged unions

std::expected<std::size_t, Error> variant_of(const TagInfo& info, const Value& tag, const Ctx& ctx) {
    const std::size_t count = info.names.size();
    if (tag.is_string()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (info.names[i] == tag.as_string()) return i;
        }
        return unknown_variant(tag.as_string(), info.names);
    }
    // With 4 variants, index 3 is accepted and 4 is refused. Outside buffered reading a number is
    // an invalid type.
    if (ctx.buffered && tag.is_uint()) {
        if (tag.as_uint() < count) return static_cast<std::size_t>(tag.as_uint());
        return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", tag.as_uint(), count));
    }
    return invalid_type(tag, "variant identifier");
}

// `rest` is set for the array form alone. For an object the caller reads the variant from `v`
// itself, with the tag still in it.
std::expected<std::size_t, Error> split_tagged(const TagInfo& info, const Value& v, const Ctx& ctx, Value& rest) {
    if (v.is_object()) {
        const Value* tag = v.find(info.tag);
        if (!tag) return fail(fmt::format("missing field `{}`", info.tag));
        return variant_of(info, *tag, ctx);
    }
    if (v.is_array()) {
        const auto& a = v.as_array();
        if (a.empty()) return fail(fmt::format("missing field `{}`", info.tag));
        auto w = variant_of(info, a[0], ctx);
        if (!w) return std::unexpected(w.error());
        // An array holding just the tag gives an empty array, so the variant's own reader decides
        // whether its members may be missing.
        rest = Value(Array(a.begin() + 1, a.end()));
        return *w;
    }
    return invalid_type(v, fmt::format("internally tagged enum {}", info.name));
}

// Copies every other member. UnionCodec needs it for alternatives that are not records, whose
// readers do not look at pass_over.
Value without_member(const Value& object, std::string_view key) {
    Object others;
    for (const auto& [k, e] : object.as_object()) {
        if (k != key) others.emplace(k, e);
    }
    return Value(std::move(others));
}

namespace {

// The tag's value in text: a string naming a variant.
Status text_tag(const TagInfo& info, Cursor& c, std::size_t& which) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
    // Unlike variant_of, this takes no index: a tag read directly from text has to be a string.
    if (*p != '"') return std::unexpected(c.peek_invalid_type("variant identifier"));
    c.eat();
    if (auto s = c.parse_string_body(c.scratch); !s) return s;
    for (std::size_t i = 0; i < info.names.size(); ++i) {
        if (info.names[i] == c.scratch) {
            which = i;
            return {};
        }
    }
    return std::unexpected(c.fix_position(unknown_variant(c.scratch, info.names).error()));
}

Status tagged_object(const TagInfo& info, Cursor& c, TaggedText& out) {
    bool first = true;
    bool tagged = false;
    std::string key;
    for (;;) {
        auto more = detail::map_next_key(c, first, key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (key == info.tag) {
            if (tagged) return duplicate_field(info.tag);
            tagged = true;
            if (auto s = c.parse_colon(); !s) return s;
            if (auto s = text_tag(info, c, out.which); !s) return s;
        } else {
            if (auto s = c.parse_colon(); !s) return s;
            auto v = c.parse_value();
            if (!v) return std::unexpected(v.error());
            // The tag may come last, so until then the variant's type is unknown and members are
            // kept as parsed values. Repeats among them are left to read_members_set_aside.
            out.members.emplace_back(std::move(key), std::move(*v));
        }
    }
    if (!tagged) return fail(fmt::format("missing field `{}`", info.tag));
    return {};
}

Status tagged_array(const TagInfo& info, Cursor& c, TaggedText& out) {
    bool first = true;
    auto more = detail::seq_next(c, first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail(fmt::format("missing field `{}`", info.tag));
    // In the array form the tag has to be the first element; all later ones belong to the variant.
    if (auto s = text_tag(info, c, out.which); !s) return s;
    for (;;) {
        more = detail::seq_next(c, first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        auto v = c.parse_value();
        if (!v) return std::unexpected(v.error());
        out.elements.push_back(std::move(*v));
    }
}

}  // namespace

Status read_tagged_text(const TagInfo& info, Cursor& c, TaggedText& out) {
    auto p = c.skip_whitespace();
    if (!p) return std::unexpected(c.peek_error("EOF while parsing a value"));
    if (*p != '{' && *p != '[') return std::unexpected(c.peek_invalid_type(fmt::format("internally tagged enum {}", info.name)));
    // Selects the reader and the matching closer below, and later tells UnionCodec::text whether
    // `elements` or `members` holds the variant's data.
    out.array_form = *p == '[';
    if (auto s = detail::enter(c); !s) return s;
    auto r = out.array_form ? tagged_array(info, c, out) : tagged_object(info, c, out);
    ++c.remaining_depth;
    auto e = out.array_form ? c.end_seq() : c.end_map();
    if (!r) return std::unexpected(c.fix_position(r.error()));
    return e;
}

}  // namespace vessora::json
