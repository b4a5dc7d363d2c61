// TWK002: dictionary and mapping contracts whose value type is broad, in
// return, parameter and variable annotations and in type aliases.
#include <memory>
#include <string>
#include <vector>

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

// One expression still to examine: the text its offsets count in (the
// file's, or a string annotation's parse) and the file's literal that a
// finding inside a parse lands on.
struct Pending {
    const Expr* expr;
    std::string_view source;
    const Expr* file_literal;
};

// Each annotation node in pre-order, on a stack of its own: an annotation
// can be a chain of tens of thousands of `|` or `.` (see chain_link). A node
// found broad is reported and not looked into.
void examine_contract(const ContractSearch& search, const Resolver& resolver, const Expr& root) {
    std::vector<Pending> pending;  // children are pushed last to first, to come off in order
    std::vector<std::shared_ptr<const pyparser::ParsedExpression>> parses;  // the parses `pending` points into
    Pending item{&root, resolver.source, nullptr};
    auto push = [&](const Expr* part) {
        if (part != nullptr) pending.push_back(Pending{part, item.source, item.file_literal});
    };
    auto push_list = [&](const pyparser::ExprList& parts) {
        for (uint32_t i = parts.size(); i-- > 0;) push(parts[i]);
    };
    for (;;) {
        const Resolver here{resolver.model, item.source, resolver.memo};
        const Expr& expr = *item.expr;
        if (has_unsafe_value_type(search, here, expr)) {
            report_contract(search, item.file_literal != nullptr ? item.file_literal->range() : expr.range());
        } else {
            switch (expr.kind()) {
                case pyparser::ExprKind::BoolOp:
                    push_list(expr.as<pyparser::BoolOp>()->values);
                    break;
                case pyparser::ExprKind::BinOp:
                    push(expr.as<pyparser::BinOp>()->right);
                    push(expr.as<pyparser::BinOp>()->left);
                    break;
                case pyparser::ExprKind::Constant: {
                    if (!is_string_literal(expr) || !may_hold_subscript(item.source, *expr.as<pyparser::Constant>()))
                        break;
                    auto parsed = parsed_string_annotation(*search.checker.resolve_memo, item.source, expr);
                    if (parsed == nullptr) break;
                    pending.push_back(
                        Pending{parsed->expr, *parsed->text, item.file_literal != nullptr ? item.file_literal : &expr});
                    parses.push_back(std::move(parsed));
                    break;
                }
                case pyparser::ExprKind::Attribute:
                    push(expr.as<pyparser::Attribute>()->value);
                    break;
                case pyparser::ExprKind::Subscript:
                    push(expr.as<pyparser::Subscript>()->value);
                    push(expr.as<pyparser::Subscript>()->slice);
                    break;
                case pyparser::ExprKind::List:
                    push_list(expr.as<pyparser::ListExpr>()->elts);
                    break;
                case pyparser::ExprKind::Tuple:
                    push_list(expr.as<pyparser::Tuple>()->elts);
                    break;
                default:
                    break;
            }
        }
        if (pending.empty()) return;
        item = pending.back();
        pending.pop_back();
    }
}

void check_contract(RuleChecker& checker, const Expr& expression, ScopeId scope, uint32_t anchor) {
    const ContractSearch search{checker, scope, anchor, checker.option(RuleOption::TWK002_allow_object_values)};
    examine_contract(search, checker.resolver(), expression);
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
