// UTF-8 decoding, and table look-ups for the lexer.
#include "pyparser/utf8.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The bytes at `offset` (its byte is not ASCII) that begin a well-formed
// character or could still: the lead byte and the continuation bytes in the
// ranges the lead allows, which rule out overlong forms, surrogates and
// values above U+10FFFF. `length` is the length the lead announces, 0 for a
// byte that never leads (80 to C1, F5 to FF).
std::size_t well_formed_prefix(std::string_view text, std::size_t offset, int& length) {
    const auto b0 = static_cast<unsigned char>(text[offset]);
    length = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    std::size_t good = 1;
    for (; good < static_cast<std::size_t>(length) && offset + good < text.size(); ++good) {
        const auto b = static_cast<unsigned char>(text[offset + good]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (good == 1) {
            if (b0 == 0xE0) lo = 0xA0;
            else if (b0 == 0xED) hi = 0x9F;
            else if (b0 == 0xF0) lo = 0x90;
            else if (b0 == 0xF4) hi = 0x8F;
        }
        if (b < lo || b > hi) break;
    }
    return good;
}

// The first position from `i` whose byte is not ASCII, or `n`. Every file
// read is checked whole, and most of it is ASCII: that is skipped a block
// of 64 bytes at a time.
std::size_t ascii_end(const char* text, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    auto block = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)); };
    while (n - i >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(block(i), block(i + 16)), _mm_or_si128(block(i + 32), block(i + 48)));
        if (_mm_movemask_epi8(any) != 0) break;
        i += 64;
    }
    while (n - i >= 16) {
        if (const auto high = unsigned(_mm_movemask_epi8(block(i)))) return i + std::size_t(std::countr_zero(high));
        i += 16;
    }
#endif
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace

int decode_utf8(std::string_view text, std::size_t offset, char32_t& code_point) {
    const auto b0 = static_cast<unsigned char>(text[offset]);
    if (b0 < 0x80) {
        code_point = b0;
        return 1;
    }
    int length = 0;
    if (well_formed_prefix(text, offset, length) != static_cast<std::size_t>(length) || length == 0) return 0;
    char32_t cp = b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[offset + k]) & 0x3F);
    code_point = cp;
    return length;
}

std::size_t invalid_utf8_length(std::string_view text, std::size_t offset) {
    int length = 0;
    return well_formed_prefix(text, offset, length);
}

bool is_valid_utf8(std::string_view text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            i = ascii_end(text.data(), i, n);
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
