// State of one tokenize() run, shared by the lexer's source files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The interpreter's limits; past them an error is recorded once and
// lexing goes on without recursion.
inline constexpr std::size_t kMaxIndentLevels = 99;
inline constexpr std::size_t kMaxBracketDepth = 200;
inline constexpr std::size_t kMaxFStringNesting = 149;
inline constexpr unsigned kMaxFieldNesting = 3;  // fields inside one f-string, format specs included

struct OpenBracket {
    uint32_t offset;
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
    TokenFilter filter = TokenFilter::Module;
    std::vector<ByteRange>* comments = nullptr;
    TokenKind last_kind = TokenKind::EndOfFile;  // of the last token added, none yet
    SyntaxErrors errors;
    std::vector<OpenBracket> brackets;
    // Stack indices of the open brackets of each kind ( [ {, so a closing
    // bracket finds its opener in constant time even after a mismatch.
    std::vector<uint32_t> open_of_kind[3];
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
    bool at_line_start = true;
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
        last_kind = kind;
        if (kind >= TokenKind::Newline && kind <= TokenKind::Comment) [[unlikely]] {
            add_layout(kind, start, end);  // layout tokens and comments do not make a line logical
            return;
        }
        if (kind != TokenKind::EndOfFile) line_has_tokens = true;
        if (stream) [[likely]] stream->push_back(Token{kind, {start, end}});
        else add_token(Token{kind, {start, end}});
    }
    [[gnu::noinline]] void add_token(const Token& token) { tokens.push_back(token); }
    // Newline to Comment, which the parser's stream filters.
    void add_layout(TokenKind kind, uint32_t start, uint32_t end);
    void error(std::string_view message, uint32_t start, uint32_t end) { errors.add(message, {start, end}); }

    static int bracket_kind(char ch) { return ch == '(' ? 0 : ch == '[' ? 1 : 2; }
    void push_bracket(char ch, bool field);
    void pop_bracket();
};

// lexer_names.cpp
void check_encoding(Lexer& lx);         // NUL bytes and invalid UTF-8
void lex_word(Lexer& lx);               // name, keyword or prefixed string at lx.pos
// lexer_number.cpp
void lex_number(Lexer& lx);             // number at lx.pos
// lexer_literals.cpp
void lex_string(Lexer& lx, uint32_t start, uint32_t quote_pos);  // literal with prefix [start, quote_pos)
void lex_fstring_text(Lexer& lx);       // literal text of the innermost f-string
void close_fstring_at_eof(Lexer& lx);
std::string invalid_character_message(uint32_t cp);

}  // namespace pyparser::detail
