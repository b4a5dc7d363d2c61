// Placeholder until file discovery lands: named files only.
#include "discovery.h"

namespace tarnwick {
// Compiles no pattern and cannot fail; `is_excluded` likewise keeps every path.
std::expected<ExcludeMatcher, std::string> build_exclude_matcher(const std::vector<std::string>&) {
    return ExcludeMatcher{};
}
bool is_excluded(const std::filesystem::path&, const ExcludeMatcher&, const std::filesystem::path&) { return false; }
// Case matters, and a file named just ".py" does not count, since `extension` is empty for it.
bool is_python_file(const std::filesystem::path& p) { return p.extension() == ".py" || p.extension() == ".pyi"; }
std::string display_name(const std::filesystem::path& p, const std::filesystem::path&) { return p.string(); }
std::expected<std::vector<CollectedFile>, std::vector<std::filesystem::path>> collect_files(
    const std::vector<std::filesystem::path>& paths, const ExcludeMatcher&, const std::filesystem::path& root) {
    std::vector<CollectedFile> out;
    std::vector<std::filesystem::path> missing;
    for (const auto& p : paths) {
        std::error_code ec;
        // All missing paths are gathered before failing; a single one discards the files found so
        // far. A path whose status cannot be read counts as missing.
        if (!std::filesystem::exists(p, ec)) { missing.push_back(p); continue; }
        // Directories are passed over silently, and the suffix of a named file is not checked.
        if (std::filesystem::is_regular_file(p, ec)) out.push_back({p, display_name(p, root)});
    }
    if (!missing.empty()) return std::unexpected(missing);
    return out;
}
}  // namespace tarnwick
