// The edits behind the quick fixes: a noqa comment for one rule on the line
// where it silences the finding, and a SAFETY comment above a cast's
// statement.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/linter_adapter.h"

namespace tarnwick::server {

// A document as edits see it.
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

// The edit that makes `line` carry a noqa comment naming `code`: a new
// comment, the code added to the line's noqa list, or a noqa list put in
// front of another comment. Nothing when the line cannot take one (its end
// lies inside a string or continues with a backslash, it already silences
// the code, or its comment is a type checker's).
std::optional<TextEdit> noqa_edit_on_line(const EditContext& context, uint32_t line, RuleCode code);

// The noqa edit for a finding that starts at `start_byte`: on the line where
// it starts, which is always one a noqa comment works on; when that line
// cannot take a comment, on the last line of its logical line, provided
// `silences` confirms that a noqa comment works there.
std::optional<TextEdit> noqa_edit(const EditContext& context, uint32_t start_byte, RuleCode code,
                                  const std::function<bool(const TextEdit&)>& silences);

// A "# SAFETY: " line above the statement holding `start_byte`, indented
// like it. Nothing where the text's line ends are lone CRs (the comment
// search reads lines split at LF).
std::optional<TextEdit> safety_comment_edit(const EditContext& context, uint32_t start_byte);

// The logical line holding `offset`, if any.
std::optional<TextSpan> logical_line_at(const SourceLayout& layout, uint32_t offset);

// The comment holding `offset` (its end included), if any.
std::optional<TextSpan> comment_at(const SourceLayout& layout, uint32_t offset);

}  // namespace tarnwick::server
