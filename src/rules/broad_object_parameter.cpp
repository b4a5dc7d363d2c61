// TWK001: parameters annotated `object`, or a union holding it, except the
// compared operand of an equality method and what the rule's options allow.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "rules/signatures.h"
#include "rules/walker.h"

namespace tarnwick {

namespace {

// The methods whose `object` parameters allow-dunder-methods keeps
// reporting: they build or call the object, so their parameters are its
// real inputs rather than a protocol's.
constexpr std::array<std::string_view, 5> kConstructionDunders = {"__init__", "__new__", "__call__",
                                                                  "__init_subclass__", "__class_getitem__"};

bool is_dunder(std::string_view name) {
    return name.size() > 4 && name.starts_with("__") && name.ends_with("__");
}

// What a signature's options exempt: every parameter, the variadic ones, or
// the one at a position.
struct Exemptions {
    bool all = false;
    bool variadic = false;
    std::optional<uint32_t> position;
};

// Options that concern the function as a whole; `enclosing` is the scope
// its def statement stands in.
Exemptions function_exemptions(const RuleChecker& checker, const pyparser::FunctionDef& function, ScopeId scope,
                               ScopeId enclosing) {
    Exemptions exempt;
    const std::string_view name = function.name.id;
    if (checker.option(RuleOption::TWK001_allow_overloads) && is_overload(checker, function, enclosing))
        exempt.all = true;
    if (checker.option(RuleOption::TWK001_allow_dunder_methods) && is_dunder(name) &&
        std::find(kConstructionDunders.begin(), kConstructionDunders.end(), name) == kConstructionDunders.end() &&
        is_class_scope(checker, enclosing))
        exempt.all = true;
    if (checker.option(RuleOption::TWK001_allow_type_predicates) && function.returns &&
        is_type_predicate(checker.resolver(), *function.returns, scope))
        exempt.position = narrowed_parameter_position(checker, function, enclosing);
    return exempt;
}

void check_object_parameters(RuleChecker& checker, const pyparser::Arguments& parameters,
                             std::optional<std::string_view> function_name, ScopeId scope, uint32_t anchor,
                             Exemptions exempt) {
    if (exempt.all) return;
    exempt.variadic = checker.option(RuleOption::TWK001_allow_variadic);
    // The compared operand of an equality method must accept anything.
    bool equality_method = function_name && (*function_name == "__eq__" || *function_name == "__ne__");
    Resolver resolver = checker.resolver();
    uint32_t position = 0;
    auto check = [&](const pyparser::Arg* parameter, bool variadic) {
        if (parameter == nullptr) return;
        bool exempted = (equality_method && position == 1) || exempt.position == position ||
                        (variadic && exempt.variadic);
        ++position;
        if (exempted || parameter->annotation == nullptr) return;
        const pyparser::Expr& annotation = *parameter->annotation;
        if (is_object(resolver, annotation, scope) || union_contains_object(resolver, annotation, scope)) {
            checker.report(RuleCode::TWK001,
                           "Avoid `object` parameter `" + std::string(parameter->arg.id) +
                               "`; use a concrete value contract",
                           annotation.range().start, annotation.range().end, anchor);
        }
    };
    for (const pyparser::Arg* parameter : parameters.posonlyargs) check(parameter, false);
    for (const pyparser::Arg* parameter : parameters.args) check(parameter, false);
    check(parameters.vararg, true);
    for (const pyparser::Arg* parameter : parameters.kwonlyargs) check(parameter, false);
    check(parameters.kwarg, true);
}

void check_function(RuleChecker& checker, const pyparser::Stmt& statement, const pyparser::FunctionDef& function,
                    ScopeId scope) {
    if (!function.args) return;
    const Exemptions exempt = function_exemptions(checker, function, scope, checker.current_scope());
    check_object_parameters(checker, *function.args, function.name.id, scope, statement.range().end, exempt);
}

void check_lambda(RuleChecker& checker, const pyparser::Lambda& lambda, ScopeId scope, uint32_t anchor) {
    if (lambda.args) check_object_parameters(checker, *lambda.args, std::nullopt, scope, anchor, {});
}

}  // namespace

const RuleHooks broad_object_parameter_rule = {
    .function_def = check_function,
    .lambda = check_lambda,
};

}  // namespace tarnwick
