// Placeholder until the glob dialect lands.
#include "glob.h"

namespace tarnwick {
std::expected<Glob, std::string> compile_glob(std::string_view pattern) { return Glob{std::string(pattern), {}}; }
bool glob_matches(const Glob& glob, std::string_view text) { return glob.pattern == text; }
}  // namespace tarnwick
