// Placeholder until known-value widening lands.
#include "rules/mod.h"

namespace tarnwick {
bool check_known_value_widening(RuleChecker&, const pyparser::Stmt&, ScopeId, uint32_t) { return false; }
}  // namespace tarnwick
