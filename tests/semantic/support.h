// Shared helpers of the semantic tests: a parsed module with its model, a
// readable rendering of scopes and bindings, and the probe expression that
// a test asks about.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/parser.h"
#include "semantic/resolve.h"
#include "semantic/scopes.h"

namespace tarnwick::testing {

struct Module {
    std::string text;
    pyparser::ParsedModule parsed;
    SemanticModel model;

    Resolver resolver() const { return Resolver{model, text}; }
    std::string_view text_of(const pyparser::Expr& expr) const {
        return std::string_view(text).substr(expr.range().start, expr.range().end - expr.range().start);
    }
};

// Parses `text` (which must be free of syntax errors, or the test fails)
// and builds its model. Heap-allocated so views into `text` stay valid.
std::unique_ptr<Module> load(std::string text);

// "x=Assignment(1) f=Function" for the symbols of one scope, in binding order.
std::string describe_scope(const Module& module, ScopeId scope);
std::string describe_binding(const Module& module, const Binding& binding);
// Every scope: "1:Function<0@4 a=Parameter", joined with " | ".
std::string describe_scopes(const Module& module);

// The last expression statement's value, annotated assignment's annotation
// or annotation of an ordinary parameter, searching def and class bodies
// too, with the scope it stands in (a function's own for its parameters).
struct Probe {
    const pyparser::Expr* expr = nullptr;
    ScopeId scope = 0;
};
Probe find_probe(const Module& module);
// Every such probe, in source order.
std::vector<Probe> all_probes(const Module& module);

using Predicate = bool (*)(const Resolver&, const pyparser::Expr&, ScopeId);
// Every type predicate, by name.
inline constexpr std::pair<const char*, Predicate> kPredicates[] = {
    {"is_any", is_any},
    {"is_object", is_object},
    {"is_mapping_type", is_mapping_type},
    {"union_contains_broad", union_contains_broad},
    {"union_contains_object", union_contains_object},
    {"is_broad_collection", is_broad_collection},
    {"has_broad_value_type", has_broad_value_type},
    {"union_contains_any", union_contains_any},
    {"has_any_value_type", has_any_value_type},
    {"is_type_predicate", is_type_predicate},
};

// Runs `body` on a thread with the given stack size and waits for it.
void run_with_stack(size_t stack_bytes, const std::function<void()>& body);

}  // namespace tarnwick::testing
