// Globs are compiled to a small automaton and matched by tracking the set of
// live states, so matching costs O(text x pattern) with no backtracking:
// hostile patterns such as `*a*a*a*a*b` stay linear in the text.
#include "glob.h"

#include <algorithm>


namespace tarnwick {
namespace {

// Bytes that are not valid UTF-8 become code points above U+10FFFF, so they
// only match themselves, `?` and `*`.
constexpr char32_t INVALID_BYTE_BASE = 0x110000;

// Decodes one code point at i, which must be below text.size(), and advances i past it. For "é"
// (C3 A9) the mask leaves 3 from the first byte, and 3 << 6 | 0x29 gives 0xE9. On a malformed
// sequence it consumes one byte, so the bytes after it are decoded afresh: a lone C3 at the end
// becomes 0x1100C3. Pattern and text both go through here, which keeps their code points
// comparable.
char32_t decode_next(std::string_view text, size_t& i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) { ++i; return b0; }
    int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) { ++i; return INVALID_BYTE_BASE + b0; }
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return INVALID_BYTE_BASE + b0; }
        cp = (cp << 6) | (b & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return INVALID_BYTE_BASE + b0; }
    i += len;
    return cp;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(decode_next(text, i));
    return out;
}

// Item and Seq contain each other, so the name is needed before the definition.
struct Item;
using Seq = std::vector<Item>;

// One parsed piece of a pattern: ch counts for Char, cls for Class (an index into the classes of
// the Glob), and branches for Alt.
struct Item {
    enum class Kind : uint8_t { Char, Any, Class, Star, AnyDirs, Alt };
    Kind kind;
    char32_t ch = 0;
    int32_t cls = -1;
    std::vector<Seq> branches;  // Alt
};

// Deep nesting would only come from hostile input; refuse it instead of
// recursing without bound.
constexpr int MAX_NESTING = 64;

// Recursive descent over the decoded pattern. All levels share the position i, and classes refers
// to the list of the Glob being built, so the class numbers are final at once.
struct Parser {
    std::u32string_view p;
    size_t i = 0;
    std::vector<GlobClass>& classes;

    std::expected<void, std::string> parse_class(Seq& seq) {
        GlobClass cls;
        ++i;  // '['
        if (i < p.size() && (p[i] == '!' || p[i] == '^')) { cls.negated = true; ++i; }
        // A "]" right after the opening, or after its negation sign, is a member and not the end:
        // "[]a]" holds "]" and "a", and "[]" is unclosed.
        bool first = true;
        while (true) {
            if (i >= p.size()) return std::unexpected("unclosed character class; missing ']'");
            char32_t c = p[i];
            if (c == ']' && !first) { ++i; break; }
            first = false;
            // A "-" makes a range only with a member after it: "[a-c]" holds a to c, but in "[a-]"
            // the "-" is followed by the closing bracket and stands for itself.
            if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
                char32_t hi = p[i + 2];
                if (hi < c) return std::unexpected("invalid range in character class");
                cls.ranges.emplace_back(c, hi);
                i += 3;
            } else {
                cls.ranges.emplace_back(c, c);
                ++i;
            }
        }
        seq.push_back(Item{Item::Kind::Class, 0, static_cast<int32_t>(classes.size()), {}});
        classes.push_back(std::move(cls));
        return {};
    }

    // Parses until the end of the text, or (inside braces) up to an
    // unconsumed ',' or '}'.
    std::expected<Seq, std::string> parse_seq(int depth) {
        Seq seq;
        while (i < p.size()) {
            char32_t c = p[i];
            if (depth > 0 && (c == ',' || c == '}')) break;
            if (c == '*') {
                size_t run = 0;
                while (i < p.size() && p[i] == '*') { ++i; ++run; }
                // Two or more stars followed by "/" become AnyDirs at the start of a sequence or
                // after a "/" character. Any other run becomes one Star, since repeated stars
                // match nothing more: "a**" equals "a*".
                bool at_component_start = seq.empty() || (seq.back().kind == Item::Kind::Char && seq.back().ch == '/');
                if (run >= 2 && at_component_start && i < p.size() && p[i] == '/') {
                    ++i;  // the '/' belongs to the optional run of components
                    seq.push_back(Item{Item::Kind::AnyDirs, 0, -1, {}});
                } else {
                    seq.push_back(Item{Item::Kind::Star, 0, -1, {}});
                }
            } else if (c == '?') {
                seq.push_back(Item{Item::Kind::Any, 0, -1, {}});
                ++i;
            } else if (c == '[') {
                if (auto r = parse_class(seq); !r) return std::unexpected(r.error());
            } else if (c == '{') {
                if (depth + 1 > MAX_NESTING) return std::unexpected("alternate groups nested too deeply");
                ++i;
                Item alt{Item::Kind::Alt, 0, -1, {}};
                while (true) {
                    auto branch = parse_seq(depth + 1);
                    if (!branch) return branch;
                    alt.branches.push_back(std::move(*branch));
                    if (i >= p.size()) return std::unexpected("unclosed alternate group; missing '}'");
                    // The nested parse stops at the end of the text, "," or "}", and the end was
                    // ruled out above, so this consumes a separator or the closing brace. "{a,}"
                    // thus gets two branches, the second empty.
                    if (p[i++] == '}') break;
                }
                seq.push_back(std::move(alt));
            } else if (c == '}') {
                // Seen at depth 0 alone, as the check at the top of the loop stops nested
                // sequences here. A "," at depth 0 falls through to a plain character.
                return std::unexpected("unopened alternate group; missing '{'");
            } else {
                seq.push_back(Item{Item::Kind::Char, c, -1, {}});
                ++i;
            }
        }
        return seq;
    }
};

