// JUnit XML: one test suite per file with diagnostics, one failing test case
// per diagnostic, the counts in attributes. Texts are shown as the concise
// format shows them (control characters, line breaks included, as visible
// escapes such as \x1b), which also keeps out every character that XML 1.0
// forbids; the noncharacters U+FFFE and U+FFFF, also forbidden, are written
// as \ufffe and \uffff, and bytes that are not UTF-8 as U+FFFD.
#include "output/output_source.h"
#include "base/utf8_text.h"

namespace tarnwick {

namespace {

void append_xml(std::string& out, std::string_view text) {
    std::string valid;
    append_valid_utf8(valid, text);
    std::string visible;
    append_visible(visible, valid);
    std::string_view rest = visible;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;  // a raw tab in an attribute would read as a space
            default:
                if (rest.substr(i).starts_with("\xEF\xBF\xBE") || rest.substr(i).starts_with("\xEF\xBF\xBF")) {
                    out += rest[i + 2] == '\xBE' ? "\\ufffe" : "\\uffff";
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
}

std::string count_attributes(size_t count) {
    const std::string n = std::to_string(count);
    return " tests=\"" + n + "\" failures=\"" + n + "\" errors=\"0\" skipped=\"0\"";
}

void append_testcase(std::string& out, const Diagnostic& d) {
    const std::string line = std::to_string(d.start_line);
    const std::string position = line + ":" + std::to_string(d.start_column);
    out += "    <testcase name=\"";
    append_xml(out, std::string(as_str(d.code)) + " " + std::string(rule_label(d.code)) + " at " + position);
    out += "\" classname=\"";
    append_xml(out, d.path);
    out += "\" file=\"";
    append_xml(out, d.path);
    out += "\" line=\"" + line + "\">\n      <failure type=\"";
    out += as_str(d.code);
    out += "\" message=\"";
    append_xml(out, d.message);
    out += "\">";
    append_xml(out, d.path);
    out += ":" + position + ": ";
    out += as_str(d.code);
    out += ' ';
    append_xml(out, d.message);
    out += "</failure>\n    </testcase>\n";
}

}  // namespace

void render_junit(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    const size_t total = diagnostics.size();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tarnwick\"" +
                       count_attributes(total) + (total == 0 ? "/>\n" : ">\n");
    std::fwrite(text.data(), 1, text.size(), out);
    if (total == 0) return;
    for_each_path_group(diagnostics, [&](const DiagnosticRange& group) {
        text = "  <testsuite name=\"";
        append_xml(text, group.first->path.view());
        text += "\"" + count_attributes(group.size()) + ">\n";
        for (const Diagnostic& d : group) {
            append_testcase(text, d);
            // One test case at a time, so the document is never held whole.
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
        text = "  </testsuite>\n";
        std::fwrite(text.data(), 1, text.size(), out);
    });
    std::fputs("</testsuites>\n", out);
}

}  // namespace tarnwick
