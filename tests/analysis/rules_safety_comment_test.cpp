#include <gtest/gtest.h>

#include <string>

#include "rules/unsafe_cast.h"

#include <algorithm>
#include <random>
#include <vector>

#include "check/file_check.h"

namespace tarnwick {
namespace {

struct SafetyCase {
    const char* name;
    std::string source;  // "@" marks the statement start and is removed
    bool expected;
};

TEST(SafetyComment, SearchesTheCommentBlockAboveTheStatement) {
    const SafetyCase cases[] = {
        {"directly above", "# SAFETY: checked\n@x = cast(int, y)\n", true},
        {"blank line between", "# SAFETY: checked\n\n@x = cast(int, y)\n", false},
        {"whitespace-only line between", "# SAFETY: checked\n \t\r\n@x = cast(int, y)\n", false},
        {"marker first in a block", "# SAFETY: checked\n# more words\n@x = cast(int, y)\n", true},
        {"marker last in a block", "# intro\n# SAFETY: checked\n@x = cast(int, y)\n", true},
        {"code line ends the block", "# SAFETY: checked\ny = 1\n# other\n@x = cast(int, y)\n", false},
        {"trailing comment on the line above", "y = 1  # SAFETY: ok\n@x = cast(int, y)\n", false},
        {"space before colon", "# SAFETY : reason\n@x = cast(int, y)\n", true},
        {"no space after hash", "#SAFETY:x\n@x = cast(int, y)\n", true},
        {"lower case", "# safety: reason\n@x = cast(int, y)\n", false},
        {"no colon", "# SAFETY reason\n@x = cast(int, y)\n", false},
        {"nothing after marker", "# SAFETY\n@x = cast(int, y)\n", false},
        {"double hash", "## SAFETY: reason\n@x = cast(int, y)\n", false},
        {"longer word", "# SAFETYNET: reason\n@x = cast(int, y)\n", false},
        {"indented comment and statement", "def f():\n    # SAFETY: ok\n    @return cast(int, y)\n", true},
        {"CRLF line ends", "# SAFETY: ok\r\n@x = cast(int, y)\r\n", true},
        {"CR alone does not end a line", "# SAFETY: ok\r@x = cast(int, y)\n", false},
        {"unicode space after hash", "#\u3000\u00a0SAFETY\u2003: ok\n@x = cast(int, y)\n", true},
        {"tab before hash", "\t# SAFETY: ok\n@x = cast(int, y)\n", true},
        {"form feed before hash is not trimmed", "\f# SAFETY: ok\n@x = cast(int, y)\n", false},
        {"first line of file", "@x = cast(int, y)  # SAFETY: ok\n", false},
        {"marker on first line of file", "# SAFETY: ok\n@x = cast(int, y)\n", true},
        {"second statement of a line", "# SAFETY: ok\ny = 1; @x = cast(int, y)\n", true},
        {"empty first line above block", "\n# SAFETY: ok\n@x\n", true},
        {"invalid utf-8 after hash", "# \xff SAFETY: ok\n@x\n", false},
        {"statement after the end of a multi-line call", "# SAFETY: ok\nf(\n  1)\n@x = cast(int, y)\n", false},
    };
    for (const SafetyCase& c : cases) {
        std::string source = c.source;
        size_t at = source.find('@');
        ASSERT_NE(at, std::string::npos) << c.name;
        source.erase(at, 1);
        EXPECT_EQ(has_safety_comment(source, static_cast<uint32_t>(at)), c.expected) << c.name;
    }
}

TEST(SafetyComment, StartOfFileNeverHasAComment) {
    EXPECT_FALSE(has_safety_comment("", 0));
    EXPECT_FALSE(has_safety_comment("x = cast(int, y)\n", 0));
    // The only line above is empty: a blank line ends the search.
    EXPECT_FALSE(has_safety_comment("\nx\n", 1));
}

// The cache kept over one text must not change any verdict, whatever order
// the statement starts come in: every offset of a text with several blocks,
// markers, blank lines and statements sharing a line is asked in text order
// and then shuffled, with one cache throughout.
TEST(SafetyComment, CacheKeepsEveryVerdict) {
    const std::string source =
        "import typing\n"
        "# intro\n# SAFETY: first\n# more\nx = 1; y = 2;  z = 3\n"
        "\n# no marker\n  # still none\r\nw = 4; v = 5\n"
        "# SAFETY: second\n\n# after a blank\nu = 6\n"
        "t = 7  # SAFETY: trailing\ns = 8\n# SAFETY : spaced\n\tr = 9; q = 0\n";
    SafetyCommentCache cache;
    std::vector<uint32_t> starts;
    for (uint32_t start = 0; start <= source.size() + 1; ++start) starts.push_back(start);
    for (int round = 0; round < 2; ++round) {
        for (uint32_t start : starts)
            EXPECT_EQ(has_safety_comment(source, start, &cache), has_safety_comment(source, start)) << start;
        std::shuffle(starts.begin(), starts.end(), std::mt19937(7));
    }
}

// The reported stall: many casts below one long comment block, in one
// statement and in statements sharing a line. Every cast gets the block's
// verdict.
TEST(SafetyComment, ManyCastsBelowOneLongBlock) {
    const RuleSet rules = make_rule_set(std::vector<RuleCode>{RuleCode::TWK004});
    std::string block;
    for (int i = 0; i < 2000; ++i) block += "# comment line\n";
    std::string one_statement = "x = [";
    std::string one_line;
    for (int i = 0; i < 2000; ++i) {
        one_statement += "cast(int, v), ";
        one_line += "cast(int, v); ";
    }
    one_statement += "]\n";
    one_line += "\n";
    for (const std::string& casts : {one_statement, one_line}) {
        const std::string head = "from typing import cast\n";
        EXPECT_EQ(check_file(head + block + casts, "a.py", {}, rules).size(), 2000u);
        EXPECT_TRUE(check_file(head + "# SAFETY: checked\n" + block + casts, "a.py", {}, rules).empty());
    }
}

}  // namespace
}  // namespace tarnwick
