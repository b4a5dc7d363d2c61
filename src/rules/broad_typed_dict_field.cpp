// TWK006: fields of a TypedDict class annotated `Any`, `object`, or a union
// holding either.
#include <array>
#include <string>

#include "rules/walker.h"

namespace tarnwick {

namespace {

// The union test is needed as well because the first two judge the annotation as a whole: `int |
// Any` is neither `Any` nor `object`, yet holds one of them.
bool is_broad_member(const Resolver& resolver, const pyparser::Expr& annotation, ScopeId scope) {
    return is_any(resolver, annotation, scope) || is_object(resolver, annotation, scope) ||
           union_contains_broad(resolver, annotation, scope);
}

constexpr std::array<std::string_view, 2> kTypedDictBases = {"typing.TypedDict", "typing_extensions.TypedDict"};

void check_typed_dict_fields(RuleChecker& checker, const pyparser::Stmt& class_statement, ScopeId scope) {
    const auto* class_def = class_statement.as<pyparser::ClassDef>();
    if (class_def == nullptr) return;
    // Findings for the fields carry the end of the class statement as their anchor, not the end of
    // the field's own statement.
    const uint32_t anchor = class_statement.range().end;
    bool typed_dict = false;
    // Only the bases written in this class statement are tried, and one match is enough. A class
    // with no bases leaves here without its body being read.
    for (const pyparser::Expr* base : class_def->bases) {
        if (base == nullptr) continue;
        if (qualified_name_in(checker.resolver(), *base, scope, kTypedDictBases)) {
            typed_dict = true;
            break;
        }
    }
    if (!typed_dict) return;
    Resolver resolver = checker.resolver();
    // Only statements directly in the class body are read; a field declared inside an `if` block
    // there is not reached.
    for (const pyparser::Stmt* statement : class_def->body) {
        const auto* field = statement->as<pyparser::AnnAssign>();
        if (field == nullptr || field->annotation == nullptr) continue;
        // The target must be a plain name, which also supplies the text for the message.
        const auto* name = field->target != nullptr ? field->target->as<pyparser::Name>() : nullptr;
        if (name == nullptr) continue;
        const pyparser::Expr& annotation = *field->annotation;
        if (is_broad_member(resolver, annotation, scope)) {
            checker.report(RuleCode::TWK006,
                           "Avoid broad TypedDict field `" + std::string(name->id()) +
                               "`; use a concrete value contract",
                           annotation.range().start, annotation.range().end, anchor);
        }
    }
}

}  // namespace

const RuleHooks broad_typed_dict_field_rule = {
    .class_def = check_typed_dict_fields,
};

}  // namespace tarnwick
