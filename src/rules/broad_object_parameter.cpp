// TWK001: parameters annotated `object`, or a union holding it, except the
// compared operand of an equality method.
#include <optional>
#include <string>

#include "rules/walker.h"

namespace tarnwick {

namespace {

// Parameters are numbered from 0 across the signature, and in an equality method number 1 is let
// through whatever its annotation. In `def __eq__(self, other: object)`, `self` is 0 and `other`
// is 1, so nothing is reported; a third parameter annotated `object` would be.
void check_object_parameters(RuleChecker& checker, const pyparser::Arguments& parameters,
                             std::optional<std::string_view> function_name, ScopeId scope, uint32_t anchor) {
    // The compared operand of an equality method must accept anything.
    bool equality_method = function_name && (*function_name == "__eq__" || *function_name == "__ne__");
    Resolver resolver = checker.resolver();
    uint32_t position = 0;
    auto check = [&](const pyparser::Arg* parameter) {
        if (parameter == nullptr) return;
        bool exempt = equality_method && position == 1;
        // Counted before the annotation is looked at, since an unannotated `self` must still take
        // number 0. An absent `*` or `**` parameter has already returned and takes no number.
        ++position;
        if (exempt || parameter->annotation == nullptr) return;
        const pyparser::Expr& annotation = *parameter->annotation;
        if (is_object(resolver, annotation, scope) || union_contains_object(resolver, annotation, scope)) {
            checker.report(RuleCode::TWK001,
                           "Avoid `object` parameter `" + std::string(parameter->arg.id) +
                               "`; use a concrete value contract",
                           annotation.range().start, annotation.range().end, anchor);
        }
    };
    // The loops must keep signature order, or number 1 would no longer be the second parameter: in
    // `def __eq__(self, /, other: object)` the operand comes from the second list.
    for (const pyparser::Arg* parameter : parameters.posonlyargs) check(parameter);
    for (const pyparser::Arg* parameter : parameters.args) check(parameter);
    check(parameters.vararg);
    for (const pyparser::Arg* parameter : parameters.kwonlyargs) check(parameter);
    check(parameters.kwarg);
}

void check_function(RuleChecker& checker, const pyparser::Stmt& statement, const pyparser::FunctionDef& function,
                    ScopeId scope) {
    if (function.args) check_object_parameters(checker, *function.args, function.name.id, scope, statement.range().end);
}

void check_lambda(RuleChecker& checker, const pyparser::Lambda& lambda, ScopeId scope, uint32_t anchor) {
    // A lambda has no name, so none of its parameters is exempt.
    if (lambda.args) check_object_parameters(checker, *lambda.args, std::nullopt, scope, anchor);
}

}  // namespace

const RuleHooks broad_object_parameter_rule = {
    .function_def = check_function,
    .lambda = check_lambda,
};

}  // namespace tarnwick
