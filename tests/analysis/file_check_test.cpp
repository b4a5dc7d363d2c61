/*
 * Runs check_file over short Python sources and pins down what comes back: which findings survive
 * the per-file ignores, and their positions, order, shared texts and anchors. In the ignore tests
 * the patterns first go through compile_per_file_ignores, and the compiled result is handed to
 * check_file with the path and the enabled rules. Syntax errors, code TWK000, come back whatever
 * the rules and ignores say, so a test that expects an empty result needs text that parses. The
 * returned FileDiagnostics holds the texts its items point to and must outlive them.
 */
#include "check/file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

RuleSet rules(std::initializer_list<RuleCode> codes) { return make_rule_set(std::vector<RuleCode>(codes)); }

// Keeps the order and any repeats, so a comparison also catches a finding reported twice.
std::vector<std::string> codes_of(const FileDiagnostics& diagnostics) {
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
        const FileDiagnostics diagnostics = check_file(std::string(kProbe), c.path, ignores, rules({RuleCode::TWK005}));
        // The probe gives one TWK005 finding and no other rule is enabled, so an empty result can
        // only mean that the pattern matched.
        EXPECT_EQ(diagnostics.empty(), c.dropped) << c.pattern << " vs " << c.path;
        // A kept finding reports the path as the caller spelled it, not the slashed form used for
        // matching.
        for (const Diagnostic& d : diagnostics) EXPECT_EQ(d.path, c.path);
    }
}

TEST(PerFileIgnores, InvalidPatternNeverMatchesAndOthersStillApply) {
    // Leaving out the first pattern must not shift the others against their selectors. `*` becomes
    // the second glob; paired with the second entry of this list it would pick up TWK005, and the
    // finding for a.py below would vanish.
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
    // None of these reaches TWK005: another rule's code, an unknown name, no selector at all, and
    // the code of syntax errors.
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
    const FileDiagnostics diagnostics =
        check_file("y = 2\n\xC3\xA9 = 1  # type: ignore\n", "pkg\\m.py", {}, rules({RuleCode::TWK005}));
    ASSERT_EQ(diagnostics.size(), 1u);
    const Diagnostic& d = *diagnostics.begin();
    EXPECT_EQ(d.path, "pkg\\m.py");
    EXPECT_EQ(d.code, RuleCode::TWK005);
    EXPECT_EQ(d.message, "Use a specific checker code, for example `# type: ignore[assignment]`");
    // The first line takes bytes 0 to 5 and `é` takes 6 and 7, which puts `#` at byte 14; the
    // comment is 14 bytes long and the end is exclusive, hence 28.
    EXPECT_EQ(d.start_byte, 14u);
    EXPECT_EQ(d.end_byte, 28u);
    // Lines and columns count from 1, and a column is a character, not a byte: `é` fills one
    // column, so `#` is in column 8 where counting bytes would give 9.
    EXPECT_EQ(std::make_pair(d.start_line, d.start_column), std::make_pair(2u, 8u));
    EXPECT_EQ(std::make_pair(d.end_line, d.end_column), std::make_pair(2u, 22u));
}

TEST(CheckFile, TypeIgnoreScanRunsOnlyWhenEnabled) {
    EXPECT_TRUE(check_file(std::string(kProbe), "a.py", {}, rules({RuleCode::TWK001})).empty());
    EXPECT_TRUE(check_file(std::string(kProbe), "a.py", {}, rules({})).empty());
}

