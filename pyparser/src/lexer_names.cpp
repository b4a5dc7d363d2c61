// Names and keywords, unknown characters, and the encoding checks.
#include <cstdio>
#include <cstring>

#include "lexer_internal.h"
#include "unicode_tables.h"

namespace pyparser::detail {

namespace {

// Turns the word at the lexer's position into a keyword, Name or Error token or hands it over as a
// prefixed string, and separately checks the whole text for NUL bytes and malformed UTF-8. The
// encoding check only records errors and adds no tokens; the word scanner counts on it, giving a
// malformed byte an Error token without a second message. A word is measured first and classified
// afterwards: pure ASCII goes to the prefix test and keyword lookup, anything else is validated
// code point by code point. Errors and tokens both collect in the shared Lexer.
bool is_string_prefix(std::string_view w) {
    auto low = [](char c) { return char(c | 0x20); };
    if (w.size() == 1) {
        char c = low(w[0]);
        return c == 'r' || c == 'u' || c == 'b' || c == 'f' || c == 't';
    }
    if (w.size() == 2) {
        char a = low(w[0]), b = low(w[1]);
        // Moves an `r` to second place so one test covers both orders: "Rb" folds to r, b and
        // becomes b, r. "rr" is unchanged by the swap and fails, as does "ur", since `u` combines
        // with nothing.
        if (a == 'r') std::swap(a, b);
        return b == 'r' && (a == 'b' || a == 'f' || a == 't');
    }
    return false;
}

// One error for the run of NUL bytes at `i`; returns its end.
std::size_t report_null_bytes(Lexer& lx, std::size_t i) {
    // The byte at `i` must be NUL; then the end lies past `i` and the callers' loops advance.
    const auto end = byte_run_end(lx.text.data(), uint32_t(i), uint32_t(lx.size()), '\0');
    lx.error("Source contains a null byte", uint32_t(i), end);
    return end;
}

}  // namespace

// Keywords by first byte: most names (self, x, len...) are ruled out by it.
TokenKind keyword_kind(std::string_view w) {
    using K = TokenKind;
    // Keywords run from two letters ("if") to eight ("continue", "nonlocal"). The lower bound also
    // keeps `w[0]` off an empty view.
    if (w.size() < 2 || w.size() > 8) return K::Name;
    switch (w[0]) {
        case 'F': if (w == "False") return K::False; break;
        case 'N': if (w == "None") return K::None; break;
        case 'T': if (w == "True") return K::True; break;
        case 'a':
            if (w == "and") return K::And;
            if (w == "as") return K::As;
            if (w == "assert") return K::Assert;
            if (w == "async") return K::Async;
            if (w == "await") return K::Await;
            break;
        case 'b': if (w == "break") return K::Break; break;
        case 'c':
            if (w == "class") return K::Class;
            if (w == "continue") return K::Continue;
            break;
        case 'd':
            if (w == "def") return K::Def;
            if (w == "del") return K::Del;
            break;
        case 'e':
            if (w == "else") return K::Else;
            if (w == "elif") return K::Elif;
            if (w == "except") return K::Except;
            break;
        case 'f':
            if (w == "for") return K::For;
            if (w == "from") return K::From;
            if (w == "finally") return K::Finally;
            break;
        case 'g': if (w == "global") return K::Global; break;
        case 'i':
            if (w == "if") return K::If;
            if (w == "in") return K::In;
            if (w == "is") return K::Is;
            if (w == "import") return K::Import;
            break;
        case 'l': if (w == "lambda") return K::Lambda; break;
        case 'n':
            if (w == "not") return K::Not;
            if (w == "nonlocal") return K::Nonlocal;
            break;
        case 'o': if (w == "or") return K::Or; break;
        case 'p': if (w == "pass") return K::Pass; break;
        case 'r':
            if (w == "return") return K::Return;
            if (w == "raise") return K::Raise;
            break;
        case 't': if (w == "try") return K::Try; break;
        case 'w':
            if (w == "with") return K::With;
            if (w == "while") return K::While;
            break;
        case 'y': if (w == "yield") return K::Yield; break;
        default: break;
    }
    return K::Name;
}
void report_invalid_character(Lexer& lx, uint32_t cp, uint32_t start, uint32_t end) {
    // "U+" and at least four upper-case hexadecimal digits, built in the
    // lexer's buffer: a file of stray characters reports millions.
    if (cp < 0x80 && !lx.invalid_ascii_messages) {
        lx.invalid_ascii_messages = std::make_unique<std::array<uint32_t, 0x80>>();
        // make_unique zeroes the array, and a zero would pass for a message number already known,
        // so each entry needs the "not yet reported" mark.
        lx.invalid_ascii_messages->fill(UINT32_MAX);
    }
    uint32_t* known = cp < 0x80 ? &(*lx.invalid_ascii_messages)[cp] : nullptr;
    if (known && *known != UINT32_MAX) {
        lx.errors.add(*known, ByteRange{start, end});
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    // Digits come out lowest first and are read back in reverse below: 0x24 is stored as 4, 2, 0,
    // 0 and printed as 0024. A 32-bit value has at most eight, which fits the array.
    for (uint32_t rest = cp; rest != 0 || count < 4; rest >>= 4) digits[count++] = kHex[rest & 0xF];
    std::string& message = lx.message_buffer;
    if (unicode::is_printable(cp)) {
        message.assign("Invalid character '");
        unicode::append_utf8(message, cp);
        message += "' (U+";
    } else {
        message.assign("Invalid non-printable character U+");
    }
    while (count > 0) message += digits[--count];
    if (unicode::is_printable(cp)) message += ')';
    lx.error(message, start, end);
    // Has to follow the error call directly, while the last message is still this one.
    if (known) *known = lx.errors.last_message_id();
}
void check_encoding(Lexer& lx) {
    const auto* d = reinterpret_cast<const unsigned char*>(lx.text.data());
    const std::size_t n = lx.size();
    if (lx.checked == TextCheck::ValidUtf8) {
        for (const void* at = std::memchr(d, 0, n); at != nullptr;) {
            const std::size_t end = report_null_bytes(lx, std::size_t(static_cast<const unsigned char*>(at) - d));
            // When the run reaches the end of the text, the length is zero, memchr returns null
            // and the loop stops.
            at = std::memchr(d + end, 0, n - end);
        }
        return;
    }
    std::size_t i = 0;
    while (i < n) {
        i = plain_ascii_end(lx.text.data(), uint32_t(i), uint32_t(n));
        if (i >= n) break;
        if (d[i] == 0) {
            i = report_null_bytes(lx, i);
        } else {
            uint32_t cp;
            int len = unicode::decode_utf8(lx.text.data(), n, i, cp);
            if (len > 0) {
                i += std::size_t(len);
                continue;
            }
            // Following bytes that also start no valid sequence join the same error: FF FE at
            // offset 10 before an `a` gives one report over [10, 12).
            std::size_t j = i + 1;
            while (j < n && d[j] >= 0x80 && unicode::decode_utf8(lx.text.data(), n, j, cp) == 0) ++j;
            lx.error("Invalid UTF-8 byte sequence", uint32_t(i), uint32_t(j));
            i = j;
        }
    }
}
void lex_word(Lexer& lx) {
    const uint32_t s = lx.pos;
    const uint32_t n = uint32_t(lx.size());
    uint32_t p = s;
    bool ascii = true;
    // Alternates between ASCII runs and single decoded code points. Any well-formed non-ASCII
    // character is taken in, even one no name may hold; the loop further down judges that.
    for (;;) {
        p = ascii_word_end(lx.text.data(), p, n);
        if (p < n && static_cast<unsigned char>(lx.text[p]) >= 0x80) {
            uint32_t cp;
            int len = unicode::decode_utf8(lx.text.data(), n, p, cp);
            if (len > 0) {
                ascii = false;
                p += uint32_t(len);
                continue;
            }
        }
        break;
    }
    if (p == s) {  // an invalid UTF-8 byte, already reported
        lx.add(TokenKind::Error, s, s + 1);
        lx.pos = s + 1;
        return;
    }
    std::string_view word = lx.text.substr(s, p - s);
    if (ascii) {
        const char next = lx.at(p);
        // The quote must touch the word: `rb"` starts a literal here, while `rb "` leaves a Name.
        if (word.size() <= 2 && (next == '"' || next == '\'') && is_string_prefix(word)) {
            lex_string(lx, s, p);
            return;
        }
        lx.add(keyword_kind(word), s, p);
        lx.pos = p;
        return;
    }
    // The message covers just the first bad character, but the Error token covers the whole word:
    // `a€b` at offset 0 reports [1, 4) and yields a token over [0, 5).
    for (uint32_t i = s; i < p;) {
        uint32_t cp;
        int len = unicode::decode_utf8(lx.text.data(), n, i, cp);
        bool ok = i == s ? unicode::is_identifier_start(cp) : unicode::is_identifier_continue(cp);
        if (!ok) {
            report_invalid_character(lx, cp, i, i + uint32_t(len));
            lx.add(TokenKind::Error, s, p);
            lx.pos = p;
            return;
        }
        i += uint32_t(len);
    }
    // The stream is null when tokens go to the plain vector, so only a parser's stream gets this
    // note, keyed by the name's start offset.
    if (lx.stream) lx.stream->note_non_ascii_name(s);
    lx.add(TokenKind::Name, s, p);
    lx.pos = p;
}
}  // namespace pyparser::detail
