#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_file.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tw-output-file-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::optional<std::string> error_of(const Result<void>& result) {
    if (result) return std::nullopt;
    return result.error().message;
}

// However long the destination's name, up to the file system's limit, the
// temporary file fits beside it; and no named temporary file shows in the
// directory while the content is written, so a run killed then leaves
// nothing behind.
TEST(ReplaceFile, NamesUpToTheLimitAreReplacedWithoutANamedTemporaryFile) {
    const std::string e_acute = "\xC3\xA9";
    std::vector<std::string> names;
    for (size_t length : {1, 200, 240, 242, 243, 244, 250, NAME_MAX}) names.push_back(std::string(length, 'n'));
    std::string accents;  // two-byte characters, cut on a character boundary
    while (accents.size() + 2 <= NAME_MAX) accents += e_acute;
    names.push_back(accents);
    names.push_back("n" + accents.substr(2));
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        TempDir t;
        const fs::path target = t.dir / name;
        write(target, "old");
        std::vector<std::string> seen_while_writing;
        auto result = replace_file(target, [&](std::FILE* out) {
            seen_while_writing = t.names();
            std::fputs("new", out);
        });
        ASSERT_EQ(error_of(result), std::nullopt);
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(t.names(), std::vector<std::string>{name});
        EXPECT_EQ(seen_while_writing, std::vector<std::string>{name});
    }
}

// A link is written through whether its target exists or not: the link
// stays, and its target gets the content (relative targets from the link's
// own directory, chains followed to the end).
TEST(ReplaceFile, WritesThroughLiveAndDanglingLinks) {
    TempDir t;
    fs::create_directories(t.dir / "sub");
    struct Case {
        fs::path link;
        fs::path contents;  // of the link
        fs::path written;   // the file that gets the content
    } cases[] = {
        {t.dir / "dangling", "new.txt", t.dir / "new.txt"},
        {t.dir / "sub/dangling", "../made.txt", t.dir / "made.txt"},
        {t.dir / "absolute", t.dir / "sub/abs.txt", t.dir / "sub/abs.txt"},
        {t.dir / "chain", "sub/dangling2", t.dir / "sub/end.txt"},
        {t.dir / "live", "sub/live.txt", t.dir / "sub/live.txt"},
    };
    fs::create_symlink("end.txt", t.dir / "sub/dangling2");
    write(t.dir / "sub/live.txt", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string());
        fs::create_symlink(c.contents, c.link);
        ASSERT_EQ(error_of(replace_file(c.link, "content")), std::nullopt);
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link), c.contents);
        EXPECT_EQ(read(c.written), "content");
    }
    // A link into a missing directory or a loop of links is an error, and
    // the link stays as it was.
    fs::create_symlink("nowhere/x.txt", t.dir / "into_missing");
    fs::create_symlink("loop_b", t.dir / "loop_a");
    fs::create_symlink("loop_a", t.dir / "loop_b");
    EXPECT_EQ(error_of(replace_file(t.dir / "into_missing", "x")), "No such file or directory");
    EXPECT_EQ(error_of(replace_file(t.dir / "loop_a", "x")), "Too many levels of symbolic links");
    EXPECT_EQ(fs::read_symlink(t.dir / "into_missing"), "nowhere/x.txt");
    EXPECT_EQ(fs::read_symlink(t.dir / "loop_a"), "loop_b");
}

}  // namespace
}  // namespace tarnwick
