// One `check` run, from the parsed arguments to the exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output_formats.h"

namespace tarnwick {

struct CheckArgs {
    std::vector<std::filesystem::path> paths;
    std::optional<std::filesystem::path> config;
    std::optional<std::vector<std::string>> select;
    std::optional<std::vector<std::string>> ignore;
    std::optional<std::vector<std::string>> exclude;
    OutputFormat output_format = OutputFormat::Concise;
    std::optional<std::filesystem::path> baseline;
    std::optional<std::filesystem::path> write_baseline;
    std::optional<std::string> stdin_filename;
    bool exit_zero = false;
    std::optional<std::filesystem::path> output_file;  // instead of standard output
    bool statistics = false;                           // counts per rule instead of the diagnostics
};

// Returns the exit status: 0, 1 or 2.
uint8_t run_check(const CheckArgs& args);

}  // namespace tarnwick
