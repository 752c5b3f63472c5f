// The page's files as the program carries them, and how a request for one is
// answered. The files of ui/ and three.js are packed when the program is built
// (tools/pack_page.cpp): line ends made LF, each file one brotli stream, a
// perfect hash over the paths, and the SHA-256 hash of every script. The
// window's URI scheme and the page test host both answer through
// serve_page_file, so they serve the same bytes under the same policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessora {

struct PageFile {
    std::string_view path;           // "/index.html", "/vendor/OrbitControls.js"
    const std::string_view* stored;  // the brotli stream
    std::size_t size;                // the file's length unpacked
};

struct PageTable {
    std::span<const PageFile> files;
    // "sha256-" and the Base64 digest of each script file's LF text, in table order.
    std::span<const std::string_view> script_hashes;
    // The perfect hash: a path's slot is page_path_hash(seed, path) masked to
    // the slots' size; a slot holds an index into files, or NO_PAGE_FILE.
    std::uint32_t seed;
    std::span<const std::uint8_t> slots;
};

inline constexpr std::uint8_t NO_PAGE_FILE = 0xFF;

// Written by the build (page_table.cpp in the build folder).
const PageTable& page_table();

// FNV-1a from a seed, with a final mix so that the low bits depend on every byte.
constexpr std::uint32_t page_path_hash(std::uint32_t seed, std::string_view path) {
    std::uint32_t h = 2166136261u ^ seed;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return h;
}

// Whether the path's last part ends in "." and the extension ("js").
constexpr bool has_extension(std::string_view path, std::string_view ext) {
    return path.size() > ext.size() && path.ends_with(ext) && path[path.size() - ext.size() - 1] == '.';
}

// The table's entry for a path ("/app.js"): one probe, one comparison.
const PageFile* find_page_file(std::string_view path);
const PageFile* find_page_file(const PageTable& table, std::string_view path);

// The file's bytes unpacked (a new buffer each call), or nothing when its
// stored stream does not decode to its recorded length.
std::optional<std::string> unpack_page_file(const PageFile& file);

// A request's path as the table names it: one trailing "/" dropped, percent
// escapes decoded, one leading "/" dropped, and an empty path made "index.html".
std::string page_request_path(std::string_view request_path);

// The policy an HTML answer carries: the configured one with "script-src"
// added, holding 'self' and the script hashes.
const std::string& page_policy();

struct ServedPageFile {
    std::string bytes;
    std::string_view content_type;
    std::string_view policy;  // empty for every answer but HTML
};

// The answer to a request of the page's own scheme: the file named by the
// path, else the path with ".html", else with "/index.html", else the
// document itself. Nothing only when not even index.html is in the table.
std::optional<ServedPageFile> serve_page_file(std::string_view request_path);

}  // namespace vessora
