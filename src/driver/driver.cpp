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

// The diagnostics of a file that has any, and which file that is.
struct CheckedFile {
    size_t file;  // in the collected files (while checking: the number the walk gave it)
    FileDiagnostics diagnostics;
};

// Appends each file's list, in collection order (moved: nothing is copied).
void join_diagnostics(DiagnosticList& diagnostics, std::vector<CheckedFile>& per_file) {
    diagnostics.files.reserve(diagnostics.files.size() + per_file.size());
    for (CheckedFile& file : per_file) diagnostics.files.push_back(std::move(file.diagnostics));
    std::vector<CheckedFile>().swap(per_file);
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

// Where a walked file is opened from: its directory's descriptor and its
// name there, the last component of its path.
struct FoundIn {
    int directory_fd;
    const char* name;
};

// `path` ends a NUL-terminated text.
FoundIn found_in(int directory_fd, std::string_view path) {
    return FoundIn{directory_fd, path.data() + path.rfind('/') + 1};
}

// Checks a file, opened from where the walk found it, else by its path;
// stores its number of lines in `lines` when the report shows them.
using CheckOne = std::function<Result<FileDiagnostics>(std::string_view path, std::string_view display_name,
                                                       std::optional<FoundIn> in, uint32_t& lines)>;

// The collected files and the diagnostics of those that have any, in the
// order of the files; the first error stops the checks. With missing paths
// nothing need be checked: the run ends on them.
struct CheckedFiles {
    CollectedFiles collected;
    Result<std::vector<CheckedFile>> per_file;
    std::vector<uint32_t> lines;  // of each collected file, when counted
};

// The diagnostics of a file whose display name another file shared were
// made under the name as found; they get its escaped name.
void name_escaped_files(const std::vector<CollectedFile>& files, std::vector<CheckedFile>& per_file) {
    for (CheckedFile& checked : per_file)
        if (files[checked.file].escaped_name) checked.diagnostics.path = SharedText(files[checked.file].display_name);
}

// Where the formats that show source find each file's text again: by the
// path handle its diagnostics share.
CheckedTexts checked_texts(const std::vector<CollectedFile>& files, const std::vector<CheckedFile>& per_file,
                           const DiagnosticList& stdin_diagnostics, std::optional<std::string> stdin_text) {
    CheckedTexts texts;
    if (stdin_text && !stdin_diagnostics.files.empty()) {
        texts.stdin_handle = stdin_diagnostics.files.front().path;
        texts.stdin_text = std::move(stdin_text);
    }
    for (const CheckedFile& checked : per_file)
        texts.files.emplace_back(checked.diagnostics.path, files[checked.file].path);
    sort_checked_texts(texts);
    return texts;
}

// Files go to the workers in batches of consecutive ones: a batch of many
// small files is one hand-over (lock, wake-up) instead of one each. A batch
// ends at this many files (fewer while the walk has found few, so a small
// tree still keeps every worker busy), or at this much source known from
// the walk.
constexpr size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = uint64_t{64} << 10;
// The most batches that wait for a worker at a time: a walk far ahead of
// the checks holds no more than these.
constexpr size_t kMaxWaitingBatches = 256;

// The directory of the files a worker checks in turn, opened by its path
// once for each run of files in it (a batch's files are mostly one
// directory's); its files are then opened by their names in it.
class OpenDirectory {
public:
    OpenDirectory() = default;
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;
    ~OpenDirectory() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The descriptor of the directory of `path` (a walked file's), or -1
    // when it cannot be opened: the file is then opened by its path.
    int of(std::string_view path) {
        const size_t slash = path.rfind('/');
        const std::string_view directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
        if (fd_ >= 0 && directory == path_) return fd_;
        if (fd_ >= 0) ::close(fd_);
        path_.assign(directory);
        fd_ = open_any_depth(path_, O_PATH | O_DIRECTORY).value_or(-1);
        return fd_;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Consecutive files of the walk, checked by one worker in turn. Their
// paths and names are kept in one text, each followed by a NUL. The walk's
// thread, which made it, frees it once the batch is done (a free on
// another thread's heap takes that heap's lock), so the files found are not
// all held at once.
struct FileBatch {
    struct File {
        size_t found;  // the number the walk gave it
        size_t path_end, name_end;  // in `texts`: its path, a NUL, its display name, a NUL
        bool walked;  // found in a directory: opened by its name there
    };
    std::string texts;
    std::vector<File> files;
    uint64_t bytes = 0;  // known from the walk
    std::vector<CheckedFile> checked;  // the files' diagnostics, where they have any
    std::vector<std::pair<size_t, uint32_t>> lines;  // each file's number found and lines, when counted
    std::atomic<bool> done{false};

    void free_files() {
        std::string().swap(texts);
        std::vector<File>().swap(files);
    }
};

// Files are checked as the walk finds them, under the name it found them by
// (name_escaped_files gives the final one), each opened by its name in the
// directory the walk found it in, so its path is not resolved again. With
// one worker the walk and the checks take turns on one thread, which has
// the checks' large stack: each file is checked as soon as it is found, in
// the walk's open directory. With several, the walk feeds a pool batches
// of files (the largest waiting first, where sizes are known), and a
// worker opens each directory once for the files of a batch in it. A file
// found twice is checked twice and one result kept. After the first
// failure no further file is checked.
CheckedFiles check_files(const std::vector<std::filesystem::path>& paths, const ExcludeMatcher& matcher,
                         const std::filesystem::path& root, size_t workers, bool counts_lines,
                         const CheckOne& check_one) {
    CheckedFiles out;
    std::vector<CheckedFile> found_with_diagnostics;  // by the number the walk gave each file
    std::vector<uint32_t> lines_found;                // by that number, when counted
    size_t found = 0;                                 // files the walk reported
    std::mutex error_mutex;
    std::optional<Error> first_error;
    std::atomic<bool> stop{false};
    auto fail = [&](Error error) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::move(error);
        stop.store(true, std::memory_order_relaxed);
    };
    auto check = [&](std::string_view path, std::string_view display_name, std::optional<FoundIn> in,
                     uint32_t& lines) -> FileDiagnostics {
        Result<FileDiagnostics> result = guarded([&] { return check_one(path, display_name, in, lines); });
        if (result) return std::move(*result);
        fail(std::move(result.error()));
        return {};
    };
    if (workers <= 1) {
        uint32_t unused_lines = 0;
        auto walked = parallel_map<char>(
            1,
            [&](size_t) -> Result<char> {
                out.collected = collect_files(paths, matcher, root, [&](const CollectedFile& file, const WalkEntry* entry) {
                    ++found;
                    uint32_t& lines = counts_lines ? lines_found.emplace_back(0) : unused_lines;
                    if (stop.load(std::memory_order_relaxed)) return;
                    std::optional<FoundIn> in;
                    if (entry) in = found_in(entry->dir_fd, file.path);
                    FileDiagnostics diagnostics = check(file.path, file.display_name, in, lines);
                    if (!diagnostics.empty()) found_with_diagnostics.push_back({file.found, std::move(diagnostics)});
                });
                return '\0';
            },
            1);
        if (!walked) fail(std::move(walked.error()));
    } else {
        std::deque<std::unique_ptr<FileBatch>> batches;
        run_fed<FileBatch>(
            workers,
            [&](const auto& submit) {
                auto open_batch = std::make_unique<FileBatch>();
                size_t unfreed = 0;  // the first batch whose files may not be freed yet
                auto hand_over = [&] {
                    batches.push_back(std::move(open_batch));
                    submit(*batches.back(), batches.back()->bytes);
                    open_batch = std::make_unique<FileBatch>();
                    for (; unfreed + 1 < batches.size() && batches[unfreed]->done.load(std::memory_order_acquire); ++unfreed)
                        batches[unfreed]->free_files();
                };
                out.collected = collect_files(paths, matcher, root, [&](const CollectedFile& file, const WalkEntry* entry) {
                    FileBatch& batch = *open_batch;
                    batch.texts += file.path;
                    const size_t path_end = batch.texts.size();
                    batch.texts += '\0';
                    batch.texts += file.display_name;
                    batch.files.push_back({file.found, path_end, batch.texts.size(), entry != nullptr});
                    batch.texts += '\0';
                    batch.bytes += file.size;
                    ++found;
                    const size_t batch_files = std::clamp<size_t>(found / (4 * workers), 1, kBatchFiles);
                    if (batch.files.size() >= batch_files || batch.bytes >= kBatchBytes) hand_over();
                });
                if (!open_batch->files.empty()) hand_over();
            },
            [&](FileBatch& batch) {
                const std::string_view texts = batch.texts;
                OpenDirectory directory;
                if (counts_lines) batch.lines.reserve(batch.files.size());
                uint32_t unused_lines = 0;
                size_t at = 0;
                for (const FileBatch::File& file : batch.files) {
                    if (!stop.load(std::memory_order_relaxed)) {
                        const std::string_view path = texts.substr(at, file.path_end - at);
                        const std::string_view name = texts.substr(file.path_end + 1, file.name_end - file.path_end - 1);
                        std::optional<FoundIn> in;
                        if (file.walked)
                            if (const int fd = directory.of(path); fd >= 0) in = found_in(fd, path);
                        uint32_t& lines = counts_lines ? batch.lines.emplace_back(file.found, 0).second : unused_lines;
                        FileDiagnostics diagnostics = check(path, name, in, lines);
                        if (!diagnostics.empty()) batch.checked.push_back({file.found, std::move(diagnostics)});
                    }
                    at = file.name_end + 1;
                }
                batch.done.store(true, std::memory_order_release);
            },
            stop, kMaxWaitingBatches);
        if (counts_lines) lines_found.assign(found, 0);
        for (auto& batch : batches) {
            for (CheckedFile& checked : batch->checked) found_with_diagnostics.push_back(std::move(checked));
            for (const auto& [number, lines] : batch->lines) lines_found[number] = lines;
        }
    }
    if (first_error) {
        out.per_file = std::unexpected(std::move(*first_error));
        return out;
    }
    // By the order of the collected files (one of a file found twice).
    const std::vector<CollectedFile>& files = out.collected.files;
    std::vector<size_t> position(found, SIZE_MAX);  // in `files`, by the number found
    for (size_t i = 0; i < files.size(); ++i) position[files[i].found] = i;
    std::vector<CheckedFile> per_file;
    for (CheckedFile& checked : found_with_diagnostics)
        if (position[checked.file] != SIZE_MAX) per_file.push_back({position[checked.file], std::move(checked.diagnostics)});
    std::sort(per_file.begin(), per_file.end(), [](const CheckedFile& a, const CheckedFile& b) { return a.file < b.file; });
    if (counts_lines)
        for (const CollectedFile& file : files) out.lines.push_back(lines_found[file.found]);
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

    auto setup = prepare_check(settings);
    if (!setup) return report_error(setup.error());
    const CheckText check_text = [&](std::string text, std::string_view name) {
        return check_file(std::move(text), name, setup->per_file_ignores, setup->enabled, kReadSourceIsUtf8,
                          settings.file_check);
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
    auto check_one = [&](std::string_view path, std::string_view display_name, std::optional<FoundIn> in,
                         uint32_t& lines) -> Result<FileDiagnostics> {
        auto read_failure = [&](Error cause) {
            Error error = with_context("failed to read " + std::string(path) + ": ", std::move(cause));
            error.location = ErrorLocation{std::string(path)};
            return std::unexpected(std::move(error));
        };
        auto opened = in ? open_regular_file_at(in->directory_fd, in->name) : open_regular_file(std::string(path));
        if (!opened) {
            // Gone, or no longer a regular file, since its directory was
            // listed: as if it had not been listed.
            struct stat st;
            if (in && (::fstatat(in->directory_fd, in->name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
                return FileDiagnostics{};
            return read_failure(std::move(opened.error()));
        }
        if (replaces_a_file(outputs))
            if (auto refused = refuse_replacing(outputs, opened->identity, "the checked file " + std::string(path));
                !refused) {
                ::close(opened->fd);
                return std::unexpected(std::move(refused.error()));
            }
        auto text = read_python_source_fd(opened->fd, opened->size);
        ::close(opened->fd);
        if (!text) return read_failure(std::move(text.error()));
        if (gathers_run) lines = count_lines(*text);
        return check_text(std::move(*text), display_name);
    };
    CheckedFiles checked =
        check_files(to_collect, setup->matcher, settings.root, default_worker_count(), gathers_run, check_one);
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
