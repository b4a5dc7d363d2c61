// The final depth check skips a statement when the height bound the parser
// keeps says it cannot be too deep, so that bound must never be below the
// real height: checked here for every kind of node, in nested and broken
// code. The check itself is exercised in parser_depth_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <string>
#include <string_view>

#include "parser_internal.h"
#include "pyparser/nodes.h"
#include "pyparser/walk_order.h"

namespace pyparser {
namespace {

// Nodes on the longest path down from `node`, each node counted (an elif
// too); records the kinds seen.
unsigned height(NodeRef node, std::bitset<kNodeKindCount>& kinds) {
    kinds.set(static_cast<std::size_t>(node.kind));
    unsigned tallest = 0;
    for_each_child(node, [&](NodeRef child) { tallest = std::max(tallest, height(child, kinds)); });
    return tallest + 1;
}

// Parses `text` statement by statement as the module body does and checks
// each statement's bound against its height.
void expect_bounds_hold(std::string_view text, std::bitset<kNodeKindCount>& kinds) {
    Arena arena;
    detail::Parser p(text, arena);
    p.tokens.start(text, detail::TokenFilter::Module, nullptr);
    p.seek(0);  // the parser reads the current token's kind from its own copy
    while (!p.at(TokenKind::EndOfFile)) {
        if (p.at(TokenKind::Indent) || p.at(TokenKind::Dedent) || p.at(TokenKind::Newline)) {
            p.advance();
            continue;
        }
        const std::size_t mark = p.stmts.mark();
        const uint64_t bound = p.parse_statement();
        for (std::size_t i = mark; i < p.stmts.mark(); ++i) {
            const Stmt* s = p.stmts.items[i];
            EXPECT_GE(bound, height(*s, kinds)) << "statement at " << s->range().start << " of:\n" << text;
        }
        p.stmts.items.truncate(mark);
    }
}

// Together these hold every kind of node, each nested inside others.
const char* const kEveryKind[] = {
    "import a.b as c, d\nfrom .m import (x as y, z)\nfrom m import *\nglobal g\n",
    "def f():\n    nonlocal n\n    del a[0], b.c\n    return\n",
    "@dec(k=1)\nasync def f[T: int = str, *Ts = (), **P = [int]](a: int, /, b=-1, *c: str, d=2, **e) -> T:\n"
    "    async for x in y:\n        await g(*a, **k)\n    async with a as (b, c), d:\n        yield\n"
    "    yield from z\n    x: int = 1\n    x += 1\n    print(x if x else ~x, not x, x and y or z)\n",
    "class C(B, metaclass=M):\n    while x:\n        break\n    else:\n        continue\n",
    "try:\n    pass\nexcept (E, F) as e:\n    raise X from e\nelse:\n    assert x, 'm'\nfinally:\n    pass\n",
    "try:\n    pass\nexcept* E:\n    pass\n",
    "with open(f) as g:\n    if a:\n        pass\n    elif b:\n        for i in r:\n            pass\n    else:\n        pass\n",
    "x = [i for i in r if i], {i for i in r}, {k: v for k, v in d}, (i for i in r), {**d, 1: 2}, {1, *s}\n",
    "y = lambda a, *b, c=1, **d: (a.b[1:2:3], f'{a!r:>{w}} {b=}', t'{c}', b'x' 'y', 1 < 2 <= 3, (z := 4), ...)\n",
    "type A[T] = list[T]\n",
    "x = 1 +\n",  // a placeholder for the missing operand
    "match x:\n"
    "    case 1 | -2 | 3 + 4j | 'a' | b.c:\n        pass\n"
    "    case None | True:\n        pass\n"
    "    case [a, *rest] | (b, c) as d if d:\n        pass\n"
    "    case {'k': v, **kw}:\n        pass\n"
    "    case Point(1, y=[_, *_]):\n        pass\n",
};

TEST(ParserHeightBound, HoldsForEveryKindOfNode) {
    std::bitset<kNodeKindCount> kinds;
    for (const char* text : kEveryKind) expect_bounds_hold(text, kinds);
    // A new kind of node needs a line above (and counting where it is built).
    for (std::size_t k = 0; k < kNodeKindCount; ++k)
        EXPECT_TRUE(kinds.test(k)) << "no case builds node kind " << k;
}

std::string nest(std::string_view open, std::string_view inner, std::string_view close, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += open;
    out += inner;
    for (int i = 0; i < times; ++i) out += close;
    return out;
}

// Tall shapes: the bound adds up each level's own nodes, so chains of
// helpers and records between statements must all be counted.
TEST(ParserHeightBound, HoldsForTallShapes) {
    std::string blocks;
    const char* const headers[] = {"def f(a=lambda: [x for x in y]):", "try:", "except E as e:", "with a as b:",
                                   "match m:", "case [x] if g(x):", "class C:", "for x in y:"};
    for (int i = 0; i < 40; ++i) {
        const std::string indent(std::size_t(i), ' ');
        blocks += indent + headers[i % 8] + "\n";
        if (i % 8 == 1) blocks += indent + " pass\n" + indent + "except E:\n";  // a try needs a handler
    }
    blocks += std::string(40, ' ') + "x = f(a)(b)[c].d\n";
    const std::string cases[] = {
        blocks,
        "x = " + nest("[", "a", "]", 300) + "\n",
        "x = " + nest("f(k=", "a", ")", 200) + "\n",
        "x = " + nest("[y for y in ", "a", "]", 150) + "\n",
        "x = " + nest("lambda a=", "1", ": 0", 150) + "\n",
        "x = " + nest("f'{", "a", "}'", 3) + "\n",
        "match x:\n    case " + nest("C(", "a", ")", 200) + ":\n        pass\n",
        nest("with (", "a", ") as b: pass\n", 1),
        std::string("if a:\n pass\n") + [] {
            std::string chain;
            for (int i = 0; i < 500; ++i) chain += "elif b:\n if c:\n  pass\n";
            return chain;
        }(),
        "x=1;y=[2,3];z=f(4)\n",
    };
    std::bitset<kNodeKindCount> kinds;
    for (const std::string& text : cases) expect_bounds_hold(text, kinds);
}

// Broken code takes the recovery paths, which build nodes of their own.
TEST(ParserHeightBound, HoldsForBrokenCode) {
    static const char* const kPieces[] = {
        "(", ")", "[", "]", "{", "}", ":", ",", ";", "\n", "    ", "=", "+", "*", "**", "->", ".", "@",
        "x", "1", "'s'", "f'{", "}'", "if ", "else ", "elif ", "for ", "in ", "def ", "class ", "return ",
        "lambda ", "not ", "import ", "from ", "as ", "with ", "try:", "except ", "finally", "match ",
        "case ", "type ", "async ", "await ", "yield ", "del ", "global ", "pass", ":=",
    };
    std::mt19937 rng(4242);
    std::bitset<kNodeKindCount> kinds;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const std::size_t n = rng() % 80;
        for (std::size_t k = 0; k < n; ++k) text += kPieces[rng() % std::size(kPieces)];
        expect_bounds_hold(text, kinds);
    }
}

}  // namespace
}  // namespace pyparser
