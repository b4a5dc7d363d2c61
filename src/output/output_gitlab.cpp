// A GitLab Code Quality report: a JSON array with one issue per diagnostic.
// GitLab tells new findings from old ones by the fingerprint, so it must not
// change when unrelated lines move: it hashes the path, the code and the
// flagged source text (white space runs folded, so re-indenting does not
// count) with the number of earlier findings of the same path, code and
// text, never byte offsets or lines. Identical findings differ in that
// number. A range that flags nothing (a syntax error at a point) stands for
// its whole line; without the source, the message stands for the text.
#include <unordered_map>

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

void append_position(std::string& out, uint32_t line, uint32_t column) {
    out += "{\"line\": " + std::to_string(line) + ", \"column\": " + std::to_string(column) + "}";
}

void append_issue(std::string& out, const Diagnostic& d, std::string_view fingerprint) {
    out += "  {\n    \"description\": ";
    append_string(out, d.message);
    out += ",\n    \"check_name\": ";
    append_json_string(out, as_str(d.code));
    out += ",\n    \"fingerprint\": ";
    append_json_string(out, fingerprint);
    // A file that does not parse hides everything after the error.
    out += ",\n    \"severity\": ";
    append_json_string(out, d.code == RuleCode::TWK000 ? "critical" : "major");
    out += ",\n    \"location\": {\n      \"path\": ";
    append_string(out, d.path);
    out += ",\n      \"positions\": {\n        \"begin\": ";
    append_position(out, d.start_line, d.start_column);
    out += ",\n        \"end\": ";
    append_position(out, d.end_line, d.end_column);
    out += "\n      }\n    }\n  }";
}

}  // namespace

void render_gitlab(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out) {
    if (diagnostics.empty()) {
        std::fputs("[]\n", out);
        return;
    }
    std::fputs("[\n", out);
    bool first = true;
    bool failed = false;
    std::string item;
    for_each_path_group(diagnostics, [&](const DiagnosticRange& group) {
        if (failed) return;
        GroupSources sources{context, {}};
        std::unordered_map<uint64_t, uint64_t> seen;  // code and text -> findings so far
        for (const Diagnostic& d : group) {
            StableHash finding;
            finding.field(as_str(d.code));
            finding.field(flagged_text(sources.of(d), d));
            const uint64_t occurrence = seen[finding.finish()]++;
            StableHash print;
            print.field(d.path);
            print.number(finding.finish());
            print.number(occurrence);

            item = first ? "" : ",\n";
            first = false;
            append_issue(item, d, hex16(print.finish()));
            failed = std::fwrite(item.data(), 1, item.size(), out) != item.size();
            if (failed) return;
        }
    });
    std::fputs("\n]\n", out);
}

}  // namespace tarnwick
