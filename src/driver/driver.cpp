#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string_view>

#include "baseline/baseline.h"
#include "driver/add_noqa.h"
#include "driver/configured_baseline.h"
#include "config/config.h"
#include "discovery/discovery.h"
#include "check/file_check.h"
#include "driver/output_guard.h"
#include "driver/report.h"
#include "output/output.h"
#include "driver/parallel.h"
#include "registry/registry.h"
#include "base/source.h"
#include "base/text_file.h"

namespace tarnwick {

namespace {
constexpr uint8_t kError = 2;

// The source reader refuses text that is not UTF-8 (after decoding a
// declared encoding), so the parser need not check it again.
constexpr pyparser::TextCheck kReadSourceIsUtf8 = pyparser::TextCheck::ValidUtf8;

bool is_stdin_path(const std::filesystem::path& path) { return path.native() == "-"; }

// One line on standard error. Its texts come from outside (file names,
// configuration keys, the system's descriptions that quote them), so
// control characters are escaped as the concise format escapes them: the
// message stays one line and cannot drive the terminal or forge a line.
void write_stderr_line(std::string_view line) {
    std::string text = visible(line);
    text += '\n';
    // Nothing sensible is left to do when standard error itself fails.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

uint8_t report_error(const Error& error) {
    write_stderr_line("error: " + error.message);
    return kError;
}

// The directory from which the configuration file is searched.
std::filesystem::path start_directory(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty() || is_stdin_path(paths.front())) return ".";
    const std::filesystem::path& first = paths.front();
    std::error_code ec;
    if (std::filesystem::is_directory(first, ec)) return first;
    // A bare file name has the empty parent, which stands for the current
    // directory: the configuration is then found as "pyproject.toml".
    return lexical_parent(first).value_or(".");
}

// A collected file, opened at any depth, without waiting on a FIFO that
// took its place since the walk, and only while it is still a regular file.
Result<std::string> read_source_file(const std::string& path) {
    auto opened = open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    auto text = read_python_source_fd(opened->fd, opened->size);
    ::close(opened->fd);
    return text;
}

// Appends each file's list, in collection order (moved: nothing is copied).
void join_diagnostics(DiagnosticList& diagnostics, std::vector<FileDiagnostics>& per_file) {
    diagnostics.files.reserve(diagnostics.files.size() + per_file.size());
    for (FileDiagnostics& file : per_file)
        if (!file.empty()) diagnostics.files.push_back(std::move(file));
    std::vector<FileDiagnostics>().swap(per_file);
}

// The outcome of `--add-noqa` on standard error: what changed, what could
// not be, and why it stopped.
uint8_t report_added_noqa(const AddedNoqa& added) {
    for (const std::string& path : added.changed)
        write_stderr_line("warning: " + path + " changed since it was checked; no noqa comments were added to it");
    if (added.errors.empty() || added.files > 0) {
        write_stderr_line("Added " + std::to_string(added.directives) + " noqa directives to " +
                          std::to_string(added.files) + " files.");
        if (added.unsilenceable > 0)
            write_stderr_line(std::to_string(added.unsilenceable) + " findings cannot be silenced with noqa.");
    }
    for (const Error& error : added.errors) report_error(error);
    return added.errors.empty() ? 0 : kError;
}

// Checks one file; stores its number of lines in `lines` when the report
// shows them.
using CheckOne = std::function<Result<FileDiagnostics>(const std::string& path, const std::string& display_name,
                                                       uint32_t& lines)>;

// The collected files and each one's diagnostics, in the order of the
// files; the first error stops the checks. With missing paths nothing
// need be checked: the run ends on them.
struct CheckedFiles {
    CollectedFiles collected;
    Result<std::vector<FileDiagnostics>> per_file;
    std::vector<uint32_t> lines;  // of each file, when counted
};

// One worker: the walk, then the files in order, so the first file that
// fails is the one reported.
CheckedFiles collect_then_check(const std::vector<std::filesystem::path>& paths, const ExcludeMatcher& matcher,
                                const std::filesystem::path& root, const CheckOne& check_one) {
    CheckedFiles out{collect_files(paths, matcher, root), {}, {}};
    if (!out.collected.missing_paths.empty()) return out;
    const std::vector<CollectedFile>& files = out.collected.files;
    out.lines.assign(files.size(), 0);  // one slot per task
    out.per_file = parallel_map<FileDiagnostics>(
        files.size(),
        [&](size_t i) {
            // Checked under the name the walk found, as when checked while
            // collecting; name_escaped_files gives the final one.
            const CollectedFile& file = files[i];
            return check_one(file.path, file.escaped_name ? display_name(file.path, root) : file.display_name,
                             out.lines[i]);
        },
        1);
    return out;
}

// The diagnostics of a file whose display name another file shared were
// made under the name as found; they get its escaped name.
void name_escaped_files(const std::vector<CollectedFile>& files, std::vector<FileDiagnostics>& per_file) {
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].escaped_name && !per_file[i].empty()) per_file[i].path = SharedText(files[i].display_name);
}

