// A small JSON value tree and its pretty printer, as the output formats
// need it: objects print their members sorted by key bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
    std::variant<std::string, uint32_t, JsonArray, JsonObject> value;
};

// Two-space indentation, "[]"/"{}" for empty containers, no final line feed.
std::string write_json(const JsonValue& value);

// Appends a JSON string literal: control characters as \b \f \n \r \t or
// \u00xx (lower-case hex); "/" and non-ASCII text stay as they are.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarnwick
