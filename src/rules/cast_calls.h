// The calls the cast rules (TWK004, TWK007) look for.
#pragma once

#include "rules/walker.h"

namespace tarnwick {

// True when `call` calls `typing.cast`, resolved from the current scope.
bool is_cast_call(const RuleChecker& checker, const pyparser::Call& call);

// True when `expression` calls one of the deserialisers that turn JSON, YAML
// or TOML text into plain data, resolved from the checker's current scope.
bool is_deserialization_call(const RuleChecker& checker, const pyparser::Expr& expression);

// True when `expression` is a `cast` whose value is deserialised data
// straight from a deserialiser.
bool casts_deserialized_data(const RuleChecker& checker, const pyparser::Expr& expression);

}  // namespace tarnwick
