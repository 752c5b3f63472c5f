#include "tests/faults/fs_shim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <thread>
#include <utility>

namespace vessora::faults {

std::string_view kind_name(FolderKind kind) {
    switch (kind) {
        case FolderKind::normal: return "normal";
        case FolderKind::no_noreplace: return "no RENAME_NOREPLACE";
        case FolderKind::no_links: return "no RENAME_NOREPLACE, no hard links";
    }
    return "";
}

Shim& shim() {
    static Shim s;
    return s;
}

namespace {
std::thread::id g_armed;  // the thread whose changes are counted
}  // namespace

void around_changes(std::function<void(const Change&)> before, std::function<void(const Change&)> after) {
    Shim& s = shim();
    s.changes = 0;
    g_armed = std::this_thread::get_id();
    s.before = std::move(before);
    s.after = std::move(after);
}

namespace {

bool g_in_step = false;  // a step's own changes are not counted or stepped around

// Runs the change `make` between the steps, unless a step is making it.
template <class Make>
long around(std::string_view call, Make make) {
    Shim& s = shim();
    if (g_in_step || (!s.before && !s.after) || std::this_thread::get_id() != g_armed) return make();
    const Change c{++s.changes, call};
    if (s.before) {
        g_in_step = true;
        s.before(c);
        g_in_step = false;
    }
    const long r = make();
    const int saved = errno;
    if (s.after) {
        g_in_step = true;
        s.after(c);
        g_in_step = false;
    }
    errno = saved;
    return r;
}

int failed(int err) {
    errno = err;
    return -1;
}

}  // namespace

}  // namespace vessora::faults

using vessora::faults::FolderKind;
using vessora::faults::shim;

extern "C" int fsync(int fd) {
    if (shim().fail_fsync != 0) return vessora::faults::failed(std::exchange(shim().fail_fsync, 0));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace vessora::faults {
namespace {

// Whether anything stands under `name` in the folder `at`: a create or move
// that refuses to replace fails then, changing nothing, and is no step.
bool taken(int at, const char* name) {
    struct stat st {};
    return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether `at` is the folder whose files cannot be moved out of it.
bool held_back(int at) {
    const Shim& s = shim();
    if (s.hold_in.empty()) return false;
    struct stat a {}, b {};
    return ::fstat(at, &a) == 0 && ::stat(s.hold_in.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace
}  // namespace vessora::faults

using vessora::faults::failed;
using vessora::faults::held_back;
using vessora::faults::taken;

extern "C" int renameat(int from_at, const char* from, int to_at, const char* to) {
    if (held_back(from_at)) return failed(EIO);
    return static_cast<int>(vessora::faults::around("renameat", [&]() -> long {
        if (shim().fail_rename != 0) return failed(std::exchange(shim().fail_rename, 0));
        return ::syscall(SYS_renameat2, from_at, from, to_at, to, 0);
    }));
}

extern "C" int renameat2(int from_at, const char* from, int to_at, const char* to, unsigned flags) {
    if (held_back(from_at)) return failed(EIO);
    if (flags & RENAME_NOREPLACE) {
        // Refused without a change: by a folder that cannot, or by a name taken.
        if (shim().kind != FolderKind::normal) return failed(EINVAL);
        if (taken(to_at, to)) return failed(EEXIST);
    }
    return static_cast<int>(vessora::faults::around("renameat2", [&]() -> long {
        if (shim().fail_rename != 0) return failed(std::exchange(shim().fail_rename, 0));
        return ::syscall(SYS_renameat2, from_at, from, to_at, to, flags);
    }));
}

extern "C" int linkat(int from_at, const char* from, int to_at, const char* to, int flags) {
    if (shim().kind == FolderKind::no_links) return failed(EPERM);
    if (held_back(from_at)) return failed(EIO);
    if (taken(to_at, to)) return failed(EEXIST);
    return static_cast<int>(
        vessora::faults::around("linkat", [&]() -> long { return ::syscall(SYS_linkat, from_at, from, to_at, to, flags); }));
}

extern "C" int flock(int fd, int operation) {
    if (shim().fail_lock != 0) return failed(shim().fail_lock);
    if (!shim().lock_reaches) return 0;
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// Only an open that may create a name changes the folder.
extern "C" int openat(int at, const char* name, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    const auto make = [&]() -> long { return ::syscall(SYS_openat, at, name, flags, mode); };
    if (!(flags & O_CREAT) || ((flags & O_EXCL) && taken(at, name))) return static_cast<int>(make());
    return static_cast<int>(vessora::faults::around("openat", make));
}

extern "C" int unlinkat(int at, const char* name, int flags) {
    return static_cast<int>(
        vessora::faults::around("unlinkat", [&]() -> long { return ::syscall(SYS_unlinkat, at, name, flags); }));
}
