// Ignore sources, strongest first: .ignore files, then .gitignore files,
// then the repository's info/exclude, then the user's global file; within
// each kind the deepest directory decides, and within a file the last
// matching rule. Git's sources count only inside a repository (a directory
// holding .git or .jj), and a nested repository starts afresh.
#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "gitignore.h"

namespace tarnwick {
namespace {

struct Source {
    IgnoreRules rules;
    size_t base_len;  // length of the owning directory's absolute text plus its "/"
};

// A repository enclosing the current directory. Only the innermost one, repos.back(), is
// consulted.
struct Repo {
    size_t base_len;
    size_t first_git_source;  // git_sources below this index belong to outer repositories
    std::optional<IgnoreRules> exclude;
};

// A directory entry whose name is a slice of one shared buffer. It holds offsets because the
// buffer may reallocate while names are still being added.
struct Entry {
    uint32_t offset;
    uint32_t length;
    unsigned char type;
};

// State of one depth-first walk. `path` and `abs` name the same entry and are extended and cut
// back together; the source vectors act as stacks with the deepest directory last.
struct Walker {
    const std::function<void(const std::string&)>& on_entry;
    std::string path;  // as the caller sees it
    std::string abs;   // absolute, for ignore files of ancestors
    std::vector<Source> ignore_sources;
    std::vector<Source> git_sources;
    std::vector<Repo> repos;
    std::optional<IgnoreRules> global;
    bool global_loaded = false;

    const IgnoreRules* global_rules() {
        if (!global_loaded) {
            // Set before the load, so a missing file is not looked up again for each entry.
            global_loaded = true;
            if (auto p = global_git_ignore_path()) global = read_ignore_rules(*p);
        }
        return global ? &*global : nullptr;
    }

    // Judges the entry named by `abs`, returning the first verdict other than None from the
    // strongest source down. Each rule set sees the path relative to its own directory: for
    // /r/src/a.py and rules from /r, base_len is 3 and the text matched is src/a.py.
    IgnoreVerdict verdict(bool is_dir) {
        const char* a = abs.c_str();
        for (auto it = ignore_sources.rbegin(); it != ignore_sources.rend(); ++it)
            if (auto v = match_ignore_rules(it->rules, a + it->base_len, is_dir); v != IgnoreVerdict::None) return v;
        if (repos.empty()) return IgnoreVerdict::None;
        const Repo& repo = repos.back();
        // The decrement happens in the test, so the unsigned index never wraps inside the body.
        // With 5 sources and first_git_source 3 it visits 4, then 3.
        for (size_t i = git_sources.size(); i-- > repo.first_git_source;)
            if (auto v = match_ignore_rules(git_sources[i].rules, a + git_sources[i].base_len, is_dir);
                v != IgnoreVerdict::None)
                return v;
        if (repo.exclude)
            if (auto v = match_ignore_rules(*repo.exclude, a + repo.base_len, is_dir); v != IgnoreVerdict::None)
                return v;
        // The global file has no directory of its own here, so its rules are matched relative to
        // the repository root.
        if (const IgnoreRules* g = global_rules()) return match_ignore_rules(*g, a + repo.base_len, is_dir);
        return IgnoreVerdict::None;
    }

    // The root already ends in its slash; other directories need one added.
    size_t base_len() const { return abs == "/" ? 1 : abs.size() + 1; }

    // Must run before push_sources for the same directory: first_git_source is taken from the
    // current size, so the repository's own .gitignore has to be pushed afterwards to count, and
    // push_sources ignores .gitignore while `repos` is empty.
    void enter_repo() {
        repos.push_back(Repo{base_len(), git_sources.size(), read_ignore_rules(abs + "/.git/info/exclude")});
    }

    // Loads the ignore files of the directory at `abs`; returns whether an
    // .ignore and a .gitignore source were pushed.
    std::pair<bool, bool> push_sources(bool has_ignore, bool has_gitignore) {
        bool pushed_ignore = false, pushed_git = false;
        std::string prefix = abs == "/" ? std::string() : abs;
        if (has_ignore)
            if (auto r = read_ignore_rules(prefix + "/.ignore"); r && !r->rules.empty()) {
                ignore_sources.push_back({std::move(*r), base_len()});
                pushed_ignore = true;
            }
        if (has_gitignore && !repos.empty())
            if (auto r = read_ignore_rules(prefix + "/.gitignore"); r && !r->rules.empty()) {
                git_sources.push_back({std::move(*r), base_len()});
                pushed_git = true;
            }
        // The caller needs these flags to pop exactly what was pushed, as a file without rules
        // adds no source.
        return {pushed_ignore, pushed_git};
    }

