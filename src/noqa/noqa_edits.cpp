#include "noqa/noqa_edits.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/ascii_case.h"
#include "check/suppression.h"
#include "pyparser/lexer.h"

namespace tarnwick {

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

std::string code_list(std::span<const RuleCode> codes) {
    std::string list;
    for (RuleCode code : codes) {
        if (!list.empty()) list += ", ";
        list += as_str(code);
    }
    return list;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool lists(std::span<const RuleCode> codes, RuleCode code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// What a comment silences: nothing when it is no noqa comment, every code
// when it is a bare one.
struct ReadNoqa {
    bool all = false;
    std::vector<RuleCode> codes;
};
std::optional<ReadNoqa> read_noqa(std::string_view comment) {
    auto suppression = parse_noqa(comment);
    if (!suppression) return std::nullopt;
    if (const auto* listed = std::get_if<suppression::Codes>(&*suppression)) return ReadNoqa{false, listed->codes};
    return ReadNoqa{true, {}};
}

// Type checkers read `# type: ...` and the like only at the start of a
// comment; a noqa list in front would hide them.
bool is_checker_comment(std::string_view comment) {
    comment.remove_prefix(1);
    while (!comment.empty() && is_blank(comment.front())) comment.remove_prefix(1);
    for (std::string_view marker : {"type:", "mypy:", "pyright:"})
        if (equals_ascii_case_insensitive(comment.substr(0, marker.size()), marker)) return true;
    return false;
}

// Adds `codes` to the list of a noqa comment that names other codes.
std::optional<TextEdit> extend_noqa_list(std::string_view comment, uint32_t comment_start,
                                         std::span<const RuleCode> codes) {
    // The comment reads "#", white space, "noqa:" and the list: its first
    // colon ends the marker. A later "#" starts a remark after the list.
    const size_t colon = comment.find(':');
    size_t end = comment.find('#', colon);
    if (end == std::string_view::npos) end = comment.size();
    while (end > colon + 1 && is_blank(comment[end - 1])) --end;
    const std::string addition = ", " + code_list(codes);
    std::string extended(comment);
    extended.insert(end, addition);
    auto read = read_noqa(extended);
    if (!read || read->all) return std::nullopt;
    for (RuleCode code : codes)
        if (!lists(read->codes, code)) return std::nullopt;
    const auto at = comment_start + static_cast<uint32_t>(end);
    return TextEdit{at, at, addition};
}

// Puts a noqa list for `codes` in front of a comment that is none, unless
// the old comment's words would then silence more than `codes`.
std::optional<TextEdit> prefix_noqa(std::string_view comment, uint32_t comment_start,
                                    std::span<const RuleCode> codes) {
    if (is_checker_comment(comment)) return std::nullopt;
    const std::string prefix = "# noqa: " + code_list(codes) + "  ";
    auto read = read_noqa(prefix + std::string(comment));
    if (!read || read->all ||
        std::any_of(read->codes.begin(), read->codes.end(), [&](RuleCode listed) { return !lists(codes, listed); }))
        return std::nullopt;
    return TextEdit{comment_start, comment_start, prefix};
}

// Where a new comment goes on the line from `start` to `end` that has
// none: after its content, unless the line ends inside a string, holds
// nothing or continues on the next.
std::optional<uint32_t> new_comment_at(const EditContext& context, uint32_t start, uint32_t end) {
    if (inside_string(context.layout, end)) return std::nullopt;
    uint32_t content_end = end;
    while (content_end > start && is_blank(context.text[content_end - 1])) --content_end;
    if (content_end == start || context.text[content_end - 1] == '\\') return std::nullopt;
    return content_end;
}

// Whether noqa_edit_on_line would give `line` an edit for `code`, without
// making its text when the line has no comment yet (the common case).
bool line_takes(const EditContext& context, uint32_t line, RuleCode code) {
    if (line >= context.line_starts.size()) return false;
    const uint32_t start = context.line_starts[line];
    const uint32_t end = line_text_end(context.text, context.line_starts, line);
    if (comment_between(context.layout, start, end)) return noqa_edit_on_line(context, line, code).has_value();
    return new_comment_at(context, start, end).has_value();
}

}  // namespace

SourceLayout scan_layout(std::string_view text) {
    using pyparser::TokenKind;
    SourceLayout layout;
    std::vector<uint32_t> open_strings;  // starts of the f- and t-strings entered
    bool in_logical_line = false;
    uint32_t logical_start = 0;
    // One pass that keeps no token list: a large file's tokens would take
    // several times its size.
    std::vector<pyparser::ByteRange> comments;
    pyparser::scan_tokens(text, comments, [&](std::span<const pyparser::Token> tokens) {
        for (const pyparser::Token& token : tokens) {
            const TextSpan span{token.range.start, token.range.end};
            switch (token.kind) {
                case TokenKind::Newline:
                    if (in_logical_line) layout.logical_lines.push_back(TextSpan{logical_start, span.start});
                    in_logical_line = false;
                    continue;
                case TokenKind::Indent:
                case TokenKind::Dedent:
                case TokenKind::EndOfFile: continue;
                case TokenKind::FStringStart:
                case TokenKind::TStringStart: open_strings.push_back(span.start); break;
                case TokenKind::FStringEnd:
                case TokenKind::TStringEnd:
                    if (!open_strings.empty()) {
                        const uint32_t start = open_strings.back();
                        open_strings.pop_back();
                        if (open_strings.empty()) layout.strings.push_back(TextSpan{start, span.end});
                    }
                    break;
                case TokenKind::String:
                    if (open_strings.empty()) layout.strings.push_back(span);
                    break;
                default: break;
            }
            if (!in_logical_line) {
                in_logical_line = true;
                logical_start = span.start;
            }
        }
    });
    layout.comments.reserve(comments.size());
    for (const pyparser::ByteRange& comment : comments) layout.comments.push_back(TextSpan{comment.start, comment.end});
    const auto end = static_cast<uint32_t>(text.size());
    // An f-string left open by a syntax error runs to the end of the text.
    if (!open_strings.empty()) layout.strings.push_back(TextSpan{open_strings.front(), end});
    if (in_logical_line) layout.logical_lines.push_back(TextSpan{logical_start, end});
    return layout;
}

std::string apply_edit(std::string_view text, const TextEdit& edit) {
    return apply_edits(text, std::span<const TextEdit>(&edit, 1));
}

std::string apply_edits(std::string_view text, std::span<const TextEdit> edits) {
    std::string edited;
    size_t added = 0;
    for (const TextEdit& edit : edits) added += edit.new_text.size();
    edited.reserve(text.size() + added);
    uint32_t copied = 0;
    for (const TextEdit& edit : edits) {
        edited += text.substr(copied, edit.start - copied);
        edited += edit.new_text;
        copied = edit.end;
    }
    edited += text.substr(copied);
    return edited;
}

uint32_t line_index_at(std::span<const uint32_t> line_starts, uint32_t offset) {
    auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    return after == line_starts.begin() ? 0 : static_cast<uint32_t>(after - line_starts.begin()) - 1;
}

uint32_t line_text_end(std::string_view text, std::span<const uint32_t> line_starts, uint32_t line) {
    if (line + 1 >= line_starts.size()) return static_cast<uint32_t>(text.size());
    uint32_t next = line_starts[line + 1];
    // The break is LF, CR or CR LF; CR LF is the only two-byte one.
    if (next >= 2 && text[next - 1] == '\n' && text[next - 2] == '\r' && next - 2 >= line_starts[line]) return next - 2;
    return next - 1;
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

std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, std::span<const RuleCode> codes) {
    if (line >= context.line_starts.size() || codes.empty()) return std::nullopt;
    const uint32_t start = context.line_starts[line];
    const uint32_t end = line_text_end(context.text, context.line_starts, line);
    if (auto comment = comment_between(context.layout, start, end)) {
        const std::string_view text = context.text.substr(comment->start, comment->end - comment->start);
        auto read = read_noqa(text);
        if (!read) return prefix_noqa(text, comment->start, codes);
        if (read->all) return std::nullopt;
        std::vector<RuleCode> missing;
        for (RuleCode code : codes)
            if (!lists(read->codes, code) && !lists(missing, code)) missing.push_back(code);
        if (missing.empty()) return std::nullopt;
        return extend_noqa_list(text, comment->start, missing);
    }
    const std::optional<uint32_t> at = new_comment_at(context, start, end);
    if (!at) return std::nullopt;
    return TextEdit{*at, *at, "  # noqa: " + code_list(codes)};
}

std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, RuleCode code) {
    return noqa_edit_on_line(context, line, std::span<const RuleCode>(&code, 1));
}

bool noqa_can_silence(RuleCode code) { return code != RuleCode::TWK000 && code != RuleCode::TWK005; }

std::optional<TextEdit> noqa_edit(const EditContext& context, uint32_t start_byte, RuleCode code,
                                  const std::function<bool(const TextEdit&)>& silences) {
    const uint32_t start_line = line_index_at(context.line_starts, start_byte);
    if (auto edit = noqa_edit_on_line(context, start_line, code)) return edit;
    // Findings also count as silenced on the line where their statement
    // ends; for a statement with a multi-line string that is the way out.
    auto logical = logical_line_at(context.layout, start_byte);
    if (!logical) return std::nullopt;
    const uint32_t end_line = line_index_at(context.line_starts, logical->end);
    if (end_line == start_line) return std::nullopt;
    auto edit = noqa_edit_on_line(context, end_line, code);
    if (!edit || !silences(*edit)) return std::nullopt;
    return edit;
}

namespace {

// A line and a code as one number, ordered by line, then code.
uint64_t line_code(uint32_t line, RuleCode code) { return uint64_t{line} << 8 | static_cast<uint8_t>(code); }
uint32_t line_of(uint64_t key) { return static_cast<uint32_t>(key >> 8); }
RuleCode code_of(uint64_t key) { return static_cast<RuleCode>(key & 0xFF); }

// Whether each line takes each code, asked of the text once per pair: a
// long line with many findings reads its comment a few times, not once
// each.
class LineAnswers {
public:
    LineAnswers(const EditContext& context, std::vector<uint64_t> asked) : asked_(std::move(asked)) {
        std::sort(asked_.begin(), asked_.end());
        asked_.erase(std::unique(asked_.begin(), asked_.end()), asked_.end());
        takes_.reserve(asked_.size());
        for (uint64_t key : asked_) takes_.push_back(line_takes(context, line_of(key), code_of(key)));
    }
    // Only for a pair that was asked.
    bool takes(uint32_t line, RuleCode code) const {
        const auto at = std::lower_bound(asked_.begin(), asked_.end(), line_code(line, code));
        return takes_[static_cast<size_t>(at - asked_.begin())];
    }

private:
    std::vector<uint64_t> asked_;
    std::vector<bool> takes_;
};

}  // namespace

NoqaPlan plan_noqa(const EditContext& context, std::span<const NoqaTarget> targets) {
    NoqaPlan plan;
    struct Lines {
        uint32_t start, anchor;
    };
    std::vector<Lines> lines(targets.size());
    std::vector<uint64_t> asked;
    asked.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!noqa_can_silence(targets[i].code)) continue;
        lines[i] = {line_index_at(context.line_starts, targets[i].start_byte),
                    line_index_at(context.line_starts, targets[i].anchor_byte)};
        asked.push_back(line_code(lines[i].start, targets[i].code));
    }
    const LineAnswers on_start(context, std::move(asked));
    // A finding goes on its anchor line only when its start line refuses it.
    std::vector<uint64_t> asked_of_anchors;
    for (size_t i = 0; i < targets.size(); ++i)
        if (noqa_can_silence(targets[i].code) && lines[i].anchor != lines[i].start &&
            !on_start.takes(lines[i].start, targets[i].code))
            asked_of_anchors.push_back(line_code(lines[i].anchor, targets[i].code));
    const LineAnswers on_anchor(context, std::move(asked_of_anchors));

    std::vector<uint64_t> placed;  // each silenced finding's line and code
    placed.reserve(targets.size());
    plan.target_lines.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const NoqaTarget& target = targets[i];
        std::optional<uint32_t>& line = plan.target_lines.emplace_back();
        if (noqa_can_silence(target.code)) {
            if (on_start.takes(lines[i].start, target.code)) line = lines[i].start;
            else if (lines[i].anchor != lines[i].start && on_anchor.takes(lines[i].anchor, target.code))
                line = lines[i].anchor;
        }
        if (!line) {
            ++plan.unsilenceable;
            continue;
        }
        placed.push_back(line_code(*line, target.code));
    }
    std::sort(placed.begin(), placed.end());
    size_t lines_placed = 0;
    for (size_t i = 0; i < placed.size(); ++i) lines_placed += i == 0 || line_of(placed[i]) != line_of(placed[i - 1]);
    plan.edits.reserve(lines_placed);  // grown in steps, a list of many edits is copied and touched twice
    std::vector<uint32_t> refused;  // in ascending order
    std::vector<RuleCode> codes;    // of one line, sorted, once each
    for (size_t first = 0, next; first < placed.size(); first = next) {
        const uint32_t line = line_of(placed[first]);
        codes.clear();
        for (next = first; next < placed.size() && line_of(placed[next]) == line; ++next)
            if (codes.empty() || codes.back() != code_of(placed[next])) codes.push_back(code_of(placed[next]));
        // Each code fits the line on its own, so together they do too; a
        // line that refuses them anyway leaves its findings as they are.
        auto edit = noqa_edit_on_line(context, line, codes);
        if (!edit) {
            plan.unsilenceable += next - first;
            refused.push_back(line);
            continue;
        }
        plan.directives += codes.size();
        plan.edits.push_back(std::move(*edit));
    }
    if (!refused.empty())
        for (std::optional<uint32_t>& line : plan.target_lines)
            if (line && std::binary_search(refused.begin(), refused.end(), *line)) line.reset();
    return plan;
}

}  // namespace tarnwick
