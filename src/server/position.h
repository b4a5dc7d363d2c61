// Positions as the protocol counts them (a line and a character offset in
// a negotiated unit) and their byte offsets in a UTF-8 text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::server {

enum class PositionEncoding : uint8_t { Utf8, Utf16, Utf32 };

std::string_view encoding_name(PositionEncoding encoding);
std::optional<PositionEncoding> encoding_from_name(std::string_view name);

// The units that one character of `sequence_bytes` UTF-8 bytes counts for.
uint32_t units_of_character(uint32_t sequence_bytes, PositionEncoding encoding);

struct Position {
    uint32_t line = 0;
    uint32_t character = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
    Position start;
    Position end;
};

// Lines end at LF, CR LF or a lone CR; `line_starts` holds the offset at
// which each line begins (first entry 0), as built for the text.

// The byte offset just before the line break of `line` (the text's end for
// the last line).
uint32_t line_content_end(std::string_view text, std::span<const uint32_t> line_starts, uint32_t line);

// The 0-based line holding `offset`.
uint32_t line_at(std::span<const uint32_t> line_starts, uint32_t offset);

// The byte offset of a position. A character past the end of its line
// means the end of the line; a line past the last one, or a character
// count that ends inside a character, is an error.
Result<uint32_t> offset_at(std::string_view text, std::span<const uint32_t> line_starts,
                                               Position position, PositionEncoding encoding);

// The position of a byte offset that lies on a character boundary.
Position position_at(std::string_view text, std::span<const uint32_t> line_starts, uint32_t offset,
                     PositionEncoding encoding);

}  // namespace tarnwick::server
