/*
 * Checks the glob compiler and matcher in three ways: against a table of expected results, against
 * a small backtracking matcher on random input, and, for sets of globs, against matching the globs
 * one by one. The reference path expands braces first and then tries each alternative, so it
 * shares no code with the matcher under test. The set tests use single-glob matching as their
 * reference, so a fault there should be sought in the earlier tests first. Random input comes from
 * generators with constant seeds, and counters make sure that enough cases were really compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "discovery/glob.h"

namespace tarnwick {
namespace {

// The text is a std::string so that a row can hold thousands of generated characters as easily as
// a short literal.
struct GlobCase {
    const char* pattern;
    std::string text;
    bool matches;
};

// Empty because the row is the whole fixture; the suite below supplies one per test.
class GlobMatch : public testing::TestWithParam<GlobCase> {};

// The assertion on the compiled glob has to stop the test, since the next line dereferences it. A
// pattern that is meant to be refused therefore belongs in the compile tests and not in this
// table.
TEST_P(GlobMatch, AgreesWithDialect) {
    const GlobCase& c = GetParam();
    auto glob = compile_glob(c.pattern);
    ASSERT_TRUE(glob) << glob.error().message;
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
        // 0xF5..0xFF never lead a character: F8 80 80 is three bytes, not U+8000
        GlobCase{"[\xE8\x80\x80]", "\xE8\x80\x80", true}, GlobCase{"[\xE8\x80\x80]", "\xF8\x80\x80", false},
        GlobCase{"?", "\xF8\x80\x80", false}, GlobCase{"???", "\xF8\x80\x80", true},
        GlobCase{"\xF8\x80\x80*", "\xE8\x80\x80x", false}, GlobCase{"\xF8\x80\x80*", "\xF8\x80\x80x", true},
        GlobCase{"?", "\xFF", true}, GlobCase{"?", "\xC0\x80", false}, GlobCase{"?", "\xED\xA0\x80", false},
        // would take exponential time with a backtracking matcher
        GlobCase{"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(20000, 'a'), false},
        GlobCase{"{*a,*b}{*a,*b}{*a,*b}{*a,*b}{*a,*b}c", std::string(5000, 'a'), false}));

// A message has to name the reason and quote the pattern, so that a user with many globs can find
// the bad one. "[]" counts as unclosed because a "]" right after the bracket is a member of the
// class, which leaves nothing to close it.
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
        // Stops the test when a pattern compiles, as there would be no error to read below.
        ASSERT_FALSE(glob) << c.pattern;
        EXPECT_NE(glob.error().message.find(c.error_part), std::string::npos) << glob.error().message;
        EXPECT_NE(glob.error().message.find(c.pattern), std::string::npos) << glob.error().message;
    }
}

TEST(GlobCompile, RefusesUnboundedNesting) {
    // Parsing one level per brace by unlimited recursion could exhaust the stack here; the
    // compiler has to come back with an error instead.
    std::string deep(10000, '{');
    EXPECT_FALSE(compile_glob(deep));
    // Twenty levels stay within the limit. Each group has a single alternative, so the whole
    // pattern means plain "a".
    std::string ok = std::string(20, '{') + "a" + std::string(20, '}');
    auto glob = compile_glob(ok);
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob_matches(*glob, "a"));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A plain backtracking matcher over brace-expanded patterns, as an
// independent reference for the automaton on short random inputs.
// The end of the class opening at `i` (its "]"), or the text's end.
size_t class_end(const std::u32string& p, size_t i) {
    // Steps over a leading "!" or "^" and then over one "]", which is a member when it comes
    // first. For "[!]]" the index goes 1, 2, 3 and the result is 3, the second "]".
    size_t j = i + 1;
    if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) ++j;
    if (j < p.size() && p[j] == U']') ++j;
    while (j < p.size() && p[j] != U']') ++j;
    return j;
}

// Expands the first group and recurses on the results, which takes care of nested and later
// groups. "x{a,{b,c}d}" gives "xa" and "x{b,c}d", and the latter gives "xbd" and "xcd". The
// pattern must have compiled, because the cuts below need a closing brace.
std::vector<std::u32string> expand_braces(const std::u32string& p) {
    size_t open = 0;
    while (open < p.size() && p[open] != U'{') open = p[open] == U'[' ? class_end(p, open) + 1 : open + 1;
    // No group is left, which ends the recursion. The index can be one past the size when a class
    // runs to the end of the text, hence the comparison with ">=".
    if (open >= p.size()) return {p};
    int depth = 0;
    std::vector<size_t> commas;
    size_t close = open;
    for (size_t i = open; i < p.size(); ++i) {
        if (p[i] == U'[') {  // a class: its braces and commas are literal
            i = class_end(p, i);
            continue;
        }
        if (p[i] == U'{') ++depth;
        // Only commas directly inside the outer group separate its alternatives; deeper ones stay
        // in the text for the recursive call.
        if (p[i] == U',' && depth == 1) commas.push_back(i);
        if (p[i] == U'}' && --depth == 0) {
            close = i;
            break;
        }
    }
    std::vector<std::u32string> out;
    size_t start = open + 1;
    // The closing brace serves as the last separator, so the final alternative goes through the
    // same loop, and "{a}" or "{}" still yields one result.
    commas.push_back(close);
    for (size_t c : commas) {
        // The text before and after the group is repeated around each alternative: with "{a,b}.py"
        // the two calls get "a.py" and "b.py".
        for (auto& rest : expand_braces(p.substr(0, open) + p.substr(start, c - start) + p.substr(close + 1)))
            out.push_back(rest);
        start = c + 1;
    }
    return out;
}

// Tells whether the pattern from `i` on matches the whole text from `j` on. The time can grow
// exponentially with the number of stars, which is acceptable for the inputs below: at most 8
// pattern characters and 5 text characters. Classes must be closed, since the class loop does not
// test for the end of the pattern.
bool ref_match(const std::u32string& p, size_t i, const std::u32string& t, size_t j) {
    if (i == p.size()) return j == t.size();
    if (p[i] == U'*') {
        size_t k = i;
        while (k < p.size() && p[k] == U'*') ++k;
        // Two or more stars that fill a component and are followed by "/" stand for zero or more
        // whole components. Any other run acts like a single star.
        if (k - i >= 2 && (i == 0 || p[i - 1] == U'/') && k < p.size() && p[k] == U'/') {
            if (ref_match(p, k + 1, t, j)) return true;
            for (size_t m = j + 1; m <= t.size(); ++m)
                if (t[m - 1] == U'/' && ref_match(p, k + 1, t, m)) return true;
            return false;
        }
        // Starts at `j` itself because a star may match nothing, and passes over "/" like any
        // other character.
        for (size_t m = j; m <= t.size(); ++m)
            if (ref_match(p, k, t, m)) return true;
        return false;
    }
    // From here on each pattern element consumes exactly one character, so an exhausted text
    // cannot match.
    if (j == t.size()) return false;
    if (p[i] == U'?') return ref_match(p, i + 1, t, j + 1);
    if (p[i] == U'[') {
        size_t k = i + 1;
        bool negated = k < p.size() && (p[k] == U'!' || p[k] == U'^');
        if (negated) ++k;
        bool in = false, first = true;
        // `first` lets a "]" in the first place count as a member instead of ending the class.
        while (p[k] != U']' || first) {
            first = false;
            // A "-" makes a range only with a member after it. In "[a-]" the next character is the
            // closing bracket, so "a" and "-" are taken as two single members.
            if (k + 2 < p.size() && p[k + 1] == U'-' && p[k + 2] != U']') {
                in = in || (t[j] >= p[k] && t[j] <= p[k + 2]);
                k += 3;
            } else {
                in = in || t[j] == p[k];
                ++k;
            }
        }
        // `k` rests on the closing bracket, so the pattern goes on one past it.
        return in != negated && ref_match(p, k + 1, t, j + 1);
    }
    return p[i] == t[j] && ref_match(p, i + 1, t, j + 1);
}

TEST(GlobMatch, AgreesWithABacktrackingReference) {
    const std::string pattern_alphabet = "ab/*?[]!-{},";
    const std::string text_alphabet = "ab/-!,";
    std::mt19937 rng(1215);
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string pattern;
        for (size_t k = 0, len = 1 + rng() % 8; k < len; ++k) pattern += pattern_alphabet[rng() % pattern_alphabet.size()];
        // `**` right after a brace or comma is recognised before expansion;
        // the reference only sees the expanded text.
        if (pattern.find("{*") != std::string::npos || pattern.find(",*") != std::string::npos ||
            pattern.find("}*") != std::string::npos)
            continue;
        auto glob = compile_glob(pattern);
        // Random patterns are often malformed. Skipping them also guarantees the closed groups and
        // classes that the two reference functions depend on.
        if (!glob) continue;
        // Copying byte by byte is a correct decoding only because both alphabets are ASCII.
        std::u32string wide(pattern.begin(), pattern.end());
        auto alternatives = expand_braces(wide);
        for (int m = 0; m < 8; ++m) {
            std::string text;
            for (size_t k = 0, len = rng() % 6; k < len; ++k) text += text_alphabet[rng() % text_alphabet.size()];
            std::u32string wide_text(text.begin(), text.end());
            bool expected = false;
            // A pattern with braces matches when at least one of its expansions does.
            for (const auto& alt : alternatives) expected = expected || ref_match(alt, 0, wide_text, 0);
            EXPECT_EQ(glob_matches(*glob, text), expected) << "pattern `" << pattern << "`, text `" << text << "`";
            ++compared;
        }
    }
    // Each pattern that is kept adds 8 comparisons out of a possible 24,000, so at least 626
    // patterns must get past the filters for the test to mean anything.
    EXPECT_GT(compared, 5000);
}

// Matching a set must give what matching each of its globs in turn gives.
void expect_set_agrees_with_each_glob(const std::vector<std::string>& patterns, const std::vector<std::string>& texts,
                                      size_t& matched) {
    // Patterns that do not compile are dropped, so an id is a position in `globs` and not in
    // `patterns`.
    std::vector<Glob> globs;
    for (const std::string& p : patterns)
        if (auto glob = compile_glob(p)) globs.push_back(std::move(*glob));
    const GlobSet set = build_glob_set(globs);
    for (const std::string& text : texts) {
        // Filled in ascending order of id. The comparison below therefore also demands that the
        // set returns its ids ascending and without repeats.
        std::vector<uint32_t> expected;
        for (uint32_t id = 0; id < globs.size(); ++id)
            if (glob_matches(globs[id], text)) expected.push_back(id);
        std::vector<uint32_t> got = glob_set_matches(set, text);
        // Names the globs that differ and then returns, so one broken index gives one readable
        // failure instead of one for each text.
        if (got != expected) {
            std::string detail;
            for (uint32_t id : expected)
                if (!std::binary_search(got.begin(), got.end(), id)) detail += " missed `" + globs[id].pattern + "`";
            for (uint32_t id : got)
                if (!std::binary_search(expected.begin(), expected.end(), id)) detail += " extra `" + globs[id].pattern + "`";
            ADD_FAILURE() << "text `" << text << "`:" << detail;
            return;
        }
        EXPECT_EQ(glob_set_matches_any(set, text), !expected.empty()) << text;
        // Adds to the caller's count, so the caller can tell that matches really occurred.
        matched += expected.size();
    }
}

std::string pick(std::mt19937& rng, const std::vector<std::string>& from) { return from[rng() % from.size()]; }

// A path of a few components from a small vocabulary, so that patterns made
// from other paths share literals with it.
std::string random_path(std::mt19937& rng) {
    // Some words are not plain ASCII: a two-byte character, and bytes that are not valid UTF-8.
    // The one with a comma checks that it stays literal outside braces.
    static const std::vector<std::string> words = {"src", "a", "b", "ab", "build", "x.py", "t_1.py", "\xC3\xA9", "\xFF",
                                                   "\xF8\x80\x80", "pkg", "a.b", "~", "c,d"};
    std::string path;
    for (size_t k = 0, n = 1 + rng() % 4; k < n; ++k) path += (k ? "/" : "") + pick(rng, words);
    return path;
}

// A pattern made from a path: some characters become wildcards, classes or
// alternations, so that it matches some paths and is filed under all kinds
// of literal (whole text, prefix, suffix, inner, none).
std::string random_pattern(std::mt19937& rng) {
    // Replacement works on bytes, so a two-byte character can be cut in half, as in "?\xA9", which
    // the single matcher and the set must treat alike. On average 10 of 16 bytes stay literal,
    // which keeps parts in common with the paths.
    std::string path = random_path(rng), out;
    for (size_t i = 0; i < path.size(); ++i) {
        switch (rng() % 16) {
        case 0: out += '*'; break;
        case 1: out += '?'; break;
        case 2: out += "[a-c]"; break;
        case 3: out += "**/"; break;
        case 4: out += "{" + std::string(1, path[i]) + ",b}"; break;
        case 5: out += "[!/]"; break;
        default: out += path[i];
        }
    }
    return out;
}

