// Tokenizer for Python 3.14 source text.
#pragma once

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

}  // namespace pyparser