TEST(CheckFile, SyntaxErrorsAreNeverFilteredAndTakeTheirPlaceByStart) {
    const std::string text = "x = 1  # type: ignore\ny = (  # noqa\n";
    const PerFileIgnores ignores = compile_per_file_ignores(
        {PerFileIgnore{"*", {"TWK"}}, PerFileIgnore{"*", {"TWK000"}}});
    // With no rule enabled only syntax errors can appear; with TWK005 enabled its finding on the
    // first line is dropped by the `TWK` selector. Both runs must therefore show TWK000 alone,
    // although an ignore names that code and the line carries a noqa comment.
    for (RuleSet enabled : {rules({}), rules({RuleCode::TWK005})}) {
        const FileDiagnostics diagnostics = check_file(text, "a.py", ignores, enabled);
        ASSERT_FALSE(diagnostics.empty());
        for (const Diagnostic& d : diagnostics) {
            EXPECT_EQ(d.code, RuleCode::TWK000);
            EXPECT_TRUE(d.message.starts_with("Invalid Python syntax: ")) << d.message;
            EXPECT_LE(d.start_byte, d.end_byte);
        }
    }
    // Without ignores the type-ignore finding comes in the order of its
    // start, before the syntax errors of the line below.
    std::vector<std::pair<RuleCode, uint32_t>> order;
    for (const Diagnostic& d : check_file(text, "a.py", {}, rules({RuleCode::TWK005})))
        order.emplace_back(d.code, d.start_byte);
    // The number of syntax errors is left open; this only guards the indexing below and makes sure
    // that at least one follows the TWK005 finding.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], std::pair(RuleCode::TWK005, 7u));
    for (size_t i = 1; i < order.size(); ++i) {
        EXPECT_EQ(order[i].first, RuleCode::TWK000);
        EXPECT_LE(order[i - 1].second, order[i].second);
    }
}

TEST(CheckFile, DiagnosticsShareThePathAndRepeatedMessages) {
    // A flood of syntax errors or findings must not copy the texts per
    // diagnostic: one path per file, one copy per distinct message.
    std::string text;
    for (int i = 0; i < 3; ++i) text += "$\nx = 1  # type: ignore\n";
    const FileDiagnostics found = check_file(text, "pkg/a.py", {}, rules({RuleCode::TWK005}));
    std::vector<Diagnostic> diagnostics;
    for (const Diagnostic& d : found) diagnostics.push_back(d);
    ASSERT_EQ(diagnostics.size(), 9u);
    for (const Diagnostic& d : diagnostics) {
        EXPECT_EQ(d.path, "pkg/a.py");
        // Comparing addresses rather than contents is what proves that the path is stored once.
        EXPECT_EQ(d.path.data(), diagnostics[0].path.data());
        EXPECT_EQ(d.text_id, diagnostics[0].text_id);
    }
    // Each line in turn: the two errors of "$", then the type-ignore finding.
    EXPECT_EQ(diagnostics[0].message, "Invalid Python syntax: Invalid character '$' (U+0024)");
    EXPECT_EQ(diagnostics[1].message, "Invalid Python syntax: Expected a statement, found invalid text");
    EXPECT_EQ(diagnostics[2].code, RuleCode::TWK005);
    // The three lines pairs repeat the same three findings, so index 7 must share its message
    // storage with index 1.
    for (size_t i = 3; i < 9; ++i) EXPECT_EQ(diagnostics[i].message.data(), diagnostics[i % 3].message.data()) << i;
    EXPECT_EQ(found.kinds.size(), 3u);
}


TEST(CheckFile, DiagnosticsCarryTheEndOfTheirStatementAsAnchor) {
    // Where else than its start line a noqa comment silences a finding.
    const std::string text = "def f(\n    x: object,\n):\n    return 1\ny = (  # type: ignore\n";
    const FileDiagnostics diagnostics = check_file(text, "a.py", {}, rules({RuleCode::TWK001, RuleCode::TWK005}));
    // Takes the first occurrence, so a needle must be present in the text and occur there only
    // once.
    const auto end_of = [&](std::string_view needle) { return static_cast<uint32_t>(text.find(needle) + needle.size()); };
    std::vector<std::pair<std::string, uint32_t>> anchors;
    for (const Diagnostic& d : diagnostics) {
        // The open parenthesis at the end of the text brings syntax errors, whose anchor is their
        // own start. They are checked here and kept out of the list, so their number does not
        // matter.
        if (d.code == RuleCode::TWK000) EXPECT_EQ(d.anchor_byte, d.start_byte);
        else anchors.emplace_back(as_str(d.code), d.anchor_byte);
    }
    EXPECT_EQ(anchors, (std::vector<std::pair<std::string, uint32_t>>{{"TWK001", end_of("return 1")},
                                                                      {"TWK005", end_of("# type: ignore")}}));
}

}  // namespace
}  // namespace tarnwick
