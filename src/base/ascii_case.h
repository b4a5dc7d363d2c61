// ASCII-only case folding (A-Z to a-z), every other byte unchanged: rule
// codes, encoding names and comment markers fold this way, never by locale.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

std::string ascii_lower(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

}  // namespace tarnwick
