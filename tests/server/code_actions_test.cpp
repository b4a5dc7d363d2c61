/*
 * Checks the text edits that silence or justify a finding, and the lookup of the noqa entry under
 * the cursor. Source strings are wrapped in Text, which derives the line table and token layout
 * that the edit functions take as context. Edit tests apply the returned edit and compare the
 * whole resulting document, so a change in the wrong place fails as surely as a wrong comment. An
 * absent edit stays absent through that step, which lets one optional string express both a result
 * and a refusal.
 */
#include "server/code_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/hover.h"
#include "server/linter_adapter.h"

namespace tarnwick::server {
namespace {

// A text with its line table and token layout, as the server holds them.
struct Text {
    // Must stay the first member: the two below are initialised from it, in declaration order, so
    // Text{source} is enough to fill all three.
    std::string text;
    std::vector<uint32_t> line_starts = line_starts_of(text);
    SourceLayout layout = scan_layout(text);
    EditContext context() const { return EditContext{text, line_starts, layout}; }
    // Gives the first occurrence, so a needle must be in the text and specific enough not to match
    // earlier.
    uint32_t offset_of(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
};

std::optional<std::string> edited(const Text& text, const std::optional<TextEdit>& edit) {
    if (!edit) return std::nullopt;
    return apply_edit(text.text, *edit);
}

// The line counts from zero, and an empty expected value means that no edit may be offered.
struct NoqaCase {
    const char* name;
    std::string text;
    uint32_t line;
    RuleCode code;
    std::optional<std::string> expected;
};

// A new comment goes right after the code, not at the end of the line: in "x = 1   " it is
// inserted at offset 5 and the three blanks end up behind it. An existing list gets ", TWK001"
// appended, while a code already covered, by name or by a bare noqa, gives no edit. Lines ending
// inside a string or in a backslash are refused, since a comment cannot stand there.
TEST(NoqaEdit, AddsExtendsOrRefusesTheLineComment) {
    const NoqaCase cases[] = {
        {"new comment", "def f(x: object): ...\n", 0, RuleCode::TWK001, "def f(x: object): ...  # noqa: TWK001\n"},
        {"new comment before trailing blanks", "x = 1   \n", 0, RuleCode::TWK001, "x = 1  # noqa: TWK001   \n"},
        {"new comment on the last line", "x = 1", 0, RuleCode::TWK004, "x = 1  # noqa: TWK004"},
        {"CR LF kept", "x = 1\r\ny = 2\r\n", 0, RuleCode::TWK001, "x = 1  # noqa: TWK001\r\ny = 2\r\n"},
        {"lone CR kept", "x = 1\ry = 2\r", 1, RuleCode::TWK001, "x = 1\ry = 2  # noqa: TWK001\r"},
        {"list extended", "x = 1  # noqa: TWK002\n", 0, RuleCode::TWK001, "x = 1  # noqa: TWK002, TWK001\n"},
        {"list extended before a remark", "x = 1  # noqa: TWK002  # why\n", 0, RuleCode::TWK001,
         "x = 1  # noqa: TWK002, TWK001  # why\n"},
        {"list of names extended", "x = 1  #NOQA:unsafe-cast\n", 0, RuleCode::TWK001,
         "x = 1  #NOQA:unsafe-cast, TWK001\n"},
        {"list put before another comment", "x = 1  # keep this\n", 0, RuleCode::TWK001,
         "x = 1  # noqa: TWK001  # keep this\n"},
        {"other comment naming rules", "x = 1  # see the TWK rules\n", 0, RuleCode::TWK001, std::nullopt},
        {"type checker comment", "x = 1  # type: ignore[misc]\n", 0, RuleCode::TWK001, std::nullopt},
        {"type comment", "x = []  #type: list[int]\n", 0, RuleCode::TWK001, std::nullopt},
        {"already silenced by a bare noqa", "x = 1  # noqa\n", 0, RuleCode::TWK001, std::nullopt},
        {"already listed", "x = 1  # noqa: TWK001\n", 0, RuleCode::TWK001, std::nullopt},
        {"line ends inside a string", "x = \"\"\"a\nb\"\"\"\n", 0, RuleCode::TWK001, std::nullopt},
        {"line ends a string", "x = \"\"\"a\nb\"\"\"\n", 1, RuleCode::TWK001, "x = \"\"\"a\nb\"\"\"  # noqa: TWK001\n"},
        {"line ends inside an f-string", "x = f\"\"\"{a}\n\"\"\"\n", 0, RuleCode::TWK001, std::nullopt},
        {"backslash continuation", "x = 1 + \\\n    2\n", 0, RuleCode::TWK001, std::nullopt},
        {"blank line", "\n", 0, RuleCode::TWK001, std::nullopt},
    };
    for (const NoqaCase& c : cases) {
        const Text text{c.text};
        EXPECT_EQ(edited(text, noqa_edit_on_line(text.context(), c.line, c.code)), c.expected) << c.name;
    }
}

TEST(NoqaEdit, FallsBackToTheStatementEndOnlyWhenConfirmed) {
    const Text text{"def f(x: object = \"\"\"a\nb\"\"\"): ...\n"};
    const uint32_t start = text.offset_of("object");
    bool asked = false;
    // Assigns and returns in one go, so the callback both records that it was asked and agrees.
    auto yes = [&](const TextEdit&) { return asked = true; };
    EXPECT_EQ(edited(text, noqa_edit(text.context(), start, RuleCode::TWK001, yes)),
              "def f(x: object = \"\"\"a\nb\"\"\"): ...  # noqa: TWK001\n");
    EXPECT_TRUE(asked);
    // The same request with a callback that declines must give no edit at all.
    EXPECT_EQ(noqa_edit(text.context(), start, RuleCode::TWK001, [](const TextEdit&) { return false; }), std::nullopt);

    // On a line that can take the comment, nothing needs confirming.
    const Text simple{"def f(x: object): ...\n"};
    // The first call left this true; without the reset the last check could not show that the
    // callback stayed unused.
    asked = false;
    EXPECT_TRUE(noqa_edit(simple.context(), simple.offset_of("object"), RuleCode::TWK001, yes).has_value());
    EXPECT_FALSE(asked);
}

// The first match of `at` supplies the offset handed to the edit function.
struct SafetyCase {
    const char* name;
    std::string text;
    std::string_view at;
    std::optional<std::string> expected;
};

TEST(SafetyEdit, InsertsAnIndentedLineAboveTheStatement) {
    const SafetyCase cases[] = {
        {"indented statement", "if x:\n    y = cast(int, x)\n", "cast",
         "if x:\n    # SAFETY: \n    y = cast(int, x)\n"},
        {"statement over several lines", "value = f(\n    cast(int, raw),\n)\n", "cast",
         "# SAFETY: \nvalue = f(\n    cast(int, raw),\n)\n"},
        {"CR LF line ends", "if x:\r\n\ty = cast(int, x)\r\n", "cast",
         "if x:\r\n\t# SAFETY: \r\n\ty = cast(int, x)\r\n"},
        {"first line of a file without a break", "y = cast(int, x)", "cast", "# SAFETY: \ny = cast(int, x)"},
        {"lone CR line ends", "if x:\r    y = cast(int, x)\r", "cast", std::nullopt},
    };
    for (const SafetyCase& c : cases) {
        const Text text{c.text};
        EXPECT_EQ(edited(text, safety_comment_edit(text.context(), text.offset_of(c.at))), c.expected) << c.name;
    }
}

TEST(NoqaHover, FindsTheListEntryUnderTheCursor) {
    const Text text{"x = 1  # noqa: TWK001, unsafe-cast TWK nothing\n"};
    struct Probe {
        std::string_view at;
        size_t codes;
        std::string_view span;
    };
    // "cast" lands in the middle of an entry and must still yield all of "unsafe-cast". "TWK "
    // needs its trailing blank, because a bare "TWK" would first match inside "TWK001"; that
    // prefix stands for seven codes.
    const Probe probes[] = {{"TWK001", 1, "TWK001"}, {"cast", 1, "unsafe-cast"}, {"TWK ", 7, "TWK"}};
    for (const Probe& probe : probes) {
        auto entry = noqa_entry_at(text.context(), text.offset_of(probe.at));
        // ASSERT rather than EXPECT, because the entry is dereferenced next.
        ASSERT_TRUE(entry.has_value()) << probe.at;
        EXPECT_EQ(entry->codes.size(), probe.codes) << probe.at;
        EXPECT_EQ(text.text.substr(entry->span.start, entry->span.end - entry->span.start), probe.span);
    }
    // Three misses: a word in the list that names no rule, the noqa keyword itself, and code
    // outside the comment.
    EXPECT_FALSE(noqa_entry_at(text.context(), text.offset_of("nothing")).has_value());
    EXPECT_FALSE(noqa_entry_at(text.context(), text.offset_of("noqa")).has_value());
    EXPECT_FALSE(noqa_entry_at(text.context(), text.offset_of("x")).has_value());
}

}  // namespace
}  // namespace tarnwick::server
