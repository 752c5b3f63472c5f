#include "engine/interop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// ---------------------------------------------------------------- writing

namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

// Numbers the temporary files of this process.
std::atomic<std::uint64_t> TEMPORARY_COUNTER{0};

// After the last dot, unless that dot begins the name; none without one.
std::optional<std::string_view> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Keeps errno for the caller's sentence.
void remove_quietly(const fs::path& p) {
    const int saved = errno;
    ::unlink(p.c_str());
    errno = saved;
}

std::expected<void, std::string> could_not_write(const fs::path& temp, const std::string& why) {
    return std::unexpected(fmt::format("Could not write {}: {}", temp.string(), why));
}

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

void flush_folder(const fs::path& folder) {
    // Makes the rename itself durable. The target is whole either way, so a
    // folder that cannot be flushed changes nothing for the caller.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path temporary_path(const fs::path& target, std::uint32_t pid, std::uint64_t n) {
    const std::string name = target.filename().string();
    const auto ext = extension_of(name);
    // An extension that is not UTF-8 counts as empty, and is then replaced.
    const std::string_view kept = ext && is_utf8(*ext) ? *ext : std::string_view{};
    const std::string_view stem = ext ? std::string_view(name).substr(0, name.size() - ext->size() - 1) : name;
    return target.parent_path() / fmt::format("{}.{}.{}-{}.tmp", stem, kept, pid, n);
}

std::expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view bytes) {
    return write_file_atomic(target, bytes, {});
}

std::expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(fmt::format("Could not create {}: {}", folder.string(), ec.message()));
    }
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // A new file of our own: never one planted under the name, nor a link's target.
    constexpr int kTries = 1000;
    fs::path temp;
    int fd = -1;
    for (int k = 0; k < kTries && fd < 0; ++k) {
        temp = temporary_path(target, pid, TEMPORARY_COUNTER.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return could_not_write(temp, system_text(errno));
    if (options.mode != 0 && ::fchmod(fd, static_cast<mode_t>(options.mode)) != 0) {
        const std::string why = system_text(errno);
        ::close(fd);
        remove_quietly(temp);
        return could_not_write(temp, why);
    }
    if (auto why = fill(fd, bytes)) {
        ::close(fd);
        remove_quietly(temp);
        return could_not_write(temp, *why);
    }
    if (::close(fd) != 0) {
        const std::string why = system_text(errno);
        remove_quietly(temp);
        return could_not_write(temp, why);
    }
    if (options.last_check) {
        if (auto refused = options.last_check()) {
            remove_quietly(temp);
            return std::unexpected(std::move(*refused));
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = system_text(errno);
        remove_quietly(temp);
        return std::unexpected(fmt::format("Could not save {}: {}", target.string(), why));
    }
    flush_folder(folder);
    return {};
}

// ---------------------------------------------------------------- listing

bool has_extension(std::string_view name, std::string_view extension) {
    const auto ext = extension_of(name);
    if (!ext || ext->size() != extension.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < ext->size(); ++i) {
        if (fold((*ext)[i]) != fold(extension[i])) return false;
    }
    return true;
}

std::optional<ListedFile> keep_file_with_extension(const fs::directory_entry& entry, std::string_view extension) {
    const fs::path& path = entry.path();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::string raw = path.filename().string();
    if (!has_extension(raw, extension)) return std::nullopt;
    const auto seconds = st.st_mtim.tv_sec;
    return ListedFile{utf8_lossy(raw), path, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds)};
}

std::vector<ListedFile> list_files_with_extension(const fs::path& folder, std::string_view extension) {
    std::vector<ListedFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (auto f = keep_file_with_extension(*it, extension)) files.push_back(std::move(*f));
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

std::expected<std::string, FileProblem> read_shared_file(const fs::path& path, std::size_t limit) {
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
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Read to the end whatever the size said, since the file may be growing.
    for (;;) {
        if (got == out.size()) {
            if (out.size() > limit) return too_large();
            out.resize(std::min(limit + 1, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return problem(Kind::failed, system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return too_large();
    out.resize(got);
    return out;
}

std::expected<std::string, FileProblem> read_shared_text(const fs::path& path, std::size_t limit) {
    auto bytes = read_shared_file(path, limit);
    if (bytes && !is_utf8(*bytes))
        return std::unexpected(FileProblem{FileProblem::Kind::failed, "stream did not contain valid UTF-8"});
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
