/*
 * Joins the motor files and case loads of the shared folders with the case library, and checks one
 * case's motor link against the loads now on disk. The two listings scan the library once, group
 * its cases by motor, then read each file through read_each, which sends a usable file to the
 * entries and any other to the unreadable list. The link check reads a single loads file and turns
 * the differences into notices. As in the library commands, arguments and folders are settled
 * first and the returned Job does the file work with values it owns.
 */
#include "app/motors.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/exchange.hpp"
#include "engine/interop.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora::app {

namespace fs = std::filesystem;

namespace {

// Each file of `folder` with the extension, read whole through the shared
// reader and handed to `use`, which gives the problem of a file it cannot
// use; every problem is a line of `unreadable`.
template <class Use>
void read_each(const fs::path& folder, std::string_view extension, std::size_t limit,
               std::vector<UnreadableFile>& unreadable, Use use) {
    for (ListedFile& file : list_files_with_extension(folder, extension)) {
        // A file with an unusable name is reported without being opened, and the loop goes on: one
        // bad file does not stop the listing.
        if (const auto bad_name = name_problem(file)) {
            unreadable.push_back(UnreadableFile{std::move(file.name), std::string(*bad_name)});
            continue;
        }
        auto text = read_shared_text(file.path, limit);
        // `use` returns nothing on success and a sentence on failure, so a read error and a
        // refused content end in the same optional.
        std::optional<std::string> problem =
            text ? use(file.name, *text) : fmt::format("Could not read it: {}", text.error().text);
        // The name is moved out only now, after `use` has had it.
        if (problem) unreadable.push_back(UnreadableFile{std::move(file.name), std::move(*problem)});
    }
}

// Something that reads as a regular file (a link by what it points to); an
// error while asking is no file.
bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Only joins the text. Both callers test the id with is_design_id first, because an id holding a
// "/" would lead out of the folder.
fs::path loads_file(const fs::path& case_loads, std::string_view motor_id) {
    return case_loads / fmt::format("{}.json", motor_id);
}

}  // namespace

// ---------------------------------------------------------------- case loads

void write_caseloads_entry_json(std::string& out, const CaseLoadsEntry& entry) { json::append_compact(out, entry); }

CaseLoadsListing caseloads_list_blocking(const fs::path& case_loads, const fs::path& cases) {
    // Scanned once, before the files are read, so that each loads file only looks up its cases by
    // motor id.
    const LibraryScan library = scan_case_library(cases, case_loads);
    const LibraryByMotor by_motor = library_by_motor(library.entries);
    CaseLoadsListing listing;
    read_each(case_loads, "json", CASE_LOADS_LIMIT, listing.unreadable,
              [&](const std::string& name, const std::string& text) -> std::optional<std::string> {
                  auto loads = parse_case_loads(text);
                  // The parser's sentence becomes this file's line in the unreadable list, and no
                  // entry is added.
                  if (!loads) return std::move(loads.error());
                  CaseLoadsEntry e;
                  e.file = name;
                  e.motor_id = loads->motor.id;
                  e.motor_name = loads->motor.name;
                  e.revision = loads->motor.revision;
                  e.created_utc = loads->created_utc;
                  for (const Run& run : loads->runs) e.runs.push_back(run.label);
                  // An erosive run that names no method gives an empty text; without such a run
                  // the field keeps its initial value.
                  if (const Run* erosive = erosive_run(*loads)) e.erosive_method = erosive->method.value_or("");
                  e.peak_gauge = peak_gauge_pressure(*loads);
                  if (loads->case_) e.case_id = loads->case_->id;
                  if (auto note = erosive_status_note(*loads)) e.notice = std::move(note->text);
                  e.cases = cases_of_motor(by_motor, e.motor_id);
                  listing.entries.push_back(std::move(e));
                  return std::nullopt;
              });
    // Keys are made once per entry, in the same order as the entries, and only after the last
    // entry is in. Names sort without regard to letter case, so "alpha" comes before "Beta"; equal
    // names fall back to the motor id.
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(listing.entries.size());
    for (const CaseLoadsEntry& e : listing.entries) keys.emplace_back(unicode_lower(e.motor_name), e.motor_id);
    stable_sort_by_keys(listing.entries, keys);
    return listing;
}

