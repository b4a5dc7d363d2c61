// Workspace folders and the configuration file a document falls under.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "server/linter_adapter.h"

namespace tarnwick::server {

struct WorkspaceFolder {
    std::string uri;
    std::filesystem::path path;  // absolute, lexically normal
};

// The innermost folder holding `document`, or nothing.
std::optional<std::filesystem::path> containing_folder(std::span<const WorkspaceFolder> folders,
                                                       const std::filesystem::path& document);

// The `pyproject.toml` that `check` run from the workspace folder would use
// for `document`: the nearest one from the document's folder up to the
// workspace folder, or up to the file system root outside any workspace.
std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& document,
                                                      const std::optional<std::filesystem::path>& workspace);

// Where the settings of `document` come from.
SettingsSource settings_for_document(const std::filesystem::path& document,
                                     const std::optional<std::filesystem::path>& workspace);

}  // namespace tarnwick::server
