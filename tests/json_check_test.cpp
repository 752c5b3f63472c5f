// The hand tool json_check: what it says, and its exit status, for files it
// cannot read as well as for JSON.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run_tool.hpp"

namespace {

namespace fs = std::filesystem;
using vessora::tools::ToolOutcome;

// Runs the json_check program on inputs made to order and compares its complete output and exit
// status with fixed expectations. Each test makes a temporary folder, writes its files, walks a
// table of cases and removes the folder at the end. The first test goes through this helper, which
// passes the path as the sole argument; the second calls run_tool itself, because it needs a
// switch before the path.
ToolOutcome run_json_check(const std::string& path) { return vessora::tools::run_tool(VESSORA_JSON_CHECK, {path}); }

TEST(JsonCheck, SaysWhatItCouldNotRead) {
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("json_check_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string();
    const std::string missing = (dir / "absent.json").string();
    const std::string fifo = (dir / "pipe.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = (dir / "good.json").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so its bytes are there before the tool starts.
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
        const ToolOutcome r = run_json_check(c.path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    fs::remove_all(dir);
}

TEST(JsonCheck, MotorDesign) {
    const fs::path dir = fs::temp_directory_path() / ("json_check_motor_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string good = (dir / "good.gmd").string();
    std::ofstream(good) << R"({"format": "kestrelforge.granulon.design", "motor": {"revision": -1, )"
                           R"("grains": [{"od": 0.04, "length": 0.1}]}})";
    // The version number is what draws the refusal: the good file has the same format and no
    // version, and is accepted.
    const std::string bad = (dir / "bad.gmd").string();
    std::ofstream(bad) << R"({"format": "kestrelforge.granulon.design", "version": 2})";
    const std::string latin1 = (dir / "latin1.gmd").string();
    // The hex escape ends before the h, which is no hex digit. Byte E4 opens a three-byte sequence
    // in UTF-8 and h cannot continue one, so the text is invalid.
    std::ofstream(latin1) << "{\"name\": \"Kr\xe4he\"}";
    const std::string missing = (dir / "absent.gmd").string();

    struct Case {
        std::string path;
        std::string out;
        int status;
    };
    // In the good case the revision -1 comes back as null. Its last raw string needs the delimiter
    // j, because the text itself holds a closing parenthesis followed by a quote.
    const std::vector<Case> cases = {
        {good,
         R"({"motor_id":null,"revision":null,"name":"","grain_od":0.04,"stack_length":0.1,"throat_d":null,)"
         R"("exit_d":null,"div_half_angle":null,"throat_sizing":null,"throat_stale":false,)"
         R"j("throat_source":"the design file (a fixed throat)","grains":[{"od":0.04,"length":0.1,"sections":[]}]})j"
         "\n",
         0},
        {bad, "This Granulon design is version 2; this Vessora reads version 1. Update Vessora.\n", 1},
        {latin1, "Could not read " + latin1 + ": stream did not contain valid UTF-8\n", 1},
        {missing, "Could not read " + missing + ": No such file or directory\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolOutcome r = vessora::tools::run_tool(VESSORA_JSON_CHECK, {"--motor-design", c.path});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    fs::remove_all(dir);
}

}  // namespace
