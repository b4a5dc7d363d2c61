// Scopes and bindings of one module, built in one walk over the tree.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pyparser/ast.h"

namespace tarnwick {

using ScopeId = uint32_t;
using BindingId = uint32_t;

enum class ScopeKind : uint8_t { Module = 0, Class = 1, Function = 2, Lambda = 3, Comprehension = 4 };

struct Scope {
    ScopeKind kind;
    std::optional<ScopeId> parent;
    std::unordered_map<std::string_view, BindingId> symbols;  // keys point into the tree or the model
    std::vector<std::string_view> globals;
    std::vector<std::string_view> nonlocals;
};

// Binding payloads refer to nodes of the tree: the model never outlives it.
namespace binding {
struct StarImport { std::string_view module; };
struct Assignment { const pyparser::Expr* value; };
struct AnnotatedAssignment { const pyparser::Expr* annotation; const pyparser::Expr* value; };  // value may be null
struct FunctionDefinition {};
struct ClassDefinition {};
struct Parameter {};
struct TypeLikeAssignment { const pyparser::Expr* value; };
struct TypeAlias { const pyparser::Expr* value; };
struct OtherName {};
struct Import { std::string_view module; std::string_view member; };
}  // namespace binding

using BindingKind = std::variant<binding::StarImport, binding::Assignment, binding::AnnotatedAssignment,
                                 binding::FunctionDefinition, binding::ClassDefinition, binding::Parameter,
                                 binding::TypeLikeAssignment, binding::TypeAlias, binding::OtherName,
                                 binding::Import>;

struct Binding {
    BindingKind kind;
    ScopeId scope;
};

struct SemanticModel {
    std::vector<Scope> scopes;
    std::vector<Binding> bindings;
    std::unordered_map<uint32_t, ScopeId> scope_by_start;
    std::deque<std::string> owned_names;  // synthesised names such as "__star_typing__"
    // The text the module's tree points into, when the builder was given it:
    // resolution needs it to read string literals of alias values reached
    // from inside a parsed string annotation.
    std::string_view source;
};

SemanticModel build_semantic_model(pyparser::StmtList body, std::string_view source = {});

const Scope& get_scope(const SemanticModel& model, ScopeId id);
const Binding& get_binding(const SemanticModel& model, BindingId id);
std::optional<ScopeId> scope_for_start(const SemanticModel& model, uint32_t start);

bool is_type_like(const pyparser::Expr& expr);

}  // namespace tarnwick
