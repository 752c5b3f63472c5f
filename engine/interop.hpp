// The ids and the file services that every reader and writer of the shared
// folder goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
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

// ---------------------------------------------------------------- folders written in

// A folder held open while it is written in: what is written, renamed or
// removed through it lands in this very folder, whatever is renamed or
// linked on the way meanwhile. Not open when the folder was not there and
// was not to be made.
class OpenFolder {
public:
    OpenFolder() = default;
    OpenFolder(int fd, std::filesystem::path path, std::string place);
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Its name in the shared folder ("Inbox/Vessora/done"), for sentences.
    const std::string& place() const { return place_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::string place_;
};

enum class IfMissing : std::uint8_t { make, leave };

// The folder `folder` of the shared folder, whose last `inside` components
// lie within the shared folder ("…/Kestrel Forge/Inbox/Vessora" has 2). Those
// are opened one after the other, each from the one before, as real folders
// only and never through a symbolic link, and made when missing if asked;
// the folders above them (the shared folder, the Documents folder) are taken
// as the system finds them. So nothing written through it can land outside
// the shared folder. One sentence when it cannot be opened:
//   "Inbox/Vessora/done in the shared folder is a symbolic link, and Vessora
//    writes only into real folders there."
//   "… is not a folder, and Vessora writes only into real folders there."
//   "Could not create {path}: {why}", "Could not open {path}: {why}".
std::expected<OpenFolder, std::string> open_shared_folder(const std::filesystem::path& folder, std::size_t inside,
                                                          IfMissing if_missing);
// One folder further down, by the same rules.
std::expected<OpenFolder, std::string> open_shared_subfolder(const OpenFolder& parent, std::string_view name,
                                                             IfMissing if_missing);

// What stands under a name in an open folder, a link not followed unless
// asked (one that leads nowhere is then a link); the system's error when the
// name cannot be looked at (a folder that may not be searched), which is
// never taken for "nothing there".
enum class EntryKind : std::uint8_t { none, file, folder, link, other };
std::expected<EntryKind, std::error_code> entry_kind(const OpenFolder& folder, std::string_view name,
                                                     bool follow_links = false);

// Files `name` of one open folder into `to` under `target`, or, when that is
// taken, under the first free of its numbered names ("{id}.request.json",
// "{id}.2.request.json" … "{id}.999.request.json": the number goes before
// the name's first dot); a link moves as the link, and whatever stands in
// `to` stays. The name it took, or the system's error: EEXIST when all of
// them are taken (and then nothing moved), ENOENT when `name` is gone.
//
// Where the folder cannot rename without replacing, the file first leaves
// `from` in one plain rename, for a name of its own in `to` that nothing
// else makes, and then takes its free name there: a second name made (a
// hard link) and the private one removed, or, where the folder makes no hard
// links, the free name claimed by an exclusive create (O_EXCL, which the
// folder's server refuses while anything stands there, whatever machine put
// it) and the private file renamed over that empty claim. No lock is taken:
// neither step can replace a file of another filing, here or on another
// machine. Should no name be had after all, the file goes back to `from` by
// the same steps. Killed on the way, the file is in `to` under its private
// name, maybe beside its second name or its claim, and the sweep finishes
// it (sweep_temporaries).
std::expected<std::string, std::error_code> file_entry(const OpenFolder& from, std::string_view name,
                                                       const OpenFolder& to, std::string_view target);

// What a file is, as its folder shows it: none (device and inode 0) when
// nothing stands under the name.
struct EntryId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    explicit operator bool() const { return device != 0 || inode != 0; }
    bool operator==(const EntryId&) const = default;
};
// The entry under `name` (a link, not what it points at); the system's error
// when it cannot be looked at.
std::expected<EntryId, std::error_code> entry_id(const OpenFolder& folder, std::string_view name);
// Whether the file `id` stands in the folder under `target` or one of its
// numbered names, or under the private name of a filing of this program on
// its way there: filed by another call meanwhile.
bool filed_under(const OpenFolder& folder, std::string_view target, const EntryId& id);

// Removes `name` of an open folder (a link, not what it points at; never a
// folder). The system's error, none when it went.
std::error_code remove_entry(const OpenFolder& folder, std::string_view name);

// The names in an open folder ("." and ".." left out), in the system's
// order; none when it cannot be listed.
std::vector<std::string> entry_names(const OpenFolder& folder);

// Whether this process may make and remove names in the open folder (its
// permission bits and the file system's read-only state), asked before a
// step of several moves starts. The system's error, none when it may.
std::error_code may_change(const OpenFolder& folder);

