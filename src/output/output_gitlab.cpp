// A GitLab Code Quality report: a JSON array with one issue per diagnostic.
// GitLab tells new findings from old ones by the fingerprint, so it must not
// change when unrelated lines move: it hashes the path, the code and the
// flagged source text (white space runs folded, so re-indenting does not
// count) with the number of earlier findings of the same path, code and
// text, never byte offsets or lines. Identical findings differ in that
// number. A range that flags nothing (a syntax error at a point) stands for
// its whole line; without the source, the message stands for the text.
#include <optional>
#include <unordered_map>
#include <vector>

#include "output/escaped_texts.h"
#include "output/json_writer.h"
#include "output/output_source.h"
#include "base/stable_hash.h"
#include "base/utf8_text.h"

namespace tarnwick {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The flagged text with white space runs folded to one space and trimmed.
std::string folded(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char c : text) {
        if (is_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += c;
    }
    return out;
}

// What the fingerprint takes as the finding's text; at most kLineScanLimit
// bytes of it, so nested long ranges cost no more than short ones.
std::string flagged_text(PathSource& source, const Diagnostic& d) {
    auto spot = locate(source, d);
    if (!spot) return "message:" + std::string(d.message);
    uint32_t begin = d.start_byte;
    uint32_t end = d.end_byte;
    if (begin == end) {
        begin = spot->line_start;
        end = find_line_end(spot->text, d.start_byte).value_or(d.start_byte);
    }
    return "source:" + folded(spot->text.substr(begin, std::min(end - begin, kLineScanLimit)));
}

void append_string(std::string& out, std::string_view text) {
    std::string valid;
    append_valid_utf8(valid, text);
    append_json_string(out, valid);
}

// An issue's text but for its fingerprint and positions is the same for
// every diagnostic of one kind in one list: made once.
struct IssueParts {
    std::string head;  // to the fingerprint's value
    std::string mid;   // from after it to the begin line
};

IssueParts issue_parts(const FileDiagnostics& file, uint32_t kind) {
    const RuleCode code = file.kinds[kind].code;
    IssueParts parts;
    parts.head = "  {\n    \"description\": ";
    append_string(parts.head, file.kinds[kind].message.view());
    parts.head += ",\n    \"check_name\": ";
    append_json_string(parts.head, as_str(code));
    parts.head += ",\n    \"fingerprint\": \"";
    // A file that does not parse hides everything after the error.
    parts.mid = "\",\n    \"severity\": ";
    append_json_string(parts.mid, code == RuleCode::TWK000 ? "critical" : "major");
    parts.mid += ",\n    \"location\": {\n      \"path\": ";
    append_string(parts.mid, file.path.view());
    parts.mid += ",\n      \"positions\": {\n        \"begin\": {\"line\": ";
    return parts;
}

void append_issue(std::string& out, const IssueParts& parts, const Diagnostic& d, std::string_view fingerprint) {
    out += parts.head;
    out += fingerprint;
    out += parts.mid;
    append_decimal(out, d.start_line);
    out += ", \"column\": ";
    append_decimal(out, d.start_column);
    out += "},\n        \"end\": {\"line\": ";
    append_decimal(out, d.end_line);
    out += ", \"column\": ";
    append_decimal(out, d.end_column);
    out += "}\n      }\n    }\n  }";
}

}  // namespace

void render_gitlab(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out) {
    if (diagnostics.empty()) {
        std::fputs("[]\n", out);
        return;
    }
    // Written out a mebibyte at a time.
    constexpr size_t kWriteBytes = size_t{1} << 20;
    std::string text = "[\n";
    bool first = true;
    const FileDiagnostics* parts_file = nullptr;
    std::vector<std::optional<IssueParts>> parts;  // of parts_file's kinds
    for (const DiagnosticRange& group : path_groups(diagnostics)) {
        GroupSources sources{context, {}};
        std::unordered_map<uint64_t, uint64_t> seen;  // code and text -> findings so far
        for (DiagnosticIterator it = group.begin(); it != group.end(); ++it) {
            const Diagnostic& d = *it;
            StableHash finding;
            finding.field(as_str(d.code));
            finding.field(flagged_text(sources.of(d), d));
            const uint64_t occurrence = seen[finding.finish()]++;
            StableHash print;
            print.field(d.path);
            print.number(finding.finish());
            print.number(occurrence);

            if (&it.file() != parts_file) {
                parts_file = &it.file();
                parts.assign(parts_file->kinds.size(), std::nullopt);
            }
            std::optional<IssueParts>& p = parts[it.kind()];
            if (!p) p = issue_parts(it.file(), it.kind());
            if (!first) text += ",\n";
            first = false;
            append_issue(text, *p, d, hex16(print.finish()));
            if (text.size() < kWriteBytes) continue;
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return;
            text.clear();
        }
    }
    text += "\n]\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace tarnwick
