// Placeholder until the cast rules land.
#include "rules/mod.h"

namespace tarnwick {
void check_returned_value(RuleChecker&, const pyparser::Expr&, uint32_t) {}
void check_cast(RuleChecker&, const pyparser::Expr&, uint32_t) {}
}  // namespace tarnwick
