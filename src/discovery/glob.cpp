// Globs are compiled to a small automaton and matched by tracking the set of
// live states, so matching costs O(text x pattern) with no backtracking:
// hostile patterns such as `*a*a*a*a*b` stay linear in the text. Sets of
// globs are filed under literal text that every match must hold, so that a
// text meets only the few globs it could match.
#include "discovery/glob.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

#include "pyparser/utf8.h"

namespace tarnwick {

// One state of the compiled automaton.
struct GlobNode {
    enum class Kind : uint8_t { Char, Any, Class, Star, Split, Match };
    Kind kind;
    char32_t ch = 0;   // Char
    int32_t cls = -1;  // Class: index into GlobAutomaton::classes
    int32_t out = -1;  // next state (Split: first branch)
    int32_t out2 = -1; // Split: second branch
};

struct GlobClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Bytes of the pattern text, by offset.
struct PatternSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// A compiled pattern: a non-backtracking automaton, filled by compile_glob.
struct GlobAutomaton {
    std::string pattern;
    std::vector<GlobNode> nodes;
    std::vector<GlobClass> classes;
    int32_t start = -1;
    bool literal = false;  // no wildcard at all: matching is comparison
    // The runs of plain characters at the top level of the pattern, in
    // order, as spans of `pattern`: every matching text holds each of them,
    // starts with the first when `starts_literal` and ends with the last
    // when `ends_literal`.
    std::vector<PatternSpan> literal_runs;
    bool starts_literal = false;
    bool ends_literal = false;
};

// Byte strings indexed by a trie: by prefix, by suffix (keys stored
// reversed), or anywhere in a text (Aho-Corasick failure links). Each key
// carries the numbers of the globs it was taken from.
struct LiteralIndex {
    std::unordered_map<uint64_t, uint32_t> child;  // node * 256 + byte -> node; node 0 is the root
    std::vector<uint32_t> first;  // globs of node n: ids[first[n]] .. ids[first[n + 1]]
    std::vector<uint32_t> ids;
    std::vector<uint32_t> fail;    // "anywhere" index only: longest proper suffix that is a node
    std::vector<uint32_t> output;  // "anywhere" index only: nearest node on the fail chain with globs, or 0
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The literals a set files its globs under.
struct GlobIndex {
    // Globs without wildcards, by their text.
    std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> literals;
    LiteralIndex by_prefix, by_suffix, by_inner;
    std::vector<uint32_t> unindexed;
    // Later globs with the same pattern as an indexed one, by its number:
    // they are matched once, for all of them.
    std::unordered_map<uint32_t, std::vector<uint32_t>> repeats;
};

namespace {

// Bytes that are not valid UTF-8 become code points above U+10FFFF, so they
// only match themselves, `?` and `*`.
constexpr char32_t INVALID_BYTE_BASE = 0x110000;

char32_t decode_next(std::string_view text, size_t& i) {
    char32_t cp;
    if (size_t len = pyparser::decode_utf8(text, i, cp)) {
        i += len;
        return cp;
    }
    return INVALID_BYTE_BASE + static_cast<unsigned char>(text[i++]);
}

// The characters of a pattern with the byte offset of each (and of the end).
struct DecodedPattern {
    std::u32string chars;
    std::vector<uint32_t> offsets;
};

DecodedPattern decode(std::string_view text) {
    DecodedPattern out;
    out.chars.reserve(text.size());
    out.offsets.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size();) {
        out.offsets.push_back(static_cast<uint32_t>(i));
        out.chars.push_back(decode_next(text, i));
    }
    out.offsets.push_back(static_cast<uint32_t>(text.size()));
    return out;
}

struct Item;
using Seq = std::vector<Item>;

struct Item {
    enum class Kind : uint8_t { Char, Any, Class, Star, AnyDirs, Alt };
    Kind kind;
    char32_t ch = 0;
    int32_t cls = -1;
    std::vector<Seq> branches;  // Alt
    PatternSpan bytes;          // Char: its bytes in the pattern text
};

// Deep nesting would only come from hostile input; refuse it instead of
// recursing without bound.
constexpr int MAX_NESTING = 64;

struct Parser {
    std::u32string_view p;
    std::span<const uint32_t> offsets;
    size_t i = 0;
    std::vector<GlobClass>& classes;

