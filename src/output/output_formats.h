// The output formats as one table: the command line takes its accepted
// values, help line, completions and man page from it, and the run driver
// calls the renderer of the chosen row. A new format is one row here and one
// renderer file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

enum class OutputFormat : uint8_t { Concise, Json, Sarif, Github, Gitlab, Junit, Full, Html };

// The text a diagnostic was found in (by its text_id), read again for the
// formats that show or hash source; nothing when it cannot be had.
using SourceReader = std::function<std::optional<std::string>(const Diagnostic& d)>;

// One checked text: its display name and how many lines it has.
struct FileLines {
    std::string display_name;
    uint32_t lines = 0;
};

// What a baseline did to the run's diagnostics.
struct BaselineEffect {
    std::string path;        // as given
    size_t hidden = 0;       // diagnostics it removed
    size_t unmatched = 0;    // its entries that matched no diagnostic
};

// What a report tells of the run beyond its diagnostics.
struct RunTotals {
    std::vector<FileLines> files;             // every checked text, in the order checked
    std::optional<BaselineEffect> baseline;   // when one applied
    std::optional<int64_t> generated_at;      // seconds since 1970 (SOURCE_DATE_EPOCH); else no time is shown
};

struct RenderContext {
    SourceReader read_source;  // may be empty: no format then shows source
    bool colour = false;       // terminal colours (`full` only)
    uint32_t width = 80;       // columns of the terminal (`full` only)
    const RunTotals* run = nullptr;  // for the formats that read it; may be absent
};

// Writes the whole document for the diagnostics, in their order, to `out`.
using Renderer = void (*)(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);

struct OutputFormatInfo {
    std::string_view name;  // the `--output-format` value
    OutputFormat format;
    Renderer render;
    std::string_view help;  // one sentence: what it is for
    bool reads_sources;     // the renderer needs `RenderContext::read_source`
    bool for_people;        // a text for reading, which `--statistics` may replace
    bool reads_run = false; // the renderer shows `RenderContext::run`, which the driver then gathers
    bool whole_document = false;  // the renderer holds its whole text before writing it
};

// Every format, in the order the help lists them; the first is the default.
std::span<const OutputFormatInfo> output_formats();
const OutputFormatInfo& output_format_info(OutputFormat format);
const OutputFormatInfo* find_output_format(std::string_view name);

// Whether `full` uses colour: on a terminal unless NO_COLOR is set (not
// empty) or TERM is "dumb"; FORCE_COLOR (not empty) turns it on anywhere;
// NO_COLOR wins over FORCE_COLOR.
bool use_colour(bool is_terminal, const char* no_color, const char* force_color, const char* term);

// The renderers beyond the three of output.h, one file each.
void render_github(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);
void render_gitlab(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);
void render_junit(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);
void render_full(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);
void render_html(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out);

// `--statistics`: "{count}  {code}  {name}" per rule with findings, counts
// right-aligned, by count descending then code; nothing for no diagnostics.
void render_statistics(const DiagnosticList& diagnostics, std::FILE* out);

// What a person is shown for a code: the rule's name, or "syntax error".
std::string_view rule_label(RuleCode code);

}  // namespace tarnwick
