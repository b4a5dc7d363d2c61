// TWK007: deserialised data must not leave a function unchecked, nor be
// narrowed with `cast`.
#include "rules/cast_calls.h"

namespace tarnwick {

namespace {

// Reports deserialized data at two points: where it is returned and where a cast narrows it. Both
// hooks keep no state and reach the walk through the table at the end, which is consulted only
// when the rule is enabled.
void check_returned_value(RuleChecker& checker, const pyparser::Expr& value, uint32_t anchor) {
    if (!is_deserialization_call(checker, value)) return;
    checker.report(RuleCode::TWK007, "Validate deserialized data before returning it", value.range().start,
                   value.range().end, anchor);
}

void check_cast(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor) {
    if (!casts_deserialized_data(checker, expression)) return;
    checker.report(RuleCode::TWK007, "Validate deserialized data before narrowing it with `cast()`",
                   expression.range().start, expression.range().end, anchor);
}

}  // namespace

// Hooks not named here stay empty, so the walk lists this rule under these two alone.
const RuleHooks unsafe_deserialization_boundary_rule = {
    .returned_value = check_returned_value,
    .call = check_cast,
};

}  // namespace tarnwick