    static void append(std::string& s, std::string_view name) {
        if (s.empty() || s.back() != '/') s.push_back('/');
        s.append(name);
    }

    // Walks the directory at `path`, with `abs` naming the same place. On return both strings and
    // all three stacks are as they were on entry.
    void walk() {
        DIR* d = opendir(path.c_str());
        if (!d) return;
        std::string names;
        std::vector<Entry> entries;
        bool has_ignore = false, has_gitignore = false, is_repo = false;
        while (dirent* e = readdir(d)) {
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (name == ".ignore") has_ignore = true;
            else if (name == ".gitignore") has_gitignore = true;
            else if (name == ".git" || name == ".jj") is_repo = true;
            entries.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()), e->d_type});
            names.append(name);
        }
        // Closed before descending, so deep trees do not hold one open descriptor per level.
        closedir(d);
        auto name_of = [&](const Entry& e) { return std::string_view(names).substr(e.offset, e.length); };
        std::sort(entries.begin(), entries.end(),
                  [&](const Entry& x, const Entry& y) { return name_of(x) < name_of(y); });

        if (is_repo) enter_repo();
        auto [pushed_ignore, pushed_git] = push_sources(has_ignore, has_gitignore);

        // Lengths to cut back to after each entry, which avoids building new strings per entry.
        size_t path_len = path.size(), abs_len = abs.size();
        for (const Entry& e : entries) {
            std::string_view name = name_of(e);
            append(path, name);
            append(abs, name);
            // A symbolic link has its own type, so it counts as a non-directory and is reported
            // without being followed.
            bool is_dir = e.type == DT_DIR;
            if (e.type == DT_UNKNOWN) {
                struct stat st;
                // Some file systems give no type in the listing. lstat keeps links unfollowed here
                // too, and an entry that has vanished is skipped.
                if (lstat(path.c_str(), &st) != 0) {
                    path.resize(path_len);
                    abs.resize(abs_len);
                    continue;
                }
                is_dir = S_ISDIR(st.st_mode);
            }
            IgnoreVerdict v = verdict(is_dir);
            // A dot name is skipped only when no rule speaks for it, so a matching rule with a
            // verdict other than Ignore brings a hidden entry back. A skipped directory is never
            // entered, so rules cannot rescue anything below it.
            bool skip = v == IgnoreVerdict::Ignore || (v == IgnoreVerdict::None && name.front() == '.');
            if (!skip) {
                if (is_dir) walk();
                else on_entry(path);
            }
            path.resize(path_len);
            abs.resize(abs_len);
        }

        // Nested walks have already popped their own sources, so the last ones belong to this
        // directory.
        if (pushed_ignore) ignore_sources.pop_back();
        if (pushed_git) git_sources.pop_back();
        if (is_repo) repos.pop_back();
    }
};

// Accepts a marker of whatever file type, including a .git that is a regular file.
bool holds_repo_marker(const std::string& dir) {
    struct stat st;
    std::string prefix = dir == "/" ? std::string() : dir;
    return lstat((prefix + "/.git").c_str(), &st) == 0 || lstat((prefix + "/.jj").c_str(), &st) == 0;
}

}  // namespace

void walk_directory(const std::filesystem::path& dir, const std::function<void(const std::string& path)>& on_entry) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) return;
    std::string abs_text = absolute.lexically_normal().string();
    while (abs_text.size() > 1 && abs_text.back() == '/') abs_text.pop_back();

    // Directories from the file system root down to `dir` (excluded).
    std::vector<std::string> ancestors;
    // For /a/b this collects "/" and then "/a"; the last component has no slash after it and is
    // left to walk().
    for (size_t pos = abs_text.find('/'); pos != std::string::npos && pos < abs_text.size();
         pos = abs_text.find('/', pos + 1))
        ancestors.push_back(pos == 0 ? "/" : abs_text.substr(0, pos));
    // The loop takes "/" for an ancestor of itself, and walk() would then load its sources a
    // second time.
    if (abs_text == "/") ancestors.clear();

    Walker w{on_entry, dir.string(), {}, {}, {}, {}, std::nullopt, false};
    // Outermost first, so that deeper sources end up at the back, where verdict() starts. They
    // stay pushed for the whole walk.
    for (const std::string& a : ancestors) {
        w.abs = a;
        if (holds_repo_marker(a)) w.enter_repo();
        w.push_sources(true, true);
    }
    w.abs = abs_text;
    // The starting directory is never put to verdict(), so no rule or dot name can exclude it.
    w.walk();
}

}  // namespace tarnwick
