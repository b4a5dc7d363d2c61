/*
 * Writes indented JSON text directly into the string of a JsonWriter. The calls arrive in document
 * order; begin_value places the separator, line break and indentation before each item, guided by
 * the stack of open containers and the after_key flag. A key must be followed by its value, and
 * each opened container needs its own json_close.
 */
#include "output/json_writer.h"

#include <charconv>

namespace tarnwick {

namespace {
void append_indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

// Starts a value: after a key it follows on the same line, inside a
// container it goes on a line of its own after the previous item's comma.
void begin_value(JsonWriter& writer) {
    if (writer.after_key) {
        writer.after_key = false;
        return;
    }
    // A value at the top level gets neither line break nor indentation.
    if (writer.open.empty()) return;
    writer.out += writer.open.back().has_items ? ",\n" : "\n";
    writer.open.back().has_items = true;
    append_indent(writer.out, writer.open.size());
}

void open_container(JsonWriter& writer, char opening, char closing) {
    // Must come before the push: the new container is an item of the one around it and takes its
    // comma and indentation from there.
    begin_value(writer);
    writer.out += opening;
    writer.open.push_back({closing, false});
}
}  // namespace

void json_open_object(JsonWriter& writer) { open_container(writer, '{', '}'); }
void json_open_array(JsonWriter& writer) { open_container(writer, '[', ']'); }

// Needs an open container. It is popped before indenting, so the closing bracket lines up with the
// line that opened it; without items it follows the opening directly, as in "[]".
void json_close(JsonWriter& writer) {
    const JsonOpenContainer container = writer.open.back();
    writer.open.pop_back();
    if (container.has_items) {
        writer.out += '\n';
        append_indent(writer.out, writer.open.size());
    }
    writer.out += container.closing;
}

void json_key(JsonWriter& writer, std::string_view key) {
    begin_value(writer);
    append_json_string(writer.out, key);
    writer.out += ": ";
    writer.after_key = true;
}

void json_string(JsonWriter& writer, std::string_view text) {
    begin_value(writer);
    append_json_string(writer.out, text);
}

void json_number(JsonWriter& writer, uint32_t number) {
    begin_value(writer);
    // Ten digits hold the largest uint32_t, 4294967295; to_chars adds no terminator.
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
    out += '"';
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20 without
        // this cast.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace tarnwick
