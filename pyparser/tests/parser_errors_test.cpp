// What the parser accepts and rejects, its messages, and error recovery.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pyparser/parser.h"

namespace pyparser {

// Feeds short Python snippets to the parser and compares the errors and the tree with fixed
// expectations. Tables of accepted and rejected sources drive the first tests, and the table of
// rejected ones is used twice: once for the messages, once for the shape and order of the errors.
// Later tests parse broken code and inspect what survives around the error, or read values out of
// the tree for contexts, f-strings, constants and string annotations. Errors are turned into one
// string for exact comparison and failure output, and trees into node lists.
std::string dump_nodes(const StmtList& body);
// Both declarations stand outside the unnamed namespace; inside it they would declare different
// functions with internal linkage.
std::string dump_expr_nodes(const Expr* e);

namespace {

// Writes each error as "message [start,end) | ", with the separator after the last one too, and
// returns an empty string for no errors. Expected strings that are compared with this result must
// match that form exactly, trailing " | " included.
std::string errors_of(const SyntaxErrors& errors) {
    std::string out;
    for (const SyntaxError& e : errors) {
        out += std::string(e.message) + " [" + std::to_string(e.range.start) + "," + std::to_string(e.range.end) + ") | ";
    }
    return out;
}

// Accepted by CPython's `ast.parse` (some are rejected only later by its
// compiler, which is not the parser's business).
const char* const kAccepted[] = {
    "return 1\nbreak\ncontinue\nawait x\nnonlocal n\nglobal g\n",
    "*a = b\n*a\n",
    "print >> f, x\n",
    "match(x)\nmatch = 1\nmatch.group()\nmatch[0]: int = 1\ncase = 2\n_ = 3\n",
    "type(x)\ntype = 1\ntype.x = 2\n",
    "match x:\n    case f'{y}': pass\n",
    "def f(*args: *Ts): pass\n",
    "x[a:=1]\nx[*a]\nx[1:2, *b]\n",
    "f(*a, b, *c, k=1, *d, **e)\n",
    "with (a, b): pass\nwith (yield): pass\nwith (a) as b, (c): pass\n",
    "lambda: (yield)\ndef g(): x = yield\n",
    "f'{x:{y}.{z}}' f\"{'a' if b else 'c'}\" f'{a!r:>10}' f'{x = }'\n",
    "f'{\"\\n\".join(x)}'\n",
    "a = b = c = d\n(a), [b, c], *d = e\nx: int\n(y): int = 1\n",
    "class A(B, *c, metaclass=M, **kw): pass\n",
    "def f(a, /, b=1, *, c, d=2, **e): pass\nlambda a, /, b=1, *c, d, **e: 0\n",
    "try:\n    pass\nexcept* (A, B):\n    pass\n",
    "try:\n    pass\nexcept A, B:\n    pass\n",
    "x = t'{a!r:{w}}' t\"b\"\n",
    "if x:\n    pass\n\n  # comment at another indentation\nelse:\n    pass\n",
    "x = (\n  1,\n  2,\n)\ny = \\\n  3\n",
    "@a.b[c](d)\n@(lambda f: f)\ndef f(): pass\n",
    "type A[T = int, *Ts = *tuple[int], **P = [int]] = B\n",
    "",
    "\n\n# only a comment\n",
    "\xef\xbb\xbfpass\n",
};

// An entry may hold several statements, and one error in any of them fails the entry. The table
// also covers input with nothing to parse, such as the empty string and a lone comment, a leading
// UTF-8 byte order mark, and "match", "case", "type" and "_" used as ordinary names.
TEST(ParserErrors, AcceptsWhatCPythonAccepts) {
    for (const char* source : kAccepted) {
        ParsedModule m = parse_module(source);
        EXPECT_TRUE(m.errors.empty()) << source << "\n" << errors_of(m.errors);
    }
}

// Pairs a source with one message it must produce. The text is compared exactly, so rewording a
// parser message means changing its entry here.
struct Rejected {
    const char* source;
    const char* message;  // one of the errors (the tokenizer may add its own)
};

// Neighbouring entries often differ by a character or two to pin down which message wins. "f(a=1,
// b)" blames a keyword argument, "f(**a, b)" keyword unpacking, and "f(**a, *b)" the order of the
// two unpackings. In the same way, "def f(/, a)", "def f(a, /, /)" and "def f(*, a, /)" each break
// a different rule about the slash. Messages with "found ..." name the token where the parser
// stopped.
const Rejected kRejected[] = {
    {"f() = 1\n", "Cannot assign to function call"},
    {"a + 1 = 2\n", "Cannot assign to expression"},
    {"x = 1 = 2\n", "Cannot assign to literal"},
    {"None = 1\n", "Cannot assign to None"},
    {"(a, f()) = 1\n", "Cannot assign to function call"},
    {"[a, b.c, d()] = x\n", "Cannot assign to function call"},
    {"del f()\n", "Cannot delete function call"},
    {"del *a\n", "Cannot delete starred"},
    {"del a + b\n", "Cannot delete expression"},
    {"for f() in x: pass\n", "Cannot assign to function call"},
    {"for 1 in x: pass\n", "Cannot assign to literal"},
    {"with a as 1: pass\n", "Cannot assign to literal"},
    {"[x for 1 in y]\n", "Cannot assign to literal"},
    {"(a, b) += 1\n", "'tuple' is an illegal expression for augmented assignment"},
    {"f() += 1\n", "'function call' is an illegal expression for augmented assignment"},
    {"a, b: int\n", "Only single target (not tuple) can be annotated"},
    {"[a]: int\n", "Only single target (not list) can be annotated"},
    {"(a) := 1\n", "Cannot use assignment expressions with name"},
    {"a.b := 1\n", "Cannot use assignment expressions with attribute"},
    {"f(a for a in b, c)\n", "Generator expression must be parenthesized"},
    {"f(a=1, b)\n", "Positional argument cannot follow keyword argument"},
    {"f(**a, b)\n", "Positional argument cannot follow keyword argument unpacking"},
    {"f(**a, *b)\n", "Iterable argument unpacking follows keyword argument unpacking"},
    {"f(a + 1=2)\n", "Expected a parameter name before '='; use '==' for comparison"},
    {"def f(a=1, b): pass\n", "Parameter without a default follows parameter with a default"},
    {"def f(*): pass\n", "Named parameters must follow bare *"},
    {"def f(*, **k): pass\n", "Named parameters must follow bare *"},
    {"def f(*a, *b): pass\n", "* argument may appear only once"},
    {"def f(/, a): pass\n", "At least one parameter must precede /"},
    {"def f(a, /, /): pass\n", "/ may appear only once"},
    {"def f(*, a, /): pass\n", "/ must be ahead of *"},
    {"def f(**k, a): pass\n", "Parameters cannot follow var-keyword parameter"},
    {"lambda x: int: 1\n", "Illegal target for annotation"},
    {"x := 1\n", "Assignment expression must be parenthesized here"},
    {"print 'hello'\n", "Missing parentheses in call to 'print'"},
    {"f'{}'\n", "Expected an expression in the replacement field"},
    {"f'{!r}'\n", "Expected an expression in the replacement field"},
    {"f'{x!z}'\n", "Invalid conversion character; expected 's', 'r' or 'a'"},
    {"f'{x! r}'\n", "Invalid conversion character; expected 's', 'r' or 'a'"},
    {"f'{lambda x: 1}'\n", "Lambda expressions in replacement fields must be parenthesized"},
    {"x = 'a' b'c'\n", "Cannot mix bytes and nonbytes literals"},
    {"x = f'a' b'c'\n", "Cannot mix bytes and nonbytes literals"},
    {"x = t'a' 'b'\n", "Cannot mix t-string literals with string or bytes literals"},
    {"[*a for a in b]\n", "Iterable unpacking cannot be used in comprehension"},
    {"(*a)\n", "Cannot use starred expression here"},
    {"x = yield = 1\n", "Cannot assign to yield expression"},
    {"f(yield)\n", "Expected an argument, found 'yield'"},
    {"x = [yield]\n", "Yield expression must be parenthesized here"},
    {"try:\n    pass\nexcept A, B as e:\n    pass\n", "Multiple exception types must be parenthesized when using 'as'"},
    {"try:\n    pass\n", "Expected 'except' or 'finally' block"},
    {"try:\n    pass\nexcept A:\n    pass\nexcept* B:\n    pass\n",
     "Cannot have both 'except' and 'except*' on the same 'try'"},
    {"try:\n    pass\nexcept*:\n    pass\n", "Expected one or more exception types"},
    {"from a import b,\n", "Trailing comma not allowed without surrounding parentheses"},
    {"from . import\n", "Expected a name to import, found newline"},
    {"import a.\n", "Expected a statement end, found '.'"},
    {"if x:\npass\n", "Expected an indented block"},
    {"  x = 1\n", "Unexpected indentation"},
    {"x = (1,\n", "Expected ')', found newline"},
    {"def f(:\n    pass\n", "Expected a parameter name, found ':'"},
    {"x = 1 if y\n", "Expected 'else', found newline"},
    {"x = not\n", "Expected an expression, found newline"},
    {"global\n", "Expected a name, found newline"},
    {"class\n", "Expected a class name, found newline"},
    {"@dec\nx = 1\n", "Expected a function or class definition after decorators, found name"},
    {"def f[](): pass\n", "Type parameter list cannot be empty"},
    {"match x:\n    case 1 as _: pass\n", "Cannot use '_' as a target"},
    {"match x:\n    case {**r, 'a': 1}: pass\n", "Double star pattern must be the last item of a mapping pattern"},
    {"match x:\n    case a: pass\n    x = 1\n", "Expected 'case', found name"},
    {"match x:\n    case C(a=1, b): pass\n", "Positional patterns follow keyword patterns"},
    {"match x:\n    case *a: pass\n", "Star pattern cannot be used here"},
    {"match x:\n    case 1 + 2: pass\n", "Imaginary number required in complex literal"},
    {"async x = 1\n", "Expected 'def', 'for' or 'with' after 'async'"},
    {"x = )\n", "Expected an expression, found ')'"},
};

TEST(ParserErrors, RejectsWithAClearMessage) {
    for (const Rejected& c : kRejected) {
        ParsedModule m = parse_module(c.source);
        bool found = false;
        // Looks for the message anywhere in the list, so follow-up errors from recovery do not
        // fail the test.
        for (const SyntaxError& e : m.errors) found = found || e.message == c.message;
        EXPECT_TRUE(found) << c.source << "\nexpected: " << c.message << "\nfound: " << errors_of(m.errors);
    }
}

// Every error is a short sentence with an in-bounds range, and the list is
// ordered by position.
TEST(ParserErrors, ErrorsAreWellFormed) {
    for (const Rejected& c : kRejected) {
        ParsedModule m = parse_module(c.source);
        std::string_view text = c.source;
        uint32_t last = 0;
        for (const SyntaxError& e : m.errors) {
            EXPECT_LE(e.range.start, e.range.end) << c.source;
            EXPECT_LE(e.range.end, text.size()) << c.source;
            // Equal starts pass; only a step backwards fails.
            EXPECT_GE(e.range.start, last) << c.source;
            last = e.range.start;
            // Fatal on purpose: reading the first or last character of an empty message below
            // would be undefined.
            ASSERT_FALSE(e.message.empty());
            // Rejects a lowercase ASCII first letter rather than requiring a capital, because some
            // messages start with a quote or a symbol, such as "'tuple' is an illegal expression
            // ..." or "* argument may appear only once".
            EXPECT_TRUE(e.message[0] < 'a' || e.message[0] > 'z') << e.message;
            EXPECT_NE(e.message.back(), '.') << e.message;
        }
    }
}

// A caller that has checked the text is UTF-8 gets the same errors as one
// that has not: NUL bytes are still found wherever they stand, in runs of
// any length, after plain and non-ASCII text alike.
TEST(ParserErrors, TextCheckedAsUtf8GivesTheSameErrors) {
    using namespace std::string_literals;
    // The count constructor is needed to get 40 NUL bytes; a C string would end at the first.
    const std::string long_run(40, '\0');
    // The s suffix keeps the whole literal, NUL bytes included. Built from a plain const char*,
    // "\0x = 1\n" would become an empty string and test nothing. The entries put NULs at the
    // start, at the end, inside a string literal, after multi-byte characters and in long runs
    // after a comment.
    const std::string texts[] = {
        "x = 1\n",
        "\0x = 1\n"s,
        "x = 1\n\0"s,
        "x = '\0\0' + \0\n"s,
        "\xc3\xa9 = '\xe2\x82\xac'\0# \xf0\x9f\x90\x8d\0\n"s,
        "# " + std::string(100, 'c') + long_run + "y\n" + long_run,
        "def f(:\n\0    pass\n"s,
    };
    for (const std::string& text : texts) {
        const std::string unchecked = errors_of(parse_module(text).errors);
        EXPECT_EQ(errors_of(parse_module(text, TextCheck::ValidUtf8).errors), unchecked) << text;
        // Holds in both directions: a text with a NUL must report a null byte, and the first text,
        // which has none, must not. Without this, two parses that both missed the NUL would still
        // compare equal.
        EXPECT_EQ(unchecked.find("null byte") != std::string::npos, text.find('\0') != std::string::npos) << text;
    }
}

// `from __future__ import` of a feature the language does not have: an
// error at each offending name, wherever the statement stands (the first
// three are the shapes of CPython's own bad-future tests).
TEST(ParserErrors, UnknownFutureFeatures) {
    // The expected errors are written in the form errors_of produces, so the number, order and
    // offsets of the errors are all checked. An empty string means no error.
    struct Case {
        const char* source;
        const char* errors;
    };
    // The offsets can be derived by hand. In the first case the docstring line takes 21 bytes and
    // the first import 37, so the second import starts at 58; "from __future__ import " adds 23,
    // which puts the name at 81, and its 13 letters end at 94. For "spam as eggs" the range covers
    // the whole alias, 41 to 53. The last case shows that a relative import, a submodule and a
    // plain import of the name are not checked.
    const Case cases[] = {
        {"\"\"\"This is a test\"\"\"\nfrom __future__ import nested_scopes\nfrom __future__ import rested_snopes\n",
         "Future feature rested_snopes is not defined [81,94) | "},
        {"\"\"\"This is a test\"\"\"\n\nfrom __future__ import *\n", "Future feature * is not defined [45,46) | "},
        {"\"\"\"This is a test\"\"\"\n\nfrom __future__ import nested_scopes, braces\n", "Not a chance [60,66) | "},
        {"from __future__ import (annotations,\n    spam as eggs, braces)\n",
         "Future feature spam is not defined [41,53) | Not a chance [55,61) | "},
        {"x = 1\nfrom __future__ import braces\n", "Not a chance [29,35) | "},
        {"def f():\n    from __future__ import spam\n", "Future feature spam is not defined [36,40) | "},
        {"from __future__ import nested_scopes, generators, division, absolute_import, with_statement, "
         "print_function, unicode_literals, barry_as_FLUFL, generator_stop, annotations as a\n",
         ""},
        {"from .__future__ import braces\nfrom __future__.x import braces\nimport __future__\n", ""},
    };
    for (const Case& c : cases) {
        ParsedModule m = parse_module(c.source);
        EXPECT_EQ(errors_of(m.errors), c.errors) << c.source;
    }
}

TEST(ParserRecovery, ReportsEveryBrokenStatementAndKeepsTheRest) {
    const char* source =
        "x = (1 2)\n"
        "def f(:)\n"
        "    return 1\n"
        "y = = 2\n"
        "if z\n"
        "    pass\n"
        "class C:\n"
        "    def g(self): return f() = 3\n"
        "ok = 4\n";
    ParsedModule m = parse_module(source);
    // A lower bound, so additional follow-up errors are allowed.
    EXPECT_GE(m.errors.size(), 4u) << errors_of(m.errors);
    // The statements after each error are still there.
    std::string nodes = dump_nodes(m.body);
    EXPECT_NE(nodes.find("FunctionDef"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("ClassDef"), std::string::npos) << nodes;
    // Must be fatal: with an empty body, size() - 1 would wrap around to a huge index.
    ASSERT_FALSE(m.body.empty());
    // The last statement is the strictest test of recovery, since every broken statement stands
    // before it. Finding "ok" here shows that none of them swallowed the rest of the file.
    const Stmt* last = m.body[m.body.size() - 1];
    ASSERT_EQ(last->kind(), StmtKind::Assign) << nodes;
    EXPECT_EQ(last->as<Assign>()->targets[0]->as<Name>()->id(), "ok");
}

TEST(ParserRecovery, ErrorsInsideArgumentListsKeepTheCall) {
    // In the first line "f(a, )" is a complete call with a trailing comma, ", b, c" makes it a
    // tuple, and the final parenthesis has no partner. In the second line the gap between the
    // commas is the error.
    ParsedModule m = parse_module("f(a, ), b, c)\ng(1, , 2)\nh = 1\n");
    EXPECT_FALSE(m.errors.empty());
    // One statement per source line: neither the stray parenthesis nor the empty argument may
    // split a line in two or absorb the next one.
    ASSERT_EQ(m.body.size(), 3u) << dump_nodes(m.body);
    const Call* g = m.body[1]->as<ExprStmt>()->value->as<Call>();
    ASSERT_NE(g, nullptr);
    // The empty slot adds no argument, so 1 and 2 remain.
    EXPECT_EQ(g->args.size(), 2u);
    EXPECT_EQ(m.body[2]->kind(), StmtKind::Assign);
}

TEST(ParserRecovery, MissingExpressionBecomesAPlaceholder) {
    ParsedModule m = parse_module("x = \ny = 2\n");
    // Exactly one error: the missing value must not trigger a second one on the next line.
    ASSERT_EQ(m.errors.size(), 1u) << errors_of(m.errors);
    EXPECT_EQ(m.errors[0].message, "Expected an expression, found newline");
    ASSERT_EQ(m.body.size(), 2u);
    // The value is a real node of kind Invalid instead of a null pointer, so code that walks the
    // tree can follow it without a special case.
    EXPECT_EQ(m.body[0]->as<Assign>()->value->kind(), ExprKind::Invalid);
}

TEST(ParserRecovery, BrokenBlockHeaderStillParsesTheBlock) {
    ParsedModule m = parse_module("while x y:\n    a = 1\n    b = 2\n");
    // The leftover "y" is reported once, and the parser still finds the colon and the block after
    // it.
    EXPECT_EQ(m.errors.size(), 1u) << errors_of(m.errors);
    ASSERT_EQ(m.body.size(), 1u);
    // Both assignments belong to the loop. Had the header error ended the statement early, they
    // would have been left at the top level and the body count above would differ.
    EXPECT_EQ(m.body[0]->as<While>()->body.size(), 2u);
}

TEST(ParserValues, FieldsAndContexts) {
    ParsedModule m = parse_module("f'{x=}'\n(a, [b, *c]) = d\ndel e.f\n");
    ASSERT_TRUE(m.errors.empty()) << errors_of(m.errors);
    ASSERT_EQ(m.body.size(), 3u);
    const Assign* assign = m.body[1]->as<Assign>();
    const Tuple* target = assign->targets[0]->as<Tuple>();
    ASSERT_NE(target, nullptr);
    // The parser reads "(a, [b, *c])" before it meets the "=", yet all parts must end up as
    // targets. The checks below follow the Store context from the tuple into the name, the list
    // and the starred item, while the right-hand side stays Load.
    EXPECT_EQ(target->ctx, ExprContext::Store);
    EXPECT_EQ(target->elts[0]->as<Name>()->ctx(), ExprContext::Store);
    const ListExpr* inner = target->elts[1]->as<ListExpr>();
    EXPECT_EQ(inner->ctx, ExprContext::Store);
    EXPECT_EQ(inner->elts[1]->as<Starred>()->ctx, ExprContext::Store);
    EXPECT_EQ(assign->value->as<Name>()->ctx(), ExprContext::Load);
    // In "del e.f" the attribute itself is the thing deleted, so it carries the Del context.
    EXPECT_EQ(m.body[2]->as<Delete>()->targets[0]->as<Attribute>()->ctx, ExprContext::Del);
}

TEST(ParserValues, DebugFieldsAndInterpolations) {
    ParsedModule m = parse_module("f'a{x=}'\nf'{y=:>3}'\nt'{ a + b !s}'\n");
    ASSERT_EQ(m.body.size(), 3u);
    const JoinedStr* j = m.body[0]->as<ExprStmt>()->value->as<JoinedStr>();
    ASSERT_NE(j, nullptr);
    // "a" and the debug text "x=" merge into one literal before the field.
    ASSERT_EQ(j->values.size(), 2u);
    EXPECT_EQ(j->values[0]->kind(), ExprKind::Constant);
    // With "=" and neither a conversion nor a format spec, Python shows the value with repr, so
    // the conversion becomes 'r'.
    EXPECT_EQ(j->values[1]->as<FormattedValue>()->conversion, 'r');
    // With a format spec and no conversion, the default is no conversion.
    const JoinedStr* j2 = m.body[1]->as<ExprStmt>()->value->as<JoinedStr>();
    // Index 1 again, because the debug text "y=" forms a literal before the field. -1 stands for
    // no conversion.
    EXPECT_EQ(j2->values[1]->as<FormattedValue>()->conversion, -1);
    const TemplateStr* t = m.body[2]->as<ExprStmt>()->value->as<TemplateStr>();
    ASSERT_NE(t, nullptr);
    // There is no text outside the braces, so the interpolation is the sole value and no empty
    // literals are added around it.
    ASSERT_EQ(t->values.size(), 1u);
    const Interpolation* i = t->values[0]->as<Interpolation>();
    EXPECT_EQ(i->conversion, 's');
    EXPECT_EQ(i->value->kind(), ExprKind::BinOp);
    // The source text is kept exactly as written up to the "!", spaces on both sides included,
    // although the parsed value is just the sum.
    EXPECT_EQ(i->str, " a + b ");
}

TEST(ParserValues, StringPartsAndKinds) {
    ParsedModule m = parse_module("'a' \"b\"\nb'x' rb'y'\n1.5\n0x1e\n2j\n1e3\n");
    ASSERT_EQ(m.body.size(), 6u);
    // Relies on each source line being one expression statement, so the index is the line number
    // counted from 0.
    auto constant = [&](int i) { return m.body[i]->as<ExprStmt>()->value->as<Constant>(); };
    EXPECT_EQ(constant(0)->kind(), ConstantKind::Str);
    // Adjacent literals form one constant that keeps a range for each piece. 'a' takes bytes 0 to
    // 3 and the space byte 3, so "b" with its quotes is 4 to 7.
    EXPECT_EQ(constant(0)->parts().size(), 2u);
    EXPECT_EQ(constant(0)->parts()[1], (ByteRange{4, 7}));
    EXPECT_EQ(constant(1)->kind(), ConstantKind::Bytes);
    EXPECT_EQ(constant(2)->kind(), ConstantKind::Float);
    // The "e" in 0x1e is a hexadecimal digit, not an exponent, so this is an integer. In contrast,
    // 1e3 below is a float although it has no decimal point.
    EXPECT_EQ(constant(3)->kind(), ConstantKind::Int);
    EXPECT_EQ(constant(4)->kind(), ConstantKind::Complex);
    EXPECT_EQ(constant(5)->kind(), ConstantKind::Float);
}

// The expected nodes are listed parent first as "Kind start end", joined by "; ". When ok is
// false, an empty list means the tree is not compared.
struct ExpressionCase {
    const char* text;
    const char* nodes;
    bool ok;
};

// String annotations: surrounding white space and line breaks are allowed,
// positions count from the start of the text.
const ExpressionCase kExpressions[] = {
    {"int", "Name 0 3", true},
    {"  int | None \n", "BinOp 2 12; Name 2 5; Constant 8 12", true},
    {"\n  dict[str,\n list[int]]\n", "Subscript 3 24; Name 3 7; Tuple 8 23; Name 8 11; Subscript 14 23; Name 14 18; Name 19 22", true},
    {"'nested'", "Constant 0 8", true},
    {"a, *b", "Tuple 0 5; Name 0 1; Starred 3 5; Name 4 5", true},
    {"", "", false},
    {"   ", "", false},
    {"a b", "Name 0 1", false},
    {"x = 1", "Name 0 1", false},
    {"list[", "", false},
};

TEST(ParserExpression, StringAnnotations) {
    for (const ExpressionCase& c : kExpressions) {
        ParsedExpression e = parse_expression(c.text);
        // Even empty or blank text must give a node, so callers need not test for null after an
        // error.
        ASSERT_NE(e.expr, nullptr) << c.text;
        EXPECT_EQ(e.errors.empty(), c.ok) << c.text << "\n" << errors_of(e.errors);
        // A failed case with a node list is still compared: "a b" reports an error but keeps the
        // tree of its first expression, "Name 0 1". For "  int | None \n" the result is "BinOp 2
        // 12", as the surrounding white space shifts the offsets but is not part of the range.
        if (c.ok || *c.nodes) {
            EXPECT_EQ(dump_expr_nodes(e.expr), c.nodes) << c.text;
        }
    }
}

}  // namespace
}  // namespace pyparser
