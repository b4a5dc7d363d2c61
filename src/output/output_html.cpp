// The `html` format: one self-contained page to look at in a browser, with
// its style and script inline and nothing fetched, so it works when opened
// from a file. Its parts:
//
//   Summary  the totals (findings, files, lines, findings per thousand
//            lines, what a baseline hid) and the findings per rule, drawn
//            as bars in SVG;
//   Where    the directory tree with each directory's rolled-up counts and
//            density, most findings first, collapsible;
//   Files    each file with findings: the list of them (with the noqa text
//            that would silence each) and its source with the flagged
//            ranges highlighted and each finding beside its line;
//   Rules    the page of each rule found, from docs/rules.
//
// A file's source is a template that the page's script makes part of the
// document when the file is opened, so a report of a whole library opens
// as fast as a small one. Every outside text is escaped (html_report.h);
// the page is the same for the same run (a time only from
// SOURCE_DATE_EPOCH) and is written a part at a time.
#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

#include "base/source.h"
#include "noqa/noqa_edits.h"
#include "output/html_report.h"
#include "output/output_source.h"
#include "output/put_text.h"
#include "rule_docs/rule_docs.h"

namespace tarnwick {

namespace {

constexpr size_t kFlushBytes = size_t{1} << 16;
constexpr uint32_t kChunkLines = 200;

// The page as written so far, sent on in parts.
struct Page {
    std::string text;
    std::FILE* out;

