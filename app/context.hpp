// What the program carries built in instead of a configuration file: its
// identity and version, its one window, the page's content security policy,
// the deep-link scheme and the updater's settings. Constant data, read from
// any thread; the page's own files are in page_files.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/util.hpp"

namespace vessora {

// A version of three numbers, "major.minor.patch".
struct SemanticVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    friend constexpr auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
};

// "0.25.0" read as its three numbers; nothing for any other shape (a missing
// or empty part, a sign, a leading zero, a number past 32 bits).
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    std::array<std::uint32_t, 3> parts{};
    std::size_t i = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        std::uint64_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (n > 0xFFFFFFFFu) return std::nullopt;
            ++i;
        }
        if (i == start || (text[start] == '0' && i - start > 1)) return std::nullopt;
        parts[k] = static_cast<std::uint32_t>(n);
    }
    if (i != text.size()) return std::nullopt;
    return SemanticVersion{parts[0], parts[1], parts[2]};
}

// The one window. The shell makes no window by itself; the start-up step
// builds it from this record.
struct WindowRecord {
    std::string_view label;
    bool created_by_shell;  // false: start-up makes it
    std::string_view page;  // a path of the page's files
    std::string_view title;
    int width, height;          // content size, logical pixels
    int min_width, min_height;  // no maximum; the system places it
};

struct UpdaterSettings {
    std::string_view endpoint;     // the manifest's HTTPS address
    std::string_view pubkey;       // Base64 of a minisign public-key file
    std::string_view install_mode;
};

struct AppContext {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    SemanticVersion semantic_version;
    std::string_view description;
    std::string_view short_name;
    std::string_view author;
    WindowRecord window;
    // The configured policy; the served one adds "script-src" (page_policy()).
    std::string_view content_security_policy;
    std::string_view deep_link_scheme;
    UpdaterSettings updater;
};

// The update manifest's path on the maker's update server.
inline constexpr std::string_view UPDATE_MANIFEST_PATH = "/vessora/latest.json";

const AppContext& app_context();

}  // namespace vessora
