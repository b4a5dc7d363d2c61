/*
 * Tests code points for white space and trims them off UTF-8 text, moving inward one decoded
 * character at a time. The results are views into the caller's text, so they last no longer than
 * it does.
 */
#include "base/unicode_space.h"

#include <cstddef>

#include "pyparser/utf8.h"

namespace tarnwick {

namespace {

// Length of the white-space character ending at text[end - 1], or 0.
size_t whitespace_before(std::string_view text, size_t end) {
    // No character in the set needs more than three bytes: the highest, U+3000, is E3 80 80. For
    // it, decoding at the last byte and at the middle one fails, and the third try returns length
    // 3.
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        char32_t c;
        if (static_cast<size_t>(pyparser::decode_utf8(text, end - len, c)) == len)
            return is_unicode_whitespace(c) ? len : 0;
    }
    return 0;
}
}  // namespace

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        const int len = pyparser::decode_utf8(text, i, c);
        if (len == 0 || !is_unicode_whitespace(c)) break;
        i += static_cast<size_t>(len);
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t len = whitespace_before(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace tarnwick
