// Collection of the files to check: argument paths, walked directories,
// exclusion patterns and display names.
#include "discovery/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "base/file_identity.h"
#include "discovery/walk.h"
#include "pyparser/utf8.h"

namespace tarnwick {
namespace {

// One lexical component of a path text, by byte offset. Repeated and
// trailing separators make no component, and "." only counts at the start.
struct Component {
    size_t offset;
    size_t length;
};

// The components of a path text one at a time: the walk asks this of every
// file it finds, so it allocates nothing.
class ComponentReader {
public:
    explicit ComponentReader(std::string_view text) : text_(text) {}

    std::optional<Component> next() {
        if (i_ == 0 && !text_.empty() && text_[0] == '/') {
            i_ = 1;
            any_ = true;
            return Component{0, 1};
        }
        while (i_ < text_.size()) {
            if (text_[i_] == '/') {
                ++i_;
                continue;
            }
            const size_t start = i_;
            size_t end = text_.find('/', start);
            if (end == std::string_view::npos) end = text_.size();
            i_ = end;
            const bool dot = end - start == 1 && text_[start] == '.';
            if (!dot || !any_) {
                any_ = true;
                return Component{start, end - start};
            }
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    size_t i_ = 0;
    bool any_ = false;  // a component was returned
};

std::vector<Component> components(std::string_view text) {
    std::vector<Component> out;
    ComponentReader reader(text);
    while (std::optional<Component> c = reader.next()) out.push_back(*c);
    return out;
}

std::optional<Component> last_component(std::string_view text) {
    std::optional<Component> last;
    ComponentReader reader(text);
    for (std::optional<Component> c; (c = reader.next());) last = c;
    return last;
}

std::string_view component_text(std::string_view text, Component c) { return text.substr(c.offset, c.length); }

// The path with root's leading components removed, when it starts with all of them.
std::string_view relative_form(std::string_view path, std::string_view root) {
    ComponentReader root_parts(root), parts(path);
    std::optional<Component> r = root_parts.next();
    if (!r) return path;
    std::optional<Component> p = parts.next();
    for (; r; r = root_parts.next(), p = parts.next())
        if (!p || component_text(path, *p) != component_text(root, *r)) return path;
    if (!p) return {};
    return path.substr(p->offset);
}

// Appends `text` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t ignored;
        if (const int length = pyparser::decode_utf8(text, i, ignored); length > 0) {
            out.append(text.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            out.append("\xEF\xBF\xBD");
            i += pyparser::invalid_utf8_length(text, i);
        }
    }
}

bool is_valid_text(std::string_view text) {
    std::string check;
    append_lossy(check, text);
    return check == text;
}

std::string as_text(std::string_view bytes) {
    std::string out;
    append_lossy(out, bytes);
    return out;
}

bool matches_any(const ExcludeMatcher& matcher, std::string_view text) {
    return glob_set_matches_any(matcher.patterns, text);
}

// A name as it is matched: most names are valid text already and are
// matched as they stand, without a copy.
bool matches_any_name(const ExcludeMatcher& matcher, std::string_view name) {
    return pyparser::is_valid_utf8(name) ? matches_any(matcher, name) : matches_any(matcher, as_text(name));
}

bool excluded(std::string_view path, std::string_view relative, std::string_view display, const ExcludeMatcher& matcher) {
    if (matcher.patterns.globs.empty()) return false;
    if (matches_any(matcher, display)) return true;
    // The relative form ends with the path's own name, unless it is empty.
    ComponentReader relative_parts(relative);
    bool any = false;
    for (std::optional<Component> c; (c = relative_parts.next()); any = true)
        if (matches_any_name(matcher, component_text(relative, *c))) return true;
    if (any) return false;
    if (const std::optional<Component> last = last_component(path)) {
        std::string_view name = component_text(path, *last);
        if (name != "/" && is_valid_text(name) && matches_any(matcher, name)) return true;
    }
    return false;
}

std::string display_text(std::string_view relative) {
    std::string out = pyparser::is_valid_utf8(relative) ? std::string(relative) : as_text(relative);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The relative form with nothing lost, for a file whose display name
// another file shares: a backslash as "\\", each byte that is not UTF-8 as
// "\xHH". Display names hold no backslash, so this form equals no other
// file's display name but its own, when it had nothing to escape.
std::string escaped_display_text(std::string_view relative) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(relative.size() + 8);
    for (size_t i = 0; i < relative.size();) {
        char32_t ignored;
        if (const int length = pyparser::decode_utf8(relative, i, ignored); length > 0) {
            if (relative[i] == '\\') out += '\\';
            out.append(relative.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            const unsigned char byte = static_cast<unsigned char>(relative[i++]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// The path for a file whose display name another file shares, before
// escaping: its relative form; but a path outside root, whose relative
// form is the path as written, may read as the relative form of a file
// inside root (root src: src/x.py and x.py), so it is made absolute, which
// no relative form is.
std::string distinct_form(std::string_view path, std::string_view root) {
    std::string_view relative = relative_form(path, root);
    const bool outside_root = relative.data() == path.data() && ComponentReader(root).next().has_value();
    if (!outside_root || path.starts_with('/')) return std::string(relative);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    return ec ? std::string(relative) : absolute.native();
}

struct Found {
    CollectedFile file;
    // From the stat made when the file was found. A file the directory
    // listing shows as regular is stat'ed only once another file turns out
    // to share its display name.
    std::optional<FileIdentity> identity;
};

// The display name of a file found at `path`, unless excluded.
std::optional<std::string> included(const std::string& path, const ExcludeMatcher& matcher, std::string_view root) {
    std::string_view relative = relative_form(path, root);
    std::string display = display_text(relative);
    if (excluded(path, relative, display, matcher)) return std::nullopt;
    return display;
}

void add(std::vector<Found>& out, const std::string& path, std::string display, uint64_t size,
         std::optional<FileIdentity> identity, const FoundFile& on_found, const WalkEntry* found_in = nullptr) {
    out.push_back({CollectedFile{path, std::move(display), size, out.size()}, identity});
    if (on_found) on_found(out.back().file, found_in);
}

void consider_with_stat(std::vector<Found>& out, const std::string& path, const struct stat& st,
                        const ExcludeMatcher& matcher, std::string_view root, const FoundFile& on_found,
                        const WalkEntry* found_in = nullptr) {
    if (auto display = included(path, matcher, root))
        add(out, path, std::move(*display), static_cast<uint64_t>(st.st_size), identity_of(st), on_found, found_in);
}

// A Python source file's name ends in ".py" or ".pyi" after a non-empty stem.
bool has_python_suffix(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view suffix = name.substr(dot + 1);
    return suffix == "py" || suffix == "pyi";
}

// stat(2), following links, for paths of any length.
bool stat_any_depth(const std::string& path, struct stat& st) {
    if (stat(path.c_str(), &st) == 0) return true;
    if (errno != ENAMETOOLONG) return false;
    auto fd = open_any_depth(path, O_PATH);
    if (!fd) return false;
    bool ok = fstat(*fd, &st) == 0;
    ::close(*fd);
    return ok;
}

}  // namespace

Result<ExcludeMatcher> build_exclude_matcher(const std::vector<std::string>& patterns) {
    std::vector<Glob> globs;
    globs.reserve(patterns.size());
    for (const std::string& p : patterns) {
        auto glob = compile_glob(p);
        if (!glob) return std::unexpected(with_context("invalid exclude pattern: ", std::move(glob.error())));
        globs.push_back(std::move(*glob));
    }
    return ExcludeMatcher{build_glob_set(std::move(globs))};
}

bool is_excluded(const std::filesystem::path& path, const ExcludeMatcher& matcher, const std::filesystem::path& root) {
    const std::string& text = path.native();
    std::string_view relative = relative_form(text, root.native());
    return excluded(text, relative, display_text(relative), matcher);
}

bool is_python_file(const std::filesystem::path& path) {
    std::string_view text = path.native();
    const std::optional<Component> last = last_component(text);
    if (!last) return false;
    std::string_view name = component_text(text, *last);
    if (name == ".." || name == "/") return false;
    return has_python_suffix(name);
}

std::string display_name(const std::filesystem::path& path, const std::filesystem::path& root) {
    return display_text(relative_form(path.native(), root.native()));
}

CollectedFiles collect_files(
    const std::vector<std::filesystem::path>& paths, const ExcludeMatcher& matcher,
    const std::filesystem::path& root, const FoundFile& on_found) {
    std::vector<const std::filesystem::path*> unique;
    std::set<std::vector<std::string_view>> seen;
    for (const auto& p : paths) {
        std::vector<std::string_view> key;
        for (Component c : components(p.native())) key.push_back(component_text(p.native(), c));
        if (seen.insert(std::move(key)).second) unique.push_back(&p);
    }

    std::vector<Found> found;
    std::vector<std::filesystem::path> missing;
    std::vector<SkippedDirectory> skipped;
    const std::string& root_text = root.native();
    for (const std::filesystem::path* p : unique) {
        if (p->native() == "-") continue;
        struct stat st;
        if (!stat_any_depth(p->native(), st)) {
            missing.push_back(*p);
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            if (is_python_file(*p)) consider_with_stat(found, p->native(), st, matcher, root_text, on_found);
        } else if (S_ISDIR(st.st_mode)) {
            auto unread = walk_directory(*p, [&](const WalkEntry& entry) {
                // The entry's name is the last component of its path.
                if (!has_python_suffix(entry.name)) return;
                // An entry the listing shows as a regular file is taken as one.
                if (entry.type == DT_REG) {
                    if (auto display = included(entry.path, matcher, root_text))
                        add(found, entry.path, std::move(*display), 0, std::nullopt, on_found, &entry);
                    return;
                }
                struct stat est;
                if (fstatat(entry.dir_fd, entry.name, &est, 0) != 0 || !S_ISREG(est.st_mode)) return;
                consider_with_stat(found, entry.path, est, matcher, root_text, on_found, &entry);
            });
            std::move(unread.begin(), unread.end(), std::back_inserter(skipped));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.file.display_name < b.file.display_name; });
    // Equal display names are one file named twice only when they are the
    // same file; distinct files that happen to share a name are all kept,
    // each under its escaped name.
    CollectedFiles out{{}, std::move(skipped), std::move(missing)};
    out.files.reserve(found.size());
    bool any_escaped = false;
    std::unordered_set<FileIdentity, FileIdentityHash> in_group;
    for (size_t group = 0, end = 0; group < found.size(); group = end) {
        while (end < found.size() && found[end].file.display_name == found[group].file.display_name) ++end;
        if (end - group == 1) {
            out.files.push_back(std::move(found[group].file));
            continue;
        }
        in_group.clear();
        const size_t first_kept = out.files.size();
        for (size_t i = group; i < end; ++i) {
            std::optional<FileIdentity>& identity = found[i].identity;
            if (struct stat st; !identity && stat_any_depth(found[i].file.path, st))
                identity = identity_of(st);
            if (identity && !in_group.insert(*identity).second) continue;  // named twice
            out.files.push_back(std::move(found[i].file));
        }
        if (out.files.size() - first_kept < 2) continue;
        for (size_t i = first_kept; i < out.files.size(); ++i) {
            CollectedFile& file = out.files[i];
            file.display_name = escaped_display_text(distinct_form(file.path, root_text));
            file.escaped_name = true;
        }
        any_escaped = true;
    }
    if (any_escaped)
        std::stable_sort(out.files.begin(), out.files.end(),
                         [](const CollectedFile& a, const CollectedFile& b) { return a.display_name < b.display_name; });
    return out;
}

}  // namespace tarnwick
