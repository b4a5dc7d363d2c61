// Where a noqa comment silences a finding, and the edits that write one.
// `check --add-noqa` and the language server's fixes both use these, so a
// comment lands in the same place whichever of them writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"

namespace tarnwick {

struct TextSpan {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The token structure that edits of comments need.
struct SourceLayout {
    std::vector<TextSpan> comments;       // from `#` to the end of its line, in order
    std::vector<TextSpan> strings;        // outermost string literals, in order; no comment fits inside
    std::vector<TextSpan> logical_lines;  // first token to the end of each logical line, in order
};
SourceLayout scan_layout(std::string_view text);

// A text as edits see it; `line_starts` holds the offset at which each
// line begins (lines end at LF, CR LF or a lone CR; first entry 0).
struct EditContext {
    std::string_view text;
    std::span<const uint32_t> line_starts;
    const SourceLayout& layout;
};

struct TextEdit {
    uint32_t start = 0;
    uint32_t end = 0;
    std::string new_text;
};

std::string apply_edit(std::string_view text, const TextEdit& edit);
// `edits` sorted by start and not overlapping.
std::string apply_edits(std::string_view text, std::span<const TextEdit> edits);

// The 0-based line holding `offset`.
uint32_t line_index_at(std::span<const uint32_t> line_starts, uint32_t offset);
// The offset just before the line break of `line` (the text's end for the
// last line).
uint32_t line_text_end(std::string_view text, std::span<const uint32_t> line_starts, uint32_t line);

// The logical line holding `offset`, if any.
std::optional<TextSpan> logical_line_at(const SourceLayout& layout, uint32_t offset);
// The comment holding `offset` (its end included), if any.
std::optional<TextSpan> comment_at(const SourceLayout& layout, uint32_t offset);

// The edit that makes `line` carry a noqa comment naming every one of
// `codes`: a new comment, the codes added to the line's noqa list, or a
// noqa list put in front of another comment whose words then silence
// nothing more. Nothing when the line cannot take one (its end lies inside
// a string or continues with a backslash, it already silences the codes,
// or its comment is a type checker's).
std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, std::span<const RuleCode> codes);
std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, RuleCode code);

// Syntax errors are never silenced, and a type-ignore finding's line holds
// only its own comment.
bool noqa_can_silence(RuleCode code);

// The noqa edit for a finding that starts at `start_byte`, when its anchor
// is not known: on the line where it starts, which is always one a noqa
// comment works on; when that line cannot take a comment, on the last line
// of its logical line, provided `silences` confirms that a noqa comment
// works there.
std::optional<TextEdit> noqa_edit(const EditContext& context, uint32_t start_byte, RuleCode code,
                                  const std::function<bool(const TextEdit&)>& silences);

// A finding as its noqa comment sees it: a comment on the line of its start
// or of its anchor (the end of the statement it was found in) silences it.
struct NoqaTarget {
    RuleCode code;
    uint32_t start_byte;
    uint32_t anchor_byte;
};

struct NoqaPlan {
    std::vector<TextEdit> edits;  // by start, at most one per line
    size_t directives = 0;        // codes added to lines, over all edits
    size_t unsilenceable = 0;     // findings that no noqa comment can silence
    // The 0-based line whose edit silences each target, in the targets'
    // order; none for the unsilenceable ones.
    std::vector<std::optional<uint32_t>> target_lines;
};

// The edits that silence every one of `targets` with noqa comments: each
// one's code on its start line when that can take one, else on its anchor
// line; each line's codes in one edit.
NoqaPlan plan_noqa(const EditContext& context, std::span<const NoqaTarget> targets);

}  // namespace tarnwick
