/*
 * Holds the steps of a start that can be decided without a window: checking the page's files,
 * finding the data folder and retrying the main window. Failures travel back as sentences in
 * std::expected. The window, the pause and the environment come in as functions, so the caller
 * decides what each really does.
 */
#include "app/startup.hpp"

#include <fmt/format.h>

namespace vessora {

std::string start_failure_line(std::string_view error) {
    return fmt::format("error while running Vessora: {}", error);
}

std::expected<const AppContext*, std::string> load_app_context(const PageTable& files) {
    const AppContext& context = app_context();
    const std::string page = fmt::format("/{}", context.window.page);
    const PageFile* file = find_page_file(files, page);
    std::string problem;
    if (!file) problem = fmt::format("the page's files hold no {}", context.window.page);
    else if (!unpack_page_file(*file)) problem = fmt::format("the page's {} does not unpack", context.window.page);
    if (!problem.empty()) return std::unexpected("Vessora's built-in context could not be made: " + problem);
    return &context;
}

std::expected<std::filesystem::path, std::string> local_data_folder(const char* (*env)(const char*),
                                                                    std::string_view identifier) {
    // A relative XDG_DATA_HOME is to be ignored, as if unset.
    const char* data = env("XDG_DATA_HOME");
    if (data && *data == '/') return std::filesystem::path(data) / identifier;
    const char* home = env("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".local" / "share" / identifier;
    return std::unexpected(std::string("Could not find the local data folder."));
}

std::expected<void, std::string> make_main_window(const LocalDataFolder& local_data, const TryWindow& try_window,
                                                  const std::function<void()>& pause) {
    std::string error;
    for (int n = 1; n <= MAIN_WINDOW_ATTEMPTS; ++n) {
        WindowAttempt attempt;
        attempt.number = n;
        if (n >= FIRST_FRESH_FOLDER_ATTEMPT) {
            auto folder = local_data();
            if (!folder) return std::unexpected(std::move(folder.error()));
            // Attempts 1 to 4 leave the folder unset; attempt 5 gives 5 - 5 + 1 = 1, so
            // "webview-1", and attempt 7 gives "webview-3".
            attempt.data_folder = *folder / fmt::format("webview-{}", n - FIRST_FRESH_FOLDER_ATTEMPT + 1);
        }
        auto built = try_window(attempt);
        if (built) return {};
        if (built.error().final) return std::unexpected(std::move(built.error().error));
        // Each failure overwrites the one before, so the last attempt's error is what the caller
        // sees.
        error = std::move(built.error().error);
        if (n < MAIN_WINDOW_ATTEMPTS) pause();
    }
    return std::unexpected(std::move(error));
}

std::expected<void, std::string> run_setup(const SetupSteps& steps) {
    if (steps.start_link) steps.start_link();
    // A failed window returns here, so neither the sweep nor the presence file is reached.
    if (auto window = make_main_window(steps.local_data, steps.try_window, steps.pause); !window) return window;
    if (steps.sweep_shared_folder) steps.sweep_shared_folder();
    if (steps.write_presence) steps.write_presence();
    return {};
}

}  // namespace vessora
