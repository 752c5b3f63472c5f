#include "app/folders.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "app/args.hpp"
#include "app/context.hpp"
#include "app/inbox.hpp"
#include "engine/interop.hpp"
#include "engine/util.hpp"

namespace vessora::app {

namespace {

namespace fs = std::filesystem;

// A user-dirs file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t USER_DIRS_LIMIT = 64 * 1024;

constexpr std::string_view DOCUMENTS_KEY = "XDG_DOCUMENTS_DIR";

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The text between the double quotes that open `s`, as a shell reads it:
// a backslash before $ ` " or \ stands for that character. None when `s`
// does not open with a quote or the quote is not closed.
std::optional<std::string> quoted_value(std::string_view s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return out;
        if (c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\").find(s[i + 1]) != std::string_view::npos) {
            out += s[++i];
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// One line's value of XDG_DOCUMENTS_DIR, or none when the line sets
// something else or sets it to a value we cannot use.
std::optional<fs::path> documents_line(std::string_view line, const fs::path& home) {
    line = skip_blanks(line);
    if (!line.starts_with(DOCUMENTS_KEY)) return std::nullopt;
    line = skip_blanks(line.substr(DOCUMENTS_KEY.size()));
    if (line.empty() || line.front() != '=') return std::nullopt;
    const auto value = quoted_value(skip_blanks(line.substr(1)));
    if (!value) return std::nullopt;
    const std::string_view v = *value;
    if (v == "$HOME" || v == "$HOME/") return home;
    if (v.starts_with("$HOME/")) return home / fs::path(v.substr(6));
    if (v.starts_with('/')) return fs::path(v);
    return std::nullopt;
}

// XDG_DOCUMENTS_DIR of a user-dirs file's text, from the last line that sets
// it to a usable value (as GLib reads the file). None when no line does.
std::optional<fs::path> documents_in_user_dirs(std::string_view text, const fs::path& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (auto p = documents_line(text.substr(0, end), home)) found = std::move(p);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return found;
}

const char* process_env(const char* name) { return std::getenv(name); }

std::string gio_failure(GError* error) {
    std::string text = fmt::format("Could not open it: {}", error->message);
    g_error_free(error);
    return text;
}

}  // namespace

std::optional<fs::path> user_documents_folder(EnvLookup env) {
    const char* home_text = env("HOME");
    if (home_text == nullptr || home_text[0] != '/') return std::nullopt;
    const fs::path home(home_text);
    const char* config_text = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const fs::path config = config_text != nullptr && config_text[0] == '/' ? fs::path(config_text) : home / ".config";
    if (auto text = read_shared_file(config / "user-dirs.dirs", USER_DIRS_LIMIT)) {
        if (auto documents = documents_in_user_dirs(*text, home)) return documents;
    }
    return home / "Documents";
}

std::optional<fs::path> user_documents_folder() { return user_documents_folder(process_env); }

std::expected<fs::path, std::string> shared_folder(const std::optional<fs::path>& documents) {
    if (!documents) return std::unexpected(std::string(NO_DOCUMENTS_FOLDER));
    return *documents / SHARED_FOLDER_NAME;
}

std::expected<fs::path, std::string> shared_subfolder(const std::optional<fs::path>& documents, std::string_view name) {
    auto shared = shared_folder(documents);
    if (shared) *shared /= name;
    return shared;
}

std::expected<fs::path, std::string> inbox_folder(const std::optional<fs::path>& documents) {
    auto shared = shared_folder(documents);
    if (shared) *shared /= fs::path("Inbox") / "Vessora";
    return shared;
}

void sweep_shared_folder(const std::optional<fs::path>& documents, Clock clock) {
    auto shared = shared_folder(documents);
    if (!shared) return;
    const std::uint64_t now = clock();
    const auto sweep = [now](const std::expected<OpenFolder, std::string>& folder, SweepRules rules) {
        rules.now_ns = now;
        if (folder) sweep_temporaries(*folder, rules);
    };
    const auto suggestion = [](std::string_view name) {
        return name.ends_with(".json") && is_suggestion_id(name.substr(0, name.size() - 5));
    };
    sweep(open_shared_folder(*shared / "Cases", 1, IfMissing::leave), {.old_form_ours = [](std::string_view name) {
              return name == "index.json" || (name.ends_with(".vcase") && is_case_id(name.substr(0, name.size() - 6)));
          }});
    sweep(open_shared_folder(*shared / "Apps", 1, IfMissing::leave), {.old_form_ours = [](std::string_view name) {
              return name == fmt::format("{}.json", app_context().product_name);
          }});
    auto root = open_shared_folder(*shared / "Inbox", 1, IfMissing::leave);
    if (!root) return;
    auto theirs = open_shared_subfolder(*root, "Granulon", IfMissing::leave);
    // Filings move files into this inbox, its `done` and its `sent`, and
    // nowhere else. Granulon writes into the inbox as well: only this
    // program's own names there.
    auto own = open_shared_subfolder(*root, "Vessora", IfMissing::leave);
    if (own) {
        auto done = open_shared_subfolder(*own, "done", IfMissing::leave);
        auto sent = open_shared_subfolder(*own, "sent", IfMissing::leave);
        sweep(own, {.filings = true});
        sweep(done, {.filings = true});
        // Before Granulon's inbox: a killed send is told by the twin that stands there.
        sweep(sent, {.old_form_ours = suggestion, .filings = true, .twin_in = theirs ? &*theirs : nullptr});
        if (done && sent) file_copies_of_filed_replies(*own, *sent, *done);
    }
    sweep(theirs, {.old_form_ours = suggestion});
}

std::string os_error_text(const std::error_code& ec) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
}

std::expected<void, std::string> open_in_shell(std::string_view target) {
    // Paths and links both arrive as C strings below: a NUL would cut them short.
    if (target.find('\0') != std::string_view::npos) {
        return std::unexpected(fmt::format("Could not open it: {}", std::generic_category().message(EINVAL)));
    }
    std::string uri(target);
    if (target.starts_with('/')) {
        GError* error = nullptr;
        gchar* file_uri = g_filename_to_uri(uri.c_str(), nullptr, &error);
        if (file_uri == nullptr) return std::unexpected(gio_failure(error));
        uri = file_uri;
        g_free(file_uri);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::unexpected(gio_failure(error));
    return {};
}

bool link_opens_here(std::string_view url) {
    if (!url.starts_with("https://")) return false;
    for (std::size_t i = 0, len = 0; i < url.size(); i += len) {
        const char32_t c = code_point_at(url, i, len);
        if (c < 0x20 || c == 0x7F || c == U'"' || is_white_space(c)) return false;
    }
    return true;
}

std::expected<void, std::string> open_link(std::string_view url) {
    if (!link_opens_here(url)) return std::unexpected(std::string("Only https links open from here."));
    return open_in_shell(url);
}

std::expected<fs::path, std::string> folder_to_open(const std::optional<fs::path>& documents, std::string_view which) {
    auto shared = shared_folder(documents);
    if (!shared) return shared;
    fs::path folder = which == "caseloads" ? *shared / "CaseLoads" : which == "cases" ? *shared / "Cases" : *shared;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    return folder;
}

std::expected<void, std::string> open_folder(const std::optional<fs::path>& documents, std::string_view which) {
    auto folder = folder_to_open(documents, which);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return open_in_shell(folder->native());
}

Answer open_link_command(const Call& call) {
    auto url = read_arg(call.args, url_arg, call.command);
    if (!url) return std::unexpected(std::move(url.error()));
    if (auto opened = open_link(*url); !opened) return std::unexpected(std::move(opened.error()));
    return "null";
}

Answer open_folder_command(const Call& call) {
    auto which = read_arg(call.args, which_arg, call.command);
    if (!which) return std::unexpected(std::move(which.error()));
    if (auto opened = open_folder(documents_folder(call.services), *which); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return "null";
}

CommandRows folder_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"open_link", synchronous, open_link_command},
        {"open_folder", task, open_folder_command},
    };
    return rows;
}

}  // namespace vessora::app
