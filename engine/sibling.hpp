// Files of the sibling programs: links of our URL scheme, case suggestions
// for Granulon and its replies, Granulon's motor index, and Quellbank's
// firing records graded against a case's rating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"
#include "engine/library.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora {

// The largest files read from the siblings; their own files stay far below.
inline constexpr std::size_t REPLY_FILE_LIMIT = std::size_t{16} << 20;  // replies and suggestion copies
inline constexpr std::size_t MOTOR_INDEX_LIMIT = std::size_t{16} << 20;
inline constexpr std::size_t MOTOR_FILE_LIMIT = std::size_t{64} << 20;    // .gmd
inline constexpr std::size_t FIRING_RECORD_LIMIT = std::size_t{256} << 20;  // with its samples

// ---------------------------------------------------------------- links

struct DeepLink {
    static constexpr std::string_view json_name = "DeepLink";
    std::string kind;  // "case-request"
    std::string id;    // a case request id
    bool operator==(const DeepLink&) const = default;
};
template <class Io>
void members(Io& io, DeepLink& l) {
    io.req("kind", l.kind);
    io.req("id", l.id);
}

// "vessora://case-request/{request id}", the scheme in any case, a query or
// fragment ignored; anything else gives nothing.
std::optional<DeepLink> parse_case_link(std::string_view text);

// ---------------------------------------------------------------- small parts

// One value of a suggestion that Granulon refused.
struct Declined {
    static constexpr std::string_view json_name = "Declined";
    std::string key;
    std::string code;
    std::string reason;  // Granulon's own words, may be empty
    bool operator==(const Declined&) const = default;
};
template <class Io>
void members(Io& io, Declined& d) {
    io.req("key", d.key);
    io.req("code", d.code);
    io.opt("reason", d.reason, {});
}

// Why a value was refused, in words: the code's words and " ({reason})".
std::string declined_why(const Declined& d);
// One text per entry: "{key}: {why}".
std::vector<std::string> decline_texts(const std::vector<Declined>& declined);
std::string reply_read_error(std::string_view error);
// The "code" texts of the advisories that have one, in order.
std::vector<std::string> advisory_codes(const json::Array& advisories);

struct FolderEntry {
    std::string name;  // UTF-8, ill-formed bytes as U+FFFD
    std::filesystem::path path;
    bool operator==(const FolderEntry&) const = default;
};
// The folders in a folder, as the system lists them; links to folders are
// not followed, and a folder that cannot be listed gives nothing.
std::vector<FolderEntry> subfolders(const std::filesystem::path& folder);

// ---------------------------------------------------------------- case suggestions

// The Granulon design a suggestion is for.
struct SuggestionMotor {
    std::string id;
    std::uint32_t revision = 0;
};

// The case suggestion ("kestrelforge.case-suggestion" 1) of an analysed and
// saved case as a key-sorted tree: one row per requested key, "grain_od" (the
// bore), "grain_length" (the room for propellant) or "max_pressure" (the
// rating), in the order asked; or the sentence of the first check that fails.
std::expected<json::Value, std::string> write_case_suggestion(std::string_view id, const CaseAnalysis& analysis,
                                                              const std::optional<SuggestionMotor>& motor,
                                                              const std::vector<std::string>& keys,
                                                              std::string_view reason, Clock clock = system_nanos);

// ---------------------------------------------------------------- motor index

// Granulon's Motors\index.json by motor file name: each entry kept whole.
using MotorIndex = std::map<std::string, json::Value, std::less<>>;
// None unless the bytes are a motor index of version 1 with a list of motors.
std::optional<MotorIndex> read_motor_index(std::string_view bytes);
// The entry of one motor file, when it still names the id inside the file.
const json::Value* index_entry_for_motor_file(const MotorIndex& index, std::string_view file, std::string_view bytes);

// ---------------------------------------------------------------- firings

// The case whose firings are graded, as the page knows it.
struct CaseKey {
    static constexpr std::string_view json_name = "CaseKey";
    std::string id;
    std::optional<std::uint32_t> revision;
    std::optional<double> meop;   // Pa gauge
    std::string meop_provenance;  // only "calculated" is a limit
    bool operator==(const CaseKey&) const = default;
};
template <class Io>
void members(Io& io, CaseKey& k) {
    io.req("id", k.id);
    // Left out, also from the end of the array form: none.
    io.opt("revision", k.revision, std::nullopt);
    io.opt("meop", k.meop, std::nullopt);
    io.opt("meop_provenance", k.meop_provenance, {});
}

// One firing of the case and its grade.
struct FiringEntry {
    static constexpr std::string_view json_name = "FiringEntry";
    std::string test_id;
    std::optional<std::string> test_number;
    std::string folder;
    std::string date;  // YYYY-MM-DD, or empty
    std::optional<std::uint32_t> case_revision;  // the revision fired
    std::string matched_by;  // "case" or "motor_design"
    std::string provenance;
    bool measured = false;
    std::optional<double> peak_gauge;  // Pa
    std::optional<double> case_temp_peak;
    std::optional<double> case_temp_t;  // s
    bool case_temp_from_ignition = false;
    bool over_meop = false;  // Quellbank's own advisory
    std::optional<double> meop_pa;  // the record's MEOP of the revision fired
    std::optional<std::string> meop_provenance;
    std::optional<bool> over;  // none: not graded
    std::string grade_basis;
    std::vector<std::string> advisories;
    std::optional<std::string> over_rating_on_file;
    std::optional<std::string> caution;
    bool operator==(const FiringEntry&) const = default;
};
template <class Io>
void members(Io& io, FiringEntry& f) {
    io.req("test_id", f.test_id);
    io.null("test_number", f.test_number);
    io.req("folder", f.folder);
    io.req("date", f.date);
    io.null("case_revision", f.case_revision);
    io.req("matched_by", f.matched_by);
    io.req("provenance", f.provenance);
    io.req("measured", f.measured);
    io.null("peak_gauge", f.peak_gauge);
    io.null("case_temp_peak", f.case_temp_peak);
    io.null("case_temp_t", f.case_temp_t);
    io.req("case_temp_from_ignition", f.case_temp_from_ignition);
    io.req("over_meop", f.over_meop);
    io.null("meop_pa", f.meop_pa);
    io.null("meop_provenance", f.meop_provenance);
    io.null("over", f.over);
    io.req("grade_basis", f.grade_basis);
    io.req("advisories", f.advisories);
    io.null("over_rating_on_file", f.over_rating_on_file);
    io.null("caution", f.caution);
}

