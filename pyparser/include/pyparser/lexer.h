// Tokenizer for Python 3.14 source text.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "pyparser/parser.h"
#include "pyparser/token.h"

namespace pyparser {

struct TokenizedText {
    std::vector<Token> tokens;       // ends with exactly one EndOfFile token
    SyntaxErrors errors;             // in source order
};

// Splits the whole text into tokens, comments included. A leading UTF-8
// byte-order mark is skipped as white space (offsets still count it).
TokenizedText tokenize(std::string_view text);

// Lexes the text once as the parser reads it, keeping only a window of
// tokens: `each` gets them in order, a batch at a time, ending with the
// EndOfFile token. Comments are not among them but appended to `comments`
// in order, and non-logical newlines are left out. For a reader that needs
// one pass over a large text and not the whole list.
void scan_tokens(std::string_view text, std::vector<ByteRange>& comments,
                 const std::function<void(std::span<const Token>)>& each);

}  // namespace pyparser
