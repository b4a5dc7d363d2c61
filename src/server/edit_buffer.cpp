/*
 * Applies a run of edits to one text without moving the whole text or recounting its lines each
 * time. A position is first turned into a byte offset by scanning its line from the nearest known
 * point; then the gap moves to that offset, the old bytes are cut off behind it and the new ones
 * appended before it. Every step keeps the two text halves and the two line start lists split at
 * the same gap, so a located range holds only until the next edit. Taking the text out moves the
 * gap to the end, which leaves both in plain order.
 */
#include "server/edit_buffer.h"

#include <utility>

#include "server/linter_adapter.h"

namespace tarnwick::server {

namespace {

using Point = EditBuffer::Point;

// `offset` must be below the text size. With 6 bytes before the gap and 4 after it, offset 7 is
// the second byte after the gap, at index 4 - 1 - 1 = 2 of the reversed half.
uint8_t byte_at(const EditBuffer& buffer, uint32_t offset) {
    if (offset < buffer.before.size()) return static_cast<uint8_t>(buffer.before[offset]);
    const size_t from_gap = offset - buffer.before.size();
    return static_cast<uint8_t>(buffer.after_reversed[buffer.after_reversed.size() - 1 - from_gap]);
}

size_t line_count(const EditBuffer& buffer) {
    return buffer.before_line_starts.size() + buffer.after_line_starts.size();
}

uint32_t line_start(const EditBuffer& buffer, uint32_t line) {
    if (line < buffer.before_line_starts.size()) return buffer.before_line_starts[line];
    const size_t from_gap = line - buffer.before_line_starts.size();
    const uint32_t from_end = buffer.after_line_starts[buffer.after_line_starts.size() - 1 - from_gap];
    // The stored distance becomes an offset through the current size: in a text of 20 bytes a
    // distance of 5 means offset 15, and after 3 bytes are inserted at the gap it means 18, with
    // no entry rewritten.
    return static_cast<uint32_t>(text_size(buffer) - from_end);
}

// As `line_content_end`: the offset just before the line's break.
uint32_t content_end(const EditBuffer& buffer, uint32_t line) {
    if (line + 1 >= line_count(buffer)) return static_cast<uint32_t>(text_size(buffer));
    const uint32_t next = line_start(buffer, line + 1);
    if (next >= 2 && byte_at(buffer, next - 1) == '\n' && byte_at(buffer, next - 2) == '\r' &&
        next - 2 >= line_start(buffer, line))
        return next - 2;
    // Here the break is a single byte, LF or a lone CR. `next` is at least 1, as only the first
    // line starts at 0.
    return next - 1;
}

// Whether a line begins at `offset` (> 0): after LF, or after a CR that no
// LF follows.
bool starts_line(const EditBuffer& buffer, uint32_t offset) {
    const uint8_t previous = byte_at(buffer, offset - 1);
    if (previous == '\n') return true;
    return previous == '\r' && (offset == text_size(buffer) || byte_at(buffer, offset) != '\n');
}

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the character at `offset`, which ends by `limit`; a byte that
// starts no whole sequence counts as one, so a scan always moves on (the
// texts are valid UTF-8, edited at character boundaries).
uint32_t length_at(const EditBuffer& buffer, uint32_t offset, uint32_t limit) {
    const uint8_t lead = byte_at(buffer, offset);
    const uint32_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence that would run past `limit` also counts as one byte, so callers never step over
    // the end of their scan.
    if (length == 1 || offset + length > limit) return 1;
    for (uint32_t i = 1; i < length; ++i)
        if (!is_continuation(byte_at(buffer, offset + i))) return 1;
    return length;
}

// Bytes of the character that ends at `offset`, which begins after `floor`.
uint32_t length_before(const EditBuffer& buffer, uint32_t offset, uint32_t floor) {
    uint32_t back = 1;
    while (back < 4 && offset - back > floor && is_continuation(byte_at(buffer, offset - back))) ++back;
    // Stepping back over continuation bytes only guesses where the character begins; reading
    // forward from there must give the same length. For a two-byte character ending at offset 10,
    // `back` stops at 2 and the lead byte at 8 confirms it.
    return length_at(buffer, offset - back, offset) == back ? back : 1;
}

uint32_t units_between(const EditBuffer& buffer, uint32_t from, uint32_t to) {
    uint32_t units = 0;
    while (from < to) {
        const uint32_t length = length_at(buffer, from, to);
        units += units_of_character(length, buffer.encoding);
        from += length;
    }
    return units;
}

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// The offset of a position, counted from the nearest known place on its line.
Result<Point> locate(const EditBuffer& buffer, Position position, const std::optional<Point>& hint) {
    if (position.line >= line_count(buffer))
        return failure("line " + std::to_string(position.line) + " is past the end of the document (" +
                       std::to_string(line_count(buffer)) + " lines)");
    const uint32_t start = line_start(buffer, position.line);
    const uint32_t end = content_end(buffer, position.line);
    const uint32_t wanted = position.character;
    // The line's start is the fallback and needs no earlier edit. If the last edit ended at unit
    // 100 and unit 90 is wanted, the loop below picks that point and scans 10 units instead of 90.
    // Its check against `end` matters when a CR was just inserted before an LF: the edit then
    // ended inside the break, where no position may lie.
    Point at{start, position.line, 0};
    for (const std::optional<Point>& known : {buffer.last_edit_end, hint})
        if (known && known->line == position.line && known->offset >= start && known->offset <= end &&
            distance(known->units, wanted) < distance(at.units, wanted))
            at = *known;
    if (at.units <= wanted) {
        while (at.offset < end && at.units < wanted) {
            const uint32_t length = length_at(buffer, at.offset, end);
            at.units += units_of_character(length, buffer.encoding);
            at.offset += length;
        }
    } else {
        // Going back from unit 4 over a character of two units to reach unit 3 leaves 2, which the
        // check below refuses.
        while (at.offset > start && at.units > wanted) {
            const uint32_t length = length_before(buffer, at.offset, start);
            at.units -= units_of_character(length, buffer.encoding);
            at.offset -= length;
        }
    }
    // Short of the count only when the line ended first (then the position
    // means the line's end) or a step back went past it.
    if (at.units > wanted || (at.units < wanted && at.offset < end))
        return failure("character " + std::to_string(wanted) + " of line " + std::to_string(position.line) +
                       " falls inside a character");
    return at;
}

// Moves only the bytes between the old and the new gap, so the cost is the distance. With "abcd"
// before the gap and "ef" after it (stored as "fe"), a move to 2 leaves "ab" and "fedc". The text
// size stays the same, so `size` converts line starts in both directions. A line start equal to
// the gap belongs to the front list.
void move_gap(EditBuffer& buffer, uint32_t gap) {
    const size_t size = text_size(buffer);
    if (gap < buffer.before.size()) {
        buffer.after_reversed.append(buffer.before.rbegin(), buffer.before.rbegin() + (buffer.before.size() - gap));
        buffer.before.resize(gap);
        // The first line start, 0, never moves.
        while (buffer.before_line_starts.back() > gap) {
            buffer.after_line_starts.push_back(static_cast<uint32_t>(size - buffer.before_line_starts.back()));
            buffer.before_line_starts.pop_back();
        }
    } else if (gap > buffer.before.size()) {
        const size_t count = gap - buffer.before.size();
        buffer.before.append(buffer.after_reversed.rbegin(), buffer.after_reversed.rbegin() + count);
        buffer.after_reversed.resize(buffer.after_reversed.size() - count);
        while (!buffer.after_line_starts.empty() && size - buffer.after_line_starts.back() <= gap) {
            buffer.before_line_starts.push_back(static_cast<uint32_t>(size - buffer.after_line_starts.back()));
            buffer.after_line_starts.pop_back();
        }
    }
}

}  // namespace

// The gap begins at the text's end, so the text and its ascending line starts are taken over as
// the front half unchanged.
EditBuffer make_edit_buffer(std::string text, std::vector<uint32_t> line_starts, PositionEncoding encoding) {
    return EditBuffer{encoding, std::move(text), {}, std::move(line_starts), {}, std::nullopt};
}

size_t text_size(const EditBuffer& buffer) { return buffer.before.size() + buffer.after_reversed.size(); }

Result<LocatedRange> locate_range(const EditBuffer& buffer, Range range) {
    auto start = locate(buffer, range.start, std::nullopt);
    if (!start) return std::unexpected(std::move(start.error()));
    // The start serves as a hint, so a range within one long line is not scanned twice from the
    // line's beginning.
    auto end = locate(buffer, range.end, *start);
    if (!end) return std::unexpected(std::move(end.error()));
    if (end->offset < start->offset) return failure("the range ends before it starts");
    return LocatedRange{start->offset, end->offset, *start};
}

void replace_range(EditBuffer& buffer, const LocatedRange& range, std::string_view text) {
    const uint32_t start = range.start;
    // Read before the line starts are changed; it tells below whether the edit still ends on the
    // line it began on.
    const uint32_t old_line_start = line_start(buffer, range.start_point.line);
    move_gap(buffer, start);
    // Line starts inside the removed bytes, or right after them, go with them.
    const size_t size = text_size(buffer);
    while (!buffer.after_line_starts.empty() && size - buffer.after_line_starts.back() <= range.end)
        buffer.after_line_starts.pop_back();
    // The end of the reversed half is the text nearest the gap, so shortening it removes exactly
    // the range. Line starts further on keep their distances from the end.
    buffer.after_reversed.resize(buffer.after_reversed.size() - (range.end - start));
    // Whether a line starts at an offset depends on the bytes on both sides
    // of it; those that changed are from `start` to the new gap.
    if (start > 0 && buffer.before_line_starts.back() == start) buffer.before_line_starts.pop_back();
    buffer.before.append(text);
    const auto gap = static_cast<uint32_t>(buffer.before.size());
    // Offsets from `start` to the gap are tested again, both ends included. Inserting LF at offset
    // 2 of "a", CR, "b" shows why: the line start at 2 is dropped, since CR and LF now form one
    // break, and 3 is added.
    for (uint32_t offset = start > 0 ? start : 1; offset <= gap; ++offset)
        if (starts_line(buffer, offset)) buffer.before_line_starts.push_back(offset);

    const uint32_t line_begin = buffer.before_line_starts.back();
    const auto line = static_cast<uint32_t>(buffer.before_line_starts.size() - 1);
    // The known count is extended only if the line has kept both its number and its start. In the
    // example above the number stays 1 but the start moves from 2 to 3, so units are counted
    // afresh from the new start.
    const uint32_t units = line_begin == old_line_start && line == range.start_point.line
                               ? range.start_point.units + units_between(buffer, start, gap)
                               : units_between(buffer, line_begin, gap);
    buffer.last_edit_end = Point{gap, line, units};
}

void replace_text(EditBuffer& buffer, std::string text) {
    std::vector<uint32_t> line_starts = line_starts_of(text);
    // The rebuilt buffer has no last edit point; the old one would refer to text that is gone.
    buffer = make_edit_buffer(std::move(text), std::move(line_starts), buffer.encoding);
}

EditedText take_text(EditBuffer& buffer) {
    // With the gap at the end the back half is empty, so the front text and its line starts are
    // the complete result and can be moved out.
    move_gap(buffer, static_cast<uint32_t>(text_size(buffer)));
    EditedText edited{std::move(buffer.before), std::move(buffer.before_line_starts)};
    // Even an empty text has one line start, 0, which the other functions rely on finding.
    buffer = make_edit_buffer({}, {0}, buffer.encoding);
    return edited;
}

}  // namespace tarnwick::server
