// Checking one source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "pyparser/parser.h"
#include "discovery/discovery.h"
#include "discovery/glob.h"
#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

// The per-file ignore entries, compiled once per run into one set of
// patterns with the codes each entry switches off; an entry whose pattern
// does not compile is left out, so it never matches.
struct PerFileIgnores {
    GlobSet patterns;
    std::vector<RuleSet> codes;  // codes[i]: the codes of the entry of patterns.globs[i]
};

PerFileIgnores compile_per_file_ignores(const std::vector<PerFileIgnore>& entries);

// What checking files under some settings needs, made once from them: the
// same for a `check` run and for the language server, so that both check
// alike.
struct CheckSetup {
    ExcludeMatcher matcher;
    RuleSet enabled;
    PerFileIgnores per_file_ignores;
};

// Fails as `check` does: on a selector that names no rule, then on an
// exclude pattern that does not compile.
Result<CheckSetup> prepare_check(const Settings& settings);

// A stub file by its display path: one whose name ends in ".pyi".
bool is_stub_path(std::string_view path);

// `checked`: what the reader already verified of the text (see parse_source);
// `settings`: the rest of the run's settings that reach the rules.
// The diagnostics come in their final order, with lines and columns (an
// empty list has no path).
FileDiagnostics check_file(std::string text, std::string_view path, const PerFileIgnores& per_file_ignores,
                           RuleSet enabled, pyparser::TextCheck checked = pyparser::TextCheck::None,
                           const FileCheckSettings& settings = {});

}  // namespace tarnwick
