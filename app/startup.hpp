// The start of the program, as plain functions the shell (app/shell/
// application.cpp) runs and the tests run without a window: the checked
// context, the local data folder, the setup step in its four steps and the
// main window's attempts.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/page_files.hpp"

namespace vessora {

// The exit status of a start that failed; every ordinary end is 0.
inline constexpr int START_FAILED_STATUS = 101;

// "error while running Vessora: " and the error: the one line a failed start
// writes to standard error.
std::string start_failure_line(std::string_view error);

// The program's context with the page files it serves: refused, with the one
// line to write, when the window's page is not among the files or does not
// unpack (a broken build), before anything of the window exists.
std::expected<const AppContext*, std::string> load_app_context(const PageTable& files);

// The program's own local data folder: $XDG_DATA_HOME (when absolute, else
// $HOME/.local/share) joined with the identifier. `env` looks a name up as
// getenv does. Nothing is created.
std::expected<std::filesystem::path, std::string> local_data_folder(const char* (*env)(const char*),
                                                                    std::string_view identifier);

// The main window is tried up to seven times, 600 ms apart; the last three
// tries each take a fresh web-view data folder ("webview-1" to "webview-3" in
// the local data folder, used as found), in case the usual one is what fails.
inline constexpr int MAIN_WINDOW_ATTEMPTS = 7;
inline constexpr int FIRST_FRESH_FOLDER_ATTEMPT = 5;
inline constexpr std::chrono::milliseconds WINDOW_RETRY_PAUSE{600};

struct WindowAttempt {
    int number = 1;                                   // 1 to 7
    std::optional<std::filesystem::path> data_folder;  // none: the usual folder
    bool operator==(const WindowAttempt&) const = default;
};

struct AttemptFailure {
    std::string error;
    // The window cannot be made at all (its record is unusable): trying again
    // would fail the same way, so nothing more is tried.
    bool final = false;
};

using TryWindow = std::function<std::expected<void, AttemptFailure>(const WindowAttempt&)>;
using LocalDataFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// Runs the attempts until one stands: pauses after each failure but the
// last. The error is the last attempt's, a final failure's, or the local data
// folder's when a fresh folder is due and it cannot be found.
std::expected<void, std::string> make_main_window(const LocalDataFolder& local_data, const TryWindow& try_window,
                                                  const std::function<void()>& pause);

// The setup step, once, on the main thread, before any window event. Only the
// window can fail it; a step left empty is skipped.
struct SetupSteps {
    // 1–2. Keeps a link given at launch as the pending link. Links that come
    // while the program runs arrive as second launches, so no listener is
    // registered here.
    std::function<void()> start_link;
    // 3. The main window.
    LocalDataFolder local_data;
    TryWindow try_window;
    std::function<void()> pause;
    // 4. Clears what a killed run left in the shared folder, before any
    // command can look there (sweep_shared_folder), then writes the
    // presence file; a failure there is only a warning.
    std::function<void()> sweep_shared_folder;
    std::function<void()> write_presence;
};

std::expected<void, std::string> run_setup(const SetupSteps& steps);

}  // namespace vessora
