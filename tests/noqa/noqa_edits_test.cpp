/*
 * Checks how `noqa` comments get written into Python source, from the raw scan up to a whole
 * file's plan. The first tests compare the comment, string and logical-line spans of `scan_layout`
 * with offsets worked out by hand. The later ones wrap a source in `Text`, which derives the line
 * starts and layout that the edit functions need, ask for the edits on one line or for a list of
 * findings, and compare the text after those edits with the expected text.
 */
#include "noqa/noqa_edits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

std::vector<uint32_t> line_starts_of(std::string_view text) {
    std::vector<uint32_t> starts{0};
    for (uint32_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
    return starts;
}

// `text` must stay the first member: the initialisers of the next two read it, and members are
// initialised in the order they are declared.
struct Text {
    std::string text;
    std::vector<uint32_t> line_starts = line_starts_of(text);
    SourceLayout layout = scan_layout(text);
    EditContext context() const { return EditContext{text, line_starts, layout}; }
    // Finds the first occurrence only. A needle that is not in the text becomes 0xFFFFFFFF through
    // the cast, not an error, so a misspelt one shows up as a wrong plan.
    uint32_t offset_of(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
};

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

Spans pairs(const std::vector<TextSpan>& spans) {
    Spans out;
    for (const TextSpan& s : spans) out.emplace_back(s.start, s.end);
    return out;
}

// Spans are byte offsets with an exclusive end. In "x = 1  # c\ny = 'a'\n" the comment is {7, 10}
// and the first logical line {0, 10}: it takes in the trailing comment but not the line break.
struct LayoutCase {
    const char* name;
    std::string text;
    Spans comments, strings, logical_lines;
};

// Comment and string spans may overlap: the unterminated f-string runs from 4 to the text's size,
// 20, and the comment {12, 19} is still reported inside it. A BOM belongs to no logical line, so
// the first one then starts at 3.
TEST(SourceLayout, FindsCommentsStringsAndLogicalLines) {
    const LayoutCase cases[] = {
        {"empty", "", {}, {}, {}},
        {"comment and string", "x = 1  # c\ny = 'a'\n", {{7, 10}}, {{15, 18}}, {{0, 10}, {11, 18}}},
        {"BOM, CR LF and a lone CR", "\xEF\xBB\xBFx = 1  # c\r\ny = 2\r", {{10, 13}}, {}, {{3, 13}, {15, 20}}},
        {"# inside a triple-quoted string", "s = '''a\n# no\n'''  # yes\n", {{19, 24}}, {{4, 17}}, {{0, 24}}},
        {"f- and t-strings with quotes inside", "s = f\"{x:{'#'}}\" t\"{y}\"  # c\n", {{25, 28}},
         {{4, 16}, {17, 23}}, {{0, 28}}},
        {"a comment inside brackets", "call(a,  # first\n     b)\n", {{9, 16}}, {}, {{0, 24}}},
        {"an unterminated f-string runs to the end", "x = f'{open\n# after\n", {{12, 19}}, {{4, 20}}, {{0, 20}}},
    };
    for (const LayoutCase& c : cases) {
        const SourceLayout layout = scan_layout(c.text);
        EXPECT_EQ(pairs(layout.comments), c.comments) << c.name;
        EXPECT_EQ(pairs(layout.strings), c.strings) << c.name;
        EXPECT_EQ(pairs(layout.logical_lines), c.logical_lines) << c.name;
    }
}

// The scan holds a window of tokens at a time: a text of many windows
// gives every span, in order, across the window boundaries.
TEST(SourceLayout, SpansEveryWindowOfALargeText) {
    const std::string unit = "x = f'{a!r:>{w}}' + \"s\"  # c\n(y,\n # in brackets\n z)\n";
    // The expected spans below are built from multiples of 52 and fixed offsets within the unit,
    // so an edit to the unit must stop here until they are recomputed.
    ASSERT_EQ(unit.size(), 52u);
    constexpr uint32_t kUnits = 5000;  // 70,000 tokens
    std::string text;
    Spans comments, strings, logical_lines;
    for (uint32_t k = 0; k < kUnits; ++k) {
        // Start of the k-th copy: for k = 1 it is 52, which puts that copy's first comment at {77,
        // 80}.
        const uint32_t b = k * 52;
        text += unit;
        comments.insert(comments.end(), {{b + 25, b + 28}, {b + 34, b + 47}});
        strings.insert(strings.end(), {{b + 4, b + 17}, {b + 20, b + 23}});
        logical_lines.insert(logical_lines.end(), {{b, b + 28}, {b + 29, b + 51}});
    }
    const SourceLayout layout = scan_layout(text);
    EXPECT_EQ(pairs(layout.comments), comments);
    EXPECT_EQ(pairs(layout.strings), strings);
    EXPECT_EQ(pairs(layout.logical_lines), logical_lines);
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<RuleCode> codes;
    // nullopt means that no edit is offered at all.
    std::optional<std::string> expected;
};

// Missing codes are appended to an existing list in the order asked for, without sorting it:
// TWK004 followed by a request for TWK001 and TWK004 gives "TWK004, TWK001".
TEST(NoqaLineEdit, PutsSeveralCodesIntoOneComment) {
    using enum RuleCode;
    const LineCase cases[] = {
        {"new comment", "x = 1\n", {TWK001, TWK004}, "x = 1  # noqa: TWK001, TWK004\n"},
        {"merged into a list with another linter's code", "x = 1  # noqa: E501, TWK002\n", {TWK001, TWK004},
         "x = 1  # noqa: E501, TWK002, TWK001, TWK004\n"},
        {"no duplicate of a listed code", "x = 1  # noqa: TWK004\n", {TWK001, TWK004},
         "x = 1  # noqa: TWK004, TWK001\n"},
        {"remark after the list kept", "x = 1  # noqa: TWK001  # long\n", {TWK002, TWK003},
         "x = 1  # noqa: TWK001, TWK002, TWK003  # long\n"},
        {"a list naming no rule silences all already", "x = 1  # noqa: E501\n", {TWK001}, std::nullopt},
        {"other comment kept behind", "x = 1  # see ticket 12\n", {TWK001, TWK002},
         "x = 1  # noqa: TWK001, TWK002  # see ticket 12\n"},
        {"a comment naming one of them may stay", "x = 1  # TWK002 is known\n", {TWK001, TWK002},
         "x = 1  # noqa: TWK001, TWK002  # TWK002 is known\n"},
        {"a comment naming another rule may not", "x = 1  # TWK003 is known\n", {TWK001, TWK002}, std::nullopt},
        {"bare noqa left alone", "x = 1  # noqa\n", {TWK001, TWK002}, std::nullopt},
        {"everything listed already", "x = 1  # noqa: TWK001,TWK002\n", {TWK001, TWK002}, std::nullopt},
    };
    for (const LineCase& c : cases) {
        const Text text{c.text};
        // Lines count from 0, and each case has just one.
        auto edit = noqa_edit_on_line(text.context(), 0, c.codes);
        std::optional<std::string> edited;
        if (edit) edited = apply_edit(text.text, *edit);
        EXPECT_EQ(edited, c.expected) << c.name;
    }
}

// What a whole file's plan writes and leaves.
struct PlanCase {
    const char* name;
    std::string text;
    // (code, text the finding starts at, text its statement ends with)
    std::vector<std::tuple<RuleCode, std::string_view, std::string_view>> findings;
    std::string expected;
    // Counts codes written, not findings or comments: in the first case four findings, two of them
    // identical, give two codes on one line and one on the next, so 3.
    size_t directives;
    // Findings that neither their start line nor their anchor line can silence.
    size_t unsilenceable;
};

TEST(NoqaPlan, PlacesEachFindingOnItsStartOrAnchorLine) {
    using enum RuleCode;
    const PlanCase cases[] = {
        {"two codes on one line, one on another",
         "def f(x: object, y: dict[str, Any]): ...\nz = cast(int, w)\n",
         {{TWK001, "object", "..."}, {TWK002, "dict", "..."}, {TWK001, "object", "..."}, {TWK004, "cast", "w)"}},
         "def f(x: object, y: dict[str, Any]): ...  # noqa: TWK001, TWK002\nz = cast(int, w)  # noqa: TWK004\n", 3,
         0},
        {"a start line inside a string goes to the anchor line",
         "x: Any = f(\"\"\"a\nb\"\"\")\n",
         {{TWK003, "x", ")"}},
         "x: Any = f(\"\"\"a\nb\"\"\")  # noqa: TWK003\n", 1, 0},
        {"a backslash continuation goes to the anchor line",
         "x: Any = \\\n    y\n",
         {{TWK003, "x", "y"}},
         "x: Any = \\\n    y  # noqa: TWK003\n", 1, 0},
        {"a string on both lines cannot be silenced",
         "x: Any = \"\"\"a\nb\"\"\"; y = \"\"\"c\nd\"\"\"\n",
         {{TWK003, "x", "\"\"\"; y"}},
         "x: Any = \"\"\"a\nb\"\"\"; y = \"\"\"c\nd\"\"\"\n", 0, 1},
        {"syntax errors and type-ignore findings are left",
         "x = (\ny = 1  # type: ignore\n",
         {{TWK000, "(", "("}, {TWK005, "# type", "ignore"}},
         "x = (\ny = 1  # type: ignore\n", 0, 2},
        {"CR LF and no final line break",
         "a = 1\r\nb: Any = a",
         {{TWK003, "b", "a"}},
         "a = 1\r\nb: Any = a  # noqa: TWK003", 1, 0},
    };
    for (const PlanCase& c : cases) {
        const Text text{c.text};
        std::vector<NoqaTarget> targets;
        for (const auto& [code, start, anchor_text] : c.findings) {
            // The anchor is one past the last occurrence, while the start is the first occurrence.
            // In the CR LF case "a" is last found at 16, so the anchor is 17, the size of the
            // text.
            const size_t anchor = text.text.rfind(anchor_text) + anchor_text.size();
            targets.push_back(NoqaTarget{code, text.offset_of(start), static_cast<uint32_t>(anchor)});
        }
        const NoqaPlan plan = plan_noqa(text.context(), targets);
        EXPECT_EQ(apply_edits(text.text, plan.edits), c.expected) << c.name;
        EXPECT_EQ(plan.directives, c.directives) << c.name;
        EXPECT_EQ(plan.unsilenceable, c.unsilenceable) << c.name;
    }
}

TEST(NoqaPlan, TellsTheLineOfEachTarget) {
    // Start line, anchor line, and a line that refuses the comment.
    const Text text{"a: Any = 1\nx: Any = f(\"\"\"a\nb\"\"\")\nz = (\n"};
    const std::vector<NoqaTarget> targets = {
        {RuleCode::TWK003, text.offset_of("a"), text.offset_of("1")},
        {RuleCode::TWK003, text.offset_of("x"), static_cast<uint32_t>(text.text.find("\"\"\")") + 4)},
        {RuleCode::TWK000, static_cast<uint32_t>(text.text.rfind("(")), static_cast<uint32_t>(text.text.rfind("("))},
    };
    const NoqaPlan plan = plan_noqa(text.context(), targets);
    EXPECT_EQ(plan.target_lines, (std::vector<std::optional<uint32_t>>{0u, 2u, std::nullopt}));
}

}  // namespace
}  // namespace tarnwick
