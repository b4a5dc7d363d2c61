// UTF-8 text for readers that require it whole (terminals, XML, JSON
// reports): decoding itself is pyparser/utf8.h, the one decoder.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// True when the whole of `text` is well-formed UTF-8: pyparser's
// is_valid_utf8, with runs of ASCII passed over a block at a time, since
// every file is checked with it before it is parsed.
bool is_valid_utf8(std::string_view text);

// Appends `text` with each byte that does not start a well-formed
// character replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view text);

}  // namespace tarnwick