// What a sweep takes for left behind, and what it makes of it.
struct SweepRules {
    // The clock at start, nanoseconds since 1970; 0 for a sweep before a
    // write. At start the names of other boots and machines go once they are
    // over a day old (changed, by their times, more than a day before), and
    // so do those of the old form "{target}.{pid}-{n}.tmp" whose target
    // `old_form_ours` says is this program's own. Names of this boot go once
    // their process has ended, and never before, however old they look.
    std::uint64_t now_ns = 0;
    bool (*old_form_ours)(std::string_view target) = nullptr;
    // Whether filings are finished here: only in the folders filings move
    // files into. Elsewhere a private name is none of this program's, and
    // stays.
    bool filings = false;
    // The folder a delivery (deliver_with_copy) puts its file in, whose copy
    // is written here: a killed delivery's copy is removed with its twin
    // while that stands there (nothing was delivered), and named once it is
    // gone (delivered, and maybe taken by its reader since).
    const OpenFolder* twin_in = nullptr;
};

// Clears what killed writes and filings of this program left in the folder:
// names of the forms temporary_path makes, made on this machine in this
// boot by a process that has ended (or as `rules` adds at start). A write's
// temporary is removed (or named, as `rules` says); a filing's private name
// is finished: given its free name (or the name it had claimed), or only
// removed where the file already has one there. Every other file stays:
// another program's temporary, and one of another machine that shares the
// folder through a sync tool, whose process this machine cannot see, while
// it is young.
void sweep_temporaries(const OpenFolder& folder, const SweepRules& rules = {});

// ---------------------------------------------------------------- writing

// Writes the whole file so that a reader sees the old content or the new,
// never a part: a new temporary file beside the target, flushed to disk, is
// renamed over it. Missing folders are made. On failure the target is as it
// was and no temporary file is left; the sentence names the file that
// failed ("Could not write {temporary}: …", "Could not save {target}: …").
// The folder is swept first (sweep_temporaries).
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
// The same into an open folder: `name` is a plain name in it.
std::expected<void, std::string> write_file_in(const OpenFolder& folder, std::string_view name, std::string_view bytes,
                                               const AtomicWriteOptions& options = {});

// What a delivery that failed had done: whether its file reached the other
// folder, and the writer's sentence.
struct DeliveryFailure {
    bool delivered = false;
    std::string why;
};

// Writes `bytes` as `name` into `to`, and as the same name into `copies`, so
// that whenever the program stops a copy is kept exactly for a delivery
// that happened, or may have happened and its file been taken since by the
// program that reads `to`: both files are written whole under one temporary
// name (the one in `to` made first), the one in `to` takes its name, then
// the copy. Killed before the delivery, the twin in `to` still stands beside
// the copy's temporary and the sweep of `copies` removes both; killed after,
// it names the copy (SweepRules::twin_in). A failure before the delivery
// leaves neither; one after it leaves the copy under its temporary name for
// the next start to name.
std::expected<void, DeliveryFailure> deliver_with_copy(const OpenFolder& to, const OpenFolder& copies,
                                                       std::string_view name, std::string_view bytes);

// The temporary file's name for the write numbered `n` of process `pid` of
// this program on the machine tagged `writer`: "index.json" gives
// "index.json.{pid}-{n}.vessora-{writer}.tmp", "README"
// "README..{pid}-{n}.vessora-{writer}.tmp". A name that would pass
// `name_max` bytes keeps the target's extension and as much of the rest as
// fits, cut between characters: the target keeps its own name.
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint32_t pid, std::uint64_t n,
                                     std::string_view writer, std::size_t name_max = 255);
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint32_t pid, std::uint64_t n);
// Eight lower-case hexadecimal digits for this boot of this machine and this
// process's view of process ids: a process id in a temporary's name means a
// process here only when its tag is this one.
const std::string& writer_tag();

// ---------------------------------------------------------------- listing

// What a file's status says of its bytes: another program's write changes
// the size, the times or (written beside it and renamed) the inode.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

struct ListedFile {
    std::string name;  // UTF-8, ill-formed bytes as U+FFFD
    std::filesystem::path path;
    std::uint64_t modified = 0;  // last write, whole seconds since 1970; 0 before
    FileStamp stamp;             // as listed
    bool operator==(const ListedFile&) const = default;
};

// What a listing made of each file of one folder, kept for the next listing
// of the same folder by a caller that lists it often: a result serves again
// only while its file's stamp is unchanged, and only the files of the last
// listing are kept. A file changed in the last seconds before its listing
// may be changed again within the same tick of the file system's clock,
// leaving its stamp as it was, so it is not kept. One listing at a time
// holds `mutex`.
template <class T>
struct FileMemo {
    struct Kept {
        FileStamp stamp;
        T value;
        std::uint64_t listing = 0;  // the last listing that found or kept it
    };
    std::mutex mutex;
    std::unordered_map<std::string, Kept> files;  // by path
    std::uint64_t listings = 0;
};

