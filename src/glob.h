// The glob dialect of exclusions and per-file ignores: case-sensitive,
// whole-text; `*` and `?` cross "/", `**` matches any run of components,
// `[...]` classes with `!` negation, `{a,b}` alternation, backslash literal.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// One state of the compiled automaton (private to glob.cpp).
struct GlobNode {
    enum class Kind : uint8_t { Char, Any, Class, Star, Split, Match };
    Kind kind;
    char32_t ch = 0;   // Char
    int32_t cls = -1;  // Class: index into Glob::classes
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

// A compiled pattern. Copyable, immutable after compilation, safe to share
// read-only between threads.
struct Glob {
    std::string pattern;
    // Compiled form: a non-backtracking automaton, filled by compile_glob.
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

// Compiles one pattern; the error is a one-line description.
std::expected<Glob, std::string> compile_glob(std::string_view pattern);

bool glob_matches(const Glob& glob, std::string_view text);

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

// Many globs matched at once. Every glob is filed under one of its required
// literals, so a text is compared only with the globs whose literal it
// holds: the cost grows with the text and the few candidates, not with the
// size of the set. Only globs without any literal, or whose literals many
// others share, are tried on most texts.
struct GlobSet {
    std::vector<Glob> globs;
    // Globs without wildcards, by their text.
    std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> literals;
    LiteralIndex by_prefix, by_suffix, by_inner;
    std::vector<uint32_t> unindexed;
    // Later globs with the same pattern as an indexed one, by its number:
    // they are matched once, for all of them.
    std::unordered_map<uint32_t, std::vector<uint32_t>> repeats;
};

GlobSet build_glob_set(std::vector<Glob> globs);

bool glob_set_matches_any(const GlobSet& set, std::string_view text);

// The numbers (positions in `set.globs`) of the globs matching `text`, ascending.
std::vector<uint32_t> glob_set_matches(const GlobSet& set, std::string_view text);

}  // namespace tarnwick
