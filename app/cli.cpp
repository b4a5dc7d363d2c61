// Placeholder until the command line lands.
#include "cli.h"

namespace tarnwick {
int run_command_line(int, char**) { return run_check({}); }
}  // namespace tarnwick
