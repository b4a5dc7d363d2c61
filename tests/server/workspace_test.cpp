/*
 * Checks how document URIs become paths and how a path is then tied to a workspace folder and a
 * configuration file. The URI and folder tests work on plain strings and paths, while the
 * configuration test builds a temporary directory tree, because the result depends on which files
 * exist.
 */
#include "server/workspace.h"

#include <gtest/gtest.h>

#include <vector>

#include "../discovery/temp_tree.h"
#include "server/uri.h"

namespace tarnwick::server {
namespace {

using testing_support::TempTree;

TEST(FileUris, PathsOfFileUrisOnThisHost) {
    const struct {
        const char* uri;
        // An empty optional means the URI must be refused, as with another scheme, a remote host,
        // a relative path, a broken escape or an encoded NUL.
        std::optional<std::string> path;
    } cases[] = {
        {"file:///ws/a.py", "/ws/a.py"},
        {"file://localhost/ws/a.py", "/ws/a.py"},
        {"FILE:///ws/my%20dir/%C3%BC.py", "/ws/my dir/\xC3\xBC.py"},
        {"file:/ws/a.py", "/ws/a.py"},
        {"file:///ws/./pkg/../a.py", "/ws/a.py"},
        {"file:///ws/", "/ws"},
        {"file:///", "/"},
        {"file:///ws/a.py#L3", "/ws/a.py"},
        {"file:///ws/%23hash.py", "/ws/#hash.py"},
        {"untitled:Untitled-1", std::nullopt},
        {"https://example.invalid/a.py", std::nullopt},
        {"file://server/share/a.py", std::nullopt},
        {"file:relative/a.py", std::nullopt},
        {"file:///ws/a%2", std::nullopt},
        {"file:///ws/a%zz", std::nullopt},
        {"file:///ws/a%00.py", std::nullopt},
        {"no scheme at all", std::nullopt},
    };
    for (const auto& c : cases) {
        auto path = path_from_file_uri(c.uri);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.uri;
            EXPECT_EQ(path->native(), *c.path) << c.uri;
        } else {
            EXPECT_FALSE(path.has_value()) << c.uri;
        }
    }
    const std::filesystem::path odd = "/ws/a b/\xC3\xBC#%.py";
    EXPECT_EQ(file_uri_from_path(odd), "file:///ws/a%20b/%C3%BC%23%25.py");
    // The path holds a space, a non-ASCII letter, '#' and '%', so it survives the round trip only
    // if both directions agree on escaping.
    EXPECT_EQ(path_from_file_uri(file_uri_from_path(odd)), odd);
}

TEST(Workspace, TheInnermostFolderHoldsADocument) {
    const std::vector<WorkspaceFolder> folders = {
        {"file:///ws", "/ws"}, {"file:///ws/sub", "/ws/sub"}, {"file:///other", "/other"}};
    // Both /ws and /ws/sub contain this file; the deeper one has to win.
    EXPECT_EQ(containing_folder(folders, "/ws/sub/a.py"), std::filesystem::path("/ws/sub"));
    // Folders match by whole path components: /ws/sub is a string prefix of /ws/subway but does
    // not contain it.
    EXPECT_EQ(containing_folder(folders, "/ws/subway/a.py"), std::filesystem::path("/ws"));
    EXPECT_EQ(containing_folder(folders, "/ws2/a.py"), std::nullopt);
}

TEST(Workspace, ConfigurationIsSearchedFromTheDocumentUpToTheWorkspace) {
    TempTree tree;
    tree.add("pyproject.toml");  // above the workspace: never used inside it
    tree.add("ws/pyproject.toml");
    tree.add("ws/nested/pyproject.toml");
    tree.add("ws/plain/pyproject.toml/");  // a directory of that name does not count
    tree.add("bare/ws/");
    const std::filesystem::path root = tree.dir;
    const std::filesystem::path ws = root / "ws";
    // The test creates neither "deep" nor a.py, so the search must climb from a path that need not
    // exist.
    EXPECT_EQ(find_config_file(ws / "nested/deep/a.py", ws), ws / "nested/pyproject.toml");
    EXPECT_EQ(find_config_file(ws / "plain/a.py", ws), ws / "pyproject.toml");
    EXPECT_EQ(find_config_file(ws / "a.py", ws), ws / "pyproject.toml");
    // The file in the root would be found two levels up, but the workspace bounds the search.
    EXPECT_EQ(find_config_file(root / "bare/ws/a.py", root / "bare/ws"), std::nullopt);
    // Outside any workspace the search goes up as far as it can.
    EXPECT_EQ(find_config_file(root / "bare/ws/a.py", std::nullopt), root / "pyproject.toml");
}

}  // namespace
}  // namespace tarnwick::server
