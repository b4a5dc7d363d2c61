// Hostile input: deep nesting, huge operator chains and garbage bytes must
// give a tree (within kMaxTreeDepth) and errors, never a crash. Each parse
// runs on a thread with an 8 MiB stack, the default a caller can expect.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pyparser/nodes.h"
#include "pyparser/parser.h"

namespace pyparser {
namespace {

// Builds Python source as strings, from huge nested or chained constructs to random bytes and
// truncated files, parses it, and checks the errors and the depth of the resulting tree. The depth
// and elif tests hand a lambda to a helper that starts a thread with a chosen stack size and waits
// for it, so a parser that recursed once per level would overflow there. The random and truncation
// tests call the parser on the test's own thread and pass the result to a shared check of error
// ranges. Both groups measure the tree with the same depth walk, compared against kMaxTreeDepth.
void run_with_stack(std::size_t bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // pthread_create takes a plain function pointer, which a lambda converts to when it captures
    // nothing. The callable therefore travels through the void* argument and is cast back here.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // ASSERT_EQ returns from the enclosing function on failure, so this function must return void.
    // The const_cast fits the pointer to the void* parameter; the trampoline restores the const
    // before calling.
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
    // The thread holds a pointer to the caller's fn, and the tests' lambdas capture locals by
    // reference. Joining before returning keeps all of these alive while the thread runs.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// 8 << 20 is 8,388,608 bytes, which is 8 MiB.
constexpr std::size_t kDefaultStack = 8u << 20;

// Depth of the tree, counting the module as level 1 like every walker of
// the project does; stops descending a little past the bound.
unsigned tree_depth(const ParsedModule& m) {
    unsigned deepest = 1;
    WalkStack stack;
    // Top-level statements start at 2 because the module itself is level 1, so an empty module
    // gives 1.
    walk_tree(m.body, 2, stack, [&](NodeRef, unsigned depth) {
        deepest = std::max(deepest, depth);
        // The depth is recorded before this decision, so a tree that is too deep reports at most
        // kMaxTreeDepth + 6. That still exceeds the bound and fails the tests, without walking the
        // rest of a runaway branch.
        return depth > kMaxTreeDepth + 5 ? WalkStep::Over : WalkStep::Into;
    });
    return deepest;
}

// Reserves the exact final size first, so inputs such as 5,000,000 copies of "+a" need one
// allocation of 10,000,000 bytes instead of repeated growth. A count of 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The name is what failure messages print, since a source here can be several megabytes long.
struct DeepCase {
    const char* name;
    std::string source;
};

std::vector<DeepCase> deep_cases() {
    constexpr std::size_t kMillion = 1000000;
    std::vector<DeepCase> cases;
    cases.push_back({"parentheses", repeat("(", kMillion) + "x" + repeat(")", kMillion) + "\n"});
    cases.push_back({"unclosed brackets", repeat("[", kMillion) + "\n"});
    cases.push_back({"braces", repeat("{a:", 200000) + "1" + repeat("}", 200000) + "\n"});
    cases.push_back({"unary minus", "x = " + repeat("-", kMillion) + "a\n"});
    cases.push_back({"not", "x = " + repeat("not ", kMillion) + "a\n"});
    cases.push_back({"await", repeat("await ", kMillion) + "a\n"});
    cases.push_back({"power", "x = a" + repeat("**a", kMillion) + "\n"});
    cases.push_back({"lambda bodies", "f = " + repeat("lambda: ", 300000) + "0\n"});
    cases.push_back({"conditional expressions", "x = " + repeat("a if b else ", 300000) + "c\n"});
    cases.push_back({"walrus", "x = " + repeat("(y := ", 300000) + "1" + repeat(")", 300000) + "\n"});
    cases.push_back({"comparisons in parens", "x = " + repeat("(a < ", 300000) + "b" + repeat(")", 300000) + "\n"});
    cases.push_back({"star args", "f(" + repeat("*(", 300000) + "a" + repeat(")", 300000) + ")\n"});
    cases.push_back({"f-strings", repeat("f'{", 2000) + "x" + repeat("}'", 2000) + "\n"});
    cases.push_back({"patterns", "match x:\n    case " + repeat("[", 300000) + "a" + repeat("]", 300000) + ":\n        pass\n"});
    cases.push_back({"class patterns", "match x:\n    case " + repeat("C(", 300000) + "a" + repeat(")", 300000) + ":\n        pass\n"});
    std::string blocks;
    for (int i = 0; i < 3000; ++i) blocks += std::string(i, ' ') + "if x:\n";
    blocks += std::string(3000, ' ') + "pass\n";
    cases.push_back({"nested blocks", blocks});
    std::string one_line_blocks = repeat("if x: ", 100000) + "pass\n";
    cases.push_back({"same-line block chain", one_line_blocks});
    cases.push_back({"elif chain", "if a:\n pass\n" + repeat("elif b:\n pass\n", 100000)});
    return cases;
}

TEST(ParserDepth, DeepInputGivesErrorsAndABoundedTree) {
    for (const DeepCase& c : deep_cases()) {
        run_with_stack(kDefaultStack, [&] {
            ParsedModule m = parse_module(c.source);
            // Every case must exceed some limit of the parser. A case that parsed without errors
            // would no longer test what happens past the limit.
            EXPECT_FALSE(m.errors.empty()) << c.name;
            EXPECT_LE(tree_depth(m), kMaxTreeDepth) << c.name;
            for (const SyntaxError& e : m.errors) {
                // Ranges are half-open byte offsets, so an end equal to the source size is valid:
                // it is an error that reaches the end of the text.
                EXPECT_LE(e.range.start, e.range.end) << c.name;
                EXPECT_LE(e.range.end, c.source.size()) << c.name;
            }
        });
    }
}

// A left-leaning chain is not nesting (see chain_link): a link counts at
// the level of the node it continues, so chains of any length parse
// without error, in a loop, and add no depth; what hangs beside the spine
// (right operands, arguments, indexes) is one level below it.
TEST(ParserDepth, LongChainsAreNotNesting) {
    constexpr std::size_t kMillion = 1000000;
    const struct {
        const char* name;
        std::string source;
        unsigned depth;  // of the whole tree, the module being 1
    } cases[] = {
        {"left chain 10 MB", "x = a" + repeat("+a", 5 * kMillion) + "\n", 4},
        {"every binary operator", "x = a" + repeat("+a-a*a/a//a%a@a<<a>>a&a^a|a", 100000) + "\n", 6},
        {"mixed chain", "x = a" + repeat("*b-c", kMillion) + "\n", 5},
        {"attributes", "x" + repeat(".y", kMillion) + "\n", 3},
        {"calls", "f" + repeat("(a)", kMillion) + "\n", 4},
        {"subscripts", "x" + repeat("[0]", kMillion) + "\n", 4},
        {"trailers of every kind", "x = a" + repeat(".b(c)[d] + e", kMillion) + "\n", 5},
        {"power of a chain", "x = a" + repeat(".b", kMillion) + " ** 2\n", 4},
    };
    for (const auto& c : cases) {
        run_with_stack(kDefaultStack, [&] {
            ParsedModule m = parse_module(c.source);
            EXPECT_TRUE(m.errors.empty()) << c.name << ": " << m.errors[0].message;
            EXPECT_EQ(tree_depth(m), c.depth) << c.name;
        });
    }
    // Beside the spine, nesting keeps its bound.
    run_with_stack(kDefaultStack, [&] {
        ParsedModule m = parse_module("x = a" + repeat(" + a", 2000) + " + " + repeat("-", 2000) + "a\n");
        ASSERT_FALSE(m.errors.empty());
        EXPECT_EQ(m.errors[0].message, "Expression is nested too deeply");
        EXPECT_LE(tree_depth(m), kMaxTreeDepth);
    });
}

// Real code nests a few hundred levels (generated polynomials are long
// operator chains): that much must parse without any error.
TEST(ParserDepth, ModeratelyDeepCodeIsAccepted) {
    const std::string cases[] = {
        "x = a" + repeat(" + b*c", 600) + "\n",
        "x = " + repeat("-", 250) + "a\n",
        "x = " + repeat("(", 150) + "a" + repeat(")", 150) + "\n",
        "x = a" + repeat(".b(c)[d]", 200) + "\n",
        "x = " + repeat("a if b else ", 250) + "c\n",
    };
    for (const std::string& source : cases) {
        run_with_stack(kDefaultStack, [&] {
            ParsedModule m = parse_module(source);
            // The streamed message is evaluated only when the expectation fails, which is when
            // errors[0] exists. Printing 60 characters keeps the long sources out of the log.
            EXPECT_TRUE(m.errors.empty()) << source.substr(0, 60) << "... " << m.errors[0].message;
            EXPECT_LE(tree_depth(m), kMaxTreeDepth);
        });
    }
}

// "if a: ..." followed by `elifs` clauses "elif b: ..." and an else clause.
std::string elif_chain(std::size_t elifs) {
    return "if a:\n pass\n" + repeat("elif b:\n pass\n", elifs) + "else:\n pass\n";
}

// CPython reads chains of a little under 6,000 elifs: those must parse, with
// one If per clause whose range starts at its keyword and ends with the
// statement. A longer chain is one error at the first clause too many, in
// linear time and constant stack, and the tree still holds every clause.
TEST(ParserElif, LongChainsAreReadInALoop) {
    // kMaxElifClauses and the value after it test both sides of the limit, so an off-by-one in the
    // parser's count shows up here.
    const std::size_t lengths[] = {1000, 5000, kMaxElifClauses, kMaxElifClauses + 1, 100000};
    for (std::size_t elifs : lengths) {
        SCOPED_TRACE(elifs);
        const std::string text = elif_chain(elifs);
        run_with_stack(kDefaultStack, [&] {
            ParsedModule m = parse_module(text);
            ASSERT_EQ(m.body.size(), 1u);
            // The statement ends before the final newline, hence the size minus one.
            const uint32_t end = static_cast<uint32_t>(text.size() - 1);
            std::size_t clauses = 0;
            const Stmt* s = m.body[0];
            // Follows the chain from clause to clause in a loop, so the test itself needs no stack
            // that grows with its length.
            for (; s != nullptr; s = next_elif(*s->as<If>())) {
                // "if a:\n pass\n" is 12 bytes and "elif b:\n pass\n" is 14. The first elif
                // therefore starts at 12, the second at 26 and the third at 40.
                ASSERT_EQ(s->range().start, clauses == 0 ? 0 : 12 + 14 * (clauses - 1));
                ASSERT_EQ(s->range().end, end);
                ASSERT_EQ(s->as<If>()->is_elif, clauses != 0);
                ++clauses;
            }
            // The leading "if" counts as a clause, hence the one extra. This is checked past the
            // limit too, where the surplus clauses must stay in the tree.
            EXPECT_EQ(clauses, elifs + 1);
            if (elifs <= kMaxElifClauses) {
                EXPECT_TRUE(m.errors.empty()) << m.errors[0].message;
            } else {
                ASSERT_EQ(m.errors.size(), 1u);
                EXPECT_EQ(m.errors[0].message, "Too many 'elif' clauses in one 'if' statement");
                // kMaxElifClauses elifs fit before it, so the first one too many starts after the
                // 12-byte "if" and that many 14-byte clauses. The error covers just the four
                // letters of "elif".
                const uint32_t first_too_many = 12 + 14 * kMaxElifClauses;
                EXPECT_EQ(m.errors[0].range.start, first_too_many);
                EXPECT_EQ(m.errors[0].range.end, first_too_many + 4);
            }
            EXPECT_LE(tree_depth(m), kMaxTreeDepth);
        });
    }
}

// The chain adds no depth, its bodies do: a long chain whose last body nests
// deeply is fine, and each if statement has its own count of clauses.
TEST(ParserElif, ChainsAddNoDepth) {
    std::string deep_else = elif_chain(5000);
    // The chain ends in an else body indented by one space. Starting at i = 1 continues that body,
    // and each further "if" nests one level deeper, down to 91 spaces for the assignment.
    for (int i = 1; i <= 90; ++i) deep_else += std::string(i, ' ') + "if x:\n";
    deep_else += std::string(91, ' ') + "x = a" + repeat(" + b*c", 600) + "\n";
    std::string nested_chains = "if a:\n pass\n";
    // Adds 3000 elifs to the outer statement and one elif to each of 3000 inner ones. A counter
    // shared between statements would see 6000.
    for (int i = 0; i < 3000; ++i) nested_chains += "elif b:\n if c:\n  pass\n elif d:\n  pass\n";
    // The last source puts two chains of exactly the maximum length back to back, so a count that
    // was not reset between statements would reject the second.
    const std::string sources[] = {deep_else, nested_chains, elif_chain(kMaxElifClauses) + elif_chain(kMaxElifClauses)};
    for (const std::string& source : sources) {
        run_with_stack(kDefaultStack, [&] {
            ParsedModule m = parse_module(source);
            EXPECT_TRUE(m.errors.empty()) << m.errors[0].message;
            EXPECT_LE(tree_depth(m), kMaxTreeDepth);
        });
    }
}

TEST(ParserDepth, DeepStringAnnotation) {
    run_with_stack(kDefaultStack, [&] {
        ParsedExpression e = parse_expression(repeat("list[", 500000) + "int" + repeat("]", 500000));
        EXPECT_FALSE(e.errors.empty());
        // Callers get an expression node even when the nesting limit is hit.
        ASSERT_NE(e.expr, nullptr);
    });
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é", which is C3 A9, the mask turns A9 into
// 80 and C3 into C0, so only the second byte matches.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void check_well_formed(const std::string& text, const ParsedModule& m, bool valid_utf8) {
    uint32_t last = 0;
    for (const SyntaxError& e : m.errors) {
        ASSERT_LE(e.range.start, e.range.end);
        ASSERT_LE(e.range.end, text.size());
        // Errors must be ordered by start; two errors may share the same start.
        ASSERT_GE(e.range.start, last);
        last = e.range.start;
        // For valid UTF-8, neither end of a range may fall inside a character, or slicing the text
        // there would split it. An offset equal to the text size has no byte to look at and is
        // skipped.
        if (valid_utf8) {
            if (e.range.start < text.size()) {
                ASSERT_FALSE(is_continuation(text[e.range.start])) << e.message;
            }
            if (e.range.end < text.size()) {
                ASSERT_FALSE(is_continuation(text[e.range.end])) << e.message;
            }
        }
    }
    ASSERT_LE(tree_depth(m), kMaxTreeDepth);
}

TEST(ParserHostile, RandomBytes) {
    // A fixed seed gives the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int i = 0; i < 300; ++i) {
        std::string text(rng() % 2000, '\0');
        for (char& c : text) c = static_cast<char>(rng());
        ParsedModule m = parse_module(text);
        check_well_formed(text, m, false);
    }
}

// Random sequences of Python-ish fragments hit the parser's paths far more
// often than raw bytes do.
TEST(ParserHostile, RandomTokenSoup) {
    static const char* const kPieces[] = {
        "(", ")", "[", "]", "{", "}", ":", ",", ";", "\n", "    ", "\t", "=", "+", "-", "*", "**",
        "/", "|", "&", "~", "<", "==", "!=", ":=", "->", ".", "...", "@", "x", "y", "_", "1", "0x1f",
        "1.5j", "'s'", "b'b'", "f'{", "}'", "f'{x!r:>{w}}'", "t'{y}'", "\"\"\"doc\"\"\"", "if ", "else ",
        "elif ", "for ", "in ", "while ", "def ", "class ", "return ", "yield ", "await ", "async ",
        "lambda ", "not ", "and ", "or ", "is ", "import ", "from ", "as ", "with ", "try:", "except ",
        "except* ", "finally", "match ", "case ", "type ", "del ", "global ", "pass", "raise ", "\\\n",
        "# c\n", "\xc3\xa9", "\xff", "\x00",
    };
    std::mt19937 rng(777);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        std::size_t n = rng() % 60;
        for (std::size_t k = 0; k < n; ++k) text += kPieces[rng() % std::size(kPieces)];
        ParsedModule m = parse_module(text);
        // The pieces include a lone \xff, so the text may be invalid UTF-8 and the character
        // boundary check is off.
        check_well_formed(text, m, false);
        ParsedExpression e = parse_expression(text);
        ASSERT_NE(e.expr, nullptr);
    }
}

// Every prefix of a valid file: what an editor sends while typing.
TEST(ParserHostile, EveryTruncationOfAValidFile) {
    const std::string source =
        "@dec(1)\n"
        "async def f[T: int](a, /, b=2, *c, d, **e) -> list[T]:\n"
        "    \"\"\"Doc é.\"\"\"\n"
        "    async with (open(a) as x, y):\n"
        "        x = [i ** 2 for i in range(10) if i % 2]\n"
        "    match b:\n"
        "        case {'k': [1, *rest]} | Point(x=0) as p if p:\n"
        "            return f'{p!r:>{w}} {rest=}'\n"
        "    try:\n"
        "        pass\n"
        "    except* (ValueError, TypeError) as err:\n"
        "        raise RuntimeError from err\n"
        "type Alias[*Ts] = tuple[*Ts]\n";
    // Confirms that the full text parses without errors before it is cut up; otherwise the
    // prefixes would not be those of a valid file.
    ASSERT_TRUE(parse_module(source).errors.empty());
    // Both ends are included: n = 0 is the empty text and n = source.size() the whole file.
    for (std::size_t n = 0; n <= source.size(); ++n) {
        std::string text = source.substr(0, n);
        // Cutting inside the two-byte character leaves invalid UTF-8.
        bool valid_utf8 = n == source.size() || !is_continuation(source[n]);
        ParsedModule m = parse_module(text);
        check_well_formed(text, m, valid_utf8);
    }
}

}  // namespace
}  // namespace pyparser
