// Name lookup, dotted paths, qualified names, alias chains and string
// annotations.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace tarnwick::testing {
namespace {

using pyparser::ExprKind;

// Prints the scope that owns the binding, not the one the lookup started from. That is how a row
// shows where the search stopped: "0:Assignment(1)" is a module binding even when asked from a
// nested function.
std::string describe(const Module& module, std::optional<BindingId> id) {
    if (!id) return "none";
    return std::to_string(get_binding(module.model, *id).scope) + ":" +
           describe_binding(module, get_binding(module.model, *id));
}

// The plain lookup, with the model alone and neither memo nor text.
std::string lookup(const Module& module, std::string_view name, ScopeId scope) {
    return describe(module, lookup_name(module.model, name, scope));
}

// Through a file's memo, which keeps long declaration lists as sets.
std::string lookup_with_memo(const Module& module, std::string_view name, ScopeId scope) {
    // The resolver receives a raw pointer to the memo, so the memo is held in a local that lives
    // until the lookup has returned.
    const auto memo = make_resolve_memo(module.model);
    return describe(module, lookup_name(Resolver{module.model, module.text, memo.get()}, name, scope));
}

// Builds a declaration of 13 names, n0 to n11 and then the given one, for example "global n0, n1,
// ..., n11, Any". The name of interest stands last, so a search that gives up early would miss it.
// The result ends in a newline, and whatever follows needs its own indentation.
std::string declared(const char* keyword, const char* last) {
    std::string text = keyword;
    for (int i = 0; i < 12; ++i) text += " n" + std::to_string(i) + ",";
    return text + " " + last + "\n";
}

// The source is held as a plain pointer, so a row made from a std::string needs that string to
// outlive the table.
struct LookupCase {
    const char* source;
    const char* name;
    // Where the lookup starts. Scopes are numbered in the order they open, with the module as 0:
    // in a function nested in another, the outer one is 1 and the inner one 2.
    ScopeId scope;
    const char* expected;  // "<scope of the binding>:<binding>" or "none"
};

// Covers the order of the search: a binding in the starting scope first, then a global or nonlocal
// declaration, then the enclosing scopes outwards. A name nobody binds gives "none", builtins
// included.
TEST(LookupName, Table) {
    // The list sits in f, scope 2. Skipping outer's Any = 1 and reaching the import in scope 0
    // proves that the last of the 13 names was recognised.
    const std::string long_global = "from typing import Any\ndef outer():\n    Any = 1\n    def f():\n        " +
                                    declared("global", "Any");
    // Two long lists in one module: inner is scope 2 and finds outer's x, while the top-level f is
    // scope 3. Its enclosing scope is the module, where nonlocal finds nothing.
    const std::string long_nonlocal = "x = 0\ndef outer():\n    x = 1\n    def inner():\n        " +
                                      declared("nonlocal", "x") + "def f():\n    " + declared("nonlocal", "x");
    // The list names y but not x. Looking up x must miss the list and walk outwards as usual,
    // while y goes to the module, which does not bind it.
    const std::string long_miss = "def outer():\n    x = 1\n    def inner():\n        " + declared("global", "y");
    const LookupCase cases[] = {
        {"x = 1\ndef f():\n    pass\n", "x", 1, "0:Assignment(1)"},
        {"x = 1\ndef f():\n    x = 2\n", "x", 1, "1:Assignment(2)"},
        // The last binding of a scope counts, wherever the use stands.
        {"def f():\n    x = 1\n    x = 'a'\n", "x", 1, "1:TypeLike('a')"},
        {"def f():\n    pass\n", "object", 1, "none"},
        {"object = int\ndef f(): pass\n", "object", 1, "0:TypeLike(int)"},
        // `global` goes straight to the module, skipping enclosing functions.
        {"from typing import Any\ndef outer():\n    Any = 1\n    def f():\n        global Any\n", "Any", 2,
         "0:Import(typing,Any)"},
        {"def outer():\n    Any = 1\n    def f():\n        global Any\n", "Any", 2, "none"},
        // A name bound in the scope itself wins over the declaration.
        {"Any = 0\ndef f():\n    global Any\n    Any = 1\n", "Any", 1, "1:Assignment(1)"},
        // `nonlocal` starts at the enclosing scope, unless that is the module.
        {"def outer():\n    x = 1\n    def inner():\n        nonlocal x\n", "x", 2, "1:Assignment(1)"},
        {"x = 1\ndef f():\n    nonlocal x\n", "x", 1, "none"},
        {"x = 1\ndef outer():\n    def inner():\n        nonlocal x\n", "x", 2, "0:Assignment(1)"},
        {"class C:\n    x = 1\n    def m():\n        nonlocal x\n", "x", 2, "1:Assignment(1)"},
        // Class bodies are not skipped.
        {"class C:\n    y = 1\n    def m(self): pass\n", "y", 2, "1:Assignment(1)"},
        {"class C:\n    y = 1\n    def m(self): pass\n", "self", 1, "none"},
        // Declarations in module and class scopes are ignored.
        {"global x\n", "x", 0, "none"},
        {"x = 1\nclass C:\n    global x\n    def m(self): pass\n", "x", 2, "0:Assignment(1)"},
        {"def outer():\n    x = 1\n    class C:\n        nonlocal x\n", "x", 2, "1:Assignment(1)"},
        {"[y for y in ys]\n", "y", 1, "1:TypeLike(ys)"},
        {"[y for y in ys]\n", "y", 0, "none"},
        {"def f(a):\n    print(lambda b: a)\n", "a", 2, "1:Parameter"},
        // Long declaration lists.
        {long_global.c_str(), "Any", 2, "0:Import(typing,Any)"},
        {long_nonlocal.c_str(), "x", 2, "1:Assignment(1)"},
        {long_nonlocal.c_str(), "x", 3, "none"},
        {long_miss.c_str(), "x", 2, "1:Assignment(1)"},
        {long_miss.c_str(), "y", 2, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.name);
        const auto module = load(c.source);
        EXPECT_EQ(lookup(*module, c.name, c.scope), c.expected);
        // Same expected value as the plain lookup: the memo may change how an answer is found, but
        // not the answer.
        EXPECT_EQ(lookup_with_memo(*module, c.name, c.scope), c.expected);
    }
}

// Joins the pieces with a plus sign instead of a dot, so the output shows that the path really was
// split and not returned as one dotted string.
std::string path_text(const pyparser::Expr& expr) {
    const auto path = dotted_path(expr);
    if (!path) return "none";
    std::string out(path->head);
    for (std::string_view attribute : path->attributes) out += "+" + std::string(attribute);
    return out;
}

// Spaces and parentheses leave no trace in the path, so "a . b" and "(a).b" both give a+b. A call,
// subscript or literal at the base means there is no path at all.
TEST(DottedPath, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"a", "a"},   {"a.b.c", "a+b+c"}, {"a . b", "a+b"},      {"f().x", "none"},
        {"a[0].b", "none"}, {"1", "none"}, {"'a'.join", "none"}, {"(a).b", "a+b"},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        EXPECT_EQ(path_text(*find_probe(*module).expr), expected);
    }
}

