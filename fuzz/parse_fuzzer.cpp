// libFuzzer target for pyparser: feeds the input bytes to parse_module and
// to parse_expression, then walks every node and checks the invariants the
// linter relies on:
//   - every range (nodes, identifiers, literal parts, errors, comments) lies
//     within the text and has start <= end;
//   - errors are ordered by position, comments are in source order and do
//     not overlap;
//   - the tree is never deeper than kMaxTreeDepth (an elif counted at the
//     level of its if);
//   - an elif If is only ever the sole statement of an If's orelse, starts
//     at its keyword and ends with its whole statement; a chain of more
//     than kMaxElifClauses comes with an error;
//   - an InvalidExpr placeholder only appears together with an error;
//   - string_literal_value and node_class_name work on every node.
// A violation aborts with a message, so libFuzzer saves the input.
// Built and run by scripts/fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pyparser/ast.h"
#include "pyparser/parser.h"
#include "pyparser/string_literal.h"

namespace {

using namespace pyparser;

[[noreturn]] void fail(const char* what, ByteRange r, std::size_t size) {
    std::fprintf(stderr, "invariant broken: %s [%u, %u) in a text of %zu bytes\n", what, r.start,
                 r.end, size);
    std::abort();
}

struct Walk {
    std::string_view text;
    unsigned max_depth = 0;
    bool saw_invalid = false;
    bool elif_chain_too_long = false;
    std::size_t touched = 0;

    void range(const char* what, ByteRange r) {
        if (r.start > r.end || r.end > text.size()) fail(what, r, text.size());
        ++touched;
    }
    void depth(unsigned d) {
        if (d > max_depth) max_depth = d;
        if (d > kMaxTreeDepth + 1) fail("tree deeper than kMaxTreeDepth", {}, text.size());
    }

    void ident(const Identifier& id) { range("identifier", id.range); }

    void exprs(const ExprList& list, unsigned d) {
        for (const Expr* e : list) expr(e, d);
    }

    void arg(const Arg* a, unsigned d) {
        if (a == nullptr) return;
        depth(d);
        range("arg", a->range);
        ident(a->arg);
        expr(a->annotation, d + 1);
    }

    void arguments(const Arguments* a, unsigned d) {
        if (a == nullptr) return;
        for (const Arg* x : a->posonlyargs) arg(x, d);
        for (const Arg* x : a->args) arg(x, d);
        arg(a->vararg, d);
        for (const Arg* x : a->kwonlyargs) arg(x, d);
        exprs(a->kw_defaults, d);
        arg(a->kwarg, d);
        exprs(a->defaults, d);
    }

    void keywords(const List<Keyword*>& list, unsigned d) {
        for (const Keyword* k : list) {
            if (k == nullptr) continue;
            depth(d);
            range("keyword", k->range);
            if (k->has_arg) ident(k->arg);
            expr(k->value, d + 1);
        }
    }

    void generators(const List<Comprehension>& gens, unsigned d) {
        for (const Comprehension& c : gens) {
            expr(c.target, d);
            expr(c.iter, d);
            exprs(c.ifs, d);
        }
    }

    void type_params(const List<TypeParam*>& params, unsigned d) {
        for (const TypeParam* p : params) {
            if (p == nullptr) continue;
            depth(d);
            range("type parameter", p->range);
            (void)node_class_name(*p);
            if (const auto* v = p->as<TypeVar>()) {
                ident(v->name);
                expr(v->bound, d + 1);
                expr(v->default_value, d + 1);
            } else if (const auto* s = p->as<ParamSpec>()) {
                ident(s->name);
                expr(s->default_value, d + 1);
            } else if (const auto* t = p->as<TypeVarTuple>()) {
                ident(t->name);
                expr(t->default_value, d + 1);
            }
        }
    }

