// TWK003's facts, which other rules and the tests read.
#pragma once

#include <optional>
#include <string_view>

#include "rules/walker.h"

namespace tarnwick {

// Whether the expression's type is evident from the expression itself: a
// literal, a display, a lambda, a new instance of a class of the module, or
// a name the innermost check scope last assigned such a value.
bool is_known_value(const RuleChecker& checker, const pyparser::Expr& expression, ScopeId scope);

// What the innermost check scope holds for a plain name assigned in it
// (whether its last value was known), or nothing when it holds no entry or
// the rule is not enabled.
std::optional<bool> known_value_fact(const RuleChecker& checker, std::string_view name);

// Whether a check scope on the stack saw `name` reported as widened.
bool is_widened_name(const RuleChecker& checker, std::string_view name);

}  // namespace tarnwick
