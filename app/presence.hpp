// Presence files: each program of the family says in "Apps/{name}.json" of
// the shared folder that it is installed, which version wrote the file, the
// link scheme that opens it and the exchange formats it reads. Vessora writes
// its own at start-up and reads its siblings' for the `peers` answer and
// before it offers Granulon anything.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora::app {

struct Presence {
    static constexpr std::string_view json_name = "Presence";
    std::string format;
    std::uint32_t version = 0;
    std::string app;
    std::string app_version;
    std::optional<std::string> deep_link_scheme;
    std::vector<std::string> accepts;
    std::string written_utc;
    json::Object extra;  // every other member, by key
    bool operator==(const Presence&) const = default;
};

template <class Io>
void members(Io& io, Presence& p) {
    io.req("format", p.format);
    io.req("version", p.version);
    io.req("app", p.app);
    io.req("app_version", p.app_version);
    io.null("deep_link_scheme", p.deep_link_scheme);
    io.opt("accepts", p.accepts, {});
    io.opt("written_utc", p.written_utc, "");
    io.extra(p.extra);
}

inline constexpr std::string_view PRESENCE_FORMAT = "kestrelforge.app";
// What marks a program that takes case suggestions.
inline constexpr std::string_view CASE_SUGGESTION_FORMAT = "kestrelforge.case-suggestion/1";
// The one sibling scheme this program opens links of.
inline constexpr std::string_view GRANULON_SCHEME = "granulon";
// A sibling's file is a few hundred bytes; a larger one is not read.
inline constexpr std::size_t PRESENCE_LIMIT = std::size_t{1} << 20;

// The record from a parsed object, or the record reader's sentence.
std::expected<Presence, std::string> read_presence_record(const json::Value& v);

// A presence file read whole and checked: an object of format
// "kestrelforge.app" and version 1 that the record reader takes. None,
// silently, for anything else: no file, a pipe, a file over PRESENCE_LIMIT,
// text that is not UTF-8 or not JSON.
std::optional<Presence> read_presence_file(const std::filesystem::path& file);
// "Apps/{program}.json" of the shared folder, read as above; none without a
// Documents folder. `program` is one of the siblings' fixed names.
std::optional<Presence> read_presence(const std::optional<std::filesystem::path>& documents,
                                      std::string_view program);

// Appends `"key":` and the record as compact JSON (its seven members in
// order, then the kept others by key), or null, to the object being written
// in `out`, after a "," unless the object is still empty.
void write_presence_json(std::string& out, std::string_view key, const std::optional<Presence>& p);

// Vessora's own record; `scheme_registered` says whether the desktop opens
// vessora:// links with this very program.
Presence own_presence(bool scheme_registered, Clock clock);
// Its file text: pretty, in the record's member order, one line feed last.
std::string presence_file_text(const Presence& p);
// Writes "Apps/Vessora.json" atomically, or gives the reason it could not.
std::expected<void, std::string> write_presence_file(const std::optional<std::filesystem::path>& documents,
                                                     bool scheme_registered, Clock clock);
// The same at start-up: a failure is one warning line on standard error.
void write_presence(const std::optional<std::filesystem::path>& documents, bool scheme_registered,
                    Clock clock = system_nanos);

// Granulon's record lists CASE_SUGGESTION_FORMAT, byte for byte.
bool takes_cases(const std::optional<Presence>& p);
// Granulon's record names GRANULON_SCHEME exactly: the only scheme whose
// links the page hands to the desktop.
bool opens_by_link(const std::optional<Presence>& p);

// The `peers` answer from the three siblings' records and the shared folder
// (resolved after them), or the shared folder's sentence.
std::expected<std::string, std::string> peers_answer(const std::optional<Presence>& granulon,
                                                     const std::optional<Presence>& quellbank,
                                                     const std::optional<Presence>& calorin,
                                                     const std::expected<std::filesystem::path, std::string>& shared);

// `peers`: the three siblings' records read again, then the shared folder.
Answer peers_command(const Call& call);

// The row of this command in the command table.
CommandRows presence_commands();

}  // namespace vessora::app

namespace vessora {
// The record kit's readers and writers of these records are made once, in app/presence.cpp.
extern template struct json::RecordCodec<app::Presence>;
}  // namespace vessora
