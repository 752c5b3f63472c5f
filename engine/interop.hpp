// The ids and the file services that every reader and writer of the shared
// folder goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace vessora {

// ---------------------------------------------------------------- ids

// Ids are tested before anything named after them is opened: a file name
// made from an id can then hold no separator, no ".." and no drive.

// "vsc_" and 24 lower-case hexadecimal digits: a case of this program.
bool is_case_id(std::string_view id);
// "gnd_" and 24 lower-case hexadecimal digits: a Granulon motor design.
bool is_design_id(std::string_view id);
// "vkq_", a stamp of 1 to 32 digits or "T", "_", 6 lower-case hexadecimal digits.
bool is_request_id(std::string_view id);
// "vks_" first, 4 to 100 bytes of ASCII letters, digits, '-' and '_'.
bool is_suggestion_id(std::string_view id);

// ---------------------------------------------------------------- writing

// Writes the whole file so that a reader sees the old content or the new,
// never a part: a new temporary file beside the target, flushed to disk, is
// renamed over it. Missing folders are made. On failure the target is as it
// was and no temporary file is left; the sentence names what failed.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// What a caller may ask of the write beyond a plain file.
struct AtomicWriteOptions {
    // The new file's permission bits exactly, whatever the umask; 0: 0666
    // less the umask, as for any new file.
    unsigned mode = 0;
    // Asked once the temporary file is whole and on disk, just before it
    // replaces the target: a sentence stops the write there, the target as it
    // was and the temporary file removed, and is the write's failure.
    std::function<std::optional<std::string>()> last_check;
};
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options);

// The temporary file's name for the write numbered `n` of process `pid`:
// "index.json" gives "index.json.{pid}-{n}.tmp", "README" "README..{pid}-{n}.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint32_t pid, std::uint64_t n);

// ---------------------------------------------------------------- listing

struct ListedFile {
    std::string name;  // UTF-8, ill-formed bytes as U+FFFD
    std::filesystem::path path;
    std::uint64_t modified = 0;  // last write, whole seconds since 1970; 0 before
    bool operator==(const ListedFile&) const = default;
};

// Whether the name's extension (what follows its last dot, unless that dot
// begins the name) equals `extension`, given without the dot, in any ASCII
// letter case: "Motor.GMD" has "gmd", ".gmd" and "motor.gmd.bak" have not.
bool has_extension(std::string_view name, std::string_view extension);

// The regular files of one folder (links followed) whose extension equals
// `extension` (given without the dot) in any ASCII letter case, ordered by
// their names in Unicode lower case, byte by byte, stable. A folder that
// cannot be listed gives nothing.
std::vector<ListedFile> list_files_with_extension(const std::filesystem::path& folder, std::string_view extension);
// The listing's test of one entry.
std::optional<ListedFile> keep_file_with_extension(const std::filesystem::directory_entry& entry,
                                                   std::string_view extension);

// ---------------------------------------------------------------- reading

// Why a file of the shared folder could not be read. `text` reads like the
// system's own error texts and goes after the caller's "...: ".
struct FileProblem {
    enum class Kind : std::uint8_t {
        missing,   // nothing by that name
        not_file,  // a folder, pipe, device, socket or broken link
        failed,    // anything else, a file over the limit among them
    };
    Kind kind = Kind::failed;
    std::string text;
};

// The one reader of files from the shared folder, which other programs fill.
// It opens without waiting (a pipe cannot hold it up) and follows links,
// then refuses anything but a regular file, and a file over `limit` bytes.
std::expected<std::string, FileProblem> read_shared_file(const std::filesystem::path& path, std::size_t limit);
// The same, refusing bytes that are not UTF-8 ("stream did not contain valid UTF-8").
std::expected<std::string, FileProblem> read_shared_text(const std::filesystem::path& path, std::size_t limit);

// ---------------------------------------------------------------- loose lookups

// Members of files that other programs write, looked up without a record:
// each gives nothing when a step of the path is missing or not an object, or
// the member is of another kind.
const json::Value* member_at(const json::Value* v, std::initializer_list<std::string_view> path);
std::optional<std::string_view> text_at(const json::Value* v, std::initializer_list<std::string_view> path);
std::optional<double> number_at(const json::Value* v, std::initializer_list<std::string_view> path);
// A revision: a whole number that fits 32 bits. A larger one is not known,
// rather than wrapped round to some other revision.
std::optional<std::uint32_t> revision_at(const json::Value* v, std::initializer_list<std::string_view> path);
// A version or the like: one of these integers as written (not 1.0, not "1").
bool is_whole_number(const json::Value* v, std::initializer_list<std::uint64_t> allowed);
// The value as compact JSON for a sentence, "null" when missing.
std::string compact_or_null(const json::Value* v);

}  // namespace vessora
