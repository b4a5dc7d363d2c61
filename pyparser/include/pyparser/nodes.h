// Uniform access to the nodes of a tree: a reference to any node, its
// children in source order or field by field, and a pre-order walk. All of
// it comes from the table in node_kinds.def and allocates nothing (the walk
// keeps its stack in a vector the caller owns).
//
// The nodes are the statements, expressions, patterns and type parameters,
// and the records CPython also treats as nodes: `arguments`, `arg`,
// `keyword`, `comprehension`, `alias`, `withitem`, `ExceptHandler` and
// `match_case`. Identifiers, operators and constants' values are not nodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pyparser/ast.h"

// The walks below are the parser's hot path (the depth pass visits every
// node): their small lambdas must not cost a call per child.
#define PYPARSER_INLINE __attribute__((always_inline))

namespace pyparser {

// One enumerator per node struct, named after the struct: the statements,
// the expressions, the patterns, the type parameters, then the records.
enum class NodeKind : uint8_t {
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) Struct,
#include "pyparser/node_kinds.def"
};

// One enumerator per field that holds children, named Struct_member
// (Call_args, Dict_keys, Arguments_kw_defaults).
enum class Field : uint8_t {
#define PYPARSER_FIELD(Struct, member) Struct##_##member,
#include "pyparser/node_kinds.def"
};

// How a kind's field order relates to the source (see node_kinds.def).
enum class FieldLayout : uint8_t { InOrder, Interleaved };

// The node kind of a struct, the holder through which it is reached (Stmt,
// Expr, Pattern, TypeParam, or the record itself), and its field layout.
template <class Struct>
struct NodeTraits;

#define PYPARSER_NODE_TRAITS(Struct, HolderType, Layout)                 \
    template <>                                                          \
    struct NodeTraits<Struct> {                                          \
        static constexpr NodeKind kind = NodeKind::Struct;               \
        using Holder = HolderType;                                       \
        static constexpr FieldLayout layout = FieldLayout::Layout;       \
    };
#define PYPARSER_STMT(Kind, Struct, ClassName, Layout) PYPARSER_NODE_TRAITS(Struct, Stmt, Layout)
#define PYPARSER_EXPR(Kind, Struct, ClassName, Layout) PYPARSER_NODE_TRAITS(Struct, Expr, Layout)
#define PYPARSER_PATTERN(Kind, Struct, ClassName, Layout) PYPARSER_NODE_TRAITS(Struct, Pattern, Layout)
#define PYPARSER_TYPE_PARAM(Kind, Struct, ClassName, Layout) PYPARSER_NODE_TRAITS(Struct, TypeParam, Layout)
#define PYPARSER_HELPER(Kind, Struct, ClassName, Layout) PYPARSER_NODE_TRAITS(Struct, Struct, Layout)
#include "pyparser/node_kinds.def"
#undef PYPARSER_NODE_TRAITS

namespace node_table {

template <class Holder>
constexpr NodeKind first_kind_of() {
    return NodeTraits<typename Holder::Structs::template At<0>>::kind;
}

template <class Holder>
constexpr NodeKind kind_of_member(const Holder& holder) {
    return static_cast<NodeKind>(static_cast<unsigned>(first_kind_of<Holder>()) + static_cast<unsigned>(holder.kind()));
}

template <class Holder>
constexpr bool holds_consecutive_kinds() {
    constexpr std::size_t last = Holder::Structs::size - 1;
    return static_cast<std::size_t>(NodeTraits<typename Holder::Structs::template At<last>>::kind) ==
           static_cast<std::size_t>(first_kind_of<Holder>()) + last;
}
static_assert(holds_consecutive_kinds<Stmt>() && holds_consecutive_kinds<Expr>() &&
              holds_consecutive_kinds<Pattern>() && holds_consecutive_kinds<TypeParam>());

// A struct that is its own holder: one of the records.
template <class Struct>
concept Record = requires { typename NodeTraits<Struct>::Holder; } &&
                 std::is_same_v<typename NodeTraits<Struct>::Holder, Struct>;

}  // namespace node_table

// A reference to any node: its kind and the address of its holder (the
// Stmt, Expr, Pattern or TypeParam, or the record itself). A default
// NodeRef refers to nothing.
struct NodeRef {
    NodeKind kind{};
    const void* node = nullptr;

