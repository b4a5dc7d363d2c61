// The gitignore format as git reads it: comments, escapes, trailing-space
// trimming, negation, directory-only and anchored patterns, and git's own
// wildcard matcher, whose early aborts keep `*` runs from backtracking
// exponentially.
#include "discovery/gitignore.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "discovery/walk.h"

namespace tarnwick {
namespace {

// WM_NOMATCH means this text position failed but an enclosing star may try a later one. The aborts
// tell it to stop: WM_ABORT_ALL when the text ran out or the pattern is malformed,
// WM_ABORT_TO_STARSTAR when only a star that crosses "/" can still help. Memo cells store these in
// a signed char, so none may be 2.
enum : int { WM_MATCH = 0, WM_NOMATCH = 1, WM_ABORT_ALL = -1, WM_ABORT_TO_STARSTAR = -2 };

using uchar = unsigned char;

// The backslash counts as special because the character to search for is then the one after it, so
// the skip-ahead in dowild cannot use `*p` directly.
bool is_glob_special(uchar c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Takes an unsigned char because the std::is* functions are undefined for negative values other
// than EOF, which bytes from 0x80 up would be as a signed char.
bool class_name_matches(std::string_view name, uchar c) {
    if (name == "alnum") return std::isalnum(c);
    if (name == "alpha") return std::isalpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(c);
    if (name == "digit") return std::isdigit(c);
    if (name == "graph") return std::isgraph(c);
    if (name == "lower") return std::islower(c);
    if (name == "print") return std::isprint(c);
    if (name == "punct") return std::ispunct(c);
    if (name == "space") return std::isspace(c);
    if (name == "upper") return std::isupper(c);
    if (name == "xdigit") return std::isxdigit(c);
    return false;
}

// Results of sub-matches by (pattern offset, text offset). The matcher is a
// pure function of its two positions, so remembering results bounds the
// work of several stars to polynomial time where plain backtracking is
// exponential (git itself stalls on such patterns).
struct Memo {
    // Both pointers are the bases that offsets are computed from, so they must be the buffers the
    // outermost dowild call got and must outlive the memo.
    const uchar* pattern;
    const uchar* text;
    size_t text_size;
    // Empty selects the sparse table. It is sized once, so the recursion never moves it.
    std::vector<signed char> cells;  // 2 = unknown, else the result
    std::unordered_map<size_t, signed char> sparse;  // instead of cells for huge patterns
};

// Dense tables beyond this many cells would cost more memory than the
// states a match can visit; those use the sparse table.
constexpr size_t MAX_DENSE_CELLS = size_t{1} << 22;

int dowild(const uchar* p, const uchar* text, bool pathname, Memo* memo);

// Recursion goes through here, so a pair of positions is worked out once. `pathname` is not part
// of the key because it stays the same for a whole match.
int dowild_memo(const uchar* p, const uchar* text, bool pathname, Memo* memo) {
    if (!memo) return dowild(p, text, pathname, memo);
    // One row per pattern offset, each text_size + 1 wide because the terminating NUL is a valid
    // text position. With a text of 4 bytes, pattern offset 3 and text offset 2 give 3 * 5 + 2 =
    // 17.
    size_t index = static_cast<size_t>(p - memo->pattern) * (memo->text_size + 1) + static_cast<size_t>(text - memo->text);
    if (!memo->cells.empty()) {
        if (memo->cells[index] == 2) memo->cells[index] = static_cast<signed char>(dowild(p, text, pathname, memo));
        return memo->cells[index];
    }
    if (auto it = memo->sparse.find(index); it != memo->sparse.end()) return it->second;
    // Computed before the insertion, since the recursion adds entries of its own and may rehash
    // the map.
    auto result = static_cast<signed char>(dowild(p, text, pathname, memo));
    memo->sparse.emplace(index, result);
    return result;
}

// Both texts are NUL-terminated. Follows git's matcher, including its
// results for malformed patterns (an unclosed class matches nothing).
int dowild(const uchar* p, const uchar* text, bool pathname, Memo* memo) {
    const uchar* pattern = p;
    for (uchar p_ch; (p_ch = *p) != '\0'; text++, p++) {
        uchar t_ch = *text;
        // Pattern is left but the text is used up. A longer star further out would leave even less
        // text, so this aborts instead of reporting a plain mismatch.
        if (t_ch == '\0' && p_ch != '*') return WM_ABORT_ALL;
        switch (p_ch) {
        case '\\':
            // A backslash at the very end makes p_ch NUL. The text character is not NUL here, so
            // that is a mismatch and the loop does not step past the terminator.
            p_ch = *++p;
            [[fallthrough]];
        default:
            if (t_ch != p_ch) return WM_NOMATCH;
            continue;
        case '?':
            if (pathname && t_ch == '/') return WM_NOMATCH;
            continue;
        case '*': {
            bool match_slash;
            if (*++p == '*') {
                // p is on the second star, so this is the character before the first one.
                const uchar* prev_p = p - 2;
                while (*++p == '*') {
                }
                if ((prev_p < pattern || *prev_p == '/') &&
                    (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
                    // "**/" may match no directory at all.
                    if (p[0] == '/' && dowild_memo(p + 1, text, pathname, memo) == WM_MATCH) return WM_MATCH;
                    match_slash = true;
                } else {
                    match_slash = !pathname;
                }
            } else {
                match_slash = !pathname;
            }
            // A star at the end takes all the remaining text, unless it may not cross a slash and
            // one is left.
            if (*p == '\0') {
                if (!match_slash && std::strchr(reinterpret_cast<const char*>(text), '/')) return WM_NOMATCH;
                return WM_MATCH;
            }
            if (!match_slash && *p == '/') {
                // A lone star before a slash matches the rest of this component.
                const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
                if (!slash) return WM_NOMATCH;
                text = reinterpret_cast<const uchar*>(slash);
                break;  // the slash is consumed by the loop
            }
            // Tries star lengths from the shortest. "*bc" on "abbc" skips to offset 1, where "bc"
            // fails against "bbc", then moves to offset 2, where it matches.
            while (true) {
                if (t_ch == '\0') break;
                if (!is_glob_special(*p)) {
                    // Skip ahead to the next occurrence of the literal.
                    p_ch = *p;
                    while ((t_ch = *text) != '\0' && (match_slash || t_ch != '/')) {
                        if (t_ch == p_ch) break;
                        text++;
                    }
                    // The search stopped at the end of the text or at a slash this star may not
                    // cross.
                    if (t_ch != p_ch) return WM_NOMATCH;
                }
                int matched = dowild_memo(p, text, pathname, memo);
                if (matched != WM_NOMATCH) {
                    // A match or an abort ends the search, except that a star which crosses
                    // slashes carries on after WM_ABORT_TO_STARSTAR, as that abort only rules out
                    // stars confined to one component.
                    if (!match_slash || matched != WM_ABORT_TO_STARSTAR) return matched;
                } else if (!match_slash && t_ch == '/') {
                    // Checked after the sub-match, not before, because the rest of the pattern may
                    // begin with an escaped slash that matches right here.
                    return WM_ABORT_TO_STARSTAR;
                }
                t_ch = *++text;
            }
            // The rest of the pattern needs at least one character, so nothing can match at the
            // end of the text.
            return WM_ABORT_ALL;
        }
        case '[': {
            p_ch = *++p;
            if (p_ch == '^') p_ch = '!';
            bool negated = p_ch == '!';
            if (negated) p_ch = *++p;
            uchar prev_ch = 0;
            bool matched = false;
            // The body runs before the test for ']', so a ']' in first place is a member: "[]a]"
            // matches ']' or 'a'.
            do {
                if (!p_ch) return WM_ABORT_ALL;
                if (p_ch == '\\') {
                    p_ch = *++p;
                    if (!p_ch) return WM_ABORT_ALL;
                    if (t_ch == p_ch) matched = true;
                } else if (p_ch == '-' && prev_ch && p[1] && p[1] != ']') {
                    p_ch = *++p;
                    if (p_ch == '\\') {
                        p_ch = *++p;
                        if (!p_ch) return WM_ABORT_ALL;
                    }
                    if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
                    // The loop condition copies this 0 to prev_ch, so in "[a-c-e]" the second '-'
                    // is a literal and 'e' a single member.
                    p_ch = 0;  // a range cannot start another range
                } else if (p_ch == '[' && p[1] == ':') {
                    const uchar* s = p += 2;
                    while ((p_ch = *p) && p_ch != ']') p++;
                    if (!p_ch) return WM_ABORT_ALL;
                    // Leaves out the closing ':'. The value wraps when p == s, but the next test
                    // then leaves this branch before it is used.
                    size_t len = static_cast<size_t>(p - s - 1);
                    if (p - s == 0 || p[-1] != ':') {
                        // Not a named class: treat "[:" literally.
                        p = s - 2;
                        p_ch = '[';
                        if (t_ch == p_ch) matched = true;
                        // Jumps to the loop condition, which makes '[' the previous character and
                        // resumes at the ':'.
                        continue;
                    }
                    std::string_view name(reinterpret_cast<const char*>(s), len);
                    static constexpr std::string_view names[] = {"alnum", "alpha", "blank", "cntrl",
                                                                  "digit", "graph", "lower", "print",
                                                                  "punct", "space", "upper", "xdigit"};
                    bool known = false;
                    for (auto n : names) known = known || n == name;
                    // An unknown name fails the whole pattern, not just this position.
                    if (!known) return WM_ABORT_ALL;
                    if (class_name_matches(name, t_ch)) matched = true;
                    p_ch = 0;
                } else if (t_ch == p_ch) {
                    matched = true;
                }
            } while (prev_ch = p_ch, (p_ch = *++p) != ']');
            // Fails on a miss in a plain class or a hit in a negated one. The slash test is needed
            // as well because "[!a]" would otherwise accept "/".
            if (matched == negated || (pathname && t_ch == '/')) return WM_NOMATCH;
            continue;
        }
        }
    }
    // Leftover text is a plain mismatch, so an enclosing star may still take more of it.
    return *text ? WM_NOMATCH : WM_MATCH;
}

bool wild(const std::string& pattern, const char* text, bool pathname) {
    auto p = reinterpret_cast<const uchar*>(pattern.c_str());
    auto t = reinterpret_cast<const uchar*>(text);
    // One star backtracks at most linearly; only several need the memo.
    size_t stars = 0;
    // Escaped stars and those inside classes are counted too; that costs a table at worst and does
    // not change the result.
    for (char c : pattern) stars += c == '*';
    if (stars < 2) return dowild(p, t, pathname, nullptr) == WM_MATCH;
    size_t text_size = std::strlen(text);
    size_t cells = (pattern.size() + 1) * (text_size + 1);
    // Cells start as 2, "unknown". Above the limit the vector stays empty, which sends dowild_memo
    // to the sparse table.
    Memo memo{p, t, text_size, std::vector<signed char>(cells <= MAX_DENSE_CELLS ? cells : 0, 2), {}};
    return dowild(p, t, pathname, &memo) == WM_MATCH;
}

// Trailing spaces go unless escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
    // Start of the current run of spaces; any other character resets it, so at the end it marks
    // only a trailing run.
    size_t last_space = std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ') {
            if (last_space == std::string_view::npos) last_space = i;
            continue;
        }
        if (c == '\\') {
            // Steps over the escaped character, so an escaped space does not start a run. A lone
            // backslash at the end leaves the line untouched.
            if (++i == line.size()) return line;
        }
        last_space = std::string_view::npos;
    }
    return last_space == std::string_view::npos ? line : line.substr(0, last_space);
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<uchar>(a[i])) != std::tolower(static_cast<uchar>(b[i]))) return false;
    return true;
}

