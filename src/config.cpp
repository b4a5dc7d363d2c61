// Placeholder until the configuration file lands.
#include "config.h"

namespace tarnwick {
std::string config_error_message(const ConfigError&) { return "config error"; }
Settings default_settings(std::filesystem::path root) {
    Settings s;
    s.select = {"TWK"};
    for (auto e : DEFAULT_EXCLUDES) s.exclude.emplace_back(e);
    s.root = std::move(root);
    return s;
}
// Reads nothing and cannot fail: the explicit path is ignored and `start` becomes the root of the
// defaults.
std::expected<Settings, ConfigError> load_settings(const std::optional<std::filesystem::path>&,
                                                   const std::filesystem::path& start) {
    return default_settings(start);
}
// Accepts every list, so a selector that names no rule passes here without an error.
std::expected<void, ConfigError> validate_selectors(const std::vector<std::string>&, const std::vector<std::string>&,
                                                    const std::vector<PerFileIgnore>&) {
    return {};
}
}  // namespace tarnwick
