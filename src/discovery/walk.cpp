// Ignore sources, strongest first: .ignore files, then .gitignore files,
// then the repository's info/exclude, then the user's global file; within
// each kind the deepest directory decides, and within a file the last
// matching rule. Git's sources count only inside a repository (a directory
// holding .git or .jj), and a nested repository starts afresh.
//
// The walk keeps a stack of the directories it is inside, each read whole
// when entered, and opens every entry relative to its directory's
// descriptor: no path is ever longer than one name. Only the innermost
// directories keep their descriptors open; an outer one is reopened through
// ".." of its child when the walk returns to it, so deep trees need neither
// deep recursion nor a descriptor per level.
#include "discovery/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "discovery/gitignore.h"
#include "base/text_file.h"

namespace tarnwick {
namespace {

// Descriptors of the innermost directories kept open during a walk.
constexpr size_t MAX_OPEN_DIRECTORIES = 32;

std::string error_text(int error) { return std::strerror(error); }

struct Source {
    IgnoreRules rules;
    size_t base_len;  // length of the owning directory's absolute text plus its "/"
};

struct Repo {
    size_t base_len;
    size_t first_git_source;  // git_sources below this index belong to outer repositories
    std::optional<IgnoreRules> exclude;
};

struct Entry {
    uint32_t offset;  // of the NUL-terminated name in Frame::names
    uint32_t length;
    unsigned char type;
};

// A directory the walk is inside.
struct Frame {
    int fd;  // -1 while closed to spare descriptors
    dev_t device;
    ino_t inode;
    std::string names;
    std::vector<Entry> entries;
    size_t next = 0;  // the entry to visit next
    size_t path_len = 0;
    size_t abs_len = 0;
    bool pushed_ignore = false;
    bool pushed_git = false;
    bool is_repo = false;

    std::string_view name_of(const Entry& e) const { return std::string_view(names).substr(e.offset, e.length); }
};

struct Walker {
    const std::function<void(const WalkEntry&)>& on_entry;
    std::string path;  // as the caller sees it
    std::string abs;   // absolute, for ignore files of ancestors
    std::vector<Source> ignore_sources;
    std::vector<Source> git_sources;
    std::vector<Repo> repos;
    std::optional<IgnoreRules> global;
    bool global_loaded = false;
    std::vector<Frame> frames;
    std::vector<SkippedDirectory> skipped;
    alignas(dirent64) char listing[32768];  // one getdents64(2) result at a time

    const IgnoreRules* global_rules() {
        if (!global_loaded) {
            global_loaded = true;
            if (auto p = global_git_ignore_path()) global = read_ignore_rules(*p);
        }
        return global ? &*global : nullptr;
    }

    IgnoreVerdict verdict(bool is_dir) {
        const char* a = abs.c_str();
        for (auto it = ignore_sources.rbegin(); it != ignore_sources.rend(); ++it)
            if (auto v = match_ignore_rules(it->rules, a + it->base_len, is_dir); v != IgnoreVerdict::None) return v;
        if (repos.empty()) return IgnoreVerdict::None;
        const Repo& repo = repos.back();
        for (size_t i = git_sources.size(); i-- > repo.first_git_source;)
            if (auto v = match_ignore_rules(git_sources[i].rules, a + git_sources[i].base_len, is_dir);
                v != IgnoreVerdict::None)
                return v;
        if (repo.exclude)
            if (auto v = match_ignore_rules(*repo.exclude, a + repo.base_len, is_dir); v != IgnoreVerdict::None)
                return v;
        if (const IgnoreRules* g = global_rules()) return match_ignore_rules(*g, a + repo.base_len, is_dir);
        return IgnoreVerdict::None;
    }

    size_t base_len() const { return abs == "/" ? 1 : abs.size() + 1; }

    void enter_repo(int dir_fd) {
        repos.push_back(Repo{base_len(), git_sources.size(), read_ignore_rules_at(dir_fd, ".git/info/exclude")});
    }

    // Loads the ignore files of the directory at `abs`; returns whether an
    // .ignore and a .gitignore source were pushed.
    std::pair<bool, bool> push_sources(int dir_fd, bool has_ignore, bool has_gitignore) {
        bool pushed_ignore = false, pushed_git = false;
        if (has_ignore)
            if (auto r = read_ignore_rules_at(dir_fd, ".ignore"); r && !r->rules.empty()) {
                ignore_sources.push_back({std::move(*r), base_len()});
                pushed_ignore = true;
            }
        if (has_gitignore && !repos.empty())
            if (auto r = read_ignore_rules_at(dir_fd, ".gitignore"); r && !r->rules.empty()) {
                git_sources.push_back({std::move(*r), base_len()});
                pushed_git = true;
            }
        return {pushed_ignore, pushed_git};
    }

