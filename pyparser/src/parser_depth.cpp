// Final check of the tree depth bound. The nesting budget tracked while
// parsing keeps trees far below kMaxTreeDepth in practice; this walk makes
// the bound a guarantee without recursion of its own.
#include <vector>

#include "parser_internal.h"

namespace pyparser::detail {

namespace {

enum class Ref : uint8_t { Expr, Stmt, Pattern, TypeParam, Keyword, Arg, Arguments, Comprehension, Alias, WithItem, Handler, Case };

struct Item {
    Ref ref;
    const void* node;
    unsigned depth;
};

struct Walker {
    std::vector<Item> stack;
    unsigned deepest = 0;

    void push(Ref r, const void* n, unsigned d) {
        if (n) stack.push_back(Item{r, n, d});
    }
    template <class T>
    void push_list(Ref r, List<T*> l, unsigned d) {
        for (T* n : l) push(r, n, d);
    }
    void exprs(ExprList l, unsigned d) { push_list(Ref::Expr, l, d); }
    void stmts(StmtList l, unsigned d) { push_list(Ref::Stmt, l, d); }
    void comps(List<Comprehension> l, unsigned d) {
        for (Comprehension& c : l) push(Ref::Comprehension, &c, d);
    }

    void children(const Expr& e, unsigned d) {
        std::visit([&](const auto& n) { expr_children(n, d); }, e.node);
    }
    void expr_children(const BoolOp& n, unsigned d) { exprs(n.values, d); }
    void expr_children(const NamedExpr& n, unsigned d) { push(Ref::Expr, n.target, d); push(Ref::Expr, n.value, d); }
    void expr_children(const BinOp& n, unsigned d) { push(Ref::Expr, n.left, d); push(Ref::Expr, n.right, d); }
    void expr_children(const UnaryOp& n, unsigned d) { push(Ref::Expr, n.operand, d); }
    void expr_children(const Lambda& n, unsigned d) { push(Ref::Arguments, n.args, d); push(Ref::Expr, n.body, d); }
    void expr_children(const IfExp& n, unsigned d) {
        push(Ref::Expr, n.test, d); push(Ref::Expr, n.body, d); push(Ref::Expr, n.orelse, d);
    }
    void expr_children(const Dict& n, unsigned d) { exprs(n.keys, d); exprs(n.values, d); }
    void expr_children(const Set& n, unsigned d) { exprs(n.elts, d); }
    void expr_children(const ListComp& n, unsigned d) { push(Ref::Expr, n.elt, d); comps(n.generators, d); }
    void expr_children(const SetComp& n, unsigned d) { push(Ref::Expr, n.elt, d); comps(n.generators, d); }
    void expr_children(const GeneratorExp& n, unsigned d) { push(Ref::Expr, n.elt, d); comps(n.generators, d); }
    void expr_children(const DictComp& n, unsigned d) {
        push(Ref::Expr, n.key, d); push(Ref::Expr, n.value, d); comps(n.generators, d);
    }
    void expr_children(const Await& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void expr_children(const Yield& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void expr_children(const YieldFrom& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void expr_children(const Compare& n, unsigned d) { push(Ref::Expr, n.left, d); exprs(n.comparators, d); }
    void expr_children(const Call& n, unsigned d) {
        push(Ref::Expr, n.func, d); exprs(n.args, d); push_list(Ref::Keyword, n.keywords, d);
    }
    void expr_children(const FormattedValue& n, unsigned d) { push(Ref::Expr, n.value, d); push(Ref::Expr, n.format_spec, d); }
    void expr_children(const Interpolation& n, unsigned d) { push(Ref::Expr, n.value, d); push(Ref::Expr, n.format_spec, d); }
    void expr_children(const JoinedStr& n, unsigned d) { exprs(n.values, d); }
    void expr_children(const TemplateStr& n, unsigned d) { exprs(n.values, d); }
    void expr_children(const Constant&, unsigned) {}
    void expr_children(const Attribute& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void expr_children(const Subscript& n, unsigned d) { push(Ref::Expr, n.value, d); push(Ref::Expr, n.slice, d); }
    void expr_children(const Starred& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void expr_children(const Name&, unsigned) {}
    void expr_children(const ListExpr& n, unsigned d) { exprs(n.elts, d); }
    void expr_children(const Tuple& n, unsigned d) { exprs(n.elts, d); }
    void expr_children(const Slice& n, unsigned d) {
        push(Ref::Expr, n.lower, d); push(Ref::Expr, n.upper, d); push(Ref::Expr, n.step, d);
    }
    void expr_children(const InvalidExpr&, unsigned) {}

    void children(const Stmt& s, unsigned d) {
        std::visit([&](const auto& n) { stmt_children(n, d); }, s.node);
    }
    void stmt_children(const FunctionDef& n, unsigned d) {
        push_list(Ref::TypeParam, n.type_params, d); push(Ref::Arguments, n.args, d); stmts(n.body, d);
        exprs(n.decorator_list, d); push(Ref::Expr, n.returns, d);
    }
    void stmt_children(const ClassDef& n, unsigned d) {
        push_list(Ref::TypeParam, n.type_params, d); exprs(n.bases, d); push_list(Ref::Keyword, n.keywords, d);
        stmts(n.body, d); exprs(n.decorator_list, d);
    }
    void stmt_children(const Return& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void stmt_children(const Delete& n, unsigned d) { exprs(n.targets, d); }
    void stmt_children(const Assign& n, unsigned d) { exprs(n.targets, d); push(Ref::Expr, n.value, d); }
    void stmt_children(const TypeAlias& n, unsigned d) {
        push(Ref::Expr, n.name, d); push_list(Ref::TypeParam, n.type_params, d); push(Ref::Expr, n.value, d);
    }
    void stmt_children(const AugAssign& n, unsigned d) { push(Ref::Expr, n.target, d); push(Ref::Expr, n.value, d); }
    void stmt_children(const AnnAssign& n, unsigned d) {
        push(Ref::Expr, n.target, d); push(Ref::Expr, n.annotation, d); push(Ref::Expr, n.value, d);
    }
    void stmt_children(const For& n, unsigned d) {
        push(Ref::Expr, n.target, d); push(Ref::Expr, n.iter, d); stmts(n.body, d); stmts(n.orelse, d);
    }
    void stmt_children(const While& n, unsigned d) { push(Ref::Expr, n.test, d); stmts(n.body, d); stmts(n.orelse, d); }
    void stmt_children(const If& n, unsigned d) {
        push(Ref::Expr, n.test, d);
        stmts(n.body, d);
        // An elif continues its If at the same level.
        if (const Stmt* elif = next_elif(n)) push(Ref::Stmt, elif, d - 1);
        else stmts(n.orelse, d);
    }
    void stmt_children(const With& n, unsigned d) {
        for (WithItem& w : n.items) push(Ref::WithItem, &w, d);
        stmts(n.body, d);
    }
    void stmt_children(const Match& n, unsigned d) {
        push(Ref::Expr, n.subject, d);
        for (MatchCase& c : n.cases) push(Ref::Case, &c, d);
    }
    void stmt_children(const Raise& n, unsigned d) { push(Ref::Expr, n.exc, d); push(Ref::Expr, n.cause, d); }
    void stmt_children(const Try& n, unsigned d) {
        stmts(n.body, d); push_list(Ref::Handler, n.handlers, d); stmts(n.orelse, d); stmts(n.finalbody, d);
    }
    void stmt_children(const Assert& n, unsigned d) { push(Ref::Expr, n.test, d); push(Ref::Expr, n.msg, d); }
    void stmt_children(const Import& n, unsigned d) { push_list(Ref::Alias, n.names, d); }
    void stmt_children(const ImportFrom& n, unsigned d) { push_list(Ref::Alias, n.names, d); }
    void stmt_children(const Global&, unsigned) {}
    void stmt_children(const Nonlocal&, unsigned) {}
    void stmt_children(const ExprStmt& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void stmt_children(const Pass&, unsigned) {}
    void stmt_children(const Break&, unsigned) {}
    void stmt_children(const Continue&, unsigned) {}

    void children(const Pattern& p, unsigned d) {
        std::visit([&](const auto& n) { pattern_children(n, d); }, p.node);
    }
    void pattern_children(const MatchValue& n, unsigned d) { push(Ref::Expr, n.value, d); }
    void pattern_children(const MatchSingleton&, unsigned) {}
    void pattern_children(const MatchSequence& n, unsigned d) { push_list(Ref::Pattern, n.patterns, d); }
    void pattern_children(const MatchMapping& n, unsigned d) { exprs(n.keys, d); push_list(Ref::Pattern, n.patterns, d); }
    void pattern_children(const MatchClass& n, unsigned d) {
        push(Ref::Expr, n.cls, d); push_list(Ref::Pattern, n.patterns, d); push_list(Ref::Pattern, n.kwd_patterns, d);
    }
    void pattern_children(const MatchStar&, unsigned) {}
    void pattern_children(const MatchAs& n, unsigned d) { push(Ref::Pattern, n.pattern, d); }
    void pattern_children(const MatchOr& n, unsigned d) { push_list(Ref::Pattern, n.patterns, d); }

    void expand(const Item& it) {
        unsigned d = it.depth + 1;
        switch (it.ref) {
            case Ref::Expr: children(*static_cast<const Expr*>(it.node), d); break;
            case Ref::Stmt: children(*static_cast<const Stmt*>(it.node), d); break;
            case Ref::Pattern: children(*static_cast<const Pattern*>(it.node), d); break;
            case Ref::TypeParam: {
                const TypeParam& t = *static_cast<const TypeParam*>(it.node);
                if (const auto* v = t.as<TypeVar>()) { push(Ref::Expr, v->bound, d); push(Ref::Expr, v->default_value, d); }
                if (const auto* v = t.as<ParamSpec>()) push(Ref::Expr, v->default_value, d);
                if (const auto* v = t.as<TypeVarTuple>()) push(Ref::Expr, v->default_value, d);
                break;
            }
            case Ref::Keyword: push(Ref::Expr, static_cast<const Keyword*>(it.node)->value, d); break;
            case Ref::Arg: push(Ref::Expr, static_cast<const Arg*>(it.node)->annotation, d); break;
            case Ref::Arguments: {
                const Arguments& a = *static_cast<const Arguments*>(it.node);
                push_list(Ref::Arg, a.posonlyargs, d); push_list(Ref::Arg, a.args, d); push(Ref::Arg, a.vararg, d);
                push_list(Ref::Arg, a.kwonlyargs, d); exprs(a.kw_defaults, d); push(Ref::Arg, a.kwarg, d);
                exprs(a.defaults, d);
                break;
            }
            case Ref::Comprehension: {
                const Comprehension& c = *static_cast<const Comprehension*>(it.node);
                push(Ref::Expr, c.target, d); push(Ref::Expr, c.iter, d); exprs(c.ifs, d);
                break;
            }
            case Ref::Alias: break;
            case Ref::WithItem: {
                const WithItem& w = *static_cast<const WithItem*>(it.node);
                push(Ref::Expr, w.context_expr, d); push(Ref::Expr, w.optional_vars, d);
                break;
            }
            case Ref::Handler: {
                const ExceptHandler& h = *static_cast<const ExceptHandler*>(it.node);
                push(Ref::Expr, h.type, d); stmts(h.body, d);
                break;
            }
            case Ref::Case: {
                const MatchCase& c = *static_cast<const MatchCase*>(it.node);
                push(Ref::Pattern, c.pattern, d); push(Ref::Expr, c.guard, d); stmts(c.body, d);
                break;
            }
        }
    }

    // Depth of the subtree at `root` counted from `base` (the root's level).
    unsigned measure(Ref r, const void* root, unsigned base) {
        deepest = base;
        stack.clear();
        push(r, root, base);
        while (!stack.empty()) {
            Item it = stack.back();
            stack.pop_back();
            if (it.depth > deepest) deepest = it.depth;
            if (it.depth > kMaxTreeDepth) break;
            expand(it);
        }
        return deepest;
    }
};

}  // namespace

// Module level statements are at depth 2 (the module being 1).
void limit_tree_depth(Parser& p, StmtList body) {
    Walker w;
    for (Stmt* s : body) {
        if (w.measure(Ref::Stmt, s, 2) <= kMaxTreeDepth) continue;
        p.error("Statement is nested too deeply", s->range);
        Expr* placeholder = p.invalid(s->range);
        *s = Stmt{s->range, ExprStmt{placeholder}};
    }
}

Expr* limit_expr_depth(Parser& p, Expr* e) {
    Walker w;
    if (w.measure(Ref::Expr, e, 1) <= kMaxTreeDepth) return e;
    p.error("Expression is nested too deeply", e->range);
    return p.invalid(e->range);
}

}  // namespace pyparser::detail
