#include "output/output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_scan.h"
#include "output/escaped_texts.h"
#include "output/json_writer.h"
#include "output/put_text.h"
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

// The diagnostics are many and their objects all alike: each is written as
// the fixed text the writer would make at its depth, with the parts of its
// kind and path made once (KindTexts) and the numbers between.

// Writes one item of the innermost array of `w` as `write` puts it at `at`,
// with room for `bytes`; `write` returns the end of what it wrote.
template <class Write>
void put_item(JsonWriter& w, size_t bytes, Write&& write) {
    json_begin_value(w);
    append_put(w.out, bytes, write);
}

// A "diagnostics" item up to its end byte: everything of it but the six numbers.
void append_json_head(std::string& out, const FileDiagnostics& file, uint32_t kind) {
    out += "{\n      \"code\": \"";
    out += as_str(file.kinds[kind].code);
    out += "\",\n      \"message\": ";
    append_json_string(out, file.kinds[kind].message.view());
    out += ",\n      \"path\": ";
    append_json_string(out, file.path.view());
    out += ",\n      \"range\": {\n        \"end\": {\n          \"byte\": ";
}

void write_diagnostic(JsonWriter& w, const std::string& head, const Diagnostic& d) {
    static constexpr std::string_view kColumn = ",\n          \"column\": ";
    static constexpr std::string_view kLine = ",\n          \"line\": ";
    static constexpr std::string_view kStart = "\n        },\n        \"start\": {\n          \"byte\": ";
    static constexpr std::string_view kEnd = "\n        }\n      }\n    }";
    put_item(w, head.size() + 2 * (kColumn.size() + kLine.size()) + kStart.size() + kEnd.size() + 60, [&](char* at) {
        at = put(at, head);
        at = put_number(at, d.end_byte);
        at = put(at, kColumn);
        at = put_number(at, d.end_column);
        at = put(at, kLine);
        at = put_number(at, d.end_line);
        at = put(at, kStart);
        at = put_number(at, d.start_byte);
        at = put(at, kColumn);
        at = put_number(at, d.start_column);
        at = put(at, kLine);
        at = put_number(at, d.start_line);
        return put(at, kEnd);
    });
}

// A "results" item's text before its numbers, and after them.
void append_sarif_head(std::string& out, const FileDiagnostics& file, uint32_t) {
    out += "{\n          \"level\": \"error\",\n          \"locations\": [\n            {\n"
           "              \"physicalLocation\": {\n                \"artifactLocation\": {\n"
           "                  \"uri\": ";
    append_json_string(out, file.path.view());
    out += "\n                },\n                \"region\": {\n                  \"endColumn\": ";
}

void append_sarif_tail(std::string& out, const FileDiagnostics& file, uint32_t kind) {
    out += "\n                }\n              }\n            }\n          ],\n          \"message\": {\n"
           "            \"text\": ";
    append_json_string(out, file.kinds[kind].message.view());
    out += "\n          },\n          \"ruleId\": \"";
    out += as_str(file.kinds[kind].code);
    out += "\"\n        }";
}

