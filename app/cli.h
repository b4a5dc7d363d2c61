// The command line of the `tarnwick` executable.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "lib.h"

namespace tarnwick {

// Help or version text: printed on standard output, status 0.
struct CliText {
    std::string text;
};

// A usage error (or the help shown when no argument is given): the whole
// text for standard error, status 2.
struct CliUsageError {
    std::string text;
};

// `server`: run the language server on standard input and output.
struct ServerArgs {};

using CliOutcome = std::variant<CheckArgs, CliText, CliUsageError, ServerArgs>;

// Parses the arguments after the program name; they are raw bytes.
CliOutcome parse_command_line(const std::vector<std::string>& args);

// Parses argv, prints help/version/usage errors itself, runs the check (or
// the server) and returns the process exit status.
int run_command_line(int argc, char** argv);

}  // namespace tarnwick
