#include "app/inbox.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/answers.hpp"
#include "app/args.hpp"
#include "app/exchange.hpp"
#include "app/folders.hpp"
#include "engine/analyze.hpp"
#include "engine/interop.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"
#include "engine/sibling.hpp"

namespace vessora::app {

namespace fs = std::filesystem;

const std::string_view NO_SUGGESTIONS_TAKEN =
    "This Granulon does not take case suggestions yet (it needs 0.23.0 or later, opened once). Enter the bore and "
    "pressure limit in Granulon yourself.";

namespace {

std::string display_text(const fs::path& path) { return utf8_lossy(path.native()); }

// "Could not file {path}: {the system's text}".
std::unexpected<std::string> could_not_file(const OpenFolder& folder, std::string_view name, const std::error_code& ec) {
    return std::unexpected(fmt::format("Could not file {}: {}", display_text(folder.path() / name), os_error_text(ec)));
}

// Why a filing under `target` in `done` failed: every free name taken, or the system's text.
std::string filing_error_text(const OpenFolder& done, std::string_view target, const std::error_code& ec) {
    if (ec.value() == EEXIST)
        return fmt::format("{} already holds {} and every name Vessora files beside it.", done.place(), target);
    return os_error_text(ec);
}

// Files `name` of `from` into `done` under `target` (or beside it): the name
// it took, or the sentence of why not. A name gone by the time it was to
// move counts as filed only where the file seen there (`seen`) is found in
// done, filed by another call meanwhile: none then, with nothing filed here.
std::expected<std::optional<std::string>, std::string> file_into(const OpenFolder& from, std::string_view name,
                                                                 const OpenFolder& done, std::string_view target,
                                                                 const EntryId& seen) {
    auto filed = file_entry(from, name, done, target);
    if (filed) return std::optional(std::move(*filed));
    if (filed.error().value() == ENOENT && entry_kind(from, name) == EntryKind::none) {
        if (filed_under(done, target, seen)) return std::nullopt;
        return std::unexpected(
            fmt::format("another program moved or removed it meanwhile, and it is not in {}.", done.place()));
    }
    return std::unexpected(filing_error_text(done, target, filed.error()));
}

// Whether anything at all stands at the path (a broken link too).
bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// ---------------------------------------------------------------- case requests

std::string case_requests_answer(const fs::path& inbox, const fs::path& cases, const fs::path& case_loads,
                                 const ListingMemos& memos) {
    // Kept readings are shared, not copied, and carry their request's text.
    const auto peeks = list_case_requests(inbox, memos.requests.get(), memos.clock);
    // The library is read once, and in full only for the motors asked about.
    std::unordered_set<std::string> motors;
    for (const auto& peek : peeks) {
        if (peek->request) motors.insert(peek->request->motor.id);
    }
    const std::vector<LibraryEntry> library =
        library_cases_of_motors(cases, case_loads, motors, memos.library.get(), memos.clock);
    const LibraryByMotor by_motor = library_by_motor(library);
    std::unordered_set<std::string_view> motors_seen;
    std::string out = "[";
    for (std::size_t i = 0; i < peeks.size(); ++i) {
        const RequestPeek& peek = *peeks[i];
        if (i > 0) out += ',';
        const std::size_t at = out.size();
        out += '{';
        begin_member(out, "file");
        json::append_quoted(out, peek.file);
        begin_member(out, "id");
        json::append_quoted(out, peek.id);
        begin_member(out, "request");
        out += peek.request ? std::string_view(peek.request_json) : "null";
        begin_member(out, "problem");
        if (peek.problem) json::append_quoted(out, *peek.problem);
        else out += "null";
        const bool older = peek.request && !motors_seen.insert(peek.request->motor.id).second;
        begin_member(out, "older");
        out += older ? "true" : "false";
        begin_member(out, "cases");
        out += '[';
        if (peek.request) {
            bool first = true;
            for (const LibraryEntry* e : request_library_case_refs(by_motor, peek.request->motor.id)) {
                if (!first) out += ',';
                first = false;
                write_library_entry_json(out, *e);
            }
        }
        out += "]}";
        if (i == 0) reserve_alike(out, out.size() - at, peeks.size() - 1);
    }
    out += ']';
    return out;
}

std::expected<void, std::string> dismiss_case_request(const fs::path& inbox, std::string_view id,
                                                      std::optional<std::string_view> file) {
    // Before anything is named after them.
    if (!is_request_id(id)) return std::unexpected(std::string("That is not a case request id."));
    if (file && !is_file_name_with_extension(*file, "json"))
        return std::unexpected(std::string("That is not a case request file."));
    const std::string name = file ? std::string(*file) : fmt::format("{}.json", id);
    const fs::path path = inbox / name;
    const auto not_filed = [&](std::string_view why) {
        return std::unexpected(fmt::format("Could not file the request {}: {}", display_text(path), why));
    };
    // Looked at in a real inbox, never through a link; a name that cannot be
    // looked at is said, never taken for a request already gone.
    auto box = open_shared_folder(inbox, 2, IfMissing::leave);  // Inbox/Vessora
    if (!box) return std::unexpected(std::move(box.error()));
    const auto kind = entry_kind(*box, name, true);
    if (!kind) return not_filed(os_error_text(kind.error()));
    if (*kind == EntryKind::none) return {};  // already gone
    if (*kind != EntryKind::file) return not_filed("it is no longer a file.");
    const std::string not_request = fmt::format("{} is not a case request.", name);
    // The shared reader opens without waiting: a pipe put in its place fails here.
    auto text = read_shared_text(path, REQUEST_FILE_LIMIT);
    if (!text) return std::unexpected(not_request);
    auto peek = peek_case_request(name, *text);
    if (!peek) return std::unexpected(not_request);
    // Found by the file the list showed, it must still be that request.
    if (file && peek->id != id) {
        return std::unexpected(peek->id.empty() ? fmt::format("{} holds another request now.", name)
                                                : fmt::format("{} holds another request ({}).", name, peek->id));
    }
    const auto seen = entry_id(*box, name);
    if (!seen) return not_filed(os_error_text(seen.error()));
    auto done = open_shared_subfolder(*box, "done", IfMissing::make);
    if (!done) return std::unexpected(std::move(done.error()));
    // One rename: the request is filed whole or stays where it was.
    const std::string target = fmt::format("{}.request.json", id);
    if (auto filed = file_into(*box, name, *done, target, *seen); !filed) return not_filed(filed.error());
    return {};
}

Answer candidate_set_answer(const CandidateSet& set) {
    std::string out = "{";
    begin_member(out, "request");
    request_to_json(set.request, out);
    begin_member(out, "wants");
    json::append_compact(out, set.wants);
    begin_member(out, "candidates");
    out += '[';
    for (std::size_t i = 0; i < set.candidates.size(); ++i) {
        // The page may take any candidate's design as its case.
        if (auto sendable = check_design_answer(set.candidates[i].design); !sendable)
            return std::unexpected(std::move(sendable.error()));
        if (i > 0) out += ',';
        json::append_compact(out, set.candidates[i]);
    }
    out += ']';
    begin_member(out, "recommended");
    if (set.candidates.empty()) {
        out += "null";
    } else {
        json::append_compact(out, set.recommended);
    }
    begin_member(out, "skipped");
    json::append_compact(out, set.skipped);
    begin_member(out, "loads");
    if (set.loads) {
        write_case_loads_json(*set.loads, out);
    } else {
        out += "null";
    }
    begin_member(out, "loads_problem");
    json::append_compact(out, set.loads_problem);
    begin_member(out, "link");
    json::append_compact(out, set.link);
    put_library_entries_field(out, "cases", set.cases);
    out += '}';
    return out;
}

// ---------------------------------------------------------------- replies and suggestions

std::expected<void, std::string> archive_reply(const fs::path& inbox, std::string_view id,
                                               std::optional<std::string_view> file) {
    if (!is_suggestion_id(id)) return std::unexpected(fmt::format("{} is not a suggestion id.", text_head(id)));
    if (file && !is_file_name_with_extension(*file, "json")) return std::unexpected(std::string("That is not a reply file."));
    const std::string name = fmt::format("{}.json", id);
    const std::string from = file ? std::string(*file) : name;
    // Every folder is opened and every name looked at before anything moves
    // or is made, so that one that cannot be used stops the filing whole.
    auto box = open_shared_folder(inbox, 2, IfMissing::make);  // Inbox/Vessora
    if (!box) return std::unexpected(std::move(box.error()));
    auto sent = open_shared_subfolder(*box, "sent", IfMissing::leave);
    if (!sent) return std::unexpected(std::move(sent.error()));
    struct Move {
        const OpenFolder& folder;
        std::string from;
        std::string target;      // its name in `done`
        EntryId seen = {};       // the file looked at under `from`
        std::string filed = {};  // the name it took there; empty when another call filed it
    };
    std::vector<Move> moves;
    for (Move m : {Move{*box, from, name}, Move{*sent, name, fmt::format("{}.sent.json", id)}}) {
        const auto seen = entry_id(m.folder, m.from);
        if (!seen) return could_not_file(m.folder, m.from, seen.error());
        m.seen = *seen;
        if (m.seen) moves.push_back(std::move(m));
    }
    const bool reply_there = !moves.empty() && &moves[0].folder == &*box;
    // Found by the file the list showed, it must still be that reply.
    if (file && reply_there) {
        const auto kind = entry_kind(*box, from, true);
        if (!kind) return could_not_file(*box, from, kind.error());
        if (*kind == EntryKind::file) {
            const std::string not_reply = fmt::format("{} is not a reply now.", from);
            auto text = read_shared_text(inbox / from, REPLY_FILE_LIMIT);
            if (!text) return std::unexpected(not_reply);
            auto v = json::parse(*text);
            const auto held = v ? text_at(&*v, {"id"}) : std::nullopt;
            if (!held) return std::unexpected(not_reply);
            if (*held != id) return std::unexpected(fmt::format("{} holds another reply ({}).", from, text_head(*held)));
        }
    }
    auto done = open_shared_subfolder(*box, "done", IfMissing::make);
    if (!done) return std::unexpected(std::move(done.error()));
    // A folder that would refuse the second move refuses the filing before the first.
    for (const Move& m : moves) {
        for (const OpenFolder* changed : {&m.folder, static_cast<const OpenFolder*>(&*done)}) {
            if (const std::error_code ec = may_change(*changed)) return could_not_file(m.folder, m.from, ec);
        }
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        auto filed = file_into(moves[i].folder, moves[i].from, *done, moves[i].target, moves[i].seen);
        if (filed) {
            // Filed meanwhile by another call (a reply beside this one, of the same id): nothing to put back.
            if (*filed) moves[i].filed = std::move(**filed);
            continue;
        }
        std::string why =
            fmt::format("Could not file {}: {}", display_text(moves[i].folder.path() / moves[i].from), filed.error());
        // What moved already goes back: the reply and its copy are filed together or not at all.
        for (std::size_t k = i; k-- > 0;) {
            const Move& back = moves[k];
            if (back.filed.empty()) continue;
            auto put = file_entry(*done, back.filed, back.folder, back.from);
            if (!put)
                why += fmt::format(" {} was filed as {} and could not be put back: {}",
                                   display_text(back.folder.path() / back.from), display_text(done->path() / back.filed),
                                   os_error_text(put.error()));
            else if (*put != back.from)  // a new file took its name meanwhile
                why += fmt::format(" {} was put back as {}, beside a newer file of its name.",
                                   display_text(back.folder.path() / back.from), display_text(back.folder.path() / *put));
        }
        return std::unexpected(std::move(why));
    }
    return {};
}

void file_copies_of_filed_replies(const OpenFolder& box, const OpenFolder& sent, const OpenFolder& done) {
    if (!box.is_open() || !sent.is_open() || !done.is_open()) return;
    // The copies whose reply is not in the inbox under its name…
    std::vector<std::string> copies;
    for (std::string& name : entry_names(sent)) {
        if (!name.ends_with(".json") || !is_suggestion_id(std::string_view(name).substr(0, name.size() - 5))) continue;
        if (const auto there = entry_id(box, name); there && !*there) copies.push_back(std::move(name));
    }
    if (copies.empty()) return;
    // … and the suggestions whose reply lies in done ("{id}.json",
    // "{id}.{k}.json"), each with its last-filed reply's name.
    std::unordered_map<std::string, std::pair<int, std::string>> filed;
    for (std::string& name : entry_names(done)) {
        if (!name.ends_with(".json")) continue;
        std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
        int k = 1;
        if (const auto dot = stem.find('.'); dot != std::string_view::npos) {
            const std::string_view number = stem.substr(dot + 1);
            if (std::from_chars(number.data(), number.data() + number.size(), k).ptr != number.data() + number.size() ||
                number.empty() || number[0] == '0' || k < 2)
                continue;
            stem = stem.substr(0, dot);
        }
        if (!is_suggestion_id(stem)) continue;
        auto& last = filed[std::string(stem)];
        if (k > last.first) last = {k, std::move(name)};
    }
    for (const std::string& name : copies) {
        const std::string id = name.substr(0, name.size() - 5);
        const auto reply = filed.find(id);
        if (reply == filed.end()) continue;
        const auto seen = entry_id(sent, name);
        if (!seen || !*seen) continue;
        // A copy that cannot be filed takes the reply back with it, as the
        // killed call would have done: filed together or not at all.
        if (!file_into(sent, name, done, fmt::format("{}.sent.json", id), *seen))
            (void)file_entry(done, reply->second.second, box, name);
    }
}

void write_sent_entry_json(std::string& out, const SentEntry& entry) { json::append_compact(out, entry); }

std::vector<SentEntry> sent_waiting(const fs::path& inbox, std::string_view case_id) {
    std::vector<SentEntry> out;
    for (const ListedFile& f : list_files_with_extension(inbox / "sent", "json")) {
        auto text = read_shared_text(f.path, REPLY_FILE_LIMIT);
        if (!text) continue;
        auto copy = json::parse(*text);
        if (!copy || text_at(&*copy, {"case", "id"}) != case_id) continue;
        std::string id;
        if (auto own = text_at(&*copy, {"id"})) {
            id = *own;
        } else {
            std::string_view stem = f.name;
            while (stem.ends_with(".json")) stem.remove_suffix(5);
            id = stem;
        }
        // The id names the reply looked for: content decides no path.
        if (!is_suggestion_id(id) || anything_at(inbox / fmt::format("{}.json", id))) continue;
        SentEntry e{std::move(id), revision_at(&*copy, {"case", "revision"}), std::nullopt};
        if (auto created = text_at(&*copy, {"created_utc"})) e.created_utc = std::string(*created);
        out.push_back(std::move(e));
    }
    std::ranges::stable_sort(out, std::greater<>(), &SentEntry::id);
    return out;
}

std::string new_suggestion_id(Clock clock, std::uint64_t sequence) {
    const std::uint64_t nanos = clock();
    std::string time = utc_now_text(clock);
    std::erase_if(time, [](char c) { return c == '-' || c == ':'; });
    return fmt::format("vks_{}_{:06x}", time, (nanos ^ sequence) & 0xFFFFFF);
}

std::string new_suggestion_id(Clock clock) { return new_suggestion_id(clock, take_id_sequence()); }

std::expected<void, std::string> post_suggestion(const fs::path& inbox_root, std::string_view id, std::string_view text) {
    const std::string name = fmt::format("{}.json", id);
    // Both folders are opened, as real folders of the shared folder, before
    // either file is written.
    auto root = open_shared_folder(inbox_root, 1, IfMissing::make);  // Inbox
    if (!root) return std::unexpected(std::move(root.error()));
    auto own = open_shared_subfolder(*root, "Vessora", IfMissing::make);
    if (!own) return std::unexpected(std::move(own.error()));
    auto sent = open_shared_subfolder(*own, "sent", IfMissing::make);
    if (!sent) return std::unexpected(std::move(sent.error()));
    auto theirs = open_shared_subfolder(*root, "Granulon", IfMissing::make);
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    // Granulon's file takes its name first and the copy last, both written
    // whole before either: whenever the program stops, a copy in `sent` has
    // reached Granulon's inbox (or did, and Granulon took it since), and the
    // next start tells a send cut before that from one cut after it by the
    // twin that stands in Granulon's inbox until then (deliver_with_copy).
    auto delivered = deliver_with_copy(*theirs, *sent, name, text);
    if (delivered) return {};
    if (!delivered.error().delivered) return std::unexpected(std::move(delivered.error().why));
    return std::unexpected(fmt::format(
        "Granulon has the suggestion {}, but Vessora could not put its copy in place: {}. Vessora tries again at its next start.",
        id, delivered.error().why));
}

std::expected<SuggestionReceipt, std::string> send_to_granulon_blocking(
    const CaseDesign& design, const std::optional<CaseLoads>& loads, const fs::path& inbox_root,
    const std::vector<std::string>& keys, std::string_view reason, const std::optional<Presence>& granulon,
    const LinkOpener& open_link, Clock clock) {
    auto analysis = analyze_design(design, loads ? &*loads : nullptr);
    if (!analysis) return std::unexpected(std::move(analysis.error()));
    // The loads' motor wins over the design's link.
    std::optional<SuggestionMotor> motor;
    if (loads) {
        motor = SuggestionMotor{loads->motor.id, loads->motor.revision};
    } else if (design.motor) {
        motor = SuggestionMotor{design.motor->id, design.motor->revision};
    }
    SuggestionReceipt receipt{new_suggestion_id(clock), false};
    auto record = write_case_suggestion(receipt.id, *analysis, motor, keys, reason, clock);
    if (!record) return std::unexpected(std::move(record.error()));
    if (auto posted = post_suggestion(inbox_root, receipt.id, json::write_pretty(*record)); !posted)
        return std::unexpected(std::move(posted.error()));
    if (motor && is_design_id(motor->id) && granulon && granulon->deep_link_scheme) {
        // Any program can write Granulon's presence file: only its own scheme opens.
        if (!opens_by_link(granulon)) {
            std::string scheme;
            json::append_quoted(scheme, *granulon->deep_link_scheme);
            fmt::print(stderr, "Not opening Granulon: its link scheme {} is not granulon.\n", scheme);
        } else {
            receipt.opened = open_link(fmt::format("{}://design/{}", *granulon->deep_link_scheme, motor->id)).has_value();
        }
    }
    return receipt;
}

// ---------------------------------------------------------------- the commands

std::expected<Job, std::string> case_requests_command(const Call& call) {
    auto folders = resolve_places(call.services, {Place::inbox, Place::cases, Place::case_loads});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([folders = std::move(*folders), memos = call.services.memos]() -> Answer {
        return case_requests_answer(folders[0], folders[1], folders[2], memos);
    });
}

namespace {

Answer null_or(std::expected<void, std::string> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return "null";
}

}  // namespace

Answer dismiss_case_request_command(const Call& call) {
    auto read = read_args(call.args, call.command, id_arg, request_file_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [id, file] = *read;
    auto folders = resolve_places(call.services, {Place::inbox});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return null_or(dismiss_case_request((*folders)[0], id, file));
}

std::expected<Job, std::string> design_case_request_command(const Call& call) {
    auto read = read_args(call.args, call.command, id_arg, wants_arg, request_file_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [id, wants, file] = *read;
    auto folders = resolve_places(call.services, {Place::inbox, Place::case_loads, Place::cases});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([folders = std::move(*folders), id = std::move(id), wants = std::move(wants),
                file = std::move(file)]() -> Answer {
        return marked_work([&]() -> Answer {
            auto set = design_request_candidates(folders[0], folders[1], folders[2], id, wants, file);
            if (!set) return std::unexpected(std::move(set.error()));
            return candidate_set_answer(*set);
        });
    });
}

std::expected<Job, std::string> granulon_replies_command(const Call& call) {
    auto folders = resolve_places(call.services, {Place::inbox, Place::cases});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([folders = std::move(*folders)]() -> Answer {
        const CaseReplies replies = read_case_replies(folders[0], folders[1]);
        return list_answer<ReplyEntry>("replies", replies.replies, replies.unreadable);
    });
}

Answer archive_reply_command(const Call& call) {
    auto read = read_args(call.args, call.command, id_arg, request_file_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [id, file] = *read;
    auto folders = resolve_places(call.services, {Place::inbox});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return null_or(archive_reply((*folders)[0], id, file));
}

std::expected<Job, std::string> sent_waiting_command(const Call& call) {
    auto start = argument_and_place(call, case_id_arg, Place::inbox);
    if (!start) return std::unexpected(std::move(start.error()));
    return Job([case_id = std::move(start->first), inbox = std::move(start->second)]() -> Answer {
        std::string out;
        json::append_compact(out, sent_waiting(inbox, case_id));
        return out;
    });
}

std::expected<Job, std::string> send_to_granulon_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, loads_arg, keys_arg, reason_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, loads, keys, reason] = *read;
    const auto documents = documents_folder(call.services);
    std::optional<Presence> granulon = read_presence(documents, "Granulon");
    if (!takes_cases(granulon)) return std::unexpected(std::string(NO_SUGGESTIONS_TAKEN));
    auto inbox_root = shared_subfolder(documents, "Inbox");
    if (!inbox_root) return std::unexpected(std::move(inbox_root.error()));
    return Job([design = std::move(design), loads = std::move(loads), inbox_root = std::move(*inbox_root),
                keys = std::move(keys), reason = std::move(reason), granulon = std::move(granulon)]() -> Answer {
        auto sent = send_to_granulon_blocking(design, loads, inbox_root, keys, reason, granulon);
        if (!sent) return std::unexpected(std::move(sent.error()));
        std::string out;
        json::append_compact(out, *sent);
        return out;
    });
}

CommandRows inbox_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"sent_waiting", task_with_listing, nullptr, sent_waiting_command},
        {"case_requests", task_with_listing, nullptr, case_requests_command},
        {"archive_reply", task, archive_reply_command},
        {"send_to_granulon", task_with_job, nullptr, send_to_granulon_command},
        {"granulon_replies", task_with_listing, nullptr, granulon_replies_command},
        {"design_case_request", task_with_job, nullptr, design_case_request_command},
        {"dismiss_case_request", task, dismiss_case_request_command},
    };
    return rows;
}

}  // namespace vessora::app

namespace vessora {
// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<app::SentEntry>;
template struct json::RecordCodec<app::SuggestionReceipt>;
}  // namespace vessora