    void expr(const Expr* e, unsigned d) {
        if (e == nullptr) return;
        depth(d);
        range("expression", e->range);
        (void)node_class_name(*e);
        const unsigned c = d + 1;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, BoolOp>) exprs(n.values, c);
                else if constexpr (std::is_same_v<T, NamedExpr>) { expr(n.target, c); expr(n.value, c); }
                else if constexpr (std::is_same_v<T, BinOp>) { expr(n.left, c); expr(n.right, c); }
                else if constexpr (std::is_same_v<T, UnaryOp>) expr(n.operand, c);
                else if constexpr (std::is_same_v<T, Lambda>) { arguments(n.args, c); expr(n.body, c); }
                else if constexpr (std::is_same_v<T, IfExp>) { expr(n.test, c); expr(n.body, c); expr(n.orelse, c); }
                else if constexpr (std::is_same_v<T, Dict>) { exprs(n.keys, c); exprs(n.values, c); }
                else if constexpr (std::is_same_v<T, Set>) exprs(n.elts, c);
                else if constexpr (std::is_same_v<T, ListComp> || std::is_same_v<T, SetComp> ||
                                   std::is_same_v<T, GeneratorExp>) {
                    expr(n.elt, c);
                    generators(n.generators, c);
                } else if constexpr (std::is_same_v<T, DictComp>) {
                    expr(n.key, c);
                    expr(n.value, c);
                    generators(n.generators, c);
                } else if constexpr (std::is_same_v<T, Await> || std::is_same_v<T, Yield> ||
                                     std::is_same_v<T, YieldFrom> || std::is_same_v<T, Starred>) {
                    expr(n.value, c);
                } else if constexpr (std::is_same_v<T, Compare>) {
                    if (n.ops.size() != n.comparators.size()) fail("Compare ops/comparators", e->range, text.size());
                    expr(n.left, c);
                    exprs(n.comparators, c);
                } else if constexpr (std::is_same_v<T, Call>) { expr(n.func, c); exprs(n.args, c); keywords(n.keywords, c); }
                else if constexpr (std::is_same_v<T, FormattedValue>) { expr(n.value, c); expr(n.format_spec, c); }
                else if constexpr (std::is_same_v<T, Interpolation>) { expr(n.value, c); expr(n.format_spec, c); }
                else if constexpr (std::is_same_v<T, JoinedStr> || std::is_same_v<T, TemplateStr>) exprs(n.values, c);
                else if constexpr (std::is_same_v<T, Constant>) {
                    for (const ByteRange& part : n.parts) range("literal part", part);
                    if (n.kind == ConstantKind::Str) (void)string_literal_value(text, n);
                } else if constexpr (std::is_same_v<T, Attribute>) { expr(n.value, c); ident(n.attr); }
                else if constexpr (std::is_same_v<T, Subscript>) { expr(n.value, c); expr(n.slice, c); }
                else if constexpr (std::is_same_v<T, ListExpr> || std::is_same_v<T, Tuple>) exprs(n.elts, c);
                else if constexpr (std::is_same_v<T, Slice>) { expr(n.lower, c); expr(n.upper, c); expr(n.step, c); }
                else if constexpr (std::is_same_v<T, InvalidExpr>) saw_invalid = true;
            },
            e->node);
    }

    void patterns(const List<Pattern*>& list, unsigned d) {
        for (const Pattern* p : list) pattern(p, d);
    }

    void pattern(const Pattern* p, unsigned d) {
        if (p == nullptr) return;
        depth(d);
        range("pattern", p->range);
        (void)node_class_name(*p);
        const unsigned c = d + 1;
        if (const auto* v = p->as<MatchValue>()) expr(v->value, c);
        else if (const auto* s = p->as<MatchSequence>()) patterns(s->patterns, c);
        else if (const auto* m = p->as<MatchMapping>()) {
            if (m->keys.size() != m->patterns.size()) fail("MatchMapping keys/patterns", p->range, text.size());
            exprs(m->keys, c);
            patterns(m->patterns, c);
            if (m->has_rest) ident(m->rest);
        } else if (const auto* k = p->as<MatchClass>()) {
            if (k->kwd_attrs.size() != k->kwd_patterns.size()) fail("MatchClass kwd_attrs/kwd_patterns", p->range, text.size());
            expr(k->cls, c);
            patterns(k->patterns, c);
            for (const Identifier& id : k->kwd_attrs) ident(id);
            patterns(k->kwd_patterns, c);
        } else if (const auto* st = p->as<MatchStar>()) {
            if (st->has_name) ident(st->name);
        } else if (const auto* a = p->as<MatchAs>()) {
            if (a->has_name) ident(a->name);
            pattern(a->pattern, c);
        } else if (const auto* o = p->as<MatchOr>()) patterns(o->patterns, c);
    }

    void stmts(const StmtList& body, unsigned d) {
        for (const Stmt* s : body) stmt(s, d);
    }

    bool starts_with(ByteRange r, std::string_view word) const {
        return r.end - r.start >= word.size() && text.substr(r.start, word.size()) == word;
    }

    // An elif chain: every clause at the level of the first, followed in a
    // loop (the chain may be thousands of clauses long), each clause's range
    // starting at its keyword and ending with the whole statement.
    void if_chain(const Stmt* s, unsigned d) {
        const uint32_t end = s->range.end;
        for (uint32_t clauses = 0;; ++clauses) {
            const If& n = *s->as<If>();
            depth(d);
            range("statement", s->range);
            (void)node_class_name(*s);
            if (!starts_with(s->range, clauses == 0 ? "if" : "elif"))
                fail("if clause not starting at its keyword", s->range, text.size());
            if (s->range.end != end) fail("elif ending before its if statement", s->range, text.size());
            if (clauses > kMaxElifClauses) elif_chain_too_long = true;
            expr(n.test, d + 1);
            stmts(n.body, d + 1);
            s = next_elif(n);
            if (s == nullptr) return stmts(n.orelse, d + 1);
        }
    }

    void stmt(const Stmt* s, unsigned d) {
        if (s == nullptr) return;
        if (const If* n = s->as<If>()) {
            if (n->is_elif) fail("elif that is not the only statement of an orelse", s->range, text.size());
            return if_chain(s, d);
        }
        depth(d);
        range("statement", s->range);
        (void)node_class_name(*s);
        const unsigned c = d + 1;
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, FunctionDef>) {
                    ident(n.name);
                    exprs(n.decorator_list, c);
                    type_params(n.type_params, c);
                    arguments(n.args, c);
                    expr(n.returns, c);
                    stmts(n.body, c);
                } else if constexpr (std::is_same_v<T, ClassDef>) {
                    ident(n.name);
                    exprs(n.decorator_list, c);
                    type_params(n.type_params, c);
                    exprs(n.bases, c);
                    keywords(n.keywords, c);
                    stmts(n.body, c);
                } else if constexpr (std::is_same_v<T, Return>) expr(n.value, c);
                else if constexpr (std::is_same_v<T, Delete>) exprs(n.targets, c);
                else if constexpr (std::is_same_v<T, Assign>) { exprs(n.targets, c); expr(n.value, c); }
                else if constexpr (std::is_same_v<T, TypeAlias>) {
                    expr(n.name, c);
                    type_params(n.type_params, c);
                    expr(n.value, c);
                } else if constexpr (std::is_same_v<T, AugAssign>) { expr(n.target, c); expr(n.value, c); }
                else if constexpr (std::is_same_v<T, AnnAssign>) { expr(n.target, c); expr(n.annotation, c); expr(n.value, c); }
                else if constexpr (std::is_same_v<T, For>) {
                    expr(n.target, c);
                    expr(n.iter, c);
                    stmts(n.body, c);
                    stmts(n.orelse, c);
                } else if constexpr (std::is_same_v<T, While>) {
                    expr(n.test, c);
                    stmts(n.body, c);
                    stmts(n.orelse, c);
                } else if constexpr (std::is_same_v<T, With>) {
                    for (const WithItem& item : n.items) {
                        expr(item.context_expr, c);
                        expr(item.optional_vars, c);
                    }
                    stmts(n.body, c);
                } else if constexpr (std::is_same_v<T, Match>) {
                    expr(n.subject, c);
                    for (const MatchCase& mc : n.cases) {
                        pattern(mc.pattern, c);
                        expr(mc.guard, c);
                        stmts(mc.body, c);
                    }
                } else if constexpr (std::is_same_v<T, Raise>) { expr(n.exc, c); expr(n.cause, c); }
                else if constexpr (std::is_same_v<T, Try>) {
                    stmts(n.body, c);
                    for (const ExceptHandler* h : n.handlers) {
                        if (h == nullptr) continue;
                        depth(c);
                        range("except handler", h->range);
                        if (h->has_name) ident(h->name);
                        expr(h->type, c + 1);
                        stmts(h->body, c + 1);
                    }
                    stmts(n.orelse, c);
                    stmts(n.finalbody, c);
                } else if constexpr (std::is_same_v<T, Assert>) { expr(n.test, c); expr(n.msg, c); }
                else if constexpr (std::is_same_v<T, Import> || std::is_same_v<T, ImportFrom>) {
                    for (const Alias* a : n.names) {
                        if (a == nullptr) continue;
                        range("alias", a->range);
                        if (a->has_asname) ident(a->asname);
                    }
                } else if constexpr (std::is_same_v<T, Global> || std::is_same_v<T, Nonlocal>) {
                    for (const Identifier& id : n.names) ident(id);
                } else if constexpr (std::is_same_v<T, ExprStmt>) expr(n.value, c);
            },
            s->node);
    }
};

