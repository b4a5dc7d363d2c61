// Helpers of the cast rules (TWK004, TWK007), exposed for their tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/mod.h"

namespace tarnwick {

// True when `expression` calls one of the deserialisers that turn JSON, YAML
// or TOML text into plain data, resolved from the checker's current scope.
bool is_deserialization_call(const RuleChecker& checker, const pyparser::Expr& expression);

// True when the block of full-line comments directly above the line holding
// `statement_start` has a line starting with the `SAFETY:` marker. With a
// cache kept for one text, every line is read at most once however many
// casts stand below it: the answer for each line a search reads is kept,
// and statements met in text order find their line's start from the
// previous one's.
bool has_safety_comment(std::string_view source, uint32_t statement_start, SafetyCommentCache* cache = nullptr);

}  // namespace tarnwick
