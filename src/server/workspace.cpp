/*
 * Finds which workspace folder a document lies in and which configuration file applies to it. The
 * folder choice works on path components alone, while the configuration search probes the disk
 * directory by directory. That search takes a workspace folder as its upper limit, and its result
 * is paired with the document's own directory to form the settings source.
 */
#include "server/workspace.h"

#include <algorithm>
#include <system_error>

namespace tarnwick::server {

namespace {

// Component-wise: /ws holds /ws/a.py but not /ws2/a.py.
bool holds(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // Stops at the first differing component or at the shorter path's end, so reaching folder_end
    // means that folder is a prefix of path, or equal to it.
    auto [folder_end, path_end] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

}  // namespace

std::optional<std::filesystem::path> containing_folder(std::span<const WorkspaceFolder> folders,
                                                       const std::filesystem::path& document) {
    const WorkspaceFolder* best = nullptr;
    // The comparison is strict, so of two equally deep folders the earlier one wins.
    for (const WorkspaceFolder& folder : folders)
        if (holds(folder.path, document) &&
            (best == nullptr || std::distance(folder.path.begin(), folder.path.end()) >
                                    std::distance(best->path.begin(), best->path.end())))
            best = &folder;
    if (best == nullptr) return std::nullopt;
    return best->path;
}

std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& document,
                                                      const std::optional<std::filesystem::path>& workspace) {
    std::filesystem::path directory = document.parent_path();
    for (;;) {
        const std::filesystem::path candidate = directory / "pyproject.toml";
        std::error_code error;
        // An unreadable candidate counts as missing, as in `check`.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        // Tested after the probe, so the workspace folder and the root are searched too:
        // /ws/a/b.py with workspace /ws tries /ws/a, then /ws.
        if ((workspace && directory == *workspace) || !directory.has_relative_path()) return std::nullopt;
        directory = directory.parent_path();
    }
}

SettingsSource settings_for_document(const std::filesystem::path& document,
                                     const std::optional<std::filesystem::path>& workspace) {
    return SettingsSource{find_config_file(document, workspace), document.parent_path()};
}

}  // namespace tarnwick::server
