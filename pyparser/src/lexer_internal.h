// State of one tokenize() run, shared by the lexer's source files.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pyparser/lexer.h"
#include "token_stream.h"

namespace pyparser::detail {

// ASCII letters, digits and `_`: the bytes of an ASCII name.
struct WordCharTable {
    bool word[256] = {};
    constexpr WordCharTable() {
        for (int c = 'a'; c <= 'z'; ++c) word[c] = word[c - 'a' + 'A'] = true;
        for (int c = '0'; c <= '9'; ++c) word[c] = true;
        word[int('_')] = true;
    }
};
inline constexpr WordCharTable kWordChars;
inline bool is_ascii_word_char(char c) { return kWordChars.word[static_cast<unsigned char>(c)]; }

// The byte scans below look at sixteen bytes at a time while that many
// remain, then finish byte by byte: names and string bodies are most of
// the text, and a byte-at-a-time loop spends most of its time on bounds.

// The end of the run of ASCII name bytes from `p`.
inline uint32_t ascii_word_end(const char* text, uint32_t p, uint32_t n) {
#if defined(__SSE2__)
    while (n - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        // Signed compares: bytes from 0x80 up are negative, in no range.
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
        const auto word = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
        if (word != 0xFFFF) return p + uint32_t(std::countr_one(word));
        p += 16;
    }
#endif
    while (p < n && is_ascii_word_char(text[p])) ++p;
    return p;
}

// The first position from `p` holding one of the bytes a, b, c, d, or `n`.
inline uint32_t find_first_of(const char* text, uint32_t p, uint32_t n, char a, char b, char c, char d) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
    while (n - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
        if (const auto mask = unsigned(_mm_movemask_epi8(hit))) return p + uint32_t(std::countr_zero(mask));
        p += 16;
    }
#endif
    while (p < n && text[p] != a && text[p] != b && text[p] != c && text[p] != d) ++p;
    return p;
}

// The end of the run of `byte` from `p`.
inline uint32_t byte_run_end(const char* text, uint32_t p, uint32_t n, char byte) {
#if defined(__SSE2__)
    const __m128i vbyte = _mm_set1_epi8(byte);
    while (n - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const auto same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vbyte)));
        if (same != 0xFFFF) return p + uint32_t(std::countr_one(same));
        p += 16;
    }
#endif
    while (p < n && text[p] == byte) ++p;
    return p;
}

// The first position from `p` holding a NUL or a non-ASCII byte, or `n`.
inline uint32_t plain_ascii_end(const char* text, uint32_t p, uint32_t n) {
#if defined(__SSE2__)
    // A NUL compares equal to zero; a non-ASCII byte has its top bit set.
    auto odd_bytes = [](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    };
    // Most text is plain: four blocks are tested at once.
    while (n - p >= 64) {
        const __m128i odd = _mm_or_si128(_mm_or_si128(odd_bytes(text + p), odd_bytes(text + p + 16)),
                                         _mm_or_si128(odd_bytes(text + p + 32), odd_bytes(text + p + 48)));
        if (_mm_movemask_epi8(odd)) break;
        p += 64;
    }
    while (n - p >= 16) {
        if (const auto mask = unsigned(_mm_movemask_epi8(odd_bytes(text + p)))) return p + uint32_t(std::countr_zero(mask));
        p += 16;
    }
#endif
    while (p < n && text[p] != '\0' && static_cast<unsigned char>(text[p]) < 0x80) ++p;
    return p;
}

// The interpreter's limits; past them an error is recorded once and
// lexing goes on without recursion.
inline constexpr std::size_t kMaxIndentLevels = 99;
inline constexpr std::size_t kMaxBracketDepth = 200;
inline constexpr std::size_t kMaxFStringNesting = 149;
inline constexpr unsigned kMaxFieldNesting = 3;  // fields inside one f-string, format specs included

inline constexpr uint32_t kNoBracket = UINT32_MAX;

struct OpenBracket {
    uint32_t offset;
    // Stack index of the next open bracket of the same kind further out,
    // so a closing bracket finds its opener in constant time even after a
    // mismatch; kNoBracket for none.
    uint32_t enclosing_same_kind;
    char ch;               // ( [ {
    bool field = false;    // the `{` of an f-string replacement field
    bool in_spec = false;  // that field's format spec has started
};

struct OpenFString {
    ByteRange start_token;      // prefix and opening quote(s)
    uint32_t bracket_base = 0;  // bracket depth outside the string
    char quote = '"';
    bool triple = false;
    bool raw = false;
    bool is_template = false;
    unsigned fields = 0;        // open replacement fields of this string
};

