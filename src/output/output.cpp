#include "output/output.h"

#include <string_view>
#include <utility>

#include "output/json_writer.h"
#include "pyparser/utf8.h"

namespace tarnwick {

namespace {
constexpr std::string_view kSarifSchema = "https://json.schemastore.org/sarif-2.1.0.json";

// Member keys below are written in byte order, the order the documents
// have always printed them in.

void write_text_object(JsonWriter& w, std::string_view text) {
    json_open_object(w);
    json_member(w, "text", text);
    json_close(w);
}

void write_position(JsonWriter& w, uint32_t byte, uint32_t column, uint32_t line) {
    json_open_object(w);
    json_member(w, "byte", byte);
    json_member(w, "column", column);
    json_member(w, "line", line);
    json_close(w);
}

void write_diagnostic(JsonWriter& w, const Diagnostic& d) {
    json_open_object(w);
    json_member(w, "code", as_str(d.code));
    json_member(w, "message", d.message);
    json_member(w, "path", d.path);
    json_key(w, "range");
    json_open_object(w);
    json_key(w, "end");
    write_position(w, d.end_byte, d.end_column, d.end_line);
    json_key(w, "start");
    write_position(w, d.start_byte, d.start_column, d.start_line);
    json_close(w);  // range
    json_close(w);
}

void write_sarif_result(JsonWriter& w, const Diagnostic& d) {
    json_open_object(w);
    json_member(w, "level", "error");
    json_key(w, "locations");
    json_open_array(w);
    json_open_object(w);
    json_key(w, "physicalLocation");
    json_open_object(w);
    json_key(w, "artifactLocation");
    json_open_object(w);
    json_member(w, "uri", d.path);
    json_close(w);
    json_key(w, "region");
    json_open_object(w);
    json_member(w, "endColumn", d.end_column);
    json_member(w, "endLine", d.end_line);
    json_member(w, "startColumn", d.start_column);
    json_member(w, "startLine", d.start_line);
    json_close(w);  // region
    json_close(w);  // physicalLocation
    json_close(w);  // location
    json_close(w);  // locations
    json_key(w, "message");
    write_text_object(w, d.message);
    json_member(w, "ruleId", as_str(d.code));
    json_close(w);
}

void write_sarif_rule(JsonWriter& w, const RuleInfo& rule) {
    json_open_object(w);
    json_key(w, "fullDescription");
    write_text_object(w, rule.description);
    json_member(w, "id", as_str(rule.code));
    json_key(w, "shortDescription");
    write_text_object(w, rule.name);
    json_close(w);
}

// Room for the whole document, reserved once: a string that grows by
// doubling copies itself and briefly holds up to three times the text.
// `frame_bytes` bounds one finding's text without its path and message
// (ten-digit numbers included); texts count as written, with an eighth more
// for escapes. Should escapes exceed that, the string still grows as usual.
JsonWriter writer_for(const DiagnosticList& diagnostics, size_t frame_bytes) {
    constexpr size_t kHeadAndRulesBytes = 64 * 1024;
    size_t text_bytes = 0;
    for (const Diagnostic& d : diagnostics) text_bytes += d.path.size() + d.message.size();
    JsonWriter writer;
    writer.out.reserve(kHeadAndRulesBytes + diagnostics.size() * frame_bytes + text_bytes + text_bytes / 8);
    return writer;
}
}  // namespace

// A concise line must stay one line and must not drive the terminal, so
// line breaks and other control characters of a path or message are
// written as escapes in the style of Python's repr: C0 controls but the tab,
// DEL and C1 controls as \n, \r or \xHH; the line and paragraph separators
// and the bidirectional controls, which could reorder what a reader sees,
// as \uHHHH; each byte that is not part of a UTF-8 character as \xHH. The
// tab and the backslash stay as they are, so a text without such characters
// prints exactly as stored (Python annotations often hold backslashes).
void append_visible(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t plain = 0;  // start of the text not yet copied
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = c;  // a byte that is not UTF-8 stands for itself
        size_t length = 1;
        bool escape;
        if (c < 0x80) {
            escape = (c < 0x20 && c != '\t') || c == 0x7F;
        } else if (const int n = pyparser::decode_utf8(text, i, code); n == 0) {
            code = c;
            escape = true;
        } else {
            length = static_cast<size_t>(n);
            escape = code <= 0x9F || code == 0x2028 || code == 0x2029 || is_bidi_control(code);
        }
        if (!escape) {
            i += length;
            continue;
        }
        out.append(text, plain, i - plain);
        if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else {
            out += code < 0x100 ? "\\x" : "\\u";
            for (int shift = code < 0x100 ? 4 : 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
        }
        i += length;
        plain = i;
    }
    out.append(text, plain);
}

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_visible(out, text);
    return out;
}

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void render_concise(const DiagnosticList& diagnostics, std::FILE* out) {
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

std::string render_json(const DiagnosticList& diagnostics) {
    JsonWriter w = writer_for(diagnostics, 384);
    json_open_object(w);
    json_key(w, "diagnostics");
    json_open_array(w);
    for (const Diagnostic& d : diagnostics) write_diagnostic(w, d);
    json_close(w);
    json_member(w, "version", 1);
    json_close(w);
    return std::move(w.out);
}

std::string render_sarif(const DiagnosticList& diagnostics) {
    JsonWriter w = writer_for(diagnostics, 640);
    json_open_object(w);
    json_member(w, "$schema", kSarifSchema);
    json_key(w, "runs");
    json_open_array(w);
    json_open_object(w);
    json_key(w, "results");
    json_open_array(w);
    for (const Diagnostic& d : diagnostics) write_sarif_result(w, d);
    json_close(w);
    json_key(w, "tool");
    json_open_object(w);
    json_key(w, "driver");
    json_open_object(w);
    json_member(w, "name", "tarnwick");
    json_key(w, "rules");
    json_open_array(w);
    for (const RuleInfo& rule : RULES) write_sarif_rule(w, rule);
    json_close(w);  // rules
    json_close(w);  // driver
    json_close(w);  // tool
    json_close(w);  // run
    json_close(w);  // runs
    json_member(w, "version", "2.1.0");
    json_close(w);
    return std::move(w.out);
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

}  // namespace tarnwick
