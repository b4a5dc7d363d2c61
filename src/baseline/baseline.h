// Recording diagnostics in a baseline file and removing recorded ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

struct BaselineEntry {
    std::string path;
    std::string code;
    uint32_t start_byte;
    uint32_t end_byte;
    // Written by --update-baseline, read for the configured baseline only;
    // a reader that knows the four members above ignores it.
    std::optional<std::string> fingerprint = std::nullopt;
};

struct Baseline {
    uint32_t version;
    std::vector<BaselineEntry> diagnostics;
};

// Writes the file and returns the number of entries written; on failure
// the old file is left untouched.
Result<size_t> write_baseline(const std::filesystem::path& path, const DiagnosticList& diagnostics);

// The display names of the files a run looked at: entries of others are
// neither reported as stale nor dropped by an update.
using CoveredPath = std::function<bool(std::string_view display_name)>;

// Removes the recorded diagnostics in place, keeping order. Returns how
// many entries matched no diagnostic, counting only entries of paths
// `covered` accepts (every entry without it).
Result<size_t> apply_baseline(const std::filesystem::path& path, DiagnosticList& diagnostics,
                              const CoveredPath& covered = {});

// ------------------------------------------------------------------------
// The configured baseline (`baseline` in the configuration): entries that
// carry a fingerprint match a finding wherever it moves in its file, and
// one entry hides one finding.

// Reads it with the entries' fingerprints; a file that does not exist (the
// first run) is a baseline without entries. Errors as apply_baseline's.
Result<Baseline> read_configured_baseline(const std::filesystem::path& path);

// The fingerprint of each of one file's diagnostics, given in the driver's
// order, from `text`, the file's source: a hash of the code, the flagged
// text (comments left out, white space runs folded), the qualified name of
// the classes and functions around its start ("Store.put"), and how many
// earlier diagnostics of the file share these. Moving the code within the
// file, lines added above or beside it, re-indenting and renaming other
// things keep it; so does a noqa comment. Empty for a diagnostic whose range
// does not lie in `text` (the file changed since it was checked).
std::vector<std::string> fingerprint_diagnostics(std::string_view text, std::span<const Diagnostic> diagnostics);

// Removes, in place and keeping order, each diagnostic an entry records:
// first by fingerprint (same path, code and fingerprint; `fingerprints` is
// aligned with the list's order, empty where unknown), then the entries
// without one by byte range (same path, code, start and end). Each entry
// hides one diagnostic. Returns how many entries of covered paths hid
// nothing.
size_t hide_recorded(const Baseline& baseline, DiagnosticList& diagnostics,
                     std::span<const std::string> fingerprints, const CoveredPath& covered);

// The entries that record `diagnostics` with their fingerprints, and the
// old entries of paths the run did not cover, in the driver's order.
std::vector<BaselineEntry> updated_entries(const Baseline& old, const DiagnosticList& diagnostics,
                                           std::span<const std::string> fingerprints, const CoveredPath& covered);

// Writes the entries in the layout write_baseline uses, with each
// fingerprint as a fifth member.
Result<void> write_baseline_entries(const std::filesystem::path& path, const std::vector<BaselineEntry>& entries);

}  // namespace tarnwick