std::expected<LoadsAndLink, std::string> caseloads_read_blocking(const fs::path& case_loads, std::string_view motor_id) {
    auto loads = read_case_loads(case_loads, motor_id);
    if (!loads) return std::unexpected(std::move(loads.error()));
    // Must be made before the next line moves the loads away.
    MotorLink link = motor_link_from_loads(*loads);
    return LoadsAndLink{std::move(*loads), std::move(link)};
}

// ---------------------------------------------------------------- motors

void write_motor_entry_json(std::string& out, const MotorEntry& entry) { json::append_compact(out, entry); }

// Lists the motor files with what the index, the case loads folder and the library know about
// each. The index is a help, not a condition: a motor file is listed without it.
MotorList granulon_motors_blocking(const fs::path& motors, const fs::path& case_loads, const fs::path& cases) {
    MotorIndex index;
    // A missing, oversized or malformed index leaves `index` empty and is not reported; the files
    // are then read on their own.
    if (auto text = read_shared_text(motors / "index.json", MOTOR_INDEX_LIMIT)) {
        if (auto read = read_motor_index(*text)) index = std::move(*read);
    }
    const LibraryScan library = scan_case_library(cases, case_loads);
    const LibraryByMotor by_motor = library_by_motor(library.entries);
    MotorList list;
    read_each(motors, "gmd", MOTOR_FILE_LIMIT, list.unreadable,
              [&](const std::string& name, const std::string& text) -> std::optional<std::string> {
                  // Null when the index has no entry for this file. The design reader accepts
                  // that, and the summary below then comes from the file.
                  const json::Value* index_entry = index_entry_for_motor_file(index, name, text);
                  auto design = read_granulon_design(text, index_entry);
                  if (!design) return std::move(design.error());
                  MotorEntry e;
                  e.file = name;
                  e.propellant = std::move(*design);
                  // A reference into `e`, so its uses have to stay above the line that moves `e`
                  // into the list.
                  const std::optional<std::string>& id = e.propellant.motor_id;
                  // The id is tested before a file name is made of it.
                  e.has_loads = id && is_design_id(*id) && is_plain_file(loads_file(case_loads, *id));
                  // The index's entry is preferred as the summary. Without it the file's own
                  // "summary" member is used, and if that is absent too the field stays as it was
                  // made.
                  if (index_entry) {
                      e.summary = *index_entry;
                  } else if (auto whole = json::parse(text)) {
                      if (const json::Value* summary = whole->find("summary")) e.summary = *summary;
                  }
                  if (id) e.cases = cases_of_motor(by_motor, *id);
                  list.entries.push_back(std::move(e));
                  return std::nullopt;
              });
    // Sorted by name without regard to letter case, then by file name. The file name breaks ties
    // because a motor may have no id.
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(list.entries.size());
    for (const MotorEntry& e : list.entries) keys.emplace_back(unicode_lower(e.propellant.name), unicode_lower(e.file));
    stable_sort_by_keys(list.entries, keys);
    return list;
}

// ---------------------------------------------------------------- the link check

void write_link_notice_json(std::string& out, const LinkNotice& notice) { json::append_compact(out, notice); }

namespace {

// Two runs give "standard and erosive", three give "a and b and c", and an empty list gives an
// empty text.
std::string joined_with_and(const std::vector<Run>& runs) {
    std::string out;
    for (const Run& run : runs) {
        if (!out.empty()) out += " and ";
        out += run.label;
    }
    return out;
}

bool runs_moved(const std::vector<std::string>& seen, const std::vector<Run>& runs) {
    // An empty list means there is nothing to compare with, which does not count as a change.
    if (seen.empty()) return false;
    // Also keeps the index below within `seen`. Order counts: the same labels in another order are
    // a move.
    if (seen.size() != runs.size()) return true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (seen[i] != runs[i].label) return true;
    }
    return false;
}

