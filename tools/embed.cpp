// Build-time helper: writes a C++ source that holds a file's bytes as a
// std::string_view named by the first argument, in namespace vessora::embedded.
#include <charconv>
#include <cstdio>
#include <string>

// Gathers the input's bytes in memory, builds the whole generated source as one string, and opens
// the output only when that text is complete. A wrong argument count returns 2 and a file that
// cannot be opened or written returns 1.
static void append_int(std::string& out, unsigned long long n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: vessora_embed SYMBOL INPUT OUTPUT\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::fprintf(stderr, "vessora_embed: cannot open %s\n", argv[2]);
        return 1;
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    std::fclose(in);

    std::string out = "#include <string_view>\nnamespace vessora::embedded {\n";
    out += "static const unsigned char data_[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out += "\n";
        // Without the cast a byte such as 0xFF could be a negative char and widen to a huge number
        // instead of 255.
        append_int(out, static_cast<unsigned char>(bytes[i]));
        out += ',';
    }
    // The closing 0 keeps the array non-empty for an empty input and is not counted in the length
    // written below. The extern declaration comes first because a const at namespace scope would
    // otherwise have internal linkage.
    out += "0};\nextern const std::string_view ";
    out += argv[1];
    out += ";\nconst std::string_view ";
    out += argv[1];
    out += "(reinterpret_cast<const char*>(data_), ";
    append_int(out, bytes.size());
    out += ");\n}\n";

    std::FILE* o = std::fopen(argv[3], "wb");
    if (!o || std::fwrite(out.data(), 1, out.size(), o) != out.size() || std::fclose(o) != 0) {
        std::fprintf(stderr, "vessora_embed: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
