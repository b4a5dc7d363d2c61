#include "server/code_actions.h"

#include <algorithm>

#include "server/position.h"

namespace tarnwick::server {

namespace {

bool by_start(const TextSpan& span, uint32_t offset) { return span.start < offset; }

// The last span starting at or before `offset`.
const TextSpan* last_starting_by(const std::vector<TextSpan>& spans, uint32_t offset) {
    auto after =
        std::partition_point(spans.begin(), spans.end(), [&](const TextSpan& span) { return span.start <= offset; });
    return after == spans.begin() ? nullptr : &*(after - 1);
}

bool inside_string(const SourceLayout& layout, uint32_t offset) {
    const TextSpan* string = last_starting_by(layout.strings, offset);
    return string != nullptr && string->start < offset && offset < string->end;
}

std::optional<TextSpan> comment_between(const SourceLayout& layout, uint32_t start, uint32_t end) {
    auto found = std::lower_bound(layout.comments.begin(), layout.comments.end(), start, by_start);
    if (found == layout.comments.end() || found->start > end) return std::nullopt;
    return *found;
}

std::string noqa_text(RuleCode code) { return "# noqa: " + std::string(rule_code_text(code)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Type checkers read `# type: ...` and the like only at the start of a
// comment; a noqa list in front would hide them.
bool is_checker_comment(std::string_view comment) {
    comment.remove_prefix(1);
    while (!comment.empty() && is_blank(comment.front())) comment.remove_prefix(1);
    for (std::string_view marker : {"type:", "mypy:", "pyright:"})
        if (equals_ignoring_ascii_case(comment.substr(0, marker.size()), marker)) return true;
    return false;
}

// Adds `code` to the list of a noqa comment that names other codes.
std::optional<TextEdit> extend_noqa_list(std::string_view comment, uint32_t comment_start, RuleCode code) {
    // The comment reads "#", white space, "noqa:" and the list: its first
    // colon ends the marker. A later "#" starts a remark after the list.
    const size_t colon = comment.find(':');
    size_t end = comment.find('#', colon);
    if (end == std::string_view::npos) end = comment.size();
    while (end > colon + 1 && is_blank(comment[end - 1])) --end;
    const std::string addition = ", " + std::string(rule_code_text(code));
    std::string extended(comment);
    extended.insert(end, addition);
    auto read = read_noqa_comment(extended);
    if (!read || read->all || std::find(read->codes.begin(), read->codes.end(), code) == read->codes.end())
        return std::nullopt;
    const auto at = comment_start + static_cast<uint32_t>(end);
    return TextEdit{at, at, addition};
}

// Puts a noqa list for `code` in front of a comment that is none, unless
// the old comment's words would then silence more than `code`.
std::optional<TextEdit> prefix_noqa(std::string_view comment, uint32_t comment_start, RuleCode code) {
    if (is_checker_comment(comment)) return std::nullopt;
    const std::string prefix = noqa_text(code) + "  ";
    auto read = read_noqa_comment(prefix + std::string(comment));
    if (!read || read->all ||
        std::any_of(read->codes.begin(), read->codes.end(), [&](RuleCode listed) { return listed != code; }))
        return std::nullopt;
    return TextEdit{comment_start, comment_start, prefix};
}

}  // namespace

std::string apply_edit(std::string_view text, const TextEdit& edit) {
    std::string edited(text.substr(0, edit.start));
    edited += edit.new_text;
    edited += text.substr(edit.end);
    return edited;
}

std::optional<TextSpan> logical_line_at(const SourceLayout& layout, uint32_t offset) {
    const TextSpan* line = last_starting_by(layout.logical_lines, offset);
    if (line == nullptr || offset > line->end) return std::nullopt;
    return *line;
}

std::optional<TextSpan> comment_at(const SourceLayout& layout, uint32_t offset) {
    const TextSpan* comment = last_starting_by(layout.comments, offset);
    if (comment == nullptr || offset > comment->end) return std::nullopt;
    return *comment;
}

std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, RuleCode code) {
    if (line >= context.line_starts.size()) return std::nullopt;
    const uint32_t start = context.line_starts[line];
    const uint32_t end = line_content_end(context.text, context.line_starts, line);
    if (auto comment = comment_between(context.layout, start, end)) {
        const std::string_view text = context.text.substr(comment->start, comment->end - comment->start);
        auto read = read_noqa_comment(text);
        if (!read) return prefix_noqa(text, comment->start, code);
        if (read->all || std::find(read->codes.begin(), read->codes.end(), code) != read->codes.end())
            return std::nullopt;
        return extend_noqa_list(text, comment->start, code);
    }
    if (inside_string(context.layout, end)) return std::nullopt;
    uint32_t content_end = end;
    while (content_end > start && is_blank(context.text[content_end - 1])) --content_end;
    if (content_end == start || context.text[content_end - 1] == '\\') return std::nullopt;
    return TextEdit{content_end, content_end, "  " + noqa_text(code)};
}

std::optional<TextEdit> noqa_edit(const EditContext& context, uint32_t start_byte, RuleCode code,
                                  const std::function<bool(const TextEdit&)>& silences) {
    const uint32_t start_line = line_at(context.line_starts, start_byte);
    if (auto edit = noqa_edit_on_line(context, start_line, code)) return edit;
    // Findings also count as silenced on the line where their statement
    // ends; for a statement with a multi-line string that is the way out.
    auto logical = logical_line_at(context.layout, start_byte);
    if (!logical) return std::nullopt;
    const uint32_t end_line = line_at(context.line_starts, logical->end);
    if (end_line == start_line) return std::nullopt;
    auto edit = noqa_edit_on_line(context, end_line, code);
    if (!edit || !silences(*edit)) return std::nullopt;
    return edit;
}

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
    if (line_break.empty()) line_break = "\n";
    if (line_break == "\r") return std::nullopt;
    std::string inserted(context.text.substr(line_start, indent_end - line_start));
    inserted += "# SAFETY: ";
    inserted += line_break;
    return TextEdit{line_start, line_start, std::move(inserted)};
}

}  // namespace tarnwick::server