// Whether a result read from a file of this stamp may be kept: both of its
// times are over three seconds before `now_ns`, beyond the coarsest clock of
// the file systems a shared folder lives on.
bool settled_stamp(const FileStamp& stamp, std::uint64_t now_ns);
// The stamp of the regular file at the path (through links, as it is read);
// none when there is none.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// A listing's use of a memo: `find` gives the kept result of a file whose
// stamp is unchanged, `keep` records each result of this listing (when
// settled), and the memo then holds this listing's results alone.
template <class T>
class MemoListing {
public:
    MemoListing(FileMemo<T>* memo, std::uint64_t now_ns) : memo_(memo), now_(now_ns) {
        if (!memo_) return;
        lock_ = std::unique_lock(memo_->mutex);
        listing_ = ++memo_->listings;
    }
    ~MemoListing() {
        if (memo_) std::erase_if(memo_->files, [&](const auto& kept) { return kept.second.listing != listing_; });
    }
    MemoListing(const MemoListing&) = delete;
    MemoListing& operator=(const MemoListing&) = delete;

    T* find(const ListedFile& f) {
        if (!memo_) return nullptr;
        const auto it = memo_->files.find(f.path.native());
        if (it == memo_->files.end() || it->second.stamp != f.stamp) return nullptr;
        it->second.listing = listing_;
        return &it->second.value;
    }
    // The kept result (moved out of `value`), or nullptr when it is not kept
    // and `value` stays as it was.
    T* keep(const ListedFile& f, T& value) {
        if (!memo_ || !settled_stamp(f.stamp, now_)) return nullptr;
        auto kept = memo_->files.insert_or_assign(f.path.native(),
                                                  typename FileMemo<T>::Kept{f.stamp, std::move(value), listing_});
        return &kept.first->second.value;
    }

private:
    FileMemo<T>* memo_;
    std::uint64_t now_;
    std::uint64_t listing_ = 0;
    std::unique_lock<std::mutex> lock_;
};

// A listed file whose name is not UTF-8 is shown under a name with U+FFFD in
// it, by which it could not be found again; one whose name holds a control
// byte (a tab, a line break, DEL) is not taken back by the commands that act
// on a listed file. Lists name them unreadable with these sentences rather
// than offer a row that fails when used.
inline constexpr std::string_view NAME_NOT_UTF8 =
    "Its name is not valid UTF-8, so Vessora cannot open it by that name. Rename the file.";
inline constexpr std::string_view NAME_HAS_CONTROL =
    "Its name holds a control character (such as a tab or a line break), which Vessora does not take in file "
    "names. Rename the file.";
// The sentence for a listed file whose name no command takes back; none for
// a usable name.
std::optional<std::string_view> name_problem(const ListedFile& file);

// Whether the name's extension (what follows its last dot, unless that dot
// begins the name) equals `extension`, given without the dot, in any ASCII
// letter case: "Motor.GMD" has "gmd", ".gmd" and "motor.gmd.bak" have not.
bool has_extension(std::string_view name, std::string_view extension);

// Whether `name` is one plain file name whose extension is `extension`
// ("gmd"; a leading dot is ignored) in any ASCII letter case: no folder part
// ("/", the only separator here; "\\" and ":" are plain characters), no
// control byte, not "." or "..", and something before the extension's dot
// (".gmd" has no extension). A name another program or the page gives
// becomes a path only after this test.
bool is_file_name_with_extension(std::string_view name, std::string_view extension);

// The regular files of one folder (links followed) whose extension equals
// `extension` (given without the dot) in any ASCII letter case, ordered by
// their names in Unicode lower case, byte by byte, stable. A folder that
// cannot be listed gives nothing.
std::vector<ListedFile> list_files_with_extension(const std::filesystem::path& folder, std::string_view extension);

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
// The same into `buffer`, whose room is kept for the next file of a listing:
// the bytes are the view's, valid until the buffer is used again.
std::expected<std::string_view, FileProblem> read_shared_file(const std::filesystem::path& path, std::size_t limit,
                                                              std::string& buffer);
// The same, refusing bytes that are not UTF-8 ("stream did not contain valid UTF-8").
std::expected<std::string, FileProblem> read_shared_text(const std::filesystem::path& path, std::size_t limit);
std::expected<std::string_view, FileProblem> read_shared_text(const std::filesystem::path& path, std::size_t limit,
                                                              std::string& buffer);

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
