// Crash safety of the atomic file writer, with faults injected where the
// system cannot be made to fail on cue. This program stands apart from the
// engine tests because it replaces the C library's fsync and the calls that
// change a folder (tests/faults/fs_shim.hpp); its temporary-name counter
// also starts fresh, which the first test relies on.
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

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "tests/faults/fs_shim.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

using AtomicWriteFaults = TempFolder;

// "Could not write {a temporary of this process beside the target}: {why}".
bool is_temporary_sentence(std::string_view sentence, const fs::path& target, std::string_view why) {
    const std::string head = fmt::format("Could not write {}.{}-", target.string(), ::getpid());
    const std::string tail = fmt::format(".vessora-{}.tmp: {}", writer_tag(), why);
    return sentence.starts_with(head) && sentence.ends_with(tail) &&
           sentence.substr(head.size(), sentence.size() - head.size() - tail.size()).find_first_not_of("0123456789") ==
               std::string_view::npos;
}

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
    faults::shim().fail_fsync = EIO;
    auto r = write_file_atomic(target, "new content");
    ASSERT_FALSE(r);
    // The file that failed: the temporary one beside the target.
    EXPECT_TRUE(is_temporary_sentence(r.error(), target, "Input/output error")) << r.error();
    EXPECT_EQ(get(target), "old content");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"case.vcase"});

    faults::shim().fail_rename = EXDEV;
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
        const bool ok = !w && is_temporary_sentence(w.error(), target, "File too large");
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
            faults::around_changes(
                [](const faults::Change& c) {
                    if (c.call == "renameat") ::raise(SIGKILL);
                },
                {});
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
