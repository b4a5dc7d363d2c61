// Hostile modules: cycles through aliases and string annotations, long
// chains, shared sub-unions and the deepest trees the parser accepts. Every
// predicate must end with the answer the rules define: a cycle contributes
// nothing, a chain of any length is followed to its end.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace tarnwick::testing {
namespace {

void expect_all_false(const Module& module) {
    const Probe probe = find_probe(module);
    ASSERT_NE(probe.expr, nullptr);
    for (const auto& [name, predicate] : kPredicates)
        EXPECT_FALSE(predicate(module.resolver(), *probe.expr, probe.scope)) << name;
}

// The deepest nesting the parser accepts and the longest chains must fit a
// stack far smaller than a worker thread's.
constexpr size_t kStack = 1u << 20;

TEST(Guard, CyclesEndWithNo) {
    const char* cases[] = {
        "RED = 'RED'\nRED",
        "RED = 'RED'\nv: RED = 1",
        "A = 'B'\nB = 'A'\nA",
        "A = 'B'\nB = 'A'\nx: 'A'",
        "A = B\nB = 'A'\nA",
        "A = \"'A'\"\nA",
        "A = \"'B'\"\nB = \"'A'\"\nA",
        "X = 'X | X'\nX",
        "X = 'Union[X, X]'\nfrom typing import Union\nX",
        "X = 'list[X]'\nx: list[X]",
        "X = 'X[int]'\nX",
        "def f():\n    Y = 'Y'\n    Y",
        "class C:\n    Z = 'Z | None'\n    z: Z",
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        expect_all_false(*module);
    }
}

// A recursive type is common in real code; the cycle guard must not hide a
// broad member met before the cycle closes.
TEST(Guard, RecursiveTypesStillAnswer) {
    const auto module = load(
        "from typing import Any, Union\n"
        "Json = 'dict[str, Json] | list[Json] | Any'\n"
        "Strict = 'dict[str, Strict] | list[Strict] | int'\n"
        "x: Json\n"
        "y: Strict\n"
        "z: dict[str, Json]\n"
        "M = 'dict[str, M]'\n"
        "m: M\n"
        "n: dict[str, M]\n");
    const Resolver r = module->resolver();
    const auto& body = module->parsed.body;
    const auto annotation = [&](size_t index) { return body[index]->as<pyparser::AnnAssign>()->annotation; };
    EXPECT_TRUE(union_contains_broad(r, *annotation(3), 0));
    EXPECT_FALSE(union_contains_broad(r, *annotation(4), 0));
    EXPECT_FALSE(union_contains_object(r, *annotation(3), 0));
    EXPECT_TRUE(has_broad_value_type(r, *annotation(5), 0));
    EXPECT_TRUE(is_mapping_type(r, *annotation(7), 0));
    EXPECT_FALSE(has_broad_value_type(r, *annotation(8), 0));
}

// One alias used twice in one question is no cycle: both uses see through it.
TEST(Guard, SharedAliasIsSeenThroughEachTime) {
    const char* cases[] = {
        "from typing import Any, Union\nU = 'int | Any'\nx: Union[int, U] | U",
        "from typing import Any, Union\nO = 'object'\nx: O | None",
        // Asking is_any and then is_object of one operand visits `O` twice.
        "O = 'object'\nx: list[O]",
        "O = 'object'\nx: dict[str, O]",
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        const Resolver r = module->resolver();
        EXPECT_TRUE(union_contains_broad(r, *probe.expr, probe.scope) ||
                    has_broad_value_type(r, *probe.expr, probe.scope) ||
                    is_broad_collection(r, *probe.expr, probe.scope));
    }
}

std::string chain(int length, bool through_strings, const char* end) {
    std::string source = "from typing import Any\n";
    for (int i = 0; i < length; ++i) {
        const std::string next = "A" + std::to_string(i + 1);
        source += "A" + std::to_string(i) + " = " + (through_strings ? "'" + next + "'" : next) + "\n";
    }
    source += "A" + std::to_string(length) + " = " + end + "\nx: A0\n";
    return source;
}

// A chain is followed to its end however long it is, without recursion: the
// answer is what its last link says.
TEST(Guard, ChainsAreFollowedToTheirEnd) {
    for (int length : {100, 10000}) {
        for (bool strings : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (strings ? " through strings" : " of names"));
            const auto module = load(chain(length, strings, "'Any'"));
            const Probe probe = find_probe(*module);
            const Resolver r = module->resolver();
            run_with_stack(kStack, [&] {
                EXPECT_TRUE(is_any(r, *probe.expr, probe.scope));
                EXPECT_FALSE(is_object(r, *probe.expr, probe.scope));
            });
            const auto narrow = load(chain(length, strings, "'int'"));
            const Probe narrow_probe = find_probe(*narrow);
            run_with_stack(kStack, [&] { expect_all_false(*narrow); });
            EXPECT_FALSE(is_any(narrow->resolver(), *narrow_probe.expr, narrow_probe.scope));
        }
    }
}