struct GradedFirings {
    std::vector<FiringEntry> firings;  // newest folder first
    std::vector<UnreadableFile> unreadable;  // in the order visited
    bool operator==(const GradedFirings&) const = default;
};

// The firings recorded in the folders of `Firings` that belong to the case.
GradedFirings grade_firings(const std::filesystem::path& firings, const CaseKey& key);

// ---------------------------------------------------------------- case replies

// An accepted value: {"key": ...} or [key].
struct Key {
    static constexpr std::string_view json_name = "Key";
    std::string key;
    bool operator==(const Key&) const = default;
};
template <class Io>
void members(Io& io, Key& k) {
    io.req("key", k.key);
}

// The case as Granulon saw it.
struct Seen {
    static constexpr std::string_view json_name = "Seen";
    std::string id;
    std::uint32_t revision_seen = 0;
    json::Object extra;
    bool operator==(const Seen&) const = default;
};
template <class Io>
void members(Io& io, Seen& s) {
    io.req("id", s.id);
    io.req("revision_seen", s.revision_seen);
    io.extra(s.extra);
}

// Granulon's answer to a case suggestion ("kestrelforge.case-reply" 1).
struct Reply {
    static constexpr std::string_view json_name = "Reply";
    std::string format;
    std::uint32_t version = 0;
    std::string id;  // the suggestion's id
    Seen case_;      // "case"
    std::vector<Key> accepted;
    std::vector<Declined> declined;
    std::string replied_utc;
    json::Object extra;
    bool operator==(const Reply&) const = default;
};
template <class Io>
void members(Io& io, Reply& r) {
    io.req("format", r.format);
    io.req("version", r.version);
    io.req("id", r.id);
    io.req("case", r.case_);
    io.opt("accepted", r.accepted, {});
    io.opt("declined", r.declined, {});
    io.opt("replied_utc", r.replied_utc, {});
    io.extra(r.extra);
}

// One value taken or refused, with what was offered.
struct ReplyLine {
    static constexpr std::string_view json_name = "ReplyLine";
    std::string key;
    std::optional<double> value;
    std::optional<std::string> unit;
    bool accepted = false;
    std::string why;  // empty when accepted
    bool operator==(const ReplyLine&) const = default;
};
template <class Io>
void members(Io& io, ReplyLine& l) {
    io.req("key", l.key);
    io.null("value", l.value);
    io.null("unit", l.unit);
    io.req("accepted", l.accepted);
    io.req("why", l.why);
}

struct ReplyEntry {
    static constexpr std::string_view json_name = "ReplyEntry";
    std::string file;  // the inbox file it was read from, which filing it names
    Reply reply;
    std::optional<json::Value> sent;  // the suggestion copy as parsed
    std::vector<ReplyLine> lines;     // accepted, then declined
    std::optional<std::string> case_name;
    std::optional<std::uint32_t> revision_sent;
    std::optional<std::uint32_t> revision_now;
    std::optional<std::string> revision_note;
    std::vector<std::string> declined_words;
    bool operator==(const ReplyEntry&) const = default;
};
template <class Io>
void members(Io& io, ReplyEntry& e) {
    io.req("file", e.file);
    io.req("reply", e.reply);
    io.null("sent", e.sent);
    io.req("lines", e.lines);
    io.null("case_name", e.case_name);
    io.null("revision_sent", e.revision_sent);
    io.null("revision_now", e.revision_now);
    io.null("revision_note", e.revision_note);
    io.req("declined_words", e.declined_words);
}

struct CaseReplies {
    std::vector<ReplyEntry> replies;  // by the reply's id
    std::vector<UnreadableFile> unreadable;  // in listing order
    bool operator==(const CaseReplies&) const = default;
};

// Every case reply in Vessora's inbox, paired with the suggestion copy in its
// `sent` folder and with the case in the library.
CaseReplies read_case_replies(const std::filesystem::path& inbox, const std::filesystem::path& cases);

// A reply's record from its parsed file, or the reader's message; and the
// record as compact text, the unknown keys after the named ones.
std::expected<Reply, std::string> read_reply(const json::Value& v);
std::string write_reply_json(const Reply& r);

// The record kit's readers and writers of these records are made once, in engine/sibling.cpp.
extern template struct json::RecordCodec<DeepLink>;
extern template struct json::RecordCodec<Declined>;
extern template struct json::RecordCodec<CaseKey>;
extern template struct json::RecordCodec<FiringEntry>;
extern template struct json::RecordCodec<Key>;
extern template struct json::RecordCodec<Seen>;
extern template struct json::RecordCodec<Reply>;
extern template struct json::RecordCodec<ReplyLine>;
extern template struct json::RecordCodec<ReplyEntry>;

}  // namespace vessora
