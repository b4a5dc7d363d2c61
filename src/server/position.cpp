/*
 * Converts between byte offsets in a UTF-8 text and the line and character positions of the
 * protocol, in both directions. Each conversion first settles the line from the caller's table of
 * line starts, then walks that line character by character and adds up units of the negotiated
 * encoding. No state is kept here, so the text and the table passed in must belong together.
 */
#include "server/position.h"

#include <algorithm>

#include "pyparser/utf8.h"

namespace tarnwick::server {

namespace {

// Bytes of the character at `offset`; a byte that starts no well-formed
// character counts as one (the documents are valid, but a position must
// never step past the text).
uint32_t sequence_length(std::string_view text, uint32_t offset) {
    char32_t ignored;
    const int length = pyparser::decode_utf8(text, offset, ignored);
    return length == 0 ? 1 : static_cast<uint32_t>(length);
}

}  // namespace

uint32_t units_of_character(uint32_t sequence_bytes, PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::Utf8: return sequence_bytes;
        case PositionEncoding::Utf16: return sequence_bytes == 4 ? 2 : 1;  // astral: a surrogate pair
        case PositionEncoding::Utf32: return 1;
    }
    return 1;
}

std::string_view encoding_name(PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::Utf8: return "utf-8";
        case PositionEncoding::Utf16: return "utf-16";
        case PositionEncoding::Utf32: return "utf-32";
    }
    return "utf-16";
}

std::optional<PositionEncoding> encoding_from_name(std::string_view name) {
    for (PositionEncoding encoding : {PositionEncoding::Utf8, PositionEncoding::Utf16, PositionEncoding::Utf32})
        if (encoding_name(encoding) == name) return encoding;
    return std::nullopt;
}

uint32_t line_content_end(std::string_view text, std::span<const uint32_t> line_starts, uint32_t line) {
    if (line + 1 >= line_starts.size()) return static_cast<uint32_t>(text.size());
    uint32_t next = line_starts[line + 1];
    // The break is LF, CR or CR LF; CR LF is the only two-byte one.
    if (next >= 2 && text[next - 1] == '\n' && text[next - 2] == '\r' && next - 2 >= line_starts[line]) return next - 2;
    return next - 1;
}

uint32_t line_at(std::span<const uint32_t> line_starts, uint32_t offset) {
    auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    return static_cast<uint32_t>(after - line_starts.begin()) - 1;
}

Result<uint32_t> offset_at(std::string_view text, std::span<const uint32_t> line_starts,
                                               Position position, PositionEncoding encoding) {
    if (position.line >= line_starts.size())
        return failure("line " + std::to_string(position.line) + " is past the end of the document (" +
                               std::to_string(line_starts.size()) + " lines)");
    const uint32_t start = line_starts[position.line];
    const uint32_t end = line_content_end(text, line_starts, position.line);
    uint32_t offset = start;
    uint32_t units = 0;
    // In UTF-16, a line of "a", a four-byte character and "b" counts 1, 3, 4 units. Character 3
    // gives byte 5, while character 2 leaves the loop with 3 units and is refused below.
    while (offset < end && units < position.character) {
        const uint32_t bytes = sequence_length(text, offset);
        units += units_of_character(bytes, encoding);
        offset += bytes;
    }
    if (units > position.character)
        return failure("character " + std::to_string(position.character) + " of line " +
                               std::to_string(position.line) + " falls inside a character");
    return std::min(offset, end);
}

Position position_at(std::string_view text, std::span<const uint32_t> line_starts, uint32_t offset,
                     PositionEncoding encoding) {
    const uint32_t line = line_at(line_starts, offset);
    uint32_t units = 0;
    // An offset inside a character counts that whole character, as the walk only stops once it has
    // reached or passed the offset.
    for (uint32_t i = line_starts[line]; i < offset;) {
        const uint32_t bytes = sequence_length(text, i);
        units += units_of_character(bytes, encoding);
        i += bytes;
    }
    return Position{line, units};
}

}  // namespace tarnwick::server
