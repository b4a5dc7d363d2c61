// The three output formats.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace tarnwick {

// Writes one line per diagnostic to `out` as it goes.
void render_concise(const std::vector<Diagnostic>& diagnostics, std::FILE* out);

// Documents without the final line feed.
std::string render_json(const std::vector<Diagnostic>& diagnostics);
std::string render_sarif(const std::vector<Diagnostic>& diagnostics);

// Appends the text with its control characters as visible escapes (\n, \r,
// \xHH, \u2028), as the concise format shows paths and messages.
void append_visible(std::string& out, std::string_view text);

// A JSON string literal (quotes included) with the escaping of both formats.
std::string json_quote(std::string_view text);

}  // namespace tarnwick