// The head is replaced by what its import stands for and the attributes are appended: with "from a
// import b", b.c.d becomes a.b.c.d. Relative dots are not kept, so .typing reads as typing, and an
// empty module name leaves a leading dot, as in ".cast". Heads bound by anything but a named
// import give none.
TEST(QualifiedName, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"import typing as t\nt.cast", "typing.cast"},
        {"from typing import Dict as D\nD", "typing.Dict"},
        {"from collections import abc\nabc.Mapping", "collections.abc.Mapping"},
        {"import collections.abc\ncollections.abc.MutableMapping", "collections.abc.MutableMapping"},
        {"import os.path as p\np.join", "os.path.join"},
        {"import os\nos", "os"},
        {"from a import b\nb.c.d", "a.b.c.d"},
        {"from . import cast\ncast", ".cast"},
        {"from .typing import cast\ncast", "typing.cast"},
        {"from .. import x\nx.y", ".x.y"},
        {"cast", "none"},
        {"from typing import *\nAny", "none"},
        {"x = 1\nx.y", "none"},
        {"def f(): pass\nf", "none"},
        {"import typing\ntyping.Dict[str, int]", "none"},
        {"import typing\ntyping.cast(int, x)", "none"},
        {"from typing import Any\nAny = int\nAny", "none"},
        {"import typing\ndef f(typing):\n    typing.Any", "none"},
        {"def f():\n    from typing import Any\nAny", "none"},
        {"def f():\n    import typing as t\n    t.Any", "typing.Any"},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        // An absent name is turned into "none" so that both outcomes fit one string column.
        EXPECT_EQ(qualified_name(module->model, *probe.expr, probe.scope).value_or("none"), expected);
    }
}

