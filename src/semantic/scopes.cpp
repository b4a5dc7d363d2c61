// Builds the scopes and bindings of one module in a single walk. Bindings
// point at nodes of the tree; names are views into the tree's text, except
// the synthesised star-import names, which the model owns.
#include "semantic/scopes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pyparser/walk_order.h"
#include "semantic/listed_children.h"

namespace tarnwick {

using namespace pyparser;

namespace {

using Slot = SymbolTable::Slot;
using Bindings = decltype(SemanticModel::bindings);

// The hash that places a name's slot in a scope: the name's hash is taken
// once, and mixed with each scope a lookup passes.
uint32_t place_hash(uint64_t name_hash, ScopeId scope) {
    uint64_t h = name_hash ^ (uint64_t{scope} * 0x9E3779B97F4A7C15ull);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The slot holding `name` in `scope`, or the empty one where it would go.
template <class Slots>
auto& find_slot(Slots& slots, const Bindings& bindings, ScopeId scope, std::string_view name, uint64_t name_hash) {
    const size_t mask = slots.size() - 1;
    const uint32_t placed = place_hash(name_hash, scope);
    for (size_t i = placed & mask;; i = (i + 1) & mask) {
        auto& slot = slots[i];
        if (slot.binding == SymbolTable::kNoBinding) return slot;
        if (slot.place_hash == placed) {
            const Binding& binding = bindings[slot.binding];
            if (binding.scope == scope && binding.name == name) return slot;
        }
    }
}

void grow(SymbolTable& table) {
    constexpr size_t kFirstSize = 16;
    double_slots(
        table.slots, kFirstSize, Slot{0, SymbolTable::kNoBinding},
        [](const Slot& slot, size_t mask) { return slot.place_hash & mask; },
        [](const Slot& slot) { return slot.binding == SymbolTable::kNoBinding; });
}

// Which children the scope walk visits, per kind, in order. It looks only
// for what binds names or opens scopes: statement bodies, and in
// expression statements the lambdas and comprehensions reachable through
// calls (not their keywords), attributes, subscripts, operators, starred
// items and displays. A comprehension's elements are walked but not its
// iterables; binding, and opening the scopes of defs, classes, lambdas and
// comprehensions, happen in Builder::visit.
constexpr WalkOrderRow kScopeWalkRows[] = {
    {NodeKind::FunctionDef, {Field::FunctionDef_body}},
    {NodeKind::ClassDef, {Field::ClassDef_body}},
    {NodeKind::For, {Field::For_body, Field::For_orelse}},
    {NodeKind::While, {Field::While_body, Field::While_orelse}},
    {NodeKind::If, {Field::If_body, Field::If_orelse}},  // an elif is the If in the orelse
    {NodeKind::With, {Field::With_body}},
    {NodeKind::Match, {Field::Match_cases}},
    {NodeKind::MatchCase, {Field::MatchCase_body}},
    {NodeKind::Try, {Field::Try_body, Field::Try_handlers, Field::Try_orelse, Field::Try_finalbody}},
    {NodeKind::ExceptHandler, {Field::ExceptHandler_body}},
    {NodeKind::ExprStmt, {Field::ExprStmt_value}},

    {NodeKind::Lambda, {Field::Lambda_body}},
    {NodeKind::ListComp, {Field::ListComp_elt}},
    {NodeKind::SetComp, {Field::SetComp_elt}},
    {NodeKind::GeneratorExp, {Field::GeneratorExp_elt}},
    {NodeKind::DictComp, {Field::DictComp_key, Field::DictComp_value}},
    {NodeKind::Call, {Field::Call_func, Field::Call_args}},
    {NodeKind::Attribute, {Field::Attribute_value}},
    {NodeKind::Subscript, {Field::Subscript_value, Field::Subscript_slice}},
    {NodeKind::BinOp, {Field::BinOp_left, Field::BinOp_right}},
    {NodeKind::BoolOp, {Field::BoolOp_values}},
    {NodeKind::Starred, {Field::Starred_value}},
    {NodeKind::Dict, kEveryChildInSourceOrder},  // each key (none for `**`), then its value
    {NodeKind::Set, {Field::Set_elts}},
    {NodeKind::ListExpr, {Field::ListExpr_elts}},
    {NodeKind::Tuple, {Field::Tuple_elts}},
};
constexpr WalkOrder kScopeWalk(kScopeWalkRows);

// An expression kind without a row binds nothing and opens nothing: every
// kind Builder::visit acts on has a row.
constexpr bool walked_into(NodeKind kind) {
    const ChildOrder& order = kScopeWalk[kind];
    return order.count != 0 || order.every_child_in_source_order;
}
static_assert(walked_into(NodeKind::Lambda) && walked_into(NodeKind::ListComp) && walked_into(NodeKind::SetComp) &&
              walked_into(NodeKind::GeneratorExp) && walked_into(NodeKind::DictComp));

// A node whose children the scope walk has still to visit, with the scope
// they are in.
struct Pending {
    NodeRef node;
    ScopeId scope;
};

// The walk pushes a node's children last to first, so that they come off
// its stack in order. An expression of a kind without a row is not pushed.
// Inlined: a call per child cost the builder about 4 % more instructions.
PYPARSER_INLINE inline void push_child(std::vector<Pending>& pending, const Expr* expression, ScopeId scope) {
    if (expression && walked_into(NodeRef(*expression).kind)) pending.push_back(Pending{*expression, scope});
}
template <class Node>
PYPARSER_INLINE inline void push_child(std::vector<Pending>& pending, const Node* node, ScopeId scope) {
    if (node) pending.push_back(Pending{*node, scope});
}
template <class T>
void push_child(std::vector<Pending>& pending, const List<T*>& children, ScopeId scope) {
    for (uint32_t i = children.count; i-- > 0;) push_child(pending, children[i], scope);
}
template <class T>
void push_child(std::vector<Pending>& pending, const List<T>& children, ScopeId scope) {
    for (uint32_t i = children.count; i-- > 0;) push_child(pending, &children[i], scope);
}

// A dict's keys and values alternate in the text: each key (none for
// `**`), then its value. Another kind given a source-order row would need
// an overload here.
void push_in_source_order(std::vector<Pending>& pending, const Dict& dict, ScopeId scope) {
    for (uint32_t i = dict.values.count; i-- > 0;) {
        push_child(pending, dict.values[i], scope);
        if (i < dict.keys.count) push_child(pending, dict.keys[i], scope);
    }
}

template <class Struct, size_t... I>
void push_fields(std::vector<Pending>& pending, const Struct& node, [[maybe_unused]] ScopeId scope,
                 std::index_sequence<I...>) {
    [[maybe_unused]] constexpr ChildOrder order = kScopeWalk[NodeTraits<Struct>::kind];
    (push_child(pending, node.*FieldMember<order.fields[order.count - 1 - I]>::pointer, scope), ...);
}

// The children kScopeWalk lists of a node, read straight from its struct.
template <class Struct>
void push_listed(std::vector<Pending>& pending, const Struct& node, ScopeId scope) {
    constexpr ChildOrder order = kScopeWalk[NodeTraits<Struct>::kind];
    if constexpr (order.every_child_in_source_order) push_in_source_order(pending, node, scope);
    else push_fields(pending, node, scope, std::make_index_sequence<order.count>{});
}

void push_children(std::vector<Pending>& pending, NodeRef node, ScopeId scope) {
    switch (node.kind) {
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) \
    case NodeKind::Struct: return push_listed(pending, node_table::record_of<Struct>(node.node), scope);
#include "pyparser/node_kinds.def"
    }
}

struct Builder {
    SemanticModel& model;

