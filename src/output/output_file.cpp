// The content goes through a stdio stream on a duplicate of the temporary
// file's descriptor, so renderers that write as they go never hold the whole
// document, and the descriptor stays open for linking it in.
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <expected>
#include <random>

namespace tarnwick {
namespace {

// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

// Runs the writer on a stream over a duplicate of `fd` and flushes it.
std::optional<std::string> write_content(int fd, const ContentWriter& write) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::strerror(errno);
    std::FILE* out = ::fdopen(copy, "w");
    if (out == nullptr) {
        std::string message = std::strerror(errno);
        ::close(copy);
        return message;
    }
    errno = 0;
    write(out);
    int error = std::fflush(out) != 0 || std::ferror(out) ? (errno != 0 ? errno : EIO) : 0;
    if (std::fclose(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) return std::strerror(error);
    return std::nullopt;
}

std::optional<std::string> write_in_place(const std::filesystem::path& path, const ContentWriter& write) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    auto error = write_content(fd, write);
    if (::close(fd) != 0 && !error) error = std::strerror(errno);
    return error;
}

// Writes the whole content with its final mode and flushes it to disk.
std::optional<std::string> fill(int fd, const ContentWriter& write, mode_t mode) {
    if (auto error = write_content(fd, write)) return error;
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return std::strerror(errno);
    return std::nullopt;
}

// The longest name the directory's file system takes.
size_t name_limit(const std::filesystem::path& dir) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// A hidden name beside the destination for the content before it replaces
// it: ".NAME.tmp-SUFFIX", with NAME cut (on a character boundary) so that
// the whole fits the file system's limit, since the destination's own name
// may already be as long as that.
std::filesystem::path temporary_name(const std::filesystem::path& dir, const std::filesystem::path& destination,
                                     std::string_view suffix, size_t limit) {
    const std::string tail = ".tmp-" + std::string(suffix);
    std::string name = destination.filename().string();
    const size_t room = limit > tail.size() + 1 ? limit - tail.size() - 1 : 0;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return dir / ("." + name + tail);
}

struct Replaced {
    bool unnamed_supported = true;  // false: nothing was done, use a named temporary file
    std::optional<std::string> error;
};

// The content goes to an unnamed file (O_TMPFILE) which gets a name only
// once it is whole and flushed, so a run killed while writing leaves nothing
// behind. A new destination is linked in directly; an existing one is
// replaced by renaming a freshly linked name over it.
Replaced replace_through_unnamed_file(const std::filesystem::path& dir, const std::filesystem::path& destination,
                                      const ContentWriter& write, mode_t mode) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return {false, {}};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (auto error = fill(fd, write, mode)) return {true, error};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    auto link_as = [&](const std::filesystem::path& name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    int error = link_as(destination);
    if (error == 0) return {};
    if (error != EEXIST) return {false, {}};  // say /proc is missing: the named way reports real errors
    std::random_device random;
    const size_t limit = name_limit(dir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", random());
        std::filesystem::path temporary = temporary_name(dir, destination, suffix, limit);
        error = link_as(temporary);
        if (error == EEXIST) continue;
        if (error != 0) return {false, {}};
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            std::string message = std::strerror(errno);
            ::unlink(temporary.c_str());
            return {true, message};
        }
        return {};
    }
    return {true, std::strerror(EEXIST)};
}

// The same through a named hidden file, for file systems without unnamed ones.
std::optional<std::string> replace_through_named_file(const std::filesystem::path& dir,
                                                      const std::filesystem::path& destination,
                                                      const ContentWriter& write, mode_t mode) {
    std::string pattern = temporary_name(dir, destination, "XXXXXX", name_limit(dir));
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::strerror(errno);
    if (auto error = fill(fd, write, mode)) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return error;
    }
    if (::close(fd) != 0 || ::rename(pattern.c_str(), destination.c_str()) != 0) {
        std::string message = std::strerror(errno);
        ::unlink(pattern.c_str());
        return message;
    }
    return std::nullopt;
}

// The file that writing through `target` reaches when it is a symbolic
// link, whether that file exists yet or not.
std::expected<std::filesystem::path, std::string> link_destination(const std::filesystem::path& target) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    if (::stat(target.c_str(), &st) == 0) {
        // A live link is resolved by the system; the links of /proc (say
        // /dev/stdout on a pipe) name no path, and are written through.
        std::error_code ec;
        auto resolved = std::filesystem::canonical(target, ec);
        return ec ? target : resolved;
    }
    // A dangling link names the file to create: follow its chain to the
    // end, each link's relative contents taken from its own directory.
    std::filesystem::path path = target;
    for (int links = 0; links < kMaxLinks; ++links) {
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        std::filesystem::path contents = std::filesystem::read_symlink(path, ec);
        if (ec) return std::unexpected(ec.message());
        path = contents.is_absolute() ? contents : path.parent_path() / contents;
    }
    return std::unexpected(std::strerror(ELOOP));
}

std::optional<std::string> replace(const std::filesystem::path& target, const ContentWriter& write) {
    // Replace the file a link points to, not the link.
    auto resolved = link_destination(target);
    if (!resolved) return resolved.error();
    const std::filesystem::path& destination = *resolved;
    struct stat st;
    mode_t mode;
    if (::stat(destination.c_str(), &st) == 0) {
        // A device or pipe (say /dev/null) must be written to, never replaced.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return write_in_place(destination, write);
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::filesystem::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    Replaced replaced = replace_through_unnamed_file(dir, destination, write, mode);
    if (replaced.unnamed_supported) return replaced.error;
    return replace_through_named_file(dir, destination, write, mode);
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, const ContentWriter& write) {
    if (auto error = replace(target, write)) return failure(std::move(*error), ErrorLocation{target.string()});
    return {};
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view text) {
    return replace_file(target, [text](std::FILE* out) { std::fwrite(text.data(), 1, text.size(), out); });
}

}  // namespace tarnwick
