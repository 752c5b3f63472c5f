// Tries the JSON reader on a file: prints "ok" or the message with its place.
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/json.hpp"

namespace {

bool read_file(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

int usage() {
    std::fputs("usage: json_check FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return usage();
    std::string text;
    if (!read_file(argv[1], text)) {
        std::fprintf(stderr, "json_check: cannot read %s\n", argv[1]);
        return 2;
    }
    auto v = vessora::json::parse(text);
    if (!v) {
        std::fprintf(stdout, "%s\n", v.error().c_str());
        return 1;
    }
    std::fputs("ok\n", stdout);
    return 0;
}
