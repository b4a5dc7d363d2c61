// The model built from source text: which names each statement binds, to
// what, and which scopes each construct opens.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace tarnwick::testing {
namespace {

struct BindingCase {
    const char* source;
    const char* module_scope;  // describe_scope of scope 0
};

TEST(SemanticModel, ModuleLevelBindings) {
    const BindingCase cases[] = {
        // A later binding replaces the symbol.
        {"x = 1\nx = 'a'\n", "x=TypeLike('a')"},
        {"x = y = 5\n", "x=Assignment(5) y=Assignment(5)"},
        // Every name of a destructuring target gets the whole value.
        {"a, (b, *c) = f()\n", "a=Assignment(f()) b=Assignment(f()) c=Assignment(f())"},
        {"[a, b] = 1, 2\n", "a=Assignment(1, 2) b=Assignment(1, 2)"},
        {"*a, = xs\n", "a=TypeLike(xs)"},
        {"self.x = 1\nd[k] = 2\n", ""},
        // Type-like values.
        {"JsonMap = dict[str, Any]\nLimit = 3\n", "JsonMap=TypeLike(dict[str, Any]) Limit=Assignment(3)"},
        {"A = typing.Any\nB = 'str'\nC = int | None\nD = int, str\nE = ()\n",
         "A=TypeLike(typing.Any) B=TypeLike('str') C=TypeLike(int | None) D=TypeLike(int, str) E=TypeLike(())"},
        {"A = b'x'\nB = 1 + 2\nC = int, 3\nD = [int]\nE = f'{x}'\nF = f()\nG = (int, (str, 'a'))\n",
         "A=Assignment(b'x') B=Assignment(1 + 2) C=Assignment(int, 3) D=Assignment([int]) E=Assignment(f'{x}') "
         "F=Assignment(f()) G=TypeLike((int, (str, 'a')))"},
        // Annotated assignments.
        {"x: int\n", "x=Annotated(int,-)"},
        {"x: int = 3\n", "x=Annotated(int,3)"},
        {"self.x: int = 3\nd[0]: int\n", ""},
        {"type Alias = dict[str, int]\n", "Alias=TypeAlias(dict[str, int])"},
        {"type Pair[T] = tuple[T, T]\n", "Pair=TypeAlias(tuple[T, T])"},
        // Imports.
        {"import os.path\n", "os=Import(os,)"},
        {"import os.path as p\n", "p=Import(os.path,)"},
        {"import a.b.c, d as e\n", "a=Import(a,) e=Import(d,)"},
        {"from typing import Any as A\n", "A=Import(typing,Any)"},
        {"from typing import Any, cast\n", "Any=Import(typing,Any) cast=Import(typing,cast)"},
        {"from collections.abc import Mapping\n", "Mapping=Import(collections.abc,Mapping)"},
        {"from . import x\n", "x=Import(,x)"},
        {"from .pkg import y\n", "y=Import(pkg,y)"},
        {"from ..pkg.sub import y as z\n", "z=Import(pkg.sub,y)"},
        {"from .pkg import *\n", ""},
        {"from typing import *\n", "__star_typing__=StarImport(typing)"},
        {"from a.b import *\n", "__star_a.b__=StarImport(a.b)"},
        // Compound statements bind in the enclosing scope.
        {"for i in range(3):\n    j = i\nelse:\n    k = 0\n", "i=Assignment(range(3)) j=TypeLike(i) k=Assignment(0)"},
        {"async def g():\n    async for i in xs: pass\n", "g=Function"},
        {"for (a, b) in pairs: pass\n", "a=TypeLike(pairs) b=TypeLike(pairs)"},
        {"with open(p) as f, lock, g() as (h, i):\n    body = 1\n",
         "f=Assignment(open(p)) h=Assignment(g()) i=Assignment(g()) body=Assignment(1)"},
        {"while x:\n    a = 1\nelse:\n    b = 2\n", "a=Assignment(1) b=Assignment(2)"},
        {"if a:\n    x = 1\nelif b:\n    y = 2\nelif c:\n    z = 3\nelse:\n    w = 4\n",
         "x=Assignment(1) y=Assignment(2) z=Assignment(3) w=Assignment(4)"},
        {"try:\n    a = 1\nexcept ValueError as e:\n    b = 2\nexcept OSError:\n    c = 3\n"
         "else:\n    d = 4\nfinally:\n    f = 5\n",
         "a=Assignment(1) e=OtherName b=Assignment(2) c=Assignment(3) d=Assignment(4) f=Assignment(5)"},
        {"try:\n    pass\nexcept* ValueError as eg:\n    x = 1\n", "eg=OtherName x=Assignment(1)"},
        {"match v:\n    case [a]:\n        x = 1\n    case {'k': b} if (c := 1):\n        y = 2\n",
         "x=Assignment(1) y=Assignment(2)"},
        // Statements that bind nothing.
        {"x += 1\n(y := 5)\ndel z\nassert (w := 1)\nreturn_ = None\n", "return_=Assignment(None)"},
        {"def f():\n    return (q := 1)\n", "f=Function"},
        {"global x\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto module = load(c.source);
        EXPECT_EQ(describe_scope(*module, 0), c.module_scope);
    }
}

// A name bound again in the same scope takes its earlier binding's place
// (nothing can reach that one any more); in another scope it is a binding
// of its own.
TEST(SemanticModel, ReboundNameReplacesItsBindingInPlace) {
    const auto module = load("x = 1\nx = 'a'\ndef f():\n    x = 2\n    x = 3\nx = 4\n");
    ASSERT_EQ(module->model.bindings.size(), 3u);  // x, f, and f's x
    const auto module_x = find_symbol(module->model, 0, "x");
    ASSERT_TRUE(module_x);
    EXPECT_EQ(describe_binding(*module, get_binding(module->model, *module_x)), "Assignment(4)");
    const auto function_x = find_symbol(module->model, 1, "x");
    ASSERT_TRUE(function_x);
    EXPECT_NE(*function_x, *module_x);
    EXPECT_EQ(describe_binding(*module, get_binding(module->model, *function_x)), "Assignment(3)");
}

TEST(SemanticModel, StarImportNamesOutliveTheirBuilder) {
    // Names synthesised for star imports must stay valid as more are added.
    std::string source;
    for (int i = 0; i < 200; ++i) source += "from m" + std::to_string(i) + " import *\n";
    const auto module = load(source);
    ASSERT_EQ(scope_symbols(module->model, 0).size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(find_symbol(module->model, 0, "__star_m" + std::to_string(i) + "__")) << i;
}

// Names are keyed by scope as well: the same names in hundreds of scopes
// (the table regrowing on the way) each find their own scope's binding.
TEST(SemanticModel, SameNamesInManyScopes) {
    std::string source;
    constexpr int kFunctions = 300;
    for (int i = 0; i < kFunctions; ++i)
        source += "def f" + std::to_string(i) + "(a):\n    a = 1\n    c" + std::to_string(i) + " = a\n";
    const auto module = load(source);
    for (int i = 0; i < kFunctions; ++i) {
        const ScopeId scope = static_cast<ScopeId>(i + 1);
        SCOPED_TRACE(i);
        const auto a = find_symbol(module->model, scope, "a");
        ASSERT_TRUE(a);
        EXPECT_EQ(get_binding(module->model, *a).scope, scope);
        EXPECT_EQ(describe_binding(*module, get_binding(module->model, *a)), "Assignment(1)");
        EXPECT_TRUE(find_symbol(module->model, scope, "c" + std::to_string(i)));
        EXPECT_FALSE(find_symbol(module->model, scope, "c" + std::to_string(i + 1)));
        EXPECT_FALSE(find_symbol(module->model, 0, "a"));
        EXPECT_TRUE(find_symbol(module->model, 0, "f" + std::to_string(i)));
        EXPECT_EQ(scope_symbols(module->model, scope).size(), 2u);
    }
}

// hash_name reads a name's last bytes in loads of its own for short names
// and for the tail of long ones: every byte of every length must count, or
// names that differ there would share every table's probe sequence.
TEST(SemanticModel, HashNameCountsEveryByte) {
    for (size_t length = 1; length <= 24; ++length) {
        const std::string name(length, 'a');
        for (size_t at = 0; at < length; ++at) {
            std::string changed = name;
            changed[at] = 'b';
            EXPECT_NE(hash_name(name), hash_name(changed)) << "length " << length << ", byte " << at;
        }
        // The bytes after a name (here "b" instead of a string's closing
        // zero) never count.
        const std::string longer = name + "b";
        EXPECT_EQ(hash_name(name), hash_name(std::string_view(longer).substr(0, length))) << "length " << length;
    }
}

struct ScopeCase {
    const char* source;
    const char* scopes;  // describe_scopes
};

TEST(SemanticModel, Scopes) {
    const ScopeCase cases[] = {
        {"def f[T](a, /, b, *c, d, **e): pass\n",
         "0:Module f=Function | 1:Function<0@0 T=OtherName a=Parameter b=Parameter c=Parameter d=Parameter "
         "e=Parameter"},
        {"def f[T, *Ts, **P](): pass\n", "0:Module f=Function | 1:Function<0@0 T=OtherName Ts=OtherName P=OtherName"},
        // Each definition opens its own scope; the symbol is the last one.
        {"def g(): pass\ndef g(x): pass\n", "0:Module g=Function | 1:Function<0@0 | 2:Function<0@14 x=Parameter"},
        {"class C[T](Base):\n    y = 1\n    def m(self): pass\n",
         "0:Module C=Class | 1:Class<0@0 T=OtherName y=Assignment(1) m=Function | 2:Function<1@32 self=Parameter"},
        {"@deco\nasync def f(): pass\n", "0:Module f=Function | 1:Function<0@6"},
        // Decorators, defaults, annotations, bases and keywords are not walked.
        {"@d(lambda: 0)\ndef f(a=lambda: 1, *, b: (lambda: 2) = 3) -> (lambda: 4): pass\n"
         "class C(b(lambda: 5), metaclass=m(lambda: 6)): pass\n",
         "0:Module f=Function C=Class | 1:Function<0@14 a=Parameter b=Parameter | 2:Class<0@77"},
        // Only expression statements open lambda and comprehension scopes.
        {"print(lambda x: x)\n", "0:Module | 1:Lambda<0@6 x=Parameter"},
        {"f = lambda x: x\nsorted(xs, key=lambda x: x)\ndef h():\n    return [y for y in ys]\n",
         "0:Module f=Assignment(lambda x: x) h=Function | 1:Function<0@44"},
        {"lambda a, *b, c=1, **d: lambda e: 0\n",
         "0:Module | 1:Lambda<0@0 a=Parameter b=Parameter c=Parameter d=Parameter | 2:Lambda<1@24 e=Parameter"},
        {"[y for y in ys for z in y if (w := z)]\n", "0:Module | 1:Comprehension<0@0 y=TypeLike(ys) z=TypeLike(y)"},
        {"{k: v for k, v in d.items()}\n",
         "0:Module | 1:Comprehension<0@0 k=Assignment(d.items()) v=Assignment(d.items())"},
        {"{s for s in (lambda: 0)()}\n", "0:Module | 1:Comprehension<0@0 s=Assignment((lambda: 0)())"},
        {"(g for g in gs)\n", "0:Module | 1:Comprehension<0@0 g=TypeLike(gs)"},
        // Scopes inside a comprehension's element and a dict comprehension's key and value.
        {"[lambda q: q for y in ys]\n", "0:Module | 1:Comprehension<0@0 y=TypeLike(ys) | 2:Lambda<1@1 q=Parameter"},
        {"{(lambda a: a): (lambda b: b) for k in d}\n",
         "0:Module | 1:Comprehension<0@0 k=TypeLike(d) | 2:Lambda<1@2 a=Parameter | 3:Lambda<1@17 b=Parameter"},
        // Callee and positional arguments are walked; keyword values are not.
        {"f(lambda a: a)(lambda b: b, k=lambda c: c)\n",
         "0:Module | 1:Lambda<0@2 a=Parameter | 2:Lambda<0@15 b=Parameter"},
        {"(lambda a: 0).x[lambda b: 0]\n", "0:Module | 1:Lambda<0@1 a=Parameter | 2:Lambda<0@16 b=Parameter"},
        {"(lambda a: 0) + (lambda b: 0)\n", "0:Module | 1:Lambda<0@1 a=Parameter | 2:Lambda<0@17 b=Parameter"},
        {"x or (lambda a: 0) and y\n", "0:Module | 1:Lambda<0@6 a=Parameter"},
        {"*(lambda a: 0), [lambda b: 0], {lambda c: 0}, {1: lambda d: 0, **(lambda e: 0)}\n",
         "0:Module | 1:Lambda<0@2 a=Parameter | 2:Lambda<0@17 b=Parameter | 3:Lambda<0@32 c=Parameter | "
         "4:Lambda<0@50 d=Parameter | 5:Lambda<0@66 e=Parameter"},
        // Expressions whose parts are not walked.
        {"(x := lambda a: 0)\n-(lambda b: 0)\n(lambda c: 0) if t else 0\n(lambda d: 0) < 1\nf'{(lambda e: 0)}'\n"
         "(lambda g: 0)[::]\n",
         "0:Module | 1:Lambda<0@98 g=Parameter"},
        {"class C:\n    [y for y in ys]\n    def m(self):\n        print(lambda: 0)\n",
         "0:Module C=Class | 1:Class<0@0 m=Function | 2:Comprehension<1@13 y=TypeLike(ys) | 3:Function<1@33 self=Parameter | "
         "4:Lambda<3@60"},
        {"def f():\n    global a, b\n    nonlocal c\n    global a\n",
         "0:Module f=Function | 1:Function<0@0 global(a,b,a) nonlocal(c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto module = load(c.source);
        EXPECT_EQ(describe_scopes(*module), c.scopes);
    }
}

TEST(SemanticModel, ScopeForStart) {
    const auto module = load("def f():\n    pass\nclass C: pass\n");
    EXPECT_EQ(scope_for_start(module->model, 0), std::optional<ScopeId>(1));
    EXPECT_EQ(scope_for_start(module->model, 18), std::optional<ScopeId>(2));
    EXPECT_EQ(scope_for_start(module->model, 1), std::nullopt);
    EXPECT_EQ(get_scope(module->model, 0).parent, std::nullopt);
}

TEST(SemanticModel, IsTypeLike) {
    const std::pair<const char*, bool> cases[] = {
        {"'int'", true},        {"'a' 'b'", true},     {"a.b", true},           {"a[b]", true},
        {"a", true},            {"a | 1", true},       {"(a, 'b', c.d)", true}, {"()", true},
        {"((a, b), c)", true},  {"(a, 1)", false},     {"a + b", false},        {"b'x'", false},
        {"f'{a}'", false},      {"1", false},          {"None", false},         {"a()", false},
        {"[a]", false},         {"a or b", false},     {"lambda: a", false},    {"-a", false},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        ASSERT_NE(probe.expr, nullptr);
        EXPECT_EQ(is_type_like(*probe.expr), expected);
    }
}

// An elif chain nests one If per clause. The walk follows it in a loop: the
// longest chain the parser accepts, and a far longer one (kept whole beside
// its syntax error), bind every clause's names in order, on an ordinary
// 8 MiB stack.
TEST(SemanticModel, LongElifChains) {
    for (const size_t elifs : {size_t{pyparser::kMaxElifClauses}, size_t{100000}}) {
        SCOPED_TRACE(elifs);
        Module module;
        module.text = "if a:\n    x = 0\n";
        for (size_t i = 1; i <= elifs; ++i) module.text += "elif b:\n    def f(p): x = " + std::to_string(i) + "\n";
        module.text += "else:\n    y = 0\n";
        run_with_stack(8u << 20, [&] {
            module.parsed = pyparser::parse_module(module.text);
            EXPECT_EQ(module.parsed.errors.size(), elifs > pyparser::kMaxElifClauses ? 1u : 0u);
            module.model = build_semantic_model(module.parsed.body, module.text);
        });
        EXPECT_EQ(describe_scope(module, 0), "x=Assignment(0) f=Function y=Assignment(0)");
        ASSERT_EQ(module.model.scopes.size(), elifs + 1);
        const size_t last_def = module.text.rfind("def f");
        const ScopeId last = scope_for_start(module.model, static_cast<uint32_t>(last_def)).value();
        EXPECT_EQ(last, elifs);
        EXPECT_EQ(describe_scope(module, last), "p=Parameter x=Assignment(" + std::to_string(elifs) + ")");
    }
}

TEST(SemanticModel, EmptyModule) {
    const auto module = load("");
    EXPECT_EQ(describe_scopes(*module), "0:Module");
    EXPECT_TRUE(module->model.bindings.empty());
}

}  // namespace
}  // namespace tarnwick::testing
