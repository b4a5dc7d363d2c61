// Node classes and byte ranges of parsed sources, compared with what
// CPython 3.13's `ast` gives for the same text (the expected strings were
// produced by CPython and checked by hand; 3.14-only syntax follows its
// documentation). The node selection is the differential tool's: f-string
// literal parts, FormattedValue/Interpolation wrappers and format-spec
// JoinedStr nodes are left out; fields inside them are kept.
#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "positioned_nodes.h"
#include "pyparser/parser.h"

namespace pyparser {

// Shared with the other parser tests.
std::string dump_nodes(const StmtList& body);
// The pointer is dereferenced without a check, so a caller must pass an expression that exists.
// Both dump functions sit outside the unnamed namespaces because code in another translation unit
// can link only to names with external linkage.
std::string dump_expr_nodes(const Expr* e);

namespace {

using Row = std::tuple<uint32_t, uint32_t, std::string>;

// The positioned nodes by start, longest first, then by class name.
struct Dumper {
    // One row per visited node: start byte, end byte, class name. Rows arrive in walk order and
    // are put in output order only by str(). They pile up over the life of the object, so each
    // dump needs a fresh Dumper.
    std::vector<Row> rows;

    // The call signature is the one for_each_positioned_node expects of its visitor. The class
    // name is copied into an owned string, so a row doesn't depend on the storage behind the view.
    // The node itself is ignored: a dump compares classes and ranges, not names, values or which
    // child slot a node fills.
    void operator()(std::string_view cls, ByteRange r, NodeRef) { rows.emplace_back(r.start, r.end, std::string(cls)); }

    // Sorts the rows in place, then joins them as "Class start end" with "; " between them. With
    // no rows the result is an empty string. The expected strings in the tables must match this
    // format to the character, spaces included.
    std::string str() {
        // The order depends only on the rows, not on how the tree is walked, so a change in
        // visiting order can't break the expected strings. std::sort isn't stable, but that does
        // no harm here: rows that tie on all three fields print the same text.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
            // At the same start the longer range goes first, which puts an enclosing node ahead of
            // a shorter child that begins with it. In "x = 1 + 2 * f(a, b=3)" the sum and its left
            // operand both start at byte 4, giving "BinOp 4 21" before "Constant 4 5".
            if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
            // For identical ranges the class name decides, so a parent doesn't always precede its
            // child: an expression statement holding a call prints as "Call 0 15; Expr 0 15". Keep
            // this in mind when writing an expected string by hand.
            return std::get<2>(a) < std::get<2>(b);
        });
        std::ostringstream out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The separator goes before each row except the first, so the string has no trailing
            // "; ".
            if (i) out << "; ";
            out << std::get<2>(rows[i]) << ' ' << std::get<0>(rows[i]) << ' ' << std::get<1>(rows[i]);
        }
        return out.str();
    }
};

}  // namespace

std::string dump_nodes(const StmtList& body) {
    Dumper d;
    // The rows are read back from d after the walk, so the walker has to call this very object. If
    // it worked on a copy of the visitor, the dump would come out empty.
    for_each_positioned_node(body, d);
    return d.str();
}

std::string dump_expr_nodes(const Expr* e) {
    Dumper d;
    // Here the walk starts from a single expression instead of a statement list, with the same
    // visitor, so both dumps share one format and one order.
    for_each_positioned_node(*e, d);
    return d.str();
}

