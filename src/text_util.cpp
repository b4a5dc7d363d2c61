/*
 * Decodes UTF-8 one character at a time and builds validation and white-space trimming on that
 * single decoder. Trimming returns views into the caller's buffer, so they live no longer than it
 * does. The case helpers work on bytes and touch only A-Z, which leaves multi-byte characters
 * intact.
 */
#include "text_util.h"

namespace tarnwick {

size_t decode_utf8(std::string_view text, size_t i, char32_t& out) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) { out = c; return 1; }
    // A continuation byte (0x80 to 0xBF) cannot lead, hence length 0.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > text.size()) return 0;
    // Keeps the payload bits of the lead byte. E2 80 83 starts as 2, becomes 0x80 and then 0x2003.
    char32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum of 0x80. `out` is
    // written only on success.
    if (v < min_for_len[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    out = v;
    return len;
}

namespace {

// Length of the white-space character ending at text[end - 1], or 0.
size_t whitespace_before(std::string_view text, size_t end) {
    // Three bytes suffice, as the highest white-space character, U+3000, takes three. Demanding a
    // decoded length of exactly `len` ensures that the character ends at `end`.
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        char32_t c;
        if (decode_utf8(text, end - len, c) == len) return is_unicode_whitespace(c) ? len : 0;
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
        size_t len = decode_utf8(text, i, c);
        if (len == 0 || !is_unicode_whitespace(c)) break;
        i += len;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t len = whitespace_before(text, end);
        // Covers both a visible character and ill-formed bytes, so trimming stops at either.
        if (len == 0) break;
        end -= len;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes skip the decoder.
        if (static_cast<unsigned char>(text[i]) < 0x80) { ++i; continue; }
        char32_t c;
        size_t len = decode_utf8(text, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace tarnwick
