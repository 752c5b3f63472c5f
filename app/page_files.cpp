/*
 * Answers a request for a page file out of the packed table. serve_page_file normalises the
 * request path, tries it and its fallbacks through find_page_file, unpacks the file found and
 * picks its content type, adding the policy to HTML. The policy text is built once and kept, so
 * the views in an answer stay valid after the call.
 */
#include "app/page_files.hpp"

#include <brotli/decode.h>

#include "app/context.hpp"

namespace vessora {

const PageFile* find_page_file(std::string_view path) { return find_page_file(page_table(), path); }

const PageFile* find_page_file(const PageTable& t, std::string_view path) {
    if (t.slots.empty()) return nullptr;
    // The mask stands in for a modulo, so the slot count must be a power of two: 64 slots give
    // mask 63.
    const std::uint32_t mask = static_cast<std::uint32_t>(t.slots.size() - 1);
    const std::uint8_t slot = t.slots[page_path_hash(t.seed, path) & mask];
    // The empty marker is tested before it could be used as an index. The path is compared because
    // the hash keeps apart only the table's own paths; an unknown one can land on a taken slot.
    if (slot == NO_PAGE_FILE || t.files[slot].path != path) return nullptr;
    return &t.files[slot];
}

std::optional<std::string> unpack_page_file(const PageFile& file) {
    std::string out(file.size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written, so a stream that
    // decodes short is caught by the comparison with file.size.
    std::size_t size = out.size();
    const std::string_view stored = *file.stored;
    const BrotliDecoderResult r =
        BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()), &size,
                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // Steps over both digits, so decoded text is not decoded again: "%2541" gives
                // "%41".
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string_view content_type_of(std::string_view path, std::string_view bytes) {
    if (has_extension(path, "html")) return "text/html";
    if (has_extension(path, "js") || has_extension(path, "mjs")) return "text/javascript";
    if (has_extension(path, "css")) return "text/css";
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    return "application/octet-stream";
}

}  // namespace

std::string page_request_path(std::string_view request_path) {
    // Dropped before decoding, so an encoded slash at the end stays: "/a%2F" becomes "a/".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decoded(request_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    return path;
}

const std::string& page_policy() {
    static const std::string policy = [] {
        std::string p(app_context().content_security_policy);
        p += "; script-src 'self'";
        for (std::string_view h : page_table().script_hashes) {
            p += " '";
            p += h;
            p += '\'';
        }
        return p;
    }();
    return policy;
}

std::optional<ServedPageFile> serve_page_file(std::string_view request_path) {
    const std::string path = "/" + page_request_path(request_path);
    const PageFile* file = find_page_file(path);
    if (!file) file = find_page_file(path + ".html");
    if (!file) file = find_page_file(path + "/index.html");
    if (!file) file = find_page_file("/index.html");
    if (!file) return std::nullopt;
    std::optional<std::string> bytes = unpack_page_file(*file);
    if (!bytes) return std::nullopt;
    ServedPageFile out;
    // The type may be told from the unpacked bytes, so this comes before they are moved out.
    out.content_type = content_type_of(file->path, *bytes);
    if (out.content_type == "text/html") out.policy = page_policy();
    out.bytes = std::move(*bytes);
    return out;
}

}  // namespace vessora