// Matching a qualified name piece by piece agrees with building it, near
// misses included: a piece one character longer or shorter, a dot moved,
// the module or member alone.
TEST(QualifiedName, MatchedWithoutBuildingIt) {
    // Sources with and without a qualified name. The bare cast has no binding, so it must not
    // match the candidate "cast" merely because the spelling is equal.
    const char* sources[] = {
        "import typing as t\nt.cast",         "from typing import cast\ncast",
        "import os.path as p\np.join",        "from a import b\nb.c.d",
        "from . import cast\ncast",           "from .. import x\nx.y",
        "import os\nos",                      "import typing\ntyping.castx",
        "cast",                               "x = 1\nx.cast",
        "import typing\ntyping.cast(int, x)", "from typing import cast as c\nc",
    };
    // Includes names as written in the source, such as "b.c.d" where the full name is "a.b.c.d",
    // and the empty string, which none of the sources may match.
    const std::string_view candidates[] = {
        "typing.cast", "typing.castx", "xtyping.cast", "typing", "cast",   ".cast",   "typingcast",
        "os.path.join", "os.pathjoin", "os.path",     "os",     "a.b.c.d", "a.b.c",  "b.c.d",
        ".x.y",        "x.y",          "",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        const auto memo = make_resolve_memo(module->model);
        const Resolver resolver{module->model, module->text, memo.get()};
        // The built name serves as the reference against which the piecewise match is compared.
        const auto built = qualified_name(module->model, *probe.expr, probe.scope);
        bool any = false;
        for (std::string_view candidate : candidates) {
            SCOPED_TRACE(candidate);
            // Without a built name this is false for every candidate, so the match has to refuse
            // them all.
            const bool equal = built && *built == candidate;
            any = any || equal;
            // A list of just this one candidate, so that a wrong match is reported under the
            // candidate that caused it.
            EXPECT_EQ(qualified_name_in(resolver, *probe.expr, probe.scope, {&candidate, 1}), equal);
        }
        // With the full list the answer must be true exactly when one of the single checks was,
        // wherever in the list that candidate stands.
        EXPECT_EQ(qualified_name_in(resolver, *probe.expr, probe.scope, candidates), any);
    }
}

// The chain runs from name to name and yields the first value that is not a name: Payload leads to
// JsonMap, which leads to dict[str, Any]. Cycles end with none, as do imports, definitions,
// unbound names and annotated assignments. The start has to be a plain name, so X[str] has no
// target.
TEST(AliasTarget, Table) {
    const std::pair<std::string, const char*> cases[] = {
        {"JsonMap = dict[str, Any]\nPayload = JsonMap\nPayload", "dict[str, Any]"},
        {"from typing import Any\nLoose = Any\nLoose", "none"},
        {"A = B\nB = A\nA", "none"},
        {"A = A\nA", "none"},
        {"A = B\nB = C\nC = A\nA", "none"},
        {"X: TypeAlias = dict[str, Any]\nX", "none"},
        {"type T = list[int]\nT", "list[int]"},
        {"U = int | None\nU", "int | None"},
        {"Limit = 3\nLimit", "3"},
        {"for i in range(3): pass\ni", "range(3)"},
        {"with open(p) as f: pass\nf", "open(p)"},
        {"S = 'Any'\nS", "'Any'"},
        {"x", "none"},
        {"import typing\ntyping.Any", "none"},
        {"X = dict[str, int]\nX[str]", "none"},
        {"def f(): pass\nF = f\nF", "none"},
        {"class C: pass\nC", "none"},
        // Every name of the chain is looked up from the scope of the start.
        {"A = B\nB = dict[str, int]\ndef f():\n    B = list[int]\n    A", "list[int]"},
        {"A = B\nB = dict[str, int]\ndef f():\n    A", "dict[str, int]"},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        const pyparser::Expr* target = alias_target(module->model, *probe.expr, probe.scope);
        // A null target means that there is no alias and must be checked before its source text is
        // read.
        EXPECT_EQ(target ? std::string(module->text_of(*target)) : "none", expected);
    }
}

