// libFuzzer target for pyparser: feeds the input bytes to parse_module and
// to parse_expression, then walks every node and checks the invariants the
// linter relies on:
//   - every range (nodes, identifiers, literal parts, errors, comments) lies
//     within the text and has start <= end;
//   - errors are ordered by position, comments are in source order and do
//     not overlap;
//   - the tree is never deeper than kMaxTreeDepth (an elif counted at the
//     level of its if, a chain's link at the level of its node);
//   - an identifier's text is valid UTF-8, and its source text when that is
//     ASCII (only non-ASCII names are NFKC-normalised);
//   - an elif If is only ever the sole statement of an If's orelse, starts
//     at its keyword and ends with its whole statement; a chain of more
//     than kMaxElifClauses comes with an error;
//   - an InvalidExpr placeholder only appears together with an error;
//   - string_literal_value and node_class_name work on every node.
// A violation aborts with a message, so libFuzzer saves the input.
// Built and run by scripts/fuzz.sh.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pyparser/nodes.h"
#include "pyparser/parser.h"
#include "pyparser/string_literal.h"
#include "pyparser/utf8.h"

namespace {

using namespace pyparser;

[[noreturn]] void fail(const char* what, ByteRange r, std::size_t size) {
    std::fprintf(stderr, "invariant broken: %s [%u, %u) in a text of %zu bytes\n", what, r.start,
                 r.end, size);
    std::abort();
}

struct Walk {
    std::string_view text;
    bool saw_invalid = false;
    bool elif_chain_too_long = false;
    std::size_t elifs_in_chains = 0;  // elif clauses reached from their chain's first If
    std::size_t elifs_seen = 0;       // elif Ifs reached by the walk
    WalkStack stack{};

    void range(const char* what, ByteRange r) {
        if (r.start > r.end || r.end > text.size()) fail(what, r, text.size());
    }
    void ident(const Identifier& id) { name_text("identifier", id.id, id.range); }
    void name_text(const char* what, std::string_view id, ByteRange r) {
        range(what, r);
        if (!is_valid_utf8(id)) fail("identifier text not valid UTF-8", r, text.size());
        const std::string_view source = text.substr(r.start, r.end - r.start);
        const bool ascii = std::all_of(source.begin(), source.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii && id != source) fail("ASCII identifier not its source text", r, text.size());
    }

    bool starts_with(ByteRange r, std::string_view word) const {
        return r.end - r.start >= word.size() && text.substr(r.start, word.size()) == word;
    }

    // Every clause of the chain starting at `s` starts at its keyword and
    // ends with the whole statement.
    void if_chain(const Stmt* s) {
        const uint32_t end = s->range().end;
        for (uint32_t clauses = 0; s != nullptr; ++clauses, s = next_elif(*s->as<If>())) {
            range("statement", s->range());
            if (!starts_with(s->range(), clauses == 0 ? "if" : "elif"))
                fail("if clause not starting at its keyword", s->range(), text.size());
            if (s->range().end != end) fail("elif ending before its if statement", s->range(), text.size());
            if (clauses > kMaxElifClauses) elif_chain_too_long = true;
            if (clauses > 0) ++elifs_in_chains;
        }
    }