// Where the formats that show source find each file's text again: by the
// path handle its diagnostics share.
CheckedTexts checked_texts(const std::vector<CollectedFile>& files, const std::vector<FileDiagnostics>& per_file,
                           const DiagnosticList& stdin_diagnostics, std::optional<std::string> stdin_text) {
    CheckedTexts texts;
    if (stdin_text && !stdin_diagnostics.files.empty()) {
        texts.stdin_handle = stdin_diagnostics.files.front().path;
        texts.stdin_text = std::move(stdin_text);
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (!per_file[i].empty()) texts.files.emplace_back(per_file[i].path, files[i].path);
    sort_checked_texts(texts);
    return texts;
}

struct FileJob {
    std::string path;
    std::string display_name;
    FileDiagnostics diagnostics;
    uint32_t lines = 0;
};

// Several workers: files are checked as the walk finds them, the largest
// waiting first, so the walk's time and a large file found late are not
// left for one worker alone. A file found twice is checked twice and one
// result kept.
CheckedFiles check_while_collecting(const std::vector<std::filesystem::path>& paths, const ExcludeMatcher& matcher,
                                    const std::filesystem::path& root, size_t workers, const CheckOne& check_one) {
    CheckedFiles out;
    std::deque<FileJob> jobs;  // by the number the walk gave each file
    std::mutex error_mutex;
    std::optional<Error> first_error;
    std::atomic<bool> stop{false};
    run_fed<FileJob>(
        workers,
        [&](const auto& submit) {
            out.collected = collect_files(paths, matcher, root, [&](const CollectedFile& file) {
                jobs.push_back(FileJob{file.path, file.display_name, {}});
                submit(jobs.back(), file.size);
            });
        },
        [&](FileJob& job) {
            Result<FileDiagnostics> result = guarded([&] { return check_one(job.path, job.display_name, job.lines); });
            if (result) {
                job.diagnostics = std::move(*result);
                return;
            }
            std::lock_guard lock(error_mutex);
            if (!first_error) first_error = std::move(result.error());
            stop.store(true, std::memory_order_relaxed);
        },
        stop);
    if (first_error) {
        out.per_file = std::unexpected(std::move(*first_error));
        return out;
    }
    std::vector<FileDiagnostics> per_file;
    per_file.reserve(out.collected.files.size());
    out.lines.reserve(out.collected.files.size());
    for (const CollectedFile& file : out.collected.files) {
        per_file.push_back(std::move(jobs[file.found].diagnostics));
        out.lines.push_back(jobs[file.found].lines);
    }
    out.per_file = std::move(per_file);
    return out;
}
}  // namespace

