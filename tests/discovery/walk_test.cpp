/*
 * Runs the directory walk on real temporary trees and compares the files it reports, in order,
 * with git's own listing or with written expectations. It also covers where the global ignore file
 * is looked for, unreadable directories, very deep trees and ignore files that are not regular
 * files. A test usually builds a TempTree, points HOME into it with ScopedHome and then walks, so
 * that the settings of the user running it do not matter. The environment, the open descriptors
 * and the alarm belong to the whole process, so these tests must not run concurrently in one
 * process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "discovery/gitignore.h"
#include "temp_tree.h"
#include "discovery/walk.h"

namespace tarnwick {
namespace {

using testing_support::run;
using testing_support::shell_quote;
using testing_support::as_unprivileged;
using testing_support::make_deep_chain;
using testing_support::TempTree;

// Points HOME (and so the global git ignore file) at a directory of the test.
struct ScopedHome {
    // An empty optional means the variable was not set, which is different from set to an empty
    // string and is restored as such.
    std::optional<std::string> old_home, old_xdg;
    // The old values are copied before anything changes, since a pointer from getenv may not
    // outlive a setenv. XDG_CONFIG_HOME is removed because it would otherwise take the place of
    // .config under the new HOME.
    explicit ScopedHome(const std::filesystem::path& home) {
        if (const char* h = std::getenv("HOME")) old_home = h;
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) old_xdg = x;
        std::filesystem::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // Declared after the TempTree in the tests, this object is destroyed first, so HOME is back to
    // its old value before the directory it pointed to is deleted.
    ~ScopedHome() {
        old_home ? ::setenv("HOME", old_home->c_str(), 1) : ::unsetenv("HOME");
        old_xdg ? ::setenv("XDG_CONFIG_HOME", old_xdg->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    }
};

// Entries below `dir`, relative to it.
std::vector<std::string> walk(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    // `dir` must not end in a slash, or the prefix would be one character too long and the cut
    // would eat the first letter of each name.
    std::string prefix = dir.string() + "/";
    walk_directory(dir, [&](const WalkEntry& e) { out.push_back(e.path.substr(prefix.size())); });
    return out;
}

// Works on its own copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Walk, AgreesWithGitOnNestedIgnoreFiles) {
    TempTree t;
    // Set before git runs: the child processes inherit HOME, so git and the walk read the same
    // global configuration.
    ScopedHome home(t.dir / "home");
    std::filesystem::path repo = t.dir / "repo";
    ASSERT_TRUE(run("git init -q " + shell_quote(repo.string())));
    // Puts the tilde and the trailing comment to the test: the value has to come out as the
    // global-ignore file in the new home directory.
    t.add("home/.gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/global-ignore # comment\n");
    t.add("home/global-ignore", "*.glob\n");
    t.add("repo/.git/info/exclude", "*.excl\n!keep.glob\n");
    // The files below probe the precedence of these sources. "sub/s.log" is ignored here and
    // re-included by sub/.gitignore, while "sub/deeper/d.log" is ignored again one level down.
    // "lib/build" stays because "build/" applies to directories only, and "docs/c.tmp" goes
    // because "**" may stand for no directory.
    t.add("repo/.gitignore", "*.log\n/top.txt\nbuild/\n!important.log\ndocs/**/*.tmp\n");
    t.add("repo/sub/.gitignore", "!*.log\nlocal.txt\n*.excl\n!re.excl\n");
    t.add("repo/sub/deeper/.gitignore", "*.log\n");
    for (const char* f : {"a.py", "x.log", "important.log", "top.txt", "build/b.py", "a.glob", "keep.glob", "c.excl",
                          "sub/top.txt", "sub/s.log", "sub/local.txt", "sub/re.excl", "sub/z.excl",
                          "sub/build/in.py", "sub/deeper/d.log", "sub/deeper/ok.py", "docs/a/b/c.tmp", "docs/c.tmp",
                          "docs/keep.md", "lib/build"})
        t.add(std::string("repo/") + f);

    std::string listing = (t.dir / "git.txt").string();
    // Lists the untracked files that the standard rules do not ignore. Nothing is ever added to
    // the index, so this covers every file that should survive.
    ASSERT_TRUE(run("cd " + shell_quote(repo.string()) + " && git ls-files -o --exclude-standard > " +
                    shell_quote(listing)));
    std::vector<std::string> git;
    std::ifstream in(listing);
    // Git lists the .gitignore files themselves as untracked, whereas the walk passes over them as
    // hidden names.
    for (std::string line; std::getline(in, line);)
        if (!line.ends_with(".gitignore")) git.push_back(line);
    // Only git's side is sorted, so the walk itself has to deliver its entries in byte order of
    // their paths.
    EXPECT_EQ(walk(repo), sorted(git));
}

