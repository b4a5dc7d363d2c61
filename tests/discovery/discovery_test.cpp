#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "discovery/discovery.h"
#include "temp_tree.h"

namespace tarnwick {
namespace {

using testing_support::as_unprivileged;
using testing_support::make_deep_chain;
using testing_support::TempTree;

// The ASSERT macros of gtest only work in functions returning void, so a failed build is recorded
// with EXPECT and an empty matcher keeps the caller going. The error is read only on failure, as
// the streamed part is not evaluated otherwise.
ExcludeMatcher matcher_of(const std::vector<std::string>& patterns) {
    auto m = build_exclude_matcher(patterns);
    EXPECT_TRUE(m) << m.error().message;
    return m ? *m : ExcludeMatcher{};
}

ExcludeMatcher default_matcher() {
    return matcher_of({".git", ".venv", "venv", "__pycache__", "build", "dist"});
}

// Components are compared whole, so root `src` does not cut `srcx/a.py`. Repeated separators and
// inner dots do not matter, but a leading dot does: `./src/a.py` is not below `src` and keeps its
// full form, as other paths outside the root do. The result is text for display: backslashes
// become slashes and invalid UTF-8 becomes U+FFFD, so it need not name the file any more.
TEST(DisplayName, IsRelativeToRootComponentWise) {
    struct Case {
        std::string path, root, expected;
    } cases[] = {
        {"src/pkg/a.py", "src", "pkg/a.py"},
        {"src/pkg/a.py", "", "src/pkg/a.py"},
        {"src//pkg/a.py", "src/", "pkg/a.py"},
        {"./a.py", ".", "a.py"},
        {"a.py", ".", "a.py"},
        {"./src/a.py", "src", "./src/a.py"},
        {"srcx/a.py", "src", "srcx/a.py"},
        {"/abs/x/a.py", "/abs", "x/a.py"},
        {"/abs/x/a.py", "abs", "/abs/x/a.py"},
        {"/a.py", "/", "a.py"},
        {"src", "src", ""},
        {"src", "src/pkg", "src"},
        {"src/./a.py", "src", "a.py"},
        {"./src/a.py", "./src", "a.py"},
        {"a\\b.py", "", "a/b.py"},
        {"src/a\\b.py", "src", "a/b.py"},
        {"\xFF.py", "", "\xEF\xBF\xBD.py"},
        {"\xE2\x82.py", "", "\xEF\xBF\xBD.py"},       // one truncated sequence, one replacement
        {"\xC3\xA9\x80.py", "", "\xC3\xA9\xEF\xBF\xBD.py"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_name(c.path, c.root), c.expected) << c.path << " in " << c.root;
}

// The suffix is judged on the last component. A leading dot alone does not start a suffix, so
// `.py` is a bare hidden name, while `..py` and `.hidden.py` end in one. A trailing slash is
// ignored.
TEST(PythonFile, SuffixIsExactlyPyOrPyi) {
    struct Case {
        const char* path;
        bool python;
    } cases[] = {
        {"a.py", true},   {"d/a.pyi", true},  {"a.PY", false},  {".py", false}, {"d/.py", false},
        {"..py", true},   {".hidden.py", true}, {"a.pyc", false}, {"a", false},  {"a.py/..", false},
        {"a.tar.py", true}, {"py", false},     {"a.py/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_python_file(c.path), c.python) << c.path;
}

TEST(Exclusion, MatchesRelativePathFileNameOrAnyComponent) {
    struct Case {
        std::vector<std::string> patterns;
        std::string path, root;
        bool excluded;
    } cases[] = {
        {{"build"}, "build/x.py", "", true},
        {{"build"}, "src/build/x.py", "", true},
        {{"build"}, "builder/x.py", "", false},
        {{"build"}, "build/x.py", "build", false},  // the root's own name is not part of the relative form
        {{"build"}, "src/build", "", true},
        {{"*.pyi"}, "a/b/c.pyi", "a", true},
        {{"test_*.py"}, "deep/er/test_a.py", "", true},
        {{"src/legacy"}, "src/legacy/a.py", "", false},
        {{"src/legacy/*"}, "src/legacy/a.py", "", true},
        {{"src/legacy/*"}, "src/legacy/a.py", "src", false},
        {{"legacy/*"}, "src/legacy/a.py", "src", true},
        {{"/"}, "/tmp/a.py", "", true},
        {{"."}, "./a.py", "", true},
        {{".."}, "../a.py", "", true},
        {{"a/b.py"}, "a\\b.py", "", true},   // backslashes become "/" in the relative text
        {{"x\\y.py"}, "d/x\\y.py", "", true},  // the file name is matched as it is
        {{"\xEF\xBF\xBD.py"}, "d/\xFF.py", "", true},
        {{}, "build/x.py", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_excluded(c.path, matcher_of(c.patterns), c.root), c.excluded)
            << c.path << " (root " << c.root << ", first pattern "
            << (c.patterns.empty() ? "" : c.patterns[0]) << ")";
}

TEST(Exclusion, ReportsThePatternThatDoesNotCompile) {
    auto m = build_exclude_matcher({"ok", "src/{a,b", "[x"});
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().message.starts_with("invalid exclude pattern: ")) << m.error().message;
    EXPECT_NE(m.error().message.find("src/{a,b"), std::string::npos) << m.error().message;
}

// Keeps the order, so comparing names also checks the sorting.
std::vector<std::string> names(const std::vector<CollectedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.display_name);
    return out;
}

TEST(Collect, WalksWithDefaultsHiddenAndSuffixRules) {
    TempTree t;
    for (const char* f : {"a.py", "b.txt", "build/x.py", "sub/build/y.py", "builder/z.py", ".hidden/h.py", ".h.py",
                          "sub/c.pyi", "__pycache__/q.py", "D.PY", ".py", "B.py", "a/b.py", "venv/v.py"})
        t.add(f);
    auto files = collect_files({t.dir}, default_matcher(), t.dir);
    ASSERT_TRUE(files.missing_paths.empty());
    // Names are sorted by byte value: `B` comes before `a`, and `a.py` before `a/b.py` because a
    // dot is 0x2E and a slash 0x2F. `builder` stays, since the pattern `build` has to match a
    // whole component.
    EXPECT_EQ(names(files.files), (std::vector<std::string>{"B.py", "a.py", "a/b.py", "builder/z.py", "sub/c.pyi"}));
    EXPECT_EQ(files.files[1].path, t.dir / "a.py");
}

TEST(Collect, FilesGivenDirectly) {
    TempTree t;
    for (const char* f : {".hidden.py", "a.txt", "build/x.py", "ok.py"}) t.add(f);
    // Names a file that is also given directly, so the result shows whether the ignore file was
    // consulted.
    t.add(".ignore", "ok.py\n");
    auto files = collect_files({t.dir / ".hidden.py", t.dir / "a.txt", t.dir / "build/x.py", t.dir / "ok.py"},
                               default_matcher(), t.dir);
    ASSERT_TRUE(files.missing_paths.empty());
    // Hidden names and ignore files do not apply to named files; exclusions do.
    EXPECT_EQ(names(files.files), (std::vector<std::string>{".hidden.py", "ok.py"}));
}

TEST(Collect, ReportsEachMissingPathOnceInOrder) {
    TempTree t;
    t.add("a.py");
    std::filesystem::create_symlink(t.dir / "nowhere", t.dir / "dangling.py");
    auto files = collect_files({t.dir / "m1", t.dir / "a.py", t.dir / "m2", t.dir / "m1/", t.dir / "dangling.py"},
                               default_matcher(), t.dir);
    // `m1/` is not listed again after `m1`, so the two spellings count as one path. The dangling
    // link exists as a directory entry but leads nowhere, which counts as missing.
    EXPECT_EQ(files.missing_paths, (std::vector<std::filesystem::path>{t.dir / "m1", t.dir / "m2", t.dir / "dangling.py"}));
}

TEST(Collect, NamesEachFileOnce) {
    TempTree t;
    t.add("a.py");
    t.add("s/b.py");
    std::string d = t.dir.string();
    auto files = collect_files({d, d + "/", d + "//", d + "/a.py", d + "/s", d + "/s/b.py"}, default_matcher(), d);
    ASSERT_TRUE(files.missing_paths.empty());
    EXPECT_EQ(names(files.files), (std::vector<std::string>{"a.py", "s/b.py"}));
}

// Reads to the end and closes the descriptor, so it may be called once per opened file. A read
// error ends the loop like the end of the file and then shows up as a text mismatch in the caller.
std::string read_all(const OpenedFile& opened) {
    const int fd = opened.fd;
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

TEST(Collect, ReportsEachFileAsFoundWithItsNumberAndWhereItWasFound) {
    TempTree t;
    t.add("b.py", "x = 1\n");
    t.add("a.py", "y = 22\n");
    t.add("build/skip.py");
    t.add("s/c.py", "pass\n" "pass\n");
    std::string d = t.dir.string();
    std::vector<CollectedFile> found;
    std::vector<std::optional<std::string>> read;  // by its name in its directory, as found
    auto files = collect_files({d, d + "/a.py"}, default_matcher(), d,
                               [&](const CollectedFile& file, const WalkEntry* entry) {
                                   found.push_back(file);
                                   read.push_back(entry ? std::optional(read_all(*open_regular_file_at(entry->dir_fd, entry->name)))
                                                        : std::nullopt);
                               });
    // Every file found, excluded ones not, numbered in the order found; a
    // file named twice is found twice and listed once. Those the walk found
    // come with their entry, the one given as a path without; only its size
    // is known (a listed regular file is not looked at).
    ASSERT_EQ(found.size(), 4u);
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].found, i);
    EXPECT_EQ(read, (std::vector<std::optional<std::string>>{"y = 22\n", "x = 1\n", "pass\npass\n", std::nullopt}));
    EXPECT_EQ(found[0].size, 0u);
    EXPECT_EQ(found[3].size, 7u);
    ASSERT_EQ(names(files.files), (std::vector<std::string>{"a.py", "b.py", "s/c.py"}));
    for (const CollectedFile& file : files.files) {
        ASSERT_LT(file.found, found.size());
        EXPECT_EQ(found[file.found].display_name, file.display_name);
    }
}

// Runs `body` with the temp dir as the working directory.
template <typename F>
void in_dir(const std::filesystem::path& dir, F body) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // A failed ASSERT in the body returns from the lambda only, so the working directory is still
    // put back.
    body();
    std::filesystem::current_path(old);
}

// Distinct files whose display names are equal are all kept, each under a
// name of its own that leads back to it; a file named twice is kept once;
// every other name stays as it was.
TEST(Collect, DistinctFilesThatShareADisplayNameEachGetOneOfTheirOwn) {
    TempTree t;
    t.add("src/x.py");
    t.add("x.py");
    t.add("a/b.py");
    t.add("a\\b.py");
    t.add("c\\d.py");
    t.add("u/\xff.py");
    t.add("u/\xfe.py");
    t.add("u\\\xfd.py");
    t.add("v/\xff.py");
    in_dir(t.dir, [] {
        // Outside the root, a path is its own relative form, which may read
        // as that of a file inside: it becomes absolute, as none inside is.
        auto files = collect_files({"src", "x.py"}, default_matcher(), "src");
        ASSERT_TRUE(files.missing_paths.empty());
        ASSERT_EQ(names(files.files), (std::vector<std::string>{(std::filesystem::current_path() / "x.py").string(), "x.py"}));
        EXPECT_EQ(files.files[0].path, "x.py");
        EXPECT_EQ(files.files[1].path, "src/x.py");
        EXPECT_TRUE(files.files[0].escaped_name && files.files[1].escaped_name);

        // A backslash shows as itself doubled, a byte that is not UTF-8 as
        // \xHH, and only where names collide.
        files = collect_files({".", "./a/b.py"}, default_matcher(), ".");
        ASSERT_TRUE(files.missing_paths.empty());
        EXPECT_EQ(names(files.files),
                  (std::vector<std::string>{"a/b.py", "a\\\\b.py", "c/d.py", "src/x.py", "u/\\xfe.py", "u/\\xff.py",
                                            "u\\\\\\xfd.py", "v/\uFFFD.py", "x.py"}));
        for (const CollectedFile& file : files.files) {
            SCOPED_TRACE(file.path);
            const bool collided = file.display_name.find('\\') != std::string::npos || file.path == "./a/b.py";
            EXPECT_EQ(file.escaped_name, collided);
            if (!collided) {
                EXPECT_EQ(file.display_name, display_name(file.path, "."));
            }
        }

        // One file by two paths that give one name is one file, not two.
        files = collect_files({"a/b.py", "./a/b.py"}, default_matcher(), ".");
        ASSERT_EQ(names(files.files), (std::vector<std::string>{"a/b.py"}));
        EXPECT_FALSE(files.files[0].escaped_name);

        // "src" and "./src" are different paths, but the same files.
        files = collect_files({"src", "./src"}, default_matcher(), "");
        ASSERT_TRUE(files.missing_paths.empty());
        EXPECT_EQ(names(files.files), (std::vector<std::string>{"./src/x.py", "src/x.py"}));
    });
}

TEST(Collect, SymbolicLinksInAWalk) {
    TempTree t;
    t.add("real/a.py");
    t.add("outside/o.py");
    // Five links, of which only the one to a regular file is listed. The link to a directory is
    // not entered, which also keeps `self` from sending the walk round in circles, and the
    // dangling and looping ones are left out without being reported as missing.
    std::filesystem::create_symlink(t.dir / "real/a.py", t.dir / "real/link.py");
    std::filesystem::create_symlink(t.dir / "outside", t.dir / "real/dirlink");
    std::filesystem::create_symlink(t.dir / "real/missing.py", t.dir / "real/dangling.py");
    std::filesystem::create_symlink(t.dir / "real/loop.py", t.dir / "real/loop.py");
    std::filesystem::create_symlink(t.dir / "real", t.dir / "real/self");
    auto files = collect_files({t.dir / "real"}, default_matcher(), t.dir / "real");
    ASSERT_TRUE(files.missing_paths.empty());
    EXPECT_EQ(names(files.files), (std::vector<std::string>{"a.py", "link.py"}));
    EXPECT_EQ(files.files[1].path, t.dir / "real/link.py");

    // A link named directly is followed.
    files = collect_files({t.dir / "real/dirlink"}, default_matcher(), t.dir);
    ASSERT_TRUE(files.missing_paths.empty());
    EXPECT_EQ(names(files.files), (std::vector<std::string>{"real/dirlink/o.py"}));
}

// A caller that takes each file as found makes discovery look at every file
// (for its size); one that does not trusts the directory listing for
// regular files. Both get the same files: links, a FIFO, a device and
// names shared by one file or by distinct files alike.
TEST(Collect, TheSameFilesWhetherTakenAsFoundOrNot) {
    TempTree t;
    for (const char* f : {"src/x.py", "x.py", "src/sub/y.pyi", "src/empty.py"}) t.add(f, "pass\n");
    std::filesystem::create_symlink(t.dir / "x.py", t.dir / "src/link.py");
    std::filesystem::create_symlink(t.dir / "src/sub", t.dir / "src/dirlink.py");
    std::filesystem::create_symlink("/dev/null", t.dir / "src/null.py");
    ASSERT_EQ(mkfifo((t.dir / "src/fifo.py").c_str(), 0644), 0);
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::filesystem::path root;
        std::vector<std::string> expected;
    } cases[] = {
        {{"src", "x.py"}, "src", {"{cwd}/x.py", "empty.py", "link.py", "sub/y.pyi", "x.py"}},
        {{"src", "src/sub/y.pyi", "src/x.py"}, "src", {"empty.py", "link.py", "sub/y.pyi", "x.py"}},
        {{".", "src/link.py", "x.py"}, ".", {"src/empty.py", "src/link.py", "src/sub/y.pyi", "src/x.py", "x.py"}},
    };
    in_dir(t.dir, [&] {
        for (Case& c : cases) {
            for (std::string& name : c.expected)
                if (name.starts_with("{cwd}")) name.replace(0, 5, std::filesystem::current_path().string());
            const CollectedFiles listed = collect_files(c.paths, default_matcher(), c.root);
            const CollectedFiles taken =
                collect_files(c.paths, default_matcher(), c.root, [](const CollectedFile&, const WalkEntry*) {});
            EXPECT_EQ(names(listed.files), c.expected) << c.paths.front();
            EXPECT_EQ(names(taken.files), c.expected) << c.paths.front();
            ASSERT_EQ(listed.files.size(), taken.files.size());
            for (size_t i = 0; i < listed.files.size(); ++i) EXPECT_EQ(listed.files[i].path, taken.files[i].path);
        }
    });
}


TEST(Collect, FilesBeyondThePathLengthLimitAreFoundAndCanBeOpened) {
    TempTree t;
    const std::string deep = make_deep_chain(t.dir, std::string(200, 'p'), 25, "deep.py", "x = 1\n");
    // Makes sure the path really is over the limit: 25 names of 200 characters with their slashes
    // give 5025, while PATH_MAX is 4096 on Linux.
    ASSERT_GT(deep.size(), size_t{PATH_MAX});
    const std::string display = deep.substr(t.dir.string().size() + 1);
    // Walked, and named directly.
    for (const std::filesystem::path& arg : {std::filesystem::path(t.dir), std::filesystem::path(deep)}) {
        auto files = collect_files({arg}, default_matcher(), t.dir);
        ASSERT_TRUE(files.missing_paths.empty());
        EXPECT_TRUE(files.skipped_directories.empty());
        ASSERT_EQ(names(files.files), std::vector<std::string>{display});
        // A plain open() with this path would fail with ENAMETOOLONG, so the file has to be
        // reached some other way.
        auto fd = open_regular_file(files.files[0].path);
        ASSERT_TRUE(fd) << fd.error().message;
        EXPECT_EQ(read_all(*fd), "x = 1\n");
    }
}

TEST(Collect, ReportsTheDirectoriesItCouldNotRead) {
    TempTree t;
    for (const char* f : {"a.py", "locked/b.py"}) t.add(f);
    std::filesystem::permissions(t.dir, std::filesystem::perms(0755));
    std::filesystem::permissions(t.dir / "locked", std::filesystem::perms::none);
    CollectedFiles files;
    // Permission bits do not stop root, so the walk runs without that privilege. The result is
    // carried out of the lambda and checked afterwards.
    as_unprivileged([&] { files = collect_files({t.dir, t.dir / "locked"}, default_matcher(), t.dir); });
    ASSERT_TRUE(files.missing_paths.empty());
    EXPECT_EQ(names(files.files), std::vector<std::string>{"a.py"});
    ASSERT_EQ(files.skipped_directories.size(), 2u);  // once below the walked directory, once walked itself
    for (const SkippedDirectory& s : files.skipped_directories) {
        EXPECT_EQ(s.path, (t.dir / "locked").string());
        EXPECT_EQ(s.reason, std::strerror(EACCES));
    }
}

TEST(OpenRegularFile, RefusesAnythingElseWithoutBlocking) {
    TempTree t;
    alarm(60);  // a blocking open of the FIFO would hang instead of failing
    t.add("file.py", "text");
    t.add("dir/");
    ASSERT_EQ(mkfifo((t.dir / "fifo.py").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", t.dir / "zero.py");
    std::filesystem::create_symlink(t.dir / "file.py", t.dir / "link.py");
    struct Case {
        const char* name;
        std::string error;  // empty: opens, and reads the file
    } cases[] = {
        {"file.py", ""},
        {"link.py", ""},
        {"fifo.py", "not a regular file"},
        {"zero.py", "not a regular file"},
        {"dir", std::strerror(EISDIR)},
        {"missing.py", std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        auto fd = open_regular_file(t.dir / c.name);
        if (c.error.empty()) {
            ASSERT_TRUE(fd) << c.name << ": " << fd.error().message;
            EXPECT_EQ(fd->size, 4u) << c.name;
            EXPECT_EQ(read_all(*fd), "text") << c.name;
        } else {
            ASSERT_FALSE(fd) << c.name;
            // A directory is refused with the system's own EISDIR text rather than the general
            // message; links are judged by what they lead to.
            EXPECT_EQ(fd.error().message, c.error) << c.name;
        }
    }
    // Cancels the timer; left running, it would end the process with SIGALRM during a later test.
    alarm(0);
}

}  // namespace
}  // namespace tarnwick
