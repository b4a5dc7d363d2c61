/*
 * Builds an insertion that puts an empty SAFETY comment above a statement, taking the indentation
 * from the statement's first physical line and the line break from a neighbouring line.
 */
#include "server/code_actions.h"

#include "server/position.h"

namespace tarnwick::server {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

}  // namespace

std::optional<TextEdit> safety_comment_edit(const EditContext& context, uint32_t start_byte) {
    auto logical = logical_line_at(context.layout, start_byte);
    if (!logical) return std::nullopt;
    const uint32_t line = line_at(context.line_starts, logical->start);
    const uint32_t line_start = context.line_starts[line];
    uint32_t indent_end = line_start;
    while (indent_end < context.text.size() && is_blank(context.text[indent_end])) ++indent_end;
    // The new line ends like the line above it (or this one, on line 1).
    const uint32_t break_line = line > 0 ? line - 1 : line;
    const uint32_t break_start = line_content_end(context.text, context.line_starts, break_line);
    const uint32_t break_end =
        break_line + 1 < context.line_starts.size() ? context.line_starts[break_line + 1] : break_start;
    std::string line_break(context.text.substr(break_start, break_end - break_start));
    // Empty only when the statement is on the single line of a text without a break; a line above
    // always ends in one.
    if (line_break.empty()) line_break = "\n";
    if (line_break == "\r") return std::nullopt;
    std::string inserted(context.text.substr(line_start, indent_end - line_start));
    inserted += "# SAFETY: ";
    inserted += line_break;
    // Start and end are the same offset, so nothing is replaced: the statement keeps its
    // indentation and the comment gets the copy.
    return TextEdit{line_start, line_start, std::move(inserted)};
}

}  // namespace tarnwick::server
