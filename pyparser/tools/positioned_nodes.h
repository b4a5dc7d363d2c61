// The nodes of a tree that CPython gives a position, as the differential
// test compares them (pydump prints them; the parser's position tests
// check them against CPython's).
//
// Listed: every node with a range except the module, under CPython's class
// name: statements, expressions, patterns, type parameters, `arg`,
// `keyword`, `alias` and `ExceptHandler`. InvalidExpr placeholders are left
// out (CPython has no such node). Of an f-string or t-string the
// JoinedStr/TemplateStr itself is listed and, for every replacement field,
// the subtree of its expression; left out are the literal Constant parts,
// the FormattedValue/Interpolation wrappers and the JoinedStr of a format
// spec, whose fields are handled like top-level fields. CPython's positions
// of those left-out nodes are artefacts of its f-string implementation that
// the linter never relies on; scripts/cpython_nodes.py follows the same
// rule.
//
// Nodes come in pre-order, children in field order (see nodes.h). The walk
// recurses, at most kMaxTreeDepth levels deep; elif chains and left-leaning
// chains (see chain_link) are followed in a loop.
#pragma once

#include <optional>
#include <string_view>

#include "pyparser/nodes.h"

namespace pyparser {

template <class Visit>  // visit(std::string_view class_name, ByteRange range, NodeRef node)
struct PositionedNodes {
    Visit& visit;

    void node(NodeRef n) {
        if (n.as<InvalidExpr>() != nullptr) return;
        if (const Expr* e = n.expr(); e != nullptr && has_chain_link(*e)) return chain(*e);
        if (n.has_range()) visit(node_class_name(n), n.range(), n);
        if (n.as<JoinedStr>() != nullptr || n.as<TemplateStr>() != nullptr) return string_parts(n);
        if (n.as<If>() != nullptr) return if_chain(n.stmt());
        for_each_child_by_field(n, [&](Field, NodeRef child) { node(child); });
    }

    // A chain's link is the first field of its node: the nodes of the spine
    // from the top, the first operand, then the rest of each node from the
    // bottom up.
    void chain(const Expr& top) {
        const ChainNodes nodes(top);
        for (std::size_t i = 0; i < nodes.size(); ++i) visit(node_class_name(nodes[i]), nodes[i].range(), NodeRef(nodes[i]));
        if (const Expr* first = nodes.first_operand()) node(*first);
        for (std::size_t i = nodes.size(); i-- > 0;) {
            const Expr* link = chain_link(nodes[i]);
            for_each_child_by_field(nodes[i], [&](Field, NodeRef child) {
                if (child.node != link) node(child);
            });
        }
    }

    // The children of an If already listed, then each elif clause of its
    // chain in turn.
    void if_chain(const Stmt* branch) {
        for (;;) {
            const Stmt* elif = next_elif(*branch->as<If>());
            for_each_child_by_field(*branch, [&](Field, NodeRef child) {
                if (child.node != elif) node(child);
            });
            if (elif == nullptr) return;
            visit(node_class_name(*elif), elif->range(), NodeRef(*elif));
            branch = elif;
        }
    }

    // The parts of an f-/t-string or of a format spec.
    void string_parts(NodeRef text) {
        for_each_child_by_field(text, [&](Field, NodeRef part) {
            if (part.as<Constant>() != nullptr) return;
            if (part.as<FormattedValue>() == nullptr && part.as<Interpolation>() == nullptr) {
                return node(part);  // not a valid part: show it, so a diff reveals it
            }
            for_each_child_by_field(part, [&](Field field, NodeRef child) {
                bool spec = field == Field::FormattedValue_format_spec || field == Field::Interpolation_format_spec;
                if (spec && child.as<JoinedStr>() != nullptr) string_parts(child);
                else node(child);
            });
        });
    }
};

// Calls emit(std::optional<std::string_view>) for each identifier a node
// holds, in CPython's field order, with nullopt for an optional one that is
// absent (the name of an `except` without `as`, the module of `from .
// import`, the argument name of `**kwargs` in a call...). Returns whether
// the node's kind has identifier fields (a MatchClass may have none).
template <class Emit>
bool for_each_identifier(NodeRef node, Emit&& emit) {
    auto optional = [&](bool present, std::string_view id) {
        emit(present ? std::optional<std::string_view>(id) : std::nullopt);
    };
    return visit_node(node, [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, FunctionDef> || std::is_same_v<T, ClassDef> || std::is_same_v<T, TypeVar> ||
                      std::is_same_v<T, ParamSpec> || std::is_same_v<T, TypeVarTuple>) {
            emit(n.name.id.view());
        } else if constexpr (std::is_same_v<T, ImportFrom>) {
            optional(n.has_module, n.module);
        } else if constexpr (std::is_same_v<T, Global> || std::is_same_v<T, Nonlocal>) {
            for (const Identifier& id : n.names) emit(id.id.view());
        } else if constexpr (std::is_same_v<T, Attribute>) {
            emit(n.attr.id.view());
        } else if constexpr (std::is_same_v<T, Name>) {
            emit(n.id().view());
        } else if constexpr (std::is_same_v<T, ExceptHandler> || std::is_same_v<T, MatchStar> ||
                             std::is_same_v<T, MatchAs>) {
            optional(n.has_name, n.name.id);
        } else if constexpr (std::is_same_v<T, Arg>) {
            emit(n.arg.id.view());
        } else if constexpr (std::is_same_v<T, Keyword>) {
            optional(n.has_arg, n.arg.id);
        } else if constexpr (std::is_same_v<T, Alias>) {
            emit(n.name);
            optional(n.has_asname, n.asname.id);
        } else if constexpr (std::is_same_v<T, MatchMapping>) {
            optional(n.has_rest, n.rest.id);
        } else if constexpr (std::is_same_v<T, MatchClass>) {
            for (const Identifier& id : n.kwd_attrs) emit(id.id.view());
        } else {
            return false;
        }
        return true;
    });
}

template <class Visit>
void for_each_positioned_node(const StmtList& body, Visit&& visit) {
    PositionedNodes<Visit> walk{visit};
    for (const Stmt* s : body)
        if (s != nullptr) walk.node(*s);
}

template <class Visit>
void for_each_positioned_node(const Expr& root, Visit&& visit) {
    PositionedNodes<Visit> walk{visit};
    walk.node(root);
}

}  // namespace pyparser
