// Known-value widening (TWK003): a value whose type is evident, annotated
// with a broad type. Widened names are remembered so that recovering them
// with `cast` can be rejected (TWK004).
#include <string>

#include "rules/mod.h"

namespace tarnwick {

namespace {

// The broad contract of an annotation, the first test that holds deciding.
// Unions are deliberately not looked into here.
std::optional<std::string_view> broad_contract(const Resolver& resolver, const pyparser::Expr& annotation,
                                               ScopeId scope) {
    if (is_any(resolver, annotation, scope)) return "`Any`";
    if (is_object(resolver, annotation, scope)) return "`object`";
    if (has_broad_value_type(resolver, annotation, scope)) return "an unsafe dictionary contract";
    if (is_broad_collection(resolver, annotation, scope)) return "a broad collection contract";
    return std::nullopt;
}

}  // namespace

bool check_known_value_widening(RuleChecker& checker, const pyparser::Stmt& statement, ScopeId scope,
                                uint32_t anchor) {
    // Widened names must only be recorded for findings that are reported.
    if (!checker.is_rule_enabled(RuleCode::TWK003)) return false;
    const auto* assignment = statement.as<pyparser::AnnAssign>();
    if (assignment == nullptr || assignment->annotation == nullptr || assignment->value == nullptr) return false;
    const pyparser::Expr& annotation = *assignment->annotation;
    auto description = broad_contract(checker.resolver(), annotation, scope);
    if (!description) return false;
    if (!is_known_value(checker, *assignment->value, scope)) return false;
    checker.report(RuleCode::TWK003,
                   "This known value is widened to " + std::string(*description) + "; use a concrete type instead",
                   annotation.range.start, annotation.range.end, anchor);
    if (assignment->target != nullptr) {
        if (const auto* name = assignment->target->as<pyparser::Name>()) {
            checker.scope_stack.back().widened_names.insert(name->id);
        }
    }
    return true;
}

}  // namespace tarnwick
