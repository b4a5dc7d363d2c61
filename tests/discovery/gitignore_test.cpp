// The ignore matcher against git itself: each case writes a .gitignore into
// a fresh repository and compares verdicts with `git check-ignore`.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "discovery/gitignore.h"
#include "temp_tree.h"

namespace tarnwick {
namespace {

using testing_support::run;
using testing_support::shell_quote;
using testing_support::TempTree;

// One row of the table: the text of a .gitignore and the paths to judge under it. The paths of a
// row are created side by side, so none can be a plain file and also the parent of another.
struct IgnoreCase {
    const char* name;
    // The same bytes go into the file that git reads and into parse_ignore_rules, so both sides
    // judge identical input, down to trailing spaces and carriage returns.
    std::string gitignore;
    // Paths to ask about; a trailing "/" makes a directory.
    std::vector<std::string> paths;
};

// Our verdict as git reports it: a path is ignored when it or one of its
// parent directories is (git cannot re-include below an excluded directory).
bool ignored_by_us(const IgnoreRules& rules, const std::string& path) {
    // The matcher takes the directory flag as a separate argument, so "out/" is asked about as
    // "out" with the flag set.
    std::string p = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
    // Parents are asked from the top down, as directories: "a/b/foo/" tests "a", then "a/b", then
    // the whole path. With the rules "d/" and "!d/keep", the path "d/keep" is settled at "d",
    // before the negation can count.
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
        if (match_ignore_rules(rules, p.substr(0, slash).c_str(), true) == IgnoreVerdict::Ignore) return true;
    // Anything but an Ignore verdict counts as not ignored, so a path that a negated rule
    // re-includes and a path that no rule mentions give the same answer here.
    return match_ignore_rules(rules, p.c_str(), path.ends_with('/')) == IgnoreVerdict::Ignore;
}

// Every case lives in its own directory of one repository, with its own
// .gitignore, so that one git process answers for the whole table.
std::set<std::string> ignored_by_git(const TempTree& tree, const std::string& list) {
    // Both working files sit at the root of the repository, outside the directories of the cases,
    // so they cannot collide with a path under test.
    tree.add("paths.input", list);
    std::string out = (tree.dir / "verdicts.output").string();
    // The exit status is not looked at: check-ignore also exits non-zero when no path is ignored,
    // so the callers test for an empty set instead. The excludesFile override keeps the user's
    // global rules out of the verdicts, and --no-index makes git judge by the rules without
    // consulting the index.
    run("cd " + shell_quote(tree.dir.string()) +
        " && git -c core.excludesFile=/dev/null check-ignore --no-index --stdin < paths.input > " + shell_quote(out) +
        " 2>/dev/null");
    // Without the verbose option git prints just the ignored paths, one per line, so being in the
    // set is the verdict.
    std::set<std::string> ignored;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) ignored.insert(line);
    return ignored;
}

// A row's position gives its directory name, "case0/", "case1/" and so on, in the loop that writes
// the files and again in the loop that compares, so both loops must run over the same order.
const IgnoreCase CASES[] = {
    {"basename anywhere", "foo\n", {"foo", "a/foo", "a/b/foo/", "foobar", "a/xfoo"}},
    {"comments and blank lines", "# foo\n\n   \nbar\n", {"# foo", "foo", "bar"}},
    {"escaped hash and bang", "\\#a\n\\!b\n", {"#a", "!b", "a", "b"}},
    {"negation", "*.log\n!keep.log\n", {"a.log", "keep.log", "d/keep.log", "d/x.log"}},
    {"negation order matters", "!keep.log\n*.log\n", {"keep.log", "a.log"}},
    {"directory only", "out/\n", {"out/", "a/out", "b/out/", "out/x"}},
    {"anchored by leading slash", "/top\n", {"top", "a/top", "b/top/x"}},
    {"anchored by middle slash", "a/b\n", {"a/b/", "a/b/c", "x/a/b"}},
    {"star stays in a component", "a/*.py\n", {"a/x.py", "a/b/x.py", "x.py"}},
    {"question mark", "?.txt\n", {"a.txt", "ab.txt", "d/c.txt"}},
    {"leading double star", "**/cache\n", {"cache", "a/cache", "a/b/cache/", "a/b/cache/x"}},
    {"trailing double star", "logs/**\n", {"logs/a", "logs/b/c", "logs/", "x/logs/a"}},
    {"middle double star", "a/**/z\n", {"a/z", "a/b/z", "a/b/c/z", "b/a/z", "az"}},
    {"double star not at a boundary", "a**b\n", {"ab", "axxb", "a/b"}},
    {"classes", "[abc]x\n[!d-f]y\n[[:digit:]]z\n", {"ax", "dx", "dy", "gy", "1z", "qz"}},
    {"unclosed class matches nothing", "[ab\nc\n", {"[ab", "a", "c"}},
    {"trailing spaces", "sp  \nesc\\ \n", {"sp", "sp  ", "esc", "esc "}},
    {"carriage return line ends", "crlf\r\nnext\r\n", {"crlf", "next", "crlf\r"}},
    {"backslash escapes", "a\\*b\n", {"a*b", "axb"}},
    {"directory excludes contents", "d/\n!d/keep\n", {"d/keep", "d/other", "d/"}},
    {"negated directory re-included", "*\n!sub/\n!*.py\n", {"sub/", "sub/a.py", "sub/a.txt", "x.py", "x.txt"}},
    {"bang alone and slash alone", "!\n/\n", {"a", "b/"}},
    {"slash star star slash only", "/**/x\n", {"x", "a/x", "a/b/x"}},
    {"hidden names", ".*\n!.keep\n", {".a", ".keep", "d/.b", "visible"}},
    {"star matches dotfiles", "*\n", {".hidden", "x"}},
    {"star slash matches one directory", "*/x\n", {"a/x", "a/b/x", "x"}},
};

TEST(GitignoreMatcher, AgreesWithGitCheckIgnore) {
    TempTree tree;
    ASSERT_TRUE(run("git init -q " + shell_quote(tree.dir.string())));
    std::string list;
    for (size_t i = 0; i < std::size(CASES); ++i) {
        std::string dir = "case" + std::to_string(i) + "/";
        tree.add(dir + ".gitignore", CASES[i].gitignore);
        for (const auto& p : CASES[i].paths) {
            // The entry has to exist on disk with the right type. The list names it without its
            // trailing slash, and git then looks at the working tree to decide whether a rule such
            // as "out/" applies.
            tree.add(dir + p);
            list += dir + (p.ends_with('/') ? p.substr(0, p.size() - 1) : p) + "\n";
        }
    }
    std::set<std::string> git = ignored_by_git(tree, list);
    // An empty set from a command that failed would look like "nothing is ignored" and let the
    // negative expectations pass.
    ASSERT_FALSE(git.empty()) << "git check-ignore gave no verdicts";
    for (size_t i = 0; i < std::size(CASES); ++i) {
        const IgnoreCase& c = CASES[i];
        std::string dir = "case" + std::to_string(i) + "/";
        IgnoreRules rules = parse_ignore_rules(c.gitignore);
        for (const auto& p : c.paths) {
            std::string plain = p.ends_with('/') ? p.substr(0, p.size() - 1) : p;
            // Our side sees the path relative to its .gitignore, while git reports it from the
            // root of the repository: "keep.log" in the fourth row is looked up as
            // "case3/keep.log".
            EXPECT_EQ(ignored_by_us(rules, p), git.count(dir + plain) == 1) << c.name << ": path `" << p << "`";
        }
    }
}

// Random patterns over a small alphabet, each in its own directory, against
// a fixed set of paths: exercises escapes, classes and stars in combinations
// no hand-written table covers. The seed is fixed so failures reproduce.
TEST(GitignoreMatcher, AgreesWithGitOnRandomPatterns) {
    const std::vector<std::string> paths = {"a", "ab", "b/a", "b/ab", "ba/b/a", "ba/bb/", "a-b", "b!"};
    const std::string alphabet = "ab*?/[]!\\- ";
    // The standard fixes the output of this generator for a given seed. Taking remainders instead
    // of using a distribution class keeps the patterns the same across standard libraries.
    std::mt19937 rng(20261215);
    std::vector<std::string> patterns;
    for (int i = 0; i < 400; ++i) {
        std::string p;
        // Lengths run from 1 to 7, so the .gitignore line is not empty, though it may be a single
        // space.
        size_t len = 1 + rng() % 7;
        for (size_t k = 0; k < len; ++k) p += alphabet[rng() % alphabet.size()];
        patterns.push_back(p);
    }
    TempTree tree;
    ASSERT_TRUE(run("git init -q " + shell_quote(tree.dir.string())));
    std::string list;
    for (size_t i = 0; i < patterns.size(); ++i) {
        std::string dir = "r" + std::to_string(i) + "/";
        // Each file holds one rule, so a pattern that starts with an unescaped "!" has nothing to
        // re-include and should leave its directory without ignored paths.
        tree.add(dir + ".gitignore", patterns[i] + "\n");
        for (const auto& p : paths) {
            tree.add(dir + p);
            list += dir + (p.ends_with('/') ? p.substr(0, p.size() - 1) : p) + "\n";
        }
    }
    std::set<std::string> git = ignored_by_git(tree, list);
    ASSERT_FALSE(git.empty()) << "git check-ignore gave no verdicts";
    for (size_t i = 0; i < patterns.size(); ++i) {
        IgnoreRules rules = parse_ignore_rules(patterns[i] + "\n");
        std::string dir = "r" + std::to_string(i) + "/";
        for (const auto& p : paths) {
            std::string plain = p.ends_with('/') ? p.substr(0, p.size() - 1) : p;
            EXPECT_EQ(ignored_by_us(rules, p), git.count(dir + plain) == 1)
                << "pattern `" << patterns[i] << "`, path `" << p << "`";
        }
    }
}

TEST(GitignoreParse, ReadsRuleShape) {
    // The byte order mark must go before the "!" can be seen as a negation. The slashes at both
    // ends leave the pattern but survive as flags, and the "# c" line yields no rule, hence two
    // rules from three lines.
    IgnoreRules rules = parse_ignore_rules("\xEF\xBB\xBF!/a/b/\n# c\n\\!d\n");
    ASSERT_EQ(rules.rules.size(), 2u);
    EXPECT_EQ(rules.rules[0].pattern, "a/b");
    EXPECT_TRUE(rules.rules[0].negated);
    EXPECT_TRUE(rules.rules[0].dir_only);
    EXPECT_FALSE(rules.rules[0].basename_only);
    // The backslash stays in the pattern: the parser uses it only to tell that "!" is not a
    // negation here, and leaves the escape to the matcher.
    EXPECT_EQ(rules.rules[1].pattern, "\\!d");
    EXPECT_TRUE(rules.rules[1].basename_only);
}

TEST(Wildmatch, StaysFastOnPathologicalPatterns) {
    // Exponential with naive backtracking; git's aborts keep it quick.
    std::string text(1000, 'a');
    // The text has no "b", so each way of placing the stars fails, and a matcher that tried them
    // all would not finish in reasonable time.
    EXPECT_FALSE(wildmatch("*a*a*a*a*a*a*a*a*a*a*b", text, true));
    EXPECT_FALSE(wildmatch("**/a*a*a*a*a*a*a*a*b", text + "/" + text, true));
    // Pattern and text too long for a dense table of sub-results.
    std::string middle;
    // This makes 4,200 characters, so pattern and text have 4,203 each and a full table would need
    // over 17 million cells. The first star has to take "x" and the second "y"; the two texts
    // differ in the last character alone.
    for (int i = 0; i < 2100; ++i) middle += "ab";
    EXPECT_TRUE(wildmatch("*" + middle + "*c", "x" + middle + "yc", true));
    EXPECT_FALSE(wildmatch("*" + middle + "*c", "x" + middle + "yd", true));
}

}  // namespace
}  // namespace tarnwick
