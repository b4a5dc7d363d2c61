/*
 * Reads a descriptor or a path to its end and hands back the bytes only when the whole of them is
 * valid UTF-8.
 */
#include "text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text_util.h"

namespace tarnwick {

std::expected<std::string, std::string> read_utf8_fd(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so try again.
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    // Checked once at the end because a character may straddle two reads.
    if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    // The descriptor is closed here on success and failure alike; read_utf8_fd leaves it open.
    auto text = read_utf8_fd(fd);
    ::close(fd);
    return text;
}

}  // namespace tarnwick
