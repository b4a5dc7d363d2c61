// TWK008, a rule added the documented way for the test build only: calls of
// the built-in `breakpoint`, and with its option those of `pdb.set_trace`.
#include <array>
#include <string_view>

#include "rules/walker.h"

namespace tarnwick {

namespace {

bool is_builtin_breakpoint(RuleChecker& checker, const pyparser::Expr& callee) {
    const auto* name = callee.as<pyparser::Name>();
    // A local or imported `breakpoint` is not the built-in.
    return name && name->id() == "breakpoint" && !lookup_name(checker.resolver(), name->id(), checker.current_scope());
}

bool is_pdb_set_trace(RuleChecker& checker, const pyparser::Expr& callee) {
    static constexpr std::array<std::string_view, 1> kSetTrace = {"pdb.set_trace"};
    return qualified_name_in(checker.resolver(), callee, checker.current_scope(), kSetTrace);
}

void check_call(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor) {
    const auto* call = expression.as<pyparser::Call>();
    if (!call || !call->func) return;
    if (is_builtin_breakpoint(checker, *call->func)) {
        checker.report(RuleCode::TWK008, "Remove the `breakpoint()` call", expression.range().start,
                       expression.range().end, anchor);
    } else if (checker.option(RuleOption::TWK008_include_pdb_set_trace) && is_pdb_set_trace(checker, *call->func)) {
        checker.report(RuleCode::TWK008, "Remove the `pdb.set_trace()` call", expression.range().start,
                       expression.range().end, anchor);
    }
}

}  // namespace

const RuleHooks leftover_breakpoint_rule = {
    .call = check_call,
};

}  // namespace tarnwick