    void flush() {
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
    }
    void flush_if_large() {
        if (text.size() >= kFlushBytes) flush();
    }
    Page& operator<<(std::string_view part) {
        text += part;
        return *this;
    }
    // Appends what `write` puts at the pointer it is given, with room for
    // `bytes` (put_text.h).
    template <class Write>
    void put(size_t bytes, Write&& write) {
        append_put(text, bytes, write);
    }
    Page& escaped(std::string_view outside) {
        append_html_text(text, outside);
        return *this;
    }
};

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// `part` of `whole` in percent with one decimal, rounded in integers.
std::string percent(size_t part, size_t whole) {
    if (whole == 0) return "0.0%";
    const uint64_t tenths = (static_cast<uint64_t>(part) * 1000 + whole / 2) / whole;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

std::string utc_time(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return std::to_string(seconds);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string rule_anchor(RuleCode code) { return "rule-" + std::string(as_str(code)); }

// The diagnostics of one checked text, a section of the Files part. Texts
// that share a display name (standard input named as a checked file) get
// a section each, in the order of their first diagnostics.
struct FileSection {
    std::string_view path;
    const FileDiagnostics* file;  // in the driver's order
    std::string id;               // "f1", "f2", ...
};

std::vector<FileSection> file_sections(const DiagnosticList& diagnostics) {
    std::vector<FileSection> sections;
    for (const DiagnosticRange& group : path_groups(diagnostics)) {
        const size_t first = sections.size();
        for (const FileDiagnostics* file = group.first; file != group.last; ++file)
            if (!file->empty()) sections.push_back({file->path.view(), file, {}});
        // Where the merged order first reaches each text; the earlier text
        // first on ties, as the merge takes it.
        auto first_of = [](const FileSection& s) {
            const Diagnostic& d = *s.file->begin();
            return std::pair(d.start_byte, d.code);
        };
        std::stable_sort(sections.begin() + static_cast<std::ptrdiff_t>(first), sections.end(),
                         [&](const FileSection& a, const FileSection& b) { return first_of(a) < first_of(b); });
    }
    for (size_t i = 0; i < sections.size(); ++i) sections[i].id = "f" + std::to_string(i + 1);
    return sections;
}

// A finding of the section being written, as the page uses it: its kind
// by number in the file's list, so a file of millions of syntax errors
// costs 24 bytes for each.
struct Finding {
    uint32_t start_byte, end_byte, anchor_byte;
    uint32_t start_line, start_column;
    uint32_t kind;
};

// What every finding of one kind shows, written once per kind: a file of
// many findings repeats a few kinds.
struct KindTexts {
    std::string item_start;  // in the list of findings: the item's start tag
    std::string item;        // after the position: the code and the message
    std::string note;        // beside the source line
};

std::vector<KindTexts> kind_texts(const FileDiagnostics& file) {
    std::vector<KindTexts> texts;
    texts.reserve(file.kinds.size());
    for (const DiagnosticKind& kind : file.kinds) {
        KindTexts& t = texts.emplace_back();
        const std::string anchor = rule_anchor(kind.code);
        t.item_start = "<li data-code=\"";
        t.item_start += as_str(kind.code);
        t.item_start += "\">";
        t.item = "<a class=\"code\" href=\"#" + anchor + "\" title=\"";
        append_html_attribute(t.item, rule_label(kind.code));
        t.item += "\">";
        t.item += as_str(kind.code);
        t.item += "</a> <span class=\"msg\">";
        append_html_with_code_spans(t.item, kind.message.view());
        t.item += "</span>";
        t.note = "<span class=\"note\"><a class=\"code\" href=\"#" + anchor + "\">";
        t.note += as_str(kind.code);
        t.note += "</a> ";
        append_html_with_code_spans(t.note, kind.message.view());
        t.note += "</span>";
    }
    return texts;
}

// ------------------------------------------------------------------ head

void write_head(Page& page, size_t findings) {
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         // Nothing is fetched, and only the page's own script runs.
         << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         << "script-src 'sha256-" << sha256_base64(kReportScript)
         << "'; base-uri 'none'; form-action 'none'\">\n"
         << "<title>tarnwick report: " << counted(findings, "finding", "findings") << "</title>\n"
         << "<style>" << kReportStyle << "</style>\n</head>\n<body>\n";
}

// --------------------------------------------------------------- summary

void write_total(Page& page, std::string_view key, std::string_view label, std::string_view value) {
    page << "<div class=\"total\" data-total=\"" << key << "\"><span class=\"label\">" << label
         << "</span><span class=\"value\">" << value << "</span></div>\n";
}

// The findings per rule as horizontal bars.
void write_chart(Page& page, const std::vector<CodeCount>& counts) {
    constexpr int kRow = 26, kLabel = 270, kBar = 300, kWidth = 640;
    const int height = static_cast<int>(counts.size()) * kRow + 4;
    const size_t most = counts.front().count;
    page << "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << std::to_string(kWidth)
         << "\" height=\"" << std::to_string(height) << "\" viewBox=\"0 0 " << std::to_string(kWidth) << " "
         << std::to_string(height) << "\" role=\"img\" aria-label=\"Findings per rule\">\n";
    int y = 2;
    for (const CodeCount& c : counts) {
        const int width = std::max<int>(1, static_cast<int>(static_cast<uint64_t>(c.count) * kBar / most));
        const std::string code(as_str(c.code));
        page << "<g data-code=\"" << code << "\"><text x=\"0\" y=\"" << std::to_string(y + 17) << "\">" << code << " ";
        page.escaped(rule_label(c.code));
        page << "</text><rect x=\"" << std::to_string(kLabel) << "\" y=\"" << std::to_string(y + 4) << "\" width=\""
             << std::to_string(width) << "\" height=\"16\"><title>" << code << ": "
             << counted(c.count, "finding", "findings") << "</title></rect><text x=\""
             << std::to_string(kLabel + width + 6) << "\" y=\"" << std::to_string(y + 17) << "\">"
             << grouped(c.count) << "</text></g>\n";
        y += kRow;
    }
    page << "</svg>\n";
}

void write_summary(Page& page, size_t findings, const std::vector<CodeCount>& counts, size_t files_with_findings,
                   const RunTotals* run) {
    page << "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"totals\">\n";
    write_total(page, "findings", "Findings", grouped(findings));
    if (run) {
        uint64_t lines = 0;
        for (const FileLines& file : run->files) lines += file.lines;
        write_total(page, "files", "Files checked", grouped(run->files.size()));
        write_total(page, "files-with-findings", "Files with findings", grouped(files_with_findings));
        write_total(page, "lines", "Lines checked", grouped(lines));
        write_total(page, "density", "Findings per 1,000 lines", density_text(findings, lines));
    } else {
        write_total(page, "files-with-findings", "Files with findings", grouped(files_with_findings));
    }
    page << "</div>\n";
    if (run && run->baseline) {
        const BaselineEffect& b = *run->baseline;
        page << "<p class=\"baseline\" data-hidden=\"" << std::to_string(b.hidden) << "\" data-unmatched=\""
             << std::to_string(b.unmatched) << "\">The baseline <code>";
        page.escaped(b.path);
        page << "</code> hides " << counted(b.hidden, "finding", "findings") << "; "
             << counted(b.unmatched, "of its entries matches", "of its entries match") << " no finding.</p>\n";
    }
    if (counts.empty()) {
        page << "<p class=\"clean\">No findings.</p>\n</section>\n";
        return;
    }
    page << "<h3>Findings per rule</h3>\n";
    write_chart(page, counts);
    page << "<table class=\"by-rule\">\n<thead><tr><th>Code</th><th>Name</th><th class=\"num\">Findings</th>"
         << "<th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
    for (const CodeCount& c : counts) {
        const std::string code(as_str(c.code));
        page << "<tr data-code=\"" << code << "\"><td><a class=\"code\" href=\"#" << rule_anchor(c.code) << "\">"
             << code << "</a></td><td>";
        page.escaped(rule_label(c.code));
        page << "</td><td class=\"num\">" << grouped(c.count) << "</td><td class=\"num\">"
             << percent(c.count, findings) << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n</section>\n";
}

// ----------------------------------------------------------------- where

// The files the tree is made of: every checked text with its lines, and
// any path with findings that the run did not list.
std::vector<TreeFile> tree_files(const std::vector<FileSection>& sections, const RunTotals* run) {
    std::map<std::string_view, size_t> findings;  // by display name
    for (const FileSection& s : sections) findings[s.path] += s.file->size();
    std::vector<TreeFile> files;
    if (run) {
        for (const FileLines& file : run->files) {
            auto found = findings.find(file.display_name);
            size_t count = 0;
            if (found != findings.end()) count = std::exchange(found->second, 0);  // once per name
            files.push_back({file.display_name, file.lines, count});
        }
    }
    for (const auto& [path, count] : findings)
        if (count > 0) files.push_back({path, 0, count});
    return files;
}

struct WhereContext {
    size_t total_findings;
    uint64_t total_lines;
    std::map<std::string_view, std::string_view> section_of;  // display name to its first section's id
};

// How a directory's density compares with the whole run's.
std::string_view heat(const TreeNode& node, const WhereContext& where) {
    if (node.findings == 0) return "clean";
    if (node.lines == 0 || where.total_lines == 0) return "";
    const uint64_t here = static_cast<uint64_t>(node.findings) * where.total_lines;
    const uint64_t overall = static_cast<uint64_t>(where.total_findings) * node.lines;
    if (here >= 2 * overall) return "hot";
    if (here >= overall) return "warm";
    return "";
}

void write_row(Page& page, const TreeNode& node, std::string_view name, const WhereContext& where) {
    page << "<span class=\"row\"><span class=\"name\">";
    auto section = node.is_file && node.children.empty() ? where.section_of.find(node.display_name)
                                                         : where.section_of.end();
    if (section != where.section_of.end()) {
        page << "<a href=\"#" << section->second << "\">";
        page.escaped(name);
        page << "</a>";
    } else {
        page.escaped(name);
    }
    page << "</span><span data-findings>" << grouped(node.findings) << "</span><span>" << grouped(node.files)
         << "</span><span>" << grouped(node.lines) << "</span><span class=\"" << heat(node, where) << "\">"
         << density_text(node.findings, node.lines) << "</span><meter max=\""
         << std::to_string(where.total_findings) << "\" value=\"" << std::to_string(node.findings) << "\">"
         << percent(node.findings, where.total_findings) << "</meter></span>";
}

bool is_leaf(const TreeNode& node) { return node.is_file && node.children.empty(); }

// Whether a directory has rows to show when opened: subdirectories, or
// files with findings (clean files are in its counts only).
bool has_rows(const TreeNode& node) {
    for (const auto& [name, child] : node.children)
        if (!is_leaf(child) || child.findings > 0) return true;
    return false;
}

void write_where(Page& page, const TreeNode& root, const WhereContext& where) {
    page << "<section id=\"where\">\n<h2>Where</h2>\n"
         << "<p class=\"muted\">Each directory counts everything below it; per 1,000 lines, "
         << "<span class=\"hot\">twice the whole run's density</span> or more, "
         << "<span class=\"warm\">above it</span>, <span class=\"clean\">none</span>.</p>\n"
         << "<div class=\"row head\"><span class=\"name\">Directory or file</span><span>Findings</span>"
         << "<span>Files</span><span>Lines</span><span>Per 1,000</span><span>Share</span></div>\n<ul class=\"tree\">\n";
    // Iterative, so a deep tree takes no stack.
    struct Frame {
        std::vector<const TreeNode*> children;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({by_findings(root)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            page << (stack.empty() ? "</ul>\n" : "</ul></details></li>\n");
            continue;
        }
        const TreeNode* node = frame.children[frame.next++];
        if (is_leaf(*node)) {
            if (node->findings == 0) continue;
            page << "<li class=\"leaf\">";
            write_row(page, *node, node->name, where);
            page << "</li>\n";
            continue;
        }
        // A directory that holds only one directory is shown joined with it.
        std::string name = node->name;
        while (node->children.size() == 1 && !node->children.begin()->second.is_file) {
            node = &node->children.begin()->second;
            name += "/" + node->name;
        }
        name += "/";
        if (!has_rows(*node)) {
            page << "<li class=\"leaf\">";
            write_row(page, *node, name, where);
            page << "</li>\n";
            continue;
        }
        page << (stack.size() == 1 ? "<li><details open><summary>" : "<li><details><summary>");
        write_row(page, *node, name, where);
        page << "</summary><ul>\n";
        stack.push_back({by_findings(*node)});
        page.flush_if_large();
    }
    page << "</section>\n";
}

// ----------------------------------------------------------------- files

// The noqa comments that would silence the located findings of a file (the
// ones `check --add-noqa` would write), planned a slice of findings at a
// time, so that a file of many findings never holds all their edits at
// once. A slice ends only where no later finding's lines reach back into
// it: every line's comment is still planned with all the codes it gets.
class NoqaHints {
public:
    NoqaHints(std::string_view text, const FileDiagnostics& file, std::span<const Finding* const> located)
        : text_(text), file_(file), located_(located), line_starts_(build_line_table(text).line_starts),
          layout_(scan_layout(text)), slice_ends_(slice_ends()) {}

    // The line (1-based) whose comment silences the `index`-th located
    // finding, with that line's text in shown() (without its indentation);
    // none when no noqa comment can silence it. Asked in increasing order.
    std::optional<uint32_t> hint(size_t index);
    const std::string& shown() const { return shown_; }

private:
    // Findings a slice holds at least, but for the last.
    static constexpr size_t kSliceFindings = 4096;

    uint32_t line_of(uint32_t offset, uint32_t& from) const;
    std::vector<size_t> slice_ends() const;
    void plan_slice();

    std::string_view text_;
    const FileDiagnostics& file_;
    std::span<const Finding* const> located_;
    std::vector<uint32_t> line_starts_;
    SourceLayout layout_;
    std::vector<size_t> slice_ends_;  // ascending, the last one located_.size()
    size_t slice_ = 0;                // the next slice to plan
    size_t first_ = 0, end_ = 0;      // the planned slice's findings
    NoqaPlan plan_;
    std::vector<uint32_t> edit_lines_;  // of plan_.edits, one per line, in line order
    std::string shown_;
};

// The 0-based line of `offset`, searched from line `from` on (offsets come
// in increasing order, so the walk costs a step a line over the text).
uint32_t NoqaHints::line_of(uint32_t offset, uint32_t& from) const {
    while (from + 1 < line_starts_.size() && line_starts_[from + 1] <= offset) ++from;
    return from;
}

std::vector<size_t> NoqaHints::slice_ends() const {
    const size_t n = located_.size();
    // Each finding's comment goes on its start or its anchor line: the
    // lowest and highest of those, the lowest as the least over it and
    // every later finding.
    std::vector<uint32_t> lowest(n), highest(n);
    uint32_t walked = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t start = line_of(located_[i]->start_byte, walked);
        const uint32_t anchor_byte = std::min<uint32_t>(located_[i]->anchor_byte, static_cast<uint32_t>(text_.size()));
        const uint32_t anchor =
            anchor_byte == located_[i]->start_byte ? start : line_index_at(line_starts_, anchor_byte);
        lowest[i] = std::min(start, anchor);
        highest[i] = std::max(start, anchor);
    }
    for (size_t i = n; i-- > 1;) lowest[i - 1] = std::min(lowest[i - 1], lowest[i]);
    std::vector<size_t> ends;
    uint32_t reached = 0;  // the highest line of the slice so far
    for (size_t i = 0, first = 0; i < n; ++i) {
        reached = std::max(reached, highest[i]);
        if (i + 1 == n || (i + 1 - first >= kSliceFindings && reached < lowest[i + 1])) {
            ends.push_back(i + 1);
            first = i + 1;
            reached = 0;
        }
    }
    return ends;
}

void NoqaHints::plan_slice() {
    first_ = end_;
    end_ = slice_ends_[slice_++];
    std::vector<NoqaTarget> targets;
    targets.reserve(end_ - first_);
    for (size_t i = first_; i < end_; ++i) {
        const Finding& f = *located_[i];
        targets.push_back({file_.kinds[f.kind].code, f.start_byte,
                           std::min<uint32_t>(f.anchor_byte, static_cast<uint32_t>(text_.size()))});
    }
    plan_ = plan_noqa(EditContext{text_, line_starts_, layout_}, targets);
    edit_lines_.clear();
    // From the slice's first line: a walk from the top for every slice would
    // cost the whole text each time.
    uint32_t walked = plan_.edits.empty() ? 0 : line_index_at(line_starts_, plan_.edits.front().start);
    for (const TextEdit& edit : plan_.edits) edit_lines_.push_back(line_of(edit.start, walked));
}

// How much of a line is shown before and after the comment's edit: a
// minified line shows the part around the end where the comment goes.
constexpr size_t kNoqaContextBytes = 120;

std::string_view last_bytes(std::string_view text, size_t limit, bool& cut) {
    cut = text.size() > limit;
    if (!cut) return text;
    size_t from = text.size() - limit;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return text.substr(from);
}

std::string_view first_bytes(std::string_view text, size_t limit, bool& cut) {
    cut = text.size() > limit;
    if (!cut) return text;
    size_t to = limit;
    while (to > 0 && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
    return text.substr(0, to);
}

std::optional<uint32_t> NoqaHints::hint(size_t index) {
    while (index >= end_) plan_slice();
    const std::optional<uint32_t> target_line = plan_.target_lines[index - first_];
    if (!target_line) return std::nullopt;
    const uint32_t line = *target_line;
    const auto edit = std::lower_bound(edit_lines_.begin(), edit_lines_.end(), line);
    if (edit == edit_lines_.end() || *edit != line) return std::nullopt;
    const TextEdit& e = plan_.edits[static_cast<size_t>(edit - edit_lines_.begin())];
    const std::string_view text = text_;
    std::string_view before = text.substr(line_starts_[line], e.start - line_starts_[line]);
    before.remove_prefix(std::min(before.find_first_not_of(" \t\f"), before.size()));
    const uint32_t line_end = line_text_end(text, line_starts_, line);
    const std::string_view after = text.substr(e.end, line_end - std::min(e.end, line_end));
    bool cut_before = false, cut_after = false;
    before = last_bytes(before, kNoqaContextBytes, cut_before);
    const std::string_view shown_after = first_bytes(after, kNoqaContextBytes, cut_after);
    shown_ = cut_before ? "\u2026" : "";
    shown_ += before;
    shown_ += e.new_text;
    shown_ += shown_after;
    if (cut_after) shown_ += "\u2026";
    return line + 1;
}

// One line ends at LF, CR LF or a lone CR; returns where the next begins.
size_t next_line(std::string_view text, size_t line_end) {
    if (line_end < text.size() && text[line_end] == '\r' && line_end + 1 < text.size() && text[line_end + 1] == '\n')
        return line_end + 2;
    return line_end + 1;
}

// The source with the located findings' ranges marked, and each finding's
// code and message after the line it starts on. `located` is in ascending
// start order.
void write_source(Page& page, std::string_view text, const std::string& id, std::span<const KindTexts> kinds,
                  std::span<const Finding* const> located) {
    // Where marks begin and end: a range adds one at its start and takes it
    // away at its end, an empty range shows as a point.
    struct Edge {
        uint32_t at;
        int change;  // +1, -1, or 0 for a point
    };
    std::vector<Edge> edges;
    edges.reserve(located.size() * 2);
    for (const Finding* f : located) {
        if (f->start_byte == f->end_byte) {
            edges.push_back({f->start_byte, 0});
        } else {
            edges.push_back({f->start_byte, +1});
            edges.push_back({f->end_byte, -1});
        }
    }
    // Ranges that neither overlap nor nest give their edges in order already;
    // a stable sort of them would take a buffer as large as the list.
    const auto by_offset = [](const Edge& a, const Edge& b) { return a.at < b.at; };
    if (!std::is_sorted(edges.begin(), edges.end(), by_offset)) std::stable_sort(edges.begin(), edges.end(), by_offset);

    const std::string line_id_start = " id=\"" + id + "-L";
    page << "<template><pre class=\"src\">";
    size_t edge = 0;
    size_t note = 0;  // the next located diagnostic to write beside its line
    int depth = 0;    // ranges open at this point
    uint32_t line = 1;
    // The empty line after a final line break is written only when a
    // diagnostic points there (a syntax error at the end of the text).
    const bool wants_last_empty_line = !located.empty() && located.back()->start_byte == text.size();
    const uint32_t lines = std::max<uint32_t>(1, count_lines(text) + (wants_last_empty_line ? 1 : 0));
    for (size_t start = 0;;) {
        // Lines come in chunks that the browser lays out only when they are
        // in view. A chunk keeps its counters to itself, so its first line
        // starts the numbering again from where the chunk starts.
        // Only whole chunks wait, reserving the height of their lines; the
        // last is laid out at once.
        const bool chunk_starts = (line - 1) % kChunkLines == 0;
        if (chunk_starts) {
            if (line > 1) page << "</span>";
            page << (line - 1 + kChunkLines <= lines ? "<span class=\"chunk\">" : "<span class=\"chunk last\">");
        }
        size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const size_t following = next_line(text, end);
        const bool has_note = note < located.size() && located[note]->start_byte < following;
        page.put(line_id_start.size() + 80, [&](char* at) {
            at = put(at, "<span class=\"l\"");
            if (chunk_starts && line > 1) {
                at = put(at, " style=\"counter-reset:line ");
                at = put_number(at, line - 1);
                *at++ = '"';
            }
            if (has_note) {
                at = put(at, line_id_start);
                at = put_number(at, line);
                *at++ = '"';
            }
            *at++ = '>';
            return depth > 0 ? put(at, "<mark>") : at;
        });
        size_t written = start;
        for (; edge < edges.size() && edges[edge].at < following; ++edge) {
            const size_t at = std::min<size_t>(edges[edge].at, end);
            append_html_text(page.text, text.substr(written, at - written), InvalidBytes::Replace);
            written = at;
            const int before = depth;
            depth += edges[edge].change;
            if (edges[edge].change == 0 && depth == 0) page << "<mark class=\"pt\">\u25B8</mark>";
            else if (before == 0 && depth > 0) page << "<mark>";
            else if (before > 0 && depth == 0) page << "</mark>";
        }
        append_html_text(page.text, text.substr(written, end - written), InvalidBytes::Replace);
        // Each line holds its line break, so none is empty and a copy of
        // the text keeps its lines. Its notes follow it.
        size_t notes_end = note, notes_size = 0;
        for (; notes_end < located.size() && located[notes_end]->start_byte < following; ++notes_end)
            notes_size += kinds[located[notes_end]->kind].note.size();
        page.put(notes_size + 16, [&](char* at) {
            if (depth > 0) at = put(at, "</mark>");
            at = put(at, "\n</span>");
            for (; note < notes_end; ++note) at = put(at, kinds[located[note]->kind].note);
            return at;
        });
        page.flush_if_large();
        if (end >= text.size()) break;
        start = following;
        ++line;
        if (start == text.size() && !wants_last_empty_line) break;
    }
    page << "</span></pre></template>\n";
}

void write_file(Page& page, const FileSection& section, const RenderContext& context) {
    const FileDiagnostics& file = *section.file;
    page << "<details class=\"file\" id=\"" << section.id << "\"><summary><span class=\"path\">";
    page.escaped(section.path);
    page << "</span><span class=\"count\">" << counted(file.size(), "finding", "findings") << "</span></summary>\n";

    GroupSources sources{context, {}};
    PathSource& source = sources.of(*file.begin());
    std::vector<Finding> findings;
    findings.reserve(file.size());
    std::vector<bool> is_located;
    is_located.reserve(file.size());
    for (auto it = file.begin(); it != file.end(); ++it) {
        const Diagnostic& d = *it;
        findings.push_back({d.start_byte, d.end_byte, d.anchor_byte, d.start_line, d.start_column, it.kind()});
        is_located.push_back(locate(source, d).has_value());
    }
    std::vector<const Finding*> located;
    for (size_t i = 0; i < findings.size(); ++i)
        if (is_located[i]) located.push_back(&findings[i]);
    const std::string_view text = source.text ? std::string_view(*source.text) : std::string_view();
    std::optional<NoqaHints> hints;
    if (!located.empty()) hints.emplace(text, file, located);

    const std::vector<KindTexts> kinds = kind_texts(file);
    const std::string link_start = "<a class=\"loc\" href=\"#" + section.id + "-L";
    static constexpr std::string_view kSilenced = "<span class=\"noqa\">Silenced by line ";
    static constexpr std::string_view kSilencedAs = " as <code>";
    static constexpr std::string_view kSilencedEnd = "</code></span>";
    static constexpr std::string_view kUnsilenceable = "<span class=\"noqa\">No noqa comment can silence it.</span>";
    static constexpr std::string_view kItemEnd = "</li>\n";
    std::string hint_text;  // escaped
    page << "<ul class=\"findings\">\n";
    for (size_t i = 0, next_located = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        const KindTexts& kind = kinds[f.kind];
        std::optional<uint32_t> hint_line;
        if (is_located[i]) {
            hint_line = hints->hint(next_located++);
            hint_text.clear();
            if (hint_line) append_html_text(hint_text, hints->shown(), InvalidBytes::Replace);
        }
        const size_t room = kind.item_start.size() + link_start.size() + kind.item.size() + kSilenced.size() +
                            kSilencedAs.size() + hint_text.size() + kSilencedEnd.size() + kUnsilenceable.size() +
                            kItemEnd.size() + 80;  // numbers and the short tags between
        page.put(room, [&](char* at) {
            at = put(at, kind.item_start);
            if (is_located[i]) {
                at = put(at, link_start);
                at = put_number(at, f.start_line);
                at = put(at, "\">");
            } else {
                at = put(at, "<span class=\"loc\">");
            }
            at = put_number(at, f.start_line);
            *at++ = ':';
            at = put_number(at, f.start_column);
            at = put(at, is_located[i] ? std::string_view("</a> ") : std::string_view("</span> "));
            at = put(at, kind.item);
            if (hint_line) {
                at = put(at, kSilenced);
                at = put_number(at, *hint_line);
                at = put(at, kSilencedAs);
                at = put(at, hint_text);
                at = put(at, kSilencedEnd);
            } else if (is_located[i]) {
                at = put(at, kUnsilenceable);
            }
            return put(at, kItemEnd);
        });
        page.flush_if_large();
    }
    page << "</ul>\n";
    if (!source.text) {
        page << "<p class=\"muted\">The source cannot be read again.</p>\n";
    } else {
        if (located.size() < findings.size())
            page << "<p class=\"muted\">The file changed since it was checked: findings that no longer match its "
                    "text are listed without their place in it.</p>\n";
        write_source(page, text, section.id, kinds, located);
    }
    page << "</details>\n";
    page.flush_if_large();
}

// ----------------------------------------------------------------- rules

void write_rules(Page& page, const std::vector<CodeCount>& counts) {
    if (counts.empty()) return;
    std::vector<RuleCode> codes;
    for (const CodeCount& c : counts) codes.push_back(c.code);
    std::sort(codes.begin(), codes.end());
    page << "<section id=\"rules\">\n<h2>Rules</h2>\n";
    for (RuleCode code : codes) {
        page << "<details class=\"rule\" id=\"" << rule_anchor(code) << "\"><summary>" << as_str(code) << " ";
        page.escaped(rule_label(code));
        for (const RuleInfo& rule : RULES) {
            if (rule.code != code) continue;
            page << "<span class=\"muted\">";
            page.escaped(rule.description);
            page << "</span>";
        }
        page << "</summary>\n";
        page << markdown_to_html(rule_documentation(code), 3);
        page << "</details>\n";
    }
    page << "</section>\n";
}

}  // namespace

void render_html(const DiagnosticList& diagnostics, const RenderContext& context, std::FILE* out) {
    const RunTotals* run = context.run;
    const std::vector<CodeCount> counts = count_by_code(diagnostics);
    const std::vector<FileSection> sections = file_sections(diagnostics);
    const size_t findings = diagnostics.size();
    std::map<std::string_view, std::string_view> section_of;
    for (const FileSection& s : sections) section_of.try_emplace(s.path, s.id);

    Page page{{}, out};
    write_head(page, findings);
    page << "<header>\n<h1>tarnwick report</h1>\n";
    if (run && run->generated_at) page << "<p class=\"generated\">Generated " << utc_time(*run->generated_at) << "</p>\n";
    page << "<nav><a href=\"#summary\">Summary</a><a href=\"#where\">Where</a><a href=\"#files\">Files</a>"
         << (counts.empty() ? "" : "<a href=\"#rules\">Rules</a>") << "</nav>\n</header>\n<main>\n";
    write_summary(page, findings, counts, section_of.size(), run);

    const std::vector<TreeFile> files = tree_files(sections, run);
    const TreeNode root = build_tree(files);
    write_where(page, root, WhereContext{findings, root.lines, std::move(section_of)});
    page.flush();

    page << "<section id=\"files\">\n<h2>Files</h2>\n";
    if (sections.empty()) page << "<p class=\"clean\">No file has findings.</p>\n";
    for (const FileSection& section : sections) write_file(page, section, context);
    page << "</section>\n";
    write_rules(page, counts);
    page << "</main>\n<script>" << kReportScript << "</script>\n</body>\n</html>\n";
    page.flush();
}

}  // namespace tarnwick
