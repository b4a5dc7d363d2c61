// Small text helpers shared by selectors and comment markers.
#pragma once

#include <string>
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

// ASCII-only case folding (A-Z to a-z), everything else unchanged.
std::string ascii_lower(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Decodes the UTF-8 character at text[i] (i < size) into `out`; returns its
// length, or 0 for an ill-formed sequence (bad lead or continuation bytes,
// overlong forms, surrogates, values above U+10FFFF, a truncated end).
size_t decode_utf8(std::string_view text, size_t i, char32_t& out);

}  // namespace tarnwick