    static void append(std::string& s, std::string_view name) {
        if (s.empty() || s.back() != '/') s.push_back('/');
        s.append(name);
    }

    void skip(size_t path_len, int error) { skipped.push_back({path.substr(0, path_len), error_text(error)}); }

    // Reads the directory open at `fd` (whose path is `path`) and makes it
    // the innermost frame; takes the descriptor. The entries are read
    // straight from `fd`: a directory stream would cost a duplicate
    // descriptor and three more system calls per directory.
    void enter(int fd) {
        Frame frame{fd, 0, 0, {}, {}, 0, path.size(), abs.size()};
        struct stat st;
        if (fstat(fd, &st) != 0) {
            skip(path.size(), errno);
            ::close(fd);
            return;
        }
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        bool has_ignore = false, has_gitignore = false;
        while (true) {
            const ssize_t filled = getdents64(fd, listing, sizeof listing);
            if (filled < 0 && errno == EINTR) continue;
            // Entries read before a failure are still walked.
            if (filled < 0) skip(path.size(), errno);
            if (filled <= 0) break;
            for (ssize_t at = 0; at < filled;) {
                const auto* e = reinterpret_cast<const dirent64*>(listing + at);
                at += e->d_reclen;
                std::string_view name(e->d_name);
                if (name == "." || name == "..") continue;
                if (name == ".ignore") has_ignore = true;
                else if (name == ".gitignore") has_gitignore = true;
                else if (name == ".git" || name == ".jj") frame.is_repo = true;
                frame.entries.push_back(
                    {static_cast<uint32_t>(frame.names.size()), static_cast<uint32_t>(name.size()), e->d_type});
                frame.names.append(name);
                frame.names.push_back('\0');
            }
        }
        std::sort(frame.entries.begin(), frame.entries.end(),
                  [&](const Entry& x, const Entry& y) { return frame.name_of(x) < frame.name_of(y); });

        if (frame.is_repo) enter_repo(fd);
        std::tie(frame.pushed_ignore, frame.pushed_git) = push_sources(fd, has_ignore, has_gitignore);
        frames.push_back(std::move(frame));
        if (frames.size() > MAX_OPEN_DIRECTORIES) {
            Frame& outer = frames[frames.size() - 1 - MAX_OPEN_DIRECTORIES];
            ::close(outer.fd);
            outer.fd = -1;
        }
    }

    // Ends the innermost frame; reopens its parent when that was closed.
    void leave() {
        Frame& done = frames.back();
        if (done.pushed_ignore) ignore_sources.pop_back();
        if (done.pushed_git) git_sources.pop_back();
        if (done.is_repo) repos.pop_back();
        int child_fd = done.fd;
        frames.pop_back();
        if (!frames.empty() && frames.back().fd < 0) reopen_parent(child_fd);
        ::close(child_fd);
    }

    void reopen_parent(int child_fd) {
        Frame& parent = frames.back();
        int fd = openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == parent.device && st.st_ino == parent.inode) {
            parent.fd = fd;
            return;
        }
        std::string reason = fd < 0 ? error_text(errno) : "a directory below it moved during the walk";
        if (fd >= 0) ::close(fd);
        // The rest of every directory that cannot be reached any more goes unread.
        for (Frame& f : frames) {
            if (f.fd >= 0 || f.next == f.entries.size()) continue;
            skipped.push_back({path.substr(0, f.path_len), reason});
            f.next = f.entries.size();
        }
    }

    void walk() {
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.next == f.entries.size()) {
                leave();
                continue;
            }
            const Entry& e = f.entries[f.next++];
            std::string_view name = f.name_of(e);
            const char* name_text = f.names.c_str() + e.offset;
            path.resize(f.path_len);
            abs.resize(f.abs_len);
            append(path, name);
            append(abs, name);
            bool is_dir = e.type == DT_DIR;
            if (e.type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(f.fd, name_text, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                is_dir = S_ISDIR(st.st_mode);
            }
            IgnoreVerdict v = verdict(is_dir);
            if (v == IgnoreVerdict::Ignore || (v == IgnoreVerdict::None && name.front() == '.')) continue;
            if (!is_dir) {
                on_entry(WalkEntry{path, f.fd, name_text, e.type});
                continue;
            }
            int fd = openat(f.fd, name_text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                enter(fd);
                continue;
            }
            // An entry that vanished or stopped being a directory is not one
            // to walk; anything else leaves its files unchecked.
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) skip(path.size(), errno);
        }
    }
};

