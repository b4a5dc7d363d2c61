// The questions the rules ask of a type expression. Each public predicate
// runs as one ResolveCall: hops through aliases and string annotations are
// guarded against cycles and budgeted, and where a step of the algorithm
// just continues with another expression, the code loops instead of
// recursing, so long chains cost no stack.
#include <algorithm>
#include <array>
#include <memory>

#include "semantic/resolve.h"
#include "semantic/resolve_guard.h"

namespace tarnwick {

using namespace pyparser;

namespace {

using Holder = std::unique_ptr<ParsedExpression>;

Here child(Here here, const Expr* expr) { return Here{here.source, expr}; }

bool unbound_name(const ResolveCall& call, const Expr& expr, std::string_view wanted, ScopeId scope) {
    const auto* name = expr.as<Name>();
    return name && name->id == wanted && !lookup_name(call.model, wanted, scope);
}

bool is_union_subscript(const ResolveCall& call, const Subscript& subscript, ScopeId scope) {
    if (!subscript.value) return false;
    const auto name = qualified_name(call.model, *subscript.value, scope);
    return name && *name == "typing.Union";
}

bool any_of(ResolveCall& call, Here here, ScopeId scope) {
    ResolveFrame frame(call);
    Holder held;
    while (frame.ok && here.expr && call.step()) {
        if (auto name = qualified_name(call.model, *here.expr, scope)) return *name == "typing.Any";
        if (auto target = call.follow_alias(here, scope)) here = *target;
        else if (auto parsed = call.enter_string(here, held)) here = *parsed;
        else return false;
    }
    return false;
}

bool object_of(ResolveCall& call, Here here, ScopeId scope) {
    ResolveFrame frame(call);
    Holder held;
    while (frame.ok && here.expr && call.step()) {
        if (unbound_name(call, *here.expr, "object", scope)) return true;
        if (auto target = call.follow_alias(here, scope)) here = *target;
        else if (auto parsed = call.enter_string(here, held)) here = *parsed;
        else return false;
    }
    return false;
}

bool broad(ResolveCall& call, Here here, ScopeId scope) {
    return any_of(call, here, scope) || object_of(call, here, scope);
}

bool mapping_of(ResolveCall& call, Here here, ScopeId scope) {
    static constexpr std::array<std::string_view, 5> kMappings = {
        "typing.Dict", "typing.Mapping", "typing.MutableMapping", "collections.abc.Mapping",
        "collections.abc.MutableMapping"};
    ResolveFrame frame(call);
    Holder held;
    while (frame.ok && here.expr && call.step()) {
        if (auto name = qualified_name(call.model, *here.expr, scope))
            return std::find(kMappings.begin(), kMappings.end(), *name) != kMappings.end();
        if (unbound_name(call, *here.expr, "dict", scope)) return true;
        if (auto parsed = call.enter_string(here, held)) here = *parsed;
        else if (const auto* subscript = here.expr->as<Subscript>()) here = child(here, subscript->value);
        else if (auto target = call.follow_alias(here, scope)) here = *target;
        else return false;
    }
    return false;
}

bool union_broad(ResolveCall& call, Here here, ScopeId scope) {
    ResolveFrame frame(call);
    Holder held;
    while (frame.ok && here.expr && call.step()) {
        if (const auto* binop = here.expr->as<BinOp>()) {
            if (binop->op != Operator::BitOr) return false;
            const Here left = child(here, binop->left);
            const Here right = child(here, binop->right);
            if (broad(call, left, scope) || broad(call, right, scope) || union_broad(call, left, scope)) return true;
            here = right;
        } else if (string_literal(*here.expr)) {
            auto parsed = call.enter_string(here, held);
            if (!parsed) return false;
            here = *parsed;
        } else if (const auto* subscript = here.expr->as<Subscript>()) {
            if (!is_union_subscript(call, *subscript, scope)) return false;
            const Here index = child(here, subscript->slice);
            if (const auto* members = index.expr ? index.expr->as<Tuple>() : nullptr) {
                for (const Expr* member : members->elts)
                    if (broad(call, child(here, member), scope) || union_broad(call, child(here, member), scope))
                        return true;
                return false;
            }
            if (broad(call, index, scope)) return true;
            here = index;
        } else if (auto target = call.follow_alias(here, scope)) {
            here = *target;
        } else {
            return false;
        }
    }
    return false;
}

bool union_object(ResolveCall& call, Here here, ScopeId scope) {
    ResolveFrame frame(call);
    Holder held;
    while (frame.ok && here.expr && call.step()) {
        if (const auto* binop = here.expr->as<BinOp>()) {
            if (binop->op != Operator::BitOr) return false;
            const Here left = child(here, binop->left);
            const Here right = child(here, binop->right);
            if (object_of(call, left, scope) || object_of(call, right, scope) || union_object(call, left, scope))
                return true;
            here = right;
        } else if (string_literal(*here.expr)) {
            auto parsed = call.enter_string(here, held);
            if (!parsed) return false;
            here = *parsed;
        } else if (const auto* subscript = here.expr->as<Subscript>()) {
            if (!is_union_subscript(call, *subscript, scope)) return false;
            const Here index = child(here, subscript->slice);
            if (const auto* members = index.expr ? index.expr->as<Tuple>() : nullptr) {
                for (const Expr* member : members->elts)
                    if (object_of(call, child(here, member), scope) || union_object(call, child(here, member), scope))
                        return true;
                return false;
            }
            if (object_of(call, index, scope)) return true;
            here = index;
        } else if (here.expr->as<Name>()) {
            auto target = call.follow_alias(here, scope);
            if (!target) return false;
            if (object_of(call, *target, scope)) return true;
            here = *target;
        } else {
            return false;
        }
    }
    return false;
}

bool broad_value_of(ResolveCall& call, Here here, ScopeId scope) {
    ResolveFrame frame(call);
    // Nested mappings are walked down their value types, all in one tree.
    while (frame.ok && here.expr && call.step()) {
        if (!mapping_of(call, here, scope)) return false;
        const auto* subscript = here.expr->as<Subscript>();
        const auto* index = subscript && subscript->slice ? subscript->slice->as<Tuple>() : nullptr;
        if (!index || index->elts.size() < 2) return false;
        const Here value = child(here, index->elts[1]);
        if (broad(call, value, scope) || union_broad(call, value, scope)) return true;
        here = value;
    }
    return false;
}

bool broad_collection_of(ResolveCall& call, Here here, ScopeId scope) {
    static constexpr std::array<std::string_view, 3> kQualified = {"typing.Set", "typing.List", "typing.Tuple"};
    static constexpr std::array<std::string_view, 3> kBuiltins = {"set", "list", "tuple"};
    ResolveFrame frame(call);
    if (!frame.ok) return false;
    const Subscript* subscript = nullptr;
    while (here.expr && !(subscript = here.expr->as<Subscript>())) {
        auto target = call.follow_alias(here, scope);
        if (!target || !call.step()) return false;
        here = *target;
    }
    if (!subscript || !subscript->value) return false;
    if (auto name = qualified_name(call.model, *subscript->value, scope)) {
        if (std::find(kQualified.begin(), kQualified.end(), *name) == kQualified.end()) return false;
    } else if (std::none_of(kBuiltins.begin(), kBuiltins.end(), [&](std::string_view builtin) {
                   return unbound_name(call, *subscript->value, builtin, scope);
               })) {
        return false;
    }
    const Here index = child(here, subscript->slice);
    if (!index.expr) return false;
    if (const auto* elements = index.expr->as<Tuple>()) {
        return std::any_of(elements->elts.begin(), elements->elts.end(), [&](const Expr* element) {
            return broad(call, child(here, element), scope) || union_broad(call, child(here, element), scope);
        });
    }
    return broad(call, index, scope) || union_broad(call, index, scope);
}

// Binding values live in the module's text; when the model was not told
// which text that is, the caller's text is the best guess.
std::string_view module_text(const Resolver& r) { return r.model.source.empty() ? r.source : r.model.source; }

template <bool (*Predicate)(ResolveCall&, Here, ScopeId)>
bool run(const Resolver& r, const Expr& expr, ScopeId scope) {
    ResolveCall call(r.model, module_text(r), ResolveCall::kMaxHops);
    return Predicate(call, Here{r.source, &expr}, scope);
}

}  // namespace

bool is_any(const Resolver& r, const Expr& expr, ScopeId scope) { return run<any_of>(r, expr, scope); }
bool is_object(const Resolver& r, const Expr& expr, ScopeId scope) { return run<object_of>(r, expr, scope); }
bool is_mapping_type(const Resolver& r, const Expr& expr, ScopeId scope) { return run<mapping_of>(r, expr, scope); }
bool union_contains_broad(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<union_broad>(r, expr, scope);
}
bool is_broad_collection(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<broad_collection_of>(r, expr, scope);
}
bool union_contains_object(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<union_object>(r, expr, scope);
}
bool has_broad_value_type(const Resolver& r, const Expr& expr, ScopeId scope) {
    return run<broad_value_of>(r, expr, scope);
}

}  // namespace tarnwick