// A git configuration value: quotes removed, escapes resolved, and a
// trailing comment dropped.
std::string config_value(std::string_view raw) {
    std::string out;
    bool quoted = false;
    size_t kept = 0;  // length of `out` up to the last character that is not trailing space
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Fixes everything so far, including spaces before an opening quote. For `"a b"  # note`,
        // `kept` is 3 at the closing quote, the two spaces do not raise it, and the result is "a
        // b".
        if (c == '"') { quoted = !quoted; kept = out.size(); continue; }
        if (!quoted && (c == '#' || c == ';')) break;
        if (c == '\\' && i + 1 < raw.size()) {
            char e = raw[++i];
            out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
            kept = out.size();
            continue;
        }
        out.push_back(c);
        if (quoted || (c != ' ' && c != '\t')) kept = out.size();
    }
    out.resize(kept);
    return out;
}

// The last core.excludesFile of one git configuration file.
std::optional<std::string> excludes_file_setting(const std::filesystem::path& config) {
    auto text = read_regular_file(config);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    bool in_core = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = trim_ascii(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // A subsection such as `[core "x"]` yields `core "x"`, which does not equal "core", so
            // its keys are skipped.
            std::string_view header = line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
            in_core = iequals(trim_ascii(header), "core");
            // A setting may follow its section header on the same line, so the rest of the line
            // goes through the key check below.
            line = close == std::string_view::npos ? std::string_view{} : trim_ascii(line.substr(close + 1));
            if (line.empty()) continue;
        }
        if (!in_core) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!iequals(trim_ascii(line.substr(0, eq)), "excludesfile")) continue;
        // Later settings overwrite earlier ones, and an empty value counts as found.
        found = config_value(trim_ascii(line.substr(eq + 1)));
    }
    return found;
}

