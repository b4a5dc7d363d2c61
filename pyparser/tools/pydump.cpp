// pydump FILE...
//
// Parses each file as a module and prints one JSON line per file:
//   {"path": P, "errors": [[start, end, "message"], ...],
//    "comments": [[start, end], ...], "nodes": [[kind, start, end], ...]}
// Offsets are byte offsets into the file (a byte-order mark counts).
// scripts/cpython_nodes.py prints the same lines from CPython's `ast`, and
// scripts/parser_differential.py compares the two.
//
// `nodes` holds every node that CPython gives a position, except the module:
// statements, expressions, patterns, type parameters, `arg`, `keyword`,
// `alias` and `ExceptHandler`, each under CPython's class name. InvalidExpr
// placeholders are left out (CPython has no such node).
//
// f-strings and t-strings: the JoinedStr/TemplateStr itself is listed, and
// for every replacement field the subtree of its expression. Left out are
// the literal Constant parts, the FormattedValue/Interpolation wrappers and
// the JoinedStr of a format spec; the fields nested inside a format spec are
// handled like top-level fields (their expressions are listed). CPython's
// positions of those left-out nodes are artefacts of its f-string
// implementation that the linter never relies on. cpython_nodes.py follows
// exactly the same rule.
//
// A file that cannot be read gives a line with one error at [0, 0] and no
// nodes; the exit status is 0 unless the arguments are wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/ast.h"
#include "pyparser/parser.h"

namespace {

using namespace pyparser;

// ------------------------------------------------------------------ JSON

// Appends `text` as a JSON string. Invalid UTF-8 becomes U+FFFD so the line
// stays valid JSON whatever bytes a path or message holds.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // Length and validity of a multi-byte sequence (no overlongs, no
        // surrogates, nothing above U+10FFFF).
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) len = 2;
        else if (c == 0xe0) { len = 3; lo = 0xa0; }
        else if (c == 0xed) { len = 3; hi = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) len = 3;
        else if (c == 0xf0) { len = 4; lo = 0x90; }
        else if (c == 0xf4) { len = 4; hi = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) len = 4;
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            unsigned min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
            ok = b >= min && b <= max;
        }
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

// ------------------------------------------------------------- the walk

struct Dump {
    std::string nodes;  // comma-separated [kind, start, end] items
    bool first = true;

    void add(std::string_view kind, ByteRange range) {
        if (!first) nodes += ", ";
        first = false;
        nodes += '[';
        append_json_string(nodes, kind);
        nodes += ", " + std::to_string(range.start) + ", " + std::to_string(range.end) + ']';
    }
};

void walk_expr(Dump& d, const Expr* e);
void walk_stmts(Dump& d, const StmtList& body);
void walk_pattern(Dump& d, const Pattern* p);

void walk_exprs(Dump& d, const ExprList& list) {
    for (const Expr* e : list) walk_expr(d, e);
}

void walk_arg(Dump& d, const Arg* a) {
    if (a == nullptr) return;
    d.add("arg", a->range);
    walk_expr(d, a->annotation);
}

void walk_arguments(Dump& d, const Arguments* a) {
    if (a == nullptr) return;
    for (const Arg* x : a->posonlyargs) walk_arg(d, x);
    for (const Arg* x : a->args) walk_arg(d, x);
    walk_arg(d, a->vararg);
    for (const Arg* x : a->kwonlyargs) walk_arg(d, x);
    walk_exprs(d, a->kw_defaults);
    walk_arg(d, a->kwarg);
    walk_exprs(d, a->defaults);
}

void walk_keywords(Dump& d, const List<Keyword*>& list) {
    for (const Keyword* k : list) {
        if (k == nullptr) continue;
        d.add("keyword", k->range);
        walk_expr(d, k->value);
    }
}

void walk_generators(Dump& d, const List<Comprehension>& gens) {
    for (const Comprehension& c : gens) {
        walk_expr(d, c.target);
        walk_expr(d, c.iter);
        walk_exprs(d, c.ifs);
    }
}