// Turns items into states that refer to each other by index, as pointers would break when nodes
// grows. Working from the end backwards means the state that follows is already known when a state
// is added.
struct Compiler {
    std::vector<GlobNode>& nodes;

    int32_t add(GlobNode node) {
        nodes.push_back(node);
        return static_cast<int32_t>(nodes.size() - 1);
    }

    // Builds the states of `seq` back to front, each leading to `next`.
    int32_t compile(const Seq& seq, int32_t next) {
        for (auto it = seq.rbegin(); it != seq.rend(); ++it) next = compile_item(*it, next);
        return next;
    }

    int32_t compile_item(const Item& item, int32_t next) {
        using K = GlobNode::Kind;
        switch (item.kind) {
        case Item::Kind::Char: return add({K::Char, item.ch, -1, next, -1});
        case Item::Kind::Any: return add({K::Any, 0, -1, next, -1});
        case Item::Kind::Class: return add({K::Class, 0, item.cls, next, -1});
        case Item::Kind::Star: return add({K::Star, 0, -1, next, -1});
        case Item::Kind::AnyDirs: {
            // Nothing, or any text ending in "/".
            int32_t slash = add({K::Char, U'/', -1, next, -1});
            int32_t star = add({K::Star, 0, -1, slash, -1});
            return add({K::Split, 0, -1, next, star});
        }
        case Item::Kind::Alt: {
            int32_t chain = -1;
            // Branches share one continuation and are linked from the last: {a,b,c} gives Split(a,
            // Split(b, c)). An empty branch adds no state and is simply next.
            for (auto it = item.branches.rbegin(); it != item.branches.rend(); ++it) {
                int32_t branch = compile(*it, next);
                chain = chain < 0 ? branch : add({K::Split, 0, -1, branch, chain});
            }
            return chain;
        }
        }
        return next;
    }
};

bool class_matches(const GlobClass& cls, char32_t c) {
    bool in = false;
    for (auto [lo, hi] : cls.ranges)
        if (c >= lo && c <= hi) { in = true; break; }
    return in != cls.negated;
}