TEST(Walk, IgnoreSourcesAndTheirScope) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // path, content
        // An empty string stands for the root of the tree. Otherwise only this subdirectory is
        // walked, and the files above it serve to test which rules reach down from its ancestors.
        const char* walked;
        std::vector<std::string> expected;
    } cases[] = {
        {"gitignore needs a repository",
         {{".gitignore", "g.py\n"}, {".ignore", "i.py\n"}, {"g.py", ""}, {"i.py", ""}, {"k.py", ""}},
         "",
         {"g.py", "k.py"}},
        {"gitignore inside a repository",
         {{".git/", ""}, {".gitignore", "g.py\n"}, {".ignore", "i.py\n"}, {"g.py", ""}, {"i.py", ""}, {"k.py", ""}},
         "",
         {"k.py"}},
        {"a .jj directory marks a repository too",
         {{".jj/", ""}, {".gitignore", "g.py\n"}, {"g.py", ""}, {"k.py", ""}},
         "",
         {"k.py"}},
        {"repository above the walked directory",
         {{".git/", ""}, {".gitignore", "g.py\n"}, {"w/g.py", ""}, {"w/k.py", ""}},
         "w",
         {"k.py"}},
        {"ignore files of ancestors, relative to their own directory",
         {{".ignore", "skip.py\n/w/anchored.py\n/anchored.py\n"},
          {"w/skip.py", ""},
          {"w/anchored.py", ""},
          {"w/k.py", ""}},
         "w",
         {"k.py"}},
        {".ignore wins over .gitignore whatever the depth",
         {{".git/", ""}, {".ignore", "!keep.py\n"}, {"s/.gitignore", "*.py\n"}, {"s/keep.py", ""}, {"s/drop.py", ""}},
         "",
         {"s/keep.py"}},
        {"deeper files win within a kind",
         {{".ignore", "*.py\n"}, {"s/.ignore", "!*.py\n"}, {"a.py", ""}, {"s/b.py", ""}},
         "",
         {"s/b.py"}},
        {"hidden entries unless re-included",
         {{".ignore", "!.keep/\n!.shown.py\n"},
          {".keep/x.py", ""},
          {".other/y.py", ""},
          {".shown.py", ""},
          {".h.py", ""},
          {"v.py", ""}},
         "",
         {".keep/x.py", ".shown.py", "v.py"}},
        {"ignored directories are not entered",
         {{".ignore", "skip/\n!skip/x.py\n"}, {"skip/x.py", ""}, {"k.py", ""}},
         "",
         {"k.py"}},
        {"a hidden walked directory is still walked",
         {{".dot/a.py", ""}},
         ".dot",
         {"a.py"}},
        {"an ignored walked directory is still walked",
         {{".ignore", "w/\n"}, {"w/a.py", ""}},
         "w",
         {"a.py"}},
        {"an ignore file that cannot be read is skipped",
         {{".ignore/x", ""}, {".git/", ""}, {".gitignore/y", ""}, {"a.py", ""}},
         "",
         {"a.py"}},
        {"ignore files and names are bytes, not necessarily UTF-8",
         {{".ignore", "\xFF*.py\n"}, {"\xFFx.py", ""}, {"\xFEx.py", ""}},
         "",
         {"\xFEx.py"}},
        {"a nested repository does not use the outer .gitignore",
         {{".git/", ""}, {".gitignore", "*.py\n"}, {"n/.git/", ""}, {"n/a.py", ""}, {"b.py", ""}},
         "",
         {"n/a.py"}},
    };
    for (const Case& c : cases) {
        TempTree t;
        ScopedHome home(t.dir / ".home");
        // Present in each tree, though empty in many. It appears in no expected list, because the
        // callback receives files and not directories.
        t.add("w/");
        for (const auto& [path, content] : c.files) t.add(path, content);
        std::filesystem::path dir = *c.walked ? t.dir / c.walked : t.dir;
        std::vector<std::string> got = walk(dir);
        std::erase_if(got, [](const std::string& p) { return p.ends_with(".gitignore"); });
        // Compares the order as well as the names, so the expectations above have to be written in
        // the order of the walk.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(Walk, GlobalIgnoreFileLocation) {
    TempTree t;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // No value leaves the variable unset, as ScopedHome made it; a value is a directory
        // relative to the tree.
        std::optional<std::string> xdg;
        std::string expected;
    } cases[] = {
        {"default under ~/.config", {{"home/.config/git/ignore", ""}}, std::nullopt, "home/.config/git/ignore"},
        {"default under XDG_CONFIG_HOME", {}, "xdg", "xdg/git/ignore"},
        {"excludesFile in ~/.gitconfig",
         {{"home/.gitconfig", "[core]\n  excludesfile = \"~/my ignore\"\n"}},
         std::nullopt,
         "home/my ignore"},
        {"excludesFile in the XDG config",
         {{"xdg/git/config", "[Core]\nexcludesFile=/abs/path\n"}},
         "xdg",
         "/abs/path"},
        {"~/.gitconfig overrides the XDG config",
         {{"xdg/git/config", "[core]\nexcludesFile=/from/xdg\n"}, {"home/.gitconfig", "[core] excludesFile=/from/home\n"}},
         "xdg",
         "/from/home"},
        {"other sections do not count",
         {{"home/.gitconfig", "[corex]\nexcludesFile=/no\n[alias]\nexcludesFile=/no\n"}},
         std::nullopt,
         "home/.config/git/ignore"},
    };
    for (const Case& c : cases) {
        TempTree t2;
        ScopedHome home(t2.dir / "home");
        for (const auto& [path, content] : c.files) t2.add(path, content);
        // Has to follow the ScopedHome constructor, which removes the variable. Its destructor
        // puts the outer value back after the case.
        if (c.xdg) ::setenv("XDG_CONFIG_HOME", (t2.dir / *c.xdg).c_str(), 1);
        auto p = global_git_ignore_path();
        // A path is expected even where nothing exists at it, as with "/abs/path": the function
        // works out the location and does not require the file.
        ASSERT_TRUE(p) << c.name;
        // A leading slash marks a value that must come back exactly as configured; the others are
        // relative to this case's own tree.
        std::string expected = c.expected.starts_with('/') ? c.expected : (t2.dir / c.expected).string();
        EXPECT_EQ(p->string(), expected) << c.name;
    }
}