void write_sarif_result(JsonWriter& w, const std::string& head, const std::string& tail, const Diagnostic& d) {
    static constexpr std::string_view kEndLine = ",\n                  \"endLine\": ";
    static constexpr std::string_view kStartColumn = ",\n                  \"startColumn\": ";
    static constexpr std::string_view kStartLine = ",\n                  \"startLine\": ";
    put_item(w, head.size() + kEndLine.size() + kStartColumn.size() + kStartLine.size() + tail.size() + 40, [&](char* at) {
        at = put(at, head);
        at = put_number(at, d.end_column);
        at = put(at, kEndLine);
        at = put_number(at, d.end_line);
        at = put(at, kStartColumn);
        at = put_number(at, d.start_column);
        at = put(at, kStartLine);
        at = put_number(at, d.start_line);
        return put(at, tail);
    });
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
    // Each diagnostic counted with the longest message of its list: enough
    // without reading them all.
    size_t bytes = kHeadAndRulesBytes;
    for (const FileDiagnostics& file : diagnostics.files) {
        size_t longest = 0;
        for (const DiagnosticKind& kind : file.kinds) longest = std::max(longest, kind.message.view().size());
        const size_t text = file.path.view().size() + longest;
        bytes += file.size() * (frame_bytes + text + text / 8);
    }
    JsonWriter writer;
    // In pages of the ordinary size: on a virtual machine, huge pages cost
    // from a tenth to six times as much as these to fault in, as the host's
    // memory stands.
    writer.out.reserve(bytes);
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
    // Only control characters, DEL and non-ASCII bytes are looked at; the
    // runs between them are copied whole.
    const auto flagged = [](uint64_t word) {
        return byte_scan::below(word, 0x20) | byte_scan::equal(word, 0x7F) | byte_scan::non_ascii(word);
    };
    const auto look_at = [](unsigned char c) { return c < 0x20 || c >= 0x7F; };
    size_t plain = 0;  // start of the text not yet copied
    for (size_t i = byte_scan::next_flagged(text, 0, flagged, look_at); i < text.size();
         i = byte_scan::next_flagged(text, i, flagged, look_at)) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = c;  // a byte that is not UTF-8 stands for itself
        size_t length = 1;
        bool escape;
        if (c < 0x80) {
            escape = c != '\t';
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

namespace {
// One text's path and kinds as the concise format writes them: "{path}:"
// and ": {code} {message}\n", visible, each made on first use.
struct ConciseTexts {
    const FileDiagnostics* file = nullptr;
    std::string path;
    std::vector<std::string> tails;  // by kind number; empty until used

    void start(const FileDiagnostics& f) {
        file = &f;
        path.clear();
        append_visible(path, f.path.view());
        path += ':';
        tails.assign(f.kinds.size(), std::string());
    }
    const std::string& tail(uint32_t kind) {
        std::string& text = tails[kind];
        if (text.empty()) {
            text = ": ";
            text += as_str(file->kinds[kind].code);
            text += ' ';
            append_visible(text, file->kinds[kind].message.view());
            text += '\n';
        }
        return text;
    }
};
}  // namespace

void render_concise(const DiagnosticList& diagnostics, std::FILE* out) {
    if (diagnostics.empty()) return;
    // Lines gather in a buffer written out whenever the next would not fit.
    std::string buffer(size_t{1} << 20, '\0');
    size_t used = 0;
    auto write = [&] {
        const bool written = std::fwrite(buffer.data(), 1, used, out) == used;
        used = 0;
        return written;
    };
    // The texts of the list being read, and of the one before: standard
    // input and a checked file of the same name interleave.
    ConciseTexts texts[2];
    uint32_t line = 0;  // no line: lines count from 1
    char line_digits[11];
    char* line_digits_end = line_digits;
    for (DiagnosticIterator it = diagnostics.begin(); it != diagnostics.end(); ++it) {
        const FileDiagnostics& file = it.file();
        if (texts[0].file != &file) {
            std::swap(texts[0], texts[1]);
            if (texts[0].file != &file) texts[0].start(file);
        }
        const std::string& path = texts[0].path;
        const std::string& tail = texts[0].tail(it.kind());
        // Consecutive diagnostics share their line as a rule: its digits
        // and the colon after them are kept.
        if (it->start_line != line) {
            line = it->start_line;
            line_digits_end = std::to_chars(line_digits, line_digits + 10, line).ptr;
            *line_digits_end++ = ':';
        }
        const size_t line_length = static_cast<size_t>(line_digits_end - line_digits);
        // The column: at most ten digits.
        const size_t length = path.size() + line_length + 10 + tail.size();
        // A failed write (closed pipe) is noticed by the caller through the
        // stream's error state; later lines would fail the same way.
        if (used + length > buffer.size() && used > 0 && !write()) return;
        if (length > buffer.size()) buffer.resize(length);
        char* at = buffer.data() + used;
        std::memcpy(at, path.data(), path.size());
        at += path.size();
        std::memcpy(at, line_digits, line_length);
        at += line_length;
        if (it->start_column < 10) *at++ = static_cast<char>('0' + it->start_column);
        else at = std::to_chars(at, at + 10, it->start_column).ptr;
        std::memcpy(at, tail.data(), tail.size());
        at += tail.size();
        used = static_cast<size_t>(at - buffer.data());
    }
    if (used > 0) write();
}

std::string render_json(const DiagnosticList& diagnostics) {
    JsonWriter w = writer_for(diagnostics, 384);
    json_open_object(w);
    json_key(w, "diagnostics");
    json_open_array(w);
    KindTexts heads(append_json_head);
    for (DiagnosticIterator it = diagnostics.begin(); it != diagnostics.end(); ++it)
        write_diagnostic(w, heads.of(it.file(), it.kind()), *it);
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
    KindTexts heads(append_sarif_head), tails(append_sarif_tail);
    for (DiagnosticIterator it = diagnostics.begin(); it != diagnostics.end(); ++it)
        write_sarif_result(w, heads.of(it.file(), it.kind()), tails.of(it.file(), it.kind()), *it);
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
