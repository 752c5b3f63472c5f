// The self-updater: the maker's manifest checked over HTTPS, the package
// downloaded into memory and verified against the program's minisign key,
// then written over the program's own file.
//
// Everything here blocks (libcurl, the disk) and runs in the update
// commands' own tasks, one call after the other; nothing is kept between
// calls. Each failure is one description, which the commands put after
// "Could not check for updates: " or "The update could not be installed: ".
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/runtime.hpp"

namespace vessora::app {

struct Call;
struct Command;

// The key under "platforms" of the manifest that names this machine's package.
inline constexpr std::string_view UPDATE_PLATFORM = "linux-x86_64";
// A package held in memory is at most this long.
inline constexpr std::uint64_t UPDATE_PACKAGE_LIMIT = std::uint64_t{256} << 20;
// A manifest is a few hundred bytes; a longer answer is no manifest.
inline constexpr std::uint64_t UPDATE_MANIFEST_LIMIT = std::uint64_t{1} << 20;
inline constexpr std::chrono::milliseconds CHECK_TIME_LIMIT{30'000};
inline constexpr std::chrono::milliseconds INSTALL_TIME_LIMIT{600'000};

inline constexpr std::string_view CHECK_FAILED = "Could not check for updates: ";
inline constexpr std::string_view INSTALL_FAILED = "The update could not be installed: ";
inline constexpr std::string_view ALREADY_UP_TO_DATE = "This copy is already up to date.";
inline constexpr std::string_view UNSAVED_CHANGES =
    "the case has unsaved changes. Save or discard them, then install again.";
inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "update-progress";
inline constexpr std::string_view PROGRAM_ENDING = "the program is ending";

// What an updater is made from: the built-in settings, or a test's.
struct UpdaterSetup {
    std::string endpoint;  // the manifest's HTTPS address
    std::string pubkey;    // Base64 of a minisign public-key file
    std::string version;   // the running version, "major.minor.patch"
    // Certificates trusted in place of the system's; only tests set it.
    std::string ca_file{};
    std::uint64_t package_limit = UPDATE_PACKAGE_LIMIT;
};

// The built-in configuration's settings and version.
UpdaterSetup built_in_updater_setup();

// A minisign public key: its id and its Ed25519 key.
struct MinisignKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> key{};
};

// The Base64 text of a minisign public-key file (a comment line, then the
// key's own Base64 line).
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view file_base64);

// Whether `data` carries a good signature: `signature_base64` is the Base64
// text of a minisign signature file. Only a prehashed signature ("ED":
// Ed25519 over the BLAKE2b-512 of the data) by `key` passes, and only with a
// good global signature over the signature and its trusted comment.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                 const MinisignKey& key);

struct Updater {
    std::string endpoint;
    MinisignKey key;
    SemanticVersion current;
    std::string current_text;
    std::chrono::milliseconds limit{};  // of each request, from start to last byte
    std::string ca_file{};
    std::uint64_t package_limit = UPDATE_PACKAGE_LIMIT;
    // Asked about once a second while a request runs: true gives it up with
    // PROGRAM_ENDING, so a program that ends does not wait for a download.
    std::function<bool()> abandon{};
};

std::expected<Updater, std::string> build_updater(const UpdaterSetup& setup, std::chrono::milliseconds limit);

// An update the manifest offers: newer than the running version.
struct OfferedUpdate {
    std::string version;
    std::string current;
    std::string notes;      // "" when the manifest gives none
    std::string url;        // the package's address
    std::string signature;  // "" when the manifest gives none
    bool operator==(const OfferedUpdate&) const = default;
};

// What a manifest's text offers: nothing when its "version" is not newer
// than `current`; its package is the entry of UPDATE_PLATFORM under
// "platforms" when there is one, else the top level's "url" and "signature".
std::expected<std::optional<OfferedUpdate>, std::string> read_manifest(std::string_view text,
                                                                       SemanticVersion current,
                                                                       std::string_view current_text);

// Fetches the manifest from the endpoint and reads it.
std::expected<std::optional<OfferedUpdate>, std::string> check_for_update(const Updater& updater);

// Called after each piece of the package with the piece's length, and the
// package's length when the answer states one.
using ChunkCallback = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> length)>;

// The package's bytes, downloaded over HTTPS only (redirects too) and
// verified against the updater's key.
std::expected<std::string, std::string> download_update(const Updater& updater, const OfferedUpdate& update,
                                                        const ChunkCallback& on_chunk);

// The percentage to report after a piece of `piece` bytes, with `received`
// counting every byte so far: received × 100 ÷ length, rounded down, at most
// 100; nothing while the length is unknown or 0.
std::optional<std::uint64_t> chunk_step(std::uint64_t& received, std::uint64_t piece,
                                        std::optional<std::uint64_t> length);

// Writes `bytes` over the program's file: a new file beside it (mode 0755,
// flushed), renamed over it. `unsaved` is asked just before the rename: while
// it answers true, nothing is replaced and the description is UNSAVED_CHANGES.
std::expected<void, std::string> install_package(const std::filesystem::path& program_file, std::string_view bytes,
                                                 const std::function<bool()>& unsaved);

// The program's own file, resolved once at start (it reads as deleted once
// an update has replaced it); empty when the system does not say.
std::filesystem::path own_program_file();

// ---------------------------------------------------------------- the commands

// `check_update`'s answer when an update is offered.
struct UpdateInfo {
    static constexpr std::string_view json_name = "UpdateInfo";
    std::string version;
    std::string current;
    std::string notes;
    bool operator==(const UpdateInfo&) const = default;
};

// `check_update`: null, or UpdateInfo as JSON text; or the whole sentence.
std::expected<std::string, std::string> check_update(const UpdaterSetup& setup,
                                                     std::chrono::milliseconds limit = CHECK_TIME_LIMIT,
                                                     std::function<bool()> abandon = {});

// What `install_update` needs of the program around it.
struct InstallHooks {
    std::filesystem::path program_file;
    // Whether the page holds unsaved changes (DIRTY), asked at the last moment.
    std::function<bool()> unsaved;
    // Sends "update-progress" with its percent.
    std::function<void(std::uint64_t percent)> progress{};
    // Whether the program is ending: the requests give up (Updater::abandon).
    std::function<bool()> abandon{};
};

// `install_update`'s steps up to the restart: the whole sentence of a
// failure; success means the program file was replaced and the program is
// to restart.
std::expected<void, std::string> install_update(const UpdaterSetup& setup, const InstallHooks& hooks,
                                                std::chrono::milliseconds limit = INSTALL_TIME_LIMIT);

// Puts this process's image in place of the program file, started with no
// arguments (a link the old one was started with has been taken already).
// Returns only when that fails, with the reason.
std::string restart_program(const std::filesystem::path& program_file);

// The commands as the dispatcher starts them, with the services' settings and
// program file. Their requests run on a blocking worker: one that waits up
// to ten minutes on a download must not hold a task thread, which the page's
// other commands need. `install_update` sends each percent as
// "update-progress", asks DIRTY at the last moment, and then asks the shell
// for the restart; its answer does not reach the page, whose loop ends first.
std::expected<Job, std::string> check_update_command(const Call& call);
std::expected<Job, std::string> install_update_command(const Call& call);

// The rows of these commands in the command table.
std::span<const Command> updater_commands();

}  // namespace vessora::app
