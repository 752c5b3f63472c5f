// The case library's commands: saving the page's design into the library,
// opening a design file by path, by the open dialog or by case id, listing
// the library for the page's Open dialog, and removing a case file.
//
// Each command reads its arguments, finds the `Cases` folder (exchange.hpp)
// and hands the file work to one blocking job; the blocking works below are
// plain functions of what the job owns.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/library.hpp"

namespace vessora::app {

// A design read back from a file: the file's path as display text and the design.
struct OpenedCase {
    std::string path;
    CaseDesign design;
    bool operator==(const OpenedCase&) const = default;
};
// {"path": …, "design": …}, compact; the design writer's refusal, which a
// design read from a file or stamped by a save never meets.
std::expected<void, std::string> write_opened_case_json(std::string& out, const OpenedCase& opened);
// {"path": …, "design": …, "interface": …}, compact: the page's order.
std::expected<void, std::string> write_saved_case_json(std::string& out, const SavedCase& saved);

// The library's listing: the `Cases` folder as display text, its cases and
// the files that could not be used.
struct LibraryListing {
    std::string folder;
    LibraryScan scan;
};

// A case library file's name as the page sends it back: one plain name (no
// "/", "\\" or ":", no control character, not "." or "..") whose text after
// its last point, which is not its first character, is "vcase" in any letter
// case.
bool is_library_file_name(std::string_view name);

// The blocking works.
std::expected<SavedCase, std::string> save_case_blocking(CaseDesign design, std::optional<CaseLoads> loads,
                                                         const std::filesystem::path& cases, bool as_new);
// No path: asks with the open dialog, starting in `cases` when it is a
// folder; none when the user cancels.
std::expected<std::optional<OpenedCase>, std::string> open_case_blocking(std::optional<std::string> path,
                                                                         const std::filesystem::path& cases,
                                                                         const Services& services);
std::expected<OpenedCase, std::string> case_by_id_blocking(const std::filesystem::path& cases, std::string_view id);
// Lists the library, then rewrites its index. The memos spare the files
// unchanged since the last listing.
LibraryListing library_list_blocking(const std::filesystem::path& cases, const std::filesystem::path& case_loads,
                                     const ListingMemos& memos = {});
// Removes one case file, then rewrites the index; the index stays as it was
// when nothing was removed.
std::expected<void, std::string> library_remove_blocking(std::string_view file, const std::filesystem::path& cases);

// `save_case` (`design`, `loads`, `asNew`): the saved case.
std::expected<Job, std::string> save_case_command(const Call& call);
// `open_case` (`path`): the opened case, or null when the dialog was cancelled.
std::expected<Job, std::string> open_case_command(const Call& call);
// `case_by_id` (`id`): the library's case of that id.
std::expected<Job, std::string> case_by_id_command(const Call& call);
// `library_list`: {"folder", "entries", "unreadable"}.
std::expected<Job, std::string> library_list_command(const Call& call);
// `library_remove` (`file`): null once the file is gone.
std::expected<Job, std::string> library_remove_command(const Call& call);

// The rows of these commands in the command table.
CommandRows library_commands();

}  // namespace vessora::app
