// The directory walker of file discovery: skips hidden entries, honours
// .ignore files everywhere and git's ignore sources inside a repository,
// never follows symbolic links, and reports the directories it cannot read.
// It works from open directory descriptors, so the depth of a tree is not
// limited by the system's maximum path length.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_identity.h"

namespace tarnwick {

// A directory whose entries the walk could not read.
struct SkippedDirectory {
    std::string path;
    std::string reason;  // the system's description
};

// One entry met by the walk: its path (the walked directory's path joined
// with the entry names), and the open directory that holds it with its name
// there, for metadata queries that work whatever the path's length. `type`
// is what the directory listing says of it (DT_REG, DT_LNK, ...; DT_UNKNOWN
// where the file system does not tell). `dir_fd` is open for the length of
// the call.
struct WalkEntry {
    const std::string& path;
    int dir_fd;
    const char* name;
    unsigned char type;
};

// Calls `on_entry` for every entry below `dir` that is not a directory
// (symbolic links included), in name order within each directory, depth
// first. `dir` itself is always walked, even when hidden or ignored.
// Returns the directories that could not be read, in walk order.
std::vector<SkippedDirectory> walk_directory(const std::filesystem::path& dir,
                                             const std::function<void(const WalkEntry& entry)>& on_entry);

// open(2) without the system's path length limit: a path too long for one
// call is opened a stretch of components at a time. The error is errno.
std::expected<int, int> open_any_depth(const std::string& path, int flags);

// Opens an input for reading without blocking (a FIFO put in the place of a
// file has no writer to wait for) and only when it is a regular file. The
// error is the system's description. The caller closes the descriptor.
struct OpenedFile {
    int fd;
    uint64_t size;  // when opened
    FileIdentity identity;
};
Result<OpenedFile> open_regular_file(const std::string& path);
Result<OpenedFile> open_regular_file_at(int dir_fd, const char* name);

// The whole content of a regular file (see above), up to 4 GiB; nothing
// when it cannot be opened or read, is not a regular file, or is larger.
std::optional<std::string> read_regular_file(const std::string& path);
std::optional<std::string> read_regular_file_at(int dir_fd, const char* name);

}  // namespace tarnwick
