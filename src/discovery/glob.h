// The glob dialect of exclusions and per-file ignores: case-sensitive,
// whole-text; `*` and `?` cross "/", `**` matches any run of components,
// `[...]` classes with `!` negation, `{a,b}` alternation, backslash literal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

struct GlobAutomaton;  // the compiled form, private to glob.cpp
struct GlobIndex;      // a set's index of required literals, private to glob.cpp

// A compiled pattern. Copyable, immutable after compilation, safe to share
// read-only between threads.
struct Glob {
    std::string pattern;
    std::shared_ptr<const GlobAutomaton> automaton;
};

// Compiles one pattern; the error is a one-line description.
Result<Glob> compile_glob(std::string_view pattern);

bool glob_matches(const Glob& glob, std::string_view text);

// Many globs matched at once. Every glob is filed under one of its required
// literals, so a text is compared only with the globs whose literal it
// holds: the cost grows with the text and the few candidates, not with the
// size of the set.
struct GlobSet {
    std::vector<Glob> globs;
    std::shared_ptr<const GlobIndex> index;
};

GlobSet build_glob_set(std::vector<Glob> globs);

bool glob_set_matches_any(const GlobSet& set, std::string_view text);

// The numbers (positions in `set.globs`) of the globs matching `text`, ascending.
std::vector<uint32_t> glob_set_matches(const GlobSet& set, std::string_view text);

}  // namespace tarnwick
