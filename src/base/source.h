// A parsed source file and the mapping of byte offsets to lines and columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/parser.h"

namespace tarnwick {

using pyparser::ByteRange;

struct LineTable {
    std::vector<uint32_t> line_starts;
    bool ascii_only = true;
};

struct SourceFile {
    // The text lives on the heap so that moving a SourceFile never moves
    // the bytes that the tree and ranges point into.
    std::unique_ptr<const std::string> owned_text;
    std::string_view text;
    pyparser::Arena arena;  // owns the tree of `body`
    pyparser::StmtList body;
    pyparser::SyntaxErrors parse_errors;
    std::vector<ByteRange> comment_ranges;
    // Left empty by parse_source: most files have no line to report, so
    // the caller builds it once it has one (see check_file).
    LineTable line_table;
};

LineTable build_line_table(std::string_view text);

// How many lines a text has: its line breaks (LF, CR LF, a lone CR), and
// one more when text follows the last of them.
uint32_t count_lines(std::string_view text);

// `checked` tells what the caller has already verified of the text (a read
// source file is UTF-8 throughout).
SourceFile parse_source(std::string text, pyparser::TextCheck checked = pyparser::TextCheck::None);

// Lines and columns of many offsets of one text, the same numbers
// line_column gives: offsets asked in ascending order are found by moving
// forward from the one before, any other by a search from there, and a
// column of a long line of a text that is not ASCII is counted from a table
// of characters per block, not from the line's start (a minified line of
// megabytes holds many diagnostics).
class PositionFinder {
public:
    PositionFinder(std::string_view text, const LineTable& table);
    // The line and column of `offset`. `from` is a line index to search on
    // from (0: the first line), left at the offset's line: near offsets in
    // turn cost a few steps each, any other a search of the table.
    std::pair<uint32_t, uint32_t> find(uint32_t offset, size_t& from) const {
        const uint32_t* starts = table_.line_starts.data();
        const size_t count = table_.line_starts.size();
        // The last start <= offset: the line `from` or the next as a rule.
        size_t line;
        if (from < count && starts[from] <= offset && (from + 1 == count || starts[from + 1] > offset)) line = from;
        else if (from + 1 < count && starts[from + 1] <= offset && (from + 2 == count || starts[from + 2] > offset))
            line = from + 1;
        else line = search(offset, from);
        from = line;
        const uint32_t column = table_.ascii_only ? offset - starts[line] + 1 : column_in_text(offset, starts[line], line == 0);
        return {static_cast<uint32_t>(line + 1), column};
    }

private:
    // The line of `offset` by a search on from line `from` (the whole table
    // when the offset lies before it).
    size_t search(uint32_t offset, size_t from) const;
    uint32_t column_in_text(uint32_t offset, uint32_t line_start, bool first_line) const;
    uint32_t characters_before(uint32_t offset) const;

    std::string_view text_;
    const LineTable& table_;
    bool bom_;
    // Characters before each block of kBlock bytes, made for the first long line.
    mutable std::vector<uint32_t> block_characters_;
};

// The text of a range, clamped to the text and to whole characters.
std::string_view slice(const SourceFile& file, ByteRange range);
uint32_t line_of(const SourceFile& file, uint32_t offset);
std::pair<uint32_t, uint32_t> line_column(const SourceFile& file, uint32_t offset);

}  // namespace tarnwick
