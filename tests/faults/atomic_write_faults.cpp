// Crash safety of the atomic file writer, with faults injected where the
// system cannot be made to fail on cue. This program stands apart from the
// engine tests because it replaces the C library's fsync and renameat with
// versions that fail when asked; its temporary-name counter also starts
// fresh, which the first test relies on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/interop.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

int g_fail_fsync = 0;   // an errno to fail the next fsync with
int g_fail_rename = 0;  // an errno to fail the next rename with
bool g_kill_at_rename = false;

}  // namespace

extern "C" int fsync(int fd) {
    if (g_fail_fsync != 0) {
        errno = std::exchange(g_fail_fsync, 0);
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat(int from_at, const char* from, int to_at, const char* to) {
    if (g_kill_at_rename) ::raise(SIGKILL);
    if (g_fail_rename != 0) {
        errno = std::exchange(g_fail_rename, 0);
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat, from_at, from, to_at, to));
}

namespace vessora {
namespace {

namespace fs = std::filesystem;

using AtomicWriteFaults = TempFolder;

// Runs `body` in a child process and gives its exit status (or signal).
template <class F>
int in_child(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST_F(AtomicWriteFaults, TemporaryNamesAreNeverFollowed) {
    // The first write of this process would use "-0": a link planted under
    // that name, aimed at another file, is stepped over for "-1".
    const fs::path target = dir_ / "index.json";
    put(dir_ / "victim", "untouched");
    const auto pid = static_cast<std::uint32_t>(::getpid());
    fs::create_symlink(dir_ / "victim", temporary_path(target, pid, 0));
    ASSERT_TRUE(write_file_atomic(target, "new"));
    EXPECT_EQ(get(dir_ / "victim"), "untouched");
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"index.json", temporary_path(target, pid, 0).filename().string(), "victim"}));
}

TEST_F(AtomicWriteFaults, FailuresLeaveTheTargetAndNoTemporary) {
    const fs::path target = dir_ / "case.vcase";
    put(target, "old content");
    g_fail_fsync = EIO;
    auto r = write_file_atomic(target, "new content");
    ASSERT_FALSE(r);
    // The file the user knows, not the temporary one.
    EXPECT_EQ(r.error(), "Could not write " + target.string() + ": Input/output error");
    EXPECT_EQ(get(target), "old content");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"case.vcase"});

    g_fail_rename = EXDEV;
    r = write_file_atomic(target, "new content");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not save " + target.string() + ": Invalid cross-device link");
    EXPECT_EQ(get(target), "old content");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"case.vcase"});

    // A file-size limit stops the write part way: the child sees the sentence.
    const int status = in_child([&] {
        const rlimit small{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto w = write_file_atomic(target, std::string(1 << 20, 'x'));
        const bool ok = !w && w.error() == "Could not write " + target.string() + ": File too large";
        ::_exit(ok ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(get(target), "old content");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"case.vcase"});
}

// The killed write's temporary file stays behind until the folder is next
// written, which removes it: a program killed again and again fills nothing.
TEST_F(AtomicWriteFaults, KilledBeforeTheRenameLeavesTheOldFileWhole) {
    const fs::path target = dir_ / "case.vcase";
    const std::string old(300000, 'o');
    put(target, old);
    for (int kill = 0; kill < 3; ++kill) {
        const int status = in_child([&] {
            g_kill_at_rename = true;
            (void)write_file_atomic(target, std::string(300000, 'n'));
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(get(target), old);
        EXPECT_EQ(names(dir_).size(), 2u);  // the target and this kill's temporary file
    }
    ASSERT_TRUE(write_file_atomic(dir_ / "index.json", "{}"));
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"case.vcase", "index.json"}));
}

}  // namespace
}  // namespace vessora
