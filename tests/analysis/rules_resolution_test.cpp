// Whole-file checks of the shapes that once stalled name resolution (long
// alias chains asked by many annotations, string-alias cycles), scaled
// down: each file gets the findings its aliases define.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/file_check.h"

namespace tarnwick {
namespace {

// check_file's diagnostics in order, with the list their texts belong to.
struct Checked {
    FileDiagnostics file;
    std::vector<Diagnostic> items;
    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    const Diagnostic& operator[](size_t i) const { return items[i]; }
};

Checked check(const std::string& text, RuleCode code) {
    Checked checked{check_file(text, "a.py", {}, make_rule_set(std::vector<RuleCode>{code})), {}};
    for (const Diagnostic& d : checked.file) checked.items.push_back(d);
    return checked;
}

std::string chain(int links, const std::string& end) {
    std::string text = "from typing import Any\n";
    for (int i = 0; i < links; ++i) text += "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\n";
    return text + "A" + std::to_string(links) + " = " + end + "\n";
}

// A chain of thousands of names, asked about by hundreds of parameters:
// each one is seen to be `object`.
TEST(Resolution, LongChainAskedByManyParameters) {
    std::string text = chain(4100, "'object'");
    for (int i = 0; i < 300; ++i) text += "def f" + std::to_string(i) + "(p: A0, q: 'A7 | None'): pass\n";
    const auto diagnostics = check(text, RuleCode::TWK001);
    ASSERT_EQ(diagnostics.size(), 600u);
    EXPECT_EQ(diagnostics[0].message, "Avoid `object` parameter `p`; use a concrete value contract");
    EXPECT_EQ(diagnostics[1].message, "Avoid `object` parameter `q`; use a concrete value contract");
}

// Every link is a module-level alias that TWK002 examines; only the last
// one is itself a dictionary contract.
TEST(Resolution, EveryLinkOfALongChainIsExamined) {
    const auto diagnostics = check(chain(20000, "dict[str, Any]"), RuleCode::TWK002);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, "Avoid `dict[str, Any]`; define a concrete value contract");
}

// An annotation may be a chain of any length (`a | b | ...` leans left one
// node per link): the rules find the broad member at its far end, in the
// file and inside a string.
TEST(Resolution, LongUnionChainsInAnnotations) {
    std::string members;
    for (int i = 0; i < 200000; ++i) members += " | int";
    const std::string header = "from typing import Any, TypedDict\n";
    const auto contracts = check(header + "x: dict[str, Any]" + members + "\ny: 'dict[str, Any]" + members + "'\n",
                                 RuleCode::TWK002);
    ASSERT_EQ(contracts.size(), 2u);
    EXPECT_EQ(contracts[0].message, "Avoid `dict[str, Any]`; define a concrete value contract");
    EXPECT_EQ(contracts[0].start_byte, header.size() + 3);
    EXPECT_EQ(contracts[1].start_line, 3u);
    EXPECT_EQ(contracts[1].start_column, 4u);  // the whole literal
    const auto parameters = check(header + "def f(p: object" + members + ", q: int" + members + "): pass\n", RuleCode::TWK001);
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].message, "Avoid `object` parameter `p`; use a concrete value contract");
    const auto fields = check(header + "class C(TypedDict):\n    f: Any" + members + "\n", RuleCode::TWK006);
    ASSERT_EQ(fields.size(), 1u);
}

TEST(Resolution, StringAliasCycle) {
    for (const char* member : {"", " | None"}) {
        SCOPED_TRACE(member);
        std::string text;
        const int names = 5000;
        for (int i = 0; i < names; ++i)
            text += "A" + std::to_string(i) + " = 'A" + std::to_string((i + 1) % names) + member + "'\n";
        text += "def f(p: A0, q: A2500 | object): pass\n";
        const auto diagnostics = check(text, RuleCode::TWK001);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].message, "Avoid `object` parameter `q`; use a concrete value contract");
        EXPECT_TRUE(check(text, RuleCode::TWK002).empty());
    }
}

}  // namespace
}  // namespace tarnwick