struct Lexer {
    std::string_view text;
    uint32_t pos = 0;
    // Tokens go to `tokens`, or, when lexing for the parser, filtered to
    // `stream` and `comments`.
    std::vector<Token> tokens;
    TokenStream* stream = nullptr;
    // Lexing pauses before a token that starts here or later (outside
    // f-strings, which are lexed to their end or next field).
    uint32_t pause_pos = UINT32_MAX;
    bool started = false;     // the byte-order mark and the first line start are done
    bool lexed_all = false;   // up to the EndOfFile token
    TokenFilter filter = TokenFilter::Module;
    std::vector<ByteRange>* comments = nullptr;
    TextCheck checked = TextCheck::None;  // what check_encoding may skip
    TokenKind last_kind = TokenKind::EndOfFile;  // of the last token added, none yet
    SyntaxErrors errors;
    std::vector<OpenBracket> brackets;
    // Stack index of the innermost open bracket of each kind ( [ {.
    uint32_t innermost_of_kind[3] = {kNoBracket, kNoBracket, kNoBracket};
    std::vector<OpenFString> fstrings;
    std::vector<uint32_t> indents{0};      // columns, tab size 8
    std::vector<uint32_t> alt_indents{0};  // columns, tab size 1
    // The last scan that found no closing quote, per quote character and
    // size: a literal opening inside it is unterminated as well (its body
    // starts on a boundary of that scan), so it is not scanned again. This
    // keeps repeated recoveries on one long line linear.
    struct UnterminatedScan {
        uint32_t body_start = UINT32_MAX;
        uint32_t end = 0;
    };
    UnterminatedScan unterminated[2][2];  // [quote is '"'][triple]
    bool line_has_tokens = false;  // the current logical line has a token
    bool reported_bracket_depth = false;
    bool reported_fstring_depth = false;
    bool reported_indent_depth = false;

    std::size_t size() const { return text.size(); }
    // The byte at `i`, or NUL past the end (callers check the end before
    // treating a NUL as one).
    char at(std::size_t i) const { return i < text.size() ? text[i] : '\0'; }

    // Called for every token: inline, and the common kinds take the short
    // way (vector growth and the filtered kinds stay out of line).
    [[gnu::always_inline]] void add(TokenKind kind, uint32_t start, uint32_t end) {
        if (kind >= TokenKind::Newline && kind <= TokenKind::Comment) [[unlikely]] {
            last_kind = kind;
            add_layout(kind, start, end);  // layout tokens and comments do not make a line logical
        } else if (kind == TokenKind::EndOfFile) [[unlikely]] {
            last_kind = kind;
            push(kind, start, end);
        } else {
            add_code(kind, start, end);
        }
    }
    // A token known to be neither layout nor EndOfFile (names, operators,
    // literals): it makes the line logical.
    [[gnu::always_inline]] void add_code(TokenKind kind, uint32_t start, uint32_t end) {
        last_kind = kind;
        line_has_tokens = true;
        push(kind, start, end);
    }
    [[gnu::always_inline]] void push(TokenKind kind, uint32_t start, uint32_t end) {
        if (stream) [[likely]] stream->push_back(Token{kind, {start, end}});
        else add_token(Token{kind, {start, end}});
    }
    [[gnu::noinline]] void add_token(const Token& token) { tokens.push_back(token); }
    // Newline to Comment, which the parser's stream filters. Inline, so
    // that a call with a known kind keeps only its own branch.
    [[gnu::always_inline]] void add_layout(TokenKind kind, uint32_t start, uint32_t end) {
        if (!stream) [[unlikely]] {
            add_token(Token{kind, {start, end}});
            return;
        }
        switch (kind) {
            case TokenKind::Comment:
                if (comments) comments->push_back(ByteRange{start, end});
                return;
            case TokenKind::NonLogicalNewline: return;
            default:  // Newline, Indent, Dedent
                if (filter == TokenFilter::Expression) return;
                stream->push_back(Token{kind, {start, end}});
        }
    }
    void error(std::string_view message, uint32_t start, uint32_t end) { errors.add(message, {start, end}); }
    // Where messages built from parts are put together.
    std::string message_buffer;
    // The message number of each ASCII character reported as invalid so
    // far; made for the first such report (few texts have any).
    std::unique_ptr<std::array<uint32_t, 0x80>> invalid_ascii_messages;

    static int bracket_kind(char ch) { return ch == '(' ? 0 : ch == '[' ? 1 : 2; }
    // Opens a bracket at `pos`.
    void push_bracket(char ch, bool field) {
        if (brackets.size() >= kMaxBracketDepth && !reported_bracket_depth) {
            reported_bracket_depth = true;
            error("Too many nested parentheses", pos, pos + 1);
        }
        uint32_t& innermost = innermost_of_kind[bracket_kind(ch)];
        brackets.push_back(OpenBracket{pos, innermost, ch, field, false});
        innermost = uint32_t(brackets.size() - 1);
        if (field) [[unlikely]] {
            OpenFString& f = fstrings.back();
            if (++f.fields > kMaxFieldNesting) error("F-string: expressions nested too deeply", pos, pos + 1);
        }
    }
    void pop_bracket() {
        const OpenBracket& open = brackets.back();
        if (open.field) [[unlikely]] --fstrings.back().fields;
        innermost_of_kind[bracket_kind(open.ch)] = open.enclosing_same_kind;
        brackets.pop_back();
    }
};

// lexer_names.cpp
void check_encoding(Lexer& lx);         // NUL bytes and invalid UTF-8 (unless checked)
void lex_word(Lexer& lx);               // name, keyword or prefixed string at lx.pos
TokenKind keyword_kind(std::string_view word);  // of an ASCII name: its keyword, or Name
// lexer_number.cpp
void lex_number(Lexer& lx);             // number at lx.pos
// lexer_literals.cpp
void lex_string(Lexer& lx, uint32_t start, uint32_t quote_pos);  // literal with prefix [start, quote_pos)
void lex_fstring_text(Lexer& lx);       // literal text of the innermost f-string
void close_fstring_at_eof(Lexer& lx);
// "Invalid character '$' (U+0024)", or the non-printable form, over [start, end).
void report_invalid_character(Lexer& lx, uint32_t cp, uint32_t start, uint32_t end);

}  // namespace pyparser::detail
