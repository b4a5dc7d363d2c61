// A temporary directory tree for discovery tests, removed on destruction.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::testing_support {

// Removes the entry `name` of the directory `dir_fd` and, for a directory,
// everything below it, by descriptor: trees deeper than the system's path
// length limit can be removed too.
inline void remove_at(int dir_fd, const char* name) {
    if (unlinkat(dir_fd, name, 0) == 0) return;
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, 0700);
    std::vector<std::string> names;
    if (DIR* d = fdopendir(dup(fd))) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        closedir(d);
    }
    for (const std::string& n : names) remove_at(fd, n.c_str());
    ::close(fd);
    unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Creates `depth` nested directories named `name` below `dir`, and the file
// `file` (with `content`) in the innermost one; returns the file's path.
inline std::string make_deep_chain(const std::filesystem::path& dir, const std::string& name, int depth,
                                   const std::string& file, const std::string& content) {
    std::string path = dir.string();
    std::filesystem::create_directories(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 0; k < depth && fd >= 0; ++k) {
        mkdirat(fd, name.c_str(), 0755);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    int out = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        (void)!::write(out, content.data(), content.size());
        ::close(out);
    }
    ::close(fd);
    return path + "/" + file;
}

struct TempTree {
    std::filesystem::path dir;

    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-discovery-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~TempTree() { remove_at(AT_FDCWD, dir.c_str()); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Creates a file (and its directories); a name ending in "/" makes a directory.
    void add(const std::string& relative, const std::string& content = "") const {
        std::filesystem::path p = dir / relative;
        if (relative.ends_with('/')) {
            std::filesystem::create_directories(p);
            return;
        }
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
};

// Runs `body` with the effective user and group of an unprivileged user
// when the tests run as root, whom file permissions do not stop.
template <typename F>
void as_unprivileged(F body) {
    bool switched = geteuid() == 0 && setegid(65534) == 0 && seteuid(65534) == 0;
    body();
    if (switched) (void)!(seteuid(0) == 0 && setegid(0) == 0);
}

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace tarnwick::testing_support
