#include "tests/faults/fs_shim.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

extern "C" int renameat(int from_at, const char* from, int to_at, const char* to) {
    return static_cast<int>(vessora::faults::around("renameat", [&]() -> long {
        if (shim().fail_rename != 0) return vessora::faults::failed(std::exchange(shim().fail_rename, 0));
        return ::syscall(SYS_renameat2, from_at, from, to_at, to, 0);
    }));
}

extern "C" int renameat2(int from_at, const char* from, int to_at, const char* to, unsigned flags) {
    return static_cast<int>(vessora::faults::around("renameat2", [&]() -> long {
        if (shim().fail_rename != 0) return vessora::faults::failed(std::exchange(shim().fail_rename, 0));
        if ((flags & RENAME_NOREPLACE) && shim().kind != FolderKind::normal) return vessora::faults::failed(EINVAL);
        return ::syscall(SYS_renameat2, from_at, from, to_at, to, flags);
    }));
}

extern "C" int linkat(int from_at, const char* from, int to_at, const char* to, int flags) {
    return static_cast<int>(vessora::faults::around("linkat", [&]() -> long {
        if (shim().kind == FolderKind::no_links) return vessora::faults::failed(EPERM);
        return ::syscall(SYS_linkat, from_at, from, to_at, to, flags);
    }));
}

extern "C" int unlinkat(int at, const char* name, int flags) {
    return static_cast<int>(
        vessora::faults::around("unlinkat", [&]() -> long { return ::syscall(SYS_unlinkat, at, name, flags); }));
}
