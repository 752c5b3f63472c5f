/*
 * Exercises the updater from percentage arithmetic up to the commands that check for and install a
 * release. The network tests share one fixture, which runs an HTTPS server as a child process,
 * makes signing keys and puts an old program file in a temporary folder. A test signs a package,
 * publishes a manifest and route table through serve_manifest, then calls check_update or
 * install_update with the settings from setup(). After a refused install the tests compare the
 * program file with its old text, because a failed update must leave the installed copy as it was.
 */
#include "app/updater.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/close_guard.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

// POSIX leaves the declaration of environ to the program. posix_spawn takes it below, so the
// server process runs with the environment of the test.
extern char** environ;

namespace vessora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Encodes with libsodium's standard alphabet and padding. The encoded length from the macro counts
// a terminating zero, so three input bytes ask for five characters, of which four remain after the
// last one is dropped.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

// ---------------------------------------------------------------- the chunk step

TEST(ChunkStep, PercentOfEachPiece) {
    struct Case {
        const char* name;
        // Without a value the server has stated no length; a stated length of 0 is treated the
        // same way, since no share can be worked out from either.
        std::optional<std::uint64_t> length;
        std::vector<std::uint64_t> pieces;
        std::vector<std::uint64_t> events;
    };
    // The totals decide the events. With 1000 stated, 250, 251 and 252 bytes all round down to 25,
    // and the event is still given each time. With 100 stated, 60 gives 60, while 120 and 130 are
    // held at 100. Half of a huge length must still come out as 50.
    const std::vector<Case> cases = {
        {"four quarters", 1000, {250, 250, 250, 250}, {25, 50, 75, 100}},
        {"rounded down", 3, {1, 1, 1}, {33, 66, 100}},
        {"no length", std::nullopt, {10, 10}, {}},
        {"length 0", 0, {10, 10}, {}},
        {"more than stated", 100, {60, 60, 10}, {60, 100, 100}},
        {"pieces too small to move it", 1000, {250, 1, 1}, {25, 25, 25}},
        // The product of count and 100 overflows 64 bits here.
        {"huge counts", std::uint64_t{1} << 62, {std::uint64_t{1} << 61}, {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This total lives across the pieces of one case, because chunk_step adds each piece to it
        // and derives the percentage from the sum. In "rounded down" it goes 1, 2, 3 of 3, hence
        // 33, 66 and 100.
        std::uint64_t received = 0;
        std::vector<std::uint64_t> events;
        for (std::uint64_t piece : c.pieces) {
            if (const auto p = chunk_step(received, piece, c.length)) events.push_back(*p);
        }
        EXPECT_EQ(events, c.events);
    }
}

// ---------------------------------------------------------------- the server

// The loopback HTTPS server (update_server.py) with its own certificate,
// two minisign keys made for the test, and a program file to replace.
class UpdateServer : public TempFolder {
protected:
    // The order matters: the folder must exist before the route table is written, and the table is
    // in place before the server starts on that folder. The keys and the old program file follow,
    // so a test body begins with an install ready to be replaced.
    void SetUp() override {
        TempFolder::SetUp();
        root_ = dir_ / "server";
        fs::create_directories(root_);
        routes({});
        start_server();
        // Two key pairs are made so that a test can sign with a key that is valid but not the one
        // in setup(). The -W option leaves the secret keys without a password, so that signing
        // later does not stop at a prompt.
        for (const char* name : {"good", "other"}) {
            const auto made = tools::run_tool("minisign", {"-G", "-W", "-p", (dir_ / (std::string(name) + ".pub")).string(),
                                                           "-s", (dir_ / (std::string(name) + ".key")).string()});
            ASSERT_EQ(made.status, 0);
        }
        program_ = dir_ / "install" / "vessora";
        put(program_, OLD_PROGRAM);
        // The install must carry these permission bits over to the new file; a test compares them
        // afterwards.
        fs::permissions(program_, fs::perms(0755));
        put(root_ / "package", package_);
    }
    // The server is ended and reaped before its folder is removed. The test for a positive id is
    // needed because server_ starts at -1, and kill with -1 would signal every process the user
    // may signal.
    void TearDown() override {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        TempFolder::TearDown();
    }

    // Runs the Python server on root_ with its standard output joined to a pipe, and reads the
    // port number from the first line it prints. Waiting for that line also means that no test
    // sends a request before the server has announced itself.
    void start_server() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The child has no use for the read end, so it is closed there; the parent alone reads.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = "/usr/bin/python3";
        std::string script = VESSORA_SOURCE_DIR "/tests/app/update_server.py";
        std::string folder = root_.string();
        char* argv[] = {program.data(), script.data(), folder.data(), nullptr};
        const int spawned = posix_spawn(&server_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has given up its own write end by now. If the child exits without printing,
        // the read below therefore meets the end of the pipe and leaves the line empty, where an
        // open write end would keep it waiting for good.
        std::string line;
        char c;
        while (spawned == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        // The assertions come after both pipe ends are closed, since a failing one returns from
        // the method at once and would leave them open.
        ASSERT_EQ(spawned, 0);
        ASSERT_FALSE(line.empty()) << "the update server did not start";
        port_ = std::stoi(line);
    }

    // Routes of the server: path → the route's JSON members.
    void routes(const std::vector<std::pair<std::string, std::string>>& table) {
        // The table is built as text and replaces the former one whole, so routes of an earlier
        // call are gone. The path /p/package with the members "file":"package" becomes
        // {"/p/package":{"file":"package"}}. A comma is due once the text holds more than its
        // opening brace.
        std::string text = "{";
        for (const auto& [path, route] : table) {
            if (text.size() > 1) text += ',';
            text += fmt::format("\"{}\":{{{}}}", path, route);
        }
        put(root_ / "routes.json", text + "}");
    }

    std::string url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

    // Version 0.25.0 lies just below the 0.26.0 that manifest() offers, so that manifest counts as
    // newer. The key is the Base64 of the whole public key file, comment line included, and the
    // server's own certificate is named as the authority to accept.
    UpdaterSetup setup() const {
        return {.endpoint = url("/vessora/latest.json"),
                .pubkey = base64(get(dir_ / "good.pub")),
                .version = "0.25.0",
                .ca_file = (root_ / "cert.pem").string()};
    }

    // The Base64 of a minisign signature file of `file` in the server's
    // folder, by the key `key` with the options `extra`.
    std::string sign(std::string_view file, std::string_view key = "good", std::vector<std::string> extra = {}) {
        // The running number keeps signatures of the same file apart: the first call for "package"
        // writes package.0.minisig, the next package.1.minisig. Some tests open these files by
        // name, so adding or moving a call to sign shifts the numbers they rely on.
        const fs::path sig = dir_ / fmt::format("{}.{}.minisig", file, signatures_++);
        std::vector<std::string> args = {"-S", "-s", (dir_ / (std::string(key) + ".key")).string(), "-m",
                                         (root_ / file).string(), "-x", sig.string(), "-t", "vessora 0.26.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(tools::run_tool("minisign", args).status, 0);
        return base64(get(sig));
    }

    // A manifest offering 0.26.0 at `package_url` for this machine.
    static std::string manifest(std::string_view package_url, std::string_view signature_member) {
        // The signature member is pasted in as raw JSON and must bring its own leading comma, as
        // in ,"signature":"...". Empty text leaves the member out altogether, which is how a
        // package without a signature is offered.
        return fmt::format(R"({{"version":"0.26.0","notes":"Faster.","pub_date":"2025-06-01T12:00:00Z",)"
                           R"("platforms":{{"linux-x86_64":{{"url":"{}"{}}}}}}})",
                           package_url, signature_member);
    }
    // Writes the manifest and adds its route to those the caller passes, so a test only lists the
    // routes of its packages. The list is taken by value because it is extended here.
    void serve_manifest(std::string_view text, std::vector<std::pair<std::string, std::string>> more = {}) {
        put(root_ / "latest.json", text);
        more.emplace_back("/vessora/latest.json", R"("file":"latest.json")");
        routes(more);
    }

    static constexpr std::string_view OLD_PROGRAM = "#!/bin/sh\necho old\n";
    // A shell script that proves it ran by writing "new" to a file beside itself. The comment line
    // of 4000 characters brings it to 4031 bytes, which is more than the 1000 byte cut and the
    // 1000 byte limit used in the refusal cases.
    std::string package_ = "#!/bin/sh\necho new > \"$0.ran\"\n" + std::string(4000, '#') + "\n";
    fs::path root_;
    fs::path program_;
    // Stays at -1 until a server has been spawned, which TearDown relies on.
    pid_t server_ = -1;
    int port_ = 0;
    int signatures_ = 0;
};

// ---------------------------------------------------------------- the check

TEST_F(UpdateServer, CheckAnswers) {
    struct Case {
        const char* name;
        std::string manifest;  // served as the manifest; empty: nothing there (404)
        std::string answer;    // the JSON text, or the whole sentence
        bool trusted = true;
        std::chrono::milliseconds limit = 5000ms;
    };
    // The host ends in .invalid, a name reserved never to resolve. A case that still gets a proper
    // answer shows that checking reads the manifest alone and does not fetch the package.
    const std::string pkg = R"("url":"https://example.invalid/p","signature":"c2ln")";
    // An answer of "null" means that nothing newer is offered. A package may stand under the
    // platform's name or at the top level: an entry for another machine alone is an error, but a
    // top-level address beside it is enough. Notes that are missing or not text become empty
    // rather than an error.
    const std::vector<Case> cases = {
        {"equal", R"({"version":"0.25.0",)" + pkg + "}", "null"},
        {"older", R"({"version":"0.24.9",)" + pkg + "}", "null"},
        // Numbers, not texts: 0.3.0 is older and 0.100.0 newer than 0.25.0.
        {"older by number", R"({"version":"0.3.0",)" + pkg + "}", "null"},
        {"newer by number", R"({"version":"0.100.0","notes":"n",)" + pkg + "}",
         R"({"version":"0.100.0","current":"0.25.0","notes":"n"})"},
        {"newer, for this machine", manifest("https://example.invalid/p", ""),
         R"({"version":"0.26.0","current":"0.25.0","notes":"Faster."})"},
        {"no notes", R"({"version":"1.0.0",)" + pkg + "}", R"({"version":"1.0.0","current":"0.25.0","notes":""})"},
        {"notes not text", R"({"version":"1.0.0","notes":null,)" + pkg + "}",
         R"({"version":"1.0.0","current":"0.25.0","notes":""})"},
        {"another machine's only", R"({"version":"0.26.0","platforms":{"windows-x86_64":{"url":"https://x/p"}}})",
         "Could not check for updates: the update manifest offers no package for linux-x86_64"},
        {"another machine's, and the top level's", R"({"version":"0.26.0","platforms":{"windows-x86_64":{}},)" + pkg + "}",
         R"({"version":"0.26.0","current":"0.25.0","notes":""})"},
        {"not JSON", "<html>", "Could not check for updates: the update manifest is not JSON: expected value at line 1 column 1"},
        {"no version", "{" + pkg + "}", "Could not check for updates: the update manifest names no version"},
        {"not a version", R"({"version":"v0.26",)" + pkg + "}",
         "Could not check for updates: the update manifest's version \"v0.26\" is not of the form major.minor.patch"},
        {"no manifest", "", "Could not check for updates: Manifest request failed with status: 404 Not Found"},
        {"a server not trusted", R"({"version":"0.25.0"})",
         "Could not check for updates: SSL certificate problem: self-signed certificate", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the route gives the 404; the latest.json of the previous case may still lie in
        // the folder, but no path leads to it.
        if (c.manifest.empty()) routes({});
        else serve_manifest(c.manifest);
        UpdaterSetup s = setup();
        if (!c.trusted) s.ca_file.clear();  // the system's certificates
        const auto answer = check_update(s, c.limit);
        // Success and failure are both compared as text: the JSON on success, the full sentence
        // otherwise.
        EXPECT_EQ(answer ? *answer : answer.error(), c.answer);
    }
    // No answer within the limit.
    serve_manifest("{}", {{"/slow/vessora/latest.json", R"("file":"latest.json","sleep":3)"}});
    UpdaterSetup s = setup();
    s.endpoint = url("/slow/vessora/latest.json");
    // The route's sleep outlasts the 300 ms allowed here, so the limit ends the request before the
    // answer comes.
    const auto late = check_update(s, 300ms);
    ASSERT_FALSE(late);
    // curl names the time it waited, which a loaded machine stretches past the limit.
    EXPECT_TRUE(late.error().starts_with("Could not check for updates: Operation timed out after ")) << late.error();
    EXPECT_TRUE(late.error().contains(" milliseconds")) << late.error();
}

TEST(UpdaterBuild, RefusesSettingsItCannotUse) {
    // The built-in key serves as a valid one, so the endpoint cases fail for their endpoint alone.
    const std::string key = std::string(app_context().updater.pubkey);
    struct Case {
        const char* name;
        UpdaterSetup setup;
        std::string why;
    };
    // The third key is proper Base64 and has the two lines of a key file, but its key line decodes
    // to three bytes, too few for a key. The fourth fails at the Base64 already. Both give the
    // same message.
    const std::vector<Case> cases = {
        {"no endpoint", {.endpoint = "", .pubkey = key, .version = "0.25.0"}, "the update settings name no endpoint"},
        {"plain HTTP", {.endpoint = "http://u.example/vessora/latest.json", .pubkey = key, .version = "0.25.0"},
         "the update endpoint http://u.example/vessora/latest.json is not an HTTPS address"},
        {"a key that is no key", {.endpoint = "https://u.example/", .pubkey = base64("untrusted comment: x\nAAAA\n"), .version = "0.25.0"},
         "the update key is not a minisign public key"},
        {"not Base64", {.endpoint = "https://u.example/", .pubkey = "%%%", .version = "0.25.0"},
         "the update key is not a minisign public key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These cases need no server, because the settings are rejected before a request is made.
        const auto u = build_updater(c.setup, 1s);
        ASSERT_FALSE(u);
        EXPECT_EQ(u.error(), c.why);
        // The commands put the description after their own words.
        EXPECT_EQ(check_update(c.setup).error(), "Could not check for updates: " + c.why);
    }
    // The built-in key reads, and its id is the one its comment line names.
    const auto built_in = build_updater(built_in_updater_setup(), 1s);
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->current_text, "0.25.0");
    EXPECT_EQ(built_in->key.id, (std::array<unsigned char, 8>{0x78, 0xBD, 0x14, 0xD8, 0xF3, 0xBD, 0xD3, 0x34}));
}

// ---------------------------------------------------------------- the install

TEST_F(UpdateServer, InstallsAVerifiedPackage) {
    struct Case {
        const char* name;
        std::string route;
        bool events;  // a stated length gives events
    };
    // The same package is sent with and without a stated length. Without one no percentage can be
    // derived, so the install must succeed with no events.
    for (const Case& c : {Case{"with a length", R"("file":"package")", true},
                          Case{"without a length", R"("file":"package","length":"none")", false}}) {
        SCOPED_TRACE(c.name);
        // Puts the old text back, so that the second round also proves a replacement and not just
        // what the first one left.
        put(program_, OLD_PROGRAM);
        serve_manifest(manifest(url("/p/package"), R"(,"signature":")" + sign("package") + "\""),
                       {{"/p/package", c.route}});
        std::vector<std::uint64_t> events;
        const auto done = install_update(
            setup(), {.program_file = program_, .unsaved = [] { return false; }, .progress = [&](std::uint64_t p) {
                          events.push_back(p);
                      }});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(get(program_), package_);
        EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
        // Only the program file may remain in the folder; the temporary file written beside it has
        // to be gone.
        EXPECT_EQ(names(program_.parent_path()), std::vector<std::string>{"vessora"});
        if (c.events) {
            ASSERT_FALSE(events.empty());
            // The last event has to be 100 and the values may repeat but not fall. The number of
            // events is left open, as it depends on the pieces in which the data arrives.
            EXPECT_EQ(events.back(), 100u);
            EXPECT_TRUE(std::ranges::is_sorted(events));
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
    // The package is what minisign itself takes, and the program file runs.
    EXPECT_EQ(tools::run_tool("minisign", {"-V", "-q", "-p", (dir_ / "good.pub").string(), "-m", program_.string(), "-x",
                                           (dir_ / "package.1.minisig").string()})
                  .status,
              0);
    // Running the script creates the .ran file in the install folder, which is why this comes
    // after the folder listings have been compared.
    EXPECT_EQ(tools::run_tool(program_.string(), {}).status, 0);
    EXPECT_EQ(get(program_.string() + ".ran"), "new\n");
}

// Changes made while the package downloads hold the install back; changes
// settled before the rename let it through.
TEST_F(UpdateServer, UnsavedChangesHoldTheInstall) {
    serve_manifest(manifest(url("/p/package"), R"(,"signature":")" + sign("package") + "\""),
                   {{"/p/package", R"("file":"package")"}});
    // Starts as false and turns true with the first progress event. A question asked only before
    // the download would miss the change, so the refusal shows that the hook is asked again once
    // data has arrived.
    bool dirty = false;
    const InstallHooks hooks{.program_file = program_, .unsaved = [&] { return dirty; }, .progress = [&](std::uint64_t) {
                                 dirty = true;
                             }};
    const auto held = install_update(setup(), hooks);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(),
              "The update could not be installed: the case has unsaved changes. Save or discard them, then install again.");
    EXPECT_EQ(get(program_), OLD_PROGRAM);
    EXPECT_EQ(names(program_.parent_path()), std::vector<std::string>{"vessora"});
    dirty = false;
    // No progress hook is given this time, so the flag stays false; it also shows that the hook
    // may be left out.
    const auto settled = install_update(setup(), {.program_file = program_, .unsaved = [&] { return dirty; }});
    ASSERT_TRUE(settled) << settled.error();
    EXPECT_EQ(get(program_), package_);
}

TEST_F(UpdateServer, RefusesWhatDoesNotVerifyOrArrive) {
    // Has to be the first signature of this test, since package.0.minisig is read by name below.
    const std::string good = sign("package");
    std::string flipped = package_;
    // Byte 100 lies in the padding, past the 30 bytes of script, so one '#' turns into another
    // character while the length stays the same.
    flipped[100] ^= 1;
    put(root_ / "flipped", flipped);
    // Half of 4031 bytes, that is 2015, served as a complete file. The transfer itself ends
    // properly, so only the signature can tell that something is missing.
    put(root_ / "truncated", package_.substr(0, package_.size() / 2));
    // The trusted comment changed, its global signature kept.
    std::string file;
    {
        const std::string text = get(dir_ / "package.0.minisig");
        const auto at = text.find("vessora 0.26.0");
        ASSERT_NE(at, std::string::npos);
        // The old comment "vessora 0.26.0" is 14 characters long, and the rest of the file is
        // copied from behind it. The signature over the package stays correct; the global
        // signature, which also covers the comment, no longer matches.
        file = text.substr(0, at) + "vessora 9.9.9" + text.substr(at + 14);
    }
    const std::string changed_comment = base64(file);
    const std::string other_key = sign("package", "other");
    // The -l option makes minisign sign the file itself instead of its hash. The key is the right
    // one, so the format is the only reason to refuse it.
    const std::string legacy = sign("package", "good", {"-l"});
    const std::string sig = R"(,"signature":")" + good + "\"";
    const auto refused = [](std::string_view why) { return "The update could not be installed: " + std::string(why); };
    const std::string bad_signature = refused("the package's signature does not verify: the package is damaged or was changed");

    struct Case {
        const char* name;
        std::string manifest;
        std::vector<std::pair<std::string, std::string>> routes;
        std::string why;  // the whole sentence, or its start when it ends with "…"
        // Lowered to 1000 in one case to stop a package of 4031 bytes that states no length, so
        // the excess must be noticed while counting. The other limit case states one byte more
        // than the default while the file is small, so there the stated length decides.
        std::uint64_t package_limit = UPDATE_PACKAGE_LIMIT;
    };
    const std::vector<Case> cases = {
        {"one byte flipped", manifest(url("/p/flipped"), sig), {{"/p/flipped", R"("file":"flipped")"}}, bad_signature},
        {"a truncated package", manifest(url("/p/truncated"), sig), {{"/p/truncated", R"("file":"truncated")"}}, bad_signature},
        {"a transfer broken off", manifest(url("/p/package"), sig), {{"/p/package", R"("file":"package","cut":1000)"}},
         refused("transfer closed with …")},
        {"no signature", manifest(url("/p/package"), ""), {{"/p/package", R"("file":"package")"}},
         refused("the update offers no signature for its package")},
        {"an empty signature", manifest(url("/p/package"), R"(,"signature":"")"), {{"/p/package", R"("file":"package")"}},
         refused("the update offers no signature for its package")},
        {"a signature that is no minisign file", manifest(url("/p/package"), R"(,"signature":")" + base64("hello") + "\""),
         {{"/p/package", R"("file":"package")"}}, refused("the package's signature is not a minisign signature")},
        {"another key", manifest(url("/p/package"), R"(,"signature":")" + other_key + "\""),
         {{"/p/package", R"("file":"package")"}},
         refused("the package was signed with another key than this program's update key")},
        {"a legacy signature", manifest(url("/p/package"), R"(,"signature":")" + legacy + "\""),
         {{"/p/package", R"("file":"package")"}},
         refused("the package carries a legacy minisign signature; only prehashed ones are accepted")},
        {"a changed trusted comment", manifest(url("/p/package"), R"(,"signature":")" + changed_comment + "\""),
         {{"/p/package", R"("file":"package")"}}, refused("the trusted comment of the package's signature does not verify")},
        {"an http address", manifest(fmt::format("http://127.0.0.1:{}/p/package", port_), sig), {},
         refused(fmt::format("the address http://127.0.0.1:{}/p/package is not an HTTPS address", port_))},
        {"a redirect to http", manifest(url("/p/moved"), sig),
         {{"/p/moved", fmt::format(R"("status":302,"location":"http://127.0.0.1:{}/p/package")", port_)}},
         refused("the server redirected the request to an address that is not HTTPS")},
        {"a length over the limit", manifest(url("/p/package"), sig),
         {{"/p/package", fmt::format(R"("file":"package","length":{})", UPDATE_PACKAGE_LIMIT + 1)}},
         refused("the download is larger than 256 MiB")},
        {"more bytes than the limit", manifest(url("/p/package"), sig), {{"/p/package", R"("file":"package","length":"none")"}},
         refused("the download is larger than 1000 bytes"), 1000},
        {"not there", manifest(url("/p/missing"), sig), {}, refused("Download request failed with status: 404 Not Found")},
        {"nothing newer", R"({"version":"0.25.0","url":"https://x/p"})", {}, "This copy is already up to date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve_manifest(c.manifest, c.routes);
        UpdaterSetup s = setup();
        s.package_limit = c.package_limit;
        const auto r = install_update(s, {.program_file = program_, .unsaved = [] { return false; }});
        ASSERT_FALSE(r);
        // The ellipsis takes several bytes in UTF-8, so its size is asked for rather than assumed
        // to be one. It is used where curl's message goes on with details that the test does not
        // fix.
        if (c.why.ends_with("…")) {
            EXPECT_TRUE(r.error().starts_with(c.why.substr(0, c.why.size() - std::string_view("…").size()))) << r.error();
        } else {
            EXPECT_EQ(r.error(), c.why);
        }
        // Compared after each case, so the program file needs no reset between them: as long as
        // the checks hold, the next case starts from the old program again.
        EXPECT_EQ(get(program_), OLD_PROGRAM);
        EXPECT_EQ(names(program_.parent_path()), std::vector<std::string>{"vessora"});
    }
    // minisign itself refuses what is refused here.
    EXPECT_NE(tools::run_tool("minisign", {"-V", "-q", "-p", (dir_ / "good.pub").string(), "-m", (root_ / "flipped").string(),
                                           "-x", (dir_ / "package.0.minisig").string()})
                  .status,
              0);
}

// A folder the user cannot write (an install the package manager owns).
TEST_F(UpdateServer, AnUnwritableFolderSaysWhy) {
    // Creating a file needs write permission on the folder, not on the program file. The
    // permission is given back further down, before the fixture removes the folder.
    fs::permissions(program_.parent_path(), fs::perms(0555));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The attempt runs in a child, as giving up root cannot be undone and would spoil the tests
    // that follow. The child reports through the pipe and leaves with _exit, so it runs none of
    // the fixture's cleanup on the folder it shares with the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // root writes anywhere: the child drops to nobody first.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
        const auto r = install_package(program_, package_, [] { return false; });
        // A successful install sends nothing. The parent then finds an empty text, and the
        // expectation on the message fails as it should.
        const std::string why = r ? "" : r.error();
        (void)!::write(fds[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reads until the child's end of the pipe is closed, so a message longer than the buffer is
    // still collected in full.
    std::string why;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    fs::permissions(program_.parent_path(), fs::perms(0755));
    // The file that could not be made: the temporary one beside the program file.
    const std::string named = "could not write " + program_.string() + "..";
    // The middle of the temporary name is not fixed, so the start and the end of the message are
    // matched separately.
    EXPECT_TRUE(why.find(named) != std::string::npos && why.ends_with(".tmp: Permission denied")) << why;
    EXPECT_EQ(get(program_), OLD_PROGRAM);
}

// ---------------------------------------------------------------- the commands

// The commands as the page calls them: the services' settings and program
// file, progress as events, DIRTY asked at the last moment, the restart.
TEST_F(UpdateServer, CommandsThroughTheDispatcher) {
    // 1000 bytes that arrive in four pieces of 250.
    std::string quarters = "#!/bin/sh\necho new > \"$0.ran\"\n";
    // The script takes 30 bytes, so 969 padding characters and a newline make exactly 1000. Each
    // piece of 250 is then a clean quarter, and the events can be compared exactly.
    quarters += std::string(999 - quarters.size(), '#') + "\n";
    ASSERT_EQ(quarters.size(), 1000u);
    put(root_ / "quarters", quarters);
    serve_manifest(manifest(url("/p/quarters"), R"(,"signature":")" + sign("quarters") + "\""),
                   {{"/p/quarters", R"("file":"quarters","pieces":[250,250,250,250])"}});

    struct Case {
        const char* name;
        bool dirty_before;      // set_dirty(true) before the call
        bool settled;           // then set_dirty(false), as after "Don't save"
        bool dirty_during;      // set_dirty(true) while the package downloads
        bool installed;
    };
    const std::vector<Case> cases = {
        {"clean", false, false, false, true},
        {"dirty, then settled", true, true, false, true},
        {"dirty", true, false, false, false},
        {"an edit during the download", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(program_, OLD_PROGRAM);
        testing::TestBackend b;
        b.services().updater = setup();
        b.services().program_file = program_;
        if (c.dirty_during) {
            // Replaces the emit of the test backend, so it must record the events itself for the
            // comparison below. The flag is set with the first progress event, while the install
            // is still under way.
            b.services().emit = [&b](std::string_view event, std::string payload) {
                DIRTY.store(true);
                b.events.emplace_back(std::string(event), std::move(payload));
            };
        }
        ASSERT_EQ(b.call("check_update"), R"({"version":"0.26.0","current":"0.25.0","notes":"Faster."})");
        if (c.dirty_before) {
            ASSERT_EQ(b.call("set_dirty", R"({"dirty":true})"), "null");
        }
        if (c.settled) {
            ASSERT_EQ(b.call("set_dirty", R"({"dirty":false})"), "null");
        }
        const auto answer = b.call("install_update");
        const std::vector<std::pair<std::string, std::string>> quarter_events = {
            {"update-progress", "25"}, {"update-progress", "50"}, {"update-progress", "75"}, {"update-progress", "100"}};
        // The four events are expected in refused cases too: unsaved changes do not stop the
        // download, only the replacement after it.
        EXPECT_EQ(b.events, quarter_events);
        EXPECT_EQ(names(program_.parent_path()), std::vector<std::string>{"vessora"});
        if (c.installed) {
            EXPECT_EQ(answer, "null");
            EXPECT_EQ(get(program_), quarters);
            // The backend counts the restart instead of carrying it out, so the real one is tried
            // in a child below.
            EXPECT_EQ(b.restarts, 1);
            // The restart puts the new program in this process's place.
            const pid_t child = ::fork();
            if (child == 0) {
                // On success this call does not return: the script takes over the child and its
                // exit status is 0. Status 3 is reached only if the new program could not be
                // started.
                restart_program(program_);
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(get(program_.string() + ".ran"), "new\n");
            // Must go before the next round, whose folder listing allows nothing but the program
            // file.
            fs::remove(program_.string() + ".ran");
        } else {
            EXPECT_EQ(answer, std::unexpected(std::string("The update could not be installed: the case has unsaved "
                                                          "changes. Save or discard them, then install again.")));
            EXPECT_EQ(get(program_), OLD_PROGRAM);
            EXPECT_EQ(b.restarts, 0);
        }
        EXPECT_TRUE(b.exits.empty());
        // The flag is global and outlives the backend of this round; left set, it would hold back
        // the next case.
        DIRTY.store(false);
    }

    EXPECT_EQ(restart_program(dir_ / "gone"), fmt::format("could not start {}: No such file or directory", (dir_ / "gone").string()));
}

// A program that ends gives up its requests within about a second, and
// installs nothing.
TEST_F(UpdateServer, GivesUpWhenTheProgramEnds) {
    serve_manifest(manifest(url("/p/package"), R"(,"signature":")" + sign("package") + "\""),
                   {{"/p/package", R"("file":"package","pieces":[1000,1000,1000,1000,1000],"pause":5)"},
                    {"/slow/vessora/latest.json", R"("file":"latest.json","sleep":10)"}});
    const auto start = std::chrono::steady_clock::now();
    // Builds a function that turns true once the given time has passed since start. The inner
    // function copies both values, because span ends with the call that made it.
    const auto ending_after = [&](std::chrono::milliseconds span) {
        return [=] { return std::chrono::steady_clock::now() - start > span; };
    };
    UpdaterSetup slow = setup();
    slow.endpoint = url("/slow/vessora/latest.json");
    // The 60 s limit is far off, so the abandon function has to be what ends the request, well
    // before the delayed answer.
    EXPECT_EQ(check_update(slow, 60s, ending_after(200ms)),
              std::unexpected(std::string("Could not check for updates: the program is ending")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    bool ending = false;
    const auto installing = std::chrono::steady_clock::now();
    // The first progress event sets the flag, and the abandon hook then reports it while the
    // server pauses before the next piece. The bound of 4 s lies below that pause, so an install
    // that waited for more data would fail here.
    const auto r = install_update(setup(), {.program_file = program_,
                                            .unsaved = [] { return false; },
                                            .progress = [&](std::uint64_t) { ending = true; },
                                            .abandon = [&] { return ending; }});
    EXPECT_EQ(r, std::unexpected(std::string("The update could not be installed: the program is ending")));
    EXPECT_LT(std::chrono::steady_clock::now() - installing, 4s);
    EXPECT_EQ(get(program_), OLD_PROGRAM);
    EXPECT_EQ(names(program_.parent_path()), std::vector<std::string>{"vessora"});
}

// Without settings (the page test host) nothing is asked of any server.
TEST(UpdateCommands, WithoutSettings) {
    testing::TestBackend b;
    EXPECT_EQ(b.call("check_update"), std::unexpected(std::string("Could not check for updates: the update settings name no endpoint")));
    // The install fails with the words of a check, because unusable settings are noticed before
    // there is any package to install.
    EXPECT_EQ(b.call("install_update"), std::unexpected(std::string("Could not check for updates: the update settings name no endpoint")));
    EXPECT_TRUE(b.events.empty());
    EXPECT_EQ(b.restarts, 0);
}

}  // namespace
}  // namespace vessora::app
