// The report of a check run: the diagnostics in the chosen format, or
// their statistics, on standard output or into `--output-file`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "base/error.h"
#include "driver/driver.h"
#include "output/output_formats.h"

namespace tarnwick {

// Reads a checked text again by its display name, for the formats that
// show or hash source: standard input from `stdin_text` (the copy kept of
// it), a file from disk with `read_file` (as the check read it). Each call gets the same text, since a renderer may
// run twice (output_file.h falls back to a named temporary file). The
// reader refers to `files` and `stdin_text`, which must outlive it.
using FileReader = Result<std::string> (*)(const std::string& path);
SourceReader checked_text_reader(const std::vector<CollectedFile>& files, const CheckOptions& options,
                                 const std::optional<std::string>& stdin_text, FileReader read_file);

// Renders and writes. A reader that closed standard output early is not a
// failure.
Result<void> write_output(const std::vector<Diagnostic>& diagnostics, const CheckOptions& options,
                          const SourceReader& read_source);

}  // namespace tarnwick
