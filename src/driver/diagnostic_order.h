// The final order of a run's diagnostics.
#pragma once

#include <vector>

#include "registry/registry.h"

namespace tarnwick {

// Stable sort by path bytes (a prefix first), then start byte, then code
// number; diagnostics equal in all three keep their order.
void sort_diagnostics(std::vector<Diagnostic>& diagnostics);

}  // namespace tarnwick
