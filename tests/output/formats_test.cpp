#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/output_formats.h"
#include "diagnostic_at.h"

namespace tarnwick {
namespace {

std::string render(OutputFormat format, const std::vector<Diagnostic>& diagnostics,
                   const std::map<std::string, std::string>& sources = {}, uint32_t width = 80, bool colour = false) {
    RenderContext context{[&sources](const Diagnostic& d) -> std::optional<std::string> {
                              auto found = sources.find(std::string(d.path));
                              if (found == sources.end()) return std::nullopt;
                              return found->second;
                          },
                          colour, width};
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    output_format_info(format).render(make_diagnostic_list(diagnostics), context, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(Formats, TableNamesEveryFormatOnceAndFindsThemByName) {
    std::set<std::string_view> names;
    for (const OutputFormatInfo& info : output_formats()) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_EQ(find_output_format(info.name), &info);
        EXPECT_EQ(&output_format_info(info.format), &info);
    }
    EXPECT_EQ(output_formats().front().name, "concise");
    EXPECT_EQ(find_output_format("JSON"), nullptr);
    EXPECT_EQ(find_output_format(""), nullptr);
}

TEST(Formats, GithubCommandsEscapeWhatTheRunnerDecodes) {
    struct Case {
        std::string path;
        std::string message;
        std::string line;
    };
    const std::string position = ",line=1,col=1,endLine=1,endColumn=2::";
    const Case cases[] = {
        {"a.py", "plain text", "::error title=TWK001 (broad-object-parameter),file=a.py" + position + "plain text"},
        // ':' and ',' end a property, so they are escaped there but not in the message.
        {"d:1,2/a.py", "a: b, c", "::error title=TWK001 (broad-object-parameter),file=d%3A1%2C2/a.py" + position + "a: b, c"},
        // '%' starts an escape everywhere; line breaks would end the command.
        {"100%.py", "50% off\r\nnext\nline", "::error title=TWK001 (broad-object-parameter),file=100%25.py" + position +
                                                "50%25 off%0D%0Anext%0Aline"},
        // Other controls must not drive the log: shown as the concise format shows them.
        {"e\x1b[31m.py", "bell\x07 tab\t", "::error title=TWK001 (broad-object-parameter),file=e\\x1b[31m.py" +
                                               position + "bell\\x07 tab\t"},
        {"caf\u00e9.py", "\u00e9 \u2028", "::error title=TWK001 (broad-object-parameter),file=caf\u00e9.py" + position +
                                             "\u00e9 \\u2028"},
    };
    for (const Case& c : cases) {
        Diagnostic d{c.path, RuleCode::TWK001, 0, c.message, 0, 1, 1, 1, 1, 2};
        EXPECT_EQ(render(OutputFormat::Github, {d}), c.line + "\n") << c.path;
    }
    // Syntax errors have no rule name; the range is the diagnostic's.
    Diagnostic syntax{"b.py", RuleCode::TWK000, 3, "Invalid Python syntax: x", 3, 3, 2, 4, 3, 1};
    EXPECT_EQ(render(OutputFormat::Github, {syntax}),
              "::error title=TWK000 (syntax error),file=b.py,line=2,col=4,endLine=3,endColumn=1::Invalid Python syntax: x\n");
    EXPECT_EQ(render(OutputFormat::Github, {}), "");
}

std::vector<std::string> fingerprints(const std::vector<Diagnostic>& diagnostics,
                                      const std::map<std::string, std::string>& sources) {
    std::vector<std::string> out;
    for (const auto& issue : nlohmann::json::parse(render(OutputFormat::Gitlab, diagnostics, sources)))
        out.push_back(issue["fingerprint"]);
    return out;
}

TEST(Formats, GitlabReportHasTheCodeQualityShape) {
    const std::string source = "def f(x: object): ...\n";
    std::vector<Diagnostic> diagnostics = {at(source, "object", RuleCode::TWK001, "d/\u00e9 \"q\".py", 0, "say \"\x01\" \xff"),
                                           Diagnostic{"b.py", RuleCode::TWK000, 4, "bad", 4, 4, 1, 5, 1, 5}};
    const nlohmann::json report = nlohmann::json::parse(render(OutputFormat::Gitlab, diagnostics));
    ASSERT_TRUE(report.is_array());
    ASSERT_EQ(report.size(), 2u);
    const std::set<std::string> keys = {"description", "check_name", "fingerprint", "severity", "location"};
    for (const auto& issue : report) {
        std::set<std::string> present;
        for (const auto& [key, value] : issue.items()) present.insert(key);
        EXPECT_EQ(present, keys);
        EXPECT_TRUE(issue["description"].is_string());
        EXPECT_TRUE(issue["fingerprint"].get<std::string>().size() == 16);
        EXPECT_TRUE(issue["location"]["path"].is_string());
        for (const char* end : {"begin", "end"}) {
            EXPECT_TRUE(issue["location"]["positions"][end]["line"].is_number_unsigned());
            EXPECT_TRUE(issue["location"]["positions"][end]["column"].is_number_unsigned());
        }
    }
    EXPECT_EQ(report[0]["check_name"], "TWK001");
    EXPECT_EQ(report[0]["severity"], "major");
    EXPECT_EQ(report[0]["location"]["path"], "d/\u00e9 \"q\".py");
    // Bytes that are not UTF-8 would make the whole report unreadable.
    EXPECT_EQ(report[0]["description"], "say \"\x01\" \uFFFD");
    EXPECT_EQ(report[0]["location"]["positions"]["begin"], nlohmann::json({{"line", 1}, {"column", 10}}));
    EXPECT_EQ(report[0]["location"]["positions"]["end"], nlohmann::json({{"line", 1}, {"column", 16}}));
    EXPECT_EQ(report[1]["severity"], "critical");
    EXPECT_EQ(nlohmann::json::parse(render(OutputFormat::Gitlab, {})), nlohmann::json::array());
}

TEST(Formats, GitlabFingerprintsSurviveUnrelatedEditsAndTellTwinsApart) {
    const std::string before = "def f(x: object): ...\ndef g(x: object): ...\n";
    const std::vector<Diagnostic> old_run = {at(before, "object", RuleCode::TWK001, "a.py", 0),
                                             at(before, "object", RuleCode::TWK001, "a.py", 1)};
    const std::vector<std::string> old_prints = fingerprints(old_run, {{"a.py", before}});
    // Identical findings differ; the same run gives the same prints; the
    // value is fixed across builds and versions (a change would make every
    // finding look new to a merge request).
    EXPECT_NE(old_prints[0], old_prints[1]);
    EXPECT_EQ(fingerprints(old_run, {{"a.py", before}}), old_prints);
    EXPECT_EQ(old_prints[0], "495db52bef6674bc");

    // Lines added above, the code re-indented, the line moved: same prints.
    const std::string after = "import os\n\n\nclass C:\n    def f(x:   object): ...\n    def g(x: object): ...\n";
    const std::vector<Diagnostic> new_run = {at(after, "object", RuleCode::TWK001, "a.py", 0),
                                             at(after, "object", RuleCode::TWK001, "a.py", 1)};
    EXPECT_EQ(fingerprints(new_run, {{"a.py", after}}), old_prints);

    // Another path, code or flagged text is another finding.
    EXPECT_NE(fingerprints({at(before, "object", RuleCode::TWK001, "b.py")}, {{"b.py", before}})[0], old_prints[0]);
    EXPECT_NE(fingerprints({at(before, "object", RuleCode::TWK003)}, {{"a.py", before}})[0], old_prints[0]);
    const std::string other = "def f(x: \"object\"): ...\n";
    EXPECT_NE(fingerprints({at(other, "\"object\"")}, {{"a.py", other}})[0], old_prints[0]);

    // Without the source (a file gone, or changed so the ranges no longer
    // fit) the message stands for the text; twins still differ.
    const std::vector<std::string> no_source = fingerprints(old_run, {});
    EXPECT_NE(no_source[0], no_source[1]);
    EXPECT_EQ(fingerprints(old_run, {{"a.py", "x = 1\n"}}), no_source);
}

TEST(Formats, GitlabEmptyRangesStandForTheirLine) {
    // Syntax errors at a point: the line's text is what identifies them.
    const std::string a = "x = (\ny = [\n";
    const std::string b = "\n\nx = (\ny = [\n";
    Diagnostic first{"a.py", RuleCode::TWK000, 4, "never closed", 4, 4, 1, 5, 1, 5};
    Diagnostic second{"a.py", RuleCode::TWK000, 10, "never closed", 10, 10, 2, 5, 2, 5};
    Diagnostic moved_first{"a.py", RuleCode::TWK000, 6, "never closed", 6, 6, 3, 5, 3, 5};
    const auto prints = fingerprints({first, second}, {{"a.py", a}});
    EXPECT_NE(prints[0], prints[1]);
    EXPECT_EQ(fingerprints({moved_first}, {{"a.py", b}})[0], prints[0]);
}

// `full` at a terminal: header, source with carets, summary.
struct FullCase {
    const char* name;
    std::string source;
    std::string needle;
    uint32_t width;
    std::string shown;  // the lines after the header
};

TEST(Formats, FullShowsTheRangeInTerminalCells) {
    const std::string long_line = "x = [" + std::string(200, '1') + "]; y = cast(int, z); w = [" +
                                  std::string(200, '2') + "]\n";
    const FullCase cases[] = {
        {"plain", "def f(x: object): ...\n", "object", 80,
         "1 | def f(x: object): ...\n"
         "  |          ^^^^^^\n"},
        // Wide characters take two cells, so the carets after them move two.
        {"wide", "s = \"\u6f22\u5b57\"; t: object\n", "object", 80,
         "1 | s = \"\u6f22\u5b57\"; t: object\n"
         "  |                ^^^^^^\n"},
        // A combining mark takes none.
        {"combining", "e\u0301 = 1; t: object\n", "object", 80,
         "1 | e\u0301 = 1; t: object\n"
         "  |           ^^^^^^\n"},
        // Tabs go to the next multiple of four.
        {"tab", "\tx:\tobject\n", "object", 80,
         "1 |     x:  object\n"
         "  |         ^^^^^^\n"},
        // Controls as their pictures, text that reorders the line as U+FFFD.
        {"controls", "# a\x01\u202eb\nt: object\n", "object", 80,
         "2 | t: object\n"
         "  |    ^^^^^^\n"},
        {"controls in the line", "t: object  # a\x01\u202eb\n", "object", 80,
         "1 | t: object  # a\u2401\uFFFDb\n"
         "  |    ^^^^^^\n"},
        // A line wider than the terminal: a window of the terminal's width
        // (less the gutter), a third of it before the range, an ellipsis
        // on each cut side.
        {"long line", long_line, "cast(int, z)", 40,
         "1 | \u20261111]; y = cast(int, z); w = [2222\u2026\n"
         "  |             ^^^^^^^^^^^^\n"},
        // A range that runs past the window marks the ellipsis too.
        {"range past the window", long_line, long_line.substr(100, 150), 40,
         "1 | \u20261111111111111111111111111111111111\u2026\n"
         "  |             ^^^^^^^^^^^^^^^^^^^^^^^^\n"},
        // Never narrower than twenty cells of code.
        {"narrow terminal", long_line, "cast(int, z)", 10,
         "1 | \u2026; y = cast(int, z)\u2026\n"
         "  |        ^^^^^^^^^^^^\n"},
        // A range over lines shows its first and last line.
        {"two lines", "x = f(a,\n      b)\n", "f(a,\n      b)", 80,
         "1 | x = f(a,\n"
         "  |     ^^^^\n"
         "2 |       b)\n"
         "  |       ^^\n"},
        {"many lines", "x = f(a,\n b,\n c,\n d)\n", "f(a,\n b,\n c,\n d)", 80,
         "1 | x = f(a,\n"
         "  |     ^^^^\n"
         "  | ...\n"
         "4 |  d)\n"
         "  |  ^^\n"},
    };
    for (const FullCase& c : cases) {
        const Diagnostic d = at(c.source, c.needle);
        const std::string text = render(OutputFormat::Full, {d}, {{"a.py", c.source}}, c.width);
        const size_t header_end = text.find('\n') + 1;
        EXPECT_EQ(text.substr(header_end), c.shown + "\nFound 1 problem: 1 TWK001\n") << c.name;
    }
}

TEST(Formats, FullHeaderSummaryColourAndMissingSource) {
    const std::string source = "def f(x: object, y: object): ...\nv = cast(int, 1)\n";
    const std::vector<Diagnostic> diagnostics = {at(source, "object", RuleCode::TWK001, "a.py", 0),
                                                 at(source, "object", RuleCode::TWK001, "a.py", 1),
                                                 at(source, "cast(int, 1)", RuleCode::TWK004, "a.py")};
    const std::string plain = render(OutputFormat::Full, diagnostics, {{"a.py", source}});
    EXPECT_TRUE(plain.starts_with("a.py:1:10: TWK001 [broad-object-parameter] m\n1 | def f"));
    EXPECT_TRUE(plain.ends_with("\nFound 3 problems: 2 TWK001, 1 TWK004\n")) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);

    const std::string coloured = render(OutputFormat::Full, diagnostics, {{"a.py", source}}, 80, true);
    EXPECT_TRUE(coloured.starts_with("\x1b[1ma.py:1:10:\x1b[0m \x1b[1;31mTWK001\x1b[0m")) << coloured;
    // Without the escapes, the coloured text is the plain one.
    std::string stripped;
    for (size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] == '\x1b') i = coloured.find('m', i);
        else stripped += coloured[i];
    }
    EXPECT_EQ(stripped, plain);

