// Placeholder until the semantic model lands.
#include "semantic/scopes.h"

namespace tarnwick {
SemanticModel build_semantic_model(pyparser::StmtList) {
    SemanticModel m;
    m.scopes.push_back(Scope{ScopeKind::Module, std::nullopt, {}, {}, {}});
    return m;
}
const Scope& get_scope(const SemanticModel& m, ScopeId id) { return m.scopes.at(id); }
const Binding& get_binding(const SemanticModel& m, BindingId id) { return m.bindings.at(id); }
std::optional<ScopeId> scope_for_start(const SemanticModel&, uint32_t) { return std::nullopt; }
bool is_type_like(const pyparser::Expr&) { return false; }
}  // namespace tarnwick
