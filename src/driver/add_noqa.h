// `check --add-noqa`: the noqa comments that silence the diagnostics a run
// reports, written into their files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "discovery/discovery.h"
#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

// Checks a source text as the run checked its files.
using CheckText = std::function<FileDiagnostics(std::string text, std::string_view display_name)>;
// Checks a collected file's text as the run checked that file.
using CheckCollected = std::function<FileDiagnostics(std::string text, const CollectedFile& file)>;

struct AddedNoqa {
    size_t directives = 0;     // codes added to lines
    size_t files = 0;          // files rewritten
    size_t unsilenceable = 0;  // diagnostics no noqa comment can silence
    // Files that changed since they were checked, left as they are.
    std::vector<std::string> changed;
    // What stopped it. Errors found before the first write (unreadable or
    // read-only files, an encoding that cannot be written back) leave every
    // file untouched; a failed write leaves the files written before it
    // whole, and the rest untouched.
    std::vector<Error> errors;
};

// Adds noqa comments for `diagnostics` (the run's, after the baseline, in
// the driver's order) to the collected files they name. Each file is read
// and checked again, its comments are placed for the diagnostics found in
// both checks, and it is replaced atomically only while it still holds the
// bytes that were planned on.
AddedNoqa add_noqa_comments(const DiagnosticList& diagnostics, const std::vector<CollectedFile>& files,
                            const CheckCollected& check_file_text);

}  // namespace tarnwick
