// The [tool.tarnwick] configuration table and its errors.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

namespace config_error {
struct Read { std::string path; std::string message; };
struct Parse { std::string path; std::string message; };
struct UnexpectedKey { std::string key; };
struct InvalidSelector { std::string selector; };
}  // namespace config_error

using ConfigError = std::variant<config_error::Read, config_error::Parse,
                                 config_error::UnexpectedKey, config_error::InvalidSelector>;

// The one-line message of a configuration error (without "error: ").
std::string config_error_message(const ConfigError& error);

Settings default_settings(std::filesystem::path root);

// The path without its last component, taken lexically (trailing
// separators ignored): empty for a bare name; nothing for "", "." and "/".
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path);

std::expected<Settings, ConfigError> load_settings(const std::optional<std::filesystem::path>& config,
                                                   const std::filesystem::path& start_directory);

// Checks select, then ignore, then every per-file-ignores selector.
std::expected<void, ConfigError> validate_selectors(const std::vector<std::string>& select,
                                                    const std::vector<std::string>& ignore,
                                                    const std::vector<PerFileIgnore>& per_file_ignores);

}  // namespace tarnwick