void walk_type_params(Dump& d, const List<TypeParam*>& params) {
    for (const TypeParam* p : params) {
        if (p == nullptr) continue;
        d.add(node_class_name(*p), p->range);
        if (const auto* v = p->as<TypeVar>()) {
            walk_expr(d, v->bound);
            walk_expr(d, v->default_value);
        } else if (const auto* s = p->as<ParamSpec>()) {
            walk_expr(d, s->default_value);
        } else if (const auto* t = p->as<TypeVarTuple>()) {
            walk_expr(d, t->default_value);
        }
    }
}

// The parts of an f-/t-string or of a format spec: literal parts and the
// wrappers are skipped, field expressions are walked (see the file comment).
void walk_string_parts(Dump& d, const ExprList& parts) {
    for (const Expr* part : parts) {
        if (part == nullptr) continue;
        if (part->as<Constant>() != nullptr) continue;
        const Expr* value = nullptr;
        const Expr* spec = nullptr;
        if (const auto* f = part->as<FormattedValue>()) {
            value = f->value;
            spec = f->format_spec;
        } else if (const auto* i = part->as<Interpolation>()) {
            value = i->value;
            spec = i->format_spec;
        } else {
            walk_expr(d, part);  // not a valid part: show it, so a diff reveals it
            continue;
        }
        walk_expr(d, value);
        if (spec == nullptr) continue;
        if (const auto* js = spec->as<JoinedStr>()) walk_string_parts(d, js->values);
        else walk_expr(d, spec);
    }
}

void walk_expr(Dump& d, const Expr* e) {
    if (e == nullptr || e->as<InvalidExpr>() != nullptr) return;
    d.add(node_class_name(*e), e->range);
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, BoolOp>) walk_exprs(d, n.values);
            else if constexpr (std::is_same_v<T, NamedExpr>) { walk_expr(d, n.target); walk_expr(d, n.value); }
            else if constexpr (std::is_same_v<T, BinOp>) { walk_expr(d, n.left); walk_expr(d, n.right); }
            else if constexpr (std::is_same_v<T, UnaryOp>) walk_expr(d, n.operand);
            else if constexpr (std::is_same_v<T, Lambda>) { walk_arguments(d, n.args); walk_expr(d, n.body); }
            else if constexpr (std::is_same_v<T, IfExp>) { walk_expr(d, n.test); walk_expr(d, n.body); walk_expr(d, n.orelse); }
            else if constexpr (std::is_same_v<T, Dict>) { walk_exprs(d, n.keys); walk_exprs(d, n.values); }
            else if constexpr (std::is_same_v<T, Set>) walk_exprs(d, n.elts);
            else if constexpr (std::is_same_v<T, ListComp> || std::is_same_v<T, SetComp> ||
                               std::is_same_v<T, GeneratorExp>) {
                walk_expr(d, n.elt);
                walk_generators(d, n.generators);
            } else if constexpr (std::is_same_v<T, DictComp>) {
                walk_expr(d, n.key);
                walk_expr(d, n.value);
                walk_generators(d, n.generators);
            } else if constexpr (std::is_same_v<T, Await> || std::is_same_v<T, Yield> ||
                                 std::is_same_v<T, YieldFrom> || std::is_same_v<T, Starred>) {
                walk_expr(d, n.value);
            } else if constexpr (std::is_same_v<T, Compare>) { walk_expr(d, n.left); walk_exprs(d, n.comparators); }
            else if constexpr (std::is_same_v<T, Call>) { walk_expr(d, n.func); walk_exprs(d, n.args); walk_keywords(d, n.keywords); }
            else if constexpr (std::is_same_v<T, FormattedValue> || std::is_same_v<T, Interpolation>) {
                // Only reached outside an f-/t-string, which is itself a fault
                // the diff will show; list the children as usual.
                walk_expr(d, n.value);
                walk_expr(d, n.format_spec);
            } else if constexpr (std::is_same_v<T, JoinedStr> || std::is_same_v<T, TemplateStr>) {
                walk_string_parts(d, n.values);
            } else if constexpr (std::is_same_v<T, Attribute>) walk_expr(d, n.value);
            else if constexpr (std::is_same_v<T, Subscript>) { walk_expr(d, n.value); walk_expr(d, n.slice); }
            else if constexpr (std::is_same_v<T, ListExpr> || std::is_same_v<T, Tuple>) walk_exprs(d, n.elts);
            else if constexpr (std::is_same_v<T, Slice>) { walk_expr(d, n.lower); walk_expr(d, n.upper); walk_expr(d, n.step); }
            // Constant, Name, InvalidExpr: no children.
        },
        e->node);
}

