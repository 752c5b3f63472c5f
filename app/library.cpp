/*
 * Serves the page's case library commands in two stages. A command function reads its arguments
 * and resolves its folders at once, so a bad argument or folder is refused before there is a job;
 * the Job it returns holds those values and does the file work when it runs. Inside the job a
 * blocking function saves, reads, lists or removes, and the JSON is then written from its result.
 * A failure at either stage travels back as a sentence in the unexpected side, and the command
 * passes it on as it is.
 */
#include "app/library.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/answers.hpp"
#include "app/args.hpp"
#include "app/exchange.hpp"
#include "app/folders.hpp"
#include "engine/interop.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora::app {

namespace fs = std::filesystem;

namespace {

// A path here is a run of bytes that need not be UTF-8, while the page gets JSON text. The result
// is for showing: a path with invalid bytes cannot be opened again from it.
std::string display_text(const fs::path& path) { return utf8_lossy(path.native()); }

// Words a bare errno value through the same function that words the std::error_code failures, so
// both read alike.
std::string errno_text(int err) { return os_error_text(std::error_code(err, std::generic_category())); }

}  // namespace

namespace {

// "{"path":…,"design":…", open for more members.
std::expected<void, std::string> path_and_design(std::string& out, std::string_view path, const CaseDesign& design) {
    out += '{';
    begin_member(out, "path");
    json::append_quoted(out, path);
    // The design comes last because it is the part that can be refused. By then `out` already
    // holds the brace and the path, so after an error the caller must drop the text.
    return put_design_field(out, design);
}

}  // namespace

std::expected<void, std::string> write_opened_case_json(std::string& out, const OpenedCase& opened) {
    if (auto written = path_and_design(out, opened.path, opened.design); !written) return written;
    out += '}';
    return {};
}

std::expected<void, std::string> write_saved_case_json(std::string& out, const SavedCase& saved) {
    if (auto written = path_and_design(out, saved.path, saved.design); !written) return written;
    // Members are added while the object is still open; the closing brace has to stay the last
    // thing written.
    begin_member(out, "interface");
    json::append_compact(out, saved.interface);
    out += '}';
    return {};
}

// The extension is given without its point. library_remove_blocking relies on this test before it
// touches the folder.
bool is_library_file_name(std::string_view name) { return is_file_name_with_extension(name, "vcase"); }

std::expected<SavedCase, std::string> save_case_blocking(CaseDesign design, std::optional<CaseLoads> loads,
                                                         const fs::path& cases, bool as_new) {
    // Absent loads become a null pointer. Otherwise the pointer aims at this function's own
    // parameter, so it holds only until the call returns.
    return save_case_file(cases, design, loads ? &*loads : nullptr, as_new, generator_text());
}

// Has three outcomes: an error sentence, an empty optional when the dialog gave no file, or the
// opened case. Both ways of naming a file meet at the same reader and the same size limit.
std::expected<std::optional<OpenedCase>, std::string> open_case_blocking(std::optional<std::string> path,
                                                                         const fs::path& cases,
                                                                         const Services& services) {
    fs::path file;
    if (path) {
        // A NUL would end the path early and open another file.
        if (path->find('\0') != std::string::npos) {
            // No system call has failed here; EINVAL is supplied so that the refusal reads like
            // the other read errors.
            return std::unexpected(fmt::format("Could not read the file: {}", errno_text(EINVAL)));
        }
        file = std::move(*path);
    } else {
        FileDialog dialog;
        dialog.title = "Open a case design";
        dialog.filter_name = "Vessora design";
        dialog.extension = "vcase";
        std::error_code ec;
        // With the error_code form a missing or unreachable folder gives false and does not throw;
        // the dialog then opens without a start folder.
        if (fs::is_directory(cases, ec)) dialog.start_folder = cases;
        auto chosen = show_file_dialog(services, dialog);
        if (!chosen) return std::nullopt;
        file = std::move(*chosen);
    }
    // The shared reader: a pipe or a device cannot hold the job, nor a huge file fill the memory.
    auto text = read_shared_text(file, DESIGN_FILE_LIMIT);
    if (!text) return std::unexpected(fmt::format("Could not read the file: {}", text.error().text));
    auto design = read_case_file(*text);
    // The parser's sentence goes out unchanged, whereas a read failure above gets a prefix saying
    // what was being tried.
    if (!design) return std::unexpected(std::move(design.error()));
    return OpenedCase{display_text(file), std::move(*design)};
}

std::expected<OpenedCase, std::string> case_by_id_blocking(const fs::path& cases, std::string_view id) {
    // read_library_case tests the id before anything is named after it.
    auto design = read_library_case(cases, id);
    if (!design) return std::unexpected(std::move(design.error()));
    // The path is put together again only for display, after the read succeeded: folder
    // /data/Cases and id X show as /data/Cases/X.vcase.
    return OpenedCase{display_text(cases / fmt::format("{}.vcase", id)), std::move(*design)};
}

LibraryListing library_list_blocking(const fs::path& cases, const fs::path& case_loads, const ListingMemos& memos) {
    // The library memo is lent as a raw pointer and stays owned by `memos`, which must live
    // through the call.
    return LibraryListing{display_text(cases),
                          list_case_library(cases, case_loads, generator_text(), memos.clock, memos.library.get())};
}

