#include "output/json_writer.h"

#include <algorithm>

namespace tarnwick {

namespace {
void append_indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

void write_value(std::string& out, const JsonValue& value, size_t depth);

void write_array(std::string& out, const JsonArray& array, size_t depth) {
    if (array.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (size_t i = 0; i < array.size(); ++i) {
        append_indent(out, depth + 1);
        write_value(out, array[i], depth + 1);
        out += i + 1 < array.size() ? ",\n" : "\n";
    }
    append_indent(out, depth);
    out += ']';
}

void write_object(std::string& out, const JsonObject& object, size_t depth) {
    if (object.empty()) {
        out += "{}";
        return;
    }
    // Members print in key byte order whatever order they were built in.
    std::vector<const JsonMember*> members;
    members.reserve(object.size());
    for (const JsonMember& m : object) members.push_back(&m);
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember* a, const JsonMember* b) { return a->first < b->first; });
    out += "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        append_indent(out, depth + 1);
        append_json_string(out, members[i]->first);
        out += ": ";
        write_value(out, members[i]->second, depth + 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    append_indent(out, depth);
    out += '}';
}

void write_value(std::string& out, const JsonValue& value, size_t depth) {
    if (const auto* s = std::get_if<std::string>(&value.value)) {
        append_json_string(out, *s);
    } else if (const auto* n = std::get_if<uint32_t>(&value.value)) {
        out += std::to_string(*n);
    } else if (const auto* a = std::get_if<JsonArray>(&value.value)) {
        write_array(out, *a, depth);
    } else {
        write_object(out, std::get<JsonObject>(value.value), depth);
    }
}
}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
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

std::string write_json(const JsonValue& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

}  // namespace tarnwick