bool holds_repo_marker(int dir_fd) {
    struct stat st;
    return fstatat(dir_fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0 || fstatat(dir_fd, ".jj", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<OpenedFile> check_regular(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return failure(error_text(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure(S_ISDIR(st.st_mode) ? error_text(EISDIR) : std::string("not a regular file"));
    }
    // O_NONBLOCK stays: reads of a regular file do not block anyway.
    return OpenedFile{fd, static_cast<uint64_t>(st.st_size), identity_of(st)};
}

constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::optional<std::string> read_whole(Result<OpenedFile> opened) {
    if (!opened) return std::nullopt;
    auto text = read_all_fd(opened->fd, kMaxInputBytes, opened->size);
    ::close(opened->fd);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::vector<SkippedDirectory> walk_directory(const std::filesystem::path& dir,
                                             const std::function<void(const WalkEntry&)>& on_entry) {
    Walker w{on_entry, dir.string(), {}, {}, {}, {}, std::nullopt, false, {}, {}, {}};
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) return {{dir.string(), ec.message()}};
    std::string abs_text = absolute.lexically_normal().string();
    while (abs_text.size() > 1 && abs_text.back() == '/') abs_text.pop_back();

    // The ignore sources of the directories from the file system root down
    // to `dir` (excluded), each opened from the one above it.
    int ancestor = abs_text == "/" ? -1 : ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t pos = 0; ancestor >= 0;) {
        w.abs = pos == 0 ? "/" : abs_text.substr(0, pos);
        if (holds_repo_marker(ancestor)) w.enter_repo(ancestor);
        w.push_sources(ancestor, true, true);
        size_t start = pos + 1, end = abs_text.find('/', start);
        if (end == std::string::npos) break;
        std::string name = abs_text.substr(start, end - start);
        int next = openat(ancestor, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(ancestor);
        ancestor = next;
        pos = end;
    }
    if (ancestor >= 0) ::close(ancestor);

    w.abs = abs_text;
    auto fd = open_any_depth(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) return {{dir.string(), error_text(fd.error())}};
    w.enter(*fd);
    w.walk();
    return std::move(w.skipped);
}

std::expected<int, int> open_any_depth(const std::string& text, int flags) {
    int fd = ::open(text.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENAMETOOLONG) return std::unexpected(errno);
    // Resolve the longest stretches of whole components that fit, each from
    // the directory the previous one reached; the system resolves links and
    // ".." within a stretch as it would within the whole path.
    size_t i = 0;
    int dir = AT_FDCWD;
    if (text.starts_with('/')) {
        dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return std::unexpected(errno);
    }
    while (true) {
        while (i < text.size() && text[i] == '/') ++i;
        std::string_view rest = std::string_view(text).substr(i);
        bool last = rest.size() < PATH_MAX;
        size_t cut = last ? rest.size() : rest.rfind('/', PATH_MAX - 1);
        int next = -1;
        if (cut == std::string_view::npos) errno = ENAMETOOLONG;  // one name longer than any path
        else if (last) next = openat(dir, std::string(rest).c_str(), flags | O_CLOEXEC);
        else next = openat(dir, std::string(rest.substr(0, cut)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int error = errno;
        if (dir != AT_FDCWD) ::close(dir);
        if (next < 0) return std::unexpected(error);
        if (last) return next;
        dir = next;
        i += cut + 1;
    }
}

Result<OpenedFile> open_regular_file(const std::string& path) {
    auto fd = open_any_depth(path, READ_FLAGS);
    if (!fd) return failure(error_text(fd.error()));
    return check_regular(*fd);
}

Result<OpenedFile> open_regular_file_at(int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, READ_FLAGS);
    if (fd < 0) return failure(error_text(errno));
    return check_regular(fd);
}

std::optional<std::string> read_regular_file(const std::string& path) {
    return read_whole(open_regular_file(path));
}

std::optional<std::string> read_regular_file_at(int dir_fd, const char* name) {
    return read_whole(open_regular_file_at(dir_fd, name));
}

}  // namespace tarnwick
