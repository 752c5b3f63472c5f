// Reading a whole file for the hand tools in tests/.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include <fmt/format.h>

namespace vessora::tools {

// The whole of a regular file, or one sentence saying why not. Opened without
// blocking, so that a FIFO with no writer cannot hang the tool.
inline std::expected<std::string, std::string> read_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(fmt::format("The file {} does not exist.", path));
        return std::unexpected(fmt::format("The file {} could not be opened: {}.", path, std::strerror(errno)));
    }
    std::string out;
    std::string failure;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = fmt::format("The file {} could not be read: {}.", path, std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
        failure = fmt::format("{} is a folder, not a file.", path);
    } else if (!S_ISREG(st.st_mode)) {
        failure = fmt::format("{} is not a regular file.", path);
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                failure = fmt::format("The file {} could not be read: {}.", path, std::strerror(errno));
                break;
            }
        }
    }
    ::close(fd);
    if (!failure.empty()) return std::unexpected(failure);
    return out;
}

}  // namespace vessora::tools
