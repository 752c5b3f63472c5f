// Build-time helper: packs the page's files for the program.
//
//   vessora_pack_page OUT_DIR /PATH=FILE ...
//
// Text files (html, js, css) get LF line ends; each file is written to
// OUT_DIR/page_N.br as one brotli stream, N its place in the argument list;
// OUT_DIR/page_table.cpp holds the table (path, stream, unpacked size), a
// perfect hash over the paths, and "sha256-" + Base64 of every script's LF
// bytes, so the served bytes and the policy's hashes cannot disagree.
#include <brotli/encode.h>
#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_files.hpp"

namespace {

using vessora::has_extension;

// Turns the arguments into a list of entries, searches for a hash seed that separates their paths,
// then compresses each entry and adds its row to the generated table source. An entry's index ties
// the output together: it names the stream file, gives the row in FILES and is the value kept in
// SLOTS, so the list must not be reordered once the search has begun. Bad arguments return 2, and
// failures of files or libraries return 1. The table source is written last, after every stream
// has been stored.
struct Entry {
    std::string path;
    std::string bytes;
    bool text = false;    // html, js, css: line ends made LF
    bool script = false;  // js: hashed
};

// Appends to out, so the caller passes an empty string. A zero from fread means either end of file
// or an error, and ferror tells them apart before the file is closed.
bool read_file(const std::string& name, std::string& out) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool write_file(const std::string& name, std::string_view bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may fail only when they are flushed.
    return std::fclose(f) == 0 && ok;
}

// CR LF and a lone CR both become LF.
std::string lf_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            // Skips the LF of a pair that has already been written as one, so CR CR LF gives two
            // line ends, not three.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string script_hash(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating NUL, which lets the buffer be joined below as a
    // C string.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("sha256-") + b64;
}

