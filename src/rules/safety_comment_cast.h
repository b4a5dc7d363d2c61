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
// `statement_start` has a line starting with the `SAFETY:` marker.
bool has_safety_comment(std::string_view source, uint32_t statement_start);

}  // namespace tarnwick
