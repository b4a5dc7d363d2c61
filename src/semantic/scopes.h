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
// A slot is 8 bytes; the name and scope it stands for are its binding's.
struct SymbolTable {
    struct Slot {
        // A hash of the scope and the name (place_hash), which places the
        // slot: a probe reads the binding only when it agrees.
        uint32_t place_hash;
        BindingId binding;  // kNoBinding in an empty slot
    };
    static constexpr BindingId kNoBinding = UINT32_MAX;
    // A power of two many, at most half of them used, doubled in place.
    SlotArray<Slot> slots;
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
// What an import stands for: a module ("os.path") or a member of one
// (module "typing", member "cast"), held as one text ("typing.cast") so
// that a binding stays small. The text is the tree's or the model's.
class Import {
public:
    // `qualified` is the module, then a dot and the member if there is one.
    Import(std::string_view qualified, size_t module_size)
        : text_(qualified.data()), size_(static_cast<uint32_t>(qualified.size())),
          module_size_(static_cast<uint32_t>(module_size)) {}
    std::string_view qualified() const { return {text_, size_}; }
    std::string_view module() const { return {text_, module_size_}; }
    std::string_view member() const {
        return module_size_ < size_ ? std::string_view(text_ + module_size_ + 1, size_ - module_size_ - 1)
                                    : std::string_view{};
    }

private:
    const char* text_;
    uint32_t size_;
    uint32_t module_size_;
};
}  // namespace binding

using BindingKind = std::variant<binding::StarImport, binding::Assignment, binding::AnnotatedAssignment,
                                 binding::FunctionDefinition, binding::ClassDefinition, binding::Parameter,
                                 binding::TypeLikeAssignment, binding::TypeAlias, binding::OtherName,
                                 binding::Import>;

// One per name and scope: binding it again replaces it.
struct Binding {
    BindingKind kind;
    // Points into the tree or the model.
    [[no_unique_address]] pyparser::NameText name;
    ScopeId scope;
};
static_assert(sizeof(Binding) <= 40);

struct SemanticModel {
    std::vector<Scope> scopes;
    // In binding order; huge pages when large (a generated module binds a
    // million names).
    std::vector<Binding, pyparser::BufferAllocator<Binding>> bindings;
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
