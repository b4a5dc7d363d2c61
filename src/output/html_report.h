// The pieces of the `html` report that its renderer (output_html.cpp)
// puts together: escaping of every outside text, the rule pages' Markdown
// as HTML, the directory tree with its rolled-up counts, the page's fixed
// style and script, and the hash that lets only that script run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// ---------------------------------------------------------------- escaping
// Paths, messages and source text come from outside and must never become
// markup: `&`, `<`, `>`, `"` and `'` are written as character references.
// What a reader could not see or that would reorder the text around it
// (control characters but the tab, the line and paragraph separators, the
// bidirectional controls, noncharacters, which HTML also forbids) is shown
// as the escape the concise format uses (\x1b, \u202e); in a text node the
// escape is marked up (class "esc") so it does not read as source.

// What becomes of bytes that are not UTF-8: names keep them apart as \xHH,
// as the concise format shows them; source text shows U+FFFD.
enum class InvalidBytes : uint8_t { Escape, Replace };

// For a text node (between tags).
void append_html_text(std::string& out, std::string_view text, InvalidBytes invalid = InvalidBytes::Escape);
// For an attribute value in double quotes: the same, without markup.
void append_html_attribute(std::string& out, std::string_view text);

// Text with Markdown code spans as <code>: a run of backticks up to the
// next run of the same length; a run that is never closed is text. The
// messages write names that way, as the rule pages do.
void append_html_with_code_spans(std::string& out, std::string_view text);

// -------------------------------------------------------------- rule pages
// A rule page's Markdown as HTML: headings (one level below `heading_level`
// for "#"), paragraphs, bullet lists with their indented continuation
// lines, fenced code blocks and code spans; any other character is text.
std::string markdown_to_html(std::string_view markdown, int heading_level);

// ---------------------------------------------------------- directory tree
// A directory of the report's "Where" tree, with everything below it rolled
// up. A display name's components are split at "/"; an absolute name starts
// in the directory "/". Below kTreeDepth directories the rest of a name is
// one component: browsers stop nesting elements at some depth.
struct TreeNode {
    std::string name;      // the component; "" for the root
    size_t findings = 0;   // below it, itself included
    size_t files = 0;      // checked files below it
    uint64_t lines = 0;    // lines of those files
    bool is_file = false;
    std::string_view display_name;  // a file's whole name, from the TreeFile it was built from
    std::map<std::string, TreeNode> children;  // by name: the same input always builds the same tree
};

struct TreeFile {
    std::string_view display_name;
    uint64_t lines;
    size_t findings;
};

inline constexpr size_t kTreeDepth = 24;
TreeNode build_tree(std::span<const TreeFile> files);

// The children of a node in the order the report lists them: most findings
// first, then by name.
std::vector<const TreeNode*> by_findings(const TreeNode& node);

// Findings per thousand lines, with one decimal ("12.5"), or "–" for none.
std::string density_text(size_t findings, uint64_t lines);

// ------------------------------------------------------------ fixed parts
extern const std::string_view kReportStyle;
extern const std::string_view kReportScript;

// The SHA-256 digest of `data` in base64, as a Content-Security-Policy
// source names a script ("sha256-" followed by it).
std::string sha256_base64(std::string_view data);

}  // namespace tarnwick
