// Recording diagnostics in a baseline file and removing recorded ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "registry/registry.h"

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

// Writes the file and returns the number of entries written; on failure
// the old file is left untouched.
Result<size_t> write_baseline(const std::filesystem::path& path, const std::vector<Diagnostic>& diagnostics);

// Removes the recorded diagnostics in place, keeping order.
Result<void> apply_baseline(const std::filesystem::path& path, std::vector<Diagnostic>& diagnostics);

}  // namespace tarnwick
