// The commands on Vessora's inbox and Granulon's: the case requests Granulon
// left (`case_requests`, `dismiss_case_request`, `design_case_request`), its
// replies to our suggestions (`granulon_replies`, `archive_reply`), the
// suggestions still waiting for one (`sent_waiting`), and sending a new
// suggestion (`send_to_granulon`).
//
// `dismiss_case_request` and `archive_reply` do their short file work in
// their task; the lists run as listing jobs, apart from every other call,
// and the others hand their work to one blocking job. Filing moves files
// into the inbox's `done` folder without ever replacing anything there or
// deleting (file_entry), and files a reply with its copy together or not
// at all. A file that goes between the look and its move counts as filed
// only where it is found in `done` (another call filed it meanwhile); else
// the answer says it is gone. Every file is read through the shared reader,
// so a pipe holds no thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "app/folders.hpp"
#include "app/presence.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"
#include "engine/request.hpp"
#include "engine/request/candidates.hpp"
#include "engine/util.hpp"

namespace vessora::app {

// ---------------------------------------------------------------- case requests

// The `case_requests` answer: for each request of the inbox, newest first
// (those that cannot be read last), {"file", "id" (empty when the file gives
// no valid request id), "request" (null when there is none), "problem" (set
// exactly when there is no request), "older" (a request listed before it
// names the same motor), "cases" (the library's cases of its motor, newest
// first)}, with the library scanned once. Never fails. The memos spare the
// files unchanged since the last listing.
std::string case_requests_answer(const std::filesystem::path& inbox, const std::filesystem::path& cases,
                                 const std::filesystem::path& case_loads, const ListingMemos& memos = {});

// Files the request of `id` into the inbox's `done` folder as
// "{id}.request.json"; nothing when it is already gone, a sentence when its
// name holds no file now (a folder, a pipe, a link that leads nowhere) or
// when it went, not filed, before it could be moved. The
// request is the inbox file `file` when given (as the listing showed it,
// which then must still hold the request of `id`), else "{id}.json".
std::expected<void, std::string> dismiss_case_request(const std::filesystem::path& inbox, std::string_view id,
                                                      std::optional<std::string_view> file = std::nullopt);

// The answer of `design_case_request`: "request", "wants", "candidates",
// "recommended", "skipped", "loads", "loads_problem", "link", "cases"; or the
// sentence of a candidate's design the page could not take back.
Answer candidate_set_answer(const CandidateSet& set);

// ---------------------------------------------------------------- replies and suggestions

// Moves the reply (the inbox file `file` the list showed, or "{id}.json") and
// the copy "sent/{id}.json" into `done` ("{id}.json", "{id}.sent.json"); a
// file that is not there is passed over. `file` must still hold reply `id`.
std::expected<void, std::string> archive_reply(const std::filesystem::path& inbox, std::string_view id,
                                               std::optional<std::string_view> file = std::nullopt);

// At start, once the sweep has run: a reply that a killed `archive_reply`
// filed before its copy moved has the copy filed beside it, so that the
// suggestion is not listed as waiting for a reply that is filed. A copy is
// filed so only while no reply stands in the inbox under its name.
void file_copies_of_filed_replies(const OpenFolder& box, const OpenFolder& sent, const OpenFolder& done);

// One suggestion sent for a case that has no reply yet.
struct SentEntry {
    static constexpr std::string_view json_name = "SentEntry";
    std::string id;
    std::optional<std::uint32_t> revision;  // the case revision it was made for
    std::optional<std::string> created_utc;
    bool operator==(const SentEntry&) const = default;
};
template <class Io>
void members(Io& io, SentEntry& e) {
    io.req("id", e.id);
    io.null("revision", e.revision);
    io.null("created_utc", e.created_utc);
}
void write_sent_entry_json(std::string& out, const SentEntry& entry);

// The copies in the inbox's `sent` folder of suggestions for `case_id`
// without a reply in the inbox, the greatest id first. A copy whose id is not
// a suggestion id is passed over before any path is made of it.
std::vector<SentEntry> sent_waiting(const std::filesystem::path& inbox, std::string_view case_id);

// "vks_", the clock's UTC time as "YYYYMMDDTHHMMSS", "_" and six hexadecimal
// digits of (nanoseconds xor `sequence`); the clock is read twice. The
// second form takes the sequence from the one shared with new case ids.
std::string new_suggestion_id(Clock clock, std::uint64_t sequence);
std::string new_suggestion_id(Clock clock = system_nanos);

// What a sent suggestion answers.
struct SuggestionReceipt {
    static constexpr std::string_view json_name = "SuggestionReceipt";
    std::string id;
    bool opened = false;  // the motor's link was handed to the desktop
    bool operator==(const SuggestionReceipt&) const = default;
};
template <class Io>
void members(Io& io, SuggestionReceipt& r) {
    io.req("id", r.id);
    io.req("opened", r.opened);
}

// Hands a link to the desktop (open_in_shell in the program).
using LinkOpener = std::function<std::expected<void, std::string>(std::string_view link)>;

// Writes the suggestion's text to "Granulon/{id}.json" and its copy to
// "Vessora/sent/{id}.json" under `inbox_root` (the shared folder's "Inbox"),
// by deliver_with_copy: Granulon's file takes its name first, the copy
// last, so that a copy never waits for a reply to a suggestion Granulon was
// not given, and none is removed once Granulon's file may have been taken,
// even when the program is killed half-way (the next start's sweep of `sent`
// tells the two apart). A copy that cannot be written sends nothing.
std::expected<void, std::string> post_suggestion(const std::filesystem::path& inbox_root, std::string_view id,
                                                 std::string_view text);

// Analyses the design, posts the suggestion (post_suggestion), and opens the
// motor in Granulon when its presence names the scheme "granulon".
std::expected<SuggestionReceipt, std::string> send_to_granulon_blocking(
    const CaseDesign& design, const std::optional<CaseLoads>& loads, const std::filesystem::path& inbox_root,
    const std::vector<std::string>& keys, std::string_view reason, const std::optional<Presence>& granulon,
    const LinkOpener& open_link = open_in_shell, Clock clock = system_nanos);

// "This Granulon does not take case suggestions yet (...)".
extern const std::string_view NO_SUGGESTIONS_TAKEN;

// ---------------------------------------------------------------- the commands

// `case_requests`: the list of case_requests_answer.
std::expected<Job, std::string> case_requests_command(const Call& call);
// `dismiss_case_request` (`id`, `file`): null, in place.
Answer dismiss_case_request_command(const Call& call);
// `design_case_request` (`id`, `wants`, `file`): the candidate set.
std::expected<Job, std::string> design_case_request_command(const Call& call);
// `granulon_replies`: {"replies", "unreadable"}.
std::expected<Job, std::string> granulon_replies_command(const Call& call);
// `archive_reply` (`id`, optional `file`): null, in place.
Answer archive_reply_command(const Call& call);
// `sent_waiting` (`case`): [SentEntry...].
std::expected<Job, std::string> sent_waiting_command(const Call& call);
// `send_to_granulon` (`design`, `loads`, `keys`, `reason`): {"id", "opened"}.
std::expected<Job, std::string> send_to_granulon_command(const Call& call);

// The rows of these commands in the command table.
CommandRows inbox_commands();

}  // namespace vessora::app

namespace vessora {
// The record kit's readers and writers of these records are made once, in app/inbox.cpp.
extern template struct json::RecordCodec<app::SentEntry>;
extern template struct json::RecordCodec<app::SuggestionReceipt>;
}  // namespace vessora
