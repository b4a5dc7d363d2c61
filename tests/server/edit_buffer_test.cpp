/*
 * Checks that a buffer edited piece by piece ends up with the same text and line starts as a plain
 * string given the same edits. Random edits are made from the plain string, located both in the
 * buffer and by a slow reference, then applied to both sides, so each step depends on the two
 * having agreed so far. A range is located just before it is replaced, and the text is taken out
 * once the edits are done. Fixed cases cover many edits on one line and a whole-text change among
 * ranged ones.
 */
#include "server/edit_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "server/document_store.h"
#include "server/linter_adapter.h"

namespace tarnwick::server {
namespace {

// The same column means different offsets in each encoding: the four-byte piece in kPieces counts
// as 4 units in UTF-8, 2 in UTF-16 and 1 in UTF-32.
constexpr PositionEncoding kEncodings[] = {PositionEncoding::Utf8, PositionEncoding::Utf16, PositionEncoding::Utf32};

// Pieces that make line breaks of every kind, split CR LF pairs and
// characters of every UTF-8 length.
const std::vector<std::string> kPieces = {
    "", "a", "bc", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "x\ry", "\n\n", "def f():",
};

struct Edit {
    Range range;
    std::string text;
};

// Positions near the previous edit (on its line, a little before or after
// it), anywhere, and a few that are past a line's end, past the last line
// or inside a character.
class EditMaker {
public:
    explicit EditMaker(uint32_t seed) : random_(seed) {}

    // Positions are built without checking them against the line's length, so a result may be
    // impossible to locate. The caller must pass the text as it stands after the earlier edits.
    Edit next(std::string_view text) {
        const std::vector<uint32_t> starts = line_starts_of(text);
        Position start;
        if (previous_ && pick(3) != 0) {
            start = *previous_;
            const uint32_t step = pick(6);
            // Columns are unsigned, so a step back is capped at the column itself: from column 2,
            // a step of 5 gives 0 instead of wrapping round.
            start.character = pick(2) == 0 ? start.character + step : start.character - std::min(step, start.character);
            if (pick(8) == 0) start.line += 1;
        } else {
            // The extra 1 lets the line equal the number of lines, which is one past the last.
            start.line = pick(static_cast<uint32_t>(starts.size()) + 1);
            start.character = pick(12);
        }
        Position end = start;
        if (pick(4) == 0) end.line += pick(2);
        end.character += pick(5);
        // Swapping gives a range that ends before it starts, unless both ends are equal, and so
        // exercises the error path.
        if (pick(12) == 0) std::swap(start, end);
        previous_ = start;
        return Edit{Range{start, end}, kPieces[pick(static_cast<uint32_t>(kPieces.size()))]};
    }

    std::string text() {
        std::string text;
        for (uint32_t i = pick(40); i > 0; --i) text += kPieces[pick(static_cast<uint32_t>(kPieces.size()))];
        return text;
    }

