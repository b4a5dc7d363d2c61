// A temporary directory tree for discovery tests, removed on destruction.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::testing_support {

struct TempTree {
    std::filesystem::path dir;

    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-discovery-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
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

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace tarnwick::testing_support
