// The edits behind the quick fixes: a noqa comment for one rule on the line
// where it silences the finding (noqa/noqa_edits.h, shared with `check
// --add-noqa`), and a SAFETY comment above a cast's statement.
#pragma once

#include <cstdint>
#include <optional>

#include "noqa/noqa_edits.h"
#include "server/linter_adapter.h"

namespace tarnwick::server {

// A "# SAFETY: " line above the statement holding `start_byte`, indented
// like it. Nothing where the text's line ends are lone CRs (the comment
// search reads lines split at LF).
std::optional<TextEdit> safety_comment_edit(const EditContext& context, uint32_t start_byte);

}  // namespace tarnwick::server
