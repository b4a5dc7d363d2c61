// The parser's tokens, packed: a dense file has about one token per byte
// and they all live beside the growing tree, so each takes 8 bytes rather
// than the 12 of a Token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/parser.h"
#include "pyparser/token.h"

namespace pyparser::detail {

class TokenStream {
public:
    void reserve(std::size_t count) { packed_.reserve(count); }
    void push_back(const Token& token) {
        const uint32_t length = token.range.end - token.range.start;
        if (length >= kLongLength || packed_.size() == packed_.capacity()) [[unlikely]] {
            push_back_slowly(token);
            return;
        }
        packed_.push_back(Packed{token.range.start, length << 8 | uint32_t(token.kind)});
    }
    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    TokenKind kind(std::size_t i) const { return TokenKind(packed_[i].length_and_kind & 0xFF); }
    Token operator[](std::size_t i) const {
        const Packed p = packed_[i];
        const uint32_t length = p.length_and_kind >> 8;
        const uint32_t end = length == kLongLength ? long_end(i) : p.start + length;
        return Token{TokenKind(p.length_and_kind & 0xFF), {p.start, end}};
    }
    Token back() const { return (*this)[size() - 1]; }
    // Gives the memory back once parsing is done.
    void release() {
        std::vector<Packed>().swap(packed_);
        std::vector<std::pair<uint32_t, uint32_t>>().swap(long_ends_);
    }

private:
    // Lengths from this value up (16 MiB, a huge string literal) keep their
    // end in long_ends_.
    static constexpr uint32_t kLongLength = 0xFFFFFF;
    struct Packed {
        uint32_t start;
        uint32_t length_and_kind;  // length << 8 | kind
    };
    static_assert(sizeof(Packed) == 8);

    // A long token, or one that grows the stream: kept out of the lexer's
    // inlined path.
    [[gnu::noinline]] void push_back_slowly(const Token& token) {
        const uint32_t length = token.range.end - token.range.start;
        if (length >= kLongLength) long_ends_.emplace_back(uint32_t(packed_.size()), token.range.end);
        packed_.push_back(Packed{token.range.start, std::min(length, kLongLength) << 8 | uint32_t(token.kind)});
    }

    uint32_t long_end(std::size_t i) const {
        auto it = std::lower_bound(long_ends_.begin(), long_ends_.end(), uint32_t(i),
                                   [](const std::pair<uint32_t, uint32_t>& e, uint32_t index) { return e.first < index; });
        return it->second;
    }

    std::vector<Packed> packed_;
    std::vector<std::pair<uint32_t, uint32_t>> long_ends_;  // (token index, end), by index
};

// Which tokens the parser is given: comments go to their own list (when
// asked for) and non-logical line breaks are dropped; an expression also
// drops line structure (Newline, Indent, Dedent).
enum class TokenFilter : uint8_t { Module, Expression };

// Tokenizes `text` straight into the parser's form; returns the lexer's
// errors, in source order.
SyntaxErrors tokenize_for_parser(std::string_view text, TokenFilter filter, TokenStream& tokens,
                                 std::vector<ByteRange>* comments);

}  // namespace pyparser::detail
