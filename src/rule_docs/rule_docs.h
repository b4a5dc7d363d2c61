// The documentation page of each rule, written once in docs/rules/ and
// compiled into the program.
#pragma once

#include <string_view>
#include <vector>

#include "registry/registry.h"

namespace tarnwick {

// The Markdown page of a code, TWK000 included; empty only when the build
// found no page for it.
std::string_view rule_documentation(RuleCode code);

// The codes that have a page, in code order: TWK000, then the seven rules.
std::vector<RuleCode> documented_codes();

}  // namespace tarnwick