// Counts through /proc, so it needs Linux. The iterator's own descriptor is included each time,
// which cancels out when two counts are compared.
size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Walk, ReportsTheDirectoriesItCannotRead) {
    TempTree t;
    ScopedHome home(t.dir / ".home");
    for (const char* f : {"a.py", "locked/b.py", "locked/inner/c.py", "z/ok.py"}) t.add(f);
    // mkdtemp creates the directory with access for its owner only. When the tests run as root,
    // the walk below runs as another user, who could not enter the tree without this.
    std::filesystem::permissions(t.dir, std::filesystem::perms(0755));
    std::filesystem::permissions(t.dir / "locked", std::filesystem::perms::none);
    std::vector<std::string> found;
    std::vector<SkippedDirectory> skipped, skipped_root;
    // Root would read the locked directory regardless of its mode, so both walks run with reduced
    // rights, and the checks follow once the rights are restored.
    as_unprivileged([&] {
        skipped = walk_directory(t.dir, [&](const WalkEntry& e) { found.push_back(e.path); });
        // Walking the locked directory itself must report it in the same way as meeting it on the
        // way down.
        skipped_root = walk_directory(t.dir / "locked", [&](const WalkEntry& e) { found.push_back(e.path); });
    });
    // The walk goes on after the directory it could not read, so "z/ok.py" is still found, and the
    // second walk adds nothing.
    EXPECT_EQ(found, (std::vector<std::string>{(t.dir / "a.py").string(), (t.dir / "z/ok.py").string()}));
    for (const auto* list : {&skipped, &skipped_root}) {
        // One entry each: "locked/inner" is not listed separately, because its parent could not be
        // read to discover it.
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().path, (t.dir / "locked").string());
        EXPECT_EQ(list->front().reason, std::strerror(EACCES));
    }
}

