#include <gtest/gtest.h>

#include <string>

#include "glob.h"

namespace tarnwick {
namespace {

struct GlobCase {
    const char* pattern;
    std::string text;
    bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, AgreesWithDialect) {
    const GlobCase& c = GetParam();
    auto glob = compile_glob(c.pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob_matches(*glob, c.text), c.matches) << c.pattern << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        // whole text, case-sensitive
        GlobCase{"build", "build", true}, GlobCase{"build", "builder", false}, GlobCase{"build", "a/build", false},
        GlobCase{"*.py", "a.py", true}, GlobCase{"*.py", "a.pyc", false}, GlobCase{"*.PY", "a.py", false},
        GlobCase{"", "", true}, GlobCase{"", "a", false},
        // `*` and `?` cross "/"
        GlobCase{"*.py", "src/pkg/a.py", true}, GlobCase{"src/legacy", "src/legacy/a.py", false},
        GlobCase{"src/legacy/*", "src/legacy/a.py", true}, GlobCase{"src/legacy/*", "src/legacy/x/a.py", true},
        GlobCase{"a?b", "a/b", true}, GlobCase{"a?b", "ab", false}, GlobCase{"tests/*", "tests/unit/test_a.py", true},
        // `?` is one character, not one byte
        GlobCase{"?.py", "\xC3\xA9.py", true}, GlobCase{"??.py", "\xC3\xA9.py", false},
        // `**`
        GlobCase{"**", "a/b/c", true}, GlobCase{"**/foo", "foo", true}, GlobCase{"**/foo", "a/b/foo", true},
        GlobCase{"**/foo", "afoo", false}, GlobCase{"foo/**", "foo/a/b", true}, GlobCase{"foo/**", "foo", false},
        GlobCase{"a/**/b", "a/b", true}, GlobCase{"a/**/b", "a/x/y/b", true}, GlobCase{"a/**/b", "ab", false},
        GlobCase{"a/**/b", "a/xb", false}, GlobCase{"a**b", "a/x/b", true},
        // classes
        GlobCase{"[abc].py", "b.py", true}, GlobCase{"[abc].py", "d.py", false}, GlobCase{"[!abc].py", "d.py", true},
        GlobCase{"[!abc].py", "a.py", false}, GlobCase{"[a-c]x", "bx", true}, GlobCase{"[a-c]x", "dx", false},
        GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false}, GlobCase{"[!]]", "a", true},
        GlobCase{"[a-]", "-", true}, GlobCase{"[?]", "?", true}, GlobCase{"[?]", "a", false},
        GlobCase{"x[/]y", "x/y", true}, GlobCase{"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
        // alternation, nested, commas outside braces are literal
        GlobCase{"{a,b}.py", "a.py", true}, GlobCase{"{a,b}.py", "c.py", false},
        GlobCase{"x{a,{b,c}d}", "xcd", true}, GlobCase{"x{a,{b,c}d}", "xa", true}, GlobCase{"x{a,{b,c}d}", "xc", false},
        GlobCase{"{,x}y", "y", true}, GlobCase{"a,b", "a,b", true}, GlobCase{"{*.py,*.pyi}", "d/s.pyi", true},
        // backslash is an ordinary character
        GlobCase{"a\\b", "a\\b", true}, GlobCase{"a\\b", "ab", false}, GlobCase{"a\\*", "a\\xyz", true},
        GlobCase{"\\*", "*", false},
        // invalid UTF-8 bytes match only themselves, `?` and `*`
        GlobCase{"a?", "a\xFF", true}, GlobCase{"*.py", "\xFF\xFE.py", true},
        // would take exponential time with a backtracking matcher
        GlobCase{"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(20000, 'a'), false},
        GlobCase{"{*a,*b}{*a,*b}{*a,*b}{*a,*b}{*a,*b}c", std::string(5000, 'a'), false}));

TEST(GlobCompile, RejectsMalformedPatterns) {
    struct Case {
        const char* pattern;
        const char* error_part;
    } cases[] = {
        {"[abc", "unclosed character class"}, {"[!", "unclosed character class"}, {"[]", "unclosed character class"},
        {"{a,b", "unclosed alternate group"}, {"{a,{b,c}", "unclosed alternate group"},
        {"a}", "unopened alternate group"},  {"[z-a]", "invalid range"},
    };
    for (const Case& c : cases) {
        auto glob = compile_glob(c.pattern);
        ASSERT_FALSE(glob) << c.pattern;
        EXPECT_NE(glob.error().find(c.error_part), std::string::npos) << glob.error();
        EXPECT_NE(glob.error().find(c.pattern), std::string::npos) << glob.error();
    }
}

TEST(GlobCompile, RefusesUnboundedNesting) {
    std::string deep(10000, '{');
    EXPECT_FALSE(compile_glob(deep));
    std::string ok = std::string(20, '{') + "a" + std::string(20, '}');
    auto glob = compile_glob(ok);
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob_matches(*glob, "a"));
}

}  // namespace
}  // namespace tarnwick
