#include "base/source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    std::vector<uint32_t>& starts = table.line_starts;
    const size_t n = text.size();
    const char* data = text.data();
    // A break byte at `at`, unless it is the LF of a CR LF just recorded:
    // CR LF is one break, recorded after the LF.
    size_t skip_before = 0;
    auto record = [&](size_t at) {
        if (at < skip_before) return;
        size_t after = at + 1;
        if (data[at] == '\r' && after < n && data[after] == '\n') ++after;
        starts.push_back(static_cast<uint32_t>(after));
        skip_before = after;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time: the break bytes counted first, so the table
    // is made once at its size (a file of short lines has millions; a CR
    // LF counts twice, a little room to spare), then each recorded.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    auto breaks_at = [&](size_t i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    };
    size_t count = 0, i = 0;
    for (; i + 16 <= n; i += 16) count += static_cast<size_t>(std::popcount(breaks_at(i)));
    for (; i < n; ++i) count += data[i] == '\n' || data[i] == '\r';
    starts.reserve(count + 1);
    starts.push_back(0);
    for (i = 0; i + 16 <= n; i += 16)
        for (unsigned mask = breaks_at(i); mask != 0; mask &= mask - 1) record(i + static_cast<size_t>(std::countr_zero(mask)));
    for (; i < n; ++i)
        if (data[i] == '\n' || data[i] == '\r') record(i);
#else
    starts.push_back(0);
    for (size_t i = 0; i < n; ++i)
        if (data[i] == '\n' || data[i] == '\r') record(i);
#endif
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
    : text_(text), table_(table), bom_(starts_with_bom(text)) {}

uint32_t PositionFinder::column_in_text(uint32_t offset, uint32_t line_start, bool first_line) const {
    // A line's characters are counted from its start, but for a long line
    // (a minified file's), counted from a table of characters per block
    // made once for the whole text.
    constexpr uint32_t kCountedFromLineStart = 1024;
    const size_t end = std::min<size_t>(offset, text_.size());
    uint32_t column;
    if (end - line_start <= kCountedFromLineStart) {
        column = count_characters(text_, line_start, end) + 1;
    } else {
        if (block_characters_.empty()) {
            block_characters_.reserve(text_.size() / kBlock + 1);
            uint32_t before = 0;
            for (size_t block = 0; block * kBlock <= text_.size(); ++block) {
                block_characters_.push_back(before);
                before += count_characters(text_, block * kBlock, std::min(text_.size(), (block + 1) * kBlock));
            }
        }
        column = characters_before(offset) - characters_before(line_start) + 1;
    }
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
