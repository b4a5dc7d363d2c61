// The walk itself: the scope stack, the known-value tables and the statement
// start it leaves. Only the known-value rule is enabled, for its tables; the
// cases give it nothing to report.
#include "rules/walker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "check/file_check.h"
#include "base/source.h"
#include "rules/known_value_widening.h"

namespace tarnwick {
namespace {

// Parses a text and holds everything a walk over it needs. Members are initialised in declaration
// order, so `file` must come before `model` and `checker`, which are built from it. The walk is a
// separate call, which lets a test check for parse errors first.
struct Walked {
    SourceFile file;
    SemanticModel model;
    RuleChecker checker;

    explicit Walked(std::string text)
        : file(parse_source(std::move(text))), model(build_semantic_model(file.body)),
          checker(file.text, model, make_rule_set({RuleCode::TWK003})) {}

    void walk() { check_body(checker, file.body); }

    // Three answers: true for a known value, false for an assignment whose value is not known, and
    // nothing when the table has no entry for the name.
    std::optional<bool> known(std::string_view name) const {
        return known_value_fact(checker, name);
    }
};

// One module text and the fact expected for `name` once the walk is over.
struct KnownCase {
    const char* text;
    const char* name;
    std::optional<bool> known;
};

// The cases fall into groups. Literals, displays, lambdas and calls of a class defined in the
// module are known; computed values, even -1, are recorded as not known. Copying a name copies its
// fact, and the last assignment in text order wins, whichever branch it is in. A bare annotation
// or an augmented assignment leaves the fact alone. Targets other than a single plain name record
// nothing, and names bound inside a function or class do not show in the module's table.
TEST(CheckerWalk, RecordsKnownValuesOfPlainAssignmentsOnly) {
    const KnownCase cases[] = {
        {"x = 1\n", "x", true},
        {"x = 'a' 'b'\n", "x", true},
        {"x = b'a'\n", "x", true},
        {"x = 1.5j\n", "x", true},
        {"x = None\n", "x", true},
        {"x = ...\n", "x", true},
        {"x = False\n", "x", true},
        {"x = lambda: 0\n", "x", true},
        {"x = {}\n", "x", true},
        {"x = {1}\n", "x", true},
        {"x = []\n", "x", true},
        {"x = ()\n", "x", true},
        {"x = 1, 2\n", "x", true},
        {"x: int = 1\n", "x", true},
        {"x = f'{y}'\n", "x", false},
        {"x = [y for y in z]\n", "x", false},
        {"x = a.b\n", "x", false},
        {"x = a[0]\n", "x", false},
        {"x = -1\n", "x", false},
        {"x = 1 + 2\n", "x", false},
        {"x = a if b else c\n", "x", false},
        {"x = compute()\n", "x", false},
        {"from typing import cast\nx = cast(int, 1)\n", "x", false},
        {"class Point: ...\nx = Point()\n", "x", true},
        {"from m import Point\nx = Point()\n", "x", false},
        {"def make(): ...\nx = make()\n", "x", false},
        {"class A:\n    class B: ...\nx = A.B()\n", "x", false},
        {"x = 1\nx = compute()\n", "x", false},
        {"x = compute()\nx = 1\n", "x", true},
        {"y = 1\nx = y\n", "x", true},
        {"y = g()\nx = y\n", "x", false},
        {"x = 1\nx: int\n", "x", true},
        {"x = 1\nx += 1\n", "x", true},
        {"x: int\n", "x", std::nullopt},
        {"a, b = 1, 2\n", "a", std::nullopt},
        {"x = y = 5\n", "x", std::nullopt},
        {"[x] = [1]\n", "x", std::nullopt},
        {"for x in []: pass\n", "x", std::nullopt},
        {"with f() as x: pass\n", "x", std::nullopt},
        {"(x := 1)\n", "x", std::nullopt},
        {"import x\n", "x", std::nullopt},
        {"def x(): ...\n", "x", std::nullopt},
        {"def f():\n    x = 1\n", "x", std::nullopt},
        {"class C:\n    x = 1\n", "x", std::nullopt},
        {"if a:\n    x = 1\nelse:\n    x = g()\n", "x", false},
        {"try:\n    x = 1\nexcept E:\n    pass\n", "x", true},
    };
    for (const auto& c : cases) {
        Walked w(c.text);
        // An assertion, because a case that does not parse as intended would say nothing about the
        // walk.
        ASSERT_TRUE(w.file.parse_errors.empty()) << c.text;
        w.walk();
        // Compares optionals, so a missing fact and a fact of false are different results.
        EXPECT_EQ(w.known(c.name), c.known) << c.text;
        // Only the module scope may remain; a larger count means that a function or class scope
        // was not popped.
        EXPECT_EQ(w.checker.scope_stack.size(), 1u) << c.text;
    }
}

// Lookup does not climb to enclosing scopes. The module's `x` is known, which `w = x` picks up,
// yet the same `x` read inside f finds no entry there.
TEST(CheckerWalk, NamesAreJudgedByTheInnermostTableOnly) {
    // `y = x` inside f is judged against f's own (empty) table.
    Walked w("x = 1\ndef f():\n    y = x\n    z = y\nw = x\n");
    w.walk();
    EXPECT_EQ(w.known("w"), true);
    // `y` was bound in f's table only, so the module has no entry for it.
    EXPECT_EQ(w.known("y"), std::nullopt);
}

// Hundreds of names in one scope, each assigned twice (the table regrowing
// on the way): every name keeps the fact of its last assignment, and a name
// never assigned has none.
TEST(CheckerWalk, ManyNamesKeepTheirLastFact) {
    constexpr int kNames = 500;
    std::string text;
    // First round: odd names get a literal (known) and even names get a call (not known).
    for (int i = 0; i < kNames; ++i) text += "v" + std::to_string(i) + " = " + (i % 2 ? "1" : "g()") + "\n";
    // Second round: every third name gets the opposite kind of value, which flips its fact.
    for (int i = 0; i < kNames; i += 3) text += "v" + std::to_string(i) + " = " + (i % 2 ? "g()" : "1") + "\n";
    Walked w(text);
    w.walk();
    for (int i = 0; i < kNames; ++i) {
        const bool reassigned = i % 3 == 0;
        // The inequality flips the first-round fact for reassigned names. v1 stays known; v3 was
        // known and is now not; v6 was not known and now is.
        EXPECT_EQ(w.known("v" + std::to_string(i)), (i % 2 == 1) != reassigned) << i;
    }
    // v500 is one past the last name assigned.
    EXPECT_EQ(w.known("v" + std::to_string(kNames)), std::nullopt);
}

// A module text and the statement that the walk enters last.
struct StartCase {
    const char* text;
    const char* last_statement;  // the text at which the last entered statement starts
};

// current_statement_start keeps the offset of the last statement entered, even after the compound
// statement around it has ended. For the function case that is 13, the offset of `return 1`, and
// not 0. In the lambda case the body is an expression, so the offset stays at the enclosing
// statement.
TEST(CheckerWalk, StatementStartIsNotRestoredAfterNestedBodies) {
    const StartCase cases[] = {
        {"x = 1\n", "x = 1"},
        {"def f():\n    return 1\n", "return 1"},
        {"class C:\n    a = 1\n    def m(self):\n        pass\n", "pass"},
        {"if a:\n    b = 1\nelif c:\n    d = 2\nelse:\n    e = 3\n", "e = 3"},
        {"if a:\n    b = 1\nelif c:\n    d = 2\nelif e:\n    g = 3\n", "g = 3"},
        {"try:\n    a = 1\nexcept E:\n    b = 2\nfinally:\n    c = 3\n", "c = 3"},
        {"for x in y:\n    a = 1\nelse:\n    b = 2\n", "b = 2"},
        {"while x:\n    a = 1\n", "a = 1"},
        {"with x:\n    a = 1\n", "a = 1"},
        {"match x:\n    case 1:\n        a = 1\n    case _:\n        b = 2\n", "b = 2"},
        {"f(lambda: 0)\n", "f(lambda"},
    };
    for (const auto& c : cases) {
        Walked w(c.text);
        ASSERT_TRUE(w.file.parse_errors.empty()) << c.text;
        w.walk();
        // find() returns the first occurrence, so last_statement must not appear earlier in the
        // text of its case.
        EXPECT_EQ(w.checker.current_statement_start, w.file.text.find(c.last_statement)) << c.text;
        EXPECT_EQ(w.checker.scope_stack.size(), 1u) << c.text;
    }
}

// With no statement to enter, the start keeps its initial 0 and the module scope, number 0, is
// still on the stack.
TEST(CheckerWalk, EmptyModuleLeavesOnlyTheModuleEntry) {
    Walked w("");
    w.walk();
    ASSERT_EQ(w.checker.scope_stack.size(), 1u);
    EXPECT_EQ(w.checker.scope_stack[0].scope, 0u);
    EXPECT_EQ(w.checker.current_statement_start, 0u);
    EXPECT_TRUE(w.checker.findings.empty());
}

// The filter sits in report() itself, so a rule may report without asking whether it is enabled.
// Here only TWK004 is.
TEST(CheckerWalk, ReportKeepsOnlyEnabledRules) {
    SemanticModel model = build_semantic_model({});
    RuleChecker checker("", model, make_rule_set({RuleCode::TWK004}));
    checker.report(RuleCode::TWK001, "dropped", 0, 0, 0);
    checker.report(RuleCode::TWK004, "kept", 1, 2, 3);
    ASSERT_EQ(checker.findings.size(), 1u);
    EXPECT_EQ(checker.findings[0].message, "kept");
    // The three numbers passed differ, so this shows that the last one becomes the anchor.
    EXPECT_EQ(checker.findings[0].anchor_byte, 3u);
}

TEST(CheckerWalk, SurvivesTheDeepestTreesTheParserBuilds) {
    // Nesting at and beyond the parser's depth limit; the parser replaces
    // what is too deep, and the walk must get through whatever remains. An
    // elif chain past its limit is kept whole: 100,000 nested Ifs.
    const unsigned depth = pyparser::kMaxTreeDepth + 50;
    // Each text nests a different kind of node, so that each recursive path of the walk is driven
    // deep.
    const std::string texts[] = {
        "x = " + std::string(depth, '(') + "f()" + std::string(depth, ')') + "\n",
        "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n",
        [&] {
            // Each dictionary is the value of the one around it, with a call as the key at every
            // level.
            std::string s = "x = ";
            for (unsigned i = 0; i < depth; ++i) s += "{f(): ";
            return s + "0" + std::string(depth, '}') + "\n";
        }(),
        [&] {
            std::string s = "x = ";
            for (unsigned i = 0; i < depth; ++i) s += "lambda: ";
            return s + "0\n";
        }(),
        [&] {
            // Grows to the left: each `.f()` wraps everything before it in an attribute and a
            // call.
            std::string s = "x = a";
            for (unsigned i = 0; i < depth; ++i) s += ".f()";
            return s + "\n";
        }(),
        [&] {
            // The i-th `if` is indented by i spaces, which makes it the body of the one before;
            // `pass` goes one space deeper than the last.
            std::string s;
            for (unsigned i = 0; i < depth / 4; ++i) s += std::string(i, ' ') + "if x:\n";
            return s + std::string(depth / 4, ' ') + "pass\n";
        }(),
        [&] {
            // Addition groups to the left, so the first operand ends up deepest.
            std::string s = "x = a";
            for (unsigned i = 0; i < depth; ++i) s += " + a";
            return s + "\n";
        }(),
        [&] {
            std::string s = "x = ";
            for (unsigned i = 0; i < depth; ++i) s += "not ";
            return s + "a\n";
        }(),
        [&] {
            std::string s = "if a:\n    pass\n";
            for (unsigned i = 0; i < 100000; ++i) s += "elif a:\n    pass\n";
            return s;
        }(),
        [&] {
            // Each comprehension is the iterable of the one around it, ending in `d`.
            std::string s = "x = ";
            for (unsigned i = 0; i < depth; ++i) s += "[c for c in ";
            return s + "d" + std::string(depth, ']') + "\n";
        }(),
    };
    for (const std::string& text : texts) {
        // Parse errors are not asserted here, since texts past the limit may well have them.
        SourceFile file = parse_source(text);
        SemanticModel model = build_semantic_model(file.body);
        RuleSet all = make_rule_set({RuleCode::TWK001, RuleCode::TWK002, RuleCode::TWK003, RuleCode::TWK004,
                                     RuleCode::TWK006, RuleCode::TWK007});
        RuleChecker checker(file.text, model, all);
        check_body(checker, file.body);
        // Getting this far is the main check; the count also shows that scopes opened by the
        // nested lambdas and comprehensions were closed.
        EXPECT_EQ(checker.scope_stack.size(), 1u);
    }
}

// The whole if/elif/else chain is one statement: every clause's body is
// walked, no elif condition is. The chain nests one If per clause and is
// followed in a loop, so a chain at the parser's limit, and a far longer one
// (kept whole beside its syntax error), are walked on this thread's
// ordinary stack.
TEST(CheckerWalk, LongElifChains) {
    for (const size_t elifs : {size_t{pyparser::kMaxElifClauses}, size_t{100000}}) {
        SCOPED_TRACE(elifs);
        std::string text = "from typing import cast\nif a:\n    x = cast(int, a)\n";
        for (size_t i = 0; i < elifs; ++i) text += "elif cast(bool, b):\n    x = cast(int, a)\n";
        text += "else:\n    x = cast(int, a)\n";
        std::vector<uint32_t> expected;
        for (size_t at = text.find("x = cast("); at != std::string::npos; at = text.find("x = cast(", at + 1))
            expected.push_back(static_cast<uint32_t>(at + 4));

        const FileDiagnostics diagnostics = check_file(text, "a.py", {}, make_rule_set({RuleCode::TWK004}));
        size_t syntax_errors = 0;
        std::vector<uint32_t> casts;
        for (const Diagnostic& d : diagnostics) {
            if (d.code == RuleCode::TWK000) ++syntax_errors;
            else casts.push_back(d.start_byte);
        }
        EXPECT_EQ(syntax_errors, elifs > pyparser::kMaxElifClauses ? 1u : 0u);
        EXPECT_EQ(casts.size(), elifs + 2);
        EXPECT_TRUE(casts == expected);
    }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The order of the walk, seen through the cast rule's findings as the
// checker records them. `order` lists which `cast(` of the text (counted
// in text order, 0-based) each finding is on.
struct OrderCase {
    const char* body;
    std::vector<int> order;
};

std::vector<Finding> findings_in_walk_order(std::string text, RuleSet enabled) {
    const SourceFile file = parse_source(std::move(text));
    const SemanticModel model = build_semantic_model(file.body, file.text);
    RuleChecker checker(file.text, model, enabled);
    check_module(checker, file);
    return std::move(checker.findings);
}

TEST(CheckerWalk, VisitsInTheDocumentedOrder) {
    const OrderCase cases[] = {
        {"x = cast(int, a) if cast(bool, c) else cast(int, b)\n", {1, 0, 2}},
        {"x = [cast(int, v) for v in cast(list, w)]\n", {1, 0}},
        {"x = {cast(int, k): cast(int, v) for k, v in cast(dict, w)}\n", {2, 0, 1}},
        {"x = {cast(int, a): cast(int, b), **cast(dict, c)}\n", {0, 1, 2}},
        {"x = cast(int, cast(int, a))\n", {0, 1}},
        {"x = cast(type, a)[cast(int, b)]\n", {0, 1}},
        {"x = (lambda: cast(int, a))(cast(int, b))\n", {0, 1}},
        {"f(cast(int, a), k=cast(int, b))(cast(int, c), *cast(list, d))\n", {0, 1, 2, 3}},
        {"if cast(bool, a):\n    x = cast(int, b)\nelif c:\n    y = cast(int, c)\nelse:\n    z = cast(int, d)\n",
         {0, 1, 2, 3}},
        {"try:\n    x = cast(int, a)\nexcept cast(type, b):\n    y = cast(int, c)\nelse:\n    z = cast(int, d)\n"
         "finally:\n    w = cast(int, e)\n",
         {0, 1, 2, 3, 4}},
        {"for x in cast(list, a):\n    y = cast(int, b)\nelse:\n    z = cast(int, c)\n", {0, 1, 2}},
        {"match cast(int, a):\n    case 1 if cast(bool, b):\n        x = cast(int, c)\n", {0, 1, 2}},
        {"with cast(object, a) as b, cast(object, c):\n    d = cast(int, e)\n", {0, 1, 2}},
        // Chains: each node from the top down (a call's own check), the
        // first operand, then what hangs beside each node from the bottom up.
        {"x = cast(int, a).b(cast(int, c))[cast(int, d)] + cast(int, e)\n", {0, 1, 2, 3}},
        {"x = cast(int, cast(int, a))(cast(int, b))\n", {0, 1, 2}},
        {"x = cast(int, a)(cast(int, b))(cast(int, c))\n", {0, 1, 2}},
    };
    const RuleSet cast_only = make_rule_set({RuleCode::TWK004});
    for (const auto& c : cases) {
        const std::string text = std::string("from typing import cast\n") + c.body;
        std::vector<uint32_t> occurrences;
        for (size_t at = text.find("cast("); at != std::string::npos; at = text.find("cast(", at + 1))
            occurrences.push_back(static_cast<uint32_t>(at));
        std::vector<uint32_t> expected;
        for (int index : c.order) expected.push_back(occurrences.at(static_cast<size_t>(index)));

        std::vector<uint32_t> actual;
        for (const Finding& f : findings_in_walk_order(text, cast_only)) {
            EXPECT_EQ(f.code, RuleCode::TWK004) << c.body << f.message;
            actual.push_back(f.start_byte);
        }
        EXPECT_EQ(actual, expected) << c.body;
    }
}

// A left-leaning chain is followed in a loop however long it is, in the
// same order: every cast of these is found, in the order of the text.
TEST(CheckerWalk, LongChainsInTheDocumentedOrder) {
    constexpr size_t kLinks = 200000;
    const char* const links[] = {" + cast(int, a)", " | cast(int, a)", ".b(cast(int, a))", "[cast(int, a)]",
                                 "(cast(int, a))"};
    const RuleSet cast_only = make_rule_set({RuleCode::TWK004});
    for (const char* link : links) {
        SCOPED_TRACE(link);
        std::string text = "from typing import cast\nx = cast(int, a)";
        for (size_t i = 0; i < kLinks; ++i) text += link;
        text += "\n";
        std::vector<uint32_t> expected;
        for (size_t at = text.find("cast(int"); at != std::string::npos; at = text.find("cast(int", at + 1))
            expected.push_back(static_cast<uint32_t>(at));
        std::vector<uint32_t> actual;
        for (const Finding& f : findings_in_walk_order(text, cast_only)) actual.push_back(f.start_byte);
        EXPECT_EQ(actual.size(), kLinks + 1);
        EXPECT_TRUE(actual == expected);
    }
}

}  // namespace
}  // namespace tarnwick
