#include "base/source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.h"

namespace tarnwick {

namespace {

// Offsets are 32-bit; a text this long or longer cannot be addressed.
constexpr uint64_t kMaxTextSize = uint64_t{1} << 32;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool has_non_ascii(std::string_view text) {
    // Mostly ASCII, so read to the end anyway: an OR over every byte, with
    // no early exit, is a loop the compiler vectorises.
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen >= 0x80;
}

}  // namespace

uint32_t count_lines(std::string_view text) {
    // Line feeds are counted in one pass; carriage returns are rare and
    // count only where no line feed follows.
    size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1))
        if (cr + 1 == text.size() || text[cr + 1] != '\n') ++breaks;
    const bool open_last_line = !text.empty() && text.back() != '\n' && text.back() != '\r';
    return static_cast<uint32_t>(breaks + (open_last_line ? 1 : 0));
}

LineTable build_line_table(std::string_view text) {
    LineTable table;
    table.ascii_only = !has_non_ascii(text);
    // Line-break bytes are found eight bytes at a time (a file of short
    // lines has millions), counted first so the table is made once at its
    // size (a CR LF counts twice: a little room to spare).
    const auto breaks = [](uint64_t word) { return byte_scan::equal(word, '\n') | byte_scan::equal(word, '\r'); };
    const auto is_break = [](unsigned char c) { return c == '\n' || c == '\r'; };
    size_t count = 0, i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        count += static_cast<size_t>(std::popcount(byte_scan::each_equal(word, '\n') | byte_scan::each_equal(word, '\r')));
    }
    for (; i < text.size(); ++i) count += is_break(static_cast<unsigned char>(text[i]));
    table.line_starts.reserve(count + 1);
    table.line_starts.push_back(0);
    for (size_t at = byte_scan::next_flagged(text, 0, breaks, is_break); at < text.size();
         at = byte_scan::next_flagged(text, at, breaks, is_break)) {
        // CR LF is one break, recorded after the LF.
        const bool cr_lf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
        at += cr_lf ? 2 : 1;
        table.line_starts.push_back(static_cast<uint32_t>(at));
    }
    return table;
}

SourceFile parse_source(std::string text, pyparser::TextCheck checked) {
    SourceFile file;
    file.owned_text = std::make_unique<const std::string>(std::move(text));
    file.text = *file.owned_text;
    if (file.text.size() >= kMaxTextSize) {
        // Not addressable with 32-bit offsets: an empty module with one
        // error at the start, so the check reports it and nothing else.
        file.parse_errors.add("File is too large", ByteRange{0, 0});
        file.line_table = LineTable{{0}, true};
        return file;
    }
    auto parsed = pyparser::parse_module(file.text, checked);
    file.arena = std::move(parsed.arena);
    file.body = parsed.body;
    file.parse_errors = std::move(parsed.errors);
    file.comment_ranges = std::move(parsed.comments);
    return file;
}

std::string_view slice(const SourceFile& file, ByteRange range) {
    // Ranges come from the parser and always fit; were one not to, it is
    // clamped to the text and widened to whole characters (at most three
    // bytes each way) instead of reading past the text or ending the run.
    const std::string_view text = file.text;
    size_t end = std::min<size_t>(range.end, text.size());
    size_t start = std::min<size_t>(range.start, end);
    for (int k = 0; k < 3 && start > 0 && is_continuation_byte(text[start]); ++k) --start;
    for (int k = 0; k < 3 && end < text.size() && is_continuation_byte(text[end]); ++k) ++end;
    return text.substr(start, end - start);
}

uint32_t line_of(const SourceFile& file, uint32_t offset) {
    const auto& starts = file.line_table.line_starts;
    // The first entry is 0, so the last start <= offset always exists.
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<uint32_t>(it - starts.begin());
}

std::pair<uint32_t, uint32_t> line_column(const SourceFile& file, uint32_t offset) {
    const uint32_t line = line_of(file, offset);
    const uint32_t start = file.line_table.line_starts[line - 1];
    uint32_t column;
    if (file.line_table.ascii_only) {
        column = offset - start + 1;
    } else {
        // Count scalar values: every byte that does not continue a sequence.
        const size_t end = std::min<size_t>(offset, file.text.size());
        uint32_t count = 0;
        for (size_t i = start; i < end; ++i)
            if (!is_continuation_byte(file.text[i])) ++count;
        column = count + 1;
        if (line == 1 && starts_with_bom(file.text)) column = std::max<uint32_t>(1, column - 1);
    }
    return {line, column};
}

namespace {
constexpr uint32_t kBlock = 256;

uint32_t count_characters(std::string_view text, size_t begin, size_t end) {
    uint32_t count = 0;
    for (size_t i = begin; i < end; ++i)
        if (!is_continuation_byte(text[i])) ++count;
    return count;
}
}  // namespace

PositionFinder::PositionFinder(std::string_view text, const LineTable& table)
    : text_(text), table_(table), bom_(starts_with_bom(text)) {
    if (table.ascii_only) return;
    block_characters_.reserve(text.size() / kBlock + 1);
    uint32_t before = 0;
    for (size_t block = 0; block * kBlock <= text.size(); ++block) {
        block_characters_.push_back(before);
        before += count_characters(text, block * kBlock, std::min(text.size(), (block + 1) * kBlock));
    }
}

uint32_t PositionFinder::column_in_text(uint32_t offset, uint32_t line_start, bool first_line) const {
    const uint32_t column = characters_before(offset) - characters_before(line_start) + 1;
    return first_line && bom_ ? std::max<uint32_t>(1, column - 1) : column;
}

size_t PositionFinder::search(uint32_t offset, size_t from) const {
    const uint32_t* starts = table_.line_starts.data();
    const size_t count = table_.line_starts.size();
    if (from >= count || starts[from] > offset)
        return static_cast<size_t>(std::upper_bound(starts, starts + count, offset) - starts) - 1;
    // Doubling steps from `from`, then halving.
    size_t low = from, step = 1;
    size_t high = low + 1;
    while (high < count && starts[high] <= offset) {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high, count);
    return static_cast<size_t>(std::upper_bound(starts + low + 1, starts + high, offset) - starts) - 1;
}

uint32_t PositionFinder::characters_before(uint32_t offset) const {
    const size_t end = std::min<size_t>(offset, text_.size());
    const size_t block = end / kBlock;
    return block_characters_[block] + count_characters(text_, block * kBlock, end);
}

}  // namespace tarnwick
