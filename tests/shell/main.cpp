// The shell's tests: a home of their own, set before GLib or GTK read the
// environment (GLib keeps the user's folders from its first look), with a
// recorder as the default program for https links and folders.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "tests/run_tool.hpp"
#include "tests/shell/desktop.hpp"

namespace vessora::shell_test {

namespace fs = std::filesystem;

namespace {

// Builds a throwaway desktop under one temporary root, runs the tests in it and removes it. The
// order in main matters: the root and the environment come first, then the recorder, whose gio
// calls inherit that environment, then GTK and the tests. The recorder and the tests meet only in
// the calls folder, where a shell script leaves one file per start and recorded_calls reads them
// back.
fs::path g_root;

// Creates the parent folders first; the temporary stream is closed on return, so a script written
// here can be run at once.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

constexpr const char* RECORDER_ENTRY = "vessora-test-recorder.desktop";

// Each start of the recorder leaves one file: its arguments, each ended by a NUL.
void install_recorder() {
    const fs::path recorder = g_root / "bin" / "recorder";
    // The script writes under a temporary name and renames to .call at the end, so a reader never
    // takes a half-written record.
    write_file(recorder, fmt::format("#!/bin/sh\n"
                                     "f=$(mktemp '{0}/calls/start.XXXXXX')\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f\"\n"
                                     "mv \"$f\" \"$f.call\"\n",
                                     g_root.string()));
    fs::permissions(recorder, fs::perms::owner_all);
    fs::create_directories(g_root / "calls");
    // The applications folder under XDG_DATA_HOME is where GIO looks for desktop entries; %u hands
    // over one target per start.
    write_file(g_root / "data" / "applications" / RECORDER_ENTRY,
               fmt::format("[Desktop Entry]\nType=Application\nName=Recorder\nExec={} %u\n"
                           "MimeType=x-scheme-handler/https;inode/directory;\nNoDisplay=true\n",
                           recorder.string()));
    for (const char* type : {"x-scheme-handler/https", "inode/directory"}) {
        const auto set = tools::run_tool("gio", {"mime", type, RECORDER_ENTRY});
        // Going on without the default set could start a real program, so the run ends here. A gio
        // that did not start gives -1 and ends it too.
        if (set.status != 0) {
            std::fprintf(stderr, "gio mime %s failed\n", type);
            std::exit(1);
        }
    }
}

}  // namespace

const fs::path& test_root() { return g_root; }

std::vector<std::vector<std::string>> recorded_calls() {
    std::vector<std::vector<std::string>> calls;
    for (const auto& e : fs::directory_iterator(g_root / "calls")) {
        if (e.path().extension() != ".call") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<std::string> args;
        // Splitting at NUL keeps blanks, line breaks and empty arguments intact.
        for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
        calls.push_back(std::move(args));
    }
    return calls;
}

void clear_calls() {
    fs::remove_all(g_root / "calls");
    // Made again at once, because the script's mktemp and the directory iterator both need the
    // folder.
    fs::create_directories(g_root / "calls");
}

std::vector<std::vector<std::string>> wait_for_calls(std::size_t n) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // With n of 0 the loop is skipped and only the fixed pause below remains.
    while (recorded_calls().size() < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    return recorded_calls();
}

}  // namespace vessora::shell_test

int main(int argc, char** argv) {
    using namespace vessora::shell_test;
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vessora-shell-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    g_root = pattern;
    for (const char* sub : {"home", "data", "config", "work", "cache"}) fs::create_directories(g_root / sub);
    setenv("HOME", (g_root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
    // No system-wide defaults beside the recorder's.
    setenv("XDG_CONFIG_DIRS", (g_root / "config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (chdir((g_root / "work").c_str()) != 0) return 1;
    install_recorder();

    ::testing::InitGoogleTest(&argc, argv);
    gtk_init(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    // The error code keeps a failed removal from throwing and hiding the tests' result.
    fs::remove_all(g_root, ec);
    return result;
}