namespace {

// A row of the tables below: a source text and the exact dump its tree must give.
struct PositionCase {
    // A plain C string, so the parsed text ends at the first zero byte; a source with an embedded
    // zero can't be expressed here.
    const char* source;
    // Ranges are byte offsets into source with the end excluded, so a one-letter name at the start
    // is "Name 0 1". The entries must be in the order Dumper::str() sorts them.
    const char* nodes;
};

// Lists every error for a test's failure message, each as its text, its range and a trailing
// space. An empty error list gives an empty string, so it can be called whether or not the parse
// succeeded.
std::string errors_of(const ParsedModule& m) {
    std::string out;
    for (const SyntaxError& e : m.errors) {
        // Starting from an explicit std::string makes each following + a string concatenation. The
        // bracket pair "[start,end)" shows that the end byte isn't part of the range.
        out += std::string(e.message) + " [" + std::to_string(e.range.start) + "," + std::to_string(e.range.end) + ") ";
    }
    return out;
}

// Generated from CPython 3.13 `ast.parse`.
const PositionCase kCPythonCases[] = {
    {"x = 1 + 2 * f(a, b=3)",
     "Assign 0 21; Name 0 1; BinOp 4 21; Constant 4 5; BinOp 8 21; Constant 8 9; Call 12 21; Name 12 13; Name 14 15; keyword 17 20; Constant 19 20"},
    {"(a + b) * -c ** 2",
     "BinOp 0 17; Expr 0 17; BinOp 1 6; Name 1 2; Name 5 6; UnaryOp 10 17; BinOp 11 17; Name 11 12; Constant 16 17"},
    {"x = (1,) + (2, 3) + () + (4)",
     "Assign 0 28; Name 0 1; BinOp 4 28; BinOp 4 22; BinOp 4 17; Tuple 4 8; Constant 5 6; Tuple 11 17; Constant 12 13; Constant 15 16; Tuple 20 22; Constant 26 27"},
    {"a < b <= c is not d not in e",
     "Compare 0 28; Expr 0 28; Name 0 1; Name 4 5; Name 9 10; Name 18 19; Name 27 28"},
    {"a and b or not c and (d or e)",
     "BoolOp 0 29; Expr 0 29; BoolOp 0 7; Name 0 1; Name 6 7; BoolOp 11 29; UnaryOp 11 16; Name 15 16; BoolOp 22 28; Name 22 23; Name 27 28"},
    {"y = a if b else (lambda x, *ys, k=1, **kw: x)",
     "Assign 0 45; Name 0 1; IfExp 4 45; Name 4 5; Name 9 10; Lambda 17 44; arg 24 25; arg 28 30; arg 32 33; Constant 34 35; arg 39 41; Name 43 44"},
    {"x[:]; x[1:]; x[::2]; x[a:b, c]; x[1:2, ::3, *d]",
     "Expr 0 4; Subscript 0 4; Name 0 1; Slice 2 3; Expr 6 11; Subscript 6 11; Name 6 7; Slice 8 10; Constant 8 9; Expr 13 19; Subscript 13 19; Name 13 14; Slice 15 18; Constant 17 18; Expr 21 30; Subscript 21 30; Name 21 22; Tuple 23 29; Slice 23 26; Name 23 24; Name 25 26; Name 28 29; Expr 32 47; Subscript 32 47; Name 32 33; Tuple 34 46; Slice 34 37; Constant 34 35; Constant 36 37; Slice 39 42; Constant 41 42; Starred 44 46; Name 45 46"},
    {"f(x for x in y); f((x for x in y), 1); g(*a, **k)",
     "Call 0 15; Expr 0 15; Name 0 1; GeneratorExp 1 15; Name 2 3; Name 8 9; Name 13 14; Call 17 37; Expr 17 37; Name 17 18; GeneratorExp 19 33; Name 20 21; Name 26 27; Name 31 32; Constant 35 36; Call 39 49; Expr 39 49; Name 39 40; Starred 41 43; Name 42 43; keyword 45 48; Name 47 48"},
    {"[x for x in y if x async for z in w]; {k: v for k, v in d}; {s for s in t}; {**a, 'b': 1}; {1, *b}",
     "Expr 0 36; ListComp 0 36; Name 1 2; Name 7 8; Name 12 13; Name 17 18; Name 29 30; Name 34 35; DictComp 38 58; Expr 38 58; Name 39 40; Name 42 43; Tuple 48 52; Name 48 49; Name 51 52; Name 56 57; Expr 60 74; SetComp 60 74; Name 61 62; Name 67 68; Name 72 73; Dict 76 89; Expr 76 89; Name 79 80; Constant 82 85; Constant 87 88; Expr 91 98; Set 91 98; Constant 92 93; Starred 95 97; Name 96 97"},
    {"@decorator(arg)\n@other.attr\ndef f[T: int, *Ts, **P](a, /, b: int = 1, *args: int, c, d=2, **kwargs) -> T:\n    return a;",
     "Call 1 15; Name 1 10; Name 11 14; Attribute 17 27; Name 17 22; FunctionDef 28 119; TypeVar 34 40; Name 37 40; TypeVarTuple 42 45; ParamSpec 47 50; arg 52 53; arg 58 64; Name 61 64; Constant 67 68; arg 71 80; Name 77 80; arg 82 83; arg 85 86; Constant 87 88; arg 92 98; Name 103 104; Return 110 118; Name 117 118"},
    {"@dec\nclass C[T = int](Base, metaclass=M):\n    x: int = 1\n    (y): str\n    z.a: int",
     "Name 1 4; ClassDef 5 82; TypeVar 13 20; Name 17 20; Name 22 26; keyword 28 39; Name 38 39; AnnAssign 46 56; Name 46 47; Name 49 52; Constant 55 56; AnnAssign 61 69; Name 62 63; Name 66 69; AnnAssign 74 82; Attribute 74 77; Name 74 75; Name 79 82"},
    {"async def f():\n    async with a as b, c:\n        await x\n    async for i in y:\n        yield i\n    z = yield from w",
     "AsyncFunctionDef 0 115; AsyncWith 19 56; Name 30 31; Name 35 36; Name 38 39; Await 49 56; Expr 49 56; Name 55 56; AsyncFor 61 94; Name 71 72; Name 76 77; Expr 87 94; Yield 87 94; Name 93 94; Assign 99 115; Name 99 100; YieldFrom 103 115; Name 114 115"},
    {"with (open(a) as f, open(b) as g,):\n    pass\nwith (a, b) as c: pass",
     "With 0 44; Call 6 13; Name 6 10; Name 11 12; Name 17 18; Call 20 27; Name 20 24; Name 25 26; Name 31 32; Pass 40 44; With 45 67; Tuple 50 56; Name 51 52; Name 54 55; Name 60 61; Pass 63 67"},
    {"try:\n    pass\nexcept* ValueError as e:\n    pass\nfinally:\n    x = 1",
     "TryStar 0 66; Pass 9 13; ExceptHandler 14 47; Name 22 32; Pass 43 47; Assign 61 66; Name 61 62; Constant 65 66"},
    {"try:\n    pass\nexcept (A, B):\n    pass\nelse:\n    pass",
     "Try 0 52; Pass 9 13; ExceptHandler 14 37; Tuple 21 27; Name 22 23; Name 25 26; Pass 33 37; Pass 48 52"},
    {"match command.split():\n    case [action, *rest] if rest:\n        pass\n    case {\"key\": value, **others}:\n        pass\n    case Point(x=0, y=_) | Point(1, 2) as p:\n        pass\n    case -1 | 1+2j | \"s\" | b\"b\" | None | True | a.b.c:\n        pass\n    case (1, 2) | [] | ():\n        pass\n    case _:\n        pass",
     "Match 0 308; Call 6 21; Attribute 6 19; Name 6 13; MatchSequence 32 47; MatchAs 33 39; MatchStar 41 46; Name 51 55; Pass 65 69; MatchMapping 79 103; Constant 80 85; MatchAs 87 92; Pass 113 117; MatchAs 127 161; MatchOr 127 156; MatchClass 127 142; Name 127 132; Constant 135 136; MatchValue 135 136; MatchAs 140 141; MatchClass 145 156; Name 145 150; Constant 151 152; MatchValue 151 152; Constant 154 155; MatchValue 154 155; Pass 171 175; MatchOr 185 229; MatchValue 185 187; UnaryOp 185 187; Constant 186 187; BinOp 190 194; MatchValue 190 194; Constant 190 191; Constant 192 194; Constant 197 200; MatchValue 197 200; Constant 203 207; MatchValue 203 207; MatchSingleton 210 214; MatchSingleton 217 221; Attribute 224 229; MatchValue 224 229; Attribute 224 227; Name 224 225; Pass 239 243; MatchOr 253 269; MatchSequence 253 259; Constant 254 255; MatchValue 254 255; Constant 257 258; MatchValue 257 258; MatchSequence 262 264; MatchSequence 267 269; Pass 279 283; MatchAs 293 294; Pass 304 308"},
    {"match = 1\nmatch(x)\ntype = 2\ntype(x)\ntype X[T] = list[T]",
     "Assign 0 9; Name 0 5; Constant 8 9; Call 10 18; Expr 10 18; Name 10 15; Name 16 17; Assign 19 27; Name 19 23; Constant 26 27; Call 28 35; Expr 28 35; Name 28 32; Name 33 34; TypeAlias 36 55; Name 41 42; TypeVar 43 44; Subscript 48 55; Name 48 52; Name 53 54"},
    {"import a.b.c as d, e\nfrom ..x import (y as z, w)\nfrom . import *\nglobal g, h\nnonlocal n\ndel a, b[0], c.d\nassert x, \"msg\"\nraise E from cause",
     "Import 0 20; alias 7 17; alias 19 20; ImportFrom 21 48; alias 38 44; alias 46 47; ImportFrom 49 64; alias 63 64; Global 65 76; Nonlocal 77 87; Delete 88 104; Name 92 93; Subscript 95 99; Name 95 96; Constant 97 98; Attribute 101 104; Name 101 102; Assert 105 120; Name 112 113; Constant 115 120; Raise 121 139; Name 127 128; Name 134 139"},
    {"s = \"a\" 'b' \"\"\"c\"\"\"\nb = b\"x\" rb'y'\nf = f\"a{x!r:>{width}}b\" \"c\" f\"{y=}\"",
     "Assign 0 19; Name 0 1; Constant 4 19; Assign 20 34; Name 20 21; Constant 24 34; Assign 35 70; Name 35 36; JoinedStr 39 70; Name 43 44; Name 49 54; Name 66 67"},
    {"if a:\n    pass\nelif b:\n    x = 1\nelse:\n    y = 2\nwhile c: pass\nelse: pass\nfor i, *j in k: pass",
     "If 0 48; Name 3 4; Pass 10 14; If 15 48; Name 20 21; Assign 27 32; Name 27 28; Constant 31 32; Assign 43 48; Name 43 44; Constant 47 48; While 49 73; Name 55 56; Pass 58 62; Pass 69 73; For 74 94; Tuple 78 83; Name 78 79; Starred 81 83; Name 82 83; Name 87 88; Pass 90 94"},
    {"x = a.b.c(d)[e](f).g",
     "Assign 0 20; Name 0 1; Attribute 4 20; Call 4 18; Subscript 4 15; Call 4 12; Attribute 4 9; Attribute 4 7; Name 4 5; Name 10 11; Name 13 14; Name 16 17"},
    {"print(*a, sep='', end=(x := 5))",
     "Call 0 31; Expr 0 31; Name 0 5; Starred 6 8; Name 7 8; keyword 10 16; Constant 14 16; keyword 18 30; NamedExpr 23 29; Name 23 24; Constant 28 29"},
    {"a, b = c, d = e\nx += 1\ny @= z\n*a, b = c",
     "Assign 0 15; Tuple 0 4; Name 0 1; Name 3 4; Tuple 7 11; Name 7 8; Name 10 11; Name 14 15; AugAssign 16 22; Name 16 17; Constant 21 22; AugAssign 23 29; Name 23 24; Name 28 29; Assign 30 39; Tuple 30 35; Starred 30 32; Name 31 32; Name 34 35; Name 38 39"},
    {"i = 1_000 + 0x1F + 1.5e3 + 2j + ... + None",
     "Assign 0 42; Name 0 1; BinOp 4 42; BinOp 4 35; BinOp 4 29; BinOp 4 24; BinOp 4 16; Constant 4 9; Constant 12 16; Constant 19 24; Constant 27 29; Constant 32 35; Constant 38 42"},
    {"def f(): return (yield)\nlambda: (yield)",
     "FunctionDef 0 23; Return 9 23; Yield 17 22; Expr 24 39; Lambda 24 39; Yield 33 38"},
    {"class A: pass; x = 1;\n",
     "ClassDef 0 21; Pass 9 13; Assign 15 20; Name 15 16; Constant 19 20"},
};

// Syntax new in 3.14 and byte-offset details, positioned by hand.
const PositionCase kHandCases[] = {
    // `except A, B:` without parentheses: a tuple from the first to the last type.
    {"try:\n    pass\nexcept A, B:\n    pass\n",
     "Try 0 35; Pass 9 13; ExceptHandler 14 35; Tuple 21 25; Name 21 22; Name 24 25; Pass 31 35"},
    // t-strings: TemplateStr spans the literal, the field expression keeps its place.
    {"x = t\"a{b!r}c\"", "Assign 0 14; Name 0 1; TemplateStr 4 14; Name 8 9"},
    {"t\"{a}\" t'{b:{c}}'", "Expr 0 17; TemplateStr 0 17; Name 3 4; Name 10 11; Name 13 14"},
    // A byte-order mark counts three bytes.
    {"\xef\xbb\xbfx = 1", "Assign 3 8; Name 3 4; Constant 7 8"},
    // Multi-byte characters count their bytes.
    {"\xc3\xa9 = '\xe2\x82\xac'", "Assign 0 10; Name 0 2; Constant 5 10"},
    // A dotted import written with spaces keeps the alias range over the text.
    {"import a . b", "Import 0 12; alias 7 12"},
};

TEST(ParserPositions, HandChecked) {
    for (const PositionCase& c : kHandCases) {
        ParsedModule m = parse_module(c.source);
        // The parser builds a tree even for broken input, so a matching dump alone wouldn't prove
        // the source was accepted. EXPECT rather than ASSERT lets the dump comparison and the
        // remaining cases still run after a failure.
        EXPECT_TRUE(m.errors.empty()) << c.source << "\n" << errors_of(m);
        // A worked case with multi-byte text: the two-byte name covers 0 to 2, " = " brings the
        // offset to 5, and the literal takes two quotes plus a three-byte character, hence
        // "Constant 5 10".
        EXPECT_EQ(dump_nodes(m.body), c.nodes) << c.source;
    }
}

// Covers what the dumps can't show, since they hold ranges but no name text. For "a . b" the alias
// range spans the spaces as written, while the stored name is joined without them.
TEST(ParserPositions, DottedNamesDropWhiteSpace) {
    ParsedModule m = parse_module("import a . b as c\nfrom x .y import z\n");
    // This has to be an ASSERT: the next lines index both statements, and after a failed EXPECT
    // the test would go on to read elements that may not exist.
    ASSERT_EQ(m.body.size(), 2u);
    EXPECT_EQ(m.body[0]->as<Import>()->names[0]->name, "a.b");
    EXPECT_EQ(m.body[1]->as<ImportFrom>()->module, "x.y");
}

// Runs the same two checks over the generated table. Syntax that CPython 3.13 rejects has no
// output to compare with and belongs in the table of hand-made cases.
TEST(ParserPositions, MatchCPython) {
    for (const PositionCase& c : kCPythonCases) {
        ParsedModule m = parse_module(c.source);
        EXPECT_TRUE(m.errors.empty()) << c.source << "\n" << errors_of(m);
        // The whole dump is compared as one string, so a missing, extra or shifted node fails the
        // case. In "(a + b) * -c ** 2" the inner sum is "BinOp 1 6", without its parentheses, but
        // the product starts at the opening one and is "BinOp 0 17".
        EXPECT_EQ(dump_nodes(m.body), c.nodes) << c.source;
    }
}

}  // namespace
}  // namespace pyparser