std::string number(unsigned long long n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

// A C++ string literal of plain ASCII text (paths and hashes).
std::string literal(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: vessora_pack_page OUT_DIR /PATH=FILE ...\n", stderr);
        return 2;
    }
    // A negative result is the only failure; libsodium returns 1 when it was already initialised.
    if (sodium_init() < 0) {
        std::fputs("vessora_pack_page: libsodium did not start\n", stderr);
        return 1;
    }
    const std::string out_dir = argv[1];
    std::vector<Entry> entries;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The split is at the first '=', so a file name may contain more of them but a page path
        // cannot.
        const std::size_t eq = arg.find('=');
        if (eq == std::string_view::npos || !arg.starts_with('/')) {
            std::fprintf(stderr, "vessora_pack_page: %s is not /PATH=FILE\n", argv[i]);
            return 2;
        }
        Entry e;
        e.path = std::string(arg.substr(0, eq));
        for (char c : e.path) {
            // The path ends up inside a string literal in the generated source. The casts make
            // bytes above 0x7F compare as large values where char is signed, so they fail the
            // upper bound; a space, 0x20, passes.
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) > 0x7E) {
                std::fprintf(stderr, "vessora_pack_page: the path %s is not plain ASCII\n", e.path.c_str());
                return 2;
            }
        }
        const std::string file(arg.substr(eq + 1));
        if (!read_file(file, e.bytes)) {
            std::fprintf(stderr, "vessora_pack_page: cannot read %s\n", file.c_str());
            return 1;
        }
        e.script = has_extension(e.path, "js") || has_extension(e.path, "mjs");
        e.text = e.script || has_extension(e.path, "html") || has_extension(e.path, "css");
        // This has to come before the size, the hash and the compression, which all use e.bytes
        // and so describe the same content.
        if (e.text) e.bytes = lf_text(e.bytes);
        entries.push_back(std::move(e));
    }
    // A slot holds an entry's index in one byte, and NO_PAGE_FILE marks an empty slot, so every
    // index must stay below that value.
    if (entries.size() >= vessora::NO_PAGE_FILE) {
        std::fputs("vessora_pack_page: too many files\n", stderr);
        return 2;
    }

    // The smallest power of two at least twice the number of files, and the
    // first seed under which no two paths share a slot.
    std::size_t slots = 1;
    while (slots < 2 * entries.size()) slots *= 2;
    std::uint32_t seed = 0;
    std::vector<std::uint8_t> table;
    for (;; ++seed) {
        table.assign(slots, vessora::NO_PAGE_FILE);
        bool clash = false;
        for (std::size_t i = 0; i < entries.size() && !clash; ++i) {
            // Because slots is a power of two, the mask keeps the low bits of the hash as a slot
            // number. Five files take slots through 1, 2, 4 and 8 to 16, so the mask is 15.
            std::uint8_t& slot = table[vessora::page_path_hash(seed, entries[i].path) & (slots - 1)];
            // An occupied slot is noted before it is overwritten. The spoilt table does no harm,
            // since the next seed starts by refilling it.
            if (slot != vessora::NO_PAGE_FILE) clash = true;
            slot = static_cast<std::uint8_t>(i);
        }
        if (!clash) break;
        // Bounds the search, which could otherwise run on without end: the same path given twice
        // lands in the same slot under every seed.
        if (seed == 1'000'000) {
            std::fputs("vessora_pack_page: no seed separates the paths\n", stderr);
            return 1;
        }
    }

    std::string src =
        "// Written by tools/pack_page.cpp when the program is built.\n"
        "#include \"app/page_files.hpp\"\n\nnamespace vessora::embedded {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) src += "extern const std::string_view page_" + number(i) + ";\n";
    src += "}\n\nnamespace vessora {\n\nnamespace {\n\nconstexpr PageFile FILES[] = {\n";
    std::string hashes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string packed(BrotliEncoderMaxCompressedSize(e.bytes.size()), '\0');
        // Goes in as the room available in packed and comes back as the length of the stream, to
        // which the buffer is then cut.
        std::size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                                   e.text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, e.bytes.size(), reinterpret_cast<const std::uint8_t*>(e.bytes.data()),
                                   &packed_size, reinterpret_cast<std::uint8_t*>(packed.data()))) {
            std::fprintf(stderr, "vessora_pack_page: brotli failed on %s\n", e.path.c_str());
            return 1;
        }
        packed.resize(packed_size);
        const std::string br = out_dir + "/page_" + number(i) + ".br";
        if (!write_file(br, packed)) {
            std::fprintf(stderr, "vessora_pack_page: cannot write %s\n", br.c_str());
            return 1;
        }
        // The size recorded is that of the unpacked bytes after the line ends were changed, so for
        // a text file with CR LF it is smaller than the size on disk.
        src += "    {" + literal(e.path) + ", &embedded::page_" + number(i) + ", " + number(e.bytes.size()) + "},\n";
        if (e.script) hashes += "    " + literal(script_hash(e.bytes)) + ",\n";
    }
    src += "};\n\nconstexpr std::string_view SCRIPT_HASHES[] = {\n" + hashes + "};\n\n";
    src += "constexpr std::uint8_t SLOTS[] = {";
    // Slots are written as decimal numbers, with empty ones keeping NO_PAGE_FILE. The seed written
    // after them must be the one that filled this table, or lookups would go to other slots.
    for (std::size_t i = 0; i < table.size(); ++i) src += (i ? ", " : "") + number(table[i]);
    src += "};\n\nconstexpr PageTable TABLE{FILES, SCRIPT_HASHES, " + number(seed) + "u, SLOTS};\n\n";
    src += "}  // namespace\n\nconst PageTable& page_table() { return TABLE; }\n\n}  // namespace vessora\n";
    const std::string table_file = out_dir + "/page_table.cpp";
    if (!write_file(table_file, src)) {
        std::fprintf(stderr, "vessora_pack_page: cannot write %s\n", table_file.c_str());
        return 1;
    }
    return 0;
}
