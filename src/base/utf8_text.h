// UTF-8 text for readers that require it whole (terminals, XML, JSON
// reports): decoding itself is pyparser/utf8.h, the one decoder.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Appends `text` with each byte that does not start a well-formed
// character replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view text);

}  // namespace tarnwick
