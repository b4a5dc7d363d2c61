// file: URIs and the paths they name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

// The scheme of a URI (the text before the first ':'), empty when none.
std::string_view uri_scheme(std::string_view uri);

// The absolute, lexically normal path of a file: URI on this host; nothing
// for another scheme, a remote host or a malformed URI.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

std::string file_uri_from_path(const std::filesystem::path& path);

}  // namespace tarnwick::server
