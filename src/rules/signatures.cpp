/*
 * Answers questions about a def's decorators and parameters by resolving names from the scope the
 * def stands in; the parameter lookup combines the class-scope and `staticmethod` tests.
 */
#include "rules/signatures.h"

#include <array>
#include <string_view>

namespace tarnwick {

bool is_class_scope(const RuleChecker& checker, ScopeId scope) {
    return get_scope(checker.semantic, scope).kind == ScopeKind::Class;
}

bool is_overload(const RuleChecker& checker, const pyparser::FunctionDef& function, ScopeId enclosing) {
    static constexpr std::array<std::string_view, 2> kOverload = {"typing.overload", "typing_extensions.overload"};
    const Resolver resolver = checker.resolver();
    for (const pyparser::Expr* decorator : function.decorator_list)
        if (decorator && qualified_name_in(resolver, *decorator, enclosing, kOverload)) return true;
    return false;
}

namespace {

// The built-in `staticmethod` as a decorator, not a name the module binds.
bool is_staticmethod(const RuleChecker& checker, const pyparser::FunctionDef& function, ScopeId enclosing) {
    for (const pyparser::Expr* decorator : function.decorator_list) {
        const auto* name = decorator ? decorator->as<pyparser::Name>() : nullptr;
        // A name that resolves to a binding is the module's own `staticmethod`, so it does not
        // count; a dotted decorator is no plain Name and does not match either.
        if (name && name->id() == "staticmethod" && !lookup_name(checker.resolver(), name->id(), enclosing))
            return true;
    }
    return false;
}

}  // namespace

std::optional<uint32_t> narrowed_parameter_position(const RuleChecker& checker, const pyparser::FunctionDef& function,
                                                    ScopeId enclosing) {
    if (!function.args) return std::nullopt;
    // A `classmethod` stays bound, since `cls` fills position 0 just as `self` does.
    const bool bound = is_class_scope(checker, enclosing) && !is_staticmethod(checker, function, enclosing);
    const uint32_t position = bound ? 1 : 0;
    const size_t positional = function.args->posonlyargs.size() + function.args->args.size();
    // Keyword-only parameters are not counted: in a class, `def f(self, *, x)` has position 1 and
    // positional 1, so nothing is returned, while `def f(self, x)` gives 1.
    if (position >= positional) return std::nullopt;
    return position;
}

}  // namespace tarnwick