// A set of live states with O(1) insertion and membership.
struct StateSet {
    std::vector<int32_t> list;
    std::vector<uint32_t> mark;
    uint32_t generation = 0;
};

// Adds a state and all it reaches without reading a character. A Split is replaced by its two
// branches and not listed; a Star is listed and also followed, because it may match nothing. The
// marks keep a state from being listed twice, which bounds the work per character by the number of
// nodes. The stack is empty again on return.
void add_state(const Glob& glob, StateSet& set, int32_t state, std::vector<int32_t>& stack) {
    stack.push_back(state);
    while (!stack.empty()) {
        int32_t s = stack.back();
        stack.pop_back();
        if (set.mark[s] == set.generation) continue;
        set.mark[s] = set.generation;
        const GlobNode& node = glob.nodes[s];
        if (node.kind == GlobNode::Kind::Split) {
            stack.push_back(node.out2);
            stack.push_back(node.out);
            continue;
        }
        set.list.push_back(s);
        if (node.kind == GlobNode::Kind::Star) stack.push_back(node.out);
    }
}

void clear(StateSet& set) {
    set.list.clear();
    // A new generation makes the old marks stale without touching them.
    ++set.generation;
}

}  // namespace

std::expected<Glob, std::string> compile_glob(std::string_view pattern) {
    Glob glob;
    glob.pattern = std::string(pattern);
    std::u32string chars = decode(pattern);
    Parser parser{chars, 0, glob.classes};
    auto seq = parser.parse_seq(0);
    if (!seq) return std::unexpected("error parsing glob '" + std::string(pattern) + "': " + seq.error());
    Compiler compiler{glob.nodes};
    // The Match state gets index 0. For "a*b" the states are then 0 Match, 1 "b", 2 Star and 3
    // "a", with start 3. On "axb" the live sets run {3}, {2, 1}, {2, 1}, {2, 1, 0}, and the last
    // holds Match.
    int32_t match = compiler.add({GlobNode::Kind::Match, 0, -1, -1, -1});
    glob.start = compiler.compile(*seq, match);
    glob.literal = std::all_of(seq->begin(), seq->end(), [](const Item& item) { return item.kind == Item::Kind::Char; });
    return glob;
}

bool glob_matches(const Glob& glob, std::string_view text) {
    if (glob.start < 0) return false;
    if (glob.literal) return text == glob.pattern;
    // Scratch space reused across calls; a Glob itself stays read-only, so
    // threads can share it.
    thread_local StateSet cur, next;
    thread_local std::vector<int32_t> stack;
    size_t n = glob.nodes.size();
    for (StateSet* set : {&cur, &next}) {
        set->list.clear();
        // Marks are resized for this glob, as the previous call may have used another. Generation
        // 1 differs from the zeroed marks, so no state counts as present yet.
        set->mark.assign(n, 0);
        set->generation = 1;
    }
    stack.clear();
    add_state(glob, cur, glob.start, stack);
    for (size_t i = 0; i < text.size() && !cur.list.empty();) {
        char32_t c = decode_next(text, i);
        clear(next);
        for (int32_t s : cur.list) {
            const GlobNode& node = glob.nodes[s];
            switch (node.kind) {
            case GlobNode::Kind::Char:
                if (node.ch == c) add_state(glob, next, node.out, stack);
                break;
            case GlobNode::Kind::Any: add_state(glob, next, node.out, stack); break;
            case GlobNode::Kind::Class:
                if (class_matches(glob.classes[node.cls], c)) add_state(glob, next, node.out, stack);
                break;
            case GlobNode::Kind::Star: add_state(glob, next, s, stack); break;
            case GlobNode::Kind::Split:
            case GlobNode::Kind::Match: break;
            }
        }
        std::swap(cur, next);
    }
    // Match has no way onward, so it counts only if live after the whole text.
    for (int32_t s : cur.list)
        if (glob.nodes[s].kind == GlobNode::Kind::Match) return true;
    return false;
}

}  // namespace tarnwick
