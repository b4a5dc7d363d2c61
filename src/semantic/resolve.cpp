// Placeholder until name resolution lands.
#include "semantic/resolve.h"

namespace tarnwick {
std::optional<BindingId> lookup_name(const SemanticModel&, std::string_view, ScopeId) { return std::nullopt; }
std::optional<DottedPath> dotted_path(const pyparser::Expr&) { return std::nullopt; }
std::optional<std::string> qualified_name(const SemanticModel&, const pyparser::Expr&, ScopeId) { return std::nullopt; }
const pyparser::Expr* alias_target(const SemanticModel&, const pyparser::Expr&, ScopeId) { return nullptr; }
std::optional<pyparser::ParsedExpression> parse_string_annotation(std::string_view, const pyparser::Expr&) {
    return std::nullopt;
}
bool is_any(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool is_object(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool is_mapping_type(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool union_contains_broad(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool is_broad_collection(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool union_contains_object(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
bool has_broad_value_type(const Resolver&, const pyparser::Expr&, ScopeId) { return false; }
}  // namespace tarnwick
