/*
 * Turns a run's diagnostics into a report or statistics and sends it to standard output or a file,
 * returning write failures as errors. write_output picks colour and width, then hands one render
 * callback to either destination. Formats that need source text get it through
 * checked_text_reader, whose binary search works only after sort_checked_texts has run on the same
 * texts.
 */
#include "driver/report.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "output/output_file.h"

namespace tarnwick {

namespace {

// The terminal's columns; else COLUMNS; else 80.
uint32_t output_width(bool is_terminal) {
    struct winsize size {};
    // A terminal may report zero columns, which falls through to COLUMNS.
    if (is_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        unsigned long value = std::strtoul(columns, &end, 10);
        // The whole value must be a number from 1 to 99999: "120" is taken, while "120x", "" and
        // "0" give 80.
        if (end != columns && *end == '\0' && value > 0 && value < 100000) return static_cast<uint32_t>(value);
    }
    return 80;
}

}  // namespace

namespace {
// Must order handles exactly as sort_checked_texts does. std::less is used because a plain < on
// unrelated pointers has no guaranteed order.
bool by_handle(const std::pair<SharedText, std::string>& a, const void* identity) {
    return std::less<const void*>{}(a.first.identity(), identity);
}
}  // namespace

void sort_checked_texts(CheckedTexts& texts) {
    std::sort(texts.files.begin(), texts.files.end(), [](const auto& a, const auto& b) {
        return std::less<const void*>{}(a.first.identity(), b.first.identity());
    });
}

SourceReader checked_text_reader(const CheckedTexts& texts, FileReader read_file) {
    return [&texts, read_file](const Diagnostic& d) -> std::optional<std::string> {
        if (d.text_id == nullptr) return std::nullopt;
        if (texts.stdin_text && d.text_id == texts.stdin_handle.identity()) return texts.stdin_text;
        auto file = std::lower_bound(texts.files.begin(), texts.files.end(), d.text_id, by_handle);
        // lower_bound stops at the first handle not below the wanted one, which may belong to
        // another text.
        if (file == texts.files.end() || file->first.identity() != d.text_id) return std::nullopt;
        auto text = read_file(file->second);
        if (!text) return std::nullopt;
        return std::move(*text);
    };
}

std::optional<int64_t> source_date_epoch(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    int64_t seconds = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        // Checked before multiplying, so that seconds * 10 + 9 still fits in int64_t and the next
        // line cannot overflow.
        if (seconds > (INT64_MAX - 9) / 10) return std::nullopt;
        seconds = seconds * 10 + (*c - '0');
    }
    return seconds;
}

Result<void> write_output(const DiagnosticList& diagnostics, const CheckOptions& options,
                          const SourceReader& read_source, const RunTotals* run) {
    const OutputFormatInfo& format = output_format_info(options.output_format);
    // What the checks freed goes back to the system first, for a format
    // that builds its document whole: it would otherwise hold it beside the
    // heap the trees of the checked files left (a third more for 300,000
    // findings in one file).
    if (format.whole_document && !options.statistics) ::malloc_trim(0);
    // False with an output file even when standard output is a terminal, so the terminal's width
    // does not shape the file.
    const bool is_terminal = !options.output_file && ::isatty(STDOUT_FILENO) == 1;
    RenderContext context{read_source,
                          use_colour(is_terminal, std::getenv("NO_COLOR"), std::getenv("FORCE_COLOR"),
                                     std::getenv("TERM")),
                          output_width(is_terminal), run};
    auto render = [&](std::FILE* out) {
        if (options.statistics) render_statistics(diagnostics, out);
        else format.render(diagnostics, context, out);
    };
    if (options.output_file) {
        if (auto written = replace_file(*options.output_file, render); !written)
            return std::unexpected(
                with_context("failed to write output file " + options.output_file->string() + ": ", written.error()));
        return {};
    }
    // Clears an earlier error on the stream, so that only this render's failures are reported.
    std::clearerr(stdout);
    errno = 0;
    render(stdout);
    // errno means something only when the stream's error flag is set; a successful call may also
    // change it.
    int error = std::ferror(stdout) ? errno : 0;
    // Buffered bytes may fail only when flushed. A failure that left errno at 0 is reported as
    // EIO, so it cannot pass for success.
    if (error == 0 && !std::ferror(stdout)) {
        errno = 0;
        if (std::fflush(stdout) != 0) error = errno == 0 ? EIO : errno;
    } else if (error == 0) {
        error = EIO;
    }
    if (error == 0 || error == EPIPE) return {};
    return failure("failed to write output: " + std::string(std::strerror(error)));
}

}  // namespace tarnwick
