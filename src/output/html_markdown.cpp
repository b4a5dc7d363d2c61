// The rule pages' Markdown as HTML, for the report's rule sections. The
// pages use headings, paragraphs, bullet lists, fenced code blocks and
// code spans; anything else is shown as the text it is.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/html_report.h"

namespace tarnwick {

namespace {

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct BacktickRun {
    size_t at;
    size_t length;
};

}  // namespace

void append_html_with_code_spans(std::string& out, std::string_view text) {
    std::vector<BacktickRun> runs;
    for (size_t at = text.find('`'); at != std::string_view::npos;) {
        const size_t end = std::min(text.find_first_not_of('`', at), text.size());
        runs.push_back({at, end - at});
        at = text.find('`', end);
    }
    // For each run, the next one of the same length: one pass from the end.
    std::vector<size_t> next_same(runs.size(), runs.size());
    std::unordered_map<size_t, size_t> later;  // a length's nearest run after the current one
    for (size_t i = runs.size(); i-- > 0;) {
        auto [found, added] = later.try_emplace(runs[i].length, i);
        if (!added) next_same[i] = std::exchange(found->second, i);
    }
    size_t done = 0;  // text before this is written
    for (size_t i = 0; i < runs.size();) {
        const size_t close = next_same[i];
        if (close == runs.size()) {  // never closed: text
            ++i;
            continue;
        }
        const BacktickRun open = runs[i];
        append_html_text(out, text.substr(done, open.at - done));
        std::string_view code = text.substr(open.at + open.length, runs[close].at - open.at - open.length);
        // One space on each side is padding, as in "`` `a` ``".
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && !is_blank_line(code))
            code = code.substr(1, code.size() - 2);
        out += "<code>";
        append_html_text(out, code);
        out += "</code>";
        done = runs[close].at + open.length;
        i = close + 1;
    }
    append_html_text(out, text.substr(done));
}

namespace {

struct Writer {
    std::string out;
    int heading_level;
    std::string paragraph;  // lines of the open paragraph or list item, joined
    enum class Open : uint8_t { None, Paragraph, List } open = Open::None;
    bool in_item = false;

    void end_text() {
        if (paragraph.empty()) return;
        append_html_with_code_spans(out, paragraph);
        paragraph.clear();
    }
    void end_item() {
        if (!in_item) return;
        end_text();
        out += "</li>\n";
        in_item = false;
    }
    void close() {
        if (open == Open::Paragraph) {
            end_text();
            out += "</p>\n";
        } else if (open == Open::List) {
            end_item();
            out += "</ul>\n";
        }
        open = Open::None;
    }
    void add_text(std::string_view line) {
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += trimmed(line);
    }
    void heading(int depth, std::string_view text) {
        close();
        const std::string level = std::to_string(std::min(heading_level + depth - 1, 6));
        out += "<h" + level + ">";
        append_html_with_code_spans(out, trimmed(text));
        out += "</h" + level + ">\n";
    }
};

}  // namespace

std::string markdown_to_html(std::string_view markdown, int heading_level) {
    Writer w{{}, heading_level, {}};
    bool in_code = false;
    while (!markdown.empty()) {
        const size_t end = markdown.find('\n');
        std::string_view line = markdown.substr(0, end);
        markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (in_code) {
            if (trimmed(line).starts_with("```")) {
                w.out += "</code></pre>\n";
                in_code = false;
            } else {
                append_html_text(w.out, line, InvalidBytes::Replace);
                w.out += '\n';
            }
            continue;
        }
        if (trimmed(line).starts_with("```")) {
            w.close();
            const std::string_view language = trimmed(trimmed(line).substr(3));
            w.out += "<pre><code";
            if (!language.empty()) {
                w.out += " class=\"language-";
                append_html_attribute(w.out, language);
                w.out += '"';
            }
            w.out += '>';
            in_code = true;
            continue;
        }
        int depth = 0;
        while (depth < static_cast<int>(line.size()) && line[depth] == '#') ++depth;
        if (depth > 0 && depth <= 6 && depth < static_cast<int>(line.size()) && line[depth] == ' ') {
            w.heading(depth, line.substr(depth + 1));
        } else if (is_blank_line(line)) {
            // A blank line ends a paragraph; a list goes on while its next
            // line is an item or indented.
            if (w.open == Writer::Open::Paragraph) w.close();
            else if (w.open == Writer::Open::List) w.end_item();
        } else if (line.starts_with("- ") || line.starts_with("* ")) {
            if (w.open != Writer::Open::List) {
                w.close();
                w.out += "<ul>\n";
                w.open = Writer::Open::List;
            }
            w.end_item();
            w.out += "<li>";
            w.in_item = true;
            w.add_text(line.substr(2));
        } else if (w.open == Writer::Open::List && (line.starts_with(' ') || line.starts_with('\t')) && w.in_item) {
            w.add_text(line);
        } else {
            if (w.open != Writer::Open::Paragraph) {
                w.close();
                w.out += "<p>";
                w.open = Writer::Open::Paragraph;
            }
            w.add_text(line);
        }
    }
    if (in_code) w.out += "</code></pre>\n";  // an unclosed block ends with the page
    w.close();
    return std::move(w.out);
}

}  // namespace tarnwick