void check_errors(std::string_view text, const SyntaxErrors& errors) {
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const SyntaxError& e = errors[i];
        if (e.range.start > e.range.end || e.range.end > text.size()) fail("error", e.range, text.size());
        if (e.message.empty()) fail("error without a message", e.range, text.size());
        if (i > 0 && errors[i - 1].range.start > e.range.start) fail("errors out of order", e.range, text.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    ParsedModule module = parse_module(text);
    check_errors(text, module.errors);
    uint32_t last_end = 0;
    for (const ByteRange& c : module.comments) {
        if (c.start >= c.end || c.end > text.size()) fail("comment", c, text.size());
        if (c.start < last_end) fail("comments overlap or out of order", c, text.size());
        if (text[c.start] != '#') fail("comment not starting with '#'", c, text.size());
        last_end = c.end;
    }
    Walk w{text};
    w.stmts(module.body, 1);
    if (w.saw_invalid && module.errors.empty()) fail("InvalidExpr without an error", {}, text.size());
    if (w.elif_chain_too_long && module.errors.empty()) fail("over-long elif chain without an error", {}, text.size());

    // The same bytes as a lone expression (as for a string annotation).
    ParsedExpression parsed = parse_expression(std::string(text));
    check_errors(*parsed.text, parsed.errors);
    if (parsed.expr == nullptr) fail("parse_expression returned no expression", {}, size);
    Walk we{*parsed.text};
    we.expr(parsed.expr, 1);
    if (we.saw_invalid && parsed.errors.empty()) fail("InvalidExpr without an error", {}, size);
    return 0;
}