TEST(Walk, TreesDeeperThanThePathLengthLimit) {
    TempTree t;
    ScopedHome home(t.dir / ".home");
    // 100 levels of 60-byte names: 6,100 bytes below the walked directory,
    // and more levels than the walker keeps open at once.
    const std::string name(60, 'd');
    const std::filesystem::path w = t.dir / "w";
    // Each call with the same name reuses the levels that already exist, so the calls below place
    // their files at different depths of one single chain.
    std::string deep = make_deep_chain(w, name, 100, "deep.py", "");
    // Visited after the walk comes back from below: the reopened directory.
    std::string after = make_deep_chain(w, name, 50, "zz.py", "");
    // "a.py" sorts before the directory name made of "d", so it is visited at level 90 on the way
    // down, while "zz.py" at level 50 has to wait for the way back up. That gives the order
    // before, deep, after.
    std::string before = make_deep_chain(w, name, 90, "a.py", "");
    // The rule at level 70 must still hold at level 80, so the file created there is absent from
    // the expected list.
    make_deep_chain(w, name, 70, ".ignore", "ignored.py\n");
    make_deep_chain(w, name, 80, "ignored.py", "");
    // Guards the premise of the test: if the limit were larger than this path, the walk could pass
    // by using ordinary full paths.
    ASSERT_GT(deep.size(), size_t{PATH_MAX});

    std::vector<std::string> found;
    size_t base = open_descriptors(), most = 0;
    auto skipped = walk_directory(w, [&](const WalkEntry& e) {
        found.push_back(e.path);
        // Measured inside the callback, while the walk holds its directories open, to catch the
        // peak at the deepest file.
        most = std::max(most, open_descriptors());
        struct stat st;
        // The full path is too long for a plain stat, so a callback has to reach the file through
        // the directory descriptor, which must be open and belong to that directory at this
        // moment.
        EXPECT_EQ(fstatat(e.dir_fd, e.name, &st, 0), 0) << e.name;
    });
    for (const SkippedDirectory& s : skipped) ADD_FAILURE() << s.path.size() << "-byte path skipped: " << s.reason;
    // Paths this long make unreadable messages: compare their lengths and ends.
    auto summary = [&](const std::vector<std::string>& paths) {
        std::string out;
        for (const std::string& p : paths) out += std::to_string(p.size()) + ":" + p.substr(p.rfind('/')) + " ";
        return out;
    };
    EXPECT_EQ(found, (std::vector<std::string>{before, deep, after}))
        << summary(found) << "instead of " << summary({before, deep, after});
    EXPECT_LT(most, base + 40);  // not one descriptor per level

    // A directory moved away mid-walk cuts the way back up: what is left
    // of the directories above it is reported, not silently dropped.
    found.clear();
    // At 61 bytes a level, level 60 lies about 3,660 bytes below the walked directory, short
    // enough for the rename to accept it as an ordinary path where PATH_MAX is 4,096.
    std::filesystem::path level50 = w, level60;
    for (int k = 0; k < 50; ++k) level50 /= name;
    level60 = level50;
    for (int k = 0; k < 10; ++k) level60 /= name;
    skipped = walk_directory(w, [&](const WalkEntry& e) {
        found.push_back(e.path);
        // Fires at level 100, when the walk is below the directory being moved. The new place is
        // still inside the temporary tree, so it is cleaned up with the rest.
        if (e.path == deep) std::filesystem::rename(level60, t.dir / "moved");
    });
    EXPECT_EQ(found, (std::vector<std::string>{before, deep})) << summary(found);
    ASSERT_EQ(skipped.size(), 1u);
    // Level 50 is the one named because "zz.py" was still waiting there; the levels between it and
    // the moved directory had no file left to visit.
    EXPECT_EQ(skipped[0].path, level50.string());
    EXPECT_EQ(skipped[0].reason, "a directory below it moved during the walk");
}

TEST(Walk, IgnoreFilesThatAreNotRegularFilesAreSkippedLikeMissingOnes) {
    TempTree t;
    ScopedHome home(t.dir / ".home");
    // A FIFO without a writer would block a plain open, and /dev/zero never
    // ends; the alarm turns a regression into a failure instead of a hang.
    alarm(60);
    // The .git directory makes "r" a repository. Without it the walk would have no reason to look
    // at .gitignore or info/exclude, and those two would go untested.
    t.add("r/.git/info/");
    for (const char* f : {"r/a.py", "r/sub/b.py"}) t.add(f);
    std::filesystem::create_symlink("/dev/zero", t.dir / "r/.gitignore");
    ASSERT_EQ(mkfifo((t.dir / "r/sub/.ignore").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((t.dir / "r/.git/info/exclude").c_str(), 0644), 0);
    t.add(".home/.config/git/");
    ASSERT_EQ(mkfifo((t.dir / ".home/.config/git/ignore").c_str(), 0644), 0);
    t.add("r/.ignore/");  // a directory where a file is expected
    // Both files are reported, so none of the five odd entries produced a rule, blocked the walk
    // or ended it early.
    EXPECT_EQ(walk(t.dir / "r"), (std::vector<std::string>{"a.py", "sub/b.py"}));
    // Cancels the timer, which would otherwise end the process during a later test.
    alarm(0);
}

}  // namespace
}  // namespace tarnwick