// An empty variable counts as unset. The value is copied because later changes to the environment
// may invalidate getenv's pointer.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

IgnoreRules parse_ignore_rules(std::string_view content) {
    IgnoreRules out;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    while (!content.empty()) {
        size_t eol = content.find('\n');
        std::string_view line = content.substr(0, eol);
        content = eol == std::string_view::npos ? std::string_view{} : content.substr(eol + 1);
        // Must come before the space trimming, which would otherwise stop at the '\r' and keep the
        // spaces before it.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        line = trim_trailing_spaces(line);
        IgnoreRule rule;
        if (line.starts_with('!')) {
            rule.negated = true;
            line.remove_prefix(1);
        }
        if (line.ends_with('/')) {
            rule.dir_only = true;
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        // Runs after the trailing slash is removed and before the leading one is: "build/" matches
        // at any depth, while "/build" is tied to the rules' directory though both store "build".
        rule.basename_only = line.find('/') == std::string_view::npos;
        if (line.starts_with('/')) line.remove_prefix(1);
        rule.pattern = std::string(line);
        out.rules.push_back(std::move(rule));
    }
    return out;
}

std::optional<IgnoreRules> read_ignore_rules(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::nullopt;
    return parse_ignore_rules(*text);
}

std::optional<IgnoreRules> read_ignore_rules_at(int dir_fd, const char* name) {
    auto text = read_regular_file_at(dir_fd, name);
    if (!text) return std::nullopt;
    return parse_ignore_rules(*text);
}

IgnoreVerdict match_ignore_rules(const IgnoreRules& rules, const char* relative, bool is_dir) {
    if (rules.rules.empty()) return IgnoreVerdict::None;
    const char* slash = std::strrchr(relative, '/');
    const char* base = slash ? slash + 1 : relative;
    // Walks backwards so the first hit is the last matching rule. With "*.log" then "!keep.log",
    // "a/keep.log" gives Include and "a/x.log" gives Ignore.
    for (auto it = rules.rules.rbegin(); it != rules.rules.rend(); ++it) {
        // The verdict covers this path only: "build/" says nothing about the file "build/x", so a
        // caller has to apply the directory's own verdict to what lies below it.
        if (it->dir_only && !is_dir) continue;
        bool hit = it->basename_only ? wild(it->pattern, base, false) : wild(it->pattern, relative, true);
        if (hit) return it->negated ? IgnoreVerdict::Include : IgnoreVerdict::Ignore;
    }
    return IgnoreVerdict::None;
}

bool wildmatch(std::string_view pattern, std::string_view text, bool pathname) {
    // The copies supply the terminating NUL the matcher relies on; the temporary text lives until
    // the call returns.
    return wild(std::string(pattern), std::string(text).c_str(), pathname);
}

std::optional<std::filesystem::path> global_git_ignore_path() {
    auto home = env("HOME");
    auto xdg = env("XDG_CONFIG_HOME");
    std::optional<std::filesystem::path> config_dir;
    if (xdg) config_dir = std::filesystem::path(*xdg);
    else if (home) config_dir = std::filesystem::path(*home) / ".config";

    // git reads the XDG file first and ~/.gitconfig after it; the later wins.
    std::optional<std::string> setting;
    if (config_dir)
        if (auto s = excludes_file_setting(*config_dir / "git" / "config")) setting = s;
    if (home)
        if (auto s = excludes_file_setting(std::filesystem::path(*home) / ".gitconfig")) setting = s;
    // An empty setting falls through to the default location, even if it replaced a path from the
    // file read first.
    if (setting && !setting->empty()) {
        if (setting->starts_with("~/")) {
            if (!home) return std::nullopt;
            // Drops the slash along with the "~", since joining an absolute path would discard the
            // home directory.
            return std::filesystem::path(*home) / setting->substr(2);
        }
        return std::filesystem::path(*setting);
    }
    if (config_dir) return *config_dir / "git" / "ignore";
    return std::nullopt;
}

}  // namespace tarnwick
