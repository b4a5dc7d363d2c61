// The manual page, generated from the command line's own help texts and
// the rule pages.
#pragma once

#include <string>
#include <string_view>

#include "cli.h"

namespace tarnwick {

// Text for a roff line: escapes, `code` spans in bold, non-ASCII as named
// characters. The result never starts a request.
std::string roff_text(std::string_view text);

// The subset of Markdown that the rule pages use (headings, paragraphs,
// "- " lists, fenced code) as man-page roff.
std::string markdown_to_roff(std::string_view markdown);

std::string render_man_page(const CommandLineInfo& cli);

}  // namespace tarnwick
