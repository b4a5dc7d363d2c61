// UTF-8 decoding, and table look-ups for the lexer.
#include "pyparser/utf8.h"

#include "unicode_tables.h"

namespace pyparser::unicode {

bool in_table(const CodePointRange* table, std::size_t size, uint32_t cp) {
    std::size_t lo = 0, hi = size;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (table[mid].hi < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo < size && table[lo].lo <= cp;
}

}  // namespace pyparser::unicode

namespace pyparser {

int decode_utf8(std::string_view text, std::size_t offset, char32_t& code_point) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(offset);
    if (b0 < 0x80) {
        code_point = b0;
        return 1;
    }
    int len;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (text.size() - offset < static_cast<std::size_t>(len)) return 0;
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(offset + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return len;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        int len = decode_utf8(text, i, cp);
        if (len == 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace pyparser
