#include "check/file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

RuleSet rules(std::initializer_list<RuleCode> codes) { return make_rule_set(std::vector<RuleCode>(codes)); }

std::vector<std::string> codes_of(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics) out.emplace_back(as_str(d.code));
    return out;
}

// A bare type-ignore comment is the probe: its finding depends only on the
// comment scan, so these tests do not depend on any tree rule.
constexpr std::string_view kProbe = "x = 1  # type: ignore\n";

struct IgnoreCase {
    const char* pattern;
    const char* path;
    bool dropped;
};

TEST(PerFileIgnores, PatternsMatchTheWholeSlashedPath) {
    const IgnoreCase cases[] = {
        {"*.py", "src/pkg/mod.py", true},
        {"src/*", "src/a/b.py", true},
        {"src/pkg/*.py", "src\\pkg\\mod.py", true},
        {"src/**/*.py", "src/a/b/c.py", true},
        {"<stdin>", "<stdin>", true},
        {"a.p?", "a.py", true},
        {"{a,b}.py", "b.py", true},
        {"[ab].py", "a.py", true},
        {"*.py", "mod.pyi", false},
        {"A.py", "a.py", false},
        {"a", "a.py", false},
        {"src", "src/a.py", false},
        {"./a.py", "a.py", false},
        {"[abc", "[abc", false},
        {"src\\a.py", "src\\a.py", false},
    };
    for (const auto& c : cases) {
        const PerFileIgnores ignores = compile_per_file_ignores({PerFileIgnore{c.pattern, {"TWK005"}}});
        auto diagnostics = check_file(std::string(kProbe), c.path, ignores, rules({RuleCode::TWK005}));
        EXPECT_EQ(diagnostics.empty(), c.dropped) << c.pattern << " vs " << c.path;
        for (const Diagnostic& d : diagnostics) EXPECT_EQ(d.path, c.path);
    }
}

TEST(PerFileIgnores, InvalidPatternNeverMatchesAndOthersStillApply) {
    const PerFileIgnores ignores = compile_per_file_ignores(
        {PerFileIgnore{"[abc", {"TWK"}}, PerFileIgnore{"other.py", {"TWK005"}}, PerFileIgnore{"*", {"TWK001"}}});
    EXPECT_EQ(ignores.patterns.globs.size(), 2u);  // the invalid pattern is left out
    EXPECT_EQ(codes_of(check_file(std::string(kProbe), "a.py", ignores, rules({RuleCode::TWK005}))),
              std::vector<std::string>{"TWK005"});
    EXPECT_TRUE(check_file(std::string(kProbe), "other.py", ignores, rules({RuleCode::TWK005})).empty());
}

TEST(PerFileIgnores, SelectorsResolveByCodeNameOrPrefixAndUnknownOnesAddNothing) {
    const std::vector<std::vector<std::string>> dropping = {
        {"TWK005"}, {"specific-type-suppression"}, {"TWK"}, {"nonsense", "TWK005"}};
    for (const auto& selectors : dropping) {
        const PerFileIgnores ignores = compile_per_file_ignores({PerFileIgnore{"*", selectors}});
        EXPECT_TRUE(check_file(std::string(kProbe), "a.py", ignores, rules({RuleCode::TWK005})).empty())
            << selectors.back();
    }
    const std::vector<std::vector<std::string>> keeping = {{"TWK001"}, {"nonsense"}, {}, {"TWK000"}};
    for (const auto& selectors : keeping) {
        const PerFileIgnores ignores = compile_per_file_ignores({PerFileIgnore{"*", selectors}});
        EXPECT_EQ(check_file(std::string(kProbe), "a.py", ignores, rules({RuleCode::TWK005})).size(), 1u);
    }
}

TEST(CheckFile, EmptyTextYieldsNothing) {
    EXPECT_TRUE(check_file("", "a.py", {}, rules({RuleCode::TWK001, RuleCode::TWK005})).empty());
}

TEST(CheckFile, TypeIgnoreFindingBecomesADiagnosticWithPositions) {
    auto diagnostics = check_file("y = 2\n\xC3\xA9 = 1  # type: ignore\n", "pkg\\m.py", {}, rules({RuleCode::TWK005}));
    ASSERT_EQ(diagnostics.size(), 1u);
    const Diagnostic& d = diagnostics[0];
    EXPECT_EQ(d.path, "pkg\\m.py");
    EXPECT_EQ(d.code, RuleCode::TWK005);
    EXPECT_EQ(d.message, "Use a specific checker code, for example `# type: ignore[assignment]`");
    EXPECT_EQ(d.start_byte, 14u);
    EXPECT_EQ(d.end_byte, 28u);
    EXPECT_EQ(std::make_pair(d.start_line, d.start_column), std::make_pair(2u, 8u));
    EXPECT_EQ(std::make_pair(d.end_line, d.end_column), std::make_pair(2u, 22u));
}

