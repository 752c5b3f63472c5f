#include "engine/interop.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

namespace fs = std::filesystem;

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_lower_hex(std::string_view s) {
    for (char c : s) {
        if (!is_lower_hex(c)) return false;
    }
    return true;
}

bool is_hex_id(std::string_view id, std::string_view prefix) {
    return id.size() == 28 && id.starts_with(prefix) && all_lower_hex(id.substr(prefix.size()));
}

}  // namespace

bool is_case_id(std::string_view id) { return is_hex_id(id, "vsc_"); }

bool is_design_id(std::string_view id) { return is_hex_id(id, "gnd_"); }

bool is_request_id(std::string_view id) {
    if (!id.starts_with("vkq_")) return false;
    const std::string_view rest = id.substr(4);
    const auto cut = rest.find('_');
    if (cut == std::string_view::npos) return false;
    const std::string_view stamp = rest.substr(0, cut);
    if (stamp.empty() || stamp.size() > 32) return false;
    for (char c : stamp) {
        if (!((c >= '0' && c <= '9') || c == 'T')) return false;
    }
    const std::string_view tail = rest.substr(cut + 1);
    return tail.size() == 6 && all_lower_hex(tail);
}

bool is_suggestion_id(std::string_view id) {
    if (id.size() < 4 || id.size() > 100 || !id.starts_with("vks_")) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// ---------------------------------------------------------------- folders written in

namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

// After the last dot, unless that dot begins the name; none without one.
std::optional<std::string_view> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::unexpected<std::string> could_not(std::string_view what, const fs::path& path, int err) {
    return std::unexpected(fmt::format("Could not {} {}: {}", what, path.string(), system_text(err)));
}

// Opens `name` of the folder `at` as a real folder, never through a link,
// making it first when asked.
std::expected<OpenFolder, std::string> open_below(int at, const fs::path& at_path, std::string_view name,
                                                  std::string place, IfMissing if_missing) {
    const std::string n(name);
    const fs::path path = at_path / n;
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(at, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return OpenFolder(fd, path, std::move(place));
        const int err = errno;
        if (err == ENOENT && attempt == 0) {
            if (if_missing == IfMissing::leave) return OpenFolder(-1, path, std::move(place));
            // Made here, or by someone else meanwhile: opened again either way.
            if (::mkdirat(at, n.c_str(), 0777) != 0 && errno != EEXIST) return could_not("create", path, errno);
            continue;
        }
        struct stat st {};
        if (::fstatat(at, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                return std::unexpected(fmt::format(
                    "{} in the shared folder is a symbolic link, and Vessora writes only into real folders there.", place));
            if (!S_ISDIR(st.st_mode))
                return std::unexpected(fmt::format(
                    "{} in the shared folder is not a folder, and Vessora writes only into real folders there.", place));
        }
        return could_not("open", path, err);
    }
}

// A folder as the system finds it, links followed, made with its parents
// when asked.
std::expected<OpenFolder, std::string> open_folder_as_found(const fs::path& folder, IfMissing if_missing) {
    if (!folder.empty() && if_missing == IfMissing::make) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(fmt::format("Could not create {}: {}", folder.string(), ec.message()));
    }
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return OpenFolder(fd, folder, folder.string());
    if (errno == ENOENT && if_missing == IfMissing::leave) return OpenFolder(-1, folder, folder.string());
    return could_not("open", folder, errno);
}

// What a name this program leaves while it writes or files says of itself:
// "{head}.{pid}-{n}.vessora-{tag}.tmp" (a write's temporary),
// "{head}.{pid}-{n}.vessora-{tag}.filing" (a filing's private name), or the
// temporaries' old form "{head}.{pid}-{n}.tmp", whose tag is then empty.
struct LeftName {
    std::string_view head;
    std::uint64_t pid = 0;
    std::string_view tag;
    bool filing = false;
};

std::optional<LeftName> left_name(std::string_view name) {
    LeftName out;
    if (name.ends_with(".filing")) {
        out.filing = true;
        name.remove_suffix(7);
    } else if (name.ends_with(".tmp")) {
        name.remove_suffix(4);
    } else {
        return std::nullopt;
    }
    constexpr std::string_view mark = ".vessora-";
    if (name.size() > mark.size() + 8 && name.substr(name.size() - 8 - mark.size(), mark.size()) == mark &&
        all_lower_hex(name.substr(name.size() - 8))) {
        out.tag = name.substr(name.size() - 8);
        name.remove_suffix(mark.size() + 8);
    } else if (out.filing) {
        return std::nullopt;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view tail = name.substr(dot + 1);
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = tail.substr(0, dash), n = tail.substr(dash + 1);
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 20 && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(n)) return std::nullopt;
    std::from_chars(pid.data(), pid.data() + pid.size(), out.pid);
    if (out.pid == 0 || out.pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    out.head = name.substr(0, dot);
    return out;
}

// The longest name the folder takes.
std::size_t longest_name(int fd) {
    const long most = ::fpathconf(fd, _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// What a temporary or private name keeps of the target's name in `room`
// bytes: "{stem}.{extension}", the stem (then the extension) cut to fit.
std::string temporary_head(std::string_view name, std::size_t room) {
    const auto ext = extension_of(name);
    // An extension that is not UTF-8 counts as empty, and is then replaced.
    const std::string_view kept = ext && is_utf8(*ext) ? *ext : std::string_view{};
    std::string_view stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
    std::string head = fmt::format("{}.{}", stem, kept);
    if (head.size() > room) {
        if (kept.size() + 1 < room) {
            stem = cut_to(stem, room - kept.size() - 1);
            head = fmt::format("{}.{}", stem, kept);
        } else {
            head = std::string(cut_to(head, room));
        }
    }
    return head;
}

// "{stem}.{extension}.{pid}-{n}.vessora-{writer}.{kind}" for the target's
// name, the stem (then the extension) cut to fit `name_max`.
std::string temporary_name(std::string_view name, std::uint64_t pid, std::uint64_t n, std::string_view writer,
                           std::string_view kind, std::size_t name_max) {
    const std::string tail = fmt::format(".{}-{}.vessora-{}.{}", pid, n, writer, kind);
    return temporary_head(name, name_max > tail.size() ? name_max - tail.size() : 0) + tail;
}

// The first line of a small system file, empty when there is none.
std::string first_line(const char* path) {
    std::string out;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
    if (const auto end = out.find('\n'); end != std::string::npos) out.resize(end);
    return out;
}

}  // namespace

OpenFolder::OpenFolder(int fd, fs::path path, std::string place)
    : fd_(fd), path_(std::move(path)), place_(std::move(place)) {}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), place_(std::move(other.place_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        place_ = std::move(other.place_);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenFolder, std::string> open_shared_folder(const fs::path& folder, std::size_t inside,
                                                          IfMissing if_missing) {
    std::vector<std::string> names;
    fs::path base = folder;
    while (names.size() < inside && base.has_relative_path() && base.has_filename()) {
        names.push_back(base.filename().string());
        base = base.parent_path();
    }
    auto open = open_folder_as_found(base, if_missing);
    if (!open) return open;
    std::string place;
    for (auto name = names.rbegin(); name != names.rend() && open->is_open(); ++name) {
        place += place.empty() ? *name : "/" + *name;
        open = open_below(open->fd(), open->path(), *name, place, if_missing);
        if (!open) return open;
    }
    if (!open->is_open()) return OpenFolder(-1, folder, place);
    return open;
}

std::expected<OpenFolder, std::string> open_shared_subfolder(const OpenFolder& parent, std::string_view name,
                                                             IfMissing if_missing) {
    std::string place = parent.place().empty() ? std::string(name) : fmt::format("{}/{}", parent.place(), name);
    if (!parent.is_open()) {
        if (if_missing == IfMissing::leave) return OpenFolder(-1, parent.path() / name, std::move(place));
        return could_not("create", parent.path() / name, ENOENT);
    }
    return open_below(parent.fd(), parent.path(), name, std::move(place), if_missing);
}

std::expected<EntryKind, std::error_code> entry_kind(const OpenFolder& folder, std::string_view name, bool follow_links) {
    if (!folder.is_open()) return EntryKind::none;
    struct stat st {};
    if (::fstatat(folder.fd(), std::string(name).c_str(), &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return follow_links ? entry_kind(folder, name) : EntryKind::none;  // a broken link is one
        if (errno == ELOOP && follow_links) return EntryKind::link;  // one that leads round in a loop
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    return EntryKind::other;
}

namespace {

constexpr int LAST_NUMBERED_NAME = 999;

std::error_code code_of(int err) { return {err, std::generic_category()}; }
std::unexpected<std::error_code> failure(int err) { return std::unexpected(code_of(err)); }

std::int64_t nanos_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}
// When a file was last changed, by either of its times.
std::int64_t changed_at(const struct stat& st) { return std::max(nanos_of(st.st_mtim), nanos_of(st.st_ctim)); }
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Numbers the temporary files and private names of this process.
std::atomic<std::uint64_t> TEMPORARY_COUNTER{0};

// A folder that cannot rename without replacing (FUSE folders, some network ones).
bool renames_only_over(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }
// A hard link refused: the folder makes none (exFAT through FUSE, many
// cloud-drive mounts), or not of this file (protected hard links, for
// another user's file). Either way the name is taken by an exclusive create.
bool link_refused(int err) { return err == EPERM || err == ENOTSUP || err == ENOSYS; }

// The k-th name a filing tries for `target` (k from 1, which is `target`):
// the number goes before the name's first dot.
std::string numbered_name(std::string_view target, int k) {
    if (k <= 1) return std::string(target);
    const auto dot = target.find('.', 1);
    if (dot == std::string_view::npos) return fmt::format("{}.{}", target, k);
    return fmt::format("{}.{}{}", target.substr(0, dot), k, target.substr(dot));
}

// Calls `f` with each name in the folder ("." and ".." left out), as the
// system lists them; a listing of its own, so that the folder's descriptor
// keeps its place for the caller.
template <class F>
void each_name(int at, F f) {
    const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") f(n);
    }
    ::closedir(dir);
}

std::vector<std::string> entry_names(int at) {
    std::vector<std::string> out;
    each_name(at, [&](std::string_view n) { out.emplace_back(n); });
    return out;
}

// The first of the numbered names of `target` from the k-th on that nothing
// in the folder holds; none when every one is taken. Taken names are passed
// by looking, not by moves that fail.
std::expected<std::optional<int>, std::error_code> first_free_name(int at, std::string_view target, int from) {
    for (int k = from; k <= LAST_NUMBERED_NAME; ++k) {
        struct stat st {};
        if (::fstatat(at, numbered_name(target, k).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno == ENOENT) return k;
        return failure(errno);
    }
    return std::nullopt;
}

// Renames the file `p` of the folder onto `name`, taken first by an
// exclusive create: the folder's server refuses that create while anything
// stands under the name, whichever machine put it there, so only the empty
// claim made here is replaced. False when the name is taken, or another
// program renamed its own file over the claim meanwhile (which then stays).
std::expected<bool, std::error_code> rename_over_claim(int at, const std::string& p, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return failure(errno);
    }
    struct stat claim {};
    const bool known = ::fstat(fd, &claim) == 0;
    ::close(fd);
    // Whether the name holds something else now, or nothing.
    const auto lost_claim = [&] {
        struct stat now {};
        if (::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        return known && !same_file(now, claim);
    };
    if (lost_claim()) return false;
    if (::renameat(at, p.c_str(), at, name.c_str()) != 0) {
        const int err = errno;
        if (!lost_claim()) ::unlinkat(at, name.c_str(), 0);
        return failure(err);
    }
    return true;
}

// Gives the file `p` of the folder the first free numbered name of
// `target`, from the k-th on: a second name made and `p` removed, or, where
// the folder refuses the link, `p` renamed over an exclusive claim of the
// name.
std::expected<std::string, std::error_code> name_private(int at, const std::string& p, std::string_view target,
                                                         int from = 1) {
    bool claim = false;
    for (int k = from; k <= LAST_NUMBERED_NAME; ++k) {
        const std::string name = numbered_name(target, k);
        if (!claim) {
            if (::linkat(at, p.c_str(), at, name.c_str(), 0) == 0) {
                // Should the removal fail, the file has two names here, which the sweep makes one.
                ::unlinkat(at, p.c_str(), 0);
                return name;
            }
            if (errno == EEXIST) continue;
            if (!link_refused(errno)) return failure(errno);
            claim = true;
        }
        auto named = rename_over_claim(at, p, name);
        if (!named) return std::unexpected(named.error());
        if (*named) return name;
    }
    return failure(EEXIST);
}

// Filing where the folder cannot rename without replacing: out of `from` in
// one plain rename, to a private name in `to`, then named there from the
// k-th numbered name on (free when looked at). Should no name be had, the
// file goes back by the same steps, under its own name or beside it; if
// that fails too, it waits in `to` under its private name for the sweep.
std::expected<std::string, std::error_code> file_through_private_name(const OpenFolder& from, const std::string& name,
                                                                      const OpenFolder& to, std::string_view target,
                                                                      int k, bool may_go_back) {
    const auto pid = static_cast<std::uint64_t>(::getpid());
    const std::size_t most = longest_name(to.fd());
    std::string p;
    for (int tries = 0;; ++tries) {
        if (tries == 1000) return failure(EEXIST);
        p = temporary_name(target, pid, TEMPORARY_COUNTER.fetch_add(1), writer_tag(), "filing", most);
        struct stat st {};
        if (::fstatat(to.fd(), p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) break;
            return failure(errno);
        }
    }
    if (::renameat(from.fd(), name.c_str(), to.fd(), p.c_str()) != 0) return failure(errno);
    auto named = name_private(to.fd(), p, target, k);
    if (named || !may_go_back) return named;
    if (auto back = first_free_name(from.fd(), name, 1); back && *back)
        (void)file_through_private_name(to, p, from, name, **back, false);
    return named;
}

}  // namespace

std::expected<std::string, std::error_code> file_entry(const OpenFolder& from, std::string_view name,
                                                       const OpenFolder& to, std::string_view target) {
    if (!from.is_open() || !to.is_open()) return failure(ENOENT);
    const std::string n(name);
    // Nothing moves while every name is taken.
    auto k = first_free_name(to.fd(), target, 1);
    while (k && *k) {
        const std::string t = numbered_name(target, **k);
        if (::renameat2(from.fd(), n.c_str(), to.fd(), t.c_str(), RENAME_NOREPLACE) == 0) return t;
        if (renames_only_over(errno)) return file_through_private_name(from, n, to, target, **k, true);
        if (errno != EEXIST) return failure(errno);
        k = first_free_name(to.fd(), target, **k + 1);  // taken meanwhile
    }
    if (!k) return std::unexpected(k.error());
    return failure(EEXIST);
}

std::error_code remove_entry(const OpenFolder& folder, std::string_view name) {
    if (!folder.is_open()) return code_of(ENOENT);
    if (::unlinkat(folder.fd(), std::string(name).c_str(), 0) != 0) return code_of(errno);
    return {};
}

std::error_code may_change(const OpenFolder& folder) {
    if (!folder.is_open()) return code_of(ENOENT);
    if (::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) return code_of(errno);
    return {};
}

std::expected<EntryId, std::error_code> entry_id(const OpenFolder& folder, std::string_view name) {
    if (!folder.is_open()) return EntryId{};
    struct stat st {};
    if (::fstatat(folder.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return EntryId{};
        return failure(errno);
    }
    return EntryId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool filed_under(const OpenFolder& folder, std::string_view target, const EntryId& id) {
    if (!folder.is_open() || !id) return false;
    const auto is_it = [&](const char* name) {
        struct stat st {};
        return ::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               static_cast<std::uint64_t>(st.st_dev) == id.device && static_cast<std::uint64_t>(st.st_ino) == id.inode;
    };
    for (int k = 1; k <= LAST_NUMBERED_NAME; ++k) {
        if (is_it(numbered_name(target, k).c_str())) return true;
    }
    // Or on its way there, under the private name of a filing of this program.
    bool found = false;
    each_name(folder.fd(), [&](std::string_view name) {
        const auto l = left_name(name);
        if (!found && l && l->filing && target.starts_with(l->head)) found = is_it(std::string(name).c_str());
    });
    return found;
}

std::vector<std::string> entry_names(const OpenFolder& folder) {
    if (!folder.is_open()) return {};
    return entry_names(folder.fd());
}

namespace {

// A name of the sweep's folder that this program left, as the sweep found it.
struct LeftEntry {
    std::string name;
    LeftName left;
    struct stat st {};
    bool finish = false;  // left by a writer that has ended, or old enough
};

// A killed filing's private file `f`: removed where the file already has its
// name in the folder (the second name made, the first not yet removed);
// renamed over the claim it had made of its name (an empty file, made after
// it came) when `claims_ours`, that is when no filing of the same name is
// still going on; else given its name. Every numbered name is looked at:
// one below the file's may have been removed since. A head cut to fit the
// private name is matched against the folder's names by the same cut.
void finish_filing(int at, const LeftEntry& f, bool claims_ours) {
    const std::string& p = f.name;
    const std::string_view head = f.left.head;
    std::optional<std::string> claim;
    // Whether `name` ends the filing: the file's own other name.
    const auto look = [&](const std::string& name) {
        struct stat other {};
        if (name == p || ::fstatat(at, name.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (f.st.st_nlink > 1 && same_file(other, f.st)) {
            ::unlinkat(at, p.c_str(), 0);
            return true;
        }
        if (!claim && claims_ours && S_ISREG(other.st_mode) && other.st_size == 0 && changed_at(other) >= changed_at(f.st))
            claim = name;
        return false;
    };
    for (int k = 1; k <= LAST_NUMBERED_NAME; ++k) {
        if (look(numbered_name(head, k))) return;
    }
    const std::size_t most = longest_name(at), tail = p.size() - head.size();
    if (head.size() + tail + 4 > most) {
        for (const std::string& name : entry_names(at)) {
            if (name.size() > head.size() && temporary_head(name, most - tail) == head && look(name)) return;
        }
    }
    if (claim && ::renameat(at, p.c_str(), at, claim->c_str()) == 0) return;
    (void)name_private(at, p, head);
}

}  // namespace

void sweep_temporaries(const OpenFolder& folder, const SweepRules& rules) {
    if (!folder.is_open()) return;
    const int at = folder.fd();
    // The names first: finishing a filing adds a name to the folder.
    std::vector<LeftEntry> left;
    each_name(at, [&](std::string_view name) {
        // A private name where no filing makes one is none of this program's.
        if (const auto l = left_name(name); l && (!l->filing || rules.filings)) left.push_back(LeftEntry{std::string(name), {}});
    });
    // Parsed from the names as kept, which the views of `left` point into.
    for (LeftEntry& e : left) e.left = *left_name(e.name);
    const auto self = static_cast<std::uint64_t>(::getpid());
    constexpr std::int64_t day_ns = 86'400'000'000'000;
    for (LeftEntry& e : left) {
        const LeftName& l = e.left;
        if (::fstatat(at, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(e.st.st_mode) && !S_ISLNK(e.st.st_mode)) continue;
        if (l.tag == writer_tag()) {
            // This boot's: only once its writer has ended, however old; a pid
            // in use, even by another program now, keeps its file.
            e.finish = l.pid != self && ::kill(static_cast<pid_t>(l.pid), 0) != 0 && errno == ESRCH;
        } else {
            // Another boot's or machine's, whose process this one cannot see: at start, once a day old.
            const bool ours = !l.tag.empty() || (rules.old_form_ours && rules.old_form_ours(l.head));
            e.finish = rules.now_ns > 0 && ours &&
                       changed_at(e.st) < static_cast<std::int64_t>(std::min<std::uint64_t>(rules.now_ns, INT64_MAX)) - day_ns;
        }
    }
    for (const LeftEntry& e : left) {
        if (!e.finish) continue;
        const LeftName& l = e.left;
        if (l.filing) {
            const bool going_on = std::ranges::any_of(
                left, [&](const LeftEntry& o) { return o.left.filing && !o.finish && o.left.head == l.head; });
            finish_filing(at, e, !going_on);
        } else if (rules.twin_in && !l.tag.empty() && S_ISREG(e.st.st_mode)) {
            // A killed delivery's copy: its twin still stands in the other
            // folder, so nothing was delivered and both go; gone, the twin
            // may have been delivered and taken since, and the copy is named.
            struct stat twin {};
            if (rules.twin_in->is_open() &&
                ::fstatat(rules.twin_in->fd(), e.name.c_str(), &twin, AT_SYMLINK_NOFOLLOW) == 0) {
                ::unlinkat(rules.twin_in->fd(), e.name.c_str(), 0);
                ::unlinkat(at, e.name.c_str(), 0);
            } else {
                (void)name_private(at, e.name, l.head);
            }
        } else {
            ::unlinkat(at, e.name.c_str(), 0);
        }
    }
}

// ---------------------------------------------------------------- writing

namespace {

// Writes, flushes and closes `fd`; the text of the first failure.
std::optional<std::string> fill(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_text(errno);
        }
        if (n == 0) return "failed to write whole buffer";
        done += static_cast<std::size_t>(n);
    }
    // Renamed unflushed, a crash could leave an empty file in the target's place.
    if (::fsync(fd) != 0) return system_text(errno);
    return std::nullopt;
}

}  // namespace

fs::path temporary_path(const fs::path& target, std::uint32_t pid, std::uint64_t n, std::string_view writer,
                        std::size_t name_max) {
    return target.parent_path() / temporary_name(target.filename().string(), pid, n, writer, "tmp", name_max);
}

fs::path temporary_path(const fs::path& target, std::uint32_t pid, std::uint64_t n) {
    return temporary_path(target, pid, n, writer_tag());
}

const std::string& writer_tag() {
    // The boot's own id changes with every start of the machine and differs
    // between machines; the process-id namespace tells containers apart.
    static const std::string tag = [] {
        std::string seed = first_line("/proc/sys/kernel/random/boot_id");
        char ns[64] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        if (n > 0) seed.append(ns, static_cast<std::size_t>(n));
        if (seed.empty()) {
            char host[256] = {};
            if (::gethostname(host, sizeof host - 1) == 0) seed = host;
        }
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : seed) h = (h ^ c) * 1099511628211ull;
        return fmt::format("{:08x}", static_cast<std::uint32_t>(h ^ (h >> 32)));
    }();
    return tag;
}

std::expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view bytes) {
    return write_file_atomic(target, bytes, {});
}

std::expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
    auto folder = open_folder_as_found(target.parent_path(), IfMissing::make);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return write_file_in(*folder, target.filename().string(), bytes, options);
}

namespace {

// A new file of this process under the temporary name `temp`: never one
// planted under the name, nor a link's target.
int create_temporary(int at, const std::string& temp) {
    return ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Fills, flushes and closes the new file `fd`; the text of the first failure.
std::optional<std::string> fill_and_close(int fd, std::string_view bytes) {
    auto why = fill(fd, bytes);
    if (::close(fd) != 0 && !why) why = system_text(errno);
    return why;
}

}  // namespace

std::expected<void, std::string> write_file_in(const OpenFolder& folder, std::string_view name, std::string_view bytes,
                                               const AtomicWriteOptions& options) {
    const fs::path target = folder.path() / name;
    if (!folder.is_open()) return could_not("write", target, ENOENT);
    sweep_temporaries(folder);
    const int at = folder.fd();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::size_t most = longest_name(at);
    constexpr int kTries = 1000;
    std::string temp;
    int fd = -1;
    for (int k = 0; k < kTries && fd < 0; ++k) {
        temp = temporary_name(name, pid, TEMPORARY_COUNTER.fetch_add(1), writer_tag(), "tmp", most);
        fd = create_temporary(at, temp);
        if (fd < 0 && errno != EEXIST) break;
    }
    // Until the rename, the file that fails is the temporary one.
    const fs::path written = folder.path() / temp;
    if (fd < 0) return could_not("write", written, errno);
    const auto failed = [&](const std::string& why) {
        ::unlinkat(at, temp.c_str(), 0);
        return std::unexpected(fmt::format("Could not write {}: {}", written.string(), why));
    };
    if (options.mode != 0 && ::fchmod(fd, static_cast<mode_t>(options.mode)) != 0) {
        const std::string why = system_text(errno);
        ::close(fd);
        return failed(why);
    }
    if (auto why = fill_and_close(fd, bytes)) return failed(*why);
    if (options.last_check) {
        if (auto refused = options.last_check()) {
            ::unlinkat(at, temp.c_str(), 0);
            return std::unexpected(std::move(*refused));
        }
    }
    if (::renameat(at, temp.c_str(), at, std::string(name).c_str()) != 0) {
        const std::string why = system_text(errno);
        ::unlinkat(at, temp.c_str(), 0);
        return std::unexpected(fmt::format("Could not save {}: {}", target.string(), why));
    }
    // Makes the rename itself durable. The target is whole either way, so a
    // folder that cannot be flushed changes nothing for the caller.
    ::fsync(at);
    return {};
}

std::expected<void, DeliveryFailure> deliver_with_copy(const OpenFolder& to, const OpenFolder& copies,
                                                       std::string_view name, std::string_view bytes) {
    const auto refused = [](std::string why, bool delivered = false) {
        return std::unexpected(DeliveryFailure{delivered, std::move(why)});
    };
    const auto could_not_write = [](const OpenFolder& folder, const std::string& file, int err) {
        return fmt::format("Could not write {}: {}", (folder.path() / file).string(), system_text(err));
    };
    for (const OpenFolder* f : {&to, &copies}) {
        if (!f->is_open()) return refused(could_not_write(*f, std::string(name), ENOENT));
    }
    // Killed deliveries are decided while their twins still stand.
    sweep_temporaries(copies, {.filings = true, .twin_in = &to});
    sweep_temporaries(to);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::size_t most = std::min(longest_name(to.fd()), longest_name(copies.fd()));
    // One temporary name in both folders, the delivery's made first: a
    // copy's temporary never stands without its twin before the delivery.
    std::string temp;
    int theirs = -1, mine = -1;
    for (int tries = 0; tries < 1000 && mine < 0; ++tries) {
        temp = temporary_name(name, pid, TEMPORARY_COUNTER.fetch_add(1), writer_tag(), "tmp", most);
        theirs = create_temporary(to.fd(), temp);
        if (theirs < 0) {
            if (errno == EEXIST) continue;
            return refused(could_not_write(to, temp, errno));
        }
        mine = create_temporary(copies.fd(), temp);
        if (mine < 0) {
            const int err = errno;
            ::close(theirs);
            ::unlinkat(to.fd(), temp.c_str(), 0);
            if (err != EEXIST) return refused(could_not_write(copies, temp, err));
        }
    }
    if (mine < 0) return refused(could_not_write(copies, temp, EEXIST));
    const auto remove_both = [&] {
        ::unlinkat(to.fd(), temp.c_str(), 0);
        ::unlinkat(copies.fd(), temp.c_str(), 0);
    };
    auto why = fill_and_close(theirs, bytes);
    const OpenFolder* failed = why ? &to : &copies;
    if (why) ::close(mine);
    else why = fill_and_close(mine, bytes);
    if (why) {
        remove_both();
        return refused(fmt::format("Could not write {}: {}", (failed->path() / temp).string(), *why));
    }
    const std::string n(name);
    // Delivered by this rename; from then on the copy is kept, named here,
    // or by the next sweep when its rename fails.
    if (::renameat(to.fd(), temp.c_str(), to.fd(), n.c_str()) != 0) {
        const int err = errno;
        remove_both();
        return refused(fmt::format("Could not save {}: {}", (to.path() / n).string(), system_text(err)));
    }
    ::fsync(to.fd());
    if (::renameat(copies.fd(), temp.c_str(), copies.fd(), n.c_str()) != 0)
        return refused(fmt::format("Could not save {}: {}", (copies.path() / n).string(), system_text(errno)), true);
    ::fsync(copies.fd());
    return {};
}

// ---------------------------------------------------------------- listing

namespace {

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size), nanos_of(st.st_mtim), nanos_of(st.st_ctim)};
}

}  // namespace

bool settled_stamp(const FileStamp& stamp, std::uint64_t now_ns) {
    constexpr std::uint64_t settle_ns = 3'000'000'000;
    if (now_ns < settle_ns) return false;
    const auto before = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ns - settle_ns, INT64_MAX));
    return stamp.modified_ns < before && stamp.changed_ns < before;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stamp_of(st);
}

bool has_extension(std::string_view name, std::string_view extension) {
    const auto ext = extension_of(name);
    if (!ext || ext->size() != extension.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < ext->size(); ++i) {
        if (fold((*ext)[i]) != fold(extension[i])) return false;
    }
    return true;
}

std::optional<std::string_view> name_problem(const ListedFile& file) {
    // The file name is what follows the last separator: no path made for it.
    const std::string_view path = file.path.native();
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (!is_utf8(name)) return NAME_NOT_UTF8;
    if (std::ranges::any_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return NAME_HAS_CONTROL;
    return std::nullopt;
}

bool is_file_name_with_extension(std::string_view name, std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    // One ordinary path component: no folder part, not "." or "..".
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    }
    return has_extension(name, extension);
}

std::vector<ListedFile> list_files_with_extension(const fs::path& folder, std::string_view extension) {
    std::vector<ListedFile> files;
    // Each path is the folder's with the name put after it, as `folder / name`
    // gives it, made from one text.
    std::string base = folder.native();
    if (!base.empty() && base.back() != '/') base += '/';
    DIR* dir = ::opendir(folder.c_str());
    if (dir) {
        // Each name is looked at relative to the open folder, not by walking its whole path again.
        const int at = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view raw = e->d_name;
            // The name first: other files are never looked at.
            if (raw == "." || raw == ".." || !has_extension(raw, extension)) continue;
            struct stat st {};
            if (::fstatat(at, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto seconds = st.st_mtim.tv_sec;
            const std::uint64_t modified = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
            std::string path;
            path.reserve(base.size() + raw.size());
            path.append(base).append(raw);
            files.push_back(ListedFile{utf8_lossy(raw), fs::path(std::move(path)), modified, stamp_of(st)});
        }
        ::closedir(dir);
    }
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const auto& f : files) keys.push_back(unicode_lower(f.name));
    stable_sort_by_keys(files, keys);
    return files;
}

// ---------------------------------------------------------------- reading

namespace {

std::unexpected<FileProblem> problem(FileProblem::Kind kind, std::string text) {
    return std::unexpected(FileProblem{kind, std::move(text)});
}

std::string mib_text(std::size_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

}  // namespace

std::expected<std::string_view, FileProblem> read_shared_file(const fs::path& path, std::size_t limit,
                                                              std::string& out) {
    using Kind = FileProblem::Kind;
    // O_NONBLOCK: opening a pipe with no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT && ::lstat(path.c_str(), &st) == 0) return problem(Kind::not_file, "Broken symbolic link");
        return problem(err == ENOENT ? Kind::missing : Kind::failed, system_text(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return problem(Kind::failed, system_text(errno));
    if (S_ISDIR(st.st_mode)) return problem(Kind::not_file, system_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return problem(Kind::not_file, "Not a regular file");
    const auto too_large = [&] { return problem(Kind::failed, fmt::format("File too large (over {})", mib_text(limit))); };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
    std::size_t got = 0;
    // Another program may rewrite the file in place while it is read: a read
    // that needs more than one call, or ends short of the size, may join two
    // versions, so the file is read again from its start. The last attempt
    // stands as read.
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (::lseek(fd, 0, SEEK_SET) != 0 || ::fstat(fd, &st) != 0) return problem(Kind::failed, system_text(errno));
            if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
        }
        // One byte past the size: the read that finds the end needs no larger
        // buffer. The buffer keeps its room from file to file, never reading
        // past the limit's byte.
        std::size_t room = std::min(limit, static_cast<std::size_t>(st.st_size)) + 1;
        if (out.size() < room) out.resize(room);
        got = 0;
        int reads = 0;
        // Read to the end whatever the size said, since the file may be growing.
        for (;;) {
            if (got == room) {
                if (room > limit) return too_large();
                room = std::min(limit + 1, std::max<std::size_t>(room * 2, 4096));
                if (out.size() < room) out.resize(room);
            }
            const ssize_t n = ::read(fd, out.data() + got, room - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                return problem(Kind::failed, system_text(errno));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            ++reads;
        }
        const bool whole = reads <= 1 && got == static_cast<std::size_t>(st.st_size);
        if (whole || attempt == 3) break;
    }
    if (got > limit) return too_large();
    return std::string_view(out.data(), got);
}

std::expected<std::string, FileProblem> read_shared_file(const fs::path& path, std::size_t limit) {
    std::string out;
    auto bytes = read_shared_file(path, limit, out);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    out.resize(bytes->size());
    return out;
}

namespace {

FileProblem not_utf8() { return FileProblem{FileProblem::Kind::failed, "stream did not contain valid UTF-8"}; }

}  // namespace

std::expected<std::string, FileProblem> read_shared_text(const fs::path& path, std::size_t limit) {
    auto bytes = read_shared_file(path, limit);
    if (bytes && !is_utf8(*bytes)) return std::unexpected(not_utf8());
    return bytes;
}

std::expected<std::string_view, FileProblem> read_shared_text(const fs::path& path, std::size_t limit,
                                                              std::string& buffer) {
    auto bytes = read_shared_file(path, limit, buffer);
    if (bytes && !is_utf8(*bytes)) return std::unexpected(not_utf8());
    return bytes;
}

// ---------------------------------------------------------------- loose lookups

const json::Value* member_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    for (std::string_view key : path) {
        if (!v) return nullptr;
        v = v->find(key);
    }
    return v;
}

std::optional<std::string_view> text_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    const json::Value* x = member_at(v, path);
    if (x && x->is_string()) return x->as_string();
    return std::nullopt;
}

std::optional<double> number_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    const json::Value* x = member_at(v, path);
    if (x && x->is_number()) return x->as_double();
    return std::nullopt;
}

std::optional<std::uint32_t> revision_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    const json::Value* x = member_at(v, path);
    if (x && x->is_uint() && x->as_uint() <= UINT32_MAX) return static_cast<std::uint32_t>(x->as_uint());
    return std::nullopt;
}

bool is_whole_number(const json::Value* v, std::initializer_list<std::uint64_t> allowed) {
    return v && v->is_uint() && std::ranges::find(allowed, v->as_uint()) != allowed.end();
}

std::string compact_or_null(const json::Value* v) { return v ? json::write_compact(*v) : "null"; }

}  // namespace vessora