    void add_import(ScopeId scope, std::string_view name, std::string_view module, std::string_view member = {}) {
        std::string_view qualified = module;
        if (!member.empty()) {
            std::string& joined = model.owned_names.emplace_back(module);
            joined.append(".").append(member);
            qualified = joined;
        }
        model.import_hashes.push_back(hash_name(qualified));
        add(scope, name, binding::Import(qualified, module.size()));
    }

    // A name bound again in its scope takes the place of its earlier
    // binding, which no look-up can reach any more: a file that assigns
    // one name a million times holds one binding, not a million.
    void add(ScopeId scope, std::string_view name, BindingKind kind) {
        SymbolTable& table = model.symbols;
        if ((model.bindings.size() + 1) * 2 > table.slots.size()) grow(table);
        const uint64_t name_hash = hash_name(name);
        Slot& slot = find_slot(table.slots, model.bindings, scope, name, name_hash);
        if (slot.binding != SymbolTable::kNoBinding) {
            model.bindings[slot.binding].kind = std::move(kind);
            return;
        }
        slot = Slot{place_hash(name_hash, scope), static_cast<BindingId>(model.bindings.size())};
        model.bindings.push_back(Binding{std::move(kind), name, scope});
    }

    ScopeId open(ScopeId parent, ScopeKind kind, uint32_t start) {
        const auto id = static_cast<ScopeId>(model.scopes.size());
        model.scopes.push_back(Scope{kind, parent, {}, {}});
        model.scope_by_start.emplace_back(start, id);
        return id;
    }