void walk_patterns(Dump& d, const List<Pattern*>& list) {
    for (const Pattern* p : list) walk_pattern(d, p);
}

void walk_pattern(Dump& d, const Pattern* p) {
    if (p == nullptr) return;
    d.add(node_class_name(*p), p->range);
    if (const auto* v = p->as<MatchValue>()) walk_expr(d, v->value);
    else if (const auto* s = p->as<MatchSequence>()) walk_patterns(d, s->patterns);
    else if (const auto* m = p->as<MatchMapping>()) { walk_exprs(d, m->keys); walk_patterns(d, m->patterns); }
    else if (const auto* c = p->as<MatchClass>()) {
        walk_expr(d, c->cls);
        walk_patterns(d, c->patterns);
        walk_patterns(d, c->kwd_patterns);
    } else if (const auto* a = p->as<MatchAs>()) walk_pattern(d, a->pattern);
    else if (const auto* o = p->as<MatchOr>()) walk_patterns(d, o->patterns);
}

void walk_aliases(Dump& d, const List<Alias*>& names) {
    for (const Alias* a : names)
        if (a != nullptr) d.add("alias", a->range);
}

// An elif chain nests one If per clause and may be thousands of clauses
// long: it is followed in a loop.
void walk_if_chain(Dump& d, const Stmt* s) {
    for (;;) {
        const If& n = *s->as<If>();
        d.add(node_class_name(*s), s->range);
        walk_expr(d, n.test);
        walk_stmts(d, n.body);
        s = next_elif(n);
        if (s == nullptr) return walk_stmts(d, n.orelse);
    }
}

