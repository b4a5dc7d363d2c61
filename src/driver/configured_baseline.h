// The baseline the configuration names (`baseline`), as a run uses it:
// read and matched by every run that is given no --baseline, rewritten by
// --update-baseline.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "discovery/discovery.h"
#include "output/output_formats.h"
#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

// What a run looked at: its files, standard input under its name, and
// everything below the directories it walked.
struct RunCoverage {
    const std::vector<CollectedFile>* files = nullptr;  // sorted by display name
    std::optional<std::string> stdin_name;
    std::unordered_set<std::string> directory_prefixes;  // display names with "/"; "" for the root itself
};

RunCoverage run_coverage(const std::vector<std::filesystem::path>& walked, const std::vector<CollectedFile>& files,
                         const std::filesystem::path& root, std::optional<std::string> stdin_name);
bool covers(const RunCoverage& coverage, std::string_view display_name);

// Removes the diagnostics the baseline records, keeping order; returns how
// many entries of paths the run looked at hid nothing.
Result<size_t> hide_configured_baseline(const std::filesystem::path& path, DiagnosticList& diagnostics,
                                        const SourceReader& read_source, const RunCoverage& coverage);

// Writes every diagnostic into the baseline, keeping the entries of paths
// the run did not look at; returns the number of entries written.
Result<size_t> update_configured_baseline(const std::filesystem::path& path, const DiagnosticList& diagnostics,
                                          const SourceReader& read_source, const RunCoverage& coverage);

}  // namespace tarnwick
