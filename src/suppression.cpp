// Placeholder until suppression comments land.
#include "suppression.h"

namespace tarnwick {
void check_type_ignores(const SourceFile&, RuleChecker&) {}
SuppressionMap collect_suppressions(const SourceFile&) { return {}; }
bool is_suppressed(const Finding&, const SuppressionMap&, const SourceFile&) { return false; }
}  // namespace tarnwick