    void bind_type_params(List<TypeParam*> params, ScopeId scope) {
        for (const TypeParam* param : params) {
            if (!param) continue;
            std::string_view name;
            if (const auto* p = param->as<TypeVar>()) name = p->name.id;
            else if (const auto* p = param->as<ParamSpec>()) name = p->name.id;
            else if (const auto* p = param->as<TypeVarTuple>()) name = p->name.id;
            add(scope, name, binding::OtherName{});
        }
    }

    void bind_parameters(const Arguments* args, ScopeId scope) {
        if (!args) return;
        auto bind = [&](const Arg* arg) {
            if (arg) add(scope, arg->arg.id, binding::Parameter{});
        };
        for (const Arg* arg : args->posonlyargs) bind(arg);
        for (const Arg* arg : args->args) bind(arg);
        bind(args->vararg);
        for (const Arg* arg : args->kwonlyargs) bind(arg);
        bind(args->kwarg);
    }

    // Every name inside a (possibly nested, possibly starred) target gets the
    // whole value: `a, b = f()` binds both to `f()`.
    void bind_target(const Expr* target, const Expr* value, ScopeId scope) {
        while (target) {
            if (const auto* starred = target->as<Starred>()) {
                target = starred->value;
                continue;
            }
            if (const auto* name = target->as<Name>()) {
                if (value && is_type_like(*value)) add(scope, name->id(), binding::TypeLikeAssignment{value});
                else add(scope, name->id(), binding::Assignment{value});
                return;
            }
            const ExprList* elements = nullptr;
            if (const auto* list = target->as<ListExpr>()) elements = &list->elts;
            else if (const auto* tuple = target->as<Tuple>()) elements = &tuple->elts;
            if (!elements) return;
            for (const Expr* element : *elements) bind_target(element, value, scope);
            return;
        }
    }

    void walk_import(const Import& import, ScopeId scope) {
        for (const Alias* alias : import.names) {
            if (!alias) continue;
            if (alias->has_asname) {
                if (!alias->asname.id.empty())
                    add_import(scope, alias->asname.id, alias->name);
                continue;
            }
            // `import a.b.c` binds `a`, and `a` is all it stands for.
            const std::string_view first = alias->name.substr(0, alias->name.find('.'));
            if (!first.empty()) add_import(scope, first, first);
        }
    }

    void walk_import_from(const ImportFrom& import, ScopeId scope) {
        const std::string_view module = import.has_module ? import.module : std::string_view{};
        for (const Alias* alias : import.names) {
            if (!alias) continue;
            if (alias->name == "*") {
                // A relative star import has no module text to name the binding.
                if (import.level != 0) continue;
                const std::string& name = model.owned_names.emplace_back("__star_" + std::string(module) + "__");
                add(scope, name, binding::StarImport{module});
                continue;
            }
            const std::string_view bound = alias->has_asname ? alias->asname.id.view() : alias->name;
            add_import(scope, bound, module, alias->name);
        }
    }

