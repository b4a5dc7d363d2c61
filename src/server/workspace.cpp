#include "server/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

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
    // The folders are prefixes of the document's path, so one buffer cut back
    // to each and extended by the name serves as every candidate: the search
    // costs one pass over the path, however many components it has.
    const std::string& text = document.native();
    const size_t last_slash = text.rfind('/');
    if (last_slash == std::string::npos) return std::nullopt;  // documents have absolute paths
    // The search ends at the workspace folder when that holds the document.
    std::optional<size_t> stop_length;
    if (workspace && holds(*workspace, document)) stop_length = workspace->native().size();
    std::string candidate = text;
    for (size_t folder_length = last_slash;;) {
        candidate.resize(folder_length);
        candidate += "/pyproject.toml";
        struct stat status;
        // An unreadable candidate counts as missing, as in `check`; so does
        // one too long for the system to look up, without asking it.
        if (candidate.size() < PATH_MAX && ::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return std::filesystem::path(candidate);
        if (folder_length == 0 || (stop_length && folder_length <= *stop_length)) return std::nullopt;
        folder_length = text.rfind('/', folder_length - 1);
    }
}

SettingsSource settings_for_document(const std::filesystem::path& document,
                                     const std::optional<std::filesystem::path>& workspace) {
    return SettingsSource{find_config_file(document, workspace), document.parent_path()};
}

}  // namespace tarnwick::server
