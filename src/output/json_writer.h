// A pretty-printing JSON writer that renders straight into one string, as
// the output formats need it: a report of a few hundred thousand findings
// must not cost a value tree many times the size of its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Two-space indentation, "[]"/"{}" for empty containers, no final line
// feed. Callers write object members in key byte order; the formats' keys
// are fixed, so that order is the order of the calls.
struct JsonOpenContainer {
    char closing;  // ']' or '}'
    bool has_items;
};

struct JsonWriter {
    std::string out;
    std::vector<JsonOpenContainer> open;  // innermost last
    bool after_key = false;               // the next value follows "key: "
};

// Starts a value where the next one goes (after a key, or as the next item
// of the innermost array), for a caller that writes the value's text itself.
void json_begin_value(JsonWriter& writer);
void json_open_object(JsonWriter& writer);
void json_open_array(JsonWriter& writer);
void json_close(JsonWriter& writer);  // closes the innermost container
void json_key(JsonWriter& writer, std::string_view key);
void json_string(JsonWriter& writer, std::string_view text);
void json_number(JsonWriter& writer, uint32_t number);
void json_member(JsonWriter& writer, std::string_view key, std::string_view text);
void json_member(JsonWriter& writer, std::string_view key, uint32_t number);

// Appends a JSON string literal: control characters as \b \f \n \r \t or
// \u00xx (lower-case hex); "/" and non-ASCII text stay as they are.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarnwick
