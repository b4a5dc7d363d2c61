/*
 * Builds indented JSON by appending to one string, with a stack of open containers to say what
 * separator and indentation come next. Keys, values and opening brackets all pass through
 * json_begin_value first, which writes that layout. A key sets after_key, and the value written
 * next clears it, so a member's value has to follow its key directly. json_close needs a container
 * still open.
 */
#include "output/json_writer.h"

#include <charconv>

#include "base/byte_scan.h"

namespace tarnwick {

namespace {
void append_indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }
}  // namespace

// After a key a value follows on the same line; inside a container it goes
// on a line of its own after the previous item's comma.
void json_begin_value(JsonWriter& writer) {
    if (writer.after_key) {
        writer.after_key = false;
        return;
    }
    // At the top level there is nothing to separate, so the document starts without a line break.
    if (writer.open.empty()) return;
    writer.out += writer.open.back().has_items ? ",\n" : "\n";
    writer.open.back().has_items = true;
    append_indent(writer.out, writer.open.size());
}

namespace {
void open_container(JsonWriter& writer, char opening, char closing) {
    json_begin_value(writer);
    writer.out += opening;
    // Pushed only after the bracket is placed, so the bracket is laid out as an item of the parent
    // and the contents go one level deeper.
    writer.open.push_back({closing, false});
}
}  // namespace

void json_open_object(JsonWriter& writer) { open_container(writer, '{', '}'); }
void json_open_array(JsonWriter& writer) { open_container(writer, '[', ']'); }

void json_close(JsonWriter& writer) {
    const JsonOpenContainer container = writer.open.back();
    // Popped before indenting, so the closing bracket lines up with the line that opened it; an
    // empty container closes at once, as in "[]".
    writer.open.pop_back();
    if (container.has_items) {
        writer.out += '\n';
        append_indent(writer.out, writer.open.size());
    }
    writer.out += container.closing;
}

void json_key(JsonWriter& writer, std::string_view key) {
    json_begin_value(writer);
    append_json_string(writer.out, key);
    writer.out += ": ";
    writer.after_key = true;
}

void json_string(JsonWriter& writer, std::string_view text) {
    json_begin_value(writer);
    append_json_string(writer.out, text);
}

void json_number(JsonWriter& writer, uint32_t number) {
    json_begin_value(writer);
    // The largest uint32_t, 4294967295, has ten digits, so to_chars always has room.
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    writer.out.append(digits, end);
}

void json_member(JsonWriter& writer, std::string_view key, std::string_view text) {
    json_key(writer, key);
    json_string(writer, text);
}

void json_member(JsonWriter& writer, std::string_view key, uint32_t number) {
    json_key(writer, key);
    json_number(writer, number);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Only control characters, quotes and backslashes are looked at; the
    // runs between them are copied whole.
    const auto flagged = [](uint64_t word) {
        return byte_scan::below(word, 0x20) | byte_scan::equal(word, '"') | byte_scan::equal(word, '\\');
    };
    // Takes the byte as unsigned: a signed one from 0x80 up would be negative and count as a
    // control character.
    const auto look_at = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; };
    out += '"';
    size_t plain = 0;
    for (size_t i = byte_scan::next_flagged(text, 0, flagged, look_at); i < text.size();
         i = byte_scan::next_flagged(text, i + 1, flagged, look_at)) {
        // For a"b the quote is at 1: "a" is copied, plain becomes 2, and the append after the loop
        // adds "b".
        out.append(text, plain, i - plain);
        plain = i + 1;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text, plain);
    out += '"';
}

}  // namespace tarnwick
