// The glob dialect of exclusions and per-file ignores: case-sensitive,
// whole-text; `*` and `?` cross "/", `**` matches any run of components,
// `[...]` classes with `!` negation, `{a,b}` alternation, backslash literal.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A compiled pattern. Copyable, immutable after compilation, safe to share
// read-only between threads.
struct Glob {
    std::string pattern;
    // Compiled form: filled by compile_glob (representation private to glob.cpp).
    std::vector<std::string> alternatives;
};

// Compiles one pattern; the error is a one-line description.
std::expected<Glob, std::string> compile_glob(std::string_view pattern);

bool glob_matches(const Glob& glob, std::string_view text);

}  // namespace tarnwick
