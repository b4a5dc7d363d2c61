// Unicode white space in UTF-8 text, as selectors and comment markers allow
// it around their words.
#pragma once

#include <string_view>

namespace tarnwick {

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_whitespace(char32_t c);

// Removes Unicode white space at the start, the end, or both ends of UTF-8
// text. Invalid UTF-8 bytes are never white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace tarnwick