    std::expected<void, std::string> parse_class(Seq& seq) {
        GlobClass cls;
        ++i;  // '['
        if (i < p.size() && (p[i] == '!' || p[i] == '^')) { cls.negated = true; ++i; }
        bool first = true;
        while (true) {
            if (i >= p.size()) return std::unexpected("unclosed character class; missing ']'");
            char32_t c = p[i];
            if (c == ']' && !first) { ++i; break; }
            first = false;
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
        seq.push_back(Item{Item::Kind::Class, 0, static_cast<int32_t>(classes.size()), {}, {}});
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
                bool at_component_start = seq.empty() || (seq.back().kind == Item::Kind::Char && seq.back().ch == '/');
                if (run >= 2 && at_component_start && i < p.size() && p[i] == '/') {
                    ++i;  // the '/' belongs to the optional run of components
                    seq.push_back(Item{Item::Kind::AnyDirs, 0, -1, {}, {}});
                } else {
                    seq.push_back(Item{Item::Kind::Star, 0, -1, {}, {}});
                }
            } else if (c == '?') {
                seq.push_back(Item{Item::Kind::Any, 0, -1, {}, {}});
                ++i;
            } else if (c == '[') {
                if (auto r = parse_class(seq); !r) return std::unexpected(r.error());
            } else if (c == '{') {
                if (depth + 1 > MAX_NESTING) return std::unexpected("alternate groups nested too deeply");
                ++i;
                Item alt{Item::Kind::Alt, 0, -1, {}, {}};
                while (true) {
                    auto branch = parse_seq(depth + 1);
                    if (!branch) return branch;
                    alt.branches.push_back(std::move(*branch));
                    if (i >= p.size()) return std::unexpected("unclosed alternate group; missing '}'");
                    if (p[i++] == '}') break;
                }
                seq.push_back(std::move(alt));
            } else if (c == '}') {
                return std::unexpected("unopened alternate group; missing '{'");
            } else {
                PatternSpan bytes{offsets[i], offsets[i + 1] - offsets[i]};
                seq.push_back(Item{Item::Kind::Char, c, -1, {}, bytes});
                ++i;
            }
        }
        return seq;
    }
};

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

void add_state(const GlobAutomaton& glob, StateSet& set, int32_t state, std::vector<int32_t>& stack) {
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
    ++set.generation;
}


// Consecutive characters of the pattern are consecutive bytes of its text,
// so each run of Char items is one span.
void find_literal_runs(const Seq& seq, GlobAutomaton& glob) {
    for (size_t k = 0; k < seq.size();) {
        if (seq[k].kind != Item::Kind::Char) {
            ++k;
            continue;
        }
        size_t first = k;
        while (k < seq.size() && seq[k].kind == Item::Kind::Char) ++k;
        uint32_t start = seq[first].bytes.offset;
        glob.literal_runs.push_back({start, seq[k - 1].bytes.offset + seq[k - 1].bytes.length - start});
        if (first == 0) glob.starts_literal = true;
        if (k == seq.size()) glob.ends_literal = true;
    }
}

std::string_view span_text(const GlobAutomaton& glob, PatternSpan span) {
    return std::string_view(glob.pattern).substr(span.offset, span.length);
}

// Builds one LiteralIndex from (key, glob number) pairs.
struct IndexBuilder {
    LiteralIndex& index;
    std::vector<std::pair<uint32_t, uint32_t>> filed;  // (node, glob)
    uint32_t node_count = 1;

    void add(std::string_view key, bool reversed, uint32_t id) {
        uint32_t node = 0;
        for (size_t k = 0; k < key.size(); ++k) {
            auto byte = static_cast<unsigned char>(key[reversed ? key.size() - 1 - k : k]);
            auto [it, inserted] = index.child.try_emplace(uint64_t{node} * 256 + byte, node_count);
            if (inserted) ++node_count;
            node = it->second;
        }
        filed.emplace_back(node, id);
    }

    void finish(bool failure_links) {
        std::sort(filed.begin(), filed.end());
        index.first.assign(node_count + 1, 0);
        for (auto [node, id] : filed) ++index.first[node + 1];
        for (uint32_t n = 0; n < node_count; ++n) index.first[n + 1] += index.first[n];
        index.ids.reserve(filed.size());
        for (auto [node, id] : filed) index.ids.push_back(id);
        if (failure_links) link_failures();
    }

    bool has_globs(uint32_t node) const { return index.first[node] != index.first[node + 1]; }

