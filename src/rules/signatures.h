// What the rule options ask of a function's signature: whether it is an
// `@overload`, whether it is a method, which parameter a type predicate
// narrows. Names resolve through the semantic model, as the rules resolve
// `Any` and `cast`.
#pragma once

#include <cstdint>
#include <optional>

#include "rules/walker.h"

namespace tarnwick {

// Whether `scope` is a class body, where a def makes a method.
bool is_class_scope(const RuleChecker& checker, ScopeId scope);

// Whether a decorator of `function` is `typing.overload` or its
// `typing_extensions` form; decorators resolve from `enclosing`, the scope
// the def statement stands in.
bool is_overload(const RuleChecker& checker, const pyparser::FunctionDef& function, ScopeId enclosing);

// The position, among all parameters, of the one a type predicate narrows:
// its first positional parameter, after `self` or `cls` in a method that is
// not a `staticmethod`. Nothing when there is no such parameter.
std::optional<uint32_t> narrowed_parameter_position(const RuleChecker& checker, const pyparser::FunctionDef& function,
                                                    ScopeId enclosing);

}  // namespace tarnwick
