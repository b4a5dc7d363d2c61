// Recording diagnostics in a baseline file and removing recorded ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "registry.h"

namespace tarnwick {

struct BaselineEntry {
    std::string path;
    std::string code;
    uint32_t start_byte;
    uint32_t end_byte;
};

struct Baseline {
    uint32_t version;
    std::vector<BaselineEntry> diagnostics;
};

// Writes the file and the confirmation line on standard error; returns an
// error message on failure (the old file is then left untouched).
std::optional<std::string> write_baseline(const std::filesystem::path& path,
                                          const std::vector<Diagnostic>& diagnostics);

// Removes the recorded diagnostics in place, keeping order; returns an
// error message on failure.
std::optional<std::string> apply_baseline(const std::filesystem::path& path,
                                          std::vector<Diagnostic>& diagnostics);

}  // namespace tarnwick