    // Aho-Corasick: visits the trie breadth first, so every node's failure
    // link points to a shallower node whose own link is already set.
    void link_failures() {
        std::vector<std::tuple<uint32_t, unsigned char, uint32_t>> edges;  // (parent, byte, child)
        edges.reserve(index.child.size());
        for (auto [key, to] : index.child)
            edges.emplace_back(static_cast<uint32_t>(key / 256), static_cast<unsigned char>(key % 256), to);
        std::sort(edges.begin(), edges.end());
        std::vector<uint32_t> edges_of(node_count + 1, 0);
        for (const auto& e : edges) ++edges_of[std::get<0>(e) + 1];
        for (uint32_t n = 0; n < node_count; ++n) edges_of[n + 1] += edges_of[n];

        index.fail.assign(node_count, 0);
        index.output.assign(node_count, 0);
        std::vector<uint32_t> queue{0};
        for (size_t head = 0; head < queue.size(); ++head) {
            uint32_t parent = queue[head];
            for (uint32_t e = edges_of[parent]; e < edges_of[parent + 1]; ++e) {
                auto [from, byte, node] = edges[e];
                uint32_t fail = 0;
                if (parent != 0) {
                    for (uint32_t f = index.fail[parent];; f = index.fail[f]) {
                        if (auto it = index.child.find(uint64_t{f} * 256 + byte); it != index.child.end()) {
                            fail = it->second;
                            break;
                        }
                        if (f == 0) break;
                    }
                }
                index.fail[node] = fail;
                index.output[node] = has_globs(fail) ? fail : index.output[fail];
                queue.push_back(node);
            }
        }
    }
};

void add_globs_of(const LiteralIndex& index, uint32_t node, std::vector<uint32_t>& out) {
    out.insert(out.end(), index.ids.begin() + index.first[node], index.ids.begin() + index.first[node + 1]);
}

const uint32_t* child_of(const LiteralIndex& index, uint32_t node, unsigned char byte) {
    auto it = index.child.find(uint64_t{node} * 256 + byte);
    return it == index.child.end() ? nullptr : &it->second;
}

// Globs whose prefix (or, with `backwards`, suffix) key the text starts
// (ends) with.
void anchored_candidates(const LiteralIndex& index, std::string_view text, bool backwards,
                         std::vector<uint32_t>& out) {
    if (index.child.empty()) return;
    uint32_t node = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        auto byte = static_cast<unsigned char>(text[backwards ? text.size() - 1 - k : k]);
        const uint32_t* next = child_of(index, node, byte);
        if (!next) return;
        node = *next;
        add_globs_of(index, node, out);
    }
}

// Globs whose inner key occurs anywhere in the text. A key met at several
// places adds its globs once.
void inner_candidates(const LiteralIndex& index, std::string_view text, std::vector<uint32_t>& out) {
    if (index.child.empty()) return;
    std::vector<uint32_t> hits;
    uint32_t state = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        while (true) {
            if (const uint32_t* next = child_of(index, state, byte)) {
                state = *next;
                break;
            }
            if (state == 0) break;
            state = index.fail[state];
        }
        uint32_t hit = index.first[state] != index.first[state + 1] ? state : index.output[state];
        for (; hit != 0; hit = index.output[hit]) hits.push_back(hit);
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    for (uint32_t node : hits) add_globs_of(index, node, out);
}