// "loads_changed" when the page holds the same revision written at another
// time and its peak or its runs moved; none otherwise.
std::optional<LinkNotice> loads_changed_note(const CaseLoads& loads, const SeenLoads& seen, bool checked_erosive) {
    // Another revision has its own notice in link_check_blocking, and an equal time means the same
    // writing, so neither is reported here.
    if (seen.revision != loads.motor.revision || seen.created_utc == loads.created_utc) return std::nullopt;
    const double now = peak_gauge_pressure(loads);
    // The limit is a thousandth of the present peak: with 800 now, a difference above 0.8 counts.
    // The floor of 1.0 keeps the limit at 0.001 when the peak is near zero. If the page sent no
    // peak, it has not moved.
    const bool peak_moved =
        seen.peak_gauge && std::fabs(*seen.peak_gauge - now) > 0.001 * std::fmax(std::fabs(now), 1.0);
    const bool runs_differ = runs_moved(seen.runs, loads.runs);
    std::string change;
    if (peak_moved) {
        change = fmt::format(": the highest peak went from {} to {} psi", whole_psi(*seen.peak_gauge),
                             whole_psi(now));
        // The parts join into one sentence, such as "again: the highest peak went from 800 to 850
        // psi; the runs are now standard and erosive."
        if (runs_differ) change += fmt::format("; the runs are now {}", joined_with_and(loads.runs));
    } else if (runs_differ && !checked_erosive) {
        change = fmt::format(": the runs are now {}", joined_with_and(loads.runs));
    } else {
        return std::nullopt;
    }
    return LinkNotice{"loads_changed", "info", fmt::format("Granulon wrote this motor's loads again{}. The checks use them.", change)};
}

}  // namespace

// Compares three things: the link stored in the case, what the page says it holds, and the file on
// disk. A missing or unreadable file ends the check early with one notice and no link; otherwise
// the notices pile up in the order of the tests, and the fresh link is always set.
LinkCheck link_check_blocking(const fs::path& case_loads, const MotorLink& link, const std::optional<SeenLoads>& seen) {
    LinkCheck check;
    check.motor_id = link.id;
    // Used only in the wording, so that a link without a name still gives a whole sentence.
    const std::string_view name = link.name.empty() ? std::string_view("this motor") : std::string_view(link.name);
    // Only a well-formed id becomes a file name; any other is the reader's refusal below.
    if (is_design_id(link.id) && !is_plain_file(loads_file(case_loads, link.id))) {
        check.missing = true;
        check.notices.push_back(warn_note(
            "loads_missing",
            fmt::format("Granulon's loads for {} are not in the shared folder. Save the motor in Granulon to write them.", name)));
        return check;
    }
    auto loads = read_case_loads(case_loads, link.id);
    if (!loads) {
        // The error is copied into the notice first and moved into `problem` after; the other
        // order would leave the notice without its reason.
        check.notices.push_back(
            warn_note("loads_unreadable", fmt::format("Granulon's loads for {} cannot be read: {}", name, loads.error())));
        check.problem = std::move(loads.error());
        return check;
    }
    check.revision = loads->motor.revision;
    check.created_utc = loads->created_utc;
    // Unchanged only when both the revision and the time agree with what the page holds. With
    // nothing held, or the same revision written at another time, this is true and the loads are
    // sent.
    check.changed = !(seen && seen->revision == loads->motor.revision && seen->created_utc == loads->created_utc);

    // Measured against the link, the revision the case was checked with, not against what the page
    // has loaded since.
    if (loads->motor.revision != link.revision) {
        check.notices.push_back(warn_note("motor_revision",
                                          fmt::format("The motor is now revision {}; this case was checked against revision {}.",
                                                      loads->motor.revision, link.revision)));
    }
    // The erosive run the case was last checked against: the link's method,
    // else an "erosive" run among what the page holds.
    std::optional<std::string> checked_erosive;
    // An empty method is treated like none, so the search through the page's runs still gets its
    // turn.
    if (link.erosive && !link.erosive->empty()) {
        checked_erosive = *link.erosive;
    } else if (seen && std::ranges::find(seen->runs, "erosive") != seen->runs.end()) {
        checked_erosive = "erosive";
    }
    if (checked_erosive && !erosive_run(*loads)) {
        // The bare word "erosive" says nothing beyond the sentence itself, so it is left out; a
        // method X is added as " (X)".
        const std::string method = *checked_erosive == "erosive" ? std::string() : fmt::format(" ({})", *checked_erosive);
        check.notices.push_back(warn_note(
            "erosive_lost", fmt::format("Granulon's loads for this motor no longer hold an erosive run; this case was last "
                                        "checked against one{}. The MEOP and the heat now come from the standard run alone.",
                                        method)));
    }
    if (seen) {
        if (auto note = loads_changed_note(*loads, *seen, checked_erosive.has_value())) check.notices.push_back(std::move(*note));
    }
    if (auto note = erosive_status_note(*loads)) check.notices.push_back(std::move(*note));
    // Taken while the loads are still whole, since they may be moved into the answer next.
    check.link = motor_link_from_loads(*loads);
    // The loads can be large: sent only when the page does not hold them.
    if (check.changed) check.loads = std::move(*loads);
    return check;
}