TEST(Guard, SharedSubUnionsDoNotExplode) {
    // T60 unfolds into 2^60 leaves; each union is looked into once.
    for (const char* leaf : {"'int'", "'Any'"}) {
        SCOPED_TRACE(leaf);
        const bool broad = std::string_view(leaf) == "'Any'";
        std::string source = std::string("from typing import Any, Union\nT0 = ") + leaf + "\n";
        for (int i = 1; i <= 60; ++i)
            source +=
                "T" + std::to_string(i) + " = 'T" + std::to_string(i - 1) + " | T" + std::to_string(i - 1) + "'\n";
        source += "x: T60 | None\ny: Union[T60, T60]\nz: list[T60]\nw: dict[str, T60]\n";
        const auto module = load(source);
        const Resolver r = module->resolver();
        const auto& body = module->parsed.body;
        const auto annotation = [&](size_t from_end) {
            return body[body.size() - from_end]->as<pyparser::AnnAssign>()->annotation;
        };
        EXPECT_EQ(union_contains_broad(r, *annotation(4), 0), broad);
        EXPECT_EQ(union_contains_broad(r, *annotation(3), 0), broad);
        EXPECT_FALSE(union_contains_object(r, *annotation(3), 0));
        EXPECT_EQ(is_broad_collection(r, *annotation(2), 0), broad);
        EXPECT_EQ(has_broad_value_type(r, *annotation(1), 0), broad);
    }
}

TEST(Guard, ManyStringHopsEachParsingALargeText) {
    // Every link parses a long string; each is parsed once per question.
    std::string padding(4000, ' ');
    std::string source = "from typing import Any\n";
    for (int i = 0; i < 300; ++i)
        source += "A" + std::to_string(i) + " = '" + padding + "A" + std::to_string(i + 1) + "'\n";
    source += "A300 = 'Any'\nx: A0\n";
    const auto module = load(source);
    const Probe probe = find_probe(*module);
    EXPECT_TRUE(is_any(module->resolver(), *probe.expr, probe.scope));
}

// A union whose first member names the next such union, in a string each
// time: the search nests one level per link, on its own stack rather than
// the thread's.
TEST(Guard, NestingAcrossStringsNeedsNoStack) {
    for (int levels : {30, 3000}) {
        SCOPED_TRACE(levels);
        const std::string tail = levels > 100 ? " | int" : [] {
            std::string members;
            for (int i = 0; i < 400; ++i) members += " | int";
            return members;
        }();
        std::string source = "from typing import Any\n";
        for (int i = 0; i < levels; ++i)
            source += "A" + std::to_string(i) + " = 'A" + std::to_string(i + 1) + tail + "'\n";
        source += "A" + std::to_string(levels) + " = 'Any'\nx: A0\n";
        const auto module = load(source);
        const Probe probe = find_probe(*module);
        run_with_stack(kStack, [&] {
            EXPECT_TRUE(union_contains_broad(module->resolver(), *probe.expr, 0));
            EXPECT_FALSE(union_contains_object(module->resolver(), *probe.expr, 0));
        });
    }
}

// The deepest nesting the parser accepts: building the model and asking
// every predicate must fit the small stack.

std::string nested(int depth, const char* open, const char* middle, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += middle;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

int deepest_accepted(const std::function<std::string(int)>& make) {
    int low = 1, high = static_cast<int>(pyparser::kMaxTreeDepth) + 10;
    while (low + 1 < high) {
        const int mid = (low + high) / 2;
        const std::string text = make(mid);
        if (pyparser::parse_module(text).errors.empty()) low = mid;
        else high = mid;
    }
    return low;
}

TEST(Guard, DeepestTreesOnASmallStack) {
    const std::function<std::string(int)> shapes[] = {
        [](int n) { return "from typing import Any, Union\nx: " + nested(n, "Union[int, ", "Any", "]") + "\n"; },
        [](int n) { return "from typing import Any\nx: " + nested(n, "dict[str, ", "Any", "]") + "\n"; },
        [](int n) {
            std::string text = "from typing import Any\nx: Any";
            for (int i = 0; i < n; ++i) text += " | int";
            return text + "\n";
        },
        [](int n) { return "from typing import Any, Union\nx: " + nested(n, "Union[", "Any", "]") + "\n"; },
        [](int n) { return "x = 1\n" + nested(n, "print(lambda: ", "0", ")") + "\n"; },
        [](int n) { return "x = 1\n" + nested(n, "lambda: ", "0", "") + "\n"; },
        [](int n) { return "from typing import Any\nx: Any" + nested(n, ".a", "", "") + " | Any\n"; },
        [](int n) {
            std::string text;
            for (int i = 0; i < n; ++i) text += std::string(i, ' ') + "if x:\n";
            return text + std::string(n, ' ') + "print(lambda: 0)\nx\n";
        },
        [](int n) {
            std::string text;
            for (int i = 0; i < n; ++i) text += std::string(i, ' ') + "def f():\n";
            return text + std::string(n, ' ') + "print(lambda: 0)\n";
        },
        [](int n) { return "x = 1\n" + nested(n, "[", "[y for y in ys]", "]") + "\n"; },
        [](int n) { return "x = 1\n" + nested(n, "{1: ", "lambda: 0", "}") + "\n"; },
    };
    for (const auto& shape : shapes) {
        const int depth = deepest_accepted(shape);
        SCOPED_TRACE(depth);
        EXPECT_GT(depth, 50);
        const auto module = load(shape(depth));
        const Probe probe = find_probe(*module);
        ASSERT_NE(probe.expr, nullptr);
        run_with_stack(kStack, [&] {
            const SemanticModel model = build_semantic_model(module->parsed.body, module->text);
            EXPECT_EQ(model.bindings.size(), module->model.bindings.size());
            const Resolver r{model, module->text};
            for (const auto& [name, predicate] : kPredicates) (void)predicate(r, *probe.expr, 0);
            EXPECT_TRUE(is_any(r, *probe.expr, 0) || union_contains_broad(r, *probe.expr, 0) ||
                        has_broad_value_type(r, *probe.expr, 0) || model.scopes.size() > 1);
        });
    }
}

}  // namespace
}  // namespace tarnwick::testing
