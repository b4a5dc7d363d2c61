// The [tool.tarnwick] configuration table.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

inline constexpr std::array<std::string_view, 6> DEFAULT_EXCLUDES = {
    ".git", ".venv", "venv", "__pycache__", "build", "dist"};

struct PerFileIgnore {
    std::string pattern;
    std::vector<std::string> selectors;
};

struct Settings {
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::vector<std::string> exclude;
    std::vector<PerFileIgnore> per_file_ignores;
    std::filesystem::path root;
};

Settings default_settings(std::filesystem::path root);

// The path without its last component, taken lexically (trailing
// separators ignored): empty for a bare name; nothing for "", "." and "/".
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path);

Result<Settings> load_settings(const std::optional<std::filesystem::path>& config,
                              const std::filesystem::path& start_directory);

// Checks select, then ignore, then every per-file-ignores selector.
Result<void> validate_selectors(const std::vector<std::string>& select, const std::vector<std::string>& ignore,
                                const std::vector<PerFileIgnore>& per_file_ignores);

}  // namespace tarnwick
