// The [tool.tarnwick] configuration table.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "registry/registry.h"

namespace tarnwick {

inline constexpr std::array<std::string_view, 6> DEFAULT_EXCLUDES = {
    ".git", ".venv", "venv", "__pycache__", "build", "dist"};

struct PerFileIgnore {
    std::string pattern;
    std::vector<std::string> selectors;
};

// Whether the contract rules (rule_table.def) run on stub files.
enum class StubFiles : uint8_t { Check, SkipContractRules };

// What each file check reads of the settings beyond the enabled rules and
// the per-file ignores, in one struct: a new setting reaches every file
// check by joining it.
struct FileCheckSettings {
    RuleOptions rule_options;  // the [tool.tarnwick.<rule name>] tables
    StubFiles stub_files = StubFiles::Check;
};

struct Settings {
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::vector<std::string> exclude;
    std::vector<PerFileIgnore> per_file_ignores;
    FileCheckSettings file_check;
    std::filesystem::path root;
    std::optional<std::filesystem::path> file;  // the configuration file read, if any
    // `baseline`: the file that --update-baseline writes and every run
    // reads, relative to the configuration file's directory as given.
    std::optional<std::filesystem::path> baseline;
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
