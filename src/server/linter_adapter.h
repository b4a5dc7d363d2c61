// The server's one door into the linter library: settings, the file check,
// noqa comments, selectors, rule texts and line tables. The rest of the
// server sees only the types declared here (and `RuleCode`, and the noqa
// edits it shares with the command line, noqa/noqa_edits.h), so changes to
// the library's files and error types stay local to this pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"

namespace tarnwick::server {

struct ReportedDiagnostic {
    RuleCode code;
    std::string message;
    uint32_t start_byte;
    uint32_t end_byte;
    uint32_t anchor_byte;  // where else than its start line a noqa comment silences it
};

// Where the settings of one document come from: the `pyproject.toml` found
// for it, if any, and the document's folder (the root when there is none).
struct SettingsSource {
    std::optional<std::filesystem::path> config_file;
    std::filesystem::path start_directory;
};

struct DocumentCheck {
    bool checked = false;  // false: no Python file name, or excluded
    std::string display_name;
    std::vector<ReportedDiagnostic> diagnostics;
    // Set when the configuration could not be used; the defaults were.
    std::optional<std::string> config_error;
};

// Checks one document text under `check`'s settings for it, the findings
// its configured baseline records left out. A baseline that cannot be read
// counts as a broken configuration.
DocumentCheck check_document(std::string text, const std::filesystem::path& document, const SettingsSource& source);

// What a comment (its text from the `#`) silences as a noqa comment.
struct NoqaComment {
    bool all = false;
    std::vector<RuleCode> codes;
};
std::optional<NoqaComment> read_noqa_comment(std::string_view comment);

// The codes a selector names (empty when it names no rule).
std::vector<RuleCode> selector_codes(std::string_view selector);

std::string_view rule_code_text(RuleCode code);
std::optional<RuleCode> rule_code_from_text(std::string_view text);

// The documentation of a rule, as Markdown.
std::string rule_documentation(RuleCode code);

// True when a SAFETY comment above the statement would clear the finding.
bool wants_safety_comment(RuleCode code, std::string_view message);

// ASCII letters compared without case, everything else exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Offsets at which the lines of `text` begin.
std::vector<uint32_t> line_starts_of(std::string_view text);

// Runs body(0) .. body(count - 1) at once, each on a thread with the stack
// that checking deeply nested text needs, and returns when all have ended.
void run_on_checking_threads(size_t count, const std::function<void(size_t)>& body);

}  // namespace tarnwick::server
