// The memo one file check shares between its questions: an answer must not
// depend on which questions were asked before it or from which scope, and
// the work of all questions of a file must grow linearly with the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "semantic/resolve_memo.h"
#include "support.h"

namespace tarnwick::testing {
namespace {

// Every predicate of every probe, in the given order of probes and
// predicates, each answer as a character.
std::string answers(const Module& module, ResolveMemo* memo, bool reversed) {
    std::vector<Probe> probes = all_probes(module);
    std::vector<Predicate> predicates;
    for (const auto& [name, predicate] : kPredicates) predicates.push_back(predicate);
    if (reversed) {
        std::reverse(probes.begin(), probes.end());
        std::reverse(predicates.begin(), predicates.end());
    }
    std::string out(probes.size() * predicates.size(), '?');
    const Resolver r{module.model, module.text, memo};
    for (size_t p = 0; p < probes.size(); ++p) {
        for (size_t q = 0; q < predicates.size(); ++q) {
            const size_t slot = (reversed ? probes.size() - 1 - p : p) * predicates.size() +
                                (reversed ? predicates.size() - 1 - q : q);
            out[slot] = predicates[q](r, *probes[p].expr, probes[p].scope) ? '1' : '0';
        }
    }
    return out;
}

// Modules where an answer found for one question could mislead a later
// one: cycles that a broad member closes, one alias used from scopes that
// resolve its names differently, strings within strings.
TEST(Memo, AnswersDoNotDependOnEarlierQuestions) {
    const char* cases[] = {
        "from typing import Any\nO = 'object'\nx: O | None\ny: O\nz: 'O | Any'\n",
        "from typing import Any\nA = 'B | Any'\nB = 'A | None'\nx: A\ny: B\nz: A | B\n",
        // The broad member is reached only through the cycle.
        "from typing import Any\nA = 'B | int'\nB = 'A | C'\nC = 'Any'\nx: B\ny: A\nz: C\nw: 'A'\n",
        "from typing import Any, Union\nA = 'Union[B, int]'\nB = 'Union[A, object]'\nx: A\ny: list[A]\n",
        // `A` names the parameter in `f` and the class attribute in `K`.
        "from typing import Any\nB = A\nA = 'object'\nC = 'B | None'\n"
        "def f(A, p: B, q: A, s: C):\n    r: B\n"
        "class K:\n    A = int\n    s: B\n    def m(self, t: B, u: C): ...\nu: B\nv: C\n",
        // A scope that looks only `C` up first, `A` later.
        "C = 'object'\nB = A\nA = 'object'\ndef f(A, p: C, q: B):\n    r: C | B\n",
        "A = 'object'\ndef f():\n    A = int\n    def g():\n        global A\n        x: A\n"
        "    def h():\n        nonlocal A\n        y: A\n    z: A\nw: A\n",
        "from typing import Any, Dict\nM = 'Dict[str, V]'\nV = 'M | Any'\nx: M\ny: dict[str, M]\nz: V\n",
        "from typing import Any\nL = list['E']\nE = 'L | Any'\nx: L\ny: E\n",
        "A = \"'B'\"\nB = \"'A | object'\"\nx: A\ny: B\nz: 'A'\n",
        "from typing import Any\nT0 = 'T1 | T1'\nT1 = 'T2 | T0'\nT2 = 'Any | T0'\nx: T0\ny: T1 | T2\n",
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        const auto module = load(source);
        const std::string fresh = answers(*module, nullptr, false);
        EXPECT_EQ(fresh, answers(*module, nullptr, true));
        for (bool reversed : {false, true}) {
            const auto memo = make_resolve_memo(module->model);
            EXPECT_EQ(answers(*module, memo.get(), reversed), fresh) << (reversed ? "reversed" : "in order");
        }
    }
}

TEST(Memo, ScopesThatShadowANameGetTheirOwnAnswers) {
    const auto module = load(
        "B = A\nA = 'object'\n"
        "def f(A, p: B): pass\n"
        "def g(p: B): pass\n"
        "q: B\n");
    const auto probes = all_probes(*module);
    ASSERT_EQ(probes.size(), 3u);
    for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
        const auto memo = make_resolve_memo(module->model);
        const Resolver r{module->model, module->text, memo.get()};
        std::vector<bool> got(probes.size());
        for (size_t index : order) got[index] = is_object(r, *probes[index].expr, probes[index].scope);
        EXPECT_EQ(got, (std::vector<bool>{false, true, true}));
    }
}

// Total work of asking every predicate of every probe with one memo.
uint64_t work_for(const std::string& source) {
    const auto module = load(source);
    const auto memo = make_resolve_memo(module->model);
    (void)answers(*module, memo.get(), false);
    return memo->work;
}

std::string numbered(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line(i);
    return text;
}

// The shapes of the stalls once reported, each at two sizes: doubling the
// file must about double the work, however many questions pass the same
// chain or cycle.
TEST(Memo, WorkGrowsLinearlyWithTheFile) {
    const std::pair<const char*, std::function<std::string(int)>> shapes[] = {
        {"chain asked from many parameters",
         [](int n) {
             return "from typing import Any\n" + numbered(n, [](int i) {
                        return "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\n";
                    }) +
                    "A" + std::to_string(n) + " = 'object'\n" +
                    numbered(n, [](int i) { return "def f" + std::to_string(i) + "(p: A0): ...\n"; });
         }},
        {"chain asked at every link",
         [](int n) {
             return numbered(n, [](int i) {
                        return "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\nA" + std::to_string(i) +
                               "\n";
                    }) +
                    "A" + std::to_string(n) + " = dict[str, int]\n";
         }},
        {"cycle of strings",
         [](int n) {
             return numbered(n, [n](int i) {
                 return "A" + std::to_string(i) + " = 'A" + std::to_string((i + 1) % n) + "'\nx" + std::to_string(i) +
                        ": A" + std::to_string(i) + "\n";
             });
         }},
        {"cycle of unions",
         [](int n) {
             return numbered(n, [n](int i) {
                 return "A" + std::to_string(i) + " = 'A" + std::to_string((i + 1) % n) + " | int'\nx" +
                        std::to_string(i) + ": A" + std::to_string(i) + "\n";
             });
         }},
    };
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        const uint64_t small = work_for(shape(1000));
        const uint64_t large = work_for(shape(2000));
        EXPECT_LT(large, small * 5 / 2) << small << " then " << large;
    }
}