    // Returns 0 to bound - 1. The bound must be at least 1, since 0 would wrap to the largest
    // value.
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

private:
    std::mt19937 random_;
    std::optional<Position> previous_;
};

// The simple way: each edit found from the line's start in a flat text.
Result<LocatedRange> reference_locate(std::string_view text, Range range, PositionEncoding encoding) {
    const std::vector<uint32_t> starts = line_starts_of(text);
    auto start = offset_at(text, starts, range.start, encoding);
    if (!start) return std::unexpected(start.error());
    auto end = offset_at(text, starts, range.end, encoding);
    if (!end) return std::unexpected(end.error());
    if (*end < *start) return failure("the range ends before it starts");
    return LocatedRange{*start, *end, {}};
}

TEST(EditBuffer, EditsInAnyOrderMatchTheFlatTextAtEveryStep) {
    for (PositionEncoding encoding : kEncodings) {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            EditMaker maker(seed);
            std::string expected = maker.text();
            EditBuffer buffer = make_edit_buffer(expected, line_starts_of(expected), encoding);
            for (int step = 0; step < 30; ++step) {
                const Edit edit = maker.next(expected);
                const std::string where = std::string(encoding_name(encoding)) + " seed " + std::to_string(seed) +
                                          " step " + std::to_string(step);
                auto wanted = reference_locate(expected, edit.range, encoding);
                auto located = locate_range(buffer, edit.range);
                ASSERT_EQ(located.has_value(), wanted.has_value())
                    << where << ": " << (wanted ? located.error().message : wanted.error().message);
                // A rejected edit changes neither side, and the next step goes on from the same
                // text.
                if (!wanted) {
                    EXPECT_EQ(located.error().message, wanted.error().message) << where;
                    continue;
                }
                ASSERT_EQ(located->start, wanted->start) << where;
                ASSERT_EQ(located->end, wanted->end) << where;
                // The buffer gets its own located range, not the reference's, whose third member
                // is left empty.
                replace_range(buffer, *located, edit.text);
                expected.replace(wanted->start, wanted->end - wanted->start, edit.text);
                ASSERT_EQ(text_size(buffer), expected.size()) << where;
            }
            const EditedText edited = take_text(buffer);
            EXPECT_EQ(edited.text, expected) << "seed " << seed;
            EXPECT_EQ(edited.line_starts, line_starts_of(expected)) << "seed " << seed;
        }
    }
}

TEST(EditBuffer, ManyEditsOnOneLineInEitherDirection) {
    // A replace-all on one long line with astral characters between the
    // names: bottom-up as VS Code sends it, and top-down with each position
    // counted after the edits before it.
    std::string line;
    for (int i = 0; i < 200; ++i) line += "\xF0\x9F\x98\x80 value, ";
    std::string renamed;
    for (int i = 0; i < 200; ++i) renamed += "\xF0\x9F\x98\x80 renamed, ";
    const uint32_t stride = 10;  // utf-16 units of one "😀 value, "
    for (bool bottom_up : {true, false}) {
        const std::string text = "x = [\n" + line + "\r\n]\n";
        EditBuffer buffer = make_edit_buffer(text, line_starts_of(text), PositionEncoding::Utf16);
        for (uint32_t n = 0; n < 200; ++n) {
            const uint32_t index = bottom_up ? 199 - n : n;
            // Each name starts 3 units into its stride, after the two-unit character and a space.
            // Going top-down, every earlier rename has added 2 units: index 2 is at 23 bottom-up,
            // but at 27 top-down.
            const uint32_t character = index * stride + 3 + (bottom_up ? 0 : index * 2);
            auto located = locate_range(buffer, Range{{1, character}, {1, character + 5}});
            ASSERT_TRUE(located.has_value()) << located.error().message;
            replace_range(buffer, *located, "renamed");
        }
        const EditedText edited = take_text(buffer);
        EXPECT_EQ(edited.text, "x = [\n" + renamed + "\r\n]\n") << (bottom_up ? "bottom-up" : "top-down");
        EXPECT_EQ(edited.line_starts, line_starts_of(edited.text));
    }
}

// Each range refers to the text left by the change before it. "abc" becomes "aXc", the change
// without a range discards that, "!" goes after "two", and "one" shrinks to "1", which moves the
// second line's start from 5 to 3.
TEST(DocumentStore, AWholeTextChangeBetweenRangedOnesStartsAfresh) {
    auto document = make_document(1, "abc\n");
    ASSERT_TRUE(document.has_value());
    std::vector<TextChange> changes = {{Range{{0, 1}, {0, 2}}, "X"},
                                       {std::nullopt, "one\r\ntwo"},
                                       {Range{{1, 3}, {1, 3}}, "!"},
                                       {Range{{0, 0}, {0, 3}}, "1"}};
    ASSERT_TRUE(apply_changes(*document, changes, PositionEncoding::Utf16, 2).has_value());
    EXPECT_EQ(document->text, "1\r\ntwo!");
    EXPECT_EQ(document->line_starts, (std::vector<uint32_t>{0, 3}));
}

}  // namespace
}  // namespace tarnwick::server