    // A file changed since the check so that the range no longer fits:
    // no source rather than the wrong one.
    for (const std::string& changed : {std::string("x = 1\n"), std::string("\ndef f(x: object): ...\n"),
                                       std::string("def f(\u00e9: object): ...\n")}) {
        const std::string text = render(OutputFormat::Full, {diagnostics[0]}, {{"a.py", changed}});
        EXPECT_EQ(text, "a.py:1:10: TWK001 [broad-object-parameter] m\n\nFound 1 problem: 1 TWK001\n") << changed;
    }
    EXPECT_EQ(render(OutputFormat::Full, {}), "Found 0 problems.\n");
}

// Two texts may carry one name (standard input named as a checked file):
// each diagnostic's source is the text of its own path handle, read once
// per handle however the two texts' diagnostics interleave.
TEST(Formats, SourcesAreFoundByTheirDiagnosticsHandleNotByName) {
    const std::string first = "def f(x: object, y: object): ...\n";
    const std::string second = "x = 1\ndef g(z: object): ...\n";
    const SharedText first_name("a.py"), second_name("a.py");
    DiagnosticList diagnostics;
    diagnostics.files.push_back(file_diagnostics(first_name, {at(first, "object", RuleCode::TWK001, "a.py", 0),
                                                              at(first, "object", RuleCode::TWK001, "a.py", 1)}));
    diagnostics.files.push_back(file_diagnostics(second_name, {at(second, "object", RuleCode::TWK001, "a.py", 0)}));
    for (OutputFormat format : {OutputFormat::Full, OutputFormat::Gitlab, OutputFormat::Html}) {
        size_t reads = 0;
        RenderContext context{[&](const Diagnostic& d) -> std::optional<std::string> {
            ++reads;
            if (d.text_id == first_name.identity()) return first;
            if (d.text_id == second_name.identity()) return second;
            return std::nullopt;
        }};
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        output_format_info(format).render(diagnostics, context, out);
        std::fclose(out);
        const std::string text(buffer, size);
        std::free(buffer);
        EXPECT_EQ(reads, 2u);
        if (format == OutputFormat::Full) {
            EXPECT_NE(text.find("a.py:2:10: TWK001 [broad-object-parameter] m\n2 | def g(z: object): ...\n"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("a.py:1:21: TWK001 [broad-object-parameter] m\n1 | def f(x: object, y: object)"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(Formats, ColourFollowsTheTerminalAndTheEnvironment) {
    struct Case {
        bool terminal;
        const char *no_color, *force_color, *term;
        bool colour;
    };
    const Case cases[] = {
        {true, nullptr, nullptr, "xterm", true},   {false, nullptr, nullptr, "xterm", false},
        {true, "1", nullptr, "xterm", false},      {true, "", nullptr, "xterm", true},
        {false, nullptr, "1", nullptr, true},      {false, nullptr, "", nullptr, false},
        {true, "1", "1", "xterm", false},          {true, nullptr, nullptr, "dumb", false},
        {false, nullptr, "1", "dumb", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(use_colour(c.terminal, c.no_color, c.force_color, c.term), c.colour)
            << c.terminal << " " << (c.no_color ? c.no_color : "-") << " " << (c.force_color ? c.force_color : "-");
}

TEST(Formats, StatisticsByCountThenCode) {
    const Diagnostic one{"a.py", RuleCode::TWK004, 0, "m", 0, 1, 1, 1, 1, 2};
    std::vector<Diagnostic> diagnostics(12, Diagnostic{"a.py", RuleCode::TWK001, 0, "m", 0, 1, 1, 1, 1, 2});
    diagnostics.push_back(one);
    diagnostics.push_back(Diagnostic{"b.py", RuleCode::TWK000, 0, "m", 0, 1, 1, 1, 1, 2});
    diagnostics.push_back(Diagnostic{"b.py", RuleCode::TWK002, 0, "m", 0, 1, 1, 1, 1, 2});
    diagnostics.push_back(Diagnostic{"b.py", RuleCode::TWK002, 0, "m", 0, 1, 1, 1, 1, 2});
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    render_statistics(make_diagnostic_list(diagnostics), out);
    render_statistics(DiagnosticList{}, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size),
              "12  TWK001  broad-object-parameter\n"
              " 2  TWK002  unsafe-dictionary-contract\n"
              " 1  TWK000  syntax error\n"
              " 1  TWK004  unsafe-cast\n");
    std::free(buffer);
}

}  // namespace
}  // namespace tarnwick
