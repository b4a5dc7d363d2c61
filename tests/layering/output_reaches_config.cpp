// Compiled by the layering test against two modules: it must compile where
// the configuration module is linked and fail where only output is.
#include "config/config.h"
#include "output/output.h"

namespace tarnwick {
Settings layering_probe() { return default_settings("."); }
}  // namespace tarnwick