// Ten thousand links lie between the start and the value, so a limit on the number of steps, or
// treating a long chain as a cycle, would show up here.
TEST(AliasTarget, LongPlainChainIsFollowedToItsEnd) {
    std::string source = "A0 = dict[str, int]\n";
    // Each name refers to the one before it, so the walk from A10000 goes back through A9999 and
    // so on down to A0.
    for (int i = 1; i <= 10000; ++i) source += "A" + std::to_string(i) + " = A" + std::to_string(i - 1) + "\n";
    source += "A10000\n";
    const auto module = load(source);
    const Probe probe = find_probe(*module);
    const pyparser::Expr* target = alias_target(module->model, *probe.expr, probe.scope);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(module->text_of(*target), "dict[str, int]");
}

struct StringCase {
    const char* source;      // the probe is a string literal
    const char* parsed;      // the parsed text, or "none"
    // Rows that expect "none" carry Invalid as a filler; the loop moves on before comparing it.
    ExprKind kind;           // kind of the parsed root
};

// The literal is decoded before it is parsed: adjacent pieces are joined and escapes resolved, so
// '\x41ny' becomes Any, while the raw form keeps its backslash and fails. Only one layer of quotes
// is removed, which leaves a Constant for a string inside a string. Statements, empty text, bytes
// and f-strings give nothing.
TEST(ParseStringAnnotation, Table) {
    const StringCase cases[] = {
        {"'Any'", "Any", ExprKind::Name},
        {"'dict[str, Any]'", "dict[str, Any]", ExprKind::Subscript},
        {"'dict[str, ' 'Any]'", "dict[str, Any]", ExprKind::Subscript},
        {"'\\x41ny'", "Any", ExprKind::Name},
        {"'int |\\tNone'", "int |\tNone", ExprKind::BinOp},
        {"r'\\x41ny'", "none", ExprKind::Invalid},
        {"\"'Any'\"", "'Any'", ExprKind::Constant},
        {"'''\n  int\n'''", "\n  int\n", ExprKind::Name},
        {"'Any['", "none", ExprKind::Invalid},
        {"''", "none", ExprKind::Invalid},
        {"'a b'", "none", ExprKind::Invalid},
        {"'x = 1'", "none", ExprKind::Invalid},
        {"b'Any'", "none", ExprKind::Invalid},
        {"f'Any'", "none", ExprKind::Invalid},
        {"Any", "none", ExprKind::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto module = load(c.source);
        const auto parsed = parse_string_annotation(module->text, *find_probe(*module).expr);
        // Compared as a string_view, because == on two plain char pointers would compare addresses
        // instead of characters.
        if (std::string_view(c.parsed) == "none") {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        // Fatal, since the lines below dereference the result.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed->text, c.parsed);
        EXPECT_EQ(parsed->expr->kind(), c.kind);
    }
}

// Offsets are relative to the decoded value, not to the module or the opening quote. The value
// starts with two spaces and dict[str, Any] is 14 characters long, so the range is 2 to 16,
// although the literal itself begins at offset 6 of the module.
TEST(ParseStringAnnotation, PositionsCountFromTheValue) {
    const auto module = load("x = 1\n'  dict[str, Any]'\n");
    const auto parsed = parse_string_annotation(module->text, *find_probe(*module).expr);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->expr->range().start, 2u);
    EXPECT_EQ(parsed->expr->range().end, 16u);
}

TEST(ParseStringAnnotation, RangesOutsideTheGivenTextGiveNothing) {
    // A literal read through a text it does not belong to must not be decoded.
    const auto module = load("x = 1\n'Any'\n");
    // The literal covers offsets 6 to 11 of its module, but the text passed in has only three
    // characters.
    EXPECT_FALSE(parse_string_annotation("'A'", *find_probe(*module).expr).has_value());
}

}  // namespace
}  // namespace tarnwick::testing
