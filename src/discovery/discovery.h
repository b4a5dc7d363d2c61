// Turning command-line paths into the files to check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "discovery/glob.h"
#include "discovery/walk.h"

namespace tarnwick {

struct CollectedFile {
    std::string path;  // as given or as the walk formed it
    std::string display_name;
    // In bytes when found, for a caller that takes each file as found (a
    // pool starts the largest first); without one, a file the directory
    // listing shows as regular is not looked at, and this stays 0.
    uint64_t size = 0;
    size_t found = 0;   // its number in the order the walk found the files
    // True when another file had the same display name, so this one's is
    // the escaped form (see collect_files). Patterns still match the name
    // as found, display_name(path, root), as the walk reported it.
    bool escaped_name = false;
};

struct ExcludeMatcher {
    GlobSet patterns;
};

// Fails with "invalid exclude pattern: {}".
Result<ExcludeMatcher> build_exclude_matcher(const std::vector<std::string>& patterns);

bool is_excluded(const std::filesystem::path& path, const ExcludeMatcher& matcher,
                 const std::filesystem::path& root);

bool is_python_file(const std::filesystem::path& path);

// The path relative to root (component-wise), as UTF-8 text with U+FFFD for
// invalid bytes and backslashes turned into forward slashes.
std::string display_name(const std::filesystem::path& path, const std::filesystem::path& root);

struct CollectedFiles {
    std::vector<CollectedFile> files;  // sorted and unique by display name
    std::vector<SkippedDirectory> skipped_directories;  // in walk order
    // The paths that do not exist, as written, each once, in order. Whether
    // that ends the run is the caller's decision.
    std::vector<std::filesystem::path> missing_paths;
};

// Called with each file the walk finds and does not exclude, in the order
// found, before the list is sorted, named-twice files are dropped and
// shared names made distinct: a caller may start on the files while the
// walk goes on. A file the walk found in a directory comes with its entry
// there, so it can be opened by its name in the directory's descriptor
// while the call lasts; a file given as a path comes without.
// The listing says which entries are regular files: those are not looked
// at (their size stays 0 and is known once opened), the others are
// stat'ed through their links.
using FoundFile = std::function<void(const CollectedFile&, const WalkEntry* found_in)>;

// The files to check and the directories whose files went unchecked
// because they could not be read. A file reached by two paths is kept once.
// Distinct files whose display names are equal (a backslash and a slash,
// or different bytes that are not UTF-8, look alike) each get the escaped
// form of their relative path instead: a backslash as "\\", a byte that is
// not UTF-8 as "\xHH", all else as it is (a path outside root is made
// absolute first); so every file keeps a name of its own that leads back
// to it, and no other file's name changes.
CollectedFiles collect_files(
    const std::vector<std::filesystem::path>& paths, const ExcludeMatcher& matcher,
    const std::filesystem::path& root, const FoundFile& on_found = {});

}  // namespace tarnwick
