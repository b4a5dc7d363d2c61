#include "noqa/noqa_edits.h"

#include <algorithm>
#include <map>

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

}  // namespace

SourceLayout scan_layout(std::string_view text) {
    using pyparser::TokenKind;
    SourceLayout layout;
    const pyparser::TokenizedText tokenized = pyparser::tokenize(text);
    std::vector<uint32_t> open_strings;  // starts of the f- and t-strings entered
    bool in_logical_line = false;
    uint32_t logical_start = 0;
    for (const pyparser::Token& token : tokenized.tokens) {
        const TextSpan span{token.range.start, token.range.end};
        switch (token.kind) {
            case TokenKind::Comment: layout.comments.push_back(span); continue;
            case TokenKind::Newline:
                if (in_logical_line) layout.logical_lines.push_back(TextSpan{logical_start, span.start});
                in_logical_line = false;
                continue;
            case TokenKind::NonLogicalNewline:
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
    if (inside_string(context.layout, end)) return std::nullopt;
    uint32_t content_end = end;
    while (content_end > start && is_blank(context.text[content_end - 1])) --content_end;
    if (content_end == start || context.text[content_end - 1] == '\\') return std::nullopt;
    return TextEdit{content_end, content_end, "  # noqa: " + code_list(codes)};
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

NoqaPlan plan_noqa(const EditContext& context, std::span<const NoqaTarget> targets) {
    NoqaPlan plan;
    std::map<uint32_t, std::vector<RuleCode>> codes_by_line;  // each line's codes, sorted, once each
    std::map<uint32_t, size_t> findings_by_line;
    // Whether a line takes a code, asked once per line and code: a long
    // line with many findings reads its comment a few times, not once each.
    std::map<std::pair<uint32_t, RuleCode>, bool> takes;
    auto line_takes = [&](uint32_t line, RuleCode code) {
        auto [at, added] = takes.try_emplace({line, code}, false);
        if (added) at->second = noqa_edit_on_line(context, line, code).has_value();
        return at->second;
    };
    plan.target_lines.reserve(targets.size());
    for (const NoqaTarget& target : targets) {
        std::optional<uint32_t>& line = plan.target_lines.emplace_back();
        if (noqa_can_silence(target.code)) {
            const uint32_t start_line = line_index_at(context.line_starts, target.start_byte);
            const uint32_t anchor_line = line_index_at(context.line_starts, target.anchor_byte);
            if (line_takes(start_line, target.code)) line = start_line;
            else if (anchor_line != start_line && line_takes(anchor_line, target.code)) line = anchor_line;
        }
        if (!line) {
            ++plan.unsilenceable;
            continue;
        }
        std::vector<RuleCode>& codes = codes_by_line[*line];
        auto at = std::lower_bound(codes.begin(), codes.end(), target.code);
        if (at == codes.end() || *at != target.code) codes.insert(at, target.code);
        ++findings_by_line[*line];
    }
    std::vector<uint32_t> refused;  // in ascending order
    for (const auto& [line, codes] : codes_by_line) {
        // Each code fits the line on its own, so together they do too; a
        // line that refuses them anyway leaves its findings as they are.
        auto edit = noqa_edit_on_line(context, line, codes);
        if (!edit) {
            plan.unsilenceable += findings_by_line[line];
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
