/*
 * Tests the two uses made of comments: reporting bare type-ignore markers and silencing findings
 * through noqa. Both start from a hand-built SourceFile whose comment ranges come from a simple
 * search for `#`. The type-ignore tests look at the raw findings of the check. The noqa tests
 * first collect a map from line number to suppression, then ask is_suppressed about hand-made
 * findings, passing the same file so that byte offsets can be placed on lines.
 */
#include "check/suppression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/specific_type_suppression.h"

namespace tarnwick {
namespace {

// A SourceFile whose comments are found by a naive scan (the first `#` of a
// line up to its break), so the comment logic is tested without the parser.
// Test texts keep `#` out of string literals.
SourceFile with_comments(std::string text) {
    SourceFile file;
    file.owned_text = std::make_unique<const std::string>(std::move(text));
    // The view is taken from the stored string, not from the moved-from parameter, so it survives
    // the return of the file.
    file.text = *file.owned_text;
    file.line_table = build_line_table(file.text);
    size_t i = 0;
    while ((i = file.text.find('#', i)) != std::string_view::npos) {
        // The range stops before the CR or LF. The search goes on from that end, so a second `#`
        // as in "# type: ignore  # why" stays part of the first comment.
        size_t end = file.text.find_first_of("\r\n", i);
        // A comment on a last line without a break runs to the end of the text.
        if (end == std::string_view::npos) end = file.text.size();
        file.comment_ranges.push_back(ByteRange{static_cast<uint32_t>(i), static_cast<uint32_t>(end)});
        i = end;
    }
    return file;
}

// Runs the type-ignore check alone, with an empty model and TWK005 as the only enabled rule. No
// noqa filtering takes place here, which is why "# type: ignore # noqa" still counts as a finding
// below.
std::vector<Finding> type_ignore_findings(const std::string& text) {
    SourceFile file = with_comments(text);
    SemanticModel model;
    RuleSet enabled;
    enabled.insert(RuleCode::TWK005);
    RuleChecker checker(file.text, model, enabled);
    check_type_ignores(file, checker);
    return checker.findings;
}

TEST(TypeIgnore, BareMarkersAreReportedOnTheWholeComment) {
    // A bare marker ignores letter case and may be followed by nothing, by spaces or tabs, or by
    // another `#`. Between the first `#` and the marker, white space is optional and may be a
    // no-break space.
    const char* comments[] = {
        "# type: ignore",  "# mypy: ignore",  "# pyright: ignore",      "#type: ignore",
        "# TYPE: IGNORE",  "# Type: Ignore",  "# type: ignore  # why",  "# type: ignore#",
        "#\ttype: ignore", "# type: ignore ", "# type: ignore\t",       "#\xC2\xA0type: ignore",
        "# type: ignore # noqa",
    };
    for (const char* comment : comments) {
        const std::string text = std::string("x = f()  ") + comment + "\n";
        auto findings = type_ignore_findings(text);
        ASSERT_EQ(findings.size(), 1u) << comment;
        const Finding& f = findings[0];
        EXPECT_EQ(f.code, RuleCode::TWK005);
        EXPECT_EQ(f.message, "Use a specific checker code, for example `# type: ignore[assignment]`");
        // The code before the comment is 9 bytes long, and the end leaves out the final LF: "#
        // type: ignore" spans bytes 9 to 23.
        EXPECT_EQ(f.start_byte, 9u) << comment;
        EXPECT_EQ(f.end_byte, text.size() - 1) << comment;
        EXPECT_EQ(f.anchor_byte, f.end_byte) << comment;
    }
}

TEST(TypeIgnore, SpecificOrMalformedMarkersAreNotReported) {
    // An opening bracket makes the marker specific even when it is empty or never closed. The
    // marker must come first in the comment, with exactly one space after its colon. White space
    // outside ASCII is accepted after the `#` but not after the marker, so the two cases with such
    // bytes there are not reported.
    const char* comments[] = {
        "# type: ignore[attr-defined]",
        "# type: ignore [attr-defined]",
        "# pyright: ignore[reportGeneralTypeIssues]",
        "# type: ignore[]",
        "# type: ignore\t[x",
        "# type: ignored",
        "# type:ignore",
        "# type:  ignore",
        "# type: ignore, really",
        "# pyright:ignore",
        "# note  # type: ignore",
        "# x type: ignore",
        "# type: ignor",
        "# type: ignore\xE3\x80\x80",
        "# type: ignore\xC2\xA0[x]",
        "#",
        "#   ",
        "# ",
    };
    for (const char* comment : comments)
        EXPECT_TRUE(type_ignore_findings(std::string("x = 1  ") + comment + "\n").empty()) << comment;
}

TEST(TypeIgnore, ReportsEveryCommentInSourceOrder) {
    auto findings = type_ignore_findings("a = 1  # type: ignore\nb = 2  # mypy: ignore[x]\nc = 3  # pyright: ignore\n");
    // The comment with `[x]` is skipped. The lines take 22 and 25 bytes, so the third starts at 47
    // and its comment at 54.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].start_byte, 7u);
    EXPECT_EQ(findings[1].start_byte, 54u);
}

// What `noqa` comments silence, expressed as the codes of a finding on the
// comment's line that are dropped.
struct NoqaCase {
    const char* comment;
    std::vector<RuleCode> suppressed;
    // Codes that must still be reported; empty for comments that silence the whole line.
    std::vector<RuleCode> kept;
};

TEST(Noqa, CommentsSilenceTheirLine) {
    using enum RuleCode;
    const std::vector<RuleCode> all{TWK001, TWK002, TWK003, TWK004, TWK005, TWK006, TWK007};
    // A list is read only if the colon directly follows noqa, so "# noqa : TWK001" silences
    // everything. Unknown pieces are skipped when a known one is present, but a list without any
    // known code silences the whole line, as "XYZ123" and the bare prefix "TWK" do. Codes ignore
    // letter case and rule names do not: "twk001" is recognised, "Unsafe-Cast" is not.
    const NoqaCase cases[] = {
        {"# noqa", all, {}},
        {"# NOQA", all, {}},
        {"#noqa", all, {}},
        {"# noqa because reasons", all, {}},
        {"# noqa : TWK001", all, {}},
        {"# noqanything", all, {}},
        {"# noqa:", all, {}},
        {"# noqa:   ", all, {}},
        {"# noqa: XYZ123", all, {}},
        {"# noqa: , ,", all, {}},
        {"# NOQA: Unsafe-Cast", all, {}},
        {"# noqa: TWK", all, {}},
        {"# noqa: TWK001", {TWK001}, {TWK002, TWK004, TWK005}},
        {"# noqa:TWK001", {TWK001}, {TWK004}},
        {"# noqa: twk001", {TWK001}, {TWK004}},
        {"# noqa: TWK001,TWK004", {TWK001, TWK004}, {TWK002, TWK003}},
        {"# noqa: TWK001 TWK004", {TWK001, TWK004}, {TWK002}},
        {"# noqa:twk001, unsafe-cast", {TWK001, TWK004}, {TWK002, TWK007}},
        {"# noqa: TWK001,,  XYZ, TWK004  ", {TWK001, TWK004}, {TWK006}},
        {"# noqa: TWK001 -- why", {TWK001}, {TWK004}},
        {"# noqa: known-value-widening", {TWK003}, {TWK001}},
        // Unicode white space is trimmed around the list and its pieces but
        // only commas and ASCII spaces separate codes.
        {"# noqa:\xC2\xA0TWK001\xE3\x80\x80", {TWK001}, {TWK004}},
        {"# noqa: TWK001\xC2\xA0TWK004", all, {}},
        {"#\xE2\x80\x83noqa: TWK004", {TWK004}, {TWK001}},
    };
    for (const auto& c : cases) {
        SourceFile file = with_comments(std::string("x = f()  ") + c.comment + "\n");
        SuppressionMap map = collect_suppressions(file);
        for (RuleCode code : c.suppressed)
            EXPECT_TRUE(is_suppressed(Finding{"m", 0, 7, 7, code}, map, file)) << c.comment << " " << as_str(code);
        for (RuleCode code : c.kept)
            EXPECT_FALSE(is_suppressed(Finding{"m", 0, 7, 7, code}, map, file)) << c.comment << " " << as_str(code);
    }
}

TEST(Noqa, NonMarkersAreNotCollected) {
    // noqa must be the first word of the comment; after another marker in the same comment it has
    // no effect.
    const char* comments[] = {"# no qa", "# noq", "# nope", "# x noqa", "#", "# ", "# type: ignore  # noqa"};
    for (const char* comment : comments)
        EXPECT_TRUE(collect_suppressions(with_comments(std::string("x = 1  ") + comment + "\n")).empty()) << comment;
}

TEST(Noqa, CodesKeepTheirWrittenOrder) {
    SuppressionMap map = collect_suppressions(with_comments("x = 1  # noqa: TWK004, TWK001 TWK004\n"));
    ASSERT_EQ(map.count(1), 1u);
    // An entry is a variant, and this pointer is null if the comment was taken as silencing the
    // whole line, so it is checked before use.
    const auto* codes = std::get_if<suppression::Codes>(&map.at(1));
    ASSERT_NE(codes, nullptr);
    // A repeated code is kept, not merged.
    EXPECT_EQ(codes->codes, (std::vector<RuleCode>{RuleCode::TWK004, RuleCode::TWK001, RuleCode::TWK004}));
}

TEST(Noqa, StartAndAnchorLinesOfAMultiLineStatement) {
    // A statement over lines 1-3; the finding starts on line 1 and its anchor
    // (the end of the statement) is on line 3.
    struct Case {
        const char* text;
        bool suppressed;
    };
    // The comment on the middle line does nothing, nor do comments on the lines just above and
    // below the statement. The fourth case shows that the anchor line still honours its code list:
    // TWK002 does not silence a TWK004 finding.
    const Case cases[] = {
        {"x = f(  # noqa\n    1,\n)\n", true},
        {"x = f(\n    1,  # noqa\n)\n", false},
        {"x = f(\n    1,\n)  # noqa\n", true},
        {"x = f(\n    1,\n)  # noqa: TWK002\n", false},
        {"# noqa\nx = f(\n    1,\n)\n", false},
        {"x = f(\n    1,\n)\n# noqa\n", false},
    };
    for (const auto& c : cases) {
        SourceFile file = with_comments(c.text);
        // Offsets are searched for because one case starts with a comment line. The anchor is one
        // past the closing parenthesis.
        const uint32_t start = static_cast<uint32_t>(file.text.find("x = f("));
        const uint32_t anchor = static_cast<uint32_t>(file.text.find(')') + 1);
        Finding finding{"m", start, start + 5, anchor, RuleCode::TWK004};
        EXPECT_EQ(is_suppressed(finding, collect_suppressions(file), file), c.suppressed) << c.text;
    }
}

TEST(Noqa, OnlyTheFindingsLinesCount) {
    SourceFile file = with_comments("a = 1\nb = 2  # noqa\nc = 3\n");
    SuppressionMap map = collect_suppressions(file);
    EXPECT_FALSE(is_suppressed(Finding{"m", 0, 1, 5, RuleCode::TWK001}, map, file));
    EXPECT_TRUE(is_suppressed(Finding{"m", 6, 7, 11, RuleCode::TWK001}, map, file));
    EXPECT_FALSE(is_suppressed(Finding{"m", 20, 21, 25, RuleCode::TWK001}, map, file));
    // A finding whose range ends on the noqa line but starts and is anchored
    // elsewhere stays.
    EXPECT_FALSE(is_suppressed(Finding{"m", 0, 8, 3, RuleCode::TWK001}, map, file));
}

}  // namespace
}  // namespace tarnwick