uint8_t run_check(const CheckOptions& options) {
    auto loaded = load_settings(options.config, start_directory(options.paths));
    if (!loaded) return report_error(loaded.error());
    Settings settings = std::move(*loaded);
    if (options.update_baseline && !settings.baseline)
        return report_error(Error{"--update-baseline needs a baseline file to update: set `tool.tarnwick.baseline` "
                                  "in the configuration",
                                  std::nullopt});
    // The configured baseline applies unless --baseline names another.
    const std::optional<std::filesystem::path> configured_baseline =
        options.baseline ? std::nullopt : settings.baseline;

    if (options.select) settings.select = *options.select;
    if (options.ignore) settings.ignore = *options.ignore;
    if (options.exclude) settings.exclude.insert(settings.exclude.end(), options.exclude->begin(), options.exclude->end());

    if (auto valid = validate_selectors(settings.select, settings.ignore, settings.per_file_ignores); !valid)
        return report_error(valid.error());
    auto matcher = build_exclude_matcher(settings.exclude);
    if (!matcher) return report_error(matcher.error());

    const RuleSet enabled = make_rule_set(resolve_enabled_rules(settings.select, settings.ignore));
    const PerFileIgnores per_file_ignores = compile_per_file_ignores(settings.per_file_ignores);
    const CheckText check_text = [&](std::string text, std::string_view name) {
        return check_file(std::move(text), name, per_file_ignores, enabled, kReadSourceIsUtf8, settings.file_check);
    };

    // Nothing is read or written before the outputs are known not to be inputs.
    const RunOutputs outputs = run_outputs(options, settings);
    if (auto refused = refuse_replacing_named_inputs(outputs, options, settings); !refused)
        return report_error(refused.error());

    DiagnosticList diagnostics;
    // The formats that show source and the fingerprints of the configured
    // baseline read the checked texts again.
    const bool reads_sources =
        output_format_info(options.output_format).reads_sources || configured_baseline || options.update_baseline;
    std::optional<std::string> kept_stdin;
    // The formats that show the run's totals count the lines checked.
    const bool gathers_run = output_format_info(options.output_format).reads_run;
    RunTotals run;
    if (std::any_of(options.paths.begin(), options.paths.end(), is_stdin_path)) {
        // Standard input redirected from a file reads that file.
        if (struct stat st; ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))
            if (auto refused = refuse_replacing(outputs, identity_of(st), "the file read as standard input"); !refused)
                return report_error(refused.error());
        auto text = read_python_source_fd(STDIN_FILENO);
        if (!text) return report_error(with_context("failed to read stdin: ", text.error()));
        std::string_view name = options.stdin_filename ? std::string_view(*options.stdin_filename) : "<stdin>";
        if (reads_sources) kept_stdin = *text;
        if (gathers_run) run.files.push_back({std::string(name), count_lines(*text)});
        // The same large-stack worker as the files, one task, waited for.
        auto checked = parallel_map<FileDiagnostics>(
            1, [&](size_t) -> Result<FileDiagnostics> { return check_text(std::move(*text), name); }, 1);
        if (!checked) return report_error(checked.error());
        if (!checked->front().empty()) diagnostics.files.push_back(std::move(checked->front()));
    }

    std::vector<std::filesystem::path> to_collect;
    if (options.paths.empty()) to_collect.emplace_back(".");
    for (const auto& path : options.paths)
        if (!is_stdin_path(path)) to_collect.push_back(path);
    auto check_one = [&](const std::string& path, const std::string& display_name,
                         uint32_t& lines) -> Result<FileDiagnostics> {
        auto read_failure = [&](Error cause) {
            Error error = with_context("failed to read " + path + ": ", std::move(cause));
            error.location = ErrorLocation{path};
            return std::unexpected(std::move(error));
        };
        auto opened = open_regular_file(path);
        if (!opened) return read_failure(std::move(opened.error()));
        if (replaces_a_file(outputs))
            if (auto refused = refuse_replacing(outputs, opened->identity, "the checked file " + path); !refused) {
                ::close(opened->fd);
                return std::unexpected(std::move(refused.error()));
            }
        auto text = read_python_source_fd(opened->fd, opened->size);
        ::close(opened->fd);
        if (!text) return read_failure(std::move(text.error()));
        if (gathers_run) lines = count_lines(*text);
        return check_text(std::move(*text), display_name);
    };
    const size_t workers = default_worker_count();
    CheckedFiles checked = workers > 1 ? check_while_collecting(to_collect, *matcher, settings.root, workers, check_one)
                                       : collect_then_check(to_collect, *matcher, settings.root, check_one);
    const CollectedFiles& collected = checked.collected;
    if (!collected.missing_paths.empty()) {
        for (const auto& missing : collected.missing_paths)
            write_stderr_line("error: path does not exist: " + missing.native());
        return kError;
    }
    for (const SkippedDirectory& skipped : collected.skipped_directories)
        write_stderr_line("warning: cannot read directory " + skipped.path + ": " + skipped.reason);

    const std::vector<CollectedFile>& files = collected.files;
    if (!checked.per_file) return report_error(checked.per_file.error());
    name_escaped_files(files, *checked.per_file);
    if (gathers_run)
        for (size_t i = 0; i < files.size(); ++i) run.files.push_back({files[i].display_name, checked.lines[i]});
    const CheckedTexts texts = reads_sources
                                   ? checked_texts(files, *checked.per_file, diagnostics, std::move(kept_stdin))
                                   : CheckedTexts{};
    join_diagnostics(diagnostics, *checked.per_file);
    order_by_path(diagnostics);

    if (options.write_baseline) {
        auto written = write_baseline(*options.write_baseline, diagnostics);
        if (!written) return report_error(written.error());
        write_stderr_line("wrote " + std::to_string(*written) + " baseline entries to " + options.write_baseline->native());
        return 0;
    }
    const SourceReader read_again = checked_text_reader(texts, read_source_file);
    std::optional<std::string> stdin_name;
    if (std::any_of(options.paths.begin(), options.paths.end(), is_stdin_path))
        stdin_name = options.stdin_filename.value_or("<stdin>");
    // What the run looked at: only entries of those paths can be stale.
    const RunCoverage coverage = configured_baseline || options.update_baseline || (options.baseline && gathers_run)
                                     ? run_coverage(to_collect, files, settings.root, std::move(stdin_name))
                                     : RunCoverage{&files, {}, {}};
    if (configured_baseline || options.update_baseline) {
        if (options.update_baseline) {
            auto written = update_configured_baseline(*settings.baseline, diagnostics, read_again, coverage);
            if (!written) return report_error(written.error());
            write_stderr_line("wrote " + std::to_string(*written) + " baseline entries to " +
                              settings.baseline->native());
            return 0;
        }
        const std::string shown = configured_baseline->native();
        const size_t before = diagnostics.size();
        auto stale = hide_configured_baseline(*configured_baseline, diagnostics, read_again, coverage);
        if (!stale) return report_error(stale.error());
        if (gathers_run) run.baseline = BaselineEffect{shown, before - diagnostics.size(), *stale};
        if (*stale > 0 && !options.add_noqa)
            write_stderr_line("warning: " + std::to_string(*stale) + " baseline entries in " + shown +
                              " match no finding; --update-baseline drops them");
    }
    if (options.baseline) {
        const size_t before = diagnostics.size();
        const CoveredPath covered = [&](std::string_view path) { return covers(coverage, path); };
        auto stale = apply_baseline(*options.baseline, diagnostics, gathers_run ? covered : CoveredPath{});
        if (!stale) return report_error(stale.error());
        if (gathers_run) run.baseline = BaselineEffect{options.baseline->native(), before - diagnostics.size(), *stale};
    }

    if (options.add_noqa) {
        // Each file checked again under the name its check had.
        auto check_collected = [&](std::string text, const CollectedFile& file) {
            return check_text(std::move(text),
                              file.escaped_name ? display_name(file.path, settings.root) : file.display_name);
        };
        return report_added_noqa(add_noqa_comments(diagnostics, files, check_collected));
    }

    uint8_t status = !diagnostics.empty() && !options.exit_zero ? 1 : 0;
    if (gathers_run) run.generated_at = source_date_epoch(std::getenv("SOURCE_DATE_EPOCH"));
    if (auto written = write_output(diagnostics, options, read_again, gathers_run ? &run : nullptr); !written)
        return report_error(written.error());
    return status;
}

}  // namespace tarnwick
