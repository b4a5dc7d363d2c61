#include "base/source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// A SourceFile over `text` with only the line table filled in, so positions
// can be tested without the parser.
SourceFile positions_only(std::string text) {
    SourceFile file;
    // The string lives on the heap and `text` is a view into it, so the view stays valid when the
    // file is returned or moved. The order matters: the view needs the stored string, and the line
    // table is computed from the view.
    file.owned_text = std::make_unique<const std::string>(std::move(text));
    file.text = *file.owned_text;
    file.line_table = build_line_table(file.text);
    return file;
}

struct LineTableCase {
    const char* name;
    std::string text;
    // Byte offset of the first byte of each line. The list starts with 0 even for an empty text.
    std::vector<uint32_t> line_starts;
    bool ascii_only;
};

TEST(LineTable, BreaksAndAsciiFlag) {
    // A CRLF pair is one break and the next line starts after the LF, so "a\r\nb" gives 0 and 3,
    // while "a\n\rb" has two breaks and gives 0, 2 and 3. Two literals are split before "d" and
    // "b" because these letters would otherwise be read as further hex digits of the escape.
    const LineTableCase cases[] = {
        {"empty", "", {0}, true},
        {"no break", "x = 1", {0}, true},
        {"trailing LF gives an empty last line", "a\n", {0, 2}, true},
        {"CRLF is one break after the LF", "a\r\nb", {0, 3}, true},
        {"lone CR is a break", "a\rb", {0, 2}, true},
        {"CR at the very end", "a\r", {0, 2}, true},
        {"LF CR is two breaks", "a\n\rb", {0, 2, 3}, true},
        {"CR CR LF", "\r\r\n", {0, 1, 3}, true},
        {"mixed breaks", "a\nb\r\nc\rd\n", {0, 2, 5, 7, 9}, true},
        {"blank lines", "\n\n\n", {0, 1, 2, 3}, true},
        {"form feed, VT and U+2028 do not end lines", "a\fb\vc\xE2\x80\xA8" "d", {0}, false},
        {"NEL does not end a line", "a\xC2\x85" "b", {0}, false},
        {"non-ASCII after a break", "a\n\xC3\xA9", {0, 2}, false},
    };
    for (const auto& c : cases) {
        LineTable table = build_line_table(c.text);
        EXPECT_EQ(table.line_starts, c.line_starts) << c.name;
        EXPECT_EQ(table.ascii_only, c.ascii_only) << c.name;
    }
}

TEST(LineTable, CountLinesAgreesWithTheTable) {
    // A text's lines are its line starts, less the empty one after a final
    // break; the report counts them without building the table.
    const char* texts[] = {"", "x = 1", "a\n", "a\r\nb", "a\rb", "a\r", "a\n\rb", "\r\r\n",
                           "a\nb\r\nc\rd\n", "\n\n\n", "a\fb\vc\xE2\x80\xA8" "d"};
    for (std::string_view text : texts) {
        const size_t starts = build_line_table(text).line_starts.size();
        const bool ends_with_break = !text.empty() && (text.back() == '\n' || text.back() == '\r');
        EXPECT_EQ(count_lines(text), text.empty() ? 0 : starts - (ends_with_break ? 1 : 0)) << text;
    }
}

TEST(LineTable, LongTextWithManyBreakKinds) {
    // Exercises the jumping between the next LF and the next CR when they
    // are far apart and interleave.
    std::string text;
    std::vector<uint32_t> expected{0};
    for (int i = 0; i < 500; ++i) {
        text += std::string(static_cast<size_t>(i % 37), 'x');
        // The order of the breaks matters when a line is empty. A lone CR is followed by the CRLF
        // round, never directly by the LF round, so it cannot join an LF into one break and upset
        // the expected starts.
        const char* breaks[] = {"\n", "\r", "\r\n"};
        text += breaks[i % 3];
        // The size right after a break is where the next line starts, also for the empty line at
        // the end.
        expected.push_back(static_cast<uint32_t>(text.size()));
    }
    EXPECT_EQ(build_line_table(text).line_starts, expected);
}

struct PositionCase {
    const char* name;
    std::string text;
    // Offsets count bytes from 0; lines and columns count from 1, and columns count characters.
    uint32_t offset;
    uint32_t line;
    uint32_t column;
};

