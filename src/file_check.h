// Checking one source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "glob.h"
#include "registry.h"

namespace tarnwick {

// The per-file ignore entries with their patterns compiled once per run;
// an entry whose pattern does not compile never matches.
struct CompiledPerFileIgnore {
    std::optional<Glob> glob;
    std::vector<std::string> selectors;
};
using PerFileIgnores = std::vector<CompiledPerFileIgnore>;

PerFileIgnores compile_per_file_ignores(const std::vector<PerFileIgnore>& entries);

std::vector<Diagnostic> check_file(std::string text, std::string_view path,
                                   const PerFileIgnores& per_file_ignores, RuleSet enabled);

}  // namespace tarnwick
