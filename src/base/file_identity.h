// What tells two names of one file apart from two files: the device and
// inode a stat(2) gives, the same through every hard or symbolic link.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwick {

struct FileIdentity {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const {
        return std::hash<uint64_t>{}(id.device * 0x9E3779B97F4A7C15ull ^ id.inode);
    }
};

}  // namespace tarnwick