std::expected<void, std::string> library_remove_blocking(std::string_view file, const fs::path& cases) {
    // Tested before the folder is opened, so a refused name causes no file access.
    if (!is_library_file_name(file)) return std::unexpected(std::string("That is not a case library file."));
    // Removed only from the library's own folder, never through a link to another.
    auto folder = open_shared_folder(cases, 1, IfMissing::leave);
    if (!folder) return std::unexpected(fmt::format("Could not remove it: {}", folder.error()));
    // A symbolic link goes, not what it points at; a folder is refused.
    if (const std::error_code ec = remove_entry(*folder, file))
        return std::unexpected(fmt::format("Could not remove it: {}", os_error_text(ec)));
    // Comes after the removal because it is given only the folder: written earlier, the index
    // would still see the removed file there.
    write_case_index(cases, generator_text());
    return {};
}

// ---------------------------------------------------------------- the commands

std::expected<Job, std::string> save_case_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, loads_arg, as_new_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    // Names the three values inside `read` by reference, in the order the arguments were asked
    // for, so the moves below empty `read` and copy nothing large.
    auto& [design, loads, as_new] = *read;
    auto folders = resolve_places(call.services, {Place::cases});
    if (!folders) return std::unexpected(std::move(folders.error()));
    // The job is mutable because it moves the design and the loads onward when it runs; it is
    // therefore good for one run.
    return Job([design = std::move(design), loads = std::move(loads), cases = std::move((*folders)[0]),
                as_new = as_new]() mutable -> Answer {
        auto saved = save_case_blocking(std::move(design), std::move(loads), cases, as_new);
        if (!saved) return std::unexpected(std::move(saved.error()));
        std::string out;
        if (auto written = write_saved_case_json(out, *saved); !written) return std::unexpected(written.error());
        return out;
    });
}

std::expected<Job, std::string> open_case_command(const Call& call) {
    auto start = argument_and_place(call, path_arg, Place::cases);
    if (!start) return std::unexpected(std::move(start.error()));
    // The path and the folder belong to the job, but `services` is held by reference for the
    // dialog and must outlive it.
    return Job([path = std::move(start->first), cases = std::move(start->second),
                &services = call.services]() mutable -> Answer {
        auto opened = open_case_blocking(std::move(path), cases, services);
        if (!opened) return std::unexpected(std::move(opened.error()));
        // The outer layer was failure, this inner one is a cancelled dialog, which answers null
        // and is no error.
        if (!*opened) return "null";
        std::string out;
        if (auto written = write_opened_case_json(out, **opened); !written) return std::unexpected(written.error());
        return out;
    });
}

std::expected<Job, std::string> case_by_id_command(const Call& call) {
    auto start = argument_and_place(call, id_arg, Place::cases);
    if (!start) return std::unexpected(std::move(start.error()));
    // Not mutable, unlike the open and save jobs: the id and folder are only read.
    return Job([id = std::move(start->first), cases = std::move(start->second)]() -> Answer {
        auto opened = case_by_id_blocking(cases, id);
        if (!opened) return std::unexpected(std::move(opened.error()));
        std::string out;
        if (auto written = write_opened_case_json(out, *opened); !written) return std::unexpected(written.error());
        return out;
    });
}

std::expected<Job, std::string> library_list_command(const Call& call) {
    // The order asked for is the order of the result: index 0 is the cases folder and index 1 the
    // case loads folder.
    auto folders = resolve_places(call.services, {Place::cases, Place::case_loads});
    if (!folders) return std::unexpected(std::move(folders.error()));
    // The memos are copied into the job, so it does not depend on `call` once this function has
    // returned.
    return Job([folders = std::move(*folders), memos = call.services.memos]() -> Answer {
        const LibraryListing listing = library_list_blocking(folders[0], folders[1], memos);
        std::string out = "{";
        begin_member(out, "folder");
        json::append_quoted(out, listing.folder);
        put_library_entries_field(out, "entries", listing.scan.entries);
        put_unreadable_field(out, listing.scan.unreadable);
        out += '}';
        return out;
    });
}

std::expected<Job, std::string> library_remove_command(const Call& call) {
    auto start = argument_and_place(call, file_arg, Place::cases);
    if (!start) return std::unexpected(std::move(start.error()));
    return Job([file = std::move(start->first), cases = std::move(start->second)]() -> Answer {
        if (auto removed = library_remove_blocking(file, cases); !removed) return std::unexpected(std::move(removed.error()));
        return "null";
    });
}

CommandRows library_commands() {
    using enum RunsAs;
    // Static, so the rows outlive the call. The third field is the slot for a function that
    // answers at once, null here because these commands all return a Job through the fourth.
    static constexpr Command rows[] = {
        {"save_case", task_with_job, nullptr, save_case_command},
        {"open_case", task_with_job, nullptr, open_case_command},
        {"case_by_id", task_with_job, nullptr, case_by_id_command},
        {"library_list", task_with_listing, nullptr, library_list_command},
        {"library_remove", task_with_job, nullptr, library_remove_command},
    };
    return rows;
}

}  // namespace vessora::app
