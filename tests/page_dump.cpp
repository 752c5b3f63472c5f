// Prints what the program carries of its page, for the check from outside
// (tests/app/page_files_check.py): every table entry's path with its stored
// brotli stream in Base64, the script hashes and the served policy, as JSON.
#include <sodium.h>

#include <cstdio>
#include <string>

#include "app/page_files.hpp"
#include "engine/json.hpp"

int main() {
    using namespace vessora;
    json::Array files;
    for (const PageFile& f : page_table().files) {
        const std::string_view stored = *f.stored;
        std::string b64(sodium_base64_ENCODED_LEN(stored.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(stored.data()),
                          stored.size(), sodium_base64_VARIANT_ORIGINAL);
        b64.resize(b64.size() - 1);  // the terminating NUL
        files.push_back(json::Object{{"path", f.path}, {"stored", b64}});
    }
    json::Array hashes;
    for (std::string_view h : page_table().script_hashes) hashes.push_back(h);
    const std::string out = json::write_compact(
        json::Object{{"files", std::move(files)}, {"hashes", std::move(hashes)}, {"policy", page_policy()}});
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
