#include <gtest/gtest.h>

#include <string>

#include "manpage.h"

namespace tarnwick {
namespace {

struct RoffCase {
    std::string_view markdown;
    std::string_view roff;
};

TEST(ManPage, MarkdownBecomesRoffThatGroffReadsLiterally) {
    const RoffCase cases[] = {
        {"# TWK004 unsafe-cast\n", ".SS \"TWK004 unsafe\\-cast\"\n"},
        {"# a \"quoted\" title\n", ".SS \"a \\(dqquoted\\(dq title\"\n"},
        {"## Why it matters\n", ".PP\n\\fBWhy it matters\\fR\n"},
        {"### `allow-variadic`\ntext\n", ".PP\n\\fBallow\\-variadic\\fR\n.PP\ntext\n"},
        // Lines of a paragraph are joined by roff; each starts a new line here.
        {"one\ntwo\n", ".PP\none\ntwo\n"},
        {"a\n\nb\n", ".PP\na\n.PP\nb\n"},
        // A leading dot or quote would be a request.
        {".venv is excluded\n'x' too\n", ".PP\n\\&.venv is excluded\n\\&'x' too\n"},
        {"use `--select` or `a\\b`\n", ".PP\nuse \\fB\\-\\-select\\fR or \\fBa\\eb\\fR\n"},
        {"a lone ` stays\n", ".PP\na lone ` stays\n"},
        {"- first\n  more\n- second\n", ".IP \\(bu 2\nfirst\nmore\n.IP \\(bu 2\nsecond\n"},
        {"caf\xc3\xa9 \xff\n", ".PP\ncaf\\[u00E9] \\[uFFFD]\n"},
        // Code keeps its spacing, blank lines and leading dots.
        {"```python\ndef f():\n\n    .5\n```\n", ".PP\n.RS 4\n.nf\ndef f():\n\n    .5\n.fi\n.RE\n"},
        {"```text\n# not a heading\n- not a list\n```\n", ".PP\n.RS 4\n.nf\n# not a heading\n\\- not a list\n.fi\n.RE\n"},
        {"```\nunclosed\n", ".PP\n.RS 4\n.nf\nunclosed\n.fi\n.RE\n"},
    };
    for (const RoffCase& c : cases) EXPECT_EQ(markdown_to_roff(c.markdown), c.roff) << c.markdown;
}

}  // namespace
}  // namespace tarnwick
