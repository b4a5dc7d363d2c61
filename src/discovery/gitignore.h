// Ignore files in the gitignore format: parsing and matching one file's
// rules against paths relative to the directory the rules belong to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct IgnoreRule {
    std::string pattern;         // leading "!", leading "/" and trailing "/" removed
    bool negated = false;        // "!" re-includes
    bool dir_only = false;       // trailing "/": matches directories only
    bool basename_only = false;  // no "/" inside: matches the last component at any depth
};

struct IgnoreRules {
    std::vector<IgnoreRule> rules;  // in file order; later rules win
};

enum class IgnoreVerdict : unsigned char { None, Ignore, Include };

IgnoreRules parse_ignore_rules(std::string_view content);

// Reads and parses a file; nothing when it cannot be read or is not a
// regular file (a FIFO or a link to a device is skipped like a missing file).
std::optional<IgnoreRules> read_ignore_rules(const std::filesystem::path& path);
// The same for the file `name` of the open directory `dir_fd`.
std::optional<IgnoreRules> read_ignore_rules_at(int dir_fd, const char* name);

// `relative` (NUL-terminated, "/" separators, no leading "/") is the path
// below the directory the rules belong to; the verdict of the last rule
// that matches, or None.
IgnoreVerdict match_ignore_rules(const IgnoreRules& rules, const char* relative, bool is_dir);

// gitignore's wildcard matcher: `\` escapes, `[...]` classes with `!`/`^`,
// and with `pathname` set `*`, `?` and classes never match "/" while `**`
// between separators spans directories.
bool wildmatch(std::string_view pattern, std::string_view text, bool pathname);

// The user's global git ignore file: core.excludesFile from the user's git
// configuration, else git/ignore under the configuration directory.
std::optional<std::filesystem::path> global_git_ignore_path();

}  // namespace tarnwick
