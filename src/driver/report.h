// The report of a check run: the diagnostics in the chosen format, or
// their statistics, on standard output or into `--output-file`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/shared_text.h"
#include "driver/driver.h"
#include "output/output_formats.h"

namespace tarnwick {

// The checked texts, found again for the formats that show or hash source
// by the path handle that all diagnostics of one text share (a diagnostic's
// text_id), never by display name: standard input may be named as a
// checked file is.
struct CheckedTexts {
    std::vector<std::pair<SharedText, std::string>> files;  // a handle and its file's path, by handle
    SharedText stdin_handle;                                // standard input's, when kept
    std::optional<std::string> stdin_text;
};

// Puts `files` in the order the reader looks them up in, once all are in.
void sort_checked_texts(CheckedTexts& texts);

// Reads standard input from the copy kept, a file from disk with
// `read_file` (as the check read it). Each call gets the same text, since a
// renderer may run twice (output_file.h falls back to a named temporary
// file). The reader refers to `texts`, which must outlive it.
using FileReader = Result<std::string> (*)(const std::string& path);
SourceReader checked_text_reader(const CheckedTexts& texts, FileReader read_file);

// Renders and writes; `run` for the formats that read it. A reader that
// closed standard output early is not a failure.
Result<void> write_output(const DiagnosticList& diagnostics, const CheckOptions& options,
                          const SourceReader& read_source, const RunTotals* run = nullptr);

// SOURCE_DATE_EPOCH's seconds, which a report may show as its time: only a
// value of decimal digits that fits; otherwise none, and no time is shown.
std::optional<int64_t> source_date_epoch(const char* value);

}  // namespace tarnwick
