// What the renderers beyond the three first formats share: the diagnostics
// of one path at a time, that path's source read again, and escaping.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/output.h"
#include "output/output_formats.h"

namespace tarnwick {

// Calls `visit` with the diagnostics of each path in turn (a range).
template <class Visit>
void for_each_path_group(const DiagnosticList& diagnostics, Visit&& visit) {
    for (const DiagnosticRange& group : path_groups(diagnostics)) visit(group);
}

// How far the renderers look back or ahead on one line: lines longer than
// this are shown or hashed in part, so a minified file costs no more per
// diagnostic than a short line.
inline constexpr uint32_t kLineScanLimit = 4096;

// One checked text's source, read again for its diagnostics, which are
// visited in ascending start order (others restart the line count from the
// top).
struct PathSource {
    std::optional<std::string> text;
    uint32_t counted_to = 0;  // line breaks before this offset are counted
    uint32_t line = 1;        // the line that `counted_to` is on
};

// The sources of one group's diagnostics, each read once, on first use and
// by its path handle: one source as a rule, two when standard input is
// named as a checked file.
struct GroupSources {
    const RenderContext& context;
    std::unordered_map<const void*, PathSource> read;  // by Diagnostic::text_id

    // The source of the text `d` was found in.
    PathSource& of(const Diagnostic& d);
};

// Where a diagnostic stands in its source, when the source still agrees
// with it: its range is inside the text on character boundaries, and its
// start line (and its start column, when the line's start is near enough
// to count) are those the diagnostic gives. A file that changed since it
// was checked thus shows no source rather than the wrong one.
struct SourceSpot {
    std::string_view text;  // the whole source
    uint32_t line_start;    // where the start line begins, or kLineScanLimit before the start
    bool line_start_known;  // false: the start line begins further back
};

std::optional<SourceSpot> locate(PathSource& source, const Diagnostic& diagnostic);

// The start of the line holding `offset`, looking back at most
// kLineScanLimit bytes; nothing when the line begins further back.
std::optional<uint32_t> find_line_start(std::string_view text, uint32_t offset);
// The end of the line holding `offset` (before its line break), looking
// ahead at most `limit` bytes; nothing when it ends further on.
std::optional<uint32_t> find_line_end(std::string_view text, uint32_t offset, uint32_t limit = kLineScanLimit);

// The number of diagnostics of each code that has any, by count descending
// and then code: the statistics and the summary of `full`.
struct CodeCount {
    RuleCode code;
    size_t count;
};
std::vector<CodeCount> count_by_code(const DiagnosticList& diagnostics);

}  // namespace tarnwick
