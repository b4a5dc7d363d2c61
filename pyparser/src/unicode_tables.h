// Unicode character classes the lexer needs, as sorted code point ranges
// (generated from the reference interpreter's database).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pyparser/utf8.h"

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

// NFKC data, for the code points identifiers may hold (see unicode_nfkc.cpp).
struct Decomposition {
    uint32_t cp;
    uint32_t start_and_length;  // start in kDecomposed << 3 | length
};
struct CombiningClassRange {
    uint32_t lo;
    uint32_t hi;  // inclusive
    uint32_t combining_class;
};
struct Composition {
    uint32_t first;
    uint32_t second;
    uint32_t composite;
};
extern const Decomposition kDecompositions[];
extern const std::size_t kDecompositions_size;
extern const uint32_t kDecomposed[];
extern const CombiningClassRange kCombiningClasses[];
extern const std::size_t kCombiningClasses_size;
extern const Composition kCompositions[];
extern const std::size_t kCompositions_size;

// The NFKC form of `identifier`, valid UTF-8 whose characters an identifier
// may hold, into `normalized`; false, leaving `normalized` as it was, when
// the identifier is its own NFKC form. Python compares identifiers in this
// form (PEP 3131), so `ｃast` is `cast`. Time is linear in the length, up to
// a logarithmic factor for long runs of combining marks.
bool nfkc_identifier(std::string_view identifier, std::string& normalized);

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

// The decoder of utf8.h, in the form the lexer calls it.
inline int decode_utf8(const char* text, std::size_t size, std::size_t i, uint32_t& cp) {
    char32_t code_point = 0;
    int length = pyparser::decode_utf8(std::string_view(text, size), i, code_point);
    cp = code_point;
    return length;
}
inline void append_utf8(std::string& out, uint32_t cp) { pyparser::append_utf8(out, cp); }

}  // namespace pyparser::unicode
