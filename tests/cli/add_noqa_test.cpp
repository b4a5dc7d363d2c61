/*
 * Checks that no comments are written into a source file whose state no longer matches the run
 * that produced the findings. Each test puts one file in a temporary directory, hands in a
 * prepared finding and passes a callback that plays the second check of that file. It then expects
 * the path to be listed as changed and the bytes on disk to be as the test itself left them.
 */
#include "driver/add_noqa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

struct TempDir {
    std::filesystem::path dir;
    TempDir() {
        char name[] = "/tmp/tarnwick-add-noqa-XXXXXX";
        dir = ::mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, so the file is flushed and closed before its path is
        // returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr std::string_view kSource = "def f(x: object): ...\n";

// The finding the rule would report on kSource, without running the rule.
Diagnostic finding() {
    const uint32_t start = static_cast<uint32_t>(kSource.find("object"));
    // The finding covers bytes 9 to 15, end exclusive, which are columns 10 to 16 counted from
    // one; 21 is the offset of the line's newline.
    return Diagnostic{"a.py", RuleCode::TWK001, static_cast<uint32_t>(kSource.size() - 1), "m", start, start + 6,
                      1, 10, 1, 16};
}

TEST(AddNoqa, AFileChangedWhileItIsPlannedIsLeftAsItWasChanged) {
    TempDir tmp;
    const std::string path = tmp.write("a.py", std::string(kSource));
    const std::vector<CollectedFile> files{{path, "a.py", 0, 0}};
    const std::string edited = "def f(x: object): ...\n# edited meanwhile\n";
    // The second check of the file is where an editor saves it.
    auto check_text = [&](std::string, const CollectedFile&) {
        tmp.write("a.py", edited);
        return file_diagnostics(SharedText("a.py"), {finding()});
    };
    const AddedNoqa added = add_noqa_comments(make_diagnostic_list({finding()}), files, check_text);
    EXPECT_EQ(added.changed, std::vector<std::string>{path});
    EXPECT_TRUE(added.errors.empty());
    EXPECT_EQ(added.files, 0u);
    EXPECT_EQ(read(path), edited);
}

TEST(AddNoqa, AFileWhoseFindingsMovedSinceTheRunIsNotRewritten) {
    TempDir tmp;
    const std::string path = tmp.write("a.py", "import os\n" + std::string(kSource));
    const std::vector<CollectedFile> files{{path, "a.py", 0, 0}};
    // The run saw kSource; the file now holds one line more above it.
    Diagnostic moved = finding();
    // The added import line is 10 bytes long with its newline, so the same finding now starts at
    // byte 19 instead of 9.
    moved.start_byte += 10;
    moved.end_byte += 10;
    moved.anchor_byte += 10;
    auto check_text = [&](std::string, const CollectedFile&) { return file_diagnostics(SharedText("a.py"), {moved}); };
    const AddedNoqa added = add_noqa_comments(make_diagnostic_list({finding()}), files, check_text);
    EXPECT_EQ(added.changed, std::vector<std::string>{path});
    EXPECT_EQ(read(path), "import os\n" + std::string(kSource));
}

}  // namespace
}  // namespace tarnwick