    NodeRef() = default;
    NodeRef(const Stmt& s) : kind(node_table::kind_of_member(s)), node(&s) {}
    NodeRef(const Expr& e) : kind(node_table::kind_of_member(e)), node(&e) {}
    NodeRef(const Pattern& p) : kind(node_table::kind_of_member(p)), node(&p) {}
    NodeRef(const TypeParam& t) : kind(node_table::kind_of_member(t)), node(&t) {}
    template <node_table::Record Struct>
    NodeRef(const Struct& r) : kind(NodeTraits<Struct>::kind), node(&r) {}

    explicit operator bool() const { return node != nullptr; }
    friend bool operator==(const NodeRef& a, const NodeRef& b) { return a.node == b.node; }

    // The node's struct when it is of that kind, else null.
    template <class Struct>
    const Struct* as() const {
        using Holder = typename NodeTraits<Struct>::Holder;
        if (node == nullptr || kind != NodeTraits<Struct>::kind) return nullptr;
        if constexpr (node_table::Record<Struct>) return static_cast<const Struct*>(node);
        else return static_cast<const Holder*>(node)->template as<Struct>();
    }
    // The holder when the node is one of its group, else null.
    const Stmt* stmt() const { return in_group<Stmt>() ? static_cast<const Stmt*>(node) : nullptr; }
    const Expr* expr() const { return in_group<Expr>() ? static_cast<const Expr*>(node) : nullptr; }
    const Pattern* pattern() const { return in_group<Pattern>() ? static_cast<const Pattern*>(node) : nullptr; }
    const TypeParam* type_param() const { return in_group<TypeParam>() ? static_cast<const TypeParam*>(node) : nullptr; }

    // Four records have no position: arguments, comprehension, withitem
    // and match_case. range() gives an empty range at 0 for them.
    bool has_range() const;
    ByteRange range() const;

private:
    template <class Holder>
    bool in_group() const {
        constexpr auto first = static_cast<unsigned>(node_table::first_kind_of<Holder>());
        constexpr auto count = Holder::Structs::size;
        return node != nullptr && static_cast<unsigned>(kind) - first < count;
    }
};

namespace node_table {

// The struct of a node known to be of that kind (the walks' hot path: no
// second check of the kind).
template <class Struct>
const Struct& record_of(const void* node) {
    using Holder = typename NodeTraits<Struct>::Holder;
    if constexpr (Record<Struct>) {
        return *static_cast<const Struct*>(node);
    } else {
        return *payload_of<Struct>(*static_cast<const Holder*>(node));
    }
}

}  // namespace node_table

// Calls `visit` with the node's struct (const FunctionDef&, const Call&,
// const Keyword&, ...) and returns what it returns.
template <class Visit>
PYPARSER_INLINE inline decltype(auto) visit_node(NodeRef ref, Visit&& visit) {
    switch (ref.kind) {
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) \
    case NodeKind::Struct: return visit(node_table::record_of<Struct>(ref.node));
#include "pyparser/node_kinds.def"
    }
    __builtin_unreachable();
}

inline bool NodeRef::has_range() const {
    return visit_node(*this, [](const auto& n) {
        using Struct = std::decay_t<decltype(n)>;
        return !node_table::Record<Struct> || requires { n.range; };
    });
}

inline ByteRange NodeRef::range() const {
    if (const Stmt* s = stmt()) return s->range();
    if (const Expr* e = expr()) return e->range();
    if (const Pattern* p = pattern()) return p->range();
    if (const TypeParam* t = type_param()) return t->range();
    return visit_node(*this, [](const auto& n) {
        if constexpr (requires { n.range; }) return n.range;
        else return ByteRange{};
    });
}

// CPython's class name of a node, e.g. "AsyncFunctionDef", "List", "arg".
std::string_view node_class_name(NodeRef node);
// The member name of a field, e.g. "kw_defaults".
std::string_view field_name(Field field);

