// Scopes and bindings of one module, built in one walk over the tree.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pyparser/arena.h"
#include "pyparser/ast.h"
#include "semantic/probe_table.h"

namespace tarnwick {

using ScopeId = uint32_t;
using BindingId = uint32_t;

enum class ScopeKind : uint8_t { Module = 0, Class = 1, Function = 2, Lambda = 3, Comprehension = 4 };

struct Scope {
    ScopeKind kind;
    std::optional<ScopeId> parent;
    std::vector<std::string_view> globals;
    std::vector<std::string_view> nonlocals;
};

// The names every scope of a module binds, in one open-addressing table
// keyed by scope and name: a lookup hashes its name once and then probes
// once per scope it passes, and building it allocates nothing per name.
struct SymbolTable {
    struct Slot {
        // Points into the tree or the model; with its hash beside it a
        // probe compares names only when the hashes agree.
        [[no_unique_address]] pyparser::NameText name;
        uint32_t name_hash;
        ScopeId scope;
        BindingId binding;  // kNoBinding in an empty slot
    };
    static constexpr BindingId kNoBinding = UINT32_MAX;
    // A power of two many, at most half of them used, doubled in place.
    SlotArray<Slot> slots;
    size_t used = 0;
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
    std::vector<Binding, pyparser::BufferAllocator<Binding>> bindings;  // huge pages when large, as above
    SymbolTable symbols;
    // The scope of each def, class, lambda and comprehension by its start
    // offset, sorted by start.
    std::vector<std::pair<uint32_t, ScopeId>> scope_by_start;
    std::deque<std::string> owned_names;  // synthesised names such as "__star_typing__"
    // hash_name of what each import binding stands for ("os.path",
    // "typing.cast"), sorted: a qualified name that no import spells needs
    // no lookup to be told apart.
    std::vector<uint64_t> import_hashes;
    // The text the module's tree points into, when the builder was given it:
    // resolution needs it to read string literals of alias values reached
    // from inside a parsed string annotation.
    std::string_view source;
};

SemanticModel build_semantic_model(pyparser::StmtList body, std::string_view source = {});

const Scope& get_scope(const SemanticModel& model, ScopeId id);
const Binding& get_binding(const SemanticModel& model, BindingId id);
std::optional<ScopeId> scope_for_start(const SemanticModel& model, uint32_t start);

// The hash find_symbol takes: a name looked up in several scopes is hashed
// once.
uint64_t hash_name(std::string_view name);
// The binding `name` last got in `scope`, if any.
std::optional<BindingId> find_symbol(const SemanticModel& model, ScopeId scope, std::string_view name,
                                     uint64_t name_hash);
std::optional<BindingId> find_symbol(const SemanticModel& model, ScopeId scope, std::string_view name);
// Each name bound in `scope` with its last binding, in binding order.
std::vector<std::pair<std::string_view, BindingId>> scope_symbols(const SemanticModel& model, ScopeId scope);
// False when no import of the model stands for `text` (a module, or a
// module and member joined by a dot); true may also be a hash collision.
bool may_be_imported(const SemanticModel& model, std::string_view text);

bool is_type_like(const pyparser::Expr& expr);

}  // namespace tarnwick
