// The command line of the `tarnwick` executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/driver.h"

namespace tarnwick {

// Help, version or other requested text: printed on standard output,
// status 0.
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

using CliOutcome = std::variant<CheckOptions, CliText, CliUsageError, ServerArgs>;

// Parses the arguments after the program name; they are raw bytes.
CliOutcome parse_command_line(const std::vector<std::string>& args);

// Parses argv, prints help/version/usage errors itself, runs the check (or
// the server) and returns the process exit status.
int run_command_line(int argc, char** argv);

// ------------------------------------------------------------------------
// What the command line accepts, as the parser's own tables give it; the
// man page and the shell completions are generated from it.

enum class ValueKind : uint8_t { None, Path, Text };

struct ArgumentInfo {
    std::string_view long_name{};  // without "--"; empty for a positional argument
    char short_name = 0;            // 0 when there is none
    std::string_view value_name{};  // empty for a flag
    ValueKind value_kind = ValueKind::None;
    std::string help{};             // as the help text shows it
    std::vector<std::string> values{};  // the values to offer: all accepted ones, or rule names
    bool repeatable = false;
    bool ends_command = false;  // -h, -V: nothing else is read after it
};

struct CommandInfo {
    std::string_view name;
    std::string_view about;
    std::string_view usage;  // the usage line without "Usage: "
    std::vector<ArgumentInfo> arguments;
};

struct CommandLineInfo {
    std::string_view name;
    std::string_view version;
    std::string_view about;
    std::vector<ArgumentInfo> options;  // before a command
    std::vector<CommandInfo> commands;
};

CommandLineInfo describe_command_line();

}  // namespace tarnwick
