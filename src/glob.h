// The glob dialect of exclusions and per-file ignores: case-sensitive,
// whole-text; `*` and `?` cross "/", `**` matches any run of components,
// `[...]` classes with `!` negation, `{a,b}` alternation, backslash literal.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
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

// A compiled pattern. Copyable, immutable after compilation, safe to share
// read-only between threads.
struct Glob {
    std::string pattern;
    // Compiled form: a non-backtracking automaton, filled by compile_glob.
    std::vector<GlobNode> nodes;
    std::vector<GlobClass> classes;
    int32_t start = -1;
    bool literal = false;  // no wildcard at all: matching is comparison
};

// Compiles one pattern; the error is a one-line description.
std::expected<Glob, std::string> compile_glob(std::string_view pattern);

bool glob_matches(const Glob& glob, std::string_view text);

}  // namespace tarnwick
