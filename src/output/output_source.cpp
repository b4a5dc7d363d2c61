#include "output/output_source.h"


namespace tarnwick {

namespace {

// A line feed, or a carriage return not followed by one, ends a line.
bool is_line_break(std::string_view text, size_t i) {
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

bool on_character_boundary(std::string_view text, uint32_t offset) {
    return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The line of `offset`, counting on from where the last call stopped.
uint32_t line_at(PathSource& source, std::string_view text, uint32_t offset) {
    if (offset < source.counted_to) source.counted_to = 0, source.line = 1;
    for (size_t i = source.counted_to; i < offset; ++i)
        if (is_line_break(text, i)) ++source.line;
    source.counted_to = offset;
    return source.line;
}

// The 1-based column of `offset` on a line that begins at `line_start`:
// characters, not bytes; a byte-order mark at the start of the text does
// not count.
uint32_t column_at(std::string_view text, uint32_t line_start, uint32_t offset) {
    uint32_t column = 1;
    for (uint32_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    if (line_start == 0 && text.starts_with("\xEF\xBB\xBF") && column > 1) --column;
    return column;
}

}  // namespace

PathSource& GroupSources::of(const Diagnostic& d) {
    auto [entry, added] = read.try_emplace(d.text_id);
    if (added && context.read_source) entry->second.text = context.read_source(d);
    return entry->second;
}

std::optional<uint32_t> find_line_start(std::string_view text, uint32_t offset) {
    const uint32_t floor = offset > kLineScanLimit ? offset - kLineScanLimit : 0;
    for (uint32_t i = offset; i > floor; --i)
        if (is_line_break(text, i - 1)) return i;
    if (floor == 0) return 0;
    return std::nullopt;
}

std::optional<uint32_t> find_line_end(std::string_view text, uint32_t offset, uint32_t limit) {
    const size_t stop = std::min(text.size(), static_cast<size_t>(offset) + limit);
    for (size_t i = offset; i < stop; ++i)
        if (text[i] == '\n' || text[i] == '\r') return static_cast<uint32_t>(i);
    if (stop == text.size()) return static_cast<uint32_t>(text.size());
    return std::nullopt;
}

std::optional<SourceSpot> locate(PathSource& source, const Diagnostic& d) {
    if (!source.text) return std::nullopt;
    std::string_view text = *source.text;
    if (d.start_byte > d.end_byte || d.end_byte > text.size() || !on_character_boundary(text, d.start_byte) ||
        !on_character_boundary(text, d.end_byte))
        return std::nullopt;
    if (line_at(source, text, d.start_byte) != d.start_line) return std::nullopt;
    SourceSpot spot{text, d.start_byte > kLineScanLimit ? d.start_byte - kLineScanLimit : 0, false};
    if (auto start = find_line_start(text, d.start_byte)) {
        if (column_at(text, *start, d.start_byte) != d.start_column) return std::nullopt;
        spot.line_start = *start;
        spot.line_start_known = true;
    }
    return spot;
}

}  // namespace tarnwick