// Calls visit(field, member) for each field of a node struct, in field
// order; `member` is the field itself (a pointer or a List).
template <class Struct, class Visit>
PYPARSER_INLINE inline void for_each_field(const Struct& node, Visit&& visit) {
#define PYPARSER_FIELD(FieldStruct, member) \
    if constexpr (std::is_same_v<Struct, FieldStruct>) visit(Field::FieldStruct##_##member, node.member);
#include "pyparser/node_kinds.def"
}

// Calls visit(child) for each node a field holds, in order, skipping
// absent ones.
template <class T, class Visit>
PYPARSER_INLINE inline void for_each_child_in(const T* member, Visit&& visit) {
    if (member != nullptr) visit(NodeRef(*member));
}
template <class T, class Visit>
PYPARSER_INLINE inline void for_each_child_in(const List<T*>& member, Visit&& visit) {
    for (const T* child : member)
        if (child != nullptr) visit(NodeRef(*child));
}
template <class T, class Visit>
PYPARSER_INLINE inline void for_each_child_in(const List<T>& member, Visit&& visit) {
    for (const T& child : member) visit(NodeRef(child));
}

// Calls visit(field, child) for each child of a node, field by field in
// field order. Cheaper than for_each_child; the order to use when it does
// not matter, or when a walker picks fields.
template <class Visit>
PYPARSER_INLINE inline void for_each_child_by_field(NodeRef node, Visit&& visit) {
    visit_node(node, [&](const auto& n) PYPARSER_INLINE {
        for_each_field(n, [&](Field field, const auto& member) PYPARSER_INLINE {
            for_each_child_in(member, [&](NodeRef child) PYPARSER_INLINE { visit(field, child); });
        });
    });
}

// Calls visit(child) for each child in one field of a node; nothing when
// the node is not of the field's kind. A walker that visits only some
// fields, in an order of its own, lists them per kind and calls this.
template <class Visit>
void for_each_child_in_field(NodeRef node, Field field, Visit&& visit) {
    switch (field) {
#define PYPARSER_FIELD(Struct, member)                                        \
    case Field::Struct##_##member:                                            \
        if (const Struct* n = node.as<Struct>()) for_each_child_in(n->member, visit); \
        return;
#include "pyparser/node_kinds.def"
    }
}

namespace node_table {

// One field of an Interleaved kind while its children are merged.
struct MergeSource {
    NodeRef (*child_at)(const void* member, uint32_t index);  // default NodeRef: absent
    const void* member;
    uint32_t count;
    uint32_t next = 0;
};

template <class T>
NodeRef pointer_child(const void* member, uint32_t) {
    const T* child = *static_cast<T* const*>(member);
    return child != nullptr ? NodeRef(*child) : NodeRef();
}
template <class T>
NodeRef list_child(const void* member, uint32_t index) {
    const T* child = static_cast<const List<T*>*>(member)->items[index];
    return child != nullptr ? NodeRef(*child) : NodeRef();
}
template <class T>
MergeSource merge_source(T* const& member) {
    return {&pointer_child<T>, &member, 1};
}
template <class T>
MergeSource merge_source(const List<T*>& member) {
    return {&list_child<T>, &member, member.count};
}

template <class Struct>
constexpr unsigned field_count() {
    unsigned count = 0;
#define PYPARSER_FIELD(FieldStruct, member) count += std::is_same_v<Struct, FieldStruct>;
#include "pyparser/node_kinds.def"
    return count;
}

// The children of an Interleaved node by start offset; on equal starts the
// earlier field first. Each field's own children are in source order, so
// this is a k-way merge of at most a handful of fields.
template <class Struct, class Visit>
void merge_children(const Struct& node, Visit& visit) {
    MergeSource sources[field_count<Struct>()];
    unsigned fields = 0;
    for_each_field(node, [&](Field, const auto& member) { sources[fields++] = merge_source(member); });
    for (;;) {
        MergeSource* best = nullptr;
        NodeRef best_child;
        uint32_t best_start = 0;
        for (MergeSource& source : sources) {
            NodeRef child;
            while (source.next < source.count && !(child = source.child_at(source.member, source.next)))
                ++source.next;
            if (!child) continue;
            uint32_t start = child.range().start;
            if (best == nullptr || start < best_start) {
                best = &source;
                best_child = child;
                best_start = start;
            }
        }
        if (best == nullptr) return;
        ++best->next;
        visit(best_child);
    }
}

}  // namespace node_table

namespace node_table {

// The children of a node struct, in source order or in field order.
template <bool in_source_order, class Struct, class Visit>
PYPARSER_INLINE inline void children_of(const Struct& node, Visit& visit) {
    if constexpr (in_source_order && NodeTraits<Struct>::layout == FieldLayout::Interleaved) {
        merge_children(node, visit);
    } else {
        for_each_field(node, [&](Field, const auto& member) PYPARSER_INLINE { for_each_child_in(member, visit); });
    }
}

}  // namespace node_table

// Calls visit(child) for each child of a node in source order: the order of
// the children's start offsets as CPython gives them, e.g. decorators
// before the `def` (whose range starts at the keyword), a dict's keys and
// values alternating, positional and keyword arguments of a call as
// written, each parameter followed by its default, the body of
// `a if c else b` before its test. The parts of an f-string come in the
// order of its text, though the literal part before a `{x=}` field holds
// the field's `x=` (as in CPython) and so may start after the field does.
// Absent children (null fields and entries) are skipped. An `elif` is the
// If in its parent's orelse, as in CPython: walkers that recurse follow
// elif chains in a loop (see walk_tree).
template <class Visit>
void for_each_child(NodeRef node, Visit&& visit) {
    visit_node(node, [&](const auto& n) { node_table::children_of<true>(n, visit); });
}

// The nodes of the chain that `top` heads, for a walker that recurses into
// children: `top`, then each chain_link below it that is itself a node with
// a link, so that the walker follows the spine in a loop and recurses only
// into what hangs beside it (right operands, arguments, indexes). In
// pre-order that is: each node from the top down, then first_operand(),
// then the other children of each node from the bottom up.
class ChainNodes {
public:
    explicit ChainNodes(const Expr& top) {
        const Expr* node = &top;
        for (;;) {
            push(node);
            const Expr* link = chain_link(*node);
            if (link == nullptr || !has_chain_link(*link)) {
                first_operand_ = link;
                return;
            }
            node = link;
        }
    }
    ChainNodes(const ChainNodes&) = delete;
    ChainNodes& operator=(const ChainNodes&) = delete;

    std::size_t size() const { return size_; }
    // Node `i` from the top (0 is `top`).
    const Expr& operator[](std::size_t i) const { return i < kInline ? *inline_[i] : *more_[i - kInline]; }
    // The link of the last node: the chain's first operand, which does not
    // continue the chain (null when the parser left it out).
    const Expr* first_operand() const { return first_operand_; }

private:
    static constexpr std::size_t kInline = 8;  // most chains: a.b.c(d)
    void push(const Expr* node) {
        if (size_ < kInline) inline_[size_] = node;
        else more_.push_back(node);
        ++size_;
    }
    const Expr* inline_[kInline];
    std::vector<const Expr*> more_;
    std::size_t size_ = 0;
    const Expr* first_operand_ = nullptr;
};

// ----------------------------------------------------------------- walk

// What a pre-order walk does after visiting a node.
enum class WalkStep : uint8_t { Into, Over, Stop };  // its children, not them, nothing more

struct WalkItem {
    NodeRef node;
    unsigned depth;
};

// The nodes a walk has still to visit. Reuse one across walks to save
// allocations; it grows and never shrinks.
struct WalkStack {
    std::vector<WalkItem> items;
    std::size_t size = 0;  // items in use

    bool empty() const { return size == 0; }
};

// Visits every node of the trees at `roots` (a node, or a list of
// statements) in pre-order, children in source order, without recursion:
// visit(node, depth) returns a WalkStep, or nothing to go into every node.
// A child's depth is its parent's plus one, except that an `elif` If and a
// chain's link (see chain_link) get the depth of the node they continue:
// the depth kMaxTreeDepth bounds. So a chain of thousands of elifs or
// operators costs neither stack nor depth. `stack` is scratch space,
// reused across calls to save allocations.
template <class Visit>
void walk_tree(NodeRef root, unsigned depth, WalkStack& stack, Visit&& visit);
template <class Visit>
void walk_tree(const StmtList& roots, unsigned depth, WalkStack& stack, Visit&& visit);

// The same visits with the same depths, but the children of a node in no
// particular order: for walks that only check or measure (the depth pass),
// it saves ordering them.
template <class Visit>
void walk_tree_unordered(NodeRef root, unsigned depth, WalkStack& stack, Visit&& visit);
template <class Visit>
void walk_tree_unordered(const StmtList& roots, unsigned depth, WalkStack& stack, Visit&& visit);

namespace node_table {

[[gnu::noinline]] inline void grow(WalkStack& stack) {
    stack.items.resize(stack.items.empty() ? 64 : stack.items.size() * 2);
}

// Every node of a parse goes through here: kept inline and free of the
// checks std::vector::push_back repeats.
PYPARSER_INLINE inline void push(WalkStack& stack, NodeRef node, unsigned depth) {
    if (stack.size == stack.items.size()) [[unlikely]] grow(stack);
    stack.items[stack.size++] = WalkItem{node, depth};
}

// The child that counts at its node's own level (see walk_tree): the elif
// that continues an If, the link of a chain; null when there is none.
template <class Struct>
inline constexpr bool kHasSameLevelChild = std::is_same_v<Struct, If> || std::is_same_v<Struct, BinOp> ||
                                           std::is_same_v<Struct, Attribute> || std::is_same_v<Struct, Call> ||
                                           std::is_same_v<Struct, Subscript>;
inline const void* same_level_child(const If& n) { return next_elif(n); }
inline const void* same_level_child(const BinOp& n) { return n.left; }
inline const void* same_level_child(const Attribute& n) { return n.value; }
inline const void* same_level_child(const Call& n) { return n.func; }
inline const void* same_level_child(const Subscript& n) { return n.value; }

// Kinds whose nodes never have children.
inline constexpr bool kLeafKind[] = {
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) field_count<Struct>() == 0,
#include "pyparser/node_kinds.def"
};

template <bool in_source_order, class Visit>
void walk_stack(WalkStack& stack, std::size_t bottom, Visit& visit) {
    bool stopped = false;
    while (stack.size > bottom) {
        const WalkItem item = stack.items[--stack.size];
        const NodeRef node = item.node;
        if constexpr (std::is_void_v<decltype(visit(node, item.depth))>) {
            visit(node, item.depth);
        } else {
            WalkStep step = visit(node, item.depth);
            if (step == WalkStep::Stop) {
                stack.size = bottom;
                return;
            }
            if (step == WalkStep::Over) continue;
        }
        const std::size_t first = stack.size;
        // Without an order to keep, a leaf is visited at once rather than
        // pushed: a node with millions of leaf children (a data table)
        // then takes no stack at all.
        auto visit_or_push = [&](NodeRef child, unsigned depth) PYPARSER_INLINE {
            if constexpr (!in_source_order) {
                if (kLeafKind[static_cast<std::size_t>(child.kind)]) {
                    if constexpr (std::is_void_v<decltype(visit(child, depth))>) {
                        visit(child, depth);
                    } else {
                        if (!stopped && visit(child, depth) == WalkStep::Stop) stopped = true;
                    }
                    return;
                }
            }
            push(stack, child, depth);
        };
        visit_node(node, [&](const auto& n) PYPARSER_INLINE {
            if constexpr (kHasSameLevelChild<std::decay_t<decltype(n)>>) {
                const void* same_level = same_level_child(n);
                auto push_child = [&](NodeRef child) PYPARSER_INLINE {
                    visit_or_push(child, child.node == same_level ? item.depth : item.depth + 1);
                };
                children_of<in_source_order>(n, push_child);
            } else {
                auto push_child = [&](NodeRef child) PYPARSER_INLINE { visit_or_push(child, item.depth + 1); };
                children_of<in_source_order>(n, push_child);
            }
        });
        if (stopped) {
            stack.size = bottom;
            return;
        }
        if constexpr (in_source_order) {
            auto begin = stack.items.begin();
            std::reverse(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(stack.size));
        }
    }
}

template <bool in_source_order, class Visit>
void walk_roots(const StmtList& roots, unsigned depth, WalkStack& stack, Visit& visit) {
    const std::size_t bottom = stack.size;
    for (uint32_t i = roots.size(); i-- > 0;)
        if (roots[i] != nullptr) push(stack, *roots[i], depth);
    walk_stack<in_source_order>(stack, bottom, visit);
}

template <bool in_source_order, class Visit>
void walk_root(NodeRef root, unsigned depth, WalkStack& stack, Visit& visit) {
    const std::size_t bottom = stack.size;
    push(stack, root, depth);
    walk_stack<in_source_order>(stack, bottom, visit);
}

}  // namespace node_table

template <class Visit>
void walk_tree(NodeRef root, unsigned depth, WalkStack& stack, Visit&& visit) {
    node_table::walk_root<true>(root, depth, stack, visit);
}
template <class Visit>
void walk_tree(const StmtList& roots, unsigned depth, WalkStack& stack, Visit&& visit) {
    node_table::walk_roots<true>(roots, depth, stack, visit);
}
template <class Visit>
void walk_tree_unordered(NodeRef root, unsigned depth, WalkStack& stack, Visit&& visit) {
    node_table::walk_root<false>(root, depth, stack, visit);
}
template <class Visit>
void walk_tree_unordered(const StmtList& roots, unsigned depth, WalkStack& stack, Visit&& visit) {
    node_table::walk_roots<false>(roots, depth, stack, visit);
}

}  // namespace pyparser
