// The frame of the commands that work in the shared folder: each reads its
// arguments first, then finds its folders (the Documents folder looked up
// again for each, nothing made or checked), then does its work, in place or
// as one blocking job that owns the folders and the arguments. The first
// step that fails is the whole answer, so a bad argument resolves no folder
// and a missing Documents folder starts no work.
//
// Also the answer pieces every list command shares: its entries of library
// cases and its files that could not be used.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/args.hpp"
#include "app/command.hpp"
#include "engine/library.hpp"
#include "engine/record.hpp"

namespace vessora::app {

// A folder of the shared folder that a command works in.
enum class Place { shared, cases, case_loads, motors, firings, inbox };

// One place, or "Could not find the Documents folder.".
std::expected<std::filesystem::path, std::string> resolve_place(const Services& services, Place place);

// The places in the order given; the first that fails is the answer.
template <std::size_t N>
std::expected<std::array<std::filesystem::path, N>, std::string> resolve_places(const Services& services,
                                                                              const Place (&places)[N]) {
    std::array<std::filesystem::path, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        auto folder = resolve_place(services, places[i]);
        if (!folder) return std::unexpected(std::move(folder.error()));
        out[i] = std::move(*folder);
    }
    return out;
}

// The one argument, then one folder: where the commands on one file start.
template <class A>
auto argument_and_place(const Call& call, A arg, Place place) {
    using Value = typename decltype(read_arg(call.args, arg, call.command))::value_type;
    using Out = std::expected<std::pair<Value, std::filesystem::path>, std::string>;
    auto value = read_arg(call.args, arg, call.command);
    if (!value) return Out(std::unexpect, std::move(value.error()));
    auto folder = resolve_place(call.services, place);
    if (!folder) return Out(std::unexpect, std::move(folder.error()));
    return Out(std::in_place, std::move(*value), std::move(*folder));
}

// "Vessora 0.25.0": what the program writes as the maker of its files.
std::string generator_text();

// Starts a member of the object being written in `out`: a "," unless the
// object is still empty, then the key and ":".
void begin_member(std::string& out, std::string_view key);

// One record in its answer form (compact, declaration order, a number that
// is not finite as null).
void write_library_entry_json(std::string& out, const LibraryEntry& entry);
void write_unreadable_json(std::string& out, const UnreadableFile& file);
// The member `key` ("entries", elsewhere "cases") with the entries in order.
void put_library_entries_field(std::string& out, std::string_view key, std::span<const LibraryEntry> entries);
// The member "unreadable" with the files in order.
void put_unreadable_field(std::string& out, std::span<const UnreadableFile> files);

// Makes room in `out` for `more` items as long as one of `item` bytes, and
// their commas: a long list's answer then grows once, not by doublings.
void reserve_alike(std::string& out, std::size_t item, std::size_t more);

// The items as a JSON array, each by its record's writer.
template <class T>
void append_items(std::string& out, std::span<const T> items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        const std::size_t at = out.size();
        json::append_compact(out, items[i]);
        if (i == 0) reserve_alike(out, out.size() - at, items.size() - 1);
    }
    out += ']';
}

// The answer of a list command: {key: [the items by their records' writer],
// "unreadable": [...]}, compact.
template <class T>
std::string list_answer(std::string_view key, std::span<const T> items, std::span<const UnreadableFile> unreadable) {
    std::string out = "{";
    begin_member(out, key);
    append_items(out, items);
    put_unreadable_field(out, unreadable);
    out += '}';
    return out;
}

}  // namespace vessora::app
