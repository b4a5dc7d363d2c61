// Placeholder until the file check pipeline lands.
#include "file_check.h"

namespace tarnwick {
PerFileIgnores compile_per_file_ignores(const std::vector<PerFileIgnore>&) { return {}; }
std::vector<Diagnostic> check_file(std::string, std::string_view, const PerFileIgnores&, RuleSet) { return {}; }
}  // namespace tarnwick
