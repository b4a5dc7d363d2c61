#include "base/source.h"

#include <algorithm>
#include <cstring>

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
    table.line_starts.push_back(0);
    table.ascii_only = !has_non_ascii(text);

    // Jump between line-break bytes with memchr instead of testing each byte;
    // `next_lf`/`next_cr` hold the next position of each (or the end).
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto find = [end](const char* from, char c) {
        if (from >= end) return end;
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* next_lf = find(begin, '\n');
    const char* next_cr = find(begin, '\r');
    while (next_lf != end || next_cr != end) {
        const char* brk = std::min(next_lf, next_cr);
        const char* after = brk + 1;
        // CR LF is one break, recorded after the LF.
        if (*brk == '\r' && after != end && *after == '\n') ++after;
        table.line_starts.push_back(static_cast<uint32_t>(after - begin));
        if (next_lf < after) next_lf = find(after, '\n');
        if (next_cr < after) next_cr = find(after, '\r');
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

uint32_t PositionFinder::characters_before(uint32_t offset) const {
    const size_t end = std::min<size_t>(offset, text_.size());
    const size_t block = end / kBlock;
    return block_characters_[block] + count_characters(text_, block * kBlock, end);
}

std::pair<uint32_t, uint32_t> PositionFinder::find(uint32_t offset, size_t& from) const {
    const std::vector<uint32_t>& starts = table_.line_starts;
    // The last start <= offset: at `from` or after it when the offset lies
    // there, found by doubling steps and then halving; else in the whole table.
    size_t line;
    if (from < starts.size() && starts[from] <= offset) {
        size_t low = from, step = 1;
        size_t high = from + 1;
        while (high < starts.size() && starts[high] <= offset) {
            low = high;
            step *= 2;
            high = low + step;
        }
        high = std::min(high, starts.size());
        line = static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                                    starts.begin() + static_cast<std::ptrdiff_t>(high), offset) -
                                   starts.begin()) -
               1;
    } else {
        line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    }
    from = line;
    const uint32_t start = starts[line];
    uint32_t column;
    if (table_.ascii_only) {
        column = offset - start + 1;
    } else {
        column = characters_before(offset) - characters_before(start) + 1;
        if (line == 0 && bom_) column = std::max<uint32_t>(1, column - 1);
    }
    return {static_cast<uint32_t>(line + 1), column};
}

}  // namespace tarnwick
