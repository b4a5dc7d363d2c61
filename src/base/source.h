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

// The text of a range, clamped to the text and to whole characters.
std::string_view slice(const SourceFile& file, ByteRange range);
uint32_t line_of(const SourceFile& file, uint32_t offset);
std::pair<uint32_t, uint32_t> line_column(const SourceFile& file, uint32_t offset);

}  // namespace tarnwick
