// Shell completion scripts, generated from the command line's own tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli.h"

namespace tarnwick {

enum class Shell : uint8_t { Bash, Zsh, Fish };

struct ShellName {
    std::string_view name;
    Shell shell;
};

inline constexpr std::array<ShellName, 3> SHELLS = {{{"bash", Shell::Bash}, {"zsh", Shell::Zsh}, {"fish", Shell::Fish}}};

std::string completion_script(Shell shell, const CommandLineInfo& cli);

}  // namespace tarnwick
