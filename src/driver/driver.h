// The run driver: one `check` run, from its options to the exit status. It
// is the only part of the library that prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/output_formats.h"

namespace tarnwick {

// What one run checks and how it reports, however the caller got it. A
// path "-" stands for standard input.
struct CheckOptions {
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
    bool add_noqa = false;         // noqa comments written into the files instead of a report
    bool update_baseline = false;  // the configured baseline rewritten with every finding
};

// Returns the exit status: 0, 1 or 2.
uint8_t run_check(const CheckOptions& options);

}  // namespace tarnwick