// ---------------------------------------------------------------- firings

GradedFirings firings_blocking(const fs::path& firings, const CaseKey& key) { return grade_firings(firings, key); }

// ---------------------------------------------------------------- the commands

std::expected<Job, std::string> caseloads_list_command(const Call& call) {
    // The places are asked for in the order of the blocking function's parameters, loads first and
    // cases second; swapping one side alone would read the wrong folder.
    auto folders = resolve_places(call.services, {Place::case_loads, Place::cases});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([folders = std::move(*folders)]() -> Answer {
        const CaseLoadsListing listing = caseloads_list_blocking(folders[0], folders[1]);
        return list_answer<CaseLoadsEntry>("entries", listing.entries, listing.unreadable);
    });
}

std::expected<Job, std::string> caseloads_read_command(const Call& call) {
    auto motor_id = read_arg(call.args, motor_id_arg, call.command);
    if (!motor_id) return std::unexpected(std::move(motor_id.error()));
    auto folders = resolve_places(call.services, {Place::case_loads});
    if (!folders) return std::unexpected(std::move(folders.error()));
    // The id goes to the job as the page sent it; read_case_loads refuses one that is not well
    // formed.
    return Job([motor_id = std::move(*motor_id), case_loads = std::move((*folders)[0])]() -> Answer {
        auto read = caseloads_read_blocking(case_loads, motor_id);
        if (!read) return std::unexpected(std::move(read.error()));
        std::string out;
        json::append_compact(out, *read);
        return out;
    });
}

std::expected<Job, std::string> granulon_motors_command(const Call& call) {
    // Three folders in the order the blocking function takes them: motors, case loads, cases.
    auto folders = resolve_places(call.services, {Place::motors, Place::case_loads, Place::cases});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([folders = std::move(*folders)]() -> Answer {
        const MotorList list = granulon_motors_blocking(folders[0], folders[1], folders[2]);
        return list_answer<MotorEntry>("entries", list.entries, list.unreadable);
    });
}

std::expected<Job, std::string> link_check_command(const Call& call) {
    auto read = read_args(call.args, call.command, link_arg, seen_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [link, seen] = *read;
    auto folders = resolve_places(call.services, {Place::case_loads});
    if (!folders) return std::unexpected(std::move(folders.error()));
    // The job owns the link and the seen state. A missing or unreadable loads file is part of this
    // answer, as notices, and not an error of the command.
    return Job([link = std::move(link), seen = std::move(seen), case_loads = std::move((*folders)[0])]() -> Answer {
        std::string out;
        json::append_compact(out, link_check_blocking(case_loads, link, seen));
        return out;
    });
}

std::expected<Job, std::string> firings_command(const Call& call) {
    // The key is read before the folder is resolved, so a bad key is the first thing refused.
    auto key = read_arg(call.args, case_arg, call.command);
    if (!key) return std::unexpected(std::move(key.error()));
    auto folders = resolve_places(call.services, {Place::firings});
    if (!folders) return std::unexpected(std::move(folders.error()));
    return Job([key = std::move(*key), firings = std::move((*folders)[0])]() -> Answer {
        const GradedFirings graded = firings_blocking(firings, key);
        // Has the same shape as the other lists, but its rows go under "firings" where those use
        // "entries".
        return list_answer<FiringEntry>("firings", graded.firings, graded.unreadable);
    });
}

CommandRows motor_commands() {
    using enum RunsAs;
    // The three commands that read through a whole folder run as task_with_listing, the two that
    // read one loads file as task_with_job.
    static constexpr Command rows[] = {
        {"firings", task_with_listing, nullptr, firings_command},
        {"link_check", task_with_job, nullptr, link_check_command},
        {"caseloads_list", task_with_listing, nullptr, caseloads_list_command},
        {"caseloads_read", task_with_job, nullptr, caseloads_read_command},
        {"granulon_motors", task_with_listing, nullptr, granulon_motors_command},
    };
    return rows;
}

}  // namespace vessora::app

namespace vessora {
// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<app::CaseLoadsEntry>;
// A record that the header declares this way needs its line here too, or the program does not
// link.
template struct json::RecordCodec<app::LoadsAndLink>;
template struct json::RecordCodec<app::MotorEntry>;
template struct json::RecordCodec<app::LinkCheck>;
}  // namespace vessora
