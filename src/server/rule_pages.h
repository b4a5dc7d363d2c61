// The installed Markdown page of each rule, which diagnostics link to:
// <prefix>/share/doc/tarnwick/rules/TWKnnn.md, the prefix being the folder
// above the executable's. That holds for `cmake --install` into any prefix,
// the Debian package (/usr) and a Python environment alike.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "registry/registry.h"

namespace tarnwick::server {

// A file: URL per rule code; empty where the page is not on disk.
using RulePages = std::array<std::string, kRuleCodeCount>;

RulePages find_rule_pages(const std::filesystem::path& executable);

// The running program's own file, or an empty path when it cannot be told.
std::filesystem::path running_executable();

}  // namespace tarnwick::server
