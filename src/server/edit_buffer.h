// A document's text while one didChange is applied: a gap buffer whose gap
// follows the edits, with the line starts kept on both sides of it. An edit
// costs its own size plus its distance from the previous one, so a batch in
// document order (bottom-up or top-down, as editors send a replace-all)
// costs one pass over the text, not one per edit. A position on the line
// where the previous edit ended is counted from there, so many edits on one
// long line do not rescan it either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/position.h"

namespace tarnwick::server {

struct EditBuffer {
    // A place whose position is known: where the last edit ended.
    struct Point {
        uint32_t offset = 0;
        uint32_t line = 0;
        uint32_t units = 0;  // from the line's start, in `encoding`
    };
    PositionEncoding encoding = PositionEncoding::Utf16;
    std::string before;          // the text before the gap
    std::string after_reversed;  // the text after it, last byte first
    // Line starts at or before the gap, ascending, the first one 0.
    std::vector<uint32_t> before_line_starts;
    // Line starts after the gap as distances from the text's end (which do
    // not change as the gap moves or the text at it changes); the one
    // nearest the gap last.
    std::vector<uint32_t> after_line_starts;
    std::optional<Point> last_edit_end;
};

// Byte offsets of a range located in the buffer's current text.
struct LocatedRange {
    uint32_t start = 0;
    uint32_t end = 0;
    EditBuffer::Point start_point;
};

EditBuffer make_edit_buffer(std::string text, std::vector<uint32_t> line_starts, PositionEncoding encoding);

size_t text_size(const EditBuffer& buffer);

// The offsets of `range`, with the errors of `offset_at`, and one when the
// range ends before it starts.
Result<LocatedRange> locate_range(const EditBuffer& buffer, Range range);

// Replaces a range just located (nothing has changed since) by `text`.
void replace_range(EditBuffer& buffer, const LocatedRange& range, std::string_view text);

// Replaces the whole text.
void replace_text(EditBuffer& buffer, std::string text);

struct EditedText {
    std::string text;
    std::vector<uint32_t> line_starts;
};

// The text and its line starts; the buffer is left empty.
EditedText take_text(EditBuffer& buffer);

}  // namespace tarnwick::server
