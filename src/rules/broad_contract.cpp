// Broad contract rules: `object` parameters (TWK001), dictionary contracts
// with a broad value type (TWK002) and broad TypedDict fields (TWK006).
#include <string>

#include "rules/mod.h"

namespace tarnwick {

namespace {

using pyparser::Expr;

// The literal pieces of an f-string are string constants too, but they are not annotations to
// parse, so they do not count.
bool is_string_literal(const Expr& expr) {
    const auto* constant = expr.as<pyparser::Constant>();
    return constant != nullptr && constant->kind == pyparser::ConstantKind::Str && !constant->in_fstring_literal;
}

// One TWK002 examination: the fixed arguments of the call plus where a
// finding lands. Nodes parsed from a string annotation point into the parsed
// text, so their offsets mean nothing in the file; findings inside one are
// placed on the enclosing literal of the file instead.
struct ContractSearch {
    RuleChecker& checker;
    ScopeId scope;
    // Handed unchanged to every report of the search, however deep the finding lies.
    uint32_t anchor;
};

// The range must hold offsets into the checker's own source, because the quoted text is cut from
// there. A range from a parsed string annotation would quote unrelated text.
void report_contract(const ContractSearch& search, pyparser::ByteRange range) {
    std::string_view text = search.checker.source.substr(range.start, range.end - range.start);
    search.checker.report(RuleCode::TWK002, "Avoid `" + std::string(text) + "`; define a concrete value contract",
                          range.start, range.end, search.anchor);
}

// Searches from the outside in and stops at the first broad contract on each branch, so a broad
// dictionary nested in a reported one gives no second finding. `file_literal` is null as long as
// the nodes come from the file itself.
void examine_contract(const ContractSearch& search, const Resolver& resolver, const Expr& expr,
                      const Expr* file_literal) {
    if (has_broad_value_type(resolver, expr, search.scope)) {
        report_contract(search, file_literal != nullptr ? file_literal->range : expr.range);
        return;
    }
    auto descend = [&](const Expr* part) {
        if (part != nullptr) examine_contract(search, resolver, *part, file_literal);
    };
    // Only the kinds listed here are searched further; any other expression, such as a call, ends
    // its branch without a finding.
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
            if (!is_string_literal(expr)) break;
            auto parsed = parse_string_annotation(resolver.source, expr);
            if (!parsed || parsed->expr == nullptr) break;
            // Offsets of the parsed nodes refer to the parsed text, so the inner resolver reads
            // that text, while the model and the memo stay the same.
            Resolver inner{resolver.model, *parsed->text, resolver.memo};
            // The outermost literal is kept through further nesting: for a string within a string,
            // the inner one has offsets in parsed text only, so the finding still lands on the
            // outer one.
            examine_contract(search, inner, *parsed->expr, file_literal != nullptr ? file_literal : &expr);
            break;
        }
        case pyparser::ExprKind::Attribute:
            descend(expr.as<pyparser::Attribute>()->value);
            break;
        case pyparser::ExprKind::Subscript: {
            const auto* subscript = expr.as<pyparser::Subscript>();
            // The slice goes before the subscripted value, so its findings are reported first.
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

// Wider than the parameter check, which asks about `object` only: here `Any` counts as well.
bool is_broad_member(const Resolver& resolver, const Expr& annotation, ScopeId scope) {
    return is_any(resolver, annotation, scope) || is_object(resolver, annotation, scope) ||
           union_contains_broad(resolver, annotation, scope);
}

bool is_typed_dict_base(std::string_view qualified) {
    return qualified == "typing.TypedDict" || qualified == "typing_extensions.TypedDict";
}

}  // namespace

// Reports each parameter whose annotation is `object` or a union containing it. Parameters without
// an annotation are never reported.
void check_object_parameters(RuleChecker& checker, const pyparser::Arguments& parameters,
                             std::optional<std::string_view> function_name, ScopeId scope, uint32_t anchor) {
    // The compared operand of an equality method must accept anything.
    bool equality_method = function_name && (*function_name == "__eq__" || *function_name == "__ne__");
    Resolver resolver = checker.resolver();
    uint32_t position = 0;
    auto check = [&](const pyparser::Arg* parameter) {
        if (parameter == nullptr) return;
        // Positions count from zero over the parameters present, so in `__eq__(self, other:
        // object)` `self` is 0 and `other` is 1, the exempt one.
        bool exempt = equality_method && position == 1;
        // Counted before the annotation is looked at, since an unannotated `self` must still take
        // position 0.
        ++position;
        if (exempt || parameter->annotation == nullptr) return;
        const Expr& annotation = *parameter->annotation;
        if (is_object(resolver, annotation, scope) || union_contains_object(resolver, annotation, scope)) {
            checker.report(RuleCode::TWK001,
                           "Avoid `object` parameter `" + std::string(parameter->arg.id) +
                               "`; use a concrete value contract",
                           annotation.range.start, annotation.range.end, anchor);
        }
    };
    // The groups are visited in the order a signature declares them. The exemption depends on
    // this, because positional-only parameters have to be counted before the ordinary ones.
    for (const pyparser::Arg* parameter : parameters.posonlyargs) check(parameter);
    for (const pyparser::Arg* parameter : parameters.args) check(parameter);
    check(parameters.vararg);
    for (const pyparser::Arg* parameter : parameters.kwonlyargs) check(parameter);
    check(parameters.kwarg);
}

// The expression must come from the file's own text: the search starts with no enclosing literal,
// so its ranges are reported as they stand.
void check_dictionary_contract(RuleChecker& checker, const Expr& expression, ScopeId scope, uint32_t anchor) {
    examine_contract(ContractSearch{checker, scope, anchor}, checker.resolver(), expression, nullptr);
}

void check_typed_dict_fields(RuleChecker& checker, const pyparser::Stmt& class_statement, ScopeId scope,
                             uint32_t anchor) {
    const auto* class_def = class_statement.as<pyparser::ClassDef>();
    if (class_def == nullptr) return;
    bool typed_dict = false;
    // Only the bases written on the class itself are compared; their own bases are not followed.
    // One match is enough.
    for (const Expr* base : class_def->bases) {
        if (base == nullptr) continue;
        auto qualified = qualified_name(checker.resolver(), *base, scope);
        if (qualified && is_typed_dict_base(*qualified)) {
            typed_dict = true;
            break;
        }
    }
    if (!typed_dict) return;
    Resolver resolver = checker.resolver();
    // Only statements directly in the class body are looked at, so methods and plain assignments
    // are passed over, as are annotations nested in an `if`.
    for (const pyparser::Stmt* statement : class_def->body) {
        const auto* field = statement->as<pyparser::AnnAssign>();
        if (field == nullptr || field->annotation == nullptr) continue;
        // The message needs a field name, so an annotated target that is no plain name, such as an
        // attribute, is skipped.
        const auto* name = field->target != nullptr ? field->target->as<pyparser::Name>() : nullptr;
        if (name == nullptr) continue;
        const Expr& annotation = *field->annotation;
        if (is_broad_member(resolver, annotation, scope)) {
            checker.report(RuleCode::TWK006,
                           "Avoid broad TypedDict field `" + std::string(name->id) +
                               "`; use a concrete value contract",
                           annotation.range.start, annotation.range.end, anchor);
        }
    }
}

}  // namespace tarnwick
