// A fresh folder under the system's temporary folder for one benchmark.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vessora::bench {

// Makes benchmarks an empty folder, whose name holds the process id to keep simultaneous runs
// apart, and fills it with files; callers remove it afterwards.
inline std::filesystem::path scratch_folder(std::string_view what) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("vessora-bench-{}-{}", ::getpid(), what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void put(const std::filesystem::path& p, std::string_view text) {
    // An ofstream creates a file but not its folders.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace vessora::bench