TEST(CheckFile, TypeIgnoreScanRunsOnlyWhenEnabled) {
    EXPECT_TRUE(check_file(std::string(kProbe), "a.py", {}, rules({RuleCode::TWK001})).empty());
    EXPECT_TRUE(check_file(std::string(kProbe), "a.py", {}, rules({})).empty());
}

TEST(CheckFile, SyntaxErrorsComeFirstAndAreNeverFiltered) {
    const std::string text = "x = (  # noqa\ny = 1  # type: ignore\n";
    const PerFileIgnores ignores = compile_per_file_ignores(
        {PerFileIgnore{"*", {"TWK"}}, PerFileIgnore{"*", {"TWK000"}}});
    for (RuleSet enabled : {rules({}), rules({RuleCode::TWK005})}) {
        auto diagnostics = check_file(text, "a.py", ignores, enabled);
        ASSERT_FALSE(diagnostics.empty());
        for (const Diagnostic& d : diagnostics) {
            EXPECT_EQ(d.code, RuleCode::TWK000);
            EXPECT_TRUE(d.message.view().starts_with("Invalid Python syntax: ")) << d.message;
            EXPECT_LE(d.start_byte, d.end_byte);
        }
    }
    // Without ignores the type-ignore finding follows the syntax errors,
    // although it comes earlier in the text than the end-of-file error.
    auto diagnostics = check_file(text, "a.py", {}, rules({RuleCode::TWK005}));
    ASSERT_GE(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics.back().code, RuleCode::TWK005);
    for (size_t i = 0; i + 1 < diagnostics.size(); ++i) EXPECT_EQ(diagnostics[i].code, RuleCode::TWK000);
}

TEST(CheckFile, DiagnosticsShareThePathAndRepeatedMessages) {
    // A flood of syntax errors or findings must not copy the texts per
    // diagnostic: one path per file, one copy per distinct message.
    std::string text;
    for (int i = 0; i < 3; ++i) text += "$\nx = 1  # type: ignore\n";
    const auto diagnostics = check_file(text, "pkg/a.py", {}, rules({RuleCode::TWK005}));
    ASSERT_EQ(diagnostics.size(), 9u);
    for (const Diagnostic& d : diagnostics) {
        EXPECT_EQ(d.path, "pkg/a.py");
        EXPECT_TRUE(d.path.shares_with(diagnostics[0].path));
    }
    EXPECT_EQ(diagnostics[0].message, "Invalid Python syntax: Invalid character '$' (U+0024)");
    EXPECT_EQ(diagnostics[1].message, "Invalid Python syntax: Expected a statement, found invalid text");
    for (size_t i = 2; i < 6; ++i) EXPECT_TRUE(diagnostics[i].message.shares_with(diagnostics[i % 2].message)) << i;
    EXPECT_EQ(diagnostics[6].code, RuleCode::TWK005);
    EXPECT_TRUE(diagnostics[7].message.shares_with(diagnostics[6].message));
    EXPECT_TRUE(diagnostics[8].message.shares_with(diagnostics[6].message));
}


TEST(CheckFile, DiagnosticsCarryTheEndOfTheirStatementAsAnchor) {
    // Where else than its start line a noqa comment silences a finding.
    const std::string text = "def f(\n    x: object,\n):\n    return 1\ny = (  # type: ignore\n";
    auto diagnostics = check_file(text, "a.py", {}, rules({RuleCode::TWK001, RuleCode::TWK005}));
    const auto end_of = [&](std::string_view needle) { return static_cast<uint32_t>(text.find(needle) + needle.size()); };
    std::vector<std::pair<std::string, uint32_t>> anchors;
    for (const Diagnostic& d : diagnostics) {
        if (d.code == RuleCode::TWK000) EXPECT_EQ(d.anchor_byte, d.start_byte);
        else anchors.emplace_back(as_str(d.code), d.anchor_byte);
    }
    EXPECT_EQ(anchors, (std::vector<std::pair<std::string, uint32_t>>{{"TWK005", end_of("# type: ignore")},
                                                                      {"TWK001", end_of("return 1")}}));
}

}  // namespace
}  // namespace tarnwick
