// UTF-8 as the parser reads it: one decoder for the whole project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pyparser {

// Decodes the character at byte `offset` of `text` (offset < text.size()).
// Returns its length in bytes (1 to 4) and stores its code point, or
// returns 0 when the bytes there do not form a well-formed character: a
// continuation byte, a lead byte C0, C1 or F5 to FF, a truncated sequence,
// an overlong form, a surrogate or a value above U+10FFFF. Callers then
// treat the single byte at `offset` as one invalid unit.
int decode_utf8(std::string_view text, std::size_t offset, char32_t& code_point);

// When decode_utf8 fails at `offset`: the length of the maximal subpart
// there (the bytes that could still have begun a well-formed character, at
// least one), which is what one U+FFFD stands for when invalid bytes are
// replaced the way Unicode recommends.
std::size_t invalid_utf8_length(std::string_view text, std::size_t offset);

// True when the whole of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace pyparser
