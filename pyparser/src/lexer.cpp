// Placeholder until the tokenizer lands.
#include "pyparser/lexer.h"

namespace pyparser {

TokenizedText tokenize(std::string_view text) {
    TokenizedText out;
    out.tokens.push_back(Token{TokenKind::EndOfFile, {uint32_t(text.size()), uint32_t(text.size())}});
    return out;
}

std::string_view token_kind_name(TokenKind) { return "token"; }

}  // namespace pyparser