void walk_stmt(Dump& d, const Stmt* s) {
    if (s == nullptr) return;
    if (s->as<If>() != nullptr) return walk_if_chain(d, s);
    d.add(node_class_name(*s), s->range);
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, FunctionDef>) {
                walk_exprs(d, n.decorator_list);
                walk_type_params(d, n.type_params);
                walk_arguments(d, n.args);
                walk_expr(d, n.returns);
                walk_stmts(d, n.body);
            } else if constexpr (std::is_same_v<T, ClassDef>) {
                walk_exprs(d, n.decorator_list);
                walk_type_params(d, n.type_params);
                walk_exprs(d, n.bases);
                walk_keywords(d, n.keywords);
                walk_stmts(d, n.body);
            } else if constexpr (std::is_same_v<T, Return>) walk_expr(d, n.value);
            else if constexpr (std::is_same_v<T, Delete>) walk_exprs(d, n.targets);
            else if constexpr (std::is_same_v<T, Assign>) { walk_exprs(d, n.targets); walk_expr(d, n.value); }
            else if constexpr (std::is_same_v<T, TypeAlias>) {
                walk_expr(d, n.name);
                walk_type_params(d, n.type_params);
                walk_expr(d, n.value);
            } else if constexpr (std::is_same_v<T, AugAssign>) { walk_expr(d, n.target); walk_expr(d, n.value); }
            else if constexpr (std::is_same_v<T, AnnAssign>) {
                walk_expr(d, n.target);
                walk_expr(d, n.annotation);
                walk_expr(d, n.value);
            } else if constexpr (std::is_same_v<T, For>) {
                walk_expr(d, n.target);
                walk_expr(d, n.iter);
                walk_stmts(d, n.body);
                walk_stmts(d, n.orelse);
            } else if constexpr (std::is_same_v<T, While>) {
                walk_expr(d, n.test);
                walk_stmts(d, n.body);
                walk_stmts(d, n.orelse);
            } else if constexpr (std::is_same_v<T, With>) {
                for (const WithItem& item : n.items) {
                    walk_expr(d, item.context_expr);
                    walk_expr(d, item.optional_vars);
                }
                walk_stmts(d, n.body);
            } else if constexpr (std::is_same_v<T, Match>) {
                walk_expr(d, n.subject);
                for (const MatchCase& c : n.cases) {
                    walk_pattern(d, c.pattern);
                    walk_expr(d, c.guard);
                    walk_stmts(d, c.body);
                }
            } else if constexpr (std::is_same_v<T, Raise>) { walk_expr(d, n.exc); walk_expr(d, n.cause); }
            else if constexpr (std::is_same_v<T, Try>) {
                walk_stmts(d, n.body);
                for (const ExceptHandler* h : n.handlers) {
                    if (h == nullptr) continue;
                    d.add("ExceptHandler", h->range);
                    walk_expr(d, h->type);
                    walk_stmts(d, h->body);
                }
                walk_stmts(d, n.orelse);
                walk_stmts(d, n.finalbody);
            } else if constexpr (std::is_same_v<T, Assert>) { walk_expr(d, n.test); walk_expr(d, n.msg); }
            else if constexpr (std::is_same_v<T, Import> || std::is_same_v<T, ImportFrom>) walk_aliases(d, n.names);
            else if constexpr (std::is_same_v<T, ExprStmt>) walk_expr(d, n.value);
            // Global, Nonlocal, Pass, Break, Continue: no positioned children.
        },
        s->node);
}

void walk_stmts(Dump& d, const StmtList& body) {
    for (const Stmt* s : body) walk_stmt(d, s);
}

// ------------------------------------------------------------------ main

struct ReadResult {
    bool ok = false;
    std::string text;   // the bytes, when ok
    std::string error;  // the reason, when not
};

ReadResult read_file(const char* path) {
    ReadResult r;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        r.error = std::string("cannot read file: ") + std::strerror(errno);
        return r;
    }
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.text.append(buf, n);
    if (std::ferror(f) != 0) {
        r.error = std::string("cannot read file: ") + std::strerror(errno);
    } else if (r.text.size() > 0xffffffffu) {
        r.error = "cannot read file: larger than 4 GiB";
    } else {
        r.ok = true;
    }
    std::fclose(f);
    return r;
}

std::string dump_line(std::string_view path) {
    std::string line = "{\"path\": ";
    append_json_string(line, path);
    ReadResult file = read_file(std::string(path).c_str());
    if (!file.ok) {
        line += ", \"errors\": [[0, 0, ";
        append_json_string(line, file.error);
        line += "]], \"comments\": [], \"nodes\": []}";
        return line;
    }
    ParsedModule module = parse_module(file.text);
    line += ", \"errors\": [";
    for (std::size_t i = 0; i < module.errors.size(); ++i) {
        const SyntaxError& e = module.errors[i];
        if (i > 0) line += ", ";
        line += '[' + std::to_string(e.range.start) + ", " + std::to_string(e.range.end) + ", ";
        append_json_string(line, e.message);
        line += ']';
    }
    line += "], \"comments\": [";
    for (std::size_t i = 0; i < module.comments.size(); ++i) {
        if (i > 0) line += ", ";
        line += '[' + std::to_string(module.comments[i].start) + ", " +
                std::to_string(module.comments[i].end) + ']';
    }
    Dump d;
    walk_stmts(d, module.body);
    line += "], \"nodes\": [" + d.nodes + "]}";
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pydump FILE...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string line = dump_line(argv[i]);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}
