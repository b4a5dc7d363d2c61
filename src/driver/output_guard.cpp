/*
 * Records which existing regular files a run's outputs name, and fails when one of them is also an
 * input. run_outputs takes each output's identity once; the refuse_replacing overloads then
 * compare an input's identity with those records, so both steps belong before the first write. The
 * first conflict found becomes the error.
 */
#include "driver/output_guard.h"

#include <sys/stat.h>

namespace tarnwick {

std::optional<FileIdentity> existing_regular_file(const std::filesystem::path& path) {
    struct stat st;
    // stat follows links, so a symlink yields its target's identity. A failed stat, whatever its
    // cause, gives none.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

Result<void> refuse_replacing(const WrittenFile& output, std::optional<FileIdentity> input, std::string_view input_text) {
    // Two missing identities must not count as equal: an output with no regular file behind it
    // replaces nothing.
    if (!output.existing || !input || *output.existing != *input) return {};
    return failure(std::string(output.option) + " " + output.path.native() + " would replace " + std::string(input_text));
}

RunOutputs run_outputs(const CheckOptions& options, const Settings& settings) {
    auto written = [](std::string_view option, const std::filesystem::path& path) {
        return WrittenFile{option, path, existing_regular_file(path)};
    };
    RunOutputs out;
    if (options.output_file) out.output_file = written("--output-file", *options.output_file);
    if (options.write_baseline) out.write_baseline = written("--write-baseline", *options.write_baseline);
    // Both baseline options share one slot; assigned last, the configured baseline would take it
    // if both were set.
    if (options.update_baseline && settings.baseline)
        out.write_baseline = written("--update-baseline", *settings.baseline);
    return out;
}

bool replaces_a_file(const RunOutputs& outputs) {
    return (outputs.output_file && outputs.output_file->existing) ||
           (outputs.write_baseline && outputs.write_baseline->existing);
}

Result<void> refuse_replacing(const RunOutputs& outputs, std::optional<FileIdentity> input,
                              std::string_view input_text, bool rewritable_by_baseline) {
    if (outputs.output_file)
        if (auto refused = refuse_replacing(*outputs.output_file, input, input_text); !refused) return refused;
    // With b.json as the baseline, `--write-baseline b.json` skips this test, while `--output-file
    // b.json` was already refused above.
    if (outputs.write_baseline && !rewritable_by_baseline)
        if (auto refused = refuse_replacing(*outputs.write_baseline, input, input_text); !refused) return refused;
    return {};
}

Result<void> refuse_replacing_named_inputs(const RunOutputs& outputs, const CheckOptions& options,
                                           const Settings& settings) {
    if (!replaces_a_file(outputs)) return {};
    // Rows refer to the optionals in `options` and `settings` without copying them; an unset one
    // is skipped below.
    const struct {
        std::string_view what;
        const std::optional<std::filesystem::path>& path;
        bool rewritable_by_baseline;
    } inputs[] = {
        {"the configuration file ", settings.file, false},
        {"the baseline ", options.baseline, true},
        {"the baseline ", options.write_baseline, true},  // for --output-file: the one written
        {"the baseline ", settings.baseline, true},        // the configured one, read or updated
    };
    for (const auto& input : inputs) {
        if (!input.path) continue;
        if (auto refused = refuse_replacing(outputs, existing_regular_file(*input.path),
                                            std::string(input.what) + input.path->native(), input.rewritable_by_baseline);
            !refused)
            return refused;
    }
    return {};
}

}  // namespace tarnwick
