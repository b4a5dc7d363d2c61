// A run must never write over what it reads: `--output-file m.py m.py`
// would replace the checked source with the report, and `--baseline b.json
// --output-file b.json` would empty the baseline the next run needs. Files
// are compared as files (device and inode, through links), not as paths,
// and before anything is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_identity.h"
#include "config/config.h"
#include "driver/driver.h"

namespace tarnwick {

// A file the run will replace, with the regular file its path names now.
struct WrittenFile {
    std::string_view option;  // how the error names it: "--output-file"
    std::filesystem::path path;
    std::optional<FileIdentity> existing;  // none: a new file, or a device such as /dev/null
};

// The regular file a path names now, through links; none for a path that
// names nothing yet, or anything but a regular file (writing to a device
// or pipe replaces no input).
std::optional<FileIdentity> existing_regular_file(const std::filesystem::path& path);

// Fails with "{option} {path} would replace {input_text}" when `output`
// is the file `input` is; `input_text` says which ("the baseline b.json").
Result<void> refuse_replacing(const WrittenFile& output, std::optional<FileIdentity> input, std::string_view input_text);

// The files one check run replaces.
struct RunOutputs {
    std::optional<WrittenFile> output_file;
    std::optional<WrittenFile> write_baseline;  // or the configured one --update-baseline writes
};

RunOutputs run_outputs(const CheckOptions& options, const Settings& settings);

// Whether an output names an existing regular file, which an input could be;
// when none does, no input need be looked at.
bool replaces_a_file(const RunOutputs& outputs);

// Refuses the run's outputs that are the input. `rewritable_by_baseline`:
// --write-baseline may rewrite it (a baseline is brought up to date in
// place); --output-file never may.
Result<void> refuse_replacing(const RunOutputs& outputs, std::optional<FileIdentity> input,
                              std::string_view input_text, bool rewritable_by_baseline = false);

// The same for the inputs known before any source is read: the
// configuration file and the baselines. A further one is one more row.
Result<void> refuse_replacing_named_inputs(const RunOutputs& outputs, const CheckOptions& options,
                                           const Settings& settings);

}  // namespace tarnwick
