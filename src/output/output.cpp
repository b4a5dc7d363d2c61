#include "output/output.h"

#include <string_view>

#include "output/json_writer.h"

namespace tarnwick {

namespace {
constexpr std::string_view kSarifSchema = "https://json.schemastore.org/sarif-2.1.0.json";

JsonValue str(std::string_view text) { return JsonValue{std::string(text)}; }
JsonValue num(uint32_t n) { return JsonValue{n}; }
JsonValue obj(JsonObject members) { return JsonValue{std::move(members)}; }
JsonValue arr(JsonArray items) { return JsonValue{std::move(items)}; }
JsonValue text_object(std::string_view text) { return obj({{"text", str(text)}}); }

JsonValue json_position(uint32_t byte, uint32_t column, uint32_t line) {
    return obj({{"byte", num(byte)}, {"column", num(column)}, {"line", num(line)}});
}

JsonValue json_diagnostic(const Diagnostic& d) {
    return obj({
        {"code", str(as_str(d.code))},
        {"message", str(d.message)},
        {"path", str(d.path)},
        {"range", obj({{"end", json_position(d.end_byte, d.end_column, d.end_line)},
                       {"start", json_position(d.start_byte, d.start_column, d.start_line)}})},
    });
}

JsonValue sarif_result(const Diagnostic& d) {
    JsonValue region = obj({{"endColumn", num(d.end_column)},
                            {"endLine", num(d.end_line)},
                            {"startColumn", num(d.start_column)},
                            {"startLine", num(d.start_line)}});
    JsonValue location = obj({{"physicalLocation",
                               obj({{"artifactLocation", obj({{"uri", str(d.path)}})},
                                    {"region", std::move(region)}})}});
    return obj({
        {"level", str("error")},
        {"locations", arr({std::move(location)})},
        {"message", text_object(d.message)},
        {"ruleId", str(as_str(d.code))},
    });
}

JsonValue sarif_rule(const RuleInfo& rule) {
    return obj({
        {"fullDescription", text_object(rule.description)},
        {"id", str(as_str(rule.code))},
        {"shortDescription", text_object(rule.name)},
    });
}
}  // namespace

// A concise line must stay one line and must not drive the terminal, so
// line breaks and other control characters of a path or message are
// written as escapes in the style of Python's repr: C0 controls but the tab,
// DEL and C1 controls as \n, \r or \xHH, and the line and paragraph
// separators U+2028 and U+2029 as \u2028 and \u2029. The tab and the
// backslash stay as they are, so a text without such characters prints
// exactly as stored (Python annotations often hold backslashes).
void append_visible(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t plain = 0;  // start of the text not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = byte(i);
        unsigned code;  // the character to escape
        size_t length;  // its UTF-8 length
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            code = c, length = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            code = byte(i + 1), length = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
            code = byte(i + 2) == 0xA8 ? 0x2028 : 0x2029, length = 3;
        } else {
            continue;
        }
        out.append(text, plain, i - plain);
        if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code < 0x100) {
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        } else {
            out += code == 0x2028 ? "\\u2028" : "\\u2029";
        }
        i += length - 1;
        plain = i + 1;
    }
    out.append(text, plain);
}

void render_concise(const std::vector<Diagnostic>& diagnostics, std::FILE* out) {
    std::string line;
    for (const Diagnostic& d : diagnostics) {
        line.clear();
        append_visible(line, d.path);
        line += ':';
        line += std::to_string(d.start_line);
        line += ':';
        line += std::to_string(d.start_column);
        line += ": ";
        line += as_str(d.code);
        line += ' ';
        append_visible(line, d.message);
        line += '\n';
        // A failed write (closed pipe) is noticed by the caller through the
        // stream's error state; later lines would fail the same way.
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return;
    }
}

std::string render_json(const std::vector<Diagnostic>& diagnostics) {
    JsonArray items;
    items.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) items.push_back(json_diagnostic(d));
    return write_json(obj({{"diagnostics", arr(std::move(items))}, {"version", num(1)}}));
}

std::string render_sarif(const std::vector<Diagnostic>& diagnostics) {
    JsonArray results;
    results.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) results.push_back(sarif_result(d));
    JsonArray rules;
    for (const RuleInfo& rule : RULES) rules.push_back(sarif_rule(rule));
    JsonValue driver = obj({{"name", str("tarnwick")}, {"rules", arr(std::move(rules))}});
    JsonValue run = obj({{"results", arr(std::move(results))}, {"tool", obj({{"driver", std::move(driver)}})}});
    return write_json(obj({
        {"$schema", str(kSarifSchema)},
        {"runs", arr({std::move(run)})},
        {"version", str("2.1.0")},
    }));
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

}  // namespace tarnwick
