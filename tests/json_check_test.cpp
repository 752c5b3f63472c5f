// The hand tool json_check: what it says, and its exit status, for files it
// cannot read as well as for JSON.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::string out;
    int status = -1;
};

Outcome run_json_check(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = VESSORA_JSON_CHECK;
    std::vector<char*> argv = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Outcome r;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(JsonCheck, SaysWhatItCouldNotRead) {
    const fs::path dir = fs::temp_directory_path() / ("json_check_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string();
    const std::string missing = (dir / "absent.json").string();
    const std::string fifo = (dir / "pipe.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = (dir / "good.json").string();
    std::ofstream(good) << R"({"a": [1, 2.5, null]})";
    const std::string empty = (dir / "empty.json").string();
    std::ofstream(empty).flush();

    struct Case {
        std::string path;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {good, "ok\n", 0},
        {empty, "EOF while parsing a value at line 1 column 0\n", 1},
        {missing, "The file " + missing + " does not exist.\n", 1},
        {folder, folder + " is a folder, not a file.\n", 1},
        // A FIFO with no writer: refused at once, not waited on.
        {fifo, fifo + " is not a regular file.\n", 1},
        {"/dev/zero", "/dev/zero is not a regular file.\n", 1},
        // A regular file whose first bytes cannot be read.
        {"/proc/self/mem", "The file /proc/self/mem could not be read: Input/output error.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome r = run_json_check(c.path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    fs::remove_all(dir);
}

}  // namespace
