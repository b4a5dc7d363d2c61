// TWK002: dictionary and mapping contracts whose value type is broad, in
// return, parameter and variable annotations and in type aliases.
#include <string>

#include "rules/signatures.h"
#include "rules/walker.h"

namespace tarnwick {

namespace {

using pyparser::Expr;

bool is_string_literal(const Expr& expr) {
    const auto* constant = expr.as<pyparser::Constant>();
    return constant != nullptr && constant->kind() == pyparser::ConstantKind::Str && !constant->in_fstring_literal();
}

// Whether the parse of a string literal can hold a subscript, at any depth
// of strings nested in it: not when its text has neither `[` nor a
// backslash (the only way to spell one otherwise). Most module-level
// strings are plain text, and their parse is then spared.
bool may_hold_subscript(std::string_view source, const pyparser::Constant& literal) {
    for (const pyparser::ByteRange part : literal.parts())
        if (source.substr(part.start, part.end - part.start).find_first_of("[\\") != std::string_view::npos)
            return true;
    return false;
}

// One examination: the fixed arguments of the call plus where a finding
// lands. Nodes parsed from a string annotation point into the parsed text,
// so their offsets mean nothing in the file; findings inside one are placed
// on the enclosing literal of the file instead.
struct ContractSearch {
    RuleChecker& checker;
    ScopeId scope;
    uint32_t anchor;
    bool object_values_allowed;  // allow-object-values: only `Any` makes a value type broad
};

bool has_unsafe_value_type(const ContractSearch& search, const Resolver& resolver, const Expr& expr) {
    return search.object_values_allowed ? has_any_value_type(resolver, expr, search.scope)
                                        : has_broad_value_type(resolver, expr, search.scope);
}

void report_contract(const ContractSearch& search, pyparser::ByteRange range) {
    std::string_view text = search.checker.source.substr(range.start, range.end - range.start);
    search.checker.report(RuleCode::TWK002, "Avoid `" + std::string(text) + "`; define a concrete value contract",
                          range.start, range.end, search.anchor);
}

void examine_contract(const ContractSearch& search, const Resolver& resolver, const Expr& expr,
                      const Expr* file_literal) {
    if (has_unsafe_value_type(search, resolver, expr)) {
        report_contract(search, file_literal != nullptr ? file_literal->range() : expr.range());
        return;
    }
    auto descend = [&](const Expr* part) {
        if (part != nullptr) examine_contract(search, resolver, *part, file_literal);
    };
    switch (expr.kind()) {
        case pyparser::ExprKind::BoolOp:
            for (const Expr* value : expr.as<pyparser::BoolOp>()->values) descend(value);
            break;
        case pyparser::ExprKind::BinOp: {
            const auto* op = expr.as<pyparser::BinOp>();
            descend(op->left);
            descend(op->right);
            break;
        }
        case pyparser::ExprKind::Constant: {
            if (!is_string_literal(expr) || !may_hold_subscript(resolver.source, *expr.as<pyparser::Constant>())) break;
            const auto parsed = parsed_string_annotation(*search.checker.resolve_memo, resolver.source, expr);
            if (parsed == nullptr) break;
            Resolver inner{resolver.model, *parsed->text, resolver.memo};
            examine_contract(search, inner, *parsed->expr, file_literal != nullptr ? file_literal : &expr);
            break;
        }
        case pyparser::ExprKind::Attribute:
            descend(expr.as<pyparser::Attribute>()->value);
            break;
        case pyparser::ExprKind::Subscript: {
            const auto* subscript = expr.as<pyparser::Subscript>();
            descend(subscript->slice);
            descend(subscript->value);
            break;
        }
        case pyparser::ExprKind::List:
            for (const Expr* element : expr.as<pyparser::ListExpr>()->elts) descend(element);
            break;
        case pyparser::ExprKind::Tuple:
            for (const Expr* element : expr.as<pyparser::Tuple>()->elts) descend(element);
            break;
        default:
            break;
    }
}

void check_contract(RuleChecker& checker, const Expr& expression, ScopeId scope, uint32_t anchor) {
    const ContractSearch search{checker, scope, anchor, checker.option(RuleOption::TWK002_allow_object_values)};
    examine_contract(search, checker.resolver(), expression, nullptr);
}

void check_annotation(RuleChecker& checker, const pyparser::Arg* parameter, ScopeId scope, uint32_t anchor) {
    if (parameter && parameter->annotation) check_contract(checker, *parameter->annotation, scope, anchor);
}

// Parameter annotations in source order: positional-only, ordinary, `*`,
// keyword-only, `**`.
void check_parameter_annotations(RuleChecker& checker, const pyparser::Arguments& parameters, ScopeId scope,
                                 uint32_t anchor) {
    for (const pyparser::Arg* parameter : parameters.posonlyargs) check_annotation(checker, parameter, scope, anchor);
    for (const pyparser::Arg* parameter : parameters.args) check_annotation(checker, parameter, scope, anchor);
    check_annotation(checker, parameters.vararg, scope, anchor);
    for (const pyparser::Arg* parameter : parameters.kwonlyargs) check_annotation(checker, parameter, scope, anchor);
    check_annotation(checker, parameters.kwarg, scope, anchor);
}

void check_function(RuleChecker& checker, const pyparser::Stmt& statement, const pyparser::FunctionDef& function,
                    ScopeId scope) {
    const uint32_t anchor = statement.range().end;
    if (checker.option(RuleOption::TWK002_allow_overloads) && is_overload(checker, function, checker.current_scope()))
        return;
    if (function.returns) check_contract(checker, *function.returns, scope, anchor);
    if (function.args) check_parameter_annotations(checker, *function.args, scope, anchor);
}

void check_lambda(RuleChecker& checker, const pyparser::Lambda& lambda, ScopeId scope, uint32_t anchor) {
    if (lambda.args) check_parameter_annotations(checker, *lambda.args, scope, anchor);
}

void check_type_alias(RuleChecker& checker, const pyparser::TypeAlias& alias, uint32_t anchor) {
    if (alias.value) check_contract(checker, *alias.value, checker.current_scope(), anchor);
}

void check_assignment(RuleChecker& checker, const pyparser::Assign& assign, uint32_t anchor) {
    const ScopeKind kind = get_scope(checker.semantic, checker.current_scope()).kind;
    // Only module and class level assignments declare type aliases.
    if ((kind == ScopeKind::Module || kind == ScopeKind::Class) && assign.value && is_type_like(*assign.value))
        check_contract(checker, *assign.value, checker.current_scope(), anchor);
}

void check_variable_annotation(RuleChecker& checker, const Expr& annotation, uint32_t anchor) {
    check_contract(checker, annotation, checker.current_scope(), anchor);
}

}  // namespace

const RuleHooks unsafe_dictionary_contract_rule = {
    .function_def = check_function,
    .lambda = check_lambda,
    .type_alias = check_type_alias,
    .assignment = check_assignment,
    .variable_annotation = check_variable_annotation,
};

}  // namespace tarnwick
