// TWK005's comment scan, exposed for its tests.
#pragma once

#include "rules/walker.h"
#include "base/source.h"

namespace tarnwick {

// Reports every type-checker suppression comment of the file that names no
// specific error code.
void check_type_ignores(const SourceFile& file, RuleChecker& checker);

}  // namespace tarnwick