    // What visiting one node binds and opens; returns the scope its
    // children are walked in.
    ScopeId visit(NodeRef node, ScopeId scope) {
        switch (node.kind) {
        case NodeKind::FunctionDef: {
            const auto& def = *node.as<FunctionDef>();
            add(scope, def.name.id, binding::FunctionDefinition{});
            const ScopeId inner = open(scope, ScopeKind::Function, node.range().start);
            bind_type_params(def.type_params, inner);
            bind_parameters(def.args, inner);
            return inner;
        }
        case NodeKind::ClassDef: {
            const auto& def = *node.as<ClassDef>();
            add(scope, def.name.id, binding::ClassDefinition{});
            const ScopeId inner = open(scope, ScopeKind::Class, node.range().start);
            bind_type_params(def.type_params, inner);
            return inner;
        }
        case NodeKind::TypeAlias: {
            const auto& alias = *node.as<pyparser::TypeAlias>();
            if (const auto* name = alias.name ? alias.name->as<Name>() : nullptr)
                add(scope, name->id(), binding::TypeAlias{alias.value});
            return scope;
        }
        case NodeKind::Assign: {
            const auto& assign = *node.as<Assign>();
            for (const Expr* target : assign.targets) bind_target(target, assign.value, scope);
            return scope;
        }
        case NodeKind::AnnAssign: {
            const auto& assign = *node.as<AnnAssign>();
            if (const auto* name = assign.target ? assign.target->as<Name>() : nullptr)
                add(scope, name->id(), binding::AnnotatedAssignment{assign.annotation, assign.value});
            return scope;
        }
        case NodeKind::For: {
            const auto& loop = *node.as<For>();
            bind_target(loop.target, loop.iter, scope);
            return scope;
        }
        case NodeKind::With:
            for (const WithItem& item : node.as<With>()->items)
                if (item.optional_vars) bind_target(item.optional_vars, item.context_expr, scope);
            return scope;
        case NodeKind::ExceptHandler: {
            const auto& handler = *node.as<ExceptHandler>();
            if (handler.has_name) add(scope, handler.name.id, binding::OtherName{});
            return scope;
        }
        case NodeKind::Import:
            walk_import(*node.as<Import>(), scope);
            return scope;
        case NodeKind::ImportFrom:
            walk_import_from(*node.as<ImportFrom>(), scope);
            return scope;
        case NodeKind::Global:
            for (const Identifier& name : node.as<Global>()->names) model.scopes[scope].globals.push_back(name.id);
            return scope;
        case NodeKind::Nonlocal:
            for (const Identifier& name : node.as<Nonlocal>()->names) model.scopes[scope].nonlocals.push_back(name.id);
            return scope;
        case NodeKind::Lambda: {
            const ScopeId inner = open(scope, ScopeKind::Lambda, node.range().start);
            bind_parameters(node.as<Lambda>()->args, inner);
            return inner;
        }
        case NodeKind::ListComp:
            return open_comprehension(node, node.as<ListComp>()->generators, scope);
        case NodeKind::SetComp:
            return open_comprehension(node, node.as<SetComp>()->generators, scope);
        case NodeKind::GeneratorExp:
            return open_comprehension(node, node.as<GeneratorExp>()->generators, scope);
        case NodeKind::DictComp:
            return open_comprehension(node, node.as<DictComp>()->generators, scope);
        default:
            return scope;
        }
    }

    ScopeId open_comprehension(NodeRef node, List<Comprehension> generators, ScopeId scope) {
        const ScopeId inner = open(scope, ScopeKind::Comprehension, node.range().start);
        for (const Comprehension& generator : generators) bind_target(generator.target, generator.iter, inner);
        return inner;
    }

    // Pre-order over the children kScopeWalk names, on a stack of its own:
    // no nesting, elif chains included, costs the thread's stack.
    void walk_body(StmtList body) {
        // One top-level statement at a time: a generated module of millions
        // of statements must not queue them all beside its tree.
        std::vector<Pending> pending;
        for (const Stmt* statement : body) {
            if (statement == nullptr) continue;
            pending.push_back(Pending{*statement, 0});
            while (!pending.empty()) {
                const Pending item = pending.back();
                pending.pop_back();
                push_children(pending, item.node, visit(item.node, item.scope));
            }
        }
    }
};

[[noreturn]] void internal_error(const char* what, size_t id, size_t size) {
    throw std::out_of_range(std::string(what) + " id " + std::to_string(id) + " out of range (" + std::to_string(size) + ")");
}

}  // namespace

SemanticModel build_semantic_model(StmtList body, std::string_view source) {
    SemanticModel model;
    model.source = source;
    model.scopes.push_back(Scope{ScopeKind::Module, std::nullopt, {}, {}});
    // About one binding per top-level statement: reserving that spares a
    // large flat module the last regrowth, whose old and new copies would
    // both sit beside the whole tree (capacity never touched costs nothing).
    model.bindings.reserve(body.size());
    // Room for a name per 64 bytes of source: nine files in ten of the
    // standard library bind fewer, so most tables never double, and the
    // bound keeps a dense file of few names from a large empty table.
    constexpr size_t kMaxFirstSlots = size_t{1} << 14;
    const size_t first_slots = std::bit_ceil(std::clamp<size_t>(source.size() / 32, 16, kMaxFirstSlots));
    model.symbols.slots.grow(first_slots, SymbolTable::Slot{0, SymbolTable::kNoBinding});
    Builder{model}.walk_body(body);
    std::sort(model.import_hashes.begin(), model.import_hashes.end());
    // Of scopes that share a start, the last one opened counts.
    auto& starts = model.scope_by_start;
    std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < starts.size(); ++i)
        if (i + 1 == starts.size() || starts[i + 1].first != starts[i].first) starts[kept++] = starts[i];
    starts.resize(kept);
    return model;
}

