// Unicode character classes the lexer needs, as sorted code point ranges
// (generated from the reference interpreter's database).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pyparser::unicode {

struct CodePointRange {
    uint32_t lo;
    uint32_t hi;  // inclusive
};

extern const CodePointRange kIdentifierStart[];
extern const std::size_t kIdentifierStart_size;
extern const CodePointRange kIdentifierContinue[];
extern const std::size_t kIdentifierContinue_size;
extern const CodePointRange kPrintable[];
extern const std::size_t kPrintable_size;

bool in_table(const CodePointRange* table, std::size_t size, uint32_t cp);

inline bool is_identifier_start(uint32_t cp) {
    if (cp < 0x80) return (cp | 0x20) - 'a' < 26 || cp == '_';
    return in_table(kIdentifierStart, kIdentifierStart_size, cp);
}

inline bool is_identifier_continue(uint32_t cp) {
    if (cp < 0x80) return (cp | 0x20) - 'a' < 26 || cp - '0' < 10 || cp == '_';
    return in_table(kIdentifierContinue, kIdentifierContinue_size, cp);
}

inline bool is_printable(uint32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    return in_table(kPrintable, kPrintable_size, cp);
}

// Decodes one UTF-8 character at `i` (i < size). Returns its length in bytes
// and stores the code point, or returns 0 for an invalid sequence (overlong
// forms, surrogates and values above U+10FFFF included); callers then treat
// the single byte at `i` as one invalid unit.
int decode_utf8(const char* text, std::size_t size, std::size_t i, uint32_t& cp);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace pyparser::unicode