TEST(GlobSet, AgreesWithEachGlobInTurnOnALargeSet) {
    std::mt19937 rng(8);
    std::vector<std::string> patterns;
    for (int n = 0; n < 3000; ++n) patterns.push_back(random_pattern(rng));
    // Some globs twice, and some without any literal at all.
    for (int n = 0; n < 50; ++n) patterns.push_back(patterns[rng() % patterns.size()]);
    for (const char* p : {"*", "?", "**/*", "[ab]*", "{?,??}", ""}) patterns.push_back(p);
    std::vector<std::string> texts;
    for (int n = 0; n < 1500; ++n) texts.push_back(random_path(rng));
    // The empty text goes with the empty pattern added above, which matches nothing else.
    texts.push_back("");
    size_t matched = 0;
    expect_set_agrees_with_each_glob(patterns, texts, matched);
    EXPECT_GT(matched, texts.size());  // the fixture exercises matches, not only misses
}

TEST(GlobSet, AgreesWithEachGlobInTurnWhenLiteralsOverlap) {
    // A two-letter alphabet makes keys that are prefixes, suffixes and
    // substrings of one another: the failure links of the inner index.
    std::mt19937 rng(15);
    const std::string alphabet = "ab/*?";
    std::vector<std::string> patterns, texts;
    for (int n = 0; n < 2000; ++n) {
        std::string p;
        // Without brackets or braces in the alphabet, none of these patterns can have an unclosed
        // class or group.
        for (size_t k = 0, len = 1 + rng() % 9; k < len; ++k) p += alphabet[rng() % alphabet.size()];
        patterns.push_back(p);
    }
    for (int n = 0; n < 1000; ++n) {
        std::string t;
        // The text may be empty and has at most 11 characters, drawn from the same letters as the
        // patterns but without wildcards.
        for (size_t k = 0, len = rng() % 12; k < len; ++k) t += "ab/"[rng() % 3];
        texts.push_back(t);
    }
    size_t matched = 0;
    expect_set_agrees_with_each_glob(patterns, texts, matched);
    EXPECT_GT(matched, texts.size());
}

}  // namespace
}  // namespace tarnwick
