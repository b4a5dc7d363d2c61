// Final check of the tree depth bound. The nesting budget tracked while
// parsing keeps trees far below kMaxTreeDepth in practice; this walk makes
// the bound a guarantee without recursion of its own. It measures only the
// statements whose node counts allow them to be too deep (see
// Parser::parse_statement), which in real code is almost none.
#include "parser_internal.h"
#include "pyparser/nodes.h"

namespace pyparser::detail {

namespace {

// Depth of the subtree at `root` counted from `base` (the root's level),
// or a level past kMaxTreeDepth once the bound is broken.
unsigned measure(NodeRef root, unsigned base, WalkStack& stack) {
    unsigned deepest = base;
    walk_tree_unordered(root, base, stack, [&](NodeRef, unsigned depth) {
        if (depth > deepest) deepest = depth;
        return depth > kMaxTreeDepth ? WalkStep::Stop : WalkStep::Into;
    });
    return deepest;
}

}  // namespace

// Module level statements are at depth 2 (the module being 1).
void limit_tree_depth(Parser& p, StmtList body) {
    WalkStack stack;
    for (const auto& [first, end] : p.possibly_too_deep) {
        for (uint32_t i = first; i < end; ++i) {
            Stmt*& s = body[i];
            if (measure(*s, 2, stack) <= kMaxTreeDepth) continue;
            p.error("Statement is nested too deeply", s->range());
            s = p.make_stmt(s->range(), ExprStmt{p.invalid(s->range())});
        }
    }
}

Expr* limit_expr_depth(Parser& p, Expr* e) {
    // The expression is at depth 1 and has at most every node built.
    if (p.nodes_built <= kMaxTreeDepth) return e;
    WalkStack stack;
    if (measure(*e, 1, stack) <= kMaxTreeDepth) return e;
    p.error("Expression is nested too deeply", e->range());
    return p.invalid(e->range());
}

}  // namespace pyparser::detail
