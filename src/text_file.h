// Whole-file reads of UTF-8 text, shared by every stage that reads input.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarnwick {

// The error is the system's description, or "stream did not contain valid
// UTF-8" for data that is not UTF-8.
std::expected<std::string, std::string> read_utf8_fd(int fd);
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace tarnwick
