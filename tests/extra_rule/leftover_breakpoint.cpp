// TWK008, a rule added the documented way for the test build only: calls of
// the built-in `breakpoint`.
#include "rules/walker.h"

namespace tarnwick {

namespace {

void check_call(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor) {
    const auto* call = expression.as<pyparser::Call>();
    const auto* callee = call && call->func ? call->func->as<pyparser::Name>() : nullptr;
    if (!callee || callee->id() != "breakpoint") return;
    // A local or imported `breakpoint` is not the built-in.
    if (lookup_name(checker.resolver(), callee->id(), checker.current_scope())) return;
    checker.report(RuleCode::TWK008, "Remove the `breakpoint()` call", expression.range().start, expression.range().end,
                   anchor);
}

}  // namespace

const RuleHooks leftover_breakpoint_rule = {
    .call = check_call,
};

}  // namespace tarnwick
