// Tokens of Python source text. A token is a kind and a byte range into the
// text; its text is always text.substr(start, end - start).
#pragma once

#include <cstdint>
#include <string_view>

#include "pyparser/byte_range.h"

namespace pyparser {

enum class TokenKind : uint8_t {
    EndOfFile,
    Name,          // identifiers, including the soft keywords match, case, type, _
    Number,        // int, float or imaginary literal, underscores included
    String,        // one complete non-f/t string literal, prefix and quotes included
    FStringStart,  // f" / rf''' ... (prefix and opening quote)
    FStringMiddle, // literal text of an f-string or format spec (may be empty-free)
    FStringEnd,    // the closing quote(s)
    TStringStart,
    TStringMiddle,
    TStringEnd,
    Newline,       // logical line end (range: the line break, empty at end of file)
    NonLogicalNewline,  // line break of a blank/comment-only line or inside brackets
    Indent,
    Dedent,        // empty range
    Comment,       // from '#' up to, not including, CR or LF
    Error,         // text the lexer could not make a token of (an error is recorded)

    // Hard keywords.
    False, None, True, And, As, Assert, Async, Await, Break, Class, Continue,
    Def, Del, Elif, Else, Except, Finally, For, From, Global, If, Import, In,
    Is, Lambda, Nonlocal, Not, Or, Pass, Raise, Return, Try, While, With, Yield,

    // Operators and delimiters.
    LeftParen, RightParen, LeftBracket, RightBracket, LeftBrace, RightBrace,
    Colon, Comma, Semicolon, Plus, Minus, Star, Slash, VerticalBar, Ampersand,
    Less, Greater, Equal, Dot, Percent, EqualEqual, NotEqual, LessEqual,
    GreaterEqual, Tilde, CircumFlex, LeftShift, RightShift, DoubleStar,
    DoubleStarEqual, PlusEqual, MinusEqual, StarEqual, SlashEqual, PercentEqual,
    AmperEqual, VbarEqual, CircumflexEqual, LeftShiftEqual, RightShiftEqual,
    DoubleSlash, DoubleSlashEqual, At, AtEqual, RightArrow, Ellipsis,
    ColonEqual, Exclamation,
};

struct Token {
    TokenKind kind = TokenKind::EndOfFile;
    ByteRange range;
};

// Python's own token name style is not needed; this is for test output.
std::string_view token_kind_name(TokenKind kind);

}  // namespace pyparser