TEST(LineColumn, LinesAndCharacterColumns) {
    const std::string bom = "\xEF\xBB\xBF";
    const PositionCase cases[] = {
        {"empty text", "", 0, 1, 1},
        {"CRLF: the b", "a\r\nb", 3, 2, 1},
        {"CRLF: the CR", "a\r\nb", 1, 1, 2},
        {"CRLF: the LF", "a\r\nb", 2, 1, 3},
        {"lone CR", "a\rb", 2, 2, 1},
        {"end of text after a final LF", "x = 1\n", 6, 2, 1},
        {"line start belongs to its line", "ab\ncd", 3, 2, 1},
        {"last byte before a break", "ab\ncd", 2, 1, 3},
        {"BOM: offset 0", bom + "x = 1", 0, 1, 1},
        {"BOM: the x", bom + "x = 1", 3, 1, 1},
        {"BOM: the equals sign", bom + "x = 1", 5, 1, 3},
        {"BOM does not shift line 2", bom + "x\ny = 1", 7, 2, 3},
        {"two-byte character", "\xC3\xA9 = 1", 3, 1, 3},
        {"four-byte emoji", "s = \"\xF0\x9F\x98\x80\" + t", 11, 1, 9},
        {"non-ASCII on an earlier line only", "\xC3\xA9\nab = 1", 6, 2, 4},
        {"tab counts once", "\tx", 1, 1, 2},
        {"offset at end of text", "ab", 2, 1, 3},
    };
    for (const auto& c : cases) {
        SourceFile file = positions_only(c.text);
        EXPECT_EQ(line_of(file, c.offset), c.line) << c.name;
        EXPECT_EQ(line_column(file, c.offset), std::make_pair(c.line, c.column)) << c.name;
    }
}

// The forward pass of check_file gives what a search per offset gives:
// every offset of texts with each kind of break, characters of every UTF-8
// length on both sides of the counting blocks' edges, lines long and short,
// and a byte-order mark; asked in ascending order from the line before,
// from the first line, and in descending order (an offset before the line
// it searches on from).
TEST(PositionFinder, AgreesWithLineColumnAtEveryOffset) {
    std::string mixed = "\xEF\xBB\xBF";
    const char* pieces[] = {"x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", "\t"};
    for (int i = 0; i < 2000; ++i) mixed += pieces[(i * 7 + i / 13) % 8];
    std::string ascii;
    for (int i = 0; i < 3000; ++i) ascii += i % 41 == 0 ? "\r\n" : i % 29 == 0 ? "\r" : i % 17 == 0 ? "\n" : "y";
    // Lines longer than a column is counted along from their start.
    std::string long_lines = "\xEF\xBB\xBF";
    for (int i = 0; i < 3000; ++i) long_lines += i == 2000 ? "\n" : pieces[i % 4];
    for (const std::string& text : {mixed, ascii, long_lines, std::string("\n\n"), std::string()}) {
        SourceFile file = positions_only(text);
        const PositionFinder finder(file.text, file.line_table);
        size_t forward = 0;
        for (uint32_t offset = 0; offset <= text.size(); ++offset) {
            size_t fresh = 0;
            EXPECT_EQ(finder.find(offset, forward), line_column(file, offset)) << offset;
            EXPECT_EQ(finder.find(offset, fresh), line_column(file, offset)) << offset;
        }
        size_t backward = file.line_table.line_starts.size() - 1;
        for (uint32_t offset = static_cast<uint32_t>(text.size()) + 1; offset-- > 0;)
            EXPECT_EQ(finder.find(offset, backward), line_column(file, offset)) << offset;
    }
}

TEST(Slice, ReturnsTheBytesOfTheRange) {
    // The text has six bytes: four for "x = " and two for the accented letter at 4 and 5.
    SourceFile file = positions_only("x = \xC3\xA9");
    EXPECT_EQ(slice(file, ByteRange{0, 1}), "x");
    EXPECT_EQ(slice(file, ByteRange{4, 6}), "\xC3\xA9");
    EXPECT_EQ(slice(file, ByteRange{6, 6}), "");
}

// A range the text cannot hold is clamped to the text and widened to whole
// characters: a slice never reads past the text nor splits a character.
TEST(Slice, ClampsRangesThatDoNotFitTheText) {
    SourceFile file = positions_only("x = \xC3\xA9");
    // A start of 5 moves back to 4 and an end of 5 moves on to 6, so both give the whole letter.
    // An end of 7 is cut to 6.
    const std::pair<ByteRange, std::string_view> cases[] = {
        {ByteRange{0, 7}, "x = \xC3\xA9"},           // past the end
        {ByteRange{9, 12}, ""},                       // wholly past the end
        {ByteRange{3, 2}, ""},                        // reversed
        {ByteRange{5, 6}, "\xC3\xA9"},                // starts inside a character
        {ByteRange{4, 5}, "\xC3\xA9"},                // ends inside a character
    };
    for (const auto& [range, expected] : cases)
        EXPECT_EQ(slice(file, range), expected) << range.start << ".." << range.end;
}

TEST(SourceFile, MovingKeepsTextViewsValid) {
    // The text is short enough that a string may keep it inside its own object. Comparing data
    // pointers shows that the move did not relocate the bytes.
    SourceFile file = parse_source("x = 1  # note\n");
    const char* data = file.text.data();
    SourceFile moved = std::move(file);
    EXPECT_EQ(moved.text.data(), data);
    EXPECT_EQ(moved.text, "x = 1  # note\n");
}

}  // namespace
}  // namespace tarnwick
