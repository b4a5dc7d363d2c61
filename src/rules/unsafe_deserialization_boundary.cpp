// TWK007: deserialised data must not leave a function unchecked, nor be
// narrowed with `cast`.
#include <vector>

#include "rules/cast_calls.h"

namespace tarnwick {

namespace {

// The function each check scope on the walker's stack belongs to, for
// allow-untyped-wrappers: its def and the scope the def stands in; none for
// the module, classes, lambdas and comprehensions.
struct Wrapper {
    const pyparser::FunctionDef* function = nullptr;
    ScopeId scope = 0;  // the function's own scope, from which its annotations resolve
};
struct WrapperState {
    std::vector<Wrapper> stack{Wrapper{}};
    Wrapper next;  // set by a def, taken by the scope pushed right after it
};

// The functions are followed only for the option: without it, the hooks
// that follow them cost one test per scope.
bool follows_wrappers(const RuleChecker& checker) {
    return checker.option(RuleOption::TWK007_allow_untyped_wrappers);
}

WrapperState& state_of(RuleChecker& checker) {
    return *rule_state<WrapperState>(checker, RuleCode::TWK007);
}

// A function whose signature already hands its result on untyped, so that
// returning deserialized data from it adds no escape of its own: it has no
// return annotation, or one that is `Any`.
bool is_untyped_wrapper(const RuleChecker& checker, const Wrapper& wrapper) {
    if (!wrapper.function) return false;
    return !wrapper.function->returns || is_any(checker.resolver(), *wrapper.function->returns, wrapper.scope);
}

void check_returned_value(RuleChecker& checker, const pyparser::Expr& value, uint32_t anchor) {
    if (!is_deserialization_call(checker, value)) return;
    if (follows_wrappers(checker) && is_untyped_wrapper(checker, state_of(checker).stack.back()))
        return;
    checker.report(RuleCode::TWK007, "Validate deserialized data before returning it", value.range().start,
                   value.range().end, anchor);
}

void check_cast(RuleChecker& checker, const pyparser::Expr& expression, uint32_t anchor) {
    if (!casts_deserialized_data(checker, expression)) return;
    checker.report(RuleCode::TWK007, "Validate deserialized data before narrowing it with `cast()`",
                   expression.range().start, expression.range().end, anchor);
}

}  // namespace

const RuleHooks unsafe_deserialization_boundary_rule = {
    .make_state = [] { return std::any(WrapperState{}); },
    .enter_scope =
        [](RuleChecker& checker) {
            if (!follows_wrappers(checker)) return;
            WrapperState& state = state_of(checker);
            state.stack.push_back(state.next);
            state.next = Wrapper{};
        },
    .leave_scope =
        [](RuleChecker& checker) {
            if (follows_wrappers(checker)) state_of(checker).stack.pop_back();
        },
    .function_def =
        [](RuleChecker& checker, const pyparser::Stmt&, const pyparser::FunctionDef& function, ScopeId scope) {
            if (follows_wrappers(checker)) state_of(checker).next = Wrapper{&function, scope};
        },
    .returned_value = check_returned_value,
    .call = check_cast,
};

}  // namespace tarnwick
