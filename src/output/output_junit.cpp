// JUnit XML: one test suite per file with diagnostics, one failing test case
// per diagnostic, the counts in attributes. Texts are shown as the concise
// format shows them (control characters, line breaks included, as visible
// escapes such as \x1b), which also keeps out every character that XML 1.0
// forbids; the noncharacters U+FFFE and U+FFFF, also forbidden, are written
// as \ufffe and \uffff, and bytes that are not UTF-8 as U+FFFD.
#include <charconv>
#include <optional>
#include <vector>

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

// A test case's text is made of the same parts for every diagnostic of
// one kind in one list, with the line and column between them:
//     <testcase name="{code} {rule} at {line}:{column}" classname="{path}" file="{path}" line="{line}">
//       <failure type="{code}" message="{message}">{path}:{line}:{column}: {code} {message}</failure>
//     </testcase>
// The parts are made once (escaping goes character by character, so a text
// escaped in parts is the whole escaped).
struct TestcaseParts {
    std::string name;     // before the name's line
    std::string file;     // from after the name's column to the line attribute's value
    std::string failure;  // from after that value to the failure text's line
    std::string rest;     // after the failure text's column
};

TestcaseParts testcase_parts(const FileDiagnostics& file, uint32_t kind) {
    const RuleCode code = file.kinds[kind].code;
    std::string path;
    append_xml(path, file.path.view());
    std::string message;
    append_xml(message, file.kinds[kind].message.view());
    TestcaseParts parts;
    parts.name = "    <testcase name=\"";
    append_xml(parts.name, std::string(as_str(code)) + " " + std::string(rule_label(code)) + " at ");
    parts.file = "\" classname=\"" + path + "\" file=\"" + path + "\" line=\"";
    parts.failure = "\">\n      <failure type=\"" + std::string(as_str(code)) + "\" message=\"" + message + "\">" + path + ":";
    parts.rest = ": " + std::string(as_str(code)) + " " + message + "</failure>\n    </testcase>\n";
    return parts;
}

}  // namespace

void render_junit(const DiagnosticList& diagnostics, const RenderContext&, std::FILE* out) {
    const size_t total = diagnostics.size();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tarnwick\"" +
                       count_attributes(total) + (total == 0 ? "/>\n" : ">\n");
    if (total == 0) {
        std::fwrite(text.data(), 1, text.size(), out);
        return;
    }
    // Written out a mebibyte at a time, so the document is never held whole.
    constexpr size_t kWriteBytes = size_t{1} << 20;
    bool failed = false;
    auto write = [&] {
        failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
        text.clear();
    };
    const FileDiagnostics* parts_file = nullptr;
    std::vector<std::optional<TestcaseParts>> parts;  // of parts_file's kinds
    for (const DiagnosticRange& group : path_groups(diagnostics)) {
        text += "  <testsuite name=\"";
        append_xml(text, group.first->path.view());
        text += "\"" + count_attributes(group.size()) + ">\n";
        for (DiagnosticIterator it = group.begin(); it != group.end(); ++it) {
            if (&it.file() != parts_file) {
                parts_file = &it.file();
                parts.assign(parts_file->kinds.size(), std::nullopt);
            }
            std::optional<TestcaseParts>& p = parts[it.kind()];
            if (!p) p = testcase_parts(it.file(), it.kind());
            char line[11], column[11];
            const std::string_view line_text(line, static_cast<size_t>(std::to_chars(line, line + 10, it->start_line).ptr - line));
            const std::string_view column_text(column,
                                               static_cast<size_t>(std::to_chars(column, column + 10, it->start_column).ptr - column));
            text += p->name;
            text += line_text;
            text += ':';
            text += column_text;
            text += p->file;
            text += line_text;
            text += p->failure;
            text += line_text;
            text += ':';
            text += column_text;
            text += p->rest;
            if (text.size() >= kWriteBytes) write();
            if (failed) return;
        }
        text += "  </testsuite>\n";
    }
    text += "</testsuites>\n";
    write();
}

}  // namespace tarnwick
