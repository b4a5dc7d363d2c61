// GitHub Actions workflow commands, one line per diagnostic:
//   ::error title=TWK001 (broad-object-parameter),file=a.py,line=1,col=10,endLine=1,endColumn=16::message
// The runner decodes %25, %0D and %0A in the message, and also %3A and %2C
// in property values; those are the only escapes it knows. Other control
// characters are written as the concise format's visible escapes, so a
// line stays one command and never drives the log's terminal.
#include "output/escaped_texts.h"
#include "output/output_source.h"

namespace tarnwick {

namespace {

void append_escaped(std::string& out, std::string_view text, bool property) {
    std::string visible;
    // Line breaks have escapes of their own: keep them out of append_visible.
    size_t plain = 0;
    auto flush = [&](size_t end) {
        visible.clear();
        append_visible(visible, text.substr(plain, end - plain));
        for (char c : visible) {
            if (c == '%') out += "%25";
            else if (property && c == ':') out += "%3A";
            else if (property && c == ',') out += "%2C";
            else out += c;
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        flush(i);
        out += text[i] == '\r' ? "%0D" : "%0A";
        plain = i + 1;
    }
    flush(text.size());
}

void append_property(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    append_escaped(out, value, true);
}

}  // namespace

void render_github(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    // The text before the line and after the last number, of each kind of
    // each list, made once; lines written out a mebibyte at a time.
    KindTexts heads([](std::string& head, const FileDiagnostics& file, uint32_t kind) {
        const RuleCode code = file.kinds[kind].code;
        head = "::error ";
        append_property(head, "title", std::string(as_str(code)) + " (" + std::string(rule_label(code)) + ")");
        head += ',';
        append_property(head, "file", file.path.view());
        head += ",line=";
    });
    KindTexts tails([](std::string& tail, const FileDiagnostics& file, uint32_t kind) {
        tail = "::";
        append_escaped(tail, file.kinds[kind].message.view(), false);
        tail += '\n';
    });
    constexpr size_t kWriteBytes = size_t{1} << 20;
    std::string text;
    for (DiagnosticIterator it = diagnostics.begin(); it != diagnostics.end(); ++it) {
        const Diagnostic& d = *it;
        text += heads.of(it.file(), it.kind());
        append_decimal(text, d.start_line);
        text += ",col=";
        append_decimal(text, d.start_column);
        text += ",endLine=";
        append_decimal(text, d.end_line);
        text += ",endColumn=";
        append_decimal(text, d.end_column);
        text += tails.of(it.file(), it.kind());
        if (text.size() < kWriteBytes) continue;
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return;
        text.clear();
    }
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace tarnwick
