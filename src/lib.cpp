// Placeholder until the run driver lands.
#include "lib.h"

namespace tarnwick {
uint8_t run_check(const CheckArgs&) { return 0; }
}  // namespace tarnwick
