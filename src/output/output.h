// The three output formats.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "registry/diagnostics.h"
#include "registry/registry.h"

namespace tarnwick {

// Writes one line per diagnostic to `out` as it goes.
void render_concise(const DiagnosticList& diagnostics, std::FILE* out);

// Documents without the final line feed.
std::string render_json(const DiagnosticList& diagnostics);
std::string render_sarif(const DiagnosticList& diagnostics);

// Appends the text with its control characters as visible escapes (\n, \r,
// \xHH, \u2028), as the concise format shows paths and messages: also the
// bidirectional controls (\u202e) and bytes that are not UTF-8 (\xff).
// Every text from outside that reaches a terminal goes through this.
void append_visible(std::string& out, std::string_view text);
std::string visible(std::string_view text);

// The characters that reorder the text around them (Unicode's
// Bidi_Control): U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069.
bool is_bidi_control(char32_t c);

// A JSON string literal (quotes included) with the escaping of both formats.
std::string json_quote(std::string_view text);

}  // namespace tarnwick
