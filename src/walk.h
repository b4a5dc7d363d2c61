// The directory walker of file discovery: skips hidden entries, honours
// .ignore files everywhere and git's ignore sources inside a repository,
// never follows symbolic links, and skips whatever it cannot read.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tarnwick {

// Calls `on_entry` with the path (`dir` joined with the entry names) of
// every entry below `dir` that is not a directory (symbolic links
// included), in name order within each directory, depth first. `dir`
// itself is always walked, even when hidden or ignored.
void walk_directory(const std::filesystem::path& dir, const std::function<void(const std::string& path)>& on_entry);

}  // namespace tarnwick
