/*
 * Exercises the HTML report from the outside in: some tests render a whole page from diagnostics
 * and an in-memory map of sources, others call the escaping, tree, density, Markdown and digest
 * helpers directly. A page is written through the registered HTML output format into a memory
 * stream and comes back as one string, which the tests probe by counting substrings or cutting out
 * a stretch between two markers. Expected markup is spelled out to the byte, newlines included, so
 * a change to a class name, an id or the order of attributes has to be made here too. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic_at.h"
#include "output/html_report.h"
#include "output/output_formats.h"
#include "pyparser/utf8.h"

namespace tarnwick {
namespace {

using Sources = std::map<std::string, std::string>;

// Neighbouring diagnostics with the same path are of one checked text, as
// the file check makes them.
std::string render_html_report(const std::vector<Diagnostic>& diagnostics, const Sources& sources,
                               const RunTotals* run = nullptr) {
    // A path absent from the map gives nullopt, which is how a test plays a file that can no
    // longer be read. The lambda holds the map by reference, so the context must not outlive this
    // call.
    RenderContext context{[&sources](const Diagnostic& d) -> std::optional<std::string> {
                              auto found = sources.find(std::string(d.path));
                              if (found == sources.end()) return std::nullopt;
                              return found->second;
                          },
                          false, 80, run};
    char* buffer = nullptr;
    size_t size = 0;
    // The stream owns and regrows the buffer while it is written to; `buffer` and `size` hold
    // their final values once it is closed.
    std::FILE* out = open_memstream(&buffer, &size);
    output_format_info(OutputFormat::Html).render(make_diagnostic_list(diagnostics), context, out);
    // Closing comes before the string is built, because until a flush or close the pointer and
    // size may be stale.
    std::fclose(out);
    // Built with the explicit size, so a NUL byte in the page would be kept and not cut the text
    // short.
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t occurrences(std::string_view text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The text between the first `open` after `from` and the next `close`.
std::string between(std::string_view text, std::string_view open, std::string_view close, std::string_view from = "") {
    // The default empty `from` is found at 0, so the search then covers the whole text.
    size_t start = text.find(from);
    // A marker that isn't found yields a text naming it, so the comparison in the caller fails
    // with the reason in its message instead of throwing from substr.
    if (start == std::string_view::npos) return "<missing " + std::string(from) + ">";
    start = text.find(open, start);
    if (start == std::string_view::npos) return "<missing " + std::string(open) + ">";
    start += open.size();
    // With no `close` behind `start`, find gives npos and the count becomes huge; substr clamps
    // it, so the rest of the text is returned.
    return std::string(text.substr(start, text.find(close, start) - start));
}

// Runs each input through three forms. Text and source may wrap an escape in a span, while an
// attribute value can hold no tags and so gets the bare escape. Text and source differ in the last
// row alone, where bytes are not UTF-8.
TEST(HtmlText, EscapesMarkupAndShowsWhatCannotBeSeen) {
    struct Case {
        std::string input;
        std::string text;       // a text node, names and messages
        std::string attribute;  // a quoted attribute value
        std::string source;     // a text node of source text
    };
    // Opening tag put before each visible escape; the rows add the closing tag themselves.
    const std::string esc = "<span class=\"esc\">";
    const Case cases[] = {
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;",
         "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"</pre></template>", "&lt;/pre&gt;&lt;/template&gt;", "&lt;/pre&gt;&lt;/template&gt;",
         "&lt;/pre&gt;&lt;/template&gt;"},
        {"a & b 'c' &amp;", "a &amp; b &#39;c&#39; &amp;amp;", "a &amp; b &#39;c&#39; &amp;amp;",
         "a &amp; b &#39;c&#39; &amp;amp;"},
        // Tabs, accents and emoji are text as they are.
        {"\tcaf\u00e9 \U0001F600", "\tcaf\u00e9 \U0001F600", "\tcaf\u00e9 \U0001F600", "\tcaf\u00e9 \U0001F600"},
        // Bidirectional controls would reorder what is read around them.
        {"x\u202ey\u2066", "x" + esc + "\\u202e</span>y" + esc + "\\u2066</span>", "x\\u202ey\\u2066",
         "x" + esc + "\\u202e</span>y" + esc + "\\u2066</span>"},
        // Control characters, line breaks, separators and noncharacters.
        {"\x1b[31m\x7f\u0085", esc + "\\x1b</span>[31m" + esc + "\\x7f</span>" + esc + "\\x85</span>",
         "\\x1b[31m\\x7f\\x85", esc + "\\x1b</span>[31m" + esc + "\\x7f</span>" + esc + "\\x85</span>"},
        {"a\nb\r\u2028\uFFFE\U0001FFFF", "a" + esc + "\\n</span>b" + esc + "\\r</span>" + esc + "\\u2028</span>" +
             esc + "\\ufffe</span>" + esc + "\\U0001ffff</span>",
         "a\\nb\\r\\u2028\\ufffe\\U0001ffff",
         "a" + esc + "\\n</span>b" + esc + "\\r</span>" + esc + "\\u2028</span>" + esc + "\\ufffe</span>" + esc +
             "\\U0001ffff</span>"},
        // Bytes that are not UTF-8: names keep them apart, source shows one
        // U+FFFD per maximal subpart.
        {"a\xff\xe2\x82z", "a" + esc + "\\xff</span>" + esc + "\\xe2</span>" + esc + "\\x82</span>z",
         "a\\xff\\xe2\\x82z", "a\uFFFD\uFFFDz"},
    };
    for (const Case& c : cases) {
        // The helpers append to what they are given, so each case starts from empty strings.
        std::string text, attribute, source;
        append_html_text(text, c.input);
        append_html_attribute(attribute, c.input);
        // Replace matters for the last row: \xff becomes one U+FFFD, and \xe2\x82, the start of a
        // three-byte character cut short by z, becomes one more. The default form above shows
        // these as three separate byte escapes.
        append_html_text(source, c.input, InvalidBytes::Replace);
        EXPECT_EQ(text, c.text) << c.input;
        EXPECT_EQ(attribute, c.attribute) << c.input;
        EXPECT_EQ(source, c.source) << c.input;
    }
}

// Puts markup, quotes, a bidirectional control and invalid bytes into the path, the message and
// the source at once, since each reaches the page through its own place in the markup.
TEST(HtmlReport, HostileNamesMessagesAndSourceStayText) {
    const std::string path = "<script>alert(1)</script>/\"q\" & \u202e\xff.py";
    const std::string source = "# </pre></template><script>x()</script><!-- \u202e\n"
                               "def f(a: object): ...  # \xfe\n";
    Diagnostic d = at(source, "object", RuleCode::TWK001, path, 0, "</span></li><b onclick=\"x()\">'&'</b>");
    const std::string html = render_html_report({d}, {{path, source}});

    // The page's own script, template, source block and spans only.
    EXPECT_EQ(occurrences(html, "<script"), 1u);
    EXPECT_EQ(occurrences(html, "</script>"), 1u);
    EXPECT_EQ(occurrences(html, "<template>"), 1u);
    EXPECT_EQ(occurrences(html, "</template>"), 1u);
    // Compared as pairs and not with a fixed number, because the count of spans grows with the
    // content; a tag let through from the input, such as the message's closing span, would upset
    // the balance.
    EXPECT_EQ(occurrences(html, "<pre"), occurrences(html, "</pre>"));
    EXPECT_EQ(occurrences(html, "<span"), occurrences(html, "</span>"));
    // The space after the b keeps the page's own body tag from matching.
    EXPECT_EQ(occurrences(html, "<b "), 0u);
    EXPECT_EQ(occurrences(html, "<!--"), 0u);
    // Covers the entire page, attributes included: the raw control may not appear even where its
    // escape is shown.
    EXPECT_EQ(html.find("\u202e"), std::string::npos);
    // Holds although the path carries \xff and the source \xfe, as neither byte may be copied
    // through.
    EXPECT_TRUE(pyparser::is_valid_utf8(html));

    const std::string shown_path = "&lt;script&gt;alert(1)&lt;/script&gt;/&quot;q&quot; &amp; "
                                   "<span class=\"esc\">\\u202e</span><span class=\"esc\">\\xff</span>.py";
    // The path heading must show \xff as an escape, so that two names differing in a bad byte stay
    // distinguishable.
    EXPECT_EQ(between(html, "<span class=\"path\">", "</span><span class=\"count\">"), shown_path);
    EXPECT_NE(html.find("&lt;/span&gt;&lt;/li&gt;&lt;b onclick=&quot;x()&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"l\"># &lt;/pre&gt;&lt;/template&gt;&lt;script&gt;x()&lt;/script&gt;&lt;!-- "
                        "<span class=\"esc\">\\u202e</span>\n</span>"),
              std::string::npos);
    // In source text the stray \xfe turns into U+FFFD, unlike the \xff of the path.
    EXPECT_NE(html.find("...  # \uFFFD\n</span>"), std::string::npos);
}

TEST(HtmlReport, SourceMarksRangesAndWritesEachFindingBesideItsLine) {
    // CR LF and a lone CR end lines too; one range sits inside another, one
    // spans two lines, and a syntax error points past the last line break.
    const std::string source = "a = f(g(x))\r\ny = (1,\n  2)\rz\n";
    std::vector<Diagnostic> diagnostics({
        at(source, "f(g(x))", RuleCode::TWK004, "a.py", 0, "outer `f`"),
        at(source, "g(x)", RuleCode::TWK004, "a.py", 0, "inner"),
        at(source, "(1,\n  2)", RuleCode::TWK003, "a.py", 0, "spans"),
        at(source, "", RuleCode::TWK000, "a.py", 0, "at the end"),
    });
    diagnostics[3].start_byte = diagnostics[3].end_byte = static_cast<uint32_t>(source.size());
    diagnostics[3].start_line = diagnostics[3].end_line = 5;
    diagnostics[3].start_column = diagnostics[3].end_column = 1;
    const std::string html = render_html_report(diagnostics, {{"a.py", source}});
    // Builds the note expected under a line. The message goes in unescaped, so callers pass it as
    // finished HTML: `f` in backticks is given as a code element.
    const auto note = [](std::string_view code, std::string_view message) {
        return "<span class=\"note\"><a class=\"code\" href=\"#rule-" + std::string(code) + "\">" + std::string(code) +
               "</a> " + std::string(message) + "</span>";
    };
    EXPECT_EQ(between(html, "<template><pre class=\"src\"><span class=\"chunk last\">", "</span></pre></template>"),
              "<span class=\"l\" id=\"f1-L1\">a = <mark>f(g(x))</mark>\n</span>" + note("TWK004", "outer <code>f</code>") +
                  note("TWK004", "inner") +
                  "<span class=\"l\" id=\"f1-L2\">y = <mark>(1,</mark>\n</span>" + note("TWK003", "spans") +
                  "<span class=\"l\"><mark>  2)</mark>\n</span>"
                  "<span class=\"l\">z\n</span>"
                  "<span class=\"l\" id=\"f1-L5\"><mark class=\"pt\">\u25B8</mark>\n</span>" +
                  note("TWK000", "at the end"));
    // Each finding links to its line and to its rule's page, which is in the report.
    EXPECT_NE(html.find("<a class=\"loc\" href=\"#f1-L2\">2:5</a> <a class=\"code\" href=\"#rule-TWK003\""),
              std::string::npos);
    for (const char* code : {"TWK000", "TWK003", "TWK004"})
        EXPECT_NE(html.find("<details class=\"rule\" id=\"rule-" + std::string(code) + "\">"), std::string::npos);
    // A rule without findings in this report gets no section.
    EXPECT_EQ(html.find("id=\"rule-TWK001\""), std::string::npos);
}

TEST(HtmlReport, LongSourcesComeInChunksThatNumberTheirLinesOn) {
    std::string source;
    // 450 lines make chunks of 200, 200 and 50.
    for (int i = 1; i <= 450; ++i) source += "x" + std::to_string(i) + " = 1\n";
    const std::string html = render_html_report({at(source, "x420 ")}, {{"a.py", source}});
    // Whole chunks wait until in view; the last, shorter one does not.
    EXPECT_EQ(occurrences(html, "<span class=\"chunk\">"), 2u);
    // The counter is reset to the number of lines before the chunk, 200, so that its first line
    // counts as 201. Without this, numbering in a chunk would depend on the ones before it having
    // been laid out.
    EXPECT_EQ(occurrences(html, "</span><span class=\"chunk\"><span class=\"l\" style=\"counter-reset:line 200\">x201 = 1\n"),
              1u);
    EXPECT_EQ(occurrences(html, "</span><span class=\"chunk last\"><span class=\"l\" style=\"counter-reset:line 400\">x401 = 1\n"),
              1u);
    EXPECT_EQ(occurrences(html, "<span class=\"l\" id=\"f1-L420\"><mark>x420 </mark>= 1\n</span>"), 1u);
    // The closing quote after the l keeps classes such as loc out of the count, leaving one span
    // for each source line.
    EXPECT_EQ(occurrences(html, "<span class=\"l\""), 450u);
}

// Three outcomes: a comment placed before an existing one, a comment moved to the statement's last
// line, and a syntax error that no comment can silence.
TEST(HtmlReport, NoqaTextIsTheCommentAddNoqaWrites) {
    const std::string source = "from typing import cast\n"
                               "a = cast(int, v)  # why\n"
                               "b = cast(int, '''x\n"
                               "y''')\n"
                               "c = (\n";
    std::vector<Diagnostic> diagnostics({at(source, "cast(int, v)", RuleCode::TWK004),
                                         at(source, "cast(int, '''", RuleCode::TWK004),
                                         at(source, "(\n", RuleCode::TWK000)});
    // The second's line ends inside a string: its comment goes at the end of
    // its statement.
    diagnostics[1].anchor_byte = static_cast<uint32_t>(source.find("y''')") + 5);
    const std::string html = render_html_report(diagnostics, {{"a.py", source}});
    const std::vector<std::string> expected = {
        "<span class=\"noqa\">Silenced by line 2 as <code>a = cast(int, v)  # noqa: TWK004  # why</code></span>",
        "<span class=\"noqa\">Silenced by line 4 as <code>y&#39;&#39;&#39;)  # noqa: TWK004</code></span>",
        "<span class=\"noqa\">No noqa comment can silence it.</span>",
    };
    // The page goes into the failure message, as the hint alone would not show what was written
    // instead.
    for (const std::string& hint : expected) EXPECT_NE(html.find(hint), std::string::npos) << hint << "\n" << html;
}

// The hints of a file of many findings are planned a slice at a time: a
// line whose comment takes codes of several findings (one anchored there
// from the line before) still shows all of them, in every slice.
TEST(HtmlReport, NoqaTextOfManyFindingsHoldsEveryCodeOfItsLine) {
    // Three lines with four findings: one starts on the first line but is anchored on the second,
    // which has a finding of its own, and two share the third.
    const std::string unit = "a = cast(int, '''x\n"
                             "y''')\n"
                             "b = cast(int, v); c = cast(str, v)\n";
    constexpr uint32_t kUnits = 3000;  // 12,000 findings
    std::string source = "from typing import cast\n";
    const auto header = static_cast<uint32_t>(source.size());
    for (uint32_t k = 0; k < kUnits; ++k) source += unit;
    std::vector<Diagnostic> diagnostics;
    // Works out a finding's position in copy k by arithmetic from its place in one unit. The
    // needle must lie on the given line and not cross a line break, as the end line is set equal
    // to the start line. Finding the first match is enough, since each needle used occurs once in
    // a unit.
    auto add = [&](uint32_t k, std::string_view needle, uint32_t line_in_unit, RuleCode code,
                   std::string_view anchor_after = {}) {
        const auto base = header + k * static_cast<uint32_t>(unit.size());
        const auto start = base + static_cast<uint32_t>(unit.find(needle));
        const size_t second_line = unit.find('\n') + 1;
        // Byte offsets of the unit's three lines: 0, 19 and 25.
        const size_t unit_line_starts[] = {0, second_line, unit.find('\n', second_line) + 1};
        const auto line_start = base + static_cast<uint32_t>(unit_line_starts[line_in_unit]);
        Diagnostic d;
        d.path = "a.py";
        d.code = code;
        d.message = "m";
        d.start_byte = start;
        d.end_byte = start + static_cast<uint32_t>(needle.size());
        d.start_line = d.end_line = 2 + 3 * k + line_in_unit;
        // Columns count from 1: cast(str, v) sits at byte 47 of the unit, on a line starting at
        // 25, which makes column 23. The unit is ASCII, so bytes and characters agree.
        d.start_column = start - line_start + 1;
        d.end_column = d.start_column + static_cast<uint32_t>(needle.size());
        // Without `anchor_after` the anchor is the finding's own start; with it, the byte just
        // behind that text, here still on the unit's second line.
        d.anchor_byte = anchor_after.empty() ? start
                                             : base + static_cast<uint32_t>(unit.find(anchor_after) + anchor_after.size());
        diagnostics.push_back(d);
    };
    // One finding before them all, so that slices of a round size would
    // cut through a line's findings.
    diagnostics.push_back(at(source, "cast", RuleCode::TWK001));
    for (uint32_t k = 0; k < kUnits; ++k) {
        add(k, "cast(int, '''", 0, RuleCode::TWK004, "y''')");  // its line ends in a string
        add(k, "y''')", 1, RuleCode::TWK003);
        add(k, "cast(int, v)", 2, RuleCode::TWK004);
        add(k, "cast(str, v)", 2, RuleCode::TWK002);
    }
    const std::string html = render_html_report(diagnostics, {{"a.py", source}});
    // Four hints for each unit, plus one for the finding on the import line: 12,001.
    EXPECT_EQ(occurrences(html, "<span class=\"noqa\">Silenced by line "), 4 * kUnits + 1);
    // Counting from 0 with the extra finding first, unit k holds findings 4k + 1 to 4k + 4. Unit
    // 1023 thus holds 4093 to 4096, and a cut before 4096 would part the two findings of its
    // shared line; the others cover both ends and a stretch between.
    for (uint32_t k : {0u, 1000u, 1023u, 1024u, 2999u}) {
        const std::string anchored = "Silenced by line " + std::to_string(3 + 3 * k) +
                                     " as <code>y&#39;&#39;&#39;)  # noqa: TWK003, TWK004</code>";
        // TWK002 comes first although its call stands second on the line: the codes are listed in
        // their own order, not by position.
        const std::string shared = "Silenced by line " + std::to_string(4 + 3 * k) +
                                   " as <code>b = cast(int, v); c = cast(str, v)  # noqa: TWK002, TWK004</code>";
        // Two findings share each of these lines, and each must show the full comment, so the same
        // hint appears twice.
        EXPECT_EQ(occurrences(html, anchored), 2u) << k;
        EXPECT_EQ(occurrences(html, shared), 2u) << k;
    }
}

TEST(HtmlReport, ChangedOrMissingSourceListsFindingsWithoutTheirPlace) {
    const std::string source = "def f(x: object): ...\n";
    const Diagnostic d = at(source, "object");
    // A line put on top shifts the text, so the recorded place no longer points at the same
    // characters.
    const std::string changed = render_html_report({d}, {{"a.py", "# above\n" + source}});
    EXPECT_NE(changed.find("The file changed since it was checked"), std::string::npos);
    // The position is shown as a plain span and not as a link, since the line it names may now
    // hold something else.
    EXPECT_NE(changed.find("<span class=\"loc\">1:10</span>"), std::string::npos);
    EXPECT_EQ(changed.find("<mark"), std::string::npos);
    // The text as it is now is still shown, just without marks.
    EXPECT_NE(changed.find("<span class=\"l\"># above\n</span>"), std::string::npos);

    // An empty map makes the source lookup return nullopt, so there is no text to put in a
    // template.
    const std::string missing = render_html_report({d}, {});
    EXPECT_NE(missing.find("The source cannot be read again."), std::string::npos);
    EXPECT_EQ(missing.find("<template>"), std::string::npos);
}

TEST(HtmlReport, SummaryTotalsPerRuleAndBaseline) {
    const std::string a = "def f(x: object, y: object): ...\nimport typing\nv = typing.cast(int, 3)\n";
    const std::vector<Diagnostic> diagnostics({at(a, "object", RuleCode::TWK001, "pkg/a.py", 0),
                                               at(a, "object", RuleCode::TWK001, "pkg/a.py", 1),
                                               at(a, "typing.cast(int, 3)", RuleCode::TWK004, "pkg/a.py")});
    // Each file is given with its line count: 3 + 997 + 2000 = 3,000 lines. With 3 findings that
    // is 1.0 per thousand lines, the density expected below.
    RunTotals run{{{"pkg/a.py", 3}, {"pkg/clean.py", 997}, {"other.py", 2000}}, BaselineEffect{"b.json", 4, 1}, {}};
    const std::string html = render_html_report(diagnostics, {{"pkg/a.py", a}}, &run);
    // Finds the total by its data-total key first, so that the value read is the one next to that
    // key and not the first on the page.
    const auto total = [&](std::string_view key) {
        return between(html, "<span class=\"value\">", "</span>", "data-total=\"" + std::string(key) + "\"");
    };
    EXPECT_EQ(total("findings"), "3");
    EXPECT_EQ(total("files"), "3");
    EXPECT_EQ(total("files-with-findings"), "1");
    EXPECT_EQ(total("lines"), "3,000");
    EXPECT_EQ(total("density"), "1.0");
    EXPECT_NE(html.find("data-hidden=\"4\" data-unmatched=\"1\">The baseline <code>b.json</code> hides 4 findings; 1 of "
                        "its entries matches no finding.</p>"),
              std::string::npos);
    // Most findings first, with their share.
    EXPECT_NE(html.find("<tr data-code=\"TWK001\"><td><a class=\"code\" href=\"#rule-TWK001\">TWK001</a></td>"
                        "<td>broad-object-parameter</td><td class=\"num\">2</td><td class=\"num\">66.7%</td></tr>\n"
                        "<tr data-code=\"TWK004\">"),
              std::string::npos);
    EXPECT_EQ(occurrences(html, "<rect "), 2u);
    // The directories: pkg/ holds a dense file and a clean one, other.py
    // has nothing; pkg/ is far above the run's density.
    EXPECT_NE(html.find("<span class=\"name\">pkg/</span><span data-findings>3</span><span>2</span><span>1,000</span>"
                        "<span class=\"hot\">3.0</span>"),
              std::string::npos);
    EXPECT_NE(html.find("<a href=\"#f1\">a.py</a>"), std::string::npos);
    EXPECT_EQ(html.find("clean.py"), std::string::npos);  // clean files are in the counts only
    // With no time set the page must not state one.
    EXPECT_EQ(html.find("Generated"), std::string::npos);

    // A fixed Unix time, so the text expected for it is the same on each run and in each time
    // zone.
    run.generated_at = 1700000000;
    EXPECT_NE(render_html_report(diagnostics, {{"pkg/a.py", a}}, &run).find("Generated 2023-11-14 22:13:20 UTC"),
              std::string::npos);
    // The same run always makes the same page.
    EXPECT_EQ(render_html_report(diagnostics, {{"pkg/a.py", a}}, &run),
              render_html_report(diagnostics, {{"pkg/a.py", a}}, &run));
}

// A run that checked a file and found nothing still gives a complete page: both the summary and
// the file list say so in words, and no chart is drawn.
TEST(HtmlReport, NoFindings) {
    RunTotals run{{{"a.py", 10}}, {}, {}};
    const std::string html = render_html_report({}, {}, &run);
    EXPECT_NE(html.find("<p class=\"clean\">No findings.</p>"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"clean\">No file has findings.</p>"), std::string::npos);
    EXPECT_EQ(html.find("<svg"), std::string::npos);
    EXPECT_TRUE(html.ends_with("</html>\n"));
}

// Checks the sums at each level, the order of siblings and the limit on nesting.
TEST(HtmlTree, RollsUpCountsAndListsMostFindingsFirst) {
    // Forty directories, meant to go deeper than the tree will nest.
    const std::string deep = [] {
        std::string name;
        for (int i = 0; i < 40; ++i) name += "d/";
        return name + "x.py";
    }();
    // Path, lines, findings. The lines add up to 170 and the findings to 7; under src they are 160
    // and 5, from three files.
    const std::vector<TreeFile> files = {
        {"src/pkg/a.py", 100, 2}, {"src/pkg/sub/b.py", 50, 3}, {"src/c.py", 10, 0}, {"e.py", 5, 1},
        {"/abs/f.py", 3, 1},      {"<stdin>", 1, 0},           {deep, 1, 0},
    };
    const TreeNode root = build_tree(files);
    EXPECT_EQ(root.findings, 7u);
    EXPECT_EQ(root.files, 7u);
    EXPECT_EQ(root.lines, 170u);
    const TreeNode& src = root.children.at("src");
    EXPECT_EQ(src.findings, 5u);
    EXPECT_EQ(src.files, 3u);
    EXPECT_EQ(src.lines, 160u);
    const TreeNode& pkg = src.children.at("pkg");
    EXPECT_EQ(pkg.findings, 5u);
    // Children are keyed by one piece of the path, while a file keeps its full path as the name to
    // display.
    EXPECT_EQ(pkg.children.at("sub").children.at("b.py").display_name, "src/pkg/sub/b.py");
    EXPECT_TRUE(pkg.children.at("a.py").is_file);
    // An absolute path hangs under a child named "/", apart from the relative ones.
    EXPECT_EQ(root.children.at("/").children.at("abs").findings, 1u);

    std::vector<std::string> order;
    for (const TreeNode* child : by_findings(root)) order.push_back(child->name);
    // src leads with 5 findings. Ties go by name in byte order and not by input order or kind: "/"
    // comes before e.py with 1 each, and <stdin> before d with none.
    EXPECT_EQ(order, (std::vector<std::string>{"src", "/", "e.py", "<stdin>", "d"}));
    // Nesting stops at kTreeDepth directories; the rest is one name.
    const TreeNode* node = &root.children.at("d");
    // Counts the nodes from d down to the file, d included. The walk takes the first child each
    // time, which relies on a node that isn't a file having at least one.
    size_t depth = 1;
    while (!node->is_file) node = &node->children.begin()->second, ++depth;
    EXPECT_EQ(depth, kTreeDepth + 1);
    // Each nested directory used up two characters, "d/", so the file's name is what remains after
    // them.
    EXPECT_EQ(node->name, deep.substr(2 * kTreeDepth));

    struct Density {
        size_t findings;
        uint64_t lines;
        std::string text;
    };
    // Findings per thousand lines, to one decimal. No lines gives a dash in place of a division by
    // zero; 1 in 20,000 is exactly 0.05 and shows as 0.1, while 1 in 20,001 falls just below and
    // shows as 0.0.
    for (const Density& d : {Density{0, 0, "\u2013"}, Density{0, 10, "0.0"}, Density{1, 3, "333.3"},
                             Density{2, 1000, "2.0"}, Density{1, 20000, "0.1"}, Density{1, 20001, "0.0"}})
        EXPECT_EQ(density_text(d.findings, d.lines), d.text) << d.findings << "/" << d.lines;
}

TEST(HtmlMarkdown, TheRulePagesSubset) {
    struct Case {
        std::string markdown;
        std::string html;
    };
    // Lines of a paragraph or list item are joined by a space, but a code block keeps its line
    // breaks and blank lines. A # needs a space after it to make a heading, and a fence left open
    // is closed at the end of the text.
    const Case cases[] = {
        {"# TWK004 unsafe-cast\n\nSome `cast` text\nwrapped <here> & there.\n",
         "<h3>TWK004 unsafe-cast</h3>\n<p>Some <code>cast</code> text wrapped &lt;here&gt; &amp; there.</p>\n"},
        {"## Why\n### `opt`\n", "<h4>Why</h4>\n<h5><code>opt</code></h5>\n"},
        {"- one `a`\n  continued\n- two\n\nafter\n",
         "<ul>\n<li>one <code>a</code> continued</li>\n<li>two</li>\n</ul>\n<p>after</p>\n"},
        {"```python\ndef f(x: \"<object>\"):\n\n    pass\n```\n",
         "<pre><code class=\"language-python\">def f(x: &quot;&lt;object&gt;&quot;):\n\n    pass\n</code></pre>\n"},
        // Code spans: runs of equal length pair up; an unclosed run is text.
        {"``a ` b`` and `c` and ` lone\n", "<p><code>a ` b</code> and <code>c</code> and ` lone</p>\n"},
        {"```\nnever closed\n", "<pre><code>never closed\n</code></pre>\n"},
        {"#not a heading\n", "<p>#not a heading</p>\n"},
    };
    // The 3 is the heading level given to a single #, so ## becomes h4 and ### becomes h5.
    for (const Case& c : cases) EXPECT_EQ(markdown_to_html(c.markdown, 3), c.html) << c.markdown;
}

// Lengths are picked for the padding, which adds at least 9 bytes and fills up 64-byte blocks: the
// empty input is padding alone, and 56 + 9 = 65 spills into a second block.
TEST(HtmlSha256, KnownDigests) {
    EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // 56 bytes: the length no longer fits the last block.
    EXPECT_EQ(sha256_base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
    // A million bytes are exactly 15,625 blocks, so the padding has to form a block of its own.
    EXPECT_EQ(sha256_base64(std::string(1000000, 'a')), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
}

}  // namespace
}  // namespace tarnwick
