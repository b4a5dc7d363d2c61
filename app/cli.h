// The command line of the `tarnwick` executable.
#pragma once

#include <string>
#include <vector>

#include "lib.h"

namespace tarnwick {

// Parses argv, prints help/version/usage errors itself, runs the check and
// returns the process exit status.
int run_command_line(int argc, char** argv);

}  // namespace tarnwick