// The globs that could match `text`, ascending and each once.
std::vector<uint32_t> candidates(const GlobSet& set, std::string_view text) {
    if (!set.index) return {};
    const GlobIndex& lookup = *set.index;
    std::vector<uint32_t> out = lookup.unindexed;
    if (auto it = lookup.literals.find(text); it != lookup.literals.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    anchored_candidates(lookup.by_prefix, text, false, out);
    anchored_candidates(lookup.by_suffix, text, true, out);
    inner_candidates(lookup.by_inner, text, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

Result<Glob> compile_glob(std::string_view pattern) {
    GlobAutomaton glob;
    glob.pattern = std::string(pattern);
    DecodedPattern decoded = decode(pattern);
    Parser parser{decoded.chars, decoded.offsets, 0, glob.classes};
    auto seq = parser.parse_seq(0);
    if (!seq) return failure("error parsing glob '" + std::string(pattern) + "': " + seq.error());
    Compiler compiler{glob.nodes};
    int32_t match = compiler.add({GlobNode::Kind::Match, 0, -1, -1, -1});
    glob.start = compiler.compile(*seq, match);
    glob.literal = std::all_of(seq->begin(), seq->end(), [](const Item& item) { return item.kind == Item::Kind::Char; });
    find_literal_runs(*seq, glob);
    std::string text = glob.pattern;
    return Glob{std::move(text), std::make_shared<const GlobAutomaton>(std::move(glob))};
}

bool glob_matches(const Glob& compiled, std::string_view text) {
    const GlobAutomaton& glob = *compiled.automaton;
    if (glob.start < 0) return false;
    if (glob.literal) return text == glob.pattern;
    // Scratch space reused across calls; a Glob itself stays read-only, so
    // threads can share it.
    thread_local StateSet cur, next;
    thread_local std::vector<int32_t> stack;
    size_t n = glob.nodes.size();
    for (StateSet* set : {&cur, &next}) {
        set->list.clear();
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
    for (int32_t s : cur.list)
        if (glob.nodes[s].kind == GlobNode::Kind::Match) return true;
    return false;
}


namespace {

// One literal a glob could be filed under.
struct Key {
    enum Kind : uint8_t { Prefix, Suffix, Inner } kind;
    std::string_view text;
};

std::vector<Key> keys_of(const GlobAutomaton& glob) {
    std::vector<Key> keys;
    if (glob.starts_literal) keys.push_back({Key::Prefix, span_text(glob, glob.literal_runs.front())});
    if (glob.ends_literal) keys.push_back({Key::Suffix, span_text(glob, glob.literal_runs.back())});
    for (PatternSpan run : glob.literal_runs) keys.push_back({Key::Inner, span_text(glob, run)});
    return keys;
}

}  // namespace

GlobSet build_glob_set(std::vector<Glob> globs) {
    GlobSet set;
    set.globs = std::move(globs);
    GlobIndex lookup;
    // A literal that many globs share costs as many verifications as there
    // are globs behind it whenever a text holds it, so each glob is filed
    // under the literal that the fewest globs share, then the longest
    // (rarer in texts), then an anchored one (tried at one place only).
    std::vector<uint32_t> distinct;
    std::unordered_map<std::string_view, uint32_t> first_with_pattern;
    for (uint32_t id = 0; id < set.globs.size(); ++id) {
        auto [it, inserted] = first_with_pattern.try_emplace(set.globs[id].pattern, id);
        if (inserted) distinct.push_back(id);
        else lookup.repeats[it->second].push_back(id);
    }
    std::unordered_map<std::string_view, uint32_t> sharing[3];
    for (uint32_t id : distinct)
        if (!set.globs[id].automaton->literal)
            for (Key key : keys_of(*set.globs[id].automaton)) ++sharing[key.kind][key.text];
    IndexBuilder builders[3] = {{lookup.by_prefix, {}}, {lookup.by_suffix, {}}, {lookup.by_inner, {}}};
    for (uint32_t id : distinct) {
        const GlobAutomaton& glob = *set.globs[id].automaton;
        if (glob.literal) {
            lookup.literals[glob.pattern].push_back(id);
            continue;
        }
        std::optional<Key> best;
        uint32_t best_shared = 0;
        for (Key key : keys_of(glob)) {
            uint32_t shared = sharing[key.kind][key.text];
            if (!best || shared < best_shared || (shared == best_shared && key.text.size() > best->text.size())) {
                best = key;
                best_shared = shared;
            }
        }
        if (!best) lookup.unindexed.push_back(id);
        else builders[best->kind].add(best->text, best->kind == Key::Suffix, id);
    }
    builders[Key::Prefix].finish(false);
    builders[Key::Suffix].finish(false);
    builders[Key::Inner].finish(true);
    set.index = std::make_shared<const GlobIndex>(std::move(lookup));
    return set;
}

bool glob_set_matches_any(const GlobSet& set, std::string_view text) {
    for (uint32_t id : candidates(set, text))
        if (glob_matches(set.globs[id], text)) return true;
    return false;
}

std::vector<uint32_t> glob_set_matches(const GlobSet& set, std::string_view text) {
    std::vector<uint32_t> out = candidates(set, text);
    std::erase_if(out, [&](uint32_t id) { return !glob_matches(set.globs[id], text); });
    if (out.empty() || set.index->repeats.empty()) return out;
    for (size_t k = 0, matched = out.size(); k < matched; ++k)
        if (auto it = set.index->repeats.find(out[k]); it != set.index->repeats.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tarnwick