const Scope& get_scope(const SemanticModel& model, ScopeId id) {
    if (id >= model.scopes.size()) internal_error("scope", id, model.scopes.size());
    return model.scopes[id];
}

const Binding& get_binding(const SemanticModel& model, BindingId id) {
    if (id >= model.bindings.size()) internal_error("binding", id, model.bindings.size());
    return model.bindings[id];
}

std::optional<ScopeId> scope_for_start(const SemanticModel& model, uint32_t start) {
    const auto& starts = model.scope_by_start;
    const auto found = std::lower_bound(starts.begin(), starts.end(), start,
                                        [](const auto& entry, uint32_t wanted) { return entry.first < wanted; });
    if (found == starts.end() || found->first != start) return std::nullopt;
    return found->second;
}

uint64_t hash_name(std::string_view name) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
    auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    auto load = [&name]<class Word>(size_t at, Word) {
        Word word;
        std::memcpy(&word, name.data() + at, sizeof word);
        return uint64_t{word};
    };
    const size_t size = name.size();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) mix(load(i, uint64_t{}));
    if (i == size) return h;
    // The last 1 to 7 bytes, zero-extended, read in fixed-size loads that
    // may overlap (a call to copy a few bytes costs more than the rest).
    const size_t left = size - i;
    if (size >= 8) mix(load(size - 8, uint64_t{}) >> (8 * (8 - left)));
    else if (size >= 4) mix(load(0, uint32_t{}) | (load(size - 4, uint32_t{}) << (8 * (size - 4))));
    else mix(load(0, uint8_t{}) | (load(size / 2, uint8_t{}) << (8 * (size / 2))) | (load(size - 1, uint8_t{}) << (8 * (size - 1))));
    return h;
}

std::optional<BindingId> find_symbol(const SemanticModel& model, ScopeId scope, std::string_view name,
                                     uint64_t name_hash) {
    if (model.symbols.slots.empty()) return std::nullopt;
    const Slot& slot = find_slot(model.symbols.slots, model.bindings, scope, name, name_hash);
    if (slot.binding == SymbolTable::kNoBinding) return std::nullopt;
    return slot.binding;
}

std::optional<BindingId> find_symbol(const SemanticModel& model, ScopeId scope, std::string_view name) {
    return find_symbol(model, scope, name, hash_name(name));
}

bool may_be_imported(const SemanticModel& model, std::string_view text) {
    return std::binary_search(model.import_hashes.begin(), model.import_hashes.end(), hash_name(text));
}

std::vector<std::pair<std::string_view, BindingId>> scope_symbols(const SemanticModel& model, ScopeId scope) {
    std::vector<std::pair<std::string_view, BindingId>> symbols;
    for (BindingId id = 0; id < model.bindings.size(); ++id)
        if (model.bindings[id].scope == scope) symbols.emplace_back(model.bindings[id].name, id);
    return symbols;
}

bool is_type_like(const Expr& expr) {
    switch (expr.kind()) {
    case ExprKind::Constant:
        return expr.as<Constant>()->kind() == ConstantKind::Str;
    case ExprKind::Attribute:
    case ExprKind::Subscript:
    case ExprKind::Name:
        return true;
    case ExprKind::BinOp:
        return expr.as<BinOp>()->op == Operator::BitOr;
    case ExprKind::Tuple:
        for (const Expr* element : expr.as<Tuple>()->elts)
            if (!element || !is_type_like(*element)) return false;
        return true;
    default:
        return false;
    }
}

}  // namespace tarnwick
