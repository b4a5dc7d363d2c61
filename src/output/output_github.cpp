// GitHub Actions workflow commands, one line per diagnostic:
//   ::error title=TWK001 (broad-object-parameter),file=a.py,line=1,col=10,endLine=1,endColumn=16::message
// The runner decodes %25, %0D and %0A in the message, and also %3A and %2C
// in property values; those are the only escapes it knows. Other control
// characters are written as the concise format's visible escapes, so a
// line stays one command and never drives the log's terminal.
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
    std::string line;
    for (const Diagnostic& d : diagnostics) {
        line = "::error ";
        append_property(line, "title", std::string(as_str(d.code)) + " (" + std::string(rule_label(d.code)) + ")");
        line += ',';
        append_property(line, "file", d.path);
        line += ",line=" + std::to_string(d.start_line);
        line += ",col=" + std::to_string(d.start_column);
        line += ",endLine=" + std::to_string(d.end_line);
        line += ",endColumn=" + std::to_string(d.end_column);
        line += "::";
        append_escaped(line, d.message, false);
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return;
    }
}

}  // namespace tarnwick