// A file can make every function resolve one long chain differently (each
// shadows a late link). Past a budget that grows with the file, questions
// from such scopes answer "no"; questions from the module are unaffected.
TEST(Memo, WorkInShadowingScopesIsBounded) {
    const int links = 3000;
    const int functions = 200;
    std::string source = numbered(links, [](int i) {
        return "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\n";
    });
    source += "A" + std::to_string(links) + " = int\nB = 'object'\n";
    source += numbered(functions, [](int i) {
        return "def f" + std::to_string(i) + "(p: A0):\n    A2999 = 'object'\n";
    });
    source += "x: B\n";
    const auto module = load(source);
    const auto memo = make_resolve_memo(module->model);
    const Resolver r{module->model, module->text, memo.get()};
    const auto probes = all_probes(*module);
    ASSERT_EQ(probes.size(), functions + 1u);
    std::vector<bool> in_functions;
    for (int i = 0; i < functions; ++i) in_functions.push_back(is_object(r, *probes[i].expr, probes[i].scope));
    // Each function needs the whole chain: the first ones are answered, the
    // rest are cut off once the budget is spent.
    const auto answered = std::find(in_functions.begin(), in_functions.end(), false) - in_functions.begin();
    EXPECT_GT(answered, 10);
    EXPECT_LT(answered, functions);
    EXPECT_TRUE(std::all_of(in_functions.begin() + answered, in_functions.end(), [](bool b) { return !b; }));
    EXPECT_LE(memo->shadowed_work, memo->shadowed_work_limit);
    EXPECT_TRUE(is_object(r, *probes[0].expr, probes[0].scope));
    EXPECT_TRUE(is_object(r, *probes.back().expr, 0));
}

}  // namespace
}  // namespace tarnwick::testing