    // The checks of one node that go beyond its range.
    void node(const auto& n, ByteRange where) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, FunctionDef> || std::is_same_v<T, ClassDef>) ident(n.name);
        else if constexpr (std::is_same_v<T, Global> || std::is_same_v<T, Nonlocal>) {
            for (const Identifier& id : n.names) ident(id);
        } else if constexpr (std::is_same_v<T, ExceptHandler>) {
            if (n.has_name) ident(n.name);
        } else if constexpr (std::is_same_v<T, Alias>) {
            if (n.has_asname) ident(n.asname);
        } else if constexpr (std::is_same_v<T, Arg>) ident(n.arg);
        else if constexpr (std::is_same_v<T, Keyword>) {
            if (n.has_arg) ident(n.arg);
        } else if constexpr (std::is_same_v<T, TypeVar> || std::is_same_v<T, ParamSpec> ||
                             std::is_same_v<T, TypeVarTuple>) {
            ident(n.name);
        } else if constexpr (std::is_same_v<T, Attribute>) ident(n.attr);
        else if constexpr (std::is_same_v<T, Name>) name_text("name", n.id(), where);
        else if constexpr (std::is_same_v<T, Compare>) {
            if (n.ops.size() != n.comparators.size()) fail("Compare ops/comparators", where, text.size());
        } else if constexpr (std::is_same_v<T, Constant>) {
            for (const ByteRange& part : n.parts()) range("literal part", part);
            const bool text_kind = n.kind() == ConstantKind::Str || n.kind() == ConstantKind::Bytes;
            if (!text_kind && (!n.parts().empty() || n.in_fstring_literal()))
                fail("Constant parts on a number, None, True, False or Ellipsis", where, text.size());
            if (n.kind() == ConstantKind::Str) (void)string_literal_value(text, n);
        } else if constexpr (std::is_same_v<T, InvalidExpr>) {
            saw_invalid = true;
        } else if constexpr (std::is_same_v<T, MatchMapping>) {
            if (n.keys.size() != n.patterns.size()) fail("MatchMapping keys/patterns", where, text.size());
            if (n.has_rest) ident(n.rest);
        } else if constexpr (std::is_same_v<T, MatchClass>) {
            if (n.kwd_attrs.size() != n.kwd_patterns.size()) fail("MatchClass kwd_attrs/kwd_patterns", where, text.size());
            for (const Identifier& id : n.kwd_attrs) ident(id);
        } else if constexpr (std::is_same_v<T, MatchStar> || std::is_same_v<T, MatchAs>) {
            if (n.has_name) ident(n.name);
        }
    }

    // `depth` is that of the roots: 2 for a module's statements (the module
    // being 1), 1 for a lone expression.
    template <class Roots>
    void walk(const Roots& roots, unsigned root_depth) {
        walk_tree(roots, root_depth, stack, [&](NodeRef n, unsigned depth) {
            if (depth > kMaxTreeDepth) fail("tree deeper than kMaxTreeDepth", {}, text.size());
            if (n.has_range()) range(node_class_name(n).data(), n.range());
            if (const If* branch = n.as<If>()) {
                if (branch->is_elif) ++elifs_seen;
                else if_chain(n.stmt());
            }
            visit_node(n, [&](const auto& record) { node(record, n.range()); });
        });
        // An elif reached other than through its chain is misplaced.
        if (elifs_seen != elifs_in_chains) fail("elif that is not the only statement of an orelse", {}, text.size());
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
    // A caller that vouches for valid UTF-8 gets the very same errors.
    if (is_valid_utf8(text)) {
        const SyntaxErrors checked = parse_module(text, TextCheck::ValidUtf8).errors;
        if (checked.size() != module.errors.size()) fail("errors differ for text checked as UTF-8", {}, size);
        for (std::size_t i = 0; i < checked.size(); ++i)
            if (checked[i].range != module.errors[i].range || checked[i].message != module.errors[i].message)
                fail("errors differ for text checked as UTF-8", checked[i].range, size);
    }
    Walk w{text};
    w.walk(module.body, 2);
    if (w.saw_invalid && module.errors.empty()) fail("InvalidExpr without an error", {}, text.size());
    if (w.elif_chain_too_long && module.errors.empty()) fail("over-long elif chain without an error", {}, text.size());

    // The same bytes as a lone expression (as for a string annotation).
    ParsedExpression parsed = parse_expression(std::string(text));
    check_errors(*parsed.text, parsed.errors);
    if (parsed.expr == nullptr) fail("parse_expression returned no expression", {}, size);
    Walk we{*parsed.text};
    we.walk(NodeRef(*parsed.expr), 1);
    if (we.saw_invalid && parsed.errors.empty()) fail("InvalidExpr without an error", {}, size);
    return 0;
}
