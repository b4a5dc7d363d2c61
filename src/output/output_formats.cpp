/*
 * Holds one constant table that ties each format's name to its renderer and to flags about what
 * that renderer needs. Callers list the table, look up a row by enum value or by name, then call
 * the row's function pointer with the diagnostics, a context and a stream. Three small adapters
 * give the renderers of output.h that shared signature. Two further helpers settle colour use and
 * the label shown for a rule code.
 */
#include "output/output_formats.h"

#include <cstring>

#include "output/output.h"

namespace tarnwick {

namespace {

// Takes the text by value so that the final line feed, which the JSON and SARIF renderers leave
// out, can be added in place. A short write is not reported here; it shows only in the stream's
// error state.
void write_text(std::string text, std::FILE* out) {
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
}

void concise(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    render_concise(diagnostics, out);
}
void json(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    write_text(render_json(diagnostics), out);
}
void sarif(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    write_text(render_sarif(diagnostics), out);
}

// The trailing booleans are positional: reads_sources, for_people, reads_run, whole_document.
// Those left out are false, so html's "true, false, true" reads sources and the run.
constexpr OutputFormatInfo kFormats[] = {
    {"concise", OutputFormat::Concise, concise, "One line per diagnostic: path, line, column, code and message.",
     false, true},
    {"json", OutputFormat::Json, json, "A JSON report of the diagnostics with their ranges.", false, false, false, true},
    {"sarif", OutputFormat::Sarif, sarif, "A SARIF 2.1.0 log, for code scanning services.", false, false, false, true},
    {"github", OutputFormat::Github, render_github,
     "GitHub Actions workflow commands: each diagnostic becomes an annotation of the pull request.", false, false},
    {"gitlab", OutputFormat::Gitlab, render_gitlab,
     "A GitLab Code Quality report, with fingerprints that survive unrelated edits.", true, false},
    {"junit", OutputFormat::Junit, render_junit,
     "JUnit XML: a test suite per file and a failing test case per diagnostic.", false, false},
    {"full", OutputFormat::Full, render_full,
     "For reading at a terminal: each diagnostic with its source lines underlined, and a summary.", true, true},
    {"html", OutputFormat::Html, render_html,
     "One self-contained HTML page: totals per rule and per directory, and each file's source with its findings.",
     true, false, true},
};

}  // namespace

std::span<const OutputFormatInfo> output_formats() { return kFormats; }

// Matches on the format field instead of indexing by enum value, so the row order is free to
// differ from the enum's.
const OutputFormatInfo& output_format_info(OutputFormat format) {
    for (const OutputFormatInfo& info : kFormats)
        if (info.format == format) return info;
    return kFormats[0];  // unreachable: every format has a row
}

// The match is exact and case-sensitive: "json" finds its row, "JSON" gives null. The pointer
// refers to the static table, so it stays valid and is not to be freed.
const OutputFormatInfo* find_output_format(std::string_view name) {
    for (const OutputFormatInfo& info : kFormats)
        if (info.name == name) return &info;
    return nullptr;
}

bool use_colour(bool is_terminal, const char* no_color, const char* force_color, const char* term) {
    auto set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    if (set(no_color)) return false;
    if (set(force_color)) return true;
    // A missing TERM does not rule colour out on a terminal.
    return is_terminal && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

std::string_view rule_label(RuleCode code) {
    for (const RuleInfo& rule : RULES)
        if (rule.code == code) return rule.name;
    return "syntax error";
}

}  // namespace tarnwick
